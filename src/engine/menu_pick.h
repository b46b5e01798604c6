// The on-screen pick of a host menu: a highlight bar over a window of the items that keys,
// taps and digits move until an item is chosen or the pick is aborted. While it waits for
// input it runs the engine's periodic work itself (network, services, mnemonics, scripts, the
// TFTP daemon), so the session stays alive. Client thread only.
#pragma once

#include <cstdint>

#include "basecode/key_record.h"
#include "basecode/wkzwinapi.h"
#include "engine/host_menus.h"

// What the show hands to the pick.
struct MenuPick {
    int left = 0;                                    // left column of the list
    int first_row = 0;                               // screen row of the first list line
    int right = 0;                                   // right column
    int bottom = 0;                                  // bottom screen row of the list
    const char (*items)[Menu_Item_Bytes] = nullptr;  // item n is items[n - 1]
    int count = 0;
    int initial = 1;         // counted from 1
    int initial_offset = 0;  // wanted line of the initial item within the window
    int border = 0;
    bool taps_allowed = false;
    bool digits_choose = false;
};

// Results of Menu_Wait_Input besides a key.
constexpr int MENU_INPUT_STOP = -1;  // the client stops
constexpr int MENU_INPUT_TAP = 0;    // a click, in *mouse

// Waits for one input: a key (while the window thread is idle), or a click when taps are
// allowed, or Menu_Abort_Choice or the session given up (the client's state at its end or at
// the reconnect): Escape in the key's character, logged "menu choice: aborted". Non-zero for a
// key, MENU_INPUT_TAP or MENU_INPUT_STOP.
int Menu_Wait_Input(KeyCode* key, MouseRecord* mouse, bool taps_allowed);

// How many input waits have begun. A wait drops the clicks that came before it, so a click is
// safe to hand over once the count has passed what it was at the last input.
uint64_t Menu_Input_Waits();

// Runs the pick: the chosen item - 1, or -1 after Escape, an abort or a stop.
int Menu_Pick(const MenuPick& pick);

// Asks the frame for the window pixel of a cell; false when it gave none.
bool Menu_Cell_To_Point(int column, int row, Point* point);
