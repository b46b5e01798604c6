/*
 * Supplies time, sleeps and timed waits through one replaceable clock, and converts between
 * calendar fields, struct tm and second counts. Intervals come from the monotonic clock and dates
 * from the real-time clock, so a change of the date does not disturb measured intervals. The
 * conversions keep no state and do not use the installed clock.
 */
#include "platform/clock.h"

#include <sys/prctl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace {

SystemClock g_system_clock;
// Null stands for the system clock. Release on store and acquire on load make a test clock's
// set-up visible to a thread that sees its pointer.
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& Platform_Clock() {
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c != nullptr ? *c : g_system_clock;
}

bool Platform_Clock_Is_System() {
    return g_clock.load(std::memory_order_acquire) == nullptr;
}

void Platform_Set_Clock(Clock* clock) {
    g_clock.store(clock, std::memory_order_release);
}

// struct tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
std::tm Date_Time_To_Tm(const DateTime& t) {
    tm parts{};
    parts.tm_year = t.year - 1900;
    parts.tm_mon = t.month - 1;
    parts.tm_mday = t.day;
    parts.tm_hour = t.hour;
    parts.tm_min = t.minute;
    parts.tm_sec = t.second;
    return parts;
}

DateTime Date_Time_From_Tm(const std::tm& parts, int millisecond) {
    DateTime t;
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec;
    t.millisecond = millisecond;
    return t;
}

int64_t Date_Time_Seconds(const DateTime& t) {
    // timegm may normalise the fields it is given, so it works on a copy. Day 32 of January counts
    // as 1 February.
    tm parts = Date_Time_To_Tm(t);
    return static_cast<int64_t>(timegm(&parts));
}

// 86400 gives 2 January 1970, 00:00:00.
DateTime Date_Time_From_Seconds(int64_t seconds) {
    const time_t when = static_cast<time_t>(seconds);
    tm parts{};
    gmtime_r(&when, &parts);
    return Date_Time_From_Tm(parts);
}

uint64_t SystemClock::Now_Ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

DateTime SystemClock::Local_Time() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    localtime_r(&ts.tv_sec, &parts);
    return Date_Time_From_Tm(parts, static_cast<int>(ts.tv_nsec / 1000000));
}

void SystemClock::Sleep_Ms(uint32_t ms) {
    // The split keeps the nanoseconds below one second, as nanosleep requires: 1500 ms becomes 1 s
    // and 500000000 ns.
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    timespec rem{};
    // A signal ends nanosleep early; sleeping on for the remainder keeps the total from falling
    // short.
    while (nanosleep(&req, &rem) != 0 && errno == EINTR)
        req = rem;
}

// The lock is released while waiting and held again whenever done runs and on return. A wake-up
// with done still false goes back to waiting for the time left.
bool SystemClock::Wait_For(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           uint32_t timeout_ms, const std::function<bool()>& done) {
    return cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
}

// Reads the same clock as Now_Ms, so the two can be compared after scaling.
uint64_t SystemClock::Now_Us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// Overrides the rounding of the base class: 250 us stays 250 us here instead of becoming 1 ms.
bool SystemClock::Wait_For_Us(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                              uint64_t timeout_us, const std::function<bool()>& done) {
    return cv.wait_for(lock, std::chrono::microseconds(timeout_us), done);
}

void Platform_Tighten_Timer_Slack() {
    // 1 ns is the least slack the kernel takes; 0 would mean "the default" again.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}
