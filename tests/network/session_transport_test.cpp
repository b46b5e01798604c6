// The session's transport through its Net_* functions, over real sockets against a minimal
// peer on 127.0.0.1: the session-start handshake, senders outside the endpoint, a round trip
// and a socket that dies under the session.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basecode/engine_state.h"
#include "network/packet_transport.h"
#include "network/session_block.h"
#include "network/udp_sockets.h"
#include "support/test_peer.h"

namespace {

constexpr int Session_Take_Buffer_Bytes = 1500;

class TransportTest : public NetTest {
  protected:
    // Reads every datagram waiting, then takes the next payload; "" when none.
    static std::string Receive_And_Take() {
        while (Net_Receive_Step().taken) {
        }
        uint8_t buffer[Session_Take_Buffer_Bytes];
        int length = -1;
        const int n = Net_Take_Packet(buffer, sizeof(buffer), &length);
        EXPECT_EQ(n, length);
        return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    }
};

std::vector<uint8_t> Bytes(const PeerDatagram& d) {
    std::vector<uint8_t> all(NET_HEADER_BYTES);
    Net_Header_Write(all.data(), d.header);
    all.insert(all.end(), d.payload.begin(), d.payload.end());
    return all;
}

TEST_F(TransportTest, SessionStartTakesItsNumberingFromThePeersSyn) {
    TestPeer peer;
    EXPECT_EQ(Net_Session_Start(), NET_START_NO_SOCKET);

    Connect(peer);
    ASSERT_TRUE(peer.Send_Packet(NET_KIND_DATA, 7, 7, "AZ"));  // read past
    ASSERT_TRUE(peer.Send_Packet(NET_KIND_SYN, 0x0200, 0x0300));
    EXPECT_EQ(Net_Session_Start(), NET_START_SYNCHRONISED);
    const NetSequenceState s = Net_Get_Sequence_State();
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

TEST_F(TransportTest, SessionStartsDebugLinesNeverShowKeyOrConfigurationRequests) {
    Load_Settings(settings_ + "debug_proto=0xFFFF\r\n");
    TestPeer peer;
    Connect(peer);
    // Data before the SYN is read past, each with a debug line.
    ASSERT_TRUE(peer.Send_Packet(NET_KIND_DATA, 5, 7, "A 0000041~001sys_pass=hunter2~"));
    ASSERT_TRUE(peer.Send_Packet(NET_KIND_DATA, 6, 7, "A 0000047~SECRETKEY1234~"));
    ASSERT_TRUE(peer.Send_Packet(NET_KIND_DATA, 7, 7, "A 0000014~VISIBLE~"));
    ASSERT_TRUE(peer.Send_Packet(NET_KIND_SYN, 0x0200, 0x0300));
    EXPECT_EQ(Net_Session_Start(), NET_START_SYNCHRONISED);
    EXPECT_FALSE(Logged("hunter2")) << Log();
    EXPECT_FALSE(Logged("SECRETKEY")) << Log();
    EXPECT_TRUE(Logged("d=|A 0000041****|"));
    EXPECT_TRUE(Logged("d=|A 0000047****|"));
    EXPECT_TRUE(Logged("d=|A 0000014~VISIBLE~|"));
}

TEST_F(TransportTest, SendersOutsideTheEndpointAreDroppedAndCounted) {
    struct Case {
        const char* name;
        bool session;         // the session socket, else the connect socket
        const char* address;  // the stranger's address
        bool stranger_taken;  // a datagram from it is accepted
    };
    // The session server may answer from another port of its address.
    const Case cases[] = {
        {"connect socket, server address on another port", false, "127.0.0.1", true},
        {"connect socket, another address", false, "127.0.0.2", false},
        {"session socket, server address on another port", true, "127.0.0.1", true},
        {"session socket, another address", true, "127.0.0.2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Net_Close_Session();
        Net_Transport_Init();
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
        EXPECT_EQ(Receive_And_Take(), c.stranger_taken ? "AZ from a stranger" : "A1");
        const NetStatistics st = Net_Get_Statistics();
        EXPECT_EQ(st.foreign, c.stranger_taken ? 0u : 1u);
        EXPECT_EQ(st.rcv, c.stranger_taken ? 2u : 1u);
        uint32_t address = 0;
        uint16_t port = 0;
        Net_Get_Last_Source(&address, &port);
        EXPECT_EQ(ntohs(port), server.Port());  // the last datagram read
        if (c.session) {
            EXPECT_EQ(Logged("net: answer from port " + std::to_string(stranger.Port())),
                      c.stranger_taken);
        }
    }
}

TEST_F(TransportTest, RecordAndReplyMakeTheRoundTrip) {
    TestPeer peer;
    Connect(peer);
    Net_Set_Reliable(1);
    EXPECT_FALSE(Net_Receive_Step().taken);  // nothing waiting

    ASSERT_EQ(Net_Send_Msg("AK~1~", 5), 0);
    EXPECT_EQ(peer.Accept_Data(), (std::vector<std::string>{"AK~1~"}));
    EXPECT_EQ(Net_Get_Sequence_State().unacked, 1);

    // The reply acknowledges the record; taking it is a step of its own.
    ASSERT_TRUE(peer.Send_Data("S1"));
    ASSERT_TRUE(Net_Receive_Step().taken);
    EXPECT_EQ(Net_Get_Sequence_State().unacked, 0);
    EXPECT_EQ(Net_Rx_Idle(), 0);
    uint8_t buffer[Session_Take_Buffer_Bytes];
    int length = 0;
    EXPECT_EQ(Net_Take_Packet(buffer, sizeof(buffer), &length), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), 3), std::string("S1\0", 3));
    EXPECT_EQ(length, 2);
    EXPECT_EQ(Net_Rx_Idle(), 1);
    EXPECT_EQ(Net_Take_Packet(buffer, sizeof(buffer), &length), 0);

    ASSERT_TRUE(peer.Send_Data("S2"));
    // In order: the sync manager hears that the link is alive.
    const NetReceiveEvents e = Net_Receive_Step();
    EXPECT_TRUE(e.peer_alive);
    EXPECT_TRUE(e.arm_timers);
    EXPECT_FALSE(e.answer_ims);
    EXPECT_EQ(Receive_And_Take(), "S2");
    uint32_t address = 0;
    uint16_t port = 0;
    Net_Get_Last_Source(&address, &port);
    EXPECT_EQ(ntohl(address), NET_ADDRESS_LOOPBACK);
    EXPECT_EQ(ntohs(port), peer.Port());
}

TEST_F(TransportTest, WriteOnADeadSocketReportsTheLinkGoneOnce) {
    TestPeer peer;
    Connect(peer);
    Net_Set_Reliable(1);
    Net_Sock_Close(&Session_Block()->connect_socket);  // the socket dies under the session
    EXPECT_EQ(Net_Send_Msg("AK", 2), NET_ERR_WRITE);
    EXPECT_TRUE(Logged("e=148, Net_Sock_Write()=0x00000009"));
    EXPECT_TRUE(Net_Take_Link_Gone());
    EXPECT_FALSE(Net_Take_Link_Gone());
}

}  // namespace

