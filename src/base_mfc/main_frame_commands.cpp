// The frame's commands: the menu, tray-menu and accelerator commands, each with the rule that
// enables it, the tool dialogs that hold the client while they are open, the connection
// commands and the host configuration.
#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

#include "base_mfc/main_frame.h"
#include "base_mfc/main_frame_internal.h"
#include "base_mfc/quorvantel_app.h"
#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/engine_state.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/mnemonic_codes.h"
#include "basecode/screen_state.h"
#include "basecode/session_identity.h"
#include "basecode/settings_table.h"
#include "basecode/wkzwinapi.h"
#include "dialogs/connections_dialog.h"
#include "dialogs/ext_keys.h"
#include "dialogs/host_cfg_sheet.h"
#include "dialogs/host_cfg_work.h"
#include "dialogs/key_scan_test.h"
#include "dialogs/radio_sheet.h"
#include "dialogs/tools_ping.h"
#include "display/cautofont.h"
#include "display/cautofont_qt.h"
#include "display/cdisplay.h"
#include "display/cdisplay_font_fit.h"
#include "engine/client_start.h"
#include "engine/client_thread.h"
#include "engine/mnemonics.h"
#include "engine/mouse_task.h"
#include "network/tile_commands.h"
#include "platform/clock.h"
#include "platform/desktop_facilities.h"
#include "platform/device_hooks.h"
#include "platform/host_resolver.h"
#include "platform/qt/dialog_runner.h"
#include "platform/utf.h"
#include "platform/window_port.h"
#include "printer/printer.h"
#include "qvspeech/speech_client.h"
#include "scanner/scanner.h"

namespace {

using main_frame_internal::Scroll_Bars_Chars;
using main_frame_internal::Show_Screen_Command;

// Servers before this version take the key list as the legacy menu key.
constexpr int Key_List_Mnemonic_Version = 119;
// The font commands need a server above this version (the switch: at least the next).
constexpr int Font_Command_Version = 131;
// With always_connect at this value both the menu and the tray disconnect commands are disabled,
// so the user cannot end the connection through them.
constexpr int Always_Connect_Locked = 2;
constexpr int Disconnect_Code = 150;
constexpr WPARAM Tray_Connect_Icon = 230;
constexpr LPARAM Touch_Keyboard_Placement = 0x1000;
constexpr LPARAM Show_Screen_After_Tray_Disconnect = 0x10010000;
// Connect_To_Connection sleeps this long on its own thread after it starts to resolve a host name,
// so a larger value holds up the window for as long.
constexpr uint32_t Resolve_Pause_Ms = 100;
// Longer device ids are cut to this length, both when a connection record is used and when the
// configuration sheet is saved.
constexpr size_t Device_Id_Chars = 15;
constexpr size_t Host_Address_Chars = 255;
constexpr size_t Config_Device_Name_Chars = 10;
constexpr int Config_Max_Rows = 28;
constexpr int Config_Max_Cols = 132;
// The lower bounds count for a fixed size alone, while the upper bounds cut the typed numbers
// first.
constexpr int Fixed_Min_Rows = 5;
constexpr int Fixed_Min_Cols = 10;
// The scroll-bar setting's text, as the sheet keeps it.
// Posted after an accepted configuration, as the framework's own command.
constexpr uint32_t Configure_Done_Command = 7;

bool Master_Run() {
    return Master_Get_State() == MASTER_RUN;
}

// Being disconnected is not enough: the client must also be outside its session states and must
// not be held by the key test. The connect and configure commands of the menu and of the tray
// share this rule.
bool Offline_Idle() {
    return Master_Run() && Client_Is_Connected() == 0 && Client_In_Session_States() == 0 &&
           Client_Get_State() != CLIENT_HOLD_KEY_TEST;
}

// A session state in which the full-screen layout keeps the session from being quit.
bool Blocked_State(int state) {
    return state == CLIENT_SESSION_SWITCH || state == CLIENT_SWITCH_DISCONNECT ||
           state == CLIENT_SESSION_RESTART || state == CLIENT_RESTART_WAIT;
}

}  // namespace

// ---- Enable rules ----

