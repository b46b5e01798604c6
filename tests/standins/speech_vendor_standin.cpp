// A scripted stand-in for the speech vendor's two libraries. Built once as the TE interface
// library (QV_STANDIN_TE) and once as the speech engine library, and again in variants that
// each lack one entry point (QV_STANDIN_WITHOUT_<name>). It records every call; tests drive
// it through the Standin_ functions, and the program's end-to-end tests through the file
// "speech_standin.txt" in the program folder, read when recognition opens:
//   field <id> <column> <row> <length>      where VVTEGetFieldLoc puts a field
//   on_find_screen <op> <first> [<text>]    an op fired on a vendor thread at each screen find
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qvvocastrand/vendor_entry_points.h"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Field {
    int column = 0;
    int row = 0;
    int length = 0;
};

struct FiredOp {
    int op = 0;
    std::string first;
    std::string second;
};

struct Standin {
    std::mutex lock;
    std::vector<std::string> calls;
    std::map<int, Field> fields;
    int init_result = 0;
    int close_result = 0;
    VVTE_Semantic_Callback dispatcher = nullptr;
    VVTE_Screen_Callback screen_callback = nullptr;
    std::vector<FiredOp> on_find_screen;
    // Threads this vendor started; VVTEClose joins them all.
    std::vector<std::thread> threads;
    std::atomic<bool> stop{false};
};

Standin& State() {
    static Standin state;
    return state;
}

[[maybe_unused]] std::string Narrow(const char16_t* text) {
    std::string out;
    for (size_t i = 0; text != nullptr && text[i] != 0; ++i)
        out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return out;
}

void Record(const std::string& call) {
    std::lock_guard hold(State().lock);
    State().calls.push_back(call);
}

[[maybe_unused]] int Fire(const FiredOp& op) {
    VVTE_Semantic_Callback dispatcher;
    {
        std::lock_guard hold(State().lock);
        dispatcher = State().dispatcher;
    }
    if (dispatcher == nullptr) return -1;
    const VVTESemanticArgs args{op.first.c_str(), op.second.c_str()};
    return dispatcher(op.op, &args, 0);
}

[[maybe_unused]] void Read_Script() {
    const char* home = std::getenv("QUORVANTEL_HOME");
    if (home == nullptr) return;
    std::ifstream file(std::string(home) + "/speech_standin.txt");
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "field") {
            int id = 0;
            Field f;
            words >> id >> f.column >> f.row >> f.length;
            std::lock_guard hold(State().lock);
            State().fields[id] = f;
        } else if (kind == "on_find_screen") {
            FiredOp op;
            words >> op.op >> op.first;
            std::getline(words >> std::ws, op.second);
            std::lock_guard hold(State().lock);
            State().on_find_screen.push_back(op);
        }
    }
}

[[maybe_unused]] void Join_Threads() {
    std::vector<std::thread> threads;
    {
        std::lock_guard hold(State().lock);
        threads.swap(State().threads);
    }
    for (std::thread& t : threads)
        t.join();
}

}  // namespace

#ifdef QV_STANDIN_TE

#ifndef QV_STANDIN_WITHOUT_VVTEInit
STANDIN_EXPORT int VVTEInit(const char16_t* grammar_path) {
    Record("VVTEInit " + Narrow(grammar_path));
    State().stop.store(false);
    Read_Script();
    std::lock_guard hold(State().lock);
    return State().init_result;
}
#endif

#ifndef QV_STANDIN_WITHOUT_VVTEClose
STANDIN_EXPORT int VVTEClose(void) {
    Record("VVTEClose");
    State().stop.store(true);
    Join_Threads();
    std::lock_guard hold(State().lock);
    State().dispatcher = nullptr;
    return State().close_result;
}
#endif

#ifndef QV_STANDIN_WITHOUT_VVTEFindScreen
STANDIN_EXPORT int VVTEFindScreen(VVTE_Screen_Callback callback) {
    Record("VVTEFindScreen");
    std::lock_guard hold(State().lock);
    State().screen_callback = callback;
    for (const FiredOp& op : State().on_find_screen)
        State().threads.emplace_back([op] { Fire(op); });
    return 0;
}
#endif

#ifndef QV_STANDIN_WITHOUT_VVTEFindField
STANDIN_EXPORT int VVTEFindField(int column, int row) {
    Record("VVTEFindField " + std::to_string(column) + " " + std::to_string(row));
    return 0;
}
#endif

