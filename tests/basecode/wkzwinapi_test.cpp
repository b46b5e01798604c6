// The input side of the window seam: the key filter, the keyboard-wedge collector, scans,
// mnemonics and mouse clicks.
#include "basecode/wkzwinapi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/session_identity.h"
#include "basecode/session_switch.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzlib.h"
#include "engine/client_thread.h"
#include "platform/ui_messages.h"
#include "support/fake_clock.h"
#include "support/fresh_mailboxes.h"
#include "support/logged_test.h"
#include "support/recording_neighbours.h"
#include "support/recording_window_port.h"

namespace {

KeyRecord Key(uint32_t vkey, uint32_t character) {
    KeyRecord k;
    k.message = WM_CHAR;
    k.wparam = character;
    k.vkey = vkey;
    k.vkey_raw = vkey;
    k.character = character;
    return k;
}

// A character as the view hands it on, with some virtual key.
KeyRecord Typed(unsigned char c) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    const bool lower = c >= 'a' && c <= 'z';
    return Key(alnum ? c : lower ? c - 32u : 0xDEu, c);
}

std::string Text_Of(const ScanRecord& s) {
    return std::string(s.data, s.length);
}

// The engine's session switch, with the out-of-sync manager's answer set by the test.
struct TestSessionSwitch final : SessionSwitch {
    bool allowed = true;
    bool Allowed() override { return allowed; }
    void Switch(int target) override { Client_Switch_Session(target); }
};

class InputTest : public LoggedIniTest {
  protected:
    void SetUp() override {
        CreateEVent();
        LoggedIniTest::SetUp();
        InputMailboxes boxes;
        ASSERT_EQ(Mbx_Create(&boxes.key), 0);
        ASSERT_EQ(Mbx_Create(&boxes.scanner), 0);
        ASSERT_EQ(Mbx_Create(&boxes.mouse), 0);
        ASSERT_EQ(Mbx_Create(&boxes.mnemonic), 0);
        // As device start makes them.
        for (Mailbox* mbx : {boxes.key, boxes.scanner, boxes.mouse, boxes.mnemonic})
            ASSERT_EQ(Mbx_Set_Input(mbx), 0);
        Win_Set_Input_Mailboxes(boxes);
        boxes_ = boxes;
        // The session key reaches the engine's switch through the link it installs.
        Set_Session_Switch(&switch_);
    }
    void TearDown() override {
        Win_Drop_Owed_Renegotiate();
        Set_Session_Switch(nullptr);
        Win_Set_Input_Mailboxes(InputMailboxes{});
        LoggedIniTest::TearDown();
    }

    // Switches that reached the engine's session switch: a host too old for two sessions
    // refuses each with this line, which only a switch to the other session (target 1) logs.
    size_t Switches() const {
        const std::string log = Log();
        const std::string line = "svr: multi-session not supported";
        size_t n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    }

    void Load(const std::string& entries) {
        home_.Write_File("quorvant.ini", "[defaults]\r\n" + entries);
        ASSERT_EQ(Config_Load_All(0), 0);
    }

    template <typename T>
    std::vector<T> Take_All(Mailbox* mbx) {
        std::vector<T> out;
        T record;
        while (Win_Take_Record(mbx, &record))
            out.push_back(record);
        return out;
    }
    std::vector<KeyRecord> Keys() { return Take_All<KeyRecord>(boxes_.key); }
    std::vector<ScanRecord> Scans() { return Take_All<ScanRecord>(boxes_.scanner); }
    std::vector<MouseRecord> Clicks() { return Take_All<MouseRecord>(boxes_.mouse); }
    std::vector<int32_t> Mnemonics() {
        std::vector<int32_t> codes;
        for (const MnemonicRecord& m : Take_All<MnemonicRecord>(boxes_.mnemonic)) {
            EXPECT_EQ(m.argument, 0u);
            EXPECT_EQ(m.name[0], '\0');
            codes.push_back(m.code);
        }
        return codes;
    }
    // The characters of the queued keys.
    // Types keys until the input share refuses one (at most a share more than it holds): the
    // keys it took.
    static int Fill_Key_Share() {
        int typed = 0;
        while (typed <= MBX_INPUT_SHARE && Win_Send_Key(Typed('k')) == 0)
            ++typed;
        return typed;
    }
    std::string Key_Text() {
        std::string text;
        for (const KeyRecord& k : Keys())
            text += static_cast<char>(k.character);
        return text;
    }

    void Type(const std::string& text) {
        for (unsigned char c : text)
            EXPECT_EQ(Win_Send_Key(Typed(c)), 0);
    }
    // What the frame does when timer 6012 fires.
    int Fire_Wedge_Timer() {
        Wedge_Set_Time_Out_Mark();
        const uint8_t c = Wedge_Get_Start_Char();
        return Win_Send_Key(Key(0, c));
    }