bool CMainFrame::Command_Enabled(uint32_t id) const {
    const auto cfg = Config_Working();
    const bool connected = Client_Is_Connected() != 0;
    const int state = Client_Get_State();
    const bool gui = Client_Gui_Mode();
    // The rule the tool dialogs share. It asks for no connection, so the radio, ping and keyboard
    // tools open offline as well as in a session; an echo test, a session switch or GUI mode
    // closes them off.
    const bool tool_rule = Master_Run() && !echo_test_active_ && state != CLIENT_HOLD_KEY_TEST &&
                           state != CLIENT_SESSION_SWITCH && !gui;
    // Connection commands are a range of ids and not single cases, so they are settled before the
    // switch. The distance from the first id is the record number, counted from 0. A record needs
    // a name and its valid mark, and the client must be disconnected.
    if (id >= ID_CONNECTION_FIRST && id < ID_CONNECTION_FIRST + CONNECTIONS_MAX) {
        const auto record = Connections_Get_Record(static_cast<int>(id - ID_CONNECTION_FIRST));
        return Master_Run() && record != nullptr && record->name[0] != '\0' && record->valid != 0 &&
               !connected;
    }
    switch (id) {
        case ID_HOST_CONFIGURE:
        case ID_HOST_CONNECT:
        case ID_TRAY_CONNECT:
        case ID_TRAY_CONFIGURE:
            return Offline_Idle();
        // Differs from the tray's disconnect rule by one condition: once an exit is in progress
        // this command is refused.
        case ID_DISCONNECT:
            return Master_Run() && connected && cfg->always_connect != Always_Connect_Locked &&
                   !exit_in_progress_;
        case ID_TOUCH_KEYBOARD:
            return Master_Run() && connected && !gui;
        case ID_TOUCH_KEYBOARD_MENU:
            return false;
        case ID_SHOW_SCREEN_COMMAND:
            return true;
        // Two separate grounds. With connections in use the command opens the switcher, online or
        // offline, unless the client is already held in the switcher's state. Without them it
        // needs a connection and a configured session key, because On_Command then sends the
        // configuration key.
        case ID_SWITCH_SESSION:
            return Master_Run() &&
                   ((Connections_In_Use() > 0 && state != CLIENT_HOLD_CONNECTIONS) ||
                    (connected && cfg->session_key != 0 && !gui));
        // Quitting the session is refused during a session switch or restart in the full-screen
        // layout alone; with full_screen at 0 those states do not matter.
        case ID_ALT_Q_COMMAND:
            return Master_Run() && connected && !gui &&
                   !(cfg->full_screen != 0 && Blocked_State(state));
        case ID_ALT_L_COMMAND:
        case ID_ECHO_TEST:
            return Master_Run() && connected && !echo_test_active_ && !gui &&
                   state != CLIENT_SESSION_SWITCH;
        case ID_RADIO_STATISTICS:
        case ID_PING_TEST:
        case ID_KEYBOARD_TEST:
            return tool_rule;
        // While connected, the test also needs the platform to let it hold the scanner, and a
        // running print job rules it out in either case.
        case ID_SCAN_TEST:
            // A device engine opens in plain mode too, where the settings keep no scanner type.
            return tool_rule && Scanner_Has_Engine() && cfg->scanner_enabled != 0 &&
                   (!connected || Platform_Scan_Test_Holds_Scanner()) && !Printer_Job_Active();
        case ID_FONT_LARGER_COMMAND:
        case ID_FONT_SMALLER_COMMAND:
            // The comparison is strict, so server version 131 is refused and 132 is the first
            // accepted. Changing the size also needs an alternate font size in the settings, which
            // the font switch below does not.
            return Master_Run() && state == CLIENT_SESSION &&
                   Connect_Get_Server_Version() > Font_Command_Version && connected &&
                   cfg->alternate_font_size != 0 && !gui;
        case ID_FONT_SWITCH_COMMAND:
            return Master_Run() && state == CLIENT_SESSION &&
                   Connect_Get_Server_Version() > Font_Command_Version && connected && !gui;
        case ID_TRAY_DISCONNECT:
            return Master_Run() && connected && cfg->always_connect != Always_Connect_Locked;
        case ID_TRAY_HIDE:
            return Master_Run() && !hold_;
        // Enabled without condition because On_Command tests the ping rule itself and brings the
        // screen back even when the ping may not run.
        case ID_TRAY_PING:
        case ID_TRAY_EXIT:
        case ID_MOBILE_VOLUME:
        case ID_APP_EXIT:
        case ID_HOST_EXIT:
        case ID_KEY_BAR_PLACEMENT:
            return true;
        case ID_APP_ABOUT:
            return Master_Run();
        case ID_DEMO:
            return Demo_Enabled(1);
        case ID_TABLET_DEMO:
            return Demo_Enabled(2);
        case ID_WEARABLE_DEMO:
            return Demo_Enabled(3);
        case ID_HELP_OPTIONS:
            return Help_Enabled();
        default:
            // The key-bar and reserved ids have no rule: nothing to run.
            return false;
    }
}

bool CMainFrame::Command_Checked(uint32_t id) const {
    // The index of the current connection counts from 1 and the ids from 0, hence the added 1
    // below: with index 3 the item with id ID_CONNECTION_FIRST + 2 is checked.
    if (id == ID_HOST_CONNECT) return Client_Is_Connected() != 0;
    if (id >= ID_CONNECTION_FIRST && id < ID_CONNECTION_FIRST + CONNECTIONS_MAX)
        return Connections_Get_Index() == static_cast<int>(id - ID_CONNECTION_FIRST) + 1;
    return false;
}

