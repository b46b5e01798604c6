#include "network/connect.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/crc32.h"
#include "basecode/engine_state.h"
#include "basecode/err_report.h"
#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "basecode/servers.h"
#include "basecode/settings_table.h"
#include "basecode/ui_texts.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzwinapi.h"
#include "display/display_msg.h"
#include "display/screen_output.h"
#include "encryption/session_cipher.h"
#include "network/engine_link.h"
#include "network/host_record.h"
#include "network/net_pump.h"
#include "network/net_start.h"
#include "network/packet_transport.h"
#include "network/session_block.h"
#include "network/session_link.h"
#include "network/sync_manager.h"
#include "network/udp_sockets.h"
#include "platform/clock.h"
#include "platform/file_layer.h"
#include "platform/host_resolver.h"
#include "platform/paths.h"
#include "platform/window_port.h"

namespace {

// Debug mask of the login record's log line.
constexpr uint32_t Mask_Login = 32;

// The fixed device type when neither a script nor the settings name one.
constexpr const char* Default_Device_Type = "QVWIN_DSK";
constexpr size_t Device_Name_Chars = 10;

// The companion library, where the system folder holds it, else its 32-bit folder.
constexpr const char* Companion_Paths[] = {"\\Windows\\System32\\QVOrvexa.dll",
                                           "\\Windows\\SysWOW64\\QVOrvexa.dll"};
constexpr const char* Program_Link = "/proc/self/exe";

// The log name's characters that carry the session id.
constexpr size_t Log_Name_Id_Offset = 11;

constexpr int Ui_Server = 15;
constexpr int Ui_Port = 16;
constexpr int Ui_Gprs_Init = 17;
constexpr int Ui_Gprs_Wait = 18;
constexpr int Ui_Gprs_Failed = 19;
constexpr int Ui_Gprs_Connected = 20;
constexpr int Ui_Gprs_Address = 21;
constexpr int Ui_Radius_Login = 22;
constexpr int Ui_Radius_Wait = 23;
constexpr int Ui_Crc = 24;
constexpr int Ui_Dm_Crc = 25;
constexpr int Ui_Connecting = 26;
constexpr int Ui_Register = 27;
constexpr int Ui_Connected = 28;
constexpr int Ui_Saving = 29;
constexpr int Ui_Done = 30;

struct ConnectState {
    uint32_t program_crc = 0;
    uint32_t companion_crc = 0;
    int dot_counter = 0;  // column of the progress line
    bool radius_used = false;
    int tile_counter = 0;  // presentation-space changes since the reset
    int tile_target = 1;   // the change that sends the tile command
    int disconnect_code = 0;
    int disconnect_reason = 0;
    std::mutex tile_lock;  // tile_name: set from the window side
    std::string tile_name;
};
ConnectState g;

// Read by the window side through the engine hooks and the key filter.
std::atomic<bool> g_in_progress{false};
std::atomic<bool> g_tiles_enabled{false};
std::atomic<bool> g_tile_switch_pending{false};
std::atomic<int> g_tile_switch_value{0};
std::atomic<bool> g_tile_cmd_sent{false};

std::string Default_Device_Type_Name() {
    std::string name = Config_Working()->device_name;
    if (name.empty()) return Default_Device_Type;
    if (name.size() > Device_Name_Chars) name.resize(Device_Name_Chars);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

ConnectHooks Default_Hooks() {
    ConnectHooks h;
    h.radio_wait_in_range = [] { return 0; };
    h.gprs_is_connected = [] { return false; };
    h.radius_active = [] { return false; };
    h.radius_done = [] { return false; };
    h.printer_close = [] {};
    h.device_type_name = [] { return Default_Device_Type_Name(); };
    h.script_mac = [] { return std::string(); };
    h.script_log_name = [] { return std::string(); };
    h.speech_crc = [] { return uint32_t{0}; };
    h.persist_files = [] {};
    h.server_version_known = [](int) {};
    h.gui_state_clear = [] {};
    h.multi_session_abort = [] {};
    h.status = [](int, int) {};
    h.pump_step = [] { System_Run_Net_State(); };
    return h;
}

ConnectHooks& Hooks() {
    static ConnectHooks hooks = Default_Hooks();
    return hooks;
}

const char* Ui(int n) {
    return Get_Text(n);
}

std::string Address_Text(uint32_t address) {
    char text[16] = {};
    Net_Ip_To_Text(text, sizeof(text), address);
    return text;
}

// Bytes of a refused record that its log line shows.
int Shown_Bytes(size_t length) {
    return static_cast<int>(std::min<size_t>(length, 20));
}

bool Tick_Reached(uint32_t now, uint32_t tick) {
    return static_cast<int32_t>(now - tick) >= 0;
}

bool Abort_Requested() {
    return User_Disconnect_Flag.load() || Engine_Stop_Requested();
}

// One pass of a wait: the network pump, then the keyboard.
void Wait_Pass(KeyCode* key) {
    Hooks().pump_step();
    KeyCode k = 0;
    if (Engine_Link().Take_Key(&k) && key != nullptr) *key = k;
}

void Progress_Dot(int silent) {
    if (silent != 0) return;
    Display_Write_Tty(".");
    if (++g.dot_counter >= Screen_Last_Col() + 1) {
        Display_Write_Tty("\n");
        g.dot_counter = 0;
    }
}

// The same packet again: reliable is off, so it leaves at once, and a copy keeps its number.
void Send_Again() {
    Net_Transmit(static_cast<uint16_t>(Net_Get_Sequence_State().send_seq - 1));
}

enum class WaitEnd { Packet, Timeout, Abort };

// Passes until a packet other than "AZ" is taken into the request buffer, the deadline
// passes or the user aborts. Every dot interval a dot, and in GPRS mode the last packet again.
WaitEnd Wait_For_Packet(int silent, uint32_t ticks, KeyCode* key, int* length) {
    SessionBlock* block = Session_Block();
    if (block == nullptr) return WaitEnd::Timeout;
    auto* buffer = reinterpret_cast<uint8_t*>(block->request);
    std::memset(block->request, 0, sizeof(block->request));
    const uint32_t start = Timer_Get_Ticks();
    const uint32_t deadline = start + ticks;
    uint32_t next_dot = start + Connect_Dot_Interval_Ticks;
    for (;;) {
        Wait_Pass(key);
        if (Abort_Requested()) return WaitEnd::Abort;
        Net_Receive_All();
        const int n = Net_Take_Packet(buffer, static_cast<int>(SESSION_REQUEST_TAKE), length);
        // "AZ" asks for patience; it never extends the deadline.
        if (n > 0 && !Record_Has_Code(block->request, static_cast<size_t>(n), RECORD_LOGIN_SKIP))
            return WaitEnd::Packet;
        const uint32_t now = Timer_Get_Ticks();
        if (Tick_Reached(now, deadline)) return WaitEnd::Timeout;
        if (Tick_Reached(now, next_dot)) {
            next_dot = now + Connect_Dot_Interval_Ticks;
            Progress_Dot(silent);
            if (Connect_Gprs_Mode()) Send_Again();
        }
    }
}

// Four dotted numbers of 0..255 and nothing else, neither 0.0.0.0 nor all ones.
bool Parse_Unicast(std::string_view text, uint32_t* out) {
    uint32_t address = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') return false;
            ++at;
        }
        unsigned value = 0;
        size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[at++] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        address = address << 8 | value;
    }
    if (at != text.size() || address == 0 || address == NET_ADDRESS_NONE) return false;
    *out = address;
    return true;
}

