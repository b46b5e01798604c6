// The hidden window: a thread of the window side that listens for the system's sleep and
// resume notices and tells the main frame, with UWM_POWER_RESUME, when the system woke up.
// On Linux the notices are the login manager's PrepareForSleep signal on the system bus.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class QObject;

// Where the sleep notices come from.
class SleepNoticeSource {
  public:
    virtual ~SleepNoticeSource() = default;
    // Runs on the listener's thread: from now on each notice calls notice(sleeping) on that
    // thread, in the context's event loop (true: the system goes to sleep, false: it woke
    // up). False when there is nothing to listen to; the reason is logged once a process.
    virtual bool Listen(QObject* context, std::function<void(bool sleeping)> notice) = 0;
};

// The login manager's signal on the system bus.
std::unique_ptr<SleepNoticeSource> Make_Login_Manager_Source();

constexpr int Hidden_Window_Err_Record = -4;
constexpr int Hidden_Window_Err_Running = -102;
constexpr int Hidden_Window_Err_Thread = -200;
// The system's devices settle this long before the frame hears of the resume.
constexpr uint32_t Hidden_Window_Resume_Delay_Ms = 500;
// The stop waits this long for the thread at most.
constexpr uint32_t Hidden_Window_Stop_Wait_Ms = 3000;

// Starts the listener thread (window thread). 0; Hidden_Window_Err_Running while it runs;
// Hidden_Window_Err_Record when no source can be made; Hidden_Window_Err_Thread when the
// thread cannot start. A source with nothing to listen to ends the thread; that is no error.
int Hidden_Window_Start();
// Ends the listener thread and waits for it, at most Hidden_Window_Stop_Wait_Ms; a thread
// that does not end in time is logged and abandoned, never destroyed while it runs. 0.
int Hidden_Window_Stop();
// The listener thread was started and not stopped.
bool Hidden_Window_Started();

// For tests: the source the next start listens to (empty: the login manager's).
struct HiddenWindowSeams {
    std::function<std::unique_ptr<SleepNoticeSource>()> make_source;
};
HiddenWindowSeams& Hidden_Window_Seams();
