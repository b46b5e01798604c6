/*
 * Drives the out-of-range monitor against a fake radio, clock, screen and voice. The polled tests
 * call Oor_Next_State once per clock tick through Step and follow an episode from idle through
 * wait, screen and confirm back to idle. The blocking tests call Radio_Wait_In_Range, where time
 * moves because the engine link's Can_Sleep advances the clock. The fixture's link_up_ flag is
 * what the radio reports, so a test starts and ends an outage by flipping it. Status codes
 * collected in statuses_, log lines, screen rows and posted window messages then show which path
 * was taken.
 */
#include "network/out_of_range.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <deque>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/engine_link.h"
#include "basecode/engine_state.h"
#include "basecode/neighbours.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzwinapi.h"
#include "network/net_pump.h"
#include "network/session_end.h"
#include "network/sync_manager.h"
#include "platform/ui_messages.h"
#include "support/engine_setup.h"
#include "support/fake_clock.h"
#include "support/fake_screen.h"
#include "support/recording_voice_link.h"
#include "support/recording_window_port.h"
#include "support/test_device_platform.h"

namespace {

constexpr KeyCode Esc_Key = Make_Key_Code(0, 27, VK_ESCAPE);
// A function key has no character, so the middle argument is 0; VK_F1 + 4 is VK_F5.
constexpr KeyCode F5_Key = Make_Key_Code(0, 0, VK_F1 + 4);
constexpr KeyCode A_Key = Make_Key_Code(0, 'a', 'A');

// The engine as the monitor meets it: queued keys and clicks, and every pump step one tick.
struct RadioTestLink final : EngineLink {
    bool Take_Key(KeyCode* key) override {
        if (keys.empty()) return false;
        *key = keys.front();
        keys.pop_front();
        return true;
    }
    void Mark_Clicks() override { held = clicks; }
    // Only a click made since the mark is a tap.
    bool Take_Mouse() override {
        // With two old clicks marked, clicks = 2 and held = 2 give no tap; a third click makes 3 >
        // 2, is taken, and leaves the two old ones counted.
        if (clicks <= held) return false;
        --clicks;
        return true;
    }
    // Both counters go to zero together; a held mark left above clicks would hide the next real
    // tap.
    void Flush_Mouse() override { clicks = held = 0; }
    // Moves the fake clock on so that a blocking wait makes progress, and returns false so that
    // the caller does not really sleep. The hook runs after the tick, so a change it makes is seen
    // from that tick on.
    bool Can_Sleep() override {
        Timer_Advance_Tick();
        if (on_tick) on_tick();
        return false;
    }
    void Count_Oor() override { ++oor_count; }

    std::deque<KeyCode> keys;
    int clicks = 0;
    int held = 0;  // clicks waiting when the episode began
    int oor_count = 0;
    std::function<void()> on_tick;
};

// Compared as a pair, because the end of an episode is told apart by its code: link back, aborted
// or cancelled share one phase.
struct Status {
    int phase;
    int code;
    bool operator==(const Status& o) const { return phase == o.phase && code == o.code; }
};

class OutOfRangeTest : public EngineSetupTest {
  protected:
    // Set in the constructor, so the values stand before SetUp runs. Tests append their own lines
    // to settings_ and load the result again. With oor_timeout=1 a retry interval is ten ticks,
    // which Retries relies on.
    OutOfRangeTest() {
        display_ = true;
        settings_ = "always_in_range=0\r\noor_timeout=1\r\n";
    }

    void Set_Up_Hooks() override {
        // Starts from an idle monitor, whatever state the test before it left behind; the teardown
        // does the same for the next one.
        Oor_Init();
        Set_Engine_Link(&link_);
        // The observer captures the fixture, so the teardown must replace it before the fixture is
        // destroyed; the same goes for the pointer to link_.
        Connect_Set_Status_Observer([this](int phase, int code) {
            statuses_.push_back({phase, code});
        });
        radio_.wlan_available = [] { return true; };
        radio_.wlan_link_up = [this] { return link_up_; };
        radio_.wlan_access_point = [] { return std::string("00:11:22:33:44:55"); };
        App_Idle_Flag = true;
        // Oor_Next_State keeps returning this state while an episode lasts, so a different result
        // tells a test that the episode is over or the net state was changed.
        Net_Set_State(NET_STATE_OUT_OF_RANGE);
    }

