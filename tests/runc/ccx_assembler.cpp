/*
 * Turns a text listing into the bytes of a program image. One pass over the lines emits the code
 * and collects labels, functions, constants and variables; operands given by name become fixups,
 * filled in after the pass so that a name may be used before it is declared. Code, texts and
 * tables then form a body behind a 40-byte header. Table and text offsets count from the start of
 * the body, while Put16 and Put32 patch the finished image by file offset.
 */
#include "runc/ccx_assembler.h"

#include <map>
#include <sstream>
#include <stdexcept>

namespace {

// The position in this table is the opcode, so a name inserted in the middle would renumber all
// that follow. Opcodes 0 and 1 have no name and can only be written with op or op8.
const char* const Names[] = {
    nullptr,
    nullptr,
    "neg",
    "not",
    "load_imm",
    "load_local",
    "load_arg",
    "load_var",
    "store_local",
    "store_arg",
    "store_var",
    "push",
    "add",
    "sub",
    "mul",
    "div",
    "mod",
    "and",
    "or",
    "xor",
    "jmp",
    "jz",
    "jnz",
    "eq",
    "ne",
    "gt",
    "ge",
    "lt",
    "le",
    "lor",
    "land",
    "lnot",
    "call",
    "load_const",
    "enter",
    "ret",
    "halt",
    "line",
    "spawn",
    "kill",
    "exit",
    "nop",
    "drop",
    "drop43",
    "drop44",
    "drop45",
    "input",
    "ticks",
    "random",
    "nop49",
    "drop3",
    "write_text",
    "write_number",
    "clear_screen",
    "cursor",
    "sleep",
    "send_key",
    "send_scan",
    "connect",
    "disconnect",
    "send_formatted",
    "wait",
    "config_key",
    "next_address",
    "loop_mode",
    "restart",
    "connected",
    "scan_trigger",
    "mnemonic",
};
constexpr int Name_Count = static_cast<int>(sizeof(Names) / sizeof(Names[0]));

// True for the opcodes that take eight bytes: the opcode, three zero bytes and a four-byte operand
// area at offset 4. The other opcodes are a single byte.
bool Wide(int op) {
    return (op >= 4 && op <= 10) || (op >= 20 && op <= 22) || op == 32 || op == 33 || op == 34 ||
           op == 37;
}

// Low byte first, so 0x0BB0 is stored as B0 0B. It overwrites existing bytes and drops the higher
// bits; the caller must have sized the vector beforehand.
void Le16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Le32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

[[noreturn]] void Fail(int line, const std::string& what) {
    throw std::runtime_error("listing line " + std::to_string(line) + ": " + what);
}

// Base 0 accepts prefixes: "0x10" is 16 and "010" is 8. The whole word must be a number. Empty,
// non-numeric or out-of-range text leaves *out alone, so a caller's default survives.
bool Number(const std::string& text, int64_t* out) {
    if (text.empty()) return false;
    try {
        size_t used = 0;
        *out = std::stoll(text, &used, 0);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

// A quoted text with \n, \t, \\ and \" escapes.
std::string Quoted(std::istringstream& in, int line) {
    std::string rest;
    std::getline(in, rest);
    // The text runs from the first quote to the last one on the line, so quotes inside it need no
    // escape. A single quote makes both positions equal and is refused.
    const size_t open = rest.find('"');
    const size_t close = rest.rfind('"');
    if (open == std::string::npos || close == open) Fail(line, "text without quotes");
    std::string text;
    for (size_t i = open + 1; i < close; ++i) {
        if (rest[i] == '\\' && i + 1 < close) {
            const char c = rest[++i];
            // Any other escaped character stands for itself, which covers the backslash and the
            // quote.
            text += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            text += rest[i];
        }
    }
    return text;
}

struct Fixup {
    // Kept so that an unresolved name is reported with the listing line that used it.
    int line;
    size_t at;  // code offset of the instruction
    int kind;   // 0 jump label, 1 function, 2 constant, 3 variable
    std::string name;
};

}  // namespace

int Ccx_Opcode(const std::string& name) {
    for (int i = 0; i < Name_Count; ++i)
        if (Names[i] != nullptr && name == Names[i]) return i;
    return -1;
}

void CcxImage::Put16(size_t file_offset, uint16_t value) {
    Le16(bytes, file_offset, value);
}
void CcxImage::Put32(size_t file_offset, uint32_t value) {
    Le32(bytes, file_offset, value);
}

CcxImage Ccx_Assemble(const std::string& listing) {
    std::vector<uint8_t> code;
    std::vector<std::string> function_names;
    std::vector<uint32_t> function_code;
    std::vector<std::pair<std::string, std::string>> constants;
    struct Var {
        std::string name;
        bool text;
        int64_t value;
        std::string content;
    };
    std::vector<Var> variables;
    std::map<std::string, size_t> labels;
    std::vector<Fixup> fixups;
    std::string entry;

    std::istringstream lines(listing);
    std::string raw;
    int line = 0;
    while (std::getline(lines, raw)) {
        ++line;
        const size_t comment = raw.find(';');
        // A semicolon starts a comment only when no quote precedes it; with no quote on the line,
        // find returns npos, which is larger than any position. A semicolon inside quoted text
        // therefore survives.
        if (comment != std::string::npos && raw.find('"') > comment) raw.resize(comment);
        std::istringstream in(raw);
        std::string word;
        if (!(in >> word)) continue;
        if (word.back() == ':') {
            // A label marks the offset of the next instruction. The rest of its line is not read,
            // so an instruction needs a line of its own.
            labels[word.substr(0, word.size() - 1)] = code.size();
            continue;
        }
        if (word == "entry") {
            in >> entry;
            continue;
        }
        if (word == "func") {
            std::string name;
            in >> name;
            // The order of declaration gives a function its number, which calls and the entry
            // field use.
            function_names.push_back(name);
            function_code.push_back(static_cast<uint32_t>(code.size()));
            continue;
        }
        if (word == "const") {
            std::string name;
            in >> name;
            constants.emplace_back(name, Quoted(in, line));
            continue;
        }
        if (word == "var") {
            Var v{};
            in >> v.name;
            // A quote anywhere on the line makes this a text variable; otherwise a number is
            // required.
            if (raw.find('"') != std::string::npos) {
                v.text = true;
                v.content = Quoted(in, line);
            } else {
                std::string value;
                in >> value;
                if (!Number(value, &v.value)) Fail(line, "variable without a value");
            }
            variables.push_back(v);
            continue;
        }
        int op = Ccx_Opcode(word);
        int64_t a = 0;
        int64_t b = 0;
        std::string first, second;
        in >> first >> second;
        // Both forms write a raw opcode past the name table: op emits one byte, op8 eight bytes
        // with an optional 32-bit operand that defaults to 0.
        if (word == "op" || word == "op8") {
            if (!Number(first, &a)) Fail(line, "op without a number");
            op = static_cast<int>(a);
            if (word == "op8" && !Number(second, &b)) b = 0;
        } else if (op < 0) {
            Fail(line, "unknown opcode " + word);
        }
        const size_t at = code.size();
        const bool wide = word == "op8" || (word != "op" && Wide(op));
        // The new bytes are zero, so operand parts that are not written below stay 0.
        code.resize(at + (wide ? 8 : 1), 0);
        code[at] = static_cast<uint8_t>(op);
        if (!wide || word == "op") continue;
        if (word == "op8") {
            Le32(code, at + 4, static_cast<uint32_t>(b));
            continue;
        }
        if (op == 32 || op == 37) {  // call, line: A and B
            if (!Number(first, &a)) {
                if (op == 37) Fail(line, "line needs numbers");
                // A stays 0 until the fixup puts the function's number there. B is stored at once,
                // so "call main 2" already has 2 at offset 6.
                fixups.push_back({line, at, 1, first});
            }
            Number(second, &b);
            Le16(code, at + 4, static_cast<uint32_t>(a));
            Le16(code, at + 6, static_cast<uint32_t>(b));
            continue;
        }
        if (op == 34) {  // enter: B
            if (!Number(first, &b)) Fail(line, "enter needs a count");
            // The count belongs in B, at offset 6; A stays 0.
            Le16(code, at + 6, static_cast<uint32_t>(b));
            continue;
        }
        // A number is stored as it stands, so a jump may give its distance directly. Names are
        // accepted only for jumps, constants and variables; locals and arguments need numbers.
        if (Number(first, &a)) {
            Le32(code, at + 4, static_cast<uint32_t>(a));
        } else if (op >= 20 && op <= 22) {
            fixups.push_back({line, at, 0, first});
        } else if (op == 33) {
            fixups.push_back({line, at, 2, first});
        } else if (op == 7 || op == 10) {
            fixups.push_back({line, at, 3, first});
        } else {
            Fail(line, "operand needed");
        }
    }
    for (const Fixup& f : fixups) {
        int64_t value = -1;
        if (f.kind == 0) {
            auto it = labels.find(f.name);
            if (it == labels.end()) Fail(f.line, "no label " + f.name);
            // Jumps are relative to the start of their own instruction: from 16 to a label at 40
            // the value is 24, and back to 0 it is -16, stored in two's complement.
            value = static_cast<int64_t>(it->second) - static_cast<int64_t>(f.at);
            Le32(code, f.at + 4, static_cast<uint32_t>(value));
            continue;
        }
        // These searches run to the end, so when a name is declared twice the later declaration
        // wins.
        if (f.kind == 1)
            for (size_t i = 0; i < function_names.size(); ++i)
                if (function_names[i] == f.name) value = static_cast<int64_t>(i);
        if (f.kind == 2)
            for (size_t i = 0; i < constants.size(); ++i)
                if (constants[i].first == f.name) value = static_cast<int64_t>(i);
        if (f.kind == 3)
            for (size_t i = 0; i < variables.size(); ++i)
                if (variables[i].name == f.name) value = static_cast<int64_t>(i);
        if (value < 0) Fail(f.line, "unknown name " + f.name);
        if (f.kind == 1) {
            // Only 16 bits are written for a call, because the next two bytes already hold B.
            Le16(code, f.at + 4, static_cast<uint32_t>(value));
        } else {
            Le32(code, f.at + 4, static_cast<uint32_t>(value));
        }
    }

    // Body: code, texts, function table, variable table, constant table, name runs.
    CcxImage image;
    std::vector<uint8_t> body = code;
    auto add_text = [&body](const std::string& text) {
        // The offset is taken before appending, so it points at the first character; the zero
        // pushed afterwards ends the text.
        const uint32_t at = static_cast<uint32_t>(body.size());
        body.insert(body.end(), text.begin(), text.end());
        body.push_back(0);
        return at;
    };
    for (const auto& c : constants)
        image.constant_text.push_back(add_text(c.second));
    std::vector<uint32_t> variable_text;
    // The entry for a number is only a filler that keeps both lists on the same index.
    for (const Var& v : variables)
        variable_text.push_back(v.text ? add_text(v.content) : 0);
    // Texts can end at any offset, so the body is padded to a multiple of 4. The records after it
    // are 272, 4 or 268 bytes long, which keeps the later tables aligned too.
    while (body.size() % 4 != 0)
        body.push_back(0);
    image.function_table = static_cast<uint32_t>(body.size());
    for (uint32_t start : function_code) {
        const size_t at = body.size();
        // Only the code offset at the front of the 272-byte record is filled; the rest stays zero.
        body.resize(at + 272, 0);
        Le32(body, at, start);
    }
    image.variable_table = static_cast<uint32_t>(body.size());
    for (size_t i = 0; i < variables.size(); ++i) {
        const size_t at = body.size();
        body.resize(at + 272, 0);
        // The first four bytes hold the number itself or the body offset of the text; the mark at
        // offset 264, 5 or 0, tells a reader which.
        Le32(body, at,
             variables[i].text ? variable_text[i] : static_cast<uint32_t>(variables[i].value));
        Le16(body, at + 264, variables[i].text ? 5 : 0);
    }
    image.constant_table = static_cast<uint32_t>(body.size());
    for (uint32_t text : image.constant_text) {
        const size_t at = body.size();
        body.resize(at + 4, 0);
        Le32(body, at, text);
    }
    image.name_table = static_cast<uint32_t>(body.size());
    auto add_name = [&body](const std::string& name) {
        const size_t at = body.size();
        // At most 267 characters are copied into 268 bytes, so a closing zero always remains.
        body.resize(at + 268, 0);
        for (size_t i = 0; i < name.size() && i < 267; ++i)
            body[at + i] = static_cast<uint8_t>(name[i]);
    };
    // Functions come before variables in one run: with 3 functions, the name of variable 0 is
    // entry 3.
    for (const auto& n : function_names)
        add_name(n);
    for (const Var& v : variables)
        add_name(v.name);

    // Without an entry line, or with a name that matches no function, the program starts at
    // function 0.
    uint16_t entry_index = 0;
    for (size_t i = 0; i < function_names.size(); ++i)
        if (function_names[i] == entry) entry_index = static_cast<uint16_t>(i);
    image.function_code = function_code;
    image.body_size = static_cast<uint32_t>(body.size());
    image.bytes.assign(40, 0);
    Le16(image.bytes, 0, 0x0BB0);
    // The size leaves out the header, as do the table offsets below: body offset 100 lies at file
    // offset 140.
    Le32(image.bytes, 8, image.body_size);
    Le16(image.bytes, 14, entry_index);
    Le16(image.bytes, 16, static_cast<uint32_t>(function_names.size()));
    Le16(image.bytes, 18, static_cast<uint32_t>(variables.size()));
    Le16(image.bytes, 20, static_cast<uint32_t>(constants.size()));
    Le32(image.bytes, 24, image.function_table);
    Le32(image.bytes, 28, image.constant_table);
    Le32(image.bytes, 32, image.variable_table);
    Le32(image.bytes, 36, image.name_table);
    image.bytes.insert(image.bytes.end(), body.begin(), body.end());
    return image;
}
