// A main frame made as the application makes it (offscreen), with the engine's client thread
// held by stand-ins: its start succeeds, its run waits for the stop, its stop succeeds. The
// frame's posts to itself travel through the window port as the engine's do, and the test
// takes them with Process().
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base_mfc/hidden_window.h"
#include "base_mfc/main_frame.h"
#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/help_keys.h"
#include "basecode/profile_settings.h"
#include "dialogs/ext_keys.h"
#include "engine/client_thread.h"
#include "fake_sleep_source.h"
#include "idle_engine.h"
#include "platform/profile_store.h"
#include "platform/utf.h"
#include "support/fresh_mailboxes.h"
#include "support/logged_test.h"
#include "support/recording_window_port.h"

namespace frame_test {

inline int g_argc = 1;
inline char g_arg0[] = "frame_tests";
inline char* g_argv[] = {g_arg0, nullptr};

}  // namespace frame_test

class FrameTest : public LoggedTest {
  protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr)
            app_ = std::make_unique<QApplication>(frame_test::g_argc, frame_test::g_argv);
        LoggedTest::SetUp();
        // The power notices never reach the machine's system bus.
        FakeSleepSource::Install(sleep_probe_);
        Install_Idle_Engine();
    }

    void TearDown() override {
        recorder_.reset();
        frame_.reset();
        Hidden_Window_Stop();
        Hidden_Window_Seams() = HiddenWindowSeams{};
        Client_Thread_Seams() = ClientThreadSeams{};
        Client_Set_Gui_Mode(false);
        Help_Keys_Reset();
        LoggedTest::TearDown();
    }

    // quorvant.ini with the client's ports free and `lines` first. The data files stay in the
    // program folder: only the application's start sets up the per-user folder.
    void Write_Settings(const std::string& lines) {
        home_.Write_File("quorvant.ini", "[defaults]\r\n" + lines +
                                             "use_virtualstore=0\r\n"
                                             "client_session_port=0\r\nclient_query_port=0\r\n"
                                             "tftp_port=0\r\narp_port=0\r\n");
    }

    // PreCreateWindow and OnCreate over the settings.
    void Create(const std::string& lines = "") {
        Write_Settings(lines);
        frame_ = std::make_unique<CMainFrame>();
        ASSERT_TRUE(frame_->PreCreateWindow());
        ASSERT_EQ(frame_->OnCreate(), 0);
    }

    // The rest of the application's start: shown, centred, the first screen set-up, and the
    // engine running.
    void Show() {
        frame_->show();
        frame_->Center_Step();
        frame_->Display_Setup_Screen();
        ASSERT_TRUE(QTest::qWaitFor([this] { return frame_->Key_Bound_Programs_Read(); }));
        Process();
    }

    // Runs what was posted to the frame.
    static void Process() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // From here on the frame's posts are kept instead of run.
    void Record_Posts() { recorder_ = std::make_unique<RecordingWindowPort>(); }

    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(frame_->View(), key, modifiers);
    }
    void Type(const char* text) { QTest::keyClicks(frame_->View(), QString::fromLatin1(text)); }

    static std::string Profile(const char* entry) {
        return Profile_Get_String(Profile_Settings_Section, entry, "<none>");
    }

    FreshMailboxes mailboxes_;
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<RecordingWindowPort> recorder_;
    std::shared_ptr<FakeSleepSource::Probe> sleep_probe_ =
        std::make_shared<FakeSleepSource::Probe>();
};