// Brings the items of one menu in line with the present state. Separators, submenus and items
// without a command id keep the state they have; submenus are refreshed through their own
// Watch_Menu.
void CMainFrame::Refresh_Menu_Items(QMenu* menu) const {
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || action->menu() != nullptr) continue;
        const uint32_t id = action->data().toUInt();
        if (id == 0) continue;
        action->setEnabled(Command_Enabled(id));
        const bool checkable =
            id == ID_HOST_CONNECT ||
            (id >= ID_CONNECTION_FIRST && id < ID_CONNECTION_FIRST + CONNECTIONS_MAX);
        // The mark is set for the other items too, so one that is no connect command is made
        // uncheckable and shows no check.
        action->setCheckable(checkable);
        if (checkable) action->setChecked(Command_Checked(id));
    }
}

void CMainFrame::Watch_Menu(QMenu* menu) {
    // The items are evaluated each time the menu is about to show, so no state change has to
    // update them in between. The frame is the context object, so the connection ends with it.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction* action : menu->actions()) {
            const uint32_t id = action->data().toUInt();
            // One connection item is enough to run the update rule, and it runs once before
            // Refresh_Menu_Items, so the enable rules are evaluated after it.
            if (id >= ID_CONNECTION_FIRST && id < ID_CONNECTION_FIRST + CONNECTIONS_MAX) {
                Connections_Update_Rule();
                break;
            }
        }
        Refresh_Menu_Items(menu);
    });
}

bool CMainFrame::Tool_Dialog_Is_Open(ToolDialog dialog) const {
    // True from just before the dialog opens until its modal call has returned. Run_Tool_Dialog
    // sets and clears the mark for the tools and Host_Configure does so for the configuration
    // sheet.
    return tool_open_[static_cast<size_t>(dialog)];
}

// ---- The command switch ----

