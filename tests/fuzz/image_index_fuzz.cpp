// The image cache's index file, of outside content (a file in the cache folder), with names
// the server sends: the reader looks a path up in it line by line, and what a touch writes the
// lookup finds, whatever the index held before.
//
// Framing: one byte, the length of a name; the name; one byte, the length of the session
// identifier (mod 6; 0 keeps the configured one); the identifier; the rest is the index as an
// earlier run left it (a last line without its line end included).
//
// Each input:
//   - the index text alone: a path is found only where the index holds it (trimmed);
//   - the name as a source: when the cache accepts it, it names no index, and once its file
//     exists and is touched the cache serves it (index policy);
//   - the name as a file of the cache folder: a touch that lists it lists it so that the lookup
//     finds it, and a second touch lists nothing more.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/session_identity.h"
#include "display/image_cache.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t Max_Session_Id = 5;

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

std::string g_cache_dir;

std::string Index_Path() {
    char index[2048];
    Check(image_cache_index_path(index, sizeof(index)) > 0);
    return index;
}

bool Index_Holds(const std::string& index, const char* path) {
    std::FILE* f = std::fopen(index.c_str(), "rb");
    if (f == nullptr) return false;
    const bool found = image_cache_index_holds(f, path);
    std::fclose(f);
    return found;
}

// The reader alone, over the index text: a path is found only where the index holds it.
void Check_Lookup(const std::string& path, std::string index) {
    // fmemopen cannot open an empty buffer for reading.
    index.push_back('\n');
    std::FILE* f = fmemopen(index.data(), index.size(), "rb");
    if (f == nullptr) __builtin_trap();
    const bool found = image_cache_index_holds(f, path.c_str());
    std::fclose(f);
    std::string wanted = path.substr(0, std::strlen(path.c_str()));
    const char* blanks = " \t\r\n\v\f";
    wanted.erase(0, wanted.find_first_not_of(blanks));
    wanted.erase(wanted.find_last_not_of(blanks) + 1);
    if (found) Check(!wanted.empty() && index.find(wanted) != std::string::npos);
}

// A source name the cache accepts is served once its file exists and is touched.
void Check_Source(const std::string& name, const std::string& index) {
    std::vector<char> source(name.begin(), name.end());
    source.push_back(0);
    char path[1024];
    if (image_cache_path(path, sizeof(path), source.data()) <= 0) return;
    Check(std::string(path).compare(0, g_cache_dir.size() + 1, g_cache_dir + "/") == 0);
    Check(std::strchr(path + g_cache_dir.size() + 1, '/') == nullptr);
    Check(path != index);
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return;  // a name longer than the file system takes
    std::fclose(f);
    image_cache_touch(path);
    int64_t size = -1;
    Check(image_cache_is_stale(path, &size) == 0);
    Check(size == 0);
}

// Whatever a touch lists, the lookup finds.
void Check_Touch(const std::string& name, const std::string& index) {
    std::string file = name.substr(0, std::strlen(name.c_str()));
    // One file of the cache folder, so the touch reaches nothing beside it.
    for (char& c : file)
        if (c == '/' || c == '\\') c = '_';
    const std::string path = g_cache_dir + "/" + file;
    struct stat before {};
    const off_t old_size = ::stat(index.c_str(), &before) == 0 ? before.st_size : 0;
    image_cache_touch(path.c_str());
    struct stat after {};
    if (::stat(index.c_str(), &after) == 0 && after.st_size > old_size)
        Check(Index_Holds(index, path.c_str()));
    // A second touch lists nothing more.
    image_cache_touch(path.c_str());
    struct stat again {};
    Check(::stat(index.c_str(), &again) != 0 || again.st_size == after.st_size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    Config_Adopt_Working([](WorkingConfig& w) {
        w.use_virtualstore = 0;
        w.image_cache_policy = IMAGE_CACHE_INDEX;
    });
    char dir[1024];
    Check(image_cache_dir(dir, sizeof(dir)) > 0);
    g_cache_dir = dir;
    Fuzz_Save_Home();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    const std::vector<uint8_t> name_bytes = in.Bytes(in.U8());
    const std::string name(name_bytes.begin(), name_bytes.end());
    const std::vector<uint8_t> id_bytes = in.Bytes(in.U8() % (Max_Session_Id + 1));
    const std::vector<uint8_t> rest = in.Bytes(size);
    const std::string old_index(rest.begin(), rest.end());

    Check_Lookup(name, old_index);

    const std::string id(id_bytes.begin(), id_bytes.end());
    if (!id.empty()) Connect_Set_Session_Id(id.c_str());
    const std::string index = Index_Path();
    Fuzz_Write_File(index, old_index);
    Check_Source(name, index);
    Check_Touch(name, index);

    Fuzz_Restore_Home();
    Session_Identity_Reset();
    return 0;
}
