/*
 * Keeps the one host menu and carries it from definition to choice. Defining sets area and title
 * and empties the list, adding fills it with rows of equal width, showing draws the frame and
 * waits for the pick, and closing clears the record. The host's service records and the client's
 * own list take this same path, and the order matters: items need a defined menu, and showing
 * needs at least one item. The menu record has no lock, so it belongs to one thread; the active
 * flag is atomic and the close box has a mutex, so other threads may ask for those.
 */
#include "engine/host_menus.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "display/screen_output.h"
#include "display/screen_pages.h"
#include "engine/menu_pick.h"
#include "network/service_dispatch.h"
#include "platform/desktop_facilities.h"
#include "platform/window_port.h"

namespace {

constexpr int Menu_Number = 1;  // the one menu there is
constexpr char Menu_Tag[] = "begmenu";
constexpr int Border_Columns = 3;
// The list starts two rows below the top: the title and its underline come first.
constexpr int List_Row_Offset = 2;
// The close box around the "X" cell, in cells.
constexpr int Close_Box_Cells_Left = 10;
constexpr int Close_Box_Cells_Right = 1;
constexpr int Close_Box_Cells_Up = 2;
constexpr int Close_Box_Cells_Down = 2;

HostMenu g_menu;
std::atomic<bool> g_active{false};
std::mutex g_box_lock;
Rect g_close_box;  // under g_box_lock

void Clear_Record() {
    g_menu = HostMenu{};
    g_active = false;
}

// The area cut to the screen; false when no list line is left on it (or it was never inside).
bool Clip_To_Screen(int top, int left, int* bottom, int* right) {
    *bottom = std::min(*bottom, Screen_Last_Row() - 1);
    *right = std::min(*right, Screen_Last_Col());
    // Bottom was cut to one row above the last, which leaves a row for the "v" mark at bottom + 1.
    // On 24 rows bottom is at most 22: a top of 20 leaves one list row, a top of 21 none.
    return top + List_Row_Offset <= *bottom && left <= *right;
}

// Characters of a text written at column left that stay on the screen.
int Fit(const char* text, int left) {
    // Columns count from 0, hence the + 1: with last column 79, a text at column 75 keeps 5
    // characters. A start beyond the screen gives 0, and Write_Cut then writes nothing.
    return std::max(0, std::min(static_cast<int>(std::strlen(text)), Screen_Last_Col() - left + 1));
}

void Write_Cut(int row, int column, const char* text, uint32_t attribute) {
    const int n = Fit(text, column);
    if (n > 0) Display_Write_Text(row, column, n, text, attribute, TEXT_TYPE_STAY);
}

// Both edge columns count: left 0 and right 39 give 40, or 37 with a border. The lower bound of 1
// covers an area no wider than the border.
int Item_Width() {
    int width = g_menu.right - g_menu.left + 1;
    if (g_menu.border != 0) width -= Border_Columns;
    return std::clamp(width, 1, Menu_Item_Width_Max);
}

// The current connection's preferred host while the connection list is in use, else the
// preferred host entry.
std::string Preferred_Name() {
    // The shared pointer keeps this table alive while it is read, even if a new one takes its
    // place meanwhile.
    const std::shared_ptr<const ConnectionsTable> table = Connections_Snapshot();
    if (table->in_use > 0) {
        // The index counts from 1. An index of 0 becomes -1 and gives an empty name, which
        // Menu_Match takes as no preference.
        const int n = table->index - 1;
        return n >= 0 && n < CONNECTION_RECORDS ? table->records[n].preferred_host_name : "";
    }
    return Config_Working()->preferred_host_entry;
}

bool Menu_Bar_On() {
    return Client_Is_Connected() != 0 && Screen_Key_Bar_Shown();
}

void Set_Close_Box_Around_X() {
    Point x;
    if (!Menu_Cell_To_Point(g_menu.right, g_menu.top, &x)) return;
    const int w = Display_Get_Cell_Width();
    const int h = Display_Get_Cell_Height();
    // With cells of 8 by 16 and the point at 100,50 the box runs from 20,18 to 108,82, so a tap
    // near the "X" counts too.
    Menu_Set_Close_Box(Rect{x.x - Close_Box_Cells_Left * w, x.y - Close_Box_Cells_Up * h,
                            x.x + Close_Box_Cells_Right * w, x.y + Close_Box_Cells_Down * h});
}

void Draw_Frame() {
    Write_Cut(g_menu.top, g_menu.left, g_menu.title, ATTR_NORMAL);
    Write_Cut(g_menu.top, g_menu.right, "X", ATTR_REVERSE);
    Set_Close_Box_Around_X();
    // The title must fit in Menu_Title_Bytes with its closing zero, or the fill below would run
    // past this array. Menu_Define cuts it to the size of the record's title field, so keep the
    // two sizes equal.
    char underline[Menu_Title_Bytes];
    const size_t title_length = std::strlen(g_menu.title);
    std::memset(underline, '-', title_length);
    underline[title_length] = '\0';
    Write_Cut(g_menu.top + 1, g_menu.left, underline, ATTR_NORMAL);
    if (g_menu.count >= Screen_Last_Row()) {
        // Comes after the underline because it takes the place of the first dash.
        Write_Cut(g_menu.top + 1, g_menu.left, "^", ATTR_REVERSE);
        Write_Cut(g_menu.bottom + 1, g_menu.left, "v", ATTR_REVERSE);
    }
}

// The touch keyboard gives the menu its screen: in synchronised mode the frame hides it.
void Hide_Touch_Keyboard() {
    if (!Platform_Is_Touch_Keyboard_Visible()) return;
    if (Touch_Keyboard_Sync_Mode.load()) {
        Post_To_Frame(UWM_TOUCH_KEYBOARD_SYNC, 0, 0);
        return;
    }
    Platform_Show_Touch_Keyboard(false);
    Post_To_Frame(UWM_REPOST_WND_POS, 1, 0);
}

// A record parsed as another type makes get_if return null, and the handler answers with an error.
// The border goes in by address, so the value Menu_Define settles on is written back into the
// entry.
int Define_Service(int, ServiceEntry& entry, ServiceResult&) {
    auto* f = std::get_if<ServiceMenuDefine>(&entry.fields);
    if (f == nullptr) return MENU_ERR_REQUEST;
    return Menu_Define(f->top, f->left, f->bottom, f->right, f->field_22, &f->field_25, f->title);
}

int Add_Items_Service(int, ServiceEntry& entry, ServiceResult&) {
    const auto* f = std::get_if<ServiceMenuItems>(&entry.fields);
    if (f == nullptr) return MENU_ERR_REQUEST;
    return Menu_Add_Items(f->field_10, f->field_13, f->text, f->count);
}

// The parsed record carries the flags: a server's menu takes taps, and a digit only moves
// the highlight as any other character does.
int Show_Service(int, ServiceEntry& entry, ServiceResult&) {
    const auto* f = std::get_if<ServiceMenuShow>(&entry.fields);
    if (f == nullptr) return MENU_ERR_REQUEST;
    return Menu_Show(f->field_10, f->field_13, f->one != 0, f->zero != 0);
}

int Close_Service(int, ServiceEntry& entry, ServiceResult&) {
    const auto* f = std::get_if<ServiceNumber>(&entry.fields);
    if (f == nullptr) return MENU_ERR_REQUEST;
    return Menu_Close(f->value);
}

}  // namespace

