/*
 * Reads the connection list from its ini file, checks each named record and publishes the result
 * as an immutable table behind a shared pointer. Readers take that pointer and keep a consistent
 * table, while writers copy it, edit the copy and swap it in under one build lock. A load also
 * settles which connection is current and, when that record is valid, hands its server, port and
 * screen size to the settings, the connect code and the screen. Connections are counted from 1 in
 * the index setting and from 0 in the record array, so code that crosses between them subtracts
 * one. Separate calls move the session id and ports between the running session's ini and the one
 * kept for each connection.
 */
#include "basecode/connections.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/err_report.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "basecode/session_identity.h"
#include "basecode/settings_table.h"
#include "basecode/unicode.h"
#include "basecode/wkzlib.h"
#include "platform/file_layer.h"
#include "platform/paths.h"
#include "platform/window_port.h"

namespace {

// Room for one ini section, whose entries arrive as a single text with '~' between them.
constexpr size_t Section_Text_Bytes = 4096;

// "[key=" and six hexadecimal digits and "]".
constexpr std::string_view Key_Prefix = "[key=";
// 5 characters of prefix, 6 digits and the closing bracket: 5 + 6 + 1 = 12.
constexpr size_t Key_Text_Chars = 12;
constexpr size_t Key_Digits = 6;

// Points into a record's own array and is usable only while that record lives. The size includes
// the terminating NUL.
struct ConnectionField {
    char* text;
    size_t size;
};

// The file's keys in the order that gives the field numbers; the second "port" is never
// reached and stands for the local port, which the file cannot set.
constexpr const char* Key_Table[] = {
    "name", "server", "preferred_host_name", "port", "port", "deviceid", "columns",
    "rows", "hotkey", "voice_grammar"};
constexpr int Key_Count = static_cast<int>(sizeof(Key_Table) / sizeof(Key_Table[0]));

// A connection's size needs no cut to fit the screen.
static_assert(Connection_Rows_Max <= PSPACE_MAX_ROWS && Connection_Cols_Max <= PSPACE_MAX_COLS);

// Every writer (a load, a change of index, state or field) holds g_connections_build from taking
// the current table to publishing its new copy, so no change is lost between two writers.
std::mutex g_connections_build;
// Guards g_connections only; readers hold it just long enough to copy the pointer. A published
// table is never changed again.
std::mutex g_connections_mutex;
// Starts as an empty table, not null, so a snapshot taken before the first load can be read
// without a check.
std::shared_ptr<const ConnectionsTable> g_connections = std::make_shared<const ConnectionsTable>();

// The caller holds g_connections_build. The new table is allocated before the pointer's lock is
// taken, so readers wait only for the swap. Readers still holding the previous table keep it alive
// until they let go.
void Publish_Table(ConnectionsTable table) {
    auto next = std::make_shared<const ConnectionsTable>(std::move(table));
    std::lock_guard<std::mutex> lock(g_connections_mutex);
    g_connections = std::move(next);
}

// Copies the current table, lets change edit the copy and publishes it when change says so.
template <typename Change>
void Update(Change change) {
    // The lock order is the build lock first, then the pointer's lock inside Connections_Snapshot
    // and Publish_Table. The mutex is not recursive: a change that calls Update or
    // Connections_Load would deadlock.
    std::lock_guard<std::mutex> build(g_connections_build);
    ConnectionsTable table = *Connections_Snapshot();
    if (change(table)) Publish_Table(std::move(table));
}

// The field of number n, or {null, 0} for the local port and numbers outside the table.
ConnectionField Field_Of(ConnectionRecord& r, int n) {
    switch (n) {
        case CONNECTION_FIELD_NAME:
            return {r.name, sizeof(r.name)};
        case CONNECTION_FIELD_SERVER:
            return {r.server, sizeof(r.server)};
        case CONNECTION_FIELD_PREFERRED_HOST:
            return {r.preferred_host_name, sizeof(r.preferred_host_name)};
        case CONNECTION_FIELD_PORT:
            return {r.port, sizeof(r.port)};
        case CONNECTION_FIELD_DEVICE_ID:
            return {r.device_id, sizeof(r.device_id)};
        case CONNECTION_FIELD_COLUMNS:
            return {r.columns, sizeof(r.columns)};
        case CONNECTION_FIELD_ROWS:
            return {r.rows, sizeof(r.rows)};
        case CONNECTION_FIELD_HOT_KEY:
            return {r.hot_key, sizeof(r.hot_key)};
        case CONNECTION_FIELD_VOICE_GRAMMAR:
            return {r.voice_grammar, sizeof(r.voice_grammar)};
        // The zero size is what Connections_Field_Size passes on and Connections_Set_Field uses to
        // refuse such a field.
        default:
            return {nullptr, 0};
    }
}

bool Is_Size_Field(int field) {
    return field == CONNECTION_FIELD_ROWS || field == CONNECTION_FIELD_COLUMNS;
}

// What a size field keeps of a whole value: the number, or nothing when it is not valid.
std::string Size_Text(int field, std::string_view value) {
    const int number = Connections_Size_Value(field, value);
    return number > 0 ? std::to_string(number) : std::string();
}

// Cuts the value to the field and ends it with NUL. The field must be a real one: with size 0 the
// subtraction would wrap round and the last line would write through null.
void Store(const ConnectionField& f, std::string_view value) {
    const size_t n = std::min(value.size(), f.size - 1);
    // An empty view may have a null data pointer, which memcpy must not be given even for no
    // bytes.
    if (n > 0) std::memcpy(f.text, value.data(), n);
    f.text[n] = '\0';
}

// The result is a view into text, without a copy, so text must outlive it. For example "  80 \r\n"
// gives "80".
std::string_view Trim_Value(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Empty parts are kept: "a~~b" gives three parts and an empty text gives one. The callers drop
// them because they hold no '='. The parts are views into text, which must stay unchanged while
// they are used.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// The key code of "[key=XXXXXX]"; false for any other text.
bool Parse_Key_Text(std::string_view text, KeyCode* out) {
    // The length is tested first, so the fixed offsets below stay inside the text. "[key=00000D]"
    // has the 12 characters needed; a shorter digit group is refused, not padded.
    if (text.size() != Key_Text_Chars || text.substr(0, Key_Prefix.size()) != Key_Prefix ||
        text.back() != ']')
        return false;
    const std::string_view digits = text.substr(Key_Prefix.size(), Key_Digits);
    if (!std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
        return false;
    *out = Hex_To_Int(digits.data(), static_cast<int>(Key_Digits));
    return true;
}

// When a key is given twice the later well-formed entry wins. An entry with a malformed key text
// changes nothing.
void Read_Defaults(ConnectionsTable& g) {
    char text[Section_Text_Bytes] = {};
    Connections_Ini_Get_Entries(CONNECTIONS_ROW_DEFAULTS, text, sizeof(text));
    for (std::string_view item : Split(text, '~')) {
        item = Trim_Value(item);
        // Only the first '=' separates name from value. In "next_connection=[key=00000D]" the
        // second one belongs to the value and must reach Parse_Key_Text.
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key(Trim_Value(item.substr(0, eq)));
        KeyCode code = 0;
        if (!Parse_Key_Text(Trim_Value(item.substr(eq + 1)), &code)) continue;
        if (strcasecmp(key.c_str(), "previous_connection") == 0) g.previous_key = code;
        if (strcasecmp(key.c_str(), "next_connection") == 0) g.next_key = code;
    }
}

// The values a record's validation takes whole: a longer text cut to its field would be
// another port or another size.
struct WholeValues {
    std::string port;
    std::string columns;
    std::string rows;
};

// Fills r from the section of record index and returns the uncut texts that Validate_Record needs.
// Unknown names are skipped, and a repeated name overwrites the earlier value. A value cannot
// contain '~', since that ends the entry.
WholeValues Read_Record(ConnectionRecord& r, int index) {
    WholeValues whole;
    char text[Section_Text_Bytes] = {};
    Connections_Ini_Get_Entries(CONNECTIONS_ROW_FIRST + index, text, sizeof(text));
    for (std::string_view item : Split(text, '~')) {
        item = Trim_Value(item);
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key(Trim_Value(item.substr(0, eq)));
        int n = 0;
        // The position found is the field number, so the order of Key_Table must match the field
        // constants: "HotKey" stops at 8. Reaching Key_Count means the name is unknown.
        while (n < Key_Count && strcasecmp(key.c_str(), Key_Table[n]) != 0)
            ++n;
        if (n == Key_Count) continue;
        const std::string value = Connections_Value_Of(n, Trim_Value(item.substr(eq + 1)));
        if (n == CONNECTION_FIELD_PORT) whole.port = value;
        if (n == CONNECTION_FIELD_COLUMNS) whole.columns = value;
        if (n == CONNECTION_FIELD_ROWS) whole.rows = value;
        // A size is stored as a checked number or as nothing; other values are cut to their field
        // here, after the whole text was set aside above.
        Store(Field_Of(r, n), Is_Size_Field(n) ? Size_Text(n, value) : value);
    }
    return whole;
}

// A size given in part or out of range is logged; the connection then sets no size (its
// fields hold only values in range, and a size needs both).
void Validate_Size(const ConnectionRecord& r, int index, const WholeValues& whole) {
    // No size at all is a normal entry and stays silent; one of the two without the other goes on
    // to be logged.
    if (whole.columns.empty() && whole.rows.empty()) return;
    if (Connections_Size_Value(CONNECTION_FIELD_COLUMNS, whole.columns) > 0 &&
        Connections_Size_Value(CONNECTION_FIELD_ROWS, whole.rows) > 0)
        return;
    Log_Info("%d) !!! invalid entry - '%s~%s~%s' !!!\n", index + 1, r.name, whole.columns.c_str(),
             whole.rows.c_str());
}

// Marks the record valid or not and returns the same answer. A bad size alone does not make it
// invalid; the server, the port and the local port decide.
bool Validate_Record(ConnectionRecord& r, int index, const WholeValues& whole) {
    Validate_Size(r, index, whole);
    // Gives each record its own local port by its place: the base for index 0, the base plus 2 for
    // index 2.
    if (r.local_port == 0) r.local_port = Connection_Base_Local_Port + index;
    const std::string& port_text = whole.port;
    // A text too long for r.port was cut when stored and could read as a different port. It
    // becomes -1 here, which the range test refuses.
    const long port = port_text.size() < sizeof(r.port) ? Decimal_Value(port_text) : -1;
    const bool ok = Connections_Server_Valid(r.server) && port >= 1 && port <= 65535 &&
                    r.local_port >= 1 && r.local_port <= 65535;
    if (!ok) {
        Log_Info("%d) !!! invalid entry - '%s~%s~%s' !!!\n", index + 1, r.name, r.server,
                 port_text.c_str());
        // Done after the log line, so the log still shows the name from the file. The record at
        // index 2 becomes "CONNECTION 3".
        std::snprintf(r.name, sizeof(r.name), "CONNECTION %d", index + 1);
        r.valid = 0;
    } else {
        r.valid = 1;
    }
    return ok;
}

void Log_Header(const ConnectionsTable& g, const char* file) {
    Log_Info("[--- %s ---]\n", file);
    if (g.previous_key == 0 && g.next_key == 0) return;
    Log_Info("[defaults]\n");
    if (g.previous_key != 0)
        Log_Info("previous_connection=[key=0X%06X]\n", static_cast<unsigned>(g.previous_key));
    if (g.next_key != 0)
        Log_Info("next_connection=[key=0X%06X]\n", static_cast<unsigned>(g.next_key));
}

void Log_Record(const ConnectionRecord& r, int index) {
    Log_Info("%d) %s~%s~%s~%s~%s~%s~%s~%s~%s\n", index + 1, r.name, r.preferred_host_name, r.server,
             r.port, r.device_id, r.columns, r.rows, r.hot_key, r.voice_grammar);
}

// The session size from a record's rows and columns, when both are valid.
void Take_Size(const ConnectionRecord& r) {
    // Rows and columns are set together or not at all; without a valid pair the session keeps the
    // size it has.
    int rows = 0;
    int cols = 0;
    if (!Connections_Record_Size(r, &rows, &cols)) return;
    Screen_Set_Session_Rows(rows);
    Screen_Set_Session_Cols(cols);
}

// The current connection's server becomes the host the client connects to.
void Drive_Session(const ConnectionRecord& r) {
    // Needs a valid record: the port is then within 1..65535 and fits the 16-bit cast below. The
    // two settings are written only where they differ from the working ones, but the connect code
    // is told every time.
    const auto cfg = Config_Working();
    const long port = Decimal_Value(r.port);
    if (cfg->host_ip != r.server) Config_Set_String(CFG_HOST_IP, r.server);
    if (cfg->host_port != port) Config_Set_Int(CFG_HOST_PORT, static_cast<int>(port));
    Connect_Set_Server(r.server, static_cast<uint16_t>(port));
    Take_Size(r);
}

// Publishes a table without a list (its keys kept).
void No_List(ConnectionsTable& g) {
    // The caller holds g_connections_build and must not use g afterwards, since it is moved into
    // the published table.
    g.in_use = 0;
    if (Config_Get_Int(CFG_CONNECTION_INDEX, 1) != 0) Config_Set_Int(CFG_CONNECTION_INDEX, 0);
    g.index = 0;
    Publish_Table(std::move(g));
}

}  // namespace

// Measures a throwaway record through Field_Of, so the sizes are kept in one place. 0 means that
// the field cannot be set.
size_t Connections_Field_Size(int field) {
    ConnectionRecord probe{};
    return Field_Of(probe, field).size;
}

std::string Connections_Value_Of(int field, std::string_view value) {
    std::string text(value);
    if (field == CONNECTION_FIELD_PREFERRED_HOST || field == CONNECTION_FIELD_VOICE_GRAMMAR) {
        // The writer puts the two paths between double quotes: they are not part of the path.
        Str_Unquote(text.data(), false);
        // The unquoting works on the character buffer and cannot change the string's own length,
        // so the length is taken again from the terminating NUL.
        text.resize(std::strlen(text.c_str()));
        text = Platform_Slashes(text);
    }
    if (text.size() > Connection_Value_Max) text.resize(Connection_Value_Max);
    return text;
}

// Both limits are included. 0 stands for a value out of range or a field that is not a size, and
// callers test for more than 0.
int Connections_Size_Value(int field, std::string_view value) {
    const long number = Decimal_Value(Trim_Value(value));
    if (field == CONNECTION_FIELD_ROWS)
        return number >= Connection_Rows_Min && number <= Connection_Rows_Max
                   ? static_cast<int>(number)
                   : 0;
    if (field == CONNECTION_FIELD_COLUMNS)
        return number >= Connection_Cols_Min && number <= Connection_Cols_Max
                   ? static_cast<int>(number)
                   : 0;
    return 0;
}

// Gives both numbers or two zeros, so a caller never sees half a size.
bool Connections_Record_Size(const ConnectionRecord& r, int* rows, int* cols) {
    const int y = Connections_Size_Value(CONNECTION_FIELD_ROWS, r.rows);
    const int x = Connections_Size_Value(CONNECTION_FIELD_COLUMNS, r.columns);
    const bool valid = y > 0 && x > 0;
    *rows = valid ? y : 0;
    *cols = valid ? x : 0;
    return valid;
}

bool Connections_Server_Valid(const char* server) {
    if (server == nullptr || *server == '\0') return false;
    const int ip = Parse_IPv4(server);
    return ip == 0 || ip == 1;
}

// Take one snapshot and read everything from it: two calls may return different tables if a writer
// publishes in between.
std::shared_ptr<const ConnectionsTable> Connections_Snapshot() {
    std::lock_guard<std::mutex> lock(g_connections_mutex);
    return g_connections;
}

// Only fills *out; publishing and the index setting are left to the caller. True means at least
// one usable connection. On false the table may still hold the default keys and the records that
// were read.
bool Connections_Read(int wanted, ConnectionsTable* out) {
    ConnectionsTable& g = *out;
    g = ConnectionsTable{};
    // A negative setting becomes 0, which means no list. The upper limit keeps in_use, and so
    // every index checked against it, inside the record array.
    wanted = std::clamp(wanted, 0, CONNECTIONS_MAX);
    if (wanted == 0) return false;
    const char* file = Platform_Get_Ini_File_Name(PLATFORM_INI_CONNECTIONS);
    if (file == nullptr) {
        Lib_Log_Error("failed to read file: %s\n", "connections.ini");
        return false;
    }
    // An empty file is treated like a missing one.
    if (Platform_File_Size(Ini_Slot_Path(Connections_Ini_Row(CONNECTIONS_ROW_FIRST)->slot)) <= 0) {
        Lib_Log_Error("max_connections=%d, file missing=[%s]\n", wanted, file);
        return false;
    }

    Read_Defaults(g);
    WholeValues whole[CONNECTIONS_MAX];
    for (int i = 0; i < CONNECTIONS_MAX; ++i)
        whole[i] = Read_Record(g.records[i], i);
    int valid = 0;
    for (int i = 0; i < CONNECTIONS_MAX; ++i) {
        // A record without a name is an unused place: it is passed over before validation, so it
        // is neither logged as invalid nor given a local port.
        if (g.records[i].name[0] == '\0' || !Validate_Record(g.records[i], i, whole[i])) continue;
        if (valid++ == 0) Log_Header(g, file);
        Log_Record(g.records[i], i);
    }
    g.in_use = wanted;
    // in_use ends as the smaller of the two counts: 5 wanted with 3 valid gives 3, while 2 wanted
    // with 4 valid stays 2.
    if (valid < wanted) {
        Log_Info("connections: validated %d connections of %d\n", valid, wanted);
        g.in_use = valid;
    }
    return g.in_use > 0;
}

// Holds the build lock for the whole load, so an index or field change waits and then applies to
// the new table. For that reason it publishes directly and must not go through Update.
int Connections_Load(int notify) {
    std::lock_guard<std::mutex> build(g_connections_build);
    ConnectionsTable g;
    if (!Connections_Read(Config_Working()->max_connections, &g)) {
        No_List(g);
        return 0;
    }

    int index = Config_Get_Int(CFG_CONNECTION_INDEX, 1);
    if (index < 1 || index > g.in_use) {
        // A stale index (the list got shorter) starts again at the first connection.
        Log_Info("connection_index=%d out of range, using 1\n", index);
        index = 1;
    }
    g.index = index;
    Config_Set_Int(CFG_CONNECTION_INDEX, index);
    // Copied now because the table is moved away by the publishing below, and the record is still
    // needed after that.
    const ConnectionRecord current = g.records[index - 1];
    // Published before the frame hears of it, so its menu reads the new list.
    Publish_Table(std::move(g));
    if (notify != 0) Post_To_Frame(UWM_CONNECTIONS_MENU, 1);
    // The list keeps invalid records in their places, so the current one may be one of them:
    // its server and port would be saved as the host's and connected to.
    if (current.valid == 0) {
        Log_Info("connection %d is not valid: the session keeps its server\n", index);
        return 0;
    }
    Drive_Session(current);
    return 0;
}

// Replaces the table with an empty one; snapshots already taken stay readable. The saved index and
// the session's server are not touched.
void Connections_Reset() {
    std::lock_guard<std::mutex> build(g_connections_build);
    Publish_Table(ConnectionsTable{});
}

int Connections_In_Use() {
    return Connections_Snapshot()->in_use;
}

// Counted from 1; 0 when there is no list.
int Connections_Get_Index() {
    return Connections_Snapshot()->index;
}

// Accepts 0 to CONNECTIONS_MAX, not just up to in_use. The setting is saved while the build lock
// is held, so two callers cannot leave the file and the table with different indexes. The
// session's server is not switched here.
void Connections_Set_Index(int n) {
    Update([n](ConnectionsTable& g) {
        if (n < 0 || n > CONNECTIONS_MAX || n == g.index) return false;
        g.index = n;
        Config_Set_Int(CFG_CONNECTION_INDEX, n);
        return true;
    });
}

// n counts from 0, so the current connection is the index minus one. Null for a number outside the
// array.
std::shared_ptr<const ConnectionRecord> Connections_Get_Record(int n) {
    if (n < 0 || n >= CONNECTION_RECORDS) return nullptr;
    std::shared_ptr<const ConnectionsTable> table = Connections_Snapshot();
    const ConnectionRecord* record = &table->records[n];
    // The returned pointer addresses one record but shares ownership of the whole table, so the
    // record stays valid after a newer table is published.
    return std::shared_ptr<const ConnectionRecord>(std::move(table), record);
}

// Setting the state it already has publishes nothing, so readers keep the same table.
void Connections_Set_Local_State(int n, int32_t state) {
    if (n < 0 || n >= CONNECTION_RECORDS) return;
    Update([n, state](ConnectionsTable& g) {
        if (g.records[n].local_state == state) return false;
        g.records[n].local_state = state;
        return true;
    });
}

// Returns a copy, because the snapshot taken here is released when the statement ends.
std::string Connections_Get_Host(int n) {
    if (n < 0 || n >= CONNECTION_RECORDS) return {};
    return Connections_Snapshot()->records[n].preferred_host_name;
}

// n counts from 0. Returns -1 for a record or field that does not exist, else 0, even when the
// text was cut or a size was refused and stored empty. Null text clears the field. Only the table
// in memory changes.
int Connections_Set_Field(int n, int field, const char16_t* text) {
    if (n < 0 || n >= CONNECTION_RECORDS || Connections_Field_Size(field) == 0) return -1;
    const int units =
        text != nullptr ? static_cast<int>(std::char_traits<char16_t>::length(text)) : 0;
    Update([&](ConnectionsTable& g) {
        const ConnectionField f = Field_Of(g.records[n], field);
        if (!Is_Size_Field(field)) {
            Str_From_Wide_N(f.text, f.size, text != nullptr ? text : u"", units);
            return true;
        }
        // A size is converted into a buffer larger than its field and checked there. Cut to the
        // field first, a number out of range could pass as a smaller valid one.
        char whole[Connection_Value_Max + 1] = {};
        Str_From_Wide_N(whole, sizeof(whole), text != nullptr ? text : u"", units);
        Store(f, Size_Text(field, whole));
        return true;
    });
    return 0;
}

// Returns the place counted from 0, or -1 when no connection has the key or the match is already
// the current one. With the same key on two connections the first decides.
int Connections_Find_Hotkey(KeyCode key) {
    const std::shared_ptr<const ConnectionsTable> g = Connections_Snapshot();
    for (int i = 0; i < g->in_use; ++i) {
        const ConnectionRecord& r = g->records[i];
        KeyCode code = 0;
        if (r.name[0] == '\0' || !Parse_Key_Text(r.hot_key, &code)) continue;
        // Six hexadecimal digits hold 24 bits, so higher bits of the pressed key are ignored:
        // 0x0100000D matches "[key=00000D]".
        if (code != (key & 0xFFFFFFu)) continue;
        return i == g->index - 1 ? -1 : i;
    }
    return -1;
}

KeyCode Connections_Previous_Key() {
    return Connections_Snapshot()->previous_key;
}

KeyCode Connections_Next_Key() {
    return Connections_Snapshot()->next_key;
}

// Both actions work on the current index. To switch connections, a caller therefore stores before
// changing the index and loads after it. Without a list it returns 0 for whatever action is asked.
int Connections_Session_Action(int action) {
    const std::shared_ptr<const ConnectionsTable> g = Connections_Snapshot();
    if (g->in_use == 0 || g->index < 1 || g->index > CONNECTIONS_MAX) return 0;
    const int n = g->index;
    const ConnectionRecord& r = g->records[n - 1];
    switch (action) {
        case CONNECTIONS_SESSION_LOAD: {
            // The buffer must hold SESSION_ID_CHARS characters and a NUL; raising that constant
            // past 15 needs a larger array.
            char id[16] = {};
            Connection_Session_Get_String(n, SESSION_ROW_ID, id, SESSION_ID_CHARS + 1);
            Session_Ini_Set_String(SESSION_ROW_ID, id);
            Connect_Set_Session_Id(id);
            Session_Ini_Set_Int(SESSION_ROW_CONNECTIONS_PORT, r.local_port);
            Session_Ini_Set_Int(SESSION_ROW_REG_PORT,
                                Connection_Session_Get_Int(n, SESSION_ROW_REG_PORT));
            return 0;
        }
        // The id comes from the connect code's memory, the registration port from the session's
        // ini. The local port is not stored, since the table supplies it on every load.
        case CONNECTIONS_SESSION_STORE:
            Connection_Session_Set_String(n, SESSION_ROW_ID, Connect_Get_Session_Id().c_str());
            Connection_Session_Set_Int(n, SESSION_ROW_REG_PORT,
                                       Session_Ini_Get_Int(SESSION_ROW_REG_PORT));
            return 0;
        default:
            return -1;
    }
}
