// The frame's timers: each id's effect when it fires (the handler is called directly, so no
// test waits for a period).
#include "platform/qt/frame_timers.h"
#include "basecode/mailbox.h"
#include "basecode/wkzwinapi.h"
#include "engine/client_start.h"
#include "frame_fixture.h"
#include "network/session_end.h"
#include "support/recording_neighbours.h"
#include "support/test_device_platform.h"

namespace {

// These tests arm a timer with a period of 1000 seconds, far longer than a test runs, and then
// call On_Timer themselves, so the only firing is the direct one. What follows is read from
// whether the id is still running, from the posts the recorder kept, and from the client's shared
// state. Start has to come first in each test: it creates and shows the frame, and only then
// begins to record posts.
constexpr uint32_t Long_Period_Ms = 1000000;

class FrameTimersTest : public FrameTest {
  protected:
    void Start(const std::string& settings = "") {
        ASSERT_NO_FATAL_FAILURE(Create(settings));
        ASSERT_NO_FATAL_FAILURE(Show());
        Record_Posts();
    }
    bool Running(uint32_t id) { return frame_->Timers().Is_Running(id); }
};

TEST_F(FrameTimersTest, OneShotTimersStopThemselvesAndTheOthersKeepRunning) {
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Case {
        uint32_t id;
        bool keeps_running;
    };
    const Case cases[] = {
        {TIMER_NOP_6006, true},
        {TIMER_SELF_KILL_6008, false},
        {TIMER_6015, true},
        {TIMER_BLINK, true},
        {TIMER_NOP_6017, true},
        {TIMER_FSR_RENEGOTIATE, false},
        {TIMER_REDISPLAY, false},
        {TIMER_SPEECH_SCREEN_UPDATE, false},
        {TIMER_SPEECH_SCREEN_BUFFER, false},
        {TIMER_VIEW_STEP, false},
        {TIMER_SCAN_READ_RESET, false},
        // Not a timer of the frame: left alone.
        {6005, true},
        {7000, true},
    };
    // Each row arms its timer, fires it once and compares, then kills it, so a timer that keeps
    // running does not stay behind for the rows after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        frame_->Timers().Set_Timer(c.id, Long_Period_Ms);
        frame_->On_Timer(c.id);
        EXPECT_EQ(Running(c.id), c.keeps_running);
        frame_->Timers().Kill_Timer(c.id);
    }
    // The scanner's read is reset, and the view's step ran for 6016 and 6023 (it stops the
    // blink timer itself).
    EXPECT_EQ(recorder_->Count(UWM_SCAN_READ_RESET), 1u);
    EXPECT_EQ(recorder_->Count(UWM_KILL_TIMER_6016), 2u);
}

TEST_F(FrameTimersTest, TheBatteryCheckBeepsAtTheAlarmLevelOnlyWhileConnected) {
    int level = 20;
    int reads = 0;
    TestDevicePlatform device;
    // The lambda reads level by reference, so the assignment further down changes what the next
    // reading returns.
    device.battery_level = [&] {
        ++reads;
        return level;
    };
    ASSERT_NO_FATAL_FAILURE(Start("battery_alarm=20\r\n"));
    EXPECT_TRUE(Running(TIMER_BATTERY));
    RecordingShell shell;
    frame_->On_Timer(TIMER_BATTERY);
    // Offline the level is not even read. At 20 it already equals the alarm level, so a check made
    // here would have beeped.
    EXPECT_EQ(reads, 0);
    frame_->Connection_State_Changed(true);
    frame_->On_Timer(TIMER_BATTERY);
    frame_->On_Timer(TIMER_BATTERY);  // every minute while it stays low
    level = 21;
    frame_->On_Timer(TIMER_BATTERY);
    // Three firings while connected read 20, 20 and 21 against an alarm level of 20. The first two
    // beep, so a level equal to the setting counts as low, and 21 does not.
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(shell.Calls(), (std::vector<std::string>{"beep 1", "beep 1"}));
    EXPECT_TRUE(Running(TIMER_BATTERY));
}

TEST_F(FrameTimersTest, ARenegotiationThatTimesOutEndsTheSession) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // With a renegotiation still pending when the timer fires, the flag is cleared, the state
    // moves from CLIENT_SESSION to CLIENT_SESSION_END and the disconnect code becomes 160.
    Client_Record().renegotiate_pending = true;
    Client_Set_State(CLIENT_SESSION);
    frame_->Timers().Set_Timer(TIMER_FSR_RENEGOTIATE, Long_Period_Ms);
    frame_->On_Timer(TIMER_FSR_RENEGOTIATE);
    EXPECT_FALSE(Client_Record().renegotiate_pending.load());
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION_END);
    EXPECT_EQ(Connect_Get_Disconnect_Code(), 160);
    EXPECT_TRUE(Logged("fsr: renegotiate Timeout-doing a re-connect"));
}

TEST_F(FrameTimersTest, TheRedisplayAsksTheServerOnlyWhileConnected) {
    Mailbox* mnemonics = nullptr;
    ASSERT_EQ(Mbx_Create(&mnemonics), 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    InputMailboxes boxes;
    boxes.mnemonic = mnemonics;
    Win_Set_Input_Mailboxes(boxes);
    MnemonicRecord record{};
    frame_->On_Timer(TIMER_REDISPLAY);
    EXPECT_FALSE(Win_Take_Record(mnemonics, &record));  // offline: the page is painted again
    frame_->Connection_State_Changed(true);
    frame_->On_Timer(TIMER_REDISPLAY);
    ASSERT_TRUE(Win_Take_Record(mnemonics, &record));
    EXPECT_EQ(record.code, MNEMONIC_REDISPLAY);
    // The mailboxes are unregistered before the delete, because the frame is still alive here and
    // the registered pointer would otherwise name a deleted mailbox.
    Win_Set_Input_Mailboxes({});
    Mbx_Delete(mnemonics);
}

TEST_F(FrameTimersTest, TheWedgeTimeOutWithNoSequencePendingStopsItself) {
    ASSERT_NO_FATAL_FAILURE(Start());
    frame_->Timers().Set_Timer(TIMER_WEDGE_TIMEOUT, Long_Period_Ms);
    frame_->On_Timer(TIMER_WEDGE_TIMEOUT);
    EXPECT_FALSE(Running(TIMER_WEDGE_TIMEOUT));
}

}  // namespace
