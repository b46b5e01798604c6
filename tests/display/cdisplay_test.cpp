/*
 * Drives a display through its writes, scrolls, boxes, carets and GUI items and compares the
 * pixels and page cells that result. Text lands in the page model first, Image brings a kept
 * picture up to date from the pages, Frame lays the caret over it, and Paint_View puts the result
 * on a widget. Much of the checking rests on one comparison: a picture painted change by change
 * must equal the one a whole repaint gives. Calls made through the engine's screen services travel
 * by the display mailbox and are applied by the fixture's send handler. Colours, configuration and
 * disconnect code are shared by the process, so tests that change them put them back.
 */
#include "display/cdisplay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QThread>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "display/display_msg.h"
#include "display/host_data.h"
#include "display/screen_output.h"
#include "engine/mouse_task.h"
#include "network/session_end.h"
#include "platform/ui_messages.h"
#include "support/fresh_mailboxes.h"
#include "support/kept_paint_view.h"
#include "support/logged_test.h"
#include "support/recording_window_port.h"
#include "support/test_device_platform.h"

using ::testing::HasSubstr;

namespace {

constexpr COLORREF White = 0xFFFFFF;
constexpr COLORREF Black = 0x000000;
// A COLORREF holds its bytes as 0x00BBGGRR, so blue is in the high byte and red in the low one,
// the reverse of a QRgb.
constexpr COLORREF Blue = 0xFF0000;   // colour-table entry 1
constexpr COLORREF Green = 0x00FF00;  // colour-table entry 2
constexpr COLORREF Red = 0x0000FF;

// Referred to by QApplication for its whole life, hence globals rather than locals.
int g_argc = 1;
char g_arg0[] = "cdisplay_test";
char* g_argv[] = {g_arg0, nullptr};

// Turns the byte order of a COLORREF into that of a QRgb and adds full alpha: Blue, 0xFF0000,
// becomes 0xFF0000FF. Every comparison with an image pixel has to pass through here.
QRgb Rgb(COLORREF c) {
    return qRgb(Rgb_Red(c), Rgb_Green(c), Rgb_Blue(c));
}

// Widens each byte to the code unit of the same value. The cast to unsigned char is needed where
// char is signed: \xC4 would otherwise be extended to 0xFFC4 instead of 0x00C4.
std::u16string U(const std::string& bytes) {
    std::u16string out;
    for (char c : bytes)
        out.push_back(static_cast<unsigned char>(c));
    return out;
}

// A display of 24 x 80 cells, connected, whose display messages come through the display
// mailbox and are applied as the view's pump applies them.
class CDisplayTest : public LoggedTest {
  protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr)
            app_ = std::make_unique<QApplication>(g_argc, g_argv);
        LoggedTest::SetUp();
        Win_Create_Display_Mbx();
        Display_Set_Host_Data_Options(HostDataOptions{500, 0, 0});
        // Applies a display message inside the send, so calls such as Display_Write_At have taken
        // effect when they return. Other messages, and those sent while no display exists, are
        // answered with 0.
        port_.Set_Send_Handler(
            [this](WindowTarget, uint32_t msg, WPARAM, LPARAM, WindowPayload*) -> LRESULT {
                if (msg != UWM_DISPLAY_MSG || display_ == nullptr) return 0;
                DisplayMsg taken;
                if (!Display_Msg_Take(&taken)) return 0;
                return display_->Apply_Display_Msg(taken);
            });
        // Made without a view: whatever it draws can be read from Image and Frame alone.
        display_ = std::make_unique<CDisplay>();
        display_->Set_Screen_Size(24, 80);
        display_->Set_Default_Colors(White, Black);
        // The cell size is read before the client size is set, because that size is built from it.
        // The window gets 16 pixels to the right of the 80 columns and 8 below the 24 rows, an
        // area outside every cell that some tests probe.
        cw_ = display_->Cell_Width();
        ch_ = display_->Cell_Height();
        display_->Set_Client_Size(80 * cw_ + 16, 24 * ch_ + 8);
        // Set by hand, as no layout is run in this set-up.
        display_->Set_Layout_Done(true);
        display_->Set_Connected(true);
    }
    void TearDown() override {
        display_.reset();
        port_.Set_Send_Handler(nullptr);
        Win_Delete_Display_Mbx();
        // The server colours are global and would tint the host screen of the next test.
        Screen_Set_Server_Colours(ServerScreenColors{});
        LoggedTest::TearDown();
    }

    // Takes the row first, while Cell and Background take the column first. The default attribute
    // 7 is white on black and the default type leaves the cursor where it is. A failed assertion
    // ends this helper but not the test that called it.
    void Write(uint32_t row, uint32_t column, const std::string& text, uint32_t attribute = 7,
               uint8_t mark = 0, uint32_t type = TEXT_TYPE_STAY) {
        const std::u16string units = U(text);
        ASSERT_EQ(display_->Write_Text(row, column, static_cast<int>(units.size()), units.data(),
                                       attribute, type, mark),
                  1);
    }
    // The position comes from the display, so fitted offsets are included, but the size is the
    // cached cw_ and ch_. A test that changes the screen font has to refresh those two first.
    QRect Cell(int column, int row) const {
        const Point p = display_->Cell_To_Point(Point{column, row});
        return QRect(p.x, p.y, cw_, ch_);
    }
    // The bottom-right pixel of a cell: background for every glyph without a descender.
    QRgb Background(const QImage& image, int column, int row) const {
        // bottomRight of a QRect is the last pixel inside it, so the probe does not stray into the
        // next cell.
        return image.pixel(Cell(column, row).bottomRight());
    }
    // Pixels of an area that differ from a colour: the ink of glyphs, smoothed edges included.
    int Ink(const QImage& image, const QRect& area, COLORREF background) const {
        // The bounds of a QRect are inclusive, hence the <= in both loops; with < the last row and
        // column of each cell would be missed.
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += image.pixel(x, y) != Rgb(background) ? 1 : 0;
        return n;
    }
    // Counts exact matches only. A glyph's smoothed edges are mixtures of two colours and are left
    // out, so for white text on black this gives no more than Ink does.
    int Count(const QImage& image, const QRect& area, COLORREF colour) const {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += image.pixel(x, y) == Rgb(colour) ? 1 : 0;
        return n;
    }

    FreshMailboxes mailboxes_;
    std::unique_ptr<QApplication> app_;
    RecordingWindowPort port_;
    std::unique_ptr<CDisplay> display_;
    // Copies of the default font's cell size, not updated when the display takes another font.
    int cw_ = 0;
    int ch_ = 0;
};

TEST_F(CDisplayTest, CellsShowTheirColours) {
    // The low four bits of an attribute pick the foreground entry and the next four the
    // background: 0x70 is entry 0 on entry 7, black on white, and 0xFB12 is entry 2 on entry 1.
    Write(2, 3, " A", 0x70);    // reverse video
    Write(4, 3, "AB", 0xFB12);  // green on blue
    Write(6, 3, "AB", 7);
    const QImage& image = display_->Image();
    EXPECT_EQ(Background(image, 3, 2), Rgb(White));
    EXPECT_EQ(Count(image, Cell(3, 2), White), cw_ * ch_) << "a reverse blank is all white";
    EXPECT_GT(Ink(image, Cell(4, 2), White), 0) << "its glyph";
    EXPECT_EQ(Background(image, 3, 4), Rgb(Blue));
    EXPECT_GT(Ink(image, Cell(3, 4), Blue), 0);
    // Smoothing mixes ink and background, so edge pixels may be any blend of green and blue. Red
    // in one of them would mean that the glyph had been blended with some other colour.
    for (int y = Cell(3, 4).top(); y <= Cell(3, 4).bottom(); ++y)
        for (int x = Cell(3, 4).left(); x <= Cell(3, 4).right(); ++x)
            EXPECT_EQ(qRed(image.pixel(x, y)), 0) << "green ink on blue has no red";
    EXPECT_EQ(Background(image, 3, 6), Rgb(Black));
    EXPECT_GT(Ink(image, Cell(3, 6), Black), 0);
    EXPECT_EQ(Ink(image, Cell(2, 6), Black), 0) << "no ink outside the text";
    EXPECT_EQ(Background(image, 79, 23), Rgb(Black));
}

