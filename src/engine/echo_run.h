// The echo test: numbered "AT" records to the host and the round trip of the answers, its
// state machine on the client thread and its screens. Its state word is in engine_state.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "basecode/engine_state.h"

// Ends a running test at once (the session went away): gives back the beep mute, the send
// window and the screen, and goes idle.
void Echo_Test_Abandon();

// Round trips (ticks) up to these fall in the first and second bucket; longer in the third.
constexpr uint32_t Echo_Rt1_Max_Ticks = 2;
constexpr uint32_t Echo_Rt2_Max_Ticks = 5;

struct EchoSettings {
    uint32_t size;     // pad bytes, held so that a record fits one packet
    uint32_t count;    // records to send
    uint32_t txrate;   // rate code
    uint32_t quiet;    // mute beeps during the test
    uint32_t txlimit;  // transport send window during the test
    uint32_t delay;    // pause in seconds after every txrate records; 0 none
    uint32_t alarm;    // alarm when answers are missing after a pause
};

struct EchoCounters {
    uint32_t sequence;        // of the last record sent, from 1
    uint32_t counted;         // records sent and counted
    uint32_t answers;         // answers received
    uint32_t second_sum;      // round-trip ticks of this second's answers
    uint32_t second_answers;  // answers this second
    uint32_t total_rtt;       // round-trip ticks of all answers
    uint32_t rt1, rt2, rt3;   // answers by round trip
    uint32_t seconds;         // seconds of the test so far
};

// Send interval in ticks for a rate code; 0 sends on every engine pass.
uint32_t Echo_Interval_Ticks(uint32_t txrate);
// The longest pad that lets a record with count records' sequence numbers fit one packet
// under any cipher.
uint32_t Echo_Max_Pad_Bytes(uint32_t count);

// Reads and logs the settings, clears the counters and works out the send interval.
void Echo_Init();
// Registers the handler of the host's answers (service 34).
void Echo_Service_Init();
EchoSettings Echo_Get_Settings();
uint32_t Echo_Get_Interval_Ticks();
EchoCounters Echo_Get_Counters();
void Echo_Clear_Counters();
// Ends a second: clears the per-second sum and count and counts the second.
void Echo_Next_Second();
// The average round trip of this second's answers, 0 without answers.
uint32_t Echo_Second_Average();
// The average round trip of all answers, 0 without answers.
uint32_t Echo_Total_Average();

// Sends the next record on the reliable transport: the transport's result (140 not sent).
int Echo_Send_Record();
// The host's answer (service 34): "SSSS~TTTTTTTT..." with the sequence and sending tick.
// A record too short to hold the tick is logged and ignored.
void Echo_Service_Reply(const char* record, size_t length);

// ---- The test's state machine (client thread) ----

// ClientState 13 and a test that begins at the next step (run_echo at connect).
void Echo_Start_On_Connect();
// One step of the state machine; nothing while idle.
void Echo_Test_Step();
// The window side asks for the screen again (an out-of-sync or out-of-range screen has gone):
// the next step draws it on the client thread, which alone runs the stats' service loop.
void Echo_Request_Screen();
// The title and the terminate-key line; with with_stats the counters too.
void Echo_Show_Screen(int with_stats);
// The counters, only while the reliable transport is on.
void Echo_Show_Stats();
