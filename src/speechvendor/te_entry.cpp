// The terminal-emulation speech library's entry points. VVTEInit starts one recogniser thread;
// it hears phrases of the grammar and hands their ops to the agent's semantic callback while
// the agent's session is open. VVTEClose stops and joins it.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/paths.h"
#include "platform/utf.h"
#include "speechvendor/recogniser.h"
#include "speechvendor/speech_grammar.h"
#include "speechvendor/vendor_api.h"
#include "speechvendor/vendor_settings.h"

namespace {

// Samples the thread takes at a time: 100 ms, also the longest it waits before it looks at
// the stop request.
constexpr size_t Read_Block_Samples = Recognition_Rate / 10;
constexpr int Read_Timeout_Ms = 100;

bool Read_Whole_File(const std::string& path, std::string* text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream out;
    out << file.rdbuf();
    if (out.str().size() > Grammar_Max_Bytes) return false;
    *text = out.str();
    return true;
}

class Listener {
  public:
    ~Listener() { Close(); }

    int Init(const std::string& definition_path) {
        std::lock_guard<std::mutex> calls(calls_);
        if (thread_.joinable()) return VVTE_ERR_ALREADY_OPEN;
        std::string definition;
        std::string compiled;
        if (definition_path.empty() || !Read_Whole_File(definition_path, &definition) ||
            !Read_Whole_File(Compiled_Grammar_Path(definition_path), &compiled))
            return VVTE_ERR_NO_GRAMMAR;
        SpeechGrammar grammar;
        std::string error;
        if (!Read_Speech_Grammar(definition, &grammar, &error)) return VVTE_ERR_BAD_GRAMMAR;
        const std::string fsg = Compile_Speech_Grammar(grammar);
        if (fsg != compiled) return VVTE_ERR_STALE_GRAMMAR;

        const VendorSettings settings = Load_Vendor_Settings();
        const bool capture = settings.input_wave.empty();
        std::unique_ptr<AudioInput> input =
            capture ? Open_Capture_Input(settings.capture_device)
                    : Open_Wave_Input(settings.input_wave, settings.pace_input);
        if (!input) return VVTE_ERR_AUDIO;
        auto recogniser = std::make_unique<Recogniser>();
        switch (recogniser->Load(settings.model_folder, fsg)) {
            case Recogniser::Load_Result::ok:
                break;
            case Recogniser::Load_Result::no_model:
                return VVTE_ERR_NO_MODEL;
            case Recogniser::Load_Result::bad_grammar:
                return VVTE_ERR_BAD_GRAMMAR;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            grammar_ = std::move(grammar);
            screen_ = 0;
            field_ = 0;
            stop_ = false;
            session_open_ = false;
            callback_ = nullptr;
        }
        std::string device = capture ? settings.capture_device : std::string();
        thread_ = std::thread(
            [this, input = std::move(input), recogniser = std::move(recogniser),
             device = std::move(device)]() mutable { Run(input, *recogniser, device); });
        return VVTE_OK;
    }

    int Close() {
        std::lock_guard<std::mutex> calls(calls_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            callback_ = nullptr;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        // No screen or field is known until the next grammar is loaded and a screen found.
        std::lock_guard<std::mutex> lock(mutex_);
        grammar_ = SpeechGrammar{};
        screen_ = 0;
        field_ = 0;
        return 0;
    }

    int Find_Screen(VVTEScreenCallback callback) {
        std::vector<GrammarScreen> screens;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            screens = grammar_.screens;
        }
        int found = 0;
        size_t index = 0;
        // The agent's check runs without our lock: it may wait for its window thread, which
        // may be calling us.
        for (; callback != nullptr && index < screens.size(); ++index)
            if (callback(screens[index].text.c_str(), screens[index].col, screens[index].row) ==
                1) {
                found = static_cast<int>(index) + 1;
                break;
            }
        std::lock_guard<std::mutex> lock(mutex_);
        if (found == 0 || grammar_.screens.size() != screens.size()) {
            screen_ = 0;
            field_ = 0;
            return found;
        }
        screen_ = screens[index].id;
        field_ = screens[index].fields.empty() ? 0 : screens[index].fields.front().id;
        return found;
    }

    int Find_Field(int col, int row) {
        std::lock_guard<std::mutex> lock(mutex_);
        const GrammarScreen* screen = Current_Screen_Locked();
        field_ = 0;
        if (screen == nullptr) return 0;
        for (const GrammarField& field : screen->fields)
            if (field.row == row && col >= field.col && col < field.col + field.length)
                field_ = field.id;
        return field_;
    }

