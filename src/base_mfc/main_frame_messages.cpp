// The frame's private messages: the one switch over 0x8100..0x81F0 and the small handlers of
// its rows, the external command and the exit family.
#include <QDialog>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>

#include <unistd.h>
#include <algorithm>
#include <cstdarg>

#include "base_mfc/clipboard_service.h"
#include "base_mfc/main_frame.h"
#include "base_mfc/main_frame_internal.h"
#include "base_mfc/quorvantel_app.h"
#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "basecode/settings_table.h"
#include "basecode/wkzwinapi.h"
#include "dialogs/ext_keys.h"
#include "dialogs/key_scan_test.h"
#include "display/cdisplay.h"
#include "display/display_msg.h"
#include "display/screen_output.h"
#include "display/screen_pages.h"
#include "engine/client_thread.h"
#include "engine/echo_run.h"
#include "engine/host_menus.h"
#include "network/net_pump.h"
#include "network/net_start.h"
#include "network/out_of_range.h"
#include "network/service_hooks_text.h"
#include "network/service_loop.h"
#include "network/service_records.h"
#include "network/sync_manager.h"
#include "orvexa/intf/companion_hooks.h"
#include "orvexa/intf/novapatch.h"
#include "platform/clock.h"
#include "platform/desktop_facilities.h"
#include "platform/device_hooks.h"
#include "platform/host_resolver.h"
#include "platform/qt/dialog_runner.h"
#include "platform/qt/frame_timers.h"
#include "platform/system_actions.h"
#include "platform/window_port.h"
#include "printer/printer.h"
#include "scanner/scanner.h"

