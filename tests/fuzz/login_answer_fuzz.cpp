// The login answer ("A1", short and long form) as the connect reads it, and the server
// version a long answer names.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "network/login_records.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LoginAnswer answer;
    if (Connect_Parse_Answer(reinterpret_cast<const char*>(data), size, &answer) == 0) {
        // What the connect then relies on.
        if (answer.port == 0 || std::strlen(answer.session_id) != SESSION_ID_CHARS)
            __builtin_trap();
        Connect_Note_Server_Version(answer);
    }
    Fuzz_Check_Guards();
    return 0;
}
