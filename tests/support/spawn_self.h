// Runs the test program again as a process of its own, for tests that need a second process:
// a fork of a test process can hang under the thread checker.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

// Starts this test program with only the tests of filter and variable set to value (the child
// shares the test's folders through the environment); its output goes nowhere. -1 when it
// could not be started.
inline pid_t Spawn_Self(const char* filter, const char* variable, const char* value) {
    if (setenv(variable, value, 1) != 0) return -1;
    std::string self = "/proc/self/exe";
    std::string filter_arg = std::string("--gtest_filter=") + filter;
    char* argv[] = {self.data(), filter_arg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    unsetenv(variable);
    return spawned == 0 ? child : -1;
}

// The child's exit code; -1 when it did not end by itself within bound_ms (it is then killed)
// or ended by a signal.
inline int Wait_Child(pid_t child, int bound_ms = 120000) {
    int status = 0;
    for (int waited = 0; waited < bound_ms; waited += 10) {
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}
