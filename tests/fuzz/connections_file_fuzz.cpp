// The connections.ini writer on values typed into the grid, and the load that reads its file
// back: whatever a cell holds, each value stays on its own line, within its field, and every
// row gives one section; the connection table the writer fills is the one the load reads back
// from the file; and a row whose every cell the Connections page accepts loads as that row.
//
// Framing: the input is the rows' values in grid order (name, server, host name, port,
// device id, columns, rows, hotkey, grammar), each ended by the byte 0x1F; a row ends after
// its ninth value. The last two bytes, when there are any, are the two [defaults] key codes'
// low bytes.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "basecode/ascii_space.h"
#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/connections_writer.h"
#include "basecode/ini_engine.h"
#include "dialogs/config_rules.h"
#include "fuzz/fuzz_support.h"
#include "platform/utf.h"

namespace {

constexpr char Separator = '\x1F';
constexpr size_t Longest_Line = 7 + 255 + 2;  // "server=" or a quoted value, then CR LF

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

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

// The grid's cells are UTF-8: what the page hands the writer.
std::string Utf8(const std::string& bytes) {
    return Utf16_To_Utf8(Utf8_To_Utf16(bytes));
}

ConnectionRow As_Typed(const ConnectionRow& r) {
    return ConnectionRow{Utf8(r.name), Utf8(r.server),    Utf8(r.host_name),
                         Utf8(r.port), Utf8(r.device_id), Utf8(r.columns),
                         Utf8(r.rows), Utf8(r.hotkey),    Utf8(r.voice_grammar)};
}

bool Page_Accepts(const ConnectionRow& r) {
    const std::string* cells[] = {&r.name, &r.server,    &r.host_name,
                                  &r.port, &r.device_id, &r.columns,
                                  &r.rows, &r.hotkey,    &r.voice_grammar};
    for (int column = CONN_COL_NAME; column < CONN_COL_COUNT; ++column)
        if (!Connection_Cell_Check(column, *cells[column - CONN_COL_NAME]).valid) return false;
    return true;
}

// What a connection holds of an accepted text cell: no white space around it (a line of the
// file cannot keep it), at most `bytes` bytes cut at a whole character.
std::string Kept(std::string_view text, size_t bytes) {
    text = Ascii_Trim_Space(text);
    if (text.size() > bytes) {
        size_t n = bytes;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
        text = Ascii_Trim_Space(text.substr(0, n));
    }
    return std::string(text);
}

// A path without its double quotes, its separators as the load gives them.
std::string Kept_Path(std::string text, size_t bytes) {
    std::erase(text, '"');
    text = Kept(text, bytes);
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

// An accepted number: its value in decimal.
std::string Kept_Number(const std::string& text) {
    return std::to_string(std::strtol(std::string(Ascii_Trim_Space(text)).c_str(), nullptr, 10));
}

std::string Kept_Hotkey(const std::string& text) {
    std::string kept = Kept(text, sizeof(ConnectionRecord::hot_key) - 1);
    if (kept.compare(0, 5, "[KEY=") == 0) kept.replace(1, 3, "key");
    return kept;
}

bool Same_Fields(const ConnectionRecord& a, const ConnectionRecord& b, bool with_name) {
    return (!with_name || std::strcmp(a.name, b.name) == 0) &&
           std::strcmp(a.server, b.server) == 0 &&
           std::strcmp(a.preferred_host_name, b.preferred_host_name) == 0 &&
           std::strcmp(a.port, b.port) == 0 && std::strcmp(a.device_id, b.device_id) == 0 &&
           std::strcmp(a.columns, b.columns) == 0 && std::strcmp(a.rows, b.rows) == 0 &&
           std::strcmp(a.hot_key, b.hot_key) == 0 &&
           std::strcmp(a.voice_grammar, b.voice_grammar) == 0;
}

// The loaded record is the accepted row, field by field.
void Check_Accepted(const ConnectionRow& row, const ConnectionRecord& loaded) {
    constexpr size_t Text_Bytes = sizeof(ConnectionRecord::name) - 1;
    constexpr size_t Loaded_Value_Bytes = Connection_Value_Max;
    Check(loaded.valid == 1);
    Check(Kept(row.name, Text_Bytes) == loaded.name);
    Check(Kept(row.server, Text_Bytes) == loaded.server);
    Check(Kept_Path(row.host_name, Text_Bytes) == loaded.preferred_host_name);
    Check(Kept_Number(row.port) == loaded.port);
    Check(Kept(row.device_id, sizeof(ConnectionRecord::device_id) - 1) == loaded.device_id);
    Check(Kept_Number(row.columns) == loaded.columns);
    Check(Kept_Number(row.rows) == loaded.rows);
    Check(Kept_Hotkey(row.hotkey) == loaded.hot_key);
    Check(Kept_Path(row.voice_grammar, Loaded_Value_Bytes) == loaded.voice_grammar);
}

// The file text alone: lines end only in CR LF, none holds NUL or is longer than one value
// allows, and every row has its section.
void Check_Text(const std::vector<ConnectionRow>& rows, KeyCode previous, KeyCode next) {
    const std::string file = Connections_File_Text(rows, previous, next);
    size_t lines = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < file.size(); ++i) {
        const char c = file[i];
        Check(c != '\0');
        Check(c != '\n' || (i > 0 && file[i - 1] == '\r'));
        Check(c != '\r' || (i + 1 < file.size() && file[i + 1] == '\n'));
        if (c == '\n') {
            Check(i - line_start <= Longest_Line + 30);
            line_start = i + 1;
            ++lines;
        }
    }
    // The banner (8), a blank line, [defaults] and its two keys, then per row a blank line, the
    // header and nine keys; the text ends with a line end.
    const size_t sections = rows.size() < CONNECTIONS_MAX ? rows.size() : CONNECTIONS_MAX;
    Check(lines == 8 + 1 + 3 + sections * 11 + 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    // Every section the writer writes is loaded: a list of ten.
    Fuzz_Load_Settings("max_connections=10\r\n");
    Fuzz_Save_Home();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<ConnectionRow> raw = Rows_Of(text);
    Check_Text(raw, size >= 2 ? data[size - 2] : 0, size >= 1 ? data[size - 1] : 0);
    if (raw.empty()) return 0;

    std::vector<ConnectionRow> rows;
    for (const ConnectionRow& r : raw)
        rows.push_back(As_Typed(r));
    const size_t count = rows.size() < CONNECTIONS_MAX ? rows.size() : CONNECTIONS_MAX;
    Connections_Reset();
    Check(Write_Connections(rows) == 1);
    Connections_Take_Rows(rows);
    std::vector<ConnectionRecord> written;
    for (size_t i = 0; i < count; ++i)
        written.push_back(*Connections_Get_Record(static_cast<int>(i)));
    Connections_Load(0);
    for (size_t i = 0; i < count; ++i) {
        const ConnectionRecord& loaded = *Connections_Get_Record(static_cast<int>(i));
        if (written[i].name[0] == '\0') continue;
        // What the writer put in the table is what its file gives back; an invalid record
        // loads under a name of the load's own.
        Check(Same_Fields(written[i], loaded, loaded.valid == 1));
        if (Page_Accepts(rows[i])) Check_Accepted(rows[i], loaded);
    }
    Connections_Reset();
    Fuzz_Restore_Home();
    return 0;
}
