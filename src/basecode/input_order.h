// The order in which held input leaves for the host. Keys, scans, clicks and mnemonics wait in
// mailboxes of their own while the send window is full, and each task sends only so many a
// pass; when room comes back, each task would send what its own mailbox holds, and a key typed
// after a scan could reach the host before it. Records for the host leave in the order they
// were queued, whichever mailbox they wait in: a task that stops with records left (for want
// of room, at its share of a pass, or behind an older record) marks its mailbox waiting, and a
// record queued after the first record of a waiting mailbox stays where it is until that one
// has gone.
//
// A mark lapses once its mailbox is empty, or when a whole pass of the tasks went by without
// its task marking it again (the task holds its records for a reason of its own then, and the
// others pass them as before). Client thread.
#pragma once

enum class InputBox { Key, Scanner, Mouse, Mnemonic };

// The task of `box` stops with records left: for want of room in the send window, or at its
// share of the pass.
void Input_Order_Waits(InputBox box);
// The task of `box` holds its records for a reason of its own (not room): the others pass them.
void Input_Order_Passes(InputBox box);
// Whether the first record of `box` may leave now: no waiting mailbox's first record was
// queued before it. When not, `box` is marked waiting in turn (so a third record waits behind
// it) and the pass is told to run the tasks again (Input_Order_Take_Retry).
bool Input_Order_Turn(InputBox box);
// A new pass of the client thread's tasks begins.
void Input_Order_Next_Pass();
// True once after a turn was refused: the tasks run again, as the older record may have gone.
bool Input_Order_Take_Retry();
