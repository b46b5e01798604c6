// The packet header every datagram starts with, and the 16-bit sequence arithmetic of the
// server side. The header is little-endian on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvsim {

constexpr uint8_t Packet_Magic = 0xEE;
constexpr size_t Header_Size = 6;
constexpr size_t Max_Payload_Bytes = 1024;
constexpr size_t Max_Datagram_Bytes = Header_Size + Max_Payload_Bytes;

enum class PacketKind : uint8_t {
    Syn = 1,   // session start, sync poll, and our acknowledgement
    Data = 2,  // one record
    Ack = 3,   // client to server only
    Ims = 4,   // immediate-sync request, server to client only
};

struct PacketHeader {
    uint8_t magic = Packet_Magic;
    uint8_t kind = 0;
    uint16_t cs = 0;    // sender's sequence number
    uint16_t locs = 0;  // sender's last in-order received sequence number
};

void Encode_Header(const PacketHeader& header, uint8_t out[Header_Size]);
// nullopt when fewer than six bytes; the magic is reported, not judged.
std::optional<PacketHeader> Decode_Header(std::span<const uint8_t> datagram);

// Header followed by the payload; the payload must not exceed Max_Payload_Bytes.
std::vector<uint8_t> Build_Datagram(PacketKind kind, uint16_t cs, uint16_t locs,
                                    std::span<const uint8_t> payload = {});
std::vector<uint8_t> Build_Datagram(PacketKind kind, uint16_t cs, uint16_t locs,
                                    std::string_view payload);

// Serial-number arithmetic over 16 bits, so a session keeps working past 65535 packets:
// a is before b when b lies less than half the number space ahead of a.
inline uint16_t Seq_Distance(uint16_t from, uint16_t to) {
    return static_cast<uint16_t>(to - from);
}
inline bool Seq_Before(uint16_t a, uint16_t b) {
    const uint16_t d = Seq_Distance(a, b);
    return d != 0 && d < 0x8000;
}
inline bool Seq_After(uint16_t a, uint16_t b) {
    return Seq_Before(b, a);
}
// lo < x <= hi in serial order (an empty range when lo == hi).
inline bool Seq_In_Range(uint16_t x, uint16_t lo, uint16_t hi) {
    return Seq_Distance(lo, x) != 0 && Seq_Distance(lo, x) <= Seq_Distance(lo, hi);
}

// Printable form of a record for log lines: bytes outside 0x20..0x7E as \xHH.
std::string Printable(std::span<const uint8_t> bytes, size_t limit = 80);
std::string Printable(std::string_view text, size_t limit = 80);

}  // namespace qvsim
