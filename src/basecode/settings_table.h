// The settings tables: one row per key of a settings file, giving its name, external number,
// type, storage slot and built-in default, and the accessors that turn a row number into an ini
// engine call. The main table (quorvant.ini) also keeps each row's current value in memory,
// which the settings load fills; the other five tables are constant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

// Row types.
enum : int32_t {
    SETTING_INT = 0,   // written "%d"
    SETTING_HEX = 1,   // shown "0x%06X"
    SETTING_TEXT = 2,  // text
    SETTING_NONE = 3,  // marker row, carries no value
};

struct SettingRow {
    const char* name;
    int32_t number;  // external number 1..293 (pushed configuration, configuration scans); 0 none
    int32_t type;
    int32_t slot;              // storage slot of the ini engine
    int32_t value;             // built-in default of number rows
    const char* default_text;  // built-in default of text rows; null for other rows
};

// Errors of the table checks.
enum : int {
    SETTING_ERR_RANGE = 800,    // row number out of range
    SETTING_ERR_SECTION = 801,  // the row's slot is not usable
    SETTING_ERR_ENTRY = 802,    // the row has no name
};

// Host of the demo server: default of demo_server and the host a new quorvant.ini is seeded
// with. The simulator's demo runs beside the client.
constexpr const char* Demo_Server_Host = "localhost";

// ---- Main table (quorvant.ini) ----

// Row numbers: row 0 is the marker row "NONE", then CFG_<ID> for each row of settings_list.h.
enum : int {
    CFG_NONE = 0,
#define QV_SETTING(row, id, ...) CFG_##id,
#include "basecode/settings_list.h"
    Config_Rows_End,  // one past the last row
};

constexpr int Config_Row_Count = Config_Rows_End;
// Config_Find_Row's answer when nothing matches.
constexpr int Config_Not_Found = Config_Row_Count;
constexpr int Config_Max_Number = 293;

// A row's value in the working configuration: text for text rows, else a number (the value's
// bits for hexadecimal rows).
template <int32_t Type>
using SettingFieldType = std::conditional_t<Type == SETTING_TEXT, std::string, int32_t>;

// Row n (0..255); null outside.
const SettingRow* Config_Row(int n);
// The built-in default of a number row; screen_rows and screen_cols follow the screen.
int32_t Config_Default_Int(int n);

// The current value of a row in memory: the built-in default until loading sets it.
struct SettingValue {
    int32_t value = 0;
    std::string text;
    bool allocated = false;  // text is a value set by loading, not the built-in default
    bool changed = false;    // loading has set the row from the file
};
// A copy, safe to keep while another thread loads.
SettingValue Config_Memory(int n);
// Setters of the in-memory row (n below 255; others are ignored); none touches a file.
void Config_Set_Memory_Int(int n, int32_t value);
void Config_Set_Memory_Text(int n, const std::string& text);
void Config_Set_Memory_Changed(int n, bool changed);
// Puts the built-in default text back and clears the allocated flag.
void Config_Restore_Default_Text(int n);
// Every row back to its built-in default (screen sizes from the current screen geometry).
void Config_Reset_Memory();

// 0 for a row 1..255 with a usable slot; else the error, reported.
int Config_Check_Row(int n);
// The file's value, or the row's in-memory value when the key is missing (-1 without
// use_default). 0 for a bad row.
int Config_Get_Int(int n, int use_default);
int Config_Get_Hex(int n);
// Into out; the row's current text when the key is missing. Returns the length, 0 for a bad row.
int Config_Get_String(int n, char* out, size_t size);
// Write to quorvant.ini; the ini engine's result, or the check's error for a bad row. An empty
// text also empties the row's text in memory. sys_pass is written as a hash.
int Config_Set_Int(int n, int value);
int Config_Set_String(int n, const char* text);
// "%s=%u" / "%s=%s" with the row's name; secrets show as "****".
void Config_Log_Int(int n, uint32_t value);
void Config_Log_String(int n, const char* text);
// kind 'C': the row named text (exact case); 'D': the row with external number text (1..293).
// Config_Not_Found when none.
int Config_Find_Row(char kind, const char* text);
// True for rows whose value is a secret (never logged or shown).
bool Config_Is_Secret(int n);

// ---- session.ini ----

