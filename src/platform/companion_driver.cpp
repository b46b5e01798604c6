/*
 * Looks after one external program on behalf of this process: finds its file, launches it, asks it
 * to end and keeps a one-character state for others to read. Finding sets the first state, a
 * successful start records the pid, and a stop uses that pid and then forgets it. State, running
 * flag and pid are guarded by g_driver_mutex. The calls to launch the program and to end it are
 * made without the lock.
 */
#include "platform/companion_driver.h"

#include <sys/types.h>

#include <atomic>
#include <mutex>

#include "basecode/config_load.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "platform/file_layer.h"
#include "platform/paths.h"
#include "platform/system_actions.h"

namespace {

constexpr const char* Driver_Folder = "QVOrvexa";
constexpr const char* Driver_Program = "Orvexa.exe";
constexpr const char* Driver_Hidden_Flag = "-hidden";

std::mutex g_driver_mutex;
char g_state = QVO_DRIVER_NONE;
bool g_running = false;  // this process started the driver and has not stopped it
pid_t g_pid = 0;
// Atomic because the stop path logs after it has released g_driver_mutex.
std::atomic<bool> g_state_logged{false};

bool Second_Session() {
    return Instance_Info().index > 1;
}

void Log_State_Once(char state) {
    // The exchange lets one caller through until a reset, so a start followed by a stop logs only
    // 'S'.
    if (!g_state_logged.exchange(true)) Log_Info("device management driver=[%c]\n", state);
}

bool Has_Parent_Step(const std::string& path) {
    // Two dots count only as a whole path step: in "/app/../x" they have a slash on both sides,
    // while "a..b" is an ordinary name.
    for (size_t at = path.find(".."); at != std::string::npos; at = path.find("..", at + 2)) {
        const bool starts = at == 0 || path[at - 1] == '/';
        const bool ends = at + 2 == path.size() || path[at + 2] == '/';
        if (starts && ends) return true;
    }
    return false;
}

// Only a program of our own folder is started.
bool Inside_Program_Folder(const std::string& path) {
    // The added slash keeps a sibling such as "/opt/app2" from matching "/opt/app". The comparison
    // is plain text, so "/opt/app/../x" would pass it, hence the second test.
    const std::string folder = Platform_Program_Folder() + "/";
    return path.compare(0, folder.size(), folder) == 0 && !Has_Parent_Step(path);
}

}  // namespace

std::string Platform_Qvo_Driver_Path() {
    return Platform_Program_Folder() + "/" + Driver_Folder + "/" + Driver_Program;
}

void Platform_Find_Qvo_Driver() {
    std::lock_guard<std::mutex> lock(g_driver_mutex);
    // Cleared before the checks, so both early returns leave '0' and not an older state.
    g_state = QVO_DRIVER_NONE;
    if (Second_Session()) return;
    if (!Platform_File_Exists(Platform_Qvo_Driver_Path())) return;
    g_state = Config_Working()->qvo_dm_startup != 0 ? QVO_DRIVER_ENDED : QVO_DRIVER_DISABLED;
    Log_Info("QVO driver found: startup=[%c]\n", g_state);
}

bool Platform_Find_Qvo_Driver_Window(char) {
    return false;
}

int Platform_Start_Qvo_Driver(const std::string& path) {
    const std::string program = Platform_Resolve_Path(path);
    int error = 0;
    // Stays -1 when the path is refused, so a refusal and a failed launch share the branch below,
    // which leaves state and pid untouched.
    pid_t pid = -1;
    if (!path.empty() && Inside_Program_Folder(program))
        pid = Platform_System_Actions().Launch({program, Driver_Hidden_Flag}, &error);
    if (pid < 0 || error != 0) {
        Log_Info("QVO driver: failed to launch.");
        return 1;
    }
    Log_Info("QVO driver: start request applied.\n");
    std::lock_guard<std::mutex> lock(g_driver_mutex);
    g_state = QVO_DRIVER_STARTED;
    g_running = true;
    g_pid = pid;
    Log_State_Once(g_state);
    return 0;
}

int Platform_Stop_Qvo_Driver() {
    std::unique_lock<std::mutex> lock(g_driver_mutex);
    Log_Info("QVO driver: stop active=%d.\n", g_running ? 1 : 0);
    if (g_running && !Platform_System_Actions().Child_Running(g_pid)) {
        // It ended on its own: its id may be another process's by now, so it is only forgotten.
        g_running = false;
        g_pid = 0;
        g_state = QVO_DRIVER_ENDED;
    }
    // Reached both when nothing was started and when the driver was just found to have ended;
    // neither sends a request.
    if (!g_running) {
        Log_Info("QVO driver: not found.");
        return 0;
    }
    // The pid is copied and the fields are cleared before unlocking, so a second stop running at
    // the same time finds nothing to end and the id is used once.
    const pid_t pid = g_pid;
    g_running = false;
    g_pid = 0;
    g_state = QVO_DRIVER_ENDED;
    lock.unlock();
    const bool asked = Platform_System_Actions().Kill_Child(pid, true);
    Log_Info("QVO driver: stop request=%d.\n", asked ? 1 : 0);
    Log_State_Once(QVO_DRIVER_ENDED);
    return 1;
}

bool Platform_Qvo_Driver_Running() {
    std::lock_guard<std::mutex> lock(g_driver_mutex);
    // The child is not probed here: a driver that quit by itself still counts as running until
    // Platform_Stop_Qvo_Driver notices.
    return g_running;
}

void Platform_Reset_Qvo_Driver() {
    std::lock_guard<std::mutex> lock(g_driver_mutex);
    g_running = false;
    g_pid = 0;
    g_state_logged = false;
}

char Platform_Get_Qvo_Driver_State() {
    if (Second_Session()) return QVO_DRIVER_NONE;
    std::lock_guard<std::mutex> lock(g_driver_mutex);
    return g_state;
}

void Platform_Set_Qvo_Driver_State(char state) {
    std::lock_guard<std::mutex> lock(g_driver_mutex);
    g_state = state;
}
