/*
 * Carries out what the server asks of the device and keeps the few values those requests leave
 * behind. Service_Device_Init clears these values and registers the handlers, which then take
 * their fields from the variant in the entry. Much of the work on the window is posted to the
 * frame as messages and happens after the handler has returned. Time-outs applied by the session
 * options go back to the server in the next device status. The voice flag and the session
 * indicator are atomics because other threads may read them; the remaining values sit in g_state
 * without a lock.
 */
#include "engine/service_device.h"

#include "engine/mnemonics.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <variant>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "basecode/session_identity.h"
#include "basecode/settings_table.h"
#include "display/gui_items.h"
#include "encryption/session_cipher.h"
#include "engine/client_start.h"
#include "engine/device.h"
#include "engine/host_menus.h"
#include "engine/mnemonics.h"
#include "engine/mouse_task.h"
#include "network/service_dispatch.h"
#include "network/service_reply.h"
#include "network/session_end.h"
#include "network/udp_sockets.h"
#include "platform/companion_driver.h"
#include "platform/device_hooks.h"
#include "platform/device_identity.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"
#include "scanner/scanner.h"

namespace {

constexpr int Service_Device_Status_Number = 19;
constexpr int Service_Session_Options_Number = 20;

// Server versions from which a field means more.
constexpr int Version_Menu_Choice = 143;
constexpr int Version_Frame_Value = 140;

// Client modes of 16.
constexpr int Mode_Session_Menu = 1;
constexpr int Mode_Exit = 2;
constexpr int Mode_Reconnect = 3;
// The session's end codes and the reasons the status hook is given.
constexpr int Disconnect_Mode_Change = 100;
constexpr int Reason_Device_Disconnect = 15;
constexpr int Reason_Session_Menu = 16;
constexpr int Reason_Session_Menu_Kept = 18;
constexpr int Reason_Reconnect = 19;
constexpr WPARAM Disconnect_Event_Code = 170;

// Device status fields with fixed values.
constexpr int Status_Field_E = 15;
constexpr int Status_Field_G = 136;
constexpr int Status_Field_K = 640;
constexpr int Status_Field_L = 6007;
constexpr int Columns_Offset_Above_99 = 100;
constexpr size_t Config_Stamp_Length = 14;
// As long as a real stamp, so the status field keeps its 14 characters when the settings have none
// that fits.
constexpr const char* Config_Stamp_None = "00000000000000";
constexpr int Device_Name_Width = 15;

// Device time-outs of 20.
constexpr int Keyboard_Timeout_Max = 3600;
constexpr int Backlight_Timeout_Max = 999;

// Device commands of 25.
constexpr uint32_t Menu_Escape_Pause_Ms = 500;
constexpr uint32_t Command_Disconnect_Menu = 40012;
constexpr uint32_t Command_Connect_Menu = 40011;
constexpr int First_Tile_Command = 30;
constexpr int First_Tile_Mnemonic = 88;

// What the services remember between requests. Service_Device_Init replaces it as a whole, so a
// member added here is reset with the others.
struct DeviceState {
    // -1 stands for no choice, because 0 is a valid one.
    int session_menu_choice = -1;
    int keyboard_timeout = 0;
    int backlight_timeout = 0;
    // Keeps the driver line in the log to one for each run, although every status request reads
    // the driver state.
    bool driver_logged = false;
};
DeviceState g_state;
// The server's voice flag; the window's speech timers read it.
std::atomic<int> g_server_voice{0};
// The session indicator; read by the session-switch mnemonic, which a window-side caller may
// run.
std::atomic<int> g_session_indicator{0};

bool Demo_Mode() {
    return Config_Working()->demo_mode != 0;
}

// Ends a host menu that is showing, as Escape would, and gives it time to go.
void Escape_Host_Menu() {
    // Without a menu the caller is not held up; with one, this thread sleeps for half a second
    // before it goes on.
    if (!Menu_Is_Active()) return;
    Menu_Abort_Choice();
    Engine_Sleep_Ms(Menu_Escape_Pause_Ms);
}

// The device name the server sees: the configured name, else device_id, else the platform's
// default (blanks); 15 characters padded with blanks.
void Fill_Device_Name(char* out, size_t size) {
    std::string name = Platform_Device_Name();
    if (name.empty()) name = Config_Working()->device_id;
    // The width pads and the precision cuts, both at 15: a name of 6 characters gets 9 blanks and
    // one of 20 loses its last 5. The buffer needs 16 bytes to hold the result with its
    // terminator.
    std::snprintf(out, size, "%-*.*s", Device_Name_Width, Device_Name_Width, name.c_str());
}

// The main window's frame value; its not-ready answer counts as none, so the reply's
// one-digit field never carries it.
int Frame_Value() {
    // Sent, not posted, because the reply is needed before the status can be filled in.
    const LRESULT value = Send_To_Frame(UWM_GET_FRAME_VALUE);
    return value == static_cast<LRESULT>(FRAME_VALUE_NOT_READY) ? 0 : static_cast<int>(value);
}

// Reading the state can also change it: when gprs_connect and qvo_dm_startup are both set, the
// driver state is first set to disabled. What the server gets is the state read after that.
char Driver_State() {
    const auto cfg = Config_Working();
    if (cfg->gprs_connect != 0 && cfg->qvo_dm_startup != 0) {
        Platform_Set_Qvo_Driver_State(QVO_DRIVER_DISABLED);
        Log_Info("gprs enabled: will disable DM driver!\n");
    }
    const char state = Platform_Get_Qvo_Driver_State();
    if (!g_state.driver_logged) {
        g_state.driver_logged = true;
        Log_Info("device management driver=[%c]\n", state);
    }
    return state;
}

// Applies the device time-outs of the session options.
void Apply_Timeouts(const ServiceSessionOptions& f) {
    // The two time-outs are judged separately, so a keyboard value out of range does not keep the
    // backlight value from being applied. 3600 is still accepted, 3601 is only logged.
    if (f.keyboard_timeout > Keyboard_Timeout_Max) {
        LOG_ERROR("out of range: set_dev_config, kybd-to=%u\n",
                  static_cast<unsigned>(f.keyboard_timeout));
    } else if (Platform_Check_Keyboard_Timeout(f.keyboard_timeout) != 0 &&
               f.keyboard_timeout != g_state.keyboard_timeout &&
               Platform_Set_Keyboard_Timeout(f.keyboard_timeout) != 0) {
        // Reached only after the platform has accepted a new value. The remembered time-out, the
        // stored setting and the window therefore change together, and a repeated value writes
        // nothing.
        g_state.keyboard_timeout = f.keyboard_timeout;
        Config_Set_Int(CFG_KEYBOARD_TIMEOUT, f.keyboard_timeout);
        Post_To_Frame(UWM_KEYBOARD_TIMEOUT_CHANGED, static_cast<WPARAM>(f.keyboard_timeout));
    }
    if (f.backlight_timeout > Backlight_Timeout_Max) {
        LOG_ERROR("out of range: set_dev_config, bklt-to=%u\n",
                  static_cast<unsigned>(f.backlight_timeout));
    } else {
        Platform_Set_Backlight_Timeout(f.backlight_timeout);
        g_state.backlight_timeout = f.backlight_timeout;
    }
}

// The scanner commands: 9 off, 10 and 24 on. False when the scanner cannot be switched.
bool Scanner_Command(int command) {
    // Cleared for all three commands; only 24 sets it again at the end, which is what separates it
    // from 10.
    Scan_Off_Clear();
    bool switched = true;
    // When the scanner works as a wedge or the client is in GUI mode, nothing is switched and the
    // command still counts as done.
    if (Config_Working()->scanner_as_wedge == 0 && !Client_Gui_Mode()) {
        if (command == 9) {
            Log_Info("device-cmd: SCANNER OFF\n");
            // Only the result 2 counts as a failure. A scanner that is already in the wanted state
            // is left alone and counts as switched.
            if (Scan_Engine_Is_On()) switched = Scan_Engine_Disable() != 2;
        } else if (!Scan_Engine_Is_On()) {
            Log_Info("device-cmd: SCANNER ON\n");
            switched = Scan_Engine_Enable() != 2;
        }
    }
    if (command == 24) Scan_Off_Set();
    return switched;
}

}  // namespace

