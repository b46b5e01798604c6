#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace {

SystemClock g_system_clock;
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& Platform_Clock() {
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c != nullptr ? *c : g_system_clock;
}

void Platform_Set_Clock(Clock* clock) {
    g_clock.store(clock, std::memory_order_release);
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
    DateTime dt;
    dt.year = parts.tm_year + 1900;
    dt.month = parts.tm_mon + 1;
    dt.day = parts.tm_mday;
    dt.hour = parts.tm_hour;
    dt.minute = parts.tm_min;
    dt.second = parts.tm_sec;
    dt.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return dt;
}

void SystemClock::Sleep_Ms(uint32_t ms) {
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    timespec rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR)
        req = rem;
}

bool SystemClock::Wait_For(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           uint32_t timeout_ms, const std::function<bool()>& done) {
    return cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
}
