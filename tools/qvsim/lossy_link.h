// A seeded lossy link for one direction: each datagram handed in may be dropped,
// duplicated, delayed or held back behind the next one. The decisions depend only on the
// seed and the order of the datagrams, so a seed replays the same losses.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <netinet/in.h>

namespace qvsim {

// How long a datagram held back for reordering waits for a successor before it leaves.
constexpr int64_t Reorder_Hold_Max_Ms = 50;
// Default extra delay of a delayed datagram.
constexpr int64_t Link_Delay_Default_Ms = 100;

struct LinkOptions {
    double loss = 0;     // probability that a datagram is dropped
    double dup = 0;      // probability that it arrives twice
    double reorder = 0;  // probability that it is held back behind the next one
    double delay = 0;    // probability that it is delayed by delay_ms
    int64_t delay_ms = Link_Delay_Default_Ms;
    uint64_t seed = 1;

    bool Lossless() const { return loss <= 0 && dup <= 0 && reorder <= 0 && delay <= 0; }
};

// One datagram on its way: which of our sockets, the peer, the bytes.
struct LinkDatagram {
    int channel = 0;
    sockaddr_in peer{};
    std::vector<uint8_t> bytes;
};

struct LinkStats {
    uint64_t submitted = 0;
    uint64_t dropped = 0;  // by chance or while the link is down
    uint64_t duplicated = 0;
    uint64_t delayed = 0;
    uint64_t reordered = 0;
};

class LossyLink {
  public:
    // `stream` separates the two directions that share one seed.
    LossyLink(const LinkOptions& options, uint64_t stream);

    void Submit(LinkDatagram datagram, int64_t now_ms);
    // Datagrams due at now_ms, in the order they leave.
    std::vector<LinkDatagram> Release(int64_t now_ms);
    // Time of the next datagram due, if any is waiting.
    std::optional<int64_t> Next_Release() const;

    // A link that is down drops everything handed in and everything still waiting.
    void Set_Down(bool down);
    bool Down() const { return down_; }
    const LinkStats& Stats() const { return stats_; }

  private:
    struct Entry {
        int64_t due_ms;
        int64_t base_due_ms;  // when it would leave if it were not held back
        uint64_t order;       // ties on due_ms leave in this order
        bool held;            // waits for the next datagram, at the latest until due_ms
        LinkDatagram datagram;
    };

    double Draw();

    LinkOptions options_;
    uint64_t rng_state_;
    uint64_t next_order_ = 0;
    bool down_ = false;
    std::vector<Entry> waiting_;  // not yet released; unsorted, small
    LinkStats stats_;
};

}  // namespace qvsim
