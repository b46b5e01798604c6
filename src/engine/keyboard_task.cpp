#include "engine/keyboard_task.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/engine_state.h"
#include "basecode/help_keys.h"
#include "basecode/input_order.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/neighbours.h"
#include "basecode/servers.h"
#include "basecode/voice_link.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzwinapi.h"
#include "encryption/session_cipher.h"
#include "engine/clipboard_keys.h"
#include "engine/device.h"
#include "engine/host_menus.h"
#include "engine/script_control.h"
#include "engine/server_choice.h"
#include "network/out_of_range.h"
#include "network/packet_transport.h"
#include "network/sync_manager.h"
#include "platform/window_port.h"
#include "printer/printer.h"
#include "scanner/scanner.h"

namespace {

// The flags byte of the last packed key.
uint8_t g_modifiers = 0;
// Session hot keys are refused before this tick.
uint32_t g_hotkey_time = 0;

constexpr uint8_t Flags_Alt_Only = 0x04;

// A key setting of 0 names no key.
bool Is_Key(KeyCode code, int32_t setting) {
    return setting != 0 && code == static_cast<KeyCode>(setting);
}

bool Hotkey_Time_Passed() {
    return static_cast<int32_t>(Timer_Get_Ticks() - g_hotkey_time) >= 0;
}

void Hotkey_Taken() {
    g_hotkey_time = Timer_Deadline_Ticks(Keyb_Hotkey_Gap_Ticks);
}

bool Printer_Busy() {
    return Printer_Job_Active() || Printer_Error_Shown();
}

bool In_Session() {
    return Client_Get_State() == CLIENT_SESSION;
}

// The abort key of a waiting screen: an unset terminate key is taken from the first key.
bool Is_Abort_Key(KeyCode key) {
    const std::shared_ptr<const WorkingConfig> cfg = Config_Working();
    if (static_cast<uint32_t>(cfg->terminate_key) == Terminate_Key_Unset) {
        Config_Adopt_Terminate_Key(key);
        return true;
    }
    return Is_Key(key, cfg->terminate_key);
}

// The abort key of the out-of-range and out-of-sync screens: consumed and acted on; false for
// any other key, and when no such screen shows.
bool Screen_Abort(KeyCode code) {
    if (Oor_Get_State() == OOR_SCREEN && Is_Abort_Key(code)) {
        Log_Info("OOR abort key detected\n");
        Oor_Set_State(OOR_ABORT);
        return true;
    }
    if (Sync_Get_State() == SYNC_STATE_AT_MAXIMUM && Is_Abort_Key(code)) {
        Log_Info("OOS abort key detected\n");
        Sync_User_Abort();
        return true;
    }
    return false;
}

bool In_Hold_Test(int state) {
    return state >= CLIENT_HOLD_SCAN_TEST && state <= CLIENT_HOLD_RADIO_STATS;
}

// context: the terminate key's setting. While it is unset the next key becomes it, as a key
// taken at the screen would. The program's own keys are not the user's abort.
bool Is_Abort_Key_Record(const MbxMessage* message, void* context) {
    if (Mbx_From_Program(message) || Mbx_Length(message) != static_cast<int>(sizeof(KeyRecord)))
        return false;
    const int32_t setting = *static_cast<const int32_t*>(context);
    if (static_cast<uint32_t>(setting) == Terminate_Key_Unset) return true;
    KeyRecord record;
    std::memcpy(&record, Mbx_Payload(message), sizeof(record));
    return Is_Key(Win_Pack_Key_Code(record), setting);
}

// Keys held back by a full window sit in front of the abort key typed at the waiting screen
// the stall opened: it is taken from among them, and they stay as they were. True when it was
// found.
bool Take_Held_Abort_Key() {
    if (In_Hold_Test(Client_Get_State())) return false;
    if (Oor_Get_State() != OOR_SCREEN && Sync_Get_State() != SYNC_STATE_AT_MAXIMUM) return false;
    int32_t terminate_key = Config_Working()->terminate_key;
    MbxMessage* taken =
        Mbx_Take_First_Match(Win_Get_Input_Mailboxes().key, Is_Abort_Key_Record, &terminate_key);
    if (taken == nullptr) return false;
    KeyRecord record;
    std::memcpy(&record, Mbx_Payload(taken), sizeof(record));
    Mbx_Free_Msg(taken);
    Screen_Abort(Win_Pack_Key_Code(record));
    Device_Activity_Hook();
    return true;
}

// Both fixed session sizes are one size: switching the session font would change nothing.
bool Session_Sizes_Equal(const WorkingConfig& cfg) {
    return cfg.fixed_rows_session1 == cfg.fixed_rows_session2 &&
           cfg.fixed_cols_session1 == cfg.fixed_cols_session2;
}

void Send_To_Host(KeyCode key) {
    char record[Keyb_Record_Bytes + 1];
    std::snprintf(record, sizeof(record), "AC~%02X%02X%02X~ ~", Key_Code_Vkey(key),
                  Key_Code_Char(key), Key_Code_Flags(key));
    Crypt_Scramble_Key_Msg(record, sizeof(record));
    Net_Send_Msg(record, Keyb_Record_Bytes);
}

enum class Next { Stop, Go_On };

// A hot key of the connection list: true when the key was one (taken, or refused with a beep).
bool Connection_Hotkey(KeyCode key) {
    const int count = Connections_In_Use();
    if (count <= 0) return false;
    const int current = Connections_Get_Index();
    uint32_t command = 0;
    const int record = Connections_Find_Hotkey(key);
    if (record >= 0) {
        command = ID_CONNECTION_BASE + 1 + static_cast<uint32_t>(record);
    } else if (key == Connections_Previous_Key() && key != 0) {
        const int previous = current - 1;
        command = ID_CONNECTION_BASE + static_cast<uint32_t>(previous <= 0 ? count : previous);
    } else if (key == Connections_Next_Key() && key != 0) {
        const int next = current + 1;
        command = ID_CONNECTION_BASE + static_cast<uint32_t>(next > count ? 1 : next);
    } else {
        return false;
    }
    if (!Hotkey_Time_Passed()) {
        Shell_Services().Warning_Beep();
    } else {
        Post_Command_To_Frame(command);
        Hotkey_Taken();
    }
    return true;
}

// The Alt shortcuts of the main frame's commands, by virtual key.
uint32_t Shortcut_Command(uint8_t vkey) {
    switch (vkey) {
        case 'A':
            return ID_APP_ABOUT;
        case 'D':
            return ID_DISCONNECT;
        case 'E':
            return ID_ECHO_TEST;
        case 'L':
            return ID_ALT_L_COMMAND;
        case 'P':
            return ID_PING_TEST;
        case 'Q':
            return ID_ALT_Q_COMMAND;
        case 'R':
            return ID_RADIO_STATISTICS;
        case 'S':
            return ID_SCAN_TEST;
        default:
            return 0;
    }
}

// program: the program sent the key (the Escape that closes a host menu); it is meant for the
// host as it stands, so none of the user's hot keys or the printer's keys take it.
Next Dispatch_One(KeyCode key, bool program) {
    const std::shared_ptr<const WorkingConfig> snapshot = Config_Working();
    const WorkingConfig& cfg = *snapshot;
    const int state = Client_Get_State();

    if (Menu_Is_Active()) {
        Keyb_Flush_Mail_Box();
        return Next::Stop;
    }
    if (program) {
        Send_To_Host(key);
        return Next::Go_On;
    }
    if (state == CLIENT_HOLD_KEY_TEST) {
        Post_To_Frame(UWM_KEY_TO_DIALOG, static_cast<WPARAM>(key));
        return Next::Stop;
    }
    if (Is_Key(key, cfg.sip_toggle_key)) {
        Keyb_Flush_Mail_Box();
        return Next::Stop;
    }
    if (Is_Key(key, cfg.minimize_client)) {
        Post_To_Frame(UWM_SHOW_SCREEN, 0, 0x10000);
        return Next::Stop;
    }
    if (Is_Key(key, cfg.session_switch_font)) {
        if (state == CLIENT_SESSION && Hotkey_Time_Passed() &&
            !(cfg.fixed_size && Session_Sizes_Equal(cfg))) {
            Post_To_Frame(UWM_FONT_SWITCH);
            Hotkey_Taken();
        }
        Keyb_Flush_Mail_Box();
        return Next::Stop;
    }
    if (Connection_Hotkey(key)) return Next::Stop;
    const bool larger = Is_Key(key, cfg.increase_font_size);
    if (larger || Is_Key(key, cfg.decrease_font_size)) {
        if (state == CLIENT_SESSION && Hotkey_Time_Passed()) {
            Post_To_Frame(larger ? UWM_FONT_LARGER : UWM_FONT_SMALLER);
            Hotkey_Taken();
        }
        Keyb_Flush_Mail_Box();
        return Next::Stop;
    }
    if (Is_Key(key, static_cast<int32_t>(cfg.execute_program_key))) {
        if (In_Session()) Post_To_Frame(UWM_EXECUTE_ACTION);
        Keyb_Flush_Mail_Box();
        return Next::Stop;
    }
    if (Is_Key(key, cfg.voice_reset_key)) {
        if (In_Session()) Voice_Link().Reset_Levels();
        Keyb_Flush_Mail_Box();
        return Next::Stop;
    }
    if (Is_Key(key, cfg.mobile_volume_key)) {
        if (In_Session()) Post_Command_To_Frame(ID_MOBILE_VOLUME);
        Keyb_Flush_Mail_Box();
        return Next::Stop;
    }
    if (Is_Key(key, cfg.osk_toggle_key)) {
        Keyb_Flush_Mail_Box();
        Shell_Services().Toggle_Onscreen_Keyboard();
        return Next::Stop;
    }
    if (Script_Take_Key(key)) {
        Keyb_Flush_Mail_Box();
        return Next::Stop;
    }
    if (Clipboard_Key_Dispatch(key) != 0) return Next::Stop;
    // The statistics key is the client's own: it never reaches the host.
    if (cfg.full_screen != 0 && Is_Key(key, cfg.stats_key)) {
        Post_Command_To_Frame(ID_RADIO_STATISTICS);
        return Next::Go_On;
    }
    if (Key_Code_Flags(key) == Flags_Alt_Only && cfg.shortcut_keys != 0) {
        const uint32_t command = Shortcut_Command(Key_Code_Vkey(key));
        if (command != 0) {
            if (state != CLIENT_SESSION_SWITCH) Post_Command_To_Frame(command);
            return Next::Stop;
        }
    }
    if (Printer_Busy() && Is_Key(key, cfg.terminate_key)) {
        Printer_Cancel_Job();
        return Next::Stop;
    }
    if (Printer_File_Open() && Is_Key(key, cfg.terminate_key)) {
        Printer_Show_Request();
        return Next::Stop;
    }
    Send_To_Host(key);
    return Next::Go_On;
}

}  // namespace

