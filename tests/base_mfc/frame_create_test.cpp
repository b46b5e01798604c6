// The frame's creation: the window's title and resizing, the start-up checks, the steps of
// OnCreate that show outside, and the close that ends the engine.
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "base_mfc/window_placement.h"
#include "basecode/screen_state.h"
#include "basecode/session_identity.h"
#include "frame_fixture.h"
#include "platform/device_registry.h"
#include "platform/profile_store.h"
#include "platform/qt/dialog_runner.h"
#include "printer/printer.h"
#include "support/fake_clock.h"

namespace {

// ---- PreCreateWindow ----

TEST_F(FrameTest, TitleAndProfileSectionOfASingleInstance) {
    // Empty settings give the defaults. PreCreateWindow is called directly on a local frame, so
    // the title and the profile section are checked without the rest of the creation.
    Write_Settings("");
    CMainFrame frame;
    ASSERT_TRUE(frame.PreCreateWindow());
    EXPECT_EQ(frame.Title(), QStringLiteral("Quorvantel WIN Desktop"));
    EXPECT_EQ(frame.windowTitle(), frame.Title());
    EXPECT_EQ(frame.Profile_Section(), "Window");
}

TEST_F(FrameTest, TheWindowIsResizableOnlyWithResizingOnAndNeitherFullScreenNorFreeSize) {
    struct Case {
        const char* lines;
        bool resizable;
    };
    // The last two rows switch resizing on explicitly, to show that full screen or a row count of
    // 0 for the first session overrules it.
    const Case cases[] = {
        {"", true},  // allow_window_resize defaults to on, with a fixed first session size
        {"allow_window_resize=0\r\n", false},
        {"allow_window_resize=1\r\nfull_screen=1\r\n", false},
        {"allow_window_resize=1\r\nfixed_rows_session1=0\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // The settings must be written before PreCreateWindow, and each case takes a new frame so
        // that nothing carries over from the one before.
        Write_Settings(c.lines);
        CMainFrame frame;
        ASSERT_TRUE(frame.PreCreateWindow());
        EXPECT_EQ(Frame_Resizable_Window(), c.resizable);
        EXPECT_EQ(frame.Title(), QStringLiteral("Quorvantel WIN Desktop"));
    }
}

TEST_F(FrameTest, StartUpDelayEarlyAfterBootIsClampedToOneToTwentySeconds) {
    struct Case {
        const char* lines;
        // The time since the system's start, which decides whether the delay applies at all.
        uint64_t uptime_ms;
        uint64_t slept_ms;
    };
    // A delay of 500 is raised to 1000 and 60000 is cut to 20000, while 3000 lies in the range and
    // is kept. The limit of the uptime is 30000: at 29999 the frame still sleeps, at 30000 it does
    // not. A delay of 0 means none and is not raised to 1000.
    const Case cases[] = {
        {"always_connect=1\r\nstartup_delay=500\r\n", 10000, 1000},
        {"always_connect=1\r\nstartup_delay=60000\r\n", 10000, 20000},
        {"auto_connect=1\r\nstartup_delay=3000\r\n", 29999, 3000},
        {"always_connect=1\r\nstartup_delay=3000\r\n", 30000, 0},  // up long enough
        {"always_connect=1\r\nstartup_delay=0\r\n", 1000, 0},
        {"startup_delay=3000\r\n", 1000, 0},  // nothing connects at start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // The system clock counts from the system's start.
        FakeClock clock(c.uptime_ms);
        Write_Settings(c.lines);
        CMainFrame frame;
        ASSERT_TRUE(frame.PreCreateWindow());
        // The sleep is over when PreCreateWindow returns, so the total can be compared at once.
        EXPECT_EQ(clock.Slept_Ms(), c.slept_ms);
    }
}

TEST_F(FrameTest, AUidOverrideOfTwelveHexDigitsBecomesTheDeviceUid) {
    constexpr const char* Kept_Uid = "0011223344AA";  // replaced by an override it takes
    struct Case {
        const char* value;
        const char* installed;  // nullptr: none
    };
    // Only the first value is taken, and it is stored in upper case. The others have 11 digits, 13
    // digits, a "G" that is no hex digit, or a word in place of a number, and each must leave the
    // stored uid alone.
    const Case cases[] = {
        {"a0b1c2d3e4f5", "A0B1C2D3E4F5"}, {"A0B1C2D3E4F", nullptr}, {"A0B1C2D3E4F56", nullptr},
        {"A0B1C2D3E4FG", nullptr},        {"DISABLED", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Written anew for each case, since an accepted override replaces it and the next case
        // would otherwise start from that value.
        Profile_Write_String("Settings", Devreg_Uid_Value, Kept_Uid);
        Write_Settings(std::string("uid_override=") + c.value + "\r\n");
        CMainFrame frame;
        ASSERT_TRUE(frame.PreCreateWindow());
        EXPECT_EQ(Devreg_Stored_Uid(), c.installed != nullptr ? c.installed : Kept_Uid);
    }
}

// ---- OnCreate ----

TEST_F(FrameTest, CreationBuildsTheMenuBarsAndStartsTheEngine) {
    ScriptedDialogRunner runner;
    // The runner stands in for real dialogs and notes their titles, so the About item can be
    // triggered below without a user to close the dialog. It must be in place before that.
    Set_Dialog_Runner(&runner);
    ASSERT_NO_FATAL_FAILURE(Create());
    ASSERT_NE(frame_->View(), nullptr);
    EXPECT_EQ(frame_->centralWidget(), frame_->View());

    const QList<QAction*> menus = frame_->menuBar()->actions();
    using Items = std::vector<std::pair<QString, uint32_t>>;
    // Turns a menu into pairs of text and command id in menu order, without the separators. An
    // action with no data would count as id 0.
    const auto items = [](QMenu* menu) {
        Items list;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) list.emplace_back(a->text(), a->data().toUInt());
        return list;
    };
    std::vector<std::pair<QString, Items>> bar;
    for (QAction* menu : menus)
        bar.emplace_back(menu->text(), items(menu->menu()));
    // Every command a user can give by the menu has its item.
    EXPECT_EQ(bar, (std::vector<std::pair<QString, Items>>{
                       {QStringLiteral("&Host"),
                        {{QStringLiteral("&Connect"), 40009},
                         {QStringLiteral("&Disconnect"), 40017},
                         {QStringLiteral("&Quit Session"), 40037},
                         {QStringLiteral("Con&figure..."), 40010},
                         {QStringLiteral("E&xit"), 100}}},
                       {QStringLiteral("&View"),
                        {{QStringLiteral("&Larger Font"), 32807},
                         {QStringLiteral("&Smaller Font"), 32812},
                         {QStringLiteral("S&witch Font"), 32808},
                         {QStringLiteral("&Touch Keyboard"), 114}}},
                       {QStringLiteral("&Tools"),
                        {{QStringLiteral("Key &List"), 40033},
                         {QStringLiteral("&Echo Test"), 40012},
                         {QStringLiteral("&Radio Stats"), 40011},
                         {QStringLiteral("&Ping"), 40036},
                         {QStringLiteral("&Scan Test"), 40041},
                         {QStringLiteral("&Key Test"), 40042}}},
                       {QStringLiteral("Demo"),
                        {{QStringLiteral("Demo"), 32784},
                         {QStringLiteral("Tablet Demo"), 32785},
                         {QStringLiteral("Wearable Demo"), 32786}}},
                       {QStringLiteral("&Help"),
                        {{QStringLiteral("&Options..."), 32788},
                         {QStringLiteral("&About Quorvantel..."), 57664}}},
                   }));
    // Guards menus[4] below, which is the Help menu.
    ASSERT_EQ(menus.size(), 5);
    // About waits for the engine to run.
    ASSERT_TRUE(QTest::qWaitFor([] { return Master_Get_State() == MASTER_RUN; }));
    // The index counts separators too: About is the second named item but the third action.
    // value() gives a null pointer for an index out of range, which the next check catches.
    QAction* about_item = menus[4]->menu()->actions().value(2);
    ASSERT_NE(about_item, nullptr);
    about_item->trigger();
    EXPECT_EQ(runner.dialogs_run, std::vector<QString>{"About Quorvantel"});
    // The runner is a local of this test, so the global pointer to it must be cleared before the
    // test returns.
    Set_Dialog_Runner(nullptr);

    EXPECT_EQ(frame_->statusBar()->findChildren<QLabel*>().size(), 4);
    // The tool bar and the key bar, both hidden; the key bar docks at the bottom.
    const QList<QToolBar*> tool_bars = frame_->findChildren<QToolBar*>();
    ASSERT_EQ(tool_bars.size(), 2);
    // The frame has not been shown, so isVisible() would be false for any bar. isHidden() tells
    // whether the bar itself was hidden.
    for (const QToolBar* bar : tool_bars)
        EXPECT_TRUE(bar->isHidden());
    EXPECT_FALSE(frame_->Key_Bar().Is_Visible());
    EXPECT_EQ(frame_->toolBarArea(&frame_->Key_Bar()), Qt::BottomToolBarArea);

    // The engine runs, and the key-bound programs follow once it does.
    EXPECT_TRUE(QTest::qWaitFor([] { return Master_Get_State() == MASTER_RUN; }));
}

TEST_F(FrameTest, CreationOrdersTheStepsOfOtherModulesAroundTheSettingsLoad) {
    // The placement and the session id kept in the profile show when they were taken: each
    // step of another module looks first.
    WindowPlacement stored;
    stored.show_command = SW_RESTORE;
    // These are edges, not a size: left 10, top 20, right 610, bottom 470. The frame's geometry is
    // therefore 600 wide (610 - 10) and 450 high (470 - 20).
    stored.normal_position = {10, 20, 610, 470};
    ASSERT_TRUE(
        Profile_Write_Binary("Window", "qv_main_placement", Window_Placement_Encode(stored)));
    ASSERT_TRUE(Profile_Write_String("Window", "session_id", "ABCDE"));
    // Starts from another id, so that "ABCDE" can only have come from the profile.
    Connect_Set_Session_Id("00000");
    std::vector<std::string> steps;
    // The flags let each state be noted once, however often look() runs.
    bool placed = false;
    bool session_id = false;
    // Notes what has become visible since the last look. It reads frame_, so it may run only once
    // the frame exists, which holds for the hook below as it fires within the creation.
    auto look = [&] {
        if (!placed && frame_->geometry() == QRect(10, 20, 600, 450)) {
            placed = true;
            // The settings are loaded by now.
            steps.push_back("placement " + std::to_string(Config_Working()->battery_alarm));
        }
        if (!session_id && Connect_Get_Session_Id() == "ABCDE") {
            session_id = true;
            steps.push_back("session id");
        }
    };
    // Looks before it adds its own name, so whatever was done ahead of this step stands ahead of
    // it in the list.
    auto step = [&](const char* name) {
        look();
        steps.push_back(name);
    };
    // The hook must be set before Create, since the hidden window is made during it.
    sleep_probe_->on_made = [&] { step("hidden window"); };
    ASSERT_NO_FATAL_FAILURE(Create(
        "battery_alarm=1\r\napp_lockdown=1\r\npower_notifications=1\r\nmultiple_instances=2\r\n"));
    // The "1" after "placement" is battery_alarm from the settings above: it shows that they were
    // loaded before the placement was applied.
    const std::vector<std::string> expected = {"placement 1", "session id", "hidden window"};
    EXPECT_EQ(steps, expected);
    EXPECT_NE(Printer_Record(), nullptr);
}

struct DeviceNameCase {
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    // The value of device_name in the settings; empty is a case of its own.
    const char* setting;
    const char* profile_after;      // "<none>": the entry is gone
    const char* device_name_after;  // the engine's device name
    // Comes last with a default, so that cases which do not care about the profile's name can
    // leave it out.
    const char* profile = "PROFILENAME";
};

// Googletest finds this by the argument's type and prints the case's name in its messages instead
// of the raw bytes.
void PrintTo(const DeviceNameCase& c, std::ostream* out) {
    *out << c.name;
}

// Adds the parameter to the frame fixture, as TEST_P needs both in one class.
class FrameDeviceNameTest : public FrameTest,
                            public ::testing::WithParamInterface<DeviceNameCase> {};

TEST_P(FrameDeviceNameTest, TheDesktopProfilesDeviceNameFollowsTheSetting) {
    const DeviceNameCase& c = GetParam();
    // The profile's entry must exist before Create, which is where the two names are reconciled.
    ASSERT_TRUE(Profile_Write_String(Profile_Settings_Section, "device_name", c.profile));
    ASSERT_NO_FATAL_FAILURE(Create(std::string("device_name=") + c.setting + "\r\n"));
    EXPECT_EQ(Profile("device_name"), c.profile_after);
    EXPECT_EQ(Config_Working()->device_name, c.device_name_after);
}

// Either form of reset removes the profile's entry, while the engine keeps the word as it was
// written. An empty setting takes the profile's name; any other wins and leaves the profile as it
// is. In the last case the name has 12 bytes, the final two being one character. The engine's copy
// stops after 10, since an 11th byte would be half of that character, and the profile keeps all
// 12.
INSTANTIATE_TEST_SUITE_P(
    Settings, FrameDeviceNameTest,
    ::testing::Values(DeviceNameCase{"Reset", "reset", "<none>", "reset"},
                      DeviceNameCase{"BracketedReset", "[Reset]", "<none>", "[Reset]"},
                      DeviceNameCase{"Empty", "", "PROFILENAME", "PROFILENAME"},
                      DeviceNameCase{"Other", "OTHER", "PROFILENAME", "OTHER"},
                      // The profile's name is taken as UTF-8, cut on whole characters.
                      DeviceNameCase{"Utf8", "", "K\xC3\x9CHL1", "K\xC3\x9CHL1", "K\xC3\x9CHL1"},
                      DeviceNameCase{"CutOnAWholeCharacter", "", "ABCDEFGHIJ\xC3\x9C", "ABCDEFGHIJ",
                                     "ABCDEFGHIJ\xC3\x9C"}),
    [](const ::testing::TestParamInfo<DeviceNameCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(FrameTest, TheProfilesScreenSizeBecomesTheEnginesWithinTheScreenPages) {
    ASSERT_TRUE(Profile_Write_String(Profile_Settings_Section, "screen_rows", "30"));
    ASSERT_TRUE(Profile_Write_String(Profile_Settings_Section, "screen_cols", "200"));
    ASSERT_TRUE(Profile_Write_String(Profile_Settings_Section, "font_size", "9"));
    ASSERT_NO_FATAL_FAILURE(Create("font_size=14\r\n"));
    // The profile asks for 30 rows and 200 columns; both exceed the screen pages and are brought
    // down to their last row and column.
    EXPECT_EQ(Screen_Last_Row(), 27);
    EXPECT_EQ(Screen_Last_Col(), 131);
    // The font size goes the other way: the 14 of the settings replaces the 9 in the profile.
    EXPECT_EQ(Profile("font_size"), "14");
}

// ---- The close ----

TEST_F(FrameTest, ClosingEndsTheClientThreadAndTakesThePortAway) {
    ASSERT_NO_FATAL_FAILURE(Create());
    ASSERT_NO_FATAL_FAILURE(Show());
    EXPECT_NE(Client_Thread_Get_Id(), 0);
    // Shows that posting works while the frame lives, so the refusal at the end is due to the
    // close.
    EXPECT_TRUE(Post_To_Frame(UWM_BEEP));
    frame_->close();
    // Checked with no wait: close() must return only after the client thread has ended, which an
    // id of 0 stands for.
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
    EXPECT_EQ(Master_Get_State(), MASTER_EXIT);
    EXPECT_NE(System_Shutdown_Requested(), 0);
    EXPECT_FALSE(Post_To_Frame(UWM_BEEP));
}

TEST_F(FrameTest, TheClientThreadsEndClosesTheFrame) {
    ASSERT_NO_FATAL_FAILURE(Create());
    ASSERT_NO_FATAL_FAILURE(Show());
    // The frame must be visible first, or the wait below would succeed at once and prove nothing.
    ASSERT_TRUE(frame_->isVisible());
    // The engine ends on its own (as after a failed start): it posts ID_HOST_EXIT.
    Client_Request_Stop();
    // Waiting this way keeps the event loop running, which the posted exit command needs to reach
    // the frame. A plain sleep would block it.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !frame_->isVisible(); }));
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
}

}  // namespace
