// The scanner's tables, the wedge table from scanner.ini, the frame's scanner messages and the
// start result.
#include "scanner/scanner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basecode/settings_table.h"
#include "basecode/unicode.h"
#include "platform/ui_messages.h"
#include "platform/wave_out.h"
#include "scanner/scan_keys.h"
#include "scanner/scan_symbology.h"
#include "scanner_fixture.h"
#include "support/fake_clock.h"

namespace {

TEST(ScanSymbology, EngineCodesMapToHostIdsByTheFirstMatchingRow) {
    struct Case {
        uint32_t code, type, host, host_type;
    };
    const Case cases[] = {
        {1, 1, 16, 1},  // UPCA; type 1 stays 1
        {5, 7, 17, 0},  // EAN-13; any other type becomes 0
        {9, 0, 64, 0},  // CODE 128 (the later "UC/E 128" row has the same code)
        {304, 0, 170, 0}, {159, 0, 0, 0}, {999, 1, 0, 1},  // not among the rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        uint32_t symbology = c.code;
        uint32_t type = c.type;
        Scan_Map_Symbology(&symbology, &type);
        EXPECT_EQ(symbology, c.host);
        EXPECT_EQ(type, c.host_type);
    }
    EXPECT_EQ(Scan_Engine_Name(5), "EAN-13");
    EXPECT_EQ(Scan_Engine_Name(999), "");
    EXPECT_EQ(Engine_Symbology_Row(999).name, std::string("Unknown"));  // clamped
}

TEST(ScanSymbology, FamilyCodesFindTheFirstRowOfTheirFamily) {
    EXPECT_EQ(Scan_Wedge_Family_Id('A', SCANNER_TYPE_STI), 16u);
    EXPECT_EQ(Scan_Wedge_Family_Id('b', SCANNER_TYPE_HHP), 40u);
    EXPECT_EQ(Scan_Wedge_Family_Id('*', SCANNER_TYPE_CUSTOM), 0u);
    EXPECT_EQ(Scan_Wedge_Family_Id('Q', SCANNER_TYPE_PSC), 0u);
}

// A wedge scan is typed with the keys a US keyboard gives each character, and the host reads
// every character back out of its key code unchanged.
TEST(ScanKeys, EveryCharacterIsTypedWithItsKeyAndComesBackWhole) {
    struct Case {
        uint8_t c;
        KeyCode code;  // virtual key, character, flags
    };
    const Case cases[] = {
        // Printable characters with the shift state of a US keyboard.
        {'a', 0x416100},
        {'A', 0x414101},
        {'7', 0x373700},
        {'&', 0x372601},
        {' ', 0x202000},
        {'-', 0xBD2D00},
        {'_', 0xBD5F01},
        {'~', 0xC07E01},
        {'"', 0xDE2201},
        // Control characters on their own keys.
        {'\t', 0x090900},
        {'\r', 0x0D0D00},
        {'\b', 0x080800},
        {0x1B, 0x1B1B00},
        // The others as Ctrl combinations: GS Ctrl+], RS Ctrl+^, EOT Ctrl+D, FS Ctrl+\, US
        // Ctrl+_, LF Ctrl+J, NUL Ctrl+@, DEL Ctrl+Backspace.
        {0x1D, 0xDD1D02},
        {0x1E, 0x361E03},
        {0x04, 0x440402},
        {0x1C, 0xDC1C02},
        {0x1F, 0xBD1F03},
        {0x0A, 0x4A0A02},
        {0x00, 0x320003},
        {0x7F, 0x087F02},
        // A code-page letter: no key types it, its character goes alone.
        {0xE9, 0x00E900},
    };
    const LocaleMap map = Locale_Get_Map();
    const auto packed = [&map](int c) {
        const auto byte = static_cast<uint8_t>(c);
        return Win_Pack_Key_Code(Scan_Key_Record(byte, map.entries[byte] & 0xFFFF));
    };
    for (const Case& c : cases)
        EXPECT_EQ(packed(c.c), c.code) << static_cast<int>(c.c);
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(Key_Code_Char(packed(c)), c);
        EXPECT_EQ(Key_Code_Vkey(packed(c)) != 0, c < 0x80) << c;
    }
}

class ScanWedgeTest : public ScannerTest {};

