// What the connect and its waits share: the connect's result codes, the record of one
// connect, and how much of a refused record a log line shows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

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
    uint32_t foreign_before = 0;  // datagrams dropped for their sender before the login left
};

// Bytes of a refused record that its log line shows.
constexpr size_t Connect_Shown_Record_Bytes = 20;
inline int Connect_Shown_Bytes(size_t length) {
    return static_cast<int>(std::min(length, Connect_Shown_Record_Bytes));
}
