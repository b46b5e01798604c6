// Reading the cells of the screen pages, for the drawing side and for the engine.
#include "display/screen_pages.h"

#include <algorithm>

#include "basecode/color_table.h"
#include "basecode/unicode.h"

// Gives out copies of stored cells, singly or by the row, and turns a cell into the character,
// attribute and flags form. Pages are read under the shared mutex, and the colour and character
// conversions work on a copy after it is released. Colours become table indexes by a linear search
// in which the first match wins; a colour not in the table gives 0, the same answer as a match on
// index 0.
int Display_Colour_Index(int which, COLORREF colour) {
    for (const ColorEntry& e : Color_Table_Snapshot()) {
        const COLORREF c = which == COLOR_PLANE_FOREGROUND ? e.foreground : e.background;
        if (c == (colour & 0xFFFFFF)) return e.index;
    }
    return 0;
}

// ---- Reading ----

ScreenCell ScreenPages::Cell(int page, int row, int column) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The limits are the largest screen, not the current one, so cells beyond rows_ and cols_ can
    // be read here, unlike in the other readers.
    if (page < 0 || page >= SCREEN_PAGE_COUNT || row < 0 || row >= SCREEN_MAX_ROWS || column < 0 ||
        column >= SCREEN_MAX_COLS) {
        return ScreenCell{};
    }
    return pages_[static_cast<size_t>(page)].At(row, column);
}

bool ScreenPages::Copy_Row(int page, int row, ScreenCell* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Copy_Row_Locked(page, row, out);
}

// The caller holds mutex_, which cannot be locked twice; Copy_Row_Shown relies on this to hide
// blinking cells under the same lock. `out` needs room for cols_ cells.
bool ScreenPages::Copy_Row_Locked(int page, int row, ScreenCell* out) const {
    if (out == nullptr || page < 0 || page >= SCREEN_PAGE_COUNT || row < 0 || row >= rows_)
        return false;
    const ScreenPage& p = pages_[static_cast<size_t>(page)];
    std::copy(&p.At(row, 0), &p.At(row, 0) + cols_, out);
    return true;
}

uint32_t ScreenPages::Display_Read_Cell(int page, int row, int column, uint32_t* attribute,
                                        uint8_t* double_byte, uint8_t* mark) const {
    ScreenCell cell;
    bool inside = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inside = page >= 0 && page < SCREEN_PAGE_COUNT && row >= 0 && row < rows_ && column >= 0 &&
                 column < cols_;
        if (inside) cell = pages_[static_cast<size_t>(page)].At(row, column);
    }
    // Outputs are zeroed too, so a caller never sees values left from an earlier cell.
    if (!inside) {
        if (attribute != nullptr) *attribute = 0;
        if (double_byte != nullptr) *double_byte = 0;
        if (mark != nullptr) *mark = 0;
        return 0;
    }
    char16_t character = cell.character;
    // Only single-width characters from 0x100 up are converted; double-byte cells return their
    // stored unit, 0 for the second half.
    if (cell.double_byte == 0 && character >= 0x100) character = Uni_Wide_To_Host(character);
    if (attribute != nullptr) {
        *attribute =
            ATTR_COLOUR_PAIR |
            static_cast<uint32_t>(Display_Colour_Index(COLOR_PLANE_FOREGROUND, cell.foreground)) |
            static_cast<uint32_t>(Display_Colour_Index(COLOR_PLANE_BACKGROUND, cell.background))
                << 4;
    }
    if (double_byte != nullptr) *double_byte = cell.double_byte;
    if (mark != nullptr) *mark = cell.mark;
    return character;
}

// Takes column before row, the reverse of Display_Read_Cell.
uint32_t ScreenPages::Read_Cell(int page, int column, int row, uint32_t* attribute,
                                uint8_t* double_byte, uint8_t* mark) {
    return Display_Read_Cell(page, row, column, attribute, double_byte, mark);
}
