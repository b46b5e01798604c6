// The frame's screen: the first set-up against the desktop profile, the re-layout for the
// font settings, the font appliers, the window's size and layout, the key bar and the
// device name kept in the profile.
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

#include <algorithm>
#include <cctype>

#include "base_mfc/main_frame.h"
#include "base_mfc/main_frame_internal.h"
#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/neighbours.h"
#include "basecode/profile_settings.h"
#include "basecode/screen_state.h"
#include "basecode/unicode.h"
#include "basecode/wkzwinapi.h"
#include "dialogs/ext_keys.h"
#include "display/cautofont.h"
#include "display/cdisplay.h"
#include "display/cdisplay_font_fit.h"
#include "engine/host_menus.h"
#include "engine/mouse_task.h"
#include "network/service_loop.h"
#include "network/service_records.h"
#include "platform/clock.h"
#include "platform/utf.h"
#include "platform/window_port.h"

namespace {

using main_frame_internal::Scroll_Bars_Chars;

// At start-up the largest fitted sizes fall back to the standard screen.
constexpr int Fitted_Rows_Large = 28;
constexpr int Fitted_Rows_Standard = 25;
constexpr int Fitted_Cols_Large = 132;
constexpr int Fitted_Cols_Standard = 80;

constexpr size_t Face_Name_Bytes = 32;
// Fields of the font's text form: 13 numbers, the face and the colour.
constexpr size_t Font_Text_Numbers = 13;

// The smallest window, unless the settings give both minimum values.
constexpr int Min_Window_Width = 400;
constexpr int Min_Window_Height = 350;
// What the window leaves of the screen at most.
constexpr int Screen_Margin_Width = 4;
constexpr int Screen_Margin_Height = 32;

// The key bar's highest top: the screen height less this and the display's height value.
constexpr int Key_Bar_Bottom_Margin = 52;
constexpr int Key_Bar_Menu_Lift = 18;

constexpr uint32_t Touch_Keyboard_Follows = 1;

// The configured face as UTF-16, read as the configuration sheet stores it. The encoded form
// of a face outside 7-bit ASCII is longer than the face, so the face is cut once decoded.
std::u16string Face_To_Wide(const std::string& face) {
    std::u16string text = Font_Family_Text(face);
    if (text.size() > Face_Name_Bytes) text.resize(Face_Name_Bytes);
    return text;
}

std::u16string Widen(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::string Narrow(const std::u16string& text, size_t limit) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < limit; ++i)
        out += static_cast<char>(text[i] & 0xFF);
    return out;
}

bool Is_Number(const std::u16string& field) {
    size_t i = !field.empty() && field[0] == u'-' ? 1 : 0;
    if (i == field.size()) return false;
    for (; i < field.size(); ++i)
        if (field[i] < u'0' || field[i] > u'9') return false;
    return true;
}

// A text form as the font keeps it: 13 numbers, a face and the rest.
bool Font_Text_Valid(const std::u16string& text) {
    size_t start = 0;
    for (size_t n = 0; n < Font_Text_Numbers; ++n) {
        const size_t comma = text.find(u',', start);
        if (comma == std::u16string::npos || !Is_Number(text.substr(start, comma - start)))
            return false;
        start = comma + 1;
    }
    const size_t face_end = text.find(u',', start);
    return face_end != start && start < text.size();
}

// The profile's screen font; the screen default when the profile's text is not one.
CAutoFont Font_From_Profile(const ProfileSettings& profile, bool* valid) {
    CAutoFont font;
    *valid = Font_Text_Valid(profile.screen_font);
    if (*valid) font.Set_Font_String(profile.screen_font);
    return font;
}

std::u16string Face_Token(const std::u16string& face) {
    return face.substr(0, face.find(u','));
}

}  // namespace

// ---- The first set-up ----

