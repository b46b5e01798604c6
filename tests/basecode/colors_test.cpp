/*
 * Checks the colour table from outside: its defaults, the loading of colors.ini, the swap of red
 * and blue, and the setting of one entry. A test writes a file into the test home or calls
 * Display_Set_Color, then compares Color_Table_Snapshot with the expected words and searches the
 * log. The table, the loaded flag and the log are shared state, so the tests count on starting
 * from the defaults with nothing loaded.
 */
#include "basecode/colors.h"

#include <gtest/gtest.h>

#include <string>

#include "basecode/color_table.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "support/logged_test.h"

namespace {

class ColorsTest : public LoggedTest {};

constexpr int Red = 4;
constexpr int White = 7;

TEST_F(ColorsTest, DefaultsFollowTheColourFileTable) {
    const auto table = Color_Table_Snapshot();
    EXPECT_EQ(table, Color_Table_Defaults());
    EXPECT_EQ(table[0].foreground, 0x000000u);
    EXPECT_EQ(table[1].foreground, 0xFF0000u);  // blue in COLORREF order
    EXPECT_EQ(table[Red].background, 0x0000FFu);
    EXPECT_EQ(table[15].background, 0xC0C0C0u);
    for (int i = 0; i < Color_Table_Entries; ++i)
        EXPECT_EQ(table[i].index, i);
}

TEST_F(ColorsTest, NoFileOrAShortFileAppliesNothing) {
    EXPECT_EQ(Colors_Load(), 0);
    EXPECT_FALSE(Colors_Loaded());

    // 19 bytes: under the threshold, although its value differs from the default.
    const std::string short_file = "[foreground]\nred=1\n";
    // The size is the point of the case, so it is pinned: a longer text could be applied and fail
    // the checks below for another reason.
    ASSERT_EQ(short_file.size(), 19u);
    home_.Write_File("colors.ini", short_file);
    EXPECT_EQ(Colors_Load(), 0);
    EXPECT_FALSE(Colors_Loaded());
    EXPECT_EQ(Color_Table_Snapshot(), Color_Table_Defaults());
    EXPECT_FALSE(Logged("[--- colors.ini ---]"));
}

TEST_F(ColorsTest, ChangedColoursAreAppliedAndCounted) {
    home_.Write_File("colors.ini",
                     "[foreground]\r\nred=0x000080\r\nblack=0x000000\r\n"
                     "[background]\r\nwhite=0xFF00FF00\r\n");
    // Three entries are read but 2 are counted, because black=0x000000 equals the value already in
    // the table.
    EXPECT_EQ(Colors_Apply("colors.ini"), 2);
    auto table = Color_Table_Snapshot();
    EXPECT_EQ(table[Red].foreground, 0x000080u);
    EXPECT_EQ(table[Red].background, 0x0000FFu);
    // Only the low 24 bits count.
    EXPECT_EQ(table[White].background, 0x00FF00u);
    EXPECT_EQ(table[White].foreground, 0xFFFFFFu);
    EXPECT_TRUE(Logged("[--- colors.ini ---]"));
    EXPECT_TRUE(Logged("foreground_red=0x000080"));
    EXPECT_TRUE(Logged("background_white=0x00FF00"));
    EXPECT_FALSE(Logged("foreground_black"));

    // The table holds these values by now, so a second pass counts 0, yet the flag stays true: a
    // count of 0 does not mean that no file colours are in force.
    EXPECT_EQ(Colors_Load(), 0);
    EXPECT_TRUE(Colors_Loaded());
}

TEST_F(ColorsTest, ADefaultValueNeitherCountsNorSetsTheFlag) {
    // 0xFF0000FF loses its top byte and becomes 0x0000FF, the default for red, so this entry is no
    // change either.
    home_.Write_File("colors.ini", "[foreground]\nred=0x0000FF\n[background]\nred=0xFF0000FF\n");
    EXPECT_EQ(Colors_Apply("colors.ini"), 0);
    EXPECT_EQ(Colors_Load(), 0);
    EXPECT_FALSE(Colors_Loaded());
    EXPECT_EQ(Color_Table_Snapshot(), Color_Table_Defaults());
}

TEST_F(ColorsTest, SwapRedAndBlue) {
    struct Case {
        uint32_t in;
        uint32_t out;
    } cases[] = {
        {0x00112233, 0x00332211}, {0xAA112233, 0x00332211}, {0xBB112233, 0x00332211},
        {0x000000FF, 0x00FF0000}, {0x00FF0000, 0x000000FF}, {0xFFFFFFFF, 0x00FFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Color_Swap_RB(c.in), c.out) << std::hex << c.in;
        // The first swap drops the top byte: 0xAA112233 gives 0x332211, and swapping again gives
        // 0x112233.
        EXPECT_EQ(Color_Swap_RB(Color_Swap_RB(c.in)), c.in & 0xFFFFFF) << std::hex << c.in;
    }
}

TEST_F(ColorsTest, SetColorLogsOnlyChangesAndRefusesBadIndices) {
    Display_Set_Color(COLOR_PLANE_BACKGROUND, 2, 0x12345678);
    EXPECT_EQ(Color_Table_Snapshot()[2].background, 0x345678u);
    EXPECT_TRUE(Logged("background_green=0x345678"));

    Display_Set_Color(COLOR_PLANE_FOREGROUND, 15, 0x0000FF);
    Display_Set_Color(COLOR_PLANE_FOREGROUND, 15, 0x0000FF);
    const std::string log = Log();
    const size_t first = log.find("foreground_silver=0x0000FF");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("foreground_silver", first + 1), std::string::npos);

    // Setting the current value again is no change.
    Display_Set_Color(COLOR_PLANE_FOREGROUND, 0, 0x000000);
    EXPECT_FALSE(Logged("foreground_black"));

    const auto before = Color_Table_Snapshot();
    Display_Set_Color(COLOR_PLANE_FOREGROUND, 16, 0x123456);
    Display_Set_Color(COLOR_PLANE_BACKGROUND, -1, 0x123456);
    // Index 3 is valid here, so the refusal comes from the plane alone.
    Display_Set_Color(2, 3, 0x123456);
    EXPECT_EQ(Color_Table_Snapshot(), before);
    EXPECT_TRUE(Logged("Invalid COLOR INDEX=16"));
    EXPECT_TRUE(Logged("Invalid COLOR INDEX=-1"));
    EXPECT_TRUE(Logged("Invalid COLOR PLANE=2"));
}

}  // namespace