    void Tear_Down_Hooks() override {
        Set_Engine_Link(nullptr);
        Connect_Set_Status_Observer({});
        Oor_Init();
        User_Disconnect_Flag = false;
    }

    // One pass of the polled machine after a tick.
    int Step() {
        Timer_Advance_Tick();
        return Oor_Next_State();
    }
    // n passes.
    void Steps(int n) {
        for (int i = 0; i < n; ++i)
            Step();
    }
    // Brings an episode to its first wait: idle, begin, wait.
    void Begin_Episode() {
        // Neither pass advances the clock, so the first retry falls exactly ten ticks later and
        // Retries(n) covers whole intervals.
        Oor_Next_State();
        Oor_Next_State();
        // A failed ASSERT here leaves this helper but not the test that called it, so the test
        // carries on and may report further failures.
        ASSERT_EQ(Oor_Get_State(), OOR_WAIT);
    }
    // Ticks until `retries` more retries have passed (interval of 10 ticks).
    void Retries(int retries) { Steps(retries * 10); }

    bool Shown(const std::string& text) { return screen_.Text().find(text) != std::string::npos; }
    bool Has_Status(Status s) const {
        for (const Status& x : statuses_)
            if (x == s) return true;
        return false;
    }

    FakeClock clock_;
    RecordingWindowPort port_;
    TestDevicePlatform radio_;
    // Built from port_, so port_ has to stay declared above it: members are initialised in
    // declaration order.
    FakeScreen screen_{port_};
    RadioTestLink link_;
    bool link_up_ = false;
    std::vector<Status> statuses_;
    RecordingVoiceLink voice_;
};

// ---- The in-range test and the radio's start-up ----

TEST_F(OutOfRangeTest, AlwaysInRangeNeverAsksTheRadioAndNothingWaits) {
    Load_Settings("always_in_range=1\r\n");
    EXPECT_EQ(Radio_In_Range(), 1u);
    EXPECT_EQ(Radio_Wait_In_Range(), 0);
    EXPECT_FALSE(Logged("<- oor_beg"));
    // The polled machine leaves its wait on its first pass there.
    Begin_Episode();
    // The link is still reported down here; the setting alone moves the machine on.
    Oor_Next_State();
    EXPECT_EQ(Oor_Get_State(), OOR_CONFIRM);
}

TEST_F(OutOfRangeTest, RadioStartUpReportsAndDisablesTheTestWithoutADriver) {
    struct Case {
        const char* settings;
        bool driver;
        const char* status;
        unsigned in_range_with_link_down;
    };
    const Case cases[] = {
        {"always_in_range=1\r\n", true, "status: always-in-range", 1},
        {"always_in_range=0\r\n", true, "status: enabled", 0},
        {"always_in_range=0\r\n", false, "status: disabled", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Oor_Init();
        Load_Settings(c.settings);
        // Captures the table entry by reference. The last entry is still alive for the check after
        // the loop, which needs the driver to stay absent.
        radio_.wlan_available = [&c] { return c.driver; };
        EXPECT_EQ(Radio_Init(), 0);
        EXPECT_TRUE(Logged("------- radio init -------"));
        EXPECT_TRUE(Logged(std::string(c.status) + "\r\n"));
        // link_up_ stays false throughout, so a 1 means that the link was not what decided the
        // answer.
        EXPECT_EQ(Radio_In_Range(), c.in_range_with_link_down);
    }
    // Without a driver the radio stays in range after a later load too.
    Load_Settings("always_in_range=0\r\n");
    EXPECT_EQ(Radio_In_Range(), 1u);
}

// ---- The polled machine ----

TEST_F(OutOfRangeTest, EpisodeBlinksThenShowsTheScreenAndResumesWhenTheLinkReturns) {
    Load_Settings(settings_ + "oor_max_timeouts=3\r\n");
    screen_.Clear_Applied();
    Begin_Episode();
    EXPECT_TRUE(Logged("<- oor_beg"));
    EXPECT_EQ(link_.oor_count, 1);
    EXPECT_EQ(statuses_.front(), (Status{CONNECT_PHASE_OOR_BEGIN, 0}));

    // Retries 1 and 2 blink the indicator only.
    Retries(2);
    EXPECT_EQ(Oor_Get_State(), OOR_WAIT);
    EXPECT_FALSE(Shown("[ Out of Range ]"));
    EXPECT_TRUE(voice_.Announced().empty());

    // Retry 3 draws the screen and speaks.
    Retries(1);
    EXPECT_EQ(Oor_Get_State(), OOR_SCREEN);
    EXPECT_TRUE(Logged("<- oor_max - AP=[00:11:22:33:44:55]"));
    EXPECT_TRUE(Has_Status({CONNECT_PHASE_OOR_MAXIMUM, 0}));
    EXPECT_EQ(screen_.Active_Page(), 4);
    EXPECT_NE(screen_.Row_Text(1).find("[ Out of Range ]"), std::string::npos);
    EXPECT_EQ(screen_.Row_Text(5), "  Please return to");
    EXPECT_EQ(screen_.Row_Text(6), "  radio coverage");
    EXPECT_EQ(screen_.Row_Text(7), "  area.");
    EXPECT_EQ(screen_.Row_Text(9), "  Press Esc key(s)");
    EXPECT_EQ(screen_.Row_Text(10), "  to terminate.");
    EXPECT_EQ(voice_.Announced(), std::vector<int>{VOICE_EVENT_OUT_OF_RANGE});
    EXPECT_EQ(port_.Count(UWM_TRAY_MAXIMIZE_EVENT), 1u);
    Retries(1);
    EXPECT_EQ(screen_.Row_Text(3), "     Retry: 4");

    // The link returns: confirmed after one interval, then the session screen is back.
    link_up_ = true;
    // The first pass that sees the link leaves the screen state but still reports out of range,
    // since a short return of the link must not resume the session.
    EXPECT_EQ(Step(), NET_STATE_OUT_OF_RANGE);
    EXPECT_EQ(Oor_Get_State(), OOR_CONFIRM);
    int result = NET_STATE_OUT_OF_RANGE;
    // Confirming takes one interval of ten ticks; twelve passes leave a little slack and keep a
    // machine that fails to resume from looping forever.
    for (int i = 0; i < 12 && result == NET_STATE_OUT_OF_RANGE; ++i)
        result = Step();
    EXPECT_EQ(result, NET_STATE_ONLINE);
    EXPECT_EQ(Oor_Get_State(), OOR_IDLE);
    EXPECT_EQ(screen_.Active_Page(), 0);
    EXPECT_TRUE(Logged("<- oor_end"));
    EXPECT_EQ(statuses_.back(), (Status{CONNECT_PHASE_OOR_END, OOR_END_LINK_BACK}));
    EXPECT_EQ(port_.Count(UWM_SYSTEM_MAXIMIZE), 1u);
}

// With a maximum of 0 the machine still enters the screen state at retry 5 and speaks, but draws
// nothing. The next prompt comes eleven retries later: 5 + 11 = 16, so retry 15 is still silent.
TEST_F(OutOfRangeTest, WithoutAMaximumNoScreenIsDrawnAndPromptsFollowEveryElevenRetries) {
    Load_Settings(settings_ + "oor_max_timeouts=0\r\n");
    Begin_Episode();
    Retries(4);
    EXPECT_EQ(Oor_Get_State(), OOR_WAIT);
    Retries(1);
    EXPECT_EQ(Oor_Get_State(), OOR_SCREEN);
    EXPECT_EQ(screen_.Active_Page(), 0);
    EXPECT_FALSE(Shown("[ Out of Range ]"));
    EXPECT_EQ(voice_.Announced().size(), 1u);
    Retries(10);
    EXPECT_EQ(voice_.Announced().size(), 1u);
    Retries(1);  // retry 16
    EXPECT_EQ(voice_.Announced().size(), 2u);
    EXPECT_EQ(port_.Count(UWM_VOICE_EVENT_PROMPT), 2u);
}

TEST_F(OutOfRangeTest, AbortByTapOrKeyEndsTheSession) {
    for (const bool tap : {true, false}) {
        SCOPED_TRACE(tap ? "tap" : "abort key");
        Oor_Init();
        statuses_.clear();
        Client_Set_State(CLIENT_SESSION);
        link_.clicks = 2;  // held back by the stall before the episode: no tap on its screen
        Begin_Episode();
        Retries(5);
        ASSERT_EQ(Oor_Get_State(), OOR_SCREEN);
        // The two old clicks were marked when the episode began, so they are neither taken as a
        // tap nor thrown away.
        EXPECT_EQ(link_.clicks, 2);
        if (tap)
            ++link_.clicks;
        else
            Oor_Set_State(OOR_ABORT);  // what the key task does with the terminate key
        int result = NET_STATE_OUT_OF_RANGE;
        for (int i = 0; i < 3 && result == NET_STATE_OUT_OF_RANGE; ++i)
            result = Step();
        // An abort also returns the online state; what sets it apart from a returned link is the
        // client state and the disconnect code checked below.
        EXPECT_EQ(result, NET_STATE_ONLINE);
        EXPECT_TRUE(Logged("<- oor_abt"));
        EXPECT_TRUE(Has_Status({CONNECT_PHASE_OOR_ABORT, 0}));
        EXPECT_TRUE(Has_Status({CONNECT_PHASE_OOR_END, OOR_END_ABORTED}));
        EXPECT_EQ(Oor_Get_State(), OOR_IDLE);
        EXPECT_EQ(screen_.Active_Page(), 0);
        EXPECT_EQ(Client_Get_State(), CLIENT_SESSION_END);
        EXPECT_EQ(Connect_Get_Disconnect_Code(), DISCONNECT_OUT_OF_RANGE);
        EXPECT_EQ(Connect_Get_Disconnect_Reason(), DISCONNECT_REASON_SYNC);
    }
}

TEST_F(OutOfRangeTest, LinkFlickerKeepsTheScreenAndItsAbortKey) {
    Begin_Episode();
    Retries(5);
    ASSERT_EQ(Oor_Get_State(), OOR_SCREEN);
    link_up_ = true;
    Step();
    ASSERT_EQ(Oor_Get_State(), OOR_CONFIRM);
    link_up_ = false;
    // The link is gone again when the confirm interval runs out, so the machine goes back to the
    // screen state and not to the first wait.
    Steps(10);
    EXPECT_EQ(Oor_Get_State(), OOR_SCREEN);
    screen_.Clear_Applied();
    Retries(2);
    // Opened once: only the retry line is written again.
    EXPECT_EQ(screen_.Active_Page(), 4);
    // Five retries before the flicker and two after it make 7: the ten passes spent confirming are
    // not counted as a retry.
    EXPECT_EQ(screen_.Row_Text(3), "     Retry: 7");
    const std::string log = Log();
    // A second oor_max line would make the first and last positions differ.
    EXPECT_EQ(log.find("<- oor_max"), log.rfind("<- oor_max"));
}

TEST_F(OutOfRangeTest, JumpToMaximumShowsTheScreenAtTheNextRetry) {
    Begin_Episode();
    Oor_Jump_To_Max();
    Retries(1);
    EXPECT_EQ(Oor_Get_State(), OOR_SCREEN);
    EXPECT_TRUE(Shown("[ Out of Range ]"));
    // The jump moves the retry count up to the limit of 5, so the next retry shows as 6.
    EXPECT_EQ(screen_.Row_Text(3), "     Retry: 6");
}

TEST_F(OutOfRangeTest, NextEpisodeCountsItsRetriesAfresh) {
    Load_Settings(settings_ + "oor_max_timeouts=3\r\n");
    Begin_Episode();
    Retries(3);
    link_up_ = true;
    Steps(12);
    ASSERT_EQ(Oor_Get_State(), OOR_IDLE);
    link_up_ = false;
    Begin_Episode();
    Retries(2);
    // A count carried over from the first episode, already at the limit of 3, would have brought
    // the screen up by now.
    EXPECT_EQ(Oor_Get_State(), OOR_WAIT);
    Retries(1);
    EXPECT_EQ(Oor_Get_State(), OOR_SCREEN);
}

TEST_F(OutOfRangeTest, PowerDownCancelsTheEpisode) {
    Begin_Episode();
    Net_Set_State(NET_STATE_POWER_DOWN);
    // A net state set from outside during an episode is handed back as it is, in place of the
    // out-of-range state.
    EXPECT_EQ(Step(), NET_STATE_POWER_DOWN);
    EXPECT_EQ(Oor_Cancel(), 0);
    EXPECT_TRUE(Logged("<- oor_can"));
    EXPECT_EQ(statuses_.back(), (Status{CONNECT_PHASE_OOR_END, OOR_END_CANCELLED}));
    EXPECT_EQ(Oor_Get_State(), OOR_IDLE);
    // Nothing to cancel when idle.
    statuses_.clear();
    Oor_Cancel();
    EXPECT_TRUE(statuses_.empty());
}

// ---- The blocking wait ----

TEST_F(OutOfRangeTest, BlockingWaitShowsTheScreenAtOnceAndReturnsWhenTheLinkIsBack) {
    Net_Set_State(NET_STATE_STOPPED);
    int ticks = 0;
    // Link loss lasts 25 ticks, so retries fall at ticks 10 and 20 before it returns. The hook
    // refers to the local counter and is cleared before that goes out of scope.
    link_.on_tick = [&] {
        if (++ticks == 25) link_up_ = true;
    };
    EXPECT_EQ(Radio_Wait_In_Range(), 0);
    EXPECT_TRUE(Logged("<- oor_max"));  // at the first retry, though the setting says 5
    EXPECT_FALSE(Logged("<- oor_abt"));
    EXPECT_EQ(statuses_.back(), (Status{CONNECT_PHASE_OOR_END, OOR_END_LINK_BACK}));
    EXPECT_EQ(Oor_Get_State(), OOR_IDLE);
    EXPECT_EQ(screen_.Active_Page(), 0);

    // The setting is back: a polled episode shows no screen at its first retry.
    link_.on_tick = nullptr;
    link_up_ = false;
    Net_Set_State(NET_STATE_OUT_OF_RANGE);
    Begin_Episode();
    Retries(1);
    EXPECT_EQ(Oor_Get_State(), OOR_WAIT);
}

TEST_F(OutOfRangeTest, BlockingWaitEndsOnEveryAbortWhileStillOut) {
    // The link stays down in each case, so the wait can end only through the abort under test.
    // A_Key comes first in two of them to show that an ordinary key does not end the wait.
    struct Case {
        const char* name;
        const char* settings;
        std::vector<KeyCode> keys;
        int clicks;
        bool disconnect;
        bool stop;
    };
    const std::vector<Case> cases = {
        {"escape", "", {A_Key, Esc_Key}, 0, false, false},
        {"terminate key", "terminate_key=740000\r\n", {A_Key, F5_Key}, 0, false, false},
        {"first key adopted", "terminate_key=C3C31F\r\n", {F5_Key}, 0, false, false},
        {"tap", "", {}, 1, false, false},
        {"disconnect request", "", {}, 0, true, false},
        {"stop", "", {}, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Oor_Init();
        Net_Set_State(NET_STATE_STOPPED);
        Load_Settings(settings_ + c.settings);
        link_.keys.assign(c.keys.begin(), c.keys.end());
        // A tap comes once the wait has begun.
        link_.clicks = 0;
        // Raising the count from the tick hook puts the click after the mark; one present
        // beforehand would be held back as old. For cases without a tap, max leaves the count at
        // 0.
        link_.on_tick = [this, clicks = c.clicks] {
            link_.clicks = std::max(link_.clicks, clicks);
        };
        User_Disconnect_Flag = c.disconnect;
        if (c.stop) Client_Request_Stop();
        statuses_.clear();
        // 1 means aborted while still out of range, against 0 when the radio is in range.
        EXPECT_EQ(Radio_Wait_In_Range(), 1);
        EXPECT_TRUE(Has_Status({CONNECT_PHASE_OOR_ABORT, 0}));
        EXPECT_EQ(statuses_.back(), (Status{CONNECT_PHASE_OOR_END, OOR_END_ABORTED}));
        EXPECT_EQ(Oor_Get_State(), OOR_IDLE);
        // An adopted key stays the terminate key.
        if (c.keys == std::vector<KeyCode>{F5_Key}) {
            EXPECT_EQ(static_cast<uint32_t>(Config_Working()->terminate_key), F5_Key);
        }
        // These flags outlive the case: a disconnect request left set would end the next wait and
        // hide whether the stop request works.
        User_Disconnect_Flag = false;
        Client_Clear_Stop_Request();
        Client_Set_State(CLIENT_IDLE);
        link_.on_tick = nullptr;
    }
}

}  // namespace
