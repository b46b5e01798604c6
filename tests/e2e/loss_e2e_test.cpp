// The whole engine against qvsim over a lossy link: the client thread, the state machine, the
// network pump with the sync manager, the service loop and the transport, on a clock run
// fifty times faster than real time (so the transport's pacing, the sync periods and a
// minute-long cut pass in seconds). qvsim sends service requests in bursts while keys are
// typed; every request must be answered exactly once and in order, and every key must arrive
// exactly once and in order, whatever the link loses, doubles or reorders, and whether the
// server acknowledges at once or late. Last, ten thousand keys typed while screens flood the
// receive path each arrive once and in order.
//
// QV_LOSS_SEED (default 0) moves every case's seed by that much, and QV_LOSS_RECORDS (default
// 1000) sends that many requests and keys: the soak run (scripts/soak.sh) runs many seeds.

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "basecode/mailbox.h"
#include "basecode/wkzwinapi.h"
#include "engine/keyboard_task.h"
#include "engine_fixture.h"
#include "network/packet_transport.h"
#include "support/fault_bound.h"
#include "support/scaled_clock.h"

namespace {

// The client's time runs this much faster than real time.
constexpr uint32_t Time_Factor = 50;
// A tick of the test's tick source: 100 ms of the client's time.
constexpr int Tick_Real_Ms = 100 / static_cast<int>(Time_Factor);

constexpr int Default_Records = 1000;
constexpr int Burst = 30;                  // requests qvsim sends before it waits for replies
constexpr int Loss_Bound_Ms = 180000;      // real-time bound of one run; reached only on a fault
constexpr uint64_t Cut_Client_Ms = 60000;  // the cut lasts a minute of the client's time

// The service qvsim sends: a number the client does not know, answered by the echo of the
// request's head with the letter "U".
constexpr int Unknown_Service = 99;
constexpr size_t Head_Bytes = 9;

// A server that acknowledges the client's data only by a SYN 150 ms of the client's time after
// it came, unless its own data carried the acknowledgement first.
constexpr int64_t Late_Ack_Real_Ms = 150 / static_cast<int64_t>(Time_Factor);

struct LossCase {
    const char* name;
    double loss;
    int throttle_ms;
    uint64_t seed;
    bool cut;       // the link goes down for a minute half way
    bool late_ack;  // the server acknowledges late
};

void PrintTo(const LossCase& c, std::ostream* out) {
    *out << c.name;
}

int Env_Count(const char* name, int fallback) {
    const char* text = std::getenv(name);
    const int n = text != nullptr ? std::atoi(text) : fallback;
    return n >= 0 ? n : fallback;
}

// The record a key becomes.
std::string Key_Record(KeyCode key) {
    char record[32];
    std::snprintf(record, sizeof(record), "AC~%02X%02X%02X~ ~", Key_Code_Vkey(key),
                  Key_Code_Char(key), Key_Code_Flags(key));
    return record;
}

class LossE2eTest : public EngineE2eTest, public ::testing::WithParamInterface<LossCase> {
  protected:
    // Short back-off, as a server on a lossy radio link keeps trying.
    qvsim::SimOptions Sim_Options() override {
        qvsim::SimOptions options = EngineE2eTest::Sim_Options();
        options.timings.retransmit_timeout_ms = 10;
        options.timings.retransmit_timeout_max_ms = 40;
        options.timings.ack_delay_ms = GetParam().late_ack ? Late_Ack_Real_Ms : 2;
        options.timings.ims_interval_ms = 2;
        options.timings.resend_on_lagging_syn = true;
        options.expect_replies = true;
        options.log_sink = [](const std::string&) {};  // thousands of lines otherwise
        return options;
    }

    void SetUp() override {
        EngineE2eTest::SetUp();
        tick_period_ms_ = Tick_Real_Ms;
        // The keyboard task's own pass; the transport belongs to the client thread, so its
        // state is noted there after each pass for the test to read.
        Keyboard_Task_Seams().dispatch = [this] {
            Keyb_Dispatch_Pass();
            std::lock_guard<std::mutex> hold(transport_lock_);
            transport_seen_ = TransportSeen{Net_Get_Sequence_State(), Net_Get_Statistics()};
        };
    }

    // Once the engine has stopped: the seam holds this test object.
    void TearDown() override {
        EngineE2eTest::TearDown();
        Keyboard_Task_Seams().dispatch = {};
    }

    struct TransportSeen {
        NetSequenceState sequences;
        NetStatistics statistics;
    };

    // The transport's state as the client thread last noted it, if it has since the last
    // Forget_Transport.
    std::optional<TransportSeen> Transport_Seen() {
        std::lock_guard<std::mutex> hold(transport_lock_);
        return transport_seen_;
    }
    void Forget_Transport() {
        std::lock_guard<std::mutex> hold(transport_lock_);
        transport_seen_.reset();
    }