HostMenuSeams& Host_Menu_Seams() {
    static HostMenuSeams seams;
    return seams;
}

const HostMenu& Menu_Record() {
    return g_menu;
}

int Menu_Init() {
    if (Host_Menu_Seams().init) return Host_Menu_Seams().init();
    Clear_Record();
    g_menu.tag = Menu_Tag;
    Menu_Set_Close_Box(Rect{});
    return 0;
}

int Menu_Task_Init() {
    return 0;
}

void Service_Menus_Init() {
    Service_Register_Handler(HOST_SERVICE_MENU_DEFINE, Define_Service);
    Service_Register_Handler(HOST_SERVICE_MENU_ITEMS, Add_Items_Service);
    Service_Register_Handler(HOST_SERVICE_MENU, Show_Service);
    Service_Register_Handler(HOST_SERVICE_MENU_CLOSE, Close_Service);
}

// Both checks come before the first write, so a refused area leaves the earlier menu as it was. An
// accepted one replaces it, drops its items and sets the border to 0 for the caller as well. The 1
// returned is the menu number that the later calls must pass.
int Menu_Define(int top, int left, int bottom, int right, int option, int32_t* border,
                const char* title) {
    if (top < 0 || left < 0 || bottom < 0 || right < 0 || top > bottom || left > right) {
        LOG_ERROR("menu: bad area %d,%d,%d,%d\n", top, left, bottom, right);
        return MENU_ERR_REQUEST;
    }
    if (!Clip_To_Screen(top, left, &bottom, &right)) {
        LOG_ERROR("menu: area %d,%d,%d,%d outside the screen\n", top, left, bottom, right);
        return MENU_ERR_REQUEST;
    }
    g_menu.top = top;
    g_menu.left = left;
    g_menu.bottom = bottom;
    g_menu.right = right;
    g_menu.option = option;
    g_menu.border = 0;
    if (border != nullptr) *border = 0;
    std::snprintf(g_menu.title, sizeof(g_menu.title), "%s", title != nullptr ? title : "");
    g_menu.defined = 1;
    g_menu.ready = 1;
    g_menu.count = 0;
    std::memset(g_menu.items, 0, sizeof(g_menu.items));
    return 1;
}

