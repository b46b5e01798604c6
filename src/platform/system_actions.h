// Every action of the program that reaches outside its own files and sockets goes through
// here. The real implementation does the Linux equivalent where one is sane; the recording
// one (chosen when QUORVANTEL_SANDBOX=1) only writes what it would have done.
#pragma once

#include <sys/types.h>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win_types.h"

class SystemActions {
  public:
    virtual ~SystemActions() = default;

    // Sets the system clock. Only done when the caller's setting allows it.
    virtual bool Set_Clock(const DateTime& local_time) = 0;
    virtual bool Reboot() = 0;
    virtual bool Power_Off() = 0;
    // Starts the program again after it exits.
    virtual bool Restart_Self() = 0;
    // Starts the program at login (true) or stops doing so (false).
    virtual bool Set_Autostart(bool on) = 0;
    virtual bool Set_Radio_Power(bool on) = 0;
    virtual bool Renew_Address() = 0;
    virtual bool Set_Essid(const std::string& essid) = 0;
    // 0..100.
    virtual bool Set_Volume(int percent) = 0;
    // Starts a program by argv, without a shell. argv[0] is the program; a name without
    // '/' is looked up on PATH. Returns the child's id, or -1 when it could not start
    // (errno-style code in *error). The recording implementation returns 0.
    virtual pid_t Launch(const std::vector<std::string>& argv, int* error) = 0;
    // Waits for a launched child: timeout_ms < 0 waits without limit. A give_up that answers
    // true ends the wait early. True when the child ended.
    virtual bool Wait_Child(pid_t pid, int timeout_ms,
                            const std::function<bool()>& give_up = {}) = 0;
    // As Wait_Child, and the child's exit code in *exit_code once it ended (-1 when there is
    // none to read, as after a signal).
    virtual bool Wait_Child_Exit(pid_t pid, int timeout_ms, int* exit_code,
                                 const std::function<bool()>& give_up = {}) {
        *exit_code = -1;
        return Wait_Child(pid, timeout_ms, give_up);
    }
    // True while a child this program launched runs; an ended one is collected here.
    virtual bool Child_Running(pid_t pid) = 0;
    // Asks a launched child to end (close_first) or ends it at once. True when it ended here;
    // false when it was not running (nothing is sent: its id may be another process's by now)
    // or did not end in time.
    virtual bool Kill_Child(pid_t pid, bool close_first) = 0;
    // Shows or hides the system's on-screen keyboard; returns 0 on success.
    virtual int Toggle_Onscreen_Keyboard() = 0;
    // Ends the on-screen keyboard the toggle started, when it still runs; false when none.
    virtual bool Stop_Onscreen_Keyboard() = 0;
    // Ends this process at once without freeing anything (a thread that would not end may
    // still use all the program holds).
    virtual void End_Process_Now() = 0;
};

// The installed implementation: the recording one when QUORVANTEL_SANDBOX=1 at first use,
// the real one otherwise, unless a test installed its own.
SystemActions& Platform_System_Actions();
// Installs an implementation (kept by the caller); nullptr puts the default back.
void Platform_Set_System_Actions(SystemActions* actions);

// Writes each action as one text line ("reboot", "launch: /bin/true -x", ...) to a sink
// and keeps the lines for tests.
class RecordingSystemActions final : public SystemActions {
  public:
    using Sink = std::function<void(const std::string&)>;

    bool Set_Clock(const DateTime& local_time) override;
    bool Reboot() override;
    bool Power_Off() override;
    bool Restart_Self() override;
    bool Set_Autostart(bool on) override;
    bool Set_Radio_Power(bool on) override;
    bool Renew_Address() override;
    bool Set_Essid(const std::string& essid) override;
    bool Set_Volume(int percent) override;
    pid_t Launch(const std::vector<std::string>& argv, int* error) override;
    bool Wait_Child(pid_t pid, int timeout_ms, const std::function<bool()>& give_up = {}) override;
    bool Wait_Child_Exit(pid_t pid, int timeout_ms, int* exit_code,
                         const std::function<bool()>& give_up = {}) override;
    // Never recorded; the recorded children never end on their own.
    bool Child_Running(pid_t pid) override;
    bool Kill_Child(pid_t pid, bool close_first) override;
    int Toggle_Onscreen_Keyboard() override;
    // Recorded only while the toggles left the keyboard on.
    bool Stop_Onscreen_Keyboard() override;
    // Recorded only: the process goes on.
    void End_Process_Now() override;

    // The exit code every waited child reports (0 unless a test sets another).
    void Set_Exit_Code(int code);
    // Where the lines go besides the kept list (the program log, once it is open).
    void Set_Sink(Sink sink);
    std::vector<std::string> Actions() const;
    void Clear();

  private:
    void Record(std::string line);

    mutable std::mutex mutex_;
    std::vector<std::string> actions_;  // in the order they were asked for
    Sink sink_;
    int exit_code_ = 0;
    bool keyboard_on_ = false;  // the toggles started the keyboard and none ended it
};

// The sink of the default recording implementation (the logger installs one).
void Platform_Set_Action_Sink(RecordingSystemActions::Sink sink);

// Linux: clock_settime, posix_spawnp, an XDG autostart entry; reboot, power-off, radio,
// address, ESSID and volume are left to the system's own tools and report false.
class RealSystemActions final : public SystemActions {
  public:
    bool Set_Clock(const DateTime& local_time) override;
    bool Reboot() override;
    bool Power_Off() override;
    bool Restart_Self() override;
    bool Set_Autostart(bool on) override;
    bool Set_Radio_Power(bool on) override;
    bool Renew_Address() override;
    bool Set_Essid(const std::string& essid) override;
    bool Set_Volume(int percent) override;
    pid_t Launch(const std::vector<std::string>& argv, int* error) override;
    bool Wait_Child(pid_t pid, int timeout_ms, const std::function<bool()>& give_up = {}) override;
    bool Wait_Child_Exit(pid_t pid, int timeout_ms, int* exit_code,
                         const std::function<bool()>& give_up = {}) override;
    bool Child_Running(pid_t pid) override;
    bool Kill_Child(pid_t pid, bool close_first) override;
    int Toggle_Onscreen_Keyboard() override;
    bool Stop_Onscreen_Keyboard() override;
    void End_Process_Now() override;

  private:
    enum class ChildEnd { Not_Running, Ended, Left_Running };

    // Collects children that ended without anyone waiting for them.
    void Reap_Finished();
    // Sends sig (none for 0) only to a launched child that has not been collected and still
    // runs; false (and nothing sent) otherwise.
    bool Signal_Running_Child(pid_t pid, int sig);
    ChildEnd End_Child(pid_t pid, bool close_first);
    bool Wait_For_Exit(pid_t pid, int timeout_ms, const std::function<bool()>& give_up,
                       int* exit_code);

    std::mutex keyboard_mutex_;  // taken before mutex_, never inside it
    pid_t keyboard_pid_ = 0;     // the on-screen keyboard we started, 0 when none
    std::mutex mutex_;
    std::vector<pid_t> launched_;  // started and not yet collected
};
