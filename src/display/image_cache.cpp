#include "display/image_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/session_identity.h"
#include "basecode/wkzlib.h"
#include "platform/clock.h"
#include "platform/file_layer.h"
#include "platform/paths.h"
#include "platform/url_fetch.h"

namespace {

struct SourcePrefix {
    const char* prefix;
    int kind;
};

// Tried in this order; the first prefix the name starts with wins.
constexpr SourcePrefix Source_Prefixes[] = {
    {"[update_background]", IMAGE_SOURCE_BACKGROUND},
    {"ftp://", IMAGE_SOURCE_FTP},
    {"https://", IMAGE_SOURCE_HTTPS},
    {"http://", IMAGE_SOURCE_HTTP},
    {IMAGE_SOURCE_RGB_PREFIX, IMAGE_SOURCE_RGB},
    {"imagecache", IMAGE_SOURCE_CACHE},
};

constexpr const char* Cache_Folder_Name = "imagecache";
constexpr const char* Index_Suffix = ".TXT";
// The index is read in pieces of up to Index_Line_Bytes - 1 bytes: a longer line is never found.
constexpr size_t Index_Line_Bytes = 1024;
constexpr int64_t Seconds_Per_Day = 86400;

int Cache_Policy() {
    const int policy = Config_Working()->image_cache_policy;
    return policy == IMAGE_CACHE_DAILY || policy == IMAGE_CACHE_ALWAYS ? policy : IMAGE_CACHE_INDEX;
}

// A file time as seconds of the local calendar, on the same count as Clock_Now_Seconds.
int64_t Local_Seconds_Of(time_t t) {
    std::tm parts{};
    localtime_r(&t, &parts);
    return Date_Time_Seconds(Date_Time_From_Tm(parts));
}

int64_t Clock_Now_Seconds() {
    return Date_Time_Seconds(Platform_Clock().Local_Time());
}

// Sets the file's last-access time to the installed clock's present.
void Set_Access_Now(const std::string& path) {
    std::tm parts = Date_Time_To_Tm(Platform_Clock().Local_Time());
    parts.tm_isdst = -1;
    timespec times[2] = {};
    times[0].tv_sec = std::mktime(&parts);
    times[0].tv_nsec = 0;
    times[1].tv_nsec = UTIME_OMIT;
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

bool Access_Seconds(const std::string& path, int64_t* seconds) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *seconds = Local_Seconds_Of(st.st_atim.tv_sec);
    return true;
}

size_t Copy_Out(char* buffer, size_t size, const std::string& text) {
    if (text.size() >= size) {
        buffer[0] = 0;
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return text.size();
}

std::string Cache_Dir() {
    char dir[QV_MAX_PATH * 2];
    return image_cache_dir(dir, sizeof(dir)) > 0 ? std::string(dir) : std::string();
}

bool Ends_With_Index_Suffix(const char* name) {
    const size_t n = std::strlen(name);
    const size_t s = std::strlen(Index_Suffix);
    return n >= s && strcasecmp(name + n - s, Index_Suffix) == 0;
}

// The index in use stays open under a shared lock while this process lives: the cache folder
// is shared by every instance, and a lock is what tells another instance's index from the
// index of a session that has ended.
struct HeldIndex {
    std::mutex lock;
    std::string path;
    int fd = -1;
};

HeldIndex& Held_Index() {
    static HeldIndex* held = new HeldIndex;  // never destroyed: the lock lasts to the exit
    return *held;
}

bool Same_File(int fd, const std::string& path) {
    struct stat open_st {};
    struct stat path_st {};
    return ::fstat(fd, &open_st) == 0 && ::stat(path.c_str(), &path_st) == 0 &&
           open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino;
}

// Holds path as this process's index, letting go of one held before. Only an existing index
// is held, and it is held again when it was deleted and made anew.
void Hold_Index(const std::string& path) {
    HeldIndex& held = Held_Index();
    std::lock_guard<std::mutex> hold(held.lock);
    if (held.fd >= 0 && held.path == path && Same_File(held.fd, path)) return;
    if (held.fd >= 0) ::close(held.fd);
    held.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    held.path = path;
    if (held.fd >= 0 && ::flock(held.fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(held.fd);
        held.fd = -1;
    }
}

void Release_Index() {
    HeldIndex& held = Held_Index();
    std::lock_guard<std::mutex> hold(held.lock);
    if (held.fd >= 0) ::close(held.fd);
    held.fd = -1;
    held.path.clear();
}

// A new session starts a new index: the indexes of ended sessions go. An index that a live
// instance holds is its session's and stays.
void Delete_Stale_Indexes(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        if (!Ends_With_Index_Suffix(e->d_name)) continue;
        const std::string path = dir + "/" + e->d_name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
        ::close(fd);
    }
    closedir(d);
}

// A picture never takes an index's name: a new session deletes the indexes of ended ones.
bool Is_Index_Name(const std::string& name) {
    return Ends_With_Index_Suffix(name.c_str());
}

bool Has_Control_Bytes(const std::string& name) {
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// The form of a path that the index holds and compares: trimmed as its lines are read. Empty
// when no line of the index can hold it whole.
std::string Index_Form(const char* path) {
    std::vector<char> copy(path, path + std::strlen(path) + 1);
    const std::string text = Str_Skip_Blanks(Str_Trim_Right(copy.data()));
    if (text.size() >= Index_Line_Bytes || text.find('\n') != std::string::npos) return {};
    return text;
}

// Appends path's line to the index unless a line already lists it: a picture shown again and
// again would otherwise grow the index by a line each time. A last line left unfinished is
// ended first, so it never swallows the new one.
void Append_Index_Line(const char* index, const char* path, const std::string& line) {
    std::FILE* f = std::fopen(index, "a+b");
    if (f == nullptr) return;
    std::rewind(f);
    if (image_cache_index_holds(f, path)) {
        std::fclose(f);
        return;
    }
    bool ended = true;
    if (std::fseek(f, -1, SEEK_END) == 0) ended = std::fgetc(f) == '\n';
    std::fseek(f, 0, SEEK_END);
    if (!ended) std::fputs("\r\n", f);
    std::fprintf(f, "%s\r\n", line.c_str());
    std::fclose(f);
}

}  // namespace

const ImageTypeSignature Image_Type_Signatures[Image_Type_Signature_Count] = {
    {IMAGE_TYPE_NONE, {}},
    {IMAGE_TYPE_JPEG, {0xFF, 0xD8, 0xFF}},
    {IMAGE_TYPE_PNG, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}},
    {IMAGE_TYPE_BMP, {0x42, 0x4D}},
    {IMAGE_TYPE_GIF, {0x47, 0x49, 0x46}},
    {IMAGE_TYPE_TIFF_LE, {0x49, 0x49, 0x2A}},
    {IMAGE_TYPE_TIFF_BE, {0x4D, 0x4D, 0x2A}},
};

int image_source_kind(const char* name) {
    if (name == nullptr) return IMAGE_SOURCE_FILE;
    for (const SourcePrefix& p : Source_Prefixes)
        if (strncasecmp(name, p.prefix, std::strlen(p.prefix)) == 0) return p.kind;
    return IMAGE_SOURCE_FILE;
}

int image_file_type_of(const uint8_t* head, size_t length) {
    if (head == nullptr || length < Image_Type_Head_Bytes) return IMAGE_TYPE_NONE;
    for (size_t i = 1; i < Image_Type_Signature_Count; ++i) {
        const ImageTypeSignature& entry = Image_Type_Signatures[i];
        const size_t n =
            strnlen(reinterpret_cast<const char*>(entry.signature), sizeof(entry.signature));
        if (n > 0 && n <= length && std::memcmp(head, entry.signature, n) == 0)
            return static_cast<int>(entry.type);
    }
    return IMAGE_TYPE_NONE;
}

int image_file_type(const char* path) {
    if (path == nullptr) return IMAGE_TYPE_NONE;
    std::FILE* f = std::fopen(Platform_Resolve_Path(path).c_str(), "rb");
    if (f == nullptr) return IMAGE_TYPE_NONE;
    uint8_t head[Image_Type_Head_Bytes];
    const size_t n = std::fread(head, 1, sizeof(head), f);
    std::fclose(f);
    return image_file_type_of(head, n);
}

int image_cache_dir(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    std::memset(buffer, 0, size);
    std::string base = Config_User_Folder();
    if (base.empty()) base = Platform_Program_Folder();
    const std::string dir = base + "/" + Cache_Folder_Name;
    Platform_Make_Folders(dir);
    return static_cast<int>(Copy_Out(buffer, size, dir));
}

bool image_source_read(const char* name, ImageSource* source) {
    if (source == nullptr) return false;
    *source = ImageSource{};
    if (name == nullptr) return true;
    source->kind = image_source_kind(name);
    source->named = name;
    const int kind = source->kind;
    if (kind != IMAGE_SOURCE_HTTP && kind != IMAGE_SOURCE_HTTPS && kind != IMAGE_SOURCE_FTP)
        return true;
    std::string why;
    const char* wanted = kind == IMAGE_SOURCE_FTP     ? "ftp"
                         : kind == IMAGE_SOURCE_HTTPS ? "https"
                                                      : "http";
    if (!Url_Parse(name, &source->url, &why) || source->url.scheme != wanted) {
        if (why.empty()) why = "scheme " + source->url.scheme;
        Log_Info("image source refused (%s): [%s]\n", why.c_str(),
                 Text_Without_Url_Credentials(name).c_str());
        *source = ImageSource{};
        return false;
    }
    const UrlParts& url = source->url;
    std::string named = source->named.substr(0, url.scheme.size());
    named += url.host;
    if (!url.port.empty()) named += ":" + url.port;
    named += url.path;
    if (!url.query.empty()) named += "?" + url.query;
    if (!url.fragment.empty()) named += "#" + url.fragment;
    source->named = std::move(named);
    return true;
}

int image_cache_path_of(char* buffer, size_t size, const ImageSource& source) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = 0;
    std::vector<char> work(source.named.begin(), source.named.end());
    work.push_back(0);
    for (const char* cut : {Cache_Folder_Name, "/", "\\", ":"})
        Str_Replace_All(work.data(), work.size(), cut, "");
    const std::string file = work.data();
    // What is left names one picture of the cache folder: no index, and one line of an index.
    if (file.empty() || file == "." || file == ".." || Is_Index_Name(file) ||
        Has_Control_Bytes(file))
        return 0;
    const std::string dir = Cache_Dir();
    if (dir.empty()) return 0;
    return static_cast<int>(Copy_Out(buffer, size, dir + "/" + file));
}

