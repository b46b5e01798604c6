#include "display/screen_pages.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "basecode/color_table.h"
#include "basecode/colors.h"
#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/err_report.h"
#include "basecode/logger.h"
#include "basecode/screen_geometry.h"
#include "basecode/screen_state.h"
#include "basecode/unicode.h"
#include "display/display_msg_apply.h"
#include "display/host_data.h"
#include "display/screen_output.h"
#include "platform/window_port.h"

namespace {

constexpr uint32_t Attr_Reverse_Low = 0x70;
constexpr int Speech_Notice_Mode = 10;
constexpr int Margin_Px = 20;
constexpr int Margin_Min_Cell_Width = 20;
constexpr int Point_Top_Tolerance_Px = 4;
constexpr COLORREF Indicator_Foreground = 0x000000;
constexpr COLORREF Indicator_Background = 0xFFFFFF;
constexpr int Blink_Method_Swap = 1;
constexpr int Initial_Cap_Rows = 25;
constexpr int Initial_Cap_Cols = 80;

// 0 until the display has measured its font; the screen defaults answer until then.
std::atomic<int> g_cell_width{0};
std::atomic<int> g_cell_height{0};

bool Text_Type_Wide(uint32_t type) {
    return type == TEXT_TYPE_WIDE_STAY || type == TEXT_TYPE_WIDE_MOVE;
}
bool Text_Type_Dbcs(uint32_t type) {
    return type == TEXT_TYPE_DBCS_STAY || type == TEXT_TYPE_DBCS_MOVE;
}

int Floor_Div(int a, int b) {
    const int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int Blink_Rate_Ms() {
    return Config_Working()->blink_rate;
}

}  // namespace

int Display_Get_Cell_Width() {
    const int w = g_cell_width.load();
    return w > 0 ? w : Screen_Geometry_Defaults().cell_width_px;
}

int Display_Get_Cell_Height() {
    const int h = g_cell_height.load();
    return h > 0 ? h : Screen_Geometry_Defaults().cell_height_px;
}

void Display_Set_Cell_Size(int width, int height) {
    g_cell_width = std::max(0, width);
    g_cell_height = std::max(0, height);
}

SizeRecord Display_Initial_Size(int width_px, int height_px) {
    SizeRecord size{height_px / Cell_Px - 1, width_px / Cell_Px + 5};
    if (size.rows > Initial_Cap_Rows && size.rows != SCREEN_MAX_ROWS) size.rows = Initial_Cap_Rows;
    if (size.cols > Initial_Cap_Cols && size.cols != SCREEN_MAX_COLS) size.cols = Initial_Cap_Cols;
    return size;
}

SizeRecord Display_Clamp_Size(int rows, int cols) {
    SizeRecord size{std::max(1, rows), std::max(1, cols)};
    if (size.rows > SCREEN_MAX_ROWS - 1) size.rows = SCREEN_MAX_ROWS;
    if (size.cols > SCREEN_MAX_COLS - 1) size.cols = SCREEN_MAX_COLS;
    return size;
}

int Display_Check_Colour_Capable(int color_support, int bits_per_pixel) {
    if (color_support == 0) return 0;
    const uint32_t shifted = (1u << (static_cast<uint32_t>(bits_per_pixel) % 32u)) << 8;
    return shifted >= 256u ? 1 : 0;
}

int Display_Colour_Index(int which, COLORREF colour) {
    for (const ColorEntry& e : Color_Table_Snapshot()) {
        const COLORREF c = which == COLOR_PLANE_FOREGROUND ? e.foreground : e.background;
        if (c == (colour & 0xFFFFFF)) return e.index;
    }
    return 0;
}

int Display_Msg_Text_Units(const DisplayTextFields& text, char16_t* units, size_t capacity) {
    if (units == nullptr) return 0;
    const size_t count = std::min<size_t>({text.count, DISPLAY_TEXT_MAX, capacity});
    const auto byte = [&text](size_t i) { return static_cast<uint8_t>(text.text[i]); };
    if (Text_Type_Dbcs(text.text_type) || Text_Type_Wide(text.text_type)) {
        const size_t pairs = std::min(count / 2, capacity);
        for (size_t i = 0; i < pairs; ++i)
            units[i] = static_cast<char16_t>(byte(2 * i) << 8 | byte(2 * i + 1));
        return static_cast<int>(2 * pairs);
    }
    for (size_t i = 0; i < count; ++i)
        units[i] = byte(i);
    return static_cast<int>(count);
}

ScreenInputs Screen_Inputs_Defaults() {
    ScreenInputs in;
    in.host_screen_shown = [] { return true; };
    in.server_colors = [] { return ServerScreenColors{}; };
    in.background_image = [] { return false; };
    in.notices_on = [] { return false; };
    in.whole_screen_notice = [] { return false; };
    in.notice_value = [] { return 0; };
    // Asked only while the GUI layer is on; -1 is its "no item" answer.
    in.gui_item_at = [](int column, int row) {
        if (!Screen_Gui_Active()) return false;
        return Send_To_View(UWM_GUI_FIND_ELEMENT, static_cast<WPARAM>(column + 1),
                            static_cast<LPARAM>(row + 1)) != -1;
    };
    in.corner_indicator = [] { return CornerIndicatorInfo{}; };
    in.tftp_busy = [] { return false; };
    in.offline_hold = [] { return false; };
    return in;
}

ScreenPages::ScreenPages() : pages_(SCREEN_PAGE_COUNT), inputs_(Screen_Inputs_Defaults()) {
    const ScreenCell blank = Blank_Locked();
    for (ScreenPage& p : pages_)
        p.cells.fill(blank);
}

ScreenPages::~ScreenPages() = default;

// ---- Set-up ----

void ScreenPages::Set_Size(int rows, int cols) {
    std::lock_guard<std::mutex> lock(mutex_);
    rows_ = std::clamp(rows, 1, SCREEN_MAX_ROWS);
    cols_ = std::clamp(cols, 1, SCREEN_MAX_COLS);
    cursor_row_ = std::min(cursor_row_, rows_ - 1);
    cursor_column_ = std::min(cursor_column_, cols_);
}

int ScreenPages::Rows() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rows_;
}

