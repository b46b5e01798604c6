// The one source of time for the engine: a millisecond clock (with a microsecond reading
// for the pacing of datagrams), the wall-clock date and sleeps. Tests install a fake that advances
// only when told to (or when slept on).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>

#include "platform/win_types.h"

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds from an arbitrary start; never goes back.
    virtual uint64_t Now_Ms() = 0;
    // Local calendar time with milliseconds.
    virtual DateTime Local_Time() = 0;
    // Sleeps the calling thread.
    virtual void Sleep_Ms(uint32_t ms) = 0;
    // Waits on cv (lock held) until done() holds or timeout_ms pass; returns done().
    virtual bool Wait_For(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                          uint32_t timeout_ms, const std::function<bool()>& done) = 0;
    // Microseconds on the count of Now_Ms. A clock that counts whole milliseconds gives
    // Now_Ms() * 1000.
    virtual uint64_t Now_Us() { return Now_Ms() * 1000; }
    // Wait_For with a time-out in microseconds; a clock that counts whole milliseconds
    // rounds it up.
    virtual bool Wait_For_Us(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                             uint64_t timeout_us, const std::function<bool()>& done) {
        const uint64_t ms = (timeout_us + 999) / 1000;
        return Wait_For(cv, lock, ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms), done);
    }
};

// The installed clock (the system clock unless a test installed another).
Clock& Platform_Clock();
// Installs a clock; nullptr puts the system clock back. The caller keeps ownership and
// must keep it alive while installed.
void Platform_Set_Clock(Clock* clock);

// True while the system clock is installed (no test clock): waits may then use the kernel's
// own timed waits on a descriptor.
bool Platform_Clock_Is_System();

// Shorthands through the installed clock.
inline uint64_t Platform_Now_Ms() {
    return Platform_Clock().Now_Ms();
}
inline uint64_t Platform_Now_Us() {
    return Platform_Clock().Now_Us();
}
inline void Platform_Sleep(uint32_t ms) {
    Platform_Clock().Sleep_Ms(ms);
}
// Milliseconds the system has been up: the system clock counts from the system's start.
inline uint64_t Platform_Uptime_Ms() {
    return Platform_Clock().Now_Ms();
}
// The calling thread's timed waits end as close to their deadline as the kernel allows: its
// default timer slack (50 us a wait) would stretch every 1 ms gap between paced datagrams.
// Touches only the calling thread.
void Platform_Tighten_Timer_Slack();
// Milliseconds as a 32-bit count that wraps, like a system tick count.
inline uint32_t Platform_Tick_Count() {
    return static_cast<uint32_t>(Platform_Now_Ms());
}

// DateTime and struct tm field by field; the millisecond is not carried into tm.
std::tm Date_Time_To_Tm(const DateTime& t);
DateTime Date_Time_From_Tm(const std::tm& parts, int millisecond = 0);
// The calendar fields read as UTC, so that sums and differences of these counts are plain
// calendar arithmetic untouched by time zone or daylight saving; the millisecond is dropped.
int64_t Date_Time_Seconds(const DateTime& t);
// The inverse of Date_Time_Seconds, with millisecond 0.
DateTime Date_Time_From_Seconds(int64_t seconds);

// The system clock: CLOCK_MONOTONIC, localtime_r and nanosleep.
class SystemClock final : public Clock {
  public:
    uint64_t Now_Ms() override;
    DateTime Local_Time() override;
    void Sleep_Ms(uint32_t ms) override;
    bool Wait_For(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                  uint32_t timeout_ms, const std::function<bool()>& done) override;
    uint64_t Now_Us() override;
    bool Wait_For_Us(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                     uint64_t timeout_us, const std::function<bool()>& done) override;
};
