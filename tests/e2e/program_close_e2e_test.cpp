// The program's end against qvsim, offscreen: the exit command behind the lock-down's
// password, the close while connected (the placement, the session id and the shared
// connection table written, the client thread ended before anything is freed), a client
// thread waiting on a vanished server, and the restart on exit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base_mfc/app_shared_block.h"
#include "base_mfc/main_frame.h"
#include "base_mfc/password_answerer.h"
#include "base_mfc/quorvantel_app.h"
#include "base_mfc/window_placement.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/session_identity.h"
#include "engine/client_thread.h"
#include "main_frame_start.h"
#include "platform/profile_store.h"
#include "platform/qt/dialog_runner.h"
#include "platform/system_actions.h"
#include "platform/window_port.h"
#include "sim_helpers.h"
#include "simulator.h"
#include "support/fault_bound.h"
#include "support/test_home.h"

namespace {

int g_argc = 1;
char g_arg0[] = "program_close_e2e_tests";
char* g_argv[] = {g_arg0, nullptr};

class ProgramCloseE2eTest : public QvTest {
  protected:
    void SetUp() override {
        sim_ = std::make_unique<qvsim::Simulator>(Fast_Sim_Options(&lock_, &sim_log_));
        std::string error;
        ASSERT_TRUE(sim_->Open(&error)) << error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }

    void TearDown() override {
        if (HasFailure()) {
            Log_Flush();
            Print_Failure_Logs(home_.Read_File("quorvant.log"), lock_, sim_log_);
        }
        frame_.reset();
        if (app_ != nullptr) app_->ExitInstance();
        app_.reset();
        qapp_.reset();
        if (sim_) sim_->Stop();
        sim_.reset();
        Set_Restart_After_Exit(0);
    }

    // quorvant.ini aimed at qvsim with one connection, "Sim", and `lines` first.
    void Write_Settings(const std::string& lines) {
        const std::string port = std::to_string(sim_->Port());
        home_.Write_File("connections.ini",
                         "[connection1]\r\nname=Sim\r\nserver=127.0.0.1\r\nport=" + port + "\r\n");
        home_.Write_File("quorvant.ini",
                         Sim_Settings(sim_->Port(), lines + "max_connections=1\r\n"));
    }

    // The frame alone, made and shown as the application does.
    void Start_Frame() {
        qapp_ = std::make_unique<QApplication>(g_argc, g_argv);
        App_Idle_Flag = true;
        ASSERT_NO_FATAL_FAILURE(Start_Main_Frame(&frame_));
    }

    // The application object's own start.
    void Start_App() {
        app_ = std::make_unique<CQuorvantelApp>(g_argc, g_argv);
        ASSERT_TRUE(app_->InitApplication());
        ASSERT_TRUE(app_->InitInstance());
        App_Idle_Flag = true;
    }

    CMainFrame* Frame() const { return app_ != nullptr ? app_->Main_Frame() : frame_.get(); }

    static bool Wait(const std::function<bool()>& done) {
        return QTest::qWaitFor(done, Fault_Bound_Ms);
    }

    bool Session_Runs() {
        return Wait([this] {
            return Client_Is_Connected() != 0 && Client_Get_State() == CLIENT_SESSION &&
                   sim_->Session_Running() && Frame()->Connected();
        });
    }

    // Once the engine shows its offline screen (the command is ignored before).
    void Connect() {
        ASSERT_TRUE(Wait([] { return Client_Get_State() == CLIENT_OFFLINE; }));
        ASSERT_TRUE(Post_Command_To_Frame(ID_HOST_CONNECT));
        ASSERT_TRUE(Session_Runs());
    }

