#include "engine/client_thread.h"
#include "network/service_parser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzwinapi.h"
#include "encryption/session_cipher.h"
#include "engine/client_start.h"
#include "engine/echo_run.h"
#include "engine/engine_links.h"
#include "network/connect.h"
#include "network/packet_transport.h"
#include "network/session_block.h"
#include "network/session_end.h"
#include "platform/clock.h"
#include "platform/ui_messages.h"
#include "support/fake_clock.h"
#include "support/fresh_mailboxes.h"
#include "support/inside_service.h"
#include "support/logged_test.h"
#include "support/recording_neighbours.h"
#include "support/recording_window_port.h"

namespace {

// Waits for a condition that another thread makes true soon; bounded so a fault fails
// instead of hanging.
template <typename Pred>
bool Eventually(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A log line's occurrences in text.
size_t Count(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

class ClientThreadTest : public LoggedIniTest {
  protected:
    void SetUp() override {
        // The thread and its master loop alone: start, run and stop are stand-ins.
        ClientThreadSeams& seams = Client_Thread_Seams();
        seams.client_start = [](const ClientStartRequest&) { return 0; };
        seams.client_stop = [] { return 0; };
        seams.client_run = [] {
            // As the engine's own waits, it ends on the stop request.
            while (Client_Get_State() != CLIENT_STOP)
                Engine_Wait(std::nullopt);
        };
        CreateEVent();
        LoggedIniTest::SetUp();
        ASSERT_EQ(Mbx_Create(&key_mbx_), 0);
        InputMailboxes boxes;
        boxes.key = key_mbx_;
        Win_Set_Input_Mailboxes(boxes);
        // Host menus are requests of the service loop.
        ASSERT_EQ(Session_Block_Init(), 0);
        Net_Transport_Init();
    }
    void TearDown() override {
        Session_Block_Term();
        Win_Set_Input_Mailboxes(InputMailboxes{});
        LoggedIniTest::TearDown();
        Client_Thread_Seams() = ClientThreadSeams{};
    }

    // Switches that reached the session switch: a host too old for two sessions refuses each
    // with this line, which only a switch to the other session (target 1) logs.
    size_t Switches() const { return Count(Log(), "svr: multi-session not supported"); }

    // A connection list of one connection in use.
    void Use_Connection_List() {
        home_.Write_File("quorvant.ini", "[defaults]\r\nmax_connections=1\r\n");
        ASSERT_EQ(Config_Load_All(0), 0);
        home_.Write_File("connections.ini",
                         "[connection1]\r\nname=Host\r\nserver=10.1.2.3\r\nport=3006\r\n");
        ASSERT_EQ(Connections_Load(0), 0);
        ASSERT_EQ(Connections_In_Use(), 1);
    }

    // Every key the key filter has queued so far, in order.
    const std::vector<KeyRecord>& Keys() {
        KeyRecord k;
        while (Win_Take_Record(key_mbx_, &k))
            keys_.push_back(k);
        return keys_;
    }
    void Clear_Keys() {
        Keys();
        keys_.clear();
    }

    FreshMailboxes mailboxes_;
    FakeClock clock_;
    RecordingWindowPort port_;
    RecordingShell shell_;
    Mailbox* key_mbx_ = nullptr;
    std::vector<KeyRecord> keys_;  // taken from the key mailbox
};

}  // namespace

TEST_F(ClientThreadTest, RunsStartThenWaitsForStopThenExits) {
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    ClientThreadSeams& seams = Client_Thread_Seams();
    seams.client_start = [&](const ClientStartRequest& r) {
        EXPECT_FALSE(r.backup_log);
        EXPECT_FALSE(r.echo_at_start);
        ++starts;
        return 0;
    };
    seams.client_stop = [&] {
        ++stops;
        return 0;
    };
    ASSERT_EQ(Client_Thread_Start(), 0);
    ASSERT_TRUE(Eventually([] { return Master_Get_State() == MASTER_RUN; }));
    EXPECT_NE(Client_Thread_Get_Id(), 0);
    EXPECT_TRUE(port_.Commands().empty());

    Client_Thread_Stop();
    EXPECT_EQ(Client_Get_State(), CLIENT_STOP);
    // The fake clock makes the close path's polling instant; let the engine get there first.
    ASSERT_TRUE(Eventually([] { return Master_Get_State() == MASTER_EXIT; }));
    quorvantel_thread();
    EXPECT_EQ(starts.load(), 1);
    EXPECT_EQ(stops.load(), 1);
    EXPECT_EQ(port_.Commands(), std::vector<uint32_t>{ID_HOST_EXIT});
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
    const std::string log = Log();
    const size_t stop_at = log.find("master: client stop!\r\n");
    EXPECT_NE(stop_at, std::string::npos);
    EXPECT_NE(log.find("master: client exit.\r\n", stop_at), std::string::npos);
}

TEST_F(ClientThreadTest, FailedStartIsUndoneAndReportedToTheFrame) {
    Client_Thread_Seams().client_start = [](const ClientStartRequest&) { return 7; };
    bool stopped = false;
    Client_Thread_Seams().client_stop = [&] {
        stopped = true;
        return 0;
    };
    ASSERT_EQ(Client_Thread_Start(), 0);
    quorvantel_thread();
    EXPECT_EQ(Master_Get_State(), MASTER_START);
    EXPECT_TRUE(stopped);
    // The exit command carries the start's error for the frame to show.
    ASSERT_EQ(port_.Commands(), std::vector<uint32_t>{ID_HOST_EXIT});
    bool found = false;
    for (const RecordedMessage& m : port_.Take())
        if (m.msg == WM_COMMAND && m.wparam == ID_HOST_EXIT) found = m.lparam == 7;
    EXPECT_TRUE(found);
    EXPECT_NE(Log().find("master: client start failed=7"), std::string::npos);
}

// The script_run setting is the start-up script request that client start receives.
TEST_F(ClientThreadTest, TheScriptRunSettingRequestsTheStartupScript) {
    const int was = Config_Working()->script_run;
    for (const int run : {1, 0}) {
        SCOPED_TRACE(run);
        Config_Adopt_Working([run](WorkingConfig& w) { w.script_run = run; });
        std::atomic<bool> script{run == 0};
        Client_Thread_Seams().client_start = [&](const ClientStartRequest& r) {
            script = r.startup_script;
            return 1;
        };
        Client_Thread_Start();
        quorvantel_thread();
        EXPECT_EQ(script.load(), run != 0);
    }
    Config_Adopt_Working([was](WorkingConfig& w) { w.script_run = was; });
}

TEST_F(ClientThreadTest, StopWaitIsBoundedWhenEngineNeverEnds) {
    std::atomic<bool> release{false};
    std::atomic<bool> running{false};
    Client_Thread_Seams().client_run = [&] {
        running = true;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    Client_Thread_Start();
    ASSERT_TRUE(Eventually([&] { return running.load(); }));
    Client_Thread_Stop();
    const uint64_t before = clock_.Now_Ms();
    quorvantel_thread();  // returns although the engine ignores the stop
    const uint64_t waited = clock_.Now_Ms() - before;
    EXPECT_GE(waited, 200u * Client_Stop_Poll_Ms + Client_Join_Timeout_Ms);
    EXPECT_LE(waited, 200u * Client_Stop_Poll_Ms + Client_Join_Timeout_Ms + 100);
    EXPECT_NE(Master_Get_State(), MASTER_EXIT);
    // Let the left-behind thread finish before the fixtures go away.
    release = true;
    EXPECT_TRUE(Eventually([] { return Master_Get_State() == MASTER_EXIT; }));
    EXPECT_TRUE(Eventually([] { return Client_Thread_Get_Id() == 0; }));
    EXPECT_TRUE(Eventually([&] { return port_.Commands().size() == 1; }));
}

// An exit() while the client thread runs (Qt's ending on a lost display connection) exits
// with its code: the thread is asked to stop and waited for, or left behind when it does not
// end in time, never a std::terminate from a joinable thread at exit.
TEST_F(ClientThreadTest, AnExitWhileTheThreadRunsExitsWithItsCode) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "death tests hang under ThreadSanitizer";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "death tests hang under ThreadSanitizer";
#endif
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        bool ends_on_stop;
        const char* stderr_text;
    };
    for (const Case& c : {Case{"ends on the stop", true, "client stop ran"},
                          Case{"never ends", false, ""}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                static std::atomic<bool> running{false};
                ClientThreadSeams& seams = Client_Thread_Seams();
                seams.client_stop = [] {
                    std::fputs("client stop ran\n", stderr);
                    return 0;
                };
                if (!c.ends_on_stop) {
                    seams.client_run = [] {
                        running = true;
                        for (;;)
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    };
                } else {
                    // The real clock: the exit waits for the thread as the close would.
                    Platform_Set_Clock(nullptr);
                    seams.client_run = [] {
                        running = true;
                        while (Client_Get_State() != CLIENT_STOP)
                            Engine_Wait(std::nullopt);
                    };
                }
                Client_Thread_Start();
                if (!Eventually([] { return running.load(); })) std::_Exit(3);
                std::exit(1);
            },
            ::testing::ExitedWithCode(1), c.stderr_text);
    }
}

