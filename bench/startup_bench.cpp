// Start-up and resident memory of the client against a bare Qt Widgets program, and the
// client's start-up with its files on disk against on tmpfs.
//
// Each repetition starts three children, in an order that rotates from one repetition to the
// next, and times each from the spawn to the moment it reports its first screen painted:
//  - bare: bare_qt_window, a program of its own that links Qt Widgets alone, opens a window
//    filling the screen's free area, as the client's does, and paints one line of text;
//  - disk and tmpfs: the whole client (this driver in its client role: the application
//    object, its frame and view, the engine on its threads), pointed at `qvsim --demo` on
//    loopback, until the view has painted the signed-on screen (page 0 shows the marker text
//    after the session came up), with its program folder and XDG folders on a disk
//    (QV_BENCH_DISK_DIR, default /var/tmp) or on a tmpfs (QV_BENCH_TMPFS_DIR, default
//    /dev/shm); the runtime folder is on the tmpfs for both, as a desktop's is.
// The client's start-up is counted without its fixed waits: the pings of the network start
// and the connect, timed from the client's own log. Each child then idles for a second and
// reports its resident memory. The ratios come from the medians of the same interleaved
// repetitions; each client run is also set against the bare program of its repetition and
// against the bare program's median, beside the bare program's own spread and the load
// average at the start and the end. Run it from a Release build:
//   build/release/bench/startup_bench [repetitions] [marker]
#include <QApplication>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base_mfc/child_view.h"
#include "base_mfc/main_frame.h"
#include "base_mfc/quorvantel_app.h"
#include "basecode/engine_state.h"
#include "display/cdisplay.h"
#include "load_average.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Idle_Before_Rss_Ms = 1000;
constexpr int Child_Bound_Ms = 30000;
// The start-up of each run against the bare program of the same repetition, at most.
constexpr double Run_Ratio_Goal = 1.8;

long Rss_Kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void Report(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void Report_Rss_Later(QObject* context, std::function<void()> then) {
    QTimer::singleShot(Idle_Before_Rss_Ms, context, [then] {
        char line[64];
        std::snprintf(line, sizeof(line), "rss %ld\n", Rss_Kb());
        Report(line);
        then();
    });
}

// ---- The client ----

std::string Page_Text(CDisplay& display) {
    std::string text;
    ScreenPages& pages = display.Pages();
    for (int row = 0; row < pages.Rows(); ++row) {
        for (int column = 0; column < pages.Cols(); ++column) {
            const uint32_t c = pages.Display_Read_Cell(0, row, column, nullptr, nullptr, nullptr);
            text += c >= 32 && c < 127 ? static_cast<char>(c) : ' ';
        }
        text += '\n';
    }
    return text;
}

// Watches the view's paints; once one has shown the marker on the host's page, reports.
class PaintWatch final : public QObject {
  public:
    explicit PaintWatch(std::string marker) : marker_(std::move(marker)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (done_ || event->type() != QEvent::Paint) return false;
        CQuorvantelApp* app = The_App();
        CMainFrame* frame = app != nullptr ? app->Main_Frame() : nullptr;
        if (frame == nullptr || watched != frame->View()) return false;
        QTimer::singleShot(0, this, [this] { Check(); });
        return false;
    }

  private:
    void Check() {
        CMainFrame* frame = The_App()->Main_Frame();
        CDisplay* display = frame->View()->Display();
        if (done_ || display == nullptr || Client_Is_Connected() == 0) return;
        if (Page_Text(*display).find(marker_) == std::string::npos) return;
        done_ = true;
        Report("painted\n");
        Report_Rss_Later(this, [frame] { frame->close(); });
    }

    std::string marker_;
    bool done_ = false;
};

int Run_Client(int argc, char** argv, const std::string& marker) {
    CQuorvantelApp app(argc, argv);
    PaintWatch watch(marker);
    app.Application().installEventFilter(&watch);
    return app.Run();
}

// ---- The driver ----

struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    child.out = pipe_fds[0];
    return child;
}

// The next line the child writes, waiting at most until the bound.
bool Read_Line(int fd, std::string* line, Clock::time_point until) {
    line->clear();
    char c;
    while (Clock::now() < until) {
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0) return false;
        if (c == '\n') return true;
        *line += c;
    }
    return false;
}

std::vector<std::string> Base_Env() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("QUORVANTEL_", 0) == 0 || entry.rfind("XDG_", 0) == 0 ||
            entry.rfind("QT_QPA_PLATFORM=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    return env;
}

struct Sample {
    double start_ms = 0;
    double fixed_ms = 0;  // the client's fixed waits
    long rss_kb = 0;
};

