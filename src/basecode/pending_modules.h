// These modules are not built yet. The engine reaches each of them through the struct named
// for it, and every slot starts with what a client without that module does. When a module is
// built it fills its struct at start, or replaces it with direct calls, and the struct goes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The keyboard task: packs the user's keys, applies the hot keys and sends the keys to the host.
struct Keyboard {
    // A new session key restarts the hot keys' timing.
    std::function<void()> reset_hotkey_time = [] {};
};

// The device registry: what the device keeps about its network identity.
struct DeviceRegistry {
    // The dial-up link's address (host order); 0 when there is none.
    std::function<uint32_t()> dialup_address = [] { return uint32_t{0}; };
    // The stored device UID; empty when none is stored.
    std::function<std::string()> device_uid = [] { return std::string(); };
    // Looks for a registered adapter MAC; false when none is registered.
    std::function<bool()> adapter_mac = [] { return false; };
    // Stores the MAC text as the device UID.
    std::function<void(const char* mac_text)> store_mac_uid = [](const char*) {};
};

struct PendingModules {
    Keyboard keyboard;
    DeviceRegistry device_registry;
};

// The slots in use. Reset_Pending_Modules puts every slot back to its default (tests).
PendingModules& Pending_Modules();
void Reset_Pending_Modules();
