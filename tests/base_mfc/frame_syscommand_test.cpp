// The frame's system commands: each command's flags, the "maximized" profile value and what it
// posts or sends; the frame's own sends reaching the handler; and the window manager's buttons
// taken as the same commands.
#include <QCloseEvent>
#include <QScreen>
#include <QWindow>

#include "basecode/config_load.h"
#include "frame_fixture.h"
#include "password_answerer.h"
#include "platform/qt/frame_timers.h"
#include "platform/ui_messages.h"

namespace {

// Checks the frame's minimise, maximise, restore and close commands in three ways: a table of
// single commands, sequences through the frame's own messages, and the window manager's buttons,
// which must end in the same commands. Three things are compared because they can differ: the
// frame's own flags, the "maximized" entry of the profile and the state the window really has. A
// maximise takes effect after an earlier minimise has allowed it, so several tests minimise first.
// Demo mode and the GUI mode are set outside the frame and have to be switched back.
struct Step {
    WPARAM command;
    // Qualifies the command: SC_RESTORE_SECOND_START marks a restore asked for by a second start,
    // and 1 on a minimise lets the next password go.
    LPARAM lparam;
};

// One row of the table. The rows are filled by position, so a field added in the middle shifts the
// values of every row after it.
struct SysCase {
    const char* name;
    const char* lines;
    // Applied before recording starts, so messages caused by the connection itself are not part of
    // the expected list.
    bool connected;
    int demo;  // demo mode during the command
    bool gui;  // the companion GUI mode during the command
    // Commands that bring the frame into its starting state. They run outside demo and GUI mode,
    // and their messages and profile writes are discarded.
    std::vector<Step> before;
    Step command;
    bool maximised;
    bool minimised;
    // Whether a minimise has been accepted so far. It is not the same as the minimised flag: in
    // GUI mode that flag is set while this one stays false.
    bool may_minimise;
    int profile;  // "maximized" as written; -1 not written by the command
    // Compared as a whole list, so order and number count, and an empty list means that the
    // command sends and posts nothing.
    std::vector<std::pair<uint32_t, bool>> messages;  // (message, sent)
    // The window's real state, which may disagree with the flags: a connected restore after a
    // minimise shows a normal window while the maximised flag is true.
    Qt::WindowStates state;
};

class FrameSysCommandTest : public FrameTest {
  protected:
    void TearDown() override {
        // A failed ASSERT leaves a test before its own reset, and demo mode would then carry over
        // into the next test.
        Set_Demo_Mode(0);
        FrameTest::TearDown();
    }

    void Start(const std::string& lines) {
        ASSERT_NO_FATAL_FAILURE(Create(lines));
        ASSERT_NO_FATAL_FAILURE(Show());
        // With the right password as the standing reply a prompt does not stop a command; tests of
        // a refusal change it.
        password_.reply = PasswordReply::Right;
    }

    void Sys(Step step) { frame_->On_Message(WM_SYSCOMMAND, step.command, step.lparam, nullptr); }

    int Profile_Maximized() const {
        // -1 stands for a missing entry. The table test writes the same number beforehand, so both
        // cases read as "not written".
        return Profile_Get_Int(frame_->Profile_Section(), "maximized", -1);
    }

    // Takes the messages out of the recorder, so a second call starts empty. Parameters are
    // dropped; the table compares the message and whether it was sent or posted.
    std::vector<std::pair<uint32_t, bool>> Messages() {
        std::vector<std::pair<uint32_t, bool>> out;
        for (const RecordedMessage& m : recorder_->Take())
            out.emplace_back(m.msg, m.sent);
        return out;
    }

    // Minimised, else maximised, else normal.
    Qt::WindowStates Shown_State() const {
        // Asked first because a minimised Qt window can keep its maximised state as well, and the
        // table expects a single one.
        if (frame_->isMinimized()) return Qt::WindowMinimized;
        return frame_->isMaximized() ? Qt::WindowMaximized : Qt::WindowNoState;
    }

