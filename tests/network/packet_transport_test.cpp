// The reliable packet transport as the stepped object, against a sink that records what is
// written, at explicit times: wire bytes, ordering, the window, retransmission, pacing, write
// errors, the receive queue, the printer's hold, cipher sizes and a session past the wrap.
#include "network/packet_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "encryption/session_cipher.h"
#include "network/session_link.h"
#include "network/udp_sockets.h"
#include "platform/ui_messages.h"
#include "support/test_peer.h"

namespace {

constexpr int Take_Buffer_Bytes = 1500;
// The transport's clock counts microseconds.
constexpr uint64_t Ms(uint64_t ms) {
    return ms * 1000;
}
constexpr uint64_t T0 = Ms(5000);
const uint32_t Peer_Address = htonl(NET_ADDRESS_LOOPBACK);
const uint16_t Peer_Port = htons(4000);

// "S1", "S2", ...: built by appending, which the optimised build's bounds checks accept.
std::string Peer_Payload(int n, const char* prefix = "S") {
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

// One datagram the transport wrote.
struct Written {
    std::vector<uint8_t> bytes;
    NetPacketHeader header;
    std::string payload;
    uint64_t at_us = 0;
};

// Keeps what is written, stamped with the test's time; fails every write with fail_with.
class RecordingSink final : public DatagramSink {
  public:
    explicit RecordingSink(const uint64_t* now) : now_(now) {}
    int Send(const uint8_t* bytes, int length, int* error) override {
        if (fail_with != 0) {
            *error = fail_with;
            return -1;
        }
        Written w;
        w.bytes.assign(bytes, bytes + length);
        w.header = Net_Header_Read(bytes);
        w.payload.assign(reinterpret_cast<const char*>(bytes) + NET_HEADER_BYTES,
                         static_cast<size_t>(length - NET_HEADER_BYTES));
        w.at_us = *now_;
        written.push_back(w);
        return length;
    }
    std::vector<Written> Take() {
        std::vector<Written> all;
        all.swap(written);
        return all;
    }

    int fail_with = 0;
    std::vector<Written> written;

  private:
    const uint64_t* now_;
};

std::vector<uint16_t> Sequences(const std::vector<Written>& all) {
    std::vector<uint16_t> cs;
    for (const Written& w : all)
        cs.push_back(w.header.cs);
    return cs;
}

std::vector<std::string> Payloads(const std::vector<Written>& all) {
    std::vector<std::string> p;
    for (const Written& w : all)
        p.push_back(w.payload);
    return p;
}

// The events as "alive+ims+arm+arm-if-stopped", in that order; "" for none.
std::string Events(const NetReceiveEvents& e) {
    std::string s;
    const auto add = [&s](bool on, const char* name) {
        if (!on) return;
        if (!s.empty()) s += '+';
        s += name;
    };
    add(e.peer_alive, "alive");
    add(e.answer_ims, "ims");
    add(e.arm_timers, "arm");
    add(e.arm_if_stopped, "arm-if-stopped");
    return s;
}

TransportSettings Settings(int throttle_ms = 0, bool printer = false) {
    TransportSettings s;
    s.throttle_ms = throttle_ms;
    s.prn_adjust_stack = printer;
    return s;
}

class PacketTransportTest : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        Make();
    }
    void TearDown() override {
        Crypt_Set_Mode(CRYPT_MODE_OFF);
        NetTest::TearDown();
    }

    // A fresh transport at T0, as after device start, with the layer on or off.
    void Make(const TransportSettings& settings = Settings(), bool reliable = true) {
        t_ = std::make_unique<PacketTransport>();
        t_->Set_Sink(&sink_);
        t_->Configure(settings);
        t_->Init();
        t_->Set_Reliable(reliable);
        sink_.written.clear();
        sink_.fail_with = 0;
        now_ = T0;
    }
    // Steps at each due time until the transport waits for nothing.
    void Settle() {
        for (int i = 0; i < 1000; ++i) {
            const std::optional<uint64_t> due = t_->Step(now_);
            if (!due) return;
            ASSERT_GT(*due, now_) << "due now but not written";
            now_ = *due;
        }
        FAIL() << "the transport never settles";
    }
    // What Net_Send_Msg does: queue, start a pass, write what is due.
    int Send(const std::string& record) {
        const uint16_t before = t_->Sequence_State().send_seq;
        const int queued = t_->Queue(record.data(), static_cast<int>(record.size()), now_);
        if (queued != 0) return queued;
        const int rc = t_->Reliable() ? t_->Transmit(before, now_) : 0;
        Settle();
        return rc;
    }
    int Queue(const std::string& record) {
        return t_->Queue(record.data(), static_cast<int>(record.size()), now_);
    }
    NetReceiveEvents Deliver_Raw(const std::string& bytes) {
        return t_->Receive(reinterpret_cast<const uint8_t*>(bytes.data()),
                           static_cast<int>(bytes.size()), Peer_Address, Peer_Port, now_);
    }
    NetReceiveEvents Deliver(uint8_t kind, uint16_t cs, uint16_t locs,
                             const std::string& payload = "") {
        std::string datagram(NET_HEADER_BYTES, '\0');
        Net_Header_Write(reinterpret_cast<uint8_t*>(datagram.data()),
                         NetPacketHeader{NET_MAGIC, kind, cs, locs});
        return Deliver_Raw(datagram + payload);
    }
    // The next payload the service loop gets; "" when none.
    std::string Take() {
        uint8_t buffer[Take_Buffer_Bytes];
        const int n = t_->Take(buffer, sizeof(buffer));
        EXPECT_EQ(buffer[n], 0);
        return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    }
    size_t Count_Logged(const std::string& text) const {
        const std::string log = Log();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

    uint64_t now_ = T0;
    RecordingSink sink_{&now_};
    std::unique_ptr<PacketTransport> t_;
};

TEST(NetPacketHeaderTest, HeaderIsMagicKindAndTwoLittleEndianWords) {
    uint8_t wire[NET_HEADER_BYTES];
    Net_Header_Write(wire, NetPacketHeader{NET_MAGIC, NET_KIND_DATA, 0x1234, 0xABCD});
    EXPECT_EQ(std::vector<uint8_t>(wire, wire + NET_HEADER_BYTES),
              (std::vector<uint8_t>{0xEE, 0x02, 0x34, 0x12, 0xCD, 0xAB}));
    const NetPacketHeader back = Net_Header_Read(wire);
    EXPECT_EQ(back.magic, 0xEE);
    EXPECT_EQ(back.kind, NET_KIND_DATA);
    EXPECT_EQ(back.cs, 0x1234);
    EXPECT_EQ(back.locs, 0xABCD);
}

TEST_F(PacketTransportTest, EachKindTheClientSendsCarriesItsSequenceFields) {
    // A session started from the peer's SYN (cs 0x1234, locs 0x0100).
    const auto start_session = [this] {
        t_->Start_From_Peer_Syn(NetPacketHeader{NET_MAGIC, NET_KIND_SYN, 0x1234, 0x0100},
                                Peer_Address, Peer_Port);
    };
    struct Case {
        const char* name;
        bool reliable;
        std::function<void()> setup;
        std::function<void()> send;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"data on a fresh connect",
         false,
         [] {},
         [this] { ASSERT_EQ(Send("AC~x~ ~"), 0); },
         {0xEE, 0x02, 0x01, 0x00, 0x00, 0x00, 'A', 'C', '~', 'x', '~', ' ', '~'}},
        {"data acknowledges the peer's first packet",
         true,
         [this] {
             Deliver(NET_KIND_DATA, 0x0102, 0, "A1");
             ASSERT_EQ(Take(), "A1");
         },
         [this] { ASSERT_EQ(Send("AK"), 0); },
         {0xEE, 0x02, 0x01, 0x00, 0x02, 0x01, 'A', 'K'}},
        {"data after a session start",
         true,
         start_session,
         [this] { ASSERT_EQ(Send("Q"), 0); },
         {0xEE, 0x02, 0x01, 0x01, 0x34, 0x12, 'Q'}},
        {"SYN carries the sent mark",
         false,
         [this] { ASSERT_EQ(Send("AB"), 0); },
         [this] {
             t_->Send_Syn(now_);
             Settle();
         },
         {0xEE, 0x01, 0x01, 0x00, 0x00, 0x00}},
        {"ACK carries the acknowledged base",
         true,
         [&] {
             start_session();
             ASSERT_EQ(Send("Q"), 0);
         },
         [this] {
             t_->Send_Ack(now_);
             Settle();
         },
         {0xEE, 0x03, 0x00, 0x01, 0x34, 0x12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(Settings(), c.reliable);
        c.setup();
        sink_.Take();
        c.send();
        const std::vector<Written> out = sink_.Take();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].bytes, c.expected);
    }
}

