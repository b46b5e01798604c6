// The p-code interpreter: a one-register stack machine with 32-bit words that wrap. Each step
// moves on to the next process of the ring and runs one instruction of it, so a script never
// holds the client thread.
//
// Every index, jump, stack move and call record is checked; a fault ends that process with a
// "script: ..." line naming the program and the pc, and the other processes go on.
#pragma once

#include <cstdint>

// Opcodes the interpreter knows by name.
enum PcodeOp : int {
    OP_NEG = 2,
    OP_NOT = 3,
    OP_LOAD_IMM = 4,
    OP_LOAD_LOCAL = 5,
    OP_LOAD_ARG = 6,
    OP_LOAD_VAR = 7,
    OP_STORE_LOCAL = 8,
    OP_STORE_ARG = 9,
    OP_STORE_VAR = 10,
    OP_PUSH = 11,
    OP_ADD = 12,
    OP_SUB = 13,
    OP_MUL = 14,
    OP_DIV = 15,
    OP_MOD = 16,
    OP_AND = 17,
    OP_OR = 18,
    OP_XOR = 19,
    OP_JMP = 20,
    OP_JZ = 21,
    OP_JNZ = 22,
    OP_EQ = 23,
    OP_NE = 24,
    OP_GT = 25,
    OP_GE = 26,
    OP_LT = 27,
    OP_LE = 28,
    OP_LOR = 29,
    OP_LAND = 30,
    OP_LNOT = 31,
    OP_CALL = 32,
    OP_LOAD_CONST = 33,
    OP_ENTER = 34,
    OP_RET = 35,
    OP_HALT = 36,
    OP_LINE = 37,
    OP_SPAWN = 38,
    OP_KILL = 39,
    OP_EXIT = 40,
    OP_NOP = 41,
    OP_DROP = 42,
    OP_DROP_43 = 43,
    OP_DROP_44 = 44,
    OP_DROP_45 = 45,
    OP_INPUT = 46,
    OP_TICKS = 47,
    OP_RANDOM = 48,
    OP_NOP_49 = 49,
    OP_DROP3 = 50,
    OP_FIRST_BUILTIN = 51,
    OP_LAST_BUILTIN = 68,
};

// 8 for the opcodes that carry operands, else 1.
int Pcode_Length(int opcode);

// Runs one instruction of the next process; the accumulator after it, or for HALT and EXIT
// the process's end value. 0 when no process runs.
int32_t Pcode_Step();
// Logs "script: <message>" on the error log.
void Pcode_Error(const char* message);
// The body offset of a function of the current process's program; -1 after
// "Invalid function number!" for one not in its table.
int32_t Pcode_Function_Address(int function);
// With more than one process, the next of the ring becomes current.
void Pcode_Next_Process();

// For the built-ins, on the process being stepped. A false answer means the process faulted
// (reported); the built-in then stops and the process ends.
bool Pcode_Pop(int32_t* value);
// A text operand: nullptr for the null handle 0.
bool Pcode_Pop_Text(const char** text);
// A handle's text (nullptr for 0); false after the report for a bad handle.
bool Pcode_Text(int32_t handle, const char** text);
void Pcode_Set_Accumulator(int32_t value);
// Reports the fault and marks the process to end after this step.
void Pcode_Fault(const char* what);
