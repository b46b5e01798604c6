#include "network/net_pump.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "basecode/servers.h"
#include "basecode/ui_texts.h"
#include "basecode/wakeup_event.h"
#include "display/screen_output.h"
#include "network/connect.h"
#include "network/engine_link.h"
#include "network/net_start.h"
#include "network/packet_transport.h"
#include "network/session_query.h"
#include "platform/clock.h"
#include "platform/window_port.h"

namespace {

// Timing.
constexpr uint32_t Power_Down_Notice_Ms = 500;  // lets the power-down notice leave
constexpr uint32_t Power_Up_Settle_Ms = 2000;   // before the radio is asked
constexpr uint32_t Radio_Wait_Slice_Ms = 500;
constexpr int Radio_Wait_Slices = 30;
constexpr uint32_t Power_Up_Ping_Ticks = 10;
constexpr int Gateway_Ping_Tries = 2;

// Debug-log masks.
constexpr uint32_t Mask_Sync = 8;
constexpr uint32_t Mask_Transmit = 32;

constexpr int Receive_Steps_Per_Check = 32;
constexpr int Default_Sync_Limit = 5;  // the maximum when sync_max_timeouts is 0
constexpr int Voice_Repeat_Probes = 10;
constexpr int Voice_Event_Oos = 5;
constexpr int Tray_Balloon_Icon = 230;
constexpr int Min_Notice_Window = 4;  // power notices and probes need this tx_limit
constexpr int Voice_Listening = 4;
constexpr int Voice_Paused = 5;
constexpr int Voice_Query = 7;
constexpr int Disconnect_Code_Dropped = 120;
constexpr int Disconnect_Code_Kept = 160;
constexpr int Disconnect_Code_Ended = 190;
constexpr int Disconnect_Code_Gone = 195;
constexpr int Disconnect_Reason_Sync = 9;
constexpr int Session_Restart_On_Found = 1;
constexpr int Session_Restart_On_Not_Found = 2;
constexpr int Linking_Screen_Page = 2;
constexpr int Ended_Screen_Page = 3;
constexpr int No_Saved_Coordinate = 255;
constexpr uint8_t No_Mark = 0;

// The window side's messages by number: 0x8169 restores the main window, 0x816B shows the
// touch keyboard.
constexpr uint32_t Msg_Restore = UWM_SYSTEM_MAXIMIZE;
constexpr uint32_t Msg_Touch_Keyboard = UWM_REPOST_WND_POS;

// UI text numbers.
enum : int {
    Text_Press_Keys = 50,
    Text_Press_Any = 51,
    Text_To_Terminate = 52,
    Text_Linking = 59,
    Text_Attempting = 60,
    Text_Reconnect = 61,
    Text_Session_Ended = 62,
    Text_Unable_To = 63,
    Text_Reconnect_Caps = 64,
    Text_Retry = 69,
};

constexpr int64_t Deadline_None = -2;  // a deadline that is not running
constexpr int64_t Copy_Reset = -1;     // the armed copy after a reset: the next arming runs

std::atomic<int> g_net_state{0};
std::atomic<int> g_sync_state{SYNC_STATE_WATCH};

struct SyncManager {
    int64_t sync_deadline = Deadline_None;
    int64_t armed_copy = Copy_Reset;  // equal to sync_deadline while armed and unconsumed
    int64_t keepalive_deadline = Deadline_None;
    int probe_count = 0;
    int restart_count = 0;
    int can_imsync = 1;
    int over_maximum = 0;
    int saved_voice = 0;
    int tray_refresh = 0;
    int ping_counter = 1;
    int last_session_status = SESSION_STATUS_UNKNOWN;
};
SyncManager g;

struct Indicator {
    int shown = 0;
    int saved_cursor_visible = 0;
    int saved_page = 0;
    int saved_row = No_Saved_Coordinate;
    int saved_column = No_Saved_Coordinate;
    int column = 0;
    uint32_t cell_char = ' ';
    uint32_t cell_attribute = ATTR_NORMAL;
    uint8_t cell_double = 0;
    uint8_t cell_mark = 0;
};
Indicator g_ind;

LocalScreen g_linking{};
LocalScreen g_ended{};

// The restart countdown stretches the sync period so no episode starts over it.
int Sync_Timeout_Secs() {
    const int held = Engine_Link().Sync_Timeout_Override();
    return held != 0 ? held : Config_Working()->sync_timeout;
}

NetPumpHooks Default_Hooks() {
    NetPumpHooks h;
    h.oor_next_state = [] { return static_cast<int>(NET_STATE_ONLINE); };
    h.oor_cancel = [] {};
    h.radio_in_range = [] { return 1; };
    h.client_gui_mode = [] { return false; };
    h.client_can_interrupt = [] { return Engine_Link().Can_Sleep(); };
    h.stats_count = [](const char* event) {
        if (std::strcmp(event, "oos") == 0) Engine_Link().Count_Oos();
        if (std::strcmp(event, "ims") == 0) Engine_Link().Count_Ims();
    };
    h.stats_print_and_reset = [] { Engine_Link().Print_And_Reset_Stats(); };
    h.echo_test_running = [] { return Engine_Link().Echo_Test_Running(); };
    h.echo_test_idle = [] { Engine_Link().Abandon_Echo_Test(); };
    h.get_disconnect_code = [] { return Connect_Get_Disconnect_Code(); };
    h.set_disconnect_code = [](int code) { Connect_Set_Disconnect_Code(code); };
    h.session_query = [] {
        SessionQueryRecord record;
        Net_Session_Query(&record, Connect_Get_Session_Id().c_str(), Connect_Get_Server_Address(),
                          Connect_Get_Server_Port());
        return static_cast<int>(record.status);
    };
    h.voice_announce = [](int) {};
    h.session_ended_key = [] {
        KeyCode key{};
        return Engine_Link().Take_Key(&key);
    };
    h.session_ended_box = [] {};
    h.session_end_cleanup = [] { Engine_Link().Session_Ended_Cleanup(); };
    h.power_down = [] {};
    h.gprs_in_use = [] { return false; };
    h.gprs_connect = [] {};
    h.radius = [] {};
    h.device_power_up = [] {};
    return h;
}

NetPumpHooks& Hooks() {
    static NetPumpHooks hooks = Default_Hooks();
    return hooks;
}

bool Passed(int64_t deadline) {
    return deadline != Deadline_None && Timer_Expired(static_cast<uint32_t>(deadline)) != 0;
}

int64_t Secs_From_Now(int secs) {
    return Timer_Deadline_Secs(static_cast<uint32_t>(secs));
}

void Arm_Keepalive() {
    const int secs = Config_Working()->qvo_dm_keepalive;
    if (secs != 0) g.keepalive_deadline = Secs_From_Now(secs);
}

bool Gui_Mode() {
    return Hooks().client_gui_mode();
}

bool Ext_Keys_Bar() {
    return Config_Working()->ext_func_keys != 0 && !Gui_Mode();
}

int Sync_Limit() {
    const int m = Config_Working()->sync_max_timeouts;
    return m == 0 ? Default_Sync_Limit : m;
}

void Echo_Test_Back_To_Idle() {
    if (!Hooks().echo_test_running()) return;
    Hooks().echo_test_idle();
    Display_Select_Page(0);
}

void Open_Screen(LocalScreen* screen, int page, int title) {
    screen->page = page;
    screen->box = 0;
    screen->session_columns = Screen_Session_Cols();
    screen->session_rows = Screen_Session_Rows();
    Display_Open_Local_Screen(screen, Get_Text(title));
}

void Show_Linking_Screen() {
    Open_Screen(&g_linking, Linking_Screen_Page, Text_Linking);
    Display_Write_Centered(1, Get_Text(Text_Linking), ATTR_NORMAL);
    Display_Write_At(2, 5, Get_Text(Text_Attempting), ATTR_NORMAL);
    Display_Write_At(2, 6, Get_Text(Text_Reconnect), ATTR_NORMAL);
    char line[64];
    Ui_Text_Format(line, sizeof(line), Text_Press_Keys,
                   Config_Working()->terminate_key_name.c_str());
    Display_Write_At(2, 9, line, ATTR_NORMAL);
    Display_Write_At(2, 10, Get_Text(Text_To_Terminate), ATTR_NORMAL);
}

void Restart_State() {
    Log_Info("<- oos_max_retries - next sync state=RESTART\n");
    Sync_Set_State(SYNC_STATE_RESTART);
}

int Run_Sync_Step(int* result) {
    const auto config = Config_Working();
    switch (Sync_Get_State()) {
        case SYNC_STATE_START:
            g.sync_deadline = g.armed_copy = Timer_Get_Ticks() - 1;
            Sync_Set_State(SYNC_STATE_WATCH);
            [[fallthrough]];
        case SYNC_STATE_WATCH: {
            const auto due = [] { return Passed(g.sync_deadline) || Passed(g.keepalive_deadline); };
            if (due() && Client_Is_Connected() == 0) {
                // No session to lose: a probe left from the last one must not start an
                // episode over the offline screen.
                g.sync_deadline = Deadline_None;
                g.keepalive_deadline = Deadline_None;
                g.probe_count = 0;
            } else if (due()) {
                for (int i = 0; i < Receive_Steps_Per_Check && Net_Receive_Step() == 1; ++i) {
                }
                if (Sync_Get_State() != SYNC_STATE_WATCH || !due()) break;
                if (Hooks().radio_in_range() == 0) {
                    LOG_DEBUG_MASK(Mask_Sync, "x) out of range\n");
                    *result = NET_STATE_OUT_OF_RANGE;
                } else if (g.probe_count == 0) {
                    Sync_Send_Probe();
                    g.probe_count = 1;
                } else {
                    LOG_DEBUG_MASK(Mask_Sync, "y) to=%d\n", g.probe_count);
                    Sync_Oos_Begin();
                    Sync_Set_State(SYNC_STATE_OUT_OF_SYNC);
                    *result = NET_STATE_OUT_OF_SYNC;
                }
            } else if (g.tray_refresh != 0) {
                g.tray_refresh = 0;
                Post_To_Frame(UWM_TRAY_SYNC_ICON);
            }
            break;
        }
        case SYNC_STATE_BEGIN:
            Engine_Link().Flush_Mouse();
            Sync_Oos_Begin();
            Sync_Set_State(SYNC_STATE_OUT_OF_SYNC);
            break;
        case SYNC_STATE_OUT_OF_SYNC:
        case SYNC_STATE_AT_MAXIMUM:
            if (Engine_Link().Take_Mouse()) {
                // A tap on the screen aborts the episode.
                Sync_Set_State(SYNC_STATE_ABORT);
                Engine_Link().Flush_Mouse();
            } else if (Passed(g.sync_deadline)) {
                if (Hooks().radio_in_range() == 0) {
                    LOG_DEBUG_MASK(Mask_Sync, "x) out of range\n");
                    Sync_Oos_End(32);
                    *result = NET_STATE_OUT_OF_RANGE;
                    Sync_Set_State(SYNC_STATE_WATCH);
                } else {
                    Sync_Send_Probe();
                    ++g.probe_count;
                    Sync_Oos_Retry(g.probe_count);
                }
            }
            break;
        case SYNC_STATE_LEAVE:
            Sync_Set_State(SYNC_STATE_END);
            break;
        case SYNC_STATE_END:
            Sync_Oos_End(29);
            if (Ext_Keys_Bar()) {
                Post_To_Frame(UWM_EXTKEYS_SHOW, 1);
                if (config->sync_max_timeouts == 0) Post_To_Frame(Msg_Touch_Keyboard, 1);
            }
            Sync_Set_State(SYNC_STATE_WATCH);
            *result = NET_STATE_ONLINE;
            if (Gui_Mode()) g.tray_refresh = 1;
            break;
        case SYNC_STATE_ABORT: {
            Log_Info("<- oos_abt\n");
            Connect_Status_Hook(15, 0);
            const int code = Hooks().get_disconnect_code();
            Sync_Oos_End(code == Disconnect_Code_Gone ? 13 : 30);
            Echo_Test_Back_To_Idle();
            Connect_Set_Disconnect_Reason(Disconnect_Reason_Sync);
            if (code != Disconnect_Code_Kept) Hooks().set_disconnect_code(Disconnect_Code_Dropped);
            if (g.last_session_status == SESSION_STATUS_NOTFOUND) {
                Log_Info("<- session[%s] not found\n", Connect_Get_Session_Id().c_str());
                *result = NET_STATE_SESSION_ENDED;
                Sync_Set_State(SYNC_STATE_SESSION_ENDED);
                Hooks().set_disconnect_code(Disconnect_Code_Gone);
                Sync_Session_Ended();
            } else {
                Sync_Set_State(SYNC_STATE_WATCH);
                *result = NET_STATE_ONLINE;
                Client_Set_State(CLIENT_SESSION_END);
            }
            break;
        }
        case SYNC_STATE_SESSION_ENDED:
            Sync_Session_Ended_Wait(result);
            break;
        case SYNC_STATE_RESTART:
            Log_Info("<- oos_abt_restart\n");
            Connect_Status_Hook(16, 0);
            Sync_Oos_End(Hooks().get_disconnect_code() == Disconnect_Code_Gone ? 13 : 14);
            Echo_Test_Back_To_Idle();
            Sync_Set_State(SYNC_STATE_WATCH);
            *result = NET_STATE_ONLINE;
            Client_Request_Screen_Refresh();
            break;
        default:
            break;
    }
    return Sync_Get_State();
}

bool Transport_Idle() {
    if (Net_Rx_Idle() == 0) return false;
    return Net_Get_Reliable() == 0 || Net_Get_Sequence_State().unacked == 0;
}

void Power_Down() {
    Hooks().oor_cancel();
    const int connected = Client_Is_Connected();
    if (connected != 0 && Hooks().radio_in_range() != 0 &&
        Net_Get_Tx_Limit() >= Min_Notice_Window) {
        static const char notice[] = "AE~0~";
        Net_Send_Msg(notice, sizeof(notice) - 1);
        Platform_Sleep(Power_Down_Notice_Ms);
    }
    Log_Info("<- pwr_dn, cc=%d\n", connected);
    Net_Set_State(NET_STATE_POWER_DOWN_DONE);
    Hooks().power_down();
}

void Power_Up() {
    const auto config = Config_Working();
    Hooks().device_power_up();
    const int connected = Client_Is_Connected();
    Log_Info("<- pwr_up, cc=%d\n", connected);
    Net_Set_State(NET_STATE_ONLINE);
    if (connected != 0) {
        if (Hooks().gprs_in_use()) Hooks().gprs_connect();
        Platform_Sleep(Power_Up_Settle_Ms);
        int waits = 0;
        while (waits < Radio_Wait_Slices && Hooks().radio_in_range() == 0) {
            Platform_Sleep(Radio_Wait_Slice_Ms);
            ++waits;
        }
        Log_Info("<- radio_up rr=%d\n", waits);
        Engine_Link().Device_Activity();
        Sync_Reset(1);
        if (Net_Get_Tx_Limit() >= Min_Notice_Window) Sync_Send_Probe();
        if (Net_Get_Pinger_Address() != 0)
            Net_Ping_Host(Net_Get_Pinger_Address(), Power_Up_Ping_Ticks);
        if (config->radius_login != 0) Hooks().radius();
        if (Net_Get_Tx_Limit() >= Min_Notice_Window) {
            static const char notice[] = "AF~0~";
            Net_Send_Data(notice, sizeof(notice) - 1);
        }
        Sync_Reset(1);
        Net_Set_State(Sync_Next_State());
    }
    if (Hooks().get_disconnect_code() == Disconnect_Code_Ended &&
        Net_Get_State() != NET_STATE_SESSION_ENDED) {
        Net_Set_State(NET_STATE_SESSION_ENDED);
        Sync_Set_State(SYNC_STATE_SESSION_ENDED);
    }
}

void Online_Step() {
    Net_Receive_Step();
    if (Net_Get_Reliable() != 0) {
        const NetSequenceState s = Net_Get_Sequence_State();
        if (s.send_seq != s.peer_ack && g.can_imsync != 0) {
            // Only what is queued and not yet sent: the peer asks for resends itself.
            if (s.sent_mark != s.send_seq && Net_Transmit(s.sent_mark) != 0)
                LOG_DEBUG_MASK(Mask_Transmit, "Net_Transmit()\n");
            Sync_Arm_Timers();
        }
    }
    Net_Set_State(Sync_Next_State());
}

}  // namespace

