#include "network/net_pump.h"

#include <atomic>

namespace {

std::atomic<int> g_shutdown{0};  // set once, never cleared

}  // namespace

int System_Shutdown_Requested() {
    return g_shutdown.load(std::memory_order_acquire);
}

void System_Request_Shutdown() {
    g_shutdown.store(1, std::memory_order_release);
}
