// The connections.ini writer on values typed into the grid: whatever a cell holds, each
// value stays on its own line, within its field, and every row gives one section.
//
// Framing: the input is the rows' values in grid order (name, server, host name, port,
// device id, columns, rows, hotkey, grammar), each ended by the byte 0x1F; a row ends after
// its ninth value. The last two bytes, when there are any, are the two [defaults] key codes'
// low bytes.
#include <string>
#include <string_view>
#include <vector>

#include "basecode/connections.h"
#include "basecode/connections_writer.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr char Separator = '\x1F';
constexpr size_t Longest_Line = 7 + 255 + 2;  // "server=" or a quoted value, then CR LF

std::vector<ConnectionRow> Rows_Of(std::string_view text) {
    std::vector<ConnectionRow> rows;
    std::vector<std::string> values;
    size_t start = 0;
    for (size_t at = text.find(Separator); at != std::string_view::npos;
         start = at + 1, at = text.find(Separator, start)) {
        values.emplace_back(text.substr(start, at - start));
        if (values.size() == 9) {
            rows.push_back(ConnectionRow{values[0], values[1], values[2], values[3], values[4],
                                         values[5], values[6], values[7], values[8]});
            values.clear();
        }
    }
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<ConnectionRow> rows = Rows_Of(text);
    const KeyCode previous = size >= 2 ? data[size - 2] : 0;
    const KeyCode next = size >= 1 ? data[size - 1] : 0;
    const std::string file = Connections_File_Text(rows, previous, next);

    // Lines end only in CR LF, none holds NUL, and none is longer than one value allows.
    size_t lines = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < file.size(); ++i) {
        const char c = file[i];
        if (c == '\0') __builtin_trap();
        if (c == '\n' && (i == 0 || file[i - 1] != '\r')) __builtin_trap();
        if (c == '\r' && (i + 1 >= file.size() || file[i + 1] != '\n')) __builtin_trap();
        if (c == '\n') {
            if (i - line_start > Longest_Line + 30) __builtin_trap();
            line_start = i + 1;
            ++lines;
        }
    }
    // The banner (8), a blank line, [defaults] and its two keys, then per row a blank line, the
    // header and nine keys; the text ends with a line end.
    const size_t sections = rows.size() < CONNECTIONS_MAX ? rows.size() : CONNECTIONS_MAX;
    if (lines != 8 + 1 + 3 + sections * 11 + 1) __builtin_trap();
    return 0;
}