void CMainFrame::Display_Setup_Screen() {
    const auto cfg = Config_Working();
    view_->Prepare_Screen();
    Profile_Screen_Setup();
    if (view_->Display() != nullptr) view_->Display()->Init_Client_Area(true, true);
    Layout_For_Reason("Display_Setup_Screen()");
    if (cfg->full_screen != 0 && cfg->app_lockdown == 2) view_->Full_Screen_Step();
    view_->Size_Screen(cfg->always_connect == 0);
    // The key bars attach themselves to the view when they come.
    view_->Finish_Screen_Setup();
    Frame_Layout_Flags.view_laid_out = true;
}

void CMainFrame::Profile_Screen_Setup() {
    const auto cfg = Config_Working();
    // The tray icon takes the frame as its owner when the tray icon comes.
    ProfileSettings profile;
    Apply_Font_Weight(profile);
    Apply_Font_Quality(profile);
    CAutoFont font;
    Frame_Size_Fitting();
    profile.Load();

    bool changed = false;
    if (cfg->font_family.empty()) {
        changed = true;
    } else {
        const std::u16string face = Face_To_Wide(cfg->font_family);
        if (face != profile.font_family) changed = true;
        profile.font_family = face;
        font.Set_Face_Name(Face_Token(face));
    }
    if (cfg->font_size < 1) {
        changed = true;
    } else {
        if (profile.font_size != cfg->font_size) changed = true;
        profile.font_size = cfg->font_size;
        if (font.Get_Point_Size() != cfg->font_size) changed = true;
        font.Set_Point_Size(cfg->font_size);
    }
    if (cfg->font_weight.empty()) {
        changed = true;
    } else if (const std::u16string weight = Widen(cfg->font_weight);
               weight != profile.font_weight) {
        changed = true;
        profile.font_weight = weight;
    }
    font.Set_Weight(profile.Get_Font_Weight());

    if (changed) {
        profile.screen_font = font.Get_Font_String();
        profile.Save();
        CDisplay* display = view_->Display();
        int rows = display != nullptr ? Font_Fit().Rows(*display) : 0;
        if (rows >= Fitted_Rows_Large) rows = Fitted_Rows_Standard;
        int cols = display != nullptr ? Font_Fit().Columns(*display) : 0;
        if (cols >= Fitted_Cols_Large) cols = Fitted_Cols_Standard;
        if (rows <= 1) rows = display != nullptr ? display->Rows() : Screen_Last_Row() + 1;
        if (cols <= 1) cols = display != nullptr ? display->Cols() : Screen_Last_Col() + 1;
        Screen_Set_Last_Row(rows - 1);
        Screen_Set_Last_Col(cols - 1);
        profile.screen_rows = rows;
        profile.screen_cols = cols;
    }

    if (!profile.scroll_bars.empty()) {
        const std::string stored = Narrow(profile.scroll_bars, Scroll_Bars_Chars);
        const std::string configured = cfg->scroll_bars.substr(0, Scroll_Bars_Chars);
        if (stored != configured) {
            profile.scroll_bars = Widen(configured);
            Scroll_Bar_Get_Mode();
        }
    }
    profile.Save();

    if (cfg->show_vrc_keyboard != 0) {
        Post_To_Frame(UWM_TOUCH_KEYBOARD_SET, 1, Touch_Keyboard_Follows);
    } else {
        Post_To_Frame(UWM_RESERVED_18E, 0, 0);
    }
    next_font_change_tick_ = 0;
}

// ---- The re-layout ----