TEST_F(CDisplayTest, StyleMarksChangeTheGlyphs) {
    // The marked and the plain cell stand two columns apart, so that a glyph reaching over its
    // edge cannot add to the count of the other.
    Write(1, 0, " ", 7, MARK_UNDERLINE);
    Write(1, 2, " ", 7, 0);
    Write(2, 0, "M", 7, 0);
    Write(2, 2, "M", 7, MARK_BOLD);
    const QImage& image = display_->Image();
    EXPECT_GT(Count(image, Cell(0, 1), White), 0) << "an underlined blank shows its line";
    EXPECT_EQ(Count(image, Cell(2, 1), White), 0);
    EXPECT_GT(Count(image, Cell(2, 2), White), Count(image, Cell(0, 2), White))
        << "bold has more ink";
}

TEST_F(CDisplayTest, RunsAdvanceExactlyOneCellPerCharacter) {
    // Eighty equal glyphs make drift visible: an advance wrong by a tenth of a pixel would put the
    // last one nearly 8 pixels off. The comparison of whole cells with the first one catches less
    // than that.
    const std::string line(80, 'I');
    Write(3, 0, line);
    const QImage& image = display_->Image();
    for (int c : {0, 39, 79})
        EXPECT_GT(Count(image, Cell(c, 3), White), 0) << c;
    // Each glyph sits at the same place within its cell.
    for (int c : {1, 40, 79})
        EXPECT_EQ(image.copy(Cell(c, 3)), image.copy(Cell(0, 3))) << c;
}

