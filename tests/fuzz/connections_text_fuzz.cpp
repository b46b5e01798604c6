// connections.ini as any text (the server can push it, a user can edit it) through the read
// that checks it and the load that publishes it: any text loads; every record marked valid
// has a name, a server that is a dotted address or a name and a port of 1..65535 whose text
// was the whole value (a longer text cut to five characters is another port), and every named
// record not valid is renamed; the list in use is as long as the valid records allow and no
// longer than asked for; the load publishes what the read gives; and with a valid current
// connection the session connects to its server and port, while an invalid one leaves the
// session's server as it was.
//
// Framing: byte 0 the connections the read is asked for (mod 12, so 0 and more than ten come
// up too; the load asks for ten), then the file's text.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/ini_engine.h"
#include "basecode/session_identity.h"
#include "basecode/settings_table.h"
#include "basecode/wkzlib.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t Header_Bytes = 1;
constexpr size_t Section_Text_Bytes = 4096;  // what the read takes of a section
constexpr int Load_Wants = 10;               // max_connections of the private home

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Where the program reads a data file: its path, under the program folder when relative.
std::string Program_File(const std::string& path) {
    return !path.empty() && path[0] == '/' ? path : Fuzz_Path(path.c_str());
}

std::string Connections_Path() {
    return Program_File(Ini_Slot_Path(Connections_Ini_Row(CONNECTIONS_ROW_FIRST)->slot));
}

// Blanks before, blanks and line ends after, as the file's values are trimmed.
std::string_view Trim(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t");
    const size_t last = s.find_last_not_of(" \t\r\n");
    if (first == std::string_view::npos || last == std::string_view::npos || last < first)
        return {};
    return s.substr(first, last - first + 1);
}

// The value of the last "port" item of a section's "key=value~key=value" text, whole.
std::string Port_Text(std::string_view section) {
    std::string port;
    size_t start = 0;
    for (;;) {
        const size_t at = section.find('~', start);
        const std::string_view item =
            Trim(section.substr(start, at == std::string_view::npos ? at : at - start));
        const size_t eq = item.find('=');
        if (eq != std::string_view::npos && Trim(item.substr(0, eq)).size() == 4 &&
            strncasecmp(Trim(item.substr(0, eq)).data(), "port", 4) == 0)
            port = Trim(item.substr(eq + 1));
        if (at == std::string_view::npos) return port;
        start = at + 1;
    }
}

bool Terminated(const ConnectionRecord& r) {
    return strnlen(r.name, sizeof(r.name)) < sizeof(r.name) &&
           strnlen(r.server, sizeof(r.server)) < sizeof(r.server) &&
           strnlen(r.preferred_host_name, sizeof(r.preferred_host_name)) <
               sizeof(r.preferred_host_name) &&
           strnlen(r.port, sizeof(r.port)) < sizeof(r.port) &&
           strnlen(r.device_id, sizeof(r.device_id)) < sizeof(r.device_id) &&
           strnlen(r.columns, sizeof(r.columns)) < sizeof(r.columns) &&
           strnlen(r.rows, sizeof(r.rows)) < sizeof(r.rows) &&
           strnlen(r.hot_key, sizeof(r.hot_key)) < sizeof(r.hot_key) &&
           strnlen(r.voice_grammar, sizeof(r.voice_grammar)) < sizeof(r.voice_grammar);
}

bool Same_Record(const ConnectionRecord& a, const ConnectionRecord& b) {
    return std::strcmp(a.name, b.name) == 0 && std::strcmp(a.server, b.server) == 0 &&
           std::strcmp(a.preferred_host_name, b.preferred_host_name) == 0 &&
           std::strcmp(a.port, b.port) == 0 && a.local_port == b.local_port &&
           std::strcmp(a.device_id, b.device_id) == 0 && std::strcmp(a.columns, b.columns) == 0 &&
           std::strcmp(a.rows, b.rows) == 0 && std::strcmp(a.hot_key, b.hot_key) == 0 &&
           std::strcmp(a.voice_grammar, b.voice_grammar) == 0 && a.valid == b.valid;
}

