/*
 * Checks a settings row number, finds its row and passes the row's slot, name and default to the
 * ini engine, which reads or writes one key. The file getters and setters run Check first, which
 * reports a bad number, and index a table only when it returns 0. For quorvant.ini a missing key
 * can fall back to the row's current value in memory, shared by all threads under one mutex; the
 * other tables fall back to the constant in the row. The server and connection functions take two
 * numbers: one picks the section or the key's suffix, the other the key's name and default. The
 * log functions use Loggable instead, so a bad number gives an UNKNOWN line and no error report.
 */
#include "basecode/settings_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "basecode/err_report.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/screen_geometry.h"

namespace {

// ---- The five constant tables (number is 0 in every row) ----

constexpr SettingRow Session_Rows[Session_Ini_Rows] = {
    {"NONE", 0, SETTING_NONE, 4, 0, nullptr},
    {"session_id", 0, SETTING_TEXT, 4, 0, "00000"},
    {"session_number", 0, SETTING_INT, 4, 1, nullptr},
    {"font_size", 0, SETTING_INT, 4, 11, nullptr},
    {"reg_ip", 0, SETTING_HEX, 4, 0, nullptr},
    {"reg_port", 0, SETTING_INT, 4, 0, nullptr},
    {"alternate_id", 0, SETTING_TEXT, 5, 0, "00000"},
    {"alternate_number", 0, SETTING_INT, 5, 2, nullptr},
    {"alternate_font_size", 0, SETTING_INT, 5, 0, nullptr},
    {"alternate_reg_ip", 0, SETTING_HEX, 5, 0, nullptr},
    {"alternate_reg_port", 0, SETTING_INT, 5, 0, nullptr},
    {"current_server", 0, SETTING_TEXT, 6, 0, "P"},
    {"session_id", 0, SETTING_TEXT, 6, 0, "00000"},
    {"session_number", 0, SETTING_INT, 6, 1, nullptr},
    {"alternate_id", 0, SETTING_TEXT, 6, 0, "00000"},
    {"alternate_number", 0, SETTING_INT, 6, 2, nullptr},
    {"session_id", 0, SETTING_TEXT, 16, 0, "00000"},
    {"session_port", 0, SETTING_INT, 16, 3771, nullptr},
};

// Server n keeps its session identity in session.ini [serverN], slot 5 + n.
constexpr SettingRow Server_Section_Table[Server_Section_Rows] = {
    {"NONE", 0, SETTING_NONE, 28, 0, nullptr}, {"server1", 0, SETTING_TEXT, 6, 0, ""},
    {"server2", 0, SETTING_TEXT, 7, 0, ""},    {"server3", 0, SETTING_TEXT, 8, 0, ""},
    {"server4", 0, SETTING_TEXT, 9, 0, ""},    {"server5", 0, SETTING_TEXT, 10, 0, ""},
    {"server6", 0, SETTING_TEXT, 11, 0, ""},   {"server7", 0, SETTING_TEXT, 12, 0, ""},
    {"server8", 0, SETTING_TEXT, 13, 0, ""},   {"server9", 0, SETTING_TEXT, 14, 0, ""},
    {"server10", 0, SETTING_TEXT, 15, 0, ""},
};

// Position is the row number, so the order must match ServersIniRow. The marker at row 11
// separates the ten servers from the options and puts allow_quit at row 12; removing it would
// shift the four option rows down by one.
constexpr SettingRow Servers_Rows[Servers_Ini_Rows] = {
    {"NONE", 0, SETTING_NONE, 28, 0, nullptr},
    {"server1", 0, SETTING_TEXT, 28, 0, ""},
    {"server2", 0, SETTING_TEXT, 28, 0, ""},
    {"server3", 0, SETTING_TEXT, 28, 0, ""},
    {"server4", 0, SETTING_TEXT, 28, 0, ""},
    {"server5", 0, SETTING_TEXT, 28, 0, ""},
    {"server6", 0, SETTING_TEXT, 28, 0, ""},
    {"server7", 0, SETTING_TEXT, 28, 0, ""},
    {"server8", 0, SETTING_TEXT, 28, 0, ""},
    {"server9", 0, SETTING_TEXT, 28, 0, ""},
    {"server10", 0, SETTING_TEXT, 28, 0, ""},
    {"NONE", 0, SETTING_NONE, 28, 0, nullptr},
    {"allow_quit", 0, SETTING_INT, 29, 1, nullptr},
    {"failover_optional", 0, SETTING_INT, 29, 1, nullptr},
    {"failover_retries", 0, SETTING_INT, 29, 2, nullptr},
    {"server_menu_key", 0, SETTING_HEX, 29, 0xFFFFFF, nullptr},
};

// COLORREF order (0x00BBGGRR); rows 1..16 foreground, 18..33 the same names as background.
constexpr SettingRow Colors_Rows[Colors_Ini_Rows] = {
    {"NONE", 0, SETTING_NONE, 30, 0, nullptr},
    {"black", 0, SETTING_HEX, 30, 0x000000, nullptr},
    {"blue", 0, SETTING_HEX, 30, 0xFF0000, nullptr},
    {"green", 0, SETTING_HEX, 30, 0x00FF00, nullptr},
    {"turquoise", 0, SETTING_HEX, 30, 0xFFFF00, nullptr},
    {"red", 0, SETTING_HEX, 30, 0x0000FF, nullptr},
    {"pink", 0, SETTING_HEX, 30, 0xFF00FF, nullptr},
    {"yellow", 0, SETTING_HEX, 30, 0x00FFFF, nullptr},
    {"white", 0, SETTING_HEX, 30, 0xFFFFFF, nullptr},
    {"gray", 0, SETTING_HEX, 30, 0x808080, nullptr},
    {"maroon", 0, SETTING_HEX, 30, 0x000080, nullptr},
    {"dark_green", 0, SETTING_HEX, 30, 0x008000, nullptr},
    {"olive", 0, SETTING_HEX, 30, 0x008080, nullptr},
    {"dark_blue", 0, SETTING_HEX, 30, 0x800000, nullptr},
    {"purple", 0, SETTING_HEX, 30, 0x800080, nullptr},
    {"teal", 0, SETTING_HEX, 30, 0x808000, nullptr},
    {"silver", 0, SETTING_HEX, 30, 0xC0C0C0, nullptr},
    {"LAST_FOR_C", 0, SETTING_NONE, 30, 0, nullptr},
    {"black", 0, SETTING_HEX, 31, 0x000000, nullptr},
    {"blue", 0, SETTING_HEX, 31, 0xFF0000, nullptr},
    {"green", 0, SETTING_HEX, 31, 0x00FF00, nullptr},
    {"turquoise", 0, SETTING_HEX, 31, 0xFFFF00, nullptr},
    {"red", 0, SETTING_HEX, 31, 0x0000FF, nullptr},
    {"pink", 0, SETTING_HEX, 31, 0xFF00FF, nullptr},
    {"yellow", 0, SETTING_HEX, 31, 0x00FFFF, nullptr},
    {"white", 0, SETTING_HEX, 31, 0xFFFFFF, nullptr},
    {"gray", 0, SETTING_HEX, 31, 0x808080, nullptr},
    {"maroon", 0, SETTING_HEX, 31, 0x000080, nullptr},
    {"dark_green", 0, SETTING_HEX, 31, 0x008000, nullptr},
    {"olive", 0, SETTING_HEX, 31, 0x008080, nullptr},
    {"dark_blue", 0, SETTING_HEX, 31, 0x800000, nullptr},
    {"purple", 0, SETTING_HEX, 31, 0x800080, nullptr},
    {"teal", 0, SETTING_HEX, 31, 0x808000, nullptr},
    {"silver", 0, SETTING_HEX, 31, 0xC0C0C0, nullptr},
    {"LAST_BAC_C", 0, SETTING_NONE, 31, 0, nullptr},
};

// Each connection has a section of its own, so the slot changes with the row: connection n uses
// slot 34 + n, for example connection3 uses slot 37. The defaults row follows at slot 45.
constexpr SettingRow Connections_Rows[Connections_Ini_Rows] = {
    {"connections", 0, SETTING_NONE, 16, 0, nullptr}, {"connection1", 0, SETTING_TEXT, 35, 0, ""},
    {"connection2", 0, SETTING_TEXT, 36, 0, ""},      {"connection3", 0, SETTING_TEXT, 37, 0, ""},
    {"connection4", 0, SETTING_TEXT, 38, 0, ""},      {"connection5", 0, SETTING_TEXT, 39, 0, ""},
    {"connection6", 0, SETTING_TEXT, 40, 0, ""},      {"connection7", 0, SETTING_TEXT, 41, 0, ""},
    {"connection8", 0, SETTING_TEXT, 42, 0, ""},      {"connection9", 0, SETTING_TEXT, 43, 0, ""},
    {"connection10", 0, SETTING_TEXT, 44, 0, ""},     {"defaults", 0, SETTING_TEXT, 45, 0, ""},
};

// All rows share slot 19. Row 0 is a marker that Check rejects, so usable rows start at asr_echo,
// row 1.
constexpr SettingRow Voice_Rows[Voice_Ini_Rows] = {
    {"NONE", 0, SETTING_NONE, 19, 0, nullptr},
    {"asr_echo", 0, SETTING_INT, 19, 1, nullptr},
    {"asr_messages", 0, SETTING_INT, 19, 0, nullptr},
    {"logging", 0, SETTING_INT, 19, 0, nullptr},
    {"tts_enable_logging", 0, SETTING_INT, 19, 0, nullptr},
};

// Slot used by the per-connection session keys: session.ini [connections].
constexpr int Connection_Session_Slot = 16;

// One table with the file name its checks report.
struct CheckedTable {
    // Null stands for the main table, whose rows live in another source file; Row_Of then asks
    // Config_Row.
    const SettingRow* rows;
    // Counts the marker row 0 as well, so the highest row number is count - 1.
    int count;
    // Used only in the text of error reports; it does not choose the file that is read or written.
    const char* file;
};

// With no row pointer here, the main table shares Check and Loggable with the tables defined
// above.
constexpr CheckedTable Main_Table_Label{nullptr, Config_Row_Count, "quorvant.ini"};
constexpr CheckedTable Session_Table{Session_Rows, Session_Ini_Rows, "session.ini"};
// The label is servers.ini because a bad server number is reported that way, although the keys
// reached through these slots are in session.ini.
constexpr CheckedTable Server_Sections{Server_Section_Table, Server_Section_Rows, "servers.ini"};
constexpr CheckedTable Servers_Table{Servers_Rows, Servers_Ini_Rows, "servers.ini"};
constexpr CheckedTable Colors_Table{Colors_Rows, Colors_Ini_Rows, "colors.ini"};
constexpr CheckedTable Connections_Table{Connections_Rows, Connections_Ini_Rows, "connections.ini"};
constexpr CheckedTable Voice_Table{Voice_Rows, Voice_Ini_Rows, "voice.ini"};

// Accepts the marker row 0, unlike Check and Loggable, so callers of the public row functions can
// get a row that no getter would accept.
const SettingRow* Row_Of(const CheckedTable& t, int n) {
    if (n < 0 || n >= t.count) return nullptr;
    return t.rows != nullptr ? &t.rows[n] : Config_Row(n);
}

// 0 when row n lies in 1..count-1 with a usable slot and a name; else the error, reported.
int Check(const CheckedTable& t, int n, bool colour_slots = false) {
    // Row 0 is excluded here before the lookup, so the marker row counts as out of range.
    const SettingRow* row = (n >= 1 && n < t.count) ? Row_Of(t, n) : nullptr;
    if (row == nullptr)
        return Err_Report_At(__LINE__, __FILE__)(SETTING_ERR_RANGE, "%s: invalid setting=%d\n",
                                                 t.file, n);
    // Colour rows must sit in slot 30 (foreground) or 31 (background). Other tables accept any
    // slot from 1 to Ini_Slot_Count - 1, since slot 0 is not usable. The row's type is not looked
    // at: the caller must pick the getter that suits it.
    const bool slot_ok = colour_slots ? (row->slot == 30 || row->slot == 31)
                                      : (row->slot >= 1 && row->slot < Ini_Slot_Count);
    if (!slot_ok)
        return Err_Report_At(__LINE__, __FILE__)(SETTING_ERR_SECTION, "%s: invalid section=%d\n",
                                                 t.file, row->slot);
    // The name is the key given to the ini engine, so a null or empty one stops here. The tests
    // run in the order range, slot, name, and only the first failure is reported.
    if (row->name == nullptr || row->name[0] == '\0')
        return Err_Report_At(__LINE__, __FILE__)(SETTING_ERR_ENTRY, "%s: invalid Entry=%d\n",
                                                 t.file, n);
    return 0;
}

// A row that a log line may name, without reporting.
const SettingRow* Loggable(const CheckedTable& t, int n) {
    // Same range rule as Check, but silent: logging an unknown row must not raise an error of its
    // own.
    const SettingRow* row = (n >= 1 && n < t.count) ? Row_Of(t, n) : nullptr;
    return row != nullptr && row->name != nullptr && row->name[0] != '\0' ? row : nullptr;
}

// Number rows carry a null default_text, and both std::string assignment and "%s" need a real
// string, so null becomes "" before it reaches them.
const char* Text_Or_Empty(const char* text) {
    return text != nullptr ? text : "";
}

// String getters call this when a check fails, so the caller finds an empty string and not what
// the buffer held before. A null buffer or a size of 0 is left alone.
void Clear_Out(char* out, size_t size) {
    if (out != nullptr && size > 0) out[0] = '\0';
}

// ---- In-memory rows of the main table ----

SettingValue Default_Value(int n, const ScreenGeometryDefaults& geometry) {
    // The row is used without a null test, so n must lie in 0..Config_Row_Count - 1; both callers
    // loop over exactly that range.
    const SettingRow* row = Config_Row(n);
    SettingValue v;
    v.value = row->value;
    // The two screen rows ignore the number in the list and take the size from the geometry passed
    // in. Config_Default_Int makes the same exception and must stay in step with this.
    if (n == CFG_SCREEN_ROWS) v.value = geometry.default_screen.rows;
    if (n == CFG_SCREEN_COLS) v.value = geometry.default_screen.cols;
    // The allocated and changed flags keep their false initial values, which marks the row as
    // holding its built-in default.
    v.text = Text_Or_Empty(row->default_text);
    return v;
}

// Rows are copied out under the mutex, so a reload never pulls text from under a reader.
struct MemoryTable {
    // Guards every element of rows after construction; the functions below hold it for each read
    // or write.
    std::mutex mutex;
    SettingValue rows[Config_Row_Count];

