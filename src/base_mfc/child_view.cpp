/*
 * Shows the host screen and takes its input. Display messages from the mailbox and the view's own
 * ones meet in Apply_Display_Msg, which passes them to display_ and, for page 0, to the GUI
 * layer's items. Mouse events are turned into window messages and go through Def_Window_Proc,
 * which acts on them only while the client is connected. The GUI layer counts columns and rows one
 * higher than the display messages do, so calls from one to the other add 1. Scrolling needs both
 * scroll_enabled_ and scroll_ready_, which are set at different times.
 */
#include "base_mfc/child_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/err_report.h"
#include "basecode/screen_state.h"
#include "basecode/wkzwinapi.h"
#include "display/cdisplay.h"
#include "display/cguimanager.h"
#include "display/display_msg.h"
#include "engine/mouse_task.h"
#include "network/session_end.h"
#include "platform/device_hooks.h"
#include "platform/qt/frame_timers.h"
#include "platform/window_port.h"

namespace {

constexpr int Err_Empty_Message = 606;
constexpr uint32_t Scroll_Step_Ms = 100;
constexpr int Page_Without_Notice = 4;
// Screen-size mode 2: a fixed session size decides the screen, which the frame lays out
// again after a connect and keeps after a disconnect.
constexpr int Screen_Size_Mode_Fixed = 2;
constexpr WPARAM Mouse_Left_Button = 1;

int Screen_Size_Mode(const WorkingConfig& cfg) {
    return cfg.fixed_size ? Screen_Size_Mode_Fixed : 0;
}

// The second session of a device keeps its own screen.
bool Second_Screen(const WorkingConfig& cfg) {
    return cfg.session_number == 2;
}

// The frame hears of page changes while the key bars are configured: they show on the host
// screen only.
bool Page_Notice_On(const WorkingConfig& cfg) {
    return cfg.ext_func_keys != 0;
}

// Puts x in the low 16 bits and y in the next 16. Both are masked first, so that the sign bits of
// a negative x do not run into y: (-1, 5) gives 0x0005FFFF.
LPARAM Pack_Point(const QPoint& p) {
    return static_cast<LPARAM>((static_cast<uint32_t>(p.y()) & 0xFFFF) << 16 |
                               (static_cast<uint32_t>(p.x()) & 0xFFFF));
}

// The casts to int16_t bring the sign back, 0xFFFF becoming -1. Negative values do occur: a button
// released outside the left or top edge still reports its point to the view.
Point Unpack_Point(LPARAM lparam) {
    return Point{static_cast<int16_t>(lparam & 0xFFFF),
                 static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
}

// Both bars use the vertical names, line and page, for their steps. The default takes in a move of
// the thumb, which Connect_Scroll_Bar leaves out until the release.
int Scroll_Code_Of(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            return SB_LINEUP;
        case QAbstractSlider::SliderSingleStepAdd:
            return SB_LINEDOWN;
        case QAbstractSlider::SliderPageStepSub:
            return SB_PAGEUP;
        case QAbstractSlider::SliderPageStepAdd:
            return SB_PAGEDOWN;
        case QAbstractSlider::SliderToMinimum:
            return SB_TOP;
        case QAbstractSlider::SliderToMaximum:
            return SB_BOTTOM;
        default:
            return SB_THUMBTRACK;
    }
}

}  // namespace

CChildView::CChildView(QWidget* parent, ViewFrame* frame)
    : QWidget(parent),
      frame_(frame),
      display_(std::make_unique<CDisplay>(this)),
      gui_(std::make_unique<CGUIManager>(display_.get(), this)),
      timers_(std::make_unique<FrameTimers>(this, [this](uint32_t id) { On_Timer(id); })) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the widget before a paint, so paintEvent has to cover the whole region
    // it is given.
    setAttribute(Qt::WA_OpaquePaintEvent);
    Connect_Scroll_Bar(true);
    Connect_Scroll_Bar(false);
}

