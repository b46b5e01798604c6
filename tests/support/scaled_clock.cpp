/*
 * Derives the client's time from the steady clock: Now_Ms multiplies the real time since
 * construction by the factor, and Real divides a span by it for sleeps and waits. Local_Time
 * passes through unscaled.
 */
#include "support/scaled_clock.h"

#include <thread>

namespace {

// Where the client's millisecond count starts, like the fake clock's.
constexpr uint64_t Scaled_Start_Ms = 1000000;

}  // namespace

// A factor of 0 becomes 1, as Real divides by it.
ScaledClock::ScaledClock(uint32_t factor)
    : factor_(factor > 0 ? factor : 1), start_(std::chrono::steady_clock::now()) {
    Platform_Set_Clock(this);
}

ScaledClock::~ScaledClock() {
    Platform_Set_Clock(nullptr);
}

uint64_t ScaledClock::Now_Ms() {
    const auto real = std::chrono::steady_clock::now() - start_;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(real).count();
    // Multiplying before dividing keeps fractions: at factor 50, 20 real microseconds already
    // count as 1 ms.
    return Scaled_Start_Ms + static_cast<uint64_t>(us) * factor_ / 1000;
}

DateTime ScaledClock::Local_Time() {
    return system_.Local_Time();
}

std::chrono::microseconds ScaledClock::Real(uint64_t ms) const {
    // At factor 50, 1000 ms last 20000 real microseconds.
    return std::chrono::microseconds(ms * 1000 / factor_);
}

void ScaledClock::Sleep_Ms(uint32_t ms) {
    std::this_thread::sleep_for(Real(ms));
}

bool ScaledClock::Wait_For(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           uint32_t timeout_ms, const std::function<bool()>& done) {
    return cv.wait_for(lock, Real(timeout_ms), done);
}