TEST_F(ScanWedgeTest, TheTableOfTheScannerTypeIsLoadedAndItsCodesAnswerTheWedge) {
    Load("scanner_type=0\r\n");
    ASSERT_EQ(Scan_Wedge_Load(), 1);
    EXPECT_TRUE(Logged("--- STI Active Entries ---"));
    // The line's "[i]" is its own text, as every info line of the log has it.
    EXPECT_TRUE(Logged(":[i] code3_of_9           ID = B\r\n"));
    EXPECT_EQ(Scan_Wedge_Key('B'), 40);
    EXPECT_EQ(Scan_Wedge_Key('A'), 16);  // upcA is the first "A"
    EXPECT_EQ(Scan_Wedge_Key('b'), 0);   // no match
    EXPECT_EQ(Scan_Wedge_Key(0), 0);     // the blank code of row 0 is never active

    // HHP codes are lower case and the wedge character is lower-cased to match.
    Load("scanner_type=4\r\n");
    ASSERT_EQ(Scan_Wedge_Load(), 1);
    EXPECT_EQ(Scan_Wedge_Key('B'), 40);
    EXPECT_EQ(Scan_Wedge_Key('y'), 18);
}

TEST_F(ScanWedgeTest, ScannerIniChangesCodesOfOneToThreeCharactersOnly) {
    Load("scanner_type=1\r\n");
    home_.Write_File("scanner.ini",
                     "[Symbologies]\r\ncode3_of_9=XY\r\ncode_128=  \r\nean8=~\r\nundefined=Q\r\n");
    ASSERT_EQ(Scan_Wedge_Load(), 1);
    EXPECT_TRUE(Logged("[--- scanner.ini ---]"));
    EXPECT_TRUE(Logged("code3_of_9           ID = * Changed to XY\r\n"));
    EXPECT_EQ(Scan_Wedge_Key('*'), 0);           // replaced
    EXPECT_EQ(Scan_Wedge_Active_Code(0), "XY");  // order of the rows kept
    EXPECT_EQ(Scan_Wedge_Key('#'), 64);          // a blank value keeps the default
    EXPECT_EQ(Scan_Wedge_Widest_Code(), 2u);
    // "~" switches a row off; row 0 never joins, whatever the file says.
    for (int i = 0; i < Scan_Wedge_Active_Count(); ++i) {
        EXPECT_NE(Scan_Wedge_Active_Code(i), "~");
        EXPECT_NE(Scan_Wedge_Active_Code(i), "Q");
    }
}

TEST_F(ScanWedgeTest, TheSettingsDumpLoadsTheTableOnlyWithDelimiterAndBarcodeId) {
    Load("scanner_as_wedge=1\r\nscanner_type=2\r\nbarcode_id=1\r\nwedge_delimiter=^\r\n");
    Scan_Print_Wedge_Settings();
    EXPECT_TRUE(Logged("--- Scanner-As-Wedge Settings ---"));
    EXPECT_TRUE(Logged("scanner_type=ITC"));
    EXPECT_TRUE(Logged("wedge_delimiter=^"));
    EXPECT_TRUE(Logged("--- ITC Active Entries ---"));
    EXPECT_EQ(Scan_Symbology_Name(64), u"CODE 128     ");
    EXPECT_EQ(Scan_Symbology_Name(3), u"UNKNOWN      ");
}

// ---- The frame's messages ----

class ScanCommandTest : public ScannerTest {
  protected:
    void Ready() { Scan_Command(0, UWM_SCAN_DATA, 0, 0); }
    void Install(std::vector<EngineScan> scans, int open_code = 0) {
        Scanner_Set_Engine(std::make_unique<ScriptedScanner>(std::move(scans), open_code));
    }
    // Waits for the retry pass the scanner posts to the frame and runs it as the frame does.
    bool Run_Posted_Retry() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (port_.Count(UWM_SCAN_DATA) == 0) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (const RecordedMessage& m : port_.Take())
            if (m.msg == UWM_SCAN_DATA) Scan_Command(0, m.msg, m.wparam, m.lparam);
        return true;
    }
    std::string Take_Key_Text() {
        std::string text;
        KeyRecord k;
        while (Win_Take_Record(keys_, &k))
            text += static_cast<char>(k.character & 0xFF);
        return text;
    }
};

TEST_F(ScanCommandTest, AScanFromTheEngineIsQueuedWholeInASession) {
    Load("scanner_as_wedge=0\r\n");
    Scan_Set_Wedge(false);
    Client_Set_State(CLIENT_SESSION);
    // NUL bytes and code-page bytes come through by length.
    const std::string data("A\0B\xE9", 4);
    Install({{data, 5, 1}});
    Ready();
    ScanRecord r{};
    ASSERT_TRUE(Take_Scan(&r));
    EXPECT_EQ(std::string(r.data, r.length), data);
    EXPECT_EQ(r.symbology, 5u);
    EXPECT_EQ(r.type, 1u);
    EXPECT_EQ(Scan_Device().text, u"");  // cleared once queued
    Ready();                             // nothing waits: nothing queued
    EXPECT_FALSE(Take_Scan(&r));
}

