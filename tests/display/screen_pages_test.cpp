/*
 * Checks the screen model that keeps the text, colours and marks of several pages along with
 * cursor, box and blink phase. The Write helper sends host bytes through the same message and unit
 * conversion as the view, then hands them to pages_, whose cells and returned outcome are
 * compared. Notices to other windows are caught by port_, and log lines by the base fixture.
 * Connection, configuration, engine link and GUI flags are process-wide, so tests switch them in a
 * set order and put them back. The last test replays the messages applied by the fake screen into
 * a fresh model and expects the same pages.
 */
#include "display/screen_pages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "basecode/color_table.h"
#include "basecode/config_load.h"
#include "basecode/engine_link.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "basecode/unicode.h"
#include "display/host_data.h"
#include "display/screen_output.h"
#include "engine/client_thread.h"
#include "platform/ui_messages.h"
#include "support/fake_screen.h"
#include "support/fresh_mailboxes.h"
#include "support/logged_test.h"
#include "support/recording_window_port.h"
#include "support/test_device_platform.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// COLORREF keeps red in the lowest byte and blue in the third, so 0xFF0000 is blue and 0x0000FF
// red.
constexpr COLORREF White = 0xFFFFFF;
constexpr COLORREF Black = 0x000000;
// Colour-table defaults of entries 1 (blue) and 2 (green).
constexpr COLORREF Blue = 0xFF0000;
constexpr COLORREF Green = 0x00FF00;

// Says whether a host menu covers the host screen.
struct MenuLink : EngineLink {
    bool shown = false;
    // Answers from the current value, so a test can put the menu up or take it down between two
    // writes.
    bool Host_Menu_Active() override { return shown; }
};

// Sets up a connectionless 24 x 80 screen, white on black, and undoes the process-wide state that
// its tests touch.
class ScreenPagesTest : public LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        // The link is a plain pointer to a member of this fixture, so TearDown has to take it back
        // before menu_ is gone.
        Set_Engine_Link(&menu_);
        pages_.Set_Size(24, 80);
        pages_.Set_Default_Colors(White, Black);
        Display_Set_Host_Data_Options(HostDataOptions{500, 0, 4});
    }
    void TearDown() override {
        Client_Set_Connected(false);
        Set_Engine_Link(nullptr);
        Screen_Set_Pspace_Set(false);
        // Puts back the value read when the fixture was built, which was before any test could
        // change it.
        Screen_Restore_Buffer_Update(buffer_update_);
        Screen_Set_Gui_Active(false);
        Screen_Set_Server_Colours(ServerScreenColors{});
        LoggedTest::TearDown();
    }

    // Writes host bytes (text types 1 and 2) or units (3..6) as the view hands them on.
    WriteOutcome Write(uint32_t row, uint32_t column, const std::string& bytes,
                       uint32_t attribute = 7, uint32_t type = TEXT_TYPE_STAY, uint8_t mark = 0) {
        DisplayMsg msg = Display_Msg_Text(row, column, static_cast<uint32_t>(bytes.size()),
                                          bytes.data(), attribute, type, mark);
        // The count that comes back is handed on unchanged. For the two-byte types it counts
        // bytes, not filled units, and Write_Text expects it that way.
        char16_t units[DISPLAY_TEXT_MAX];
        const int count = Display_Msg_Text_Units(msg.text, units, DISPLAY_TEXT_MAX);
        return pages_.Write_Text(row, column, count, units, attribute, type, mark);
    }
    std::string Row_Text(int row, int page = 0) const {
        std::string text;
        for (int c = 0; c < pages_.Cols(); ++c) {
            const ScreenCell cell = pages_.Cell(page, row, c);
            // The second half of a double-byte character holds no character of its own, so it adds
            // nothing and the string gets shorter than the columns covered.
            if (cell.double_byte != 0 && cell.character == 0) continue;
            text += cell.character <= 0xFF ? static_cast<char>(cell.character) : '?';
        }
        // For a blank row nothing is found, and npos + 1 wraps to 0, so the whole string is
        // erased.
        return text.erase(text.find_last_not_of(' ') + 1);
    }
    std::vector<RecordedMessage> Posted(uint32_t msg) {
        std::vector<RecordedMessage> out;
        // Taking empties the port, and messages with other numbers are lost with it. A test can
        // therefore ask for only one number after a step.
        for (RecordedMessage& m : port_.Take())
            if (m.msg == msg) out.push_back(std::move(m));
        return out;
    }

    FreshMailboxes mailboxes_;
    RecordingWindowPort port_;
    ScreenPages pages_;
    MenuLink menu_;
    // Read during construction, ahead of SetUp; the optional keeps the state "not set" apart from
    // false.
    const std::optional<bool> buffer_update_ = Screen_Buffer_Update_Set();
};

// ---- Text and colours ----

TEST_F(ScreenPagesTest, AttributesDecodeToColours) {
    struct Case {
        uint32_t attribute;
        COLORREF fg;
        COLORREF bg;
    };
    // After 0xFB the low byte holds two table entries, the background in its high digit and the
    // foreground in its low one. 0xFB12 is thus entry 1 behind entry 2. The other values only
    // choose between the default colours and their reverse.
    const Case cases[] = {
        {7, White, Black},             // normal
        {0x70, Black, White},          // reverse video
        {0x1B70, Black, White},        // the reverse escape
        {0x1B07, White, Black},        // the normal escape
        {0x42, White, Black},          // anything else is normal
        {0xFB12, Green, Blue},         // pair: foreground of entry 2, background of entry 1
        {0xFB47, 0xFFFFFF, 0x0000FF},  // white (7) on red (4)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        ASSERT_TRUE(Write(3, 0, "ab", c.attribute).stored);
        EXPECT_EQ(pages_.Cell(0, 3, 1).foreground, c.fg);
        EXPECT_EQ(pages_.Cell(0, 3, 1).background, c.bg);
    }
}

