// The client state machine driven pass by pass: unknown states, the engine pass, the init
// choices, the connect outcomes, the session-end routing, the restart countdown and the
// network wait.
#include "engine/client_run.h"
#include "engine/background_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/mailbox.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "basecode/settings_table.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzlib.h"
#include "basecode/wkzwinapi.h"
#include "display/display_msg.h"
#include "engine/client_start.h"
#include "engine/client_thread.h"
#include "engine/echo_run.h"
#include "engine/host_lookup.h"
#include "engine/keyboard_task.h"
#include "engine/mnemonics.h"
#include "engine/mouse_task.h"
#include "engine/scan_send.h"
#include "engine/script_control.h"
#include "engine_unit_fixture.h"
#include "network/connect.h"
#include "network/net_pump.h"
#include "network/net_start.h"
#include "network/service_parser.h"
#include "network/session_block.h"
#include "network/session_end.h"
#include "network/tftp_daemon.h"
#include "network/udp_sockets.h"
#include "platform/device_hooks.h"
#include "platform/host_resolver.h"
#include "platform/icmp.h"
#include "platform/net_adapters.h"
#include "platform/system_actions.h"
#include "platform/ui_messages.h"
#include "support/fake_clock.h"
#include "support/fake_screen.h"
#include "support/logged_test.h"
#include "support/recording_neighbours.h"
#include "support/recording_window_port.h"
#include "support/test_device_platform.h"

namespace {

constexpr uint32_t Host_Address = 0x0A010203;  // 10.1.2.3

// The search resumes one character after each match, so overlapping matches count separately: "aa"
// in "aaa" gives 2.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}
constexpr int Connect_Failed = 113;

// Hooks on the resolver, screen, script and devices write short notes into one ordered list,
// events_, while states_ collects the machine's states. A test sets up the client record, puts the
// machine in a state, runs one or more passes and compares the next state, the notes and the
// messages posted to the frame.
class ClientRunTest : public EngineUnitTest {
  protected:
    void SetUp() override {
        EngineUnitTest::SetUp();
        // Each lookup of a name is noted; it finds lookup_address_, or fails while that is
        // none. The lookup's thread ends before the resolver's wait does.
        Platform_Set_Name_Lookup([this](const std::string&, uint32_t* address) {
            Note("resolve start");
            *address = lookup_address_.load();
            return *address != NET_ADDRESS_NONE;
        });
        // A numeric address is the default host, so a test that names no host of its own gets to
        // the connect without a lookup in its notes.
        Connect_Set_Server("10.1.2.3", 3006);
        screen_.On_Other_Send([this](uint32_t msg) {
            if (msg == UWM_SHOW_LOGO) Note("logo");
        });
        // The script's "run" call comes with engine passes and would clutter the notes, so it is
        // left out here. The test of the engine pass installs its own observer to see it.
        Script_Set_Observer([this](const std::string& call) {
            if (call != "run") Note("script " + call);
        });
        device_.client_state_hook = [this] { Note("state hook"); };
        device_.start_devices = [this] { Note("devices"); };

        // Tests count the entries of a state here as the passes made in it, which shows retries
        // that the final state alone would hide.
        Client_Run_Set_Observer([this](int state) { states_.push_back(state); });
    }
    void TearDown() override {
        Client_Run_Set_Connect_Stand_In({});
        // The lookup callback captures this fixture and writes to its notes, so a running lookup
        // gets time to end before the callback is removed and the resolver reset. The remaining
        // observers are emptied for the same reason before the base class tears down.
        Platform_Wait_Resolver(Lookup_End_Ms);
        Platform_Set_Name_Lookup(nullptr);
        Platform_Reset_Resolver();
        screen_.On_Other_Send({});
        Script_Set_Observer({});
        Script_Reset();
        EngineUnitTest::TearDown();
    }

    // Runs passes until the state is reached; the passes run.
    int Run_Until(int state, int max_passes) {
        int passes = 0;
        // The bound keeps a machine that never arrives from hanging the test, so a caller must
        // still check the state afterwards. A machine already in the state runs no pass and gives
        // 0.
        while (Client_Get_State() != state && passes < max_passes) {
            Client_Run_Pass();
            ++passes;
        }
        return passes;
    }

    // Message numbers to the frame, display messages left out.
    std::vector<uint32_t> Frame_Messages() {
        // The expected lists in the tables hold the frame's control messages. Display messages are
        // filtered out so that a change in what a pass draws does not disturb them.
        std::vector<uint32_t> out;
        for (uint32_t msg : port_.Messages())
            if (msg != UWM_DISPLAY_MSG) out.push_back(msg);
        return out;
    }

    // The flag of the scanner close message posted since the last take; -1 when none.
    int Scanner_Closed_With() {
        // Take empties the port, so the checks that count other messages of the same pass have to
        // come before this call. If several close messages were posted, the flag of the last one
        // is returned.
        int flag = -1;
        for (const RecordedMessage& m : port_.Take())
            if (m.msg == UWM_SCAN_SHUTDOWN) flag = static_cast<int>(m.wparam);
        return flag;
    }

    // This looks through everything applied since the list was last cleared, so table tests call
    // Clear_Applied before each pass. Otherwise a message from an earlier case would satisfy a
    // later one.
    bool Shown(uint32_t type) const {
        const std::vector<uint32_t> types = screen_.Applied_Types();
        return std::find(types.begin(), types.end(), type) != types.end();
    }

    static bool Muted() {
        // The setter returns the earlier value, which is how the mute is read here. Asking
        // therefore mutes for a moment, and the second call puts the earlier value back.
        const bool muted = Beep_Set_Muted(true);
        Beep_Set_Muted(muted);
        return muted;
    }

    // A key is waiting whenever the key wait asks; the screen is noted at that moment.
    void Answer_Key_Wait() {
        App_Idle_Flag = true;
        // The title and text are copied inside the key request because the warning box is closed
        // again before the wait returns. A test that looked at the screen afterwards would find it
        // gone. Returning true at once ends the wait without a real key.
        Keyboard_Task_Seams().get_key = [this](KeyCode* key) {
            waited_title_ = screen_.Box_State().title;
            waited_text_ = screen_.Text();
            *key = Make_Key_Code(0, 'A', 'A');
            return true;
        };
    }

