// What a click on the GUI items does, decided without the toolkit: the mouse task hands each
// button-down and button-up to the GUI layer, which answers whether the task still sends its
// click record and what else happens (a look to paint, an action to carry out).
#pragma once

#include <cstdint>
#include <string>

#include "basecode/wkzwinapi.h"
#include "display/gui_items.h"

// Answers to the mouse task's hit test.
enum GuiHitAnswer : int {
    GUI_HIT_TAKEN = 0,       // the GUI layer took the click: no click record
    GUI_HIT_SEND_CLICK = 1,  // the click record goes out for the clicked cell
    GUI_HIT_SEND_MOUSE = 2,  // the click record goes out for the cell a "[mouse]" action names
};

// The position of a button or tile held down; column -1 when none.
struct GuiPress {
    int column = -1;
    int row = -1;
};

// An item's action carried out.
struct GuiAction {
    enum Kind {
        None,         // nothing to do
        Mnemonic,     // a bracketed name of the mnemonic table: carried out
        Host_Record,  // named to the server as "AH~%02d~%s~"
    };
    Kind kind = None;
    int code = 0;  // Mnemonic: its code
    std::string text;
};
// Empty: None. "[...]" naming a mnemonic (code below 104): Mnemonic. Anything else:
// Host_Record.
GuiAction Gui_Action_Decide(const char* text);

// A "[mouse CC,RR]" action: true with the characters at the column's place (characters 8 and
// 9, counting from 1) and at the row's (11 and 12), as they stand, each pair terminated. False
// for one too short to hold them, or with a character that cannot stand in a record's field
// (a control byte or '~').
bool Gui_Parse_Mouse_Action(const char* action, char row_field[3], char column_field[3]);

// The mouse task's question about a click (the cell 1-based), and the GUI layer's answer.
struct GuiHitTest {
    MouseRecord click{};
    // GUI_HIT_SEND_MOUSE: the click record's row and column fields.
    char row_field[3] = {};
    char column_field[3] = {};
    // Where the click was queued (Mbx_Order): the mnemonic its action queues keeps that place.
    uint64_t order = 0;
};

struct GuiMouseDecision {
    GuiHitAnswer answer = GUI_HIT_TAKEN;
    // An item to paint again, and its look.
    int draw_kind = GUI_NONE;
    int draw_slot = GUI_NONE;
    int draw_look = GUI_LOOK_NORMAL;
    bool beep = false;
    GuiAction action;             // an item's action to carry out
    bool tile_toggle = false;     // a field tapped while tiles are enabled
    bool touch_keyboard = false;  // a field tapped otherwise: the frame's touch-keyboard command
    // GUI_HIT_SEND_MOUSE: the record's fields, the action's characters as they stand.
    char row_field[3] = {};
    char column_field[3] = {};
    bool bad_mouse_action = false;  // an action that begins "[mouse " and names no cell
};

// Left button down (0x201) or up (0x202) at a 1-based cell. On up a kept press replaces the
// cell, so a release off a pressed button still fires it; *press is updated. The first item
// under the cell takes the click, searched in this order: tiles, fields, buttons, labels,
// images. tiles_live: tiles are present, shown and the GUI layer is active; tiles_enabled: the
// tile settings are on.
GuiMouseDecision Gui_Mouse_Decide(const GuiTables& t, GuiPress* press, uint32_t message, int column,
                                  int row, bool tiles_live, bool tiles_enabled);

// The field branch of the decision (the field under a click).
GuiMouseDecision Item_Mouse_Hit(uint32_t message, bool tiles_enabled);
