// The whole client program as a child of a benchmark: a private program folder aimed at a
// qvsim on loopback, the spawn with that folder as its only environment of ours, and the end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {

// The program folder's XDG folders and a quorvant.ini that connects to port at once, with
// extra_lines (each ending in "\r\n") added.
inline bool Write_Client_Home(const std::filesystem::path& home, uint16_t port,
                              const std::string& extra_lines = "") {
    namespace fs = std::filesystem;
    std::error_code failed;
    for (const char* sub : {"config", "data", "runtime"})
        fs::create_directories(home / sub, failed);
    if (failed) return false;
    fs::permissions(home / "runtime", fs::perms::owner_all, failed);
    std::ofstream ini(home / "quorvant.ini");
    ini << "[defaults]\r\nuse_virtualstore=0\r\nhost_ip=127.0.0.1\r\nhost_port=" << port
        << "\r\nalways_connect=1\r\nclient_session_port=0\r\nclient_query_port=0\r\n"
           "tftp_port=0\r\n"
        << extra_lines;
    return static_cast<bool>(ini);
}

// The program started offscreen and sandboxed in home, its output dropped; -1 when it cannot.
inline pid_t Spawn_Client(const std::filesystem::path& home, const std::string& program) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (entry.rfind("QUORVANTEL_", 0) == 0 || entry.rfind("XDG_", 0) == 0 ||
            entry.rfind("QT_QPA_PLATFORM=", 0) == 0)
            continue;
        env_text.push_back(entry);
    }
    env_text.push_back("QUORVANTEL_HOME=" + home.string());
    env_text.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env_text.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env_text.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    env_text.push_back("QUORVANTEL_SANDBOX=1");
    env_text.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // A profiler may run the program: QV_BENCH_CLIENT_WRAPPER holds its command line (words
    // split at blanks), found on the PATH.
    std::vector<std::string> words;
    if (const char* wrapper = std::getenv("QV_BENCH_CLIENT_WRAPPER")) {
        std::istringstream in(wrapper);
        for (std::string word; in >> word;)
            words.push_back(word);
    }
    words.push_back(program);
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Asks the program to end, and kills it when it has not within ten seconds.
inline void End_Client(pid_t pid) {
    using Clock = std::chrono::steady_clock;
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Polls until the condition holds or the bound passes; false when it never held.
template <typename Cond>
bool Wait_Until(Cond cond, std::chrono::steady_clock::duration bound,
                std::chrono::steady_clock::duration poll) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace bench
