// Numbered timers of a window, as the frame and the view keep them (6001..6023): one QTimer
// per id, created on first use, calling the owner's handler with the id on the window thread.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>

class QTimer;

class FrameTimers {
  public:
    using Handler = std::function<void(uint32_t id)>;

    // The timers are children of owner and die with it.
    FrameTimers(QObject* owner, Handler handler);
    FrameTimers(const FrameTimers&) = delete;
    FrameTimers& operator=(const FrameTimers&) = delete;

    // (Re)starts the timer: it fires every ms until killed. Returns the id.
    uint32_t Set_Timer(uint32_t id, uint32_t ms);
    // Stops it; false when it was not running.
    bool Kill_Timer(uint32_t id);
    bool Is_Running(uint32_t id) const;
    // Every timer stops (the window closes).
    void Kill_All();

  private:
    QObject* owner_;
    Handler handler_;
    std::map<uint32_t, QTimer*> timers_;
};
