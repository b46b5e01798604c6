// White space as the settings readers see it: the C locale's set, whatever the locale is.
#pragma once

#include <string_view>

constexpr bool Ascii_Is_Space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// s without the white space at either end.
constexpr std::string_view Ascii_Trim_Space(std::string_view s) {
    while (!s.empty() && Ascii_Is_Space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && Ascii_Is_Space(s.back()))
        s.remove_suffix(1);
    return s;
}
