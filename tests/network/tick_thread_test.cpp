#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "basecode/wakeup_event.h"
#include "platform/clock.h"
#include "support/test_home.h"

namespace {

// Generous real-time bound for a wait that must end at once; only reached on a fault.
constexpr auto Must_Happen = std::chrono::seconds(5);

// A clock whose sleeps spend a budget that the test grants, so the tick thread moves
// exactly as far as the test lets it and then blocks in a known place.
class GateClock final : public Clock {
  public:
    GateClock() { Platform_Set_Clock(this); }
    ~GateClock() override { Platform_Set_Clock(nullptr); }

    uint64_t Now_Ms() override {
        std::lock_guard<std::mutex> hold(mutex_);
        return now_ms_;
    }
    DateTime Local_Time() override { return DateTime{2026, 1, 2, 3, 4, 5, 0}; }
    void Sleep_Ms(uint32_t ms) override {
        std::unique_lock<std::mutex> hold(mutex_);
        ++sleepers_;
        changed_.notify_all();
        changed_.wait(hold, [&] { return open_ || budget_ms_ >= ms; });
        --sleepers_;
        if (!open_) budget_ms_ -= ms;
        now_ms_ += ms;
    }
    bool Wait_For(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                  uint32_t timeout_ms, const std::function<bool()>& done) override {
        return cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
    }

    void Grant(uint32_t ms) {
        std::lock_guard<std::mutex> hold(mutex_);
        budget_ms_ += ms;
        changed_.notify_all();
    }
    // Sleeps pass at once from now on; closing again starts from an empty budget.
    void Set_Open(bool open) {
        std::lock_guard<std::mutex> hold(mutex_);
        open_ = open;
        budget_ms_ = 0;
        changed_.notify_all();
    }
    // True once a sleeper is blocked with the whole budget spent.
    bool Wait_Until_Blocked() {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, Must_Happen,
                                 [&] { return sleepers_ > 0 && budget_ms_ == 0 && !open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t now_ms_ = 1000000;
    uint64_t budget_ms_ = 0;
    int sleepers_ = 0;
    bool open_ = false;
};

class TickThreadTest : public QvTest {
  protected:
    void SetUp() override { ASSERT_EQ(CreateEVent(), 0); }
    void TearDown() override {
        clock_.Set_Open(true);
        Timer_Stop();
    }
    // Grants ms of sleep and waits until the thread has spent it.
    void Run_For(uint32_t ms) {
        clock_.Grant(ms);
        ASSERT_TRUE(clock_.Wait_Until_Blocked());
    }

    GateClock clock_;
};

TEST_F(TickThreadTest, OneTickAndOneWakeupAfterEveryFullSleep) {
    for (int i = 0; i < 3; ++i)
        Timer_Advance_Tick();
    Timer_Take_Tick_Flag();
    CreateEVent();

    ASSERT_EQ(Timer_Start(), 0);
    ASSERT_TRUE(clock_.Wait_Until_Blocked());
    // The counters start again, and nothing ticks before the first sleep has passed.
    EXPECT_EQ(Timer_Get_Ticks(), 0u);
    EXPECT_EQ(Timer_Get_Idle_Ticks(), 0u);
    EXPECT_EQ(Event_Pending(), 0);

    Run_For(Tick_Ms);
    EXPECT_EQ(Timer_Get_Ticks(), 1u);
    EXPECT_EQ(Timer_Get_Idle_Ticks(), 1u);
    EXPECT_EQ(Event_Pending(), 1);
    EXPECT_TRUE(Timer_Take_Tick_Flag());

    // A sleep cut into pieces still ends after a whole tick.
    Run_For(Tick_Ms * 2 + Tick_Ms / 2);
    EXPECT_EQ(Timer_Get_Ticks(), 3u);
    Run_For(Tick_Ms / 2);
    EXPECT_EQ(Timer_Get_Ticks(), 4u);
    EXPECT_EQ(Event_Pending(), 4);

    // A second start keeps the running thread and its counts.
    EXPECT_EQ(Timer_Start(), 0);
    Run_For(Tick_Ms);
    EXPECT_EQ(Timer_Get_Ticks(), 5u);

    clock_.Set_Open(true);
    EXPECT_EQ(Timer_Stop(), 0);
    EXPECT_EQ(Timer_Stop(), 0);

    // A restart after a stop counts from 0 again.
    clock_.Set_Open(false);
    ASSERT_EQ(Timer_Start(), 0);
    ASSERT_TRUE(clock_.Wait_Until_Blocked());
    EXPECT_EQ(Timer_Get_Ticks(), 0u);
    Run_For(Tick_Ms);
    EXPECT_EQ(Timer_Get_Ticks(), 1u);
}

class TickThreadRealClockTest : public QvTest {
  protected:
    void TearDown() override { Timer_Stop(); }
};

// Under the system clock a stop must interrupt a real sleep, not wait out the tick.
TEST_F(TickThreadRealClockTest, StopEndsAThreadThatIsAsleep) {
    ASSERT_EQ(Timer_Start(), 0);
    EXPECT_EQ(Timer_Stop(), 0);
    ASSERT_EQ(Timer_Start(), 0);
    EXPECT_EQ(Timer_Stop(), 0);
}

}  // namespace
