// CBarControl: the mix-in of the frame, the view and the dialogs that keeps windows clear of
// a device task bar and a soft input panel and drives the touch keyboard and the desktop task
// bar. A Linux desktop has neither a device task bar nor a soft input panel window, so the
// placement operations find none and answer as the absent windows make them.
#pragma once

#include "platform/win_types.h"

class QWidget;

class CBarControl {
  public:
    CBarControl();

    // Moves the window so that its bottom stays above the task bar; once per object unless
    // forced. 1.
    int Fit_Above_Task_Bar(QWidget* window, bool force);
    // Moves the soft input panel above the bars; once per object unless forced. 0 without a
    // panel.
    int Fit_Above_Sip(bool with_key_bar, bool force);
    // The panel's height (and rectangle when asked); -1 without a panel.
    int Get_Sip_Rect(Rect* rect) const;
    void Move_Sip_Window(bool up, bool down);
    void Place_Sip(bool on_bar);
    void Set_Sip_Position(int flag);
    void Hide_Sip();
    // The input panel's button window ("MS_SIPBUTTON"). A desktop has none: both answer
    // false, the window being absent. The first shows it when hidden and puts it at the top
    // of the z-order, keeping its place and size; the second shows (5) or hides (0) it when
    // its visibility differs.
    bool Raise_Sip_Button();
    bool Show_Sip_Button(int show_command);
    // Only while the touch-keyboard setting is on (else 0, 0 and 1).
    int Is_Touch_Keyboard_Visible() const;
    int Show_Touch_Keyboard(bool show);
    int Toggle_Touch_Keyboard();
    // The desktop task bar; 0 when it is absent.
    int Repaint_Task_Bar();
    int Get_Task_Bar_Rect(Rect* rect) const;
    void Show_Task_Bar(bool show, bool lock);
    void On_Activate() {}

  protected:
    int sip_positioned_ = 0;
    int taskbar_fitted_ = 0;
    int sip_top_ = 189;  // the panel's top when pulled down
    int screen_height_ = 0;
};