    FreshMailboxes mailboxes_;
    FakeClock clock_;
    RecordingWindowPort port_;
    RecordingShell shell_;
    RecordingDevices devices_;
    InputMailboxes boxes_;
    TestSessionSwitch switch_;
};

TEST_F(InputTest, PacksKeyCodes) {
    struct Case {
        const char* what;
        KeyRecord record;
        KeyCode expected;
    };
    auto with = [](KeyRecord k, void (*set)(KeyRecord&)) {
        set(k);
        return k;
    };
    const Case cases[] = {
        {"Esc", Key(0x1B, 0x1B), 0x1B1B00},
        {"Alt+S", with(Key('S', 0), [](KeyRecord& k) { k.alt_left = 1; }), 0x530004},
        {"Ctrl+P", with(Key('P', 0x10), [](KeyRecord& k) { k.control_right = 1; }), 0x501002},
        {"Shift+A", with(Key('A', 'A'), [](KeyRecord& k) { k.shift = 1; }), 0x414101},
        {"left Shift 0x18", with(Key('A', 'A'), [](KeyRecord& k) { k.shift_left = 0x18; }),
         0x414119},
        {"left Shift 0x08", with(Key('A', 'A'), [](KeyRecord& k) { k.shift_left = 0x08; }),
         0x414119},
        {"left Shift 0x01", with(Key('A', 'A'), [](KeyRecord& k) { k.shift_left = 0x01; }),
         0x414101},
        {"all three",
         with(Key('A', 1),
              [](KeyRecord& k) {
                  k.shift_left = 0x10;
                  k.control = 1;
                  k.alt_right = 1;
              }),
         0x41011F},
        {"low byte of the virtual key", Key(0x1A0, 0), 0xA00000},
        {"box drawing through the host code page", Key(0x41, 0x2502), 0x41B300},
        {"no host byte", Key(0x41, 0x4E00), 0x413F00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Win_Pack_Key_Code(c.record), c.expected) << c.what;
}

TEST_F(InputTest, KeyFilterRules) {
    enum class Outcome { Queued, Dropped, ExitPosted, JobCancelled };
    struct Case {
        const char* what;
        const char* ini;
        int state;
        bool connected;
        bool printer_open;
        KeyRecord key;
        Outcome expected;
    };
    // Settings stay as the last load left them, so every case names all it depends on.
    const char* wedge_off =
        "scanner_as_wedge=0\r\nshift_sticky_mode=1\r\nctrl_sticky_mode=1\r\nexit_key=7B0000\r\n";
    const char* wedge_on =
        "scanner_as_wedge=1\r\nwedge_delimiter=^\r\nshift_sticky_mode=1\r\nctrl_sticky_mode=1\r\n"
        "exit_key=7B0000\r\n";
    const char* sticky_off =
        "scanner_as_wedge=0\r\nshift_sticky_mode=0\r\nctrl_sticky_mode=0\r\nexit_key=7B0000\r\n";
    const char* no_exit_key = "scanner_as_wedge=1\r\nwedge_delimiter=^\r\nexit_key=0\r\n";
    const Case cases[] = {
        {"space without a virtual key", wedge_off, CLIENT_SESSION, true, false, Key(0, ' '),
         Outcome::Dropped},
        {"space without a virtual key in the key test", wedge_off, CLIENT_HOLD_KEY_TEST, true,
         false, Key(0, ' '), Outcome::Queued},
        {"'!' without a virtual key", wedge_off, CLIENT_SESSION, true, false, Key(0, '!'),
         Outcome::Queued},
        {"space without a virtual key, wedge on", wedge_on, CLIENT_SESSION, true, false,
         Key(0, ' '), Outcome::Queued},
        {"control character without a virtual key, wedge on", wedge_on, CLIENT_SESSION, true, false,
         Key(0, 13), Outcome::Dropped},
        {"control character without a virtual key, wedge on, key test", wedge_on,
         CLIENT_HOLD_KEY_TEST, true, false, Key(0, 13), Outcome::Queued},
        {"Enter", wedge_off, CLIENT_SESSION, true, false, Key(13, 13), Outcome::Queued},
        {"sticky Shift", wedge_off, CLIENT_SESSION, true, false, Key(16, 0), Outcome::Dropped},
        {"sticky Control", wedge_off, CLIENT_SESSION, true, false, Key(17, 0), Outcome::Dropped},
        {"sticky Alt", wedge_off, CLIENT_SESSION, true, false, Key(18, 0), Outcome::Dropped},
        {"Shift, not sticky", sticky_off, CLIENT_SESSION, true, false, Key(16, 0), Outcome::Queued},
        {"Control, not sticky", sticky_off, CLIENT_SESSION, true, false, Key(17, 0),
         Outcome::Queued},
        {"Caps Lock, not sticky", sticky_off, CLIENT_SESSION, true, false, Key(20, 0),
         Outcome::Dropped},
        {"exit key while connected", wedge_off, CLIENT_SESSION, true, false, Key(0x7B, 0),
         Outcome::ExitPosted},
        {"exit key while not connected", wedge_off, CLIENT_OFFLINE, false, false, Key(0x7B, 0),
         Outcome::Queued},
        {"terminate key, serial printer open", wedge_off, CLIENT_SESSION, true, true,
         Key(0x1B, 0x1B), Outcome::JobCancelled},
        {"terminate key, printer closed", wedge_off, CLIENT_SESSION, true, false, Key(0x1B, 0x1B),
         Outcome::Queued},
        {"terminate key, printer open, not connected", wedge_off, CLIENT_OFFLINE, false, true,
         Key(0x1B, 0x1B), Outcome::Queued},
        // An unset exit key (0) names no key, not the empty key code.
        {"empty record in the key test, no exit key", no_exit_key, CLIENT_HOLD_KEY_TEST, true,
         false, Key(0, 0), Outcome::Queued},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(c.ini);
        Client_Set_State(c.state);
        Client_Set_Connected(c.connected);
        devices_.printer_open = c.printer_open;
        const size_t cancels_before = devices_.Calls().size();
        const size_t exits_before = port_.Count(UWM_EXIT_REQUEST);
        const int wakeups_before = Event_Pending();

        EXPECT_EQ(Win_Send_Key(c.key), 0);

        const std::vector<KeyRecord> keys = Keys();
        EXPECT_EQ(keys.size(), c.expected == Outcome::Queued ? 1u : 0u);
        if (!keys.empty()) {
            EXPECT_EQ(keys[0].vkey, c.key.vkey);
            EXPECT_EQ(keys[0].character, c.key.character);
        }
        EXPECT_EQ(Event_Pending() - wakeups_before, c.expected == Outcome::Queued ? 1 : 0);
        EXPECT_EQ(port_.Count(UWM_EXIT_REQUEST) - exits_before,
                  c.expected == Outcome::ExitPosted ? 1u : 0u);
        EXPECT_EQ(devices_.Calls().size() - cancels_before,
                  c.expected == Outcome::JobCancelled ? 1u : 0u);
    }
}

TEST_F(InputTest, SessionKeySwitchesOnceThenBeepsWhilePending) {
    Load("scanner_as_wedge=0\r\n");
    Connect_Set_Server_Version(125);
    KeyRecord alt_s = Key('S', 0);
    alt_s.alt = 1;
    Client_Set_State(CLIENT_SESSION);

    // Not connected: consumed without effect.
    EXPECT_EQ(Win_Send_Key(alt_s), 0);
    // Connected, but the out-of-sync manager refuses.
    Client_Set_Connected(true);
    switch_.allowed = false;
    EXPECT_EQ(Win_Send_Key(alt_s), 0);
    EXPECT_EQ(Switches(), 0u);
    EXPECT_FALSE(Session_Switch_Pending.load());

    switch_.allowed = true;
    EXPECT_EQ(Win_Send_Key(alt_s), 0);
    EXPECT_EQ(Switches(), 1u);
    EXPECT_TRUE(Session_Switch_Pending.load());
    EXPECT_EQ(Win_Send_Key(alt_s), 0);  // a switch is pending
    EXPECT_EQ(Switches(), 1u);
    EXPECT_EQ(shell_.Calls(), std::vector<std::string>{"warning beep"});
    EXPECT_TRUE(Keys().empty());

    // In the key test the session key is an ordinary key.
    Client_Set_State(CLIENT_HOLD_KEY_TEST);
    EXPECT_EQ(Win_Send_Key(alt_s), 0);
    EXPECT_EQ(Keys().size(), 1u);
}

TEST_F(InputTest, SessionKeyNeedsTheSettingOrTheConnectionList) {
    Load("scanner_as_wedge=0\r\nsession_indicator=0\r\n");
    KeyRecord alt_s = Key('S', 0);
    alt_s.alt_left = 1;
    Client_Set_State(CLIENT_SESSION);
    Client_Set_Connected(true);
    EXPECT_EQ(Win_Send_Key(alt_s), 0);
    EXPECT_EQ(Keys().size(), 1u);  // switching by key is off: an ordinary key

    // A connection list in use.
    Load("scanner_as_wedge=0\r\nsession_indicator=0\r\nmax_connections=1\r\n");
    home_.Write_File("connections.ini",
                     "[connection1]\r\nname=Dock\r\nserver=10.0.0.5\r\nport=3006\r\n");
    ASSERT_EQ(Connections_Load(0), 0);
    ASSERT_EQ(Connections_In_Use(), 1);
    EXPECT_EQ(Win_Send_Key(alt_s), 0);
    EXPECT_TRUE(Keys().empty());
    EXPECT_EQ(port_.Commands(), std::vector<uint32_t>{ID_SWITCH_SESSION});
}

TEST_F(InputTest, WedgeCollectsAScanBetweenStartCharacters) {
    Load("scanner_as_wedge=1\r\nwedge_delimiter=^\r\nwedge_timeout=150\r\n");
    Client_Set_State(CLIENT_SESSION);
    Type("x^12");
    EXPECT_EQ(Key_Text(), "x");
    Type("3^y");
    EXPECT_EQ(Key_Text(), "y");
    const std::vector<ScanRecord> scans = Scans();
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].symbology, 0u);
    EXPECT_EQ(Text_Of(scans[0]), "123");
    EXPECT_EQ(scans[0].data[3], '\0');
    // Armed at the start, re-armed after every character, stopped at the end.
    EXPECT_EQ(shell_.Timers(),
              (std::vector<std::string>{"set 6012 150", "kill 6012", "set 6012 150", "kill 6012",
                                        "set 6012 150", "kill 6012", "set 6012 150", "kill 6012"}));
    EXPECT_EQ(Wedge_Get_Start_Char(), 0);  // nothing pending
}

