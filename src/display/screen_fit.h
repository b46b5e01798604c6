// The arithmetic of the screen's layout: how many rows and columns a font fits, how much of the
// screen's height the bars leave, and the two scroll bars through which the user pages a host
// screen larger than the window. No toolkit here: CDisplay measures and places, this counts.
#pragma once

#include <cstdint>

constexpr int SCROLL_BAR_THICKNESS_PX = 18;
constexpr int KEY_BAR_HEIGHT_PX = 52;  // the key bars' height when the frame names none

// Scroll-bar modes.
constexpr int SCROLL_BAR_MODE_SHOWN = 2;
constexpr int SCROLL_BAR_MODE_HIDDEN = 3;

// Columns a cell width fits into the available width: above 131 gives 132, below 10 gives 10,
// above 80 gives 80 unless exactly 132. A cell width of 0 (nothing measured) keeps last.
int Display_Fit_Columns(int available_px, int cell_width, int last_cols);
// The width the columns of a whole screen are fitted into: the screen less 40 pixels.
int Display_Fit_Available_Width(int screen_width);

struct RowFitInput {
    int screen_height = 0;
    int client_height = 0;  // used instead of the screen in window-resize mode
    bool window_resize = false;
    int taskbar_height = 0;  // subtracted (outside fit mode, when the frame shows a task bar)
    bool key_bars = false;
};
// Rows a cell height fits: the screen less twice a scroll bar (two more pixels when that is not
// a whole number of cells), the task bar and the key bars; above 27 gives 28, below 5 gives 5,
// above 25 gives 25 unless exactly 28. A cell height of 0 keeps last.
int Display_Fit_Rows(const RowFitInput& input, int cell_height, int last_rows);

// What the height of a connected host screen is made of.
struct ScreenHeightInput {
    int screen_height = 0;
    bool full_screen = false;
    int app_lockdown = 0;
    int show_taskbar = 0;  // modes 1 and 3 show the task bar
    int show_menubar = 0;  // mode 0 has no menu bar
    int taskbar_height = 0;
    int menubar_height = 0;
    int toolbar_height = 0;
    bool fit_mode = false;
    // The frame's answers: a task bar is shown (non-zero), the key bars' height, another
    // bar's height.
    int bar_visible_answer = 0;
    bool key_bars = false;
    int key_bar_answer = 0;
    int other_bar_answer = 0;
    bool scroll_bars_shown = false;
};
// The pixel height the rows of a connected host screen may take.
int Display_Screen_Height(const ScreenHeightInput& input);

// Scroll-bar actions, as the bar reports them.
enum ScrollCode : int {
    SB_LINEUP = 0,  // also a line left
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_BOTTOM = 7,
    SB_ENDSCROLL = 8,
};

// One scroll bar over the host screen: the host's extent (28 rows or 132 columns) against the
// rows or columns shown. The offset (the first host line shown) and the thumb's position are
// one value, always within 0..maximum.
class ScrollBarModel {
  public:
    explicit ScrollBarModel(bool vertical);

    // The range for shown lines: maximum = extent - shown. False when the screen shows the
    // whole extent: the bar is not needed.
    bool Set_Range(int shown);
    // Starts at a position (a saved one), kept within the range.
    void Start_At(int position);

    // What one action did: the mnemonic that tells the host and how many times it goes (a
    // thumb drop sends one line mnemonic per line moved); none when the offset could not move
    // a line.
    struct Step {
        int32_t mnemonic = 0;  // 0: none
        int count = 0;
        bool moved = false;  // the thumb goes to the new position
    };
    Step Apply(int code, int track_position);

    int Maximum() const { return maximum_; }
    int Position() const { return offset_; }
    int Shown() const { return shown_; }
    int Extent() const { return extent_; }
    bool Vertical() const { return vertical_; }

  private:
    bool vertical_;
    int extent_;
    int shown_;
    int maximum_ = 0;
    int offset_ = 0;
};
