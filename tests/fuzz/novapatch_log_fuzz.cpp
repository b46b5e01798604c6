// The companion updater's log: the parse reads it from the companion folder and fills the
// product list that service 46 replies carry.
//
// Framing: the input is the whole file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "orvexa/intf/novapatch.h"
#include "platform/paths.h"

namespace {

std::string g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    Platform_Make_Folders(Fuzz_Program_Folder() + "/QVOrvexa");
    g_path = Fuzz_Program_Folder() + "/QVOrvexa/novapatch.log";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    Novapatch_Reset();
    QVOH_Parse_Novapatch_Log(g_path);
    char reply[64] = "~05~";
    QVOH_Str_Append(reply, sizeof(reply));
    if (strnlen(reply, sizeof(reply)) >= sizeof(reply)) std::abort();
    char whole[Novapatch_Products_Max + 2] = {};
    QVOH_Str_Append(whole, sizeof(whole));
    if (strnlen(whole, sizeof(whole)) > Novapatch_Products_Max) std::abort();
    return 0;
}
