#include "network/session_query.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "basecode/engine_state.h"
#include "basecode/err_report.h"
#include "basecode/logger.h"
#include "basecode/wakeup_event.h"
#include "network/host_record.h"
#include "network/packet_transport.h"
#include "network/udp_sockets.h"
#include "platform/clock.h"

namespace {

// How often Net_Session_Query steps the query while it waits (milliseconds of the clock).
constexpr uint32_t Query_Poll_Ms = 10;

// Datagrams one step reads before it yields, so a flood cannot hold the client thread.
constexpr int Reads_Per_Step = 32;

// The request record is formatted into at most this many characters.
constexpr size_t Query_Record_Max_Chars = 13;

// Bytes of a datagram that is no usable answer shown in its log line.
constexpr size_t Answer_Shown_Bytes = 20;

// Signed distance between two tick counts, so a wrap of the count does not matter.
bool Query_Tick_Reached(uint32_t now, uint32_t tick) {
    return static_cast<int32_t>(now - tick) >= 0;
}

const char* State_Name(int state) {
    switch (state) {
        case SESSION_QUERY_STATE_IDLE:
            return "SESSION_QUERY_STATE_IDLE";
        case SESSION_QUERY_STATE_BEGIN:
            return "SESSION_QUERY_STATE_BEGIN";
        case SESSION_QUERY_STATE_REQUEST:
            return "SESSION_QUERY_STATE_REQUEST";
        case SESSION_QUERY_STATE_PROCESS:
            return "SESSION_QUERY_STATE_PROCESS";
        case SESSION_QUERY_STATE_ERROR:
            return "SESSION_QUERY_STATE_ERROR";
        case SESSION_QUERY_STATE_TIMEOUT:
            return "SESSION_QUERY_STATE_TIMEOUT";
        case SESSION_QUERY_STATE_END:
            return "SESSION_QUERY_STATE_END";
        default:
            return "?";
    }
}

// Moves to state and logs its line, as each state does when it is entered.
void Enter(SessionQuery* q, int state) {
    q->state = state;
    LOG_DEBUG_MASK(DEBUG_SYNC, "query state==%s\n", State_Name(state));
}

// Keeps an open session's transport served while the query waits: what arrives is handed in,
// what is due is written. Skipped when the transport reads the query socket itself, which
// would take the answer away.
void Serve_Transport() {
    UdpSocket* rx = Net_Transport_Rx_Socket();
    if (rx == nullptr || rx == Net_Query_Rx_Socket()) return;
    while (Net_Receive_Step_Deferred()) {
    }
    Net_Transport_Step();
}

// One datagram from the query socket into buffer (NET_DATAGRAM_MAX + 1 bytes, left
// zero-terminated): its length, 0 when none.
int Read_Query(uint8_t* buffer) {
    UdpSocket* socket = Net_Query_Rx_Socket();
    if (socket == nullptr) return 0;
    const int n = Net_Sock_Read(socket, nullptr, nullptr, buffer, NET_DATAGRAM_MAX);
    buffer[n > 0 ? n : 0] = 0;
    return n;
}

// What waited on the socket before the request answers nothing that was asked.
void Flush_Stale() {
    uint8_t buffer[NET_DATAGRAM_MAX + 1];
    for (int i = 0; i < Reads_Per_Step; ++i) {
        Serve_Transport();
        const int n = Read_Query(buffer);
        if (n <= 0) return;
        const NetPacketHeader h =
            n >= NET_HEADER_BYTES ? Net_Header_Read(buffer) : NetPacketHeader{};
        const char* data =
            reinterpret_cast<const char*>(buffer) + (n >= NET_HEADER_BYTES ? NET_HEADER_BYTES : n);
        LOG_DEBUG_MASK(DEBUG_RECEIVE, "<Q cs=%04X, locs=%04X, ts=%04X, len=%u, d=|%.40s|\n", h.cs,
                       h.locs, Net_Get_Sequence_State().sent_mark, static_cast<unsigned>(n), data);
    }
}

// Sends the request and sets when it goes again.
bool Send_Request(SessionQuery* q, uint32_t now) {
    const int rc = Net_Send_Query(q->session_id.c_str(), 1);
    if (rc != 0) {
        q->error = rc;
        return false;
    }
    ++q->sends;
    q->next_send = now + Query_Resend_Ticks;
    return true;
}

// The waiting state: reads answers; when none decided, times out or sends again.
void Net_Query_Process(SessionQuery* q, uint32_t now) {
    uint8_t buffer[NET_DATAGRAM_MAX + 1];
    for (int i = 0; i < Reads_Per_Step; ++i) {
        Serve_Transport();
        const int n = Read_Query(buffer);
        if (n < 0) {
            q->error = ERR_REPORT(NET_ERR_QUERY_READ, "len=%d\n", n);
            Enter(q, SESSION_QUERY_STATE_ERROR);
            return;
        }
        if (n == 0) break;
        const int32_t status = Session_Query_Judge_Answer(buffer, n);
        if (status != SESSION_STATUS_PENDING) {
            q->status = status;
            Enter(q, SESSION_QUERY_STATE_END);
            return;
        }
    }
    if (Query_Tick_Reached(now, q->deadline)) {
        LOG_DEBUG_MASK(DEBUG_SYNC, "query state==SESSION_QUERY_STATE_TIMEOUT\n");
        Enter(q, SESSION_QUERY_STATE_TIMEOUT);
        return;
    }
    if (!Query_Tick_Reached(now, q->next_send)) return;
    LOG_DEBUG_MASK(DEBUG_SYNC, "session status==SESSION_STATUS_PENDING\n");
    if (!Send_Request(q, now)) {
        LOG_DEBUG_MASK(DEBUG_SYNC, "next query state==SESSION_QUERY_STATE_ERROR\n");
        Enter(q, SESSION_QUERY_STATE_ERROR);
        return;
    }
    LOG_DEBUG_MASK(DEBUG_SYNC, "next query state==SESSION_QUERY_STATE_PROCESS\n");
    Enter(q, SESSION_QUERY_STATE_PROCESS);
}

void Finish(SessionQuery* q) {
    q->finished = true;
    Log_Info("session status==%s\n", Session_Status_Name(q->status));
    Net_Close_Query();
}

}  // namespace

