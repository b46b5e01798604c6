/*
 * Keeps the one shared colour table behind a mutex and offers a full copy, a reset and
 * single-colour writes on it. The built-in values come from two runs of settings rows, one per
 * plane, both in entry order. Readers get a copy and so hold no lock while they use it; a write
 * compares first and logs after the lock is released.
 */
#include "basecode/color_table.h"

#include <mutex>

#include "basecode/logger.h"
#include "basecode/settings_table.h"

namespace {

constexpr COLORREF Colour_Mask = 0xFFFFFF;

// entries[i].index == i always.
struct ColorTable {
    std::mutex lock;
    std::array<ColorEntry, Color_Table_Entries> entries = Color_Table_Defaults();
};

// Built at the first call; the language runs this initialisation once even if several threads
// arrive together.
ColorTable& Colors() {
    static ColorTable table;
    return table;
}

// A row that does not exist gives 0, which is black.
COLORREF Row_Default(int row) {
    const SettingRow* r = Colors_Ini_Row(row);
    return r != nullptr ? static_cast<COLORREF>(r->value) & Colour_Mask : 0;
}

}  // namespace

std::array<ColorEntry, Color_Table_Entries> Color_Table_Defaults() {
    std::array<ColorEntry, Color_Table_Entries> entries{};
    for (int i = 0; i < Color_Table_Entries; ++i) {
        entries[i].foreground = Row_Default(COLORS_ROW_FIRST_FOREGROUND + i);
        entries[i].background = Row_Default(COLORS_ROW_FIRST_BACKGROUND + i);
        entries[i].index = static_cast<uint8_t>(i);
    }
    return entries;
}

std::array<ColorEntry, Color_Table_Entries> Color_Table_Snapshot() {
    ColorTable& t = Colors();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.entries;
}

void Color_Table_Reset() {
    ColorTable& t = Colors();
    std::lock_guard<std::mutex> guard(t.lock);
    t.entries = Color_Table_Defaults();
}

void Display_Set_Color(int plane, int index, COLORREF colour) {
    if (index < 0 || index >= Color_Table_Entries) {
        LOG_ERROR("Invalid COLOR INDEX=%d\n", index);
        return;
    }
    if (plane != COLOR_PLANE_FOREGROUND && plane != COLOR_PLANE_BACKGROUND) {
        LOG_ERROR("Invalid COLOR PLANE=%d\n", plane);
        return;
    }
    // Masked before the comparison, so a value that differs only in its top byte counts as
    // unchanged.
    colour &= Colour_Mask;
    const bool foreground = plane == COLOR_PLANE_FOREGROUND;
    bool changed = false;
    {
        ColorTable& t = Colors();
        std::lock_guard<std::mutex> guard(t.lock);
        COLORREF& slot = foreground ? t.entries[index].foreground : t.entries[index].background;
        if (slot != colour) {
            slot = colour;
            changed = true;
        }
    }
    // Logged outside the table's lock: the drawing code never waits on the logger.
    if (!changed) return;
    // The names belong to the settings rows, so the entry index is shifted to its row in the
    // chosen plane.
    const char* name = Colors_Get_Name(
        index + (foreground ? COLORS_ROW_FIRST_FOREGROUND : COLORS_ROW_FIRST_BACKGROUND));
    if (foreground)
        Log_Info("foreground_%s=0x%06X\n", name != nullptr ? name : "", colour);
    else
        Log_Info("background_%s=0x%06X\n", name != nullptr ? name : "", colour);
}
