// The screen's layout: the frame's metrics, the set-up of rows, columns, font and cell for the
// window, the fit of the profile's font to the screen, the frame's largest size and the
// capabilities the log reports.
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QToolBar>
#include <QWindow>

#include <algorithm>
#include <string>

#include "basecode/config_load.h"
#include "basecode/host_data_options.h"
#include "basecode/logger.h"
#include "basecode/profile_settings.h"
#include "basecode/screen_state.h"
#include "display/cautofont_qt.h"
#include "display/cdisplay.h"
#include "display/cdisplay_internal.h"
#include "engine/mouse_task.h"
#include "network/session_end.h"
#include "platform/window_port.h"

namespace {

using cdisplay_internal::Black;
using cdisplay_internal::White;
constexpr int Offline_Point_Size = 11;
constexpr int Weight_Bold = 700;
constexpr int Bold_Mark = 4;
constexpr int Layout_Lockdown_Full = 1;
constexpr int Layout_Lockdown_Resizable = 2;

// Reported once per run: a window without a client area cannot be laid out.
bool g_client_read_failure_logged = false;

QMainWindow* Frame_Of(QWidget* view) {
    return view != nullptr ? qobject_cast<QMainWindow*>(view->window()) : nullptr;
}

const QScreen* Screen_Of(QWidget* view) {
    const QScreen* screen = view != nullptr ? view->screen() : nullptr;
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

QRect Screen_Rect(QWidget* view) {
    const QScreen* screen = Screen_Of(view);
    return screen != nullptr ? screen->geometry() : QRect(0, 0, 640, 480);
}

QRect Available_Rect(QWidget* view) {
    const QScreen* screen = Screen_Of(view);
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 640, 480);
}

bool Equals_Ignore_Case(const std::u16string& a, const std::u16string& b) {
    return QString::fromStdU16String(a).compare(QString::fromStdU16String(b),
                                                Qt::CaseInsensitive) == 0;
}

// The fixed session size of fit-to-window mode (0 when none).
int Fixed_Rows(const WorkingConfig& cfg) {
    if (!cfg.fixed_size) return 0;
    return cfg.session_number == 2 ? cfg.fixed_rows_session2 : cfg.fixed_rows_session1;
}
int Fixed_Cols(const WorkingConfig& cfg) {
    if (!cfg.fixed_size) return 0;
    return cfg.session_number == 2 ? cfg.fixed_cols_session2 : cfg.fixed_cols_session1;
}

bool Key_Bars_On(const WorkingConfig& cfg) {
    return cfg.ext_func_keys != 0;
}

bool Task_Bar_Shown(const WorkingConfig& cfg) {
    return cfg.show_taskbar == 1 || cfg.show_taskbar == 3;
}

// The profile's screen font, as the frame's set-up stored it.
CAutoFont Profile_Font() {
    const ProfileSettings profile;
    CAutoFont font;
    font.Set_Font_String(profile.screen_font);
    return font;
}

}  // namespace

// ---- The frame and the client area ----

void CDisplay::Read_Frame_Metrics() {
    toolbar_height_ = 0;
    menubar_height_ = 0;
    // A desktop has no task bar window of a hand-held device.
    taskbar_rect_ = Rect{};
    if (QMainWindow* frame = Frame_Of(view_)) {
        if (const QToolBar* bar = frame->findChild<QToolBar*>())
            toolbar_height_ = bar->sizeHint().height();
        if (frame->menuWidget() != nullptr)
            menubar_height_ = frame->menuWidget()->sizeHint().height();
    }
    Take_Scroll_Bar_Mode();
}

int CDisplay::Layout_Client_Area() {
    if (pixels_per_inch_ != -1 || view_ == nullptr) return 1;
    Read_Frame_Metrics();
    QRect client = view_->rect();
    if (client.width() == 0 || client.height() == 0) {
        if (!g_client_read_failure_logged) {
            g_client_read_failure_logged = true;
            Log_Error_At(__LINE__, __FILE__)("display: client area read failure!\n");
        }
        return 0;
    }
    const auto cfg = Config_Working();
    if (cfg->full_screen_height != 0) client.setHeight(cfg->full_screen_height);
    pixels_per_inch_ = view_->logicalDpiX();
    Make_Labels(client);
    return 1;
}