const char* Session_Status_Name(int status) {
    switch (status) {
        case SESSION_STATUS_ERROR:
            return "SESSION_STATUS_ERROR";
        case SESSION_STATUS_PENDING:
            return "SESSION_STATUS_PENDING";
        case SESSION_STATUS_TIMEOUT:
            return "SESSION_STATUS_TIMEOUT";
        case SESSION_STATUS_FOUND:
            return "SESSION_STATUS_FOUND";
        case SESSION_STATUS_NOTFOUND:
            return "SESSION_STATUS_NOTFOUND";
        case SESSION_STATUS_UNKNOWN:
            return "SESSION_STATUS_UNKNOWN";
        default:
            return "?";
    }
}

int32_t Session_Query_Judge_Answer(const uint8_t* datagram, int length) {
    // Shorter than a header: no payload at all.
    const bool whole = datagram != nullptr && length >= NET_HEADER_BYTES;
    const char* payload = whole ? reinterpret_cast<const char*>(datagram) + NET_HEADER_BYTES : "";
    const size_t payload_length = whole ? static_cast<size_t>(length - NET_HEADER_BYTES) : 0;
    std::string_view flag;
    if (!Record_Has_Code(payload, payload_length, RECORD_QUERY_ANSWER) ||
        Record_Bytes_At(payload, payload_length, QUERY_ANSWER_FLAG_OFFSET, 1, &flag) != 0) {
        // Only the datagram's own bytes are shown: it need not end in a zero.
        ERR_REPORT(NET_ERR_QUERY_ANSWER, "in_buf=|%.*s|\n",
                   static_cast<int>(std::min<size_t>(payload_length, Answer_Shown_Bytes)), payload);
        return SESSION_STATUS_PENDING;
    }
    if (flag[0] == 'Y') {
        LOG_DEBUG_MASK(DEBUG_SYNC, "session status==SESSION_QUERY_STATE_FOUND\n");
        return SESSION_STATUS_FOUND;
    }
    if (flag[0] == 'N') {
        LOG_DEBUG_MASK(DEBUG_SYNC, "session status==SESSION_QUERY_STATE_NOTFOUND\n");
        return SESSION_STATUS_NOTFOUND;
    }
    LOG_DEBUG_MASK(DEBUG_SYNC, "session status==SESSION_QUERY_STATE_UNKNOWN\n");
    return SESSION_STATUS_UNKNOWN;
}