int ScreenPages::Cols() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cols_;
}

void ScreenPages::Set_Geometry(const ScreenGeometry& geometry) {
    std::lock_guard<std::mutex> lock(mutex_);
    geometry_ = geometry;
    geometry_.cell_width = std::max(1, geometry.cell_width);
    geometry_.cell_height = std::max(1, geometry.cell_height);
}

ScreenGeometry ScreenPages::Geometry() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return geometry_;
}

void ScreenPages::Set_Default_Colors(COLORREF foreground, COLORREF background) {
    std::lock_guard<std::mutex> lock(mutex_);
    default_fg_ = foreground & 0xFFFFFF;
    default_bg_ = background & 0xFFFFFF;
}

COLORREF ScreenPages::Default_Foreground() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return default_fg_;
}

COLORREF ScreenPages::Default_Background() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return default_bg_;
}

void ScreenPages::Set_Colour_Capable(bool capable) {
    std::lock_guard<std::mutex> lock(mutex_);
    colour_capable_ = capable;
}

bool ScreenPages::Colour_Capable() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return colour_capable_;
}

void ScreenPages::Set_Inputs(ScreenInputs inputs) {
    const ScreenInputs d = Screen_Inputs_Defaults();
    if (!inputs.host_screen_shown) inputs.host_screen_shown = d.host_screen_shown;
    if (!inputs.server_colors) inputs.server_colors = d.server_colors;
    if (!inputs.background_image) inputs.background_image = d.background_image;
    if (!inputs.notices_on) inputs.notices_on = d.notices_on;
    if (!inputs.whole_screen_notice) inputs.whole_screen_notice = d.whole_screen_notice;
    if (!inputs.notice_value) inputs.notice_value = d.notice_value;
    if (!inputs.gui_item_at) inputs.gui_item_at = d.gui_item_at;
    if (!inputs.corner_indicator) inputs.corner_indicator = d.corner_indicator;
    if (!inputs.tftp_busy) inputs.tftp_busy = d.tftp_busy;
    if (!inputs.offline_hold) inputs.offline_hold = d.offline_hold;
    std::lock_guard<std::mutex> lock(mutex_);
    inputs_ = std::move(inputs);
}