namespace {

using main_frame_internal::Payload_Text;
using main_frame_internal::Touch_Keyboard_Pause_Ms;
using main_frame_internal::Tray_Icon_Connected;
using main_frame_internal::Tray_Icon_Not_Connected;
using main_frame_internal::Tray_State_Hidden;

// On_Power_Resume minimises a frame hidden in the tray and shows it normally again after this
// delay.
constexpr int Power_Resume_Restore_Ms = 1000;
// The bound is inclusive, so kinds 1 to 40 play, while 0 and 41 do not.
constexpr int Beep_Kind_Last = 40;
constexpr int Persist_Kind = 2;
// Wait between two tries of UWM_SCAN_RETRY while the network state is not online.
constexpr int Scan_Retry_Ms = 500;
// Wait between two looks at the master state for UWM_WAIT_RUN_186 and UWM_WAIT_RUN_188.
constexpr int Run_Wait_Retry_Ms = 100;
// A key bar whose top is at this pixel row or further down is left where it is by
// Fit_Bar_To_Window.
constexpr int Bar_Fit_Top_Limit = 260;
// UWM_LOG_TEXT_W writes its text when wparam equals this number, and drops it for any other.
constexpr WPARAM Log_Text_Category = 128;
// The tray icons of the companion GUI mode and of the balloon range.
constexpr int Tray_Icon_Balloon_Last = 230;
// Commands of the frame that the rows send it.
constexpr uint32_t ID_TRAY_COMMAND = 32839;

// Scanner commands by the message's case number.
constexpr int Scan_Case(uint32_t msg) {
    // The command number is the distance from UWM_SCAN_DATA, which itself gives 0. The message
    // values therefore fix the numbers that Scan_Command receives: moving a scanner message within
    // the range changes its command.
    return static_cast<int>(msg - UWM_SCAN_DATA);
}
// UWM_SCAN_BEEP and UWM_SCAN_RETRY pass these fixed numbers to Scan_Command instead of their own
// distance from UWM_SCAN_DATA.
constexpr int Scan_Command_Trigger_On = 5;
constexpr int Scan_Command_Retry = 19;

// A negative number cast to WPARAM is turned down as well, so a caller may hand over a message
// parameter unchecked.
bool Beep_Kind_Plays(WPARAM kind) {
    return kind >= 1 && kind <= static_cast<WPARAM>(Beep_Kind_Last);
}

// Kinds outside the range are ignored silently. The exit and beep rows rely on this and do no
// range check of their own.
void Play_Beep_Kind(WPARAM kind) {
    if (Beep_Kind_Plays(kind)) Shell_Services().Play_Beep(static_cast<int>(kind));
}

// One line at a level number (LOG_LEVEL_DEBUG, LOG_LEVEL_ERROR, else information).
void Log_At_Level(int level, const char* fmt, ...) QV_PRINTF(2, 3);
void Log_At_Level(int level, const char* fmt, ...) {
    // The variable arguments travel on as a va_list, because a variadic function cannot pass its
    // own "..." to another call. The va_end must come after the write that consumes them.
    va_list args;
    va_start(args, fmt);
    Log_Write_Level_Locked(level, fmt, args);
    va_end(args);
}

// Messages the companion GUI mode keeps from the scanner.
bool Gui_Mode_Drops(uint32_t msg) {
    // Shutdown, the init result, the closed notice and the engine's data and reset are not in this
    // list, so they still reach Scan_Command in GUI mode.
    switch (msg) {
        case UWM_SCAN_DATA:
        case UWM_SCAN_OPEN:
        case UWM_SCAN_READ_RESET:
        case UWM_SCAN_TRIGGER_ON:
        case UWM_SCAN_TRIGGER_OFF:
        case UWM_SCAN_RESTART_READ:
        case UWM_SCAN_ENGINE_HOOK:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Routes a message by number range, and the first range that matches takes it. What no range
// claims goes to On_Frame_Message, whose default passes it to On_Window_State_Message, whose
// default passes it to On_View_Message. The answer of the row that handles it is returned
// unchanged, so a row's return value is what the sender sees.
LRESULT CMainFrame::On_Message(uint32_t msg, WPARAM wparam, LPARAM lparam, WindowPayload* payload) {
    if (msg >= UWM_QVOH_WSDL_REQUEST && msg <= UWM_QVOH_IDLE)
        return On_Companion_Message(msg, wparam, lparam, payload);
    if (msg >= UWM_SCAN_DATA && msg <= UWM_PRINTER_MNEMONIC)
        return On_Device_Message(msg, wparam, lparam, payload);
    // UWM_VIEW_F352 is held back from the speech range so that it travels down the chain to
    // On_View_Message, which stores its text in the display. Without the exception
    // On_Speech_Message would receive it.
    if (msg >= UWM_VOICE_START && msg <= UWM_VVOICE_FIND_FIELD && msg != UWM_VIEW_F352)
        return On_Speech_Message(msg, wparam, lparam, payload);
    if (msg >= UWM_EXIT_CLIENT && msg <= UWM_RESTART_SELF)
        return On_Exit_Message(msg, wparam, lparam);
    return On_Frame_Message(msg, wparam, lparam, payload);
}

// ---- Companion hooks, logging and external commands ----

LRESULT CMainFrame::On_Companion_Message(uint32_t msg, WPARAM wparam, LPARAM lparam,
                                         WindowPayload* payload) {
    // The WSDL request, the Novapatch run and the two result rows hand back the hook's own answer.
    // The remaining rows answer 0 whether or not they had anything to do.
    switch (msg) {
        case UWM_QVOH_WSDL_REQUEST:
            return QVOH_WSDL_Request(static_cast<int>(wparam), static_cast<uint32_t>(lparam));
        case UWM_QVOH_GET_REQUEST:
            // Only a text buffer of this process can be named here.
            QVOH_Get_Request_Text(static_cast<unsigned>(wparam), reinterpret_cast<char*>(lparam));
            return 0;
        case UWM_QVOH_CLEAR_REQUEST:
            QVOH_Clear_Request();
            return 0;
        case UWM_QVOH_PUT_TEXT:
            // The length sent is the smaller of wparam and the size of the text carried: a wparam
            // of 50 with a text of 12 bytes sends 12. A payload of another type sends nothing.
            if (const auto* text = Payload_Text<std::string>(payload))
                Service_Put_Companion_Text(
                    text->data(), static_cast<int>(std::min<size_t>(wparam, text->size())));
            return 0;
        case UWM_QVOH_RUN_NOVAPATCH:
            return QVOH_Run_Novapatch(static_cast<int>(wparam), lparam);
        case UWM_QVOH_GET_RESULT:
            return QVOH_Result_Word();
        case UWM_QVOH_RESET_RESULT:
            return QVOH_Reset_Result_Word();
        // This row shares On_Log_Write with UWM_LOG_WRITE_2 in On_View_Message, so a change to the
        // handler affects both messages.
        case UWM_LOG_WRITE:
            return On_Log_Write(wparam, payload);
        case UWM_QVOH_DRIVER_START:
            QVOH_Driver_Start();
            return 0;
        case UWM_QVOH_DRIVER_STOP:
            QVOH_Driver_Stop();
            return 0;
        case UWM_QVOH_IDLE:
            QVOH_Idle_Hook();
            return 0;
        default:
            return 0;
    }
}

LRESULT CMainFrame::On_Log_Write(WPARAM level, WindowPayload* payload) {
    // The text comes formatted: a caller's format is never interpreted here.
    const auto* text = Payload_Text<std::string>(payload);
    // Level 0 writes nothing, and neither does a message whose payload is not a std::string.
    if (level != 0 && text != nullptr) Log_At_Level(static_cast<int>(level), "%s", text->c_str());
    return 0;
}

// Translates an outside request into one of the frame's own messages and posts it, so the exit
// work runs from On_Exit_Message rather than in here. The answer is 1 when the post succeeded, and
// 0 when it failed or the request was not known.
LRESULT CMainFrame::On_External_Command(WPARAM wparam, LPARAM lparam) {
    // Zero means that no message was chosen. A wparam other than 1 and an lparam outside 1 to 6
    // both leave it so.
    uint32_t post = 0;
    if (wparam == 1) {
        switch (lparam) {
            case 1:
                post = UWM_EXIT_CLIENT;
                break;
            case 2:
                post = UWM_REBOOT_DEVICE;
                break;
            case 3:
                post = UWM_POWER_OFF;
                break;
            case 4:
                post = UWM_EXIT_PLAIN;
                break;
            case 5:
                post = UWM_EXIT_REQUEST;
                break;
            case 6:
                // Request 6 shows this box and then posts the same message as request 1.
                Dialog_Runner().Message_Box(this, QStringLiteral("Doing a Restart"),
                                            QStringLiteral("Message Rec'd"), MB_OK);
                post = UWM_EXIT_CLIENT;
                break;
            default:
                break;
        }
    }
    // Unknown requests are logged and end here, before the setting below can be touched.
    if (post == 0) {
        LOG_ERROR("unsupported message recv=%d %d\n", static_cast<int>(wparam),
                  static_cast<int>(lparam));
        return 0;
    }
    // Requests 1, 2 and 6 switch automatic connection on when the session number is above 0;
    // requests 3, 4 and 5 leave the setting alone. It is written before the post, so it is in
    // place when the exit row runs.
    if ((post == UWM_EXIT_CLIENT || post == UWM_REBOOT_DEVICE) && App_Session_Number() > 0)
        Config_Set_String(CFG_AUTO_CONNECT, "1");
    Log_Info("external message recv=%d %d post=%d %d %d\n", static_cast<int>(wparam),
             static_cast<int>(lparam), static_cast<int>(post), 0, 0);
    return Post_To_Frame(post) ? 1 : 0;
}

// ---- The exit family ----

LRESULT CMainFrame::On_Exit_Message(uint32_t msg, WPARAM wparam, LPARAM lparam) {
    // The flags of each row are set before Exit_Command, so that they are already in place while
    // it runs. While the restart flag is set, On_Display_Message throws the waiting display
    // messages away instead of applying them.
    switch (msg) {
        case UWM_EXIT_CLIENT:
            Set_Restart_After_Exit(1);
            exit_in_progress_ = true;
            // With wparam 1, lparam is a beep kind played before the exit: wparam 1 and lparam 3
            // plays kind 3, while lparam 0 exits without a sound.
            if (wparam == 1 && lparam != 0) Play_Beep_Kind(static_cast<WPARAM>(lparam));
            Exit_Command();
            return 0;
        case UWM_EXIT_CLIENT_2:
        case UWM_REBOOT_DEVICE:
            // Both messages take the same path: the reboot flag goes up and the task bar is shown
            // again, then the exit runs, and the reboot is asked for last, once Exit_Command has
            // returned.
            App_Reboot_On_Exit = 1;
            exit_in_progress_ = true;
            Show_Task_Bar(true, false);
            Exit_Command();
            Platform_Reboot_Device();
            // The device hook has no device behind it: the system's reboot is asked for.
            Platform_System_Actions().Reboot();
            return 0;
        case UWM_POWER_OFF:
            Platform_System_Actions().Power_Off();
            return 0;
        // Unlike its neighbours, this row sets neither the restart flag nor exit_in_progress_
        // before it calls Exit_Command.
        case UWM_EXIT_PLAIN:
            Exit_Command();
            return 0;
        case UWM_EXIT_REQUEST:
            // The restart flag only lets the exit skip the password: no restart follows.
            Set_Restart_After_Exit(1);
            exit_in_progress_ = true;
            Exit_Command();
            Set_Restart_After_Exit(0);
            return 0;
        case UWM_RESTART_SELF:
            // No restart request is ever pending at start: a restart after an exit is
            // started by the exit itself (Restart_After_Exit).
            return 0;
        default:
            return 0;
    }
}

// Repaints the whole screen, background first and contents after, since erasing second would wipe
// what was just painted. Without a view or a display it does nothing.
void CMainFrame::Redraw_Menu_Overlay() {
    CDisplay* display = view_ != nullptr ? view_->Display() : nullptr;
    if (display == nullptr) return;
    display->Erase_Background();
    display->Paint_Screen();
}

// ---- Scanner, keys and printer ----

LRESULT CMainFrame::On_Device_Message(uint32_t msg, WPARAM wparam, LPARAM lparam,
                                      WindowPayload* payload) {
    // The filter stands before the switch, so in GUI mode a listed message never reaches
    // Scan_Command. UWM_SCAN_BEEP is not on the list and makes the same check in its own row.
    if (Client_Gui_Mode() && Gui_Mode_Drops(msg)) return 0;
    switch (msg) {
        case UWM_SCAN_DATA:
        case UWM_SCAN_OPEN:
        case UWM_SCAN_SHUTDOWN:
        case UWM_SCAN_READ_RESET:
        case UWM_SCAN_TRIGGER_ON:
        case UWM_SCAN_TRIGGER_OFF:
        case UWM_SCAN_RESTART_READ:
        case UWM_SCAN_ENGINE_HOOK:
        case UWM_SCAN_INIT_RESULT:
        case UWM_SCAN_CLOSED:
        case UWM_SCAN_ENGINE_DATA:
        case UWM_SCAN_ENGINE_RESET:
            // Both the derived command number and the original message are passed on.
            Scan_Command(Scan_Case(msg), msg, wparam, lparam);
            return 0;
        // The three messages go to the scan test dialog as they are, and are dropped when no such
        // dialog exists.
        case UWM_SCAN_TO_DIALOG:
        case UWM_SCAN_TO_DIALOG_124:
        case UWM_SCAN_TO_DIALOG_125:
            if (scan_test_ != nullptr) scan_test_->Receive(msg, payload);
            return 0;
        case UWM_SCAN_BEEP:
            if (Client_Gui_Mode()) return 0;
            // The trigger command goes out before the beep. Here wparam serves both calls:
            // Scan_Command receives it as its parameter, and Play_Beep_Kind reads it as the kind.
            Scan_Command(Scan_Command_Trigger_On, msg, wparam, lparam);
            Play_Beep_Kind(wparam);
            return 0;
        case UWM_SCAN_WEDGE_MODE:
            // The mode comes from the working configuration at the moment the message is handled;
            // wparam and lparam are not looked at.
            Scan_Set_Wedge_Mode(Config_Working()->wedge_active ? 1 : 0);
            return 0;
        case UWM_TIMER_6015_START:
        case UWM_TIMER_6013_START: {
            // One block serves both timers. The running timer is stopped first, so a second start
            // begins a fresh interval, and a wparam of 0 amounts to a plain stop.
            const uint32_t id = msg == UWM_TIMER_6015_START ? TIMER_6015 : TIMER_SCAN_READ_RESET;
            timers_->Kill_Timer(id);
            if (wparam != 0) timers_->Set_Timer(id, static_cast<uint32_t>(wparam));
            return 0;
        }
        case UWM_TIMER_6015_STOP:
            timers_->Kill_Timer(TIMER_6015);
            return 0;
        case UWM_TIMER_6013_STOP:
            timers_->Kill_Timer(TIMER_SCAN_READ_RESET);
            return 0;
        case UWM_SCAN_RETRY:
            // This is checked again on each try, so the chain of retries ends once the link is
            // gone, unless the scan test dialog is open and still needs the scanner.
            if (!connected_ && !Tool_Dialog_Is_Open(ToolDialog::ScanTest)) return 0;
            // Off line, the same message comes back after 500 ms with the same parameters. If the
            // link comes up 1.2 seconds after the first try, the tries at about 0.5 and 1.0
            // seconds wait again, and the one at about 1.5 seconds sends the command.
            if (Net_Get_State() == NET_STATE_ONLINE) {
                Scan_Command(Scan_Command_Retry, msg, wparam, lparam);
            } else {
                Retry_Later(msg, wparam, lparam, Scan_Retry_Ms);
            }
            return 0;
        case UWM_KEY_TO_DIALOG:
            if (key_test_ != nullptr) key_test_->Receive(msg, wparam);
            return 0;
        case UWM_TOUCH_KEYBOARD_TOGGLE:
            return On_Touch_Keyboard_Sync(wparam);
        case UWM_SEND_KEY_CODE:
            // A key code of 0 sends nothing.
            if (wparam != 0) Keyb_Send_Key_Code(static_cast<KeyCode>(wparam));
            return 0;
        case UWM_PRINTER_OPEN:
            // The printer object is the printer's own: handed back to it, never read here.
            if (lparam != 0 && Printer_Open_Comm(reinterpret_cast<PrinterRecord*>(lparam)) != 0)
                LOG_ERROR("PRN: open port failed.\n");
            return 0;
        case UWM_PRINTER_SEND_STATUS:
            Win_Send_Printer_Status();
            return 0;
        case UWM_RESTORE_CARET:
            On_Restore_Caret();
            return 0;
        case UWM_ECHO_SCREEN:
            // While an echo test is active the message asks for its screen; otherwise it works
            // like UWM_RESTORE_CARET.
            if (echo_test_active_) {
                // The client thread draws it: the stats run the service loop.
                Echo_Request_Screen();
                return 0;
            }
            On_Restore_Caret();
            return 0;
        case UWM_ECHO_TEST_DONE:
            return On_Echo_Test_Done();
        case UWM_PRINTER_JOB_ABORT:
            if (connected_) Printer_Abort_From_Frame();
            return 0;
        case UWM_PRINTER_MNEMONIC:
            if (connected_) {
                // The empty braces zero the fields that are not set below, so no stray values are
                // sent with the mnemonic. The argument is the wparam cut to 32 bits.
                MnemonicRecord record{};
                record.code = MNEMONIC_REPRINT;
                record.argument = static_cast<uint32_t>(wparam);
                Win_Send_Mnemonic(record, MbxSender::Program);
            }
            return 0;
        default:
            // 0x812C and the numbers nobody sends: default processing.
            return 0;
    }
}

// The payload works in both directions: the sender fills in the cell, and the pixel point is
// written back into the same record. The answer is 1 when the point was filled in. On 0 the record
// is untouched, so the sender must not use its point.
LRESULT CMainFrame::Menu_Key_Point(WindowPayload* payload) {
    auto* carried = dynamic_cast<PayloadOf<MenuKeyCell>*>(payload);
    CDisplay* display = view_->Display();
    if (carried == nullptr || display == nullptr) return 0;
    MenuKeyCell& keys = carried->value;
    // Cell_To_Pixel takes the row first and the column second, hence y before x.
    keys.point = display->Cell_To_Pixel(keys.cell.y, keys.cell.x);
    return 1;
}

// Puts the caret back at the saved cell when there is a link, a valid saved position and a
// display. It also ends the echo test state, whether or not a caret was restored.
void CMainFrame::On_Restore_Caret() {
    CDisplay* display = view_->Display();
    if (connected_ && saved_caret_valid_ && display != nullptr) {
        // The caret is created first, then placed, and made visible last.
        display->Create_Caret(CDisplay::Caret_Grey_Configured());
        // The saved caret is the cursor's cell.
        display->Set_Cursor(saved_caret_x_, saved_caret_y_, false, true, 0);
        Display_Set_Cursor_Visible(1);
    }
    // This stands outside the condition on purpose of the state: even with no caret to restore,
    // the next UWM_ECHO_SCREEN must not ask for another echo screen.
    echo_test_active_ = false;
}

// In full screen the wish is passed on each time, even if the keyboard already seems to be in that
// state. In a window it is passed on when it differs from what is visible now.
LRESULT CMainFrame::On_Touch_Keyboard_Sync(WPARAM show) {
    if (Config_Working()->full_screen != 0) {
        // Both sides are reduced to true or false before they are compared, so a show value of 5
        // and a visible value of 1 count as equal and nothing is done.
        Show_Touch_Keyboard(show != 0);
    } else if ((Is_Touch_Keyboard_Visible() != 0) != (show != 0)) {
        Show_Touch_Keyboard(show != 0);
    }
    return 0;
}

// ---- Retries ----

void CMainFrame::Retry_Later(uint32_t msg, WPARAM wparam, LPARAM lparam, int ms) {
    // Once the close has begun no new retry is armed. The same test is made again when the timer
    // fires, because the close may start during the wait.
    if (shut_down_ || System_Shutdown_Requested() != 0) return;
    // There is one timer for each message number. The reference points into the map, so the timer
    // made below is stored there. A second call for the same message replaces the parameters of
    // the first and starts the wait again; it does not queue another retry.
    QTimer*& timer = retries_[msg];
    if (timer == nullptr) {
        // The frame is the timer's parent, so Qt deletes it with the frame. The map holds a plain
        // pointer and owns nothing.
        timer = new QTimer(this);
        timer->setSingleShot(true);
        // The name carries the message number in hexadecimal: 0x8186 gives "retry-8186".
        timer->setObjectName(QStringLiteral("retry-%1").arg(msg, 0, 16));
    }
    // The connection of an earlier call must go first. Otherwise one timeout would post the
    // message twice, once with the old parameters and once with the new.
    timer->disconnect();
    // The message and its parameters are captured by value, since they must outlast this call. A
    // payload is not carried along, so a message that needs one cannot be retried this way.
    connect(timer, &QTimer::timeout, this, [this, msg, wparam, lparam] {
        // Once the close has begun the retries end.
        if (shut_down_ || System_Shutdown_Requested() != 0) return;
        Post_To_Frame(msg, wparam, lparam);
    });
    timer->start(ms);
}

// A timer stays in the map after it has fired, so finding an entry is not enough. Being
// single-shot, it is active just while a retry is still waiting.
bool CMainFrame::Retry_Pending(uint32_t msg) const {
    const auto it = retries_.find(msg);
    return it != retries_.end() && it->second->isActive();
}

// ---- The frame's own rows ----

LRESULT CMainFrame::On_Frame_Message(uint32_t msg, WPARAM wparam, LPARAM lparam,
                                     WindowPayload* payload) {
    const auto cfg = Config_Working();
    // The display may be null in this function and in the two it falls through to, so a row that
    // uses it has to test it first.
    CDisplay* display = view_ != nullptr ? view_->Display() : nullptr;
    switch (msg) {
        case UWM_DISPLAY_MSG:
            return On_Display_Message(lparam, payload);
        case WM_COMMAND:
            // The command is the low 16 bits of wparam: 0x18047 becomes 0x8047, which is 32839. An
            // IDOK goes to On_Ok_Command first and reaches On_Command if that declines it or if
            // dialogs are suppressed.
            if ((wparam & 0xFFFF) == IDOK && !Dialog_Suppressed() && On_Ok_Command()) return 0;
            return On_Command(static_cast<uint32_t>(wparam & 0xFFFF));
        case WM_SYSCOMMAND:
            return On_Sys_Command(wparam, lparam);
        case UWM_EXTERNAL_COMMAND:
            return On_External_Command(wparam, lparam);
        case UWM_TRAY_NOP_139:
            return 0;
        case UWM_TRAY_ANIMATE:
            return On_Tray_Animate();
        case UWM_TRAY_RESET_ICON:
            return On_Tray_Reset_Icon();
        case UWM_SHOW_SCREEN:
            return On_Show_Screen(wparam, lparam);
        case UWM_TRAY_MAXIMIZE_EVENT:
            return On_Tray_Maximize(wparam, lparam);
        case UWM_TRAY_BALLOON:
            // wparam is itself the icon number. Values from 227 to 230 are taken, and others leave
            // the icon as it is.
            if (wparam >= Tray_Icon_Not_Connected && wparam <= Tray_Icon_Balloon_Last)
                tray_icon_->Modify(static_cast<int>(wparam));
            return 0;
        case UWM_TASKBAR_REPAINT:
            if (!Client_Gui_Mode()) Repaint_Task_Bar();
            return 0;
        case UWM_TRAY_SYNC_ICON:
            if (!Client_Gui_Mode()) return 0;
            // A missing link outranks trouble with the sync: the out-of-sync icon can appear only
            // while connected.
            tray_icon_->Modify(!connected_               ? Tray_Icon_Not_Connected
                               : !Sync_Not_Showing_Oos() ? TRAY_ICON_OUT_OF_SYNC
                                                         : Tray_Icon_Connected);
            if (tray_icon_->State() == Tray_State_Hidden && cfg->app_lockdown != 0)
                Show_Task_Bar(true, false);
            return 0;
        case UWM_SAVE_SESSION_NUMBER:
            // Session number 0 is not saved, so the stored index keeps its earlier value.
            if (App_Session_Number() != 0)
                Config_Set_Int(CFG_MULTI_INSTANCE_INDEX, App_Session_Number());
            return 0;
        case UWM_CLIENT_SCREEN_SIZE_EVENT:
            return On_Client_Screen_Size(wparam, lparam);
        case UWM_SET_MODE_1:
            Client_Set_State(CLIENT_INIT);
            return 0;
        case UWM_VIEW_OFFLINE:
            if (display != nullptr) display->Reset_To_Offline(true);
            return 0;
        case UWM_SHOW_LOGO:
            if (display != nullptr) display->Show_Splash_Bitmap();
            return 0;
        case UWM_VIEW_LAYOUT_1:
        case UWM_VIEW_LAYOUT_0:
            if (display != nullptr)
                display->Init_Client_Area(wparam != 0, msg == UWM_VIEW_LAYOUT_1);
            return 0;
        case UWM_BEEP:
        case UWM_PLAY_BEEP_KIND:
            Play_Beep_Kind(wparam);
            return 0;
        case UWM_GET_FRAME_VALUE:
            return screen_size_answer_;
        case UWM_SET_CONNECTED:
            Connection_State_Changed(wparam != 0);
            return 0;
        case UWM_IS_CONNECTED:
            return connected_ ? 1 : 0;
        case UWM_CLIENT_DISCONNECT_EVENT:
            // The flag goes up before the disconnect, so that it is already set while
            // Client_Disconnect runs.
            User_Disconnect_Flag = true;
            Client_Disconnect(static_cast<int>(wparam));
            Layout_For_Reason("UWM_CLIENT_DISCONNECT_EVENT");
            return 0;
        case UWM_FSR_TIMER_START:
            // Stopping first makes each start a fresh wait; with a wparam of 0 the timer stays
            // stopped.
            timers_->Kill_Timer(TIMER_FSR_RENEGOTIATE);
            if (wparam != 0)
                timers_->Set_Timer(TIMER_FSR_RENEGOTIATE, static_cast<uint32_t>(wparam));
            Log_At_Level(LOG_LEVEL_DEBUG, "fsr: renegotiate timer started.\n");
            return 0;
        case UWM_FSR_SUCCESS:
            // The running timer marks a renegotiation still being waited for. A success that
            // arrives after it has stopped, or a second one, is neither logged nor acted on.
            if (timers_->Is_Running(TIMER_FSR_RENEGOTIATE)) {
                Log_Info("fsr: session [%s] renegotiate success (service=%d).\n",
                         cfg->session_id.c_str(), static_cast<int>(wparam));
                timers_->Kill_Timer(TIMER_FSR_RENEGOTIATE);
            }
            return 0;
        case UWM_RESOLVE_HOST:
            // The host is resolved whatever wparam says. Moving on to host selection also needs a
            // nonzero wparam, the radio in range, the always-connect setting and a client that is
            // offline, so a session in any other state is not disturbed.
            Platform_Resolve_Host(cfg->host_ip.c_str(), true);
            if (wparam != 0 && Radio_In_Range() != 0 && cfg->always_connect != 0 &&
                Client_Get_State() == CLIENT_OFFLINE)
                Client_Set_State(CLIENT_SELECT_HOST);
            return 0;
        case UWM_MENU_CMD_159:
        case UWM_MENU_SHOW:
            if (connected_) {
                // UWM_MENU_REDRAW repaints only while this is set, so it is set before the first
                // drawing.
                menu_shown_ = true;
                Redraw_Menu_Overlay();
            }
            return 0;
        case UWM_MENU_KEY:
            // An active menu gets its key positions even without a link.
            if (connected_ || Menu_Is_Active()) return Menu_Key_Point(payload);
            return 0;
        default:
            return On_Window_State_Message(msg, wparam, lparam, payload);
    }
}

LRESULT CMainFrame::On_Window_State_Message(uint32_t msg, WPARAM wparam, LPARAM lparam,
                                            WindowPayload* payload) {
    const auto cfg = Config_Working();
    CDisplay* display = view_ != nullptr ? view_->Display() : nullptr;
    switch (msg) {
        case UWM_SYSTEM_RESTORE:
            shown_by_show_screen_ = false;
            // The restore takes two steps if may_minimise_ is not yet set. For a connected,
            // maximised frame the first message only sets may_minimise_; the next one restores the
            // window and records that in restored_by_message_. Without a link neither flag
            // changes.
            if (may_minimise_ && maximised_ && connected_) {
                On_Sys_Command(SC_RESTORE, 0);
                restored_by_message_ = true;
            } else if (connected_) {
                may_minimise_ = true;
            }
            // This goes through On_Message directly instead of being posted, so the tray command
            // has been handled before this row answers.
            if (Client_Gui_Mode()) On_Message(WM_COMMAND, ID_TRAY_COMMAND, 0, nullptr);
            return 0;
        case UWM_FIT_WINDOW_SIZE:
            return Frame_Size_Fitting();
        case UWM_SYSTEM_MAXIMIZE:
            // This undoes a restore that came by message, and it applies when the user may not
            // resize the window. Clearing the flag afterwards means that a second maximise message
            // does nothing until another restore has set it.
            if (may_minimise_ && restored_by_message_ && cfg->allow_window_resize == 0) {
                On_Sys_Command(SC_MAXIMIZE, lparam);
                restored_by_message_ = false;
            }
            return 0;
        case UWM_SYSTEM_RESTORE_2:
            // Through the frame's own restore, which centres the window and clears and writes
            // the maximised state; it leaves the window's size alone, so the window manager's
            // maximised state goes first.
            if (maximised_ && cfg->app_lockdown == 0) {
                if (isMaximized()) showNormal();
                On_Sys_Command(SC_RESTORE, 0);
                restored_by_message_ = true;
            }
            return 0;
        case UWM_REPOST_WND_POS:
            // The placement's "Update_Wnd_Pos" answers 1 and changes nothing, so it is not sent.
            status_shown_ = true;
            // The offline screen is drawn only without a link, so the picture of a live session is
            // not overwritten.
            if (wparam != 0 && !connected_ && display != nullptr) display->Reset_To_Offline(true);
            return 0;
        case UWM_SET_FRAME_STATE:
            // The frame's state setter is empty.
            return 0;
        case UWM_TASKBAR_SHOW:
            Show_Task_Bar(wparam != 0, lparam != 0);
            return 0;
        case UWM_FRAME_HOOK_170:
        case UWM_FRAME_HOOK_17C:
        case UWM_FRAME_HOOK_17E:
        case UWM_RESERVED_17D:
        case UWM_BAR_HOOK_183:
        case UWM_BAR_HOOK_184:
        case UWM_PLATFORM_HOOK_18A:
        case UWM_RESERVED_18E:
        case UWM_TOUCH_KEYBOARD_DONE:
            // Hooks that are empty: 0 and no effect.
            return 0;
        case UWM_IS_BAR_VISIBLE:
            // The condition covers both tests, so a missing status bar answers 0 and is never
            // dereferenced.
            return status_bar_ != nullptr && status_bar_->isVisible() ? 1 : 0;
        case UWM_MENU_REDRAW:
            if (connected_ && menu_shown_) Redraw_Menu_Overlay();
            return 0;
        case UWM_EXTKEYS_SHOW:
            // Hiding is allowed on any page, showing only on page 0. With page 2 active, wparam 1
            // is ignored while wparam 0 hides the bar.
            if (cfg->ext_func_keys != 0 && !(wparam != 0 && Screen_Active_Page() != 0))
                Key_Bar_Show(wparam != 0);
            return 0;
        case UWM_EXTKEYS_STATE:
            if (cfg->ext_func_keys != 0) Key_Bar_Enable(wparam != 0, lparam != 0);
            return 0;
        case UWM_GET_BAR_HEIGHT:
            // The bar's rectangle is in pixels already: no dialog units to convert.
            return cfg->ext_func_keys != 0 ? key_bar_->Window_Rect().Height() : 0;
        case UWM_FIT_BAR_TO_WINDOW:
            Fit_Bar_To_Window(payload);
            return 0;
        case UWM_FIND_DIALOG_HWND:
            return Close_First_Tool_Dialog();
        case UWM_TOUCH_KEYBOARD_SET:
            if (cfg->show_vrc_keyboard != 0) {
                // The frame's own call comes first and the platform's second, with a 10 ms pause
                // between them. An lparam of 1 asks for a notice posted at the end.
                Show_Touch_Keyboard(wparam != 0);
                Platform_Sleep(Touch_Keyboard_Pause_Ms);
                Platform_Show_Touch_Keyboard(wparam != 0);
                if (lparam == 1) Post_To_Frame(UWM_TOUCH_KEYBOARD_DONE);
            }
            return 0;
        case UWM_TOUCH_KEYBOARD_SYNC:
            return On_Touch_Keyboard_Sync(wparam);
        case UWM_SIP_FIT:
            Fit_Above_Sip(wparam != 0, false);
            return 0;
        case UWM_LOAD_QVRUN:
            return Load_Key_Bound_Programs();
        // Each of the two messages has a timer of its own in Retry_Later, so waiting on one does
        // not cancel the other. The look at the state is repeated every 100 ms until the master
        // runs.
        case UWM_WAIT_RUN_186:
        case UWM_WAIT_RUN_188:
            // At run the frame's hook answers 0 and does nothing.
            if (Master_Get_State() != MASTER_RUN)
                Retry_Later(msg, wparam, lparam, Run_Wait_Retry_Ms);
            return 0;
        case UWM_PERSIST_FILES:
            Platform_Persist_Files(Persist_Kind);
            return 0;
        case UWM_UPDATE_PROGRAM:
            Platform_Update_Program();
            return 0;
        case UWM_SWITCH_SESSION_MENU:
        case UWM_SWITCH_SESSION_MENU_2:
        case UWM_SWITCH_SESSION_MENU_3:
        case UWM_TOOLS_MENU_ENABLE:
        case UWM_QUIT_SESSION_MENU:
            return On_Menu_Edit(msg, wparam);
        case UWM_CONNECTIONS_MENU:
            // Only 0 and 1 name a menu to build; a larger wparam is ignored.
            if (wparam <= 1) Build_Connections_Menu(static_cast<int>(wparam));
            return 0;
        case UWM_EXECUTE_ACTION:
            return On_Execute_Action();
        case UWM_EXECUTE_HELP_KEY:
            return On_Execute_Help_Key(wparam);
        case UWM_FONT_SWITCH:
            return On_Font_Switch(wparam);
        case UWM_FONT_LARGER:
            return On_Font_Larger();
        case UWM_FONT_SMALLER:
            return On_Font_Smaller();
        case UWM_SESSION_MUTEX_SYNC:
            return On_Session_Mutex_Sync();
        case UWM_RECALCULATE_SCREEN_SIZE:
            return On_Recalculate_Screen_Size(wparam, lparam);
        default:
            return On_View_Message(msg, wparam, lparam, payload);
    }
}

LRESULT CMainFrame::On_View_Message(uint32_t msg, WPARAM wparam, LPARAM lparam,
                                    WindowPayload* payload) {
    const auto cfg = Config_Working();
    CDisplay* display = view_ != nullptr ? view_->Display() : nullptr;
    switch (msg) {
        case UWM_GET_WINDOW_RECT:
        case UWM_GET_CLIENT_RECT:
            // The rectangle is written into the sender's block, never through a bare number.
            if (auto* out = dynamic_cast<PayloadOf<Rect>*>(payload)) {
                // frameGeometry includes the window's border and title in screen coordinates,
                // while rect is the client area and starts at 0, 0.
                const QRect r = msg == UWM_GET_WINDOW_RECT ? frameGeometry() : rect();
                // Right and bottom lie one past the last pixel, as in a Windows rectangle.
                // QRect::right() would be one too small: with left 100 and width 800 this gives
                // 900, where right() gives 899.
                out->value = Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
            }
            return 0;
        case UWM_GET_SCREEN_HEIGHT:
            // The display keeps no height of its own below the screen.
            return display != nullptr ? display->Get_Reserved_Height() : 0;
        case UWM_GET_SCREEN_AREA_HEIGHT:
            // The display has no device screen rectangle to measure.
            return 0;
        case UWM_SET_TIMER_6016:
            // A new interval replaces the old one, and a wparam of 0 leaves the timer stopped.
            timers_->Kill_Timer(TIMER_BLINK);
            if (wparam != 0) timers_->Set_Timer(TIMER_BLINK, static_cast<uint32_t>(wparam));
            return 0;
        case UWM_KILL_TIMER_6016:
            timers_->Kill_Timer(TIMER_BLINK);
            return 0;
        case UWM_STATUS_LABEL_UPDATE:
            if (display != nullptr) display->Update_Status_Label();
            return 0;
        case UWM_HELP_KEYS_LOADED:
            // With the menu bar visible in a window the label is left alone.
            if ((cfg->full_screen != 0 || cfg->show_menubar == 0) && display != nullptr)
                display->Update_Status_Label();
            return 0;
        case UWM_FRAME_F226:
            return On_Active_Connection_Size();
        case UWM_POWER_RESUME:
            return On_Power_Resume();
        case UWM_CLIPBOARD_TEXT:
            return Clipboard_On_Message(wparam, payload);
        case UWM_HAND_FOREGROUND:
            // The window comes in the sender's block; one that is gone is left alone.
            if (auto* window = dynamic_cast<PayloadOf<QPointer<QWidget>>*>(payload);
                window != nullptr && !window->value.isNull()) {
                // From here on UWM_SCREEN_BOUNDS_ERROR answers 0 instead of 1. A window that is
                // already gone does not set the flag.
                foreground_handed_away_ = true;
                window->value->raise();
                window->value->activateWindow();
                Show_Task_Bar(false, cfg->app_lockdown != 0);
            }
            return 0;
        case UWM_MINIMIZE_ALL:
            // No other program listens for a settings-change broadcast here.
            showMinimized();
            hide();
            return 0;
        case UWM_SCREEN_BOUNDS_ERROR:
            return foreground_handed_away_ ? 0 : 1;
        case UWM_GET_DEVICE_NAME:
            // A send: the sender's buffer lives until the answer.
            return Get_Device_Name(reinterpret_cast<char*>(wparam), static_cast<int>(lparam));
        case UWM_SET_DEVICE_NAME:
            return Set_Device_Name();
        case UWM_VIEW_F352:
            // The answer is that of the display's store. It is 0 when the payload is of another
            // type or there is no display.
            if (auto* piece = dynamic_cast<PayloadOf<PspacePiece>*>(payload);
                piece != nullptr && display != nullptr)
                return display->Store_Pspace_Text(piece->value);
            return 0;
        case UWM_AGENT_LOG_W:
            return 0;
        case UWM_LOG_WRITE_2:
            return On_Log_Write(wparam, payload);
        case UWM_LOG_TEXT_W:
            // Both conditions must hold: the category is 128 and the payload is a std::u16string.
            if (const auto* text = Payload_Text<std::u16string>(payload);
                wparam == Log_Text_Category && text != nullptr)
                LOG_DEBUG_MASK_W(DEBUG_SPEECH, false, u"%s", text->c_str());
            return 0;
        case UWM_TRAY_NOTIFY:
            return On_Tray_Notify_Icon(wparam, lparam);
        case UWM_EXTKEYS_TOGGLE:
        case UWM_SWITCH_CONNECTION_LATER:
        case UWM_FRAME_MSG_180:
            return On_Command_Row(msg, wparam);
        default:
            // No case (0x81B1..0x81B8, 0x812C, the agent's log, the view's range and the
            // numbers nobody sends): default processing.
            return 0;
    }
}

// ---- Helpers of the rows ----

LRESULT CMainFrame::On_Display_Message(LPARAM ticket, WindowPayload* payload) {
    const auto* own = dynamic_cast<const DisplayMsgPayload*>(payload);
    // This test comes before the look at the message's own payload, so during a restart such a
    // message is dropped together with the queued ones.
    if (Get_Restart_After_Exit() != 0) {
        // A restart is on its way: the screen no longer follows the engine. What waits is
        // taken out all the same, so none is applied out of order later.
        Display_Msg_Drain([](void*, const DisplayMsg&) { return LRESULT{0}; }, nullptr, 0);
        return 0;
    }
    // A message that brings its content along is applied directly; otherwise the ticket tells the
    // view's pump how to go on with the queue.
    if (own != nullptr) return view_->Apply_Own_Display_Msg(own->msg);
    return view_->Pump_Display_Messages(ticket);
}

// The system woke up: the server hears the device is back (the engine's power-up step), and
// the screen is laid out and refreshed again.
LRESULT CMainFrame::On_Power_Resume() {
    Log_Info("pm: PBT_APMRESUMESUSPEND request to REFRESH screen.\n");
    // The engine's power-up step comes before the work on the window and the screen.
    System_Power_Up();
    if (tray_icon_->State() == Tray_State_Hidden) {
        showMinimized();
        // The frame is the context object of the timer, so the call is dropped if the frame is
        // destroyed within that second.
        QTimer::singleShot(Power_Resume_Restore_Ms, this, [this] { showNormal(); });
    }
    // The new layout is posted rather than run here, so this handler returns before the screen is
    // measured again.
    Post_To_Frame(UWM_CLIENT_SCREEN_SIZE_EVENT, 1, 1);
    return 0;
}

// Deals with at most one open dialog in each call, in the order of the list and with the
// configuration sheet last. The answer is 1 if one was open and 0 if none was, so a sender can
// repeat the message until it gets 0.
LRESULT CMainFrame::Close_First_Tool_Dialog() {
    for (const ToolDialog dialog : {ToolDialog::KeyTest, ToolDialog::ScanTest, ToolDialog::Ping,
                                    ToolDialog::RadioSheet, ToolDialog::ConnectionSwitcher}) {
        if (!Tool_Dialog_Is_Open(dialog)) continue;
        // Ping and the radio sheet share tool_dialog_, while the key test, the scan test and the
        // switcher each have a pointer of their own. The branch must therefore match the kind that
        // was found open.
        if (dialog == ToolDialog::ConnectionSwitcher && switcher_ != nullptr) {
            switcher_->close();
        } else if (tool_dialog_ != nullptr &&
                   (dialog == ToolDialog::Ping || dialog == ToolDialog::RadioSheet)) {
            tool_dialog_->reject();
        } else if (dialog == ToolDialog::KeyTest && key_test_ != nullptr) {
            key_test_->reject();
        } else if (dialog == ToolDialog::ScanTest && scan_test_ != nullptr) {
            scan_test_->reject();
        }
        // An open dialog ends the search here, so those later in the list wait for the next
        // message.
        return 1;
    }
    if (Tool_Dialog_Is_Open(ToolDialog::ConfigSheet)) {
        // The sheet closes as Cancel: nothing it holds is written.
        if (config_sheet_ != nullptr) config_sheet_->reject();
        return 1;
    }
    return 0;
}

void CMainFrame::Fit_Bar_To_Window(WindowPayload* payload) {
    const auto cfg = Config_Working();
    // The bar is moved only in a window, with the function key bar configured and a link up.
    if (cfg->full_screen != 0 || cfg->ext_func_keys == 0 || !connected_) return;
    auto* window = dynamic_cast<PayloadOf<QPointer<QWidget>>*>(payload);
    // The QPointer turns null when its window is destroyed, so a window that closed while the
    // message was on its way is noticed here.
    if (window == nullptr || window->value.isNull()) return;
    const Rect bar = key_bar_->Window_Rect();
    if (bar.top >= Bar_Fit_Top_Limit) return;
    // The left edge stays, and the top goes two bar heights above the window. With a bar 40 pixels
    // high and a window top at 300, the bar is placed at 220 and ends at 260, which leaves a gap
    // of one bar height.
    key_bar_->Place(bar.left, window->value->geometry().top() - 2 * bar.Height());
}
