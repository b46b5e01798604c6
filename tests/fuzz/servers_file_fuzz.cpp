// servers.ini, which the server can push, through the load that fills the server list: any text
// loads; at most ten entries are in use and the count says how many; every entry in use has a
// name, a host that is a dotted address or a name, and a port of 1..65535 whose text was its
// whole field (a longer text cut to five characters is another port), and so has a backup the
// entry keeps; an entry whose name, host and port are plainly good is in use; the server menu
// numbers the entries in use; and choosing one connects to its host and port.
//
// Framing: the input is the file's text.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/servers.h"
#include "basecode/session_identity.h"
#include "basecode/settings_table.h"
#include "basecode/wkzlib.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t Entry_Text_Bytes = 1024;  // what the load reads of a serverN value

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

std::string_view Trim(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

std::vector<std::string> Fields(std::string_view text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t at = text.find(','); at != std::string_view::npos;
         start = at + 1, at = text.find(',', start))
        fields.emplace_back(Trim(text.substr(start, at - start)));
    fields.emplace_back(Trim(text.substr(start)));
    return fields;
}

bool Is_Type(std::string_view field) {
    return field.size() >= 4 &&
           (strncasecmp(field.data(), "wifi", 4) == 0 || strncasecmp(field.data(), "gprs", 4) == 0);
}

// A host as the list keeps it, with no field separator in it.
bool Good_Host(const char* host, size_t field_bytes) {
    return Fuzz_Host_Text_Valid(host, field_bytes) && std::strchr(host, ',') == nullptr;
}

// Where the program reads a data file: its path, under the program folder when relative.
std::string Program_File(const std::string& path) {
    return !path.empty() && path[0] == '/' ? path : Fuzz_Path(path.c_str());
}

std::string Servers_Path() {
    return Program_File(Ini_Slot_Path(Servers_Ini_Row(SERVERS_ROW_FIRST_SERVER)->slot));
}

bool Terminated(const char* text, size_t bytes) {
    return strnlen(text, bytes) < bytes;
}

// No line break or other control character: the loader's blanks and these agree.
bool Plain_Text(std::string_view text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; });
}

// A clearly good host for the other direction: a letter, then letters, digits, '.' and '-'.
bool Plain_Name(std::string_view text) {
    if (text.empty() || text.size() >= sizeof(ServerEntry::host) ||
        !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    Check(Fuzz_Load_Settings("") == 0);
    Fuzz_Save_Home();
    // The target reaches the real load only if the file it writes is the one the load reads.
    Fuzz_Write_File(Servers_Path(), "[servers]\r\nserver1=Main,10.0.0.5,3006\r\n");
    Check(Servers_Load() == 0 && Servers_Valid_Count() == 1);
    Servers_Reset();
    Fuzz_Restore_Home();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_Write_File(Servers_Path(), std::string(reinterpret_cast<const char*>(data), size));
    // Each entry's text as the ini engine gives it, before the load writes its options back.
    std::vector<std::string> raw;
    for (int i = 0; i < SERVERS_MAX; ++i) {
        char text[Entry_Text_Bytes] = {};
        Servers_Ini_Get_String(SERVERS_ROW_FIRST_SERVER + i, text, sizeof(text));
        raw.emplace_back(text);
    }

    Check(Servers_Load() == 0);
    const int valid = Servers_Valid_Count();
    Check(valid >= 0 && valid <= SERVERS_MAX);
    int in_use = 0;
    for (int i = 0; i < SERVER_ENTRIES; ++i) {
        const ServerEntry& e = *Servers_Get_Entry(i);
        Check(Terminated(e.name, sizeof(e.name)) && Terminated(e.host, sizeof(e.host)) &&
              Terminated(e.port, sizeof(e.port)) &&
              Terminated(e.backup_host, sizeof(e.backup_host)) &&
              Terminated(e.backup_port, sizeof(e.backup_port)));
        const std::string entry = i < SERVERS_MAX ? raw[static_cast<size_t>(i)] : std::string();
        const bool plain = Plain_Text(entry);
        const std::vector<std::string> f = Fields(entry);
        const auto field = [&f](size_t n) { return n < f.size() ? f[n] : std::string(); };
        if (e.name[0] == '\0') {
            // An entry whose name, host and port are all good is not dropped.
            Check(!(plain && !field(0).empty() && Plain_Name(field(1)) &&
                    Fuzz_Port_Text_Valid(field(2))));
            continue;
        }
        ++in_use;
        Check(i < SERVERS_MAX);
        Check(Good_Host(e.host, sizeof(e.host)));
        Check(Fuzz_Port_Text_Valid(e.port) && e.port == field(2));
        Check(e.type == SERVER_NET_WIFI || e.type == SERVER_NET_GPRS);
        if (e.backup_host[0] != '\0') {
            Check(Good_Host(e.backup_host, sizeof(e.backup_host)));
            const size_t backup = Is_Type(field(3)) || field(3).empty() ? 4 : 3;
            Check(Fuzz_Port_Text_Valid(e.backup_port) &&
                  (!plain || e.backup_port == field(backup + 1)));
            Check(e.backup_type == SERVER_NET_WIFI || e.backup_type == SERVER_NET_GPRS);
        }
    }
    Check(in_use == valid);
    if (valid > 0) {
        Check(Servers_Get_Entry(Servers_Get_Selected())->name[0] != '\0');
        Check(Servers_Get_Failover_Retries() >= Servers_Retries_Min &&
              Servers_Get_Failover_Retries() <= Servers_Retries_Max);
        // The menu numbers each entry in use once, from 1, and choosing one connects to it.
        int default_item = 0;
        int quit_number = 0;
        Servers_Menu_Items(&default_item, &quit_number);
        int offered = 0;
        for (int i = 0; i < SERVER_ENTRIES; ++i) {
            const int number = Servers_Get_Entry(i)->menu_number;
            if (Servers_Get_Entry(i)->name[0] == '\0') {
                Check(number == 0);
            } else {
                Check(number == ++offered);
            }
        }
        Check(quit_number == 0 || quit_number == valid + 1);
        Check(default_item >= 1 && default_item <= valid);
        Check(Servers_Choose(default_item));
        const ServerEntry& chosen = *Servers_Get_Entry(Servers_Get_Selected());
        const bool backup = Servers_Get_Side() == SERVER_SIDE_BACKUP;
        Check(Connect_Get_Server_Text() == (backup ? chosen.backup_host : chosen.host));
        Check(Connect_Get_Server_Port() ==
              std::strtol(backup ? chosen.backup_port : chosen.port, nullptr, 10));
    }
    Servers_Reset();
    Fuzz_Restore_Home();
    Fuzz_Check_Guards();
    return 0;
}
