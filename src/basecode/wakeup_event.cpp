#include "basecode/wakeup_event.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "basecode/err_report.h"
#include "platform/clock.h"

namespace {

// A manual-reset event with a count of unconsumed wake-ups. The event stays set while
// pending > 0, so a signal that lands between a consumer's wait and its reset is kept.
struct WakeupEvent {
    std::mutex lock;
    std::condition_variable changed;
    int pending = 0;  // never below 0
    bool signalled = false;
};

// Built on first use, so a signal from any thread before CreateEVent finds it.
WakeupEvent& Event() {
    static WakeupEvent event;
    return event;
}

std::atomic<uint32_t> g_ticks{0};
std::atomic<uint32_t> g_idle_ticks{0};
std::atomic<bool> g_tick_flag{false};

// The tick thread. Start and stop hold `control`, so the thread object is never replaced
// or joined by two callers at once; `run` is cleared only to end the thread.
struct TickThread {
    std::mutex control;
    std::thread thread;  // joinable from Timer_Start until Timer_Stop
    std::atomic<bool> run{false};

    // A program that exits without Timer_Stop still never destroys a running thread.
    ~TickThread() {
        run.store(false);
        if (thread.joinable()) thread.join();
    }
};

TickThread& Ticker() {
    static TickThread ticker;
    return ticker;
}

// Sleeps one tick through the installed clock, in slices so a stop is seen at once.
// False when the run flag was cleared meanwhile.
bool Sleep_One_Tick(const std::atomic<bool>& run) {
    Clock& clock = Platform_Clock();
    const uint64_t start = clock.Now_Ms();
    for (;;) {
        if (!run.load()) return false;
        const uint64_t slept = clock.Now_Ms() - start;
        if (slept >= Tick_Ms) return true;
        const uint64_t left = Tick_Ms - slept;
        clock.Sleep_Ms(
            static_cast<uint32_t>(left < Tick_Sleep_Slice_Ms ? left : Tick_Sleep_Slice_Ms));
    }
}

// A tick is a full sleep plus the signal, not a fixed rate: deadlines count ticks.
void Tick_Thread_Body(std::atomic<bool>* run) {
    while (Sleep_One_Tick(*run))
        Timer_Advance_Tick();
}

}  // namespace

int CreateEVent() {
    WakeupEvent& event = Event();
    std::lock_guard<std::mutex> hold(event.lock);
    event.pending = 0;
    event.signalled = false;
    return 0;
}

int Event_Signal(uint32_t /*id*/) {
    WakeupEvent& event = Event();
    {
        std::lock_guard<std::mutex> hold(event.lock);
        ++event.pending;
        event.signalled = true;
    }
    event.changed.notify_all();
    return 0;
}

int Event_Wait() {
    WakeupEvent& event = Event();
    std::unique_lock<std::mutex> hold(event.lock);
    event.changed.wait(hold, [&event] { return event.signalled; });
    return 1;
}

int Event_Wait_For(uint32_t timeout_ms) {
    WakeupEvent& event = Event();
    std::unique_lock<std::mutex> hold(event.lock);
    return event.changed.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                  [&event] { return event.signalled; })
               ? 1
               : 0;
}

namespace {

// The longest single wait on the clock, so a wait without a deadline still looks again.
constexpr uint64_t Longest_Wait_Us = 1000000;

// Waits on the event's condition through the installed clock until done() holds or the
// deadline; true when done() holds.
template <typename Done>
bool Wait_On_Clock(std::optional<uint64_t> deadline_us, Done done) {
    WakeupEvent& event = Event();
    Clock& clock = Platform_Clock();
    std::unique_lock<std::mutex> hold(event.lock);
    for (;;) {
        if (done()) return true;
        uint64_t slice = Longest_Wait_Us;
        if (deadline_us) {
            const uint64_t now = clock.Now_Us();
            if (now >= *deadline_us) return false;
            slice = std::min(slice, *deadline_us - now);
        }
        clock.Wait_For_Us(event.changed, hold, slice, done);
    }
}

}  // namespace

EventWaitEnd Event_Wait_Until(std::optional<uint64_t> deadline_us, bool (*stop)()) {
    WakeupEvent& event = Event();
    bool stopped = false;
    const bool ended = Wait_On_Clock(deadline_us, [&] {
        stopped = stop != nullptr && stop();
        return stopped || event.signalled;
    });
    if (!ended) return EventWaitEnd::Deadline;
    return stopped ? EventWaitEnd::Stopped : EventWaitEnd::Signalled;
}

int Event_Reset() {
    WakeupEvent& event = Event();
    std::lock_guard<std::mutex> hold(event.lock);
    if (event.pending > 0) --event.pending;
    if (event.pending == 0) event.signalled = false;
    return 0;
}

int Event_Pending() {
    WakeupEvent& event = Event();
    std::lock_guard<std::mutex> hold(event.lock);
    return event.pending;
}

uint32_t Timer_Deadline_Secs(uint32_t n) {
    return g_ticks.load() + Ticks_Per_Sec * n;
}

uint32_t Timer_Deadline_Ticks(uint32_t n) {
    return g_ticks.load() + n;
}

int Timer_Expired(uint32_t deadline) {
    return deadline < g_ticks.load() ? 1 : 0;
}

uint32_t Timer_Get_Ticks() {
    return g_ticks.load();
}

uint32_t Timer_Get_Idle_Ticks() {
    return g_idle_ticks.load();
}

void Timer_Reset_Idle_Ticks() {
    g_idle_ticks.store(0);
}

bool Timer_Take_Tick_Flag() {
    return g_tick_flag.exchange(false);
}

void Timer_Advance_Tick() {
    g_tick_flag.store(true);
    g_ticks.fetch_add(1);
    g_idle_ticks.fetch_add(1);
    Event_Signal(EVENT_ID_TICK);
}

int Timer_Start() {
    TickThread& ticker = Ticker();
    std::lock_guard<std::mutex> hold(ticker.control);
    if (ticker.thread.joinable()) return 0;
    g_ticks.store(0);
    g_idle_ticks.store(0);
    ticker.run.store(true);
    try {
        ticker.thread = std::thread(Tick_Thread_Body, &ticker.run);
    } catch (const std::system_error& e) {
        ticker.run.store(false);
        return Err_Report_At(__LINE__, __FILE__)(1, "Timer_Start(), err=%d\n", e.code().value());
    }
    return 0;
}

int Timer_Stop() {
    TickThread& ticker = Ticker();
    std::lock_guard<std::mutex> hold(ticker.control);
    ticker.run.store(false);
    if (ticker.thread.joinable()) ticker.thread.join();
    return 0;
}
