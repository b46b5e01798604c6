/*
 * Brings the client's network use up and down, chooses the address to ping, sends echoes and finds
 * the address behind a MAC. Net_Start fills g_net_start in a fixed order and ends in
 * Net_Print_Status, which settles the gateway and then calls Net_Pinger_Select; that choice needs
 * the started flag, the server address and the ICMP check to be in place already. Net_Stop clears
 * the flags but leaves the server, gateway and pinger addresses as they were until a later start
 * replaces them. The MAC search does not look at the started flag: it opens its own socket, sends
 * probes and reads the system's ARP table.
 */
#include "network/net_start.h"

#include <strings.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/logger.h"
#include "basecode/wakeup_event.h"
#include "encryption/session_cipher.h"
#include "network/net_pump.h"
#include "network/out_of_range.h"
#include "network/packet_transport.h"
#include "network/session_block.h"
#include "network/session_link.h"
#include "network/sync_manager.h"
#include "network/udp_sockets.h"
#include "platform/arp_table.h"
#include "platform/clock.h"
#include "platform/device_platform.h"
#include "platform/host_resolver.h"
#include "platform/icmp.h"

namespace {

// ---- Timing ----
constexpr uint32_t Echo_Wait_Ms = 50;         // one echo's wait for its reply
constexpr uint32_t Ping_Retry_Pause_Ms = 50;  // after a failed echo of Net_Ping_Host
constexpr uint32_t Probe_Gap_Ms = 5;          // after each probe of the sweep

// ---- Counts ----
constexpr int Pinger_Tries = 2;
// A full sweep sends 253 probes (254 host numbers less the own one), so the table is read after
// 50, 100, 150, 200 and 250 of them and once more for the last 3.
constexpr int Probes_Per_Lookup = 50;
constexpr uint32_t First_Host_Number = 1;
constexpr uint32_t Last_Host_Number = 254;
constexpr char Probe_Bytes[] = "RARP";  // sent without its terminator
constexpr size_t Ping_Message_Bytes = 128;

struct NetStart {
    int started = 0;
    uint32_t server = 0;
    uint32_t gateway = 0;
    std::atomic<uint32_t> pinger{0};  // the ping tool reads it on the window thread
    int pinger_is_gateway = 0;
    int pinger_is_server = 0;
    uint32_t next_stats = 0;
    uint8_t record_mac[6] = {};             // the adapter MAC as of the start
    uint8_t record_configured_mac[6] = {};  // the configured MAC as of the start
    bool icmp_loaded = false;
    int icmp_error = 0;  // why the load failed
};
NetStart g_net_start;
// A resume asked for the power-up step; the pump takes it (any thread may ask).
std::atomic<bool> g_power_up_requested{false};

// Closes one of the transport's sockets through its role, so a session socket's receive
// thread is stopped before its descriptor goes.
void Close_Transport_Socket(UdpSocket* s) {
    // The role is found by comparing addresses with the two sockets inside the session block; a
    // socket from elsewhere, or one met while there is no block, is closed directly.
    SessionBlock* block = Session_Block();
    if (s == nullptr) return;
    if (block != nullptr && s == &block->session_socket) {
        Session_Link_Close_Session();
    } else if (block != nullptr && s == &block->connect_socket) {
        Net_Close_Connect();
    } else {
        Net_Sock_Close(s);
    }
}

void Monitor_States_Reset() {
    Oor_Set_State(OOR_IDLE);
    Sync_Watch();
}

}  // namespace

// ---- Start and stop ----

int Net_Init() {
    // Clears the started flag without closing a socket itself. Call Net_Stop first when the
    // network is up, because Net_Stop does nothing once the flag is 0.
    Net_Set_State(NET_STATE_STOPPED);
    Net_Transport_Init();
    g_net_start.started = 0;
    Monitor_States_Reset();
    g_net_start.next_stats =
        Timer_Get_Ticks() + static_cast<uint32_t>(Config_Working()->stats_timeout_ticks);
    Crypt_Clear_Blowfish_Keyed();
    return 0;
}

