/*
 * Keeps posts and sends in one list under one mutex, so a test can query it while other threads
 * still deliver. A post hands its payload over to the record; a send is recorded without one and
 * then answered through the handler a test may have set. The queries leave the list as it was,
 * while Take empties it.
 */
#include "support/recording_window_port.h"

RecordingWindowPort::RecordingWindowPort() {
    Set_Window_Port(this);
}

RecordingWindowPort::~RecordingWindowPort() {
    Set_Window_Port(nullptr);
}

bool RecordingWindowPort::Post(WindowTarget target, uint32_t msg, WPARAM wparam, LPARAM lparam,
                               std::unique_ptr<WindowPayload> payload) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({target, msg, wparam, lparam, false, std::move(payload)});
    return true;
}

LRESULT RecordingWindowPort::Send(WindowTarget target, uint32_t msg, WPARAM wparam, LPARAM lparam,
                                  WindowPayload* payload) {
    // The handler is copied under the lock and called after its release, so it may itself post,
    // send or query this port. Calling it with the std::mutex held would deadlock there.
    SendHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back({target, msg, wparam, lparam, true, nullptr});
        handler = handler_;
    }
    return handler ? handler(target, msg, wparam, lparam, payload) : 0;
}

void RecordingWindowPort::Set_Send_Handler(SendHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<uint32_t> RecordingWindowPort::Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint32_t> out;
    for (const auto& m : messages_)
        out.push_back(m.msg);
    return out;
}

size_t RecordingWindowPort::Count(uint32_t msg) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& m : messages_)
        n += m.msg == msg ? 1 : 0;
    return n;
}

std::vector<uint32_t> RecordingWindowPort::Commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint32_t> out;
    for (const auto& m : messages_) {
        // A posted WM_COMMAND with wparam 7 adds 7; the same message sent adds nothing.
        if (m.msg == WM_COMMAND && !m.sent) out.push_back(static_cast<uint32_t>(m.wparam));
    }
    return out;
}

std::vector<RecordedMessage> RecordingWindowPort::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<RecordedMessage> out = std::move(messages_);
    // A moved-from vector has unspecified content, so clear makes the next recording start empty.
    messages_.clear();
    return out;
}
