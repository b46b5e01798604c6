// Session connect and login: takes the client from a started network to a running session.
// Connect_Host checks radio range, pings the server, sends the login "A0" from the connect
// socket, waits for the "A1" that names the session server, opens the session socket there,
// registers with "A3", waits for "A4", records the session and turns the reliable transport
// on. The waits are in connect_waits.h, the login's records in login_records.h; the session's
// end, the program's CRCs and the tile commands have modules of their own.
//
// Everything here runs on the client thread. Every wait runs one network pump step and reads
// the keyboard on each pass, and ends at once on the user-disconnect flag or a shutdown.
// Deadlines count ticks of 100 ms. Addresses are IPv4 in host byte order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

constexpr uint32_t Connect_Log_Reopen_Ms = 100;  // the log stays closed this long on a rename
constexpr uint32_t Connect_Ping_Ms_Per_Tick = 100;

// Above this server version the session endpoint is stored for a fast restart.
constexpr int Server_Version_Fast_Restart = 131;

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

// Bytes of a refused record that its log line shows.
constexpr size_t Connect_Shown_Record_Bytes = 20;
inline int Connect_Shown_Bytes(size_t length) {
    return static_cast<int>(std::min(length, Connect_Shown_Record_Bytes));
}

// The whole connect. 0 connected, else the failure's code; an interactive caller hands that to
// the server choice's error screen. The last key read in *key.
int Connect_Host(int silent, KeyCode* key);

// The address of the server the next connect goes to (session_identity.h): 0 when its text is
// no usable address, NET_ADDRESS_NONE for an unresolved name.
uint32_t Connect_Get_Server_Address();
