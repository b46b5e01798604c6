// The packet transport's receive path as the network pump and the service loop drive it: a
// stream of datagrams from the peer, interleaved with the client's own actions (records
// queued, payloads taken, steps at a clock that moves on, the printer's hold on the line),
// against a sink that only checks what is written.
//
// Framing (a byte the input lacks reads as 0):
//   preamble, 10 bytes:
//     [0] bit 0 reliable layer on, bit 1 prn_adjust_stack, bit 2 no spacing between
//         datagrams, bit 3 the session started from the peer's SYN (else as after device
//         start), bit 4 quiet (the echo test runs), bits 5-6 cipher mode (value % 3)
//     [1] tx_limit   [2] tx_queue_throttle in ms   [3..4] cipher seed (LE)   [5] key length
//     [6..7] cs and [8..9] locs of the peer's SYN (LE)
//   then operations, each one byte (taken % 20) and its operands; u16 are little-endian:
//     0 datagram      u16 n, n bytes: handed to Receive as they are (n at most 1100)
//     1 data          u16 cs, u16 locs, u16 n, n bytes: a data packet of that header
//     2 sealed data   as 1, the payload enciphered as the server does (mode 2 once keyed)
//     3 peer data     u8 n, n bytes: sealed, cs the peer's next, locs the client's sent mark
//     4 peer sync     u8 kind (even SYN, odd IMS), u8 back: locs = the sent mark - back
//     5 take          u8 size: 0 into the request buffer as the service loop takes (1501),
//                     1 as the login wait takes (1500), else a buffer of that many bytes
//     6 queue         u16 n, n bytes (Net_Send_Data)
//     7 send          u16 n, n bytes (Net_Send_Msg: queued, then a pass for the unsent)
//     8 step          u8 d: 0 at the time the last step named, else the clock moves d*100 us
//     9 transmit      u8 back: a pass from send_seq - back (a resend); without the reliable
//                     layer back is 1, as the connect resends its last packet
//    10 transmit the unsent
//    11 control       u8: even a SYN, odd an ACK
//    12 the printer lets the line go (the service loop after a 38)
//    13 the printer job ends (the window it widened goes back, after a 39)
//    14 window        u8 (the echo test's tx_limit)
//    15 reliable      u8 bit 0
//    16 restart       u8 % 4: Init, Reset_Sequences, Start_Attempt, or the peer's SYN
//                     (u16 cs, u16 locs)
//    17 key           u8: even a clock service's seed and length (u16, u8), odd service 47's
//                     key (u8 n, n bytes)
//    18 write error   u8: the errno every following write fails with (0: none)
//    19 reload        u8 throttle, u8 bit 0 prn_adjust_stack, bit 1 no spacing
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "encryption/session_cipher.h"
#include "fuzz/fuzz_support.h"
#include "network/packet_transport.h"
#include "network/session_block.h"
#include "support/fake_clock.h"

namespace {

constexpr uint64_t Start_Us = 5000000;
constexpr uint64_t Step_Unit_Us = 100;
constexpr int Datagram_Cap = NET_DATAGRAM_MAX + 70;  // a little past what a read can give
constexpr int Op_Count = 20;
// The datagrams that may follow a late one at once, and the writes the pace is checked over.
constexpr size_t Catch_Up_Spacings = 4;
constexpr size_t Writes_Kept = 32;
const uint32_t Peer_Address = 0x0100007F;  // 127.0.0.1 in network byte order
const uint16_t Peer_Port = 0xA00F;

[[noreturn]] void Broken() {
    __builtin_trap();
}

using Reader = FuzzReader;

// Checks every datagram the transport writes: its size and kind, and the pace the wire needs.
// Datagrams are paced against their intended times, and a late one may be followed at once by
// as many as catch up on it: the (k)th write after any write comes no sooner than k less the
// catch-up spacings after it, so no burst ever outruns the pace.
class CheckingSink final : public DatagramSink {
  public:
    int Send(const uint8_t* bytes, int length, int* error) override {
        if (bytes == nullptr || length < NET_HEADER_BYTES || length > NET_DATAGRAM_MAX) Broken();
        const uint8_t kind = bytes[1];
        if (kind != NET_KIND_SYN && kind != NET_KIND_DATA && kind != NET_KIND_ACK) Broken();
        if (kind != NET_KIND_DATA && length != NET_HEADER_BYTES) Broken();
        for (size_t back = 1; back <= writes.size(); ++back) {
            const uint64_t earlier = writes[writes.size() - back];
            if (back > Catch_Up_Spacings &&
                *now_us < earlier + (back - Catch_Up_Spacings) * spacing_us)
                Broken();
        }
        writes.push_back(*now_us);
        if (writes.size() > Writes_Kept) writes.pop_front();
        if (fail_with != 0) {
            *error = fail_with;
            return -1;
        }
        return length;
    }

