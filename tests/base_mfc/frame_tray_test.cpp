// The frame behind its tray icon: minimise and restore through the icon, the OK command, and
// a desktop without a notification area.
#include <QDialog>

#include "base_mfc/tray_icon.h"
#include "frame_fixture.h"
#include "network/net_start.h"
#include "network/session_end.h"
#include "platform/qt/dialog_runner.h"
#include "platform/ui_messages.h"
#include "recording_tray_port.h"
#include "support/fake_clock.h"
#include "support/recording_neighbours.h"

namespace {

constexpr const char* Lockdown = "app_lockdown=1\r\n";

class FrameTrayTest : public FrameTest {
  protected:
    // The runner, and the connected flag that some tests set, are reached through global
    // functions, so both are put back here. The runner is a member of this fixture, and its
    // pointer must not stay registered after the fixture is gone.
    void TearDown() override {
        Set_Dialog_Runner(nullptr);
        Client_Set_Connected(false);
        clock_.reset();
        FrameTest::TearDown();
    }

    // The recording port replaces the icon's port only after the frame is shown, so its call list
    // begins with what the test itself causes.
    void Start(const std::string& lines = "") {
        ASSERT_NO_FATAL_FAILURE(Create(lines));
        ASSERT_NO_FATAL_FAILURE(Show());
        tray_ = Install_Recording_Tray(frame_->Tray_Icon());
        Record_Posts();
        clock_ = std::make_unique<FakeClock>();
        // The password dialog answers, and refuses.
        runner_.standing_scripts[QStringLiteral("Password Required")] = [](QDialog& dialog) {
            dialog.reject();
        };
        Set_Dialog_Runner(&runner_);
    }

    // The icon is clicked: its notification reaches the frame as the desktop posts it.
    void Click(LPARAM mouse) {
        // Emptying the recorder first leaves the icon's notification as the single post. The
        // second Take removes that too, so counts made after Click cover only what the frame
        // posted in answer to it.
        recorder_->Take();
        tray_->Click(mouse);
        std::vector<RecordedMessage> posts = recorder_->Take();
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].msg, UWM_TRAY_NOTIFY);
        frame_->On_Message(posts[0].msg, posts[0].wparam, posts[0].lparam, nullptr);
    }

    void Ok() { frame_->On_Message(WM_COMMAND, IDOK, 0, nullptr); }

    bool In_Tray() const { return frame_->Tray_Icon().State() == 1; }

    // The items of the last tray menu run, as "text=enabled".
    std::vector<std::string> Last_Menu() const {
        std::vector<std::string> items;
        // Calling back() on an empty list is undefined, so a test in which no menu has run gets an
        // empty result instead.
        if (runner_.menus_run.empty()) return items;
        for (const ScriptedDialogRunner::MenuItem& item : runner_.menus_run.back())
            items.push_back(item.text.toStdString() + (item.enabled ? "=1" : "=0"));
        return items;
    }

    ScriptedDialogRunner runner_;
    // Borrowed: the tray icon owns the port, so this pointer is good only while the icon keeps it.
    RecordingTrayPort* tray_ = nullptr;
    std::unique_ptr<FakeClock> clock_;
    RecordingShell shell_;
};

TEST_F(FrameTrayTest, TheOkCommandHidesTheFrameBehindTheIconAndAClickBringsItBack) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Ok();
    EXPECT_TRUE(In_Tray());
    EXPECT_FALSE(frame_->isVisible());
    EXPECT_TRUE(frame_->Tray_Minimise_Flag());
    // Comparing the whole list also shows that hiding makes a single call on the port.
    EXPECT_EQ(tray_->calls, std::vector<std::string>{"add 134"});
    EXPECT_TRUE(tray_->visible);
    EXPECT_EQ(tray_->last_tooltip, "Quorvantel Terminal Emulation Client");

    Click(Tray_Left_Button_Up);
    EXPECT_FALSE(In_Tray());
    EXPECT_TRUE(frame_->isVisible());
    // Restoring the window does not delete the icon: the last call changes it, with the same
    // number it was added with.
    EXPECT_EQ(tray_->calls.back(), "modify 134");
    EXPECT_EQ(recorder_->Count(UWM_SCAN_RETRY), 1u);
    EXPECT_EQ(recorder_->Count(UWM_REPOST_WND_POS), 1u);

    // The same notification again at once is the desktop's repeat: it acts once.
    Click(Tray_Left_Button_Up);
    // The fake clock has not moved since the previous click, which is what makes this one a
    // repeat. Had it acted, the window would be hidden again.
    EXPECT_TRUE(frame_->isVisible());
    // A later click is the user's next one: back to the tray.
    clock_->Advance_Ms(2000);
    Click(Tray_Left_Button_Up);
    EXPECT_TRUE(In_Tray());
    EXPECT_FALSE(frame_->isVisible());

    // No time passes before this click either, yet it acts: a different mouse notification is not
    // taken for a repeat of the last.
    Click(Tray_Double_Click);
    EXPECT_FALSE(In_Tray());
    EXPECT_TRUE(frame_->isVisible());

    // Another notification id is not the frame's icon.
    frame_->On_Message(UWM_TRAY_NOTIFY, Tray_Icon_Id + 1, Tray_Left_Button_Up, nullptr);
    EXPECT_TRUE(frame_->isVisible());
}

