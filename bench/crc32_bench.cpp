// Our CRC-32 (the dispatched one, and the portable one, which is zlib's own code, so its ratio
// is the call's overhead) against zlib's crc32() over the same 1 MiB buffer, each timed in
// alternation with zlib (paired_timing.h): "ours_per_s" and "zlib_per_s" are bytes per second,
// "vs_zlib" ours over zlib's from the same iterations.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include "paired_timing.h"

#include <cstdint>
#include <vector>

#include "basecode/crc32.h"

namespace {

constexpr size_t Buffer_Bytes = size_t{1} << 20;

const std::vector<unsigned char>& Buffer() {
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> d(Buffer_Bytes);
        uint32_t x = 0x2545F491u;
        for (auto& b : d) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<unsigned char>(x);
        }
        return d;
    }();
    return data;
}

uint32_t Zlib_Crc(const std::vector<unsigned char>& d) {
    return static_cast<uint32_t>(::crc32(0L, d.data(), static_cast<uInt>(d.size())));
}

template <uint32_t (*Sum)(uint32_t, const void*, size_t)>
void Run_Ours(benchmark::State& state) {
    const auto& d = Buffer();
    if (Sum(0, d.data(), d.size()) != Zlib_Crc(d)) {
        state.SkipWithError("CRC differs from zlib's");
        return;
    }
    PairedTiming timing;
    for (auto _ : state) {
        timing.Iteration(
            state, [&d] { benchmark::DoNotOptimize(Sum(0, d.data(), d.size())); },
            [&d] { benchmark::DoNotOptimize(Zlib_Crc(d)); });
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Buffer_Bytes));
    timing.Report(state, static_cast<double>(Buffer_Bytes), "ours", "zlib", "vs_zlib");
}

void BM_Crc32_Vs_Zlib(benchmark::State& state) {
    Crc32_Init();
    Run_Ours<Crc32_Update>(state);
}

void BM_Crc32_Portable_Vs_Zlib(benchmark::State& state) {
    Run_Ours<Crc32_Update_Portable>(state);
}

}  // namespace

BENCHMARK(BM_Crc32_Vs_Zlib)->UseManualTime();
BENCHMARK(BM_Crc32_Portable_Vs_Zlib)->UseManualTime();

BENCHMARK_MAIN();
