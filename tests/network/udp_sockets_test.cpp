// The socket layer: reads in both modes, drops, socket roles and ports, write failures,
// the own address and MAC helpers, and the session block's guards.
#include "network/udp_sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "basecode/mailbox.h"
#include "network/session_block.h"
#include "platform/device_registry.h"
#include "platform/net_adapters.h"
#include "platform/profile_store.h"
#include "support/test_peer.h"

namespace {

// Gives each test one client socket record, record_, for use with a TestPeer on loopback. It is
// read either straight from the socket or, once Net_Set_Socket_Mailbox has attached a mailbox,
// from records queued there. Tests of the session block's own sockets leave record_ unopened, so
// the close in TearDown must cope with that too.
class UdpSocketsTest : public NetTest {
  protected:
    // Tests that create a mailbox leave it attached to record_, so it is deleted here. Clearing
    // the adapters matters when a test ends with its fake still installed, as after a failed
    // ASSERT: the fake lived on that test's stack, and the platform must not keep pointing at it.
    void TearDown() override {
        Net_Sock_Close(&record_);
        if (record_.mailbox != nullptr) Mbx_Delete(record_.mailbox);
        Platform_Set_Net_Adapters(nullptr);
        NetTest::TearDown();
    }
    // Opens record_ aimed at the peer and aims the peer back.
    void Open(TestPeer& peer) {
        // The peer can be aimed back only after the open, which puts the bound port into
        // record_.local_port. Success is 1 here, while Net_Open_Connect gives 0.
        ASSERT_EQ(Net_Sock_Open(&record_, 0, NET_ADDRESS_LOOPBACK, peer.Port()), 1);
        peer.Aim(record_.local_port);
    }
    // Sends a full-size record whose length field is whatever the caller claims, so a length
    // beyond the data can be tried without writing past the array. Address and port are in network
    // byte order, as Net_Sock_Read hands them back.
    static void Queue(Mailbox* mailbox, int length, uint16_t port) {
        DatagramRecord r{};
        r.source_address = htonl(NET_ADDRESS_LOOPBACK);
        r.source_port = htons(port);
        r.length = length;
        std::memset(r.data, 'd', sizeof(r.data));
        ASSERT_EQ(Mbx_Send_Msg(mailbox, &r, sizeof(r), 0), 0);
    }

