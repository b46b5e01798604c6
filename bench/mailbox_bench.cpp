// Mailbox throughput: send + take pairs per second with four producer threads and one
// consumer, each message a datagram record. The baseline is a mutex-guarded deque with
// the same limit and the same copies in and out; "vs_baseline" is the mailbox's rate
// divided by the baseline's from the same run.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "basecode/mailbox.h"
#include "network/udp_socket.h"

namespace {

constexpr int Producers = 4;
using Payload = std::array<uint8_t, sizeof(DatagramRecord)>;

// Pairs per second of the last baseline run; 0 until it has run.
double g_baseline_pairs_per_sec = 0;

class MailboxQueue {
  public:
    MailboxQueue() {
        Mbx_Term();
        Mbx_Init();
        Mbx_Create(&mailbox_);
    }
    ~MailboxQueue() {
        Mbx_Delete(mailbox_);
        Mbx_Term();
    }
    bool Send(const Payload& bytes) {
        return Mbx_Send_Msg(mailbox_, bytes.data(), static_cast<int>(bytes.size()), 0) == 0;
    }
    bool Take(Payload* out) {
        MbxMessage* buffer = nullptr;
        int length = 0;
        Mbx_Get_Msg(MBX_GET_TAKE, mailbox_, &buffer, &length);
        if (buffer == nullptr) return false;
        std::memcpy(out->data(), Mbx_Payload(buffer), static_cast<size_t>(length));
        Mbx_Free_Msg(buffer);
        return true;
    }

  private:
    Mailbox* mailbox_ = nullptr;
};

class BaselineQueue {
  public:
    bool Send(const Payload& bytes) {
        std::lock_guard<std::mutex> hold(lock_);
        if (queue_.size() >= static_cast<size_t>(MBX_LIMIT)) return false;
        queue_.push_back(bytes);
        return true;
    }
    bool Take(Payload* out) {
        std::lock_guard<std::mutex> hold(lock_);
        if (queue_.empty()) return false;
        *out = queue_.front();
        queue_.pop_front();
        return true;
    }

  private:
    std::mutex lock_;
    std::deque<Payload> queue_;  // at most MBX_LIMIT, oldest first
};

// Producers keep the queue topped up for the whole run; each iteration takes one message,
// so every iteration is one send matched by one take. Returns pairs per wall second.
template <class Queue>
double Run_Pairs(benchmark::State& state) {
    Queue queue;
    std::atomic<bool> stop{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < Producers; ++p) {
        producers.emplace_back([&queue, &stop, p] {
            Payload bytes{};
            bytes.fill(static_cast<uint8_t>(p));
            while (!stop.load(std::memory_order_relaxed)) {
                if (!queue.Send(bytes)) std::this_thread::yield();
            }
        });
    }
    Payload got{};
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        while (!queue.Take(&got))
            std::this_thread::yield();
        benchmark::DoNotOptimize(got);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    stop.store(true);
    for (std::thread& t : producers)
        t.join();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    return took.count() > 0 ? static_cast<double>(state.iterations()) / took.count() : 0;
}

void BM_Baseline_Deque_Send_Take(benchmark::State& state) {
    g_baseline_pairs_per_sec = Run_Pairs<BaselineQueue>(state);
}

void BM_Mailbox_Send_Take(benchmark::State& state) {
    const double rate = Run_Pairs<MailboxQueue>(state);
    if (g_baseline_pairs_per_sec > 0) {
        state.counters["vs_baseline"] = rate / g_baseline_pairs_per_sec;
    }
}

}  // namespace

// The baseline runs first so the mailbox run can report its ratio.
BENCHMARK(BM_Baseline_Deque_Send_Take)->UseRealTime();
BENCHMARK(BM_Mailbox_Send_Take)->UseRealTime();

BENCHMARK_MAIN();
