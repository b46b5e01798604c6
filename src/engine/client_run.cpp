/*
 * Drives the client through its life as a state machine: a pass reads the state, runs the function
 * for it, and that function usually stores the next state. A connect goes from net start through
 * pre-connect, and through a network wait while a name is unresolved, to connect and then the
 * session; session end leads to a new connect, to host selection, to ready or to the stop. The
 * state functions share the client record, the last disconnect code, which tells a later state why
 * the previous session ended, and User_Disconnect_Flag, which holds back automatic connects. While
 * a session or a script runs, the engine pass polls the input and service tasks in a fixed order.
 */
#include "engine/client_run.h"

#include <string>
#include <utility>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/input_order.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "basecode/servers.h"
#include "basecode/settings_table.h"
#include "basecode/ui_texts.h"
#include "basecode/voice_link.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzlib.h"
#include "basecode/wkzwinapi.h"
#include "display/display_msg.h"
#include "display/gui_items.h"
#include "display/screen_output.h"
#include "engine/background_task.h"
#include "engine/client_start.h"
#include "engine/client_thread.h"
#include "engine/echo_run.h"
#include "engine/host_lookup.h"
#include "engine/key_waits.h"
#include "engine/keyboard_task.h"
#include "engine/mnemonics.h"
#include "engine/mouse_task.h"
#include "engine/scan_send.h"
#include "engine/script_control.h"
#include "engine/server_choice.h"
#include "network/connect.h"
#include "network/connect_waits.h"
#include "network/net_pump.h"
#include "network/net_start.h"
#include "network/out_of_range.h"
#include "network/service_loop.h"
#include "network/session_end.h"
#include "network/tftp_daemon.h"
#include "network/udp_sockets.h"
#include "platform/clock.h"
#include "platform/companion_driver.h"
#include "platform/device_hooks.h"
#include "platform/device_platform.h"
#include "platform/host_resolver.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"
#include "qvspeech/speech_client.h"
#include "scanner/scanner.h"

