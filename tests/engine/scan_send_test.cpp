// The scan path against a peer on 127.0.0.1: one scan per pass, the record forms by length and
// server version, and configuration scans kept from the host.
#include "engine/scan_send.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basecode/engine_state.h"
#include "basecode/input_order.h"
#include "basecode/mailbox.h"
#include "basecode/session_identity.h"
#include "basecode/wkzwinapi.h"
#include "network/packet_transport.h"
#include "support/extra_input_mailbox.h"
#include "support/test_peer.h"

namespace {

class ScanSendTest : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        ASSERT_EQ(Mbx_Create(&box_), 0);
        InputMailboxes boxes;
        boxes.scanner = box_;
        Win_Set_Input_Mailboxes(boxes);
        // What an earlier test's task said of its mailbox lapses with its pass.
        Input_Order_Next_Pass();
        Connect(peer_);
        Net_Set_Reliable(1);
        Net_Set_Tx_Limit(16);
        Client_Set_State(CLIENT_SESSION);
    }
    void TearDown() override {
        Client_Set_State(CLIENT_IDLE);
        Connect_Set_Server_Version(0);
        Win_Set_Input_Mailboxes(InputMailboxes{});
        Mbx_Delete(box_);
        NetTest::TearDown();
    }
    // Queues a scan as the window side does.
    void Queue(const std::string& data, uint32_t symbology) {
        ScanRecord r{};
        r.symbology = symbology;
        r.length = static_cast<uint32_t>(data.size());
        data.copy(r.data, sizeof(r.data));
        ASSERT_EQ(Win_Send_Scan(r), 0);
    }
    std::vector<std::string> Sent() {
        Net_Transmit_Unsent();  // as the pump does
        Flush_Transport();
        return peer_.Accept_Data();
    }

    TestPeer peer_;
    Mailbox* box_ = nullptr;
};

// The first count bytes of a record: with the cipher off its data stays as it was (the
// scramble fills only the slot behind it).
std::string Head(const std::string& record, size_t count) {
    return record.substr(0, count);
}

TEST_F(ScanSendTest, ScansGoOutOnePerPassInTheFormTheServerTakes) {
    Connect_Set_Server_Version(140);
    Queue("ABC123", 0x40);
    Queue("second", 0x40);
    EXPECT_EQ(Scan_Send_To_Host(), 0);
    std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Head(sent[0], 18), "AD~40~0~06~ABC123~");
    EXPECT_EQ(sent[0].size(), 20u);
    EXPECT_EQ(Scan_Send_To_Host(), 0);
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Scan_Send_To_Host(), 0);
    EXPECT_TRUE(Sent().empty());

    // 900 bytes at version 140: two pieces of 446, then the last 8 with a three-digit length.
    const std::string long_scan(900, 'L');
    Queue(long_scan, 0x40);
    Scan_Send_To_Host();
    sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(Head(sent[0], 8), "AL~446~L");
    EXPECT_EQ(sent[1].size(), sent[0].size());
    EXPECT_EQ(Head(sent[2], 21), "AD~40~0~008~LLLLLLLL~");
}

TEST_F(ScanSendTest, OlderServersGetLongScansCut) {
    struct Case {
        int version;
        uint32_t symbology;
        const char* head;
    };
    const Case cases[] = {
        {130, 16, "AD~10~0~99~"},   {127, 128, "AD~80~0~99~"}, {130, 128, "AD~80~0~150~"},
        {139, 253, "AD~FE~0~99~"},  // the third start character was 254 to these servers
        {140, 253, "AD~FD~0~150~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        Connect_Set_Server_Version(c.version);
        Queue(std::string(150, 'x'), c.symbology);
        Scan_Send_To_Host();
        const std::vector<std::string> sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].rfind(c.head, 0), 0u) << sent[0];
        // The head, the data, then "~", the slot and "~".
        const size_t head = std::string(c.head).size();
        EXPECT_EQ(sent[0].size(), head + (head == 12 ? 150 : 99) + 3);
    }
}

