#include "base_mfc/app_shell_services.h"

#include <QWidget>

#include <string>

#include "platform/qt/dialog_runner.h"
#include "platform/qt/frame_timers.h"

void Bring_Window_To_Front(QWidget* window, bool restore) {
    if (window == nullptr) return;
    if (restore) {
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        if (window->isHidden()) window->show();
    }
    window->raise();
    window->activateWindow();
}

AppShellServices::AppShellServices(std::function<QWidget*()> main_window)
    : previous_(Shell_Services()),
      main_window_(std::move(main_window)),
      window_thread_(std::make_unique<QObject>()) {
    Set_Shell_Services(this);
}

AppShellServices::~AppShellServices() {
    Set_Shell_Services(&previous_);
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

void AppShellServices::Set_Frame_Timers(FrameTimers* timers) {
    timers_ = timers;
}

void AppShellServices::Post(std::function<void()> work) {
    QMetaObject::invokeMethod(window_thread_.get(), std::move(work), Qt::QueuedConnection);
}
