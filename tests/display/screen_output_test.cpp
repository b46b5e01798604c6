/*
 * Calls the display writers and compares what arrives: screen_ applies the display messages to
 * pages held in memory, and port_ keeps the messages meant for the frame. A typical test drops old
 * messages, makes one call, then checks the row text, the cursor or the raw message fields. Frame
 * messages must first be moved with Take_Frame, because Frame searches only the copy in recorded_.
 * Presentation space size, session size and remembered page live outside the fixture, so the order
 * of calls within a test matters and the fixture puts the space size back at its end. The last
 * test checks the bounded expansion of packed spaces, which needs no screen.
 */
#include "display/screen_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basecode/screen_geometry.h"
#include "basecode/screen_state.h"
#include "platform/ui_messages.h"
#include "support/fake_screen.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// Gives two views of one call's effect: Chunks reads the texts that the screen applied, while
// Frame reads the messages that went to the frame window.
class ScreenOutputTest : public FakeScreenTest {
  protected:
    // The presentation space size outlives a test. PresentationSpaceStart expects the start values
    // without using this fixture, so a size left over from here would break it when it runs later.
    ~ScreenOutputTest() override { Pspace_Reset_To_Start(); }
    // The applied text messages as (row, column, count).
    std::vector<std::vector<uint32_t>> Chunks() const {
        std::vector<std::vector<uint32_t>> out;
        for (const DisplayTextFields& t : screen_.Texts())
            out.push_back({t.row, t.column, t.count});
        return out;
    }
    // Messages of one number that reached the frame (posted or sent), with their parameters.
    std::vector<std::pair<WPARAM, LPARAM>> Frame(uint32_t msg) {
        // Searches recorded_ and not the port, so the result is that of the latest Take_Frame;
        // messages that came later are not seen.
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (const RecordedMessage& m : recorded_)
            if (m.msg == msg) out.push_back({m.wparam, m.lparam});
        return out;
    }
    // Replaces the earlier copy instead of adding to it, so counts taken afterwards cover only the
    // messages since the last Take.
    void Take_Frame() { recorded_ = port_.Take(); }

    std::vector<RecordedMessage> recorded_;
};

// Lives at namespace scope because the handler lambda captures nothing and can still reach it
// here.
int g_tile_cmds = 0;

}  // namespace

// Display_Write_Text takes the row before the column and cuts at the row ends; a chunk's count is
// in bytes, also where a cell takes two.
TEST_F(ScreenOutputTest, WriteTextCutsIntoRowChunks) {
    struct Case {
        int row;
        int column;
        int length;
        int type;
        std::vector<std::vector<uint32_t>> chunks;  // applied (row, column, count)
    };
    // In the first case 10 cells are left in row 5, so 200 bytes become 10 + 80 + 80 + 30. With
    // type 6 the same 10 cells take 20 bytes and a full row 160, which leaves 20. A text of 4095
    // bytes still goes out, while 4096 and 0 send nothing.
    const Case cases[] = {
        {5, 70, 200, 2, {{5, 70, 10}, {6, 0, 80}, {7, 0, 80}, {8, 0, 30}}},
        {0, 0, 80, 1, {{0, 0, 80}}},
        // Two bytes a cell.
        {5, 70, 200, 6, {{5, 70, 20}, {6, 0, 160}, {7, 0, 20}}},
        // Past the last row: row 24 (last + 1) still goes out, the rows below are refused.
        {23, 70, 200, 1, {{23, 70, 10}, {24, 0, 80}}},
        // Just behind the last cell (a run ended there): the text goes on at the next row.
        {3, 80, 100, 2, {{4, 0, 80}, {5, 0, 20}}},
        // A start beyond the row goes out as one row chunk that the sender refuses.
        {3, 85, 100, 1, {{4, 0, 20}}},
        {0, 0, 4095, 1, {}},  // filled below: every row chunk up to row 24
        {0, 0, 4096, 1, {}},
        {0, 0, 0, 1, {}},
    };
    // Has to hold as many bytes as the longest case names, since the length is passed apart from
    // the text.
    const std::string text(4096, 'q');
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "/" << c.column << "/" << c.length);
        screen_.Clear_Applied();
        Display_Write_Text(c.row, c.column, c.length, text.c_str(), 7, c.type);
        // 4095 bytes make 51 full rows and a rest of 15, so 52 chunks are cut and the first 25 are
        // applied. Counting them stands in for a long list in the table.
        if (c.length == 4095) {
            EXPECT_EQ(Chunks().size(), 25u);  // rows 0..24; 25 and on are refused
            continue;
        }
        EXPECT_EQ(Chunks(), c.chunks);
    }
}