TEST_F(PacketTransportTest, DataIsAcceptedOnlyInSequenceAcrossTheWrap) {
    struct Step {
        uint16_t cs;
        bool delivered;
        const char* events;
    };
    const Step steps[] = {
        {0xFFFE, true, ""},           // the first packet is taken whatever its number
        {0xFFFF, true, "alive+arm"},  // in order
        {0x0000, true, "alive+arm"},  // in order across the wrap
        {0x0000, false, "arm"},       // duplicate of the last
        {0xFFFF, false, "arm"},       // older, across the wrap
        {0x0003, false, "ims+arm"},   // out of sequence: 0x0001 is missing
        {0x0001, true, "alive+arm"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.cs);
        char payload[8];
        std::snprintf(payload, sizeof(payload), "R%04X", s.cs);
        const NetReceiveEvents e = Deliver(NET_KIND_DATA, s.cs, 0, payload);
        EXPECT_TRUE(e.taken);
        EXPECT_EQ(Events(e), s.events);
        EXPECT_EQ(Take(), s.delivered ? std::string(payload) : std::string());
    }
    const NetStatistics& st = t_->Statistics();
    EXPECT_EQ(st.rcv, 7u);
    EXPECT_EQ(st.dup, 2u);
    EXPECT_EQ(st.osq, 1u);
    EXPECT_EQ(t_->Sequence_State().recv_seq, 0x0001);
    EXPECT_EQ(t_->Sequence_State().expected, 0x0002);
}

TEST_F(PacketTransportTest, WithoutTheReliableLayerEveryDataPacketIsDelivered) {
    Make(Settings(), false);
    for (const uint16_t cs : {5, 9, 9, 3}) {
        SCOPED_TRACE(cs);
        Deliver(NET_KIND_DATA, cs, 0, "A1");
        EXPECT_EQ(Take(), "A1");
    }
    EXPECT_EQ(t_->Statistics().dup, 0u);
    EXPECT_EQ(t_->Statistics().osq, 0u);
}

// Only a datagram really in error is an error line; a long one is a normal event, shown only
// on the receive debug mask.
TEST_F(PacketTransportTest, MalformedDatagramsAreCountedAndDropped) {
    struct Case {
        const char* name;
        std::string datagram;
        const char* logged;
        bool error_line;
        bool debug_only;  // logged only with the receive debug mask
        bool queued;
    };
    const std::string header("\xEE\x02\x01\x00\x00\x00", NET_HEADER_BYTES);
    const Case cases[] = {
        {"shorter than a header", std::string("\xEE\x02\x01\x00\x00", 5), "e=145, len=5", true,
         false, false},
        {"empty", "", "e=145, len=0", true, false, false},
        {"unknown kind", std::string("\xEE\x09\x01\x00\x00\x00odd", 9),
         "err: unknown flags. flags=0x09", false, false, false},
        {"longer than a datagram", header + std::string(NET_PAYLOAD_MAX + 1, 'x'),
         "err: packet size. 1031!=1030", true, false, false},
        {"unusually long, still taken", header + std::string(594, 'x'),
         "len=600, cs=0000, locs=0000", false, true, true},
        {"the longest, taken", header + std::string(NET_PAYLOAD_MAX, 'x'),
         "len=1030, cs=0000, locs=0000", false, true, true},
    };
    for (const bool debug : {false, true}) {
        Load_Settings(settings_ + (debug ? "debug_proto=0x40\r\n" : ""));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (debug ? ", with the debug mask" : ""));
            Make();
            const size_t from = Log().size();
            EXPECT_TRUE(Deliver_Raw(c.datagram).taken);
            const std::string lines = Log().substr(from);
            EXPECT_EQ(lines.find(":[e] ") != std::string::npos, c.error_line) << lines;
            EXPECT_EQ(lines.find(c.logged) != std::string::npos, debug || !c.debug_only) << lines;
            EXPECT_EQ(t_->Queued(), c.queued ? 1 : 0);
            EXPECT_EQ(t_->Statistics().rcv, 1u);
            EXPECT_EQ(t_->Statistics().short_datagram, c.datagram.size() < 6 ? 1u : 0u);
        }
    }
    // What follows a malformed datagram is still taken.
    Make();
    Deliver_Raw(std::string("\xEE\x02\x01\x00\x00", 5));
    Deliver(9, 1, 0, "odd");
    Deliver(NET_KIND_DATA, 1, 0, "A1");
    EXPECT_EQ(Take(), "A1");
    EXPECT_EQ(t_->Statistics().rcv, 3u);
}

TEST_F(PacketTransportTest, WindowNoticeArmsNearTheLimitAndAFullWindowRefuses) {
    ASSERT_EQ(t_->Window(), 16);
    for (int i = 1; i <= 14; ++i)
        ASSERT_EQ(Send("A" + std::to_string(i)), 0);
    EXPECT_EQ(port_->Count(UWM_SCAN_BEEP), 0u);
    ASSERT_EQ(Send("A15"), 0);  // made with 14 unacknowledged
    ASSERT_EQ(port_->Count(UWM_SCAN_BEEP), 1u);
    ASSERT_EQ(Send("A16"), 0);
    EXPECT_EQ(Send("A17"), NET_ERR_TX_FULL);
    EXPECT_EQ(port_->Count(UWM_BEEP), 0u);  // the notice is showing already
    EXPECT_EQ(t_->Statistics().txf, 1u);
    EXPECT_TRUE(Logged("txbuf full. ti=16, d=|A17|"));
    EXPECT_EQ(sink_.Take().size(), 16u);

    // The peer acknowledges all sixteen: the notice clears at once.
    Deliver(NET_KIND_DATA, 1, 16, "ok");
    EXPECT_EQ(Take(), "ok");
    EXPECT_EQ(t_->Sequence_State().unacked, 0);
    EXPECT_FALSE(t_->Sequence_State().notice_armed);
    EXPECT_EQ(port_->Count(UWM_SCAN_TRIGGER_OFF), 1u);

    // Refused without the notice: a beep.
    EXPECT_EQ(t_->Tx_Full("AC~scan~", 8, 16), NET_ERR_TX_FULL);
    std::vector<RecordedMessage> posted = port_->Take();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().msg, UWM_BEEP);
    EXPECT_EQ(posted.back().wparam, 3u);
}

