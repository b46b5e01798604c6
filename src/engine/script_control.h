// The script controller: one compiled script program ("name.ccx" from the program folder) that
// drives the terminal without a user. It loads, starts and aborts the script and steps it from
// the engine pass, at most Script_Steps_Per_Pass instructions a pass; sleeps and timed waits
// cost no instructions. The built-ins the p-code calls are in script_builtins.h.
//
// Everything runs on the client thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "basecode/key_record.h"

enum ScriptState : int {
    SCRIPT_IDLE = 0,
    SCRIPT_STARTING = 1,
    SCRIPT_RUNNING = 2,
    SCRIPT_SLEEPING = 3,
    SCRIPT_WAITING = 4,  // a timed wait
    SCRIPT_ENDING = 5,
};

constexpr int Script_Steps_Per_Pass = 5;
constexpr size_t Script_Name_Chars = 50;
constexpr size_t Script_Awaited_Chars = 255;
// The report code of a failed load.
constexpr int Script_Load_Error = 228;
// The beep of a start without a loaded script.
constexpr int Script_Start_Beep = 2;

// No process, idle, nothing loaded, no deadline; an abort always kills.
void Script_Reset();
void Script_Set_State(int state);
int Script_Get_State();
bool Script_Is_Running();
// Starts the program of this name (used unchanged, without a directory). 0, or the non-zero
// result after "Load_Script(): err=%d".
int Load_Script(const char* name);
// Arms the connect retries; starts a loaded script that is not running, else beeps.
void Script_Start();
// force != 0 makes the abort kill whatever the loop mode. Nothing while no script runs.
void Script_Abort(int force);
// The step of the engine pass.
void Script_Run();

// Tells a test each call of Script_Start ("start"), Script_Abort ("abort <force>") and
// Script_Run ("run"), before it acts; an empty function stops the telling.
void Script_Set_Observer(std::function<void(const std::string& call)> observer);

// The run and kill keys: a key equal to the one set starts (run) or aborts (kill) the script.
// True when the key was one of them and has been used.
bool Script_Take_Key(KeyCode key);

// For the built-ins.
// Sleeps ticks of 100 ms (a negative count sleeps none).
void Script_Sleep_Ticks(int32_t ticks);
// A timed wait of seconds for an event named by the text.
void Script_Wait(int32_t seconds, const char* text);
// Loop mode 0 or 1, which also clears forced.
void Script_Set_Loop_Mode(int mode);
int Script_Get_Loop_Mode();
bool Script_Get_Forced();
// The awaited text of the last timed wait.
std::string Script_Awaited_Text();