bool Valid_Session_Id(std::string_view id) {
    if (id.size() != SESSION_ID_CHARS) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

bool All_Digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What the next connect aims at: 0 for no usable address, NET_ADDRESS_NONE for a name that
// has not been resolved.
uint32_t Target_Address(const std::string& text) {
    if (text.empty()) return 0;
    const uint32_t address = Net_Server_Address_From_Text(text.c_str());
    if (address != 0) return address;
    const auto cfg = Config_Working();
    if (text == cfg->host_ip && cfg->host_address != 0) return cfg->host_address;
    const bool dotted = text.find_first_not_of("0123456789.") == std::string::npos;
    if (dotted) return 0;
    Platform_Resolve_Host(text.c_str(), false);
    const uint32_t resolved = Platform_Resolved_Address();
    return resolved != RESOLVER_UNRESOLVED && resolved != 0 ? resolved : NET_ADDRESS_NONE;
}

// The CRC-32 of a file, 0 when it is missing or cannot be read. The companion's log lines
// carry their own prefixes.
uint32_t File_Crc(const std::string& path, bool companion) {
    const char* file_prefix = companion ? "dm_" : "";
    const char* prefix = companion ? "DM " : "";
    Log_Info("%scrc_file=%s\n", file_prefix, path.c_str());
    if (!Platform_File_Exists(path)) return 0;
    uint32_t crc = 0;
    const int rc = Crc32_Quorvantel_CRC(path.c_str(), &crc);
    if (rc != 0) {
        ERR_REPORT(rc, "%sCrc32_Quorvantel_CRC()=%d\n", prefix, rc);
        return 0;
    }
    Log_Info("%scrc32=0x%lX\n", prefix, static_cast<unsigned long>(crc));
    return crc;
}

// A script that set the device identity names the log after the session.
void Rename_Log(const char* session_id) {
    std::string name = Hooks().script_log_name();
    if (name.size() < Log_Name_Id_Offset + SESSION_ID_CHARS) return;
    name.replace(Log_Name_Id_Offset, SESSION_ID_CHARS, session_id, SESSION_ID_CHARS);
    Log_Close();
    Platform_Sleep(Connect_Log_Reopen_Ms);
    Log_Open(false, name.c_str());
}

void Note_Server_Version(const LoginAnswer& answer) {
    if (!answer.has_version) return;
    Connect_Set_Server_Version(answer.build);
    Log_Info("server version: %s.%s(%04d)\n", answer.major, answer.minor, answer.build);
    Hooks().server_version_known(answer.build);
}

}  // namespace

