// The device layer of the engine: start allocates the session block, binds every module's
// buffers into it, creates the engine mailboxes and logs the device information; stop checks
// the guards and undoes it. Beside it stand the session statistics counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct Mailbox;

// Modules that device start calls but that live elsewhere or do not exist yet. The defaults
// answer as an absent module would: nothing to set up (0), no guard damaged (-1), nothing
// written.
struct DeviceHooks {
    std::function<int()> Radio_Init = [] { return 0; };
    std::function<int()> Tftpd_Init = [] { return 0; };
    // The index of the TFTP block's first damaged guard (its daemon owns that layout); -1.
    std::function<int()> Tftp_First_Damaged_Guard = [] { return -1; };
    std::function<int()> Menu_Init = [] { return 0; };
    std::function<int()> Keyb_Init = [] { return 0; };
    std::function<void()> Scan_Print_Wedge_Settings = [] {};
    std::function<int()> Mouse_Init = [] { return 0; };
    std::function<int()> Script_Init = [] { return 0; };
    std::function<int()> Mnemonic_Init = [] { return 0; };
    // The device type that the platform names; empty when it names none.
    std::function<std::string()> Load_Device_Type = [] { return std::string(); };
    // Writes id digits into the type text from its seventh character; none by default.
    std::function<void(char* text, size_t size, int digits)> Write_Id_Digits = [](char*, size_t,
                                                                                  int) {};
    // The system's major version; 0 when unknown.
    std::function<int()> Os_Major_Version = [] { return 0; };
};

// Installs hooks (copied); the defaults until then.
void Device_Set_Hooks(const DeviceHooks& hooks);
void Device_Reset_Hooks();

constexpr int DEVICE_ERR_NO_MEMORY = 200;
// Printed when the system's version is unknown.
constexpr int Device_Os_Version_Unknown = 3;

// 0, or DEVICE_ERR_NO_MEMORY. A mailbox that cannot be created is logged and left out.
int Device_Start();
// Checks the guards, deletes the mailbox, stops the tick thread and frees the blocks.
void Device_Stop();
bool Device_Is_Started();
// The background mailbox (the other four are handed to the input layer); null when absent.
Mailbox* Device_Background_Mailbox();

// Logs the first damaged guard at the caller's location and returns 1; 0 when all intact.
int Device_Check_Safety_Marks(const char* file, int line);

// The upper-cased device type, "QVWIN_DSK" with the platform's id digits when none is
// configured; reload asks the platform for one first. Returns buffer.
char* Device_Get_Type_Name(char* buffer, size_t size, int id_digits, int reload);
// Forgets the configured device type (tests, and a changed device name).
void Device_Set_Type(const char* type);

// The device saw activity (a login, a power-up); the platform keeps nothing of it.
void Device_Activity_Hook();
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