int image_cache_path(char* buffer, size_t size, char* name) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = 0;
    if (name == nullptr) return 0;
    ImageSource source;
    if (!image_source_read(name, &source)) return 0;
    const int length = image_cache_path_of(buffer, size, source);
    if (length <= 0) return 0;
    // The name becomes the file's own name, which is never longer than the source's.
    const char* file = std::strrchr(buffer, '/') + 1;
    const size_t n = std::strlen(file);
    if (n > std::strlen(name)) {
        buffer[0] = 0;
        return 0;
    }
    std::memcpy(name, file, n + 1);
    return length;
}

int image_cache_index_path(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = 0;
    const std::string session = Connect_Get_Session_Id();
    // The identifier comes from the server: it names a file of the cache folder only.
    std::string id;
    if (session.empty() || session[0] == '.') id += '_';
    for (char c : session)
        id += c == '/' || c == '\\' || c == 0 ? '_' : c;
    const std::string dir = Cache_Dir();
    if (dir.empty()) return 0;
    std::string path = dir;
    path += '/';
    path += id;
    path += Index_Suffix;
    return static_cast<int>(Copy_Out(buffer, size, path));
}

bool image_cache_index_holds(std::FILE* index, const char* path) {
    if (index == nullptr || path == nullptr) return false;
    const std::string wanted = Index_Form(path);
    if (wanted.empty()) return false;
    char line[Index_Line_Bytes];
    while (std::fgets(line, sizeof(line), index) != nullptr) {
        const char* text = Str_Skip_Blanks(Str_Trim_Right(line));
        if (wanted == text) return true;
    }
    return false;
}