    UdpSocket record_;
};

TEST_F(UdpSocketsTest, ReadWithNothingWaitingReturnsAtOnceInBothModes) {
    TestPeer peer;
    Open(peer);
    uint8_t buffer[64];
    EXPECT_EQ(Net_Sock_Read(&record_, nullptr, nullptr, buffer, sizeof(buffer)), 0);

    Mailbox* mailbox = nullptr;
    ASSERT_EQ(Mbx_Create(&mailbox), 0);
    EXPECT_EQ(Net_Set_Socket_Mailbox(&record_, mailbox), 0);
    EXPECT_EQ(Net_Sock_Read(&record_, nullptr, nullptr, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(Net_Sock_Pending(&record_), 0);
    EXPECT_EQ(Net_Sock_Pending(nullptr), 0);
    // In mailbox mode the socket itself is never read.
    ASSERT_TRUE(peer.Send_Raw("abc", 3));
    // The peer's datagram sits in the socket, yet the read gives 0 because the mailbox is empty.
    // The 3 bytes read further down come from the queued record.
    EXPECT_EQ(Net_Sock_Read(&record_, nullptr, nullptr, buffer, sizeof(buffer)), 0);
    Queue(mailbox, 3, peer.Port());
    EXPECT_EQ(Net_Sock_Pending(&record_), 1);
    uint32_t address = 0;
    uint16_t port = 0;
    EXPECT_EQ(Net_Sock_Read(&record_, &address, &port, buffer, sizeof(buffer)), 3);
    EXPECT_EQ(address, htonl(NET_ADDRESS_LOOPBACK));
    EXPECT_EQ(ntohs(port), peer.Port());
}

// While the receive thread waits for room in its mailbox, what the server has in flight waits
// in the socket's receive buffer: a whole window of the longest datagrams, nothing lost.
TEST_F(UdpSocketsTest, TheReceiveBufferHoldsAServersWholeWindow) {
    constexpr int Window = NET_PRINTER_WINDOW;
    TestPeer peer;
    Open(peer);
    std::vector<uint8_t> datagram(NET_DATAGRAM_MAX, 'w');
    // All datagrams are sent before the first read, so the window has to fit into the receive
    // buffer at one time. The first byte carries the index, which lets the reads prove order as
    // well as number; a byte tells at most 256 apart, so Window must not exceed that.
    for (int i = 0; i < Window; ++i) {
        datagram[0] = static_cast<uint8_t>(i);
        ASSERT_TRUE(peer.Send_Raw(datagram.data(), datagram.size()));
    }
    std::vector<uint8_t> buffer(NET_DATAGRAM_MAX);
    for (int i = 0; i < Window; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(Net_Sock_Read(&record_, nullptr, nullptr, buffer.data(), NET_DATAGRAM_MAX),
                  NET_DATAGRAM_MAX);
        EXPECT_EQ(buffer[0], i);
    }
    EXPECT_FALSE(Logged("net: receive buffer of")) << Log();
}

// The read gives 0, the same as with nothing waiting, so the caller cannot tell the two apart. The
// preset 0x01020304 and 77 show that the sender is not filled in either.
TEST_F(UdpSocketsTest, EmptyDatagramGivesNothingAndNoAddress) {
    TestPeer peer;
    Open(peer);
    ASSERT_TRUE(peer.Send_Raw("", 0));
    uint8_t buffer[16];
    uint32_t address = 0x01020304;
    uint16_t port = 77;
    EXPECT_EQ(Net_Sock_Read(&record_, &address, &port, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(address, 0x01020304u);
    EXPECT_EQ(port, 77);
}

TEST_F(UdpSocketsTest, DatagramsLongerThanTheBufferAreDroppedAndCounted) {
    TestPeer peer;
    Open(peer);
    const std::vector<uint8_t> big(NET_DATAGRAM_MAX + 1, 'x');
    const std::vector<uint8_t> fits(NET_DATAGRAM_MAX, 'y');
    ASSERT_TRUE(peer.Send_Raw(big.data(), big.size()));
    ASSERT_TRUE(peer.Send_Raw(fits.data(), fits.size()));
    std::vector<uint8_t> buffer(NET_DATAGRAM_MAX);
    // One call passes over the 1031-byte datagram and returns the 1030-byte one behind it, so a
    // drop does not look like an empty read.
    EXPECT_EQ(Net_Sock_Read(&record_, nullptr, nullptr, buffer.data(), NET_DATAGRAM_MAX),
              NET_DATAGRAM_MAX);
    EXPECT_EQ(buffer, fits);
    EXPECT_TRUE(Logged("err: packet size. 1031!=1030"));

    // Mailbox mode: a record longer than the buffer, or than a record can be, is dropped.
    Mailbox* mailbox = nullptr;
    ASSERT_EQ(Mbx_Create(&mailbox), 0);
    Net_Set_Socket_Mailbox(&record_, mailbox);
    Queue(mailbox, 100, peer.Port());
    Queue(mailbox, DATAGRAM_MAX_BYTES + 1, peer.Port());
    Queue(mailbox, 50, peer.Port());
    // With room for 50 bytes, the record of 100 is too long for the buffer and the next one claims
    // more than a record can hold. This one call drops both and returns the third, which fits
    // exactly.
    EXPECT_EQ(Net_Sock_Read(&record_, nullptr, nullptr, buffer.data(), 50), 50);
    uint32_t foreign = 0;
    uint32_t oversize = 0;
    Net_Sock_Get_Drops(&foreign, &oversize);
    // One drop from the socket and two from the mailbox make 3: both modes feed the same counter.
    EXPECT_EQ(oversize, 3u);
    EXPECT_EQ(foreign, 0u);
}

// A receive thread queues a record cut after its data; a record shorter than its header or
// than the length it claims gives nothing, and only the bytes read are written.
TEST_F(UdpSocketsTest, MailboxRecordsEndAfterTheirDataAndShortOnesGiveNothing) {
    TestPeer peer;
    Open(peer);
    Mailbox* mailbox = nullptr;
    ASSERT_EQ(Mbx_Create(&mailbox), 0);
    Net_Set_Socket_Mailbox(&record_, mailbox);
    constexpr int Header = static_cast<int>(offsetof(DatagramRecord, data));
    struct Case {
        int claimed;  // the record's length field
        int message;  // bytes of the message
        int read;     // what the read gives
    };
    // In the fourth row the record claims 4 bytes but the message ends after 3, so the read gives
    // 0 and not a partial 3. The reverse is allowed: in the third row a whole record with length 1
    // gives 1 byte.
    const Case cases[] = {
        {3, Header + 3, 3},
        {DATAGRAM_MAX_BYTES, Header + DATAGRAM_MAX_BYTES, DATAGRAM_MAX_BYTES},
        {1, static_cast<int>(sizeof(DatagramRecord)), 1},  // whole records still read
        {4, Header + 3, 0},                                // cut short of its length
        {3, Header - 1, 0},                                // cut inside the header
        {0, Header, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claimed);
        SCOPED_TRACE(c.message);
        DatagramRecord r{};
        r.source_address = htonl(NET_ADDRESS_LOOPBACK);
        r.source_port = htons(peer.Port());
        r.length = c.claimed;
        std::memset(r.data, 'd', sizeof(r.data));
        ASSERT_EQ(Mbx_Send_Msg(mailbox, &r, c.message, 0), 0);
        // 0xAA marks bytes the read has not touched. The byte just after the data must still hold
        // it, so copying more of the record, which is filled with 'd' throughout, would show. That
        // byte exists only while DATAGRAM_MAX_BYTES is less than NET_DATAGRAM_MAX.
        std::vector<uint8_t> buffer(NET_DATAGRAM_MAX, 0xAA);
        EXPECT_EQ(Net_Sock_Read(&record_, nullptr, nullptr, buffer.data(), NET_DATAGRAM_MAX),
                  c.read);
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 'd'), c.read);
        EXPECT_EQ(buffer[static_cast<size_t>(c.read)], 0xAA);
        // A rejected record is consumed as well, so it cannot block the next one.
        EXPECT_EQ(Net_Sock_Pending(&record_), 0);
    }
}

// Walks one client port through two socket roles. The port the connect socket got is remembered
// across its close, and the session socket then binds the same number, so the server sees an
// unchanged client port. While connecting, the transport and query getters share the connect
// socket; closing it sets them to null.
TEST_F(UdpSocketsTest, SessionSocketBindsThePortTheConnectSocketGot) {
    TestPeer server;
    ASSERT_EQ(Net_Open_Connect(NET_ADDRESS_LOOPBACK, server.Port()), 0);
    UdpSocket* connect_socket = &Session_Block()->connect_socket;
    const uint16_t port = connect_socket->local_port;
    ASSERT_NE(port, 0);
    EXPECT_EQ(Net_Get_Session_Port(), port);
    EXPECT_TRUE(Logged("client port=" + std::to_string(port)));
    EXPECT_EQ(Net_Transport_Rx_Socket(), connect_socket);
    EXPECT_EQ(Net_Query_Tx_Socket(), connect_socket);
    EXPECT_EQ(Net_Close_Connect(), 0);
    EXPECT_EQ(Net_Transport_Tx_Socket(), nullptr);
    EXPECT_EQ(Net_Query_Rx_Socket(), nullptr);

    UdpSocket* session = &Session_Block()->session_socket;
    ASSERT_EQ(Net_Open_Session(NET_ADDRESS_LOOPBACK, server.Port()), 0);
    EXPECT_EQ(session->local_port, port);
    EXPECT_EQ(Net_Transport_Tx_Socket(), session);
    EXPECT_EQ(Net_Session_Thread_Socket(), session);
    EXPECT_NE(session->mailbox, nullptr);
    EXPECT_TRUE(session->run.load());

    // A session query meanwhile takes the connect socket and leaves the session alone.
    ASSERT_EQ(Net_Open_Query(NET_ADDRESS_LOOPBACK, server.Port()), 0);
    EXPECT_EQ(Net_Query_Tx_Socket(), connect_socket);
    // The session socket holds the remembered port at this time, so the query's socket has to get
    // another one.
    EXPECT_NE(connect_socket->local_port, port);
    EXPECT_EQ(Net_Close_Query(), 0);
    EXPECT_EQ(Net_Query_Tx_Socket(), nullptr);
    EXPECT_EQ(Net_Transport_Rx_Socket(), session);

    // The session answers through its receive thread.
    server.Aim(port);
    // The literal is split because hex escapes run on: \x00A4 in one piece would be a single
    // escape, not a zero byte and two letters. The length, six bytes plus those two, is passed
    // because the zero bytes would end a C string early.
    ASSERT_TRUE(
        server.Send_Raw("\xEE\x02\x01\x00\x00\x00"
                        "A4",
                        8));
    // The receive thread fills the mailbox in its own time and Net_Sock_Read does not wait, so a
    // read without this step could give 0.
    ASSERT_TRUE(Wait_Pending(session, 1));
    uint8_t buffer[32];
    EXPECT_EQ(Net_Sock_Read(session, nullptr, nullptr, buffer, sizeof(buffer)), 8);

    EXPECT_EQ(Net_Close_Session(), 0);
    EXPECT_EQ(session->socket, -1);
    EXPECT_FALSE(session->run.load());
    EXPECT_EQ(Net_Transport_Rx_Socket(), nullptr);
    EXPECT_EQ(Net_Session_Thread_Socket(), nullptr);
}

TEST_F(UdpSocketsTest, OpenFailureLeavesTheReferencesAlone) {
    // Hold a port without address reuse, so binding it again fails.
    const int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The port in the zeroed address is 0, so bind takes a free one and getsockname tells which.
    // That number becomes the client's configured port while holder still has it, so the failure
    // does not depend on some fixed port being busy.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(NET_ADDRESS_LOOPBACK);
    socklen_t size = sizeof(at);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0);
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&at), &size), 0);
    Load_Settings("client_session_port=" + std::to_string(ntohs(at.sin_port)) + "\r\n");

    EXPECT_EQ(Net_Open_Connect(NET_ADDRESS_LOOPBACK, 9), NET_ERR_CONNECT_SOCKET);
    EXPECT_EQ(Net_Transport_Tx_Socket(), nullptr);
    EXPECT_EQ(Session_Block()->connect_socket.socket, -1);
    EXPECT_TRUE(Logged("err: bind(), wsaerr="));
    close(holder);
}

