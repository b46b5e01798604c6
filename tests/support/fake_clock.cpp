/*
 * Keeps a millisecond count under a mutex and derives local time from it, so both move together.
 * The constructor installs the object as the platform clock and the destructor removes it, so it
 * must outlive the threads that use it.
 */
#include "support/fake_clock.h"

#include <chrono>
#include <thread>

namespace {

constexpr uint64_t Start_Ms = 1000000;
constexpr uint32_t Max_Real_Wait_Ms = 100;

}  // namespace

FakeClock::FakeClock(uint64_t start_ms)
    : now_ms_(start_ms), base_time_{2026, 1, 2, 3, 4, 5, 0}, base_ms_(start_ms) {
    Platform_Set_Clock(this);
}

FakeClock::~FakeClock() {
    Platform_Set_Clock(nullptr);
}

uint64_t FakeClock::Now_Ms() {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_ms_;
}

DateTime FakeClock::Local_Time() {
    std::lock_guard<std::mutex> lock(mutex_);
    // With a base of 03:04:05.700 and 400 ms passed, elapsed is 1100: one second is added and 100
    // ms remain, giving 03:04:06.100.
    const uint64_t elapsed = now_ms_ - base_ms_ + static_cast<uint64_t>(base_time_.millisecond);
    DateTime now = Date_Time_From_Seconds(Date_Time_Seconds(base_time_) +
                                          static_cast<int64_t>(elapsed / 1000));
    now.millisecond = static_cast<int>(elapsed % 1000);
    return now;
}

void FakeClock::Sleep_Ms(uint32_t ms) {
    Advance_Ms(ms);
    slept_ms_ += ms;
    std::this_thread::yield();
}

void FakeClock::Advance_Ms(uint64_t ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ms_ += ms;
}

void FakeClock::Set_Local_Time(const DateTime& t) {
    std::lock_guard<std::mutex> lock(mutex_);
    base_time_ = t;
    base_ms_ = now_ms_;
}

bool FakeClock::Wait_For(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         uint32_t timeout_ms, const std::function<bool()>& done) {
    // A 5000 ms time-out waits at most 100 ms for real, then adds 5000 to the count; if done holds
    // sooner, the clock stays put.
    const uint32_t real = timeout_ms < Max_Real_Wait_Ms ? timeout_ms : Max_Real_Wait_Ms;
    if (cv.wait_for(lock, std::chrono::milliseconds(real), done)) return true;
    Advance_Ms(timeout_ms);
    return done();
}
