// The run-program service 29: the command's split, the launch by argv, the error statuses and
// the wait screen.
#include "engine/service_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "basecode/logger.h"
#include "engine/keyboard_task.h"
#include "platform/ui_messages.h"
#include "service_test_fixture.h"

namespace {

constexpr int Run_Page = 7;

using RunServiceTest = ServiceHandlerTest;

TEST(ServiceSplitCommand, QuotesBracketsAndBlanks) {
    struct Case {
        const char* command;
        const char* program;
        const char* arguments;
    };
    const Case cases[] = {
        {"prog", "prog", ""},
        {"prog a b", "prog", "a b"},
        {"  prog   a  ", "prog", "a  "},
        {"\"My Tools/run me\" -x \"y z\"", "My Tools/run me", "-x \"y z\""},
        {"\"unclosed quote -x", "unclosed quote -x", ""},
        {"\"\" arg", "", "arg"},
        {"[prog /CLOSE:500 a]", "prog", "/CLOSE:500 a"},
        {"[\"a b\" c]", "a b", "c"},
        {"[prog", "[prog", ""},
        {"prog;rm -rf x", "prog;rm", "-rf x"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const RunCommand run = Service_Split_Command(c.command);
        EXPECT_EQ(run.program, c.program) << c.command;
        EXPECT_EQ(run.arguments, c.arguments) << c.command;
    }
}

TEST(ServiceRunErrorStatus, MapsTheLaunchError) {
    const std::vector<std::pair<int, int>> cases = {
        {ENOENT, -1}, {ENOMEM, -2}, {ENOEXEC, -3}, {E2BIG, -3}, {EINVAL, -3}, {EACCES, -4}, {0, -4},
    };
    for (const auto& [error, status] : cases)
        EXPECT_EQ(Service_Run_Error_Status(error), status) << error;
}

TEST_F(RunServiceTest, TheProgramStartsByArgvAndMinimisesTheWindow) {
    Activation_Hold_Count = 0;
    // Wait flag 0; a command of an announced length that asks for the minimised window.
    const std::string command = "\"/opt/my tool\" -a $(b) /MINIMIZE";
    EXPECT_EQ(Run(29, "0~0~" + std::to_string(command.size()) + "~" + command + "~"), 0);
    EXPECT_EQ(actions_.Actions(),
              std::vector<std::string>{"launch: /opt/my tool -a $(b) /MINIMIZE"});
    EXPECT_EQ(Activation_Hold_Count.load(), 2);
    bool minimised = false;
    for (const RecordedMessage& m : port_.Take())
        minimised |= m.msg == WM_SYSCOMMAND && m.wparam == 0xF020 && m.lparam == 1;
    EXPECT_TRUE(minimised);
    Activation_Hold_Count = 0;
}

TEST_F(RunServiceTest, AProgramThatCannotStartAnswersItsErrorOnTheWaitScreen) {
    RealSystemActions real;
    Platform_Set_System_Actions(&real);
    App_Idle_Flag = true;
    std::string shown;
    Keyboard_Task_Seams().get_key = [&](KeyCode* key) {
        shown = screen_.Text(Run_Page);
        *key = Make_Key_Code(0, 'A', 'A');
        return true;
    };
    EXPECT_EQ(Run(29, "1~0~19~/nonexistent/prog x~"), -1);
    Keyboard_Task_Seams() = KeyboardTaskSeams{};
    Platform_Set_System_Actions(&actions_);
    EXPECT_TRUE(Logged("system(/nonexistent/prog x), ERRNO=2\r\n"));
    EXPECT_TRUE(Logged("ERRNO(2)=ENOENT, \"File Not Found\"\r\n"));
    EXPECT_NE(shown.find("Exec: /nonexistent/prog x"), std::string::npos);
    EXPECT_NE(shown.find("ERR=2: not found."), std::string::npos);
    EXPECT_EQ(screen_.Active_Page(), 0);
    EXPECT_EQ(Activation_Hold_Count.load(), 0);
}

// A program given our own log closes the log while it runs; one that cannot start gives the
// log back at once, and its failure is logged.
TEST_F(RunServiceTest, AProgramGivenTheLogThatCannotStartGivesTheLogBack) {
    RealSystemActions real;
    Platform_Set_System_Actions(&real);
    const std::string command = "/nonexistent/prog " + Log_Get_Name();
    ASSERT_TRUE(Log_Is_Open());
    EXPECT_EQ(Run(29, "0~0~" + std::to_string(command.size()) + "~" + command + "~"), -1);
    Platform_Set_System_Actions(&actions_);
    EXPECT_TRUE(Log_Is_Open());
    EXPECT_TRUE(Logged("system(" + command + "), ERRNO=2\r\n"));
}

TEST_F(RunServiceTest, TheWaitScreenGivesUpAfterTenSecondsOrOnAStop) {
    App_Idle_Flag = true;
    const uint64_t before = clock_.Slept_Ms();
    EXPECT_EQ(Run(29, "1~0~04~prog~"), 0);
    // Ten seconds of waiting, and the local screen's short settle as it closes.
    EXPECT_GE(clock_.Slept_Ms() - before, 10000u);
    EXPECT_LT(clock_.Slept_Ms() - before, 11000u);
    EXPECT_EQ(actions_.Actions(), std::vector<std::string>{"launch: prog"});

    pump_.on_step = [] { Client_Request_Stop(); };
    EXPECT_EQ(Run(29, "1~0~04~prog~"), 0);
    Client_Clear_Stop_Request();
}

}  // namespace
