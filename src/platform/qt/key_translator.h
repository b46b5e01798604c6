// Qt key events into the Windows key messages the engine's key path takes: key-down (or
// system key-down), the characters the key typed, key-up; virtual-key codes and key data
// built the way Windows builds them.
#pragma once

#include <QString>
#include <Qt>

#include <cstdint>
#include <vector>

#include "platform/win_types.h"

class QKeyEvent;

// What the translator needs of a QKeyEvent; tests fill it without a window.
struct QtKeyInput {
    int key = 0;  // Qt::Key
    Qt::KeyboardModifiers modifiers;
    QString text;
    uint32_t native_scan_code = 0;  // X11/evdev keycode; tells left and right modifiers apart
    bool auto_repeat = false;
    bool release = false;
};

struct KeyMessage {
    uint32_t message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    friend bool operator==(const KeyMessage&, const KeyMessage&) = default;
};

struct TranslatedKey {
    // Empty for a key we have no code for (vkey 0) and for the release half of an
    // auto-repeat, which Windows does not send.
    std::vector<KeyMessage> messages;
    uint32_t vkey = 0;        // as in wParam: VK_SHIFT, VK_CONTROL, VK_MENU for modifiers
    uint32_t sided_vkey = 0;  // VK_LSHIFT .. VK_RMENU for modifiers, else vkey
    bool key_up = false;
};

TranslatedKey Translate_Key_Event(const QtKeyInput& input);
TranslatedKey Translate_Key_Event(const QKeyEvent& event);

// Which of the six modifier keys are held, from the translated events.
struct HeldModifiers {
    bool shift_left = false, shift_right = false;
    bool control_left = false, control_right = false;
    bool alt_left = false, alt_right = false;
    bool Shift() const { return shift_left || shift_right; }
    bool Control() const { return control_left || control_right; }
    bool Alt() const { return alt_left || alt_right; }
    friend bool operator==(const HeldModifiers&, const HeldModifiers&) = default;
};

class ModifierTracker {
  public:
    void Update(const TranslatedKey& key);
    const HeldModifiers& Held() const { return held_; }

  private:
    HeldModifiers held_;
};