    // Real-time bound of a lookup's end, reached only on a fault.
    static constexpr uint32_t Lookup_End_Ms = 2000;

    RecordingShell shell_;
    RecordingDevices devices_;
    TestDevicePlatform device_;
    // Atomic because the resolver's thread reads it in the lookup callback while the test's thread
    // may store a new address.
    std::atomic<uint32_t> lookup_address_{NET_ADDRESS_NONE};
    std::vector<int> states_;
    std::string waited_title_;
    std::string waited_text_;
};

// ---- The loop ----

TEST_F(ClientRunTest, UnknownStatesLogAndStop) {
    // Each of these numbers has no state behind it. Some lie between valid states and 99 lies
    // beyond them, so both a gap and an overrun must end in the same way.
    for (int state : {11, 15, 17, 28, 99}) {
        SCOPED_TRACE(state);
        Client_Set_State(state);
        // The pass that meets the unknown number still returns true, because the loop has one more
        // pass to make in CLIENT_STOP. That next pass returns false and ends it.
        EXPECT_TRUE(Client_Run_Pass());
        EXPECT_TRUE(Logged("err: unknown client state=" + std::to_string(state) + "\r\n"));
        EXPECT_EQ(Client_Get_State(), CLIENT_STOP);
        // The stop pass ends the loop.
        EXPECT_FALSE(Client_Run_Pass());
    }
    // Two entries for each number, the unknown state and then CLIENT_STOP, which is 16. Five
    // numbers give ten entries, so no unknown state is tried twice.
    EXPECT_EQ(states_, (std::vector<int>{11, 16, 15, 16, 17, 16, 28, 16, 99, 16}));
}

TEST_F(ClientRunTest, TheKeyTestsStateHandsEveryKeyToTheDialogInsteadOfTheHost) {
    std::vector<KeyCode> keys = {0x416100, 0x1B1B00};
    // The lambda holds the local key list by reference, so the seam is cleared at the end of the
    // test, before the list goes out of scope.
    Keyboard_Task_Seams().get_key = [&keys](KeyCode* key) {
        if (keys.empty()) return false;
        *key = keys.front();
        keys.erase(keys.begin());
        return true;
    };
    port_.Take();
    // One pass runs in each of the two states and the messages are collected after both. The test
    // fixes the order of the keys and that none is lost, not how many a single pass takes.
    for (int state : {CLIENT_HOLD_PING_TEST, CLIENT_HOLD_KEY_TEST}) {
        Client_Set_State(state);
        EXPECT_TRUE(Client_Run_Pass());
    }
    std::vector<WPARAM> shown;
    for (const RecordedMessage& m : port_.Take())
        if (m.msg == UWM_KEY_TO_DIALOG) shown.push_back(m.wparam);
    EXPECT_EQ(shown, (std::vector<WPARAM>{0x416100, 0x1B1B00}));
    Keyboard_Task_Seams().get_key = nullptr;
}

TEST_F(ClientRunTest, EnginePassPollsEveryTaskOnceInOrder) {
    // With a session block the service loop first asks whether a menu is up.
    ASSERT_EQ(Session_Block_Init(), 0);
    // The menu question is the service loop's first step, so a note made here marks when services
    // are polled. Without the session block it would not be asked and the expected list would lack
    // "service".
    pump_.menu_active = [this] {
        Note("service");
        return true;
    };
    pump_.on_step = [this] { Note("pump"); };
    Keyboard_Task_Seams().dispatch = [this] { Note("keys"); };
    Scan_Send_Seams().send = [this] { Note("scan"); };
    Mouse_Task_Seams().send_click = [this] { Note("mouse"); };
    Tftpd_Set_Observer([this](const std::string& call) {
        if (call == "poll") Note("tftp");
    });
    // This replaces the fixture's observer, which filters "run" out. Here that call is the one
    // wanted, since it marks the script's turn in the pass.
    Script_Set_Observer([this](const std::string& call) {
        if (call == "run") Note("script");
    });
    Mnemonic_Seams().task = [this] { Note("mnemonic"); };
    Background_Task_Seams().step = [this] { Note("background"); };
    // A timed wait without a deadline: running, and no step moves it.
    Script_Set_State(SCRIPT_WAITING);
    const std::vector<std::string> pass = {"pump", "service", "keys",     "scan",      "mouse",
                                           "tftp", "script",  "mnemonic", "background"};

    // The session and a running script share the same full pass. Comparing the whole list catches
    // a task that is skipped, polled twice or moved, in either state.
    for (int state : {CLIENT_SESSION, CLIENT_SCRIPT}) {
        SCOPED_TRACE(state);
        events_.clear();
        Client_Set_State(state);
        EXPECT_TRUE(Client_Run_Pass());
        EXPECT_EQ(events_, pass);
        EXPECT_EQ(Client_Get_State(), state);
    }

    // A finished script leaves for the offline screen without a pass.
    Script_Set_State(SCRIPT_IDLE);
    // The state is still CLIENT_SCRIPT from the loop's last case. With the script idle the pass
    // must leave before any task is polled, so the notes stay empty.
    events_.clear();
    Client_Run_Pass();
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(Client_Get_State(), CLIENT_READY);

    Session_Block_Term();
}

// ---- State 1: init ----

TEST_F(ClientRunTest, InitChoosesTheFirstState) {
    // A row sets the client record's start options and states what one pass in CLIENT_INIT must
    // do: the next state, the notes, the frame messages and whether the user-disconnect flag ends
    // up set.
    struct Case {
        const char* name;
        int auto_connect;
        int always_connect;
        bool list;  // the connection list is in use
        bool script;
        int run_echo;
        int next;
        std::vector<std::string> events;
        std::vector<uint32_t> messages;
        bool user_disconnect;
    };
    // The rows fix the order of precedence. Auto connect wins over a script request: its row asks
    // for both, yet only the logo is shown and the network starts. With a connection list, always
    // connect goes to the ready screen instead of the host selection, and auto connect stays in
    // CLIENT_INIT for another pass.
    const std::vector<Case> cases = {
        {"plain", 0, 0, false, false, 0, CLIENT_READY, {}, {}, false},
        {"always connect", 0, 1, false, false, 0, CLIENT_SELECT_HOST, {}, {}, false},
        {"always connect, list",
         0,
         1,
         true,
         false,
         0,
         CLIENT_READY,
         {},
         {UWM_FRAME_F226, UWM_SESSION_MUTEX_SYNC},
         true},
        {"script", 0, 0, false, true, 0, CLIENT_SCRIPT, {"script start"}, {}, false},
        // The echo test runs first; the script waits for the connect.
        {"script and echo", 0, 0, false, true, 1, CLIENT_READY, {}, {}, false},
        {"auto connect", 1, 0, false, true, 0, CLIENT_NET_START, {"logo"}, {UWM_SHOW_LOGO}, false},
        {"auto connect, list",
         1,
         0,
         true,
         false,
         0,
         CLIENT_INIT,
         {},
         {UWM_FRAME_F226, WM_COMMAND},
         false},
        {"auto connect, list, always connect",
         1,
         1,
         true,
         false,
         0,
         CLIENT_INIT,
         {},
         {UWM_FRAME_F226},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both branches load a file with auto_connect=1, whatever the row puts in the record. The
        // check on the setting further down relies on this, since it must see a 1 that the pass
        // either cleared or left alone.
        if (c.list) {
            ASSERT_NO_FATAL_FAILURE(Load_With_Connection_List("auto_connect=1\r\n"));
        } else {
            Load("auto_connect=1\r\n");
            ASSERT_EQ(Connections_Load(0), 0);
        }
        // A pass changes the record and posts messages, so the record, flag, notes and port are
        // all set afresh for each row. Leftovers from one row would decide the next.
        Client_Record_Reset();
        ClientRecord& r = Client_Record();
        r.auto_connect = c.auto_connect;
        r.always_connect = c.always_connect;
        r.script_request = c.script;
        r.run_echo = c.run_echo;
        User_Disconnect_Flag = false;
        events_.clear();
        port_.Take();
        Client_Set_State(CLIENT_INIT);

        EXPECT_TRUE(Client_Run_Pass());

        EXPECT_EQ(Client_Get_State(), c.next);
        EXPECT_EQ(events_, c.events);
        EXPECT_EQ(Frame_Messages(), c.messages);
        EXPECT_EQ(User_Disconnect_Flag.load(), c.user_disconnect);
        // Auto connect works once. The record's value is 0 after each row, and the stored setting
        // is cleared when the record asked for it: the "plain" row leaves the file's 1, the "auto
        // connect" row turns it into 0.
        EXPECT_EQ(r.auto_connect, 0);
        EXPECT_EQ(Config_Get_Int(CFG_AUTO_CONNECT, 0), c.auto_connect != 0 ? 0 : 1);
        // The script request stays until a script has started.
        EXPECT_EQ(r.script_request,
                  c.script && c.events != std::vector<std::string>{"script start"});
        // The WM_COMMAND in the expected messages says nothing about which command it was, so its
        // identifier is checked separately. With always connect set as well, no command is posted.
        if (c.auto_connect != 0 && c.list && c.always_connect == 0) {
            EXPECT_EQ(port_.Commands(), std::vector<uint32_t>{ID_SWITCH_SESSION});
        }
    }
}

TEST_F(ClientRunTest, InitWithTheConnectionListGoesOnOnTheNextPass) {
    ASSERT_NO_FATAL_FAILURE(Load_With_Connection_List(""));
    ClientRecord& r = Client_Record();
    r.auto_connect = 1;
    r.script_request = true;
    Client_Set_State(CLIENT_INIT);

    // The first pass uses up auto_connect and stays in CLIENT_INIT. The second then finds it 0 and
    // makes the ordinary choice, which is the waiting script. The frame message is counted over
    // both passes, so the second must not post it again.
    Client_Run_Pass();
    EXPECT_EQ(Client_Get_State(), CLIENT_INIT);
    EXPECT_TRUE(events_.empty());
    Client_Run_Pass();
    EXPECT_EQ(Client_Get_State(), CLIENT_SCRIPT);
    EXPECT_EQ(events_, std::vector<std::string>{"script start"});
    EXPECT_EQ(port_.Count(UWM_FRAME_F226), 1u);
}

// ---- State 9: connect ----

TEST_F(ClientRunTest, ConnectOutcomes) {
    // A row gives the connect's result and the options that change its meaning, then the state
    // that must follow and the traces left behind. A code_after of 210 means that the pass kept
    // the earlier disconnect code, and 0 means that it was reset.
    struct Case {
        const char* name;
        int result;
        int always_connect;
        bool user_disconnect;
        bool retry_flag;
        int radius_login;
        int next;
        int code_after;      // the last disconnect code, 210 before the pass
        bool not_connected;  // display message type 1 shown
        bool tray_maximize;
    };
    // A user disconnect overrides always connect, so that row ends at the ready screen instead of
    // the host selection. CLIENT_CONNECT_RETRY leads to CLIENT_PRE_CONNECT in each of its rows.
    // The radius result restarts the network only when radius login is on; without it, it counts
    // as a plain failure.
    const Case cases[] = {
        {"failed", Connect_Failed, 0, false, false, 0, CLIENT_READY, 0, true, false},
        {"failed, user disconnected", Connect_Failed, 0, true, false, 0, CLIENT_READY, 0, true,
         true},
        {"failed, always connect", Connect_Failed, 1, false, false, 0, CLIENT_SELECT_HOST, 210,
         false, false},
        {"failed, always connect, user disconnected", Connect_Failed, 1, true, false, 0,
         CLIENT_READY, 0, true, true},
        {"failed, script retry", Connect_Failed, 0, false, true, 0, CLIENT_NET_START, 210, false,
         false},
        {"retry", CLIENT_CONNECT_RETRY, 0, false, false, 0, CLIENT_PRE_CONNECT, 0, false, false},
        {"retry, always connect", CLIENT_CONNECT_RETRY, 1, false, false, 0, CLIENT_PRE_CONNECT, 210,
         false, false},
        {"retry, script retry", CLIENT_CONNECT_RETRY, 0, false, true, 0, CLIENT_PRE_CONNECT, 210,
         false, false},
        {"radius", CONNECT_ERR_RADIUS, 0, false, false, 1, CLIENT_NET_START, 210, false, false},
        {"radius code without radius login", CONNECT_ERR_RADIUS, 0, false, false, 0, CLIENT_READY,
         0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client_Record_Reset();
        ClientRecord& r = Client_Record();
        r.always_connect = c.always_connect;
        r.radius_login = c.radius_login;
        r.script_retry_flag = c.retry_flag;
        // Three retries are armed so that using one shows as 2 afterwards. The count drops for a
        // failed connect and for a retry result alike.
        r.script_retries = c.retry_flag ? 3 : 0;
        // This and the pending switch below start at the opposite of what the pass should leave,
        // so the later checks prove that the pass changed them.
        r.show_banner = false;
        User_Disconnect_Flag = c.user_disconnect;
        Session_Switch_Pending = true;
        Connect_Set_Disconnect_Code(DISCONNECT_SERVER_MENU);
        Client_Run_Set_Connect_Stand_In([&c](int silent, KeyCode*) {
            EXPECT_EQ(silent, 0);
            return c.result;
        });
        screen_.Clear_Applied();
        port_.Take();
        // The log grows over all rows, so the search starts where this row began. The last row
        // would otherwise find the restart line of the radius row before it and fail.
        const size_t log_before = Log().size();
        Client_Set_State(CLIENT_CONNECT);

        Client_Run_Pass();

        EXPECT_EQ(Client_Get_State(), c.next);
        EXPECT_EQ(Connect_Get_Disconnect_Code(), c.code_after);
        EXPECT_EQ(Shown(DISPLAY_MSG_CONNECTED), c.not_connected);
        EXPECT_EQ(port_.Count(UWM_TRAY_MAXIMIZE_EVENT), c.tray_maximize ? 1u : 0u);
        EXPECT_TRUE(r.show_banner);
        const bool radius = c.radius_login != 0 && c.result == CONNECT_ERR_RADIUS;
        EXPECT_EQ(
            Log().find("RADIUS: restarting connection...\r\n", log_before) != std::string::npos,
            radius);
        // A radius restart is left out of these checks. All other outcomes must clear the page and
        // the pending switch, whichever state they lead to.
        if (!radius) {
            EXPECT_TRUE(Shown(DISPLAY_MSG_CLEAR_PAGE));
            EXPECT_FALSE(Session_Switch_Pending.load());
            EXPECT_EQ(r.script_retries, c.retry_flag ? 2 : 0);
        }
    }
}

TEST_F(ClientRunTest, ConnectSuccessStartsTheSessionTheEchoTestOrTheScript) {
    struct Case {
        const char* name;
        int run_echo;
        bool script;
        int next;
        std::vector<std::string> events;
        std::vector<uint32_t> messages;
    };
    // The devices start in each row, and before the script where there is one. A script takes over
    // without the two voice messages that the session and the echo test post.
    const std::vector<Case> cases = {
        {"session",
         0,
         false,
         CLIENT_SESSION,
         {"devices"},
         {UWM_SWITCH_SESSION_MENU, UWM_RESERVED_18E, UWM_VOICE_OPEN, UWM_VOICE_EVENT_PROMPT}},
        {"echo test",
         1,
         false,
         CLIENT_ECHO_TEST,
         {"devices"},
         {UWM_SWITCH_SESSION_MENU, UWM_RESERVED_18E, UWM_VOICE_OPEN, UWM_VOICE_EVENT_PROMPT}},
        {"script",
         0,
         true,
         CLIENT_SCRIPT,
         {"devices", "script start"},
         {UWM_SWITCH_SESSION_MENU, UWM_RESERVED_18E}},
    };
    Client_Run_Set_Connect_Stand_In([](int, KeyCode*) { return 0; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client_Record_Reset();
        ClientRecord& r = Client_Record();
        r.run_echo = c.run_echo;
        r.script_request = c.script;
        // The echo test starts idle and the beep starts muted, so ECHO_TEST_BEGIN and the unmuted
        // beep after the pass can come only from the successful connect.
        Echo_Test_Set_State(ECHO_TEST_IDLE);
        Beep_Set_Muted(true);
        events_.clear();
        port_.Take();
        Client_Set_State(CLIENT_CONNECT);

        Client_Run_Pass();

        EXPECT_EQ(Client_Get_State(), c.next);
        EXPECT_EQ(events_, c.events);
        EXPECT_EQ(Frame_Messages(), c.messages);
        EXPECT_FALSE(Muted());
        // Both requests are used up by the connect that serves them, so a later connect does not
        // start the echo test or the script again. The retries are armed only in the row that
        // starts a script.
        EXPECT_EQ(r.run_echo, 0);
        EXPECT_FALSE(r.script_request);
        EXPECT_EQ(Echo_Test_Get_State(), c.run_echo != 0 ? ECHO_TEST_BEGIN : ECHO_TEST_IDLE);
        EXPECT_EQ(r.script_retries, c.script ? Client_Script_Connect_Retries : 0);
    }
}

TEST_F(ClientRunTest, FailedConnectsOfAScriptRetryTheNetworkStartSixTimes) {
    // A script loaded at start is started by the first connect, which arms the retries.
    ClientRecord& r = Client_Record();
    r.script_request = true;
    r.script_retry_flag = true;
    int connects = 0;
    // The first call succeeds so that the script starts and arms its retries. Each later call
    // fails, and the counter shows how many connects were really tried.
    Client_Run_Set_Connect_Stand_In(
        [&connects](int, KeyCode*) { return connects++ == 0 ? 0 : 113; });
    Client_Set_State(CLIENT_CONNECT);
    Client_Run_Pass();
    ASSERT_EQ(Client_Get_State(), CLIENT_SCRIPT);
    ASSERT_EQ(r.script_retries, Client_Script_Connect_Retries);

    // The script connects again; every connect now fails.
    states_.clear();
    events_.clear();
    // The script's own connect is imitated by putting the machine in CLIENT_NET_START. The limit
    // of 100 passes is far above what the retries need and is there to stop a machine that retries
    // without end.
    Client_Set_State(CLIENT_NET_START);
    Run_Until(CLIENT_READY, 100);
    ASSERT_EQ(Client_Get_State(), CLIENT_READY);

    const auto passes = [this](int state) {
        return std::count(states_.begin(), states_.end(), state);
    };
    // The first try is not a retry, hence the added 1. With six retries the network starts seven
    // times and connect is called eight times, counting the success that started the script.
    EXPECT_EQ(passes(CLIENT_NET_START), 1 + Client_Script_Connect_Retries);
    EXPECT_EQ(passes(CLIENT_CONNECT), 1 + Client_Script_Connect_Retries);
    EXPECT_EQ(connects, 1 + 1 + Client_Script_Connect_Retries);
    // Once the retries are used up the flag is dropped, which lets the last failure end at the
    // ready screen instead of starting the network again.
    EXPECT_FALSE(r.script_retry_flag);
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "logo"),
              1 + Client_Script_Connect_Retries);
}

TEST_F(ClientRunTest, ScriptStartedAtInitAlsoGetsSixConnectRetries) {
    // Started before any connect, the script's own first connect gets the retries too.
    ClientRecord& r = Client_Record();
    r.script_request = true;
    r.script_retry_flag = true;
    Client_Set_State(CLIENT_INIT);
    // CLIENT_INIT starts the script directly here, with no connect before it. The retries must
    // already be armed at this point, or the script's first failure would end at the ready screen
    // at once.
    Client_Run_Pass();
    ASSERT_EQ(Client_Get_State(), CLIENT_SCRIPT);
    EXPECT_EQ(r.script_retries, Client_Script_Connect_Retries);

    // With each connect failing, the number of network starts is the first try plus all the
    // retries, the same total as for a script that a connect started.
    Client_Run_Set_Connect_Stand_In([](int, KeyCode*) { return 113; });
    states_.clear();
    Client_Set_State(CLIENT_NET_START);
    Run_Until(CLIENT_READY, 100);
    ASSERT_EQ(Client_Get_State(), CLIENT_READY);
    EXPECT_EQ(std::count(states_.begin(), states_.end(), CLIENT_NET_START),
              1 + Client_Script_Connect_Retries);
}

// ---- State 7 and 8: the network wait's result ----

TEST_F(ClientRunTest, NetworkWaitResultsRouteThePreConnectAndWaitStates) {
    // A row pairs one of the two waiting states with a host whose lookup gives an address, no
    // answer yet or no address at all, and states where the machine goes and whether the scanner
    // is released.
    struct Case {
        const char* name;
        int state;
        uint32_t address;
        const char* host;
        int always_connect;
        int next;
        int scanner_close;  // the close message's flag when given up, else -1
    };
    // A known address leads to the connect from both states, and an unanswered name leads to the
    // wait. Giving up differs: the pre-connect falls back to the ready screen and closes the
    // scanner with 1, the wait falls back to the pre-connect and closes with 0. Always connect
    // keeps either state where it is.
    const Case cases[] = {
        {"pre-connect, known", CLIENT_PRE_CONNECT, Host_Address, "10.1.2.3", 0, CLIENT_CONNECT, -1},
        {"pre-connect, resolving", CLIENT_PRE_CONNECT, NET_ADDRESS_NONE, "host.example", 0,
         CLIENT_WAIT_NETWORK, -1},
        {"pre-connect, given up", CLIENT_PRE_CONNECT, 0, "0.0.0.0", 0, CLIENT_READY, 1},
        {"pre-connect, given up, always connect", CLIENT_PRE_CONNECT, 0, "0.0.0.0", 2,
         CLIENT_PRE_CONNECT, 1},
        {"wait, known", CLIENT_WAIT_NETWORK, Host_Address, "10.1.2.3", 0, CLIENT_CONNECT, -1},
        {"wait, resolving", CLIENT_WAIT_NETWORK, NET_ADDRESS_NONE, "host.example", 0,
         CLIENT_WAIT_NETWORK, -1},
        {"wait, given up", CLIENT_WAIT_NETWORK, 0, "0.0.0.0", 0, CLIENT_PRE_CONNECT, 0},
        {"wait, given up, always connect", CLIENT_WAIT_NETWORK, 0, "0.0.0.0", 2,
         CLIENT_WAIT_NETWORK, 0},
    };
    // The rows that give up show a warning that waits for a key. The seam answers it at once, so a
    // single pass can run through to the next state.
    Answer_Key_Wait();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client_Record_Reset();
        ClientRecord& r = Client_Record();
        r.always_connect = c.always_connect;
        // The deadline lies 50 ticks ahead, so an unresolved name still has time left and is
        // waited for. At a deadline already reached, the same name would be given up.
        r.network_wait_deadline = Timer_Deadline_Ticks(50);
        Connect_Set_Server(c.host, 3006);
        // The host is resolved before the pass and the result is checked, so each row surely
        // starts from the address it names. The notes and messages of this step are cleared before
        // the pass.
        ASSERT_EQ(Client_Resolve_Host(c.host, false), c.address);
        events_.clear();
        screen_.Clear_Applied();
        port_.Take();
        // Held by the scan test, so its release shows as the close message.
        Platform_Set_Scan_Test_Holds_Scanner(true);
        Client_Set_State(c.state);

        Client_Run_Pass();

        EXPECT_EQ(Client_Get_State(), c.next);
        // A close flag of 0 or more marks the rows that give up, so -1 serves both as "not given
        // up" and as "no close message expected".
        const bool given_up = c.scanner_close >= 0;
        EXPECT_EQ(Shown(DISPLAY_MSG_CONNECTED), given_up);
        EXPECT_EQ(Scanner_Closed_With(), c.scanner_close);
        Platform_Set_Scan_Test_Holds_Scanner(false);
    }
}

// The pre-connect pass steps the network's state word but does not wait for a tick before the
// connect it leads to.
TEST_F(ClientRunTest, PreConnectLeadsToTheConnectWithoutWaiting) {
    Answer_Key_Wait();
    Client_Record_Reset();
    Connect_Set_Server("10.1.2.3", 3006);
    // The address is known before the pass, so the route leads straight to the connect. A pump
    // step noted here would mean that the pass waited for a tick on the way.
    ASSERT_EQ(Client_Resolve_Host("10.1.2.3", false), Host_Address);
    pump_.on_step = [this] { Note("pump"); };
    events_.clear();
    Client_Set_State(CLIENT_PRE_CONNECT);
    Client_Run_Pass();
    EXPECT_EQ(Client_Get_State(), CLIENT_CONNECT);
    EXPECT_EQ(std::count(events_.begin(), events_.end(), std::string("pump")), 0);
}

// ---- State 14: session end ----

TEST_F(ClientRunTest, SessionEndEndsAnEchoTestThatIsStillSending) {
    // The host ended the session while records were going out: their answers never come.
    Load("echo_count=5\r\n");
    Echo_Init();
    // The test is put straight into sending, with no answers on the way. Unless the session's end
    // resets it, it would stay in that state and wait for records that the host will not return.
    Echo_Test_Set_State(ECHO_TEST_SENDING);
    Client_Set_State(CLIENT_SESSION_END);
    Client_Run_Pass();
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_IDLE);
    EXPECT_EQ(Client_Get_State(), CLIENT_READY);
}

