// These modules are not built yet. The engine reaches each of them through the struct named
// for it, and every slot starts with what a client without that module does. When a module is
// built it fills its struct at start, or replaces it with direct calls, and the struct goes.
// The slots are called on the client thread; set them before it runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "basecode/engine_state.h"
#include "basecode/key_record.h"
#include "platform/device_hooks.h"
#include "platform/device_registry.h"
#include "platform/system_info.h"
#include "platform/wlan.h"

// Three colours of a GUI element.
using GuiColors = std::array<uint32_t, 3>;
constexpr int Gui_Kind_Button = 2;
constexpr int Gui_Kind_Field = 3;
// The button's or the field's colour settings; any other kind has none (all 0).
GuiColors Gui_Default_Colors_Of_Settings(int kind);

// The handlers of the server's services that set the session options (service 20 among
// them).
struct ServiceHandlers {
    // The host's protocol mode; 0 while unknown.
    std::function<int()> protocol_mode = [] { return 0; };
    // The host granted several sessions per device.
    std::function<bool()> multi_session = [] { return false; };
};

// Actions of the window shell that no engine module drives yet.
struct WindowShell {
    // The screen-update notice is on.
    std::function<bool()> screen_update_notice = [] { return false; };
    // After a connect aborted in a multi-session start, makes the second session active.
    std::function<void()> multi_session_abort = [] {};
};

// The device platform: the operations of the device and its system that the engine asks for.
// Each slot starts as the platform layer's own answer (platform/device_hooks.h,
// platform/system_info.h); the slots stay so that a test can watch or vary a step.
struct DevicePlatform {
    // Client start: the battery level; the device's set-up; the UDP buffers (0 ok); the
    // platform's set-up; the client has started.
    std::function<int()> battery_level = [] { return Platform_Get_Battery_Level(); };
    std::function<void()> device_init = [] { Platform_Init_Device(); };
    std::function<int()> udp_buffers = [] { return Platform_Alloc_Udp_Buffers(); };
    std::function<void()> platform_init = [] {};
    std::function<void()> client_started = [] { Platform_Client_Started(); };
    // Resets the IP stack; true on success.
    std::function<bool()> ip_stack_reset = [] { return Platform_Reset_Ip_Stack() != 0; };
    // Starts the devices after a connect.
    std::function<void()> start_devices = [] { Platform_Start_Devices(); };
    // Called after a session ends or the connect gave up.
    std::function<void()> client_state_hook = [] { Platform_Client_State_Hook(); };
    // The radio's set-up at device start; 0 ok.
    std::function<int()> radio_init = [] {
        Wlan_Open();
        return 0;
    };
    // The WLAN driver answers at all (asked at device start); without one the radio never
    // leaves range.
    std::function<bool()> wlan_available = [] { return Wlan_Is_Available() != 0; };
    // The WLAN link is up: the in-range test while always_in_range is off.
    std::function<bool()> wlan_link_up = [] { return Wlan_Link_Up(nullptr, nullptr) == 1; };
    // The access point's text for the log; empty when unknown.
    std::function<std::string()> wlan_access_point = [] {
        char text[32] = {};
        Wlan_Get_Ap_Text(text, sizeof(text));
        return std::string(text);
    };
    // The system's major version; 0 or less when unknown.
    std::function<int()> os_major_version = [] { return Platform_Get_Os_Major_Version(); };
    // The keyboard task found no key waiting (idle accounting of the platform).
    std::function<void()> keys_idle = [] {};
    // The WLAN adapter's service name; empty when the platform names none.
    std::function<std::string()> wlan_service = [] { return Platform_Get_Wlan_Service(); };
};

// The device platform code that means "none is stored".
constexpr int Platform_Code_None = 16;

// The device registry: what the device keeps about its network identity. The slots answer
// from the registry values on the profile store (platform/device_registry.h); tests vary them.
struct DeviceRegistry {
    // The device platform code stored for the client (Platform_Code_None: none); taken at
    // client start and handed back at client stop.
    std::function<int()> platform_code = [] { return Devreg_Platform_Code(); };
    std::function<void(int code)> platform_code_store = [](int) {};
    std::function<void(int code)> platform_code_release = [](int) {};
    // The dial-up link's address (host order); 0 when there is none.
    std::function<uint32_t()> dialup_address = [] { return Devreg_Dialup_Address(); };
    // The stored device UID; empty when none is stored.
    std::function<std::string()> device_uid = [] {
        std::string uid;
        return Devreg_Get_Uid(&uid) == 1 ? uid : std::string();
    };
    // Looks for a registered adapter MAC; false when none is registered.
    std::function<bool()> adapter_mac = [] { return Devreg_Network_Address(nullptr); };
    // Stores the MAC text as the device UID (unless a real UID is kept).
    std::function<void(const char* mac_text)> store_mac_uid = [](const char* mac_text) {
        Devreg_Store_Mac_Uid(mac_text, false);
    };
    // Stores the text as the device UID; false when it could not be stored.
    std::function<bool(const char* uid)> store_uid = [](const char* uid) {
        return Devreg_Write_Uid(uid);
    };
    // Stores the configured UID for a device without one; true when stored.
    std::function<bool(const std::string& configured)> load_uid =
        [](const std::string& configured) {
            std::string text = Devreg_Uid_Zero;
            return Devreg_Load_Uid(&text, configured) == 1;
        };
};

struct PendingModules {
    ServiceHandlers service_handlers;
    WindowShell window_shell;
    DevicePlatform device_platform;
    DeviceRegistry device_registry;
};

// The slots in use. Reset_Pending_Modules puts every slot back to its default (tests).
PendingModules& Pending_Modules();
void Reset_Pending_Modules();
