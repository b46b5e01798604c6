// The session's end: the host-side close, the client's request to end, the screen refresh
// that reconnects, the quit the server is asked for, the last disconnect code with the reason
// the status hook gets, and the status hook itself, which the connect and the out-of-sync
// manager call at each stage.
#pragma once

#include <cstdint>
#include <functional>

// Phases of the status hook (the connect's and the out-of-sync manager's), and the codes of
// the failed phase.
enum ConnectStatusPhase : int {
    CONNECT_PHASE_STARTING = 0,
    CONNECT_PHASE_REGISTERING = 1,
    CONNECT_PHASE_CONNECTED = 2,
    CONNECT_PHASE_RUNNING = 3,
    CONNECT_PHASE_HOST_DISCONNECT = 4,
    CONNECT_PHASE_FAILED = 5,
    CONNECT_PHASE_OOR_BEGIN = 7,
    CONNECT_PHASE_OOR_MAXIMUM = 8,
    CONNECT_PHASE_OOR_END = 9,  // code: the episode's end (OorEndCode)
    CONNECT_PHASE_OOR_ABORT = 10,
    CONNECT_PHASE_OOS_BEGIN = 12,
    CONNECT_PHASE_OOS_MAXIMUM = 13,
    CONNECT_PHASE_OOS_END = 14,  // code: the episode's end (SyncEndCode)
    CONNECT_PHASE_OOS_ABORT = 15,
    CONNECT_PHASE_OOS_RESTART = 16,
    CONNECT_PHASE_PICTURE = 17,  // code: CONNECT_PICTURE_REQUEST
};
enum : int {
    CONNECT_FAILED_SOCKET = 1,
    CONNECT_FAILED_ABORT = 2,
    CONNECT_FAILED_ANSWER = 3,
    CONNECT_FAILED_REGISTRATION = 4,
    CONNECT_PICTURE_REQUEST = 34,  // the picture mnemonic
};

// The last disconnect code: why the session ended, read by the state machine.
enum DisconnectCode : int {
    DISCONNECT_NONE = 0,
    DISCONNECT_OUT_OF_RANGE = 110,    // the user aborted an out-of-range episode
    DISCONNECT_DROPPED = 120,         // the out-of-sync manager gave the session up
    DISCONNECT_SESSION_SWITCH = 160,  // a switch to the other session
    DISCONNECT_CLIENT_STOP = 180,
    DISCONNECT_SESSION_ENDED = 190,  // the server ended it; "[ Session Ended ]" waits
    DISCONNECT_SESSION_GONE = 195,   // the server no longer knows it; its id is kept
    DISCONNECT_SWITCH_FAILED = 200,
    DISCONNECT_SERVER_MENU = 210,  // the server-menu key
    DISCONNECT_HOST_220 = 220,
};
// The reason the status hook gets at the next host disconnect.
enum DisconnectReason : int {
    DISCONNECT_REASON_NONE = 0,
    DISCONNECT_REASON_SYNC = 9,
    DISCONNECT_REASON_DEVICE = 10,   // the user's disconnect mnemonic
    DISCONNECT_REASON_REFRESH = 11,  // also the restart mnemonic's
    DISCONNECT_REASON_SERVER_MENU = 12,
    DISCONNECT_REASON_SESSION_SWITCH = 24,
    DISCONNECT_REASON_FAST_RESTART = 25,  // reported by a fast session restart directly
    DISCONNECT_REASON_REBOOT = 26,        // the reboot and cold-boot mnemonics
    DISCONNECT_REASON_CLIENT_STOP = 27,
};

// From this server version on the server understands the quit mnemonic.
constexpr int Server_Version_Quit_Mnemonic = 119;

// The host ended the session: closes it, reliable off, tells the screen. 0.
int Net_Host_Disconnect();
// The client ends the session with code: CLIENT_SESSION_END (unless already there). 0.
int Net_Client_Disconnect(int code);
// CLIENT_RECONNECT with DISCONNECT_REASON_REFRESH. 0.
int Client_Request_Screen_Refresh();
// The window side's refresh: the same, but only from a running session (CLIENT_SESSION). False,
// with the state and the reason left as they were, when the engine has moved on.
bool Client_Request_Session_Refresh();
// Asks the server to end the session (mnemonic 60) when it understands that. 0.
int Net_Client_Quit();
// The empty hook of client stop. 0.
int Connect_Shutdown();
// Called at each stage with the phase and its code; it does nothing else. 0.
int Connect_Status_Hook(int phase, int code);
// For tests: sees each call of the status hook (empty: none).
void Connect_Set_Status_Observer(std::function<void(int phase, int code)> observer);

// The last disconnect code: set by the disconnect routines and the out-of-sync manager, read
// and reset by the client state machine.
int Connect_Get_Disconnect_Code();
void Connect_Set_Disconnect_Code(int code);
// The code the status hook gets at the next host disconnect.
void Connect_Set_Disconnect_Reason(int reason);
int Connect_Get_Disconnect_Reason();
