/*
 * Builds the table of default engine steps on first use and hands out that one table by reference,
 * so a slot a caller assigns stays changed for later callers until a reset. The table has no lock:
 * change or reset slots only while no other thread calls through them.
 */
#include "engine/engine_hooks.h"

#include <mutex>

#include "basecode/connections.h"
#include "basecode/ui_texts.h"
#include "engine/client_run.h"
#include "engine/client_start.h"
#include "network/net_pump.h"
#include "network/service_loop.h"
#include "network/session_end.h"

namespace {

EngineHooks Default_Hooks() {
    EngineHooks h;
    h.client_start = [](const ClientStartRequest& request) { return Client_Start(request); };
    h.client_run = [] { Client_Run(); };
    h.client_stop = [] { return Client_Stop(); };
    h.net_pump_step = [] { System_Run_Net_State(); };
    // False leaves the key unwritten, so a caller must not read it then.
    h.keyb_get_key = [](KeyCode*) { return false; };
    h.mouse_get_msg = [] { return false; };
    h.mouse_flush = [] {};
    h.client_quit = [] { Net_Client_Quit(); };
    h.client_disconnect = [](int code) { Net_Client_Disconnect(code); };
    h.session_set_active = [](int target) { Session_Set_Active(target); };
    h.current_host_service = [] { return Service_Get_Current(); };
    h.connections_in_use = [] { return Connections_In_Use() > 0; };
    return h;
}

EngineHooks& Hooks_Storage() {
    static EngineHooks hooks = Default_Hooks();
    return hooks;
}

}  // namespace

EngineHooks& Engine_Hooks() {
    return Hooks_Storage();
}

void Reset_Engine_Hooks() {
    Hooks_Storage() = Default_Hooks();
}
