// The keyboard task against a peer on 127.0.0.1 that takes the key records it sends, with the
// window side recorded: packing, the abort and exit keys, the hot keys and the record itself.
#include "engine/keyboard_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/engine_state.h"
#include "basecode/input_order.h"
#include "basecode/mailbox.h"
#include "basecode/neighbours.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzwinapi.h"
#include "network/out_of_range.h"
#include "network/packet_transport.h"
#include "network/session_block.h"
#include "network/sync_manager.h"
#include "printer/printer.h"
#include "support/extra_input_mailbox.h"
#include "support/test_peer.h"

namespace {

KeyRecord Key(uint32_t vkey, uint32_t character) {
    KeyRecord r;
    r.message = 0x100;
    r.vkey = vkey;
    r.vkey_raw = vkey;
    r.character = character;
    return r;
}

KeyRecord Alt(uint32_t vkey) {
    KeyRecord r = Key(vkey, 0);
    r.alt_left = 1;
    return r;
}

class KeyboardTaskTest : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        ASSERT_EQ(Mbx_Create(&keys_), 0);
        InputMailboxes boxes;
        boxes.key = keys_;
        Win_Set_Input_Mailboxes(boxes);
        // What an earlier test's task said of its mailbox lapses with its pass.
        Input_Order_Next_Pass();
        Keyb_Init();
        Keyb_Reset_Hotkey_Time();
    }
    void TearDown() override {
        Client_Set_Connected(false);
        User_Disconnect_Flag = false;
        Win_Set_Input_Mailboxes(InputMailboxes{});
        Mbx_Delete(keys_);
        NetTest::TearDown();
    }
    void Press(const KeyRecord& r, MbxSender sender = MbxSender::User) {
        ASSERT_EQ(Mbx_Send_Msg(keys_, &r, static_cast<int>(sizeof(r)), 5, sender), 0);
    }
    // Connected in a session, with the peer taking what is sent.
    void Open_Session(TestPeer& peer) {
        Connect(peer);
        Net_Set_Reliable(1);
        Client_Set_Connected(true);
        Client_Set_State(CLIENT_SESSION);
    }
    // The key codes of the records the peer took, checking each record's form.
    std::vector<KeyCode> Sent(TestPeer& peer) {
        Flush_Transport();
        std::vector<KeyCode> codes;
        for (const std::string& r : peer.Accept_Data()) {
            EXPECT_EQ(r.size(), static_cast<size_t>(Keyb_Record_Bytes)) << r;
            if (r.size() != static_cast<size_t>(Keyb_Record_Bytes)) continue;
            EXPECT_EQ(r.substr(0, 3), "AC~");
            for (size_t i = 3; i < 9; ++i)
                EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(r[i]))) << r;
            EXPECT_EQ(r[9], '~');
            EXPECT_EQ(r[11], '~');
            const uint32_t v = static_cast<uint32_t>(std::stoul(r.substr(3, 6), nullptr, 16));
            // vkey, character, flags on the wire.
            codes.push_back(Make_Key_Code(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF));
        }
        return codes;
    }

    Mailbox* keys_ = nullptr;
};

TEST_F(KeyboardTaskTest, PacksModifierGroupsCharacterAndVirtualKey) {
    struct Case {
        const char* name;
        KeyRecord record;
        KeyCode code;
    };
    KeyRecord alt_s = Key('S', 0);
    alt_s.alt_right = 1;
    KeyRecord shift_either = Key('A', 'A');
    shift_either.shift = 0x80;
    KeyRecord shift_extended = Key('A', 'A');
    shift_extended.shift_left = 0x18;
    KeyRecord all = Key(VK_F1, 0);
    all.control_left = 1;
    all.alt = 1;
    all.shift_right = 1;
    const Case cases[] = {
        {"Esc", Key(VK_ESCAPE, 0x1B), 0x1B1B00},
        {"Alt+S, right Alt", alt_s, 0x530004},
        {"Shift, either byte", shift_either, Make_Key_Code(0x01, 'A', 'A')},
        {"Shift, extended bits", shift_extended, Make_Key_Code(0x19, 'A', 'A')},
        {"all three groups", all, Make_Key_Code(0x07, 0, VK_F1)},
        {"character one byte, vkey low byte", Key(0x1E5, 'z'), Make_Key_Code(0, 'z', 0xE5)},
    };
    for (const Case& c : cases) {
        Press(c.record);
        KeyCode code = 0;
        EXPECT_EQ(Keyb_Get_Key_Code(&code), static_cast<int>(c.code)) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(Keyb_Modifier_State(), Key_Code_Flags(c.code)) << c.name;
    }
    KeyCode none = 0;
    EXPECT_EQ(Keyb_Get_Key_Code(&none), 0);
    EXPECT_EQ(Keyb_Modifier_State(), 0) << "an empty mailbox clears the modifiers";
}

