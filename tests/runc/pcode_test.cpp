// The interpreter from listings: each opcode family, calls and recursion, processes sharing
// the ring, and the faults that end one process and leave the others running.
#include "runc/pcode.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "runc/runc_fixture.h"
#include "support/fake_clock.h"

namespace {

using PcodeTest = RuncTest;

// Computes l op r: the left operand goes through the accumulator onto the stack, and the right one
// stays in the accumulator. The halt hands the result back as the last step's value.
std::string Binary_Listing(int32_t l, int32_t r, const std::string& op) {
    return "func main\n load_imm " + std::to_string(l) + "\n push\n load_imm " + std::to_string(r) +
           "\n " + op + "\n halt\n";
}

TEST_F(PcodeTest, BinaryOperationsTakeThePushedWordAndTheAccumulator) {
    struct Case {
        int32_t l, r;
        const char* op;
        int32_t result;
    };
    // Arithmetic wraps at 32 bits, so 0x10000 * 0x10000 leaves 0. Division cuts towards zero and
    // the remainder takes the sign of the left operand: -7 / 2 is -3 with remainder -1. INT_MIN
    // mod -1 gives 0, although the same operands are a fault for div. Comparisons are signed, and
    // land and lor give 0 or 1: 2 land 3 is 1, where a bitwise and would give 2.
    const Case cases[] = {
        {7, 3, "sub", 4},
        {7, 3, "div", 2},
        {7, 3, "mod", 1},
        {-7, 2, "div", -3},
        {-7, 2, "mod", -1},
        {7, -2, "mod", 1},
        {INT_MAX, 1, "add", INT_MIN},
        {INT_MIN, 1, "sub", INT_MAX},
        {0x10000, 0x10000, "mul", 0},
        {-3, 4, "mul", -12},
        {INT_MIN, -1, "mod", 0},
        {0xC, 0xA, "and", 8},
        {0xC, 0xA, "or", 0xE},
        {0xC, 0xA, "xor", 6},
        {5, 5, "eq", 1},
        {5, 6, "eq", 0},
        {5, 6, "ne", 1},
        {-1, 1, "gt", 0},
        {1, -1, "gt", 1},
        {2, 2, "ge", 1},
        {-1, 1, "lt", 1},
        {2, 2, "le", 1},
        {3, 2, "le", 0},
        {0, 0, "lor", 0},
        {0, 5, "lor", 1},
        {2, 3, "land", 1},
        {0, 3, "land", 0},
    };
    for (const Case& c : cases) {
        // The same file name serves every case, because the program is unloaded when its process
        // ends and the next start reads the new file.
        Write("op.ccx", Binary_Listing(c.l, c.r, c.op));
        EXPECT_EQ(Run("op.ccx"), c.result) << c.l << " " << c.op << " " << c.r;
    }
}

TEST_F(PcodeTest, UnaryOperationsAndLoads) {
    struct Case {
        const char* body;
        int32_t result;
    };
    // Where an opcode should leave or fetch a value, the accumulator is first set to something
    // else, so a no-op would show. The drop cases prove what remains on the stack: after pushing 1
    // and 2, drop removes the 2, and 1 + 0 gives 1. exit takes its result from the stack (42), not
    // from the accumulator (0).
    const Case cases[] = {
        {"load_imm 5\n neg", -5},
        {"load_imm -2147483648\n neg", INT_MIN},
        {"load_imm 0\n not", -1},
        {"load_imm 0\n lnot", 1},
        {"load_imm 7\n lnot", 0},
        {"load_imm 9\n input", 0},
        {"load_var count", 5},
        {"load_imm 12\n store_var count\n load_imm 0\n load_var count", 12},
        {"load_imm 3\n nop\n line 1 2\n nop49", 3},
        {"load_imm 1\n push\n load_imm 2\n push\n drop\n load_imm 0\n add", 1},
        {"load_imm 1\n push\n push\n push\n push\n drop3\n load_imm 1\n add", 2},
        {"load_imm 42\n push\n load_imm 0\n exit", 42},
    };
    for (const Case& c : cases) {
        Write("op.ccx", std::string("var count 5\nfunc main\n ") + c.body + "\n halt\n");
        EXPECT_EQ(Run("op.ccx"), c.result) << c.body;
    }
}

TEST_F(PcodeTest, RandomAndTicks) {
    Write("r.ccx", "func main\n random\n halt\n");
    for (int i = 0; i < 20; ++i) {
        const int32_t value = Run("r.ccx");
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 32767);
    }
    FakeClock clock;
    Write("t.ccx", "func main\n ticks\n halt\n");
    // Compared unsigned, since a tick count above INT_MAX comes back from the accumulator as a
    // negative number.
    EXPECT_EQ(static_cast<uint32_t>(Run("t.ccx")), Platform_Tick_Count());
}

