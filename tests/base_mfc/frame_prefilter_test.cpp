// The frame's pre-filter: what it swallows, what it posts, and what it leaves to the view.
#include <QKeyEvent>
#include <QLabel>

#include "basecode/help_keys.h"
#include "basecode/mailbox.h"
#include "basecode/screen_state.h"
#include "basecode/wkzwinapi.h"
#include "display/cdisplay.h"
#include "frame_fixture.h"
#include "password_answerer.h"
#include "platform/qt/dialog_runner.h"

namespace {

// Counts the key events that reach the view.
class KeyWatch final : public QObject {
  public:
    explicit KeyWatch(QObject* target) { target->installEventFilter(this); }
    std::vector<int> presses;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            presses.push_back(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
};

class FramePrefilterTest : public FrameTest {
  protected:
    // Created, shown, the engine running, offline; the frame's posts kept from here on.
    void Start_Offline(const std::string& lines = "") {
        ASSERT_NO_FATAL_FAILURE(Create(lines));
        ASSERT_NO_FATAL_FAILURE(Show());
        Client_Set_State(CLIENT_OFFLINE);
        watch_ = std::make_unique<KeyWatch>(frame_->View());
        Record_Posts();
    }

    std::vector<uint32_t> Posted() { return recorder_->Messages(); }

    std::unique_ptr<KeyWatch> watch_;
};

TEST_F(FramePrefilterTest, LockDownSwallowsTheDesktopsKeysInsideTheWindow) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool swallowed;
    };
    const Case cases[] = {
        {Qt::Key_Escape, Qt::ControlModifier, true}, {Qt::Key_Tab, Qt::AltModifier, true},
        {Qt::Key_Escape, Qt::AltModifier, true},     {Qt::Key_Super_L, Qt::NoModifier, true},
        {Qt::Key_Super_R, Qt::NoModifier, true},     {Qt::Key_Escape, Qt::NoModifier, false},
        {Qt::Key_Tab, Qt::NoModifier, false},        {Qt::Key_A, Qt::ControlModifier, false},
    };
    ASSERT_NO_FATAL_FAILURE(Start_Offline("app_lockdown=1\r\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        watch_->presses.clear();
        Press(c.key, c.modifiers);
        // The modifier keys themselves pass.
        const bool seen = std::find(watch_->presses.begin(), watch_->presses.end(), c.key) !=
                          watch_->presses.end();
        EXPECT_EQ(seen, !c.swallowed);
    }
}

TEST_F(FramePrefilterTest, WithoutLockDownTheDesktopsKeysPass) {
    ASSERT_NO_FATAL_FAILURE(Start_Offline());
    Press(Qt::Key_Escape, Qt::ControlModifier);
    Press(Qt::Key_Super_L);
    EXPECT_EQ(watch_->presses,
              (std::vector<int>{Qt::Key_Control, Qt::Key_Escape, Qt::Key_Super_L}));
}

TEST_F(FramePrefilterTest, OfflineShortcutsPostTheirCommandOncePerKey) {
    struct Case {
        const char* keys;
        uint32_t command;
    };
    const Case cases[] = {
        {"0", ID_HELP_OPTIONS},  {"h", ID_HELP_OPTIONS},     {"1", ID_HOST_CONNECT},
        {"c", ID_HOST_CONNECT},  {"2", ID_HOST_CONFIGURE},   {"g", ID_HOST_CONFIGURE},
        {"3", ID_KEYBOARD_TEST}, {"k", ID_KEYBOARD_TEST},    {"4", ID_PING_TEST},
        {"p", ID_PING_TEST},     {"5", ID_RADIO_STATISTICS}, {"r", ID_RADIO_STATISTICS},
        {"6", ID_SCAN_TEST},     {"s", ID_SCAN_TEST},        {"9", ID_HOST_EXIT},
        {"x", ID_HOST_EXIT},
    };
    ASSERT_NO_FATAL_FAILURE(Start_Offline());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        recorder_->Take();
        watch_->presses.clear();
        Type(c.keys);
        EXPECT_EQ(recorder_->Commands(), std::vector<uint32_t>{c.command});
        EXPECT_TRUE(watch_->presses.empty());
    }
    // The keypad's digits are the same characters from other keys.
    for (const Case& c : {Case{"0", ID_HELP_OPTIONS}, Case{"5", ID_RADIO_STATISTICS}}) {
        SCOPED_TRACE(c.keys);
        recorder_->Take();
        watch_->presses.clear();
        Press(static_cast<Qt::Key>(Qt::Key_0 + (c.keys[0] - '0')), Qt::KeypadModifier);
        EXPECT_EQ(recorder_->Commands(), std::vector<uint32_t>{c.command});
        EXPECT_TRUE(watch_->presses.empty());
    }
    recorder_->Take();
    Type("7a");
    EXPECT_TRUE(recorder_->Commands().empty());
    EXPECT_EQ(watch_->presses, (std::vector<int>{Qt::Key_7, Qt::Key_A}));
}

