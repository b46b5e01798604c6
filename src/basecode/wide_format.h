// A small printf-style formatter for UTF-16 formats, as the UTF-16 log writers need it.
// Conversions: %s (const char16_t*), %S (const char*, UTF-8), %c (one UTF-16 unit),
// d i u x X o p %, the length modifiers h l ll z, the flags - + space # 0, and width and
// precision (given or '*'). Numbers are formatted by vsnprintf.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

// Formats into dst (capacity in UTF-16 units, terminator included); the output is cut to
// fit and always terminated when units > 0. Returns the length the whole text would have.
int Wide_Vsnprintf(char16_t* dst, size_t units, const char16_t* fmt, va_list args);
int Wide_Snprintf(char16_t* dst, size_t units, const char16_t* fmt, ...);

// The whole formatted text.
std::u16string Wide_Vformat(const char16_t* fmt, va_list args);
