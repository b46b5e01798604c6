// The client thread: runs the master loop (client start, the client state machine, client
// stop) and owns the two state words the whole program reads. The window thread and the
// service handlers steer the engine through the operations below.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "basecode/engine_state.h"
#include "basecode/key_record.h"

// MasterState
constexpr int MASTER_START = 0;
constexpr int MASTER_RUN = 1;
constexpr int MASTER_STOP = 2;
constexpr int MASTER_EXIT = 7;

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

struct ClientStartRequest;

// For tests of the thread and its master loop alone: stand-ins for client start, run and
// stop. Empty ones run Client_Start, Client_Run and Client_Stop.
struct ClientThreadSeams {
    std::function<int(const ClientStartRequest& request)> client_start;
    std::function<void()> client_run;
    std::function<int()> client_stop;
};
ClientThreadSeams& Client_Thread_Seams();

// Engine steering.
int Client_Request_Connect();
int Client_Request_Session_Restart();
int Client_Quit_Session();
int Echo_Test_Stop();
int Client_Disconnect(int code);
int Client_Switch_Session(int target);
int Echo_Test_Start();

// Fixed keys handed to the key filter. The Escape is the program's own (it closes a host
// menu before the program leaves it); the others are the user's.
int Keyb_Send_Escape();
int Keyb_Send_Menu_Key_Legacy();
int Keyb_Send_Page_Up();
int Keyb_Send_Page_Down();
int Keyb_Send_Home();
int Keyb_Send_End();
int Keyb_Send_Key_Code(KeyCode code);
// Queues the configured session key (setting session_key) as though it was pressed.
int Keyb_Send_Config_Key();
// The key record of a packed key code.
KeyRecord Keyb_Unpack_Key_Code(KeyCode code);
