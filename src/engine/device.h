// The device layer of the engine: start allocates the session block, binds every module's
// buffers into it, creates the engine mailboxes and logs the device information; stop checks
// the guards and undoes it. Beside it stand the session statistics counters.
#pragma once

#include <cstddef>
#include <cstdint>

struct Mailbox;

constexpr int DEVICE_ERR_NO_MEMORY = 200;
// Printed when the system's version is unknown.
constexpr int Device_Os_Version_Unknown = 3;

// 0, or DEVICE_ERR_NO_MEMORY. A mailbox that cannot be created is logged and left out.
int Device_Start();
// Registers the handler of every service the engine serves, and the GUI services' decoders,
// with the dispatcher; start calls it. Also resets the device services' own state.
void Device_Register_Services();
// Checks the guards, deletes the mailbox, stops the tick thread and frees the blocks.
void Device_Stop();
bool Device_Is_Started();
// The background mailbox, as the input layer publishes it with the other four; null when
// absent.
Mailbox* Device_Background_Mailbox();

// Logs the first damaged guard at the caller's location and returns 1; 0 when all intact.
int Device_Check_Safety_Marks(const char* file, int line);

// The upper-cased device type, "QVWIN_DSK" with the platform's id digits when none is
// configured. With reload, the platform loads the device name first, once while no type is
// set, even when a call without reload kept the default meanwhile. Returns buffer.
char* Device_Get_Type_Name(char* buffer, size_t size, int id_digits, int reload);
// Forgets the configured device type (tests, and a changed device name).
void Device_Set_Type(const char* type);

// The device saw activity (a login, a power-up); the platform keeps nothing of it.
void Device_Activity_Hook();
// The device's mode flag, asked with the keyboard time-out at a power-up: the platform's
// keyboard time-out query, whose answer nobody uses.
int Device_Get_Mode_Flag(int keyboard_timeout);
// A device flag that nothing reads; kept for its callers.
void Device_Set_Flag(int flag);
int Device_Get_Flag();
// The screen's cell count: the low byte of rows times the low byte of columns.
void Device_Set_Cell_Count(int rows, int columns);
int Device_Get_Cell_Count();
int Device_Timer_Start();
int Device_Timer_Stop();

// ---- Session statistics ----

// The counters printed by Stats_Print. snt, rcv, syn, dup, osq, rtx, txf and mxr are the
// transport's own; the others are counted here.
struct SessionStats {
    uint32_t snt, rcv, syn, ims, dup, osq, oos, oor, rtx, txf, skf, mxr, idl, evt;
};
SessionStats Stats_Get();
// Zeroes every counter, the transport's included.
void Stats_Reset();
// Next statistics deadline: now + stats_timeout.
void Stats_Schedule_Next();
void Stats_Print();
void Stats_Count_Ims();
void Stats_Count_Oos();
void Stats_Count_Oor();
void Stats_Count_Skf();
void Stats_Count_Idl();
void Stats_Count_Evt();