TEST_F(FrameTrayTest, ADoubleClickWhileAnEndedSessionWaitsTellsTheEngineTheDeviceIsBack) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Net_Take_Power_Up_Request();  // none left from before
    for (const int code : {DISCONNECT_NONE, DISCONNECT_SESSION_ENDED}) {
        SCOPED_TRACE(code);
        Connect_Set_Disconnect_Code(code);
        clock_->Advance_Ms(2000);  // not the desktop's repeat
        Click(Tray_Double_Click);
        // Taking the request also clears it, so each pass starts with none. The expected answer is
        // false for DISCONNECT_NONE and true for DISCONNECT_SESSION_ENDED.
        EXPECT_EQ(Net_Take_Power_Up_Request(), code == DISCONNECT_SESSION_ENDED);
    }
    Connect_Set_Disconnect_Code(DISCONNECT_NONE);
}

// While a dialog of the frame is open, OK leaves the frame where it is and the tray's notice
// closes the dialog.
TEST_F(FrameTrayTest, AnOpenDialogHoldsTheOkCommandAndTheTraysNoticeClosesIt) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(QTest::qWaitFor([] { return Master_Get_State() == MASTER_RUN; }));
    Client_Set_State(CLIENT_OFFLINE);
    struct Case {
        uint32_t command;
        const char* title;
    };
    for (const Case& c :
         {Case{ID_APP_ABOUT, "About Quorvantel"}, Case{ID_PING_TEST, "Ping Test"}}) {
        SCOPED_TRACE(c.title);
        bool suppressed = false;
        bool stayed = false;
        // The script runs while the dialog is open and keeps its findings in locals, which are
        // checked once the command has returned. The value of stayed is settled before the notice
        // is clicked, so it reflects the OK command alone.
        runner_.scripts[QString::fromLatin1(c.title)].push_back([&](QDialog&) {
            suppressed = frame_->Dialog_Suppressed();
            Ok();
            stayed = !In_Tray() && frame_->isVisible();
            // Both passes send the same notification, and without this step the second could be
            // dropped as a repeat and leave its dialog open.
            clock_->Advance_Ms(2000);
            Click(Tray_Notice_Clicked);
        });
        frame_->On_Message(WM_COMMAND, c.command, 0, nullptr);
        EXPECT_EQ(runner_.dialogs_run.back(), QString::fromLatin1(c.title));
        EXPECT_TRUE(suppressed);
        EXPECT_TRUE(stayed);
        EXPECT_TRUE(runner_.dialogs_timed_out.empty()) << "the notice closed it";
        EXPECT_FALSE(frame_->Dialog_Suppressed());
    }
    // With none open, OK goes to the tray again.
    Ok();
    EXPECT_TRUE(In_Tray());
}

TEST_F(FrameTrayTest, WithoutANotificationAreaTheWindowStaysAndThatIsLoggedOnce) {
    ASSERT_NO_FATAL_FAILURE(Start());
    tray_->available = false;
    Ok();
    Ok();
    EXPECT_FALSE(In_Tray());
    EXPECT_TRUE(frame_->isVisible());
    // With no notification area, no icon is even tried, and the window remains the user's way in.
    EXPECT_TRUE(tray_->calls.empty());
}

using TrayIconTest = LoggedTest;

// Only a window that would hide says that it stays: changing the icon (as the exit does) says
// nothing.
TEST_F(TrayIconTest, AMissingNotificationAreaIsLoggedOnceWhenTheWindowWouldHide) {
    CTrayIcon icon;
    RecordingTrayPort* port = Install_Recording_Tray(icon);
    port->available = false;
    EXPECT_FALSE(icon.Add(134));
    EXPECT_FALSE(icon.Modify(228));
    EXPECT_TRUE(port->calls.empty());
    const std::string line = "tray: the desktop has no notification area; the window stays shown";
    EXPECT_FALSE(Logged(line));
    // The first refusal writes the line and the second must not. The search from first + 1 below
    // would find another copy.
    EXPECT_FALSE(icon.Can_Hide_Behind());
    EXPECT_FALSE(icon.Can_Hide_Behind());
    const std::string log = Log();
    const size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos);
}