TEST_F(InputTest, TimedOutSequenceGoesOnAsTheTypedKeys) {
    Load("scanner_as_wedge=1\r\nwedge_delimiter=^\r\n");
    Client_Set_State(CLIENT_SESSION);
    KeyRecord down = Key(0x28, 0);  // a key without a character, typed inside the sequence
    Type("^a");
    EXPECT_EQ(Win_Send_Key(down), 0);
    Type("b");
    EXPECT_TRUE(Keys().empty());

    EXPECT_EQ(Fire_Wedge_Timer(), 0);
    const std::vector<KeyRecord> keys = Keys();
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].character, static_cast<uint32_t>('^'));
    EXPECT_EQ(keys[0].vkey, 0xDEu);  // the saved key, not the frame's
    EXPECT_EQ(keys[1].character, static_cast<uint32_t>('a'));
    EXPECT_EQ(keys[2].vkey, 0x28u);
    EXPECT_EQ(keys[3].character, static_cast<uint32_t>('b'));
    EXPECT_TRUE(Scans().empty());

    // The collector starts afresh, and the mark does not outlive its sequence.
    Type("z^q^");
    EXPECT_EQ(Key_Text(), "z");
    const std::vector<ScanRecord> scans = Scans();
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(Text_Of(scans[0]), "q");
}