    // The heads of the client's answers to the unknown service, in the order qvsim got them,
    // and the key records.
    void Read_Records(std::vector<std::string>* answers, std::vector<std::string>* keys) {
        answers->clear();
        keys->clear();
        for (const qvsim::ReceivedRecord& r : sim_->Records()) {
            if (r.raw.size() > Head_Bytes && r.raw[1] == 'U') {
                std::string head = r.raw.substr(0, Head_Bytes);
                head[1] = 'A';
                answers->push_back(head);
            } else if (r.plain.rfind("AC~", 0) == 0) {
                keys->push_back(r.plain);
            }
        }
    }

    void Run(const LossCase& c, uint64_t seed) {
        const int Requests = Env_Count("QV_LOSS_RECORDS", Default_Records);
        const int Keys = Requests;
        // A probe a second: a lost tail waits for the next probe, as the client keeps no
        // retransmission timer of its own.
        ASSERT_NO_FATAL_FAILURE(Connect_Session(
            "sync_timeout=1\r\ntx_queue_throttle=" + std::to_string(c.throttle_ms) + "\r\n"));
        qvsim::LinkOptions link;
        link.loss = c.loss;
        link.dup = 0.05;
        link.reorder = 0.05;
        link.seed = seed;
        sim_->Set_Link(link);

        std::vector<std::string> requests;  // heads, in the order sent
        std::vector<std::string> pressed;   // key records, in the order typed
        std::vector<std::string> answers;
        std::vector<std::string> keys;
        const auto until = RealClock::now() + std::chrono::milliseconds(Loss_Bound_Ms);
        bool cut_done = !c.cut;
        int next_key = 0;
        while (static_cast<int>(requests.size()) < Requests || next_key < Keys) {
            ASSERT_LT(RealClock::now(), until) << Progress(requests, answers, pressed, keys);
            // A burst of requests and of keys, then wait for the replies to the burst.
            for (int i = 0; i < Burst && static_cast<int>(requests.size()) < Requests; ++i)
                requests.push_back(Send(Unknown_Service, std::to_string(requests.size()) + "~")
                                       .substr(0, Head_Bytes));
            for (int i = 0; i < Burst && next_key < Keys; ++i, ++next_key) {
                const KeyCode key = Make_Key_Code(0, static_cast<uint8_t>('A' + next_key % 26),
                                                  static_cast<uint8_t>('A' + next_key % 26));
                pressed.push_back(Key_Record(key));
                Press(key);
            }
            if (!cut_done && static_cast<int>(requests.size()) >= Requests / 2) {
                // The link goes down for a minute of the client's time in the middle of it all.
                cut_done = true;
                sim_->Set_Link_Down(true);
                std::this_thread::sleep_for(clock_scaled_.Real(Cut_Client_Ms));
                sim_->Set_Link_Down(false);
            }
            ASSERT_TRUE(Eventually(
                [&] {
                    Read_Records(&answers, &keys);
                    return answers.size() >= requests.size() && keys.size() >= pressed.size();
                },
                Loss_Bound_Ms))
                << Progress(requests, answers, pressed, keys);
        }
        // Nothing more comes once everything was answered: exactly once, in order. The state
        // counts only when noted after the last records arrived, so after they were sent.
        Forget_Transport();
        ASSERT_TRUE(Eventually(
            [this] {
                const std::optional<TransportSeen> seen = Transport_Seen();
                return seen && seen->sequences.unacked == 0;
            },
            Loss_Bound_Ms));
        Read_Records(&answers, &keys);
        EXPECT_EQ(answers, requests);
        EXPECT_EQ(keys, pressed);
        const qvsim::SimStats replies = sim_->Stats();
        EXPECT_EQ(replies.replies_matched, static_cast<uint64_t>(Requests));
        EXPECT_EQ(replies.reply_faults, 0u);
        EXPECT_EQ(Client_Get_State(), CLIENT_SESSION) << "the session was resumed, not replaced";
        EXPECT_EQ(sim_->Stats().registrations, 1u);
        const qvsim::SimStats st = sim_->Stats();
        EXPECT_GT(st.link_in.dropped + st.link_out.dropped, 0u) << "the link lost nothing";
        if (c.cut) {
            EXPECT_TRUE(Logged("<- oos_beg")) << "the cut was noticed";
        }
    }

