// The program loader on outside bytes.
//
// Framing: the whole input is the program file. A file the loader takes must hold only what
// the interpreter may index: every code offset inside the body, every text ending inside it,
// and the code ranges covering each function's start.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "runc/ccx_program.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Program p;
    if (Ccx_Parse(data, size, "fuzz.ccx", &p) != 0) return 0;
    const size_t body = p.body.size();
    if (body >= Ccx_Body_Limit || p.entry_function >= p.functions.size()) __builtin_trap();
    for (uint32_t code : p.functions) {
        if (code >= body) __builtin_trap();
        if (!Program_Same_Function(p, code, code)) __builtin_trap();
    }
    for (uint32_t text : p.constants) {
        const char* t = Program_Text(p, Program_Text_Handle(text));
        if (t == nullptr || strnlen(t, body - text) == body - text) __builtin_trap();
    }
    for (int32_t value : p.variables)
        if (value >= Text_Handle_Base && Program_Text(p, value) == nullptr &&
            static_cast<size_t>(value - Text_Handle_Base) < body)
            __builtin_trap();
    if (p.other_names > body) __builtin_trap();
    return 0;
}