// Items add to those already there. Empty pieces between commas do not count: "A,,B" with 3
// announced stores A and B and returns the mismatch error, and both items stay in the list.
int Menu_Add_Items(int menu, int announced, const char* text, int length) {
    if (menu != Menu_Number) return MENU_ERR_REQUEST;
    if (g_menu.defined == 0) {
        LOG_ERROR("menu: items for a menu not defined\n");
        return MENU_ERR_REQUEST;
    }
    if (g_menu.count >= Menu_Max_Items) return MENU_ERR_ITEMS;
    const int width = Item_Width();
    // The text may come without a closing zero: strnlen reads no further than length, and a
    // negative length counts as 0.
    const std::string_view all(text != nullptr ? text : "",
                               text != nullptr ? strnlen(text, std::max(0, length)) : 0);
    int given = 0;
    size_t at = 0;
    while (at <= all.size()) {
        const size_t comma = std::min(all.find(',', at), all.size());
        const std::string_view item = all.substr(at, comma - at);
        at = comma + 1;
        if (item.empty()) continue;
        // Surplus items are counted but not stored. "A,B,C" with 2 announced keeps A and B, and
        // the 3 counted then gives the mismatch.
        if (given++ >= announced) continue;
        // Pads short items and cuts long ones: at width 5 "AB" gets three spaces and "ABCDEFG"
        // becomes "ABCDE". The precision also ends the copy at the comma, since the piece has no
        // zero of its own.
        std::snprintf(g_menu.items[g_menu.count], Menu_Item_Bytes, "%-*.*s", width,
                      static_cast<int>(std::min<size_t>(item.size(), width)), item.data());
        // A list that becomes full reports this error even when its last item was the last one
        // announced. The stored items stay usable, and Menu_Show_List relies on that.
        if (++g_menu.count >= Menu_Max_Items) return MENU_ERR_ITEMS;
    }
    return given == announced ? 0 : MENU_ERR_COUNT_MISMATCH;
}

// Chooses the preferred host without asking when an item equals its name. The padding is stripped
// before the comparison, but a name longer than the item width was cut when stored and cannot
// match. The result counts from 1, so 0 is free to mean no match.
int Menu_Match() {
    const std::string name = Preferred_Name();
    if (name.empty()) return 0;
    const int count = std::min(g_menu.count, Menu_Max_Items);
    for (int k = 0; k < count; ++k) {
        std::string_view item(g_menu.items[k]);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        if (item != name) continue;
        Log_Info("menu: found a match at index=%d\n", k);
        Win_Send_Display_Msg(Display_Msg_Clear_Page(0));
        Post_To_Frame(UWM_VIEW_LAYOUT_1, 1, 0);
        Session_Switch_Pending = false;
        return k + 1;
    }
    return 0;
}

