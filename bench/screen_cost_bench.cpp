// The CPU a host screen costs the whole client program, beside the paint benchmark's write
// and paint of the same screen, in one run.
//
// For each size (80x25, 132x28) the client program (build/<type>/src/base_mfc/quorvantel)
// starts as a child with a private program folder and a fixed session size, pointed at qvsim
// in this process. Once the session is up and has settled, the client's idle CPU rate is read
// over a quiet second. Then each repetition runs five blocks in an order that rotates from
// one repetition to the next:
//  - client: qvsim sends screen after screen of the warehouse form (its two variants taking
//    turns, as screen-data requests of whole rows with every cell, as a host sends a screen);
//    after each, once the client has acknowledged it, a short pause lets its view paint. The
//    figure is the CPU time of the whole client process (every thread, from the kernel's
//    process CPU clock) over the block, less its idle rate over the block's length, per screen;
//  - paint: the paint benchmark's write and paint (screen_paint_bench's BM_Write_And_Paint: a
//    CDisplay alone, the form's runs written through CDisplay::Write_Text, then the image
//    brought up to date, which draws the cells the writes changed) of the same screens, as
//    this thread's CPU time per screen, each screen after the same pause as the client's;
//  - look: the same in the client's own screen font and weight (read from its profile);
//  - whole: the same as paint with every cell of each screen drawn (a whole repaint after the
//    writes), as the paint benchmark drew each screen before the display kept to changed cells;
//  - hot: the same as paint with the screens back to back, as the paint benchmark's loop runs.
// Both sides meet each screen after the same idle time: a program that sleeps between screens
// finds its caches cold and its core woken, which costs the same work about twice the CPU of a
// hot loop on some machines, and that cost is the machine's, not the code's. The ratio is client
// over paint per repetition; the median of the ratios is the figure (goal: at most 2); the
// ratio to the hot loop is printed beside. The machine's load average is printed at the start
// and the end, and the client's threads with their share of its CPU over the client blocks.
// Under callgrind (QV_BENCH_CLIENT_WRAPPER="valgrind --tool=callgrind") the client's instruction
// counts per screen can be read beside the paint blocks' without the noise of a loaded machine.
//
// Usage: screen_cost_bench [repetitions] [screens per block]   (Release build)
#include <QGuiApplication>

#include <dirent.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_process.h"
#include "form_display.h"
#include "host_screen.h"
#include "load_average.h"
#include "simulator.h"
#include "warehouse_form.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Default_Repetitions = 7;
constexpr int Default_Screens = 100;
constexpr auto Session_Bound = std::chrono::seconds(30);
constexpr auto Ack_Bound = std::chrono::seconds(20);
// Start-up work (first paints, profile writes, the session's first ticks) ends within this.
constexpr auto Session_Settle = std::chrono::seconds(2);
constexpr auto Idle_Window = std::chrono::seconds(1);
// After a screen was acknowledged: the view paints it meanwhile. The paint blocks but the hot
// one pause as long before each screen.
constexpr auto Paint_Pause = std::chrono::milliseconds(10);
constexpr auto Poll = std::chrono::microseconds(200);
constexpr size_t Threads_Shown = 5;
constexpr uint8_t Mark_Bold = 4;

double Cpu_Seconds(clockid_t clock) {
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) return -1;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Seconds_Since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The process's user and system time (clock ticks) and its threads' context switches.
struct ProcessCounters {
    double user_s = 0;
    double system_s = 0;
    long long switches = 0;
};

ProcessCounters Read_Counters(pid_t pid) {
    ProcessCounters c;
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream stat(base + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        // utime and stime are the 12th and 13th fields after the command.
        for (int i = 0; i < 13 && fields >> field; ++i) {
            if (i == 11)
                c.user_s = std::atof(field.c_str()) / static_cast<double>(sysconf(_SC_CLK_TCK));
            if (i == 12)
                c.system_s = std::atof(field.c_str()) / static_cast<double>(sysconf(_SC_CLK_TCK));
        }
    }
    DIR* d = opendir((base + "/task").c_str());
    if (d == nullptr) return c;
    while (const dirent* e = readdir(d)) {
        if (std::atoi(e->d_name) <= 0) continue;
        std::ifstream status(base + "/task/" + e->d_name + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                c.switches += std::atoll(line.c_str() + line.find(':') + 1);
        }
    }
    closedir(d);
    return c;
}

