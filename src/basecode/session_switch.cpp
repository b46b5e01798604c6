#include "basecode/session_switch.h"

#include <atomic>

namespace {

class NoSessionSwitch final : public SessionSwitch {
  public:
    bool Allowed() override { return false; }
    void Switch(int) override {}
};

NoSessionSwitch g_default;
std::atomic<SessionSwitch*> g_installed{nullptr};

}  // namespace

SessionSwitch& Session_Switch() {
    SessionSwitch* installed = g_installed.load();
    return installed != nullptr ? *installed : g_default;
}

void Set_Session_Switch(SessionSwitch* session_switch) {
    g_installed.store(session_switch);
}
