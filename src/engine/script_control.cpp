/*
 * Runs the loaded script as a state machine that moves on with each call of Script_Run, so a
 * script never blocks its caller. Load_Script must succeed before Script_Start can leave the idle
 * state; a running script then executes a limited number of steps per call until no process is
 * left. Built-ins called from those steps use Script_Sleep_Ticks and Script_Wait to set a deadline
 * and leave the running state, and Script_Run returns to it when the deadline passes. All of this
 * is shared through the one record g.
 */
#include "engine/script_control.h"

#include <optional>

#include "basecode/config_load.h"
#include "basecode/err_report.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/wakeup_event.h"
#include "engine/client_run.h"
#include "engine/client_start.h"
#include "network/net_pump.h"
#include "network/out_of_range.h"
#include "network/sync_manager.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"
#include "runc/pcode.h"
#include "runc/process_table.h"

namespace {

// The out-of-range monitor's state while its screen is about to show.

struct ScriptControl {
    int state = SCRIPT_IDLE;
    bool loaded = false;
    std::string name;
    std::optional<uint32_t> deadline;  // tick deadline of a sleep or a timed wait
    std::string awaited;
    // Set when the awaited event happens; no event sets it yet, so a wait runs to its end.
    bool found = false;
    // Cleared only by Script_Set_Loop_Mode; a forced abort or a reset sets it again.
    bool forced = true;  // an abort always kills
    // Script_Reset leaves this as it is.
    int loop_mode = 0;
};
ScriptControl g;
// May be empty. It is told of a start, abort or run before the state is looked at, so it also
// hears of calls that then do nothing.
std::function<void(const std::string&)> g_script_observer;

void Observe(const std::string& call) {
    if (g_script_observer) g_script_observer(call);
}

// Asked only in the running state: a script holds its place while the network is away, but its
// sleeps and waits go on running out.
bool Network_Lets_Script_Run() {
    const int sync = Sync_Get_State();
    return Net_Get_State() == NET_STATE_ONLINE && Oor_Get_State() != OOR_WAIT &&
           sync != SYNC_STATE_OUT_OF_SYNC && sync != SYNC_STATE_AT_MAXIMUM;
}

bool Deadline_Passed() {
    return g.deadline.has_value() && Timer_Expired(*g.deadline) != 0;
}

}  // namespace

// The loaded flag goes too, so a script must be loaded again before it can start.
void Script_Reset() {
    Process_Kill_All();
    g.state = SCRIPT_IDLE;
    g.deadline.reset();
    g.loaded = false;
    g.forced = true;
}

void Script_Set_State(int state) {
    g.state = state;
}

int Script_Get_State() {
    return g.state;
}

bool Script_Is_Running() {
    return g.state != SCRIPT_IDLE;
}

// On failure the earlier name and loaded flag stay as they were, and the caller gets the loader's
// own code, not Script_Load_Error.
int Load_Script(const char* name) {
    const int rc = Program_Start(name);
    if (rc != 0) return ERR_REPORT(Script_Load_Error, "Load_Script(): err=%d\n", rc), rc;
    g.name.assign(name != nullptr ? name : "");
    if (g.name.size() > Script_Name_Chars) g.name.resize(Script_Name_Chars);
    g.loaded = true;
    Log_Info("script: loaded=%s\n", g.name.c_str());
    return 0;
}

void Script_Set_Observer(std::function<void(const std::string& call)> observer) {
    g_script_observer = std::move(observer);
}

// The connect retries are refilled even when nothing starts. A script that is already running is
// not started over; the call only beeps.
void Script_Start() {
    Observe("start");
    Client_Record().script_retries = Client_Script_Connect_Retries;
    if (g.loaded && !Script_Is_Running()) {
        g.state = SCRIPT_STARTING;
    } else {
        Shell_Services().Play_Beep(Script_Start_Beep);
    }
}

