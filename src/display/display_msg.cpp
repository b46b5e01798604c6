#include "display/display_msg.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "basecode/engine_state.h"
#include "basecode/err_report.h"
#include "basecode/screen_state.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"

namespace {

constexpr int Err_Row_Or_Column = 400;
constexpr int Err_Text_Too_Long = 401;
constexpr int Status_Refused_Type = 1;

std::atomic<Mailbox*> g_display_mbx{nullptr};

// Asks the frame about a text message outside the screen; logs only when it agrees.
void Report_Out_Of_Range(bool row, uint32_t value, int max_index) {
    if (Send_To_Frame(UWM_SCREEN_BOUNDS_ERROR) == 0) return;
    if (row) {
        ERR_REPORT(Err_Row_Or_Column, "err: row=%d, max=%d\n", static_cast<int>(value), max_index);
    } else {
        ERR_REPORT(Err_Row_Or_Column, "err: col=%d, max=%d\n", static_cast<int>(value), max_index);
    }
}

}  // namespace

DisplayMsg Display_Msg_Make(uint32_t type) {
    DisplayMsg msg;
    std::memset(&msg, 0, sizeof(msg));
    msg.type = type;
    return msg;
}

DisplayMsg Display_Msg_Connected(bool connected) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_CONNECTED);
    msg.value = connected ? 1 : 0;
    return msg;
}

DisplayMsg Display_Msg_Text(uint32_t row, uint32_t column, uint32_t count, const char* text,
                            uint32_t attribute, uint32_t text_type, uint8_t mark) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_TEXT);
    DisplayTextFields& t = msg.text;
    t.row = row;
    t.column = column;
    t.count = text != nullptr ? count : 0;
    t.attribute = attribute;
    t.text_type = text_type;
    t.mark = mark;
    if (text != nullptr) {
        std::memcpy(t.text, text, std::min<size_t>(count, sizeof(t.text)));
    }
    return msg;
}

DisplayMsg Display_Msg_Set_Cursor(uint32_t column, uint32_t row, uint32_t notify, uint32_t draw) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_SET_CURSOR);
    msg.cursor = DisplayCursorFields{column, row, notify, draw};
    return msg;
}

DisplayMsg Display_Msg_Get_Cursor() {
    return Display_Msg_Make(DISPLAY_MSG_GET_CURSOR);
}

DisplayMsg Display_Msg_Clear_Page(uint32_t page) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_CLEAR_PAGE);
    msg.value = page;
    return msg;
}

DisplayMsg Display_Msg_Scroll_Region(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right,
                                     uint32_t lines, uint32_t attribute) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_SCROLL_REGION);
    msg.scroll = DisplayScrollFields{top, left, bottom, right, lines, attribute};
    return msg;
}

DisplayMsg Display_Msg_Caret(bool visible) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_CARET);
    msg.value = visible ? 1 : 0;
    return msg;
}

DisplayMsg Display_Msg_Select_Page(uint32_t page) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_SELECT_PAGE);
    msg.value = page;
    return msg;
}

DisplayMsg Display_Msg_Get_Page() {
    return Display_Msg_Make(DISPLAY_MSG_GET_PAGE);
}

DisplayMsg Display_Msg_Draw_Box(const char* title, const DisplayRect& area) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_DRAW_BOX);
    if (title != nullptr) {
        std::memcpy(msg.box.title, title, strnlen(title, DISPLAY_TITLE_MAX));
    }
    msg.box.area = area;
    return msg;
}

DisplayMsg Display_Msg_Erase_Box(const DisplayRect& area) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_ERASE_BOX);
    msg.box.area = area;
    return msg;
}

DisplayMsg Display_Msg_Scroll_Bar(uint32_t bar, uint32_t show) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_SCROLL_BAR);
    msg.scroll_bar = DisplayScrollBarFields{bar, show};
    return msg;
}

DisplayMsg Display_Msg_Char_Changed(uint8_t character, uint32_t column, uint32_t row) {
    DisplayMsg msg = Display_Msg_Make(DISPLAY_MSG_CHAR_CHANGED);
    msg.changed = DisplayCharFields{character, column, row};
    return msg;
}