// Display_Write_At and Display_Printf_At take the column first, the reverse of Display_Write_Text;
// the centred form takes a row only.
TEST_F(ScreenOutputTest, WritersPlaceTextAsAsked) {
    Display_Write_At(3, 2, "at", 0x1B70);
    Display_Write_Centered(4, "0123456789", 0x70);
    Display_Printf_At(1, 6, 0xFB12, "%d-%s", 42, "x");
    EXPECT_EQ(screen_.Row_Text(2), "   at");
    EXPECT_EQ(screen_.Row_Text(4), std::string(35, ' ') + "0123456789");
    EXPECT_EQ(screen_.Row_Text(6), " 42-x");
    const std::vector<DisplayTextFields> t = screen_.Texts();
    ASSERT_EQ(t.size(), 3u);
    // Display_Write_At was given 0x1B70 and sent 0x70, whereas the printf form below keeps its
    // whole 0xFB12.
    EXPECT_EQ(t[0].attribute, 0x70u);  // the low byte only
    EXPECT_EQ(t[0].text_type, 1u);
    EXPECT_EQ(t[1].text_type, 2u);
    EXPECT_EQ(t[2].attribute, 0xFB12u);
    EXPECT_EQ(t[2].text_type, 2u);

    // A text wider than the row would give a negative start; the result is column 40 instead. The
    // ten characters below give (80 - 10) / 2 = 35.
    EXPECT_EQ(Display_Centre_Column(std::string(100, 'x').c_str(), 0), 40);
    EXPECT_EQ(Display_Centre_Column("0123456789", 0), 35);
    const int width = Screen_Geometry_Defaults().pspace_start.cols;
    // With 1 as second argument the width is that of the presentation space, not of the 80 column
    // screen, so this relies on the space still having its start size.
    EXPECT_EQ(Display_Centre_Column("ab", 1), (width - 2) / 2);
    // 23 * 80 + 78 + 2 = 1920: the last argument is added to the cell's index, and the sum may
    // pass the last cell, 1919.
    EXPECT_EQ(Display_Cell_Index(78, 23, 2), 1920);
}

