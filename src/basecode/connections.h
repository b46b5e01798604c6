// The connection list: connections.ini describes up to ten named connections (sessions)
// that the client switches between, each with its server, preferred host, port, device id,
// screen size, hot key and voice grammar. max_connections says how many are in use (0: no
// list); connection_index is the current one, 1-based. The connection menu, the Switch
// Connection dialog, the hot keys and the connection mnemonics all work on this table.
//
// The client thread loads the table at its start and the window thread reloads it after the
// configuration dialog, while both read it: each load or change publishes a new copy, never
// changed again, and a reader takes one copy whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "basecode/key_record.h"

constexpr int CONNECTIONS_MAX = 10;     // records connections.ini fills
constexpr int CONNECTION_RECORDS = 11;  // the table
// A connection's client session port when none is set: this plus its record index.
constexpr int Connection_Base_Local_Port = 3776;
// Longest value taken from the file, before it is cut to its field.
constexpr size_t Connection_Value_Max = 256;
// The screen size a connection may set: the ranges the connection grid accepts.
constexpr int Connection_Rows_Min = 5;
constexpr int Connection_Rows_Max = 28;
constexpr int Connection_Cols_Min = 10;
constexpr int Connection_Cols_Max = 132;

struct ConnectionRecord {
    char name[256];  // empty: not in use
    char server[256];
    char preferred_host_name[256];
    char port[6];
    int32_t local_port;
    char device_id[16];
    // The size in its shortest decimal form, or empty: a value out of range is not kept, as
    // a longer text cut to the field would be another size. Read through Connections_Record_Size.
    char columns[4];
    char rows[3];
    char hot_key[64];  // "[key=XXXXXX]"
    char voice_grammar[260];
    int32_t valid;
    // Not from the file: 1 while a session is open on it (this instance's or, with several
    // instances, another's), as the instances' shared table says.
    int32_t local_state;
};

// One published table.
struct ConnectionsTable {
    ConnectionRecord records[CONNECTION_RECORDS] = {};
    int in_use = 0;
    int index = 0;  // 1-based current connection, 0 none
    KeyCode previous_key = 0;
    KeyCode next_key = 0;
};
// The current table; it stays as it is while held. Any thread.
std::shared_ptr<const ConnectionsTable> Connections_Snapshot();

// Field numbers of Connections_Set_Field, in the order of the file's key table.
enum : int {
    CONNECTION_FIELD_NAME = 0,
    CONNECTION_FIELD_SERVER = 1,
    CONNECTION_FIELD_PREFERRED_HOST = 2,
    CONNECTION_FIELD_PORT = 3,
    CONNECTION_FIELD_DEVICE_ID = 5,
    CONNECTION_FIELD_COLUMNS = 6,
    CONNECTION_FIELD_ROWS = 7,
    CONNECTION_FIELD_HOT_KEY = 8,
    CONNECTION_FIELD_VOICE_GRAMMAR = 9,
};

// The bytes of field's text in a record, its terminator included; 0 for no such field.
size_t Connections_Field_Size(int field);
// What a record keeps of a field's value as connections.ini holds it: the two paths
// (preferred host name, voice grammar) without the double quotes they are written in and with
// '/' separators; every value cut to Connection_Value_Max bytes. Storing cuts it to the field.
std::string Connections_Value_Of(int field, std::string_view value);
// A connection's server: a dotted IPv4 address, or a host name, which is any other text that
// does not read as four numbers ("+10.0.0.5" and " 10.0.0.5" are neither). Empty is invalid.
bool Connections_Server_Valid(const char* server);

// The number a rows or columns value (CONNECTION_FIELD_ROWS, CONNECTION_FIELD_COLUMNS) gives,
// read whole without the white space around it: a decimal number within the field's range,
// else 0.
int Connections_Size_Value(int field, std::string_view value);
// A record's rows and columns when both are valid; false, with both 0, otherwise. Every reader
// of a connection's size takes it here, so the load and a switch agree.
bool Connections_Record_Size(const ConnectionRecord& r, int* rows, int* cols);

// Loads and validates connections.ini; with notify the main frame builds its connection
// menu. 0.
int Connections_Load(int notify);
// Reads and validates connections.ini for wanted connections in use as the load does, into
// out only: nothing is published and no setting changes. False when that gives no list (out
// then holds what was read, its in_use 0).
bool Connections_Read(int wanted, ConnectionsTable* out);
// Back to the empty table of a process that has loaded no list; writes nothing.
void Connections_Reset();
// Connections in use; 0 while there is no list.
int Connections_In_Use();
int Connections_Get_Index();
// Takes 0..10; other values and an unchanged one are ignored. Stores connection_index.
void Connections_Set_Index(int n);
// Record n (0..10) of the current table, which the pointer keeps; null outside.
std::shared_ptr<const ConnectionRecord> Connections_Get_Record(int n);
// Sets the local state of record n (0..10); others are ignored. A load clears every state.
void Connections_Set_Local_State(int n, int32_t state);
// The preferred host name of record n (0..10); empty outside.
std::string Connections_Get_Host(int n);
// Sets one field of record n (0..10) from UTF-16 text narrowed to bytes, cut to the field;
// rows and columns are taken whole as the load takes them (empty when not valid).
// 0, or -1 for a bad record or field.
int Connections_Set_Field(int n, int field, const char16_t* text);
// The record index of the first connection in use whose hot key is the key; -1 when none
// matches or the match is the current connection.
int Connections_Find_Hotkey(KeyCode key);
// The [defaults] keys that switch to the previous and the next connection; 0 when unset.
KeyCode Connections_Previous_Key();
KeyCode Connections_Next_Key();
// What Connections_Session_Action does with the current connection's session.ini keys.
enum ConnectionsSessionAction : int {
    CONNECTIONS_SESSION_LOAD = 0,   // into the session: id, session port, registration port
    CONNECTIONS_SESSION_STORE = 1,  // from the session: id and registration port
};
// 0, or -1 for another action; 0 without a list.
int Connections_Session_Action(int action);