bool Run_Child(const std::vector<std::string>& args, const std::vector<std::string>& env,
               Sample* sample) {
    const Clock::time_point begin = Clock::now();
    Child child = Spawn(args, env);
    if (child.pid < 0) return false;
    const Clock::time_point until = begin + std::chrono::milliseconds(Child_Bound_Ms);
    std::string line;
    bool ok = Read_Line(child.out, &line, until) && line == "painted";
    sample->start_ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    ok = ok && Read_Line(child.out, &line, until) && line.rfind("rss ", 0) == 0;
    if (ok) sample->rss_kb = std::atol(line.c_str() + 4);
    close(child.out);
    int status = 0;
    if (!ok) kill(child.pid, SIGKILL);
    waitpid(child.pid, &status, 0);
    return ok;
}

// The time of day of a log line "YYMMDD-HHMMSS.mmm:[c] text", in milliseconds; -1 for none.
double Line_Ms(const std::string& line) {
    int h = 0, m = 0, sec = 0, ms = 0;
    if (line.size() < 18 || std::sscanf(line.c_str() + 7, "%2d%2d%2d.%3d", &h, &m, &sec, &ms) != 4)
        return -1;
    return ((h * 60.0 + m) * 60.0 + sec) * 1000.0 + ms;
}

// The spans of the pings in the client's log: the network start's choice of the pinger (from
// its gateway line to "pinger ip:") and the connect's ping (from "ping: timeout=" to "client
// ip=").
double Fixed_Waits_Ms(const std::string& log_path) {
    std::ifstream log(log_path);
    std::string line;
    double from = -1, total = 0;
    while (std::getline(log, line)) {
        const size_t at = line.find("] ");
        if (at == std::string::npos) continue;
        const std::string text = line.substr(at + 2);
        const double t = Line_Ms(line);
        if (text.rfind("gateway: ", 0) == 0 || text.rfind("ping: timeout=", 0) == 0) {
            from = t;
        } else if (from >= 0 &&
                   (text.rfind("pinger ip: ", 0) == 0 || text.rfind("client ip=", 0) == 0)) {
            if (t >= from) total += t - from;
            from = -1;
        }
    }
    return total;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

constexpr long Tmpfs_Magic = 0x01021994;

bool On_Tmpfs(const std::string& folder) {
    struct statfs fs {};
    return statfs(folder.c_str(), &fs) == 0 && static_cast<long>(fs.f_type) == Tmpfs_Magic;
}

std::string Env_Or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

enum Role { Bare, Disk, Tmpfs, Role_Count };
constexpr const char* Role_Names[Role_Count] = {"bare Qt", "client on disk", "client on tmpfs"};

// A fresh program folder and XDG folders at home, set up for the demo server. The runtime
// folder is a tmpfs whatever home is on, as a desktop's XDG_RUNTIME_DIR is.
std::vector<std::string> Client_Env(const std::filesystem::path& home,
                                    const std::filesystem::path& runtime, int port) {
    namespace fs = std::filesystem;
    fs::remove_all(home);
    fs::remove_all(runtime);
    fs::create_directories(home / "config");
    fs::create_directories(home / "data");
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    std::ofstream(home / "quorvant.ini")
        << "[defaults]\r\nuse_virtualstore=0\r\nhost_ip=127.0.0.1\r\nhost_port=" << port
        << "\r\nalways_connect=1\r\nclient_session_port=0\r\nclient_query_port=0\r\n";
    std::vector<std::string> env = Base_Env();
    env.push_back("QUORVANTEL_HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    env.push_back("QUORVANTEL_SANDBOX=1");
    return env;
}

int Run_Driver(const char* self, int repetitions, const std::string& marker) {
    namespace fs = std::filesystem;
    const std::string tag = "qv-startup-bench-" + std::to_string(getpid());
    const fs::path roots[Role_Count] = {fs::path(),
                                        fs::path(Env_Or("QV_BENCH_DISK_DIR", "/var/tmp")) / tag,
                                        fs::path(Env_Or("QV_BENCH_TMPFS_DIR", "/dev/shm")) / tag};
    for (int r = Disk; r < Role_Count; ++r) {
        fs::create_directories(roots[r]);
        if (On_Tmpfs(roots[r].string()) != (r == Tmpfs))
            std::fprintf(stderr, "startup_bench: warning: %s is %s tmpfs\n", roots[r].c_str(),
                         r == Tmpfs ? "not on" : "on");
    }
    std::printf("load average at the start: %s\n", Load_Average().c_str());
    Child sim = Spawn({QV_QVSIM_PATH, "--demo", "--port", "0"}, Base_Env());
    std::string line;
    int port = 0;
    if (sim.pid > 0 &&
        Read_Line(sim.out, &line, Clock::now() + std::chrono::milliseconds(Child_Bound_Ms))) {
        const size_t at = line.rfind(" port ");
        if (at != std::string::npos) port = std::atoi(line.c_str() + at + 6);
    }
    if (port == 0) {
        std::fprintf(stderr, "startup_bench: qvsim did not start\n");
        if (sim.pid > 0) kill(sim.pid, SIGTERM);
        return 1;
    }

    // Per role: start-up (clients without their fixed waits), fixed waits, resident memory.
    std::vector<double> start_ms[Role_Count], fixed_ms[Role_Count], rss_kb[Role_Count];
    bool failed = false;
    for (int i = 0; i < repetitions && !failed; ++i) {
        Sample samples[Role_Count];
        for (int k = 0; k < Role_Count && !failed; ++k) {
            const int role = (i + k) % Role_Count;
            Sample& sample = samples[role];
            if (role == Bare) {
                failed = !Run_Child({QV_BARE_QT_PATH}, Base_Env(), &sample);
            } else {
                const std::string run = "run" + std::to_string(i) + "-" + std::to_string(role);
                const fs::path home = roots[role] / run;
                const fs::path runtime = roots[Tmpfs] / (run + "-runtime");
                failed = !Run_Child({self, "--client", marker}, Client_Env(home, runtime, port),
                                    &sample);
                sample.fixed_ms = Fixed_Waits_Ms((home / "quorvant.log").string());
                fs::remove_all(home);
                fs::remove_all(runtime);
            }
            if (failed) std::fprintf(stderr, "startup_bench: %s failed\n", Role_Names[role]);
        }
        if (failed) break;
        std::printf("rep %d:", i + 1);
        for (int r = 0; r < Role_Count; ++r) {
            start_ms[r].push_back(samples[r].start_ms - samples[r].fixed_ms);
            fixed_ms[r].push_back(samples[r].fixed_ms);
            rss_kb[r].push_back(static_cast<double>(samples[r].rss_kb));
            std::printf(" %s %.1f ms (fixed waits %.1f ms) %ld kB%s", Role_Names[r],
                        samples[r].start_ms, samples[r].fixed_ms, samples[r].rss_kb,
                        r + 1 < Role_Count ? "," : "\n");
        }
    }
    kill(sim.pid, SIGTERM);
    int status = 0;
    waitpid(sim.pid, &status, 0);
    close(sim.out);
    for (int r = Disk; r < Role_Count; ++r)
        fs::remove_all(roots[r]);
    if (start_ms[Bare].empty()) return 1;
    std::printf("load average at the end: %s\n", Load_Average().c_str());
    const double bare = Median(start_ms[Bare]);
    const double disk = Median(start_ms[Disk]);
    const double tmpfs = Median(start_ms[Tmpfs]);
    std::printf(
        "start-up to the signed-on screen without the fixed waits (medians): client on tmpfs "
        "%.1f ms, on disk %.1f ms (fixed waits %.1f ms), bare Qt %.1f ms\n",
        tmpfs, disk, Median(fixed_ms[Tmpfs]), bare);
    std::printf("  client on tmpfs / bare Qt: %.2f\n", tmpfs / bare);
    std::printf("  client on disk / bare Qt: %.2f\n", disk / bare);
    // The goal holds for every run: each client against the bare program of its repetition.
    // The bare program's own runs differ too (a busier core, a colder cache): their spread,
    // and each client against the bare program's median, show how much of a ratio is that.
    const auto [bare_min, bare_max] =
        std::minmax_element(start_ms[Bare].begin(), start_ms[Bare].end());
    std::printf(
        "  bare Qt's own runs: fastest %.1f ms, median %.1f ms, slowest %.1f ms "
        "(slowest / fastest %.2f)\n",
        *bare_min, bare, *bare_max, *bare_max / *bare_min);
    for (int r = Disk; r < Role_Count; ++r) {
        int above = 0;
        int above_median = 0;
        double worst = 0;
        double worst_median = 0;
        for (size_t i = 0; i < start_ms[r].size(); ++i) {
            const double ratio = start_ms[r][i] / start_ms[Bare][i];
            worst = std::max(worst, ratio);
            if (ratio > Run_Ratio_Goal) ++above;
            const double to_median = start_ms[r][i] / bare;
            worst_median = std::max(worst_median, to_median);
            if (to_median > Run_Ratio_Goal) ++above_median;
        }
        std::printf(
            "  client on %s / bare Qt, run by run: %d of %zu above %.1f (goal: none), "
            "worst %.2f; against bare Qt's median: %d above, worst %.2f\n",
            r == Disk ? "disk" : "tmpfs", above, start_ms[r].size(), Run_Ratio_Goal, worst,
            above_median, worst_median);
    }
    std::printf("  client on disk / on tmpfs: %.2f (goal <= 1.2)\n", disk / tmpfs);
    const double bare_rss = Median(rss_kb[Bare]);
    const double client_rss = Median(rss_kb[Tmpfs]);
    std::printf(
        "resident memory, connected and idle: client %.0f kB, bare Qt %.0f kB, ratio %.2f "
        "(goal <= 1.5)\n",
        client_rss, bare_rss, client_rss / bare_rss);
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--client") == 0) {
        const std::string marker = argv[2];
        int qt_argc = 1;
        return Run_Client(qt_argc, argv, marker);
    }
    const int repetitions = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::string marker = argc >= 3 ? argv[2] : QV_DEMO_MARKER;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    return Run_Driver(self, repetitions, marker);
}