ScreenInputs ScreenPages::Inputs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inputs_;
}

bool ScreenPages::Host_Screen_Shown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Host_Screen_Shown_Locked();
}

bool ScreenPages::Over_Picture() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Host_Screen_Shown_Locked() && inputs_.background_image();
}

ServerScreenColors ScreenPages::Server_Colours() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Server_Colours_Locked();
}

// ---- Geometry ----

int ScreenPages::Margin() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return geometry_.cell_width >= Margin_Min_Cell_Width && !geometry_.fit_to_window ? Margin_Px
                                                                                     : 0;
}

int ScreenPages::Column_X(int column) const {
    const int margin = Margin();
    std::lock_guard<std::mutex> lock(mutex_);
    return margin + column * geometry_.cell_width;
}

int ScreenPages::Row_Y(int row) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return row * geometry_.cell_height;
}

Point ScreenPages::Drawing_Offset_Locked() const {
    if (connected_ && (geometry_.fit_to_window || geometry_.window_resize))
        return Point{geometry_.x_offset, geometry_.y_offset};
    return Point{};
}

Point ScreenPages::Drawing_Offset() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Drawing_Offset_Locked();
}

Point ScreenPages::Cell_To_Point(Point cell) const {
    const Point offset = Drawing_Offset();
    return Point{offset.x + Column_X(cell.x), offset.y + Row_Y(cell.y)};
}

Point ScreenPages::Point_To_Cell(Point pixel) const {
    const Point offset = Drawing_Offset();
    const int x_origin = offset.x + Margin();
    const ScreenGeometry g = Geometry();
    const int y = pixel.y <= Point_Top_Tolerance_Px ? 0 : pixel.y;
    Point cell{Floor_Div(pixel.x - x_origin, g.cell_width), Floor_Div(y - offset.y, g.cell_height)};
    if (cell.y == -1) cell.y = 0;
    return cell;
}

// ---- State ----

void ScreenPages::Set_Connected(bool connected) {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = connected;
    notice_mode_ = connected ? (inputs_.notice_value() | NOTICE_MODE_CONNECTED) : 0;
    speech_row_ = -1;
    speech_column_ = -1;
    pspace_.clear();
}

bool ScreenPages::Connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

int ScreenPages::Notice_Mode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notice_mode_;
}

int ScreenPages::Active_Page() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_page_;
}

Point ScreenPages::Cursor() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Point{cursor_column_, cursor_row_};
}

BoxState ScreenPages::Box() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return box_;
}

bool ScreenPages::Blink_Off_Phase() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return blink_off_;
}

// ---- Helpers ----

ScreenCell ScreenPages::Blank_Locked() const {
    ScreenCell c;
    c.mark = static_cast<uint8_t>(Display_Get_Bold_Adjust());
    c.foreground = default_fg_;
    c.background = default_bg_;
    return c;
}

bool ScreenPages::Host_Screen_Shown_Locked() const {
    return active_page_ == 0 && inputs_.host_screen_shown();
}

ServerScreenColors ScreenPages::Server_Colours_Locked() const {
    if (!colour_capable_) return ServerScreenColors{};
    return inputs_.server_colors();
}

void ScreenPages::Colours_For_Locked(uint32_t attribute, COLORREF* fg, COLORREF* bg) const {
    *fg = default_fg_;
    *bg = default_bg_;
    const bool pair = ((attribute >> 8) & 0xFF) == (ATTR_COLOUR_PAIR >> 8);
    const bool reverse = !pair && (attribute & 0xFF) == Attr_Reverse_Low;
    if (pair) {
        const uint32_t fg_index = attribute & 0x0F;
        const uint32_t bg_index = (attribute >> 4) & 0x0F;
        for (const ColorEntry& e : Color_Table_Snapshot()) {
            if (e.index == fg_index) *fg = e.foreground;
            if (e.index == bg_index) *bg = e.background;
        }
    } else if (reverse) {
        std::swap(*fg, *bg);
    }
    if (connected_ && Host_Screen_Shown_Locked()) {
        const ServerScreenColors server = Server_Colours_Locked();
        if (server.enabled) {
            *fg = server.foreground;
            *bg = server.background;
            if (reverse) std::swap(*fg, *bg);
        }
    }
}

