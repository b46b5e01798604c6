#include "network/packet_transport.h"

#include "network/host_record.h"

#include <poll.h>
#include <cerrno>
#include <cstring>

#include "basecode/engine_state.h"
#include "basecode/config_load.h"
#include "basecode/err_report.h"
#include "basecode/logger.h"
#include "basecode/wakeup_event.h"
#include "encryption/session_cipher.h"
#include "network/host_record.h"
#include "network/session_block.h"
#include "network/udp_sockets.h"
#include "platform/clock.h"
#include "platform/window_port.h"

namespace {

// ---- Timing (milliseconds of the installed clock) ----
constexpr uint32_t Datagram_Pause_Ms = 1;  // after each datagram sent or received
constexpr uint32_t Session_Start_Poll_Ms = 20;
constexpr int Session_Start_Attempts = 3;
constexpr int Session_Start_Polls = 5;
constexpr uint32_t Drain_Pause_Ms = 10;

// ---- Counts ----
constexpr int Reads_Per_Poll = 32;  // datagrams one session-start poll reads
constexpr int Receive_Steps_Per_Take = 32;
constexpr int Drain_Takes = 10;
constexpr int Preview_Bytes = 40;  // record bytes shown in a log line

// ---- Window notice ----
constexpr int Notice_Margin = 2;      // the notice arms when unacked + 2 reaches the window
constexpr int Notice_Min_Window = 4;  // smaller windows never show it
constexpr WPARAM Notice_Beep_Kind = 3;

// The printer-open service, found at this payload offset, holds the line for the printer.
constexpr int Printer_Open_Service = 38;
constexpr int Service_Number_Offset = 7;

// Debug masks of the log lines.
constexpr uint32_t Mask_Sync = 1;
constexpr uint32_t Mask_Retransmit = 2;
constexpr uint32_t Mask_Order = 4;
constexpr uint32_t Mask_Duplicate = 16;
constexpr uint32_t Mask_Transmit = 32;
constexpr uint32_t Mask_Receive = 64;

constexpr uint16_t Seq_Unset = 0xFFFF;

struct Transport {
    uint16_t send_seq = 0;   // cs of the last data packet queued
    uint16_t sent_mark = 0;  // send_seq as of the last finished pass
    uint16_t sent_high = 0;  // highest cs written to the socket; acks never pass it
    uint16_t peer_ack = 0;   // the last acknowledgement accepted
    uint16_t recv_seq = 0;   // cs of the last data packet accepted in order
    uint16_t expected = 0;   // recv_seq + 1
    // Queued and not acknowledged; send_seq - unacked is the acknowledged base.
    int unacked = 0;
    bool rx_started = false;  // a packet has set recv_seq since the reset
    // Receive queue: slots rx_read .. rx_write-1 (mod 32) hold packets in order;
    // rx_write is -1 while all 32 are full, and equals rx_read when empty.
    int rx_write = 0;
    int rx_read = 0;
    bool reliable = false;
    bool notice_armed = false;
    bool rx_blocked = false;
    bool in_pass = false;  // a transmit pass is running
    bool window_set = false;
    int window = 0;        // tx_limit in force
    int saved_window = 0;  // what Net_Restore_Tx_Limit goes back to
    uint32_t last_address = 0;
    uint16_t last_port = 0;
    NetStatistics stats;
    // Header, the payload the cipher may grow, and the zero behind it.
    uint8_t staging[NET_HEADER_BYTES + NET_PAYLOAD_MAX + CRYPT_PAYLOAD_GROWTH_MAX + 1];
    uint8_t received[NET_DATAGRAM_MAX + 1];  // the last datagram read, zero-terminated
};
Transport g;

// At most Preview_Bytes of a record, cut at its first zero, for the log.
struct Preview {
    char text[Preview_Bytes + 1] = {};
};

// Requests that carry a cipher key (47) or configuration text with secrets (41).
bool Carries_Secret(const uint8_t* in, int length) {
    if (length < static_cast<int>(REQUEST_HEAD_BYTES)) return false;
    const char tens = static_cast<char>(in[REQUEST_SERVICE_OFFSET]);
    const char ones = static_cast<char>(in[REQUEST_SERVICE_OFFSET + 1]);
    return tens == '4' && (ones == '1' || ones == '7');
}

Preview Make_Preview(const void* bytes, int length) {
    Preview p;
    if (bytes == nullptr || length <= 0) return p;
    int n = length < Preview_Bytes ? length : Preview_Bytes;
    const auto* in = static_cast<const uint8_t*>(bytes);
    const bool secret = Carries_Secret(in, length);
    if (secret) n = static_cast<int>(REQUEST_HEAD_BYTES);
    int i = 0;
    for (; i < n && in[i] != 0; ++i)
        p.text[i] = static_cast<char>(in[i]);
    if (secret) std::memcpy(p.text + i, "****", 5);
    return p;
}

int Window() {
    if (!g.window_set) {
        g.window = Config_Working()->tx_limit;
        if (g.window < 1) g.window = NET_TX_RING_SLOTS;
        g.saved_window = g.window;
        g.window_set = true;
    }
    return g.window;
}

uint16_t Acked_Base() {
    return static_cast<uint16_t>(g.send_seq - g.unacked);
}

int Queued_Count() {
    if (g.rx_write < 0) return NET_RX_QUEUE_SLOTS;
    return (g.rx_write - g.rx_read + NET_RX_QUEUE_SLOTS) % NET_RX_QUEUE_SLOTS;
}

// Takes the peer's locs: an acknowledgement beyond what was written is clamped; one before
// the acknowledged base is stale and moves nothing back.
void Apply_Ack(uint16_t locs) {
    if (Net_Seq_After(locs, g.sent_high)) {
        ++g.stats.ack_clamped;
        LOG_DEBUG_MASK(Mask_Sync, "net: ack beyond sent, locs=%04X, ts=%04X\n", locs, g.sent_high);
        locs = g.sent_high;
    }
    const uint16_t base = Acked_Base();
    if (Net_Seq_After(base, locs)) return;
    g.peer_ack = locs;
    g.unacked = static_cast<uint16_t>(g.send_seq - locs);
}

void Window_Clear_Check() {
    const int window = Window();
    if (g.notice_armed && window >= Notice_Min_Window && g.unacked + Notice_Margin < window) {
        g.notice_armed = false;
        Post_To_Frame(UWM_SCAN_TRIGGER_OFF);
    }
}

bool Echo_Test_Running() {
    return Client_Get_State() == CLIENT_ECHO_TEST;
}

int Tx_Full_Check(const void* record, int record_length, int count) {
    // Packets queued and never written must still be in the ring when their pass comes,
    // even under a window wider than the ring.
    const int unsent = static_cast<uint16_t>(g.send_seq - g.sent_high);
    if (count + g.unacked < Window() && count + unsent < NET_TX_RING_SLOTS) return 0;
    ++g.stats.txf;
    if (!Echo_Test_Running()) {
        ERR_REPORT(NET_ERR_TX_FULL, "txbuf full. ti=%d, d=|%s|\n", g.unacked,
                   Make_Preview(record, record_length).text);
    }
    if (!g.notice_armed) Post_To_Frame(UWM_BEEP, Notice_Beep_Kind);
    return NET_ERR_TX_FULL;
}

// True when the data packet (not the expected one) is dropped.
bool Order_Check_Drops(const NetPacketHeader& h, const uint8_t* payload, int payload_length) {
    if (g.rx_started && !Net_Seq_After(h.cs, g.recv_seq)) {
        ++g.stats.dup;
        LOG_DEBUG_MASK(Mask_Duplicate, "2) ex=%04X, cs=%04X, locs=%04X, ts=%04X\n", g.expected,
                       h.cs, h.locs, g.sent_mark);
        Net_Link_Hooks().sync_arm_timers();
        return true;
    }
    if (g.rx_started && g.reliable) {
        ++g.stats.osq;
        LOG_DEBUG_MASK(Mask_Order, "!) ex=%04X, cs=%04X, locs=%04X, ts=%04X, d=|%s|\n",
                       static_cast<uint16_t>(g.recv_seq + 1), h.cs, h.locs, g.sent_mark,
                       Make_Preview(payload, payload_length).text);
        Net_Link_Hooks().sync_answer_ims();
        Net_Link_Hooks().sync_arm_timers();
        return true;
    }
    if (g.reliable) {
        // The first packet since the reset: the layer takes its numbering from it.
        g.sent_mark = g.send_seq;
        g.sent_high = g.send_seq;
        g.unacked = 0;
        g.recv_seq = h.cs;
        g.expected = static_cast<uint16_t>(h.cs + 1);
        g.rx_started = true;
    }
    return false;
}

// Sends again what the peer lacks: everything held after the acknowledged base.
void Retransmit_Held() {
    // A pass that runs already goes on from where it is; the peer asks again if it must.
    if (g.in_pass) return;
    const uint16_t base = Acked_Base();
    g.stats.rtx += static_cast<uint16_t>(g.sent_mark - base);
    LOG_DEBUG_MASK(Mask_Retransmit, "r) ts=%04X, oo=%04X, ti=%d\n", g.sent_mark, g.peer_ack,
                   g.unacked);
    if (Net_Transmit(base) == NET_ERR_RTX_RANGE) Net_Send_Ack();
    Net_Link_Hooks().sync_arm_timers();
}

void Handle_Sync(const NetPacketHeader& h) {
    LOG_DEBUG_MASK(Mask_Sync, "<s cs=%04X, locs=%04X, ts=%04X, oo=%04X\n", h.cs, h.locs,
                   g.sent_mark, g.peer_ack);
    if (g.rx_blocked) {
        Log_Info("PRN: in blocked state...unblocked\n");
        g.rx_blocked = false;
        Net_Restore_Tx_Limit();
    }
    if (!g.reliable) {
        ERR_REPORT(NET_ERR_SYNC_UNRELIABLE, "cs=%04X, locs=%04X, ts=%04X\n", h.cs, h.locs,
                   g.sent_mark);
        return;
    }
    if (Net_Seq_After(g.sent_mark, Acked_Base())) {
        Retransmit_Held();
        return;
    }
    Net_Link_Hooks().sync_reset(1);
    LOG_DEBUG_MASK(Mask_Sync, "c) ts=%04X, oo=%04X, ti=%d\n", g.sent_mark, g.peer_ack, g.unacked);
}

void Handle_Ims(const NetPacketHeader& h) {
    LOG_DEBUG_MASK(Mask_Sync, "<ims requested => cs=%04X, locs=%04X, ts=%04X\n", h.cs, h.locs,
                   g.sent_mark);
    if (Net_Seq_After(g.sent_mark, Acked_Base())) {
        Retransmit_Held();
        return;
    }
    NetLinkHooks& hooks = Net_Link_Hooks();
    hooks.sync_answer_ims();
    if (!hooks.sync_timer_running()) hooks.sync_arm_timers();
}

// The decimal number at offset in the payload, -1 when there is none.
int Number_At(const uint8_t* payload, int length, int offset) {
    int value = -1;
    for (int i = offset; i < length && payload[i] >= '0' && payload[i] <= '9'; ++i) {
        value = (value < 0 ? 0 : value * 10) + (payload[i] - '0');
        if (value > 99999) break;
    }
    return value;
}

bool Is_Write_Dropped(int error) {
    return error == 0 || error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS;
}

bool Is_Link_Gone(int error) {
    return error == ENETUNREACH || error == EHOSTUNREACH || error == ENETDOWN ||
           error == ECONNRESET || error == ECONNREFUSED;
}

int Send_Bare(uint8_t kind, uint16_t cs) {
    UdpSocket* s = Net_Transport_Tx_Socket();
    if (s == nullptr) return 0;
    uint8_t datagram[NET_HEADER_BYTES];
    Net_Header_Write(datagram, NetPacketHeader{NET_MAGIC, kind, cs, g.recv_seq});
    const int written = Net_Sock_Write(s, datagram, NET_HEADER_BYTES);
    if (written < 0) return ERR_REPORT(NET_ERR_WRITE, "Net_Sock_Write()=%d\n", written);
    ++g.stats.snt;
    Platform_Sleep(Datagram_Pause_Ms);
    return 0;
}

}  // namespace