ConnectHooks& Connect_Hooks() {
    return Hooks();
}

void Reset_Connect_Hooks() {
    Hooks() = Default_Hooks();
}

// ---- The answer ----

int Connect_Parse_Answer(const char* data, size_t length, LoginAnswer* out) {
    *out = LoginAnswer{};
    if (!Record_Has_Code(data, length, RECORD_LOGIN_ANSWER))
        return ERR_REPORT(CONNECT_ERR_ANSWER, "in_buf=|%.*s|\n", Shown_Bytes(length), data);
    std::string_view id;
    std::string_view address;
    std::string_view port_text;
    if (Record_Bytes_At(data, length, LOGIN_ANSWER_SESSION_OFFSET, LOGIN_ANSWER_SESSION_BYTES,
                        &id) != 0 ||
        Record_Bytes_At(data, length, LOGIN_ANSWER_ADDRESS_OFFSET, LOGIN_ANSWER_ADDRESS_BYTES,
                        &address) != 0 ||
        Record_Bytes_At(data, length, LOGIN_ANSWER_PORT_OFFSET, LOGIN_ANSWER_PORT_BYTES,
                        &port_text) != 0) {
        return ERR_REPORT(CONNECT_ERR_ANSWER, "err: short login answer, len=%zu\n", length);
    }
    // The id names the log file: letters and digits only.
    if (!Valid_Session_Id(id))
        return ERR_REPORT(CONNECT_ERR_ANSWER, "err: login answer session id |%.*s|\n",
                          static_cast<int>(id.size()), id.data());
    const size_t end = address.find_last_not_of(' ');
    address = end == std::string_view::npos ? std::string_view() : address.substr(0, end + 1);
    uint32_t session_address = 0;
    if (!Parse_Unicast(address, &session_address))
        return ERR_REPORT(CONNECT_ERR_ANSWER, "err: login answer address |%.*s|\n",
                          static_cast<int>(address.size()), address.data());
    // The port is decimal in its five bytes; blanks around it are padding.
    std::string_view port_digits = port_text;
    while (!port_digits.empty() && port_digits.front() == ' ')
        port_digits.remove_prefix(1);
    while (!port_digits.empty() && port_digits.back() == ' ')
        port_digits.remove_suffix(1);
    long port = 0;
    const bool digits = !port_digits.empty() && All_Digits(port_digits);
    for (char c : port_digits)
        if (digits) port = port * 10 + (c - '0');
    if (!digits || port < 1 || port > 65535)
        return ERR_REPORT(CONNECT_ERR_ANSWER, "err: login answer port |%.*s|\n",
                          static_cast<int>(port_text.size()), port_text.data());

    std::memcpy(out->session_id, id.data(), SESSION_ID_CHARS);
    std::memcpy(out->address_text, address.data(), address.size());
    out->address = session_address;
    out->port = static_cast<uint16_t>(port);
    if (length == LOGIN_ANSWER_VERSION_LENGTH) {
        std::string_view major;
        std::string_view minor;
        int build = 0;
        if (Record_Bytes_At(data, length, LOGIN_ANSWER_MAJOR_OFFSET, LOGIN_ANSWER_MAJOR_BYTES,
                            &major) == 0 &&
            Record_Bytes_At(data, length, LOGIN_ANSWER_MINOR_OFFSET, LOGIN_ANSWER_MINOR_BYTES,
                            &minor) == 0 &&
            All_Digits(major) && All_Digits(minor) &&
            Record_Decimal_At(data, length, LOGIN_ANSWER_BUILD_OFFSET, LOGIN_ANSWER_BUILD_BYTES,
                              &build) == 0) {
            out->has_version = true;
            std::memcpy(out->major, major.data(), major.size());
            std::memcpy(out->minor, minor.data(), minor.size());
            out->build = build;
        } else {
            Log_Info("err: login answer version |%.11s|\n", data + LOGIN_ANSWER_MAJOR_OFFSET);
        }
    }
    return 0;
}

