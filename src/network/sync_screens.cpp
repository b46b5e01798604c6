#include "network/sync_screens.h"

#include <cstdint>

#include "basecode/config_load.h"
#include "basecode/screen_state.h"
#include "basecode/ui_texts.h"
#include "display/screen_output.h"
#include "platform/window_port.h"

namespace {

constexpr int Linking_Screen_Page = 2;
constexpr int Ended_Screen_Page = 3;
constexpr int No_Saved_Coordinate = 255;
constexpr uint8_t No_Mark = 0;

struct Indicator {
    int shown = 0;
    int saved_cursor_visible = 0;
    int saved_page = 0;
    int saved_row = No_Saved_Coordinate;
    int saved_column = No_Saved_Coordinate;
    int column = 0;
    uint32_t cell_char = ' ';
    uint32_t cell_attribute = ATTR_NORMAL;
    uint8_t cell_double = 0;
    uint8_t cell_mark = 0;
};
Indicator g_ind;

LocalScreen g_linking{};
LocalScreen g_ended{};

bool Gui_Telnet() {
    return Config_Working()->gui_telnet_mode != 0;
}

void Open_Screen(LocalScreen* screen, int page, UiText title) {
    screen->page = page;
    screen->box = 0;
    screen->session_columns = Screen_Session_Cols();
    screen->session_rows = Screen_Session_Rows();
    Display_Open_Local_Screen(screen, Get_Text(title));
}

}  // namespace

// ---- The status indicator ----

void Sync_Show_Indicator(int ch) {
    if (Gui_Telnet()) {
        Post_To_View(UWM_GUI_SET_STATE, static_cast<WPARAM>(ch), 0);
        g_ind.shown = 1;
        return;
    }
    if (g_ind.shown != 0) return;
    g_ind.shown = 1;
    g_ind.saved_cursor_visible = Display_Get_Cursor_Visible();
    g_ind.saved_page = Display_Get_Active_Page();
    Display_Get_Cursor(&g_ind.saved_column, &g_ind.saved_row);
    g_ind.column = Screen_Session_Cols();
    Display_Set_Cursor_Visible(0);
    Display_Set_Cursor(g_ind.column, 0);
    g_ind.cell_char =
        Display_Read_Cell_At_Cursor(&g_ind.cell_attribute, &g_ind.cell_double, &g_ind.cell_mark);
    Display_Put_Char_Advance(static_cast<uint16_t>(ch), ATTR_REVERSE, 0, No_Mark);
    Display_Set_Cursor(g_ind.saved_column, g_ind.saved_row);
}

void Sync_Blink_Indicator(int ch, int n) {
    if (Gui_Telnet()) {
        Post_To_View(UWM_GUI_SET_STATE, static_cast<WPARAM>(ch), n % 2);
        return;
    }
    if (g_ind.saved_row == No_Saved_Coordinate || g_ind.saved_column == No_Saved_Coordinate)
        Display_Get_Cursor(&g_ind.saved_column, &g_ind.saved_row);
    Display_Set_Cursor(g_ind.column, 0);
    uint32_t attribute = 0;
    uint8_t double_byte = 0;
    uint8_t mark = 0;
    const uint32_t cell = Display_Read_Cell_At_Cursor(&attribute, &double_byte, &mark);
    if (cell != static_cast<uint32_t>(ch)) {
        g_ind.cell_char = cell;
        g_ind.cell_attribute = attribute;
        g_ind.cell_double = double_byte;
        g_ind.cell_mark = mark;
    }
    Display_Put_Char_Advance(static_cast<uint16_t>(ch), (n % 2) != 0 ? ATTR_NORMAL : ATTR_REVERSE,
                             0, No_Mark);
    Display_Set_Cursor(g_ind.saved_column, g_ind.saved_row);
}

void Sync_Hide_Indicator(int invalidate) {
    if (Gui_Telnet()) {
        if (g_ind.shown != 0 && invalidate != 0) Post_To_View(UWM_GUI_SET_STATE, 0, 0);
    } else if (g_ind.shown != 0) {
        Display_Set_Cursor(g_ind.saved_column, g_ind.saved_row);
        Display_Set_Cursor_Visible(g_ind.saved_cursor_visible);
        Display_Select_Page(g_ind.saved_page);
        if (g_ind.saved_row == No_Saved_Coordinate || g_ind.saved_column == No_Saved_Coordinate)
            Display_Get_Cursor(&g_ind.saved_column, &g_ind.saved_row);
        Display_Set_Cursor(g_ind.column, 0);
        Display_Put_Char(static_cast<uint16_t>(g_ind.cell_char), g_ind.cell_attribute,
                         g_ind.cell_double, g_ind.cell_mark);
        Display_Set_Cursor(g_ind.saved_column, g_ind.saved_row);
        Display_Set_Cursor_Visible(g_ind.saved_cursor_visible);
    }
    g_ind.saved_row = No_Saved_Coordinate;
    g_ind.saved_column = No_Saved_Coordinate;
    g_ind.shown = 0;
}

int Sync_Indicator_Shown() {
    return g_ind.shown;
}

// ---- The two screens ----

void Sync_Show_Linking_Screen() {
    Open_Screen(&g_linking, Linking_Screen_Page, UI_TEXT_LINKING_TITLE);
    Display_Write_Centered(1, Get_Text(UI_TEXT_LINKING_TITLE), ATTR_NORMAL);
    Display_Write_At(2, 5, Get_Text(UI_TEXT_ATTEMPTING_TO), ATTR_NORMAL);
    Display_Write_At(2, 6, Get_Text(UI_TEXT_ATTEMPTING_RECONNECT), ATTR_NORMAL);
    char line[64];
    Ui_Text_Format(line, sizeof(line), UI_TEXT_PRESS_KEYS,
                   Config_Working()->terminate_key_name.c_str());
    Display_Write_At(2, 9, line, ATTR_NORMAL);
    Display_Write_At(2, 10, Get_Text(UI_TEXT_TO_TERMINATE), ATTR_NORMAL);
}

void Sync_Show_Retry_Line(int probe) {
    char retry[32];
    Ui_Text_Format(retry, sizeof(retry), UI_TEXT_RETRY_COUNT, probe);
    Display_Write_At(5, 3, retry, ATTR_NORMAL);
}

bool Sync_Close_Linking_Screen() {
    if (Display_Query_Page() != g_linking.page || g_linking.page == 0) return false;
    Display_Close_Local_Screen(&g_linking);
    g_linking.page = 0;
    return true;
}

void Sync_Show_Session_Ended_Screen(bool with_text) {
    Open_Screen(&g_ended, Ended_Screen_Page, UI_TEXT_SESSION_ENDED_TITLE);
    if (!with_text) return;
    Display_Write_Centered(1, Get_Text(UI_TEXT_SESSION_ENDED_TITLE), ATTR_NORMAL);
    Display_Write_At(2, 5, Get_Text(UI_TEXT_UNABLE_TO), ATTR_NORMAL);
    Display_Write_At(2, 6, Get_Text(UI_TEXT_UNABLE_RECONNECT), ATTR_NORMAL);
    Display_Write_At(2, 9, Get_Text(UI_TEXT_PRESS_ANY_KEY), ATTR_NORMAL);
    Display_Write_At(2, 10, Get_Text(UI_TEXT_TO_TERMINATE), ATTR_NORMAL);
}

void Sync_Close_Session_Ended_Screen() {
    Display_Close_Local_Screen(&g_ended);
}

void Sync_Screens_Init() {
    g_ind = Indicator{};
    g_linking = LocalScreen{};
    g_ended = LocalScreen{};
}
