/*
 * Checks how entries are written to and read from net.cfg and pkt.ini, both as exact file text and
 * as return codes and log lines. Fixtures nest: the plain one initialises the report slots for
 * each test, and the radio one adds a fake wireless link on top of it. Tests drive the public
 * setters and getters, then read the files back from the test's home folder or from the path a
 * slot was moved to. Slot paths, settings in memory and the platform fakes are shared between
 * tests, so what a test changes there has to be put back.
 */
#include "network/report_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "basecode/ini_engine.h"
#include "basecode/settings_table.h"
#include "platform/net_adapters.h"
#include "platform/wlan.h"
#include "support/logged_test.h"

namespace {

// Takes a full path, for files whose slot has moved, where Net() would look in the wrong place.
// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string, so a search in it simply finds nothing.
std::string Read_Path(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test freshly initialised report slots. Net() reads net.cfg under its bare name in the
// home folder, so it only shows what was written while that slot has not been rebased.
class ReportFilesTest : public LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        Netcfg_Init();
    }
    void TearDown() override {
        // A rebased slot goes back to its bare name, so the next test writes into its own home.
        Ini_Rebase_Slot_Path(REPORT_SLOT_NET_CFG, "");
        LoggedTest::TearDown();
    }
    std::string Net() const { return home_.Read_File("net.cfg"); }
};

// Pins the whole rewriting rule by comparing complete files. Section names match in any case, a
// known label is replaced on its own line, and a new one goes after the last line of its section,
// here before [tail]. The same label under [other] must not be touched, comment lines vanish, and
// a last line without a line end gains one.
TEST_F(ReportFilesTest, EntriesAreAddedReplacedInPlaceAndCommentsDropped) {
    ASSERT_EQ(Netcfg_Set_Entry(NETCFG_IP_ADDRESS, "10.0.0.7"), 0);
    EXPECT_EQ(Net(), "[network]\n  ip_address.......... 10.0.0.7\n");
    home_.Write_File("net.cfg",
                     "# written by the device\n"
                     "[other]\n"
                     "  ip_address.......... 1.1.1.1\n"
                     "[NETWORK]\n"
                     "  ip_address.......... 10.0.0.7\n"
                     "# a comment inside\n"
                     "  net_mask............ 255.0.0.0\n"
                     "[tail]\n"
                     "  x 1");
    ASSERT_EQ(Netcfg_Set_Entry(NETCFG_IP_ADDRESS, "10.0.0.8"), 0);
    ASSERT_EQ(Netcfg_Set_Entry(NETCFG_GATEWAY_IP, "10.0.0.1"), 0);
    EXPECT_EQ(Net(),
              "[other]\n"
              "  ip_address.......... 1.1.1.1\n"
              "[NETWORK]\n"
              "  ip_address.......... 10.0.0.8\n"
              "  net_mask............ 255.0.0.0\n"
              "  gateway_ip.......... 10.0.0.1\n"
              "[tail]\n"
              "  x 1\n");
    // A file without the section gets it at the end.
    home_.Write_File("net.cfg", "[other]\n  a 1\n");
    ASSERT_EQ(Netcfg_Set_Entry(NETCFG_HOST_NAME, "hh-12"), 0);
    EXPECT_EQ(Net(), "[other]\n  a 1\n[network]\n  host_name........... hh-12\n");

    char out[32];
    // The getter returns the length of the text it stored, without the terminator: 5 for hh-12. A
    // missing entry yields the default and the default's length, as the next pair shows with 7.
    EXPECT_EQ(Netcfg_Get_Entry(NETCFG_HOST_NAME, "none", out, sizeof(out)), 5);
    EXPECT_STREQ(out, "hh-12");
    EXPECT_EQ(Netcfg_Get_Entry(NETCFG_NET_MASK, "0.0.0.0", out, sizeof(out)), 7);
    EXPECT_STREQ(out, "0.0.0.0");
    // A buffer of 3 bytes holds two characters and the terminator, so the value is cut to hh and
    // the result is the cut length 2, not the full 5.
    EXPECT_EQ(Netcfg_Get_Entry(NETCFG_HOST_NAME, "none", out, 3), 2);
    EXPECT_STREQ(out, "hh");
    // The value is the rest of the line, so a lease date keeps its blanks.
    ASSERT_EQ(Netcfg_Set_Entry(NETCFG_LEASE_OBTAINED, "Sun Dec 13 2026"), 0);
    EXPECT_EQ(Netcfg_Get_Entry(NETCFG_LEASE_OBTAINED, "", out, sizeof(out)), 15);
    EXPECT_STREQ(out, "Sun Dec 13 2026");
    // Labels holding blanks are replaced in place and read back too.
    ASSERT_EQ(Netcfg_Set_Entry(NETCFG_SECONDARY_WINS, "10.0.0.9"), 0);
    ASSERT_EQ(Netcfg_Set_Entry(NETCFG_SECONDARY_WINS, "10.0.0.10"), 0);
    EXPECT_EQ(Netcfg_Get_Entry(NETCFG_SECONDARY_WINS, "", out, sizeof(out)), 9);
    EXPECT_STREQ(out, "10.0.0.10");
    // The shorter first value must be gone. If the label with blanks were not recognised, the
    // second set would have added a line and left this one behind.
    EXPECT_EQ(Net().find("secondary wins svr.. 10.0.0.9"), std::string::npos);
}

