// Mnemonics and scans on the whole engine against qvsim: what the window side queues reaches
// the host in its record, and a configuration scan stays on the device. A serial scanner on a
// pseudo-terminal scans through the scanner's engine, the test playing the window thread.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "basecode/wkzwinapi.h"
#include "display/gui_mouse.h"
#include "engine/mouse_task.h"
#include "engine_fixture.h"
#include "scanner/scan_engines.h"
#include "scanner/scanner.h"
#include "support/pty_device.h"

namespace {

class MnemonicE2eTest : public EngineE2eTest {
  protected:
    // The plain client records qvsim has that begin with prefix.
    std::vector<std::string> Records(const std::string& prefix) {
        std::vector<std::string> found;
        for (const qvsim::ReceivedRecord& r : sim_->Records())
            if (r.plain.rfind(prefix, 0) == 0) found.push_back(r.plain);
        return found;
    }
    bool Arrives(const std::string& record) {
        return Eventually([&] { return !Records(record).empty(); });
    }
    // A pseudo-terminal whose far side is the COM port the scanner engine opens.
    void Attach_Serial_Scanner() {
        scanner_ = std::make_unique<PtyDevice>("COM3");
        ASSERT_TRUE(scanner_->Ready());
        Scanner_Set_Engine(std::make_unique<SerialScannerEngine>("COM3", 9600));
        Scan_Command(1, UWM_SCAN_OPEN, 0, 0);
        ASSERT_TRUE(Logged("scanner engine: initialized."));
    }
    // A session with the scanner a wedge or not, and a serial scanner attached.
    void Scanner_Session(bool wedge) {
        ASSERT_NO_FATAL_FAILURE(
            Connect_Session(std::string("scanner_as_wedge=") + (wedge ? "1" : "0") + "\r\n"));
        Scan_Set_Wedge(wedge);
        ASSERT_NO_FATAL_FAILURE(Attach_Serial_Scanner());
    }
    void Scanner_Writes(const std::string& bytes) { ASSERT_TRUE(scanner_->Send(bytes)); }
    // The window thread's part: each UWM_SCAN_DATA the engine posted runs the scanner's
    // handler, until count of them were handled.
    bool Frame_Handles_Scans(size_t count) {
        size_t handled = 0;
        return Eventually([&] {
            for (const RecordedMessage& m : port_.Take()) {
                if (m.msg != UWM_SCAN_DATA) continue;
                Scan_Command(0, UWM_SCAN_DATA, 0, 0);
                ++handled;
            }
            return handled >= count;
        });
    }
    void TearDown() override {
        Scanner_Reset();
        scanner_.reset();
        EngineE2eTest::TearDown();
    }
    // The characters of the keys the host received, in order.
    std::string Typed() {
        std::string text;
        for (const std::string& r : Records("AC~"))
            text.push_back(static_cast<char>(std::strtoul(r.substr(5, 2).c_str(), nullptr, 16)));
        return text;
    }

    std::unique_ptr<PtyDevice> scanner_;

    static void Queue_Scan(const std::string& data) {
        ScanRecord r{};
        r.symbology = 0x40;
        r.length = static_cast<uint32_t>(data.size());
        data.copy(r.data, sizeof(r.data));
        ASSERT_EQ(Win_Send_Scan(r), 0);
    }
};

TEST_F(MnemonicE2eTest, QueuedMnemonicsReachTheHostByName) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session());
    MnemonicRecord m{};
    m.code = MNEMONIC_PF1;
    ASSERT_EQ(Win_Send_Mnemonic(m), 0);
    m.code = MNEMONIC_UNKNOWN;
    std::snprintf(m.name, sizeof(m.name), "[custom]");
    ASSERT_EQ(Win_Send_Mnemonic(m), 0);

    EXPECT_TRUE(Arrives("AH~08~[custom]~"));
    EXPECT_EQ(Records("AH~"), (std::vector<std::string>{"AH~05~[pf1]~", "AH~08~[custom]~"}));
}

