/*
 * Asks for adapter state from a small folder tree built in the test home, which works because the
 * queries take the root folder as a parameter. SetUp writes one folder per adapter, and the tests
 * compare the answers, the MAC bytes and the log lines.
 */
#include "platform/adapter_queries.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "support/logged_test.h"

namespace {

class AdapterQueriesTest : public LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        // eth0 is up with a cable, wlan0 up without a link, down0 is down (its carrier
        // cannot be read).
        home_.Write_File("net/eth0/carrier", "1\n");
        home_.Write_File("net/eth0/address", "00:1a:2b:3c:4d:5e\n");
        home_.Write_File("net/wlan0/carrier", "0\n");
        home_.Write_File("net/wlan0/address", "aa:bb:cc:dd:ee:ff\n");
        // The presence of this folder is what makes the adapter count as WLAN; eth0 has none and
        // is logged as disabled. Its parent must exist first, so it comes after the files.
        mkdir(home_.Path("net/wlan0/wireless").c_str(), 0700);
        home_.Write_File("net/down0/address", "02:00:00:00:00:01\n");
        home_.Write_File("net/lo/carrier", "1\n");
        root_ = home_.Path("net");
    }
    std::string root_;
};

TEST_F(AdapterQueriesTest, MediaStateFollowsTheCarrier) {
    // "../net/eth0" would lead to an existing folder below the root, so "Unknown" with an
    // untouched MAC shows that a name containing a path is refused.
    const struct {
        const char* adapter;
        const char* state;
        uint8_t mac0;  // first MAC byte afterwards (0xEE: left alone)
    } cases[] = {
        {"eth0", "Connected", 0x00},   {"wlan0", "Disconnected", 0xAA},  {"down0", "Unknown", 0x02},
        {"missing0", "Unknown", 0xEE}, {"../net/eth0", "Unknown", 0xEE}, {"", "Unknown", 0xEE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adapter);
        // No adapter's address begins with 0xEE, so a first byte still at 0xEE means that nothing
        // was written.
        uint8_t mac[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_STREQ(Platform_Get_Media_State(c.adapter, mac, root_), c.state);
        EXPECT_EQ(mac[0], c.mac0);
    }
    uint8_t mac[6] = {};
    Platform_Get_Media_State("eth0", mac, root_);
    EXPECT_EQ(mac[5], 0x5E);
}

TEST_F(AdapterQueriesTest, WlanModeAndAdapterListAreLogged) {
    EXPECT_EQ(Platform_Query_Oid_List("wlan0", root_), 0);
    EXPECT_TRUE(Logged("network: WLAN mode=enabled\r\n"));
    EXPECT_EQ(Platform_Query_Oid_List("eth0", root_), 0);
    EXPECT_TRUE(Logged("network: WLAN mode=disabled\r\n"));
    EXPECT_NE(Platform_Query_Oid_List("missing0", root_), 0);
    EXPECT_TRUE(Logged("OID_GEN_SUPPORTED_LIST - error=0x00000002\r\n"));

    // Four folders exist and lo is left out. The numbers follow the sorted names, down0, eth0,
    // wlan0, and not the order in which SetUp made them.
    EXPECT_EQ(EnumerateDevices(root_), 3);
    EXPECT_TRUE(Logged(" 1. NIC Adapter\n     - down0\r\n"));
    EXPECT_TRUE(Logged(" 3. NIC Adapter\n     - wlan0\r\n"));
    EXPECT_FALSE(Logged("- lo"));
    EXPECT_EQ(EnumerateDevices(home_.Path("no_such_folder")), -1);
    EXPECT_TRUE(Logged("EnumerateDevices: terminated abnormally:\n\n Error=2\r\n"));
}

}  // namespace