    // The window system's notices and the frame's look at them, until nothing is left.
    static void Settle() {
        // Several rounds, because handling one notice can make the frame change its window again,
        // and the notice of that change arrives in a later round.
        for (int i = 0; i < 4; ++i)
            Process();
    }
    // The window manager's close button.
    void Close_Button() {
        QCloseEvent close;
        // Goes to the QWindow, where the window system delivers a close, and not to the widget.
        // The handle exists once the window has been created, so the frame must have been shown.
        // sendEvent returns after handling and does not take ownership, so a local event will do.
        QCoreApplication::sendEvent(frame_->windowHandle(), &close);
    }

    PasswordAnswerer password_;
    // A live view of the answerer's counter of prompts. It is bound to a part of password_ and
    // therefore stands after it.
    int& prompts_ = password_.asked;
};

// Joins the helpers above with the table's parameter, so that the plain tests of the fixture need
// no row.
class FrameSysCommandTableTest : public FrameSysCommandTest,
                                 public ::testing::WithParamInterface<SysCase> {};

TEST_P(FrameSysCommandTableTest, TheCommandsFlagsProfileAndMessages) {
    const SysCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(c.lines));
    if (c.connected) frame_->Connection_State_Changed(true);
    // Starts after the connection and before the preparing commands, whose messages are then
    // thrown away together below.
    Record_Posts();
    for (const Step& s : c.before)
        Sys(s);
    // Overwrites what the preparing commands may have stored; otherwise a value from them would
    // pass for a write of the command under test.
    Profile_Write_Int(frame_->Profile_Section(), "maximized", -1);
    recorder_->Take();
    // The modes are set for the one command and reset before the checks, so neither the
    // preparation nor a failed expectation runs under them.
    Set_Demo_Mode(c.demo);
    Client_Set_Gui_Mode(c.gui);
    Sys(c.command);
    Client_Set_Gui_Mode(false);
    Set_Demo_Mode(0);
    const CMainFrame::HandlerState s = frame_->Handler_State();
    EXPECT_EQ(s.maximised, c.maximised);
    EXPECT_EQ(s.minimised, c.minimised);
    EXPECT_EQ(frame_->May_Minimise(), c.may_minimise);
    EXPECT_EQ(Profile_Maximized(), c.profile);
    EXPECT_EQ(Messages(), c.messages);
    // Read without letting the event loop run in between, so this is the state right after the
    // command.
    EXPECT_EQ(Shown_State(), c.state);
}

// Plain forms with an lparam of 0, which the rows use for preparation and as the command itself.
const Step Minimise{SC_MINIMIZE, 0};
const Step Maximise{SC_MAXIMIZE, 0};
const Step Restore{SC_RESTORE, 0};
constexpr Qt::WindowStates Normal = Qt::WindowNoState;
constexpr Qt::WindowStates Minimised = Qt::WindowMinimized;
constexpr Qt::WindowStates Maximised = Qt::WindowMaximized;
// Names for the second half of a message pair, where a bare true or false would not tell sent from
// posted.
constexpr bool Sent = true;
constexpr bool Posted = false;

