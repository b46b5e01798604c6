// The client's bring-up and tear-down on the client thread, and what the state machine and
// the connect layer use around a session: recovery after a failed connect, the screen-size
// reset for old hosts, the fast session restart, and the two sessions of session.ini (an
// active and an alternate one per device). The client record holds the words the client
// start and the state machine share.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "basecode/screen_geometry.h"
#include "network/connect.h"

constexpr const char* Client_Version_Text = "15.0.0";
constexpr unsigned Client_Build_Number = 136;

// Recovery codes in the packed key form.
constexpr uint32_t CLIENT_RECOVER_POWER_CYCLE = 0x501002;  // Ctrl+P
constexpr uint32_t CLIENT_RECOVER_REBIND = 0x521202;       // Ctrl+R
constexpr uint32_t CLIENT_RECOVER_RENEW = 0x531302;        // Ctrl+S

constexpr const char* Session_Id_None = "00000";

// Restart countdown and what it holds the settings at meanwhile.
constexpr uint32_t Client_Restart_Delay_Ticks = 200;
constexpr int16_t Client_Restart_Sync_Timeout = 3000;

// Recovery timing.
constexpr uint32_t Client_Radio_Off_Ms = 1000;
constexpr int Client_Recover_Settle_Steps = 10;
constexpr uint32_t Client_Recover_Settle_Ms = 100;

// Fast session restart.
constexpr int Fsr_Query_Tries = 5;
constexpr uint32_t Fsr_Query_Pause_Ms = 25;
constexpr uint32_t Fsr_Renegotiate_Timer_Ms = 3000;
constexpr int Server_Version_Fsr = 132;
constexpr int Server_Version_Fsr_Mode_1 = 134;  // also: the renegotiate timer
constexpr int Server_Version_Reconnect_Mnemonic = 137;
constexpr int Server_Version_Multi_Session = 126;
// Hosts below it keep to 80 columns and 24 rows.
constexpr int Server_Version_Wide_Screen = 140;

// The client record: words shared by client start, the state machine and the service
// handlers. Client thread only unless atomic.
struct ClientRecord {
    // Copies of the settings of these names, taken at client start.
    int auto_connect = 0;
    int always_connect = 0;
    int auto_exit = 0;
    int run_echo = 0;
    int radius_login = 0;
    int app_lockdown = 0;
    int qvo_dm_startup = 0;
    int scanner_as_wedge = 0;

    bool show_banner = true;
    // Set while Client_Recover runs: a failed connect then gives up without asking.
    bool recovering = false;
    // A start-up script was loaded and waits to be started.
    bool script_request = false;
    // Set when a script was loaded at start: failed connects retry the network start.
    bool script_retry_flag = false;
    int script_retries = 0;
    bool echo_at_start = false;

    // Ticks (100 ms). Unset is no deadline, never tick 0.
    std::optional<uint32_t> network_wait_deadline;
    std::optional<uint32_t> restart_deadline;
    std::optional<uint32_t> dot_deadline;
    int dot_count = 0;
    // The network wait has shown its progress line (DNS) once.
    bool wait_progress = false;

    // The session is loaded again after the server ended it.
    std::atomic<bool> session_reload{false};
    // Set by the main window once a connection's size applies (and by a restart).
    std::atomic<bool> screen_size_flag{false};
    // Armed at start: the first client-mode change from the server restarts the client, and
    // clears it.
    std::atomic<bool> restart_enabled{true};
    std::atomic<bool> renegotiate_pending{false};

    // The active session (its id is the connect layer's Connect_Get_Session_Id); also the
    // main window's choice of size pair (1 the session size, 2 the alternate one).
    std::atomic<int> session_number{1};
    int font_size = 0;  // current
    // The setting's, kept while the screen-size flag is clear; the main window's font switch
    // sets it too.
    std::atomic<int> saved_font_size{0};
    bool screen_reset_logged = false;

    // Copies the network modules may be held at during the restart countdown.
    int always_in_range = 0;
    int16_t sync_timeout = 0;
    // The first session's screen size (configured) and the second's (current). Taken from
    // the fixed session sizes at client start; the main window replaces them when it
    // applies a connection's size, and its font switch edits the second (the alternate size).
    SizeRecord configured_size;
    std::atomic<SizeRecord> current_size{SizeRecord{}};
};

ClientRecord& Client_Record();
// Back to the start values (client start and tests).
void Client_Record_Reset();
// Takes the setting copies from the loaded settings.
void Client_Record_Load_Copies();

struct ClientStartRequest {
    bool backup_log = false;      // back up the log when it is opened
    bool startup_script = false;  // the start-up script request that stands
    bool echo_at_start = false;
};

// For tests that tick the clock themselves: stand-ins for the start and stop of the tick
// thread at client start and stop. Empty ones start and stop it.
struct ClientStartSeams {
    std::function<int()> tick_start;
    std::function<int()> tick_stop;
};
ClientStartSeams& Client_Start_Seams();

// 0, or the error of the first failing step (logged).
int Client_Start(const ClientStartRequest& request);
// The network stop's result when not 0, else the TFTP stop's.
int Client_Stop();
// Runs the recovery of code; other codes do nothing.
void Client_Recover(uint32_t code);
// 0 in ClientState 1 and 16, else 1.
int Client_Can_Interrupt();
void Client_Reset_Screen();
// 1 when the switch to the saved session was started, else 0.
int Client_Fast_Session_Restart();
// Arms the restart countdown (ClientState 26) when restarts are enabled.
void Client_Set_Restart_Pending();
void Client_Minimize();
// Hands the voice grammar to the main frame when voice is enabled.
void Client_Start_Voice();

// session.ini's two sessions.
void Session_Load_Active(int keep_size);
int Session_Apply_Size(int log);
int Session_Set_Active(int target);
// Shows the session id's state in the server list, when there is one.
void Session_Show_Selection(const char* id);
