/*
 * Takes file paths apart, changes their extensions and reports the program's own folder.
 * Path_Split does the main work: it fills the fields of a PathRecord from its input and returns
 * flags for the parts it found, and Path_File_Name and Path_Has_Directory are built on it.
 * Path_Normalise works on a record of its own kind and edits the path in place. Texts longer than
 * Max_Path_Chars are cut, not refused.
 */
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "basecode/wkzlib.h"
#include "platform/paths.h"
#include "platform/utf.h"

namespace {

// One less than QV_MAX_PATH, which leaves room for a terminator.
constexpr size_t Max_Path_Chars = QV_MAX_PATH - 1;

void Cut_To_Max_Path(std::string& text) {
    if (text.size() > Max_Path_Chars) text.resize(Max_Path_Chars);
}

bool Only_Dots(const std::string& text) {
    return !text.empty() && text.find_first_not_of('.') == std::string::npos;
}

bool Has_Wildcard(const std::string& text) {
    return text.find_first_of("*?") != std::string::npos;
}

}  // namespace

// "C:report.txt" gives drive "C:", no directory, base_name "report" and extension ".txt". The
// input field itself is cut to the limit and stays cut for the caller.
int Path_Split(PathRecord* record) {
    if (record == nullptr) return 0;
    std::string in = record->input;
    Cut_To_Max_Path(in);
    record->input = in;
    record->drive.clear();
    size_t pos = 0;
    if (in.size() >= 2 && std::isalpha(static_cast<unsigned char>(in[0])) && in[1] == ':') {
        record->drive = in.substr(0, 2);
        pos = 2;
    }
    const std::string rest = in.substr(pos);
    const size_t last_sep = rest.find_last_of("/\\");
    std::string dir = last_sep == std::string::npos ? std::string() : rest.substr(0, last_sep + 1);
    std::string name = last_sep == std::string::npos ? rest : rest.substr(last_sep + 1);
    // "." and ".." name folders, never files.
    if (Only_Dots(name)) {
        // "a/.." therefore gives the directory "a/../" and an empty file name.
        dir += name + "/";
        name.clear();
    }
    dir = Platform_Slashes(dir);
    Cut_To_Max_Path(dir);
    record->directory = dir;
    record->file_name = name;
    // The last dot decides and stays with the extension. ".profile" is thus all extension with an
    // empty base_name, and PATH_HAS_FILE_NAME is not set for it.
    const size_t dot = name.rfind('.');
    record->extension = dot == std::string::npos ? std::string() : name.substr(dot);
    record->base_name = dot == std::string::npos ? name : name.substr(0, dot);
    record->path = record->drive + record->directory;
    Cut_To_Max_Path(record->path);

    int flags = 0;
    if (!record->extension.empty()) flags |= PATH_HAS_EXTENSION;
    if (!record->base_name.empty()) flags |= PATH_HAS_FILE_NAME;
    if (!record->directory.empty()) flags |= PATH_HAS_DIRECTORY;
    if (!record->drive.empty()) flags |= PATH_HAS_DRIVE;
    if (Has_Wildcard(record->file_name)) flags |= PATH_NAME_WILDCARD;
    if (Has_Wildcard(record->directory)) flags |= PATH_DIR_WILDCARD;
    return flags;
}

int Path_Has_Wildcards(const char* text) {
    return text != nullptr && std::strpbrk(text, "*?") != nullptr ? 1 : 0;
}

char* Path_File_Name(char* dst, size_t capacity, const char* path) {
    if (dst == nullptr || capacity == 0) return dst;
    // dst is emptied before path is read, so the two must not share a buffer.
    dst[0] = '\0';
    if (path == nullptr) return dst;
    PathRecord record;
    record.input = path;
    Path_Split(&record);
    const size_t n = std::min(record.file_name.size(), capacity - 1);
    std::memcpy(dst, record.file_name.data(), n);
    dst[n] = '\0';
    return dst;
}

int Path_Has_Directory(const char* path) {
    if (path == nullptr) return 0;
    PathRecord record;
    record.input = path;
    return (Path_Split(&record) & PATH_HAS_DIRECTORY) != 0 ? 1 : 0;
}

PathExtRecord* Path_Normalise(PathExtRecord* record) {
    if (record == nullptr) return nullptr;
    std::string path = Platform_Slashes(record->path);
    Cut_To_Max_Path(path);
    size_t dot = path.rfind('.');
    // A dot followed by a slash belongs to a folder: "dir.d/file" has no extension.
    const bool has_extension = dot != std::string::npos && path.find('/', dot) == std::string::npos;
    const std::string current = has_extension ? path.substr(dot + 1) : std::string();
    const size_t req_start = record->required_ext.find_first_not_of('.');
    const std::string required =
        req_start == std::string::npos ? std::string() : record->required_ext.substr(req_start);
    // The comparison minds case, and a path without an extension fails it too. The caller gets
    // null, but the record's path has already been replaced by the converted and cut text.
    if (!required.empty() && current != required) {
        record->path = path;
        return nullptr;
    }
    if (!has_extension) {
        path += '.';
        dot = path.size() - 1;
    }
    const size_t ext_start = record->new_extension.find_first_not_of('.');
    // At most three characters of the new extension are used, after its leading dots; "a.bak" with
    // ".html" becomes "a.htm". An empty one leaves "a.".
    const std::string extension =
        ext_start == std::string::npos ? std::string() : record->new_extension.substr(ext_start, 3);
    path = path.substr(0, dot + 1) + extension;
    Cut_To_Max_Path(path);
    record->path = path;
    return record;
}

int Get_QV_Exec_Path(char16_t* buffer, size_t size_bytes) {
    if (buffer == nullptr) {
        LOG_ERROR("Get_QV_Exec_Path - invalid target buffer\n");
        return -1;
    }
    // Clearing the buffer supplies the terminator, which the copy below does not write, and leaves
    // an empty text when the folder does not fit. size_bytes counts bytes, not characters.
    std::memset(buffer, 0, size_bytes);
    const size_t units = size_bytes / sizeof(char16_t);
    std::string folder = Platform_Program_Folder();
    if (folder.empty() || folder.back() != '/') folder += '/';
    const std::u16string wide = Utf8_To_Utf16(folder);
    if (wide.size() + 1 > units) return -1;
    std::memcpy(buffer, wide.data(), wide.size() * sizeof(char16_t));
    return 0;
}