void CMainFrame::Screen_Relayout(bool clear) {
    const auto cfg = Config_Working();
    const bool fixed = cfg->fixed_size;
    ProfileSettings profile;
    bool changed = profile.font_size != cfg->font_size;
    profile.font_size = cfg->font_size;

    CAutoFont font;
    if (Frame_Resizable_Window() || fixed) {
        FontFitRequest request;
        request.connected = connected_;
        request.fixed_rows = cfg->fixed_rows_session1;
        request.fixed_cols = cfg->fixed_cols_session1;
        const QRect frame = frameGeometry();
        request.window = Rect{frame.left(), frame.top(), frame.right() + 1, frame.bottom() + 1};
        request.client = Rect{0, 0, view_->width(), view_->height()};
        request.key_bars = Screen_Key_Bar_Shown();
        request.app_lockdown = cfg->app_lockdown;
        font.Fit_To_Window(request);
    }
    if (!cfg->font_family.empty()) {
        const std::u16string face = Face_To_Wide(cfg->font_family);
        if (face != profile.font_family) changed = true;
        profile.font_family = face;
        font.Set_Face_Name(Face_Token(face));
    }
    if (cfg->font_weight.empty()) {
        changed = true;
    } else {
        if (const std::u16string weight = Widen(cfg->font_weight); weight != profile.font_weight) {
            changed = true;
            profile.font_weight = weight;
        }
        if (!Frame_Resizable_Window() && !fixed) font.Set_Weight(profile.Get_Font_Weight());
    }
    if (font.Get_Point_Size() != cfg->font_size) {
        changed = true;
        if (!fixed) font.Set_Point_Size(cfg->font_size);
    }
    if (!changed) return;

    profile.screen_font = font.Get_Font_String();
    profile.Save();
    CDisplay* display = view_->Display();
    int cols = displayed_cols_ > 0 ? displayed_cols_ : display != nullptr ? display->Cols() : 0;
    int rows = displayed_rows_ > 0 ? displayed_rows_ : display != nullptr ? display->Rows() : 0;
    if (!fixed) {
        rows = std::min(display != nullptr ? Font_Fit().Rows(*display) : rows, Fitted_Rows_Large);
        cols =
            std::min(display != nullptr ? Font_Fit().Columns(*display) : cols, Fitted_Cols_Large);
    }
    // Every size stays within the screen pages, and the engine's last row and column are the
    // index of the last ones in every mode.
    rows = std::clamp(rows, 1, PSPACE_MAX_ROWS);
    cols = std::clamp(cols, 1, PSPACE_MAX_COLS);
    Screen_Set_Last_Row(rows - 1);
    Screen_Set_Last_Col(cols - 1);
    profile.screen_rows = rows;
    profile.screen_cols = cols;
    profile.Save();
    if (display != nullptr) display->Init_Client_Area(false, clear && !Menu_Is_Active());
}

void CMainFrame::Set_Displayed_Size(int rows, int columns) {
    displayed_rows_ = rows;
    displayed_cols_ = columns;
}

// ---- The font appliers ----

void CMainFrame::Apply_Font_Weight(ProfileSettings& profile) {
    profile.Load();
    bool valid = false;
    CAutoFont font = Font_From_Profile(profile, &valid);
    const int32_t weight = Config_Working()->font_weight_value;
    if (font.Get_Logfont().weight == weight && valid) return;
    font.Set_Weight(weight);
    profile.screen_font = font.Get_Font_String();
    profile.Save();
}

void CMainFrame::Apply_Font_Quality(ProfileSettings& profile) {
    profile.Load();
    bool valid = false;
    CAutoFont font = Font_From_Profile(profile, &valid);
    const auto quality = static_cast<uint8_t>(Config_Working()->font_quality_value);
    if (font.Get_Logfont().quality == quality && valid) return;
    font.Set_Quality(quality);
    profile.screen_font = font.Get_Font_String();
    profile.Save();
}

// ---- The window's size ----

int CMainFrame::Frame_Size_Fitting() {
    Rect largest;
    if (view_ != nullptr && view_->Display() != nullptr)
        view_->Display()->Get_Max_Window_Size(&largest);
    // A display that knows no size leaves the window as it is.
    if (largest.Width() <= 0 || largest.Height() <= 0) return 1;
    const QRect frame = frameGeometry();
    Rect r{frame.left(), frame.top(), frame.right() + 1, frame.bottom() + 1};
    const int full_screen_height = Config_Working()->full_screen_height;
    if (r.Height() != largest.Height()) {
        r.top = 0;
        r.bottom = full_screen_height > 0 ? full_screen_height : largest.Height();
    }
    if (r.Width() != largest.Width()) {
        r.left = 0;
        r.right = largest.Width();
    }
    fitted_ = r;
    size_fitted_ = true;
    centre_ = false;
    Apply_Min_Max_Info();
    return 1;
}

