// The engine's one road to the window side: post or send a message to the main frame or
// its view. A posted payload belongs to the message and is freed on every path; a send
// from another thread blocks until the window thread has handled it, and returns 0 at once
// once shutdown has begun.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/ui_messages.h"
#include "platform/win_types.h"

enum class WindowTarget { MainFrame, View };

// Base of every block handed to the window side with a message.
struct WindowPayload {
    virtual ~WindowPayload() = default;
};

template <typename T>
struct PayloadOf final : WindowPayload {
    explicit PayloadOf(T v) : value(std::move(v)) {}
    T value;
};

template <typename T>
std::unique_ptr<WindowPayload> Make_Payload(T value) {
    return std::make_unique<PayloadOf<std::decay_t<T>>>(std::move(value));
}

class WindowPort {
  public:
    virtual ~WindowPort() = default;
    // Queues the message; false when it could not be queued (the payload is freed).
    virtual bool Post(WindowTarget target, uint32_t msg, WPARAM wparam, LPARAM lparam,
                      std::unique_ptr<WindowPayload> payload) = 0;
    // Runs the message on the window thread and returns its result. The payload stays the
    // caller's.
    virtual LRESULT Send(WindowTarget target, uint32_t msg, WPARAM wparam, LPARAM lparam,
                         WindowPayload* payload) = 0;
    // True when the main frame answers every UWM_DISPLAY_MSG by applying the whole display
    // mailbox, so a display write may be announced by a post; false: one send per message.
    virtual bool Drains_Display_Mailbox() const { return false; }
    // True on the thread that handles the messages.
    virtual bool On_Window_Thread() const { return false; }
};

// The installed port; until the window side installs one, posts are dropped and sends
// answer 0.
WindowPort& Window_Port();
// Installs a port (kept by the caller); nullptr puts the dropping port back.
void Set_Window_Port(WindowPort* port);

inline bool Post_To_Frame(uint32_t msg, WPARAM wparam = 0, LPARAM lparam = 0,
                          std::unique_ptr<WindowPayload> payload = nullptr) {
    return Window_Port().Post(WindowTarget::MainFrame, msg, wparam, lparam, std::move(payload));
}

inline LRESULT Send_To_Frame(uint32_t msg, WPARAM wparam = 0, LPARAM lparam = 0,
                             WindowPayload* payload = nullptr) {
    return Window_Port().Send(WindowTarget::MainFrame, msg, wparam, lparam, payload);
}

inline bool Post_To_View(uint32_t msg, WPARAM wparam = 0, LPARAM lparam = 0,
                         std::unique_ptr<WindowPayload> payload = nullptr) {
    return Window_Port().Post(WindowTarget::View, msg, wparam, lparam, std::move(payload));
}

inline LRESULT Send_To_View(uint32_t msg, WPARAM wparam = 0, LPARAM lparam = 0,
                            WindowPayload* payload = nullptr) {
    return Window_Port().Send(WindowTarget::View, msg, wparam, lparam, payload);
}

// WM_COMMAND with the command id in wParam.
inline bool Post_Command_To_Frame(uint32_t command_id) {
    return Post_To_Frame(WM_COMMAND, command_id, 0, nullptr);
}