// ---- The connect ----

int Connect_Build_Login(char* buffer, size_t size, size_t* length, const char* own_address) {
    const auto cfg = Config_Working();
    const std::string session_id = Connect_Get_Session_Id();
    const std::string server = Connect_Get_Server_Text();
    std::string mac = Hooks().script_mac();
    if (mac.empty()) {
        uint8_t bytes[6] = {};
        Net_Get_Mac(bytes);
        char text[20] = {};
        Net_Mac_To_Hex(bytes, text, 0);
        mac = text;
    }
    const std::string device_type = Hooks().device_type_name();
    LoginFields f;
    f.session_id = session_id.c_str();
    f.server_address = server.c_str();
    f.device_mac = mac.c_str();
    f.program_crc = g.program_crc;
    f.device_type = device_type.c_str();
    f.own_address = own_address != nullptr ? own_address : "";
    f.companion_crc = cfg->qvo_dm_startup != 0 ? g.companion_crc : Hooks().speech_crc();
    f.test_suffix = cfg->exp_emu == 7;
    const int rc = Record_Format_Login(buffer, size, length, f);
    if (rc != 0) return ERR_REPORT(rc, "Record_Format_Login()\n");
    LOG_DEBUG_MASK(Mask_Login, ">> connect msg=|%s|\n", buffer);
    Log_Info("session-requested=%s\n", session_id.c_str());
    return 0;
}

int Connect_Wait_Answer(ConnectRecord* record, KeyCode* key) {
    const auto cfg = Config_Working();
    uint32_t foreign_before = 0;
    Net_Sock_Get_Drops(&foreign_before, nullptr);
    int length = 0;
    const WaitEnd end = Wait_For_Packet(
        record->silent, static_cast<uint32_t>(cfg->connect_timeout_ticks), key, &length);
    if (record->silent == 0) Display_Write_Tty("\n");
    uint32_t source = 0;
    uint16_t source_port = 0;
    Net_Get_Last_Source(&source, &source_port);
    record->source_address = ntohl(source);
    record->source_port = ntohs(source_port);
    Net_Close_Connect();

    if (end == WaitEnd::Abort) {
        Log_Info(User_Disconnect_Flag.load() ? "user abort request detected.\n"
                                             : "connect: shutdown requested.\n");
        Hooks().multi_session_abort();
        return CONNECT_ERR_ABORTED;
    }
    Log_Info("orig ip=%s\n", Address_Text(record->source_address).c_str());
    Log_Info("orig port=%05d\n", record->source_port);
    if (end == WaitEnd::Timeout) {
        uint32_t foreign_after = 0;
        Net_Sock_Get_Drops(&foreign_after, nullptr);
        if (foreign_after != foreign_before)
            Log_Info("warning: x-ip connect! %u answer(s) from another address dropped\n",
                     foreign_after - foreign_before);
        if (record->silent == 0) Log_Info("Err: Timeout waiting for connect\n");
        return CONNECT_ERR_NO_ANSWER;
    }
    if (record->source_address != record->server_address) {
        // Only the configured server may name the session server.
        Log_Info("warning: x-ip connect![%s!=%s]\n", Address_Text(record->source_address).c_str(),
                 Address_Text(record->server_address).c_str());
        return CONNECT_ERR_ANSWER;
    }
    if (record->source_port != record->server_port)
        Log_Info("warning: x-port connect![%lu!=%lu]\n",
                 static_cast<unsigned long>(record->source_port),
                 static_cast<unsigned long>(record->server_port));

    const char* answer = Session_Block()->request;
    LoginAnswer parsed;
    if (Connect_Parse_Answer(answer, static_cast<size_t>(length), &parsed) != 0)
        return CONNECT_ERR_ANSWER;
    Note_Server_Version(parsed);
    std::memcpy(record->session_id, parsed.session_id, sizeof(record->session_id));
    std::memcpy(record->session_text, parsed.address_text, sizeof(record->session_text));
    record->session_address = cfg->use_orig_ip != 0 ? record->source_address : parsed.address;
    record->session_port = parsed.port;
    return 0;
}

