// The ALSA player behind IWaveOut.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/alsa_pcm_calls.h"
#include "platform/wave_out.h"

namespace {

// An open device and the calls it was opened with.
struct Device {
    snd_pcm_t* handle = nullptr;
    const AlsaPcmCalls* calls = nullptr;
};

}  // namespace

struct AlsaWaveOut::Pcm {
    Device device;
};

namespace {

using Steady = std::chrono::steady_clock;

// How long ALSA may buffer ahead of the sound card.
constexpr unsigned Alsa_Latency_Us = 200000;
// A play may take its own length and this much more before it is given up: a device that stops
// taking samples must not hold the beeps (and the threads that sound them) for good.
constexpr std::chrono::milliseconds Play_Slack{1000};
// The longest single wait on the device, and the least time a round of a device that answers
// "ready" but takes nothing lasts, so neither turns into a busy loop.
constexpr std::chrono::milliseconds Wait_Step{100};
constexpr std::chrono::milliseconds Least_Round{5};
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

std::atomic<const AlsaPcmCalls*> g_calls{&Alsa_Own_Pcm_Calls};

// Opens without blocking: a device another program holds fails at once (EBUSY) rather than
// waiting for it to be let go, and a non-blocking device never holds a write past our deadline.
int Open_Pcm(const std::string& device, const WaveFormat& f, Device* pcm) {
    snd_pcm_format_t format{};
    if (!Pcm_Format(f, &format)) return WAVE_ERR_BAD_FORMAT;
    Quiet_Alsa();
    const AlsaPcmCalls& calls = *g_calls.load();
    snd_pcm_t* handle = nullptr;
    if (calls.open(&handle, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return WAVE_ERR_NO_DEVICE;
    if (calls.set_params(handle, format, SND_PCM_ACCESS_RW_INTERLEAVED, f.channels,
                         f.samples_per_sec, 1, Alsa_Latency_Us) < 0) {
        calls.close(handle);
        return WAVE_ERR_BAD_FORMAT;
    }
    *pcm = {handle, &calls};
    return WAVE_OK;
}

int Ms_Until(Steady::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, Wait_Step.count()));
}

// Waits for room in the device's buffer, one bounded step; a wait that answers early without
// room is made up by sleeping, so a device that never takes samples is not spun on.
void Wait_For_Room(const Device& pcm, Steady::time_point deadline) {
    const auto asked = Steady::now();
    const int step_ms = Ms_Until(deadline);
    const int ready = pcm.calls->wait(pcm.handle, step_ms);
    const auto least = ready > 0 ? Least_Round : std::chrono::milliseconds(step_ms);
    std::this_thread::sleep_until(std::min(asked + least, deadline));
}

// Waits until the written frames have played, in bounded steps; false when the deadline
// passes first. Starts a stream that holds less than the device starts on by itself.
bool Play_Out(const Device& pcm, uint32_t rate, Steady::time_point deadline) {
    const AlsaPcmCalls& calls = *pcm.calls;
    for (bool started = false;;) {
        snd_pcm_sframes_t queued = 0;
        if (calls.delay(pcm.handle, &queued) < 0 || queued <= 0) return true;
        const snd_pcm_state_t state = calls.state(pcm.handle);
        if (state == SND_PCM_STATE_PREPARED && !started) {
            started = true;
            if (calls.start(pcm.handle) < 0) return false;
            continue;
        }
        if (state != SND_PCM_STATE_RUNNING) return true;
        if (Steady::now() >= deadline) return false;
        const auto queued_time = std::chrono::milliseconds(queued * 1000 / rate + 1);
        std::this_thread::sleep_until(
            std::min(Steady::now() + std::clamp(queued_time, Least_Round, Wait_Step), deadline));
    }
}

// Writes whole frames and waits until they have played, within the clip's own length and some
// slack; what is left in the device is then dropped so the next play starts clean.
int Play_Frames(const Device& pcm, const uint8_t* data, size_t frames, size_t frame_bytes,
                uint32_t rate) {
    const AlsaPcmCalls& calls = *pcm.calls;
    const auto deadline =
        Steady::now() + std::chrono::milliseconds(frames * 1000 / rate) + Play_Slack;
    int rc = WAVE_OK;
    while (frames > 0 && rc == WAVE_OK) {
        if (Steady::now() >= deadline) {
            rc = WAVE_ERR_FAILED;
            break;
        }
        const snd_pcm_sframes_t n = calls.writei(pcm.handle, data, frames);
        if (n == -EAGAIN) {
            Wait_For_Room(pcm, deadline);
        } else if (n < 0) {
            if (calls.recover(pcm.handle, static_cast<int>(n), 1) < 0) rc = WAVE_ERR_FAILED;
        } else {
            data += static_cast<size_t>(n) * frame_bytes;
            frames -= static_cast<size_t>(n);
        }
    }
    if (rc == WAVE_OK && !Play_Out(pcm, rate, deadline)) rc = WAVE_ERR_FAILED;
    calls.drop(pcm.handle);
    calls.prepare(pcm.handle);
    return rc;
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
    Device device;
    const int rc = Open_Pcm(device_, format, &device);
    if (rc != WAVE_OK) return rc;
    pcm_ = new Pcm{device};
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
    return Play_Frames(pcm_->device, samples.data(), samples.size() / format_.block_align,
                       format_.block_align, format_.samples_per_sec);
}

int AlsaWaveOut::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pcm_ == nullptr) return WAVE_OK;
    const int rc = pcm_->device.calls->close(pcm_->device.handle);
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
    Device pcm;
    if (Open_Pcm(device_, f, &pcm) != WAVE_OK) return;
    const size_t frames = Tone_Rate * Tone_Ms / 1000;
    std::vector<uint8_t> samples(frames * 2);
    const double step = 2.0 * std::numbers::pi * Tone_Hz(type) / Tone_Rate;
    for (size_t i = 0; i < frames; ++i) {
        const auto s =
            static_cast<int16_t>(Tone_Amplitude * std::sin(step * static_cast<double>(i)));
        samples[2 * i] = static_cast<uint8_t>(s & 0xFF);
        samples[2 * i + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
    }
    Play_Frames(pcm, samples.data(), frames, 2, Tone_Rate);
    pcm.calls->close(pcm.handle);
}

void Alsa_Set_Pcm_Calls(const AlsaPcmCalls* calls) {
    g_calls = calls != nullptr ? calls : &Alsa_Own_Pcm_Calls;
}

const AlsaPcmCalls Alsa_Own_Pcm_Calls = {snd_pcm_open,  snd_pcm_set_params, snd_pcm_writei,
                                         snd_pcm_readi, snd_pcm_wait,       snd_pcm_delay,
                                         snd_pcm_state, snd_pcm_start,      snd_pcm_recover,
                                         snd_pcm_drop,  snd_pcm_prepare,    snd_pcm_close};
