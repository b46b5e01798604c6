// The speech agent as the program and the agent library both see it: the agent object's
// operations in slot order, the host request record and the library's two exports. The
// program loads libqvvocastrand.so, creates one object through QVVV_INTF_Initialize and
// drives it only through these operations.
#pragma once

#include <cstdint>

// Host request types: the agent asks the program through the host callback.
enum QvvvHostRequest : int {
    QVVV_REQUEST_PRESS_KEY = 0,   // 1 string: the key code
    QVVV_REQUEST_FIND_FIELD = 1,  // 2 strings "0", "0": the screen was identified
    QVVV_REQUEST_GET_CURSOR = 2,  // 2 empty strings: the host writes column and row
    QVVV_REQUEST_SET_CURSOR = 3,  // 2 strings: 0-based column and row
    QVVV_REQUEST_SET_TEXT = 4,    // 2 strings: the text and its length
};
// Every string of a host request is a zero-filled buffer of this many bytes; numbers travel
// as decimal text.
constexpr int QVVV_REQUEST_STRING_BYTES = 260;

// The host callback: request type, the strings, their count. Called on the thread of the
// vendor callback that made the request.
using QvvvHostCallback = int (*)(int type, char** strings, int count);

// Where the agent's log lines go: the program hands this function to Initialize_Agent as its
// third value (0 for none). Route 0 is the trace, route 1 the error reports.
using QvvvLogSink = void (*)(int route, const char* line);
constexpr int QVVV_LOG_TRACE = 0;
constexpr int QVVV_LOG_ERROR = 1;

// The screen as the program identifies it for Screen_Find.
struct QvvvScreenIdentity {
    int server_version = 0;
    int connection_count = 1;
    int connection_index = 1;
    int columns = 0;
    int rows = 0;
};

// A text for Say_Text_String: UTF-16 and its length in bytes.
struct QvvvSayRecord {
    const char16_t* text = nullptr;
    int byte_length = 0;
};

// Result codes of the operations.
enum QvvvResult : int {
    QVVV_OK = 0,
    QVVV_FAILED = 1,             // initialisation failed, not initialised, no text
    QVVV_NO_GRAMMAR_FILE = 2,    // no grammar pair and no default grammar; an empty text
    QVVV_NO_TE_LIBRARY = 4,      // the TE interface library did not load
    QVVV_NO_SPEECH_LIBRARY = 5,  // the speech engine library did not load
    QVVV_NOT_OPEN = 6,           // speech is not open
    QVVV_NO_ACTIVE_GRAMMAR = 8,
    QVVV_METHODS_NOT_LOADED = 9,
};

// The agent object. Slot numbers are the order of the virtual operations.
class CQVVocastrand {
  public:
    /* 0 */ virtual int Initialize_Agent(void* module, uintptr_t window, uintptr_t third) = 0;
    /* 1 */ virtual int Set_Host_Callback(uintptr_t context, QvvvHostCallback callback) = 0;
    /* 2 */ virtual int Uninitialize_Agent() = 0;
    /* 3 */ virtual int Open_Grammar(uintptr_t context, const char* grammar) = 0;
    /* 4 */ virtual int Terminate_Agent() = 0;
    /* 5 */ virtual int VVOICE_Open_Speech(const char* grammar, int length, int log_flag) = 0;
    /* 6 */ virtual int VVOICE_Close_Speech() = 0;
    /* 7 */ virtual int Is_Speech_Closed() = 0;
    /* 8 */ virtual int Methods_Loaded() = 0;
    /* 9 */ virtual int Get_Engine_Version(char* buffer, int size, int unused) = 0;
    /* 10 */ virtual int Get_TE_Interface_Version(char* buffer, int size, int unused) = 0;
    /* 11 */ virtual int Get_Speech_Engine_Version(char* buffer, int size, int unused) = 0;
    /* 12 */ virtual int Screen_Update_Wide(const char16_t* text, int length, int column, int row,
                                            int shape) = 0;
    /* 13 */ virtual int Screen_Update(const char* text, int length, int column, int row,
                                       int shape) = 0;
    /* 14 */ virtual int Screen_Find(const QvvvScreenIdentity* identity) = 0;
    /* 15 */ virtual int VVOICE_Find_Field(int column, int row) = 0;
    /* 16 */ virtual int Set_Active_Grammar(const char* name, int length) = 0;
    /* 17 */ virtual int Get_Active_Grammar(char* buffer, int size) = 0;
    /* 18 */ virtual int Reserved_Op18(intptr_t value) = 0;
    /* 19 */ virtual int Say_Event_Prompt(uintptr_t context, int event) = 0;
    /* 20 */ virtual int Say_Text_String(uintptr_t context, const QvvvSayRecord* record) = 0;
    /* 21 */ virtual int Reserved_Op21(intptr_t first, intptr_t second) = 0;
    /* 22 */ virtual int Reserved_Op22(intptr_t first, intptr_t second) = 0;
    /* 23 */ virtual int Reserved_Op23(intptr_t first, intptr_t second) = 0;
    /* 24 */ virtual int Reserved_Op24(intptr_t first, intptr_t second) = 0;
    /* 25 */ virtual int TTS_Set_Options(void* value) = 0;
    /* 26 */ virtual int Free_TTS_Allocation(uintptr_t context, void* pointer) = 0;

  protected:
    // Only QVVV_INTF_Shutdown frees the object.
    virtual ~CQVVocastrand() = default;
};

// The library's exports.
constexpr int32_t QVVV_E_FAIL = static_cast<int32_t>(0x80004005u);
extern "C" {
// Creates the one object into *object, which must be null (else QVVV_E_FAIL); 0.
using QVVV_INTF_Initialize_Fn = int32_t (*)(CQVVocastrand** object);
// Frees *object and sets it null; QVVV_E_FAIL for a null address.
using QVVV_INTF_Shutdown_Fn = int32_t (*)(CQVVocastrand** object);
}
