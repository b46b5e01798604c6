// The reliable packet layer of the session: every host record and every service request
// travels in one datagram of a 6-byte header (0xEE, kind, cs, locs) and up to 1024 payload
// bytes. Outgoing data packets are numbered and kept in a transmit ring until the peer
// acknowledges them (the window is 16 packets, 32 during a printer job); incoming ones are
// accepted only in sequence into a 32-slot receive queue, and those that come in order while
// it is full wait unacknowledged behind it.
// The peer asks for retransmission with a SYN or an IMS packet; the client keeps no
// retransmission timer of its own, but asks for the peer's acknowledgement with a SYN when its
// window is full and the peer is quiet.
//
// PacketTransport is one stepped object: its caller hands it each datagram received, queues
// records, and calls Step(now) to let it write what is due; Step says when it next needs a
// step. Its times are microseconds of the installed clock (Platform_Now_Us), fine enough to
// keep the spacing without waiting a whole millisecond more. It never sleeps: the pacing between
// datagrams (at least the spacing, and the throttle between packets of one pass) is a due time its
// caller waits for. What the sync manager must hear of a datagram comes back from Receive. The
// process-wide transport of the session is reached through the Net_* functions below.
//
// Sequence numbers are 16-bit and compare with serial arithmetic, so a session runs past
// 65535 packets. Everything here runs on the client thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

constexpr int NET_HEADER_BYTES = 6;
constexpr int NET_PAYLOAD_MAX = 1024;
constexpr int NET_DATAGRAM_MAX = NET_HEADER_BYTES + NET_PAYLOAD_MAX;  // 1030
// Received datagrams longer than this are accepted but logged as unusual.
constexpr int NET_DATAGRAM_USUAL_MAX = 500;
constexpr uint8_t NET_MAGIC = 0xEE;

enum : uint8_t {
    NET_KIND_SYN = 1,   // session start and sync poll (both ways)
    NET_KIND_DATA = 2,  // one host record
    NET_KIND_ACK = 3,   // client to server only
    NET_KIND_IMS = 4,   // immediate-sync request, server to client
};

// The transmit window unless the settings or a printer job set another.
constexpr int NET_TX_RING_SLOTS = 16;
constexpr int NET_RX_QUEUE_SLOTS = 32;
// Data packets that come in order while the receive queue is full wait here, unacknowledged,
// and join the queue as it drains. A server keeps at most its window unacknowledged, so this
// holds what it has in flight without acknowledging more than the queue can take.
constexpr int NET_RX_HOLD_SLOTS = 32;
// The window a printer job raises tx_limit to.
constexpr int NET_PRINTER_WINDOW = 32;
// Packets the transmit ring holds: the widest window, so no packet is written over while the
// peer may still ask for it again.
constexpr int NET_TX_RING_CAPACITY = NET_PRINTER_WINDOW;
// The least time between two datagrams the client writes.
constexpr uint32_t Net_Datagram_Spacing_Ms = 1;
// The peer's data that asks for no reply is acknowledged within 20 ms of its coming. The
// bare ACK is due after half of that, so a reply can still carry it and a late wake-up of a
// loaded machine still keeps to the 20 ms.
constexpr int64_t Net_Ack_Delay_Ms = 10;

// Error codes.
enum : int {
    NET_ERR_TX_FULL = 140,          // window full ("txbuf full")
    NET_ERR_RTX_RANGE = 141,        // retransmission range refused
    NET_ERR_LENGTH = 145,           // bad datagram length
    NET_ERR_WRITE = 148,            // socket write failed
    NET_ERR_RX_FULL = 151,          // receive queue full
    NET_ERR_SYNC_UNRELIABLE = 152,  // sync packet while reliable is off
    NET_ERR_SLOT = 153,             // bad queued slot
    NET_ERR_UNREACHABLE = 156,      // host unreachable in a transmit pass
};

// Results of Net_Session_Start.
enum : int {
    NET_START_NO_ANSWER = 1,
    NET_START_SYNCHRONISED = 3,
    NET_START_NO_SOCKET = 5,
};

