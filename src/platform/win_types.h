// Small value types that the engine and the window side share in place of the
// Windows ones. Pointers and handles stay full width.
#pragma once

#include <cstdint>

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// The icon of a message box, which is also the kind of its message beep.
constexpr uint32_t MB_ICONHAND = 0x10;  // stop / error
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
constexpr uint32_t MB_ICONASTERISK = 0x40;  // information
// The box comes to the front and stays above other windows.
constexpr uint32_t MB_SETFOREGROUND = 0x10000;
constexpr uint32_t MB_TOPMOST = 0x40000;

// 0x00BBGGRR, as stored in colour settings and sent by the server.
using COLORREF = uint32_t;

constexpr COLORREF Make_Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t Rgb_Red(COLORREF c) {
    return static_cast<uint8_t>(c & 0xFF);
}
constexpr uint8_t Rgb_Green(COLORREF c) {
    return static_cast<uint8_t>((c >> 8) & 0xFF);
}
constexpr uint8_t Rgb_Blue(COLORREF c) {
    return static_cast<uint8_t>((c >> 16) & 0xFF);
}

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Calendar time as the log and the clock services use it.
struct DateTime {
    int year = 0;    // four digits
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..59
    int millisecond = 0;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};
