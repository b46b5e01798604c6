// The whole engine on its own client thread against qvsim: client start, the state machine,
// the network pump and the out-of-sync manager, client stop. Ticks come from the test's own
// tick source instead of the tick thread, so the test decides when time moves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzwinapi.h"
#include "display/display_msg.h"
#include "engine/client_run.h"
#include "engine/client_start.h"
#include "engine/client_thread.h"
#include "engine/device.h"
#include "engine/echo_run.h"
#include "engine/keyboard_task.h"
#include "network/connect.h"
#include "network/net_pump.h"
#include "network/packet_transport.h"
#include "network/tftp_daemon.h"
#include "platform/clock.h"
#include "platform/host_resolver.h"
#include "platform/ui_messages.h"
#include "records.h"
#include "sim_helpers.h"
#include "simulator.h"
#include "support/fake_clock.h"
#include "support/fake_screen.h"
#include "support/fault_bound.h"
#include "support/fresh_mailboxes.h"
#include "support/loopback_udp.h"
#include "support/recording_window_port.h"
#include "support/test_home.h"

using RealClock = std::chrono::steady_clock;

inline constexpr int Poll_Ms = 1;

// The client's session counts as stopped once the master loop has left.
inline bool Engine_Ended() {
    return Master_Get_State() == MASTER_EXIT;
}

class EngineE2eTest : public QvTest {
  protected:
    void SetUp() override {
        Logger_Init();
        Win_Create_Display_Mbx();
        Screen_Set_Last_Row(23);
        Screen_Set_Last_Col(79);
        // The device's type and name are taken again at the engine's first start.
        Device_Set_Type("");
        ClientStartSeams& start = Client_Start_Seams();
        start.tick_start = [] { return 0; };
        start.tick_stop = [] { return 0; };
        Client_Run_Set_Observer([this](int state) {
            window_full_ = !Net_Tx_Has_Room();
            std::lock_guard<std::mutex> hold(lock_);
            if (states_.empty() || states_.back() != state) states_.push_back(state);
        });
        App_Idle_Flag = true;
        Start_Ticker();
    }

    void TearDown() override {
        if (HasFailure()) {
            std::cerr << "client log:\n" << Log() << "\nqvsim log:\n" << Sim_Log();
            std::cerr << "states:";
            for (int s : States())
                std::cerr << ' ' << s;
            std::cerr << '\n';
        }
        Stop_Engine();
        if (release_lookup_) *release_lookup_ = true;
        Platform_Set_Name_Lookup(nullptr);
        Stop_Ticker();
        Client_Run_Set_Observer(nullptr);
        Tftpd_Set_Observer({});
        if (sim_) sim_->Stop();
        Win_Delete_Display_Mbx();
        Client_Start_Seams() = ClientStartSeams{};
        Logger_Term();
        sim_.reset();
    }

    // ---- The tick source ----