TEST_F(InputTest, SecondAndThirdStartCharactersMarkTheScan) {
    Load(
        "scanner_as_wedge=1\r\nwedge_delimiter=^\r\nrfid_as_wedge=1\r\nrfid_delimiter=#\r\n"
        "msr_as_wedge=1\r\nmsr_delimiter=|\r\nbarcode_id=1\r\n");
    Client_Set_State(CLIENT_SESSION);
    Type("#AB#|CD|");
    const std::vector<ScanRecord> scans = Scans();
    ASSERT_EQ(scans.size(), 2u);
    // No symbology identifier outside sequences of the first start character.
    EXPECT_EQ(scans[0].symbology, SCAN_CODE_WEDGE_SECOND);
    EXPECT_EQ(Text_Of(scans[0]), "AB");
    EXPECT_EQ(scans[1].symbology, SCAN_CODE_WEDGE_THIRD);
    EXPECT_EQ(Text_Of(scans[1]), "CD");
    EXPECT_TRUE(devices_.Calls().empty());

    // Readers that do not work as a wedge have no start character.
    Load("scanner_as_wedge=1\r\nrfid_as_wedge=0\r\nmsr_as_wedge=0\r\n");
    Type("#A#");
    EXPECT_EQ(Key_Text(), "#A#");
    EXPECT_TRUE(Scans().empty());
}

TEST_F(InputTest, BarcodeIdTakesTheSecondCharacterAsSymbology) {
    Load("scanner_as_wedge=1\r\nwedge_delimiter=^\r\nbarcode_id=1\r\n");
    Client_Set_State(CLIENT_SESSION);
    devices_.wedge_key_code = 40;
    Type("^B99^");
    // 252 as identifier, then a 252 in the data is not kept.
    Type("^\xFCx\xFCy^");
    const std::vector<ScanRecord> scans = Scans();
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(scans[0].symbology, 40u);
    EXPECT_EQ(Text_Of(scans[0]), "99");
    EXPECT_EQ(devices_.Calls(), std::vector<std::string>{"wedge key 66"});
    EXPECT_EQ(scans[1].symbology, SCAN_CODE_WEDGE_CHAR);
    EXPECT_EQ(Text_Of(scans[1]), "xy");

    // Without barcode_id the second character is data.
    Load("scanner_as_wedge=1\r\nwedge_delimiter=^\r\nbarcode_id=0\r\n");
    Type("^B99^");
    const std::vector<ScanRecord> plain = Scans();
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].symbology, 0u);
    EXPECT_EQ(Text_Of(plain[0]), "B99");
}