CChildView::~CChildView() = default;

// ---- Screen pump ----

LRESULT CChildView::Pump_Display_Message() {
    DisplayMsg msg;
    int length = 0;
    const int rc = Display_Msg_Get(&msg, &length);
    if (rc != 0) return ERR_REPORT(rc, "Mbx_Get_Msg()\n");
    if (length == 0) return ERR_REPORT(Err_Empty_Message, "Mbx_Get_Msg() - size==0\n");
    // Anything but a whole display message is taken and dropped, as an unknown type is.
    if (!Display_Msg_Whole(msg, length) || display_ == nullptr) return 0;
    DisplayApplyScope scope(true);
    return Apply_Display_Msg(msg);
}

LRESULT CChildView::Pump_Display_Messages(LPARAM ticket) {
    // An empty mailbox is no fault here: an earlier announcement may have taken it all.
    return Display_Msg_Drain(
        [](void* view, const DisplayMsg& msg) {
            // The view comes in through the context pointer, which is the `this` passed below, so
            // the lambda captures nothing.
            auto* self = static_cast<CChildView*>(view);
            return self->display_ != nullptr ? self->Apply_Display_Msg(msg) : LRESULT{0};
        },
        this, ticket);
}

LRESULT CChildView::Apply_Own_Display_Msg(const DisplayMsg& msg) {
    if (display_ == nullptr) return 0;
    DisplayApplyScope scope(false);
    return Apply_Display_Msg(msg);
}

