// Network start and stop, the status block, the pinger choice, pinging, and finding an
// address from a MAC through the ARP table. Every echo and probe goes to the fakes; only
// sockets on 127.0.0.1 are real.
#include "network/net_start.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "basecode/wakeup_event.h"
#include "encryption/session_cipher.h"
#include "network/net_pump.h"
#include "network/out_of_range.h"
#include "network/packet_transport.h"
#include "network/session_block.h"
#include "network/session_end.h"
#include "network/sync_manager.h"
#include "network/udp_sockets.h"
#include "platform/arp_table.h"
#include "platform/icmp.h"
#include "platform/net_adapters.h"
#include "support/loopback_udp.h"
#include "support/test_device_platform.h"
#include "support/test_peer.h"

namespace {

// Addresses are plain numbers with the first part in the top byte: 0x0A01024D is 10, 1, 2, 0x4D =
// 77. Own, Gateway and Stranger share the /24 network that Set_Adapter gives; Server lies outside
// it.
constexpr uint32_t Own = 0x0A01024D;       // 10.1.2.77
constexpr uint32_t Gateway = 0x0A010201;   // 10.1.2.1
constexpr uint32_t Server = 0x0A090807;    // 10.9.8.7
constexpr uint32_t Stranger = 0x0A010263;  // 10.1.2.99
constexpr uint8_t Own_Mac[6] = {0x00, 0xA0, 0xC6, 0x11, 0x22, 0x33};

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The platform is handed raw pointers to the fakes held here, so they must be installed before
// Net_Init and taken out again before the fixture is destroyed.
class NetStartTest : public NetTest {
  protected:
    void SetUp() override {
        arp_port_ = Free_Udp_Port();  // the probe socket's fixed port
        // Added before the base SetUp, because the tests that load no settings of their own
        // already expect this server address. The 30 of stats_timeout comes back as 300 ticks in
        // the Net_Init test.
        settings_ +=
            "host_ip=10.9.8.7\r\nstats_timeout=30\r\narp_port=" + std::to_string(arp_port_) +
            "\r\n";
        NetTest::SetUp();
        Set_Adapter(Gateway);
        Platform_Set_Net_Adapters(&adapters_);
        Platform_Set_Icmp(&icmp_);
        Platform_Set_Arp_Table(&arp_);
        // Set to a state other than idle first, so the check after Net_Init shows that Net_Init
        // itself brought it back to idle.
        Oor_Set_State(OOR_SCREEN);
        Net_Init();
        EXPECT_EQ(Oor_Get_State(), OOR_IDLE);
    }
    // The order matters: the network stops while the fakes are still installed, then their
    // pointers are cleared, and the base class is torn down last.
    void TearDown() override {
        Net_Stop();
        // A test that loads ICMP itself, or restarts the network with Net_Init, leaves it
        // loaded past Net_Stop; the next test's start must ask the stand-in afresh.
        ToolsPing_Unload_Icmp();
        Platform_Set_Arp_Table(nullptr);
        Platform_Set_Icmp(nullptr);
        Platform_Set_Net_Adapters(nullptr);
        Crypt_Set_Mode(CRYPT_MODE_OFF);
        NetTest::TearDown();
    }
    // Replaces the whole adapter list with this one entry. A gateway of 0 stands for an adapter
    // without one, which the status block reports as "gateway: none". A running network has to be
    // stopped and started again to choose by the new values.
    void Set_Adapter(uint32_t gateway) {
        NetAdapterInfo a;
        a.name = "wlan0";
        a.address = Own;
        a.netmask = 0xFFFFFF00;
        a.gateway = gateway;
        std::memcpy(a.mac, Own_Mac, sizeof(Own_Mac));
        a.has_mac = true;
        adapters_.Set_Adapters({a});
    }
    // Each line appears after the one before it, from byte from of the log on.
    void Expect_In_Order(const std::vector<std::string>& lines, size_t from = 0) {
        const std::string log = Log();
        size_t at = from;
        for (const std::string& line : lines) {
            // The search continues behind the previous hit, so a text listed twice must also be
            // logged twice. A failed ASSERT here leaves just this helper; the calling test runs
            // on.
            const size_t found = log.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line;
            at = found + line.size();
        }
    }

