// A wave file of outside content: the beep player's reader opens it and reads its samples,
// then the player plays it into the recording player of the sandbox.
//
// Framing: the input is the whole file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/beeps.h"
#include "platform/wave_file.h"
#include "platform/wave_out.h"

namespace {

constexpr uint32_t Read_Chunk_Bytes = 61;  // odd, so reads end mid-sample

std::string g_path;
RecordingWaveOut g_out;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    g_path = Fuzz_Program_Folder() + "/input.wav";
    Platform_Set_Wave_Out(&g_out);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(g_path.c_str(), "wb");
    if (file == nullptr) __builtin_trap();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) __builtin_trap();
    std::fclose(file);

    CWaveFile wave;
    const bool opened = wave.Open(g_path);
    // What opens is a whole header at least, and its samples lie within the file after it.
    if (opened && size < Wave_Header_Bytes) __builtin_trap();
    if (opened) {
        if (wave.Data_Size() > size - Wave_Header_Bytes) __builtin_trap();
        std::vector<uint8_t> samples;
        uint8_t chunk[Read_Chunk_Bytes];
        for (uint32_t n; (n = wave.Read_Data(chunk, sizeof(chunk))) > 0;) {
            if (n > sizeof(chunk)) __builtin_trap();
            samples.insert(samples.end(), chunk, chunk + n);
        }
        if (samples.size() != wave.Data_Size() ||
            (!samples.empty() && std::search(data + Wave_Header_Bytes, data + size, samples.begin(),
                                             samples.end()) == data + size))
            __builtin_trap();
    }
    wave.Close();

    g_out.Clear();
    const int played = Play_Wave_File(g_path.c_str());
    if ((played == 0) != opened) __builtin_trap();
    Fuzz_Check_Guards();
    return 0;
}
