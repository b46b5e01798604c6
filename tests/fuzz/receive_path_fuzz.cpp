// The session's whole receive path as the client thread runs it, against a peer that the input
// plays. Datagrams go in as the session's receive thread queues them: a DatagramRecord sent into
// the session socket's mailbox, as many as its limit lets in, the rest waiting on the socket until
// the mailbox has room again. The client thread's side takes them with the pump's receive
// (Net_Receive_All), the service loop's pass (room for a reply, the pump's receive, a take) or a
// take alone, while it queues records of its own, steps the transport at a clock that moves,
// switches ciphers, restarts the session with its handshake or opens it afresh. What the
// transport writes goes to a sink that plays the peer's side: it learns the client's
// acknowledgements from it, and checks every datagram against what the client has accepted.
//
// The peer numbers its data packets from a base (each numbering an epoch), and every payload
// names its epoch and its place in it, so each payload taken is checked against what the peer
// sent: exactly once, in the peer's order, with no gap. After every operation, and at every
// write: queued and held packets fit the receive slots; no acknowledgement names a packet the
// client has not queued; no SYN leaves while packets are held unacknowledged (it would show the
// peer a gap that it keeps filled); each datagram the mailbox gave up reached the transport
// exactly when its sender was allowed (the peer's address before the session is held to the peer,
// its endpoint after), and every other one was counted as foreign.
//
// Framing (a byte the input lacks reads as 0; u16 are little-endian):
//   preamble, 9 bytes:
//     [0] bits 0-1 cipher mode (value % 3), bit 2 the session starts with the restart
//         handshake (else the numbering is taken from the first data packet), bit 3 no spacing
//         between datagrams, bit 4 the session is held to the peer from the start
//     [1] tx_limit   [2..3] key seed   [4] key length
//     [5..6] the peer's first base cs   [7..8] the client's numbering the handshake gives
//   then operations, each one byte (taken % 18) and its operands:
//     0 data         u8: bits 0-5 filler length / 4, bit 6 from the peer's other port, bit 7
//                    the acknowledgement it carries does not move on
//     1 lost         u8 filler: the peer's next packet, lost on the way
//     2 resend       u8 back, u8 flags (as 0): the peer's packet `back` before its newest again
//     3 go back      u8 flags: what the client has not acknowledged, again (64 at most)
//     4 run          u8 n: n % 96 + 1 new packets in order
//     5 forged       u16 x, u8 flags: a data packet of no numbering, x % 0xCFFE + 1 past the
//                    peer's next cs (ahead, or far behind across the wrap)
//     6 control      u8 kind (% 5: SYN, IMS, ACK, kind 0, the next byte), u8 flags (as 0), u8 n
//                    (% 8 bytes more)
//     7 short        u8 n (% 5 + 1 bytes), u8 flags (as 0)
//     8 stranger     u8 what (% 3: raw bytes, data of the peer's next cs, a control packet),
//                    u8 where (bit 0 another port of the peer's address once the peer is held,
//                    else another address; the rest picks the port), then for raw u8 n and n
//                    bytes, for control u8 kind and u16 locs
//     9 hold         the session takes datagrams only from the peer's endpoint from now on
//    10 pump         Net_Receive_All and the pump's pass for what is unsent
//    11 service      u8 n: n % 4 + 1 passes of the service loop
//    12 take         u8 n: n % 40 + 1 takes alone
//    13 record       u8 n (length), u8 bit 0 Net_Send_Msg (else Net_Send_Data)
//    14 step         u8 d: 0 to the time the last step named (else 100 us on), else d * 100 us
//                    on; then a step
//    15 unsent       a pass for what is queued and not yet written
//    16 cipher       u8 s: bit 7 service 47's key (u8 n, n % 17 bytes), else mode s % 3 and a
//                    clock service's key (u16 seed, u8 length); the peer switches after its
//                    last packet, the client once it has taken that packet
//    17 restart      the session restart handshake, answered by the peer's SYN of a new
//                    numbering; a handshake that finds no answer opens the session afresh
//   Every input ends with the queue taken empty.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/mailbox.h"
#include "basecode/wakeup_event.h"
#include "encryption/session_cipher.h"
#include "fuzz/fuzz_support.h"
#include "network/net_pump.h"
#include "network/packet_transport.h"
#include "network/receive_threads.h"
#include "network/session_block.h"
#include "network/session_link.h"
#include "network/sync_manager.h"
#include "network/udp_socket.h"
#include "network/udp_sockets.h"
#include "support/fake_clock.h"

