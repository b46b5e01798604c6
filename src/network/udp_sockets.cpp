/*
 * Opens, reads, writes and closes the client's UDP sockets, decides which socket serves which
 * role, and works out the client's own IP and MAC address. Login and queries share the session
 * block's connect socket; opening a session then binds the session socket to the local port the
 * connect socket had and moves the transport roles to it. A read takes datagrams from the record's
 * mailbox if it has one, otherwise from the socket, and passes both through the same size and
 * sender checks. Socket records hold addresses in network byte order, while the adapter record and
 * the address getters mostly use host order.
 */
#include "network/udp_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/err_report.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/unicode.h"
#include "network/packet_transport.h"
#include "network/receive_threads.h"
#include "network/session_block.h"
#include "platform/device_registry.h"
#include "platform/net_adapters.h"

namespace {

// The receive buffer holds a server's whole window while the receive thread waits for room in
// its mailbox: up to 32 datagrams of up to NET_DATAGRAM_MAX bytes in flight. The kernel charges
// each datagram its whole buffer (the data rounded up to a power of two) and its bookkeeping,
// which this allows for. The system may grant less.
constexpr int Server_Window_Datagrams = NET_PRINTER_WINDOW;
constexpr int Kernel_Datagram_Overhead_Bytes = 1536;
constexpr int Receive_Buffer_Bytes =
    Server_Window_Datagrams * (NET_DATAGRAM_MAX + Kernel_Datagram_Overhead_Bytes);
// Datagrams one read may drop (foreign or oversize) before it gives up for this call, so
// a flood cannot hold the client thread.
constexpr int Read_Drop_Limit = 32;
// Characters of a MAC text that are looked at.
constexpr int Mac_Text_Max = 30;

constexpr uint32_t Address_Rejected_1 = 0xC0A83765;  // 192.168.55.101
constexpr uint32_t Address_Rejected_2 = 0xC0A83766;  // 192.168.55.102

// The pointers are borrowed from the session block's two socket records, and null means that no
// socket has the role. Several roles can point at one record. The port outlives the connect
// socket's close, because Net_Open_Session binds to it later.
struct SocketRoles {
    UdpSocket* transport_tx = nullptr;
    UdpSocket* transport_rx = nullptr;
    UdpSocket* query_tx = nullptr;
    UdpSocket* query_rx = nullptr;
    UdpSocket* session_thread = nullptr;
    uint16_t session_port = 0;  // host order: the connect socket's bound port
};
SocketRoles g_roles;

// Both counters run across all socket records and are raised in Net_Sock_Read alone, so a datagram
// still waiting in a mailbox is not counted yet.
uint32_t g_foreign = 0;   // datagrams dropped for their sender
uint32_t g_oversize = 0;  // datagrams dropped for their length
int g_last_write_error = 0;

NetAdapterRecord g_adapter;
// A failed adapter read, or one without a MAC, leaves the device MAC at its last value.
// Net_Set_Mac_From_Text chooses between this copy and the configured one by its store argument.
uint8_t g_device_mac[6] = {};      // read from the adapter
uint8_t g_configured_mac[6] = {};  // from the device UID or a setting
uint8_t g_record_mac[6] = {};      // the configuration record's copy

// Clears a role only while it still points at the record being closed, so closing the connect
// socket leaves the transport roles alone once a session has taken them.
void Clear_If(UdpSocket*& reference, const UdpSocket* record) {
    if (reference == record) reference = nullptr;
}

// Address and port must be in network byte order, the order in which the record keeps its
// endpoints. RemoteAddress deliberately ignores the port; an answer from a different one is let
// through and logged once by Net_Sock_Read.
bool Source_Allowed(const UdpSocket& s, uint32_t address, uint16_t port) {
    switch (s.filter) {
        case SourceFilter::Any:
            return true;
        case SourceFilter::RemoteAddress:
            return address == s.remote_address;
        case SourceFilter::RemoteEndpoint:
            return address == s.remote_address && port == s.remote_port;
        case SourceFilter::Peer:
            return address == s.peer_address && port == s.peer_port;
    }
    return false;
}

// What one attempt at reading gave.
enum class Got { Nothing, Datagram, Empty, Oversize };

Got Read_From_Socket(UdpSocket& s, uint32_t* address, uint16_t* port, uint8_t* buffer, int size,
                     int* length) {
    // A timeout of 0 makes this a pure check, so the caller is not held when nothing has arrived.
    pollfd ready{s.socket, POLLIN, 0};
    if (s.socket < 0 || poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0)
        return Got::Nothing;
    sockaddr_in from{};
    iovec part{buffer, static_cast<size_t>(size)};
    msghdr header{};
    header.msg_name = &from;
    header.msg_namelen = sizeof(from);
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    // MSG_TRUNC makes the call return the datagram's real length, so an oversize one is
    // seen and dropped instead of being taken cut short.
    const ssize_t got = recvmsg(s.socket, &header, MSG_DONTWAIT | MSG_TRUNC);
    // A datagram that poll announced can be gone by the time of the read, which shows as EAGAIN
    // and is not worth a log line.
    if (got < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            LOG_DEBUG_MASK(DEBUG_RECEIVE, "err: recvfrom(), wsaerr=0x%08x\n",
                           static_cast<unsigned>(errno));
        return Got::Nothing;
    }
    // With MSG_TRUNC a 700-byte datagram read into 640 bytes returns 700, so this comparison
    // catches it. The kernel has removed it from its queue by then, so the next attempt sees the
    // next datagram.
    if (got > size || (header.msg_flags & MSG_TRUNC) != 0) {
        Log_Info("err: packet size. %u!=%u\n", static_cast<unsigned>(got),
                 static_cast<unsigned>(size));
        return Got::Oversize;
    }
    if (got == 0) return Got::Empty;
    *address = from.sin_addr.s_addr;
    *port = from.sin_port;
    *length = static_cast<int>(got);
    return Got::Datagram;
}

// The mailbox counterpart of Read_From_Socket, with the same results. Once a message has been
// taken this function owns it, so every later way out must free it.
Got Read_From_Mailbox(UdpSocket& s, uint32_t* address, uint16_t* port, uint8_t* buffer, int size,
                      int* length) {
    MbxMessage* message = nullptr;
    int message_length = 0;
    const int rc = Mbx_Get_Msg(MBX_GET_TAKE, s.mailbox, &message, &message_length);
    if (rc != 0) {
        Err_Report_At(__LINE__, __FILE__)(rc, "Mbx_Get_Msg()\n");
        return Got::Nothing;
    }
    if (message == nullptr) return Got::Nothing;
    // The take has opened a place in the mailbox, and the receive thread may be waiting for one.
    // This comes before the record is checked, because the place is free even when the record is
    // then dropped.
    Receive_Room_Made(&s);
    // The header is copied out; the data goes straight from the message into the buffer.
    constexpr size_t header_bytes = offsetof(DatagramRecord, data);
    const uint8_t* const payload = Mbx_Payload(message);
    DatagramRecord header;
    const size_t have = message_length > 0 ? static_cast<size_t>(message_length) : 0;
    // This check must stay ahead of the length test below: the sizes are unsigned, and subtracting
    // the header from a shorter message would wrap to a huge number.
    if (have < header_bytes) {
        Mbx_Free_Msg(message);
        return Got::Empty;
    }
    std::memcpy(&header, payload, header_bytes);
    const int32_t n = header.length;
    Got got = Got::Datagram;
    // The claimed length is tested for zero and below first, since the casts further down would
    // turn a negative one into a very large size.
    if (n <= 0) {
        got = Got::Empty;
    } else if (n > DATAGRAM_MAX_BYTES || n > size) {
        Log_Info("err: packet size. %u!=%u\n", static_cast<unsigned>(n),
                 static_cast<unsigned>(size));
        got = Got::Oversize;
    } else if (static_cast<size_t>(n) > have - header_bytes) {
        // For example, with a 12-byte header a 100-byte message has 88 bytes of data; if its
        // header claims 200, copying would run past the message.
        got = Got::Empty;  // a record cut short of the length it claims carries nothing usable
    } else {
        std::memcpy(buffer, payload + header_bytes, static_cast<size_t>(n));
        *address = header.source_address;
        *port = header.source_port;
        *length = n;
    }
    Mbx_Free_Msg(message);
    return got;
}

// Needed because a bind to port 0 lets the system choose; the real number is known only
// afterwards. Returns host byte order, or 0 when the query fails.
uint16_t Bound_Port(int fd) {
    sockaddr_in at{};
    socklen_t size = sizeof(at);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) return 0;
    return ntohs(at.sin_port);
}

