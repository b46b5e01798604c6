// The run-program service 29: the command's split, the launch by argv, the error statuses and
// the wait screen.
#include "engine/service_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/wkzwinapi.h"
#include "engine/background_task.h"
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

// The client's own commands (key-bound and configured programs) are UTF-8 and reach argv as
// they are; the server's bytes are each one character. A part too long or not UTF-8 is refused,
// never cut or altered: either would start another command.
TEST_F(RunServiceTest, ACommandStartsItsOwnCharactersOrNothing) {
    EXPECT_EQ(Service_Run_Own_Command("/opt/Lager/Prüfung/run \"ä b\"", false), 0);
    EXPECT_EQ(Run(29, "0~0~11~/opt/pr\xFC\x66 \xE4~"), 0);
    EXPECT_EQ(actions_.Actions(), (std::vector<std::string>{"launch: /opt/Lager/Prüfung/run ä b",
                                                            "launch: /opt/prüf ä"}));

    const std::string fits(255, 'a');
    const std::string umlauts = [] {
        std::string text;
        for (int i = 0; i < 255; ++i)
            text += "ü";
        return text;
    }();
    const struct {
        const char* what;
        std::string command;
        int status;
    } cases[] = {
        {"an argument of 255 characters", "p " + fits, 0},
        {"a program of 255 characters", fits + " x", 0},
        {"255 characters of two bytes each", "p " + umlauts, 0},
        {"an argument of 256", "p " + fits + "b", -3},
        {"an argument text of 257", "p " + fits + " b", -3},
        {"a program of 256", fits + "b x", -3},
        {"a quoted program of 256", "\"" + fits + "b\"", -3},
        {"256 characters of two bytes each", "p " + umlauts + "ü", -3},
        {"a Latin-1 byte", "p \xFC", -3},
        {"a cut UTF-8 character", "pr\xC3\xBC\xC3 x", -3},
    };
    for (const auto& c : cases) {
        actions_.Clear();
        EXPECT_EQ(Service_Run_Own_Command(c.command, false), c.status) << c.what;
        EXPECT_EQ(actions_.Actions().size(), c.status == 0 ? 1u : 0u) << c.what;
    }
    EXPECT_TRUE(Logged("ERRNO(7)=ENOEXEC, \"Bad Arguments\"\r\n"));
    EXPECT_TRUE(Logged("ERRNO(22)=ENOEXEC, \"Bad Arguments\"\r\n"));
}

// A key's command queued for the background task runs whole, up to the record's last byte.
TEST_F(RunServiceTest, AQueuedCommandRunsWholeOrNotAtAll) {
    Mailbox* background = nullptr;
    ASSERT_EQ(Mbx_Create(&background), 0);
    InputMailboxes boxes = Win_Get_Input_Mailboxes();
    boxes.background = background;
    Win_Set_Input_Mailboxes(boxes);
    const auto queue = [](const std::string& text) {
        BackgroundRecord record{};
        record.type = BACKGROUND_EXECUTE;
        record.length = static_cast<uint32_t>(text.size());
        std::memcpy(record.text, text.data(), text.size());
        return Win_Send_Background(record);
    };
    // 259 bytes: a program and an argument that each fit, then an argument that does not.
    const std::string whole =
        std::string(128, 'p') + " " + std::string(BACKGROUND_TEXT_MAX - 131, 'a') + "Z";
    ASSERT_EQ(queue(whole), 0);
    ASSERT_EQ(queue("p " + std::string(BACKGROUND_TEXT_MAX - 4, 'a') + "Z"), 0);
    Background_Task();
    Background_Task();
    EXPECT_EQ(actions_.Actions(), std::vector<std::string>{"launch: " + whole});
    boxes.background = nullptr;
    Win_Set_Input_Mailboxes(boxes);
    Mbx_Delete(background);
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