void Net_Header_Write(uint8_t* out, const NetPacketHeader& header) {
    out[0] = header.magic;
    out[1] = header.kind;
    out[2] = static_cast<uint8_t>(header.cs & 0xFF);
    out[3] = static_cast<uint8_t>(header.cs >> 8);
    out[4] = static_cast<uint8_t>(header.locs & 0xFF);
    out[5] = static_cast<uint8_t>(header.locs >> 8);
}

NetPacketHeader Net_Header_Read(const uint8_t* in) {
    NetPacketHeader h;
    h.magic = in[0];
    h.kind = in[1];
    h.cs = static_cast<uint16_t>(in[2] | (in[3] << 8));
    h.locs = static_cast<uint16_t>(in[4] | (in[5] << 8));
    return h;
}

NetStatistics Net_Get_Statistics() {
    NetStatistics s = g.stats;
    Net_Sock_Get_Drops(&s.foreign, &s.oversize);
    return s;
}

void Net_Reset_Statistics() {
    g.stats = NetStatistics{};
    Net_Sock_Reset_Drops();
}

// ---- Set-up ----

void Net_Transport_Init() {
    Net_Reset_Sequences();
    Net_Set_Reliable(0);
    g.notice_armed = false;
    g.rx_blocked = false;
    g.in_pass = false;
    g.window_set = false;
    Window();
}