// An underlined run is drawn as glyphs and a line, pixel for pixel as the text layout draws
// the same text in the underlined font: the glyphs, the line's place, length and thickness.
TEST_F(CDisplayTest, UnderlinedRunsLookAsTheTextLayoutDrawsThem) {
    struct Case {
        int height;  // 0: the default screen font
        uint8_t mark;
        std::string text;
    };
    const Case cases[] = {
        {0, MARK_UNDERLINE, "Item       Description   Qty"},
        {0, MARK_UNDERLINE, "___________________"},
        {0, MARK_UNDERLINE | MARK_BOLD, "..................."},
        {0, MARK_UNDERLINE, " "},
        {30, MARK_UNDERLINE | MARK_BOLD, "gjpqy_,  Loc"},
        {30, MARK_UNDERLINE, "A"},
        {11, MARK_UNDERLINE, "small type"},
        {45, MARK_UNDERLINE | MARK_BOLD, "_x_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " " + c.text);
        CAutoFont font;
        // Height 0 in the table means that the font object is left as it was constructed.
        if (c.height != 0) font.Set_Height(c.height);
        display_->Set_Screen_Font(font);
        // Cell, used below for the expected run, works with these copies, so they follow the new
        // font before anything is measured.
        cw_ = display_->Cell_Width();
        ch_ = display_->Cell_Height();
        display_->Set_Screen_Size(8, 40);
        display_->Set_Client_Size(40 * cw_ + 16, 8 * ch_ + 8);
        display_->Clear_Page(0, true);
        // A deep copy, since Image returns a reference to the picture the next write changes. It
        // serves as the background of the expected image, so anything drawn outside the run shows
        // up as a difference.
        const QImage before = display_->Image().copy();
        Write(3, 2, c.text, 7, c.mark);
        const QImage& image = display_->Image();

        QImage expected = before;
        {
            const CDisplay::StyleFont& style = display_->Select_Style_Font(c.mark);
            QPainter painter(&expected);
            // The rectangle from the first to the last cell of the text; for a text of one
            // character both ends are the same cell. It is filled first because the text itself is
            // drawn without a background.
            const QRect run = Cell(2, 3).united(Cell(2 + static_cast<int>(c.text.size()) - 1, 3));
            painter.fillRect(run, QColor(Rgb(Black)));
            painter.setFont(style.font);
            painter.setPen(QColor(Rgb(White)));
            // drawText takes the baseline and not the top edge, so the ascent of the style's font
            // is added to the top of the row. The painter's block ends next, which finishes the
            // drawing before the images are compared.
            painter.drawText(QPoint(run.left(), run.top() + style.ascent),
                             QString::fromStdString(c.text));
        }
        // Images of different formats do not compare equal, so the format is settled first and a
        // failure below speaks of pixels.
        ASSERT_EQ(image.format(), expected.format());
        EXPECT_TRUE(image == expected);
        EXPECT_GT(Ink(image, Cell(2, 3), Black), 0) << "the line shows";
    }
}

TEST_F(CDisplayTest, CaretIsDrawnOverTheImage) {
    // The flag false gives the caret that inverts its cell, true the grey one. Creating it does
    // not show it, so the frame still has a black cell until Show_Caret.
    display_->Create_Caret(false);
    display_->Set_Cursor(5, 2, false, false, 0);
    EXPECT_FALSE(display_->Caret_Shown());
    EXPECT_EQ(display_->Frame().pixel(Cell(5, 2).center()), Rgb(Black));
    display_->Show_Caret(true);
    QImage frame = display_->Frame();
    EXPECT_EQ(display_->Caret_Rect(), Cell(5, 2));
    EXPECT_EQ(frame.pixel(Cell(5, 2).topLeft()), Rgb(White)) << "the caret inverts the cell";
    EXPECT_EQ(frame.pixel(Cell(5, 2).bottomRight()), Rgb(White));
    EXPECT_EQ(frame.pixel(Cell(6, 2).topLeft()), Rgb(Black));
    EXPECT_EQ(display_->Image().pixel(Cell(5, 2).center()), Rgb(Black)) << "not in the image";

    // A text write of type 2 carries the caret behind the text.
    Write(7, 10, "abc", 7, 0, TEXT_TYPE_MOVE);
    // Three characters from column 10 end at column 12, so the caret stands on 13. It also moves
    // from row 2 to row 7 with the text.
    EXPECT_EQ(display_->Caret_Rect(), Cell(13, 7));
    display_->Destroy_Caret();
    // The new caret appears at column 13 of row 7 without another cursor call: the position
    // belongs to the display and survives the caret.
    display_->Create_Caret(true);
    display_->Show_Caret(true);
    EXPECT_EQ(display_->Frame().pixel(Cell(13, 7).center()), qRgb(0x80, 0x80, 0x80));
    display_->Show_Caret(false);
    EXPECT_EQ(display_->Frame().pixel(Cell(13, 7).center()), Rgb(Black));
}

TEST_F(CDisplayTest, EngineOutputReachesThePixels) {
    Display_Write_At(0, 0, "\x1b", ATTR_NORMAL);  // a control byte draws as blank
    // These engine calls take the column first: column 10, row 5. The text goes through the
    // display mailbox into the page and from there into the image, where Cell(10, 5) finds it.
    Display_Write_At(10, 5, "Quorvantel", ATTR_REVERSE);
    int column = -1;
    int row = -1;
    Display_Set_Cursor(12, 9);
    EXPECT_EQ(Display_Get_Cursor(&column, &row), 0);
    EXPECT_EQ(column, 12);
    EXPECT_EQ(row, 9);
    // The engine reads the cells back through the screen services.
    Display_Set_Cursor(10, 5);
    uint32_t attribute = 0;
    EXPECT_EQ(Display_Read_Cell_At_Cursor(&attribute, nullptr, nullptr), 'Q');
    EXPECT_EQ(attribute, 0xFB70u) << "black (entry 0) on white (entry 7)";
    // Page 2 has had nothing written to it, so the same place turns black. Going back to page 0
    // restores the white cell from that page's own contents.
    Display_Select_Page(2);
    EXPECT_EQ(Display_Query_Page(), 2);
    QImage image = display_->Image();
    EXPECT_EQ(Background(image, 10, 5), Rgb(Black)) << "page 2 is shown, blank";
    Display_Select_Page(0);
    image = display_->Image();
    EXPECT_EQ(Background(image, 10, 5), Rgb(White));
    EXPECT_EQ(Count(image, Cell(0, 0), White), 0);
    // Clearing the host page sends the cursor home through the display mailbox as well.
    port_.Take();
    // What the port recorded up to here has been taken away, so the count below belongs to the
    // clear. Two messages are the least: one for the page and one for the cursor.
    Display_Clear_Screen();
    EXPECT_GE(port_.Count(UWM_DISPLAY_MSG), 2u);
    EXPECT_EQ(display_->Pages().Cursor(), (Point{0, 0}));
    EXPECT_EQ(Background(display_->Image(), 10, 5), Rgb(Black));
}

TEST_F(CDisplayTest, ScrollingRepaintsTheMovedRows) {
    Write(5, 4, "X", 0x70);
    // The region is top row, left column, bottom row, right column, followed by the number of
    // lines. Scrolling rows 2 to 10 by one takes the X from row 5 to row 4 and leaves row 5 in
    // attribute 7, black.
    display_->Scroll_Region(2, 0, 10, 79, 1, 7);
    const QImage& image = display_->Image();
    EXPECT_EQ(Background(image, 4, 4), Rgb(White));
    EXPECT_EQ(Background(image, 4, 5), Rgb(Black));
}

TEST_F(CDisplayTest, BoxOutlineUsesTheCornerCellsAndTheTitleIsCentred) {
    display_->Draw_Box("Menu", DisplayRect{2, 1, 10, 5});
    QImage image = display_->Image();
    // The outline runs along the left edges of columns 2 and 10 and the top edge of row 5, so the
    // right line is at the start of the corner column and not at its far side.
    const int left = Cell(2, 1).left();
    const int top = Cell(2, 1).top();
    const int right = Cell(10, 1).left();
    const int bottom = Cell(2, 5).top();
    EXPECT_EQ(image.pixel(left, (top + bottom) / 2), Rgb(White));
    EXPECT_EQ(image.pixel(right, (top + bottom) / 2), Rgb(White));
    EXPECT_EQ(image.pixel((left + right) / 2, bottom), Rgb(White));
    EXPECT_EQ(image.pixel(left - 1, (top + bottom) / 2), Rgb(Black));
    // The title on row 1, centred, bold, without moving the cursor.
    display_->Set_Cursor(3, 3, false, false, 0);
    display_->Paint_Screen();
    // The title of 4 characters on 80 columns starts at (80 - 4) / 2 = 38. It is centred on the
    // screen and not on the box, which ends at column 10.
    EXPECT_EQ(display_->Pages().Cell(0, 1, 38).character, u'M');
    EXPECT_EQ(display_->Pages().Cursor(), (Point{3, 3}));
    display_->Erase_Box(DisplayRect{2, 1, 10, 5});
    image = display_->Image();
    EXPECT_EQ(image.pixel(right, (top + bottom) / 2), Rgb(Black));
}

// A layout gives the mouse task the part of the screen a click may hit: four columns beyond the
// screen, and one row fewer on a screen of 30 columns or fewer.
TEST_F(CDisplayTest, ALayoutGivesTheMouseTaskTheAreaAClickMayHit) {
    for (const int cols : {80, 30}) {
        SCOPED_TRACE(cols);
        display_->Set_Screen_Size(24, cols);
        display_->Recalc_Layout();
        // For 80 columns the area is 84 cells wide and 24 rows high; for 30 columns it is 34 wide
        // and 23 high. The upper right area is the last 40 pixels of that width down to half the
        // height, and the lower corner begins 8 pixels above its end.
        const int width = (cols + 4) * display_->Cell_Width();
        const int height = (cols <= 30 ? 23 : 24) * display_->Cell_Height();
        const MouseClickAreas a = Mouse_Get_Click_Areas();
        EXPECT_EQ(a.right_upper.left, width - 40);
        EXPECT_EQ(a.right_upper.right, width);
        EXPECT_EQ(a.right_upper.bottom, height / 2);
        EXPECT_EQ(a.lower_corner.y, height - 8);
    }
}

TEST_F(CDisplayTest, OfflineScreenAndServerColours) {
    Screen_Set_Server_Colours(ServerScreenColors{true, Green, Red});
    display_->Paint_Screen();
    // The last pixel of the top line lies in the 16 spare pixels beyond column 79, so this shows
    // the fill reaching past the cells.
    EXPECT_EQ(display_->Image().pixel(display_->Image().width() - 1, 0), Rgb(Red))
        << "the server's background fills the host screen";
    Write(0, 0, "a");
    // The attribute is the plain 7, whose background is black otherwise; with the server's colours
    // in force the cell takes red.
    EXPECT_EQ(Background(display_->Image(), 0, 0), Rgb(Red));

    display_->Set_Connected(false);
    display_->Paint_Screen();
    EXPECT_EQ(display_->Image().pixel(5, 5), qRgb(0x5A, 0x5A, 0x5A));
}

TEST_F(CDisplayTest, AWriteToTheLastRowShowsTheBatteryInItsCorner) {
    // The working configuration is shared by the process, so the old value is kept and put back in
    // the last line.
    const int setting = Config_Working()->battery_display;
    Config_Adopt_Working([](WorkingConfig& w) { w.battery_display = 1; });
    TestDevicePlatform device;
    device.battery_level = [] { return 42; };
    Write(23, 0, "last row");
    std::u16string corner;
    // The level takes the last four cells, columns 76 to 79, right-aligned: 42 gives a blank, two
    // digits and the percent sign. The text written from column 0 ends long before them.
    for (int c = 76; c < 80; ++c)
        corner.push_back(display_->Pages().Cell(0, 23, c).character);
    EXPECT_EQ(corner, u" 42%");
    EXPECT_EQ(display_->Pages().Cell(0, 23, 79).background, White);
    EXPECT_EQ(Background(display_->Image(), 79, 23), Rgb(White)) << "drawn, black on white";
    Config_Adopt_Working([setting](WorkingConfig& w) { w.battery_display = setting; });
}

TEST_F(CDisplayTest, ASessionSwitchOrAHostEndKeepsTheScreenFromTheOfflineReset) {
    // The loop connects, writes, disconnects and writes again, so there is text on the page
    // whichever way the change of connection treats it. Only then is the code set, as
    // Reset_To_Offline reads it to decide whether the page is blanked.
    for (const int code : {DISCONNECT_SESSION_SWITCH, DISCONNECT_SESSION_ENDED}) {
        SCOPED_TRACE(code);
        display_->Set_Connected(true);
        Write(2, 3, "kept");
        display_->Set_Connected(false);
        Write(2, 3, "kept");
        Connect_Set_Disconnect_Code(code);
        display_->Reset_To_Offline(false);
        EXPECT_EQ(display_->Pages().Cell(0, 2, 3).character, u'k');
    }
    // This leaves the process-wide code at its neutral value as well as giving the case in which
    // the reset does happen.
    Connect_Set_Disconnect_Code(DISCONNECT_NONE);
    display_->Reset_To_Offline(false);
    EXPECT_EQ(display_->Pages().Cell(0, 2, 3).character, u' ') << "any other end resets it";
}

TEST_F(CDisplayTest, BlinkingCellsDisappearAndReturn) {
    Write(3, 3, "W", 7, MARK_BLINK);
    const int ink = Count(display_->Image(), Cell(3, 3), White);
    ASSERT_GT(ink, 0);
    // One call of Redraw_Cells is one blink step, so the first hides the glyph and the second
    // brings it back. The equal count shows that it returns whole.
    display_->Redraw_Cells();
    EXPECT_EQ(Count(display_->Image(), Cell(3, 3), White), 0);
    display_->Redraw_Cells();
    EXPECT_EQ(Count(display_->Image(), Cell(3, 3), White), ink);
}

// A blink step paints as a whole repaint of what it shows: slanted glyphs that reach into or
// out of the blinking cells go and come back whole, on the line and in the field beside.
TEST_F(CDisplayTest, BlinkStepsPaintAsAWholeRepaintDoes) {
    struct Run {
        uint32_t row;
        uint32_t column;
        const char* text;
        uint32_t attribute;
        uint8_t mark;
    };
    // The runs touch: KK ends at column 2, the blinking WMW fills 3 to 5 on white and MW goes on
    // at 6. A slanted glyph therefore leans over a change of style, of colour and of blink at both
    // ends.
    const Run shown[] = {
        {3, 1, "KK", 7, MARK_ITALIC},
        {3, 3, "WMW", 0x70, MARK_ITALIC | MARK_BLINK},
        {3, 6, "MW", 7, MARK_ITALIC},
        {4, 10, "W", 7, MARK_ITALIC | MARK_UNDERLINE | MARK_BLINK},
        {4, 11, "\xC9g", 7, 0},
    };
    // With off set, the blinking runs are written as what the hidden half should look like. Their
    // attribute stays, because the background of a blinking cell does not vanish with its glyph,
    // and the italic mark stays too.
    const auto write = [this, &shown](bool off) {
        for (const Run& r : shown) {
            std::string text = r.text;
            uint8_t mark = r.mark;
            // The blink's hidden half: blanks without their underline.
            if (off && (mark & MARK_BLINK) != 0) {
                text.assign(text.size(), ' ');
                mark = static_cast<uint8_t>(mark & ~(MARK_BLINK | MARK_UNDERLINE));
            }
            Write(r.row, r.column, text, r.attribute, mark);
        }
    };
    // Each half as a whole repaint lays it; the steps start from the shown half.
    write(true);
    display_->Paint_Screen();
    const QImage hidden = display_->Image().copy();
    write(false);
    display_->Paint_Screen();
    const QImage whole = display_->Image().copy();
    // If both halves looked alike, every step below would pass whatever it painted.
    ASSERT_FALSE(hidden == whole);
    for (int step = 1; step <= 4; ++step) {
        display_->Redraw_Cells();
        // Odd steps must match the hidden picture and even ones the shown picture. Four steps go
        // round twice, so an error that adds up from one step to the next is caught as well.
        EXPECT_TRUE(display_->Image() == (step % 2 == 1 ? hidden : whole)) << "step " << step;
    }
    // A blinking write in the hidden phase starts the blink again, shown.
    display_->Redraw_Cells();
    ASSERT_TRUE(display_->Image() == hidden);
    Write(6, 0, "B", 7, MARK_BLINK);
    // Held as a copy, because Paint_Screen draws the whole display again into the live image. The
    // two agree only if the write also brought back the older blinking cells.
    const QImage restarted = display_->Image().copy();
    display_->Paint_Screen();
    EXPECT_TRUE(restarted == display_->Image());
}

TEST_F(CDisplayTest, CrosshairFollowsTheCursorAndIsErased) {
    display_->Set_Crosshair_Color(Red);
    Write(8, 20, "ok");
    display_->Image();  // the window has been painted
    display_->Set_Cursor(20, 8, false, true, 0);
    QImage image = display_->Image();
    // The horizontal line runs along the last pixel row of the cursor's cell and across the full
    // image width, margin included. The vertical one follows the cell's left edge, which the probe
    // in row 2 checks.
    const int line_y = Cell(20, 8).bottom();
    EXPECT_EQ(image.pixel(image.width() - 1, line_y), Rgb(Red));
    EXPECT_EQ(image.pixel(Cell(20, 2).left(), Cell(20, 2).center().y()), Rgb(Red));
    // Erasing works by showing the cells again and not by inverting pixels: the text under the old
    // line has to be back with no red left in its cell.
    display_->Set_Cursor(30, 12, false, true, 0);
    image = display_->Image();
    EXPECT_NE(image.pixel(image.width() - 1, line_y), Rgb(Red));
    EXPECT_GT(Ink(image, Cell(20, 8), Black), 0) << "the cells under the old lines return";
    EXPECT_EQ(Count(image, Cell(20, 8), Red), 0);
    EXPECT_EQ(image.pixel(image.width() - 1, Cell(30, 12).bottom()), Rgb(Red));
    display_->Set_Cursor(30, 23, false, true, 0);  // never on the last row
    image = display_->Image();
    EXPECT_NE(image.pixel(image.width() - 1, Cell(0, 23).bottom()), Rgb(Red));
}

TEST_F(CDisplayTest, FittedOffsetsMoveTheScreen) {
    // Every cell moves right by 6 and down by 3 pixels. The pixel at x 5 is just outside the first
    // cell and stays black, and Point_To_Cell takes the same offsets off again.
    display_->Set_Fit(true, false, 6, 3);
    Write(0, 0, " ", 0x70);
    const QImage& image = display_->Image();
    EXPECT_EQ(display_->Cell_To_Point(Point{0, 0}), (Point{6, 3}));
    EXPECT_EQ(image.pixel(6, 3), Rgb(White));
    EXPECT_EQ(image.pixel(5, 3), Rgb(Black));
    EXPECT_EQ(display_->Point_To_Cell(Point{6 + cw_, 3 + ch_}), (Point{1, 1}));
}

TEST_F(CDisplayTest, GuiItemsAreDrawnInTheirCells) {
    // The display writes its cell size through the two pointers set below, so these have to
    // outlive the drawing call.
    int cell_w = 0;
    int cell_h = 0;
    GuiDrawItem button;
    button.kind = 2;
    button.column = 5;
    button.row = 3;
    button.width = 8;
    button.height = 2;
    button.text = "OK";
    button.alignment = 'C';
    button.border = 2;
    button.text_color = White;
    button.background_color = Red;
    button.border_color = Green;
    button.cell_width_out = &cell_w;
    button.cell_height_out = &cell_h;
    display_->Image();  // items are drawn over a painted screen
    EXPECT_EQ(display_->Draw_Gui_Item(button), 1);
    EXPECT_EQ(cell_w, cw_);
    EXPECT_EQ(cell_h, ch_);
    const QImage& image = display_->Image();
    // Items count columns and rows from 1, so column 5 and row 3 begin 4 cells across and 2 down.
    // The box spans 8 by 2 cells.
    const QRect box(4 * cw_, 2 * ch_, 8 * cw_, 2 * ch_);  // no left margin for items
    EXPECT_EQ(image.pixel(box.topLeft()), Rgb(Green));
    EXPECT_EQ(image.pixel(box.topLeft() + QPoint(1, 1)), Rgb(Green)) << "two border lines";
    // With a border of 2 the pixels at offsets 0 and 1 are green; offset 3 is inside, on the
    // item's own background and clear of the caption.
    EXPECT_EQ(image.pixel(box.topLeft() + QPoint(3, 3)), Rgb(Red));
    EXPECT_GT(Ink(image, box.adjusted(2, 2, -2, -2), Red), 0) << "the caption";

    GuiDrawItem outside = button;
    outside.column = 75;  // 74 + 8 passes 80 columns
    EXPECT_EQ(display_->Draw_Gui_Item(outside), 0);
    // Starts again from the good button, so that the row is the only thing wrong. Row 24 is the
    // last one when counted from 1, and an item two rows high would end below the screen.
    outside = button;
    outside.row = 24;
    EXPECT_EQ(display_->Draw_Gui_Item(outside), 0);
    EXPECT_THAT(Log(), HasSubstr("Roboto font not installed, using Andale Mono"));
    EXPECT_THAT(Log(), HasSubstr("err [0-80]: col=75"));
    EXPECT_THAT(Log(), HasSubstr("err [0-24]: row=24"));
}

TEST_F(CDisplayTest, RendersASampleScreen) {
    Write(0, 0, " Quorvantel demo warehouse ", 0x70);
    Write(2, 2, "1. Receiving", 7);
    Write(3, 2, "2. Picking", 0xFB12);
    Write(4, 2, "3. Shipping", 7, MARK_UNDERLINE);
    Write(5, 2, "\xB3 box \xC4\xC4", 7, MARK_BOLD);
    Write(7, 2, "Item:", 7);
    Write(7, 8, "          ", 0x70);
    // The box comes after the text, so its outline is drawn over the cells already there, and its
    // title appears on row 1 among cells nothing else was written to.
    display_->Draw_Box("Main", DisplayRect{1, 1, 30, 9});
    display_->Create_Caret(false);
    display_->Show_Caret(true);
    display_->Set_Cursor(8, 7, false, false, 0);
    const QImage frame = display_->Frame();
    ASSERT_FALSE(frame.isNull());
    // Kept in the build folder so a person can look at it.
    const QString file = QStringLiteral(QV_TEST_OUTPUT_DIR "/demo_screen.png");
    ASSERT_TRUE(frame.save(file));
    // A PNG may be loaded in another pixel format than it was saved from, so it is converted
    // before the comparison.
    EXPECT_EQ(QImage(file).convertToFormat(frame.format()), frame) << "the file shows the frame";

    // The page model holds what was written, in its colours and marks.
    const ScreenPages& pages = display_->Pages();
    struct Expected {
        int row;
        int column;
        char16_t character;
        COLORREF foreground;
        COLORREF background;
        uint8_t mark;
    };
    // Positions follow from the writes: the text at column 2 of row 3 is "2. Picking", so the P is
    // at 5. In row 4 the blank behind "3." at column 4 carries the underline like the letters
    // around it.
    const Expected cells[] = {
        {0, 1, u'Q', Black, White, 0},
        {2, 2, u'1', White, Black, 0},
        {3, 5, u'P', Green, Blue, 0},
        {4, 4, u' ', White, Black, MARK_UNDERLINE},
        {5, 2, u'\xB3', White, Black, MARK_BOLD},
        {7, 8, u' ', Black, White, 0},
        {1, 38, u'M', White, Black, 0},  // the box title, centred on row 1
        {1, 41, u'n', White, Black, 0},
        {12, 40, u' ', White, Black, 0},
    };
    for (const Expected& e : cells) {
        SCOPED_TRACE(testing::Message() << "row " << e.row << " column " << e.column);
        // A copy of the cell, checked field by field so that a failure names the part that
        // differs.
        const ScreenCell cell = pages.Cell(0, e.row, e.column);
        EXPECT_EQ(cell.character, e.character);
        EXPECT_EQ(cell.foreground, e.foreground);
        EXPECT_EQ(cell.background, e.background);
        EXPECT_EQ(cell.mark, e.mark);
    }
    EXPECT_EQ(pages.Cursor(), (Point{8, 7}));

    // Text leaves ink on its background, blanks and empty cells none.
    EXPECT_GT(Ink(frame, Cell(1, 0), White), 0) << "the reverse title";
    EXPECT_EQ(Background(frame, 0, 0), Rgb(White));
    EXPECT_GT(Ink(frame, Cell(2, 2), Black), 0);
    EXPECT_EQ(Ink(frame, Cell(14, 2), Black), 0) << "after the end of the line";
    EXPECT_EQ(Background(frame, 5, 3), Rgb(Blue));
    EXPECT_GT(Ink(frame, Cell(5, 3), Blue), 0);
    EXPECT_GT(Count(frame, Cell(4, 4), White), 0) << "the underlined blank shows its line";
    EXPECT_GT(Ink(frame, Cell(4, 5), Black), 0) << "the bold row";
    EXPECT_EQ(Count(frame, Cell(9, 7), White), cw_ * ch_) << "the entry field is a white bar";
    EXPECT_GT(Ink(frame, Cell(38, 1), Black), 0) << "the box title";
    // The union spans columns 40 to 79 of rows 12 to 23, a part of the screen that neither text,
    // box nor caret touches.
    EXPECT_EQ(Ink(frame, Cell(40, 12).united(Cell(79, 23)), Black), 0) << "nothing else";

    // The box outline runs along the left edges of its corner cells.
    const int middle_y = Cell(1, 5).center().y();
    EXPECT_EQ(frame.pixel(Cell(1, 5).left(), middle_y), Rgb(White));
    EXPECT_EQ(frame.pixel(Cell(30, 5).left(), middle_y), Rgb(White));
    EXPECT_EQ(frame.pixel(Cell(15, 9).center().x(), Cell(15, 9).top()), Rgb(White));
    EXPECT_EQ(frame.pixel(Cell(1, 5).left() - 1, middle_y), Rgb(Black));

    // The caret inverts the first cell of the field in the frame alone.
    EXPECT_TRUE(display_->Caret_Shown());
    EXPECT_EQ(display_->Caret_Rect(), Cell(8, 7));
    // The entry field is all white, so inversion makes every pixel of the caret's cell black in
    // the frame. The image keeps the same cell fully white, which is why moving the caret needs no
    // repaint of text.
    EXPECT_EQ(Count(frame, Cell(8, 7), Black), cw_ * ch_);
    EXPECT_EQ(Count(display_->Image(), Cell(8, 7), White), cw_ * ch_);
}

TEST_F(CDisplayTest, ScreenFontOfGarbageTextKeepsTheDefaultCell) {
    // One text has no fields at all, the other is well formed with a height and a width beyond any
    // usable font. Both have to end at the default height and the fixture's cell size.
    for (const char16_t* text :
         {u"nonsense", u"-2147483648,99999999,0,0,400,0,0,0,1,0,0,0,49,,0"}) {
        SCOPED_TRACE(QString::fromStdU16String(text).toStdString());
        CAutoFont font;
        font.Set_Font_String(text);
        display_->Set_Screen_Font(font);
        EXPECT_EQ(display_->Cell_Width(), cw_);
        EXPECT_EQ(display_->Cell_Height(), ch_);
        EXPECT_EQ(display_->Screen_Logfont().height, Font_Default_Height());
        // Shows that the fallback can be drawn with and is not merely reported with the right
        // size.
        Write(4, 4, "W");
        EXPECT_GT(Ink(display_->Image(), Cell(4, 4), Black), 0);
    }
}

TEST_F(CDisplayTest, StyleFontFollowsTheMarkAndIgnoresBlink) {
    struct Case {
        uint8_t mark;
        int32_t weight;
        uint8_t italic;
        uint8_t underline;
    };
    const Case cases[] = {
        {MARK_BOLD | MARK_BLINK, 700, 0, 0},
        {MARK_ITALIC | MARK_UNDERLINE, 400, 1, 1},
        {MARK_BLINK, 400, 0, 0},
        {MARK_BOLD | MARK_ITALIC | MARK_UNDERLINE, 700, 1, 1},
        {MARK_BOLD | MARK_ITALIC | MARK_UNDERLINE | MARK_BLINK, 700, 1, 1},
        {0, 400, 0, 0},
    };
    const LogFont before = display_->Screen_Logfont();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mark));
        const CDisplay::StyleFont& style = display_->Select_Style_Font(c.mark);
        // Read after the selection, since choosing a style also changes the font the display
        // reports as its screen font. The height and face must be those from before the loop: a
        // mark changes weight, slant and underline only.
        const LogFont lf = display_->Screen_Logfont();
        EXPECT_EQ(lf.weight, c.weight);
        EXPECT_EQ(lf.italic, c.italic);
        EXPECT_EQ(lf.underline, c.underline);
        EXPECT_EQ(lf.height, before.height);
        EXPECT_EQ(lf.Face(), before.Face());
        EXPECT_EQ(style.font.bold(), c.weight == 700);
        EXPECT_EQ(style.font.italic(), c.italic != 0);
        EXPECT_EQ(style.font.underline(), c.underline != 0);
        // Flipping the blink bit alone must give the very same object, so the addresses are
        // compared. Blinking and steady text of one style share one font.
        EXPECT_EQ(&style, &display_->Select_Style_Font(c.mark ^ MARK_BLINK));
    }
    // Drawing selects the style of what it draws.
    Write(1, 1, "B", 7, MARK_BOLD);
    EXPECT_EQ(display_->Screen_Logfont().weight, 700);

    // A new screen font remakes every style from it.
    const int old_ascent = display_->Select_Style_Font(MARK_BOLD).ascent;
    CAutoFont larger;
    larger.Set_Height(30);
    display_->Set_Screen_Font(larger);
    ASSERT_GT(display_->Cell_Height(), ch_);
    const CDisplay::StyleFont& bold = display_->Select_Style_Font(MARK_BOLD);
    EXPECT_TRUE(bold.font.bold());
    EXPECT_GT(bold.ascent, old_ascent);
    // A QFont is sized either in pixels or in points and reports -1 for the other, so both are
    // compared and one of them carries the real size.
    EXPECT_EQ(bold.font.pixelSize(), display_->Select_Style_Font(0).font.pixelSize());
    EXPECT_EQ(bold.font.pointSizeF(), display_->Select_Style_Font(0).font.pointSizeF());
}