void CDisplay::Take_Scroll_Bar_Mode() {
    const QString text = QString::fromStdString(Config_Working()->scroll_bars).trimmed();
    scroll_bar_mode_ = text.compare(QStringLiteral("enabled"), Qt::CaseInsensitive) == 0
                           ? SCROLL_BAR_MODE_SHOWN
                           : SCROLL_BAR_MODE_HIDDEN;
}

// ---- Set-up ----

void CDisplay::Init_Client_Area(bool restore, bool clear) {
    const auto snapshot = Config_Working();
    const WorkingConfig& cfg = *snapshot;
    const bool connected = Connected();

    if (pixels_per_inch_ == -1 && Layout_Client_Area() != 0 && pixels_per_inch_ != -1)
        Log_Error_At(__LINE__, __FILE__)("display: client area initialized.\n");
    setup_running_ = true;
    if (clear) Clear_Page(0, false);
    if (connected) Hide_Labels();

    const ProfileSettings profile;
    CAutoFont font;
    // The engine's size as the frame's set-up or the last layout left it.
    int rows = Screen_Last_Row() + 1;
    int cols = Screen_Last_Col() + 1;
    if (pages_.Active_Page() != 0 || restore) {
        // The font in use stays; a session takes its size from the profile.
        font.Construct_From_Logfont(screen_logfont_);
        if (connected) {
            rows = profile.screen_rows;
            cols = profile.screen_cols;
        } else if (Connect_Get_Disconnect_Code() == DISCONNECT_SESSION_SWITCH) {
            // A session switch in progress keeps the screen as it is.
            setup_running_ = false;
            return;
        }
    } else {
        font.Set_Font_String(profile.screen_font);
        rows = profile.screen_rows;
        cols = profile.screen_cols;
    }

    const bool fit = cfg.fixed_size;
    const bool resize = cfg.allow_window_resize != 0;
    int x_offset = 0;
    int y_offset = 0;
    if (connected) {
        if (fit) {
            if (Fixed_Rows(cfg) > 0) rows = Fixed_Rows(cfg);
            if (Fixed_Cols(cfg) > 0) cols = Fixed_Cols(cfg);
            FontFitRequest request;
            request.connected = true;
            request.fixed_rows = Fixed_Rows(cfg);
            request.fixed_cols = Fixed_Cols(cfg);
            if (view_ != nullptr) {
                const QWidget* window = view_->window();
                const QRect frame = window->frameGeometry();
                request.window = Rect{0, 0, frame.width(), frame.height()};
                request.client = Rect{0, 0, window->width(), window->height()};
            }
            request.key_bars = Key_Bars_On(cfg);
            request.scroll_bars_hidden = scroll_bar_mode_ == SCROLL_BAR_MODE_HIDDEN;
            request.app_lockdown = cfg.app_lockdown;
            request.taskbar_shown = Task_Bar_Shown(cfg);
            font.Fit_To_Window(request);
        }
        if (fit || resize) {
            x_offset = font.Get_X_Offset();
            y_offset = font.Get_Y_Offset();
        }
    }

    face_name_ = profile.font_family;
    point_size_ = profile.font_size;
    COLORREF foreground = White;
    COLORREF background = Black;
    if (pages_.Colour_Capable() && connected) {
        foreground = White;
        background = Black;
    } else if (!connected) {
        foreground = Black;
        background = White;
        point_size_ = Offline_Point_Size;
        face_name_ = FONT_DEFAULT_FACE;
    } else {
        foreground = cfg.mono_text_color & 0xFFFFFF;
        background = cfg.mono_back_color & 0xFFFFFF;
    }
    fixed_face_ = Equals_Ignore_Case(face_name_, FONT_DEFAULT_FACE);
    pages_.Set_Default_Colors(foreground, background);

    Set_Screen_Font(font);
    if (fit && connected && font.Get_Fitted_Height() > 0 &&
        cell_height_ > font.Get_Fitted_Height()) {
        Set_Cell_Height(font.Get_Fitted_Height());
    }
    Set_Fit(fit, resize, x_offset, y_offset);

    if (pages_.Active_Page() == 0 && connected) {
        ScreenHeightInput in;
        in.screen_height = Screen_Rect(view_).height();
        in.full_screen = cfg.full_screen != 0;
        in.app_lockdown = cfg.app_lockdown;
        in.show_taskbar = cfg.show_taskbar;
        in.show_menubar = cfg.show_menubar;
        in.taskbar_height = taskbar_rect_.Height();
        in.menubar_height = menubar_height_;
        in.toolbar_height = toolbar_height_;
        in.fit_mode = fit;
        if (!fit) in.bar_visible_answer = static_cast<int>(Send_To_Frame(UWM_IS_BAR_VISIBLE));
        in.key_bars = Key_Bars_On(cfg);
        if (in.key_bars) in.key_bar_answer = static_cast<int>(Send_To_Frame(UWM_GET_BAR_HEIGHT, 1));
        in.other_bar_answer = static_cast<int>(Send_To_Frame(UWM_RESERVED_17D));
        in.scroll_bars_shown = scroll_bar_mode_ == SCROLL_BAR_MODE_SHOWN;
        const int height = Display_Screen_Height(in);
        if (!resize && !fit) {
            rows = height / cell_height_;
            cols = Fit_Columns_To_Font();
        }
    }
    // The minimum window size (screen_min_width and screen_min_height, pixels) bounds the
    // frame's window, not the rows and columns.

    Set_Screen_Size(rows, cols);
    Rect frame;
    Get_Max_Window_Size(&frame);
    if (clear) Clear_Page(0, false);
    Set_Caret_Size(cell_width_, cell_height_, 0);

    if (pages_.Active_Page() == 0 && connected) {
        Destroy_Caret();
        Create_Caret(Caret_Grey_Configured());
        Take_Scroll_Bar_Mode();
        if (hbar_.shown) Resize_Scroll_Bar(SCROLL_BAR_HORZ);
        if (vbar_.shown) Resize_Scroll_Bar(SCROLL_BAR_VERT);
    }

    HostDataOptions options = Display_Get_Host_Data_Options();
    options.bold_adjust = cfg.font_weight_value == Weight_Bold ? Bold_Mark : 0;
    Display_Set_Host_Data_Options(options);
    setup_running_ = false;
    Set_Layout_Done(true);
}

