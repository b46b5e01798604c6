/*
 * Loads the speech agent from a shared library, keeps its object in one process-wide state and
 * passes grammar, screen and say requests on to it. Start checks the grammar files, binds the
 * library, opens the grammar and registers the host callback; Shutdown undoes this and unloads the
 * library. The QVVV_API functions read the shared state and answer on their own when there is no
 * object, while the QVVV_Intf functions below them work through a pointer to the object pointer.
 * Text given to the agent is owned by the state, because the agent may read it after the call
 * returns.
 */
#include "qvspeech/speech_client.h"

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <string>

#include "basecode/config_load.h"
#include "basecode/crc32.h"
#include "basecode/logger.h"
#include "basecode/settings_table.h"
#include "basecode/speech_link.h"
#include "platform/paths.h"
#include "platform/shared_library.h"
#include "platform/utf.h"
#include "qvspeech/speech_client_state.h"

namespace {

// "qvvocastrand.dll" by the program's one naming rule.
constexpr const char* Agent_File = "libqvvocastrand.so";
constexpr int Voice_Ini_Log_Loads = 4;
// Saying is on in this speech mode.
constexpr int Speech_Mode_Say = 8;
constexpr int Version_Bytes = 260;

// Follows symbolic links, and a directory, device or unreadable path counts as no file.
bool Is_File(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Yields only Speech_Mode_Say or 0, read afresh from the working configuration, so a changed
// setting takes effect at the next say.
int Speech_Mode() {
    return Config_Working()->voice_enabled != 0 ? Speech_Mode_Say : 0;
}

// Frees the text and the record that points into it together, so a record pointer given to the
// agent earlier is dead after this.
void Free_Pending_Say() {
    Speech_State().pending_say.reset();
}

// Needs a finished bind: it asks the bound object for its versions and prints the checksum that
// QVVV_Intf_Find_Library stored while loading. A nonzero answer from a version call means the text
// was filled in.
void Log_Versions() {
    CQVVocastrand** object = &Speech_State().object;
    char text[Version_Bytes] = {};
    if (QVVV_Intf_Get_Engine_Version(object, text, sizeof(text)) != 0)
        Log_Info("QVVV: %s\n", text);
    else
        Log_Info("QVVV: Vocastrand engine version UNKNOWN\n");
    Log_Info("Vocastrand.dll crc32=0x%lX\n", static_cast<unsigned long>(Speech_Link_Crc()));
    if (QVVV_Intf_Get_TE_Version(object, text, sizeof(text)) != 0) Log_Info("%s\n", text);
    if (QVVV_Intf_Get_Speech_Version(object, text, sizeof(text)) != 0) Log_Info("%s\n", text);
}

}  // namespace

// The state is built on the first call and is the same object for every caller, so references to
// it stay valid while the program runs.
SpeechClientState& Speech_State() {
    static SpeechClientState state;
    return state;
}

// The agent receives this function's address as an integer through QVVV_Intf_Bind, so the
// signature is part of the contract with the library. The line is printed through "%s", so percent
// signs in it are not taken as format codes.
void Speech_Agent_Log(int route, const char* line) {
    if (line == nullptr) return;
    if (route == QVVV_LOG_ERROR)
        LOG_ERROR("%s", line);
    else
        LOG_DEBUG_MASK(DEBUG_SPEECH, "%s", line);
}

// ---- Start and stop ----

int QVVV_API_Initialize(const char* grammar, int length) {
    // Returns 1 for success and 0 for failure, the reverse of QVVV_API_Start. It only checks that
    // the files exist and opens nothing.
    if (grammar == nullptr || length <= 0) return 0;
    // length is an upper limit: the name ends at the first zero byte or after length bytes, so it
    // need not be terminated.
    const std::string given(grammar, strnlen(grammar, static_cast<size_t>(length)));
    std::string path;
    bool found = false;
    // A grammar name may come from the server: it stays inside the program folder.
    if (Platform_Path_In_Program_Folder(given, &path)) {
        // Only a three-letter extension is replaced; anything else gets the new one appended.
        // "main.xml" has its dot at index 4 of 8 characters and becomes "main.vbin", and "main"
        // becomes "main.vbin" too. The size test keeps the unsigned subtraction from wrapping on
        // short paths.
        if (path.size() >= 4 && path[path.size() - 4] == '.')
            path.replace(path.size() - 3, 3, "vbin");
        else
            path += ".vbin";
        // Both files must be there: "main.vbin" first, then "main.xml", made by replacing the last
        // four characters. On failure path still holds the name that was missing, which is what
        // the error line shows.
        if (Is_File(path)) {
            path.replace(path.size() - 4, 4, "xml");
            found = Is_File(path);
        }
    }
    if (!found) {
        LOG_ERROR("QVVV_API_Initialize: failed to find grammar file=[%s]\n",
                  path.empty() ? given.c_str() : path.c_str());
        return 0;
    }
    return 1;
}

// Returns 0 for success and 1 for any failure. The results of opening the grammar and registering
// the callback are not looked at, so 0 means only that the grammar files exist and the agent is
// bound.
int QVVV_API_Start(void* instance, uintptr_t window, const char* grammar, int length) {
    SpeechClientState& s = Speech_State();
    // Clears the checksum of an earlier load first, so a start that fails before loading reports
    // 0.
    Speech_Link_Set_Crc(0);
    if (QVVV_API_Initialize(grammar, length) == 0) return 1;
    if (QVVV_Intf_Bind(instance, window, reinterpret_cast<uintptr_t>(&Speech_Agent_Log),
                       &s.object) != 0) {
        s.available.store(0);
        Speech_Link_Set_Agent_Bound(false);
        return 1;
    }
    // The state is marked ready before the agent gets its grammar and callback.
    s.available.store(1);
    s.closing.store(false);
    Speech_Link_Set_Agent_Bound(true);
    Log_Info("------- VOCASTRAND -------\n");
    Log_Versions();
    s.context = reinterpret_cast<uintptr_t>(instance);
    // The agent gets the name as the caller gave it, cut at length, not the path that
    // QVVV_API_Initialize worked out.
    const std::string name(grammar, strnlen(grammar, static_cast<size_t>(length)));
    QVVV_Intf_Open_Grammar(&s.object, s.context, name.c_str());
    QVVV_API_Register_Callback();
    return 0;
}

int QVVV_API_Shutdown() {
    SpeechClientState& s = Speech_State();
    // The flag is set before the wake-up, so a waiter that wakes finds it already set.
    s.closing.store(true);
    Speech_Wake_Cursor_Waiters();
    Free_Pending_Say();
    // The agent is terminated while its code is still loaded; the unload then releases the object
    // and the library. With a null object the terminate call does nothing.
    QVVV_Intf_Terminate(&s.object);
    const int result = QVVV_Intf_Unload(&s.object);
    s.object = nullptr;
    s.available.store(0);
    Speech_Link_Set_Agent_Bound(false);
    return result;
}

// Place 0 is the program folder and place 1 the resolved system folder. The loader gets a full
// path to an existing file, or is not called at all. The caller owns the returned handle.
void* QVVV_Intf_Find_Library(int place, int log_flag) {
    std::string path;
    if (place == 0) {
        path = Platform_Program_Folder() + "/" + Agent_File;
    } else if (place == 1) {
        path = Platform_Resolve_Path("\\Windows\\System32") + "/" + Agent_File;
    } else {
        // The current folder and the system's folders are never searched.
        return nullptr;
    }
    if (!Is_File(path)) {
        if (log_flag != 0) Log_Info("QVVV: library not found=[%s]\n", path.c_str());
        return nullptr;
    }
    if (Voice_Ini_Get_Int(Voice_Ini_Log_Loads) != 0)
        Log_Info("QVVV: library load=[%s]\n", path.c_str());
    std::string why;
    void* handle = Platform_Load_Library(path, &why);
    if (handle == nullptr) {
        LOG_ERROR("QVVV: failed to load library: %s, error=%d\n", path.c_str(), 0);
        Log_Info("QVVV: %s\n", why.c_str());
        return nullptr;
    }
    // Runs only after a successful load. crc starts at 0, so 0 is what gets stored if the checksum
    // call leaves it untouched.
    uint32_t crc = 0;
    Crc32_Quorvantel_CRC(path.c_str(), &crc);
    Speech_Link_Set_Crc(crc);
    return handle;
}

// Returns 1 when no library or no object is found, -1 when the entry point is missing, the
// library's own negative code when creation fails, and otherwise the result of Initialize_Agent.
// QVVV_API_Start treats anything but 0 as failure.
int QVVV_Intf_Bind(void* instance, uintptr_t window, uintptr_t third, CQVVocastrand** object) {
    SpeechClientState& s = Speech_State();
    // A library that is already loaded is kept and the search skipped. A miss in the program
    // folder is not logged, since the next place is still to be tried.
    for (int place = 0; place < 3 && s.library == nullptr; ++place)
        s.library = QVVV_Intf_Find_Library(place, place > 0 ? 1 : 0);
    if (s.library == nullptr) return 1;
    auto initialize = reinterpret_cast<QVVV_INTF_Initialize_Fn>(
        Platform_Library_Symbol(s.library, "QVVV_INTF_Initialize"));
    if (initialize == nullptr) {
        Platform_Free_Library(s.library);
        s.library = nullptr;
        return -1;
    }
    *object = nullptr;
    const int32_t created = initialize(object);
    // No object is taken to exist after a negative code, so the library is freed directly, without
    // its shutdown function.
    if (created < 0) {
        Platform_Free_Library(s.library);
        s.library = nullptr;
        return created;
    }
    // With a null object the unload skips the agent calls and just frees the library.
    if (*object == nullptr) {
        QVVV_Intf_Unload(object);
        return 1;
    }
    const int result = (*object)->Initialize_Agent(instance, window, third);
    // The pointer is cleared after the unload, because the object's code is gone with the library
    // and later null checks depend on it.
    if (result == 1) {
        QVVV_Intf_Unload(object);
        *object = nullptr;
    }
    return result;
}

// Always returns 0, also when nothing is loaded, so a second call is harmless. It does not clear
// the caller's pointer itself; callers do that.
int QVVV_Intf_Unload(CQVVocastrand** object) {
    SpeechClientState& s = Speech_State();
    if (s.library == nullptr) return 0;
    auto shutdown = reinterpret_cast<QVVV_INTF_Shutdown_Fn>(
        Platform_Library_Symbol(s.library, "QVVV_INTF_Shutdown"));
    // The object is uninitialized and then given back to the library that made it, both before the
    // library is freed, since these calls run code inside it.
    if (shutdown != nullptr && object != nullptr && *object != nullptr) {
        (*object)->Uninitialize_Agent();
        shutdown(object);
    }
    Platform_Free_Library(s.library);
    s.library = nullptr;
    return 0;
}

// ---- Client operations ----

int QVVV_API_Is_Available() {
    return Speech_State().available.load();
}

// Clears the closing flag that QVVV_API_Close_Speech sets, so speech can be opened again after a
// close without a new start.
int QVVV_API_Open_Speech(const char* grammar, int length, int connections) {
    SpeechClientState& s = Speech_State();
    if (s.object == nullptr) return 0;
    s.closing.store(false);
    return QVVV_Intf_Open_Speech(&s.object, grammar, length, connections);
}

// Answers -1 without an object, which keeps that case apart from the wrapper's 1 for a null
// object.
int QVVV_API_Methods_Loaded() {
    SpeechClientState& s = Speech_State();
    return s.object == nullptr ? -1 : QVVV_Intf_Methods_Loaded(&s.object);
}

int QVVV_API_Screen_Update_Wide(const char16_t* text, int length, int column, int row, int shape) {
    SpeechClientState& s = Speech_State();
    if (s.object == nullptr) return 0;
    return QVVV_Intf_Screen_Update_Wide(&s.object, text, length, column, row, shape);
}

int QVVV_API_Screen_Update(const char* text, int length, int column, int row, int shape) {
    SpeechClientState& s = Speech_State();
    if (s.object == nullptr) return 0;
    return QVVV_Intf_Screen_Update(&s.object, text, length, column, row, shape);
}

int QVVV_API_Screen_Find(const QvvvScreenIdentity* identity) {
    SpeechClientState& s = Speech_State();
    if (s.object == nullptr) return 0;
    return QVVV_Intf_Screen_Find(&s.object, identity);
}

int QVVV_API_Find_Field(int column, int row) {
    SpeechClientState& s = Speech_State();
    if (s.object == nullptr) return 0;
    return QVVV_Intf_Find_Field(&s.object, column, row);
}

int QVVV_API_Close_Speech() {
    SpeechClientState& s = Speech_State();
    if (s.object == nullptr) return 0;
    // A vendor thread waiting for the cursor stops waiting for this thread.
    s.closing.store(true);
    Speech_Wake_Cursor_Waiters();
    return QVVV_Intf_Close_Speech(&s.object);
}

// Without an object speech counts as closed, so a caller polling for the close does not wait
// forever.
int QVVV_API_Is_Speech_Closed() {
    SpeechClientState& s = Speech_State();
    if (s.object == nullptr) return 1;
    return QVVV_Intf_Is_Speech_Closed(&s.object);
}

int QVVV_API_Set_Active_Grammar(const char* name, int length) {
    SpeechClientState& s = Speech_State();
    if (s.object == nullptr) return 0;
    return QVVV_Intf_Set_Active_Grammar(&s.object, name, length);
}

// Has no null check of its own: without an object the wrapper returns 1 and leaves the buffer
// untouched.
int QVVV_API_Get_Active_Grammar(char* buffer, int size) {
    return QVVV_Intf_Get_Active_Grammar(&Speech_State().object, buffer, size);
}

// Drops the text of the previous say even when speech is off. The return value is 0 in every case,
// so it says nothing about whether the prompt was spoken.
int QVVV_API_Say_Event_Prompt(int event) {
    SpeechClientState& s = Speech_State();
    Free_Pending_Say();
    if (s.object == nullptr || Speech_Mode() != Speech_Mode_Say) return 0;
    QVVV_Intf_Say_Event_Prompt(&s.object, s.context, event);
    return 0;
}

int QVVV_API_Say_Text(const char* text, int length) {
    SpeechClientState& s = Speech_State();
    Free_Pending_Say();
    if (text == nullptr || length <= 0) return 0;
    // The agent may read the text after the call: it is kept until the next say.
    auto pending = std::make_unique<PendingSay>();
    pending->text.reserve(static_cast<size_t>(length) + 1);
    // Each byte becomes one 16-bit unit of the same value. The step through unsigned char keeps
    // high bytes positive: 0xE9 becomes 0x00E9, where a signed char would give 0xFFE9.
    for (int i = 0; i < length; ++i)
        pending->text += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    // The pointer is taken only once the text is complete, as appending could move the buffer. The
    // byte count leaves out the terminator: 5 characters give 10.
    pending->record.text = pending->text.c_str();
    pending->record.byte_length = length * 2;
    // Moving the unique_ptr does not move the record or its text, so the pointer inside the record
    // stays valid.
    s.pending_say = std::move(pending);
    if (s.object == nullptr || Speech_Mode() != Speech_Mode_Say) return 0;
    QVVV_Intf_Say_Text_String(&s.object, s.context, &s.pending_say->record);
    return 0;
}

// Must follow a successful bind, and hands over the context that QVVV_API_Start stored just
// before.
int QVVV_API_Register_Callback() {
    SpeechClientState& s = Speech_State();
    if (s.object == nullptr) return 0;
    return QVVV_Intf_Set_Callback(&s.object, s.context, QVVV_Host_Callback);
}

// ---- Slot wrappers ----

#define QVVV_SLOT(object, call) \
    ((object) == nullptr || *(object) == nullptr ? 1 : (*(object))->call)

// This and the wrappers below return 1 when either pointer level is null, and otherwise the
// agent's own result unchanged. As 1 can also be a real answer, callers that must tell the two
// apart check the object first.
int QVVV_Intf_Set_Callback(CQVVocastrand** o, uintptr_t context, QvvvHostCallback callback) {
    return QVVV_SLOT(o, Set_Host_Callback(context, callback));
}
int QVVV_Intf_Open_Grammar(CQVVocastrand** o, uintptr_t context, const char* grammar) {
    return QVVV_SLOT(o, Open_Grammar(context, grammar));
}
int QVVV_Intf_Terminate(CQVVocastrand** o) {
    return QVVV_SLOT(o, Terminate_Agent());
}
int QVVV_Intf_Open_Speech(CQVVocastrand** o, const char* grammar, int length, int log_flag) {
    return QVVV_SLOT(o, VVOICE_Open_Speech(grammar, length, log_flag));
}
int QVVV_Intf_Close_Speech(CQVVocastrand** o) {
    return QVVV_SLOT(o, VVOICE_Close_Speech());
}
int QVVV_Intf_Is_Speech_Closed(CQVVocastrand** o) {
    return QVVV_SLOT(o, Is_Speech_Closed());
}
int QVVV_Intf_Methods_Loaded(CQVVocastrand** o) {
    return QVVV_SLOT(o, Methods_Loaded());
}
// The two version wrappers that follow also pass 0 as the last argument, so callers cannot choose
// it.
int QVVV_Intf_Get_Engine_Version(CQVVocastrand** o, char* buffer, int size) {
    return QVVV_SLOT(o, Get_Engine_Version(buffer, size, 0));
}
int QVVV_Intf_Get_TE_Version(CQVVocastrand** o, char* buffer, int size) {
    return QVVV_SLOT(o, Get_TE_Interface_Version(buffer, size, 0));
}
int QVVV_Intf_Get_Speech_Version(CQVVocastrand** o, char* buffer, int size) {
    return QVVV_SLOT(o, Get_Speech_Engine_Version(buffer, size, 0));
}
int QVVV_Intf_Screen_Update_Wide(CQVVocastrand** o, const char16_t* text, int length, int column,
                                 int row, int shape) {
    return QVVV_SLOT(o, Screen_Update_Wide(text, length, column, row, shape));
}
int QVVV_Intf_Screen_Update(CQVVocastrand** o, const char* text, int length, int column, int row,
                            int shape) {
    return QVVV_SLOT(o, Screen_Update(text, length, column, row, shape));
}
int QVVV_Intf_Screen_Find(CQVVocastrand** o, const QvvvScreenIdentity* identity) {
    return QVVV_SLOT(o, Screen_Find(identity));
}
int QVVV_Intf_Find_Field(CQVVocastrand** o, int column, int row) {
    return QVVV_SLOT(o, VVOICE_Find_Field(column, row));
}
int QVVV_Intf_Set_Active_Grammar(CQVVocastrand** o, const char* name, int length) {
    return QVVV_SLOT(o, Set_Active_Grammar(name, length));
}
int QVVV_Intf_Get_Active_Grammar(CQVVocastrand** o, char* buffer, int size) {
    return QVVV_SLOT(o, Get_Active_Grammar(buffer, size));
}
int QVVV_Intf_Say_Event_Prompt(CQVVocastrand** o, uintptr_t context, int event) {
    return QVVV_SLOT(o, Say_Event_Prompt(context, event));
}
// The record and its text must outlive this call; QVVV_API_Say_Text sees to that by passing the
// copy held in the state.
int QVVV_Intf_Say_Text_String(CQVVocastrand** o, uintptr_t context, const QvvvSayRecord* record) {
    return QVVV_SLOT(o, Say_Text_String(context, record));
}

#undef QVVV_SLOT