    // Needs no lock, because the table is built inside the static initialisation in Memory, before
    // any caller has a reference to it.
    MemoryTable() {
        const ScreenGeometryDefaults geometry = Screen_Geometry_Defaults();
        for (int n = 0; n < Config_Row_Count; ++n)
            rows[n] = Default_Value(n, geometry);
    }
};

MemoryTable& Memory() {
    // Built on the first call, not at program start, so the screen is asked for its size only when
    // the table is first needed. The language makes this initialisation happen once even if
    // several threads arrive together.
    static MemoryTable table;
    return table;
}

// Row 0 counts as valid here, although Config_Check_Row rejects it, because the marker row also
// has an element in memory.
bool In_Memory_Range(int n) {
    return n >= 0 && n < Config_Row_Count;
}

}  // namespace

// ---- Main table ----

int32_t Config_Default_Int(int n) {
    // An out-of-range row answers 0 without a report, which looks the same as a real default of 0.
    if (!In_Memory_Range(n)) return 0;
    // Asks the geometry again on each call and does not read the memory table, so a value set by
    // loading never shows up here.
    if (n == CFG_SCREEN_ROWS) return Screen_Geometry_Defaults().default_screen.rows;
    if (n == CFG_SCREEN_COLS) return Screen_Geometry_Defaults().default_screen.cols;
    return Config_Row(n)->value;
}