// Valid net.cfg entries start at 1 and end at 16, so 0 and 17 are the nearest bad numbers on
// either side. An empty value is not an error to the caller: both sets return 0, but the DNS
// domain leaves a log line while the secondary WINS entry stays silent. A value with a line break
// is refused with a code, since it would split the entry over two lines. None of these calls may
// create the file.
TEST_F(ReportFilesTest, BadEntriesEmptyValuesAndAnUnboundBufferAreRefused) {
    EXPECT_EQ(Netcfg_Set_Entry(0, "x"), REPORT_ERR_ENTRY);
    EXPECT_EQ(Netcfg_Set_Entry(17, "x"), REPORT_ERR_ENTRY);
    EXPECT_EQ(Pktini_Set_Entry(12, "x"), REPORT_ERR_ENTRY);
    EXPECT_TRUE(Logged("net.cfg: invalid setting=17\r\n"));
    EXPECT_TRUE(Logged("pkt.ini: invalid setting=12\r\n"));
    EXPECT_EQ(Netcfg_Set_Entry(NETCFG_SECONDARY_WINS, ""), 0);
    EXPECT_FALSE(Logged("secondary wins svr"));
    EXPECT_EQ(Netcfg_Set_Entry(NETCFG_DNS_DOMAIN, ""), 0);
    EXPECT_TRUE(Logged("net.cfg: invalid value for entry=[dns_domain..........]\r\n"));
    EXPECT_EQ(Netcfg_Set_Entry(NETCFG_HOST_NAME, "a\nb"), REPORT_ERR_VALUE);
    EXPECT_FALSE(home_.Exists("net.cfg"));
    char out[8];
    // Reading a bad entry number is not reported as an error code; it gives the default, here 4
    // characters long, like an entry that is absent.
    EXPECT_EQ(Netcfg_Get_Entry(40, "dflt", out, sizeof(out)), 4);
    EXPECT_STREQ(out, "dflt");
}

TEST_F(ReportFilesTest, AFileLargerThanTheBufferIsNeverRewritten) {
    // The filler is one long comment line, which a rewrite would drop. The file is refused all the
    // same, so its size as read counts, not the size it would shrink to.
    const std::string big = "[network]\n" + std::string(Report_Buffer_Bytes, '#') + "\n";
    home_.Write_File("net.cfg", big);
    EXPECT_EQ(Netcfg_Set_Entry(NETCFG_IP_ADDRESS, "1.2.3.4"), REPORT_ERR_TOO_LARGE);
    EXPECT_EQ(Net(), big);
    // Nor one that the entry would make too large.
    const std::string full =
        "[network]\n  pad " + std::string(Report_Buffer_Bytes - 20, 'p') + "\n";
    // This file fits with 3 bytes to spare: 10 for the section line, 6 for the pad label, the
    // buffer size less 20 of filler and 1 line end. The new entry needs 31 bytes with its indent
    // and line end, which would take it 28 past the buffer, so the old text has to survive whole.
    home_.Write_File("net.cfg", full);
    EXPECT_EQ(Netcfg_Set_Entry(NETCFG_IP_ADDRESS, "1.2.3.4"), REPORT_ERR_TOO_LARGE);
    EXPECT_EQ(Net(), full);
    EXPECT_TRUE(Logged("file size="));
}