// The header at the start of every datagram; little-endian on the wire.
struct NetPacketHeader {
    uint8_t magic = NET_MAGIC;  // not checked on receipt
    uint8_t kind = 0;
    uint16_t cs = 0;    // sender's sequence number
    uint16_t locs = 0;  // sender's last in-order received sequence number
};
// Writes the header's 6 wire bytes to out.
void Net_Header_Write(uint8_t* out, const NetPacketHeader& header);
// Reads a header from at least NET_HEADER_BYTES bytes.
NetPacketHeader Net_Header_Read(const uint8_t* in);
// Whether a received datagram's length is one the transport takes: shorter than a header or
// longer than NET_DATAGRAM_MAX is an error line and false; longer than usual is only a debug
// line. cs and locs are the client's send and receive sequences, for the line.
bool Net_Datagram_Length_Ok(int length, uint16_t cs, uint16_t locs);
// A record's first bytes as a log line shows them (at most 40, cut at its first zero); a
// request that carries a secret (services 41 and 47) shows only its head and "****".
std::string Net_Record_Preview(const void* record, int length);

// Whether more packets fit the window: now, once the peer acknowledges what it holds, never.
enum class NetTxFit { Now, Later, Never };

// One slot of the transmit ring or the receive queue: a whole datagram.
struct NetPacketSlot {
    uint8_t datagram[NET_DATAGRAM_MAX];
    int32_t length;  // bytes of datagram in use; 0 for an empty slot
    // Where a received packet came from (network byte order); unused in the transmit ring.
    uint32_t source_address;
    uint16_t source_port;
};

// Counters of the statistics screen, and the drops the safety checks make.
struct NetStatistics {
    uint32_t snt = 0;             // datagrams sent
    uint32_t syn = 0;             // SYN packets sent
    uint32_t rcv = 0;             // datagrams received from the peer
    uint32_t rtx = 0;             // packets retransmitted
    uint32_t dup = 0;             // duplicates dropped
    uint32_t osq = 0;             // out-of-sequence packets dropped
    uint32_t txf = 0;             // sends refused as "txbuf full"
    uint32_t mxr = 0;             // most datagrams taken in one receive pass
    uint32_t foreign = 0;         // datagrams from outside the peer's endpoint, dropped
    uint32_t oversize = 0;        // datagrams longer than the read buffer, dropped
    uint32_t short_datagram = 0;  // datagrams shorter than a header, dropped
    uint32_t ack_clamped = 0;     // acknowledgements beyond what was sent, clamped
    uint32_t undecipherable = 0;  // payloads the session cipher refused, dropped
    uint32_t rx_full = 0;         // data packets dropped unacknowledged on a full queue
    uint32_t held = 0;            // data packets held while the queue was full
};

// What the sync manager must do about one datagram, in this order.
struct NetReceiveEvents {
    bool taken = false;           // a datagram was read (kept or dropped)
    bool peer_alive = false;      // Sync_Reset(1): the link is alive
    bool answer_ims = false;      // Sync_Answer_Ims: the peer should get an immediate sync
    bool arm_timers = false;      // Sync_Arm_Timers
    bool arm_if_stopped = false;  // Sync_Arm_Timers unless the sync timer runs
};

// What the transport writes to. Tests use a fake; the session uses the socket it names.
class DatagramSink {
  public:
    virtual ~DatagramSink() = default;
    // Writes one datagram: the bytes sent, or -1 with the errno in *error. Null when there
    // is no socket to write to.
    virtual int Send(const uint8_t* bytes, int length, int* error) = 0;
    // True while datagrams from the peer wait to be handed to Receive.
    virtual bool Datagrams_Waiting() { return false; }
};

// The settings the transport runs with, from the working configuration.
struct TransportSettings {
    int tx_limit = NET_TX_RING_SLOTS;  // the window; below 1 means the ring's 16
    int throttle_ms = 0;               // pause between packets of one pass
    bool prn_adjust_stack = false;     // a printer job holds the line and widens the window
    uint32_t spacing_ms = Net_Datagram_Spacing_Ms;
};

// The state of the sequences, for the sync manager, statistics and tests.
struct NetSequenceState {
    uint16_t send_seq;   // cs of the last data packet queued
    uint16_t sent_mark;  // the last one a pass wrote (ts)
    uint16_t peer_ack;   // the peer's acknowledgement (oo)
    uint16_t recv_seq;   // cs of the last data packet accepted in order (locs)
    uint16_t expected;   // recv_seq + 1 (ex)
    int unacked;         // data packets queued and not acknowledged (ti)
    int queued;          // packets waiting in the receive queue
    int held;            // packets held behind the full queue, not yet acknowledged
    bool notice_armed;   // the window notice is showing
    bool pass_running;   // a transmit pass has packets left to write
};

