// The whole engine against a burst of the largest screens a datagram carries, sent by qvsim as
// fast as its window lets them go. The window side applies the display mailbox as the main
// frame does, on a thread of its own whenever a post announces it, so the screens' display
// messages pile up in the mailbox pool that the datagrams need too. Every screen must still
// arrive once and in order, with nothing dropped (qvsim never sends one again) and no error
// line in the client's log.
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "network/packet_transport.h"
#include "network/udp_socket.h"
#include "support/scaled_clock.h"

namespace {

constexpr int Screens = 64;
constexpr int Service_Screen = 14;
constexpr int Run_Bound_Ms = 60000;  // real-time bound of the run; reached only on a fault
constexpr int Tick_Ms = 100;
// The fields ahead of the screen data: row, column and the data's length.
constexpr size_t Fields_Head_Bytes = sizeof("00~00~0000~") - 1;
// The record around the screen data: the nine-byte head and "~", the fields' head, and "~".
constexpr size_t Record_Overhead = qvsim::Request_Head_Bytes + 1 + Fields_Head_Bytes + 1;
constexpr size_t Data_Bytes =
    static_cast<size_t>(DATAGRAM_MAX_BYTES - NET_HEADER_BYTES) - Record_Overhead;

// The screen's data: its name, then letters up to the size that fills the datagram.
std::string Screen_Fields(int n) {
    char head[32];
    std::snprintf(head, sizeof(head), "00~00~%04zu~SCREEN %04d ", Data_Bytes, n);
    std::string fields(head);
    while (fields.size() < Fields_Head_Bytes + Data_Bytes)
        fields += static_cast<char>('a' + fields.size() % 26);
    return fields + "~";
}

// The window side as the main frame runs it: a post of UWM_DISPLAY_MSG has the whole display
// mailbox applied later on the window's thread; a send is handled as on that thread (never
// beside a drain). Everything else goes to the recording port and its fake screen.
class FrameWindow final : public WindowPort {
  public:
    FrameWindow(RecordingWindowPort& recording, FakeScreen& screen)
        : recording_(recording), screen_(screen), thread_([this] { Run(); }) {
        Set_Window_Port(this);
    }
    ~FrameWindow() override {
        Set_Window_Port(&recording_);
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    bool Post(WindowTarget target, uint32_t msg, WPARAM wparam, LPARAM lparam,
              std::unique_ptr<WindowPayload> payload) override {
        if (msg != UWM_DISPLAY_MSG)
            return recording_.Post(target, msg, wparam, lparam, std::move(payload));
        {
            std::lock_guard<std::mutex> hold(lock_);
            posted_ = true;
        }
        wake_.notify_all();
        return true;
    }
    LRESULT Send(WindowTarget target, uint32_t msg, WPARAM wparam, LPARAM lparam,
                 WindowPayload* payload) override {
        std::lock_guard<std::mutex> window(window_);
        if (msg == UWM_DISPLAY_MSG) return screen_.Apply_Display_Mailbox(lparam);
        return recording_.Send(target, msg, wparam, lparam, payload);
    }
    bool Drains_Display_Mailbox() const override { return true; }

  private:
    void Run() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [this] { return stop_ || posted_; });
            if (stop_) return;
            posted_ = false;
            hold.unlock();
            {
                std::lock_guard<std::mutex> window(window_);
                screen_.Apply_Display_Mailbox(0);
            }
            hold.lock();
        }
    }

    RecordingWindowPort& recording_;
    FakeScreen& screen_;
    std::mutex window_;  // held while the window thread handles a message
    std::mutex lock_;    // posted_ and stop_
    std::condition_variable wake_;
    bool posted_ = false;
    bool stop_ = false;
    std::thread thread_;
};

class ScreenBurstE2eTest : public EngineE2eTest {
  protected:
    qvsim::SimOptions Sim_Options() override {
        qvsim::SimOptions options = EngineE2eTest::Sim_Options();
        // qvsim's own timings, and no resend for a sync of the client's that crosses a window on
        // its way: only a packet the client lost is sent again.
        options.timings = qvsim::TransportTimings{};
        options.timings.resend_on_lagging_syn = false;
        return options;
    }
    void SetUp() override {
        EngineE2eTest::SetUp();
        tick_period_ms_ = Tick_Ms;
    }
    void TearDown() override {
        Stop_Engine();
        window_.reset();
        EngineE2eTest::TearDown();
    }

    // The screens' names in the order their text reached the screen.
    std::vector<int> Screens_Shown() const {
        std::vector<int> shown;
        for (const DisplayTextFields& t : screen_.Texts()) {
            int n = -1;
            const std::string text(t.text, t.count);
            if (std::sscanf(text.c_str(), "SCREEN %d", &n) == 1) shown.push_back(n);
        }
        return shown;
    }

    ScaledClock real_time_{1};
    std::unique_ptr<FrameWindow> window_ = std::make_unique<FrameWindow>(port_, screen_);
};

TEST_F(ScreenBurstE2eTest, EveryFullSizeScreenArrivesWithoutAResendOrAnErrorLine) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session());
    const qvsim::SimStats before = sim_->Stats();
    for (int i = 0; i < Screens; ++i) {
        const std::string request = Send(Service_Screen, Screen_Fields(i));
        ASSERT_EQ(request.size() + NET_HEADER_BYTES, static_cast<size_t>(DATAGRAM_MAX_BYTES));
    }
    ASSERT_TRUE(Eventually([&] { return sim_->Stats().outstanding == 0; }, Run_Bound_Ms));
    ASSERT_TRUE(Eventually([&] { return Screens_Shown().size() >= Screens; }));

    std::vector<int> all;
    for (int i = 0; i < Screens; ++i)
        all.push_back(i);
    EXPECT_EQ(Screens_Shown(), all);
    const qvsim::SimStats after = sim_->Stats();
    EXPECT_EQ(after.transport.data_out - before.transport.data_out, static_cast<uint64_t>(Screens));
    EXPECT_EQ(after.transport.retransmitted, before.transport.retransmitted);
    const std::string log = Log();
    EXPECT_EQ(log.find("e=604"), std::string::npos)
        << "a datagram was dropped for want of a buffer";
    EXPECT_EQ(log.find(":[e] "), std::string::npos) << log;
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION);
}

}  // namespace
