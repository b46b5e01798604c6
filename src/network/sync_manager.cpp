/*
 * Notices when a session has gone quiet and carries the client through the out-of-sync episode
 * that follows. A passed sync or keepalive deadline first sends a probe; if a deadline passes
 * again, the episode opens, and further probes go out until a reset, a tap, lost radio range, a
 * server verdict or the retry limit ends it. Sync_Next_State drives the steps, while the event
 * functions merely store a new state for the next step to act on. The state is atomic and readable
 * from any thread; the rest sits in one unlocked structure, so stepping, arming and resetting
 * belong on one thread.
 */
#include "network/sync_manager.h"

#include <atomic>
#include <cstdio>

#include "basecode/config_load.h"
#include "basecode/engine_link.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/session_identity.h"
#include "basecode/ui_texts.h"
#include "basecode/voice_link.h"
#include "basecode/wakeup_event.h"
#include "display/screen_output.h"
#include "network/connect.h"
#include "network/net_pump.h"
#include "network/net_start.h"
#include "network/out_of_range.h"
#include "network/packet_transport.h"
#include "network/server_address.h"
#include "network/session_end.h"
#include "network/session_query.h"
#include "network/sync_screens.h"
#include "platform/device_hooks.h"
#include "platform/window_port.h"
#include "platform/wlan.h"

