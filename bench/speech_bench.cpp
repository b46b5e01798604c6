// Speech on one core: synthesis of the agent's event phrases against espeak-ng's own command
// line over the same phrases, and recognition of a 3 s utterance against a grammar of them.
// Both are given as real-time factors (seconds of work per second of speech).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "qvvocastrand/event_phrases.h"
#include "speechvendor/recogniser.h"
#include "speechvendor/speech_grammar.h"
#include "speechvendor/tts_engine.h"

extern char** environ;

namespace {

// The agent's event phrases 1 to 20 that are spoken (event 6 is silent; event 21's text is
// the agent's own).
std::vector<const char*> Spoken_Event_Phrases() {
    std::vector<const char*> spoken;
    for (int i = 0; i + 1 < Event_Phrase_Count; ++i)
        if (Event_Phrase_Texts[i][0] != '\0') spoken.push_back(Event_Phrase_Texts[i]);
    return spoken;
}
const std::vector<const char*> Event_Phrases = Spoken_Event_Phrases();
constexpr double Utterance_Seconds = 3.0;

std::string Scratch_Folder() {
    static std::string folder = [] {
        char name[] = "/tmp/qv_speech_bench_XXXXXX";
        return std::string(mkdtemp(name) != nullptr ? name : "/tmp");
    }();
    return folder;
}

// Runs a program; its standard output's byte count, or -1 when it failed.
long Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    long bytes = 0;
    char block[65536];
    for (ssize_t n; (n = read(out[0], block, sizeof(block))) > 0;)
        bytes += n;
    close(out[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return bytes;
}

void Pin_To_One_Core() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof(one), &one);
}

double Seconds_Of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The engine is started once, as the library does. The command line is given the set once
// (its start included) and the set ten times over in one run, where its start weighs little.
void BM_Synthesis_Event_Phrases(benchmark::State& state) {
    Pin_To_One_Core();
    const VendorSettings settings;
    const std::string phrases = Scratch_Folder() + "/phrases.txt";
    const std::string tenfold = Scratch_Folder() + "/phrases10.txt";
    {
        std::ofstream file(phrases);
        std::ofstream ten(tenfold);
        for (const char* phrase : Event_Phrases)
            file << phrase << "\n\n";
        for (int i = 0; i < 10; ++i)
            for (const char* phrase : Event_Phrases)
                ten << phrase << "\n\n";
    }
    const auto command = [&](const std::string& text) {
        return std::vector<std::string>{"espeak-ng",
                                        "-v",
                                        settings.voice,
                                        "-s",
                                        std::to_string(settings.rate),
                                        "-a",
                                        std::to_string(settings.volume),
                                        "-p",
                                        std::to_string(settings.pitch),
                                        "--stdout",
                                        "-f",
                                        text};
    };
    double start_s = Seconds_Of([&] { Tts_Start(settings); });
    double ours_s = 0, theirs_s = 0, theirs10_s = 0;
    double ours_audio_s = 0, theirs_audio_s = 0, theirs10_audio_s = 0;
    for (auto _ : state) {
        const double ours = Seconds_Of([&] {
            for (const char* phrase : Event_Phrases) {
                SpeechSamples speech;
                if (!Tts_Synthesize(phrase, false, &speech))
                    state.SkipWithError("synthesis failed");
                ours_audio_s += double(speech.samples.size()) / speech.sample_rate;
            }
        });
        state.SetIterationTime(ours);
        ours_s += ours;
        theirs_s += Seconds_Of([&] {
            const long bytes = Run(command(phrases));
            if (bytes < 44) state.SkipWithError("espeak-ng failed");
            theirs_audio_s += double(bytes - 44) / 2 / 22050;
        });
        theirs10_s += Seconds_Of([&] {
            const long bytes = Run(command(tenfold));
            if (bytes < 44) state.SkipWithError("espeak-ng failed");
            theirs10_audio_s += double(bytes - 44) / 2 / 22050;
        });
    }
    const double n = double(state.iterations());
    state.counters["audio_s_per_set"] = ours_audio_s / n;
    state.counters["ours_start_ms"] = start_s * 1000;
    state.counters["ours_rtf"] = ours_s / ours_audio_s;
    state.counters["espeak_ng_rtf"] = theirs_s / theirs_audio_s;
    state.counters["espeak_ng_rtf_tenfold"] = theirs10_s / theirs10_audio_s;
    state.counters["ours_over_espeak_ng"] = ours_s / theirs_s;
    // The same text's work: the command line pauses longer between phrases, and silence is
    // cheap, so the ratio of times per set is the fair one; the real-time factors stand beside.
    state.counters["ours_ms_per_set"] = ours_s / n * 1000;
    state.counters["espeak_ng_ms_per_set"] = theirs_s / n * 1000;
    state.counters["espeak_ng_tenfold_ms_per_set"] = theirs10_s / (10 * n) * 1000;
    state.counters["ours_over_espeak_ng_tenfold"] = ours_s / (theirs10_s / 10);
}
BENCHMARK(BM_Synthesis_Event_Phrases)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

std::vector<int16_t> Three_Second_Utterance(const std::string& text) {
    Tts_Start(VendorSettings{});
    SpeechSamples speech;
    Tts_Synthesize(text, false, &speech);
    const std::string raw = Scratch_Folder() + "/utterance.wav";
    const std::string resampled = Scratch_Folder() + "/utterance_16k.raw";
    Write_Wave_File(raw, speech);
    const double seconds = double(speech.samples.size()) / speech.sample_rate;
    const double pad = seconds < Utterance_Seconds ? (Utterance_Seconds - seconds) / 2 : 0;
    if (Run({"sox", raw, "-r", "16000", "-t", "raw", "-e", "signed", "-b", "16", resampled, "pad",
             std::to_string(pad), std::to_string(pad), "trim", "0",
             std::to_string(Utterance_Seconds)}) < 0)
        return {};
    std::ifstream file(resampled, std::ios::binary);
    std::vector<int16_t> samples(size_t(Utterance_Seconds * Recognition_Rate));
    file.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * 2));
    return samples;
}

void BM_Recognition_Three_Seconds(benchmark::State& state) {
    Pin_To_One_Core();
    const std::string spoken = "out of range please return to coverage area";
    std::string definition = "<grammar>";
    // The first phrase's names are not English words the dictionary knows.
    for (size_t i = 1; i < std::size(Event_Phrases); ++i) {
        std::string words;
        for (const char* c = Event_Phrases[i]; *c; ++c)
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
    const std::vector<int16_t> samples = Three_Second_Utterance(spoken);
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
