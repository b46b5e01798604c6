// CQuorvantelApp: the one process-wide application object. It decides whether this process
// may run (one instance per session slot), keeps the session slot and the shared mapping
// through which up to eight instances tell each other which connection each holds, creates
// the main frame, runs the event loop with the idle flag, and at exit writes the autostart
// choice and can start a fresh copy of the program.
#pragma once

#include <QApplication>

#include <atomic>
#include <memory>
#include <string>

class CMainFrame;

// Process-wide values the application owns; the frame and the message handlers read and set
// them on the window thread, the client thread's exit path sets the restart flag.
// 1 once multi-session mode is on, then the slot taken (1..8); 0 with a single instance.
int App_Session_Number();
extern std::atomic<int> App_Restart_On_Exit;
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
    bool InitApplication();
    bool InitInstance();
    int ExitInstance();

    CMainFrame* Main_Frame() const { return frame_.get(); }
    QApplication& Application() { return *application_; }

  private:
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<CMainFrame> frame_;
};

// The application object of this process (null before it is built).
CQuorvantelApp* The_App();
