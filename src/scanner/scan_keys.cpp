/*
 * Turns one byte of a scan into the US-keyboard key that types it, then wraps that key in a
 * WM_CHAR record. The key comes from ordered lookups, the control-character table first, then
 * letter ranges and the pair table, and the first match decides. Nothing is kept between calls.
 */
#include "scanner/scan_keys.h"

#include "platform/ui_messages.h"

namespace {

constexpr uint8_t Shift_Control = Scan_Key_Shift | Scan_Key_Control;
constexpr uint8_t Char_Ctrl_A = 0x01;
constexpr uint8_t Char_Ctrl_Z = 0x1A;
constexpr uint8_t Char_Delete = 0x7F;

// The keys of the US layout that type two printable characters, without and with Shift.
struct KeyPair {
    char plain;
    char shifted;
    uint8_t vkey;
};
constexpr KeyPair Key_Pairs[] = {
    {'1', '!', '1'},          {'2', '@', '2'},          {'3', '#', '3'},
    {'4', '$', '4'},          {'5', '%', '5'},          {'6', '^', '6'},
    {'7', '&', '7'},          {'8', '*', '8'},          {'9', '(', '9'},
    {'0', ')', '0'},          {';', ':', VK_OEM_1},     {'=', '+', VK_OEM_PLUS},
    {',', '<', VK_OEM_COMMA}, {'-', '_', VK_OEM_MINUS}, {'.', '>', VK_OEM_PERIOD},
    {'/', '?', VK_OEM_2},     {'`', '~', VK_OEM_3},     {'[', '{', VK_OEM_4},
    {'\\', '|', VK_OEM_5},    {']', '}', VK_OEM_6},     {'\'', '"', VK_OEM_7},
};

// Control characters whose Ctrl combination is not Ctrl and a letter.
struct ControlKey {
    uint8_t c;
    ScanKey key;
};
constexpr ControlKey Control_Keys[] = {
    {0x00, {'2', Shift_Control}},                // Ctrl+@
    {0x08, {VK_BACK, 0}},                        // BS
    {0x09, {VK_TAB, 0}},                         // TAB
    {0x0D, {VK_RETURN, 0}},                      // CR
    {0x1B, {VK_ESCAPE, 0}},                      // ESC
    {0x1C, {VK_OEM_5, Scan_Key_Control}},        // Ctrl+\ (FS)
    {0x1D, {VK_OEM_6, Scan_Key_Control}},        // Ctrl+] (GS)
    {0x1E, {'6', Shift_Control}},                // Ctrl+^ (RS)
    {0x1F, {VK_OEM_MINUS, Shift_Control}},       // Ctrl+_ (US)
    {Char_Delete, {VK_BACK, Scan_Key_Control}},  // Ctrl+Backspace
};

}  // namespace

ScanKey Scan_Key_Of_Char(uint8_t c) {
    for (const ControlKey& k : Control_Keys)
        if (k.c == c) return k.key;
    // 0x04 gives 'A' + 4 - 1 = 'D' with Control.
    if (c >= Char_Ctrl_A && c <= Char_Ctrl_Z)
        return {static_cast<uint8_t>('A' + c - Char_Ctrl_A), Scan_Key_Control};
    if (c == ' ') return {VK_SPACE, 0};
    // Letter key codes equal the upper-case ASCII codes, so 'a' and 'A' share key 0x41 and differ
    // just in Shift.
    if (c >= 'a' && c <= 'z') return {static_cast<uint8_t>(c - 'a' + 'A'), 0};
    if (c >= 'A' && c <= 'Z') return {c, Scan_Key_Shift};
    for (const KeyPair& p : Key_Pairs) {
        if (static_cast<uint8_t>(p.plain) == c) return {p.vkey, 0};
        if (static_cast<uint8_t>(p.shifted) == c) return {p.vkey, Scan_Key_Shift};
    }
    return {};
}

// The key follows from the host byte, the text from unit. A byte without a key still makes a
// record that carries its character, with vkey 0 and no modifiers.
KeyRecord Scan_Key_Record(uint8_t c, char16_t unit) {
    const ScanKey key = Scan_Key_Of_Char(c);
    KeyRecord r;
    r.message = WM_CHAR;
    r.wparam = unit;
    r.vkey = key.vkey;
    r.vkey_raw = key.vkey;
    r.character = unit;
    if ((key.flags & Scan_Key_Shift) != 0) {
        r.shift = 1;
        r.shift_left = 1;
    }
    if ((key.flags & Scan_Key_Control) != 0) {
        r.control = 1;
        r.control_left = 1;
    }
    return r;
}