namespace {

constexpr int Gateway_Ping_Tries = 2;

constexpr int Default_Sync_Limit = 5;  // the maximum when sync_max_timeouts is 0
constexpr int Voice_Repeat_Probes = 10;
constexpr int Session_Restart_On_Found = 1;
constexpr int Session_Restart_On_Not_Found = 2;

// The window side's messages by number: 0x8169 restores the main window, 0x816B shows the
// touch keyboard.
constexpr uint32_t Msg_Restore = UWM_SYSTEM_MAXIMIZE;
constexpr uint32_t Msg_Touch_Keyboard = UWM_REPOST_WND_POS;

// Ticks are unsigned 32-bit values held in an int64_t, so the negative markers cannot be mistaken
// for one. The two must also differ from each other: after a reset the deadline is -2 and the copy
// -1, and that inequality is what makes Sync_Arm_Timers arm.
constexpr int64_t Deadline_None = -2;  // a deadline that is not running
constexpr int64_t Copy_Reset = -1;     // the armed copy after a reset: the next arming runs

// Written only here; any thread reads it.
std::atomic<int> g_sync_state{SYNC_STATE_WATCH};

struct SyncManager {
    int64_t sync_deadline = Deadline_None;
    int64_t armed_copy = Copy_Reset;  // equal to sync_deadline while armed and unconsumed
    int64_t keepalive_deadline = Deadline_None;
    // Probes sent since the last reset. At 0 a due deadline sends a probe; above 0 it opens the
    // episode.
    int probe_count = 0;
    // Probes counted from the maximum on, compared with outsync_max_retries.
    int restart_count = 0;
    // 1 while an ims may be answered. A probe or an answer clears it, and Sync_Reset sets it
    // again.
    int can_imsync = 1;
    int over_maximum = 0;
    // What the voice control answered when the episode began; the end resumes listening just if it
    // was VOICE_LISTENING.
    int saved_voice = 0;
    // A one-time request, served by the first watch step that finds no deadline due.
    int tray_refresh = 0;
    int ping_counter = 1;
    int last_session_status = SESSION_STATUS_UNKNOWN;
    // "[ Session Ended ]" as a message box while it shows; the pump goes on meanwhile.
    std::shared_ptr<BoxAnswer> ended_box;
};
SyncManager g;

void Set_State(int state) {
    // Pairs with the acquire in Sync_Get_State: a thread that sees the new state also sees what
    // was written before it.
    g_sync_state.store(state, std::memory_order_release);
}

// What the server says of the current session.
int Query_Current_Session() {
    // Blocks until the query ends, which without an answer takes about two seconds (20 ticks of
    // 100 ms); the query keeps the transport served meanwhile.
    SessionQueryRecord record;
    Net_Session_Query(&record, Connect_Get_Session_Id().c_str(), Connect_Get_Server_Address(),
                      Connect_Get_Server_Port());
    return static_cast<int>(record.status);
}

// The restart countdown stretches the sync period so no episode starts over it.
int Sync_Timeout_Secs() {
    // An override of 0 means there is none, and the configured period applies.
    const int held = Engine_Link().Sync_Timeout_Override();
    return held != 0 ? held : Config_Working()->sync_timeout;
}

bool Passed(int64_t deadline) {
    // The marker has to be ruled out before the cast, which would turn -2 into the ordinary tick
    // 0xFFFFFFFE.
    return deadline != Deadline_None && Timer_Expired(static_cast<uint32_t>(deadline)) != 0;
}

int64_t Secs_From_Now(int secs) {
    return Timer_Deadline_Secs(static_cast<uint32_t>(secs));
}

void Arm_Keepalive() {
    const int secs = Config_Working()->qvo_dm_keepalive;
    // A setting of 0 starts nothing, and leaves a deadline that is already running as it is.
    if (secs != 0) g.keepalive_deadline = Secs_From_Now(secs);
}

bool Gui_Mode() {
    return Client_Gui_Mode();
}

bool Ext_Keys_Bar() {
    return Config_Working()->ext_func_keys != 0 && !Gui_Mode();
}

int Sync_Limit() {
    const int m = Config_Working()->sync_max_timeouts;
    return m == 0 ? Default_Sync_Limit : m;
}

void Echo_Test_Back_To_Idle() {
    if (!Engine_Link().Echo_Test_Running()) return;
    Engine_Link().Abandon_Echo_Test();
    Display_Select_Page(0);
}

void Restart_State() {
    Log_Info("<- oos_max_retries - next sync state=RESTART\n");
    Set_State(SYNC_STATE_RESTART);
}

// Silence is judged in two stages. With a 30 s sync period and no keepalive, a quiet line is
// probed after 30 s, and after 30 s more without a reset the episode opens.
void Step_Watch(int* result) {
    const auto due = [] { return Passed(g.sync_deadline) || Passed(g.keepalive_deadline); };
    if (due() && Client_Is_Connected() == 0) {
        // No session to lose: a probe left from the last one must not start an episode over
        // the offline screen.
        g.sync_deadline = Deadline_None;
        g.keepalive_deadline = Deadline_None;
        g.probe_count = 0;
    } else if (due()) {
        // Whatever arrived has been handed in by the pump before this step.
        if (Radio_In_Range() == 0) {
            // The passed deadline is left in place, so the following steps come back here for as
            // long as the radio stays out of range, and the probe goes out once it is back.
            LOG_DEBUG_MASK(DEBUG_WATCH, "x) out of range\n");
            *result = NET_STATE_OUT_OF_RANGE;
        } else if (g.probe_count == 0) {
            Sync_Send_Probe();
            g.probe_count = 1;
        } else {
            LOG_DEBUG_MASK(DEBUG_WATCH, "y) to=%d\n", g.probe_count);
            Sync_Oos_Begin();
            Set_State(SYNC_STATE_OUT_OF_SYNC);
            *result = NET_STATE_OUT_OF_SYNC;
        }
    } else if (g.tray_refresh != 0) {
        g.tray_refresh = 0;
        Post_To_Frame(UWM_TRAY_SYNC_ICON);
    }
}

void Step_Out_Of_Sync(int* result) {
    if (Engine_Link().Take_Mouse()) {
        // A tap on the screen aborts the episode.
        Set_State(SYNC_STATE_ABORT);
        // Drops what is left of the tap so it does not reach the screen that comes next. The abort
        // itself is carried out by Step_Abort within the same Sync_Next_State call.
        Engine_Link().Flush_Mouse();
    } else if (Passed(g.sync_deadline)) {
        if (Radio_In_Range() == 0) {
            LOG_DEBUG_MASK(DEBUG_WATCH, "x) out of range\n");
            Sync_Oos_End(SYNC_END_OUT_OF_RANGE);
            *result = NET_STATE_OUT_OF_RANGE;
            Set_State(SYNC_STATE_WATCH);
        } else {
            // Sending also arms the next deadline, so retries come one sync period apart. If the
            // watch opened the episode, its own probe was number 1 and the first retry here is
            // number 2.
            Sync_Send_Probe();
            ++g.probe_count;
            Sync_Oos_Retry(g.probe_count);
        }
    }
}

void Step_End(int* result) {
    Sync_Oos_End(SYNC_END_TRAFFIC);
    if (Ext_Keys_Bar()) {
        Post_To_Frame(UWM_EXTKEYS_SHOW, 1);
        if (Config_Working()->sync_max_timeouts == 0) Post_To_Frame(Msg_Touch_Keyboard, 1);
    }
    Set_State(SYNC_STATE_WATCH);
    *result = NET_STATE_ONLINE;
    if (Gui_Mode()) g.tray_refresh = 1;
}

void Step_Abort(int* result) {
    Log_Info("<- oos_abt\n");
    Connect_Status_Hook(CONNECT_PHASE_OOS_ABORT, 0);
    // Read before anything below overwrites it: both the end code and the exception for a session
    // switch depend on the code as it was on entry.
    const int code = Connect_Get_Disconnect_Code();
    Sync_Oos_End(code == DISCONNECT_SESSION_GONE ? SYNC_END_SESSION_GONE : SYNC_END_USER_ABORT);
    Echo_Test_Back_To_Idle();
    Connect_Set_Disconnect_Reason(DISCONNECT_REASON_SYNC);
    if (code != DISCONNECT_SESSION_SWITCH) Connect_Set_Disconnect_Code(DISCONNECT_DROPPED);
    if (g.last_session_status == SESSION_STATUS_NOTFOUND) {
        Log_Info("<- session[%s] not found\n", Connect_Get_Session_Id().c_str());
        *result = NET_STATE_SESSION_ENDED;
        Set_State(SYNC_STATE_SESSION_ENDED);
        // Must be set before Sync_Session_Ended, which keeps this code but replaces any other with
        // DISCONNECT_SESSION_ENDED while connected.
        Connect_Set_Disconnect_Code(DISCONNECT_SESSION_GONE);
        Sync_Session_Ended();
    } else {
        Set_State(SYNC_STATE_WATCH);
        *result = NET_STATE_ONLINE;
        Client_Set_State(CLIENT_SESSION_END);
    }
}

void Step_Restart(int* result) {
    // Unlike an abort, a restart leaves the client state and the disconnect code alone: it closes
    // the episode, returns to watching and asks for a fresh screen.
    Log_Info("<- oos_abt_restart\n");
    Connect_Status_Hook(CONNECT_PHASE_OOS_RESTART, 0);
    Sync_Oos_End(Connect_Get_Disconnect_Code() == DISCONNECT_SESSION_GONE ? SYNC_END_SESSION_GONE
                                                                          : SYNC_END_RESTART);
    Echo_Test_Back_To_Idle();
    Set_State(SYNC_STATE_WATCH);
    *result = NET_STATE_ONLINE;
    Client_Request_Screen_Refresh();
}

int Run_Sync_Step(int* result) {
    switch (Sync_Get_State()) {
        case SYNC_STATE_START:
            // One tick in the past makes the deadline due now, so the watch step below acts on it
            // at once. The copy is set equal to mark the deadline as armed.
            g.sync_deadline = g.armed_copy = Timer_Get_Ticks() - 1;
            Set_State(SYNC_STATE_WATCH);
            Step_Watch(result);
            break;
        case SYNC_STATE_WATCH:
            Step_Watch(result);
            break;
        case SYNC_STATE_BEGIN:
            // Taps made before the episode must go, or the first out-of-sync step would take one
            // as the user's abort.
            Engine_Link().Flush_Mouse();
            Sync_Oos_Begin();
            Set_State(SYNC_STATE_OUT_OF_SYNC);
            break;
        case SYNC_STATE_OUT_OF_SYNC:
        case SYNC_STATE_AT_MAXIMUM:
            Step_Out_Of_Sync(result);
            break;
        case SYNC_STATE_LEAVE:
            // The end runs at the next call, because Sync_Next_State does not loop on this state.
            Set_State(SYNC_STATE_END);
            break;
        case SYNC_STATE_END:
            Step_End(result);
            break;
        case SYNC_STATE_ABORT:
            Step_Abort(result);
            break;
        case SYNC_STATE_SESSION_ENDED:
            Sync_Session_Ended_Wait(result);
            break;
        case SYNC_STATE_RESTART:
            Step_Restart(result);
            break;
        default:
            break;
    }
    return Sync_Get_State();
}

void Query_Session_Status(int m) {
    const auto config = Config_Working();
    // Cleared first so that an earlier SESSION_STATUS_NOTFOUND does not stand while the new query
    // runs.
    g.last_session_status = SESSION_STATUS_UNKNOWN;
    g.last_session_status = Query_Current_Session();
    switch (g.last_session_status) {
        case SESSION_STATUS_TIMEOUT:
            Log_Info("session status=query timeout.\n");
            break;
        case SESSION_STATUS_FOUND:
            // m is the raw sync_max_timeouts. The order of the two tests matters: with m at 0 and
            // session_restart at 1 both apply, and the restart, stored last, wins over the plain
            // end.
            if (m == 0) Set_State(SYNC_STATE_END);
            if (config->session_restart == Session_Restart_On_Found) Set_State(SYNC_STATE_RESTART);
            break;
        case SESSION_STATUS_NOTFOUND:
            Log_Info("session[%s] not found\n", Connect_Get_Session_Id().c_str());
            // For the abort, Step_Abort finds the stored not-found status and goes on to the
            // session-ended screen. A time-out, an error or an unknown answer changes no state, so
            // the episode goes on probing.
            Set_State(config->session_restart == Session_Restart_On_Not_Found ? SYNC_STATE_RESTART
                                                                              : SYNC_STATE_ABORT);
            Connect_Set_Disconnect_Code(DISCONNECT_SESSION_GONE);
            break;
        default:
            break;
    }
}

}  // namespace

