// CChildView: the terminal view inside the main frame. It owns the CDisplay that draws the
// host screen and is the window thread's end of the screen pump (display messages from the
// client thread), the key filter (key messages from the frame's pre-filter) and the view's
// private messages.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>

#include "base_mfc/bar_control.h"
#include "basecode/key_record.h"
#include "platform/qt/key_translator.h"
#include "platform/win_types.h"

class CDisplay;
class FrameTimers;
struct WindowPayload;

// What the view needs of its main frame.
class ViewFrame {
  public:
    virtual ~ViewFrame() = default;
    // The connection-state change (title, shared mapping, bars).
    virtual void Connection_State_Changed(bool connected) = 0;
    // The key-bound program table: true when it took the key (it asks for the password and
    // posts the launch itself).
    virtual bool Take_Bound_Key(KeyCode code) = 0;
    // The active page changed: 1 page 0 with the GUI layer on, else 0.
    virtual void Page_Notice(int flag) = 0;
    // Queues a key message that comes back through the frame's pre-filter, as a key message
    // posted to the window does.
    virtual void Post_Key_Message(const KeyMessage& message) = 0;
    // The left/right modifier keys held now, from the frame's tracker.
    virtual HeldModifiers Held_Modifiers() const = 0;
};

class CChildView final : public QWidget, public CBarControl {
  public:
    CChildView(QWidget* parent, ViewFrame* frame);
    ~CChildView() override;

    // Null when it could not be made; every forwarder then does nothing.
    CDisplay* Display() const { return display_.get(); }

    // Takes one display message and applies it: 0, or the mailbox error.
    LRESULT Pump_Display_Message();
    // A key message from the pre-filter: non-zero when it is consumed.
    int Filter_Key(const KeyMessage& message);
    void Set_Connected(bool connected);

    // The frame's screen set-up, in its order: the view and its caret before the profile's
    // screen; the screen's size and the offline screen after; the key bar and the rest last.
    void Prepare_Screen();
    void Size_Screen(bool paint_offline);
    void Finish_Screen_Setup();
    // Full-screen layout of the view.
    void Full_Screen_Step();
    // Lays the view out again (the frame's layout changed).
    void Layout_View();
    // Which page and scroll state to use after a connection change.
    void Use_Page_State();
    // The view's private messages and the mouse buttons, as the default window procedure
    // takes them.
    LRESULT Def_Window_Proc(uint32_t msg, WPARAM wparam, LPARAM lparam, WindowPayload* payload);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    ViewFrame* frame_;
    std::unique_ptr<CDisplay> display_;
};