// Neighbouring rows differ in little, and that is their point. Maximise when connected changes
// nothing without a minimise before it, but after one it stores 1 and posts the tray event; with
// app_lockdown=1 the same steps leave the window minimised. Restore after a minimise sets the
// maximised flag when connected and posts the tray event when not. The starting flag is maximised,
// which is why a minimise ignored in demo mode still expects true there.
INSTANTIATE_TEST_SUITE_P(Cases, FrameSysCommandTableTest,
                         ::testing::Values(
                             // The low four bits of the command do not count.
                             SysCase{"Minimise",
                                     "",
                                     false,
                                     0,
                                     false,
                                     {},
                                     {SC_MINIMIZE | 2, 0},
                                     false,
                                     true,
                                     true,
                                     -1,
                                     {{UWM_SHOW_SCREEN, Sent}},
                                     Minimised},
                             SysCase{"MinimiseInDemoMode",
                                     "",
                                     false,
                                     1,
                                     false,
                                     {},
                                     Minimise,
                                     true,
                                     false,
                                     false,
                                     -1,
                                     {},
                                     Normal},
                             SysCase{"MinimiseInGuiMode",
                                     "",
                                     false,
                                     0,
                                     true,
                                     {},
                                     Minimise,
                                     true,
                                     true,
                                     false,
                                     -1,
                                     {{UWM_SHOW_SCREEN, Posted}},
                                     Normal},
                             SysCase{"MaximiseBeforeAnyMinimise",
                                     "",
                                     true,
                                     0,
                                     false,
                                     {},
                                     Maximise,
                                     false,
                                     false,
                                     false,
                                     -1,
                                     {},
                                     Normal},
                             SysCase{"MaximiseConnected",
                                     "",
                                     true,
                                     0,
                                     false,
                                     {Minimise},
                                     Maximise,
                                     true,
                                     false,
                                     true,
                                     1,
                                     {{UWM_TRAY_MAXIMIZE_EVENT, Posted}},
                                     Maximised},
                             SysCase{"MaximiseLocked",
                                     "app_lockdown=1\r\n",
                                     true,
                                     0,
                                     false,
                                     {Minimise},
                                     Maximise,
                                     false,
                                     true,
                                     true,
                                     -1,
                                     {},
                                     Minimised},
                             SysCase{"MaximiseNotConnectedAsksAgainLater",
                                     "",
                                     false,
                                     0,
                                     false,
                                     {Minimise},
                                     Maximise,
                                     false,
                                     true,
                                     true,
                                     -1,
                                     {},
                                     Minimised},
                             SysCase{"RestoreBySecondStart",
                                     "",
                                     false,
                                     0,
                                     false,
                                     {Minimise},
                                     {SC_RESTORE, SC_RESTORE_SECOND_START},
                                     false,
                                     false,
                                     true,
                                     -1,
                                     {},
                                     Normal},
                             SysCase{"RestoreConnectedAfterMinimise",
                                     "",
                                     true,
                                     0,
                                     false,
                                     {Minimise},
                                     Restore,
                                     true,
                                     false,
                                     true,
                                     -1,
                                     {},
                                     Normal},
                             SysCase{"RestoreNotMaximised",
                                     "",
                                     false,
                                     0,
                                     false,
                                     {Minimise},
                                     Restore,
                                     false,
                                     true,
                                     true,
                                     -1,
                                     {{UWM_TRAY_MAXIMIZE_EVENT, Posted}},
                                     Normal},
                             // The profile's "maximized" starts the frame as maximised.
                             SysCase{"RestoreMaximisedOffline",
                                     "",
                                     false,
                                     0,
                                     false,
                                     {},
                                     Restore,
                                     false,
                                     false,
                                     false,
                                     0,
                                     {},
                                     Normal},
                             // Fully locked, a connected frame takes the offline restore.
                             SysCase{"RestoreConnectedFullyLocked",
                                     "app_lockdown=2\r\n",
                                     true,
                                     0,
                                     false,
                                     {},
                                     Restore,
                                     false,
                                     false,
                                     false,
                                     -1,
                                     {{UWM_TRAY_MAXIMIZE_EVENT, Posted}},
                                     Normal}),
                         [](const ::testing::TestParamInfo<SysCase>& info) {
                             // Becomes part of the test's name, so the names must be unique and
                             // consist of letters and digits.
                             return std::string(info.param.name);
                         });

