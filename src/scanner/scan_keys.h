// The keys a keyboard-wedge scanner types: every host character of a scan as the key a US
// keyboard gives for it, so the host sees a scan exactly as if it had been typed.
#pragma once

#include <cstdint>

#include "basecode/key_record.h"

// KeyCode modifier flags of a typed character.
constexpr uint8_t Scan_Key_Shift = 0x01;
constexpr uint8_t Scan_Key_Control = 0x02;

struct ScanKey {
    uint8_t vkey = 0;  // 0: no key of a US keyboard types it (a code-page character)
    uint8_t flags = 0;
};

// The key of host character c: printable ASCII with the shift state of a US keyboard; TAB,
// CR, BS and ESC on their own keys; the other control characters as their Ctrl combinations
// (GS Ctrl+], RS Ctrl+^, EOT Ctrl+D, NUL Ctrl+@, DEL Ctrl+Backspace); bytes above 0x7E none.
ScanKey Scan_Key_Of_Char(uint8_t c);

// The character message the view makes of that key: the key, its modifiers held on the left,
// and unit, c's UTF-16 unit through the host code page.
KeyRecord Scan_Key_Record(uint8_t c, char16_t unit);
