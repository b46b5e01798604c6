/*
 * Turns the bytes of a script program file into a checked Program and keeps the loaded ones in one
 * table. Program_Load reads the file, Ccx_Parse proves header, tables and texts against the body
 * size, and only then does the record enter g_programs. The interpreter later relies on the
 * derived code ranges and on text handles, which Program_Same_Function and Program_Text check
 * again at run time. Program_Load does not look for a loaded copy, so Program_Find has to be asked
 * first.
 */
#include "runc/ccx_program.h"

#include <strings.h>
#include <algorithm>
#include <cstring>

#include "basecode/logger.h"
#include "platform/file_layer.h"

namespace {

// Packed from index 0; each record is owned here and freed when its references reach 0.
std::vector<std::unique_ptr<Program>> g_programs;

// Built byte by byte, so neither alignment nor the machine's byte order matters: B0 0B reads as
// 0x0BB0.
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Subtracts instead of adding so that no sum can wrap. With size 65535, offset 60000 and 6000
// bytes, only 5535 are left and the answer is false.
bool Fits(uint64_t offset, uint64_t bytes, uint64_t size) {
    return offset <= size && bytes <= size - offset;
}

// The offset test must come first: it keeps the length given to memchr from wrapping. A text that
// passes can be read as a C string without leaving the body.
bool Text_Ends(const std::vector<uint8_t>& body, uint32_t offset) {
    return offset < body.size() &&
           std::memchr(body.data() + offset, 0, body.size() - offset) != nullptr;
}

// Returns 1 so that a check can log and fail in one statement. The number is an entry's index or a
// table's count, depending on the text before it.
int Damaged(const char* name, const char* what, uint32_t index) {
    LOG_ERROR("script: %s is damaged (%s %u)!\n", name, what, index);
    return 1;
}

// A function's code runs up to the next thing that starts after it: another function or a
// table. Jumps must stay inside that range.
void Set_Function_Ends(Program& p, uint32_t tables[4]) {
    std::vector<uint32_t> starts(p.functions);
    starts.insert(starts.end(), tables, tables + 4);
    std::sort(starts.begin(), starts.end());
    const uint32_t size = static_cast<uint32_t>(p.body.size());
    std::vector<uint32_t> own(p.functions);
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    p.code_starts = own;
    p.code_ends.clear();
    for (uint32_t start : own) {
        // Strictly greater, so functions sharing a start do not end each other at once. Functions
        // at 0 and 120 with the first table at 300 get the ends 120 and 300.
        auto next = std::upper_bound(starts.begin(), starts.end(), start);
        p.code_ends.push_back(next == starts.end() ? size : std::min(*next, size));
    }
}

}  // namespace

int Ccx_Parse(const uint8_t* data, size_t size, const char* name, Program* out) {
    if (size < Ccx_Header_Bytes) {
        LOG_ERROR("script: error reading %s!\n", name);
        return 1;
    }
    if (Le16(data) != Ccx_Magic) {
        LOG_ERROR("script: %s is not a KvQ program file!\n", name);
        return 1;
    }
    const uint32_t body_size = Le32(data + 8);
    if (body_size >= Ccx_Body_Limit) {
        LOG_ERROR("script: %s is too large (%u bytes)!\n", name, body_size);
        return 1;
    }
    // The first size test keeps this subtraction from wrapping. Only a short file fails here;
    // bytes after the body are ignored.
    if (size - Ccx_Header_Bytes < body_size) {
        LOG_ERROR("script: error reading %s!\n", name);
        return 1;
    }
    // Built in a local and moved out at the very end, so a failed parse leaves *out untouched.
    Program p;
    p.name = name;
    p.body.assign(data + Ccx_Header_Bytes, data + Ccx_Header_Bytes + body_size);
    p.entry_function = Le16(data + 14);
    const uint16_t function_count = Le16(data + 16);
    const uint16_t variable_count = Le16(data + 18);
    const uint16_t constant_count = Le16(data + 20);
    uint32_t tables[4] = {Le32(data + 24), Le32(data + 28), Le32(data + 32), Le32(data + 36)};
    const uint32_t function_table = tables[0];
    const uint32_t constant_table = tables[1];
    const uint32_t variable_table = tables[2];
    const uint32_t name_table = tables[3];
    const std::vector<uint8_t>& body = p.body;

    // Also rejects a file with no functions, since every entry index is then out of range.
    if (p.entry_function >= function_count)
        return Damaged(name, "entry function", p.entry_function);
    if (!Fits(function_table, uint64_t{function_count} * Ccx_Record_Bytes, body_size))
        return Damaged(name, "function table of", function_count);
    for (uint32_t i = 0; i < function_count; ++i) {
        const uint32_t code = Le32(body.data() + function_table + i * Ccx_Record_Bytes);
        if (code >= body_size) return Damaged(name, "function", i);
        p.functions.push_back(code);
    }
    if (!Fits(variable_table, uint64_t{variable_count} * Ccx_Record_Bytes, body_size))
        return Damaged(name, "variable table of", variable_count);
    for (uint32_t i = 0; i < variable_count; ++i) {
        const uint8_t* record = body.data() + variable_table + i * Ccx_Record_Bytes;
        const uint32_t value = Le32(record);
        if (Le16(record + Ccx_Type_Offset) == Ccx_Type_Text) {
            if (!Text_Ends(body, value)) return Damaged(name, "variable text", i);
            // The handle is stored, not the raw offset: a text at offset 0x20 becomes 0x10020,
            // which Program_Text turns back.
            p.variables.push_back(Program_Text_Handle(value));
        } else {
            p.variables.push_back(static_cast<int32_t>(value));
        }
    }
    if (!Fits(constant_table, uint64_t{constant_count} * 4, body_size))
        return Damaged(name, "constant table of", constant_count);
    for (uint32_t i = 0; i < constant_count; ++i) {
        const uint32_t text = Le32(body.data() + constant_table + i * 4);
        if (!Text_Ends(body, text)) return Damaged(name, "constant text", i);
        p.constants.push_back(text);
    }
    const uint64_t named = uint64_t{function_count} + variable_count;
    if (!Fits(name_table, named * Ccx_Name_Entry_Bytes, body_size))
        return Damaged(name, "name table of", static_cast<uint32_t>(named));
    // The runs follow each other without gaps. With the table at 1000, 2 functions and 3
    // variables, variable names start at 1536 and the third run at 2340.
    p.function_names = name_table;
    p.variable_names = name_table + function_count * static_cast<uint32_t>(Ccx_Name_Entry_Bytes);
    p.other_names = p.variable_names + variable_count * static_cast<uint32_t>(Ccx_Name_Entry_Bytes);
    // Needs the complete function list and the table offsets already checked above.
    Set_Function_Ends(p, tables);
    *out = std::move(p);
    return 0;
}

