// What the engine needs of the window side (screen, application shell, devices), reached through
// small interfaces. The window side installs the real ones; until then, and in engine tests, the
// defaults below answer as an absent neighbour would.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// The data files by number (Platform_Get_Ini_File_Name) live in the platform layer.
#include "platform/data_files.h"

// Screen: what only the window side's screen pages can answer (text output itself goes
// through the display messages of src/display).
class ScreenServices {
  public:
    virtual ~ScreenServices() = default;
    // The cell at (column, row) of a page: returns its character and fills its attribute,
    // double-byte flag and mark; 0 and zeros outside the page.
    virtual uint32_t Read_Cell(int page, int column, int row, uint32_t* attribute,
                               uint8_t* double_byte, uint8_t* mark) = 0;
};

// The user's answer to a message box that the asking thread does not wait in: whoever shows
// the box marks it answered once the box has gone (at once where nothing was shown).
class BoxAnswer {
  public:
    bool Answered() const { return answered_.load(std::memory_order_acquire); }
    void Set_Answered() { answered_.store(true, std::memory_order_release); }

  private:
    std::atomic<bool> answered_{false};
};

// Application shell: beeps, the on-screen keyboard and the main window.
class ShellServices {
  public:
    virtual ~ShellServices() = default;
    // Plays a BeepKind, 1..8 or 40 (wave files with a platform beep as fallback).
    virtual void Play_Beep(int kind) = 0;
    // The platform's warning beep.
    virtual void Warning_Beep() = 0;
    // Ends the on-screen keyboard started before, or starts it; 0 on success.
    virtual int Toggle_Onscreen_Keyboard() = 0;
    // Brings the main window to the front (after a launched program took it).
    virtual void Bring_Main_Window_To_Front() = 0;
    // (Re)arms or stops a timer of the main frame (the wedge timer 6012). Called by the key
    // filter on the thread that sends the key, so neither may wait for the window thread.
    virtual void Set_Timer(uint32_t /*id*/, uint32_t /*ms*/) {}
    virtual void Kill_Timer(uint32_t /*id*/) {}
    // Shows a message box (type: the MB_* bits) without waiting for the user's answer, so any
    // thread may call it. Without a window side nothing is shown.
    virtual void Message_Box(const char* /*text*/, const char* /*title*/, unsigned /*type*/) {}
    // Shows a message box as Message_Box does; its answer turns true once the user has closed
    // it, so a caller that must not go on before can look again on each of its passes.
    virtual std::shared_ptr<BoxAnswer> Message_Box_With_Answer(const char* text, const char* title,
                                                               unsigned type) {
        Message_Box(text, title, type);
        auto answer = std::make_shared<BoxAnswer>();
        answer->Set_Answered();
        return answer;
    }
};

// Codes of Voice_Control: 1 to 3 the text-to-speech state, 4 to 7 the recogniser's. A set
// returns the state afterwards, a query the state.
enum VoiceControlCode : int {
    VOICE_SPEECH_ON = 1,
    VOICE_SPEECH_PAUSED = 2,
    VOICE_SPEECH_QUERY = 3,
    VOICE_LISTENING = 4,
    VOICE_LISTENING_PAUSED = 5,  // for the time of a beep or a message
    VOICE_LISTENING_END = 6,     // the session ended
    VOICE_LISTENING_QUERY = 7,
};

// Devices: the voice engine's recogniser state (the printer and the scanner have their own
// links, basecode/printer_link.h and basecode/scanner_link.h).
class DeviceServices {
  public:
    virtual ~DeviceServices() = default;
    // Voice engine control with a VoiceControlCode; 0 while no voice engine is loaded.
    virtual int Voice_Control(int state) = 0;
};

// The installed neighbours (defaults until the window side installs its own; the caller
// keeps ownership; nullptr puts the default back).
ScreenServices& Screen_Services();
void Set_Screen_Services(ScreenServices* services);
ShellServices& Shell_Services();
void Set_Shell_Services(ShellServices* services);
DeviceServices& Device_Services();
void Set_Device_Services(DeviceServices* services);

// Values of the shell that the engine reads.
// Set while the window thread's message loop has run out of work.
extern std::atomic<bool> App_Idle_Flag;
// Activations of the main window that leave the launched program in front: the run-program
// service sets it, the main window counts it down.
extern std::atomic<int> Activation_Hold_Count;
// Set while the touch keyboard is driven in keyboard-synchronised mode: the frame then shows
// and hides it on UWM_TOUCH_KEYBOARD_SYNC.
extern std::atomic<bool> Touch_Keyboard_Sync_Mode;

// The main frame's two layout states: the frame is created, and its view's screen is set up
// and laid out. The frame publishes them (both go at its close); the server may choose a GUI
// layout mode only while both are on.
struct FrameLayoutFlags {
    std::atomic<bool> frame_created{false};
    std::atomic<bool> view_laid_out{false};
    bool Both_On() const { return frame_created.load() && view_laid_out.load(); }
};
extern FrameLayoutFlags Frame_Layout_Flags;

struct InstanceInfo {
    bool several_running = false;  // more than one instance runs
    int index = 1;                 // this instance, 1..8
};
InstanceInfo Instance_Info();
void Set_Instance_Info(const InstanceInfo& info);

// Set when a disconnect should restart the scanner (read by the scanner).
extern std::atomic<bool> Scanner_Restart_Flag;

// The platform layer's connect flag: recorded here for the window side; the connect clears it
// once a session runs.
void Platform_Set_Connect_Flag(int flag);
int Platform_Get_Connect_Flag();
