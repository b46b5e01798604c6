// The client thread: runs the master loop (client start, the client state machine, client
// stop) and owns the two state words the whole program reads. The window thread and the
// service handlers steer the engine through the operations below.
#pragma once

#include <atomic>
#include <cstdint>

#include "basecode/key_record.h"

// MasterState
constexpr int MASTER_START = 0;
constexpr int MASTER_RUN = 1;
constexpr int MASTER_STOP = 2;
constexpr int MASTER_EXIT = 7;

// ClientState
constexpr int CLIENT_IDLE = 0;
constexpr int CLIENT_INIT = 1;
constexpr int CLIENT_SCRIPT = 2;
constexpr int CLIENT_READY = 3;
constexpr int CLIENT_SELECT_HOST = 4;
constexpr int CLIENT_OFFLINE = 5;
constexpr int CLIENT_NET_START = 6;
constexpr int CLIENT_PRE_CONNECT = 7;
constexpr int CLIENT_WAIT_NETWORK = 8;
constexpr int CLIENT_CONNECT = 9;
constexpr int CLIENT_RECONNECT = 10;
constexpr int CLIENT_SESSION = 12;
constexpr int CLIENT_ECHO_TEST = 13;
constexpr int CLIENT_SESSION_END = 14;
constexpr int CLIENT_STOP = 16;
constexpr int CLIENT_HOLD_SCAN_TEST = 18;
constexpr int CLIENT_HOLD_KEY_TEST = 19;
constexpr int CLIENT_HOLD_PING_TEST = 20;
constexpr int CLIENT_HOLD_RADIO_STATS = 21;
constexpr int CLIENT_HOLD_ABOUT = 22;
constexpr int CLIENT_SESSION_SWITCH = 23;
constexpr int CLIENT_SWITCH_DISCONNECT = 24;
constexpr int CLIENT_SESSION_RESTART = 25;
constexpr int CLIENT_RESTART_WAIT = 26;
constexpr int CLIENT_HOLD_CONNECTIONS = 27;

// The host service whose handling holds a host menu on the screen.
constexpr int HOST_SERVICE_MENU = 23;

// How long the close path waits for the client thread.
constexpr int Client_Stop_Poll_Count = 200;
constexpr uint32_t Client_Stop_Poll_Ms = 10;
constexpr uint32_t Client_Join_Timeout_Ms = 5000;

// Thread control (window thread).
int Client_Thread_Start();
int Client_Thread_Stop();
int quorvantel_thread();
// The client thread's id (Linux thread id), 0 when there is none.
long Client_Thread_Get_Id();
int Master_Get_State();

int Client_Get_State();
// Sets ClientState. Once a stop has been requested, only CLIENT_STOP is accepted, so the
// engine cannot overwrite the stop in the middle of a pass.
void Client_Set_State(int state);

// The connected flag, set by the connect sequence.
int Client_Is_Connected();
void Client_Set_Connected(bool connected);

// The start-up script request that client start receives.
void Client_Set_Startup_Script_Request(bool requested);

// Set by the key filter when the session key is pressed; cleared by a connect request.
extern std::atomic<bool> Session_Switch_Pending;
// Set by the main frame when the user disconnects; cleared by a connect request.
extern std::atomic<bool> User_Disconnect_Flag;

// Engine steering.
int Client_Request_Connect();
int Client_Request_Session_Restart();
int Client_Quit_Session();
int Echo_Test_Stop();
int Client_Disconnect(int code);
int Client_Switch_Session(int target);
int Client_In_Session_States();
int Echo_Test_Is_Idle();
int Echo_Test_Start();

// Fixed keys handed to the key filter.
int Keyb_Send_Escape();
int Keyb_Send_Menu_Key_Legacy();
int Keyb_Send_Page_Up();
int Keyb_Send_Page_Down();
int Keyb_Send_Home();
int Keyb_Send_End();
int Keyb_Send_Key_Code(KeyCode code);
int Keyb_Send_Config_Key();
// The key code of the main frame's configured key action.
void Keyb_Set_Config_Key(KeyCode code);
// The key record of a packed key code.
KeyRecord Keyb_Unpack_Key_Code(KeyCode code);
