// The two scroll bars over the view, through which the user pages a host screen larger than
// the window: the host hears of each step by mnemonic and redraws its screen itself.
#include <QScrollBar>

#include <algorithm>

#include "basecode/engine_state.h"
#include "basecode/wkzwinapi.h"
#include "display/cdisplay.h"
#include "network/session_end.h"

namespace {

// A bar hidden in this network state starts again at the top.
constexpr int Network_State_Scroll_Reset = 100;

bool Valid_Bar(int bar) {
    return bar == static_cast<int>(SCROLL_BAR_HORZ) || bar == static_cast<int>(SCROLL_BAR_VERT);
}

}  // namespace

// The control is made on the first request that finds a view, as a child of the view, and stays
// hidden until Setup_Scroll_Bar shows it. An unknown bar gives null, and so does a bar that has no
// control yet while there is no view, so callers test the result.
QScrollBar* CDisplay::Scroll_Bar(int bar) {
    if (!Valid_Bar(bar)) return nullptr;
    ScrollBar& b = Bar(bar);
    if (b.control == nullptr && view_ != nullptr) {
        b.control = new QScrollBar(b.model.Vertical() ? Qt::Vertical : Qt::Horizontal, view_);
        b.control->setObjectName(b.model.Vertical() ? QStringLiteral("vertical_scroll_bar")
                                                    : QStringLiteral("horizontal_scroll_bar"));
        b.control->hide();
        Sync_Scroll_Control(b);
        Place_Scroll_Bars();
    }
    return b.control;
}

bool CDisplay::Scroll_Bar_Shown(int bar) const {
    return Valid_Bar(bar) && Bar(bar).shown;
}

int CDisplay::Scroll_Position(int bar) const {
    return Valid_Bar(bar) ? Bar(bar).model.Position() : 0;
}

// While the bar is shown its model holds the live position; once it is hidden the saved one
// counts, which Hide_Scroll_Bar or Keep_Scroll_Position left for the next set-up.
int CDisplay::Kept_Scroll_Position(int bar) const {
    if (!Valid_Bar(bar)) return 0;
    const ScrollBar& b = Bar(bar);
    return b.shown ? b.model.Position() : b.saved_position;
}

void CDisplay::Keep_Scroll_Position(int bar, int position) {
    // The set-up keeps the position within the bar's range.
    if (Valid_Bar(bar)) Bar(bar).saved_position = std::max(position, 0);
}

void CDisplay::Place_Scroll_Bars() {
    if (view_ == nullptr) return;
    const int t = SCROLL_BAR_THICKNESS_PX;
    // Visibility is asked relative to the view, so the layout also comes out right while the view
    // itself is not on the screen yet.
    const bool v = vbar_.control != nullptr && vbar_.control->isVisibleTo(view_);
    const bool h = hbar_.control != nullptr && hbar_.control->isVisibleTo(view_);
    // With both bars visible each stops one thickness short, which leaves the corner free: at
    // thickness t, a view 800 by 600 gives the vertical bar a height of 600 - t.
    if (vbar_.control != nullptr)
        vbar_.control->setGeometry(view_->width() - t, 0, t, view_->height() - (h ? t : 0));
    if (hbar_.control != nullptr)
        hbar_.control->setGeometry(0, view_->height() - t, view_->width() - (v ? t : 0), t);
}

void CDisplay::Sync_Scroll_Control(ScrollBar& bar) {
    if (bar.control == nullptr) return;
    // Setting range and value would otherwise emit valueChanged, as if the user had moved the bar
    // to a place the model already holds.
    const QSignalBlocker block(bar.control.data());
    bar.control->setRange(0, bar.model.Maximum());
    bar.control->setPageStep(bar.model.Shown());
    bar.control->setSingleStep(1);
    // The value follows the range because Qt clamps it to the range in force at that moment.
    bar.control->setValue(bar.model.Position());
}

