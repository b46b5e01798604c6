// The two speech libraries through their entry points, as the speech agent calls them: text
// spoken into a wave file, and that speech, resampled by sox to the recogniser's rate, heard
// against a grammar of the agent's phrases. Then the program itself with them and the speech
// agent against qvsim, a wave file for its microphone.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/sim_helpers.h"
#include "platform/utf.h"
#include "platform/wave_file.h"
#include "simulator.h"
#include "speechvendor/speech_grammar.h"
#include "speechvendor/vendor_api.h"
#include "speechvendor/vendor_settings.h"
#include "support/test_home.h"

extern char** environ;

namespace {

// The longest a test waits for the recogniser: far beyond what decoding takes.
constexpr int Recognition_Bound_Ms = 120000;

// What the semantic callback was given, in order.
struct HeardOp {
    int op;
    std::string first;
    std::string second;
};
std::mutex g_heard_mutex;
std::condition_variable g_heard_changed;
std::vector<HeardOp> g_heard;

int Record_Op(int op, const VVTESemanticArgs* args, intptr_t) {
    std::lock_guard<std::mutex> lock(g_heard_mutex);
    g_heard.push_back({op, args->first, args->second});
    g_heard_changed.notify_all();
    return 1;
}

// The agent's mirror holds one screen: "RECEIVING" at (0, 0).
int Screen_Shows_Receiving(const VVChar16* text, int col, int row) {
    return col == 0 && row == 0 && std::u16string(text) == u"RECEIVING" ? 1 : 0;
}

bool Run_Sox(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("sox"));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sox", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SpeechLibrariesTest : public QvTest {
  protected:
    void SetUp() override {
        std::lock_guard<std::mutex> lock(g_heard_mutex);
        g_heard.clear();
    }
    void TearDown() override {
        VVTEClose();
        VVTERegisterSemanticCallback(nullptr);
    }

    void Write_Settings(const std::string& lines) {
        home_.Write_File("speechvendor.ini", "[Speech]\n" + lines);
    }

    // Speaks the text into <name>.wav of the program folder.
    void Say_To_File(const std::string& text, const std::string& name) {
        Write_Settings("OutputWave=" + name + ".wav\n");
        ASSERT_EQ(VVSayStringEx(text.c_str(), VV_SAY_WAIT), 0) << text;
    }

    // Writes the definition and its compiled grammar; the definition's UTF-16 path.
    std::u16string Write_Grammar(const std::string& definition) {
        SpeechGrammar grammar;
        std::string error;
        EXPECT_TRUE(Read_Speech_Grammar(definition, &grammar, &error)) << error;
        home_.Write_File("voice.xml", definition);
        home_.Write_File("voice.vbin", Compile_Speech_Grammar(grammar));
        return Utf8_To_Utf16(home_.Path("voice.xml"));
    }

    std::vector<HeardOp> Wait_For_Ops(size_t count) {
        std::unique_lock<std::mutex> lock(g_heard_mutex);
        g_heard_changed.wait_for(lock, std::chrono::milliseconds(Recognition_Bound_Ms),
                                 [&] { return g_heard.size() >= count; });
        return g_heard;
    }
};

TEST_F(SpeechLibrariesTest, AnEventPhraseBecomesAWaveOfSpeech) {
    Say_To_File("out of range, please return to coverage area", "prompt");
    CWaveFile wave;
    ASSERT_TRUE(wave.Open(home_.Path("prompt.wav")));
    EXPECT_EQ(wave.Format().format_tag, 1);
    EXPECT_EQ(wave.Format().channels, 1);
    EXPECT_EQ(wave.Format().bits_per_sample, 16);
    EXPECT_EQ(wave.Format().samples_per_sec, 22050u);
    EXPECT_EQ(wave.Format().block_align, 2);
    const double seconds = wave.Data_Size() / 2.0 / wave.Format().samples_per_sec;
    EXPECT_GE(seconds, 0.5);
    EXPECT_LE(seconds, 3.0);
    std::vector<int16_t> samples(wave.Data_Size() / 2);
    ASSERT_EQ(wave.Read_Data(samples.data(), wave.Data_Size()), wave.Data_Size());
    double sum = 0;
    for (int16_t s : samples)
        sum += double(s) * s;
    // Speech at the default volume sits around -20 dBFS; silence and clicks far below.
    EXPECT_GT(std::sqrt(sum / samples.size()), 1000.0);
}