TEST_F(CDisplayTest, ClearFromBlanksTheRestOfThePage) {
    const ScreenPages& pages = display_->Pages();
    // Taken from a row that is never written, as the pattern for every cleared cell: character,
    // colours and mark together.
    const ScreenCell blank = pages.Cell(0, 20, 0);
    Write(2, 0, "ABCDEFGH", 0x70);
    const char16_t wide[] = {u'\x4E2D'};
    // For this text type the length counts cells and not code units: one ideograph, length 2,
    // columns 8 and 9.
    ASSERT_EQ(display_->Write_Text(2, 8, 2, wide, 0x70, TEXT_TYPE_DBCS_STAY, 0), 1);
    Write(3, 0, "IJKL", 0x70);
    Write(23, 79, "Z", 0x70);
    display_->Set_Cursor(5, 5, false, false, 0);

    // From the second half of the wide character: the whole character goes.
    EXPECT_EQ(display_->Clear_From(0, 2, 9), 1);
    EXPECT_EQ(pages.Cell(0, 2, 7).character, u'H');
    EXPECT_EQ(pages.Cell(0, 2, 8), blank);
    EXPECT_EQ(pages.Cell(0, 2, 9), blank);
    EXPECT_EQ(pages.Cell(0, 3, 0), blank);
    EXPECT_EQ(pages.Cell(0, 23, 79), blank);
    EXPECT_EQ(pages.Cursor(), (Point{5, 5}));
    const QImage& image = display_->Image();
    EXPECT_EQ(Background(image, 7, 2), Rgb(White));
    EXPECT_EQ(Background(image, 8, 2), Rgb(Black));
    EXPECT_EQ(Background(image, 0, 3), Rgb(Black));

    // Just behind the last column clears the rows below alone; bad places change nothing.
    Write(4, 79, "Y", 0x70);
    Write(5, 0, "X", 0x70);
    // Column 80 is one past the end and still accepted: nothing in row 4 is cleared, everything
    // from row 5 on is. Column 81 is refused further down.
    EXPECT_EQ(display_->Clear_From(0, 4, 80), 1);
    EXPECT_EQ(pages.Cell(0, 4, 79).character, u'Y');
    EXPECT_EQ(pages.Cell(0, 5, 0), blank);
    // The accepted call has just wiped this cell, so it is written again to witness that the
    // refused calls, and the one on page 3, leave page 0 as it is.
    Write(5, 0, "X", 0x70);
    EXPECT_EQ(display_->Clear_From(0, 5, 81), 0);
    EXPECT_EQ(display_->Clear_From(0, 24, 0), 0);
    EXPECT_EQ(display_->Clear_From(9, 0, 0), 0);
    EXPECT_EQ(display_->Clear_From(3, 0, 0), 1) << "another page";
    EXPECT_EQ(pages.Cell(0, 5, 0).character, u'X');
    EXPECT_THAT(Log(), HasSubstr("err [0-80]: col=81"));
    EXPECT_THAT(Log(), HasSubstr("err [0-24]: row=24"));
}