// Feeds control characters and long lines to the teletype writer and checks the page together with
// the cursor, as a wrong wrap may show in only one of them.
TEST_F(ScreenOutputTest, TeletypeOutput) {
    struct Case {
        int column;  // start cursor
        int row;
        std::string input;
        std::string screen;  // what the page shows afterwards
        int end_column;
        int end_row;
    };
    const std::string line80(80, 'w');
    // In the first case the backspace steps from column 3 to 2, so X replaces c. A line feed also
    // returns to column 0. Of an escape sequence that is not known only the escape byte goes, so
    // its other characters are printed and count for the cursor.
    const Case cases[] = {
        {0, 0, "abc\bX", "abX", 3, 0},
        {0, 0, "\bq", "q", 1, 0},  // a backspace at column 0 stays there
        {2, 1, "one\ntwo", "\n  one\ntwo", 3, 2},
        {0, 0, "[\x1b[5m]", "[[5m]", 5, 0},
        {0, 0, std::string(85, 'x'), std::string(80, 'x') + "\n" + std::string(5, 'x'), 5, 1},
        {70, 0, std::string(30, 'y'),
         std::string(70, ' ') + std::string(10, 'y') + "\n" + std::string(20, 'y'), 20, 1},
        // A line of exactly the width and a line feed: no empty line between.
        {0, 0, line80 + "\nZ", line80 + "\nZ", 1, 1},
        // A line feed on the last row scrolls the page up.
        {0, 23, "last\nnext", std::string(22, '\n') + "last\nnext", 4, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Display_Clear_Screen();
        // Must follow the clearing, which puts the cursor back at column 0.
        Display_Set_Cursor(c.column, c.row);
        Display_Write_Tty(c.input.c_str());
        EXPECT_EQ(screen_.Text(), c.screen);
        EXPECT_EQ(screen_.Cursor_Column(), c.end_column);
        EXPECT_EQ(screen_.Cursor_Row(), c.end_row);
    }
    // The scroll of the last case: the whole screen by one line.
    const std::vector<DisplayMsg> applied = screen_.Applied();
    // The applied messages were not cleared between the cases, so a count of one also shows that
    // no earlier case scrolled, not even the two that wrapped.
    int scrolls = 0;
    for (const DisplayMsg& m : applied) {
        if (m.type != DISPLAY_MSG_SCROLL_REGION) continue;
        ++scrolls;
        // Bottom and right are inclusive indices: 23 and 79 are the last row and column of a 24 x
        // 80 page.
        EXPECT_EQ(m.scroll.bottom, 23u);
        EXPECT_EQ(m.scroll.right, 79u);
        EXPECT_EQ(m.scroll.lines, 1u);
        EXPECT_EQ(m.scroll.attribute, 7u);
    }
    EXPECT_EQ(scrolls, 1);
}

TEST_F(ScreenOutputTest, TeletypeEscapesAndLongRuns) {
    Display_Write_Tty("A\x1b[7mB\x1b[0mC");
    EXPECT_EQ(screen_.Row_Text(0), "ABC");
    // Text before an escape has the plain attribute 7. The reset escape gives 0x1B07 rather than
    // 7, so the two stay distinct in the message although both mean normal text. The arguments of
    // At are page, column, row.
    EXPECT_EQ(screen_.At(0, 0, 0).attribute, 7u);
    EXPECT_EQ(screen_.At(0, 1, 0).attribute, 0x1B70u);
    EXPECT_EQ(screen_.At(0, 2, 0).attribute, 0x1B07u);
    // An escape at the very end is dropped.
    Display_Write_Tty("D\x1b");
    EXPECT_EQ(screen_.Row_Text(0), "ABCD");

    // A run longer than the run buffer goes out in parts; no byte is lost.
    Screen_Set_Size_Change_Pending(true);  // let every chunk reach the screen
    Display_Clear_Screen();
    screen_.Clear_Applied();
    std::string long_text(5000, 'z');
    // Index 4094 ends a text of 4095 bytes, the longest that Display_Write_Text sends, and 4095 is
    // the first byte behind it. Distinct characters there make a byte lost, doubled or swapped at
    // that border show up in the comparison.
    long_text[4094] = '<';
    long_text[4095] = '>';
    Display_Write_Tty(long_text.c_str());
    std::string sent;
    for (const DisplayTextFields& t : screen_.Texts())
        sent.append(t.text, t.count);
    EXPECT_EQ(sent, long_text);
    // 5000 bytes are 62 rows and 40 bytes. A page scrolled to the end of the text would show only
    // 40 characters in its last row, but here the row is full.
    EXPECT_EQ(screen_.Row_Text(23), std::string(80, 'z'));
}

TEST_F(ScreenOutputTest, PasswordMaskAndPrintf) {
    Display_Write_Password_Mask("secret");
    EXPECT_EQ(screen_.Row_Text(0), "******");
    Display_Clear_Screen();
    // The mask ends at 255 characters: three rows of 80 and 15 more, although the password has
    // 300.
    Display_Write_Password_Mask(std::string(300, 'p').c_str());
    EXPECT_EQ(screen_.Text(), std::string(80, '*') + "\n" + std::string(80, '*') + "\n" +
                                  std::string(80, '*') + "\n" + std::string(15, '*'));
    Display_Clear_Screen();
    // The formatted text goes the teletype way, so the line feed inside it starts a new row.
    Display_Printf("%s %03d\n.", "dots", 7);
    EXPECT_EQ(screen_.Text(), "dots 007\n.");
}

TEST_F(ScreenOutputTest, StatusLineClearsTheLastRowThenWrites) {
    // Longer than the new status text, so that leftovers would show if the row were not cleared
    // first.
    Display_Write_At(0, 23, "old text on the last row", 7);
    screen_.Clear_Applied();
    // The row argument 0 lands on row 23, and the 0 before it puts the text in column 1. The
    // clearing takes the same attribute, which colours the whole row.
    Display_Status_Line("status", 0x70, 0, 0);
    EXPECT_EQ(screen_.Row_Text(23), " status");
    const std::vector<DisplayTextFields> t = screen_.Texts();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].row, 23u);
    EXPECT_EQ(t[0].count, 80u);  // the clearing row of spaces
    EXPECT_EQ(t[0].attribute, 0x70u);
    EXPECT_EQ(t[1].column, 1u);

    // A 1 centres the text, at (80 - 3) / 2 = 38, and 5 names its row. The last row is cleared
    // even though nothing is written there.
    Display_Status_Line("mid", 7, 1, 5);
    EXPECT_EQ(screen_.Row_Text(5), std::string(38, ' ') + "mid");
    EXPECT_EQ(screen_.Row_Text(23), "");
}

