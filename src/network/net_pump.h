// The network pump and the out-of-sync manager. Every wait loop of the client thread calls
// System_Run_Net_State once per pass: it steps the pump's state word (receive, retransmit,
// power notices, out-of-range hand-over, out-of-sync episodes), lets the logger write, and
// sleeps on the wake-up event only while the transport is idle.
//
// The out-of-sync manager probes the peer with a SYN when sent data stays unacknowledged or
// the keep-alive period passes; an unanswered probe starts an episode: the status indicator
// at row 0, a probe every sync period, then the "[ Linking ]" screen, until traffic
// resumes, the user aborts, the server reports the session gone or a restart is due.
//
// Client thread only, except the shutdown flag and the two state words, which the window
// thread also writes.
#pragma once

#include <cstdint>
#include <functional>

#include "basecode/engine_state.h"

// ---- The pump ----

// Values of the pump's state word.
enum : int {
    NET_STATE_POWER_DOWN = 1,
    NET_STATE_POWER_DOWN_DONE = 2,
    NET_STATE_POWER_UP = 3,
    NET_STATE_ONLINE = 4,
    NET_STATE_OUT_OF_RANGE = 5,
    NET_STATE_OUT_OF_SYNC = 6,
    NET_STATE_STOPPED = 8,
    NET_STATE_SHUTDOWN = 9,
    NET_STATE_SESSION_ENDED = 10,
};

void Net_Set_State(int state);
// NET_STATE_SHUTDOWN once closing has begun, whatever was set.
int Net_Get_State();

// One pump step; may block on the wake-up event while the transport is idle. 0.
int System_Run_Net_State();

// ---- The sync machine ----

// Values of the sync state word.
enum : int {
    SYNC_STATE_START = 0,
    SYNC_STATE_WATCH = 1,
    SYNC_STATE_BEGIN = 2,  // requested by an aborted echo test
    SYNC_STATE_OUT_OF_SYNC = 3,
    SYNC_STATE_AT_MAXIMUM = 4,
    SYNC_STATE_LEAVE = 5,
    SYNC_STATE_END = 6,
    SYNC_STATE_ABORT = 7,
    SYNC_STATE_SESSION_ENDED = 8,
    SYNC_STATE_RESTART = 9,
};

// Written by the key task, the transport and the main window as well, hence atomic inside.
int Sync_Get_State();
void Sync_Set_State(int state);

// Runs the sync machine until it rests outside 7, 8 and 9; the next net state (4, 5, 6, 10).
int Sync_Next_State();
// A packet proved the link alive: ends an episode and starts watching again.
void Sync_Reset(int clear_timer);
// True unless the out-of-sync screen is up (state 4).
bool Sync_Not_Showing_Oos();
// Arms the sync deadline when it was consumed or reset since the last arming, and the
// keep-alive deadline when enabled.
void Sync_Arm_Timers();
bool Sync_Timer_Running();
// A probe with the timers re-armed (connected only); no further probe until Sync_Reset.
void Sync_Send_Probe();
// The SYN itself, re-arming the keep-alive deadline.
void Sync_Probe_Now();
bool Sync_Probe_Outstanding();
// The host asked for an immediate sync and nothing needs retransmitting.
void Sync_Answer_Ims();

void Sync_Oos_Begin();
// Codes: 29 traffic resumed or left, 30 user abort, 13 abort with the session gone,
// 14 restart, 32 went out of range.
void Sync_Oos_End(int code);
void Sync_Oos_Retry(int probe_count);
void Sync_Ping_Report(int force);
void Sync_Session_Ended();
void Sync_Session_Ended_Wait(int* result);

// ---- The status indicator (shared with the out-of-range monitor) ----

void Sync_Show_Indicator(int ch);
void Sync_Hide_Indicator(int invalidate);
int Sync_Indicator_Shown();
void Sync_Blink_Indicator(int ch, int n);

// Restores the manager and the indicator to their start (client start and tests).
void Sync_Init();

// ---- Modules the pump reaches that are not built yet ----

// Each slot starts with what a client without that module does.
struct NetPumpHooks {
    // Out-of-range monitor: its polled step (default: 4, back to normal, since without the
    // monitor the radio never leaves range), its cancel at power-down (default: nothing)
    // and the in-range test (default: in range).
    std::function<int()> oor_next_state;
    std::function<void()> oor_cancel;
    std::function<int()> radio_in_range;
    // Client GUI mode of service 20 (default: off).
    std::function<bool()> client_gui_mode;
    // The client state machine lets the pump sleep now (default: yes).
    std::function<bool()> client_can_interrupt;
    // Session statistics: count an event ("oos", "ims"), print and reset (default: nothing).
    std::function<void(const char* event)> stats_count;
    std::function<void()> stats_print_and_reset;
    // Echo test running, and putting it back to idle (default: none runs).
    std::function<bool()> echo_test_running;
    std::function<void()> echo_test_idle;
    // The last disconnect code (default: the connect layer's).
    std::function<int()> get_disconnect_code;
    std::function<void(int code)> set_disconnect_code;
    // The session query (default: the real query to the current server).
    std::function<int()> session_query;
    // Voice warning event (default: nothing).
    std::function<void(int event)> voice_announce;
    // "[ Session Ended ]": a key ends the text screen (default: the key task's next key);
    // the message box (default: nothing shown, answered at once).
    std::function<bool()> session_ended_key;
    std::function<void()> session_ended_box;
    // Session end side effects: host menu abort, script abort, test scanner close, session
    // reload (default: nothing).
    std::function<void()> session_end_cleanup;
    // Platform power-down, GPRS, RADIUS and device hooks (default: nothing).
    std::function<void()> power_down;
    std::function<bool()> gprs_in_use;
    std::function<void()> gprs_connect;
    std::function<void()> radius;
    std::function<void()> device_power_up;
};
NetPumpHooks& Net_Pump_Hooks();
void Reset_Net_Pump_Hooks();