TEST_F(PacketTransportTest, PeerRequestResendsWhatItLacks) {
    struct Request {
        uint8_t kind;
        uint16_t locs;
        std::vector<uint16_t> resent;
        uint32_t rtx;  // the count after it
        const char* events;
        bool ack;  // answered with an ACK of the base
        int unacked;
    };
    struct Script {
        const char* name;
        std::vector<Request> requests;
    };
    // A1..A3 were sent and lost on the way.
    const Script scripts[] = {
        {"SYN",
         {{NET_KIND_SYN, 0, {1, 2, 3}, 3, "arm", false, 3},
          {NET_KIND_SYN, 2, {3}, 4, "arm", false, 1},
          {NET_KIND_SYN, 3, {}, 4, "alive", false, 0}}},  // all acknowledged: the link is alive
        {"IMS",
         {{NET_KIND_IMS, 0, {1, 2, 3}, 3, "arm", false, 3},
          {NET_KIND_IMS, 2, {3}, 4, "arm", false, 1},
          {NET_KIND_IMS, 3, {}, 4, "ims+arm-if-stopped", false, 0}}},
        // A SYN from before the base asks for what the peer acknowledged already: it is told
        // the base; an IMS resends what is held.
        {"stale SYN",
         {{NET_KIND_SYN, 0xFFFF, {}, 0, "arm", true, 3},
          {NET_KIND_SYN, 0, {1, 2, 3}, 3, "arm", false, 3}}},
        {"IMS from before the base", {{NET_KIND_IMS, 0xFFFF, {1, 2, 3}, 3, "arm", false, 3}}},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        Make();
        for (const char* r : {"A1", "A2", "A3"})
            ASSERT_EQ(Send(r), 0);
        sink_.Take();
        for (const Request& q : script.requests) {
            SCOPED_TRACE(q.locs);
            const size_t refused = Count_Logged("e=141");
            EXPECT_EQ(Events(Deliver(q.kind, 0, q.locs)), q.events);
            EXPECT_EQ(Take(), "");
            EXPECT_EQ(t_->Sequence_State().unacked, q.unacked);
            Settle();
            std::vector<Written> out = sink_.Take();
            if (q.ack) {
                EXPECT_EQ(Count_Logged("e=141"), refused + 1);
                ASSERT_EQ(out.size(), 1u);
                EXPECT_EQ(out[0].header.kind, NET_KIND_ACK);
                EXPECT_EQ(out[0].header.cs, 0);
                continue;
            }
            EXPECT_EQ(Count_Logged("e=141"), refused);
            EXPECT_EQ(Sequences(out), q.resent);
            if (q.resent.size() == 3) {
                EXPECT_EQ(out[0].payload, "A1");
                EXPECT_EQ(out[2].payload, "A3");
            }
            EXPECT_EQ(t_->Statistics().rtx, q.rtx);
        }
    }
}

TEST_F(PacketTransportTest, RequestDuringAPassMovesItBack) {
    Make(Settings(10));
    for (const char* r : {"A1", "A2", "A3"})
        ASSERT_EQ(Queue(r), 0);
    ASSERT_EQ(t_->Transmit(0, now_), 0);
    now_ += Ms(10);
    ASSERT_TRUE(t_->Step(now_).has_value());
    ASSERT_EQ(sink_.written.size(), 2u);
    now_ += Ms(2);
    EXPECT_EQ(Events(Deliver(NET_KIND_IMS, 0, 0)), "arm");
    EXPECT_EQ(t_->Statistics().rtx, 2u);
    Settle();
    const std::vector<Written> out = sink_.Take();
    EXPECT_EQ(Sequences(out), (std::vector<uint16_t>{1, 2, 1, 2, 3}));
    EXPECT_EQ(out[2].at_us, T0 + Ms(20));
    EXPECT_EQ(out[4].at_us, T0 + Ms(40));
}

TEST_F(PacketTransportTest, SyncWhileReliableIsOffIsReported) {
    Make(Settings(), false);
    EXPECT_EQ(Events(Deliver(NET_KIND_SYN, 0, 0)), "");
    EXPECT_EQ(Take(), "");
    Settle();
    EXPECT_TRUE(sink_.written.empty());
    EXPECT_TRUE(Logged("e=152"));
}

TEST_F(PacketTransportTest, AcknowledgementBeyondWhatWasSentIsClamped) {
    ASSERT_EQ(Send("A1"), 0);
    ASSERT_EQ(Send("A2"), 0);
    Deliver(NET_KIND_DATA, 1, 50, "x");
    EXPECT_EQ(Take(), "x");
    EXPECT_EQ(t_->Sequence_State().peer_ack, 2);
    EXPECT_EQ(t_->Sequence_State().unacked, 0);
    EXPECT_EQ(t_->Statistics().ack_clamped, 1u);

    // Queued, not yet sent: an acknowledgement of them must not stop them leaving.
    sink_.Take();
    for (const char* r : {"A3", "A4", "A5"})
        ASSERT_EQ(Queue(r), 0);
    Deliver(NET_KIND_DATA, 2, 5, "y");
    EXPECT_EQ(Take(), "y");
    EXPECT_EQ(t_->Sequence_State().unacked, 3);
    EXPECT_EQ(t_->Statistics().ack_clamped, 2u);
    EXPECT_EQ(t_->Transmit(t_->Sequence_State().sent_mark, now_), 0);
    Settle();
    EXPECT_EQ(Payloads(sink_.Take()), (std::vector<std::string>{"A3", "A4", "A5"}));
}

