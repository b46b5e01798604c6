// The frame's larger message handlers: show-screen flags, tray maximise, screen size and font
// switching, the session hand-over, menu edits, key actions, the echo test's end and the tray
// animation.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "base_mfc/main_frame.h"
#include "base_mfc/main_frame_internal.h"
#include "base_mfc/menu_items.h"
#include "base_mfc/quorvantel_app.h"
#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/engine_link.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "basecode/settings_table.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzwinapi.h"
#include "dialogs/ext_keys.h"
#include "display/cdisplay.h"
#include "engine/client_start.h"
#include "network/session_end.h"
#include "network/sync_manager.h"
#include "network/tile_commands.h"
#include "platform/clock.h"
#include "platform/instance_slots.h"
#include "platform/window_port.h"

namespace {

using main_frame_internal::Sync_Trouble;
using main_frame_internal::Tray_Icon_Connected;
using main_frame_internal::Tray_Icon_Not_Connected;
using main_frame_internal::Tray_State_Hidden;

// 0x813D: wParam bits 0-7 the bar flag, bits 8-11 the status flag; lParam bits 0-15 the
// task-bar flag, bits 16-23 force, bits 24-31 keep.
constexpr WPARAM Show_Bar_Mask = 0xFF;
constexpr int Show_Status_Shift = 8;
constexpr WPARAM Show_Status_Mask = 0xF;
constexpr LPARAM Show_Task_Bar_Mask = 0xFFFF;
constexpr int Show_Force_Shift = 16;
constexpr int Show_Keep_Shift = 24;
constexpr LPARAM Show_Byte_Mask = 0xFF;

// Tray icons.
constexpr int Tray_Icon_Idle = 129;
constexpr int Tray_Icon_Hidden = 135;
// The animation's steps 1..4; step 0 adds the icon first.
constexpr int Tray_Animation[] = {122, 123, 124, 118};
// Must equal the number of entries in Tray_Animation: On_Tray_Animate indexes the array with the
// step minus one and wraps after this step.
constexpr int Tray_Animation_Last = 4;
constexpr int Tray_Animation_Beep = 7;

constexpr uint32_t Key_Bar_Hide_Pause_Ms = 10;

// A font change waits this long before the next one (half a second).
constexpr uint32_t Font_Change_Interval_Ms = 5 * Tick_Ms;
constexpr int Font_Bounds_Beep = 3;
// The session sizes a fixed-size screen may take, as the settings checks allow them.
constexpr int Fixed_Rows_Min = 5;
constexpr int Fixed_Cols_Min = 10;

// The session hand-over's wait for the session lock.
constexpr int Session_Lock_Tries = 5;
constexpr uint32_t Session_Lock_Wait_Ms = 100;
constexpr uint32_t Session_Lock_Pause_Ms = 200;

// "&Switch Session" goes right below "&Connect" in "&Host".
constexpr int Switch_Session_Position = 1;

SizeRecord Session_Pair() {
    return SizeRecord{Screen_Session_Rows(), Screen_Session_Cols()};
}

void Set_Session_Pair(const SizeRecord& size) {
    Screen_Set_Session_Rows(size.rows);
    Screen_Set_Session_Cols(size.cols);
}

// The configured font size as loaded (the row, not the size in use).
int Configured_Font_Size() {
    // The clamp keeps a row holding an out-of-range value from reaching the font code;
    // On_Font_Switch relies on getting a usable size back from here.
    return std::clamp(Config_Memory(CFG_FONT_SIZE).value, CONFIG_FONT_SIZE_MIN,
                      CONFIG_FONT_SIZE_MAX);
}

// A count at the end of an execute text: ",<digits>". The text before the comma is the
// command; without such a tail the text is whole and the count 1.
struct ExecuteCommand {
    std::string text;
    uint32_t count = 1;
};

// Nine digits at most give 999999999, which fits a uint32_t, so the conversion in Split_Count
// cannot overflow.
constexpr size_t Count_Digits_Max = 9;

// Only the last comma counts, and only when nothing but digits follows it. "run a,b,3" gives "run
// a,b" and 3; "run a,b" and "run," stay whole with count 1; "run,0" gives "run" and 0, so callers
// must cope with a zero count.
ExecuteCommand Split_Count(const std::string& text) {
    const size_t comma = text.rfind(',');
    if (comma == std::string::npos) return {text, 1};
    const std::string digits = text.substr(comma + 1);
    if (digits.empty() || digits.size() > Count_Digits_Max ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {text, 1};
    return {text.substr(0, comma),
            static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 10))};
}