TEST_F(SpeechLibrariesTest, RefusesWhatItCannotSpeak) {
    EXPECT_EQ(VVSayStringA(nullptr), 1);
    EXPECT_EQ(VVCopyString(nullptr), 1);
    EXPECT_EQ(VVSetTTSParam(VV_TTS_RATE, 20), 1);
    EXPECT_EQ(VVSetTTSParam(VV_TTS_PITCH, 101), 1);
    EXPECT_EQ(VVSetTTSParam(99, 1), 1);
    EXPECT_EQ(VVSetTTSParam(VV_TTS_VOLUME, 100), 0);
}

TEST_F(SpeechLibrariesTest, HearsTheAgentsPhrasesAndASpokenNumber) {
    // Three utterances, each resampled to 16 kHz with a quiet room around it, in one input.
    // The room is faint noise made the same each run (-R): a microphone never gives digital
    // silence, which the recogniser's speech detection does not split on reliably.
    const char* spoken[] = {"speak louder", "out of range, please return to coverage area",
                            "four two"};
    for (const auto& [name, seconds] : {std::pair{"before", "0.3"}, std::pair{"after", "0.8"}})
        ASSERT_TRUE(Run_Sox({"-R", "-n", "-r", "16000", "-b", "16", "-c", "1",
                             home_.Path(std::string("room_") + name + ".wav"), "synth", seconds,
                             "whitenoise", "vol", "0.002"}));
    std::vector<std::string> concat;
    for (int i = 0; i < 3; ++i) {
        const std::string name = std::string("u").append(std::to_string(i));
        Say_To_File(spoken[i], name);
        ASSERT_TRUE(
            Run_Sox({home_.Path(name + ".wav"), "-r", "16000", home_.Path(name + "_16k.wav")}));
        concat.push_back(home_.Path("room_before.wav"));
        concat.push_back(home_.Path(name + "_16k.wav"));
        concat.push_back(home_.Path("room_after.wav"));
    }
    concat.push_back(home_.Path("input.wav"));
    ASSERT_TRUE(Run_Sox(concat));

    // The agent's event phrases that the dictionary knows, each as a key of its event number.
    const std::u16string grammar = Write_Grammar(R"(<grammar>
  <screen id="1" col="0" row="0" text="RECEIVING">
    <field id="5" col="10" row="7" length="4"/>
    <phrase words="{digits}" op="4"/>
  </screen>
  <phrase words="client connected" op="10" key="2"/>
  <phrase words="switching session" op="10" key="3"/>
  <phrase words="out of range please return to coverage area" op="10" key="4"/>
  <phrase words="linking attempting to reconnect" op="10" key="5"/>
  <phrase words="voice is shutting down" op="10" key="7"/>
  <phrase words="speak louder" op="10" key="8"/>
  <phrase words="this is the loudest" op="10" key="9"/>
  <phrase words="speak softer" op="10" key="10"/>
  <phrase words="this is the softest" op="10" key="11"/>
  <phrase words="speak faster" op="10" key="12"/>
  <phrase words="this is the fastest" op="10" key="13"/>
  <phrase words="speak slower" op="10" key="14"/>
  <phrase words="this is the slowest" op="10" key="15"/>
  <phrase words="pitch higher" op="10" key="16"/>
  <phrase words="this is the highest" op="10" key="17"/>
  <phrase words="pitch lower" op="10" key="18"/>
  <phrase words="this is the lowest" op="10" key="19"/>
  <phrase words="reset configuration" op="10" key="20"/>
</grammar>
)");
    Write_Settings("InputWave=input.wav\nPaceInput=0\n");
    ASSERT_EQ(VVTEInit(grammar.c_str()), VVTE_OK);
    EXPECT_EQ(VVTEFindScreen(Screen_Shows_Receiving), 1);
    EXPECT_EQ(VVTEFindField(12, 7), 5);
    int col = -1, row = -1, length = -1;
    EXPECT_EQ(VVTEGetFieldLoc(5, &col, &row, &length), 0);
    EXPECT_EQ(col * 10000 + row * 100 + length, 100704);
    EXPECT_EQ(VVTERegisterSemanticCallback(Record_Op), 0);
    EXPECT_EQ(VVTESession(1, 0), 0);

    const std::vector<HeardOp> heard = Wait_For_Ops(3);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].op, 10);
    EXPECT_EQ(heard[0].first, "8");
    EXPECT_EQ(heard[1].op, 10);
    EXPECT_EQ(heard[1].first, "4");
    EXPECT_EQ(heard[2].op, 4);
    EXPECT_EQ(heard[2].first, "5");
    EXPECT_EQ(heard[2].second, "42");
    EXPECT_EQ(VVTEClose(), 0);
}