// Takes host byte order, as the two constants are written. Loopback is not rejected here, which
// lets Net_Get_Client_Ip return it and Check_Duplicate_Address react to it.
bool Address_Rejected(uint32_t a) {
    return a == 0 || a == NET_ADDRESS_NONE || a == Address_Rejected_1 || a == Address_Rejected_2;
}

// A device whose address another device holds is left with the loopback address. The adapter
// may still be settling, so it is read again a few times before that is logged.
constexpr int Duplicate_Address_Reads = 3;
constexpr uint32_t Duplicate_Address_Read_Ms = 1000;

// The terminating zero also gives -1, which Net_Mac_From_Hex relies on for text that ends in the
// middle of a pair.
int Hex_Digit_Value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Asks for a receive buffer that holds a server's window, and says so when the system grants
// less (its limit for a process, net.core.rmem_max, is below it): a burst may then be lost.
void Size_Receive_Buffer(int fd) {
    const int asked = Receive_Buffer_Bytes;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof(asked)) != 0) {
        Log_Info("err: setsockopt(SO_RCVBUF), wsaerr=0x%08x\n", static_cast<unsigned>(errno));
        return;
    }
    // Linux reports back twice the size it accepted, the extra being for its bookkeeping. The line
    // is therefore logged only when the system's limit is below half of what was asked.
    int granted = 0;
    socklen_t size = sizeof(granted);
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &size) == 0 && granted < asked)
        Log_Info("net: receive buffer of %d bytes, a full window needs %d\n", granted, asked);
}