    const uint64_t* now_us = nullptr;
    uint64_t spacing_us = 0;
    // The last writes since the pacing was last reset, oldest first (at most Writes_Kept).
    std::deque<uint64_t> writes;
    int fail_with = 0;
};

const int Write_Errors[] = {0,     EAGAIN,   ENOBUFS, ENETUNREACH, EHOSTUNREACH, ECONNREFUSED,
                            EBADF, ENOTSOCK, EPERM};

struct Run {
    PacketTransport* t;
    CheckingSink* sink;
    uint64_t now_us;
    std::optional<uint64_t> due;  // the time the last step named
    uint16_t peer_cs;             // the peer's last data packet
    bool printer;                 // prn_adjust_stack in force
    int widest;                   // the widest window the transport had
};

// What a new pacing rule or a restart lets go: the next write may follow the last at once.
void Reset_Pacing(Run& run, uint32_t spacing_ms) {
    run.sink->spacing_us = static_cast<uint64_t>(spacing_ms) * 1000;
    run.sink->writes.clear();
}

std::vector<uint8_t> Datagram(const NetPacketHeader& h, const std::vector<uint8_t>& payload,
                              bool seal) {
    std::vector<uint8_t> out(NET_HEADER_BYTES + payload.size() + CRYPT_PAYLOAD_GROWTH_MAX + 1);
    Net_Header_Write(out.data(), h);
    if (!payload.empty())
        std::memcpy(out.data() + NET_HEADER_BYTES, payload.data(), payload.size());
    size_t length = payload.size();
    if (seal && Crypt_Encrypt_Payload(out.data() + NET_HEADER_BYTES, out.size() - NET_HEADER_BYTES,
                                      &length) != 0)
        length = payload.size();
    out.resize(NET_HEADER_BYTES + length);
    return out;
}

void Deliver(Run& run, const std::vector<uint8_t>& datagram) {
    // Exactly the datagram's bytes, so a read past its end is seen.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[datagram.size() + 1]);
    if (!datagram.empty()) std::memcpy(exact.get(), datagram.data(), datagram.size());
    const NetReceiveEvents e =
        run.t->Receive(datagram.empty() ? nullptr : exact.get(), static_cast<int>(datagram.size()),
                       Peer_Address, Peer_Port);
    if (!e.taken) Broken();
}

void Take(Run& run, uint8_t selector) {
    SessionBlock* block = Session_Block();
    uint8_t* buffer = nullptr;
    int size = 0;
    std::unique_ptr<uint8_t[]> own;
    if (selector <= 1) {
        buffer = reinterpret_cast<uint8_t*>(block->request);
        size = static_cast<int>(SESSION_REQUEST_TAKE) + (selector == 0 ? 1 : 0);
    } else {
        size = selector;
        own.reset(new uint8_t[static_cast<size_t>(size)]);
        buffer = own.get();
    }
    const int n = run.t->Take(buffer, size);
    if (n < 0 || n >= size || n > NET_PAYLOAD_MAX || buffer[n] != 0) Broken();
}

void Send(Run& run, std::vector<uint8_t> record, bool with_pass) {
    // Net_Send_Data never hands on a null record, also not an empty one.
    const int length = static_cast<int>(record.size());
    record.push_back(0);
    const int queued = run.t->Queue(record.data(), length, run.now_us);
    if (!with_pass || queued != 0) return;
    // As Net_Send_Msg: the reliable layer starts a pass for what is unsent.
    if (run.t->Reliable())
        run.t->Transmit_Unsent(run.now_us);
    else
        run.t->Step(run.now_us);
}

void Step(Run& run, uint8_t d) {
    if (d == 0) {
        if (run.due && *run.due > run.now_us) run.now_us = *run.due;
    } else {
        run.now_us += d * Step_Unit_Us;
    }
    run.due = run.t->Step(run.now_us);
    // A step due now would spin the pump without writing.
    if (run.due && *run.due <= run.now_us) Broken();
}

// What the transport states of its own state.
void Check(const Run& run) {
    const PacketTransport& t = *run.t;
    const NetSequenceState s = t.Sequence_State();
    // A SYN that acknowledges held packets takes them into the queue, past its 32.
    if (s.queued != t.Queued() || s.queued < 0 || s.held < 0 ||
        s.queued + s.held > NET_RX_QUEUE_SLOTS + NET_RX_HOLD_SLOTS)
        Broken();
    if (s.unacked < 0 || s.unacked > run.widest) Broken();
    if (t.Window() < 1) Broken();
    if (s.pass_running != t.Pass_Running()) Broken();
    // Every unacknowledged packet is held in the ring, whole, for the peer to ask for again.
    if (s.unacked > NET_TX_RING_CAPACITY) Broken();
    for (int k = 0; k < s.unacked; ++k) {
        const auto cs = static_cast<uint16_t>(s.send_seq - k);
        const NetPacketSlot* slot = t.Held(cs);
        if (slot == nullptr) Broken();
        if (slot->length < NET_HEADER_BYTES || slot->length > NET_DATAGRAM_MAX) Broken();
        if (Net_Header_Read(slot->datagram).cs != cs) Broken();
    }
}

void Apply(Run& run, Reader& in) {
    const uint8_t op = in.U8() % Op_Count;
    switch (op) {
        case 0: {
            const uint16_t n = in.U16();
            Deliver(run, in.Bytes(n < Datagram_Cap ? n : Datagram_Cap));
            break;
        }
        case 1:
        case 2: {
            NetPacketHeader h{NET_MAGIC, NET_KIND_DATA, 0, 0};
            h.cs = in.U16();
            h.locs = in.U16();
            const uint16_t n = in.U16();
            Deliver(run, Datagram(h, in.Bytes(n < NET_PAYLOAD_MAX ? n : NET_PAYLOAD_MAX), op == 2));
            break;
        }
        case 3: {
            const NetSequenceState s = run.t->Sequence_State();
            run.peer_cs = static_cast<uint16_t>(run.peer_cs + 1);
            const NetPacketHeader h{NET_MAGIC, NET_KIND_DATA, run.peer_cs, s.sent_mark};
            Deliver(run, Datagram(h, in.Bytes(in.U8()), true));
            break;
        }
        case 4: {
            const uint8_t kind = (in.U8() & 1) != 0 ? NET_KIND_IMS : NET_KIND_SYN;
            const NetSequenceState s = run.t->Sequence_State();
            const auto locs = static_cast<uint16_t>(s.sent_mark - in.U8());
            Deliver(run, Datagram(NetPacketHeader{NET_MAGIC, kind, run.peer_cs, locs}, {}, false));
            break;
        }
        case 5:
            Take(run, in.U8());
            break;
        case 6:
        case 7: {
            const uint16_t n = in.U16();
            Send(run, in.Bytes(n < 2 * NET_PAYLOAD_MAX ? n : 2 * NET_PAYLOAD_MAX), op == 7);
            break;
        }
        case 8:
            Step(run, in.U8());
            break;
        case 9: {
            // Without the reliable layer only the connect's resend of its last packet asks:
            // nothing is held there, so any other start is no request the client makes.
            const NetSequenceState s = run.t->Sequence_State();
            const uint8_t back = in.U8();
            run.t->Transmit(static_cast<uint16_t>(s.send_seq - (run.t->Reliable() ? back : 1)),
                            run.now_us);
            break;
        }
        case 10:
            run.t->Transmit_Unsent(run.now_us);
            break;
        case 11:
            if ((in.U8() & 1) == 0)
                run.t->Send_Syn(run.now_us);
            else
                run.t->Send_Ack(run.now_us);
            break;
        case 12:
            if (run.printer) run.t->Unblock_Rx();
            break;
        case 13:
            if (run.printer) run.t->Restore_Window();
            break;
        case 14:
            run.t->Set_Window(in.U8());
            break;
        case 15:
            run.t->Set_Reliable((in.U8() & 1) != 0);
            break;
        case 16:
            switch (in.U8() % 4) {
                case 0:
                    run.t->Init();
                    Reset_Pacing(run, static_cast<uint32_t>(run.sink->spacing_us / 1000));
                    break;
                case 1:
                    run.t->Reset_Sequences();
                    break;
                case 2:
                    run.t->Start_Attempt();
                    break;
                default: {
                    NetPacketHeader syn{NET_MAGIC, NET_KIND_SYN, 0, 0};
                    syn.cs = in.U16();
                    syn.locs = in.U16();
                    run.t->Start_From_Peer_Syn(syn, Peer_Address, Peer_Port);
                    run.peer_cs = syn.cs;
                    break;
                }
            }
            break;
        case 17:
            if ((in.U8() & 1) == 0) {
                const uint16_t seed = in.U16();
                Crypt_Set_Key(seed, in.U8());
            } else {
                const std::vector<uint8_t> key = in.Bytes(in.U8());
                Crypt_Blowfish_Rekey(key.data(), key.size());
            }
            break;
        case 18:
            run.sink->fail_with =
                Write_Errors[in.U8() % (sizeof(Write_Errors) / sizeof(Write_Errors[0]))];
            break;
        default: {
            TransportSettings s;
            s.throttle_ms = in.U8();
            const uint8_t flags = in.U8();
            s.prn_adjust_stack = (flags & 1) != 0;
            s.spacing_ms = (flags & 2) != 0 ? 0 : Net_Datagram_Spacing_Ms;
            run.t->Update_Settings(s);
            run.printer = s.prn_adjust_stack;
            Reset_Pacing(run, s.spacing_ms);
            break;
        }
    }
}

FakeClock* g_clock = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    // Nothing here reads the real time; the transport is handed its own.
    g_clock = new FakeClock();
    if (Session_Block_Init() != 0) Broken();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const uint8_t flags = in.U8();
    TransportSettings settings;
    settings.tx_limit = in.U8();
    settings.throttle_ms = in.U8();
    settings.prn_adjust_stack = (flags & 2) != 0;
    settings.spacing_ms = (flags & 4) != 0 ? 0 : Net_Datagram_Spacing_Ms;
    const uint16_t seed = in.U16();
    const uint8_t key_length = in.U8();
    NetPacketHeader syn{NET_MAGIC, NET_KIND_SYN, 0, 0};
    syn.cs = in.U16();
    syn.locs = in.U16();

