// Latency of a full 80x25 host screen, from the server's send to the view's paint, through
// the real threads: the client (application object, frame and view, the engine on its
// threads) runs in this process against qvsim on loopback. Once the session runs, a driver
// thread has qvsim send screen after screen (each as screen-data requests of a few rows, every
// row different from the screen before), and a hook on the view's paint lets the paint run,
// takes the time, and then checks that the page it painted shows the whole screen. The time
// runs from the call that hands qvsim the first request (its thread sends it at once) to the
// end of the first paint that shows the screen. Between screens the engine is left idle, as
// it is when a user waits for the next screen. Prints median, p90 and the spread, and qvsim's
// retransmissions and time-outs: screen data asks for no reply, so only the client's own ACK
// keeps the server's 16-packet window from filling; a screen that met a full window would wait
// for the server's time-out, which --fast-server shortens.
//
// Usage: screen_latency_bench [screens] [--fast-server]
// (Release build; QT_QPA_PLATFORM defaults to offscreen)
#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_text.h"
#include "host_screen.h"

#include "base_mfc/child_view.h"
#include "base_mfc/main_frame.h"
#include "base_mfc/quorvantel_app.h"
#include "basecode/engine_state.h"
#include "display/cdisplay.h"
#include "simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Rows = 25;
constexpr int Cols = 80;
constexpr int Default_Screens = 300;
constexpr int Warm_Up_Screens = 10;
constexpr auto Idle_Between = std::chrono::milliseconds(20);
constexpr auto Session_Settle = std::chrono::milliseconds(500);
constexpr auto Fault_Bound = std::chrono::seconds(20);
// qvsim's timings with --fast-server (those of the end-to-end tests): its retransmissions
// come soon, so a screen that waits for one shows the screen path rather than the time-out.
constexpr int64_t Fast_Retransmit_Ms = 25;
constexpr int64_t Fast_Ack_Delay_Ms = 5;

// Screen n as rows of exactly Cols characters; every row carries n. The last two columns
// stay blank, so each row ends in a blank run.
std::vector<std::string> Screen_Rows(int n) {
    static const char* const items[] = {"FROZEN PEAS 2.5KG BAG", "FISH FINGERS 30PK",
                                        "ICE CREAM VANILLA 2L", "MIXED VEG 1KG",
                                        "CHICKEN WINGS 1.5KG"};
    std::vector<std::string> rows;
    rows.push_back(Format(" QVWMS RF   PICKING   SCREEN %06d        WHSE 01   USER PICKER07", n));
    for (int r = 1; r < Rows - 1; ++r)
        rows.push_back(Format("%03d F-%02d-%02d 4711-%04d   %-22s %3d CS      #%06d", r, 12 + r / 4,
                              r % 4 * 3 + 1, (n * 7 + r) % 10000, items[(n + r) % 5],
                              (n + r * 5) % 97, n));
    rows.push_back(Format(" F3=Exit  F5=Skip  F7=Short  F8=Next  F12=Cancel      %06d", n));
    for (std::string& row : rows)
        row.resize(Cols, ' ');
    return rows;
}

// Watches the view's paints on the window thread. While a screen is expected, each paint of
// the view runs inside the hook, is timed at its end and then checked against the screen.
class PaintWatch final : public QObject {
  public:
    void Expect(int screen, std::vector<std::string> rows) {
        std::lock_guard<std::mutex> hold(lock_);
        rows_ = std::move(rows);
        expected_ = screen;
        shown_ = -1;
    }
    // The end of the paint that showed the screen; false after the bound.
    bool Wait_Shown(int screen, Clock::time_point* painted) {
        std::unique_lock<std::mutex> hold(lock_);
        if (!changed_.wait_for(hold, Fault_Bound, [&] { return shown_ == screen; })) return false;
        *painted = painted_;
        return true;
    }
    int64_t Paints() const { return paints_.load(); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        CQuorvantelApp* app = The_App();
        CMainFrame* frame = app != nullptr ? app->Main_Frame() : nullptr;
        CChildView* view = frame != nullptr ? frame->View() : nullptr;
        if (view == nullptr || watched != view || view->Display() == nullptr) return false;
        // The view paints now, so the time taken is its paint's end; the check comes after.
        static_cast<QObject*>(view)->event(event);
        const Clock::time_point end = Clock::now();
        paints_.fetch_add(1);
        std::lock_guard<std::mutex> hold(lock_);
        if (expected_ >= 0 && shown_ != expected_ && Shows(*view->Display())) {
            shown_ = expected_;
            painted_ = end;
            changed_.notify_all();
        }
        return true;
    }

