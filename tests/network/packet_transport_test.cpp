// The reliable packet transport against a minimal peer on 127.0.0.1: wire bytes, ordering,
// the window, retransmission, cipher sizes, sender checks and a session past the wrap.
#include "network/packet_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "basecode/wakeup_event.h"
#include "encryption/session_cipher.h"
#include "network/session_block.h"
#include "network/udp_sockets.h"
#include "test_peer.h"

namespace {

constexpr int Take_Buffer_Bytes = 1500;

// What the hooks of the modules above the transport were asked to do.
struct HookLog {
    int sync_resets = 0;
    int arms = 0;
    int immediate_syncs = 0;
    int service_runs = 0;
    std::vector<int> states;  // sync states set
};

class TransportTest : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        NetLinkHooks& h = Net_Link_Hooks();
        h.sync_reset = [this](int) { ++hooks_.sync_resets; };
        h.sync_arm_timers = [this] { ++hooks_.arms; };
        h.sync_answer_ims = [this] { ++hooks_.immediate_syncs; };
        h.service_loop_once = [this] {
            ++hooks_.service_runs;
            if (service_) service_();
        };
        h.sync_set_state = [this](int s) { hooks_.states.push_back(s); };
        h.sync_get_state = [this] { return hooks_.states.empty() ? 1 : hooks_.states.back(); };
    }
    void TearDown() override {
        Crypt_Set_Mode(CRYPT_MODE_OFF);
        NetTest::TearDown();
    }

    // The next payload the service loop would get; "" when none.
    static std::string Take() {
        uint8_t buffer[Take_Buffer_Bytes];
        int length = 0;
        const int n = Net_Take_Packet(buffer, sizeof(buffer), &length);
        EXPECT_EQ(n, length);
        return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    }
    static int Send(const std::string& record) {
        return Net_Send_Msg(record.data(), static_cast<int>(record.size()));
    }
    static std::vector<uint16_t> Sequences(const std::vector<PeerDatagram>& all) {
        std::vector<uint16_t> cs;
        for (const PeerDatagram& d : all)
            cs.push_back(d.header.cs);
        return cs;
    }

    HookLog hooks_;
    std::function<void()> service_;  // what the service loop does between packets of a pass
};

std::vector<uint8_t> Bytes(const PeerDatagram& d) {
    std::vector<uint8_t> all(NET_HEADER_BYTES);
    Net_Header_Write(all.data(), d.header);
    all.insert(all.end(), d.payload.begin(), d.payload.end());
    return all;
}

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

