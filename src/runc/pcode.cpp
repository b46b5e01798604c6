/*
 * Interprets script programs, one instruction for each Pcode_Step. A step moves on to the next
 * process, notes it in g_step and lets Execute decode the instruction at its pc, working on an
 * accumulator and a stack of 32-bit words. Pcode_Fault only logs and marks the step; the helpers
 * then return false up to Pcode_Step, which ends the process. Pcode_Pop, Pcode_Text and
 * Pcode_Set_Accumulator find their process through g_step, so they are of use only while a step
 * runs.
 */
#include "runc/pcode.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "basecode/err_report.h"
#include "engine/script_builtins.h"
#include "platform/clock.h"
#include "runc/process_table.h"

namespace {

// The process of the running step and whether it faulted.
struct StepState {
    // Null between steps.
    Process* process = nullptr;
    // Reset at the start of each step, so a fault raised outside one does not hit the next
    // process.
    bool faulted = false;
};
StepState g_step;

// Shifts unsigned values, so the top byte cannot overflow a signed one. FC FF FF FF gives -4, as a
// backward jump needs.
int32_t Pcode_Le32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}
int Pcode_Le16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}

// Lets arithmetic run on unsigned words, where overflow wraps; in signed ones it would be
// undefined. INT32_MAX + 1 becomes INT32_MIN.
int32_t Wrap(uint32_t value) {
    return static_cast<int32_t>(value);
}

bool Push(Process& p, int32_t value) {
    // sp is the index of the top word, -1 when the stack is empty, so the highest usable index is
    // Stack_Words - 1.
    if (p.sp + 1 >= Stack_Words) {
        Pcode_Fault("Stack overflow");
        return false;
    }
    p.stack[++p.sp] = value;
    return true;
}

// Only words pushed above the frame's end can be popped: the call records and locals stay.
bool Pop(Process& p, int32_t* value) {
    if (p.sp <= p.frame_end) {
        Pcode_Fault("Stack underflow");
        return false;
    }
    *value = p.stack[p.sp--];
    return true;
}

// The argument count of the current function sits in its call record.
int32_t Arg_Count(const Process& p) {
    // Call writes the count as the fourth word of the record and locals lies just past the fifth:
    // with the record at 10, locals is 15 and the count is at 13. A process with no frame has
    // locals 0 and gets 0.
    return p.locals >= Frame_Words ? p.stack[p.locals - 2] : 0;
}

bool Local_Index(Process& p, int32_t index, int32_t* at) {
    // Index 0 is the word Call leaves at locals, and OP_ENTER adds the rest: after an OP_ENTER of
    // 2, indexes 0 to 2 are valid.
    if (index < 0 || index > p.frame_end - p.locals) {
        Pcode_Fault("Invalid local");
        return false;
    }
    *at = p.locals + index;
    return true;
}

bool Arg_Index(Process& p, int32_t index, int32_t* at) {
    // Argument 0 is the one pushed first, as args points at the lowest argument word.
    if (index < 0 || index >= Arg_Count(p) || p.args < 0) {
        Pcode_Fault("Invalid argument");
        return false;
    }
    *at = p.args + index;
    return true;
}

bool Jump(Process& p, int32_t distance) {
    // The distance counts from the jump instruction itself, not from the one after it: at pc 100,
    // a distance of 8 reaches 108. The sum is 64-bit so that an extreme distance cannot overflow
    // before the range test.
    const int64_t target = int64_t{p.pc} + distance;
    if (target < 0 || target >= static_cast<int64_t>(p.program->body.size()) ||
        !Program_Same_Function(*p.program, static_cast<uint32_t>(p.pc),
                               static_cast<uint32_t>(target))) {
        Pcode_Fault("Jump outside the function");
        return false;
    }
    p.pc = static_cast<int32_t>(target);
    return true;
}