// The result does not tell success from failure: 0 is returned for a good start, for a repeated
// call and for a missing stack. Net_Is_Started tells them apart, and after a missing stack the
// flag is still 0, so a later call tries again.
int Net_Start() {
    if (g_net_start.started != 0) return 0;
    if (Net_Socket_Startup() == 0) {
        Log_Info("err: tcp/ip stack not found!\n");
        return 0;
    }
    Net_Get_Mac(g_net_start.record_mac);
    Net_Get_Configured_Mac(g_net_start.record_configured_mac);
    Net_Clear_Transport_Sockets();
    Session_Block_Check_Guards();
    // Must be set before Net_Print_Status runs, since Net_Pinger_Select gives up at once while it
    // is 0.
    g_net_start.started = 1;
    Net_Set_State(NET_STATE_ONLINE);
    Monitor_States_Reset();
    // Gives 0 when host_ip is not a usable dotted address; the pinger choice then has the gateway
    // as its sole candidate.
    g_net_start.server = Net_Server_Address_From_Text(Config_Working()->host_ip.c_str());
    // Comes before the status block because an echo without this check fails immediately and no
    // pinger would be found. A failed load does not stop the start.
    ToolsPing_Load_Icmp();
    return Net_Print_Status();
}

void Net_Stop() {
    if (g_net_start.started == 0) return;
    // Both pointers are fetched before the references are cleared. They can name the same socket,
    // which must then be closed once.
    UdpSocket* rx = Net_Transport_Rx_Socket();
    UdpSocket* tx = Net_Transport_Tx_Socket();
    Close_Transport_Socket(rx);
    if (tx != rx) Close_Transport_Socket(tx);
    Net_Clear_Transport_Sockets();
    Net_Set_State(NET_STATE_STOPPED);
    Monitor_States_Reset();
    g_net_start.started = 0;
    ToolsPing_Unload_Icmp();
}

int Net_Is_Started() {
    return g_net_start.started;
}

int System_Power_Up() {
    // The flag is stored before the event is signalled, so the thread that wakes finds the
    // request. Requests made before the pump takes one merge into a single power-up.
    g_power_up_requested.store(true, std::memory_order_release);
    Event_Signal(EVENT_ID_POWER_UP);
    return 1;
}

bool Net_Take_Power_Up_Request() {
    // Reading and clearing in one exchange loses no request: one that arrives at the same moment
    // is either taken now or left for the next pass.
    return g_power_up_requested.exchange(false, std::memory_order_acq_rel);
}

// More than a log: it also stores the gateway and starts the pinger choice. When it returns 1
// early, both keep the values they had before.
int Net_Print_Status() {
    Log_Info("------- tcp/ip -------\n");
    const std::string service = Device_Platform().Wlan_Service();
    if (service.empty()) return 1;
    Log_Info("service: %s\n", service.c_str());
    const uint8_t* m = g_net_start.record_mac;
    Log_Info("ether addr: %02X-%02X-%02X-%02X-%02X-%02X\n", m[0], m[1], m[2], m[3], m[4], m[5]);
    Log_Info("ip addr: %s\n", Net_Ip_Text(Net_Get_Client_Ip()).c_str());
    Log_Info("netmask: %s\n", Net_Ip_Text(Net_Get_Netmask()).c_str());

    const std::string& router = Config_Working()->ip_router;
    uint32_t gateway = 0;
    if (!router.empty() && !Platform_Parse_Dotted(router, &gateway)) {
        Log_Info("err: ip_router=|%s| is not an address\n", router.c_str());
        gateway = 0;
    }
    if (gateway == 0) gateway = Net_Get_Gateway();
    g_net_start.gateway = gateway;
    if (gateway != 0) {
        Log_Info("gateway: %s (default)\n", Net_Ip_Text(gateway).c_str());
    } else {
        Log_Info("gateway: none\n");
    }
    Net_Pinger_Select();
    Log_Info("pinger ip: %s\n", Net_Ip_Text(g_net_start.pinger).c_str());
    return 0;
}

uint32_t Net_Server_Address_From_Text(const char* text) {
    uint32_t address = 0;
    if (text == nullptr || !Platform_Parse_Dotted(text, &address)) return 0;
    const uint32_t last = address & 0xFF;
    return last == 0 || last == 255 ? 0 : address;
}

uint32_t Net_Get_Server_Address() {
    return g_net_start.server;
}

