// The agent library's process-wide state: the vendor calls back through plain functions, so
// what those callbacks reach lives here, beside the one agent object.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "qvvocastrand/qvvocastrand.h"
#include "qvvocastrand/vendor_entry_points.h"

#define QVVV_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

// The screen mirror: rows of columns and a terminator each.
constexpr int Mirror_Rows = 29;
constexpr int Mirror_Columns = 132;
// Rows that clearing fills with spaces.
constexpr int Mirror_Cleared_Rows = 28;
// Longest text a field or screen comparison takes, and the longest text spoken.
constexpr int Compare_Chars = 261;
constexpr int Spoken_Chars = 259;
// Longest screen update taken.
constexpr int Screen_Update_Max_Chars = 7714;
// Client events 1..21 and the longest phrase spoken.
constexpr int Event_Count = 21;
constexpr int Event_Phrase_Chars = 99;

// The vendor's two libraries and their entry points; all null while not loaded.
struct VendorBinding {
    void* te_library = nullptr;
    void* speech_library = nullptr;
    VVTEInit_Fn init = nullptr;
    VVTEClose_Fn close = nullptr;
    VVTEFindScreen_Fn find_screen = nullptr;
    VVTEFindField_Fn find_field = nullptr;
    VVTEGetFieldLoc_Fn get_field_loc = nullptr;
    VVTERegisterSemanticCallback_Fn register_semantic = nullptr;
    VVSayStringA_Fn say_string = nullptr;
    VVSayStringEx_Fn say_string_ex = nullptr;
    VVCopyString_Fn copy_string = nullptr;
    VVSetTTSParam_Fn set_tts_param = nullptr;
    VVTESession_Fn session = nullptr;
};

struct AgentGlobals {
    // Written on the window thread while no vendor callback runs (the gate is shut).
    VendorBinding vendor;
    std::atomic<QvvvHostCallback> host_callback{nullptr};
    std::atomic<QvvvLogSink> log_sink{nullptr};
    // The callback gate: vendor callbacks act only while accepting is 1 and opening is 0.
    std::atomic<int> accepting{0};
    std::atomic<int> opening{0};
    // Vendor callbacks inside the agent now; close and unload wait for 0.
    std::atomic<int> running_callbacks{0};
    // The mirror is written on the window thread and read by vendor callbacks.
    std::mutex mirror_lock;
    std::array<std::array<char16_t, Mirror_Columns + 1>, Mirror_Rows> mirror{};
    // The active grammar path (".xml"), empty when none. Window thread only.
    std::u16string active_grammar;
    // The error reports' route; nothing turns it on.
    bool error_reports = false;
};
AgentGlobals& Agent();

// ---- Log routes (agent_log.cpp) ----
void Agent_Trace(const char* fmt, ...) QVVV_PRINTF(1, 2);
void Agent_Error(const char* fmt, ...) QVVV_PRINTF(1, 2);

// ---- Vendor libraries (agent_vendor.cpp) ----
// 0, or the error of the library or entry point that failed (both are then unloaded).
int Agent_Load_Vendor(const std::string& host_directory);
// Frees both libraries and forgets the entry points (the gate must be shut).
void Agent_Free_Vendor();
// Waits until no vendor callback runs inside the agent.
void Agent_Wait_For_Callbacks();

// ---- Grammars (agent_grammar.cpp) ----
// Finds the grammar pair for the name (relative to the host directory, confined to it);
// sets the active path on success. silent: no failure line.
bool Agent_Find_Grammar(const std::string& name, bool silent);
// The default grammar "qvtegrammar.xml" of the host directory.
bool Agent_Find_Default_Grammar(const std::string& host_directory);
// Name first (silently), then the default; 0 found, 2 none (path cleared). A null or empty
// name changes nothing and answers 0.
int Agent_Select_Grammar(const char* name, int length, const std::string& host_directory);

// ---- The screen mirror (agent_screen.cpp) ----
void Mirror_Clear();
void Mirror_Update(const char16_t* text, int length, int column, int row, int shape);
// Framed dump of the mirror to the trace.
void Mirror_Dump(int columns, int rows);
// The field text at the place, trailing characters outside 0x21..0x7A removed (the first
// stays); the place and length are clamped to the mirror and the compare buffer.
std::u16string Mirror_Field_Text(int column, int row, int length);
// The vendor's screen callback.
extern "C" int Agent_Screen_Callback(const char16_t* text, int column, int row);

// ---- Ops and host requests (agent_ops.cpp) ----
extern "C" int Agent_Op_Dispatcher(int op, const VVTESemanticArgs* args, intptr_t unused);
// Sends a host request with up to two strings; out receives the strings after the call
// (may be null). The callback's result, or 0 without a callback.
int Agent_Host_Request(int type, const char* name, int count, const char* first, const char* second,
                       std::string* out_first, std::string* out_second);
// Puts the cursor at the 0-based place: 0 when it stood there, 1 when it was moved.
int Agent_Set_Cursor(int column, int row);
// Narrows UTF-16 to 8-bit (characters above 0xFF become '?'), at most limit characters.
std::string Agent_Narrow(std::u16string_view text, size_t limit);
// A vendor callback holds this while it runs, so close and unload can wait for it.
class CallbackScope {
  public:
    CallbackScope() { Agent().running_callbacks.fetch_add(1); }
    ~CallbackScope() { Agent().running_callbacks.fetch_sub(1); }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
    // The gate is open for a vendor callback.
    static bool Gate_Open() { return Agent().accepting.load() == 1 && Agent().opening.load() == 0; }
};
