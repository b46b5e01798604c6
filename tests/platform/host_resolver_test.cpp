#include "platform/host_resolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "network/net_start.h"

namespace {

// A lookup that answers only once released, so a test sees it running. Shared with the
// lookup thread, which may outlive the test.
struct Gate {
    std::atomic<int> calls{0};
    std::atomic<bool> finished{false};
    std::mutex mutex;
    std::condition_variable cv;
    std::string last_name;
    bool released = false;
};

// Rides along in an installed lookup; its end tells that every copy of the lookup is gone.
// The lookup thread drops its copy only after it has tried to report.
struct LastCopy {
    std::promise<void> gone;
    ~LastCopy() { gone.set_value(); }
};

class HostResolverTest : public ::testing::Test {
  protected:
    void SetUp() override { Platform_Reset_Resolver(); }
    void TearDown() override {
        Release();
        for (int i = 0; i < 400 && gate_->calls.load() > 0 && !gate_->finished.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Platform_Set_Name_Lookup(nullptr);
        Platform_Reset_Resolver();
    }

    // Ready once no copy of the installed lookup is left.
    std::future<void> Install_Gated(bool answer, uint32_t address) {
        std::shared_ptr<Gate> gate = gate_;
        auto last_copy = std::make_shared<LastCopy>();
        std::future<void> gone = last_copy->gone.get_future();
        Platform_Set_Name_Lookup(
            [gate, last_copy, answer, address](const std::string& name, uint32_t* out) {
                ++gate->calls;
                std::unique_lock<std::mutex> lock(gate->mutex);
                gate->last_name = name;
                gate->cv.wait(lock, [&] { return gate->released; });
                *out = address;
                gate->finished = true;
                return answer;
            });
        return gone;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(gate_->mutex);
        gate_->released = true;
        gate_->cv.notify_all();
    }

    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

TEST_F(HostResolverTest, DottedAddressIsKnownAtOnceAndIsNoName) {
    EXPECT_EQ(Platform_Resolve_Host("10.1.2.3", false), 0);
    EXPECT_EQ(Platform_Resolved_Address(), 0x0A010203u);
    EXPECT_FALSE(Platform_Is_Resolving());
    EXPECT_EQ(Platform_Resolve_Host("", true), 0);
}

TEST_F(HostResolverTest, NameIsLookedUpOnlyWhenAskedAndOnce) {
    Install_Gated(true, 0xC0A80001);
    EXPECT_EQ(Platform_Resolve_Host("host.example", false), 1);
    EXPECT_EQ(Platform_Resolved_Address(), RESOLVER_UNRESOLVED);
    EXPECT_FALSE(Platform_Is_Resolving());

    EXPECT_EQ(Platform_Resolve_Host("host.example", true), 1);
    EXPECT_TRUE(Platform_Is_Resolving());
    EXPECT_EQ(Platform_Resolve_Host("host.example", true), 1);  // no second lookup
    EXPECT_FALSE(Platform_Wait_Resolver(10));
    Release();
    ASSERT_TRUE(Platform_Wait_Resolver(2000));
    EXPECT_EQ(Platform_Resolved_Address(), 0xC0A80001u);
    EXPECT_EQ(gate_->calls.load(), 1);
    EXPECT_EQ(gate_->last_name, "host.example");
    EXPECT_EQ(Platform_Resolve_Host("host.example", true), 1);  // known: no new lookup
    EXPECT_EQ(gate_->calls.load(), 1);
}

TEST_F(HostResolverTest, FailedLookupStaysUnresolved) {
    Install_Gated(false, 0x01020304);
    Release();
    Platform_Resolve_Host("nowhere.example", true);
    ASSERT_TRUE(Platform_Wait_Resolver(2000));
    EXPECT_EQ(Platform_Resolved_Address(), RESOLVER_UNRESOLVED);
}

TEST_F(HostResolverTest, ResultOfAnEarlierHostIsDropped) {
    std::future<void> lookup_gone = Install_Gated(true, 0x01020304);
    Platform_Resolve_Host("old.example", true);
    EXPECT_EQ(Platform_Resolve_Host("10.0.0.9", true), 0);
    Platform_Set_Name_Lookup(nullptr);  // leaves the lookup thread the last copy
    Release();
    ASSERT_EQ(lookup_gone.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(gate_->finished.load());
    EXPECT_EQ(Platform_Resolved_Address(), 0x0A000009u);
}

TEST_F(HostResolverTest, AStoppedLookupIsNoLongerWaitedForAndItsAnswerIsDropped) {
    std::future<void> lookup_gone = Install_Gated(true, 0x01020304);
    Platform_Resolve_Host("slow.example", true);
    ASSERT_TRUE(Platform_Is_Resolving());
    Platform_Stop_Resolver();
    EXPECT_FALSE(Platform_Is_Resolving());
    EXPECT_TRUE(Platform_Wait_Resolver(0));
    Platform_Set_Name_Lookup(nullptr);  // leaves the lookup thread the last copy
    Release();
    ASSERT_EQ(lookup_gone.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(Platform_Resolved_Address(), RESOLVER_UNRESOLVED);

    // A later start looks the name up again.
    Platform_Set_Name_Lookup([](const std::string&, uint32_t* out) {
        *out = 0x0A000001;
        return true;
    });
    EXPECT_EQ(Platform_Resolve_Host("slow.example", true), 1);
    ASSERT_TRUE(Platform_Wait_Resolver(2000));
    EXPECT_EQ(Platform_Resolved_Address(), 0x0A000001u);
    Platform_Close_Resolver();  // nothing runs: nothing changes
    EXPECT_EQ(Platform_Resolved_Address(), 0x0A000001u);
}

// The ping tool's own lookup: answered, or given up while the system still looks, and the
// connect's result is left alone either way.
TEST_F(HostResolverTest, OwnLookupAnswersOrIsGivenUpOnStop) {
    Platform_Resolve_Host("10.9.8.7", false);
    Install_Gated(true, 0xC0A80002);
    std::atomic<bool> stop{false};
    uint32_t address = 0;
    auto answered = std::async(std::launch::async,
                               [&] { return Platform_Lookup_Name("gw.example", &address, stop); });
    while (gate_->calls.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Release();
    ASSERT_TRUE(answered.get());
    EXPECT_EQ(address, 0xC0A80002u);

    gate_ = std::make_shared<Gate>();
    Install_Gated(true, 0xC0A80003);
    address = 0;
    auto given_up = std::async(
        std::launch::async, [&] { return Platform_Lookup_Name("slow.example", &address, stop); });
    while (gate_->calls.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    EXPECT_FALSE(given_up.get()) << "the caller does not wait for the system";
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(Platform_Resolved_Address(), 0x0A090807u);
}

// Every reader of a dotted address reads a text alike: decimal parts ("010" is 10, never the
// system resolver's octal 8), and a numeric text that is no address is never looked up, where
// the system would read "127.1" or "2130706433" as 127.0.0.1.
TEST_F(HostResolverTest, EveryReaderReadsANumericTextAlikeAndNeverLooksItUp) {
    constexpr uint32_t None = RESOLVER_UNRESOLVED;
    struct Case {
        const char* text;
        uint32_t address;
    };
    const Case cases[] = {
        {"127.0.0.010", 0x7F00000A},
        {"192.168.001.010", 0xC0A8010A},
        {"010.001.002.003", 0x0A010203},
        {"0.0.0.0", 0},
        {"10.9.8.255", 0x0A0908FF},
        {"1.2.3.0255", None},
        {"1.2.3.256", None},
        {"1.2.3", None},
        {"127.1", None},
        {"2130706433", None},
        {"1.2.3.4.", None},
        {".1.2.3.4", None},
        {"1..3.4", None},
        {"1.2.3.4.5", None},
        {"...", None},
    };
    // Shared with lookup threads, which may outlive the test.
    auto lookups = std::make_shared<std::atomic<int>>(0);
    Platform_Set_Name_Lookup([lookups](const std::string&, uint32_t* out) {
        ++*lookups;
        *out = 0x08080808;
        return true;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const bool valid = c.address != None;
        uint32_t parsed = 0x5A5A5A5A;
        EXPECT_EQ(Platform_Parse_Dotted(c.text, &parsed), valid);
        EXPECT_EQ(valid ? parsed : c.address, c.address);
        EXPECT_TRUE(Platform_Is_Numeric_Host(c.text));

        EXPECT_EQ(Platform_Resolve_Host(c.text, true), 0);
        EXPECT_FALSE(Platform_Is_Resolving());
        EXPECT_EQ(Platform_Resolved_Address(), c.address);
        // Shown once, as a failed lookup is; asking again is quiet.
        EXPECT_EQ(Platform_Take_Resolve_Failure(), !valid);
        Platform_Resolve_Host(c.text, true);
        EXPECT_FALSE(Platform_Take_Resolve_Failure());

        const uint32_t last = c.address & 0xFF;
        const uint32_t server = !valid || last == 0 || last == 255 ? 0 : c.address;
        EXPECT_EQ(Net_Server_Address_From_Text(c.text), server);
    }
    EXPECT_EQ(lookups->load(), 0);
    // A text with anything but digits and dots is a name.
    EXPECT_FALSE(Platform_Is_Numeric_Host(" 1.2.3.4"));
    EXPECT_FALSE(Platform_Is_Numeric_Host("0x7f.0.0.1"));
    EXPECT_FALSE(Platform_Is_Numeric_Host(""));
    EXPECT_FALSE(Platform_Parse_Dotted(" 1.2.3.4", nullptr));
    EXPECT_FALSE(Platform_Parse_Dotted(std::string("1.2.3.4\0", 8), nullptr));
    EXPECT_EQ(Platform_Resolve_Host("1.2.3.4x", true), 1);
    ASSERT_TRUE(Platform_Wait_Resolver(2000));
    EXPECT_EQ(lookups->load(), 1);
}

}  // namespace
