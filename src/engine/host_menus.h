// Host menus: the selection menu the session server puts on the terminal screen with services
// 21 (define), 22 (add items), 23 (show and choose) and 24 (clear), and that the client uses
// itself for its server list. The menu is drawn with ordinary screen writes in host-screen
// cells; the pick (engine/menu_pick.h) is a blocking loop on the client thread that keeps the
// session running while the user chooses.
//
// The record is this module's own (the session block keeps only its guard). Everything runs
// on the client thread; the window thread reads only Menu_Is_Active and the close box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win_types.h"

constexpr int Menu_Max_Items = 80;
constexpr int Menu_Item_Width_Max = 30;  // characters of an item, after padding or cutting
constexpr size_t Menu_Item_Bytes = Menu_Item_Width_Max + 1;
constexpr size_t Menu_Title_Bytes = 32;  // 31 characters and the terminator

// Results of the service operations.
constexpr int MENU_ERR_REQUEST = -1;         // bad first field or bad area
constexpr int MENU_ERR_ITEMS = -2;           // no items to show, or the item list is full
constexpr int MENU_ERR_COUNT_MISMATCH = -3;  // the text held more or fewer items than announced

// The one menu state record.
struct HostMenu {
    int32_t top = 0;  // rows and columns count from 0
    int32_t left = 0;
    int32_t bottom = 0;  // clipped to the screen when defined
    int32_t right = 0;
    int32_t option = 0;  // stored, not otherwise used
    int32_t border = 0;  // always 0: a definition clears it
    char title[Menu_Title_Bytes] = {};
    int32_t defined = 0;
    int32_t count = 0;  // items stored, 0..Menu_Max_Items
    int32_t ready = 0;
    const char* tag = nullptr;  // "begmenu" once set up
    // Each item padded or cut to the menu width.
    char items[Menu_Max_Items][Menu_Item_Bytes] = {};
};

// Clears the record and tags it. 0. Device start.
int Menu_Init();
// Does nothing. 0. Device start.
int Menu_Task_Init();
// Registers the handlers of services 21 to 24. Device start.
void Service_Menus_Init();

// Service 21: the area (top, left, bottom, right), the option, the border flag (cleared here
// and in the caller's copy) and the title (at most 31 characters kept). 1, or
// MENU_ERR_REQUEST for a negative coordinate, an inverted area, or an area that leaves no
// list line on the screen once clipped to it (logged).
int Menu_Define(int top, int left, int bottom, int right, int option, int32_t* border,
                const char* title);
// Service 22: the comma-separated items of text (length bytes; empty items skipped) added for
// menu 1 with `announced` items. 0; MENU_ERR_REQUEST for another menu; MENU_ERR_ITEMS when
// the list is or becomes full; MENU_ERR_COUNT_MISMATCH when the text held another number of
// items (those up to the announced number are stored either way).
int Menu_Add_Items(int menu, int announced, const char* text, int length);
// Service 23: shows menu 1 and waits for the pick. The chosen item (from 1), 0 when the user
// aborted or the client stops, MENU_ERR_ITEMS without items, MENU_ERR_REQUEST for another
// menu. An item equal to the preferred host entry is returned without showing anything.
int Menu_Show(int menu, int initial, bool taps_allowed, bool digits_choose);
// The item (from 1) that equals the preferred host name, 0 when none does. Items are compared
// without their trailing blanks; the stored items stay as they are.
int Menu_Match();
// True while the menu is on the screen and its pick runs. Any thread.
bool Menu_Is_Active();
// Service 24: clears the whole record. 0; MENU_ERR_REQUEST for another menu.
int Menu_Close(int menu);
// Breaks a running pick as Escape would (the out-of-sync manager, a session end).
void Menu_Abort_Choice();
// The close box in window pixels: a tap inside it aborts the pick. Empty while no menu shows.
void Menu_Set_Close_Box(const Rect& box);
Rect Menu_Get_Close_Box();

// The client's own menu over the session's rows and columns: the items "n=text" joined by
// ",", digits and taps choose. The chosen number, 0 when the user aborted, negative on an
// error. The menu is closed again afterwards.
int Menu_Show_List(const std::string& title, const std::string& items, int default_item);

// The record, for tests and the fuzz target.
const HostMenu& Menu_Record();

// UWM_MENU_KEY's payload: the frame fills point with the window pixel of cell (column x,
// row y) and answers non-zero; 0 leaves the point as it is.
struct MenuKeyCell {
    Point cell;
    Point point;
};

// For tests of the engine's other modules: stand-ins for the set-up and for the client's own
// menu. Empty ones run the module itself.
struct HostMenuSeams {
    std::function<int()> init;
    std::function<int(const std::string& title, const std::string& items, int default_item)>
        show_list;
};
HostMenuSeams& Host_Menu_Seams();
