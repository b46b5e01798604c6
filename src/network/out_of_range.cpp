/*
 * Handles the time during which the WLAN link is lost: it shows an indicator, counts retries,
 * opens a screen once the limit is reached, and ends when the link is back or the user aborts.
 * Oor_Next_State moves this on by one step per call, from idle through begin and wait to confirm
 * and end, and returns the value for the pump's state word. Radio_Wait_In_Range does the same job
 * in a blocking loop with its own retry count. Both go through Oor_Begin, Oor_Retry and Oor_End
 * and share g_oor and the atomic state, so an Oor_Begin needs its Oor_End.
 */
#include "network/out_of_range.h"

#include <atomic>
#include <optional>
#include <string>

#include "basecode/config_load.h"
#include "basecode/engine_link.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "basecode/session_identity.h"
#include "basecode/ui_texts.h"
#include "basecode/voice_link.h"
#include "basecode/wakeup_event.h"
#include "display/screen_output.h"
#include "network/net_pump.h"
#include "network/net_start.h"
#include "network/session_end.h"
#include "network/sync_manager.h"
#include "network/sync_screens.h"
#include "platform/device_platform.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"

namespace {

// ---- Timing ----
constexpr uint32_t Wait_Pass_Ms = 100;  // the blocking wait's pause between passes
constexpr uint32_t Wait_Echo_Ms = 50;   // its one echo to the server per retry

constexpr int Default_Retry_Limit = 5;  // where the screen would come when oor_max_timeouts is 0
constexpr int Announce_Repeat = 10;     // a spoken prompt after this many further retries
constexpr int Oor_Screen_Page = 4;
constexpr int Indicator_Char = '!';
constexpr char Escape_Char = 27;
constexpr size_t Press_Keys_Bytes = 64;

// The window side's messages by number: 0x8169 restores the main window, 0x816B shows the
// touch keyboard.
constexpr uint32_t Oor_Msg_Restore = UWM_SYSTEM_MAXIMIZE;
constexpr uint32_t Oor_Msg_Touch_Keyboard = UWM_REPOST_WND_POS;

std::atomic<int> g_state{OOR_IDLE};
// Set when start-up found no usable WLAN driver: the radio then never leaves range, also
// after a later settings load puts always_in_range back.
std::atomic<bool> g_radio_disabled{false};

// Data of the current episode. It has no lock; only the state beside it is atomic.
struct Monitor {
    int retry = 0;
    uint32_t deadline = 0;  // tick; passed once the tick count is not below it
    // 0 lets the next idle step keep the count already in retry, which Oor_Jump_To_Max relies on;
    // that step sets it back to 1.
    int reset_on_begin = 0;
    int announce = 0;  // retries since the last spoken prompt, from the screen on
    int saved_voice = 0;
    // The screen was shown in this episode: a flicker of the link back and away returns to
    // OOR_SCREEN, so the abort key still works, and the screen is never opened twice.
    bool at_max = false;
    std::optional<int> forced_max;  // the blocking wait's own oor_max_timeouts
    LocalScreen screen{};
};
Monitor g_oor;

void Set_Oor_State(int state) {
    g_state.store(state, std::memory_order_release);
}

uint32_t Now() {
    return Timer_Get_Ticks();
}

// The signed difference survives a wrap of the tick counter: at count 0xFFFFFFFB a deadline of 5
// gives -10, not yet reached. It holds while the two are less than 2^31 ticks apart.
bool Reached(uint32_t deadline) {
    return static_cast<int32_t>(Now() - deadline) >= 0;
}

// A setting of zero or less gives 0. A deadline has then passed as soon as it is set, so each
// waiting step out of range counts a retry.
uint32_t Interval_Ticks() {
    const int32_t ticks = Config_Working()->oor_timeout_ticks;
    return ticks > 0 ? static_cast<uint32_t>(ticks) : 0;
}

// The blocking wait's own value comes first, so its screen opens even where the setting is 0,
// which otherwise means no screen.
int Max_Retries() {
    return g_oor.forced_max ? *g_oor.forced_max : Config_Working()->oor_max_timeouts;
}

bool Ext_Keys() {
    return Config_Working()->ext_func_keys != 0;
}

void Show_Screen() {
    const std::shared_ptr<const WorkingConfig> cfg = Config_Working();
    // A page other than 0 is also the mark by which Oor_End knows that there is a screen to close.
    g_oor.screen.page = Oor_Screen_Page;
    g_oor.screen.box = 0;
    g_oor.screen.session_rows = Screen_Session_Rows();
    g_oor.screen.session_columns = Screen_Session_Cols();
    Display_Open_Local_Screen(&g_oor.screen, Get_Text(UI_TEXT_OUT_OF_RANGE_TITLE));
    Display_Write_Centered(1, Get_Text(UI_TEXT_OUT_OF_RANGE_TITLE), ATTR_NORMAL);
    Display_Write_At(2, 5, Get_Text(UI_TEXT_PLEASE_RETURN_TO), ATTR_NORMAL);
    Display_Write_At(2, 6, Get_Text(UI_TEXT_RADIO_COVERAGE), ATTR_NORMAL);
    Display_Write_At(2, 7, Get_Text(UI_TEXT_AREA), ATTR_NORMAL);
    char line[Press_Keys_Bytes];
    Ui_Text_Format(line, sizeof(line), UI_TEXT_PRESS_KEYS, cfg->terminate_key_name.c_str());
    Display_Write_At(2, 9, line, ATTR_NORMAL);
    Display_Write_At(2, 10, Get_Text(UI_TEXT_TO_TERMINATE), ATTR_NORMAL);
}

// The episode is closed before the disconnect, so the screen, indicator and paused voice are put
// back first. The disconnect reason is set before the call that ends the session.
void Oor_Step_Abort(int* result) {
    Log_Info("<- oor_abt\n");
    Connect_Status_Hook(CONNECT_PHASE_OOR_ABORT, 0);
    Oor_End(OOR_END_ABORTED);
    if (Engine_Link().Echo_Test_Running()) {
        Engine_Link().Abandon_Echo_Test();
        Display_Select_Page(0);
    }
    Set_Oor_State(OOR_IDLE);
    *result = NET_STATE_ONLINE;
    Connect_Set_Disconnect_Reason(DISCONNECT_REASON_SYNC);
    Net_Client_Disconnect(DISCONNECT_OUT_OF_RANGE);
}

void Oor_Step_End(int* result) {
    Oor_End(OOR_END_LINK_BACK);
    if (Ext_Keys()) {
        Post_To_Frame(UWM_EXTKEYS_SHOW, 1);
        // With a maximum of 0 no screen was opened in this episode; this is the one case in which
        // the touch keyboard is asked for.
        if (Config_Working()->oor_max_timeouts == 0) Post_To_Frame(Oor_Msg_Touch_Keyboard, 1, 0);
    }
    Set_Oor_State(OOR_IDLE);
    *result = NET_STATE_ONLINE;
    // The link is back: a probe at once lets the peer resend what the gap lost.
    Sync_Reset(1);
    Sync_Send_Probe();
    if (Client_Get_State() == CLIENT_ECHO_TEST) Post_To_Frame(UWM_ECHO_SCREEN);
}

}  // namespace

