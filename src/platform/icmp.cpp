/*
 * Sends an IPv4 ICMP echo and waits for its reply, behind an interface whose implementation is
 * picked at each request for it: an installed object first, else a loopback-only one when the
 * environment asks for it, else the real one. The real sender opens a socket, builds the request,
 * then polls until the parser accepts a reply or the deadline passes. Failures travel as errno
 * values in the result, and a separate function turns those into status codes with texts. A
 * scripted fake answers from tables kept under a mutex.
 */
#include "platform/icmp.h"

#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace {

constexpr uint8_t Icmp_Echo_Request = 8;
constexpr uint8_t Icmp_Echo_Reply = 0;
constexpr size_t Identifier_Offset = 4;
constexpr size_t Sequence_Offset = 6;
constexpr uint8_t Ip_Version_4 = 4;
constexpr size_t Ip_Header_Min_Bytes = 20;
constexpr size_t Ip_Protocol_Offset = 9;
constexpr uint8_t Ip_Protocol_Icmp = 1;
constexpr int Cap_Net_Raw = 13;
// Room for the largest IP header and a reply longer than ours, so it is read whole and
// judged, not cut.
constexpr size_t Reply_Slack_Bytes = 60 + 64;

// Not owned: whoever installs an object keeps it alive while a caller may still use it. Null
// selects the defaults.
std::atomic<IcmpEcho*> g_icmp{nullptr};
// Shared by all real echoes of the process, so echoes running side by side get different numbers;
// it wraps from 65535 to 0.
std::atomic<uint16_t> g_next_sequence{1};

RealIcmpEcho& Default_Real_Icmp() {
    static RealIcmpEcho real;
    return real;
}

LoopbackOnlyIcmpEcho& Default_Loopback_Only() {
    static LoopbackOnlyIcmpEcho loopback;
    return loopback;
}

bool Sandbox_Requested() {
    const char* v = std::getenv("QUORVANTEL_SANDBOX");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// The request builder and the reply parser both take the pattern from here, so they cannot
// disagree. It wraps at a byte: index 0 gives 0x30, index 208 gives 0x00.
uint8_t Payload_Byte(size_t i) {
    return static_cast<uint8_t>(0x30 + i);
}

// Network byte order: the bytes 0x12 0x34 read as 0x1234, whatever the host's own order.
uint16_t Read16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Only the effective set counts: a capability the process may raise but has not is no
// permission for the socket call.
bool Has_Net_Raw() {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    // This version spreads the capability bits over 32-bit words, so the kernel fills an array;
    // number 13 is bit 13 of word 0.
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    return (data[Cap_Net_Raw / 32].effective & (1u << (Cap_Net_Raw % 32))) != 0;
}

struct IcmpSocket {
    int fd = -1;
    IcmpSocketKind kind = IcmpSocketKind::None;
};

// Tries the datagram socket first and falls back to a raw one just when the process holds the
// capability. The caller owns the returned descriptor and closes it; fd is -1 and kind None when
// both ways fail.
IcmpSocket Open_Socket(int* error) {
    IcmpSocket s;
    s.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    if (s.fd >= 0) {
        s.kind = IcmpSocketKind::Datagram;
        return s;
    }
    // Saved at once, because the capability query and the second socket call can overwrite errno.
    // The caller thus learns why the datagram socket was refused, even if the raw one failed too.
    const int refused = errno;
    if (Has_Net_Raw()) {
        s.fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
        if (s.fd >= 0) {
            s.kind = IcmpSocketKind::Raw;
            return s;
        }
    }
    if (error != nullptr) *error = refused;
    return s;
}

// A raw socket's echoes carry an identifier of ours; the kernel sets that of a datagram
// socket's.
uint16_t Raw_Identifier() {
    // Keeps the low 16 bits of the process id, so 70000 becomes 4464.
    static const auto id = static_cast<uint16_t>(getpid());
    return id;
}

}  // namespace

// The offsets added here are indexes into the table of Icmp_Status_Text, so the two must change
// together. ETIMEDOUT gives offset 10, which is the text "request timed-out". An errno not listed
// gives 0.
int Icmp_Status_Of_Error(int error) {
    switch (error) {
        case ETIMEDOUT:
            return ICMP_STATUS_BASE + 10;  // request timed-out
        case ENETUNREACH:
            return ICMP_STATUS_BASE + 2;  // destination unreachable
        case EHOSTUNREACH:
        case EHOSTDOWN:
            return ICMP_STATUS_BASE + 3;  // host unreachable
        case ENOBUFS:
        case ENOMEM:
            return ICMP_STATUS_BASE + 6;  // no resources
        case EMSGSIZE:
            return ICMP_STATUS_BASE + 9;  // packet too big
        case EINVAL:
            return ICMP_STATUS_BASE + 11;  // bad request
        case EADDRNOTAVAIL:
            return ICMP_STATUS_BASE + 18;  // bad destination
        default:
            return 0;
    }
}