KeyboardTaskSeams& Keyboard_Task_Seams() {
    static KeyboardTaskSeams seams;
    return seams;
}

int Keyb_Init() {
    if (Keyboard_Task_Seams().init) return Keyboard_Task_Seams().init();
    g_modifiers = 0;
    Help_Keys_Load();
    return 0;
}

int Keyb_Flush_Mail_Box() {
    const int rc = Mbx_Flush_User_Msgs(Win_Get_Input_Mailboxes().key);
    if (rc != 0) LOG_ERROR("Mbx_Flush_User_Msgs()\n");
    return rc;
}

namespace {

// The next whole key record, packed; 0 when none waits. *program tells whether the program
// sent it.
KeyCode Take_Key(bool* program) {
    *program = false;
    Mailbox* mbx = Win_Get_Input_Mailboxes().key;
    MbxMessage* buffer = nullptr;
    int length = 0;
    if (Mbx_Get_Count(mbx) > 0 && Mbx_Get_Msg(MBX_GET_TAKE, mbx, &buffer, &length) != 0) {
        LOG_ERROR("Mbx_Get_Msg()\n");
        return 0;
    }
    if (buffer == nullptr) {
        g_modifiers = 0;
        return 0;
    }
    KeyRecord record;
    const bool whole = length == static_cast<int>(sizeof(record));
    if (whole) std::memcpy(&record, Mbx_Payload(buffer), sizeof(record));
    *program = Mbx_From_Program(buffer);
    Mbx_Free_Msg(buffer);
    if (!whole) return 0;
    const KeyCode code = Win_Pack_Key_Code(record);
    g_modifiers = Key_Code_Flags(code);
    return code;
}

// Keyb_Get_Key, telling whether the program sent the key: the program's own key passes the
// user's keys' checks untouched.
int Get_Key(KeyCode* key, bool* program) {
    *program = false;
    if (Keyboard_Task_Seams().get_key) {
        KeyCode code = 0;
        if (!Keyboard_Task_Seams().get_key(&code)) return 0;
        if (key != nullptr) *key = code;
        return code != 0 ? static_cast<int>(code) : 1;
    }
    if (Mbx_Get_Count(Win_Get_Input_Mailboxes().key) == 0) {
        g_modifiers = 0;
        return 0;
    }
    Device_Activity_Hook();
    const KeyCode code = Take_Key(program);
    if (code == 0) return 0;
    if (key != nullptr) *key = code;
    const int taken = static_cast<int>(code);
    if (*program) return taken;

    const int state = Client_Get_State();
    if (In_Hold_Test(state)) return taken;

    const std::shared_ptr<const WorkingConfig> snapshot = Config_Working();
    const WorkingConfig& cfg = *snapshot;
    const bool connected = Client_Is_Connected() != 0;
    if (!connected &&
        (state == CLIENT_PRE_CONNECT || state == CLIENT_WAIT_NETWORK || state == CLIENT_CONNECT) &&
        Is_Key(code, cfg.connect_exit_key) && !User_Disconnect_Flag.load()) {
        Keyb_Flush_Mail_Box();
        User_Disconnect_Flag = true;
    }

    if (Screen_Abort(code)) return 0;
    if (!connected) return taken;

    if (Printer_Busy() && Is_Key(code, cfg.terminate_key)) {
        Printer_Cancel_Job();
        return 0;
    }
    // The printer's prompt takes its answers before anyone else sees them.
    if (Printer_Is_Prompting() && Printer_Prompt_Key(code)) return 0;
    if (Is_Key(code, cfg.scan_unlock_key) && Scan_Engine_Open(Scanner_Mode_Unlock) == 0) {
        Scan_Off_Clear();
        if (Scan_Engine_Enable() != 2) Scan_Set_Restart();
        return 0;
    }
    if (Is_Key(code, static_cast<int32_t>(Servers_Get_Menu_Key()))) Servers_Switch_Key();
    return taken;
}

}  // namespace

