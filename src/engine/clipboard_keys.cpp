#include "engine/clipboard_keys.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "basecode/config_load.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "basecode/session_identity.h"
#include "basecode/wkzwinapi.h"
#include "display/screen_output.h"
#include "encryption/session_cipher.h"
#include "network/packet_transport.h"
#include "platform/window_port.h"

namespace {

struct Cell {
    uint32_t character = 0;
    uint32_t attribute = 0;  // as shown before it was marked
    bool marked = false;
};

// The selection runs from the anchor's column to the end's along one row. Marking right
// marks the anchor's cell and those after it, up to the end's (not included); marking
// left marks the anchor's cell and those before it, down to the end's (not included). The
// end may stand one past either edge, where the cursor cannot go.
struct Selection {
    bool selecting = false;
    int anchor = -1;
    int end = -1;
    int row = -1;
    int page = 0;
    Cell cells[Clipboard_Columns];
};

Selection g_selection;

int Last_Column() {
    return std::clamp(Screen_Last_Col(), 0, Clipboard_Columns - 1);
}

void Draw_Cell(int column, uint32_t character, uint32_t attribute) {
    const char byte = static_cast<char>(character & 0xFF);
    Display_Write_Text(g_selection.row, column, 1, &byte, attribute,
                       static_cast<int>(TEXT_TYPE_STAY));
}

bool Any_Marked() {
    return std::any_of(std::begin(g_selection.cells), std::end(g_selection.cells),
                       [](const Cell& c) { return c.marked; });
}

void End_Selection() {
    if (Any_Marked()) Win_Send_Redisplay();
    Clipboard_Reset_Selection();
}

void Mark(int column) {
    Cell& cell = g_selection.cells[column];
    uint32_t attribute = 0;
    uint8_t double_byte = 0;
    uint8_t mark = 0;
    Win_Flush_Display_Msgs();  // the cell as the host's queued writes leave it
    cell.character = Screen_Services().Read_Cell(g_selection.page, column, g_selection.row,
                                                 &attribute, &double_byte, &mark);
    cell.attribute = attribute;
    cell.marked = true;
    Draw_Cell(column, cell.character,
              (attribute & 0xFF) == ATTR_REVERSE ? ATTR_NORMAL : ATTR_REVERSE);
}

void Unmark(int column) {
    Cell& cell = g_selection.cells[column];
    if (!cell.marked) return;
    Draw_Cell(column, cell.character, cell.attribute);
    cell.marked = false;
}

void Extend(int step) {
    Selection& s = g_selection;
    const int last = Last_Column();
    if (!s.selecting) {
        int column = 0;
        int row = 0;
        Display_Get_Cursor(&column, &row);
        Clipboard_Reset_Selection();
        s.selecting = true;
        s.anchor = std::clamp(column, 0, last);
        s.end = s.anchor;
        s.row = row;
        s.page = Display_Query_Page();
    }
    const bool shrinking = (step < 0 && s.end > s.anchor) || (step > 0 && s.end < s.anchor);
    if (shrinking) {
        // The cell next to the end on the anchor's side leaves the selection.
        s.end += step;
        Unmark(s.end);
        Display_Set_Cursor(s.end, s.row);
        return;
    }
    if (s.end < 0 || s.end > last) return;  // already past the edge
    Mark(s.end);
    s.end += step;
    if (s.end >= 0 && s.end <= last) Display_Set_Cursor(s.end, s.row);
}

void Copy() {
    std::string text;
    for (const Cell& cell : g_selection.cells) {
        if (cell.marked) text.push_back(static_cast<char>(cell.character & 0xFF));
    }
    if (!text.empty()) {
        PayloadOf<std::string> payload(text);
        Send_To_Frame(UWM_CLIPBOARD_TEXT, CLIPBOARD_COPY, 0, &payload);
    }
    End_Selection();
}

void Paste() {
    PayloadOf<std::string> payload(std::string{});
    Send_To_Frame(UWM_CLIPBOARD_TEXT, CLIPBOARD_PASTE, 0, &payload);
    std::string& text = payload.value;
    text.resize(std::strlen(text.c_str()));  // the text ends at its first zero
    if (text.empty()) return;
    // The record's fields are closed by '~': one in the text would end it early.
    if (const size_t at = text.find('~'); at != std::string::npos) {
        Log_Info("clipboard: paste refused, '~' at byte %zu\n", at);
        Shell_Services().Warning_Beep();
        return;
    }
    if (text.size() > Clipboard_Paste_Max) {
        Log_Info("clipboard: paste refused, %zu bytes do not fit one record\n", text.size());
        Shell_Services().Warning_Beep();
        return;
    }
    HostRecord record;
    RecordScramble scramble;
    // Two length digits while they suffice, as a short scan has them.
    if (Record_Format_Scan(record.text, sizeof(record.text), &record.length, &scramble, 0, 0,
                           text.size() > 99, text.data(), text.size()) != 0) {
        return;
    }
    Crypt_Scramble_Range(record.text, sizeof(record.text), static_cast<int>(scramble.count),
                         static_cast<int>(scramble.start));
    Net_Send_Data(record.text, static_cast<int>(record.length));
}

}  // namespace

void Clipboard_Reset_Selection() {
    g_selection = Selection{};
}

int Clipboard_Key_Dispatch(KeyCode key) {
    const int mode = Config_Working()->clipboard;
    if (mode == Clipboard_Off || Connect_Get_Server_Version() <= Clipboard_Min_Server_Version)
        return 0;
    const bool copies = mode == Clipboard_Copy_And_Paste || mode == Clipboard_Copy_Only;
    const bool pastes = mode == Clipboard_Copy_And_Paste || mode == Clipboard_Paste_Only;
    if (copies && (key == Clipboard_Key_Mark_Left || key == Clipboard_Key_Mark_Right)) {
        Extend(key == Clipboard_Key_Mark_Left ? -1 : 1);
        return 1;
    }
    if (copies && key == Clipboard_Key_Copy) {
        Copy();
        return 1;
    }
    if (pastes && key == Clipboard_Key_Paste) {
        Paste();
        return 1;
    }
    End_Selection();
    return 0;
}