const char* Icmp_Status_Text(int n) {
    static const char* const texts[] = {
        "ping success",
        "size of reply buffer too small",
        "destination unreachable",
        "host unreachable",
        "destination protocol unreachable",
        "destination port unreachable",
        "no resources",
        "bad option",
        "hardware error",
        "packet too big",
        "request timed-out",
        "bad request",
        "bad route",
        "TTL expired in transit",
        "TTL expired reassembly",
        "parameter problem",
        "source quench",
        "option too big",
        "bad destination",
    };
    // Accepts ICMP_STATUS_BASE up to ICMP_STATUS_BASE + 18; a number outside that range gets an
    // empty text, not null.
    const int i = n - ICMP_STATUS_BASE;
    if (i < 0 || i >= static_cast<int>(sizeof(texts) / sizeof(texts[0]))) return "";
    return texts[i];
}

IcmpEcho& Platform_Icmp() {
    // Pairs with the release store in Platform_Set_Icmp, so a thread that sees the pointer also
    // sees the object as it was set up before installing.
    IcmpEcho* i = g_icmp.load(std::memory_order_acquire);
    if (i != nullptr) return *i;
    if (Sandbox_Requested()) return Default_Loopback_Only();
    return Default_Real_Icmp();
}

bool LoopbackOnlyIcmpEcho::Available(int* error) {
    // Loopback echoes need a socket as well, so the real answer holds here too.
    return real_.Available(error);
}

IcmpEchoResult LoopbackOnlyIcmpEcho::Send_Echo(uint32_t address, uint32_t wait_ms,
                                               size_t payload_bytes) {
    if (address >> 24 == 127) return real_.Send_Echo(address, wait_ms, payload_bytes);
    IcmpEchoResult refused;
    refused.error = ENETUNREACH;
    return refused;
}

void Platform_Set_Icmp(IcmpEcho* icmp) {
    // Null puts the default choice back; the object installed before is not deleted.
    g_icmp.store(icmp, std::memory_order_release);
}

// ---- real ----

