// The view's key filter: every key message of a session passes here and leaves as a key
// record for the engine (or for the frame's key-bound programs).
#include "base_mfc/child_view.h"

#include "basecode/config_load.h"
#include "basecode/wkzwinapi.h"
#include "display/cdisplay.h"
#include "platform/ui_messages.h"

namespace {

// A pending key of this code is never sent.
constexpr uint32_t Vkey_Never_Sent = 255;
constexpr LPARAM Repeat_Count_Mask = 0xFFFF;

bool Is_Arrow(uint32_t vkey) {
    return vkey >= VK_LEFT && vkey <= VK_DOWN;
}

bool Is_Function_Key(uint32_t vkey) {
    return vkey >= VK_F1 && vkey <= VK_F24;
}

}  // namespace

int CChildView::Filter_Key(const KeyMessage& m) {
    KeyRecord& r = key_;
    const auto wparam = static_cast<uint32_t>(m.wparam);
    switch (m.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (r.vkey == Vkey_Never_Sent) break;
            if (wparam == VK_F24) return 0;
            // A held arrow repeats as key-downs alone: each repeat ends the pending one with
            // a key-up, so the host sees the key once per repeat pair.
            if (Is_Arrow(r.vkey)) {
                Post_Key_Up(m);
                return 0;
            }
            if (Is_Function_Key(r.vkey)) {
                Post_Key_Up(m);
                break;
            }
            r = KeyRecord{};
            r.vkey = wparam;
            Read_Modifiers();
            return display_ != nullptr ? display_->Handle_Key(0) : 0;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            if (wparam == VK_F24) return 0;
            if (r.vkey != 0 && r.vkey != Vkey_Never_Sent) {
                r.message = m.message;
                r.wparam = wparam;
                r.lparam = static_cast<uint32_t>(m.lparam);
                r.character = 0;
                const auto cfg = Config_Working();
                if (wparam > VK_SPACE) {
                    if (cfg->alt_sticky_mode == 0 && (r.alt_left | r.alt_right) != 0)
                        r.vkey = wparam;
                    if (cfg->ctrl_sticky_mode == 0 && (r.control_left | r.control_right) != 0)
                        r.vkey = wparam;
                    if (cfg->shift_sticky_mode == 0 && (r.shift_left | r.shift_right) != 0)
                        r.vkey = wparam;
                }
                Send_Key_Record();
            }
            r = KeyRecord{};
            break;
        case WM_CHAR:
        case WM_SYSCHAR: {
            r.message = m.message;
            r.wparam = wparam;
            r.lparam = static_cast<uint32_t>(m.lparam);
            if (r.vkey == Vkey_Never_Sent) break;
            const auto cfg = Config_Working();
            if (r.vkey != 0) {
                if (cfg->alt_sticky_mode == 0 && (r.alt_left | r.alt_right) != 0)
                    r.vkey = r.vkey_raw;
                if (cfg->ctrl_sticky_mode == 0 && (r.control_left | r.control_right) != 0)
                    r.vkey = r.vkey_raw;
                if (cfg->shift_sticky_mode == 0 && (r.shift_left | r.shift_right) != 0)
                    r.vkey = r.vkey_raw;
            }
            r.character = wparam;
            Send_Key_Record();
            r = KeyRecord{};
            break;
        }
        default:
            break;
    }
    if (display_ != nullptr) display_->Handle_Key(0);
    return Config_Working()->client_trap_key;
}

void CChildView::Post_Key_Up(const KeyMessage& m) {
    if (frame_ == nullptr) return;
    frame_->Post_Key_Message(KeyMessage{WM_KEYUP, key_.vkey, m.lparam & Repeat_Count_Mask});
}

void CChildView::Read_Modifiers() {
    KeyRecord& r = key_;
    r.vkey_raw = r.vkey;
    const HeldModifiers held = frame_ != nullptr ? frame_->Held_Modifiers() : HeldModifiers{};
    const auto cfg = Config_Working();
    // Without the sticky mode a modifier is a key of its own side: its code replaces the key's
    // until the character or the key-up puts the key back.
    if (held.Alt()) {
        r.alt = 1;
        if (cfg->alt_sticky_mode == 0) {
            if (held.alt_left) {
                r.alt_left = 1;
                r.vkey = VK_LMENU;
            } else {
                r.alt_right = 1;
                r.vkey = VK_RMENU;
            }
        }
    }
    if (held.Control()) {
        r.control = 1;
        if (cfg->ctrl_sticky_mode == 0) {
            if (held.control_left) {
                r.control_left = 1;
                r.vkey = VK_LCONTROL;
            } else {
                r.control_right = 1;
                r.vkey = VK_RCONTROL;
            }
        }
    }
    if (held.Shift()) {
        r.shift = 1;
        if (cfg->shift_sticky_mode == 0) {
            if (held.shift_left) {
                r.shift_left = 1;
                r.vkey = VK_LSHIFT;
            } else {
                r.shift_right = 1;
                r.vkey = VK_RSHIFT;
            }
        }
    }
}

void CChildView::Send_Key_Record() {
    const KeyCode code = Win_Pack_Key_Code(key_);
    if (frame_ != nullptr && frame_->Take_Bound_Key(code)) return;
    Win_Beep_If_Refused(Win_Send_Key(key_));
}