// ---- The pump ----

void Net_Set_State(int state) {
    g_net_state.store(state, std::memory_order_release);
}

int Net_Get_State() {
    if (System_Shutdown_Requested() != 0) return NET_STATE_SHUTDOWN;
    return g_net_state.load(std::memory_order_acquire);
}

int System_Run_Net_State() {
    const auto config = Config_Working();
    if (Timer_Take_Tick_Flag() && config->stats_timeout != 0 &&
        Timer_Expired(Net_Get_Next_Stats_Time()) != 0) {
        Hooks().stats_print_and_reset();
        Net_Set_Next_Stats_Time(Timer_Get_Ticks() +
                                static_cast<uint32_t>(config->stats_timeout_ticks));
    }
    const int state = Net_Get_State();
    switch (state) {
        case NET_STATE_POWER_DOWN:
            Power_Down();
            break;
        case NET_STATE_POWER_DOWN_DONE:
            Net_Set_State(NET_STATE_POWER_UP);
            break;
        case NET_STATE_POWER_UP:
            Power_Up();
            break;
        case NET_STATE_ONLINE:
            Online_Step();
            break;
        case NET_STATE_OUT_OF_RANGE:
            Net_Set_State(Hooks().oor_next_state());
            break;
        case NET_STATE_OUT_OF_SYNC:
            Net_Receive_Step();
            Net_Set_State(Sync_Next_State());
            break;
        case NET_STATE_STOPPED:
        case NET_STATE_SHUTDOWN:
            break;
        case NET_STATE_SESSION_ENDED:
            Net_Set_State(Sync_Next_State());
            break;
        default:
            LOG_ERROR("unknown state. net_state=%d\n", state);
            break;
    }
    Logger_Task();
    if (Transport_Idle() && Hooks().client_can_interrupt() && System_Shutdown_Requested() == 0) {
        Event_Wait();
        Event_Reset();
    }
    return 0;
}