void Script_Abort(int force) {
    Observe("abort " + std::to_string(force));
    // The force is remembered: later aborts with 0 kill as well, until a loop mode is set again.
    if (force != 0) g.forced = true;
    if (!Script_Is_Running()) return;
    // In loop mode an unforced abort leaves the processes alone and only posts a message to the
    // frame.
    if (!g.forced && g.loop_mode != 0) {
        Post_To_Frame(UWM_SET_MODE_1, 0, 0);
        return;
    }
    Log_Info("<- script aborted!\n");
    // The state is not touched here. Script_Run finds no current process on a later running pass
    // and ends the script then, so a sleeping script first sleeps out its deadline.
    Process_Kill_All();
}

void Script_Run() {
    Observe("run");
    switch (g.state) {
        case SCRIPT_IDLE:
            break;
        case SCRIPT_STARTING:
            Log_Info("--- script=%s ---\n", g.name.c_str());
            g.state = SCRIPT_RUNNING;
            break;
        case SCRIPT_RUNNING:
            if (!Network_Lets_Script_Run()) break;
            // A built-in may sleep or wait: the steps stop with the running state.
            for (int i = 0; i < Script_Steps_Per_Pass && g.state == SCRIPT_RUNNING; ++i) {
                if (Process_Current() == nullptr) {
                    g.state = SCRIPT_ENDING;
                    break;
                }
                // A step can reach Script_Builtin, which may change g.state; the loop tests the
                // state before each step for that reason.
                Pcode_Step();
            }
            break;
        case SCRIPT_SLEEPING:
            // A sleep without a deadline could never end, so it falls back to idle.
            if (!g.deadline.has_value()) g.state = SCRIPT_IDLE;
            if (Deadline_Passed()) {
                g.deadline.reset();
                g.state = SCRIPT_RUNNING;
            }
            break;
        case SCRIPT_WAITING:
            if (Deadline_Passed()) {
                g.deadline.reset();
                g.state = SCRIPT_RUNNING;
            } else if (g.found) {
                g.state = SCRIPT_RUNNING;
            }
            break;
        case SCRIPT_ENDING:
            Log_Info("--- end script ---\n");
            g.state = SCRIPT_IDLE;
            break;
        default:
            g.state = SCRIPT_IDLE;
            break;
    }
}

// True means the key was used up by the script control. A setting of 0 means no key is assigned,
// and if both settings hold the same key, the run key wins.
bool Script_Take_Key(KeyCode key) {
    const auto cfg = Config_Working();
    if (cfg->run_key != 0 && key == static_cast<KeyCode>(cfg->run_key)) {
        Script_Start();
        return true;
    }
    if (cfg->kill_key != 0 && key == static_cast<KeyCode>(cfg->kill_key)) {
        Script_Abort(1);
        return true;
    }
    return false;
}

void Script_Sleep_Ticks(int32_t ticks) {
    // Zero or negative ticks give a deadline of 0 ticks from now; the script still leaves the
    // running state and resumes in a later pass.
    g.deadline = Timer_Deadline_Ticks(ticks > 0 ? static_cast<uint32_t>(ticks) : 0);
    g.state = SCRIPT_SLEEPING;
}

void Script_Wait(int32_t seconds, const char* text) {
    const uint32_t ticks = seconds > 0 ? static_cast<uint32_t>(seconds) * Ticks_Per_Sec : 0;
    g.deadline = Timer_Deadline_Ticks(ticks);
    g.state = SCRIPT_WAITING;
    g.found = false;
    g.awaited.assign(text != nullptr ? text : "");
    if (g.awaited.size() > Script_Awaited_Chars) g.awaited.resize(Script_Awaited_Chars);
}

void Script_Set_Loop_Mode(int mode) {
    if (mode != 0 && mode != 1) return;
    // Mode 0 clears the forced flag as well, but aborts still kill then, since sparing the script
    // needs a non-zero mode too.
    g.forced = false;
    g.loop_mode = mode;
}

int Script_Get_Loop_Mode() {
    return g.loop_mode;
}

bool Script_Get_Forced() {
    return g.forced;
}

std::string Script_Awaited_Text() {
    return g.awaited;
}
