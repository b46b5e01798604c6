// Builds the bytes of small wave files for the player's tests.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

// Four samples of a quiet wave. Built from an array: g++ 12 at -O3 wrongly warns on the
// initializer list as a member's default.
inline std::vector<uint8_t> Default_Wave_Samples() {
    static const uint8_t samples[] = {0x80, 0x90, 0xA0, 0x90};
    return std::vector<uint8_t>(std::begin(samples), std::end(samples));
}

struct WaveShape {
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 8;
    std::string extra_chunk;  // put between the "fmt " chunk and the "data" chunk
    std::vector<uint8_t> samples = Default_Wave_Samples();
};

inline void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

inline void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A RIFF/WAVE file: "fmt " chunk, the extra chunk, then the "data" chunk.
inline std::string Wave_Bytes(const WaveShape& s) {
    const uint16_t align = static_cast<uint16_t>(s.channels * (s.bits / 8));
    std::string body = "WAVEfmt ";
    Put32(body, 16);
    Put16(body, s.tag);
    Put16(body, s.channels);
    Put32(body, s.rate);
    Put32(body, s.rate * align);
    Put16(body, align);
    Put16(body, s.bits);
    body += s.extra_chunk;
    body += "data";
    Put32(body, static_cast<uint32_t>(s.samples.size()));
    body.append(s.samples.begin(), s.samples.end());
    std::string out = "RIFF";
    Put32(out, static_cast<uint32_t>(body.size()));
    return out + body;
}