// The socket layer reports; the transport whose write it was tells the sync manager.
TEST_F(UdpSocketsTest, WriteToADeadSocketIsReportedEachTime) {
    // record_ has not been opened yet, hence EBADF. The second write checks that an earlier
    // failure does not silence the next one.
    EXPECT_EQ(Net_Sock_Write(&record_, "x", 1), -1);
    EXPECT_EQ(Net_Sock_Last_Error(), EBADF);
    EXPECT_EQ(Net_Sock_Write(&record_, "x", 1), -1);
    EXPECT_EQ(Net_Sock_Last_Error(), EBADF);
    EXPECT_TRUE(Logged("net: not a socket - disconnecting from session"));

    TestPeer peer;
    Open(peer);
    EXPECT_EQ(Net_Sock_Write(&record_, "hello", 5), 5);
    PeerDatagram d;
    ASSERT_TRUE(peer.Receive(&d));
    EXPECT_EQ(d.length, 5);
}

// Addresses are in host byte order, so 0x0A000005 is 10.0.0.5. A netmask of 0 stands for an
// adapter that gives none.
NetAdapterInfo Adapter(uint32_t address, uint32_t netmask = 0) {
    NetAdapterInfo a;
    a.name = "eth0";
    a.address = address;
    a.netmask = netmask;
    a.gateway = 0x0A000001;
    a.has_mac = true;
    const uint8_t mac[6] = {0x00, 0xA0, 0xC6, 0x12, 0x34, 0x56};
    std::memcpy(a.mac, mac, sizeof(mac));
    return a;
}