void CMainFrame::Apply_Min_Max_Info() {
    if (!size_fitted_ || Frame_Resizable_Window()) return;
    const QSize size(fitted_.Width(), fitted_.Height());
    setMinimumSize(size);
    setMaximumSize(size);
}

void CMainFrame::Show_At_Start(bool resizable) {
    // The set-up fits the frame to the screen again once it is shown; fitted here first, the
    // window appears at that size instead of at its first one and then jumping to it (and the
    // view is not laid out and its screen image made for a size never painted). The native
    // window is made first, so that the fitting knows the decorations it adds.
    winId();
    Frame_Size_Fitting();
    if (resizable) {
        show();
    } else {
        showMaximized();
    }
    Center_Step();
}

void CMainFrame::Center_Step() {
    const auto cfg = Config_Working();
    if (!(centre_ || connected_) || Frame_Resizable_Window() || cfg->full_screen_height != 0)
        return;
    const QScreen* shown_on = screen();
    if (shown_on == nullptr) return;
    QRect placed = frameGeometry();
    placed.moveCenter(shown_on->availableGeometry().center());
    move(placed.topLeft());
}

void CMainFrame::Minimum_Size_Step() {
    // A maximised window is the window system's to size: the bounds below would only take
    // it out of that state.
    if (isMaximized()) return;
    const auto cfg = Config_Working();
    int min_width = Min_Window_Width;
    int min_height = Min_Window_Height;
    if (cfg->screen_min_width != 0 && cfg->screen_min_height != 0) {
        min_width = cfg->screen_min_width;
        min_height = cfg->screen_min_height;
    }
    const QRect frame = frameGeometry();
    int width = std::max(frame.width(), min_width);
    int height = std::max(frame.height(), min_height);
    const bool grows = width > frame.width() || height > frame.height();
    // The margins keep a window clear of a task bar. One that lies within the area the window
    // system leaves free is clear of it already, as the largest window the frame fitting gives.
    if (const QScreen* shown_on = screen();
        shown_on != nullptr && (grows || !shown_on->availableGeometry().contains(frame))) {
        width = std::min(width, shown_on->geometry().width() - Screen_Margin_Width);
        height = std::min(height, shown_on->geometry().height() - Screen_Margin_Height);
    }
    if (width == frame.width() && height == frame.height()) return;
    // The frame's decorations keep their size: the difference goes to the window.
    resize(this->width() + width - frame.width(), this->height() + height - frame.height());
}

// ---- The layout ----

void CMainFrame::Layout_For_Reason(const char*) {
    if ((Client_Gui_Mode() && Client_Is_Connected() != 0 && !local_mode_) || !isVisible()) return;
    const auto cfg = Config_Working();
    const bool full = cfg->full_screen != 0 && !local_mode_;
    Set_Full_Screen_Layout(full);
    Show_Task_Bar_For_Layout(full);
    view_->Layout_View();
    if (repaint_count_ > 0) {
        --repaint_count_;
        Platform_Sleep(100);
        Post_To_Frame(UWM_REPOST_WND_POS, 1);
        if (repaint_count_ == 0 && !Client_Gui_Mode()) Win_Send_Redisplay();
    }
}

void CMainFrame::Set_Full_Screen_Layout(bool full) {
    if (!full) {
        status_bar_->show();
        status_bar_hidden_ = false;
        return;
    }
    if (status_bar_hidden_) return;
    status_bar_->hide();
    status_bar_hidden_ = true;
    menuBar()->hide();
    const bool shown = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, true);
    if (shown) show();
    full_screen_layout_ = true;
}

void CMainFrame::Leave_Full_Screen_Layout() {
    const auto cfg = Config_Working();
    status_bar_->show();
    status_bar_hidden_ = false;
    menuBar()->show();
    if (full_screen_layout_) {
        const bool shown = isVisible();
        setWindowFlag(Qt::FramelessWindowHint, false);
        if (shown) show();
        full_screen_layout_ = false;
    }
    if (cfg->app_lockdown == 2 || cfg->show_taskbar == 3) Show_Task_Bar(true, false);
}