TEST_F(InputTest, ZeroStartCharacterTellsScansFromTypingByLength) {
    Load("scanner_as_wedge=1\r\nwedge_delimiter=0\r\n");
    Client_Set_State(CLIENT_SESSION);

    // More than 3 characters before the pause: a scan, the first character included.
    Type("ab0d");
    EXPECT_TRUE(Keys().empty());
    EXPECT_EQ(Fire_Wedge_Timer(), 0);
    std::vector<ScanRecord> scans = Scans();
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(Text_Of(scans[0]), "ab0d");
    EXPECT_TRUE(Keys().empty());

    // Three characters or fewer: typing, passed on as typed.
    Type("xyz");
    EXPECT_EQ(Fire_Wedge_Timer(), 0);
    EXPECT_EQ(Key_Text(), "xyz");
    EXPECT_TRUE(Scans().empty());

    // A backspace outside a sequence is an ordinary key; inside one it is collected.
    EXPECT_EQ(Win_Send_Key(Key(8, 8)), 0);
    EXPECT_EQ(Keys().size(), 1u);
    Type("1234");
    EXPECT_EQ(Win_Send_Key(Key(8, 8)), 0);
    EXPECT_EQ(Fire_Wedge_Timer(), 0);
    scans = Scans();
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(Text_Of(scans[0]), "1234\b");

    // A timer that fires with nothing pending opens nothing.
    EXPECT_EQ(Fire_Wedge_Timer(), 0);
    Type("k");
    EXPECT_EQ(Fire_Wedge_Timer(), 0);
    EXPECT_EQ(Key_Text(), "k");
}

TEST_F(InputTest, WedgeTextStopsAt2048Characters) {
    Load("scanner_as_wedge=1\r\nwedge_delimiter=^\r\n");
    Client_Set_State(CLIENT_SESSION);
    std::string long_scan(3000, 'x');
    long_scan[2047] = 'L';
    long_scan[2048] = 'M';
    Type("^" + long_scan + "^");
    const std::vector<ScanRecord> scans = Scans();
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].length, static_cast<uint32_t>(WEDGE_TEXT_MAX));
    EXPECT_EQ(scans[0].data[WEDGE_TEXT_MAX - 1], 'L');
    EXPECT_EQ(scans[0].data[WEDGE_TEXT_MAX], '\0');
    EXPECT_TRUE(Keys().empty());
}

TEST_F(InputTest, ScansOnlyInScriptSessionAndScanTestStates) {
    Load("scanner_as_wedge=0\r\n");
    ScanRecord scan{};
    scan.symbology = 7;
    scan.length = 3;
    std::memcpy(scan.data, "123", 4);
    for (int state = 0; state <= 27; ++state) {
        SCOPED_TRACE(state);
        Client_Set_State(state);
        const int wakeups_before = Event_Pending();
        EXPECT_EQ(Win_Send_Scan(scan), 0);
        const bool allowed =
            state == CLIENT_SCRIPT || state == CLIENT_SESSION || state == CLIENT_HOLD_SCAN_TEST;
        const std::vector<ScanRecord> scans = Scans();
        ASSERT_EQ(scans.size(), allowed ? 1u : 0u);
        EXPECT_EQ(Event_Pending() - wakeups_before, allowed ? 1 : 0);
        if (allowed) {
            EXPECT_EQ(scans[0].symbology, 7u);
            EXPECT_EQ(Text_Of(scans[0]), "123");
        }
    }
    EXPECT_EQ(port_.Count(UWM_SCAN_TO_DIALOG), 0u);  // the wedge is off
}

TEST_F(InputTest, ScanTestWithTheWedgeOnAlsoGetsTheScan) {
    Load("scanner_as_wedge=1\r\nwedge_delimiter=^\r\n");
    std::string seen;
    port_.Set_Send_Handler(
        [&](WindowTarget target, uint32_t msg, WPARAM, LPARAM, WindowPayload* payload) -> LRESULT {
            EXPECT_EQ(target, WindowTarget::MainFrame);
            EXPECT_EQ(msg, UWM_SCAN_TO_DIALOG);
            auto* record = dynamic_cast<PayloadOf<ScanRecord>*>(payload);
            if (record != nullptr) seen = Text_Of(record->value);
            return 0;
        });
    Client_Set_State(CLIENT_HOLD_SCAN_TEST);
    Type("^A1^");
    EXPECT_EQ(seen, "A1");
    EXPECT_EQ(Scans().size(), 1u);
    Client_Set_State(CLIENT_SESSION);
    Type("^A2^");
    EXPECT_EQ(port_.Count(UWM_SCAN_TO_DIALOG), 1u);
}

