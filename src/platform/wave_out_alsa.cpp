// The ALSA player behind IWaveOut.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

#include "platform/wave_out.h"

struct AlsaWaveOut::Pcm {
    snd_pcm_t* handle = nullptr;
};

namespace {

// How long ALSA may buffer ahead of the sound card.
constexpr unsigned Alsa_Latency_Us = 200000;
// The message beep: a short tone, its pitch by kind, well below full scale.
constexpr uint32_t Tone_Rate = 22050;
constexpr uint32_t Tone_Ms = 120;
constexpr double Tone_Amplitude = 0.3 * 32767;

// ALSA reports its faults on stderr by default; a missing sound card is no fault of ours.
void Silent_Errors(const char*, int, const char*, int, const char*, ...) {}

void Quiet_Alsa() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(Silent_Errors); });
}

bool Pcm_Format(const WaveFormat& f, snd_pcm_format_t* out) {
    if (f.format_tag != 1 || f.channels == 0 || f.channels > 8 || f.samples_per_sec < 1000 ||
        f.samples_per_sec > 384000)
        return false;
    switch (f.bits_per_sample) {
        case 8:
            *out = SND_PCM_FORMAT_U8;
            break;
        case 16:
            *out = SND_PCM_FORMAT_S16_LE;
            break;
        case 24:
            *out = SND_PCM_FORMAT_S24_3LE;
            break;
        case 32:
            *out = SND_PCM_FORMAT_S32_LE;
            break;
        default:
            return false;
    }
    return f.block_align == f.channels * (f.bits_per_sample / 8);
}

int Open_Pcm(const std::string& device, const WaveFormat& f, snd_pcm_t** handle) {
    snd_pcm_format_t format{};
    if (!Pcm_Format(f, &format)) return WAVE_ERR_BAD_FORMAT;
    Quiet_Alsa();
    if (snd_pcm_open(handle, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) {
        *handle = nullptr;
        return WAVE_ERR_NO_DEVICE;
    }
    if (snd_pcm_set_params(*handle, format, SND_PCM_ACCESS_RW_INTERLEAVED, f.channels,
                           f.samples_per_sec, 1, Alsa_Latency_Us) < 0) {
        snd_pcm_close(*handle);
        *handle = nullptr;
        return WAVE_ERR_BAD_FORMAT;
    }
    return WAVE_OK;
}

// Writes whole frames and waits until they have played.
int Play_Frames(snd_pcm_t* handle, const uint8_t* data, size_t frames, size_t frame_bytes) {
    while (frames > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(handle, data, frames);
        if (n == -EAGAIN) continue;
        if (n < 0) {
            if (snd_pcm_recover(handle, static_cast<int>(n), 1) < 0) return WAVE_ERR_FAILED;
            continue;
        }
        data += static_cast<size_t>(n) * frame_bytes;
        frames -= static_cast<size_t>(n);
    }
    snd_pcm_drain(handle);
    snd_pcm_prepare(handle);
    return WAVE_OK;
}

// Scales 8- and 16-bit samples by the volume word; other widths play as they are.
void Apply_Volume(std::vector<uint8_t>& samples, const WaveFormat& f, uint32_t volume) {
    if (volume == Wave_Volume_Max || f.channels == 0) return;
    const uint32_t left = volume & 0xFFFF;
    const uint32_t right = volume >> 16;
    const size_t width = f.bits_per_sample / 8;
    for (size_t i = 0, sample = 0; i + width <= samples.size(); i += width, ++sample) {
        const int64_t level = (sample % f.channels) == 1 ? right : left;
        if (width == 1) {
            const int64_t s = static_cast<int64_t>(samples[i]) - 128;
            samples[i] = static_cast<uint8_t>(s * level / 0xFFFF + 128);
        } else if (width == 2) {
            const auto s = static_cast<int16_t>(samples[i] | (samples[i + 1] << 8));
            const auto scaled = static_cast<int16_t>(s * level / 0xFFFF);
            samples[i] = static_cast<uint8_t>(scaled & 0xFF);
            samples[i + 1] = static_cast<uint8_t>((scaled >> 8) & 0xFF);
        }
    }
}

double Tone_Hz(uint32_t type) {
    switch (type) {
        case MB_ICONHAND:
            return 440.0;
        case MB_ICONQUESTION:
            return 587.0;
        case MB_ICONEXCLAMATION:
            return 698.0;
        default:
            return 880.0;
    }
}

}  // namespace

AlsaWaveOut::AlsaWaveOut(std::string device) : device_(std::move(device)) {}

AlsaWaveOut::~AlsaWaveOut() {
    Close();
}

int AlsaWaveOut::Device_Count() {
    Quiet_Alsa();
    int card = -1;
    int count = 0;
    while (snd_card_next(&card) == 0 && card >= 0)
        ++count;
    return count;
}

int AlsaWaveOut::Open(const WaveFormat& format) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pcm_ != nullptr) return WAVE_ERR_FAILED;
    snd_pcm_t* handle = nullptr;
    const int rc = Open_Pcm(device_, format, &handle);
    if (rc != WAVE_OK) return rc;
    pcm_ = new Pcm{handle};
    format_ = format;
    return WAVE_OK;
}

int AlsaWaveOut::Get_Volume(uint32_t* volume) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (volume != nullptr) *volume = volume_;
    return WAVE_OK;
}

int AlsaWaveOut::Set_Volume(uint32_t volume) {
    std::lock_guard<std::mutex> lock(mutex_);
    volume_ = volume;
    return WAVE_OK;
}

int AlsaWaveOut::Write(const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pcm_ == nullptr) return WAVE_ERR_NOT_OPEN;
    if (data == nullptr || format_.block_align == 0) return WAVE_ERR_FAILED;
    std::vector<uint8_t> samples(data, data + size);
    Apply_Volume(samples, format_, volume_);
    return Play_Frames(pcm_->handle, samples.data(), samples.size() / format_.block_align,
                       format_.block_align);
}

int AlsaWaveOut::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pcm_ == nullptr) return WAVE_OK;
    const int rc = snd_pcm_close(pcm_->handle);
    delete pcm_;
    pcm_ = nullptr;
    return rc < 0 ? WAVE_ERR_FAILED : WAVE_OK;
}

void AlsaWaveOut::Message_Beep(uint32_t type) {
    WaveFormat f;
    f.format_tag = 1;
    f.channels = 1;
    f.samples_per_sec = Tone_Rate;
    f.bits_per_sample = 16;
    f.block_align = 2;
    f.avg_bytes_per_sec = Tone_Rate * 2;
    snd_pcm_t* handle = nullptr;
    if (Open_Pcm(device_, f, &handle) != WAVE_OK) return;
    const size_t frames = Tone_Rate * Tone_Ms / 1000;
    std::vector<uint8_t> samples(frames * 2);
    const double step = 2.0 * std::numbers::pi * Tone_Hz(type) / Tone_Rate;
    for (size_t i = 0; i < frames; ++i) {
        const auto s =
            static_cast<int16_t>(Tone_Amplitude * std::sin(step * static_cast<double>(i)));
        samples[2 * i] = static_cast<uint8_t>(s & 0xFF);
        samples[2 * i + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
    }
    Play_Frames(handle, samples.data(), frames, 2);
    snd_pcm_close(handle);
}
