#include "basecode/wakeup_event.h"

#include <atomic>
#include <thread>
#include <vector>

#include "basecode/engine_state.h"
#include "support/test_home.h"

namespace {

// Generous bound for waits that must end at once; only reached on a lost wake-up.
constexpr uint32_t Must_Wake_Ms = 5000;

class WakeupEventTest : public QvTest {
  protected:
    void SetUp() override { ASSERT_EQ(CreateEVent(), 0); }
    // The next test finds the tick counters at 0, no tick flag and no wake-up.
    void TearDown() override {
        Timer_Start();
        Timer_Stop();
        Timer_Take_Tick_Flag();
        CreateEVent();
    }
};

TEST_F(WakeupEventTest, EachSignalGetsOnePass) {
    for (uint32_t id : {EVENT_ID_KEY, EVENT_ID_SCAN, EVENT_ID_MOUSE}) {
        EXPECT_EQ(Event_Signal(id), 0);
    }
    EXPECT_EQ(Event_Pending(), 3);
    for (int pass = 0; pass < 3; ++pass) {
        // Checked first so a lost wake-up fails instead of blocking the run.
        ASSERT_EQ(Event_Wait_For(0), 1);
        EXPECT_EQ(Event_Wait(), 1);
        EXPECT_EQ(Event_Reset(), 0);
    }
    EXPECT_EQ(Event_Pending(), 0);
    EXPECT_EQ(Event_Wait_For(5), 0);

    // A reset with nothing pending keeps the counter at 0 and the event reset.
    EXPECT_EQ(Event_Reset(), 0);
    EXPECT_EQ(Event_Pending(), 0);
    EXPECT_EQ(Event_Wait_For(0), 0);
    EXPECT_EQ(Event_Signal(EVENT_ID_TICK), 0);
    EXPECT_EQ(Event_Pending(), 1);
    EXPECT_EQ(Event_Wait_For(0), 1);
}

// Several messages queued in one go are counted at once: one pass each, none for a count of 0.
TEST_F(WakeupEventTest, ASignalOfSeveralCountsEach) {
    EXPECT_EQ(Event_Signal_Count(EVENT_ID_SESSION_SOCKET, 0), 0);
    EXPECT_EQ(Event_Pending(), 0);
    EXPECT_EQ(Event_Wait_For(0), 0);
    EXPECT_EQ(Event_Signal_Count(EVENT_ID_SESSION_SOCKET, 3), 0);
    EXPECT_EQ(Event_Signal(EVENT_ID_KEY), 0);
    EXPECT_EQ(Event_Pending(), 4);
    for (int pass = 0; pass < 4; ++pass) {
        ASSERT_EQ(Event_Wait_For(0), 1);
        Event_Reset();
    }
    EXPECT_EQ(Event_Wait_For(0), 0);
}

TEST_F(WakeupEventTest, SignalBetweenWaitAndResetIsKept) {
    Event_Signal(EVENT_ID_KEY);
    ASSERT_EQ(Event_Wait_For(0), 1);
    Event_Signal(EVENT_ID_SESSION_SOCKET);
    Event_Reset();
    EXPECT_EQ(Event_Pending(), 1);
    EXPECT_EQ(Event_Wait_For(0), 1);
    Event_Reset();
    EXPECT_EQ(Event_Wait_For(0), 0);
}

TEST_F(WakeupEventTest, CreateClearsEarlierWakeups) {
    Event_Signal(EVENT_ID_CLIENT_START);
    Event_Signal(EVENT_ID_CLIENT_START);
    EXPECT_EQ(CreateEVent(), 0);
    EXPECT_EQ(Event_Pending(), 0);
    EXPECT_EQ(Event_Wait_For(0), 0);
}

TEST_F(WakeupEventTest, SleepingWaiterWakesOnEverySignal) {
    constexpr int Rounds = 200;
    std::atomic<int> woke{0};
    std::atomic<bool> done{false};
    std::thread waiter([&woke, &done] {
        for (int i = 0; i < Rounds && Event_Wait_For(Must_Wake_Ms) == 1; ++i) {
            Event_Reset();
            woke.fetch_add(1);
        }
        done.store(true);
    });
    for (int i = 0; i < Rounds && !done.load(); ++i) {
        // The waiter is either asleep or between its check and its wait: both must wake.
        while (woke.load() < i && !done.load())
            std::this_thread::yield();
        Event_Signal(EVENT_ID_KEY);
    }
    waiter.join();
    EXPECT_EQ(woke.load(), Rounds);
    EXPECT_EQ(Event_Pending(), 0);
}

TEST_F(WakeupEventTest, ManySignallersNoWakeupLost) {
    constexpr int Signallers = 4, Each = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < Signallers; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < Each; ++i)
                Event_Signal(EVENT_ID_SESSION_SOCKET);
        });
    }
    int passes = 0;
    while (passes < Signallers * Each && Event_Wait_For(Must_Wake_Ms) == 1) {
        Event_Reset();
        ++passes;
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(passes, Signallers * Each);
    EXPECT_EQ(Event_Pending(), 0);
    EXPECT_EQ(Event_Wait_For(1), 0);
}

TEST_F(WakeupEventTest, TickCountersAndFlag) {
    const uint32_t ticks = Timer_Get_Ticks();
    Timer_Reset_Idle_Ticks();
    EXPECT_FALSE(Timer_Take_Tick_Flag());

    Timer_Advance_Tick();
    Timer_Advance_Tick();
    EXPECT_EQ(Timer_Get_Ticks(), ticks + 2);
    EXPECT_EQ(Timer_Get_Idle_Ticks(), 2u);
    EXPECT_EQ(Event_Pending(), 2);
    EXPECT_EQ(Event_Wait_For(0), 1);
    EXPECT_TRUE(Timer_Take_Tick_Flag());
    EXPECT_FALSE(Timer_Take_Tick_Flag());

    Timer_Reset_Idle_Ticks();
    EXPECT_EQ(Timer_Get_Idle_Ticks(), 0u);
    EXPECT_EQ(Timer_Get_Ticks(), ticks + 2);
}

TEST_F(WakeupEventTest, DeadlinesExpireAfterTheirTick) {
    ASSERT_LE(Timer_Get_Ticks(), 100u);
    while (Timer_Get_Ticks() < 100)
        Timer_Advance_Tick();

    const uint32_t secs = Timer_Deadline_Secs(3);
    const uint32_t ticks = Timer_Deadline_Ticks(30);
    EXPECT_EQ(secs, 130u);
    EXPECT_EQ(ticks, 130u);
    while (Timer_Get_Ticks() < 130)
        Timer_Advance_Tick();
    EXPECT_EQ(Timer_Expired(secs), 0);
    Timer_Advance_Tick();
    EXPECT_EQ(Timer_Expired(secs), 1);
}

// The client thread may wait with no deadline at all; a state that the window sets (a
// disconnect) wakes it, and setting the state it already has does not.
TEST_F(WakeupEventTest, AStateChangeFromAnotherThreadWakesTheClient) {
    const int before = Client_Get_State();
    std::atomic<bool> woke{false};
    std::thread client(
        [&woke] { woke = Event_Wait_Until(std::nullopt, nullptr) == EventWaitEnd::Signalled; });
    Client_Set_State(CLIENT_SESSION_END);
    client.join();
    EXPECT_TRUE(woke);
    Event_Reset();
    Client_Set_State(CLIENT_SESSION_END);
    EXPECT_EQ(Event_Pending(), 0);
    Client_Set_State(before);
}

}  // namespace
