// One key event from the window thread, and the 4-byte packed key code.
#pragma once

#include <cstdint>

struct KeyRecord {
    uint32_t message = 0;    // window message number of the key event
    uint32_t wparam = 0;     // the message's first parameter (key or character code)
    uint32_t lparam = 0;     // the message's second parameter (key data)
    uint32_t vkey = 0;       // virtual-key code, left and right modifier keys told apart
    uint32_t character = 0;  // UTF-16 code unit in the low 16 bits
    uint32_t vkey_raw = 0;   // virtual-key code as received
    uint8_t alt_left = 0, alt_right = 0, alt = 0;
    uint8_t control_left = 0, control_right = 0, control = 0;
    uint8_t shift_left = 0, shift_right = 0, shift = 0;
};

// The virtual-key codes the code names.
enum VirtualKey : uint32_t {
    VK_SHIFT = 16,
    VK_CONTROL = 17,
    VK_MENU = 18,  // Alt
    VK_CAPITAL = 20,
    VK_ESCAPE = 27,
    VK_PRIOR = 33,  // Page Up
    VK_NEXT = 34,   // Page Down
    VK_END = 35,
    VK_HOME = 36,
};

// KeyCode bytes: 0 modifier flags (1 Shift, 0x18 left-Shift extension, 2 Control, 4 Alt),
// 1 character, 2 virtual-key code, 3 zero.
using KeyCode = uint32_t;

constexpr uint8_t Key_Code_Flags(KeyCode k) {
    return static_cast<uint8_t>(k & 0xFF);
}
constexpr uint8_t Key_Code_Char(KeyCode k) {
    return static_cast<uint8_t>((k >> 8) & 0xFF);
}
constexpr uint8_t Key_Code_Vkey(KeyCode k) {
    return static_cast<uint8_t>((k >> 16) & 0xFF);
}
constexpr KeyCode Make_Key_Code(uint8_t flags, uint8_t character, uint8_t vkey) {
    return static_cast<KeyCode>(flags) | (static_cast<KeyCode>(character) << 8) |
           (static_cast<KeyCode>(vkey) << 16);
}
