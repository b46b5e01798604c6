// The profile store on a file of outside content: reads, writes and deletes of sections and
// entries the input names.
//
// Framing: byte 0 options (bit 0: no file at all), bytes 1-2 the file's length (16-bit
// little-endian, cut to what is there), the file's content, then operations: each a kind
// byte (mod 5: 0 read text, 1 read number, 2 write text, 3 write number, 4 delete) and the
// section, the entry and the value, each a length byte and that many bytes. A number is the
// value's first four bytes.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/profile_store.h"

namespace {

constexpr size_t Header_Bytes = 3;
constexpr size_t Max_Operations = 16;
const std::string Missing = "\x01missing";

struct Name {
    std::string section;
    std::string entry;
};

std::string Read_File(const std::string& path, bool* exists) {
    std::ifstream in(path, std::ios::binary);
    *exists = in.is_open();
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A length byte and that many bytes (fewer when the data ends).
std::string Counted(const uint8_t* data, size_t size, size_t* pos) {
    if (*pos >= size) return std::string();
    const size_t n = std::min<size_t>(data[*pos], size - *pos - 1);
    const std::string text(reinterpret_cast<const char*>(data) + *pos + 1, n);
    *pos += n + 1;
    return text;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool Same_Name(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool Clean(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// What the store promises to take: names that can be stored and a value of one line.
bool Storable(const Name& name, std::string_view value) {
    const std::string_view s = Trim(name.section);
    const std::string_view e = Trim(name.entry);
    return !s.empty() && Clean(s) && s.find(']') == std::string_view::npos && !e.empty() &&
           Clean(e) && e.find('=') == std::string_view::npos && e.front() != '[' &&
           e.front() != ';' && e.front() != '#' && Clean(value);
}

std::vector<std::string> Values(const std::vector<Name>& names) {
    std::vector<std::string> values;
    for (const Name& n : names)
        values.push_back(Profile_Get_String(n.section, n.entry, Missing));
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    const std::string path = Profile_Store_Path();
    ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < Header_Bytes) return 0;
    const bool no_file = (data[0] & 1) != 0;
    const size_t file_length = std::min<size_t>(data[1] | data[2] << 8, size - Header_Bytes);
    const std::string path = Profile_Store_Path();
    std::remove(path.c_str());
    if (!no_file) {
        std::ofstream(path, std::ios::binary)
            << std::string(reinterpret_cast<const char*>(data) + Header_Bytes, file_length);
    }

    std::vector<Name> names;  // every name an operation used so far
    size_t pos = Header_Bytes + file_length;
    for (size_t op = 0; op < Max_Operations && pos < size; ++op) {
        const int kind = data[pos++] % 5;
        Name name;
        name.section = Counted(data, size, &pos);
        name.entry = Counted(data, size, &pos);
        const std::string value = Counted(data, size, &pos);
        int number = 0;
        std::memcpy(&number, value.data(), std::min(value.size(), sizeof(number)));
        names.push_back(name);

        bool existed = false;
        const std::string before = Read_File(path, &existed);
        const std::vector<std::string> values_before = Values(names);
        bool changed = false;
        switch (kind) {
            case 0:
                Profile_Get_String(name.section, name.entry, Missing);
                break;
            case 1:
                Profile_Get_Int(name.section, name.entry, -1);
                break;
            case 2: {
                changed = Profile_Write_String(name.section, name.entry, value);
                if (changed != Storable(name, value)) __builtin_trap();
                if (changed && Profile_Get_String(name.section, name.entry, Missing) != value)
                    __builtin_trap();
                break;
            }
            case 3: {
                changed = Profile_Write_Int(name.section, name.entry, number);
                if (changed != Storable(name, "")) __builtin_trap();
                if (changed && Profile_Get_Int(name.section, name.entry, ~number) != number)
                    __builtin_trap();
                break;
            }
            default: {
                changed = Profile_Delete_Entry(name.section, name.entry);
                if (changed != Storable(name, "")) __builtin_trap();
                if (changed && Profile_Get_String(name.section, name.entry, Missing) != Missing)
                    __builtin_trap();
                break;
            }
        }
        // The file as the store's writer leaves it.
        if (!Profile_Flush()) __builtin_trap();
        bool exists = false;
        const std::string after = Read_File(path, &exists);
        // A read or a refused change leaves the file alone.
        if (!changed && (after != before || exists != existed)) __builtin_trap();
        // A change reaches no other entry. A value holding CR was never written by the
        // store; a rewrite may end its line there.
        const std::vector<std::string> values_after = Values(names);
        for (size_t i = 0; i + 1 < names.size(); ++i) {
            const bool same =
                Same_Name(names[i].section, name.section) && Same_Name(names[i].entry, name.entry);
            if (same || values_before[i].find('\r') != std::string::npos) continue;
            if (values_after[i] != values_before[i]) __builtin_trap();
        }
    }
    Fuzz_Check_Guards();
    return 0;
}