TEST_F(ScreenOutputTest, CursorPagesAndCells) {
    Display_Set_Cursor(10, 4);
    int column = 0;
    int row = 0;
    EXPECT_EQ(Display_Get_Cursor(&column, &row), 0);
    EXPECT_EQ(column, 10);
    EXPECT_EQ(row, 4);

    // Any non-zero value counts as visible: 5 goes in and 1 is read back.
    Display_Set_Cursor_Visible(5);
    EXPECT_TRUE(screen_.Caret());
    EXPECT_EQ(Display_Get_Cursor_Visible(), 1);
    Display_Note_Cursor_Visible(0);
    EXPECT_EQ(Display_Get_Cursor_Visible(), 0);
    EXPECT_TRUE(screen_.Caret());  // noting sends nothing

    Display_Select_Page(2);
    EXPECT_EQ(Display_Get_Active_Page(), 2);
    EXPECT_EQ(Display_Query_Page(), 2);
    Win_Send_Display_Msg(Display_Msg_Select_Page(6));  // behind the remembered page's back
    // Display_Query_Page asks the screen, while Display_Get_Active_Page returns what was last
    // selected through Display_Select_Page. The query does not correct the remembered page.
    EXPECT_EQ(Display_Query_Page(), 6);
    EXPECT_EQ(Display_Get_Active_Page(), 2);

    // Put_Char writes with the mark and leaves the cursor; the Advance form moves it on.
    Display_Set_Cursor(3, 1);
    Display_Put_Char('P', 0x70, 0, 4);
    EXPECT_EQ(screen_.Cursor_Column(), 3);
    Display_Put_Char_Advance('Q', 0x70, 0, 4);
    EXPECT_EQ(screen_.Cursor_Column(), 4);
    // The mark passed with a character belongs to that cell only and does not become the current
    // mark byte.
    EXPECT_EQ(Display_Get_Mark_Byte(), 0);
    // The advance form moved on to column 4, so the cursor has to return before the cell can be
    // read.
    Display_Set_Cursor(3, 1);
    uint32_t attribute = 0;
    // Starts with a value the call cannot leave in place unnoticed, since 0 is expected.
    uint8_t double_byte = 9;
    uint8_t mark = 0;
    EXPECT_EQ(Display_Read_Cell_At_Cursor(&attribute, &double_byte, &mark),
              static_cast<uint32_t>('Q'));
    EXPECT_EQ(attribute, 0x70u);
    EXPECT_EQ(double_byte, 0);
    EXPECT_EQ(mark, 4);

    // A double-byte character goes one column left of the cursor, high byte first.
    Display_Set_Cursor(8, 1);
    Display_Put_Char_Advance(0x8140, 7, 1, 0);
    const DisplayTextFields t = screen_.Texts().back();
    EXPECT_EQ(t.column, 7u);
    EXPECT_EQ(t.count, 2u);
    EXPECT_EQ(t.text_type, 4u);
    // Plain char may be signed, and 0x81 would then compare as a negative number without the cast.
    EXPECT_EQ(static_cast<uint8_t>(t.text[0]), 0x81);
    EXPECT_EQ(static_cast<uint8_t>(t.text[1]), 0x40);
    EXPECT_EQ(screen_.Cursor_Column(), 9);

    Display_Clear_Screen();
    EXPECT_EQ(screen_.Row_Text(1, 0), "");
    EXPECT_EQ(screen_.Cursor_Column(), 0);
    const std::vector<uint32_t> types = screen_.Applied_Types();
    ASSERT_GE(types.size(), 2u);
    // Looks at the end of the list only, so the many messages before the clearing do not matter.
    // Type 5 comes first and type 3 after it.
    EXPECT_THAT(std::vector<uint32_t>(types.end() - 2, types.end()), ElementsAre(5, 3));
}