TEST_F(KeyboardTaskTest, AbortScreensAdoptAnUnsetAbortKey) {
    struct Case {
        bool out_of_range;  // else the out-of-sync screen
        const char* line;
    };
    const Case cases[] = {{true, "OOR abort key detected"}, {false, "OOS abort key detected"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Load_Settings(settings_ + "terminate_key=C3C31F\r\n");
        Sync_Init();
        Oor_Set_State(OOR_IDLE);
        if (c.out_of_range) {
            Oor_Set_State(OOR_SCREEN);
        } else {
            Sync_Oos_Retry(Config_Working()->sync_max_timeouts);
            ASSERT_EQ(Sync_Get_State(), SYNC_STATE_AT_MAXIMUM);
        }
        Client_Set_State(CLIENT_SESSION);

        Press(Key(VK_F1 + 4, 0));
        KeyCode key = 0;
        EXPECT_EQ(Keyb_Get_Key(&key), 0) << "the abort key is consumed";
        EXPECT_EQ(Oor_Get_State(), c.out_of_range ? OOR_ABORT : OOR_IDLE);
        EXPECT_EQ(Sync_Get_State() == SYNC_STATE_ABORT, !c.out_of_range);
        EXPECT_EQ(Config_Working()->terminate_key,
                  static_cast<int32_t>(Make_Key_Code(0, 0, VK_F1 + 4)));
        EXPECT_TRUE(Logged(c.line));

        // Adopted once: another key on the screen is not the abort key.
        Oor_Set_State(c.out_of_range ? OOR_SCREEN : OOR_IDLE);
        if (!c.out_of_range) Sync_Oos_Retry(Config_Working()->sync_max_timeouts);
        Press(Key(VK_F1 + 5, 0));
        EXPECT_EQ(Keyb_Get_Key(&key), static_cast<int>(Make_Key_Code(0, 0, VK_F1 + 5)));
        Sync_Init();
        Oor_Init();
    }
}

TEST_F(KeyboardTaskTest, ConnectExitKeyRaisesTheUserDisconnectOnce) {
    struct Case {
        int state;
        bool connected;
        bool raised;
    };
    const Case cases[] = {
        {CLIENT_PRE_CONNECT, false, true}, {CLIENT_WAIT_NETWORK, false, true},
        {CLIENT_CONNECT, false, true},     {CLIENT_CONNECT, true, false},
        {CLIENT_SESSION, false, false},
    };
    for (const Case& c : cases) {
        User_Disconnect_Flag = false;
        Client_Set_State(c.state);
        Client_Set_Connected(c.connected);
        Press(Key(VK_ESCAPE, 0x1B));
        Press(Key('A', 'a'));
        KeyCode key = 0;
        Keyb_Get_Key(&key);
        EXPECT_EQ(key, 0x1B1B00u);
        EXPECT_EQ(User_Disconnect_Flag.load(), c.raised) << c.state;
        EXPECT_EQ(Mbx_Get_Count(keys_), c.raised ? 0 : 1) << "the keys behind it are dropped";
        Keyb_Flush_Mail_Box();
    }
}

struct CountingShell final : ShellServices {
    int warnings = 0;
    void Play_Beep(int) override {}
    void Warning_Beep() override { ++warnings; }
    int Toggle_Onscreen_Keyboard() override { return 0; }
    void Bring_Main_Window_To_Front() override {}
};

TEST_F(KeyboardTaskTest, SecondConnectionHotKeyWithinTheGapBeeps) {
    Load_Settings(settings_ + "max_connections=3\r\n");
    home_.Write_File("connections.ini",
                     "[connection1]\r\nname=Dock\r\nserver=10.0.0.5\r\nport=3006\r\n"
                     "hotkey=[key=700000]\r\n"
                     "[connection2]\r\nname=Yard\r\nserver=10.0.0.6\r\nport=3007\r\n"
                     "hotkey=[key=710000]\r\n"
                     "[connection3]\r\nname=Office\r\nserver=10.0.0.7\r\nport=3008\r\n"
                     "hotkey=[key=720000]\r\n"
                     "[defaults]\r\nprevious_connection=[key=250000]\r\n"
                     "next_connection=[key=270000]\r\n");
    ASSERT_EQ(Connections_Load(0), 0);
    ASSERT_EQ(Connections_In_Use(), 3);
    ASSERT_EQ(Connections_Get_Index(), 1);
    CountingShell shell;
    Set_Shell_Services(&shell);
    TestPeer peer;
    Open_Session(peer);
    port_->Take();

    Press(Key(VK_F1 + 1, 0));  // connection 2
    Keyb_Dispatch_Keys();
    Press(Key(VK_F1 + 2, 0));  // connection 3, within the gap
    Keyb_Dispatch_Keys();
    EXPECT_EQ(port_->Commands(), (std::vector<uint32_t>{ID_CONNECTION_BASE + 2}));
    EXPECT_EQ(shell.warnings, 1);

    // Past the gap; the current connection's own key and previous from the first wrap.
    for (uint32_t i = 0; i <= Keyb_Hotkey_Gap_Ticks; ++i)
        Timer_Advance_Tick();
    Press(Key(VK_F1, 0));
    Press(Key(VK_LEFT, 0));
    Keyb_Dispatch_Keys();  // the own key goes to the host and the pass goes on
    EXPECT_EQ(port_->Commands(),
              (std::vector<uint32_t>{ID_CONNECTION_BASE + 2, ID_CONNECTION_BASE + 3}));
    EXPECT_EQ(Sent(peer), (std::vector<KeyCode>{Make_Key_Code(0, 0, VK_F1)}));
    Set_Shell_Services(nullptr);
}

TEST_F(KeyboardTaskTest, FourKeysAPassAndEveryRecordIsTwelveBytes) {
    TestPeer peer;
    Open_Session(peer);
    const char text[] = "abcdef";
    for (int i = 0; i < 6; ++i)
        Press(Key(static_cast<uint32_t>(std::toupper(text[i])), static_cast<uint32_t>(text[i])));

    Keyb_Dispatch_Keys();
    std::vector<KeyCode> sent = Sent(peer);
    ASSERT_EQ(sent.size(), static_cast<size_t>(Keyb_Keys_Per_Pass));
    EXPECT_EQ(sent[0], Make_Key_Code(0, 'a', 'A'));
    EXPECT_EQ(sent[3], Make_Key_Code(0, 'd', 'D'));
    EXPECT_EQ(Mbx_Get_Count(keys_), 2);

    Keyb_Dispatch_Keys();
    sent = Sent(peer);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], Make_Key_Code(0, 'f', 'F'));
}