void Net_Reset_Sequences() {
    g.rx_write = 0;
    g.rx_read = 0;
    g.unacked = 0;
    g.peer_ack = 0;
    g.send_seq = 0;
    g.sent_mark = 0;
    g.sent_high = 0;
    g.recv_seq = 0;
    g.expected = 0;
    g.rx_started = false;
    g.last_address = 0;
    g.last_port = 0;
    Net_Link_Hooks().sync_reset(1);
}

int Net_Set_Reliable(int on) {
    const int previous = g.reliable ? 1 : 0;
    g.reliable = on != 0;
    Log_Info("net_reliable_transport=%s\n", g.reliable ? "enabled" : "disabled");
    return previous;
}

int Net_Get_Reliable() {
    return g.reliable ? 1 : 0;
}

void Net_Set_Tx_Limit(int limit) {
    Window();
    g.window = limit > 0 ? limit : NET_TX_RING_SLOTS;
}

int Net_Get_Tx_Limit() {
    return Window();
}

void Net_Restore_Tx_Limit() {
    Window();
    g.window = g.saved_window;
}

void Net_Unblock_Rx() {
    g.rx_blocked = false;
}

int Net_Rx_Blocked() {
    return g.rx_blocked ? 1 : 0;
}

// ---- Sending ----

int Net_Tx_Full(const void* record, int count) {
    const int length =
        record != nullptr
            ? static_cast<int>(strnlen(static_cast<const char*>(record), Preview_Bytes))
            : 0;
    return Tx_Full_Check(record, length, count);
}

