/*
 * Starts and stops the client's engine, recovers the network after a failed connect and moves the
 * client between its two sessions. The start resets the client record, loads the settings into it
 * and brings up devices, network, TFTP and tables in turn, ending at the first error it checks
 * for; the stop takes the running parts down. The record is shared with the run loop, whose states
 * call the recovery, the screen reset and the fast session restart. The session functions at the
 * end keep session.ini's rows, the record's session number and font size, and the connection's
 * session id in step.
 */
#include "engine/client_start.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basecode/colors.h"
#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "basecode/servers.h"
#include "basecode/session_identity.h"
#include "basecode/settings_table.h"
#include "basecode/ui_texts.h"
#include "basecode/voice_link.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzwinapi.h"
#include "display/display_msg.h"
#include "display/screen_output.h"
#include "engine/client_thread.h"
#include "engine/device.h"
#include "engine/host_lookup.h"
#include "engine/script_control.h"
#include "network/connect.h"
#include "network/file_crcs.h"
#include "network/net_pump.h"
#include "network/net_start.h"
#include "network/packet_transport.h"
#include "network/server_address.h"
#include "network/service_loop.h"
#include "network/session_end.h"
#include "network/session_link.h"
#include "network/session_query.h"
#include "network/tftp_daemon.h"
#include "network/tile_commands.h"
#include "network/udp_sockets.h"
#include "platform/clock.h"
#include "platform/device_hooks.h"
#include "platform/device_platform.h"
#include "platform/file_layer.h"
#include "platform/system_actions.h"
#include "platform/window_port.h"
#include "printer/printer.h"
#include "qvspeech/speech_client.h"

namespace {

// A session id and its terminator.
constexpr size_t Session_Id_Bytes = SESSION_ID_CHARS + 1;

constexpr uint32_t Screen_Reset_Cols = 80;
constexpr int Screen_Reset_Rows_Max = 24;

constexpr int Host_Mode_No_Fsr = 2;
constexpr int Host_Mode_Needs_134 = 1;
// The host's protocol mode and its multi-session grant: no service the host sends sets them,
// so the mode stays the unknown 0 (a fast restart is allowed) and the grant stays off.
constexpr int Host_Protocol_Mode = 0;
constexpr bool Host_Grants_Multi_Session = false;

ClientStartSeams& Seams() {
    static ClientStartSeams seams;
    return seams;
}

int Tick_Start() {
    return Seams().tick_start ? Seams().tick_start() : Device_Timer_Start();
}

int Tick_Stop() {
    return Seams().tick_stop ? Seams().tick_stop() : Device_Timer_Stop();
}

const char* Outcome(bool ok) {
    return ok ? "success" : "failed";
}

// The numeric value of a session id; ids that are not hexadecimal count as none.
unsigned long Id_Value(const char* id) {
    // Text that cannot be read gives 0, the same as the id 00000. Comparing values instead of text
    // also makes ids equal that differ in letter case or leading zeros: 000ab and AB are both 171.
    return std::strtoul(id, nullptr, 16);
}

std::string Read_Session_Id(int row) {
    // Filled with zeros first, so the text is terminated even if the read stores nothing.
    char id[Session_Id_Bytes] = {};
    Session_Ini_Get_String(row, id, sizeof(id));
    return id;
}

int Setting_Int(int row) {
    return Config_Memory(row).value;
}

void Pump_Step() {
    System_Run_Net_State();
}

void Recalculate_Screen_Size() {
    Post_To_Frame(UWM_RECALCULATE_SCREEN_SIZE);
}

SizeRecord Session_Size() {
    return SizeRecord{Screen_Session_Rows(), Screen_Session_Cols()};
}

void Set_Session_Size(const SizeRecord& size) {
    Screen_Set_Session_Rows(size.rows);
    Screen_Set_Session_Cols(size.cols);
}

void Delete_Session_Ini() {
    // Demo mode refuses every settings write; removing the file would be one.
    if (Ini_Get_Demo_Mode() != 0) return;
    // The slot of the session id row names the file; deleting it takes the rows of both sessions.
    Platform_File_Delete(Ini_Slot_Path(Session_Ini_Row(SESSION_ROW_ID)->slot));
}

void Write_Screen_Text(UiText n) {
    Display_Write_Tty(Get_Text(n));
}

// The screen reports completion whatever the outcome; whether the renewal worked is told only in
// the log.
void Recover_Renew() {
    Write_Screen_Text(UI_TEXT_DHCP_RENEWING);
    Pump_Step();
    const bool ok = Platform_System_Actions().Renew_Address();
    Log_Info("DHCP renew...%s.\n", Outcome(ok));
    Write_Screen_Text(UI_TEXT_COMPLETED);
}

bool Server_Address_Known(uint32_t address) {
    // Two values stand for no address: 0 when none is configured and NET_ADDRESS_NONE when a name
    // did not resolve.
    return address != 0 && address != NET_ADDRESS_NONE;
}

}  // namespace

