// Ours and a baseline timed in alternation inside one benchmark: every iteration runs both
// (the order swapping each time), so the ratio comes from the very iterations the figures
// come from, under the same machine load, and each repetition reports its own ratio. The
// benchmark's time is ours (register it with UseManualTime).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

class PairedTiming {
  public:
    // One iteration: both sides once; the iteration's time is ours.
    template <class Ours, class Theirs>
    void Iteration(benchmark::State& state, Ours&& ours, Theirs&& theirs) {
        double ours_s = 0;
        if (ours_first_) {
            ours_s = Time(ours);
            theirs_s_ += Time(theirs);
        } else {
            theirs_s_ += Time(theirs);
            ours_s = Time(ours);
        }
        ours_first_ = !ours_first_;
        ours_s_ += ours_s;
        state.SetIterationTime(ours_s);
    }

    // Counters "<ours>_per_s" and "<theirs>_per_s" (units done per second by each side) and
    // "<ratio>" (ours per second over theirs; above 1, ours is faster).
    void Report(benchmark::State& state, double units_per_iteration, const std::string& ours,
                const std::string& theirs, const std::string& ratio) const {
        const double units = units_per_iteration * static_cast<double>(state.iterations());
        if (ours_s_ <= 0 || theirs_s_ <= 0) return;
        state.counters[ours + "_per_s"] = units / ours_s_;
        state.counters[theirs + "_per_s"] = units / theirs_s_;
        state.counters[ratio] = theirs_s_ / ours_s_;
    }

  private:
    template <class Work>
    static double Time(Work& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    double ours_s_ = 0;
    double theirs_s_ = 0;
    bool ours_first_ = true;
};