TEST_F(InputTest, MnemonicsDuringAPrintJobAndByServerVersion) {
    MnemonicRecord m{};
    m.code = 30;
    EXPECT_EQ(Win_Send_Mnemonic(m), 0);
    EXPECT_EQ(Win_Send_Redisplay(), 1);
    EXPECT_EQ(Mnemonics(), (std::vector<int32_t>{30, 61}));

    struct Version {
        int version;
        int renegotiate;
        int reconnect;
    };
    const Version versions[] = {{0, 0, 0}, {131, 0, 0}, {132, 1, 0}, {136, 1, 0}, {137, 1, 1}};
    for (const Version& v : versions) {
        SCOPED_TRACE(v.version);
        Connect_Set_Server_Version(v.version);
        EXPECT_EQ(Win_Send_Renegotiate(), v.renegotiate);
        EXPECT_EQ(Win_Send_Reconnect(), v.reconnect);
        std::vector<int32_t> expected;
        if (v.renegotiate != 0) expected.push_back(MNEMONIC_RENEGOTIATE);
        if (v.reconnect != 0) expected.push_back(MNEMONIC_RECONNECT);
        EXPECT_EQ(Mnemonics(), expected);
    }

    // While a print job runs only the reprint passes; a renegotiation is owed, not refused
    // (a refusal would refresh the session and end the job).
    devices_.printer_job_active = true;
    const int wakeups_before = Event_Pending();
    EXPECT_EQ(Win_Send_Mnemonic(m), 0);
    EXPECT_EQ(Win_Send_Renegotiate(), 2);
    EXPECT_FALSE(Win_Send_Owed_Renegotiate()) << "the job still runs";
    EXPECT_EQ(Win_Send_Redisplay(), 1);
    m.code = MNEMONIC_REPRINT;
    m.argument = 12;
    EXPECT_EQ(Win_Send_Mnemonic(m), 0);
    const std::vector<MnemonicRecord> left = Take_All<MnemonicRecord>(boxes_.mnemonic);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].code, MNEMONIC_REPRINT);
    EXPECT_EQ(left[0].argument, 12u);
    EXPECT_EQ(Event_Pending() - wakeups_before, 1);

    // Once the job has ended the owed renegotiation goes, once.
    devices_.printer_job_active = false;
    EXPECT_TRUE(Win_Send_Owed_Renegotiate());
    EXPECT_FALSE(Win_Send_Owed_Renegotiate());
    EXPECT_EQ(Mnemonics(), std::vector<int32_t>{MNEMONIC_RENEGOTIATE});
    // One owed for a session that has ended is dropped with it.
    devices_.printer_job_active = true;
    EXPECT_EQ(Win_Send_Renegotiate(), 2);
    Win_Drop_Owed_Renegotiate();
    devices_.printer_job_active = false;
    EXPECT_FALSE(Win_Send_Owed_Renegotiate());
    EXPECT_TRUE(Mnemonics().empty());
}

TEST_F(InputTest, ClicksGoToThePrinterPromptWhileItsErrorShows) {
    const MouseRecord click{0x201, 75, 230, 9, 14};
    devices_.printer_error_shown = true;
    EXPECT_EQ(Win_Send_Mouse(click), 0);
    EXPECT_EQ(devices_.Calls(), std::vector<std::string>{"check key 9,14"});
    EXPECT_TRUE(Clicks().empty());

    devices_.printer_error_shown = false;
    const int wakeups_before = Event_Pending();
    EXPECT_EQ(Win_Send_Mouse(click), 0);
    const std::vector<MouseRecord> clicks = Clicks();
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].message, 0x201u);
    EXPECT_EQ(clicks[0].x, 75);
    EXPECT_EQ(clicks[0].y, 230);
    EXPECT_EQ(clicks[0].column, 9);
    EXPECT_EQ(clicks[0].row, 14);
    EXPECT_EQ(Event_Pending() - wakeups_before, 1);
}

