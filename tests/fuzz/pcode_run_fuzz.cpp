// The interpreter on outside programs: load, then a bounded number of steps.
//
// Framing: the whole input is the program file, started as the only program (a spawn of a
// program name finds nothing else). Every step stays inside what the loader checked, and a
// fault ends only its process; the built-ins run against an engine with no session.
#include "basecode/engine_state.h"
#include "fuzz/fuzz_support.h"
#include "runc/pcode.h"
#include "runc/process_table.h"

namespace {

constexpr int Max_Steps = 4000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_Write_File(Fuzz_Path("f.ccx"), std::string(reinterpret_cast<const char*>(data), size));
    Client_Set_State(CLIENT_SCRIPT);
    if (Program_Start("f.ccx") == 0) {
        for (int i = 0; i < Max_Steps && Process_Count() > 0; ++i) {
            Pcode_Step();
            const Process* p = Process_Current();
            if (p == nullptr) continue;
            if (p->sp < -1 || p->sp >= Stack_Words || p->frame_end > p->sp + 1 ||
                p->locals > p->frame_end)
                __builtin_trap();
            if (Process_Count() > Max_Processes) __builtin_trap();
        }
    }
    Process_Kill_All();
    Program_Table_Clear();
    if (Process_Count() != 0 || Program_Count() != 0) __builtin_trap();
    Fuzz_Check_Guards();
    return 0;
}