TEST_F(ClientThreadTest, StopRequestCannotBeOverwritten) {
    Client_Set_State(CLIENT_SESSION);
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION);
    while (Event_Pending() > 0) Event_Reset();
    Client_Thread_Stop();
    Client_Set_State(CLIENT_SESSION);
    Client_Request_Connect();
    EXPECT_EQ(Client_Get_State(), CLIENT_STOP);
    EXPECT_EQ(Event_Pending(), 1);
}

TEST_F(ClientThreadTest, ConnectRequestsAndSessionStates) {
    Session_Switch_Pending = true;
    User_Disconnect_Flag = true;
    Client_Request_Connect();
    EXPECT_EQ(Client_Get_State(), CLIENT_SELECT_HOST);
    EXPECT_FALSE(Session_Switch_Pending.load());
    EXPECT_FALSE(User_Disconnect_Flag.load());

    Client_Set_State(CLIENT_OFFLINE);
    Client_Request_Session_Restart();  // not connected: a plain connect
    EXPECT_EQ(Client_Get_State(), CLIENT_SELECT_HOST);
    Client_Set_Connected(true);
    Client_Request_Session_Restart();
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION_RESTART);

    for (int s = 0; s <= 27; ++s) {
        Client_Set_State(s);
        const bool in = s == 4 || s == 6 || s == 7 || s == 8 || s == 9 || s == 10 || s == 23;
        EXPECT_EQ(Client_In_Session_States(), in ? 1 : 0) << s;
    }
}

