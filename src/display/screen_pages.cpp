/*
 * Keeps the cell size, screen size and placement that decide where a cell lies in the window,
 * converts between cells and pixels, and works out the colours of a text attribute. The cell size
 * lives in two atomics outside the model, so it can be read without a ScreenPages object;
 * everything else is member state under mutex_. Public methods take the lock and hand over to the
 * _Locked helpers, which expect it to be held already. The mutex is not recursive, so code that
 * holds it must call the _Locked form, not the public one.
 */
#include "display/screen_pages.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "basecode/color_table.h"
#include "basecode/engine_link.h"
#include "basecode/screen_geometry.h"
#include "basecode/screen_state.h"
#include "display/host_data.h"
#include "platform/window_port.h"

namespace {

// Compared with the attribute's low byte alone, so ATTR_REVERSE (0x70) and ATTR_ESCAPE_REVERSE
// (0x1B70) both count as reverse.
constexpr uint32_t Attr_Reverse_Low = 0x70;
constexpr int Margin_Px = 20;
constexpr int Margin_Min_Cell_Width = 20;
constexpr int Point_Top_Tolerance_Px = 4;
constexpr int Initial_Cap_Rows = 25;
constexpr int Initial_Cap_Cols = 80;
// The configured notice value that the connected notice mode adds to: nothing configures one.
constexpr int Configured_Notice_Value = 0;

// 0 until the display has measured its font; the screen defaults answer until then.
std::atomic<int> g_cell_width{0};
std::atomic<int> g_cell_height{0};

// Rounds down where C++ division rounds toward zero: -5 / 16 is 0 with a remainder and unlike
// signs, so the result becomes -1, while -16 / 16 stays -1. Without this, pixels just left of the
// first column would count as column 0.
int Floor_Div(int a, int b) {
    const int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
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
    // A negative size is stored as 0, which puts the getters back on the screen defaults.
    g_cell_width = std::max(0, width);
    g_cell_height = std::max(0, height);
}

SizeRecord Display_Initial_Size(int width_px, int height_px) {
    // For 1280 x 480 pixels this gives 29 rows and 85 columns, which the caps turn into 25 and 80.
    // A height of 464 gives exactly 28 rows and a width of 2032 exactly 132 columns, and both are
    // kept.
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

int Display_Check_Colour_Capable(int color_support, int /*bits_per_pixel*/) {
    // Every display today shows colour, 24-bit ones included.
    return color_support != 0 ? 1 : 0;
}

ScreenPages::ScreenPages() : pages_(SCREEN_PAGE_COUNT) {
    // Needs no lock, as no other thread can know the object during construction. The default
    // colours already hold their initial values, because members are initialised before this body
    // runs.
    const ScreenCell blank = Blank_Locked();
    for (ScreenPage& p : pages_)
        p.cells.fill(blank);
}

ScreenPages::~ScreenPages() = default;

// ---- Set-up ----

void ScreenPages::Set_Size(int rows, int cols) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The cells stay as they are: a page's row stride is SCREEN_MAX_COLS whatever the current
    // size, so a resize moves nothing in memory.
    rows_ = std::clamp(rows, 1, SCREEN_MAX_ROWS);
    cols_ = std::clamp(cols, 1, SCREEN_MAX_COLS);
    cursor_row_ = std::min(cursor_row_, rows_ - 1);
    cursor_column_ = std::min(cursor_column_, cols_);
    Display_Msg_Note_Screen_Moved();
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
    // Point_To_Cell divides by the cell size, so it must never be 0.
    geometry_.cell_width = std::max(1, geometry.cell_width);
    geometry_.cell_height = std::max(1, geometry.cell_height);
}

ScreenGeometry ScreenPages::Geometry() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return geometry_;
}

void ScreenPages::Set_Default_Colors(COLORREF foreground, COLORREF background) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cells already stored keep their colours; the new defaults take effect in blanks and colour
    // lookups made afterwards.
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

void ScreenPages::Set_Picture_Flag(const std::atomic<bool>* flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    picture_flag_ = flag;
}

bool ScreenPages::Host_Screen_Shown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Host_Screen_Shown_Locked();
}

bool ScreenPages::Over_Picture() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Over_Picture_Locked();
}

ServerScreenColors ScreenPages::Server_Colours() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Server_Colours_Locked();
}

// ---- Geometry ----

