// The session query: before resuming a session, or after too many out-of-sync retries, the
// client asks the server whether its session still exists. The query runs beside the
// reliable transport: the record "A8~05~<id>~" goes in a raw, unnumbered data datagram from
// the query socket to the server's connect port, and the server answers "A9" with 'Y'
// (found) or 'N' (not found) at payload byte 12.
//
// The query is a state machine that the caller steps with the current tick; each step says
// at which tick the next one is due. The request is sent again every Query_Resend_Ticks
// until an answer comes or Query_Answer_Ticks have passed. Answers are read only from the
// server's address (the query socket's filter drops the rest) and by position.
//
// Client thread only. Each query opens the query socket and closes it when it ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Session statuses, as the caller's record holds them.
enum : int32_t {
    SESSION_STATUS_ERROR = 0,
    SESSION_STATUS_PENDING = 1,
    SESSION_STATUS_TIMEOUT = 2,
    SESSION_STATUS_FOUND = 3,
    SESSION_STATUS_NOTFOUND = 4,
    SESSION_STATUS_UNKNOWN = 5,
};
// The name the log prints for a status ("SESSION_STATUS_FOUND"); "?" outside 0..5.
const char* Session_Status_Name(int status);

// Query states.
enum : int {
    SESSION_QUERY_STATE_IDLE = 1,
    SESSION_QUERY_STATE_BEGIN = 2,
    SESSION_QUERY_STATE_REQUEST = 3,
    SESSION_QUERY_STATE_PROCESS = 5,
    SESSION_QUERY_STATE_ERROR = 6,
    SESSION_QUERY_STATE_TIMEOUT = 7,
    SESSION_QUERY_STATE_END = 8,
};

// Error codes.
enum : int {
    NET_ERR_QUERY_ANSWER = 120,  // a datagram on the query socket that is no usable "A9"
    NET_ERR_QUERY_READ = 149,    // the query socket could not be read
};

// Timing, in ticks of 100 ms.
constexpr uint32_t Query_Answer_Ticks = 20;  // no answer by then: time-out
constexpr uint32_t Query_Resend_Ticks = 5;   // between copies of the request

// The caller's record: its first field receives the status.
struct SessionQueryRecord {
    int32_t status = SESSION_STATUS_UNKNOWN;
};

struct SessionQuery {
    int state = SESSION_QUERY_STATE_IDLE;
    int32_t status = SESSION_STATUS_PENDING;  // the working status
    int error = 0;                            // the last error code, 0 when none
    std::string session_id;
    uint32_t deadline = 0;   // tick from which no answer means time-out
    uint32_t next_send = 0;  // tick of the next copy of the request
    int sends = 0;           // copies of the request sent
    bool finished = false;   // status stored, socket closed
};

// Opens the query socket aimed at the server's connect port (host order) for the session
// id. The error code (0 when opened); a failure ends the query with SESSION_STATUS_ERROR
// at the first step.
int Session_Query_Begin(SessionQuery* query, const char* session_id, uint32_t server_address,
                        uint16_t server_port);
// Runs the query as far as it goes at now_ticks: discards what waited on the socket before
// the request, sends it, reads answers, sends again, times out. The tick at which the next
// step is due, or nothing once the query has ended (query->status then holds the result).
// A datagram that arrives before the tick is read at the next step, whenever it comes.
std::optional<uint32_t> Session_Query_Step(SessionQuery* query, uint32_t now_ticks);
// Ends a running query at once with SESSION_STATUS_ERROR (shutdown).
void Session_Query_Cancel(SessionQuery* query);

// Runs a whole query, stepping it with the tick count and ending early when shutdown
// begins; stores the status in record. The last error code (0 when none).
int Net_Session_Query(SessionQueryRecord* record, const char* session_id, uint32_t server_address,
                      uint16_t server_port);
// Reads one datagram of the query socket (length bytes, header included) as an answer: the
// status it decides, or SESSION_STATUS_PENDING for a datagram that is no usable "A9" (logged
// and skipped).
int32_t Session_Query_Judge_Answer(const uint8_t* datagram, int length);
// Writes copies of the query datagram for session_id to the query socket. 0, or
// NET_ERR_WRITE when a write fails.
int Net_Send_Query(const char* session_id, int copies);