TEST_F(KeyboardTaskTest, AltShortcutsPostTheirCommandOutsideASessionSwitch) {
    Load_Settings(settings_ + "shortcut_keys=1\r\n");
    TestPeer peer;
    Open_Session(peer);
    Press(Alt('D'));
    Keyb_Dispatch_Keys();
    EXPECT_EQ(port_->Commands(), (std::vector<uint32_t>{ID_DISCONNECT}));

    Client_Set_State(CLIENT_SESSION_SWITCH);
    Press(Alt('Q'));
    Press(Key('B', 'b'));
    Keyb_Dispatch_Keys();
    EXPECT_EQ(port_->Commands().size(), 1u) << "Alt+Q is consumed without a command";
    EXPECT_TRUE(Sent(peer).empty());
    EXPECT_EQ(Mbx_Get_Count(keys_), 1) << "the pass stopped at the shortcut";

    // An Alt key without a shortcut goes to the host.
    Keyb_Flush_Mail_Box();
    Client_Set_State(CLIENT_SESSION);
    Press(Alt('Z'));
    Keyb_Dispatch_Keys();
    EXPECT_EQ(Sent(peer), (std::vector<KeyCode>{0x5A0004}));
}

TEST_F(KeyboardTaskTest, TheStatisticsKeyInFullScreenShowsTheStatisticsAndNeverReachesTheHost) {
    Load_Settings(settings_ +
                  "full_screen=1\r\nshow_menubar=0\r\nshow_taskbar=0\r\nstats_key=780000\r\n");
    TestPeer peer;
    Open_Session(peer);
    Press(Key(VK_F1 + 8, 0));  // F9
    Press(Key('A', 'a'));
    Keyb_Dispatch_Keys();
    EXPECT_EQ(port_->Commands(), (std::vector<uint32_t>{ID_RADIO_STATISTICS}));
    // The pass goes on with the next key.
    EXPECT_EQ(Sent(peer), (std::vector<KeyCode>{Make_Key_Code(0, 'a', 'A')}));
}