uint32_t Net_Get_Gateway_Address() {
    return g_net_start.gateway;
}

uint32_t Net_Get_Pinger_Address() {
    return g_net_start.pinger;
}

int Net_Pinger_Is_Gateway() {
    return g_net_start.pinger_is_gateway;
}

int Net_Pinger_Is_Server() {
    return g_net_start.pinger_is_server;
}

uint32_t Net_Get_Next_Stats_Time() {
    return g_net_start.next_stats;
}

void Net_Set_Next_Stats_Time(uint32_t tick) {
    g_net_start.next_stats = tick;
}

// ---- Pinging ----

uint32_t Net_Ping_Tries(uint32_t address, int tries) {
    if (address == 0 || address == NET_ADDRESS_NONE) return 0;
    for (int i = 0; i < tries && !Engine_Stop_Requested(); ++i) {
        uint32_t rtt = 0;
        // 0 is reserved for no answer, so a round trip below one millisecond is reported as 1.
        if (ToolsPing_Send_Echo(address, Echo_Wait_Ms, &rtt, nullptr, 0) != 0)
            return rtt == 0 ? 1 : rtt;
    }
    return 0;
}

int Net_Ping_Host(uint32_t address, uint32_t ticks) {
    if (g_net_start.started == 0) return 0;
    const uint32_t start_tick = Timer_Get_Ticks();
    // The millisecond clock bounds the loop too: a stalled tick count must not hold the
    // client thread here.
    const uint64_t start_ms = Platform_Now_Ms();
    // Widened before multiplying, so a large tick count cannot wrap to a short limit.
    const uint64_t limit_ms = static_cast<uint64_t>(ticks) * Tick_Ms;
    for (int attempt = 1;; ++attempt) {
        uint32_t rtt = 0;
        char message[Ping_Message_Bytes] = {};
        if (ToolsPing_Send_Echo(address, Echo_Wait_Ms, &rtt, message, sizeof(message)) != 0)
            return 1;
        Log_Info("ping: failed attempt #%d\n", attempt);
        if (message[0] != '\0') Log_Info("ping: [%s]\n", message);
        // A failed attempt costs up to 100 ms, 50 waiting for the reply and 50 here. With ticks at
        // 0 the first limit test below ends the loop after one echo.
        if (!Engine_Sleep_Ms(Ping_Retry_Pause_Ms)) return 0;
        // Unsigned subtraction gives the right elapsed count even when the tick counter wraps
        // during the wait.
        if (Timer_Get_Ticks() - start_tick >= ticks) return 0;
        if (Platform_Now_Ms() - start_ms >= limit_ms) return 0;
    }
}

int Net_Pinger_Select() {
    if (g_net_start.started == 0) return 0;
    g_net_start.pinger_is_gateway = 0;
    g_net_start.pinger_is_server = 0;
    // Cleared before the echoes go out, so the window thread reads 0 while the choice is being
    // made; with two silent candidates that is four echoes of 50 ms, about 200 ms.
    g_net_start.pinger = 0;
    if (g_net_start.gateway != 0 && Net_Ping_Tries(g_net_start.gateway, Pinger_Tries) != 0) {
        g_net_start.pinger = g_net_start.gateway;
        g_net_start.pinger_is_gateway = 1;
        Log_Info("pinger: gateway\n");
    } else if (g_net_start.server != 0 && Net_Ping_Tries(g_net_start.server, Pinger_Tries) != 0) {
        g_net_start.pinger = g_net_start.server;
        g_net_start.pinger_is_server = 1;
        Log_Info("pinger: host\n");
    }
    return 0;
}

// ---- ICMP echo ----

int ToolsPing_Load_Icmp() {
    if (g_net_start.icmp_loaded) return 1;
    int error = 0;
    if (!Platform_Icmp().Available(&error)) {
        // Kept so that ToolsPing_Send_Echo can give this reason for each echo it refuses. The
        // loaded flag stays false, so a later call checks again.
        g_net_start.icmp_error = error;
        Log_Info("Failed to load library (%s)\n", Icmp_Unavailable_Hint);
        return 0;
    }
    g_net_start.icmp_loaded = true;
    g_net_start.icmp_error = 0;
    return 1;
}

