// How soon the whole client program acknowledges host screens, against a server that
// acknowledges late and one that acknowledges at once.
//
// Each run starts the client program (build/<type>/src/base_mfc/quorvantel) as a child with a
// private program folder, pointed at qvsim in this process. Once the session is up, qvsim is
// handed every screen at once: it sends a window of them (16), then waits for the client's
// acknowledgement before it sends more, with its own retransmission time-out of 400 ms (first
// an immediate-sync request, then the window again). The late server acknowledges the client's
// data by a SYN 150 ms after it came unless its own data carried the acknowledgement first;
// the prompt one at once.
//
// Three pairs, each ours (the late server) against its baseline:
//   screens     screen data that asks for no reply (service 14): only the client's own ACK,
//               20 ms after the data came, acknowledges it; against the prompt server
//   answered    the same screens with a reply each (return_service=1), each reply matched to
//               its request; against the prompt server
//   debug log   the answered run against the late server with the debug log on
//               (debug_proto=7F, debug_service=1), against the same run without it
// The two sides of a pair alternate in every repetition, the order swapping each time, and
// each ratio is the median of the per-repetition ratios (time to the last screen, ours over
// the baseline's). Besides the times, every run reports what the server saw: its resends, how
// long each screen waited for its acknowledgement (from the screen's first send to the first
// datagram of the client's that acknowledged it, as the share within 20 ms and the bucket
// below which 50, 90 and 99 % fall), which kind of datagram carried the acknowledgements, and
// the longest time sent screens waited without the acknowledgement moving, with the number
// of such waits longer than the server's time-out.
//
// Usage: late_ack_bench [repetitions] [screens]   (Release build)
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

#include "bench_text.h"
#include "client_process.h"
#include "load_average.h"
#include "simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Default_Repetitions = 5;
constexpr int Default_Screens = 300;
constexpr int Screen_Rows = 24;
constexpr int Screen_Cols = 80;
constexpr int Rows_Per_Request = 6;
// Answered screens come a window at a time, a little faster on average than the client's
// replies leave one tx_queue_throttle (100 ms) apart in a pass of them, so each window comes
// while the replies to the last one are still leaving.
constexpr int Burst_Screens = 16;
constexpr auto Burst_Interval = std::chrono::milliseconds(1500);
constexpr int64_t Late_Ack_Ms = 150;
constexpr int64_t Client_Ack_Delay_Ms = 20;  // the client's own ACK follows data this late
constexpr auto Session_Bound = std::chrono::seconds(30);
constexpr auto Run_Bound = std::chrono::seconds(120);
constexpr auto Session_Settle = std::chrono::milliseconds(300);
constexpr auto Poll = std::chrono::milliseconds(1);

struct RunSetup {
    bool late = false;
    bool answered = false;
    bool logged = false;
};

// What one side of a pair saw over every repetition.
struct Side {
    std::vector<double> seconds;
    qvsim::TransportStats sum;  // counts added up; the longest times the longest of all
};

struct RunResult {
    double seconds = 0;
    qvsim::TransportStats stats;  // this run's share
    bool ok = false;
};

// Screen data of six whole rows of an 80x25 host screen (a quarter of it): rows 6n % 24 on,
// each row different from the screen before.
std::string Screen_Fields(int n) {
    static const char* const items[] = {"FROZEN PEAS 2.5KG BAG", "FISH FINGERS 30PK",
                                        "ICE CREAM VANILLA 2L", "MIXED VEG 1KG",
                                        "CHICKEN WINGS 1.5KG"};
    const int first = Rows_Per_Request * n % Screen_Rows;
    std::string data;
    for (int r = first; r < first + Rows_Per_Request; ++r) {
        std::string row = Format("%03d F-%02d-%02d 4711-%04d   %-22s %3d CS      #%06d", r,
                                 12 + r / 4, r % 4 * 3 + 1, (n * 7 + r) % 10000, items[(n + r) % 5],
                                 (n + r * 5) % 97, n % 1000000);
        row.resize(Screen_Cols, ' ');
        data += row;
    }
    // The length counts a closing byte that is not drawn.
    return Format("%02d~00~%04zu~", first, data.size() + 1) + data + "~";
}

