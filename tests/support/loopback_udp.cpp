/*
 * Plain UDP sockets bound to port 0, so the system picks a port and getsockname reads it back. One
 * class scripts packets with the transport's own header functions, another only occupies a port,
 * and a free function finds an unused one. Ports are kept in host order and converted at the
 * socket calls.
 */
#include "support/loopback_udp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

LoopbackUdp::LoopbackUdp(const char* address) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    if (inet_pton(AF_INET, address, &at.sin_addr) != 1 ||
        (ntohl(at.sin_addr.s_addr) >> 24) != 127) {
        // A constructor cannot use a fatal assertion, so the failure is recorded and the object
        // stays with fd_ at -1 and port 0.
        ADD_FAILURE() << address << " is not a loopback address";
        return;
    }
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    socklen_t size = sizeof(at);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        ADD_FAILURE() << "loopback socket on " << address;
        return;
    }
    port_ = ntohs(at.sin_port);
}

LoopbackUdp::~LoopbackUdp() {
    if (fd_ >= 0) close(fd_);
}

bool LoopbackUdp::Send_Data(uint16_t to_port, const std::string& payload, uint16_t locs,
                            uint16_t cs) const {
    std::vector<uint8_t> datagram(NET_HEADER_BYTES + payload.size());
    Net_Header_Write(datagram.data(), NetPacketHeader{NET_MAGIC, NET_KIND_DATA, cs, locs});
    std::memcpy(datagram.data() + NET_HEADER_BYTES, payload.data(), payload.size());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(to_port);
    return sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                  sizeof(to)) == static_cast<ssize_t>(datagram.size());
}

bool LoopbackUdp::Receive(RawDatagram* out, int wait_ms) const {
    pollfd p{fd_, POLLIN, 0};
    // Zero means the wait ran out and -1 that poll failed; both count as no datagram.
    if (poll(&p, 1, wait_ms) != 1) return false;
    uint8_t bytes[NET_DATAGRAM_MAX];
    sockaddr_in from{};
    socklen_t size = sizeof(from);
    const ssize_t n =
        recvfrom(fd_, bytes, sizeof(bytes), 0, reinterpret_cast<sockaddr*>(&from), &size);
    // A datagram of exactly the header's size passes and yields an empty payload. On a false
    // return *out is left untouched.
    if (n < NET_HEADER_BYTES) return false;
    out->header = Net_Header_Read(bytes);
    out->payload.assign(reinterpret_cast<const char*>(bytes) + NET_HEADER_BYTES,
                        static_cast<size_t>(n - NET_HEADER_BYTES));
    out->from_port = ntohs(from.sin_port);
    return true;
}

// The socket is closed before the return, so nothing reserves the port for the caller; HeldUdpPort
// is the one that keeps it.
uint16_t Free_Udp_Port() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return 0;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(at);
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0)
        port = ntohs(at.sin_port);
    close(fd);
    return port;
}

// The socket stays open without address reuse set, and the wildcard address makes a later bind to
// this port clash whichever local IPv4 address it names.
HeldUdpPort::HeldUdpPort() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t size = sizeof(at);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) == 0)
        port_ = ntohs(at.sin_port);
}

HeldUdpPort::~HeldUdpPort() {
    if (fd_ >= 0) close(fd_);
}
