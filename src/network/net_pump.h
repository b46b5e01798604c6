// The network pump. Every wait loop of the client thread runs System_Run_Net_State once per
// pass: it hands every waiting datagram to the transport and what the sync manager must hear
// of them to the sync manager, steps the pump's state word (power notices, out-of-range
// hand-over, out-of-sync episodes), lets the transport write what is due, lets the logger
// write, and then waits on the wake-up event until the next due time when nothing is left
// to do now. The power notices' pauses are due times of that same wait.
//
// Client thread only, except the state word, which the window thread also writes.
#pragma once

#include <cstdint>
#include <optional>

#include "basecode/engine_state.h"
#include "network/sync_manager.h"
#include "network/sync_screens.h"

// Client events the voice engine announces: the event of the speech module's announce, and
// the wParam of UWM_VOICE_EVENT_PROMPT.
enum VoiceEvent : int {
    VOICE_EVENT_CONNECTED = 2,
    VOICE_EVENT_OUT_OF_RANGE = 4,
    VOICE_EVENT_OUT_OF_SYNC = 5,
};

// Values of the pump's state word.
enum NetStateCode : int {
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

// One pump step; waits on the wake-up event until the next due time while nothing is left
// to do now. 0.
int System_Run_Net_State();
// The caller of the next System_Run_Net_State counts nothing in ticks itself (the session's
// pass while no script runs): that step's wait may let the ticks pass that nothing of the pump
// counts, so an idle session does not wake every tick. Taken by that one step; waits nested
// in it never hold.
void Net_Pump_Set_Tick_Hold(bool allowed);
// True when the pump's wait may hold the tick wake-ups now: allowed, and a session in step
// (online, the sync manager watching, no power notice under way, no request queued), where
// the sync manager's deadlines and the statistics period are all the pump counts in ticks.
bool Net_Pump_Ticks_May_Pass();
// The first tick count at which one of those deadlines has passed (a deadline passes once the
// count is beyond it); nothing: none runs.
std::optional<uint32_t> Net_Pump_Next_Counted_Tick();
// The same step without its wait: for a caller that has just sent and must not sleep before
// its next send. 0.
int Net_Pump_Pass();
// What the pump's next wait waits for (microseconds of the installed clock); nothing: a
// wake-up.
std::optional<uint64_t> Net_Pump_Next_Due();

// Forgets a power-up notice still owed (it waits for room in a full window): the link it was
// owed on is closed or replaced.
void Net_Pump_Forget_Power_Notice();

// Hands every datagram waiting at the transport's socket to the transport, and what the sync
// manager must hear of them to it (the pump's pass and the service loop's takes). The number
// taken.
int Net_Receive_All();

// Ten takes into the service request buffer, each after a receive and followed by 10 ms (the
// printer's drain).
void Net_Drain_Rx();
