#include "platform/system_actions.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "support/test_home.h"

using SystemActionsTest = QvTest;

TEST_F(SystemActionsTest, SandboxSelectsRecordingImplementation) {
    SystemActions& actions = Platform_System_Actions();
    auto* recording = dynamic_cast<RecordingSystemActions*>(&actions);
    ASSERT_NE(recording, nullptr);
    recording->Clear();
    std::vector<std::string> sunk;
    Platform_Set_Action_Sink([&](const std::string& line) { sunk.push_back(line); });
    EXPECT_TRUE(actions.Reboot());
    int error = -1;
    EXPECT_EQ(actions.Launch({"/bin/echo", "hello"}, &error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(actions.Set_Clock(DateTime{2026, 12, 1, 8, 9, 10, 0}));
    Platform_Set_Action_Sink(nullptr);
    const std::vector<std::string> expected = {"reboot", "launch: /bin/echo hello",
                                               "set clock 2026-12-01 08:09:10"};
    EXPECT_EQ(recording->Actions(), expected);
    ASSERT_EQ(sunk.size(), 3u);
    EXPECT_EQ(sunk[0], "sandbox: reboot");
}

TEST_F(SystemActionsTest, RealLaunchRunsByArgvWithoutShell) {
    RealSystemActions real;
    int error = 0;
    // A shell would expand the '*' and the ';'; by argv they are plain arguments.
    pid_t pid = real.Launch({"/bin/sh", "-c", "test \"$0\" = '*;'", "*;"}, &error);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(real.Wait_Child(pid, -1));
    EXPECT_EQ(real.Launch({"/nonexistent/program"}, &error), -1);
    EXPECT_NE(error, 0);
    EXPECT_EQ(real.Launch({}, &error), -1);
}

TEST_F(SystemActionsTest, RealAutostartWritesDesktopEntryUnderConfigHome) {
    RealSystemActions real;
    ASSERT_TRUE(real.Set_Autostart(true));
    EXPECT_TRUE(home_.Exists("../config/autostart/quorvantel.desktop"));
    ASSERT_TRUE(real.Set_Autostart(false));
    EXPECT_FALSE(home_.Exists("../config/autostart/quorvantel.desktop"));
    EXPECT_TRUE(real.Set_Autostart(false));
}

TEST_F(SystemActionsTest, RealLaunchCollectsChildrenNobodyWaitedFor) {
    RealSystemActions real;
    int error = 0;
    const pid_t first = real.Launch({"/bin/true"}, &error);
    ASSERT_GT(first, 0);
    // Wait until the child has ended, without collecting it.
    siginfo_t info{};
    for (int i = 0; i < 2000; ++i) {
        info.si_pid = 0;
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(first), &info, WEXITED | WNOHANG | WNOWAIT), 0);
        if (info.si_pid == first) break;
        usleep(1000);
    }
    ASSERT_EQ(info.si_pid, first);
    const pid_t second = real.Launch({"/bin/true"}, &error);
    ASSERT_GT(second, 0);
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), -1);  // already collected
    EXPECT_TRUE(real.Wait_Child(second, -1));
}