TEST_F(PacketTransportTest, AcknowledgementHalfTheSequenceSpaceAwayMovesNothing) {
    // Serial order places it neither before nor after the base: found by fuzzing, one such
    // datagram of any kind once made the window read 32768 packets full.
    struct Case {
        const char* name;
        uint8_t kind;
    };
    const Case cases[] = {
        {"data", NET_KIND_DATA}, {"SYN", NET_KIND_SYN}, {"IMS", NET_KIND_IMS}, {"unknown", 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        ASSERT_EQ(Send("A1"), 0);
        Deliver(NET_KIND_DATA, 1, 1, "x");
        EXPECT_EQ(Take(), "x");
        ASSERT_EQ(t_->Sequence_State().unacked, 0);
        Deliver(c.kind, 2, 0x8001, "y");
        EXPECT_EQ(t_->Sequence_State().unacked, 0);
        EXPECT_EQ(t_->Sequence_State().peer_ack, 1);
        EXPECT_TRUE(t_->Has_Room());
        EXPECT_EQ(Send("A2"), 0);
        EXPECT_EQ(t_->Statistics().txf, 0u);
    }
}

TEST_F(PacketTransportTest, DatagramsAreSpacedAndPassesThrottledByDueTimes) {
    struct Case {
        int throttle_ms;
        uint32_t spacing_ms;
        bool reliable;
        int count;
        bool ack;                  // an ACK is asked for right after the pass starts
        std::vector<uint64_t> at;  // ms after T0
        std::vector<uint8_t> kinds;
    };
    constexpr uint8_t D = NET_KIND_DATA;
    constexpr uint8_t A = NET_KIND_ACK;
    const uint64_t slept = clock_->Slept_Ms();
    const Case cases[] = {
        {0, 1, true, 3, false, {0, 1, 2}, {D, D, D}},
        {5, 1, true, 3, false, {0, 5, 10}, {D, D, D}},
        {0, 0, true, 3, false, {0, 0, 0}, {D, D, D}},
        {2, 3, true, 3, false, {0, 3, 6}, {D, D, D}},   // the longer of the two rules
        {0, 1, false, 3, false, {0, 1, 2}, {D, D, D}},  // sent as queued, spaced
        // The throttle holds only the pass: the ACK waits for the spacing alone.
        {5, 1, true, 2, true, {0, 1, 5}, {D, A, D}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "throttle " << c.throttle_ms << ", spacing " << c.spacing_ms
                     << ", reliable " << c.reliable << ", ack " << c.ack);
        TransportSettings s = Settings(c.throttle_ms);
        s.spacing_ms = c.spacing_ms;
        Make(s, c.reliable);
        for (int i = 1; i <= c.count; ++i)
            ASSERT_EQ(Queue("A" + std::to_string(i)), 0);
        if (c.reliable) {
            ASSERT_EQ(t_->Transmit(0, now_), 0);
        }
        if (c.ack) t_->Send_Ack(now_);
        // Each step before the due time writes nothing and names the same time.
        for (std::optional<uint64_t> due = t_->Step(now_); due; due = t_->Step(now_)) {
            const size_t written = sink_.written.size();
            if (*due > now_ + 1) {
                EXPECT_EQ(t_->Step(*due - 1), due);
                EXPECT_EQ(sink_.written.size(), written);
            }
            now_ = *due;
        }
        std::vector<uint64_t> at;
        std::vector<uint8_t> kinds;
        for (const Written& w : sink_.Take()) {
            at.push_back(w.at_us - T0);
            kinds.push_back(w.header.kind);
        }
        std::vector<uint64_t> expected_at;
        for (uint64_t ms : c.at)
            expected_at.push_back(Ms(ms));
        EXPECT_EQ(at, expected_at);
        EXPECT_EQ(kinds, c.kinds);
    }
    EXPECT_EQ(clock_->Slept_Ms(), slept);  // the transport never sleeps
}

TEST_F(PacketTransportTest, PaceKeepsToIntendedTimesAndMakesUpALateWakeUp) {
    // Four datagrams queued at once at start (microseconds after T0); the first leaves then,
    // and the caller steps each next one late by the lateness given after the due time the
    // transport named.
    struct Case {
        const char* name;
        uint64_t start;
        std::vector<uint64_t> lateness;
        std::vector<uint64_t> written;
    };
    const Case cases[] = {
        {"on time", 0, {0, 0, 0}, {0, 1000, 2000, 3000}},
        // A late wake-up delays that datagram alone: the next is due one spacing after the
        // late one's due time.
        {"late once", 0, {400, 0, 0}, {0, 1400, 2000, 3000}},
        {"late every time", 0, {300, 300, 300}, {0, 1300, 2300, 3300}},
        // Late by spacings: those due meanwhile follow at once, and no more.
        {"late a spacing", 0, {1000, 0, 0}, {0, 2000, 2000, 3000}},
        {"late two spacings", 0, {2500, 0, 0}, {0, 3500, 3500, 3500}},
        // Later than four spacings, the pace starts afresh from the write: no burst.
        {"stalled", 0, {4500, 0, 0}, {0, 5500, 6500, 7500}},
        // At microsecond resolution: a write late in one millisecond never lets the next
        // leave early in the following one.
        {"within a millisecond", 900, {0, 0, 0}, {900, 1900, 2900, 3900}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(Settings(), false);
        now_ = T0 + c.start;
        for (const char* r : {"A1", "A2", "A3", "A4"})
            ASSERT_EQ(Queue(r), 0);  // the first leaves as it is queued
        for (uint64_t late : c.lateness) {
            const std::optional<uint64_t> due = t_->Step(now_);
            if (!due) break;
            now_ = *due + late;
        }
        t_->Step(now_);
        std::vector<uint64_t> written;
        for (const Written& w : sink_.Take())
            written.push_back(w.at_us - T0);
        EXPECT_EQ(written, c.written);
    }
}

TEST_F(PacketTransportTest, StepSaysWhenItNeedsToRunAgain) {
    EXPECT_FALSE(t_->Step(now_).has_value());
    // Queued data waits for a pass (the pump starts one).
    ASSERT_EQ(Queue("A1"), 0);
    EXPECT_FALSE(t_->Step(now_).has_value());
    EXPECT_EQ(t_->Sequence_State().sent_mark, 0);
    ASSERT_EQ(t_->Transmit(0, now_), 0);
    EXPECT_EQ(Payloads(sink_.Take()), (std::vector<std::string>{"A1"}));
    EXPECT_FALSE(t_->Step(now_).has_value());  // sent, nothing left
    t_->Send_Syn(now_);
    EXPECT_TRUE(t_->Control_Pending());
    EXPECT_EQ(t_->Step(now_), std::optional<uint64_t>(T0 + Ms(1)));
    EXPECT_FALSE(t_->Step(T0 + Ms(1)).has_value());
    EXPECT_EQ(sink_.Take().size(), 1u);
    // A received packet is the service loop's to take; its acknowledgement is due a moment
    // later, unless something written meanwhile carries it.
    Deliver(NET_KIND_DATA, 1, 1, "S1");
    EXPECT_EQ(t_->Step(T0 + Ms(2)), std::optional<uint64_t>(T0 + Ms(Net_Ack_Delay_Ms)));
    EXPECT_EQ(t_->Queued(), 1);

    // A restart under another clock is not held back by the old one's times.
    t_->Send_Syn(T0 + Ms(2));
    t_->Init();
    sink_.Take();
    now_ = Ms(100);
    t_->Send_Syn(now_);
    EXPECT_FALSE(t_->Step(now_).has_value());
    ASSERT_EQ(sink_.written.size(), 1u);
    EXPECT_EQ(sink_.written[0].at_us, Ms(100));
}

TEST_F(PacketTransportTest, RecordSentDuringAPassJoinsItsEndInOrder) {
    // Nothing runs between the packets of a pass: a reply made meanwhile waits its turn.
    Make(Settings(5));
    const uint64_t slept = clock_->Slept_Ms();
    for (const char* r : {"A1", "A2", "A3"})
        ASSERT_EQ(Queue(r), 0);
    ASSERT_EQ(t_->Transmit(0, now_), 0);
    now_ += Ms(2);
    ASSERT_EQ(Send("B1"), 0);
    const std::vector<Written> out = sink_.Take();
    EXPECT_EQ(Payloads(out), (std::vector<std::string>{"A1", "A2", "A3", "B1"}));
    EXPECT_EQ(Sequences(out), (std::vector<uint16_t>{1, 2, 3, 4}));
    EXPECT_EQ(out.back().at_us, T0 + Ms(15));
    EXPECT_EQ(t_->Sequence_State().sent_mark, 4);
    EXPECT_EQ(clock_->Slept_Ms(), slept);
}

TEST_F(PacketTransportTest, WriteErrorThatMeansTheLinkIsGoneIsReportedOnce) {
    enum class Write { Pass, Syn };
    struct Case {
        const char* name;
        int error;
        Write write;
        bool gone;
        int rc;  // Transmit's result (passes only)
        const char* logged;
        uint32_t snt;  // datagrams counted as sent
    };
    const std::string unreachable = "e=156, net2: host unreachable";
    const Case cases[] = {
        {"network unreachable", ENETUNREACH, Write::Pass, true, NET_ERR_WRITE,
         "e=156, net2: host unreachable - disconnecting from session", 0},
        {"host unreachable", EHOSTUNREACH, Write::Pass, true, NET_ERR_WRITE, "e=156, net2", 0},
        {"refused", ECONNREFUSED, Write::Pass, true, NET_ERR_WRITE, "e=156, net2", 0},
        {"no socket", EBADF, Write::Pass, true, NET_ERR_WRITE, "e=148, Net_Sock_Write()=0x00000009",
         0},
        {"not a socket", ENOTSOCK, Write::Pass, true, NET_ERR_WRITE,
         "e=148, Net_Sock_Write()=0x00000058", 0},
        {"other error", EPERM, Write::Pass, false, NET_ERR_WRITE,
         "e=148, Net_Sock_Write()=0x00000001", 0},
        // Dropped by the system: as lost as on the network, and the pass goes on.
        {"would block", EAGAIN, Write::Pass, false, 0, nullptr, 2},
        {"no buffers", ENOBUFS, Write::Pass, false, 0, nullptr, 2},
        {"SYN, network unreachable", ENETUNREACH, Write::Syn, true, 0, "e=148, Net_Sock_Write()=-1",
         0},
        {"SYN, no socket", EBADF, Write::Syn, true, 0, "e=148, Net_Sock_Write()=-1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        ASSERT_EQ(Queue("A1"), 0);
        ASSERT_EQ(Queue("A2"), 0);
        sink_.fail_with = c.error;
        const size_t before = c.logged != nullptr ? Count_Logged(c.logged) : 0;
        if (c.write == Write::Pass) {
            EXPECT_EQ(t_->Transmit(0, now_), c.rc);
        } else {
            t_->Send_Syn(now_);
        }
        Settle();
        if (c.logged != nullptr) {
            EXPECT_EQ(Count_Logged(c.logged), before + 1);
        }
        EXPECT_EQ(t_->Statistics().snt, c.snt);
        EXPECT_FALSE(t_->Pass_Running());
        // Failing again before the pump took the news reports the lost host no more.
        if (c.gone && c.write == Write::Pass) {
            const size_t reported = Count_Logged(unreachable);
            now_ += Ms(1);
            EXPECT_EQ(t_->Transmit(0, now_), NET_ERR_WRITE);
            EXPECT_EQ(Count_Logged(unreachable), reported);
        }
        EXPECT_EQ(t_->Take_Link_Gone(), c.gone);
        EXPECT_FALSE(t_->Take_Link_Gone());
    }
    EXPECT_EQ(Count_Logged(unreachable), 3u);  // once for each of the three
}

TEST_F(PacketTransportTest, FullQueueHoldsWhatComesInOrderUnacknowledgedUntilItDrains) {
    Deliver(NET_KIND_DATA, 1, 0, "S1");
    for (int i = 2; i <= NET_RX_QUEUE_SLOTS; ++i)
        Deliver(NET_KIND_DATA, static_cast<uint16_t>(i), 0, Peer_Payload(i));
    ASSERT_EQ(t_->Queued(), NET_RX_QUEUE_SLOTS);

    // Held, not acknowledged, and the link counts as alive.
    for (int i = 33; i <= 40; ++i)
        EXPECT_EQ(Events(Deliver(NET_KIND_DATA, static_cast<uint16_t>(i), 0, Peer_Payload(i))),
                  "alive");
    EXPECT_EQ(t_->Held(), 8);
    EXPECT_EQ(t_->Sequence_State().recv_seq, 32);
    // A copy of a held packet and one past a gap are dropped without asking for a sync: the
    // client's own hold made the gap.
    EXPECT_EQ(Events(Deliver(NET_KIND_DATA, 35, 0, "S35")), "");
    EXPECT_EQ(Events(Deliver(NET_KIND_DATA, 42, 0, "S42")), "");
    const NetStatistics& st = t_->Statistics();
    EXPECT_EQ(st.held, 8u);
    EXPECT_EQ(st.dup, 1u);
    EXPECT_EQ(st.osq, 1u);
    EXPECT_EQ(st.rx_full, 0u);
    Settle();
    EXPECT_TRUE(sink_.Take().empty()) << "nothing is said while packets are held";

    // Each take lets the next held packet in, acknowledged from then on.
    EXPECT_EQ(Take(), "S1");
    EXPECT_EQ(t_->Sequence_State().recv_seq, 33);
    EXPECT_EQ(t_->Held(), 7);
    for (int i = 2; i <= 40; ++i)
        ASSERT_EQ(Take(), Peer_Payload(i));
    EXPECT_EQ(Take(), "");
    // Room again: one SYN says where the client stands.
    Settle();
    const std::vector<Written> said = sink_.Take();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].header.kind, NET_KIND_SYN);
    EXPECT_EQ(said[0].header.locs, 40);
    EXPECT_EQ(Events(Deliver(NET_KIND_DATA, 41, 0, "S41")), "alive+arm");
    EXPECT_EQ(Take(), "S41");
}

TEST_F(PacketTransportTest, AHoldBeyondItsRoomDropsLogsOnceAndTheSynShowsTheGap) {
    const int last_held = NET_RX_QUEUE_SLOTS + NET_RX_HOLD_SLOTS;
    for (int i = 1; i <= last_held; ++i)
        Deliver(NET_KIND_DATA, static_cast<uint16_t>(i), 0, Peer_Payload(i));
    ASSERT_EQ(t_->Held(), NET_RX_HOLD_SLOTS);
    EXPECT_EQ(Events(Deliver(NET_KIND_DATA, static_cast<uint16_t>(last_held + 1), 0, "X")),
              "alive");
    EXPECT_EQ(Events(Deliver(NET_KIND_DATA, static_cast<uint16_t>(last_held + 1), 0, "X")),
              "alive");
    EXPECT_EQ(t_->Statistics().rx_full, 2u);
    EXPECT_EQ(Count_Logged("svc full, cs=0001, d=|S1|"), 1u);

    for (int i = 1; i <= last_held; ++i)
        ASSERT_EQ(Take(), Peer_Payload(i));
    Settle();
    const std::vector<Written> said = sink_.Take();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].header.locs, last_held) << "the peer sends again from the gap";
    Deliver(NET_KIND_DATA, static_cast<uint16_t>(last_held + 1), 0, "X");
    EXPECT_EQ(Take(), "X");
}