ClientRecord& Client_Record() {
    static ClientRecord record;
    return record;
}

// The record is a static that outlives a stop, so a second start in the same process must not find
// the deadlines, retries and flags of the last run. A new field that has to start fresh needs its
// line here.
void Client_Record_Reset() {
    ClientRecord& r = Client_Record();
    r.auto_connect = 0;
    r.always_connect = 0;
    r.auto_exit = 0;
    r.run_echo = 0;
    r.radius_login = 0;
    r.app_lockdown = 0;
    r.qvo_dm_startup = 0;
    r.scanner_as_wedge = 0;
    r.show_banner = true;
    r.script_request = false;
    r.script_retry_flag = false;
    r.script_retries = 0;
    r.echo_at_start = false;
    r.network_wait_deadline.reset();
    r.restart_deadline.reset();
    r.dot_deadline.reset();
    r.dot_count = 0;
    r.wait_progress = false;
    Client_Set_Gui_Mode(false);
    r.screen_size_flag = false;
    r.restart_enabled = true;
    r.renegotiate_pending = false;
    r.session_number = 1;
    r.font_size = 0;
    r.saved_font_size = 0;
    r.screen_reset_logged = false;
    r.always_in_range = 0;
    r.sync_timeout = 0;
    r.configured_size = SizeRecord{};
    r.current_size = SizeRecord{};
}

// Takes copies of the settings that the engine may change while it runs. Clearing auto_connect
// after its use, for example, changes the record and not the loaded configuration.
void Client_Record_Load_Copies() {
    const std::shared_ptr<const WorkingConfig> w = Config_Working();
    ClientRecord& r = Client_Record();
    r.auto_connect = w->auto_connect;
    r.always_connect = w->always_connect;
    r.auto_exit = w->auto_exit;
    r.run_echo = w->run_echo;
    r.radius_login = w->radius_login;
    r.app_lockdown = w->app_lockdown;
    r.qvo_dm_startup = w->qvo_dm_startup;
    r.scanner_as_wedge = w->scanner_as_wedge;
    r.always_in_range = w->always_in_range;
    r.sync_timeout = static_cast<int16_t>(w->sync_timeout);
    r.session_number = w->session_number;
    r.font_size = w->font_size;
    // Taken from the setting's own row: Session_Load_Active returns to this font when there is no
    // alternate session.
    r.saved_font_size = Setting_Int(CFG_FONT_SIZE);
    r.configured_size = SizeRecord{w->fixed_rows_session1, w->fixed_cols_session1};
    r.current_size = SizeRecord{w->fixed_rows_session2, w->fixed_cols_session2};
}

ClientStartSeams& Client_Start_Seams() {
    return Seams();
}

// ---- Start and stop ----