TEST_F(ClientRunTest, SessionEndRoutesByTheLastDisconnectCode) {
    struct Case {
        int code;
        int always_connect;
        bool user_disconnect;
        int next;
    };
    // The disconnect code is weighed first: a switch, a failed switch and code 220 start the
    // network again, and the server menu goes to the host selection even after a user disconnect.
    // For the other codes always connect decides: 2 goes to the host selection unless the user
    // disconnected, while 1 goes to the ready screen.
    const Case cases[] = {
        {DISCONNECT_SESSION_SWITCH, 0, false, CLIENT_NET_START},
        {DISCONNECT_SWITCH_FAILED, 0, false, CLIENT_NET_START},
        {DISCONNECT_HOST_220, 0, false, CLIENT_NET_START},
        {DISCONNECT_HOST_220, 2, false, CLIENT_NET_START},
        {DISCONNECT_SERVER_MENU, 0, false, CLIENT_SELECT_HOST},
        {DISCONNECT_NONE, 0, false, CLIENT_READY},
        {DISCONNECT_CLIENT_STOP, 0, false, CLIENT_READY},
        {DISCONNECT_NONE, 1, false, CLIENT_READY},
        {DISCONNECT_NONE, 2, false, CLIENT_SELECT_HOST},
        {DISCONNECT_NONE, 2, true, CLIENT_READY},
        {DISCONNECT_SERVER_MENU, 0, true, CLIENT_SELECT_HOST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << ", always_connect "
                                        << c.always_connect << ", user " << c.user_disconnect);
        Client_Record_Reset();
        Client_Record().always_connect = c.always_connect;
        User_Disconnect_Flag = c.user_disconnect;
        Connect_Set_Disconnect_Code(c.code);
        // The beep starts unmuted, so a mute found afterwards comes from this pass. Only the rows
        // that connect again at once are expected to mute it.
        Beep_Set_Muted(false);
        events_.clear();
        port_.Take();
        Platform_Set_Scan_Test_Holds_Scanner(true);
        Client_Set_State(CLIENT_SESSION_END);

        EXPECT_TRUE(Client_Run_Pass());
        Platform_Set_Scan_Test_Holds_Scanner(false);

        EXPECT_EQ(Client_Get_State(), c.next);
        // The counts are taken before Scanner_Closed_With, which empties the port. In the other
        // order the close message and the menu message would be gone.
        EXPECT_EQ(port_.Count(UWM_VOICE_CLOSE), 1u);
        // A route back to the network start shows the logo, leaves the scanner held and aborts no
        // script. The other routes abort the script, call the state hook and release the scanner
        // with flag 0.
        const bool reconnect = c.next == CLIENT_NET_START;
        EXPECT_EQ(Muted(), reconnect);
        EXPECT_EQ(port_.Count(UWM_SWITCH_SESSION_MENU_3), c.next == CLIENT_READY ? 1u : 0u);
        const std::vector<std::string> expected =
            reconnect ? std::vector<std::string>{"logo"}
                      : std::vector<std::string>{"script abort 0", "state hook"};
        EXPECT_EQ(events_, expected);
        EXPECT_EQ(Scanner_Closed_With(), reconnect ? -1 : 0);
    }
}

