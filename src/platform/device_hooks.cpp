/*
 * Answers the engine's device calls, many with a constant, and keeps small pieces of state for the
 * others. The scanner flags, the service name and the saved time-outs each have their own mutex,
 * and none of these is held while a message goes to the main frame. The scanner flags decide which
 * messages a connect or the end of a scan test sends there. The network login can be replaced at
 * run time through an atomic pointer.
 */
#include "platform/device_hooks.h"

#include <atomic>
#include <mutex>

#include "basecode/config_load.h"
#include "basecode/logger.h"
#include "basecode/session_identity.h"
#include "platform/clock.h"
#include "platform/window_port.h"

namespace {

constexpr size_t Wlan_Service_Max_Chars = 128;
constexpr uint32_t Logo_Settle_Ms = 100;
constexpr int Timeout_Not_Saved = -1;

// Starts at the "ended" value, so a reader before the first transfer sees none running.
std::atomic<int> g_tftp_state{1};
std::atomic<bool> g_gprs_logged{false};
// Stands in while no login is installed; its base methods answer false, so callers need no null
// check.
NetworkLogin g_no_network_login;
// Not owned: an installed login must outlive its use here, until another one or nullptr replaces
// it.
std::atomic<NetworkLogin*> g_network_login{nullptr};

std::mutex g_wlan_mutex;
std::string g_wlan_service = "DC211401";

// The scanner's hand-over; guarded by g_scanner_mutex.
std::mutex g_scanner_mutex;
bool g_scan_test_holds = false;
bool g_scanner_started = false;
bool g_wedge_on = false;
bool g_wedge_through_frame = false;

// Saved device time-outs; Timeout_Not_Saved while none.
std::mutex g_timeouts_mutex;
int g_saved_keyboard = Timeout_Not_Saved;
int g_saved_backlight = Timeout_Not_Saved;
int g_saved_third = Timeout_Not_Saved;

}  // namespace

// ---- Fixed answers ----

void Platform_Set_Backlight_Timeout(int) {}
void Platform_Tick_Deadline_Hook(int) {}
void Platform_Client_Started() {}
void Platform_Apply_Device_Settings() {}
void Platform_Window_Activated() {}
void Platform_Refresh_Adapter(uint8_t*) {}
void Platform_Persist_Files(int) {}
void Platform_Update_Program() {}
void Platform_Set_Device_Type_Suffix(char*, size_t, int) {}

int Platform_Power_Down() {
    return 0;
}
int Platform_Get_Keyboard_Timeout() {
    return 0;
}
int Platform_Reboot_Device() {
    return 0;
}
int Platform_Radius_Active() {
    // Asks through the accessor, so an installed login changes this answer.
    return Platform_Network_Login().Active() ? 1 : 0;
}
int Platform_Client_State_Hook() {
    return 0;
}
int Platform_Gprs_Is_Connected() {
    return 0;
}
int Platform_Get_Mac_String(char16_t*) {
    return 0;
}
int Platform_Filter_Key(KeyCode) {
    return 0;
}
// Leaves g_wlan_service alone; the stored name changes through Platform_Set_Wlan_Service_Name.
int Platform_Set_Wlan_Service(const char16_t*) {
    return 0;
}

int Platform_Check_Keyboard_Timeout(int) {
    return 1;
}
int Platform_Reset_Ip_Stack() {
    return 1;
}
int Platform_Init_Device() {
    return 1;
}

int Platform_Alloc_Udp_Buffers() {
    return 0;
}

int Platform_Set_Keyboard_Timeout(int) {
    // The seconds are neither used nor stored; the answer depends on the configuration alone.
    return Config_Working()->qvo_dm_provision != 0 ? 1 : 0;
}

void Platform_Set_Tftp_State(int state) {
    g_tftp_state = state;
}

int Platform_Get_Tftp_State() {
    return g_tftp_state.load();
}

int Platform_Gprs_Connect() {
    // The mode is tested first, so calls made while GPRS is not configured do not use up the
    // single log line.
    if (Connect_Gprs_Mode() && !g_gprs_logged.exchange(true))
        Log_Info("GPRS_API_SUPPORT not enabled!\n");
    return 0;
}

bool Platform_Gprs_Line_Down() {
    return Connect_Gprs_Mode() && Platform_Gprs_Is_Connected() == 0;
}

NetworkLogin& Platform_Network_Login() {
    // The acquire pairs with the release in Platform_Set_Network_Login: a thread that sees the
    // pointer also sees the object as it was set up before installation.
    NetworkLogin* installed = g_network_login.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : g_no_network_login;
}

