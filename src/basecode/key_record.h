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

// The virtual-key codes the code names (Windows values: they travel in records and settings).
// Letters and digits are their upper-case ASCII codes.
enum VirtualKey : uint32_t {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_CLEAR = 0x0C,  // keypad 5 without NumLock
    VK_RETURN = 0x0D,
    VK_SHIFT = 16,
    VK_CONTROL = 17,
    VK_MENU = 18,  // Alt
    VK_PAUSE = 0x13,
    VK_CAPITAL = 20,
    VK_ESCAPE = 27,
    VK_SPACE = 0x20,
    VK_PRIOR = 33,  // Page Up
    VK_NEXT = 34,   // Page Down
    VK_END = 35,
    VK_HOME = 36,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C,  // Print Screen
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_NUMPAD0 = 0x60,  // through VK_NUMPAD9 = 0x69
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SEPARATOR = 0x6C,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70,  // through VK_F24 = 0x87
    VK_F10 = 0x79,
    VK_F24 = 0x87,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_LSHIFT = 0xA0,
    VK_RSHIFT = 0xA1,
    VK_LCONTROL = 0xA2,
    VK_RCONTROL = 0xA3,
    VK_LMENU = 0xA4,
    VK_RMENU = 0xA5,
    VK_OEM_1 = 0xBA,  // ;:
    VK_OEM_PLUS = 0xBB,
    VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF,  // /?
    VK_OEM_3 = 0xC0,  // `~
    VK_OEM_4 = 0xDB,  // [{
    VK_OEM_5 = 0xDC,  // \|
    VK_OEM_6 = 0xDD,  // ]}
    VK_OEM_7 = 0xDE,  // '"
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