int Sync_Get_State() {
    return g_sync_state.load(std::memory_order_acquire);
}

// ---- Events ----

void Sync_Reset(int clear_timer) {
    // With clear_timer at 0 the deadline keeps running, but the reset copy below lets the next
    // Sync_Arm_Timers move it a full period on.
    if (clear_timer != 0) g.sync_deadline = Deadline_None;
    g.probe_count = 0;
    g.can_imsync = 1;
    LOG_DEBUG_MASK(DEBUG_WATCH, "can_imsync set to=1\n");
    g.armed_copy = Copy_Reset;
    const int state = Sync_Get_State();
    if (state == SYNC_STATE_OUT_OF_SYNC || state == SYNC_STATE_AT_MAXIMUM)
        Sync_Oos_End(SYNC_END_TRAFFIC);
    // A session-ended screen still waits for the user's answer. Session_Link_Close_Session resets
    // this manager too, and without the test closing the session would cancel that wait.
    if (state != SYNC_STATE_SESSION_ENDED) Set_State(SYNC_STATE_WATCH);
    Arm_Keepalive();
}

void Sync_Link_Gone() {
    if (Sync_Get_State() == SYNC_STATE_ABORT) return;
    Set_State(SYNC_STATE_ABORT);
}

void Sync_User_Abort() {
    Set_State(SYNC_STATE_ABORT);
}