bool Call(Process& p, int function, int arg_count) {
    const int32_t address = Pcode_Function_Address(function);
    // Pcode_Function_Address has already logged the fault.
    if (address < 0) {
        g_step.faulted = true;
        return false;
    }
    // Arguments must be words this frame pushed itself; otherwise the callee could reach the
    // caller's locals or call record.
    if (arg_count > p.sp - p.frame_end) {
        Pcode_Fault("Missing arguments");
        return false;
    }
    const int32_t record = p.sp + 1;
    if (record + Frame_Words >= Stack_Words) {
        Pcode_Fault("Stack overflow");
        return false;
    }
    // The return address skips the 8-byte OP_CALL. With sp at 9 and 2 arguments, the record fills
    // 10 to 14, args becomes 8, and sp, locals and frame_end all become 15. As sp equals
    // frame_end, the callee starts with nothing to pop.
    p.stack[record] = p.pc + 8;
    p.stack[record + 1] = p.locals;
    p.stack[record + 2] = p.frame_end;
    p.stack[record + 3] = arg_count;
    p.stack[record + 4] = p.args;
    p.args = record - arg_count;
    p.sp = record + Frame_Words;
    p.locals = p.sp;
    p.frame_end = p.sp;
    p.pc = address;
    return true;
}

bool Return(Process& p) {
    const int32_t record = p.locals - Frame_Words;
    if (record < 0) {
        Pcode_Fault("Bad call record");
        return false;
    }
    const int32_t pc = p.stack[record];
    const int32_t locals = p.stack[record + 1];
    const int32_t frame_end = p.stack[record + 2];
    const int32_t count = p.stack[record + 3];
    const int32_t args = p.stack[record + 4];
    // Drops the record and the arguments together, so the caller does no clean-up: record 10 with
    // 2 arguments gives sp 7. The return value travels in the accumulator, which is not touched.
    const int32_t sp = record - 1 - count;
    if (pc == Pc_Halt) {
        // The first frame: nothing below it to restore.
        p.pc = Pc_Halt;
        p.sp = -1;
        p.locals = p.frame_end = 0;
        p.args = Args_None;
        return true;
    }
    // The caller's frame must lie wholly below this record, in the order locals, frame_end, sp.
    // Without the test a damaged record would put these indexes outside the stack, and later
    // accesses use them directly.
    const bool sound = count >= 0 && count <= record && pc >= 0 &&
                       pc < static_cast<int32_t>(p.program->body.size()) && locals >= Frame_Words &&
                       locals <= frame_end && frame_end <= sp &&
                       (args == Args_None || (args >= 0 && args <= locals - Frame_Words));
    if (!sound) {
        Pcode_Fault("Bad call record");
        return false;
    }
    p.pc = pc;
    p.sp = sp;
    p.locals = locals;
    p.frame_end = frame_end;
    p.args = args;
    return true;
}

// The left operand comes from the stack and the right one from the accumulator: 7 pushed and 2
// loaded make OP_SUB give 5.
bool Binary(Process& p, int op) {
    int32_t l = 0;
    if (!Pop(p, &l)) return false;
    const int32_t r = p.accumulator;
    const uint32_t ul = static_cast<uint32_t>(l);
    const uint32_t ur = static_cast<uint32_t>(r);
    int32_t v = 0;
    switch (op) {
        case OP_ADD:
            v = Wrap(ul + ur);
            break;
        case OP_SUB:
            v = Wrap(ul - ur);
            break;
        case OP_MUL:
            v = Wrap(ul * ur);
            break;
        case OP_DIV:
        case OP_MOD:
            if (r == 0) {
                Pcode_Fault("Divide by zero");
                return false;
            }
            // The quotient 2147483648 does not fit in 32 bits, and C++ leaves both / and %
            // undefined here. Division therefore faults, while the remainder is given as 0.
            if (l == INT32_MIN && r == -1) {
                if (op == OP_DIV) {
                    Pcode_Fault("Divide overflow");
                    return false;
                }
                v = 0;
            } else {
                v = op == OP_DIV ? l / r : l % r;
            }
            break;
        case OP_AND:
            v = l & r;
            break;
        case OP_OR:
            v = l | r;
            break;
        case OP_XOR:
            v = l ^ r;
            break;
        case OP_EQ:
            v = l == r;
            break;
        case OP_NE:
            v = l != r;
            break;
        case OP_GT:
            v = l > r;
            break;
        case OP_GE:
            v = l >= r;
            break;
        case OP_LT:
            v = l < r;
            break;
        case OP_LE:
            v = l <= r;
            break;
        case OP_LOR:
            // Both operands were computed before this instruction, so there is no short circuit;
            // the result is 0 or 1.
            v = l != 0 || r != 0;
            break;
        case OP_LAND:
            v = l != 0 && r != 0;
            break;
        default:
            break;
    }
    p.accumulator = v;
    return true;
}