// ---- Text ----

WriteOutcome ScreenPages::Write_Text(uint32_t row, uint32_t column, int count, const char16_t* text,
                                     uint32_t attribute, uint32_t text_type, uint8_t mark) {
    if (count <= 0 || text == nullptr) return {};
    if (text_type < TEXT_TYPE_STAY || text_type > TEXT_TYPE_WIDE_MOVE) {
        LOG_ERROR("display: text type %u refused\n", text_type);
        return {};
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (row >= static_cast<uint32_t>(rows_)) {
        lock.unlock();
        ERR_REPORT(ERR_SCREEN_BOUNDS, "err [0-%d]: row=%d\n", Rows(), static_cast<int>(row));
        return {};
    }
    if (column > static_cast<uint32_t>(cols_)) {
        lock.unlock();
        ERR_REPORT(ERR_SCREEN_BOUNDS, "err [0-%d]: col=%d\n", Cols(), static_cast<int>(column));
        return {};
    }
    count = std::min(count, DISPLAY_TEXT_MAX);
    const bool wide = Text_Type_Wide(text_type);
    const bool dbcs = Text_Type_Dbcs(text_type);
    const int units = wide || dbcs ? count / 2 : count;
    const int r = static_cast<int>(row);
    const int c = static_cast<int>(column);
    const int cells = std::min(wide ? units : (dbcs ? 2 * units : count), cols_ - c);

    COLORREF fg = 0;
    COLORREF bg = 0;
    Colours_For_Locked(attribute, &fg, &bg);

    char16_t mapped[DISPLAY_TEXT_MAX];
    if (!wide && !dbcs) Uni_Map_Cells(mapped, DISPLAY_TEXT_MAX, text, cells);
    ScreenPage& page = pages_[static_cast<size_t>(active_page_)];
    for (int i = 0; i < cells; ++i) {
        ScreenCell& cell = page.At(r, c + i);
        if (dbcs) {
            cell.character = i % 2 == 0 ? text[i / 2] : u'\0';
            cell.double_byte = 1;
        } else {
            cell.character = wide ? text[i] : mapped[i];
            cell.double_byte = 0;
        }
        cell.mark = mark;
        cell.foreground = fg;
        cell.background = bg;
    }

    WriteOutcome out;
    out.stored = true;
    out.row = r;
    out.column = c;
    out.cells = cells;
    out.double_byte = dbcs;
    out.move_cursor = text_type % 2 == 0;

    if (notice_mode_ == Speech_Notice_Mode && connected_ && active_page_ == 0 && count > 1 &&
        inputs_.notices_on() && !inputs_.whole_screen_notice()) {
        std::u16string copy(text, static_cast<size_t>(std::min(count, units)));
        const LPARAM lparam = static_cast<LPARAM>(count) << 16 | ((c << 8 | r) & 0xFFFF);
        Post_To_Frame(UWM_VOICE_SCREEN_UPDATE, 0, lparam, Make_Payload(std::move(copy)));
    }
    if ((mark & MARK_BLINK) != 0) Restart_Blink_Timer_Locked(1);
    return out;
}

// ---- Cursor ----

Point ScreenPages::Set_Cursor_Locked(int32_t column, int32_t row, bool notify) {
    cursor_column_ = std::clamp(column, 0, cols_);
    cursor_row_ = std::clamp(row, 0, rows_ - 1);
    if (notice_mode_ == Speech_Notice_Mode && connected_ && notify && cursor_column_ != 0 &&
        cursor_row_ != 0) {
        LOG_ERROR("display: UWM_VVOICE_FIND_FIELD (%dx%d)\n", cursor_column_, cursor_row_);
        if (cursor_row_ == speech_row_ && cursor_column_ == speech_column_) {
            LOG_ERROR("display: UWM_VVOICE_FIND_FIELD NO CHANGE !!!\n");
        } else {
            speech_row_ = cursor_row_;
            speech_column_ = cursor_column_;
            const WPARAM wparam =
                static_cast<WPARAM>((cursor_row_ & 0xFF) | ((cursor_column_ << 8) & 0xFF00));
            Post_To_Frame(UWM_VVOICE_FIND_FIELD, wparam, 0);
        }
    }
    return Point{cursor_column_, cursor_row_};
}

Point ScreenPages::Set_Cursor(int32_t column, int32_t row, bool notify) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Set_Cursor_Locked(column, row, notify);
}