int Net_Send_Data(const void* record, int length) {
    SessionBlock* block = Session_Block();
    if (record == nullptr || length < 0) {
        Log_Info("net: invalid packet, len=%d\n", length);
        return 0;
    }
    if (block == nullptr) return ERR_REPORT(NET_ERR_WRITE, "net: no session block\n");
    const int full = Tx_Full_Check(record, length, 0);
    if (full != 0) return full;

    const int window = Window();
    if (!Echo_Test_Running() && !g.notice_armed && window >= Notice_Min_Window &&
        g.unacked + Notice_Margin >= window) {
        g.notice_armed = true;
        Post_To_Frame(UWM_SCAN_BEEP, Notice_Beep_Kind);
    }
    // The enciphered payload must still fit 1024 bytes.
    const int limit = static_cast<int>(Crypt_Payload_Plain_Limit(NET_PAYLOAD_MAX));
    if (length > limit) {
        Log_Info("err: len>WKZ_PACKET_DATA_SIZE, len=%d\n", length);
        length = limit;
    }

    const auto cs = static_cast<uint16_t>(g.send_seq + 1);
    Net_Header_Write(g.staging, NetPacketHeader{NET_MAGIC, NET_KIND_DATA, cs, g.recv_seq});
    uint8_t* payload = g.staging + NET_HEADER_BYTES;
    std::memcpy(payload, record, static_cast<size_t>(length));
    size_t wire = static_cast<size_t>(length);
    const int sealed = Crypt_Encrypt_Payload(payload, sizeof(g.staging) - NET_HEADER_BYTES, &wire);
    if (sealed != 0 || wire > static_cast<size_t>(NET_PAYLOAD_MAX))
        return ERR_REPORT(NET_ERR_LENGTH, "Crypt_Encrypt_Payload()=%d, len=%zu\n", sealed, wire);
    payload[wire] = 0;

    g.send_seq = cs;
    NetPacketSlot& slot = block->tx_ring[cs % NET_TX_RING_SLOTS];
    const size_t total = NET_HEADER_BYTES + wire;
    std::memcpy(slot.datagram, g.staging, total);
    slot.length = static_cast<int32_t>(total);
    ++g.unacked;
    LOG_DEBUG_MASK(Mask_Transmit, "+> cs=%04X, locs=%04X, ts=%04X, ti=%d, d=|%s|\n", g.send_seq,
                   g.recv_seq, g.sent_mark, g.unacked, Make_Preview(record, length).text);
    if (g.reliable) return 0;

    const int rc = Net_Transmit(g.sent_mark);
    if (rc != 0) ERR_REPORT(rc, "Net_Transmit()\n");
    // Without the reliable layer nothing is held for a second try.
    g.unacked = 0;
    g.sent_mark = g.send_seq;
    g.sent_high = g.send_seq;
    return 0;
}

