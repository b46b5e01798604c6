// The screen's layout: the client area and its labels, the offline screen, the set-up of rows,
// columns and font for a session, the frame's largest size, the scroll bars and the log of the
// display's capabilities.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QScrollBar>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/mailbox.h"
#include "basecode/profile_settings.h"
#include "basecode/screen_state.h"
#include "basecode/wkzwinapi.h"
#include "display/cdisplay.h"
#include "display/display_msg.h"
#include "platform/ui_messages.h"
#include "support/fresh_mailboxes.h"
#include "support/logged_test.h"
#include "support/recording_window_port.h"

using ::testing::HasSubstr;

namespace {

// QApplication keeps a reference to argc and the argv pointer for as long as it lives, so both are
// globals that outlast the fixture's app_ and not locals of SetUp.
int g_layout_argc = 1;
char g_layout_arg0[] = "cdisplay_layout_test";
char* g_layout_argv[] = {g_layout_arg0, nullptr};

// A QRgb is laid out as 0xAARRGGBB. The alpha byte is FF because QImage::pixel returns opaque
// pixels that way, and without it no comparison with a painted pixel would hold.
constexpr QRgb Offline_Grey = 0xFF5A5A5A;

// Builds the surroundings a CDisplay needs without the real frame: a fresh ini file, a display
// mailbox, a mnemonic mailbox, a recording window port and a bare widget of known size. The
// display itself is left to the tests, because several of them load settings or save a profile
// before they construct it.
class LayoutTest : public LoggedIniTest {
  protected:
    void SetUp() override {
        // A process may hold one application object only, so one that already exists is used.
        // Otherwise app_ owns it for this test and destroys it with the fixture.
        if (QCoreApplication::instance() == nullptr)
            app_ = std::make_unique<QApplication>(g_layout_argc, g_layout_argv);
        LoggedIniTest::SetUp();
        Load("");
        Client_Set_Connected(false);
        Win_Create_Display_Mbx();
        // Only the mnemonic mailbox is created, since the scroll bar codes are the one kind of
        // input read back here. The other entries stay as InputMailboxes sets them.
        InputMailboxes boxes;
        ASSERT_EQ(Mbx_Create(&boxes.mnemonic), 0);
        Win_Set_Input_Mailboxes(boxes);
        mnemonics_ = boxes.mnemonic;
        // Stands in for the frame. A display message is taken from the mailbox and applied within
        // the send itself, so its effect is there when the sending call returns. While no display
        // exists the test ends before Display_Msg_Take, which leaves the message in the mailbox.
        port_.Set_Send_Handler(
            [this](WindowTarget, uint32_t msg, WPARAM, LPARAM, WindowPayload*) -> LRESULT {
                if (msg == UWM_DISPLAY_MSG) {
                    DisplayMsg taken;
                    if (display_ == nullptr || !Display_Msg_Take(&taken)) return 0;
                    return display_->Apply_Display_Msg(taken);
                }
                // A lookup with find leaves the map as it is. A question without an entry is
                // answered with 0, which the capability log below shows as a preset bar height.
                const auto found = answers_.find(msg);
                return found == answers_.end() ? 0 : found->second;
            });
        // The expected positions are worked out from this size: the centre column is 400, the
        // middle row 280 and the notice label ends at 544.
        view_ = std::make_unique<QWidget>();
        view_->resize(800, 560);
    }
    // The order matters: the display goes before the widget it was given as a plain pointer, and
    // the frame, which owns its central widget, goes after the display too. The handler captures
    // this fixture, so it is taken off the port before the mailboxes go.
    void TearDown() override {
        display_.reset();
        frame_.reset();
        view_.reset();
        port_.Set_Send_Handler(nullptr);
        Win_Set_Input_Mailboxes(InputMailboxes{});
        Win_Delete_Display_Mbx();
        Client_Set_Connected(false);
        LoggedIniTest::TearDown();
    }

