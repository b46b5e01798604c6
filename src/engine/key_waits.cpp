/*
 * Blocks the client thread on user input while the session stays alive: the waits are loops that
 * pump the network between looks at the key and mouse mailboxes. The connect-retry pause keeps an
 * atomic countdown across calls and falls back on the key wait once it reaches zero.
 */
#include "engine/key_waits.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/neighbours.h"
#include "basecode/ui_texts.h"
#include "basecode/wkzlib.h"
#include "display/screen_output.h"
#include "engine/client_start.h"
#include "engine/keyboard_task.h"
#include "engine/mouse_task.h"
#include "network/net_pump.h"
#include "network/tftp_daemon.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t Wait_Poll_Ms = 25;
constexpr uint32_t User_Wait_Round_Ms = 100;
constexpr uint32_t Startup_Connect_Pause_Ms = 1000;
constexpr int Max_Connect_Retries = 10;

// Retries left before Connect_Retry_Wait asks for a key; between 0 and the limit.
std::atomic<int> g_retries_left{0};

int Retry_Limit() {
    return std::clamp(Config_Working()->connect_retries, 0, Max_Connect_Retries);
}

}  // namespace

uint32_t Wait_Key_Or_Click() {
    // A click queued before the wait began would otherwise end it at once; waiting keys are kept.
    Mouse_Flush_Mail_Box();
    KeyCode key = 0;
    MouseRecord click;
    while (!Engine_Stop_Requested()) {
        if (App_Idle_Flag.load() && Keyb_Get_Key(&key) != 0) break;
        // Keyb_Get_Key can store a code and still return 0, as for an abort key it acted on
        // itself; without this a click or stop would return that code.
        key = 0;
        if (Mouse_Get_Msg(&click) != 0) break;
        System_Run_Net_State();
        // The window thread's idle flag signals nothing: look at it again soon.
        Engine_Sleep_Ms(Wait_Poll_Ms);
    }
    Mouse_Flush_Mail_Box();
    return key & 0xFFFFFFu;
}

UserWaitEnd Wait_User(int max_ms, const std::function<bool(KeyCode key)>& ends_wait, KeyCode* key) {
    int64_t waited = 0;
    while (!Engine_Stop_Requested()) {
        Tftpd_Poll();
        System_Run_Net_State();
        KeyCode taken = 0;
        if (App_Idle_Flag.load() && Keyb_Get_Key(&taken) != 0) {
            if (ends_wait(taken)) {
                if (key != nullptr) *key = taken;
                return UserWaitEnd::Key;
            }
            // Skips the sleep and the limit check, so queued keys are drained without delay.
            continue;
        }
        MouseRecord click;
        if (Mouse_Get_Msg(&click) != 0) return UserWaitEnd::Click;
        // Only sleeps count, in whole rounds: 250 ends after 300 ms, 0 after one look without
        // input.
        if (max_ms >= 0 && waited >= max_ms) return UserWaitEnd::Timeout;
        if (!Engine_Sleep_Ms(User_Wait_Round_Ms)) break;
        waited += User_Wait_Round_Ms;
    }
    return UserWaitEnd::Stop;
}

uint32_t Connect_Retry_Wait(const char* text, uint32_t pause_ms) {
    Play_Beep(BEEP_DOUBLE);
    if (text != nullptr) Display_Write_Tty(text);
    // A start-up script's connect retries on its own count (the state machine's).
    if (Client_Record().script_retry_flag) {
        Engine_Sleep_Ms(Startup_Connect_Pause_Ms);
        return 0;
    }
    const int limit = Retry_Limit();
    int left = g_retries_left.load();
    if (left > 0) {
        // With a limit of 3 the calls show 1, 2 and 3 of 3, and the fourth asks for a key.
        g_retries_left.store(--left);
        char line[64];
        std::snprintf(line, sizeof(line), "connect retry %d of %d\n", limit - left, limit);
        Display_Write_Tty(line);
        Engine_Sleep_Ms(pause_ms);
        return 0;
    }
    Display_Write_Tty(Get_Text(UI_TEXT_PRESS_ANY_KEY_PADDED));
    const uint32_t key = Wait_Key_Or_Click();
    // The next failure starts a full count again; with a limit of 0 every such call waits for a
    // key.
    Connect_Retry_Reset();
    return key;
}

void Connect_Retry_Reset() {
    g_retries_left.store(Retry_Limit());
}