int Net_Send_Msg(const void* record, int length) {
    if (record == nullptr || length <= 0 || *static_cast<const char*>(record) == '\0') {
        Log_Info("net: invalid packet, len=%d\n", length);
        return 0;
    }
    const int queued = Net_Send_Data(record, length);
    if (queued != 0) return queued;
    const int rc = Net_Transmit(g.sent_mark);
    if (rc != 0) return ERR_REPORT(rc, "Net_Transmit()\n");
    return 0;
}

int Net_Transmit(uint16_t from) {
    UdpSocket* s = Net_Transport_Tx_Socket();
    SessionBlock* block = Session_Block();
    if (s == nullptr || block == nullptr) return 0;
    if (g.in_pass) {
        LOG_DEBUG_MASK(Mask_Transmit, "net: pass running, from=%04X\n", from);
        return 0;
    }
    auto start = static_cast<uint16_t>(from + 1);
    if (g.reliable) {
        const int held = g.unacked < NET_TX_RING_SLOTS ? g.unacked : NET_TX_RING_SLOTS;
        const auto first_held = static_cast<uint16_t>(g.send_seq - held + 1);
        // Asked from before the base: the peer holds those already.
        if (g.unacked <= NET_TX_RING_SLOTS && Net_Seq_After(first_held, start)) start = first_held;
        if (Net_Seq_After(first_held, start) || Net_Seq_After(start, g.send_seq)) {
            return ERR_REPORT(NET_ERR_RTX_RANGE, "os=%04X, bs=%04X, ss=%04X, ti=%d\n", g.send_seq,
                              first_held, start, g.unacked);
        }
    }

    const int throttle_ms = Config_Working()->tx_queue_throttle;
    g.in_pass = true;
    int rc = 0;
    int written = 0;
    // send_seq is read on every turn: the service loop run between packets may queue more.
    for (uint16_t i = start; !Net_Seq_After(i, g.send_seq); ++i) {
        NetPacketSlot& slot = block->tx_ring[i % NET_TX_RING_SLOTS];
        if (slot.length < NET_HEADER_BYTES || Net_Header_Read(slot.datagram).cs != i) {
            // The slot was reused by a newer packet: sequence i is gone.
            rc =
                ERR_REPORT(NET_ERR_RTX_RANGE, "os=%04X, bs=%04X, ss=%04X, ti=%d\n", g.send_seq,
                           static_cast<uint16_t>(g.send_seq - NET_TX_RING_SLOTS + 1), i, g.unacked);
            break;
        }
        slot.datagram[4] = static_cast<uint8_t>(g.recv_seq & 0xFF);
        slot.datagram[5] = static_cast<uint8_t>(g.recv_seq >> 8);
        if (written > 0 && throttle_ms > 0) {
            Net_Link_Hooks().service_loop_once();
            Platform_Sleep(static_cast<uint32_t>(throttle_ms));
        }
        if (Net_Sock_Write(s, slot.datagram, slot.length) < 0) {
            const int error = Net_Sock_Last_Error();
            if (Is_Link_Gone(error)) {
                NetLinkHooks& hooks = Net_Link_Hooks();
                if (hooks.sync_get_state() != NET_SYNC_STATE_ABORT) {
                    hooks.sync_set_state(NET_SYNC_STATE_ABORT);
                    ERR_REPORT(NET_ERR_UNREACHABLE,
                               "net2: host unreachable - disconnecting from session\n");
                }
                rc = NET_ERR_WRITE;
                break;
            }
            if (!Is_Write_Dropped(error)) {
                rc = ERR_REPORT(NET_ERR_WRITE, "Net_Sock_Write()=0x%08x\n",
                                static_cast<unsigned>(error));
                break;
            }
            // A datagram the system dropped is as lost as one the network drops.
        }
        ++g.stats.snt;
        ++written;
        if (Net_Seq_After(i, g.sent_high)) g.sent_high = i;
        LOG_DEBUG_MASK(Mask_Transmit, ">> cs=%04X, locs=%04X\n", i, g.recv_seq);
        Platform_Sleep(Datagram_Pause_Ms);
    }
    g.in_pass = false;
    if (rc != 0) return rc;
    g.sent_mark = g.send_seq;
    Timer_Reset_Idle_Ticks();
    Window_Clear_Check();
    return 0;
}

