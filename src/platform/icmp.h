// ICMP echo for the pinger and the ping tool. The real implementation uses an unprivileged
// ICMP datagram socket (SOCK_DGRAM, IPPROTO_ICMP): the kernel fills in the identifier and
// hands back only the replies to that socket. Systems whose net.ipv4.ping_group_range leaves
// the user out refuse such a socket; every echo then fails with the system's error. Tests
// install the fake, so no echo leaves the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

// The echo payload: 32 bytes of digits.
constexpr size_t ICMP_ECHO_PAYLOAD_BYTES = 32;
constexpr size_t ICMP_HEADER_BYTES = 8;
constexpr size_t ICMP_ECHO_REQUEST_BYTES = ICMP_HEADER_BYTES + ICMP_ECHO_PAYLOAD_BYTES;

// What one echo gave.
struct IcmpEchoResult {
    bool answered = false;
    uint32_t round_trip_ms = 0;  // with answered; may be 0 on a fast link
    int error = 0;               // without answered: the errno (ETIMEDOUT when no reply came)
};

class IcmpEcho {
  public:
    virtual ~IcmpEcho() = default;
    // Whether echoes can be sent at all; false with the errno in *error.
    virtual bool Available(int* error) = 0;
    // One echo request to address (host order), waiting at most wait_ms for its reply.
    virtual IcmpEchoResult Send_Echo(uint32_t address, uint32_t wait_ms) = 0;
};

// The installed implementation (the real one unless a test installed another).
IcmpEcho& Platform_Icmp();
// Installs an implementation (kept by the caller); nullptr puts the real one back.
void Platform_Set_Icmp(IcmpEcho* icmp);

// Kinds of datagram a reply read may give.
enum class IcmpReply {
    Match,      // the echo reply to our request
    Other,      // well formed but not ours (another type, sequence or payload)
    Truncated,  // shorter than a whole reply
};

class RealIcmpEcho final : public IcmpEcho {
  public:
    bool Available(int* error) override;
    IcmpEchoResult Send_Echo(uint32_t address, uint32_t wait_ms) override;

    // The Internet checksum (ones' complement of the ones' complement sum) of bytes.
    static uint16_t Checksum(const uint8_t* bytes, size_t length);
    // An echo request with the sequence and the digit payload into out (at least
    // ICMP_ECHO_REQUEST_BYTES); returns its length.
    static size_t Build_Request(uint16_t sequence, uint8_t* out);
    // Judges one datagram read from the socket (ICMP header onwards, no IP header).
    static IcmpReply Parse_Reply(const uint8_t* bytes, size_t length, uint16_t sequence);
};

// Answers from its table and records every echo. An unanswered echo "waits" its wait_ms
// through the installed clock, as a real one would, and fails with ETIMEDOUT.
class FakeIcmpEcho final : public IcmpEcho {
  public:
    bool Available(int* error) override;
    IcmpEchoResult Send_Echo(uint32_t address, uint32_t wait_ms) override;

    void Set_Available(bool available, int error = 0);
    // Echoes to address are answered after round_trip_ms.
    void Answer(uint32_t address, uint32_t round_trip_ms);
    // Echoes to address fail at once with error.
    void Fail(uint32_t address, int error);
    void Forget(uint32_t address);
    // Called with each address before the echo is answered.
    void On_Echo(std::function<void(uint32_t address)> callback);
    // The addresses echoed, in order.
    std::vector<uint32_t> Echoes() const;
    int Echo_Count(uint32_t address) const;

  private:
    mutable std::mutex mutex_;
    bool available_ = true;
    int unavailable_error_ = 0;
    std::map<uint32_t, uint32_t> answers_;  // address -> round trip in ms
    std::map<uint32_t, int> failures_;      // address -> errno
    std::function<void(uint32_t)> on_echo_;
    std::vector<uint32_t> echoes_;
};
