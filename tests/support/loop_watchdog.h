// Ends the running event loop with 1 once it has run past its bound, so a test whose loop
// never ends fails instead of hanging.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

class LoopWatchdog {
  public:
    explicit LoopWatchdog(int bound_ms) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            fired_ = true;
            QCoreApplication::exit(1);
        });
        timer_.start(bound_ms);
    }
    LoopWatchdog(const LoopWatchdog&) = delete;
    LoopWatchdog& operator=(const LoopWatchdog&) = delete;
    bool Fired() const { return fired_; }

  private:
    QTimer timer_;
    bool fired_ = false;
};