TEST_F(FrameSysCommandTest, AMinimiseFreesTheSharedTimerSlotAndAMaximiseOfflineAsksAgain) {
    ASSERT_NO_FATAL_FAILURE(Start(""));
    // Any timer in the shared slot would serve; this one makes the slot busy, so that the minimise
    // has something to free.
    frame_->Timers().Set_Timer(TIMER_REDISPLAY, 500);
    ASSERT_TRUE(frame_->Shared_Timer_Slot_Busy());
    Sys(Minimise);
    EXPECT_FALSE(frame_->Shared_Timer_Slot_Busy());
    Sys(Maximise);
    // The table shows that an offline maximise posts nothing at once. Here the other half is seen:
    // the request is kept as a pending retry of the maximise message.
    EXPECT_TRUE(frame_->Retry_Pending(UWM_SYSTEM_MAXIMIZE));
}

TEST_F(FrameSysCommandTest, TheFramesOwnMessagesReachTheHandler) {
    ASSERT_NO_FATAL_FAILURE(Start("allow_window_resize=0\r\n"));
    frame_->Connection_State_Changed(true);
    // The engine's minimise, posted as the service loop posts it: the next password is let go.
    ASSERT_TRUE(Post_To_Frame(WM_SYSCOMMAND, SC_MINIMIZE, 1));
    Process();
    EXPECT_TRUE(frame_->isMinimized());
    EXPECT_TRUE(frame_->May_Minimise());
    // Works because the minimise just handled has set May_Minimise; without it the command would
    // leave the window as it is.
    Sys(Maximise);
    EXPECT_TRUE(frame_->isMaximized());
    EXPECT_EQ(Profile_Maximized(), 1);
    // 0x8167 restores through the system command, 0x8169 maximises again through it.
    frame_->On_Message(UWM_SYSTEM_RESTORE, 0, 0, nullptr);
    EXPECT_FALSE(frame_->isMaximized());
    // Remembers that the restore came from the message; the maximise message below clears the mark
    // again.
    EXPECT_TRUE(frame_->Restored_By_Message());
    frame_->On_Message(UWM_SYSTEM_MAXIMIZE, 0, 0, nullptr);
    EXPECT_FALSE(frame_->Restored_By_Message());
    // The tray's show command restores the window the same way.
    frame_->showMinimized();
    Record_Posts();
    Client_Set_State(CLIENT_OFFLINE);
    frame_->On_Message(WM_COMMAND, ID_TRAY_HIDE, 0, nullptr);
    EXPECT_FALSE(frame_->isMinimized());
}

TEST_F(FrameSysCommandTest, ADisconnectRestoresAMaximisedFrameThroughItsOwnRestore) {
    ASSERT_NO_FATAL_FAILURE(Start("allow_window_resize=0\r\n"));
    frame_->Connection_State_Changed(true);
    // Moves the window away from the middle, so that the centred position at the end must come
    // from the restore.
    frame_->move(0, 0);
    // The minimise comes first because the maximise depends on it.
    Sys(Step{SC_MINIMIZE, 1});
    Sys(Maximise);
    Settle();
    // These make sure that flag, window and profile agree on maximised; otherwise the checks after
    // the disconnect could pass without a restore.
    ASSERT_TRUE(frame_->isMaximized());
    ASSERT_TRUE(frame_->Handler_State().maximised);
    ASSERT_EQ(Profile_Maximized(), 1);

    frame_->Connection_State_Changed(false);
    Settle();
    EXPECT_FALSE(frame_->isMaximized());
    EXPECT_FALSE(frame_->Handler_State().maximised);
    // The disconnect overwrites the stored 1, in line with the flag and the window.
    EXPECT_EQ(Profile_Maximized(), 0);
    EXPECT_TRUE(frame_->Restored_By_Message());
    const QPoint centre = frame_->screen()->availableGeometry().center();
    // manhattanLength adds the distances across and down, so 2 allows one pixel each way, for
    // centres rounded to whole pixels.
    EXPECT_LE((frame_->frameGeometry().center() - centre).manhattanLength(), 2);
}

