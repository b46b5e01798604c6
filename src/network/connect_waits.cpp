/*
 * Polls for each thing the connect has to wait for: a GPRS address, the network login, the login
 * answer and the registration answer. Each wait takes its start from the tick counter, computes a
 * deadline from the working configuration, then loops over a network pump step, the abort test and
 * its own condition until one of them ends it. The two answer waits share one loop, which leaves
 * the packet in the session block's request buffer, where the caller then parses it. The login
 * answer must come first, since it fills in the session endpoint that registration needs. The dot
 * column and the network-login mark outlive a single wait and are kept without a lock, for the
 * client thread.
 */
#include "network/connect_waits.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "basecode/config_load.h"
#include "basecode/engine_link.h"
#include "basecode/engine_state.h"
#include "basecode/err_report.h"
#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "basecode/ui_texts.h"
#include "basecode/wakeup_event.h"
#include "display/screen_output.h"
#include "network/host_record.h"
#include "network/login_records.h"
#include "network/net_pump.h"
#include "network/net_start.h"
#include "network/packet_transport.h"
#include "network/server_address.h"
#include "network/session_block.h"
#include "network/session_link.h"
#include "network/udp_sockets.h"
#include "platform/device_hooks.h"

namespace {

// Client thread only.
int g_dot_counter = 0;  // column of the progress line
// Set once a network login is found active, whatever its outcome, and cleared by
// Connect_Take_Radius_Used.
bool g_radius_used = false;

// The signed difference keeps the comparison right when the tick counter wraps: now 5 against tick
// 0xFFFFFFFE gives 7, so reached. It holds while the two lie less than 2^31 ticks apart; a plain
// now >= tick would fail at the wrap.
bool Tick_Reached(uint32_t now, uint32_t tick) {
    return static_cast<int32_t>(now - tick) >= 0;
}

bool Abort_Requested() {
    return User_Disconnect_Flag.load() || Engine_Stop_Requested();
}

// One pass of a wait: the network pump, then the keyboard.
void Wait_Pass(KeyCode* key) {
    System_Run_Net_State();
    KeyCode k = 0;
    // Take_Key is called before the null test, so a key is taken even when the caller wants none.
    // On a pass without a key, *key keeps the last one read.
    if (Engine_Link().Take_Key(&k) && key != nullptr) *key = k;
}

void Progress_Dot(int silent) {
    if (silent != 0) return;
    Display_Write_Tty(".");
    // With a last column of 79, the 80th dot brings the counter to 80 and starts a new line. The
    // counter carries on from one wait to the next unless Connect_Set_Dot_Column sets it.
    if (++g_dot_counter >= Screen_Last_Col() + 1) {
        Display_Write_Tty("\n");
        g_dot_counter = 0;
    }
}

// The same packet again: reliable is off, so it leaves at once, and a copy keeps its number.
void Send_Again() {
    // The cast brings the result back to 16 bits, so a send_seq of 0 names packet 65535.
    Net_Transmit(static_cast<uint16_t>(Net_Get_Sequence_State().send_seq - 1));
}

// How the shared loop ended; the request buffer holds a record to parse only after Packet.
enum class WaitEnd { Packet, Timeout, Abort };

// Passes until a packet other than "AZ" is taken into the request buffer, the deadline
// passes or the user aborts. Every dot interval a dot, and in GPRS mode the last packet again.
WaitEnd Wait_For_Packet(int silent, uint32_t ticks, KeyCode* key, int* length) {
    SessionBlock* block = Session_Block();
    // Reported as a time-out so that the callers, which read the block's request buffer only after
    // Packet, never touch a null block.
    if (block == nullptr) return WaitEnd::Timeout;
    std::memset(block->request, 0, sizeof(block->request));
    const uint32_t start = Timer_Get_Ticks();
    const uint32_t deadline = start + ticks;
    uint32_t next_dot = start + Connect_Dot_Interval_Ticks;
    for (;;) {
        Wait_Pass(key);
        // The abort is tested before the packet, so an answer that arrives on the same pass as an
        // abort is not taken.
        if (Abort_Requested()) return WaitEnd::Abort;
        Net_Receive_All();
        // Looked at before the deadline, so an answer that is there on the last pass still counts.
        // An "AZ" falls through to the deadline test like a pass without a packet.
        if (Connect_Take_Answer(length)) return WaitEnd::Packet;
        const uint32_t now = Timer_Get_Ticks();
        if (Tick_Reached(now, deadline)) return WaitEnd::Timeout;
        if (Tick_Reached(now, next_dot)) {
            // Counted from now, not from the missed tick, so a slow pass costs dots rather than
            // causing a burst: due at 20 but seen at 75, the next dot comes at 95.
            next_dot = now + Connect_Dot_Interval_Ticks;
            Progress_Dot(silent);
            // The resend shares the dot's interval but not its silence: a silent connect resends
            // too.
            if (Connect_Gprs_Mode()) Send_Again();
        }
    }
}

}  // namespace

