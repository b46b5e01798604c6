// The frame behind its tray icon: minimise to the tray, the icon's mouse notifications, its
// pop-up menu, the task-bar state step they share, and the OK button of the title bar.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QMenu>

#include "base_mfc/main_frame.h"
#include "base_mfc/main_frame_internal.h"
#include "base_mfc/tray_icon.h"
#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "network/net_start.h"
#include "network/session_end.h"
#include "platform/clock.h"
#include "platform/device_hooks.h"
#include "platform/qt/dialog_runner.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"

namespace {

using main_frame_internal::Tray_Icon_Connected;
using main_frame_internal::Tray_Icon_Not_Connected;
using main_frame_internal::Tray_Icon_Program;
using main_frame_internal::Tray_State_Hidden;

constexpr int Refusal_Pause_Ms = 50;
constexpr int Key_Bar_Pause_Ms = 10;
constexpr int Full_Screen_Ok_Beep = 3;
constexpr uint32_t WM_NULL_MESSAGE = 0x0000;

// The lock-down or the task-bar setting keeps the task bar hidden while the frame shows.
bool Task_Bar_Kept_Hidden() {
    const auto cfg = Config_Working();
    return cfg->app_lockdown == 1 || cfg->show_taskbar == 0;
}

bool Task_Bar_Shown() {
    const auto cfg = Config_Working();
    return cfg->app_lockdown == 2 || cfg->show_taskbar == 1;
}

}  // namespace

void CMainFrame::Set_TaskBar_State(bool show, bool no_layout) {
    const auto cfg = Config_Working();
    if (!(cfg->app_lockdown == 2 && cfg->full_screen == 0)) Show_Task_Bar(show, true);
    if (!no_layout) Layout_For_Reason("Set_TaskBar_State()");
}

// The password was refused: the frame stays, and the caret comes back where it was.
void CMainFrame::Refuse_Guarded_Step() {
    Post_To_Frame(UWM_REPOST_WND_POS, 1);
    if (connected_) Restore_Caret();
    Platform_Sleep(Refusal_Pause_Ms);
    Post_To_Frame(UWM_REPOST_WND_POS, 1);
}

void CMainFrame::Minimise_To_Tray() {
    if (minimise_in_progress_ || Dialog_Suppressed()) return;
    minimise_in_progress_ = true;
    if (connected_) Save_Caret();
    const bool gui = Client_Gui_Mode();
    if (!gui && Verify_Password(false, true) == 0) {
        Refuse_Guarded_Step();
        minimise_in_progress_ = false;
        return;
    }
    Show_Touch_Keyboard(false);
    if (gui) {
        tray_icon_->Add(connected_ ? Tray_Icon_Connected : Tray_Icon_Not_Connected);
        update();
    } else if (!tray_icon_->Shown()) {
        // A frame hidden without an icon could never be brought back.
        tray_icon_->Add(Tray_Icon_Program);
    }
    if (!tray_icon_->Can_Hide_Behind()) {
        // Nothing to come back through: the window stays as it is.
        minimise_in_progress_ = false;
        return;
    }
    Set_TaskBar_State(true, true);
    if (tray_icon_->State() == 0) tray_icon_->Set_State(Tray_State_Hidden);
    minimise_in_progress_ = false;
    On_Message(UWM_BAR_HOOK_184, 1, 0, nullptr);
    // The bar hook is empty here, so the frame hides itself.
    hide();
}

void CMainFrame::Show_From_Tray() {
    tray_icon_->Set_State(0);
    tray_minimise_ = false;
    raise();
    show();
    activateWindow();
    update();
    tray_icon_->Modify(Tray_Icon_Program);
}

