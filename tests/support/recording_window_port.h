// A WindowPort that keeps every post and send; sends answer through an optional handler.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/window_port.h"

struct RecordedMessage {
    WindowTarget target;
    uint32_t msg;
    WPARAM wparam;
    LPARAM lparam;
    bool sent;                               // true for a send, false for a post
    std::unique_ptr<WindowPayload> payload;  // posts only
};

class RecordingWindowPort final : public WindowPort {
  public:
    using SendHandler =
        std::function<LRESULT(WindowTarget, uint32_t, WPARAM, LPARAM, WindowPayload*)>;

    // Installs itself for its lifetime.
    RecordingWindowPort();
    ~RecordingWindowPort() override;

    bool Post(WindowTarget target, uint32_t msg, WPARAM wparam, LPARAM lparam,
              std::unique_ptr<WindowPayload> payload) override;
    LRESULT Send(WindowTarget target, uint32_t msg, WPARAM wparam, LPARAM lparam,
                 WindowPayload* payload) override;

    void Set_Send_Handler(SendHandler handler);
    // Message numbers in arrival order (posts and sends).
    std::vector<uint32_t> Messages() const;
    // How many times a message number arrived.
    size_t Count(uint32_t msg) const;
    // Posted WM_COMMAND ids in order.
    std::vector<uint32_t> Commands() const;
    // Takes the recorded messages out.
    std::vector<RecordedMessage> Take();

  private:
    mutable std::mutex mutex_;
    std::vector<RecordedMessage> messages_;  // in arrival order
    SendHandler handler_;
};
