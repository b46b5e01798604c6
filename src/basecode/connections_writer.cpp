#include "basecode/connections_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "basecode/connections.h"
#include "basecode/err_report.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/settings_table.h"
#include "platform/data_files.h"

namespace {

constexpr const char* Connections_File_Name = "connections.ini";
constexpr size_t Banner_Chars = 72;

// The record's field widths less the terminator: a longer value would be cut by the load.
constexpr size_t Name_Chars = sizeof(ConnectionRecord::name) - 1;
constexpr size_t Server_Chars = sizeof(ConnectionRecord::server) - 1;
constexpr size_t Host_Chars = sizeof(ConnectionRecord::preferred_host_name) - 1;
constexpr size_t Port_Chars = sizeof(ConnectionRecord::port) - 1;
constexpr size_t Device_Id_Chars = sizeof(ConnectionRecord::device_id) - 1;
constexpr size_t Columns_Chars = sizeof(ConnectionRecord::columns) - 1;
constexpr size_t Rows_Chars = sizeof(ConnectionRecord::rows) - 1;
constexpr size_t Hotkey_Chars = sizeof(ConnectionRecord::hot_key) - 1;
constexpr size_t Grammar_Chars = sizeof(ConnectionRecord::voice_grammar) - 1;

std::string Banner_Line(const char* text, char fill) {
    std::string line = ";";
    line += text;
    line.resize(Banner_Chars - 1, fill);
    line += ';';
    return line;
}

// Whole UTF-8 characters only: a cut never splits one.
std::string Cut_Whole_Chars(std::string text, size_t chars) {
    if (text.size() <= chars) return text;
    size_t n = chars;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    text.resize(n);
    return text;
}

// A value on one line: no line break or NUL can end it early or start a new key.
std::string Clean(std::string text, bool unquote) {
    text.erase(std::remove_if(text.begin(), text.end(),
                              [unquote](char c) {
                                  return c == '\r' || c == '\n' || c == '\0' ||
                                         (unquote && c == '"');
                              }),
               text.end());
    return text;
}

void Append_Line(std::string& out, const char* key, const std::string& value) {
    out += key;
    out += '=';
    out += value;
    out += "\r\n";
}

std::string Key_Text(KeyCode code) {
    if (code == 0) return std::string();
    char text[16];
    std::snprintf(text, sizeof(text), "[key=%06X]", static_cast<unsigned>(code));
    return text;
}

void Append_Section(std::string& out, int number, const ConnectionRow& row) {
    char header[32];
    std::snprintf(header, sizeof(header), "\r\n[connection%d]\r\n", number);
    out += header;
    Append_Line(out, "name", Cut_Whole_Chars(Clean(row.name, false), Name_Chars));
    std::string server = Cut_Whole_Chars(Clean(row.server, false), Server_Chars);
    if (server.empty()) server = Demo_Server_Host;
    Append_Line(out, "server", server);
    const std::string host = Cut_Whole_Chars(Clean(row.host_name, true), Host_Chars);
    Append_Line(out, "preferred_host_name", host.empty() ? host : "\"" + host + "\"");
    Append_Line(out, "port", Cut_Whole_Chars(Clean(row.port, false), Port_Chars));
    Append_Line(out, "deviceid", Cut_Whole_Chars(Clean(row.device_id, false), Device_Id_Chars));
    Append_Line(out, "columns", Cut_Whole_Chars(Clean(row.columns, false), Columns_Chars));
    Append_Line(out, "rows", Cut_Whole_Chars(Clean(row.rows, false), Rows_Chars));
    std::string hotkey = Cut_Whole_Chars(Clean(row.hotkey, false), Hotkey_Chars);
    if (hotkey.compare(0, 5, "[KEY=") == 0) hotkey.replace(1, 3, "key");
    Append_Line(out, "hotkey", hotkey);
    const std::string grammar = Cut_Whole_Chars(Clean(row.voice_grammar, true), Grammar_Chars);
    Append_Line(out, "voice_grammar", grammar.empty() ? grammar : "\"" + grammar + "\"");
}

void Set_Record(int n, const ConnectionRow& row) {
    const auto set = [n](int field, const std::string& text) {
        const std::u16string wide(text.begin(), text.end());
        Connections_Set_Field(n, field, wide.c_str());
    };
    // The table holds bytes: the texts go in as they are, one byte a unit.
    set(CONNECTION_FIELD_NAME, Clean(row.name, false));
    set(CONNECTION_FIELD_SERVER, Clean(row.server, false));
    set(CONNECTION_FIELD_PREFERRED_HOST, Clean(row.host_name, true));
    set(CONNECTION_FIELD_PORT, Clean(row.port, false));
    set(CONNECTION_FIELD_DEVICE_ID, Clean(row.device_id, false));
    set(CONNECTION_FIELD_COLUMNS, Clean(row.columns, false));
    set(CONNECTION_FIELD_ROWS, Clean(row.rows, false));
    set(CONNECTION_FIELD_HOT_KEY, Clean(row.hotkey, false));
    set(CONNECTION_FIELD_VOICE_GRAMMAR, Clean(row.voice_grammar, true));
}

}  // namespace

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
        if (i + 1 < std::size(banner)) out += "\r\n";
    }
    out += "\r\n\r\n[defaults]\r\n";
    Append_Line(out, "previous_connection", Key_Text(previous));
    Append_Line(out, "next_connection", Key_Text(next));
    const size_t count = std::min(rows.size(), static_cast<size_t>(CONNECTIONS_MAX));
    for (size_t i = 0; i < count; ++i)
        Append_Section(out, static_cast<int>(i) + 1, rows[i]);
    return out;
}

int Write_Connections(const std::vector<ConnectionRow>& rows) {
    if (rows.empty()) return 0;
    const size_t count = std::min(rows.size(), static_cast<size_t>(CONNECTIONS_MAX));
    for (size_t i = 0; i < count; ++i)
        if (!rows[i].name.empty()) Set_Record(static_cast<int>(i), rows[i]);
    const char* path = Platform_Get_Ini_File_Name(PLATFORM_INI_CONNECTIONS);
    if (path == nullptr || *path == '\0') {
        Log_Info("failed to read file: %s\n", Connections_File_Name);
        return 0;
    }
    const std::string text =
        Connections_File_Text(rows, Connections_Previous_Key(), Connections_Next_Key());
    if (Ini_Write_File(path, text) != 0) {
        Log_Info("connections: error writing to INI file\n");
        return 0;
    }
    return 1;
}