// On-CPU nanoseconds of every thread of a process, by thread name and id.
std::map<std::string, double> Thread_Cpu(pid_t pid) {
    std::map<std::string, double> threads;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return threads;
    while (const dirent* e = readdir(d)) {
        if (std::atoi(e->d_name) <= 0) continue;
        std::string name;
        std::ifstream(dir + "/" + e->d_name + "/comm") >> name;
        double ns = 0;
        std::ifstream(dir + "/" + e->d_name + "/schedstat") >> ns;
        threads[name + " (" + e->d_name + ")"] = ns * 1e-9;
    }
    closedir(d);
    return threads;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct SizeResult {
    // paint: the paint benchmark's display; look: the same with the client's screen font and
    // weight; whole: the paint benchmark's display painting every cell of each screen; hot: the
    // paint benchmark's display with the screens back to back.
    std::vector<double> client_ms, paint_ms, look_ms, whole_ms, hot_ms, ratios, look_ratios,
        whole_ratios, hot_ratios;
    std::string font;
    double idle_ms_per_s = 0;
    std::map<std::string, double> thread_s;  // over the client blocks
    ProcessCounters counters;                // over the client blocks
    int client_screens = 0;
    std::string error;
};

// The client's blocks against qvsim, each block's per-screen CPU.
class ClientUnderTest {
  public:
    explicit ClientUnderTest(const bench::Form* forms)
        : sim_(Options()),
          requests_{bench::Screen_Requests(bench::Host_Screen_Of(forms[0])),
                    bench::Screen_Requests(bench::Host_Screen_Of(forms[1]))},
          rows_(forms[0].rows),
          cols_(forms[0].cols) {}
    ~ClientUnderTest() {
        bench::End_Client(pid_);
        sim_.Stop();
        std::error_code ignored;
        if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
    }

    bool Start(std::string* error) {
        if (!sim_.Open(error) || !sim_.Start(error)) return false;
        home_ = std::filesystem::temp_directory_path() /
                ("qv-screen-cost-bench-" + std::to_string(getpid()) + "-" + std::to_string(cols_));
        const std::string lines =
            "startup_delay=0\r\nfixed_rows_session1=" + std::to_string(rows_) +
            "\r\nfixed_cols_session1=" + std::to_string(cols_) + "\r\n";
        if (!bench::Write_Client_Home(home_, sim_.Port(), lines)) {
            *error = "no temporary folder";
            return false;
        }
        pid_ = bench::Spawn_Client(home_, QV_PROGRAM_PATH);
        if (pid_ <= 0 || clock_getcpuclockid(pid_, &clock_) != 0) {
            *error = "cannot start " + std::string(QV_PROGRAM_PATH) + " or read its CPU clock";
            return false;
        }
        if (!bench::Wait_Until([&] { return sim_.Session_Running(); }, Session_Bound, Poll)) {
            *error = "the session did not come up";
            return false;
        }
        std::this_thread::sleep_for(Session_Settle);
        return true;
    }

    // The client's CPU per second while nothing is sent, in ms.
    double Idle_Ms_Per_S() {
        const double cpu = Cpu_Seconds(clock_);
        const Clock::time_point t = Clock::now();
        std::this_thread::sleep_for(Idle_Window);
        return (Cpu_Seconds(clock_) - cpu) * 1e3 / Seconds_Since(t);
    }

    // Per screen: the client's CPU in ms less idle_ms_per_s over the block; -1 on a fault.
    double Block(int screens, double idle_ms_per_s, std::map<std::string, double>* thread_s,
                 ProcessCounters* counters, std::string* error) {
        const std::map<std::string, double> threads_before = Thread_Cpu(pid_);
        const ProcessCounters counters_before = Read_Counters(pid_);
        const double cpu = Cpu_Seconds(clock_);
        const Clock::time_point t = Clock::now();
        for (int n = 0; n < screens; ++n) {
            for (const qvsim::ServiceRequest& r : requests_[n % 2])
                if (!sim_.Send_Service(r, error)) return -1;
            if (!bench::Wait_Until([&] { return sim_.Stats().outstanding == 0; }, Ack_Bound,
                                   Poll)) {
                *error = "a screen was not acknowledged";
                return -1;
            }
            std::this_thread::sleep_for(Paint_Pause);
        }
        const double spent_ms = (Cpu_Seconds(clock_) - cpu) * 1e3;
        const double elapsed_s = Seconds_Since(t);
        const ProcessCounters counters_after = Read_Counters(pid_);
        counters->user_s += counters_after.user_s - counters_before.user_s;
        counters->system_s += counters_after.system_s - counters_before.system_s;
        counters->switches += counters_after.switches - counters_before.switches;
        for (const auto& [name, s] : Thread_Cpu(pid_)) {
            const auto before = threads_before.find(name);
            (*thread_s)[name] += s - (before != threads_before.end() ? before->second : 0);
        }
        return (spent_ms - idle_ms_per_s * elapsed_s) / screens;
    }

    int Requests_Per_Screen() const { return static_cast<int>(requests_[0].size()); }

    // The profile's value of a name ("screen_font", "font_weight"); empty when there is none.
    std::string Profile_Value(const std::string& name) const {
        std::ifstream profile(home_ / "config" / "quorvantel" / "Quorvantel Corporation.ini");
        std::string line;
        while (std::getline(profile, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
        }
        return std::string();
    }

  private:
    static qvsim::SimOptions Options() {
        qvsim::SimOptions options;
        options.log_sink = [](const std::string&) {};
        return options;
    }

    qvsim::Simulator sim_;
    std::vector<qvsim::ServiceRequest> requests_[2];
    int rows_;
    int cols_;
    std::filesystem::path home_;
    pid_t pid_ = -1;
    clockid_t clock_{};
};

enum class Pace { Paced, Hot };

// The paint benchmark's write and paint of the same screens: this thread's CPU per screen, ms.
// whole: each screen painted whole (every cell drawn) after its writes. Paced: each screen
// after the client's pause; the thread's CPU counts its waking from each pause, as the
// client's counts the wake-ups of its threads.
double Paint_Block(CDisplay& display, const bench::Form* forms, int screens, uint8_t mark,
                   Pace pace, bool whole = false) {
    const double cpu = Cpu_Seconds(CLOCK_THREAD_CPUTIME_ID);
    for (int n = 0; n < screens; ++n) {
        if (pace == Pace::Paced) std::this_thread::sleep_for(Paint_Pause);
        bench::Write_Form_Runs(display, forms[n % 2].runs, mark);
        if (whole) display.Paint_Screen();
        const QImage& image = display.Image();
        if (image.isNull()) return -1;
    }
    return (Cpu_Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu) * 1e3 / screens;
}

SizeResult Measure(int size, int repetitions, int screens) {
    SizeResult result;
    const bench::Form forms[2] = {bench::Form_Of(size, 0), bench::Form_Of(size, 1)};
    ClientUnderTest client(forms);
    if (!client.Start(&result.error)) return result;
    // The client draws in its fitted screen font, bold when the configured weight is.
    result.font = client.Profile_Value("screen_font");
    const uint8_t client_mark = client.Profile_Value("font_weight") == "bold" ? Mark_Bold : 0;
    auto display = bench::Make_Form_Display(forms[0]);
    auto look =
        bench::Make_Form_Display(forms[0], std::u16string(result.font.begin(), result.font.end()));
    result.idle_ms_per_s = client.Idle_Ms_Per_S();
    std::printf(
        "%dx%d: %d requests a screen, client idle %.2f ms CPU/s; cells %dx%d px (paint "
        "benchmark), %dx%d px (the client's font \"%s\"%s)\n",
        forms[0].cols, forms[0].rows, client.Requests_Per_Screen(), result.idle_ms_per_s,
        display->Cell_Width(), display->Cell_Height(), look->Cell_Width(), look->Cell_Height(),
        result.font.c_str(), client_mark != 0 ? ", bold" : "");
    std::fflush(stdout);
    for (int rep = 0; rep < repetitions; ++rep) {
        double client_ms = 0;
        double paint_ms = 0;
        double look_ms = 0;
        double whole_ms = 0;
        double hot_ms = 0;
        // The five blocks rotate, so each comes in every place in turn.
        for (int k = 0; k < 5; ++k) {
            switch ((rep + k) % 5) {
                case 0:
                    client_ms = client.Block(screens, result.idle_ms_per_s, &result.thread_s,
                                             &result.counters, &result.error);
                    if (client_ms < 0) return result;
                    result.client_screens += screens;
                    break;
                case 1:
                    paint_ms = Paint_Block(*display, forms, screens, 0, Pace::Paced);
                    break;
                case 2:
                    look_ms = Paint_Block(*look, forms, screens, client_mark, Pace::Paced);
                    break;
                case 3:
                    whole_ms = Paint_Block(*display, forms, screens, 0, Pace::Paced, true);
                    break;
                default:
                    hot_ms = Paint_Block(*display, forms, screens, 0, Pace::Hot);
                    break;
            }
        }
        result.client_ms.push_back(client_ms);
        result.paint_ms.push_back(paint_ms);
        result.look_ms.push_back(look_ms);
        result.ratios.push_back(paint_ms > 0 ? client_ms / paint_ms : 0);
        result.look_ratios.push_back(look_ms > 0 ? client_ms / look_ms : 0);
        result.whole_ms.push_back(whole_ms);
        result.whole_ratios.push_back(whole_ms > 0 ? client_ms / whole_ms : 0);
        result.hot_ms.push_back(hot_ms);
        result.hot_ratios.push_back(hot_ms > 0 ? client_ms / hot_ms : 0);
        std::printf(
            "  rep %d: client %.3f ms, paint %.3f ms (ratio %.2f), in the client's font %.3f ms "
            "(ratio %.2f), painted whole %.3f ms (ratio %.2f), hot %.3f ms (ratio %.2f)\n",
            rep + 1, client_ms, paint_ms, result.ratios.back(), look_ms, result.look_ratios.back(),
            whole_ms, result.whole_ratios.back(), hot_ms, result.hot_ratios.back());
        std::fflush(stdout);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : Default_Repetitions;
    const int screens = argc > 2 ? std::max(2, std::atoi(argv[2])) : Default_Screens;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    std::printf("load average at start: %s\n", Load_Average().c_str());
    int status = 0;
    for (int size = 0; size < 2; ++size) {
        const SizeResult r = Measure(size, repetitions, screens);
        if (!r.error.empty()) {
            std::fprintf(stderr, "screen_cost_bench: %s\n", r.error.c_str());
            status = 1;
            continue;
        }
        const bench::Form& form = bench::Form_Of(size, 0);
        std::printf(
            "%dx%d, %d screens a block, medians: client %.3f ms CPU a screen; paint benchmark's "
            "write and paint %.3f ms, client / paint %.2f (goal <= 2); the same in the client's "
            "font %.3f ms, client / paint %.2f; painted whole %.3f ms, client / whole %.2f; "
            "back to back %.3f ms, client / hot %.2f\n",
            form.cols, form.rows, screens, Median(r.client_ms), Median(r.paint_ms),
            Median(r.ratios), Median(r.look_ms), Median(r.look_ratios), Median(r.whole_ms),
            Median(r.whole_ratios), Median(r.hot_ms), Median(r.hot_ratios));
        std::vector<std::pair<double, std::string>> busiest;
        double total = 0;
        for (const auto& [name, s] : r.thread_s) {
            busiest.emplace_back(s, name);
            total += s;
        }
        std::sort(busiest.rbegin(), busiest.rend());
        busiest.resize(std::min(busiest.size(), Threads_Shown));
        const double n = r.client_screens > 0 ? r.client_screens : 1;
        std::printf(
            "  client over the client blocks, a screen: user %.3f ms, system %.3f ms, %.1f "
            "context switches\n",
            r.counters.user_s * 1e3 / n, r.counters.system_s * 1e3 / n,
            static_cast<double>(r.counters.switches) / n);
        std::printf("  client threads over the client blocks:");
        for (const auto& [s, name] : busiest)
            std::printf(" %s %.0f%%", name.c_str(), total > 0 ? s * 100 / total : 0);
        std::printf("\n");
    }
    std::printf("load average at the end: %s\n", Load_Average().c_str());
    return status;
}