// Waits for the session lock as a session process waits for its session's mutex: a lock this
// process holds itself is had at once; one that exists is waited for a short time. Gives up
// silently after the tries.
void Wait_For_Session_Lock(int session) {
    // Blocks the calling thread. At worst there are five waits of 100 ms and four pauses of 200
    // ms, about 1.3 seconds; the caller is not told whether the lock was had.
    const std::string name = Session_Lock_Name(App_Title, session);
    for (int attempt = 0; attempt < Session_Lock_Tries; ++attempt) {
        if (attempt > 0) Platform_Sleep(Session_Lock_Pause_Ms);
        if (The_App() != nullptr && The_App()->Session_Index() == session) return;
        const std::string path = Instance_Lock_Path(name);
        // A lock file that does not exist yet uses up a try: the loop pauses and looks again
        // instead of taking its absence for a free lock.
        if (path.empty() || access(path.c_str(), F_OK) != 0) continue;
        // The lock object lives for this one pass only. The function waits for the lock and hands
        // nothing over to the caller.
        InstanceLock lock;
        if (Lock_With_Timeout(lock, name, Session_Lock_Wait_Ms)) return;
    }
}

}  // namespace

// ---- The state ----

CMainFrame::HandlerState CMainFrame::Handler_State() const {
    HandlerState s;
    s.hold = hold_;
    s.keep_hidden = keep_hidden_;
    s.shown_by_show_screen = shown_by_show_screen_;
    s.skip_next_password = skip_next_password_;
    s.echo_test_active = echo_test_active_;
    s.maximised = maximised_;
    s.minimised = minimised_;
    s.status_shown = status_shown_;
    s.tray_step = tray_step_;
    s.displayed_font_size = displayed_font_size_;
    s.displayed_rows = displayed_rows_;
    s.displayed_cols = displayed_cols_;
    return s;
}

// Takes over only part of what Handler_State returns: the hold, the echo test flag, the displayed
// font size and the displayed rows and columns. The window flags and the tray step in the given
// state are ignored, so reading and setting the state is not a full restore.
void CMainFrame::Set_Handler_State(const HandlerState& state) {
    hold_ = state.hold;
    echo_test_active_ = state.echo_test_active;
    displayed_font_size_ = state.displayed_font_size;
    Set_Displayed_Size(state.displayed_rows, state.displayed_cols);
}

// ---- Show screen and tray maximise ----

LRESULT CMainFrame::On_Show_Screen(WPARAM wparam, LPARAM lparam) {
    // Example: wParam 0x0101 with lParam 0x00010000 asks for the key bar and the status flag,
    // leaves the task bar alone, forces past a hold and does not ask to keep.
    const auto cfg = Config_Working();
    const bool bar = (wparam & Show_Bar_Mask) != 0;
    const bool status = ((wparam >> Show_Status_Shift) & Show_Status_Mask) != 0;
    const bool task_bar = (lparam & Show_Task_Bar_Mask) != 0;
    const bool force = ((lparam >> Show_Force_Shift) & Show_Byte_Mask) != 0;
    const bool keep = ((lparam >> Show_Keep_Shift) & Show_Byte_Mask) != 0;

    // Set before the hold is tested, so even a message that the hold turns away changes this flag.
    keep_hidden_ = !keep;
    // A hold blocks the message unless force is set; whichever message gets through also ends the
    // hold.
    if (hold_ && !force) return 0;
    hold_ = false;
    const bool gui = Client_Gui_Mode();
    if (gui && cfg->ext_func_keys != 0) Key_Bar_Show(bar);
    shown_by_show_screen_ = true;
    skip_next_password_ = status;
    Show_Screen_Operation();
    // In GUI mode the frame is shown and then minimised and hidden again, leaving the tray icon to
    // tell the connection's state. No connection takes precedence over sync trouble.
    if (gui) {
        tray_icon_->Modify(!connected_      ? Tray_Icon_Not_Connected
                           : Sync_Trouble() ? TRAY_ICON_OUT_OF_SYNC
                                            : Tray_Icon_Connected);
        if (task_bar) Show_Task_Bar(true, false);
        showMinimized();
        hide();
        Post_To_Frame(UWM_TASKBAR_REPAINT);
    }
    if (app_lockdown_ == 2 || cfg->show_taskbar == 3) Show_Task_Bar(true, false);
    update();
    return 0;
}

