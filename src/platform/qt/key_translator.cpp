#include "platform/qt/key_translator.h"

#include <QKeyEvent>

#include "basecode/key_record.h"
#include "platform/ui_messages.h"

namespace {

// The scan code and extended flag are what a US PC keyboard reports for the key, so the
// key data does not depend on which platform Qt runs on.
struct KeyCodeInfo {
    uint32_t vk = 0;
    uint8_t scan = 0;
    bool extended = false;
};

struct KeyRow {
    int qt_key;
    KeyCodeInfo code;
};

// Native keycodes (X11/evdev) of the right-hand modifiers; anything else counts as left.
constexpr uint32_t Native_Right_Shift = 62;
constexpr uint32_t Native_Right_Control = 105;
constexpr uint32_t Native_Right_Alt = 108;

constexpr uint8_t Letter_Scan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
constexpr uint8_t Digit_Scan[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
constexpr uint8_t Keypad_Digit_Scan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                           0x4C, 0x4D, 0x47, 0x48, 0x49};
constexpr uint8_t Function_Scan[24] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42,
                                       0x43, 0x44, 0x57, 0x58, 0x64, 0x65, 0x66, 0x67,
                                       0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x76};

// Keys off the keypad other than letters, digits and F keys. Qt names the symbol typed, so
// each shifted symbol is listed on the key that types it on a US layout.
constexpr KeyRow Main_Keys[] = {
    {Qt::Key_Exclam, {'1', 0x02}},
    {Qt::Key_At, {'2', 0x03}},
    {Qt::Key_NumberSign, {'3', 0x04}},
    {Qt::Key_Dollar, {'4', 0x05}},
    {Qt::Key_Percent, {'5', 0x06}},
    {Qt::Key_AsciiCircum, {'6', 0x07}},
    {Qt::Key_Ampersand, {'7', 0x08}},
    {Qt::Key_Asterisk, {'8', 0x09}},
    {Qt::Key_ParenLeft, {'9', 0x0A}},
    {Qt::Key_ParenRight, {'0', 0x0B}},
    {Qt::Key_Semicolon, {VK_OEM_1, 0x27}},
    {Qt::Key_Colon, {VK_OEM_1, 0x27}},
    {Qt::Key_Equal, {VK_OEM_PLUS, 0x0D}},
    {Qt::Key_Plus, {VK_OEM_PLUS, 0x0D}},
    {Qt::Key_Comma, {VK_OEM_COMMA, 0x33}},
    {Qt::Key_Less, {VK_OEM_COMMA, 0x33}},
    {Qt::Key_Minus, {VK_OEM_MINUS, 0x0C}},
    {Qt::Key_Underscore, {VK_OEM_MINUS, 0x0C}},
    {Qt::Key_Period, {VK_OEM_PERIOD, 0x34}},
    {Qt::Key_Greater, {VK_OEM_PERIOD, 0x34}},
    {Qt::Key_Slash, {VK_OEM_2, 0x35}},
    {Qt::Key_Question, {VK_OEM_2, 0x35}},
    {Qt::Key_QuoteLeft, {VK_OEM_3, 0x29}},
    {Qt::Key_AsciiTilde, {VK_OEM_3, 0x29}},
    {Qt::Key_BracketLeft, {VK_OEM_4, 0x1A}},
    {Qt::Key_BraceLeft, {VK_OEM_4, 0x1A}},
    {Qt::Key_Backslash, {VK_OEM_5, 0x2B}},
    {Qt::Key_Bar, {VK_OEM_5, 0x2B}},
    {Qt::Key_BracketRight, {VK_OEM_6, 0x1B}},
    {Qt::Key_BraceRight, {VK_OEM_6, 0x1B}},
    {Qt::Key_Apostrophe, {VK_OEM_7, 0x28}},
    {Qt::Key_QuoteDbl, {VK_OEM_7, 0x28}},
    {Qt::Key_Space, {VK_SPACE, 0x39}},
    {Qt::Key_Escape, {VK_ESCAPE, 0x01}},
    {Qt::Key_Tab, {VK_TAB, 0x0F}},
    {Qt::Key_Backtab, {VK_TAB, 0x0F}},  // Qt's name for Shift+Tab
    {Qt::Key_Backspace, {VK_BACK, 0x0E}},
    {Qt::Key_Return, {VK_RETURN, 0x1C}},
    {Qt::Key_Enter, {VK_RETURN, 0x1C, true}},
    {Qt::Key_Insert, {VK_INSERT, 0x52, true}},
    {Qt::Key_Delete, {VK_DELETE, 0x53, true}},
    {Qt::Key_Home, {VK_HOME, 0x47, true}},
    {Qt::Key_End, {VK_END, 0x4F, true}},
    {Qt::Key_PageUp, {VK_PRIOR, 0x49, true}},
    {Qt::Key_PageDown, {VK_NEXT, 0x51, true}},
    {Qt::Key_Left, {VK_LEFT, 0x4B, true}},
    {Qt::Key_Up, {VK_UP, 0x48, true}},
    {Qt::Key_Right, {VK_RIGHT, 0x4D, true}},
    {Qt::Key_Down, {VK_DOWN, 0x50, true}},
    {Qt::Key_CapsLock, {VK_CAPITAL, 0x3A}},
    {Qt::Key_NumLock, {VK_NUMLOCK, 0x45, true}},
    {Qt::Key_ScrollLock, {VK_SCROLL, 0x46}},
    {Qt::Key_Pause, {VK_PAUSE, 0x45}},
    {Qt::Key_Print, {VK_SNAPSHOT, 0x37, true}},
};