TEST_F(ScreenOutputTest, ScrollBarsOnlyForKnownBarsAndShows) {
    // Each refused case has just one bad value: bar 2 comes with the good show 5, and show 4 with
    // the good bar 1.
    const struct {
        int bar;
        int show;
        bool sent;
    } cases[] = {{0, 5, true}, {1, 0, true}, {3, 5, true}, {2, 5, false}, {1, 4, false}};
    for (const auto& c : cases) {
        screen_.Clear_Applied();
        Display_Show_Scroll_Bar(c.bar, c.show);
        EXPECT_EQ(screen_.Applied().size(), c.sent ? 1u : 0u) << c.bar << "/" << c.show;
    }
}

TEST_F(ScreenOutputTest, PresentationSpaceSize) {
    g_tile_cmds = 0;
    Pspace_Set_Tile_Cmd_Handler([] { ++g_tile_cmds; });
    // Set once for the whole table, so the order of the cases counts: the first leaves it set, the
    // second clears it, and the third starts with it already clear.
    Screen_Set_Pspace_Pending(true);
    struct Case {
        int columns;
        int rows;
        int kept_columns;
        int kept_rows;
        bool rows_exceed;
        bool cols_exceed;
        bool pending_after;
    };
    // The kept size is held between the last indices (79 and 23) and the largest size (132 x 28).
    // The exceed flags look at the screen size instead: 100 columns are kept whole yet exceed 80,
    // while 24 rows do not exceed 24.
    const Case cases[] = {
        {200, 40, 132, 28, true, true, true},
        {10, 5, 79, 23, false, false, false},  // never below the last indices
        {100, 24, 100, 24, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows);
        port_.Take();
        EXPECT_EQ(Pspace_Set_Size(c.columns, c.rows), 0);
        int columns = 0;
        int rows = 0;
        Pspace_Get_Size(&columns, &rows);
        EXPECT_EQ(columns, c.kept_columns);
        EXPECT_EQ(rows, c.kept_rows);
        EXPECT_EQ(Pspace_Rows_Exceed(), c.rows_exceed);
        EXPECT_EQ(Pspace_Cols_Exceed(), c.cols_exceed);
        EXPECT_EQ(Screen_Pspace_Pending(), c.pending_after);
        Take_Frame();
        EXPECT_EQ(Frame(UWM_MENU_CMD_159).size(), c.rows_exceed ? 1u : 0u);
        EXPECT_EQ(Frame(UWM_MENU_SHOW).size(), c.cols_exceed ? 1u : 0u);
        EXPECT_EQ(Frame(UWM_SYSTEM_MAXIMIZE).size(), 1u);
        // The log names the size that was asked for, not the one kept after clamping.
        const std::string line = "presentation space (cols x rows): " + std::to_string(c.columns) +
                                 "x" + std::to_string(c.rows);
        EXPECT_THAT(Log(), HasSubstr(line));
    }
    EXPECT_TRUE(Screen_Pspace_Set());
    // One call for each size set, also for the one that fits the screen.
    EXPECT_EQ(g_tile_cmds, 3);

    // Goes to 80 x 24 and drops the column flag that the last case had left set.
    Pspace_Reset();
    int columns = 0;
    int rows = 0;
    Pspace_Get_Size(&columns, &rows);
    EXPECT_EQ(columns, 80);
    EXPECT_EQ(rows, 24);
    EXPECT_FALSE(Pspace_Rows_Exceed());
    EXPECT_FALSE(Pspace_Cols_Exceed());
    // The handler outlives the test, and later size changes must not reach it.
    Pspace_Set_Tile_Cmd_Handler(nullptr);
}

TEST(PresentationSpaceStart, FollowsTheGeometryDefaults) {
    int columns = 0;
    int rows = 0;
    Pspace_Get_Size(&columns, &rows);
    EXPECT_EQ(columns, Screen_Geometry_Defaults().pspace_start.cols);
    EXPECT_EQ(rows, Screen_Geometry_Defaults().pspace_start.rows);
}

