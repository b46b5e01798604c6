/*
 * Loads the vendor's two libraries from the host directory and looks up their entry points into
 * Agent().vendor. Loading is all or nothing: the first library or symbol that fails unloads what
 * was loaded, clears the binding and returns its own error code. Unloading needs the callback gate
 * shut and Agent_Wait_For_Callbacks finished first, since a vendor callback may still be using the
 * binding.
 */
#include <cerrno>
#include <chrono>
#include <functional>
#include <iterator>
#include <thread>

#include "platform/shared_library.h"
#include "qvvocastrand/agent_state.h"

namespace {

constexpr const char* Te_Library_Name = "VVDesktopTEInterface.dll";
constexpr const char* Speech_Library_Name = "VocaspeechW2K.dll";

enum VendorError : int {
    Error_No_Te_Library = 4,
    Error_No_Speech_Library = 5,
};

// Every library this program loads is named by one rule: "X.dll" is "libX.so".
std::string So_Name(const std::string& dll) {
    // Only the last extension goes: "VocaspeechW2K.dll" becomes "libVocaspeechW2K.so". A name
    // without a dot is kept whole.
    std::string base = dll;
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    return "lib" + base + ".so";
}

// The directory and name are joined as they are, so the directory must end in a slash.
void* Load(const std::string& directory, const char* name) {
    const std::string file = So_Name(name);
    std::string why;
    // Cleared so that the number logged on failure is not left over from an earlier call.
    errno = 0;
    void* handle = Platform_Load_Library(directory + file, &why);
    if (handle == nullptr) {
        Agent_Error("vvoice: failed on %s Load Error=%d\n", file.c_str(), errno);
        Agent_Trace("vvoice: %s\n", why.c_str());
        return nullptr;
    }
    Agent_Error("vvoice: loaded voice lib:%s\n", file.c_str());
    return handle;
}

void Free_Libraries() {
    VendorBinding& v = Agent().vendor;
    if (v.te_library != nullptr) {
        Platform_Free_Library(v.te_library);
        Agent_Trace("vvoice: unloaded voice lib:%s\n", So_Name(Te_Library_Name).c_str());
    }
    if (v.speech_library != nullptr) {
        Platform_Free_Library(v.speech_library);
        Agent_Trace("vvoice: unloaded voice lib:%s\n", So_Name(Speech_Library_Name).c_str());
    }
    // Resetting the whole binding leaves no pointer into unloaded code; callers test these
    // pointers for null, and a second call finds nothing to free.
    v = VendorBinding{};
}

// F is deduced from the slot and the cast checks nothing, so name and slot must belong together. A
// missing symbol leaves the slot as it was.
template <typename F>
bool Bind(void* library, const char* name, F* slot) {
    void* address = Platform_Library_Symbol(library, name);
    if (address == nullptr) {
        Agent_Error("vvoice: failed to retrieve %s() Entry Point\n", name);
        return false;
    }
    *slot = reinterpret_cast<F>(address);
    Agent_Trace("vvoice: %s()=%p\n", name, address);
    return true;
}

}  // namespace

int Agent_Load_Vendor(const std::string& host_directory) {
    VendorBinding& v = Agent().vendor;
    v.te_library = Load(host_directory, Te_Library_Name);
    if (v.te_library == nullptr) return Error_No_Te_Library;
    v.speech_library = Load(host_directory, Speech_Library_Name);
    if (v.speech_library == nullptr) {
        Free_Libraries();
        return Error_No_Speech_Library;
    }
    void* te = v.te_library;
    void* speech = v.speech_library;
    // The binding order and each entry point's error code; the first missing one stops it.
    const std::function<bool()> steps[] = {
        [&] { return Bind(te, "VVTEInit", &v.init); },
        [&] { return Bind(te, "VVTEClose", &v.close); },
        [&] { return Bind(te, "VVTEFindScreen", &v.find_screen); },
        [&] { return Bind(te, "VVTEFindField", &v.find_field); },
        [&] { return Bind(te, "VVTEGetFieldLoc", &v.get_field_loc); },
        [&] { return Bind(te, "VVTERegisterSemanticCallback", &v.register_semantic); },
        [&] { return Bind(speech, "VVSayStringA", &v.say_string); },
        [&] { return Bind(speech, "VVSayStringEx", &v.say_string_ex); },
        [&] { return Bind(speech, "VVCopyString", &v.copy_string); },
        [&] { return Bind(speech, "VVSetTTSParam", &v.set_tts_param); },
        [&] { return Bind(te, "VVTESession", &v.session); },
    };
    // Paired with steps by index, so both lists must change together: steps[2], VVTEFindScreen,
    // answers 11 when missing.
    constexpr int errors[] = {7, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    for (size_t i = 0; i < std::size(steps); ++i) {
        if (!steps[i]()) {
            Free_Libraries();
            return errors[i];
        }
    }
    return 0;
}

// Clear accepting before calling this, or new callbacks can keep the count above 0. Never call it
// from inside a vendor callback: that thread's own CallbackScope would keep it waiting forever.
void Agent_Wait_For_Callbacks() {
    // A callback waiting on the program gives up after a bounded wait, so this ends.
    while (Agent().running_callbacks.load() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Agent_Free_Vendor() {
    Free_Libraries();
}