void Platform_Set_Network_Login(NetworkLogin* login) {
    g_network_login.store(login, std::memory_order_release);
}

// ---- WLAN service name ----

std::string Platform_Get_Default_Device_Id() {
    return std::string(15, ' ');
}

std::string Platform_Get_Wlan_Service() {
    std::lock_guard<std::mutex> lock(g_wlan_mutex);
    return g_wlan_service;
}

void Platform_Set_Wlan_Service_Name(const std::string& name) {
    // Cut before the comparison, so a longer name whose first 128 characters equal the stored name
    // counts as no change and logs nothing.
    const std::string kept = name.substr(0, Wlan_Service_Max_Chars);
    std::lock_guard<std::mutex> lock(g_wlan_mutex);
    if (kept == g_wlan_service) return;
    Log_Info("old WLAN service: %s\n", g_wlan_service.c_str());
    Log_Info("new WLAN service: %s\n", kept.c_str());
    g_wlan_service = kept;
}

// ---- The scanner between the scan test and the session ----

void Platform_Set_Scan_Test_Holds_Scanner(bool holds) {
    std::lock_guard<std::mutex> lock(g_scanner_mutex);
    g_scan_test_holds = holds;
}

bool Platform_Scan_Test_Holds_Scanner() {
    std::lock_guard<std::mutex> lock(g_scanner_mutex);
    return g_scan_test_holds;
}

void Platform_Set_Wedge_Deferral(bool wedge, bool through_frame) {
    // Both flags change under one lock, so Platform_Defer_Wedge_Mode cannot combine an old flag
    // with a new one.
    std::lock_guard<std::mutex> lock(g_scanner_mutex);
    g_wedge_on = wedge;
    g_wedge_through_frame = through_frame;
}

bool Platform_Defer_Wedge_Mode() {
    std::lock_guard<std::mutex> lock(g_scanner_mutex);
    return g_wedge_on && g_wedge_through_frame;
}

void Platform_Start_Devices() {
    // This helper and the next one lock g_scanner_mutex themselves. The mutex is not recursive, so
    // they must be called before the block below takes it.
    if (Platform_Scan_Test_Holds_Scanner()) return;
    if (Platform_Defer_Wedge_Mode()) Post_To_Frame(UWM_SCAN_WEDGE_MODE);
    {
        std::lock_guard<std::mutex> lock(g_scanner_mutex);
        // Set before UWM_SCAN_OPEN is posted, so whoever handles that message already finds the
        // scanner marked as started.
        g_scanner_started = true;
    }
    Post_To_Frame(UWM_SCAN_OPEN);
}

bool Platform_Scanner_Started() {
    std::lock_guard<std::mutex> lock(g_scanner_mutex);
    return g_scanner_started;
}

void Platform_Close_Test_Scanner(int wparam) {
    {
        std::lock_guard<std::mutex> lock(g_scanner_mutex);
        // Test and release happen under one lock, so of two calls at the same time only one posts
        // the shutdown.
        if (!g_scan_test_holds) return;
        g_scan_test_holds = false;
    }
    Post_To_Frame(UWM_SCAN_SHUTDOWN, static_cast<WPARAM>(wparam));
}

// ---- Device time-outs ----

void Platform_Save_Device_Timeouts(int keyboard, int backlight, int third) {
    std::lock_guard<std::mutex> lock(g_timeouts_mutex);
    g_saved_keyboard = keyboard;
    g_saved_backlight = backlight;
    g_saved_third = third;
}

void Platform_Restore_Device_Timeouts() {
    // Held while the setters run, so a setter must not call back into saving or restoring
    // time-outs.
    std::lock_guard<std::mutex> lock(g_timeouts_mutex);
    if (g_saved_keyboard != Timeout_Not_Saved) Platform_Set_Keyboard_Timeout(g_saved_keyboard);
    if (g_saved_backlight != Timeout_Not_Saved) Platform_Set_Backlight_Timeout(g_saved_backlight);
    // The third time-out has no setter on any device this platform knows.
    g_saved_keyboard = g_saved_backlight = g_saved_third = Timeout_Not_Saved;
}

// ---- Logo screen ----

void Platform_Show_Logo_Screen() {
    Send_To_Frame(UWM_SHOW_LOGO);
}

void Platform_Reset_Screen_To_Logo(const std::function<void()>& clear_page) {
    Platform_Show_Logo_Screen();
    Platform_Sleep(Logo_Settle_Ms);
    // Calling an empty std::function would throw, so a caller with nothing to clear may pass one.
    if (clear_page) clear_page();
    Post_To_Frame(UWM_VIEW_LAYOUT_0, 1);
}
