/*
 * Turns packet headers into their six wire bytes and back, builds whole datagrams and renders raw
 * bytes as log text. Decoding reads only the header and leaves the payload, magic and kind for the
 * caller to judge. Nothing here keeps state between calls.
 */
#include "wire.h"

#include <cstdio>

namespace qvsim {

void Encode_Header(const PacketHeader& header, uint8_t out[Header_Size]) {
    out[0] = header.magic;
    out[1] = header.kind;
    out[2] = static_cast<uint8_t>(header.cs & 0xFF);
    out[3] = static_cast<uint8_t>(header.cs >> 8);
    out[4] = static_cast<uint8_t>(header.locs & 0xFF);
    out[5] = static_cast<uint8_t>(header.locs >> 8);
}

std::optional<PacketHeader> Decode_Header(std::span<const uint8_t> datagram) {
    if (datagram.size() < Header_Size) return std::nullopt;
    PacketHeader h;
    h.magic = datagram[0];
    h.kind = datagram[1];
    // Low byte first: 0x34 then 0x12 gives 0x1234. The bytes promote to int, so the shift keeps
    // the high one.
    h.cs = static_cast<uint16_t>(datagram[2] | (datagram[3] << 8));
    h.locs = static_cast<uint16_t>(datagram[4] | (datagram[5] << 8));
    return h;
}

std::vector<uint8_t> Build_Datagram(PacketKind kind, uint16_t cs, uint16_t locs,
                                    std::span<const uint8_t> payload) {
    // A longer payload is cut to its first 1024 bytes with no sign to the caller.
    const size_t n = payload.size() > Max_Payload_Bytes ? Max_Payload_Bytes : payload.size();
    std::vector<uint8_t> out(Header_Size + n);
    Encode_Header(PacketHeader{Packet_Magic, static_cast<uint8_t>(kind), cs, locs}, out.data());
    for (size_t i = 0; i < n; ++i)
        out[Header_Size + i] = payload[i];
    return out;
}

std::vector<uint8_t> Build_Datagram(PacketKind kind, uint16_t cs, uint16_t locs,
                                    std::string_view payload) {
    return Build_Datagram(
        kind, cs, locs,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
}

// The limit counts input bytes, not output characters: 80 unprintable bytes become 320 characters,
// plus the dots if more followed.
std::string Printable(std::span<const uint8_t> bytes, size_t limit) {
    std::string out;
    const size_t n = bytes.size() < limit ? bytes.size() : limit;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = bytes[i];
        // The backslash is escaped too, as \x5C, so literal text such as \x41 can't be mistaken
        // for an escaped byte.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (bytes.size() > limit) out += "...";
    return out;
}

std::string Printable(std::string_view text, size_t limit) {
    return Printable(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
        limit);
}

}  // namespace qvsim
