/*
 * Turns the rows of the Connections page into the text of connections.ini and into records of the
 * connection table. Both outputs go through Line_Values, which cleans each cell with
 * Connection_File_Value, so the table holds what a later load would read. Write_Connections builds
 * the text in memory and then writes it, without touching the table. A caller that gets 1 from it
 * then calls Connections_Take_Rows with the same rows. Row i becomes section i + 1 in the file and
 * record i in the table.
 */
#include "basecode/connections_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "basecode/ascii_space.h"
#include "basecode/connections.h"
#include "basecode/err_report.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/settings_table.h"
#include "basecode/wkzlib.h"
#include "platform/data_files.h"
#include "platform/utf.h"

namespace {

constexpr const char* Connections_File_Name = "connections.ini";
// Full width of a banner line, counting the semicolon at each end.
constexpr size_t Banner_Chars = 72;

constexpr size_t Row_Fields = 9;
// The file's keys in the order of a section's lines, with their fields; a row's cells come in
// the same order.
struct FieldLine {
    // Not the index in the array: field numbers skip 4, so entry 4 is the device id, field 5.
    int field;
    const char* key;
};
constexpr FieldLine Field_Lines[Row_Fields] = {
    {CONNECTION_FIELD_NAME, "name"},
    {CONNECTION_FIELD_SERVER, "server"},
    {CONNECTION_FIELD_PREFERRED_HOST, "preferred_host_name"},
    {CONNECTION_FIELD_PORT, "port"},
    {CONNECTION_FIELD_DEVICE_ID, "deviceid"},
    {CONNECTION_FIELD_COLUMNS, "columns"},
    {CONNECTION_FIELD_ROWS, "rows"},
    {CONNECTION_FIELD_HOT_KEY, "hotkey"},
    {CONNECTION_FIELD_VOICE_GRAMMAR, "voice_grammar"},
};

// The pointers refer into row, so the result must not outlive it. The order must match
// Field_Lines, as the two are paired by index alone.
std::array<const std::string*, Row_Fields> Cells_Of(const ConnectionRow& row) {
    return {&row.name,    &row.server, &row.host_name, &row.port,         &row.device_id,
            &row.columns, &row.rows,   &row.hotkey,    &row.voice_grammar};
}

// The device id is left out on purpose of these rules: it stays text, so its leading zeros
// survive.
bool Is_Number(int field) {
    return field == CONNECTION_FIELD_PORT || field == CONNECTION_FIELD_COLUMNS ||
           field == CONNECTION_FIELD_ROWS;
}

bool Is_Quoted(int field) {
    return field == CONNECTION_FIELD_PREFERRED_HOST || field == CONNECTION_FIELD_VOICE_GRAMMAR;
}

// The resize both pads and cuts, so the closing semicolon lands in column 72 whatever the text's
// length. The dashed rule of 70 characters fills its line exactly and needs no fill.
std::string Banner_Line(const char* text, char fill) {
    std::string line = ";";
    line += text;
    line.resize(Banner_Chars - 1, fill);
    line += ';';
    return line;
}

void Append_Line(std::string& out, const char* key, const std::string& value) {
    out += key;
    out += '=';
    out += value;
    out += "\r\n";
}

// Six digits at least, so 0x1B gives "[key=00001B]"; even eight digits fit the buffer. Code 0
// gives an empty value, and the caller still writes the key's line.
std::string Key_Text(KeyCode code) {
    if (code == 0) return std::string();
    char text[16];
    std::snprintf(text, sizeof(text), "[key=%06X]", static_cast<unsigned>(code));
    return text;
}

// A row's values as its section's lines hold them, in the order of Field_Lines.
std::array<std::string, Row_Fields> Line_Values(const ConnectionRow& row) {
    const auto cells = Cells_Of(row);
    std::array<std::string, Row_Fields> values;
    for (size_t i = 0; i < Row_Fields; ++i) {
        const int field = Field_Lines[i].field;
        values[i] = Connection_File_Value(field, *cells[i]);
        // Tested after cleaning, so a server cell of nothing but white space also becomes the demo
        // server.
        if (field == CONNECTION_FIELD_SERVER && values[i].empty()) values[i] = Demo_Server_Host;
        // The quotes go on after the value is cut to its field, so they take no room from it. An
        // empty value gets none.
        if (Is_Quoted(field) && !values[i].empty()) values[i] = "\"" + values[i] + "\"";
    }
    return values;
}

// The header starts with a line break, which leaves a blank line before each section.
void Append_Section(std::string& out, int number, const ConnectionRow& row) {
    char header[32];
    std::snprintf(header, sizeof(header), "\r\n[connection%d]\r\n", number);
    out += header;
    const auto values = Line_Values(row);
    for (size_t i = 0; i < Row_Fields; ++i)
        Append_Line(out, Field_Lines[i].key, values[i]);
}

// The record takes what the load will read from the row's lines.
void Set_Record(int n, const ConnectionRow& row) {
    const auto values = Line_Values(row);
    for (size_t i = 0; i < Row_Fields; ++i) {
        const int field = Field_Lines[i].field;
        // The table holds bytes: they go in as they are, one byte a unit.
        std::u16string wide;
        // The cast keeps bytes from 0x80 up from being sign-extended: 0xC3 must become the unit
        // 0x00C3, not 0xFFC3.
        for (const char c : Connections_Value_Of(field, values[i]))
            wide.push_back(static_cast<unsigned char>(c));
        Connections_Set_Field(n, field, wide.c_str());
    }
}

}  // namespace