// The returned copy is made before the lock is released, so its text stays valid when another
// thread changes the row. A bad row gives an empty value: 0, "" and both flags false.
SettingValue Config_Memory(int n) {
    if (!In_Memory_Range(n)) return SettingValue{};
    MemoryTable& m = Memory();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.rows[n];
}

// Changes the number alone. The changed flag is separate, so a caller that wants the row marked
// must also call Config_Set_Memory_Changed.
void Config_Set_Memory_Int(int n, int32_t value) {
    if (!In_Memory_Range(n)) return;
    MemoryTable& m = Memory();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.rows[n].value = value;
}

void Config_Set_Memory_Text(int n, const std::string& text) {
    if (!In_Memory_Range(n)) return;
    MemoryTable& m = Memory();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.rows[n].text = text;
    // Set together with the text under one lock, so a reader never sees new text with the old
    // flag. An empty text also counts as set; only a restore or reset clears the flag.
    m.rows[n].allocated = true;
}

void Config_Set_Memory_Changed(int n, bool changed) {
    if (!In_Memory_Range(n)) return;
    MemoryTable& m = Memory();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.rows[n].changed = changed;
}

void Config_Restore_Default_Text(int n) {
    if (!In_Memory_Range(n)) return;
    MemoryTable& m = Memory();
    std::lock_guard<std::mutex> lock(m.mutex);
    // Only the text and its flag go back; the number and the changed flag keep their values,
    // unlike in Config_Reset_Memory.
    m.rows[n].text = Text_Or_Empty(Config_Row(n)->default_text);
    m.rows[n].allocated = false;
}

