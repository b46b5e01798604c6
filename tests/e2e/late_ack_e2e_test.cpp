// The whole engine against a server that acknowledges late: qvsim acknowledges the client's
// data only by a SYN 150 ms after it came (unless its own data carried the acknowledgement
// first) and sends its whole unacknowledged window again whenever a SYN of the client's lags
// behind what it sent. On a clean link the client must take every request once and in order,
// drop nothing that came in order, and cause no storm of resends, with or without the debug
// log. (How long the runs take against this server and one that acknowledges at once is
// measured by bench/late_ack_bench.) The other way round, screens that ask for no reply are
// acknowledged by the client's own ACK, so the server's window never waits for its time-out.
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "engine_fixture.h"
#include "support/scaled_clock.h"

namespace {

constexpr int Screens = 300;
constexpr int Service_Screen = 14;
constexpr int Run_Bound_Ms = 60000;  // real-time bound of one run; reached only on a fault
constexpr int64_t Late_Ack_Ms = 150;
constexpr int Tick_Ms = 100;
// Resends the client's own syncs may cause, per hundred packets the server sends, and two
// windows more: the sync that asks for the acknowledgement waits for the server's answer to
// what the client last told it, but a server starved of CPU on a loaded (or sanitizer) build
// can answer later than that, so the sync crosses its next window and the server sends that
// window again. A storm costs thousands. A server time-out (the client silent for 400 ms)
// sends again on its own and is not what this counts; a storm of those still shows in the
// whole count.
constexpr uint64_t Resends_Per_Hundred = 1;
constexpr uint64_t Crossing_Resends = 2 * qvsim::Send_Window_Packets;
constexpr uint64_t All_Resends_Per_Hundred = 10;

struct LateCase {
    const char* name;
    bool answered;  // return_service on: every screen gets a reply
    bool logged;    // debug_proto=7F and debug_service=1
};

void PrintTo(const LateCase& c, std::ostream* out) {
    *out << c.name;
}

// The screen request: one row of text that names the screen.
std::string Screen_Fields(int n) {
    char data[16];
    std::snprintf(data, sizeof(data), "SCREEN %04d", n);
    char fields[48];
    std::snprintf(fields, sizeof(fields), "00~00~%04zu~%s~", std::strlen(data) + 1, data);
    return fields;
}

class LateAckE2eTest : public EngineE2eTest, public ::testing::WithParamInterface<LateCase> {
  protected:
    qvsim::SimOptions Sim_Options() override {
        qvsim::SimOptions options = EngineE2eTest::Sim_Options();
        options.timings = qvsim::TransportTimings{};
        options.timings.ack_delay_ms = Late_Ack_Ms;
        options.timings.resend_on_lagging_syn = true;
        options.expect_replies = GetParam().answered;
        return options;
    }

    void SetUp() override {
        EngineE2eTest::SetUp();
        tick_period_ms_ = Tick_Ms;
    }

    ScaledClock real_time_{1};
};

TEST_P(LateAckE2eTest, NothingDroppedNoStormOfResends) {
    const LateCase c = GetParam();
    std::string settings;
    if (c.answered) settings += "return_service=1\r\n";
    if (c.logged) settings += "debug_proto=7F\r\ndebug_service=1\r\n";
    ASSERT_NO_FATAL_FAILURE(Connect_Session(settings));
    const qvsim::SimStats before = sim_->Stats();
    for (int i = 0; i < Screens; ++i)
        Send(Service_Screen, Screen_Fields(i));
    ASSERT_TRUE(Eventually(
        [&] {
            const qvsim::SimStats s = sim_->Stats();
            if (c.answered && s.replies_matched < static_cast<uint64_t>(Screens)) return false;
            return s.outstanding == 0;
        },
        Run_Bound_Ms));
    const qvsim::SimStats after = sim_->Stats();
    const uint64_t sent = after.transport.data_out - before.transport.data_out;
    const uint64_t resent = after.transport.retransmitted - before.transport.retransmitted;
    const uint64_t after_timeout =
        after.transport.resent_after_timeout - before.transport.resent_after_timeout;
    EXPECT_EQ(sent, static_cast<uint64_t>(Screens));
    EXPECT_LE((resent - after_timeout) * 100, sent * Resends_Per_Hundred + Crossing_Resends * 100)
        << resent << " resends, " << after_timeout << " after a time-out";
    EXPECT_LE(resent * 100, sent * All_Resends_Per_Hundred + Crossing_Resends * 100)
        << resent << " resends";
    if (c.answered) {
        EXPECT_EQ(after.replies_matched, static_cast<uint64_t>(Screens));
        EXPECT_EQ(after.reply_faults, 0u);
    }
    EXPECT_FALSE(Logged("e=604")) << "the pool ran out of buffers";
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION);
}

INSTANTIATE_TEST_SUITE_P(Runs, LateAckE2eTest,
                         ::testing::Values(LateCase{"Answered", true, false},
                                           LateCase{"AnsweredWithTheDebugLog", true, true},
                                           LateCase{"WithoutReplies", false, false}),
                         [](const ::testing::TestParamInfo<LateCase>& info) {
                             return std::string(info.param.name);
                         });

// qvsim's own timings: its time-out (400 ms) is what a full window waits for when nothing
// acknowledges it.
class ClientAckE2eTest : public EngineE2eTest {
  protected:
    qvsim::SimOptions Sim_Options() override {
        qvsim::SimOptions options = EngineE2eTest::Sim_Options();
        options.timings = qvsim::TransportTimings{};
        return options;
    }
    void SetUp() override {
        EngineE2eTest::SetUp();
        tick_period_ms_ = Tick_Ms;
    }

    ScaledClock real_time_{1};
};

TEST_F(ClientAckE2eTest, ScreensWithoutRepliesAreAcknowledgedBeforeTheWindowFills) {
    constexpr int Windows = 4;
    constexpr int Burst = Windows * qvsim::Send_Window_Packets;
    ASSERT_NO_FATAL_FAILURE(Connect_Session(""));
    const qvsim::SimStats before = sim_->Stats();
    for (int i = 0; i < Burst; ++i)
        Send(Service_Screen, Screen_Fields(i));
    ASSERT_TRUE(Eventually([&] { return sim_->Stats().outstanding == 0; }, Run_Bound_Ms));
    const qvsim::SimStats after = sim_->Stats();
    EXPECT_GT(after.transport.ack_in, before.transport.ack_in);
    EXPECT_EQ(after.transport.data_out - before.transport.data_out, static_cast<uint64_t>(Burst));
    // Waiting for the server's time-out would cost one a window; a slowed build may meet one.
    EXPECT_LT(after.transport.timeouts - before.transport.timeouts,
              static_cast<uint64_t>(Windows - 1));
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION);
}

}  // namespace
