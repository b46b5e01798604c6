// Mnemonics on the client thread: carrying out one mnemonic code, and the task of the engine
// pass that takes the mnemonics the window side queued. Host keys go to the server as an "AH"
// record naming them (a key as an "AC" record); client actions post the frame's messages,
// which never wait for the frame. The codes and their names are in basecode/mnemonic_codes.h.
//
// The codes that send a record use the session transport, which belongs to the client thread:
// another thread queues such a mnemonic (Win_Send_Mnemonic) instead. The client actions only
// post messages and write settings, which any thread may do.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "basecode/mnemonic_codes.h"

// The unset device UID "[reset_uid]" stores.
constexpr const char* Mnemonic_Unset_Uid = "A0DEADBEEF0D";
// Each of a random UID's three groups is four hexadecimal digits from this range, drawn at
// most this many times.
constexpr unsigned Mnemonic_Uid_Group_Min = 0x1000;
constexpr unsigned Mnemonic_Uid_Group_Max = 0x7FFE;
constexpr int Mnemonic_Uid_Draws = 10;
// The kind the settings-files hook gets after a mnemonic rewrote quorvant.ini.
constexpr int Mnemonic_Persist_Kind = 1;

// Set-up at device start: nothing to do. 0.
int Mnemonic_Init();
// Carries out a code 1..103 (key_text only for MNEMONIC_KEY; may be null). 0 done; 1 refused,
// not handled here (the caller's own codes: hide, disabled, the clipboard, reprint,
// reconnect) or outside the table, and then nothing was sent or changed.
int Mnemonic_Execute(int code, const char* key_text);
// Mnemonic_Execute for a caller outside the task (a script, a configuration scan), on the
// client thread: a code that sends a record to the host is queued for the task while the
// window is full or other mnemonics wait, so it waits its turn instead of being refused; a
// client action is carried out at once.
// 0 done or queued; 1 refused (also by a full mailbox, which logs the loss).
int Mnemonic_Carry_Out(int code, const char* key_text);
// One step of the engine pass: at most one queued mnemonic, sent to the host ("[reprint]"
// finishes its print job instead, and the printer's status request sends its pending record).
// One that sends a record stays queued while the transmit window is full; a reprint, until its
// job's status record would fit as a request's reply does.
void Mnemonic_Task();
// A random device UID: three groups of four upper-case hexadecimal digits, each from
// Mnemonic_Uid_Group_Min to Mnemonic_Uid_Group_Max; empty when the random source failed.
// Logs the outcome.
std::string Mnemonic_Random_Uid();

// For tests of the engine's other modules: stand-ins for the set-up and the task; and the
// random source of the UID (empty ones use the module itself, and getrandom).
struct MnemonicSeams {
    std::function<int()> init;
    std::function<void()> task;
    std::function<bool(void* out, size_t count)> random;
};
MnemonicSeams& Mnemonic_Seams();