    std::string Progress(const std::vector<std::string>& requests,
                         const std::vector<std::string>& answers,
                         const std::vector<std::string>& pressed,
                         const std::vector<std::string>& keys) {
        const TransportSeen seen = Transport_Seen().value_or(TransportSeen{});
        const NetSequenceState& s = seen.sequences;
        const NetStatistics& st = seen.statistics;
        char text[256];
        std::snprintf(text, sizeof(text),
                      "%zu of %zu answered, %zu of %zu keys; cs=%04X ts=%04X oo=%04X locs=%04X "
                      "ti=%d queued=%d rtx=%u dup=%u osq=%u txf=%u rx_full=%u sync=%d",
                      answers.size(), requests.size(), keys.size(), pressed.size(), s.send_seq,
                      s.sent_mark, s.peer_ack, s.recv_seq, s.unacked, s.queued, st.rtx, st.dup,
                      st.osq, st.txf, st.rx_full, Sync_Get_State());
        return text;
    }

    ScaledClock clock_scaled_{Time_Factor};
    std::mutex transport_lock_;
    std::optional<TransportSeen> transport_seen_;  // noted by the client thread
};

TEST_P(LossE2eTest, EveryRequestAnsweredAndEveryKeyDeliveredOnceAndInOrder) {
    const LossCase c = GetParam();
    const uint64_t seed = c.seed + static_cast<uint64_t>(Env_Count("QV_LOSS_SEED", 0));
    SCOPED_TRACE("seed " + std::to_string(seed));
    Run(c, seed);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LossE2eTest,
    ::testing::Values(LossCase{"Loss30Unpaced", 0.3, 0, 301, false, false},
                      LossCase{"Loss30Throttled", 0.3, 100, 302, false, false},
                      LossCase{"Loss50Unpaced", 0.5, 0, 501, false, false},
                      LossCase{"Loss50Throttled", 0.5, 100, 502, false, false},
                      LossCase{"Loss30CutForAMinute", 0.3, 0, 303, true, false},
                      LossCase{"Loss30LateAcknowledgement", 0.3, 0, 304, false, true}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

// ---- Keys under a flood of screens ----

constexpr int Flood_Keys = 10000;
// Screens qvsim keeps queued for the client while keys are typed.
constexpr uint64_t Flood_Screens_Queued = 64;
// The test types like a fast typist: never more keys waiting than the key mailbox takes.
constexpr int Keys_Waiting_Max = MBX_LIMIT / 2;
constexpr int Flood_Bound_Ms = 240000;

class FloodE2eTest : public EngineE2eTest {
  protected:
    void SetUp() override {
        EngineE2eTest::SetUp();
        tick_period_ms_ = Tick_Real_Ms;
    }

    ScaledClock clock_scaled_{Time_Factor};
};

TEST_F(FloodE2eTest, TenThousandKeysArriveOnceAndInOrderWhileScreensFloodTheReceivePath) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session());
    std::vector<std::string> pressed;
    pressed.reserve(Flood_Keys);
    int screens = 0;
    auto until = RealClock::now() + std::chrono::milliseconds(Fault_Bound_Ms);
    const auto keys_seen = [this] {
        size_t n = 0;
        for (const qvsim::ReceivedRecord& r : sim_->Records())
            if (r.plain.rfind("AC~", 0) == 0) ++n;
        return n;
    };
    while (static_cast<int>(pressed.size()) < Flood_Keys) {
        // Only a client that takes no key for the bound fails: a starved machine is slow, not
        // stuck.
        ASSERT_LT(RealClock::now(), until) << pressed.size() << " keys typed, then none taken";
        // Screens that ask for no reply: only the keys' records carry the acknowledgements.
        while (sim_->Stats().outstanding < Flood_Screens_Queued)
            Send(14, "00~00~0013~SCREEN " + std::to_string(++screens % 10000) + "~");
        for (int i = 0; i < 8 && static_cast<int>(pressed.size()) < Flood_Keys; ++i) {
            if (Mbx_Get_Count(Win_Get_Input_Mailboxes().key) >= Keys_Waiting_Max) break;
            const auto c = static_cast<uint8_t>('A' + pressed.size() % 26);
            const KeyCode key = Make_Key_Code(0, c, c);
            pressed.push_back(Key_Record(key));
            Press(key);
            until = RealClock::now() + std::chrono::milliseconds(Fault_Bound_Ms);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(Eventually([&] { return keys_seen() >= pressed.size(); }, Flood_Bound_Ms))
        << keys_seen() << " of " << pressed.size() << " keys arrived";
    std::vector<std::string> keys;
    for (const qvsim::ReceivedRecord& r : sim_->Records())
        if (r.plain.rfind("AC~", 0) == 0) keys.push_back(r.plain);
    EXPECT_EQ(keys, pressed);
    EXPECT_FALSE(Logged("e=604")) << "the pool ran out of buffers";
    EXPECT_FALSE(Logged("key lost")) << "a key was refused";
}

}  // namespace
