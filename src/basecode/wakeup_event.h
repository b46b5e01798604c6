// The one wake-up event of the engine ("QV_EVENT") with its wake-up counter, and the tick
// thread with the tick counters that the engine's deadlines count in. Every producer of
// engine work signals the event after queueing its message; the engine consumes one
// wake-up per pass.
#pragma once

#include <cstdint>
#include <optional>

// Who signalled; the id names the source and does not change what a signal does.
constexpr uint32_t EVENT_ID_TICK = 0x7001;            // tick thread, every tick
constexpr uint32_t EVENT_ID_CLIENT_START = 0x7003;    // client start, stop and recovery
constexpr uint32_t EVENT_ID_CLIENT_THREAD = 0x7004;   // client thread start and stop
constexpr uint32_t EVENT_ID_SESSION_SOCKET = 0x7005;  // session socket datagram queued
constexpr uint32_t EVENT_ID_LOW_SOCKET = 0x7006;      // low socket datagram queued
constexpr uint32_t EVENT_ID_KEY = 0x7007;             // key queued
constexpr uint32_t EVENT_ID_MOUSE = 0x7008;           // mouse record queued
constexpr uint32_t EVENT_ID_SCAN = 0x7009;            // scan queued
constexpr uint32_t EVENT_ID_BACKGROUND = 0x700A;      // background command queued
constexpr uint32_t EVENT_ID_MNEMONIC = 0x700B;        // mnemonic queued
constexpr uint32_t EVENT_ID_SPEECH = 0x700C;          // speech record for the host queued
constexpr uint32_t EVENT_ID_POWER_UP = 0x700D;        // the device resumed

// The event exists from program start; this clears the counter and the event. 0.
int CreateEVent();
// Counts one wake-up and sets the event. 0.
int Event_Signal(uint32_t id);
// Counts `count` wake-ups at once (none when count <= 0) and sets the event: a producer
// that queued several messages in one go wakes the engine once for all of them. 0.
int Event_Signal_Count(uint32_t id, int count);
// Waits without limit for the event; 1 when signalled.
int Event_Wait();
// 1 when the event is (or becomes) signalled within timeout_ms of real time, else 0.
int Event_Wait_For(uint32_t timeout_ms);
// How a wait of Event_Wait_Until ended.
enum class EventWaitEnd { Signalled, Stopped, Deadline };
// Waits until the event is signalled, stop() holds, or the installed clock's microsecond
// count reaches deadline_us (none: no deadline). Consumes nothing.
EventWaitEnd Event_Wait_Until(std::optional<uint64_t> deadline_us, bool (*stop)());
// Consumes one wake-up (never below 0); resets the event when none is left. 0.
int Event_Reset();
// Wake-ups signalled and not yet consumed.
int Event_Pending();

// Ticks of 100 ms.
constexpr uint32_t Tick_Ms = 100;
constexpr uint32_t Ticks_Per_Sec = 1000 / Tick_Ms;
// The engine's own sleeps look at a stop request at least this often.
constexpr uint32_t Tick_Sleep_Slice_Ms = 10;

// Starts the tick thread: both tick counters start again from 0, then one tick every Tick_Ms
// (through the installed clock), each signalling EVENT_ID_TICK. A start while the thread runs
// keeps that thread and changes nothing. 0, or 1 (logged) when no thread can be made.
int Timer_Start();
// Stops the tick thread and joins it at once. 0, also when it was not running.
int Timer_Stop();
// The engine, about to sleep with nothing counted in ticks before until_tick (none: nothing
// at all), lets the ticks before it pass without a wake-up: the tick thread then sleeps those
// whole ticks and counts them when it wakes. Ignored while the tick thread is not running.
void Timer_Hold_Wakeups(std::optional<uint32_t> until_tick);
// Ends the hold: every tick that has come is counted now, and each tick signals again.
void Timer_Release_Wakeups();

// The tick count n seconds from now.
uint32_t Timer_Deadline_Secs(uint32_t n);
// The tick count n ticks from now.
uint32_t Timer_Deadline_Ticks(uint32_t n);
// 1 once the tick count has passed the deadline (unsigned comparison), else 0.
int Timer_Expired(uint32_t deadline);

// Ticks since the tick source started.
uint32_t Timer_Get_Ticks();
// Ticks since the packet transport last saw packets move.
uint32_t Timer_Get_Idle_Ticks();
void Timer_Reset_Idle_Ticks();
// True when a tick came since the last call; clears the flag.
bool Timer_Take_Tick_Flag();
// One tick: sets the tick flag, counts both counters up and signals EVENT_ID_TICK.
void Timer_Advance_Tick();