TEST_F(UdpSocketsTest, OwnAddressPrefersAUsableAdapterAddress) {
    struct Case {
        const char* name;
        std::vector<NetAdapterInfo> adapters;
        std::vector<uint32_t> host;
        uint32_t expected;
    };
    const Case cases[] = {
        {"adapter address", {Adapter(0x0A000005)}, {0x0B000001}, 0x0A000005},
        {"reserved adapter address, host name elsewhere",
         {Adapter(0xC0A83765)},
         {0x0A010203},
         0x0A010203},
        {"host name skips loopback", {}, {NET_ADDRESS_LOOPBACK, 0x0A010204}, 0x0A010204},
        {"reserved everywhere: the adapter's all the same", {Adapter(0xC0A83766)}, {}, 0xC0A83766},
        {"nothing at all", {}, {}, NET_ADDRESS_LOOPBACK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNetAdapters fake;
        fake.Set_Adapters(c.adapters);
        fake.Set_Host("qvtest", c.host);
        Platform_Set_Net_Adapters(&fake);
        Net_Read_Adapter();
        EXPECT_EQ(Net_Get_Client_Ip(), c.expected);
        // The fake ends with this pass of the loop, so it is taken out before it goes out of
        // scope.
        Platform_Set_Net_Adapters(nullptr);
    }
}

TEST_F(UdpSocketsTest, NetmaskFallsBackToTheAddressClass) {
    struct Case {
        uint32_t adapter_mask;
        std::vector<uint32_t> host;
        uint32_t expected;
    };
    const Case cases[] = {
        {0xFFFFFC00, {0x0A000001}, 0xFFFFFC00}, {0, {0x0A000001}, 0xFF000000},
        {0, {0xAC100001}, 0xFFFF0000},          {0, {0xC0A80001}, 0xFFFFFF00},
        {0, {0xE0000001}, 0xFFFFFFFF},          {0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        FakeNetAdapters fake;
        fake.Set_Adapters({Adapter(0x0A000005, c.adapter_mask)});
        fake.Set_Host("qvtest", c.host);
        Platform_Set_Net_Adapters(&fake);
        Net_Read_Adapter();
        EXPECT_EQ(Net_Get_Netmask(), c.expected);
        EXPECT_EQ(Net_Get_Gateway(), 0x0A000001u);
        Platform_Set_Net_Adapters(nullptr);
    }
}

TEST_F(UdpSocketsTest, HostNameFailuresAreLoggedAndGiveNoAddress) {
    FakeNetAdapters fake;
    Platform_Set_Net_Adapters(&fake);
    fake.Set_Host("qvtest", {}, NET_HOST_NAME_FAILED);
    EXPECT_EQ(Net_Get_Ip_By_Hostname(), NET_ADDRESS_NONE);
    EXPECT_TRUE(Logged("Gethostname failed, wsaerr="));
    fake.Set_Host("qvtest", {}, NET_HOST_LOOKUP_FAILED);
    EXPECT_EQ(Net_Get_Ip_By_Hostname(), NET_ADDRESS_NONE);
    EXPECT_TRUE(Logged("Getting local IP address using hostname \"qvtest\" failed"));
    // The dial-up link's address is never the own address.
    Profile_Write_String("HKEY_LOCAL_MACHINE\\Comm\\ppp1\\Parms\\TcpIp", "IpAddress", "10.0.0.9");
    fake.Set_Host("qvtest", {0x0A000009, 0x0A00000A});
    EXPECT_EQ(Net_Get_Ip_By_Hostname(), htonl(0x0A00000A));
}

TEST_F(UdpSocketsTest, AddressTextRoundTrips) {
    EXPECT_EQ(Net_Ip_From_Text("192.168.1.20"), 0xC0A80114u);
    EXPECT_EQ(Net_Ip_From_Text("not an address"), NET_ADDRESS_NONE);
    char text[16];
    EXPECT_STREQ(Net_Ip_To_Text(text, sizeof(text), 0xC0A80114), "192.168.1.20");
    // Eight bytes hold seven characters and the terminator.
    char small[8];
    EXPECT_STREQ(Net_Ip_To_Text(small, sizeof(small), 0xC0A80114), "192.168");  // cut to fit
}

TEST_F(UdpSocketsTest, MacTextHelpers) {
    const uint8_t mac[6] = {0x00, 0xA0, 0xC6, 0x0B, 0xCD, 0xEF};
    // The separated form puts a colon after the last pair too: six times three characters plus the
    // terminator is 19.
    char text[19];
    Net_Mac_To_Hex(mac, text, 0);
    EXPECT_STREQ(text, "00A0C60BCDEF");
    Net_Mac_To_Hex(mac, text, 1);
    EXPECT_STREQ(text, "00:A0:C6:0B:CD:EF:");

    uint8_t parsed[6];
    Net_Mac_From_Hex("00a0c60bcdef", parsed);
    EXPECT_EQ(std::memcmp(parsed, mac, 6), 0);
    Net_Mac_From_Hex("00A0", parsed);  // short text: the missing pairs are 0
    EXPECT_EQ(parsed[1], 0xA0);
    EXPECT_EQ(parsed[2], 0);

    // Store flag 0: the device MAC; bytes 0 and 1 alone do not make it set.
    Net_Set_Mac_From_Text(u"AABB00000000", 0, 0);
    EXPECT_EQ(Net_Mac_Is_Set(), 0);
    Net_Set_Mac_From_Text(u"AABB00000001", 0, 0);
    EXPECT_EQ(Net_Mac_Is_Set(), 1);
    // The helper fills 12 cells and adds no terminator, so the comparison takes an explicit
    // length.
    char16_t cells[NET_MAC_TEXT_CELLS] = {};
    Net_Mac_To_Wide_Hex(cells);
    EXPECT_EQ(std::u16string(cells, 12), u"AABB00000001");
    EXPECT_EQ(cells[12], 0);  // never written

    uint8_t out[6];
    Net_Set_Mac_From_Text(u"112233445566", 1, 1);
    Net_Get_Configured_Mac(out);
    EXPECT_EQ(out[5], 0x66);
    Net_Get_Record_Mac(out);
    EXPECT_EQ(out[0], 0x11);
    Net_Get_Mac(out);
    EXPECT_EQ(out[5], 0x01);  // the device MAC is untouched
}

// The configured MAC comes from two sources in turn. With the no-MAC UID stored, the adapter's MAC
// is taken, told by its third byte C6. With a real UID stored and neither an adapter nor a device
// MAC, the UID's own digits are taken, ending in AB. The stored UID stays as it was both times.
TEST_F(UdpSocketsTest, StartupNeverTakesTheNoMacUidAsAMac) {
    FakeNetAdapters fake;
    fake.Set_Adapters({Adapter(0x0A000005)});
    Platform_Set_Net_Adapters(&fake);
    Profile_Write_String("Settings", Devreg_Uid_Value, NET_UID_NO_MAC);
    EXPECT_EQ(Net_Socket_Startup(), 1);
    uint8_t out[6];
    Net_Get_Configured_Mac(out);
    // The adapter's MAC became the configured one; the registry keeps the UID it has.
    EXPECT_EQ(out[2], 0xC6);
    EXPECT_EQ(Devreg_Stored_Uid(), NET_UID_NO_MAC);

    Devreg_Write_Uid("0011223344AB");
    fake.Set_Adapters({});
    Net_Set_Mac_From_Text(u"000000000000", 0, 0);  // no device MAC known
    EXPECT_EQ(Net_Socket_Startup(), 1);
    Net_Get_Configured_Mac(out);
    EXPECT_EQ(out[5], 0xAB);
    EXPECT_EQ(Devreg_Stored_Uid(), "0011223344AB");
}

TEST_F(UdpSocketsTest, DamagedGuardIsNamedInTheLog) {
    EXPECT_EQ(Session_Block_Check_Guards(), 0);
    const char* names[SESSION_GUARD_COUNT] = {"udp-2",     "upd-3",    "serv-in",  "serv-out",
                                              "serv-args", "serv-ret", "tx-buf",   "rx-buf",
                                              "tftp-mem",  "ini-buff", "sys menu", "low-sock"};
    for (int i = 0; i < SESSION_GUARD_COUNT; ++i)
        EXPECT_STREQ(Session_Guard_Name(i), names[i]);
    EXPECT_EQ(Session_Guard_Name(SESSION_GUARD_COUNT), nullptr);

    SessionBlock* block = Session_Block();
    EXPECT_EQ(block->report_size, SESSION_REPORT_BYTES);
    ASSERT_NE(block->report_buffer, nullptr);
    // A reply written one byte past its buffer lands on the next guard.
    char* volatile reply = block->reply;
    // reply is a volatile pointer so that the compiler cannot tie this memset to the size of the
    // buffer and warn about or alter the deliberate overrun. The extra byte reaches guard 4, which
    // is serv-args in the names above, counted from 0.
    std::memset(reply, 'r', SESSION_REPLY_BYTES + 1);
    EXPECT_EQ(Session_Block_First_Damaged_Guard(), 4);
    EXPECT_EQ(Session_Block_Check_Guards(), 1);
    EXPECT_TRUE(Logged("err: CM safety-mark(4) - [serv-args]"));
}

}  // namespace

// Reads a loopback adapter the first `loopback_reads` times, then a usable one.
class SettlingAdapters final : public NetAdapters {
  public:
    explicit SettlingAdapters(int loopback_reads) : loopback_left_(loopback_reads) {}
    bool Read_Adapter(const std::string&, NetAdapterInfo* out) override {
        *out = Adapter(loopback_left_-- > 0 ? NET_ADDRESS_LOOPBACK : 0x0A000005);
        return true;
    }
    std::vector<NetAdapterInfo> List() override { return {}; }
    // Reports success but no addresses, so the host name cannot supply a usable one in the
    // adapter's place.
    int Host_Addresses(std::string* host_name, std::vector<uint32_t>* addresses, int*) override {
        *host_name = "qvtest";
        addresses->clear();
        return NET_HOST_OK;
    }

  private:
    int loopback_left_;
};

TEST_F(UdpSocketsTest, ALoopbackAddressIsReadAgainBeforeItIsCalledADuplicate) {
    struct Case {
        int loopback_reads;  // the first read is the device MAC's own
        uint64_t slept_ms;
        bool logged;
    };
    // The sleeps fit one second before each new look, with three looks as the limit. The last row
    // does not settle within them, so the wait ends at 3000 and the duplicate is logged.
    const Case cases[] = {
        {0, 0, false},
        {2, 2000, false},  // settled on the second look
        {100, 3000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loopback_reads);
        SettlingAdapters adapters(c.loopback_reads);
        Platform_Set_Net_Adapters(&adapters);
        Net_Set_Mac_From_Text(u"AABB00000001", 0, 0);
        // Log and slept time run on over the cases, so both are measured from where this case
        // starts; otherwise an earlier case's line would count for a later one.
        const size_t logged_before = Log().size();
        const uint64_t slept = clock_->Slept_Ms();
        char16_t text[NET_MAC_TEXT_CELLS] = {};
        EXPECT_EQ(Net_Get_Device_Mac(text, 1, 0), 1);
        EXPECT_EQ(clock_->Slept_Ms() - slept, c.slept_ms);
        EXPECT_EQ(Log().find("err: possible duplicate IP!", logged_before) != std::string::npos,
                  c.logged);
        Platform_Set_Net_Adapters(nullptr);
    }
}