int Net_Send_Syn() {
    const int rc = Send_Bare(NET_KIND_SYN, g.sent_mark);
    if (rc == 0 && Net_Transport_Tx_Socket() != nullptr) {
        ++g.stats.syn;
        LOG_DEBUG_MASK(Mask_Sync, "s> cs=%04X, locs=%04X\n", g.sent_mark, g.recv_seq);
    }
    return rc;
}

int Net_Send_Ack() {
    const uint16_t base = Acked_Base();
    const int rc = Send_Bare(NET_KIND_ACK, base);
    if (rc == 0 && Net_Transport_Tx_Socket() != nullptr)
        LOG_DEBUG_MASK(Mask_Sync, "=> cs=%04X, locs=%04X\n", base, g.recv_seq);
    return rc;
}

// ---- Receiving ----

int Net_Session_Start() {
    UdpSocket* rx = Net_Transport_Rx_Socket();
    if (rx == nullptr) return NET_START_NO_SOCKET;
    for (int attempt = 0; attempt < Session_Start_Attempts; ++attempt) {
        g.recv_seq = g.send_seq = g.sent_mark = g.sent_high = Seq_Unset;
        g.unacked = 0;
        Net_Send_Syn();
        for (int poll_count = 0; poll_count < Session_Start_Polls; ++poll_count) {
            Platform_Sleep(Session_Start_Poll_Ms);
            for (int read = 0; read < Reads_Per_Poll; ++read) {
                uint32_t address = 0;
                uint16_t port = 0;
                const int n = Net_Sock_Read(rx, &address, &port, g.received, NET_DATAGRAM_MAX);
                if (n <= 0) break;
                g.received[n] = 0;
                Timer_Reset_Idle_Ticks();
                ++g.stats.rcv;
                if (n < NET_HEADER_BYTES) {
                    ++g.stats.short_datagram;
                    ERR_REPORT(NET_ERR_LENGTH, "len=%d, cs=%04X, locs=%04X\n", n, g.send_seq,
                               g.recv_seq);
                    break;
                }
                if (n > NET_DATAGRAM_USUAL_MAX)
                    ERR_REPORT(NET_ERR_LENGTH, "len=%d, cs=%04X, locs=%04X\n", n, g.send_seq,
                               g.recv_seq);
                const NetPacketHeader h = Net_Header_Read(g.received);
                if (h.kind == NET_KIND_SYN) {
                    g.recv_seq = h.cs;
                    g.expected = static_cast<uint16_t>(h.cs + 1);
                    g.send_seq = g.sent_mark = g.sent_high = g.peer_ack = h.locs;
                    g.unacked = 0;
                    g.rx_started = true;
                    g.last_address = address;
                    g.last_port = port;
                    LOG_DEBUG_MASK(Mask_Sync, "<s cs=%04X, locs=%04X, ts=%04X\n", h.cs, h.locs,
                                   g.sent_mark);
                    return NET_START_SYNCHRONISED;
                }
                LOG_DEBUG_MASK(
                    Mask_Receive, "<+ cs=%04X, locs=%04X, ts=%04X, d=|%s|\n", h.cs, h.locs,
                    g.sent_mark,
                    Make_Preview(g.received + NET_HEADER_BYTES, n - NET_HEADER_BYTES).text);
            }
        }
    }
    return NET_START_NO_ANSWER;
}

