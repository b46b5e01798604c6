// A small assembler for script programs, so tests write p-code as a readable listing:
//
//   entry main                 the function the first process starts in (default: the first)
//   const hello "Hello"        a constant text; load_const takes its name or number
//   var count 5                a number variable; var name "text" a text variable
//   func main                  starts a function; its code follows
//   loop:                      a label; jumps take a label or a distance
//     load_imm 7               opcodes by name, operands in decimal (or 0x hex)
//     call twice 1             function (name or number) and argument count
//     enter 2                  reserve two locals
//     op 69                    any opcode byte alone; op8 N operand: an 8-byte one
//   ; comment
//
// The file comes out as the loader reads it: header, code, texts, then the function, variable
// and constant tables and the name runs. A listing error throws std::runtime_error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CcxImage {
    std::vector<uint8_t> bytes;  // the whole file
    // Body offsets of what tests like to break.
    uint32_t body_size = 0;
    uint32_t function_table = 0;
    uint32_t variable_table = 0;
    uint32_t constant_table = 0;
    uint32_t name_table = 0;
    std::vector<uint32_t> function_code;  // body offset of each function's first instruction
    std::vector<uint32_t> constant_text;  // body offset of each constant's text

    // Little-endian writes at a file offset (header) or a body offset.
    void Put16(size_t file_offset, uint16_t value);
    void Put32(size_t file_offset, uint32_t value);
    void Put32_Body(uint32_t body_offset, uint32_t value) { Put32(40 + body_offset, value); }
};

CcxImage Ccx_Assemble(const std::string& listing);
// The opcode of a name of the listing; -1 when unknown.
int Ccx_Opcode(const std::string& name);