// Uses display_ untested: each caller has checked it first. Only the two queries, for the cursor
// and the page, answer with a value; the other types end at the 0 below.
LRESULT CChildView::Apply_Display_Msg(const DisplayMsg& msg) {
    CDisplay& d = *display_;
    switch (msg.type) {
        case DISPLAY_MSG_CONNECTED:
            Apply_Connected(msg.value != 0);
            break;
        case DISPLAY_MSG_TEXT: {
            char16_t units[DISPLAY_TEXT_MAX];
            const int count = Display_Msg_Text_Units(msg.text, units, DISPLAY_TEXT_MAX);
            d.Write_Text(msg.text.row, msg.text.column, count, units, msg.text.attribute,
                         msg.text.text_type, msg.text.mark);
            break;
        }
        case DISPLAY_MSG_SET_CURSOR: {
            int page = 0;
            d.Get_Active_Page(&page);
            // Items count on page 0 only. The field is looked up before the move because its
            // result is the width Set_Cursor needs, 0 where there is no field; the highlight
            // follows after the move. A cursor at column 9, row 4 is looked up as column 10, row
            // 5.
            const bool gui = page == 0 && Gui_Layer_On();
            const auto column = static_cast<int32_t>(msg.cursor.column);
            const auto row = static_cast<int32_t>(msg.cursor.row);
            const int width = gui ? Gui_Focus_Field(column + 1, row + 1) : 0;
            d.Set_Cursor(column, row, msg.cursor.notify != 0, msg.cursor.draw != 0, width);
            if (gui) Gui_Highlight_Under_Cursor(column + 1, row + 1);
            break;
        }
        case DISPLAY_MSG_GET_CURSOR: {
            int column = 0;
            int row = 0;
            d.Get_Cursor(&column, &row, false);
            return Display_Result_Cursor(column, row);
        }
        case DISPLAY_MSG_CLEAR_PAGE:
            // The items go with page 0 alone; clearing another page leaves them as they are.
            if (msg.value == 0 && Gui_Layer_On()) Gui_Clear_All(1);
            d.Clear_Page(msg.value, false);
            break;
        case DISPLAY_MSG_SCROLL_REGION:
            d.Scroll_Region(msg.scroll.top, msg.scroll.left, msg.scroll.bottom, msg.scroll.right,
                            msg.scroll.lines, msg.scroll.attribute);
            break;
        case DISPLAY_MSG_CARET: {
            bool show = msg.value != 0;
            int page = 0;
            d.Get_Active_Page(&page);
            if (show && page == 0 && Gui_Layer_On()) {
                int column = 0;
                int row = 0;
                // Column + 2 is one step for the GUI layer's counting and one for the next cell:
                // with the cursor at column 9 the lookup is for 11, which is column 10 in the
                // display's counting.
                d.Get_Cursor(&column, &row, false);
                // An item on the cell after the cursor keeps the caret hidden.
                if (Gui_Item_Covers(column + 2, row + 1)) show = false;
            }
            d.Show_Caret(show);
            break;
        }
        case DISPLAY_MSG_SELECT_PAGE:
            // The frame is told before the page changes. It gets 1 only when page 0 comes up with
            // the GUI layer on, and 0 for the other pages; page 4 is selected without a word to
            // it.
            if (msg.value != Page_Without_Notice && frame_ != nullptr &&
                Page_Notice_On(*Config_Working())) {
                frame_->Page_Notice(msg.value == 0 && Gui_Layer_On() ? 1 : 0);
            }
            d.Select_Page(msg.value);
            break;
        case DISPLAY_MSG_GET_PAGE: {
            int page = 0;
            d.Get_Active_Page(&page);
            return Display_Result_Page(page);
        }
        case DISPLAY_MSG_DRAW_BOX:
            // The length is bounded by the array, so a title that fills it to the last byte needs
            // no terminator.
            d.Draw_Box(std::string(msg.box.title, strnlen(msg.box.title, sizeof(msg.box.title))),
                       msg.box.area);
            break;
        case DISPLAY_MSG_ERASE_BOX:
            d.Erase_Box(msg.box.area);
            break;
        case DISPLAY_MSG_SCROLL_BAR:
            d.Show_Scroll_Bar(static_cast<int>(msg.scroll_bar.bar),
                              msg.scroll_bar.show == SCROLL_BAR_SHOW);
            break;
        case DISPLAY_MSG_SCREEN_CHANGED:
            d.Notify_Screen_Changed();
            break;
        case DISPLAY_MSG_CHAR_CHANGED:
            d.Notify_Char_Changed(static_cast<uint8_t>(msg.changed.character & 0xFF),
                                  msg.changed.column, msg.changed.row);
            break;
        case DISPLAY_MSG_GUI_REDRAW_ON:
            Gui_Redraw(1);
            break;
        case DISPLAY_MSG_GUI_REDRAW_OFF:
            Gui_Redraw(0);
            break;
        default:  // 13 and unknown types: taken and dropped
            break;
    }
    return 0;
}

// Uses display_ untested, as Apply_Display_Msg does. The view's own state changes before the frame
// hears of it, so the frame finds display_ already up to date if it asks back.
void CChildView::Apply_Connected(bool connected) {
    CDisplay& d = *display_;
    const auto cfg = Config_Working();
    Set_Connected(connected);
    if (frame_ != nullptr) frame_->Connection_State_Changed(connected);
    if (connected) {
        d.Create_Caret(CDisplay::Caret_Grey_Configured());
        if (Screen_Size_Mode(*cfg) == Screen_Size_Mode_Fixed)
            Post_To_Frame(UWM_CLIENT_SCREEN_SIZE_EVENT);
        Gui_Close_All(1);
        return;
    }
    Hide_Sip();
    // A key held down as the session ends must not stay queued or pressed for the next one.
    Win_Drop_All_Keys();
    Gui_Close_All(0);
    // Decides whether the old screen gives way to the offline one. A session switch keeps it in
    // any case. Otherwise a fixed-size session keeps it unless it is session 2: session 1 with a
    // fixed size stays as it is, session 2 with a fixed size is reset, and so is any session
    // without one.
    if (Connect_Get_Disconnect_Code() != DISCONNECT_SESSION_SWITCH &&
        (Screen_Size_Mode(*cfg) != Screen_Size_Mode_Fixed || Second_Screen(*cfg))) {
        d.Reset_To_Offline(false);
        Restore_Device_Timeouts();
    }
    d.Destroy_Caret();
    Post_To_Frame(UWM_REPOST_WND_POS);
}

