// Text to speech with libespeak-ng: text in, 16-bit mono samples out. espeak-ng keeps one
// engine per process, so every call is serialised here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "speechvendor/vendor_settings.h"

struct SpeechSamples {
    uint32_t sample_rate = 0;
    std::vector<int16_t> samples;  // mono
};

// Starts the engine on first use with the voice and the speech parameters of the settings.
// False when espeak-ng's data or the voice is missing.
bool Tts_Start(const VendorSettings& settings);
// Changes one parameter (espeak-ng's units; the VVTTSParam numbers). False when refused.
bool Tts_Set_Param(int param, int value);
// Speaks text of the host's 8-bit code page (utf8 false) or UTF-8 into samples. Control
// characters are read as spaces and no markup is interpreted. False when the engine failed.
bool Tts_Synthesize(const std::string& text, bool utf8, SpeechSamples* out);
// Stops the engine for good: espeak-ng 1.51 does not start again in the same process.
void Tts_Stop();

// Writes the samples as a PCM wave file (replacing it, mode 0600). False on a write failure.
bool Write_Wave_File(const std::string& path, const SpeechSamples& speech);