// Keys Qt marks with KeypadModifier other than the digits; the navigation keys here are
// the keypad's own (NumLock off), which Windows does not mark extended.
constexpr KeyRow Keypad_Keys[] = {
    {Qt::Key_Asterisk, {VK_MULTIPLY, 0x37}},
    {Qt::Key_Plus, {VK_ADD, 0x4E}},
    {Qt::Key_Minus, {VK_SUBTRACT, 0x4A}},
    {Qt::Key_Slash, {VK_DIVIDE, 0x35, true}},
    {Qt::Key_Period, {VK_DECIMAL, 0x53}},
    {Qt::Key_Comma, {VK_SEPARATOR, 0x53}},
    {Qt::Key_Enter, {VK_RETURN, 0x1C, true}},
    {Qt::Key_Insert, {VK_INSERT, 0x52}},
    {Qt::Key_Delete, {VK_DELETE, 0x53}},
    {Qt::Key_Home, {VK_HOME, 0x47}},
    {Qt::Key_End, {VK_END, 0x4F}},
    {Qt::Key_PageUp, {VK_PRIOR, 0x49}},
    {Qt::Key_PageDown, {VK_NEXT, 0x51}},
    {Qt::Key_Left, {VK_LEFT, 0x4B}},
    {Qt::Key_Up, {VK_UP, 0x48}},
    {Qt::Key_Right, {VK_RIGHT, 0x4D}},
    {Qt::Key_Down, {VK_DOWN, 0x50}},
    {Qt::Key_Clear, {VK_CLEAR, 0x4C}},
};

template <size_t N>
const KeyCodeInfo* Find(const KeyRow (&rows)[N], int qt_key) {
    for (const KeyRow& row : rows) {
        if (row.qt_key == qt_key) return &row.code;
    }
    return nullptr;
}