int Connect_Wait_Registration(ConnectRecord* record, KeyCode* key) {
    const auto cfg = Config_Working();
    int length = 0;
    const WaitEnd end = Wait_For_Packet(
        record->silent, static_cast<uint32_t>(cfg->session_timeout_ticks), key, &length);
    if (end == WaitEnd::Abort) {
        Session_Link_Close_Session();
        return CONNECT_ERR_ABORTED;
    }
    if (end == WaitEnd::Timeout) {
        Session_Link_Close_Session();
        if (record->silent == 0) Log_Info("err: wait registration accept\n");
        return CONNECT_ERR_NO_REGISTRATION;
    }
    const char* answer = Session_Block()->request;
    if (!Record_Has_Code(answer, static_cast<size_t>(length), RECORD_REGISTRATION_ANSWER)) {
        Session_Link_Close_Session();
        if (record->silent == 0)
            ERR_REPORT(CONNECT_ERR_REGISTRATION, "in_buf=|%.*s|\n", Shown_Bytes(length), answer);
        return CONNECT_ERR_REGISTRATION;
    }
    uint32_t source = 0;
    uint16_t port = 0;
    Net_Get_Last_Source(&source, &port);
    Log_Info("reg_ip=%s, reg_port=%05d\n", Address_Text(ntohl(source)).c_str(), ntohs(port));
    Log_Info("client connected!\n");
    if (record->silent == 0) Display_Printf("%s\n", Ui(Ui_Connected));
    return 0;
}

int Connect_Wait_Ip_Stack(int silent, KeyCode* key) {
    ConnectHooks& hooks = Hooks();
    if (!Connect_Gprs_Mode()) return 0;
    const std::string own = Address_Text(Net_Get_Client_Ip());
    if (hooks.gprs_is_connected()) {
        if (silent == 0) {
            Display_Write_Tty(Ui(Ui_Gprs_Connected));
            char line[64];
            Ui_Text_Format(line, sizeof(line), Ui_Gprs_Address, own.c_str());
            Display_Write_Tty(line);
        }
        return 0;
    }
    if (silent == 0) {
        Display_Write_Tty(Ui(Ui_Gprs_Init));
        Display_Write_Tty(Ui(Ui_Gprs_Wait));
    }
    const uint32_t start = Timer_Get_Ticks();
    const uint32_t deadline =
        start + static_cast<uint32_t>(Config_Working()->connect_timeout_ticks);
    uint32_t next_dot = start + Connect_Dot_Interval_Ticks;
    bool up = false;
    for (;;) {
        Wait_Pass(key);
        if (hooks.gprs_is_connected()) {
            up = true;
            break;
        }
        if (Abort_Requested()) break;
        const uint32_t now = Timer_Get_Ticks();
        if (Tick_Reached(now, deadline)) break;
        if (Tick_Reached(now, next_dot)) {
            next_dot = now + Connect_Dot_Interval_Ticks;
            Progress_Dot(silent);
        }
        Platform_Sleep(Connect_Gprs_Poll_Ms);
    }
    if (silent == 0) {
        Display_Write_Tty("\n");
        if (up) {
            Display_Write_Tty(Ui(Ui_Gprs_Connected));
            char line[64];
            Ui_Text_Format(line, sizeof(line), Ui_Gprs_Address,
                           Address_Text(Net_Get_Client_Ip()).c_str());
            Display_Write_Tty(line);
        } else {
            Display_Write_Tty(Ui(Ui_Gprs_Failed));
        }
    }
    return up ? 0 : 1;
}

int Connect_Radius_Wait(int silent) {
    if (silent == 0) Display_Printf("\n%s.", Ui(Ui_Radius_Wait));
    const uint32_t address = Target_Address(Connect_Get_Server_Text());
    const uint32_t start = Timer_Get_Ticks();
    const uint32_t end = start + static_cast<uint32_t>(Config_Working()->radius_latency_ticks);
    uint32_t next_ping = start;
    while (!Tick_Reached(Timer_Get_Ticks(), end) && !Abort_Requested()) {
        Hooks().pump_step();
        if (!Tick_Reached(Timer_Get_Ticks(), next_ping)) continue;
        next_ping = Timer_Get_Ticks() + Connect_Radius_Ping_Interval_Ticks;
        if (!Connect_Gprs_Mode() && Net_Ping_Host(address, 1) != 0) {
            Log_Info("RADIUS: IP stack ready!\n");
            break;
        }
    }
    return CONNECT_ERR_RADIUS;
}

int Connect_Radius_Login(int silent, KeyCode* key) {
    ConnectHooks& hooks = Hooks();
    if (!hooks.radius_active()) return 0;
    if (silent == 0) Display_Printf("%s.", Ui(Ui_Radius_Login));
    g.radius_used = true;
    const uint32_t start = Timer_Get_Ticks();
    const uint32_t deadline = start + static_cast<uint32_t>(Config_Working()->radius_timeout_ticks);
    uint32_t next_dot = start + Connect_Radius_Dot_Interval_Ticks;
    for (;;) {
        Wait_Pass(key);
        if (Abort_Requested()) return CONNECT_ERR_ABORTED;
        if (hooks.radius_done()) {
            Log_Info("RADIUS: 'Login' found.\n");
            return Connect_Radius_Wait(silent);
        }
        const uint32_t now = Timer_Get_Ticks();
        if (Tick_Reached(now, deadline)) break;
        if (Tick_Reached(now, next_dot)) {
            next_dot = now + Connect_Radius_Dot_Interval_Ticks;
            Progress_Dot(silent);
        }
    }
    if (silent == 0) Log_Info("Err: Timeout waiting for Radius Login\n");
    return CONNECT_ERR_NO_ANSWER;
}

