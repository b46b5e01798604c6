// The session's one packet transport: the process-wide PacketTransport wired to the socket
// the socket roles name, the working configuration and the installed clock.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/wakeup_event.h"
#include "network/packet_transport.h"
#include "network/udp_sockets.h"
#include "platform/clock.h"

namespace {

// A session start makes 3 attempts of 5 polls at 20 ms, so a silent peer costs about 300 ms of
// sleeping before the start gives up.
constexpr uint32_t Session_Start_Poll_Ms = 20;
constexpr int Session_Start_Attempts = 3;
constexpr int Session_Start_Polls = 5;
constexpr int Reads_Per_Poll = 32;  // datagrams one session-start poll reads

// Writes go to the socket the transport role names at the time of the write.
class TransportSocketSink final : public DatagramSink {
  public:
    // The socket is looked up at each write, so one opened or closed in between needs no rewiring
    // of the sink. With no socket the result is 0 and error stays untouched; just a negative write
    // result fills it in.
    int Send(const uint8_t* bytes, int length, int* error) override {
        UdpSocket* s = Net_Transport_Tx_Socket();
        if (s == nullptr) return 0;
        const int written = Net_Sock_Write(s, bytes, length);
        if (written < 0 && error != nullptr) *error = Net_Sock_Last_Error();
        return written;
    }
    bool Datagrams_Waiting() override { return Net_Sock_Pending(Net_Transport_Rx_Socket()) > 0; }
};

TransportSocketSink g_sink;

// The counters as the client thread last published them, for readers on other threads (the
// radio sheet); the transport's own are the client thread's alone.
struct PublishedStatistics {
    std::mutex mutex;
    NetStatistics stats;
};

// A function-local static is built at the first call, and the language guarantees that once even
// if two threads arrive together, so a reader may come before the first publish and finds default
// counters.
PublishedStatistics& Published() {
    static PublishedStatistics published;
    return published;
}

PacketTransport& Transport() {
    // The lambda runs once, so the sink is in place before any caller can get hold of the
    // transport.
    static PacketTransport* transport = [] {
        auto* t = new PacketTransport();  // lives for the whole process, like the engine
        t->Set_Sink(&g_sink);
        return t;
    }();
    return *transport;
}

// Only benchmarks change it: the wire rule is at least 1 ms between datagrams.
uint32_t g_spacing_ms = Net_Datagram_Spacing_Ms;

// Reads the working configuration afresh at each call. Stepping and taking packets both go through
// here, which is how a changed setting reaches a running transport without another Init.
TransportSettings Settings_From_Config() {
    const auto config = Config_Working();
    TransportSettings s;
    s.spacing_ms = g_spacing_ms;
    s.tx_limit = config->tx_limit;
    s.throttle_ms = config->tx_queue_throttle;
    s.prn_adjust_stack = config->prn_adjust_stack != 0;
    return s;
}

uint64_t Transport_Now_Us() {
    return Platform_Now_Us();
}

}  // namespace

PacketTransport& Net_Transport() {
    return Transport();
}

// ---- Set-up ----

void Net_Transport_Init() {
    Transport().Configure(Settings_From_Config());
    Transport().Init();
}

void Net_Reset_Sequences() {
    Transport().Reset_Sequences();
}

int Net_Set_Reliable(int on) {
    return Transport().Set_Reliable(on != 0) ? 1 : 0;
}

int Net_Get_Reliable() {
    return Transport().Reliable() ? 1 : 0;
}

void Net_Set_Tx_Limit(int limit) {
    Transport().Set_Window(limit);
}

int Net_Get_Tx_Limit() {
    return Transport().Window();
}

void Net_Restore_Tx_Limit() {
    Transport().Restore_Window();
}

void Net_Unblock_Rx() {
    Transport().Unblock_Rx();
}

int Net_Rx_Blocked() {
    return Transport().Rx_Blocked() ? 1 : 0;
}

void Net_Set_Datagram_Spacing(uint32_t spacing_ms) {
    // The value has to be kept in the global: the next refresh from Settings_From_Config would
    // otherwise put the old spacing back.
    g_spacing_ms = spacing_ms;
    Transport().Update_Settings(Settings_From_Config());
}

// ---- Sending ----

namespace {

// Replies owed by the requests whose handlers are running (a handler's wait may run the
// service loop again).
std::atomic<int> g_replies_owed{0};

// Relaxed order is enough because the count stands alone; no other data is published through it.
int Replies_Owed() {
    return g_replies_owed.load(std::memory_order_relaxed);
}

// The echo test fills the window on purpose: while the client is in its state, a full window
// is neither logged nor announced.
PacketTransport& Sending_Transport() {
    PacketTransport& t = Transport();
    // Set anew at every send, in both directions: the first send after the client leaves the echo
    // test turns the quiet off again.
    t.Set_Quiet(Client_Get_State() == CLIENT_ECHO_TEST);
    return t;
}

}  // namespace