// 16-bit serial comparison: true when a comes after b (less than half the space ahead).
inline bool Net_Seq_After(uint16_t a, uint16_t b) {
    return static_cast<int16_t>(static_cast<uint16_t>(a - b)) > 0;
}

class PacketTransport {
  public:
    PacketTransport() = default;
    PacketTransport(const PacketTransport&) = delete;
    PacketTransport& operator=(const PacketTransport&) = delete;

    // The socket writes go to (null: nothing is written).
    void Set_Sink(DatagramSink* sink) { sink_ = sink; }
    // New settings; the window is taken from tx_limit and kept as the one Restore_Window
    // goes back to.
    void Configure(const TransportSettings& settings);
    // Settings a reload changed, keeping a window a printer job or the echo test set.
    void Update_Settings(const TransportSettings& settings);
    // Device start and each client restart: sequences reset, reliable off, notice disarmed,
    // receiving unblocked.
    void Init();
    // Queue, counts, sequences, pass and the last source back to 0.
    void Reset_Sequences();
    // Previous value; logs "net_reliable_transport=%s".
    bool Set_Reliable(bool on);
    bool Reliable() const { return reliable_; }
    // While the echo test runs the window's notice, beep and log stay quiet.
    void Set_Quiet(bool quiet) { quiet_ = quiet; }

    void Set_Window(int limit);
    int Window() const { return window_; }
    void Restore_Window() { window_ = saved_window_; }
    void Unblock_Rx() { rx_blocked_ = false; }
    bool Rx_Blocked() const { return rx_blocked_; }

    // ---- Sending ----

    // 0, or NET_ERR_TX_FULL when count more packets would not fit (counted, logged with the
    // record text unless quiet, and a beep unless the notice is armed).
    int Tx_Full(const void* record, int record_length, int count);
    // True when one more packet fits the window; counts and logs nothing.
    bool Has_Room() const;
    // Whether Tx_Full(count) would refuse: not now, once acknowledged, or never. `kept` places
    // stay free for replies owed: count fits now only with them left.
    NetTxFit Fit(int count, int kept = 0) const;
    // Room for a reply to the peer's request: replies leave the packets within the notice's
    // margin of a full window to the user's input, so a burst of replies neither sounds the
    // notice nor makes a key wait behind it. `kept` as for Fit.
    bool Has_Reply_Room(int kept = 0) const;
    // Fit(0, kept) is Now (Has_Reply_Room for a reply); when there is none, asks the peer once
    // for its acknowledgement (a SYN with the next step) rather than wait for whenever it
    // sends one.
    bool Wait_Room(uint64_t now_us, bool reply = false, int kept = 0);
    // Queues one data packet: it leaves with the next pass (reliable) or at once when the
    // spacing lets it (not reliable). The payload is cut to what the cipher lets fit in 1024
    // bytes. 0 queued, NET_ERR_TX_FULL, NET_ERR_LENGTH.
    int Queue(const void* record, int length, uint64_t now_us);
    // Starts a pass from the packet after from, or moves a running one back to it.
    // 0, NET_ERR_RTX_RANGE when from+1 is not held, or the error of a write made at once.
    int Transmit(uint16_t from, uint64_t now_us);
    // Starts a pass for what is queued and not yet written (nothing to refuse). The error of
    // the first write it made at once, 0 none.
    int Transmit_Unsent(uint64_t now_us);
    // A SYN (cs = sent mark) or an ACK (cs = the acknowledged base) leaves with the next step.
    void Send_Syn(uint64_t now_us);
    void Send_Ack(uint64_t now_us);
    // Writes what is due at now. Returns the time of the next step it needs, nothing while it
    // waits for a datagram or a record. The first write error of the step in *error (0 none).
    std::optional<uint64_t> Step(uint64_t now_us, int* error = nullptr);
    // True once after a write found the network or the peer gone.
    bool Take_Link_Gone();

    // ---- Receiving ----

    // One datagram from the peer (source in network byte order) that came at now_us (0: long
    // ago, for callers without a clock).
    NetReceiveEvents Receive(const uint8_t* datagram, int length, uint32_t address, uint16_t port,
                             uint64_t now_us = 0);
    // The next queued payload deciphered, with a terminating zero: its length, 0 when
    // nothing waits (or the payload was refused).
    int Take(uint8_t* buffer, int size);
    // The session-start handshake's numbering from the peer's SYN.
    void Start_From_Peer_Syn(const NetPacketHeader& syn, uint32_t address, uint16_t port);
    // The numbering a session-start attempt sends its SYN with.
    void Start_Attempt();