int Oor_Get_State() {
    return g_state.load(std::memory_order_acquire);
}

// Stores the state and nothing more. An indicator or screen already shown stays until Oor_End
// runs.
void Oor_Set_State(int state) {
    Set_Oor_State(state);
}

// ---- The in-range test and the radio ----

unsigned Radio_In_Range() {
    // The cheap answers come first: the platform is asked about the WLAN link only when no
    // setting, missing driver, GUI mode or GPRS connection has already decided that the radio
    // counts as in range.
    if (Config_Working()->always_in_range != 0 || g_radio_disabled.load()) return 1;
    if (Client_Gui_Mode() || Connect_Gprs_Mode()) return 1;
    return Device_Platform().Wlan_Link_Up() ? 1 : 0;
}

int Radio_Init() {
    Log_Info("------- radio init -------\n");
    // With this setting on, the driver is not looked for and g_radio_disabled stays false, so
    // switching the setting off later makes the real link state count.
    if (Config_Working()->always_in_range != 0) {
        Log_Info("status: always-in-range\n");
    } else if (Device_Platform().Wlan_Available()) {
        Log_Info("status: enabled\n");
    } else {
        g_radio_disabled = true;
        Config_Adopt_Working([](WorkingConfig& w) { w.always_in_range = 1; });
        Log_Info("status: disabled\n");
    }
    return 0;
}

