// The frame's end: the exit command, the password gate and modal dialogs, and the close
// handler that stops every subsystem in its order.
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>

#include <chrono>
#include <thread>

#include "base_mfc/hidden_window.h"
#include "base_mfc/main_frame.h"
#include "base_mfc/main_frame_internal.h"
#include "base_mfc/quorvantel_app.h"
#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "basecode/settings_table.h"
#include "basecode/wakeup_event.h"
#include "dialogs/ext_keys.h"
#include "dialogs/security_dialog.h"
#include "display/cdisplay.h"
#include "display/display_msg.h"
#include "engine/client_thread.h"
#include "orvexa/intf/companion_hooks.h"
#include "orvexa/intf/novapatch.h"
#include "platform/desktop_facilities.h"
#include "platform/host_resolver.h"
#include "platform/profile_store.h"
#include "platform/qt/dialog_runner.h"
#include "platform/qt/frame_timers.h"
#include "platform/qt/qt_window_port.h"
#include "platform/system_actions.h"
#include "platform/window_port.h"
#include "platform/wlan.h"
#include "printer/printer.h"
#include "scanner/scanner.h"

namespace {

using main_frame_internal::Tray_Icon_Program;

// The close waits this long in real time for the client thread before it joins it.
constexpr auto Client_End_Bound = std::chrono::milliseconds(Client_Join_Timeout_Ms);
constexpr auto Client_End_Poll = std::chrono::milliseconds(5);

}  // namespace

// ---- The password gate and modal dialogs ----

int CMainFrame::Verify_Password(bool ask_always, bool hide_bars) {
    if (skip_next_password_) {
        skip_next_password_ = false;
        return 1;
    }
    if (Get_Restart_After_Exit() != 0 || App_Autostart_On_Exit.load() != 0 ||
        (!ask_always && Config_Working()->app_lockdown == 0))
        return 1;
    bool bars_hidden = false;
    Hide_Bars_For_Prompt(hide_bars, &bars_hidden);

    CSecurity dialog(hide_bars ? 1 : 0, this);
    password_dialog_ = &dialog;
    password_dialog_open_ = true;
    const int end_code = Run_Modal_Dialog(dialog, "modal_dlg->DoModal() failed!");
    password_dialog_open_ = false;
    password_dialog_ = nullptr;
    password_granted_ = dialog.Accepted() != 0;
    const int granted = end_code == IDOK && dialog.Accepted() != 0 ? 1 : 0;
    if (end_code == IDCANCEL) Show_Touch_Keyboard(false);
    Hide_Bars_For_Prompt(false, &bars_hidden);
    return granted;
}

// hide: hides the key bar when it shows and notes it in *hidden; otherwise shows it again
// when *hidden says the prompt hid it.
void CMainFrame::Hide_Bars_For_Prompt(bool hide, bool* hidden) {
    if (hide) {
        if (key_bar_->Is_Visible()) {
            key_bar_->Show_Window(false);
            *hidden = true;
        }
    } else if (*hidden) {
        key_bar_->Show_Window(true);
        *hidden = false;
    }
}

int CMainFrame::Do_Dlg_Modal(QDialog& dialog) {
    return Run_Modal_Dialog(dialog, "modal_dlg->DoModal() failed!");
}

int CMainFrame::Run_Modal_Dialog(QDialog& dialog, const char* failure_text) {
    CDisplay* display = view_ != nullptr ? view_->Display() : nullptr;
    bool caret_hidden = false;
    if ((connected_ || saved_cursor_visible_) && !Client_Gui_Mode() && display != nullptr) {
        display->Show_Caret(false);
        caret_hidden = true;
    }
    // A dialog run from inside another (the password from a tool dialog) gives the outer one
    // back when it ends.
    const QPointer<QDialog> outer = open_dialog_;
    open_dialog_ = &dialog;
    const int result = Dialog_Runner().Run_Modal(dialog);
    open_dialog_ = outer;
    // Rejected (0) is an answer of a Qt dialog; a run that failed reports a negative result.
    if (result < 0) {
        LOG_ERROR("%s\n", failure_text);
        LOG_ERROR("Do_Dlg_Modal exception=%d\n", result);
    }
    if (caret_hidden) Post_To_Frame(UWM_RESTORE_CARET);
    return result;
}

// The cursor position belongs to the screen the host writes, so only its visibility is kept
// across a prompt.
void CMainFrame::Save_Caret() {
    CDisplay* display = view_ != nullptr ? view_->Display() : nullptr;
    if (display == nullptr) return;
    display->Get_Cursor(&saved_caret_x_, &saved_caret_y_, false);
    saved_cursor_visible_ = display->Caret_Shown();
    saved_caret_valid_ = true;
}

void CMainFrame::Restore_Caret() {
    CDisplay* display = view_ != nullptr ? view_->Display() : nullptr;
    if (display == nullptr || !saved_caret_valid_) return;
    display->Show_Caret(saved_cursor_visible_);
}

// ---- The exit command ----

