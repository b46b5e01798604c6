// The arithmetic of the screen's layout: columns and rows a font fits, the height the bars
// leave, and the scroll bars' steps with the mnemonics they send.
#include "display/screen_fit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ScreenFitTest, ColumnsFollowTheCellWidthWithinTheirLimits) {
    struct Case {
        int available;
        int cell;
        int expected;
    };
    const Case cases[] = {
        {1000, 8, 80},                // 125 columns
        {1056, 8, 132},               // exactly 132
        {1048, 8, 80},                // 131: neither 132 nor at most 80
        {1064, 8, 132},               // 133 counts as 132 too
        {648, 8, 80},                 // 81
        {640, 8, 80},                 // exactly 80
        {400, 8, 50},   {60, 8, 10},  // too few
        {0, 8, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Display_Fit_Columns(c.available, c.cell, 57), c.expected)
            << c.available << " / " << c.cell;
    }
    EXPECT_EQ(Display_Fit_Columns(1000, 0, 57), 57) << "nothing measured keeps the last";
    EXPECT_EQ(Display_Fit_Available_Width(1040), 1000);
}

TEST(ScreenFitTest, RowsFollowTheCellHeightWithinTheirLimits) {
    struct Case {
        RowFitInput in;
        int cell;
        int expected;
    };
    const auto screen = [](int height, bool key_bars = false) {
        RowFitInput in;
        in.screen_height = height;
        in.key_bars = key_bars;
        return in;
    };
    RowFitInput resize = screen(1080);
    resize.window_resize = true;
    resize.client_height = 320;
    RowFitInput taskbar = screen(400);
    taskbar.taskbar_height = 40;
    const Case cases[] = {
        {screen(1080), 16, 28},       // 65 rows
        {screen(400), 16, 22},        // 36 is no whole number of 16: 38 are kept free
        {screen(372), 12, 28},        // 36 is three cells: (372 - 36) / 12 = 28 stays
        {screen(360), 12, 25},        // 27: above 25
        {screen(466), 16, 25},        // 26
        {screen(480, true), 16, 24},  // 27 less three cells of key bars
        {resize, 16, 20},             // the client, not the screen
        {taskbar, 16, 20},            // (400 - 38 - 40) / 16
        {screen(100), 16, 5},         // too few
        {screen(100, true), 8, 5},    // key bars never take it below the least
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Display_Fit_Rows(c.in, c.cell, 19), c.expected)
            << c.in.screen_height << " / " << c.cell;
    }
    EXPECT_EQ(Display_Fit_Rows(screen(1080), 0, 19), 19) << "nothing measured keeps the last";
}

TEST(ScreenFitTest, FittedRowsStayWithinFiveAndTwentyEightAndSkipTwentySixAndSeven) {
    for (int cell = 1; cell <= 40; ++cell) {
        for (int height = 0; height <= 1200; height += 7) {
            for (bool key_bars : {false, true}) {
                RowFitInput in;
                in.screen_height = height;
                in.key_bars = key_bars;
                const int rows = Display_Fit_Rows(in, cell, 19);
                EXPECT_GE(rows, 5) << height << " / " << cell;
                EXPECT_LE(rows, 28) << height << " / " << cell;
                EXPECT_TRUE(rows <= 25 || rows == 28) << height << " / " << cell;
            }
        }
    }
}

