// The window side's ShellServices: what the engine asks of the shell, carried to the window
// thread without ever making the asking thread wait for it.
#pragma once

#include <functional>
#include <memory>

#include "basecode/neighbours.h"
#include "platform/qt/qt_window_port.h"

class FrameTimers;
class QWidget;

// Brings a window to the front; with restore it first comes back from minimised or hidden.
void Bring_Window_To_Front(QWidget* window, bool restore);

class AppShellServices final : public ShellServices {
  public:
    // Built on the window thread. Installs itself; beeps and the on-screen keyboard go on to
    // the services that were installed before it. main_window answers on the window thread
    // (null while there is no main window).
    explicit AppShellServices(std::function<QWidget*()> main_window);
    ~AppShellServices() override;
    AppShellServices(const AppShellServices&) = delete;
    AppShellServices& operator=(const AppShellServices&) = delete;

    void Play_Beep(int kind) override;
    void Warning_Beep() override;
    int Toggle_Onscreen_Keyboard() override;
    void Bring_Main_Window_To_Front() override;
    void Set_Timer(uint32_t id, uint32_t ms) override;
    void Kill_Timer(uint32_t id) override;
    void Message_Box(const char* text, const char* title, unsigned type) override;
    std::shared_ptr<BoxAnswer> Message_Box_With_Answer(const char* text, const char* title,
                                                       unsigned type) override;

    // The frame's numbered timers (window thread; null while there is no frame).
    void Set_Frame_Timers(FrameTimers* timers);

  private:
    // Runs work on the window thread after the caller has gone on, handed over as every
    // engine post to the window is.
    void Post(std::function<void()> work);

    ShellServices& previous_;
    std::function<QWidget*()> main_window_;
    std::unique_ptr<MessageRelay> relay_;  // on the window thread; queued work dies with it
    QtWindowPort port_;                    // reaches relay_ alone
    FrameTimers* timers_ = nullptr;        // read and written on the window thread only
};