int Net_Tx_Full(const void* record, int count) {
    // The record's length is found by its terminating zero, looking no further than
    // NET_DATAGRAM_USUAL_MAX bytes; a null record counts as length 0.
    const int length =
        record != nullptr
            ? static_cast<int>(strnlen(static_cast<const char*>(record), NET_DATAGRAM_USUAL_MAX))
            : 0;
    return Sending_Transport().Tx_Full(record, length, count);
}

NetTxFit Net_Tx_Fit(int count) {
    return Transport().Fit(count, Replies_Owed());
}

int Net_Send_Data(const void* record, int length) {
    // A length of 0 passes here, while Net_Send_Msg refuses it, as it does a record whose first
    // byte is zero.
    if (record == nullptr || length < 0) {
        Log_Info("net: invalid packet, len=%d\n", length);
        return 0;
    }
    return Sending_Transport().Queue(record, length, Transport_Now_Us());
}

int Net_Send_Msg(const void* record, int length) {
    if (record == nullptr || length <= 0 || *static_cast<const char*>(record) == '\0') {
        Log_Info("net: invalid packet, len=%d\n", length);
        return 0;
    }
    // Queues the record and then pushes it out in the same call rather than leaving it for the
    // next pump step. A non-zero result from Queue ends the call before anything is pushed. In
    // reliable mode the unsent packets are transmitted; otherwise one transport step runs and its
    // error is the result.
    PacketTransport& t = Sending_Transport();
    const int queued = t.Queue(record, length, Transport_Now_Us());
    if (queued != 0) return queued;
    if (t.Reliable()) return t.Transmit_Unsent(Transport_Now_Us());
    int error = 0;
    t.Step(Transport_Now_Us(), &error);
    return error;
}

int Net_Transmit(uint16_t from) {
    return Transport().Transmit(from, Transport_Now_Us());
}

void Net_Transmit_Unsent() {
    Transport().Transmit_Unsent(Transport_Now_Us());
}

int Net_Send_Syn() {
    Transport().Send_Syn(Transport_Now_Us());
    return 0;
}

int Net_Send_Ack() {
    Transport().Send_Ack(Transport_Now_Us());
    return 0;
}

bool Net_Tx_Has_Room() {
    // Asks about a count of 0 with the owed replies included; just NetTxFit::Now counts as room.
    return Transport().Fit(0, Replies_Owed()) == NetTxFit::Now;
}

bool Net_Tx_Wait_Room() {
    return Transport().Wait_Room(Transport_Now_Us(), false, Replies_Owed());
}

bool Net_Tx_Has_Reply_Room() {
    return Transport().Has_Reply_Room(Replies_Owed());
}

bool Net_Tx_Wait_Reply_Room() {
    return Transport().Wait_Room(Transport_Now_Us(), true, Replies_Owed());
}

// The count goes up for the life of the object and comes down in the destructor, so a handler that
// returns early still gives its share back. Nested handlers add up: two running at once make 2.
NetReplyOwed::NetReplyOwed() {
    g_replies_owed.fetch_add(1, std::memory_order_relaxed);
}

NetReplyOwed::~NetReplyOwed() {
    g_replies_owed.fetch_sub(1, std::memory_order_relaxed);
}

// ---- Receiving ----

int Net_Session_Start() {
    UdpSocket* rx = Net_Transport_Rx_Socket();
    if (rx == nullptr) return NET_START_NO_SOCKET;
    PacketTransport& t = Transport();
    uint8_t datagram[NET_DATAGRAM_MAX + 1];
    // The loop reads the socket itself instead of going through Net_Receive_Step, so a datagram
    // that is not a SYN is logged and dropped here, not queued for the client.
    for (int attempt = 0; attempt < Session_Start_Attempts; ++attempt) {
        t.Start_Attempt();
        t.Send_Syn(Transport_Now_Us());
        for (int poll_count = 0; poll_count < Session_Start_Polls; ++poll_count) {
            // A sleep that reports false ends the whole start at once, without the remaining polls
            // and attempts.
            if (!Engine_Sleep_Ms(Session_Start_Poll_Ms)) return NET_START_NO_ANSWER;
            t.Step(Transport_Now_Us());
            for (int read = 0; read < Reads_Per_Poll; ++read) {
                uint32_t address = 0;
                uint16_t port = 0;
                const int n = Net_Sock_Read(rx, &address, &port, datagram, NET_DATAGRAM_MAX);
                if (n <= 0) break;
                datagram[n] = 0;
                // Taken before the SYN is applied, since the length check needs the numbering as
                // it stood when the datagram came in.
                const NetSequenceState s = t.Sequence_State();
                // The length must pass before the header is read. A bad one ends the reads of this
                // poll but not the attempt; whatever waits behind it is read at the next poll.
                if (!Net_Datagram_Length_Ok(n, s.send_seq, s.recv_seq)) break;
                const NetPacketHeader h = Net_Header_Read(datagram);
                if (h.kind == NET_KIND_SYN) {
                    t.Start_From_Peer_Syn(h, address, port);
                    // The restarted session belongs to the endpoint that answered.
                    Net_Sock_Hold_To_Peer(rx, address, port);
                    LOG_DEBUG_MASK(DEBUG_SYNC, "<s cs=%04X, locs=%04X, ts=%04X\n", h.cs, h.locs,
                                   h.locs);
                    return NET_START_SYNCHRONISED;
                }
                LOG_DEBUG_MASK(
                    DEBUG_RECEIVE, "<+ cs=%04X, locs=%04X, ts=%04X, d=|%s|\n", h.cs, h.locs,
                    s.sent_mark,
                    Net_Record_Preview(datagram + NET_HEADER_BYTES, n - NET_HEADER_BYTES).c_str());
            }
        }
    }
    return NET_START_NO_ANSWER;
}