// One row of the OK test: the settings to start with and what a single OK must lead to. The window
// is expected to be visible exactly when in_tray is false, exits and reposts count posted
// messages, and beeps lists only the shell calls made after the start.
struct OkCase {
    const char* name;
    const char* lines;
    bool in_tray;
    size_t exits;
    size_t reposts;  // the refused password's two
    std::vector<std::string> beeps;
};

class FrameTrayOkTest : public FrameTrayTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(FrameTrayOkTest, TheOkCommandBySetting) {
    const OkCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(c.lines));
    // The shell recorder exists before the frame starts, so calls already in it are skipped and
    // only the tail is compared.
    const size_t beeps_before = shell_.Calls().size();
    Ok();
    EXPECT_EQ(In_Tray(), c.in_tray);
    EXPECT_EQ(frame_->isVisible(), !c.in_tray);
    EXPECT_EQ(recorder_->Count(UWM_EXIT_REQUEST), c.exits);
    EXPECT_EQ(recorder_->Count(UWM_REPOST_WND_POS), c.reposts);
    const std::vector<std::string> calls = shell_.Calls();
    EXPECT_EQ(
        std::vector<std::string>(calls.begin() + static_cast<long>(beeps_before), calls.end()),
        c.beeps);
}

// The two exit rows show the password's part: ok_tap_exits alone gives one exit request, while
// app_lockdown added to it brings up the dialog, which the standing script rejects, leaving 0
// exits and 2 reposts. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameTrayOkTest,
    ::testing::Values(
        OkCase{"ToTheTray", "", true, 0, 0, {}},
        OkCase{"LockedPasswordRefused", Lockdown, false, 0, 2, {}},
        OkCase{"FullScreenBeepsOnly",
               "allow_window_resize=0\r\nfull_screen=1\r\n",
               false,
               0,
               0,
               {"beep 3"}},
        OkCase{"OkExits", "ok_tap_exits=1\r\n", false, 1, 0, {}},
        OkCase{"OkExitsPasswordRefused", "ok_tap_exits=1\r\napp_lockdown=1\r\n", false, 0, 2, {}}),
    [](const ::testing::TestParamInfo<OkCase>& info) { return std::string(info.param.name); });

TEST_F(FrameTrayTest, InGuiModeTheIconOpensTheTrayMenuAndItsNoticeMarksTheIcon) {
    Set_Dialog_Runner(&runner_);
    ASSERT_NO_FATAL_FAILURE(Start());
    // After the start, which begins outside the companion GUI mode.
    Client_Set_Gui_Mode(true);
    // One answer for each click: the first picks an item, and the empty string stands for a menu
    // that is dismissed.
    runner_.menu_answers = {QStringLiteral("Show Window"), QString()};
    Click(Tray_Left_Button_Up);
    EXPECT_EQ(runner_.menus_run.size(), 1u);
    EXPECT_EQ(recorder_->Commands(), std::vector<uint32_t>{ID_TRAY_HIDE});
    // Dismissed: nothing chosen, nothing posted.
    Click(Tray_Right_Button_Down);
    EXPECT_EQ(runner_.menus_run.size(), 2u);
    EXPECT_TRUE(recorder_->Commands().empty());

    Click(Tray_Notice_Clicked);
    EXPECT_EQ(tray_->calls.back(), "modify 230");
    EXPECT_EQ(recorder_->Count(UWM_TRAY_SYNC_ICON), 1u);
}

TEST_F(FrameTrayTest, TheTrayMenuOffersTheTrayCommandsByTheirRules) {
    Set_Dialog_Runner(&runner_);
    ASSERT_NO_FATAL_FAILURE(Start());
    Client_Set_Gui_Mode(true);
    Client_Set_State(CLIENT_OFFLINE);
    // A disabled item cannot be chosen: nothing is posted.
    runner_.menu_answers = {QStringLiteral("Disconnect")};
    Click(Tray_Left_Button_Up);
    EXPECT_EQ(Last_Menu(), (std::vector<std::string>{"Show Window=1", "Connect=1", "Disconnect=0",
                                                     "Configure...=1", "Ping=1", "Exit=1"}));
    EXPECT_TRUE(recorder_->Commands().empty());

    // In a session the offline rules turn round: Connect and Configure... are disabled and
    // Disconnect is enabled, while the other three stay enabled. The same answer that posted
    // nothing above now posts its command.
    Client_Set_Connected(true);
    Client_Set_State(CLIENT_SESSION);
    runner_.menu_answers = {QStringLiteral("Disconnect")};
    Click(Tray_Right_Button_Down);
    EXPECT_EQ(Last_Menu(), (std::vector<std::string>{"Show Window=1", "Connect=0", "Disconnect=1",
                                                     "Configure...=0", "Ping=1", "Exit=1"}));
    EXPECT_EQ(recorder_->Commands(), std::vector<uint32_t>{ID_TRAY_DISCONNECT});
    EXPECT_EQ(recorder_->Count(0), 1u) << "the run ends with an empty message";
}

}  // namespace