int Net_Receive_Step() {
    if (g.rx_blocked) {
        LOG_DEBUG_MASK(Mask_Receive, "*** net_block_rx enabled *** ignore packet\n");
        return 0;
    }
    Platform_Sleep(Datagram_Pause_Ms);
    UdpSocket* rx = Net_Transport_Rx_Socket();
    SessionBlock* block = Session_Block();
    if (rx == nullptr || block == nullptr) return 0;
    if (g.rx_write < 0) {
        // The socket is left unread until the service loop makes room.
        const NetPacketSlot& oldest = block->rx_queue[g.rx_read];
        ERR_REPORT(
            NET_ERR_RX_FULL, "svc full, cs=%04X, d=|%s|\n", Net_Header_Read(oldest.datagram).cs,
            Make_Preview(oldest.datagram + NET_HEADER_BYTES, oldest.length - NET_HEADER_BYTES)
                .text);
        Net_Link_Hooks().sync_reset(1);
        LOG_DEBUG_MASK(Mask_Sync, "c) ts=%04X, oo=%04X, ti=%d\n", g.sent_mark, g.peer_ack,
                       g.unacked);
        return 0;
    }
    Window_Clear_Check();

    uint32_t address = 0;
    uint16_t port = 0;
    const int n = Net_Sock_Read(rx, &address, &port, g.received, NET_DATAGRAM_MAX);
    if (n <= 0) return 0;
    g.received[n] = 0;
    Timer_Reset_Idle_Ticks();
    ++g.stats.rcv;
    g.last_address = address;
    g.last_port = port;
    if (n < NET_HEADER_BYTES) {
        ++g.stats.short_datagram;
        ERR_REPORT(NET_ERR_LENGTH, "len=%d, cs=%04X, locs=%04X\n", n, g.send_seq, g.recv_seq);
        return 1;
    }
    if (n > NET_DATAGRAM_USUAL_MAX)
        ERR_REPORT(NET_ERR_LENGTH, "len=%d, cs=%04X, locs=%04X\n", n, g.send_seq, g.recv_seq);
    Platform_Sleep(Datagram_Pause_Ms);

    const NetPacketHeader h = Net_Header_Read(g.received);
    const uint8_t* payload = g.received + NET_HEADER_BYTES;
    const int payload_length = n - NET_HEADER_BYTES;
    LOG_DEBUG_MASK(Mask_Receive, "<< in-locs=%04X, out-locs=%04X\n", h.locs, g.peer_ack);
    Apply_Ack(h.locs);
    if (h.kind == NET_KIND_IMS) {
        Handle_Ims(h);
        return 1;
    }
    if (h.kind == NET_KIND_SYN) {
        Handle_Sync(h);
        return 1;
    }
    if (h.kind != NET_KIND_DATA) {
        Log_Info("err: unknown flags. flags=0x%02X\n", h.kind);
        return 1;
    }

    LOG_DEBUG_MASK(Mask_Receive, "<+ cs=%04X, locs=%04X, ts=%04X, d=|%s|\n", h.cs, h.locs,
                   g.sent_mark, Make_Preview(payload, payload_length).text);
    if (h.cs == g.expected) {
        g.recv_seq = h.cs;
        g.expected = static_cast<uint16_t>(h.cs + 1);
        g.rx_started = true;
        Net_Link_Hooks().sync_reset(1);
        Net_Link_Hooks().sync_arm_timers();
    } else if (Order_Check_Drops(h, payload, payload_length)) {
        return 1;
    }

    NetPacketSlot& slot = block->rx_queue[g.rx_write];
    std::memcpy(slot.datagram, g.received, static_cast<size_t>(n));
    slot.length = n;
    g.rx_write = (g.rx_write + 1) % NET_RX_QUEUE_SLOTS;
    if (g.rx_write == g.rx_read) g.rx_write = -1;
    Platform_Sleep(Datagram_Pause_Ms);

    if (Config_Working()->prn_adjust_stack != 0 && payload_length > 1 && payload[1] == 'A' &&
        Number_At(payload, payload_length, Service_Number_Offset) == Printer_Open_Service) {
        LOG_DEBUG_MASK(Mask_Receive, "PRN: open packet detected...adjusting buffers\n");
        g.rx_blocked = true;
        Net_Set_Tx_Limit(NET_PRINTER_WINDOW);
        return 0;
    }
    return 1;
}