// Relies on maximised_ to choose the form in which the window comes back; On_Tray_Maximize sets
// that flag.
void CMainFrame::Show_Screen_Operation() {
    if (maximised_) {
        showMaximized();
    } else {
        showNormal();
    }
    raise();
    activateWindow();
}

LRESULT CMainFrame::On_Tray_Maximize(WPARAM wparam, LPARAM lparam) {
    const auto cfg = Config_Working();
    maximised_ = true;
    status_shown_ = true;
    minimised_ = false;
    shown_by_show_screen_ = false;
    // The order of the tests matters: a show_taskbar of 0 wins over lock-down level 1, which is
    // only looked at when the first test fails.
    if (app_lockdown_ == 2 || cfg->show_taskbar == 0) {
        Show_Task_Bar(true, true);
    } else if (app_lockdown_ == 1) {
        Show_Task_Bar(false, true);
    }
    // In GUI mode a zero wParam stops here: the flags above are already changed, but a hidden
    // window stays hidden and the key bar is left as it is.
    if (Client_Gui_Mode() && wparam == 0) {
        if (app_lockdown_ == 1) Show_Task_Bar(true, true);
        return 0;
    }
    if (tray_icon_->State() == Tray_State_Hidden) {
        show();
        tray_icon_->Set_State(0);
        Post_To_Frame(UWM_REPOST_WND_POS, 1, 0);
    }
    // The key bar is taken away and the layout redone only after a disconnect by the user, and
    // only if lParam asks for it. The short pause lies between hiding the bar and laying out
    // without it.
    if (cfg->ext_func_keys != 0 && lparam != 0 && User_Disconnect_Flag.load()) {
        key_bar_->Show_Window(false);
        Platform_Sleep(Key_Bar_Hide_Pause_Ms);
        Layout_For_Reason("UWM_TRAY_MAXIMIZE_EVENT");
    }
    // The touch keyboard's hook of the frame has nothing to do on a desktop.
    return 0;
}

// ---- Screen size ----

void CMainFrame::Renegotiate_Or_Refresh() {
    // The answer picks the follow-up: 1 shows the splash bitmap, 0 asks for a session refresh, and
    // any other value does neither.
    const int asked = Win_Send_Renegotiate();
    if (asked == 1) {
        if (view_->Display() != nullptr) view_->Display()->Show_Splash_Bitmap();
    } else if (asked == 0) {
        // A session the engine ended meanwhile is not brought back.
        Client_Request_Session_Refresh();
    }
    // One held back by a print job goes once the job has ended: a refresh would end the job.
}

LRESULT CMainFrame::On_Client_Screen_Size(WPARAM, LPARAM lparam) {
    // Qt keeps override cursors on a stack, so this call needs the matching restore below. A
    // return added in between would leave the wait cursor on for the whole application.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Layout_For_Reason("UWM_CLIENT_SCREEN_SIZE_EVENT");
    if (lparam == 1 && view_->Display() != nullptr) view_->Display()->Init_Client_Area(false, true);
    if (connected_) {
        Renegotiate_Or_Refresh();
    } else {
        Post_To_Frame(UWM_VIEW_OFFLINE);
    }
    QApplication::restoreOverrideCursor();
    view_->unsetCursor();
    return 0;
}

LRESULT CMainFrame::On_Recalculate_Screen_Size(WPARAM wparam, LPARAM lparam) {
    displayed_font_size_ = Config_Working()->font_size;
    // The argument is false only for a non-zero wParam together with lParam 1; every other
    // combination passes true.
    Screen_Relayout(!(wparam != 0 && lparam == 1));
    if (wparam == 0 || !connected_) return 0;
    if (Config_Working()->ext_func_keys != 0) Layout_For_Reason("UWM_RECALCULATE_SCREEN_SIZE");
    // When connected and wParam is non-zero, lParam 0 renegotiates or refreshes and 2 only has the
    // screen sent again. Other values, 1 among them, end with the layout.
    if (lparam == 0) Renegotiate_Or_Refresh();
    if (lparam == 2) Win_Send_Redisplay();
    return 0;
}