// What waits for the host when the link is taken up again (a key, a scan, a click, a key-bar
// press, a reprint) is the same session's, and stays; once its session has ended, could not be
// taken up again, or came back as another session, none of it reaches the next one, nor does
// anything queued while offline. A switch connects again at once, and the session that comes
// up decides.
TEST_F(ClientRunTest, InputQueuedForASessionOutlivesAReconnectNotItsSession) {
    // A row either reconnects, ends the session or goes offline with input waiting in the boxes.
    // The field kept says whether that input must still be there afterwards.
    struct Case {
        const char* name;
        int state;
        int code;            // the disconnect code of a session's end
        int connect_result;  // of a reconnect
        const char* new_id;  // the session a reconnect comes up as; nullptr: the same
        bool kept;
        uint32_t server = Host_Address;  // the address a reconnect comes up on
    };
    const Case cases[] = {
        {"a reconnect to the same session", CLIENT_RECONNECT, 0, 0, nullptr, true},
        {"a reconnect that fails", CLIENT_RECONNECT, 0, Connect_Failed, nullptr, false},
        {"a reconnect that comes up as another session", CLIENT_RECONNECT, 0, 0, "00002", false},
        {"a reconnect that comes up on another server under the same id", CLIENT_RECONNECT, 0, 0,
         nullptr, false, Host_Address + 1},
        {"the session's end", CLIENT_SESSION_END, DISCONNECT_DROPPED, 0, nullptr, false},
        {"a switch's end", CLIENT_SESSION_END, DISCONNECT_SESSION_SWITCH, 0, nullptr, true},
        {"the offline screen", CLIENT_OFFLINE, 0, 0, nullptr, false},
    };
    InputMailboxes boxes;
    // The array points at the struct's own fields, so one loop can create, flush or delete the
    // four boxes. The struct is registered after the loop has filled in its pointers.
    Mailbox** all[] = {&boxes.key, &boxes.scanner, &boxes.mouse, &boxes.mnemonic};
    for (Mailbox** box : all)
        ASSERT_EQ(Mbx_Create(box), 0);
    Win_Set_Input_Mailboxes(boxes);
    Connect_Set_Session_Id("00001");
    // The window layer is told which session the waiting input belongs to. Without this starting
    // point it would have nothing to compare the reconnected session with.
    Win_Input_Session_Begins(Host_Address, 3006, "00001");
    const auto drops = [this] {
        return Count(Log(), "input dropped: 4 records of the ended session");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyRecord key{};
        const ScanRecord scan{};
        const MouseRecord click{};
        MnemonicRecord mnemonic{};
        mnemonic.code = MNEMONIC_PF1;
        ASSERT_EQ(Mbx_Send_Msg(boxes.key, &key, sizeof(key), 0), 0);
        ASSERT_EQ(Mbx_Send_Msg(boxes.scanner, &scan, sizeof(scan), 0), 0);
        ASSERT_EQ(Mbx_Send_Msg(boxes.mouse, &click, sizeof(click), 0), 0);
        ASSERT_EQ(Mbx_Send_Msg(boxes.mnemonic, &mnemonic, sizeof(mnemonic), 0), 0);
        MnemonicRecord reprint{};
        reprint.code = MNEMONIC_REPRINT;
        // The reprint is sent through the window layer as a program's record instead of straight
        // into the box. It lands beside the PF1 record, which is why two mnemonics are expected
        // when input is kept.
        ASSERT_EQ(Win_Send_Mnemonic(reprint, MbxSender::Program), 0);

        // The log is shared by all rows, so the difference before and after the pass is what
        // counts: one line when input is dropped, none when it is kept.
        const size_t drops_before = drops();
        // As a login does: the session that comes up names itself before the window hears.
        Client_Run_Set_Connect_Stand_In([&c](int, KeyCode*) {
            if (c.connect_result != 0) return c.connect_result;
            if (c.new_id != nullptr) Connect_Set_Session_Id(c.new_id);
            Win_Input_Session_Begins(c.server, 3006, Connect_Get_Session_Id());
            return 0;
        });
        Connect_Set_Disconnect_Code(c.code);
        Client_Set_Connected(true);
        Client_Set_State(c.state);
        Client_Run_Pass();
        // A reconnect that fails goes on to the offline screen.
        if (Client_Get_State() == CLIENT_OFFLINE) Client_Run_Pass();
        EXPECT_EQ(Mbx_Get_Count(boxes.key), c.kept ? 1 : 0);
        EXPECT_EQ(Mbx_Get_Count(boxes.scanner), c.kept ? 1 : 0);
        EXPECT_EQ(Mbx_Get_Count(boxes.mouse), c.kept ? 1 : 0);
        EXPECT_EQ(Mbx_Get_Count(boxes.mnemonic), c.kept ? 2 : 0);
        EXPECT_EQ(drops() - drops_before, c.kept ? 0u : 1u);
        // Rows that keep their input leave records behind. The boxes are emptied so that the next
        // row's counts start from zero.
        for (Mailbox** box : all)
            Mbx_Flush_Mail_Box(*box);
    }
    Connect_Set_Disconnect_Code(DISCONNECT_NONE);
    // An empty set is registered first, so the window layer holds no pointer to the boxes when
    // they are deleted.
    Win_Set_Input_Mailboxes(InputMailboxes{});
    for (Mailbox** box : all)
        Mbx_Delete(*box);
}

