// The frame's screen: the first set-up against the desktop profile, the re-layout, the
// layout for full screen, the key bar and the device name kept in the profile.
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

#include "basecode/screen_state.h"
#include "display/cautofont.h"
#include "display/cdisplay_font_fit.h"
#include "frame_fixture.h"

namespace {

// Checks how the frame turns its settings and the desktop profile into a screen: font and size
// when it is first shown, the later re-layout, full screen, the key bar, the smallest window size
// and the device name messages. For the font and size tests the profile is both input and output:
// it is written first, compared with the settings while the frame is set up, and read back for the
// result. Those tests also fix the answers of the font fitting before the frame is shown, so the
// expected rows and columns are plain numbers.
void Write_Profile(const char* entry, const std::string& value) {
    ASSERT_TRUE(Profile_Write_String(Profile_Settings_Section, entry, value));
}

// A profile that says what the default settings say (face, size and weight), with a screen
// of 20 x 70.
void Write_Matching_Profile() {
    // Tests overwrite single entries afterwards to create the one difference they need, so these
    // values have to stay equal to the default settings.
    Write_Profile("font_family", "Andale Mono");
    Write_Profile("font_size", "11");
    Write_Profile("font_weight", "bold");
    // 20 x 70 is unlike the sizes the tests give to the font fitting, so the values read back tell
    // whether a size came from the profile or from the fitting.
    Write_Profile("screen_rows", "20");
    Write_Profile("screen_cols", "70");
    Write_Profile("scroll_bars", "disabled");
}

// Adds a fixed resolution and a font fitting with set answers to the frame fixture, so that the
// results do not depend on the fonts and the monitor of the machine.
class FrameScreenTest : public FrameTest {
  protected:
    // The frame at 72 pixels an inch, where a point is a pixel and a font's size survives its
    // conversions whole.
    void Create_At_72_Dpi(const std::string& lines) {
        // The resolution is set between Create and Show, so the fonts handled while the frame is
        // shown already use it. Pixels are points x resolution / 72: 11 points are 11 pixels here,
        // but 14.67 at 96, and the rounded 15 pixels would read back as 11.25 points.
        ASSERT_NO_FATAL_FAILURE(Create(lines));
        Font_Set_Screen_Dpi(72);
    }

    // The font fitting answers these.
    void Fit(int rows, int columns) {
        fit_.rows = rows;
        fit_.columns = columns;
        // Passes the address of the fixture's member, so the fitting must be withdrawn before the
        // fixture is destroyed; TearDown does that.
        Set_Font_Fit(&fit_);
    }
    // The base class goes first, so the fitting is still in place while it cleans up. Without the
    // reset the next test could call through a pointer into a destroyed fixture.
    void TearDown() override {
        FrameTest::TearDown();
        Set_Font_Fit(nullptr);
    }

