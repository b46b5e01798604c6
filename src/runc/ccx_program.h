// Compiled script programs: the ".ccx" file format, its checked loader and the table of
// loaded programs, each kept once with the number of processes that use it.
//
// A program file is a 40-byte little-endian header and a body of at most 64 KiB. Every table,
// count, offset and text of the body is checked against the body's size before a process can
// run it, so the interpreter only ever indexes what the loader has proved to be inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr uint16_t Ccx_Magic = 0x0BB0;
constexpr size_t Ccx_Header_Bytes = 40;
// Function and variable records; the 16-bit type of a variable sits at Ccx_Type_Offset.
constexpr size_t Ccx_Record_Bytes = 272;
constexpr size_t Ccx_Type_Offset = 264;
constexpr uint16_t Ccx_Type_Text = 5;
constexpr size_t Ccx_Name_Entry_Bytes = 268;
// A body must be smaller than this.
constexpr uint32_t Ccx_Body_Limit = 0x10000;
constexpr size_t Program_Name_Chars = 260;
constexpr int Max_Programs = 256;

// A text inside the machine is a handle: this base plus the text's offset in the program's
// body. 0 is no text, and small numbers are never mistaken for one.
constexpr int32_t Text_Handle_Base = 0x10000;

struct Program {
    std::string name;  // the file name as opened
    int references = 0;
    std::vector<uint8_t> body;
    std::vector<uint32_t> functions;  // body offset of each function's first instruction
    // The code ranges of the functions, sorted by start: a function's code runs up to the
    // next function or table that starts after it.
    std::vector<uint32_t> code_starts;
    std::vector<uint32_t> code_ends;
    std::vector<int32_t> variables;   // initial value of each variable (a text: its handle)
    std::vector<uint32_t> constants;  // body offset of each constant's text
    uint16_t entry_function = 0;
    // Body offsets of the name runs: functions, variables, then the third run.
    uint32_t function_names = 0;
    uint32_t variable_names = 0;
    uint32_t other_names = 0;
};

// Checks a whole program file (header and body) and builds its record. 0, or 1 after one
// "script: ..." line on the error log naming what is wrong.
int Ccx_Parse(const uint8_t* data, size_t size, const char* name, Program* out);

// True when both offsets lie in the code range of one function.
bool Program_Same_Function(const Program& program, uint32_t from, uint32_t to);

// The text a handle names: inside the body and ending there; nullptr otherwise.
const char* Program_Text(const Program& program, int32_t handle);
inline int32_t Program_Text_Handle(uint32_t offset) {
    return Text_Handle_Base + static_cast<int32_t>(offset);
}

// The program table: at most Max_Programs records, packed from index 0.
// Reads and checks a file of the program folder and appends its record with references 0;
// nullptr after the log line.
Program* Program_Load(const char* name);
// The loaded program of this name (case-insensitive); nullptr when none.
Program* Program_Find(const char* name);
// One process fewer uses it; with none left (also a program no process took) it is freed
// and the table closes the gap.
void Program_Release(Program* program);
// Frees every program, whatever its references.
void Program_Table_Clear();
int Program_Count();
const Program* Program_At(int index);