int Client_Start(const ClientStartRequest& request) {
    // Comes before the request and the settings are copied in, as it would wipe both.
    Client_Record_Reset();
    ClientRecord& r = Client_Record();
    DevicePlatform& device = Device_Platform();

    LoggerSettings log = Logger_Get_Settings();
    // Holds until the settings are loaded; the configured level replaces it further down.
    log.debug_proto = DEBUG_START;
    Logger_Set_Settings(log);
    Log_Open(request.backup_log, nullptr);
    r.script_request = request.startup_script;
    r.echo_at_start = request.echo_at_start;
    Device_Set_Cell_Count(Screen_Last_Row() + 1, Screen_Last_Col() + 1);

    Log_Info("*** Quorvantel v%s(%u) [%s] ***\n", Client_Version_Text, Client_Build_Number,
             QV_Build_Date());
    const std::string log_name = Log_Get_Name();
    if (!log_name.empty()) Log_Info("quorvant.log filename=\"%s\"\n", log_name.c_str());

    Config_Load_All(1);
    // Fetched after the load, so it holds the values just read. The shared pointer keeps this
    // configuration alive to the end of the start, even if another takes its place meanwhile.
    const std::shared_ptr<const WorkingConfig> w = Config_Working();
    log = Logger_Get_Settings();
    log.debug_proto = static_cast<uint32_t>(w->debug_proto);
    Logger_Set_Settings(log);
    Client_Record_Load_Copies();
    // A connect comes at once: its login's program sum is read meanwhile.
    if (r.auto_connect != 0 || r.always_connect != 0) Crc32_Program_File_Ahead();
    Sync_Init();
    device.Battery_Level();
    device.Init_Device();
    Platform_System_Actions().Set_Autostart(w->auto_run != 0);

    // From here on, a step whose result is checked returns its own code on failure and undoes
    // nothing that is already up; Client_Stop is what takes that down.
    if (const int rc = Device_Start(); rc != 0) {
        LOG_ERROR("Device_Start=%u\n", static_cast<unsigned>(rc));
        return rc;
    }

    Tick_Start();
    if (const int rc = device.Alloc_Udp_Buffers(); rc != 0) {
        LOG_ERROR("err: UDP Buffers failed=%d\n", rc);
        return rc;
    }

    Post_To_Frame(UWM_REPOST_WND_POS, 1);

    Service_Loop_Init();
    if (const int rc = Net_Start(); rc != 0) {
        LOG_ERROR("err: Net_Start()=%d\n", rc);
        return rc;
    }
    if (const int rc = start_tftpd(); rc != 0) {
        LOG_ERROR("err: start_tftpd()=%d\n", rc);
        return rc;
    }

    // Asked for ahead of the tables, because the first connect comes soon after the start and can
    // then find the address known.
    if (r.auto_connect != 0 || r.always_connect != 0) {
        Client_Resolve_Host(Connect_Get_Server_Text(), true);
    }

    if (const int rc = Servers_Load(); rc != 0) {
        LOG_ERROR("Servers_Load() = %u\n", static_cast<unsigned>(rc));
        return rc;
    }
    if (const int rc = Colors_Load(); rc != 0) {
        LOG_ERROR("Colors_Load() = %u\n", static_cast<unsigned>(rc));
        return rc;
    }
    if (const int rc = Connections_Load(1); rc != 0) {
        LOG_ERROR("Connections_Load() = %u\n", static_cast<unsigned>(rc));
        return rc;
    }

    // The request stands only if the script loads, which also allows connect retries. Without a
    // request auto_exit is dropped, so the client stays up when a session ends; with one it keeps
    // its configured value, even if the script does not load.
    if (r.script_request) {
        r.script_request = false;
        if (Load_Script(w->script_name.c_str()) == 0) {
            r.script_request = true;
            r.script_retry_flag = true;
        }
    } else {
        r.auto_exit = 0;
    }

    Platform_Radius_Active();
    Client_Start_Voice();
    device.Client_Started();
    return 0;
}

void Client_Start_Voice() {
    const std::shared_ptr<const WorkingConfig> w = Config_Working();
    if (w->voice_enabled == 0) return;
    if (!w->vangard_grammar_xml.empty()) {
        // The grammar is copied into the message, since a posted message may be handled after this
        // function has let go of the configuration.
        Post_To_Frame(UWM_VOICE_START, 0, 0, Make_Payload(std::string(w->vangard_grammar_xml)));
    } else if (Connections_In_Use() == 0) {
        LOG_ERROR("vvoice: no voice grammar defined!\n");
    }
}

int Client_Stop() {
    // The script is aborted before the network and the devices it may be using go down. The log is
    // closed last, so that each step before it can still write to it.
    Script_Abort(1);

    int result = 0;
    // TFTP was started after the network and is stopped before it. If the network never started,
    // neither is touched and the result is 0.
    if (Net_Is_Started() != 0) {
        result = Tftpd_Stop();
        // The network stop has no error of its own, so the TFTP stop's result stands.
        Net_Stop();
    }

    Stats_Print();

    Tick_Stop();
    Voice_Link().Terminate(VOICE_TERMINATE_ALL);
    Device_Stop();
    Printer_Release_Port();

    Log_Info("client terminated!\n");
    Connect_Shutdown();
    Log_Close();
    return result;
}

