// qvsim's log: one line per event, to stderr unless the owner gives a sink (tests do).
#pragma once

#include <cstdarg>
#include <functional>
#include <string>

namespace qvsim {

class SimLog {
  public:
    using Sink = std::function<void(const std::string& line)>;

    SimLog() = default;
    SimLog(Sink sink, bool verbose) : sink_(std::move(sink)), verbose_(verbose) {}

    // Always written: drops, errors, session events.
    void Info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Written only when verbose: every datagram and record.
    void Debug(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool Verbose() const { return verbose_; }

  private:
    __attribute__((format(printf, 2, 0))) void Write(const char* format, va_list args);

    Sink sink_;
    bool verbose_ = false;
};

}  // namespace qvsim
