// The frame's life: construction, its message switch and commands, and its end.
#include "base_mfc/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

#include <unistd.h>
#include <chrono>
#include <thread>

#include "base_mfc/main_frame_seams.h"
#include "base_mfc/quorvantel_app.h"
#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "display/cdisplay.h"
#include "display/display_msg.h"
#include "engine/client_thread.h"
#include "platform/clock.h"
#include "platform/qt/frame_timers.h"
#include "platform/qt/qt_window_port.h"
#include "platform/system_actions.h"
#include "platform/window_port.h"

namespace {

// The close waits this long in real time for the client thread before it joins it.
constexpr auto Client_End_Bound = std::chrono::milliseconds(Client_Join_Timeout_Ms);
constexpr auto Client_End_Poll = std::chrono::milliseconds(5);

constexpr int Tray_State_Hidden = 1;
constexpr int Power_Resume_Restore_Ms = 1000;

}  // namespace

FrameSeams& Frame_Seams() {
    static FrameSeams seams;
    return seams;
}

void Reset_Frame_Seams() {
    Frame_Seams() = FrameSeams{};
}

CMainFrame::CMainFrame()
    : timers_(std::make_unique<FrameTimers>(this, [this](uint32_t id) { On_Timer(id); })),
      key_bar_(std::make_unique<KeyBarWindow>()) {}

CMainFrame::~CMainFrame() {
    Shut_Down();
}

// ---- Commands ----

LRESULT CMainFrame::On_Command(uint32_t id) {
    switch (id) {
        case ID_HOST_CONNECT:
            if (Master_Get_State() != MASTER_RUN || Client_Is_Connected() != 0 ||
                Client_In_Session_States() != 0 || Client_Get_State() == CLIENT_HOLD_KEY_TEST)
                return 0;
            Client_Request_Connect();
            if (view_->Display() != nullptr) view_->Display()->Show_Splash_Bitmap();
            return 0;
        case ID_APP_EXIT:
        case ID_HOST_EXIT:
            // The exit command, or the client thread's own end.
            Exit_Command();
            return 0;
        case ID_APP_ABOUT:
            Frame_Seams().show_about();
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
            // The other commands come with the frame's command handlers.
            return 0;
    }
}

// ---- Small handlers ----

bool CMainFrame::event(QEvent* event) {
    if (event->type() == KeyMessageEvent::Event_Type()) {
        const KeyMessage message = static_cast<KeyMessageEvent*>(event)->message;
        if (!PreTranslateMessage(message) && view_ != nullptr)
            view_->Def_Window_Proc(message.message, message.wparam, message.lparam, nullptr);
        return true;
    }
    return QMainWindow::event(event);
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || view_ == nullptr) return;
    if (isActiveWindow()) {
        if (!connected_) view_->update();
        Layout_For_Reason("WA_ACTIVE");
    } else if (Master_Get_State() == MASTER_RUN) {
        key_bar_->Show_Window(false);
    }
}
