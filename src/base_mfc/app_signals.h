// Ctrl+C, SIGTERM and SIGHUP (the terminal or the session gone) end the program the normal
// way: the handler only writes a byte to a pipe, and the window thread, woken by it, closes
// the main window.
#pragma once

#include <csignal>
#include <functional>

class QSocketNotifier;

class TerminationSignals {
  public:
    // Catches SIGINT, SIGTERM and SIGHUP and calls on_signal on the window thread for each. One
    // object at a time.
    explicit TerminationSignals(std::function<void()> on_signal);
    // Puts the earlier handlers back.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    bool Installed() const { return notifier_ != nullptr; }

  private:
    void Drain();

    std::function<void()> on_signal_;
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction old_interrupt_ {};
    struct sigaction old_terminate_ {};
    struct sigaction old_hangup_ {};
};
