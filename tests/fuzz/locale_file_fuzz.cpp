// locale.ini, which the server can push, through the load that maps host bytes to the screen's
// characters: any text loads; byte 0 keeps its own character; each line sets at most one byte;
// a good last line takes effect whatever comes before it (a long, cut or broken line never
// throws the reader out of step); and the load starts from the built-in map every time.
//
// Framing: byte 0 a host byte and bytes 1-2 a character (little-endian), then the file's text.
// When that byte is not 0, the line "<byte>=<character>" in hexadecimal is appended on a line
// of its own.
#include <algorithm>
#include <cstdio>
#include <string>

#include "basecode/unicode.h"
#include "fuzz/fuzz_support.h"
#include "platform/data_files.h"

namespace {

constexpr size_t Header_Bytes = 3;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Where the program reads a data file: its path, under the program folder when relative.
std::string Program_File(const std::string& path) {
    return !path.empty() && path[0] == '/' ? path : Fuzz_Path(path.c_str());
}

std::string Locale_Path() {
    const char* path = Platform_Get_Ini_File_Name(PLATFORM_INI_LOCALE);
    if (path == nullptr) __builtin_trap();
    return Program_File(path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    // The target reaches the real load only if the file it writes is the one the load reads.
    Fuzz_Write_File(Locale_Path(), "41=0391\n");
    Check(Locale_Load() == 0 && Locale_Get_Map().entries[0x41] == 0x0391);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < Header_Bytes) return 0;
    const unsigned byte = data[0];
    const unsigned unit = data[1] | (data[2] << 8);
    const std::string text(reinterpret_cast<const char*>(data) + Header_Bytes, size - Header_Bytes);
    std::string file = text;
    if (byte != 0) {
        char line[32];
        std::snprintf(line, sizeof(line), "\n%X=%X\n", byte, unit);
        file += line;
    }
    Fuzz_Write_File(Locale_Path(), file);

    Check(Locale_Load() == 0);
    const LocaleMap map = Locale_Get_Map();
    const LocaleMap builtin = Locale_Builtin_Map();
    Check(map.entries[0] == builtin.entries[0]);
    if (byte != 0) {
        Check(map.entries[byte] == unit);
        // The reverse lookup finds a byte that shows the character.
        Check(map.entries[Uni_Wide_To_Host(static_cast<char16_t>(unit))] == unit);
    }
    // A line sets one byte at most, and only a line with '=' sets one.
    size_t changed = 0;
    for (size_t b = 0; b < map.entries.size(); ++b)
        if (b != byte && map.entries[b] != builtin.entries[b]) ++changed;
    Check(changed <= static_cast<size_t>(std::count(text.begin(), text.end(), '=')));

    // The same file loads to the same map: nothing of the last load carries over.
    Check(Locale_Load() == 0);
    Check(Locale_Get_Map().entries == map.entries);
    Fuzz_Check_Guards();
    return 0;
}