int Win_Create_Display_Mbx() {
    if (g_display_mbx.load() != nullptr) return 0;
    Mailbox* mbx = nullptr;
    const int rc = Mbx_Create(&mbx);
    if (rc != 0) {
        ERR_REPORT(rc, "Mbx_Create()\n");
        return 0;
    }
    Mailbox* expected = nullptr;
    // Two racing creators keep one mailbox; the loser gives its own back.
    if (!g_display_mbx.compare_exchange_strong(expected, mbx)) Mbx_Delete(mbx);
    return 0;
}

int Win_Delete_Display_Mbx() {
    const int rc = Mbx_Delete(g_display_mbx.exchange(nullptr));
    if (rc != 0) ERR_REPORT(rc, "Mbx_Delete()\n");
    return 0;
}

Mailbox* Win_Get_Display_Mbx() {
    return g_display_mbx.load();
}

int Win_Send_Display_Msg(const DisplayMsg& msg, DisplayAnswer* answer) {
    if (System_Shutdown_Requested() != 0) return 0;
    if (!Display_Msg_Type_Valid(msg.type)) return Status_Refused_Type;

    const DisplayMsg* queued = &msg;
    DisplayMsg cut;  // only a text message with an oversize count is rewritten
    if (msg.type == DISPLAY_MSG_TEXT) {
        const DisplayTextFields& t = msg.text;
        if (!Screen_Size_Change_Pending() && !Screen_Bounds_Check_Off()) {
            const int last_row = Screen_Last_Row();
            const int last_col = Screen_Last_Col();
            if (t.row > static_cast<uint32_t>(last_row) + 1) {
                Report_Out_Of_Range(true, t.row, last_row);
                return 0;
            }
            if (t.column > static_cast<uint32_t>(last_col) + 1) {
                Report_Out_Of_Range(false, t.column, last_col);
                return 0;
            }
        }
        if (t.count > static_cast<uint32_t>(DISPLAY_TEXT_MAX)) {
            ERR_REPORT(Err_Text_Too_Long, "err: col=%d, max=%d\n", static_cast<int>(t.count),
                       DISPLAY_TEXT_MAX);
            cut = msg;
            cut.text.count = DISPLAY_TEXT_MAX;
            queued = &cut;
        }
    }

    const int rc = Mbx_Send_Msg(g_display_mbx.load(), queued, sizeof(DisplayMsg), 0);
    if (rc != 0) return ERR_REPORT(rc, "Mbx_Send_Msg()\n");

    const LRESULT result = Send_To_Frame(UWM_DISPLAY_MSG, msg.type, 0);
    if (Display_Result_Answers(result, msg.type)) {
        if (answer != nullptr) {
            answer->valid = true;
            if (msg.type == DISPLAY_MSG_GET_CURSOR) {
                answer->column = Display_Result_Column(result);
                answer->row = Display_Result_Row(result);
            } else {
                answer->page = Display_Result_Page_Of(result);
            }
        }
        return 0;
    }
    if ((result & DISPLAY_RESULT_ANSWER) != 0) return 0;  // an answer to another sender's type
    return static_cast<int>(result);
}

bool Display_Msg_Take(DisplayMsg* out) {
    if (out == nullptr) return false;
    int length = 0;
    return Display_Msg_Get(out, &length) == 0 && length == static_cast<int>(sizeof(DisplayMsg));
}

int Display_Msg_Get(DisplayMsg* out, int* length) {
    int taken = 0;
    MbxMessage* buffer = nullptr;
    const int rc = Mbx_Get_Msg(MBX_GET_TAKE, g_display_mbx.load(), &buffer, &taken);
    if (length != nullptr) *length = buffer != nullptr ? taken : 0;
    if (buffer == nullptr) return rc;
    if (out != nullptr && taken == static_cast<int>(sizeof(DisplayMsg)))
        std::memcpy(out, Mbx_Payload(buffer), sizeof(DisplayMsg));
    Mbx_Free_Msg(buffer);
    return rc;
}