namespace {

// With the pause below, a driver that stays in reset holds up the pre-connect for about five
// seconds (5 x 1000 ms); after that the connect goes on regardless.
constexpr int Companion_Checks = 5;
constexpr uint32_t Companion_Check_Ms = 1000;

// A session switch waits this long for the resolver to know the address.
constexpr int Switch_Address_Checks = 10;
// Ten checks of 100 ms: after about a second the switch goes on even if the address is still
// unknown.
constexpr uint32_t Switch_Address_Check_Ms = 100;

// From this disconnect code up, State_Ready brings up the screen in GUI mode, so that the user
// sees why the session ended.
constexpr int Disconnect_Shows_Screen = 100;
constexpr uint32_t Show_Screen_Extended = 0x10000;
constexpr WPARAM Menu_Enable = 0;
constexpr WPARAM Menu_Grey = 5;
constexpr uint32_t Restart_Beep_Gap_Ms = 250;
constexpr uint32_t Restart_Final_Pause_Ms = 1500;
constexpr uint32_t Warning_Beep_Gap_Ms = 250;
constexpr int Warning_Box_Page = 2;

std::function<void(int)> g_observer;
std::function<int(int, KeyCode*)> g_connect_stand_in;

ClientRecord& Rec() {
    return Client_Record();
}

// A deadline equal to the present tick already counts as reached.
bool Reached(uint32_t deadline) {
    return Timer_Get_Ticks() >= deadline;
}

void Pump() {
    System_Run_Net_State();
}

// The logo screen, painted by the main frame.
void Paint_Logo() {
    Send_To_Frame(UWM_SHOW_LOGO);
}

int Connect(int silent, KeyCode* key) {
    return g_connect_stand_in ? g_connect_stand_in(silent, key) : Client_Connect_Host(silent, key);
}

// A missing text becomes an empty string, because callers hand the result to %s, where a null
// pointer is undefined behaviour.
const char* Text(UiText n) {
    const char* text = Get_Text(n);
    return text != nullptr ? text : "";
}

void Send_Not_Connected() {
    Win_Send_Display_Msg(Display_Msg_Connected(false));
}

void Send_Clear_Page() {
    Win_Send_Display_Msg(Display_Msg_Clear_Page(0));
}

// The code outlives the session that set it: net start and pre-connect read it to tell a session
// switch from a fresh connect.
int Last_Code() {
    return Connect_Get_Disconnect_Code();
}

// Restarts the time allowed for resolving the host. State_Offline calls this on each pass, so time
// spent offline does not use up the wait of the next attempt.
void Set_Network_Wait_Deadline() {
    Rec().network_wait_deadline =
        Timer_Deadline_Ticks(static_cast<uint32_t>(Config_Working()->stats_timeout_ticks));
}

// Only a name can still gain an address by waiting; empty or numeric text cannot, so the network
// wait does not go on for those.
bool Text_Is_Name(const std::string& text) {
    return !text.empty() && !Platform_Is_Numeric_Host(text);
}

// The user cancelled, the engine is being stopped or the program closes.
bool Stop_Asked() {
    return Engine_Stop_Requested();
}

// Runs the echo test to its end before a session ends or switches. A test still sending
// is ended first: its answers can no longer come, so it would never end by itself.
void Wait_Echo_Idle() {
    const int state = Echo_Test_Get_State();
    if (state != ECHO_TEST_IDLE && state < ECHO_TEST_END) Echo_Test_Set_State(ECHO_TEST_END);
    // No pass runs while this loop blocks, so it has to step the test itself. A stop request
    // leaves the loop with the test unfinished.
    while (Echo_Test_Get_State() != ECHO_TEST_IDLE && !Stop_Asked()) {
        Echo_Test_Step();
        Engine_Sleep_Ms(Client_Idle_Sleep_Ms);
        Echo_Test_Step();
    }
}

// ---- States ----

void State_Init() {
    // Picks the first destination in order of precedence: auto connect, then a requested script,
    // then always connect, and ready when none applies.
    ClientRecord& r = Rec();
    if (r.auto_connect != 0) {
        // Used up at once, in the record and in the setting: with connections in use the state
        // stays at init, and the next pass would otherwise enter this branch again.
        r.auto_connect = 0;
        Config_Set_String(CFG_AUTO_CONNECT, "0");
        if (Connections_In_Use() > 0) {
            Send_To_Frame(UWM_FRAME_F226);
            if (r.always_connect == 0) Post_Command_To_Frame(ID_SWITCH_SESSION);
            return;  // the next pass goes on below
        }
        Client_Set_State(CLIENT_NET_START);
        Paint_Logo();
        return;
    }
    // A pending echo run goes first. The script request then stays set, and Connected starts the
    // script once a session is up.
    if (r.run_echo == 0 && r.script_request) {
        if (!Script_Is_Running()) {
            Script_Start();
            r.script_request = false;
            r.script_retries = Client_Script_Connect_Retries;
        }
        Client_Set_State(CLIENT_SCRIPT);
        return;
    }
    if (r.always_connect != 0) {
        if (Connections_In_Use() > 0) {
            // With a connection already in use no further one is made. The flag keeps
            // State_Offline from moving on to host selection by itself when always_connect is 2.
            User_Disconnect_Flag = true;
            Send_To_Frame(UWM_FRAME_F226);
            Post_To_Frame(UWM_SESSION_MUTEX_SYNC);
            Client_Set_State(CLIENT_READY);
        } else {
            Client_Set_State(CLIENT_SELECT_HOST);
        }
        return;
    }
    Client_Set_State(CLIENT_READY);
}

void State_Script() {
    // A running script gets the same engine pass as a session, and Script_Run in that pass is what
    // advances it. Once it has ended, the client falls back to ready.
    if (!Script_Is_Running()) {
        Client_Set_State(CLIENT_READY);
        return;
    }
    Client_Engine_Pass();
}

void State_Ready() {
    // A state of one pass: it returns the window, menus and page to what they are without a
    // session and hands over to offline, where the client rests.
    ClientRecord& r = Rec();
    r.show_banner = true;
    Set_Demo_Mode(0);
    Post_To_Frame(UWM_SYSTEM_RESTORE_2);
    Client_Set_State(CLIENT_OFFLINE);
    Send_Clear_Page();
    if (Client_Gui_Mode() && Last_Code() >= Disconnect_Shows_Screen)
        Post_To_Frame(UWM_SHOW_SCREEN, 0, Show_Screen_Extended);
    Post_To_Frame(UWM_TOOLS_MENU_ENABLE, Menu_Enable);
    Post_To_Frame(UWM_QUIT_SESSION_MENU, Menu_Grey);
    Post_To_Frame(UWM_REPOST_WND_POS, 1);
}

void State_Select_Host() {
    if (System_Shutdown_Requested() != 0) {
        Client_Set_State(CLIENT_STOP);
        return;
    }
    Gui_State_Clear();
    const uint32_t address = Client_Resolve_Host(Connect_Get_Server_Text(), false);
    const int next = Servers_Select_Menu(address != NET_ADDRESS_NONE ? 1 : 0);
    // The menu's result is itself the next state. Shutdown is tested again afterwards, so that a
    // request made while the menu was up is not lost to that state.
    Client_Set_State(next);
    if (System_Shutdown_Requested() != 0) Client_Set_State(CLIENT_STOP);
}

void State_Offline() {
    // No session takes input while offline: what is left from the last one, or was queued
    // since, would otherwise reach the next.
    Win_Drop_Session_Input();
    Pump();
    Tftpd_Poll();
    // The value 2 leads from offline back to host selection without the user; other non-zero
    // values do so only at the start and after a failed connect.
    if (Rec().always_connect == 2 && !User_Disconnect_Flag.load())
        Client_Set_State(CLIENT_SELECT_HOST);
    Set_Network_Wait_Deadline();
    Background_Task();
}

void State_Net_Start() {
    ClientRecord& r = Rec();
    Set_Network_Wait_Deadline();
    // A new attempt cancels the user's earlier disconnect. Left set, the flag would make the
    // network wait give up at the first address that is not yet known.
    User_Disconnect_Flag = false;
    Gui_State_Clear();
    Platform_Gprs_Connect();
    const int code = Last_Code();
    // A session switch is not shown as a lost connection, since the next session follows at once.
    if (code != DISCONNECT_SESSION_SWITCH) Send_Not_Connected();
    if (r.script_retry_flag) Paint_Logo();
    Net_Start();
    // Success is judged by whether the network runs, not by the result of Net_Start. A failure
    // ends this attempt offline, from where always_connect 2 begins another.
    if (Net_Is_Started() == 0) {
        Log_Info("unable to connect. network not started.\n");
        Client_Set_State(CLIENT_OFFLINE);
        return;
    }
    if (r.always_connect == 0) Send_Clear_Page();
    if (code == DISCONNECT_SESSION_SWITCH) {
        Display_Printf("%s\n", Text(UI_TEXT_SWITCHING_SESSION));
        Display_Printf("%s\n", Text(UI_TEXT_DASHES));
        Display_Printf("%s\n", Text(UI_TEXT_RESOLVING_HOST));
    } else if (code == DISCONNECT_SWITCH_FAILED) {
        Display_Printf("%s\n", Text(UI_TEXT_TRANSFERRING_SESSION));
        Display_Printf("%s\n", Text(UI_TEXT_DASHES));
    }
    Client_Stop_Resolver(1);
    Client_Set_State(CLIENT_PRE_CONNECT);
}

// What a network wait that did not connect leaves behind; `state` is where it goes back to.
void Network_Wait_Failed(int result, int state, int scanner_flag) {
    ClientRecord& r = Rec();
    Platform_Close_Test_Scanner(scanner_flag);
    // With always_connect 2 and no disconnect by the user the state stays as it is, so the next
    // pass repeats the attempt. A give-up with servers in the list overrides both outcomes with
    // host selection.
    if (!(r.always_connect == 2 && !User_Disconnect_Flag.load())) Client_Set_State(state);
    if (result != CLIENT_WAIT_KEEP) Send_Not_Connected();
    if (result == CLIENT_WAIT_GIVE_UP && Servers_Valid_Count() > 0) {
        r.show_banner = true;
        Client_Set_State(CLIENT_SELECT_HOST);
    }
    Session_Switch_Pending = false;
    if (Client_Gui_Mode()) Post_To_Frame(UWM_TRAY_BALLOON, TRAY_ICON_CONNECT_FAILED);
}

void State_Pre_Connect() {
    // Prepares the connect: it waits out a driver reset, needs the radio in range and shows the
    // banner, then lets the network wait decide between connecting, waiting on and giving up.
    ClientRecord& r = Rec();
    User_Disconnect_Flag = false;
    Client_Set_Gui_Mode(false);
    Gui_State_Clear();
    Post_To_Frame(UWM_REPOST_WND_POS, 1);

    if (r.qvo_dm_startup != 0) {
        for (int i = 0; i < Companion_Checks && !Stop_Asked(); ++i) {
            if (Platform_Get_Qvo_Driver_State() != QVO_DRIVER_RESETTING) break;
            LOG_ERROR("qvorvexa driver: verify reset to=[%c]\n", QVO_DRIVER_RESETTING);
            Engine_Sleep_Ms(Companion_Check_Ms);
        }
    }
    Device_Services().Voice_Control(VOICE_SPEECH_ON);

    // Any non-zero result ends the attempt in ready. The code is cleared as well, so that the next
    // attempt is not taken for the rest of a session switch.
    if (Radio_Wait_In_Range() != 0) {
        Client_Set_State(CLIENT_READY);
        Connect_Set_Disconnect_Code(DISCONNECT_NONE);
        return;
    }

    // A switch runs without the banner and with the beeps muted; Connected turns the beeps on
    // again.
    bool mute = false;
    const int code = Last_Code();
    if (code == DISCONNECT_SWITCH_FAILED || code == DISCONNECT_SESSION_SWITCH) {
        mute = true;
    } else if (r.show_banner) {
        Display_Printf("%s v%s\n", Text(UI_TEXT_PRODUCT), Client_Version_Text);
        Display_Printf("%s\n", Text(UI_TEXT_DASHES));
        Display_Printf("%s\n", Text(UI_TEXT_INITIALIZING));
        // The state can be entered many times while a host does not resolve, so the banner is
        // shown once. Ready, the connect state and a give-up that leads to host selection arm it
        // again.
        r.show_banner = false;
    }
    Beep_Set_Muted(mute);

    // Stays 1 when the radio or GPRS link is not up and the network wait is skipped. That is none
    // of the CLIENT_WAIT_ values, so it counts as a failure but does not lead to host selection.
    int result = 1;
    if (Connect_Gprs_Mode()) {
        KeyCode key = 0;
        Connect_Wait_Ip_Stack(0, &key);
        if (Platform_Gprs_Is_Connected() != 0) {
            Set_Network_Wait_Deadline();
            result = Client_Network_Wait();
        }
    } else {
        if (Net_Get_State() == 0) Net_Set_State(Sync_Next_State());
        // The pass steps the state word; the connect it leads to need not wait for a tick.
        Net_Pump_Pass();
        if (Radio_In_Range() != 0 && Sync_Not_Showing_Oos()) result = Client_Network_Wait();
    }

    // The session-switch code is kept, because a failed wait can come back to this state, which
    // must then still leave out the banner and the beeps. Other codes have done their work by now.
    if (Last_Code() != DISCONNECT_SESSION_SWITCH) Connect_Set_Disconnect_Code(DISCONNECT_NONE);

    if (result == CLIENT_WAIT_CONNECT) {
        Client_Set_State(CLIENT_CONNECT);
    } else if (result == CLIENT_WAIT_KEEP) {
        Client_Set_State(CLIENT_WAIT_NETWORK);
    } else {
        Network_Wait_Failed(result, CLIENT_READY, 1);
    }
}

void State_Wait_Network() {
    // Makes one check per pass. A failure returns to pre-connect, unless always_connect 2 repeats
    // the wait or a server list leads to host selection.
    const int result = Client_Network_Wait();
    if (result == CLIENT_WAIT_CONNECT) {
        Client_Set_State(CLIENT_CONNECT);
    } else if (result != CLIENT_WAIT_KEEP) {
        Network_Wait_Failed(result, CLIENT_PRE_CONNECT, 0);
    }
}

void Connected() {
    // Brings up what a new session needs. A successful reconnect does not come here: it only sets
    // the session state and resets the screen.
    ClientRecord& r = Rec();
    Client_Reset_Screen();
    Client_Set_State(CLIENT_SESSION);
    Device_Platform().Start_Devices();
    Beep_Set_Muted(false);
    if (r.run_echo != 0) {
        // Cleared first, so the test belongs to this connect alone and later ones do not repeat
        // it.
        r.run_echo = 0;
        Echo_Start_On_Connect();
    }
    if (!Client_Gui_Mode()) {
        Post_To_Frame(UWM_SWITCH_SESSION_MENU);
        Post_To_Frame(UWM_RESERVED_18E);
        if (r.screen_size_flag.load() && r.app_lockdown == 2)
            Post_To_Frame(UWM_RECALCULATE_SCREEN_SIZE, 1, 1);
    }
    // A script asked for before the connect takes the session over: the voice link is then neither
    // opened nor told of the connect. The request is used up here, so later sessions start without
    // it.
    if (r.script_request) {
        r.script_retries = Client_Script_Connect_Retries;
        if (!Script_Is_Running()) Script_Start();
        r.script_request = false;
        Client_Set_State(CLIENT_SCRIPT);
    } else {
        Post_To_Frame(UWM_VOICE_OPEN);
        Device_Services().Voice_Control(VOICE_LISTENING);
        Voice_Link().Announce_Event(VOICE_EVENT_CONNECTED);
        Post_To_Frame(UWM_VOICE_EVENT_PROMPT, VOICE_EVENT_CONNECTED);
    }
}

void State_Connect() {
    ClientRecord& r = Rec();
    r.show_banner = true;
    KeyCode key = 0;
    // On failure the key also serves as the recovery code for Client_Recover, which does nothing
    // for values it does not know.
    const int result = Connect(0, &key);
    // Tested before the result, so that even a connect that succeeded is handed to the stop state,
    // which takes it down, instead of becoming a session.
    if (System_Shutdown_Requested() != 0) {
        Client_Set_State(CLIENT_STOP);
        return;
    }
    if (result == 0) {
        Connected();
        return;
    }
    Set_Demo_Mode(0);
    // With the RADIUS login on, this failure starts again from net start, without a recovery and
    // without using up one of the script's retries.
    if (r.radius_login != 0 && result == CONNECT_ERR_RADIUS) {
        Log_Info("RADIUS: restarting connection...\n");
        Net_Print_Status();
        Client_Set_State(CLIENT_NET_START);
        return;
    }
    Client_Recover(key);
    Send_Clear_Page();
    Platform_Close_Test_Scanner(0);
    // Counts the failed connects of a script. From 6, the first six failures lower the count to 0
    // and keep the flag; the seventh finds 0 and clears it, which ends the automatic retries.
    if (r.script_retries > 0) {
        --r.script_retries;
    } else {
        r.script_retry_flag = false;
    }
    // The script's retry comes before host selection; ready ends the attempt and clears the
    // disconnect code. A result of CLIENT_CONNECT_RETRY then replaces whichever was chosen.
    int next;
    if (r.script_retry_flag) {
        next = CLIENT_NET_START;
    } else if (r.always_connect != 0 && !User_Disconnect_Flag.load()) {
        next = CLIENT_SELECT_HOST;
    } else {
        next = CLIENT_READY;
        Connect_Set_Disconnect_Code(DISCONNECT_NONE);
    }
    if (result == CLIENT_CONNECT_RETRY) next = CLIENT_PRE_CONNECT;
    Client_Set_State(next);
    if (next == CLIENT_READY) Send_Not_Connected();
    Session_Switch_Pending = false;
    Device_Platform().Client_State_Hook();
    if (User_Disconnect_Flag.load()) Post_To_Frame(UWM_TRAY_MAXIMIZE_EVENT, 1, 1);
}

void State_Reconnect() {
    // The old link and its speech records go before the silent connect, so that nothing of them is
    // carried into the resumed session.
    Net_Host_Disconnect();
    Speech_Drop_Host_Records();
    KeyCode key = 0;
    if (Connect(1, &key) == 0) {
        Client_Set_State(CLIENT_SESSION);
        Client_Reset_Screen();
        return;
    }
    Client_Recover(key);
    // The session could not be taken up again: what waited for it ends with it (the offline
    // screen drops its input).
    Rec().renegotiate_pending = false;
    Client_Set_State(CLIENT_OFFLINE);
    Send_Not_Connected();
}

void State_Echo_Test() {
    // No task sends scans in this state. Left in the mailbox, they would go to the host once the
    // test is over.
    Scan_Flush_Mailbox();
    Pump();
    Service_Process_Requests();
    Tftpd_Poll();
    Echo_Test_Step();
}

void State_Session_End() {
    // Takes down what the session used, then chooses the next state by the disconnect code. Codes
    // after which another session follows at once return early and so keep the queued input and
    // the script; the others drop both.
    ClientRecord& r = Rec();
    Wait_Echo_Idle();
    Beep_Set_Muted(false);
    Device_Services().Voice_Control(VOICE_LISTENING_END);
    Post_To_Frame(UWM_VOICE_CLOSE);
    if (Client_Is_Connected() != 0) Net_Host_Disconnect();
    Speech_Drop_Host_Records();
    // A renegotiation the ended session still awaited is not the next session's.
    r.renegotiate_pending = false;
    Set_Demo_Mode(0);
    const int code = Last_Code();
    if (code == DISCONNECT_SESSION_SWITCH || code == DISCONNECT_SWITCH_FAILED ||
        code == DISCONNECT_HOST_220) {
        // Connects again at once, to this session or another: the session that comes up
        // decides whether the input still queued is its own.
        Beep_Set_Muted(true);
        Client_Set_State(CLIENT_NET_START);
        Paint_Logo();
        return;
    }
    // The session has ended: no other session's screen is for the input still queued.
    Win_Drop_Session_Input();
    Script_Abort(0);
    Platform_Close_Test_Scanner(0);
    if (r.auto_exit != 0) {
        // A session started for a script or a one-off connect ends the client with it.
        Client_Set_State(CLIENT_STOP);
    } else if ((r.always_connect == 2 && !User_Disconnect_Flag.load()) ||
               code == DISCONNECT_SERVER_MENU) {
        Client_Set_State(CLIENT_SELECT_HOST);
    } else {
        Client_Set_State(CLIENT_READY);
        Post_To_Frame(UWM_SWITCH_SESSION_MENU_3);
    }
    Device_Platform().Client_State_Hook();
}

void State_Stop() {
    // Without a connection there is nothing to take down. With one, a reason recorded earlier is
    // kept, and the client's own stop fills in only a missing one.
    if (Client_Is_Connected() == 0) return;
    Connect_Set_Disconnect_Code(DISCONNECT_CLIENT_STOP);
    if (Connect_Get_Disconnect_Reason() == DISCONNECT_REASON_NONE)
        Connect_Set_Disconnect_Reason(DISCONNECT_REASON_CLIENT_STOP);
    Net_Host_Disconnect();
    Platform_Close_Test_Scanner(0);
}

void State_Held(int state) {
    // Serves the local test and information screens: the pump and the services keep running, but
    // no key or scan is sent to the host. The scan test is spared the flush, which would throw
    // away the very scans it is about.
    if (state != CLIENT_HOLD_SCAN_TEST) Scan_Flush_Mailbox();
    Pump();
    Service_Process_Requests();
    // The key test shows the keys instead of sending them.
    if (state == CLIENT_HOLD_KEY_TEST) Keyb_Dispatch_Key_Test();
}

void State_Session_Switch() {
    Wait_Echo_Idle();
    Scan_Off_Clear();
    const std::string host = Connect_Get_Server_Text();
    auto known = [&] {
        const uint32_t a = Client_Resolve_Host(host, false);
        return a != 0 && a != NET_ADDRESS_NONE;
    };
    // The address is checked before each sleep, so a host that is already resolved costs no delay.
    for (int i = 0; i < Switch_Address_Checks && !known() && !Stop_Asked(); ++i)
        Engine_Sleep_Ms(Switch_Address_Check_Ms);
    // The fast restart sets the session state itself and returns 1. On 0 the session is
    // disconnected with the switch code, which makes State_Session_End connect again at once.
    if (Client_Fast_Session_Restart() == 0) {
        Connect_Set_Disconnect_Reason(DISCONNECT_REASON_SESSION_SWITCH);
        Net_Client_Disconnect(DISCONNECT_SESSION_SWITCH);
    }
}

void State_Restart_Wait() {
    ClientRecord& r = Rec();
    Pump();
    // An empty deadline means no dot has been written yet, so the first one appears at once.
    if (!r.dot_deadline || Reached(*r.dot_deadline)) {
        ++r.dot_count;
        // Breaks the line before the dot that would reach the width. With 80 columns the first
        // line holds 79 dots and later ones 80, because the dot after a break is written with the
        // count at 0.
        if (r.dot_count >= Config_Working()->screen_cols) {
            r.dot_count = 0;
            Display_Write_Tty("\n");
        }
        Display_Write_Tty(".");
        r.dot_deadline = Timer_Deadline_Ticks(Client_Restart_Dot_Ticks);
    }
    if (r.restart_deadline && Reached(*r.restart_deadline)) {
        // Cleared before the pauses, so that passes which still run between the posted exit and
        // the real one do not repeat the sequence.
        r.restart_deadline.reset();
        Display_Write_Tty("\n\nCLIENT RESTARTING...");
        Shell_Services().Warning_Beep();
        Engine_Sleep_Ms(Restart_Beep_Gap_Ms);
        Shell_Services().Warning_Beep();
        Engine_Sleep_Ms(Restart_Final_Pause_Ms);
        // Lets the client connect by itself when it starts again; State_Init uses the setting up.
        Config_Set_String(CFG_AUTO_CONNECT, "1");
        Post_To_Frame(UWM_EXIT_CLIENT);
    }
}

// The failure screen of a host address that is not configured or does not resolve.
void Show_Address_Warning(uint32_t address) {
    LocalScreen screen{};
    screen.page = Warning_Box_Page;
    screen.box = 1;
    screen.session_columns = Screen_Session_Cols();
    screen.session_rows = Screen_Session_Rows();
    Display_Open_Local_Screen(&screen, Text(UI_TEXT_WARNING_TITLE));
    Display_Write_Centered(3, Text(UI_TEXT_HOST_ADDRESS_NOT), ATTR_NORMAL);
    // The address is one of two values here: NET_ADDRESS_NONE for a name that did not resolve, or
    // 0 for a host that is not configured.
    Display_Write_Centered(
        4, Text(address == NET_ADDRESS_NONE ? UI_TEXT_RESOLVED : UI_TEXT_CONFIGURED), ATTR_NORMAL);
    Display_Status_Line(Text(UI_TEXT_PRESS_ANY_KEY_PADDED), ATTR_REVERSE, 1, 0);
    Shell_Services().Warning_Beep();
    Engine_Sleep_Ms(Warning_Beep_Gap_Ms);
    Shell_Services().Warning_Beep();
    // Holds the client thread until the user answers; the state machine makes no pass meanwhile.
    Wait_Key_Or_Click();
    Display_Close_Local_Screen(&screen);
}

// Records in the input mailboxes the engine pass sends from.
int Input_Waiting() {
    // The engine pass compares the sum before and after a round: a lower one shows that something
    // was taken.
    const InputMailboxes boxes = Win_Get_Input_Mailboxes();
    return Mbx_Get_Count(boxes.key) + Mbx_Get_Count(boxes.scanner) + Mbx_Get_Count(boxes.mouse) +
           Mbx_Get_Count(boxes.mnemonic);
}

}  // namespace