void CMainFrame::Show_Task_Bar_For_Layout(bool full) {
    const auto cfg = Config_Working();
    bool show = cfg->app_lockdown != 1;
    if (full) show = cfg->app_lockdown == 2 || cfg->show_taskbar == 1;
    if (show) {
        Show_Task_Bar(true, false);
        Key_Bar_Placement();
    } else if (!Client_Gui_Mode()) {
        key_bar_->Show_Window(false);
        Show_Task_Bar(false, false);
    }
}

// ---- The key bar ----

void CMainFrame::Key_Bar_Show(bool show) {
    const auto cfg = Config_Working();
    // The settings as last loaded, not the window's style at start-up: the configuration
    // sheet may have switched resizing off and the bar on since.
    if (cfg->ext_func_keys == 0 || cfg->allow_window_resize != 0) return;
    Screen_Set_Key_Bar_Shown(key_bar_->Is_Visible());
    const int reserved = view_->Display() != nullptr ? view_->Display()->Get_Reserved_Height() : 0;
    if (Screen_Key_Bar_Shown() == show && reserved == 0) return;
    Screen_Set_Key_Bar_Shown(show);
    if (show && !connected_) return;
    if (show) key_bar_->Show_Keys(1);
    key_bar_->Show_Window(show);
    if (Client_Gui_Mode()) return;
    if (show) {
        maximised_ = true;
        showNormal();
        showMaximized();
        maximised_ = true;
        restored_by_message_ = true;
    } else {
        const bool kept = maximised_;
        showMaximized();
        showNormal();
        maximised_ = kept;
        Frame_Size_Fitting();
    }
    showMaximized();
    Platform_Sleep(100);
    showNormal();
}

void CMainFrame::Key_Bar_Enable(bool enable, bool leave_shown) {
    if (Config_Working()->ext_func_keys == 0) return;
    const bool was_hidden = !key_bar_->Is_Visible();
    if (was_hidden) key_bar_->Show_Window(true);
    if (key_bar_->Is_Visible()) {
        key_bar_->Enable_Window(enable);
        key_bar_->Show_Keys(enable ? 1 : 0);
    }
    if (was_hidden && !leave_shown) key_bar_->Show_Window(false);
}

void CMainFrame::Key_Bar_Placement() {
    if (Is_Touch_Keyboard_Visible() != 0 || Screen_Active_Page() != 0) return;
    const auto cfg = Config_Working();
    const int menu_bar = cfg->show_menubar;
    const bool bar_shown = cfg->ext_func_keys != 0 && Screen_Key_Bar_Shown();
    const bool acts = (bar_shown && cfg->full_screen == 0 && menu_bar != 0) || menu_bar == 1;
    if (!acts) return;
    const QScreen* shown_on = screen();
    if (shown_on == nullptr) return;
    const int highest = shown_on->geometry().height() - Key_Bar_Bottom_Margin -
                        static_cast<int>(Send_To_Frame(UWM_GET_SCREEN_HEIGHT));
    const Rect bar = key_bar_->Window_Rect();
    if (bar.top <= highest) return;
    int top = highest;
    if ((menu_bar == 1 || menu_bar == 2) && cfg->app_lockdown != 1 && cfg->show_taskbar != 0)
        top -= Key_Bar_Menu_Lift;
    key_bar_->Place(bar.left, top);
}

// ---- The device name ----

LRESULT CMainFrame::Get_Device_Name(char* buffer, int length) {
    if (buffer == nullptr || length <= 0) return 0;
    ProfileSettings profile;
    if (profile.device_name.empty()) return 0;
    // The profile keeps real text; the engine's name is its UTF-8 form.
    const std::string name =
        Utf8_Cut(Utf16_To_Utf8(profile.device_name), static_cast<size_t>(length));
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = '\0';
    return 0;
}

LRESULT CMainFrame::Set_Device_Name() {
    const std::string name = Config_Working()->device_name;
    if (name.empty() || name == "RESET") return 0;
    ProfileSettings profile;
    profile.device_name = Utf8_To_Utf16(name);
    profile.Save();
    return 0;
}