    // ---- State ----

    NetSequenceState Sequence_State() const;
    // The ring slot holding sequence cs, null once it is no longer held.
    const NetPacketSlot* Held(uint16_t cs) const;
    int Queued() const { return queued_count_; }
    int Held() const { return held_count_; }
    // The source of the packet Take handed out last (network byte order).
    void Taken_Source(uint32_t* address, uint16_t* port) const;
    bool Pass_Running() const { return pass_running_; }
    bool Control_Pending() const { return syn_pending_ || ack_pending_ || ack_ask_pending_; }
    // When the ACK for the peer's data that nothing written has acknowledged leaves; nothing:
    // none is owed.
    std::optional<uint64_t> Ack_Due() const { return ack_due_us_; }
    void Last_Source(uint32_t* address, uint16_t* port) const;
    const NetStatistics& Statistics() const { return stats_; }
    void Reset_Statistics() { stats_ = NetStatistics{}; }
    void Note_Receive_Pass(uint32_t datagrams);
    void Count_Undecipherable() { ++stats_.undecipherable; }

  private:
    uint16_t Acked_Base() const { return static_cast<uint16_t>(send_seq_ - unacked_); }
    void Apply_Ack(uint16_t locs);
    void Window_Clear_Check();
    bool Order_Check_Drops(const NetPacketHeader& h, const uint8_t* payload, int length,
                           NetReceiveEvents* events);
    void Retransmit_Held(NetReceiveEvents* events);
    void Handle_Sync(const NetPacketHeader& h, bool stale, NetReceiveEvents* events);
    void Handle_Ims(const NetPacketHeader& h, NetReceiveEvents* events);
    void Handle_Data(const NetPacketHeader& h, const uint8_t* datagram, int length,
                     NetReceiveEvents* events);
    void Forget_Held();
    // Held packets join the queue, acknowledged from now on.
    void Accept_Held();
    // A data packet while the queue is full or packets are held.
    void Hold_Or_Drop(const NetPacketHeader& h, const uint8_t* datagram, int length,
                      NetReceiveEvents* events);
    NetPacketSlot& Rx_Slot(int offset) {
        return queue_[static_cast<size_t>((queue_read_ + offset) % NET_RX_SLOTS)];
    }
    void Start_Pass(uint16_t start);
    // 0, or NET_ERR_RTX_RANGE (reported) when start is not held.
    int Check_Range(uint16_t start) const;
    int Write_Bare(uint8_t kind, uint16_t cs);
    int Write_Ack_Ask();
    int Write_Next_Of_Pass(uint64_t now_us);
    void End_Pass();
    bool Link_Gone_Error(int error) const;
    // The peer's data nothing written has acknowledged yet. While packets are held the client
    // stays silent until the queue drains, and the SYN that ends the hold is the one word the
    // peer gets: an ACK before it would have the peer send on, and a SYN that then lagged
    // behind what it sent would have that sent again. The SYN a full window asks with waits
    // for every queued packet and a quiet moment, which a throttled pass puts off for a second
    // and more: the peer's data does not wait for that one.
    bool Ack_Owed() const {
        return reliable_ && rx_started_ && !holding_ && !ack_ask_ends_hold_ &&
               told_locs_ != recv_seq_;
    }
    // Sets when the ACK for owed data leaves: after Net_Ack_Delay_Ms, so a reply can carry it,
    // or at once when half the peer's window waits for it.
    void Arm_Delayed_Ack(uint64_t now_us);
    // When the datagram after one written at written_us (not before next_write_us_) is due.
    uint64_t Next_Write_Due(uint64_t written_us) const;
    // A datagram carrying recv_seq_ was written.
    void Note_Told() {
        told_locs_ = recv_seq_;
        ack_due_us_.reset();
    }

    DatagramSink* sink_ = nullptr;
    TransportSettings settings_;