    std::unique_ptr<qvsim::Simulator> sim_;
    std::unique_ptr<QApplication> qapp_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<CQuorvantelApp> app_;
    std::mutex lock_;  // qvsim's log
    std::string sim_log_;
    // The close ended the process at once (recorded by the sandbox's system actions).
    static bool Process_Ended() {
        auto* actions = dynamic_cast<RecordingSystemActions*>(&Platform_System_Actions());
        if (actions == nullptr) return true;  // not sandboxed: counts as a failure
        const std::vector<std::string> done = actions->Actions();
        return std::find(done.begin(), done.end(), "end process") != done.end();
    }
};

TEST_F(ProgramCloseE2eTest, TheLockedExitCommandEndsTheProgramOnlyWithThePassword) {
    Write_Settings("app_lockdown=1\r\n");
    ASSERT_NO_FATAL_FAILURE(Start_Frame());
    ASSERT_NO_FATAL_FAILURE(Connect());
    // A wrong entry is refused and the user gives up; then the right one.
    PasswordAnswerer password;
    int& asked = password.asked;
    password.reply = PasswordReply::Wrong;
    ASSERT_TRUE(Post_Command_To_Frame(ID_APP_EXIT));
    ASSERT_TRUE(Wait([&] { return asked == 1; }));
    QTest::qWait(50);
    EXPECT_TRUE(frame_->isVisible());
    EXPECT_TRUE(Session_Runs());

    password.reply = PasswordReply::Right;
    ASSERT_TRUE(Post_Command_To_Frame(ID_APP_EXIT));
    ASSERT_TRUE(Wait([this] { return !frame_->isVisible(); }));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
    EXPECT_FALSE(Process_Ended());
}

TEST_F(ProgramCloseE2eTest, ClosingWhileConnectedKeepsWhereItStoodAndEndsTheEngineFirst) {
    // Several instances: the session id and the shared connection table are kept.
    Write_Settings("multiple_instances=2\r\nallow_window_resize=1\r\n");
    ASSERT_NO_FATAL_FAILURE(Start_App());
    ASSERT_TRUE(app_->Multi_Session());
    ASSERT_NO_FATAL_FAILURE(Connect());
    SharedBlockImage image{};
    ASSERT_TRUE(app_->Mapping_Read(image));
    ASSERT_EQ(Shared_Block_State(image, 0), 1u);
    const std::string session_id = Connect_Get_Session_Id();

    const std::string section = Frame()->Profile_Section();
    Frame()->close();
    EXPECT_FALSE(Frame()->isVisible());
    EXPECT_EQ(Client_Thread_Get_Id(), 0) << "the engine ended before the close returned";
    EXPECT_FALSE(Process_Ended());

    const auto bytes = Profile_Get_Binary(section, "qv_main_placement", Window_Placement_Bytes);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(Window_Placement_Decode(*bytes)->show_command, SW_RESTORE);
    EXPECT_EQ(Profile_Get_String(section, "session_id", "<none>"), session_id);
    ASSERT_TRUE(app_->Mapping_Read(image));
    EXPECT_EQ(Shared_Block_Session(image, 0), static_cast<uint32_t>(App_Session_Number()));
    EXPECT_EQ(Shared_Block_State(image, 0), 2u) << "not connected";
}

TEST_F(ProgramCloseE2eTest, AClientThreadWaitingOnAVanishedServerEndsOnTheStop) {
    Write_Settings("");
    ASSERT_NO_FATAL_FAILURE(Start_Frame());
    ASSERT_NO_FATAL_FAILURE(Connect());
    sim_->Stop();
    // A key for the host: the client waits for an answer that never comes.
    QTest::keyClicks(frame_->View(), QStringLiteral("a"));
    frame_->close();
    EXPECT_FALSE(frame_->isVisible());
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
    EXPECT_EQ(Master_Get_State(), MASTER_EXIT);
    EXPECT_FALSE(Process_Ended());
}

TEST_F(ProgramCloseE2eTest, ARestartOnExitSkipsThePasswordAndStartsTheProgramAgain) {
    Write_Settings("app_lockdown=1\r\n");
    ASSERT_NO_FATAL_FAILURE(Start_App());
    PasswordAnswerer password;
    const int& asked = password.asked;
    auto* recording = dynamic_cast<RecordingSystemActions*>(&Platform_System_Actions());
    ASSERT_NE(recording, nullptr) << "not sandboxed";
    // As the exit family asks for a restart.
    Set_Restart_After_Exit(1);
    ASSERT_TRUE(Post_Command_To_Frame(ID_HOST_EXIT));
    ASSERT_TRUE(Wait([this] { return !Frame()->isVisible(); }));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
    app_->ExitInstance();
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::vector<std::string> actions = recording->Actions();
    EXPECT_NE(std::find(actions.begin(), actions.end(), "launch: " + self), actions.end());
    app_.reset();
}

TEST_F(ProgramCloseE2eTest, TheExitEndsTheDriverAndTheKeyboardTheProgramStarted) {
    // The companion's device management is on and its driver program is there: the frame's
    // creation starts it.
    Write_Settings("qvo_dm_startup=1\r\n");
    home_.Write_File("QVOrvexa/Orvexa.exe", "driver");
    auto* recording = dynamic_cast<RecordingSystemActions*>(&Platform_System_Actions());
    ASSERT_NE(recording, nullptr) << "not sandboxed";
    recording->Clear();
    ASSERT_NO_FATAL_FAILURE(Start_App());
    const std::string launch = "launch: " + home_.Path("QVOrvexa/Orvexa.exe") + " -hidden";
    std::vector<std::string> actions = recording->Actions();
    ASSERT_NE(std::find(actions.begin(), actions.end(), launch), actions.end());
    // The user toggles the on-screen keyboard on.
    ASSERT_EQ(Shell_Services().Toggle_Onscreen_Keyboard(), 0);

    ASSERT_TRUE(Post_Command_To_Frame(ID_HOST_EXIT));
    ASSERT_TRUE(Wait([this] { return !Frame()->isVisible(); }));
    app_->ExitInstance();
    actions = recording->Actions();
    const auto at = [&actions](const std::string& action) {
        return std::find(actions.begin(), actions.end(), action);
    };
    EXPECT_NE(at("stop on-screen keyboard"), actions.end());
    EXPECT_NE(at("close child 0"), actions.end()) << "the driver, started without a real child";
    EXPECT_TRUE(at(launch) < at("close child 0"));
    app_.reset();
}

TEST_F(ProgramCloseE2eTest, TheExitMessageOfASelfUpdateStartsTheProgramAgain) {
    Write_Settings("");
    ASSERT_NO_FATAL_FAILURE(Start_App());
    auto* recording = dynamic_cast<RecordingSystemActions*>(&Platform_System_Actions());
    ASSERT_NE(recording, nullptr) << "not sandboxed";
    // As the install of a new program asks for it, from the client thread.
    Set_Restart_After_Exit(1);
    ASSERT_TRUE(Post_To_Frame(UWM_EXIT_CLIENT));
    ASSERT_TRUE(Wait([this] { return !Frame()->isVisible(); }));
    app_->ExitInstance();
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::vector<std::string> actions = recording->Actions();
    EXPECT_NE(std::find(actions.begin(), actions.end(), "launch: " + self), actions.end());
    app_.reset();
}

}  // namespace
