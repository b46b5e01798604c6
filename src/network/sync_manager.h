// The out-of-sync manager: the one owner of the sync state. It watches the reliable transport
// through the events its caller hands it (the link is alive, a write found it gone, the user
// or the echo test aborts) and, stepped by the network pump, probes the peer with a SYN when
// sent data stays unacknowledged or the keep-alive period passes. An unanswered probe starts
// an episode: the status indicator, a probe every sync period, the "[ Linking ]" screen, until
// traffic resumes, the user aborts, the server reports the session gone or a restart is due.
//
// Deadlines count ticks of 100 ms. Client thread only, except the sync state's word, which
// any thread reads, and the events a window-thread caller may hand in.
#pragma once

#include <cstdint>
#include <optional>

// The sync state.
enum SyncStateCode : int {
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

// How an episode ended (the status hook's code and Sync_Oos_End's argument).
enum SyncEndCode : int {
    SYNC_END_SESSION_GONE = 13,  // abort with the session gone at the server
    SYNC_END_RESTART = 14,
    SYNC_END_TRAFFIC = 29,  // traffic resumed, or the episode was left
    SYNC_END_USER_ABORT = 30,
    SYNC_END_OUT_OF_RANGE = 32,
};

int Sync_Get_State();

// ---- Events ----

// A packet proved the link alive: ends an episode and starts watching again.
void Sync_Reset(int clear_timer);
// A write found the network or the peer gone: the session is given up (once).
void Sync_Link_Gone();
// The abort key on the out-of-sync screen.
void Sync_User_Abort();
// The echo test was aborted while the out-of-range screen showed: an episode begins.
void Sync_Echo_Test_Aborted();
// The server ended the session (DISCONNECT_SESSION_ENDED): "[ Session Ended ]" waits.
void Sync_Session_Ended_By_Host();
// Network start and stop: watching, no episode.
void Sync_Watch();

// ---- The step ----

// Runs the sync machine until it rests outside SYNC_STATE_ABORT, SYNC_STATE_SESSION_ENDED and
// SYNC_STATE_RESTART; the next net state (NET_STATE_ONLINE, NET_STATE_OUT_OF_RANGE,
// NET_STATE_OUT_OF_SYNC or NET_STATE_SESSION_ENDED).
int Sync_Next_State();
// The tick of the next deadline the machine waits for (the sync period or the keep-alive);
// nothing while neither runs.
std::optional<uint32_t> Sync_Next_Deadline();

// True unless the out-of-sync screen is up (SYNC_STATE_AT_MAXIMUM).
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
void Sync_Oos_End(int code);
void Sync_Oos_Retry(int probe_count);
void Sync_Ping_Report(int force);
void Sync_Session_Ended();
void Sync_Session_Ended_Wait(int* result);

// Restores the manager and its screens to their start (client start and tests).
void Sync_Init();
