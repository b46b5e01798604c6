// UTF-8 <-> UTF-16 for the places where the engine's wide text meets native file names.
#pragma once

#include <string>
#include <string_view>

// Invalid input becomes U+FFFD; never throws.
std::string Utf16_To_Utf8(std::u16string_view text);
std::u16string Utf8_To_Utf16(std::string_view text);
// At most max_bytes of UTF-8 text, cut before a character it would split.
std::string Utf8_Cut(std::string_view text, size_t max_bytes);