TEST_F(InputTest, MissingMailboxesAreReportedAndReturned) {
    Load("scanner_as_wedge=0\r\n");
    Win_Set_Input_Mailboxes(InputMailboxes{});
    Client_Set_State(CLIENT_SESSION);
    const int wakeups_before = Event_Pending();
    EXPECT_EQ(Win_Send_Key(Key('A', 'a')), MBX_ERR_SEND_NONE);
    EXPECT_EQ(Win_Send_Scan(ScanRecord{}), MBX_ERR_SEND_NONE);
    MnemonicRecord m{};
    m.code = 9;
    EXPECT_EQ(Win_Send_Mnemonic(m), MBX_ERR_SEND_NONE);
    EXPECT_EQ(Win_Send_Redisplay(), 1);
    Connect_Set_Server_Version(140);
    EXPECT_EQ(Win_Send_Renegotiate(), 2) << "owed";
    EXPECT_EQ(Win_Send_Mouse(MouseRecord{0x202, 0, 0, 0, 0}), MBX_ERR_SEND_NONE);
    EXPECT_EQ(Event_Pending(), wakeups_before);
    EXPECT_TRUE(Logged(", e=606, send message\r\n"));
}

// A stall that fills the user's input share with keys still lets the program's own records in
// (a reconnect, a session's end, a scale reading, the printer's status), up to their own
// places; the user's records, and the requests that may come again at every move of the
// window, stay refused as full.
TEST_F(InputTest, TheProgramsOwnRecordsPassAStallFullOfKeys) {
    Load("scanner_as_wedge=0\r\n");
    Client_Set_State(CLIENT_SESSION);
    Connect_Set_Server_Version(140);
    EXPECT_EQ(Fill_Key_Share(), MBX_INPUT_SHARE);
    MnemonicRecord m{};
    m.code = MNEMONIC_KEYBOARD_MENU;
    EXPECT_EQ(Win_Send_Mnemonic(m), MBX_ERR_FULL);
    ScanRecord scan{};
    scan.length = 2;
    std::memcpy(scan.data, "12", 3);
    EXPECT_EQ(Win_Send_Scan(scan), MBX_ERR_FULL);

    static_assert(MBX_PROGRAM_INPUT_PLACES == 4);
    m.code = MNEMONIC_RECONNECT;
    EXPECT_EQ(Win_Send_Mnemonic(m, MbxSender::Program), 0);
    EXPECT_EQ(Win_Send_Scan(scan, MbxSender::Program), 0);
    EXPECT_EQ(Win_Send_Renegotiate(), 2);
    EXPECT_FALSE(Win_Send_Owed_Renegotiate()) << "owed, not queued";
    EXPECT_EQ(Win_Send_Printer_Status(), 0);
    m.code = MNEMONIC_DEVICE_EXIT;
    EXPECT_EQ(Win_Send_Mnemonic(m, MbxSender::Program), 0);
    EXPECT_EQ(Win_Send_Mnemonic(m, MbxSender::Program), MBX_ERR_FULL)
        << "the program's places are used up";
    EXPECT_EQ(Take_All<MnemonicRecord>(boxes_.mnemonic).size(), 3u);
    EXPECT_EQ(Scans().size(), 1u);
    EXPECT_EQ(Keys().size(), static_cast<size_t>(MBX_INPUT_SHARE));
}

// The Escape that closes a host menu before the program leaves it is the program's: a stall
// full of keys does not refuse it, the user's key filter (the wedge, the printer's cancel key)
// does not take it, and only the connection's end drops it.
TEST_F(InputTest, TheProgramsEscapeSkipsTheUsersFilterAndShare) {
    const KeyRecord escape = Key(VK_ESCAPE, 27);
    Client_Set_State(CLIENT_SESSION);
    Client_Set_Connected(true);
    devices_.printer_open = true;

    // The Escape is the printer's cancel key: the user's cancels the job, the program's does not.
    Load("scanner_as_wedge=0\r\n");
    size_t calls = devices_.Calls().size();
    EXPECT_EQ(Win_Send_Key(escape), 0);
    EXPECT_EQ(devices_.Calls().size(), calls + 1);
    EXPECT_TRUE(Keys().empty());
    calls = devices_.Calls().size();
    EXPECT_EQ(Win_Send_Key(escape, MbxSender::Program), 0);
    EXPECT_EQ(devices_.Calls().size(), calls);
    std::vector<KeyRecord> keys = Keys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].vkey, static_cast<uint32_t>(VK_ESCAPE));

    // Every character opens a wedge sequence: the user's Escape waits in it, the program's not.
    Load("scanner_as_wedge=1\r\nwedge_delimiter=0\r\n");
    devices_.printer_open = false;
    EXPECT_EQ(Win_Send_Key(escape), 0);
    EXPECT_TRUE(Keys().empty());
    EXPECT_EQ(Win_Send_Key(escape, MbxSender::Program), 0);
    EXPECT_EQ(Keys().size(), 1u);
    EXPECT_EQ(Fire_Wedge_Timer(), 0);
    EXPECT_EQ(Keys().size(), 1u) << "the user's, once its sequence ends";

    // A stall full of typed keys refuses the user's Escape, not the program's.
    Load("scanner_as_wedge=0\r\n");
    ASSERT_EQ(Fill_Key_Share(), MBX_INPUT_SHARE);
    EXPECT_EQ(Win_Send_Key(escape), MBX_ERR_FULL);
    EXPECT_EQ(Win_Send_Key(escape, MbxSender::Program), 0);
    keys = Keys();
    ASSERT_EQ(keys.size(), static_cast<size_t>(MBX_INPUT_SHARE + 1));
    EXPECT_EQ(keys.back().vkey, static_cast<uint32_t>(VK_ESCAPE));

    // A printer's open drops the keys typed ahead, not the program's Escape; the connection's
    // end drops it too.
    EXPECT_EQ(Win_Send_Key(Key('A', 'a')), 0);
    EXPECT_EQ(Win_Send_Key(escape, MbxSender::Program), 0);
    Win_Flush_Keys();
    keys = Keys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].vkey, static_cast<uint32_t>(VK_ESCAPE));
    EXPECT_EQ(Win_Send_Key(escape, MbxSender::Program), 0);
    Win_Drop_All_Keys();
    EXPECT_TRUE(Keys().empty());
}