bool Connect_Take_Answer(int* length) {
    SessionBlock* block = Session_Block();
    if (block == nullptr) return false;
    const int n = Net_Take_Packet(reinterpret_cast<uint8_t*>(block->request),
                                  static_cast<int>(SESSION_REQUEST_TAKE), length);
    // "AZ" asks for patience; it never extends the deadline.
    return n > 0 && !Record_Has_Code(block->request, static_cast<size_t>(n), RECORD_LOGIN_SKIP);
}

void Connect_Set_Dot_Column(int column) {
    g_dot_counter = column;
}

// Reads and clears in one call, so one network login is reported to one caller only.
bool Connect_Take_Radius_Used() {
    const bool used = g_radius_used;
    g_radius_used = false;
    return used;
}

// Works in the order wait, close, judge: the outcome is sorted out only once the socket is gone.
// The session fields of the record are written after the answer has parsed, so a failure leaves
// them as they were.
int Connect_Wait_Answer(ConnectRecord* record, KeyCode* key) {
    const auto cfg = Config_Working();
    int length = 0;
    const WaitEnd end = Wait_For_Packet(
        record->silent, static_cast<uint32_t>(cfg->connect_timeout_ticks), key, &length);
    if (record->silent == 0) Display_Write_Tty("\n");
    uint32_t source = 0;
    uint16_t source_port = 0;
    Net_Get_Last_Source(&source, &source_port);
    record->source_address = ntohl(source);
    record->source_port = ntohs(source_port);
    // Closed ahead of the outcome tests, so each return below leaves the connect socket closed.
    Net_Close_Connect();

    if (end == WaitEnd::Abort) {
        Log_Info(User_Disconnect_Flag.load() ? "user abort request detected.\n"
                                             : "connect: shutdown requested.\n");
        return CONNECT_ERR_ABORTED;
    }
    Log_Info("orig ip=%s\n", Net_Ip_Text(record->source_address).c_str());
    Log_Info("orig port=%05d\n", record->source_port);
    if (end == WaitEnd::Timeout) {
        uint32_t foreign_after = 0;
        Net_Sock_Get_Drops(&foreign_after, nullptr);
        // The counter runs on across connects, so only the difference belongs to this one: 3
        // before and 5 now logs 2 dropped answers.
        if (foreign_after != record->foreign_before)
            Log_Info("warning: x-ip connect! %u answer(s) from another address dropped\n",
                     foreign_after - record->foreign_before);
        if (record->silent == 0)
            Log_Info("Err: Timeout waiting for connect (no answer from %s port %u)\n",
                     Net_Ip_Text(record->server_address).c_str(),
                     static_cast<unsigned>(record->server_port));
        return CONNECT_ERR_NO_ANSWER;
    }
    if (record->source_address != record->server_address) {
        // Only the configured server may name the session server.
        Log_Info("warning: x-ip connect![%s!=%s]\n", Net_Ip_Text(record->source_address).c_str(),
                 Net_Ip_Text(record->server_address).c_str());
        return CONNECT_ERR_ANSWER;
    }
    // A differing port is only logged and the connect goes on, while a differing address above
    // ends it.
    if (record->source_port != record->server_port)
        Log_Info("warning: x-port connect![%lu!=%lu]\n",
                 static_cast<unsigned long>(record->source_port),
                 static_cast<unsigned long>(record->server_port));

    const char* answer = Session_Block()->request;
    LoginAnswer parsed;
    if (Connect_Parse_Answer(answer, static_cast<size_t>(length), &parsed) != 0)
        return CONNECT_ERR_ANSWER;
    Connect_Note_Server_Version(parsed);
    std::memcpy(record->session_id, parsed.session_id, sizeof(record->session_id));
    std::memcpy(record->session_text, parsed.address_text, sizeof(record->session_text));
    // With use_orig_ip set, the source address replaces the one named in the answer; the port
    // still comes from the answer, and session_text keeps the address as sent.
    record->session_address = cfg->use_orig_ip != 0 ? record->source_address : parsed.address;
    record->session_port = parsed.port;
    return 0;
}

// Each failing path closes the session socket before it returns. On success the socket stays open
// and is tied to the answering endpoint.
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
        // The precision caps the text at 20 bytes, so a 300-byte record shows its first 20 and a
        // 7-byte one shows 7.
        if (record->silent == 0)
            ERR_REPORT(CONNECT_ERR_REGISTRATION, "in_buf=|%.*s|\n",
                       Connect_Shown_Bytes(static_cast<size_t>(length)), answer);
        return CONNECT_ERR_REGISTRATION;
    }
    // The session belongs to the endpoint the registration answer came from.
    uint32_t source = 0;
    uint16_t port = 0;
    Net_Get_Taken_Source(&source, &port);
    // Address and port are handed on in the network order they were read in; only the log line
    // below converts them.
    Net_Sock_Hold_To_Peer(Net_Session_Thread_Socket(), source, port);
    Log_Info("reg_ip=%s, reg_port=%05d\n", Net_Ip_Text(ntohl(source)).c_str(), ntohs(port));
    Log_Info("client connected!\n");
    if (record->silent == 0) Display_Printf("%s\n", Get_Text(UI_TEXT_CLIENT_CONNECTED));
    return 0;
}