// The session socket's full close: the thread first, so it never reads a closed number.
void Close_Session_Socket(UdpSocket& s) {
    Event_Session_Stop();
    Event_Session_Shutdown();
    Net_Sock_Close(&s);
    // The flush comes last, when the thread has been stopped and the socket closed, so that
    // nothing can add to the mailbox after it.
    if (s.mailbox != nullptr) Mbx_Flush_Mail_Box(s.mailbox);
}

}  // namespace

// ---- Socket records ----

int Net_Sock_Open(UdpSocket* record, uint16_t local_port, uint32_t remote_address,
                  uint16_t remote_port) {
    // Takes the remote address and both ports in host byte order and stores the remote endpoint in
    // network order. Returns 1 on success and 0 on failure; a failed open leaves the record closed
    // with filter Any. The filter is reset on each open, so a caller that wants a narrower one
    // sets it afterwards, as the Net_Open functions do.
    if (record == nullptr) return 0;
    // Reopening an open record closes the old descriptor first, which would otherwise leak. This
    // does not stop a receive thread; Net_Open_Session does that itself beforehand.
    if (record->socket >= 0) Net_Sock_Close(record);
    record->socket = -1;
    record->local_port = 0;
    record->filter = SourceFilter::Any;
    LOG_DEBUG_MASK(DEBUG_TRANSMIT, "net: open server port=%d\n", remote_port);

    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        Log_Info("err: could not create socket\n");
        return 0;
    }
    const auto share_port = [fd] {
        const int on = 1;
        if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0)
            Log_Info("err: setsockopt(SO_REUSEADDR), wsaerr=0x%08x\n",
                     static_cast<unsigned>(errno));
    };
    // Linux hands a sharing bind to port 0 a port that another sharing socket holds, which
    // then takes this socket's datagrams: a port the system chooses is shared only once bound.
    if (local_port != 0) share_port();
    // Done before the bind, so no datagram can arrive while the buffer still has its default size.
    Size_Receive_Buffer(fd);

    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    at.sin_port = htons(local_port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0) {
        Log_Info("err: bind(), wsaerr=0x%08x\n", static_cast<unsigned>(errno));
        close(fd);
        return 0;
    }
    LOG_DEBUG_MASK(DEBUG_RECEIVE, "net: bind() ip=ANY, port=%d\n", local_port);
    if (local_port == 0) share_port();

    record->socket = fd;
    // Asked from the system rather than copied from local_port: when 0 was requested, this is
    // where the chosen port becomes known, and Net_Open_Connect passes it on to the session.
    record->local_port = Bound_Port(fd);
    record->remote_address = htonl(remote_address);
    record->remote_port = htons(remote_port);
    record->run.store(false);
    // A kept mailbox must not hand the new socket what came for the old one.
    if (record->mailbox != nullptr) Mbx_Flush_Mail_Box(record->mailbox);
    return 1;
}

