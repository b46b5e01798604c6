// The device hooks of the platform: what the engine asks of the hand-held device it was built
// for. Most have no device behind them here and give a fixed answer, so callers keep their
// calling points; the rest keep the little device state they need (the scanner's hand-over
// between the scan test and the session, saved device time-outs, the WLAN service name) and
// tell the main frame through the window port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "basecode/key_record.h"

// ---- Fixed answers ----

// Do nothing.
void Platform_Set_Backlight_Timeout(int seconds);
void Platform_Tick_Deadline_Hook(int flag);
void Platform_Client_Started();
void Platform_Apply_Device_Settings();
void Platform_Window_Activated();
void Platform_Refresh_Adapter(uint8_t* mac);
void Platform_Persist_Files(int kind);
void Platform_Update_Program();
void Platform_Set_Device_Type_Suffix(char* text, size_t size, int digits);
// Answer 0.
int Platform_Power_Down();
int Platform_Get_Keyboard_Timeout();
int Platform_Reboot_Device();
// 1 while the network login (RADIUS) runs: never, unless a test installed a login.
int Platform_Radius_Active();
int Platform_Client_State_Hook();
int Platform_Gprs_Is_Connected();
int Platform_Get_Mac_String(char16_t* text);          // writes nothing
int Platform_Filter_Key(KeyCode key);                 // claims no key
int Platform_Set_Wlan_Service(const char16_t* name);  // changes nothing
// Answer 1.
int Platform_Check_Keyboard_Timeout(int seconds);
int Platform_Reset_Ip_Stack();
int Platform_Init_Device();
// The UDP buffers need nothing of the platform: 0, no error.
int Platform_Alloc_Udp_Buffers();
// Whether device-configuration control (qvo_dm_provision) is on.
int Platform_Set_Keyboard_Timeout(int seconds);
// Recorded only (0 while a TFTP transfer runs, 1 when it ended).
void Platform_Set_Tftp_State(int state);
int Platform_Get_Tftp_State();
// Without a GPRS interface: logs "GPRS_API_SUPPORT not enabled!" the first time it is asked
// while GPRS is configured. 0.
int Platform_Gprs_Connect();
// GPRS is the selected server's network and its line is not up (here: it never is).
bool Platform_Gprs_Line_Down();

// ---- The network login ----

// The device's network login (RADIUS), which the connect waits for while it runs. This
// platform has none; tests install a login that runs.
class NetworkLogin {
  public:
    virtual ~NetworkLogin() = default;
    virtual bool Active() { return false; }
    // The login has been found done.
    virtual bool Done() { return false; }
};
NetworkLogin& Platform_Network_Login();
// Installs a login (kept by the caller); nullptr puts back the platform's none.
void Platform_Set_Network_Login(NetworkLogin* login);

// The device's default id: 15 blanks, there being no device serial behind it.
std::string Platform_Get_Default_Device_Id();

// ---- WLAN service name ----

// The WLAN adapter's service name; "DC211401" until one is set.
std::string Platform_Get_Wlan_Service();
// Sets it (at most 128 characters kept); a change logs the old and the new name.
void Platform_Set_Wlan_Service_Name(const std::string& name);

// ---- The scanner between the scan test and the session ----

// The scan test took the scanner outside a session (set by the scan test, cleared by
// Platform_Close_Test_Scanner).
void Platform_Set_Scan_Test_Holds_Scanner(bool holds);
bool Platform_Scan_Test_Holds_Scanner();
// The two flags that make the wedge mode go through the main frame: the scanner types as a
// keyboard wedge, and the frame drives the scanner. Set by the scanner's owner.
void Platform_Set_Wedge_Deferral(bool wedge, bool through_frame);
// True when both wedge-deferral flags are set.
bool Platform_Defer_Wedge_Mode();
// After a connect: unless the scan test holds the scanner, posts UWM_SCAN_WEDGE_MODE when the
// wedge mode is deferred, marks the scanner started and posts UWM_SCAN_OPEN.
void Platform_Start_Devices();
bool Platform_Scanner_Started();
// When the scan test holds the scanner: releases it and posts UWM_SCAN_SHUTDOWN with wparam.
void Platform_Close_Test_Scanner(int wparam);

// ---- Device time-outs ----

// Remembers the keyboard, backlight and third time-outs to put back later (-1: none).
void Platform_Save_Device_Timeouts(int keyboard, int backlight, int third);
// Applies each saved time-out again, then forgets them.
void Platform_Restore_Device_Timeouts();

// ---- Logo screen ----

// Sends UWM_SHOW_LOGO to the main frame.
void Platform_Show_Logo_Screen();
// Shows the logo, waits 100 ms, has the caller clear the screen page (the screen layer sits
// above this one: clear_page sends display message 5), then posts UWM_VIEW_LAYOUT_0 with 1.
void Platform_Reset_Screen_To_Logo(const std::function<void()>& clear_page);
