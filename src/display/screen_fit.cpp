/*
 * Turns pixel measurements into row and column counts, works out the height left for the host
 * screen, and models a scroll bar with plain integers. The fit functions divide by the cell size
 * and then snap the result to a few accepted sizes. ScrollBarModel keeps one offset that
 * Set_Range, Start_At and Apply all hold between 0 and the maximum. Set_Range has to run before
 * Start_At, because the maximum is 0 until then and any saved position would be clamped to 0.
 */
#include "display/screen_fit.h"

#include <algorithm>

#include "basecode/mnemonic_codes.h"

namespace {

constexpr int Max_Rows = 28;
constexpr int Max_Cols = 132;
constexpr int Min_Rows = 5;
constexpr int Min_Cols = 10;
constexpr int Usual_Rows = 25;
constexpr int Usual_Cols = 80;
constexpr int Screen_Side_Margin_Px = 40;  // kept free beside the columns
constexpr int Reserve_Odd_Extra_Px = 2;

bool Task_Bar_Shown(int show_taskbar) {
    return show_taskbar == 1 || show_taskbar == 3;
}

}  // namespace

int Display_Fit_Columns(int available_px, int cell_width, int last_cols) {
    if (cell_width <= 0) return last_cols;
    int cols = available_px / cell_width;
    // The widest size is settled first so the last test can spare it. With 14-pixel cells, 1880
    // pixels give 134 and become 132, 1400 give 100 and become 80, and 840 give 60 and stay 60.
    if (cols > Max_Cols - 1) cols = Max_Cols;
    if (cols < Min_Cols) cols = Min_Cols;
    if (cols > Usual_Cols && cols != Max_Cols) cols = Usual_Cols;
    return cols;
}

int Display_Fit_Rows(const RowFitInput& in, int cell_height, int last_rows) {
    if (cell_height <= 0) return last_rows;
    int reserve = 2 * SCROLL_BAR_THICKNESS_PX;
    // The reserve is 36 pixels: a 12-pixel cell divides it evenly and it stays, a 16-pixel cell
    // does not and it becomes 38.
    if (reserve % cell_height != 0) reserve += Reserve_Odd_Extra_Px;
    int available = in.window_resize ? in.client_height : in.screen_height - reserve;
    available -= in.taskbar_height;
    // A screen of 480 with 16-pixel cells and no task bar leaves 442, so 27 rows. Key bars take 52
    // / 16 = 3 of them and leave 24; without key bars the 27 would become 25.
    int rows = available / cell_height;
    // The key bars come off before the limits, so the rows never fall below the least.
    if (in.key_bars) rows -= KEY_BAR_HEIGHT_PX / cell_height;
    if (rows > Max_Rows - 1) rows = Max_Rows;
    if (rows < Min_Rows) rows = Min_Rows;
    if (rows > Usual_Rows && rows != Max_Rows) rows = Usual_Rows;
    return rows;
}

int Display_Fit_Available_Width(int screen_width) {
    return screen_width - Screen_Side_Margin_Px;
}

int Display_Screen_Height(const ScreenHeightInput& in) {
    int height = in.screen_height;
    if (in.full_screen) {
        if (in.app_lockdown == 2 || Task_Bar_Shown(in.show_taskbar)) height -= in.taskbar_height;
        if (in.show_menubar == 1) height -= in.menubar_height;
    } else {
        if (in.show_menubar != 0) height = in.screen_height - in.toolbar_height;
        if (Task_Bar_Shown(in.show_taskbar) && in.app_lockdown != 1) height -= in.taskbar_height;
        if (!in.fit_mode && in.bar_visible_answer != 0) height -= in.taskbar_height;
    }
    // The key bars take at least 52 pixels: an answer of 0 takes 52, an answer of 70 takes 70.
    if (in.key_bars) height -= std::max(KEY_BAR_HEIGHT_PX, in.key_bar_answer);
    if (in.other_bar_answer != 0) height -= in.other_bar_answer;
    if (in.scroll_bars_shown) height -= SCROLL_BAR_THICKNESS_PX;
    return height;
}

// ---- Scroll bars ----

ScrollBarModel::ScrollBarModel(bool vertical)
    : vertical_(vertical), extent_(vertical ? Max_Rows : Max_Cols), shown_(extent_) {}

bool ScrollBarModel::Set_Range(int shown) {
    shown_ = std::clamp(shown, 1, extent_);
    maximum_ = extent_ - shown_;
    // A larger window shrinks the maximum, so the offset is pulled back with it. A vertical bar at
    // offset 10 that now shows 20 rows has a maximum of 8 and moves to 8.
    offset_ = std::min(offset_, maximum_);
    return shown_ < extent_;
}

void ScrollBarModel::Start_At(int position) {
    offset_ = std::clamp(position, 0, maximum_);
}

ScrollBarModel::Step ScrollBarModel::Apply(int code, int track_position) {
    const int32_t line_back = vertical_ ? MNEMONIC_DEVICE_UP : MNEMONIC_DEVICE_LEFT;
    const int32_t line_on = vertical_ ? MNEMONIC_DEVICE_DOWN : MNEMONIC_DEVICE_RIGHT;
    const int32_t page_back = vertical_ ? MNEMONIC_DEVICE_PAGEUP : MNEMONIC_DEVICE_PAGELEFT;
    const int32_t page_on = vertical_ ? MNEMONIC_DEVICE_PAGEDOWN : MNEMONIC_DEVICE_PAGERIGHT;
    // The horizontal ends send the page steps.
    const int32_t first = vertical_ ? MNEMONIC_DEVICE_FULLUP : MNEMONIC_DEVICE_PAGELEFT;
    const int32_t last = vertical_ ? MNEMONIC_DEVICE_FULLDOWN : MNEMONIC_DEVICE_PAGERIGHT;
    Step step;
    switch (code) {
        case SB_LINEUP:
            // At the edge the untouched step goes back, so no mnemonic is sent for a line that
            // cannot move.
            if (offset_ - 1 < 0) {
                offset_ = 0;
                return step;
            }
            --offset_;
            step.mnemonic = line_back;
            break;
        case SB_LINEDOWN:
            if (offset_ + 1 > maximum_) {
                offset_ = maximum_;
                return step;
            }
            ++offset_;
            step.mnemonic = line_on;
            break;
        case SB_PAGEUP:
            // Unlike a line step, a page step sends its mnemonic even when the offset is already
            // at the edge.
            offset_ = std::max(0, offset_ - shown_);
            step.mnemonic = page_back;
            break;
        case SB_PAGEDOWN:
            offset_ = std::min(maximum_, offset_ + shown_);
            step.mnemonic = page_on;
            break;
        case SB_THUMBPOSITION: {
            // A drop from offset 3 to 8 sends the forward line mnemonic five times. A drop on the
            // current offset sends none but still reports moved, so the thumb is set to the
            // clamped position.
            const int target = std::clamp(track_position, 0, maximum_);
            step.mnemonic = target < offset_ ? line_back : line_on;
            step.count = target < offset_ ? offset_ - target : target - offset_;
            if (step.count == 0) step.mnemonic = 0;
            offset_ = target;
            step.moved = true;
            return step;
        }
        case SB_TOP:
            offset_ = 0;
            step.mnemonic = first;
            break;
        case SB_BOTTOM:
            offset_ = maximum_;
            step.mnemonic = last;
            break;
        default:  // thumb track, end scroll: the offset is the thumb's already
            return step;
    }
    step.count = 1;
    step.moved = true;
    return step;
}