void Config_Reset_Memory() {
    // Taken before the lock, so other threads are not kept waiting while the screen is queried.
    const ScreenGeometryDefaults geometry = Screen_Geometry_Defaults();
    MemoryTable& m = Memory();
    std::lock_guard<std::mutex> lock(m.mutex);
    // One lock covers the whole loop, so no reader meets a half-reset table. Each element is
    // replaced entirely, which clears its allocated and changed flags too.
    for (int n = 0; n < Config_Row_Count; ++n)
        m.rows[n] = Default_Value(n, geometry);
}

int Config_Check_Row(int n) {
    return Check(Main_Table_Label, n);
}

int Config_Get_Int(int n, int use_default) {
    if (Config_Check_Row(n) != 0) return 0;
    const SettingRow* row = Config_Row(n);
    // With use_default 0 a missing key gives -1, which lets the caller tell it from a stored 0. A
    // bad row gives 0 in either case, so 0 does not prove that the key exists.
    const int fallback = use_default != 0 ? Config_Memory(n).value : -1;
    return Ini_Get_Decimal(row->slot, row->name, fallback);
}

int Config_Get_Hex(int n) {
    if (Config_Check_Row(n) != 0) return 0;
    const SettingRow* row = Config_Row(n);
    // There is no -1 choice here: a missing key always falls back to the value in memory.
    return Ini_Get_Hex(row->slot, row->name, Config_Memory(n).value);
}

