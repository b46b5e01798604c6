// The frame's system commands (WM_SYSCOMMAND): minimise, maximise, restore, close and move,
// whether the frame sends them to itself or the window manager's buttons make them.
#include "base_mfc/main_frame.h"
#include "base_mfc/main_frame_internal.h"
#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "display/cdisplay.h"
#include "platform/profile_store.h"
#include "platform/qt/frame_timers.h"
#include "platform/window_port.h"

namespace {

using main_frame_internal::Maximized_Entry;
using main_frame_internal::Show_Screen_Command;

// A maximise asked for while not connected is asked again this much later.
constexpr int Maximise_Retry_Ms = 500;
constexpr int Lockdown_Task_Bar = 1;
constexpr int Lockdown_Full = 2;

constexpr WPARAM Command_Of(WPARAM wparam) {
    return wparam & ~WPARAM{0xF};
}

}  // namespace

void CMainFrame::Write_Maximised() {
    Profile_Write_Int(profile_section_, Maximized_Entry, maximised_ ? 1 : 0);
}

LRESULT CMainFrame::On_Sys_Command(WPARAM wparam, LPARAM lparam) {
    const WPARAM command = Command_Of(wparam);
    const Qt::WindowStates before = windowState();
    if (System_Command_Effect(command, lparam)) Default_System_Command(command, before);
    return 0;
}

bool CMainFrame::System_Command_Effect(WPARAM command, LPARAM lparam) {
    const auto cfg = Config_Working();
    const bool resizable = Frame_Resizable_Window();
    switch (command) {
        case SC_MINIMIZE:
            if (cfg->demo_mode != 0) return false;
            minimised_ = true;
            skip_next_password_ = lparam == 1;
            if (Client_Gui_Mode()) {
                Post_To_Frame(UWM_SHOW_SCREEN, 0, Show_Screen_Command);
                return false;
            }
            maximised_ = false;
            may_minimise_ = true;
            Send_To_Frame(UWM_SHOW_SCREEN, 0, Show_Screen_Command);
            if (resizable) {
                timers_->Kill_Timer(TIMER_REDISPLAY);
                timers_->Kill_Timer(TIMER_SPEECH_SCREEN_UPDATE);
            }
            return true;
        case SC_MAXIMIZE:
            if (!may_minimise_ || maximised_ || cfg->app_lockdown != 0) return false;
            Show_Task_Bar(true, true);
            if (!connected_) {
                // The wait runs on a timer: the window thread keeps its messages meanwhile.
                Retry_Later(UWM_SYSTEM_MAXIMIZE, 0, 0, Maximise_Retry_Ms);
                return false;
            }
            maximised_ = true;
            restored_by_message_ = false;
            minimised_ = false;
            // A resizable window is shown normal first; the maximise that follows at once
            // makes that step invisible, so it is left out.
            update();
            if (cfg->full_screen_height == 0) Center_Step();
            Write_Maximised();
            Post_To_Frame(UWM_TRAY_MAXIMIZE_EVENT, 1, 0);
            return true;
        case SC_RESTORE:
            if (lparam == SC_RESTORE_SECOND_START) {
                if (may_minimise_ && minimised_) {
                    minimised_ = false;
                    raise();
                    activateWindow();
                    if (maximised_ && connected_) {
                        showMaximized();
                    } else {
                        showNormal();
                    }
                    update();
                }
                return false;
            }
            if (connected_ && cfg->app_lockdown != Lockdown_Full) {
                if (minimised_) {
                    maximised_ = true;
                    minimised_ = false;
                    if (resizable) {
                        showNormal();
                    } else {
                        showMaximized();
                    }
                    if (cfg->app_lockdown == Lockdown_Task_Bar) Set_TaskBar_State(false, false);
                    update();
                }
                return true;
            }
            if (!maximised_) {
                showNormal();
                update();
                Post_To_Frame(UWM_TRAY_MAXIMIZE_EVENT, 1, 0);
            } else {
                if (!resizable && cfg->full_screen_height == 0) Center_Step();
                if (!minimised_) maximised_ = false;
                Write_Maximised();
            }
            return false;
        case SC_CLOSE: {
            if (cfg->demo_mode != 0) return false;
            Save_Caret();
            if (Verify_Password(false, true) == 0) {
                Post_To_Frame(UWM_REPOST_WND_POS, 1, 0);
                if (Client_Is_Connected() != 0) Restore_Caret();
                return false;
            }
            Show_Touch_Keyboard(false);
            maximised_ = false;
            if (!(cfg->app_lockdown == Lockdown_Full && cfg->full_screen == 0))
                Show_Task_Bar(true, true);
            return true;
        }
        case SC_MOVE:
            if (connected_ && view_ != nullptr && view_->Display() != nullptr)
                view_->Display()->Invalidate_Page(0);
            return true;
        default:
            return true;
    }
}

void CMainFrame::Default_System_Command(WPARAM command, Qt::WindowStates before) {
    switch (command) {
        case SC_MINIMIZE:
            showMinimized();
            return;
        case SC_MAXIMIZE:
            showMaximized();
            return;
        case SC_RESTORE:
            // From the task bar a window comes back as it was; a maximised one becomes normal.
            if ((before & Qt::WindowMinimized) != 0) {
                setWindowState(windowState() & ~Qt::WindowMinimized);
            } else if ((windowState() & Qt::WindowMaximized) != 0) {
                showNormal();
            }
            return;
        case SC_CLOSE:
            close();
            return;
        default:
            // A move from the keyboard has no counterpart here.
            return;
    }
}

// ---- The window manager's buttons ----

void CMainFrame::Window_Manager_State_Change() {
    const Qt::WindowStates old_state = settled_state_;
    const Qt::WindowStates now = windowState();
    settled_state_ = now;
    const bool was_min = (old_state & Qt::WindowMinimized) != 0;
    const bool is_min = (now & Qt::WindowMinimized) != 0;
    const bool was_max = (old_state & Qt::WindowMaximized) != 0;
    const bool is_max = (now & Qt::WindowMaximized) != 0;
    WPARAM command = 0;
    if (is_min && !was_min) {
        command = SC_MINIMIZE;
    } else if (was_min && !is_min) {
        command = SC_RESTORE;
    } else if (is_max && !was_max) {
        command = SC_MAXIMIZE;
    } else if (was_max && !is_max) {
        command = SC_RESTORE;
    }
    if (command == 0 || shut_down_) return;
    // The manager has already changed the window: what the command's default would do is
    // done, and a command the frame refuses is undone. A restore is never undone: the window
    // would stay out of reach.
    if (System_Command_Effect(command, 0)) {
        if (windowState() != now && command != SC_RESTORE) setWindowState(now);
    } else if (command != SC_RESTORE && windowState() == now) {
        setWindowState(old_state);
    }
}

bool CMainFrame::Window_Manager_Close() {
    return System_Command_Effect(SC_CLOSE, 0);
}