TEST_F(TransportTest, EachKindTheClientSendsCarriesItsSequenceFields) {
    struct Case {
        const char* name;
        std::function<void(TestPeer&)> setup;
        std::function<int()> send;
        std::vector<uint8_t> expected;
    };
    // A session started from the peer's SYN (cs 0x1234, locs 0x0100).
    auto start_session = [](TestPeer& peer) {
        ASSERT_TRUE(peer.Send_Packet(NET_KIND_SYN, 0x1234, 0x0100));
        ASSERT_EQ(Net_Session_Start(), NET_START_SYNCHRONISED);
        Net_Set_Reliable(1);
    };
    const Case cases[] = {
        {"data on a fresh connect",
         [](TestPeer&) {},
         [] { return Send("AC~x~ ~"); },
         {0xEE, 0x02, 0x01, 0x00, 0x00, 0x00, 'A', 'C', '~', 'x', '~', ' ', '~'}},
        {"data acknowledges the peer's first packet",
         [](TestPeer& peer) {
             Net_Set_Reliable(1);
             ASSERT_TRUE(peer.Send_Packet(NET_KIND_DATA, 0x0102, 0, "A1"));
             ASSERT_EQ(Take(), "A1");
         },
         [] { return Send("AK"); },
         {0xEE, 0x02, 0x01, 0x00, 0x02, 0x01, 'A', 'K'}},
        {"data after a session start",
         start_session,
         [] { return Send("Q"); },
         {0xEE, 0x02, 0x01, 0x01, 0x34, 0x12, 'Q'}},
        {"SYN carries the sent mark",
         [](TestPeer&) { ASSERT_EQ(Send("AB"), 0); },
         [] { return Net_Send_Syn(); },
         {0xEE, 0x01, 0x01, 0x00, 0x00, 0x00}},
        {"ACK carries the acknowledged base",
         [&](TestPeer& peer) {
             start_session(peer);
             ASSERT_EQ(Send("Q"), 0);
         },
         [] { return Net_Send_Ack(); },
         {0xEE, 0x03, 0x00, 0x01, 0x34, 0x12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPeer peer;
        Net_Set_Reliable(0);
        Connect(peer);
        c.setup(peer);
        peer.Drain();
        ASSERT_EQ(c.send(), 0);
        PeerDatagram d;
        ASSERT_TRUE(peer.Receive(&d));
        EXPECT_EQ(Bytes(d), c.expected);
        EXPECT_TRUE(peer.Drain().empty());
    }
}

TEST_F(TransportTest, DataIsAcceptedOnlyInSequenceAcrossTheWrap) {
    struct Step {
        uint16_t cs;
        bool delivered;
    };
    const Step steps[] = {
        {0xFFFE, true},   // the first packet is taken whatever its number
        {0xFFFF, true},   // in order
        {0x0000, true},   // in order across the wrap
        {0x0000, false},  // duplicate of the last
        {0xFFFF, false},  // older, across the wrap
        {0x0003, false},  // out of sequence: 0x0001 is missing
        {0x0001, true},
    };
    TestPeer peer;
    Connect(peer);
    Net_Set_Reliable(1);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.cs);
        char payload[8];
        std::snprintf(payload, sizeof(payload), "R%04X", s.cs);
        ASSERT_TRUE(peer.Send_Packet(NET_KIND_DATA, s.cs, 0, payload));
        EXPECT_EQ(Take(), s.delivered ? std::string(payload) : std::string());
    }
    const NetStatistics st = Net_Get_Statistics();
    EXPECT_EQ(st.rcv, 7u);
    EXPECT_EQ(st.dup, 2u);
    EXPECT_EQ(st.osq, 1u);
    EXPECT_EQ(hooks_.immediate_syncs, 1);  // asked for by the out-of-sequence packet
    EXPECT_EQ(Net_Get_Sequence_State().recv_seq, 0x0001);
    EXPECT_EQ(Net_Get_Sequence_State().expected, 0x0002);
}

TEST_F(TransportTest, WithoutTheReliableLayerEveryDataPacketIsDelivered) {
    TestPeer peer;
    Connect(peer);
    for (const uint16_t cs : {5, 9, 9, 3}) {
        ASSERT_TRUE(peer.Send_Packet(NET_KIND_DATA, cs, 0, "A1"));
        EXPECT_EQ(Take(), "A1");
    }
    EXPECT_EQ(Net_Get_Statistics().dup, 0u);
}

TEST_F(TransportTest, MalformedDatagramsAreCountedAndDropped) {
    TestPeer peer;
    Connect(peer);
    Net_Set_Reliable(1);
    ASSERT_TRUE(peer.Send_Raw("\xEE\x02\x01\x00\x00", 5));
    ASSERT_TRUE(peer.Send_Packet(9, 1, 0, "odd"));
    ASSERT_TRUE(peer.Send_Packet(NET_KIND_DATA, 1, 0, "A1"));
    EXPECT_EQ(Take(), "A1");
    const NetStatistics st = Net_Get_Statistics();
    EXPECT_EQ(st.rcv, 3u);
    EXPECT_EQ(st.short_datagram, 1u);
    EXPECT_TRUE(Logged("len=5"));
    EXPECT_TRUE(Logged("err: unknown flags. flags=0x09"));
}