bool Write_Home(const std::filesystem::path& home, uint16_t port, const RunSetup& s) {
    std::string lines = "startup_delay=0\r\nsync_ping_interval=0\r\n";
    if (s.answered) lines += "return_service=1\r\n";
    if (s.logged) lines += "debug_proto=7F\r\ndebug_service=1\r\n";
    return bench::Write_Client_Home(home, port, lines);
}

// after less before for the counts; the longest times are the run's own (they start at 0
// with each simulator).
qvsim::TransportStats Run_Share(const qvsim::TransportStats& before,
                                const qvsim::TransportStats& after) {
    qvsim::TransportStats d = after;
    d.data_out -= before.data_out;
    d.retransmitted -= before.retransmitted;
    d.timeouts -= before.timeouts;
    d.resent_after_timeout -= before.resent_after_timeout;
    for (size_t i = 0; i < d.ack_delays.size(); ++i)
        d.ack_delays[i] -= before.ack_delays[i];
    d.acked_by_data -= before.acked_by_data;
    d.acked_by_ack -= before.acked_by_ack;
    d.acked_by_syn -= before.acked_by_syn;
    d.ack_gaps_over_timeout -= before.ack_gaps_over_timeout;
    return d;
}

void Add(qvsim::TransportStats* sum, const qvsim::TransportStats& run) {
    sum->data_out += run.data_out;
    sum->retransmitted += run.retransmitted;
    sum->timeouts += run.timeouts;
    sum->resent_after_timeout += run.resent_after_timeout;
    for (size_t i = 0; i < run.ack_delays.size(); ++i)
        sum->ack_delays[i] += run.ack_delays[i];
    sum->ack_delay_max_ms = std::max(sum->ack_delay_max_ms, run.ack_delay_max_ms);
    sum->acked_by_data += run.acked_by_data;
    sum->acked_by_ack += run.acked_by_ack;
    sum->acked_by_syn += run.acked_by_syn;
    sum->longest_ack_gap_ms = std::max(sum->longest_ack_gap_ms, run.longest_ack_gap_ms);
    sum->ack_gaps_over_timeout += run.ack_gaps_over_timeout;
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
    if (bench::Wait_Until([&] { return sim.Session_Running(); }, Session_Bound, Poll)) {
        std::this_thread::sleep_for(Session_Settle);
        const qvsim::SimStats before = sim.Stats();
        const Clock::time_point begin = Clock::now();
        // Without replies every screen at once; with replies a window of them at a time.
        const int burst = s.answered ? Burst_Screens : screens;
        for (int i = 0; i < screens; ++i) {
            if (i > 0 && i % burst == 0)
                std::this_thread::sleep_until(begin + (i / burst) * Burst_Interval);
            qvsim::ServiceRequest request;
            request.number = 14;
            request.fields = Screen_Fields(i);
            if (!sim.Send_Service(request, &error)) break;
        }
        r.ok = bench::Wait_Until(
            [&] {
                const qvsim::SimStats st = sim.Stats();
                if (s.answered && st.replies_matched < static_cast<uint64_t>(screens)) return false;
                return st.outstanding == 0;
            },
            Run_Bound, Poll);
        r.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        r.stats = Run_Share(before.transport, sim.Stats().transport);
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

// The bucket limit below which the share of the acknowledgements falls ("more" past the last).
std::string Percentile(const qvsim::TransportStats& s, double share) {
    uint64_t total = 0;
    for (uint64_t n : s.ack_delays)
        total += n;
    uint64_t seen = 0;
    for (size_t i = 0; i < s.ack_delays.size(); ++i) {
        seen += s.ack_delays[i];
        if (total > 0 && static_cast<double>(seen) >= share * static_cast<double>(total)) {
            if (i < qvsim::Ack_Delay_Limits_Ms.size())
                return Format("<%lld", static_cast<long long>(qvsim::Ack_Delay_Limits_Ms[i]));
            return Format(">=%lld", static_cast<long long>(qvsim::Ack_Delay_Limits_Ms.back()));
        }
    }
    return "-";
}

double Share_Within(const qvsim::TransportStats& s, int64_t limit_ms) {
    uint64_t total = 0;
    uint64_t within = 0;
    for (size_t i = 0; i < s.ack_delays.size(); ++i) {
        total += s.ack_delays[i];
        if (i < qvsim::Ack_Delay_Limits_Ms.size() && qvsim::Ack_Delay_Limits_Ms[i] <= limit_ms)
            within += s.ack_delays[i];
    }
    return total > 0 ? 100.0 * static_cast<double>(within) / static_cast<double>(total) : 0;
}

void Print_Side(const char* name, const Side& side) {
    const qvsim::TransportStats& s = side.sum;
    std::printf(
        "  %-9s %7.3f s  resent %4llu of %5llu  ack: %5.1f%% within %lld ms, p50 %s p90 %s "
        "p99 %s max %lld ms; by ACK %llu, data %llu, SYN %llu; longest wait %lld ms, %llu over "
        "the time-out\n",
        name, Median(side.seconds), static_cast<unsigned long long>(s.retransmitted),
        static_cast<unsigned long long>(s.data_out), Share_Within(s, Client_Ack_Delay_Ms),
        static_cast<long long>(Client_Ack_Delay_Ms), Percentile(s, 0.5).c_str(),
        Percentile(s, 0.9).c_str(), Percentile(s, 0.99).c_str(),
        static_cast<long long>(s.ack_delay_max_ms), static_cast<unsigned long long>(s.acked_by_ack),
        static_cast<unsigned long long>(s.acked_by_data),
        static_cast<unsigned long long>(s.acked_by_syn),
        static_cast<long long>(s.longest_ack_gap_ms),
        static_cast<unsigned long long>(s.ack_gaps_over_timeout));
}

void Print_Load(const char* when) {
    std::printf("load average %s: %s\n", when, Load_Average().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : Default_Repetitions;
    const int screens = argc > 2 ? std::max(1, std::atoi(argv[2])) : Default_Screens;

    struct Pair {
        const char* name;
        const char* ours_name;
        const char* baseline_name;
        RunSetup ours;
        RunSetup baseline;
        Side ours_side, baseline_side;
        std::vector<double> ratios;
    };
    Pair pairs[] = {
        {"screens: late / prompt server",
         "late",
         "prompt",
         {true, false, false},
         {false, false, false},
         {},
         {},
         {}},
        {"answered: late / prompt server",
         "late",
         "prompt",
         {true, true, false},
         {false, true, false},
         {},
         {},
         {}},
        {"answered, late: debug log / none",
         "logged",
         "none",
         {true, true, true},
         {true, true, false},
         {},
         {},
         {}},
    };
    Print_Load("at the start");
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
            p.ours_side.seconds.push_back(a.seconds);
            p.baseline_side.seconds.push_back(b.seconds);
            Add(&p.ours_side.sum, a.stats);
            Add(&p.baseline_side.sum, b.stats);
            p.ratios.push_back(a.seconds / b.seconds);
        }
    }
    std::printf("%d screens, %d repetitions; times are medians, the rest over every run\n", screens,
                repetitions);
    for (const Pair& p : pairs) {
        std::printf("%s: ratio %.2f\n", p.name, Median(p.ratios));
        Print_Side(p.ours_name, p.ours_side);
        Print_Side(p.baseline_name, p.baseline_side);
    }
    Print_Load("at the end");
    return 0;
}
