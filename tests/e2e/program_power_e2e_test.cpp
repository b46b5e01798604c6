// The program's power notices against qvsim, offscreen: a resume reaching the main frame has
// the engine tell the server the device is back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>
#include <mutex>
#include <string>

#include "base_mfc/main_frame.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "engine/client_thread.h"
#include "main_frame_start.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"
#include "sim_helpers.h"
#include "simulator.h"
#include "support/test_home.h"

namespace {

int g_power_argc = 1;
char g_power_arg0[] = "program_power_e2e_tests";
char* g_power_argv[] = {g_power_arg0, nullptr};

// Real-time bound of every wait; reached only on a fault.
constexpr int Power_Fault_Bound_Ms = 15000;

class ProgramPowerE2eTest : public QvTest {
  protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr)
            qapp_ = std::make_unique<QApplication>(g_power_argc, g_power_argv);
        sim_ = std::make_unique<qvsim::Simulator>(Fast_Sim_Options(&lock_, &sim_log_));
        std::string error;
        ASSERT_TRUE(sim_->Open(&error)) << error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        App_Idle_Flag = true;
    }

    void TearDown() override {
        if (HasFailure()) {
            Log_Flush();
            Print_Failure_Logs(home_.Read_File("quorvant.log"), lock_, sim_log_);
        }
        frame_.reset();
        if (sim_) sim_->Stop();
        sim_.reset();
    }

    static bool Wait(const std::function<bool()>& done) {
        return QTest::qWaitFor(done, Power_Fault_Bound_Ms);
    }

    // The frame made as the application makes it, connected to qvsim.
    void Start_Connected(const std::string& lines = "") {
        home_.Write_File("quorvant.ini", Sim_Settings(sim_->Port(), lines));
        ASSERT_NO_FATAL_FAILURE(Start_Main_Frame(&frame_));
        ASSERT_TRUE(Wait([] { return Client_Get_State() == CLIENT_OFFLINE; }));
        ASSERT_TRUE(Post_Command_To_Frame(ID_HOST_CONNECT));
        ASSERT_TRUE(Wait([this] {
            return Client_Is_Connected() != 0 && Client_Get_State() == CLIENT_SESSION &&
                   sim_->Session_Running();
        }));
    }

    bool Server_Received(const std::string& record) const {
        for (const qvsim::ReceivedRecord& r : sim_->Records())
            if (r.plain == record) return true;
        return false;
    }

    bool Logged(const std::string& text) const {
        Log_Flush();
        return home_.Read_File("quorvant.log").find(text) != std::string::npos;
    }

    std::unique_ptr<QApplication> qapp_;
    std::unique_ptr<qvsim::Simulator> sim_;
    std::unique_ptr<CMainFrame> frame_;
    std::mutex lock_;  // qvsim's log
    std::string sim_log_;
};

TEST_F(ProgramPowerE2eTest, AResumeTellsTheServerTheDeviceIsBack) {
    ASSERT_NO_FATAL_FAILURE(Start_Connected());
    ASSERT_FALSE(Server_Received("AF~0~"));
    // As the hidden window posts it when the system wakes up.
    ASSERT_TRUE(Post_To_Frame(UWM_POWER_RESUME));
    ASSERT_TRUE(Wait([this] { return Server_Received("AF~0~"); }));
    EXPECT_TRUE(Logged("pm: PBT_APMRESUMESUSPEND request to REFRESH screen."));
    EXPECT_TRUE(Logged("<- pwr_up, cc=1"));
    EXPECT_TRUE(Logged("<- radio_up rr=0"));
    // The session goes on.
    EXPECT_TRUE(Wait([this] {
        return Client_Get_State() == CLIENT_SESSION && sim_->Session_Running() &&
               frame_->Connected();
    }));
}

}  // namespace