    int Get_Field_Loc(int field_id, int* col, int* row, int* length) {
        int c = 0, r = 0, l = 0;
        int result = 1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (const GrammarScreen* screen = Current_Screen_Locked())
                for (const GrammarField& field : screen->fields)
                    if (field.id == field_id) {
                        c = field.col;
                        r = field.row;
                        l = field.length;
                        result = 0;
                    }
        }
        if (col != nullptr) *col = c;
        if (row != nullptr) *row = r;
        if (length != nullptr) *length = l;
        return result;
    }

    void Set_Callback(VVTESemanticCallback callback) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            callback_ = callback;
        }
        wake_.notify_all();
    }

    void Set_Session(int state) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            session_open_ = state == 0;
        }
        wake_.notify_all();
    }

  private:
    const GrammarScreen* Current_Screen_Locked() const {
        for (const GrammarScreen& screen : grammar_.screens)
            if (screen.id == screen_) return &screen;
        return nullptr;
    }

    bool Listening_Locked() const { return callback_ != nullptr && session_open_; }

    // capture_device is the device input reads, empty for a wave file. A capture device that
    // fails (unplugged, its sound server restarted) is closed and opened again once a round
    // until it comes back; recognition goes on then.
    void Run(std::unique_ptr<AudioInput>& input, Recogniser& recogniser,
             const std::string& capture_device) {
        const auto handler = [this](const std::string& words) { Dispatch(words); };
        std::vector<int16_t> block(Read_Block_Samples);
        auto due = std::chrono::steady_clock::now();
        bool lost = false;  // the capture failed and has given no samples since
        for (;;) {
            {
                // Audio is taken only while someone hears the result: a wave file is then not
                // used up before the agent has registered.
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || Listening_Locked(); });
                if (stop_) return;
            }
            if (!input) input = Open_Capture_Input(capture_device);
            if (!input) {
                Sit_Out_Round();
                continue;
            }
            const long got = input->Read(block.data(), block.size(), Read_Timeout_Ms);
            if (got < 0) {
                if (capture_device.empty() || input->Ended()) break;
                input.reset();
                if (!lost)
                    std::fprintf(stderr, "speech recognition: capture device %s lost\n",
                                 capture_device.c_str());
                lost = true;
                // A device that opens and fails at once is not spun on either.
                Sit_Out_Round();
                continue;
            }
            if (got > 0) lost = false;
            recogniser.Feed(block.data(), static_cast<size_t>(got), handler);
            if (input->Paced()) {
                due += std::chrono::microseconds(got * 1000000 / Recognition_Rate);
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait_until(lock, due, [this] { return stop_; });
            }
        }
        // The file ended (its last words are heard): speech is over until the agent closes.
        if (input->Ended()) recogniser.Flush(handler);
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_; });
    }

    // Waits a read's time-out, or less when asked to stop.
    void Sit_Out_Round() {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(Read_Timeout_Ms), [this] { return stop_; });
    }

    void Dispatch(const std::string& words) {
        VVTESemanticCallback callback;
        std::optional<PhraseMatch> match;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!Listening_Locked()) return;
            callback = callback_;
            match = Match_Speech_Phrase(grammar_, words, screen_, field_);
        }
        if (!match) return;
        const VVTESemanticArgs args{match->first.c_str(), match->second.c_str()};
        callback(match->op, &args, 0);
    }

    std::mutex calls_;  // one Init or Close at a time; taken before mutex_
    std::mutex mutex_;  // guards everything below
    std::condition_variable wake_;
    SpeechGrammar grammar_;
    int screen_ = 0;  // id of the current screen, 0 none
    int field_ = 0;   // id of the current field, 0 none
    VVTESemanticCallback callback_ = nullptr;
    bool session_open_ = false;
    bool stop_ = false;
    std::thread thread_;  // runs between Init and Close
};

Listener g_listener;

}  // namespace

extern "C" {

int VVTEInit(const VVChar16* grammar_path) {
    if (grammar_path == nullptr) return VVTE_ERR_NO_GRAMMAR;
    const std::string path = Utf16_To_Utf8(std::u16string(grammar_path));
    return g_listener.Init(path.empty() ? path : Platform_Resolve_Path(path));
}

int VVTEClose(void) {
    return g_listener.Close();
}

int VVTEFindScreen(VVTEScreenCallback callback) {
    return g_listener.Find_Screen(callback);
}

int VVTEFindField(int col, int row) {
    return g_listener.Find_Field(col, row);
}

int VVTEGetFieldLoc(int field_id, int* col, int* row, int* length) {
    return g_listener.Get_Field_Loc(field_id, col, row, length);
}

int VVTERegisterSemanticCallback(VVTESemanticCallback callback) {
    g_listener.Set_Callback(callback);
    return 0;
}

int VVTESession(int, int state) {
    g_listener.Set_Session(state);
    return 0;
}

}  // extern "C"
