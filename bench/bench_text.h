// Text helpers the benchmarks share when they build their screens.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

// printf into a string of at most 255 bytes (the screens' lines are far shorter).
inline std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* fmt, ...) {
    char buffer[256];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
    return std::string(buffer, static_cast<size_t>(std::clamp(n, 0, 255)));
}