    // ---- Sending ----
    // slot = cs % NET_TX_RING_CAPACITY. The slots of the newest unacked_ sequences up to
    // send_seq_ hold packets the peer has not acknowledged (the window never exceeds the
    // ring); a pass writes next_send_ .. send_seq_.
    std::array<NetPacketSlot, NET_TX_RING_CAPACITY> ring_{};
    uint16_t send_seq_ = 0;   // cs of the last data packet queued
    uint16_t sent_mark_ = 0;  // the last sequence a pass wrote (ts)
    uint16_t sent_high_ = 0;  // highest cs ever written; acks never pass it
    uint16_t peer_ack_ = 0;   // the last acknowledgement accepted (oo)
    // Queued and not acknowledged; send_seq_ - unacked_ is the acknowledged base.
    int unacked_ = 0;
    bool pass_running_ = false;
    uint16_t next_send_ = 1;  // the next sequence the running pass writes
    bool pass_first_ = true;  // the next write is the pass's first (no throttle)
    // No datagram leaves before this: the last one's due time plus the spacing.
    uint64_t next_write_us_ = 0;
    uint64_t pass_next_us_ = 0;  // the pass's next packet leaves no earlier (the throttle)
    bool syn_pending_ = false;
    bool ack_pending_ = false;
    // A SYN asked for the acknowledgement of a full window; cleared when an acknowledgement
    // moves the base.
    bool ack_asked_ = false;
    bool ack_ask_pending_ = false;    // that SYN waits until every queued packet was written
    bool ack_ask_ends_hold_ = false;  // it is asked for because packets were held
    uint64_t last_rx_us_ = 0;         // when the last datagram came
    uint64_t told_news_us_ = 0;       // when a datagram last told the peer a newer locs
    // The locs of the last datagram written. From told_locs_ + 1 to recv_seq_ the peer's data is
    // accepted and not yet acknowledged; its own window fills unless an ACK tells it.
    uint16_t told_locs_ = 0;
    std::optional<uint64_t> ack_due_us_;  // set while an acknowledgement is owed
    bool link_gone_ = false;  // set by a write that found the link gone, taken by the pump
    bool notice_armed_ = false;
    bool quiet_ = false;
    int window_ = NET_TX_RING_SLOTS;  // tx_limit in force
    int saved_window_ = NET_TX_RING_SLOTS;

    // ---- Receiving ----
    static constexpr int NET_RX_SLOTS = NET_RX_QUEUE_SLOTS + NET_RX_HOLD_SLOTS;
    // From queue_read_ (mod NET_RX_SLOTS): queued_count_ accepted packets in order, still
    // enciphered, the last of them recv_seq_ (at most NET_RX_QUEUE_SLOTS are accepted as they
    // come; a SYN may accept held ones beyond); then held_count_ packets that followed them
    // in order while the queue was full, the last held_high_, not yet acknowledged.
    std::array<NetPacketSlot, NET_RX_SLOTS> queue_{};
    int queue_read_ = 0;
    int queued_count_ = 0;
    int held_count_ = 0;
    uint16_t held_high_ = 0;
    // Set from the first data packet that found the queue full until the queue has room and
    // nothing is held; then one SYN tells the peer what the client holds.
    bool holding_ = false;
    bool hold_drop_logged_ = false;  // the episode's first drop was logged
    uint32_t taken_address_ = 0;     // source of the packet Take handed out last
    uint16_t taken_port_ = 0;
    uint16_t recv_seq_ = 0;    // cs of the last data packet accepted in order
    uint16_t expected_ = 0;    // recv_seq_ + 1
    bool rx_started_ = false;  // a packet has set recv_seq_ since the reset
    bool reliable_ = false;
    bool rx_blocked_ = false;  // a printer job holds the line
    uint32_t last_address_ = 0;
    uint16_t last_port_ = 0;

    NetStatistics stats_;
    // Header, the payload the cipher may grow, and the zero behind it.
    uint8_t staging_[NET_HEADER_BYTES + NET_PAYLOAD_MAX + 16 + 1] = {};
};

// ---- The session's transport ----

PacketTransport& Net_Transport();

// Device start and each client restart: the settings, sequences reset, reliable off, window
// notice disarmed, receiving unblocked.
void Net_Transport_Init();
// Queue, counts, sequences and the last source back to 0. The caller resets the sync
// manager.
void Net_Reset_Sequences();
// Previous value; logs "net_reliable_transport=%s".
int Net_Set_Reliable(int on);
int Net_Get_Reliable();
// The transmit window (tx_limit): the echo test and the printer rule change it.
void Net_Set_Tx_Limit(int limit);
int Net_Get_Tx_Limit();
// Back to the window taken at Net_Transport_Init.
void Net_Restore_Tx_Limit();
// Receiving is blocked while a printer job holds the line.
void Net_Unblock_Rx();
int Net_Rx_Blocked();
// Least time between two datagrams sent; Net_Datagram_Spacing_Ms unless a benchmark
// measures the protocol without it.
void Net_Set_Datagram_Spacing(uint32_t spacing_ms);

