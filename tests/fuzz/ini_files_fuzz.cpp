// The ini engine on a file of outside content: every reader on one key, a write of another
// (or the same) key through the slot, and the readers again.
//
// Framing: byte 0 the slot (mod 46, so the empty slots 0 and 21 come up too), byte 1 options,
// then the key to read, the key to write and the value, each ended by a NUL, and the rest the
// file's content. Options: bit 0 no file at all, bits 1-2 the writer (0 and 3 the text, 1 the
// value's first four bytes as a number, 2 those as a hexadecimal number of the value's length
// mod 10 less 1 digits), bit 3 demo mode, bits 4-7 the size of the readers' buffer (0: 1100
// bytes, else that many). The settings password is read but not written: it is stored as a
// hash of 600000 rounds, far too slow to fuzz (its unit tests cover it).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "basecode/ascii_space.h"
#include "basecode/ini_engine.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t Header_Bytes = 2;
constexpr size_t Full_Buffer_Bytes = 1100;  // more than a line

std::string Read_File(const std::string& path, bool* exists) {
    std::ifstream in(path, std::ios::binary);
    *exists = in.is_open();
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The next NUL-ended field from pos on; the rest of the data when no NUL is left.
std::string Field(const uint8_t* data, size_t size, size_t* pos) {
    const char* begin = reinterpret_cast<const char*>(data) + *pos;
    const size_t left = size - *pos;
    const size_t n = strnlen(begin, left);
    *pos += n < left ? n + 1 : n;
    return std::string(begin, n);
}

bool Has_Line_Break(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

bool Same_Name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A key the engine stores and finds again as it is: one line's name, no '=', no white space
// at its ends, not read as a header or a comment, and not cut by the writer.
bool Plain_Key(std::string_view key) {
    return !key.empty() && key.size() <= Ini_Name_Chars && !Has_Line_Break(key) &&
           key.find('=') == std::string_view::npos && !Ascii_Is_Space(key.front()) &&
           !Ascii_Is_Space(key.back()) && key.front() != '[' && key.front() != '#' &&
           key.front() != ';';
}

// A value read back as written: no comment mark, no white space at its ends.
bool Plain_Value(std::string_view value) {
    return !value.empty() && !Has_Line_Break(value) &&
           value.find_first_of("#;") == std::string_view::npos && !Ascii_Is_Space(value.front()) &&
           !Ascii_Is_Space(value.back());
}

std::string Get(int slot, const std::string& key) {
    std::vector<char> out(Full_Buffer_Bytes);
    Ini_Get_String(slot, key.c_str(), "\x01", out.data(), out.size());
    return out.data();
}

// Each reader once, into a buffer of exactly that size, so a write past it is caught.
void Read_All(int slot, const std::string& key, size_t size) {
    std::vector<char> out(size);
    int n = Ini_Get_String(slot, key.c_str(), "default", out.data(), out.size());
    if (n < 0 || static_cast<size_t>(n) >= size || out[static_cast<size_t>(n)] != '\0' ||
        strnlen(out.data(), size) != static_cast<size_t>(n))
        __builtin_trap();
    Ini_Get_Int(slot, key.c_str(), -1);
    Ini_Get_Hex(slot, key.c_str(), -1);
    const int has = Ini_Has_Value(slot, key.c_str());
    if (has != 0 && has != 1) __builtin_trap();
    n = Ini_Get_Entries_Joined(slot, key.c_str(), "default", out.data(), out.size());
    if (n < 0 || static_cast<size_t>(n) >= size ||
        strnlen(out.data(), size) != static_cast<size_t>(n))
        __builtin_trap();
}

bool Known_Status(int rc) {
    switch (rc) {
        case 0:
        case 1:
        case INI_ERR_CREATE:
        case INI_ERR_OPEN:
        case INI_ERR_WRITE:
        case INI_ERR_TOO_LARGE:
        case INI_ERR_BAD_VALUE:
            return true;
        default:
            return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    Ini_Bind_Buffer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < Header_Bytes) return 0;
    const int slot = data[0] % Ini_Slot_Count;
    const uint8_t options = data[1];
    const bool no_file = (options & 1) != 0;
    const int writer = (options >> 1) & 3;
    const bool demo = (options & 8) != 0;
    const size_t buffer = (options >> 4) != 0 ? options >> 4 : Full_Buffer_Bytes;
    size_t pos = Header_Bytes;
    const std::string read_key = Field(data, size, &pos);
    const std::string write_key = Field(data, size, &pos);
    const std::string value = Field(data, size, &pos);
    const std::string content(reinterpret_cast<const char*>(data) + pos, size - pos);

    const bool valid_slot = !Ini_Slot_File(slot).empty();
    const std::string path =
        valid_slot ? Fuzz_Program_Folder() + "/" + Ini_Slot_File(slot) : std::string();
    if (valid_slot) {
        std::remove(path.c_str());
        if (!no_file) std::ofstream(path, std::ios::binary) << content;
    }
    Ini_Set_Demo_Mode(demo ? 1 : 0);

    Read_All(slot, read_key, buffer);
    if (Ini_Is_Secret_Key(write_key.c_str())) {
        Ini_Set_Demo_Mode(0);
        return 0;
    }
    const std::string other_before = Get(slot, read_key);
    bool existed = false;
    const std::string before = valid_slot ? Read_File(path, &existed) : std::string();

    uint32_t number = 0;
    std::memcpy(&number, value.data(), std::min<size_t>(value.size(), sizeof(number)));
    int rc = 0;
    std::string written = value;
    if (writer == 1) {
        rc = Ini_Set_Int(slot, write_key.c_str(), static_cast<int>(number));
        written = std::to_string(static_cast<int>(number));
    } else if (writer == 2) {
        const int width = static_cast<int>(value.size() % 10) - 1;
        rc = Ini_Set_Hex(slot, write_key.c_str(), number, width);
    } else {
        rc = Ini_Set_String(slot, write_key.c_str(), value.c_str());
    }

    if (!Known_Status(rc)) __builtin_trap();
    bool exists = false;
    const std::string after = valid_slot ? Read_File(path, &exists) : std::string();
    const bool refused = rc != 0 && !(rc == 1 && valid_slot && !existed);
    // A refused write, and every write in demo mode, leaves the file as it was.
    if ((refused || demo) && (after != before || exists != existed)) __builtin_trap();
    // A line break in a key or value never reaches the file.
    if (valid_slot && writer != 1 && writer != 2 &&
        (Has_Line_Break(write_key) || Has_Line_Break(value)) && rc != INI_ERR_BAD_VALUE)
        __builtin_trap();
    if (!refused && !demo && valid_slot) {
        if (after.size() > Ini_Work_Buffer_Bytes && before.size() <= Ini_Work_Buffer_Bytes)
            __builtin_trap();
        if (Plain_Key(write_key)) {
            const bool text = writer == 0 || writer == 3;
            if (!text || Plain_Value(value)) {
                // What was written reads back.
                if (text && Get(slot, write_key) != written) __builtin_trap();
                if (writer == 1 &&
                    Ini_Get_Int(slot, write_key.c_str(), 0) != static_cast<int>(number))
                    __builtin_trap();
                if (writer == 2 &&
                    static_cast<uint32_t>(Ini_Get_Hex(slot, write_key.c_str(), 0)) != number)
                    __builtin_trap();
                if (Ini_Has_Value(slot, write_key.c_str()) != 1) __builtin_trap();
            } else if (value.empty() && Ini_Has_Value(slot, write_key.c_str()) != 0) {
                // An empty value removes the key.
                __builtin_trap();
            }
        }
        // Another key keeps its value (a new main file starts with the demo server).
        if (existed && Plain_Key(write_key) && !Same_Name(read_key, write_key) &&
            Get(slot, read_key) != other_before)
            __builtin_trap();
    }
    Read_All(slot, write_key, buffer);
    Ini_Set_Demo_Mode(0);
    Fuzz_Check_Guards();
    return 0;
}
