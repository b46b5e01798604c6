// The speech engine library's entry points. Texts are spoken by one speaker thread in the order
// given, so the agent's window thread never waits for a prompt to finish.
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/utf.h"
#include "platform/wave_out.h"
#include "speechvendor/tts_engine.h"
#include "speechvendor/vendor_api.h"
#include "speechvendor/vendor_settings.h"

namespace {

// Texts waiting beyond this are refused: the agent never queues that many prompts at once.
constexpr size_t Max_Queued_Texts = 16;

class Speaker {
  public:
    ~Speaker() { Stop(); }

    int Say(std::string text, bool utf8, bool wait) {
        std::future<bool> done;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!Start_Locked() || queue_.size() >= Max_Queued_Texts) return 1;
            Job job{std::move(text), utf8, {}};
            if (wait) done = job.done.get_future();
            queue_.push_back(std::move(job));
        }
        wake_.notify_one();
        return wait && !done.get() ? 1 : 0;
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
        Tts_Stop();
    }

  private:
    struct Job {
        std::string text;
        bool utf8;
        std::promise<bool> done;
    };

    bool Start_Locked() {
        if (stop_) return false;
        if (thread_.joinable()) return true;
        if (!Tts_Start(Load_Vendor_Settings())) return false;
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    void Run() {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                if (stop_) break;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            job.done.set_value(Speak(job.text, job.utf8));
        }
        // Waiters of texts never spoken learn that they failed.
        std::lock_guard<std::mutex> lock(mutex_);
        for (Job& job : queue_)
            job.done.set_value(false);
        queue_.clear();
    }

    bool Speak(const std::string& text, bool utf8) {
        SpeechSamples speech;
        if (!Tts_Synthesize(text, utf8, &speech)) return false;
        // Read for each text: where speech goes may change while the program runs.
        const VendorSettings settings = Load_Vendor_Settings();
        if (!settings.output_wave.empty()) return Write_Wave_File(settings.output_wave, speech);
        WaveFormat format;
        format.format_tag = 1;
        format.channels = 1;
        format.samples_per_sec = speech.sample_rate;
        format.avg_bytes_per_sec = speech.sample_rate * 2;
        format.block_align = 2;
        format.bits_per_sample = 16;
        IWaveOut& out = Platform_Wave_Out();
        if (out.Open(format) != WAVE_OK) return false;
        const int written = speech.samples.empty()
                                ? WAVE_OK
                                : out.Write(reinterpret_cast<const uint8_t*>(speech.samples.data()),
                                            speech.samples.size() * 2);
        out.Close();
        return written == WAVE_OK;
    }

    std::mutex mutex_;  // guards queue_, stop_ and the start of thread_
    std::condition_variable wake_;
    std::deque<Job> queue_;  // in the order given; at most Max_Queued_Texts
    bool stop_ = false;
    std::thread thread_;
};

// The speaker, made after the wave player so that at exit it stops (and its thread stops
// playing) before the player is destroyed.
Speaker& The_Speaker() {
    Platform_Wave_Out();
    static Speaker speaker;
    return speaker;
}

}  // namespace

extern "C" {

int VVSayStringA(const char* text) {
    return text == nullptr ? 1 : The_Speaker().Say(text, false, false);
}

int VVSayStringEx(const char* text, int flags) {
    return text == nullptr ? 1 : The_Speaker().Say(text, false, (flags & VV_SAY_WAIT) != 0);
}

int VVCopyString(const VVChar16* text) {
    if (text == nullptr) return 1;
    return The_Speaker().Say(Utf16_To_Utf8(std::u16string(text)), true, false);
}

int VVSetTTSParam(int param, int value) {
    return Tts_Set_Param(param, value) ? 0 : 1;
}

}  // extern "C"
