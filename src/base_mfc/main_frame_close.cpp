// The frame's end: the exit command, the password gate and modal dialogs, and the close
// handler that stops every subsystem in its order.
#include <QApplication>
#include <QCloseEvent>

#include <chrono>
#include <thread>

#include "base_mfc/main_frame.h"
#include "base_mfc/main_frame_seams.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "display/display_msg.h"
#include "engine/client_thread.h"
#include "platform/qt/dialog_runner.h"
#include "platform/qt/frame_timers.h"
#include "platform/qt/qt_window_port.h"
#include "platform/window_port.h"

namespace {

// The close waits this long in real time for the client thread before it joins it.
constexpr auto Client_End_Bound = std::chrono::milliseconds(Client_Join_Timeout_Ms);
constexpr auto Client_End_Poll = std::chrono::milliseconds(5);

}  // namespace

void CMainFrame::Exit_Command() {
    // The password and the session hand-over of the exit come with the full close handler.
    close();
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

int CMainFrame::Verify_Password(bool ask_always, bool hide_bars) {
    return Frame_Seams().verify_password(ask_always, hide_bars);
}

int CMainFrame::Do_Dlg_Modal(QDialog& dialog) {
    return Dialog_Runner().Run_Modal(dialog);
}