void CDisplay::Set_Cell_Height(int height) {
    cell_height_ = std::max(1, height);
    // What a glyph passes was measured against the old height.
    style_ready_.fill(false);
    Display_Set_Cell_Size(cell_width_, cell_height_);
    ScreenGeometry g = pages_.Geometry();
    g.cell_height = cell_height_;
    pages_.Set_Geometry(g);
    Set_Caret_Size(cell_width_, cell_height_, 0);
    Invalidate();
}

// ---- Fitting ----

int CDisplay::Fit_Rows_To_Font() {
    const auto cfg = Config_Working();
    const QFontMetrics metrics(Font_Of(Profile_Font()));
    RowFitInput in;
    in.screen_height = Screen_Rect(view_).height();
    in.window_resize = cfg->allow_window_resize != 0;
    in.client_height = view_ != nullptr ? view_->height() : 0;
    if (!cfg->fixed_size && Send_To_Frame(UWM_IS_BAR_VISIBLE) != 0)
        in.taskbar_height = taskbar_rect_.Height();
    in.key_bars = Key_Bars_On(*cfg);
    fitted_rows_ = Display_Fit_Rows(in, metrics.height(), fitted_rows_);
    return fitted_rows_;
}

int CDisplay::Fit_Columns_To_Font() {
    const auto cfg = Config_Working();
    const QFontMetrics metrics(Font_Of(Profile_Font()));
    const int available = cfg->allow_window_resize != 0 && view_ != nullptr
                              ? view_->width()
                              : Display_Fit_Available_Width(Screen_Rect(view_).width());
    fitted_cols_ =
        Display_Fit_Columns(available, metrics.horizontalAdvance(QChar(u'M')), fitted_cols_);
    return fitted_cols_;
}

