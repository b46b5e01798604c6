/*
 * Hands out the installed session switch, or while none is set a default that refuses and does
 * nothing.
 */
#include "basecode/session_switch.h"

#include <atomic>

namespace {

class NoSessionSwitch final : public SessionSwitch {
  public:
    bool Allowed() override { return false; }
    void Switch(int) override {}
};

NoSessionSwitch g_no_session_switch;
std::atomic<SessionSwitch*> g_session_switch{nullptr};

}  // namespace

SessionSwitch& Session_Switch() {
    // Loaded once, so the null check and the dereference use the same pointer.
    SessionSwitch* installed = g_session_switch.load();
    return installed != nullptr ? *installed : g_no_session_switch;
}

void Set_Session_Switch(SessionSwitch* session_switch) {
    g_session_switch.store(session_switch);
}