    const int mode = (flags >> 5) % 3;
    Crypt_Set_Mode(mode);
    Crypt_Clear_Blowfish_Keyed();
    Crypt_Set_Seed(seed);
    if (mode != CRYPT_MODE_OFF) Crypt_Set_Key(seed, key_length);

    CheckingSink sink;
    auto transport = std::make_unique<PacketTransport>();
    Run run{transport.get(), &sink, Start_Us, std::nullopt, 0, settings.prn_adjust_stack, 0};
    sink.now_us = &run.now_us;
    Reset_Pacing(run, settings.spacing_ms);
    transport->Set_Sink(&sink);
    transport->Configure(settings);
    transport->Init();
    transport->Set_Reliable((flags & 1) != 0);
    transport->Set_Quiet((flags & 16) != 0);
    if ((flags & 8) != 0) {
        transport->Start_From_Peer_Syn(syn, Peer_Address, Peer_Port);
        run.peer_cs = syn.cs;
    }
    const uint64_t slept = g_clock->Slept_Ms();
    run.widest = transport->Window();
    while (!in.Done()) {
        Apply(run, in);
        if (transport->Window() > run.widest) run.widest = transport->Window();
        Check(run);
        Fuzz_Check_Guards();
    }
    // The transport never waits: its caller does.
    if (g_clock->Slept_Ms() != slept) Broken();
    transport->Take_Link_Gone();
    Crypt_Set_Mode(CRYPT_MODE_OFF);
    Crypt_Clear_Blowfish_Keyed();
    Fuzz_Check_Guards();
    return 0;
}