// ---- Font and size switching ----

bool CMainFrame::Font_Change_Allowed() const {
    // Shared gate of the three font handlers. The tick test below uses a signed difference so that
    // it survives the counter's wrap: with the deadline at 5 and the tick at 0xFFFFFFF0 the
    // difference is -21, so the change is still refused.
    if (Engine_Link().Host_Menu_Active()) return false;
    // 0: no change yet, the first one is taken at once.
    if (next_font_change_tick_ != 0 &&
        static_cast<int32_t>(Platform_Tick_Count() - next_font_change_tick_) < 0)
        return false;
    return Client_Get_State() == CLIENT_SESSION;
}

// Common end of a font or size change; the callers store the new size before they come here. The
// waiting time is counted from the end of this work, not from the key press.
void CMainFrame::After_Font_Change() {
    Screen_Relayout(true);
    Connect_Reset_Screen_State();
    Renegotiate_Or_Refresh();
    next_font_change_tick_ = Platform_Tick_Count() + Font_Change_Interval_Ms;
    // Zero means that no change has been made yet, so a deadline that wraps exactly onto zero is
    // moved on by one tick. Otherwise the next change would not have to wait.
    if (next_font_change_tick_ == 0) next_font_change_tick_ = 1;
}

// With a fixed size this toggles between two row and column pairs, the session pair and
// current_size; otherwise it toggles between two font sizes. Both ways end in After_Font_Change,
// which starts the wait before the next change.
LRESULT CMainFrame::On_Font_Switch(WPARAM force) {
    if (!Font_Change_Allowed()) return 0;
    const auto cfg = Config_Working();
    ClientRecord& record = Client_Record();
    if (cfg->fixed_size) {
        SizeRecord session = Session_Pair();
        SizeRecord alternate = record.current_size.load();
        SizeRecord displayed{displayed_rows_, displayed_cols_};
        // With equal pairs there is nothing to switch to; a non-zero force goes on all the same
        // and so still causes the relayout.
        if (force == 0 && session == alternate) return 0;
        const bool list = cfg->max_connections > 0;
        // Example: session 24x80, alternate 16x20, displayed 24x80. Without a connection list the
        // display becomes 16x20 and the pairs swap, so the next switch takes this same branch
        // back. With a list the pairs stay and session_number 2 records that the alternate is on
        // display.
        if (displayed == session) {
            displayed = alternate;
            if (list) {
                record.session_number = 2;
            } else {
                std::swap(session, alternate);
            }
        } else if (list) {
            if (record.session_number.load() == 2) {
                // Going back to the first size takes it from the active connection's record, which
                // also sets session_number to 1. The call writes the shared values, so the three
                // locals must be read again; otherwise the stores below would put the old sizes
                // back.
                On_Active_Connection_Size();
                session = Session_Pair();
                alternate = record.current_size.load();
                displayed = SizeRecord{displayed_rows_, displayed_cols_};
            } else {
                displayed = alternate;
                record.session_number = 2;
            }
        } else {
            displayed = session;
            std::swap(session, alternate);
        }
        Set_Session_Pair(session);
        record.current_size = alternate;
        Set_Displayed_Size(displayed.rows, displayed.cols);
        Log_Info("font switch: active cols=%d, rows=%d\n", displayed.cols, displayed.rows);
    } else {
        int font = cfg->font_size;
        int saved = record.saved_font_size.load();
        // Nothing kept yet: the configured size is the one to come back to.
        if (saved < CONFIG_FONT_SIZE_MIN) saved = Configured_Font_Size();
        // Example: configured size 10, alternate 14, nothing saved. Saved becomes 10, equals the
        // font in use, and the font goes to 14. The next switch finds 14 against 10 and returns to
        // 10. Without an alternate size, the configured one is used.
        if (font == saved) {
            if (cfg->alternate_font_size != 0) {
                font = cfg->alternate_font_size;
            } else {
                font = Configured_Font_Size();
                saved = font;
            }
        } else {
            font = saved;
        }
        record.saved_font_size = saved;
        Config_Adopt_Font_Size(font);
        Log_Info("current font size=%d\n", font);
        displayed_font_size_ = font;
    }
    After_Font_Change();
    return 0;
}

