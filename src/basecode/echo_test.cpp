#include "basecode/echo_test.h"

#include <atomic>

namespace {

std::atomic<int> g_echo_state{ECHO_TEST_IDLE};

}  // namespace

int Echo_Test_Get_State() {
    return g_echo_state.load(std::memory_order_acquire);
}

void Echo_Test_Set_State(int state) {
    g_echo_state.store(state, std::memory_order_release);
}