TEST_F(ScreenOutputTest, LocalScreenOpensOverTheHostScreenAndRestoresIt) {
    Set_Screen_Size(8, 30);  // a small session
    Screen_Set_Size_Change_Pending(true);
    Screen_Set_Status_Flag(3);
    Screen_Set_Gui_Active(true);
    Screen_Set_Gui_Allowed(true);
    Screen_Set_Gui_Active_Copy(true);
    Screen_Set_Key_Bar_Shown(true);
    Display_Write_At(0, 0, "host", 7);
    Display_Set_Cursor(12, 5);
    Display_Set_Cursor_Visible(1);
    port_.Take();

    LocalScreen ls{};
    ls.page = 1;
    ls.box = 1;
    // The caller notes the session size before opening, because opening raises 8 x 30 to 10 x 40.
    // The saved_ fields are filled by the opening itself.
    ls.session_rows = Screen_Session_Rows();
    ls.session_columns = Screen_Session_Cols();
    Display_Open_Local_Screen(&ls, "[ Local ]");
    EXPECT_EQ(screen_.Active_Page(), 1);
    EXPECT_EQ(Display_Get_Active_Page(), 1);
    EXPECT_FALSE(screen_.Caret());
    EXPECT_TRUE(screen_.Box_State().shown);
    EXPECT_EQ(screen_.Box_State().title, "[ Local ]");
    // The box follows the size noted by the caller, not the raised one: right is 30 - 1 and bottom
    // is 8 - 2.
    EXPECT_EQ(screen_.Box_State().area.right, 29u);
    EXPECT_EQ(screen_.Box_State().area.bottom, 6u);
    EXPECT_EQ(Screen_Session_Rows(), 10);
    EXPECT_EQ(Screen_Session_Cols(), 40);
    // Cleared only after it was saved in the record, from which closing brings back the 3.
    EXPECT_EQ(Screen_Status_Flag(), 0);
    EXPECT_FALSE(Screen_Gui_Active());
    EXPECT_EQ(ls.saved_page, 0);
    EXPECT_EQ(ls.saved_column, 12);
    EXPECT_EQ(ls.saved_row, 5);
    EXPECT_EQ(ls.saved_cursor_visible, 1);
    EXPECT_EQ(ls.saved_status, 3);
    Take_Frame();
    EXPECT_THAT(Frame(UWM_RECALCULATE_SCREEN_SIZE), ElementsAre(std::pair<WPARAM, LPARAM>{0, 0}));
    EXPECT_THAT(Frame(UWM_EXTKEYS_STATE), ElementsAre(std::pair<WPARAM, LPARAM>{0, 0}));
    EXPECT_THAT(Frame(UWM_CLIENT_SCREEN_SIZE_EVENT), ElementsAre(std::pair<WPARAM, LPARAM>{1, 0}));
    EXPECT_EQ(clock_.Slept_Ms(), 50u);

    Display_Write_At(2, 3, "local text", 7);
    EXPECT_EQ(screen_.Row_Text(3, 1), "  local text");
    EXPECT_EQ(screen_.Row_Text(0, 0), "host");

    Display_Close_Local_Screen(&ls);
    EXPECT_EQ(screen_.Active_Page(), 0);
    EXPECT_EQ(Display_Get_Active_Page(), 0);
    EXPECT_EQ(screen_.Cursor_Column(), 12);
    EXPECT_EQ(screen_.Cursor_Row(), 5);
    EXPECT_TRUE(screen_.Caret());
    EXPECT_FALSE(screen_.Box_State().shown);
    // Closing leaves the local page blank, so its text cannot show up when the page is used again.
    EXPECT_EQ(screen_.Text(1), "");
    EXPECT_EQ(screen_.Row_Text(0, 0), "host");
    EXPECT_EQ(Screen_Session_Rows(), 8);
    EXPECT_EQ(Screen_Session_Cols(), 30);
    EXPECT_EQ(Screen_Status_Flag(), 3);
    EXPECT_TRUE(Screen_Gui_Active());
    Take_Frame();
    // Page 1 asks for the re-layout with 3.
    EXPECT_THAT(Frame(UWM_RECALCULATE_SCREEN_SIZE), ElementsAre(std::pair<WPARAM, LPARAM>{1, 3}));
    EXPECT_THAT(Frame(UWM_EXTKEYS_STATE), ElementsAre(std::pair<WPARAM, LPARAM>{1, 0}));

    // Closing a local screen that is not the shown page changes nothing.
    screen_.Clear_Applied();
    Display_Close_Local_Screen(&ls);
    EXPECT_THAT(screen_.Applied_Types(), ElementsAre());
}

