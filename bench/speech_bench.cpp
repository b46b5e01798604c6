// Speech on one core. Synthesis: the agent's event phrases spoken through our whole path (the
// speech agent's Say_Event_Prompt, our speech library's speaker thread, espeak-ng, the wave file
// the settings name) against espeak-ng's C API called directly in the same process for the same
// texts, voice and flags, writing the same wave file. Recognition: a 3 s utterance in a quiet
// room against a grammar of the phrases, as a real-time factor.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <espeak-ng/speak_lib.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "paired_timing.h"
#include "qvvocastrand/event_phrases.h"
#include "qvvocastrand/qvvocastrand.h"
#include "speechvendor/recogniser.h"
#include "speechvendor/speech_grammar.h"
#include "speechvendor/tts_engine.h"
#include "speechvendor/vendor_api.h"

extern char** environ;

namespace {

constexpr double Utterance_Seconds = 3.0;

// The agent's spoken event numbers (event 6 is silent).
std::vector<int> Spoken_Events() {
    std::vector<int> spoken;
    for (int i = 0; i < Event_Phrase_Count; ++i)
        if (Event_Phrase_Texts[i][0] != '\0') spoken.push_back(i + 1);
    return spoken;
}
const std::vector<int> Events = Spoken_Events();

std::string Scratch_Folder() {
    static std::string folder = [] {
        char name[] = "/tmp/qv_speech_bench_XXXXXX";
        return std::string(mkdtemp(name) != nullptr ? name : "/tmp");
    }();
    return folder;
}

// Runs a program; false when it failed.
bool Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Pin_To_One_Core() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof(one), &one);
}

// The baseline's own collection of espeak-ng's samples.
int Collect_Samples(short* wave, int count, espeak_EVENT* events) {
    auto* out = static_cast<std::vector<short>*>(events != nullptr ? events->user_data : nullptr);
    if (out != nullptr && wave != nullptr && count > 0) out->insert(out->end(), wave, wave + count);
    return 0;
}

// The baseline's wave file: the same 44-byte PCM header and samples, written with stdio.
bool Write_Wave(const std::string& path, const std::vector<short>& samples, int rate) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    const uint32_t head[] = {0x46464952u,
                             36 + data,
                             0x45564157u,
                             0x20746d66u,
                             16,
                             0x00010001u,
                             static_cast<uint32_t>(rate),
                             static_cast<uint32_t>(rate * 2),
                             0x00100002u,
                             0x61746164u,
                             data};
    bool ok = std::fwrite(head, sizeof(head), 1, file) == 1 &&
              std::fwrite(samples.data(), 2, samples.size(), file) == samples.size();
    return std::fclose(file) == 0 && ok;
}