// ---- The sync machine ----

int Sync_Get_State() {
    return g_sync_state.load(std::memory_order_acquire);
}

void Sync_Set_State(int state) {
    g_sync_state.store(state, std::memory_order_release);
}

int Sync_Next_State() {
    int result = NET_STATE_ONLINE;
    int state = Sync_Get_State();
    for (;;) {
        // One look for the user's answer per pass: the pump's state 10 asks again, so the
        // client thread keeps pumping (and sees a shutdown) while the screen waits.
        const bool was_waiting = state == SYNC_STATE_SESSION_ENDED;
        state = Run_Sync_Step(&result);
        if (state == SYNC_STATE_ABORT || state == SYNC_STATE_RESTART) continue;
        if (state == SYNC_STATE_SESSION_ENDED && !was_waiting) continue;
        return result;
    }
}

void Sync_Reset(int clear_timer) {
    if (clear_timer != 0) g.sync_deadline = Deadline_None;
    g.probe_count = 0;
    g.can_imsync = 1;
    LOG_DEBUG_MASK(Mask_Sync, "can_imsync set to=1\n");
    g.armed_copy = Copy_Reset;
    const int state = Sync_Get_State();
    if (state == SYNC_STATE_OUT_OF_SYNC || state == SYNC_STATE_AT_MAXIMUM) Sync_Oos_End(29);
    if (state != SYNC_STATE_SESSION_ENDED) Sync_Set_State(SYNC_STATE_WATCH);
    Arm_Keepalive();
}