TEST_F(ScreenOutputTest, LocalScreenWithoutBoxOrSizeChange) {
    Screen_Set_Box_Enabled(false);
    Screen_Set_Touch_Keyboard_Shown(true);
    LocalScreen ls{};
    ls.page = 4;
    ls.box = 1;  // asked for, but the display draws no boxes
    ls.session_rows = 24;
    ls.session_columns = 80;
    Display_Open_Local_Screen(&ls, "t");
    EXPECT_FALSE(screen_.Box_State().shown);
    EXPECT_EQ(ls.touch_keyboard_shown, 1);
    Display_Close_Local_Screen(&ls);
    Take_Frame();
    // The messages of opening and closing are counted together here, as nothing was taken in
    // between.
    EXPECT_EQ(Frame(UWM_TOUCH_KEYBOARD_SYNC).size(), 1u);
    EXPECT_THAT(Frame(UWM_SYSTEM_MAXIMIZE), ElementsAre(std::pair<WPARAM, LPARAM>{1, 1}));
    EXPECT_THAT(Frame(UWM_RECALCULATE_SCREEN_SIZE), ElementsAre(std::pair<WPARAM, LPARAM>{1, 3}));
    EXPECT_EQ(Screen_Session_Rows(), 24);

    // The local area is blanked inside the box.
    screen_.Clear_Applied();
    Display_Clear_Local_Area();
    const DisplayMsg m = screen_.Applied().at(0);
    EXPECT_EQ(m.type, DISPLAY_MSG_SCROLL_REGION);
    // Blanks by scrolling: rows 3 to 21 are 19 rows, and moving them by 19 lines leaves none of
    // the old text. Columns 1 to 78 spare the frame at 0 and 79.
    EXPECT_THAT((std::vector<uint32_t>{m.scroll.top, m.scroll.left, m.scroll.bottom, m.scroll.right,
                                       m.scroll.lines, m.scroll.attribute}),
                ElementsAreArray({3u, 1u, 21u, 78u, 19u, 7u}));
}

TEST(ScreenExpandSpaces, RunLengthExpansionIsBounded) {
    struct Case {
        std::string source;
        size_t capacity;
        std::string expected;
    };
    // 0xFE and a count stand for that many spaces. The first literal is split because a B right
    // after \x03 would be read as part of the hex escape. The capacity includes the ending zero,
    // so 10 leaves 9 spaces and 4 leaves "abc". The last source needs its length given, as it
    // holds a zero byte.
    const Case cases[] = {
        {"A\xFE\x03"
         "B",
         64, "A   B"},
        {"\xFE", 64, ""},  // a count byte is missing
        {"ab\xFE", 64, "ab"},
        {"\xFE\xFF", 10, "         "},  // cut to the capacity
        {"abcdef", 4, "abc"},
        {std::string("\xFE\x00x", 3), 64, "x"},
    };
    for (const Case& c : cases) {
        // Left unset on purpose of the check: a missing ending zero would spoil the string built
        // from it.
        char out[64];
        const int n = Screen_Expand_Spaces(reinterpret_cast<const uint8_t*>(c.source.data()),
                                           static_cast<int>(c.source.size()), out, c.capacity);
        EXPECT_EQ(std::string(out), c.expected) << c.source;
        EXPECT_EQ(n, static_cast<int>(c.expected.size()));
    }
    char out[4] = "xyz";
    EXPECT_EQ(Screen_Expand_Spaces(nullptr, 3, out, sizeof(out)), 0);
    EXPECT_EQ(Screen_Expand_Spaces(reinterpret_cast<const uint8_t*>("a"), 1, nullptr, 4), 0);
}