// The server colours apply while four things hold: connected, host page shown, no host menu over
// it, and a colour display. The steps switch one condition, write a fresh cell, and put the
// condition back before the next.
TEST_F(ScreenPagesTest, ServerColoursReplaceThePairOnTheShownHostScreen) {
    Screen_Set_Server_Colours(ServerScreenColors{true, 0x111111, 0x222222});
    Write(0, 0, "a", 7);
    EXPECT_EQ(pages_.Cell(0, 0, 0).background, Black) << "not while offline";
    pages_.Set_Connected(true);
    Write(0, 0, "a", 7);
    Write(0, 1, "b", 0x70);
    // As a pair this would mean entry 7, white, as background. The server colours take its place
    // and keep their order, unlike for 0x70 one line up.
    Write(0, 2, "c", 0xFB70);
    EXPECT_EQ(pages_.Cell(0, 0, 0).background, 0x222222u);
    EXPECT_EQ(pages_.Cell(0, 0, 1).background, 0x111111u) << "reverse video reverses them";
    EXPECT_EQ(pages_.Cell(0, 0, 2).background, 0x222222u) << "a pair is never reversed";
    menu_.shown = true;  // a host menu covers the host screen
    Write(0, 3, "d", 7);
    EXPECT_EQ(pages_.Cell(0, 0, 3).background, Black);
    menu_.shown = false;
    pages_.Set_Colour_Capable(false);
    Write(0, 4, "e", 7);
    EXPECT_EQ(pages_.Cell(0, 0, 4).background, Black);
    pages_.Set_Colour_Capable(true);
    pages_.Set_Connected(false);
    Write(0, 5, "f", 7);
    EXPECT_EQ(pages_.Cell(0, 0, 5).background, Black) << "nor after the session";
}

TEST_F(ScreenPagesTest, WritesAreCutAtTheRowEndAndMoveTheCursorByType) {
    // Five cells are left from column 75, so half of the ten characters is dropped and nothing
    // wraps to row 3. The cut is left to the sender, which sends a chunk for each row.
    const WriteOutcome out = Write(2, 75, "0123456789", 7, TEXT_TYPE_MOVE, MARK_ITALIC);
    EXPECT_TRUE(out.stored);
    EXPECT_EQ(out.cells, 5);
    EXPECT_TRUE(out.move_cursor);
    EXPECT_EQ(Row_Text(2), std::string(75, ' ') + "01234");
    EXPECT_EQ(Row_Text(3), "");
    EXPECT_EQ(pages_.Cell(0, 2, 79).mark, MARK_ITALIC);
    EXPECT_FALSE(Write(2, 0, "x", 7, TEXT_TYPE_STAY).move_cursor);
    // A column equal to the width writes no cell but is no error.
    const WriteOutcome behind = Write(4, 80, "zz", 7, TEXT_TYPE_MOVE);
    EXPECT_TRUE(behind.stored);
    EXPECT_EQ(behind.cells, 0);
}

// A write says which of its cells now differ from what the page held: text, colours or
// marks; spans closer than the gap are one, and past the last span the rest joins it.
TEST_F(ScreenPagesTest, WritesReportTheCellsTheyChanged) {
    // Only the first changed_count entries are filled; end is one past the last changed cell.
    const auto spans = [](const WriteOutcome& out) {
        std::vector<std::pair<int, int>> v;
        for (int i = 0; i < out.changed_count; ++i)
            v.emplace_back(out.changed[static_cast<size_t>(i)].first,
                           out.changed[static_cast<size_t>(i)].end);
        return v;
    };
    using Spans = std::vector<std::pair<int, int>>;
    // The lines from here on build on one another: the row as left by one write is what the next
    // is compared with.
    EXPECT_EQ(spans(Write(1, 10, "abcdefghij")), (Spans{{10, 20}})) << "blank cells written";
    EXPECT_EQ(spans(Write(1, 10, "abcdefghij")), Spans{}) << "the same text again";
    // Columns 11 and 13 differ and 12 does not. A gap of one cell is too small to split, so one
    // span covers all three.
    EXPECT_EQ(spans(Write(1, 10, "aXcXefghij")), (Spans{{11, 14}})) << "a gap of one joins";
    // Against the row before, column 11 goes back to b, the X in 13 stays, and 19 turns to Y.
    // Seven equal cells lie between the two changes, enough for two spans.
    EXPECT_EQ(spans(Write(1, 10, "abcXefghiY")), (Spans{{11, 12}, {19, 20}}));
    EXPECT_EQ(spans(Write(1, 10, "abcXefghiY", 0x70)), (Spans{{10, 20}})) << "colours";
    EXPECT_EQ(spans(Write(1, 10, "abcXefghiY", 0x70, TEXT_TYPE_STAY, MARK_BOLD)), (Spans{{10, 20}}))
        << "marks";
    // Ten cells change, at 0, 4 and so on up to 36, with three equal cells between them, which is
    // enough to keep them apart. Seven spans go out alone; the eighth starts at 28 and takes in
    // the changes at 32 and 36, so it ends at 37.
    std::string every_fourth(40, '-');
    Write(2, 0, every_fourth);
    for (size_t i = 0; i < every_fourth.size(); i += 4)
        every_fourth[i] = '+';
    const Spans many = spans(Write(2, 0, every_fourth));
    ASSERT_EQ(many.size(), static_cast<size_t>(WRITE_CHANGED_SPANS_MAX));
    EXPECT_EQ(many.front(), std::make_pair(0, 1));
    EXPECT_EQ(many.back(), std::make_pair(28, 37)) << "the rest joins the last span";
}

// Over many random writes on the widest page (runs across 64 columns, every text type, a few
// looks and characters so that cells often stay the same), the spans a write reports are the
// ones its row's cells before and after give.
TEST_F(ScreenPagesTest, ReportedSpansMatchTheRowBeforeAndAfter) {
    pages_.Set_Size(SCREEN_MAX_ROWS, SCREEN_MAX_COLS);
    // A fixed seed makes a failing round come back on the next run, so its number in the message
    // is of use.
    std::mt19937 random(4242);
    const auto pick = [&random](int below) {
        return static_cast<int>(random() % static_cast<uint32_t>(below));
    };
    const uint32_t types[] = {TEXT_TYPE_STAY,      TEXT_TYPE_MOVE,      TEXT_TYPE_DBCS_STAY,
                              TEXT_TYPE_DBCS_MOVE, TEXT_TYPE_WIDE_STAY, TEXT_TYPE_WIDE_MOVE};
    for (int round = 0; round < 4000; ++round) {
        // Three rows for 4000 rounds mean that writes mostly land on text from earlier rounds,
        // where some cells stay equal.
        const int row = pick(3);
        // The width itself can come up too: a legal start that writes no cell.
        const int column = pick(SCREEN_MAX_COLS + 1);
        // At least one unit, since an empty text is refused. The longest runs are more than twice
        // the width, so the two-byte types also get cut at the row end.
        std::vector<char16_t> units(static_cast<size_t>(1 + pick(2 * SCREEN_MAX_COLS + 8)));
        for (char16_t& unit : units)
            unit = static_cast<char16_t>(u'a' + pick(3));
        const uint32_t attribute = pick(4) == 0 ? 0x70 : 7;
        const uint8_t mark = pick(5) == 0 ? MARK_BOLD : 0;
        std::vector<ScreenCell> before(SCREEN_MAX_COLS);
        std::vector<ScreenCell> after(SCREEN_MAX_COLS);
        // Has to be read before the write, as the model keeps no older state to compare with.
        ASSERT_TRUE(pages_.Copy_Row(0, row, before.data()));
        const WriteOutcome out =
            pages_.Write_Text(static_cast<uint32_t>(row), static_cast<uint32_t>(column),
                              static_cast<int>(units.size()), units.data(), attribute,
                              types[pick(6)], mark);
        ASSERT_TRUE(pages_.Copy_Row(0, row, after.data()));
        std::vector<std::pair<int, int>> expected;
        for (int c = 0; c < SCREEN_MAX_COLS; ++c) {
            // Compares whole cells, so a new colour or mark counts as a change just like a new
            // character.
            if (before[static_cast<size_t>(c)] == after[static_cast<size_t>(c)]) continue;
            // A change outside the run that the write reports would mean that it touched cells it
            // does not own up to.
            ASSERT_GE(c, out.column) << "round " << round;
            ASSERT_LT(c, out.column + out.cells) << "round " << round;
            // Builds the expected spans by plain scanning. A changed cell extends the last span if
            // too few equal cells lie between or no more spans are allowed; otherwise it opens a
            // new one. An adjacent cell has a gap of 0 and so joins.
            if (!expected.empty() &&
                (c - expected.back().second < WRITE_CHANGED_GAP_MIN ||
                 expected.size() == static_cast<size_t>(WRITE_CHANGED_SPANS_MAX))) {
                expected.back().second = c + 1;
            } else {
                expected.emplace_back(c, c + 1);
            }
        }
        std::vector<std::pair<int, int>> reported;
        for (int i = 0; i < out.changed_count; ++i)
            reported.emplace_back(out.changed[static_cast<size_t>(i)].first,
                                  out.changed[static_cast<size_t>(i)].end);
        ASSERT_EQ(reported, expected) << "round " << round << " column " << column << " cells "
                                      << out.cells;
    }
}