TEST_F(TransportTest, WindowNoticeArmsNearTheLimitAndAFullWindowRefuses) {
    TestPeer peer;
    Connect(peer);
    Net_Set_Reliable(1);
    ASSERT_EQ(Net_Get_Tx_Limit(), 16);
    for (int i = 1; i <= 14; ++i)
        ASSERT_EQ(Send("A" + std::to_string(i)), 0);
    EXPECT_EQ(port_->Count(UWM_SCAN_BEEP), 0u);
    ASSERT_EQ(Send("A15"), 0);  // made with 14 unacknowledged
    ASSERT_EQ(port_->Count(UWM_SCAN_BEEP), 1u);
    ASSERT_EQ(Send("A16"), 0);
    EXPECT_EQ(Send("A17"), NET_ERR_TX_FULL);
    EXPECT_EQ(port_->Count(UWM_BEEP), 0u);  // the notice is showing already
    EXPECT_EQ(Net_Get_Statistics().txf, 1u);
    EXPECT_TRUE(Logged("txbuf full. ti=16, d=|A17|"));
    EXPECT_EQ(peer.Accept_Data().size(), 16u);

    // The peer acknowledges all sixteen: the notice clears.
    ASSERT_TRUE(peer.Send_Data("ok"));
    EXPECT_EQ(Take(), "ok");
    EXPECT_EQ(Net_Get_Sequence_State().unacked, 0);
    EXPECT_EQ(port_->Count(UWM_SCAN_TRIGGER_OFF), 1u);

    // Refused without the notice: a beep.
    EXPECT_EQ(Net_Tx_Full("AC~scan~", 16), NET_ERR_TX_FULL);
    std::vector<RecordedMessage> posted = port_->Take();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().msg, UWM_BEEP);
    EXPECT_EQ(posted.back().wparam, 3u);
}

class RetransmitTest : public TransportTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(RetransmitTest, PeerRequestResendsWhatItLacks) {
    const uint8_t kind = GetParam();
    TestPeer peer;
    Connect(peer);
    Net_Set_Reliable(1);
    for (const char* r : {"A1", "A2", "A3"})
        ASSERT_EQ(Send(r), 0);
    peer.Drain();  // lost on the way

