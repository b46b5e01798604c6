/*
 * Follows a companion program from being found through start and stop, judged by its one-letter
 * state, the log and the recorded actions. Finding sets '0', 'D' or 'E', a start moves the state
 * to 'S', and a stop puts it back to 'E'. The first tests use a recorder in place of real
 * launches. The last one switches to real actions and a small shell script, because only a real
 * child process can end by itself and be collected.
 */
#include "platform/companion_driver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/neighbours.h"
#include "platform/system_actions.h"
#include "support/fault_bound.h"
#include "support/logged_test.h"

namespace {

class CompanionDriverTest : public LoggedIniTest {
  protected:
    void SetUp() override {
        LoggedIniTest::SetUp();
        Platform_Reset_Qvo_Driver();
        actions_ = dynamic_cast<RecordingSystemActions*>(&Platform_System_Actions());
        ASSERT_NE(actions_, nullptr);
        actions_->Clear();
    }
    void TearDown() override {
        // The session number is kept for the whole process, and a test may have left it at 2,
        // where no driver is looked for.
        Set_Instance_Info(InstanceInfo{});
        LoggedIniTest::TearDown();
    }
    void Load(const std::string& lines) {
        Config_Reset_Memory();
        home_.Write_File("quorvant.ini", "[defaults]\r\n" + lines);
        ASSERT_EQ(Config_Load_All(0), 0);
    }

    RecordingSystemActions* actions_ = nullptr;
};

TEST_F(CompanionDriverTest, TheProgramFileDecidesTheStartState) {
    // The order matters: the program file stays once it is written, so the row without it has to
    // come first.
    const struct {
        const char* name;
        bool program_file;
        const char* settings;
        int session;
        char state;
    } cases[] = {
        {"no driver", false, "qvo_dm_startup=1\r\n", 1, '0'},
        {"found, to be started", true, "qvo_dm_startup=1\r\n", 1, 'E'},
        {"found, left alone", true, "", 1, 'D'},
        {"a second session looks for none", true, "qvo_dm_startup=1\r\n", 2, '0'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.settings);
        if (c.program_file) home_.Write_File("QVOrvexa/Orvexa.exe", "driver");
        Set_Instance_Info(InstanceInfo{c.session > 1, c.session});
        // 'S' is expected by no row, so the state read below must have been set by the search.
        Platform_Set_Qvo_Driver_State('S');
        Platform_Find_Qvo_Driver();
        EXPECT_EQ(Platform_Get_Qvo_Driver_State(), c.state);
        if (c.state != '0') {
            EXPECT_TRUE(Logged("QVO driver found: startup=[" + std::string(1, c.state) + "]"));
        }
    }
    EXPECT_FALSE(Platform_Find_Qvo_Driver_Window('S'));
}

TEST_F(CompanionDriverTest, TheDriverIsStartedByArgvFromTheProgramFolderAndStopped) {
    // With nothing started, stop answers 0 and records no action.
    EXPECT_EQ(Platform_Stop_Qvo_Driver(), 0);
    EXPECT_TRUE(Logged("QVO driver: stop active=0.\r\n"));
    EXPECT_TRUE(Logged("QVO driver: not found."));

    EXPECT_EQ(Platform_Start_Qvo_Driver("/bin/true"), 1);
    // An absolute path and a path that climbs out of the program folder both answer 1, and the
    // empty action list below shows that no launch was tried.
    EXPECT_EQ(Platform_Start_Qvo_Driver("QVOrvexa\\..\\..\\Orvexa.exe"), 1);
    EXPECT_TRUE(Logged("QVO driver: failed to launch."));
    EXPECT_TRUE(actions_->Actions().empty());

    // The name is taken relative to the program folder and its backslash becomes a slash before
    // the launch.
    EXPECT_EQ(Platform_Start_Qvo_Driver("QVOrvexa\\Orvexa.exe"), 0);
    EXPECT_EQ(actions_->Actions(), std::vector<std::string>{"launch: " + home_.Program() +
                                                            "/QVOrvexa/Orvexa.exe -hidden"});
    EXPECT_EQ(Platform_Get_Qvo_Driver_State(), 'S');
    EXPECT_TRUE(Logged("QVO driver: start request applied.\r\n"));
    EXPECT_TRUE(Logged("device management driver=[S]\r\n"));

    actions_->Clear();
    // The answer 1 tells that a driver was running. The state goes back to 'E', not '0', so the
    // driver can be started again.
    EXPECT_EQ(Platform_Stop_Qvo_Driver(), 1);
    EXPECT_EQ(actions_->Actions(), std::vector<std::string>{"close child 0"});
    EXPECT_EQ(Platform_Get_Qvo_Driver_State(), 'E');
    EXPECT_TRUE(Logged("QVO driver: stop active=1.\r\n"));
    EXPECT_TRUE(Logged("QVO driver: stop request=1.\r\n"));
    EXPECT_FALSE(Logged("device management driver=[E]"));  // logged once a run
}

TEST_F(CompanionDriverTest, ADriverThatEndedOnItsOwnIsForgottenWithoutASignal) {
    RealSystemActions real;
    Platform_Set_System_Actions(&real);
    // Restores the default on each way out, including a failed assertion. It is declared after
    // real and so destroyed before it, which means the installed pointer does not outlive its
    // object.
    struct Restore {
        ~Restore() { Platform_Set_System_Actions(nullptr); }
    } restore;
    // A stand-in driver that notes its id and ends at once.
    const std::string id = home_.Path("driver.id");
    // The id is written to another name and then moved, so driver.id appears with its content
    // complete and the test cannot read half a number.
    home_.Write_File("QVOrvexa/Orvexa.exe",
                     "#!/bin/sh\necho $$ > '" + id + ".new'\nmv '" + id + ".new' '" + id + "'\n");
    ASSERT_EQ(chmod(home_.Path("QVOrvexa/Orvexa.exe").c_str(), 0700), 0);
    ASSERT_EQ(Platform_Start_Qvo_Driver("QVOrvexa\\Orvexa.exe"), 0);
    ASSERT_TRUE(Wait_Until([&] { return home_.Exists("driver.id"); }));
    const pid_t pid = static_cast<pid_t>(std::stol(home_.Read_File("driver.id")));
    // The file appears shortly before the script ends, so the exit is awaited separately. WNOWAIT
    // leaves the ended child to be collected by the stop below. With WNOHANG a child still running
    // also gives 0, but si_pid stays 0, hence the second condition.
    ASSERT_TRUE(Wait_Until([pid] {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid;
    }));

    EXPECT_EQ(Platform_Stop_Qvo_Driver(), 0);
    EXPECT_TRUE(Logged("QVO driver: not found."));
    EXPECT_FALSE(Logged("QVO driver: stop request="));
    EXPECT_FALSE(Platform_Qvo_Driver_Running());
    EXPECT_EQ(Platform_Get_Qvo_Driver_State(), 'E');  // to be started again
    // -1 means that the process is no longer a child of this one. An ended child still waiting to
    // be collected would give its id, and a running one 0.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);    // collected
}

}  // namespace