TEST_F(PacketTransportTest, AnImsWhilePacketsAreHeldIsAnsweredOnceTheyAreAcknowledged) {
    for (int i = 1; i <= NET_RX_QUEUE_SLOTS + 8; ++i)
        Deliver(NET_KIND_DATA, static_cast<uint16_t>(i), 0, Peer_Payload(i));
    ASSERT_EQ(t_->Held(), 8);
    // Not the sync manager's answer, which would show the held packets as missing.
    EXPECT_EQ(Events(Deliver(NET_KIND_IMS, 40, 0)), "");
    Settle();
    const std::vector<Written> said = sink_.Take();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].header.kind, NET_KIND_SYN);
    EXPECT_EQ(said[0].header.locs, 40);
    EXPECT_EQ(t_->Held(), 0);
    for (int i = 1; i <= NET_RX_QUEUE_SLOTS + 8; ++i)
        ASSERT_EQ(Take(), Peer_Payload(i));
}

TEST_F(PacketTransportTest, ASynAskedForBeforeAHoldAcknowledgesTheHeldPacketsWhenItLeaves) {
    // A record leaves now, so the SYN the sync manager asks for next waits for the spacing.
    ASSERT_EQ(Queue("R1"), 0);
    t_->Transmit_Unsent(now_);
    t_->Send_Syn(now_);
    ASSERT_EQ(sink_.Take().size(), 1u);
    // Meanwhile the peer's burst fills the queue and more is held.
    const int last = NET_RX_QUEUE_SLOTS + 8;
    for (int i = 1; i <= last; ++i)
        Deliver(NET_KIND_DATA, static_cast<uint16_t>(i), 0, Peer_Payload(i));
    ASSERT_EQ(t_->Held(), 8);
    Settle();
    const std::vector<Written> said = sink_.Take();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].header.kind, NET_KIND_SYN);
    EXPECT_EQ(said[0].header.locs, last) << "no gap the peer keeps filled";
    EXPECT_EQ(t_->Held(), 0);
    for (int i = 1; i <= last; ++i)
        ASSERT_EQ(Take(), Peer_Payload(i));
    EXPECT_EQ(Take(), "");
}

TEST_F(PacketTransportTest, ANewNumberingForgetsHeldPackets) {
    for (int i = 1; i <= NET_RX_QUEUE_SLOTS + 3; ++i)
        Deliver(NET_KIND_DATA, static_cast<uint16_t>(i), 0, Peer_Payload(i));
    ASSERT_EQ(t_->Held(), 3);
    t_->Start_From_Peer_Syn(NetPacketHeader{NET_MAGIC, NET_KIND_SYN, 0x0500, 0}, Peer_Address,
                            Peer_Port);
    EXPECT_EQ(t_->Held(), 0);
    for (int i = 1; i <= NET_RX_QUEUE_SLOTS; ++i)
        ASSERT_EQ(Take(), Peer_Payload(i));
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(Events(Deliver(NET_KIND_DATA, 0x0501, 0, "N")), "alive+arm");
    EXPECT_EQ(Take(), "N");
}

TEST_F(PacketTransportTest, ANewNumberingWithMoreQueuedThanTheQueueHoldsWhatFollows) {
    const int first = NET_RX_QUEUE_SLOTS + 8;
    for (int i = 1; i <= first; ++i)
        Deliver(NET_KIND_DATA, static_cast<uint16_t>(i), 0, Peer_Payload(i));
    // The IMS's answer acknowledges the held packets: the queue holds more than its 32.
    Deliver(NET_KIND_IMS, 40, 0);
    Settle();
    ASSERT_EQ(t_->Queued(), first);
    t_->Start_From_Peer_Syn(NetPacketHeader{NET_MAGIC, NET_KIND_SYN, 0x0500, 0}, Peer_Address,
                            Peer_Port);

    // Past every receive slot: what fits is held, the rest dropped unacknowledged, nothing queued
    // over the packets still to be taken.
    const int slots = NET_RX_QUEUE_SLOTS + NET_RX_HOLD_SLOTS;
    const int fits = slots - first;
    for (int i = 1; i <= fits + 8; ++i)
        Deliver(NET_KIND_DATA, static_cast<uint16_t>(0x0500 + i), 0, Peer_Payload(i, "N"));
    EXPECT_EQ(t_->Queued() + t_->Held(), slots);
    for (int i = 1; i <= first; ++i)
        ASSERT_EQ(Take(), Peer_Payload(i));
    for (int i = 1; i <= fits; ++i)
        ASSERT_EQ(Take(), Peer_Payload(i, "N"));
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(t_->Sequence_State().recv_seq, 0x0500 + fits);
}