int Connect_Host(int silent, KeyCode* key) {
    ConnectHooks& hooks = Hooks();
    const auto cfg = Config_Working();
    ConnectRecord r;
    r.silent = silent;

    Pspace_Set_Tile_Cmd_Handler(&Connect_Send_Tile_Cmd);
    Pspace_Reset();
    Connect_Reset_Screen_State();
    g_in_progress = true;
    Net_Unblock_Rx();
    hooks.printer_close();
    Display_Select_Page(0);
    Crypt_Clear_Blowfish_Keyed();
    // A login must leave plain even after a session that ran enciphered.
    Crypt_Set_Mode(CRYPT_MODE_OFF);
    User_Disconnect_Flag = false;

    const std::string server = Connect_Get_Server_Text();
    r.server_port = Connect_Get_Server_Port();
    r.server_address = Target_Address(server);
    if (silent == 0) {
        Display_Printf("%s=%s\n", Ui(Ui_Server), server.c_str());
        Display_Printf("%s=%u\n", Ui(Ui_Port), static_cast<unsigned>(r.server_port));
        char retry[64];
        if (Servers_Retry_Line(retry, sizeof(retry))) Display_Write_Tty(retry);
    }

    if (Connect_Wait_Ip_Stack(1, key) != 0) {
        Log_Info("GPRS: Timeout waiting for connect\n");
        return key != nullptr ? CONNECT_ERR_GPRS_KEY : CONNECT_ERR_GPRS;
    }
    if (cfg->radius_login != 0) {
        const int rc = Connect_Radius_Login(silent, key);
        if (rc != 0) {
            if (silent == 0) Display_Write_Tty("\n");
            return rc;
        }
    }
    if (g.program_crc == 0) {
        if (silent == 0) Display_Printf("%s\n", Ui(Ui_Crc));
        Crc32_Program_File();
    }
    if (g.companion_crc == 0 && cfg->qvo_dm_startup != 0) {
        if (silent == 0) Display_Printf("%s\n", Ui(Ui_Dm_Crc));
        Crc32_Companion_File();
    }
    if (silent == 0) {
        Display_Write_Tty(Ui(Ui_Connecting));
        Display_Write_Tty(".");
        g.dot_counter = static_cast<int>(std::strlen(Ui(Ui_Connecting))) + 2;
    }

    g.disconnect_reason = DISCONNECT_REASON_NONE;
    Connect_Status_Hook(CONNECT_PHASE_STARTING, 0);
    Log_Info("------- host connect -------\n");
    Log_Info("connect: h=%s, p=%u\n", server.c_str(), static_cast<unsigned>(r.server_port));
    if (r.server_address == 0 || r.server_address == NET_ADDRESS_NONE || r.server_port == 0) {
        Log_Info("err: no server address for \"%s\"\n", server.c_str());
        Connect_Status_Hook(CONNECT_PHASE_FAILED, CONNECT_FAILED_SOCKET);
        return CONNECT_ERR_UNRESOLVED;
    }

    if (hooks.radio_wait_in_range() != 0) {
        Connect_Status_Hook(CONNECT_PHASE_FAILED, CONNECT_FAILED_ABORT);
        return CONNECT_ERR_OUT_OF_RANGE;
    }

    Net_Set_Reliable(0);
    const std::string server_text = Address_Text(r.server_address);
    const int ping_ticks = cfg->connect_ping_timeout;
    Log_Info("ping host: %s\n", server_text.c_str());
    Log_Info("ping: timeout=%d(ms)\n", ping_ticks * static_cast<int>(Connect_Ping_Ms_Per_Tick));
    if (Net_Ping_Host(r.server_address, static_cast<uint32_t>(ping_ticks)) == 0 &&
        !Connect_Gprs_Mode())
        Log_Info("ping: failed dest IP=%s\n", server_text.c_str());

    const std::string own = Address_Text(Net_Get_Client_Ip());
    Log_Info("client ip=%s\n", own.c_str());
    if (const int rc = Session_Link_Open_Connect(r.server_address, r.server_port); rc != 0) {
        Connect_Status_Hook(CONNECT_PHASE_FAILED, CONNECT_FAILED_SOCKET);
        if (silent != 0) return CONNECT_ERR_CONNECT_SOCKET;
        Log_Info("err: Net_Open_Connect()=%d\n", rc);
        return CONNECT_ERR_CONNECT_SOCKET;
    }

    HostRecord login;
    if (Connect_Build_Login(login.text, sizeof(login.text), &login.length, own.c_str()) != 0) {
        Net_Close_Connect();
        Connect_Status_Hook(CONNECT_PHASE_FAILED, CONNECT_FAILED_SOCKET);
        return CONNECT_ERR_CONNECT_SOCKET;
    }
    Net_Send_Data(login.text, static_cast<int>(login.length));
    Hooks().pump_step();
    if (int rc = Connect_Wait_Answer(&r, key); rc != 0) {
        Connect_Status_Hook(CONNECT_PHASE_FAILED, rc == CONNECT_ERR_ABORTED
                                                      ? CONNECT_FAILED_ABORT
                                                      : CONNECT_FAILED_ANSWER);
        if (g.radius_used) {
            g.radius_used = false;
            rc = CONNECT_ERR_RADIUS;
        }
        return rc;
    }

    if (const int rc = Session_Link_Open_Session(r.session_address, r.session_port); rc != 0) {
        Connect_Status_Hook(CONNECT_PHASE_FAILED, CONNECT_FAILED_SOCKET);
        if (silent != 0) return CONNECT_ERR_SESSION_SOCKET;
        Log_Info("err: Net_Open_Session()=%d\n", rc);
        return CONNECT_ERR_CONNECT_SOCKET;
    }
    Hooks().pump_step();
    if (silent == 0) {
        char line[64];
        Ui_Text_Format(line, sizeof(line), Ui_Register, static_cast<int>(r.session_port));
        Display_Write_Tty(line);
        int column = 0;
        Display_Get_Cursor(&column, nullptr);
        g.dot_counter = column;
    }

    HostRecord activate;
    Record_Format_Activate(activate.text, sizeof(activate.text), &activate.length, r.session_id);
    Net_Send_Data(activate.text, static_cast<int>(activate.length));
    Connect_Status_Hook(CONNECT_PHASE_REGISTERING, 0);
    if (const int rc = Connect_Wait_Registration(&r, key); rc != 0) {
        Connect_Status_Hook(CONNECT_PHASE_FAILED, rc == CONNECT_ERR_ABORTED
                                                      ? CONNECT_FAILED_ABORT
                                                      : CONNECT_FAILED_REGISTRATION);
        return rc;
    }

    Engine_Link().Device_Activity();
    Crypt_Clear_Blowfish_Keyed();
    if (Connect_Get_Session_Id() != r.session_id) g.tile_target = 2;
    Connect_Set_Session_Id(r.session_id);
    Log_Info("session-active=%s\n", r.session_id);
    Engine_Link().Apply_Session_Size();
    Session_Ini_Set_String(1, r.session_id);
    Rename_Log(r.session_id);
    if (cfg->fast_session_restart != 0 &&
        Connect_Get_Server_Version() > Server_Version_Fast_Restart) {
        Session_Ini_Set_Hex(4, r.session_address);
        Session_Ini_Set_Int(5, r.session_port);
    }
    Servers_Session_Action(1);
    Connections_Session_Action(1);
    if (silent == 0) Display_Printf("%s\n", Ui(Ui_Saving));
    hooks.persist_files();
    if (silent == 0) Display_Printf("%s\n", Ui(Ui_Done));

    Client_Set_Connected(true);
    Net_Set_Reliable(1);
    Sync_Reset(0);
    Win_Send_Display_Msg(Display_Msg_Connected(true));
    Crypt_Set_Mode(CRYPT_MODE_OFF);
    Connect_Status_Hook(CONNECT_PHASE_CONNECTED, 0);
    Connect_Status_Hook(CONNECT_PHASE_RUNNING, 0);
    return 0;
}