// Positive steps mean fewer rows and columns, hence larger characters; negative steps mean more.
// With 24x80 and adjustments of 2 and 8, one step gives 22x72 and minus two give 28x96. A size
// outside the bounds beeps and changes nothing.
bool CMainFrame::Resize_Displayed_Pair(int steps) {
    const auto cfg = Config_Working();
    const SizeRecord size{displayed_rows_ - steps * cfg->fixed_rows_adjust,
                          displayed_cols_ - steps * cfg->fixed_cols_adjust};
    if (size.rows < Fixed_Rows_Min || size.rows > PSPACE_MAX_ROWS || size.cols < Fixed_Cols_Min ||
        size.cols > PSPACE_MAX_COLS) {
        Shell_Services().Play_Beep(Font_Bounds_Beep);
        return false;
    }
    Set_Displayed_Size(size.rows, size.cols);
    ClientRecord& record = Client_Record();
    // The new size must go to the pair that is on display, the session pair for session_number 1
    // and current_size otherwise, or the next On_Font_Switch would compare against an outdated
    // size.
    if (record.session_number.load() == 1) {
        Set_Session_Pair(size);
    } else {
        record.current_size = size;
    }
    return true;
}

// Returns true only if a new size was stored, so the callers know whether After_Font_Change is
// due. A fixed size with size_adjust off is refused without a beep.
bool CMainFrame::Font_Larger_Step() {
    const auto cfg = Config_Working();
    if (cfg->fixed_size) return cfg->size_adjust && Resize_Displayed_Pair(1);
    const int size = displayed_font_size_ + 1;
    // The lower bound matters as well, because On_Font_Smaller comes here with the size already
    // lowered by two. At the minimum the result is one below it, so it beeps and is clamped back
    // to the minimum.
    if (size < CONFIG_FONT_SIZE_MIN || size > CONFIG_FONT_SIZE_MAX) {
        Shell_Services().Play_Beep(Font_Bounds_Beep);
        displayed_font_size_ = std::clamp(size, CONFIG_FONT_SIZE_MIN, CONFIG_FONT_SIZE_MAX);
        return false;
    }
    displayed_font_size_ = size;
    Config_Adopt_Font_Size(size);
    Log_Info("current font size=%d\n", size);
    return true;
}

LRESULT CMainFrame::On_Font_Larger() {
    if (!Font_Change_Allowed()) return 0;
    // Zero means that no displayed size has been set yet; stepping from it would start far from
    // the configured size.
    if (displayed_font_size_ == 0) displayed_font_size_ = Config_Working()->font_size;
    if (Font_Larger_Step()) After_Font_Change();
    return 0;
}

LRESULT CMainFrame::On_Font_Smaller() {
    if (!Font_Change_Allowed()) return 0;
    const auto cfg = Config_Working();
    if (displayed_font_size_ == 0) displayed_font_size_ = cfg->font_size;
    if (cfg->fixed_size) {
        if (!cfg->size_adjust) return 0;
        // Two steps wider, then the larger step takes one back.
        const HandlerState before = Handler_State();
        const SizeRecord session = Session_Pair();
        const SizeRecord alternate = Client_Record().current_size.load();
        // Example: 24x80 with adjustments of 2 and 8 goes to 28x96 and then to 26x88. The first
        // call may already have stored its size when the second is refused, so the displayed size,
        // the session pair and current_size are all put back.
        if (!Resize_Displayed_Pair(-2) || !Font_Larger_Step()) {
            Set_Displayed_Size(before.displayed_rows, before.displayed_cols);
            Set_Session_Pair(session);
            Client_Record().current_size = alternate;
            return 0;
        }
    } else {
        // Example: 10 becomes 8, and the larger step stores 9. The step does the bounds check, so
        // this value may lie below the minimum for a moment.
        displayed_font_size_ -= 2;
        if (!Font_Larger_Step()) return 0;
    }
    After_Font_Change();
    return 0;
}

// Nothing is written until the record has proved usable and has yielded a size; a missing, unnamed
// or invalid record leaves the sizes and session_number alone.
LRESULT CMainFrame::On_Active_Connection_Size() {
    const auto record = Connections_Get_Record(Connections_Get_Index() - 1);
    if (record == nullptr || record->name[0] == '\0' || record->valid == 0) return 0;
    int rows = 0;
    int cols = 0;
    if (!Connections_Record_Size(*record, &rows, &cols)) return 0;
    const SizeRecord size{rows, cols};
    ClientRecord& client = Client_Record();
    Set_Displayed_Size(size.rows, size.cols);
    Set_Session_Pair(size);
    // Filled only while it still has its default value, so an alternate size already in place
    // survives a change of connection.
    if (client.current_size.load() == SizeRecord{}) client.current_size = size;
    client.session_number = 1;
    client.screen_size_flag = true;
    return 0;
}

