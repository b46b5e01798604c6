// What a masked debug line costs the thread that logs it, against formatting the same text
// with a plain snprintf into a buffer. The writer thread does the file work; the queue is
// drained between iterations (untimed), so every line is queued, never dropped. Every
// iteration logs a batch of lines and formats a batch of texts in alternation
// (paired_timing.h); "vs_snprintf" is the logger's rate over the baseline's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "paired_timing.h"

#include "basecode/logger.h"

namespace {

constexpr int Batch_Lines = 64;

void BM_Masked_Debug_Line_Vs_Snprintf(benchmark::State& state) {
    LoggerSettings settings;
    settings.debug_proto = 0x7F;
    settings.max_log_size_kb = 1024 * 1024;  // no restarts while measuring
    Logger_Set_Settings(settings);
    Logger_Init();
    Log_Open(false, nullptr);
    PairedTiming timing;
    char buffer[4096];
    uint32_t seq = 0;
    for (auto _ : state) {
        timing.Iteration(
            state,
            [&seq] {
                for (int i = 0; i < Batch_Lines; ++i, ++seq)
                    LOG_DEBUG_MASK(DEBUG_RECEIVE, "rx: len=%d cs=%u from %s\n", 512, seq,
                                   "127.0.0.1:3772");
            },
            [&buffer, &seq] {
                for (int i = 0; i < Batch_Lines; ++i, ++seq) {
                    std::snprintf(buffer, sizeof(buffer), "rx: len=%d cs=%u from %s\n", 512, seq,
                                  "127.0.0.1:3772");
                    benchmark::DoNotOptimize(buffer);
                }
            });
        Log_Flush();
    }
    Log_Close();
    Logger_Term();
    timing.Report(state, Batch_Lines, "logger", "snprintf", "vs_snprintf");
}

}  // namespace

BENCHMARK(BM_Masked_Debug_Line_Vs_Snprintf)->UseManualTime();

int main(int argc, char** argv) {
    char folder[] = "/tmp/qv_log_bench.XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    setenv("QUORVANTEL_HOME", folder, 1);
    setenv("QUORVANTEL_SANDBOX", "1", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
