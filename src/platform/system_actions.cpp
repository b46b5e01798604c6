/*
 * Routes each system action to an installed object or, without one, to one of two function-local
 * singletons picked by an environment variable. The recording side turns requests into text lines,
 * keeps them under a mutex and passes them to a sink. The real side starts children with
 * posix_spawnp and lists their ids in launched_ until waitpid has collected them; a signal goes
 * out only after a check against that list. Ending a child combines that check with a bounded
 * wait, and the on-screen keyboard toggle is built on the same launch and end steps.
 */
#include "platform/system_actions.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

#include "platform/clock.h"
#include "platform/file_layer.h"
#include "platform/paths.h"

extern char** environ;

namespace {

constexpr uint32_t Child_Poll_Interval_Ms = 10;
// With a 10 ms poll this allows ten sleeps after SIGTERM before End_Child turns to SIGKILL.
constexpr uint32_t Child_Close_Grace_Ms = 100;
// A killed child stuck in the kernel (a dead device) is left for a later collection rather
// than holding the caller.
constexpr int Child_Kill_Wait_Ms = 1000;

std::atomic<SystemActions*> g_system_actions{nullptr};

RecordingSystemActions& Default_Recording_Actions() {
    static RecordingSystemActions recording;
    return recording;
}

RealSystemActions& Default_Real_Actions() {
    static RealSystemActions real;
    return real;
}

// Only the exact text "1" counts: an unset variable, "0" or "true" all select the real actions.
bool Actions_Sandboxed() {
    const char* v = std::getenv("QUORVANTEL_SANDBOX");
    return v != nullptr && std::string(v) == "1";
}

// Arguments are joined without quoting, so {"a b"} and {"a", "b"} give the same line; the result
// is for reading, not for running.
std::string Join_Argv(const std::vector<std::string>& argv) {
    std::string out;
    for (const auto& a : argv) {
        if (!out.empty()) out += ' ';
        out += a;
    }
    return out;
}

std::string Format_Date_Time(const DateTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

}  // namespace

SystemActions& Platform_System_Actions() {
    // Acquire pairs with the release store in the setter, so an object installed by another thread
    // is seen fully built. Without one, the environment is looked at again on each call.
    SystemActions* a = g_system_actions.load(std::memory_order_acquire);
    if (a != nullptr) return *a;
    return Actions_Sandboxed() ? static_cast<SystemActions&>(Default_Recording_Actions())
                               : static_cast<SystemActions&>(Default_Real_Actions());
}

void Platform_Set_System_Actions(SystemActions* actions) {
    g_system_actions.store(actions, std::memory_order_release);
}

void Platform_Set_Action_Sink(RecordingSystemActions::Sink sink) {
    // This reaches the default recording object even while the real actions or an installed object
    // are in use, so the sink is already there if recording is chosen.
    Default_Recording_Actions().Set_Sink(std::move(sink));
}

// ---- recording ----

void RecordingSystemActions::Record(std::string line) {
    Sink sink;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        actions_.push_back(line);
        // The copy keeps the function alive during the call below even if Set_Sink replaces the
        // member meanwhile.
        sink = sink_;
    }
    // Called outside the lock: the sink may log, and the logger may call back in.
    if (sink) sink("sandbox: " + line);
}

void RecordingSystemActions::Set_Sink(Sink sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
}

std::vector<std::string> RecordingSystemActions::Actions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return actions_;
}

void RecordingSystemActions::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    actions_.clear();
}

