#include "basecode/wakeup_event.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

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