// A scan waits in its mailbox until all its records fit the window, as a key does, and goes
// out once the server has acknowledged; a configuration scan needs no room, and a scan longer
// than the window can ever hold is taken and refused rather than blocking the scans behind it.
TEST_F(ScanSendTest, AScanWaitsForRoomForAllItsRecords) {
    Connect_Set_Server_Version(140);
    const std::string long_scan(900, 'L');  // three records
    struct Case {
        const char* name;
        std::string scan;
        int room_left;  // packets the window still takes before the scan
    };
    const Case cases[] = {{"short scan, full window", "ABC123", 0},
                          {"long scan, room for two", long_scan, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (Net_Tx_Fit(c.room_left) == NetTxFit::Now)
            ASSERT_EQ(Net_Send_Data("AC~x~", 5), 0);
        Sent();
        Queue(c.scan, 0x40);
        for (int pass = 0; pass < 3; ++pass)
            ASSERT_EQ(Scan_Send_To_Host(), 0);
        EXPECT_TRUE(Sent().empty());
        EXPECT_EQ(Mbx_Get_Count(box_), 1) << "the scan still waits";
        EXPECT_FALSE(Logged("e=140"));

        ASSERT_TRUE(peer_.Send_Data("S1"));  // acknowledges everything sent
        ASSERT_TRUE(Net_Receive_Step().taken);
        ASSERT_EQ(Scan_Send_To_Host(), 0);
        const std::vector<std::string> sent = Sent();
        ASSERT_EQ(sent.size(), c.scan.size() > 446 ? 3u : 1u);
        EXPECT_NE(sent.back().find(c.scan.substr(0, 6)), std::string::npos);
        EXPECT_EQ(Mbx_Get_Count(box_), 0);
        ASSERT_TRUE(peer_.Send_Data("S2"));
        ASSERT_TRUE(Net_Receive_Step().taken);
    }

    while (Net_Tx_Has_Room())
        ASSERT_EQ(Net_Send_Data("AC~x~", 5), 0);
    Sent();
    // Behind a key held by the stall too: the scan is the device's own.
    {
        const ExtraInputMailbox keys(&InputMailboxes::key);
        ASSERT_EQ(Mbx_Send_Msg(keys.Box(), "k", 1, 0), 0);
        Queue("!Cdevice_name=HELD!", 0x40);
        Scan_Send_To_Host();
        EXPECT_EQ(Mbx_Get_Count(box_), 0) << "a configuration scan is taken at once";
    }
    Gui_State_Clear();
    ASSERT_TRUE(peer_.Send_Data("S3"));
    ASSERT_TRUE(Net_Receive_Step().taken);

    Net_Set_Tx_Limit(4);
    Queue(std::string(2000, 'N'), 0x40);  // five records
    Queue("after", 0x40);
    Scan_Send_To_Host();
    EXPECT_TRUE(Logged("e=140")) << "refused as more than the window";
    Scan_Send_To_Host();
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Head(sent[0], 17), "AD~40~0~05~after~");
}

TEST_F(ScanSendTest, ConfigurationScansNeverReachTheHost) {
    Queue("!Cdevice_name=SCANNED!", 0x40);
    Queue("!not framed", 0x40);
    Scan_Send_To_Host();
    Scan_Send_To_Host();
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Head(sent[0], 23), "AD~40~0~11~!not framed~");
    EXPECT_TRUE(Logged("Setting Saved device_name=SCANNED\r\n"));
}

TEST_F(ScanSendTest, OutsideWedgeModeEngineCodesAreMappedAndCode39GetsItsAsterisks) {
    Load_Settings("scanner_as_wedge=0\r\ncode39_asterisks=1\r\n");
    Connect_Set_Server_Version(140);
    Queue("ABC", 8);            // the engine's Code 39: host 40, framed by asterisks
    Queue("4006381333931", 5);  // EAN-13: host 17
    Queue("??", 999);           // no row: host 0
    for (int i = 0; i < 3; ++i)
        Scan_Send_To_Host();
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(Head(sent[0], 17), "AD~28~0~05~*ABC*~");
    EXPECT_EQ(Head(sent[1], 25), "AD~11~0~13~4006381333931~");
    EXPECT_EQ(Head(sent[2], 14), "AD~00~0~02~??~");
}

}  // namespace
