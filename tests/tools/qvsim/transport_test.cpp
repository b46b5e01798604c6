/*
 * Tests ServerTransport from the client's side on a clock that moves only when a test moves it.
 * Client hands in a datagram, the transport answers through a callback that stores into sent_,
 * Delivered drains the payloads it accepted, and Step_At runs whatever has fallen due. In each
 * header cs is the sender's own numbering and locs the last number it has taken from the other
 * side, so any packet can acknowledge. Start must set both numberings before traffic begins, which
 * the fixture does in its constructor. Sent empties the store, so tests often call it just to
 * discard packets they do not check.
 */
#include "transport.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace qvsim {
namespace {

// A sent datagram after decoding, with the bytes behind the header as text, so tests can compare
// fields directly.
struct Out {
    uint8_t kind;
    uint16_t cs;
    uint16_t locs;
    std::string payload;
};

constexpr uint8_t Syn = 1;
constexpr uint8_t Data = 2;
constexpr uint8_t Ack = 3;
constexpr uint8_t Ims = 4;

// The server transport on a fake clock, after a registration whose A3 had cs 1.
class QvsimTransportTest : public ::testing::Test {
  protected:
    QvsimTransportTest()
        : transport_(
              TransportTimings{}, [this](std::vector<uint8_t> d) { sent_.push_back(d); }, &log_) {
        // The arguments are the last number taken from the client and the last one sent to it.
        // With (1, 0) the client's next data packet must be 2, and the transport's first is 1.
        transport_.Start(1, 0);
    }

    // What the transport sent since the last call.
    std::vector<Out> Sent() {
        std::vector<Out> out;
        for (const auto& d : sent_) {
            const PacketHeader h = *Decode_Header(d);
            out.push_back(Out{h.kind, h.cs, h.locs, std::string(d.begin() + Header_Size, d.end())});
        }
        sent_.clear();
        return out;
    }

    // Returns whether the transport accepted the kind of packet, which is not the same as
    // delivering its payload: an out-of-order packet also returns true. The arrival time is now_,
    // so a test moves the clock before calling.
    bool Client(uint8_t kind, uint16_t cs, uint16_t locs, const std::string& payload = "") {
        PacketHeader h;
        h.kind = kind;
        h.cs = cs;
        h.locs = locs;
        return transport_.On_Datagram(
            h,
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()),
                                     payload.size()),
            now_);
    }

    std::vector<std::string> Delivered() {
        std::vector<std::string> out;
        DeliveredPayload p;
        while (transport_.Take(&p))
            out.emplace_back(p.payload.begin(), p.payload.end());
        return out;
    }

    // A failed assertion here leaves this helper but not the test that called it. The transport
    // sends at once if the window has room, so the packet may already be in sent_ afterwards.
    void Queue(const std::string& s) {
        ASSERT_TRUE(transport_.Queue(std::vector<uint8_t>(s.begin(), s.end()), now_));
    }

    // Moves the clock, runs what is due and returns the next deadline, or No_Deadline when nothing
    // is pending.
    int64_t Step_At(int64_t t) {
        now_ = t;
        return transport_.Step(now_);
    }

    SimLog log_{[](const std::string&) {}, false};
    std::vector<std::vector<uint8_t>> sent_;
    // Declared after log_ and sent_ because members are built in this order, and the transport is
    // given a pointer to the one and a callback that fills the other.
    ServerTransport transport_;
    // Tests that begin without moving the clock therefore write their deadlines as 1000 plus a
    // delay.
    int64_t now_ = 1000;
};

TEST_F(QvsimTransportTest, DeliversInOrderAndAcknowledgesAfterAShortDelay) {
    ASSERT_TRUE(Client(Data, 2, 0, "AC~0D0000~ ~"));
    EXPECT_EQ(Delivered(), std::vector<std::string>{"AC~0D0000~ ~"});
    EXPECT_TRUE(Sent().empty());
    // One millisecond early, Step sends nothing and returns the moment the acknowledgement is due.
    EXPECT_EQ(Step_At(1000 + Ack_Delay_Ms - 1), 1000 + Ack_Delay_Ms);
    EXPECT_TRUE(Sent().empty());
    Step_At(1000 + Ack_Delay_Ms);
    const auto acks = Sent();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].kind, Syn);
    EXPECT_EQ(acks[0].locs, 2);

    // A copy is counted, not delivered, and acknowledged again.
    ASSERT_TRUE(Client(Data, 2, 0, "AC~0D0000~ ~"));
    EXPECT_TRUE(Delivered().empty());
    EXPECT_EQ(transport_.Stats().duplicates, 1u);
    // The client may send a copy because the first acknowledgement was lost, so staying silent
    // would leave it repeating.
    Step_At(now_ + Ack_Delay_Ms);
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(QvsimTransportTest, DataWeSendCarriesTheAcknowledgement) {
    ASSERT_TRUE(Client(Data, 2, 0, "x"));
    // The packet goes out at once with locs 2, which settles the pending acknowledgement before
    // its delay runs out.
    Queue("1A000110~hi~");
    const auto out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, Data);
    EXPECT_EQ(out[0].cs, 1);
    EXPECT_EQ(out[0].locs, 2);
    EXPECT_EQ(out[0].payload, "1A000110~hi~");
    Step_At(now_ + Ack_Delay_Ms);
    EXPECT_TRUE(Sent().empty());  // no separate acknowledgement
}