void CMainFrame::Exit_Command() {
    const auto cfg = Config_Working();
    if (cfg->demo_mode != 0 || Client_Get_State() == CLIENT_HOLD_KEY_TEST) return;
    if (cfg->app_lockdown != 0 && Get_Restart_After_Exit() == 0 &&
        App_Autostart_On_Exit.load() == 0) {
        saved_cursor_visible_ = false;
        if (connected_) Save_Caret();
        if (Verify_Password(false, true) == 0) {
            Post_To_Frame(UWM_REPOST_WND_POS, 1);
            if (connected_ || saved_cursor_visible_) Post_To_Frame(UWM_RESTORE_CARET);
            return;
        }
        Show_Touch_Keyboard(false);
    }
    tray_icon_->Modify(Tray_Icon_Program);
    Show_Touch_Keyboard(false);
    On_Message(UWM_BAR_HOOK_184, 1, 0, nullptr);
    // The next start of a numbered instance takes the number below this one.
    if (cfg->instance_count != 0 && cfg->instance_number != 0 && App_Session_Number() > 0)
        Config_Set_Int(CFG_MULTI_INSTANCE_INDEX, Config_Get_Int(CFG_MULTI_INSTANCE_INDEX, 1) - 1);
    close();
}

// ---- Close ----

bool CMainFrame::Close_Without_Password() {
    skip_next_password_ = true;
    const bool closed = close();
    skip_next_password_ = false;
    return closed;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (shut_down_) {
        event->accept();
        return;
    }
    // A close asked for while the close waits for the client thread: the running one ends it.
    if (close_running_) {
        event->ignore();
        return;
    }
    // The window manager's close button is the close system command; the password it asks
    // for is the close's own, so the gate below asks none again.
    if (event->spontaneous() && !Window_Manager_Close()) {
        event->ignore();
        return;
    }
    if (!password_granted_) {
        const bool connected = connected_;
        if (connected) Save_Caret();
        if (Verify_Password(false, true) == 0) {
            Post_To_Frame(UWM_REPOST_WND_POS, 1);
            if (connected) Restore_Caret();
            event->ignore();
            return;
        }
    }
    close_running_ = true;
    Shut_Down();
    close_running_ = false;
    // Qt quits on the last window closed only when it was visible; a frame hidden in the
    // tray would leave the event loop running.
    if (qApp != nullptr)
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    event->accept();
}

// The close handler's steps after the password, in their order. The destructor runs them too
// when the frame goes without a close.
void CMainFrame::Shut_Down() {
    if (shut_down_) return;
    shut_down_ = true;
    if (The_App() != nullptr) The_App()->Shutdown_Begun();
    Frame_Layout_Flags.frame_created = false;
    Frame_Layout_Flags.view_laid_out = false;
    Screen_Set_Key_Bar_Shown(false);
    const auto cfg = Config_Working();
    // 2..4. The frame's application-wide key filter stands for the keyboard hook.
    Show_Touch_Keyboard(false);
    if (qApp != nullptr) qApp->removeEventFilter(this);
    if (cfg->power_notifications != 0) Hidden_Window_Stop();
    // 5. The window position needs no update here.
    if (connected_ && App_Session_Number() > 0) {
        Session_State_Read(1, 1);
        Session_State_Publish(0);
    }
    // 6..10.
    if (view_ != nullptr) Save_Window_Placement();
    timers_->Kill_All();
    Scanner_Close_Engine();
    // The printer is let go once the client thread has ended: a job it runs uses the port.
    Printer_Stop_Jobs();
    Platform_Close_Resolver();
    // 11. From here on no send of the client thread waits on this thread, and no display
    // message comes.
    if (port_ != nullptr) port_->Begin_Shutdown();
    if (thread_started_) {
        System_Request_Shutdown();
        if (!Stop_Client_Thread()) {
            // Written past the logger's shutdown gate: it is the program's last word.
            Log_Write_Text('e',
                           "close: the client thread did not end; the program ends without "
                           "freeing what it uses\n");
            if (close_running_) {
                // The ending writes nothing further: the last lines and the placement just
                // saved are put in their files first (both waits are bounded).
                Log_Flush();
                Profile_Flush();
                Platform_System_Actions().End_Process_Now();
            }
            // What the thread may still touch stays: the port and the engine's foundations.
            port_.release();
            return;
        }
    }
    Printer_Destroy();
    // 15..19. The settings' strings are owned by the settings themselves.
    if (foundations_started_) {
        Win_Delete_Display_Mbx();
        Logger_Term();
        Mbx_Term();
    }
    Wlan_Close();
    if (port_ != nullptr && &Window_Port() == port_.get()) Set_Window_Port(nullptr);
    port_.reset();
    // 20..25. The frame never hides a shell "Start" button here.
    Scanner_Close_Handle();
    Show_Task_Bar(true, false);
    Novapatch_Stop();
    QVOH_Unload_RPC_DLL();
    Platform_Exit();
    if (view_ != nullptr) On_Message(UWM_VOICE_SHUTDOWN, 2, 0, nullptr);
}

bool CMainFrame::Stop_Client_Thread() {
    Client_Thread_Stop();
    // The wake-ups still counted are consumed; a bounded wait, since the client thread may
    // take one of them first.
    for (int n = Event_Pending(); n > 0; --n) {
        if (Event_Wait_For(Client_Stop_Poll_Ms) == 0) break;
        Event_Reset();
    }
    // Window messages are served while waiting, so that what the ending thread sent or
    // posted before the port closed is taken.
    const auto until = std::chrono::steady_clock::now() + Client_End_Bound;
    while (Client_Thread_Get_Id() != 0 && std::chrono::steady_clock::now() < until) {
        if (qApp != nullptr) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::this_thread::sleep_for(Client_End_Poll);
    }
    quorvantel_thread();
    return Client_Thread_Get_Id() == 0;
}
