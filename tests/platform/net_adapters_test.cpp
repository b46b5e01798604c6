// Adapter queries: the parsers of the system files, the real reader on the loopback
// interface with its files pointed into the test folder, and the installable fake.
#include "platform/net_adapters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_home.h"

namespace {

TEST(NetAdaptersTest, MacTextParsesOnlySixColonSeparatedPairs) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"00:a0:c6:12:34:56", true},  {"00:A0:C6:12:34:56\n", true}, {"00:a0:c6:12:34", false},
        {"00-a0-c6-12-34-56", false}, {"00:a0:c6:12:34:56x", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t mac[NET_MAC_BYTES] = {};
        EXPECT_EQ(RealNetAdapters::Parse_Mac(c.text, mac), c.ok);
        if (c.ok) {
            EXPECT_EQ(mac[1], 0xA0);
            EXPECT_EQ(mac[5], 0x56);
        }
    }
}

const char* const Route_Table =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
    "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
    "eth0\t00000000\t FE01A8C0\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
    "eth1\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";

TEST(NetAdaptersTest, DefaultGatewayIsTheUpGatewayRouteOfTheInterface) {
    EXPECT_EQ(RealNetAdapters::Parse_Default_Gateway(Route_Table, "wlan0"), 0xC0A80101u);
    EXPECT_EQ(RealNetAdapters::Parse_Default_Gateway(Route_Table, "eth1"), 0x0A000001u);
    // A default route without the gateway flag is no gateway.
    EXPECT_EQ(RealNetAdapters::Parse_Default_Gateway(Route_Table, "eth0"), 0u);
    EXPECT_EQ(RealNetAdapters::Parse_Default_Gateway(Route_Table, "ppp0"), 0u);
}

class RealNetAdaptersTest : public QvTest {};

TEST_F(RealNetAdaptersTest, NamedLoopbackAdapterWithItsFiles) {
    home_.Write_File("net/lo/address", "00:11:22:33:44:55\n");
    home_.Write_File("route", std::string(Route_Table) +
                                  "lo\t00000000\t0101007F\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    RealNetAdapters real(home_.Path("net"), home_.Path("route"));
    NetAdapterInfo lo;
    ASSERT_TRUE(real.Read_Adapter("lo", &lo));
    EXPECT_EQ(lo.name, "lo");
    EXPECT_EQ(lo.address, 0x7F000001u);
    EXPECT_EQ(lo.netmask, 0xFF000000u);
    EXPECT_EQ(lo.gateway, 0x7F000101u);
    ASSERT_TRUE(lo.has_mac);
    EXPECT_EQ(lo.mac[5], 0x55);

    // Loopback is never the default choice.
    NetAdapterInfo any;
    if (real.Read_Adapter("", &any)) {
        EXPECT_NE(any.address >> 24, 127u);
    }
}

TEST_F(RealNetAdaptersTest, InstalledFakeAnswersUntilRemoved) {
    FakeNetAdapters fake;
    NetAdapterInfo a;
    a.name = "wlan0";
    a.address = 0x0A000002;
    fake.Set_Adapters({a});
    fake.Set_Host("handheld", {0x0A000002});
    Platform_Set_Net_Adapters(&fake);
    NetAdapterInfo got;
    ASSERT_TRUE(Platform_Net_Adapters().Read_Adapter("eth9", &got));
    EXPECT_EQ(got.name, "wlan0");
    std::string name;
    std::vector<uint32_t> addresses;
    int error = 0;
    EXPECT_EQ(Platform_Net_Adapters().Host_Addresses(&name, &addresses, &error), NET_HOST_OK);
    EXPECT_EQ(name, "handheld");
    EXPECT_EQ(fake.Adapter_Reads(), 1);
    Platform_Set_Net_Adapters(nullptr);
    EXPECT_NE(&Platform_Net_Adapters(), static_cast<NetAdapters*>(&fake));
}

}  // namespace