int Radio_Show_Stats() {
    return Post_Command_To_Frame(ID_RADIO_STATISTICS) ? 1 : 0;
}

// ---- The events ----

int Oor_Begin() {
    Log_Info("<- oor_beg\n");
    // Does nothing while an indicator is already shown. A second run would find the voice already
    // paused and save that, and Oor_End would then not turn listening on again.
    if (Sync_Indicator_Shown() != 0) return 0;
    Engine_Link().Mark_Clicks();
    g_oor.announce = 0;
    g_oor.at_max = false;
    g_oor.saved_voice = Device_Services().Voice_Control(VOICE_LISTENING_QUERY);
    if (g_oor.saved_voice == VOICE_LISTENING)
        Device_Services().Voice_Control(VOICE_LISTENING_PAUSED);
    Sync_Show_Indicator(Indicator_Char);
    Engine_Link().Count_Oor();
    Connect_Status_Hook(CONNECT_PHASE_OOR_BEGIN, 0);
    return 0;
}

int Oor_Retry(int n) {
    // An abort is waiting for its step; going on could overwrite it with OOR_SCREEN.
    if (Oor_Get_State() == OOR_ABORT) return 0;
    const std::shared_ptr<const WorkingConfig> cfg = Config_Working();
    const int m = Max_Retries();
    // With a maximum of 3, retries 1 and 2 blink the indicator, and retry 3 opens the screen and
    // writes the retry line. With 0 the limit is 5, but the indicator keeps blinking and no screen
    // opens, although the state still becomes OOR_SCREEN.
    const int limit = m == 0 ? Default_Retry_Limit : m;
    // Reached rather than equal: a jump to the maximum must not step over the screen.
    if (n >= limit && !g_oor.at_max) {
        if (!Client_Gui_Mode()) Post_To_Frame(UWM_TRAY_MAXIMIZE_EVENT, 1, 0);
        Log_Info("<- oor_max - AP=[%s]\n", Device_Platform().Wlan_Access_Point().c_str());
        Connect_Status_Hook(CONNECT_PHASE_OOR_MAXIMUM, 0);
        // Starts full so that the first prompt is spoken in this same call. With a limit of 5,
        // retry 5 raises it to 11 and speaks, the count returns to 0, and the next prompt comes at
        // retry 16.
        g_oor.announce = Announce_Repeat;
        if (cfg->ext_func_keys != 0) Post_To_Frame(UWM_EXTKEYS_SHOW, 0);
        if (m != 0) Show_Screen();
        g_oor.at_max = true;
        Set_Oor_State(OOR_SCREEN);
    }
    if (n < limit) {
        g_oor.announce = 0;
        Sync_Blink_Indicator(Indicator_Char, n);
    } else {
        ++g_oor.announce;
        if (m == 0)
            Sync_Blink_Indicator(Indicator_Char, n);
        else
            Sync_Show_Retry_Line(n);
    }
    if (g_oor.announce > Announce_Repeat) {
        g_oor.announce = 0;
        Voice_Link().Announce_Event(VOICE_EVENT_OUT_OF_RANGE);
        Post_To_Frame(UWM_VOICE_EVENT_PROMPT, VOICE_EVENT_OUT_OF_RANGE);
    }
    return 0;
}

