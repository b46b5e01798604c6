/*
 * Tests the wireless layer in two halves. The first drives the Wlan_ functions against a fake
 * radio and recorded system actions: Wlan_Open picks the API path (0) or the driver path (1), and
 * later calls judge, format and log the link by that choice and by the settings. The layer keeps
 * state between calls, so each of those tests ends with Wlan_Close. The second half gives
 * LinuxWlan files and netlink attributes made by the test, and checks what it reads from them,
 * damaged input included.
 */
#include "platform/wlan.h"

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "basecode/settings_table.h"
#include "platform/system_actions.h"
#include "platform/utf.h"
#include "support/logged_test.h"

namespace {

// Has hex letters, so that the texts made from it also show the upper case.
constexpr uint8_t Ap[WLAN_MAC_BYTES] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};

// A link with all its values known. Tests that need a gap or an odd value start from it, or from a
// bare WlanLinkInfo, and set the fields themselves.
WlanLinkInfo Link(int dbm, bool up = true) {
    WlanLinkInfo link;
    link.up = up;
    link.has_signal = true;
    link.signal_dbm = dbm;
    link.has_bssid = true;
    std::memcpy(link.bssid, Ap, sizeof(Ap));
    link.has_essid = true;
    link.essid = "warehouse";
    return link;
}

// Puts a fake radio and a recorder of system actions under the Wlan_ functions. The layer gets
// pointers to these members, so they have to be taken out before the fixture goes.
class WlanTest : public LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        Platform_Set_Wlan(&radio_);
        Platform_Set_System_Actions(&actions_);
        // always_in_range would keep the signal out of Wlan_Link_Up, so the tests start with it
        // off.
        Config_Set_Memory_Int(CFG_ALWAYS_IN_RANGE, 0);
    }
    void TearDown() override {
        // Closes while the radio is still installed, and clears what the layer remembers, such as
        // the unavailable mark, before the next test.
        Wlan_Close();
        Platform_Set_System_Actions(nullptr);
        Platform_Set_Wlan(nullptr);
        LoggedTest::TearDown();
    }
    // Logged only tells whether a line is there; this counts it, for lines that may appear just
    // once. The search resumes one character after a hit, so overlapping hits would count too.
    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
    FakeWlan radio_;
    RecordingSystemActions actions_;
};

