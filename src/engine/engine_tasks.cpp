/*
 * Builds the table of input tasks and neighbour steps that the client thread calls, and hands out
 * the one table in use by reference. Most defaults do nothing or give a neutral answer, while the
 * host lookup, the connect and the logo slots do real work through the platform and network
 * layers. A caller replaces a slot by assigning to it, and a reset writes the defaults over the
 * same object, so references to the table stay valid.
 */
#include "engine/engine_tasks.h"

#include <algorithm>
#include <cstdio>

#include "basecode/config_load.h"
#include "display/screen_output.h"
#include "engine/client_thread.h"
#include "engine/server_choice.h"
#include "network/connect.h"
#include "network/net_pump.h"
#include "platform/host_resolver.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"

namespace {

// 20 seconds of 1000 ms in 50 ms slices: 20 short waits for each dot, 400 in all.
constexpr int Resolver_Wait_Seconds = 20;
constexpr uint32_t Resolver_Wait_Ms = 1000;
constexpr uint32_t Resolver_Slice_Ms = 50;

bool Cancelled() {
    return User_Disconnect_Flag.load() || Engine_Stop_Requested();
}

// Waits for the running lookup, a dot per second wrapping at the screen width; looks for a
// cancel between short slices so a stop never waits out a whole second.
void Resolver_End(int progress, int /*dots*/, int /*flag*/) {
    if (!Platform_Is_Resolving()) return;
    const int width = std::max(1, static_cast<int>(Config_Working()->screen_cols));
    for (int second = 0; second < Resolver_Wait_Seconds; ++second) {
        for (uint32_t waited = 0; waited < Resolver_Wait_Ms; waited += Resolver_Slice_Ms) {
            if (Cancelled()) {
                if (progress != 0) Display_Write_Tty("\nTerminating");
                return;
            }
            if (Platform_Wait_Resolver(Resolver_Slice_Ms)) return;
        }
        if (progress != 0) {
            int column = 0;
            Display_Get_Cursor(&column, nullptr);
            // At 80 columns a cursor in column 78 still gets its dot there; in column 79 the sum
            // is 80 and the dot opens a new line. The last column stays free.
            Display_Write_Tty(column + 1 >= width ? "\n." : ".");
        }
    }
}

EngineTasks Default_Tasks() {
    EngineTasks t;
    t.keyb_dispatch = [] {};
    t.scan_send = [] {};
    t.mouse_task = [] {};
    t.tftp_poll = [] {};
    t.script_step = [] {};
    t.mnemonic_task = [] {};
    t.background_task = [] {};
    t.script_load = [](const std::string&) { return 1; };  // no script runner: nothing loads
    t.script_start = [] {};
    t.script_running = [] { return false; };
    t.script_abort = [](int) {};
    t.host_menu = [](const std::string&, const std::string&, int default_item) {
        return default_item;
    };
    t.scanner_flush = [] {};
    t.test_scanner_close = [](int) {};
    t.scanner_set_wedge = [](bool) {};
    // Reads the address right after the request and does not wait for a name being looked up; that
    // wait is the resolver_end slot's work.
    t.resolve_host = [](const std::string& host, bool start) -> uint32_t {
        if (host.empty()) return 0;
        Platform_Resolve_Host(host.c_str(), start);
        return Platform_Resolved_Address();
    };
    t.resolver_end = Resolver_End;
    t.presentation_clear = [] {};
    t.scanner_off_clear = [] {};
    t.connect_host = [](int silent, KeyCode* key) { return Client_Connect_Host(silent, key); };
    t.paint_logo = [] { Send_To_Frame(UWM_SHOW_LOGO); };
    t.devices_start = [] {};
    t.state_hook = [] {};
    t.oor_wait_aborted = [] { return false; };
    t.companion_driver_state = [] { return '\0'; };
    return t;
}

EngineTasks& Storage() {
    static EngineTasks tasks = Default_Tasks();
    return tasks;
}

}  // namespace

EngineTasks& Engine_Tasks() {
    return Storage();
}

// Do not call this from inside a slot: the assignment destroys the function that is running.
void Reset_Engine_Tasks() {
    Storage() = Default_Tasks();
}