TEST_F(KeyboardTaskTest, KeyboardTestPostsTheKeyValue) {
    Client_Set_State(CLIENT_HOLD_KEY_TEST);
    Press(Alt('S'));
    Press(Key('B', 'b'));
    Keyb_Dispatch_Keys();
    const std::vector<RecordedMessage> posts = port_->Take();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].msg, UWM_KEY_TO_DIALOG);
    EXPECT_EQ(posts[0].wparam, static_cast<WPARAM>(0x530004));
    EXPECT_EQ(posts[0].payload, nullptr);
}

// The Escape the program sends to close a host menu is meant for the host as it stands: the
// checks the user's keys pass through (waiting screens' abort key, hot keys, the printer's
// cancel key, the connect's exit key) and the flushes of keys typed ahead leave it alone.
TEST_F(KeyboardTaskTest, TheProgramsEscapeReachesTheHostPastTheChecksOfTheUsersKeys) {
    constexpr int32_t Escape_Code = 0x1B1B00;
    const KeyRecord esc = Key(VK_ESCAPE, 0x1B);
    struct Case {
        const char* name;
        std::function<void()> set_up;
        std::function<bool()> taken;  // the check took the user's Escape (when it shows)
    };
    std::vector<uint32_t> posts;  // messages posted to the frame, taken as they come
    const auto posted = [&](uint32_t msg) {
        for (const RecordedMessage& m : port_->Take())
            posts.push_back(m.msg);
        return std::find(posts.begin(), posts.end(), msg) != posts.end();
    };
    const Case cases[] = {
        {"the out-of-range screen's abort key", [] { Oor_Set_State(OOR_SCREEN); },
         [] { return Oor_Get_State() == OOR_ABORT; }},
        {"the out-of-sync screen's abort key",
         [] { Sync_Oos_Retry(Config_Working()->sync_max_timeouts); },
         [] { return Sync_Get_State() == SYNC_STATE_ABORT; }},
        {"a hot key",
         [] { Config_Adopt_Working([](WorkingConfig& w) { w.minimize_client = Escape_Code; }); },
         [&] { return posted(UWM_SHOW_SCREEN); }},
        // Seen by the host alone: the user's Escape shows the job's notice instead.
        {"the printer's terminate key while a job spools",
         [] {
             Config_Adopt_Working([](WorkingConfig& w) { w.printer_type = 3; });
             const char header[PRINTER_JOB_HEADER_BYTES] = {};
             ASSERT_EQ(Printer_Job_Start(header, 1, 0), 0);
         },
         nullptr},
    };
    Load_Settings(settings_ + "query_status=0\r\n");
    ASSERT_EQ(Printer_Create(), 0);
    TestPeer peer;
    Open_Session(peer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config_Adopt_Working([](WorkingConfig& w) { w.terminate_key = Escape_Code; });
        posts.clear();
        port_->Take();
        c.set_up();
        Press(esc, MbxSender::Program);
        Keyb_Dispatch_Keys();
        EXPECT_EQ(Sent(peer), (std::vector<KeyCode>{Escape_Code}));
        if (c.taken) {
            EXPECT_FALSE(c.taken()) << "the program's Escape tripped the check";
        }
        Press(esc);
        Keyb_Dispatch_Keys();
        EXPECT_TRUE(Sent(peer).empty()) << "the user's Escape is the check's";
        if (c.taken) {
            EXPECT_TRUE(c.taken());
        }
        Printer_Close_Handles();
        Config_Adopt_Working([](WorkingConfig& w) { w.minimize_client = 0; });
        Sync_Init();
        Oor_Init();
    }
    Printer_Destroy();

    // A hot key that drops the keys typed ahead keeps the program's.
    Config_Adopt_Working([](WorkingConfig& w) {
        w.sip_toggle_key = static_cast<int32_t>(Make_Key_Code(0, 0, VK_F1 + 6));
    });
    Press(Key(VK_F1 + 6, 0));
    Press(Key('B', 'b'));
    Press(esc, MbxSender::Program);
    Press(Key('C', 'c'));
    Keyb_Dispatch_Keys();
    EXPECT_EQ(Mbx_Get_Count(keys_), 1);
    Keyb_Dispatch_Keys();
    EXPECT_EQ(Sent(peer), (std::vector<KeyCode>{Escape_Code}));

    // While connecting, the connect's exit key is the user's alone.
    Client_Set_Connected(false);
    Client_Set_State(CLIENT_CONNECT);
    Config_Adopt_Working([](WorkingConfig& w) { w.connect_exit_key = Escape_Code; });
    Press(esc, MbxSender::Program);
    Press(Key('B', 'b'));
    KeyCode key = 0;
    EXPECT_EQ(Keyb_Get_Key(&key), Escape_Code);
    EXPECT_FALSE(User_Disconnect_Flag.load());
    EXPECT_EQ(Mbx_Get_Count(keys_), 1);
}

}  // namespace