// Returns the length of the first acceptable datagram, or 0 when there is none. The source address
// and port come back in network byte order, and either pointer may be null. Too long or foreign
// datagrams are counted and skipped within the same call.
int Net_Sock_Read(UdpSocket* record, uint32_t* source_address, uint16_t* source_port,
                  uint8_t* buffer, int size) {
    if (record == nullptr || buffer == nullptr || size <= 0) return 0;
    // After 32 dropped datagrams in a row the call returns 0 even if a wanted one is next in the
    // queue; the next call carries on from there.
    for (int attempt = 0; attempt < Read_Drop_Limit; ++attempt) {
        uint32_t address = 0;
        uint16_t port = 0;
        int length = 0;
        const Got got = record->mailbox != nullptr
                            ? Read_From_Mailbox(*record, &address, &port, buffer, size, &length)
                            : Read_From_Socket(*record, &address, &port, buffer, size, &length);
        // An empty datagram ends the call just as an empty queue does, so a result of 0 does not
        // prove that nothing is left to read.
        if (got == Got::Nothing || got == Got::Empty) return 0;
        if (got == Got::Oversize) {
            ++g_oversize;
            continue;
        }
        if (!Source_Allowed(*record, address, port)) {
            ++g_foreign;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &address, text, sizeof(text));
            if (record->filter == SourceFilter::Peer && !record->stranger_logged) {
                // A session hears one endpoint; the first stranger is worth a line.
                record->stranger_logged = true;
                Log_Info("net: datagram from %s:%u dropped, the session's server is port %u\n",
                         text, static_cast<unsigned>(ntohs(port)),
                         static_cast<unsigned>(ntohs(record->peer_port)));
            }
            LOG_DEBUG_MASK(DEBUG_RECEIVE, "net: foreign datagram dropped, from=%s:%u, len=%d\n",
                           text, static_cast<unsigned>(ntohs(port)), length);
            // The data was copied into the caller's buffer before the sender was known, so a
            // rejected datagram's bytes are wiped and cannot be mistaken for an answer.
            std::memset(buffer, 0, static_cast<size_t>(length));
            continue;
        }
        // Only noted, not acted on: the record's remote port stays as it was, so Net_Sock_Write
        // keeps sending to the original port.
        if (port != record->remote_port && !record->port_change_logged &&
            record->filter == SourceFilter::RemoteAddress) {
            record->port_change_logged = true;
            Log_Info("net: answer from port %u, sent to %u\n", static_cast<unsigned>(ntohs(port)),
                     static_cast<unsigned>(ntohs(record->remote_port)));
        }
        if (source_address != nullptr) *source_address = address;
        if (source_port != nullptr) *source_port = port;
        return length;
    }
    return 0;
}

int Net_Sock_Write(UdpSocket* record, const void* bytes, int length) {
    // A null record is passed on instead of being handled here, so it takes the same path as other
    // failures: logged, remembered as the last error, and answered with -1.
    if (record == nullptr) return Net_Sock_Write_To(record, 0, 0, bytes, length);
    return Net_Sock_Write_To(record, record->remote_address, record->remote_port, bytes, length);
}

// Address and port are in network byte order, unlike those given to Net_Sock_Open. Returns the
// bytes sent, or -1 on failure. A length of 0 is allowed and sends an empty datagram.
int Net_Sock_Write_To(UdpSocket* record, uint32_t address, uint16_t port, const void* bytes,
                      int length) {
    ssize_t sent = -1;
    // The starting value stands when the arguments are bad and sendto is not reached, so such a
    // call is reported like a write to a closed socket.
    int error = EBADF;
    if (record != nullptr && bytes != nullptr && length >= 0) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = address;
        to.sin_port = port;
        sent = sendto(record->socket, bytes, static_cast<size_t>(length), 0,
                      reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        // Saved at once, because the logging below may change errno. It has a meaning only when
        // sendto failed.
        error = errno;
    }
    if (sent >= 0) return static_cast<int>(sent);
    g_last_write_error = error;
    Log_Info("sendto() wsaerr=0x%08x\n", static_cast<unsigned>(error));
    // The transport, whose write this was, tells the sync manager that the link is gone.
    if (error == ENETUNREACH || error == EHOSTUNREACH || error == ENETDOWN)
        Log_Info("net: host unreachable - disconnecting from session\n");
    else if (error == EBADF || error == ENOTSOCK)
        Log_Info("net: not a socket - disconnecting from session\n");
    return -1;
}

// The error of the latest failed write on any record; a later successful write does not clear it.
int Net_Sock_Last_Error() {
    return g_last_write_error;
}