    // One tick every period of real time while running; Hold() stops time.
    void Start_Ticker() {
        ticker_ = std::thread([this] {
            while (!ticker_stop_.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(tick_period_ms_.load()));
                std::lock_guard<std::mutex> hold(tick_lock_);
                if (ticking_) Timer_Advance_Tick();
            }
        });
    }
    // No tick of the ticker's comes after this returns: one it had decided on is already in.
    void Hold() {
        std::lock_guard<std::mutex> hold(tick_lock_);
        ticking_ = false;
    }
    void Stop_Ticker() {
        ticker_stop_ = true;
        if (ticker_.joinable()) ticker_.join();
    }

    // ---- qvsim and the engine ----

    // qvsim's options before it starts (a test may change its timings).
    virtual qvsim::SimOptions Sim_Options() { return Fast_Sim_Options(&lock_, &sim_log_); }

    void Start_Sim() {
        sim_ = std::make_unique<qvsim::Simulator>(Sim_Options());
        std::string error;
        ASSERT_TRUE(sim_->Open(&error)) << error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }

    // quorvant.ini aimed at qvsim with ephemeral client ports, `lines` first (the first of
    // two lines of one setting is the one read). The login waits ten minutes of the client's
    // time for each answer: its ticks come fast here, and its usual ten seconds would be half
    // a second of real time, which a loaded machine's qvsim thread can miss.
    void Write_Settings(const std::string& lines) {
        home_.Write_File(
            "quorvant.ini",
            "[defaults]\r\n" + lines +
                "connect_timeout=600\r\nsession_timeout=600\r\n"
                "host_ip=127.0.0.1\r\nhost_port=" +
                std::to_string(sim_->Port()) +
                "\r\nclient_session_port=0\r\nclient_query_port=0\r\n"
                "tx_queue_throttle=0\r\nsync_ping_interval=0\r\n" +
                (lines.find("tftp_port=") == std::string::npos ? "tftp_port=0\r\n" : ""));
        ASSERT_EQ(Config_Load_All(0), 0);
    }

    void Start_Engine(const std::string& lines = "") {
        ASSERT_NO_FATAL_FAILURE(Start_Sim());
        ASSERT_NO_FATAL_FAILURE(Write_Settings(lines));
        ASSERT_EQ(Client_Thread_Start(), 0);
    }

    // The close path's own waits run on the fake clock and give up at once; wait for the
    // thread in real time first, so no engine outlives its test.
    void Stop_Engine() {
        Client_Thread_Stop();
        Eventually([] { return Client_Thread_Get_Id() == 0; });
        quorvantel_thread();
    }

    // Asks the engine to stop and waits for its master loop to end; the real time it took.
    std::optional<int64_t> Stop_And_Time() {
        const auto begin = RealClock::now();
        Client_Thread_Stop();
        if (!Eventually(Engine_Ended)) return std::nullopt;
        const auto taken = RealClock::now() - begin;
        Eventually([] { return Client_Thread_Get_Id() == 0; });
        quorvantel_thread();
        return std::chrono::duration_cast<std::chrono::milliseconds>(taken).count();
    }

    // Polls cond in real time until it holds or the fault bound passes.
    static bool Eventually(const std::function<bool()>& cond, int bound_ms = Fault_Bound_Ms) {
        return Wait_Until(cond, bound_ms);
    }

    // A key as the window side hands it over: its virtual key and its character.
    static void Key(uint32_t vkey, uint32_t character) {
        KeyRecord r;
        r.message = 0x100;
        r.vkey = vkey;
        r.vkey_raw = vkey;
        r.character = character;
        ASSERT_EQ(Win_Send_Key(r), 0);
    }

    // The send window was full at the start of the client thread's last pass.
    bool Window_Full() const { return window_full_.load(); }

    bool Reaches(int state) {
        return Eventually([this, state] { return Seen(state); });
    }

    // ---- What the engine did ----

    std::vector<int> States() {
        std::lock_guard<std::mutex> hold(lock_);
        return states_;
    }
    bool Seen(int state) {
        const std::vector<int> s = States();
        return std::find(s.begin(), s.end(), state) != s.end();
    }
    // True when `path` appears in the states seen, in this order (other states between).
    bool Went_Through(const std::vector<int>& path) {
        const std::vector<int> s = States();
        size_t at = 0;
        for (int state : s)
            if (at < path.size() && state == path[at]) ++at;
        return at == path.size();
    }
    void Forget_States() {
        std::lock_guard<std::mutex> hold(lock_);
        states_.clear();
    }

    // The key as the view hands it over: into the key mailbox, for the keyboard task.
    static void Press(KeyCode key) { Keyb_Send_Key_Code(key); }

    std::string Log() const {
        Log_Flush();
        return home_.Read_File("quorvant.log");
    }
    bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
    std::string Sim_Log() {
        std::lock_guard<std::mutex> hold(lock_);
        return sim_log_;
    }

    std::string Send(int number, const std::string& fields) {
        return Sim_Send(*sim_, number, fields);
    }
    bool Answered(const std::string& request) const {
        return Sim_Answer_To(*sim_, request).has_value();
    }
    // Runs until qvsim has the client's answer to request; nullopt when it never comes.
    std::optional<std::string> Answer(const std::string& request) {
        std::optional<std::string> answer;
        Eventually([&] {
            answer = Sim_Answer_To(*sim_, request);
            return answer.has_value();
        });
        return answer;
    }

    bool Text_On_Screen(const std::string& text) {
        for (int page = 0; page < FakeScreen::Pages; ++page)
            if (screen_.Text(page).find(text) != std::string::npos) return true;
        return false;
    }

    // Brings the engine from start to a running session.
    void Connect_Session(const std::string& lines = "") {
        ASSERT_NO_FATAL_FAILURE(Start_Engine(lines));
        ASSERT_TRUE(Reaches(CLIENT_OFFLINE));
        Client_Request_Connect();
        ASSERT_TRUE(Eventually([] { return Client_Is_Connected() != 0; }));
        ASSERT_TRUE(Eventually([this] { return sim_->Session_Running(); }));
        ASSERT_TRUE(Reaches(CLIENT_SESSION));
    }

    FreshMailboxes mailboxes_;
    FakeClock clock_;
    RecordingWindowPort port_;
    FakeScreen screen_{port_};
    std::unique_ptr<qvsim::Simulator> sim_;

    std::thread ticker_;
    std::atomic<bool> ticker_stop_{false};
    std::mutex tick_lock_;  // a tick and Hold() exclude each other
    bool ticking_ = true;
    std::atomic<int> tick_period_ms_{5};
    std::atomic<bool> window_full_{false};

    std::mutex lock_;  // what qvsim's thread and the client thread write
    std::string sim_log_;
    std::vector<int> states_;
    std::shared_ptr<std::atomic<bool>> release_lookup_;
};