// ---- Recovery ----

namespace {

void Recover(uint32_t code) {
    // The code is the key value a failed connect handed back. An unknown one returns at once and
    // skips the settling pauses at the end.
    switch (code) {
        case CLIENT_RECOVER_POWER_CYCLE: {
            Write_Screen_Text(UI_TEXT_POWER_CYCLING);
            Pump_Step();
            SystemActions& actions = Platform_System_Actions();
            Log_Info("WLAN Adapter power down...%s.\n", Outcome(actions.Set_Radio_Power(false)));
            // Leaves the adapter off for a while before it is powered up again; the two outcomes
            // are logged separately.
            Engine_Sleep_Ms(Client_Radio_Off_Ms);
            Log_Info("WLAN Adapter power up...%s.\n", Outcome(actions.Set_Radio_Power(true)));
            Write_Screen_Text(UI_TEXT_COMPLETED);
            break;
        }
        case CLIENT_RECOVER_REBIND:
            Write_Screen_Text(UI_TEXT_REBINDING);
            Pump_Step();
            if (Device_Platform().Reset_Ip_Stack()) {
                Log_Info("Resetting IP/Stack...success.\n");
            } else {
                Log_Info("Resetting IP/Stack...failed.\n");
            }
            Write_Screen_Text(UI_TEXT_COMPLETED);
            // A new stack needs a new address.
            Recover_Renew();
            break;
        case CLIENT_RECOVER_RENEW:
            Recover_Renew();
            break;
        default:
            return;
    }
    // Gives the network time to come back before the next connect. The pump is stepped between the
    // pauses so that its state keeps moving, and a pause that returns false ends the wait early.
    for (int i = 0; i < Client_Recover_Settle_Steps; ++i) {
        Pump_Step();
        if (!Engine_Sleep_Ms(Client_Recover_Settle_Ms)) break;
    }
}

}  // namespace

// Wraps Recover, so that the flag is cleared on each of its return paths, the early one for
// unknown codes included.
void Client_Recover(uint32_t code) {
    Client_Record().recovering = true;
    Recover(code);
    Client_Record().recovering = false;
}

int Client_Can_Interrupt() {
    // Refuses in init, where the first destination is still being chosen, and in stop, where the
    // run is ending anyway.
    const int state = Client_Get_State();
    return state == CLIENT_INIT || state == CLIENT_STOP ? 0 : 1;
}

void Client_Reset_Screen() {
    // Cuts a wide screen down for servers below the wide-screen version. A screen of 132 columns
    // by 27 rows becomes 80 by 24, and one of 100 by 20 becomes 80 by 20; with 80 columns or fewer
    // nothing changes, whatever the rows.
    if (Connect_Get_Server_Version() >= Server_Version_Wide_Screen) return;
    const int cols = Screen_Last_Col() + 1;
    if (cols <= static_cast<int>(Screen_Reset_Cols)) return;
    const SizeRecord size{std::min(Screen_Last_Row() + 1, Screen_Reset_Rows_Max),
                          static_cast<int32_t>(Screen_Reset_Cols)};
    ClientRecord& r = Client_Record();
    // The reset can come with each connect, but it is logged once per client start.
    if (!r.screen_reset_logged) {
        r.screen_reset_logged = true;
        LOG_ERROR("client screen reset to %dx%d\n", size.cols, size.rows);
    }
    Set_Session_Size(size);
    Send_To_Frame(UWM_RECALCULATE_SCREEN_SIZE);
}

