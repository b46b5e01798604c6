/*
 * Turns 16 kHz samples into phrases: a pocketsphinx decoder bound to one grammar takes the audio
 * piece by piece, and the words of each finished utterance go to the caller's handler. Load must
 * succeed first, since Feed and Flush do nothing without an open utterance. Feed cuts where speech
 * turns to silence, Flush where the input ends, and both go through End_Utterance, which opens the
 * next utterance at once. The audio comes from a capture device or from a wave file held whole in
 * memory, behind one reading interface.
 */
#include "speechvendor/recogniser.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/wave_out.h"

namespace {

// The grammar is registered in the decoder under this name and then selected by it, so both calls
// must use the same one.
constexpr const char* Search_Name = "quorvantel";
// A wave file larger than this is not an utterance list anyone speaks to a terminal.
constexpr size_t Max_Input_Wave_Bytes = 64u << 20;

// Each byte goes through uint8_t first, or a signed char of 0x80 and up would smear ones over the
// higher bytes. The bytes 80 3E 00 00 give 0x3E80, which is 16000.
uint32_t Le32(const char* p) {
    return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24;
}

uint16_t Le16(const char* p) {
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}

class CaptureInput final : public AudioInput {
  public:
    explicit CaptureInput(std::unique_ptr<IWaveIn> device) : device_(std::move(device)) {}
    long Read(int16_t* samples, size_t count, int timeout_ms) override {
        return device_->Read(samples, count, timeout_ms);
    }
    // A live device has no end, so a Read of -1 from it means failure.
    bool Ended() const override { return false; }
    bool Paced() const override { return false; }

  private:
    std::unique_ptr<IWaveIn> device_;
};

class WaveInput final : public AudioInput {
  public:
    WaveInput(std::vector<int16_t> samples, bool paced)
        : samples_(std::move(samples)), paced_(paced) {}
    // Does not wait and ignores the timeout; a paced file is read just as fast, and keeping the
    // pace is left to the caller.
    long Read(int16_t* samples, size_t count, int) override {
        if (next_ >= samples_.size()) return -1;
        const size_t n = std::min(count, samples_.size() - next_);
        std::memcpy(samples, samples_.data() + next_, n * sizeof(int16_t));
        next_ += n;
        return static_cast<long>(n);
    }
    // True as soon as the last sample is handed out, before Read first answers -1.
    bool Ended() const override { return next_ >= samples_.size(); }
    bool Paced() const override { return paced_; }

  private:
    std::vector<int16_t> samples_;
    size_t next_ = 0;  // the first sample not yet read
    bool paced_;
};

}  // namespace

struct Recogniser::Decoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    bool utterance_open = false;  // between ps_start_utt and ps_end_utt
    ~Decoder() {
        // The search frees what an utterance holds only when the utterance ends.
        if (utterance_open) ps_end_utt(ps);
        if (ps != nullptr) ps_free(ps);
        if (config != nullptr) cmd_ln_free_r(config);
    }
};

Recogniser::Recogniser() = default;
Recogniser::~Recogniser() = default;

Recogniser::Load_Result Recogniser::Load(const std::string& model_folder,
                                         const std::string& grammar) {
    // The old decoder goes first, so a failed load leaves none and Feed does nothing. The new one
    // stays local until everything has worked; each early return frees what was built so far.
    decoder_.reset();
    in_utterance_ = false;
    // The decoder's chatter would go to the program's standard error.
    err_set_logfp(nullptr);
    const std::string hmm = model_folder + "/en-us";
    const std::string dict = model_folder + "/cmudict-en-us.dict";
    auto decoder = std::make_unique<Decoder>();
    decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict",
                                  dict.c_str(), "-samprate", "16000", nullptr);
    if (decoder->config == nullptr) return Load_Result::no_model;
    decoder->ps = ps_init(decoder->config);
    if (decoder->ps == nullptr) return Load_Result::no_model;
    FILE* text = fmemopen(const_cast<char*>(grammar.data()), grammar.size(), "r");
    if (text == nullptr) return Load_Result::bad_grammar;
    fsg_model_t* fsg =
        fsg_model_read(text, ps_get_logmath(decoder->ps), cmd_ln_float32_r(decoder->config, "-lw"));
    std::fclose(text);
    if (fsg == nullptr) return Load_Result::bad_grammar;
    // The search keeps its own reference; a word missing from the dictionary fails here.
    const bool set = ps_set_fsg(decoder->ps, Search_Name, fsg) == 0;
    fsg_model_free(fsg);
    if (!set || ps_set_search(decoder->ps, Search_Name) != 0) return Load_Result::bad_grammar;
    // An utterance is open from here on, because Feed only passes samples on and does not start
    // one itself.
    if (ps_start_utt(decoder->ps) != 0) return Load_Result::bad_grammar;
    decoder->utterance_open = true;
    decoder_ = std::move(decoder);
    return Load_Result::ok;
}