Point ScreenPages::Get_Cursor(bool saved) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (saved) return Point{saved_cursor_column_, saved_cursor_row_};
    return Point{cursor_column_, cursor_row_};
}

// ---- Pages ----

ClearOutcome ScreenPages::Clear_Page_Locked(uint32_t page, bool draw) {
    if (page >= static_cast<uint32_t>(SCREEN_PAGE_COUNT)) return {};
    cursor_row_ = 0;
    cursor_column_ = 0;
    COLORREF fg = draw ? 0x000000 : default_fg_;
    COLORREF bg = draw ? 0x000000 : default_bg_;
    if (Colors_Loaded()) {
        const ColorEntry entry0 = Color_Table_Snapshot()[0];
        fg = entry0.foreground;
        bg = entry0.background;
    }
    if (page == 0 && connected_ && inputs_.host_screen_shown()) {
        const ServerScreenColors server = Server_Colours_Locked();
        if (server.enabled) {
            fg = server.foreground;
            bg = server.background;
        }
    }
    ScreenCell blank = Blank_Locked();
    // Drawn rows take the default colours once drawn.
    if (!draw) {
        blank.foreground = fg;
        blank.background = bg;
    }
    ScreenPage& p = pages_[page];
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < cols_; ++c)
            p.At(r, c) = blank;
    }
    ClearOutcome out;
    out.cleared = true;
    out.active = static_cast<int>(page) == active_page_;
    out.foreground = fg;
    out.background = bg;
    return out;
}

ClearOutcome ScreenPages::Clear_Page(uint32_t page, bool draw) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Clear_Page_Locked(page, draw);
}

bool ScreenPages::Scroll_Region_Locked(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right,
                                       uint32_t count) {
    const uint32_t last_row = static_cast<uint32_t>(rows_ - 1);
    const uint32_t last_col = static_cast<uint32_t>(cols_ - 1);
    const int t = static_cast<int>(std::min(top, last_row));
    const int b = static_cast<int>(std::min(bottom, last_row));
    const int l = static_cast<int>(std::min(left, last_col));
    const int rt = static_cast<int>(std::min(right, last_col));
    if (t > b || l > rt) return false;
    ScreenPage& p = pages_[static_cast<size_t>(active_page_)];
    const ScreenCell blank = Blank_Locked();
    const auto blank_rows = [&](int from, int to) {
        for (int r = from; r <= to; ++r) {
            for (int c = l; c <= rt; ++c)
                p.At(r, c) = blank;
        }
    };
    if (static_cast<uint64_t>(t) + count > static_cast<uint64_t>(b)) {
        blank_rows(t, b);
    } else if (count == 0) {
        blank_rows(t, b - 1);
    } else {
        const int n = static_cast<int>(count);
        for (int r = t; r <= b - n; ++r) {
            std::copy(&p.At(r + n, l), &p.At(r + n, rt) + 1, &p.At(r, l));
        }
        blank_rows(b - n + 1, b);
    }
    return true;
}

bool ScreenPages::Scroll_Region(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right,
                                uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Scroll_Region_Locked(top, left, bottom, right, count);
}

bool ScreenPages::Select_Page(uint32_t page) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (page >= static_cast<uint32_t>(SCREEN_PAGE_COUNT)) return false;
    if (page != 0) Clear_Page_Locked(page, false);
    active_page_ = static_cast<int>(page);
    if (page != 0) {
        Scroll_Region_Locked(0, 0, static_cast<uint32_t>(cursor_row_),
                             static_cast<uint32_t>(cursor_column_), 0);
    }
    return true;
}

// ---- Boxes ----

