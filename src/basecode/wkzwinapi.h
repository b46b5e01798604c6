// The input side of the seam between the window side and the engine: keys (through the key
// filter and the keyboard-wedge collector), scans, mnemonics and mouse clicks, each queued whole
// to its mailbox and announced with a wake-up. The display side lives in display/display_msg.h.
//
// Threads: the senders run on the window thread (view, frame, timer 6012), and the fixed keys
// and the script runner call Win_Send_Key from the client thread too. The mailboxes and the
// wake-up event are thread-safe. The wedge collector is driven by the window thread; a mutex
// keeps it whole when a key comes from another thread. Its timer calls go to the frame
// directly, so Set_Timer and Kill_Timer must never wait for the window thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "basecode/key_record.h"
#include "basecode/mailbox.h"
#include "basecode/mnemonic_codes.h"

// ---- Records ----

constexpr int SCAN_DATA_MAX = 2052;   // data bytes a scan record holds
constexpr int WEDGE_TEXT_MAX = 2048;  // characters the wedge collects, before the terminator

// Symbology codes the wedge collector writes.
constexpr uint32_t SCAN_CODE_WEDGE_SECOND = 254;  // began with the second start character
constexpr uint32_t SCAN_CODE_WEDGE_THIRD = 253;   // began with the third start character
constexpr uint32_t SCAN_CODE_WEDGE_CHAR = 252;    // the identifier character was 252

// One scan for the scanner mailbox, from the scanner or the wedge collector.
struct ScanRecord {
    uint32_t symbology;  // engine or wedge code (its low byte is the record's code byte)
    uint32_t type;
    uint32_t length;           // data bytes used
    char data[SCAN_DATA_MAX];  // 8-bit text, terminated when it is shorter
};
static_assert(std::is_trivially_copyable_v<ScanRecord>);
static_assert(sizeof(ScanRecord) <= 2064);

constexpr int MNEMONIC_NAME_MAX = 32;  // name bytes, terminator included

// One mnemonic for the mnemonic task.
struct MnemonicRecord {
    int32_t code;                  // 1..104
    uint32_t argument;             // the print-job reference of code 77
    char name[MNEMONIC_NAME_MAX];  // zero-terminated; used only with code 104
};
static_assert(std::is_trivially_copyable_v<MnemonicRecord>);
// The argument of a MNEMONIC_UNKNOWN record whose name is a GUI item's action to carry out:
// a name of the mnemonic table runs that mnemonic, any other is named to the server.
constexpr uint32_t Mnemonic_Run_Action = 1;
// The argument of a MNEMONIC_UNKNOWN record that asks the client thread for the printer's
// pending status record (the frame's 0x8130): records leave only from that thread.
constexpr uint32_t Mnemonic_Printer_Status = 2;
static_assert(sizeof(MnemonicRecord) <= 40);

// One click from the view.
struct MouseRecord {
    uint32_t message;  // 0x201 button down, 0x202 button up, 0x203 double click
    int32_t x;         // client pixels
    int32_t y;
    int32_t column;  // the clicked cell, 0-based
    int32_t row;
};
static_assert(std::is_trivially_copyable_v<MouseRecord>);
static_assert(sizeof(MouseRecord) <= 20);

static_assert(sizeof(KeyRecord) <= 36);

// Background commands the window side queues for the engine's background task.
constexpr uint32_t BACKGROUND_EXECUTE = 13;  // run a program: text is its command line
constexpr int BACKGROUND_TEXT_MAX = 260;     // text bytes, terminator included

// One command for the background mailbox.
struct BackgroundRecord {
    uint32_t type;    // BACKGROUND_EXECUTE
    uint32_t count;   // how many times
    uint32_t length;  // text bytes before the terminator
    char text[BACKGROUND_TEXT_MAX];
};
static_assert(std::is_trivially_copyable_v<BackgroundRecord>);
static_assert(sizeof(BackgroundRecord) == 272);

// ---- Mailboxes ----

// Device start creates these and hands them over (the background mailbox too); until then (and for
// a null one) a send fails with the mailbox error 606.
struct InputMailboxes {
    Mailbox* key = nullptr;
    Mailbox* scanner = nullptr;
    Mailbox* mouse = nullptr;
    Mailbox* mnemonic = nullptr;
    Mailbox* background = nullptr;
};
void Win_Set_Input_Mailboxes(const InputMailboxes& boxes);
InputMailboxes Win_Get_Input_Mailboxes();
// Drops the user's keys waiting in the key mailbox (none before device start); the program's
// own keys stay for the screen they were sent to.
void Win_Flush_Keys();
// Drops every waiting key, the program's too: at the connection's end they were meant for a
// screen that has gone.
void Win_Drop_All_Keys();