// Connecting sets only scroll_ready_; scroll_enabled_ waits for Use_Page_State. Disconnecting
// clears both.
void CChildView::Set_Connected(bool connected) {
    if (display_ != nullptr) display_->Set_Connected(connected);
    if (!connected && scroll_enabled_) {
        scroll_enabled_ = false;
        if (display_ != nullptr) display_->Update_Scroll_Bars();
        // A tick still to come would set scroll_ready_ again after the disconnect.
        timers_->Kill_Timer(TIMER_VIEW_SCROLL);
    }
    scroll_ready_ = connected;
}

// ---- The frame's set-up steps ----

void CChildView::Prepare_Screen() {
    if (display_ == nullptr) return;
    display_->Layout_Client_Area();
    display_->Create_Caret(CDisplay::Caret_Grey_Configured());
}

void CChildView::Size_Screen(bool paint_offline) {
    if (display_ == nullptr) return;
    display_->Recalc_Layout();
    if (paint_offline) display_->Paint_Offline_Screen();
    update();
}

void CChildView::Finish_Screen_Setup() {
    if (display_ == nullptr) return;
    display_->Update_Status_Label();
    display_->Print_Capabilities();
    update();
}

void CChildView::Full_Screen_Step() {
    if (display_ != nullptr) display_->Adjust_Label_Position();
}

void CChildView::Layout_View() {
    if (display_ == nullptr) return;
    display_->Place_Scroll_Bars();
    display_->Adjust_Label_Position();
    update();
}

void CChildView::Use_Page_State() {
    if (display_ == nullptr) return;
    // The layout is worked out anew only while connected. This is the step that turns scrolling
    // on, and it does so only if the bars are in their shown mode, so it has to follow the connect
    // and be called again when that mode changes.
    const bool connected = display_->Connected();
    if (connected) display_->Recalc_Layout();
    scroll_enabled_ = connected && display_->Scroll_Bar_Mode() == SCROLL_BAR_MODE_SHOWN;
    update();
}

// ---- Window procedure and mouse ----

LRESULT CChildView::Def_Window_Proc(uint32_t msg, WPARAM wparam, LPARAM lparam,
                                    WindowPayload* payload) {
    // While disconnected no item is found anywhere, and none takes a click (0 would say that
    // one did, and the mouse task would drop every click).
    const LRESULT default_answer = msg == UWM_GUI_FIND_ELEMENT ? -1
                                   : msg == UWM_GUI_HIT_TEST   ? LRESULT{GUI_HIT_SEND_CLICK}
                                                               : 0;
    if (Client_Is_Connected() == 0) return default_answer;
    if (msg == UWM_VIEW_SCROLL_INFO) {
        // The cast gives null for a payload of another type as well as for none, and both are
        // answered with 0. The column goes back twice, in the sender's record and as the answer.
        auto* record = dynamic_cast<PayloadOf<MouseRecord>*>(payload);
        if (record == nullptr || display_ == nullptr) return 0;
        MouseRecord& r = record->value;
        r.column = display_->Column_From_Point(r.x, r.row, r.column);
        return r.column;
    }
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_LBUTTONDBLCLK)
        return On_Mouse_Button(msg, Unpack_Point(lparam));
    // A range test: it relies on the GUI messages being numbered in one run from SET_TEXT to
    // FIND_ELEMENT. A message added outside that run would not reach the GUI manager.
    if (msg >= UWM_GUI_SET_TEXT && msg <= UWM_GUI_FIND_ELEMENT) {
        if (Has_Gui_Manager()) return Gui_Message(msg, wparam, lparam, payload);
        return default_answer;
    }
    return default_answer;
}

