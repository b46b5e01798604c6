/*
 * Keeps a UTF-16 copy of the host screen, the mirror, and checks the vendor's screen queries
 * against it. The program's text comes in through Mirror_Update, as one run or as a block of rows;
 * Mirror_Dump traces the result and Mirror_Field_Text reads one field back. Agent_Screen_Callback
 * compares the vendor's text with the mirror and, on a match, sends the program a find-field
 * request. Window and vendor threads share the mirror, so each access here runs under mirror_lock.
 */
#include <algorithm>
#include <string>

#include "platform/utf.h"
#include "qvvocastrand/agent_state.h"

namespace {

std::string Narrow_For_Log(std::u16string_view text) {
    return Utf16_To_Utf8(text);
}

// Copies count characters into the mirror row from column, within the row.
void Put_Row(int row, int column, const char16_t* text, int count) {
    // The caller holds mirror_lock. A start outside the mirror drops the text, and the clamp below
    // keeps the terminator after column 131 intact: 5 characters at column 130 store 2.
    if (row < 0 || row >= Mirror_Rows || column < 0 || column >= Mirror_Columns) return;
    count = std::clamp(count, 0, Mirror_Columns - column);
    std::copy_n(text, count, Agent().mirror[static_cast<size_t>(row)].begin() + column);
}

}  // namespace

void Mirror_Clear() {
    std::lock_guard lock(Agent().mirror_lock);
    for (int row = 0; row < Mirror_Cleared_Rows; ++row) {
        auto& line = Agent().mirror[static_cast<size_t>(row)];
        std::fill_n(line.begin(), Mirror_Columns, u' ');
        line[Mirror_Columns] = 0;
    }
}

void Mirror_Update(const char16_t* text, int length, int column, int row, int shape) {
    length = std::clamp(length, 0, Screen_Update_Max_Chars);
    if (shape == 0) {
        Agent_Trace("vvoice: screen update len=%03d - at x-col=%03d, y-row=%02d\n", length, column,
                    row);
        std::lock_guard lock(Agent().mirror_lock);
        Put_Row(row, column, text, length);
        return;
    }
    Agent_Trace("vvoice: screen update=[%s] len=%03d - at x-col=%03d, y-row=%02d\n",
                Narrow_For_Log(std::u16string_view(text, static_cast<size_t>(length))).c_str(),
                length, column, row);
    // A block of rows of one width, from the mirror's first row and column.
    const int rows = std::min(shape & 0xFF, Mirror_Rows);
    // The low byte of shape is the row count and the next byte the width: 0x5018 means 24 rows of
    // 80. With 100 characters, row 0 takes 80 and row 1 the remaining 20.
    const int width = (shape >> 8) & 0xFF;
    if (width == 0) return;
    std::lock_guard lock(Agent().mirror_lock);
    int copied = 0;
    for (int r = 0; r < rows && copied < length; ++r) {
        const int count = std::min(width, length - copied);
        Put_Row(r, 0, text + copied, count);
        // Advances by the source width even where Put_Row cut the row at 132 columns, so the next
        // row still starts at its own text.
        copied += count;
    }
}

void Mirror_Dump(int columns, int rows) {
    columns = std::clamp(columns, 0, Mirror_Columns);
    rows = std::clamp(rows, 0, Mirror_Rows);
    // Three spaces match the "01|" prefix of the rows, so the ruler's 1-based column numbers stand
    // above their characters.
    std::string tens = "   ";
    std::string units = "   ";
    for (int c = 1; c <= 80; ++c) {
        tens += static_cast<char>('0' + (c / 10) % 10);
        units += static_cast<char>('0' + c % 10);
    }
    const std::string dashes = "   " + std::string(80, '-');
    Agent_Trace("%s\n", tens.c_str());
    Agent_Trace("%s\n", units.c_str());
    Agent_Trace("%s\n", dashes.c_str());
    std::lock_guard lock(Agent().mirror_lock);
    for (int row = 0; row < rows; ++row) {
        const auto& line = Agent().mirror[static_cast<size_t>(row)];
        const std::u16string_view shown(line.data(), static_cast<size_t>(columns));
        Agent_Trace("%02d|%s|\n", row + 1, Narrow_For_Log(shown).c_str());
    }
    Agent_Trace("%s\n", dashes.c_str());
}

std::u16string Mirror_Field_Text(int column, int row, int length) {
    if (row < 0 || row >= Mirror_Rows || column < 0 || column >= Mirror_Columns) return {};
    length = std::clamp(length, 0, std::min(Mirror_Columns - column, Compare_Chars));
    std::u16string text;
    {
        std::lock_guard lock(Agent().mirror_lock);
        const auto& line = Agent().mirror[static_cast<size_t>(row)];
        // A zero ends the field early, so a row that was never written gives an empty string.
        for (int i = 0; i < length && line[static_cast<size_t>(column + i)] != 0; ++i)
            text += line[static_cast<size_t>(column + i)];
    }
    // Stopping at one character keeps a blank field distinct from an empty one: three spaces
    // become one space.
    while (text.size() > 1 && (text.back() < 0x21 || text.back() > 0x7A))
        text.pop_back();
    return text;
}

extern "C" int Agent_Screen_Callback(const char16_t* text, int column, int row) {
    // Counted before the gate is read: a closing thread clears accepting and then waits for the
    // count, so it either waits for this callback or this callback finds the gate shut.
    CallbackScope scope;
    if (Agent().accepting.load() != 1 || text == nullptr) return 0;
    size_t length = 0;
    while (length < Compare_Chars && text[length] != 0)
        ++length;
    const std::u16string_view wanted(text, length);
    Agent_Trace("vvoice: Find_Screen_Callback(): col=%d, row=%d, buf=[%s]\n", column, row,
                Narrow_For_Log(wanted).c_str());
    // A place or length the mirror cannot hold never matches.
    if (row < 0 || row >= Mirror_Rows || column < 0 || column >= Mirror_Columns ||
        length > static_cast<size_t>(Mirror_Columns - column))
        return 0;
    // Copied in a block of its own so that mirror_lock is free again before the host request runs
    // program code, which may need the mirror itself.
    std::u16string current;
    {
        std::lock_guard lock(Agent().mirror_lock);
        const auto& line = Agent().mirror[static_cast<size_t>(row)];
        current.assign(line.data() + column, length);
    }
    Agent_Trace("vvoice: current screen=[%s]\n", Narrow_For_Log(current).c_str());
    if (current != wanted) return 0;
    Agent_Trace("vvoice: VVOICE_Screen_Find() - !!! screen matches !!!\n");
    Agent_Host_Request(QVVV_REQUEST_FIND_FIELD, "QVVV_FINDFIELD_OP", 2, "0", "0", nullptr, nullptr);
    return 1;
}
