// A wave file of outside content that recognition reads in place of the capture device (the
// InputWave of speechvendor.ini): the recogniser's own reader opens it, and its samples are read
// back as the recognition thread reads them, in pieces and whole.
//
// Framing: the input is the whole file; an odd size reads at speaking pace.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "speechvendor/recogniser.h"

namespace {

constexpr size_t Piece_Samples = 61;  // odd, so the pieces never line up with a chunk
constexpr size_t Riff_Head_Bytes = 12;
constexpr size_t Chunk_Head_Bytes = 8;
constexpr size_t Format_Bytes = 16;

std::string g_path;

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Every sample until the input ends, count at a time.
std::vector<int16_t> Read_All(AudioInput& input, size_t count) {
    std::vector<int16_t> samples;
    std::vector<int16_t> piece(count + 1, 0x5A5A);
    for (;;) {
        const long n = input.Read(piece.data(), count, 0);
        if (n < 0) break;
        // A file never makes the reader wait, nor hands more than asked.
        if (n == 0 || static_cast<size_t>(n) > count || piece[count] != 0x5A5A) __builtin_trap();
        samples.insert(samples.end(), piece.begin(), piece.begin() + n);
    }
    if (!input.Ended() || input.Read(piece.data(), count, 0) != -1) __builtin_trap();
    return samples;
}

// The samples are the whole of a "data" chunk of the input, and a "fmt " chunk before it says
// 16 kHz mono 16-bit PCM.
bool From_A_Data_Chunk(const uint8_t* data, size_t size, const std::vector<int16_t>& samples) {
    const size_t bytes = samples.size() * 2;
    for (size_t at = Riff_Head_Bytes; at + Chunk_Head_Bytes + bytes <= size; ++at) {
        if (std::memcmp(data + at, "data", 4) != 0 || Le32(data + at + 4) / 2 != samples.size())
            continue;
        bool same = true;
        for (size_t i = 0; same && i < samples.size(); ++i)
            same = static_cast<int16_t>(Le16(data + at + Chunk_Head_Bytes + 2 * i)) == samples[i];
        if (!same) continue;
        for (size_t format = Riff_Head_Bytes; format + Chunk_Head_Bytes + Format_Bytes <= at;
             ++format) {
            const uint8_t* f = data + format;
            if (std::memcmp(f, "fmt ", 4) == 0 && Le32(f + 4) >= Format_Bytes && Le16(f + 8) == 1 &&
                Le16(f + 10) == 1 && Le32(f + 12) == Recognition_Rate && Le16(f + 22) == 16)
                return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    g_path = Fuzz_Path("input.wav");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(g_path.c_str(), "wb");
    if (file == nullptr) __builtin_trap();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) __builtin_trap();
    std::fclose(file);

    const bool paced = (size & 1) != 0;
    std::unique_ptr<AudioInput> input = Open_Wave_Input(g_path, paced);
    if (input == nullptr) return 0;
    if (size < Riff_Head_Bytes || std::memcmp(data, "RIFF", 4) != 0 ||
        std::memcmp(data + 8, "WAVE", 4) != 0 || input->Paced() != paced)
        __builtin_trap();
    const std::vector<int16_t> pieces = Read_All(*input, Piece_Samples);
    if (pieces.size() > size / 2 || !From_A_Data_Chunk(data, size, pieces)) __builtin_trap();

    // Read whole, the file gives the same samples.
    input = Open_Wave_Input(g_path, paced);
    if (input == nullptr) __builtin_trap();
    if (Read_All(*input, std::max<size_t>(pieces.size(), 1)) != pieces) __builtin_trap();
    Fuzz_Check_Guards();
    return 0;
}