int Oor_End(int code) {
    // The screen is closed only if it was opened and is still the page on display. This must be
    // tested before at_max is cleared below.
    if (g_oor.at_max && g_oor.screen.page != 0 && Display_Query_Page() == g_oor.screen.page) {
        Display_Close_Local_Screen(&g_oor.screen);
        g_oor.screen.page = 0;
        Sync_Hide_Indicator(0);
    } else {
        Sync_Hide_Indicator(1);
    }
    Log_Info("<- oor_end\n");
    Connect_Status_Hook(CONNECT_PHASE_OOR_END, code);
    Set_Oor_State(OOR_IDLE);
    g_oor.at_max = false;
    Post_To_Frame(Oor_Msg_Restore, 1, 1);
    // Listening is resumed only if it was on when the episode began; a voice that was off or
    // paused stays so.
    if (g_oor.saved_voice == VOICE_LISTENING) Device_Services().Voice_Control(VOICE_LISTENING);
    return 0;
}

int Oor_Cancel() {
    const int state = Oor_Get_State();
    // These are the states in which Oor_Begin has run and no closing step is due. In OOR_BEGIN
    // nothing is shown yet, and OOR_ABORT and OOR_END close the episode in their own steps.
    if (state != OOR_WAIT && state != OOR_SCREEN && state != OOR_CONFIRM) return 0;
    Log_Info("<- oor_can\n");
    Oor_End(OOR_END_CANCELLED);
    Set_Oor_State(OOR_IDLE);
    return 0;
}

void Oor_Jump_To_Max() {
    const int m = Max_Retries();
    // A maximum of 0 never passes this test, as the count is not negative, so there is no jump
    // without a screen.
    if (Net_Get_State() != NET_STATE_OUT_OF_RANGE || g_oor.retry >= m) return;
    g_oor.reset_on_begin = 0;
    // The screen opens at the next deadline, not here: with a maximum of 3 the count becomes 3,
    // the next retry makes it 4, and Oor_Retry accepts anything from the limit up.
    g_oor.retry = m;
}

// ---- The polled machine ----

int Oor_Next_State() {
    int result = NET_STATE_OUT_OF_RANGE;
    const uint32_t interval = Interval_Ticks();
    switch (Oor_Get_State()) {
        case OOR_IDLE:
            if (g_oor.reset_on_begin != 0) g_oor.retry = 0;
            g_oor.reset_on_begin = 1;
            Set_Oor_State(OOR_BEGIN);
            break;
        case OOR_BEGIN:
            // The first retry comes one full interval after the beginning.
            g_oor.deadline = Now() + interval;
            Oor_Begin();
            Set_Oor_State(OOR_WAIT);
            break;
        case OOR_WAIT:
        case OOR_SCREEN:
            // The order sets the priority: a returned link is taken before a tap, and a tap before
            // a passed deadline.
            if (Radio_In_Range() != 0) {
                // The link must still be up one interval later before the episode ends. It is not
                // looked at in between, and time spent confirming adds no retries.
                g_oor.deadline = Now() + interval;
                Set_Oor_State(OOR_CONFIRM);
            } else if (Engine_Link().Take_Mouse()) {
                // A tap on the screen aborts the episode.
                Set_Oor_State(OOR_ABORT);
                Engine_Link().Flush_Mouse();
            } else if (Reached(g_oor.deadline)) {
                ++g_oor.retry;
                Oor_Retry(g_oor.retry);
                g_oor.deadline = Now() + interval;
            }
            break;
        case OOR_CONFIRM:
            if (!Reached(g_oor.deadline)) break;
            if (Radio_In_Range() != 0) {
                Set_Oor_State(OOR_END);
            } else {
                Set_Oor_State(g_oor.at_max ? OOR_SCREEN : OOR_WAIT);
                g_oor.deadline = Now() + interval;
            }
            break;
        case OOR_ABORT:
            Oor_Step_Abort(&result);
            break;
        case OOR_END:
            Oor_Step_End(&result);
            break;
        default:
            break;
    }
    // Read after the step and stronger than its result: a power-down set meanwhile must not be
    // overwritten with online or out of range.
    if (Net_Get_State() == NET_STATE_POWER_DOWN) result = NET_STATE_POWER_DOWN;
    return result;
}