TEST_F(ScanCommandTest, AScanInsideTheGuardTimeBeepsTwiceAQuarterSecondApartAndStillGoesOn) {
    FakeClock clock;
    RecordingWaveOut out;
    Platform_Set_Wave_Out(&out);
    Load("scanner_as_wedge=0\r\nscanner_read_delay=250\r\n");
    Scan_Set_Wedge(false);
    Client_Set_State(CLIENT_SESSION);
    Install({{"1", 5, 0}, {"2", 5, 0}, {"3", 5, 0}});
    Ready();
    clock.Advance_Ms(100);
    Ready();  // 100 ms after the first: inside the guard
    Scan_Guard_Beeps_Join();
    const std::vector<RecordingWaveOut::Event> beeps = out.Events();
    clock.Advance_Ms(1000);
    Ready();  // well after: no beep
    Scan_Guard_Beeps_Join();
    Platform_Set_Wave_Out(nullptr);
    ASSERT_EQ(beeps.size(), 2u);
    EXPECT_EQ(beeps[0].text, "beep 0x10");
    EXPECT_EQ(beeps[1].at_ms - beeps[0].at_ms, 250u);
    EXPECT_EQ(out.Events().size(), 2u);
    ScanRecord r{};
    int queued = 0;
    while (Take_Scan(&r))
        ++queued;
    EXPECT_EQ(queued, 3);
}

TEST_F(ScanCommandTest, InWedgeModeTheScanIsTypedAsKeysEndedWithEnter) {
    Load("scanner_as_wedge=1\r\n");
    Client_Set_State(CLIENT_SESSION);
    Install({{"a1", 5, 0}});
    Ready();
    ScanRecord r{};
    EXPECT_FALSE(Take_Scan(&r));
    std::vector<uint32_t> codes;
    KeyRecord k;
    while (Win_Take_Record(keys_, &k))
        codes.push_back(Win_Pack_Key_Code(k));
    EXPECT_EQ(codes, (std::vector<uint32_t>{0x416100, 0x313100, 0x0D0D00}));
}

// A wedge scan longer than the key mailbox holds is typed as far as there is room; the rest
// waits for a retry pass (outside the guard time) and nothing is refused. Once the keys are
// taken, every key arrives in order, Enter last, and the next scan only after it.
TEST_F(ScanCommandTest, AWedgeScanWaitsForRoomInTheKeyMailboxAndArrivesWhole) {
    FakeClock clock;
    RecordingWaveOut out;
    Platform_Set_Wave_Out(&out);
    struct WaveOutBack {
        ~WaveOutBack() {
            Scan_Guard_Beeps_Join();
            Platform_Set_Wave_Out(nullptr);
        }
    } wave_out_back;
    Load("scanner_as_wedge=1\r\nscanner_read_delay=250\r\n");
    Client_Set_State(CLIENT_SESSION);
    std::string data;
    for (int i = 0; i < 150; ++i)
        data += static_cast<char>('a' + i % 26);
    Install({{data, 5, 0}, {"42", 5, 0}});
    Ready();
    const int typed = Mbx_Get_Count(keys_);
    EXPECT_GT(typed, 0);
    EXPECT_LT(typed, 151);
    EXPECT_FALSE(Logged("key lost"));
    // Nothing takes keys: a retry pass finds no room and loses nothing.
    ASSERT_TRUE(Run_Posted_Retry());
    EXPECT_EQ(Mbx_Get_Count(keys_), typed);
    std::string text;
    for (int pass = 0; pass < 20 && text.size() < 154; ++pass) {
        text += Take_Key_Text();
        if (text.size() < 154) {
            ASSERT_TRUE(Run_Posted_Retry());
        }
    }
    EXPECT_EQ(text, data + "\r42\r");
    EXPECT_EQ(port_.Count(UWM_BEEP), 0u);
    Scan_Guard_Beeps_Join();
    EXPECT_TRUE(out.Events().empty());  // retry passes are not scans inside the guard time
}