NetReceiveEvents Net_Receive_Step() {
    UdpSocket* rx = Net_Transport_Rx_Socket();
    if (rx == nullptr) return {};
    uint8_t datagram[NET_DATAGRAM_MAX + 1];
    uint32_t address = 0;
    uint16_t port = 0;
    const int n = Net_Sock_Read(rx, &address, &port, datagram, NET_DATAGRAM_MAX);
    // No socket, nothing waiting and a failed read all give the same empty events.
    if (n <= 0) return {};
    // The buffer is one byte larger than the read limit, so this zero fits even after a datagram
    // of NET_DATAGRAM_MAX bytes.
    datagram[n] = 0;
    return Transport().Receive(datagram, n, address, port, Transport_Now_Us());
}

namespace {

// Events of receive steps run where nobody can act on them, such as inside a session query's wait,
// kept until Net_Take_Deferred_Events. There is no lock, so both sides must be on one thread.
NetReceiveEvents g_deferred;

}  // namespace

bool Net_Receive_Step_Deferred() {
    const NetReceiveEvents e = Net_Receive_Step();
    // Flags are merged, not replaced: if one datagram sets peer_alive and the next arm_timers,
    // both are still there when taken. The return value speaks for this step alone, so a caller
    // can loop until a step takes nothing.
    g_deferred.peer_alive |= e.peer_alive;
    g_deferred.answer_ims |= e.answer_ims;
    g_deferred.arm_timers |= e.arm_timers;
    g_deferred.arm_if_stopped |= e.arm_if_stopped;
    g_deferred.taken |= e.taken;
    return e.taken;
}

NetReceiveEvents Net_Take_Deferred_Events() {
    // Copied and then cleared, so an event is handed out once.
    const NetReceiveEvents e = g_deferred;
    g_deferred = NetReceiveEvents{};
    return e;
}

int Net_Take_Packet(uint8_t* buffer, int size, int* length) {
    PacketTransport& t = Transport();
    t.Update_Settings(Settings_From_Config());
    const int n = t.Take(buffer, size);
    if (length != nullptr) *length = n;
    return n;
}

void Net_Get_Last_Source(uint32_t* address, uint16_t* port) {
    Transport().Last_Source(address, port);
}

void Net_Get_Taken_Source(uint32_t* address, uint16_t* port) {
    Transport().Taken_Source(address, port);
}

int Net_Rx_Idle() {
    const PacketTransport& t = Transport();
    // Idle needs three things at once: no datagram waiting on the session socket while connected,
    // no packet queued in the transport, and in reliable mode no pass still running.
    if (Client_Is_Connected() != 0 && Net_Sock_Pending(Net_Session_Thread_Socket()) > 0) return 0;
    if (t.Queued() != 0) return 0;
    if (t.Reliable() && t.Pass_Running()) return 0;
    return 1;
}

// ---- Stepping ----

std::optional<uint64_t> Net_Transport_Step() {
    PacketTransport& t = Transport();
    t.Update_Settings(Settings_From_Config());
    return t.Step(Transport_Now_Us());
}

bool Net_Take_Link_Gone() {
    return Transport().Take_Link_Gone();
}

NetSequenceState Net_Get_Sequence_State() {
    return Transport().Sequence_State();
}

NetStatistics Net_Get_Statistics() {
    NetStatistics s = Transport().Statistics();
    // Foreign and oversize datagrams are counted by the socket layer, so a full set of counters
    // comes from two places and a reset has to clear both.
    Net_Sock_Get_Drops(&s.foreign, &s.oversize);
    return s;
}

void Net_Reset_Statistics() {
    Transport().Reset_Statistics();
    Net_Sock_Reset_Drops();
    // Published at once so other threads see the cleared counters without waiting for the next
    // regular publish.
    Net_Publish_Statistics();
}

void Net_Publish_Statistics() {
    // Gathered before the lock is taken, which keeps the lock to a plain copy. This reads the
    // transport's own counters, so it belongs on the client thread.
    const NetStatistics now = Net_Get_Statistics();
    PublishedStatistics& p = Published();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.stats = now;
}

NetStatistics Net_Published_Statistics() {
    PublishedStatistics& p = Published();
    std::lock_guard<std::mutex> lock(p.mutex);
    // The copy is made while the lock is still held, and is as old as the last publish.
    return p.stats;
}
