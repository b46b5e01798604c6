// The speech client: the program's side of the speech link. It loads the speech agent
// library (libqvvocastrand.so) from the program folder, creates the agent object, drives it
// through its operations and answers the agent's host requests. Client operations run on the
// window thread; the host callback may run on a vendor thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "qvvocastrand/qvvocastrand.h"

// ---- Start and stop ----
// 0 on success, 1 on any failure (speech then stays unavailable).
int QVVV_API_Start(void* instance, uintptr_t window, const char* grammar, int length);
// 1 when the grammar file pair exists, else 0.
int QVVV_API_Initialize(const char* grammar, int length);
// Terminates and unloads the agent; 0.
int QVVV_API_Shutdown();
// 0 bound; 1 no library or slot 0 failed; -1 no QVVV_INTF_Initialize; a negative export
// result as it stands.
int QVVV_Intf_Bind(void* instance, uintptr_t window, uintptr_t third, CQVVocastrand** object);
// Search place 0 (the program folder) or 1 (its system folder); any other place has none.
// The library's handle or null.
void* QVVV_Intf_Find_Library(int place, int log_flag);
int QVVV_Intf_Unload(CQVVocastrand** object);

// ---- Client operations: without an agent each answers as noted ----
int QVVV_API_Is_Available();
int QVVV_API_Open_Speech(const char* grammar, int length, int connections);  // 0
int QVVV_API_Methods_Loaded();                                               // -1
int QVVV_API_Screen_Update_Wide(const char16_t* text, int length, int column, int row,
                                int shape);                                                // 0
int QVVV_API_Screen_Update(const char* text, int length, int column, int row, int shape);  // 0
int QVVV_API_Screen_Find(const QvvvScreenIdentity* identity);                              // 0
int QVVV_API_Find_Field(int column, int row);                                              // 0
int QVVV_API_Close_Speech();                                                               // 0
int QVVV_API_Is_Speech_Closed();                                                           // 1
int QVVV_API_Set_Active_Grammar(const char* name, int length);                             // 0
int QVVV_API_Get_Active_Grammar(char* buffer, int size);                                   // 1
int QVVV_API_Say_Event_Prompt(int event);                                                  // 0
int QVVV_API_Say_Text(const char* text, int length);                                       // 0
int QVVV_API_Register_Callback();                                                          // 0
int QVVV_API_Send_Find_Screen();                                                           // 0

// ---- Slot wrappers: 1 when no object is bound, else the slot's result ----
int QVVV_Intf_Set_Callback(CQVVocastrand** object, uintptr_t context, QvvvHostCallback callback);
int QVVV_Intf_Open_Grammar(CQVVocastrand** object, uintptr_t context, const char* grammar);
int QVVV_Intf_Terminate(CQVVocastrand** object);
int QVVV_Intf_Open_Speech(CQVVocastrand** object, const char* grammar, int length, int log_flag);
int QVVV_Intf_Close_Speech(CQVVocastrand** object);
int QVVV_Intf_Is_Speech_Closed(CQVVocastrand** object);
int QVVV_Intf_Methods_Loaded(CQVVocastrand** object);
int QVVV_Intf_Get_Engine_Version(CQVVocastrand** object, char* buffer, int size);
int QVVV_Intf_Get_TE_Version(CQVVocastrand** object, char* buffer, int size);
int QVVV_Intf_Get_Speech_Version(CQVVocastrand** object, char* buffer, int size);
int QVVV_Intf_Screen_Update_Wide(CQVVocastrand** object, const char16_t* text, int length,
                                 int column, int row, int shape);
int QVVV_Intf_Screen_Update(CQVVocastrand** object, const char* text, int length, int column,
                            int row, int shape);
int QVVV_Intf_Screen_Find(CQVVocastrand** object, const QvvvScreenIdentity* identity);
int QVVV_Intf_Find_Field(CQVVocastrand** object, int column, int row);
int QVVV_Intf_Set_Active_Grammar(CQVVocastrand** object, const char* name, int length);
int QVVV_Intf_Get_Active_Grammar(CQVVocastrand** object, char* buffer, int size);
int QVVV_Intf_Say_Event_Prompt(CQVVocastrand** object, uintptr_t context, int event);
int QVVV_Intf_Say_Text_String(CQVVocastrand** object, uintptr_t context,
                              const QvvvSayRecord* record);

// ---- The agent's requests ----
// Client thread: sends the records the agent's requests queued for the host (navigate,
// field text, find screen).
void Speech_Send_Task();
// Drops the records still waiting for the host: they belong to the session that ended, and
// sent into the next one they would type into whatever field its screen has.
void Speech_Drop_Host_Records();
// The host callback given to the agent.
int QVVV_Host_Callback(int type, char** strings, int count);
// A key code the agent spoke; 1 (0 for key 0 through the callback).
int VVOICE_API_Press_Key(int key);

// The cursor read for the agent: the frame answers UWM_VVOICE_GET_CURSOR with this payload,
// the row in bits 8-15 and the column in bits 0-7 of the word. The asker waits a bounded
// time, so a window thread busy closing speech never deadlocks with a vendor thread.
struct SpeechCursorRequest {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    uint32_t word = 0;
    void Answer(uint32_t value);
};

// How the window side synthesises a key for the speech client: key-down or key-up of a
// virtual key. The frame installs it; without one, spoken keys are dropped.
class SpeechKeys {
  public:
    virtual ~SpeechKeys() = default;
    virtual void Key(uint32_t vkey, bool up, bool extended) = 0;
};
void Speech_Set_Keys(SpeechKeys* keys);

// Where the agent's log lines go (handed to the agent as its third value).
void Speech_Agent_Log(int route, const char* line);
