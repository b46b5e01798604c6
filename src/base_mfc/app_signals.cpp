/*
 * Turns a signal into an ordinary call on the window thread. The handler may interrupt code at any
 * point, so it only writes a byte; the notifier then sees the pipe readable and Drain calls
 * on_signal_. A plain handler function cannot reach the object, so it finds the pipe through
 * signal_pipe.
 */
#include "base_mfc/app_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> signal_pipe{-1};  // the write end, read by the handler

void On_Signal(int) {
    const int saved = errno;
    const int fd = signal_pipe.load();
    const char byte = 1;
    if (fd >= 0 && write(fd, &byte, 1) < 0) {
        // A full pipe already holds a wake-up.
    }
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> on_signal)
    : on_signal_(std::move(on_signal)) {
    static_assert(std::atomic<int>::is_always_lock_free);
    // Non-blocking, so the handler does not wait on a full pipe and Drain's loop ends on an empty
    // one.
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    signal_pipe.store(pipe_[1]);
    struct sigaction action {};
    action.sa_handler = On_Signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &old_interrupt_);
    sigaction(SIGTERM, &action, &old_terminate_);
    sigaction(SIGHUP, &action, &old_hangup_);
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { Drain(); });
}

TerminationSignals::~TerminationSignals() {
    if (notifier_ == nullptr) {
        for (int fd : pipe_)
            if (fd >= 0) close(fd);
        return;
    }
    // Handlers go back before the pipe closes.
    sigaction(SIGINT, &old_interrupt_, nullptr);
    sigaction(SIGTERM, &old_terminate_, nullptr);
    sigaction(SIGHUP, &old_hangup_, nullptr);
    signal_pipe.store(-1);
    delete notifier_;
    close(pipe_[0]);
    close(pipe_[1]);
}

void TerminationSignals::Drain() {
    char bytes[16];
    bool caught = false;
    // Signals still waiting together give one call.
    while (read(pipe_[0], bytes, sizeof(bytes)) > 0)
        caught = true;
    if (caught) on_signal_();
}