void image_cache_touch(const char* path) {
    if (path == nullptr || path[0] == 0) return;
    Set_Access_Now(Platform_Resolve_Path(path));
    if (Cache_Policy() != IMAGE_CACHE_INDEX) return;
    char index[QV_MAX_PATH * 2];
    if (image_cache_index_path(index, sizeof(index)) == 0) return;
    // A path no line can hold is not listed: the lookup could never find it.
    const std::string line = Index_Form(path);
    if (!line.empty()) Append_Index_Line(index, path, line);
    Hold_Index(index);
    Set_Access_Now(index);
}

int image_cache_is_stale(const char* path, int64_t* size) {
    if (size != nullptr) *size = 0;
    if (path == nullptr || path[0] == 0) return 1;
    const std::string file = Platform_Resolve_Path(path);
    struct stat st {};
    const bool exists = ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (exists && size != nullptr) *size = static_cast<int64_t>(st.st_size);
    switch (Cache_Policy()) {
        case IMAGE_CACHE_INDEX: {
            char index[QV_MAX_PATH * 2];
            if (image_cache_index_path(index, sizeof(index)) == 0) return 1;
            std::FILE* f = std::fopen(index, "rb");
            if (f == nullptr) {
                // This process's earlier session has ended too.
                Release_Index();
                Delete_Stale_Indexes(Cache_Dir());
                return 1;
            }
            Hold_Index(index);
            const bool listed = image_cache_index_holds(f, path);
            std::fclose(f);
            return listed && exists ? 0 : 1;
        }
        case IMAGE_CACHE_DAILY: {
            int64_t used = 0;
            if (!exists || !Access_Seconds(file, &used)) return 1;
            return used / Seconds_Per_Day == Clock_Now_Seconds() / Seconds_Per_Day ? 0 : 1;
        }
        default:
            return 1;
    }
}

int image_cache_purge() {
    const int days = Config_Working()->gui_cache_days;
    if (days <= 0) return 0;
    const std::string dir = Cache_Dir();
    if (dir.empty()) return 0;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return 0;
    const int64_t now = Clock_Now_Seconds();
    const int64_t keep = static_cast<int64_t>(days) * Seconds_Per_Day;
    int count = 0;
    while (dirent* e = readdir(d)) {
        const std::string path = dir + "/" + e->d_name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (Local_Seconds_Of(st.st_atim.tv_sec) + keep < now && ::unlink(path.c_str()) == 0)
            ++count;
    }
    closedir(d);
    return count;
}