bool Sync_Not_Showing_Oos() {
    return Sync_Get_State() != SYNC_STATE_AT_MAXIMUM;
}

void Sync_Arm_Timers() {
    if (g.sync_deadline != g.armed_copy) {
        g.sync_deadline = Secs_From_Now(Sync_Timeout_Secs());
        g.armed_copy = g.sync_deadline;
    }
    Arm_Keepalive();
}

bool Sync_Timer_Running() {
    return g.sync_deadline != Deadline_None;
}

void Sync_Send_Probe() {
    if (Client_Is_Connected() == 0) {
        g.sync_deadline = Deadline_None;
        return;
    }
    Sync_Probe_Now();
    g.sync_deadline = Deadline_None;
    Sync_Arm_Timers();
    g.can_imsync = 0;
    LOG_DEBUG_MASK(Mask_Sync, "can_imsync=%d\n", g.can_imsync);
}

void Sync_Probe_Now() {
    Net_Send_Syn();
    Arm_Keepalive();
}

bool Sync_Probe_Outstanding() {
    return g.can_imsync == 0;
}

void Sync_Answer_Ims() {
    if (g.can_imsync == 0) return;
    LOG_DEBUG_MASK(Mask_Sync, "<- ims\n");
    Sync_Probe_Now();
    g.can_imsync = 0;
    Hooks().stats_count("ims");
}

