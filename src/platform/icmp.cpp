#include "platform/icmp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/clock.h"

namespace {

constexpr uint8_t Icmp_Echo_Request = 8;
constexpr uint8_t Icmp_Echo_Reply = 0;
constexpr size_t Sequence_Offset = 6;
// Room for a reply longer than ours, so it is read whole and judged, not cut.
constexpr size_t Reply_Buffer_Bytes = ICMP_ECHO_REQUEST_BYTES + 64;

std::atomic<IcmpEcho*> g_installed{nullptr};
std::atomic<uint16_t> g_next_sequence{1};

RealIcmpEcho& Default_Real() {
    static RealIcmpEcho real;
    return real;
}

int Open_Socket() {
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
}

}  // namespace

IcmpEcho& Platform_Icmp() {
    IcmpEcho* i = g_installed.load(std::memory_order_acquire);
    return i != nullptr ? *i : Default_Real();
}

void Platform_Set_Icmp(IcmpEcho* icmp) {
    g_installed.store(icmp, std::memory_order_release);
}

// ---- real ----

uint16_t RealIcmpEcho::Checksum(const uint8_t* bytes, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    if (length % 2 != 0) sum += static_cast<uint32_t>(bytes[length - 1] << 8);
    while (sum >> 16 != 0)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

size_t RealIcmpEcho::Build_Request(uint16_t sequence, uint8_t* out) {
    std::memset(out, 0, ICMP_ECHO_REQUEST_BYTES);
    out[0] = Icmp_Echo_Request;
    out[Sequence_Offset] = static_cast<uint8_t>(sequence >> 8);
    out[Sequence_Offset + 1] = static_cast<uint8_t>(sequence);
    for (size_t i = 0; i < ICMP_ECHO_PAYLOAD_BYTES; ++i)
        out[ICMP_HEADER_BYTES + i] = static_cast<uint8_t>('0' + i % 10);
    // The kernel rewrites the identifier and the checksum of a datagram socket's echo; a
    // correct one costs nothing and keeps the request valid on its own.
    const uint16_t sum = Checksum(out, ICMP_ECHO_REQUEST_BYTES);
    out[2] = static_cast<uint8_t>(sum >> 8);
    out[3] = static_cast<uint8_t>(sum);
    return ICMP_ECHO_REQUEST_BYTES;
}

IcmpReply RealIcmpEcho::Parse_Reply(const uint8_t* bytes, size_t length, uint16_t sequence) {
    if (bytes == nullptr || length < ICMP_HEADER_BYTES) return IcmpReply::Truncated;
    if (bytes[0] != Icmp_Echo_Reply || bytes[1] != 0) return IcmpReply::Other;
    const auto got =
        static_cast<uint16_t>(bytes[Sequence_Offset] << 8 | bytes[Sequence_Offset + 1]);
    if (got != sequence) return IcmpReply::Other;
    if (length < ICMP_ECHO_REQUEST_BYTES) return IcmpReply::Truncated;
    for (size_t i = 0; i < ICMP_ECHO_PAYLOAD_BYTES; ++i)
        if (bytes[ICMP_HEADER_BYTES + i] != static_cast<uint8_t>('0' + i % 10))
            return IcmpReply::Other;
    return IcmpReply::Match;
}

bool RealIcmpEcho::Available(int* error) {
    const int fd = Open_Socket();
    if (fd < 0) {
        if (error != nullptr) *error = errno;
        return false;
    }
    close(fd);
    return true;
}

IcmpEchoResult RealIcmpEcho::Send_Echo(uint32_t address, uint32_t wait_ms) {
    using std::chrono::steady_clock;
    IcmpEchoResult result;
    // One socket per echo: a late reply to an earlier echo can never be taken for this one.
    const int fd = Open_Socket();
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    const uint16_t sequence = g_next_sequence.fetch_add(1);
    uint8_t request[ICMP_ECHO_REQUEST_BYTES];
    const size_t length = Build_Request(sequence, request);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    const auto start = steady_clock::now();
    if (sendto(fd, request, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) < 0) {
        result.error = errno;
        close(fd);
        return result;
    }
    const auto deadline = start + std::chrono::milliseconds(wait_ms);
    for (;;) {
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
        uint8_t reply[Reply_Buffer_Bytes];
        sockaddr_in from{};
        socklen_t from_size = sizeof(from);
        const ssize_t got = recvfrom(fd, reply, sizeof(reply), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &from_size);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            result.error = errno;
            break;
        }
        if (from.sin_addr.s_addr != to.sin_addr.s_addr) continue;
        if (Parse_Reply(reply, static_cast<size_t>(got), sequence) != IcmpReply::Match) continue;
        result.answered = true;
        result.round_trip_ms = static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - start)
                .count());
        break;
    }
    close(fd);
    return result;
}

// ---- fake ----

bool FakeIcmpEcho::Available(int* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!available_ && error != nullptr) *error = unavailable_error_;
    return available_;
}

IcmpEchoResult FakeIcmpEcho::Send_Echo(uint32_t address, uint32_t wait_ms) {
    std::function<void(uint32_t)> callback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        echoes_.push_back(address);
        callback = on_echo_;
    }
    if (callback) callback(address);
    IcmpEchoResult result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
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
            return result;
        }
    }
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
    answers_.erase(address);
    failures_.erase(address);
}

void FakeIcmpEcho::On_Echo(std::function<void(uint32_t)> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_echo_ = std::move(callback);
}

std::vector<uint32_t> FakeIcmpEcho::Echoes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return echoes_;
}

int FakeIcmpEcho::Echo_Count(uint32_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const uint32_t a : echoes_)
        if (a == address) ++n;
    return n;
}
