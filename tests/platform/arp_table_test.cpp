// The ARP table: parsing /proc/net/arp text (incomplete entries, bad lines), the real reader
// on a fixture file, and the fake that learns entries when probed.
#include "platform/arp_table.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/test_home.h"

namespace {

// Ten address lines, of which five are kept: .1, .77, .78, .90 and 10.0.0.5. The others each break
// one rule: an octet above 255, a hardware address of five bytes, flags that are no number,
// columns missing, and a column too many. The heading and the blank line are skipped as well.
const char* const Arp_Fixture =
    "IP address       HW type     Flags       HW address            Mask     Device\n"
    "192.168.1.1      0x1         0x2         00:a0:c6:12:34:56     *        wlan0\n"
    "192.168.1.77     0x1         0x0         00:00:00:00:00:00     *        wlan0\n"
    "192.168.1.78     0x1         0x2         00:00:00:00:00:00     *        wlan0\n"
    "192.168.1.90     0x1         0x6         AA:BB:CC:DD:EE:0F     *        eth0\n"
    "192.168.1.300    0x1         0x2         00:a0:c6:12:34:57     *        wlan0\n"
    "192.168.1.91     0x1         0x2         00:a0:c6:12:34        *        wlan0\n"
    "192.168.1.92     0x1         two         00:a0:c6:12:34:58     *        wlan0\n"
    "192.168.1.93     0x1         0x2\n"
    "192.168.1.94     0x1         0x2         00:a0:c6:12:34:59     *        wlan0  extra\n"
    "\n"
    "10.0.0.5         0x1         0x2         00:a0:c6:12:34:5a     *        eth1";  // no newline

TEST(ArpTableTest, ParseKeepsWellFormedLinesAndMarksIncompleteOnes) {
    const std::vector<ArpEntry> e = RealArpTable::Parse(Arp_Fixture);
    // An assertion that stops the test, because the lines below index up to e[4].
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].address, 0xC0A80101u);
    EXPECT_EQ(e[0].mac[0], 0x00);
    EXPECT_EQ(e[0].mac[5], 0x56);
    EXPECT_TRUE(e[0].complete);
    EXPECT_EQ(e[0].device, "wlan0");
    // Not yet resolved: no completion flag, or a zero address despite the flag.
    EXPECT_EQ(e[1].address, 0xC0A8014Du);
    EXPECT_FALSE(e[1].complete);
    EXPECT_FALSE(e[2].complete);
    // Upper-case hex and further flag bits.
    EXPECT_EQ(e[3].mac[0], 0xAA);
    EXPECT_EQ(e[3].mac[5], 0x0F);
    EXPECT_TRUE(e[3].complete);
    // This entry comes after all the dropped lines and has no newline behind it, so a bad line
    // does not end the parse and the last line is not lost.
    EXPECT_EQ(e[4].address, 0x0A000005u);
    EXPECT_TRUE(e[4].complete);

    EXPECT_TRUE(RealArpTable::Parse("").empty());
    EXPECT_TRUE(RealArpTable::Parse("IP address HW type Flags HW address Mask Device\n").empty());
}

class RealArpTableTest : public QvTest {};

TEST_F(RealArpTableTest, ReadsTheFileItIsPointedAtAndReportsAMissingOne) {
    home_.Write_File("arp", Arp_Fixture);
    RealArpTable real(home_.Path("arp"));
    std::vector<ArpEntry> entries;
    int error = 0;
    ASSERT_TRUE(real.Read(&entries, &error));
    // The same five that Parse gives for this text, now by way of a file.
    EXPECT_EQ(entries.size(), 5u);

    RealArpTable missing(home_.Path("no-such-file"));
    EXPECT_FALSE(missing.Read(&entries, &error));
    EXPECT_NE(error, 0);
}

TEST(FakeArpTableTest, LearnsOnProbeRecordsProbesAndFails) {
    FakeArpTable fake;
    const uint8_t mac[ARP_MAC_BYTES] = {1, 2, 3, 4, 5, 6};
    // This only arranges the answer: the table stays empty until a probe to that address is sent,
    // as the first Read shows.
    fake.Learn_On_Probe(0x0A000009, mac);
    fake.Fail_Probe(0x0A00000A);
    std::vector<ArpEntry> entries;
    int error = 0;
    ASSERT_TRUE(fake.Read(&entries, &error));
    EXPECT_TRUE(entries.empty());

    // The fake needs no open socket, hence -1. Success is the number of bytes sent, here the 4 of
    // "RARP", and a failed probe gives -1.
    EXPECT_EQ(fake.Send_Probe(-1, 0x0A000009, 3775, "RARP", 4), 4);
    EXPECT_EQ(fake.Send_Probe(-1, 0x0A00000A, 3775, "RARP", 4), -1);
    ASSERT_TRUE(fake.Read(&entries, &error));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].address, 0x0A000009u);
    EXPECT_TRUE(entries[0].complete);
    // The failed probe is recorded too, in the order sent, although it adds no entry.
    EXPECT_EQ(fake.Probes(), (std::vector<uint32_t>{0x0A000009, 0x0A00000A}));
    EXPECT_EQ(fake.Last_Probe_Bytes(), "RARP");
    EXPECT_EQ(fake.Last_Probe_Port(), 3775);

    // A set error wins over the table's content: the entry learned above is still there, but Read
    // fails with this code.
    fake.Set_Read_Error(EACCES);
    EXPECT_FALSE(fake.Read(&entries, &error));
    EXPECT_EQ(error, EACCES);
}

}  // namespace
