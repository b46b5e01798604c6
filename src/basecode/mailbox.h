// Mailboxes: priority-ordered queues of copied messages between the threads of the
// program. All mailboxes draw their buffers from one static pool; each mailbox has a lock of
// its own and the pool a short one of its own, so senders to different mailboxes do not wait
// on each other. A message is copied once, outside every lock. Nothing is allocated after
// Mbx_Init. The last MBX_INPUT_RESERVE free buffers go only to input mailboxes, so a flood
// into any other mailbox (datagrams from a receive thread) never leaves a typed key without
// a buffer. Input mailboxes together hold at most MBX_INPUT_SHARE buffers, so keys held back
// while the link is down never starve the datagrams that would let them drain.
#pragma once

#include <cstdint>

struct MbxMessage;  // one pool buffer
struct Mailbox;     // one of the MBX_COUNT mailboxes

constexpr int MBX_MAX_PAYLOAD = 2100;  // bytes one message may hold
constexpr int MBX_PAYLOAD_ALIGN = 8;   // a payload starts on this boundary
constexpr int MBX_POOL_SIZE = 100;     // buffers shared by all mailboxes
constexpr int MBX_COUNT = 15;          // mailboxes that may exist at once
constexpr int MBX_LIMIT = 100;         // messages one mailbox holds at once
// Enough for a burst of typing, a scan and a click while the engine works through a flood.
constexpr int MBX_INPUT_RESERVE = 10;
// Buffers kept from the user's input: the input reserve, the datagram share below, the
// program's own input places, and 3 for the screen's writes, so the acknowledgement that
// drains waiting keys gets in.
constexpr int MBX_SYSTEM_SHARE = 44;
// Buffers the user's input in all input mailboxes holds together at most, queued or taken
// and not yet freed.
constexpr int MBX_INPUT_SHARE = MBX_POOL_SIZE - MBX_SYSTEM_SHARE;
static_assert(MBX_INPUT_SHARE > MBX_INPUT_RESERVE);
// Input buffers beyond the user's share that only the program's own records may take (the
// reconnect after a session switch, a session's end, a scale reading): a stall that fills
// the share with keys never refuses them.
constexpr int MBX_PROGRAM_INPUT_PLACES = 4;
// Buffers the socket mailboxes hold together at most, queued or taken (their limits, summed,
// and one each for the client thread's take). The client thread both writes the screen and
// drains the sockets and the input: with the datagrams and the input at their shares, its
// screen writes still find buffers, so it never waits on buffers only it could free.
constexpr int MBX_DATAGRAM_SHARE = 27;
static_assert(MBX_INPUT_SHARE + MBX_PROGRAM_INPUT_PLACES + MBX_DATAGRAM_SHARE + MBX_INPUT_RESERVE <
              MBX_POOL_SIZE);

constexpr int MBX_ERR_NO_MAILBOX_FREE = 600;
constexpr int MBX_ERR_FULL = 601;
constexpr int MBX_ERR_LENGTH = 603;
constexpr int MBX_ERR_NO_BUFFER = 604;
constexpr int MBX_ERR_DELETE_NONE = 605;
constexpr int MBX_ERR_SEND_NONE = 606;

// Modes of Mbx_Get_Msg.
constexpr int MBX_GET_TAKE = 2;  // unlink the first message; the taker frees it
constexpr int MBX_GET_PEEK = 3;  // hand out the first message and leave it queued

// Builds the pool once (a second call does nothing). 0.
int Mbx_Init();
// Drops every mailbox and buffer; the next Mbx_Init starts from a clean pool. 0.
int Mbx_Term();