TEST_F(FramePrefilterTest, TheOfflineScreenNamesTheHelpKeyOfHelpkeysIni) {
    home_.Write_File("helpkeys.ini", "[defaults]\r\noptions_helpkey=F1,70,1,\"Help\"\r\n");
    ASSERT_NO_FATAL_FAILURE(Create("show_menubar=0\r\n"));
    ASSERT_NO_FATAL_FAILURE(Show());
    const QLabel* help = frame_->View()->Display()->Label(1102);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text(), QStringLiteral("0 For Options"));
    Help_Keys_Load();  // as the keyboard task's start does; it tells the frame
    Process();
    EXPECT_EQ(help->text(), QStringLiteral("F1 Help"));
}

TEST_F(FramePrefilterTest, AClickOnTheHelpKeyOfTheOfflineScreenOpensTheOptions) {
    // Without the menu bar the offline screen shows its help key.
    ASSERT_NO_FATAL_FAILURE(Start_Offline("show_menubar=0\r\n"));
    const QLabel* help = frame_->View()->Display()->Label(1102);
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(help->isVisible());
    const QPoint on = help->geometry().center();
    const QPoint off = help->geometry().bottomRight() + QPoint(5, 5);
    QTest::mouseClick(frame_->View(), Qt::LeftButton, Qt::NoModifier, off);
    QTest::mouseClick(frame_->View(), Qt::RightButton, Qt::NoModifier, on);
    EXPECT_TRUE(recorder_->Commands().empty());
    QTest::mouseClick(frame_->View(), Qt::LeftButton, Qt::NoModifier, on);
    EXPECT_EQ(recorder_->Commands(), std::vector<uint32_t>{ID_HELP_OPTIONS});
    // Not while the client is on its way to a session.
    recorder_->Take();
    Client_Set_State(CLIENT_READY);
    QTest::mouseClick(frame_->View(), Qt::LeftButton, Qt::NoModifier, on);
    EXPECT_TRUE(recorder_->Commands().empty());
}

TEST_F(FramePrefilterTest, OfflineShortcutsWaitForTheEngineAndTheOfflineScreen) {
    ASSERT_NO_FATAL_FAILURE(Start_Offline());
    Client_Set_State(CLIENT_READY);
    Type("1");
    EXPECT_TRUE(recorder_->Commands().empty());
    Client_Set_State(CLIENT_OFFLINE);
    home_.Write_File("helpkeys.ini",
                     "[defaults]\r\nconnect_helpkey=F1,70,1,Connect\r\n"
                     "[settings]\r\ndisable_accelerator_keys=1\r\n");
    Help_Keys_Load();
    Type("1");  // with the accelerators off only the help keys count
    EXPECT_TRUE(recorder_->Commands().empty());
    Press(Qt::Key_F1);  // the help keys are in force only without the menu bar
    EXPECT_TRUE(recorder_->Commands().empty());
    Config_Adopt_Working([](WorkingConfig& w) { w.show_menubar = 0; });
    Press(Qt::Key_F1);
    EXPECT_EQ(recorder_->Commands(), std::vector<uint32_t>{ID_HOST_CONNECT});
}

TEST_F(FramePrefilterTest, AKeyPostedBackPassesThePreFilterAgain) {
    ASSERT_NO_FATAL_FAILURE(Start_Offline());
    frame_->Post_Key_Message(KeyMessage{WM_KEYDOWN, '1', 0x00020001});
    EXPECT_TRUE(recorder_->Commands().empty());  // not before the window thread takes it
    Process();
    EXPECT_EQ(recorder_->Commands(), std::vector<uint32_t>{ID_HOST_CONNECT});
}