TEST_F(FrameSysCommandTest, TheCloseCommandAsksThePasswordOnceAndDemoModeKeepsTheWindow) {
    ASSERT_NO_FATAL_FAILURE(Start("app_lockdown=1\r\n"));
    Record_Posts();
    // In demo mode the close is dropped before the password is asked, hence no prompt and a window
    // that stays.
    Set_Demo_Mode(1);
    Sys({SC_CLOSE, 0});
    EXPECT_TRUE(frame_->isVisible());
    EXPECT_EQ(prompts_, 0);
    Set_Demo_Mode(0);

    password_.reply = PasswordReply::Cancel;
    Sys({SC_CLOSE, 0});
    EXPECT_TRUE(frame_->isVisible());
    EXPECT_EQ(prompts_, 1);
    // A cancelled password leaves the window open and has the frame post exactly one request about
    // its window position.
    EXPECT_EQ(recorder_->Count(UWM_REPOST_WND_POS), 1u);

    password_.reply = PasswordReply::Right;
    Sys({SC_CLOSE, 0});
    EXPECT_FALSE(frame_->isVisible());
    // The count runs on from the cancelled attempt: 1 + 1 = 2. The command asks before closing,
    // and if the close handler asked again this would be 3.
    EXPECT_EQ(prompts_, 2) << "the close handler asks no second time";
    EXPECT_FALSE(frame_->Handler_State().maximised);
}

// ---- The window manager ----

TEST_F(FrameSysCommandTest, TheWindowManagersButtonsAreTheSystemCommands) {
    ASSERT_NO_FATAL_FAILURE(Start("app_lockdown=1\r\n"));
    QWindow* window = frame_->windowHandle();
    ASSERT_NE(window, nullptr);
    // Taken from the shown window instead of assumed, as the state after Show is whatever the
    // frame and the window manager settled on.
    const Qt::WindowStates start = Shown_State();

    // In demo mode the minimise button does nothing: the window comes back.
    Set_Demo_Mode(1);
    // Changes the state on the QWindow, past the frame's command handler, as a window manager's
    // button does. The frame learns of it from the notice, so Settle has to run before the checks.
    window->setWindowState(Qt::WindowMinimized);
    Settle();
    EXPECT_EQ(Shown_State(), start);
    EXPECT_FALSE(frame_->Handler_State().minimised);
    Set_Demo_Mode(0);

    // Otherwise a minimise is taken as the command.
    window->setWindowState(Qt::WindowMinimized);
    Settle();
    EXPECT_TRUE(frame_->isMinimized());
    EXPECT_TRUE(frame_->Handler_State().minimised);
    EXPECT_TRUE(frame_->May_Minimise());

    // Back, then the locked-down frame refuses the maximise button.
    window->setWindowState(Qt::WindowNoState);
    Settle();
    EXPECT_FALSE(frame_->isMinimized());
    window->setWindowState(Qt::WindowMaximized);
    Settle();
    EXPECT_FALSE(frame_->isMaximized());
}

// Repeats the three answers of the close command, demo mode, cancel and right password, for a
// close that starts at the window. The prompt count must be the same 0, 1 and 2.
TEST_F(FrameSysCommandTest, TheWindowManagersCloseAsksThePasswordOnce) {
    ASSERT_NO_FATAL_FAILURE(Start("app_lockdown=1\r\n"));
    QWindow* window = frame_->windowHandle();
    ASSERT_NE(window, nullptr);
    Set_Demo_Mode(1);
    Close_Button();
    EXPECT_TRUE(frame_->isVisible());
    EXPECT_EQ(prompts_, 0);
    Set_Demo_Mode(0);

    password_.reply = PasswordReply::Cancel;
    Close_Button();
    EXPECT_TRUE(frame_->isVisible());
    EXPECT_EQ(prompts_, 1);

    password_.reply = PasswordReply::Right;
    Close_Button();
    EXPECT_FALSE(frame_->isVisible());
    EXPECT_EQ(prompts_, 2);
}

}  // namespace