bool RecordingSystemActions::Set_Clock(const DateTime& t) {
    Record("set clock " + Format_Date_Time(t));
    return true;
}
bool RecordingSystemActions::Reboot() {
    Record("reboot");
    return true;
}
bool RecordingSystemActions::Power_Off() {
    Record("power off");
    return true;
}
bool RecordingSystemActions::Restart_Self() {
    Record("restart self");
    return true;
}
bool RecordingSystemActions::Set_Autostart(bool on) {
    Record(on ? "autostart on" : "autostart off");
    return true;
}
bool RecordingSystemActions::Set_Radio_Power(bool on) {
    Record(on ? "radio on" : "radio off");
    return true;
}
bool RecordingSystemActions::Renew_Address() {
    Record("renew address");
    return true;
}
bool RecordingSystemActions::Set_Essid(const std::string& essid) {
    Record("essid " + essid);
    return true;
}
bool RecordingSystemActions::Set_Volume(int percent) {
    Record("volume " + std::to_string(percent));
    return true;
}
pid_t RecordingSystemActions::Launch(const std::vector<std::string>& argv, int* error) {
    if (error != nullptr) *error = 0;
    Record("launch: " + Join_Argv(argv));
    // Neither the -1 of a failed start nor the positive id of a real child.
    return 0;
}
// Returns at once: the timeout is only written into the line, and give_up is never asked.
bool RecordingSystemActions::Wait_Child(pid_t pid, int timeout_ms, const std::function<bool()>&) {
    Record("wait child " + std::to_string(pid) + " " + std::to_string(timeout_ms));
    return true;
}
bool RecordingSystemActions::Wait_Child_Exit(pid_t pid, int timeout_ms, int* exit_code,
                                             const std::function<bool()>& give_up) {
    // Wait_Child records the line and takes the mutex itself, so the lock for the exit code may
    // only be taken afterwards; the mutex is not recursive.
    const bool ended = Wait_Child(pid, timeout_ms, give_up);
    std::lock_guard<std::mutex> lock(mutex_);
    *exit_code = exit_code_;
    return ended;
}
void RecordingSystemActions::Set_Exit_Code(int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    exit_code_ = code;
}
bool RecordingSystemActions::Child_Running(pid_t) {
    return true;
}
bool RecordingSystemActions::Kill_Child(pid_t pid, bool close_first) {
    Record(std::string(close_first ? "close child " : "kill child ") + std::to_string(pid));
    return true;
}
int RecordingSystemActions::Toggle_Onscreen_Keyboard() {
    {
        // The inner block frees the mutex before Record locks it again; holding it across that
        // call would deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        keyboard_on_ = !keyboard_on_;
    }
    Record("toggle on-screen keyboard");
    return 0;
}
bool RecordingSystemActions::Stop_Onscreen_Keyboard() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!keyboard_on_) return false;
        keyboard_on_ = false;
    }
    Record("stop on-screen keyboard");
    return true;
}

void RecordingSystemActions::End_Process_Now() {
    Record("end process");
}

// ---- real ----

