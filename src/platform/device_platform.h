// The device steps the engine takes at client start and stop, after a connect, in recovery and
// in the radio's checks. Each answers as this platform does (platform/device_hooks.h,
// platform/system_info.h, platform/wlan.h); a test installs a double to watch or vary a step.
// Called on the client thread, the battery level also on the window thread.
#pragma once

#include <string>

class DevicePlatform {
  public:
    virtual ~DevicePlatform() = default;
    // Client start: the battery level, the device's set-up, the UDP buffers (0 ok), and the
    // client has started.
    virtual int Battery_Level();
    virtual void Init_Device();
    virtual int Alloc_Udp_Buffers();
    virtual void Client_Started();
    // Resets the IP stack; true on success.
    virtual bool Reset_Ip_Stack();
    // Starts the devices after a connect.
    virtual void Start_Devices();
    // After a session ends or the connect gave up.
    virtual void Client_State_Hook();
    // The radio's set-up at device start.
    virtual void Radio_Init();
    // The WLAN driver answers at all; without one the radio never leaves range.
    virtual bool Wlan_Available();
    // The WLAN link is up: the in-range test while always_in_range is off.
    virtual bool Wlan_Link_Up();
    // The access point's text for the log.
    virtual std::string Wlan_Access_Point();
    // The WLAN adapter's service name; empty when the platform names none.
    virtual std::string Wlan_Service();
    // The system's major version; 0 or less when unknown.
    virtual int Os_Major_Version();
};

// The installed one (this platform's own unless a test installed another; the caller keeps
// ownership; nullptr puts the platform's own back).
DevicePlatform& Device_Platform();
void Set_Device_Platform(DevicePlatform* platform);
