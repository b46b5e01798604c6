/*
 * Drives LossyLink on a simulated millisecond clock and checks which datagrams leave, when they
 * leave and what the counters say. Most tests run a whole exchange through Trace, which gives a
 * list of ids and times that can be compared with another run or with expected values. The tests
 * of rates and of the down link call Submit and Release themselves, because they need the counters
 * or a change in mid-run. Each datagram carries its number in its bytes, so order, loss and copies
 * can be read from the output.
 */
#include "lossy_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace qvsim {
namespace {

// Low byte first: 300 becomes 2C 01, and Id gives back 0x2C + 1 * 256 = 300. Two bytes keep ids up
// to 65535 distinct.
LinkDatagram Numbered(int id) {
    LinkDatagram d;
    d.bytes = {static_cast<uint8_t>(id & 0xFF), static_cast<uint8_t>(id >> 8)};
    return d;
}

int Id(const LinkDatagram& d) {
    return d.bytes[0] | (d.bytes[1] << 8);
}

// (id, time it left) in the order datagrams leave; one datagram goes in per millisecond.
std::vector<std::pair<int, int64_t>> Trace(const LinkOptions& options, int count,
                                           uint64_t stream = 1) {
    LossyLink link(options, stream);
    std::vector<std::pair<int, int64_t>> out;
    // The clock runs 1000 ms past the last Submit so that delayed and held datagrams can leave.
    // The check after the loop then shows that none is still waiting.
    for (int64_t t = 0; t < count + 1000; ++t) {
        // Submit comes before Release at the same time, so a datagram without delay leaves in the
        // millisecond it went in.
        if (t < count) link.Submit(Numbered(static_cast<int>(t)), t);
        for (const LinkDatagram& d : link.Release(t))
            out.emplace_back(Id(d), t);
    }
    EXPECT_FALSE(link.Next_Release().has_value());
    return out;
}

LinkOptions Rough(uint64_t seed) {
    LinkOptions o;
    o.loss = 0.3;
    o.dup = 0.1;
    o.reorder = 0.1;
    o.delay = 0.1;
    o.delay_ms = 40;
    o.seed = seed;
    return o;
}

TEST(QvsimLossyLinkTest, SameSeedReplaysTheSameLossesAndOthersDoNot) {
    const auto first = Trace(Rough(7), 2000);
    EXPECT_EQ(first, Trace(Rough(7), 2000));
    EXPECT_NE(first, Trace(Rough(8), 2000));
    // The two directions of one seed do not lose the same datagrams.
    EXPECT_NE(first, Trace(Rough(7), 2000, 2));
}

TEST(QvsimLossyLinkTest, RatesFollowTheProbabilities) {
    LinkOptions o;
    o.loss = 0.3;
    o.dup = 0.05;
    o.seed = 3;
    LossyLink link(o, 1);
    const int n = 10000;
    for (int i = 0; i < n; ++i)
        link.Submit(Numbered(i), 0);
    const size_t left = link.Release(0).size();
    EXPECT_NEAR(static_cast<double>(link.Stats().dropped) / n, 0.3, 0.02);
    // Copies are measured against the datagrams that were not dropped: of about 7000 survivors,
    // about 350 are doubled.
    EXPECT_NEAR(static_cast<double>(link.Stats().duplicated) / (n - link.Stats().dropped), 0.05,
                0.01);
    EXPECT_EQ(left, n - link.Stats().dropped + link.Stats().duplicated);
}

TEST(QvsimLossyLinkTest, LosslessLinkPassesEverythingAtOnceInOrder) {
    const auto trace = Trace(LinkOptions{}, 100);
    ASSERT_EQ(trace.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(trace[i].first, i);
        EXPECT_EQ(trace[i].second, i);
    }
}

TEST(QvsimLossyLinkTest, DelayAndHoldBackMoveDatagramsLater) {
    LinkOptions delayed;
    delayed.delay = 1.0;
    delayed.delay_ms = 30;
    const auto d = Trace(delayed, 3);
    EXPECT_EQ(d, (std::vector<std::pair<int, int64_t>>{{0, 30}, {1, 31}, {2, 32}}));

    // A datagram held back with nothing behind it leaves when its hold ends.
    LinkOptions held;
    held.reorder = 1.0;
    EXPECT_EQ(Trace(held, 1), (std::vector<std::pair<int, int64_t>>{{0, Reorder_Hold_Max_Ms}}));

    // With some held back, everything still arrives once, and some pairs swap.
    LinkOptions some;
    some.reorder = 0.3;
    some.seed = 11;
    auto trace = Trace(some, 500);
    ASSERT_EQ(trace.size(), 500u);
    EXPECT_FALSE(std::is_sorted(trace.begin(), trace.end()));
    // Pairs sort by id first, so a lost or doubled datagram would shift the ids away from their
    // index.
    std::sort(trace.begin(), trace.end());
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(trace[i].first, i);
}

TEST(QvsimLossyLinkTest, DownLinkDropsWaitingAndNewDatagramsUntilRestored) {
    LinkOptions delayed;
    delayed.delay = 1.0;
    delayed.delay_ms = 10;
    LossyLink link(delayed, 1);
    link.Submit(Numbered(1), 0);
    link.Set_Down(true);
    // Datagram 1 was due at 10 but was waiting when the link went down, and 2 came while it was
    // down. Both count as dropped.
    link.Submit(Numbered(2), 1);
    EXPECT_TRUE(link.Release(100).empty());
    link.Set_Down(false);
    // In at 100 with a delay of 10 ms, so it is due at 110 exactly.
    link.Submit(Numbered(3), 100);
    const auto out = link.Release(110);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Id(out[0]), 3);
    EXPECT_EQ(link.Stats().dropped, 2u);
}

}  // namespace
}  // namespace qvsim
