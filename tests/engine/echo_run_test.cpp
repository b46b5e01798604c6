// The echo test's state machine: begin, sending, pause and alarm, end and results, aborts,
// and its screen.
#include "engine/echo_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "basecode/config_load.h"
#include "basecode/mailbox.h"
#include "basecode/screen_state.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzlib.h"
#include "basecode/wkzwinapi.h"
#include "display/display_msg.h"
#include "display/screen_output.h"
#include "engine/client_thread.h"
#include "engine/device.h"
#include "engine/keyboard_task.h"
#include "network/net_pump.h"
#include "network/out_of_range.h"
#include "network/packet_transport.h"
#include "network/session_block.h"
#include "platform/ui_messages.h"
#include "support/fake_clock.h"
#include "support/fake_screen.h"
#include "support/fresh_mailboxes.h"
#include "support/inside_service.h"
#include "support/logged_test.h"
#include "support/recording_neighbours.h"
#include "support/recording_window_port.h"

namespace {

// Drives the echo test's state machine by hand: the clock moves tick by tick, and the machine
// moves only when a test calls its step. A test loads settings, begins a run, then alternates
// ticks and steps while feeding in answers, keys or clicks. It checks the results through the
// state, the counters, the transport's send sequence, the log and the fake screen. Settings have
// to be loaded before a run begins, because loading also re-initializes the echo module. Session,
// network and beep state is shared by the whole process, so the fixture sets it up and puts it
// back around each test.
constexpr KeyCode Esc_Key = Make_Key_Code(0, 0x1B, 0x1B);
constexpr KeyCode A_Key = Make_Key_Code(0, 'A', 'A');
constexpr KeyCode B_Key = Make_Key_Code(0, 'B', 'B');

// Sets up an online session over the reliable transport. Keys come from key_ and clicks from
// mouse_, so no keyboard or mouse task has to run.
class EchoTestTest : public LoggedIniTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(CreateEVent(), 0);
        LoggedIniTest::SetUp();
        Win_Create_Display_Mbx();
        Set_Screen_Size(24, 80);
        // Hands a waiting key out once and then forgets it, so a test has to set key_ again for
        // each press. With no key waiting it reports false and leaves the caller's variable
        // untouched.
        Keyboard_Task_Seams().get_key = [this](KeyCode* key) {
            if (!key_) return false;
            *key = *key_;
            key_.reset();
            return true;
        };
        // Clicks come through a mouse mailbox of the test's own.
        ASSERT_EQ(Mbx_Create(&mouse_), 0);
        InputMailboxes boxes;
        boxes.mouse = mouse_;
        Win_Set_Input_Mailboxes(boxes);
        ASSERT_EQ(Session_Block_Init(), 0);
        Net_Transport_Init();
        Net_Set_Reliable(1);
        Net_Set_State(NET_STATE_ONLINE);
        Client_Set_State(CLIENT_SESSION);
        Beep_Set_Muted(false);
    }
    // The framework runs this even when a fatal assertion ended the test early, so a run left open
    // is cleaned up here and not at the end of each test.
    void TearDown() override {
        // A test that leaves a run open gives back what it took, as a session's end does.
        Echo_Test_Abandon();
        Win_Set_Input_Mailboxes(InputMailboxes{});
        Net_Set_Reliable(0);
        Net_Set_State(0);
        Sync_Init();
        Beep_Set_Muted(false);
        Session_Block_Term();
        Win_Delete_Display_Mbx();
        LoggedIniTest::TearDown();
    }

    // The last row and column are zero-based indexes while the session sizes are counts: 24 by 80
    // gives last row 23 and last column 79. Both pairs must change together.
    static void Set_Screen_Size(int rows, int cols) {
        Screen_Set_Last_Row(rows - 1);
        Screen_Set_Last_Col(cols - 1);
        Screen_Set_Session_Rows(rows);
        Screen_Set_Session_Cols(cols);
    }
    // Both arguments are whole INI lines with their line ends; default_lines without a final one
    // would run into the [echotest] header. Echo_Init comes after the load so that it reads the
    // new values. A failed load leaves this helper but not the calling test.
    void Load(const std::string& echo_lines, const std::string& default_lines = "") {
        home_.Write_File("quorvant.ini",
                         "[defaults]\r\n" + default_lines + "[echotest]\r\n" + echo_lines);
        ASSERT_EQ(Config_Load_All(0), 0);
        Echo_Init();
    }
    // Starts a test and runs its begin step.
    void Begin() {
        // The connect start leaves the machine waiting in its begin state, and one step takes it
        // to sending. That step sends no record, so a test's count starts from zero. The range
        // state must be idle here, or the begin is held.
        Echo_Start_On_Connect();
        EXPECT_EQ(Client_Get_State(), CLIENT_ECHO_TEST);
        Echo_Test_Step();
        ASSERT_EQ(Echo_Test_Get_State(), ECHO_TEST_SENDING);
    }
    // One tick, then one step.
    void Tick_Step(int ticks = 1) {
        // Steps after each tick and not once at the end, so no tick passes unseen. Ten ticks make
        // a second: a rate of 2 records a second means one every 5 ticks.
        for (int i = 0; i < ticks; ++i) {
            Timer_Advance_Tick();
            Echo_Test_Step();
        }
    }
    // The host's answer to the record of this sequence, sent stamp 1 tick ago.
    static void Answer(int sequence) {
        char reply[32];
        // A record carries its send tick plus one. Stamping the answer with the present tick
        // therefore reads as a trip of 1: at tick 7, stamp 7 means sent at tick 6.
        std::snprintf(reply, sizeof(reply), "%04d~%08X~", sequence, Timer_Get_Ticks());
        Echo_Service_Reply(reply, std::strlen(reply));
    }
    // The sequence starts at 0 in a fresh transport and rises by one for each record it accepts,
    // so within a test's first run it equals the number sent.
    static uint16_t Records_Sent() { return Net_Get_Sequence_State().send_seq; }
    // Reads the mute through the setter, which returns the former value: it mutes, then puts back
    // what it found.
    static bool Muted() {
        const bool muted = Beep_Set_Muted(true);
        Beep_Set_Muted(muted);
        return muted;
    }
    std::string Status_Line() const { return screen_.Row_Text(Screen_Last_Row()); }

    FreshMailboxes mailboxes_;
    FakeClock clock_;
    RecordingWindowPort port_;
    // Built from port_, so it must stay declared after it; members are constructed in declaration
    // order.
    FakeScreen screen_{port_};
    std::optional<KeyCode> key_;
    Mailbox* mouse_ = nullptr;
};