// Moves to the session whose id is set without a full disconnect. Returns 1 when the client is in
// that session, or 0 when the caller has to disconnect and connect in the normal way. The checks
// and the query come first, while the present link is still untouched.
int Client_Fast_Session_Restart() {
    Connect_Reset_Screen_State();

    const int version = Connect_Get_Server_Version();
    const int mode = Host_Protocol_Mode;
    const uint32_t address = Connect_Get_Server_Address();
    if (Config_Working()->fast_session_restart == 0 || version < Server_Version_Fsr ||
        mode == Host_Mode_No_Fsr || !Server_Address_Known(address) ||
        (mode == Host_Mode_Needs_134 && version < Server_Version_Fsr_Mode_1)) {
        return 0;
    }

    const std::string id = Connect_Get_Session_Id();
    if (id == Session_Id_None) {
        Log_Info("fsr: session '00000' does not exist\n");
        return 0;
    }

    Log_Info("fsr: session [%s] search...\n", id.c_str());
    bool found = false;
    // Asks up to Fsr_Query_Tries times, with a pause and a pump step before each try but the
    // first. A pause that is cut short gives up the restart.
    for (int attempt = 0; attempt < Fsr_Query_Tries; ++attempt) {
        if (attempt > 0) {
            if (!Engine_Sleep_Ms(Fsr_Query_Pause_Ms)) return 0;
            Pump_Step();
        }
        SessionQueryRecord query;
        Net_Session_Query(&query, id.c_str(), address, Connect_Get_Server_Port());
        if (query.status == SESSION_STATUS_FOUND) {
            found = true;
            break;
        }
    }
    if (!found) {
        Log_Info("fsr: session [%s] not found!\n", id.c_str());
        return 0;
    }

    char address_text[16];
    Net_Ip_To_Text(address_text, sizeof(address_text), address);
    Send_To_Frame(UWM_SHOW_LOGO);
    // The old session's link is gone from here on. If opening or starting the new one fails, the 0
    // sends the caller to the normal disconnect.
    Session_Link_Close_Session();
    const int reg_port = Session_Ini_Get_Int(SESSION_ROW_REG_PORT);
    Log_Info("fsr: session [%s] found at %s:%d\n", id.c_str(), address_text, reg_port);
    if (Session_Link_Open_Session(address, static_cast<uint16_t>(reg_port)) != 0) return 0;
    if (Net_Session_Start() != NET_START_SYNCHRONISED) return 0;

    // What was queued for another session (a switch) is not this one's; a restart of the same
    // session keeps it.
    Win_Input_Session_Begins(address, Connect_Get_Server_Port(), id);
    Speech_Drop_Host_Records();
    Sync_Reset(1);
    MnemonicRecord mnemonic{};
    // Servers from the reconnect version on have a mnemonic of their own for this; older ones get
    // the renegotiate mnemonic instead.
    mnemonic.code =
        version >= Server_Version_Reconnect_Mnemonic ? MNEMONIC_RECONNECT : MNEMONIC_RENEGOTIATE;
    Win_Send_Mnemonic(mnemonic, MbxSender::Program);
    Client_Set_State(CLIENT_SESSION);
    Win_Send_Display_Msg(Display_Msg_Clear_Page(0));
    Send_To_View(UWM_GUI_ENABLE);
    Pump_Step();
    Log_Info("fsr: attempting switch to session [%s]...\n", id.c_str());
    if (Connections_In_Use() > 0) Send_To_Frame(UWM_SET_CONNECTED, 1);
    if (version >= Server_Version_Fsr_Mode_1) {
        // Must not outlive this session: the run loop clears it at the session's end and after a
        // failed reconnect.
        Client_Record().renegotiate_pending = true;
        Post_To_Frame(UWM_FSR_TIMER_START, Fsr_Renegotiate_Timer_Ms);
    }
    Connect_Status_Hook(CONNECT_PHASE_HOST_DISCONNECT, DISCONNECT_REASON_FAST_RESTART);
    return 1;
}

void Client_Set_Restart_Pending() {
    ClientRecord& r = Client_Record();
    if (!r.restart_enabled) return;
    // State_Restart_Wait watches this deadline and posts the client's exit once it has passed.
    r.restart_deadline = Timer_Get_Ticks() + Client_Restart_Delay_Ticks;
    r.always_in_range = 1;
    r.sync_timeout = Client_Restart_Sync_Timeout;
    // Left at 2, a session end or an offline pass would go to host selection and away from the
    // restart.
    if (r.always_connect == 2) r.always_connect = 0;
    r.screen_size_flag = true;
    Client_Set_State(CLIENT_RESTART_WAIT);
}

void Client_Minimize() {
    Post_To_Frame(UWM_SYSTEM_RESTORE_2);
}

// ---- session.ini's two sessions ----

