/*
 * Puts the device calls behind one replaceable object. The methods defined here forward to the
 * platform and WLAN functions, turning number results into bool where a yes or no is wanted.
 * Device_Platform hands out the installed object, or the built-in one when none is set; an
 * installed object is not owned and must stay alive until replaced.
 */
#include "platform/device_platform.h"

#include <atomic>

#include "platform/device_hooks.h"
#include "platform/system_info.h"
#include "platform/wlan.h"

namespace {

DevicePlatform g_own;
std::atomic<DevicePlatform*> g_installed{nullptr};

}  // namespace

int DevicePlatform::Battery_Level() {
    return Platform_Get_Battery_Level();
}
void DevicePlatform::Init_Device() {
    Platform_Init_Device();
}
int DevicePlatform::Alloc_Udp_Buffers() {
    return Platform_Alloc_Udp_Buffers();
}
void DevicePlatform::Client_Started() {
    Platform_Client_Started();
}
bool DevicePlatform::Reset_Ip_Stack() {
    return Platform_Reset_Ip_Stack() != 0;
}
void DevicePlatform::Start_Devices() {
    Platform_Start_Devices();
}
void DevicePlatform::Client_State_Hook() {
    Platform_Client_State_Hook();
}
void DevicePlatform::Radio_Init() {
    Wlan_Open();
}
bool DevicePlatform::Wlan_Available() {
    return Wlan_Is_Available() != 0;
}
bool DevicePlatform::Wlan_Link_Up() {
    // The leading :: picks the free function; without it the name would mean this method. Only an
    // answer of 1 counts as up.
    return ::Wlan_Link_Up(nullptr, nullptr) == 1;
}
std::string DevicePlatform::Wlan_Access_Point() {
    // Zeroed, so the result is empty if no text is written.
    char text[32] = {};
    Wlan_Get_Ap_Text(text, sizeof(text));
    return text;
}
std::string DevicePlatform::Wlan_Service() {
    return Platform_Get_Wlan_Service();
}
int DevicePlatform::Os_Major_Version() {
    return Platform_Get_Os_Major_Version();
}

DevicePlatform& Device_Platform() {
    DevicePlatform* installed = g_installed.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : g_own;
}

void Set_Device_Platform(DevicePlatform* platform) {
    g_installed.store(platform, std::memory_order_release);
}