void Sync_Echo_Test_Aborted() {
    Set_State(SYNC_STATE_BEGIN);
}

void Sync_Session_Ended_By_Host() {
    Set_State(SYNC_STATE_SESSION_ENDED);
}

void Sync_Watch() {
    Set_State(SYNC_STATE_WATCH);
}

// ---- The step ----

int Sync_Next_State() {
    // Steps with nothing to report leave this value alone, so online is the answer unless a step
    // says otherwise. Abort and restart are worked off inside the loop and are not returned as
    // resting points.
    int result = NET_STATE_ONLINE;
    int state = Sync_Get_State();
    for (;;) {
        // One look for the user's answer per pass: the pump's NET_STATE_SESSION_ENDED asks again,
        // so the client thread keeps pumping (and sees a shutdown) while the screen waits.
        const bool was_waiting = state == SYNC_STATE_SESSION_ENDED;
        state = Run_Sync_Step(&result);
        if (state == SYNC_STATE_ABORT || state == SYNC_STATE_RESTART) continue;
        if (state == SYNC_STATE_SESSION_ENDED && !was_waiting) continue;
        return result;
    }
}

std::optional<uint32_t> Sync_Next_Deadline() {
    std::optional<uint32_t> next;
    for (const int64_t deadline : {g.sync_deadline, g.keepalive_deadline}) {
        if (deadline == Deadline_None) continue;
        const auto tick = static_cast<uint32_t>(deadline);
        // The signed difference keeps the order right when the tick count wraps: tick 5 compared
        // with 0xFFFFFFFE gives +7, so 5 counts as the later one.
        if (!next || static_cast<int32_t>(tick - *next) < 0) next = tick;
    }
    return next;
}

bool Sync_Not_Showing_Oos() {
    // True in SYNC_STATE_OUT_OF_SYNC as well; just the maximum state makes it false.
    return Sync_Get_State() != SYNC_STATE_AT_MAXIMUM;
}