TEST_F(ClientThreadTest, SwitchSessionOnlyWhenConnectedAndNoHostMenu) {
    Connect_Set_Server_Version(Server_Version_Multi_Session - 1);
    Client_Switch_Session(1);  // not connected
    Client_Set_Connected(true);
    Run_Inside_Service(HOST_SERVICE_MENU, [] { Client_Switch_Session(1); });  // host menu up
    EXPECT_EQ(shell_.Calls(), (std::vector<std::string>{"warning beep", "warning beep"}));
    EXPECT_EQ(Switches(), 0u);

    Client_Switch_Session(1);
    EXPECT_EQ(Switches(), 1u);
    ASSERT_NO_FATAL_FAILURE(Use_Connection_List());
    Client_Switch_Session(1);
    EXPECT_EQ(port_.Commands(), std::vector<uint32_t>{ID_SWITCH_SESSION});
    EXPECT_EQ(Switches(), 1u);
}

TEST_F(ClientThreadTest, EchoTestStartAndStop) {
    Echo_Test_Stop();  // idle: nothing queued
    EXPECT_TRUE(Keys().empty());

    // Only a running session starts it: one the engine ended stays ended.
    Client_Set_State(CLIENT_SESSION_END);
    Echo_Test_Start();
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION_END);
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_IDLE);

    Client_Set_State(CLIENT_SESSION);
    Echo_Test_Start();
    EXPECT_EQ(Client_Get_State(), CLIENT_ECHO_TEST);
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_START);
    EXPECT_TRUE(Keys().empty());
    Echo_Test_Stop();
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_END);
    ASSERT_EQ(Keys().size(), 1u);
    EXPECT_EQ(Keys()[0].vkey, 27u);

    Clear_Keys();
    Echo_Test_Set_State(ECHO_TEST_IDLE);
    Client_Set_State(CLIENT_SESSION);
    Run_Inside_Service(HOST_SERVICE_MENU, [] { Echo_Test_Start(); });  // the menu closes first
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_START_AFTER_MENU);
    EXPECT_EQ(Keys().size(), 1u);
}

TEST_F(ClientThreadTest, DisconnectAndQuitCloseHostMenuAndStopEchoTest) {
    // A host that does not know the quit mnemonic: the quit logs that it reached the session.
    Connect_Set_Server_Version(Server_Version_Quit_Mnemonic - 1);
    Client_Set_State(CLIENT_SESSION);
    Scanner_Restart_Flag = false;

    // The echo test is asked for while the host menu's request is handled.
    Run_Inside_Service(HOST_SERVICE_MENU, [] {
        Echo_Test_Set_State(ECHO_TEST_START);
        Client_Disconnect(160);
    });
    EXPECT_EQ(Count(Log(), "client disconnect, code="), 1u);
    EXPECT_EQ(Connect_Get_Disconnect_Code(), 160);
    EXPECT_TRUE(Scanner_Restart_Flag.load());
    // One Escape for the host menu, one for the echo test.
    EXPECT_EQ(Keys().size(), 2u);
    EXPECT_TRUE(Echo_Test_Is_Idle() == 0);

    Clear_Keys();
    Echo_Test_Set_State(ECHO_TEST_IDLE);
    Run_Inside_Service(HOST_SERVICE_MENU, [] { Client_Quit_Session(); });
    EXPECT_EQ(Count(Log(), "svr: mnemonic not supported"), 1u);
    EXPECT_EQ(Keys().size(), 1u);
}