namespace {

constexpr int Op_Count = 18;
constexpr size_t Preamble_Bytes = 9;
constexpr uint64_t Step_Unit_Us = 100;
constexpr uint32_t Peer_Host_Address = 0x7F000001;  // 127.0.0.1
constexpr uint32_t Stranger_Host_Address = 0x7F000002;
constexpr uint16_t Peer_Host_Port = 40960;
constexpr uint16_t Alternate_Host_Port = 40961;  // the peer's other port, before the hold
constexpr uint16_t Stranger_Host_Port = 41000;
constexpr int Take_Size = static_cast<int>(SESSION_REQUEST_TAKE) + 1;  // as the service loop
constexpr int Receive_Slots = NET_RX_QUEUE_SLOTS + NET_RX_HOLD_SLOTS;
// A new numbering starts this far from the old one, so nothing of the old can pass for it.
constexpr uint16_t Epoch_Gap = 0x4000;
// Bounds that keep every numbering well inside half the sequence space, and an input quick.
constexpr size_t Packets_Per_Input = 4096;
constexpr size_t Epochs_Per_Input = 200;
constexpr int Run_Max = 96;
constexpr int Resend_Max = 64;
constexpr uint16_t Forged_Span = 0xCFFE;
constexpr size_t Stranger_Max = DATAGRAM_MAX_BYTES;
constexpr int Drain_Max = 4 * Receive_Slots;

// What a payload is, in its first byte.
constexpr uint8_t Tag_Peer = 'Q';
constexpr uint8_t Tag_Stranger = 'S';
constexpr uint8_t Tag_Forged = 'F';
constexpr size_t Tag_Bytes = 6;  // tag, epoch, offset (u32)

[[noreturn]] void Broken(int line) {
    std::fprintf(stderr, "receive_path: check at line %d failed\n", line);
    __builtin_trap();
}
#define CHECK(condition)                    \
    do {                                    \
        if (!(condition)) Broken(__LINE__); \
    } while (0)

using Reader = FuzzReader;

// The clock the transport and the handshake see, in microseconds. A sleep is when the receive
// thread gets to run.
class StepClock final : public Clock {
  public:
    StepClock() { Platform_Set_Clock(this); }
    uint64_t Now_Ms() override { return now_us / 1000; }
    uint64_t Now_Us() override { return now_us; }
    DateTime Local_Time() override { return inner_.Local_Time(); }
    void Sleep_Ms(uint32_t ms) override {
        now_us += static_cast<uint64_t>(ms) * 1000;
        if (on_sleep != nullptr) on_sleep();
    }
    bool Wait_For(std::condition_variable&, std::unique_lock<std::mutex>&, uint32_t timeout_ms,
                  const std::function<bool()>& done) override {
        if (done()) return true;
        now_us += static_cast<uint64_t>(timeout_ms) * 1000;
        return done();
    }

    uint64_t now_us = 5'000'000'000;
    void (*on_sleep)() = nullptr;

  private:
    FakeClock inner_;  // installs itself first; this clock then takes its place
};

// One datagram on its way: on the socket, then in the mailbox.
struct Wire {
    uint32_t address = 0;  // network byte order
    uint16_t port = 0;
    std::vector<uint8_t> bytes;
    bool real = false;  // a data packet of the peer's numbering
    uint8_t epoch = 0;
    uint32_t offset = 0;
    bool answer = false;  // the SYN that answers the restart handshake
};

struct PeerPacket {
    std::vector<uint8_t> plain;   // the payload the client must hand out
    std::vector<uint8_t> sealed;  // as it goes on the wire, under the cipher of its time
};

// One numbering of the peer: offset k is cs base + k; offset 0 is no packet.
struct Epoch {
    uint16_t base = 0;
    std::vector<PeerPacket> packets;  // offset k at k - 1
    uint16_t Cs(uint32_t offset) const { return static_cast<uint16_t>(base + offset); }
    uint16_t Next_Cs() const { return Cs(static_cast<uint32_t>(packets.size()) + 1); }
};

// The packets of an earlier numbering still queued at a restart: they come out first.
struct OldSegment {
    uint8_t epoch;
    uint32_t next;  // the next offset to come out
    int remaining;
};

// A session cipher as the services set it.
struct Conf {
    int mode = CRYPT_MODE_OFF;
    int seed = 0;
    int length = 0;
    std::vector<std::vector<uint8_t>> rekeys;  // service 47's keys, in order
};

// A cipher switch: the peer's packets after (epoch, boundary) are sealed under conf; the client
// takes it up once it has taken that packet (or will never take it).
struct Switch {
    uint8_t epoch;
    uint32_t boundary;
    size_t conf;
};

struct Run {
    // The peer's numberings; epochs[cur] is the one in force.
    std::vector<Epoch> epochs;
    uint8_t cur = 0;
    // The client's side of the current numbering: whether it has one yet (a numbering taken
    // from the first data packet has none until that packet arrives), and the next offset due.
    bool started = false;
    uint32_t next_take = 1;
    std::deque<OldSegment> old;
    size_t created = 0;