bool RealSystemActions::Set_Clock(const DateTime& t) {
    tm parts = Date_Time_To_Tm(t);
    // A negative value makes mktime work out from the time zone rules whether daylight saving
    // applies to this local time.
    parts.tm_isdst = -1;
    time_t when = mktime(&parts);
    // mktime reports failure as -1, which is also the value of the last second before 1970 UTC, so
    // that one moment is refused too.
    if (when == static_cast<time_t>(-1)) return false;
    timespec ts{when, 0};
    // Fails for a process without the privilege to set the clock, which the caller sees as false.
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

// Rebooting or powering off a shared Linux machine is left to its administrator.
bool RealSystemActions::Reboot() {
    return false;
}
bool RealSystemActions::Power_Off() {
    return false;
}

bool RealSystemActions::Restart_Self() {
    const std::string exe = Platform_Executable_Path();
    if (exe.empty()) return false;
    int error = 0;
    // The new copy starts at once, while this process is still running; ending this one is up to
    // the caller.
    return Launch({exe}, &error) > 0;
}

bool RealSystemActions::Set_Autostart(bool on) {
    const std::string folder = Platform_Config_Home() + "/autostart";
    const std::string entry = folder + "/quorvantel.desktop";
    // An entry that is already missing counts as success, so switching off twice reports true both
    // times.
    if (!on) return unlink(entry.c_str()) == 0 || errno == ENOENT;
    const std::string exe = Platform_Executable_Path();
    if (exe.empty() || !Platform_Make_Folders(folder)) return false;
    const std::string text = "[Desktop Entry]\nType=Application\nName=Quorvantel\nExec=\"" + exe +
                             "\"\nX-GNOME-Autostart-enabled=true\n";
    // Asked for at every start and exit: an entry already right is left alone, and a new one
    // takes the old one's place whole, so a stop or a full disk never cuts it.
    std::ifstream current(entry, std::ios::binary);
    // A missing or unreadable entry reads as an empty string, which differs from the wanted text
    // and so leads to publishing.
    const std::string have{std::istreambuf_iterator<char>(current), {}};
    if (have == text) return true;
    return Platform_Publish_File(entry, text);
}

bool RealSystemActions::Set_Radio_Power(bool) {
    return false;
}
bool RealSystemActions::Renew_Address() {
    return false;
}
bool RealSystemActions::Set_Essid(const std::string&) {
    return false;
}
bool RealSystemActions::Set_Volume(int) {
    return false;
}

void RealSystemActions::Reap_Finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<pid_t> running;
    for (pid_t pid : launched_) {
        int status = 0;
        // Zero means still running. Both a collected id and an error, such as a child already
        // collected elsewhere, drop the id: with 10, 11 and 12 listed and 11 ended, 10 and 12
        // remain.
        if (waitpid(pid, &status, WNOHANG) == 0) running.push_back(pid);
    }
    launched_ = std::move(running);
}

pid_t RealSystemActions::Launch(const std::vector<std::string>& argv, int* error) {
    if (error != nullptr) *error = 0;
    // Collecting here keeps children nobody waits for from piling up as zombies over repeated
    // launches.
    Reap_Finished();
    if (argv.empty() || argv[0].empty()) {
        if (error != nullptr) *error = EINVAL;
        return -1;
    }
    // The pointers refer to the strings in argv, which outlive the spawn call; the list must end
    // with a null pointer.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The program ignores SIGPIPE for itself; what it starts gets the usual one back.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without this flag the set of default signals above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], nullptr, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number itself, so it is passed on instead of errno.
    if (rc != 0) {
        if (error != nullptr) *error = rc;
        return -1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Only ids entered here can later be signalled or reported as running.
    launched_.push_back(pid);
    return pid;
}

bool RealSystemActions::Wait_Child(pid_t pid, int timeout_ms,
                                   const std::function<bool()>& give_up) {
    int exit_code = -1;
    return Wait_Child_Exit(pid, timeout_ms, &exit_code, give_up);
}

bool RealSystemActions::Wait_Child_Exit(pid_t pid, int timeout_ms, int* exit_code,
                                        const std::function<bool()>& give_up) {
    *exit_code = -1;
    // There is no child to wait for, and waitpid would take 0 as the caller's process group and -1
    // as any child.
    if (pid <= 0) return true;
    // Runs without mutex_ held, so a long wait does not block launches or signals for other
    // children.
    const bool ended = Wait_For_Exit(pid, timeout_ms, give_up, exit_code);
    if (ended) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase(launched_, pid);
    }
    return ended;
}

// Blocks in waitpid when there is neither a limit nor a give_up, and otherwise polls. It returns
// true both for a child collected here and for one that was already gone; only the former can
// yield an exit code.
bool RealSystemActions::Wait_For_Exit(pid_t pid, int timeout_ms,
                                      const std::function<bool()>& give_up, int* exit_code) {
    const auto take = [exit_code](int status) {
        // A child ended by a signal has no exit code, so the caller's -1 stays.
        if (WIFEXITED(status)) *exit_code = WEXITSTATUS(status);
    };
    if (timeout_ms < 0 && !give_up) {
        int status = 0;
        pid_t r = 0;
        while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (r == pid) take(status);
        return true;
    }
    uint32_t waited = 0;
    while (true) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) take(status);
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        // Tested after the look at the child, so a timeout of 0 still looks once. The count adds
        // up requested sleeps, not clock time: a timeout of 25 looks at 0, 10, 20 and 30, then
        // gives up.
        if (timeout_ms >= 0 && waited >= static_cast<uint32_t>(timeout_ms)) return false;
        if (give_up && give_up()) return false;
        Platform_Sleep(Child_Poll_Interval_Ms);
        waited += Child_Poll_Interval_Ms;
    }
}