    FakeNetAdapters adapters_;
    FakeIcmpEcho icmp_;
    FakeArpTable arp_;
    uint16_t arp_port_ = 0;
};

TEST_F(NetStartTest, StartLogsTheStatusBlockOnceAndChoosesTheGateway) {
    // A round trip of 0 is the edge case: the gateway must still count as answering, although 0 is
    // also how a ping reports no answer.
    icmp_.Answer(Gateway, 0);
    Oor_Set_State(OOR_SCREEN);
    EXPECT_EQ(Net_Start(), 0);
    EXPECT_EQ(Net_Is_Started(), 1);
    EXPECT_EQ(Net_Get_State(), NET_STATE_ONLINE);
    EXPECT_EQ(Oor_Get_State(), OOR_IDLE);
    Expect_In_Order({"------- tcp/ip -------", "service: DC211401", "ether addr: 00-A0-C6-11-22-33",
                     "ip addr: 10.1.2.77", "netmask: 255.255.255.0", "gateway: 10.1.2.1 (default)",
                     "pinger: gateway", "pinger ip: 10.1.2.1"});
    EXPECT_EQ(Net_Get_Server_Address(), Server);
    EXPECT_EQ(Net_Get_Pinger_Address(), Gateway);
    EXPECT_EQ(Net_Pinger_Is_Gateway(), 1);
    EXPECT_EQ(Net_Pinger_Is_Server(), 0);
    // One echo in total: the gateway answered the first try, so neither a second try nor the
    // server was needed.
    EXPECT_EQ(icmp_.Echoes(), std::vector<uint32_t>({Gateway}));

    // A second start does nothing.
    EXPECT_EQ(Net_Start(), 0);
    EXPECT_EQ(Count(Log(), "------- tcp/ip -------"), 1u);
    EXPECT_EQ(icmp_.Echoes().size(), 1u);
}

TEST_F(NetStartTest, PingerIsTheGatewayElseTheServerElseNone) {
    // Each address gets up to two tries, the gateway before the server. When only the server
    // answers, that makes two gateway echoes and one server echo; without a gateway the two tries
    // go to the server alone.
    struct Case {
        const char* name;
        uint32_t adapter_gateway;
        bool gateway_answers;
        bool server_answers;
        uint32_t pinger;
        int gateway_echoes;
        int server_echoes;
        const char* gateway_line;
        const char* pinger_line;
    };
    const Case cases[] = {
        {"gateway answers", Gateway, true, true, Gateway, 1, 0, "gateway: 10.1.2.1 (default)",
         "pinger ip: 10.1.2.1"},
        {"server answers", Gateway, false, true, Server, 2, 1, "gateway: 10.1.2.1 (default)",
         "pinger ip: 10.9.8.7"},
        {"nobody answers", Gateway, false, false, 0, 2, 2, "gateway: 10.1.2.1 (default)",
         "pinger ip: 0.0.0.0"},
        {"no gateway, server silent", 0, false, false, 0, 0, 2, "gateway: none",
         "pinger ip: 0.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Net_Stop();
        // The log keeps growing from case to case, so the search starts at its present end;
        // otherwise lines of an earlier case could satisfy this one.
        const size_t log_from = Log().size();
        // A new fake for each case starts with no answers and no recorded echoes, so the counts
        // below belong to this start alone.
        FakeIcmpEcho icmp;
        Platform_Set_Icmp(&icmp);
        Set_Adapter(c.adapter_gateway);
        if (c.gateway_answers) icmp.Answer(Gateway, 2);
        if (c.server_answers) icmp.Answer(Server, 2);
        ASSERT_EQ(Net_Start(), 0);
        EXPECT_EQ(Net_Get_Pinger_Address(), c.pinger);
        EXPECT_EQ(Net_Pinger_Is_Gateway(), c.pinger == Gateway ? 1 : 0);
        EXPECT_EQ(Net_Pinger_Is_Server(), c.pinger == Server ? 1 : 0);
        EXPECT_EQ(icmp.Echo_Count(Gateway), c.gateway_echoes);
        EXPECT_EQ(icmp.Echo_Count(Server), c.server_echoes);
        Expect_In_Order({c.gateway_line, c.pinger_line}, log_from);
        // Stop while the local fake still exists, then put the fixture's fake back, because the
        // local one is destroyed at the end of this pass.
        Net_Stop();
        Platform_Set_Icmp(&icmp_);
    }
}

TEST_F(NetStartTest, RouterSettingOverridesTheAdapterGateway) {
    Load_Settings(settings_ + "[Protocol TCPIP]\r\nip_router=10.1.2.254\r\n");
    icmp_.Answer(0x0A0102FE, 1);
    ASSERT_EQ(Net_Start(), 0);
    EXPECT_EQ(Net_Get_Gateway_Address(), 0x0A0102FEu);
    EXPECT_TRUE(Logged("gateway: 10.1.2.254 (default)"));
    // The adapter's gateway is replaced, not kept as a second choice: it gets no echo at all.
    EXPECT_EQ(icmp_.Echo_Count(Gateway), 0);

    // A router text that is no address is reported and the adapter's gateway is used.
    Net_Stop();
    Load_Settings(settings_ + "[Protocol TCPIP]\r\nip_router=router.local\r\n");
    ASSERT_EQ(Net_Start(), 0);
    EXPECT_EQ(Net_Get_Gateway_Address(), Gateway);
    EXPECT_TRUE(Logged("err: ip_router=|router.local| is not an address"));
}

TEST_F(NetStartTest, ServerAddressTextMustBeFourNumbersAndAHostNumber) {
    struct Case {
        const char* text;
        uint32_t address;
    };
    // The last part may be neither 0 nor 255, the network and broadcast numbers of a /24. Spaces,
    // trailing characters and a missing or fifth part are refused, and so is "0007": its value
    // would fit, but it has four digits.
    const Case cases[] = {
        {"10.9.8.7", Server},  {"192.168.0.1", 0xC0A80001},
        {"10.9.8.0", 0},       {"10.9.8.255", 0},
        {"10.9.8.7x", 0},      {"10.9.8.7 ", 0},
        {" 10.9.8.7", 0},      {"10.9.8", 0},
        {"10.9.8.7.6", 0},     {"300.9.8.7", 0},
        {"10.9.8.0007", 0},    {"-1.9.8.7", 0},
        {"server.example", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Net_Server_Address_From_Text(c.text), c.address);
    }
    EXPECT_EQ(Net_Server_Address_From_Text(nullptr), 0u);

    std::string settings = settings_;
    settings.replace(settings.find("host_ip=10.9.8.7"), 16, "host_ip=10.9.8.0");
    Load_Settings(settings);
    // An unusable server address does not make the start fail; the server address is simply 0.
    ASSERT_EQ(Net_Start(), 0);
    EXPECT_EQ(Net_Get_Server_Address(), 0u);
}

TEST_F(NetStartTest, MissingWlanServiceEndsTheBlockAfterItsHeading) {
    TestDevicePlatform device;
    device.wlan_service = [] { return std::string(); };
    // A result of 1 does not mean that nothing was started: the network counts as started all the
    // same, so a later Net_Stop still has work to do.
    EXPECT_EQ(Net_Start(), 1);
    EXPECT_EQ(Net_Is_Started(), 1);
    EXPECT_TRUE(Logged("------- tcp/ip -------"));
    EXPECT_FALSE(Logged("service:"));
    EXPECT_FALSE(Logged("pinger ip:"));
}

TEST_F(NetStartTest, StopClosesTheSessionSocketWithItsThreadAndUnloadsIcmp) {
    icmp_.Answer(Gateway, 1);
    ASSERT_EQ(Net_Start(), 0);
    TestPeer peer;
    Connect(peer);
    // The session is opened so that its socket and the thread's socket exist before the stop;
    // otherwise the checks for -1 and null would prove nothing.
    ASSERT_EQ(Net_Open_Session(NET_ADDRESS_LOOPBACK, peer.Port()), 0);
    ASSERT_NE(Net_Session_Thread_Socket(), nullptr);
    Oor_Set_State(OOR_SCREEN);
    Net_Stop();
    EXPECT_EQ(Net_Is_Started(), 0);
    EXPECT_EQ(Net_Get_State(), NET_STATE_STOPPED);
    EXPECT_EQ(Session_Block()->session_socket.socket, -1);
    EXPECT_EQ(Net_Session_Thread_Socket(), nullptr);
    EXPECT_EQ(Net_Transport_Rx_Socket(), nullptr);
    EXPECT_EQ(Net_Transport_Tx_Socket(), nullptr);
    EXPECT_EQ(Oor_Get_State(), OOR_IDLE);
    // Unloaded: even an answering address gets no echo.
    uint32_t rtt = 0;
    EXPECT_EQ(ToolsPing_Send_Echo(Gateway, 50, &rtt, nullptr, 0), 0);
    // The one echo is the gateway ping from Net_Start; the call above added none.
    EXPECT_EQ(icmp_.Echo_Count(Gateway), 1);
    // Stopping again changes nothing.
    Net_Set_State(NET_STATE_POWER_UP);
    // The state was changed by hand beforehand. A stop that ran its steps again would set it to
    // NET_STATE_STOPPED, so the surviving value shows that the second call returns early.
    Net_Stop();
    EXPECT_EQ(Net_Get_State(), NET_STATE_POWER_UP);
}

TEST_F(NetStartTest, StopClosesTheConnectSocket) {
    ASSERT_EQ(Net_Start(), 0);
    TestPeer peer;
    Connect(peer);
    Net_Stop();
    // No session was opened in this test, so the stop has to close the connect socket itself and
    // clear the receive pointers that referred to it.
    EXPECT_EQ(Session_Block()->connect_socket.socket, -1);
    EXPECT_EQ(Net_Transport_Rx_Socket(), nullptr);
    EXPECT_EQ(Net_Query_Rx_Socket(), nullptr);
}

// Each piece of state is first moved away from its initial value, so that the checks after
// Net_Init cannot pass by accident.
TEST_F(NetStartTest, InitLeavesTheTransportStoppedAndUnkeyed) {
    ASSERT_EQ(Net_Start(), 0);
    Net_Set_Reliable(1);
    Sync_Link_Gone();
    ASSERT_EQ(Sync_Get_State(), SYNC_STATE_ABORT);
    Crypt_Set_Mode(CRYPT_MODE_BLOWFISH);
    ASSERT_EQ(Crypt_Set_Key(1234, 8), 0);
    ASSERT_TRUE(Crypt_Blowfish_Keyed());
    // Moves the clock on from the Net_Init in SetUp. A next stats time left over from that call
    // would be five ticks too early for the check below.
    for (int i = 0; i < 5; ++i)
        Timer_Advance_Tick();
    Oor_Set_State(OOR_SCREEN);

    EXPECT_EQ(Net_Init(), 0);
    EXPECT_EQ(Net_Get_State(), NET_STATE_STOPPED);
    EXPECT_EQ(Net_Is_Started(), 0);
    EXPECT_EQ(Net_Get_Reliable(), 0);
    EXPECT_FALSE(Crypt_Blowfish_Keyed());
    EXPECT_EQ(Sync_Get_State(), SYNC_STATE_WATCH);
    EXPECT_EQ(Oor_Get_State(), OOR_IDLE);
    // 30 from stats_timeout at ten ticks each gives 300, counted from the current tick rather than
    // from zero.
    EXPECT_EQ(Net_Get_Next_Stats_Time(), Timer_Get_Ticks() + 300);
}

TEST_F(NetStartTest, AResumeRunsThePowerUpStepOnlyOnceTheNetworkHasStarted) {
    struct Case {
        const char* name;
        bool started;
        int disconnect_code;
        int net_state;  // after the pump's next pass
        int sync_state;
    };
    const Case cases[] = {
        {"not started", false, 0, NET_STATE_STOPPED, SYNC_STATE_WATCH},
        {"started", true, 0, NET_STATE_ONLINE, SYNC_STATE_WATCH},
        // The session the server ended still waits for the user.
        {"session ended", true, DISCONNECT_SESSION_ENDED, NET_STATE_SESSION_ENDED,
         SYNC_STATE_SESSION_ENDED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t log_before = Log().size();
        if (c.started) Net_Start();
        Connect_Set_Disconnect_Code(c.disconnect_code);
        // Taken as a baseline, since starting the network may already have left wakeups pending;
        // only the increase by one is checked.
        const int wakeups = Event_Pending();
        EXPECT_EQ(System_Power_Up(), 1);
        EXPECT_EQ(Event_Pending(), wakeups + 1) << "the client thread is woken for it";
        // System_Power_Up records a request and wakes the client thread; the power-up step itself
        // runs in this pass. The request is used up even when the network is not started, so it
        // cannot fire after a later start.
        Net_Pump_Pass();
        EXPECT_EQ(Net_Get_State(), c.net_state);
        EXPECT_EQ(Sync_Get_State(), c.sync_state);
        EXPECT_EQ(Log().find("<- pwr_up, cc=0", log_before) != std::string::npos, c.started);
        EXPECT_FALSE(Net_Take_Power_Up_Request()) << "taken once";
        Connect_Set_Disconnect_Code(0);
        Net_Stop();
        // Net_Stop alone is not relied on to reset the sync state: the last case ends in
        // SYNC_STATE_SESSION_ENDED, and each case has to begin from the watching state.
        Sync_Init();
    }
}

TEST_F(NetStartTest, PingTriesStopAtTheFirstAnswerAndCountAZeroTripAsOne) {
    // ICMP is loaded directly, without Net_Start, which shows that Net_Ping_Tries needs the
    // library but not a started network.
    ASSERT_EQ(ToolsPing_Load_Icmp(), 1);
    icmp_.Answer(Gateway, 0);
    icmp_.Answer(Server, 7);
    // The result is the round trip, with 0 meaning no answer. A real trip of 0 is therefore raised
    // to 1, or the caller would take it for a failure.
    EXPECT_EQ(Net_Ping_Tries(Gateway, 3), 1u);
    EXPECT_EQ(Net_Ping_Tries(Server, 3), 7u);
    EXPECT_EQ(Net_Ping_Tries(Stranger, 3), 0u);
    EXPECT_EQ(Net_Ping_Tries(0, 3), 0u);
    EXPECT_EQ(Net_Ping_Tries(NET_ADDRESS_NONE, 3), 0u);
    // Gateway and Server stop after one echo each, Stranger uses all three tries, and the two
    // addresses that name no host are rejected before an echo is sent.
    EXPECT_EQ(icmp_.Echoes(),
              std::vector<uint32_t>({Gateway, Server, Stranger, Stranger, Stranger}));
}

TEST_F(NetStartTest, PingHostRetriesUntilItsTicksHavePassed) {
    EXPECT_EQ(Net_Ping_Host(Stranger, 3), 0);  // not started: no echo
    EXPECT_EQ(icmp_.Echo_Count(Stranger), 0);
    ASSERT_EQ(Net_Start(), 0);

    // Each failed attempt is a 50 ms echo wait and a 50 ms pause: three fit in 3 ticks.
    EXPECT_EQ(Net_Ping_Host(Stranger, 3), 0);
    // Two waits of 50 ms make 100 ms, or one tick, per attempt, so the limit of 3 ticks ends the
    // loop after the third.
    EXPECT_EQ(icmp_.Echo_Count(Stranger), 3);
    Expect_In_Order({"ping: failed attempt #1", "ping: [Connection timed out]",
                     "ping: failed attempt #2", "ping: failed attempt #3"});
    EXPECT_FALSE(Logged("ping: failed attempt #4"));

    // The tick count ends the wait too, when the ticks run ahead of the clock.
    icmp_.On_Echo([](uint32_t) {
        for (int i = 0; i < 10; ++i)
            Timer_Advance_Tick();
    });
    // The callback moves the clock ten ticks during the first echo, which uses up the whole limit:
    // one more echo, 3 + 1 = 4 in total.
    EXPECT_EQ(Net_Ping_Host(Stranger, 10), 0);
    EXPECT_EQ(icmp_.Echo_Count(Stranger), 4);

    // An answer on the third attempt ends the wait with success.
    int echoes = 0;
    // The answer is registered from inside the echo callback and already counts for that same
    // echo, so the third attempt succeeds.
    icmp_.On_Echo([this, &echoes](uint32_t a) {
        if (++echoes == 3) icmp_.Answer(a, 4);
    });
    EXPECT_EQ(Net_Ping_Host(Stranger, 50), 1);
    EXPECT_EQ(echoes, 3);
}

TEST_F(NetStartTest, RefusedIcmpIsReportedAndEveryEchoFailsWithItsReason) {
    icmp_.Set_Available(false, EACCES);
    // The gateway would answer, so the missing pinger below can only come from ICMP being refused.
    icmp_.Answer(Gateway, 1);
    ASSERT_EQ(Net_Start(), 0);
    EXPECT_TRUE(
        Logged("Failed to load library (pings need the user's group in "
               "net.ipv4.ping_group_range or the CAP_NET_RAW capability"));
    EXPECT_EQ(Net_Get_Pinger_Address(), 0u);
    EXPECT_TRUE(icmp_.Echoes().empty());
    // The attempt fails before it reaches the fake, and the logged reason is the text for the
    // EACCES set above rather than a timeout.
    EXPECT_EQ(Net_Ping_Host(Gateway, 1), 0);
    EXPECT_TRUE(Logged("ping: [Permission denied]"));
}

TEST_F(NetStartTest, ShutdownEndsPingAndSweepAtOnce) {
    ASSERT_EQ(Net_Start(), 0);
    // The shutdown request arrives in the middle of the first attempt, so the loop must check for
    // it between attempts instead of using up its 600 ticks.
    icmp_.On_Echo([](uint32_t) { System_Request_Shutdown(); });
    EXPECT_EQ(Net_Ping_Host(Stranger, 600), 0);
    EXPECT_EQ(icmp_.Echo_Count(Stranger), 1);
    uint32_t out = 0;
    // The request is still set from the ping above, so the sweep gives up before its first probe
    // and reports not found.
    EXPECT_EQ(Net_Rarp_Lookup("00A0C6AABBCC", &out), 1);
    EXPECT_TRUE(arp_.Probes().empty());
}

// Taking the MAC as a reference to an array of six lets the compiler reject an array of another
// length.
ArpEntry Entry(uint32_t address, const uint8_t (&mac)[6], bool complete) {
    ArpEntry e;
    e.address = address;
    std::memcpy(e.mac, mac, 6);
    e.complete = complete;
    return e;
}

TEST_F(NetStartTest, ArpLookupMatchesCompleteEntriesIgnoringCase) {
    const uint8_t mac[6] = {0x00, 0xA0, 0xC6, 0xAA, 0xBB, 0xCC};
    const uint8_t other[6] = {0x00, 0xA0, 0xC6, 0xAA, 0xBB, 0xCD};
    // The first three entries carry the wanted MAC but must be passed over: one is incomplete and
    // two have an address that names no host. The fourth differs in the last byte, so just the
    // fifth can match.
    arp_.Set_Entries({Entry(0x0A010205, mac, false), Entry(NET_ADDRESS_NONE, mac, true),
                      Entry(0, mac, true), Entry(0x0A010206, other, true),
                      Entry(0x0A010207, mac, true)});
    uint32_t out = 0;
    EXPECT_EQ(Net_Arp_Lookup("00a0c6aabbcc", &out), 0);
    EXPECT_EQ(out, 0x0A010207u);
    out = 0;
    EXPECT_EQ(Net_Arp_Lookup("00A0C6AABBCE", &out), 1);
    EXPECT_EQ(Net_Arp_Lookup("00A0C6AABBCC00", &out), 1);  // a longer text is another MAC
    // Neither failed lookup wrote to the output; it keeps the 0 set before them.
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(Net_Arp_Lookup(nullptr, &out), 1);

    arp_.Set_Read_Error(EACCES);
    // A table that cannot be read gives the same result as a MAC that is not found; the log line
    // with the error number, 13 for EACCES, tells them apart.
    EXPECT_EQ(Net_Arp_Lookup("00A0C6AABBCC", &out), 1);
    EXPECT_TRUE(Logged("GetIpNetTable failed with error: 13"));
}

TEST_F(NetStartTest, SweepProbesTheOwnNetworkAndLooksUpEveryFiftyProbes) {
    const uint8_t mac[6] = {0x00, 0xA0, 0xC6, 0xAA, 0xBB, 0xCC};
    // Probing starts at host 1 and leaves out the own host 77, so each host above 77 comes one
    // probe earlier than its number: 120 is probe 119.
    arp_.Learn_On_Probe(0x0A010278, mac);  // 10.1.2.120: the 119th probe
    uint32_t out = 0;
    EXPECT_EQ(Net_Rarp_Lookup("00A0C6AABBCC", &out), 0);
    EXPECT_EQ(out, 0x0A010278u);
    const std::vector<uint32_t> probes = arp_.Probes();
    ASSERT_EQ(probes.size(), 150u);  // found at the lookup after the 150th
    EXPECT_EQ(probes.front(), 0x0A010201u);
    EXPECT_EQ(probes.back(), 0x0A010297u);  // 10.1.2.151: the own .77 was skipped
    for (const uint32_t p : probes)
        EXPECT_NE(p, Own);
    // One table read after each of the probes 50, 100 and 150. The entry learned at probe 119 is
    // seen at the third.
    EXPECT_EQ(arp_.Reads(), 3);
    EXPECT_EQ(arp_.Last_Probe_Bytes(), "RARP");
    EXPECT_EQ(arp_.Last_Probe_Port(), arp_port_);
}

TEST_F(NetStartTest, SweepLooksUpOnceMoreAfterItsLastProbes) {
    const uint8_t mac[6] = {0x00, 0xA0, 0xC6, 0xAA, 0xBB, 0xCC};
    // Host 254 is the 253rd and last probe, after the last lookup of the fifty.
    arp_.Learn_On_Probe(0x0A0102FE, mac);
    uint32_t out = 0;
    EXPECT_EQ(Net_Rarp_Lookup("00A0C6AABBCC", &out), 0);
    EXPECT_EQ(out, 0x0A0102FEu);
    EXPECT_EQ(arp_.Probes().size(), 253u);
    // Hosts 1 to 254 without the own one make 253 probes: five reads, after 50 to 250, and a sixth
    // after the last three probes.
    EXPECT_EQ(arp_.Reads(), 6);

    // Nobody has the MAC: the whole sweep, then not found.
    FakeArpTable empty;
    Platform_Set_Arp_Table(&empty);
    EXPECT_EQ(Net_Rarp_Lookup("00A0C6AABBCD", &out), 1);
    EXPECT_EQ(empty.Probes().size(), 253u);
    // The local fake dies with this test body, while TearDown still runs afterwards, so the
    // fixture's fake goes back in.
    Platform_Set_Arp_Table(&arp_);
}

TEST_F(NetStartTest, FailedProbeEndsTheSweep) {
    const uint8_t mac[6] = {0x00, 0xA0, 0xC6, 0xAA, 0xBB, 0xCC};
    arp_.Fail_Probe(0x0A01020A);
    uint32_t out = 0;
    EXPECT_EQ(Net_Rarp_Lookup("00A0C6AABBCC", &out), 1);
    // The failing address is host 10, below the skipped 77, so it is the tenth probe; the fake
    // counts the failed one too.
    EXPECT_EQ(arp_.Probes().size(), 10u);

    // What the probes before the failure taught the table is still found.
    FakeArpTable table;
    table.Fail_Probe(0x0A01020A);
    table.Learn_On_Probe(0x0A010205, mac);
    Platform_Set_Arp_Table(&table);
    // Fewer than fifty probes were sent, so no regular lookup took place. Host 5 is found by the
    // final lookup, which must therefore run after a failed probe as well.
    EXPECT_EQ(Net_Rarp_Lookup("00A0C6AABBCC", &out), 0);
    EXPECT_EQ(out, 0x0A010205u);
    Platform_Set_Arp_Table(&arp_);
}

}  // namespace