// Row numbers, each with its section and key. The [server1] rows stand for every
// [serverN] section (Server_Session_*); the [connections] functions key any row's name with
// the connection's number.
enum SessionIniRow : int {
    SESSION_ROW_NONE = 0,
    SESSION_ROW_ID = 1,                  // [defaults] session_id
    SESSION_ROW_NUMBER = 2,              // [defaults] session_number
    SESSION_ROW_FONT_SIZE = 3,           // [defaults] font_size
    SESSION_ROW_REG_IP = 4,              // [defaults] reg_ip
    SESSION_ROW_REG_PORT = 5,            // [defaults] reg_port
    SESSION_ROW_ALT_ID = 6,              // [alternate] alternate_id
    SESSION_ROW_ALT_NUMBER = 7,          // [alternate] alternate_number
    SESSION_ROW_ALT_FONT_SIZE = 8,       // [alternate] alternate_font_size
    SESSION_ROW_ALT_REG_IP = 9,          // [alternate] alternate_reg_ip
    SESSION_ROW_ALT_REG_PORT = 10,       // [alternate] alternate_reg_port
    SESSION_ROW_SERVER_CURRENT = 11,     // [server1] current_server
    SESSION_ROW_SERVER_ID = 12,          // [server1] session_id
    SESSION_ROW_SERVER_NUMBER = 13,      // [server1] session_number
    SESSION_ROW_SERVER_ALT_ID = 14,      // [server1] alternate_id
    SESSION_ROW_SERVER_ALT_NUMBER = 15,  // [server1] alternate_number
    SESSION_ROW_CONNECTIONS_ID = 16,     // [connections] session_id
    SESSION_ROW_CONNECTIONS_PORT = 17,   // [connections] session_port
};
constexpr int Session_Ini_Rows = 18;
const SettingRow* Session_Ini_Row(int n);
int Session_Ini_Check(int n);
int Session_Ini_Get_Int(int n);
int Session_Ini_Get_Hex(int n);
int Session_Ini_Get_String(int n, char* out, size_t size);
int Session_Ini_Set_String(int n, const char* text);
int Session_Ini_Set_Int(int n, int value);
// Written as "0x" and eight digits.
int Session_Ini_Set_Hex(int n, uint32_t value);

// ---- session.ini [server1]..[server10]: the key from the session.ini table ----

constexpr int Server_Section_Rows = 11;
const SettingRow* Server_Section_Row(int server);
// 0 for server 1..10; else the error, reported as for servers.ini.
int Server_Section_Check(int server);
int Server_Session_Get_Int(int server, int n);
int Server_Session_Get_String(int server, int n, char* out, size_t size);
int Server_Session_Set_Int(int server, int n, int value);
int Server_Session_Set_String(int server, int n, const char* text);
int Server_Session_Has_Value(int server, int n);

// ---- servers.ini ----

// Row numbers: server n (1..10) is row n.
enum ServersIniRow : int {
    SERVERS_ROW_FIRST_SERVER = 1,        // [servers] server1
    SERVERS_ROW_ALLOW_QUIT = 12,         // [options] allow_quit
    SERVERS_ROW_FAILOVER_OPTIONAL = 13,  // [options] failover_optional
    SERVERS_ROW_FAILOVER_RETRIES = 14,   // [options] failover_retries
    SERVERS_ROW_MENU_KEY = 15,           // [options] server_menu_key
};

constexpr int Servers_Ini_Rows = 16;
const SettingRow* Servers_Ini_Row(int n);
int Servers_Ini_Check(int n);
int Servers_Ini_Get_Int(int n);
int Servers_Ini_Get_Hex(int n);
int Servers_Ini_Get_String(int n, char* out, size_t size);
void Servers_Ini_Log_Int(int n, uint32_t value);
void Servers_Ini_Log_Hex(int n, uint32_t value);
void Servers_Ini_Log_String(int n, const char* text);

// ---- colors.ini: rows 1..16 [foreground], 18..33 [background], COLORREF values ----

// Colour i is row COLORS_ROW_FIRST_FOREGROUND + i, and the same in the background.
enum ColorsIniRow : int {
    COLORS_ROW_FIRST_FOREGROUND = 1,
    COLORS_ROW_LAST_FOREGROUND = 16,
    COLORS_ROW_FIRST_BACKGROUND = 18,
    COLORS_ROW_LAST_BACKGROUND = 33,
};

constexpr int Colors_Ini_Rows = 35;
const SettingRow* Colors_Ini_Row(int n);
int Colors_Ini_Check(int n);
// Reads the colour into *out (low 24 bits); 1 when it differs from the built-in default.
// 0 for a bad row (out untouched).
int Colors_Get_Value(int n, uint32_t* out);
// The colour's name; null for a bad row.
const char* Colors_Get_Name(int n);

// ---- connections.ini ----

// Row numbers: connection n (1..10) is row n.
enum ConnectionsIniRow : int {
    CONNECTIONS_ROW_FIRST = 1,      // [connection1]
    CONNECTIONS_ROW_DEFAULTS = 11,  // [defaults]
};

constexpr int Connections_Ini_Rows = 12;
const SettingRow* Connections_Ini_Row(int n);
int Connections_Ini_Check(int n);
int Connections_Ini_Get_String(int n, char* out, size_t size);
// The row's whole section as "key=value~key=value".
int Connections_Ini_Get_Entries(int n, char* out, size_t size);

// ---- session.ini [connections]: key = the session.ini row's name and the connection number ----

int Connection_Session_Get_String(int connection, int n, char* out, size_t size);
int Connection_Session_Get_Int(int connection, int n);
int Connection_Session_Set_String(int connection, int n, const char* text);
int Connection_Session_Set_Int(int connection, int n, int value);

// ---- voice.ini ----

constexpr int Voice_Ini_Rows = 5;
const SettingRow* Voice_Ini_Row(int n);
int Voice_Ini_Check(int n);
int Voice_Ini_Get_Int(int n);
int Voice_Ini_Set_Int(int n, int value);
void Voice_Ini_Log_Int(int n, int value);
void Voice_Ini_Log_String(int n, const char* text);