// Stops at the first underflow; words already popped stay popped, which is harmless as the fault
// ends the process.
bool Drop(Process& p, int count) {
    int32_t unused = 0;
    for (int i = 0; i < count; ++i)
        if (!Pop(p, &unused)) return false;
    return true;
}

// One instruction. False when the process has ended or faulted; *result is the step's word.
bool Execute(Process& p, int32_t* result) {
    const Program& program = *p.program;
    const int32_t size = static_cast<int32_t>(program.body.size());
    int op = 0;
    const uint8_t* at = nullptr;
    if (p.pc == Pc_Halt) {
        // Pc_Halt is not an offset in the body, so the opcode comes from the halt byte and at
        // stays null. Opcodes are signed bytes: 0xFF reads as -1.
        op = static_cast<int8_t>(Pcode_Halt_Byte());
    } else if (p.pc >= 0 && p.pc < size) {
        at = program.body.data() + p.pc;
        op = static_cast<int8_t>(at[0]);
    } else {
        Pcode_Fault("Instruction outside the program");
        return false;
    }
    const int length = Pcode_Length(op);
    // The whole instruction must fit: in a body of 100 bytes an 8-byte one may start at 92 at the
    // latest. An instruction taken from the halt byte has no operand bytes to read.
    if (length > 1 && (at == nullptr || p.pc > size - length)) {
        Pcode_Fault("Instruction outside the program");
        return false;
    }
    // The operand fills the last four of the eight bytes; the three after the opcode are not read.
    const int32_t operand = length > 1 ? Pcode_Le32(at + 4) : 0;
    int32_t index = 0;
    int32_t value = 0;
    switch (op) {
        case OP_NEG:
            p.accumulator = Wrap(0u - static_cast<uint32_t>(p.accumulator));
            break;
        case OP_NOT:
            p.accumulator = ~p.accumulator;
            break;
        case OP_LOAD_IMM:
            p.accumulator = operand;
            break;
        case OP_LOAD_LOCAL:
            if (!Local_Index(p, operand, &index)) return false;
            p.accumulator = p.stack[index];
            break;
        case OP_LOAD_ARG:
            if (!Arg_Index(p, operand, &index)) return false;
            p.accumulator = p.stack[index];
            break;
        case OP_LOAD_VAR:
            // Uses the process's variables; those in the program hold the initial values.
            if (operand < 0 || static_cast<size_t>(operand) >= p.variables.size()) {
                Pcode_Fault("Invalid variable");
                return false;
            }
            p.accumulator = p.variables[static_cast<size_t>(operand)];
            break;
        case OP_STORE_LOCAL:
            if (!Local_Index(p, operand, &index)) return false;
            p.stack[index] = p.accumulator;
            break;
        case OP_STORE_ARG:
            if (!Arg_Index(p, operand, &index)) return false;
            p.stack[index] = p.accumulator;
            break;
        case OP_STORE_VAR:
            if (operand < 0 || static_cast<size_t>(operand) >= p.variables.size()) {
                Pcode_Fault("Invalid variable");
                return false;
            }
            p.variables[static_cast<size_t>(operand)] = p.accumulator;
            break;
        case OP_PUSH:
            if (!Push(p, p.accumulator)) return false;
            break;
        case OP_ADD:
        case OP_SUB:
        case OP_MUL:
        case OP_DIV:
        case OP_MOD:
        case OP_AND:
        case OP_OR:
        case OP_XOR:
        case OP_EQ:
        case OP_NE:
        case OP_GT:
        case OP_GE:
        case OP_LT:
        case OP_LE:
        case OP_LOR:
        case OP_LAND:
            if (!Binary(p, op)) return false;
            break;
        case OP_JMP:
            // Jump has set pc, so this must return before the length is added below. The comma
            // writes the result only when the jump succeeded.
            return Jump(p, operand) && ((*result = p.accumulator), true);
        case OP_JZ:
        case OP_JNZ:
            // True for OP_JZ with a zero accumulator and for OP_JNZ with any other. A branch not
            // taken falls through to the next instruction.
            if ((p.accumulator == 0) == (op == OP_JZ)) {
                if (!Jump(p, operand)) return false;
                *result = p.accumulator;
                return true;
            }
            break;
        case OP_LNOT:
            p.accumulator = p.accumulator == 0;
            break;
        case OP_CALL:
            // Two 16-bit halves share the operand: the function number, then the argument count.
            if (!Call(p, Pcode_Le16(at + 4), Pcode_Le16(at + 6))) return false;
            *result = p.accumulator;
            return true;
        case OP_LOAD_CONST:
            if (operand < 0 || static_cast<size_t>(operand) >= program.constants.size()) {
                Pcode_Fault("Invalid constant");
                return false;
            }
            p.accumulator = Program_Text_Handle(program.constants[static_cast<size_t>(operand)]);
            break;
        case OP_ENTER: {
            const int count = Pcode_Le16(at + 6);
            if (p.sp + count >= Stack_Words) {
                Pcode_Fault("Stack overflow");
                return false;
            }
            for (int i = 1; i <= count; ++i)
                p.stack[p.sp + i] = 0;
            p.sp += count;
            // Moving the frame's end over the new locals keeps Pop away from them.
            p.frame_end = p.sp;
            break;
        }
        case OP_RET:
            if (!Return(p)) return false;
            *result = p.accumulator;
            return true;
        case OP_HALT:
            *result = Process_Return();
            return false;
        case OP_LINE:
        case OP_NOP:
        case OP_NOP_49:
            break;
        case OP_SPAWN: {
            const char* name = nullptr;
            if (!Pcode_Pop_Text(&name)) return false;
            // Handle 0 is accepted as no text and gives -1 without a fault.
            p.accumulator = name != nullptr ? Process_Spawn(name) : -1;
            break;
        }
        case OP_KILL: {
            if (!Pop(p, &value)) return false;
            // The process may end itself here, and its slot may be taken again; the serial tells
            // the same process from a new one in that slot. Only the low 16 bits of the value are
            // used, so 0x10003 means 3.
            const uint32_t serial = p.serial;
            Process_End(value & 0xFFFF);
            if (!p.in_use || p.serial != serial) {
                *result = 0;
                return false;
            }
            break;
        }
        case OP_EXIT:
            if (!Pop(p, &value)) return false;
            // Nothing may touch p after this, hence the return before pc moves; the popped value
            // is the step's word.
            Process_End(p.id);
            *result = value;
            return false;
        case OP_DROP:
        case OP_DROP_43:
        case OP_DROP_44:
        case OP_DROP_45:
            if (!Drop(p, 1)) return false;
            break;
        case OP_INPUT:
            p.accumulator = 0;
            break;
        case OP_TICKS:
            p.accumulator = static_cast<int32_t>(Platform_Tick_Count());
            break;
        case OP_RANDOM:
            p.accumulator = Script_Random();
            break;
        case OP_DROP3:
            if (!Drop(p, 3)) return false;
            break;
        default:
            if (op >= OP_FIRST_BUILTIN && op <= OP_LAST_BUILTIN) {
                const uint32_t serial = p.serial;
                // Only the opcode is passed; the running process is reached through g_step.
                Script_Builtin(op);
                // A built-in may end every process (a restart aborts the script).
                if (!p.in_use || p.serial != serial || g_step.faulted) return false;
                break;
            }
            char text[40];
            std::snprintf(text, sizeof(text), "Invalid instruction=%d", op);
            Pcode_Fault(text);
            return false;
    }
    // Reached only by instructions that succeeded and did not set pc themselves. A fault returns
    // earlier, so its log line shows the pc of the failing instruction.
    p.pc += length;
    *result = p.accumulator;
    return true;
}

}  // namespace