TEST_F(QvsimTransportTest, OutOfOrderPacketIsDroppedAndAsksForAnImmediateSync) {
    // Number 2 is expected, so 4 leaves a gap. The packet is not kept for later, which is why the
    // loop at the end has to send 2 to 5 again.
    ASSERT_TRUE(Client(Data, 4, 0, "c"));
    EXPECT_TRUE(Delivered().empty());
    auto out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, Ims);
    EXPECT_EQ(out[0].locs, 1);  // the client sends again from here
    // Not again within the interval.
    ASSERT_TRUE(Client(Data, 5, 0, "d"));
    EXPECT_TRUE(Sent().empty());
    now_ += Ims_Interval_Ms;
    ASSERT_TRUE(Client(Data, 5, 0, "d"));
    EXPECT_EQ(Sent().size(), 1u);
    // Packet 4 once and packet 5 twice: the count covers those that brought no request, too.
    EXPECT_EQ(transport_.Stats().out_of_order, 3u);

    // The letter follows from the number: 2 gives "a" and 5 gives "d".
    for (uint16_t cs = 2; cs <= 5; ++cs)
        Client(Data, cs, 0, std::string(1, 'a' + cs - 2));
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(QvsimTransportTest, ImsOnDemandIgnoresTheIntervalAndHoldsBackTheNextOne) {
    // One packet each way makes the two numbers differ, 1 for ours and 2 for the client's, so a
    // mix-up of cs and locs would show.
    Queue("r1");
    ASSERT_TRUE(Client(Data, 2, 0, "a"));
    Sent();
    ASSERT_TRUE(Client(Data, 4, 0, "c"));  // out of order: the first request
    now_ += Ims_Interval_Ms / 2;
    transport_.Send_Ims(now_);  // within the interval all the same
    auto out = Sent();
    ASSERT_EQ(out.size(), 2u);
    for (const Out& o : out) {
        EXPECT_EQ(o.kind, Ims);
        EXPECT_EQ(o.cs, 1);    // the last we sent
        EXPECT_EQ(o.locs, 2);  // the last we took
    }
    EXPECT_EQ(transport_.Stats().ims_out, 2u);
    // It starts the interval like any other.
    now_ += Ims_Interval_Ms - 1;
    ASSERT_TRUE(Client(Data, 4, 0, "c"));
    EXPECT_TRUE(Sent().empty());
}

// The waits are one, two and four times the base, each counted from the previous time-out. With a
// base of 400 ms and a start at 1000, they end at 1400, 2200 and 3800.
TEST_F(QvsimTransportTest, TimeOutAsksForASyncThenSendsAgainWithGrowingTimeOuts) {
    Queue("r1");
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Step_At(1000 + Retransmit_Timeout_Ms - 1), 1000 + Retransmit_Timeout_Ms);
    EXPECT_TRUE(Sent().empty());

    // First only a request for a sync: a client that holds the packet says so.
    Step_At(1000 + Retransmit_Timeout_Ms);
    auto out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, Ims);
    EXPECT_EQ(out[0].locs, 1);

    // Unanswered, the next time-out is twice as long and sends the packet again.
    const int64_t second = now_ + 2 * Retransmit_Timeout_Ms;
    EXPECT_EQ(Step_At(second - 1), second);
    EXPECT_TRUE(Sent().empty());
    Step_At(second);
    out = Sent();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].kind, Data);
    EXPECT_EQ(out[0].cs, 1);
    EXPECT_EQ(out[1].kind, Ims);
    const int64_t third = now_ + 4 * Retransmit_Timeout_Ms;
    EXPECT_EQ(Step_At(third - 1), third);

    // The acknowledgement empties the queue and so removes the deadline; a Step far in the future
    // then finds nothing to do.
    ASSERT_TRUE(Client(Ack, 1, 1));
    EXPECT_EQ(transport_.Outstanding(), 0u);
    EXPECT_EQ(Step_At(now_ + 100000), No_Deadline);
    EXPECT_TRUE(Sent().empty());
    // Two time-outs but one resend, because the first only asked for a sync.
    EXPECT_EQ(transport_.Stats().timeouts, 2u);
    EXPECT_EQ(transport_.Stats().retransmitted, 1u);
    EXPECT_EQ(transport_.Stats().resent_after_timeout, 1u);
}