TEST_F(PcodeTest, LoopSumsWithLocals) {
    // Local 0 counts down from 10 and local 1 gathers 10 + 9 + ... + 1 = 55. The jnz tests the
    // counter just stored, so store_local must leave the accumulator as it was.
    Write("loop.ccx", R"(
func main
  enter 2
  load_imm 10
  store_local 0
  load_imm 0
  store_local 1
loop:
  load_local 1
  push
  load_local 0
  add
  store_local 1
  load_local 0
  push
  load_imm 1
  sub
  store_local 0
  jnz loop
  load_local 1
  halt
)");
    EXPECT_EQ(Run("loop.ccx"), 55);
}

TEST_F(PcodeTest, JumpDistanceCountsFromTheJump) {
    // load_imm takes 8 bytes, so the jz sits at 8 and -8 leads to 0. Counted from the following
    // instruction, the same distance would lead to 8.
    Write("jz.ccx", "func main\n load_imm 0\n jz -8\n halt\n");
    ASSERT_EQ(Program_Start("jz"), 0);
    Pcode_Step();
    EXPECT_EQ(Process_Current()->pc, 8);
    Pcode_Step();
    EXPECT_EQ(Process_Current()->pc, 0);
    Write("jnz.ccx", "func main\n load_imm 0\n jnz -8\n load_imm 4\n halt\n");
    EXPECT_EQ(Run("jnz.ccx"), 4);
}

TEST_F(PcodeTest, ArgumentsAreInPushOrderAndReturnRestoresTheStack) {
    // Argument 0 is the first one pushed, so the result is 10 - 3 = 7. Overwriting argument 1
    // afterwards must not disturb the result or the caller's stack.
    Write("call.ccx", R"(
func main
  load_imm 10
  push
  load_imm 3
  push
  call minus 2
  halt
func minus
  enter 1
  load_arg 0
  push
  load_arg 1
  sub
  store_local 0
  load_imm 99
  store_arg 1
  load_local 0
  ret
)");
    ASSERT_EQ(Program_Start("call"), 0);
    const Process* p = Process_Current();
    const int32_t sp_before = p->sp;
    // Steps up to main's halt without running it, so the process can still be examined; minus has
    // no halt of its own. Pc_Halt is tested first because it must not be used as an index into the
    // body.
    while (p->pc != Pc_Halt && Process_Count() > 0 &&
           Program_At(0)->body[static_cast<size_t>(p->pc)] != OP_HALT)
        Pcode_Step();
    EXPECT_EQ(p->accumulator, 7);
    // The return has removed the local and both arguments, so the caller has nothing to drop.
    EXPECT_EQ(p->sp, sp_before);
    EXPECT_EQ(Pcode_Step(), 7);
    EXPECT_EQ(Process_Count(), 0);
}

// Below 2 the result is 1; otherwise fact calls itself with n - 1, pushes that result and
// multiplies it by its own argument, which must have survived the inner call. The text starts with
// a line end and "var n 10", which the endless recursion test cuts off by length.
const char* const Factorial = R"(
var n 10
func main
  load_var n
  push
  call fact 1
  halt
func fact
  load_arg 0
  push
  load_imm 2
  lt
  jz recurse
  load_imm 1
  ret
recurse:
  load_arg 0
  push
  load_imm 1
  sub
  push
  call fact 1
  push
  load_arg 0
  mul
  ret
)";

TEST_F(PcodeTest, RecursionReturnsThroughEveryFrame) {
    Write("fact.ccx", Factorial);
    EXPECT_EQ(Run("fact.ccx"), 3628800);
}