TEST_F(ScreenPagesTest, RowsAndColumnsOutsideTheScreenAreRefused) {
    EXPECT_FALSE(Write(24, 0, "x").stored);
    EXPECT_FALSE(Write(0, 81, "x").stored);
    // What -1 becomes as an unsigned row: it must be refused and not wrap round to a valid index.
    EXPECT_FALSE(Write(0xFFFFFFFF, 0, "x").stored);
    EXPECT_FALSE(Write(0, 0, "").stored);
    EXPECT_FALSE(pages_.Write_Text(0, 0, 3, nullptr, 7, TEXT_TYPE_STAY, 0).stored);
    const char16_t unit = u'q';
    // The first 7 is the attribute and the second the text type; types run from 1 to 6.
    EXPECT_FALSE(pages_.Write_Text(0, 0, 1, &unit, 7, 7, 0).stored) << "unknown text type";
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("e=400, err [0-24]: row=24"));
    EXPECT_THAT(log, HasSubstr("e=400, err [0-80]: col=81"));
    EXPECT_EQ(Row_Text(0), "");
}

TEST_F(ScreenPagesTest, DoubleByteAndWideTexts) {
    // Two double-byte characters cover columns 0..3, plain text follows.
    const WriteOutcome dbcs =
        Write(1, 0, std::string("\x82\xA0\x82\xA2", 4), 7, TEXT_TYPE_DBCS_MOVE);
    // Four bytes are two characters, and each takes two columns, so cells equals the byte count
    // here.
    EXPECT_EQ(dbcs.cells, 4);
    EXPECT_TRUE(dbcs.move_cursor);
    Write(1, 4, "ok");
    EXPECT_EQ(pages_.Cell(0, 1, 0).character, 0x82A0);
    // The character sits in the left cell as one value, lead byte first, and the right cell holds
    // 0.
    EXPECT_EQ(pages_.Cell(0, 1, 1).character, 0);
    EXPECT_EQ(pages_.Cell(0, 1, 2).character, 0x82A2);
    // Starts at 9 so that the 0 expected below can come only from the call.
    uint8_t double_byte = 9;
    EXPECT_EQ(pages_.Display_Read_Cell(0, 1, 4, nullptr, &double_byte, nullptr), 'o');
    EXPECT_EQ(double_byte, 0);
    EXPECT_EQ(pages_.Display_Read_Cell(0, 1, 2, nullptr, &double_byte, nullptr), 0x82A2u);
    EXPECT_EQ(double_byte, 1);
    EXPECT_FALSE(Write(2, 0, std::string("\x82\xA0", 2), 7, TEXT_TYPE_DBCS_STAY).move_cursor);

    // One 16-bit character a cell, cut at the row's end.
    const WriteOutcome wide =
        Write(3, 78, std::string("\x04\x10\x04\x11\x04\x12", 6), 7, TEXT_TYPE_WIDE_MOVE);
    // Three characters were sent from column 78 and two fit. Unlike the double-byte types, a wide
    // character takes a single cell and is not flagged as double.
    EXPECT_EQ(wide.cells, 2);
    EXPECT_EQ(pages_.Cell(0, 3, 78).character, 0x0410);
    EXPECT_EQ(pages_.Cell(0, 3, 79).character, 0x0411);
    EXPECT_EQ(pages_.Cell(0, 3, 79).double_byte, 0);
}

TEST_F(ScreenPagesTest, HostCharacterMapAppliesToSingleBytesAndReadsBack) {
    // This is the client's own connection state, which turns the host character map on;
    // pages_.Set_Connected is a separate switch and stays off here.
    Client_Set_Connected(true);  // host code page in use on page 0
    Write(0, 0, "\xB3|");
    EXPECT_EQ(pages_.Cell(0, 0, 0).character, 0x2502);  // box drawing, code page 437
    uint32_t attribute = 0;
    // Reading maps the stored 0x2502 back to the host's byte, so callers get what the host sent,
    // not what is drawn.
    EXPECT_EQ(pages_.Display_Read_Cell(0, 0, 0, &attribute, nullptr, nullptr), 0xB3u);
    EXPECT_EQ(pages_.Display_Read_Cell(0, 0, 1, nullptr, nullptr, nullptr), '|');
    // White on black: the first entries with those colours are 7 and 0.
    EXPECT_EQ(attribute, 0xFB07u);
    Write(0, 2, "x", 0xFB12);
    // Read_Cell takes the column before the row, while Display_Read_Cell above takes the row
    // first; this reads row 0, column 2.
    EXPECT_EQ(pages_.Read_Cell(0, 2, 0, &attribute, nullptr, nullptr), 'x');
    EXPECT_EQ(attribute, 0xFB12u);
    uint8_t mark = 9;
    // Column 80 is outside, so the call returns 0 and also zeroes the outputs, which replaces the
    // 9. A page that does not exist gives 0 as well, and null outputs are accepted.
    EXPECT_EQ(pages_.Read_Cell(0, 80, 0, &attribute, nullptr, &mark), 0u);
    EXPECT_EQ(attribute, 0u);
    EXPECT_EQ(mark, 0);
    EXPECT_EQ(pages_.Read_Cell(9, 0, 0, nullptr, nullptr, nullptr), 0u);
}

