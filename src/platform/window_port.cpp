/*
 * Keeps the installed port in one atomic pointer and falls back to a port that drops everything
 * while it is null, so callers always get a reference to use.
 */
#include "platform/window_port.h"

#include <atomic>

namespace {

class DroppingWindowPort final : public WindowPort {
  public:
    bool Post(WindowTarget, uint32_t, WPARAM, LPARAM, std::unique_ptr<WindowPayload>) override {
        // The payload belongs to the parameter and is freed as the call ends.
        return false;
    }
    LRESULT Send(WindowTarget, uint32_t, WPARAM, LPARAM, WindowPayload*) override { return 0; }
};

DroppingWindowPort g_dropping;
std::atomic<WindowPort*> g_port{nullptr};

}  // namespace

WindowPort& Window_Port() {
    WindowPort* p = g_port.load(std::memory_order_acquire);
    return p != nullptr ? *p : g_dropping;
}

void Set_Window_Port(WindowPort* port) {
    g_port.store(port, std::memory_order_release);
}
