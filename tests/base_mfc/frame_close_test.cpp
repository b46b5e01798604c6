// The frame's end: the password gate, the exit command and the close handler's order.
#include <QCloseEvent>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "base_mfc/quorvantel_app.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "display/display_msg.h"
#include "frame_fixture.h"
#include "password_answerer.h"
#include "platform/desktop_facilities.h"
#include "platform/profile_store.h"
#include "platform/qt/dialog_runner.h"
#include "platform/qt/frame_timers.h"
#include "platform/qt/qt_window_port.h"
#include "platform/system_actions.h"
#include "platform/window_port.h"
#include "printer/printer.h"
#include "scanner/scanner.h"
#include "support/fake_clock.h"
#include "support/loop_watchdog.h"

namespace {

// A scanner engine that notes its close and the close of its handle.
class NotingEngine final : public ScannerEngine {
  public:
    int Close() override {
        if (on_close) on_close();
        return 0;
    }
    void Close_Handle() override {
        if (on_close_handle) on_close_handle();
    }
    std::function<void()> on_close;
    std::function<void()> on_close_handle;
};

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

// From the tray the frame is hidden, and Qt quits on the last window closed only when that
// window was visible: the exit must end the event loop itself.
TEST_F(FrameCloseTest, TheExitOfAHiddenFrameEndsTheEventLoop) {
    ASSERT_NO_FATAL_FAILURE(Create());
    ASSERT_NO_FATAL_FAILURE(Show());
    frame_->hide();
    Process();
    QTimer::singleShot(0, frame_.get(), [this] { frame_->Exit_Command(); });
    const LoopWatchdog watchdog(20000);
    QCoreApplication::exec();
    EXPECT_FALSE(watchdog.Fired()) << "the event loop ran on after the exit";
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
    // The listener's source goes once its thread ended.
    sleep_probe_->on_gone = [&] { step("hidden window"); };
    ASSERT_NO_FATAL_FAILURE(Create("power_notifications=1\r\n"));
    // The engine's close and the close of its handle; the display mailbox goes between them.
    auto engine = std::make_unique<NotingEngine>();
    NotingEngine* noted = engine.get();
    engine->on_close = [&] {
        step(Printer_Record() != nullptr ? "scanner" : "scanner, no printer");
    };
    engine->on_close_handle = [&] {
        step(Win_Get_Display_Mbx() == nullptr ? "scanner handle, mailbox freed" : "scanner handle");
    };
    Scanner_Set_Engine(std::move(engine));
    ASSERT_NO_FATAL_FAILURE(Show());
    frame_->Timers().Set_Timer(TIMER_BLINK, 100000);
    ASSERT_EQ(Platform_Toggle_Onscreen_Keyboard(), 0);
    frame_->close();
    if (keyboard_stopped()) steps.push_back("platform");
    EXPECT_FALSE(frame_->Timers().Is_Running(TIMER_BLINK));
    const std::vector<std::string> expected = {"hidden window (engine runs)",
                                               "scanner (engine runs)",
                                               "scanner handle, mailbox freed", "platform"};
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(Printer_Record(), nullptr);
    noted->on_close = nullptr;
    Scanner_Set_Engine(nullptr);
    EXPECT_NE(Profile_Get_String("Window", "qv_main_placement", ""), "");
    EXPECT_FALSE(Post_To_Frame(UWM_BEEP));  // the window port is gone
}

TEST_F(FrameCloseTest, AClientThreadThatDoesNotEndEndsTheProcessWithNothingFreed) {
    std::atomic<bool> release{false};
    Client_Thread_Seams().client_run = [&release] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ASSERT_NO_FATAL_FAILURE(Create());
    auto engine = std::make_unique<NotingEngine>();
    bool handle_closed = false;
    engine->on_close_handle = [&handle_closed] { handle_closed = true; };
    Scanner_Set_Engine(std::move(engine));
    auto* actions = dynamic_cast<RecordingSystemActions*>(&Platform_System_Actions());
    ASSERT_NE(actions, nullptr) << "not sandboxed";
    ASSERT_NO_FATAL_FAILURE(Show());
    // What the files hold at the moment the process would end.
    std::string log_at_end;
    std::string store_at_end;
    actions->Set_Sink([&](const std::string& line) {
        if (line != "sandbox: end process") return;
        log_at_end = home_.Read_File("quorvant.log");
        std::ifstream store(Profile_Store_Path());
        std::ostringstream text;
        text << store.rdbuf();
        store_at_end = text.str();
    });
    {
        // The join's own wait passes at once; the close's bounded wait is real time.
        FakeClock clock;
        frame_->close();
    }
    actions->Set_Sink(nullptr);
    EXPECT_NE(log_at_end.find("close: the client thread did not end"), std::string::npos);
    EXPECT_NE(store_at_end.find("qv_main_placement"), std::string::npos);
    const std::vector<std::string> done = actions->Actions();
    EXPECT_NE(std::find(done.begin(), done.end(), "end process"), done.end());
    EXPECT_FALSE(handle_closed) << "nothing freed";
    Scanner_Set_Engine(nullptr);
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
