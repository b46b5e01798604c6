/*
 * Runs one whole connect to the server, step by step on the caller's thread. It resets the last
 * session's state, waits for the network, sends the login over a connect socket, opens a session
 * socket to the address in the answer and registers there. Only then is the session stored, the
 * log renamed and the client marked connected. One ConnectRecord carries the addresses, port and
 * session id from step to step, and a failure returns its error code at once, so later steps may
 * rely on the earlier ones.
 */
#include "network/connect.h"

#include <cstring>
#include <string>
#include <utility>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/engine_link.h"
#include "basecode/engine_state.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/printer_link.h"
#include "basecode/servers.h"
#include "basecode/session_identity.h"
#include "basecode/settings_table.h"
#include "basecode/ui_texts.h"
#include "basecode/wkzwinapi.h"
#include "display/display_msg.h"
#include "display/screen_output.h"
#include "encryption/session_cipher.h"
#include "network/connect_waits.h"
#include "network/file_crcs.h"
#include "network/host_record.h"
#include "network/login_records.h"
#include "network/net_pump.h"
#include "network/net_start.h"
#include "network/out_of_range.h"
#include "network/packet_transport.h"
#include "network/server_address.h"
#include "network/session_end.h"
#include "network/session_link.h"
#include "network/sync_manager.h"
#include "network/tile_commands.h"
#include "network/udp_sockets.h"
#include "platform/device_hooks.h"

namespace {

// Empty until an observer is set; the connect tests it before calling.
std::function<void()> g_login_observer;

// The log name's characters that carry the session id.
constexpr size_t Log_Name_Id_Offset = 11;

// A script that set the device identity names the log after the session.
void Rename_Log(const char* session_id) {
    std::string name = Connect_Get_Script_Log_Name();
    // The id replaces SESSION_ID_CHARS characters from index 11 on. A shorter name, the empty one
    // included, has no room for it, and the log then stays open under its present name.
    if (name.size() < Log_Name_Id_Offset + SESSION_ID_CHARS) return;
    name.replace(Log_Name_Id_Offset, SESSION_ID_CHARS, session_id, SESSION_ID_CHARS);
    Log_Close();
    // A stop still reopens the log: the stop itself is logged.
    Engine_Sleep_Ms(Connect_Log_Reopen_Ms);
    Log_Open(false, name.c_str());
}

}  // namespace

void Connect_Set_Login_Observer(std::function<void()> observer) {
    g_login_observer = std::move(observer);
}