int ScreenPages::Margin_Locked() const {
    return geometry_.cell_width >= Margin_Min_Cell_Width && !geometry_.fit_to_window ? Margin_Px
                                                                                     : 0;
}

int ScreenPages::Margin() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Margin_Locked();
}

// Takes the lock through Grid(), so it must not be called with mutex_ held.
int ScreenPages::Column_X(int column) const {
    return Grid().Column_X(column);
}

int ScreenPages::Row_Y(int row) const {
    return Grid().Row_Y(row);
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

CellGrid ScreenPages::Grid() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Margin, cell size and offsets are read under one lock, so they belong to the same geometry.
    return CellGrid{Margin_Locked(), geometry_.cell_width, geometry_.cell_height,
                    Drawing_Offset_Locked()};
}

Point ScreenPages::Cell_To_Point(Point cell) const {
    const Point offset = Drawing_Offset();
    // Column_X and Row_Y leave out the fitted offsets, so they are added here.
    return Point{offset.x + Column_X(cell.x), offset.y + Row_Y(cell.y)};
}

Point ScreenPages::Point_To_Cell(Point pixel) const {
    const Point offset = Drawing_Offset();
    const int x_origin = offset.x + Margin();
    const ScreenGeometry g = Geometry();
    // The tolerance applies to the raw view pixel, before the offset is taken off.
    const int y = pixel.y <= Point_Top_Tolerance_Px ? 0 : pixel.y;
    Point cell{Floor_Div(pixel.x - x_origin, g.cell_width), Floor_Div(y - offset.y, g.cell_height)};
    // Only the row just above the screen is pulled in: with a y offset of 10 and 16-pixel cells,
    // pixel 3 counts as 0, gives row -1 and ends as 0. Rows further up, negative columns and cells
    // beyond the last row or column are returned as they are, so the caller has to check the
    // range.
    if (cell.y == -1) cell.y = 0;
    return cell;
}

// ---- State ----

void ScreenPages::Set_Connected(bool connected) {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = connected;
    notice_mode_ = connected ? (Configured_Notice_Value | NOTICE_MODE_CONNECTED) : 0;
    // No field has row or column -1, so the position announced before the change is forgotten.
    speech_row_ = -1;
    speech_column_ = -1;
    // Drops a half-collected screen, on connecting as well as on disconnecting.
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

// The engine link is asked while mutex_ is held, so its answer must not call back into this
// model's locking methods.
bool ScreenPages::Host_Screen_Shown_Locked() const {
    // Local screens take pages 1..8; a host menu is drawn over page 0.
    return active_page_ == 0 && !Engine_Link().Host_Menu_Active();
}

bool ScreenPages::Over_Picture_Locked() const {
    return Host_Screen_Shown_Locked() && picture_flag_ != nullptr && picture_flag_->load();
}

ServerScreenColors ScreenPages::Server_Colours_Locked() const {
    if (!colour_capable_) return ServerScreenColors{};
    return Screen_Server_Colours();
}

// Colours are settled in layers: the defaults, then a colour pair or reverse, then the server's
// colours, which replace both.
void ScreenPages::Colours_For_Locked(uint32_t attribute, COLORREF* fg, COLORREF* bg) const {
    *fg = default_fg_;
    *bg = default_bg_;
    const bool pair = ((attribute >> 8) & 0xFF) == (ATTR_COLOUR_PAIR >> 8);
    // A pair is ruled out first because its low byte holds indices: 0xFB70 means foreground 0 on
    // background 7, not reverse.
    const bool reverse = !pair && (attribute & 0xFF) == Attr_Reverse_Low;
    if (pair) {
        const uint32_t fg_index = attribute & 0x0F;
        const uint32_t bg_index = (attribute >> 4) & 0x0F;
        // An index missing from the table leaves the default colour in place; if several entries
        // share an index, the last one wins.
        for (const ColorEntry& e : Color_Table_Snapshot()) {
            if (e.index == fg_index) *fg = e.foreground;
            if (e.index == bg_index) *bg = e.background;
        }
    } else if (reverse) {
        std::swap(*fg, *bg);
    }
    // Local screens and host menus keep the colours found so far.
    if (connected_ && Host_Screen_Shown_Locked()) {
        const ServerScreenColors server = Server_Colours_Locked();
        if (server.enabled) {
            *fg = server.foreground;
            *bg = server.background;
            // The server's colours have just overwritten the swapped pair, so reverse has to be
            // applied again.
            if (reverse) std::swap(*fg, *bg);
        }
    }
}