// Can be called again on a closed record. The remote endpoint, filter and mailbox stay in place,
// and what the mailbox holds is not flushed here but by the next open or by Close_Session_Socket.
void Net_Sock_Close(UdpSocket* record) {
    if (record == nullptr) return;
    LOG_DEBUG_MASK(DEBUG_SYNC, "net: client close port=%u\n", record->local_port);
    record->run.store(false);
    if (record->socket >= 0) {
        shutdown(record->socket, SHUT_RDWR);
        close(record->socket);  // an error here leaves nothing to undo
    }
    record->socket = -1;
    record->local_port = 0;
}

int Net_Set_Socket_Mailbox(UdpSocket* record, Mailbox* mailbox) {
    if (record != nullptr) record->mailbox = mailbox;
    return 0;
}

// Counts messages in the mailbox, not datagrams still in the kernel's buffer. Some of them may yet
// be dropped by Net_Sock_Read, so a count above 0 does not promise a datagram.
int Net_Sock_Pending(const UdpSocket* record) {
    if (record == nullptr) return 0;
    return Mbx_Get_Count(record->mailbox);
}

// Expects network byte order, so the source that Net_Sock_Read returned can be passed in
// unchanged. The hold lasts until the record is opened again, which sets the filter back to Any.
void Net_Sock_Hold_To_Peer(UdpSocket* record, uint32_t address, uint16_t port) {
    if (record == nullptr) return;
    record->peer_address = address;
    record->peer_port = port;
    record->stranger_logged = false;
    record->filter = SourceFilter::Peer;
}

void Net_Sock_Get_Drops(uint32_t* foreign, uint32_t* oversize) {
    if (foreign != nullptr) *foreign = g_foreign;
    if (oversize != nullptr) *oversize = g_oversize;
}

void Net_Sock_Reset_Drops() {
    g_foreign = 0;
    g_oversize = 0;
}

// ---- Socket roles ----

int Net_Open_Connect(uint32_t server_address, uint16_t server_port) {
    SessionBlock* block = Session_Block();
    if (block == nullptr) return NET_ERR_CONNECT_SOCKET;
    UdpSocket& s = block->connect_socket;
    const auto local = static_cast<uint16_t>(Config_Working()->client_session_port);
    if (Net_Sock_Open(&s, local, server_address, server_port) == 0) return NET_ERR_CONNECT_SOCKET;
    s.filter = SourceFilter::RemoteAddress;
    // The session socket must use the same local port. If the configured port is 0 and the system
    // picks 51000, then 51000 is kept here and Net_Open_Session binds to it.
    g_roles.session_port = s.local_port;
    Log_Info("client port=%u\n", g_roles.session_port);
    g_roles.transport_tx = g_roles.transport_rx = &s;
    g_roles.query_tx = g_roles.query_rx = &s;
    return 0;
}

int Net_Close_Connect() {
    SessionBlock* block = Session_Block();
    if (block == nullptr) return 0;
    UdpSocket* s = &block->connect_socket;
    Net_Sock_Close(s);
    Clear_If(g_roles.transport_tx, s);
    Clear_If(g_roles.transport_rx, s);
    Clear_If(g_roles.query_tx, s);
    Clear_If(g_roles.query_rx, s);
    return 0;
}

int Net_Open_Query(uint32_t server_address, uint16_t server_port) {
    SessionBlock* block = Session_Block();
    if (block == nullptr) return NET_ERR_CONNECT_SOCKET;
    // The query uses the same record as the connect, so opening one closes a connect socket that
    // is still open. Only the query roles are set, and the remembered session port does not
    // change.
    UdpSocket& s = block->connect_socket;
    const auto local = static_cast<uint16_t>(Config_Working()->client_query_port);
    if (Net_Sock_Open(&s, local, server_address, server_port) == 0) return NET_ERR_CONNECT_SOCKET;
    s.filter = SourceFilter::RemoteAddress;
    LOG_DEBUG_MASK(DEBUG_SYNC, "net: query port=%u\n", s.local_port);
    g_roles.query_tx = g_roles.query_rx = &s;
    return 0;
}

int Net_Close_Query() {
    SessionBlock* block = Session_Block();
    if (block == nullptr) return 0;
    UdpSocket* s = &block->connect_socket;
    Net_Sock_Close(s);
    Clear_If(g_roles.query_tx, s);
    Clear_If(g_roles.query_rx, s);
    return 0;
}