void CDisplay::Get_Max_Window_Size(Rect* size) {
    const auto cfg = Config_Working();
    const QRect available = Available_Rect(view_);
    const QRect screen = Screen_Rect(view_);
    Rect r{available.left(), available.top(), available.left() + available.width(),
           available.top() + available.height()};
    if (cfg->full_screen != 0) {
        r.bottom = r.top + screen.height();
        if (cfg->app_lockdown == Layout_Lockdown_Resizable) r.bottom -= toolbar_height_ / 2;
        if (cfg->full_screen_height != 0) r.bottom = r.top + cfg->full_screen_height;
    }
    if (cfg->app_lockdown == Layout_Lockdown_Full) r.bottom = r.top + screen.height();
    if (size != nullptr) *size = r;
    // The frame takes it and lays its bars and view out again itself. A maximised frame that
    // fills the available area is left alone: moving it would only take it out of that state.
    // Without a window manager to maximise it, a frame asked to maximise keeps its first size,
    // and is moved like any other.
    const QRect wanted(r.left, r.top, r.Width(), r.Height());
    QMainWindow* frame = Frame_Of(view_);
    if (frame == nullptr ||
        (frame->isMaximized() && wanted == available && frame->frameGeometry().contains(available)))
        return;
    // A frame maximised only in name leaves that state as it is moved, so that the rectangle
    // it takes is also the one it keeps when it is next shown normally (the placement's show
    // command comes after the set-up).
    if (frame->isMaximized()) frame->setWindowState(frame->windowState() & ~Qt::WindowMaximized);
    // The rectangle is the window's outer one, its decorations included.
    // A frame not shown yet knows its decorations only from its native window, if it has one;
    // that window takes the rectangle only when shown, after the show's state, so it is given
    // it here: the rectangle it keeps to return to is then this one.
    QWindow* native = frame->windowHandle();
    const bool hidden = !frame->isVisible() && native != nullptr;
    const QRect inner = frame->geometry();
    const QRect outer =
        hidden ? inner.marginsAdded(native->frameMargins()) : frame->frameGeometry();
    frame->setGeometry(wanted.adjusted(inner.left() - outer.left(), inner.top() - outer.top(),
                                       inner.right() - outer.right(),
                                       inner.bottom() - outer.bottom()));
    if (hidden) native->setGeometry(frame->geometry());
}

void CDisplay::Recalc_Layout() {
    if (!hbar_.shown) Setup_Scroll_Bar(SCROLL_BAR_HORZ);
    if (!vbar_.shown) Setup_Scroll_Bar(SCROLL_BAR_VERT);
    const int rows = Cols() <= 30 ? Rows() - 1 : Rows();
    Set_Mouse_Area((Cols() + 4) * cell_width_, rows * cell_height_);
    Set_Layout_Done(true);
}

void CDisplay::Set_Mouse_Area(int width, int height) {
    // The mouse task derives its click areas from the part of the screen a click may hit.
    Mouse_Set_Cell_Geometry(width, height);
}

// ---- Fonts and capabilities ----

int CDisplay::Check_Colour_Capable() const {
    const QScreen* screen = Screen_Of(view_);
    return Display_Check_Colour_Capable(Config_Working()->color_support,
                                        screen != nullptr ? screen->depth() : 0);
}

bool CDisplay::Is_Font_Installed(const QString& face) const {
    return Font_Is_Installed(face);
}

void CDisplay::Print_Capabilities() {
    const QRect screen = Screen_Rect(view_);
    Log_Info("------- Display capabilities -------\n");
    Log_Info(">>> screen width=%d, height=%d\n", screen.width(), screen.height());
    Log_Info(">>> screen pixels=%d\n", pixels_per_inch_);
    Log_Info(">>> taskbar HT=%d\n", taskbar_rect_.Height());
    Log_Info(">>> menubar HT=%d", menubar_height_);
    const auto keys = static_cast<int>(Send_To_Frame(UWM_GET_BAR_HEIGHT, 1));
    if (keys != 0) {
        Log_Info(">>> EXT_keys_ht(calculated)=%d\n", keys);
    } else {
        Log_Info(">>> EXT_keys_ht(PRESET)=%d\n", KEY_BAR_HEIGHT_PX);
    }
    Log_Info(">>> Color capable=%d\n", pages_.Colour_Capable() ? 1 : 0);
}

bool CDisplay::Caret_Grey_Configured() {
    // The GUI screens draw fields of their own colour; a solid caret would blot them out.
    const auto cfg = Config_Working();
    return cfg->gui_telnet_mode != 0 &&
           ((static_cast<uint32_t>(cfg->field_background_color) & White) != White ||
            cfg->crosshairs_ruler != 0);
}