// ---- State 26: restart countdown ----

TEST_F(ClientRunTest, RestartWaitWritesDotsThenRestartsOnce) {
    // The dots per line follow the screen-columns copy, here from the fixed session size.
    Load("fixed_rows_session1=24\r\nfixed_cols_session1=10\r\n");
    // The line breaks expected below depend on a width of 10, so the setting is checked before the
    // countdown starts.
    ASSERT_EQ(Config_Working()->screen_cols, 10);
    ClientRecord& r = Client_Record();
    Client_Set_Restart_Pending();
    ASSERT_EQ(Client_Get_State(), CLIENT_RESTART_WAIT);
    const uint64_t slept_before = clock_.Slept_Ms();

    // The first pass writes a dot; the next one only after 10 ticks.
    Client_Run_Pass();
    Client_Run_Pass();
    EXPECT_EQ(screen_.Text(), ".");
    // The loop starts at 1 and so advances one tick less than a dot needs. The text must still be
    // a single dot after nine ticks.
    for (uint32_t i = 1; i < Client_Restart_Dot_Ticks; ++i) {
        Timer_Advance_Tick();
        Client_Run_Pass();
    }
    EXPECT_EQ(screen_.Text(), ".");
    // Together with the loop above this stops one tick before the deadline. No exit has been
    // posted by then, and the clock has not slept, so the countdown is driven by passes and does
    // not block.
    for (uint32_t i = Client_Restart_Dot_Ticks; i < Client_Restart_Delay_Ticks; ++i) {
        Timer_Advance_Tick();
        Client_Run_Pass();
    }
    EXPECT_EQ(port_.Count(UWM_EXIT_CLIENT), 0u);
    EXPECT_EQ(clock_.Slept_Ms(), slept_before);

    // The deadline's pass writes the 21st dot, then restarts.
    Timer_Advance_Tick();
    // With a dot at tick 0 and then every 10 ticks, the 21st falls on tick 200, which is also the
    // deadline. At 10 columns the lines hold 9, 10 and 2 dots, 21 in all.
    Client_Run_Pass();
    // A dot is counted before the line break, so the first line is one dot short.
    EXPECT_EQ(screen_.Text(), ".........\n..........\n..\n\nCLIENT RESTARTING...");
    EXPECT_EQ(port_.Count(UWM_EXIT_CLIENT), 1u);
    EXPECT_EQ(shell_.Calls(), (std::vector<std::string>{"warning beep", "warning beep"}));
    // The fake clock records two pauses, 250 and 1500 ms, for the whole restart. None of it was
    // slept during the countdown.
    EXPECT_EQ(clock_.Slept_Ms() - slept_before, 250u + 1500u);
    // Auto connect is stored as 1 so that the client connects by itself once it has come up again.
    EXPECT_EQ(Config_Get_Int(CFG_AUTO_CONNECT, 0), 1);
    EXPECT_FALSE(r.restart_deadline.has_value());

    // The state stays until the frame exits; the restart never repeats.
    for (int i = 0; i < 3 * static_cast<int>(Client_Restart_Delay_Ticks); ++i) {
        // Three more full delays pass here. A deadline left set would fire again and post a second
        // exit or more beeps.
        Timer_Advance_Tick();
        EXPECT_TRUE(Client_Run_Pass());
    }
    EXPECT_EQ(Client_Get_State(), CLIENT_RESTART_WAIT);
    EXPECT_EQ(port_.Count(UWM_EXIT_CLIENT), 1u);
    EXPECT_EQ(shell_.Calls().size(), 2u);
    EXPECT_GT(pumps_, 0);
}

