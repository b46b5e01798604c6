#include "base_mfc/child_view.h"

#include <QPaintEvent>
#include <QPainter>

#include "display/cdisplay.h"
#include "display/display_msg.h"

CChildView::CChildView(QWidget* parent, ViewFrame* frame)
    : QWidget(parent), frame_(frame), display_(std::make_unique<CDisplay>(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CChildView::~CChildView() = default;

LRESULT CChildView::Pump_Display_Message() {
    DisplayMsg msg;
    if (!Display_Msg_Take(&msg)) return 0;
    if (display_ == nullptr) return 0;
    return display_->Apply_Display_Msg(msg);
}

int CChildView::Filter_Key(const KeyMessage&) {
    return 0;
}

void CChildView::Set_Connected(bool connected) {
    if (display_ != nullptr) display_->Set_Connected(connected);
}

void CChildView::Prepare_Screen() {}

void CChildView::Size_Screen(bool) {}

void CChildView::Finish_Screen_Setup() {}

void CChildView::Full_Screen_Step() {}

void CChildView::Layout_View() {}

void CChildView::Use_Page_State() {}

LRESULT CChildView::Def_Window_Proc(uint32_t, WPARAM, LPARAM, WindowPayload*) {
    return 0;
}

void CChildView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (display_ != nullptr) display_->Paint_View(painter, event->rect());
}

void CChildView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (display_ != nullptr) display_->Set_Client_Size(width(), height());
}