void Client_Engine_Pass() {
    // Of this pass only a running script counts ticks: otherwise an idle session sleeps
    // through the ticks the pump does not count.
    Net_Pump_Set_Tick_Hold(!Script_Is_Running());
    Pump();
    Service_Process_Requests();
    Input_Order_Next_Pass();
    Keyb_Dispatch_Keys();
    Scan_Send_To_Host();
    Mouse_Send_Click();
    Speech_Send_Task();
    Tftpd_Poll();
    Script_Run();
    Mnemonic_Task();
    // Input that waited for its turn goes once the older input has gone; rounds end when one
    // takes nothing (what is older still waits for room).
    for (int round = 0; round < MBX_POOL_SIZE && Input_Order_Take_Retry(); ++round) {
        const int waiting = Input_Waiting();
        Keyb_Dispatch_Keys();
        Scan_Send_To_Host();
        Mouse_Send_Click();
        Mnemonic_Task();
        // From 3 waiting to 2, another round may follow; from 3 to 3 the rounds end. Input that
        // arrives during a round can hide a record that went, but this only ends the rounds early
        // and the next pass goes on.
        if (Input_Waiting() >= waiting) break;
    }
    Background_Task();
}

int Client_Network_Wait() {
    ClientRecord& r = Rec();
    const std::string host = Connect_Get_Server_Text();
    uint32_t address = Client_Resolve_Host(host, false);
    if (address != 0 && address != NET_ADDRESS_NONE) return CLIENT_WAIT_CONNECT;
    const bool name = Text_Is_Name(host);
    if (address == NET_ADDRESS_NONE && name) {
        // Each pass of a long wait comes through here; the flag keeps the DNS line from being
        // printed again.
        if (!r.wait_progress) {
            Display_Printf("%s=[%s]", Text(UI_TEXT_DNS), host.c_str());
            r.wait_progress = true;
        }
        Client_Resolve_Host(host, true);
        Client_Stop_Resolver(1);
        address = Client_Resolve_Host(host, false);
        if (address != 0 && address != NET_ADDRESS_NONE) {
            Display_Write_Tty("\n");
            r.wait_progress = false;
            return CLIENT_WAIT_CONNECT;
        }
    }
    // Waiting goes on only for a name, within the deadline, with no disconnect or stop asked for.
    // Numeric text without an address therefore gives up on the first call.
    if (r.network_wait_deadline && !Reached(*r.network_wait_deadline) && name &&
        !User_Disconnect_Flag.load() && !Stop_Asked())
        return CLIENT_WAIT_KEEP;
    // With a server list the failure is handled there; the warning screen is for a client that has
    // no other host to offer.
    if (Servers_Valid_Count() > 0) {
        Display_Write_Tty("\n");
        Servers_Show_Retry();
        KeyCode key = 0;
        Servers_Handle_Connect_Error(CONNECT_ERR_UNRESOLVED, &key);
        return CLIENT_WAIT_GIVE_UP;
    }
    r.wait_progress = false;
    Show_Address_Warning(address);
    return CLIENT_WAIT_GIVE_UP;
}

