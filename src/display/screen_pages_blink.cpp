// Blinking cells of the screen pages and the blink timer that drives them.
#include "display/screen_pages.h"

#include <utility>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/screen_state.h"
#include "platform/window_port.h"

namespace {

constexpr int Blink_Method_Swap = 1;

int Blink_Rate_Ms() {
    return Config_Working()->blink_rate;
}

// Whether a GUI item covers the 0-based cell; asked of the GUI layer through the view, only
// while the layer is on (-1 is its "no item" answer).
bool Gui_Item_At(int column, int row) {
    if (!Screen_Gui_Active()) return false;
    return Send_To_View(UWM_GUI_FIND_ELEMENT, static_cast<WPARAM>(column + 1),
                        static_cast<LPARAM>(row + 1)) != -1;
}

}  // namespace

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

int ScreenPages::Blink_Method_Locked() const {
    // Over a picture the cells cannot be cleared to blanks: their colours swap instead.
    return Over_Picture_Locked() ? Blink_Method_Swap : Config_Working()->blink_method;
}

void ScreenPages::Hide_Blinking(ScreenCell& cell, int method) {
    if (method == Blink_Method_Swap) {
        std::swap(cell.foreground, cell.background);
    } else {
        // The second column of a double-width character stays its empty half.
        if (cell.character != u'\0' || cell.double_byte == 0) cell.character = u' ';
        cell.mark = static_cast<uint8_t>(cell.mark & ~MARK_UNDERLINE);
    }
}

bool ScreenPages::Copy_Row_Shown(int page, int row, ScreenCell* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Copy_Row_Locked(page, row, out)) return false;
    if (!blink_off_ || page != active_page_) return true;
    const int method = Blink_Method_Locked();
    for (int c = 0; c < cols_; ++c) {
        if ((out[c].mark & MARK_BLINK) != 0) Hide_Blinking(out[c], method);
    }
    return true;
}

std::vector<BlinkCell> ScreenPages::Blink_Step() {
    std::vector<BlinkCell> cells;
    bool off = false;
    bool shown_host = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Post_To_Frame(UWM_KILL_TIMER_6016);
        off = !blink_off_;
        shown_host = Host_Screen_Shown_Locked();
        const bool over_picture = Over_Picture_Locked();
        const int method = Blink_Method_Locked();
        const ScreenPage& p = pages_[static_cast<size_t>(active_page_)];
        for (int r = 0; r < rows_; ++r) {
            for (int c = 0; c < cols_; ++c) {
                const ScreenCell& cell = p.At(r, c);
                if ((cell.mark & MARK_BLINK) == 0) continue;
                // The second column of a double-width character is drawn with the first.
                if (cell.double_byte != 0 && cell.character == u'\0') continue;
                BlinkCell b{r, c, cell, over_picture, cell};
                if (off) Hide_Blinking(b.cell, method);
                cells.push_back(b);
            }
        }
    }
    // The GUI layer is asked without the lock: its answer comes through the view.
    if (shown_host) {
        std::erase_if(cells, [](const BlinkCell& b) { return Gui_Item_At(b.column, b.row); });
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