TEST(ScreenFitTest, TheBarsTakeTheirHeightsOffTheScreen) {
    ScreenHeightInput base;
    base.screen_height = 1000;
    base.taskbar_height = 40;
    base.menubar_height = 20;
    base.toolbar_height = 30;

    ScreenHeightInput full = base;
    full.full_screen = true;
    full.show_taskbar = 1;
    full.show_menubar = 1;
    EXPECT_EQ(Display_Screen_Height(full), 1000 - 40 - 20);
    full.show_taskbar = 2;
    full.show_menubar = 2;
    EXPECT_EQ(Display_Screen_Height(full), 1000) << "no task bar, no menu bar";
    full.app_lockdown = 2;
    EXPECT_EQ(Display_Screen_Height(full), 960) << "the locked-down task bar";

    ScreenHeightInput window = base;
    window.show_menubar = 2;
    window.show_taskbar = 3;
    EXPECT_EQ(Display_Screen_Height(window), 1000 - 30 - 40);
    window.app_lockdown = 1;
    EXPECT_EQ(Display_Screen_Height(window), 1000 - 30) << "a locked task bar takes nothing";
    window.bar_visible_answer = 1;
    EXPECT_EQ(Display_Screen_Height(window), 1000 - 30 - 40) << "the frame shows one";
    window.fit_mode = true;
    EXPECT_EQ(Display_Screen_Height(window), 1000 - 30) << "not asked in fit mode";

    ScreenHeightInput bars;
    bars.screen_height = 1000;
    bars.key_bars = true;
    EXPECT_EQ(Display_Screen_Height(bars), 1000 - 52) << "at least the preset key bars";
    bars.key_bar_answer = 70;
    bars.other_bar_answer = 12;
    bars.scroll_bars_shown = true;
    EXPECT_EQ(Display_Screen_Height(bars), 1000 - 70 - 12 - 18);
}

// ---- Scroll bars ----

struct Sent {
    int32_t mnemonic;
    int count;
    int position;
    friend bool operator==(const Sent&, const Sent&) = default;
};

std::vector<Sent> Run_Actions(ScrollBarModel& bar,
                              const std::vector<std::pair<int, int>>& actions) {
    std::vector<Sent> out;
    for (const auto& [code, track] : actions) {
        const ScrollBarModel::Step step = bar.Apply(code, track);
        out.push_back(Sent{step.mnemonic, step.count, bar.Position()});
    }
    return out;
}

TEST(ScrollBarModelTest, VerticalStepsSendTheirMnemonicsAndStopAtTheEnds) {
    ScrollBarModel bar(true);
    EXPECT_FALSE(bar.Set_Range(28)) << "a whole host screen needs no bar";
    ASSERT_TRUE(bar.Set_Range(24));
    EXPECT_EQ(bar.Maximum(), 4);
    const std::vector<Sent> sent =
        Run_Actions(bar, {
                             {SB_LINEUP, 0},         // at the top already
                             {SB_LINEDOWN, 0},       // 1
                             {SB_PAGEDOWN, 0},       // a screen on: the end
                             {SB_LINEDOWN, 0},       // at the end already
                             {SB_THUMBPOSITION, 1},  // three lines back
                             {SB_THUMBTRACK, 3},     // dragging moves nothing
                             {SB_ENDSCROLL, 0},
                             {SB_PAGEUP, 0},
                             {SB_BOTTOM, 0},
                             {SB_TOP, 0},
                             {SB_THUMBPOSITION, 9},  // past the end
                         });
    const std::vector<Sent> expected = {
        {0, 0, 0}, {18, 1, 1}, {22, 1, 4}, {0, 0, 4},  {17, 3, 1}, {0, 0, 1},
        {0, 0, 1}, {21, 1, 0}, {26, 1, 4}, {25, 1, 0}, {18, 4, 4},
    };
    EXPECT_EQ(sent, expected);
}

TEST(ScrollBarModelTest, HorizontalStepsUseTheColumnMnemonics) {
    ScrollBarModel bar(false);
    EXPECT_FALSE(bar.Set_Range(132));
    ASSERT_TRUE(bar.Set_Range(80));
    EXPECT_EQ(bar.Maximum(), 52);
    bar.Start_At(60);
    EXPECT_EQ(bar.Position(), 52) << "a saved position is kept within the range";
    const std::vector<Sent> sent = Run_Actions(bar, {
                                                        {SB_LINEUP, 0},
                                                        {SB_LINEDOWN, 0},
                                                        {SB_PAGEUP, 0},
                                                        {SB_PAGEDOWN, 0},
                                                        {SB_TOP, 0},
                                                        {SB_BOTTOM, 0},
                                                    });
    const std::vector<Sent> expected = {
        {19, 1, 51}, {20, 1, 52}, {23, 1, 0}, {24, 1, 52}, {23, 1, 0}, {24, 1, 52},
    };
    EXPECT_EQ(sent, expected);
    ASSERT_TRUE(bar.Set_Range(120));
    EXPECT_EQ(bar.Position(), 12) << "a narrower range takes the position in";
}

}  // namespace