int ToolsPing_Send_Echo(uint32_t address, uint32_t wait_ms, uint32_t* rtt_ms, char* message,
                        size_t size) {
    if (message != nullptr && size > 0) message[0] = '\0';
    if (rtt_ms != nullptr) *rtt_ms = 0;
    // Starts as the load's error and is replaced by the echo's own error once an echo was really
    // tried.
    int error = g_net_start.icmp_error;
    if (g_net_start.icmp_loaded) {
        const IcmpEchoResult r = Platform_Icmp().Send_Echo(address, wait_ms);
        if (r.answered) {
            if (rtt_ms != nullptr) *rtt_ms = r.round_trip_ms;
            return 1;
        }
        error = r.error;
    }
    if (message != nullptr && size > 0 && error != 0)
        std::snprintf(message, size, "%s", std::strerror(error));
    return 0;
}

// Only forgets the result of the check; no library or handle is released. Echoes fail with an
// empty message until the next load, as the kept error is cleared too.
void ToolsPing_Unload_Icmp() {
    g_net_start.icmp_loaded = false;
    g_net_start.icmp_error = 0;
}

// ---- Address from MAC ----

int Net_Arp_Lookup(const char* mac_text, uint32_t* out) {
    if (mac_text == nullptr || out == nullptr) return 1;
    std::vector<ArpEntry> table;
    int error = 0;
    if (!Platform_Arp_Table().Read(&table, &error)) {
        Log_Info("GetIpNetTable failed with error: %d\n", error);
        return 1;
    }
    for (const ArpEntry& e : table) {
        // An incomplete entry is an address the system has asked about without getting an answer,
        // so its MAC bytes mean nothing yet.
        if (e.address == 0 || e.address == NET_ADDRESS_NONE || !e.complete) continue;
        // Twelve digits and the terminator. The text is compared whole, so a MAC written with
        // colons or dashes never matches.
        char hex[13] = {};
        std::snprintf(hex, sizeof(hex), "%02X%02X%02X%02X%02X%02X", e.mac[0], e.mac[1], e.mac[2],
                      e.mac[3], e.mac[4], e.mac[5]);
        if (strcasecmp(hex, mac_text) == 0) {
            *out = e.address;
            return 0;
        }
    }
    return 1;
}

int Net_Rarp_Lookup(const char* mac_text, uint32_t* out) {
    if (mac_text == nullptr || out == nullptr) return 1;
    const uint32_t own = Net_Get_Client_Ip();
    if (own == 0 || own == NET_ADDRESS_NONE) return 1;
    const auto port = static_cast<uint16_t>(Config_Working()->arp_port);
    UdpSocket probe;
    if (Net_Sock_Open(&probe, port, own, port) == 0) return 1;

    const uint32_t network = own & 0xFFFFFF00u;
    int result = 1;
    int since_lookup = 0;  // probes sent since the table was last looked at
    for (uint32_t n = First_Host_Number; n <= Last_Host_Number; ++n) {
        if (System_Shutdown_Requested() != 0) break;
        const uint32_t address = network | n;
        if (address == own) continue;
        // The probe's content does not matter: to send it, the system must resolve the target's
        // MAC, and that fills the ARP table. A failed send ends the sweep, but the final lookup
        // still covers probes sent since the last one.
        if (Platform_Arp_Table().Send_Probe(probe.socket, address, port, Probe_Bytes,
                                            sizeof(Probe_Bytes) - 1) == -1)
            break;
        // Leaves time for ARP replies and spreads the traffic; a full sweep takes at least 253
        // times 5 ms, about 1.3 seconds.
        if (!Engine_Sleep_Ms(Probe_Gap_Ms)) break;
        if (++since_lookup == Probes_Per_Lookup) {
            since_lookup = 0;
            if (Net_Arp_Lookup(mac_text, out) == 0) {
                result = 0;
                break;
            }
        }
    }
    // The last probes of the sweep have had their chance to fill the table too.
    if (result != 0 && since_lookup > 0 && System_Shutdown_Requested() == 0)
        result = Net_Arp_Lookup(mac_text, out) == 0 ? 0 : 1;
    // Reached from each exit of the sweep, since the loop leaves with break and not with return.
    Net_Sock_Close(&probe);
    return result;
}