void Service_Device_Init() {
    g_state = DeviceState{};
    g_server_voice.store(0);
    g_session_indicator = 0;
    Service_Register_Handler(HOST_SERVICE_CLIENT_MODE, Service_Client_Mode);
    Service_Register_Handler(Service_Device_Status_Number, Service_Device_Status);
    Service_Register_Handler(Service_Session_Options_Number, Service_Session_Options);
    Service_Register_Handler(HOST_SERVICE_DEVICE_COMMAND, Service_Device_Command);
}

int Service_Session_Menu_Choice() {
    return g_state.session_menu_choice;
}
int Service_Keyboard_Timeout() {
    return g_state.keyboard_timeout;
}
int Service_Backlight_Timeout() {
    return g_state.backlight_timeout;
}
int Service_Server_Voice() {
    return g_server_voice.load();
}

int Service_Client_Mode(int, ServiceEntry& entry, ServiceResult&) {
    const auto* f = std::get_if<ServiceClientMode>(&entry.fields);
    if (f == nullptr) return 0;
    const int version = Connect_Get_Server_Version();
    switch (f->mode) {
        case Mode_Session_Menu: {
            // This break leaves the switch, not the handler, so the menu choice at the end is
            // still updated although the session goes on.
            if (Client_Get_State() == CLIENT_SESSION_END || Get_Restart_After_Exit() != 0) break;
            ClientRecord& r = Client_Record();
            // A permitted restart takes the place of the disconnect. The permission is used up
            // here, so a second request of this mode goes the normal way.
            if (r.restart_enabled) {
                Client_Set_Restart_Pending();
                r.restart_enabled = false;
                break;
            }
            // The number is changed in the record and in the session's stored row together, so
            // that both name session 1.
            if (r.session_number == 2) {
                r.session_number = 1;
                Session_Ini_Set_Int(SESSION_ROW_NUMBER, 1);
            }
            Session_Set_Active(0);
            // Set before the disconnect, so that the reason is in place when the session ends. A
            // server of version 143 that sends 0 gives the reason 18; the same 0 from version 142
            // gives 16.
            Connect_Set_Disconnect_Reason(version >= Version_Menu_Choice && f->second == 0
                                              ? Reason_Session_Menu_Kept
                                              : Reason_Session_Menu);
            Net_Client_Disconnect(Disconnect_Mode_Change);
            Post_To_Frame(UWM_SWITCH_SESSION_MENU_3);
            break;
        }
        case Mode_Exit:
            Log_Info("client exit. code=100\n");
            Client_Set_State(CLIENT_STOP);
            break;
        case Mode_Reconnect:
            Connect_Set_Disconnect_Reason(Reason_Reconnect);
            Log_Info("client disconnect-reconnect\n");
            Net_Client_Disconnect(DISCONNECT_HOST_220);
            break;
        default:
            LOG_ERROR("err: unknown mode. sp->mode=%u\n", static_cast<unsigned>(f->mode));
            break;
    }
    // Cleared first, so that no choice of an earlier request survives. Version 143 with 1 stores
    // 1, while version 142 with 1, or a value of 2 from any version, leaves -1.
    g_state.session_menu_choice = -1;
    if (version >= Version_Menu_Choice && (f->second == 0 || f->second == 1))
        g_state.session_menu_choice = f->second;
    return 0;
}