// ---- Session hand-over ----

LRESULT CMainFrame::On_Session_Mutex_Sync() {
    // Acts only for a frame without a session: one that is connected, in a session state or
    // holding its connections ignores the message.
    if (Client_In_Session_States() != 0 || connected_ ||
        Client_Get_State() == CLIENT_HOLD_CONNECTIONS)
        return 0;
    if (Config_Working()->allow_window_resize != 0) {
        int session = App_Session_Number();
        // Session number 0 counts as session 1. Only that session waits for the lock and goes on
        // to the switch; the others leave here.
        if (session == 0) session = 1;
        if (session != 1) return 0;
        Wait_For_Session_Lock(session);
        Session_State_Read(2, 1);
        raise();
        activateWindow();
    }
    Post_Command_To_Frame(ID_SWITCH_SESSION);
    return 0;
}

// ---- Menu edits ----

LRESULT CMainFrame::On_Menu_Edit(uint32_t msg, WPARAM wparam) {
    const bool enable = wparam == 0;
    if (msg == UWM_TOOLS_MENU_ENABLE) {
        QAction* tools = Menu_Find_Action(menuBar()->actions(), QStringLiteral("&Tools"));
        if (tools == nullptr) return 0;
        tools->setEnabled(enable);
        menuBar()->update();
        update();
        return 0;
    }
    // The menus are looked up by the titles that Build_Menu gives them, ampersands included. A
    // title changed there must be changed here too, or the edit silently does nothing.
    QMenu* host = Menu_Find_Submenu(menuBar()->actions(), QStringLiteral("&Host"));
    if (host == nullptr) return 0;
    if (msg == UWM_QUIT_SESSION_MENU) {
        if (QAction* quit = Menu_Find_Action(host->actions(), QStringLiteral("&Quit Session")))
            quit->setEnabled(enable);
        return 0;
    }
    QAction* item = Menu_Find_Action(host->actions(), QStringLiteral("&Switch Session"));
    switch (msg) {
        case UWM_SWITCH_SESSION_MENU:
        case UWM_SWITCH_SESSION_MENU_2: {
            // An item already there is never added twice. The first message leaves its enabled
            // state as it is, the second enables it.
            if (item != nullptr) {
                if (msg == UWM_SWITCH_SESSION_MENU_2) item->setEnabled(true);
                return 0;
            }
            const QList<QAction*> actions = host->actions();
            // With fewer than two entries there is no action to insert before, and Qt's
            // insertAction then appends at the end.
            QAction* before = Switch_Session_Position < actions.size()
                                  ? actions[Switch_Session_Position]
                                  : nullptr;
            auto* added = new QAction(QStringLiteral("&Switch Session"), host);
            added->setData(ID_SWITCH_SESSION);
            connect(added, &QAction::triggered, this,
                    [this] { On_Message(WM_COMMAND, ID_SWITCH_SESSION, 0, nullptr); });
            // A new item starts greyed for the first message and enabled for the second.
            added->setEnabled(msg == UWM_SWITCH_SESSION_MENU_2);
            host->insertAction(before, added);
            return 0;
        }
        case UWM_SWITCH_SESSION_MENU_3:
            if (item != nullptr) {
                // Removing the action takes it off the list at once, so a later message finds none
                // and adds a new one. The deletion waits for the event loop because the action may
                // still be delivering its own signal.
                host->removeAction(item);
                item->deleteLater();
            }
            return 0;
        default:
            return 0;
    }
}

// ---- Key actions ----