bool RealSystemActions::Child_Running(pid_t pid) {
    // Signal 0 sends nothing and leaves just the check, which also collects a child that has
    // ended.
    return Signal_Running_Child(pid, 0);
}

bool RealSystemActions::Signal_Running_Child(pid_t pid, int sig) {
    // Under the lock Reap_Finished takes, so the child cannot be collected (and its id freed)
    // between the check and the signal.
    std::lock_guard<std::mutex> lock(mutex_);
    if (pid <= 0 || std::find(launched_.begin(), launched_.end(), pid) == launched_.end())
        return false;
    int status = 0;
    // Anything but 0 means the child was collected just now or can no longer be waited for, so its
    // id must not be signalled.
    if (waitpid(pid, &status, WNOHANG) != 0) {
        std::erase(launched_, pid);
        return false;
    }
    if (sig != 0) kill(pid, sig);
    return true;
}

// With close_first the child gets SIGTERM, about 100 ms to end, then SIGKILL and up to about 1000
// ms more. Not_Running is returned only when the first signal found no running child.
RealSystemActions::ChildEnd RealSystemActions::End_Child(pid_t pid, bool close_first) {
    if (close_first) {
        if (!Signal_Running_Child(pid, SIGTERM)) return ChildEnd::Not_Running;
        if (Wait_Child(pid, static_cast<int>(Child_Close_Grace_Ms))) return ChildEnd::Ended;
        // The child ended between the timed-out wait and this check, after it had been asked to,
        // so it counts as ended.
        if (!Signal_Running_Child(pid, SIGKILL)) return ChildEnd::Ended;
    } else if (!Signal_Running_Child(pid, SIGKILL)) {
        return ChildEnd::Not_Running;
    }
    return Wait_Child(pid, Child_Kill_Wait_Ms) ? ChildEnd::Ended : ChildEnd::Left_Running;
}

bool RealSystemActions::Kill_Child(pid_t pid, bool close_first) {
    return End_Child(pid, close_first) == ChildEnd::Ended;
}

int RealSystemActions::Toggle_Onscreen_Keyboard() {
    // Held for the whole toggle, so two callers cannot both start a keyboard; a second one may
    // wait while the first ends a child.
    std::lock_guard<std::mutex> lock(keyboard_mutex_);
    if (keyboard_pid_ > 0) {
        const pid_t pid = keyboard_pid_;
        // Forgotten before the attempt, so a keyboard that could not be ended is not tracked any
        // more and the next toggle starts a new one.
        keyboard_pid_ = 0;
        const ChildEnd end = End_Child(pid, true);
        // A keyboard the user closed from its own window is started again.
        if (end != ChildEnd::Not_Running) return end == ChildEnd::Ended ? 0 : 1;
    }
    int error = 0;
    pid_t pid = Launch({"onboard"}, &error);
    // A failed start never reports 0, since that would read as success.
    if (pid <= 0) return error != 0 ? error : 1;
    keyboard_pid_ = pid;
    return 0;
}

void RealSystemActions::End_Process_Now() {
    // Skips exit handlers, static destructors and the flushing of streams, so buffered output is
    // lost.
    std::_Exit(1);
}

bool RealSystemActions::Stop_Onscreen_Keyboard() {
    std::lock_guard<std::mutex> lock(keyboard_mutex_);
    if (keyboard_pid_ <= 0) return false;
    const pid_t pid = keyboard_pid_;
    keyboard_pid_ = 0;
    // Also false when the keyboard had already ended by itself or did not end in time.
    return Kill_Child(pid, true);
}
