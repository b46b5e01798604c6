// Mailbox throughput: send + take pairs per second with four producer threads and one
// consumer, each message a datagram record. The baseline is a mutex-guarded deque with
// the same limit and the same copies in and out. Every iteration runs a batch through each
// in alternation (paired_timing.h), so "vs_baseline" (the mailbox's rate over the
// baseline's) comes from the same iterations as "mailbox_per_s" and "baseline_per_s".
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "paired_timing.h"

#include "basecode/mailbox.h"
#include "network/udp_socket.h"

namespace {

constexpr int Producers = 4;
using Payload = std::array<uint8_t, sizeof(DatagramRecord)>;

constexpr int Batch_Pairs = 20000;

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

// Producers keep the queue topped up while the consumer takes one batch: every take is one
// send matched by one take. The producers start and stop inside the timed span for both
// queues alike.
template <class Queue>
void Run_Batch(Queue& queue) {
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
    for (int i = 0; i < Batch_Pairs; ++i) {
        while (!queue.Take(&got))
            std::this_thread::yield();
        benchmark::DoNotOptimize(got);
    }
    stop.store(true);
    for (std::thread& t : producers)
        t.join();
    while (queue.Take(&got)) {
    }  // the next batch starts empty
}

void BM_Mailbox_Vs_Deque_Send_Take(benchmark::State& state) {
    MailboxQueue mailbox;
    BaselineQueue baseline;
    PairedTiming timing;
    for (auto _ : state) {
        timing.Iteration(
            state, [&mailbox] { Run_Batch(mailbox); }, [&baseline] { Run_Batch(baseline); });
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Batch_Pairs);
    timing.Report(state, Batch_Pairs, "mailbox", "baseline", "vs_baseline");
}

}  // namespace

BENCHMARK(BM_Mailbox_Vs_Deque_Send_Take)->UseManualTime();

BENCHMARK_MAIN();