TEST_F(PacketTransportTest,
       AFullWindowAsksOnceForTheAcknowledgementAfterItsPacketsAndAQuietMoment) {
    Deliver(NET_KIND_DATA, 1, 0, "S1");
    ASSERT_EQ(Take(), "S1");
    for (int i = 1; i <= NET_TX_RING_SLOTS; ++i)
        ASSERT_EQ(Queue(Peer_Payload(i, "R")), 0);
    EXPECT_FALSE(t_->Wait_Room(now_));
    EXPECT_FALSE(t_->Wait_Room(now_));
    Settle();
    // Only the ACK owed for S1 leaves: the question waits for the packets it is about.
    std::vector<Written> said = sink_.Take();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].header.kind, NET_KIND_ACK);
    t_->Transmit_Unsent(now_);
    // The peer is still sending: the question waits until it has been quiet a moment.
    now_ += Ms(5);
    const uint64_t last_heard = now_ + Ms(NET_TX_RING_SLOTS);
    const int before_peer = 3;
    for (int i = 0; i < before_peer; ++i) {
        const std::optional<uint64_t> due = t_->Step(now_);
        ASSERT_TRUE(due.has_value());
        now_ = *due;
    }
    now_ = last_heard;
    Deliver(NET_KIND_DATA, 1, 0, "S1");
    Settle();
    said = sink_.Take();
    ASSERT_EQ(said.size(), static_cast<size_t>(NET_TX_RING_SLOTS + 1));
    const Written& ask = said.back();
    EXPECT_EQ(ask.header.kind, NET_KIND_SYN);
    EXPECT_EQ(ask.header.cs, NET_TX_RING_SLOTS) << "after every packet it is to acknowledge";
    EXPECT_EQ(ask.header.locs, 1);
    EXPECT_GE(ask.at_us, last_heard + Ms(2));
    EXPECT_EQ(t_->Statistics().syn, 1u);

    // Asked once until an acknowledgement moves the base; then a full window asks again.
    EXPECT_FALSE(t_->Wait_Room(now_));
    Settle();
    EXPECT_TRUE(sink_.Take().empty());
    Deliver(NET_KIND_SYN, 1, 1);
    ASSERT_EQ(Queue("R17"), 0);
    EXPECT_FALSE(t_->Wait_Room(now_));
    t_->Transmit_Unsent(now_);
    Settle();
    said = sink_.Take();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back().header.kind, NET_KIND_SYN);
}

TEST_F(PacketTransportTest, TheAskWaitsForThePeersAnswerToNewsItsLastPacketsTold) {
    // The peer's packet came; then the client's window filled, its first packet telling the
    // peer that packet arrived, which lets the peer send what it held back. A SYN before that
    // answer could come would cross it and lag behind what the peer sent.
    Deliver(NET_KIND_DATA, 1, 0, "S1");
    ASSERT_EQ(Take(), "S1");
    for (int i = 1; i <= NET_TX_RING_SLOTS; ++i)
        ASSERT_EQ(Queue(Peer_Payload(i, "R")), 0);
    EXPECT_FALSE(t_->Wait_Room(now_));
    t_->Transmit_Unsent(now_);
    Settle();
    const std::vector<Written> said = sink_.Take();
    ASSERT_EQ(said.size(), static_cast<size_t>(NET_TX_RING_SLOTS + 1));
    EXPECT_EQ(said.front().header.kind, NET_KIND_DATA);
    EXPECT_EQ(said.front().header.locs, 1);
    const Written& ask = said.back();
    EXPECT_EQ(ask.header.kind, NET_KIND_SYN);
    EXPECT_GE(ask.at_us, said.front().at_us + Ms(20));
}

TEST_F(PacketTransportTest, TheAskAcknowledgesHeldPacketsWhileAWindowMoreStillFits) {
    struct Case {
        const char* name;
        int held;        // peer packets held behind the full queue
        int asked_locs;  // what the asking SYN acknowledges
    };
    const int room = NET_RX_QUEUE_SLOTS + NET_RX_HOLD_SLOTS - NET_TX_RING_SLOTS;
    const Case cases[] = {
        {"none held", 0, NET_RX_QUEUE_SLOTS},
        {"held within the room", room - NET_RX_QUEUE_SLOTS, room},
    };
    // The peer's first `received` packets came, then the client's window filled and asked.
    const auto fill_and_ask = [this](int received) {
        Make();
        for (int i = 1; i <= received; ++i)
            Deliver(NET_KIND_DATA, static_cast<uint16_t>(i), 0, "S");
        for (int i = 1; i <= NET_TX_RING_SLOTS; ++i)
            EXPECT_EQ(Queue("R"), 0);
        EXPECT_FALSE(t_->Wait_Room(now_));
        t_->Transmit_Unsent(now_);
        Settle();
        return sink_.Take();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Written> said = fill_and_ask(NET_RX_QUEUE_SLOTS + c.held);
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.back().header.kind, NET_KIND_SYN);
        EXPECT_EQ(said.back().header.locs, c.asked_locs);
        EXPECT_EQ(t_->Held(), 0);
    }
    // Past the room the held packets stay unacknowledged and no SYN shows the peer a gap.
    const std::vector<Written> said = fill_and_ask(room + 1);
    ASSERT_EQ(said.size(), static_cast<size_t>(NET_TX_RING_SLOTS));
    EXPECT_EQ(said.back().header.kind, NET_KIND_DATA);
    EXPECT_EQ(t_->Sequence_State().recv_seq, NET_RX_QUEUE_SLOTS);
}

TEST_F(PacketTransportTest, PrinterHoldIgnoresDataReadsHeadersAndASynLetsGo) {
    Make(Settings(0, true));
    Deliver(NET_KIND_DATA, 1, 0, "0A1234538~COM1~");
    EXPECT_EQ(Take(), "0A1234538~COM1~");
    EXPECT_TRUE(t_->Rx_Blocked());
    EXPECT_EQ(t_->Window(), NET_PRINTER_WINDOW);
    ASSERT_EQ(Send("A1"), 0);

    // Held until the printer lets go: not queued, not acknowledged, but its ack counts.
    EXPECT_EQ(Events(Deliver(NET_KIND_DATA, 2, 1, "0A1234510~")), "");
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(t_->Sequence_State().recv_seq, 1);
    EXPECT_EQ(t_->Sequence_State().unacked, 0);

    EXPECT_EQ(Events(Deliver(NET_KIND_SYN, 1, 1)), "alive");
    EXPECT_FALSE(t_->Rx_Blocked());
    EXPECT_EQ(t_->Window(), 16);
    EXPECT_TRUE(Logged("PRN: in blocked state...unblocked"));
    Deliver(NET_KIND_DATA, 2, 1, "0A1234510~");
    EXPECT_EQ(Take(), "0A1234510~");
}

// A printer job's window is held whole: the peer may ask for any packet of it again, even the
// first, once the window is full.
TEST_F(PacketTransportTest, PrinterWindowIsHeldWholeForThePeerToAskForAgain) {
    Make(Settings(0, true));
    Deliver(NET_KIND_DATA, 1, 0, "0A1234538~COM1~");
    EXPECT_EQ(Take(), "0A1234538~COM1~");
    ASSERT_EQ(t_->Window(), NET_PRINTER_WINDOW);
    std::vector<uint16_t> all;
    for (int i = 1; i <= NET_PRINTER_WINDOW; ++i) {
        ASSERT_EQ(Send("P" + std::to_string(i)), 0);
        all.push_back(static_cast<uint16_t>(i));
    }
    EXPECT_EQ(Queue("P"), NET_ERR_TX_FULL);
    EXPECT_EQ(t_->Sequence_State().unacked, NET_PRINTER_WINDOW);
    sink_.Take();
    // The answer to the first packet was lost: the peer asks for everything from it.
    t_->Unblock_Rx();
    Deliver(NET_KIND_SYN, 1, 0);
    Settle();
    EXPECT_FALSE(Logged("e=141"));
    const std::vector<Written> resent = sink_.Take();
    EXPECT_EQ(Sequences(resent), all);
    ASSERT_FALSE(resent.empty());
    EXPECT_EQ(resent.front().payload, "P1");
    t_->Restore_Window();
    EXPECT_EQ(t_->Window(), 16);
}

