// Session connect and login: takes the client from a started network to a running session.
// Connect_Host checks radio range, pings the server, sends the login "A0" from the connect
// socket, waits for the "A1" that names the session server, opens the session socket there,
// registers with "A3", waits for "A4", records the session and turns the reliable transport
// on. The module also holds the disconnect and quit routines, the server version that the
// other modules read, and the tile command that follows a presentation-space change.
//
// Everything here runs on the client thread. Every wait runs one network pump step and reads
// the keyboard on each pass, and ends at once on the user-disconnect flag or a shutdown.
// Deadlines count ticks of 100 ms. Addresses are IPv4 in host byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "basecode/key_record.h"
#include "basecode/session_identity.h"

// Result codes of the connect.
enum : int {
    CONNECT_ERR_NO_ANSWER = 113,        // no answer to the login
    CONNECT_ERR_NO_REGISTRATION = 114,  // no answer to the registration
    CONNECT_ERR_CONNECT_SOCKET = 115,   // the connect socket cannot be opened
    CONNECT_ERR_SESSION_SOCKET = 116,   // the session socket cannot be opened
    CONNECT_ERR_ANSWER = 118,           // the answer is no usable "A1"
    CONNECT_ERR_REGISTRATION = 119,     // the registration answer is not "A4"
    CONNECT_ERR_UNRESOLVED = 122,       // the server address is unset or unresolved
    CONNECT_ERR_RADIUS = 125,           // the network login took over
    CONNECT_ERR_GPRS = 126,             // no GPRS address (no out-key pointer given)
    CONNECT_ERR_GPRS_KEY = 127,         // no GPRS address
    CONNECT_ERR_OUT_OF_RANGE = 144,     // out of radio range
    CONNECT_ERR_ABORTED = 150,          // the user (or a shutdown) ended the wait
};

// Phases of the status hook (the connect's and the out-of-sync manager's), and the codes of
// the failed phase.
enum ConnectStatusPhase : int {
    CONNECT_PHASE_STARTING = 0,
    CONNECT_PHASE_REGISTERING = 1,
    CONNECT_PHASE_CONNECTED = 2,
    CONNECT_PHASE_RUNNING = 3,
    CONNECT_PHASE_HOST_DISCONNECT = 4,
    CONNECT_PHASE_FAILED = 5,
    CONNECT_PHASE_OOS_BEGIN = 12,
    CONNECT_PHASE_OOS_MAXIMUM = 13,
    CONNECT_PHASE_OOS_END = 14,  // code: the episode's end (SyncEndCode)
    CONNECT_PHASE_OOS_ABORT = 15,
    CONNECT_PHASE_OOS_RESTART = 16,
};
enum : int {
    CONNECT_FAILED_SOCKET = 1,
    CONNECT_FAILED_ABORT = 2,
    CONNECT_FAILED_ANSWER = 3,
    CONNECT_FAILED_REGISTRATION = 4,
};

// Timing, in ticks of 100 ms.
constexpr uint32_t Connect_Dot_Interval_Ticks = 20;         // a progress dot (and a GPRS resend)
constexpr uint32_t Connect_Radius_Dot_Interval_Ticks = 50;  // a dot of the network-login wait
constexpr uint32_t Connect_Radius_Ping_Interval_Ticks = 10;
constexpr uint32_t Connect_Gprs_Poll_Ms = 100;   // between looks at the GPRS link
constexpr uint32_t Connect_Log_Reopen_Ms = 100;  // the log stays closed this long on a rename
constexpr uint32_t Connect_Ping_Ms_Per_Tick = 100;

// Server versions from which the client relies on a feature of the server.
constexpr int Server_Version_Quit_Mnemonic = 119;
constexpr int Server_Version_Fast_Restart = 131;  // above: the session endpoint is stored
constexpr int Server_Version_Tiles = 156;         // above: tile commands

// Mnemonic codes this module queues.
constexpr int32_t MNEMONIC_DEVICE_EXIT = 60;
constexpr int32_t MNEMONIC_BY_NAME = 104;

// The last disconnect code: why the session ended, read by the state machine.
enum DisconnectCode : int {
    DISCONNECT_NONE = 0,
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
    DISCONNECT_REASON_REFRESH = 11,
    DISCONNECT_REASON_SERVER_MENU = 12,
};

// Steps of modules that are not part of this one, reached through this table so that the
// connect can be built and tested before them. Each slot starts with what a client without
// that module does.
struct ConnectHooks {
    // Waits while the radio is out of range: 0 in range, 1 ended out of range (default 0).
    std::function<int()> radio_wait_in_range;
    // The GPRS link is up (default: false; the platform has no GPRS line).
    std::function<bool()> gprs_is_connected;
    // The network login: running, and found done (default: neither).
    std::function<bool()> radius_active;
    std::function<bool()> radius_done;
    // Closes the printer's handles (default: nothing).
    std::function<void()> printer_close;
    // The device type text of the login (default: device_name, else "QVWIN_DSK").
    std::function<std::string()> device_type_name;
    // The MAC a script has set, 12 hex digits; empty while none (default: empty).
    std::function<std::string()> script_mac;
    // The log name a script has prepared; empty while no script set the identity.
    std::function<std::string()> script_log_name;
    // The speech library's CRC-32 (default 0).
    std::function<uint32_t()> speech_crc;
    // Persisting changed files, the screen layer's reaction to the server version, clearing
    // the GUI state, the second session of a multi-session start after an abort (default:
    // nothing).
    std::function<void()> persist_files;
    std::function<void(int version)> server_version_known;
    std::function<void()> gui_state_clear;
    std::function<void()> multi_session_abort;
    // The status hook's listener (default: nothing).
    std::function<void(int phase, int code)> status;
    // One pass of the connect's waits (default: one network pump step).
    std::function<void()> pump_step;
};
ConnectHooks& Connect_Hooks();
void Reset_Connect_Hooks();