void Sync_Arm_Timers() {
    // Equal values mean the deadline is armed and still pending, so repeated calls cannot push it
    // off. The keepalive, in contrast, is moved on with every call.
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
        // Without a connection there is nothing to probe, and clearing the deadline keeps it from
        // being due at every step.
        g.sync_deadline = Deadline_None;
        return;
    }
    Sync_Probe_Now();
    // The marker makes the deadline differ from its copy, which is what gets Sync_Arm_Timers to
    // start a full new period.
    g.sync_deadline = Deadline_None;
    Sync_Arm_Timers();
    g.can_imsync = 0;
    LOG_DEBUG_MASK(DEBUG_WATCH, "can_imsync=%d\n", g.can_imsync);
}

void Sync_Probe_Now() {
    Net_Send_Syn();
    Arm_Keepalive();
}

bool Sync_Probe_Outstanding() {
    return g.can_imsync == 0;
}

void Sync_Answer_Ims() {
    // One answer per reset: the flag is cleared below, and further ims are ignored until
    // Sync_Reset sets it again. A probe already sent counts as the answer too.
    if (g.can_imsync == 0) return;
    LOG_DEBUG_MASK(DEBUG_WATCH, "<- ims\n");
    Sync_Probe_Now();
    g.can_imsync = 0;
    Engine_Link().Count_Ims();
}

void Sync_Oos_Begin() {
    Log_Info("<- oos_beg\n");
    // An indicator already showing means the episode is under way. Beginning twice would query the
    // voice state again after it was paused, and listening might not be resumed at the end.
    if (Sync_Indicator_Shown() != 0) return;
    Engine_Link().Mark_Clicks();
    g.ping_counter = 1;
    g.over_maximum = 0;
    g.saved_voice = Device_Services().Voice_Control(VOICE_LISTENING_QUERY);
    if (g.saved_voice == VOICE_LISTENING) Device_Services().Voice_Control(VOICE_LISTENING_PAUSED);
    if (Gui_Mode()) Post_To_Frame(UWM_TRAY_BALLOON, TRAY_ICON_OUT_OF_SYNC);
    Sync_Show_Indicator('*');
    Engine_Link().Count_Oos();
    Connect_Status_Hook(CONNECT_PHASE_OOS_BEGIN, 0);
}

void Sync_Oos_End(int code) {
    // When closing the linking screen succeeds, the indicator is hidden without a further
    // invalidation.
    const int invalidate = Sync_Close_Linking_Screen() ? 0 : 1;
    Sync_Hide_Indicator(invalidate);
    // A counter other than 1 means a ping cycle was begun but not reported; the forced report
    // completes it.
    if (g.ping_counter != 1) Sync_Ping_Report(1);
    Log_Info("<- oos_end\n");
    Connect_Status_Hook(CONNECT_PHASE_OOS_END, code);
    if (!Gui_Mode()) {
        Post_To_Frame(Msg_Restore, 1, 1);
        if (Client_Get_State() == CLIENT_ECHO_TEST) Post_To_Frame(UWM_ECHO_SCREEN);
    } else {
        g.tray_refresh = 1;
    }
    if (g.saved_voice == VOICE_LISTENING) Device_Services().Voice_Control(VOICE_LISTENING);
    g.ping_counter = 1;
}

void Sync_Oos_Retry(int n) {
    if (Sync_Get_State() == SYNC_STATE_ABORT) return;
    const auto config = Config_Working();
    const int m = config->sync_max_timeouts;
    const int limit = Sync_Limit();
    Platform_Radius_Active();
    Sync_Ping_Report(0);
    // An exact match, and n grows by one per retry, so the set-up for the maximum runs once in an
    // episode and not at each later probe.
    if (n == limit) {
        Connect_Status_Hook(CONNECT_PHASE_OOS_MAXIMUM, 0);
        // A single allowed retry restarts right here, before the linking screen is shown or the
        // server is asked.
        if (config->outsync_max_retries == 1) {
            Restart_State();
            return;
        }
        if (!Gui_Mode()) Post_To_Frame(UWM_TRAY_MAXIMIZE_EVENT, 1);
        // Starting at 10 lets the increment below reach 11 on this same probe, so the voice
        // announcement comes at once. With a limit of 5 that is probe 5, and the next announcement
        // is at probe 16.
        g.over_maximum = Voice_Repeat_Probes;
        if (Platform_Gprs_Line_Down()) {
            Log_Info("<- oos_max\n");
            Platform_Gprs_Connect();
        } else {
            char access_point[32] = {};
            Wlan_Get_Ap_Text(access_point, sizeof(access_point));
            Log_Info("<- oos_max - AP=[%s]\n", access_point);
        }
        if (Ext_Keys_Bar()) Post_To_Frame(UWM_EXTKEYS_SHOW, 0);
        if (m != 0) Sync_Show_Linking_Screen();
        Set_State(SYNC_STATE_AT_MAXIMUM);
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
        else
            Sync_Show_Retry_Line(n);
        if (Client_Is_Connected() != 0 && config->query_status != 0) Query_Session_Status(m);
        if (config->outsync_max_retries != 0) {
            // With a limit of 5 and outsync_max_retries at 3, probes 5, 6 and 7 count 1, 2 and 3,
            // and the restart comes at probe 7.
            ++g.restart_count;
            if (g.restart_count >= config->outsync_max_retries) Restart_State();
        }
    }
    if (g.over_maximum > Voice_Repeat_Probes) {
        g.over_maximum = 0;
        Voice_Link().Announce_Event(VOICE_EVENT_OUT_OF_SYNC);
        Post_To_Frame(UWM_VOICE_EVENT_PROMPT, VOICE_EVENT_OUT_OF_SYNC);
    }
}