TEST_F(ScreenPagesTest, TextUnitsAsTheViewBuildsThem) {
    DisplayMsg msg = Display_Msg_Text(0, 0, 5, "\x12\x34\x56\x78\x9A", 7, TEXT_TYPE_WIDE_STAY, 0);
    char16_t units[DISPLAY_TEXT_MAX] = {};
    // The fifth byte has no partner and is dropped. The count of 4 is in bytes although only two
    // units are filled.
    EXPECT_EQ(Display_Msg_Text_Units(msg.text, units, DISPLAY_TEXT_MAX), 4);
    EXPECT_EQ(units[0], 0x1234);
    EXPECT_EQ(units[1], 0x5678);
    // The length is passed as 3 because the text holds a zero byte. 0xFF must arrive as 255, not
    // widened from a negative char.
    msg = Display_Msg_Text(0, 0, 3, "\xFF\x00z", 7, TEXT_TYPE_STAY, 0);
    EXPECT_EQ(Display_Msg_Text_Units(msg.text, units, DISPLAY_TEXT_MAX), 3);
    EXPECT_EQ(units[0], 0xFF);
    EXPECT_EQ(units[1], 0);
    EXPECT_EQ(units[2], 'z');
}

TEST_F(ScreenPagesTest, EveryCellOfARunOfAnyLengthTakesItsCharacterAndLook) {
    // Lengths across the blocks the writers take at once (4 cells, 8 and 16 bytes) and their
    // remainders; high bytes stay themselves (unconnected, nothing is mapped).
    for (int n = 1; n <= 21; ++n) {
        SCOPED_TRACE(n);
        // Wipes the run of the round before, so the cells beside the new run are known to be dots
        // in the default look.
        Write(5, 0, std::string(80, '.'));
        std::string bytes;
        for (int i = 0; i < n; ++i)
            bytes += static_cast<char>(i % 2 == 0 ? 0x41 + i : 0xE0 + i);
        EXPECT_EQ(Write(5, 3, bytes, 0xFB12, TEXT_TYPE_STAY, MARK_BOLD).cells, n);
        for (int i = 0; i < n; ++i) {
            const ScreenCell cell = pages_.Cell(0, 5, 3 + i);
            EXPECT_EQ(cell.character, static_cast<uint8_t>(bytes[static_cast<size_t>(i)])) << i;
            EXPECT_EQ(cell.foreground, Green) << i;
            EXPECT_EQ(cell.background, Blue) << i;
            EXPECT_EQ(cell.mark, MARK_BOLD) << i;
            EXPECT_EQ(cell.double_byte, 0) << i;
        }
        // The cells around the run keep the look they had.
        for (const int column : {2, 3 + n}) {
            const ScreenCell cell = pages_.Cell(0, 5, column);
            EXPECT_EQ(cell.character, u'.') << column;
            EXPECT_EQ(cell.foreground, White) << column;
            EXPECT_EQ(cell.mark, 0) << column;
        }
    }
}

// ---- Cursor ----

TEST_F(ScreenPagesTest, CursorIsClampedToTheScreen) {
    struct Case {
        int32_t column;
        int32_t row;
        Point kept;
    };
    // The column may equal the width, where the cursor waits after a full row, but the row stops
    // at the last one, 23.
    const Case cases[] = {
        {5, 6, {5, 6}},
        {80, 23, {80, 23}},  // just behind the last column
        {1000, 1000, {80, 23}},
        {-3, -1, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pages_.Set_Cursor(c.column, c.row, false), c.kept);
        EXPECT_EQ(pages_.Get_Cursor(false), c.kept);
    }
    // Parks the cursor at the far corner first, since only a cursor outside the smaller screen can
    // show that shrinking moves it.
    pages_.Set_Cursor(1000, 1000, false);
    pages_.Set_Size(10, 40);
    EXPECT_EQ(pages_.Cursor(), (Point{40, 9})) << "a smaller screen pulls the cursor in";
}

TEST_F(ScreenPagesTest, CursorAnnouncesNewFieldsToSpeech) {
    pages_.Set_Connected(true);
    EXPECT_EQ(pages_.Notice_Mode(), 10);
    pages_.Set_Cursor(12, 3, true);
    // A routine cursor move is traced only under the speech debug mask, never as an error.
    EXPECT_THAT(Log(), Not(HasSubstr("UWM_VVOICE_FIND_FIELD")));
    // The tracing is on for one move only. The log was checked without it just before, so the
    // lines expected below come from the repeated move.
    const LoggerSettings saved = Logger_Get_Settings();
    LoggerSettings traced = saved;
    traced.debug_proto = DEBUG_SPEECH;
    Logger_Set_Settings(traced);
    // Leads to trace lines but to no second message, as the position is the one announced last.
    pages_.Set_Cursor(12, 3, true);  // same field again
    Logger_Set_Settings(saved);
    pages_.Set_Cursor(0, 5, true);   // column 0: no notice
    pages_.Set_Cursor(7, 4, false);  // not asked to
    const auto posted = Posted(UWM_VVOICE_FIND_FIELD);
    // Four moves give one message: the repeat, column 0 and the move that did not ask for a notice
    // add none.
    ASSERT_EQ(posted.size(), 1u);
    // The column goes in the higher byte and the row in the lower: 12 * 256 + 3 = 3075.
    EXPECT_EQ(posted[0].wparam, static_cast<WPARAM>(12 << 8 | 3));
    EXPECT_THAT(Log(), HasSubstr(":[d] screen_pages_write.cpp("));
    EXPECT_THAT(Log(), HasSubstr("), display: UWM_VVOICE_FIND_FIELD (12x3)"));
    EXPECT_THAT(Log(), HasSubstr("), display: UWM_VVOICE_FIND_FIELD NO CHANGE !!!"));
    EXPECT_THAT(Log(), Not(HasSubstr(":[e]")));
    pages_.Set_Connected(false);
    EXPECT_EQ(pages_.Notice_Mode(), 0);
}

// ---- Pages, scrolling, boxes ----

