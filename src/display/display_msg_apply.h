// The operations of the display messages that the screen model and the drawn display apply
// alike, so that the mapping from message to operation exists once for both.
#pragma once

#include <cstring>
#include <string>

#include "display/display_msg.h"

// Applies msg to the screen when its type is one of the shared ones; false for any other
// type, which the caller applies itself.
template <typename Screen>
bool Display_Msg_Apply_Shared(Screen& screen, const DisplayMsg& msg) {
    switch (msg.type) {
        case DISPLAY_MSG_CLEAR_PAGE:
            screen.Clear_Page(msg.value, false);
            return true;
        case DISPLAY_MSG_SELECT_PAGE:
            screen.Select_Page(msg.value);
            return true;
        case DISPLAY_MSG_DRAW_BOX:
            screen.Draw_Box(
                std::string(msg.box.title, strnlen(msg.box.title, sizeof(msg.box.title))),
                msg.box.area);
            return true;
        case DISPLAY_MSG_ERASE_BOX:
            screen.Erase_Box(msg.box.area);
            return true;
        case DISPLAY_MSG_SCREEN_CHANGED:
            screen.Notify_Screen_Changed();
            return true;
        case DISPLAY_MSG_CHAR_CHANGED:
            screen.Notify_Char_Changed(static_cast<uint8_t>(msg.changed.character & 0xFF),
                                       msg.changed.column, msg.changed.row);
            return true;
        default:
            return false;
    }
}