LRESULT CMainFrame::On_Tray_Notify_Icon(WPARAM id, LPARAM mouse) {
    if (id != Tray_Icon_Id) return 0;
    const auto cfg = Config_Working();
    // The desktop may deliver one notification more than once; a repeat within the double-click
    // time is that, a later one is the user's next click.
    const uint64_t now = Platform_Now_Ms();
    if (tray_minimise_) last_tray_notice_ = 0;
    if (mouse == last_tray_notice_ &&
        now - last_tray_notice_ms_ < static_cast<uint64_t>(QApplication::doubleClickInterval()))
        return 0;
    last_tray_notice_ = mouse;
    last_tray_notice_ms_ = now;
    const bool gui = Client_Gui_Mode();

    switch (mouse) {
        case Tray_Left_Button_Up:
            if (gui) {
                Tray_Menu();
                return 0;
            }
            if (tray_icon_->State() == Tray_State_Hidden) {
                Show_From_Tray();
                if (Task_Bar_Kept_Hidden()) {
                    Set_TaskBar_State(false, false);
                } else if (Task_Bar_Shown()) {
                    Set_TaskBar_State(true, false);
                }
                Post_To_Frame(UWM_SCAN_RETRY);
                update();
                if (connected_) {
                    if (cfg->ext_func_keys != 0) {
                        Key_Bar_Show(false);
                        Platform_Sleep(Key_Bar_Pause_Ms);
                        Layout_For_Reason("On_Tray_Notify_Icon()");
                        if (Screen_Active_Page() == 0) Key_Bar_Show(true);
                    }
                    Restore_Caret();
                    if (cfg->full_screen != 0 && cfg->ext_func_keys != 0)
                        Platform_Window_Activated();
                }
                Post_To_Frame(UWM_REPOST_WND_POS, 1);
            } else {
                if (connected_) Save_Caret();
                Minimise_To_Tray();
                if (Task_Bar_Kept_Hidden()) Set_TaskBar_State(true, true);
            }
            return 0;
        case Tray_Double_Click:
            if (!gui) {
                Show_From_Tray();
                if (Task_Bar_Kept_Hidden()) Set_TaskBar_State(false, true);
                Post_To_Frame(UWM_SCAN_RETRY);
                update();
            }
            // The session the server ended waits for the user: the power-up step tells the
            // engine the device is back and keeps "[ Session Ended ]" waiting.
            if (Connect_Get_Disconnect_Code() == DISCONNECT_SESSION_ENDED) System_Power_Up();
            if (connected_) {
                Set_TaskBar_State(Task_Bar_Shown(), false);
                Save_Caret();
                Restore_Caret();
            }
            return 0;
        case Tray_Right_Button_Down:
            if (gui) {
                Tray_Menu();
            } else if (tray_icon_->State() == Tray_State_Hidden) {
                tray_icon_->Set_State(0);
            }
            return 0;
        case Tray_Notice_Clicked:
            // As a close posted to the dialog: it ends once this notice has been handled.
            if (Dialog_Suppressed()) {
                QMetaObject::invokeMethod(open_dialog_.data(), &QDialog::close,
                                          Qt::QueuedConnection);
            } else if (password_dialog_open_ && password_dialog_ != nullptr) {
                password_dialog_->reject();
            }
            if (gui) {
                tray_icon_->Modify(TRAY_ICON_OUT_OF_SYNC);
                Post_To_Frame(UWM_TRAY_SYNC_ICON);
            }
            return 0;
        default:
            return 0;
    }
}

void CMainFrame::Tray_Menu() {
    if (local_mode_) return;
    raise();
    activateWindow();
    QMenu menu(this);
    auto add = [&menu](const char* text, uint32_t id) {
        menu.addAction(QString::fromLatin1(text))->setData(id);
    };
    add("&Show Window", ID_TRAY_HIDE);
    menu.addSeparator();
    add("&Connect", ID_TRAY_CONNECT);
    add("&Disconnect", ID_TRAY_DISCONNECT);
    menu.addSeparator();
    add("Con&figure...", ID_TRAY_CONFIGURE);
    add("&Ping", ID_TRAY_PING);
    menu.addSeparator();
    add("E&xit", ID_TRAY_EXIT);
    // The items follow the commands' own rules, as the frame's menus do.
    Refresh_Menu_Items(&menu);
    tray_menu_open_ = true;
    const QAction* chosen = Dialog_Runner().Run_Menu(menu, QCursor::pos());
    const uint32_t command = chosen != nullptr ? chosen->data().toUInt() : 0;
    tray_menu_open_ = false;
    Post_To_Frame(WM_NULL_MESSAGE);
    if (command != 0) Post_Command_To_Frame(command);
}

bool CMainFrame::On_Ok_Command() {
    const auto cfg = Config_Working();
    if (cfg->full_screen != 0) {
        Shell_Services().Play_Beep(Full_Screen_Ok_Beep);
        return false;
    }
    if (cfg->ok_tap_exits != 0) {
        if (connected_) Save_Caret();
        if (Verify_Password(false, true) != 0) {
            Post_To_Frame(UWM_EXIT_REQUEST);
        } else {
            Refuse_Guarded_Step();
        }
        return true;
    }
    if (tray_icon_->State() != Tray_State_Hidden) {
        local_mode_ = false;
        tray_minimise_ = true;
        Minimise_To_Tray();
    }
    return true;
}