    // Replaces the whole file, so entries of an earlier call are gone after the next one. The
    // assertion leaves this helper alone; a failed load is reported but the calling test runs on.
    void Load(const std::string& entries) {
        home_.Write_File("quorvant.ini", "[defaults]\r\n" + entries);
        ASSERT_EQ(Config_Load_All(0), 0);
    }
    // The reference stays good until the next Make or TearDown, since display_ owns the object.
    CDisplay& Make() {
        display_ = std::make_unique<CDisplay>(view_.get());
        return *display_;
    }
    // Connection is held in two places, the client's state and the display's own flag, and both
    // are set here. TearDown puts the client's state back, because it outlives the display.
    void Connect(CDisplay& d) {
        Client_Set_Connected(true);
        d.Set_Connected(true);
    }
    // Empties the mailbox as it reads, so each call returns only the codes sent since the call
    // before it. The check that a hidden bar sends nothing relies on that.
    std::vector<int32_t> Mnemonics() {
        std::vector<int32_t> out;
        MnemonicRecord m;
        while (Win_Take_Record(mnemonics_, &m))
            out.push_back(m.code);
        return out;
    }
    QRect Screen() const { return QGuiApplication::primaryScreen()->geometry(); }

    FreshMailboxes mailboxes_;
    std::unique_ptr<QApplication> app_;
    RecordingWindowPort port_;
    std::map<uint32_t, LRESULT> answers_;  // the frame's answers to its questions
    // Not owned here: the mailbox comes from Mbx_Create in SetUp, and this copy of the pointer is
    // kept for reading it.
    Mailbox* mnemonics_ = nullptr;
    std::unique_ptr<QMainWindow> frame_;
    std::unique_ptr<QWidget> view_;
    std::unique_ptr<CDisplay> display_;
};

TEST_F(LayoutTest, ClientAreaPlacesTheLabelsOnce) {
    CDisplay& d = Make();
    EXPECT_EQ(d.Pixels_Per_Inch(), -1);
    ASSERT_EQ(d.Layout_Client_Area(), 1);
    EXPECT_GT(d.Pixels_Per_Inch(), 0);

    const QLabel* device = d.Label(1100);
    const QLabel* version = d.Label(1101);
    const QLabel* help = d.Label(1102);
    const QLabel* notice = d.Label(1159);
    ASSERT_TRUE(device && version && help && notice);
    EXPECT_THAT(device->text().toStdString(), HasSubstr("QVWIN_"));
    EXPECT_EQ(version->text(), QStringLiteral("v15.0.0(136)"));
    EXPECT_EQ(help->text(), QStringLiteral("0 For Options"));
    EXPECT_EQ(help->frameShape(), QFrame::Box);
    // The labels stack downwards from 128, each placed from the real height of the one above, so
    // the gaps of 11 and 56 pixels hold for whatever label font the platform supplies. The notice
    // is placed from the bottom edge instead.
    EXPECT_EQ(device->y(), 128);
    EXPECT_EQ(version->y(), device->y() + device->height() + 11);
    EXPECT_EQ(help->y(), version->y() + version->height() + 56);
    EXPECT_EQ(notice->y() + notice->height(), 560 - 16);
    for (const QLabel* label : {device, version, help, notice}) {
        EXPECT_EQ(label->x(), (800 - label->width()) / 2)
            << label->text().toStdString() << " is centred";
        EXPECT_FALSE(label->isVisibleTo(view_.get())) << "shown by the offline screen alone";
    }
    EXPECT_GT(device->width(), QFontMetrics(device->font()).horizontalAdvance(device->text()))
        << "two characters of room";

    // The second call succeeds without laying out again: the label is the same object even though
    // the widget has shrunk.
    view_->resize(600, 400);
    EXPECT_EQ(d.Layout_Client_Area(), 1) << "read once";
    EXPECT_EQ(d.Label(1100), device);
}

TEST_F(LayoutTest, AnEmptyClientAreaIsReportedOnce) {
    view_->resize(0, 0);
    CDisplay& d = Make();
    EXPECT_EQ(d.Layout_Client_Area(), 0);
    EXPECT_EQ(d.Layout_Client_Area(), 0);
    const std::string log = Log();
    const std::string line = "display: client area read failure!";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    // The second search starts one character behind the first hit, so it finds only a repeated
    // line. The assertion above it guards the case of no hit at all.
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos);
    EXPECT_EQ(d.Label(1100), nullptr);
    EXPECT_EQ(d.Pixels_Per_Inch(), -1);
}