bool Program_Same_Function(const Program& program, uint32_t from, uint32_t to) {
    // Finds the first start after from, then steps back to the last one at or before it. With
    // ranges 0-120 and 120-300, from 130 selects the second, so a target of 119 is refused.
    auto it = std::upper_bound(program.code_starts.begin(), program.code_starts.end(), from);
    if (it == program.code_starts.begin()) return false;
    const size_t i = static_cast<size_t>(it - program.code_starts.begin()) - 1;
    const uint32_t start = program.code_starts[i];
    const uint32_t end = program.code_ends[i];
    return from < end && to >= start && to < end;
}

// Scripts can do arithmetic on handles, so the offset is proved again on each call. The pointer
// leads into the body and dies with the program.
const char* Program_Text(const Program& program, int32_t handle) {
    if (handle < Text_Handle_Base) return nullptr;
    const uint32_t offset = static_cast<uint32_t>(handle - Text_Handle_Base);
    if (!Text_Ends(program.body, offset)) return nullptr;
    return reinterpret_cast<const char*>(program.body.data() + offset);
}

Program* Program_Load(const char* name) {
    if (g_programs.size() >= static_cast<size_t>(Max_Programs)) {
        LOG_ERROR("script: too many program files open\n");
        return nullptr;
    }
    // Programs come from the program folder only: a bare file name.
    const std::string text = name != nullptr ? name : "";
    if (text.empty() || text.size() >= Program_Name_Chars ||
        text.find_first_of("/\\:") != std::string::npos || text == "." || text == "..") {
        LOG_ERROR("script: cannot open %s!\n", text.c_str());
        return nullptr;
    }
    FileHandle file = File_Open(text.c_str(), "r", FILE_OPEN_EXISTING);
    if (!File_Handle_Valid(file)) {
        LOG_ERROR("script: cannot open %s!\n", text.c_str());
        return nullptr;
    }
    // One byte past the limit is enough to tell a too-large body from a short one.
    std::vector<uint8_t> data(Ccx_Header_Bytes + Ccx_Body_Limit);
    // Reads may come back short, so they are added up until a failure, an empty read or a full
    // buffer. A file cut off by a failure is left to Ccx_Parse, which finds it too short.
    size_t got = 0;
    for (;;) {
        uint32_t n = 0;
        const int rc = File_Read(file, data.data() + got, static_cast<int>(data.size() - got), &n);
        if (rc == 0 || n == 0) break;
        got += n;
        if (got == data.size()) break;
    }
    File_Close(file);
    auto program = std::make_unique<Program>();
    if (Ccx_Parse(data.data(), got, text.c_str(), program.get()) != 0) return nullptr;
    // The vector holds pointers to separately allocated records, so a Program* stays valid when
    // the table grows or closes a gap.
    g_programs.push_back(std::move(program));
    return g_programs.back().get();
}

// The name must not be null, as strcasecmp reads it. With duplicates the lowest index wins.
Program* Program_Find(const char* name) {
    for (auto& p : g_programs)
        if (strcasecmp(p->name.c_str(), name) == 0) return p.get();
    return nullptr;
}

void Program_Release(Program* program) {
    // The count drops before the test, so 2 becomes 1 and the program stays, while 1 or an untaken
    // 0 frees it.
    if (program == nullptr || --program->references > 0) return;
    auto it = std::find_if(g_programs.begin(), g_programs.end(),
                           [program](const auto& p) { return p.get() == program; });
    if (it != g_programs.end()) g_programs.erase(it);
}

// Every Program* and text pointer handed out earlier dangles after this.
void Program_Table_Clear() {
    g_programs.clear();
}

int Program_Count() {
    return static_cast<int>(g_programs.size());
}

// An index holds only until the next release, which can shift later records down.
const Program* Program_At(int index) {
    if (index < 0 || index >= Program_Count()) return nullptr;
    return g_programs[static_cast<size_t>(index)].get();
}