TEST_F(KeyboardTaskTest, KeysWaitInTheirMailboxWhileTheTransmitQueueIsFull) {
    TestPeer peer;
    Open_Session(peer);
    int pressed = 0;
    while (Net_Tx_Has_Room() && pressed < 1000) {
        Press(Key('A', 'a'));
        ++pressed;
        Keyb_Dispatch_Keys();
    }
    ASSERT_FALSE(Net_Tx_Has_Room());
    // The queue has no room: the key stays where it is instead of being sent into a full
    // queue and lost.
    Press(Key('B', 'b'));
    Keyb_Dispatch_Keys();
    EXPECT_EQ(Mbx_Get_Count(keys_), 1);
    const std::vector<KeyCode> sent = Sent(peer);
    EXPECT_EQ(sent.size(), static_cast<size_t>(pressed));
    for (KeyCode k : sent)
        EXPECT_EQ(k, Make_Key_Code(0, 'a', 'A'));
}

// A key waits behind input queued before it in another mailbox, but the abort key of a waiting
// screen does not: a scan still waiting leaves the out-of-range screen's abort key free.
TEST_F(KeyboardTaskTest, KeysWaitBehindOlderInputButNotTheAbortKeyOfAWaitingScreen) {
    Load_Settings(settings_ + "query_status=0\r\n");
    TestPeer peer;
    Open_Session(peer);
    const ExtraInputMailbox scans(&InputMailboxes::scanner);
    ASSERT_EQ(Mbx_Send_Msg(scans.Box(), "s", 1, 0), 0);
    Press(Key('B', 'b'));
    Keyb_Dispatch_Keys();
    EXPECT_EQ(Mbx_Get_Count(keys_), 1) << "behind the scan";
    EXPECT_TRUE(Sent(peer).empty());

    Oor_Init();
    Oor_Set_State(OOR_SCREEN);
    Press(Key(0x1B, 0x1B));
    Keyb_Dispatch_Keys();
    EXPECT_EQ(Oor_Get_State(), OOR_ABORT);
    EXPECT_EQ(Mbx_Get_Count(keys_), 1) << "the held key keeps its place";

    ASSERT_EQ(Mbx_Flush_Mail_Box(scans.Box()), 0);
    Keyb_Dispatch_Keys();
    EXPECT_EQ(Sent(peer), std::vector<KeyCode>{Make_Key_Code(0, 'b', 'B')});
    Oor_Init();
}