bool ScreenPages::Draw_Box(const std::string& title, const DisplayRect& area) {
    std::lock_guard<std::mutex> lock(mutex_);
    DisplayRect a = area;
    a.left = std::min(a.left, static_cast<uint32_t>(cols_ - 1));
    a.right = std::min(a.right, static_cast<uint32_t>(cols_ - 1));
    a.top = std::min(a.top, static_cast<uint32_t>(rows_ - 1));
    a.bottom = std::min(a.bottom, static_cast<uint32_t>(rows_ - 1));
    if (a.left > a.right || a.top > a.bottom) {
        LOG_ERROR("display: box %u,%u,%u,%u refused\n", area.left, area.top, area.right,
                  area.bottom);
        return false;
    }
    box_.shown = true;
    box_.title = title.substr(0, std::min(title.find('\0'), size_t{DISPLAY_TITLE_MAX}));
    box_.area = a;
    return true;
}

DisplayRect ScreenPages::Erase_Box(const DisplayRect& area) {
    std::lock_guard<std::mutex> lock(mutex_);
    box_ = BoxState{};
    DisplayRect a = area;
    a.left = std::min(a.left, static_cast<uint32_t>(cols_ - 1));
    a.right = std::min(a.right, static_cast<uint32_t>(cols_ - 1));
    a.top = std::min(a.top, static_cast<uint32_t>(rows_ - 1));
    a.bottom = std::min(a.bottom, static_cast<uint32_t>(rows_ - 1));
    return a;
}

// ---- Notices ----

void ScreenPages::Notify_Screen_Changed() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (inputs_.notices_on() && inputs_.whole_screen_notice() && notice_mode_ != 0 &&
        active_page_ == 0) {
        Post_To_Frame(UWM_VOICE_SCREEN_UPDATE, 0, 0);
    }
}

void ScreenPages::Notify_Char_Changed(uint8_t character, uint32_t column, uint32_t row) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (inputs_.notices_on() && notice_mode_ != 0 && active_page_ == 0) {
        const LPARAM lparam =
            static_cast<LPARAM>(0x10000u | ((column << 8) & 0xFF00u) | (row & 0xFFu));
        Post_To_Frame(UWM_VOICE_SCREEN_TEXT, 0, lparam,
                      Make_Payload(std::u16string(1, static_cast<char16_t>(character))));
    }
}

// ---- Blink ----

void ScreenPages::Restart_Blink_Timer_Locked(int flag) {
    Post_To_Frame(UWM_KILL_TIMER_6016);
    blink_off_ = false;
    const int rate = Blink_Rate_Ms();
    if (rate != 0 && (flag & 1) != 0) Post_To_Frame(UWM_SET_TIMER_6016, static_cast<WPARAM>(rate));
}

void ScreenPages::Restart_Blink_Timer(int flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    Restart_Blink_Timer_Locked(flag);
}

std::vector<BlinkCell> ScreenPages::Blink_Step() {
    std::vector<BlinkCell> cells;
    bool off = false;
    bool shown_host = false;
    std::function<bool(int, int)> gui_item_at;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Post_To_Frame(UWM_KILL_TIMER_6016);
        off = !blink_off_;
        shown_host = Host_Screen_Shown_Locked();
        const bool over_picture = shown_host && inputs_.background_image();
        const int method = over_picture ? Blink_Method_Swap : Config_Working()->blink_method;
        gui_item_at = inputs_.gui_item_at;
        const ScreenPage& p = pages_[static_cast<size_t>(active_page_)];
        for (int r = 0; r < rows_; ++r) {
            for (int c = 0; c < cols_; ++c) {
                const ScreenCell& cell = p.At(r, c);
                if ((cell.mark & MARK_BLINK) == 0) continue;
                // The second column of a double-width character is drawn with the first.
                if (cell.double_byte != 0 && cell.character == u'\0') continue;
                BlinkCell b{r, c, cell, over_picture};
                if (off) {
                    if (method == Blink_Method_Swap) {
                        std::swap(b.cell.foreground, b.cell.background);
                    } else {
                        b.cell.character = u' ';
                        b.cell.mark = static_cast<uint8_t>(b.cell.mark & ~MARK_UNDERLINE);
                    }
                }
                cells.push_back(b);
            }
        }
    }
    // The GUI layer is asked without the lock: its answer comes through the view.
    if (shown_host) {
        std::erase_if(cells, [&](const BlinkCell& b) { return gui_item_at(b.column, b.row); });
    }
    if (!cells.empty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        blink_off_ = off;
        const int rate = Blink_Rate_Ms();
        if (rate != 0) Post_To_Frame(UWM_SET_TIMER_6016, static_cast<WPARAM>(rate));
    }
    return cells;
}