// Checks a table the read gave for wanted connections; returns its valid records.
int Check_Table(const ConnectionsTable& t, int wanted, const std::vector<std::string>& sections) {
    int valid = 0;
    for (int i = 0; i < CONNECTION_RECORDS; ++i) {
        const ConnectionRecord& r = t.records[i];
        Check(Terminated(r));
        if (r.name[0] == '\0') {
            Check(r.valid == 0);
            continue;
        }
        Check(i < CONNECTIONS_MAX);
        Check(r.valid == 0 || r.valid == 1);
        if (r.valid == 0) {
            Check(r.name == "CONNECTION " + std::to_string(i + 1));
            continue;
        }
        ++valid;
        Check(Fuzz_Host_Text_Valid(r.server, sizeof(r.server)));
        Check(Fuzz_Port_Text_Valid(r.port) &&
              r.port == Port_Text(sections[static_cast<size_t>(i)]));
        Check(r.local_port >= 1 && r.local_port <= 65535);
    }
    Check(t.in_use == std::min(std::clamp(wanted, 0, CONNECTIONS_MAX), valid));
    return valid;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    Check(Fuzz_Load_Settings("max_connections=10\r\n") == 0);
    Fuzz_Save_Home();
    // The target reaches the real load only if the file it writes is the one the load reads.
    Fuzz_Write_File(Connections_Path(),
                    "[connection1]\r\nname=A\r\nserver=10.0.0.5\r\nport=3006\r\n");
    ConnectionsTable t;
    Check(Connections_Read(Load_Wants, &t) && t.in_use == 1);
    Fuzz_Restore_Home();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < Header_Bytes) return 0;
    const int wanted = data[0] % 12;
    Fuzz_Write_File(
        Connections_Path(),
        std::string(reinterpret_cast<const char*>(data) + Header_Bytes, size - Header_Bytes));
    // Each section's text as the ini engine gives it.
    std::vector<std::string> sections;
    for (int i = 0; i < CONNECTIONS_MAX; ++i) {
        std::vector<char> text(Section_Text_Bytes);
        Connections_Ini_Get_Entries(CONNECTIONS_ROW_FIRST + i, text.data(), text.size());
        sections.emplace_back(text.data());
    }

    auto read = std::make_unique<ConnectionsTable>();
    const bool listed = Connections_Read(wanted, read.get());
    Check(listed == (read->in_use > 0));
    Check_Table(*read, wanted, sections);

    Check(Connections_Read(Load_Wants, read.get()) == (read->in_use > 0));
    Check_Table(*read, Load_Wants, sections);
    // The session's server before the load: an invalid current connection leaves it.
    const std::string server_before = Connect_Get_Server_Text();
    const auto port_before = Connect_Get_Server_Port();
    Check(Connections_Load(0) == 0);
    const std::shared_ptr<const ConnectionsTable> loaded = Connections_Snapshot();
    Check(loaded->in_use == read->in_use);
    Check(loaded->previous_key == read->previous_key && loaded->next_key == read->next_key);
    for (int i = 0; i < CONNECTION_RECORDS; ++i)
        Check(Same_Record(loaded->records[i], read->records[i]));
    if (loaded->in_use > 0) {
        Check(loaded->index >= 1 && loaded->index <= loaded->in_use);
        const ConnectionRecord& current = loaded->records[loaded->index - 1];
        if (current.valid == 1) {
            Check(Connect_Get_Server_Text() == current.server);
            Check(Connect_Get_Server_Port() == std::strtol(current.port, nullptr, 10));
        } else {
            Check(Connect_Get_Server_Text() == server_before);
            Check(Connect_Get_Server_Port() == port_before);
        }
    } else {
        Check(loaded->index == 0);
    }
    Connections_Reset();
    Fuzz_Restore_Home();
    Fuzz_Check_Guards();
    return 0;
}