// Any host may push the settings file: a capture device is only a name ALSA reads as a device,
// never its file-writing or command-running plugins nor configuration text of its own.
TEST(VendorSettings, TakesACaptureDeviceOnlyAsADeviceName) {
    const struct {
        const char* value;
        const char* device;
    } cases[] = {
        {"default", "default"},
        {"hw:1,0", "hw:1,0"},
        {"plughw:CARD=USB,DEV=0", "plughw:CARD=USB,DEV=0"},
        {"pulse", "pulse"},
        {"dsnoop:CARD=I82801AAICH,DEV=0", "dsnoop:CARD=I82801AAICH,DEV=0"},
        {"file:'|touch x',raw", "default"},
        {"file:x.raw", "default"},
        {"file", "default"},
        {"tee:hw,out.raw", "default"},
        {"shm:sock,hw", "default"},
        {"plug:file", "default"},
        {"plug:SLAVE=tee", "default"},
        {"plug:{type file file \"|sh\"}", "default"},
        {"hw:/tmp/x", "default"},
        {"plughw:0 ,0", "default"},
        {"hw:", "default"},
        {":1,0", "default"},
        {"hw:1:0", "default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parse_Vendor_Settings(std::string("[Speech]\nCaptureDevice=") + c.value + "\n")
                      .capture_device,
                  c.device)
            << c.value;
    // A refused name keeps the one before it.
    EXPECT_EQ(Parse_Vendor_Settings("[Speech]\nCaptureDevice=hw:2\nCaptureDevice=file:x\n")
                  .capture_device,
              "hw:2");
}

// Speech written out replaces a wave file of the program folder only; recognition reads only
// from there too. The model is only read and may lie anywhere.
TEST_F(SpeechLibrariesTest, WaveFilesStayInTheProgramFolder) {
    const struct {
        std::string line;
        std::string output_wave;
        std::string input_wave;
    } cases[] = {
        {"OutputWave=prompts.wav", home_.Path("prompts.wav"), ""},
        {"OutputWave=" + home_.Path("sub/out.WAV"), home_.Path("sub/out.WAV"), ""},
        {"OutputWave=" + home_.Root() + "/out.wav", "", ""},
        {"OutputWave=/tmp/out.wav", "", ""},
        {"OutputWave=../out.wav", "", ""},
        {"OutputWave=quorvantel.ini", "", ""},
        {"InputWave=input.wav", "", home_.Path("input.wav")},
        {"InputWave=/etc/passwd", "", ""},
        {"InputWave=sub/../../x.wav", "", ""},
    };
    for (const auto& c : cases) {
        Write_Settings(c.line + "\nModelFolder=/usr/share/model\n");
        const VendorSettings settings = Load_Vendor_Settings();
        EXPECT_EQ(settings.output_wave, c.output_wave) << c.line;
        EXPECT_EQ(settings.input_wave, c.input_wave) << c.line;
        EXPECT_EQ(settings.model_folder, "/usr/share/model") << c.line;
    }
}

TEST_F(SpeechLibrariesTest, InitFailsWithItsCodeAndNeverHangs) {
    const std::string definition =
        "<grammar><screen id=\"1\" col=\"0\" row=\"0\" text=\"A\"><field id=\"2\" col=\"0\" "
        "row=\"1\" length=\"3\"/></screen><phrase words=\"enter\" op=\"10\" key=\"13\"/></grammar>";
    const std::u16string path = Write_Grammar(definition);
    const std::u16string missing = Utf8_To_Utf16(home_.Path("none.xml"));
    home_.Write_File("tone.wav", "RIFF");  // not a wave file

    const struct {
        const char* what;
        std::u16string path;
        std::string settings;
        std::string vbin;  // replaces the compiled grammar when not empty
        int result;
    } cases[] = {
        {"no definition", missing, "", "", VVTE_ERR_NO_GRAMMAR},
        {"stale compiled grammar", path, "", "#JSGF V1.0;\n", VVTE_ERR_STALE_GRAMMAR},
        {"bad input wave", path, "InputWave=tone.wav\n", "", VVTE_ERR_AUDIO},
        {"no capture device", path, "CaptureDevice=hw:97,0\n", "", VVTE_ERR_AUDIO},
    };
    for (const auto& c : cases) {
        Write_Settings(c.settings);
        SpeechGrammar grammar;
        ASSERT_TRUE(Read_Speech_Grammar(definition, &grammar, nullptr));
        home_.Write_File("voice.vbin", c.vbin.empty() ? Compile_Speech_Grammar(grammar) : c.vbin);
        EXPECT_EQ(VVTEInit(c.path.c_str()), c.result) << c.what;
        EXPECT_EQ(VVTEClose(), 0) << c.what;
    }
    EXPECT_EQ(VVTEInit(nullptr), VVTE_ERR_NO_GRAMMAR);

    // A model that does not load, with input that does.
    ASSERT_TRUE(Run_Sox(
        {"-n", "-r", "16000", "-b", "16", "-c", "1", home_.Path("quiet.wav"), "trim", "0", "0.2"}));
    Write_Settings("InputWave=quiet.wav\nModelFolder=nowhere\n");
    EXPECT_EQ(VVTEInit(path.c_str()), VVTE_ERR_NO_MODEL);

    // Open, a second open refused, the field places of the screen only once it is found.
    Write_Settings("InputWave=quiet.wav\n");
    ASSERT_EQ(VVTEInit(path.c_str()), VVTE_OK);
    EXPECT_EQ(VVTEInit(path.c_str()), VVTE_ERR_ALREADY_OPEN);
    int col = -1, row = -1, length = -1;
    EXPECT_EQ(VVTEGetFieldLoc(2, &col, &row, &length), 1);
    EXPECT_EQ(col + row + length, 0);
    EXPECT_EQ(VVTEFindScreen([](const VVChar16*, int, int) { return 0; }), 0);
    EXPECT_EQ(
        VVTEFindScreen([](const VVChar16* text, int, int) { return text[0] == u'A' ? 1 : 0; }), 1);
    EXPECT_EQ(VVTEGetFieldLoc(2, &col, &row, &length), 0);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(VVTEFindField(5, 1), 0);
    EXPECT_EQ(VVTEClose(), 0);
    EXPECT_EQ(VVTEGetFieldLoc(2, &col, &row, &length), 1);  // forgotten with the grammar
    EXPECT_EQ(VVTEInit(path.c_str()), VVTE_OK);             // open again after close
}

}  // namespace

