#include "basecode/engine_hooks.h"

#include <mutex>

#include "platform/clock.h"

namespace {

constexpr uint32_t Idle_Pump_Sleep_Ms = 10;

EngineHooks Default_Hooks() {
    EngineHooks h;
    h.client_start = [](const ClientStartRequest&) { return 0; };
    h.client_run = nullptr;  // the client thread runs its own wait for the stop request
    h.client_stop = [] { return 0; };
    // The sleep keeps a loop that repeats this step from spinning.
    h.net_pump_step = [] { Platform_Sleep(Idle_Pump_Sleep_Ms); };
    h.win_send_key = [](const KeyRecord&) { return 0; };
    h.keyb_get_key = [](KeyCode*) { return false; };
    h.mouse_get_msg = [] { return false; };
    h.mouse_flush = [] {};
    h.client_quit = [] {};
    h.client_disconnect = [](int) {};
    h.session_set_active = [](int) {};
    h.connections_in_use = [] { return false; };
    h.ui_text = [](int) { return ""; };
    return h;
}

EngineHooks& Hooks_Storage() {
    static EngineHooks hooks = Default_Hooks();
    return hooks;
}

}  // namespace

EngineHooks& Engine_Hooks() { return Hooks_Storage(); }

void Reset_Engine_Hooks() { Hooks_Storage() = Default_Hooks(); }
