// CMainFrame: the one top-level window. Its creation starts every other subsystem in a fixed
// order; its pre-filter sees every key and mouse event of the application before the widgets
// do; its message switch takes the private messages of the engine.
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <memory>

#include "base_mfc/bar_control.h"
#include "base_mfc/child_view.h"
#include "platform/win_types.h"

struct WindowPayload;

class CMainFrame final : public QMainWindow, public CBarControl, public ViewFrame {
  public:
    CMainFrame();
    ~CMainFrame() override;

    // The window's title, style and the engine's foundations; false when it fails.
    bool PreCreateWindow();
    // Starts everything in its order; 0, or -1 when the frame cannot be made.
    int OnCreate();
    // The first screen set-up, after the frame is shown.
    void Display_Setup_Screen();
    // Centres the frame on the screen when the configuration asks for it.
    void Center_Step();

    CChildView* View() const { return view_; }
    // The private messages sent or posted to the frame.
    LRESULT On_Message(uint32_t msg, WPARAM wparam, LPARAM lparam, WindowPayload* payload);

    // ViewFrame
    void Connection_State_Changed(bool connected) override;
    bool Take_Bound_Key(KeyCode code) override;
    void Page_Notice(int flag) override;
    void Post_Key_Message(const KeyMessage& message) override;
    HeldModifiers Held_Modifiers() const override;

  private:
    CChildView* view_ = nullptr;  // owned by the window
};

// Computed by PreCreateWindow: the window may be resized (set before the frame is shown).
bool Frame_Resizable_Window();
