/*
 * Hands log entries from their callers to one writer thread, which passes them to the sink in
 * batches. Push appends under lock_; Run swaps the whole queue out and calls the sink with the
 * lock released, so a slow sink does not hold up callers. Entries beyond the line or byte bound
 * are counted, and the count is queued later as a report. Sequence numbers tell Flush how far the
 * writer has come.
 */
#include "basecode/log_queue.h"

#include <chrono>
#include <utility>

LogQueue::LogQueue(Sink sink, size_t max_lines, size_t max_bytes)
    : sink_(sink), max_lines_(max_lines), max_bytes_(max_bytes) {}

void LogQueue::Start() {
    std::lock_guard<std::mutex> life(life_);
    if (thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Set before the thread exists, so entries pushed from now on queue up for it.
        running_ = true;
        stop_ = false;
    }
    thread_ = std::thread([this] { Run(); });
}

void LogQueue::Stop() {
    std::lock_guard<std::mutex> life(life_);
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake_.notify_one();
    // lock_ must be free here, as the writer needs it to drain the queue; life_ stays held so that
    // no Start overlaps the join.
    thread_.join();
}

namespace {

void Report_Drops(std::vector<LogEntry>* queue, uint64_t* dropped) {
    if (*dropped == 0) return;
    LogEntry report;
    report.kind = LogEntryKind::Dropped;
    report.count = *dropped;
    queue->push_back(std::move(report));
    *dropped = 0;
}

}  // namespace

LogPush LogQueue::Push(LogEntry& entry) {
    LogPush result = LogPush::Queued;
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!open_) return LogPush::Closed;
        if (!running_) return LogPush::Direct;
        // The writer takes the whole queue each time it wakes: only a first entry wakes it.
        wake = queue_.empty();
        if (lines_ >= max_lines_ || bytes_ + entry.bytes.size() > max_bytes_) {
            ++dropped_;
            result = LogPush::Dropped;
        } else {
            // The report goes in ahead of this entry, which marks the gap where the lines were
            // lost.
            Report_Drops(&queue_, &dropped_);
            ++lines_;
            bytes_ += entry.bytes.size();
            queue_.push_back(std::move(entry));
            ++queued_seq_;
        }
    }
    if (wake) wake_.notify_one();
    return result;
}

void LogQueue::Set_Open(bool open) {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = open;
    open_flag_.store(open, std::memory_order_release);
}

LogCloseMark LogQueue::Mark_Close() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!open_) return LogCloseMark::NotOpen;
        open_ = false;
        open_flag_.store(false, std::memory_order_release);
        if (!running_) return LogCloseMark::Direct;
        // Beyond the bounds: the file must be closed whatever was lost before.
        Report_Drops(&queue_, &dropped_);
        LogEntry close;
        close.kind = LogEntryKind::Close;
        queue_.push_back(std::move(close));
        ++queued_seq_;
    }
    wake_.notify_one();
    return LogCloseMark::Queued;
}

void LogQueue::Flush(uint32_t wait_ms) {
    std::unique_lock<std::mutex> hold(lock_);
    if (std::this_thread::get_id() == writer_id_) return;
    // Entries queued after this point do not lengthen the wait.
    const uint64_t target = queued_seq_;
    done_.wait_for(hold, std::chrono::milliseconds(wait_ms),
                   [&] { return !running_ || held_ || written_seq_ >= target; });
}

void LogQueue::Hold(bool hold) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        held_ = hold;
    }
    wake_.notify_one();
    done_.notify_all();
}

void LogQueue::Run() {
    std::vector<LogEntry> batch;
    std::unique_lock<std::mutex> hold(lock_);
    writer_id_ = std::this_thread::get_id();
    for (;;) {
        // Stopping overrides a hold, so held entries are still written before the thread ends.
        wake_.wait(hold, [&] { return stop_ || (!held_ && (!queue_.empty() || dropped_ > 0)); });
        if (queue_.empty() && dropped_ == 0) break;
        batch.swap(queue_);
        Report_Drops(&batch, &dropped_);
        lines_ = 0;
        bytes_ = 0;
        // Taken under the same lock as the swap: if 3 entries are taken and 2 more arrive during
        // the write, written_seq_ becomes 3, not 5.
        const uint64_t taken = queued_seq_;
        hold.unlock();
        sink_(batch.data(), batch.size());
        batch.clear();
        hold.lock();
        written_seq_ = taken;
        done_.notify_all();
    }
    running_ = false;
    writer_id_ = std::thread::id();
    done_.notify_all();
}