// A full window holds keys back, but not the abort key of the waiting screen the stall opened:
// it is found among the held keys, and the others keep their order behind it and ahead of
// keys typed later, going out once an acknowledgement makes room.
TEST_F(KeyboardTaskTest, TheAbortKeyOfAWaitingScreenPassesKeysHeldByAFullWindow) {
    enum class Screen { None, Out_Of_Sync, Out_Of_Range };
    struct Case {
        const char* name;
        Screen screen;
        std::vector<KeyRecord> held;
        bool aborts;
        std::vector<KeyCode> sent_after;    // once room returns, with 'D' typed meanwhile
        bool program_escape_first = false;  // the program's Escape held ahead of them
    };
    const KeyRecord esc = Key(0x1B, 0x1B);
    const KeyRecord b = Key('B', 'b');
    const KeyRecord c = Key('C', 'c');
    const KeyCode B = Make_Key_Code(0, 'b', 'B');
    const KeyCode C = Make_Key_Code(0, 'c', 'C');
    const KeyCode D = Make_Key_Code(0, 'd', 'D');
    const Case cases[] = {
        {"out of sync, the abort key first", Screen::Out_Of_Sync, {esc, b}, true, {B, D}},
        {"out of sync, the abort key behind held keys",
         Screen::Out_Of_Sync,
         {b, esc, c},
         true,
         {B, C, D}},
        {"out of range, the abort key behind a held key",
         Screen::Out_Of_Range,
         {b, esc},
         true,
         {B, D}},
        {"no waiting screen: Esc is a key for the host",
         Screen::None,
         {b, esc},
         false,
         {B, Make_Key_Code(0, 0x1B, 0x1B), D}},
        {"out of range, the program's Escape held ahead is not the abort key",
         Screen::Out_Of_Range,
         {b, esc},
         true,
         {Make_Key_Code(0, 0x1B, 0x1B), B, D},
         true},
    };
    Load_Settings(settings_ + "query_status=0\r\n");  // no session query at the screen
    TestPeer peer;
    Open_Session(peer);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Sync_Init();
        Oor_Init();
        Keyb_Reset_Hotkey_Time();
        for (int pressed = 0; Net_Tx_Has_Room() && pressed < 1000; ++pressed) {
            Press(Key('A', 'a'));
            Keyb_Dispatch_Keys();
        }
        ASSERT_FALSE(Net_Tx_Has_Room());
        Sent(peer);
        if (k.screen == Screen::Out_Of_Sync) {
            Sync_Oos_Retry(Config_Working()->sync_max_timeouts);
            ASSERT_EQ(Sync_Get_State(), SYNC_STATE_AT_MAXIMUM);
        }
        if (k.screen == Screen::Out_Of_Range) Oor_Set_State(OOR_SCREEN);

        if (k.program_escape_first) Press(esc, MbxSender::Program);
        for (const KeyRecord& r : k.held)
            Press(r);
        Keyb_Dispatch_Keys();
        EXPECT_EQ(Sync_Get_State() == SYNC_STATE_ABORT,
                  k.aborts && k.screen == Screen::Out_Of_Sync);
        EXPECT_EQ(Oor_Get_State() == OOR_ABORT, k.aborts && k.screen == Screen::Out_Of_Range);
        EXPECT_EQ(Mbx_Get_Count(keys_), static_cast<int>(k.held.size()) - (k.aborts ? 1 : 0) +
                                            (k.program_escape_first ? 1 : 0));
        EXPECT_TRUE(Sent(peer).empty()) << "nothing into the full window";

        Press(Key('D', 'd'));
        ASSERT_TRUE(peer.Send_Data("S1"));  // acknowledges every key taken
        ASSERT_TRUE(Net_Receive_Step().taken);
        ASSERT_TRUE(Net_Tx_Has_Room());
        Keyb_Dispatch_Keys();
        EXPECT_EQ(Sent(peer), k.sent_after);
        EXPECT_EQ(Mbx_Get_Count(keys_), 0);
    }
    Sync_Init();
    Oor_Init();
}
