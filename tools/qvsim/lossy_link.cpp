/*
 * Simulates an unreliable network link between submitting a datagram and sending it. Submit
 * decides by seeded random draws whether a datagram is dropped, delayed, held back or doubled, and
 * queues what survives in waiting_. Release hands over what is due, and Next_Release tells when to
 * call it next. Time comes only from the caller, so the same seed, stream and calls repeat the
 * same run.
 */
#include "lossy_link.h"

#include <algorithm>

namespace qvsim {

namespace {

// splitmix64: small, fast and the same on every platform (unlike std distributions).
uint64_t Split_Mix(uint64_t* state) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

// The multiplier is odd, so different streams of one seed start from different states.
LossyLink::LossyLink(const LinkOptions& options, uint64_t stream)
    : options_(options), rng_state_(options.seed ^ (stream * 0xD1B54A32D192ED03ull)) {}

double LossyLink::Draw() {
    // The top 53 bits fit a double exactly and give 0 <= x < 1, so a rate of 0 never hits and 1
    // always does.
    return static_cast<double>(Split_Mix(&rng_state_) >> 11) * 0x1.0p-53;
}

void LossyLink::Submit(LinkDatagram datagram, int64_t now_ms) {
    ++stats_.submitted;
    // Four draws for every datagram, whatever the outcome, keep one seed's sequence of
    // decisions independent of what earlier draws decided.
    const bool drop = Draw() < options_.loss;
    const bool dup = Draw() < options_.dup;
    const bool delay = Draw() < options_.delay;
    const bool hold = Draw() < options_.reorder;
    // Returns before the loop below, so a dropped datagram does not free the held ones.
    if (down_ || drop) {
        ++stats_.dropped;
        return;
    }
    int64_t due = now_ms;
    if (delay) {
        due += options_.delay_ms;
        ++stats_.delayed;
    }
    // Datagrams held back so far leave right behind this one.
    const uint64_t order = next_order_++;
    for (Entry& e : waiting_) {
        if (!e.held) continue;
        e.held = false;
        // Held at 100 and overtaken at 120, an entry leaves at 120 with the later order; its own
        // delay to 400 would still stand.
        e.due_ms = std::max(due, e.base_due_ms);
        e.order = next_order_++;
    }
    if (hold) {
        ++stats_.reordered;
        // The longer time applies only if no later datagram gets through first.
        waiting_.push_back(Entry{due + Reorder_Hold_Max_Ms, due, order, true, datagram});
    } else {
        waiting_.push_back(Entry{due, due, order, false, datagram});
    }
    if (dup) {
        ++stats_.duplicated;
        waiting_.push_back(Entry{due, due, next_order_++, false, std::move(datagram)});
    }
}

std::vector<LinkDatagram> LossyLink::Release(int64_t now_ms) {
    std::vector<Entry> due;
    // An entry due exactly now leaves too.
    auto split = std::stable_partition(waiting_.begin(), waiting_.end(),
                                       [&](const Entry& e) { return e.due_ms > now_ms; });
    due.assign(std::make_move_iterator(split), std::make_move_iterator(waiting_.end()));
    waiting_.erase(split, waiting_.end());
    std::sort(due.begin(), due.end(), [](const Entry& a, const Entry& b) {
        return a.due_ms != b.due_ms ? a.due_ms < b.due_ms : a.order < b.order;
    });
    std::vector<LinkDatagram> out;
    out.reserve(due.size());
    for (Entry& e : due)
        out.push_back(std::move(e.datagram));
    return out;
}

// Ask again after each Submit, which can bring a held entry forward.
std::optional<int64_t> LossyLink::Next_Release() const {
    std::optional<int64_t> next;
    for (const Entry& e : waiting_) {
        if (!next || e.due_ms < *next) next = e.due_ms;
    }
    return next;
}

void LossyLink::Set_Down(bool down) {
    down_ = down;
    if (down) {
        stats_.dropped += waiting_.size();
        waiting_.clear();
    }
}

}  // namespace qvsim
