/*
 * Implements the agent object the program drives, and the two exports that create and free it. The
 * usual order is Initialize_Agent, which loads the vendor libraries, then a grammar, then
 * VVOICE_Open_Speech, after which screen updates, searches and spoken text flow to the mirror and
 * the vendor. Vendor threads call back while this runs, so opening and closing first shut the gate
 * in Agent(), and closing also waits for callbacks to leave. Uninitialize_Agent closes speech and
 * unloads; the object is deleted after that.
 */
#include "qvvocastrand/vocastrand_agent.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/paths.h"
#include "platform/utf.h"
#include "qvvocastrand/agent_state.h"
#include "qvvocastrand/event_phrases.h"

// Say_Event_Prompt checks the event against Event_Count but indexes the phrase table, so a shorter
// table would be read past its end.
static_assert(Event_Phrase_Count == Event_Count, "one phrase per client event");

namespace {

constexpr const char* Engine_Version = "1.0.0(104)";

}  // namespace

CQVVocastrandAgent::CQVVocastrandAgent() {
    // One object per process: the process-wide state starts afresh with it.
    Agent().accepting.store(0);
    Agent().opening.store(0);
    Agent().active_grammar.clear();
    {
        // Zeros, not spaces: until text arrives, Mirror_Field_Text stops at once and returns an
        // empty string.
        std::lock_guard lock(Agent().mirror_lock);
        for (auto& row : Agent().mirror)
            row.fill(0);
    }
    initialised_ = true;
}

CQVVocastrandAgent::~CQVVocastrandAgent() = default;