TEST_F(EchoTestTest, RunsToResultsAndBackToSession) {
    Load("echo_count=3\r\necho_txrate=20\r\necho_txlimit=4\r\necho_quiet=1\r\n");
    // The run replaces the transmit limit with echo_txlimit, so the former value is kept to check
    // that the end restores it.
    const int window = Net_Get_Tx_Limit();
    Begin();
    EXPECT_TRUE(Muted());
    EXPECT_EQ(Net_Get_Tx_Limit(), 4);
    EXPECT_NE(screen_.Active_Page(), 0);
    EXPECT_NE(screen_.Row_Text(1).find("[ Echo Test ]"), std::string::npos);
    EXPECT_NE(Status_Line().find("Press Esc key(s)"), std::string::npos);
    EXPECT_TRUE(Logged("--- echo test begin ---\r\n"));
    EXPECT_TRUE(Logged("size=1, cnt=3, rate=20, lmt=4\r\n"));

    // Rate 20: one record on every step, until the count is reached.
    for (uint16_t n = 1; n <= 4; ++n) {
        // At this rate the interval is 0 ticks, so a step sends although the clock stands still.
        // The fourth pass shows the limit: n is 4, yet 3 records stay sent.
        Echo_Test_Step();
        EXPECT_EQ(Records_Sent(), std::min<uint16_t>(n, 3));
    }
    EXPECT_EQ(Echo_Get_Counters().counted, 3u);
    const NetPacketSlot* first = Net_Transport().Held(1);
    ASSERT_NE(first, nullptr);
    // The 8 bytes are "AT~", the four-digit sequence and "~". The tick stamp behind them is left
    // out of the comparison.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first->datagram) + NET_HEADER_BYTES, 8),
              "AT~0001~");

    // Waits for every answer.
    Answer(1);
    Answer(2);
    Tick_Step();
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_SENDING);
    Answer(3);
    Tick_Step();
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_END);
    // The end state lasts one step, which logs the statistics and draws the results.
    Echo_Test_Step();
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_RESULTS);
    EXPECT_TRUE(Logged("------- stats -------"));
    // All three answers had a trip of 1 tick, so the average is 3 / 3 = 1 and all fall in the
    // first bucket.
    EXPECT_TRUE(Logged("rta=1, rt1=3, rt2=0, rt3=0\r\n"));
    EXPECT_TRUE(Logged("--- echo test end ---\r\n"));
    EXPECT_NE(Status_Line().find("Press any key"), std::string::npos);
    // Answers go straight to the echo module and bypass the transport, so its received count stays
    // 0 while the responses reach 3.
    EXPECT_NE(screen_.Row_Text(4).find("rcv: 0   rsp: 3"), std::string::npos);

    // The results stay until a key.
    Tick_Step(3);
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_RESULTS);
    EXPECT_EQ(port_.Count(UWM_ECHO_TEST_DONE), 0u);
    key_ = B_Key;
    Echo_Test_Step();
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_IDLE);
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION);
    EXPECT_EQ(port_.Count(UWM_ECHO_TEST_DONE), 1u);
    EXPECT_FALSE(Muted());
    EXPECT_EQ(Net_Get_Tx_Limit(), window);
    EXPECT_EQ(screen_.Active_Page(), 0);
    // Idle does nothing.
    Tick_Step(2);
    EXPECT_EQ(port_.Count(UWM_ECHO_TEST_DONE), 1u);
}

