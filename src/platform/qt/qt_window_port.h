// The window side's end of WindowPort: private messages become one custom QEvent type
// delivered on the window thread to a relay object per target.
#pragma once

#include <QEvent>
#include <QObject>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "platform/window_port.h"

// One private message in flight; it owns its payload.
class PrivateMessageEvent final : public QEvent {
  public:
    static QEvent::Type Event_Type();

    PrivateMessageEvent(uint32_t msg, WPARAM wparam, LPARAM lparam,
                        std::unique_ptr<WindowPayload> payload, bool is_send = false);
    ~PrivateMessageEvent() override;

    uint32_t msg;
    WPARAM wparam;
    LPARAM lparam;
    std::unique_ptr<WindowPayload> payload;
    bool is_send;  // payload is a send ticket that carries the sender's block and result
};

// Receives the messages of one target on the thread it lives on and hands them to the
// target's handler.
class MessageRelay final : public QObject {
    Q_OBJECT
  public:
    using Handler = std::function<LRESULT(uint32_t msg, WPARAM, LPARAM, WindowPayload*)>;

    explicit MessageRelay(QObject* parent = nullptr);
    void Set_Handler(Handler handler);
    LRESULT Deliver(uint32_t msg, WPARAM wparam, LPARAM lparam, WindowPayload* payload);
    // From here on queued messages are dropped unhandled (their payloads freed with them),
    // so nothing reaches a target that is closing.
    void Close();

  protected:
    void customEvent(QEvent* event) override;

  private:
    Handler handler_;
    std::atomic<bool> closed_{false};
};

class QtWindowPort final : public WindowPort {
  public:
    // The relays must live on the window thread and outlive the port's use.
    void Set_Relay(WindowTarget target, MessageRelay* relay);
    // After this, posts are dropped and sends answer 0 at once, so a closing window can
    // never wait on a client thread that waits on it; what was queued before is dropped
    // unhandled when it arrives, and its payload freed.
    void Begin_Shutdown();
    // The frame drains the whole display mailbox on each UWM_DISPLAY_MSG.
    void Set_Display_Drain(bool drains);

    bool Post(WindowTarget target, uint32_t msg, WPARAM wparam, LPARAM lparam,
              std::unique_ptr<WindowPayload> payload) override;
    LRESULT Send(WindowTarget target, uint32_t msg, WPARAM wparam, LPARAM lparam,
                 WindowPayload* payload) override;
    bool Drains_Display_Mailbox() const override;
    bool On_Window_Thread() const override;

  private:
    std::array<std::atomic<MessageRelay*>, 2> relays_{};
    std::atomic<bool> shutting_down_{false};
    std::atomic<bool> display_drain_{false};
};