TEST_F(LayoutTest, OfflineScreenShowsLogoAndLabelsUntilASessionPaints) {
    CDisplay& d = Make();
    // The size the frame's profile set-up gave the engine.
    Screen_Set_Last_Row(19);
    Screen_Set_Last_Col(69);
    d.Init_Client_Area(true, true);
    EXPECT_TRUE(Logged("display: client area initialized."));
    // The engine stores the last index and the display a count: 19 gives 20 rows and 69 gives 70
    // columns.
    EXPECT_EQ(d.Rows(), 20) << "restored: the engine's size";
    EXPECT_EQ(d.Cols(), 70);
    EXPECT_EQ(d.Pages().Default_Foreground(), 0x000000u);
    EXPECT_EQ(d.Pages().Default_Background(), 0xFFFFFFu);
    d.Recalc_Layout();
    ASSERT_TRUE(d.Layout_Done());

    const QImage& offline = d.Image();
    EXPECT_EQ(offline.pixel(2, 540), Offline_Grey);
    // The logo: a ring centred at the top.
    int logo = 0;
    // The square is 78 pixels a side, columns 361 to 438 and rows 18 to 95. A thin ring covers
    // little of its 6084 pixels, hence the low threshold of 200.
    for (int y = 18; y < 18 + 78; ++y)
        for (int x = 400 - 39; x < 400 + 39; ++x)
            logo += offline.pixel(x, y) != Offline_Grey ? 1 : 0;
    EXPECT_GT(logo, 200);
    // Behind it the banner, dark blue to light from one end to the other.
    EXPECT_EQ(offline.pixel(400 - 160, 18 + 10), qRgb(24, 48, 96));
    EXPECT_EQ(offline.pixel(400 + 159, 18 + 10), qRgb(70, 140, 200));
    EXPECT_TRUE(d.Label(1100)->isVisibleTo(view_.get()));
    EXPECT_EQ(d.Label(1100)->y(), 18 + 78 + 32) << "below the logo";
    EXPECT_TRUE(d.Label(1159)->isVisibleTo(view_.get()));
    EXPECT_FALSE(d.Label(1102)->isVisibleTo(view_.get())) << "the menu bar names the keys";

    Connect(d);
    // Called for the painting it brings about; the returned image is not looked at.
    d.Image();
    for (int id : {1100, 1101, 1102, 1159})
        EXPECT_FALSE(d.Label(id)->isVisibleTo(view_.get())) << id;
}

TEST_F(LayoutTest, HelpKeyLabelShowsWithoutMenuBar) {
    Load("show_menubar=0\r\n");
    CDisplay& d = Make();
    d.Init_Client_Area(true, true);
    d.Recalc_Layout();
    d.Image();
    EXPECT_TRUE(d.Label(1102)->isVisibleTo(view_.get()));
}

TEST_F(LayoutTest, SessionScreenTakesItsSizeFromTheScreenOrTheFixedSize) {
    Load("fixed_rows_session1=0\r\n");
    CDisplay& d = Make();
    d.Init_Client_Area(true, true);
    Connect(d);
    d.Init_Client_Area(false, false);
    // Worked out after the set-up, because the row count depends on the cell height of the font
    // then in use.
    const int expected_rows = Display_Clamp_Size(Screen().height() / d.Cell_Height(), 1).rows;
    EXPECT_EQ(d.Rows(), expected_rows);
    EXPECT_EQ(d.Cols(), Display_Fit_Columns(Screen().width() - 40, d.Cell_Width(), 0));
    EXPECT_EQ(d.Pages().Default_Background(), 0x000000u) << "white on black in colour";

    // Fit mode: the fixed size, and a font sized to fill the window with it.
    Load("fixed_rows_session1=16\r\nfixed_cols_session1=40\r\n");
    d.Init_Client_Area(false, false);
    EXPECT_EQ(d.Rows(), 16);
    EXPECT_EQ(d.Cols(), 40);
    // Together the two bounds leave a cell height of 33 to 35: 16 rows of 35 are exactly 560, and
    // 16h > 544 - h needs h above 32. A font one size too small would fail the second check.
    EXPECT_LE(d.Cell_Height() * 16, 560);
    EXPECT_GT(d.Cell_Height() * 16, 560 - 16 - d.Cell_Height())
        << "the rows fill the window's height";
}