namespace {

// Waits in real time; the bound is reached only on a fault.
bool Wait_Real(const std::function<bool()>& done, int bound_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Ends the child: asked first, then killed past the bound.
void End_Child(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    if (Wait_Real([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30000)) return;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

}  // namespace

TEST_F(SpeechLibrariesTest, InTheProgramAPromptIsSpokenAndASpokenNumberReachesTheServer) {
    // "four two", resampled to the recogniser's rate and played in real time after four
    // seconds of a quiet room (a microphone never gives digital silence), is the program's
    // microphone; by then the screen below is on show.
    Say_To_File("four two", "number");
    ASSERT_TRUE(Run_Sox({home_.Path("number.wav"), "-r", "16000", home_.Path("number16.wav"), "pad",
                         "0.3", "0.8"}));
    ASSERT_TRUE(Run_Sox({"-n", "-r", "16000", "-b", "16", "-c", "1", home_.Path("room.wav"),
                         "synth", "4", "whitenoise", "vol", "0.002"}));
    ASSERT_TRUE(
        Run_Sox({home_.Path("room.wav"), home_.Path("number16.wav"), home_.Path("input.wav")}));
    Write_Grammar(R"(<grammar>
  <screen id="1" col="0" row="0" text="RECEIVING">
    <field id="5" col="10" row="7" length="4"/>
    <phrase words="{digits}" op="4" field="5"/>
  </screen>
  <phrase words="reset configuration" op="10" key="20"/>
</grammar>
)");
    Write_Settings("InputWave=input.wav\nPaceInput=1\nOutputWave=prompts.wav\n");
    // The agent and the two libraries lie beside the program, as an installation has them.
    for (const auto& [source, name] : {std::pair{QV_AGENT_LIBRARY, "libqvvocastrand.so"},
                                       std::pair{QV_TE_LIBRARY, "libVVDesktopTEInterface.so"},
                                       std::pair{QV_TTS_LIBRARY, "libVocaspeechW2K.so"}})
        ASSERT_EQ(symlink(source, home_.Path(name).c_str()), 0) << name;

    std::mutex sim_lock;
    std::string sim_log;
    qvsim::Simulator sim(Fast_Sim_Options(&sim_lock, &sim_log));
    std::string error;
    ASSERT_TRUE(sim.Open(&error)) << error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    // Screen notices go out for each write (no whole-screen requests, which qvsim lacks).
    home_.Write_File("quorvant.ini", Sim_Settings(sim.Port(),
                                                  "always_connect=1\r\nvoice_enabled=1\r\n"
                                                  "vangard_grammar_xml=voice.xml\r\n"
                                                  "screen_buffer_update=0\r\ndebug_proto=80\r\n"));

    char* argv[] = {const_cast<char*>(QUORVANTEL_EXE), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, QUORVANTEL_EXE, nullptr, nullptr, argv, environ), 0);
    // The server allows voice, and the presentation space switches the screen notices on;
    // then the screen the grammar knows.
    const bool session = Wait_Real([&sim] { return sim.Session_Running(); }, 60000);
    if (session) {
        Sim_Send(sim, 20, "0000~000~0~0~0~1~");
        Sim_Send(sim, 37, "080~24~");
        Sim_Send(sim, 14, "00~00~0010~RECEIVING~");
    }
    // "client connected" is written as speech; the number is heard and sent as field text.
    const auto heard = [&sim] {
        for (const qvsim::ReceivedRecord& r : sim.Records())
            if (r.plain == "AI~002~42~ ~") return true;
        return false;
    };
    const bool sent = session && Wait_Real(heard, Recognition_Bound_Ms);
    CWaveFile wave;
    const bool spoken =
        Wait_Real([&] { return wave.Open(home_.Path("prompts.wav")) && wave.Data_Size() >= 22050; },
                  Recognition_Bound_Ms);
    End_Child(pid);
    sim.Stop();
    EXPECT_TRUE(session);
    EXPECT_TRUE(sent);
    EXPECT_TRUE(spoken);
    if (HasFailure()) {
        std::lock_guard<std::mutex> hold(sim_lock);
        std::cerr << home_.Read_File("quorvant.log") << sim_log;
        for (const qvsim::ReceivedRecord& r : sim.Records())
            std::cerr << r.plain << "\n";
    }
}