int Net_Open_Session(uint32_t server_address, uint16_t session_port) {
    SessionBlock* block = Session_Block();
    if (block == nullptr) return NET_ERR_SESSION_SOCKET;
    UdpSocket& s = block->session_socket;
    // An open session is closed in full here, because the close inside Net_Sock_Open would take
    // the descriptor away while the receive thread was still using it.
    if (s.socket >= 0) Close_Session_Socket(s);
    // Relies on an earlier Net_Open_Connect for the port. Without one it is 0 and the system
    // chooses a port.
    if (Net_Sock_Open(&s, g_roles.session_port, server_address, session_port) == 0)
        return NET_ERR_SESSION_SOCKET;
    // The session server may answer from another port of its address.
    s.filter = SourceFilter::RemoteAddress;
    // Opening a record does not reset this flag, so it is cleared here to let each session log its
    // own port change.
    s.port_change_logged = false;
    // The receive side must know the socket before its thread is started on the next line.
    Receive_Set_Session_Socket(&s);
    if (Event_Session_Start() != 0) {
        // Without its thread nothing would ever fill the socket's mailbox.
        Close_Session_Socket(s);
        return NET_ERR_SESSION_SOCKET;
    }
    // The transport roles move over only after the thread has started; until then they stay with
    // the connect socket. The query roles are not touched.
    g_roles.transport_tx = g_roles.transport_rx = &s;
    g_roles.session_thread = &s;
    return 0;
}

int Net_Close_Session() {
    SessionBlock* block = Session_Block();
    if (block == nullptr) return 0;
    UdpSocket* s = &block->session_socket;
    Close_Session_Socket(*s);
    Clear_If(g_roles.transport_tx, s);
    Clear_If(g_roles.transport_rx, s);
    Clear_If(g_roles.session_thread, s);
    return 0;
}

uint16_t Net_Get_Session_Port() {
    return g_roles.session_port;
}

UdpSocket* Net_Transport_Tx_Socket() {
    return g_roles.transport_tx;
}
UdpSocket* Net_Transport_Rx_Socket() {
    return g_roles.transport_rx;
}
UdpSocket* Net_Query_Tx_Socket() {
    return g_roles.query_tx;
}
UdpSocket* Net_Query_Rx_Socket() {
    return g_roles.query_rx;
}
UdpSocket* Net_Session_Thread_Socket() {
    return g_roles.session_thread;
}

// Takes the transport roles away without closing a socket; the query and session thread roles
// remain.
void Net_Clear_Transport_Sockets() {
    g_roles.transport_tx = nullptr;
    g_roles.transport_rx = nullptr;
}

// ---- Own address ----

int Net_Read_Adapter() {
    NetAdapterInfo info;
    const bool found = Platform_Net_Adapters().Read_Adapter(Config_Working()->lan_adapter, &info);
    g_adapter = NetAdapterRecord{};
    // The refresh mark is cleared even when the read fails, so the getters do not read the adapter
    // again on every call. After a failure the address, netmask and gateway no longer hold the
    // earlier adapter's values.
    g_adapter.refresh = 0;
    if (!found) return 0;
    g_adapter.address = info.address;
    g_adapter.netmask = info.netmask;
    g_adapter.gateway = info.gateway;
    if (info.has_mac) std::memcpy(g_device_mac, info.mac, sizeof(g_device_mac));
    return 1;
}

void Net_Copy_Adapter_Record(NetAdapterRecord* out) {
    if (out != nullptr) *out = g_adapter;
}

uint32_t Net_Get_Ip_By_Hostname() {
    std::string name;
    std::vector<uint32_t> addresses;
    int error = 0;
    const int rc = Platform_Net_Adapters().Host_Addresses(&name, &addresses, &error);
    if (rc == NET_HOST_NAME_FAILED) {
        Log_Info("Gethostname failed, wsaerr=0x%08x\n", static_cast<unsigned>(error));
        return NET_ADDRESS_NONE;
    }
    if (rc != NET_HOST_OK) {
        Log_Info("Getting local IP address using hostname \"%s\" failed, wsaerr=0x%08x\n",
                 name.c_str(), static_cast<unsigned>(error));
        return NET_ADDRESS_NONE;
    }
    const uint32_t dialup = Devreg_Dialup_Address();
    for (const uint32_t a : addresses) {
        if (a == dialup || a == 0 || a == NET_ADDRESS_NONE || a == NET_ADDRESS_LOOPBACK) continue;
        return htonl(a);
    }
    return NET_ADDRESS_NONE;
}

