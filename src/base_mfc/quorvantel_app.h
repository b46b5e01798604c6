// CQuorvantelApp: the one process-wide application object. It decides whether this process
// may run (one instance per session slot), keeps the session slot and the shared block
// through which up to eight instances tell each other which connection each holds, creates
// the main frame, runs the event loop with the idle flag, and at exit writes the autostart
// choice and can start a fresh copy of the program.
#pragma once

#include <QApplication>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base_mfc/app_instance_channel.h"
#include "base_mfc/app_session_pick.h"
#include "base_mfc/app_shell_services.h"
#include "platform/instance_slots.h"

class CMainFrame;

// The application title: the stem of every instance lock's name and the main window's title.
constexpr const char* App_Title = "Quorvantel WIN Desktop";

// Process-wide values the application owns; the frame and the message handlers read and set
// them on the window thread. The restart-after-exit flag, which the client thread's installs
// set too, lives with the engine's words (basecode/engine_state.h).
// 1 once multi-session mode is on, then the slot taken (1..8); 0 with a single instance.
int App_Session_Number();
// Set by a reboot request; the reboot itself is asked for by the request.
extern std::atomic<int> App_Reboot_On_Exit;
extern std::atomic<int> App_Autostart_On_Exit;

class CQuorvantelApp {
  public:
    // Builds the QApplication over the process's arguments (kept by the caller).
    CQuorvantelApp(int& argc, char** argv);
    ~CQuorvantelApp();
    CQuorvantelApp(const CQuorvantelApp&) = delete;
    CQuorvantelApp& operator=(const CQuorvantelApp&) = delete;

    // The framework's order: InitApplication, InitInstance, the event loop, ExitInstance
    // (also after a failed InitInstance). The process's exit code.
    int Run();

    // Each step alone, for tests that drive the program in-process.
    // False: this process is not to run (a single instance already runs and came to the
    // front, or every session slot up to the limit is held).
    bool InitApplication();
    bool InitInstance();
    int ExitInstance();

    // The main window's close has begun: a second start is no longer told it raised a window
    // that is going, but waits for this instance's lock.
    void Shutdown_Begun();

    CMainFrame* Main_Frame() const { return frame_.get(); }
    QApplication& Application() { return *application_; }
    AppShellServices& Shell() { return *shell_; }

    // Whether the menu offers the About command (the frame runs it).
    bool About_Enabled() const;

    // ---- Instances ----
    bool Multi_Session() const { return multi_session_; }
    // The session slot held, 1..8; 0 for none.
    int Session_Index() const { return slots_.Held_Slot(); }
    // The held slot's lock name; empty for none.
    std::string Session_Lock_Name() const;
    // The main frame of this session; null without a slot or a frame.
    CMainFrame* Session_Frame() const;
    // The whole shared block into out (at least Shared_Mapping_Size bytes), or up to that
    // many bytes from the start of the block, under the first live slot's guard. False
    // outside multi-session mode, without the block, for a bad length, or when the guard
    // cannot be had in time.
    bool Mapping_Read(std::span<uint8_t> out);
    bool Mapping_Write(std::span<const uint8_t> in);
    // Reads the whole block, lets change edit it and writes it back under one hold of the
    // guard; change answers false to leave the block alone. False as Mapping_Read.
    bool Mapping_Update(const std::function<bool(std::span<uint8_t> block)>& change);
    // A live instance holds session slot 1..8 (this one included).
    bool Slot_Live(int slot) const { return multi_session_ && slots_.Slot_Held(slot); }
    // Instances that hold a session slot, this one included; 0 outside multi-session mode.
    int Live_Instance_Count() const;

  private:
    bool Take_Session_Slot(const SessionPick& pick);
    bool Take_Single_Instance();
    void Open_Shared_Block();
    bool Raise_For_Second_Start(pid_t pid);
    void Close_Main_Window();
    void Restart_Program();
    // Destroys the frame, whose timers the shell then no longer reaches.
    void Drop_Frame();

    // The command line as given, before Qt took its own options out (a restart repeats it).
    std::vector<std::string> command_line_;
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<AppShellServices> shell_;
    std::unique_ptr<CMainFrame> frame_;
    InstanceSlots slots_{App_Title};
    InstanceChannel channel_;
    std::unique_ptr<SharedMapping> mapping_;  // multi-session mode, once opened
    bool multi_session_ = false;
    bool instance_accepted_ = false;    // a session slot admitted this process
    int startup_keyboard_timeout_ = 0;  // the device's, at start
};

// The application object of this process (null before it is built).
CQuorvantelApp* The_App();