LRESULT CChildView::On_Mouse_Button(uint32_t msg, Point pixel) {
    if (display_ == nullptr) return 0;
    return Mouse_Hit_Test(msg, pixel, display_->Point_To_Cell(pixel));
}

void CChildView::Mouse_Event(uint32_t msg, QMouseEvent* event) {
    // Other buttons are ignored, which lets Qt offer the event to the parent widget.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Sent through the window procedure and not straight to On_Mouse_Button, so that a click gets
    // the same connection test as a posted message.
    Def_Window_Proc(msg, Mouse_Left_Button, Pack_Point(event->position().toPoint()), nullptr);
    event->accept();
}

void CChildView::mousePressEvent(QMouseEvent* event) {
    Mouse_Event(WM_LBUTTONDOWN, event);
}

void CChildView::mouseReleaseEvent(QMouseEvent* event) {
    Mouse_Event(WM_LBUTTONUP, event);
}

void CChildView::mouseDoubleClickEvent(QMouseEvent* event) {
    Mouse_Event(WM_LBUTTONDBLCLK, event);
}

// ---- Scrolling ----

void CChildView::Connect_Scroll_Bar(bool vertical) {
    if (display_ == nullptr) return;
    QScrollBar* bar = display_->Scroll_Bar(vertical ? SCROLL_BAR_VERT : SCROLL_BAR_HORZ);
    if (bar == nullptr) return;
    // Qt sends actionTriggered after moving sliderPosition but before the value follows it, so a
    // position set in this handler is the one the bar ends up with.
    connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar, vertical](int action) {
        const int code = Scroll_Code_Of(action);
        // The thumb follows the mouse while it is dragged and lands on its release.
        if (code == SB_THUMBTRACK) return;
        On_Scroll(vertical, code, bar->sliderPosition());
        // The display has the last word. On_Scroll may have dropped the step, and the thumb would
        // then stand where the screen is not.
        bar->setSliderPosition(
            display_->Scroll_Position(vertical ? SCROLL_BAR_VERT : SCROLL_BAR_HORZ));
    });
    connect(bar, &QAbstractSlider::sliderReleased, this, [this, bar, vertical] {
        // The drag reaches the display here in one step, with the thumb's final position.
        On_Scroll(vertical, SB_THUMBPOSITION, bar->sliderPosition());
        bar->setSliderPosition(
            display_->Scroll_Position(vertical ? SCROLL_BAR_VERT : SCROLL_BAR_HORZ));
    });
}

// Takes one step, then closes itself until On_Timer opens it again after 100 ms, so a held arrow
// scrolls at most about ten steps a second. A call that comes in between is dropped, not queued,
// and the caller puts the thumb back.
void CChildView::On_Scroll(bool vertical, int code, int position) {
    if (!scroll_enabled_ || !scroll_ready_ || display_ == nullptr) return;
    if (vertical) {
        display_->On_Vertical_Scroll(code, position, scroll_first_ != 0);
    } else {
        display_->On_Horizontal_Scroll(code, position, scroll_first_ != 0);
    }
    scroll_ready_ = false;
    timers_->Set_Timer(TIMER_VIEW_SCROLL, Scroll_Step_Ms);
}

void CChildView::On_Timer(uint32_t id) {
    if (id != TIMER_VIEW_SCROLL) return;
    scroll_ready_ = true;
    scroll_first_ = 1;
    // Stopped at its first tick, so the timer serves as a single delay; the next accepted scroll
    // starts it again.
    timers_->Kill_Timer(TIMER_VIEW_SCROLL);
}

// ---- Painting ----

void CChildView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (display_ == nullptr) return;
    // The image holds the items and the background: the paint shows it and asks for nothing.
    display_->Paint_View(painter, event->region(), !(Gui_Layer_On() && Gui_Background_Shown()));
}

void CChildView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (display_ == nullptr) return;
    // The display needs the new size before it can place the bars along the new edges.
    display_->Set_Client_Size(width(), height());
    display_->Place_Scroll_Bars();
}

// ---- The GUI layer ----