TEST_F(CDisplayTest, ColourTestAlternatesReverseAndNormalRows) {
    display_->Set_Screen_Size(5, 40);
    display_->Set_Cursor(3, 2, false, false, 0);
    display_->Show_Colour_Test();
    const ScreenPages& pages = display_->Pages();
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        // Even rows are black on white and odd rows white on black. Each cell shows its column
        // modulo 10, so 9 and 10 check the wrap from 9 to 0 and 39 is the last column.
        const COLORREF fg = row % 2 == 0 ? Black : White;
        const COLORREF bg = row % 2 == 0 ? White : Black;
        for (int column : {0, 9, 10, 39}) {
            const ScreenCell cell = pages.Cell(0, row, column);
            EXPECT_EQ(cell.character, u'0' + column % 10);
            EXPECT_EQ(cell.foreground, fg);
            EXPECT_EQ(cell.background, bg);
        }
        EXPECT_EQ(Background(display_->Image(), 39, row), Rgb(bg));
    }
    // The test fills the whole page and still leaves the cursor where it stood.
    EXPECT_EQ(pages.Cursor(), (Point{3, 2}));
}

TEST_F(CDisplayTest, PixelsOfCellsAndOfTheCursorStayOnTheScreen) {
    display_->Set_Fit(true, false, 6, 3);
    display_->Set_Cursor(10, 4, false, false, 0);
    // Gives the expected pixel from column and row under the offsets 6 and 3. Cell_To_Pixel and
    // Cursor_Pixel take the row first, so the arguments below appear in the opposite order.
    const auto pixel = [this](int column, int row) {
        return Point{6 + column * cw_, 3 + row * ch_};
    };
    EXPECT_EQ(display_->Cell_To_Pixel(0, 0), pixel(0, 0));
    EXPECT_EQ(display_->Cell_To_Pixel(3, 5), pixel(5, 3));
    EXPECT_EQ(display_->Cell_To_Pixel(-1, -7), pixel(0, 0));
    // Rows are held to 0 to 23, but columns to 0 to 80: one past the last column is allowed, so
    // the right edge of the screen can be asked for.
    EXPECT_EQ(display_->Cell_To_Pixel(99, 200), pixel(80, 23));
    EXPECT_EQ(display_->Cursor_Pixel(0, 0), pixel(10, 4));
    // Cursor_Pixel takes distances from the cursor at column 10, row 4: one row down and two
    // columns left is column 8, row 5.
    EXPECT_EQ(display_->Cursor_Pixel(1, -2), pixel(8, 5));
    EXPECT_EQ(display_->Cursor_Pixel(-5, 70), pixel(80, 0));
    // Added to the cursor's row 4 in plain int arithmetic, INT_MAX would overflow; the result must
    // still be the last row and first column.
    EXPECT_EQ(display_->Cursor_Pixel(INT_MAX, INT_MIN), pixel(0, 23));
    display_->Create_Caret(false);
    EXPECT_EQ(display_->Caret_Rect().topLeft(), QPoint(pixel(10, 4).x, pixel(10, 4).y));
}

