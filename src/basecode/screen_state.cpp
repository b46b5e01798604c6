/*
 * Keeps the screen's size, its active page and the client-state flags in one process-wide set of
 * atomics. State() builds that set on first use, when the geometry defaults are capped and turned
 * into the starting size. The functions then load or store single values, except that the server
 * colours travel as one packed word. No setter changes a second value, so a caller that alters
 * related values sets each one itself.
 */
#include "basecode/screen_state.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "basecode/config_load.h"
#include "basecode/screen_geometry.h"

namespace {

// The display takes at most 25 rows unless exactly 28, and 80 columns unless exactly 132.
constexpr int Display_Cap_Rows = 25;
constexpr int Display_Max_Rows = 28;
constexpr int Display_Cap_Cols = 80;
constexpr int Display_Max_Cols = 132;

// Layout of the colour word: foreground in bits 0 to 23, background in bits 24 to 47, the enabled
// flag in bit 48. Packing and unpacking both rely on it.
constexpr uint64_t Colour_Bits = 0xFFFFFF;
constexpr int Background_Shift = 24;
constexpr uint64_t Enabled_Bit = uint64_t{1} << 48;

// Cuts a value above the cap down to the cap but lets the one exact larger size through. For rows,
// 24 stays 24, 27 and 43 become 25, and 28 stays 28.
int Cap(int value, int cap, int exact) {
    return value > cap && value != exact ? cap : value;
}

struct ScreenState {
    std::atomic<int> last_row{0};
    std::atomic<int> last_col{0};
    std::atomic<int> active_page{0};
    // The session sizes are counts, while last_row and last_col are indexes: 25 rows go with
    // last_row 24.
    std::atomic<int> session_rows{0};
    std::atomic<int> session_cols{0};
    std::atomic<bool> size_change_pending{false};
    std::atomic<bool> box_enabled{true};
    std::atomic<bool> bounds_check_off{false};
    std::atomic<bool> pspace_set{false};
    std::atomic<bool> pspace_pending{false};
    std::atomic<int> buffer_update{-1};  // -1: not set, the setting applies
    std::atomic<int> status_flag{0};
    std::atomic<bool> key_bar_shown{false};
    std::atomic<bool> key_bar_suppressed{false};
    std::atomic<bool> gui_active{false};
    std::atomic<bool> gui_allowed{false};
    std::atomic<bool> gui_active_copy{false};
    std::atomic<bool> touch_keyboard_shown{false};
    // One word, so a reader never sees half of a change: the enabled bit and two colours.
    std::atomic<uint64_t> server_colours{0};

    // Out of line: State() is asked several times for every write to the screen, and the
    // constructor's frame (with the stack protector's check) would otherwise be its own.
    [[gnu::noinline]] ScreenState() {
        const SizeRecord screen = Screen_Geometry_Defaults().default_screen;
        // The floor of 1 is applied after the cap, so a zero or negative default still gives one
        // row and a last index of 0, not -1.
        const int rows = std::max(1, Cap(screen.rows, Display_Cap_Rows, Display_Max_Rows));
        const int cols = std::max(1, Cap(screen.cols, Display_Cap_Cols, Display_Max_Cols));
        last_row = rows - 1;
        last_col = cols - 1;
        session_rows = rows;
        session_cols = cols;
    }
};

// Built on first use, so the geometry defaults are read after static set-up.
ScreenState& State() {
    static ScreenState state;
    return state;
}

}  // namespace

int Screen_Last_Row() {
    return State().last_row.load();
}
void Screen_Set_Last_Row(int index) {
    State().last_row = std::max(0, index);
}
int Screen_Last_Col() {
    return State().last_col.load();
}
void Screen_Set_Last_Col(int index) {
    State().last_col = std::max(0, index);
}
// An index is one less than its count, so 24 and 79 give 25 x 80 = 2000 cells. The setters stop at
// 0, so the smallest screen counts 1 cell.
int Screen_Cell_Count() {
    return (Screen_Last_Row() + 1) * (Screen_Last_Col() + 1);
}

int Screen_Active_Page() {
    return State().active_page.load();
}

void Screen_Set_Active_Page(int page) {
    State().active_page = page;
}

