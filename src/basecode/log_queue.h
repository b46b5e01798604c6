// The program log's hand-over to its writer thread: callers queue whole lines under a short
// lock, and one thread does the file work, so no caller ever waits on the disk.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class LogEntryKind : uint8_t {
    Line,     // a whole formatted line, checked against the size limit
    Raw,      // bytes written unchanged
    Dropped,  // "n lines dropped": count lines were lost where this entry stands
    Close,    // the log file is closed here
};

struct LogEntry {
    LogEntryKind kind = LogEntryKind::Line;
    std::string bytes;
    uint64_t count = 0;  // Dropped: how many
};

// What became of an entry handed to the queue.
enum class LogPush {
    Queued,   // the writer will write it
    Closed,   // the log is closed: nothing is written
    Dropped,  // the queue is full: lost and counted
    Direct,   // no writer runs: the caller writes it itself
};

enum class LogCloseMark {
    NotOpen,  // the log was not open
    Queued,   // the writer closes the file after the lines queued before
    Direct,   // no writer runs: the caller closes the file itself
};

class LogQueue {
  public:
    // Writes entries in order; runs on the writer thread only, one batch at a time.
    using Sink = void (*)(const LogEntry* entries, size_t count);

    LogQueue(Sink sink, size_t max_lines, size_t max_bytes);
    LogQueue(const LogQueue&) = delete;
    LogQueue& operator=(const LogQueue&) = delete;

    // Starts the writer unless it runs already.
    void Start();
    // Writes everything queued, then ends and joins the writer; later entries go Direct.
    void Stop();

    // Takes the entry (moving its bytes) only when the result is Queued.
    LogPush Push(LogEntry& entry);

    // Whether lines are taken: the log as callers see it, open or closed.
    bool Is_Open() const { return open_flag_.load(std::memory_order_acquire); }
    void Set_Open(bool open);
    // Marks the log closed for callers and, with a writer running, queues the file's close.
    LogCloseMark Mark_Close();

    // Waits (at most wait_ms) until everything queued before the call has been written. At
    // once without a writer, on the writer itself, or while the writer is held.
    void Flush(uint32_t wait_ms);

    // For tests: a held writer takes nothing from the queue (Stop still drains it).
    void Hold(bool hold);

  private:
    void Run();

    const Sink sink_;
    const size_t max_lines_;
    const size_t max_bytes_;
    std::atomic<bool> open_flag_{false};  // open_, readable without the lock

    // Guards the fields from here to writer_id_; never held while the sink runs.
    mutable std::mutex lock_;
    std::condition_variable wake_;  // the writer waits here for entries or a stop
    std::condition_variable done_;  // flushes wait here for written_seq_
    // Entries in call order; lines_ and bytes_ count its Line and Raw entries, never more
    // than the bounds.
    std::vector<LogEntry> queue_;
    size_t lines_ = 0;
    size_t bytes_ = 0;
    uint64_t dropped_ = 0;  // lost since the last entry queued or taken; reported in place
    // Every entry queued has a number; those up to written_seq_ are in the file.
    uint64_t queued_seq_ = 0;
    uint64_t written_seq_ = 0;
    bool open_ = false;
    bool running_ = false;  // a writer takes entries (until it has drained after a stop)
    bool stop_ = false;
    bool held_ = false;
    std::thread::id writer_id_;

    // Serialises Start and Stop, so a thread is never joined twice.
    std::mutex life_;
    std::thread thread_;
};