// 0 and an empty mailbox (not an input mailbox); 600 (and *out null) when all are in use.
int Mbx_Create(Mailbox** out);
// Marks a mailbox as one that carries the user's input (keys, scans, clicks, mnemonics,
// background commands): it may take the reserved buffers too, within the input share.
// 0, or 606 for no mailbox.
int Mbx_Set_Input(Mailbox* mbx);
// The most messages the mailbox holds at once (1 to MBX_LIMIT; MBX_LIMIT after Mbx_Create):
// a mailbox that may fill faster than it is emptied takes no more of the shared pool. Set it
// before anyone sends. 0, or 606 for no mailbox.
int Mbx_Set_Limit(Mailbox* mbx, int limit);
// The mailbox's limit; 0 for no mailbox.
int Mbx_Get_Limit(const Mailbox* mbx);
// Buffers of the pool that are free now. Lock-free.
int Mbx_Free_Buffers();
// Messages a send could add now: the mailbox's free places, within the buffers it may take
// (the input share left, for an input mailbox). 0 for no mailbox. Other senders may take the
// room meanwhile. Lock-free.
int Mbx_Room(const Mailbox* mbx);
// Who makes a message for an input mailbox: the user's input keeps to the input share; the
// program's own records may also take the places above it.
enum class MbxSender { User, Program };
// Copies the message in. Priority 1 is the most urgent; 0 and anything above 5 queue
// as 5. 0, or 606 no mailbox, 603 bad length, 601 mailbox full (for an input mailbox, also
// when the input mailboxes hold the sender's whole share), 604 no free buffer (for a mailbox
// that is not an input mailbox, also when only the reserve is left). `order`: the place on
// the count Mbx_First_Order reads that the message keeps (a record it stands for, queued
// earlier): it goes ahead of the messages of its priority queued after that place. 0, or one
// not yet given: a new place, behind them all.
int Mbx_Send_Msg(Mailbox* mbx, const void* bytes, int length, unsigned priority,
                 MbxSender sender = MbxSender::User, uint64_t order = 0);
// Always 0. Take or peek the first message; *buffer null and *length 0 when the mailbox
// is empty or the mode is unknown. With no mailbox the outputs are left untouched.
int Mbx_Get_Msg(int mode, Mailbox* mbx, MbxMessage** buffer, int* length);
// Returns a taken buffer to the pool. Null, foreign, already free and still queued
// (peeked) buffers are ignored. 0.
int Mbx_Free_Msg(MbxMessage* buffer);
// Takes every waiting message at once, in the order Mbx_Get_Msg would hand them out: one lock
// for the lot. Walk the chain with Mbx_Next_Taken and give it back with Mbx_Free_Chain. Null
// when the mailbox is empty or there is none.
MbxMessage* Mbx_Take_All(Mailbox* mbx);
// Takes the first message, in the order takes would find it, for which match(message, context)
// is true, and leaves the others where they are. match runs under the mailbox's lock: it only
// looks at the message (Mbx_Payload, Mbx_Length, Mbx_From_Program). Give the message back with
// Mbx_Free_Msg. Null when none matches.
MbxMessage* Mbx_Take_First_Match(Mailbox* mbx,
                                 bool (*match)(const MbxMessage* message, void* context),
                                 void* context);
// The message after buffer in a chain from Mbx_Take_All; null at its end.
MbxMessage* Mbx_Next_Taken(const MbxMessage* buffer);
// Returns a chain from Mbx_Take_All to the pool under one lock. 0.
int Mbx_Free_Chain(MbxMessage* chain);
// The bytes a taken or peeked buffer holds; 0 for null.
int Mbx_Length(const MbxMessage* buffer);
// When a taken or peeked buffer was queued, on the count Mbx_First_Order reads; 0 for null.
uint64_t Mbx_Order(const MbxMessage* buffer);
// When the message a take would hand out was queued, on one count across every mailbox (a
// smaller number was queued earlier); 0 when none waits or for no mailbox.
uint64_t Mbx_First_Order(Mailbox* mbx);
// Messages waiting; 0 for no mailbox. Lock-free.
int Mbx_Get_Count(const Mailbox* mbx);
// Returns every waiting message to the pool. 0.
int Mbx_Flush_Mail_Box(Mailbox* mbx);
// Returns the user's waiting messages to the pool; the program's own records stay, in their
// order. 0.
int Mbx_Flush_User_Msgs(Mailbox* mbx);
// Flushes the mailbox and frees it for the next Mbx_Create. 0, or 605 for no mailbox.
int Mbx_Delete(Mailbox* mbx);
// True when the program sent the message (MbxSender::Program); false for the user's and null.
bool Mbx_From_Program(const MbxMessage* buffer);
// The copied bytes of a taken or peeked buffer; null for null.
const uint8_t* Mbx_Payload(const MbxMessage* buffer);