    // The peer's view of the client.
    uint16_t peer_recv = 0;   // the client's last data packet in order
    uint16_t peer_locs = 0;   // the acknowledgement the peer sent last
    uint16_t client_ack = 0;  // the client's last acknowledgement
    bool client_acked = false;

    // The socket: held to the peer's endpoint or taking the peer's whole address.
    bool held = false;
    std::deque<Wire> backlog;  // on the socket
    std::deque<Wire> mailbox;  // in the mailbox, in its order
    uint32_t rcv = 0;          // datagrams the transport must have been handed
    uint32_t foreign = 0;      // datagrams the reads must have dropped
    uint32_t last_address = 0;
    uint16_t last_port = 0;
    bool handshake = false;  // the restart handshake is reading
    bool answered = false;   // it read the peer's answer

    std::vector<Conf> confs;
    size_t peer_conf = 0;
    size_t client_conf = 0;
    size_t global_conf = 0;  // the one the process-wide cipher holds
    std::deque<Switch> switches;

    std::optional<uint64_t> due;  // the time the last step named
};

StepClock* g_clock = nullptr;
// The run of the input being fed; it lives on that call's stack, so an input leaves nothing
// allocated behind it.
Run* g = nullptr;

Mailbox* Session_Mailbox() {
    UdpSocket* rx = Net_Transport_Rx_Socket();
    CHECK(rx != nullptr && rx->mailbox != nullptr);
    return rx->mailbox;
}

Epoch& Current() {
    return g->epochs[g->cur];
}

int Old_Remaining() {
    int n = 0;
    for (const OldSegment& s : g->old)
        n += s.remaining;
    return n;
}

// ---- Ciphers ----

void Apply_Conf(size_t index) {
    const Conf& c = g->confs[index];
    Crypt_Set_Mode(c.mode);
    Crypt_Clear_Blowfish_Keyed();
    Crypt_Set_Seed(c.seed);
    if (c.mode != CRYPT_MODE_OFF) Crypt_Set_Key(c.seed, c.length);
    for (const std::vector<uint8_t>& key : c.rekeys)
        Crypt_Blowfish_Rekey(key.data(), key.size());
    g->global_conf = index;
}

// The packet (epoch, boundary) is behind the client: taken, or never to be taken.
bool Switch_Due(const Switch& s) {
    if (s.epoch != g->cur) {
        if (g->old.empty()) return true;
        const OldSegment& front = g->old.front();
        return front.epoch > s.epoch || (front.epoch == s.epoch && front.next > s.boundary);
    }
    if (!g->old.empty()) return false;
    if (s.boundary == 0) return true;
    return g->started && g->next_take > s.boundary;
}

void Apply_Due_Switches() {
    while (!g->switches.empty() && Switch_Due(g->switches.front())) {
        g->client_conf = g->switches.front().conf;
        g->switches.pop_front();
    }
}

// The process-wide cipher serves both sides: it is switched to a side's cipher only when that
// side next uses it, since keying Blowfish is slow.
void Use_Conf(size_t index) {
    if (g->global_conf != index) Apply_Conf(index);
}

std::vector<uint8_t> Seal(const std::vector<uint8_t>& plain) {
    Use_Conf(g->peer_conf);
    std::vector<uint8_t> out(plain.size() + CRYPT_PAYLOAD_GROWTH_MAX + 1);
    std::memcpy(out.data(), plain.data(), plain.size());
    size_t length = plain.size();
    CHECK(Crypt_Encrypt_Payload(out.data(), out.size(), &length) == 0);
    out.resize(length);
    return out;
}

// ---- The socket and its receive thread ----

// What the receive thread does: moves what waits on the socket into the mailbox while it has
// room.
void Receive_Thread() {
    Mailbox* box = Session_Mailbox();
    while (!g->backlog.empty() && Mbx_Get_Count(box) < Mbx_Get_Limit(box)) {
        Wire w = std::move(g->backlog.front());
        g->backlog.pop_front();
        DatagramRecord record;
        constexpr size_t header = offsetof(DatagramRecord, data);
        std::memset(&record, 0, header);
        record.source_address = w.address;
        record.source_port = w.port;
        record.length = static_cast<int32_t>(w.bytes.size());
        std::memcpy(record.data, w.bytes.data(), w.bytes.size());
        CHECK(Mbx_Send_Msg(box, &record, static_cast<int>(header + w.bytes.size()), 0) == 0);
        g->mailbox.push_back(std::move(w));
    }
}

void Put_On_Socket(Wire w) {
    CHECK(!w.bytes.empty() && w.bytes.size() <= static_cast<size_t>(DATAGRAM_MAX_BYTES));
    g->backlog.push_back(std::move(w));
}

bool Allowed(const Wire& w) {
    if (w.address != htonl(Peer_Host_Address)) return false;
    return !g->held || w.port == htons(Peer_Host_Port);
}

// What the reads took from the mailbox since the last look: each reached the transport (or the
// handshake) when its sender is allowed, and was dropped as foreign otherwise.
void Sync_Mirror() {
    const int left = Mbx_Get_Count(Session_Mailbox());
    CHECK(left <= static_cast<int>(g->mailbox.size()));
    while (static_cast<int>(g->mailbox.size()) > left) {
        const Wire w = std::move(g->mailbox.front());
        g->mailbox.pop_front();
        if (!Allowed(w)) {
            ++g->foreign;
            continue;
        }
        if (g->handshake) {
            if (w.answer) g->answered = true;
            continue;
        }
        ++g->rcv;
        g->last_address = w.address;
        g->last_port = w.port;
        // A numbering taken from the first data packet: this one is it.
        if (w.real && w.epoch == g->cur && !g->started) {
            g->started = true;
            g->next_take = w.offset;
            Apply_Due_Switches();
        }
    }
    const NetStatistics st = Net_Get_Statistics();
    CHECK(st.rcv == g->rcv);
    CHECK(st.foreign == g->foreign);
    // The handshake's answer names the source too, once it is known to have been read.
    if (g->rcv > 0 && !g->handshake) {
        uint32_t address = 0;
        uint16_t port = 0;
        Net_Get_Last_Source(&address, &port);
        CHECK(address == g->last_address && port == g->last_port);
    }
}

// ---- Checks ----

void Check_Slots() {
    const NetSequenceState s = Net_Get_Sequence_State();
    CHECK(s.queued >= 0 && s.held >= 0);
    CHECK(s.queued + s.held <= Receive_Slots);
    CHECK(s.queued >= Old_Remaining());
}

// An acknowledgement names only what the client has queued (or taken) of the numbering.
void Check_Acknowledges(uint16_t locs) {
    if (!g->started) {
        CHECK(locs == 0);  // a fresh numbering acknowledges nothing yet
        return;
    }
    const int queued = Net_Get_Sequence_State().queued - Old_Remaining();
    CHECK(queued >= 0);
    const uint32_t high = g->next_take - 1 + static_cast<uint32_t>(queued);
    CHECK(!Net_Seq_After(locs, Current().Cs(high)));
}

// Plays the peer's side of what the client writes, checking each datagram.
class PeerSink final : public DatagramSink {
  public:
    int Send(const uint8_t* bytes, int length, int*) override {
        CHECK(bytes != nullptr && length >= NET_HEADER_BYTES && length <= NET_DATAGRAM_MAX);
        const NetPacketHeader h = Net_Header_Read(bytes);
        CHECK(h.kind == NET_KIND_SYN || h.kind == NET_KIND_DATA || h.kind == NET_KIND_ACK);
        CHECK(h.kind == NET_KIND_DATA || length == NET_HEADER_BYTES);
        Sync_Mirror();
        Check_Slots();
        // The handshake's SYN carries the restart mark, no acknowledgement.
        if (g->handshake) return length;
        Check_Acknowledges(h.locs);
        if (h.kind == NET_KIND_SYN) CHECK(Net_Transport().Held() == 0);
        if (g->started && (!g->client_acked || Net_Seq_After(h.locs, g->client_ack))) {
            g->client_ack = h.locs;
            g->client_acked = true;
        }
        if (h.kind == NET_KIND_DATA && h.cs == static_cast<uint16_t>(g->peer_recv + 1))
            g->peer_recv = h.cs;
        return length;
    }
    bool Datagrams_Waiting() override { return Net_Sock_Pending(Net_Transport_Rx_Socket()) > 0; }
};

PeerSink* g_sink = nullptr;

// ---- The peer ----

uint16_t Peer_Locs(bool stale) {
    if (!stale) g->peer_locs = g->peer_recv;
    return g->peer_locs;
}

uint16_t Source_Port(bool alternate) {
    return htons(alternate ? Alternate_Host_Port : Peer_Host_Port);
}

Wire Peer_Datagram(uint8_t kind, uint16_t cs, uint16_t locs, const std::vector<uint8_t>& payload,
                   bool alternate) {
    Wire w;
    w.address = htonl(Peer_Host_Address);
    w.port = Source_Port(alternate);
    w.bytes.resize(NET_HEADER_BYTES + payload.size());
    Net_Header_Write(w.bytes.data(), NetPacketHeader{NET_MAGIC, kind, cs, locs});
    if (!payload.empty())
        std::memcpy(w.bytes.data() + NET_HEADER_BYTES, payload.data(), payload.size());
    return w;
}

std::vector<uint8_t> Tagged(uint8_t tag, uint8_t epoch, uint32_t offset, size_t filler) {
    std::vector<uint8_t> p(Tag_Bytes + filler);
    p[0] = tag;
    p[1] = epoch;
    for (int i = 0; i < 4; ++i)
        p[2 + static_cast<size_t>(i)] = static_cast<uint8_t>(offset >> (8 * i));
    for (size_t i = 0; i < filler; ++i)
        p[Tag_Bytes + i] = static_cast<uint8_t>(offset * 7 + i * 13 + epoch);
    return p;
}

// The peer's next data packet; false past the input's share.
bool Create_Packet(size_t filler) {
    if (g->created >= Packets_Per_Input) return false;
    ++g->created;
    Epoch& e = Current();
    const auto offset = static_cast<uint32_t>(e.packets.size() + 1);
    PeerPacket p;
    p.plain = Tagged(Tag_Peer, g->cur, offset, filler);
    p.sealed = Seal(p.plain);
    e.packets.push_back(std::move(p));
    return true;
}

void Send_Packet(uint32_t offset, uint8_t flags) {
    const Epoch& e = Current();
    CHECK(offset >= 1 && offset <= e.packets.size());
    Wire w = Peer_Datagram(NET_KIND_DATA, e.Cs(offset), Peer_Locs((flags & 0x80) != 0),
                           e.packets[offset - 1].sealed, (flags & 0x40) != 0);
    w.real = true;
    w.epoch = g->cur;
    w.offset = offset;
    Put_On_Socket(std::move(w));
}

// A forged packet could be taken for the numbering's first one only while the client has none.
bool Client_Has_Numbering() {
    if (g->started) return true;
    for (const std::deque<Wire>* q : {&g->mailbox, &g->backlog})
        for (const Wire& w : *q)
            if (w.real && w.epoch == g->cur && w.port == htons(Peer_Host_Port)) return true;
    return false;
}

void Stranger(Reader& in) {
    const uint8_t what = in.U8() % 3;
    const uint8_t where = in.U8();
    Wire w;
    // Before the hold the peer's whole address is the session's; strangers come from elsewhere.
    const bool same_address = g->held && (where & 1) != 0;
    w.address = htonl(same_address ? Peer_Host_Address : Stranger_Host_Address);
    auto port = static_cast<uint16_t>(Stranger_Host_Port + (where >> 1));
    if (same_address && port == Peer_Host_Port) port = Alternate_Host_Port;
    if (!same_address && (where & 2) != 0) port = Peer_Host_Port;
    w.port = htons(port);
    const Epoch& e = Current();
    if (what == 0) {
        w.bytes = in.Bytes(in.U8());
        if (w.bytes.empty()) w.bytes.push_back(NET_MAGIC);
    } else if (what == 1) {
        const std::vector<uint8_t> payload = Tagged(Tag_Stranger, g->cur, 0, 8);
        w.bytes.resize(NET_HEADER_BYTES + payload.size());
        Net_Header_Write(w.bytes.data(),
                         NetPacketHeader{NET_MAGIC, NET_KIND_DATA, e.Next_Cs(), g->peer_recv});
        std::memcpy(w.bytes.data() + NET_HEADER_BYTES, payload.data(), payload.size());
    } else {
        const uint8_t kind = in.U8();
        const uint16_t locs = in.U16();
        w.bytes.resize(NET_HEADER_BYTES);
        Net_Header_Write(w.bytes.data(), NetPacketHeader{NET_MAGIC, kind, e.Next_Cs(), locs});
    }
    if (w.bytes.size() > Stranger_Max) w.bytes.resize(Stranger_Max);
    Put_On_Socket(std::move(w));
}

void Control(Reader& in) {
    const uint8_t selector = in.U8() % 5;
    const uint8_t flags = in.U8();
    const size_t extra = in.U8() % 8;
    uint8_t kind = 0;
    switch (selector) {
        case 0:
            kind = NET_KIND_SYN;
            break;
        case 1:
            kind = NET_KIND_IMS;
            break;
        case 2:
            kind = NET_KIND_ACK;
            break;
        case 3:
            kind = 0;
            break;
        default:
            kind = in.U8();
            if (kind == NET_KIND_DATA) kind = 0xFF;
            break;
    }
    const Epoch& e = Current();
    const auto last = static_cast<uint16_t>(e.Next_Cs() - 1);
    Put_On_Socket(Peer_Datagram(kind, last, Peer_Locs((flags & 0x80) != 0),
                                std::vector<uint8_t>(extra, 0x5A), (flags & 0x40) != 0));
}

// ---- The client's side ----

void Take_One() {
    Sync_Mirror();
    const int queued = Net_Get_Sequence_State().queued;
    auto* buffer = reinterpret_cast<uint8_t*>(Session_Block()->request);
    Use_Conf(g->client_conf);
    int length = -1;
    const int n = Net_Take_Packet(buffer, Take_Size, &length);
    CHECK(n == length);
    if (queued == 0) {
        CHECK(n == 0);
        return;
    }
    // Both sides keep the cipher in step: every queued payload comes out whole.
    CHECK(n >= static_cast<int>(Tag_Bytes) && n < Take_Size && buffer[n] == 0);
    CHECK(buffer[0] == Tag_Peer);
    const uint8_t epoch = buffer[1];
    uint32_t offset = 0;
    for (int i = 0; i < 4; ++i)
        offset |= static_cast<uint32_t>(buffer[2 + i]) << (8 * i);
    if (!g->old.empty()) {
        OldSegment& s = g->old.front();
        CHECK(epoch == s.epoch && offset == s.next);
        ++s.next;
        if (--s.remaining == 0) g->old.pop_front();
    } else {
        CHECK(g->started && epoch == g->cur && offset == g->next_take);
        ++g->next_take;
    }
    const std::vector<PeerPacket>& sent = g->epochs[epoch].packets;
    CHECK(offset >= 1 && offset <= sent.size());
    const std::vector<uint8_t>& plain = sent[offset - 1].plain;
    CHECK(static_cast<size_t>(n) == plain.size() &&
          std::memcmp(buffer, plain.data(), plain.size()) == 0);
    Apply_Due_Switches();
}

void Client_Record(Reader& in) {
    const uint8_t n = in.U8();
    const bool with_pass = (in.U8() & 1) != 0;
    std::vector<char> record(static_cast<size_t>(n) + 2, 'r');
    record[0] = 'A';
    record.back() = 0;
    const int length = static_cast<int>(record.size()) - 1;
    Use_Conf(g->client_conf);
    if (with_pass)
        Net_Send_Msg(record.data(), length);
    else
        Net_Send_Data(record.data(), length);
}

void Pump() {
    Net_Receive_All();
    // The pump's online step: what is queued and not yet written leaves.
    const NetSequenceState s = Net_Get_Sequence_State();
    if (s.send_seq != s.peer_ack && !Sync_Probe_Outstanding() && !s.pass_running &&
        s.sent_mark != s.send_seq)
        Net_Transmit_Unsent();
}

void Step(uint8_t d) {
    if (d == 0 && g->due && *g->due > g_clock->now_us)
        g_clock->now_us = *g->due;
    else
        g_clock->now_us += (d == 0 ? 1 : d) * Step_Unit_Us;
    g->due = Net_Transport_Step();
    // A step due now would spin the pump without writing.
    CHECK(!g->due || *g->due > g_clock->now_us);
}

// A new numbering of the peer, far from the old one.
void New_Epoch(uint16_t base) {
    g->epochs.push_back(Epoch{base, {}});
    g->cur = static_cast<uint8_t>(g->epochs.size() - 1);
}

// The session opened afresh: nothing of the old one waiting, datagrams from anywhere on the
// peer's address, the numbering taken from the first data packet. The session socket was opened
// once, with its receive thread ended (the input plays it); a reopen leaves its record so.
void Open_Session(uint16_t base) {
    g->handshake = false;
    Net_Reset_Sequences();
    Sync_Reset(1);
    UdpSocket* rx = Net_Transport_Rx_Socket();
    Mbx_Flush_Mail_Box(Session_Mailbox());
    rx->filter = SourceFilter::RemoteAddress;
    rx->port_change_logged = false;
    rx->stranger_logged = false;
    g->backlog.clear();
    g->mailbox.clear();
    CHECK(Mbx_Get_Count(Session_Mailbox()) == 0);
    g->held = false;
    g->last_address = 0;
    g->last_port = 0;
    g->old.clear();
    New_Epoch(base);
    g->started = false;
    g->next_take = 1;
    g->peer_recv = g->peer_locs = 0;
    g->client_ack = 0;
    g->client_acked = false;
    // A new connection: what was pending of the old cipher no longer waits for anything.
    g->switches.clear();
    g->client_conf = g->peer_conf;
    Apply_Due_Switches();
}

void Hold() {
    if (g->held) return;
    Sync_Mirror();
    Net_Sock_Hold_To_Peer(Net_Transport_Rx_Socket(), htonl(Peer_Host_Address),
                          htons(Peer_Host_Port));
    g->held = true;
}

// The restart handshake, answered by the peer's SYN behind everything on its way. Another SYN of
// the peer's on the way would answer it first, with the old numbering: then it does not run.
void Restart(uint16_t base, uint16_t locs) {
    Sync_Mirror();
    for (const std::deque<Wire>* q : {&g->mailbox, &g->backlog})
        for (const Wire& w : *q)
            if (Allowed(w) && w.bytes.size() >= static_cast<size_t>(NET_HEADER_BYTES) &&
                w.bytes[1] == NET_KIND_SYN)
                return;
    Wire answer = Peer_Datagram(NET_KIND_SYN, base, locs, {}, false);
    answer.answer = true;
    Put_On_Socket(std::move(answer));
    Receive_Thread();
    g->handshake = true;
    g->answered = false;
    const int rc = Net_Session_Start();
    Sync_Mirror();
    g->handshake = false;
    if (rc != NET_START_SYNCHRONISED) {
        CHECK(!g->answered);
        Open_Session(static_cast<uint16_t>(Current().Next_Cs() + Epoch_Gap));
        return;
    }
    // It read up to the answer, which came last.
    CHECK(g->answered && g->mailbox.empty() && g->backlog.empty());
    const int queued = Net_Get_Sequence_State().queued;
    const int left = queued - Old_Remaining();
    CHECK(left >= 0 && (g->started || left == 0));
    if (left > 0) g->old.push_back(OldSegment{g->cur, g->next_take, left});
    New_Epoch(base);
    g->started = true;
    g->next_take = 1;
    g->held = true;
    g->last_address = htonl(Peer_Host_Address);
    g->last_port = htons(Peer_Host_Port);
    g->peer_recv = g->peer_locs = locs;
    g->client_ack = base;
    g->client_acked = true;
    Apply_Due_Switches();
}

void Cipher_Switch(Reader& in) {
    const uint8_t s = in.U8();
    Conf c = g->confs[g->peer_conf];
    if ((s & 0x80) != 0) {
        c.rekeys.push_back(in.Bytes(in.U8() % 17));
    } else {
        c.mode = s % 3;
        c.seed = in.U16();
        c.length = in.U8();
        c.rekeys.clear();
    }
    g->confs.push_back(c);
    g->peer_conf = g->confs.size() - 1;
    g->switches.push_back(
        Switch{g->cur, static_cast<uint32_t>(Current().packets.size()), g->peer_conf});
    Apply_Due_Switches();
}

void Apply(Reader& in) {
    const uint8_t op = in.U8() % Op_Count;
    Epoch& e = Current();
    switch (op) {
        case 0: {
            const uint8_t a = in.U8();
            if (Create_Packet(static_cast<size_t>(a & 0x3F) * 4))
                Send_Packet(static_cast<uint32_t>(Current().packets.size()), a);
            break;
        }
        case 1:
            Create_Packet(in.U8());
            break;
        case 2: {
            const uint8_t back = in.U8();
            const uint8_t flags = in.U8();
            const auto size = static_cast<uint32_t>(e.packets.size());
            if (back < size) Send_Packet(size - back, flags);
            break;
        }
        case 3: {
            const uint8_t flags = in.U8();
            uint32_t from = 1;
            if (g->client_acked) from = static_cast<uint16_t>(g->client_ack - e.base) + 1u;
            const auto size = static_cast<uint32_t>(e.packets.size());
            for (uint32_t k = from; k <= size && k < from + Resend_Max; ++k)
                Send_Packet(k, flags);
            break;
        }
        case 4: {
            const int n = in.U8() % Run_Max + 1;
            for (int i = 0; i < n && Create_Packet(static_cast<size_t>(i % 16)); ++i)
                Send_Packet(static_cast<uint32_t>(Current().packets.size()), 0);
            break;
        }
        case 5: {
            const uint16_t x = in.U16();
            const uint8_t flags = in.U8();
            if (!Client_Has_Numbering()) break;
            const auto cs = static_cast<uint16_t>(e.Next_Cs() + 1 + x % Forged_Span);
            Put_On_Socket(Peer_Datagram(NET_KIND_DATA, cs, Peer_Locs((flags & 0x80) != 0),
                                        Tagged(Tag_Forged, g->cur, 0, 4), (flags & 0x40) != 0));
            break;
        }
        case 6:
            Control(in);
            break;
        case 7: {
            const size_t n = in.U8() % 5 + 1;
            const uint8_t flags = in.U8();
            Wire w = Peer_Datagram(NET_KIND_SYN, 0, 0, {}, (flags & 0x40) != 0);
            w.bytes.resize(n);
            Put_On_Socket(std::move(w));
            break;
        }
        case 8:
            Stranger(in);
            break;
        case 9:
            Hold();
            break;
        case 10:
            Pump();
            break;
        case 11: {
            const int n = in.U8() % 4 + 1;
            for (int i = 0; i < n; ++i) {
                // A reply that would not fit waits, and so does its request.
                if (!Net_Tx_Wait_Room()) break;
                Net_Receive_All();
                Take_One();
            }
            break;
        }
        case 12: {
            const int n = in.U8() % 40 + 1;
            for (int i = 0; i < n; ++i)
                Take_One();
            break;
        }
        case 13:
            Client_Record(in);
            break;
        case 14:
            Step(in.U8());
            break;
        case 15:
            Net_Transmit_Unsent();
            break;
        case 16:
            Cipher_Switch(in);
            break;
        default:
            if (g->epochs.size() < Epochs_Per_Input)
                Restart(static_cast<uint16_t>(e.Next_Cs() + Epoch_Gap), g->peer_recv);
            break;
    }
}

void After_Each() {
    Receive_Thread();
    Sync_Mirror();
    Check_Slots();
    Fuzz_Check_Guards();
}

constexpr const char* Settings =
    "[defaults]\r\nclient_session_port=0\r\nclient_query_port=0\r\ntftp_port=0\r\n"
    "tx_queue_throttle=0\r\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    if (CreateEVent() != 0 || Mbx_Init() != 0) __builtin_trap();
    g_clock = new StepClock();
    g_clock->on_sleep = [] {
        if (g != nullptr) Receive_Thread();
    };
    std::FILE* ini = std::fopen((Fuzz_Program_Folder() + "/quorvant.ini").c_str(), "wb");
    if (ini == nullptr) __builtin_trap();
    std::fputs(Settings, ini);
    std::fclose(ini);
    Ini_Bind_Buffer();
    if (Config_Load_All(0) != 0) __builtin_trap();
    if (Session_Block_Init() != 0) __builtin_trap();
    g_sink = new PeerSink();
    Net_Transport().Set_Sink(g_sink);
    if (Session_Link_Open_Session(Peer_Host_Address, Peer_Host_Port) != 0) __builtin_trap();
    Event_Session_Shutdown();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const uint8_t flags = in.U8();
    const int tx_limit = in.U8();
    Conf first;
    first.mode = (flags & 3) % 3;
    first.seed = in.U16();
    first.length = in.U8();
    const uint16_t base = in.U16();
    const uint16_t client_base = in.U16();
    static_assert(Preamble_Bytes == 9);

    Run run;
    g = &run;
    g->confs.push_back(first);
    Apply_Conf(0);
    Net_Set_Datagram_Spacing((flags & 8) != 0 ? 0 : Net_Datagram_Spacing_Ms);
    Net_Transport_Init();
    Net_Set_Reliable(1);
    Net_Set_Tx_Limit(tx_limit);
    Sync_Init();
    Open_Session(base);
    Net_Reset_Statistics();
    if ((flags & 4) != 0) Restart(base, client_base);
    if ((flags & 16) != 0) Hold();
    After_Each();

    while (!in.Done()) {
        Apply(in);
        After_Each();
    }
    // What is queued comes out, in order, with nothing received meanwhile.
    for (int i = 0; i < Drain_Max && Net_Get_Sequence_State().queued > 0; ++i)
        Take_One();
    CHECK(Net_Get_Sequence_State().queued == 0);
    After_Each();
    Net_Take_Link_Gone();
    Crypt_Set_Mode(CRYPT_MODE_OFF);
    Crypt_Clear_Blowfish_Keyed();
    Fuzz_Check_Guards();
    g = nullptr;
    return 0;
}