int Session_Query_Begin(SessionQuery* query, const char* session_id, uint32_t server_address,
                        uint16_t server_port) {
    if (query == nullptr) return NET_ERR_CONNECT_SOCKET;
    *query = SessionQuery{};
    query->session_id = session_id != nullptr ? session_id : "";
    Enter(query, SESSION_QUERY_STATE_IDLE);
    Enter(query, SESSION_QUERY_STATE_BEGIN);
    const int rc = Net_Open_Query(server_address, server_port);
    if (rc != 0) {
        Log_Info("err: Net_Open_Query()=%d\n", rc);
        query->error = rc;
        Enter(query, SESSION_QUERY_STATE_ERROR);
    }
    return rc;
}

std::optional<uint32_t> Session_Query_Step(SessionQuery* q, uint32_t now_ticks) {
    if (q == nullptr || q->finished) return std::nullopt;
    for (;;) {
        switch (q->state) {
            case SESSION_QUERY_STATE_BEGIN:
                Flush_Stale();
                Enter(q, SESSION_QUERY_STATE_REQUEST);
                break;
            case SESSION_QUERY_STATE_REQUEST:
                if (!Send_Request(q, now_ticks)) {
                    Enter(q, SESSION_QUERY_STATE_ERROR);
                    break;
                }
                q->deadline = now_ticks + Query_Answer_Ticks;
                Enter(q, SESSION_QUERY_STATE_PROCESS);
                break;
            case SESSION_QUERY_STATE_PROCESS:
                Net_Query_Process(q, now_ticks);
                if (q->state == SESSION_QUERY_STATE_PROCESS) {
                    // Still waiting: due at the next copy, or at the deadline if sooner.
                    return Query_Tick_Reached(q->next_send, q->deadline) ? q->deadline
                                                                         : q->next_send;
                }
                break;
            case SESSION_QUERY_STATE_ERROR:
                q->status = SESSION_STATUS_ERROR;
                Finish(q);
                return std::nullopt;
            case SESSION_QUERY_STATE_TIMEOUT:
                q->status = SESSION_STATUS_TIMEOUT;
                Finish(q);
                return std::nullopt;
            case SESSION_QUERY_STATE_END:
                Finish(q);
                return std::nullopt;
            default:
                // A query that was never begun has nothing to run.
                q->status = SESSION_STATUS_ERROR;
                q->finished = true;
                return std::nullopt;
        }
    }
}

void Session_Query_Cancel(SessionQuery* query) {
    // A query that was never begun holds no socket.
    if (query == nullptr || query->finished || query->state == SESSION_QUERY_STATE_IDLE) return;
    Enter(query, SESSION_QUERY_STATE_ERROR);
    query->status = SESSION_STATUS_ERROR;
    Finish(query);
}

int Net_Session_Query(SessionQueryRecord* record, const char* session_id, uint32_t server_address,
                      uint16_t server_port) {
    if (record != nullptr) record->status = SESSION_STATUS_UNKNOWN;
    SessionQuery query;
    Session_Query_Begin(&query, session_id, server_address, server_port);
    while (Session_Query_Step(&query, Timer_Get_Ticks()).has_value()) {
        if (Engine_Stop_Requested()) {
            Session_Query_Cancel(&query);
            break;
        }
        if (!Engine_Sleep_Ms(Query_Poll_Ms)) {
            Session_Query_Cancel(&query);
            break;
        }
    }
    if (record != nullptr) record->status = query.status;
    return query.error;
}

int Net_Send_Query(const char* session_id, int copies) {
    char record[Query_Record_Max_Chars + 1] = {};
    size_t length = 0;
    const int rc = Record_Format_Session_Query(record, sizeof(record), &length, session_id);
    if (rc != 0)
        return ERR_REPORT(rc, "session id=|%.20s|\n", session_id != nullptr ? session_id : "");
    LOG_DEBUG_MASK(DEBUG_TRANSMIT, "admin_sent=|%s|\n", record);

    // Unnumbered and plain: the query lives outside the session's sequence and cipher.
    uint8_t datagram[NET_HEADER_BYTES + sizeof(record)] = {};
    Net_Header_Write(datagram, NetPacketHeader{NET_MAGIC, NET_KIND_DATA, 0, 0});
    std::memcpy(datagram + NET_HEADER_BYTES, record, length);
    const int datagram_length = static_cast<int>(NET_HEADER_BYTES + length + 1);  // and the zero

    UdpSocket* socket = Net_Query_Tx_Socket();
    for (int i = 0; i < copies; ++i) {
        // No socket is a failed write too, without the link-gone verdict a write would give.
        const int sent = socket != nullptr ? Net_Sock_Write(socket, datagram, datagram_length) : -1;
        if (sent < 0) return ERR_REPORT(NET_ERR_WRITE, "Net_Sock_Write()=%d\n", sent);
    }
    return 0;
}
