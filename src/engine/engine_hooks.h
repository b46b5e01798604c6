// Steps of the engine that live in modules reached through this table, so that tests can replace
// them. Each slot starts with a default that does what an engine without that module does.
#pragma once

#include <cstdint>
#include <functional>

#include "basecode/key_record.h"

struct ClientStartRequest {
    bool backup_log = false;      // back up the log when it is opened
    bool startup_script = false;  // the start-up script request that stands
    bool echo_at_start = false;
};

struct EngineHooks {
    // Client start; 0 on success, else the failing step's error.
    std::function<int(const ClientStartRequest&)> client_start;
    // The client state machine; returns when ClientState becomes 16 (stop).
    std::function<void()> client_run;
    // Client stop; its result.
    std::function<int()> client_stop;
    // One step of the network pump (blocks on the wake-up event while idle).
    std::function<void()> net_pump_step;
    // The next packed key from the key task; false when none is waiting.
    std::function<bool(KeyCode*)> keyb_get_key;
    // True when a mouse record was waiting (and is taken).
    std::function<bool()> mouse_get_msg;
    // Drops every waiting mouse record.
    std::function<void()> mouse_flush;
    // The client quit and disconnect of the connect layer.
    std::function<void()> client_quit;
    std::function<void(int code)> client_disconnect;
    // Makes another configured session the active one.
    std::function<void(int target)> session_set_active;
    // The number of the host service being handled, 0 when none.
    std::function<int()> current_host_service;
    // True while the connection list is in use.
    std::function<bool()> connections_in_use;
};

// The table in use. Reset_Engine_Hooks puts every slot back to its default.
EngineHooks& Engine_Hooks();
void Reset_Engine_Hooks();