TEST_F(PcodeTest, ReturningFromTheEntryRunsTheHaltByte) {
    Write("ret.ccx", "func main\n load_imm 6\n ret\n");
    // The entry function has no caller, so its ret leads to Pc_Halt, and one more step ends the
    // process with the accumulator intact.
    ASSERT_EQ(Program_Start("ret"), 0);
    EXPECT_EQ(Pcode_Step(), 6);  // load_imm
    EXPECT_EQ(Pcode_Step(), 6);  // ret, to the halt byte
    EXPECT_EQ(Process_Current()->pc, Pc_Halt);
    EXPECT_EQ(Pcode_Step(), 6);  // halt
    EXPECT_EQ(Process_Current(), nullptr);
    EXPECT_EQ(Pcode_Halt_Byte(), Halt_Opcode);
}

TEST_F(PcodeTest, SpawnedProcessesShareTheRingStepByStep) {
    Write("main.ccx", R"(
const worker "worker"
func main
  load_const worker
  push
  spawn
  store_var 0
  load_imm 1
  load_imm 2
  load_imm 3
  halt
var id 0
)");
    Write("worker.ccx", R"(
func main
  load_imm 1
  load_imm 2
  load_imm 3
  load_imm 4
  halt
)");
    ASSERT_EQ(Program_Start("main"), 0);
    const int main_id = Process_Current()->id;
    Pcode_Step();                            // load_const
    Pcode_Step();                            // push
    const int32_t worker_id = Pcode_Step();  // spawn: the new id
    ASSERT_GE(worker_id, 0);
    EXPECT_NE(worker_id, main_id);
    EXPECT_EQ(Process_Count(), 2);
    std::vector<int> order;
    // Neither process can end within these four steps. The current one, read after each step,
    // alternates: each process runs one instruction in turn.
    for (int i = 0; i < 4; ++i) {
        Pcode_Step();
        order.push_back(Process_Current() != nullptr ? Process_Current()->id : -1);
    }
    EXPECT_EQ(order, (std::vector<int>{worker_id, main_id, worker_id, main_id}));
}

TEST_F(PcodeTest, KillEndsAnotherProcessOrItself) {
    // spawn leaves the new id in the accumulator, ready to be pushed for kill. The looper never
    // ends by itself, so the run finishes within its 100 steps only if the kill works.
    Write("killer.ccx", R"(
const loop "looper"
func main
  load_const loop
  push
  spawn
  push
  kill
  load_imm 5
  halt
)");
    Write("looper.ccx", "func main\nagain:\n jmp again\n");
    EXPECT_EQ(Run("killer.ccx", 100), 5);
    // The only process has slot 0, so killing id 0 ends the process itself and the load_imm after
    // it never runs.
    Write("self.ccx", "func main\n load_imm 0\n push\n kill\n load_imm 1\n halt\n");
    ASSERT_EQ(Program_Start("self"), 0);
    Pcode_Step();
    Pcode_Step();
    EXPECT_EQ(Pcode_Step(), 0);
    EXPECT_EQ(Process_Count(), 0);
}