LRESULT CMainFrame::Queue_Execute_Command(const std::string& text) {
    const ExecuteCommand command = Split_Count(text);
    Log_Info("Execute=[%s]\n", command.text.c_str());
    // A cut command line would run a different program: a text that does not fit is refused.
    if (command.text.size() >= static_cast<size_t>(BACKGROUND_TEXT_MAX) ||
        command.text.find('\0') != std::string::npos) {
        Log_Info("execute: command of %zu bytes refused, at most %d fit\n", command.text.size(),
                 BACKGROUND_TEXT_MAX - 1);
        return MBX_ERR_LENGTH;
    }
    // The braces zero the record and the check above keeps the text shorter than
    // BACKGROUND_TEXT_MAX, so the copied bytes are followed by a zero although none is copied.
    BackgroundRecord record{};
    record.type = BACKGROUND_EXECUTE;
    record.count = command.count;
    record.length = static_cast<uint32_t>(command.text.size());
    std::memcpy(record.text, command.text.data(), command.text.size());
    return Win_Send_Background(record);
}

LRESULT CMainFrame::On_Execute_Action() {
    const auto cfg = Config_Working();
    if (cfg->execute_program_key == 0 || cfg->execute_program_command.empty()) return 0;
    const ExecuteCommand command = Split_Count(cfg->execute_program_command);
    // The key bar gets the command first, and a non-zero answer means it took it. The loop starts
    // at 1 because this call was the first run: a count of 3 gives two more, and a count of 0
    // still runs once.
    if (key_bar_->Execute_Action(command.text.c_str(), command.text.size()) != 0) {
        for (uint32_t run = 1; run < command.count; ++run)
            key_bar_->Execute_Action(command.text.c_str(), command.text.size());
        return 0;
    }
    // Passes the whole text, not command.text: Queue_Execute_Command splits off the count itself
    // and would otherwise see a count of 1.
    return Queue_Execute_Command(cfg->execute_program_command);
}

// UWM_EXECUTE_HELP_KEY carries the index of a key-bound program (qvrun.ini), not a help key.
LRESULT CMainFrame::On_Execute_Help_Key(WPARAM wparam) {
    // The value is unsigned, so this single test also stops a negative index, which arrives as a
    // very large number.
    if (wparam >= qvrun_.entries.size()) return 0;
    return Queue_Execute_Command(Qvrun_Command_Line(qvrun_.entries[wparam]));
}

// ---- The echo test's end ----

LRESULT CMainFrame::On_Echo_Test_Done() {
    if (!echo_test_active_) return 0;
    // Cleared before the connection is tested, so a test that ends offline is over too and a
    // repeated message does nothing.
    echo_test_active_ = false;
    // The frame's state setter for 5 has nothing to do.
    if (!connected_) return 0;
    const auto cfg = Config_Working();
    Post_To_Frame(UWM_RESTORE_CARET);
    Post_To_Frame(UWM_SYSTEM_MAXIMIZE);
    Post_To_Frame(UWM_MENU_REDRAW);
    if (cfg->ext_func_keys != 0) {
        Post_To_Frame(UWM_EXTKEYS_SHOW, 1);
        Post_To_Frame(UWM_REPOST_WND_POS, 1);
    }
    if (cfg->wlan_persist != 0) Post_To_Frame(UWM_FRAME_HOOK_17E, 1);
    if (cfg->show_vrc_keyboard != 0) Show_Touch_Keyboard(true);
    Win_Send_Redisplay();
    return 0;
}

// ---- The tray animation ----

LRESULT CMainFrame::On_Tray_Animate() {
    // Successive calls show the idle icon, then 122, 123, 124 and 118 with a beep, then 122 again.
    // The wrap goes to step 1, not 0, because the icon has been added already.
    if (!connected_) return 0;
    if (tray_step_ == 0) {
        tray_icon_->Add(Tray_Icon_Idle);
        tray_step_ = 1;
        if (Config_Working()->full_screen == 0) update();
        return 0;
    }
    tray_icon_->Modify(Tray_Animation[tray_step_ - 1]);
    if (tray_step_ == Tray_Animation_Last) {
        Shell_Services().Play_Beep(Tray_Animation_Beep);
        tray_step_ = 1;
    } else {
        ++tray_step_;
    }
    return 0;
}

LRESULT CMainFrame::On_Tray_Reset_Icon() {
    // Back at step 0, the next animation adds the icon again, which it must after the deletion
    // below. In the hidden state the icon is changed but kept.
    tray_step_ = 0;
    if (tray_icon_->State() == Tray_State_Hidden) {
        tray_icon_->Modify(Tray_Icon_Hidden);
    } else {
        tray_icon_->Modify(Tray_Icon_Idle);
        tray_icon_->Delete();
    }
    update();
    return 0;
}
