// The frame's life: construction, its message switch and commands, and its end.
#include "base_mfc/main_frame.h"
#include "qvspeech/speech_client.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QTimer>

#include <unistd.h>
#include <chrono>
#include <thread>

#include "base_mfc/quorvantel_app.h"
#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "dialogs/ext_keys.h"
#include "display/cdisplay.h"
#include "display/display_msg.h"
#include "engine/client_thread.h"
#include "platform/clock.h"
#include "platform/qt/frame_timers.h"
#include "platform/qt/qt_window_port.h"
#include "platform/system_actions.h"
#include "platform/window_port.h"

namespace {

// A resize that no other follows within this long ends the user's drag.
constexpr int Size_Move_End_Ms = 250;
constexpr uint32_t Redisplay_Delay_Ms = 500;

}  // namespace

CMainFrame::CMainFrame()
    : timers_(std::make_unique<FrameTimers>(this, [this](uint32_t id) { On_Timer(id); })),
      key_bar_(new CExtKeys(this)) {
    // The bars do not glide into place: each step of a glide would resize the view, and the
    // view's screen image with it.
    setAnimated(false);
    Install_Speech_Keys();
}

CMainFrame::~CMainFrame() {
    Shut_Down();
    Speech_Set_Keys(nullptr);
}

// ---- Small handlers ----

bool CMainFrame::event(QEvent* event) {
    if (event->type() == KeyMessageEvent::Event_Type()) {
        const KeyMessage message = static_cast<KeyMessageEvent*>(event)->message;
        if (!PreTranslateMessage(message) && view_ != nullptr)
            view_->Def_Window_Proc(message.message, message.wparam, message.lparam, nullptr);
        return true;
    }
    // The ordinary window messages the frame watches before their default handling. A drag
    // of the frame's edge has no end event of its own: the end of a burst of moves and
    // resizes is. The re-layout the frame asks for after such a change moves and sizes the
    // window itself; what that causes is let settle instead of being answered again, which
    // would lay the screen out over and over.
    switch (event->type()) {
        case QEvent::Paint:
            Watch_Paint();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (!window_pos_settling_) Watch_Window_Pos(false);
            Restart_Size_Move_End();
            break;
        default:
            // A cancelled mode (a capture taken away) has no event of its own in Qt: the
            // companion GUI mode's show-screen on it is not watched.
            break;
    }
    return QMainWindow::event(event);
}

void CMainFrame::Restart_Size_Move_End() {
    if (size_move_end_ == nullptr) {
        size_move_end_ = new QTimer(this);
        size_move_end_->setSingleShot(true);
        connect(size_move_end_, &QTimer::timeout, this, [this] {
            if (window_pos_settling_) {
                window_pos_settling_ = false;
                return;
            }
            Watch_Window_Pos(true);
        });
    }
    size_move_end_->start(Size_Move_End_Ms);
}

void CMainFrame::Watch_Paint() {
    const auto cfg = Config_Working();
    if ((QGuiApplication::mouseButtons() & (Qt::LeftButton | Qt::RightButton)) != 0) return;
    if (Client_Get_State() != CLIENT_SESSION || cfg->allow_window_resize == 0 || cfg->fixed_size)
        return;
    if (!Shared_Timer_Slot_Busy()) timers_->Set_Timer(TIMER_REDISPLAY, Redisplay_Delay_Ms);
}

void CMainFrame::Watch_Window_Pos(bool size_move_end) {
    const auto cfg = Config_Working();
    if (Client_Get_State() != CLIENT_SESSION || cfg->allow_window_resize == 0 ||
        QWidget::mouseGrabber() != nullptr || hold_ || shut_down_ ||
        System_Shutdown_Requested() != 0 || view_ == nullptr)
        return;
    CDisplay* display = view_->Display();
    if (connected_) Minimum_Size_Step();
    if (size_move_end && !cfg->fixed_size && display != nullptr) display->Show_Splash_Bitmap();
    if (connected_) {
        if (!size_move_end || cfg->fixed_size) view_->update();
        Post_To_Frame(UWM_RECALCULATE_SCREEN_SIZE, 1, 1);
        window_pos_settling_ = true;
        Restart_Size_Move_End();
    } else if (display != nullptr) {
        display->Reset_To_Offline(true);
    }
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The frame's own show calls change the state at once; the window system's notices come
    // later, and some only repeat what the frame did. Once the notices have settled, a state
    // other than the one the frame left is the window manager's.
    if (event->type() == QEvent::WindowStateChange) {
        if (!event->spontaneous()) {
            settled_state_ = windowState();
        } else if (!state_check_pending_ && view_ != nullptr) {
            state_check_pending_ = true;
            QTimer::singleShot(0, this, [this] {
                state_check_pending_ = false;
                Window_Manager_State_Change();
            });
        }
        return;
    }
    if (event->type() != QEvent::ActivationChange || view_ == nullptr) return;
    if (isActiveWindow()) {
        if (!connected_) view_->update();
        Layout_For_Reason("WA_ACTIVE");
    } else if (Master_Get_State() == MASTER_RUN) {
        key_bar_->Show_Window(false);
    }
}
