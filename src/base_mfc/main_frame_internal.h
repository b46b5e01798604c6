// Values and helpers that several of the main frame's files share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "network/sync_manager.h"
#include "platform/win_types.h"
#include "platform/window_port.h"

namespace main_frame_internal {

// Tray icons, and the tray state of a frame hidden in the tray.
inline constexpr int Tray_Icon_Program = 134;
inline constexpr int Tray_Icon_Not_Connected = 227;
inline constexpr int Tray_Icon_Connected = 228;
inline constexpr int Tray_State_Hidden = 1;

// The profile entry that keeps whether the frame was maximised.
inline constexpr const char* Maximized_Entry = "maximized";
// lParam of UWM_SHOW_SCREEN from a command of the frame.
inline constexpr LPARAM Show_Screen_Command = 0x10000;
// The longest scroll-bar text a setting keeps.
inline constexpr size_t Scroll_Bars_Chars = 15;
// The touch keyboard is given this long to go before the frame moves.
inline constexpr uint32_t Touch_Keyboard_Pause_Ms = 10;

// A text carried by a window message (std::string or std::u16string payloads); null for none.
template <typename Text>
const Text* Payload_Text(WindowPayload* payload) {
    auto* carried = dynamic_cast<PayloadOf<Text>*>(payload);
    return carried != nullptr ? &carried->value : nullptr;
}

// The link is out of step with the server, or has given up on it.
inline bool Sync_Trouble() {
    const int state = Sync_Get_State();
    return state == SYNC_STATE_OUT_OF_SYNC || state == SYNC_STATE_AT_MAXIMUM;
}

}  // namespace main_frame_internal
