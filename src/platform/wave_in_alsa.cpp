#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>

#include "platform/alsa_pcm_calls.h"
#include "platform/wave_in.h"
#include "platform/wave_out.h"

namespace {

// How much the device may hold before the reader takes it.
constexpr unsigned Capture_Latency_Us = 500000;

// ALSA's own calls; a test installs a stand-in device's.
std::atomic<const AlsaPcmCalls*> g_capture_calls{&Alsa_Own_Pcm_Calls};

class AlsaWaveIn final : public IWaveIn {
  public:
    explicit AlsaWaveIn(std::string device) : device_(std::move(device)) {}
    ~AlsaWaveIn() override { Close(); }

    int Open(uint32_t sample_rate) override {
        Close();
        const AlsaPcmCalls& calls = *g_capture_calls.load();
        snd_pcm_t* pcm = nullptr;
        if (calls.open(&pcm, device_.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0)
            return WAVE_ERR_NO_DEVICE;
        if (calls.set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                             sample_rate, 1, Capture_Latency_Us) < 0 ||
            calls.start(pcm) < 0) {
            calls.close(pcm);
            return WAVE_ERR_BAD_FORMAT;
        }
        pcm_ = pcm;
        calls_ = &calls;
        return WAVE_OK;
    }

    long Read(int16_t* samples, size_t count, int timeout_ms) override {
        if (pcm_ == nullptr) return -1;
        const int ready = calls_->wait(pcm_, timeout_ms);
        if (ready == 0) return 0;
        const snd_pcm_sframes_t got = ready < 0 ? ready : calls_->readi(pcm_, samples, count);
        if (got == -EAGAIN) return 0;
        if (got < 0) {
            // An overrun or a suspend is recovered; anything else is the device gone, let go at
            // once. A resume leaves the stream running where the driver can, and only a
            // prepared one starts.
            if (calls_->recover(pcm_, static_cast<int>(got), 1) < 0 ||
                (calls_->state(pcm_) == SND_PCM_STATE_PREPARED && calls_->start(pcm_) < 0)) {
                Close();
                return -1;
            }
            return 0;
        }
        return got;
    }

    void Close() override {
        if (pcm_ != nullptr) calls_->close(pcm_);
        pcm_ = nullptr;
        calls_ = nullptr;
    }

  private:
    const std::string device_;
    snd_pcm_t* pcm_ = nullptr;             // open between Open and Close
    const AlsaPcmCalls* calls_ = nullptr;  // what pcm_ was opened with
};

}  // namespace

std::unique_ptr<IWaveIn> Platform_Make_Capture(const std::string& device) {
    return std::make_unique<AlsaWaveIn>(device);
}

void Alsa_Set_Capture_Calls(const AlsaPcmCalls* calls) {
    g_capture_calls = calls != nullptr ? calls : &Alsa_Own_Pcm_Calls;
}
