// The keyboard task: takes the user's keys from the key mailbox, packs them into key codes,
// applies the abort keys of the waiting screens and the session's hot keys, and sends every
// other key to the host as a key record.
//
// Client thread only; the window thread only fills the mailbox.
#pragma once

#include <cstdint>
#include <functional>

#include "basecode/key_record.h"

// Ticks a session hot key holds the next one back.
constexpr uint32_t Keyb_Hotkey_Gap_Ticks = 50;
// Keys one dispatch pass takes at most, so a burst cannot hold the engine pass up.
constexpr int Keyb_Keys_Per_Pass = 4;
// Bytes of a key record on the wire: "AC~" vkey char flags "~ ~".
constexpr int Keyb_Record_Bytes = 12;

// Clears the modifier state. 0.
int Keyb_Init();
// Drops the user's waiting keys; the program's own keys stay, in their order. 0, or the
// mailbox's error.
int Keyb_Flush_Mail_Box();
// The next waiting key, packed into *key; 0 when none waits (the modifier state clears).
int Keyb_Get_Key_Code(KeyCode* key);
// The flags byte of the last packed key; 0 at start and once the mailbox ran empty.
uint8_t Keyb_Modifier_State();
// The next key after the abort keys of the waiting screens, the connect-exit key and the
// printer's and scanner's keys had their turn; 0 when none waits or the key was taken. A key
// the program sent (MbxSender::Program) is none of those: it comes out as it is.
int Keyb_Get_Key(KeyCode* key);
// The task's pass in the engine pass (its stand-in when a test set one).
void Keyb_Dispatch_Keys();
// The task's own pass: up to Keyb_Keys_Per_Pass keys, each a hot key or sent to the host (the
// program's own keys always to the host); a
// key is taken only while the transmit queue has room for its record, so none is lost when
// the link stalls; only the abort key of the out-of-range or out-of-sync screen is taken from
// among the held keys, which keep their order.
void Keyb_Dispatch_Pass();
// The key test's pass (client state 19): up to Keyb_Keys_Per_Pass keys, each posted to the
// frame as UWM_KEY_TO_DIALOG for the dialog to show; none reaches the host.
void Keyb_Dispatch_Key_Test();
// Hot keys are taken again from now on.
void Keyb_Reset_Hotkey_Time();

// For tests of the engine's other modules: stand-ins for the task's set-up, its key source
// (what Keyb_Get_Key answers) and its pass. Empty ones run the task itself.
struct KeyboardTaskSeams {
    std::function<int()> init;
    std::function<bool(KeyCode* key)> get_key;
    std::function<void()> dispatch;
};
KeyboardTaskSeams& Keyboard_Task_Seams();