TEST_F(QvsimTransportTest, ResendsAreCountedByWhatCausedThem) {
    Queue("r1");
    Queue("r2");
    Sent();
    // The client's own lagging sync: its resend is the client's doing.
    ASSERT_TRUE(Client(Syn, 1, 0));
    EXPECT_EQ(transport_.Stats().retransmitted, 2u);
    EXPECT_EQ(transport_.Stats().resent_after_timeout, 0u);
    // A sync that answers our time-out's request: the slow client, not its syncs.
    Sent();
    Step_At(now_ + Retransmit_Timeout_Ms);
    ASSERT_EQ(Sent().size(), 1u);
    // The client holds r1, so only r2 goes again, which takes the total from 2 to 3. The time-out
    // just before is what puts this resend in the second counter.
    ASSERT_TRUE(Client(Syn, 1, 1));
    EXPECT_EQ(transport_.Stats().retransmitted, 3u);
    EXPECT_EQ(transport_.Stats().resent_after_timeout, 1u);
}

TEST_F(QvsimTransportTest, ClientThatHoldsEverythingIsNotSentCopies) {
    Queue("r1");
    Queue("r2");
    Sent();
    Step_At(1000 + Retransmit_Timeout_Ms);
    ASSERT_EQ(Sent().size(), 1u);  // the sync request
    // The client's sync says it holds both: nothing goes again, the time-out is off.
    ASSERT_TRUE(Client(Syn, 1, 2));
    const auto out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, Syn);
    EXPECT_EQ(Step_At(now_ + 100000), No_Deadline);
    EXPECT_EQ(transport_.Stats().retransmitted, 0u);
}

TEST_F(QvsimTransportTest, WindowHoldsPacketsUntilTheClientAcknowledges) {
    for (int i = 1; i <= 20; ++i)
        Queue(std::string("r").append(std::to_string(i)));
    auto out = Sent();
    ASSERT_EQ(out.size(), Send_Window_Packets);
    EXPECT_EQ(out.back().cs, Send_Window_Packets);
    // Packets still waiting for room in the window count as outstanding along with those already
    // sent.
    EXPECT_EQ(transport_.Outstanding(), 20u);

    // Four packets acknowledged make room for four more, 17 to 20. The 16 left are 5 to 20, all of
    // them now sent.
    ASSERT_TRUE(Client(Data, 2, 4, "x"));  // acknowledges 1..4 on the way
    out = Sent();
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out.front().cs, 17);
    EXPECT_EQ(out.back().cs, 20);
    EXPECT_EQ(transport_.Outstanding(), 16u);
}

TEST_F(QvsimTransportTest, AcknowledgementDelaysTheirCarriersAndTheLongestWaitAreCounted) {
    for (const char* r : {"r1", "r2", "r3"})
        Queue(r);
    now_ = 1004;
    ASSERT_TRUE(Client(Ack, 1, 1));  // r1 after 4 ms
    now_ = 1030;
    ASSERT_TRUE(Client(Data, 2, 3, "x"));  // r2 and r3 after 30 ms, 26 ms after the ACK
    now_ = 2000;
    Queue("r4");
    now_ = 2500;
    // Step is not called in the 500 ms before this, so no time-out fires and r4 is not sent twice.
    ASSERT_TRUE(Client(Syn, 2, 4));  // r4 after 500 ms, past the 400 ms time-out
    const TransportStats& s = transport_.Stats();
    std::array<uint64_t, Ack_Delay_Buckets> buckets{};
    buckets[3] = 1;   // below 5 ms
    buckets[9] = 2;   // below 40 ms
    buckets[17] = 1;  // below 600 ms
    // Comparing the whole array also shows that no other bucket was touched.
    EXPECT_EQ(s.ack_delays, buckets);
    EXPECT_EQ(s.ack_delay_max_ms, 500);
    EXPECT_EQ(s.acked_by_ack, 1u);
    EXPECT_EQ(s.acked_by_data, 2u);
    EXPECT_EQ(s.acked_by_syn, 1u);
    // The gap runs from 2000, when r4 was sent, and not from the last acknowledgement at 1030,
    // which would give 1470. Time with nothing outstanding is not a wait.
    EXPECT_EQ(s.longest_ack_gap_ms, 500);
    EXPECT_EQ(s.ack_gaps_over_timeout, 1u);
}