TEST_F(ClientThreadTest, FixedKeysAndKeyCodeUnpacking) {
    Keyb_Send_Escape();
    Keyb_Send_Menu_Key_Legacy();
    Keyb_Send_Page_Up();
    Keyb_Send_Page_Down();
    Keyb_Send_Home();
    Keyb_Send_End();
    struct Expect {
        uint32_t vkey, character;
        uint8_t control;
    };
    const Expect expected[] = {{27, 27, 0}, {75, 11, 1}, {33, 38, 0},
                               {34, 34, 0}, {36, 36, 0}, {35, 35, 0}};
    const std::vector<KeyRecord>& keys = Keys();
    ASSERT_EQ(keys.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(keys[i].vkey, expected[i].vkey) << i;
        EXPECT_EQ(keys[i].character, expected[i].character) << i;
        EXPECT_EQ(keys[i].control, expected[i].control) << i;
        EXPECT_EQ(keys[i].alt | keys[i].shift, 0) << i;
    }

    const KeyRecord alt_s = Keyb_Unpack_Key_Code(0x530004);  // Alt+S
    EXPECT_EQ(alt_s.vkey, 0x53u);
    EXPECT_EQ(alt_s.character, 0u);
    EXPECT_EQ(alt_s.alt, 0x04);
    // Shift's extended bits 0x18 are no Alt.
    struct Unpacked {
        uint8_t flags;
        uint8_t shift, shift_left, control, alt;
    };
    const Unpacked rows[] = {
        {0x1B, 0x01, 0x18, 0x02, 0x00},
        {0x19, 0x01, 0x18, 0x00, 0x00},
        {0x1D, 0x01, 0x18, 0x00, 0x04},
    };
    for (const Unpacked& r : rows) {
        const KeyRecord k = Keyb_Unpack_Key_Code(Make_Key_Code(r.flags, 'A', 0x41));
        EXPECT_EQ(k.shift, r.shift) << int{r.flags};
        EXPECT_EQ(k.shift_left, r.shift_left) << int{r.flags};
        EXPECT_EQ(k.control, r.control) << int{r.flags};
        EXPECT_EQ(k.alt, r.alt) << int{r.flags};
        EXPECT_EQ(k.character, static_cast<uint32_t>('A'));
    }
    // Sent as a key, the extended Shift packs back unchanged, without Alt.
    Keyb_Send_Key_Code(Make_Key_Code(0x19, 'A', 0x41));
    ASSERT_EQ(Keys().size(), 7u);
    EXPECT_EQ(Win_Pack_Key_Code(Keys().back()), Make_Key_Code(0x19, 'A', 0x41));
}

// The session key goes as a key; switching sessions by key is off here, so it is not taken as
// the switch.
TEST_F(ClientThreadTest, TheSessionKeyIsSentOnlyWhileConnectedAndNotSwitching) {
    const std::shared_ptr<const WorkingConfig> was = Config_Working();
    Config_Adopt_Working([](WorkingConfig& w) {
        w.session_key = 0x0D0D00;
        w.session_indicator = 0;
    });
    Keyb_Send_Config_Key();  // not connected
    Client_Set_Connected(true);
    Client_Set_State(CLIENT_SESSION_SWITCH);
    Keyb_Send_Config_Key();
    EXPECT_TRUE(Keys().empty());
    Client_Set_State(CLIENT_SESSION);
    Keyb_Send_Config_Key();
    Config_Adopt_Working([&was](WorkingConfig& w) {
        w.session_key = was->session_key;
        w.session_indicator = was->session_indicator;
    });
    ASSERT_EQ(Keys().size(), 1u);
    EXPECT_EQ(Keys()[0].vkey, 0x0Du);
}

TEST_F(ClientThreadTest, ANewKeyAfterAFastRestartCompletesItsRenegotiation) {
    Engine_Install_Links();
    std::vector<std::pair<int, int>> statuses;
    Connect_Set_Status_Observer([&](int phase, int code) { statuses.emplace_back(phase, code); });
    Client_Record().renegotiate_pending = true;
    Crypt_Set_Key(1, 16);
    Crypt_Set_Key(1, 16);
    EXPECT_FALSE(Client_Record().renegotiate_pending.load());
    EXPECT_EQ(statuses, (std::vector<std::pair<int, int>>{{CONNECT_PHASE_RUNNING, 0}}));
    const auto messages = port_.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].msg, UWM_FSR_SUCCESS);
    EXPECT_EQ(messages[0].wparam, 18u);
    Engine_Remove_Links();
    Connect_Set_Status_Observer({});
}