TEST_F(EchoTestTest, SendsOnItsIntervalOnlineAndWithRoomOnly) {
    Load("echo_count=10\r\necho_txrate=2\r\necho_txlimit=3\r\n");  // every 5 ticks
    Begin();
    // A step without a tick brings the send time no nearer: the first record still needs 5 full
    // ticks.
    Echo_Test_Step();
    Tick_Step(4);
    EXPECT_EQ(Records_Sent(), 0);
    Tick_Step();
    EXPECT_EQ(Records_Sent(), 1);
    Tick_Step(5);
    EXPECT_EQ(Records_Sent(), 2);

    // Offline: the send time passes without a record.
    Net_Set_State(NET_STATE_OUT_OF_RANGE);
    Tick_Step(5);
    EXPECT_EQ(Records_Sent(), 2);
    Net_Set_State(NET_STATE_ONLINE);

    // A full window refuses the record: it is not counted.
    Tick_Step(5);
    // This third record fills the window of 3, as none has been answered. The send due 5 ticks
    // later is the one refused.
    EXPECT_EQ(Echo_Get_Counters().counted, 3u);
    Tick_Step(5);
    EXPECT_EQ(Echo_Get_Counters().counted, 3u);
    EXPECT_EQ(Records_Sent(), 3);
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_SENDING);
}

// One input and whether it should end the run. An empty key means none is pressed; name becomes
// the suffix of the generated test.
struct AbortCase {
    const char* name;
    std::optional<KeyCode> key;
    bool click;
    bool aborts;
};

class EchoAbortTest : public EchoTestTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(EchoAbortTest, TerminateKeyOrClickEndsTheTestInEveryRunningState) {
    const AbortCase& c = GetParam();
    // Sending, pausing (after 1 record) and alarm (its answer missing).
    Load("echo_count=5\r\necho_txrate=1\r\necho_delay=1\r\necho_alarm=1\r\n");
    for (int state : {ECHO_TEST_SENDING, ECHO_TEST_PAUSE, ECHO_TEST_ALARM}) {
        SCOPED_TRACE(state);
        Begin();
        if (state != ECHO_TEST_SENDING) Tick_Step(10);
        // The 1 s pause ends on the eleventh tick, not the tenth. No answer was fed in, so it
        // turns into the alarm.
        if (state == ECHO_TEST_ALARM) Tick_Step(11);
        ASSERT_EQ(Echo_Test_Get_State(), state);
        key_ = c.key;
        if (c.click) Win_Send_Mouse(MouseRecord{0x202, 0, 0, 1, 1});
        Echo_Test_Step();
        EXPECT_EQ(Echo_Test_Get_State() == ECHO_TEST_END, c.aborts);
        EXPECT_EQ(Logged("<- test abort!"), c.aborts);
        // Forces the end for the input that does not abort, so each round closes its results with
        // a key and the next begins from idle.
        Echo_Test_Set_State(ECHO_TEST_END);
        Echo_Test_Step();
        key_ = Esc_Key;
        Echo_Test_Step();
        ASSERT_EQ(Echo_Test_Get_State(), ECHO_TEST_IDLE);
    }
}

// Without a terminate_key setting Esc is the key that ends a run. The name function must yield
// unique names of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, EchoAbortTest,
                         ::testing::Values(AbortCase{"Esc", Esc_Key, false, true},
                                           AbortCase{"OtherKey", A_Key, false, false},
                                           AbortCase{"Click", std::nullopt, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EchoTestTest, AnyKeySettingAdoptsTheFirstKeyForGood) {
    Load("echo_count=5\r\n", "terminate_key=0xC3C31F\r\n");
    Begin();
    key_ = A_Key;  // becomes the terminate key
    Echo_Test_Step();
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_END);
    Echo_Test_Step();
    // The run is already over, so this key merely closes the results.
    key_ = A_Key;
    Echo_Test_Step();
    ASSERT_EQ(Echo_Test_Get_State(), ECHO_TEST_IDLE);

    // Begins again without a Load, so the key adopted in the first run still holds and B is
    // ignored.
    Begin();
    key_ = B_Key;
    Echo_Test_Step();
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_SENDING);
    key_ = A_Key;
    Echo_Test_Step();
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_END);
}

