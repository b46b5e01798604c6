// Helpers the files of CDisplay share.
#pragma once

#include <QColor>

#include "display/screen_pages.h"
#include "network/session_end.h"
#include "platform/win_types.h"

namespace cdisplay_internal {

inline constexpr COLORREF Black = 0x000000;
inline constexpr COLORREF White = 0xFFFFFF;
inline constexpr char16_t Last_Ascii = 0x7E;  // the last printable ASCII character

inline QColor Q(COLORREF c) {
    return QColor(Rgb_Red(c), Rgb_Green(c), Rgb_Blue(c));
}

inline bool Continuation(const ScreenCell& c) {
    return c.double_byte != 0 && c.character == u'\0';
}

// The session is being switched, or the host ended it: the screen is kept as it is.
inline bool Network_Holds_Screen() {
    const int code = Connect_Get_Disconnect_Code();
    return code == DISCONNECT_SESSION_SWITCH || code == DISCONNECT_SESSION_ENDED;
}

}  // namespace cdisplay_internal