int Config_Get_String(int n, char* out, size_t size) {
    if (Config_Check_Row(n) != 0) {
        Clear_Out(out, size);
        return 0;
    }
    const SettingRow* row = Config_Row(n);
    // The local copy keeps the characters behind c_str alive during the engine call, and the mutex
    // is already free while the engine works.
    const std::string current = Config_Memory(n).text;
    return Ini_Get_String(row->slot, row->name, current.c_str(), out, size);
}

int Config_Set_Int(int n, int value) {
    if (const int rc = Config_Check_Row(n); rc != 0) return rc;
    const SettingRow* row = Config_Row(n);
    // Memory is left as it was. A caller that wants the running value to follow must also call
    // Config_Set_Memory_Int.
    return Ini_Set_Int(row->slot, row->name, value);
}

int Config_Set_String(int n, const char* text) {
    if (const int rc = Config_Check_Row(n); rc != 0) return rc;
    const SettingRow* row = Config_Row(n);
    const char* value = Text_Or_Empty(text);
    const int rc = Ini_Set_String(row->slot, row->name, value);
    // Config_Get_String falls back to the text in memory when the key is missing, so clearing it
    // keeps an earlier value from coming back. This happens whatever the write returned. A
    // non-empty text leaves memory unchanged.
    if (*value == '\0') Config_Set_Memory_Text(n, std::string());
    return rc;
}

void Config_Log_Int(int n, uint32_t value) {
    // Loggable is used in place of Config_Check_Row so that a bad number is only logged, not
    // reported as an error.
    const SettingRow* row = Loggable(Main_Table_Label, n);
    if (row == nullptr) {
        Log_Info("UNKNOWN QUORVANT.INI=%d %u\n", n, value);
    } else if (Config_Is_Secret(n)) {
        Log_Info("%s=%s\n", row->name, LOG_MASKED_SECRET);
    } else {
        // The value is unsigned, so a setting of -1 appears as 4294967295.
        Log_Info("%s=%u\n", row->name, value);
    }
}

void Config_Log_String(int n, const char* text) {
    const SettingRow* row = Loggable(Main_Table_Label, n);
    if (row == nullptr) {
        Log_Info("UNKNOWN QUORVANT.INI=%d %s\n", n, Text_Or_Empty(text));
    } else {
        Log_Info("%s=%s\n", row->name,
                 Config_Is_Secret(n) ? LOG_MASKED_SECRET : Text_Or_Empty(text));
    }
}

int Config_Find_Row(char kind, const char* text) {
    if (text == nullptr) return Config_Not_Found;
    if (kind == 'C') {
        // Starts at 1 so that searching for "NONE" cannot return the marker row.
        for (int n = 1; n < Config_Row_Count; ++n) {
            if (std::strcmp(Config_Row(n)->name, text) == 0) return n;
        }
    } else if (kind == 'D') {
        // Parsing stops at the first character that is not a digit: "12abc" gives 12, while "abc"
        // gives 0 and is turned away by the range test.
        const long number = std::strtol(text, nullptr, 10);
        // Number 0 means that a row has no external number, so it must be refused here; otherwise
        // the loop would return the first such row.
        if (number < 1 || number > Config_Max_Number) return Config_Not_Found;
        for (int n = 1; n < Config_Row_Count; ++n) {
            // If two rows shared a number, the one with the lower row number would be returned.
            if (Config_Row(n)->number == number) return n;
        }
    }
    // Reached when nothing matched and also for a kind other than 'C' or 'D'. The result equals
    // Config_Row_Count, which Config_Row and the checks treat as out of range.
    return Config_Not_Found;
}

