// The words every layer of the engine reads: the shutdown flag, the client state with its stop
// request, the connected flag, the restart-after-exit flag and the two flags the window side
// raises. They live here, at
// the bottom, so that the logger, the display messages, the transport and the engine all read
// the same word without reaching up to the module that drives it.
//
// Every word is atomic: the window thread, the client thread and the receive threads read
// and write them without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

// The states of the client state machine.
enum ClientStateCode : int {
    CLIENT_IDLE = 0,
    CLIENT_INIT = 1,
    CLIENT_SCRIPT = 2,
    CLIENT_READY = 3,
    CLIENT_SELECT_HOST = 4,
    CLIENT_OFFLINE = 5,
    CLIENT_NET_START = 6,
    CLIENT_PRE_CONNECT = 7,
    CLIENT_WAIT_NETWORK = 8,
    CLIENT_CONNECT = 9,
    CLIENT_RECONNECT = 10,
    CLIENT_SESSION = 12,
    CLIENT_ECHO_TEST = 13,
    CLIENT_SESSION_END = 14,
    CLIENT_STOP = 16,
    CLIENT_HOLD_SCAN_TEST = 18,
    CLIENT_HOLD_KEY_TEST = 19,
    CLIENT_HOLD_PING_TEST = 20,
    CLIENT_HOLD_RADIO_STATS = 21,
    CLIENT_HOLD_ABOUT = 22,
    CLIENT_SESSION_SWITCH = 23,
    CLIENT_SWITCH_DISCONNECT = 24,
    CLIENT_SESSION_RESTART = 25,
    CLIENT_RESTART_WAIT = 26,
    CLIENT_HOLD_CONNECTIONS = 27,
};

// ---- Shutdown ----

// Non-zero once closing has begun; only Engine_State_Reset clears it.
int System_Shutdown_Requested();
// Sets the shutdown flag and wakes the client thread, so every wait sees it at once.
void System_Request_Shutdown();

// ---- Client state ----

int Client_Get_State();
// Sets the client state. Once a stop has been requested, only CLIENT_STOP is accepted, so the
// engine cannot overwrite the stop in the middle of a pass.
void Client_Set_State(int state);
// Moves the client state from one value to another only while it still holds from and no stop
// has been requested: true when it moved. The window side holds the engine and gives it back
// this way, so a state the engine has moved on to meanwhile is never written over.
bool Client_Move_State(int from, int to);
// Moves the client state, whatever it is, to hold: the state it left, or nothing once a stop
// has been requested. Given back with Client_Move_State(hold, left).
std::optional<int> Client_Hold(int hold);
// Requests the stop (state CLIENT_STOP, which wins over every later write) and wakes the
// client thread.
void Client_Request_Stop();
// A new client thread starts without the last one's stop request.
void Client_Clear_Stop_Request();
// 1 in the states that lead to or run a session (host choice to reconnect, session switch).
int Client_In_Session_States();

// True once closing has begun or the client has been asked to stop: every wait of the client
// thread ends on it.
bool Engine_Stop_Requested();

// ---- The waits of the client thread ----

enum class EngineWaitEnd { Woken, Deadline, Stop };
// The one wait of the client thread: until a wake-up (which it consumes), the deadline
// (microseconds of the installed clock, Platform_Now_Us; none waits for a wake-up or a stop), or a
// stop request.
EngineWaitEnd Engine_Wait(std::optional<uint64_t> deadline_us);
// Pauses ms of the installed clock, in slices that each look for a stop request: false when
// one came. Wake-ups that come meanwhile stay counted for the next Engine_Wait.
bool Engine_Sleep_Ms(uint32_t ms);

// ---- Session ----

// The connected flag, set by the connect sequence and cleared by the disconnect.
int Client_Is_Connected();
void Client_Set_Connected(bool connected);

// Set by the key filter when the session key is pressed; cleared by a connect request, by a
// connect that brings a session up and when the host side closes it.
extern std::atomic<bool> Session_Switch_Pending;
// Set by the main frame when the user disconnects; cleared by a connect request.
extern std::atomic<bool> User_Disconnect_Flag;

// The client GUI mode the server switches on with its session options: the companion product
// drives the window. Cleared before every connect.
bool Client_Gui_Mode();
void Client_Set_Gui_Mode(bool on);

// ---- Restart after exit ----

// Set when the program is to start again once it has exited: by a self-update's install on the
// client thread, and by the main window's exit messages. The application reads it at exit.
int Get_Restart_After_Exit();
void Set_Restart_After_Exit(int on);

// ---- Echo test ----

// The echo test's state; the window thread asks for the end, the client thread steps it.
enum EchoTestState : int {
    ECHO_TEST_IDLE = 1,
    ECHO_TEST_START_AFTER_MENU = 2,  // start once the host menu has closed
    ECHO_TEST_START = 3,
    ECHO_TEST_BEGIN = 4,  // opens the screen at the next step
    ECHO_TEST_SENDING = 5,
    ECHO_TEST_PAUSE = 6,  // after every echo_txrate records, echo_delay seconds
    ECHO_TEST_ALARM = 7,  // answers still missing after a pause
    ECHO_TEST_END = 8,
    ECHO_TEST_RESULTS = 9,  // results shown until a key or click
};
int Echo_Test_Get_State();
void Echo_Test_Set_State(int state);
// Moves from one state to another only when the word still holds from: true when it moved.
bool Echo_Test_Move_State(int from, int to);
int Echo_Test_Is_Idle();

// ---- Reset ----

// Back to the words of a process that has not started: no shutdown, the client idle with no
// stop request, not connected, no pending switch or user disconnect, no GUI mode, no restart,
// the echo test idle.
void Engine_State_Reset();