uint32_t Net_Get_Client_Ip() {
    if (g_adapter.refresh != 0) Net_Read_Adapter();
    uint32_t address = g_adapter.address;
    if (Address_Rejected(address)) address = ntohl(Net_Get_Ip_By_Hostname());
    if (Address_Rejected(address)) {
        if (g_adapter.address == 0) Net_Read_Adapter();
        address = g_adapter.address != 0 ? g_adapter.address : NET_ADDRESS_LOOPBACK;
    }
    return address;
}

uint32_t Net_Get_Netmask() {
    if (g_adapter.refresh != 0) Net_Read_Adapter();
    if (g_adapter.netmask != 0) return g_adapter.netmask;
    const uint32_t found = Net_Get_Ip_By_Hostname();
    if (found == NET_ADDRESS_NONE) return 0;
    const uint32_t a = ntohl(found);
    if ((a & 0x80000000u) == 0) return 0xFF000000u;
    if ((a & 0xC0000000u) == 0x80000000u) return 0xFFFF0000u;
    if ((a & 0xE0000000u) == 0xC0000000u) return 0xFFFFFF00u;
    return 0xFFFFFFFFu;
}

uint32_t Net_Get_Gateway() {
    if (g_adapter.refresh != 0) Net_Read_Adapter();
    return g_adapter.gateway;
}

uint32_t Net_Ip_From_Text(const char* text) {
    if (text == nullptr) return NET_ADDRESS_NONE;
    return ntohl(inet_addr(text));
}

char* Net_Ip_To_Text(char* buffer, size_t size, uint32_t address) {
    if (buffer == nullptr || size == 0) return buffer;
    const uint32_t wire = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &wire, text, sizeof(text));
    // Cuts the text to fit a small buffer and still terminates it. 16 bytes hold the longest
    // address, 15 characters and the terminator.
    std::snprintf(buffer, size, "%s", text);
    return buffer;
}

std::string Net_Ip_Text(uint32_t address) {
    char text[16] = {};
    Net_Ip_To_Text(text, sizeof(text), address);
    return text;
}

// ---- MAC address ----

int Net_Mac_Is_Set() {
    // Only the last four bytes count, so a MAC such as 02:00:00:00:00:00 is taken as not set.
    for (int i = 2; i < 6; ++i)
        if (g_device_mac[i] != 0) return 1;
    return 0;
}

// Reads up to six pairs of hex digits without separators and fills the rest with zeros. For
// example, "0A1B2" gives 0A 1B 02 00 00 00: the single digit left at the end counts as a value of
// its own.
void Net_Mac_From_Hex(const char* text, uint8_t out[6]) {
    if (out == nullptr) return;
    bool ended = text == nullptr;
    for (int i = 0; i < 6; ++i) {
        int value = 0;
        if (!ended) {
            const char high = text[2 * i];
            // The second character is looked at only when the first is not the terminator, so the
            // read stays inside the text.
            const char low = high != '\0' ? text[2 * i + 1] : '\0';
            ended = high == '\0' || low == '\0';
            const int h = Hex_Digit_Value(high);
            const int l = Hex_Digit_Value(low);
            // Read as "0x" and the pair: leading hex digits count, the rest is ignored.
            if (h >= 0) value = l >= 0 ? h * 16 + l : h;
        }
        out[i] = static_cast<uint8_t>(value);
    }
}

void Net_Mac_Copy(const uint8_t in[6], uint8_t out[6]) {
    if (in != nullptr && out != nullptr) std::memmove(out, in, 6);
}

