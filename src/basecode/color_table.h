// The screen's colour table: sixteen colours, each with a foreground and a background value,
// in the order of the colour names of colors.ini. The client thread loads it while the window
// thread draws from it, so every access takes the table's lock.
#pragma once

#include <array>
#include <cstdint>

#include "platform/win_types.h"

constexpr int Color_Table_Entries = 16;

// Planes of Display_Set_Color.
enum : int {
    COLOR_PLANE_FOREGROUND = 0,
    COLOR_PLANE_BACKGROUND = 1,
};

struct ColorEntry {
    COLORREF foreground = 0;
    COLORREF background = 0;
    uint8_t index = 0;  // 0..15, the entry's own position
    friend bool operator==(const ColorEntry&, const ColorEntry&) = default;
};

// The built-in colours: the colors.ini defaults.
std::array<ColorEntry, Color_Table_Entries> Color_Table_Defaults();
// A copy of the whole table, taken in one step.
std::array<ColorEntry, Color_Table_Entries> Color_Table_Snapshot();

// Every entry back to its built-in colours, without a log line.
void Color_Table_Reset();

// Stores colour (low 24 bits) as the foreground (plane 0) or background (plane 1) of entry
// index, logging "foreground_<name>=0x%06X" / "background_<name>=0x%06X" when it changes the
// entry. An index outside 0..15 logs "Invalid COLOR INDEX=%d" and changes nothing; so does an
// unknown plane.
void Display_Set_Color(int plane, int index, COLORREF colour);
