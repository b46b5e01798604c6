// A picture file of outside content (fetched from a server): its type by its first bytes.
//
// Framing: the input is the whole file.
#include <cstdio>
#include <string>

#include "display/image_cache.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    g_path = Fuzz_Program_Folder() + "/picture.img";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(g_path.c_str(), "wb");
    if (file == nullptr) __builtin_trap();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) __builtin_trap();
    std::fclose(file);
    const int type = image_file_type(g_path.c_str());
    if (type < IMAGE_TYPE_NONE || type > IMAGE_TYPE_TIFF_BE) __builtin_trap();
    // Ten bytes decide; fewer are no picture.
    if (size < Image_Type_Head_Bytes && type != IMAGE_TYPE_NONE) __builtin_trap();
    if (type !=
        image_file_type_of(data, size < Image_Type_Head_Bytes ? size : Image_Type_Head_Bytes))
        __builtin_trap();
    if (type != IMAGE_TYPE_NONE && data[0] != Image_Type_Signatures[type].signature[0])
        __builtin_trap();
    return 0;
}