// Writes exactly 12 cells and no terminator; a caller that needs a terminated text has to supply
// the zero itself.
void Net_Mac_To_Wide_Hex(char16_t cells[NET_MAC_TEXT_CELLS]) {
    if (cells == nullptr) return;
    char text[18] = {};
    Net_Mac_To_Hex(g_device_mac, text, 0);
    for (int i = 0; i < 12; ++i)
        cells[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
}

void Net_Mac_To_Hex(const uint8_t mac[6], char* buffer, int separators) {
    if (mac == nullptr || buffer == nullptr) return;
    char* at = buffer;
    for (int i = 0; i < 6; ++i) {
        at += std::snprintf(at, 4, separators != 0 ? "%02X:" : "%02X", mac[i]);
    }
    *at = '\0';
}

void Net_Get_Mac(uint8_t out[6]) {
    Net_Mac_Copy(g_device_mac, out);
}

void Net_Get_Configured_Mac(uint8_t out[6]) {
    Net_Mac_Copy(g_configured_mac, out);
}

void Net_Get_Record_Mac(uint8_t out[6]) {
    Net_Mac_Copy(g_record_mac, out);
}

// A nonzero store writes the configured MAC, and the record's copy too if configured is also
// nonzero; a store of 0 overwrites the device MAC. Characters after the first 30 are ignored.
void Net_Set_Mac_From_Text(const char16_t* text, int store, int configured) {
    if (text == nullptr) return;
    char narrow[Mac_Text_Max + 1] = {};
    Str_From_Wide_N(narrow, sizeof(narrow), text, Mac_Text_Max);
    uint8_t mac[6];
    Net_Mac_From_Hex(narrow, mac);
    Net_Mac_Copy(mac, store != 0 ? g_configured_mac : g_device_mac);
    if (store != 0 && configured != 0) Net_Mac_Copy(mac, g_record_mac);
}

namespace {

// Acts only on loopback and may hold the caller for about three seconds, one before each new read.
// It returns without logging as soon as the adapter has a usable address, or when the sleep
// reports false.
void Check_Duplicate_Address(uint32_t address) {
    if (address != NET_ADDRESS_LOOPBACK) return;
    for (int i = 0; i < Duplicate_Address_Reads; ++i) {
        if (!Engine_Sleep_Ms(Duplicate_Address_Read_Ms)) return;
        if (Net_Read_Adapter() != 0 && g_adapter.address != NET_ADDRESS_LOOPBACK &&
            !Address_Rejected(g_adapter.address))
            return;
    }
    Log_Info("err: possible duplicate IP!\n");
}

// Takes the device MAC as the configured one (and, when asked, as the device's UID).
void Take_Device_Mac(char16_t* text, int found, int from_adapter, int adapter_found) {
    char hex[18] = {};
    Net_Mac_To_Hex(g_device_mac, hex, 0);
    // With no stored UID, or with an adapter that was just read, the device MAC becomes the
    // configured one and is stored as the UID. With a stored UID and a failed read, it is taken
    // only if from_adapter is set; then the record's copy follows and no UID is stored.
    if (found == 0 || adapter_found != 0) {
        // The "no MAC" UID is never registered as the device's MAC.
        if (std::strcmp(hex, NET_UID_NO_MAC) == 0) return;
        Str_To_Wide_N(text, NET_MAC_TEXT_CELLS, hex, 12);
        Net_Set_Mac_From_Text(text, 1, 0);
        Devreg_Store_Mac_Uid(hex, false);
    } else if (from_adapter != 0) {
        Str_To_Wide_N(text, NET_MAC_TEXT_CELLS, hex, 12);
        Net_Set_Mac_From_Text(text, 1, 0);
        Net_Mac_Copy(g_device_mac, g_record_mac);
    }
}

}  // namespace

// The text is an output and needs NET_MAC_TEXT_CELLS cells; it comes back empty when no MAC was
// taken. The result is 1 even then, and 0 only for a null pointer.
int Net_Get_Device_Mac(char16_t* text, int found, int from_adapter) {
    if (text == nullptr) return 0;
    Devreg_Network_Address(nullptr);
    if (Net_Mac_Is_Set() == 0) Net_Read_Adapter();
    // This second read decides adapter_found; the one above only gives the adapter an extra chance
    // when no MAC is known yet.
    const int adapter_found = Net_Read_Adapter();
    text[0] = text[1] = 0;
    if (Net_Mac_Is_Set() != 0) Take_Device_Mac(text, found, from_adapter, adapter_found);
    Check_Duplicate_Address(Net_Get_Client_Ip());
    return 1;
}

int Net_Socket_Startup() {
    std::string uid = Devreg_Stored_Uid();
    // 31 characters and the terminator fill the 32 cells below.
    if (uid.size() > 31) uid.resize(31);
    char16_t text[32] = {};
    // The "no MAC" UID is treated as if none were stored, so the call below gets found as 0 and
    // the device's MAC can be registered.
    if (uid == NET_UID_NO_MAC) uid.clear();
    Str_To_Wide_N(text, 32, uid.c_str(), static_cast<int>(uid.size()));
    // Must run before Net_Get_Device_Mac, which empties the text. The stored MAC set here stays in
    // force when the adapter cannot be read; otherwise the device's own MAC may replace it.
    if (!uid.empty()) Net_Set_Mac_From_Text(text, 1, 0);
    return Net_Get_Device_Mac(text, uid.empty() ? 0 : 1, 0);
}

int Net_Zero_Buffer(int /*unused*/, void* buffer, int size) {
    if (buffer != nullptr) std::memset(buffer, 0, static_cast<uint16_t>(size));
    return 0;
}
