// The order in which input leaves for the host. Keys, scans, clicks and mnemonics wait in
// mailboxes of their own (while the send window is full, or until the client thread's next
// pass), and each pass ran their tasks in a fixed order: a key typed after a scan could reach
// the host before it. Records for the host leave in the order they were queued, whichever
// mailbox they wait in: a record queued after the first record of another input mailbox stays
// where it is until that one has gone, unless that mailbox's task holds its records for a
// reason of its own (not room) and says so in the pass. Client thread.
#pragma once

#include <cstdint>

enum class InputBox { Key, Scanner, Mouse, Mnemonic };

// Whether the first record of `box` may leave now: no other mailbox's first record was queued
// before it. When not, the pass is told to run the tasks again (Input_Order_Take_Retry).
bool Input_Order_Turn(InputBox box);
// The task of `box` holds its records for a reason of its own (not room) in this pass: the
// others pass them.
void Input_Order_Passes(InputBox box);
// A new pass of the client thread's tasks begins.
void Input_Order_Next_Pass();
// True once after a turn was refused: the tasks run again, as the older record may have gone.
bool Input_Order_Take_Retry();

// A task carries out a record taken from its mailbox (a configuration scan), queued at
// `order`; 0 when it is done. What the record sends at once or queues keeps its place.
void Input_Order_Set_Cause(uint64_t order);
// The place of the record being carried out; 0 when none is.
uint64_t Input_Order_Cause();
// Whether something for the host may go at once, ahead of what waits in the mailboxes: nothing
// waits that was queued before the record being carried out, or at all when none is (a script
// acts now, after everything queued).
bool Input_Order_May_Go_At_Once();
