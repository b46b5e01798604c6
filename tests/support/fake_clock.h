// A clock that moves only when a test advances it or a thread sleeps on it; installed for
// the life of the object.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/clock.h"

class FakeClock final : public Clock {
  public:
    // Starts at 2026-01-02 03:04:05.000 local time, start_ms (1,000,000 unless given) on the
    // monotonic count.
    explicit FakeClock(uint64_t start_ms = 1000000);
    ~FakeClock() override;

    uint64_t Now_Ms() override;
    DateTime Local_Time() override;
    // Advances the clock by ms and yields, so waits measured in sleeps end at once.
    void Sleep_Ms(uint32_t ms) override;
    // Waits for real only briefly (the other thread is expected to be quick), then counts
    // the whole time-out as passed.
    bool Wait_For(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                  uint32_t timeout_ms, const std::function<bool()>& done) override;

    void Advance_Ms(uint64_t ms);
    void Set_Local_Time(const DateTime& t);
    // Total milliseconds slept through Sleep_Ms.
    uint64_t Slept_Ms() const { return slept_ms_.load(); }

  private:
    mutable std::mutex mutex_;
    uint64_t now_ms_;
    DateTime base_time_;
    uint64_t base_ms_;
    std::atomic<uint64_t> slept_ms_{0};
};