bool ScreenPages::Any_Blinking() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const ScreenPage& p = pages_[static_cast<size_t>(active_page_)];
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < cols_; ++c) {
            if ((p.At(r, c).mark & MARK_BLINK) != 0) return true;
        }
    }
    return false;
}

// ---- Corner indicator ----

bool ScreenPages::Corner_Indicator(int* column, int* length) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connected_ || Echo_Test_Is_Idle() == 0 || Client_Get_State() == CLIENT_RESTART_WAIT) {
        return false;
    }
    const CornerIndicatorInfo info = inputs_.corner_indicator();
    if (!info.allowed) return false;
    char text[32];
    if (info.connection_display && info.connection_number != 0) {
        if (info.battery_display)
            snprintf(text, sizeof(text), "%3d%% %d", info.battery_percent, info.connection_number);
        else
            snprintf(text, sizeof(text), "%d", info.connection_number);
    } else if (info.battery_display) {
        snprintf(text, sizeof(text), "%3d%%", info.battery_percent);
    } else {
        return false;
    }
    const int n = std::min(static_cast<int>(strlen(text)), cols_);
    const int first = cols_ - n;
    ScreenPage& p = pages_[static_cast<size_t>(active_page_)];
    for (int i = 0; i < n; ++i) {
        ScreenCell& cell = p.At(rows_ - 1, first + i);
        cell.character = static_cast<unsigned char>(text[i]);
        cell.double_byte = 0;
        cell.mark = 0;
        cell.foreground = Indicator_Foreground;
        cell.background = Indicator_Background;
    }
    if (column != nullptr) *column = first;
    if (length != nullptr) *length = n;
    return true;
}

// ---- Presentation space ----

int ScreenPages::Store_Pspace_Text(const PspacePiece& piece) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pspace_.empty()) {
        int cols = 0;
        int rows = 0;
        Pspace_Get_Size(&cols, &rows);
        if (cols <= 0 || rows <= 0) {
            LOG_ERROR("display: no presentation space (%dx%d)\n", cols, rows);
            return 1;
        }
        pspace_cols_ = std::min(cols, PSPACE_MAX_COLS);
        pspace_rows_ = std::min(rows, PSPACE_MAX_ROWS);
        pspace_.assign(static_cast<size_t>(pspace_cols_) * static_cast<size_t>(pspace_rows_), '\0');
    }
    int status = 0;
    if (piece.row < 0 || piece.row >= pspace_rows_ || piece.column < 0 ||
        piece.column >= pspace_cols_) {
        LOG_ERROR("display: presentation-space piece at row=%d, col=%d outside %dx%d\n", piece.row,
                  piece.column, pspace_cols_, pspace_rows_);
        status = 1;
    } else {
        const size_t at = static_cast<size_t>(pspace_cols_) * static_cast<size_t>(piece.row) +
                          static_cast<size_t>(piece.column);
        const size_t room = pspace_.size() - at;
        const int length = std::clamp(piece.length, 0, PSPACE_PIECE_TEXT_MAX);
        std::string expanded(room + 1, '\0');
        const int n = Screen_Expand_Spaces(reinterpret_cast<const uint8_t*>(piece.text), length,
                                           expanded.data(), expanded.size());
        std::memcpy(pspace_.data() + at, expanded.data(), static_cast<size_t>(n));
    }
    if (piece.last != 0) {
        saved_cursor_column_ = std::max(0, piece.cursor_column);
        saved_cursor_row_ = std::max(0, piece.cursor_row);
        const LPARAM lparam =
            static_cast<LPARAM>(((piece.flag & 0xFF) << 16) | ((saved_cursor_column_ & 0xFF) << 8) |
                                (saved_cursor_row_ & 0xFF));
        Post_To_Frame(UWM_VOICE_SCREEN_COMPLETE, 0, lparam, Make_Payload(std::move(pspace_)));
        pspace_.clear();
    }
    return status;
}

