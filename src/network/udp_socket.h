// The UDP socket record of one socket role, and the datagram record that a receive thread
// queues into a socket's mailbox. The socket layer owns the records; the receive threads
// only fill the mailbox and watch the run flag.
#pragma once

#include <atomic>
#include <cstdint>

struct Mailbox;

// Datagram bytes one DatagramRecord holds; a longer datagram is dropped whole.
constexpr int DATAGRAM_MAX_BYTES = 640;

// Which senders a read of the socket accepts; datagrams from anyone else are dropped and
// counted, so a stranger cannot speak into a session.
enum class SourceFilter : uint8_t {
    Any,             // no peer to hold to (probe sockets)
    RemoteAddress,   // the remote address, any port: login and query answers
    RemoteEndpoint,  // the remote address and port
    Peer,            // the endpoint the session's server answered from (peer_address, peer_port)
};

struct UdpSocket {
    // The datagram socket; -1 while closed (0 is a valid descriptor here).
    int socket = -1;
    // Peer IPv4 address and UDP port in network byte order; every write goes there.
    uint32_t remote_address = 0;
    uint16_t remote_port = 0;
    // Null: the socket is read directly. Otherwise datagrams are read from this mailbox,
    // which a receive thread fills; the socket is then never read on the client thread.
    Mailbox* mailbox = nullptr;
    // The receive thread runs while this is set; false after open and after close.
    std::atomic<bool> run{false};
    // eventfd that the receive thread polls beside the socket, so a stop wakes it at once
    // (closing a socket does not wake a blocked poll). Made when the thread starts and
    // closed when it has been joined; -1 otherwise.
    int wake_fd = -1;
    // The local port the socket is bound to, host byte order; 0 while closed.
    uint16_t local_port = 0;
    SourceFilter filter = SourceFilter::Any;
    // An answer from another port of the remote address has been logged.
    bool port_change_logged = false;
    // With SourceFilter::Peer: the server's endpoint (network byte order), and whether a
    // datagram from elsewhere has been logged.
    uint32_t peer_address = 0;
    uint16_t peer_port = 0;
    bool stranger_logged = false;
};

// One received datagram as one mailbox message: the header and the `length` bytes in use
// (the message ends there; a reader never looks past it).
struct DatagramRecord {
    uint32_t source_address;  // network byte order, as received
    uint16_t source_port;     // network byte order
    int32_t length;           // bytes of data in use, 1 to DATAGRAM_MAX_BYTES
    uint8_t data[DATAGRAM_MAX_BYTES];
};
