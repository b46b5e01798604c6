// Standard output when its reader stalls or goes away: run in a child process each, since
// they replace the process's standard output.
#include "platform/standard_output.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A hang, not a slow machine, fails the child: far beyond the write's own bound.
constexpr unsigned Child_Alarm_S = 20;

// Runs body in a child whose standard output is the write end of a fresh pipe; the child
// exits 0 when body answers true.
template <typename Body>
void In_Child_With_Pipe(Body body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(Child_Alarm_S);
            int ends[2];
            if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) std::_Exit(2);
            close(ends[1]);
            std::_Exit(body(ends[0]) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StandardOutputTest, AReaderThatStallsOrWentAwayNeverHoldsTheWriter) {
    // A reader that reads: the text arrives whole.
    In_Child_With_Pipe([](int reader) {
        const std::string text = "printed by the server\n";
        if (!Platform_Write_Standard_Output(text.data(), text.size())) return false;
        char got[64] = {};
        return read(reader, got, sizeof(got)) == static_cast<ssize_t>(text.size()) &&
               text == got;
    });
    // A reader that stopped reading: the pipe is full, and the write gives up within its bound.
    In_Child_With_Pipe([](int) {
        fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
        const char fill[4096] = {};
        while (write(STDOUT_FILENO, fill, sizeof(fill)) > 0) {
        }
        fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) & ~O_NONBLOCK);
        return !Platform_Write_Standard_Output("more", 4);
    });
    // A reader that went away: the write fails, and the program goes on.
    In_Child_With_Pipe([](int reader) {
        Platform_Ignore_Broken_Pipes();
        close(reader);
        return !Platform_Write_Standard_Output("late", 4);
    });
}

}  // namespace