TEST_F(PacketTransportTest, PrinterOpenIsReadAsTheParserReadsIt) {
    // The service number is the one or two digits at offset 7 after the request letter.
    struct Case {
        const char* name;
        std::string payload;
        bool printer_setting;
        bool enciphered;
        bool holds;
    };
    const Case cases[] = {
        {"printer open", "0A1234538~COM1~", true, false, true},
        {"a third digit is not the number's", "0A12345380~", true, false, true},
        {"38 past offset 7 (service 3)", "0A00000038~", true, false, false},
        {"one digit", "0A123453~", true, false, false},
        {"no digit at offset 7", "0A12345 38~", true, false, false},
        {"a reply, not a request", "0B1234538~", true, false, false},
        {"setting off", "0A1234538~COM1~", false, false, false},
        {"enciphered printer open", "0A1234538~COM1~", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(Settings(0, c.printer_setting));
        std::string wire = c.payload;
        Crypt_Set_Mode(c.enciphered ? CRYPT_MODE_BLOWFISH : CRYPT_MODE_OFF);
        if (c.enciphered) {
            Crypt_Set_Seed(99);
            ASSERT_EQ(Crypt_Set_Key(99, 16), 0);
            std::vector<uint8_t> buffer(wire.begin(), wire.end());
            buffer.resize(wire.size() + CRYPT_PAYLOAD_GROWTH_MAX + 1);
            size_t n = wire.size();
            ASSERT_EQ(Crypt_Encrypt_Payload(buffer.data(), buffer.size(), &n), 0);
            wire.assign(reinterpret_cast<const char*>(buffer.data()), n);
            ASSERT_NE(wire, c.payload);
        }
        Deliver(NET_KIND_DATA, 1, 0, wire);
        EXPECT_EQ(Take(), c.payload);
        EXPECT_EQ(t_->Rx_Blocked(), c.holds);
        EXPECT_EQ(t_->Window(), c.holds ? NET_PRINTER_WINDOW : 16);
    }

    // Found by fuzzing: this datagram once stalled receiving for good.
    Crypt_Set_Mode(CRYPT_MODE_OFF);
    Make(Settings(0, true));
    Deliver_Raw(std::string("\xEE\x02\x01\x00\x00\x00", NET_HEADER_BYTES) + "0A00000038~");
    EXPECT_EQ(Take(), "0A00000038~");
    Deliver(NET_KIND_DATA, 2, 0, "0A1234510~");
    EXPECT_EQ(Take(), "0A1234510~");
}

TEST_F(PacketTransportTest, LongestRecordFitsOneDatagramBothWaysInEachCipherMode) {
    std::string record(1025, ' ');
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<char>('a' + i % 26);
    for (const int mode : {CRYPT_MODE_OFF, CRYPT_MODE_SCRAMBLE, CRYPT_MODE_BLOWFISH}) {
        SCOPED_TRACE(mode);
        Make(Settings(), false);
        Crypt_Set_Mode(mode);
        if (mode == CRYPT_MODE_BLOWFISH) {
            Crypt_Set_Seed(4242);
            ASSERT_EQ(Crypt_Set_Key(4242, 16), 0);
        }
        const size_t limit = Crypt_Payload_Plain_Limit(NET_PAYLOAD_MAX);
        EXPECT_EQ(limit, mode == CRYPT_MODE_BLOWFISH ? 1015u : 1024u);

        for (const size_t length : {size_t{1024}, size_t{1025}}) {
            SCOPED_TRACE(length);
            const std::string line = "err: len>WKZ_PACKET_DATA_SIZE, len=" + std::to_string(length);
            const size_t cut_before = Count_Logged(line);
            ASSERT_EQ(Send(record.substr(0, length)), 0);
            const std::vector<Written> out = sink_.Take();
            ASSERT_EQ(out.size(), 1u);
            ASSERT_LE(out[0].bytes.size(), static_cast<size_t>(NET_DATAGRAM_MAX));
            std::string plain = out[0].payload;
            if (mode == CRYPT_MODE_BLOWFISH) {
                std::vector<uint8_t> buffer(plain.begin(), plain.end());
                buffer.resize(plain.size() + 1);
                size_t n = plain.size();
                ASSERT_EQ(Crypt_Decrypt_Payload(buffer.data(), buffer.size(), &n), 0);
                plain.assign(reinterpret_cast<const char*>(buffer.data()), n);
            }
            EXPECT_EQ(plain, record.substr(0, limit));
            EXPECT_EQ(Count_Logged(line), cut_before + (length > limit ? 1 : 0));
        }

        // The peer's longest record arrives whole, also into a buffer of exactly its size.
        std::vector<uint8_t> wire(record.begin(), record.begin() + static_cast<long>(limit));
        wire.resize(NET_PAYLOAD_MAX + CRYPT_PAYLOAD_GROWTH_MAX + 1);
        size_t wire_length = limit;
        ASSERT_EQ(Crypt_Encrypt_Payload(wire.data(), wire.size(), &wire_length), 0);
        ASSERT_LE(wire_length, static_cast<size_t>(NET_PAYLOAD_MAX));
        Deliver(NET_KIND_DATA, 1, 0,
                std::string(wire.begin(), wire.begin() + static_cast<long>(wire_length)));
        std::vector<uint8_t> exact(wire_length + 1);
        const int n = t_->Take(exact.data(), static_cast<int>(exact.size()));
        ASSERT_EQ(n, static_cast<int>(limit));
        EXPECT_EQ(std::string(exact.begin(), exact.begin() + n), record.substr(0, limit));
    }
}

TEST_F(PacketTransportTest, PayloadTheCipherRefusesIsNotHandedOn) {
    Crypt_Set_Mode(CRYPT_MODE_BLOWFISH);
    Crypt_Set_Seed(7);
    ASSERT_EQ(Crypt_Set_Key(7, 16), 0);
    Deliver(NET_KIND_DATA, 1, 0, "plain text, not ciphertext");
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(t_->Statistics().undecipherable, 1u);
    EXPECT_EQ(t_->Queued(), 0);
}

TEST_F(PacketTransportTest, SessionOfSeventyThousandPacketsPassesTheWrap) {
    constexpr int Total = 70000;
    constexpr int Burst = 8;
    char record[16];
    int sent = 0;
    int received = 0;
    uint16_t peer_recv = 0;  // the peer's last in-order cs from the client
    while (sent < Total) {
        const uint16_t before = t_->Sequence_State().send_seq;
        size_t batch = 0;
        for (; batch < Burst && sent < Total; ++batch) {
            std::snprintf(record, sizeof(record), "C%05d", ++sent);
            ASSERT_EQ(Queue(record), 0);
        }
        ASSERT_EQ(t_->Transmit(before, now_), 0);
        Settle();
        const std::vector<Written> got = sink_.Take();
        ASSERT_EQ(got.size(), batch) << "at " << sent;
        for (const Written& w : got) {
            ASSERT_EQ(w.header.cs, static_cast<uint16_t>(peer_recv + 1)) << "at " << sent;
            peer_recv = w.header.cs;
        }
        ASSERT_EQ(got.back().payload, record);
        for (size_t k = 0; k < batch; ++k) {
            std::snprintf(record, sizeof(record), "S%05d", ++received);
            Deliver(NET_KIND_DATA, static_cast<uint16_t>(received), peer_recv, record);
            ASSERT_EQ(Take(), record);
        }
    }
    const NetSequenceState s = t_->Sequence_State();
    EXPECT_EQ(s.send_seq, static_cast<uint16_t>(Total));
    EXPECT_EQ(s.recv_seq, static_cast<uint16_t>(Total));
    EXPECT_EQ(s.unacked, 0);
    const NetStatistics& st = t_->Statistics();
    EXPECT_EQ(st.snt, static_cast<uint32_t>(Total));
    EXPECT_EQ(st.dup + st.osq + st.rtx + st.txf + st.ack_clamped, 0u);
}

TEST_F(PacketTransportTest, DebugLinesNeverShowKeyOrConfigurationRequests) {
    Load_Settings(settings_ + "debug_proto=0xFFFF\r\n");
    const std::string key_request = "A 0000047~SECRETKEY1234~";
    const std::string config_request = "A 0000041~001sys_pass=hunter2~";
    const std::string screen_request = "A 0000014~VISIBLE~";
    uint16_t cs = 0;
    for (const std::string& r : {key_request, config_request, screen_request}) {
        Deliver(NET_KIND_DATA, ++cs, 0, r);
        EXPECT_EQ(Take(), r);
        ASSERT_EQ(Send(r), 0);  // and the other way
    }
    EXPECT_FALSE(Logged("SECRETKEY")) << Log();
    EXPECT_FALSE(Logged("hunter2")) << Log();
    EXPECT_TRUE(Logged("A 0000047****"));
    EXPECT_TRUE(Logged("VISIBLE"));
}

}  // namespace