// ---- Sending ----

// 0, or NET_ERR_TX_FULL when count more packets would not fit the window.
int Net_Tx_Full(const void* record, int count);
// Whether Net_Tx_Full(record, count) would find room now, once the peer has acknowledged what
// it holds, or never (count is the window or more). Nothing is logged or counted.
NetTxFit Net_Tx_Fit(int count);
// Queues one data packet. 0 queued or sent, NET_ERR_TX_FULL.
int Net_Send_Data(const void* record, int length);
// Net_Send_Data and a pass at once. An empty record is logged and ignored. 0, 140, or the
// error of the first write.
int Net_Send_Msg(const void* record, int length);
// A pass from the packet after from. 0 or NET_ERR_RTX_RANGE.
int Net_Transmit(uint16_t from);
// A pass for what is queued and not yet written.
void Net_Transmit_Unsent();
int Net_Send_Syn();
int Net_Send_Ack();
// True when one more packet of the user's input fits the window now.
bool Net_Tx_Has_Room();
// Net_Tx_Has_Room for a caller that holds work back until there is room: a full window asks
// the peer for its acknowledgement.
bool Net_Tx_Wait_Room();
// The same for the service loop's replies, which leave the last packets of the window to the
// user's input.
bool Net_Tx_Has_Reply_Room();
bool Net_Tx_Wait_Reply_Room();
// While a request's handler runs, its reply is owed: the checks above leave it a place, so
// neither the user's input sent meanwhile (a menu's key-bar presses) nor the reply of a request
// the handler's wait takes in turn uses the place the reply needs. Client thread.
class NetReplyOwed {
  public:
    NetReplyOwed();
    ~NetReplyOwed();
    NetReplyOwed(const NetReplyOwed&) = delete;
    NetReplyOwed& operator=(const NetReplyOwed&) = delete;
};

// ---- Receiving ----

// Session-start handshake: SYN, then waits for the peer's SYN (3 attempts of 5 polls of
// 20 ms, ended by a stop request). NET_START_SYNCHRONISED, NET_START_NO_ANSWER or
// NET_START_NO_SOCKET.
int Net_Session_Start();
// Reads one datagram from the transport's socket and hands it to the transport; what the
// sync manager must do about it (taken false: nothing was waiting).
NetReceiveEvents Net_Receive_Step();
// Net_Receive_Step for a caller inside the sync manager's own step (the session query): what
// the sync manager must hear is kept for the pump's next pass. True when one was taken.
bool Net_Receive_Step_Deferred();
// What the deferred receives gathered, taken once.
NetReceiveEvents Net_Take_Deferred_Events();
// The next queued payload deciphered with a terminating zero: its length, 0 when nothing
// waits (or the payload was refused). The printer-open request holds the line here.
int Net_Take_Packet(uint8_t* buffer, int size, int* length);
// The source of the last datagram received (network byte order).
void Net_Get_Last_Source(uint32_t* address, uint16_t* port);
// The source of the payload Net_Take_Packet handed out last (network byte order).
void Net_Get_Taken_Source(uint32_t* address, uint16_t* port);
// 1 when nothing is waiting to be received or sent.
int Net_Rx_Idle();
// Ten takes into the service request buffer, each followed by a pump step and 10 ms (the
// printer's drain).
void Net_Drain_Rx();

// ---- Stepping ----

// Writes what is due now. The time (microseconds of the installed clock) of the next step
// the transport needs; nothing while it waits for a datagram or a record.
std::optional<uint64_t> Net_Transport_Step();
// True once after a write found the network or the peer gone.
bool Net_Take_Link_Gone();

NetSequenceState Net_Get_Sequence_State();
// The live counters and their reset: client thread only.
NetStatistics Net_Get_Statistics();
void Net_Reset_Statistics();
// The client thread publishes the counters at every pump pass and reset; any thread reads
// the last published copy.
void Net_Publish_Statistics();
NetStatistics Net_Published_Statistics();