uint16_t RealIcmpEcho::Checksum(const uint8_t* bytes, size_t length) {
    // The Internet checksum: the one's complement of the one's complement sum of big-endian 16-bit
    // words.
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    // A last odd byte counts as the high half of a word padded with zero: 0xAB adds 0xAB00.
    if (length % 2 != 0) sum += static_cast<uint32_t>(bytes[length - 1] << 8);
    // Carries are added back in until none is left. One pass may not do: 0x1FFFF folds to 0x10000,
    // which folds again to 0x0001.
    while (sum >> 16 != 0)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

size_t RealIcmpEcho::Build_Request(uint16_t sequence, uint8_t* out, size_t payload_bytes,
                                   uint16_t identifier) {
    // The out buffer needs room for the header plus the payload after this cut; the returned
    // length tells how much was filled.
    if (payload_bytes > ICMP_ECHO_PAYLOAD_MAX) payload_bytes = ICMP_ECHO_PAYLOAD_MAX;
    const size_t length = ICMP_HEADER_BYTES + payload_bytes;
    // Also clears the checksum field, which must be zero while the sum over the message is taken.
    std::memset(out, 0, length);
    out[0] = Icmp_Echo_Request;
    out[Identifier_Offset] = static_cast<uint8_t>(identifier >> 8);
    out[Identifier_Offset + 1] = static_cast<uint8_t>(identifier);
    out[Sequence_Offset] = static_cast<uint8_t>(sequence >> 8);
    out[Sequence_Offset + 1] = static_cast<uint8_t>(sequence);
    for (size_t i = 0; i < payload_bytes; ++i)
        out[ICMP_HEADER_BYTES + i] = Payload_Byte(i);
    // The kernel rewrites the identifier and the checksum of a datagram socket's echo; a raw
    // socket sends the bytes as they are.
    const uint16_t sum = Checksum(out, length);
    out[2] = static_cast<uint8_t>(sum >> 8);
    out[3] = static_cast<uint8_t>(sum);
    return length;
}

IcmpReply RealIcmpEcho::Parse_Reply(const uint8_t* bytes, size_t length, uint16_t sequence,
                                    size_t payload_bytes) {
    // Type and sequence are judged before the payload length, so a message that is not ours counts
    // as Other even when it is short. The identifier is not looked at: the kernel picks it for a
    // datagram socket, and Parse_Raw_Reply has checked it for a raw one.
    if (bytes == nullptr || length < ICMP_HEADER_BYTES) return IcmpReply::Truncated;
    if (bytes[0] != Icmp_Echo_Reply || bytes[1] != 0) return IcmpReply::Other;
    if (Read16(bytes + Sequence_Offset) != sequence) return IcmpReply::Other;
    if (length < ICMP_HEADER_BYTES + payload_bytes) return IcmpReply::Truncated;
    if (length > ICMP_HEADER_BYTES + payload_bytes) return IcmpReply::Other;
    for (size_t i = 0; i < payload_bytes; ++i)
        if (bytes[ICMP_HEADER_BYTES + i] != Payload_Byte(i)) return IcmpReply::Other;
    return IcmpReply::Match;
}

IcmpReply RealIcmpEcho::Parse_Raw_Reply(const uint8_t* bytes, size_t length, uint16_t identifier,
                                        uint16_t sequence, size_t payload_bytes) {
    // A raw IPv4 socket delivers the packet with its IP header, which has to be measured and
    // skipped before the ICMP part can be judged.
    if (bytes == nullptr || length < Ip_Header_Min_Bytes) return IcmpReply::Truncated;
    if (bytes[0] >> 4 != Ip_Version_4) return IcmpReply::Other;
    // The low four bits count 32-bit words: 0x45 means 5 words, 20 bytes, and 0x46 means 24 bytes
    // with options.
    const size_t header = static_cast<size_t>(bytes[0] & 0x0F) * 4;
    if (header < Ip_Header_Min_Bytes) return IcmpReply::Other;
    if (length < header) return IcmpReply::Truncated;
    if (bytes[Ip_Protocol_Offset] != Ip_Protocol_Icmp) return IcmpReply::Other;
    const uint8_t* icmp = bytes + header;
    const size_t icmp_length = length - header;
    // Every ICMP message of the host reaches a raw socket: only our identifier is ours.
    if (icmp_length >= ICMP_HEADER_BYTES && Read16(icmp + Identifier_Offset) != identifier)
        return IcmpReply::Other;
    // An ICMP part too short to hold an identifier passes the check above and comes out as
    // Truncated here.
    return Parse_Reply(icmp, icmp_length, sequence, payload_bytes);
}

IcmpSocketKind RealIcmpEcho::Socket_Kind() {
    // Finds the kind by opening a socket just as Send_Echo would and closing it again; nothing is
    // sent.
    const IcmpSocket s = Open_Socket(nullptr);
    if (s.fd >= 0) close(s.fd);
    return s.kind;
}

bool RealIcmpEcho::Available(int* error) {
    const IcmpSocket s = Open_Socket(error);
    if (s.fd < 0) return false;
    close(s.fd);
    return true;
}

IcmpEchoResult RealIcmpEcho::Send_Echo(uint32_t address, uint32_t wait_ms, size_t payload_bytes) {
    using std::chrono::steady_clock;
    IcmpEchoResult result;
    // Refused, where Build_Request would cut the payload, so that data_bytes in a result matches
    // what was sent.
    if (payload_bytes > ICMP_ECHO_PAYLOAD_MAX) {
        result.error = EMSGSIZE;
        return result;
    }
    // One socket per echo: a late reply to an earlier echo can never be taken for this one.
    const IcmpSocket s = Open_Socket(&result.error);
    if (s.fd < 0) return result;
    const int fd = s.fd;
    const bool raw = s.kind == IcmpSocketKind::Raw;
    const uint16_t identifier = raw ? Raw_Identifier() : 0;
    const uint16_t sequence = g_next_sequence.fetch_add(1);
    std::vector<uint8_t> request(ICMP_HEADER_BYTES + payload_bytes);
    const size_t length = Build_Request(sequence, request.data(), payload_bytes, identifier);
    std::vector<uint8_t> reply(length + Reply_Slack_Bytes);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    // Taken before the send, so the round trip and the deadline both include the time spent in
    // sendto.
    const auto start = steady_clock::now();
    if (sendto(fd, request.data(), length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) <
        0) {
        result.error = errno;
        close(fd);
        return result;
    }
    const auto deadline = start + std::chrono::milliseconds(wait_ms);
    for (;;) {
        // Worked out anew on each pass, so interrupted polls and foreign packets do not lengthen
        // the wait. Rounded up, because 0.4 ms left would otherwise become 0 and end the wait
        // early. A wait_ms of 0 times out without polling.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) {
            result.error = ETIMEDOUT;
            break;
        }
        pollfd ready{fd, POLLIN, 0};
        const int rc = poll(&ready, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) {
            result.error = errno;
            break;
        }
        if (rc == 0) continue;  // the deadline check ends the wait
        sockaddr_in from{};
        socklen_t from_size = sizeof(from);
        const ssize_t got = recvfrom(fd, reply.data(), reply.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &from_size);
        if (got < 0) {
            // Readiness from poll can be gone by the time of the read; that and a signal lead back
            // to the deadline check instead of failing the echo.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            result.error = errno;
            break;
        }
        // Both sides are in network order. A packet from another host is dropped and the wait goes
        // on.
        if (from.sin_addr.s_addr != to.sin_addr.s_addr) continue;
        const auto size = static_cast<size_t>(got);
        const IcmpReply judged =
            raw ? Parse_Raw_Reply(reply.data(), size, identifier, sequence, payload_bytes)
                : Parse_Reply(reply.data(), size, sequence, payload_bytes);
        // Truncated and Other are both passed over, so a damaged or foreign packet cannot end the
        // wait before the real reply comes.
        if (judged != IcmpReply::Match) continue;
        result.answered = true;
        result.data_bytes = static_cast<uint32_t>(payload_bytes);
        // Whole milliseconds, rounded down: 1.9 ms gives 1 and a fast local reply gives 0, so
        // success is told by answered, not by this value.
        result.round_trip_ms = static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - start)
                .count());
        break;
    }
    // The loop leaves through break alone, so the socket is closed here for success, timeout and
    // error alike.
    close(fd);
    return result;
}

