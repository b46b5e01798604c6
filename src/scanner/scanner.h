// The barcode scanner: the engine that reads scans (the fixed answers of a device without a
// scanner library, a serial scanner or an HID scanner), the device object that holds the last
// scan for the scan test, the main frame's scanner messages 0x810F..0x8123 and the start result.
// Scans go to the host through the scanner mailbox (engine/scan_send); in wedge mode they are
// typed as keys through the key path instead. A scan is taken from the engine only while the
// mailbox has room for it; otherwise it waits, the rest in the engine's queue, and a retry
// UWM_SCAN_DATA comes a short while later.
//
// Threads: Scan_Command, Scan_Init_Result and the scan-test accessors run on the window thread.
// An engine's reader thread only queues what it read and posts UWM_SCAN_DATA. The client
// thread calls the flush, the wedge dump and the host's scanner switches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "basecode/wkzwinapi.h"
#include "platform/win_types.h"

// UTF-16 units the device object keeps of the last scan.
constexpr size_t Scan_Device_Max_Units = 2048;
// Data bytes a scan record built from the engine holds at most.
constexpr size_t Scan_Record_Max_Bytes = 2048;
// The two message beeps of a scan that came within the guard time, this far apart.
constexpr int Scan_Guard_Beep_Gap_Ms = 250;
// The symbology of a scan built from the engine's information text (RFID).
constexpr uint32_t Scan_Info_Symbology = 254;

// The start error codes of the scanner layer's own device engines (the vendor engine's codes
// are a byte); the start result names the device for them.
constexpr int Scan_Error_Open_Failed = 0x0101;  // the device is there but could not be opened
constexpr int Scan_Error_Not_Found = 0x0102;    // no such device

// One scan as an engine read it: its bytes in the host code page, the engine's symbology
// code and the type.
struct EngineScan {
    std::string data;  // may hold NUL bytes
    uint32_t symbology = 0;
    uint32_t type = 0;
};

// A scanner engine. The defaults are the answers of a device with no scanner library: it opens,
// is present and never reads anything.
class ScannerEngine {
  public:
    virtual ~ScannerEngine() = default;
    // Opens the engine in a mode (0 for the frame's open): 0 opened, or an error code for the
    // start result. The open of mode 2 (the scan-unlock key) answers 2: no device to unlock.
    virtual int Open(int mode) { return mode == 2 ? 2 : 0; }
    virtual int Close() { return 0; }
    virtual bool Present() { return true; }
    // The device the engine reads, as the user knows it; empty for an engine without one.
    virtual std::string Device_Name() { return {}; }
    // Switches the scanner on or off; 2 when the engine cannot switch.
    virtual int Enable() { return 2; }
    virtual int Disable() { return 2; }
    virtual bool Is_On() { return false; }
    // The next scan read, if any (window thread).
    virtual bool Take_Scan(EngineScan* /*scan*/) { return false; }
    // Starts and stops a read (the trigger).
    virtual void Start_Read() {}
    virtual void Stop_Read() {}
    // Text of an information read (RFID); none.
    virtual bool Info_Text(std::string* /*text*/) { return false; }
    // Bytes of pending engine data.
    virtual int Pending_Data() { return 0; }
    // The start of a soft-triggered scan test read; 0.
    virtual int Test_Start() { return 0; }
    // Idle and close hooks of the frame; nothing.
    virtual void Idle_Hook() {}
    virtual void Close_Handle() {}
    virtual void Set_Wedge_Mode(int /*wedge*/) {}
    // The RFID reader's start code; 0 ready.
    virtual uint32_t Rfid_Init_Code() { return 0; }
};

// Installs the engine in use (owned here; the fixed answers until one is installed); nullptr
// puts the fixed answers back. The old one is closed. Window thread.
void Scanner_Set_Engine(std::unique_ptr<ScannerEngine> engine);
// The engine the platform configuration names: section "Scanner" of the profile store,
// "engine" = "serial" (entry "port", a COM name, and "baud") or "hid" (entry "device", an
// input event device); anything else the fixed answers. Window thread, at frame creation.
std::unique_ptr<ScannerEngine> Scanner_Engine_From_Config();

// ---- The device object (the last scan for the scan test) ----

struct ScanDevice {
    bool open = false;
    intptr_t port = -1;
    std::u16string name = u"SCN1:";
    bool enabled = true;
    size_t buffer_size = 4096;
    uint32_t last_length = 0;  // bytes of the last scan
    uint32_t last_symbology = 0;
    uint32_t last_type = 0;
    std::u16string text;  // the last scan through the host code page, at most 2048 units
};
// A copy of the device object.
ScanDevice Scan_Device();
// Clears length, symbology and text. 1.
int Scan_Device_Reset();

// ---- Window thread ----

// The frame's scanner message (its number msg, n = msg - 0x810F). 0.
LRESULT Scan_Command(int n, uint32_t msg, WPARAM wparam, LPARAM lparam);
// The outcome of a scanner start: 0 started, else the engine's error code.
void Scan_Init_Result(int code);
// True when the scanner layer has an engine to open: a device engine is installed, or the
// settings name a scanner type (a vendor engine). Window thread.
bool Scanner_Has_Engine();
// Frame creation: picks the engine from the configuration. Frame close: closes it and drops
// the handle.
void Scanner_Open_Device();
void Scanner_Close_Engine();
void Scanner_Close_Handle();
// The frame's wedge-mode message.
void Scan_Set_Wedge_Mode(int wedge);

// Scan-test accessors: the next scan's text (with the wedge on, the next scan of the scanner
// mailbox is taken into the device object first), its length, symbology and type, the engine's
// information text and its pending byte count, and the soft-trigger start.
std::u16string Scan_Engine_Query_Text();
uint32_t Scan_Engine_Query_Length();
uint32_t Scan_Engine_Query_Symbology();
bool Scan_Engine_Info_Text(std::u16string* text);
int Scan_Read_Engine_Data();
int Scan_Test_Start();

// The two hand beeps of a scan inside the guard time, 250 ms apart on a thread of their own;
// a pair already under way is not doubled. Waits for the pair to end (scanner shutdown).
void Scan_Guard_Beeps();
void Scan_Guard_Beeps_Join();

// ---- Client thread ----

// Drops every waiting scan the user made; a scale reading the program queued stays. 0.
int Scan_Flush_Mailbox();
// Records the wedge mode the engine runs in (client start).
void Scan_Set_Wedge(bool wedge);
// The host's scanner-off mark: set by the host's scan command, cleared before a session switch
// and by the scan-unlock key.
void Scan_Off_Set();
void Scan_Off_Clear();
bool Scan_Off_Requested();
// The scan-unlock key opens the engine in Scanner_Mode_Unlock; 0 opened.
constexpr int Scanner_Mode_Unlock = 2;
int Scan_Engine_Open(int mode);
// Switches the engine on or off; 2 when it cannot. Whether it is noted on.
int Scan_Engine_Enable();
int Scan_Engine_Disable();
bool Scan_Engine_Is_On();
// Asks for the read to be restarted after the unlock key.
void Scan_Set_Restart();
// The pending-trigger flag: set when a read is started, cleared when a scan was sent.
bool Scan_Trigger_Pending();
void Scan_Clear_Trigger();

// Everything back to the start (tests): fixed engine, empty device, no guard time.
void Scanner_Reset();