void Sync_Oos_Begin() {
    Log_Info("<- oos_beg\n");
    if (g_ind.shown != 0) return;
    g.ping_counter = 1;
    g.over_maximum = 0;
    g.saved_voice = Device_Services().Voice_Control(Voice_Query);
    if (g.saved_voice == Voice_Listening) Device_Services().Voice_Control(Voice_Paused);
    if (Gui_Mode()) Post_To_Frame(UWM_TRAY_BALLOON, Tray_Balloon_Icon);
    Sync_Show_Indicator('*');
    Hooks().stats_count("oos");
    Connect_Status_Hook(12, 0);
}

void Sync_Oos_End(int code) {
    int invalidate = 1;
    if (Display_Query_Page() == g_linking.page && g_linking.page != 0) {
        Display_Close_Local_Screen(&g_linking);
        g_linking.page = 0;
        invalidate = 0;
    }
    Sync_Hide_Indicator(invalidate);
    if (g.ping_counter != 1) Sync_Ping_Report(1);
    Log_Info("<- oos_end\n");
    Connect_Status_Hook(14, code);
    if (!Gui_Mode()) {
        Post_To_Frame(Msg_Restore, 1, 1);
        if (Client_Get_State() == CLIENT_ECHO_TEST) Post_To_Frame(UWM_ECHO_SCREEN);
    } else {
        g.tray_refresh = 1;
    }
    if (g.saved_voice == Voice_Listening) Device_Services().Voice_Control(Voice_Listening);
    g.ping_counter = 1;
}