// A screen painted cell by cell, frame after frame, shows what a whole repaint of the same
// pages shows.
TEST_F(CDisplayTest, ChangedCellsPaintAsAWholeRepaintDoes) {
    struct Case {
        const char* name;
        int x_offset;
        int y_offset;
        int double_wide_detect;
    };
    const Case cases[] = {
        {"fixed pitch", 0, 0, 0},
        {"fitted offsets", 6, 3, 0},
        {"measured widths", 0, 0, 1},
    };
    const char16_t wide[] = {u'\x4E2D', u'\x6587'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        display_->Set_Fit(c.x_offset != 0, false, c.x_offset, c.y_offset);
        display_->Set_Double_Wide_Detect(c.double_wide_detect);
        display_->Clear_Page(0, true);
        display_->Image();
        // The picture built up so far is copied, since Paint_Screen redraws the live one, and then
        // compared with the full repaint. Each step therefore begins from a freshly painted
        // screen, and an error belongs to the step that names it.
        const auto expect_whole_repaint = [this](const char* step) {
            const QImage painted = display_->Image().copy();
            display_->Paint_Screen();
            EXPECT_TRUE(painted == display_->Image()) << step;
        };

        // Runs of every style, some written over in the next frames.
        Write(0, 0, " Receiving    Dock 04 ", 0x70);
        Write(2, 1, "Item     Description", 7, MARK_UNDERLINE);
        Write(3, 1, "40001234 Carton", 7);
        Write(3, 20, "  12", 0xFB12);
        Write(4, 1, "bold", 7, MARK_BOLD);
        ASSERT_EQ(display_->Write_Text(5, 4, 4, wide, 0x70, TEXT_TYPE_DBCS_STAY, 0), 1);
        // Asking for the image ends a frame: what was written is now painted, and the writes below
        // must be laid over pixels and not merely replace cells still waiting.
        display_->Image();
        // Each write cuts an earlier run in a different way. The ab at column 5 replaces the right
        // half of the ideograph on 4 and 5 and, with its b, the left half of the one on 6 and 7,
        // so cells beside the write change too.
        Write(0, 5, "xx", 7);            // the middle of a reverse run
        Write(3, 10, "Crate ", 0xFB12);  // over two runs
        Write(5, 5, "ab", 7);            // over the second half of a wide character
        Write(23, 70, "last row", 0x70);
        Write(3, 12, "t", 7, MARK_UNDERLINE);  // twice in one frame
        Write(3, 12, "T", 0x70);
        expect_whole_repaint("writes");

        Write(10, 3, "bottom row", 0x70);
        display_->Image();
        display_->Scroll_Region(2, 1, 10, 30, 1, 7);
        display_->Image();
        // The scroll has moved the row-10 text up to row 9, so this write goes over moved pixels.
        // The second scroll then follows in the same frame, before the write has been painted.
        Write(9, 0, "under the scroll", 7);
        display_->Scroll_Region(0, 0, 4, 79, 0, 7);
        expect_whole_repaint("scrolls");

        // Not painted before the clear, so it must leave no trace, while the write behind the
        // clear must survive it.
        Write(6, 2, "before the clear", 0x70);
        display_->Clear_Page(0, true);
        Write(7, 2, "after the clear", 0x70);
        expect_whole_repaint("clear");

        display_->Draw_Box("Menu", DisplayRect{2, 3, 40, 12});
        display_->Image();
        // The outline is already in the image when this text and the scroll arrive; a whole
        // repaint draws it again, so the step-by-step picture must have kept it intact.
        Write(6, 8, "in the box", 0xFB12);
        display_->Scroll_Region(5, 5, 8, 20, 1, 7);
        expect_whole_repaint("box");
        // Taken away so that the next case starts without an outline.
        display_->Erase_Box(DisplayRect{2, 3, 40, 12});
        display_->Image();
    }
}

