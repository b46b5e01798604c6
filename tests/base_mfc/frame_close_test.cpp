// The frame's end: the password gate, the exit command and the close handler's order.
#include <QCloseEvent>

#include <algorithm>
#include <atomic>

#include "base_mfc/quorvantel_app.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "display/display_msg.h"
#include "frame_fixture.h"
#include "password_answerer.h"
#include "platform/desktop_facilities.h"
#include "platform/qt/dialog_runner.h"
#include "platform/qt/frame_timers.h"
#include "platform/qt/qt_window_port.h"
#include "platform/system_actions.h"
#include "platform/window_port.h"
#include "support/fake_clock.h"

namespace {

using Answer = PasswordReply;

class FrameCloseTest : public FrameTest {
  protected:
    void TearDown() override {
        Set_Restart_After_Exit(0);
        App_Autostart_On_Exit = 0;
        FrameTest::TearDown();
    }

    // The password dialog answers `answer`; the answerer counts its questions.
    void Password_Dialog(Answer answer) { password_.reply = answer; }

    PasswordAnswerer password_;
    int& asked_ = password_.asked;
};

struct PasswordCase {
    const char* name;
    const char* settings;
    bool ask_always;
    bool restart;
    Answer answer;
    int result;
    int asked;
};

void PrintTo(const PasswordCase& c, std::ostream* out) {
    *out << c.name;
}

// One frame per case: a frame's end stops the engine for the rest of the process.
class FramePasswordTest : public FrameCloseTest,
                          public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(FramePasswordTest, ThePasswordIsAskedOnlyWhenTheLockDownOrTheCallerWantsIt) {
    const PasswordCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Create(c.settings));
    Record_Posts();
    Password_Dialog(c.answer);
    Set_Restart_After_Exit(c.restart ? 1 : 0);
    EXPECT_EQ(frame_->Verify_Password(c.ask_always, false), c.result);
    EXPECT_EQ(asked_, c.asked);
    EXPECT_EQ(recorder_->Count(UWM_REPOST_WND_POS), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FramePasswordTest,
    ::testing::Values(
        PasswordCase{"Unlocked", "", false, false, Answer::Cancel, 1, 0},
        PasswordCase{"UnlockedAskedAlways", "", true, false, Answer::Right, 1, 1},
        PasswordCase{"Right", "app_lockdown=1\r\n", false, false, Answer::Right, 1, 1},
        PasswordCase{"Wrong", "app_lockdown=1\r\n", false, false, Answer::Wrong, 0, 1},
        PasswordCase{"Cancelled", "app_lockdown=1\r\n", false, false, Answer::Cancel, 0, 1},
        PasswordCase{"RestartOnExit", "app_lockdown=1\r\n", false, true, Answer::Cancel, 1, 0}),
    [](const ::testing::TestParamInfo<PasswordCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(FrameCloseTest, TheLockedExitCommandClosesOnlyWithThePassword) {
    ASSERT_NO_FATAL_FAILURE(Create("app_lockdown=1\r\n"));
    ASSERT_NO_FATAL_FAILURE(Show());
    Record_Posts();
    Password_Dialog(Answer::Cancel);
    frame_->On_Message(WM_COMMAND, ID_APP_EXIT, 0, nullptr);
    EXPECT_TRUE(frame_->isVisible());
    EXPECT_NE(Client_Thread_Get_Id(), 0);
    EXPECT_EQ(recorder_->Count(UWM_REPOST_WND_POS), 1u);
    EXPECT_EQ(asked_, 1);

    // Granted once: the close that follows asks no more.
    Password_Dialog(Answer::Right);
    frame_->On_Message(WM_COMMAND, ID_HOST_EXIT, 0, nullptr);
    EXPECT_FALSE(frame_->isVisible());
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
    EXPECT_EQ(asked_, 2);
}

TEST_F(FrameCloseTest, TheExitDoesNothingInDemoModeOrDuringTheKeyTest) {
    ASSERT_NO_FATAL_FAILURE(Create());
    ASSERT_NO_FATAL_FAILURE(Show());
    Client_Set_State(CLIENT_HOLD_KEY_TEST);
    frame_->Exit_Command();
    EXPECT_TRUE(frame_->isVisible());
    Client_Set_State(CLIENT_OFFLINE);
    Set_Demo_Mode(1);
    frame_->Exit_Command();
    EXPECT_TRUE(frame_->isVisible());
    Set_Demo_Mode(0);
    frame_->Exit_Command();
    EXPECT_FALSE(frame_->isVisible());
}

TEST_F(FrameCloseTest, ARefusedCloseKeepsTheWindowAndTheEngine) {
    ASSERT_NO_FATAL_FAILURE(Create("app_lockdown=1\r\n"));
    ASSERT_NO_FATAL_FAILURE(Show());
    Password_Dialog(Answer::Wrong);
    frame_->close();
    EXPECT_TRUE(frame_->isVisible());
    EXPECT_NE(Client_Thread_Get_Id(), 0);
    EXPECT_TRUE(Post_To_Frame(UWM_BEEP));  // the window port still takes messages
    // The frame going without a close asks nothing and ends the engine.
    frame_.reset();
    EXPECT_EQ(asked_, 1);
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
}

TEST_F(FrameCloseTest, TheSystemsRequestToEndClosesWithoutThePassword) {
    ASSERT_NO_FATAL_FAILURE(Create("app_lockdown=1\r\n"));
    ASSERT_NO_FATAL_FAILURE(Show());
    Password_Dialog(Answer::Wrong);
    EXPECT_TRUE(frame_->Close_Without_Password());
    EXPECT_EQ(asked_, 0);
    EXPECT_FALSE(frame_->isVisible());
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
}

TEST_F(FrameCloseTest, TheCloseStopsEachModuleInItsOrderAndFreesOnlyOnceTheThreadEnded) {
    // The on-screen keyboard the user toggled on ends with the platform's last step.
    auto* actions = dynamic_cast<RecordingSystemActions*>(&Platform_System_Actions());
    ASSERT_NE(actions, nullptr) << "not sandboxed";
    const auto keyboard_stopped = [actions] {
        const std::vector<std::string> a = actions->Actions();
        return std::find(a.begin(), a.end(), "stop on-screen keyboard") != a.end();
    };
    std::vector<std::string> steps;
    auto step = [&](const char* name) {
        ASSERT_FALSE(keyboard_stopped()) << name;
        steps.push_back(std::string(name) + (Client_Thread_Get_Id() != 0 ? " (engine runs)" : ""));
    };
    FrameSeams& s = Frame_Seams();
    // The listener's source goes once its thread ended.
    sleep_probe_->on_gone = [&] { step("hidden window"); };
    s.close_scanner = [&] { step("scanner"); };
    s.destroy_printer = [&] { step("printer"); };
    s.close_wlan = [&] {
        // The display mailbox is gone by now: a display message finds none.
        step(Win_Get_Display_Mbx() == nullptr ? "wlan, mailbox freed" : "wlan");
    };
    s.close_scanner_handle = [&] { step("scanner handle"); };
    s.end_process = [&] { step("process ended"); };
    ASSERT_NO_FATAL_FAILURE(Create("power_notifications=1\r\n"));
    ASSERT_NO_FATAL_FAILURE(Show());
    frame_->Timers().Set_Timer(TIMER_BLINK, 100000);
    ASSERT_EQ(Platform_Toggle_Onscreen_Keyboard(), 0);
    frame_->close();
    if (keyboard_stopped()) steps.push_back("platform");
    EXPECT_FALSE(frame_->Timers().Is_Running(TIMER_BLINK));
    const std::vector<std::string> expected = {
        "hidden window (engine runs)", "scanner (engine runs)", "printer (engine runs)",
        "wlan, mailbox freed",         "scanner handle",        "platform"};
    EXPECT_EQ(steps, expected);
    EXPECT_NE(Profile_Get_String("Window", "qv_main_placement", ""), "");
    EXPECT_FALSE(Post_To_Frame(UWM_BEEP));  // the window port is gone
}

TEST_F(FrameCloseTest, AClientThreadThatDoesNotEndEndsTheProcessWithNothingFreed) {
    std::atomic<bool> release{false};
    Client_Thread_Seams().client_run = [&release] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::vector<std::string> steps;
    Frame_Seams().end_process = [&steps] { steps.push_back("process ended"); };
    Frame_Seams().close_wlan = [&steps] { steps.push_back("wlan"); };
    ASSERT_NO_FATAL_FAILURE(Create());
    ASSERT_NO_FATAL_FAILURE(Show());
    {
        // The join's own wait passes at once; the close's bounded wait is real time.
        FakeClock clock;
        frame_->close();
    }
    EXPECT_EQ(steps, std::vector<std::string>{"process ended"});
    EXPECT_TRUE(Logged("close: the client thread did not end"));
    EXPECT_NE(Win_Get_Display_Mbx(), nullptr);

    // What a real end would have left to the system.
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([] { return Client_Thread_Get_Id() == 0; }));
    frame_.reset();
    WindowPort* kept = &Window_Port();
    Set_Window_Port(nullptr);
    delete kept;
    Win_Delete_Display_Mbx();
    Logger_Term();
    Mbx_Term();
}

}  // namespace