bool Config_Is_Secret(int n) {
    // A number outside the table answers false, without a report. The decision depends on the
    // key's name alone, so renaming a row can change whether its value is masked.
    const SettingRow* row = Config_Row(n);
    return row != nullptr && Ini_Is_Secret_Key(row->name);
}

// ---- session.ini ----

const SettingRow* Session_Ini_Row(int n) {
    return Row_Of(Session_Table, n);
}

int Session_Ini_Check(int n) {
    return Check(Session_Table, n);
}

int Session_Ini_Get_Int(int n) {
    if (Session_Ini_Check(n) != 0) return 0;
    const SettingRow& r = Session_Rows[n];
    // The fallback is the constant in the row, as session.ini keeps no values in memory: a missing
    // font_size reads as 11.
    return Ini_Get_Int(r.slot, r.name, r.value);
}

int Session_Ini_Get_Hex(int n) {
    if (Session_Ini_Check(n) != 0) return 0;
    const SettingRow& r = Session_Rows[n];
    return Ini_Get_Hex(r.slot, r.name, r.value);
}

int Session_Ini_Get_String(int n, char* out, size_t size) {
    if (Session_Ini_Check(n) != 0) {
        Clear_Out(out, size);
        return 0;
    }
    const SettingRow& r = Session_Rows[n];
    // Asking for a number row as text falls back to "", because its default_text is null.
    return Ini_Get_String(r.slot, r.name, Text_Or_Empty(r.default_text), out, size);
}

int Session_Ini_Set_String(int n, const char* text) {
    if (const int rc = Session_Ini_Check(n); rc != 0) return rc;
    const SettingRow& r = Session_Rows[n];
    return Ini_Set_String(r.slot, r.name, Text_Or_Empty(text));
}

int Session_Ini_Set_Int(int n, int value) {
    if (const int rc = Session_Ini_Check(n); rc != 0) return rc;
    const SettingRow& r = Session_Rows[n];
    return Ini_Set_Int(r.slot, r.name, value);
}

int Session_Ini_Set_Hex(int n, uint32_t value) {
    if (const int rc = Session_Ini_Check(n); rc != 0) return rc;
    const SettingRow& r = Session_Rows[n];
    // The last argument fixes the width at eight digits, so 1 is written as 0x00000001.
    return Ini_Set_Hex(r.slot, r.name, value, 8);
}

// ---- session.ini [serverN] ----

const SettingRow* Server_Section_Row(int server) {
    return Row_Of(Server_Sections, server);
}

int Server_Section_Check(int server) {
    return Check(Server_Sections, server);
}

namespace {

// Both numbers index arrays directly in the callers, so both must pass. The server is tested
// first, and if it fails the key is not tested, so one call gives at most one report.
int Check_Server_Key(int server, int n) {
    if (const int rc = Server_Section_Check(server); rc != 0) return rc;
    return Session_Ini_Check(n);
}

}  // namespace

int Server_Session_Get_Int(int server, int n) {
    if (Check_Server_Key(server, n) != 0) return 0;
    const SettingRow& key = Session_Rows[n];
    // The slot comes from the server and the key and default from the session row, whose own slot
    // is ignored. Server 3 with SESSION_ROW_SERVER_NUMBER reads session_number in slot 8, with
    // default 1.
    return Ini_Get_Int(Server_Section_Table[server].slot, key.name, key.value);
}

int Server_Session_Get_String(int server, int n, char* out, size_t size) {
    if (Check_Server_Key(server, n) != 0) {
        Clear_Out(out, size);
        return 0;
    }
    const SettingRow& key = Session_Rows[n];
    return Ini_Get_String(Server_Section_Table[server].slot, key.name,
                          Text_Or_Empty(key.default_text), out, size);
}

int Server_Session_Set_Int(int server, int n, int value) {
    if (const int rc = Check_Server_Key(server, n); rc != 0) return rc;
    // The server's slot replaces the one in the session row. Using the row's slot would send every
    // server's value to [server1], slot 6.
    return Ini_Set_Int(Server_Section_Table[server].slot, Session_Rows[n].name, value);
}