TEST_F(QvsimTransportTest, SyncIsAnsweredAndWhatTheClientLacksIsSentAgain) {
    Queue("r1");
    Queue("r2");
    Queue("r3");
    Sent();
    ASSERT_TRUE(Client(Syn, 1, 1));
    const auto out = Sent();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].kind, Syn);
    // The answer names packet 1 although 3 have been sent, so that 2 and 3 come next in sequence
    // for the client.
    EXPECT_EQ(out[0].cs, 1);  // the last packet the client holds
    EXPECT_EQ(out[0].locs, 1);
    EXPECT_EQ(out[1].cs, 2);
    EXPECT_EQ(out[2].cs, 3);
    EXPECT_EQ(transport_.Outstanding(), 2u);
}

TEST_F(QvsimTransportTest, LaggingSyncSendsAgainOnlyWhatWentBeforeIt) {
    for (int i = 1; i <= 20; ++i)
        Queue(std::string("r").append(std::to_string(i)));
    Sent();
    // The client holds 1..10: its acknowledgement lets 17..20 out for the first time, and
    // only 11..16, which went before the sync, go again.
    ASSERT_TRUE(Client(Syn, 1, 10));
    std::vector<uint16_t> again;
    std::vector<uint16_t> fresh;
    bool answered = false;
    for (const Out& o : Sent()) {
        if (o.kind == Syn) {
            answered = true;
            EXPECT_EQ(o.cs, 10);
        } else {
            (o.cs <= 16 ? again : fresh).push_back(o.cs);
        }
    }
    EXPECT_TRUE(answered);
    EXPECT_EQ(again, (std::vector<uint16_t>{11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(fresh, (std::vector<uint16_t>{17, 18, 19, 20}));
    EXPECT_EQ(transport_.Stats().retransmitted, 6u);
    EXPECT_EQ(transport_.Stats().lagging_syns, 1u);

    // A sync that holds everything sent is answered and sends nothing again.
    ASSERT_TRUE(Client(Syn, 1, 20));
    const auto out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, Syn);
    EXPECT_EQ(transport_.Stats().lagging_syns, 1u);
}

// This test builds its own transport, since the fixture's has default timings and they are given
// at construction.
TEST(QvsimTransportOptionsTest, WithoutResendOnSyncOnlyTheTimeOutSendsAgainAndTheAckWaits) {
    TransportTimings timings;
    timings.resend_on_lagging_syn = false;
    timings.ack_delay_ms = 150;
    std::vector<std::vector<uint8_t>> sent;
    SimLog log{[](const std::string&) {}, false};
    ServerTransport t(
        timings, [&sent](std::vector<uint8_t> d) { sent.push_back(d); }, &log);
    t.Start(1, 0);
    const std::vector<uint8_t> r{'r'};
    ASSERT_TRUE(t.Queue(r, 1000));
    ASSERT_TRUE(t.Queue(r, 1000));
    sent.clear();
    PacketHeader syn;
    syn.kind = Syn;
    syn.cs = 1;
    syn.locs = 0;
    // With two packets out, a locs of 0 is a lagging sync. It is counted and answered with a
    // single packet, but nothing is repeated.
    ASSERT_TRUE(t.On_Datagram(syn, {}, 1000));
    ASSERT_EQ(sent.size(), 1u) << "answered, nothing sent again";
    EXPECT_EQ(t.Stats().lagging_syns, 1u);
    EXPECT_EQ(t.Stats().retransmitted, 0u);

    // The client's data is acknowledged 150 ms after it came, by a SYN of ours.
    sent.clear();
    PacketHeader data;
    data.kind = Data;
    data.cs = 2;
    data.locs = 0;
    const uint8_t record[] = {'x'};
    ASSERT_TRUE(t.On_Datagram(data, record, 1000));
    // The two queued packets are still unacknowledged, so their time-out is pending as well. Step
    // returns the earlier of the deadlines, 1000 + 150.
    EXPECT_EQ(t.Step(1149), 1150);
    EXPECT_TRUE(sent.empty());
    t.Step(1150);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Decode_Header(sent[0])->kind, Syn);
    EXPECT_EQ(Decode_Header(sent[0])->locs, 2);
    EXPECT_EQ(t.Stats().delayed_acks, 1u);
}

TEST_F(QvsimTransportTest, RestartSyncRenumbersTheClientAndResendsTheRest) {
    Queue("r1");
    Queue("r2");
    ASSERT_TRUE(Client(Data, 2, 1, "x"));
    Sent();
    // 0xFFFF in both fields is taken as a request to restart, not as packet numbers. As an
    // ordinary acknowledgement it would lie outside what is in flight and be ignored.
    ASSERT_TRUE(Client(Syn, 0xFFFF, 0xFFFF));
    const auto out = Sent();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].kind, Syn);
    EXPECT_EQ(out[0].cs, 1);    // the client takes this as its last received
    EXPECT_EQ(out[0].locs, 2);  // and continues its own numbering after this
    EXPECT_EQ(out[1].cs, 2);
    EXPECT_EQ(transport_.Stats().restarts, 1u);
    // The client goes on from the locs it was given, so its next packet is 3. Its own locs of 2
    // acknowledges the r2 that was just repeated.
    ASSERT_TRUE(Client(Data, 3, 2, "y"));
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(transport_.Outstanding(), 0u);
}

