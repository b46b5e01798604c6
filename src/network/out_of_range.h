// The out-of-range monitor: when the radio leaves coverage the session is held, not dropped.
// The monitor marks the screen, counts retries, covers the session with "[ Out of Range ]"
// after oor_max_timeouts retries, and either resumes the session untouched when the link
// returns or lets the user abort. Two forms share the begin, retry and end events: the polled
// machine the network pump steps in NET_STATE_OUT_OF_RANGE, and the blocking wait before a
// connect. Also the program-wide in-range test and the radio's start-up report.
//
// Deadlines count ticks of 100 ms. Client thread only, except the state word, which the key
// task (abort key) and the window thread read and write.
#pragma once

// The monitor's state word.
enum OorStateCode : int {
    OOR_IDLE = 1,
    OOR_BEGIN = 2,
    OOR_WAIT = 3,
    OOR_SCREEN = 4,   // the screen shows; the terminate key aborts
    OOR_CONFIRM = 5,  // the link was seen again; confirmed after one interval
    OOR_ABORT = 6,
    OOR_END = 7,
};

// Codes of Oor_End (the status hook's code).
enum OorEndCode : int {
    OOR_END_LINK_BACK = 29,
    OOR_END_ABORTED = 30,
    OOR_END_CANCELLED = 31,
};

int Oor_Get_State();
void Oor_Set_State(int state);

// ---- The in-range test and the radio ----

// 1 when the radio counts as in range: always_in_range, client GUI mode, a GPRS server, or
// the WLAN link is up.
unsigned Radio_In_Range();
// The radio's start-up report; without a usable WLAN driver always_in_range is forced on. 0.
int Radio_Init();
// Asks the main window for the radio statistics. 1 when posted.
int Radio_Show_Stats();

// ---- The polled machine ----

// One step; the pump's next state: NET_STATE_OUT_OF_RANGE to stay, NET_STATE_ONLINE when the
// episode ended, NET_STATE_POWER_DOWN when a power-down arrived meanwhile.
int Oor_Next_State();
// The out-of-sync manager found the radio out of range: the screen comes at the next retry.
void Oor_Jump_To_Max();

// ---- The blocking wait ----

// Before a connect: 0 when the radio is in range (at once or after waiting), 1 when the user,
// a disconnect request or a stop ended the wait while still out of range.
int Radio_Wait_In_Range();

// ---- The events ----

int Oor_Begin();
int Oor_Retry(int retry);
int Oor_End(int code);
// A power-down ends an active episode. 0.
int Oor_Cancel();

// Back to idle with every count cleared (client start and tests).
void Oor_Init();