// Cuts the text to fit, ends it with a zero and returns the characters copied without that zero.
// "1.0.0(104)" into 5 bytes gives "1.0." and 4. With a null buffer or no room nothing is written
// and the result is 0.
int CQVVocastrandAgent::Copy_Out(const std::string& text, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

// The log sink is stored before the first check so that failures below can reach the program's
// log. The module handle is only tested for null; the folder comes from the platform call.
int CQVVocastrandAgent::Initialize_Agent(void* module, uintptr_t window, uintptr_t third) {
    host_module_ = module;
    host_window_ = window;
    host_third_ = third;
    // The third value is where the program wants the agent's log lines.
    Agent().log_sink.store(reinterpret_cast<QvvvLogSink>(third));
    identity_ = QvvvScreenIdentity{};
    identity_.server_version = 0;
    identity_.connection_count = 1;
    identity_.connection_index = 1;
    if (module == nullptr) {
        Agent_Error("vvoice: initialize GetModuleFileName() Handle is NULL!\n");
        return 1;
    }
    // The program's folder: the vendor libraries and the grammars live there.
    host_directory_ = Platform_Program_Folder();
    if (host_directory_.empty()) {
        Agent_Error("vvoice: initialize GetModuleFileName() err=0x%08X\n", 2u);
        return 1;
    }
    // The vendor loader appends library names directly to this string, so the slash must be there.
    if (host_directory_.back() != '/') host_directory_ += '/';
    // The loader's separate codes, such as 4 or 12, all become 1 here; the log names the library
    // or entry point that failed.
    if (Load_Libraries() != 0) return 1;
    Agent_Trace("vvoice: Initialization_TTS()...\n");
    return 0;
}

int CQVVocastrandAgent::Load_Libraries() {
    methods_loaded_ = false;
    const int result = Agent_Load_Vendor(host_directory_);
    if (result == 0) methods_loaded_ = true;
    return result;
}

// The order matters: shut the gate, wait for running callbacks, close the vendor, then unload.
// Freeing earlier could remove code a vendor thread is still executing. Uninitialize_Agent has
// normally closed speech already, so the close here acts only if it is still open.
void CQVVocastrandAgent::Unload_Libraries() {
    Agent().accepting.store(0);
    Agent().opening.store(1);
    Agent_Wait_For_Callbacks();
    if (Agent().vendor.te_library != nullptr && speech_open_) Close_Speech(true);
    Agent_Free_Vendor();
    grammar_found_ = false;
    methods_loaded_ = false;
}

// Stored atomically because vendor threads read it when they make a request, possibly while the
// program is replacing it.
int CQVVocastrandAgent::Set_Host_Callback(uintptr_t, QvvvHostCallback callback) {
    Agent().host_callback.store(callback);
    return 0;
}

int CQVVocastrandAgent::Uninitialize_Agent() {
    if (initialised_) {
        if (speech_open_) VVOICE_Close_Speech();
        // Cleared first, so a repeated call does nothing and still answers 0. Initialize_Agent
        // does not set it again, so VVOICE_Open_Speech refuses this object from here on.
        initialised_ = false;
        Unload_Libraries();
    }
    return 0;
}

int CQVVocastrandAgent::Open_Grammar(uintptr_t context, const char* grammar) {
    Agent_Trace("vvoice: open with vm_instace=0x%08X\n", static_cast<unsigned>(context));
    // Once a grammar is found, later calls succeed without looking at their name;
    // Set_Active_Grammar is the way to change it. Unloading the libraries resets the flag.
    if (grammar_found_) return 0;
    Agent().active_grammar.clear();
    // The default is tried only when the name is null or not found. The false asks for a failure
    // line for the named grammar.
    if ((grammar != nullptr && Agent_Find_Grammar(grammar, false)) ||
        Agent_Find_Default_Grammar(host_directory_)) {
        grammar_found_ = true;
        return 0;
    }
    Agent_Error("vvoice: failed to find DEFAULT grammar file=[%sqvtegrammar.xml]\n",
                host_directory_.c_str());
    return QVVV_NO_GRAMMAR_FILE;
}

int CQVVocastrandAgent::Terminate_Agent() {
    if (!initialised_) return 0;
    if (speech_open_) VVOICE_Close_Speech();
    return Uninitialize_Agent();
}

// Shuts the gate before anything else, so callbacks do not act on a half-finished open. The
// failing checks below return with it still shut. The result is that of the vendor's init call.
int CQVVocastrandAgent::VVOICE_Open_Speech(const char* grammar, int length, int) {
    Agent().accepting.store(0);
    Agent().opening.store(1);
    Agent_Trace("vvoice: VVOICE_Open_Speech() init...start\n");
    if (!initialised_) {
        Agent_Trace("vvoice: voice speech not enabled\n");
        return QVVV_FAILED;
    }
    if (speech_open_) {
        Agent_Trace("vvoice: voice speech already open\n");
        // Still open: the gate opens again as it was.
        Agent().opening.store(0);
        Agent().accepting.store(1);
        return 0;
    }
    if (!methods_loaded_) {
        Agent_Trace("vvoice: methods not loaded!\n");
        return QVVV_METHODS_NOT_LOADED;
    }
    // The result is not needed, because the empty path is tested next. With a null name, the path
    // chosen earlier by Open_Grammar or Set_Active_Grammar is used.
    if (grammar != nullptr) Agent_Select_Grammar(grammar, length, host_directory_);
    if (Agent().active_grammar.empty()) {
        Agent_Error("vvoice: failed to find grammar file\n");
        return QVVV_NO_ACTIVE_GRAMMAR;
    }
    Agent_Trace("vvoice: grammar=[%s]\n", Utf16_To_Utf8(Agent().active_grammar).c_str());
    VendorBinding& v = Agent().vendor;
    const int result = v.init(Agent().active_grammar.c_str());
    Agent_Trace("vvoice: %s() result=%d\n", "VVTEInit", result);
    speech_open_ = true;
    if (result == 0) {
        const int registered = v.register_semantic(Agent_Op_Dispatcher);
        Agent_Trace("vvoice: %s() result=%d\n", "VVTERegisterSemanticCallback", registered);
    }
    Agent_Trace("vvoice: VVOICE_Open_Speech() init...end.\n");
    Agent().opening.store(0);
    if (result == 0) {
        // Opened only after init succeeded and opening is back to 0, and before the session call,
        // so a callback that call sets off is already accepted. State 0 announces the session;
        // Close_Speech sends 1 to end it.
        Agent().accepting.store(1);
        v.session(identity_.connection_index, 0);
        Agent_Trace("vvoice: %s() - connection=%d, state=%d\n", "VVTESession",
                    identity_.connection_index, 0);
    }
    // Wipes text that arrived before the open, so the program has to send the current screen again
    // afterwards.
    Mirror_Clear();
    return result;
}

// Must not run on a thread that is inside a vendor callback, which includes the host callback made
// from one: the wait below would count that callback and never end. The flag is cleared before the
// vendor is told, so a second close answers QVVV_NOT_OPEN. Otherwise the vendor's own close result
// is returned.
int CQVVocastrandAgent::Close_Speech(bool) {
    if (!speech_open_) return QVVV_NOT_OPEN;
    speech_open_ = false;
    // No vendor callback may be inside the agent when the vendor closes.
    Agent().accepting.store(0);
    Agent_Wait_For_Callbacks();
    Agent_Trace("vvoice: VVOICE_Close_Speech() init...start\n");
    VendorBinding& v = Agent().vendor;
    int result = 0;
    if (v.session != nullptr) {
        v.session(identity_.connection_index, 1);
        Agent_Trace("vvoice: %s() - connection=%d, state=%d\n", "VVTESession",
                    identity_.connection_index, 1);
    }
    if (v.close != nullptr) {
        result = v.close();
        Agent_Trace("vvoice: %s() result=%d\n", "VVTEClose", result);
    }
    Agent_Trace("vvoice: VVOICE_Close_Speech() init...end\n");
    return result;
}

int CQVVocastrandAgent::VVOICE_Close_Speech() {
    return Close_Speech(false);
}

int CQVVocastrandAgent::Is_Speech_Closed() {
    return speech_open_ ? 0 : 1;
}

int CQVVocastrandAgent::Methods_Loaded() {
    return methods_loaded_ ? 1 : 0;
}

int CQVVocastrandAgent::Get_Engine_Version(char* buffer, int size, int) {
    char text[64];
    std::snprintf(text, sizeof(text), "Vocastrand engine version=%s", Engine_Version);
    return Copy_Out(text, buffer, size);
}

int CQVVocastrandAgent::Get_TE_Interface_Version(char* buffer, int size, int) {
    // While the version is unknown the caller's buffer is left untouched, without even a
    // terminator; the 0 is the only sign.
    if (te_version_.empty()) return 0;
    return Copy_Out("QVVV: VVMobTEInterface version=" + te_version_, buffer, size);
}

int CQVVocastrandAgent::Get_Speech_Engine_Version(char* buffer, int size, int) {
    if (speech_version_.empty()) return 0;
    return Copy_Out("QVVV: Vocaspeech version=" + speech_version_, buffer, size);
}

int CQVVocastrandAgent::Screen_Update_Wide(const char16_t* text, int length, int column, int row,
                                           int shape) {
    if (text == nullptr) return QVVV_FAILED;
    Mirror_Update(text, length, column, row, shape);
    return 0;
}

int CQVVocastrandAgent::Screen_Update(const char* text, int length, int column, int row,
                                      int shape) {
    if (text == nullptr) return QVVV_FAILED;
    // Limited before the buffer is sized, so a negative length becomes 0 instead of a huge size_t.
    length = std::clamp(length, 0, Screen_Update_Max_Chars);
    std::u16string wide;
    try {
        // An allocation failure is turned into a result code, so no exception leaves the library
        // through this call.
        wide.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return QVVV_FAILED;
    }
    // Each byte becomes the UTF-16 unit of the same value. Without the cast a signed char would
    // extend its sign, and 0xE9 would arrive as 0xFFE9 instead of 0x00E9.
    for (int i = 0; i < length; ++i)
        wide[static_cast<size_t>(i)] = static_cast<unsigned char>(text[i]);
    Mirror_Update(wide.data(), length, column, row, shape);
    return 0;
}

// Asks the vendor to identify the current screen. The answer does not come back as this result,
// which is 0 whenever speech is open, but through Agent_Screen_Callback, which compares with the
// mirror; the mirror must therefore be up to date before this call.
int CQVVocastrandAgent::Screen_Find(const QvvvScreenIdentity* identity) {
    if (!speech_open_) return QVVV_NOT_OPEN;
    Agent_Trace("vvoice: *----- VVOICE_Screen_Find() - !!! screen change !!! -----*\n");
    // Kept for later: a null identity reuses the last one, and connection_index also names the
    // session when speech opens or closes.
    if (identity != nullptr) identity_ = *identity;
    Mirror_Dump(identity_.columns, identity_.rows);
    if (Agent().opening.load() == 0) {
        const int result = Agent().vendor.find_screen(Agent_Screen_Callback);
        Agent_Trace("vvoice: *----- %s() result=%d -----*\n", "VVTEFindScreen", result);
    }
    return 0;
}

int CQVVocastrandAgent::VVOICE_Find_Field(int column, int row) {
    Agent_Trace("vvoice: VVOICE_Find_Field(): col=%d, row=%d\n", column, row);
    if (speech_open_) Agent().vendor.find_field(column, row);
    return 0;
}

int CQVVocastrandAgent::Set_Active_Grammar(const char* name, int length) {
    Agent_Trace("vvoice: Set_Active_Grammar() target=[%s]\n", name != nullptr ? name : "");
    if (name != nullptr) {
        // Cleared first so that a name that leads to no grammar cannot leave the old path in
        // force. A new path reaches the vendor at the next VVOICE_Open_Speech, the call that
        // passes it to init; a null name only reports whether a path is set.
        Agent().active_grammar.clear();
        Agent_Select_Grammar(name, length, host_directory_);
    }
    if (Agent().active_grammar.empty()) {
        Agent_Trace("vvoice: Set_Active_Grammar() missing grammar file\n");
        return QVVV_NO_ACTIVE_GRAMMAR;
    }
    return 0;
}

int CQVVocastrandAgent::Get_Active_Grammar(char* buffer, int size) {
    // The limit is the path's own length, so narrowing does not shorten it; only the caller's
    // buffer size can.
    return Copy_Out(Agent_Narrow(Agent().active_grammar, Agent().active_grammar.size()), buffer,
                    size);
}

// The reserved operations do nothing but hold their places in the virtual table; removing one
// would shift the slots after it for a program built against the old order.
int CQVVocastrandAgent::Reserved_Op18(intptr_t) {
    return 0;
}

int CQVVocastrandAgent::Say_Event_Prompt(uintptr_t, int event) {
    if (!speech_open_) {
        Agent_Trace("vvoice: speech is not active !!!\n");
        return QVVV_NOT_OPEN;
    }
    // An event outside 1 to 21 is ignored and still answers 0.
    if (Agent().vendor.speech_library == nullptr || event < 1 || event > Event_Count) return 0;
    // Events count from 1, so event 4 takes entry 3, "out of range, please return to coverage
    // area". The 0 is the start position and the last argument a cap; given only pointer and
    // count, the constructor would read 99 characters even from a shorter phrase.
    const std::string phrase(Event_Phrase_Texts[event - 1], 0,
                             static_cast<size_t>(Event_Phrase_Chars));
    if (phrase.empty() || phrase == "null") return 0;
    Agent_Trace("vvoice: SAYSTRING: ['%s']\n", phrase.c_str());
    Agent().vendor.say_string(phrase.c_str());
    return 0;
}

int CQVVocastrandAgent::Say_Text_String(uintptr_t, const QvvvSayRecord* record) {
    if (record == nullptr) return QVVV_FAILED;
    if (record->text == nullptr || record->byte_length <= 0) return QVVV_NO_GRAMMAR_FILE;
    // Two bytes per UTF-16 unit: 10 bytes are 5 characters, and an odd last byte is dropped.
    const size_t chars = static_cast<size_t>(record->byte_length) / 2;
    const std::string text = Agent_Narrow(std::u16string_view(record->text, chars), Spoken_Chars);
    Agent_Trace("vvoice: Say_Text_String()=[%s]\n", text.c_str());
    // Depends on the bound entry point, not on open speech, so text can be spoken before
    // VVOICE_Open_Speech, unlike event prompts.
    if (Agent().vendor.say_string != nullptr) Agent().vendor.say_string(text.c_str());
    return 0;
}

int CQVVocastrandAgent::Reserved_Op21(intptr_t, intptr_t) {
    return 0;
}
int CQVVocastrandAgent::Reserved_Op22(intptr_t, intptr_t) {
    return 0;
}
int CQVVocastrandAgent::Reserved_Op23(intptr_t, intptr_t) {
    return 0;
}
int CQVVocastrandAgent::Reserved_Op24(intptr_t, intptr_t) {
    return 0;
}

int CQVVocastrandAgent::TTS_Set_Options(void* value) {
    Agent_Trace("vvoice: TTS_Set_Options() vm_instace=0x%08X\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(value)));
    return 0;
}

int CQVVocastrandAgent::Free_TTS_Allocation(uintptr_t, void* pointer) {
    // The pointer must come from malloc or its relatives, not from new; null is accepted and does
    // nothing.
    std::free(pointer);
    return 0;
}

// ---- The exports ----

extern "C" __attribute__((visibility("default"))) int32_t QVVV_INTF_Initialize(
    CQVVocastrand** object) {
    // The caller must set its pointer to null beforehand. Refusing a non-null one keeps a live
    // object from being overwritten and lost.
    if (object == nullptr || *object != nullptr) return QVVV_E_FAIL;
    *object = new (std::nothrow) CQVVocastrandAgent();
    return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t QVVV_INTF_Shutdown(
    CQVVocastrand** object) {
    if (object == nullptr || *object == nullptr) return QVVV_E_FAIL;
    // The interface's destructor is protected, so the delete has to go through the concrete class.
    // Deleting neither closes speech nor unloads the libraries; Uninitialize_Agent or
    // Terminate_Agent comes first.
    delete static_cast<CQVVocastrandAgent*>(*object);
    *object = nullptr;
    return 0;
}