int Service_Device_Status(int, ServiceEntry&, ServiceResult& result) {
    const auto cfg = Config_Working();
    ServiceDeviceStatus& s = result.device_status;
    // Starts from an empty record, so nothing of an earlier reply can remain in a field.
    s = ServiceDeviceStatus{};
    char type[64];
    Device_Get_Type_Name(type, sizeof(type), 1, 0);
    std::snprintf(s.b, sizeof(s.b), "%-10.10s", type);
    // The last row and column count from 0, so a last row of 23 is reported as 24 rows.
    s.c = Screen_Last_Row() + 1;
    const int columns = Screen_Last_Col() + 1;
    // Above 99 the reply prints the field in hexadecimal: 132 columns travel as "E8".
    s.d = columns > 99 ? columns + Columns_Offset_Above_99 : columns;
    s.e = Status_Field_E;
    s.f = 0;
    s.g = Status_Field_G;
    // The values that were last applied, not the configured ones: both are 0 until session options
    // have set them.
    s.h = g_state.keyboard_timeout;
    s.i = g_state.backlight_timeout;
    uint8_t mac[6] = {};
    Service_Device_Mac(mac);
    // Twelve hexadecimal digits without separators; the log line below picks them out one by one
    // and relies on that length.
    std::snprintf(s.j, sizeof(s.j), "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    // Governs the log line only; the field goes to the server either way.
    if (Net_Mac_Is_Set() != 0) {
        const char* m = s.j;
        Log_Info("active mac address: %c%c-%c%c-%c%c-%c%c-%c%c-%c%c\n", m[0], m[1], m[2], m[3],
                 m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11]);
    }
    s.k = Status_Field_K;
    s.l = Status_Field_L;
    // Servers from version 140 on get the frame value with 2 added: a value of 1 goes out as 3 to
    // them and as 1 to older ones.
    s.m = Frame_Value() + (Connect_Get_Server_Version() >= Version_Frame_Value ? 2 : 0);
    const std::string& stamp = cfg->config_updated;
    // A stamp of any length other than 14 is replaced as a whole, never cut or padded.
    std::snprintf(s.n, sizeof(s.n), "%s",
                  stamp.size() == Config_Stamp_Length ? stamp.c_str() : Config_Stamp_None);
    // The cast keeps a character above 127 from turning negative where char is signed.
    s.o = static_cast<unsigned char>(Driver_State());
    Fill_Device_Name(s.p, sizeof(s.p));
    s.q = cfg->gui_telnet_mode;
    return 0;
}