namespace {

// The peer's data that nothing of ours acknowledges gets an ACK of its own, so the peer's
// window never fills for want of one.
class DelayedAckTest : public PacketTransportTest {
  protected:
    // A session from the peer's SYN: its next data packet is 0x0011, ours 0x0021.
    void Start() {
        t_->Start_From_Peer_Syn(NetPacketHeader{NET_MAGIC, NET_KIND_SYN, 0x0010, 0x0020},
                                Peer_Address, Peer_Port);
    }
    void Deliver_Data(int count) {
        for (int i = 0; i < count; ++i)
            Deliver(NET_KIND_DATA, next_cs_++, 0x0020, Peer_Payload(i));
    }
    uint16_t next_cs_ = 0x0011;
};

TEST_F(DelayedAckTest, DataWithoutAReplyIsAcknowledgedAfterTheDelay) {
    Start();
    Deliver_Data(2);
    const std::optional<uint64_t> due = t_->Step(now_);
    ASSERT_TRUE(due.has_value());
    EXPECT_EQ(*due, now_ + Ms(Net_Ack_Delay_Ms));
    EXPECT_TRUE(sink_.written.empty());
    now_ = *due - 1;
    EXPECT_EQ(t_->Step(now_), due);
    EXPECT_TRUE(sink_.written.empty());

    now_ = *due;
    EXPECT_FALSE(t_->Step(now_).has_value());
    const std::vector<Written> out = sink_.Take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, (std::vector<uint8_t>{0xEE, NET_KIND_ACK, 0x20, 0x00, 0x12, 0x00}));
    EXPECT_EQ(t_->Statistics().syn, 0u);

    // Nothing more is owed until more data comes; the next delay starts with it.
    now_ += Ms(100);
    EXPECT_FALSE(t_->Step(now_).has_value());
    Deliver_Data(1);
    EXPECT_EQ(t_->Step(now_), now_ + Ms(Net_Ack_Delay_Ms));
}

TEST_F(DelayedAckTest, WhatIsWrittenMeanwhileCarriesTheAcknowledgement) {
    struct Case {
        const char* name;
        std::function<void()> write;
        uint8_t kind;
    };
    const Case cases[] = {
        {"a reply", [this] { ASSERT_EQ(Send("AK~1~"), 0); }, NET_KIND_DATA},
        {"the sync manager's SYN", [this] { t_->Send_Syn(now_); }, NET_KIND_SYN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        next_cs_ = 0x0011;
        Start();
        Deliver_Data(3);
        t_->Step(now_);
        now_ += Ms(5);
        c.write();
        Settle();
        const std::vector<Written> out = sink_.Take();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].header.kind, c.kind);
        EXPECT_EQ(out[0].header.locs, 0x0013);
        EXPECT_FALSE(t_->Ack_Due().has_value());
    }
}

TEST_F(DelayedAckTest, AThrottledPassWithAQuestionPendingDoesNotHoldTheAcknowledgementBack) {
    // Replies fill the window and leave one a throttle apart; the SYN asking for the peer's
    // acknowledgement waits until they have all left. Data the peer sends meanwhile is
    // acknowledged after the delay by an ACK of its own, not by the next paced reply.
    Make(Settings(100));
    Start();
    for (int i = 0; i < NET_TX_RING_SLOTS - 2; ++i)
        ASSERT_EQ(Queue("R"), 0);
    ASSERT_EQ(t_->Transmit_Unsent(now_), 0);
    EXPECT_FALSE(t_->Wait_Room(now_, true));
    EXPECT_EQ(sink_.Take().size(), 1u);  // the pass's first reply
    now_ += Ms(30);
    Deliver_Data(2);
    EXPECT_EQ(t_->Step(now_), now_ + Ms(Net_Ack_Delay_Ms));
    now_ += Ms(Net_Ack_Delay_Ms);
    EXPECT_EQ(t_->Step(now_), std::optional<uint64_t>(T0 + Ms(100)));
    const std::vector<Written> out = sink_.Take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].header.kind, NET_KIND_ACK);
    EXPECT_EQ(out[0].header.locs, 0x0012);
}

TEST_F(DelayedAckTest, HalfThePeersWindowIsAcknowledgedAtOnce) {
    Start();
    Deliver_Data(7);
    t_->Step(now_);
    EXPECT_TRUE(sink_.written.empty());
    Deliver_Data(1);
    t_->Step(now_);
    const std::vector<Written> out = sink_.Take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].header.kind, NET_KIND_ACK);
    EXPECT_EQ(out[0].header.locs, 0x0018);
    EXPECT_EQ(out[0].at_us, now_);
}

TEST_F(DelayedAckTest, NothingIsOwedWithoutTheReliableLayerOrForDroppedData) {
    // The connect exchange runs without the layer: its records answer each other.
    Make(Settings(), false);
    Start();
    Deliver_Data(3);
    Settle();
    EXPECT_TRUE(sink_.written.empty());

    // A duplicate or a packet out of order moves nothing to acknowledge.
    Make();
    next_cs_ = 0x0011;
    Start();
    Deliver(NET_KIND_DATA, 0x0010, 0x0020, "old");
    Deliver(NET_KIND_DATA, 0x0015, 0x0020, "ahead");
    EXPECT_FALSE(t_->Ack_Due().has_value());
}

// ---- The session's close ----

class SessionCloseTest : public NetTest {};

// A session that ends between the printer open and its close (the host gone, a fast restart)
// hands the next session the configured window and a line that is not held.
TEST_F(SessionCloseTest, ClosingTheSessionGivesBackWhatAPrinterOpenTook) {
    Load_Settings(settings_ + "prn_adjust_stack=1\r\ntx_limit=8\r\n");
    Net_Transport_Init();
    ASSERT_EQ(Net_Get_Tx_Limit(), 8);
    TestPeer peer;
    Connect(peer);
    Net_Set_Reliable(1);
    ASSERT_TRUE(peer.Send_Data("0A1234538~COM1~"));
    ASSERT_TRUE(Net_Receive_Step().taken);
    uint8_t buffer[Take_Buffer_Bytes];
    int length = -1;
    ASSERT_GT(Net_Take_Packet(buffer, sizeof(buffer), &length), 0);
    ASSERT_EQ(Net_Get_Tx_Limit(), NET_PRINTER_WINDOW);
    ASSERT_EQ(Net_Rx_Blocked(), 1);

    Session_Link_Close_Session();
    EXPECT_EQ(Net_Get_Tx_Limit(), 8);
    EXPECT_EQ(Net_Rx_Blocked(), 0);
}

}  // namespace
