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

    // Under `lock`: when the next tick is due, and the engine's hold on tick wake-ups.
    // `changed` wakes the thread for a stop or a new hold.
    std::mutex lock;
    std::condition_variable changed;
    uint64_t next_tick_ms = 0;
    bool holding = false;
    std::optional<uint32_t> hold_until;  // while holding, the tick count that signals again
    uint32_t generation = 0;             // counts changes of the hold, so a wait sees them
    uint64_t sleeping_until_ms = 0;      // while the thread waits, when that wait ends; else 0

    // A program that exits without Timer_Stop still never destroys a running thread.
    ~TickThread() {
        run.store(false);
        changed.notify_all();
        if (thread.joinable()) thread.join();
    }
};

TickThread& Ticker() {
    static TickThread ticker;
    return ticker;
}

// The longest one sleep of a held tick thread, so it still looks at the clock now and then.
constexpr uint32_t Longest_Held_Sleep_Ms = 10000;

// Counts every whole tick that has come by now (lock held); how many.
uint32_t Count_Due_Ticks(TickThread& t, uint64_t now_ms) {
    if (now_ms < t.next_tick_ms) return 0;
    const auto due = static_cast<uint32_t>((now_ms - t.next_tick_ms) / Tick_Ms + 1);
    t.next_tick_ms += static_cast<uint64_t>(due) * Tick_Ms;
    g_ticks.fetch_add(due);
    g_idle_ticks.fetch_add(due);
    g_tick_flag.store(true);
    return due;
}

// True when a tick now wakes the engine (lock held).
bool Tick_Signals(const TickThread& t) {
    if (!t.holding) return true;
    return t.hold_until && static_cast<int32_t>(g_ticks.load() - *t.hold_until) >= 0;
}

// When the thread must next look (lock held): the next tick, or while held the tick that
// reaches the hold's count, so the ticks between are counted in one go.
uint64_t Next_Wake_Ms(const TickThread& t) {
    if (!t.holding) return t.next_tick_ms;
    if (!t.hold_until) return t.next_tick_ms + static_cast<uint64_t>(Longest_Held_Sleep_Ms);
    const auto left = static_cast<int32_t>(*t.hold_until - g_ticks.load());
    return t.next_tick_ms + (left > 1 ? static_cast<uint64_t>(left - 1) * Tick_Ms : 0);
}

// A change of the hold wakes the thread only when it must look earlier than its wait ends: a
// thread that is awake looks again before it sleeps, and a later look is made at the old one
// (lock held). Marks the change for the thread's wait.
bool Wake_For_Change(TickThread& t) {
    if (t.sleeping_until_ms == 0 || Next_Wake_Ms(t) >= t.sleeping_until_ms) return false;
    ++t.generation;
    return true;
}

// One tick every Tick_Ms on the installed clock. The thread sleeps until the next tick it
// must signal, never in slices: a stop or a new hold wakes it through `changed`.
void Tick_Thread_Body(TickThread* t) {
    Clock& clock = Platform_Clock();
    std::unique_lock<std::mutex> hold(t->lock);
    while (t->run.load()) {
        const uint64_t now = clock.Now_Ms();
        const uint64_t wake = Next_Wake_Ms(*t);
        if (now < wake) {
            const uint32_t generation = t->generation;
            const uint64_t wait = std::min<uint64_t>(wake - now, Longest_Held_Sleep_Ms);
            t->sleeping_until_ms = now + wait;
            clock.Wait_For(t->changed, hold, static_cast<uint32_t>(wait), [t, generation] {
                return !t->run.load() || t->generation != generation;
            });
            t->sleeping_until_ms = 0;
            continue;
        }
        if (Count_Due_Ticks(*t, now) > 0 && Tick_Signals(*t)) {
            hold.unlock();
            Event_Signal(EVENT_ID_TICK);
            hold.lock();
        }
    }
}

}  // namespace

int CreateEVent() {
    WakeupEvent& event = Event();
    std::lock_guard<std::mutex> hold(event.lock);
    event.pending = 0;
    event.signalled = false;
    return 0;
}

int Event_Signal(uint32_t id) {
    return Event_Signal_Count(id, 1);
}

int Event_Signal_Count(uint32_t /*id*/, int count) {
    if (count <= 0) return 0;
    WakeupEvent& event = Event();
    {
        std::lock_guard<std::mutex> hold(event.lock);
        event.pending += count;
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
    {
        std::lock_guard<std::mutex> state(ticker.lock);
        ticker.holding = false;
        ticker.hold_until.reset();
        ticker.next_tick_ms = Platform_Clock().Now_Ms() + Tick_Ms;
    }
    ticker.run.store(true);
    try {
        ticker.thread = std::thread(Tick_Thread_Body, &ticker);
    } catch (const std::system_error& e) {
        ticker.run.store(false);
        return Err_Report_At(__LINE__, __FILE__)(1, "Timer_Start(), err=%d\n", e.code().value());
    }
    return 0;
}

int Timer_Stop() {
    TickThread& ticker = Ticker();
    std::lock_guard<std::mutex> hold(ticker.control);
    {
        std::lock_guard<std::mutex> state(ticker.lock);
        ticker.run.store(false);
        ticker.holding = false;
    }
    ticker.changed.notify_all();
    if (ticker.thread.joinable()) ticker.thread.join();
    return 0;
}

void Timer_Hold_Wakeups(std::optional<uint32_t> until_tick) {
    TickThread& ticker = Ticker();
    {
        std::lock_guard<std::mutex> state(ticker.lock);
        if (!ticker.run.load()) return;
        ticker.holding = true;
        ticker.hold_until = until_tick;
        if (!Wake_For_Change(ticker)) return;
    }
    ticker.changed.notify_all();
}

void Timer_Release_Wakeups() {
    TickThread& ticker = Ticker();
    {
        std::lock_guard<std::mutex> state(ticker.lock);
        if (!ticker.holding) return;
        ticker.holding = false;
        ticker.hold_until.reset();
        // The ticks the held thread slept through are counted before anyone reads them.
        if (ticker.run.load()) Count_Due_Ticks(ticker, Platform_Clock().Now_Ms());
        if (!Wake_For_Change(ticker)) return;
    }
    ticker.changed.notify_all();
}