int Net_Take_Packet(uint8_t* buffer, int size, int* length) {
    if (length != nullptr) *length = 0;
    SessionBlock* block = Session_Block();
    if (buffer == nullptr || size <= 0 || block == nullptr) return 0;
    buffer[0] = 0;
    uint32_t steps = 0;
    while (steps < Receive_Steps_Per_Take && Net_Receive_Step() == 1)
        ++steps;
    if (steps > g.stats.mxr) g.stats.mxr = steps;
    if (g.rx_write == g.rx_read) return 0;

    const int index = g.rx_read;
    if (g.rx_write < 0) g.rx_write = index;
    g.rx_read = (index + 1) % NET_RX_QUEUE_SLOTS;
    NetPacketSlot& slot = block->rx_queue[index];
    const NetPacketHeader h = Net_Header_Read(slot.datagram);
    if (slot.length <= NET_HEADER_BYTES) {
        ERR_REPORT(NET_ERR_SLOT, "size=%d, cs=%04X, locs=%04X\n", slot.length, h.cs, h.locs);
        return 0;
    }
    int n = slot.length - NET_HEADER_BYTES;
    if (n > NET_PAYLOAD_MAX) {
        ERR_REPORT(NET_ERR_SLOT, " %u>%u\n", static_cast<unsigned>(n),
                   static_cast<unsigned>(NET_PAYLOAD_MAX));
        n = NET_PAYLOAD_MAX - 1;
    }
    if (n > size - 1) n = size - 1;
    std::memcpy(buffer, slot.datagram + NET_HEADER_BYTES, static_cast<size_t>(n));
    buffer[n] = 0;
    size_t plain = static_cast<size_t>(n);
    if (Crypt_Decrypt_Payload(buffer, static_cast<size_t>(size), &plain) != 0) {
        // Ciphertext is no host record: hand nothing on (the cipher logged why).
        ++g.stats.undecipherable;
        std::memset(buffer, 0, static_cast<size_t>(n) + 1);
        return 0;
    }
    if (length != nullptr) *length = static_cast<int>(plain);
    return static_cast<int>(plain);
}

void Net_Get_Last_Source(uint32_t* address, uint16_t* port) {
    if (address != nullptr) *address = g.last_address;
    if (port != nullptr) *port = g.last_port;
}

int Net_Rx_Idle() {
    if (Client_Is_Connected() != 0 && Net_Sock_Pending(Net_Session_Thread_Socket()) > 0) return 0;
    if (g.rx_write != g.rx_read) return 0;
    if (g.reliable && g.sent_mark != g.send_seq) return 0;
    return 1;
}

void Net_Drain_Rx() {
    SessionBlock* block = Session_Block();
    if (block == nullptr) return;
    for (int i = 0; i < Drain_Takes; ++i) {
        int length = 0;
        Net_Take_Packet(reinterpret_cast<uint8_t*>(block->request),
                        static_cast<int>(SESSION_REQUEST_TAKE), &length);
        block->request[0] = 0;
        Platform_Sleep(Drain_Pause_Ms);
    }
}

// ---- Stepping ----

std::optional<uint32_t> Net_Transport_Step(uint32_t now_ticks) {
    Net_Receive_Step();
    if (g.reliable && g.sent_mark != g.send_seq) {
        if (Net_Transmit(g.sent_mark) != 0) LOG_DEBUG_MASK(Mask_Transmit, "Net_Transmit()\n");
    }
    if (Net_Rx_Idle() == 0) return now_ticks;
    // A socket read directly has no mailbox count: ask it whether a datagram waits.
    UdpSocket* rx = Net_Transport_Rx_Socket();
    if (rx != nullptr && rx->mailbox == nullptr && rx->socket >= 0 && !g.rx_blocked) {
        pollfd ready{rx->socket, POLLIN, 0};
        if (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) return now_ticks;
    }
    if (rx != nullptr && rx->mailbox != nullptr && Net_Sock_Pending(rx) > 0 && !g.rx_blocked)
        return now_ticks;
    return std::nullopt;
}

NetSequenceState Net_Get_Sequence_State() {
    NetSequenceState s{};
    s.send_seq = g.send_seq;
    s.sent_mark = g.sent_mark;
    s.peer_ack = g.peer_ack;
    s.recv_seq = g.recv_seq;
    s.expected = g.expected;
    s.unacked = g.unacked;
    s.queued = Queued_Count();
    s.notice_armed = g.notice_armed;
    return s;
}
