// A minimal server side of the packet transport for tests: one UDP socket on 127.0.0.1
// that numbers its own data packets, acknowledges the client's in-order ones, and can send
// SYN, IMS or any raw bytes. It also holds the shared fixture of the network tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network/packet_transport.h"
#include "network/udp_socket.h"
#include "support/engine_setup.h"
#include "support/fake_clock.h"
#include "support/recording_window_port.h"

struct PeerDatagram {
    NetPacketHeader header;
    std::string payload;  // the bytes after the header
    int length = 0;       // the whole datagram
};

class TestPeer {
  public:
    // Binds 127.0.0.1 (or another loopback address) on an ephemeral port.
    explicit TestPeer(const char* address = "127.0.0.1");
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    uint16_t Port() const { return port_; }  // host order
    // The client's port on 127.0.0.1 that datagrams go to.
    void Aim(uint16_t client_port) { client_port_ = client_port; }

    bool Send_Raw(const void* bytes, size_t length) const;
    bool Send_Packet(uint8_t kind, uint16_t cs, uint16_t locs, const std::string& payload = "");
    // A data packet of the peer's own numbering, acknowledging what it has in order.
    bool Send_Data(const std::string& payload);
    // A SYN or IMS carrying the peer's numbering, or the locs given.
    bool Send_Sync(uint8_t kind = NET_KIND_SYN);
    bool Send_Sync_Locs(uint8_t kind, uint16_t locs);

    // The next datagram from the client, waiting a bounded real time; false when none.
    bool Receive(PeerDatagram* out, int wait_ms = 1000);
    // Every datagram waiting now (no wait).
    std::vector<PeerDatagram> Drain();
    // Takes waiting data packets in order (as the server would): the payloads of those in
    // sequence; counts the others.
    std::vector<std::string> Accept_Data();

    uint16_t send_seq = 0;  // cs of the peer's last data packet
    uint16_t recv_seq = 0;  // cs of the client's last in-order data packet
    bool started = false;   // a data packet has been accepted
    int out_of_order = 0;   // data packets not in sequence

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
    uint16_t client_port_ = 0;
};

// The engine set-up with a fake clock, a recording window port and no transmit throttle.
class NetTest : public EngineSetupTest {
  protected:
    NetTest();
    void SetUp() override;
    void TearDown() override;
    // Opens the connect socket aimed at the peer and aims the peer back.
    void Connect(TestPeer& peer);
    // Waits a bounded real time until the socket's mailbox holds n datagrams.
    static bool Wait_Pending(const UdpSocket* socket, int n);
    // Lets the transport write everything it holds due, moving the fake clock over the pauses
    // between datagrams, as the pump's waits would.
    void Flush_Transport();

    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<RecordingWindowPort> port_;
};