// The echo test fills the window on purpose: in its client state a full window is neither
// logged nor noticed, and the refused record only beeps.
TEST_F(TransportTest, AFullWindowIsLoggedAndNoticedOutsideTheEchoTestOnly) {
    struct Case {
        const char* name;
        int state;
        bool told;  // logged, and the window's notice posted
    };
    const Case cases[] = {
        {"in a session", CLIENT_SESSION, true},
        {"in the echo test", CLIENT_ECHO_TEST, false},
    };
    const int state = Client_Get_State();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Net_Close_Session();
        Net_Transport_Init();
        TestPeer peer;
        Connect(peer);
        Net_Set_Reliable(1);
        Client_Set_State(c.state);
        const size_t notices = port_->Count(UWM_SCAN_BEEP);
        const size_t beeps = port_->Count(UWM_BEEP);
        const size_t from = Log().size();
        int refused = 0;
        for (int i = 0; i <= NET_TX_RING_SLOTS && refused == 0; ++i)
            refused = Net_Send_Data("AK~1~", 5);
        EXPECT_EQ(refused, NET_ERR_TX_FULL);
        EXPECT_EQ(port_->Count(UWM_SCAN_BEEP) - notices, c.told ? 1u : 0u);
        EXPECT_EQ(port_->Count(UWM_BEEP) - beeps, c.told ? 0u : 1u);
        EXPECT_EQ(Log().substr(from).find("txbuf full") != std::string::npos, c.told);
    }
    Client_Set_State(state);
}