// Without the wedge a scan waits in order while the scanner mailbox is full; the client's
// flush drops a waiting scan with the queued ones.
TEST_F(ScanCommandTest, AScanWaitsWhileTheScannerMailboxIsFull) {
    Load("scanner_as_wedge=0\r\n");
    Scan_Set_Wedge(false);
    Client_Set_State(CLIENT_SESSION);
    ASSERT_EQ(Mbx_Set_Limit(scans_, 1), 0);
    Install({{"1", 5, 0}, {"2", 5, 0}, {"3", 5, 0}});
    Ready();
    Ready();
    Ready();
    EXPECT_EQ(Mbx_Get_Count(scans_), 1);
    std::vector<std::string> texts;
    ScanRecord r{};
    for (int pass = 0; pass < 10 && texts.size() < 3; ++pass) {
        while (Take_Scan(&r))
            texts.emplace_back(r.data, r.length);
        if (texts.size() < 3) {
            ASSERT_TRUE(Run_Posted_Retry());
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(port_.Count(UWM_BEEP), 0u);
    EXPECT_FALSE(Logged("scan lost"));

    Install({{"4", 5, 0}, {"5", 5, 0}});
    Ready();
    Ready();
    Scan_Flush_Mailbox();
    ASSERT_TRUE(Run_Posted_Retry());
    EXPECT_FALSE(Take_Scan(&r));
}

TEST_F(ScanCommandTest, InTheScanTestTheScanIsSentToTheDialogAndNotQueued) {
    Load("scanner_as_wedge=0\r\n");
    Client_Set_State(CLIENT_HOLD_SCAN_TEST);
    std::u16string shown;
    port_.Set_Send_Handler([&](WindowTarget, uint32_t msg, WPARAM, LPARAM, WindowPayload*) {
        if (msg == UWM_SCAN_TO_DIALOG) shown = Scan_Engine_Query_Text();
        return LRESULT{0};
    });
    Install({{"1234", 8, 0}});
    Ready();
    EXPECT_EQ(shown, u"1234");
    ScanRecord r{};
    EXPECT_FALSE(Take_Scan(&r));
    EXPECT_EQ(Scan_Engine_Query_Length(), 0u);  // the device is reset after the dialog saw it
    // A long scan is cut to what the device keeps.
    Install({{std::string(3000, 'x'), 8, 0}});
    Ready();
    EXPECT_EQ(shown.size(), Scan_Device_Max_Units);
}

TEST_F(ScanCommandTest, TheOpenOfTheSessionLeavesTheScanTestsScannerAlone) {
    Install({});
    Platform_Set_Scan_Test_Holds_Scanner(true);
    Scan_Command(1, UWM_SCAN_OPEN, 0, 0);
    EXPECT_EQ(port_.Count(UWM_SCAN_INIT_RESULT), 0u);
    Scan_Command(1, UWM_SCAN_OPEN, ID_SCAN_TEST, 0);
    EXPECT_EQ(port_.Count(UWM_SCAN_INIT_RESULT), 1u);
    EXPECT_TRUE(Logged("scanner engine: initialized."));
    Scan_Command(2, UWM_SCAN_SHUTDOWN, 1, 0);
    EXPECT_TRUE(Logged("scanner engine: shutdown"));
    EXPECT_EQ(port_.Count(UWM_SCAN_CLOSED), 1u);
}

TEST_F(ScanCommandTest, AStartErrorIsShownOncePerSettingAndLogged) {
    Load("");
    Install({}, 0x0101);
    Scan_Command(1, UWM_SCAN_OPEN, 0, 0);
    Scan_Command(1, UWM_SCAN_OPEN, 0, 0);
    std::vector<std::string> boxes;
    for (const std::string& call : shell_.Calls())
        if (call.rfind("box ", 0) == 0) boxes.push_back(call);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Scanner Initialization: Error loading scanner: "), std::string::npos);
    EXPECT_TRUE(Logged("err: scanner init failed=0x00000101"));
    EXPECT_EQ(Config_Get_Int(CFG_SCANNER_ERR_LOGGED, 0), 1);
    EXPECT_EQ(port_.Count(UWM_SCAN_INIT_RESULT), 2u);
}

TEST_F(ScanCommandTest, TheScanTestHearsOfResetsOnlyInItsState) {
    Client_Set_State(CLIENT_SESSION);
    Scan_Command(4, UWM_SCAN_READ_RESET, 0, 0);
    Scan_Command(20, UWM_SCAN_ENGINE_RESET, 0, 0);
    EXPECT_EQ(port_.Count(UWM_SCAN_TO_DIALOG_125), 0u);
    Client_Set_State(CLIENT_HOLD_SCAN_TEST);
    Scan_Command(4, UWM_SCAN_READ_RESET, 0, 0);
    Scan_Command(20, UWM_SCAN_ENGINE_RESET, 0, 0);
    EXPECT_EQ(port_.Count(UWM_SCAN_TO_DIALOG_125), 2u);
    // The trigger marks a read pending until a scan went to the host.
    Scan_Command(5, UWM_SCAN_TRIGGER_ON, 0, 0);
    EXPECT_TRUE(Scan_Trigger_Pending());
}

}  // namespace