void Session_Load_Active(int keep_size) {
    // Takes up the alternate session that session.ini still names and makes it the first one.
    // Without an alternate only the font goes back to the saved size.
    ClientRecord& r = Client_Record();
    const std::string alternate = Read_Session_Id(SESSION_ROW_ALT_ID);
    // A session-gone code is used up here and leaves the connection's id as it is. Otherwise the
    // id is cleared, and it is set again below only if there is an alternate.
    if (Connect_Get_Disconnect_Code() == DISCONNECT_SESSION_GONE) {
        Connect_Set_Disconnect_Code(DISCONNECT_NONE);
    } else {
        Connect_Set_Session_Id(Session_Id_None);
    }
    if (!r.screen_size_flag && keep_size == 0) r.saved_font_size = Setting_Int(CFG_FONT_SIZE);

    if (Id_Value(alternate.c_str()) != 0) {
        r.session_number = 1;
        const int alternate_font = Session_Ini_Get_Int(SESSION_ROW_ALT_FONT_SIZE);
        // A stored size of 0 means the alternate has no font of its own, so the present one stays.
        const bool font_changes = alternate_font != 0 && alternate_font != r.font_size;
        // Without a server list nothing else in session.ini belongs to a live session: the
        // alternate's rows would go with the file.
        const bool forget = Servers_Valid_Count() == 0;
        // Done before the rows are written; in the other order the deletion would take the moved
        // session with it.
        if (forget) Delete_Session_Ini();
        {
            // The alternate moves to the first rows in one write: no reader or crash finds it
            // in neither.
            IniBatch move;
            // The alternate's old rows need clearing only if the file was kept; otherwise they
            // went with it.
            if (!forget) {
                Session_Ini_Set_String(SESSION_ROW_ALT_ID, Session_Id_None);
                Session_Ini_Set_Int(SESSION_ROW_ALT_NUMBER, 2);
            }
            Session_Ini_Set_String(SESSION_ROW_ID, alternate.c_str());
            Session_Ini_Set_Int(SESSION_ROW_NUMBER, 1);
            if (font_changes) Session_Ini_Set_Int(SESSION_ROW_FONT_SIZE, alternate_font);
        }
        if (font_changes) {
            r.font_size = alternate_font;
            Recalculate_Screen_Size();
        }
        Connect_Set_Session_Id(alternate.c_str());
    } else {
        r.font_size = r.saved_font_size;
        Recalculate_Screen_Size();
    }
    Session_Show_Selection(alternate.c_str());
}

void Session_Show_Selection(const char* id) {
    // The selection concerns the server list, so without one there is nothing to do. The primary
    // is chosen only when neither the given id nor the connection's own names a session.
    if (Servers_Valid_Count() == 0) return;
    Servers_Session_Action(SERVERS_SESSION_STORE_BOTH);
    if (std::strcmp(id, Session_Id_None) == 0 && Connect_Get_Session_Id() == Session_Id_None) {
        Servers_Session_Action(SERVERS_SESSION_USE_PRIMARY);
    }
}

int Session_Apply_Size(int log) {
    ClientRecord& r = Client_Record();
    // Returns 0 when the size flag is off, and 1 otherwise, even if nothing had to change. With
    // 24x80 configured and 27x132 current, session 1 found at 27x132 goes to 24x80, and session 2
    // found at 24x80 goes to 27x132; a session with a third size keeps it.
    if (!r.screen_size_flag) return 0;
    const SizeRecord current = r.current_size.load();
    if (r.configured_size == current) return 1;
    SizeRecord session = Session_Size();
    const int number = r.session_number.load();
    if (number == 1) {
        if (session == current) session = r.configured_size;
    } else {
        if (session == r.configured_size) session = current;
    }
    Set_Session_Size(session);
    if (log != 0) {
        Log_Info("active session(#%d) cols=%d, rows=%d\n", number, session.cols, session.rows);
    }
    return 1;
}