#ifndef QV_STANDIN_WITHOUT_VVTEGetFieldLoc
STANDIN_EXPORT int VVTEGetFieldLoc(int field_id, int* column, int* row, int* length) {
    Record("VVTEGetFieldLoc " + std::to_string(field_id));
    std::lock_guard hold(State().lock);
    const Field f = State().fields[field_id];
    *column = f.column;
    *row = f.row;
    *length = f.length;
    return 0;
}
#endif

#ifndef QV_STANDIN_WITHOUT_VVTERegisterSemanticCallback
STANDIN_EXPORT int VVTERegisterSemanticCallback(VVTE_Semantic_Callback callback) {
    Record("VVTERegisterSemanticCallback");
    std::lock_guard hold(State().lock);
    State().dispatcher = callback;
    return 0;
}
#endif

#ifndef QV_STANDIN_WITHOUT_VVTESession
STANDIN_EXPORT int VVTESession(int connection_index, int state) {
    Record("VVTESession " + std::to_string(connection_index) + " " + std::to_string(state));
    return 0;
}
#endif

// ---- Controls for tests ----

// Back to the start (the library may stay loaded from one test to the next).
STANDIN_EXPORT void Standin_Reset() {
    State().stop.store(true);
    Join_Threads();
    std::lock_guard hold(State().lock);
    State().calls.clear();
    State().fields.clear();
    State().init_result = 0;
    State().close_result = 0;
    State().screen_callback = nullptr;
    State().on_find_screen.clear();
}

STANDIN_EXPORT void Standin_Set_Results(int init_result, int close_result) {
    std::lock_guard hold(State().lock);
    State().init_result = init_result;
    State().close_result = close_result;
}

STANDIN_EXPORT void Standin_Set_Field(int id, int column, int row, int length) {
    std::lock_guard hold(State().lock);
    State().fields[id] = Field{column, row, length};
}

// The registered dispatcher's answer to the op; -1 when none is registered.
STANDIN_EXPORT int Standin_Fire_Op(int op, const char* first, const char* second) {
    return Fire(FiredOp{op, first != nullptr ? first : "", second != nullptr ? second : ""});
}

// The screen callback's answer (the one VVTEFindScreen got last); -1 without one.
STANDIN_EXPORT int Standin_Fire_Screen(const char16_t* text, int column, int row) {
    VVTE_Screen_Callback callback;
    {
        std::lock_guard hold(State().lock);
        callback = State().screen_callback;
    }
    return callback != nullptr ? callback(text, column, row) : -1;
}

// Vendor threads that call the dispatcher and the screen callback over and over until
// VVTEClose joins them. Returns once each has called at least once.
STANDIN_EXPORT void Standin_Start_Firing(int threads, int op, const char* first,
                                         const char* second) {
    auto started = std::make_shared<std::atomic<int>>(0);
    const FiredOp fired{op, first, second};
    for (int i = 0; i < threads; ++i) {
        std::lock_guard hold(State().lock);
        State().threads.emplace_back([fired, started] {
            bool counted = false;
            while (!State().stop.load()) {
                Fire(fired);
                Standin_Fire_Screen(u"x", 0, 0);
                if (!counted) started->fetch_add(1);
                counted = true;
                std::this_thread::yield();
            }
        });
    }
    while (started->load() < threads)
        std::this_thread::yield();
}

#endif  // QV_STANDIN_TE

#ifdef QV_STANDIN_SPEECH

#ifndef QV_STANDIN_WITHOUT_VVSayStringA
STANDIN_EXPORT int VVSayStringA(const char* text) {
    Record(std::string("VVSayStringA ") + text);
    return 0;
}
#endif

#ifndef QV_STANDIN_WITHOUT_VVSayStringEx
STANDIN_EXPORT int VVSayStringEx(const char* text, int) {
    Record(std::string("VVSayStringEx ") + text);
    return 0;
}
#endif

#ifndef QV_STANDIN_WITHOUT_VVCopyString
STANDIN_EXPORT int VVCopyString(const char16_t* text) {
    Record("VVCopyString " + Narrow(text));
    return 0;
}
#endif

#ifndef QV_STANDIN_WITHOUT_VVSetTTSParam
STANDIN_EXPORT int VVSetTTSParam(int, int) {
    return 0;
}
#endif

#endif  // QV_STANDIN_SPEECH

// Every call so far, one a line, and forgets them; without a buffer only the length.
STANDIN_EXPORT int Standin_Take_Calls(char* buffer, int size) {
    std::string text;
    {
        std::lock_guard hold(State().lock);
        for (const std::string& call : State().calls)
            text += call + "\n";
        if (buffer != nullptr && size > 0) State().calls.clear();
    }
    if (buffer == nullptr || size <= 0) return static_cast<int>(text.size());
    const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}