    // 0xFFFF: nothing received yet, so every held packet.
    ASSERT_TRUE(peer.Send_Sync_Locs(kind, 0xFFFF));
    EXPECT_EQ(Take(), "");
    std::vector<PeerDatagram> again = peer.Drain();
    ASSERT_EQ(Sequences(again), (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(again[0].payload, "A1");
    EXPECT_EQ(again[2].payload, "A3");
    EXPECT_EQ(Net_Get_Statistics().rtx, 3u);

    ASSERT_TRUE(peer.Send_Sync_Locs(kind, 2));
    Take();
    EXPECT_EQ(Sequences(peer.Drain()), (std::vector<uint16_t>{3}));
    EXPECT_EQ(Net_Get_Statistics().rtx, 4u);

    // Everything acknowledged: nothing to resend; the sync manager hears of it.
    const HookLog before = hooks_;
    ASSERT_TRUE(peer.Send_Sync_Locs(kind, 3));
    Take();
    EXPECT_TRUE(peer.Drain().empty());
    if (kind == NET_KIND_SYN) {
        EXPECT_GT(hooks_.sync_resets, before.sync_resets);
    } else {
        EXPECT_EQ(hooks_.immediate_syncs, before.immediate_syncs + 1);
    }
    EXPECT_EQ(Net_Get_Sequence_State().unacked, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RetransmitTest, ::testing::Values(NET_KIND_SYN, NET_KIND_IMS),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                             return std::string(info.param == NET_KIND_SYN ? "Syn" : "Ims");
                         });

TEST_F(TransportTest, SyncWhileReliableIsOffIsReported) {
    TestPeer peer;
    Connect(peer);
    ASSERT_TRUE(peer.Send_Sync());
    Take();
    EXPECT_TRUE(Logged("e=152"));
}

TEST_F(TransportTest, AcknowledgementBeyondWhatWasSentIsClamped) {
    TestPeer peer;
    Connect(peer);
    Net_Set_Reliable(1);
    ASSERT_EQ(Send("A1"), 0);
    ASSERT_EQ(Send("A2"), 0);
    peer.Drain();
    ASSERT_TRUE(peer.Send_Packet(NET_KIND_DATA, 1, 50, "x"));
    EXPECT_EQ(Take(), "x");
    EXPECT_EQ(Net_Get_Sequence_State().peer_ack, 2);
    EXPECT_EQ(Net_Get_Sequence_State().unacked, 0);
    EXPECT_EQ(Net_Get_Statistics().ack_clamped, 1u);

    // Queued, not yet sent: an acknowledgement of them must not stop them leaving.
    for (const char* r : {"A3", "A4", "A5"})
        ASSERT_EQ(Net_Send_Data(r, 2), 0);
    ASSERT_TRUE(peer.Send_Packet(NET_KIND_DATA, 2, 5, "y"));
    EXPECT_EQ(Take(), "y");
    EXPECT_EQ(Net_Get_Sequence_State().unacked, 3);
    EXPECT_EQ(Net_Transmit(Net_Get_Sequence_State().sent_mark), 0);
    EXPECT_EQ(peer.Accept_Data(), (std::vector<std::string>{"A3", "A4", "A5"}));
}

class CipherModeTest : public TransportTest, public ::testing::WithParamInterface<int> {};

TEST_P(CipherModeTest, LongestRecordFitsOneDatagramBothWays) {
    const int mode = GetParam();
    Crypt_Set_Mode(mode);
    if (mode == CRYPT_MODE_BLOWFISH) {
        Crypt_Set_Seed(4242);
        ASSERT_EQ(Crypt_Set_Key(4242, 16), 0);
    }
    const size_t limit = Crypt_Payload_Plain_Limit(NET_PAYLOAD_MAX);
    EXPECT_EQ(limit, mode == CRYPT_MODE_BLOWFISH ? 1015u : 1024u);

    TestPeer peer;
    Connect(peer);
    std::string record(1025, ' ');
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<char>('a' + i % 26);

    for (const size_t length : {size_t{1024}, size_t{1025}}) {
        SCOPED_TRACE(length);
        ASSERT_EQ(Net_Send_Msg(record.data(), static_cast<int>(length)), 0);
        PeerDatagram d;
        ASSERT_TRUE(peer.Receive(&d));
        ASSERT_LE(d.length, NET_DATAGRAM_MAX);
        std::string plain = d.payload;
        if (mode == CRYPT_MODE_BLOWFISH) {
            std::vector<uint8_t> buffer(plain.begin(), plain.end());
            buffer.resize(plain.size() + 1);
            size_t n = plain.size();
            ASSERT_EQ(Crypt_Decrypt_Payload(buffer.data(), buffer.size(), &n), 0);
            plain.assign(reinterpret_cast<const char*>(buffer.data()), n);
        }
        EXPECT_EQ(plain, record.substr(0, limit));
        const std::string line = "err: len>WKZ_PACKET_DATA_SIZE, len=" + std::to_string(length);
        EXPECT_EQ(Logged(line), length > limit);
    }

    // The peer's longest record arrives whole, also into a buffer of exactly its size.
    std::vector<uint8_t> wire(record.begin(), record.begin() + static_cast<long>(limit));
    wire.resize(NET_PAYLOAD_MAX + CRYPT_PAYLOAD_GROWTH_MAX + 1);
    size_t wire_length = limit;
    ASSERT_EQ(Crypt_Encrypt_Payload(wire.data(), wire.size(), &wire_length), 0);
    ASSERT_LE(wire_length, static_cast<size_t>(NET_PAYLOAD_MAX));
    ASSERT_TRUE(
        peer.Send_Data(std::string(wire.begin(), wire.begin() + static_cast<long>(wire_length))));
    std::vector<uint8_t> exact(wire_length + 1);
    int length = 0;
    ASSERT_EQ(Net_Take_Packet(exact.data(), static_cast<int>(exact.size()), &length),
              static_cast<int>(limit));
    EXPECT_EQ(std::string(exact.begin(), exact.begin() + length), record.substr(0, limit));
}

INSTANTIATE_TEST_SUITE_P(Modes, CipherModeTest,
                         ::testing::Values(CRYPT_MODE_OFF, CRYPT_MODE_SCRAMBLE,
                                           CRYPT_MODE_BLOWFISH));

TEST_F(TransportTest, PayloadTheCipherRefusesIsNotHandedOn) {
    Crypt_Set_Mode(CRYPT_MODE_BLOWFISH);
    Crypt_Set_Seed(7);
    ASSERT_EQ(Crypt_Set_Key(7, 16), 0);
    TestPeer peer;
    Connect(peer);
    ASSERT_TRUE(peer.Send_Data("plain text, not ciphertext"));
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(Net_Get_Statistics().undecipherable, 1u);
}

TEST_F(TransportTest, SendersOutsideTheEndpointAreDroppedAndCounted) {
    struct Case {
        const char* name;
        bool session;         // the session socket, else the connect socket
        const char* address;  // the stranger's address
        bool stranger_taken;  // a datagram from it is accepted
    };
    const Case cases[] = {
        {"connect socket, server address on another port", false, "127.0.0.1", true},
        {"connect socket, another address", false, "127.0.0.2", false},
        {"session socket, server address on another port", true, "127.0.0.1", false},
        {"session socket, another address", true, "127.0.0.2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Net_Close_Session();
        Net_Reset_Statistics();
        TestPeer server;
        TestPeer stranger(c.address);
        Connect(server);
        const UdpSocket* socket = &Session_Block()->connect_socket;
        if (c.session) {
            Net_Close_Connect();
            ASSERT_EQ(Net_Open_Session(NET_ADDRESS_LOOPBACK, server.Port()), 0);
            socket = &Session_Block()->session_socket;
            ASSERT_NE(socket->mailbox, nullptr);
        }
        server.Aim(socket->local_port);
        stranger.Aim(socket->local_port);
        ASSERT_TRUE(stranger.Send_Packet(NET_KIND_DATA, 1, 0, "AZ from a stranger"));
        ASSERT_TRUE(server.Send_Packet(NET_KIND_DATA, 1, 0, "A1"));
        if (c.session) {
            ASSERT_TRUE(Wait_Pending(socket, 2));
        }
        const std::string first = Take();
        EXPECT_EQ(first, c.stranger_taken ? "AZ from a stranger" : "A1");
        const NetStatistics st = Net_Get_Statistics();
        EXPECT_EQ(st.foreign, c.stranger_taken ? 0u : 1u);
        EXPECT_EQ(st.rcv, c.stranger_taken ? 2u : 1u);
        uint32_t address = 0;
        uint16_t port = 0;
        Net_Get_Last_Source(&address, &port);
        EXPECT_EQ(ntohs(port), server.Port());  // the last datagram read
    }
}

TEST_F(TransportTest, SessionOfSeventyThousandPacketsPassesTheWrap) {
    constexpr int Total = 70000;
    constexpr int Burst = 8;
    TestPeer peer;
    Connect(peer);
    Net_Set_Reliable(1);
    char record[16];
    int sent = 0;
    int received = 0;
    while (sent < Total) {
        size_t batch = 0;
        for (; batch < Burst && sent < Total; ++batch) {
            std::snprintf(record, sizeof(record), "C%05d", ++sent);
            ASSERT_EQ(Net_Send_Data(record, 6), 0);
        }
        ASSERT_FALSE(Net_Transport_Step(Timer_Get_Ticks()).has_value());
        const std::vector<std::string> got = peer.Accept_Data();
        ASSERT_EQ(got.size(), batch) << "at " << sent;
        std::snprintf(record, sizeof(record), "C%05d", sent);
        ASSERT_EQ(got.back(), record);
        for (size_t k = 0; k < got.size(); ++k) {
            std::snprintf(record, sizeof(record), "S%05d", received + 1 + static_cast<int>(k));
            ASSERT_TRUE(peer.Send_Data(record));
        }
        for (size_t k = 0; k < got.size(); ++k) {
            std::snprintf(record, sizeof(record), "S%05d", ++received);
            ASSERT_EQ(Take(), record);
        }
    }
    const NetSequenceState s = Net_Get_Sequence_State();
    EXPECT_EQ(s.send_seq, static_cast<uint16_t>(Total));
    EXPECT_EQ(s.recv_seq, static_cast<uint16_t>(Total));
    EXPECT_EQ(s.unacked, 0);
    const NetStatistics st = Net_Get_Statistics();
    EXPECT_EQ(st.snt, static_cast<uint32_t>(Total));
    EXPECT_EQ(st.dup + st.osq + st.rtx + st.txf + st.ack_clamped, 0u);
    EXPECT_EQ(peer.out_of_order, 0);
}

TEST_F(TransportTest, PassDoesNotReenterThroughTheServiceLoop) {
    Load_Settings("tx_queue_throttle=5\r\n");
    TestPeer peer;
    Connect(peer);
    Net_Set_Reliable(1);
    // The service loop answers a request in the middle of the pass.
    service_ = [this] {
        if (hooks_.service_runs == 1) {
            EXPECT_EQ(Send("B1"), 0);
        }
    };
    for (const char* r : {"A1", "A2", "A3"})
        ASSERT_EQ(Net_Send_Data(r, 2), 0);
    const uint64_t slept_before = clock_->Slept_Ms();
    EXPECT_EQ(Net_Transmit(Net_Get_Sequence_State().sent_mark), 0);
    EXPECT_EQ(peer.Accept_Data(), (std::vector<std::string>{"A1", "A2", "A3", "B1"}));
    EXPECT_EQ(peer.out_of_order, 0);
    EXPECT_EQ(hooks_.service_runs, 3);
    EXPECT_GE(clock_->Slept_Ms() - slept_before, 15u);
    EXPECT_EQ(Net_Get_Sequence_State().sent_mark, 4);
}

TEST_F(TransportTest, SessionStartTakesItsNumberingFromThePeersSyn) {
    TestPeer peer;
    EXPECT_EQ(Net_Session_Start(), NET_START_NO_SOCKET);

    Connect(peer);
    ASSERT_TRUE(peer.Send_Packet(NET_KIND_DATA, 7, 7, "AZ"));  // read past
    ASSERT_TRUE(peer.Send_Packet(NET_KIND_SYN, 0x0200, 0x0300));
    EXPECT_EQ(Net_Session_Start(), NET_START_SYNCHRONISED);
    NetSequenceState s = Net_Get_Sequence_State();
    EXPECT_EQ(s.recv_seq, 0x0200);
    EXPECT_EQ(s.expected, 0x0201);
    EXPECT_EQ(s.send_seq, 0x0300);
    EXPECT_EQ(s.peer_ack, 0x0300);
    PeerDatagram syn;
    ASSERT_TRUE(peer.Receive(&syn));
    EXPECT_EQ(Bytes(syn), (std::vector<uint8_t>{0xEE, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));

    // No answer: three SYNs, then up.
    peer.Drain();
    EXPECT_EQ(Net_Session_Start(), NET_START_NO_ANSWER);
    EXPECT_EQ(peer.Drain().size(), 3u);
}

TEST_F(TransportTest, FullQueueLeavesTheSocketUnreadUntilAPacketIsTaken) {
    TestPeer peer;
    Connect(peer);
    Net_Set_Reliable(1);
    for (int i = 1; i <= NET_RX_QUEUE_SLOTS + 1; ++i)
        ASSERT_TRUE(peer.Send_Data(std::string("S").append(std::to_string(i))));
    for (int i = 1; i <= NET_RX_QUEUE_SLOTS; ++i)
        ASSERT_EQ(Net_Receive_Step(), 1);
    EXPECT_EQ(Net_Receive_Step(), 0);
    EXPECT_TRUE(Logged("svc full"));
    EXPECT_EQ(Net_Get_Statistics().rcv, static_cast<uint32_t>(NET_RX_QUEUE_SLOTS));
    for (int i = 1; i <= NET_RX_QUEUE_SLOTS + 1; ++i)
        EXPECT_EQ(Take(), "S" + std::to_string(i));
    EXPECT_EQ(Take(), "");
}

TEST_F(TransportTest, PrinterOpenHoldsTheLineAndWidensTheWindow) {
    Load_Settings("tx_queue_throttle=0\r\nprn_adjust_stack=1\r\n");
    TestPeer peer;
    Connect(peer);
    Net_Set_Reliable(1);
    ASSERT_TRUE(peer.Send_Data("0A1234538~COM1~"));
    ASSERT_TRUE(peer.Send_Data("0A1234510~"));
    EXPECT_EQ(Take(), "0A1234538~COM1~");
    EXPECT_EQ(Net_Rx_Blocked(), 1);
    EXPECT_EQ(Net_Get_Tx_Limit(), NET_PRINTER_WINDOW);
    EXPECT_EQ(Take(), "");  // held until the printer lets go

    // The ring holds 16: never more queued and unsent than that.
    for (int i = 1; i <= NET_TX_RING_SLOTS; ++i)
        ASSERT_EQ(Net_Send_Data("P", 1), 0);
    EXPECT_EQ(Net_Send_Data("P", 1), NET_ERR_TX_FULL);
    EXPECT_EQ(Net_Transmit(Net_Get_Sequence_State().sent_mark), 0);
    for (int i = 1; i <= 4; ++i)
        ASSERT_EQ(Send("Q"), 0);
    EXPECT_EQ(Net_Get_Sequence_State().unacked, 20);
    peer.Drain();
    // Sequences 1..4 were overwritten in the ring: a resend of them is refused, and the
    // peer is told the client's base with an ACK.
    Net_Unblock_Rx();
    ASSERT_TRUE(peer.Send_Sync_Locs(NET_KIND_SYN, 0));
    EXPECT_EQ(Take(), "0A1234510~");  // held back until now
    EXPECT_TRUE(Logged("e=141"));
    std::vector<PeerDatagram> answer = peer.Drain();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].header.kind, NET_KIND_ACK);

    Net_Restore_Tx_Limit();
    EXPECT_EQ(Net_Get_Tx_Limit(), 16);
}

TEST_F(TransportTest, StepSaysWhenItNeedsToRunAgain) {
    TestPeer peer;
    Connect(peer);
    Net_Set_Reliable(1);
    EXPECT_FALSE(Net_Transport_Step(100).has_value());
    ASSERT_EQ(Net_Send_Data("A1", 2), 0);
    EXPECT_EQ(Net_Get_Sequence_State().sent_mark, 0);
    EXPECT_FALSE(Net_Transport_Step(101).has_value());  // sent, nothing left
    EXPECT_EQ(peer.Accept_Data(), (std::vector<std::string>{"A1"}));
    ASSERT_TRUE(peer.Send_Data("S1"));
    ASSERT_TRUE(peer.Send_Data("S2"));
    EXPECT_EQ(Net_Transport_Step(102), std::optional<uint32_t>(102));  // a packet to take
    EXPECT_EQ(Take(), "S1");
    EXPECT_EQ(Take(), "S2");
    EXPECT_FALSE(Net_Transport_Step(103).has_value());
}

}  // namespace

TEST_F(TransportTest, DebugLinesNeverShowKeyOrConfigurationRequests) {
    Load_Settings(settings_ + "debug_proto=0xFFFF\r\n");
    TestPeer peer;
    Connect(peer);
    const std::string key_request = "A 0000047~SECRETKEY1234~";
    const std::string config_request = "A 0000041~001sys_pass=hunter2~";
    const std::string screen_request = "A 0000014~VISIBLE~";
    for (const std::string& r : {key_request, config_request, screen_request}) {
        ASSERT_TRUE(peer.Send_Packet(NET_KIND_DATA, 1, 0, r));
        EXPECT_EQ(Take(), r);
    }
    EXPECT_FALSE(Logged("SECRETKEY")) << Log();
    EXPECT_FALSE(Logged("hunter2")) << Log();
    EXPECT_TRUE(Logged("A 0000047****"));
    EXPECT_TRUE(Logged("VISIBLE"));
}