TEST_F(FramePrefilterTest, ABoundKeyAsksForThePasswordAndPostsItsEntry) {
    home_.Write_File("qvrun.ini",
                     "[defaults]\r\n700000=/bin/true\r\n416100=\"/opt/my tool/run\" -v\r\n");
    // With the lock-down on the password dialog asks; whether the key bar showed while it
    // asked is kept for each question.
    std::vector<bool> asked;
    PasswordAnswerer password;
    password.reply = PasswordReply::Right;
    password.on_ask = [&] { asked.push_back(frame_->Key_Bar().Is_Visible()); };
    ASSERT_NO_FATAL_FAILURE(Start_Offline("app_lockdown=1\r\n"));
    ASSERT_EQ(frame_->Key_Bound_Programs().entries.size(), 2u);  // read once the engine ran
    frame_->Key_Bar().Show_Window(true);

    Press(Qt::Key_F1);
    Type("a");
    std::vector<std::pair<uint32_t, WPARAM>> launches;
    for (const RecordedMessage& m : recorder_->Take())
        if (m.msg == UWM_EXECUTE_HELP_KEY) launches.emplace_back(m.msg, m.wparam);
    EXPECT_EQ(launches, (std::vector<std::pair<uint32_t, WPARAM>>{{UWM_EXECUTE_HELP_KEY, 0},
                                                                  {UWM_EXECUTE_HELP_KEY, 1}}));
    // Asked for each key with the bars hidden, which show again afterwards.
    EXPECT_EQ(asked, (std::vector<bool>{false, false}));
    EXPECT_TRUE(frame_->Key_Bar().Is_Visible());

    // Refused: nothing is launched, and the key is still taken.
    password.reply = PasswordReply::Cancel;
    watch_->presses.clear();
    Type("a");
    EXPECT_EQ(recorder_->Count(UWM_EXECUTE_HELP_KEY), 0u);
    EXPECT_EQ(asked.size(), 3u);

    // The entry's command goes to the engine's background task, which runs it.
    Mailbox* background = nullptr;
    ASSERT_EQ(Mbx_Create(&background), 0);
    InputMailboxes boxes;
    boxes.background = background;
    Win_Set_Input_Mailboxes(boxes);
    EXPECT_EQ(frame_->On_Message(UWM_EXECUTE_HELP_KEY, 1, 0, nullptr), 0);
    EXPECT_EQ(frame_->On_Message(UWM_EXECUTE_HELP_KEY, 7, 0, nullptr), 0);  // no such entry
    Win_Set_Input_Mailboxes(InputMailboxes{});
    ASSERT_EQ(Mbx_Get_Count(background), 1);
    BackgroundRecord record{};
    ASSERT_TRUE(Win_Take_Record(background, &record));
    EXPECT_EQ(record.type, BACKGROUND_EXECUTE);
    EXPECT_NE(std::string(record.text).find("/opt/my tool/run"), std::string::npos);
    Mbx_Delete(background);
}

TEST_F(FramePrefilterTest, TheExitKeyPostsTheExitRequest) {
    ASSERT_NO_FATAL_FAILURE(Start_Offline("exit_key=0x1B1B00\r\n"));
    Client_Set_State(CLIENT_READY);  // no offline shortcut in the way
    Press(Qt::Key_Escape);
    EXPECT_EQ(recorder_->Count(UWM_EXIT_REQUEST), 1u);
}

TEST_F(FramePrefilterTest, HeldModifiersAreForgottenWhenTheApplicationLosesTheKeyboard) {
    ASSERT_NO_FATAL_FAILURE(Start_Offline());
    QTest::keyPress(frame_->View(), Qt::Key_Shift);
    EXPECT_TRUE(frame_->Held_Modifiers().Shift());
    QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
    QCoreApplication::sendEvent(qApp, &inactive);
    EXPECT_EQ(frame_->Held_Modifiers(), HeldModifiers{});
}

TEST_F(FramePrefilterTest, AltXClosesTheProgramUnlessTheAcceleratorsAreOff) {
    ASSERT_NO_FATAL_FAILURE(Start_Offline());
    home_.Write_File("helpkeys.ini", "[settings]\r\ndisable_accelerator_keys=1\r\n");
    Help_Keys_Load();
    Press(Qt::Key_X, Qt::AltModifier);
    EXPECT_TRUE(frame_->isVisible());
    Help_Keys_Reset();
    Press(Qt::Key_X, Qt::AltModifier);
    EXPECT_FALSE(frame_->isVisible());
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
}

TEST_F(FramePrefilterTest, WhileConnectedEveryKeyGoesToTheViewsFilter) {
    home_.Write_File("qvrun.ini", "700000=/bin/true\r\n");
    ASSERT_NO_FATAL_FAILURE(Start_Offline("exit_key=0x1B1B00\r\n"));
    Client_Set_Connected(true);
    Type("1");
    Press(Qt::Key_F1);
    Press(Qt::Key_Escape);
    // Taken by the view's key filter, not by the widgets or the offline checks: the bound F1
    // is launched through the frame's table and the exit key asks for the exit, both from the
    // view's key path.
    EXPECT_TRUE(watch_->presses.empty());
    EXPECT_EQ(Posted(), (std::vector<uint32_t>{UWM_EXECUTE_HELP_KEY, UWM_EXIT_REQUEST}));
    Client_Set_Connected(false);
}

}  // namespace