// With silent 0 the progress is written to the screen; otherwise the same steps run without that
// text. key is passed to the waits that a key may end, and may be null.
int Connect_Host(int silent, KeyCode* key) {
    const auto cfg = Config_Working();
    ConnectRecord r;
    r.silent = silent;

    Pspace_Set_Tile_Cmd_Handler(&Connect_Send_Tile_Cmd);
    Pspace_Reset();
    Connect_Reset_Screen_State();
    Connect_Set_In_Progress(true);
    Net_Unblock_Rx();
    Printer_Link().Close_Handles();
    Display_Select_Page(0);
    Crypt_Clear_Blowfish_Keyed();
    // A login must leave plain even after a session that ran enciphered.
    Crypt_Set_Mode(CRYPT_MODE_OFF);
    // Cleared before the first wait, so a disconnect asked for in the last session does not count
    // against this connect.
    User_Disconnect_Flag = false;

    const std::string server = Connect_Get_Server_Text();
    r.server_port = Connect_Get_Server_Port();
    // The address is worked out here but judged only after the network waits and the connect's log
    // lines, where an unusable one ends the attempt.
    r.server_address = Connect_Target_Address(server);
    if (silent == 0) {
        Display_Printf("%s=%s\n", Get_Text(UI_TEXT_SERVER), server.c_str());
        Display_Printf("%s=%u\n", Get_Text(UI_TEXT_PORT), static_cast<unsigned>(r.server_port));
        char retry[64];
        if (Servers_Retry_Line(retry, sizeof(retry))) Display_Write_Tty(retry);
    }

    if (Connect_Wait_Ip_Stack(1, key) != 0) {
        Log_Info("GPRS: Timeout waiting for connect\n");
        // The code tells whether the caller passed a place for a key, not whether one was pressed.
        return key != nullptr ? CONNECT_ERR_GPRS_KEY : CONNECT_ERR_GPRS;
    }
    if (cfg->radius_login != 0) {
        const int rc = Connect_Radius_Login(silent, key);
        if (rc != 0) {
            if (silent == 0) Display_Write_Tty("\n");
            return rc;
        }
    }
    // A checksum of 0 counts as not yet calculated, so a later connect normally skips the slow
    // pass over the program file.
    if (Connect_Program_Crc() == 0) {
        if (silent == 0) Display_Printf("%s\n", Get_Text(UI_TEXT_CALCULATING_CRC));
        Crc32_Program_File();
    }
    // The companion's checksum is needed only when the companion is configured to start.
    if (Connect_Companion_Crc() == 0 && cfg->qvo_dm_startup != 0) {
        if (silent == 0) Display_Printf("%s\n", Get_Text(UI_TEXT_CALCULATING_DM_CRC));
        Crc32_Companion_File();
    }
    if (silent == 0) {
        Display_Write_Tty(Get_Text(UI_TEXT_CONNECTING));
        Display_Write_Tty(".");
        // The column counts from 1 and points just past the first dot: a text of 10 characters
        // puts that dot in column 11 and the next in column 12.
        Connect_Set_Dot_Column(static_cast<int>(std::strlen(Get_Text(UI_TEXT_CONNECTING))) + 2);
    }

    Connect_Set_Disconnect_Reason(DISCONNECT_REASON_NONE);
    Connect_Status_Hook(CONNECT_PHASE_STARTING, 0);
    Log_Info("------- host connect -------\n");
    Log_Info("connect: h=%s, p=%u\n", server.c_str(), static_cast<unsigned>(r.server_port));
    // Both 0 and NET_ADDRESS_NONE mean that the server text gave no address; port 0 is refused
    // with them, before any socket is opened.
    if (r.server_address == 0 || r.server_address == NET_ADDRESS_NONE || r.server_port == 0) {
        Log_Info("err: no server address for \"%s\"\n", server.c_str());
        Connect_Status_Hook(CONNECT_PHASE_FAILED, CONNECT_FAILED_SOCKET);
        return CONNECT_ERR_UNRESOLVED;
    }

    if (Radio_Wait_In_Range() != 0) {
        Connect_Status_Hook(CONNECT_PHASE_FAILED, CONNECT_FAILED_ABORT);
        return CONNECT_ERR_OUT_OF_RANGE;
    }

    // Reliable mode is off for the login and registration exchange and comes on once the session
    // stands.
    Net_Set_Reliable(0);
    const std::string server_text = Net_Ip_Text(r.server_address);
    const int ping_ticks = cfg->connect_ping_timeout;
    Log_Info("ping host: %s\n", server_text.c_str());
    Log_Info("ping: timeout=%d(ms)\n", ping_ticks * static_cast<int>(Connect_Ping_Ms_Per_Tick));
    // The ping is a diagnostic: a failure is logged and the connect goes on. In GPRS mode the ping
    // is still sent but its failure is not logged.
    if (Net_Ping_Host(r.server_address, static_cast<uint32_t>(ping_ticks)) == 0 &&
        !Connect_Gprs_Mode())
        Log_Info("ping: failed dest IP=%s\n", server_text.c_str());

    const std::string own = Net_Ip_Text(Net_Get_Client_Ip());
    Log_Info("client ip=%s\n", own.c_str());
    if (const int rc = Session_Link_Open_Connect(r.server_address, r.server_port); rc != 0) {
        Connect_Status_Hook(CONNECT_PHASE_FAILED, CONNECT_FAILED_SOCKET);
        if (silent != 0) return CONNECT_ERR_CONNECT_SOCKET;
        Log_Info("err: Net_Open_Connect()=%d\n", rc);
        return CONNECT_ERR_CONNECT_SOCKET;
    }

    HostRecord login;
    if (Connect_Build_Login(login.text, sizeof(login.text), &login.length, own.c_str()) != 0) {
        // The connect socket is already open at this point, so a login that cannot be built has to
        // close it before leaving.
        Net_Close_Connect();
        Connect_Status_Hook(CONNECT_PHASE_FAILED, CONNECT_FAILED_SOCKET);
        return CONNECT_ERR_CONNECT_SOCKET;
    }
    // The observer runs after the login is built and before it is sent, so it is not called for an
    // attempt that failed earlier.
    if (g_login_observer) g_login_observer();
    // An answer may come, and be dropped, in the pass right after the login leaves.
    Net_Sock_Get_Drops(&r.foreign_before, nullptr);
    Net_Send_Data(login.text, static_cast<int>(login.length));
    System_Run_Net_State();
    // The wait receives the whole record: the session address, port and id used from here on are
    // read from it, so nothing below may run before it succeeds.
    if (int rc = Connect_Wait_Answer(&r, key); rc != 0) {
        Connect_Status_Hook(CONNECT_PHASE_FAILED, rc == CONNECT_ERR_ABORTED
                                                      ? CONNECT_FAILED_ABORT
                                                      : CONNECT_FAILED_ANSWER);
        // The status hook has already reported the original cause; only the returned code changes
        // to the RADIUS error when a RADIUS login was in use.
        if (Connect_Take_Radius_Used()) rc = CONNECT_ERR_RADIUS;
        return rc;
    }

    if (const int rc = Session_Link_Open_Session(r.session_address, r.session_port); rc != 0) {
        Connect_Status_Hook(CONNECT_PHASE_FAILED, CONNECT_FAILED_SOCKET);
        if (silent != 0) return CONNECT_ERR_SESSION_SOCKET;
        Log_Info("err: Net_Open_Session()=%d\n", rc);
        return CONNECT_ERR_CONNECT_SOCKET;
    }
    // Nothing is due before the registration leaves: a step that waited would sleep to the
    // next tick.
    Net_Pump_Pass();
    if (silent == 0) {
        char line[64];
        Ui_Text_Format(line, sizeof(line), UI_TEXT_REGISTER_PORT, static_cast<int>(r.session_port));
        Display_Write_Tty(line);
        int column = 0;
        // The cursor is read back because the length of the formatted line depends on the port;
        // the next dots continue from there.
        Display_Get_Cursor(&column, nullptr);
        Connect_Set_Dot_Column(column);
    }

    HostRecord activate;
    // The activation carries the session id from the login's answer and is the first record sent
    // after the session socket opens.
    Record_Format_Activate(activate.text, sizeof(activate.text), &activate.length, r.session_id);
    Net_Send_Data(activate.text, static_cast<int>(activate.length));
    Connect_Status_Hook(CONNECT_PHASE_REGISTERING, 0);
    if (const int rc = Connect_Wait_Registration(&r, key); rc != 0) {
        Connect_Status_Hook(CONNECT_PHASE_FAILED, rc == CONNECT_ERR_ABORTED
                                                      ? CONNECT_FAILED_ABORT
                                                      : CONNECT_FAILED_REGISTRATION);
        return rc;
    }

    Engine_Link().Device_Activity();
    Crypt_Clear_Blowfish_Keyed();
    // The comparison must come before the new id is stored, or the two would always be equal and
    // the tile target would never be set for a new session.
    if (Connect_Get_Session_Id() != r.session_id) Connect_Set_Tile_Target(2);
    Connect_Set_Session_Id(r.session_id);
    // Before the window hears of the connect: what it queues then is this session's.
    Win_Input_Session_Begins(r.server_address, r.server_port, r.session_id);
    Log_Info("session-active=%s\n", r.session_id);
    Engine_Link().Apply_Session_Size();
    {
        // The session's records go to each file in one write.
        IniBatch batch;
        Session_Ini_Set_String(SESSION_ROW_ID, r.session_id);
        // The registration address and port are saved only when fast restart is configured and the
        // server is newer than Server_Version_Fast_Restart; a server of exactly that version does
        // not count.
        if (cfg->fast_session_restart != 0 &&
            Connect_Get_Server_Version() > Server_Version_Fast_Restart) {
            Session_Ini_Set_Hex(SESSION_ROW_REG_IP, r.session_address);
            Session_Ini_Set_Int(SESSION_ROW_REG_PORT, r.session_port);
        }
        Servers_Session_Action(SERVERS_SESSION_STORE);
        Connections_Session_Action(CONNECTIONS_SESSION_STORE);
    }
    // Its pause holds no lock the window side may need.
    Rename_Log(r.session_id);
    if (silent == 0) Display_Printf("%s\n", Get_Text(UI_TEXT_SAVING_SESSION));
    // Comes after the batch's scope has closed, so the session's records are written before the
    // files are made persistent.
    Platform_Persist_Files(0);
    if (silent == 0) Display_Printf("%s\n", Get_Text(UI_TEXT_DONE));

    // The connected state is set only after the session is stored and registered; each failure
    // above returns without reaching it.
    Client_Set_Connected(true);
    Session_Switch_Pending = false;
    Net_Set_Reliable(1);
    Sync_Reset(0);
    Win_Send_Display_Msg(Display_Msg_Connected(true));
    Platform_Set_Connect_Flag(0);
    // The session starts plain, whatever mode was set since the reset at the top.
    Crypt_Set_Mode(CRYPT_MODE_OFF);
    Connect_Status_Hook(CONNECT_PHASE_CONNECTED, 0);
    Connect_Status_Hook(CONNECT_PHASE_RUNNING, 0);
    return 0;
}