void Recogniser::Feed(const int16_t* samples, size_t count, const Phrase_Handler& handler) {
    if (!decoder_ || !decoder_->utterance_open || count == 0) return;
    // The first FALSE has the samples searched right away, the second says they are a piece of an
    // utterance and not the whole.
    ps_process_raw(decoder_->ps, samples, count, FALSE, FALSE);
    // Silence before the first speech cuts nothing; only speech followed by silence does, which is
    // why in_utterance_ is kept between calls.
    const bool speaking = ps_get_in_speech(decoder_->ps) != 0;
    if (speaking)
        in_utterance_ = true;
    else if (in_utterance_)
        End_Utterance(handler);
}

void Recogniser::Flush(const Phrase_Handler& handler) {
    if (decoder_ && decoder_->utterance_open) End_Utterance(handler);
}

void Recogniser::End_Utterance(const Phrase_Handler& handler) {
    in_utterance_ = false;
    ps_end_utt(decoder_->ps);
    // The words belong to the decoder and do not outlast the next utterance, so they are copied
    // before it starts.
    const char* words = ps_get_hyp(decoder_->ps, nullptr);
    const std::string text = words != nullptr ? words : "";
    // If the restart fails, Feed and Flush do nothing until the next Load. The handler runs last,
    // when the decoder's state is settled.
    decoder_->utterance_open = ps_start_utt(decoder_->ps) == 0;
    if (!text.empty()) handler(text);
}

std::unique_ptr<AudioInput> Open_Capture_Input(const std::string& device) {
    std::unique_ptr<IWaveIn> capture = Platform_Make_Capture(device);
    if (capture->Open(Recognition_Rate) != WAVE_OK) return nullptr;
    return std::make_unique<CaptureInput>(std::move(capture));
}

std::unique_ptr<AudioInput> Open_Wave_Input(const std::string& path, bool paced) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return nullptr;
    std::vector<char> bytes;
    char block[65536];
    // The last, short block makes read fail but still leaves a count, so the count is tested too.
    while (file.read(block, sizeof(block)) || file.gcount() > 0) {
        bytes.insert(bytes.end(), block, block + file.gcount());
        // The limit of 64 MiB is about 35 minutes at 32000 bytes a second.
        if (bytes.size() > Max_Input_Wave_Bytes) return nullptr;
    }
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return nullptr;
    bool format_ok = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const char* chunk = bytes.data() + at;
        const uint32_t size = Le32(chunk + 4);
        // The loop condition guarantees the 8 header bytes, so this subtraction cannot wrap.
        if (size > bytes.size() - at - 8) return nullptr;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            // Format tag 1 is plain PCM; the other fields are the channel count, the rate and the
            // bits per sample.
            format_ok = Le16(chunk + 8) == 1 && Le16(chunk + 10) == 1 &&
                        Le32(chunk + 12) == Recognition_Rate && Le16(chunk + 22) == 16;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format_ok) return nullptr;
            std::vector<int16_t> samples(size / 2);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<int16_t>(Le16(chunk + 8 + 2 * i));
            return std::make_unique<WaveInput>(std::move(samples), paced);
        }
        // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return nullptr;
}