// ---- The network wait ----

TEST_F(ClientRunTest, NetworkWaitConnectsKeepsWaitingOrResolves) {
    ClientRecord& r = Client_Record();
    r.network_wait_deadline = Timer_Deadline_Ticks(50);

    Connect_Set_Server("10.1.2.3", 3006);
    // A numeric host needs no lookup, so the wait goes ahead at once and leaves no note of one.
    EXPECT_EQ(Client_Network_Wait(), CLIENT_WAIT_CONNECT);
    EXPECT_TRUE(events_.empty());

    // An unresolved name before the deadline: the progress line once, a lookup each time; the
    // name, its failure on the screen and error 155 in the log only for the first lookup.
    Connect_Set_Server("host.example", 3006);
    EXPECT_EQ(Client_Network_Wait(), CLIENT_WAIT_KEEP);
    // The second call repeats the first to show what is done each time and what once: two lookups
    // are noted, but the host name and error 155 stand in the log a single time.
    EXPECT_EQ(Client_Network_Wait(), CLIENT_WAIT_KEEP);
    EXPECT_EQ(events_, (std::vector<std::string>{"resolve start", "resolve start"}));
    EXPECT_EQ(screen_.Text(), "DNS=[host.example]\nErr: can't resolve host name!");
    const std::string log = Log();
    EXPECT_EQ(Count(log, "Host Name=[host.example]"), 1u) << log;
    EXPECT_EQ(Count(log, "e=155, failed to resolve [host.example]"), 1u) << log;
    EXPECT_FALSE(Logged("resolved host_ip="));

    // The lookup ends with an address: the line is closed and the connect goes ahead.
    lookup_address_ = Host_Address;
    // The new address is found by a lookup that this same call starts, so the waiting ends here
    // without a further pass.
    EXPECT_EQ(Client_Network_Wait(), CLIENT_WAIT_CONNECT);
    EXPECT_TRUE(Logged("resolved host_ip=10.1.2.3"));
    // The progress text fills rows 0 and 1, and closing the line moves the cursor to the start of
    // row 2, where the next output can begin.
    EXPECT_EQ(screen_.Cursor_Row(), 2);
    EXPECT_EQ(screen_.Cursor_Column(), 0);
    EXPECT_TRUE(shell_.Calls().empty());
}

