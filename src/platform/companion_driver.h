// The companion product's driver program, "Orvexa.exe" in the "QVOrvexa" folder of the
// program folder. It is not part of this system: the platform only finds its program file,
// starts and stops it by argv, and keeps its state character. This system has no window of
// the driver to look for, so the driver counts as running only when this process started it.
#pragma once

#include <string>

// The driver state characters, shared by the platform layer, the companion hooks library and
// the engine.
enum : char {
    QVO_DRIVER_NONE = '0',
    QVO_DRIVER_STARTED = 'S',
    QVO_DRIVER_RESETTING = 'A',  // the client waits at connect while it reads this
    QVO_DRIVER_DISABLED = 'D',   // device management is off (or GPRS switched it off)
    QVO_DRIVER_ENDED = 'E',      // ended or failed, or its library gone: to be started again
};

// At client start, except for a second session of a multi-session start: the state becomes
// '0', then, when the driver's program file exists, 'E' with qvo_dm_startup on (it is to be
// started) or 'D', logged "QVO driver found: startup=[%c]".
void Platform_Find_Qvo_Driver();
// True when the driver's window exists: never here.
bool Platform_Find_Qvo_Driver_Window(char state);
// Starts the program at path (only one inside the program folder) with "-hidden", by argv and
// without waiting: 0 started (state 'S'), 1 failed.
int Platform_Start_Qvo_Driver(const std::string& path);
// Asks the driver this process started to end: 1 asked (state 'E'), 0 none was running (one
// that ended on its own is forgotten, state 'E').
int Platform_Stop_Qvo_Driver();
// This process started the driver and has not stopped it.
bool Platform_Qvo_Driver_Running();
// The state; '0' for a second session of a multi-session start.
char Platform_Get_Qvo_Driver_State();
void Platform_Set_Qvo_Driver_State(char state);
// Back to a process that has started no driver and logged no state (the state stays).
void Platform_Reset_Qvo_Driver();
// The driver's program file: <program folder>/QVOrvexa/Orvexa.exe.
std::string Platform_Qvo_Driver_Path();
