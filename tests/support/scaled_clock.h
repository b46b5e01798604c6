// The real clock run faster: every span of the client's time lasts 1/factor of real time, so a
// test can let minutes of the client's time pass (time-outs, pacing, a cut link) in seconds,
// with the client's waits, sleeps and clock agreeing with each other. Installed for the life
// of the object.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/clock.h"

class ScaledClock final : public Clock {
  public:
    explicit ScaledClock(uint32_t factor);
    ~ScaledClock() override;

    uint64_t Now_Ms() override;
    DateTime Local_Time() override;
    void Sleep_Ms(uint32_t ms) override;
    bool Wait_For(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                  uint32_t timeout_ms, const std::function<bool()>& done) override;

    // Real time for ms of the client's time.
    std::chrono::microseconds Real(uint64_t ms) const;

  private:
    uint32_t factor_;
    std::chrono::steady_clock::time_point start_;
    SystemClock system_;
};