// ---- Reading ----

ScreenCell ScreenPages::Cell(int page, int row, int column) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (page < 0 || page >= SCREEN_PAGE_COUNT || row < 0 || row >= SCREEN_MAX_ROWS || column < 0 ||
        column >= SCREEN_MAX_COLS) {
        return ScreenCell{};
    }
    return pages_[static_cast<size_t>(page)].At(row, column);
}

bool ScreenPages::Copy_Row(int page, int row, ScreenCell* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (out == nullptr || page < 0 || page >= SCREEN_PAGE_COUNT || row < 0 || row >= rows_)
        return false;
    const ScreenPage& p = pages_[static_cast<size_t>(page)];
    std::copy(&p.At(row, 0), &p.At(row, 0) + cols_, out);
    return true;
}

uint32_t ScreenPages::Display_Read_Cell(int page, int row, int column, uint32_t* attribute,
                                        uint8_t* double_byte, uint8_t* mark) const {
    ScreenCell cell;
    bool inside = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inside = page >= 0 && page < SCREEN_PAGE_COUNT && row >= 0 && row < rows_ && column >= 0 &&
                 column < cols_;
        if (inside) cell = pages_[static_cast<size_t>(page)].At(row, column);
    }
    if (!inside) {
        if (attribute != nullptr) *attribute = 0;
        if (double_byte != nullptr) *double_byte = 0;
        if (mark != nullptr) *mark = 0;
        return 0;
    }
    char16_t character = cell.character;
    if (cell.double_byte == 0 && character >= 0x100) character = Uni_Wide_To_Host(character);
    if (attribute != nullptr) {
        *attribute =
            ATTR_COLOUR_PAIR |
            static_cast<uint32_t>(Display_Colour_Index(COLOR_PLANE_FOREGROUND, cell.foreground)) |
            static_cast<uint32_t>(Display_Colour_Index(COLOR_PLANE_BACKGROUND, cell.background))
                << 4;
    }
    if (double_byte != nullptr) *double_byte = cell.double_byte;
    if (mark != nullptr) *mark = cell.mark;
    return character;
}

uint32_t ScreenPages::Read_Cell(int page, int column, int row, uint32_t* attribute,
                                uint8_t* double_byte, uint8_t* mark) {
    return Display_Read_Cell(page, row, column, attribute, double_byte, mark);
}

// ---- Messages ----

LRESULT ScreenPages::Apply(const DisplayMsg& msg) {
    if (Display_Msg_Apply_Shared(*this, msg)) return 0;
    switch (msg.type) {
        case DISPLAY_MSG_CONNECTED:
            Set_Connected(msg.value != 0);
            if (msg.value != 0) Clear_Page(0, true);
            break;
        case DISPLAY_MSG_TEXT: {
            char16_t units[DISPLAY_TEXT_MAX];
            const int count = Display_Msg_Text_Units(msg.text, units, DISPLAY_TEXT_MAX);
            const WriteOutcome out =
                Write_Text(msg.text.row, msg.text.column, count, units, msg.text.attribute,
                           msg.text.text_type, msg.text.mark);
            if (out.stored && out.move_cursor) Set_Cursor(out.column + out.cells, out.row, false);
            break;
        }
        case DISPLAY_MSG_SET_CURSOR:
            Set_Cursor(static_cast<int32_t>(msg.cursor.column),
                       static_cast<int32_t>(msg.cursor.row), msg.cursor.notify != 0);
            break;
        case DISPLAY_MSG_GET_CURSOR: {
            const Point c = Get_Cursor(false);
            return Display_Result_Cursor(c.x, c.y);
        }
        case DISPLAY_MSG_SCROLL_REGION:
            Scroll_Region(msg.scroll.top, msg.scroll.left, msg.scroll.bottom, msg.scroll.right,
                          msg.scroll.lines);
            break;
        case DISPLAY_MSG_GET_PAGE:
            return Display_Result_Page(Active_Page());
        default:  // caret, scroll bars and the GUI layer belong to the drawing side
            break;
    }
    return 0;
}