std::string Connection_File_Value(int field, const std::string& text) {
    std::string value = text;
    // A line break left in a cell would end its line and let the rest be read as another key or
    // section. Quotes are removed before the trim, so white space that stood just inside them goes
    // too.
    std::erase_if(value, [field](char c) {
        return c == '~' || c == '\r' || c == '\n' || c == '\0' || (Is_Quoted(field) && c == '"');
    });
    value = std::string(Ascii_Trim_Space(value));
    if (Is_Number(field)) {
        // Shortened before the cut below: columns keep three characters, so "0132" must become
        // "132" first, or the cut would leave "013". A negative result leaves the text as typed.
        const long number = Decimal_Value(value);
        if (number >= 0) value = std::to_string(number);
    }
    // A cut may end in white space, which the load would drop.
    const std::string cut =
        Utf8_Cut(value, std::min(Connections_Field_Size(field) - 1, Connection_Value_Max));
    value = std::string(Ascii_Trim_Space(cut));
    // Only this exact upper-case prefix is changed, and the length stays the same, so the cut
    // above still holds.
    if (field == CONNECTION_FIELD_HOT_KEY && value.compare(0, 5, "[KEY=") == 0)
        value.replace(1, 3, "key");
    return value;
}

std::string Connections_File_Text(const std::vector<ConnectionRow>& rows, KeyCode previous,
                                  KeyCode next) {
    const std::string rule(Banner_Chars - 2, '-');
    const std::string banner[] = {
        Banner_Line(rule.c_str(), ' '),
        Banner_Line(" FILENAME: CONNECTIONS.INI", ' '),
        Banner_Line("", ' '),
        Banner_Line(" NOTICE: rewritten whole when the Host Configuration sheet is saved.", ' '),
        Banner_Line("", ' '),
        Banner_Line(" DESCRIPTION: Quorvantel CONNECTIONS configuration file.", ' '),
        Banner_Line("", ' '),
        Banner_Line(rule.c_str(), ' '),
    };
    std::string out;
    for (size_t i = 0; i < std::size(banner); ++i) {
        out += banner[i];
        // The last banner line gets no break here, because the text before [defaults] starts with
        // one.
        if (i + 1 < std::size(banner)) out += "\r\n";
    }
    out += "\r\n\r\n[defaults]\r\n";
    Append_Line(out, "previous_connection", Key_Text(previous));
    Append_Line(out, "next_connection", Key_Text(next));
    // Rows past the tenth are left out. A row without a name still gets its section, so the rows
    // after it keep their numbers.
    const size_t count = std::min(rows.size(), static_cast<size_t>(CONNECTIONS_MAX));
    for (size_t i = 0; i < count; ++i)
        Append_Section(out, static_cast<int>(i) + 1, rows[i]);
    return out;
}

void Connections_Take_Rows(const std::vector<ConnectionRow>& rows) {
    const size_t count = std::min(rows.size(), static_cast<size_t>(CONNECTIONS_MAX));
    // The index counts skipped rows too, so each record stays in step with its section number.
    for (size_t i = 0; i < count; ++i)
        if (!rows[i].name.empty()) Set_Record(static_cast<int>(i), rows[i]);
}

int Write_Connections(const std::vector<ConnectionRow>& rows) {
    // No rows means nothing to write, and the existing file stays.
    if (rows.empty()) return 0;
    const char* path = Platform_Get_Ini_File_Name(PLATFORM_INI_CONNECTIONS);
    if (path == nullptr || *path == '\0') {
        Log_Info("failed to read file: %s\n", Connections_File_Name);
        return 0;
    }
    // The file is replaced whole, so the two switch keys are taken from the current table and
    // written back; otherwise saving the rows would lose them.
    const std::string text =
        Connections_File_Text(rows, Connections_Previous_Key(), Connections_Next_Key());
    if (Ini_Write_File(path, text) != 0) {
        Log_Info("connections: error writing to INI file\n");
        return 0;
    }
    return 1;
}
