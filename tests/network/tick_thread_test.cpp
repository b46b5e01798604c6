#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "basecode/wakeup_event.h"
#include "platform/clock.h"
#include "support/test_home.h"

namespace {

// Generous real-time bound for a wait that must end at once; only reached on a fault.
constexpr auto Must_Happen = std::chrono::seconds(5);

// A clock that moves only when the test advances it. A wait on it ends when its condition
// holds or the clock has been advanced to its end, so the tick thread moves exactly as far as
// the test lets it and then waits in a known place.
class StepClock final : public Clock {
  public:
    StepClock() { Platform_Set_Clock(this); }
    ~StepClock() override { Platform_Set_Clock(nullptr); }

    uint64_t Now_Ms() override {
        std::lock_guard<std::mutex> hold(mutex_);
        return now_ms_;
    }
    DateTime Local_Time() override { return DateTime{2026, 1, 2, 3, 4, 5, 0}; }
    void Sleep_Ms(uint32_t ms) override { Advance(ms); }
    bool Wait_For(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                  uint32_t timeout_ms, const std::function<bool()>& done) override {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            ++waits_;
            waiting_ = true;
            wait_end_ms_ = now_ms_ + timeout_ms;
            changed_.notify_all();
        }
        bool ended = false;
        while (!(ended = done())) {
            {
                std::lock_guard<std::mutex> hold(mutex_);
                if (now_ms_ >= wait_end_ms_) break;
            }
            cv.wait_for(lock, std::chrono::milliseconds(1), done);
        }
        std::lock_guard<std::mutex> hold(mutex_);
        waiting_ = false;
        return ended;
    }

    // Moves the clock on; the next Settle returns once the thread has dealt with it.
    void Advance(uint64_t ms) {
        std::lock_guard<std::mutex> hold(mutex_);
        now_ms_ += ms;
        settled_at_ = waiting_ && wait_end_ms_ > now_ms_ ? waits_ : waits_ + 1;
    }
    // Marks that the thread must wait again (after a change that wakes it) before Settle.
    void Expect_New_Wait() {
        std::lock_guard<std::mutex> hold(mutex_);
        settled_at_ = waits_ + 1;
    }
    // Waits the thread has begun.
    uint64_t Waits() {
        std::lock_guard<std::mutex> hold(mutex_);
        return waits_;
    }
    // True once the thread waits for a time still to come, after what the test did last.
    bool Settle() {
        const auto until = std::chrono::steady_clock::now() + Must_Happen;
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(mutex_);
                if (waiting_ && wait_end_ms_ > now_ms_ && waits_ >= settled_at_) return true;
            }
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t now_ms_ = 1000000;
    uint64_t wait_end_ms_ = 0;
    uint64_t waits_ = 0;       // waits begun
    uint64_t settled_at_ = 0;  // Settle needs this many waits begun
    bool waiting_ = false;
};

class TickThreadTest : public QvTest {
  protected:
    void SetUp() override { ASSERT_EQ(CreateEVent(), 0); }
    void TearDown() override { Timer_Stop(); }
    // Moves the clock by ms and waits until the thread has dealt with it.
    void Run_For(uint32_t ms) {
        clock_.Advance(ms);
        ASSERT_TRUE(clock_.Settle());
    }

    StepClock clock_;
};

