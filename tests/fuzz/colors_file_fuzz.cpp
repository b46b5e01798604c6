// colors.ini, which the server can push, through the load that sets the screen's colour table:
// any text loads; every colour keeps to 24 bits and every entry its own place; each colour of
// the table is the one the file gives its name (foreground and background rows to their own
// plane and entry), or the built-in one; a file too short for a line changes nothing; and the
// screen takes the file's colours as its defaults exactly when the table differs from the
// built-in one.
//
// Framing: the input is the file's text.
#include <cstdint>
#include <string>

#include "basecode/color_table.h"
#include "basecode/colors.h"
#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/settings_table.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr uint32_t Colour_Bits = 0xFFFFFF;
constexpr size_t Shortest_Used_File = 20;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Where the program reads a data file: its path, under the program folder when relative.
std::string Program_File(const std::string& path) {
    return !path.empty() && path[0] == '/' ? path : Fuzz_Path(path.c_str());
}

std::string Colors_Path() {
    return Program_File(Ini_Slot_Path(Colors_Ini_Row(COLORS_ROW_FIRST_FOREGROUND)->slot));
}

// The colour the file gives a row, as the ini engine reads it.
uint32_t File_Colour(int row) {
    const SettingRow* r = Colors_Ini_Row(row);
    return static_cast<uint32_t>(Ini_Get_Hex(r->slot, r->name, r->value)) & Colour_Bits;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    Check(Fuzz_Load_Settings("") == 0);
    // The target reaches the real load only if the file it writes is the one the load reads.
    Fuzz_Write_File(Colors_Path(), "[background]\r\nblack=0x123456\r\n");
    Colors_Reset();
    Check(Colors_Load() == 0 && Colors_Loaded() &&
          Color_Table_Snapshot()[0].background == 0x123456);
    Colors_Reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Colors_Reset();
    Fuzz_Write_File(Colors_Path(), std::string(reinterpret_cast<const char*>(data), size));
    Check(Colors_Load() == 0);

    const auto table = Color_Table_Snapshot();
    const auto builtin = Color_Table_Defaults();
    const bool used = size >= Shortest_Used_File;
    for (int i = 0; i < Color_Table_Entries; ++i) {
        const ColorEntry& e = table[static_cast<size_t>(i)];
        Check(e.index == i);
        Check(e.foreground <= Colour_Bits && e.background <= Colour_Bits);
        const ColorEntry& d = builtin[static_cast<size_t>(i)];
        Check(e.foreground == (used ? File_Colour(COLORS_ROW_FIRST_FOREGROUND + i) : d.foreground));
        Check(e.background == (used ? File_Colour(COLORS_ROW_FIRST_BACKGROUND + i) : d.background));
    }
    Check(Colors_Loaded() == (table != builtin));
    Colors_Reset();
    Fuzz_Check_Guards();
    return 0;
}