// Returns 0 at once outside GPRS mode. Otherwise it polls the link, and a time-out and an abort
// both come back as 1.
int Connect_Wait_Ip_Stack(int silent, KeyCode* key) {
    if (!Connect_Gprs_Mode()) return 0;
    const std::string own = Net_Ip_Text(Net_Get_Client_Ip());
    if (Platform_Gprs_Is_Connected() != 0) {
        if (silent == 0) {
            Display_Write_Tty(Get_Text(UI_TEXT_GPRS_CONNECTED));
            char line[64];
            Ui_Text_Format(line, sizeof(line), UI_TEXT_GPRS_ADDRESS, own.c_str());
            Display_Write_Tty(line);
        }
        return 0;
    }
    if (silent == 0) {
        Display_Write_Tty(Get_Text(UI_TEXT_GPRS_INIT));
        Display_Write_Tty(Get_Text(UI_TEXT_GPRS_WAIT_ADDRESS));
    }
    const uint32_t start = Timer_Get_Ticks();
    const uint32_t deadline =
        start + static_cast<uint32_t>(Config_Working()->connect_timeout_ticks);
    uint32_t next_dot = start + Connect_Dot_Interval_Ticks;
    bool up = false;
    for (;;) {
        Wait_Pass(key);
        // Tested before the abort and the deadline, so a link that came up during the pass counts
        // as success.
        if (Platform_Gprs_Is_Connected() != 0) {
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
        // A false return ends the wait with up still false, so it is reported as a failure.
        if (!Engine_Sleep_Ms(Connect_Gprs_Poll_Ms)) break;
    }
    if (silent == 0) {
        Display_Write_Tty("\n");
        if (up) {
            Display_Write_Tty(Get_Text(UI_TEXT_GPRS_CONNECTED));
            // The address is read afresh, because own was taken before the link came up.
            char line[64];
            Ui_Text_Format(line, sizeof(line), UI_TEXT_GPRS_ADDRESS,
                           Net_Ip_Text(Net_Get_Client_Ip()).c_str());
            Display_Write_Tty(line);
        } else {
            Display_Write_Tty(Get_Text(UI_TEXT_GPRS_INIT_FAILED));
        }
    }
    return up ? 0 : 1;
}

// Gives the network time to settle after its login. The result is CONNECT_ERR_RADIUS however the
// loop ends, be it a ping answer, the end of the latency or an abort.
int Connect_Radius_Wait(int silent) {
    if (silent == 0) Display_Printf("\n%s.", Get_Text(UI_TEXT_RADIUS_WAIT));
    const uint32_t address = Connect_Get_Server_Address();
    const uint32_t start = Timer_Get_Ticks();
    const uint32_t end = start + static_cast<uint32_t>(Config_Working()->radius_latency_ticks);
    // Due at once, so the first ping leaves on the first pass.
    uint32_t next_ping = start;
    while (!Tick_Reached(Timer_Get_Ticks(), end) && !Abort_Requested()) {
        System_Run_Net_State();
        if (!Tick_Reached(Timer_Get_Ticks(), next_ping)) continue;
        next_ping = Timer_Get_Ticks() + Connect_Radius_Ping_Interval_Ticks;
        // In GPRS mode no ping is sent, so the wait lasts the whole latency unless aborted.
        if (!Connect_Gprs_Mode() && Net_Ping_Host(address, 1) != 0) {
            Log_Info("RADIUS: IP stack ready!\n");
            break;
        }
    }
    return CONNECT_ERR_RADIUS;
}

// Returns 0 only when no network login is active. Once one is, even a successful login ends this
// connect, with CONNECT_ERR_RADIUS from Connect_Radius_Wait.
int Connect_Radius_Login(int silent, KeyCode* key) {
    NetworkLogin& radius = Platform_Network_Login();
    if (!radius.Active()) return 0;
    if (silent == 0) Display_Printf("%s.", Get_Text(UI_TEXT_RADIUS_LOGIN));
    g_radius_used = true;
    const uint32_t start = Timer_Get_Ticks();
    const uint32_t deadline = start + static_cast<uint32_t>(Config_Working()->radius_timeout_ticks);
    uint32_t next_dot = start + Connect_Radius_Dot_Interval_Ticks;
    for (;;) {
        Wait_Pass(key);
        if (Abort_Requested()) return CONNECT_ERR_ABORTED;
        if (radius.Done()) {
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