TEST_F(TickThreadTest, OneTickAndOneWakeupEveryTick) {
    for (int i = 0; i < 3; ++i)
        Timer_Advance_Tick();
    Timer_Take_Tick_Flag();
    CreateEVent();

    clock_.Expect_New_Wait();
    ASSERT_EQ(Timer_Start(), 0);
    ASSERT_TRUE(clock_.Settle());
    // The counters start again, and nothing ticks before the first tick's time.
    EXPECT_EQ(Timer_Get_Ticks(), 0u);
    EXPECT_EQ(Timer_Get_Idle_Ticks(), 0u);
    EXPECT_EQ(Event_Pending(), 0);

    Run_For(Tick_Ms - 1);
    EXPECT_EQ(Timer_Get_Ticks(), 0u);
    Run_For(1);
    EXPECT_EQ(Timer_Get_Ticks(), 1u);
    EXPECT_EQ(Timer_Get_Idle_Ticks(), 1u);
    EXPECT_EQ(Event_Pending(), 1);
    EXPECT_TRUE(Timer_Take_Tick_Flag());

    // Time in pieces still ticks every whole tick.
    Run_For(Tick_Ms * 2 + Tick_Ms / 2);
    EXPECT_EQ(Timer_Get_Ticks(), 3u);
    Run_For(Tick_Ms / 2);
    EXPECT_EQ(Timer_Get_Ticks(), 4u);
    // The clock jumped two ticks at once: one wake-up counts both.
    EXPECT_EQ(Event_Pending(), 3);

    // A second start keeps the running thread and its counts.
    EXPECT_EQ(Timer_Start(), 0);
    Run_For(Tick_Ms);
    EXPECT_EQ(Timer_Get_Ticks(), 5u);

    EXPECT_EQ(Timer_Stop(), 0);
    EXPECT_EQ(Timer_Stop(), 0);

    // A restart after a stop counts from 0 again.
    clock_.Expect_New_Wait();
    ASSERT_EQ(Timer_Start(), 0);
    ASSERT_TRUE(clock_.Settle());
    EXPECT_EQ(Timer_Get_Ticks(), 0u);
    Run_For(Tick_Ms);
    EXPECT_EQ(Timer_Get_Ticks(), 1u);
}

// While the engine holds the wake-ups, the ticks before its next counted tick pass without
// one, and none is lost from the count. A hold or its end wakes the thread only when it must
// look earlier than it sleeps: a hold never does, the end of a long one does.
TEST_F(TickThreadTest, HeldTicksWakeOnlyAtTheHoldsTick) {
    clock_.Expect_New_Wait();
    ASSERT_EQ(Timer_Start(), 0);
    ASSERT_TRUE(clock_.Settle());
    Run_For(Tick_Ms);
    ASSERT_EQ(Timer_Get_Ticks(), 1u);
    while (Event_Pending() > 0)
        Event_Reset();

    const uint64_t waits = clock_.Waits();
    Timer_Hold_Wakeups(5);
    EXPECT_EQ(clock_.Waits(), waits) << "the thread sleeps on to its tick";
    for (int i = 0; i < 3; ++i)
        Run_For(Tick_Ms);
    EXPECT_EQ(Event_Pending(), 0);
    Run_For(Tick_Ms);
    EXPECT_EQ(Timer_Get_Ticks(), 5u);
    EXPECT_EQ(Event_Pending(), 1);
    Event_Reset();

    // A hold with nothing to count wakes nothing; its end counts every tick that came.
    Timer_Hold_Wakeups(std::nullopt);
    Timer_Take_Tick_Flag();
    Run_For(Tick_Ms * 10);
    EXPECT_EQ(Event_Pending(), 0);
    clock_.Expect_New_Wait();
    Timer_Release_Wakeups();
    EXPECT_EQ(Timer_Get_Ticks(), 15u);
    EXPECT_EQ(Timer_Get_Idle_Ticks(), 15u);
    EXPECT_TRUE(Timer_Take_Tick_Flag());
    ASSERT_TRUE(clock_.Settle());
    EXPECT_EQ(Event_Pending(), 0);

    // Released, every tick wakes again.
    Run_For(Tick_Ms);
    EXPECT_EQ(Timer_Get_Ticks(), 16u);
    EXPECT_EQ(Event_Pending(), 1);
}

TEST_F(TickThreadTest, HoldWithoutTheThreadChangesNothing) {
    Timer_Hold_Wakeups(std::nullopt);
    const uint32_t ticks = Timer_Get_Ticks();
    Timer_Advance_Tick();
    EXPECT_EQ(Timer_Get_Ticks(), ticks + 1);
    EXPECT_EQ(Event_Pending(), 1);
    Timer_Release_Wakeups();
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
