/*
 * Checks the shell services on the window side: what a client thread asks for is queued, and boxes
 * and timers take effect only when the window thread processes events, while beeps pass straight
 * on to the services installed before. Each test builds an AppShellServices, which
 * Shell_Services() then returns until its scope ends. The scripted runner records the boxes, so
 * the tests read text and title from it, and processEvents() marks the point where queued work may
 * run.
 */
#include "base_mfc/app_shell_services.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <memory>
#include <thread>

#include "basecode/ini_engine.h"
#include "platform/qt/dialog_runner.h"
#include "platform/qt/frame_timers.h"
#include "support/logged_test.h"
#include "support/recording_neighbours.h"

namespace {

// QApplication keeps a reference to argc and the argv pointers, so they have static storage and
// outlast each application the fixture makes.
int g_shell_argc = 1;
char g_shell_arg0[] = "test";
char* g_shell_argv[] = {g_shell_arg0, nullptr};

class AppShellServicesTest : public LoggedIniTest {
  protected:
    void SetUp() override {
        LoggedIniTest::SetUp();
        Set_Dialog_Runner(&runner_);
    }
    void TearDown() override {
        Set_Dialog_Runner(nullptr);
        LoggedIniTest::TearDown();
    }

    // Members are built in this order and destroyed in reverse: a QWidget may exist only while
    // there is an application.
    QApplication app_{g_shell_argc, g_shell_argv};
    ScriptedDialogRunner runner_;
    QWidget window_;
};

TEST_F(AppShellServicesTest, CallsFromTheClientThreadNeverWaitForTheWindowThread) {
    RecordingShell platform;  // the services installed before the window side's
    FrameTimers timers(&window_, [](uint32_t) {});
    {
        AppShellServices shell([this] { return &window_; });
        shell.Set_Frame_Timers(&timers);
        EXPECT_EQ(&Shell_Services(), &shell);
        std::thread client([] {
            Shell_Services().Message_Box("text", "title", MB_ICONHAND);
            Shell_Services().Set_Timer(6012, 500);
            Shell_Services().Set_Timer(6013, 500);
            // Timer 6013 is set and then killed in the same queue. Only if the order is kept does
            // it end up stopped while 6012 runs.
            Shell_Services().Kill_Timer(6013);
            Shell_Services().Play_Beep(3);
            Shell_Services().Warning_Beep();
        });
        client.join();  // returned while the window thread did nothing
        EXPECT_TRUE(runner_.boxes.empty());
        EXPECT_FALSE(timers.Is_Running(6012));
        // Beeps go on to the earlier services at once.
        EXPECT_EQ(platform.Calls(), (std::vector<std::string>{"beep 3", "warning beep"}));

        QCoreApplication::processEvents();
        ASSERT_EQ(runner_.boxes.size(), 1u);
        EXPECT_EQ(runner_.boxes[0].text, "text");
        EXPECT_EQ(runner_.boxes[0].title, "title");
        EXPECT_EQ(runner_.boxes[0].type, MB_ICONHAND);
        EXPECT_TRUE(timers.Is_Running(6012));
        EXPECT_FALSE(timers.Is_Running(6013));
    }
    // Gone: the earlier services are back.
    EXPECT_EQ(&Shell_Services(), &platform);
}

TEST_F(AppShellServicesTest, ABoxIsAnsweredOnceItHasGoneEvenWhenItNeverShowed) {
    // Both answers are held outside the scope below, so they can still be asked after the services
    // are gone.
    std::shared_ptr<BoxAnswer> shown;
    std::shared_ptr<BoxAnswer> dropped;
    {
        AppShellServices shell([this] { return &window_; });
        std::thread client([&shown] {
            shown = Shell_Services().Message_Box_With_Answer("text", "title", MB_ICONHAND);
        });
        client.join();
        EXPECT_FALSE(shown->Answered()) << "the window thread has not shown it yet";
        QCoreApplication::processEvents();
        ASSERT_EQ(runner_.boxes.size(), 1u);
        EXPECT_EQ(runner_.boxes[0].text, "text");
        EXPECT_TRUE(shown->Answered());

        // Even a call from the window thread itself only queues the box. The scope ends before
        // events run again, so this box is never shown, yet its answer must not stay open for
        // ever.
        dropped = Shell_Services().Message_Box_With_Answer("late", "title", MB_ICONHAND);
        EXPECT_FALSE(dropped->Answered());
    }
    // The window side went before the second box could show.
    QCoreApplication::processEvents();
    EXPECT_EQ(runner_.boxes.size(), 1u);
    EXPECT_TRUE(dropped->Answered());
}

TEST_F(AppShellServicesTest, TheIniEnginesFolderFailureReachesTheUser) {
    AppShellServices shell([this] { return &window_; });
    home_.Write_File("quorvant.ini", "[defaults]\r\n");
    // A plain file has the name the folder needs, so no directory can be made under it and the
    // failure is forced.
    home_.Write_File("../data/VirtualStore", "a file in the way");
    Ini_Setup_User_Storage();
    QCoreApplication::processEvents();
    ASSERT_EQ(runner_.boxes.size(), 1u);
    EXPECT_EQ(runner_.boxes[0].title, "Failed to create directory !!!");
    EXPECT_EQ(runner_.boxes[0].text.toStdString(),
              home_.Root() + "/data/VirtualStore" + Ini_Get_Directory_Head());
}

TEST_F(AppShellServicesTest, BringToFrontRestoresOnlyWhenAsked) {
    AppShellServices shell([this] { return &window_; });
    window_.showMinimized();
    QCoreApplication::processEvents();
    // The service leaves a minimized window minimized; the direct call with true restores it, and
    // also shows a window that was hidden.
    Shell_Services().Bring_Main_Window_To_Front();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window_.isMinimized());
    Bring_Window_To_Front(&window_, true);
    EXPECT_FALSE(window_.isMinimized());
    window_.hide();
    Bring_Window_To_Front(&window_, true);
    EXPECT_TRUE(window_.isVisible());
}

}  // namespace