// With logging disabled a set still returns 0, so callers cannot tell from the code that nothing
// was written. The same call is repeated after enabling to show that the setting alone made the
// difference.
TEST_F(ReportFilesTest, NothingIsWrittenWhileLoggingIsDisabledAndFilesAreDeleted) {
    Config_Set_Memory_Int(CFG_DISABLE_LOGGING, 1);
    EXPECT_EQ(Pktini_Set_Entry(PKTINI_ESSID, "x"), 0);
    EXPECT_FALSE(home_.Exists("pkt.ini"));
    Config_Set_Memory_Int(CFG_DISABLE_LOGGING, 0);
    EXPECT_EQ(Pktini_Set_Entry(PKTINI_ESSID, "x"), 0);
    ASSERT_EQ(Netcfg_Set_Entry(NETCFG_IP_ADDRESS, "1.2.3.4"), 0);
    Pktini_Delete_File();
    Netcfg_Delete_File();
    EXPECT_FALSE(home_.Exists("pkt.ini"));
    EXPECT_FALSE(home_.Exists("net.cfg"));
    // A rebased slot writes into its folder.
    Ini_Rebase_Slot_Path(REPORT_SLOT_NET_CFG, home_.Path("user").c_str());
    // The slot was pointed at this folder before it existed; the folder only has to be there by
    // the time of the write.
    ASSERT_EQ(mkdir(home_.Path("user").c_str(), 0700), 0);
    ASSERT_EQ(Netcfg_Set_Entry(NETCFG_IP_ADDRESS, "1.2.3.4"), 0);
    EXPECT_TRUE(home_.Exists("user/net.cfg"));
}

// With the data files moved to the per-user folder, the reports are written there too: that is
// where a transfer of net.cfg or pkt.ini reads them, and the program folder may not be writable.
TEST_F(ReportFilesTest, TheReportsFollowTheDataFilesToThePerUserFolder) {
    // The order matters: the data files are moved first, then the second Netcfg_Init below lets
    // the report slots take up the new paths, replacing those set by the fixture.
    Ini_Setup_User_Storage();
    const std::string net = Ini_Get_Data_File_Path(INI_FILE_NET_CFG);
    const std::string pkt = Ini_Get_Data_File_Path(INI_FILE_PKT_INI);
    ASSERT_NE(net, "net.cfg");
    Netcfg_Init();
    EXPECT_EQ(Report_Slot_Path(REPORT_SLOT_NET_CFG), net);
    EXPECT_EQ(Report_Slot_Path(REPORT_SLOT_PKT_INI), pkt);
    ASSERT_EQ(Netcfg_Set_Entry(NETCFG_IP_ADDRESS, "10.0.0.7"), 0);
    ASSERT_EQ(Pktini_Set_Entry(PKTINI_ESSID, "yard"), 0);
    EXPECT_NE(Read_Path(net).find("10.0.0.7"), std::string::npos);
    EXPECT_NE(Read_Path(pkt).find("yard"), std::string::npos);
    EXPECT_FALSE(home_.Exists("net.cfg"));
    EXPECT_FALSE(home_.Exists("pkt.ini"));
    // The fixture's tear-down resets only the net.cfg slot, so this test puts the pkt.ini slot
    // back itself.
    Ini_Rebase_Slot_Path(REPORT_SLOT_PKT_INI, "");
}