bool Client_Run_Pass() {
    // Read once, so that the observer and the switch work on the same value.
    const int state = Client_Get_State();
    if (g_observer) g_observer(state);
    switch (state) {
        case CLIENT_IDLE:
            Engine_Sleep_Ms(Client_Idle_Sleep_Ms);
            break;
        case CLIENT_INIT:
            State_Init();
            break;
        case CLIENT_SCRIPT:
            State_Script();
            break;
        case CLIENT_READY:
            State_Ready();
            break;
        case CLIENT_SELECT_HOST:
            State_Select_Host();
            break;
        case CLIENT_OFFLINE:
            State_Offline();
            break;
        case CLIENT_NET_START:
            State_Net_Start();
            break;
        case CLIENT_PRE_CONNECT:
            State_Pre_Connect();
            break;
        case CLIENT_WAIT_NETWORK:
            State_Wait_Network();
            break;
        case CLIENT_CONNECT:
            State_Connect();
            break;
        case CLIENT_RECONNECT:
            State_Reconnect();
            break;
        case CLIENT_SESSION:
            Client_Engine_Pass();
            break;
        case CLIENT_ECHO_TEST:
            State_Echo_Test();
            break;
        case CLIENT_SESSION_END:
            State_Session_End();
            break;
        case CLIENT_STOP:
            State_Stop();
            return false;
        case CLIENT_HOLD_SCAN_TEST:
        case CLIENT_HOLD_KEY_TEST:
        case CLIENT_HOLD_PING_TEST:
        case CLIENT_HOLD_RADIO_STATS:
        case CLIENT_HOLD_ABOUT:
        case CLIENT_HOLD_CONNECTIONS:
            State_Held(state);
            break;
        case CLIENT_SESSION_SWITCH:
        case CLIENT_SESSION_RESTART:
            State_Session_Switch();
            break;
        case CLIENT_SWITCH_DISCONNECT:
            // Sets no state here. The code matters later: it lets the session end connect again at
            // once and net start print the transfer text.
            Net_Client_Disconnect(DISCONNECT_SWITCH_FAILED);
            break;
        case CLIENT_RESTART_WAIT:
            State_Restart_Wait();
            break;
        default:
            LOG_ERROR("err: unknown client state=%d\n", state);
            // Nothing else would change an unknown state, and the loop would spin on it, so the
            // client is stopped.
            Client_Set_State(CLIENT_STOP);
            break;
    }
    return true;
}

void Client_Run_Set_Observer(std::function<void(int state)> observer) {
    g_observer = std::move(observer);
}

void Client_Run_Set_Connect_Stand_In(std::function<int(int silent, KeyCode* key)> connect) {
    g_connect_stand_in = std::move(connect);
}

int Client_Run() {
    // A stop state left from an earlier run would end the loop on its first pass.
    Client_Set_State(CLIENT_INIT);
    Scan_Set_Wedge(Rec().scanner_as_wedge != 0);
    while (Client_Run_Pass()) {
    }
    return 0;
}