// An opcode that carries an operand must be listed here; otherwise Execute reads its operand as 0
// and continues one byte on, inside the instruction. Unknown opcodes count as 1 and are rejected
// by Execute.
int Pcode_Length(int opcode) {
    switch (opcode) {
        case OP_LOAD_IMM:
        case OP_LOAD_LOCAL:
        case OP_LOAD_ARG:
        case OP_LOAD_VAR:
        case OP_STORE_LOCAL:
        case OP_STORE_ARG:
        case OP_STORE_VAR:
        case OP_JMP:
        case OP_JZ:
        case OP_JNZ:
        case OP_CALL:
        case OP_LOAD_CONST:
        case OP_ENTER:
        case OP_LINE:
            return 8;
        default:
            return 1;
    }
}

int32_t Pcode_Step() {
    // Moves on before running, so processes take turns by single instructions: with A current and
    // B next, this step runs B.
    Pcode_Next_Process();
    Process* p = Process_Current();
    if (p == nullptr) return 0;
    g_step.process = p;
    g_step.faulted = false;
    // Execute may end the process and free its slot for another, which must not be ended in its
    // place.
    const uint32_t serial = p->serial;
    int32_t result = 0;
    Execute(*p, &result);
    // A fault ends the process; the others and the session go on.
    if (g_step.faulted && p->in_use && p->serial == serial) Process_End(p->id);
    g_step.process = nullptr;
    return result;
}

