// The window placement and the session id kept in the profile.
#include "base_mfc/window_placement.h"
#include "basecode/session_identity.h"
#include "display/cdisplay.h"
#include "display/screen_fit.h"
#include "frame_fixture.h"

namespace {

// Checks what the frame keeps in the profile between runs: its placement, its scroll positions and
// its session id. The tests work on the cycle from either end: they seed the profile and then
// create the frame, or they change the live frame, have it save and read the profile back. The
// fixture's helpers go through the encoder and decoder whose byte layout the first test pins down.
// Seeding has to come before Create, because the frame takes the stored values while it is being
// created.
constexpr const char* Section = "Window";
constexpr const char* Entry = "qv_main_placement";

class FramePlacementTest : public FrameTest {
  protected:
    // Gives nullopt both for a missing entry and for bytes that do not decode, so a caller cannot
    // tell the two apart.
    static std::optional<WindowPlacement> Stored() {
        const auto bytes = Profile_Get_Binary(Section, Entry);
        if (!bytes) return std::nullopt;
        return Window_Placement_Decode(*bytes);
    }
    // A failed ASSERT returns only from this helper, so a caller has to wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    static void Store(const WindowPlacement& placement) {
        ASSERT_TRUE(Profile_Write_Binary(Section, Entry, Window_Placement_Encode(placement)));
    }
};

TEST(WindowPlacementBytes, TheLayoutIsElevenLittleEndianFields) {
    WindowPlacement p;
    p.show_command = SW_RESTORE;
    // A negative edge shows the two's complement form, and four different bytes in the third field
    // show the byte order.
    p.normal_position = {-2, 20, 0x01020304, 640};
    const std::vector<uint8_t> bytes = Window_Placement_Encode(p);
    ASSERT_EQ(bytes.size(), 44u);
    // Three fields of four bytes: the length 44, a zero, and the show command, SW_RESTORE being 9.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12),
              (std::vector<uint8_t>{44, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0}));
    // The position follows seven fields, at 7 * 4 = 28. Its last edge, 640, is 0x280 and so reads
    // 128, 2, 0, 0. Bytes 12 to 27 are not compared.
    EXPECT_EQ(
        std::vector<uint8_t>(bytes.begin() + 28, bytes.end()),
        (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 20, 0, 0, 0, 4, 3, 2, 1, 128, 2, 0, 0}));
    EXPECT_EQ(Window_Placement_Decode(bytes), p);
    EXPECT_EQ(Window_Placement_Decode(std::span(bytes).first(43)), std::nullopt);
}

TEST_F(FramePlacementTest, ASavedPlacementIsRestoredAsItWasLeft) {
    ASSERT_NO_FATAL_FAILURE(Create());
    ASSERT_NO_FATAL_FAILURE(Show());
    // Qt holds setGeometry within the widget's size limits, so they are lifted first; otherwise
    // 500 by 400 might be adjusted.
    frame_->setMinimumSize(0, 0);
    frame_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    frame_->setGeometry(30, 40, 500, 400);
    frame_->Save_Window_Placement();
    const std::optional<WindowPlacement> stored = Stored();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->length, 44u);
    EXPECT_EQ(stored->show_command, SW_RESTORE);
    // The stored rectangle holds edges, not a size: 30 + 500 = 530 and 40 + 400 = 440.
    EXPECT_EQ(stored->normal_position, (Rect{30, 40, 530, 440}));
    // The frame's size fitting cleared the centre flag.
    EXPECT_EQ(Profile_Get_String(Section, "centered", ""), "0");
    EXPECT_EQ(Profile_Get_String(Section, "vert_scroll_pos", ""), "0");

    // Taken back at the next creation.
    frame_->setGeometry(0, 0, 300, 300);
    // The frame was moved away just before, so the old geometry can only come back from the
    // profile.
    frame_->Restore_Window_Placement();
    EXPECT_EQ(frame_->geometry(), QRect(30, 40, 500, 400));
    Process();
    EXPECT_TRUE(frame_->isVisible());
    EXPECT_EQ(frame_->windowState(), Qt::WindowNoState);
}

TEST_F(FramePlacementTest, TheScrollPositionsComeBackWithThePlacement) {
    Profile_Write_Int(Section, "vert_scroll_pos", 2);
    Profile_Write_Int(Section, "horz_scroll_pos", 30);
    ASSERT_NO_FATAL_FAILURE(Create("scroll_bars=enabled\r\n"));
    CDisplay* display = frame_->View()->Display();
    // The kept positions are already there before the window is shown; the bars themselves are
    // checked after Show.
    EXPECT_EQ(display->Kept_Scroll_Position(SCROLL_BAR_VERT), 2);
    EXPECT_EQ(display->Kept_Scroll_Position(SCROLL_BAR_HORZ), 30);
    // The bars start where the user left them.
    ASSERT_NO_FATAL_FAILURE(Show());
    EXPECT_EQ(display->Scroll_Position(SCROLL_BAR_VERT), 2);
    EXPECT_EQ(display->Scroll_Position(SCROLL_BAR_HORZ), 30);
    // One line down takes the vertical position from 2 to 3. The save must write this live value
    // and not the one read at the start, while the untouched horizontal 30 stays.
    display->On_Vertical_Scroll(SB_LINEDOWN, 0, false);
    frame_->Save_Window_Placement();
    EXPECT_EQ(Profile_Get_String(Section, "vert_scroll_pos", ""), "3");
    EXPECT_EQ(Profile_Get_String(Section, "horz_scroll_pos", ""), "30");
}