int Server_Session_Set_String(int server, int n, const char* text) {
    if (const int rc = Check_Server_Key(server, n); rc != 0) return rc;
    return Ini_Set_String(Server_Section_Table[server].slot, Session_Rows[n].name,
                          Text_Or_Empty(text));
}

int Server_Session_Has_Value(int server, int n) {
    // A bad server or key answers 0 without asking the engine; the setters return the check's
    // error instead.
    if (Check_Server_Key(server, n) != 0) return 0;
    return Ini_Has_Value(Server_Section_Table[server].slot, Session_Rows[n].name);
}

// ---- servers.ini ----

const SettingRow* Servers_Ini_Row(int n) {
    return Row_Of(Servers_Table, n);
}

int Servers_Ini_Check(int n) {
    return Check(Servers_Table, n);
}

int Servers_Ini_Get_Int(int n) {
    if (Servers_Ini_Check(n) != 0) return 0;
    const SettingRow& r = Servers_Rows[n];
    // For example, row 12 reads allow_quit in slot 29 and gives 1 when the key is missing.
    return Ini_Get_Int(r.slot, r.name, r.value);
}

int Servers_Ini_Get_Hex(int n) {
    if (Servers_Ini_Check(n) != 0) return 0;
    const SettingRow& r = Servers_Rows[n];
    return Ini_Get_Hex(r.slot, r.name, r.value);
}

int Servers_Ini_Get_String(int n, char* out, size_t size) {
    if (Servers_Ini_Check(n) != 0) {
        Clear_Out(out, size);
        return 0;
    }
    const SettingRow& r = Servers_Rows[n];
    return Ini_Get_String(r.slot, r.name, Text_Or_Empty(r.default_text), out, size);
}

void Servers_Ini_Log_Int(int n, uint32_t value) {
    if (const SettingRow* row = Loggable(Servers_Table, n)) {
        Log_Info("%s=%u\n", row->name, value);
    } else {
        Log_Info("UNKNOWN SERVERS.INI=%d %u\n", n, value);
    }
}

void Servers_Ini_Log_Hex(int n, uint32_t value) {
    if (const SettingRow* row = Loggable(Servers_Table, n)) {
        // Six digits is a minimum width: 255 prints as 0x0000FF, and a value above 0xFFFFFF prints
        // with more digits.
        Log_Info("%s=0x%06X\n", row->name, value);
    } else {
        Log_Info("UNKNOWN SERVERS.INI=%d 0x%06X\n", n, value);
    }
}

void Servers_Ini_Log_String(int n, const char* text) {
    if (const SettingRow* row = Loggable(Servers_Table, n)) {
        Log_Info("%s=%s\n", row->name, Text_Or_Empty(text));
    } else {
        Log_Info("UNKNOWN SERVERS.INI=%d %s\n", n, Text_Or_Empty(text));
    }
}

// ---- colors.ini ----

const SettingRow* Colors_Ini_Row(int n) {
    return Row_Of(Colors_Table, n);
}

int Colors_Ini_Check(int n) {
    // The flag narrows the accepted slots to the two colour sections.
    return Check(Colors_Table, n, true);
}

int Colors_Get_Value(int n, uint32_t* out) {
    // The pointer is tested first, so a null out returns 0 without an error report.
    if (out == nullptr || Colors_Ini_Check(n) != 0) return 0;
    const SettingRow& r = Colors_Rows[n];
    // Keeps the three colour bytes and drops the top one before the comparison. If the file gives
    // red as 0x010000FF, the result is 0x0000FF, equal to the default, and the function returns 0.
    const uint32_t colour = static_cast<uint32_t>(Ini_Get_Hex(r.slot, r.name, r.value)) & 0xFFFFFF;
    *out = colour;
    // Out has been filled by now, also when the answer is 0 because the colour equals its default.
    return colour != static_cast<uint32_t>(r.value) ? 1 : 0;
}

const char* Colors_Get_Name(int n) {
    if (Colors_Ini_Check(n) != 0) return nullptr;
    // Foreground and background rows share names: rows 1 and 18 both give "black", so the name
    // alone does not identify a row. The pointer is to constant text and must not be freed.
    return Colors_Rows[n].name;
}

// ---- connections.ini ----

const SettingRow* Connections_Ini_Row(int n) {
    return Row_Of(Connections_Table, n);
}

int Connections_Ini_Check(int n) {
    return Check(Connections_Table, n);
}

