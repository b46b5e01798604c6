/*
 * Carries requests to the window thread as closures. Post wraps the work in a payload and sends it
 * through the object's own port, and the relay's handler runs it there, so the asker goes on at
 * once. Texts and numbers are copied into the closure, while the main window and the timers are
 * looked up only when it runs. Beeps and the on-screen keyboard skip this path and go straight to
 * the earlier services on the calling thread.
 */
#include "base_mfc/app_shell_services.h"

#include <QWidget>

#include <string>

#include "platform/qt/dialog_runner.h"
#include "platform/qt/frame_timers.h"

void Bring_Window_To_Front(QWidget* window, bool restore) {
    if (window == nullptr) return;
    if (restore) {
        // Only the minimised bit is cleared, so a maximised window comes back maximised.
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        if (window->isHidden()) window->show();
    }
    window->raise();
    window->activateWindow();
}

namespace {

using Work = std::function<void()>;
// The one message of the services' own port; its payload is the work.
constexpr uint32_t Shell_Work_Message = UWM_FIRST;

}  // namespace

AppShellServices::AppShellServices(std::function<QWidget*()> main_window)
    : previous_(Shell_Services()),
      main_window_(std::move(main_window)),
      relay_(std::make_unique<MessageRelay>()) {
    relay_->Set_Handler([](uint32_t, WPARAM, LPARAM, WindowPayload* payload) -> LRESULT {
        // The unchecked cast holds because Post alone sends on this port, and it sends nothing but
        // a Work payload.
        if (payload != nullptr) static_cast<PayloadOf<Work>*>(payload)->value();
        return 0;
    });
    port_.Set_Relay(WindowTarget::MainFrame, relay_.get());
    Set_Shell_Services(this);
}

AppShellServices::~AppShellServices() {
    // The earlier services go back first, so that new requests no longer find this object while
    // its port closes.
    Set_Shell_Services(&previous_);
    port_.Begin_Shutdown();
    port_.Set_Relay(WindowTarget::MainFrame, nullptr);
}

void AppShellServices::Play_Beep(int kind) {
    previous_.Play_Beep(kind);
}

void AppShellServices::Warning_Beep() {
    previous_.Warning_Beep();
}

int AppShellServices::Toggle_Onscreen_Keyboard() {
    return previous_.Toggle_Onscreen_Keyboard();
}

void AppShellServices::Bring_Main_Window_To_Front() {
    Post([this] { Bring_Window_To_Front(main_window_(), false); });
}

void AppShellServices::Set_Timer(uint32_t id, uint32_t ms) {
    Post([this, id, ms] {
        // Tested when the work runs, not when it is asked for: without a frame at that moment the
        // request is dropped.
        if (timers_ != nullptr) timers_->Set_Timer(id, ms);
    });
}

void AppShellServices::Kill_Timer(uint32_t id) {
    Post([this, id] {
        if (timers_ != nullptr) timers_->Kill_Timer(id);
    });
}

void AppShellServices::Message_Box(const char* text, const char* title, unsigned type) {
    // The caller's texts may be gone by the time the box shows.
    Post([this, text = QString::fromUtf8(text != nullptr ? text : ""),
          title = QString::fromUtf8(title != nullptr ? title : ""),
          type] { Dialog_Runner().Message_Box(main_window_(), text, title, type); });
}

std::shared_ptr<BoxAnswer> AppShellServices::Message_Box_With_Answer(const char* text,
                                                                     const char* title,
                                                                     unsigned type) {
    auto answer = std::make_shared<BoxAnswer>();
    // Answered when the work is done with, run or dropped unrun at the close: nobody waits on
    // a box that will never show.
    auto on_done = std::shared_ptr<void>(nullptr, [answer](void*) { answer->Set_Answered(); });
    // The captured on_done keeps the answer open: its deleter runs, null pointer or not, when the
    // last copy goes with the work.
    Post([this, text = QString::fromUtf8(text != nullptr ? text : ""),
          title = QString::fromUtf8(title != nullptr ? title : ""), type,
          on_done] { Dialog_Runner().Message_Box(main_window_(), text, title, type); });
    return answer;
}

void AppShellServices::Set_Frame_Timers(FrameTimers* timers) {
    timers_ = timers;
}

void AppShellServices::Post(std::function<void()> work) {
    port_.Post(WindowTarget::MainFrame, Shell_Work_Message, 0, 0,
               Make_Payload(Work(std::move(work))));
}
