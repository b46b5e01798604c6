#include "platform/qt/qt_window_port.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
#define QV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_THREAD_SANITIZER 1
#endif
#endif
#ifdef QV_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// Qt hands a posted event to the receiving thread under a lock of its own, which the
// thread sanitizer cannot see in an uninstrumented Qt. The poster releases the event and
// whoever handles or drops it acquires it, so the sanitizer knows of that order and of no
// other: what either side touches outside the hand-off is still checked.
void Hand_Over(const QEvent* event) {
#ifdef QV_THREAD_SANITIZER
    __tsan_release(const_cast<QEvent*>(event));
#else
    (void)event;
#endif
}

void Take_Over(const QEvent* event) {
#ifdef QV_THREAD_SANITIZER
    __tsan_acquire(const_cast<QEvent*>(event));
#else
    (void)event;
#endif
}

void Post_Event(QObject* receiver, PrivateMessageEvent* event) {
    Hand_Over(event);
    QCoreApplication::postEvent(receiver, event);
}

constexpr auto Send_Shutdown_Poll = std::chrono::milliseconds(20);

struct SendState {
    WindowPayload* payload = nullptr;  // the sender's block, not owned
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    LRESULT result = 0;

    void Finish(LRESULT r) {
        std::lock_guard<std::mutex> lock(mutex);
        if (done) return;
        result = r;
        done = true;
        done_cv.notify_all();
    }
};

// Rides in the event; an event dropped undelivered still wakes its sender.
struct SendTicket final : WindowPayload {
    explicit SendTicket(std::shared_ptr<SendState> s) : state(std::move(s)) {}
    ~SendTicket() override { state->Finish(0); }
    std::shared_ptr<SendState> state;
};

size_t Index(WindowTarget target) {
    return target == WindowTarget::MainFrame ? 0 : 1;
}

}  // namespace

QEvent::Type PrivateMessageEvent::Event_Type() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

PrivateMessageEvent::PrivateMessageEvent(uint32_t m, WPARAM w, LPARAM l,
                                         std::unique_ptr<WindowPayload> p, bool send)
    : QEvent(Event_Type()), msg(m), wparam(w), lparam(l), payload(std::move(p)), is_send(send) {}

PrivateMessageEvent::~PrivateMessageEvent() {
    Take_Over(this);  // an event dropped undelivered is freed without a customEvent
}

MessageRelay::MessageRelay(QObject* parent) : QObject(parent) {}

void MessageRelay::Set_Handler(Handler handler) {
    handler_ = std::move(handler);
}

LRESULT MessageRelay::Deliver(uint32_t msg, WPARAM wparam, LPARAM lparam, WindowPayload* payload) {
    return handler_ ? handler_(msg, wparam, lparam, payload) : 0;
}

void MessageRelay::Close() {
    closed_.store(true, std::memory_order_release);
}

void MessageRelay::customEvent(QEvent* event) {
    Take_Over(event);
    if (event->type() != PrivateMessageEvent::Event_Type()) {
        QObject::customEvent(event);
        return;
    }
    // Dropped: Qt deletes the event, which frees its payload and wakes a sender.
    if (closed_.load(std::memory_order_acquire)) return;
    auto* pm = static_cast<PrivateMessageEvent*>(event);
    if (pm->is_send) {
        SendState& st = *static_cast<SendTicket*>(pm->payload.get())->state;
        // Held while the handler runs: the sender's block stays valid because the sender
        // cannot give up on it meanwhile.
        std::lock_guard<std::mutex> lock(st.mutex);
        if (st.done) return;  // the sender gave up at shutdown; its block is gone
        st.result = Deliver(pm->msg, pm->wparam, pm->lparam, st.payload);
        st.done = true;
        st.done_cv.notify_all();
        return;
    }
    Deliver(pm->msg, pm->wparam, pm->lparam, pm->payload.get());
}

void QtWindowPort::Set_Relay(WindowTarget target, MessageRelay* relay) {
    relays_[Index(target)].store(relay, std::memory_order_release);
}

void QtWindowPort::Begin_Shutdown() {
    shutting_down_.store(true, std::memory_order_release);
    for (auto& slot : relays_) {
        if (MessageRelay* relay = slot.load(std::memory_order_acquire)) relay->Close();
    }
}

void QtWindowPort::Set_Display_Drain(bool drains) {
    display_drain_.store(drains, std::memory_order_release);
}

bool QtWindowPort::Drains_Display_Mailbox() const {
    return display_drain_.load(std::memory_order_acquire);
}

bool QtWindowPort::On_Window_Thread() const {
    const MessageRelay* relay =
        relays_[Index(WindowTarget::MainFrame)].load(std::memory_order_acquire);
    return relay != nullptr && QThread::currentThread() == relay->thread();
}

bool QtWindowPort::Post(WindowTarget target, uint32_t msg, WPARAM wparam, LPARAM lparam,
                        std::unique_ptr<WindowPayload> payload) {
    MessageRelay* relay = relays_[Index(target)].load(std::memory_order_acquire);
    if (relay == nullptr || shutting_down_.load(std::memory_order_acquire)) return false;
    Post_Event(relay, new PrivateMessageEvent(msg, wparam, lparam, std::move(payload)));
    return true;
}

LRESULT QtWindowPort::Send(WindowTarget target, uint32_t msg, WPARAM wparam, LPARAM lparam,
                           WindowPayload* payload) {
    MessageRelay* relay = relays_[Index(target)].load(std::memory_order_acquire);
    if (relay == nullptr || shutting_down_.load(std::memory_order_acquire)) return 0;
    if (QThread::currentThread() == relay->thread()) {
        return relay->Deliver(msg, wparam, lparam, payload);
    }
    auto state = std::make_shared<SendState>();
    state->payload = payload;
    Post_Event(relay, new PrivateMessageEvent(msg, wparam, lparam,
                                              std::make_unique<SendTicket>(state), true));
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->done) {
        if (shutting_down_.load(std::memory_order_acquire)) {
            state->done = true;  // the window thread will skip it
            return 0;
        }
        state->done_cv.wait_for(lock, Send_Shutdown_Poll);
    }
    return state->result;
}