    // Ignores the display, the font text and the area it is asked about. The two ways of asking
    // for rows agree, as do the two for columns, so the result does not depend on which one the
    // frame uses.
    struct FixedFit final : FontFit {
        int rows = 0;
        int columns = 0;
        int Rows(CDisplay&) override { return rows; }
        int Columns(CDisplay&) override { return columns; }
        int Fit_Font(const std::u16string&, const QSize&) override { return rows; }
        int Get_Fit_Cols(const std::u16string&, const QSize&) override { return columns; }
    };
    FixedFit fit_;
};

// Nothing differs between profile and settings, so the fitting's 24 x 80 must not replace the
// stored 20 x 70.
TEST_F(FrameScreenTest, AnUnchangedProfileLeavesTheScreenSize) {
    Write_Matching_Profile();
    Fit(24, 80);
    ASSERT_NO_FATAL_FAILURE(Create_At_72_Dpi("allow_window_resize=0\r\n"));
    ASSERT_NO_FATAL_FAILURE(Show());
    EXPECT_EQ(Profile("screen_rows"), "20");
    EXPECT_EQ(Profile("screen_cols"), "70");
    // Rows and columns count from 0: 20 rows end at 19 and 70 columns at 69.
    EXPECT_EQ(Screen_Last_Row(), 19);
    EXPECT_EQ(Screen_Last_Col(), 69);
}

// One differing entry, the weight, is enough: the settings win, the font text is written anew and
// the size is taken from the fitting, 22 x 60 in place of 20 x 70.
TEST_F(FrameScreenTest, ADifferenceStoresTheFontTextAndTheFittedSize) {
    Write_Matching_Profile();
    Write_Profile("font_weight", "normal");
    Fit(22, 60);
    ASSERT_NO_FATAL_FAILURE(Create_At_72_Dpi("allow_window_resize=0\r\n"));
    ASSERT_NO_FATAL_FAILURE(Show());
    EXPECT_EQ(Profile("font_weight"), "bold");
    EXPECT_EQ(Profile("screen_rows"), "22");
    EXPECT_EQ(Profile("screen_cols"), "60");
    EXPECT_EQ(Screen_Last_Row(), 21);
    EXPECT_EQ(Screen_Last_Col(), 59);
    // The stored text is parsed back instead of compared as a whole, so the test depends on size,
    // face and weight and not on the remaining fields of the font text.
    CAutoFont font;
    font.Set_Font_String(Utf8_To_Utf16(Profile("screen_font")));
    EXPECT_EQ(font.Get_Point_Size(), 11);
    EXPECT_EQ(font.Get_Logfont().Face(), u"Andale Mono");
    EXPECT_EQ(font.Get_Logfont().weight, FONT_WEIGHT_BOLD);
}

TEST_F(FrameScreenTest, AFaceStoredEncodedIsTheScreensFace) {
    Write_Matching_Profile();
    Fit(24, 80);
    // "Mono \u00e9t\u00e9,11" as the configuration sheet stores a face outside 7-bit ASCII.
    ASSERT_NO_FATAL_FAILURE(Create_At_72_Dpi(
        "allow_window_resize=0\r\n"
        "font_family=%004d%006f%006e%006f%0020%00e9%0074%00e9%002c%0031%0031\r\n"));
    ASSERT_NO_FATAL_FAILURE(Show());
    EXPECT_EQ(Profile("font_family"), "Mono \xC3\xA9t\xC3\xA9,11");
    CAutoFont font;
    font.Set_Font_String(Utf8_To_Utf16(Profile("screen_font")));
    EXPECT_EQ(font.Get_Logfont().Face(), u"Mono \u00e9t\u00e9");
}

// The same answer of the fitting, 28 x 132, is replaced by 25 x 80 when the frame is first shown
// but taken as it is by a re-layout.
TEST_F(FrameScreenTest, TheLargestFittedSizesFallBackAtStartUpAndStayAtReLayout) {
    Write_Matching_Profile();
    // The differing face makes the first set-up ask the fitting; with a matching profile the
    // stored 20 x 70 would stay and the fall-back would not be reached.
    Write_Profile("font_family", "Other Face");
    Fit(28, 132);
    ASSERT_NO_FATAL_FAILURE(Create_At_72_Dpi("fixed_rows_session1=0\r\n"));
    ASSERT_NO_FATAL_FAILURE(Show());
    EXPECT_EQ(Profile("screen_rows"), "25");
    EXPECT_EQ(Profile("screen_cols"), "80");
    EXPECT_EQ(Profile("font_family"), "Andale Mono");

    // The first set-up has brought the profile into line with the settings, so a new difference is
    // needed; 10 against the setting's 11 is one.
    Write_Profile("font_size", "10");  // so that the re-layout sees a change
    frame_->Screen_Relayout(true);
    EXPECT_EQ(Profile("screen_rows"), "28");
    EXPECT_EQ(Profile("screen_cols"), "132");
    EXPECT_EQ(Screen_Last_Row(), 27);
    EXPECT_EQ(Screen_Last_Col(), 131);
}

TEST_F(FrameScreenTest, GarbageFontTextInTheProfileFallsBackToTheDefaultFont) {
    Write_Matching_Profile();
    // The frames below are built directly, without Create or Show, so the default settings have to
    // be loaded here for Apply_Font_Weight to find them.
    Write_Settings("");
    Config_Load_All(0);
    // The texts are a word without commas, too few fields, nothing but commas, and a complete set
    // of fields whose face is empty. The last shows that a right number of fields is not enough.
    for (const char* garbage :
         {"garbage", "1,2,3", ",,,,,,,,,,,,,,", "-15,0,0,0,400,0,0,0,1,3,2,1,49,,0"}) {
        SCOPED_TRACE(garbage);
        Write_Profile("screen_font", garbage);
        CMainFrame frame;
        // Built after the entry is written, because a ProfileSettings takes its values from the
        // profile when it is constructed.
        ProfileSettings profile;
        frame.Apply_Font_Weight(profile);
        EXPECT_EQ(Utf8_To_Utf16(Profile("screen_font")), CAutoFont().Get_Font_String());
    }
    // A sound text keeps its face and size; only the weight follows the settings.
    Write_Profile("screen_font", "-20,0,0,0,400,0,0,0,1,3,2,1,49,Other Face,0");
    CMainFrame frame;
    ProfileSettings profile;
    frame.Apply_Font_Weight(profile);
    // Of the whole text just the fifth field changes, from 400 to 700, the bold weight of the
    // default settings; the height of -20 and the face stay although the settings name others.
    EXPECT_EQ(Profile("screen_font"), "-20,0,0,0,700,0,0,0,1,3,2,1,49,Other Face,0");
}

// The profile starts with a third value, "partial", so the "both" read back can only have come
// from the setting.
TEST_F(FrameScreenTest, TheProfilesScrollBarTextFollowsTheSetting) {
    Write_Matching_Profile();
    Write_Profile("scroll_bars", "partial");
    ASSERT_NO_FATAL_FAILURE(Create("scroll_bars=both\r\n"));
    ASSERT_NO_FATAL_FAILURE(Show());
    EXPECT_EQ(Profile("scroll_bars"), "both");
}

TEST_F(FrameScreenTest, FullScreenHidesTheStatusBarTheMenuAndTheCaption) {
    ASSERT_NO_FATAL_FAILURE(
        Create("allow_window_resize=0\r\nfull_screen=1\r\nfull_screen_height=480\r\n"));
    ASSERT_NO_FATAL_FAILURE(Show());
    // isHidden tells whether the widget itself was hidden, whereas isVisible would also be false
    // because of a hidden parent.
    EXPECT_TRUE(frame_->statusBar()->isHidden());
    EXPECT_TRUE(frame_->menuBar()->isHidden());
    EXPECT_TRUE(frame_->windowFlags().testFlag(Qt::FramelessWindowHint));
    // Qt hides a window when its flags change, so dropping the caption needs a new show; this
    // check fails if that show is left out.
    EXPECT_TRUE(frame_->isVisible());

    // Leaving has to undo the three changes together: status bar, menu and frameless flag.
    frame_->Leave_Full_Screen_Layout();
    EXPECT_FALSE(frame_->statusBar()->isHidden());
    EXPECT_FALSE(frame_->menuBar()->isHidden());
    EXPECT_FALSE(frame_->windowFlags().testFlag(Qt::FramelessWindowHint));
}

TEST_F(FrameScreenTest, OutsideFullScreenTheStatusBarAndMenuShow) {
    ASSERT_NO_FATAL_FAILURE(Create());
    ASSERT_NO_FATAL_FAILURE(Show());
    EXPECT_FALSE(frame_->statusBar()->isHidden());
    EXPECT_FALSE(frame_->menuBar()->isHidden());
    EXPECT_FALSE(frame_->windowFlags().testFlag(Qt::FramelessWindowHint));
}

// The key bar has a remembered value and a real visibility. Without a connection Key_Bar_Show
// changes the first and leaves the second, so the two differ here on purpose.
TEST_F(FrameScreenTest, AKeyBarShowWhileNotConnectedChangesOnlyTheVisibleValue) {
    ASSERT_NO_FATAL_FAILURE(Create("allow_window_resize=0\r\next_func_keys=1\r\n"));
    ASSERT_NO_FATAL_FAILURE(Show());
    frame_->Key_Bar_Show(true);
    EXPECT_TRUE(frame_->Key_Bar_Visible_Value());
    EXPECT_FALSE(frame_->Key_Bar().Is_Visible());
    // Enabling shows the hidden bar for the time of the change only.
    frame_->Key_Bar_Enable(true, false);
    EXPECT_FALSE(frame_->Key_Bar().Is_Visible());
    // The second argument decides whether the bar stays on screen after the change: false above
    // left it hidden, true leaves it shown.
    frame_->Key_Bar_Enable(true, true);
    EXPECT_TRUE(frame_->Key_Bar().Is_Visible());
}

// Without ext_func_keys even the remembered value stays false, unlike in the test before.
TEST_F(FrameScreenTest, TheKeyBarIsLeftAloneWithoutItsSetting) {
    ASSERT_NO_FATAL_FAILURE(Create("allow_window_resize=0\r\n"));
    ASSERT_NO_FATAL_FAILURE(Show());
    frame_->Key_Bar_Show(true);
    EXPECT_FALSE(frame_->Key_Bar_Visible_Value());
}

TEST_F(FrameScreenTest, TheMinimumSizeStepKeepsTheWindowBetweenTheSettingsAndTheScreen) {
    ASSERT_NO_FATAL_FAILURE(Create("screen_min_width=500\r\nscreen_min_height=450\r\n"));
    ASSERT_NO_FATAL_FAILURE(Show());
    // Leaves a maximised state first, as the geometry set next is meant for a normal window.
    frame_->showNormal();
    frame_->setGeometry(10, 20, 100, 100);
    // The corner is taken from the outer frame, since the step must grow the window to the right
    // and downwards without moving it.
    const QPoint corner = frame_->frameGeometry().topLeft();
    frame_->Minimum_Size_Step();
    const QRect grown = frame_->frameGeometry();
    EXPECT_EQ(grown.size(),
              QSize(Config_Working()->screen_min_width, Config_Working()->screen_min_height));
    EXPECT_EQ(grown.topLeft(), corner);
    const QRect screen = frame_->screen()->geometry();
    // Larger than the screen by 100 both ways, which reaches the upper limit: the screen less 4 in
    // width and 32 in height, so 1020 x 736 on a screen of 1024 x 768.
    frame_->resize(screen.width() + 100, screen.height() + 100);
    frame_->Minimum_Size_Step();
    EXPECT_EQ(frame_->frameGeometry().size(), QSize(screen.width() - 4, screen.height() - 32));
    // A window within the area the window system leaves free keeps its size, and a maximised
    // one is the window system's to size.
    const QRect available = frame_->screen()->availableGeometry();
    frame_->setGeometry(available);
    const QRect outer = frame_->frameGeometry();
    // setGeometry places the area inside the decoration, so the first try leaves the outer frame
    // too large by the borders. The differences measured from it correct the second try: with a
    // caption of 20 pixels the outer top lies 20 too high and the inner top moves down by 20.
    frame_->setGeometry(
        available.adjusted(available.left() - outer.left(), available.top() - outer.top(),
                           available.right() - outer.right(), available.bottom() - outer.bottom()));
    // A precondition of the check below: if the window manager placed the window otherwise, an
    // unchanged size would prove nothing.
    ASSERT_EQ(frame_->frameGeometry(), available);
    frame_->Minimum_Size_Step();
    EXPECT_EQ(frame_->frameGeometry(), available);
    frame_->showMaximized();
    frame_->Minimum_Size_Step();
    EXPECT_TRUE(frame_->isMaximized());
}

// ---- The device name (0x81AE, 0x81AF) ----

TEST_F(FrameTest, TheDeviceNameReaderCopiesAtMostTheGivenLength) {
    ASSERT_NO_FATAL_FAILURE(Create());
    Write_Profile("device_name", "ABCDEFGHIJKLMNO");
    struct Case {
        // False sends a null buffer; the copied text of that row is not compared.
        bool buffer;
        int length;
        std::string copied;  // up to the terminator; "untouched" when nothing was written
    };
    const Case cases[] = {
        {true, 11, "ABCDEFGHIJK"},
        {true, 20, "ABCDEFGHIJKLMNO"},
        {true, 0, "untouched"},
        {false, 11, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        char buffer[32];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        // The 10 characters are the 9 of the word and its terminator. A copy of 11 bytes
        // overwrites that terminator, so if the reader wrote none of its own, the # filling would
        // show up in the result.
        std::copy_n("untouched", 10, buffer);
        EXPECT_EQ(
            frame_->On_Message(UWM_GET_DEVICE_NAME, c.buffer ? reinterpret_cast<WPARAM>(buffer) : 0,
                               c.length, nullptr),
            0);
        if (c.buffer) {
            EXPECT_EQ(std::string(buffer), c.copied);
        }
    }
    // A profile without a name leaves the buffer as it was.
    ASSERT_TRUE(Profile_Delete_Entry(Profile_Settings_Section, "device_name"));
    char buffer[12] = "untouched";
    EXPECT_EQ(
        frame_->On_Message(UWM_GET_DEVICE_NAME, reinterpret_cast<WPARAM>(buffer), 11, nullptr), 0);
    EXPECT_EQ(std::string(buffer), "untouched");
}

// The engine's name is UTF-8 and the profile keeps real text: a name with a character
// outside ASCII comes back the same from the frame and from the profile, and the reader cuts
// only on whole characters.
TEST_F(FrameTest, TheDeviceNameKeepsItsCharactersThroughTheProfile) {
    ASSERT_NO_FATAL_FAILURE(Create());
    Config_Adopt_Device_Name("K\xC3\x9CHL1");
    EXPECT_EQ(frame_->On_Message(UWM_SET_DEVICE_NAME, 0, 0, nullptr), 0);
    EXPECT_EQ(Profile("device_name"), "K\xC3\x9CHL1");
    EXPECT_EQ(ProfileSettings().device_name, u"K\u00DCHL1");

    struct Case {
        const char* stored;
        int length;
        const char* copied;
    };
    // Lengths count bytes of UTF-8. Ten letters and a two-byte character make 12 and lose that
    // character at 11; nine letters and the same character make exactly 11 and fit; of two
    // three-byte characters one fits into 5. A letter A to F or a digit directly after a \x escape
    // would be read as part of it.
    const Case cases[] = {
        {"K\xC3\x9CHL1", 11, "K\xC3\x9CHL1"},
        {"ABCDEFGHIJ\xC3\x9C", 11, "ABCDEFGHIJ"},  // the last character would not fit whole
        {"ABCDEFGHI\xC3\x9C", 11, "ABCDEFGHI\xC3\x9C"},
        {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copied);
        Write_Profile("device_name", c.stored);
        char buffer[32] = {};
        EXPECT_EQ(frame_->On_Message(UWM_GET_DEVICE_NAME, reinterpret_cast<WPARAM>(buffer),
                                     c.length, nullptr),
                  0);
        EXPECT_EQ(std::string(buffer), c.copied);
    }
}

// The name "RESET" is refused in exactly this spelling, as the stored "reset" shows, and an empty
// name does not wipe the stored one.
TEST_F(FrameTest, TheDeviceNameWriterStoresTheEnginesNameButNeverRESET) {
    ASSERT_NO_FATAL_FAILURE(Create());
    struct Case {
        const char* engine_name;
        const char* stored;
    };
    const Case cases[] = {
        {"RESET", "OLD"},
        {"reset", "reset"},
        {"", "OLD"},
        {"WH01", "WH01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine_name);
        // Written anew for every case, so that a refused name is seen as "OLD" and not as the name
        // of the case before.
        Write_Profile("device_name", "OLD");
        Config_Adopt_Device_Name(c.engine_name);
        EXPECT_EQ(frame_->On_Message(UWM_SET_DEVICE_NAME, 0, 0, nullptr), 0);
        EXPECT_EQ(Profile("device_name"), c.stored);
    }
}

}  // namespace
