// ICMP echo for the pinger and the ping tool. The real implementation uses an unprivileged
// ICMP datagram socket (SOCK_DGRAM, IPPROTO_ICMP): the kernel fills in the identifier and
// hands back only the replies to that socket. Systems whose net.ipv4.ping_group_range leaves
// the user out refuse such a socket; a process that holds CAP_NET_RAW then uses a raw ICMP
// socket instead, which sees every ICMP message of the host, so its replies are matched by
// identifier, sequence and payload. Without either every echo fails with the system's error.
// Tests install the fake, so no echo leaves the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

// The echo payload: byte i is the low 8 bits of 0x30 + i. The pinger sends 32 bytes; the
// ping tool lets the user pick up to ICMP_ECHO_PAYLOAD_MAX.
constexpr size_t ICMP_ECHO_PAYLOAD_BYTES = 32;
constexpr size_t ICMP_ECHO_PAYLOAD_MAX = 1024;
constexpr size_t ICMP_HEADER_BYTES = 8;
constexpr size_t ICMP_ECHO_REQUEST_BYTES = ICMP_HEADER_BYTES + ICMP_ECHO_PAYLOAD_BYTES;
constexpr size_t ICMP_ECHO_REQUEST_MAX = ICMP_HEADER_BYTES + ICMP_ECHO_PAYLOAD_MAX;

// What one echo gave.
struct IcmpEchoResult {
    bool answered = false;
    uint32_t round_trip_ms = 0;  // with answered; may be 0 on a fast link
    uint32_t data_bytes = 0;     // with answered: the payload bytes the reply carried
    int error = 0;               // without answered: the errno (ETIMEDOUT when no reply came)
};

// The ping tool's status numbers (11000 + the system's ICMP status) for an echo's errno; 0
// when none fits.
constexpr int ICMP_STATUS_BASE = 11000;
int Icmp_Status_Of_Error(int error);
// The text of status number n (11000..11018); "" for any other.
const char* Icmp_Status_Text(int n);

class IcmpEcho {
  public:
    virtual ~IcmpEcho() = default;
    // Whether echoes can be sent at all; false with the errno in *error.
    virtual bool Available(int* error) = 0;
    // One echo request to address (host order) with payload_bytes of payload (at most
    // ICMP_ECHO_PAYLOAD_MAX, else EMSGSIZE), waiting at most wait_ms for its reply.
    virtual IcmpEchoResult Send_Echo(uint32_t address, uint32_t wait_ms,
                                     size_t payload_bytes = ICMP_ECHO_PAYLOAD_BYTES) = 0;
};

// The installed implementation: a test's, else the loopback-only one while
// QUORVANTEL_SANDBOX=1, else the real one.
IcmpEcho& Platform_Icmp();
// Installs an implementation (kept by the caller); nullptr puts the real one back.
void Platform_Set_Icmp(IcmpEcho* icmp);

// Kinds of datagram a reply read may give.
enum class IcmpReply {
    Match,      // the echo reply to our request
    Other,      // well formed but not ours (another type, sequence or payload)
    Truncated,  // shorter than a whole reply
};

// Which socket the real implementation sends through.
enum class IcmpSocketKind {
    None,      // neither may be opened
    Datagram,  // unprivileged ICMP datagram socket
    Raw,       // raw ICMP socket, for a process with CAP_NET_RAW
};

class RealIcmpEcho final : public IcmpEcho {
  public:
    bool Available(int* error) override;
    IcmpEchoResult Send_Echo(uint32_t address, uint32_t wait_ms,
                             size_t payload_bytes = ICMP_ECHO_PAYLOAD_BYTES) override;
    // The kind the next echo uses.
    static IcmpSocketKind Socket_Kind();

    // The Internet checksum (ones' complement of the ones' complement sum) of bytes.
    static uint16_t Checksum(const uint8_t* bytes, size_t length);
    // An echo request with the identifier, the sequence and payload_bytes of payload (at most
    // ICMP_ECHO_PAYLOAD_MAX) into out (room for the header and the payload); its length.
    static size_t Build_Request(uint16_t sequence, uint8_t* out,
                                size_t payload_bytes = ICMP_ECHO_PAYLOAD_BYTES,
                                uint16_t identifier = 0);
    // Judges one datagram read from a datagram socket (ICMP header onwards): the reply to
    // the request with that sequence and payload length.
    static IcmpReply Parse_Reply(const uint8_t* bytes, size_t length, uint16_t sequence,
                                 size_t payload_bytes = ICMP_ECHO_PAYLOAD_BYTES);
    // The same for a raw socket's read, which starts with the IP header and must carry our
    // identifier too.
    static IcmpReply Parse_Raw_Reply(const uint8_t* bytes, size_t length, uint16_t identifier,
                                     uint16_t sequence, size_t payload_bytes);
};

// Echoes only the loopback network (127.0.0.0/8); any other address fails as unreachable.
// The default while QUORVANTEL_SANDBOX=1, so a sandboxed run never echoes the machine's own
// gateway.
class LoopbackOnlyIcmpEcho final : public IcmpEcho {
  public:
    bool Available(int* error) override;
    IcmpEchoResult Send_Echo(uint32_t address, uint32_t wait_ms,
                             size_t payload_bytes = ICMP_ECHO_PAYLOAD_BYTES) override;

  private:
    RealIcmpEcho real_;
};

// Answers from its table and records every echo. An unanswered echo "waits" its wait_ms
// through the installed clock, as a real one would, and fails with ETIMEDOUT.
class FakeIcmpEcho final : public IcmpEcho {
  public:
    bool Available(int* error) override;
    IcmpEchoResult Send_Echo(uint32_t address, uint32_t wait_ms,
                             size_t payload_bytes = ICMP_ECHO_PAYLOAD_BYTES) override;

    void Set_Available(bool available, int error = 0);
    // Echoes to address are answered after round_trip_ms.
    void Answer(uint32_t address, uint32_t round_trip_ms);
    // Echoes to address fail at once with error.
    void Fail(uint32_t address, int error);
    void Forget(uint32_t address);
    // Called with each address before the echo is answered.
    void On_Echo(std::function<void(uint32_t address)> callback);
    // The addresses echoed, in order, and the payload size of each.
    std::vector<uint32_t> Echoes() const;
    std::vector<size_t> Echo_Sizes() const;
    int Echo_Count(uint32_t address) const;

  private:
    mutable std::mutex mutex_;
    bool available_ = true;
    int unavailable_error_ = 0;
    std::map<uint32_t, uint32_t> answers_;  // address -> round trip in ms
    std::map<uint32_t, int> failures_;      // address -> errno
    std::function<void(uint32_t)> on_echo_;
    std::vector<uint32_t> echoes_;
    std::vector<size_t> sizes_;
};