// ---- fake ----

bool FakeIcmpEcho::Available(int* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!available_ && error != nullptr) *error = unavailable_error_;
    return available_;
}

IcmpEchoResult FakeIcmpEcho::Send_Echo(uint32_t address, uint32_t wait_ms, size_t payload_bytes) {
    std::function<void(uint32_t)> callback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the outcome is known, so echoes that fail or time out are counted too.
        // Both lists grow under one lock and stay in step.
        echoes_.push_back(address);
        sizes_.push_back(payload_bytes);
        callback = on_echo_;
    }
    // Runs on a copy with the mutex released, so the callback may call Answer, Fail or Forget
    // without a deadlock. The tables are read afterwards, so what it sets applies to this same
    // echo.
    if (callback) callback(address);
    IcmpEchoResult result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Being unavailable outranks the tables. A scripted answer returns at once: its round trip
        // is reported, not waited for.
        if (!available_) {
            result.error = unavailable_error_;
            return result;
        }
        if (const auto f = failures_.find(address); f != failures_.end()) {
            result.error = f->second;
            return result;
        }
        if (const auto a = answers_.find(address); a != answers_.end()) {
            result.answered = true;
            result.round_trip_ms = a->second;
            result.data_bytes = static_cast<uint32_t>(payload_bytes);
            return result;
        }
    }
    // With nothing scripted for the address, the full wait passes without the lock, so other
    // threads can use the fake meanwhile.
    Platform_Sleep(wait_ms);
    result.error = ETIMEDOUT;
    return result;
}

void FakeIcmpEcho::Set_Available(bool available, int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    available_ = available;
    unavailable_error_ = error;
}

void FakeIcmpEcho::Answer(uint32_t address, uint32_t round_trip_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Answer and Fail each remove the other's entry, so an address has one scripted outcome at
    // most and the latest call wins.
    failures_.erase(address);
    answers_[address] = round_trip_ms;
}

void FakeIcmpEcho::Fail(uint32_t address, int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.erase(address);
    failures_[address] = error;
}

void FakeIcmpEcho::Forget(uint32_t address) {
    std::lock_guard<std::mutex> lock(mutex_);
    // With both entries gone, later echoes to the address time out.
    answers_.erase(address);
    failures_.erase(address);
}

void FakeIcmpEcho::On_Echo(std::function<void(uint32_t)> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_echo_ = std::move(callback);
}

std::vector<uint32_t> FakeIcmpEcho::Echoes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy, so the caller can walk it while other threads keep sending.
    return echoes_;
}

std::vector<size_t> FakeIcmpEcho::Echo_Sizes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Entry i is the payload size of entry i in Echoes.
    return sizes_;
}

int FakeIcmpEcho::Echo_Count(uint32_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const uint32_t a : echoes_)
        if (a == address) ++n;
    return n;
}