void CDisplay::Setup_Scroll_Bar(int bar) {
    if (scroll_bar_mode_ == SCROLL_BAR_MODE_HIDDEN || !Valid_Bar(bar)) return;
    ScrollBar& b = Bar(bar);
    // A screen that shows the host's whole extent needs no bar.
    if (!b.model.Set_Range(b.model.Vertical() ? Rows() : Cols())) return;
    b.model.Start_At(b.saved_position);
    b.shown = true;
    if (QScrollBar* control = Scroll_Bar(bar)) {
        Sync_Scroll_Control(b);
        control->show();
        Place_Scroll_Bars();
    }
    // The bar takes room from the screen: lay it out again.
    Init_Client_Area(pages_.Active_Page() != 0, false);
}

void CDisplay::Resize_Scroll_Bar(int bar) {
    if (!Valid_Bar(bar)) return;
    ScrollBar& b = Bar(bar);
    const int before = b.model.Maximum();
    const bool needed = b.model.Set_Range(b.model.Vertical() ? Rows() : Cols());
    // An unchanged maximum leaves the bar as it is, shown or hidden.
    if (b.model.Maximum() == before) return;
    if (!needed) {
        Hide_Scroll_Bar(bar);
        return;
    }
    Sync_Scroll_Control(b);
}

void CDisplay::Hide_Scroll_Bar(int bar) {
    if (!Valid_Bar(bar)) return;
    ScrollBar& b = Bar(bar);
    b.shown = false;
    b.saved_position =
        Connect_Get_Disconnect_Code() == Network_State_Scroll_Reset ? 0 : b.model.Position();
    if (b.control != nullptr) b.control->hide();
    Place_Scroll_Bars();
}

// Hiding a bar saves its model's position, so a bar already hidden is left out: a position kept
// for it meanwhile would be overwritten.
void CDisplay::Update_Scroll_Bars() {
    if (hbar_.shown) Hide_Scroll_Bar(SCROLL_BAR_HORZ);
    if (vbar_.shown) Hide_Scroll_Bar(SCROLL_BAR_VERT);
}

// Unlike Hide_Scroll_Bar, this leaves the saved positions untouched.
void CDisplay::Forget_Scroll_Bars() {
    for (ScrollBar* b : {&hbar_, &vbar_}) {
        b->shown = false;
        if (b->control != nullptr) b->control->hide();
    }
    Place_Scroll_Bars();
}

void CDisplay::Show_Scroll_Bar(int bar, bool show) {
    const auto apply = [show](ScrollBar& b) {
        // The flag stays set while the control is out of sight, so the position remains live and
        // steps are still taken.
        if (b.shown && b.control != nullptr) b.control->setVisible(show);
    };
    if (bar == static_cast<int>(SCROLL_BAR_BOTH)) {
        apply(hbar_);
        apply(vbar_);
    } else if (Valid_Bar(bar)) {
        apply(Bar(bar));
    }
    Place_Scroll_Bars();
}

void CDisplay::Scroll(ScrollBar& bar, int code, int position, bool send) {
    if (!bar.shown || Client_Get_State() == CLIENT_SESSION_SWITCH) return;
    const ScrollBarModel::Step step = bar.model.Apply(code, position);
    if (send && step.mnemonic != 0) {
        MnemonicRecord record{};
        record.code = step.mnemonic;
        // The host gets one record for each step: a count of 3 sends the same mnemonic three
        // times.
        for (int i = 0; i < step.count; ++i)
            Win_Send_Mnemonic(record);
    }
    // The move does not depend on send: with send false the bar and view follow, but the host
    // hears nothing.
    if (step.moved) {
        Sync_Scroll_Control(bar);
        Invalidate();
    }
}

void CDisplay::On_Vertical_Scroll(int code, int position, bool send) {
    Scroll(vbar_, code, position, send);
}

void CDisplay::On_Horizontal_Scroll(int code, int position, bool send) {
    Scroll(hbar_, code, position, send);
}