// The API is on offer here, but no adapter is configured, so the open answers 1 and logs no
// WLANAPI line.
TEST_F(WlanTest, WithoutLanAdapterTheDriverPathServesAndScoresTheSignal) {
    radio_.Set_Api(true);
    radio_.Set_Link("wlan0", Link(-60));
    EXPECT_EQ(Wlan_Open(), 1);
    // Up while (signal + 100) * 2 is above 25: -87 dBm scores 26, -88 scores 24.
    const struct {
        int dbm;
        bool up;
        int expected;
    } cases[] = {{-60, true, 1}, {-87, true, 1}, {-88, true, 0}, {-130, true, 0}, {-60, false, 0}};
    // At -130 dBm the score is negative, (-130 + 100) * 2 = -60, and must still mean down. The
    // last case has a strong signal but no link, which is down as well.
    for (const auto& c : cases) {
        radio_.Set_Link("wlan0", Link(c.dbm, c.up));
        int dbm = 0, quality = -1;
        EXPECT_EQ(Wlan_Link_Up(&dbm, &quality), c.expected) << c.dbm;
    }
    WlanLinkStats stats;
    radio_.Set_Link("wlan0", Link(-70));
    ASSERT_EQ(Wlan_Query_Link_Stats(&stats), 1);
    // The text is the same score: (-70 + 100) * 2 = 60.
    EXPECT_EQ(Utf16_To_Utf8(stats.signal), "60%");
    EXPECT_EQ(Utf16_To_Utf8(stats.access_point), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(Utf16_To_Utf8(stats.essid), "warehouse");
    EXPECT_FALSE(Logged("WLANAPI"));
}

// With the configured adapter listed and the API there, the open answers 0. The link is then
// judged by comparing dBm with a threshold, not by the score of the driver path.
TEST_F(WlanTest, ApiPathComparesTheSignalWithTheThreshold) {
    Config_Set_Memory_Text(CFG_LAN_ADAPTER, "wlan0");
    // The second value is the handle that the log line below prints as eight hex digits.
    radio_.Set_Api(true, 0x1c);
    radio_.Set_Link("wlan0", Link(-60));
    ASSERT_EQ(Wlan_Open(), 0);
    EXPECT_TRUE(Logged("WLANAPI: version=1 active with handle=0x0000001C\r\n"));
    int dbm = 0, quality = 0;
    EXPECT_EQ(Wlan_Link_Up(&dbm, &quality), 1);
    EXPECT_EQ(dbm, -60);
    // The quality is still worked out as a score, (-60 + 100) * 2 = 80, though the threshold
    // decides.
    EXPECT_EQ(quality, 80);
    radio_.Set_Link("wlan0", Link(-90));  // the threshold itself is out of range
    EXPECT_EQ(Wlan_Link_Up(nullptr, nullptr), 0);
    // The same -90 dBm link is now in range without another Wlan_Open, so a changed threshold
    // counts from the next call.
    Config_Set_Memory_Int(CFG_OOR_RSSI_THRESHOLD, -95);
    EXPECT_EQ(Wlan_Link_Up(nullptr, nullptr), 1);

    WlanLinkStats stats;
    ASSERT_EQ(Wlan_Query_Link_Stats(&stats), 1);
    // On this path the statistics show the signal in dBm, where the driver path shows a
    // percentage.
    EXPECT_EQ(Utf16_To_Utf8(stats.signal), "-90 dBm");
    radio_.Set_Link("wlan0", Link(-60, false));
    EXPECT_EQ(Wlan_Link_Up(nullptr, nullptr), 0);
    EXPECT_EQ(Wlan_Query_Link_Stats(&stats), 0);
    EXPECT_TRUE(Logged("WLANAPI: Not connected to any AP\r\n"));
    // always_in_range keeps the link test out of it.
    Config_Set_Memory_Int(CFG_ALWAYS_IN_RANGE, 1);
    // -40 dBm is well above the -95 threshold, yet the answer stays 0: the signal does not count
    // while the setting is on.
    radio_.Set_Link("wlan0", Link(-40));
    EXPECT_EQ(Wlan_Link_Up(nullptr, nullptr), 0);
}

// The radio page's refresh: the signal in the unit the page shows, the not-open line once, and
// the unavailable mark kept until the layer closes.
TEST_F(WlanTest, SignalRefreshTakesTheUnitAndTheMarkLastsUntilClose) {
    WlanLinkStats stats;
    EXPECT_EQ(Wlan_Query_Signal(&stats, false), 0);
    EXPECT_EQ(Wlan_Query_Signal(nullptr, false), 0);
    EXPECT_EQ(Count(Log(), "err: WLAN not initialized\r\n"), 1);
    // The link is down but has a signal: the refresh still answers 1 with the figure and reports
    // the state apart, in associated.
    radio_.Set_Link("wlan0", Link(-70, false));
    Wlan_Open();
    ASSERT_EQ(Wlan_Query_Signal(&stats, true), 1);
    EXPECT_EQ(Utf16_To_Utf8(stats.signal), "-70 dBm");
    EXPECT_TRUE(stats.signal_in_dbm);
    EXPECT_FALSE(stats.associated);
    ASSERT_EQ(Wlan_Query_Signal(&stats, false), 1);
    EXPECT_EQ(Utf16_To_Utf8(stats.signal), "60%");
    // Without a place for the figures the call still tells whether the radio answers.
    EXPECT_EQ(Wlan_Query_Signal(nullptr, false), 1);

    EXPECT_FALSE(Wlan_Unavailable());
    Wlan_Set_Unavailable();
    EXPECT_TRUE(Wlan_Unavailable());
    Wlan_Close();
    EXPECT_FALSE(Wlan_Unavailable());
}

TEST_F(WlanTest, AnotherAdapterListedFirstLogsOneMismatchAndUsesTheDriverPath) {
    Config_Set_Memory_Text(CFG_LAN_ADAPTER, "wlan1");
    radio_.Set_Api(true);
    radio_.Set_Link("wlan0", Link(-60));
    // The two signals tell the adapters apart: wlan0 scores 80 and would be up, wlan1 scores (-95
    // + 100) * 2 = 10 and is down. The 0 below therefore proves that wlan1 was asked.
    radio_.Set_Link("wlan1", Link(-95));
    EXPECT_EQ(Wlan_Open(), 1);
    // A second open without a close must not log the mismatch again.
    EXPECT_EQ(Wlan_Open(), 1);
    EXPECT_EQ(Count(Log(), "WLANAPI: lan_adapter wlan1 != wlan0\r\n"), 1);
    // The configured adapter is still the one asked.
    EXPECT_EQ(Wlan_Interface_Name(), "wlan1");
    EXPECT_EQ(Wlan_Link_Up(nullptr, nullptr), 0);

    radio_.Set_Api(false);
    EXPECT_EQ(Wlan_Open(), 1);
    EXPECT_TRUE(Logged("WLANAPI: could not find nl80211\r\n"));
}

TEST_F(WlanTest, StatisticsBeforeOpenAndWithoutAdapterAreRefusedWithTheirLines) {
    WlanLinkStats stats;
    EXPECT_EQ(Wlan_Query_Link_Stats(&stats), 0);
    EXPECT_TRUE(Logged("err: WLAN not initialized\r\n"));
    // No link is set, so the radio has no adapter. The layer counts as open afterwards, and the
    // refusal changes from "not initialized" to the missing handle, logged once for two queries.
    Wlan_Open();
    EXPECT_EQ(Wlan_Query_Link_Stats(&stats), 0);
    EXPECT_EQ(Wlan_Query_Link_Stats(&stats), 0);
    EXPECT_EQ(Count(Log(),
                    "err: cannot create UI01: handle (no wireless adapter; Radio Stats "
                    "shows no link figures)\r\n"),
              1);
    EXPECT_EQ(Wlan_Link_Up(nullptr, nullptr), 0);
    // An address text takes 17 characters and the end mark.
    char ap[24];
    Wlan_Get_Ap_Text(ap, sizeof(ap));
    EXPECT_STREQ(ap, "00:00:00:00:00:00");
    // Known without a signal: no percentage.
    WlanLinkInfo quiet;
    radio_.Set_Link("wlan0", quiet);
    ASSERT_EQ(Wlan_Query_Link_Stats(&stats), 1);
    EXPECT_EQ(Utf16_To_Utf8(stats.signal), "");
    EXPECT_EQ(Utf16_To_Utf8(stats.access_point), "00:00:00:00:00:00");
}

TEST_F(WlanTest, EssidIsReadUpTo32BytesAndSetThroughTheSystem) {
    WlanLinkInfo link = Link(-50);
    link.essid = std::string(32, 'e');
    radio_.Set_Link("wlan0", link);
    // One byte more than the longest ESSID, for the end mark.
    char essid[WLAN_ESSID_MAX + 1];
    ASSERT_EQ(Wlan_Read_Essid(essid, sizeof(essid)), 1);
    EXPECT_EQ(std::string(essid), std::string(32, 'e'));
    link.essid = std::string(33, 'e');
    radio_.Set_Link("wlan0", link);
    // An ESSID of 33 bytes is refused, not shortened to 32.
    EXPECT_EQ(Wlan_Read_Essid(essid, sizeof(essid)), 0);
    EXPECT_TRUE(Logged("err: invalid ESSID length=33\r\n"));

    EXPECT_EQ(Wlan_Set_Essid("dock-7", 6), 1);
    EXPECT_TRUE(Logged("--- Set ESSID ---\r\n"));
    EXPECT_TRUE(Logged("New ESSID: dock-7\r\n"));
    const std::string long_essid(33, 'x');
    EXPECT_EQ(Wlan_Set_Essid(long_essid.c_str(), long_essid.size()), 0);
    // The length is passed apart from the text, so the zero byte inside counts as part of the name
    // and gets it refused.
    EXPECT_EQ(Wlan_Set_Essid("a\0b", 3), 0);
    EXPECT_TRUE(Logged("err: failed SSID set!\r\n"));
    Net_Renew_Address();
    EXPECT_EQ(Wlan_Power_Down(), 1);
    const std::vector<std::string> actions = actions_.Actions();
    // One action each for the ESSID, the address renewal and the power down; the two refused names
    // must not have reached the system.
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_NE(actions[0].find("dock-7"), std::string::npos);
}

TEST_F(WlanTest, AdapterQueryLogsMacAndMissingValues) {
    const uint8_t mac[WLAN_MAC_BYTES] = {0xaa, 0xbb, 0xcc, 0x01, 0x02, 0x03};
    // Up, but with neither ESSID nor BSSID: the query still succeeds and logs an error line for
    // each missing value.
    WlanLinkInfo link;
    link.up = true;
    radio_.Set_Link("wlan0", link);
    radio_.Set_Mac("wlan0", mac);
    EXPECT_EQ(Wlan_Query_Adapter(), 1);
    EXPECT_TRUE(Logged("WLAN adapter MAC=[AA:BB:CC:01:02:03]\r\n"));
    EXPECT_TRUE(Logged("wlan0: OID_802_11_SSID - error=0x00000013\r\n"));
    EXPECT_TRUE(Logged("wlan0: OID_802_11_BSSID - error=0x00000013\r\n"));
    // Starting values other than 0 show that the call really writes both results.
    int speed = -1;
    unsigned long errors = 9;
    ASSERT_EQ(Wlan_Query_Global_Stats(&speed, &errors), 1);
    EXPECT_EQ(speed, 0);
    EXPECT_EQ(errors, 0u);
}

// The kernel reader over files of our own.
class LinuxWlanTest : public QvTest {
  protected:
    // Lays out the cases of the reader: wlan0 has a table row and a folder, wlp2s0 has an unsigned
    // level, wlx9 has no row but a phy80211 folder, and eth0 has neither mark of a wireless
    // adapter.
    void SetUp() override {
        home_.Write_File("wireless",
                         "Inter-| sta-|   Quality        |   Discarded packets\n"
                         " face | tus | link level noise |  nwid  crypt   frag\n"
                         " wlan0: 0000   50.  -60.  -256        0      0      0\n"
                         "  wlp2s0: 0000   20.  200.  -256        0      0      0\n");
        home_.Write_File("net/wlan0/operstate", "up\n");
        home_.Write_File("net/wlan0/address", "02:11:22:33:44:55\n");
        home_.Write_File("net/wlp2s0/operstate", "dormant\n");
        home_.Write_File("net/eth0/operstate", "up\n");
        home_.Write_File("net/wlx9/operstate", "up\n");
        mkdir(home_.Path("net/wlx9/phy80211").c_str(), 0700);
    }
    LinuxWlan Reader() const { return LinuxWlan(home_.Path("wireless"), home_.Path("net"), false); }
};

TEST_F(LinuxWlanTest, ReadsInterfacesSignalStateAndAddress) {
    LinuxWlan wlan = Reader();
    // wlx9 is found by its phy80211 folder alone; eth0 is left out although it is up.
    EXPECT_EQ(wlan.Interfaces(), (std::vector<std::string>{"wlan0", "wlp2s0", "wlx9"}));
    WlanLinkInfo link;
    ASSERT_TRUE(wlan.Query("wlan0", &link));
    EXPECT_TRUE(link.up);
    EXPECT_TRUE(link.has_signal);
    EXPECT_EQ(link.signal_dbm, -60);
    EXPECT_FALSE(link.has_bssid);
    ASSERT_TRUE(wlan.Query("wlp2s0", &link));
    // Its state is "dormant", and only "up" is taken as up here.
    EXPECT_FALSE(link.up);
    // 200 - 256 = -56.
    EXPECT_EQ(link.signal_dbm, -56);  // an unsigned level byte
    ASSERT_TRUE(wlan.Query("wlx9", &link));
    EXPECT_FALSE(link.has_signal);
    EXPECT_FALSE(wlan.Query("eth0", &link));
    // The path would lead to the real wlan0 folder, so it is the name itself that must be refused.
    EXPECT_FALSE(wlan.Query("../net/wlan0", &link));
    uint8_t mac[WLAN_MAC_BYTES] = {};
    ASSERT_TRUE(wlan.Read_Mac("wlan0", mac));
    EXPECT_EQ(mac[5], 0x55);
    EXPECT_FALSE(wlan.Api_Available(nullptr));
}

TEST_F(LinuxWlanTest, ProcParsingToleratesDamagedLines) {
    int dbm = 0;
    // The first two lines stand for the table's headings. Then come a row that ends before the
    // level, a level that is no number, and an empty table; the names must skip a line without a
    // colon and one with nothing before it.
    EXPECT_FALSE(LinuxWlan::Parse_Proc_Signal("h1\nh2\n wlan0: 0000\n", "wlan0", &dbm));
    EXPECT_FALSE(LinuxWlan::Parse_Proc_Signal("h1\nh2\n wlan0: 0000 1. x\n", "wlan0", &dbm));
    EXPECT_FALSE(LinuxWlan::Parse_Proc_Signal("", "wlan0", &dbm));
    EXPECT_TRUE(LinuxWlan::Parse_Proc_Names("h1\nh2\nno colon\n :\n").empty());
}

// Builds one netlink attribute: header, value, then zeros up to the 4-byte boundary. The length
// field leaves the padding out: a 6-byte address gives length 10 in 12 bytes. Attributes can be
// joined as strings, or passed as the value of another one to nest them.
std::string Attr(uint16_t type, const void* value, size_t size) {
    nlattr a{};
    a.nla_len = static_cast<uint16_t>(NLA_HDRLEN + size);
    a.nla_type = type;
    std::string out(NLA_ALIGN(a.nla_len), '\0');
    std::memcpy(out.data(), &a, sizeof(a));
    std::memcpy(out.data() + NLA_HDRLEN, value, size);
    return out;
}

TEST(Nl80211StationTest, StationRecordGivesAccessPointSignalRateAndFailures) {
    const int8_t signal = -67;
    const uint32_t rate = 540;  // 54 Mbit/s in 100 kbit/s
    const uint32_t failed = 12;
    const std::string rate_info = Attr(NL80211_RATE_INFO_BITRATE32, &rate, sizeof(rate));
    // The nesting follows the kernel's: the rate sits inside the bitrate attribute, that inside
    // the station info, and that beside the address in the record.
    const std::string info = Attr(NL80211_STA_INFO_SIGNAL, &signal, 1) +
                             Attr(NL80211_STA_INFO_TX_FAILED, &failed, sizeof(failed)) +
                             Attr(NL80211_STA_INFO_TX_BITRATE, rate_info.data(), rate_info.size());
    const std::string record = Attr(NL80211_ATTR_MAC, Ap, sizeof(Ap)) +
                               Attr(NL80211_ATTR_STA_INFO, info.data(), info.size());
    WlanLinkInfo link;
    ASSERT_TRUE(LinuxWlan::Parse_Station_Attrs(reinterpret_cast<const uint8_t*>(record.data()),
                                               record.size(), &link));
    EXPECT_EQ(std::memcmp(link.bssid, Ap, sizeof(Ap)), 0);
    EXPECT_EQ(link.signal_dbm, -67);
    EXPECT_EQ(link.rate_mbps, 54);
    EXPECT_EQ(link.tx_failed, 12u);
    // Every cut of the record is read safely; a short address names no station.
    for (size_t n = 0; n < record.size(); ++n) {
        WlanLinkInfo part;
        LinuxWlan::Parse_Station_Attrs(reinterpret_cast<const uint8_t*>(record.data()), n, &part);
    }
    // The attribute itself is whole, with length 8; only its 4 address bytes instead of 6 are
    // wrong.
    const std::string short_mac = Attr(NL80211_ATTR_MAC, Ap, 4);
    EXPECT_FALSE(LinuxWlan::Parse_Station_Attrs(reinterpret_cast<const uint8_t*>(short_mac.data()),
                                                short_mac.size(), &link));
}

}  // namespace
