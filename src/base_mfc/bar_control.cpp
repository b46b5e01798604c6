#include "base_mfc/bar_control.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "basecode/config_load.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"

namespace {

// Placement mode in which windows are kept clear of the task bar.
constexpr int Sip_Mode_Placed = 2;

int Screen_Height() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry().height() : 0;
}

}  // namespace

CBarControl::CBarControl() : screen_height_(Screen_Height()) {}

int CBarControl::Fit_Above_Task_Bar(QWidget* window, bool force) {
    if (taskbar_fitted_ != 0 && !force) return 1;
    taskbar_fitted_ = 1;
    const auto config = Config_Working();
    if (window == nullptr || config->sip_control != Sip_Mode_Placed) return 1;
    int top = screen_height_ - window->height();
    if (config->ext_func_keys != 0)
        top -= static_cast<int>(Send_To_Frame(UWM_GET_BAR_HEIGHT, 1, 0));
    if (config->show_taskbar != 0)
        top -= static_cast<int>(Send_To_Frame(UWM_GET_SCREEN_AREA_HEIGHT));
    if (top >= 0 && top + window->height() <= screen_height_) window->move(window->x(), top);
    return 1;
}

// No soft input panel window exists here: nothing to move or hide.
int CBarControl::Fit_Above_Sip(bool, bool force) {
    if (sip_positioned_ != 0 && !force) return 1;
    sip_positioned_ = 1;
    return 0;
}

int CBarControl::Get_Sip_Rect(Rect*) const {
    return -1;
}

void CBarControl::Move_Sip_Window(bool, bool) {}

void CBarControl::Place_Sip(bool on_bar) {
    Move_Sip_Window(on_bar, !on_bar);
}

void CBarControl::Set_Sip_Position(int) {}

void CBarControl::Hide_Sip() {}

bool CBarControl::Raise_Sip_Button() {
    return false;
}

bool CBarControl::Show_Sip_Button(int) {
    return false;
}

// The touch keyboard is a window of the system that a Linux desktop does not have.
int CBarControl::Is_Touch_Keyboard_Visible() const {
    return 0;
}

int CBarControl::Show_Touch_Keyboard(bool) {
    return 0;
}

int CBarControl::Toggle_Touch_Keyboard() {
    return 1;
}

int CBarControl::Repaint_Task_Bar() {
    return 0;
}

int CBarControl::Get_Task_Bar_Rect(Rect* rect) const {
    if (rect != nullptr) *rect = Rect{};
    return 0;
}

void CBarControl::Show_Task_Bar(bool, bool) {}