// A flood into another mailbox leaves the input its reserve; once the pool is dry, each refused
// record is reported with what it held, nothing is announced, and only a refusal for want of
// room beeps.
TEST_F(InputTest, RefusedInputIsLoggedWithItsRecordAndBeeps) {
    Load("scanner_as_wedge=1\r\nwedge_delimiter=^\r\n");
    Client_Set_State(CLIENT_SESSION);
    Mailbox* datagrams = nullptr;
    ASSERT_EQ(Mbx_Create(&datagrams), 0);
    while (Mbx_Send_Msg(datagrams, "d", 1, 0) == 0) {
    }
    ASSERT_EQ(Mbx_Get_Count(datagrams), MBX_POOL_SIZE - MBX_INPUT_RESERVE);
    EXPECT_EQ(Win_Send_Key(Key('A', 'a')), 0);
    EXPECT_EQ(Key_Text(), "a");
    for (int i = 0; i < MBX_INPUT_RESERVE; ++i)
        ASSERT_EQ(Win_Send_Mouse(MouseRecord{0x201, 0, 0, i, 0}), 0);

    const int wakeups_before = Event_Pending();
    KeyRecord shift_b = Key('B', 'B');
    shift_b.shift = 1;
    EXPECT_EQ(Win_Send_Key(shift_b), MBX_ERR_NO_BUFFER);
    ScanRecord scan{};
    scan.symbology = 7;
    scan.length = 4;
    std::memcpy(scan.data, "12\n4", 5);
    EXPECT_EQ(Win_Send_Scan(scan), MBX_ERR_NO_BUFFER);
    Type("^AB");
    EXPECT_EQ(Win_Send_Key(Typed('^')), MBX_ERR_NO_BUFFER);  // the wedge scan it closes
    EXPECT_EQ(Win_Send_Mouse(MouseRecord{0x202, 75, 230, 9, 14}), MBX_ERR_NO_BUFFER);
    MnemonicRecord m{};
    m.code = 30;
    EXPECT_EQ(Win_Send_Mnemonic(m), MBX_ERR_NO_BUFFER);
    EXPECT_EQ(Event_Pending(), wakeups_before);
    for (const char* line :
         {", e=604, send message\r\n", "key lost: code=424201 vk=42 char=0042\r\n",
          "scan lost: code=7 len=4 d=|12.4|\r\n", "scan lost: code=0 len=2 d=|AB|\r\n",
          "click lost: msg=202 col=9 row=14\r\n", "mnemonic lost: code=30\r\n"}) {
        EXPECT_TRUE(Logged(line)) << line;
    }

    EXPECT_EQ(Win_Beep_If_Refused(0), 0);
    EXPECT_EQ(Win_Beep_If_Refused(MBX_ERR_SEND_NONE), MBX_ERR_SEND_NONE);
    EXPECT_EQ(port_.Count(UWM_BEEP), 0u);
    EXPECT_EQ(Win_Beep_If_Refused(MBX_ERR_NO_BUFFER), MBX_ERR_NO_BUFFER);
    EXPECT_EQ(Win_Beep_If_Refused(MBX_ERR_FULL), MBX_ERR_FULL);
    const std::vector<RecordedMessage> posted = port_.Take();
    ASSERT_EQ(posted.size(), 2u);
    for (const RecordedMessage& beep : posted) {
        EXPECT_EQ(beep.target, WindowTarget::MainFrame);
        EXPECT_EQ(beep.msg, UWM_BEEP);
        EXPECT_EQ(beep.wparam, static_cast<WPARAM>(BEEP_DOUBLE));
        EXPECT_FALSE(beep.sent);
    }
}

}  // namespace
