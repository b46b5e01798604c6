/*
 * Plays beeps, waits for a key or click, and paces repeated connection attempts.
 * Connect_Retry_Wait ties these together: it beeps, then either pauses or, once the retries are
 * used up, waits for the user through Wait_Key_Or_Click. The mute, retry and startup settings are
 * atomics shared by the functions.
 */
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "basecode/engine_hooks.h"
#include "basecode/neighbours.h"
#include "basecode/wkzlib.h"
#include "display/screen_output.h"
#include "network/net_pump.h"
#include "platform/clock.h"

namespace {

constexpr int Max_Beep_Kind = 40;
// Recogniser states around a beep: paused while it plays, listening afterwards.
constexpr int Voice_Paused_For_Beep = 5;
constexpr int Voice_Listening = 4;

constexpr uint32_t Wait_Poll_Ms = 25;
constexpr uint32_t Startup_Connect_Pause_Ms = 1000;
constexpr int Connect_Retry_Beep = 3;
constexpr int Press_Any_Key_Text = 95;
constexpr int Max_Connect_Retries = 10;

std::atomic<bool> g_beep_muted{false};

// Retries left before Connect_Retry_Wait asks for a key; between 0 and g_retry_limit.
std::atomic<int> g_retries_left{0};
std::atomic<int> g_retry_limit{0};
std::atomic<bool> g_startup_connect{false};

}  // namespace

// Muting is tested first, so even an unsupported kind returns 0 then and the recogniser is not
// touched.
int Play_Beep(int kind) {
    if (g_beep_muted.load()) return 0;
    if (kind <= 0 || kind > Max_Beep_Kind) {
        LOG_ERROR("err: unsupported beep. mode=%u\n", static_cast<unsigned>(kind));
        return -1;
    }
    Device_Services().Voice_Control(Voice_Paused_For_Beep);
    Shell_Services().Play_Beep(kind);
    Device_Services().Voice_Control(Voice_Listening);
    return 0;
}

// Returns the previous setting, so a caller can restore it.
bool Beep_Set_Muted(bool muted) {
    return g_beep_muted.exchange(muted);
}

// Returns the low 24 bits of the key, or 0 for a click or a stop request. Keys are fetched only
// while App_Idle_Flag is set; the network is pumped between polls.
uint32_t Wait_Key_Or_Click() {
    EngineHooks& hooks = Engine_Hooks();
    hooks.mouse_flush();
    KeyCode key = 0;
    while (!Engine_Stop_Requested()) {
        if (App_Idle_Flag.load() && hooks.keyb_get_key(&key)) break;
        key = 0;
        if (hooks.mouse_get_msg()) break;
        hooks.net_pump_step();
        Platform_Sleep(Wait_Poll_Ms);
    }
    hooks.mouse_flush();
    return key & 0xFFFFFFu;
}

uint32_t Connect_Retry_Wait(const char* text, uint32_t pause_ms) {
    Play_Beep(Connect_Retry_Beep);
    if (text != nullptr) Display_Write_Tty(text);
    if (g_startup_connect.load()) {
        Platform_Sleep(Startup_Connect_Pause_Ms);
        return 0;
    }
    const int limit = g_retry_limit.load();
    int left = g_retries_left.load();
    if (left > 0) {
        // With a limit of 3 the first call stores 2 and prints "connect retry 1 of 3"; the fourth
        // asks for a key and refills the count.
        g_retries_left.store(--left);
        char line[64];
        std::snprintf(line, sizeof(line), "connect retry %d of %d\n", limit - left, limit);
        Display_Write_Tty(line);
        Platform_Sleep(pause_ms);
        return 0;
    }
    const char* press_any_key = Engine_Hooks().ui_text(Press_Any_Key_Text);
    if (press_any_key != nullptr) Display_Write_Tty(press_any_key);
    const uint32_t key = Wait_Key_Or_Click();
    Connect_Retry_Reset();
    return key;
}

void Connect_Retry_Reset() {
    g_retries_left.store(g_retry_limit.load());
}

// The count in use changes only at the next Connect_Retry_Reset.
void Connect_Retry_Set_Limit(int retries) {
    g_retry_limit.store(std::clamp(retries, 0, Max_Connect_Retries));
}

void Connect_Set_Startup_Flag(bool on) {
    g_startup_connect.store(on);
}
