/*
 * Turns a button-down or button-up into a decision record and carries nothing out itself.
 * Gui_Mouse_Decide finds the item through the hit tests of the item tables, hands fields to
 * Item_Mouse_Hit, and for other items reads the action text, as a mouse cell or through
 * Gui_Action_Decide. The caller's GuiPress links the two halves of a click, so the same one has to
 * be passed for the down and the up.
 */
#include "display/gui_mouse.h"

#include <cstring>

#include "basecode/mnemonic_codes.h"

namespace {

constexpr uint32_t Button_Down = 0x201;
constexpr uint32_t Button_Up = 0x202;
constexpr const char* Mouse_Prefix = "[mouse ";
// Offsets of the cell's characters in "[mouse CC,RR]".
constexpr size_t Mouse_Column_At = 7;
constexpr size_t Mouse_Row_At = 10;
// In "[mouse 12,07]" the column "12" is at 7 and the row "07" at 10, so 12 characters reach the
// end of the row; the closing bracket is not required.
constexpr size_t Mouse_Action_Min_Chars = Mouse_Row_At + 2;

// A character the record can carry in a field: not a control byte, not the separator.
bool Field_Char(char c) {
    return static_cast<unsigned char>(c) >= 0x20 && c != '~';
}

void Take_Pair(const char* p, char out[3]) {
    out[0] = p[0];
    out[1] = p[1];
    out[2] = 0;
}

}  // namespace

GuiAction Gui_Action_Decide(const char* text) {
    GuiAction a;
    if (text == nullptr || text[0] == 0) return a;
    a.text = text;
    const size_t n = std::strlen(text);
    if (text[0] == '[' && text[n - 1] == ']') {
        const int code = Mnemonic_Lookup(text);
        // A bracketed text that is no known mnemonic falls through and goes to the server as a
        // Host_Record, like plain text.
        if (code > 0 && code < MNEMONIC_UNKNOWN) {
            a.kind = GuiAction::Mnemonic;
            a.code = code;
            return a;
        }
    }
    a.kind = GuiAction::Host_Record;
    return a;
}

bool Gui_Parse_Mouse_Action(const char* action, char row_field[3], char column_field[3]) {
    if (action == nullptr || std::strncmp(action, Mouse_Prefix, std::strlen(Mouse_Prefix)) != 0)
        return false;
    // The length has to be checked before the fixed offsets are read. Both outputs are written
    // only after every check, so a false result leaves them untouched.
    if (std::strlen(action) < Mouse_Action_Min_Chars) return false;
    for (size_t at : {Mouse_Column_At, Mouse_Column_At + 1, Mouse_Row_At, Mouse_Row_At + 1})
        if (!Field_Char(action[at])) return false;
    Take_Pair(action + Mouse_Row_At, row_field);
    Take_Pair(action + Mouse_Column_At, column_field);
    return true;
}

GuiMouseDecision Item_Mouse_Hit(uint32_t message, bool tiles_enabled) {
    GuiMouseDecision d;
    // The down is simply taken; the effects and the click record wait for the up, so one tap acts
    // once.
    if (message != Button_Up) return d;
    if (tiles_enabled)
        d.tile_toggle = true;
    else
        d.touch_keyboard = true;
    d.answer = GUI_HIT_SEND_CLICK;
    return d;
}

GuiMouseDecision Gui_Mouse_Decide(const GuiTables& t, GuiPress* press, uint32_t message, int column,
                                  int row, bool tiles_live, bool tiles_enabled) {
    GuiMouseDecision d;
    if (message != Button_Down && message != Button_Up) return d;
    if (message == Button_Up && press != nullptr && press->column >= 0) {
        column = press->column;
        row = press->row;
    }
    int kind = GUI_NONE;
    int slot = GUI_NONE;
    // Here tiles and fields come before buttons, unlike in Gui_Find_Item_At, so a field lying over
    // a button takes the click.
    for (int k : {GUI_KIND_TILE, GUI_KIND_FIELD, GUI_KIND_BUTTON, GUI_KIND_LABEL, GUI_KIND_IMAGE}) {
        if (k == GUI_KIND_TILE && !tiles_live) continue;
        slot = Gui_Hit_Slot(t, k, column, row);
        if (slot == GUI_NONE) continue;
        kind = k;
        break;
    }
    if (kind == GUI_NONE) {
        d.answer = message == Button_Up ? GUI_HIT_SEND_CLICK : GUI_HIT_TAKEN;
        return d;
    }
    if (kind == GUI_KIND_FIELD) return Item_Mouse_Hit(message, tiles_enabled);

    const bool pressable = kind == GUI_KIND_BUTTON || kind == GUI_KIND_TILE;
    if (message == Button_Down) {
        if (pressable) {
            d.draw_kind = kind;
            d.draw_slot = slot;
            d.draw_look = GUI_LOOK_PRESSED;
            if (press != nullptr) *press = GuiPress{column, row};
        }
        return d;
    }
    // Forgets the press, so the next release is judged at its own cell.
    if (press != nullptr) *press = GuiPress{};
    if (pressable) {
        d.draw_kind = kind;
        d.draw_slot = slot;
        d.draw_look = GUI_LOOK_NORMAL;
    }
    // Up to 31 characters of the action, as the record holds them.
    char action[GUI_ACTION_BYTES] = {};
    std::strncpy(action, Gui_Item_Action(t, kind, slot), sizeof(action) - 1);
    // Without an action the click is still taken: a button is repainted, but no beep sounds and no
    // record goes out.
    if (action[0] == 0) return d;
    d.beep = true;
    // Tested before Gui_Action_Decide, so a malformed mouse action is flagged instead of reaching
    // the server as a Host_Record.
    if (std::strncmp(action, Mouse_Prefix, std::strlen(Mouse_Prefix)) == 0) {
        if (Gui_Parse_Mouse_Action(action, d.row_field, d.column_field)) {
            d.answer = GUI_HIT_SEND_MOUSE;
        } else {
            d.bad_mouse_action = true;
        }
        return d;
    }
    d.action = Gui_Action_Decide(action);
    return d;
}