void Sync_Oos_Retry(int n) {
    if (Sync_Get_State() == SYNC_STATE_ABORT) return;
    const auto config = Config_Working();
    const int m = config->sync_max_timeouts;
    const int limit = Sync_Limit();
    Hooks().radius();
    Sync_Ping_Report(0);
    if (n == limit) {
        Connect_Status_Hook(13, 0);
        if (config->outsync_max_retries == 1) {
            Restart_State();
            return;
        }
        if (!Gui_Mode()) Post_To_Frame(UWM_TRAY_MAXIMIZE_EVENT, 1);
        g.over_maximum = Voice_Repeat_Probes;
        if (Hooks().gprs_in_use() && Client_Is_Connected() == 0) {
            Log_Info("<- oos_max\n");
            Hooks().gprs_connect();
        } else {
            Log_Info("<- oos_max - AP=[%s]\n", "");
        }
        if (Ext_Keys_Bar()) Post_To_Frame(UWM_EXTKEYS_SHOW, 0);
        if (m != 0) Show_Linking_Screen();
        Sync_Set_State(SYNC_STATE_AT_MAXIMUM);
        g.last_session_status = SESSION_STATUS_UNKNOWN;
        g.restart_count = 0;
    }
    if (n < limit) {
        g.over_maximum = 0;
        Sync_Blink_Indicator('*', n);
    } else {
        ++g.over_maximum;
        if (m == 0)
            Sync_Blink_Indicator('*', n);
        else {
            char retry[32];
            Ui_Text_Format(retry, sizeof(retry), Text_Retry, n);
            Display_Write_At(5, 3, retry, ATTR_NORMAL);
        }
        if (Client_Is_Connected() != 0 && config->query_status != 0) {
            g.last_session_status = SESSION_STATUS_UNKNOWN;
            g.last_session_status = Hooks().session_query();
            switch (g.last_session_status) {
                case SESSION_STATUS_TIMEOUT:
                    Log_Info("session status=query timeout.\n");
                    break;
                case SESSION_STATUS_FOUND:
                    if (m == 0) Sync_Set_State(SYNC_STATE_END);
                    if (config->session_restart == Session_Restart_On_Found)
                        Sync_Set_State(SYNC_STATE_RESTART);
                    break;
                case SESSION_STATUS_NOTFOUND:
                    Log_Info("session[%s] not found\n", Connect_Get_Session_Id().c_str());
                    Sync_Set_State(config->session_restart == Session_Restart_On_Not_Found
                                       ? SYNC_STATE_RESTART
                                       : SYNC_STATE_ABORT);
                    Hooks().set_disconnect_code(Disconnect_Code_Gone);
                    break;
                default:
                    break;
            }
        }
        if (config->outsync_max_retries != 0) {
            ++g.restart_count;
            if (g.restart_count >= config->outsync_max_retries) Restart_State();
        }
    }
    if (g.over_maximum > Voice_Repeat_Probes) {
        g.over_maximum = 0;
        Hooks().voice_announce(Voice_Event_Oos);
        Post_To_Frame(UWM_VOICE_EVENT_PROMPT, Voice_Event_Oos);
    }
}