TEST_F(EchoTestTest, OutOfRangeHoldsTheBeginAndTheSendsAndAnAbortStartsASync) {
    Oor_Set_State(OOR_WAIT);
    Load("echo_count=5\r\necho_txrate=20\r\n");
    // Begin() is not used because it expects sending after one step, which the range state
    // prevents here.
    Echo_Start_On_Connect();
    Tick_Step(3);
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_BEGIN);
    EXPECT_EQ(screen_.Active_Page(), 0);
    Oor_Set_State(OOR_IDLE);
    Echo_Test_Step();
    ASSERT_EQ(Echo_Test_Get_State(), ECHO_TEST_SENDING);
    // The network state stays online, so the range state alone holds back the record that each
    // step would otherwise send.
    Oor_Set_State(OOR_SCREEN);
    Tick_Step(3);
    EXPECT_EQ(Records_Sent(), 0);
    key_ = Esc_Key;
    Echo_Test_Step();
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_END);
    EXPECT_EQ(Sync_Get_State(), SYNC_STATE_BEGIN);
    // TearDown does not reset the range state, so the test does it itself.
    Oor_Init();
}

TEST_F(EchoTestTest, PauseEndsInAlarmUntilEveryAnswerArrived) {
    RecordingShell shell;
    const auto alarms = [&shell] {
        const std::vector<std::string> calls = shell.Calls();
        return std::count(calls.begin(), calls.end(), "beep 6");
    };
    // A record every 3 ticks, a pause of 1 s after every 3.
    Load("echo_count=6\r\necho_txrate=3\r\necho_delay=1\r\necho_alarm=1\r\n");
    Begin();
    // Records go out at ticks 3, 6 and 9; the third completes the group and starts the pause.
    Tick_Step(9);
    EXPECT_EQ(Echo_Get_Counters().counted, 3u);
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_PAUSE);
    EXPECT_EQ(Device_Get_Flag(), 1);
    EXPECT_NE(Status_Line().find("Wait..."), std::string::npos);

    Answer(1);
    Answer(2);
    Tick_Step(10);
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_PAUSE);
    Tick_Step();
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_ALARM);
    EXPECT_NE(Status_Line().find("Alarm!..."), std::string::npos);
    EXPECT_TRUE(Logged("<-alarm begin\r\n"));
    EXPECT_EQ(alarms(), 1);
    Tick_Step(30);
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_ALARM);
    EXPECT_EQ(Echo_Get_Counters().counted, 3u);

    Answer(3);
    // No tick is needed: the step that finds the last answer in ends the alarm.
    Echo_Test_Step();
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_SENDING);
    EXPECT_TRUE(Logged("<-alarm end\r\n"));
    EXPECT_EQ(Device_Get_Flag(), 0);

    // The second group: every answer is in when the pause ends, so sending goes on.
    Tick_Step(9);
    ASSERT_EQ(Echo_Test_Get_State(), ECHO_TEST_PAUSE);
    EXPECT_EQ(Echo_Get_Counters().counted, 6u);
    for (int n = 4; n <= 6; ++n)
        Answer(n);
    // Bounded, so a pause that never ends fails the check below instead of hanging the test.
    for (int i = 0; i < 20 && Echo_Test_Get_State() == ECHO_TEST_PAUSE; ++i)
        Tick_Step();
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_SENDING);
    EXPECT_NE(Status_Line().find("Testing..."), std::string::npos);
    // Still one beep for the whole run: neither the 30 ticks spent in alarm nor the second pause
    // added another.
    EXPECT_EQ(alarms(), 1);
    Echo_Test_Step();
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_END);
}