int Service_Session_Options(int, ServiceEntry& entry, ServiceResult&) {
    const auto* f = std::get_if<ServiceSessionOptions>(&entry.fields);
    if (f == nullptr) return 0;
    const auto cfg = Config_Working();
    const bool several = cfg->instance_count != 0;
    // Instances count from 1 here: the first one handles the device for all, and those with a
    // higher index leave it alone.
    const bool later_instance = several && Instance_Info().index > 1;
    // Read before the mode is set, because the comparison further down needs the old value.
    const bool was_gui = Client_Gui_Mode();
    Client_Set_Gui_Mode(f->client_gui_mode != 0);
    // Time-outs are taken only from a request that turns GUI mode off, in the first or sole
    // instance, and with provisioning enabled in the settings.
    if (f->client_gui_mode == 0 && !later_instance && cfg->qvo_dm_provision != 0)
        Apply_Timeouts(*f);
    Crypt_Set_Mode(f->cipher_mode);
    // A later instance takes over the GUI mode and the cipher mode and nothing more; its indicator
    // and voice flag keep their values.
    if (later_instance) return 0;

    const bool indicator = f->session_indicator != 0 && cfg->demo_mode == 0 && !several;
    // The server only allows the indicator; its value comes from the local settings. In demo mode
    // or with several instances it is 0, and no message goes to the window.
    g_session_indicator = indicator ? cfg->session_indicator : 0;
    if (indicator)
        Post_To_Frame(UWM_SWITCH_SESSION_MENU_2, static_cast<WPARAM>(g_session_indicator));
    // The device settings are applied again only when the mode really changed, so repeated options
    // with the same mode cost nothing.
    if (was_gui != Client_Gui_Mode() && cfg->qvo_dm_provision != 0)
        Platform_Apply_Device_Settings();
    if (Client_Gui_Mode()) {
        // GUI mode depends on the driver's window. If it is not found the mode goes back to off,
        // so Client_Gui_Mode can differ from what the server asked for.
        if (!Platform_Find_Qvo_Driver_Window(Platform_Get_Qvo_Driver_State())) {
            Client_Set_Gui_Mode(false);
            Log_Info("QVO driver not running - client GUI mode=off\n");
        } else {
            Platform_Close_Test_Scanner(0);
            if (cfg->app_lockdown == 0) Post_To_Frame(UWM_TOOLS_MENU_ENABLE, 0);
            Post_To_Frame(UWM_SHOW_SCREEN, static_cast<WPARAM>(cfg->ext_func_keys));
            if (cfg->ext_func_keys != 0) Send_To_Frame(UWM_EXTKEYS_SHOW);
        }
    }
    g_server_voice.store(f->voice);
    Log_Info("vv: server voice_enabled=%d\n", f->voice);
    return 0;
}

