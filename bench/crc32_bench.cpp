// Our CRC-32 against zlib's crc32() over the same 1 MiB buffer. The "vs_zlib" counter of
// each of our runs is its speed divided by zlib's speed measured in the same process.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "basecode/crc32.h"

namespace {

constexpr size_t Buffer_Bytes = size_t{1} << 20;
// Passes of zlib timed once to get the baseline speed.
constexpr int Baseline_Passes = 200;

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

// zlib's bytes per second on the buffer, measured once.
double Zlib_Bytes_Per_Second() {
    static const double speed = [] {
        const auto& d = Buffer();
        benchmark::DoNotOptimize(Zlib_Crc(d));  // warm the cache
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < Baseline_Passes; ++i)
            benchmark::DoNotOptimize(Zlib_Crc(d));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return static_cast<double>(Buffer_Bytes) * Baseline_Passes / took.count();
    }();
    return speed;
}

template <uint32_t (*Sum)(uint32_t, const void*, size_t)>
void Run_Ours(benchmark::State& state) {
    const auto& d = Buffer();
    if (Sum(0, d.data(), d.size()) != Zlib_Crc(d)) {
        state.SkipWithError("CRC differs from zlib's");
        return;
    }
    const double baseline = Zlib_Bytes_Per_Second();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(Sum(0, d.data(), d.size()));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double ours = static_cast<double>(Buffer_Bytes) * state.iterations() / took.count();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Buffer_Bytes));
    state.counters["vs_zlib"] = ours / baseline;
}

void BM_Crc32_Quorvantel(benchmark::State& state) {
    Crc32_Init();
    Run_Ours<Crc32_Update>(state);
}

void BM_Crc32_Quorvantel_Portable(benchmark::State& state) {
    Run_Ours<Crc32_Update_Portable>(state);
}

void BM_Crc32_Zlib(benchmark::State& state) {
    const auto& d = Buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(Zlib_Crc(d));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Buffer_Bytes));
}

}  // namespace

BENCHMARK(BM_Crc32_Zlib);
BENCHMARK(BM_Crc32_Quorvantel);
BENCHMARK(BM_Crc32_Quorvantel_Portable);

BENCHMARK_MAIN();