TEST_F(EchoTestTest, ASendThatIsNotCountedStartsNoPause) {
    // A pause after every record, no alarm.
    Load("echo_count=5\r\necho_txrate=1\r\necho_delay=1\r\n");
    Begin();
    Tick_Step(10);
    ASSERT_EQ(Echo_Test_Get_State(), ECHO_TEST_PAUSE);
    Net_Set_State(NET_STATE_OUT_OF_RANGE);
    // With no alarm set, the pause ends although its record is still unanswered.
    for (int i = 0; i < 20 && Echo_Test_Get_State() == ECHO_TEST_PAUSE; ++i)
        Tick_Step();
    ASSERT_EQ(Echo_Test_Get_State(), ECHO_TEST_SENDING);
    // Three send times pass without a record. The count stays at 1, still a full group, so a pause
    // decided by the count alone would start again here.
    for (int i = 0; i < 30; ++i) {
        Tick_Step();
        ASSERT_EQ(Echo_Test_Get_State(), ECHO_TEST_SENDING) << i;
    }
    EXPECT_EQ(Echo_Get_Counters().counted, 1u);
}

TEST_F(EchoTestTest, StartWaitsWhileAHostServiceIsHandled) {
    Load("");
    Client_Set_State(CLIENT_ECHO_TEST);
    // The request comes while no test runs; the test is asked for while its handler waits.
    Run_Inside_Service(23, [this] {
        Echo_Test_Set_State(ECHO_TEST_START_AFTER_MENU);
        Tick_Step(3);
        EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_START_AFTER_MENU);
    });
    Echo_Test_Step();
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_START);
    // Each start state waits separately: the first service held the start after the menu, this one
    // holds the plain start.
    Run_Inside_Service(34, [this] {
        Tick_Step(3);
        EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_START);
    });
    Echo_Test_Step();
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_BEGIN);
    EXPECT_EQ(screen_.Active_Page(), 0);
}

TEST_F(EchoTestTest, StopBeforeTheBeginGivesBackNothingItNeverTook) {
    Load("echo_txlimit=3\r\n");
    const int window = Net_Get_Tx_Limit();
    Client_Set_State(CLIENT_ECHO_TEST);
    Echo_Test_Set_State(ECHO_TEST_START);
    Beep_Set_Muted(true);  // someone else's mute
    Echo_Test_Set_State(ECHO_TEST_END);
    // With no begin behind it, the end goes straight to idle without results, yet still reports
    // done and returns the client to its session.
    Echo_Test_Step();
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_IDLE);
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION);
    EXPECT_EQ(port_.Count(UWM_ECHO_TEST_DONE), 1u);
    EXPECT_TRUE(Muted());
    EXPECT_EQ(Net_Get_Tx_Limit(), window);
    EXPECT_FALSE(Logged("--- echo test end ---"));
}

// Rows and columns are zero-based. The four counter rows start at stats_row; their left labels
// stand at column 2, the right ones at column_2.
struct LayoutCase {
    int rows, cols;
    int title_row, stats_row, column_2;
};

class EchoLayoutTest : public EchoTestTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(EchoLayoutTest, TitleAndCountersFollowTheScreenSize) {
    const LayoutCase& c = GetParam();
    Set_Screen_Size(c.rows, c.cols);
    Load("echo_count=1\r\n");
    Begin();
    EXPECT_NE(screen_.Row_Text(c.title_row).find("[ Echo Test ]"), std::string::npos);
    const std::string rows[] = {screen_.Row_Text(c.stats_row), screen_.Row_Text(c.stats_row + 1),
                                screen_.Row_Text(c.stats_row + 2),
                                screen_.Row_Text(c.stats_row + 3)};
    EXPECT_EQ(rows[0].find("snt: "), 2u);
    EXPECT_EQ(rows[0].find("dup: "), static_cast<size_t>(c.column_2));
    EXPECT_EQ(rows[1].find("rcv: "), 2u);
    EXPECT_EQ(rows[1].find("osq: "), static_cast<size_t>(c.column_2));
    EXPECT_EQ(rows[2].find("syn: "), 2u);
    EXPECT_EQ(rows[2].find("rtx: "), static_cast<size_t>(c.column_2));
    EXPECT_EQ(rows[3].find("ims: "), 2u);
    EXPECT_EQ(rows[3].find("txf: "), static_cast<size_t>(c.column_2));
    EXPECT_EQ(port_.Count(UWM_PLAY_BEEP_KIND), 0u);  // the screen-update notice is off
    port_.Take();

    // Without the reliable transport the counters are not shown.
    screen_.Clear_Applied();
    Net_Set_Reliable(0);
    Echo_Show_Stats();
    EXPECT_TRUE(screen_.Texts().empty());
}

// The small screen moves everything up a row: the counters fill rows 2 to 5, clear of the status
// line on row 7.
INSTANTIATE_TEST_SUITE_P(Sizes, EchoLayoutTest,
                         ::testing::Values(LayoutCase{24, 80, 1, 3, 30},
                                           LayoutCase{8, 40, 0, 2, 20}));

}  // namespace