LRESULT CMainFrame::On_Command(uint32_t id) {
    const auto cfg = Config_Working();
    if (id >= ID_CONNECTION_FIRST && id < ID_CONNECTION_FIRST + CONNECTIONS_MAX) {
        // Looser than the menu's rule: a connection id that arrives while another connection is up
        // still goes through. Connect_To_Connection checks the record itself and deals with the
        // connection left behind.
        if (Master_Run()) Connect_To_Connection(static_cast<int>(id - ID_CONNECTION_FIRST));
        return 0;
    }
    // The exit, about, demo and help commands keep their own rules below.
    switch (id) {
        case ID_APP_EXIT:
        case ID_HOST_EXIT:
        case ID_TRAY_EXIT:
            // The exit command, or the client thread's own end.
            Exit_Command();
            return 0;
        case ID_APP_ABOUT:
            if (Command_Enabled(id)) About_Run(*this, this);
            return 0;
        case ID_DEMO:
            Demo_Command(1);
            return 0;
        case ID_TABLET_DEMO:
            Demo_Command(2);
            return 0;
        case ID_WEARABLE_DEMO:
            Demo_Command(3);
            return 0;
        case ID_HELP_OPTIONS:
            Help_Command();
            return 0;
        case ID_KEY_BAR_PLACEMENT:
            Key_Bar_Placement();
            return 0;
        default:
            break;
    }
    // Accelerators and posted commands arrive without a menu having been refreshed, and the state
    // may have changed since one was shown. The rule is therefore evaluated again at the moment of
    // running, and a refused command does nothing.
    if (!Command_Enabled(id)) return 0;
    switch (id) {
        case ID_HOST_CONFIGURE:
            Host_Configure();
            return 0;
        case ID_HOST_CONNECT:
            hold_ = false;
            // In GUI mode the tray command does the whole work, since it also leaves that mode
            // before it asks for the connection. The nested call passes the enable check again
            // under the same rule.
            if (Client_Gui_Mode()) return On_Command(ID_TRAY_CONNECT);
            Client_Request_Connect();
            if (view_->Display() != nullptr) view_->Display()->Show_Splash_Bitmap();
            return 0;
        case ID_DISCONNECT:
            if (Client_Gui_Mode()) return On_Command(ID_TRAY_DISCONNECT);
            // Set before the disconnect starts, so whatever the disconnect sets off already finds
            // it marked as the user's own.
            User_Disconnect_Flag = true;
            Client_Disconnect(Disconnect_Code);
            return 0;
        case ID_TOUCH_KEYBOARD:
            Touch_Keyboard_Command();
            return 0;
        case ID_SHOW_SCREEN_COMMAND:
            if (!exit_in_progress_) Post_To_Frame(UWM_SHOW_SCREEN, 0, Show_Screen_Command);
            return 0;
        case ID_SWITCH_SESSION:
            if (Client_Gui_Mode()) return 0;
            // With connections in use the switcher opens, but where the window may not be resized
            // the frame must also be the active window. In the other branch the enable rule has
            // just made sure of a connection and a session key.
            if (Connections_In_Use() > 0) {
                if (cfg->allow_window_resize != 0 || isActiveWindow())
                    Run_Tool_Dialog(ToolDialog::ConnectionSwitcher);
            } else {
                Keyb_Send_Config_Key();
            }
            return 0;
        case ID_ALT_Q_COMMAND:
            Client_Quit_Session();
            return 0;
        case ID_ALT_L_COMMAND:
            if (Connect_Get_Server_Version() < Key_List_Mnemonic_Version) {
                Keyb_Send_Menu_Key_Legacy();
            } else {
                MnemonicRecord record{};
                record.code = MNEMONIC_KEYBOARD_MENU;
                Win_Send_Mnemonic(record);
            }
            return 0;
        case ID_ECHO_TEST:
            // Only from the session: one the engine ended since the menu opened stays ended.
            if (!Client_Move_State(CLIENT_SESSION, CLIENT_ECHO_TEST)) return 0;
            // Set after the move to the test state has succeeded. While it is true a second echo
            // test, the key list command and the tool dialogs are refused, so setting it after a
            // failed move would lock them out.
            echo_test_active_ = true;
            Save_Caret();
            Echo_Test_Start();
            return 0;
        case ID_RADIO_STATISTICS:
            Run_Tool_Dialog(ToolDialog::RadioSheet);
            return 0;
        case ID_PING_TEST:
            Run_Tool_Dialog(ToolDialog::Ping);
            return 0;
        case ID_SCAN_TEST:
            Run_Tool_Dialog(ToolDialog::ScanTest);
            return 0;
        case ID_KEYBOARD_TEST:
            Run_Tool_Dialog(ToolDialog::KeyTest);
            return 0;
        case ID_FONT_LARGER_COMMAND:
            if (Font_Change_Allowed()) Post_To_Frame(UWM_FONT_LARGER);
            return 0;
        case ID_FONT_SMALLER_COMMAND:
            if (Font_Change_Allowed()) Post_To_Frame(UWM_FONT_SMALLER);
            return 0;
        case ID_FONT_SWITCH_COMMAND:
            // With a fixed size the switch is posted just when the session's own size differs from
            // the size in use. If both are 16 by 20 there is nothing to switch to, and no message
            // goes out.
            if (!cfg->fixed_size || SizeRecord{Screen_Session_Rows(), Screen_Session_Cols()} !=
                                        Client_Record().current_size.load())
                Post_To_Frame(UWM_FONT_SWITCH);
            return 0;
        case ID_TRAY_CONNECT:
            // GUI mode is left first, and the full-screen frame is shown before the request, so
            // the connection starts with the frame in its normal mode.
            Client_Set_Gui_Mode(false);
            hold_ = false;
            status_shown_ = true;
            Post_To_Frame(UWM_TRAY_BALLOON, Tray_Connect_Icon);
            if (cfg->full_screen != 0) show();
            Client_Request_Connect();
            if (view_->Display() != nullptr) view_->Display()->Show_Splash_Bitmap();
            return 0;
        case ID_TRAY_DISCONNECT:
            status_shown_ = true;
            shown_by_show_screen_ = true;
            key_bar_->Show_Window(false);
            Client_Quit_Session();
            if (cfg->ext_func_keys != 0) Post_To_Frame(UWM_EXTKEYS_SHOW, 0);
            // Cleared before the show-screen message is posted, so the frame is no longer on hold
            // at that point. The key bar was hidden at once above, before the session quit.
            hold_ = false;
            Post_To_Frame(UWM_SHOW_SCREEN, 0, Show_Screen_After_Tray_Disconnect);
            return 0;
        case ID_TRAY_HIDE:
            // In effect this brings the frame back: it is shown and then restored through
            // SC_RESTORE. The hold stays on afterwards, which disables this same command until a
            // connect, a tray disconnect or a tray configuration clears it.
            hold_ = true;
            status_shown_ = true;
            show();
            tray_icon_->Set_State(0);
            Post_To_Frame(UWM_REPOST_WND_POS, 1, 0);
            if (cfg->full_screen != 0) Post_To_Frame(UWM_TOOLS_MENU_ENABLE, 0);
            if (cfg->ext_func_keys != 0) Post_To_Frame(UWM_EXTKEYS_SHOW, 0);
            keep_hidden_ = false;
            On_Sys_Command(SC_RESTORE, 0);
            Post_To_Frame(UWM_REPOST_WND_POS, 1, 0);
            return 0;
        case ID_TRAY_CONFIGURE:
            // Host_Configure returns after its modal sheet has closed, so the hold covers the
            // whole time the sheet is open. It is cleared on accept and cancel alike before the
            // screen message is posted.
            hold_ = true;
            status_shown_ = true;
            Send_To_Frame(UWM_TRAY_MAXIMIZE_EVENT, 1);
            Host_Configure();
            hold_ = false;
            Post_To_Frame(UWM_SHOW_SCREEN, 0, 0);
            return 0;
        case ID_TRAY_PING:
            // Marks the tray as busy for as long as the modal ping dialog runs. The tray id has no
            // rule of its own, so the ping rule is tested here; if it refuses, the screen message
            // still goes out.
            tray_busy_ = true;
            if (Command_Enabled(ID_PING_TEST)) Run_Tool_Dialog(ToolDialog::Ping);
            tray_busy_ = false;
            Post_To_Frame(UWM_SHOW_SCREEN, 0, 0);
            return 0;
        case ID_MOBILE_VOLUME:
            Repaint_Task_Bar();
            return 0;
        default:
            return 0;
    }
}