// What is drawn straight into the image lies over cells written before it in the same frame.
TEST_F(CDisplayTest, DirectDrawingLiesOverEarlierWrites) {
    // Paints what is pending, so the writes below are the only ones waiting when the item is
    // drawn. They have to reach the image before it, or the next painting would cover the item
    // with text.
    display_->Image();
    Write(2, 4, "XXXXXXXXXX", 0x70);
    GuiDrawItem item;
    item.kind = 5;
    item.column = 5;
    item.row = 3;
    item.width = 4;
    item.height = 1;
    item.background_color = Red;
    ASSERT_EQ(display_->Draw_Gui_Item(item), 1);
    // Counted from 1, the item covers cells 4 to 7 of row 2, the start of the reverse run, and the
    // probe is 2 pixels inside its corner.
    EXPECT_EQ(display_->Image().pixel(4 * cw_ + 2, 2 * ch_ + 2), Rgb(Red));

    display_->Set_Crosshair_Color(Green);
    // A white row makes the crosshair's line plain to see: it lies along the bottom of row 12,
    // where these blanks are still waiting to be painted.
    Write(12, 0, std::string(80, ' '), 0x70);
    display_->Set_Cursor(30, 12, false, true, 0);
    EXPECT_EQ(display_->Image().pixel(Cell(5, 12).center().x(), Cell(5, 12).bottom()), Rgb(Green));
}

// An item drawn into the image keeps its pixels beside a later write whose glyph reaches
// out: only the cells written are painted over it.
TEST_F(CDisplayTest, ItemBesideASlantedWriteKeepsItsCells) {
    display_->Image();
    GuiDrawItem item;
    item.kind = 5;
    item.column = 7;  // counted from 1: cells 6 to 9 of row 3
    item.row = 4;
    item.width = 4;
    item.height = 1;
    item.background_color = Red;
    ASSERT_EQ(display_->Draw_Gui_Item(item), 1);
    // The W at column 5 leans over the edge into cell 6, which belongs to the item. Its repaint is
    // limited to the cell written, so both the near and the far probe stay red.
    Write(3, 5, "W", 7, MARK_ITALIC);
    const QImage& image = display_->Image();
    EXPECT_EQ(image.pixel(Cell(6, 3).bottomRight()), Rgb(Red));
    EXPECT_EQ(image.pixel(Cell(8, 3).center()), Rgb(Red));
}