TEST_F(LayoutTest, RestoreKeepsTheFontInUseAndTheRestTakesTheProfiles) {
    {
        // Saved before the display is made, so the profile is in place by the time any set-up asks
        // for its font and size.
        ProfileSettings profile;
        profile.screen_font = u"-30,0,0,0,400,0,0,0,1,3,2,1,49,Andale Mono,0";
        profile.screen_rows = 12;
        profile.screen_cols = 40;
        ASSERT_TRUE(profile.Save());
    }
    CDisplay& d = Make();
    const int cell = d.Cell_Height();
    d.Init_Client_Area(true, true);
    EXPECT_EQ(d.Cell_Height(), cell);
    EXPECT_EQ(d.Rows(), d.Initial_Rows());
    d.Init_Client_Area(false, true);
    EXPECT_GE(d.Cell_Height(), 30) << "the profile's 30-pixel font";
    EXPECT_EQ(d.Rows(), 12);
    EXPECT_EQ(d.Cols(), 40);
    const int profile_cell = d.Cell_Height();
    Load("fixed_rows_session1=0\r\n");
    Connect(d);
    // Page 2 is what sets this set-up apart from the session test above: there the host page is
    // shown and takes its size from the screen, here the profile's 12 rows stay.
    d.Select_Page(2);
    d.Init_Client_Area(false, false);
    EXPECT_EQ(d.Cell_Height(), profile_cell) << "a local screen keeps the font";
    EXPECT_EQ(d.Rows(), 12) << "and takes the profile's size";
}

TEST_F(LayoutTest, FrameTakesTheLargestRectangle) {
    Load("fixed_rows_session1=0\r\n");
    frame_ = std::make_unique<QMainWindow>();
    auto* central = new QWidget;
    frame_->setCentralWidget(central);
    frame_->resize(300, 200);
    display_ = std::make_unique<CDisplay>(central);
    Rect r;
    display_->Get_Max_Window_Size(&r);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The right and bottom edges are left plus width and top plus height, because QRect::right and
    // QRect::bottom are one pixel less than that.
    EXPECT_EQ(r, (Rect{available.left(), available.top(), available.left() + available.width(),
                       available.top() + available.height()}));
    EXPECT_EQ(frame_->size(), available.size());

    // A maximised frame already has that area and stays maximised; a smaller rectangle still
    // moves it, the window's decorations included.
    frame_->showMaximized();
    display_->Get_Max_Window_Size(&r);
    EXPECT_TRUE(frame_->isMaximized());
    Load("fixed_rows_session1=0\r\nfull_screen=1\r\nfull_screen_height=400\r\n");
    display_->Get_Max_Window_Size(&r);
    EXPECT_EQ(r.Height(), 400) << "a configured full-screen height";
    // frameGeometry counts the decorations and size does not, so this shows that the configured
    // 400 pixels are the outer height.
    EXPECT_EQ(frame_->frameGeometry().height(), 400);
    EXPECT_EQ(frame_->frameGeometry().topLeft(), available.topLeft());
}