TEST_F(MnemonicE2eTest, ScansReachTheHostAndConfigurationScansStayOnTheDevice) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session());
    ASSERT_NO_FATAL_FAILURE(Queue_Scan("!Cdevice_name=SCANNED~M[key=41410C]!"));
    ASSERT_NO_FATAL_FAILURE(Queue_Scan("ABC123"));

    EXPECT_TRUE(Arrives("AD~40~0~06~ABC123~ ~"));
    // The configuration scan went first: its setting is saved and its key command sent.
    EXPECT_TRUE(Logged("Setting Saved device_name=SCANNED"));
    EXPECT_EQ(Records("AC~"), std::vector<std::string>{"AC~41410C~ ~"});
    EXPECT_EQ(Records("AD~").size(), 1u);
    EXPECT_NE(home_.Read_File("quorvant.ini").find("device_name=SCANNED"), std::string::npos);
}

TEST_F(MnemonicE2eTest, ASerialScannersScansReachTheHostWithTheirSymbology) {
    ASSERT_NO_FATAL_FAILURE(Scanner_Session(false));
    // An EAN-13 with its AIM prefix, a configuration scan, and a long Code 128 scan.
    const std::string long_data(500, 'Z');
    ASSERT_NO_FATAL_FAILURE(Scanner_Writes("]E09780201379629\r"));
    ASSERT_NO_FATAL_FAILURE(Scanner_Writes("!Cdevice_name=SERIAL!\r\n"));
    ASSERT_NO_FATAL_FAILURE(Scanner_Writes("]C0" + long_data + "\r"));
    ASSERT_TRUE(Frame_Handles_Scans(3));

    // EAN-13 is host symbology 17, Code 128 is 64; the long scan goes as one "AL" piece of
    // 446 bytes and a last "AD" of 54, its length in three digits.
    EXPECT_TRUE(Arrives("AD~40~0~054~"));
    EXPECT_EQ(Records("AD~"),
              (std::vector<std::string>{"AD~11~0~13~9780201379629~ ~",
                                        "AD~40~0~054~" + long_data.substr(446) + "~ ~"}));
    EXPECT_EQ(Records("AL~"),
              std::vector<std::string>{"AL~446~" + long_data.substr(0, 446) + "~ ~"});
    EXPECT_TRUE(Logged("Setting Saved device_name=SERIAL"));
}

TEST_F(MnemonicE2eTest, InWedgeModeTheSerialScannersScanArrivesAsKeys) {
    ASSERT_NO_FATAL_FAILURE(Scanner_Session(true));
    ASSERT_NO_FATAL_FAILURE(Scanner_Writes("]E012\r"));
    ASSERT_TRUE(Frame_Handles_Scans(1));
    EXPECT_TRUE(Arrives("AC~0D0D00~"));
    EXPECT_EQ(Records("AC~"),
              (std::vector<std::string>{"AC~313100~ ~", "AC~323200~ ~", "AC~0D0D00~ ~"}));
    EXPECT_TRUE(Records("AD~").empty());
}

// A GS1-128 scan: application identifiers split by GS, and a TAB the scanner adds after it.
TEST_F(MnemonicE2eTest, InWedgeModeEveryCharacterOfAScanReachesTheHostInOrder) {
    ASSERT_NO_FATAL_FAILURE(Scanner_Session(true));
    const std::string data =
        "0109501101530003\x1D"
        "10ABC-12\x1D"
        "17260131\t";
    ASSERT_NO_FATAL_FAILURE(Scanner_Writes("]C1" + data + "\r"));
    ASSERT_TRUE(Frame_Handles_Scans(1));
    EXPECT_TRUE(Arrives("AC~0D0D00~"));
    EXPECT_EQ(Typed(), data + "\r");
    // The separators as a keyboard types them: Ctrl+] and the TAB key.
    const std::vector<std::string> keys = Records("AC~");
    ASSERT_EQ(keys.size(), data.size() + 1);
    EXPECT_EQ(keys[16], "AC~DD1D02~ ~");
    EXPECT_EQ(keys[data.size() - 1], "AC~090900~ ~");
}