bool CChildView::Gui_Layer_On() const {
    return Has_Gui_Manager() && Screen_Gui_Active();
}

void CChildView::Gui_Close_All(int flag) {
    if (gui_ != nullptr) gui_->Close_All(flag);
    // The highlight is forgotten along with the items. Otherwise the next cursor move would look
    // for the closed item and could redraw a new one that stands in its place.
    highlight_kind_ = GUI_NONE;
}

void CChildView::Gui_Clear_All(int flag) {
    if (gui_ != nullptr) gui_->Clear_All(flag);
    highlight_kind_ = GUI_NONE;
}

void CChildView::Gui_Redraw(int flag) {
    if (gui_ != nullptr) gui_->Redraw(flag);
}

bool CChildView::Gui_Background_Shown() const {
    return gui_ != nullptr && gui_->Background_Shown();
}

int CChildView::Gui_Focus_Field(int column, int row) {
    if (gui_ == nullptr) return 0;
    int slot = GUI_NONE;
    int column_out = 0;
    // The refresh below runs whatever was found, so Refresh_Item has to take GUI_NONE as well.
    // Only a field gives a width; a cell on another kind of item counts as 0.
    const int kind = gui_->Find_Item_At(column, row, 2, &slot, &column_out, nullptr);
    gui_->Refresh_Item(kind, slot);
    return kind == GUI_KIND_FIELD ? column_out : 0;
}

void CChildView::Gui_Highlight_Under_Cursor(int column, int row) {
    if (gui_ == nullptr) return;
    // The old item goes back to normal before the new one is drawn, so a cursor that stays on the
    // same item leaves it in the focus look. The item is remembered by kind and cell and its slot
    // is looked up again, since it may have gone since then; in that case nothing is redrawn.
    if (highlight_kind_ != GUI_NONE) {
        const int slot = gui_->Find_Item(highlight_kind_, highlight_column_, highlight_row_, 0);
        if (slot != GUI_NONE) gui_->Draw_Item(highlight_kind_, slot, GUI_LOOK_NORMAL);
        highlight_kind_ = GUI_NONE;
    }
    int slot = GUI_NONE;
    int item_column = 0;
    int item_row = 0;
    const int kind = gui_->Find_Item_At(column, row, 0, &slot, &item_column, &item_row);
    // On an empty cell highlight_kind_ stays GUI_NONE, and the next move has nothing to put back.
    if (kind == GUI_NONE) return;
    highlight_kind_ = kind;
    highlight_column_ = item_column;
    highlight_row_ = item_row;
    gui_->Draw_Item(kind, slot, GUI_LOOK_FOCUS);
}

bool CChildView::Gui_Item_Covers(int column, int row) {
    // Only the presence of an item matters here, so no place is given for its slot or position.
    return gui_ != nullptr &&
           gui_->Find_Item_At(column, row, 0, nullptr, nullptr, nullptr) != GUI_NONE;
}

LRESULT CChildView::Gui_Message(uint32_t msg, WPARAM wparam, LPARAM lparam,
                                WindowPayload* payload) {
    // Uses gui_ untested: Def_Window_Proc comes here only after Has_Gui_Manager has said yes.
    return gui_->On_Message(msg, wparam, lparam, payload);
}

LRESULT CChildView::Mouse_Hit_Test(uint32_t msg, Point pixel, Point cell) {
    // The same layout as Pack_Point, x low and y high, for a pixel already unpacked.
    const LPARAM packed = static_cast<LPARAM>((static_cast<uint32_t>(pixel.x) & 0xFFFF) |
                                              ((static_cast<uint32_t>(pixel.y) & 0xFFFF) << 16));
    // The leading :: is needed: the member of the same name hides the free function and would be
    // the one found.
    return ::Mouse_Hit_Test(msg, packed, cell.x, cell.y);
}

void CChildView::Restore_Device_Timeouts() {
    Platform_Restore_Device_Timeouts();
}