// A program folder holding the speech agent and our two speech libraries, as the program's
// has, with speech going to a wave file and no recognition model (nothing listens meanwhile).
class AgentInstall {
  public:
    bool Open() {
        const std::string folder = Scratch_Folder() + "/program";
        mkdir(folder.c_str(), 0700);
        setenv("QUORVANTEL_HOME", folder.c_str(), 1);
        for (const char* library : {QV_AGENT_LIBRARY, QV_TTS_LIBRARY, QV_TE_LIBRARY}) {
            const std::string path(library);
            const std::string link = folder + path.substr(path.rfind('/'));
            unlink(link.c_str());
            if (symlink(library, link.c_str()) != 0) return false;
        }
        std::ofstream(folder + "/speechvendor.ini")
            << "[Speech]\nOutputWave=ours.wav\nModelFolder=none\n";
        std::ofstream(folder + "/bench.xml") << "<grammar/>";
        std::ofstream(folder + "/bench.vbin") << "none";
        library_ = dlopen((folder + "/libqvvocastrand.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        speech_ = dlopen((folder + "/libVocaspeechW2K.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr || speech_ == nullptr) return false;
        const auto initialize =
            reinterpret_cast<QVVV_INTF_Initialize_Fn>(dlsym(library_, "QVVV_INTF_Initialize"));
        say_wait_ = reinterpret_cast<int (*)(const char*, int)>(dlsym(speech_, "VVSayStringEx"));
        static int module = 0;
        opened_ = initialize != nullptr && say_wait_ != nullptr && initialize(&agent_) == 0 &&
                  agent_->Initialize_Agent(&module, 0, 0) == 0 &&
                  agent_->VVOICE_Open_Speech("bench.xml", 9, 0) != QVVV_NOT_OPEN &&
                  agent_->Is_Speech_Closed() == 0;
        return opened_;
    }

    // The events' phrases, as the program asks for them, and the speaker thread speaks them in
    // turn. A text with nothing to say, waited for, marks the end: it counts against us.
    bool Say(const std::vector<int>& events) {
        bool ok = true;
        for (int event : events)
            ok &= agent_->Say_Event_Prompt(0, event) == 0;
        return say_wait_("", VV_SAY_WAIT) == 0 && ok;
    }

    // Speaks the text into the settings' wave file (ours.wav) and returns once it is written.
    bool Say_To_File(const std::string& text) { return say_wait_(text.c_str(), VV_SAY_WAIT) == 0; }

    bool Opened() const { return opened_; }

  private:
    void* library_ = nullptr;
    void* speech_ = nullptr;
    CQVVocastrand* agent_ = nullptr;
    int (*say_wait_)(const char*, int) = nullptr;
    bool opened_ = false;
};

// The one install: espeak-ng is one engine per process, which our library starts and keeps.
AgentInstall& The_Agent_Install() {
    static AgentInstall install;
    static const bool opened = install.Open();
    (void)opened;
    return install;
}

// The same texts through espeak-ng's C API in this process (one engine per process, started
// by our library with the voice and speech parameters both sides use).
bool Say_Directly(int event, int rate) {
    std::vector<short> samples;
    const char* text = Event_Phrase_Texts[event - 1];
    espeak_SetSynthCallback(Collect_Samples);
    if (espeak_Synth(text, std::strlen(text) + 1, 0, POS_CHARACTER, 0,
                     espeakCHARS_8BIT | espeakENDPAUSE, nullptr, &samples) != EE_OK)
        return false;
    return Write_Wave(Scratch_Folder() + "/program/theirs.wav", samples, rate);
}

void BM_Synthesis_Event_Phrases(benchmark::State& state) {
    Pin_To_One_Core();
    AgentInstall& agent = The_Agent_Install();
    if (!agent.Opened()) {
        state.SkipWithError("the speech agent did not open");
        return;
    }
    // The first text starts espeak-ng in our library; neither side is timed doing it.
    if (!agent.Say({1})) {
        state.SkipWithError("the agent did not speak");
        return;
    }
    const int rate = 22050;  // espeak-ng's voices all speak at this rate
    PairedTiming timing;
    bool ok = true;
    for (auto _ : state) {
        timing.Iteration(
            state,
            [&] {
                // In halves: the speaker holds at most 16 texts at once.
                const auto half = Events.begin() + std::ssize(Events) / 2;
                ok &= agent.Say({Events.begin(), half});
                ok &= agent.Say({half, Events.end()});
            },
            [&] {
                for (int event : Events)
                    ok &= Say_Directly(event, rate);
            });
    }
    if (!ok) state.SkipWithError("a phrase was not spoken");
    timing.Report(state, double(Events.size()), "ours_phrases", "espeak_ng_phrases",
                  "ours_speed_over_espeak_ng");
    if (state.counters.count("ours_speed_over_espeak_ng") != 0)
        state.counters["ours_time_over_espeak_ng"] =
            1.0 / state.counters["ours_speed_over_espeak_ng"].value;
}
BENCHMARK(BM_Synthesis_Event_Phrases)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(48)
    ->Repetitions(5)
    ->ReportAggregatesOnly(false);

// A quiet room's faint noise, made the same on every run (-R), around the spoken text, 3 s in
// all at the recogniser's rate: a microphone never gives digital silence.
std::vector<int16_t> Three_Second_Utterance(AgentInstall& speech, const std::string& text) {
    const std::string folder = Scratch_Folder() + "/program";
    if (!speech.Say_To_File(text)) return {};
    const std::string spoken = folder + "/ours.wav";
    const std::string resampled = Scratch_Folder() + "/utterance_16k.wav";
    const std::string room = Scratch_Folder() + "/room.wav";
    const std::string raw = Scratch_Folder() + "/utterance_16k.raw";
    std::error_code size_error;
    const auto bytes = std::filesystem::file_size(spoken, size_error);
    const double seconds = size_error || bytes < 44 ? 0 : double(bytes - 44) / 2 / 22050;
    const double pad = seconds < Utterance_Seconds ? (Utterance_Seconds - seconds) / 2 : 0.01;
    if (!Run({"sox", "-R", spoken, "-r", "16000", resampled}) ||
        !Run({"sox", "-R", "-n", "-r", "16000", "-b", "16", "-c", "1", room, "synth",
              std::to_string(pad), "whitenoise", "vol", "0.002"}) ||
        !Run({"sox", "-R", room, resampled, room, "-t", "raw", "-e", "signed", "-b", "16", raw,
              "trim", "0", std::to_string(Utterance_Seconds)}))
        return {};
    std::ifstream file(raw, std::ios::binary);
    std::vector<int16_t> samples(size_t(Utterance_Seconds * Recognition_Rate));
    file.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * 2));
    return samples;
}

