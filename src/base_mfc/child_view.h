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
class CGUIManager;
class FrameTimers;
class QMouseEvent;
struct DisplayMsg;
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

// Mouse messages the view takes (client pixels packed x low, y high in lParam).
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;

class CChildView final : public QWidget, public CBarControl {
  public:
    CChildView(QWidget* parent, ViewFrame* frame);
    ~CChildView() override;

    // Null when it could not be made; every forwarder then does nothing.
    CDisplay* Display() const { return display_.get(); }

    // Takes one display message and applies it: 0, or the mailbox error (606 when none was
    // waiting). Re-entrant: applying a message may send the next one.
    LRESULT Pump_Display_Message();
    // Applies every queued display message in order; returns the answer kept for the reader
    // whose ticket came with the announcement (0 when there is none).
    LRESULT Pump_Display_Messages(LPARAM ticket);
    // Applies a message of the window thread's own at once, ahead of the queued ones.
    LRESULT Apply_Own_Display_Msg(const DisplayMsg& msg);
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

    // A left button (WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK) at a view pixel: the
    // cell under it goes to the mouse task, whose answer is returned.
    LRESULT On_Mouse_Button(uint32_t msg, Point pixel);
    // A scroll action (an SB_* code) on the display's vertical or horizontal bar; at most one
    // step is taken per 100 ms.
    void On_Scroll(bool vertical, int code, int position);
    // A numbered timer of the view fired.
    void On_Timer(uint32_t id);

    // The key record under construction.
    const KeyRecord& Pending_Key() const { return key_; }
    bool Scroll_Enabled() const { return scroll_enabled_; }
    bool Scroll_Ready() const { return scroll_ready_; }
    // The GUI items over the screen; null without a display.
    CGUIManager* Gui() const { return gui_.get(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    LRESULT Apply_Display_Msg(const DisplayMsg& msg);
    void Apply_Connected(bool connected);
    void Read_Modifiers();
    void Send_Key_Record();
    void Post_Key_Up(const KeyMessage& message);
    void Connect_Scroll_Bar(bool vertical);
    void Mouse_Event(uint32_t msg, QMouseEvent* event);

    bool Has_Gui_Manager() const { return gui_ != nullptr; }
    bool Gui_Layer_On() const;
    void Gui_Close_All(int flag);
    void Gui_Clear_All(int flag);
    void Gui_Redraw(int flag);
    bool Gui_Background_Shown() const;
    // The field under a 1-based cell takes the focus; its caret width (0 for none).
    int Gui_Focus_Field(int column, int row);
    // The item under the cursor is drawn highlighted, the last one normal again.
    void Gui_Highlight_Under_Cursor(int column, int row);
    bool Gui_Item_Covers(int column, int row);
    LRESULT Gui_Message(uint32_t msg, WPARAM wparam, LPARAM lparam, WindowPayload* payload);
    // Hands a click on a cell to the engine's mouse task.
    LRESULT Mouse_Hit_Test(uint32_t msg, Point pixel, Point cell);
    // The platform's device time-outs back to their saved values.
    void Restore_Device_Timeouts();

    ViewFrame* frame_;
    std::unique_ptr<CDisplay> display_;
    std::unique_ptr<CGUIManager> gui_;  // after the display, which it paints into
    std::unique_ptr<FrameTimers> timers_;
    KeyRecord key_{};  // the key under construction; vkey 0: none pending
    int scroll_first_ = 1;
    bool scroll_enabled_ = false;  // scrolling by the bars is allowed
    bool scroll_ready_ = false;    // a scroll may be taken now
    // The item last drawn highlighted under the cursor: its kind (GUI_NONE: none) and place.
    int highlight_kind_ = -1;
    int highlight_column_ = 0;
    int highlight_row_ = 0;
};