// ---- CRC-32 of the program and the companion library ----

void Crc32_Program_File() {
    if (g.program_crc != 0) return;
    char path[PATH_MAX] = {};
    const ssize_t n = readlink(Program_Link, path, sizeof(path) - 1);
    const std::string file = n > 0 ? std::string(path, static_cast<size_t>(n)) : Program_Link;
    g.program_crc = File_Crc(file, false);
}

void Crc32_Companion_File() {
    if (g.companion_crc != 0) return;
    std::string file = Platform_Resolve_Path(Companion_Paths[0]);
    if (!Platform_File_Exists(file)) file = Platform_Resolve_Path(Companion_Paths[1]);
    g.companion_crc = File_Crc(file, true);
}

uint32_t Connect_Program_Crc() {
    return g.program_crc;
}

uint32_t Connect_Companion_Crc() {
    return g.companion_crc;
}

// ---- The session's end ----

int Net_Host_Disconnect() {
    if (Client_Is_Connected() == 0) return 0;
    Log_Info("host disconnect, code=%d\n", g.disconnect_code);
    if (g.disconnect_reason != 0) {
        Connect_Status_Hook(CONNECT_PHASE_HOST_DISCONNECT, g.disconnect_reason);
        g.disconnect_reason = DISCONNECT_REASON_NONE;
    }
    Client_Set_Connected(false);
    Session_Link_Close_Session();
    Net_Set_Reliable(0);
    Win_Send_Display_Msg(Display_Msg_Connected(false));
    return 0;
}