int Session_Set_Active(int target) {
    // Target 0 loads the session to begin with, 1 changes to the other session, and other values
    // are ignored.
    ClientRecord& r = Client_Record();
    if (target == 0) {
        if (r.screen_size_flag) Session_Apply_Size(1);
        Session_Load_Active(0);
        return 0;
    }
    if (target != 1) return 0;

    if (Connect_Get_Server_Version() < Server_Version_Multi_Session) {
        Log_Info("svr: multi-session not supported\n");
        return 0;
    }

    const std::string old_id = Connect_Get_Session_Id();
    const int old_number = r.session_number.load();
    std::string new_id = Read_Session_Id(SESSION_ROW_ALT_ID);
    int new_number = Session_Ini_Get_Int(SESSION_ROW_ALT_NUMBER);
    // Equal values, two empty ids included, mean there is no second session to go to. The switch
    // then carries no id and the number 1.
    if (Id_Value(new_id.c_str()) == Id_Value(old_id.c_str())) {
        new_id = Session_Id_None;
        new_number = 1;
    }

    Log_Info("active session=%s\n", new_id.c_str());
    // The two sessions' rows are swapped in one write: a reader or a crash never finds them
    // half swapped, and a slow disk is waited for once. Nothing in here waits for the window.
    IniBatch swap;
    // With session 1A as number 1 and the alternate 2B as number 2, the first rows end up with 2B
    // and 2, and the alternate rows with 1A and 1.
    Session_Ini_Set_String(SESSION_ROW_ALT_ID, old_id.c_str());
    Session_Ini_Set_Int(SESSION_ROW_ALT_NUMBER, old_number);
    Connect_Set_Session_Id(new_id.c_str());
    Session_Ini_Set_String(SESSION_ROW_ID, new_id.c_str());
    // Changed before the size is applied, because Session_Apply_Size chooses the size by this
    // number.
    r.session_number = new_number;
    if (r.screen_size_flag) Session_Apply_Size(1);
    Session_Ini_Set_Int(SESSION_ROW_NUMBER, new_number);
    // Only asks for the change: the run loop's State_Session_Switch then tries a fast restart or
    // disconnects and connects anew.
    Client_Set_State(CLIENT_SESSION_SWITCH);

    if (Host_Grants_Multi_Session && Config_Working()->fast_session_restart != 0) {
        const int reg_ip = Session_Ini_Get_Hex(SESSION_ROW_REG_IP);
        const int alt_reg_ip = Session_Ini_Get_Hex(SESSION_ROW_ALT_REG_IP);
        const int reg_port = Session_Ini_Get_Int(SESSION_ROW_REG_PORT);
        const int alt_reg_port = Session_Ini_Get_Int(SESSION_ROW_ALT_REG_PORT);
        Session_Ini_Set_Hex(SESSION_ROW_REG_IP, static_cast<uint32_t>(alt_reg_ip));
        Session_Ini_Set_Hex(SESSION_ROW_ALT_REG_IP, static_cast<uint32_t>(reg_ip));
        Session_Ini_Set_Int(SESSION_ROW_REG_PORT, alt_reg_port);
        Session_Ini_Set_Int(SESSION_ROW_ALT_REG_PORT, reg_port);
    }

    // The other session's font, else a size that differs from the current one.
    const int alternate_font = Session_Ini_Get_Int(SESSION_ROW_ALT_FONT_SIZE);
    int chosen = 0;
    if (alternate_font != 0) {
        chosen = alternate_font;
        if (alternate_font != r.font_size)
            Session_Ini_Set_Int(SESSION_ROW_FONT_SIZE, alternate_font);
    } else {
        const int setting_alternate = Setting_Int(CFG_ALTERNATE_FONT_SIZE);
        const int configured_alternate = Config_Working()->alternate_font_size;
        const int setting_font = Setting_Int(CFG_FONT_SIZE);
        // Without a stored font the switch goes back and forth between two sizes. With an
        // alternate of 10, both set and configured, and a saved font of 14, a session at 14 gets
        // 10 and one at 10 gets 14.
        if (configured_alternate != 0 && r.font_size != setting_alternate) {
            chosen = configured_alternate;
        } else if (r.font_size == setting_alternate) {
            const int saved = r.saved_font_size.load();
            // A saved font equal to the alternate would change nothing, so the font setting is
            // used in its place.
            chosen = setting_alternate == saved ? setting_font : saved;
        } else {
            chosen = setting_font;
        }
    }
    // Stores the font being left, for the switch back. It has to come after the row was read for
    // the choice above and before r.font_size changes.
    Session_Ini_Set_Int(SESSION_ROW_ALT_FONT_SIZE, r.font_size);
    // Ends the batch before the window is told of the new size and the server list is updated.
    swap.Commit();
    r.font_size = chosen;
    Recalculate_Screen_Size();

    Session_Show_Selection(new_id.c_str());
    Event_Signal(EVENT_ID_CLIENT_START);
    return 0;
}