// Takes the first record of a mailbox into *out. False when none waits; a message of another
// size is not a record of this type and is dropped (false).
template <typename T>
bool Win_Take_Record(Mailbox* mbx, T* out) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (mbx == nullptr || out == nullptr) return false;
    MbxMessage* buffer = nullptr;
    int length = 0;
    Mbx_Get_Msg(MBX_GET_TAKE, mbx, &buffer, &length);
    if (buffer == nullptr) return false;
    const bool whole = length == static_cast<int>(sizeof(T));
    if (whole) std::memcpy(out, Mbx_Payload(buffer), sizeof(T));
    Mbx_Free_Msg(buffer);
    return whole;
}

// ---- Senders ----
// A record a mailbox refuses is dropped: the sender logs "send message" with the error and a
// line naming the record (key code, scan text, clicked cell, mnemonic, command).

// The KeyCode of a key record: flags (Shift 1, or 0x19 when the left-Shift byte carries 0x18;
// Control 2; Alt 4), the character as one host byte, the low byte of the virtual key, 0.
KeyCode Win_Pack_Key_Code(const KeyRecord& record);

// The key filter: drops, handles or queues the key (event 0x7007). A key the program makes
// itself (the Escape that closes a host menu before a quit, a restart or an echo test) skips
// the filter and is queued as the program's, which a stall full of keys does not refuse. 0, or
// a mailbox error.
int Win_Send_Key(const KeyRecord& record, MbxSender sender = MbxSender::User);

// Queues a scan in CLIENT_SCRIPT, CLIENT_SESSION and CLIENT_HOLD_SCAN_TEST only (event
// 0x7009); in CLIENT_HOLD_SCAN_TEST with the wedge on the frame also gets UWM_SCAN_TO_DIALOG
// with the record. A scan the program makes itself (a scale reading) is sent as the
// program's, which a stall full of keys does not refuse. 0, or a mailbox error.
int Win_Send_Scan(const ScanRecord& record, MbxSender sender = MbxSender::User);

// Queues a mnemonic (event 0x700B); during a print job only the printer's own records pass
// (77, and the status request below). The program's own mnemonics (a reconnect, a session's
// end, a tile command, a print job's) are sent as the program's. 0, or a mailbox error;
// *queued (when given) tells whether it went in or was held back or refused. `order`: the
// place of the input it stands for (a click, a scan), which it keeps among the input waiting
// to leave (Mbx_Send_Msg); 0 for a place of its own.
int Win_Send_Mnemonic(const MnemonicRecord& record, MbxSender sender = MbxSender::User,
                      bool* queued = nullptr, uint64_t order = 0);
// Queues the printer's status request for the client thread (passes during a print job too),
// as the program's. 0, or a mailbox error.
int Win_Send_Printer_Status();
// The requests below may come again at every move of the window, so they go as the user's
// and leave the program's places to records that must reach the host once.
// Queues mnemonic 61. 1.
int Win_Send_Redisplay();
// Queues mnemonic 62 when the server's version is above 131: 1 when queued, 2 when held back
// (a print job runs, the mailbox is full) and owed until Win_Send_Owed_Renegotiate sends it;
// 0 for an older server.
int Win_Send_Renegotiate();
// Queues an owed renegotiation once no print job runs; true when it was queued. Client thread.
bool Win_Send_Owed_Renegotiate();
// Forgets an owed renegotiation: the session it was for has ended.
void Win_Drop_Owed_Renegotiate();
// Drops the reprints still queued (each waits for room for its job's status record): their
// jobs belonged to the session that has ended. Client thread, at the session's end.
void Win_Drop_Queued_Reprints();
// Drops every record still queued for the host (keys, scans, clicks, mnemonics, the user's and
// the program's) and an owed renegotiation: they were made for a session that has ended, and
// no other session's screen is theirs. Client thread.
void Win_Drop_Session_Input();
// A session is up (a login, a reconnect, a fast restart) on the server at this resolved
// address and port under this id: input still held for another session is dropped
// (Win_Drop_Session_Input), input held for this one stays. The address, not the server's name,
// names it, so one server spelled two ways is one. Client thread, before the session's input
// tasks run.
void Win_Input_Session_Begins(uint32_t server_address, uint16_t port,
                              const std::string& session_id);
// Queues mnemonic 85 when the server's version is above 136; 1 when it was queued.
int Win_Send_Reconnect();

// Queues a background command (event 0x700A). 0, or a mailbox error (logged "send message").
int Win_Send_Background(const BackgroundRecord& record);

// Queues a click (event 0x7008), or hands its cell to the printer's error prompt while that
// shows. 0, or a mailbox error.
int Win_Send_Mouse(const MouseRecord& record);

// For input the user typed, clicked or scanned: a send refused for want of room (601, 604)
// is answered with the double beep, as a full send window is; the sender has logged it.
// Returns rc.
int Win_Beep_If_Refused(int rc);

// ---- Wedge timer 6012 (the frame) ----

// The frame marks the time-out when timer 6012 fires...
void Wedge_Set_Time_Out_Mark();
// ...then takes the character that ends the pending sequence (0 when none is pending) and
// passes it on as a key. With the first start character '0' and more than 3 characters
// collected, the mark is cleared again, so the sequence ends as a scan.
uint8_t Wedge_Get_Start_Char();