TEST_F(ScreenPagesTest, ScrollRegionMovesRowsUpAndBlanksTheBottom) {
    struct Case {
        uint32_t lines;
        std::vector<std::string> rows;  // rows 1..6 afterwards
    };
    // Row 2 takes the text from as many lines below, up to row 5. With 3 lines only r5 is left to
    // move; from 4 on nothing is left and the region blanks. 0 lines do not mean "no change": rows
    // 2 to 4 are blanked and row 5 stays. Rows 1 and 6 lie outside.
    const Case cases[] = {
        {1, {"r1", "r3", "r4", "r5", "", "r6"}}, {3, {"r1", "r5", "", "", "", "r6"}},
        {4, {"r1", "", "", "", "", "r6"}},       {100, {"r1", "", "", "", "", "r6"}},
        {0, {"r1", "", "", "", "r5", "r6"}},  // rows top..bottom-1 blank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Writes the rows anew, as the case before has moved or blanked them.
        for (int r = 1; r <= 6; ++r)
            Write(static_cast<uint32_t>(r), 0, std::string("r").append(std::to_string(r)));
        ASSERT_TRUE(pages_.Scroll_Region(2, 0, 5, 79, c.lines));
        std::vector<std::string> rows;
        for (int r = 1; r <= 6; ++r)
            rows.push_back(Row_Text(r));
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(ScreenPagesTest, ScrollRegionIsClampedToThePage) {
    Write(22, 0, "abcdef");
    Write(23, 0, "ghijkl");
    // The order is top, left, bottom, right, lines. Only columns 2 and 3 move, so "ij" from row 23
    // lands between "ab" and "ef", and two blanks remain below.
    EXPECT_TRUE(pages_.Scroll_Region(22, 2, 500, 3, 1));  // bottom past the page, columns 2..3
    EXPECT_EQ(Row_Text(22), "abijef");
    EXPECT_EQ(Row_Text(23), "gh  kl");
    EXPECT_FALSE(pages_.Scroll_Region(5, 0, 4, 79, 1)) << "top below bottom";
    EXPECT_FALSE(pages_.Scroll_Region(0, 9, 3, 2, 1)) << "left right of right";
    // All values are clamped to the page, which leaves the single cell at row 23, column 79. The
    // text at the start of the row is therefore untouched.
    EXPECT_TRUE(pages_.Scroll_Region(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF));
    EXPECT_EQ(Row_Text(23), "gh  kl");
    EXPECT_EQ(pages_.Cell(0, 23, 79).character, u' ');
}

TEST_F(ScreenPagesTest, PagesSelectClearAndKeepTheHostScreen) {
    Write(0, 0, "host");
    pages_.Set_Cursor(4, 0, false);
    // A refused page leaves both the active page and the cursor as they were.
    EXPECT_FALSE(pages_.Select_Page(9));
    EXPECT_EQ(pages_.Active_Page(), 0);
    EXPECT_EQ(pages_.Cursor(), (Point{4, 0}));

    EXPECT_TRUE(pages_.Select_Page(3));
    Write(0, 0, "menu");
    EXPECT_EQ(Row_Text(0, 3), "menu");
    EXPECT_EQ(Row_Text(0, 0), "host") << "writes go to the active page";
    // Leaves page 3 and comes back, because it is the selection that blanks a local page. Page 0
    // still held its text while page 3 was active.
    EXPECT_TRUE(pages_.Select_Page(0));
    EXPECT_TRUE(pages_.Select_Page(3));
    EXPECT_EQ(Row_Text(0, 3), "") << "a local page starts blank";
    EXPECT_EQ(pages_.Cursor(), (Point{0, 0}));

    // Written in reverse so that the checks below prove that clearing resets the colours as well
    // as the character.
    Write(5, 5, "x", 0x70);
    const ClearOutcome out = pages_.Clear_Page(3, false);
    EXPECT_TRUE(out.active);
    const ScreenCell blank = pages_.Cell(3, 5, 5);
    EXPECT_EQ(blank.character, u' ');
    EXPECT_EQ(blank.mark, MARK_BOLD) << "blanks carry the bold mark of a bold font";
    EXPECT_EQ(blank.foreground, White);
    EXPECT_EQ(blank.background, Black);
    EXPECT_FALSE(pages_.Clear_Page(9, false).cleared);
    // Drawn clears show black before the rows take the defaults.
    const ClearOutcome drawn = pages_.Clear_Page(0, true);
    // Page 3 is still the active one, so clearing page 0 reports false here and does not touch
    // what is shown.
    EXPECT_FALSE(drawn.active);
    EXPECT_EQ(drawn.background, Black);
    EXPECT_EQ(pages_.Cell(0, 0, 0).character, u' ');
}

TEST_F(ScreenPagesTest, BoxesAreClampedAndKeepTheirOwnTitle) {
    std::string title = "Menu";
    EXPECT_TRUE(pages_.Draw_Box(title, DisplayRect{2, 1, 500, 300}));
    // Overwrites the caller's string; the box must go on showing the text it was given.
    title.assign("changed");
    BoxState box = pages_.Box();
    EXPECT_TRUE(box.shown);
    EXPECT_EQ(box.title, "Menu");
    EXPECT_EQ(box.area.right, 79u);
    EXPECT_EQ(box.area.bottom, 23u);
    // The order is left, top, right, bottom, and here left 10 lies beyond right 5. That cannot be
    // clamped into a box, so it is refused.
    EXPECT_FALSE(pages_.Draw_Box("x", DisplayRect{10, 1, 5, 3}));
    EXPECT_TRUE(pages_.Box().shown) << "a refused box leaves the kept one";
    // Returns the area after clamping, so 99 comes back as 79.
    const DisplayRect erased = pages_.Erase_Box(DisplayRect{0, 0, 99, 99});
    EXPECT_EQ(erased.right, 79u);
    EXPECT_FALSE(pages_.Box().shown);
    EXPECT_TRUE(pages_.Box().title.empty());
}

// ---- Notices and blinking ----

TEST_F(ScreenPagesTest, ScreenNoticesFollowModeSwitchesAndPage) {
    // Both switches are set so that single text notices are allowed. The connection is still off,
    // and that alone keeps the first notice back.
    Screen_Set_Pspace_Set(true);
    Screen_Set_Buffer_Update(false);
    pages_.Notify_Char_Changed('k', 5, 3);
    EXPECT_TRUE(Posted(UWM_VOICE_SCREEN_TEXT).empty()) << "no notices while offline";

    pages_.Set_Connected(true);
    Write(3, 5, "hello");
    auto texts = Posted(UWM_VOICE_SCREEN_UPDATE);
    ASSERT_EQ(texts.size(), 1u);
    // The length is in the third byte, the column in the second and the row in the lowest. Length
    // and column are both 5 here, so only the row would give away a swap.
    EXPECT_EQ(texts[0].lparam, static_cast<LPARAM>(5 << 16 | 5 << 8 | 3));
    EXPECT_EQ(static_cast<PayloadOf<std::u16string>*>(texts[0].payload.get())->value, u"hello");
    Write(3, 5, "h");
    EXPECT_TRUE(Posted(UWM_VOICE_SCREEN_UPDATE).empty()) << "one character goes as a change";

    pages_.Notify_Char_Changed('k', 5, 3);
    auto chars = Posted(UWM_VOICE_SCREEN_TEXT);
    ASSERT_EQ(chars.size(), 1u);
    // The same packing with length 1: 0x1, column 05, row 03.
    EXPECT_EQ(chars[0].lparam, 0x10503);
    EXPECT_EQ(static_cast<PayloadOf<std::u16string>*>(chars[0].payload.get())->value, u"k");

    // While the buffer update switch is off, a change of the whole screen posts nothing; texts are
    // told one by one instead.
    pages_.Notify_Screen_Changed();
    EXPECT_TRUE(Posted(UWM_VOICE_SCREEN_UPDATE).empty());
    Screen_Set_Buffer_Update(true);
    pages_.Notify_Screen_Changed();
    Write(3, 5, "hello");  // whole-screen notices replace the text notices
    // The one message is from Notify_Screen_Changed. The write after it would have made a second
    // if both kinds of notice were on together.
    EXPECT_EQ(Posted(UWM_VOICE_SCREEN_UPDATE).size(), 1u);
    pages_.Select_Page(2);
    pages_.Notify_Screen_Changed();
    EXPECT_TRUE(Posted(UWM_VOICE_SCREEN_UPDATE).empty()) << "only for the host screen";
}

TEST_F(ScreenPagesTest, BlinkingCellsAlternateAndStopWhenNoneBlink) {
    // With nothing to blink the step returns no cells and does not turn the phase, so the first
    // blink later starts from "on".
    EXPECT_TRUE(pages_.Blink_Step().empty());
    EXPECT_FALSE(pages_.Blink_Off_Phase());
    port_.Take();
    Write(4, 10, "ab", 7, TEXT_TYPE_STAY, MARK_BLINK | MARK_UNDERLINE);
    // The old timer is stopped before the new one starts, so the text gets a full period before it
    // first goes off.
    EXPECT_THAT(port_.Messages(), ElementsAre(UWM_KILL_TIMER_6016, UWM_SET_TIMER_6016));
    EXPECT_TRUE(pages_.Any_Blinking());

    std::vector<BlinkCell> off = pages_.Blink_Step();
    ASSERT_EQ(off.size(), 2u);
    EXPECT_TRUE(pages_.Blink_Off_Phase());
    EXPECT_EQ(off[0].row, 4);
    EXPECT_EQ(off[0].column, 10);
    EXPECT_EQ(off[0].cell.character, u' ') << "blink method 0 draws blanks";
    // The underline has to go with the text, or a bare line would stay visible while the cell is
    // off.
    EXPECT_EQ(off[0].cell.mark & MARK_UNDERLINE, 0);
    // A row read for painting shows the phase; the page keeps its text.
    ScreenCell row[SCREEN_MAX_COLS];
    // Copy_Row_Shown gives the cells as they look in the current phase, Copy_Row as they were
    // written. Painting needs the first, or a repaint in the off phase would bring the text back.
    ASSERT_TRUE(pages_.Copy_Row_Shown(0, 4, row));
    EXPECT_EQ(row[10].character, u' ');
    EXPECT_EQ(row[11].mark & MARK_UNDERLINE, 0);
    ASSERT_TRUE(pages_.Copy_Row(0, 4, row));
    EXPECT_EQ(row[10].character, u'a');
    std::vector<BlinkCell> on = pages_.Blink_Step();
    ASSERT_EQ(on.size(), 2u);
    EXPECT_FALSE(pages_.Blink_Off_Phase());
    EXPECT_EQ(on[1].cell.character, u'b');
    ASSERT_TRUE(pages_.Copy_Row_Shown(0, 4, row));
    EXPECT_EQ(row[11].character, u'b');
    EXPECT_EQ(pages_.Cell(0, 4, 10).character, u'a') << "the page itself never changes";

    // Over a background picture the colours are swapped instead.
    std::atomic<bool> picture{true};
    pages_.Set_Picture_Flag(&picture);
    // The handler below is asked about GUI elements, so the GUI has to be active for this part.
    Screen_Set_Gui_Active(true);
    port_.Set_Send_Handler([](WindowTarget, uint32_t msg, WPARAM column, LPARAM, WindowPayload*) {
        // The query counts columns from 1: its 12 is cell column 11, the "b". Only the "a" in
        // column 10 is left to blink.
        return msg == UWM_GUI_FIND_ELEMENT && column == 12 ? LRESULT{1} : LRESULT{-1};
    });
    off = pages_.Blink_Step();
    ASSERT_EQ(off.size(), 1u) << "a GUI item over a cell keeps it still";
    EXPECT_EQ(off[0].cell.character, u'a');
    // The text is white on black, so the off phase over a picture is black on white. Blanks would
    // not do, as the character itself has to stay.
    EXPECT_EQ(off[0].cell.foreground, Black);
    EXPECT_EQ(off[0].cell.background, White);
    EXPECT_TRUE(off[0].transparent);
}

TEST(CornerIndicatorText, ShowsTheBatteryAndTheConnectionNumberAsTheyAreOn) {
    struct Case {
        bool allowed, battery;
        int percent;
        bool connection;
        int number;
        const char* text;
    };
    // The percentage is padded to three places, so the battery part is four characters wide for 7
    // as for 100. The number follows after a space, or alone when the battery is off. A number of
    // 0 shows nothing, and without allowed the text is empty whatever else is on.
    const Case cases[] = {
        {true, true, 7, false, 2, "  7%"}, {true, true, 100, true, 2, "100% 2"},
        {true, false, 7, true, 2, "2"},    {true, true, 7, true, 0, "  7%"},
        {true, false, 7, true, 0, ""},     {true, false, 7, false, 2, ""},
        {false, true, 7, true, 2, ""},
    };
    for (const Case& c : cases) {
        CornerIndicatorInfo info;
        info.allowed = c.allowed;
        info.battery_display = c.battery;
        info.battery_percent = c.percent;
        info.connection_display = c.connection;
        info.connection_number = c.number;
        EXPECT_EQ(Corner_Indicator_Text(info), c.text) << c.percent << " " << c.number;
    }
}

TEST_F(ScreenPagesTest, TheBatteryShowsInTheCornerWhereTheSettingAsksAndNothingCoversIt) {
    const auto before = Config_Working();
    // Copied out now, because the test changes the working configuration many times and writes
    // these two values back at its end.
    const int battery_setting = before->battery_display;
    const int gui_setting = before->gui_telnet_mode;
    Config_Adopt_Working([](WorkingConfig& w) {
        w.battery_display = 1;
        w.gui_telnet_mode = 0;
    });
    TestDevicePlatform device;
    // Fixes the level at 7 percent, which gives the padded text "  7%".
    device.battery_level = [] { return 7; };
    int column = -1;
    int length = -1;
    EXPECT_FALSE(pages_.Corner_Indicator(&column, &length)) << "only while connected";
    pages_.Set_Connected(true);
    // The call also writes the text into the page, which is why the row and the cells can be
    // checked after it.
    ASSERT_TRUE(pages_.Corner_Indicator(&column, &length));
    // The text ends at the last column: 80 - 4 = 76.
    EXPECT_EQ(column, 76);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(Row_Text(23), std::string(76, ' ') + "  7%");
    // The corner is drawn in reverse of the white on black screen, so it stands out from host
    // text.
    EXPECT_EQ(pages_.Cell(0, 23, 79).foreground, Black);
    EXPECT_EQ(pages_.Cell(0, 23, 79).background, White);

    // Each of these keeps the corner for what covers the screen.
    const std::vector<std::pair<const char*, std::function<void(bool)>>> covers = {
        {"host menu", [&](bool on) { menu_.shown = on; }},
        {"companion mode", [](bool on) { Client_Set_Gui_Mode(on); }},
        {"GUI screens",
         [](bool on) {
             Config_Adopt_Working([on](WorkingConfig& w) { w.gui_telnet_mode = on ? 1 : 0; });
         }},
        {"echo test",
         [](bool on) { Echo_Test_Set_State(on ? ECHO_TEST_SENDING : ECHO_TEST_IDLE); }},
        {"restart wait", [](bool on) { Client_Set_State(on ? CLIENT_RESTART_WAIT : CLIENT_IDLE); }},
        {"no battery setting",
         [](bool on) {
             // Turned round against the others: "on" takes the setting away, so that in this entry
             // too true means no indicator.
             Config_Adopt_Working([on](WorkingConfig& w) { w.battery_display = on ? 0 : 1; });
         }},
    };
    for (const auto& [name, cover] : covers) {
        cover(true);
        EXPECT_FALSE(pages_.Corner_Indicator(&column, &length)) << name;
        // Lifts the cover and expects the indicator back. This shows that the cover alone had
        // hidden it, and gives the next entry a clean start.
        cover(false);
        EXPECT_TRUE(pages_.Corner_Indicator(&column, &length)) << name;
    }
    Config_Adopt_Working([&](WorkingConfig& w) {
        w.battery_display = battery_setting;
        w.gui_telnet_mode = gui_setting;
    });
}

// ---- Presentation space ----

TEST_F(ScreenPagesTest, PresentationSpacePiecesCollectIntoOneScreen) {
    // The last indices are the lower bound for the space, so they are lowered before
    // Pspace_Set_Size; otherwise 10 x 3 would be raised to the size of the larger screen.
    Screen_Set_Last_Row(2);
    Screen_Set_Last_Col(9);
    Pspace_Set_Size(10, 3);
    // Drops the messages that setting the size has sent.
    port_.Take();
    PspacePiece piece;
    // The length counts packed bytes: the five expand to "AB   C", six characters. The literal is
    // split because a C after \x03 would belong to the hex escape.
    piece.length = 5;
    std::memcpy(piece.text,
                "AB\xFE\x03"
                "C",
                5);
    EXPECT_EQ(pages_.Store_Pspace_Text(piece), 0);
    piece = PspacePiece{};
    piece.row = 2;
    // From column 7 of 10 three places are left. The rest is cut off and does not run on, and the
    // piece still counts as stored.
    piece.column = 7;
    piece.length = 6;
    std::memcpy(piece.text, "XYZWVU", 6);  // only three bytes of room
    EXPECT_EQ(pages_.Store_Pspace_Text(piece), 0);
    piece = PspacePiece{};
    piece.row = 3;  // outside: refused, but it still completes the screen
    // More than the piece can hold, so the length must not be trusted for reading; the row outside
    // the space has the piece refused with 1.
    piece.length = PSPACE_PIECE_TEXT_MAX + 100;
    piece.last = 1;
    piece.cursor_column = 4;
    piece.cursor_row = 1;
    piece.flag = 2;
    EXPECT_EQ(pages_.Store_Pspace_Text(piece), 1);
    auto posted = Posted(UWM_VOICE_SCREEN_COMPLETE);
    ASSERT_EQ(posted.size(), 1u);
    // Flag 2, cursor column 4 and cursor row 1, from the highest byte down.
    EXPECT_EQ(posted[0].lparam, 0x20401);
    const std::string screen = static_cast<PayloadOf<std::string>*>(posted[0].payload.get())->value;
    // Three rows of ten without separators. Places that no piece wrote hold zero bytes, not
    // spaces, so the strings need explicit lengths. Row 2 begins with seven zeros ahead of XYZ.
    EXPECT_EQ(screen, std::string("AB   C\0\0\0\0", 10) + std::string(10, '\0') +
                          std::string("\0\0\0\0\0\0\0XYZ", 10));
    // The presentation space has a cursor of its own, read with true; the screen's cursor did not
    // move.
    EXPECT_EQ(pages_.Get_Cursor(true), (Point{4, 1}));
    EXPECT_EQ(pages_.Get_Cursor(false), (Point{0, 0}));

    // The next screen starts from a cleared buffer.
    piece = PspacePiece{};
    piece.length = 1;
    piece.text[0] = 'Q';
    piece.last = 1;
    EXPECT_EQ(pages_.Store_Pspace_Text(piece), 0);
    posted = Posted(UWM_VOICE_SCREEN_COMPLETE);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(static_cast<PayloadOf<std::string>*>(posted[0].payload.get())->value,
              "Q" + std::string(29, '\0'));
}

// ---- Geometry ----

TEST_F(ScreenPagesTest, InitialAndClampedSizes) {
    struct Case {
        int width;
        int height;
        SizeRecord size;
    };
    // The figures fit cells of 16 pixels with one row taken off and five columns added: 1920 x
    // 1080 gives 67 - 1 = 66 rows and 120 + 5 = 125 columns. More than 28 rows fall back to 25 and
    // more than 132 columns to 80. Sizes are rows first, while the input is width first.
    const Case cases[] = {
        {1920, 1080, {25, 80}},  // 66 rows, 125 columns
        {2112, 480, {25, 80}},   // 137 columns
        {2032, 480, {25, 132}},  // exactly 132 columns stay
        {800, 464, {28, 55}},    // exactly 28 rows stay
        {640, 400, {24, 45}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Display_Initial_Size(c.width, c.height), c.size) << c.width << "x" << c.height;
    EXPECT_EQ(Display_Clamp_Size(27, 131), (SizeRecord{27, 131}));
    EXPECT_EQ(Display_Clamp_Size(28, 132), (SizeRecord{28, 132}));
    // Clamping stops at the limit, 28 and 132, where the initial size above falls back to 25 and
    // 80. Zero and negative values become 1, so a size is never empty.
    EXPECT_EQ(Display_Clamp_Size(40, 200), (SizeRecord{28, 132}));
    EXPECT_EQ(Display_Clamp_Size(0, -5), (SizeRecord{1, 1}));
    // Any depth counts as colour while the setting is on, today's 24-bit displays included.
    for (int bits : {1, 8, 16, 23, 24, 30, 31, 32}) {
        EXPECT_EQ(Display_Check_Colour_Capable(1, bits), 1) << bits;
        EXPECT_EQ(Display_Check_Colour_Capable(0, bits), 0) << bits;
    }
}

TEST_F(ScreenPagesTest, PointsAndCellsAreEachOthersInverse) {
    struct Case {
        ScreenGeometry geometry;
        bool connected;
        int origin_x;
        int origin_y;
    };
    // A geometry holds cell width, cell height, the two offsets, then the fit and resize switches.
    // In the second case cells 20 wide shift the screen right by 20 pixels, with no offset from
    // the top.
    const Case cases[] = {
        {{10, 20, 0, 0, false, false}, false, 0, 0},
        {{20, 30, 0, 0, false, false}, false, 20, 0},  // wide cells get a left margin
        {{20, 30, 7, 5, true, false}, true, 7, 5},     // fit mode: the fitted offsets only
        {{10, 20, 7, 5, false, true}, true, 7, 5},     // resize mode, connected
        {{10, 20, 7, 5, false, true}, false, 0, 0},    // offsets only while connected
    };
    for (const Case& c : cases) {
        pages_.Set_Geometry(c.geometry);
        pages_.Set_Connected(c.connected);
        const int w = c.geometry.cell_width;
        const int h = c.geometry.cell_height;
        EXPECT_EQ(pages_.Cell_To_Point(Point{3, 2}),
                  (Point{c.origin_x + 3 * w, c.origin_y + 2 * h}));
        EXPECT_EQ(pages_.Point_To_Cell(Point{c.origin_x + 3 * w, c.origin_y + 2 * h}),
                  (Point{3, 2}));
        // The last pixel of the cell, one short of the next column and row, must still belong to
        // it; the first pixel was checked just before.
        EXPECT_EQ(pages_.Point_To_Cell(Point{c.origin_x + 4 * w - 1, c.origin_y + 3 * h - 1}),
                  (Point{3, 2}));
        // With an origin of 5 the point at y = 4 lies above the screen. It counts as row 0 instead
        // of giving a negative row.
        EXPECT_EQ(pages_.Point_To_Cell(Point{c.origin_x + 4 * w, 4}).y, 0) << "top rows";
    }
    Display_Set_Cell_Size(9, 17);
    EXPECT_EQ(Display_Get_Cell_Width(), 9);
    EXPECT_EQ(Display_Get_Cell_Height(), 17);
}

// ---- Agreement with the engine's test screen ----

class ScreenPagesAgreementTest : public FakeScreenTest {};

TEST_F(ScreenPagesAgreementTest, MessagesDoWhatTheTestScreenDoes) {
    // Offline the host character map is not applied, so both screens keep the bytes as they were
    // sent.
    Client_Set_Connected(false);
    Display_Write_At(2, 1, "Hello", ATTR_NORMAL);
    Display_Write_Text(3, 70, 30, "0123456789abcdefghijklmnopqrst", ATTR_REVERSE, 2);
    Display_Set_Cursor(5, 10);
    Display_Write_Tty("line one\nline two\x1b[7m rev\x1b[0m\n");
    Display_Put_Char(0x82A0, 7, 1, 0);
    Display_Put_Char_Advance('Z', 7, 0, MARK_BOLD);
    const uint8_t host[] = {'A', 0xFD, 0x82, 0xA2, 0x82, 0xA4, 0xFC, 'B',  0xFE,
                            3,   'C',  0xFA, 0x04, 0x10, 0xFC, 0xF9, 0x02, 'D'};
    char character = 0;
    Display_Set_Cursor(0, 20);
    Display_Interpret_Host_Data(host, sizeof(host), &character);
    Display_Status_Line("status", ATTR_REVERSE, 1, 0);
    // The first line feed goes from row 22 to 23 and the other three scroll the page, which
    // carries the centred status text from row 23 up to row 20.
    Display_Set_Cursor(0, 22);
    for (int i = 0; i < 4; ++i)
        Display_Write_Tty("scroll\n");
    LocalScreen local{};
    local.page = 2;
    local.box = 1;
    Display_Open_Local_Screen(&local, "Title");
    Display_Write_At(3, 3, "local", ATTR_NORMAL);
    Display_Close_Local_Screen(&local);
    // Written after closing, so it lands in the last cell of the host page and not on the local
    // one.
    Display_Write_At(79, 23, "!", ATTR_NORMAL);

    ScreenPages pages;
    pages.Set_Size(24, 80);
    // Replays all that the test screen applied, in the same order. Page selections and cursor
    // moves are part of the stream, so a skipped or swapped message would send later text
    // elsewhere.
    for (const DisplayMsg& msg : screen_.Applied())
        pages.Apply(msg);

    EXPECT_EQ(pages.Active_Page(), screen_.Active_Page());
    EXPECT_EQ(pages.Cursor(), (Point{screen_.Cursor_Column(), screen_.Cursor_Row()}));
    EXPECT_EQ(pages.Box().shown, screen_.Box_State().shown);
    for (int page = 0; page < SCREEN_PAGE_COUNT; ++page) {
        for (int r = 0; r < 24; ++r) {
            for (int c = 0; c < 80; ++c) {
                const FakeScreen::Cell want = screen_.At(page, c, r);
                uint8_t double_byte = 0;
                uint8_t mark = 0;
                // Both readers take page, column, row, so r and c stand in the reverse order of
                // Cell.
                const uint32_t got = pages.Read_Cell(page, c, r, nullptr, &double_byte, &mark);
                ASSERT_EQ(got, want.character) << "page " << page << " row " << r << " col " << c;
                ASSERT_EQ(double_byte, want.double_byte) << "row " << r << " col " << c;
                // Blanks are left out because cleared cells of the model carry the bold mark of a
                // bold font.
                if (want.character != ' ') {
                    ASSERT_EQ(mark, want.mark) << "row " << r << " col " << c;
                }
            }
        }
    }
    // Two blank screens would agree as well, so this makes sure that the messages left text
    // behind.
    EXPECT_THAT(screen_.Text(0), HasSubstr("scroll"));
    EXPECT_THAT(screen_.Text(0), HasSubstr("status"));
}

}  // namespace
