// The client state machine: the engine's run loop on the client thread. Each pass reads
// ClientState, does that state's work once and usually moves on; the session and waiting
// states run the engine pass, which polls every input task once. The loop sleeps only in
// the idle state; all other waiting happens inside the network pump, which blocks on the
// wake-up event until a receive thread, the key or mouse filter, a scan or a timer signals.
#pragma once

#include <cstdint>
#include <functional>

#include "basecode/key_record.h"

// Results of the network wait.
enum : int {
    CLIENT_WAIT_CONNECT = 0,    // an address is known: connect now
    CLIENT_WAIT_GIVE_UP = 121,  // give up this attempt (the failure has been shown)
    CLIENT_WAIT_KEEP = 122,     // keep waiting for the name to resolve
};
// The connect result that always leads back to the pre-connect state.
constexpr int CLIENT_CONNECT_RETRY = 123;
constexpr int Client_Script_Connect_Retries = 6;
constexpr uint32_t Client_Idle_Sleep_Ms = 10;
constexpr uint32_t Client_Restart_Dot_Ticks = 10;

// Runs until ClientState 16 (stop) has been handled; 0. Called by the master loop only.
int Client_Run();
// One pass of the loop: false once the stop state has been handled.
bool Client_Run_Pass();
// The engine pass: network pump step, service loop, keys, scans, mouse, TFTP, script step,
// mnemonics, background task.
void Client_Engine_Pass();
// 0 connect now, 122 keep waiting, 121 give up (shown).
int Client_Network_Wait();
// Called with the state at the start of every pass (diagnostics and tests); empty: none.
void Client_Run_Set_Observer(std::function<void(int state)> observer);
// For tests of the state machine alone: a stand-in for the connect (Client_Connect_Host);
// empty: the real one.
void Client_Run_Set_Connect_Stand_In(std::function<int(int silent, KeyCode* key)> connect);