// Entries set within a batch leave the file exactly as the same sets one by one would, over
// files of every shape: the section missing, repeated, in other case, among others, with
// comments, without a final line end; values replaced, added and refused.
TEST_F(ReportFilesTest, ABatchLeavesTheFileAsSingleWritesWould) {
    // Pieces are joined as they come. The one without a line end runs into whatever follows, so it
    // can turn a section header into the tail of an ordinary line, or end the file without a line
    // end.
    const char* pieces[] = {"[network]\n",
                            "[NETWORK]\n",
                            "[other]\n",
                            "# a comment\n",
                            "  ip_address.......... 1.1.1.1\n",
                            "  host_name........... old\n",
                            "  secondary wins svr.. 9.9.9.9\n",
                            "junk line\n",
                            "  x 1",
                            "\n"};
    const char* values[] = {"10.0.0.7", "hh-12", "", "a\rb", "Sun Dec 13 2026", "x"};
    // The fixed seed repeats the generator's sequence on each run, so a round number in a failure
    // message leads back to the same case.
    std::mt19937 random(20261216);
    for (int round = 0; round < 300; ++round) {
        std::string content;
        const int lines = static_cast<int>(random() % 7);
        for (int i = 0; i < lines; ++i)
            content += pieces[random() % std::size(pieces)];
        // About one round in five starts with no file at all, which differs from the empty file
        // that zero pieces give.
        const bool file = random() % 5 != 0;
        std::vector<std::pair<int, const char*>> sets;
        // One to eight sets over 16 entries, so the same entry can come up twice in a round and
        // the later value has to win in the batch as it does in single writes.
        const int count = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < count; ++i)
            sets.emplace_back(1 + static_cast<int>(random() % 16), values[random() % std::size(values)]);

        // Both passes must start from the same state; without the second call the batch would work
        // on the file the single writes had already changed.
        auto prepare = [&] {
            if (file) {
                home_.Write_File("net.cfg", content);
            } else {
                Netcfg_Delete_File();
            }
        };
        prepare();
        std::vector<int> single_codes;
        for (const auto& [entry, value] : sets)
            single_codes.push_back(Netcfg_Set_Entry(entry, value));
        const bool single_exists = home_.Exists("net.cfg");
        const std::string single = single_exists ? Net() : "";

        prepare();
        {
            // The inner braces end the batch's life before the comparison below, which is when the
            // accepted sets reach the file.
            ReportBatch batch;
            for (size_t i = 0; i < sets.size(); ++i) {
                // Refusals are told at once; accepted sets wait for the batch's end.
                const int code = Netcfg_Set_Entry(sets[i].first, sets[i].second);
                EXPECT_EQ(code, single_codes[i]) << "round " << round;
            }
            // While the batch is open the file still has its starting text, comments included; an
            // early rewrite would have dropped those.
            if (file) {
                EXPECT_EQ(Net(), content) << "round " << round;
            }
        }
        ASSERT_EQ(home_.Exists("net.cfg"), single_exists) << "round " << round;
        EXPECT_EQ(single_exists ? Net() : "", single) << "round " << round << "\n" << content;
    }
}