TEST_F(FramePlacementTest, AMaximisedFrameIsKeptFromTheTopLeftCorner) {
    ASSERT_NO_FATAL_FAILURE(Create());
    ASSERT_NO_FATAL_FAILURE(Show());
    frame_->showMaximized();
    frame_->Save_Window_Placement();
    const std::optional<WindowPlacement> stored = Stored();
    ASSERT_TRUE(stored.has_value());
    // The maximised state itself is not stored: the command is the same SW_RESTORE as for a normal
    // window.
    EXPECT_EQ(stored->show_command, SW_RESTORE);
    EXPECT_EQ(stored->normal_position.left, 0);
    EXPECT_EQ(stored->normal_position.top, 0);
}

// One frame per case: a frame's end stops the engine for the rest of the process.
struct ShowCase {
    // The command written to the profile before the frame is created; the other field is the
    // window state expected afterwards.
    uint32_t stored;
    Qt::WindowStates state;
};

class FrameShowCommandTest : public FramePlacementTest,
                             public ::testing::WithParamInterface<ShowCase> {};

TEST_P(FrameShowCommandTest, TheStoredShowCommandIsReappliedButNeverHidesOrMinimises) {
    WindowPlacement p;
    p.show_command = GetParam().stored;
    p.normal_position = {10, 10, 410, 310};
    ASSERT_NO_FATAL_FAILURE(Store(p));
    ASSERT_NO_FATAL_FAILURE(Create());
    // 410 - 10 = 400 wide and 310 - 10 = 300 high, in place before any events are processed.
    EXPECT_EQ(frame_->geometry(), QRect(10, 10, 400, 300));
    Process();
    EXPECT_TRUE(frame_->isVisible());
    EXPECT_EQ(frame_->windowState(), GetParam().state);
}

// Only SW_SHOWMAXIMIZED leads to a special state. The hidden and minimised commands must end like
// SW_RESTORE, visible and normal.
INSTANTIATE_TEST_SUITE_P(Commands, FrameShowCommandTest,
                         ::testing::Values(ShowCase{SW_HIDE, Qt::WindowNoState},
                                           ShowCase{SW_SHOWMINIMIZED, Qt::WindowNoState},
                                           ShowCase{SW_SHOWMAXIMIZED, Qt::WindowMaximized},
                                           ShowCase{SW_RESTORE, Qt::WindowNoState}));

// The good placement's text, spoiled one way per case.
std::string Damaged(int how) {
    WindowPlacement p;
    p.normal_position = {30, 40, 530, 440};
    std::string text = Profile_Encode_Binary(Window_Placement_Encode(p));
    switch (how) {
        case 0:
            return text + "00";  // 45 bytes
        case 1:
            return text.substr(0, 86);  // 43 bytes
        default:
            text[80] = 'G';
            return text;
    }
}

class FrameDamagedPlacementTest : public FramePlacementTest,
                                  public ::testing::WithParamInterface<int> {};

TEST_P(FrameDamagedPlacementTest, ADamagedStoredPlacementIsIgnored) {
    ASSERT_TRUE(Profile_Write_String(Section, Entry, Damaged(GetParam())));
    ASSERT_NO_FATAL_FAILURE(Create());
    // As on a first start: the top left corner with the frame's own size.
    EXPECT_EQ(frame_->geometry().topLeft(), QPoint(0, 0));
    // The spoiled texts still begin with good fields, so a partly used placement would show up
    // here as 500 by 400.
    EXPECT_NE(frame_->geometry().size(), QSize(500, 400));
    Process();
    EXPECT_TRUE(frame_->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Ways, FrameDamagedPlacementTest, ::testing::Values(0, 1, 2));

TEST_F(FramePlacementTest, ASingleInstanceLeavesTheSessionIdToTheSettings) {
    ASSERT_TRUE(Profile_Write_String(Section, "session_id", "XY123"));
    // A value different from the profile's, so that the check after Create shows which of the two
    // is in force.
    Connect_Set_Session_Id("00000");
    ASSERT_NO_FATAL_FAILURE(Create());
    EXPECT_EQ(Connect_Get_Session_Id(), "00000");
    // Connecting must not write "00000" over the profile's entry either.
    frame_->Connection_State_Changed(true);
    EXPECT_EQ(Profile_Get_String(Section, "session_id", ""), "XY123");
}

TEST_F(FramePlacementTest, SeveralInstancesKeepTheirSessionIdInTheProfile) {
    ASSERT_TRUE(Profile_Write_String(Section, "session_id", "XY123"));
    Connect_Set_Session_Id("00000");
    ASSERT_NO_FATAL_FAILURE(Create("multiple_instances=2\r\n"));
    EXPECT_EQ(Connect_Get_Session_Id(), "XY123");
    Connect_Set_Session_Id("QQ777");
    // The id is changed after creation so that the write on connecting can be told from the
    // "XY123" that was read.
    frame_->Connection_State_Changed(true);
    EXPECT_EQ(Profile_Get_String(Section, "session_id", ""), "QQ777");
}

}  // namespace