// Writes ask the view to show their cells and a caret move the caret's two places, nothing
// more.
TEST_F(CDisplayTest, ViewShowsOnlyTheChangedArea) {
    class View : public QWidget {
      public:
        CDisplay* display = nullptr;
        std::vector<QRegion> painted;

      protected:
        void paintEvent(QPaintEvent* event) override {
            // The region is recorded before painting, as it tells which parts the display asked to
            // have shown.
            painted.push_back(event->region());
            QPainter painter(this);
            if (display != nullptr) display->Paint_View(painter, event->rect(), true);
        }
    };
    View view;
    view.resize(80 * cw_, 24 * ch_);
    // Declared after the view, so it is destroyed first, while the widget it was given still
    // exists.
    CDisplay display(&view);
    view.display = &display;
    display.Set_Screen_Size(24, 80);
    display.Set_Layout_Done(true);
    display.Set_Connected(true);
    display.Create_Caret(false);
    display.Show_Caret(true);
    view.show();
    // Until the window system asks for the paint (it need not come at once).
    const auto settle = [&view] {
        view.painted.clear();
        for (int i = 0; i < 2500 && view.painted.empty(); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        QRegion all;
        for (const QRegion& r : view.painted)
            all += r;
        return all;
    };
    // The first show paints the whole widget. That is waited for here, or it would be counted with
    // the writes below.
    ASSERT_FALSE(settle().isEmpty());

    // Uses the fixture's cell size, which fits this display as both have the default font.
    const auto area = [&](int column, int row, int cells, int rows = 1) {
        const Point p = display.Cell_To_Point(Point{column, row});
        return QRect(p.x, p.y, cells * cw_, rows * ch_);
    };
    const char16_t text[] = u"abcdef";
    display.Write_Text(5, 10, 6, text, 7, TEXT_TYPE_STAY, 0);
    display.Write_Text(5, 12, 2, text, 0x70, TEXT_TYPE_STAY, 0);
    display.Write_Text(6, 10, 3, text, 7, TEXT_TYPE_STAY, 0);
    const QRegion writes = settle();
    ASSERT_FALSE(writes.isEmpty());
    EXPECT_TRUE(writes.contains(area(10, 5, 6)));
    EXPECT_TRUE(writes.contains(area(10, 6, 3)));
    EXPECT_FALSE(writes.intersects(area(0, 0, 80, 5))) << "rows above";
    // The probe starts at column 30 although the text ends at 15, which leaves room for an area
    // somewhat wider than the cells themselves.
    EXPECT_FALSE(writes.intersects(area(30, 5, 50, 2))) << "the rest of the rows";
    EXPECT_FALSE(writes.intersects(area(0, 7, 80, 17))) << "rows below";

    display.Set_Cursor(40, 20, false, false, 0);
    const QRegion caret = settle();
    ASSERT_FALSE(caret.isEmpty());
    // The writes were of the kind that leaves the cursor alone, so the caret was still at the
    // origin. Both the cell it leaves and the one it enters have to be shown again.
    EXPECT_TRUE(caret.contains(area(0, 0, 1)));
    EXPECT_TRUE(caret.contains(area(40, 20, 1)));
    EXPECT_FALSE(caret.intersects(area(10, 5, 6))) << "cells the caret never touched";
}

TEST_F(CDisplayTest, ViewPaintsTheFrame) {
    QWidget view;
    view.resize(200, 100);
    CDisplay display(&view);
    display.Set_Screen_Size(5, 20);
    display.Set_Default_Colors(White, Black);
    display.Set_Layout_Done(true);
    display.Set_Connected(true);
    const char16_t text[] = u"  ";
    display.Write_Text(0, 0, 2, text, 0x70, TEXT_TYPE_STAY, 0);
    // Pixels of a new QImage are not set to anything, so the colours checked below must have come
    // from Paint_View. The widget is never shown; the painter works on this image instead.
    QImage shown(200, 100, QImage::Format_RGB32);
    QPainter painter(&shown);
    display.Paint_View(painter, QRect(0, 0, 200, 100), true);
    // Painting has to be finished before the pixels are read.
    painter.end();
    EXPECT_EQ(shown.pixel(1, 1), Rgb(White));
    EXPECT_EQ(shown.pixel(199, 99), Rgb(Black));
}

// A view that keeps what it painted (as an opaque widget's backing store does) paints the
// changed cells straight from the pages, clipped to what changed: what it shows after each
// screen is what a whole repaint of that screen shows, italic glyphs that reach into their
// neighbours (across runs in and out of the fill colour, into the margin, and replaced by
// glyphs that do not), glyphs that pass the top or bottom of their row (a block, a box line,
// an accented capital), cells rewritten with what they held and a struck-out font's line
// between glyphs of a run included. The display's own image, brought up to date after each
// screen, shows the same.
TEST_F(CDisplayTest, ViewPaintedFromThePagesShowsWhatAWholeRepaintShows) {
    using View = KeptPaintView;
    constexpr int Rows = 6;
    constexpr int Cols = 40;
    // The fixture's font, and a struck-out one whose line crosses the blanks between glyphs.
    std::u16string font;
    // Used for the watched display and for the one it is compared with, so both get the same font,
    // size and colours. It reads font by reference and so follows the loop over the faces.
    const auto set_up = [&](CDisplay& d) {
        if (!font.empty()) {
            CAutoFont screen_font;
            screen_font.Set_Font_String(font);
            d.Set_Screen_Font(screen_font);
        }
        d.Set_Screen_Size(Rows, Cols);
        d.Set_Default_Colors(White, Black);
        d.Set_Layout_Done(true);
        d.Set_Connected(true);
    };
    struct Run {
        uint32_t row;
        uint32_t column;
        std::u16string text;
        uint32_t attribute;
        uint8_t mark;
    };
    // Both screens have runs at the same places and of the same lengths, so each fully replaces
    // the other. That makes a fresh display holding one screen a valid pattern for a view that has
    // been through several. "ab" and "F3=Exit" are the same in both, which gives cells rewritten
    // with what they held.
    const std::vector<Run> screens[2] = {
        {{0, 0, u" WAREHOUSE  Receiving  Dock 04", 0x70, 0},
         {1, 2, u"KKKKXKKKK WMWM", 7, MARK_ITALIC},
         {2, 1, u"Item 40037", 7, MARK_BOLD},
         {3, 20, u"___________", 0x70, MARK_UNDERLINE},
         {4, 0, u"ab", 7, 0},
         {4, 2, u"CD", 0x70, MARK_ITALIC | MARK_BOLD},
         {4, 10, u"MW", 0x70, MARK_ITALIC},
         {4, 12, u"wm", 7, MARK_ITALIC},
         {4, 14, u"K", 0xFB12, MARK_ITALIC},
         {4, 20, u"WWW", 7, MARK_ITALIC},
         {5, 0, u"W", 7, MARK_ITALIC | MARK_BOLD},
         {2, 20, u"\u2588\u2502\u00C9g", 7, 0},
         {1, 21, u"q", 0x70, 0},
         {5, 12, u"A", 7, 0},
         {5, 30, u"F3=Exit", 7, 0}},
        {{0, 0, u" WAREHOUSE  Putaway    Dock 11", 0x70, 0},
         {1, 2, u"KKKKKKKKK MWMW", 7, MARK_ITALIC},
         {2, 1, u"Item 40042", 7, MARK_BOLD},
         {3, 20, u"...........", 0x70, MARK_UNDERLINE},
         {4, 0, u"ab", 7, 0},
         {4, 2, u"YD", 0x70, MARK_ITALIC | MARK_BOLD},
         {4, 10, u"WM", 0x70, MARK_ITALIC},
         {4, 12, u"mw", 7, MARK_ITALIC},
         {4, 14, u"X", 0xFB12, MARK_ITALIC},
         {4, 20, u"Wiw", 7, 0},
         {5, 0, u"l", 7, 0},
         {2, 20, u"    ", 7, 0},
         {1, 21, u"p", 7, 0},
         {5, 12, u" ", 7, 0},
         {5, 30, u"F3=Exit", 7, 0}},
    };
    const auto write = [](CDisplay& d, const std::vector<Run>& runs) {
        for (const Run& r : runs) {
            d.Write_Text(r.row, r.column, static_cast<int>(r.text.size()), r.text.data(),
                         r.attribute, TEXT_TYPE_STAY, r.mark);
        }
    };
    for (const char16_t* face : {u"", u"16,8,0,0,400,0,0,1,1,0,0,5,1,DejaVu Sans Mono,0"}) {
        font = face;
        SCOPED_TRACE(font.empty() ? "the fixture's font" : "struck out");
        View view;
        // Tells Qt not to erase the widget before a paint event, so pixels outside the changed
        // area remain as last painted and are the display's own responsibility.
        view.setAttribute(Qt::WA_OpaquePaintEvent);
        CDisplay display(&view);
        view.display = &display;
        set_up(display);
        // Leaves a margin of 12 pixels on the right and 6 at the bottom, so glyphs that reach past
        // the last cell and the fill around the screen are compared too.
        view.resize(Cols * display.Cell_Width() + 12, Rows * display.Cell_Height() + 6);
        display.Set_Client_Size(view.width(), view.height());
        view.shown = QImage(view.size(), QImage::Format_RGB32);
        // A colour the screens do not contain: a pixel that is never painted stays magenta and
        // fails the comparison.
        view.shown.fill(Qt::magenta);
        view.show();
        // Waits for the paint counter to move, for about 5 seconds at most, then handles events
        // once more so that further paints of the same change are in before the view is compared.
        const auto settle = [&view] {
            const int before = view.paints;
            for (int i = 0; i < 2500 && view.paints == before; ++i) {
                QCoreApplication::processEvents();
                QThread::msleep(2);
            }
            QCoreApplication::processEvents();
            return view.paints > before;
        };
        ASSERT_TRUE(settle());

        // The screens alternate 0, 1, 0, 1, so each change is seen in both directions, slanted to
        // upright glyphs and back.
        for (int n = 0; n < 4; ++n) {
            write(display, screens[n % 2]);
            ASSERT_TRUE(settle()) << "screen " << n;
            // A new display without a view, which is given this screen once: its image owes
            // nothing to earlier screens.
            CDisplay whole;
            set_up(whole);
            whole.Set_Client_Size(view.width(), view.height());
            write(whole, screens[n % 2]);
            EXPECT_TRUE(view.shown == whole.Image()) << "screen " << n;
            // The image the view did not need meanwhile catches up when asked for.
            EXPECT_TRUE(display.Image() == whole.Image()) << "screen " << n;
        }
    }
}

}  // namespace

namespace {

// A smaller size reuses the image's memory; a copy taken before the resize keeps its own
// pixels; the text is drawn again at each size.
TEST_F(CDisplayTest, ResizedImageKeepsItsMemoryAndACopyKeepsItsPixels) {
    Write(2, 3, " A", 0x70);
    // A copy by value shares its pixels with the display's image until one of the two changes.
    // Holding it across the resize checks that the display does not draw into pixels somebody else
    // still has.
    const QImage before = display_->Image();
    ASSERT_EQ(Background(before, 3, 2), Rgb(White));

    display_->Set_Client_Size(60 * cw_, 20 * ch_);
    const QImage& smaller = display_->Image();
    EXPECT_EQ(smaller.size(), QSize(60 * cw_, 20 * ch_));
    EXPECT_EQ(Background(smaller, 3, 2), Rgb(White)) << "drawn again at the new size";
    EXPECT_EQ(Background(before, 3, 2), Rgb(White)) << "the copy is untouched";
    // The copy also keeps the old dimensions, the fixture's 16 and 8 spare pixels included.
    EXPECT_EQ(before.size(), QSize(80 * cw_ + 16, 24 * ch_ + 8));

    // Nobody holds a copy now: a size that fits takes the same memory.
    const uchar* held = display_->Image().constBits();
    display_->Set_Client_Size(40 * cw_, 12 * ch_);
    EXPECT_EQ(display_->Image().constBits(), held);
    EXPECT_EQ(Background(display_->Image(), 3, 2), Rgb(White));

    // One side of 0 is enough for there to be nothing to draw on, and the result is a null image
    // rather than one of no width.
    display_->Set_Client_Size(0, 10);
    EXPECT_TRUE(display_->Image().isNull());
}

}  // namespace