void Pcode_Error(const char* message) {
    Lib_Log_Error("script: %s\n", message);
    // Makes sure that a process reaching Pc_Halt after an error finds the halt instruction there.
    Pcode_Set_Halt_Byte(Halt_Opcode);
}

// Does not stop anything by itself: the caller must return false so that Execute leaves the
// instruction. Long names are cut to the buffer.
void Pcode_Fault(const char* what) {
    g_step.faulted = true;
    const Process* p = g_step.process;
    char text[400];
    if (p != nullptr && p->program != nullptr) {
        std::snprintf(text, sizeof(text), "%s (%s pc=%d)", what, p->program->name.c_str(), p->pc);
    } else {
        std::snprintf(text, sizeof(text), "%s", what);
    }
    Pcode_Error(text);
}

int32_t Pcode_Function_Address(int function) {
    // Outside a step the current process is used instead, so this works there too.
    const Process* p = g_step.process != nullptr ? g_step.process : Process_Current();
    if (p == nullptr || p->program == nullptr || function < 0 ||
        static_cast<size_t>(function) >= p->program->functions.size()) {
        Pcode_Fault("Invalid function number!");
        return -1;
    }
    // Offsets are below Ccx_Body_Limit, so a valid address cannot be mistaken for the -1 of a
    // fault.
    return static_cast<int32_t>(p->program->functions[static_cast<size_t>(function)]);
}

void Pcode_Next_Process() {
    Process* p = Process_Current();
    if (p != nullptr && Process_Count() > 1) Process_Set_Current(p->next);
}

// Outside a step this is false without a fault; inside one, an empty frame faults.
bool Pcode_Pop(int32_t* value) {
    if (g_step.process == nullptr) return false;
    return Pop(*g_step.process, value);
}

// True with a null text means handle 0, so callers must test the pointer as well. Any other handle
// that names no text, such as 5, faults.
bool Pcode_Text(int32_t handle, const char** text) {
    *text = nullptr;
    if (handle == 0) return true;
    if (g_step.process == nullptr) return false;
    *text = Program_Text(*g_step.process->program, handle);
    if (*text == nullptr) {
        Pcode_Fault("Invalid text");
        return false;
    }
    return true;
}

bool Pcode_Pop_Text(const char** text) {
    int32_t handle = 0;
    *text = nullptr;
    return Pcode_Pop(&handle) && Pcode_Text(handle, text);
}

// Ignored outside a step. A value set by a built-in becomes the step's word when Execute finishes.
void Pcode_Set_Accumulator(int32_t value) {
    if (g_step.process != nullptr) g_step.process->accumulator = value;
}