// One connect: built on the caller's stack by Connect_Host.
struct ConnectRecord {
    int silent = 0;
    uint32_t server_address = 0;
    uint16_t server_port = 0;
    uint32_t session_address = 0;  // from the answer
    uint16_t session_port = 0;
    char session_id[SESSION_ID_CHARS + 1] = {};  // the active session
    char session_text[16] = {};                  // the session server address as sent
    uint32_t source_address = 0;                 // where the answer came from
    uint16_t source_port = 0;
};

// The fields of an "A1" answer after the checks.
struct LoginAnswer {
    char session_id[SESSION_ID_CHARS + 1] = {};
    char address_text[16] = {};  // trailing blanks cut
    uint32_t address = 0;
    uint16_t port = 0;
    bool has_version = false;  // the answer was exactly 42 bytes
    char major[3] = {};
    char minor[3] = {};
    int build = 0;
};

// Reads an "A1" answer by position. 0, or CONNECT_ERR_ANSWER (logged) for anything else: not
// "A1", too short, a session id that is not five letters or digits, an address that is not
// dotted IPv4, a port outside 1..65535.
int Connect_Parse_Answer(const char* data, size_t length, LoginAnswer* out);

// ---- The connect ----

// The whole connect. 0 connected, else the failure's code; an interactive caller hands that to
// the server choice's error screen. The last key read in *key.
int Connect_Host(int silent, KeyCode* key);
// 1 when the GPRS address wait ended without one (time-out or abort), else 0.
int Connect_Wait_Ip_Stack(int silent, KeyCode* key);
// 0 when no network login runs; else CONNECT_ERR_NO_ANSWER, CONNECT_ERR_RADIUS or
// CONNECT_ERR_ABORTED.
int Connect_Radius_Login(int silent, KeyCode* key);
int Connect_Radius_Wait(int silent);
// The login answer wait: 0 with the session in the record, or 113, 118, 150. Closes the
// connect socket.
int Connect_Wait_Answer(ConnectRecord* record, KeyCode* key);
// The registration wait: 0, or 114, 119, 150 (the session socket then closed).
int Connect_Wait_Registration(ConnectRecord* record, KeyCode* key);
// The "A0" record for the own address text into buffer. 0, or the formatter's error.
int Connect_Build_Login(char* buffer, size_t size, size_t* length, const char* own_address);

// The CRC-32 of the running program and of the companion library, each computed once (a
// missing file counts as 0).
void Crc32_Program_File();
void Crc32_Companion_File();
uint32_t Connect_Program_Crc();
uint32_t Connect_Companion_Crc();

// ---- The session's end ----

// The host ended the session: closes it, reliable off, tells the screen. 0.
int Net_Host_Disconnect();
// The client ends the session with code: client state 14 (unless already there). 0.
int Net_Client_Disconnect(int code);
// Client state 10 with disconnect reason 11. 0.
int Client_Request_Screen_Refresh();
// Asks the server to end the session (mnemonic 60) when it understands that. 0.
int Net_Client_Quit();
// The empty hook of client stop. 0.
int Connect_Shutdown();
// Called at each stage with the phase and its code. 0.
int Connect_Status_Hook(int phase, int code);

// The last disconnect code: set by the disconnect routines and the out-of-sync manager, read
// and reset by the client state machine.
int Connect_Get_Disconnect_Code();
void Connect_Set_Disconnect_Code(int code);
// The code the status hook gets at the next host disconnect.
void Connect_Set_Disconnect_Reason(int reason);
int Connect_Get_Disconnect_Reason();

// ---- Values kept for the other modules ----

// The address of the server the next connect goes to (session_identity.h): 0 when its text is
// no usable address, NET_ADDRESS_NONE for an unresolved name.
uint32_t Connect_Get_Server_Address();
// Set from the start of a connect until the screen state is reset.
bool Connect_In_Progress();

// ---- Tiles ----

void Connect_Reset_Screen_State();
// The step after every presentation-space change.
void Connect_Send_Tile_Cmd();
void Connect_Set_Tiles_Enabled(bool on);
// The tile the connect shows (zelkotile_startup_id until one is set).
void Connect_Set_Tile_Name(const char* name);
void Connect_Set_Tile_Switch(bool pending, int value);
bool Connect_Get_Tile_Switch(int* value);
// A tile command has gone to the server since the last screen-state reset.
bool Connect_Tile_Cmd_Sent();