// ---- Tool dialogs ----

int CMainFrame::Run_Tool_Dialog(ToolDialog dialog) {
    // Each dialog holds the engine in a state of its own: the key and scan tests are handed
    // the keys and the scans, and while the switcher shows, the switch command and a session
    // hand-over wait instead of opening a second one.
    const int hold = dialog == ToolDialog::KeyTest              ? CLIENT_HOLD_KEY_TEST
                     : dialog == ToolDialog::ScanTest           ? CLIENT_HOLD_SCAN_TEST
                     : dialog == ToolDialog::RadioSheet         ? CLIENT_HOLD_RADIO_STATS
                     : dialog == ToolDialog::ConnectionSwitcher ? CLIENT_HOLD_CONNECTIONS
                                                                : CLIENT_HOLD_PING_TEST;
    // Gives the state to return to, or nothing if there is none. In the latter case the move back
    // after the dialog is left out.
    const std::optional<int> saved_state = Client_Hold(hold);
    tool_open_[static_cast<size_t>(dialog)] = true;
    if (connected_ && !Client_Gui_Mode()) Save_Caret();
    // Lets the key and scan tests pass their key messages through the view's own filter. Without a
    // view the answer is 0.
    const DialogKeyFilter filter = [this](const KeyMessage& message) {
        return view_ != nullptr ? view_->Filter_Key(message) : 0;
    };
    int result = IDCANCEL;
    if (dialog == ToolDialog::ConnectionSwitcher) {
        CConnectionsDlg switcher(this);
        // The dialog lives on this stack frame, so the member pointer is valid during the modal
        // call alone and must be cleared before the block ends. The other dialogs follow the same
        // pattern.
        switcher_ = &switcher;
        result = Do_Dlg_Modal(switcher);
        switcher_ = nullptr;
        // A pick lies above Selection_Base and at most CONNECTIONS_MAX beyond it; another value
        // means no connection was chosen. The pick is posted and not run here, so that the dialog
        // is gone and the hold released before the connection changes.
        const int picked = switcher.Selection();
        if (picked > CConnectionsDlg::Selection_Base &&
            picked <= CConnectionsDlg::Selection_Base + CONNECTIONS_MAX)
            Post_Command_To_Frame(static_cast<uint32_t>(picked));
    } else if (dialog == ToolDialog::Ping) {
        CToolsPing ping(this);
        tool_dialog_ = &ping;
        result = Do_Dlg_Modal(ping);
        tool_dialog_ = nullptr;
    } else if (dialog == ToolDialog::RadioSheet) {
        CRadioPS sheet(this);
        tool_dialog_ = &sheet;
        // The sheet may end with other codes; callers get IDOK or IDCANCEL and nothing else.
        result = Do_Dlg_Modal(sheet) == IDOK ? IDOK : IDCANCEL;
        tool_dialog_ = nullptr;
    } else if (dialog == ToolDialog::KeyTest) {
        CKeyTest test(filter, this);
        key_test_ = &test;
        result = Do_Dlg_Modal(test);
        key_test_ = nullptr;
    } else if (dialog == ToolDialog::ScanTest) {
        CScanTest test(filter, this);
        scan_test_ = &test;
        result = Do_Dlg_Modal(test);
        scan_test_ = nullptr;
    }
    tool_open_[static_cast<size_t>(dialog)] = false;
    // The engine keeps running meanwhile: a session it ended stays ended.
    if (saved_state) Client_Move_State(hold, *saved_state);
    // Posted whether or not a caret was saved above, and together with the layout message it also
    // follows a cancelled dialog.
    Post_To_Frame(UWM_RESTORE_CARET);
    Post_To_Frame(UWM_REPOST_WND_POS, 1, 0);
    return result;
}

// ---- The touch keyboard and the character commands ----

LRESULT CMainFrame::Touch_Keyboard_Command() {
    if (Connect_Tile_Settings_On()) return Mnemonic_Execute(MNEMONIC_TILE_TOGGLE, nullptr);
    // Read before the toggle, which changes the answer. If the keyboard was showing, this call
    // takes it away, and a configured key bar then needs the frame placed anew.
    const bool was_visible = Is_Touch_Keyboard_Visible() != 0;
    const int result = Platform_Toggle_Onscreen_Keyboard();
    if (was_visible && Config_Working()->ext_func_keys != 0)
        Post_To_Frame(UWM_REPOST_WND_POS, 1, Touch_Keyboard_Placement);
    return result;
}

LRESULT CMainFrame::Character_Command(char command) {
    // The answer tells whether the character is a command: B and C give 1 even when B posts
    // nothing, an unknown character gives 0, and A passes on the result of the keyboard toggle.
    switch (command) {
        case 'A':
            return Touch_Keyboard_Command();
        case 'B':
            if (Config_Working()->session_key != 0 && Connections_In_Use() > 0)
                Post_Command_To_Frame(ID_SWITCH_SESSION);
            return 1;
        case 'C':
            User_Disconnect_Flag = true;
            Post_Command_To_Frame(ID_DISCONNECT);
            return 1;
        default:
            return 0;
    }
}