// A frame asked to maximise where no window manager does it keeps its first size: it is moved
// to the largest rectangle all the same.
TEST_F(LayoutTest, AFrameMaximisedOnlyInNameStillTakesTheLargestRectangle) {
    Load("fixed_rows_session1=0\r\n");
    frame_ = std::make_unique<QMainWindow>();
    auto* central = new QWidget;
    frame_->setCentralWidget(central);
    frame_->resize(640, 480);
    // The frame is never shown, so the state flag says maximised while the size is still 640 by
    // 480.
    frame_->setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(frame_->isMaximized());
    display_ = std::make_unique<CDisplay>(central);
    Rect r;
    display_->Get_Max_Window_Size(&r);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(r.Width(), available.width());
    // The rectangle is the outer one: the window inside it is as large, less its decorations.
    EXPECT_GT(frame_->width(), available.width() * 9 / 10) << frame_->width();
    EXPECT_GT(frame_->height(), available.height() * 9 / 10) << frame_->height();
}

TEST_F(LayoutTest, ScrollBarsPageAFixedScreenAndStopAtTheEnds) {
    Load("fixed_rows_session1=16\r\nfixed_cols_session1=40\r\nscroll_bars=enabled\r\n");
    CDisplay& d = Make();
    Connect(d);
    ASSERT_EQ(d.Scroll_Bar_Mode(), SCROLL_BAR_MODE_SHOWN);
    d.Recalc_Layout();
    ASSERT_TRUE(d.Scroll_Bar_Shown(SCROLL_BAR_VERT));
    ASSERT_TRUE(d.Scroll_Bar_Shown(SCROLL_BAR_HORZ));
    // The ranges are what the host's 28 by 132 screen has beyond the fixed size: 28 - 16 = 12 rows
    // and 132 - 40 = 92 columns.
    EXPECT_EQ(d.Scroll_Bar(SCROLL_BAR_VERT)->maximum(), 12);
    EXPECT_EQ(d.Scroll_Bar(SCROLL_BAR_HORZ)->maximum(), 92);
    EXPECT_TRUE(d.Scroll_Bar(SCROLL_BAR_VERT)->isVisibleTo(view_.get()));

    d.On_Vertical_Scroll(SB_BOTTOM, 0, true);
    d.On_Vertical_Scroll(SB_LINEDOWN, 0, true);  // at the end: nothing to tell
    d.On_Vertical_Scroll(SB_THUMBPOSITION, 10, true);
    d.On_Horizontal_Scroll(SB_LINEDOWN, 0, true);
    d.On_Horizontal_Scroll(SB_LINEUP, 0, false);  // moved, but not told
    // The bottom jump sends 26 and leaves the position at 12, where a line down sends nothing.
    // Dragging to 10 sends 17 twice, once for each row moved up, and the column to the right sends
    // 20. The step back, with false as its last argument, sends no code yet returns the position
    // to 0.
    EXPECT_EQ(Mnemonics(), (std::vector<int32_t>{26, 17, 17, 20}));
    EXPECT_EQ(d.Scroll_Position(SCROLL_BAR_VERT), 10);
    EXPECT_EQ(d.Scroll_Bar(SCROLL_BAR_VERT)->value(), 10);
    EXPECT_EQ(d.Scroll_Position(SCROLL_BAR_HORZ), 0);

    // Hidden, the bar keeps its place for the next set-up.
    d.Update_Scroll_Bars();
    EXPECT_FALSE(d.Scroll_Bar(SCROLL_BAR_VERT)->isVisibleTo(view_.get()));
    d.On_Vertical_Scroll(SB_TOP, 0, true);
    EXPECT_TRUE(Mnemonics().empty()) << "a hidden bar takes no action";
    d.Setup_Scroll_Bar(SCROLL_BAR_VERT);
    // The value is still 10 and not 0, so the SB_TOP given while the bar was hidden left no trace
    // behind.
    EXPECT_EQ(d.Scroll_Bar(SCROLL_BAR_VERT)->value(), 10);

    // Display message 12 hides and shows the bars that are set up.
    d.Show_Scroll_Bar(SCROLL_BAR_BOTH, false);
    EXPECT_FALSE(d.Scroll_Bar(SCROLL_BAR_HORZ)->isVisibleTo(view_.get()));
    d.Show_Scroll_Bar(SCROLL_BAR_VERT, true);
    EXPECT_TRUE(d.Scroll_Bar(SCROLL_BAR_VERT)->isVisibleTo(view_.get()));
    EXPECT_FALSE(d.Scroll_Bar(SCROLL_BAR_HORZ)->isVisibleTo(view_.get()));
}

