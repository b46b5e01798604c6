// The image cache's index file, of outside content (a file in the cache folder): the reader
// looks a path up in it line by line.
//
// Framing: the first byte is the length of the path looked for, the path follows, the rest is
// the index.
#include <cstdio>
#include <cstring>
#include <string>

#include "display/image_cache.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    const std::vector<uint8_t> path_bytes = in.Bytes(in.U8());
    const std::string path(path_bytes.begin(), path_bytes.end());
    const std::vector<uint8_t> rest = in.Bytes(size);
    std::string index(rest.begin(), rest.end());
    // fmemopen cannot open an empty buffer for reading.
    index.push_back('\n');
    std::FILE* f = fmemopen(index.data(), index.size(), "rb");
    if (f == nullptr) __builtin_trap();
    const bool found = image_cache_index_holds(f, path.c_str());
    std::fclose(f);
    // A path is found only where the index holds it.
    const std::string wanted = path.substr(0, std::strlen(path.c_str()));
    if (found && !wanted.empty() && index.find(wanted) == std::string::npos) __builtin_trap();
    return 0;
}
