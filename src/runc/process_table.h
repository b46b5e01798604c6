// The process table: every running instance of a script program, with its own stack,
// variables and registers, linked in a ring that the interpreter steps through one
// instruction at a time. Also the text wrap the message box uses.
//
// Registers are word indices into the process's own stack and body offsets into its
// program, never addresses, so nothing a program does can point outside what it owns.
// Everything here belongs to the client thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runc/ccx_program.h"

constexpr int Max_Processes = 256;
constexpr int Stack_Words = 200;
// A call's record: return pc, caller's locals base, frame end, argument count, args base.
constexpr int Frame_Words = 5;
// The return pc of the first frame and the pc of a process at the halt byte.
constexpr int32_t Pc_Halt = -1;
// Args base while the function has no arguments record (the entry function).
constexpr int32_t Args_None = -1;

struct Process {
    int id = 0;
    bool in_use = false;
    uint32_t serial = 0;       // tells a reused slot from the process that had it
    int32_t locals = 0;        // stack index of local 0
    int32_t sp = 0;            // stack index of the top word; a push first advances it
    int32_t frame_end = 0;     // stack index after the locals; words above are pushed ones
    int32_t args = Args_None;  // stack index of argument 0; the count sits in the call record
    int32_t pc = 0;            // body offset of the current instruction, or Pc_Halt
    int32_t accumulator = 0;
    std::unique_ptr<int32_t[]> stack;  // Stack_Words words
    std::vector<int32_t> variables;    // this process's copy of the program's variables
    Program* program = nullptr;
    int next = 0;
    int previous = 0;
};

// The halt byte every first frame returns to.
constexpr uint8_t Halt_Opcode = 36;
uint8_t Pcode_Halt_Byte();
void Pcode_Set_Halt_Byte(uint8_t opcode);

// Resets both tables, seeds the script's random numbers with the millisecond tick count and
// spawns the first process. 0, or 1 when it could not be spawned.
int Program_Start(const char* name);
// Starts a process of the program (".ccx" is added to a name without a dot); its id, or -1
// after a log line, leaving nothing behind.
int Process_Spawn(const char* name);
// Gives the process its own variables and takes a reference on the program. 0, or -1.
int Program_Instantiate(Process& process, Program* program);
// Removes a process from the ring and frees what it holds. 0, or -1 when no such process runs.
int Process_End(int id);
// Ends the current process; its accumulator.
int32_t Process_Return();
// Ends every process.
void Process_Kill_All();

// The current process (nullptr when none), a slot, and the count of running processes.
Process* Process_Current();
void Process_Set_Current(int id);
Process* Process_Slot(int id);
int Process_Count();

// The script's random numbers, 0..32767.
void Script_Seed_Random(uint32_t seed);
int Script_Random();

// Breaks the text in place into lines of fewer than width characters: the blank before a word
// that would reach width becomes a line feed. Tabs become blanks, and line feeds among
// leading blanks become blanks. A word of width characters or more keeps a line of its own.
void Script_Wrap_Text(char* text, int width);