TEST_F(LayoutTest, WholeHostScreenNeedsNoBars) {
    Load("scroll_bars=enabled\r\n");
    CDisplay& d = Make();
    Connect(d);
    // Bars are enabled in the settings, so only the size can keep them away: with all 28 rows and
    // 132 columns in view, both ranges would be 0.
    d.Set_Screen_Size(28, 132);
    d.Setup_Scroll_Bar(SCROLL_BAR_VERT);
    d.Setup_Scroll_Bar(SCROLL_BAR_HORZ);
    EXPECT_FALSE(d.Scroll_Bar_Shown(SCROLL_BAR_VERT));
    EXPECT_FALSE(d.Scroll_Bar_Shown(SCROLL_BAR_HORZ));
}

TEST_F(LayoutTest, CapabilitiesAreLogged) {
    CDisplay& d = Make();
    // The pixels per inch are -1 until the client area has been laid out, so this comes before the
    // log.
    d.Layout_Client_Area();
    d.Print_Capabilities();
    const QRect screen = Screen();
    EXPECT_TRUE(Logged("------- Display capabilities -------"));
    EXPECT_TRUE(Logged(">>> screen width=" + std::to_string(screen.width()) +
                       ", height=" + std::to_string(screen.height())));
    EXPECT_TRUE(Logged(">>> screen pixels=" + std::to_string(d.Pixels_Per_Inch())));
    EXPECT_TRUE(Logged(">>> taskbar HT=0"));
    EXPECT_TRUE(Logged(">>> EXT_keys_ht(PRESET)=52"));
    EXPECT_TRUE(Logged(">>> Color capable=1"));
    // Until now the handler answered 0 for the bar height and the preset 52 was logged; a non-zero
    // answer is logged as the calculated height.
    answers_[UWM_GET_BAR_HEIGHT] = 64;
    d.Print_Capabilities();
    EXPECT_TRUE(Logged(">>> EXT_keys_ht(calculated)=64"));
}

TEST_F(LayoutTest, SplashFollowsColourAndConnection) {
    CDisplay& d = Make();
    d.Init_Client_Area(true, true);
    d.Recalc_Layout();
    d.Image();
    // The splash's ring crosses the centre column 30 pixels above the middle.
    const QPoint ring(400, 280 - 50 + 48 - 30);
    // The splash's top is 280 - 50 = 230 and its middle 48 below, at 278, which puts the ring
    // point at 248. The second probe at 232 is near the top edge, where the picture is plain.
    d.Show_Splash_Bitmap();
    EXPECT_EQ(d.Image().pixel(ring), qRgb(0, 0, 0)) << "monochrome while offline";
    EXPECT_EQ(d.Image().pixel(400, 280 - 50 + 2), qRgb(255, 255, 255));
    Connect(d);
    d.Image();
    d.Show_Splash_Bitmap();
    EXPECT_EQ(d.Image().pixel(ring), qRgb(255, 255, 255)) << "white on colour when connected";
}

// No display is needed, as the function is static and follows the configuration loaded last. Grey
// takes both settings: GUI mode on and a field background other than white; either one alone gives
// false.
TEST_F(LayoutTest, GreyCaretFollowsTheGuiModeColours) {
    EXPECT_FALSE(CDisplay::Caret_Grey_Configured());
    Load("gui_telnet_mode=1\r\n");
    EXPECT_FALSE(CDisplay::Caret_Grey_Configured()) << "white fields";
    Load("gui_telnet_mode=1\r\nfield_background_color=0x00FFFF\r\n");
    EXPECT_TRUE(CDisplay::Caret_Grey_Configured());
    Load("gui_telnet_mode=0\r\nfield_background_color=0x00FFFF\r\n");
    EXPECT_FALSE(CDisplay::Caret_Grey_Configured());
}

}  // namespace