// ---- The blocking wait ----

int Radio_Wait_In_Range() {
    // Returns 0 when the radio is in range and 1 when the wait was given up. The oor state is not
    // moved to OOR_WAIT here; it first changes when Oor_Retry sets OOR_SCREEN.
    if (Radio_In_Range() != 0) return 0;
    Oor_Begin();
    // The screen comes at the first retry, whatever the setting holds.
    g_oor.forced_max = 1;
    const uint32_t interval = Interval_Ticks();
    uint32_t deadline = Now() + interval;
    int retry = 0;
    int still_out = 1;
    bool aborted = false;
    for (;;) {
        const bool stopping = Engine_Stop_Requested();
        if (Reached(deadline) && !stopping) {
            ++retry;
            Oor_Retry(retry);
            const uint32_t server = Net_Get_Server_Address();
            uint32_t rtt = 0;
            if (server != 0) ToolsPing_Send_Echo(server, Wait_Echo_Ms, &rtt, nullptr, 0);
            // The radio is tested again only here, once per interval, so a returned link is
            // noticed at the next deadline. The echo's answer plays no part in the decision.
            still_out = Radio_In_Range() != 0 ? 0 : 1;
            deadline = Now() + interval;
        }
        KeyCode key = 0;
        bool got_key = false;
        if (stopping) {
            // A stop is turned into an Escape press, so the loop leaves through the same abort
            // path as a key, without pumping or sleeping again.
            key = Make_Key_Code(0, Escape_Char, 0);
            got_key = true;
        } else if (App_Idle_Flag.load()) {
            got_key = Engine_Link().Take_Key(&key);
            // With no terminate key set, the first key pressed is adopted before the comparison
            // further down reads the setting.
            if (got_key &&
                static_cast<uint32_t>(Config_Working()->terminate_key) == Terminate_Key_Unset)
                Config_Adopt_Terminate_Key(key);
        }
        const bool mouse = !got_key && Engine_Link().Take_Mouse();
        // The network is pumped and the loop sleeps only when there was no input, so a key or tap
        // is acted on at once.
        if (!got_key && !mouse) {
            System_Run_Net_State();
            Engine_Sleep_Ms(Wait_Pass_Ms);
        }
        // Tested before the abort conditions, so a link that returned in the same pass as a key
        // press counts as back.
        if (still_out == 0) break;
        // The key task consumes the terminate key on the screen and leaves OOR_ABORT.
        const bool abort_key =
            got_key && (Key_Code_Char(key) == Escape_Char ||
                        key == static_cast<uint32_t>(Config_Working()->terminate_key));
        if (abort_key || mouse || Oor_Get_State() == OOR_ABORT || User_Disconnect_Flag.load() ||
            Engine_Stop_Requested()) {
            aborted = true;
            break;
        }
    }
    Engine_Link().Flush_Mouse();
    int code = OOR_END_LINK_BACK;
    if (aborted) {
        Log_Info("<- oor_abt\n");
        Connect_Status_Hook(CONNECT_PHASE_OOR_ABORT, 0);
        code = OOR_END_ABORTED;
    }
    Oor_End(code);
    // Episodes run by Oor_Next_State must follow the configured maximum again.
    g_oor.forced_max.reset();
    return still_out;
}

// Not for use during an episode: it forgets the open screen and the saved voice setting without
// closing or restoring either. The result of Radio_Init is dropped too, so that must run
// afterwards.
void Oor_Init() {
    g_oor = Monitor{};
    g_radio_disabled = false;
    Set_Oor_State(OOR_IDLE);
}
