// A device platform whose steps a test watches or varies: a step with its function set runs
// it, any other answers as the platform does. Installed while it lives; a test that runs the
// client thread keeps it until the thread has ended.
#pragma once

#include <functional>
#include <string>

#include "platform/device_platform.h"

// Each override tests the std::function that belongs to it and calls that when set; otherwise it
// calls the base class's version by its qualified name, so steps a test leaves alone keep the
// platform's behaviour. The functions are plain members read without a lock: set them before the
// client thread starts and do not reassign them while it runs. What they capture must live as long
// as they can be called.
class TestDevicePlatform final : public DevicePlatform {
  public:
    // The functions are already constructed, and empty, when this body runs, so a call arriving
    // right after the installation falls through to the platform.
    TestDevicePlatform() { Set_Device_Platform(this); }
    // The body runs before the members are destroyed, so the platform is uninstalled while its
    // functions still exist.
    ~TestDevicePlatform() override { Set_Device_Platform(nullptr); }
    // A copy would never be installed itself, yet its destructor would uninstall the original.
    TestDevicePlatform(const TestDevicePlatform&) = delete;
    TestDevicePlatform& operator=(const TestDevicePlatform&) = delete;

    // A function that is set replaces its step entirely; one that just watches has to call the
    // DevicePlatform version itself. Assigning nullptr gives the step back to the platform.
    std::function<int()> battery_level;
    std::function<void()> device_init;
    std::function<int()> udp_buffers;
    std::function<void()> client_started;
    std::function<bool()> ip_stack_reset;
    std::function<void()> start_devices;
    std::function<void()> client_state_hook;
    std::function<void()> radio_init;
    std::function<bool()> wlan_available;
    std::function<bool()> wlan_link_up;
    std::function<std::string()> wlan_access_point;
    std::function<std::string()> wlan_service;
    std::function<int()> os_major_version;

    int Battery_Level() override {
        return battery_level ? battery_level() : DevicePlatform::Battery_Level();
    }
    void Init_Device() override { device_init ? device_init() : DevicePlatform::Init_Device(); }
    int Alloc_Udp_Buffers() override {
        return udp_buffers ? udp_buffers() : DevicePlatform::Alloc_Udp_Buffers();
    }
    void Client_Started() override {
        client_started ? client_started() : DevicePlatform::Client_Started();
    }
    bool Reset_Ip_Stack() override {
        return ip_stack_reset ? ip_stack_reset() : DevicePlatform::Reset_Ip_Stack();
    }
    void Start_Devices() override {
        start_devices ? start_devices() : DevicePlatform::Start_Devices();
    }
    void Client_State_Hook() override {
        client_state_hook ? client_state_hook() : DevicePlatform::Client_State_Hook();
    }
    void Radio_Init() override { radio_init ? radio_init() : DevicePlatform::Radio_Init(); }
    bool Wlan_Available() override {
        return wlan_available ? wlan_available() : DevicePlatform::Wlan_Available();
    }
    bool Wlan_Link_Up() override {
        return wlan_link_up ? wlan_link_up() : DevicePlatform::Wlan_Link_Up();
    }
    std::string Wlan_Access_Point() override {
        return wlan_access_point ? wlan_access_point() : DevicePlatform::Wlan_Access_Point();
    }
    std::string Wlan_Service() override {
        return wlan_service ? wlan_service() : DevicePlatform::Wlan_Service();
    }
    int Os_Major_Version() override {
        return os_major_version ? os_major_version() : DevicePlatform::Os_Major_Version();
    }
};