void Sync_Ping_Report(int force) {
    const int interval = Config_Working()->sync_ping_interval;
    // An interval of 0 turns the report off even when it is forced. With 3, two calls just count
    // up from 1 and the third one pings.
    if (interval == 0) return;
    if (force == 0 && g.ping_counter != interval) {
        ++g.ping_counter;
        return;
    }
    g.ping_counter = 1;
    const auto report = [](const char* who, uint32_t address) {
        // A round-trip time of 0 is taken as no answer.
        const uint32_t rtt = Net_Ping_Tries(address, Gateway_Ping_Tries);
        char dotted[16];
        // The address is in host order with the first part in the top byte: 0xC0A80001 prints as
        // 192.168.0.1.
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
        // The code is settled before the disconnect, and a session the server no longer knows
        // keeps its more specific one.
        if (Connect_Get_Disconnect_Code() != DISCONNECT_SESSION_GONE)
            Connect_Set_Disconnect_Code(DISCONNECT_SESSION_ENDED);
        Net_Host_Disconnect();
        Engine_Link().Session_Ended_Cleanup();
    }
    if (Ext_Keys_Bar()) Post_To_Frame(UWM_EXTKEYS_SHOW, 0);
    Sync_Show_Session_Ended_Screen(Config_Working()->use_screen_dialog != 0);
}

void Sync_Session_Ended_Wait(int* result) {
    if (Ext_Keys_Bar()) Post_To_Frame(UWM_EXTKEYS_SHOW, 0);
    *result = NET_STATE_SESSION_ENDED;
    // Looks for the answer once and returns either way. Until it comes the state stays as it is,
    // and each step reports NET_STATE_SESSION_ENDED.
    bool done = true;
    if (Config_Working()->use_screen_dialog != 0) {
        KeyCode key{};
        done = Engine_Link().Take_Key(&key);
    } else {
        // The box is opened by the first step that finds none; later steps just poll it. Dropping
        // it once answered lets the next ended session open its own.
        if (!g.ended_box) {
            g.ended_box = Shell_Services().Message_Box_With_Answer(
                Get_Text(UI_TEXT_SESSION_ENDED_BOX), Get_Text(UI_TEXT_SESSION_ENDED_CAPTION),
                MB_ICONHAND | MB_TOPMOST | MB_SETFOREGROUND);
        }
        done = g.ended_box->Answered();
        if (done) g.ended_box.reset();
    }
    if (done) {
        Client_Set_State(CLIENT_SESSION_END);
        Connect_Set_Disconnect_Reason(DISCONNECT_REASON_SYNC);
        Engine_Link().Session_Ended_Reload();
        // Replaces the code of the ended session after the reload above has run.
        Connect_Set_Disconnect_Code(DISCONNECT_DROPPED);
        Sync_Close_Session_Ended_Screen();
        Set_State(SYNC_STATE_WATCH);
        *result = NET_STATE_ONLINE;
        Post_To_Frame(Msg_Restore, 1);
    }
    if (Ext_Keys_Bar()) {
        Post_To_Frame(UWM_EXTKEYS_SHOW, 0);
        Post_To_Frame(Msg_Touch_Keyboard, 1);
    }
}

void Sync_Init() {
    // A fresh structure has no deadline running, so the watch stays quiet until something arms
    // one; it also lets go of any message box still held.
    g = SyncManager{};
    Sync_Screens_Init();
    Set_State(SYNC_STATE_WATCH);
}