TEST_F(ClientRunTest, ACancelledWaitAbandonsTheLookup) {
    // A lookup that hangs until the test lets it go.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The lambda owns a copy of the shared flag because its thread is abandoned and may outlive
    // the test's body. It also uses nothing of the fixture, which could be gone by then.
    Platform_Set_Name_Lookup([release](const std::string&, uint32_t*) {
        while (!release->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    });
    Client_Resolve_Host("slow.example", true);
    ASSERT_TRUE(Platform_Is_Resolving());
    // The flag tells the stop that the user cancelled. The lookup itself does not end here, since
    // it loops until it is released further down.
    User_Disconnect_Flag = true;
    Client_Stop_Resolver(1);
    // Given up, not merely no longer waited for: the next wait does not find it running.
    EXPECT_FALSE(Platform_Is_Resolving());
    EXPECT_EQ(screen_.Text(), "\nTerminating");
    User_Disconnect_Flag = false;
    // The abandoned thread is let go at the very end. Releasing it earlier could let the lookup
    // finish by itself, and the check that it was given up would prove nothing.
    release->store(true);
}

TEST_F(ClientRunTest, NetworkWaitGivesUpWithTheWarningScreen) {
    struct Case {
        const char* name;
        const char* host;
        uint32_t address;
        bool past_deadline;
        const char* reason;
    };
    const Case cases[] = {
        {"unresolved name after the deadline", "host.example", NET_ADDRESS_NONE, true, "resolved."},
        {"no address", "0.0.0.0", 0, false, "configured."},
        {"unresolved number", "10.1.2.300", NET_ADDRESS_NONE, false, "resolved."},
    };
    Answer_Key_Wait();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client_Record_Reset();
        Client_Record().network_wait_deadline = Timer_Deadline_Ticks(c.past_deadline ? 0 : 50);
        Connect_Set_Server(c.host, 3006);
        ASSERT_EQ(Client_Resolve_Host(c.host, false), c.address);
        // The texts are cleared for each case, so a warning from the case before cannot pass for
        // this one if no key wait takes place.
        waited_title_.clear();
        waited_text_.clear();
        const size_t beeps = shell_.Calls().size();

        EXPECT_EQ(Client_Network_Wait(), CLIENT_WAIT_GIVE_UP);

        EXPECT_NE(waited_title_.find("[ Warning! ]"), std::string::npos) << waited_title_;
        EXPECT_NE(waited_text_.find("Host address not"), std::string::npos) << waited_text_;
        EXPECT_NE(waited_text_.find(c.reason), std::string::npos) << waited_text_;
        // The shell's calls add up over the cases, so each warning is checked as two more than
        // before it.
        EXPECT_EQ(shell_.Calls().size(), beeps + 2);
        // The local screen is gone again.
        EXPECT_FALSE(screen_.Box_State().shown);
    }
}

TEST_F(ClientRunTest, NetworkWaitWarningShowsPressAnyKeyOnTheLastRow) {
    Answer_Key_Wait();
    std::string last_row;
    // This replaces the key answer installed above and keeps the rest of its setup. The last row
    // is read during the wait, because the prompt disappears together with the local screen.
    Keyboard_Task_Seams().get_key = [this, &last_row](KeyCode* key) {
        last_row = screen_.Row_Text(Screen_Last_Row());
        *key = Make_Key_Code(0, 'A', 'A');
        return true;
    };
    Connect_Set_Server("0.0.0.0", 3006);

    EXPECT_EQ(Client_Network_Wait(), CLIENT_WAIT_GIVE_UP);

    EXPECT_NE(last_row.find("Press any key"), std::string::npos) << last_row;
    // Writing to the last row must not count as a row outside the screen, which would leave this
    // error in the log.
    EXPECT_FALSE(Logged("err: row="));
}

}  // namespace