int Service_Device_Command(int, ServiceEntry& entry, ServiceResult&) {
    const auto* f = std::get_if<ServiceNumber>(&entry.fields);
    // An entry without a number becomes command 0, which no case handles, so it ends as an unknown
    // command.
    const int command = f != nullptr ? f->value : 0;
    Send_To_Frame(UWM_FIND_DIALOG_HWND);
    switch (command) {
        case 1: {
            const int status = Config_Load_All(2);
            Scroll_Bar_Get_Mode();
            return status;
        }
        case 2:
        case 3:
            // Demo mode ignores the restart and the reboot but answers 0, so the server sees no
            // difference.
            if (Demo_Mode()) return 0;
            Log_Info(command == 2 ? "device-cmd: RESTART client\n" : "device-cmd: REBOOT device\n");
            Config_Set_Int(CFG_AUTO_CONNECT, 0);
            // The menu has to go before the exit message is posted; the pause inside gives it the
            // time.
            Escape_Host_Menu();
            Post_To_Frame(command == 2 ? UWM_EXIT_CLIENT : UWM_EXIT_CLIENT_2);
            return 0;
        case 4:
            Log_Close();
            Log_Open(true, nullptr);
            return 0;
        case 5:
        case 6:
            Post_Command_To_Frame(command == 5 ? Command_Disconnect_Menu : Command_Connect_Menu);
            return 0;
        case 7:
            if (Demo_Mode()) return 0;
            Connect_Set_Disconnect_Reason(Reason_Device_Disconnect);
            Post_To_Frame(UWM_CLIENT_DISCONNECT_EVENT, Disconnect_Event_Code);
            return 0;
        case 9:
        case 10:
        case 24:
            // A scanner that could not be switched leaves the switch and is answered like an
            // unknown command.
            if (Scanner_Command(command)) return 0;
            break;
        case 11:
            Post_To_Frame(UWM_SCAN_READ_RESET, 1);
            return 0;
        case 12:
        case 13:
            Post_To_Frame(command == 12 ? UWM_QVOH_DRIVER_START : UWM_QVOH_DRIVER_STOP);
            return 0;
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            // The eight commands map to consecutive messages by their distance from 14, so 17
            // posts the base plus 3. The message numbers must stay in one unbroken run.
            Post_To_Frame(UWM_DEVICE_COMMAND_14 + static_cast<uint32_t>(command - 14));
            return 0;
        case 22:
        case 23:
            Post_To_Frame(UWM_TOUCH_KEYBOARD_SET, command == 22 ? 1 : 0);
            return 0;
        case 25:
        case 26:
        case 27:
        case 28:
        case 33:
        case 34:
        case 35:
        case 36:
        case 37:
        case 38:
            // These numbers are known but have no function here: they are logged, and the server
            // still gets 0 instead of the unknown-command error.
            LOG_ERROR("Unsupported ZelkoKeyboard, cmd=%d\n", command);
            return 0;
        case 29:
            LOG_ERROR("Unsupported ZelkoMenu, cmd=%d\n", command);
            return 0;
        case 30:
        case 31:
        case 32:
            if (command == First_Tile_Command) Gui_Tile_View_Off();
            // Commands 30, 31 and 32 run the mnemonics 88, 89 and 90; only 30 turns the tile view
            // off first.
            Mnemonic_Execute(First_Tile_Mnemonic + command - First_Tile_Command, nullptr);
            return 0;
        default:
            break;
    }
    // Reached by numbers without a case, such as 0 or 8, and by a scanner command that failed.
    LOG_ERROR("unknown command, cmd=%d\n", command);
    return SERVICE_ERR_UNKNOWN_COMMAND;
}

int Service_Session_Indicator() {
    return g_session_indicator.load();
}