  private:
    // The caller holds lock_. The last row first: it comes in the last request.
    bool Shows(CDisplay& display) const {
        ScreenPages& pages = display.Pages();
        if (pages.Rows() < Rows || pages.Cols() < Cols) return false;
        for (int i = 0; i < Rows; ++i) {
            const int row = Rows - 1 - i;
            const std::string& want = rows_[static_cast<size_t>(row)];
            for (int column = 0; column < Cols; ++column) {
                const uint32_t c =
                    pages.Display_Read_Cell(0, row, column, nullptr, nullptr, nullptr);
                if (c != static_cast<uint8_t>(want[static_cast<size_t>(column)])) return false;
            }
        }
        return true;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> rows_;
    int expected_ = -1;
    int shown_ = -1;
    Clock::time_point painted_;
    std::atomic<int64_t> paints_{0};
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto at = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

struct Results {
    std::vector<double> latency_us;
    int requests_per_screen = 0;
    int64_t paints = 0;
    std::string error;
};

// The driver thread: waits for the session, sends the screens and waits for each to show.
void Drive(qvsim::Simulator& sim, PaintWatch& watch, int screens, Results* results) {
    const Clock::time_point give_up = Clock::now() + Fault_Bound;
    while (!(Client_Is_Connected() != 0 && Client_Get_State() == CLIENT_SESSION &&
             sim.Session_Running())) {
        if (Clock::now() > give_up) {
            results->error = "the session did not come up";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(Session_Settle);
    const int64_t paints_before = watch.Paints();
    for (int n = 0; n < Warm_Up_Screens + screens; ++n) {
        const std::vector<std::string> rows = Screen_Rows(n);
        const std::vector<qvsim::ServiceRequest> requests =
            bench::Screen_Requests(bench::Host_Screen_Of_Text(rows));
        if (n == 0) results->requests_per_screen = static_cast<int>(requests.size());
        watch.Expect(n, rows);
        const Clock::time_point sent = Clock::now();
        for (const qvsim::ServiceRequest& r : requests) {
            std::string error;
            if (!sim.Send_Service(r, &error)) {
                results->error = "qvsim: " + error;
                return;
            }
        }
        Clock::time_point painted;
        if (!watch.Wait_Shown(n, &painted)) {
            results->error = Format("screen %d was never painted whole", n);
            return;
        }
        if (n >= Warm_Up_Screens)
            results->latency_us.push_back(
                std::chrono::duration<double, std::micro>(painted - sent).count());
        std::this_thread::sleep_for(Idle_Between);
    }
    results->paints = watch.Paints() - paints_before;
}

// A private program folder aimed at qvsim, so settings and logs stay out of the user's home.
bool Make_Home(const std::filesystem::path& home, uint16_t sim_port) {
    namespace fs = std::filesystem;
    std::error_code failed;
    for (const char* sub : {"config", "data", "runtime"})
        fs::create_directories(home / sub, failed);
    if (failed) return false;
    fs::permissions(home / "runtime", fs::perms::owner_all, failed);
    std::ofstream(home / "quorvant.ini")
        << "[defaults]\r\nuse_virtualstore=0\r\nhost_ip=127.0.0.1\r\nhost_port=" << sim_port
        << "\r\nalways_connect=1\r\nclient_session_port=0\r\nclient_query_port=0\r\n"
           "tftp_port=0\r\nstartup_delay=0\r\nfixed_rows_session1="
        << Rows << "\r\nfixed_cols_session1=" << Cols << "\r\n";
    setenv("QUORVANTEL_HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    setenv("QUORVANTEL_SANDBOX", "1", 1);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int screens = Default_Screens;
    bool fast_server = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--fast-server")
            fast_server = true;
        else
            screens = std::max(1, std::atoi(argv[i]));
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    qvsim::SimOptions options;
    options.log_sink = [](const std::string&) {};
    if (fast_server) {
        options.timings.retransmit_timeout_ms = Fast_Retransmit_Ms;
        options.timings.ack_delay_ms = Fast_Ack_Delay_Ms;
    }
    qvsim::Simulator sim(options);
    std::string error;
    if (!sim.Open(&error) || !sim.Start(&error)) {
        std::fprintf(stderr, "screen_latency_bench: qvsim: %s\n", error.c_str());
        return 1;
    }
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("qv-latency-bench-" + std::to_string(getpid()));
    if (!Make_Home(home, sim.Port())) {
        std::fprintf(stderr, "screen_latency_bench: no temporary folder\n");
        return 1;
    }

    Results results;
    int status = 0;
    {
        int qt_argc = 1;
        CQuorvantelApp app(qt_argc, argv);
        PaintWatch watch;
        app.Application().installEventFilter(&watch);
        std::thread driver([&] {
            Drive(sim, watch, screens, &results);
            // Closing the frame ends the application's run.
            QMetaObject::invokeMethod(
                &app.Application(),
                [] {
                    CQuorvantelApp* a = The_App();
                    if (a != nullptr && a->Main_Frame() != nullptr) a->Main_Frame()->close();
                },
                Qt::QueuedConnection);
        });
        status = app.Run();
        driver.join();
    }
    const qvsim::SimStats stats = sim.Stats();
    sim.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);

    if (!results.error.empty()) {
        std::fprintf(stderr, "screen_latency_bench: %s\n", results.error.c_str());
        return 1;
    }
    const std::vector<double>& v = results.latency_us;
    std::printf("screens                     %zu (after %d warm-up), %dx%d, %d requests each\n",
                v.size(), Warm_Up_Screens, Cols, Rows, results.requests_per_screen);
    std::printf("send to painted, median     %.1f us\n", Percentile(v, 0.5));
    std::printf("send to painted, p90        %.1f us\n", Percentile(v, 0.9));
    std::printf("send to painted, min / max  %.1f / %.1f us\n", Percentile(v, 0), Percentile(v, 1));
    std::printf("view paints per screen      %.2f\n",
                v.empty() ? 0.0
                          : static_cast<double>(results.paints) /
                                static_cast<double>(v.size() + Warm_Up_Screens));
    std::printf("server: datagrams out %llu, data %llu, retransmitted %llu, time-outs %llu\n",
                static_cast<unsigned long long>(stats.datagrams_out),
                static_cast<unsigned long long>(stats.transport.data_out),
                static_cast<unsigned long long>(stats.transport.retransmitted),
                static_cast<unsigned long long>(stats.transport.timeouts));
    return status == 0 ? 0 : 1;
}