TEST_F(QvsimTransportTest, AcknowledgementsOutsideWhatIsInFlightAreIgnored) {
    for (int i = 0; i < 5; ++i)
        Queue("r");
    // An acknowledgement covers everything up to its number, so 3 leaves packets 4 and 5.
    ASSERT_TRUE(Client(Ack, 1, 3));
    EXPECT_EQ(transport_.Outstanding(), 2u);
    ASSERT_TRUE(Client(Ack, 1, 2));  // an older datagram overtaken on the way
    ASSERT_TRUE(Client(Ack, 1, 9));  // beyond anything sent
    EXPECT_EQ(transport_.Outstanding(), 2u);
    // The older 2 must not move this back, and 9 must not move it past the 5 packets sent.
    EXPECT_EQ(transport_.Peer_Ack(), 3);
    EXPECT_EQ(transport_.Stats().stale_acks, 2u);
}

TEST_F(QvsimTransportTest, KindsTheClientDoesNotSendAreRefused) {
    // The transport sends this kind itself but does not accept it from the client. A refusal
    // returns false and sends no answer.
    EXPECT_FALSE(Client(Ims, 1, 0));
    EXPECT_FALSE(Client(0, 1, 0));
    EXPECT_FALSE(Client(9, 1, 0));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(QvsimTransportTest, NumberingCrossesTheWrap) {
    // Replaces the numbering set by the fixture: the client's next packet is 0xFFFF and the
    // transport's first is 0xFFFE, so both sides wrap within a few packets.
    transport_.Start(0xFFFE, 0xFFFD);
    for (uint16_t cs : {uint16_t{0xFFFF}, uint16_t{0x0000}, uint16_t{0x0001}}) {
        ASSERT_TRUE(Client(Data, cs, 0xFFFD, std::to_string(cs)));
    }
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"65535", "0", "1"}));
    for (int i = 0; i < 4; ++i)
        Queue("r");
    const auto out = Sent();
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].cs, 0xFFFE);
    EXPECT_EQ(out[3].cs, 0x0001);
    // The packets are 0xFFFE, 0xFFFF, 0 and 1, so 0 acknowledges the first three. A plain
    // comparison would see 0 as older than 0xFFFE, so order has to be judged modulo 65536.
    ASSERT_TRUE(Client(Ack, 1, 0x0000));
    EXPECT_EQ(transport_.Outstanding(), 1u);
}

TEST_F(QvsimTransportTest, SessionRunsPast65535PacketsEachWay) {
    const int n = 70000;
    uint16_t cs = 1;
    for (int i = 0; i < n; ++i) {
        ++cs;
        // The data packet acknowledges what was sent in the round before, and the ACK after Queue
        // acknowledges this round's packet, so nothing is left in flight and the window never
        // fills.
        ASSERT_TRUE(Client(Data, cs, transport_.Last_Sent(), "k"));
        Queue("r");
        ASSERT_TRUE(Client(Ack, cs, transport_.Last_Sent()));
        sent_.clear();
        DeliveredPayload p;
        ASSERT_TRUE(transport_.Take(&p)) << i;
        ASSERT_EQ(p.cs, cs);
    }
    EXPECT_EQ(transport_.Stats().delivered, static_cast<uint64_t>(n));
    // The cast wraps as the numbering does: 70000 - 65536 = 4464.
    EXPECT_EQ(transport_.Last_Queued(), static_cast<uint16_t>(n));
    EXPECT_EQ(transport_.Outstanding(), 0u);
    EXPECT_EQ(transport_.Stats().duplicates + transport_.Stats().out_of_order, 0u);
}

}  // namespace
}  // namespace qvsim
