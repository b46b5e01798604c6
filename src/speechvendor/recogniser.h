// Recognition with pocketsphinx against a finite-state grammar, and the audio that feeds it: 16
// kHz, 16-bit mono, from the capture device or from a wave file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/wave_in.h"

constexpr uint32_t Recognition_Rate = 16000;

// The decoder. Utterances are cut by its voice detection; each one's words go to the handler.
class Recogniser {
  public:
    using Phrase_Handler = std::function<void(const std::string& words)>;

    Recogniser();
    ~Recogniser();
    Recogniser(const Recogniser&) = delete;
    Recogniser& operator=(const Recogniser&) = delete;

    enum class Load_Result { ok, no_model, bad_grammar };
    // Loads the acoustic model and dictionary of the model folder and the grammar.
    // grammar is FSG text (Compile_Speech_Grammar).
    Load_Result Load(const std::string& model_folder, const std::string& grammar);
    // Decodes samples; an utterance that ended in them goes to the handler.
    void Feed(const int16_t* samples, size_t count, const Phrase_Handler& handler);
    // Ends the utterance in progress (the input ended) and hands it over when it has words.
    void Flush(const Phrase_Handler& handler);

  private:
    void End_Utterance(const Phrase_Handler& handler);

    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
    bool in_utterance_ = false;  // the voice detection heard speech since the last cut
};

// The audio a recogniser thread reads.
class AudioInput {
  public:
    virtual ~AudioInput() = default;
    // Up to count samples, waiting at most timeout_ms: the number read, 0 when none came in
    // time, -1 when the input failed or ended (Ended() tells which).
    virtual long Read(int16_t* samples, size_t count, int timeout_ms) = 0;
    virtual bool Ended() const = 0;
    // True when a file is read at speaking pace.
    virtual bool Paced() const = 0;
};

// The capture device at Recognition_Rate; nullptr when it does not open.
std::unique_ptr<AudioInput> Open_Capture_Input(const std::string& device);
// A wave file of Recognition_Rate, mono, 16-bit PCM; nullptr when it is not one.
std::unique_ptr<AudioInput> Open_Wave_Input(const std::string& path, bool paced);
