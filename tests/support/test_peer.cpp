/*
 * Plays the far end of the client's UDP session over a real socket, and gives network tests a
 * fixture with a fake clock and a recording window port. The peer frames payloads with the
 * transport's header, stamps them with its own running numbers and takes the client's datagrams
 * apart again. Connect joins the two sides: the client opens towards the peer's port, then the
 * peer is aimed at the port the client got. Datagrams cross in real time, while the transport's
 * due times follow the fake clock, so waiting for arrivals and flushing what is due are separate
 * helpers.
 */
#include "support/test_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <cstring>

#include "basecode/wakeup_event.h"
#include "network/session_block.h"
#include "network/udp_sockets.h"

namespace {

// Generous real-time bound, reached only on a fault.
constexpr uint32_t Must_Arrive_Ms = 2000;

}  // namespace

TestPeer::TestPeer(const char* address) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, address, &at.sin_addr);
    socklen_t size = sizeof(at);
    // The port is still 0 here, so bind picks a free one and getsockname reads it back into the
    // same structure.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        ADD_FAILURE() << "peer socket on " << address;
        return;
    }
    const int bytes = 1 << 20;  // room for a whole burst of the long tests
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
    port_ = ntohs(at.sin_port);
}

TestPeer::~TestPeer() {
    if (fd_ >= 0) close(fd_);
}

// Sends to client_port_ on the loopback address, whatever address the peer itself is bound to. No
// header is added, so a test can also send malformed datagrams.
bool TestPeer::Send_Raw(const void* bytes, size_t length) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(client_port_);
    return sendto(fd_, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) ==
           static_cast<ssize_t>(length);
}

bool TestPeer::Send_Packet(uint8_t kind, uint16_t cs, uint16_t locs, const std::string& payload) {
    std::vector<uint8_t> datagram(NET_HEADER_BYTES + payload.size());
    Net_Header_Write(datagram.data(), NetPacketHeader{NET_MAGIC, kind, cs, locs});
    std::memcpy(datagram.data() + NET_HEADER_BYTES, payload.data(), payload.size());
    return Send_Raw(datagram.data(), datagram.size());
}

bool TestPeer::Send_Data(const std::string& payload) {
    // Counted before sending: with send_seq at 4 the packet carries 5, and a Send_Sync after it
    // carries 5 again, as syncs do not count.
    ++send_seq;
    return Send_Packet(NET_KIND_DATA, send_seq, recv_seq, payload);
}

bool TestPeer::Send_Sync(uint8_t kind) {
    return Send_Packet(kind, send_seq, recv_seq);
}

// Lets a test report a number other than recv_seq without disturbing the peer's own count.
bool TestPeer::Send_Sync_Locs(uint8_t kind, uint16_t locs) {
    return Send_Packet(kind, send_seq, locs);
}

bool TestPeer::Receive(PeerDatagram* out, int wait_ms) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, wait_ms) != 1) return false;
    // The spare 64 bytes let a datagram somewhat over the maximum show its excess length instead
    // of being cut to the limit.
    uint8_t bytes[NET_DATAGRAM_MAX + 64];
    const ssize_t got = recv(fd_, bytes, sizeof(bytes), MSG_DONTWAIT);
    if (got < 0) return false;
    out->length = static_cast<int>(got);
    out->header = NetPacketHeader{};
    out->payload.clear();
    // A datagram shorter than a header still counts as received: its length is given, with a
    // default header and an empty payload.
    if (got >= NET_HEADER_BYTES) {
        out->header = Net_Header_Read(bytes);
        out->payload.assign(reinterpret_cast<const char*>(bytes) + NET_HEADER_BYTES,
                            static_cast<size_t>(got) - NET_HEADER_BYTES);
    }
    return true;
}

std::vector<PeerDatagram> TestPeer::Drain() {
    std::vector<PeerDatagram> all;
    PeerDatagram d;
    while (Receive(&d, 0))
        all.push_back(d);
    return all;
}

std::vector<std::string> TestPeer::Accept_Data() {
    std::vector<std::string> accepted;
    for (const PeerDatagram& d : Drain()) {
        if (d.header.kind != NET_KIND_DATA) continue;
        // The first data packet sets the start, whatever its number; after that just the next
        // number is accepted. The cast makes 65535 be followed by 0. After 7, an arriving 9 is
        // counted as out of order and dropped, a following 8 is accepted, and 9 has to come again.
        // Repeats count as out of order too.
        if (!started || d.header.cs == static_cast<uint16_t>(recv_seq + 1)) {
            started = true;
            recv_seq = d.header.cs;
            accepted.push_back(d.payload);
        } else {
            ++out_of_order;
        }
    }
    return accepted;
}

// ---- fixture ----

NetTest::NetTest() {
    settings_ = "tx_queue_throttle=0\r\n";
}

void NetTest::SetUp() {
    // The clock and the port are in place before the engine is set up, and TearDown releases them
    // after the engine's own teardown, so the engine does not outlive them.
    clock_ = std::make_unique<FakeClock>();
    port_ = std::make_unique<RecordingWindowPort>();
    EngineSetupTest::SetUp();
}

void NetTest::TearDown() {
    EngineSetupTest::TearDown();
    port_.reset();
    clock_.reset();
}

void NetTest::Connect(TestPeer& peer) {
    // A failed ASSERT leaves just this function; the calling test runs on unless it checks for a
    // fatal failure.
    ASSERT_EQ(Net_Open_Connect(NET_ADDRESS_LOOPBACK, peer.Port()), 0);
    peer.Aim(Session_Block()->connect_socket.local_port);
}

bool NetTest::Wait_Pending(const UdpSocket* socket, int n) {
    // Real time: the receive thread queues on its own schedule, whatever the test's clock.
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(Must_Arrive_Ms);
    // The count is checked before the deadline, so datagrams already queued succeed at once.
    while (Net_Sock_Pending(socket) < n) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        // Each queued datagram signals the wake-up event.
        if (Event_Wait_For(1) == 1) Event_Reset();
    }
    return true;
}

void NetTest::Flush_Transport() {
    for (int guard = 0; guard < 100000; ++guard) {
        const std::optional<uint64_t> due = Net_Transport_Step();
        if (!due) return;
        const uint64_t now = Platform_Now_Us();
        // The fake clock counts whole milliseconds.
        clock_->Advance_Ms(*due > now ? (*due - now + 999) / 1000 : 0);
    }
    ADD_FAILURE() << "the transport never ran out of due datagrams";
}