// Returns the generic code; sided_vk gets the left or right code of a modifier.
KeyCodeInfo Lookup(const QtKeyInput& in, uint32_t& sided_vk) {
    const uint32_t native = in.native_scan_code;
    KeyCodeInfo code;
    switch (in.key) {
        case Qt::Key_Shift: {
            const bool right = native == Native_Right_Shift;
            sided_vk = right ? VK_RSHIFT : VK_LSHIFT;
            return {VK_SHIFT, static_cast<uint8_t>(right ? 0x36 : 0x2A)};
        }
        case Qt::Key_Control: {
            const bool right = native == Native_Right_Control;
            sided_vk = right ? VK_RCONTROL : VK_LCONTROL;
            return {VK_CONTROL, 0x1D, right};
        }
        case Qt::Key_Alt: {
            const bool right = native == Native_Right_Alt;
            sided_vk = right ? VK_RMENU : VK_LMENU;
            return {VK_MENU, 0x38, right};
        }
        case Qt::Key_AltGr:  // only ever the right Alt key
            sided_vk = VK_RMENU;
            return {VK_MENU, 0x38, true};
        default:
            break;
    }
    const bool keypad = in.modifiers.testFlag(Qt::KeypadModifier);
    if (in.key >= Qt::Key_A && in.key <= Qt::Key_Z) {
        code = {static_cast<uint32_t>(in.key), Letter_Scan[in.key - Qt::Key_A]};
    } else if (in.key >= Qt::Key_0 && in.key <= Qt::Key_9) {
        const int d = in.key - Qt::Key_0;
        code = keypad ? KeyCodeInfo{VK_NUMPAD0 + d, Keypad_Digit_Scan[d]}
                      : KeyCodeInfo{static_cast<uint32_t>(in.key), Digit_Scan[d]};
    } else if (in.key >= Qt::Key_F1 && in.key <= Qt::Key_F24) {
        const int f = in.key - Qt::Key_F1;
        code = {VK_F1 + f, Function_Scan[f]};
    } else if (const KeyCodeInfo* k = keypad ? Find(Keypad_Keys, in.key) : nullptr) {
        code = *k;
    } else if (const KeyCodeInfo* m = Find(Main_Keys, in.key)) {
        code = *m;
    }
    sided_vk = code.vk;
    return code;
}

// Windows types no character for the navigation block, though Qt gives Delete a DEL.
bool Types_Character(uint32_t vk) {
    return vk < VK_PRIOR || vk > VK_DELETE;
}

}  // namespace

TranslatedKey Translate_Key_Event(const QtKeyInput& in) {
    TranslatedKey out;
    const KeyCodeInfo code = Lookup(in, out.sided_vkey);
    out.vkey = code.vk;
    out.key_up = in.release;
    if (code.vk == 0) return out;
    // Held keys repeat as key-downs alone, as on Windows.
    if (in.release && in.auto_repeat) return out;

    // Platforms differ on whether the Alt key's own event lists Alt among the modifiers, so
    // for that key the direction decides.
    const bool alt_key = in.key == Qt::Key_Alt;
    const bool alt = alt_key ? !in.release : in.modifiers.testFlag(Qt::AltModifier);
    const bool sys = alt || alt_key || code.vk == VK_F10;
    uint32_t data = 1u | (static_cast<uint32_t>(code.scan) << 16);
    if (code.extended) data |= 1u << 24;
    if (alt) data |= 1u << 29;  // context code: Alt is down
    if (in.release) {
        data |= (1u << 30) | (1u << 31);
    } else if (in.auto_repeat) {
        data |= 1u << 30;  // the key was already down
    }
    const LPARAM lparam = static_cast<LPARAM>(data);

    if (in.release) {
        out.messages.push_back({sys ? WM_SYSKEYUP : WM_KEYUP, code.vk, lparam});
        return out;
    }
    out.messages.push_back({sys ? WM_SYSKEYDOWN : WM_KEYDOWN, code.vk, lparam});
    if (!Types_Character(code.vk)) return out;
    for (const QChar unit : in.text) {
        out.messages.push_back({sys ? WM_SYSCHAR : WM_CHAR, unit.unicode(), lparam});
    }
    return out;
}

TranslatedKey Translate_Key_Event(const QKeyEvent& event) {
    QtKeyInput in;
    in.key = event.key();
    in.modifiers = event.modifiers();
    in.text = event.text();
    in.native_scan_code = event.nativeScanCode();
    in.auto_repeat = event.isAutoRepeat();
    in.release = event.type() == QEvent::KeyRelease;
    return Translate_Key_Event(in);
}

void ModifierTracker::Update(const TranslatedKey& key) {
    if (key.messages.empty()) return;
    const bool down = !key.key_up;
    switch (key.sided_vkey) {
        case VK_LSHIFT:
            held_.shift_left = down;
            break;
        case VK_RSHIFT:
            held_.shift_right = down;
            break;
        case VK_LCONTROL:
            held_.control_left = down;
            break;
        case VK_RCONTROL:
            held_.control_right = down;
            break;
        case VK_LMENU:
            held_.alt_left = down;
            break;
        case VK_RMENU:
            held_.alt_right = down;
            break;
        default:
            break;
    }
}
