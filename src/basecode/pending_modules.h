// These modules are not built yet. The engine reaches each of them through the struct named
// for it, and every slot starts with what a client without that module does. When a module is
// built it fills its struct at start, or replaces it with direct calls, and the struct goes.
#pragma once

#include <functional>

// The keyboard task: packs the user's keys, applies the hot keys and sends the keys to the host.
struct Keyboard {
    // A new session key restarts the hot keys' timing.
    std::function<void()> reset_hotkey_time = [] {};
};

struct PendingModules {
    Keyboard keyboard;
};

// The slots in use. Reset_Pending_Modules puts every slot back to its default (tests).
PendingModules& Pending_Modules();
void Reset_Pending_Modules();
