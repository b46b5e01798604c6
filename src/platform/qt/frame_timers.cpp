/*
 * Each id maps to one QTimer that is stopped and restarted but never deleted here, so a handler
 * may kill or restart its own timer while it fires.
 */
#include "platform/qt/frame_timers.h"

#include <QTimer>

FrameTimers::FrameTimers(QObject* owner, Handler handler)
    : owner_(owner), handler_(std::move(handler)) {}

uint32_t FrameTimers::Set_Timer(uint32_t id, uint32_t ms) {
    // A reference into the map: a new id inserts null, and the assignment below fills that slot.
    // Connecting only then keeps restarts from calling the handler twice.
    QTimer*& timer = timers_[id];
    if (timer == nullptr) {
        timer = new QTimer(owner_);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, owner_, [this, id] {
            if (handler_) handler_(id);
        });
    }
    timer->start(static_cast<int>(ms));
    return id;
}

bool FrameTimers::Kill_Timer(uint32_t id) {
    auto found = timers_.find(id);
    if (found == timers_.end() || !found->second->isActive()) return false;
    found->second->stop();
    return true;
}

bool FrameTimers::Is_Running(uint32_t id) const {
    auto found = timers_.find(id);
    return found != timers_.end() && found->second->isActive();
}

void FrameTimers::Kill_All() {
    for (auto& [id, timer] : timers_)
        timer->stop();
}
