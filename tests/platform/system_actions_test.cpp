#include "platform/system_actions.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/fault_bound.h"
#include "support/file_size_limit.h"
#include "support/test_home.h"

using SystemActionsTest = QvTest;

namespace {

// Polls until a child of this process has ended, without collecting it.
bool Ended_Uncollected(pid_t pid) {
    return Wait_Until([pid] {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid;
    });
}

// The process ids a stand-in program wrote, one a complete line.
std::vector<pid_t> Ids_Written(const TempHome& home, const std::string& file) {
    std::istringstream in(home.Read_File(file));
    std::vector<pid_t> ids;
    std::string line;
    while (std::getline(in, line) && !in.eof())
        ids.push_back(static_cast<pid_t>(std::stol(line)));
    return ids;
}

// A stand-in on-screen keyboard first on PATH that notes its id and ends at once, as when the
// user closes it from its own window.
class KeyboardActionsTest : public SystemActionsTest {
  protected:
    void SetUp() override {
        home_.Write_File("bin/onboard",
                         "#!/bin/sh\necho $$ >> '" + home_.Path("keyboard.ids") + "'\n");
        ASSERT_EQ(chmod(home_.Path("bin/onboard").c_str(), 0700), 0);
        if (const char* path = std::getenv("PATH")) saved_path_ = path;
        setenv("PATH", home_.Path("bin").c_str(), 1);
    }
    void TearDown() override {
        if (saved_path_) {
            setenv("PATH", saved_path_->c_str(), 1);
        } else {
            unsetenv("PATH");
        }
    }
    // Waits until the n-th keyboard started has ended, uncollected; its id, or 0 when not.
    pid_t Keyboard_Ended(size_t n) {
        if (!Wait_Until([&] { return Ids_Written(home_, "keyboard.ids").size() >= n; })) return 0;
        const pid_t pid = Ids_Written(home_, "keyboard.ids")[n - 1];
        return Ended_Uncollected(pid) ? pid : 0;
    }

    std::optional<std::string> saved_path_;
};

}  // namespace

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

TEST_F(SystemActionsTest, RealLaunchGivesTheChildTheUsualBrokenPipeSignal) {
    // The program ignores SIGPIPE; a program it starts must not inherit that.
    void (*saved)(int) = std::signal(SIGPIPE, SIG_IGN);
    RealSystemActions real;
    int error = 0;
    const std::string out = home_.Path("ignored.txt");
    const pid_t pid =
        real.Launch({"/bin/sh", "-c", "grep '^SigIgn:' /proc/self/status > \"$0\"", out}, &error);
    std::signal(SIGPIPE, saved);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(real.Wait_Child(pid, -1));
    const std::string line = home_.Read_File("ignored.txt");
    ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
    const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line;
}

TEST_F(SystemActionsTest, RealAutostartWritesDesktopEntryUnderConfigHome) {
    RealSystemActions real;
    ASSERT_TRUE(real.Set_Autostart(true));
    EXPECT_TRUE(home_.Exists("../config/autostart/quorvantel.desktop"));
    ASSERT_TRUE(real.Set_Autostart(false));
    EXPECT_FALSE(home_.Exists("../config/autostart/quorvantel.desktop"));
    EXPECT_TRUE(real.Set_Autostart(false));
}

// The entry is written at every start and exit. On a disk that fills midway (writes past a few
// bytes fail) an entry already right is left alone, and an old one stays whole while the call
// says it failed: the program still starts at the next login.
TEST_F(SystemActionsTest, RealAutostartNeverLeavesACutEntry) {
    const std::string entry = "../config/autostart/quorvantel.desktop";
    RealSystemActions real;
    ASSERT_TRUE(real.Set_Autostart(true));
    const std::string right = home_.Read_File(entry);
    ASSERT_NE(right.find("Exec="), std::string::npos);
    const std::string old =
        "[Desktop Entry]\nType=Application\nName=Quorvantel\nExec=\"/opt/old/quorvantel\"\n";
    struct Step {
        std::string before;
        bool result;
    };
    for (const Step& step : {Step{right, true}, Step{old, false}}) {
        SCOPED_TRACE(step.result ? "right entry" : "old entry");
        home_.Write_File(entry, step.before);
        bool result = !step.result;
        {
            // Small enough for no entry; restored before anything else writes.
            const FileSizeLimit full_disk(8);
            result = real.Set_Autostart(true);
        }
        EXPECT_EQ(result, step.result);
        EXPECT_EQ(home_.Read_File(entry), step.before);
    }
    // With room again the old entry is brought up to date, and nothing is left beside it.
    EXPECT_TRUE(real.Set_Autostart(true));
    EXPECT_EQ(home_.Read_File(entry), right);
    size_t files = 0;
    if (DIR* folder = opendir(home_.Path("../config/autostart").c_str())) {
        while (const dirent* e = readdir(folder))
            files += e->d_name[0] != '.' ? 1 : 0;
        closedir(folder);
    }
    EXPECT_EQ(files, 1u);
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

TEST_F(KeyboardActionsTest, OneToggleStartsANewKeyboardWhenTheOldOneEnded) {
    RealSystemActions real;
    ASSERT_EQ(real.Toggle_Onscreen_Keyboard(), 0);
    ASSERT_NE(Keyboard_Ended(1), 0);
    EXPECT_EQ(real.Toggle_Onscreen_Keyboard(), 0);
    ASSERT_NE(Keyboard_Ended(2), 0);
    // The stop at exit finds none running, and collects the ended one.
    EXPECT_FALSE(real.Stop_Onscreen_Keyboard());
    EXPECT_EQ(Ids_Written(home_, "keyboard.ids").size(), 2u);
}

// An id that is no longer a running child of ours may be another process's by now.
TEST_F(KeyboardActionsTest, ChildrenNoLongerOursAreNeverSignalled) {
    RealSystemActions real;
    int error = 0;
    {
        SCOPED_TRACE("a child that a later launch collected");
        const pid_t first = real.Launch({"/bin/true"}, &error);
        ASSERT_GT(first, 0);
        ASSERT_TRUE(Ended_Uncollected(first));
        const pid_t second = real.Launch({"/bin/true"}, &error);
        ASSERT_GT(second, 0);
        EXPECT_FALSE(real.Kill_Child(first, true));
        EXPECT_FALSE(real.Kill_Child(first, false));
        EXPECT_TRUE(real.Wait_Child(second, -1));
    }
    {
        SCOPED_TRACE("a keyboard that a later launch collected");
        ASSERT_EQ(real.Toggle_Onscreen_Keyboard(), 0);
        ASSERT_NE(Keyboard_Ended(1), 0);
        const pid_t other = real.Launch({"/bin/true"}, &error);
        ASSERT_GT(other, 0);
        EXPECT_FALSE(real.Stop_Onscreen_Keyboard());
        EXPECT_TRUE(real.Wait_Child(other, -1));
    }
    {
        SCOPED_TRACE("a running child this instance did not start");
        RealSystemActions starter;
        const pid_t stranger = starter.Launch({"/bin/sleep", "60"}, &error);
        ASSERT_GT(stranger, 0);
        EXPECT_FALSE(real.Kill_Child(stranger, true));
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(stranger), &info, WEXITED | WNOHANG | WNOWAIT),
                  0);
        EXPECT_EQ(info.si_pid, 0);  // still running
        EXPECT_TRUE(starter.Kill_Child(stranger, true));
    }
}
