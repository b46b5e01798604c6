/*
 * Keeps the table of session servers and decides which address the next connect uses. Servers_Load
 * parses and checks the lines of servers.ini, then settles the options, the selected entry and the
 * side to start on. A menu choice or a failover ends in Servers_Use, which records the side in
 * session.ini and passes host and port to the connection. The functions share g_servers, so
 * Servers_Load has to come first, and a failed connect is counted with Servers_Count_Failure
 * before Servers_Failover_Next is asked.
 */
#include "basecode/servers.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/err_report.h"
#include "basecode/ini_engine.h"
#include "basecode/neighbours.h"
#include "basecode/session_identity.h"
#include "basecode/settings_table.h"
#include "basecode/wkzlib.h"
#include "platform/file_layer.h"

namespace {

constexpr const char* No_Session = "00000";
constexpr int First_Session_Number = 1;
constexpr int Alternate_Session_Number = 2;
constexpr const char* Current_Primary = "P";
constexpr const char* Current_Backup = "B";

// selected is 0-based, but the sections of session.ini are numbered from 1, so selected 0 belongs
// to [server1]. valid counts the entries that passed Validate.
struct ServersState {
    ServerEntry entries[SERVER_ENTRIES] = {};
    int valid = 0;
    int selected = 0;
    int retry = 0;
    int side = SERVER_SIDE_PRIMARY;
    int allow_quit = 0;
    int failover_optional = 0;
    int failover_retries = 0;
    uint32_t menu_key = SERVER_MENU_KEY_NONE;
    bool quit_requested = false;
};
ServersState g_servers;

std::string_view Trim_Field(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

template <size_t N>
void Store_Text(char (&field)[N], std::string_view value) {
    // The text is cut to leave room for the terminator. An empty view may hold a null pointer,
    // which memcpy must not be given even for zero bytes.
    const size_t n = std::min(value.size(), N - 1);
    if (n > 0) std::memcpy(field, value.data(), n);
    field[n] = '\0';
}

// 1 wifi, 2 gprs (by the first four characters), 0 neither.
int32_t Network_Type(std::string_view text) {
    // A view has no terminator, so the length is checked before four characters are compared.
    // "WIFI" and "wifi5" both count as wifi.
    if (text.size() < 4) return 0;
    if (strncasecmp(text.data(), "wifi", 4) == 0) return SERVER_NET_WIFI;
    if (strncasecmp(text.data(), "gprs", 4) == 0) return SERVER_NET_GPRS;
    return 0;
}

// The two port texts whole: a field keeps five characters, and a longer text cut to them would
// be another port.
struct PortTexts {
    std::string_view primary;
    std::string_view backup;
};

// name, host, port, [type], backup host, backup port, backup type
PortTexts Parse_Entry(std::string_view text, ServerEntry* e) {
    std::vector<std::string_view> f;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(',', start);
        f.push_back(Trim_Field(text.substr(start, at == std::string_view::npos ? at : at - start)));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    const auto get = [&f](size_t i) { return i < f.size() ? f[i] : std::string_view(); };
    Store_Text(e->name, get(0));
    Store_Text(e->host, get(1));
    Store_Text(e->port, get(2));
    // The type is optional: a field that is not one is already the backup host. An empty
    // field keeps its place.
    const int32_t type = Network_Type(get(3));
    // With "A,h1,2001,h2,2002" field 3 is h2, which is no type, so the backup starts at 3. With
    // "A,h1,2001,gprs,h2,2002", or with an empty field 3, it starts at 4.
    const size_t backup = (type != 0 || get(3).empty()) ? 4 : 3;
    e->type = type != 0 ? type : (e->port[0] != '\0' ? SERVER_NET_WIFI : 0);
    Store_Text(e->backup_host, get(backup));
    Store_Text(e->backup_port, get(backup + 1));
    const int32_t backup_type = Network_Type(get(backup + 2));
    e->backup_type =
        backup_type != 0 ? backup_type : (e->backup_port[0] != '\0' ? SERVER_NET_WIFI : 0);
    return {get(2), get(backup + 1)};
}

bool Valid_Port(std::string_view text) {
    const size_t n = text.size();
    // At most five characters pass, so the sum below cannot overflow. "65535" is accepted, "70000"
    // fails the range and "654321" fails here.
    if (n == 0 || n >= sizeof(ServerEntry::port)) return false;
    long value = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return value >= 1 && value <= 65535;
}

// A dotted address or a name; an empty host names nothing to connect to.
bool Valid_Host(const char* text) {
    const int rc = Parse_IPv4(text);
    return text[0] != '\0' && (rc == 0 || rc == 1);
}

// Expects the entry as Parse_Entry left it. A bad primary clears the whole entry, and with it the
// name, so it is no longer in use. A bad backup costs only the backup fields, and the server stays
// on offer with its primary.
void Validate(int index, const char* file, const PortTexts& ports) {
    ServerEntry& e = g_servers.entries[index];
    if (!Valid_Host(e.host) || !Valid_Port(ports.primary)) {
        Log_Info("%s ERR %s %s %.*s\n", "Primary", e.name, e.host,
                 static_cast<int>(ports.primary.size()), ports.primary.data());
        e = ServerEntry{};
        return;
    }
    if (e.backup_host[0] != '\0' && (!Valid_Host(e.backup_host) || !Valid_Port(ports.backup))) {
        Log_Info("%s ERR for %s %s %.*s\n", "Backup", e.name, e.backup_host,
                 static_cast<int>(ports.backup.size()), ports.backup.data());
        e.backup_host[0] = '\0';
        e.backup_port[0] = '\0';
        e.backup_type = 0;
    }
    if (g_servers.valid++ == 0) Log_Info("[--- %s ---]\n", file);
    Log_Info("%d) %s %s %s %s %s\n", index + 1, e.name, e.host, e.port, e.backup_host,
             e.backup_port);
}

// Sections of servers that are no longer listed start again from a new session.
void Reset_Unlisted_Sections() {
    if (!Platform_File_Exists(Ini_Slot_Path(Session_Ini_Row(SESSION_ROW_ID)->slot))) return;
    for (int i = 0; i < SERVERS_MAX; ++i) {
        const int n = i + 1;
        // Entries that Validate cleared have no name either, so their sections are reset as well.
        // A section without a stored current side is left alone, so none is filled for a server
        // that was never used.
        if (g_servers.entries[i].name[0] != '\0' ||
            !Server_Session_Has_Value(n, SESSION_ROW_SERVER_CURRENT))
            continue;
        Server_Session_Set_String(n, SESSION_ROW_SERVER_CURRENT, Current_Primary);
        Server_Session_Set_String(n, SESSION_ROW_SERVER_ID, No_Session);
        Server_Session_Set_Int(n, SESSION_ROW_SERVER_NUMBER, First_Session_Number);
        Server_Session_Set_String(n, SESSION_ROW_SERVER_ALT_ID, No_Session);
        Server_Session_Set_Int(n, SESSION_ROW_SERVER_ALT_NUMBER, Alternate_Session_Number);
    }
}

int Read_Option(int row) {
    const SettingRow* r = Servers_Ini_Row(row);
    const int value = Servers_Ini_Get_Int(row);
    Ini_Set_Int(r->slot, r->name, value);
    Servers_Ini_Log_Int(row, static_cast<uint32_t>(value));
    return value;
}

void Read_Options() {
    g_servers.allow_quit = Read_Option(SERVERS_ROW_ALLOW_QUIT);
    g_servers.failover_optional = Read_Option(SERVERS_ROW_FAILOVER_OPTIONAL);
    // The limits apply to the copy in memory only: a 9 in the file is written back and logged as 9
    // but used as 5, and a 0 is used as 1.
    g_servers.failover_retries = std::clamp(Read_Option(SERVERS_ROW_FAILOVER_RETRIES),
                                            Servers_Retries_Min, Servers_Retries_Max);
    const SettingRow* r = Servers_Ini_Row(SERVERS_ROW_MENU_KEY);
    const auto key = static_cast<uint32_t>(Servers_Ini_Get_Hex(SERVERS_ROW_MENU_KEY)) & 0xFFFFFFu;
    Ini_Set_Hex(r->slot, r->name, key, 6);
    Servers_Ini_Log_Hex(SERVERS_ROW_MENU_KEY, key);
    if (key != SERVER_MENU_KEY_NONE) g_servers.menu_key = key;
}

bool In_Use(int index) {
    return index >= 0 && index < SERVER_ENTRIES && g_servers.entries[index].name[0] != '\0';
}

}  // namespace

void Servers_Reset() {
    g_servers = ServersState{};
}

int Servers_Load() {
    // A reload therefore also drops the retry count, the side and a quit request. After that the
    // order matters: the selection has to be settled before the side is read from its section.
    g_servers = ServersState{};
    const int index = Config_Working()->server_index;
    g_servers.selected = index >= 0 && index < SERVER_ENTRIES ? index : 0;

    const char* file = Platform_Get_Ini_File_Name(PLATFORM_INI_SERVERS);
    if (file == nullptr) {
        // An empty file skips the reset of the sections too, so the stored sessions survive it.
        Lib_Log_Error("failed to read file: %s\n", "servers.ini");
    } else if (Platform_File_Size(Ini_Slot_Path(Servers_Ini_Row(SERVERS_ROW_FIRST_SERVER)->slot)) >
               0) {
        for (int i = 0; i < SERVERS_MAX; ++i) {
            char text[1024] = {};
            Servers_Ini_Get_String(SERVERS_ROW_FIRST_SERVER + i, text, sizeof(text));
            // A gap keeps its place: server 3 stays at index 2 without a server 2, so each server
            // keeps its own session.ini section.
            if (text[0] == '\0') continue;
            const PortTexts ports = Parse_Entry(text, &g_servers.entries[i]);
            if (g_servers.entries[i].name[0] != '\0') Validate(i, file, ports);
        }
        Reset_Unlisted_Sections();
    }

    if (g_servers.valid == 0) {
        if (g_servers.selected != 0) {
            g_servers.selected = 0;
            Config_Set_Int(CFG_SERVER_INDEX, 0);
        }
        return 0;
    }
    Read_Options();
    if (!In_Use(g_servers.selected)) {
        // valid is above 0 here, so the search finds an entry. With indexes 0 and 2 in use and a
        // configured 1, it takes 0.
        for (int i = 0; i < SERVER_ENTRIES; ++i) {
            if (!In_Use(i)) continue;
            g_servers.selected = i;
            break;
        }
        Config_Set_Int(CFG_SERVER_INDEX, g_servers.selected);
    }
    const int n = g_servers.selected + 1;
    char current[8] = {};
    Server_Session_Get_String(n, SESSION_ROW_SERVER_CURRENT, current, sizeof(current));
    if (std::strcmp(current, Current_Backup) == 0) {
        char alternate[16] = {};
        Server_Session_Get_String(n, SESSION_ROW_SERVER_ALT_ID, alternate, sizeof(alternate));
        // The backup side is taken up again only if an alternate id is stored. Otherwise the
        // section is set back to primary, to agree with the side g_servers already has.
        if (std::strcmp(alternate, No_Session) != 0) {
            g_servers.side = SERVER_SIDE_BACKUP;
        } else {
            Server_Session_Set_String(n, SESSION_ROW_SERVER_CURRENT, Current_Primary);
        }
    }
    return 0;
}

int Servers_Session_Action(int action) {
    if (g_servers.valid == 0 || !In_Use(g_servers.selected)) return 0;
    const int n = g_servers.selected + 1;
    switch (action) {
        case SERVERS_SESSION_LOAD: {
            // The four rows go to session.ini in one write: a stop never leaves one server's id
            // beside another's number.
            IniBatch rows;
            char id[16] = {};
            Server_Session_Get_String(n, SESSION_ROW_SERVER_ID, id, SESSION_ID_CHARS + 1);
            Connect_Set_Session_Id(id);
            Session_Ini_Set_String(SESSION_ROW_ID, id);
            Session_Ini_Set_Int(SESSION_ROW_NUMBER,
                                Server_Session_Get_Int(n, SESSION_ROW_SERVER_NUMBER));
            char alternate[16] = {};
            Server_Session_Get_String(n, SESSION_ROW_SERVER_ALT_ID, alternate,
                                      SESSION_ID_CHARS + 1);
            Session_Ini_Set_String(SESSION_ROW_ALT_ID, alternate);
            Session_Ini_Set_Int(SESSION_ROW_ALT_NUMBER,
                                Server_Session_Get_Int(n, SESSION_ROW_SERVER_ALT_NUMBER));
            // The side is only reported; g_servers.side stays as it is until Servers_Use acts on
            // the result. Any text other than "B" means primary.
            char current[8] = {};
            Server_Session_Get_String(n, SESSION_ROW_SERVER_CURRENT, current, sizeof(current));
            return std::strcmp(current, Current_Backup) == 0 ? SERVER_SIDE_BACKUP
                                                             : SERVER_SIDE_PRIMARY;
        }
        case SERVERS_SESSION_STORE:
        case SERVERS_SESSION_STORE_BOTH:
            // Only the plain store clears the retry count; storing both identities leaves it
            // running.
            if (action == SERVERS_SESSION_STORE) g_servers.retry = 0;
            Server_Session_Set_String(n, SESSION_ROW_SERVER_ID, Connect_Get_Session_Id().c_str());
            Server_Session_Set_Int(n, SESSION_ROW_SERVER_NUMBER,
                                   Session_Ini_Get_Int(SESSION_ROW_NUMBER));
            if (action == SERVERS_SESSION_STORE_BOTH) {
                char alternate[16] = {};
                Session_Ini_Get_String(SESSION_ROW_ALT_ID, alternate, sizeof(alternate));
                Server_Session_Set_String(n, SESSION_ROW_SERVER_ALT_ID, alternate);
                Server_Session_Set_Int(n, SESSION_ROW_SERVER_ALT_NUMBER,
                                       Session_Ini_Get_Int(SESSION_ROW_ALT_NUMBER));
            }
            return 0;
        case SERVERS_SESSION_USE_PRIMARY:
            Server_Session_Set_String(n, SESSION_ROW_SERVER_CURRENT, Current_Primary);
            g_servers.side = SERVER_SIDE_PRIMARY;
            return 0;
        case SERVERS_SESSION_USE_BACKUP:
            Server_Session_Set_String(n, SESSION_ROW_SERVER_CURRENT, Current_Backup);
            g_servers.side = SERVER_SIDE_BACKUP;
            return 0;
        default:
            return 0;
    }
}

// A side that is neither of the two is only logged, and the connection stays as it was. A reset
// other than 0 clears the retry count.
void Servers_Use(int side, int reset) {
    if (g_servers.valid == 0 || !In_Use(g_servers.selected)) return;
    const ServerEntry& e = g_servers.entries[g_servers.selected];
    if (reset != 0) g_servers.retry = 0;
    const char* host = e.host;
    const char* port = e.port;
    int32_t type = e.type;
    const char* label = "Unkown";
    if (side == SERVER_SIDE_BACKUP) {
        host = e.backup_host;
        port = e.backup_port;
        label = "Backup";
        Servers_Session_Action(SERVERS_SESSION_USE_BACKUP);
        type = e.backup_type;
    } else if (side == SERVER_SIDE_PRIMARY) {
        label = "Primary";
        Servers_Session_Action(SERVERS_SESSION_USE_PRIMARY);
    } else {
        Log_Info("%s %s at %s:%s\n", label, e.name, host, port);
        return;
    }
    if (type == SERVER_NET_WIFI) Connect_Set_Gprs_Mode(false);
    const long port_value = std::strtol(port, nullptr, 10);
    // Each setting is written only when it differs from the connection's present server, so both
    // comparisons come before Connect_Set_Server.
    if (Connect_Get_Server_Text() != host) Config_Set_String(CFG_HOST_IP, host);
    if (Connect_Get_Server_Port() != port_value)
        Config_Set_Int(CFG_HOST_PORT, static_cast<int>(port_value));
    Connect_Set_Server(host, static_cast<uint16_t>(port_value));
    Log_Info("%s %s at %s:%s\n", label, e.name, host, port);
}

int Servers_Valid_Count() {
    return g_servers.valid;
}

const ServerEntry* Servers_Get_Entry(int index) {
    if (index < 0 || index >= SERVER_ENTRIES) return nullptr;
    return &g_servers.entries[index];
}

int Servers_Get_Selected() {
    return g_servers.selected;
}

int Servers_Get_Side() {
    return g_servers.side;
}

int Servers_Get_Retry_Count() {
    return g_servers.retry;
}

int Servers_Get_Failover_Retries() {
    return g_servers.failover_retries;
}

uint32_t Servers_Get_Menu_Key() {
    return g_servers.menu_key;
}

bool Servers_Quit_Requested() {
    return g_servers.quit_requested;
}

const char* Servers_Side_Label(int side) {
    return side == SERVER_SIDE_BACKUP ? "Backup" : "Primary";
}

bool Servers_Retry_Line(char* out, size_t size) {
    if (g_servers.valid == 0 || g_servers.retry == 0 || out == nullptr || size == 0) return false;
    std::snprintf(out, size, "%s Retry %d of %d\n", Servers_Side_Label(g_servers.side),
                  g_servers.retry, g_servers.failover_retries);
    return true;
}

// ---- What the server choice of the engine changes ----

std::string Servers_Menu_Items(int* default_item, int* quit_number) {
    // With A and C in use at indexes 0 and 2, C selected and quitting allowed, the result is
    // "1=A,2=C,3=Quit", with default 2 and quit number 3.
    std::string items;
    int number = 0;
    *default_item = 1;
    for (int i = 0; i < SERVER_ENTRIES; ++i) {
        ServerEntry& e = g_servers.entries[i];
        // Cleared on each call, so Servers_Choose matches the numbers of the latest menu.
        e.menu_number = 0;
        if (e.name[0] == '\0') continue;
        e.menu_number = ++number;
        if (i == g_servers.selected) *default_item = number;
        char item[48];
        std::snprintf(item, sizeof(item), "%s%d=%s", items.empty() ? "" : ",", number, e.name);
        items += item;
    }
    *quit_number = 0;
    if (g_servers.allow_quit != 0) {
        *quit_number = ++number;
        // The leading comma needs an item before it. allow_quit is read only once a valid entry
        // exists, so there is one.
        char item[24];
        std::snprintf(item, sizeof(item), ",%d=Quit", *quit_number);
        items += item;
    }
    return items;
}

bool Servers_Choose(int menu_number) {
    for (int i = 0; i < SERVER_ENTRIES; ++i) {
        if (g_servers.entries[i].menu_number != menu_number || !In_Use(i)) continue;
        g_servers.selected = i;
        Config_Set_Int(CFG_SERVER_INDEX, i);
        // selected has to be set by now, because the load reads the section of the selected
        // server. Its result is the stored side, which Servers_Use then switches to.
        Servers_Use(Servers_Session_Action(SERVERS_SESSION_LOAD), 1);
        return true;
    }
    return false;
}

bool Servers_Allow_Quit() {
    return g_servers.allow_quit != 0;
}

void Servers_Set_Quit_Requested() {
    g_servers.quit_requested = true;
}

int Servers_Get_Failover_Optional() {
    return g_servers.failover_optional;
}

// Changes the selection in memory only; unlike Servers_Choose it neither saves the index nor
// switches the connection. An index outside the table is ignored.
void Servers_Select_Connection(int index) {
    if (index >= 0 && index < SERVER_ENTRIES) g_servers.selected = index;
}

bool Servers_Selected_Has_Backup() {
    // Validate empties the backup host when its host or port is bad, so a host found here comes
    // with a port in range.
    return g_servers.valid != 0 && In_Use(g_servers.selected) &&
           g_servers.entries[g_servers.selected].backup_host[0] != '\0';
}

bool Servers_Count_Failure() {
    // With a limit of 2, failures 1 and 2 on the primary give false and the third gives true. On
    // the backup the answer is false whatever the count. The switch itself is left to
    // Servers_Failover_Next.
    ++g_servers.retry;
    return g_servers.retry > g_servers.failover_retries && g_servers.side == SERVER_SIDE_PRIMARY;
}

void Servers_Give_Up_Side() {
    // Sets up the state of a backup that has used up its retries, so the next
    // Servers_Failover_Next passes both tests and returns SERVERS_GIVE_UP.
    g_servers.side = SERVER_SIDE_BACKUP;
    g_servers.retry = g_servers.failover_retries + 1;
}

int Servers_Failover_Next() {
    // With a limit of 2, the third failure on the primary moves to the backup and clears the
    // count. The third on the backup returns to the primary and gives up, so a full round takes
    // six failures.
    if (g_servers.retry <= g_servers.failover_retries) return SERVERS_RETRY;
    if (g_servers.side == SERVER_SIDE_PRIMARY) {
        Servers_Use(SERVER_SIDE_BACKUP, 1);
        return SERVERS_RETRY;
    }
    Servers_Use(SERVER_SIDE_PRIMARY, 1);
    return SERVERS_GIVE_UP;
}

void Servers_Keep_Primary_Current() {
    if (g_servers.valid == 0 || !In_Use(g_servers.selected)) return;
    // Only the stored side changes; g_servers.side keeps its value, and the next load starts this
    // server on the primary.
    Server_Session_Set_String(g_servers.selected + 1, SESSION_ROW_SERVER_CURRENT, Current_Primary);
}