void BM_Recognition_Three_Seconds(benchmark::State& state) {
    Pin_To_One_Core();
    const std::string spoken = "out of range please return to coverage area";
    std::string definition = "<grammar>";
    // The first phrase's names are not English words the dictionary knows.
    for (size_t i = 1; i + 1 < Event_Phrase_Count; ++i) {
        if (Event_Phrase_Texts[i][0] == '\0') continue;
        std::string words;
        for (const char* c = Event_Phrase_Texts[i]; *c; ++c)
            if (*c >= 'a' && *c <= 'z')
                words += *c;
            else if (*c != '-')
                words += ' ';
        definition +=
            "<phrase words=\"" + words + "\" op=\"10\" key=\"" + std::to_string(i + 1) + "\"/>";
    }
    definition += "<phrase words=\"{digits}\" op=\"4\" field=\"1\"/></grammar>";
    SpeechGrammar grammar;
    std::string error;
    if (!Read_Speech_Grammar(definition, &grammar, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Recogniser recogniser;
    if (recogniser.Load(VendorSettings{}.model_folder, Compile_Speech_Grammar(grammar)) !=
        Recogniser::Load_Result::ok) {
        state.SkipWithError("the decoder did not load");
        return;
    }
    AgentInstall& speech = The_Agent_Install();
    const std::vector<int16_t> samples =
        speech.Opened() ? Three_Second_Utterance(speech, spoken) : std::vector<int16_t>{};
    if (samples.empty()) {
        state.SkipWithError("no utterance");
        return;
    }
    int right = 0;
    for (auto _ : state) {
        std::string heard;
        const auto keep = [&](const std::string& words) { heard = words; };
        for (size_t at = 0; at < samples.size(); at += Recognition_Rate / 10)
            recogniser.Feed(samples.data() + at,
                            std::min<size_t>(Recognition_Rate / 10, samples.size() - at), keep);
        recogniser.Flush(keep);
        right += heard == spoken;
    }
    state.counters["rtf"] =
        benchmark::Counter(Utterance_Seconds * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["heard_right"] = double(right) / double(state.iterations());
}
BENCHMARK(BM_Recognition_Three_Seconds)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