// Each fault ends its process with a line naming the program and the pc.
TEST_F(PcodeTest, FaultsEndTheProcessWithTheirLine) {
    struct Case {
        const char* body;
        const char* line;
    };
    // The pc is that of the failing instruction: two load_imm of 8 bytes and a push of 1 put div
    // at 17. A jump target must lie in the same function, so a label in other is refused although
    // it is inside the body. An opcode byte is reported signed, 0xFF as -1.
    const Case cases[] = {
        {"load_imm 1\n push\n load_imm 0\n div", "script: Divide by zero (f.ccx pc=17)"},
        {"load_imm 1\n push\n load_imm 0\n mod", "script: Divide by zero (f.ccx pc=17)"},
        {"load_imm -2147483648\n push\n load_imm -1\n div",
         "script: Divide overflow (f.ccx pc=17)"},
        {"jmp 4000", "script: Jump outside the function (f.ccx pc=0)"},
        {"jmp there", "script: Jump outside the function (f.ccx pc=0)"},
        {"load_imm 0\n jz -16", "script: Jump outside the function (f.ccx pc=8)"},
        {"load_local 1", "script: Invalid local (f.ccx pc=0)"},
        {"enter 2\n store_local 3", "script: Invalid local (f.ccx pc=8)"},
        {"load_arg 0", "script: Invalid argument (f.ccx pc=0)"},
        {"load_var 1", "script: Invalid variable (f.ccx pc=0)"},
        {"load_imm 0\n store_var -1", "script: Invalid variable (f.ccx pc=8)"},
        {"load_const 1", "script: Invalid constant (f.ccx pc=0)"},
        {"call 9 0", "script: Invalid function number! (f.ccx pc=0)"},
        {"load_imm 1\n call other 1", "script: Missing arguments (f.ccx pc=8)"},
        {"add", "script: Stack underflow (f.ccx pc=0)"},
        {"drop", "script: Stack underflow (f.ccx pc=0)"},
        {"ret\n", nullptr},
        {"enter 300", "script: Stack overflow (f.ccx pc=0)"},
        {"again:\n push\n jmp again", "script: Stack overflow (f.ccx pc=0)"},
        {"load_imm 5\n push\n spawn", "script: Invalid text (f.ccx pc=9)"},
        {"op 1", "script: Invalid instruction=1 (f.ccx pc=0)"},
        {"op 69", "script: Invalid instruction=69 (f.ccx pc=0)"},
        {"op 0xFF", "script: Invalid instruction=-1 (f.ccx pc=0)"},
        {"op 0", "script: Invalid instruction=0 (f.ccx pc=0)"},
    };
    for (const Case& c : cases) {
        // One variable and one constant are declared, so index 1 is the first invalid one for
        // both.
        Write("f.ccx", std::string("var x 1\nconst c \"c\"\nfunc main\n ") + c.body +
                           "\n halt\nfunc other\nthere:\n halt\n");
        // Endless pushing takes two steps a word, so the stack must be full within 500 words for
        // that case to end here.
        Run("f.ccx", 1000);
        // A ret from the entry function is no fault; there only the end of the process is checked.
        if (c.line != nullptr) {
            EXPECT_TRUE(Logged(c.line)) << c.body << "\n" << Log();
        }
        EXPECT_EQ(Process_Count(), 0) << c.body;
    }
}

TEST_F(PcodeTest, InstructionRunningOffTheBodyIsAFault) {
    CcxImage image = Ccx_Assemble("func main\n load_imm 1\n halt\n");
    // The function now starts 4 bytes before the body's end: its 8-byte instruction would
    // run past it.
    image.Put32_Body(image.function_table, image.body_size - 4);
    // The bytes are indexed by file offset, so the 40 bytes of header are added here, which
    // Put32_Body does itself. The loader accepts the start as it lies inside the body; the fault
    // shows only when the instruction runs.
    image.bytes[40 + image.body_size - 4] = OP_LOAD_IMM;
    Write_Bytes("off.ccx", image);
    Run("off.ccx", 10);
    EXPECT_TRUE(Logged("script: Instruction outside the program (off.ccx pc=")) << Log();
}

TEST_F(PcodeTest, RecursionWithoutEndOverflowsTheStack) {
    // Replaces the first line of the factorial listing, so that n is 1000 and the frames outgrow
    // the stack before n falls below 2.
    Write("deep.ccx",
          "var n 1000\n" + std::string(Factorial).substr(std::string("\nvar n 10").size()));
    Run("deep.ccx");
    EXPECT_TRUE(Logged("script: Stack overflow (deep.ccx pc=")) << Log();
}

TEST_F(PcodeTest, AFaultingProcessLeavesTheOthersRunning) {
    // The worker fails at its fifth instruction, while main still has most of its 20 rounds to go.
    // Reaching 77 shows that the ring was closed properly around the ended process.
    Write("main.ccx", R"(
const bad "bad"
func main
  load_const bad
  push
  spawn
  enter 1
  load_imm 20
  store_local 0
loop:
  load_local 0
  push
  load_imm 1
  sub
  store_local 0
  jnz loop
  load_imm 77
  halt
)");
    Write("bad.ccx", "func main\n load_imm 1\n push\n load_imm 0\n div\n halt\n");
    ASSERT_EQ(Program_Start("main"), 0);
    int32_t result = 0;
    for (int i = 0; i < 1000 && Process_Count() > 0; ++i)
        result = Pcode_Step();
    EXPECT_EQ(result, 77);
    EXPECT_TRUE(Logged("script: Divide by zero (bad.ccx pc=17)"));
}

}  // namespace
