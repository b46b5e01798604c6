/*
 * Turns text into 16-bit mono samples through espeak-ng and writes such samples out as a wave
 * file. The engine calls hold g_engine_mutex for their whole length, so one text is synthesised at
 * a time. Tts_Start must succeed before Tts_Synthesize does anything, and once Tts_Stop has ended
 * a running engine neither succeeds again. Write_Wave_File uses none of that state and needs no
 * engine.
 */
#include "speechvendor/tts_engine.h"

#include <espeak-ng/speak_lib.h>
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <mutex>

#include "platform/wave_file.h"
#include "speechvendor/vendor_api.h"

namespace {

// The samples espeak-ng asks for per callback: 100 ms.
constexpr int Synth_Buffer_Ms = 100;

std::mutex g_engine_mutex;  // guards espeak-ng, which is one engine per process
bool g_started = false;
bool g_stopped = false;  // after espeak_Terminate, which espeak-ng does not come back from
int g_sample_rate = 0;
// Parameters set before the engine started, by VVTTSParam number (-1: the settings' value).
int g_param_override[4] = {-1, -1, -1, -1};

// Runs inside espeak_Synth while Tts_Synthesize holds the mutex, so it must not lock it. One text
// gives several calls, hence the appending; espeak-ng marks the end with a null wave, which adds
// nothing. Returning 0 lets synthesis go on.
int On_Samples(short* wave, int count, espeak_EVENT* events) {
    auto* out = static_cast<std::vector<int16_t>*>(events != nullptr ? events->user_data : nullptr);
    if (out != nullptr && wave != nullptr && count > 0) out->insert(out->end(), wave, wave + count);
    return 0;
}

bool Write_All(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void Put_U16(std::vector<uint8_t>& bytes, uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void Put_U32(std::vector<uint8_t>& bytes, uint32_t value) {
    Put_U16(bytes, value & 0xFFFF);
    Put_U16(bytes, value >> 16);
}

}  // namespace

bool Tts_Start(const VendorSettings& settings) {
    std::lock_guard<std::mutex> lock(g_engine_mutex);
    if (g_started) return true;
    if (g_stopped) return false;
    // With DONT_EXIT, missing voice data comes back as an error instead of ending the process. The
    // result is the sample rate in Hz.
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, Synth_Buffer_Ms, nullptr,
                                       espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0) return false;
    if (espeak_SetVoiceByName(settings.voice.c_str()) != EE_OK &&
        espeak_SetVoiceByName("en-us") != EE_OK) {
        espeak_Terminate();
        return false;
    }
    // A value stored by Tts_Set_Param wins over the settings: with rate 175 in the settings and
    // 220 stored, pick returns 220; with -1 stored it returns 175.
    const auto pick = [](int param, int value) {
        return g_param_override[param] >= 0 ? g_param_override[param] : value;
    };
    espeak_SetParameter(espeakRATE, pick(VV_TTS_RATE, settings.rate), 0);
    espeak_SetParameter(espeakVOLUME, pick(VV_TTS_VOLUME, settings.volume), 0);
    espeak_SetParameter(espeakPITCH, pick(VV_TTS_PITCH, settings.pitch), 0);
    g_sample_rate = rate;
    g_started = true;
    return true;
}

bool Tts_Set_Param(int param, int value) {
    std::lock_guard<std::mutex> lock(g_engine_mutex);
    espeak_PARAMETER which;
    switch (param) {
        case VV_TTS_RATE:
            if (value < 80 || value > 450) return false;
            which = espeakRATE;
            break;
        case VV_TTS_VOLUME:
            if (value < 0 || value > 200) return false;
            which = espeakVOLUME;
            break;
        case VV_TTS_PITCH:
            if (value < 0 || value > 100) return false;
            which = espeakPITCH;
            break;
        default:
            return false;
    }
    // Only a value that passed its range check gets here, so param is a valid index. Before the
    // start the value is just kept for Tts_Start, and the call reports success.
    g_param_override[param] = value;
    return !g_started || espeak_SetParameter(which, value, 0) == EE_OK;
}

bool Tts_Synthesize(const std::string& text, bool utf8, SpeechSamples* out) {
    std::lock_guard<std::mutex> lock(g_engine_mutex);
    if (!g_started) return false;
    std::string clean = text;
    // Bytes of 0x80 and above are left alone, so UTF-8 sequences stay whole; an embedded null
    // becomes a space and cannot cut the text short.
    for (char& c : clean)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    out->sample_rate = static_cast<uint32_t>(g_sample_rate);
    out->samples.clear();
    const unsigned flags = (utf8 ? espeakCHARS_UTF8 : espeakCHARS_8BIT) | espeakENDPAUSE;
    // The callback is the process's: another user of espeak-ng may have set its own since.
    espeak_SetSynthCallback(On_Samples);
    const espeak_ERROR result = espeak_Synth(clean.c_str(), clean.size() + 1, 0, POS_CHARACTER, 0,
                                             flags, nullptr, &out->samples);
    // Synchronous output: the samples are all handed over when espeak_Synth returns.
    return result == EE_OK;
}

void Tts_Stop() {
    std::lock_guard<std::mutex> lock(g_engine_mutex);
    if (!g_started) return;
    espeak_Terminate();
    g_started = false;
    g_stopped = true;
}

bool Write_Wave_File(const std::string& path, const SpeechSamples& speech) {
    const uint32_t data_bytes = static_cast<uint32_t>(speech.samples.size() * 2);
    std::vector<uint8_t> bytes;
    bytes.reserve(Wave_Header_Bytes +
                  (std::endian::native == std::endian::little ? 0 : data_bytes));
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out the first 8 bytes of the 44-byte header: 1000 samples give 2000
    // data bytes, 2036 here and a file of 2044 bytes.
    Put_U32(bytes, 36 + data_bytes);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put_U32(bytes, 16);
    Put_U16(bytes, 1);  // PCM
    Put_U16(bytes, 1);  // mono
    Put_U32(bytes, speech.sample_rate);
    Put_U32(bytes, speech.sample_rate * 2);
    Put_U16(bytes, 2);
    Put_U16(bytes, 16);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    Put_U32(bytes, data_bytes);
    // The samples are little-endian in the file: on such a machine they go as they are.
    const uint8_t* samples = reinterpret_cast<const uint8_t*>(speech.samples.data());
    // On a big-endian machine the samples go byte by byte into the header's buffer, and the null
    // pointer then skips the second write.
    if constexpr (std::endian::native != std::endian::little) {
        for (int16_t sample : speech.samples)
            Put_U16(bytes, static_cast<uint16_t>(sample));
        samples = nullptr;
    }

    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const bool written = Write_All(fd, bytes.data(), bytes.size()) &&
                         (samples == nullptr || Write_All(fd, samples, data_bytes));
    // close stands first so that the descriptor is released after a failed write too; an error it
    // reports also counts as a failure.
    return ::close(fd) == 0 && written;
}