int Keyb_Get_Key_Code(KeyCode* key) {
    bool program = false;
    const KeyCode code = Take_Key(&program);
    if (code != 0 && key != nullptr) *key = code;
    return static_cast<int>(code);
}

uint8_t Keyb_Modifier_State() {
    return g_modifiers;
}

int Keyb_Get_Key(KeyCode* key) {
    bool program = false;
    return Get_Key(key, &program);
}

void Keyb_Dispatch_Keys() {
    if (Keyboard_Task_Seams().dispatch) {
        Keyboard_Task_Seams().dispatch();
        return;
    }
    Keyb_Dispatch_Pass();
}

void Keyb_Dispatch_Pass() {
    // The session-ended screen waits for its key in the pump; sent on, it would reach no one.
    if (Sync_Get_State() == SYNC_STATE_SESSION_ENDED) {
        Input_Order_Passes(InputBox::Key);
        return;
    }
    for (int i = 0; i < Keyb_Keys_Per_Pass; ++i) {
        // A key left in its mailbox waits for the link; one sent into a full queue is lost.
        if (!Net_Tx_Has_Room()) {
            // The abort key needs no room: the waiting screen must not outlast the stall.
            if (Take_Held_Abort_Key()) return;
            // A waiting key asks the server for the acknowledgement that makes room.
            if (Mbx_Get_Count(Win_Get_Input_Mailboxes().key) > 0) Net_Tx_Wait_Room();
            return;
        }
        // A key typed after a scan, click or mnemonic that still waits goes after it; the
        // abort key of a waiting screen does not wait.
        if (!Input_Order_Turn(InputBox::Key)) {
            Take_Held_Abort_Key();
            return;
        }
        KeyCode key = 0;
        bool program = false;
        if (Get_Key(&key, &program) == 0) return;
        if (Dispatch_One(key, program) == Next::Stop) return;
    }
}

void Keyb_Dispatch_Key_Test() {
    for (int i = 0; i < Keyb_Keys_Per_Pass; ++i) {
        KeyCode key = 0;
        if (Keyb_Get_Key(&key) == 0) return;
        Post_To_Frame(UWM_KEY_TO_DIALOG, static_cast<WPARAM>(key));
    }
}

void Keyb_Reset_Hotkey_Time() {
    g_hotkey_time = Timer_Get_Ticks();
}