int Net_Client_Disconnect(int code) {
    if (Client_Get_State() == CLIENT_SESSION_END) return 0;
    Log_Info("client disconnect, code=%d\n", code);
    g.disconnect_code = code;
    Client_Set_State(CLIENT_SESSION_END);
    return 0;
}

int Client_Request_Screen_Refresh() {
    g.disconnect_reason = DISCONNECT_REASON_REFRESH;
    Client_Set_State(CLIENT_RECONNECT);
    return 0;
}

int Net_Client_Quit() {
    if (Connect_Get_Server_Version() < Server_Version_Quit_Mnemonic) {
        Log_Info("svr: mnemonic not supported\n");
        return 0;
    }
    Log_Info("client quit session\n");
    MnemonicRecord m{};
    m.code = MNEMONIC_DEVICE_EXIT;
    Win_Send_Mnemonic(m);
    return 0;
}

int Connect_Shutdown() {
    return 0;
}

int Connect_Status_Hook(int phase, int code) {
    Hooks().status(phase, code);
    return 0;
}

int Connect_Get_Disconnect_Code() {
    return g.disconnect_code;
}

void Connect_Set_Disconnect_Code(int code) {
    g.disconnect_code = code;
}

void Connect_Set_Disconnect_Reason(int reason) {
    g.disconnect_reason = reason;
}

int Connect_Get_Disconnect_Reason() {
    return g.disconnect_reason;
}

// ---- Values kept for the other modules ----

uint32_t Connect_Get_Server_Address() {
    return Target_Address(Connect_Get_Server_Text());
}

bool Connect_In_Progress() {
    return g_in_progress.load();
}

// ---- Tiles ----

void Connect_Reset_Screen_State() {
    g.tile_counter = 0;
    g.tile_target = 1;
    g_in_progress = false;
    g_tile_cmd_sent = false;
    // Clearing the GUI items must not lose a tile switch the user asked for.
    const bool pending = g_tile_switch_pending.load();
    const int value = g_tile_switch_value.load();
    Send_To_Frame(UWM_GUI_CLEAR);
    g_tile_switch_pending = pending;
    g_tile_switch_value = value;
    Hooks().gui_state_clear();
}

void Connect_Send_Tile_Cmd() {
    if (++g.tile_counter != g.tile_target) return;
    if (Connect_Get_Server_Version() <= Server_Version_Tiles || !g_tiles_enabled.load()) return;
    MnemonicRecord m{};
    m.code = MNEMONIC_BY_NAME;
    if (g_in_progress.load()) {
        std::string name;
        {
            std::lock_guard<std::mutex> hold(g.tile_lock);
            name = g.tile_name;
        }
        if (name.empty()) name = Config_Working()->zelkotile_startup_id;
        if (name.empty()) return;
        std::snprintf(m.name, sizeof(m.name), "[tile_show %s]", name.c_str());
    } else if (g_tile_switch_pending.load()) {
        std::snprintf(m.name, sizeof(m.name), "[tile_refresh]");
        g_tile_switch_pending = false;
    } else {
        return;
    }
    g_tile_cmd_sent = true;
    Win_Send_Mnemonic(m);
}

void Connect_Set_Tiles_Enabled(bool on) {
    g_tiles_enabled = on;
}

void Connect_Set_Tile_Name(const char* name) {
    std::lock_guard<std::mutex> hold(g.tile_lock);
    g.tile_name.assign(name != nullptr ? name : "");
}

void Connect_Set_Tile_Switch(bool pending, int value) {
    g_tile_switch_value = value;
    g_tile_switch_pending = pending;
}

bool Connect_Get_Tile_Switch(int* value) {
    if (value != nullptr) *value = g_tile_switch_value.load();
    return g_tile_switch_pending.load();
}

bool Connect_Tile_Cmd_Sent() {
    return g_tile_cmd_sent.load();
}
