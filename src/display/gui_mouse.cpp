#include "display/gui_mouse.h"

#include <cstring>

#include "basecode/mnemonic_codes.h"

namespace {

constexpr uint32_t Button_Down = 0x201;
constexpr uint32_t Button_Up = 0x202;
constexpr const char* Mouse_Prefix = "[mouse ";
constexpr size_t Mouse_Action_Chars = 13;  // "[mouse CC,RR]"

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

int Hex_Pair(const char* p) {
    return (p[0] - '0') * 16 + (p[1] - '0');
}

}  // namespace

GuiAction Gui_Action_Decide(const char* text) {
    GuiAction a;
    if (text == nullptr || text[0] == 0) return a;
    a.text = text;
    const size_t n = std::strlen(text);
    if (text[0] == '[' && text[n - 1] == ']') {
        const int code = Mnemonic_Lookup(text);
        if (code > 0 && code < MNEMONIC_UNKNOWN) {
            a.kind = GuiAction::Mnemonic;
            a.code = code;
            return a;
        }
    }
    a.kind = GuiAction::Host_Record;
    return a;
}

bool Gui_Parse_Mouse_Action(const char* action, int* column, int* row) {
    if (action == nullptr || std::strlen(action) != Mouse_Action_Chars) return false;
    if (std::strncmp(action, Mouse_Prefix, std::strlen(Mouse_Prefix)) != 0) return false;
    const char* p = action + std::strlen(Mouse_Prefix);
    if (!Digit(p[0]) || !Digit(p[1]) || p[2] != ',' || !Digit(p[3]) || !Digit(p[4]) || p[5] != ']')
        return false;
    *column = Hex_Pair(p);
    *row = Hex_Pair(p + 3);
    return true;
}

GuiMouseDecision Item_Mouse_Hit(uint32_t message, bool tiles_enabled) {
    GuiMouseDecision d;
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
    const auto find = [&](int k) {
        if (kind != GUI_NONE) return;
        const GuiHit hit = Gui_Find_Item_At(t, column, row, k == GUI_KIND_FIELD ? 3 : 0, false);
        if (hit.kind != k) return;
        kind = hit.kind;
        slot = hit.slot;
    };
    if (tiles_live) {
        const GuiHit hit = Gui_Find_Item_At(t, column, row, 0, true);
        if (hit.kind == GUI_KIND_TILE) {
            kind = hit.kind;
            slot = hit.slot;
        }
    }
    find(GUI_KIND_FIELD);
    if (kind == GUI_NONE) {
        const GuiHit hit = Gui_Find_Item_At(t, column, row, 0, false);
        kind = hit.kind;
        slot = hit.slot;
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
    if (press != nullptr) *press = GuiPress{};
    if (pressable) {
        d.draw_kind = kind;
        d.draw_slot = slot;
        d.draw_look = GUI_LOOK_NORMAL;
    }
    // Up to 31 characters of the action, as the record holds them.
    char action[GUI_ACTION_BYTES] = {};
    std::strncpy(action, Gui_Item_Action(t, kind, slot), sizeof(action) - 1);
    if (action[0] == 0) return d;
    d.beep = true;
    if (std::strncmp(action, Mouse_Prefix, std::strlen(Mouse_Prefix)) == 0) {
        if (Gui_Parse_Mouse_Action(action, &d.record_column, &d.record_row)) {
            d.answer = GUI_HIT_SEND_MOUSE;
        } else {
            d.bad_mouse_action = true;
        }
        return d;
    }
    d.action = Gui_Action_Decide(action);
    return d;
}