// Returns the chosen item's number from 1, 0 when the user aborts or the client stops, or an
// error. A match with the preferred host returns before anything is drawn or saved.
int Menu_Show(int menu, int initial, bool taps_allowed, bool digits_choose) {
    if (menu != Menu_Number) return MENU_ERR_REQUEST;
    if (g_menu.count == 0) return MENU_ERR_ITEMS;
    if (const int k = Menu_Match(); k != 0) return k;
    // The screen may have shrunk since the menu was defined.
    int bottom = g_menu.bottom;
    int right = g_menu.right;
    if (!Clip_To_Screen(g_menu.top, g_menu.left, &bottom, &right)) {
        LOG_ERROR("menu: area %d,%d,%d,%d outside the screen\n", g_menu.top, g_menu.left, bottom,
                  right);
        return MENU_ERR_REQUEST;
    }
    // Stored only once the area has passed, so a refused show leaves the defined area alone.
    g_menu.bottom = bottom;
    g_menu.right = right;
    const int display_option = Host_Menu_Display_Option();
    Set_Host_Menu_Display_Option(0);
    if (Menu_Bar_On()) Post_To_Frame(UWM_EXTKEYS_STATE, 0, 0);
    // Both sides number items from 1: an initial item outside the list starts on item 1.
    const int first = initial >= 1 && initial <= g_menu.count ? initial : 1;

    // Caret and position must be read before the page is cleared and the caret hidden; they are
    // put back after a pick.
    const int caret = Display_Get_Cursor_Visible();
    int column = 0;
    int row = 0;
    Display_Get_Cursor(&column, &row);
    // Each way out below this line must clear the flag again.
    g_active = true;
    Win_Send_Display_Msg(Display_Msg_Clear_Page(0));
    Display_Set_Cursor_Visible(0);
    Draw_Frame();

    MenuPick pick;
    pick.left = g_menu.left;
    pick.first_row = g_menu.top + List_Row_Offset;
    pick.right = g_menu.right;
    pick.bottom = g_menu.bottom;
    pick.items = g_menu.items;
    pick.count = g_menu.count;
    pick.initial = first;
    pick.border = g_menu.border;
    pick.taps_allowed = taps_allowed;
    pick.digits_choose = digits_choose;
    Display_Show_Scroll_Bar(SCROLL_BAR_BOTH, SCROLL_BAR_HIDE);
    Hide_Touch_Keyboard();

    const int result = Menu_Pick(pick);
    Set_Host_Menu_Display_Option(display_option);
    if (result < 0 && Engine_Stop_Requested()) {
        // The client stops: nothing is restored, but the service loop must not stay held.
        g_active = false;
        Menu_Set_Close_Box(Rect{});
        return 0;
    }
    const bool aborted = result < 0;
    // Asked after the pick, because the session may have ended while the menu was up. Scroll bars
    // and cursor come back only for a choice made in a live session.
    const bool connected = Client_Is_Connected() != 0;
    if (!aborted && connected) Display_Show_Scroll_Bar(SCROLL_BAR_BOTH, SCROLL_BAR_SHOW);
    g_active = false;
    Win_Send_Display_Msg(Display_Msg_Clear_Page(0));
    if (!aborted && connected) {
        Display_Set_Cursor(column, row);
        Display_Set_Cursor_Visible(caret);
    }
    Menu_Set_Close_Box(Rect{});
    if (Menu_Bar_On()) Post_To_Frame(UWM_EXTKEYS_STATE, 1, 1);
    Session_Switch_Pending = false;
    Post_To_Frame(UWM_SHOW_LOGO, 0, 0);
    // The pick counts from 0: index 2 returns 3, and -1 returns 0, the value for an abort.
    return result + 1;
}

bool Menu_Is_Active() {
    return g_active.load();
}

int Menu_Close(int menu) {
    if (menu != Menu_Number) return MENU_ERR_REQUEST;
    Clear_Record();
    return 0;
}

void Menu_Set_Close_Box(const Rect& box) {
    // Held for the whole copy, so a reader on another thread never gets corners from two different
    // boxes.
    std::lock_guard<std::mutex> hold(g_box_lock);
    g_close_box = box;
}

Rect Menu_Get_Close_Box() {
    std::lock_guard<std::mutex> hold(g_box_lock);
    return g_close_box;
}

int Menu_Show_List(const std::string& title, const std::string& items, int default_item) {
    if (Host_Menu_Seams().show_list) return Host_Menu_Seams().show_list(title, items, default_item);
    // Without a session size the screen's own is used; the last row and column count from 0, so 1
    // is added to get sizes.
    const int rows = Screen_Session_Rows() > 0 ? Screen_Session_Rows() : Screen_Last_Row() + 1;
    const int cols = Screen_Session_Cols() > 0 ? Screen_Session_Cols() : Screen_Last_Col() + 1;
    int32_t border = 0;
    int rc = Menu_Define(0, 0, rows - 1, cols - 1, 0, &border, title.c_str());
    if (rc < 0) return rc;
    int announced = 0;
    for (size_t at = 0; at <= items.size();) {
        const size_t comma = std::min(items.find(',', at), items.size());
        // Counts as Menu_Add_Items does, skipping empty pieces, so "A,,B" announces 2 and the
        // counts agree.
        if (comma > at) ++announced;
        at = comma + 1;
    }
    rc = Menu_Add_Items(Menu_Number, announced, items.c_str(), static_cast<int>(items.size()));
    // A full list is still shown with the items that fitted. Any other error skips the menu and is
    // returned, but the record is cleared first either way.
    if (rc >= 0 || rc == MENU_ERR_ITEMS) rc = Menu_Show(Menu_Number, default_item, true, true);
    Menu_Close(Menu_Number);
    return rc;
}
