// The fixed texts the engine writes on the terminal screen, fetched by number.
#pragma once

#include <array>
#include <cstddef>

constexpr int UI_TEXT_COUNT = 191;

// Byte strings in the host code page. Texts that open with ESC "[7m" are shown in
// reverse video; "\n" is a line feed; blanks at the ends are part of the text.
using UiTextTable = std::array<const char*, UI_TEXT_COUNT>;
extern const UiTextTable UiTexts;

// Text n (0..190); "" for a number outside the table.
const char* Get_Text(int n);
// Text n widened byte by byte into buffer (capacity in units, terminator included), cut to
// fit and always terminated when the capacity is not 0. Returns the units written before
// the terminator.
int Get_Text_W(int n, char16_t* buffer, size_t capacity);
// Formats text n, which holds printf conversions for exactly the arguments given.
int Ui_Text_Format(char* out, size_t size, int n, ...);