void Sync_Ping_Report(int force) {
    const int interval = Config_Working()->sync_ping_interval;
    if (interval == 0) return;
    if (force == 0 && g.ping_counter != interval) {
        ++g.ping_counter;
        return;
    }
    g.ping_counter = 1;
    const auto report = [](const char* who, uint32_t address) {
        const uint32_t rtt = Net_Ping_Tries(address, Gateway_Ping_Tries);
        char dotted[16];
        std::snprintf(dotted, sizeof(dotted), "%u.%u.%u.%u", (address >> 24) & 0xFF,
                      (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
        char outcome[32];
        if (rtt != 0)
            std::snprintf(outcome, sizeof(outcome), "time=%dms", static_cast<int>(rtt));
        else
            std::snprintf(outcome, sizeof(outcome), "%s", "Destination host unreachable.");
        Log_Info("%s ping: reply from %s: %s", who, dotted, outcome);
    };
    report("gateway", Net_Get_Gateway_Address());
    report("server", Net_Get_Server_Address());
}

void Sync_Session_Ended() {
    Echo_Test_Back_To_Idle();
    if (Client_Is_Connected() != 0) {
        if (Hooks().get_disconnect_code() != Disconnect_Code_Gone)
            Hooks().set_disconnect_code(Disconnect_Code_Ended);
        Net_Host_Disconnect();
        Hooks().session_end_cleanup();
    }
    if (Ext_Keys_Bar()) Post_To_Frame(UWM_EXTKEYS_SHOW, 0);
    Open_Screen(&g_ended, Ended_Screen_Page, Text_Session_Ended);
    if (Config_Working()->use_screen_dialog != 0) {
        Display_Write_Centered(1, Get_Text(Text_Session_Ended), ATTR_NORMAL);
        Display_Write_At(2, 5, Get_Text(Text_Unable_To), ATTR_NORMAL);
        Display_Write_At(2, 6, Get_Text(Text_Reconnect_Caps), ATTR_NORMAL);
        Display_Write_At(2, 9, Get_Text(Text_Press_Any), ATTR_NORMAL);
        Display_Write_At(2, 10, Get_Text(Text_To_Terminate), ATTR_NORMAL);
    }
}

void Sync_Session_Ended_Wait(int* result) {
    if (Ext_Keys_Bar()) Post_To_Frame(UWM_EXTKEYS_SHOW, 0);
    *result = NET_STATE_SESSION_ENDED;
    bool done = true;
    if (Config_Working()->use_screen_dialog != 0)
        done = Hooks().session_ended_key();
    else
        Hooks().session_ended_box();
    if (done) {
        Client_Set_State(CLIENT_SESSION_END);
        Connect_Set_Disconnect_Reason(Disconnect_Reason_Sync);
        Hooks().set_disconnect_code(Disconnect_Code_Dropped);
        Display_Close_Local_Screen(&g_ended);
        Sync_Set_State(SYNC_STATE_WATCH);
        *result = NET_STATE_ONLINE;
        Post_To_Frame(Msg_Restore, 1);
    }
    if (Ext_Keys_Bar()) {
        Post_To_Frame(UWM_EXTKEYS_SHOW, 0);
        Post_To_Frame(Msg_Touch_Keyboard, 1);
    }
}

// ---- The status indicator ----

void Sync_Show_Indicator(int ch) {
    if (Config_Working()->gui_telnet_mode != 0) {
        Post_To_View(UWM_GUI_SET_STATE, static_cast<WPARAM>(ch), 0);
        g_ind.shown = 1;
        return;
    }
    if (g_ind.shown != 0) return;
    g_ind.shown = 1;
    g_ind.saved_cursor_visible = Display_Get_Cursor_Visible();
    g_ind.saved_page = Display_Get_Active_Page();
    Display_Get_Cursor(&g_ind.saved_column, &g_ind.saved_row);
    g_ind.column = Screen_Session_Cols();
    Display_Set_Cursor_Visible(0);
    Display_Set_Cursor(g_ind.column, 0);
    g_ind.cell_char =
        Display_Read_Cell_At_Cursor(&g_ind.cell_attribute, &g_ind.cell_double, &g_ind.cell_mark);
    Display_Put_Char_Advance(static_cast<uint16_t>(ch), ATTR_REVERSE, 0, No_Mark);
    Display_Set_Cursor(g_ind.saved_column, g_ind.saved_row);
}

void Sync_Blink_Indicator(int ch, int n) {
    if (Config_Working()->gui_telnet_mode != 0) {
        Post_To_View(UWM_GUI_SET_STATE, static_cast<WPARAM>(ch), n % 2);
        return;
    }
    if (g_ind.saved_row == No_Saved_Coordinate || g_ind.saved_column == No_Saved_Coordinate)
        Display_Get_Cursor(&g_ind.saved_column, &g_ind.saved_row);
    Display_Set_Cursor(g_ind.column, 0);
    uint32_t attribute = 0;
    uint8_t double_byte = 0;
    uint8_t mark = 0;
    const uint32_t cell = Display_Read_Cell_At_Cursor(&attribute, &double_byte, &mark);
    if (cell != static_cast<uint32_t>(ch)) {
        g_ind.cell_char = cell;
        g_ind.cell_attribute = attribute;
        g_ind.cell_double = double_byte;
        g_ind.cell_mark = mark;
    }
    Display_Put_Char_Advance(static_cast<uint16_t>(ch), (n % 2) != 0 ? ATTR_NORMAL : ATTR_REVERSE,
                             0, No_Mark);
    Display_Set_Cursor(g_ind.saved_column, g_ind.saved_row);
}

void Sync_Hide_Indicator(int invalidate) {
    if (Config_Working()->gui_telnet_mode != 0) {
        if (g_ind.shown != 0 && invalidate != 0) Post_To_View(UWM_GUI_SET_STATE, 0, 0);
    } else if (g_ind.shown != 0) {
        Display_Set_Cursor(g_ind.saved_column, g_ind.saved_row);
        Display_Set_Cursor_Visible(g_ind.saved_cursor_visible);
        Display_Select_Page(g_ind.saved_page);
        if (g_ind.saved_row == No_Saved_Coordinate || g_ind.saved_column == No_Saved_Coordinate)
            Display_Get_Cursor(&g_ind.saved_column, &g_ind.saved_row);
        Display_Set_Cursor(g_ind.column, 0);
        Display_Put_Char(static_cast<uint16_t>(g_ind.cell_char), g_ind.cell_attribute,
                         g_ind.cell_double, g_ind.cell_mark);
        Display_Set_Cursor(g_ind.saved_column, g_ind.saved_row);
        Display_Set_Cursor_Visible(g_ind.saved_cursor_visible);
    }
    g_ind.saved_row = No_Saved_Coordinate;
    g_ind.saved_column = No_Saved_Coordinate;
    g_ind.shown = 0;
}

int Sync_Indicator_Shown() {
    return g_ind.shown;
}

void Sync_Init() {
    g = SyncManager{};
    g_ind = Indicator{};
    g_linking = LocalScreen{};
    g_ended = LocalScreen{};
    Sync_Set_State(SYNC_STATE_WATCH);
}

NetPumpHooks& Net_Pump_Hooks() {
    return Hooks();
}

void Reset_Net_Pump_Hooks() {
    Hooks() = Default_Hooks();
}
