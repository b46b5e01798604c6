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

// ---- Messages ----

LRESULT CMainFrame::On_Message(uint32_t msg, WPARAM wparam, LPARAM lparam, WindowPayload*) {
    switch (msg) {
        case UWM_DISPLAY_MSG:
            return On_Display_Message(wparam);
        case WM_COMMAND:
            return On_Command(static_cast<uint32_t>(wparam & 0xFFFF));
        case UWM_SET_CONNECTED:
            Connection_State_Changed(wparam != 0);
            return 0;
        case UWM_RESTART_SELF:
            Restart_Self();
            return 0;
        case UWM_LOAD_QVRUN:
            return Load_Key_Bound_Programs();
        case UWM_EXECUTE_HELP_KEY:
            return Launch_Key_Bound_Program(static_cast<int>(wparam));
        case UWM_CONNECTIONS_MENU:
            if (wparam <= 1) Build_Connections_Menu(static_cast<int>(wparam));
            return 0;
        case UWM_GET_DEVICE_NAME:
            return Get_Device_Name(reinterpret_cast<char*>(wparam), static_cast<int>(lparam));
        case UWM_SET_DEVICE_NAME:
            return Set_Device_Name();
        case UWM_POWER_RESUME:
            Log_Info("pm: PBT_APMRESUMESUSPEND request to REFRESH screen.\n");
            if (Frame_Seams().tray_state() == Tray_State_Hidden) {
                showMinimized();
                QTimer::singleShot(Power_Resume_Restore_Ms, this, [this] { showNormal(); });
            }
            Post_To_Frame(UWM_CLIENT_SCREEN_SIZE_EVENT, 1, 1);
            return 0;
        default:
            // The rest of the private messages come with the frame's full message switch.
            return 0;
    }
}

LRESULT CMainFrame::On_Display_Message(WPARAM) {
    // A restart is on its way: the screen no longer follows the engine.
    if (App_Restart_On_Exit.load() != 0) return 0;
    return view_->Pump_Display_Message();
}

LRESULT CMainFrame::On_Command(uint32_t id) {
    switch (id) {
        case ID_HOST_CONNECT:
            if (Master_Get_State() != MASTER_RUN || Client_Is_Connected() != 0 ||
                Client_In_Session_States() != 0 || Client_Get_State() == CLIENT_HOLD_KEY_TEST)
                return 0;
            Client_Request_Connect();
            if (view_->Display() != nullptr) view_->Display()->Show_Splash_Bitmap();
            return 0;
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

void CMainFrame::On_Timer(uint32_t) {
    // The timers' effects (the battery check of 6009 among them) come with the frame's timer
    // handler.
}

void CMainFrame::Exit_Command() {
    // The password and the session hand-over of the exit come with the full close handler.
    close();
}

void CMainFrame::Restart_Self() {
    if (!Frame_Seams().take_restart_request()) return;
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return;
    int error = 0;
    Platform_System_Actions().Launch({std::string(path, static_cast<size_t>(n))}, &error);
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

// ---- Close ----

void CMainFrame::closeEvent(QCloseEvent* event) {
    Shut_Down();
    event->accept();
}

void CMainFrame::Shut_Down() {
    if (shut_down_) return;
    shut_down_ = true;
    if (qApp != nullptr) qApp->removeEventFilter(this);
    timers_->Kill_All();
    // First, so that a send from the client thread can never wait on this thread again.
    if (port_ != nullptr) port_->Begin_Shutdown();
    bool ended = true;
    if (thread_started_) {
        System_Request_Shutdown();
        Client_Thread_Stop();
        const auto until = std::chrono::steady_clock::now() + Client_End_Bound;
        while (Client_Thread_Get_Id() != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(Client_End_Poll);
        quorvantel_thread();
        ended = Client_Thread_Get_Id() == 0;
    }
    if (!ended) {
        // A client thread that outlives its join keeps what it uses: the port and the
        // engine's foundations stay.
        port_.release();
        return;
    }
    if (foundations_started_) {
        Win_Delete_Display_Mbx();
        Logger_Term();
        Mbx_Term();
    }
    if (port_ != nullptr && &Window_Port() == port_.get()) Set_Window_Port(nullptr);
    port_.reset();
}
