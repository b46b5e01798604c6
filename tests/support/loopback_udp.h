// A datagram socket of the test's own on a loopback address, on a port the system chooses: a
// server that a test scripts datagram by datagram, or a stranger whose datagrams the client
// must not take. It sends to 127.0.0.1 only.
#pragma once

#include <cstdint>
#include <string>

#include "network/packet_transport.h"

// One datagram a LoopbackUdp took.
struct RawDatagram {
    NetPacketHeader header;
    std::string payload;  // the bytes after the header
    uint16_t from_port = 0;
};

class LoopbackUdp {
  public:
    // Binds `address`, which must be a 127.x.x.x address; a socket it cannot have fails the
    // test.
    explicit LoopbackUdp(const char* address = "127.0.0.1");
    ~LoopbackUdp();
    LoopbackUdp(const LoopbackUdp&) = delete;
    LoopbackUdp& operator=(const LoopbackUdp&) = delete;

    uint16_t Port() const { return port_; }  // host order

    // A data packet numbered `cs` that acknowledges `locs`, to 127.0.0.1 at to_port; true when
    // all of it went.
    bool Send_Data(uint16_t to_port, const std::string& payload, uint16_t locs = 0,
                   uint16_t cs = 0) const;
    // The next datagram, waiting at most wait_ms; false when none came or it was shorter than
    // a header.
    bool Receive(RawDatagram* out, int wait_ms) const;

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A UDP port held on every address without sharing, so that no other socket can bind it (a
// fixed port the client must fail to open). Held for the life of the object.
class HeldUdpPort {
  public:
    HeldUdpPort();
    ~HeldUdpPort();
    HeldUdpPort(const HeldUdpPort&) = delete;
    HeldUdpPort& operator=(const HeldUdpPort&) = delete;
    uint16_t Port() const { return port_; }  // host order; 0 when none could be had

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A UDP port on 127.0.0.1 that nobody holds at the moment (0 when none could be had): for a
// fixed port a test must name, or a server address nobody answers on.
uint16_t Free_Udp_Port();