// ---- The frame's command rows ----

LRESULT CMainFrame::On_Command_Row(uint32_t msg, WPARAM wparam) {
    const auto cfg = Config_Working();
    switch (msg) {
        case UWM_EXTKEYS_TOGGLE:
            if (cfg->ext_func_keys == 0) return 0;
            // The stored mark is taken from the bar's actual visibility and the bar then follows
            // the mark, so the two agree afterwards even if they had drifted apart.
            Screen_Set_Key_Bar_Shown(!key_bar_->Is_Visible());
            key_bar_->Show_Window(Screen_Key_Bar_Shown());
            // In a session the bar changes the room left for the screen, so the size is worked out
            // again; offline a new layout is enough.
            if (connected_) {
                Post_To_Frame(UWM_RECALCULATE_SCREEN_SIZE, 1, 0);
            } else {
                Post_To_Frame(UWM_REPOST_WND_POS, 1, 0);
            }
            return 0;
        case UWM_SWITCH_CONNECTION_LATER:
            // Tested now, before the wait of wparam milliseconds. The command's own rule is
            // evaluated again when the timer fires, so a state that changed meanwhile is
            // respected.
            if (Client_Gui_Mode() || Connections_In_Use() == 0) return 0;
            // The wait runs on a timer: the window thread keeps its messages meanwhile.
            QTimer::singleShot(static_cast<int>(wparam), this,
                               [] { Post_Command_To_Frame(ID_SWITCH_SESSION); });
            return 0;
        case UWM_FRAME_MSG_180:
            // Unlike Touch_Keyboard_Command, this row sends the tile mnemonic and does not execute
            // it directly. Its layout message goes out before the toggle and does not depend on
            // the key bar setting.
            if (Connect_Tile_Settings_On()) {
                MnemonicRecord record{};
                record.code = MNEMONIC_TILE_TOGGLE;
                Win_Send_Mnemonic(record);
                return 1;
            }
            if (Is_Touch_Keyboard_Visible() != 0) Post_To_Frame(UWM_REPOST_WND_POS, 1, 0);
            return Platform_Toggle_Onscreen_Keyboard();
        default:
            return 0;
    }
}

// ---- Connections ----

void CMainFrame::Connect_To_Connection(int n) {
    const auto cfg = Config_Working();
    CDisplay* display = view_->Display();
    hold_ = false;
    // Dropped before the record is checked, so a record that turns out unusable does not leave the
    // former connection's device id in force.
    connection_device_id_.clear();
    const auto record = Connections_Get_Record(n);
    // An unusable record resets the view and ends here: the current index, the host settings and
    // the running session are not touched.
    if (record == nullptr || record->name[0] == '\0' || record->valid == 0) {
        if (display != nullptr) display->Init_Client_Area(true, true);
        return;
    }
    // The connection left behind: with several instances the others learn of it.
    const int previous = Connections_Get_Index();
    // The previous index counts from 1 and n from 0. With previous at 3, choosing n = 2 is the
    // same connection and leaves nothing behind, while n = 0 clears the state of record 2.
    if (previous > 0 && previous != n + 1) {
        const auto left = Connections_Get_Record(previous - 1);
        // Read before the local state is set to 0 on the next line; afterwards it could not tell
        // whether there was anything to publish.
        const bool was_active = left != nullptr && left->local_state != 0;
        Connections_Set_Local_State(previous - 1, 0);
        if (App_Session_Number() > 0 && was_active) Session_State_Publish(0);
    }
    Connections_Set_Index(n + 1);

    // The connection's own grammar wins, and the general one from the configuration serves records
    // without one. If both are empty, speech is left as it is.
    const std::string grammar =
        record->voice_grammar[0] != '\0' ? record->voice_grammar : cfg->vangard_grammar_xml;
    if (!grammar.empty()) {
        // A running speech client is closed first and opened again with the new grammar. The close
        // is sent and the open posted, so the close comes first.
        const bool bound = QVVV_API_Is_Available() != 0;
        if (bound) Send_To_Frame(UWM_VOICE_CLOSE);
        Post_To_Frame(bound ? UWM_VOICE_OPEN : UWM_VOICE_START, 0, 0, Make_Payload(grammar));
    }

    // The host is written when it differs from the configured one. A numeric address needs no
    // lookup; a name is resolved ahead, with a short pause before the work goes on.
    if (cfg->host_ip != record->server) {
        Config_Set_String(CFG_HOST_IP, record->server);
        if (!Platform_Is_Numeric_Host(record->server)) {
            Platform_Resolve_Host(record->server, true);
            Platform_Sleep(Resolve_Pause_Ms);
        }
    }
    Config_Set_Int(CFG_HOST_PORT, std::atoi(record->port));
    // Loads the settings again after host and port are written, so the restart requested at the
    // end works with the new values. Port text without a leading number has become 0 by then.
    Config_Load_All(0);
    connection_device_id_ = record->device_id;
    if (connection_device_id_.size() > Device_Id_Chars)
        connection_device_id_.resize(Device_Id_Chars);
    // The cast to unsigned char matters: std::toupper has no defined result for a negative char
    // value. An id such as ab12 becomes AB12.
    for (char& c : connection_device_id_)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    int rows = 0;
    int cols = 0;
    if (Connections_Record_Size(*record, &rows, &cols)) {
        // The record's size is displayed first. For session number 1 it also becomes the session's
        // own size; for another session a current size with both numbers above 0 replaces it at
        // once.
        Set_Displayed_Size(rows, cols);
        if (Client_Record().session_number.load() == 1) {
            Screen_Set_Session_Rows(rows);
            Screen_Set_Session_Cols(cols);
        } else {
            // The alternate size was chosen for the session: it stays in use.
            const SizeRecord alternate = Client_Record().current_size.load();
            if (alternate.rows > 0 && alternate.cols > 0)
                Set_Displayed_Size(alternate.rows, alternate.cols);
        }
    }
    Connections_Session_Action(CONNECTIONS_SESSION_LOAD);
    Post_To_Frame(UWM_VOICE_EVENT_PROMPT, 3);
    // Asked for after index, host, port, device id and size are in place, so the new session does
    // not start with values of the old one.
    Client_Request_Session_Restart();
    if (display != nullptr) display->Init_Client_Area(true, true);
}

