// A datagram read from an ICMP socket as the echo reads it: from a datagram socket (ICMP
// header onwards) and from a raw socket (IP header first). The first two bytes choose the
// payload size the reply is judged against; the rest is the datagram.
#include <cstring>
#include <memory>

#include "platform/icmp.h"

namespace {

constexpr size_t Input_Max_Bytes = 2048;
constexpr uint16_t Sequence = 0x0102;
constexpr uint16_t Identifier = 0x0304;

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > Input_Max_Bytes) return 0;
    const size_t payload =
        (static_cast<size_t>(data[0]) << 8 | data[1]) % (ICMP_ECHO_PAYLOAD_MAX + 1);
    const size_t length = size - 2;
    // Exactly the datagram's bytes, so a read past its end is seen.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[length > 0 ? length : 1]);
    if (length > 0) std::memcpy(exact.get(), data + 2, length);
    const IcmpReply plain = RealIcmpEcho::Parse_Reply(exact.get(), length, Sequence, payload);
    if (plain == IcmpReply::Match) Check(length == ICMP_HEADER_BYTES + payload);
    const IcmpReply raw =
        RealIcmpEcho::Parse_Raw_Reply(exact.get(), length, Identifier, Sequence, payload);
    if (raw == IcmpReply::Match) Check(length >= 20 + ICMP_HEADER_BYTES + payload);
    return 0;
}