// The scanner is pulled out mid-session and plugged back in: its engine says it closed, and
// the next open of the same COM name reads the new device.
TEST_F(MnemonicE2eTest, ASerialScannerPluggedBackInScansAgainAfterTheNextOpen) {
    ASSERT_NO_FATAL_FAILURE(Scanner_Session(false));
    ASSERT_NO_FATAL_FAILURE(Scanner_Writes("]E01111\r"));
    ASSERT_TRUE(Frame_Handles_Scans(1));
    EXPECT_TRUE(Arrives("AD~11~0~04~1111~ ~"));

    scanner_->Hang_Up();
    ASSERT_TRUE(Eventually([this] { return port_.Count(UWM_SCAN_CLOSED) == 1; }));
    scanner_ = std::make_unique<PtyDevice>("COM3");
    ASSERT_TRUE(scanner_->Ready());
    Scan_Command(1, UWM_SCAN_OPEN, 0, 0);
    ASSERT_NO_FATAL_FAILURE(Scanner_Writes("]E02222\r"));
    ASSERT_TRUE(Frame_Handles_Scans(1));
    EXPECT_TRUE(Arrives("AD~11~0~04~2222~ ~"));
    EXPECT_FALSE(Logged("err: scanner init failed"));
}

// The radio goes while the user works: keys fill the send window, then a scan, a key, a
// key-bar press, a click and a key wait for room. When the link is back, the host gets them
// in the order they were made, whichever mailbox each waited in.
TEST_F(MnemonicE2eTest, InputHeldByAStallReachesTheHostInTheOrderItWasMade) {
    // No sync time-out within the stall: the out-of-sync screen would take the click as its
    // tap.
    ASSERT_NO_FATAL_FAILURE(Connect_Session("sync_timeout=600\r\n"));
    // The view sends a click on a cell as it is.
    screen_.Answer_Other_Sends([](uint32_t msg, WindowPayload*) -> LRESULT {
        return msg == UWM_GUI_HIT_TEST ? GUI_HIT_SEND_CLICK : 0;
    });
    const size_t before = sim_->Records().size();
    sim_->Set_Link_Down(true);
    constexpr int Filling_Keys = 40;
    for (int i = 0; i < Filling_Keys; ++i)
        ASSERT_NO_FATAL_FAILURE(Key('A', 'A'));
    ASSERT_TRUE(Eventually([this] { return Window_Full(); }));
    ASSERT_NO_FATAL_FAILURE(Queue_Scan("SCAN1"));
    ASSERT_NO_FATAL_FAILURE(Key('Z', 'Z'));
    MnemonicRecord m{};
    m.code = MNEMONIC_PF1;
    ASSERT_EQ(Win_Send_Mnemonic(m), 0);
    MouseRecord click{};
    click.message = Mouse_Button_Down;
    click.column = 4;
    click.row = 2;
    ASSERT_EQ(Win_Send_Mouse(click), 0);
    ASSERT_NO_FATAL_FAILURE(Key('Y', 'Y'));
    sim_->Set_Link_Down(false);
    ASSERT_TRUE(Arrives("AC~595900~"));

    std::vector<std::string> input;
    const std::vector<qvsim::ReceivedRecord> all = sim_->Records();
    for (size_t i = before; i < all.size(); ++i)
        input.push_back(all[i].plain);
    std::vector<std::string> expected(Filling_Keys, "AC~414100~ ~");
    for (const char* r :
         {"AD~40~0~05~SCAN1~ ~", "AC~5A5A00~ ~", "AH~05~[pf1]~", "AG~03~05~", "AC~595900~ ~"})
        expected.emplace_back(r);
    EXPECT_EQ(input, expected);
}

}  // namespace