// ---- Host configuration ----

// The rows and columns a candidate font of the configuration sheet fits in the view.
std::pair<int, int> CMainFrame::Fit_Font_Text(const std::u16string& font_text) const {
    // Before there is a view the frame's own size stands in for it. The pair holds rows first,
    // then columns.
    const QSize area = view_ != nullptr ? view_->size() : size();
    return {Font_Fit().Fit_Font(font_text, area), Font_Fit().Get_Fit_Cols(font_text, area)};
}

void CMainFrame::Host_Configure() {
    // Set before the password prompt and cleared on both ways out, refused password and closed
    // sheet, so it covers the whole time the user is asked for something.
    configuring_ = true;
    if (Verify_Password(true, true) == 0) {
        configuring_ = false;
        Post_To_Frame(UWM_REPOST_WND_POS, 1, 0);
        return;
    }
    // The command's status step is the frame's layout for its name: nothing of it stays on
    // the status line.
    Layout_For_Reason("On_Host_Configure()");
    // Kept for comparison with the sheet's result: whether a fixed size, a connection list or the
    // full-screen layout was in force before.
    const auto before = Config_Working();

    tool_open_[static_cast<size_t>(ToolDialog::ConfigSheet)] = true;
    CHostCfgPS sheet(0, this,
                     [this](const std::u16string& font_text) { return Fit_Font_Text(font_text); });
    config_sheet_ = &sheet;
    const int result = Do_Dlg_Modal(sheet);
    config_sheet_ = nullptr;
    tool_open_[static_cast<size_t>(ToolDialog::ConfigSheet)] = false;
    configuring_ = false;
    // Both are needed: the sheet must close with IDOK and must also have accepted its values.
    // Otherwise the layout is restored and no setting is written.
    if (result != IDOK || sheet.Accepted() == 0) {
        Post_To_Frame(UWM_REPOST_WND_POS, 1, 0);
        Layout_For_Reason("On_Host_Configure()");
        // The sheet held nothing: the engine's state, whatever it moved to meanwhile, stays.
        return;
    }
    // Has to be known before the new settings are loaded, because at the end it decides whether
    // the connections menu must be taken down.
    const bool had_list = before->max_connections > 0;
    const bool list_now = sheet.Connection_Count() > 0;

    if (before->full_screen != 0) Show_Task_Bar(false, false);
    // Taken after acceptance, so a cancelled sheet never touches the client's state. The saved
    // state serves the failed write alone; success ends in CLIENT_INIT.
    const std::optional<int> saved_state = Client_Hold(CLIENT_IDLE);
    // The dialog's values go to each file in one write; the view changes once it is done. A
    // value the file already gives back is left as the file holds it.
    IniBatch batch;
    // These carry the size change past the commit, so the display keeps its size if the files
    // cannot be written. A row count of 0 means no fixed size was set.
    int fixed_rows = 0;
    int fixed_cols = 0;
    bool unfixed = false;
    // With a connection list the records carry the host data, so the single host, port, device and
    // fixed-size settings stay as they are.
    if (!list_now) {
        Config_Update_String(CFG_HOST_IP, sheet.Server().substr(0, Host_Address_Chars));
        Config_Update_Int(CFG_HOST_PORT, std::atoi(sheet.Port().c_str()));
        Config_Update_String(CFG_DEVICE_NAME,
                             Utf8_Cut(sheet.Device_Name(), Config_Device_Name_Chars));
        Config_Update_String(CFG_DEVICE_ID, sheet.Device_Id().substr(0, Device_Id_Chars));
        int rows = std::min(std::atoi(sheet.Screen_Rows().c_str()), Config_Max_Rows);
        int cols = std::min(std::atoi(sheet.Screen_Cols().c_str()), Config_Max_Cols);
        // Text that is no number reads as 0. For a fixed size, 40 by 200 typed in becomes 28 by
        // 132, and 3 by 0 becomes 5 by 10. Without a fixed size the typed numbers are not stored.
        if (sheet.Fixed_Size() != 0) {
            rows = std::clamp(rows, Fixed_Min_Rows, Config_Max_Rows);
            cols = std::clamp(cols, Fixed_Min_Cols, Config_Max_Cols);
            Config_Update_Int(CFG_FIXED_ROWS_SESSION1, rows);
            Config_Update_Int(CFG_FIXED_COLS_SESSION1, cols);
            fixed_rows = rows;
            fixed_cols = cols;
        } else if (before->fixed_size) {
            // Zeros switch the fixed size off. They are written just when one was in force, and
            // the layout then follows after the commit.
            Config_Update_Int(CFG_FIXED_ROWS_SESSION1, 0);
            Config_Update_Int(CFG_FIXED_COLS_SESSION1, 0);
            unfixed = true;
        }
    }
    const int font_size = std::atoi(sheet.Font_Size().c_str());
    Config_Update_String(CFG_CURSOR_TYPE, sheet.Cursor_Type());
    Config_Update_String(CFG_SCROLL_BARS, sheet.Scroll_Bars().substr(0, Scroll_Bars_Chars));
    Config_Update_String(CFG_FONT_FAMILY, sheet.Font_Family());
    Config_Update_Int(CFG_FONT_SIZE, font_size);
    // The session's own size wins over font_size at the load: where the session file keeps
    // one, the new size goes there too, or the change would not show.
    const SettingRow* session_size = Session_Ini_Row(SESSION_ROW_FONT_SIZE);
    // For example, with 12 in the session file and 14 in the sheet, 14 is written to both. A
    // missing or zero session size is left alone, and the general size then decides.
    const int session_font_size = Session_Ini_Get_Int(SESSION_ROW_FONT_SIZE);
    if (Ini_Has_Value(session_size->slot, session_size->name) != 0 && session_font_size != 0 &&
        session_font_size != font_size)
        Session_Ini_Set_Int(SESSION_ROW_FONT_SIZE, font_size);
    // The files do not hold the sheet's values: a load would bring the old ones back.
    if (batch.Commit() != 0) {
        Host_Cfg_Not_Saved_Box(this, std::string());
        Post_To_Frame(UWM_REPOST_WND_POS, 1, 0);
        Layout_For_Reason("On_Host_Configure()");
        // The move starts from CLIENT_IDLE, so a state the client has reached by itself in the
        // meantime is kept.
        if (saved_state) Client_Move_State(CLIENT_IDLE, *saved_state);
        return;
    }
    if (fixed_rows > 0) Set_Displayed_Size(fixed_rows, fixed_cols - 1);
    if (unfixed) Layout_For_Reason("On_Host_Configure()");
    // Must follow the commit, since it reads the files back. What comes after uses the freshly
    // loaded configuration and no longer the one from before.
    Config_Load_All(0);
    // The scroll-bar text gives the cursor mode.
    Scroll_Bar_Get_Mode();

    const auto cfg = Config_Working();
    if (CDisplay* display = view_->Display(); display != nullptr) {
        display->Init_Client_Area(true, true);
        display->Show_Splash_Bitmap();
        display->Reset_To_Offline(true);
    }
    Frame_Size_Fitting();
    // A resizable window, or app_lockdown at 1, gets the normal window state; otherwise the frame
    // fills the screen.
    if (cfg->allow_window_resize != 0 || cfg->app_lockdown == 1) {
        showNormal();
    } else {
        showMaximized();
    }
    Platform_Persist_Files(0);
    // This goes by the new setting, whereas the task bar above was handled by the old one, so a
    // change into or out of full screen gets both steps right.
    if (cfg->full_screen != 0) {
        show();
        Post_To_Frame(UWM_REPOST_WND_POS, 1, 0);
    }
    Layout_For_Reason("On_Host_Configure()");
    Post_Command_To_Frame(Configure_Done_Command);
    Post_To_Frame(UWM_TRAY_MAXIMIZE_EVENT, 1);
    if (cfg->ext_func_keys != 0) {
        Post_To_Frame(UWM_EXTKEYS_SHOW, 0);
    } else {
        Post_To_Frame(UWM_CLIENT_SCREEN_SIZE_EVENT, 1);
    }
    // With a list the connections are loaded. Without one the menu message goes out if a list has
    // just been given up, and the single host is resolved with the always_connect setting passed
    // along.
    if (cfg->max_connections > 0) {
        Connections_Load(1);
    } else {
        if (had_list) Post_To_Frame(UWM_CONNECTIONS_MENU, 0);
        Post_To_Frame(UWM_RESOLVE_HOST, static_cast<WPARAM>(cfg->always_connect));
    }
    // Comes last, so the client starts over when settings, view and window are ready. This
    // replaces the idle hold, and the state saved with it is not put back.
    Client_Set_State(CLIENT_INIT);
}