int Connections_Ini_Get_String(int n, char* out, size_t size) {
    if (Connections_Ini_Check(n) != 0) {
        Clear_Out(out, size);
        return 0;
    }
    const SettingRow& r = Connections_Rows[n];
    // The row's name is used as a key inside the row's own section: row 3 looks for connection3 in
    // slot 37.
    return Ini_Get_String(r.slot, r.name, Text_Or_Empty(r.default_text), out, size);
}

int Connections_Ini_Get_Entries(int n, char* out, size_t size) {
    if (Connections_Ini_Check(n) != 0) {
        Clear_Out(out, size);
        return 0;
    }
    const SettingRow& r = Connections_Rows[n];
    return Ini_Get_Entries_Joined(r.slot, r.name, Text_Or_Empty(r.default_text), out, size);
}

// ---- session.ini [connections] ----

namespace {

// The key of session.ini row n for a connection: "session_id" becomes "session_id3".
int Connection_Key(int connection, int n, char* key, size_t size) {
    // The connection is tested before the session row, and key is not written when either fails,
    // so callers must not use it after a nonzero result.
    if (const int rc = Connections_Ini_Check(connection); rc != 0) return rc;
    if (const int rc = Session_Ini_Check(n); rc != 0) return rc;
    // The number is added without padding or separator: row 17 with connection 2 gives
    // "session_port2".
    std::snprintf(key, size, "%s%d", Session_Rows[n].name, connection);
    return 0;
}

}  // namespace

int Connection_Session_Get_String(int connection, int n, char* out, size_t size) {
    // The longest name in Session_Rows, alternate_font_size, has 19 characters; with two digits
    // and the terminator it needs 22 bytes, well within 48. A much longer row name would be cut by
    // snprintf.
    char key[48];
    if (Connection_Key(connection, n, key, sizeof(key)) != 0) {
        Clear_Out(out, size);
        return 0;
    }
    // The slot is fixed, so any session row can supply the name and default, whatever section it
    // belongs to itself.
    return Ini_Get_String(Connection_Session_Slot, key, Text_Or_Empty(Session_Rows[n].default_text),
                          out, size);
}

int Connection_Session_Get_Int(int connection, int n) {
    char key[48];
    if (Connection_Key(connection, n, key, sizeof(key)) != 0) return 0;
    // The default comes from the row without the suffix, so every connection shares it: a missing
    // session_port2 gives 3771.
    return Ini_Get_Int(Connection_Session_Slot, key, Session_Rows[n].value);
}

int Connection_Session_Set_String(int connection, int n, const char* text) {
    char key[48];
    if (const int rc = Connection_Key(connection, n, key, sizeof(key)); rc != 0) return rc;
    // A null text is written as an empty one.
    return Ini_Set_String(Connection_Session_Slot, key, Text_Or_Empty(text));
}

int Connection_Session_Set_Int(int connection, int n, int value) {
    char key[48];
    if (const int rc = Connection_Key(connection, n, key, sizeof(key)); rc != 0) return rc;
    return Ini_Set_Int(Connection_Session_Slot, key, value);
}

// ---- voice.ini ----

const SettingRow* Voice_Ini_Row(int n) {
    return Row_Of(Voice_Table, n);
}

int Voice_Ini_Check(int n) {
    return Check(Voice_Table, n);
}

int Voice_Ini_Get_Int(int n) {
    if (Voice_Ini_Check(n) != 0) return 0;
    const SettingRow& r = Voice_Rows[n];
    // Without the key, asr_echo reads as 1 and the other voice rows as 0.
    return Ini_Get_Int(r.slot, r.name, r.value);
}

int Voice_Ini_Set_Int(int n, int value) {
    // Setters hand back the check's error, while Voice_Ini_Get_Int has only 0 to give for a bad
    // row.
    if (const int rc = Voice_Ini_Check(n); rc != 0) return rc;
    const SettingRow& r = Voice_Rows[n];
    return Ini_Set_Int(r.slot, r.name, value);
}

void Voice_Ini_Log_Int(int n, int value) {
    if (const SettingRow* row = Loggable(Voice_Table, n)) {
        Log_Info("%s=%d\n", row->name, value);
    } else {
        Log_Info("UNKNOWN VOICE.INI=%d %u\n", n, static_cast<unsigned>(value));
    }
}

void Voice_Ini_Log_String(int n, const char* text) {
    if (const SettingRow* row = Loggable(Voice_Table, n)) {
        Log_Info("%s=%s\n", row->name, Text_Or_Empty(text));
    } else {
        Log_Info("UNKNOWN VOICE.INI=%d %s\n", n, Text_Or_Empty(text));
    }
}