int Screen_Session_Rows() {
    return State().session_rows.load();
}
void Screen_Set_Session_Rows(int rows) {
    State().session_rows = rows;
}
int Screen_Session_Cols() {
    return State().session_cols.load();
}
void Screen_Set_Session_Cols(int cols) {
    State().session_cols = cols;
}

bool Screen_Size_Change_Pending() {
    return State().size_change_pending.load();
}
void Screen_Set_Size_Change_Pending(bool pending) {
    State().size_change_pending = pending;
}

bool Screen_Box_Enabled() {
    return State().box_enabled.load();
}
void Screen_Set_Box_Enabled(bool enabled) {
    State().box_enabled = enabled;
}

bool Screen_Bounds_Check_Off() {
    return State().bounds_check_off.load();
}
void Screen_Set_Bounds_Check_Off(bool off) {
    State().bounds_check_off = off;
}

bool Screen_Pspace_Set() {
    return State().pspace_set.load();
}
void Screen_Set_Pspace_Set(bool set) {
    State().pspace_set = set;
}
bool Screen_Pspace_Pending() {
    return State().pspace_pending.load();
}
void Screen_Set_Pspace_Pending(bool pending) {
    State().pspace_pending = pending;
}

bool Screen_Buffer_Update() {
    // Loaded once, so the test and the answer use the same value even if another thread sets it in
    // between.
    const int set = State().buffer_update.load();
    return set < 0 ? Config_Working()->screen_buffer_update != 0 : set != 0;
}
void Screen_Set_Buffer_Update(bool on) {
    State().buffer_update = on ? 1 : 0;
}
std::optional<bool> Screen_Buffer_Update_Set() {
    const int set = State().buffer_update.load();
    return set < 0 ? std::nullopt : std::optional<bool>(set != 0);
}
// Nothing goes back to -1 and not to 0: a 0 would be a set "off" that hides the setting, whereas
// -1 lets the setting apply again.
void Screen_Restore_Buffer_Update(std::optional<bool> on) {
    State().buffer_update = on ? (*on ? 1 : 0) : -1;
}

int Screen_Status_Flag() {
    return State().status_flag.load();
}
void Screen_Set_Status_Flag(int flag) {
    State().status_flag = flag;
}

bool Screen_Key_Bar_Shown() {
    return State().key_bar_shown.load();
}
void Screen_Set_Key_Bar_Shown(bool shown) {
    State().key_bar_shown = shown;
}
bool Screen_Key_Bar_Suppressed() {
    return State().key_bar_suppressed.load();
}
void Screen_Set_Key_Bar_Suppressed(bool suppressed) {
    State().key_bar_suppressed = suppressed;
}

bool Screen_Gui_Active() {
    return State().gui_active.load();
}
void Screen_Set_Gui_Active(bool active) {
    State().gui_active = active;
}
bool Screen_Gui_Allowed() {
    return State().gui_allowed.load();
}
void Screen_Set_Gui_Allowed(bool allowed) {
    State().gui_allowed = allowed;
}
bool Screen_Gui_Active_Copy() {
    return State().gui_active_copy.load();
}
void Screen_Set_Gui_Active_Copy(bool active) {
    State().gui_active_copy = active;
}

bool Screen_Touch_Keyboard_Shown() {
    return State().touch_keyboard_shown.load();
}
void Screen_Set_Touch_Keyboard_Shown(bool shown) {
    State().touch_keyboard_shown = shown;
}

ServerScreenColors Screen_Server_Colours() {
    const uint64_t word = State().server_colours.load();
    return ServerScreenColors{(word & Enabled_Bit) != 0, static_cast<COLORREF>(word & Colour_Bits),
                              static_cast<COLORREF>((word >> Background_Shift) & Colour_Bits)};
}
void Screen_Set_Server_Colours(const ServerScreenColors& colours) {
    // Each colour is widened to 64 bits before the shift, since a 32-bit shift by 24 would lose
    // its upper bits, and masked so that a high byte cannot spill into the background or the
    // enabled bit. Enabled with foreground 0x0000FF and background 0x010203 gives 0x10102030000FF.
    State().server_colours = (colours.enabled ? Enabled_Bit : 0) |
                             (uint64_t{colours.background} & Colour_Bits) << Background_Shift |
                             (uint64_t{colours.foreground} & Colour_Bits);
}
