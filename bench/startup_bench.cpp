// Start-up and resident memory of the client against a bare Qt Widgets program.
//
// Each repetition starts this driver again as a child in one of two roles and times it from
// the spawn to the moment the child reports its first screen painted:
//  - baseline: a QApplication with one window that paints one line of text;
//  - client: the whole client (the application object, its frame and view, the engine on its
//    threads), pointed at `qvsim --demo` on loopback, until the view has painted the signed-on
//    screen (page 0 shows the marker text after the session came up).
// Both then idle for a second and report their resident memory. The roles alternate, and
// the ratios come from the medians of the same interleaved repetitions. Run it from a Release
// build: build/release/bench/startup_bench [repetitions] [marker]
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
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
#include <functional>
#include <string>
#include <vector>

#include "base_mfc/child_view.h"
#include "base_mfc/main_frame.h"
#include "base_mfc/quorvantel_app.h"
#include "basecode/engine_state.h"
#include "display/cdisplay.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Idle_Before_Rss_Ms = 1000;
constexpr int Child_Bound_Ms = 30000;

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

// ---- Baseline ----

class TextWindow final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.setPen(Qt::white);
        painter.drawText(20, 40, QStringLiteral("Sign on"));
        if (!painted_) {
            painted_ = true;
            QTimer::singleShot(0, this, [this] {
                Report("painted\n");
                Report_Rss_Later(this, [] { QApplication::quit(); });
            });
        }
    }

  private:
    bool painted_ = false;
};

int Run_Baseline(int argc, char** argv) {
    QApplication app(argc, argv);
    TextWindow window;
    window.resize(640, 480);
    window.show();
    return app.exec();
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

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int Run_Driver(const char* self, int repetitions, const std::string& marker) {
    namespace fs = std::filesystem;
    const fs::path work =
        fs::temp_directory_path() / ("qv-startup-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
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

    std::vector<double> base_ms, client_ms, base_rss, client_rss;
    for (int i = 0; i < repetitions; ++i) {
        Sample base, client;
        if (!Run_Child({self, "--baseline"}, Base_Env(), &base)) {
            std::fprintf(stderr, "startup_bench: the baseline failed\n");
            break;
        }
        const fs::path home = work / ("run" + std::to_string(i));
        fs::create_directories(home / "config");
        fs::create_directories(home / "data");
        fs::create_directories(home / "runtime");
        fs::permissions(home / "runtime", fs::perms::owner_all);
        std::ofstream(home / "quorvant.ini")
            << "[defaults]\r\nuse_virtualstore=0\r\nhost_ip=127.0.0.1\r\nhost_port=" << port
            << "\r\nalways_connect=1\r\nclient_session_port=0\r\nclient_query_port=0\r\n";
        std::vector<std::string> env = Base_Env();
        env.push_back("QUORVANTEL_HOME=" + home.string());
        env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
        env.push_back("XDG_DATA_HOME=" + (home / "data").string());
        env.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
        env.push_back("QUORVANTEL_SANDBOX=1");
        if (!Run_Child({self, "--client", marker}, env, &client)) {
            std::fprintf(stderr, "startup_bench: the client did not show the signed-on screen\n");
            break;
        }
        base_ms.push_back(base.start_ms);
        client_ms.push_back(client.start_ms);
        base_rss.push_back(static_cast<double>(base.rss_kb));
        client_rss.push_back(static_cast<double>(client.rss_kb));
        std::printf("rep %d: baseline %.1f ms %ld kB, client %.1f ms %ld kB\n", i + 1,
                    base.start_ms, base.rss_kb, client.start_ms, client.rss_kb);
    }
    kill(sim.pid, SIGTERM);
    int status = 0;
    waitpid(sim.pid, &status, 0);
    close(sim.out);
    fs::remove_all(work);
    if (client_ms.empty()) return 1;
    const double b_ms = Median(base_ms), c_ms = Median(client_ms);
    const double b_rss = Median(base_rss), c_rss = Median(client_rss);
    std::printf(
        "start-up to the first screen: client %.1f ms, bare Qt %.1f ms, ratio %.2f "
        "(goal <= 2)\n",
        c_ms, b_ms, c_ms / b_ms);
    std::printf(
        "resident memory, connected and idle: client %.0f kB, bare Qt %.0f kB, ratio "
        "%.2f (goal <= 1.5)\n",
        c_rss, b_rss, c_rss / b_rss);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--baseline") == 0) return Run_Baseline(argc, argv);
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
