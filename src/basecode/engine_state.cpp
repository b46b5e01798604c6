#include "basecode/engine_state.h"

#include <optional>

#include "basecode/wakeup_event.h"
#include "platform/clock.h"

std::atomic<bool> Session_Switch_Pending{false};
std::atomic<bool> User_Disconnect_Flag{false};

namespace {

std::atomic<int> g_shutdown{0};  // set once, cleared only by a reset
std::atomic<int> g_client_state{CLIENT_IDLE};
std::atomic<bool> g_stop_requested{false};
std::atomic<bool> g_connected{false};
std::atomic<int> g_echo_state{ECHO_TEST_IDLE};
std::atomic<bool> g_client_gui_mode{false};
std::atomic<int> g_restart_after_exit{0};

}  // namespace

int System_Shutdown_Requested() {
    return g_shutdown.load(std::memory_order_acquire);
}

void System_Request_Shutdown() {
    g_shutdown.store(1, std::memory_order_release);
    Event_Signal(EVENT_ID_CLIENT_THREAD);
}

int Client_Get_State() {
    return g_client_state.load();
}

void Client_Set_State(int state) {
    // A compare-and-swap loop: a stop request landing between the check and the store makes
    // the swap fail and the check run again, so the stop always wins.
    int current = g_client_state.load();
    do {
        if (state != CLIENT_STOP && g_stop_requested.load()) return;
    } while (!g_client_state.compare_exchange_weak(current, state));
    // The client thread may sleep with no tick to count: a change made from the window (a
    // disconnect, a connect) must wake it.
    if (current != state) Event_Signal(EVENT_ID_CLIENT_THREAD);
}

bool Client_Move_State(int from, int to) {
    // A stop requested after this check stores CLIENT_STOP after the swap or makes it fail.
    if (to != CLIENT_STOP && g_stop_requested.load()) return false;
    if (!g_client_state.compare_exchange_strong(from, to)) return false;
    if (from != to) Event_Signal(EVENT_ID_CLIENT_THREAD);
    return true;
}

std::optional<int> Client_Hold(int hold) {
    for (;;) {
        const int state = g_client_state.load();
        if (state == CLIENT_STOP || g_stop_requested.load()) return std::nullopt;
        if (Client_Move_State(state, hold)) return state;
    }
}

void Client_Request_Stop() {
    g_stop_requested = true;
    g_client_state = CLIENT_STOP;
    Event_Signal(EVENT_ID_CLIENT_THREAD);
}

void Client_Clear_Stop_Request() {
    g_stop_requested = false;
}

int Client_In_Session_States() {
    switch (Client_Get_State()) {
        case CLIENT_SELECT_HOST:
        case CLIENT_NET_START:
        case CLIENT_PRE_CONNECT:
        case CLIENT_WAIT_NETWORK:
        case CLIENT_CONNECT:
        case CLIENT_RECONNECT:
        case CLIENT_SESSION_SWITCH:
            return 1;
        default:
            return 0;
    }
}

bool Engine_Stop_Requested() {
    return System_Shutdown_Requested() != 0 || Client_Get_State() == CLIENT_STOP;
}

EngineWaitEnd Engine_Wait(std::optional<uint64_t> deadline_us) {
    switch (Event_Wait_Until(deadline_us, &Engine_Stop_Requested)) {
        case EventWaitEnd::Signalled:
            Event_Reset();
            return EngineWaitEnd::Woken;
        case EventWaitEnd::Stopped:
            return EngineWaitEnd::Stop;
        case EventWaitEnd::Deadline:
            break;
    }
    return EngineWaitEnd::Deadline;
}

bool Engine_Sleep_Ms(uint32_t ms) {
    // In slices, as the tick thread sleeps, so a stop is seen within one slice.
    for (uint32_t left = ms; left > 0;) {
        if (Engine_Stop_Requested()) return false;
        const uint32_t slice = left < Tick_Sleep_Slice_Ms ? left : Tick_Sleep_Slice_Ms;
        Platform_Sleep(slice);
        left -= slice;
    }
    return !Engine_Stop_Requested();
}

int Client_Is_Connected() {
    return g_connected.load() ? 1 : 0;
}

void Client_Set_Connected(bool connected) {
    g_connected = connected;
}

int Echo_Test_Get_State() {
    return g_echo_state.load(std::memory_order_acquire);
}

void Echo_Test_Set_State(int state) {
    g_echo_state.store(state, std::memory_order_release);
}

bool Echo_Test_Move_State(int from, int to) {
    return g_echo_state.compare_exchange_strong(from, to, std::memory_order_acq_rel);
}

int Echo_Test_Is_Idle() {
    return Echo_Test_Get_State() == ECHO_TEST_IDLE ? 1 : 0;
}

bool Client_Gui_Mode() {
    return g_client_gui_mode.load();
}

void Client_Set_Gui_Mode(bool on) {
    g_client_gui_mode.store(on);
}

int Get_Restart_After_Exit() {
    return g_restart_after_exit.load();
}

void Set_Restart_After_Exit(int on) {
    g_restart_after_exit.store(on != 0 ? 1 : 0);
}

void Engine_State_Reset() {
    g_shutdown.store(0);
    g_stop_requested.store(false);
    g_client_state.store(CLIENT_IDLE);
    g_connected.store(false);
    Session_Switch_Pending.store(false);
    User_Disconnect_Flag.store(false);
    g_client_gui_mode.store(false);
    g_restart_after_exit.store(0);
    g_echo_state.store(ECHO_TEST_IDLE);
}
