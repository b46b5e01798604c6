// A burst of host screens against a server that acknowledges late, against the same burst
// against one that acknowledges at once.
//
// Each run starts the client program (build/<type>/src/base_mfc/quorvantel) as a child with a
// private program folder, pointed at qvsim in this process. Once the session is up, qvsim is
// handed every screen at once (its window paces them) and the run is timed from there until
// the last screen was answered (answered runs: return_service=1, each reply matched to its
// request) or acknowledged (runs without replies). The late server acknowledges the client's
// data by a SYN 150 ms after it came unless its own data carried the acknowledgement, and
// sends its whole window again when a SYN of the client's lags; the prompt one acknowledges
// at once. The two alternate in every repetition, and each ratio is the median of the
// per-repetition ratios. A third figure is the late run with the debug log on (debug_proto=7F,
// debug_service=1) against the late run without it.
//
// Usage: late_ack_bench [repetitions] [screens]   (Release build)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client_process.h"
#include "simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Default_Repetitions = 5;
constexpr int Default_Screens = 300;
constexpr int64_t Late_Ack_Ms = 150;
constexpr auto Session_Bound = std::chrono::seconds(30);
constexpr auto Run_Bound = std::chrono::seconds(120);
constexpr auto Session_Settle = std::chrono::milliseconds(300);
constexpr auto Poll = std::chrono::milliseconds(1);

struct RunSetup {
    bool late = false;
    bool answered = false;
    bool logged = false;
};

struct RunResult {
    double seconds = 0;
    uint64_t sent = 0;
    uint64_t resent = 0;
    bool ok = false;
};

std::string Screen_Fields(int n) {
    char data[16];
    std::snprintf(data, sizeof(data), "SCREEN %04d", n % 10000);
    char fields[48];
    std::snprintf(fields, sizeof(fields), "00~00~%04zu~%s~", std::strlen(data) + 1, data);
    return fields;
}

bool Write_Home(const std::filesystem::path& home, uint16_t port, const RunSetup& s) {
    std::string lines = "startup_delay=0\r\ntx_queue_throttle=0\r\nsync_ping_interval=0\r\n";
    if (s.answered) lines += "return_service=1\r\n";
    if (s.logged) lines += "debug_proto=7F\r\ndebug_service=1\r\n";
    return bench::Write_Client_Home(home, port, lines);
}

template <typename Cond>
bool Wait_Until(Cond cond, Clock::duration bound) {
    const Clock::time_point until = Clock::now() + bound;
    while (!cond()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(Poll);
    }
    return true;
}

RunResult Run_Once(const RunSetup& s, int screens, int index) {
    RunResult r;
    qvsim::SimOptions options;
    options.log_sink = [](const std::string&) {};
    options.timings.ack_delay_ms = s.late ? Late_Ack_Ms : 0;
    options.timings.resend_on_lagging_syn = true;
    options.expect_replies = s.answered;
    qvsim::Simulator sim(options);
    std::string error;
    if (!sim.Open(&error) || !sim.Start(&error)) {
        std::fprintf(stderr, "late_ack_bench: qvsim: %s\n", error.c_str());
        return r;
    }
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() /
        ("qv-late-ack-bench-" + std::to_string(getpid()) + "-" + std::to_string(index));
    if (!Write_Home(home, sim.Port(), s)) {
        std::fprintf(stderr, "late_ack_bench: no temporary folder\n");
        return r;
    }
    const pid_t client = bench::Spawn_Client(home, QV_PROGRAM_PATH);
    if (client <= 0) {
        std::fprintf(stderr, "late_ack_bench: cannot start %s\n", QV_PROGRAM_PATH);
        return r;
    }
    if (Wait_Until([&] { return sim.Session_Running(); }, Session_Bound)) {
        std::this_thread::sleep_for(Session_Settle);
        const qvsim::SimStats before = sim.Stats();
        const Clock::time_point begin = Clock::now();
        for (int i = 0; i < screens; ++i) {
            qvsim::ServiceRequest request;
            request.number = 14;
            request.fields = Screen_Fields(i);
            if (!sim.Send_Service(request, &error)) break;
        }
        r.ok = Wait_Until(
            [&] {
                const qvsim::SimStats st = sim.Stats();
                if (s.answered && st.replies_matched < static_cast<uint64_t>(screens)) return false;
                return st.outstanding == 0;
            },
            Run_Bound);
        r.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        const qvsim::SimStats after = sim.Stats();
        r.sent = after.transport.data_out - before.transport.data_out;
        r.resent = after.transport.retransmitted - before.transport.retransmitted;
    } else {
        std::fprintf(stderr, "late_ack_bench: the session did not come up\n");
    }
    bench::End_Client(client);
    sim.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return r;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : Default_Repetitions;
    const int screens = argc > 2 ? std::max(1, std::atoi(argv[2])) : Default_Screens;

    struct Pair {
        const char* name;
        RunSetup ours;
        RunSetup baseline;
        std::vector<double> ours_s, base_s, ratios;
        uint64_t ours_resent = 0, ours_sent = 0;
    };
    Pair pairs[] = {
        {"answered: late / at once", {true, true, false}, {false, true, false}, {}, {}, {}},
        {"no replies: late / at once", {true, false, false}, {false, false, false}, {}, {}, {}},
        {"answered, late: debug log / none", {true, true, true}, {true, true, false}, {}, {}, {}},
    };
    int index = 0;
    for (int rep = 0; rep < repetitions; ++rep) {
        for (Pair& p : pairs) {
            // The order alternates, so neither side always runs first.
            RunResult a;
            RunResult b;
            if (rep % 2 == 0) {
                a = Run_Once(p.ours, screens, index++);
                b = Run_Once(p.baseline, screens, index++);
            } else {
                b = Run_Once(p.baseline, screens, index++);
                a = Run_Once(p.ours, screens, index++);
            }
            if (!a.ok || !b.ok) {
                std::fprintf(stderr, "late_ack_bench: %s: a run did not finish\n", p.name);
                return 1;
            }
            p.ours_s.push_back(a.seconds);
            p.base_s.push_back(b.seconds);
            p.ratios.push_back(a.seconds / b.seconds);
            p.ours_resent += a.resent;
            p.ours_sent += a.sent;
        }
    }
    std::printf("%d screens, %d repetitions; medians\n", screens, repetitions);
    for (const Pair& p : pairs) {
        std::printf("%-34s %7.3f s / %7.3f s  ratio %.2f  (resent %llu of %llu)\n", p.name,
                    Median(p.ours_s), Median(p.base_s), Median(p.ratios),
                    static_cast<unsigned long long>(p.ours_resent),
                    static_cast<unsigned long long>(p.ours_sent));
    }
    return 0;
}
