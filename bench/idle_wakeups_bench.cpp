// Wake-ups of the whole client process while it is connected and has nothing to do.
//
// Each repetition starts the client program (build/<type>/src/base_mfc/quorvantel) as a child
// with a private program folder and its default settings, pointed at qvsim in this process.
// Once the session is up and has settled, nothing more is sent; the kernel's context-switch
// counters of every thread of the client (/proc/<pid>/task/*/status, voluntary and
// involuntary) are read at the start and the end of a quiet window, and the difference per
// second is the figure. Prints every repetition with the busiest threads, and the median.
//
// Usage: idle_wakeups_bench [repetitions] [window seconds]   (Release build)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client_process.h"
#include "simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Default_Repetitions = 5;
constexpr int Default_Window_S = 10;
constexpr double Goal_Per_Second = 12;
constexpr auto Session_Bound = std::chrono::seconds(30);
// Start-up work (first paints, profile writes, the first ticks of the session) ends well
// within this.
constexpr auto Session_Settle = std::chrono::seconds(3);
constexpr auto Poll = std::chrono::milliseconds(5);
constexpr size_t Threads_Shown = 4;

struct ThreadCount {
    std::string name;
    long long voluntary = 0;
    long long involuntary = 0;
};

// Every thread of the process by id.
std::map<int, ThreadCount> Read_Threads(pid_t pid) {
    std::map<int, ThreadCount> threads;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return threads;
    while (const dirent* e = readdir(d)) {
        const int tid = std::atoi(e->d_name);
        if (tid <= 0) continue;
        std::ifstream status(dir + "/" + e->d_name + "/status");
        ThreadCount c;
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0) {
                c.name = line.substr(line.find_first_not_of(" \t", 5));
            } else if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                c.voluntary = std::atoll(line.c_str() + 24);
            } else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                c.involuntary = std::atoll(line.c_str() + 27);
            }
        }
        threads[tid] = c;
    }
    closedir(d);
    return threads;
}

struct Window {
    double per_second = 0;
    double voluntary_per_second = 0;
    std::vector<std::pair<double, std::string>> busiest;  // per second, "name/tid"
    bool ok = false;
};

Window Run_Once(int index, int window_s) {
    Window w;
    qvsim::SimOptions options;
    options.log_sink = [](const std::string&) {};
    qvsim::Simulator sim(options);
    std::string error;
    if (!sim.Open(&error) || !sim.Start(&error)) {
        std::fprintf(stderr, "idle_wakeups_bench: qvsim: %s\n", error.c_str());
        return w;
    }
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() /
        ("qv-idle-bench-" + std::to_string(getpid()) + "-" + std::to_string(index));
    if (!bench::Write_Client_Home(home, sim.Port())) {
        std::fprintf(stderr, "idle_wakeups_bench: no temporary folder\n");
        return w;
    }
    const pid_t client = bench::Spawn_Client(home, QV_PROGRAM_PATH);
    const Clock::time_point until = Clock::now() + Session_Bound;
    while (client > 0 && !sim.Session_Running() && Clock::now() < until)
        std::this_thread::sleep_for(Poll);
    if (client > 0 && sim.Session_Running()) {
        std::this_thread::sleep_for(Session_Settle);
        const std::map<int, ThreadCount> before = Read_Threads(client);
        const Clock::time_point begin = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(window_s));
        const std::map<int, ThreadCount> after = Read_Threads(client);
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        long long total = 0, voluntary = 0;
        for (const auto& [tid, end] : after) {
            const auto start = before.find(tid);
            const long long v0 = start != before.end() ? start->second.voluntary : 0;
            const long long i0 = start != before.end() ? start->second.involuntary : 0;
            const long long v = end.voluntary - v0, n = v + end.involuntary - i0;
            total += n;
            voluntary += v;
            w.busiest.emplace_back(static_cast<double>(n) / seconds,
                                   end.name + "/" + std::to_string(tid));
        }
        std::sort(w.busiest.rbegin(), w.busiest.rend());
        if (w.busiest.size() > Threads_Shown) w.busiest.resize(Threads_Shown);
        w.per_second = static_cast<double>(total) / seconds;
        w.voluntary_per_second = static_cast<double>(voluntary) / seconds;
        w.ok = sim.Session_Running() && !after.empty();
    } else {
        std::fprintf(stderr, "idle_wakeups_bench: the session did not come up\n");
    }
    bench::End_Client(client);
    sim.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : Default_Repetitions;
    const int window_s = argc > 2 ? std::max(1, std::atoi(argv[2])) : Default_Window_S;
    std::vector<double> rates;
    for (int i = 0; i < repetitions; ++i) {
        const Window w = Run_Once(i, window_s);
        if (!w.ok) return 1;
        rates.push_back(w.per_second);
        std::printf("rep %d: %.1f wake-ups/s (%.1f voluntary); busiest:", i + 1, w.per_second,
                    w.voluntary_per_second);
        for (const auto& [rate, name] : w.busiest)
            std::printf(" %s %.1f", name.c_str(), rate);
        std::printf("\n");
        std::fflush(stdout);
    }
    std::sort(rates.begin(), rates.end());
    const double median = rates[rates.size() / 2];
    std::printf("idle wake-ups of the whole process, connected: median %.1f/s (goal <= %.0f)\n",
                median, Goal_Per_Second);
    return 0;
}