// At start both files are written again from the client's adapter; what an earlier run left
// is gone, and what the system does not know keeps no line.
TEST_F(ReportFilesTest, StartRewritesBothFilesFromTheAdapter) {
    // Both old entries are ones the adapter below gives no value for, so they would survive if the
    // start only replaced lines instead of beginning anew.
    home_.Write_File("net.cfg", "[network]\n  dns_domain.......... stale.example\n");
    home_.Write_File("pkt.ini", "[radio]\n  essid............... old-net\n");
    FakeNetAdapters adapters;
    NetAdapterInfo wlan;
    wlan.name = "wlan0";
    // Addresses are numbers with the first part in the high byte: the mask 0xFFFFFF00 is written
    // as 255.255.255.0.
    wlan.address = 0x0A000107;
    wlan.netmask = 0xFFFFFF00;
    wlan.gateway = 0x0A000101;
    const uint8_t mac[] = {0x00, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    std::memcpy(wlan.mac, mac, sizeof(mac));
    wlan.has_mac = true;
    adapters.Set_Adapters({wlan});
    adapters.Set_Host("hh-12", {0x0A000107});
    Platform_Set_Net_Adapters(&adapters);
    Report_Files_Start();
    // The fake lives on this test's stack, so the platform must let go of it before the test
    // returns.
    Platform_Set_Net_Adapters(nullptr);
    EXPECT_EQ(Net(),
              "[network]\n"
              "  adapter_name........ wlan0\n"
              "  ip_address.......... 10.0.1.7\n"
              "  net_mask............ 255.255.255.0\n"
              "  mac_address......... 001B2C3D4E5F\n"
              "  gateway_ip.......... 10.0.1.1\n"
              "  host_name........... hh-12\n");
    EXPECT_EQ(home_.Read_File("pkt.ini"),
              "[radio]\n"
              "  adapter_name........ wlan0\n"
              "  mac_address......... 001B2C3D4E5F\n");

    // Without an adapter the files are only deleted.
    FakeNetAdapters none;
    Platform_Set_Net_Adapters(&none);
    Report_Files_Start();
    Platform_Set_Net_Adapters(nullptr);
    EXPECT_FALSE(home_.Exists("net.cfg"));
    EXPECT_FALSE(home_.Exists("pkt.ini"));
}

// Values up to 12 are looked up or clamped and carry a unit: 4 gives 5.5 Mbps, 12 gives 100 Mbps,
// and a negative value counts as 0. From 13 on the number is the speed itself and is written bare.
TEST(ReportRateTest, SpeedsUpTo12AreCodesWithAUnit) {
    EXPECT_EQ(Report_Rate_Text(54), "54");
    EXPECT_EQ(Report_Rate_Text(13), "13");
    EXPECT_EQ(Report_Rate_Text(11), "11 Mbps");
    EXPECT_EQ(Report_Rate_Text(4), "5.5 Mbps");
    EXPECT_EQ(Report_Rate_Text(12), "100 Mbps");
    EXPECT_EQ(Report_Rate_Text(0), "0 Mbps");
    EXPECT_EQ(Report_Rate_Text(-3), "0 Mbps");
}

// Adds a fake radio with one complete link on wlan0. The fake is installed and filled before
// Wlan_Open, and tear-down runs the other way round: close first, then detach the fake, then the
// base.
class RadioStatsTest : public ReportFilesTest {
  protected:
    void SetUp() override {
        ReportFilesTest::SetUp();
        Platform_Set_Wlan(&radio_);
        WlanLinkInfo link;
        link.up = link.has_signal = link.has_bssid = link.has_essid = true;
        link.signal_dbm = -55;
        const uint8_t ap[WLAN_MAC_BYTES] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
        std::memcpy(link.bssid, ap, sizeof(ap));
        link.essid = "warehouse";
        link.has_rate = link.has_tx_failed = true;
        link.rate_mbps = 54;
        link.tx_failed = 7;
        radio_.Set_Link("wlan0", link);
        Wlan_Open();
    }
    void TearDown() override {
        Wlan_Close();
        Platform_Set_Wlan(nullptr);
        ReportFilesTest::TearDown();
    }
    FakeWlan radio_;
};

// Existing lines stay and the radio entries follow in a fixed order. The access point's address
// has colons here, unlike the adapter's own in the start test. The rate 54 is above 12 and so has
// no unit, and the packet counters are 0 because the test sends no traffic.
TEST_F(RadioStatsTest, RadioEntriesAreWrittenExactly) {
    Config_Set_Memory_Int(CFG_ALWAYS_IN_RANGE, 0);
    home_.Write_File("pkt.ini", "[radio]\n  adapter_name........ wlan0\n");
    Pktini_Write_Radio_Stats();
    EXPECT_EQ(home_.Read_File("pkt.ini"),
              "[radio]\n"
              "  adapter_name........ wlan0\n"
              "  essid............... warehouse\n"
              "  ap_mac_address...... 00:1A:2B:3C:4D:5E\n"
              "  always_in_range..... N\n"
              "  transmit_rate....... 54\n"
              "  transmit_retries.... 7\n"
              "  packets_sent........ 0\n"
              "  packets_received.... 0\n"
              "  out_of_sequence..... 0\n"
              "  retransmitted_pkts.. 0\n");
    // always_in_range (its default) reports no rate.
    Config_Set_Memory_Int(CFG_ALWAYS_IN_RANGE, 1);
    Pktini_Write_Radio_Stats();
    // Kept as the reference for the last check, where a write without the adapter must change
    // nothing.
    const std::string text = home_.Read_File("pkt.ini");
    EXPECT_NE(text.find("  always_in_range..... Y\n  transmit_rate....... N/A\n"),
              std::string::npos);
    // Without an adapter the file stays as it was.
    radio_.Remove("wlan0");
    Pktini_Write_Radio_Stats();
    EXPECT_EQ(home_.Read_File("pkt.ini"), text);
}

}  // namespace
