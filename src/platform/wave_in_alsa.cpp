#include <alsa/asoundlib.h>

#include <cerrno>

#include "platform/wave_in.h"
#include "platform/wave_out.h"

namespace {

// How much the device may hold before the reader takes it.
constexpr unsigned Capture_Latency_Us = 500000;

class AlsaWaveIn final : public IWaveIn {
  public:
    explicit AlsaWaveIn(std::string device) : device_(std::move(device)) {}
    ~AlsaWaveIn() override { Close(); }

    int Open(uint32_t sample_rate) override {
        Close();
        if (snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) {
            pcm_ = nullptr;
            return WAVE_ERR_NO_DEVICE;
        }
        if (snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                               sample_rate, 1, Capture_Latency_Us) < 0 ||
            snd_pcm_start(pcm_) < 0) {
            Close();
            return WAVE_ERR_BAD_FORMAT;
        }
        return WAVE_OK;
    }

    long Read(int16_t* samples, size_t count, int timeout_ms) override {
        if (pcm_ == nullptr) return -1;
        const int ready = snd_pcm_wait(pcm_, timeout_ms);
        if (ready == 0) return 0;
        snd_pcm_sframes_t got = ready < 0 ? ready : snd_pcm_readi(pcm_, samples, count);
        if (got == -EAGAIN) return 0;
        if (got < 0) {
            // An overrun or a suspend is recovered once; anything else is the device gone.
            if (snd_pcm_recover(pcm_, static_cast<int>(got), 1) < 0 || snd_pcm_start(pcm_) < 0)
                return -1;
            return 0;
        }
        return got;
    }

    void Close() override {
        if (pcm_ != nullptr) snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }

  private:
    const std::string device_;
    snd_pcm_t* pcm_ = nullptr;  // open between Open and Close
};

}  // namespace

std::unique_ptr<IWaveIn> Platform_Make_Capture(const std::string& device) {
    return std::make_unique<AlsaWaveIn>(device);
}
