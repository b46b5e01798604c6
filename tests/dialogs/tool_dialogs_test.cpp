// The connection switcher, the options dialog and the key bar, shown offscreen and driven
// through their buttons; what they hand the frame is what they post to it.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "base_mfc/main_frame.h"
#include "basecode/engine_state.h"
#include "basecode/help_keys.h"
#include "basecode/mailbox.h"
#include "basecode/mnemonic_codes.h"
#include "basecode/wkzwinapi.h"
#include "dialogs/connections_dialog.h"
#include "dialogs/ext_keys.h"
#include "dialogs/help_dialog.h"
#include "dialogs_fixture.h"
#include "platform/ui_messages.h"
#include "support/fresh_mailboxes.h"
#include "support/recording_window_port.h"

namespace {

// connections.ini with n connections named "Dock 1".., except the first, a UTF-8 name as the
// grid writes it, and the second, with a byte that is no UTF-8.
std::string Connections_File(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) {
        // \xB3 is a UTF-8 continuation byte with no lead byte before it, hence invalid. The space
        // after it also ends the hex escape, which would otherwise take in the 2.
        const std::string name = i == 1   ? std::string("Lager S\u00FCd")
                                 : i == 2 ? std::string("Dock \xB3 2")
                                          : "Dock " + std::to_string(i);
        text += "[connection" + std::to_string(i) + "]\r\nname=" + name + "\r\nserver=10.0.0." +
                std::to_string(i) + "\r\nport=" + std::to_string(4000 + i) + "\r\n";
    }
    return text;
}

class ToolDialogsTest : public DialogsTest {
  protected:
    void TearDown() override {
        // The connected mark and the help keys are shared by the whole process, so a test that
        // sets them would change what the next one sees.
        Client_Set_Connected(false);
        Help_Keys_Reset();
        DialogsTest::TearDown();
    }

    // Runs the switcher over n connections; the script sees it shown and clicks button
    // `pick` (0: none, the dialog is closed).
    int Run_Switcher(int n, int pick, std::vector<std::string>* shown,
                     std::vector<bool>* enabled = nullptr) {
        // The file and the matching max_connections must be in place before the dialog is
        // constructed below, as its buttons are settled from them.
        home_.Write_File("connections.ini", Connections_File(n));
        Load("max_connections=" + std::to_string(n) + "\r\n");
        int selection = 0;
        // The script captures locals and parameters by reference. That holds because Run_Modal
        // runs it before this function returns.
        runner_.scripts[QString::fromLatin1(CConnectionsDlg::Caption)].push_back(
            [&](QDialog& dialog) {
                auto& switcher = static_cast<CConnectionsDlg&>(dialog);
                for (int b = 1; b <= CConnectionsDlg::Button_Count; ++b) {
                    QPushButton* button = switcher.Button(b);
                    // Buttons past the last connection are hidden and skipped, so `shown` has one
                    // entry for each listed connection, in button order.
                    if (!button->isVisible()) continue;
                    shown->push_back(button->text().toStdString());
                    if (enabled != nullptr) enabled->push_back(button->isEnabled());
                }
                if (pick > 0) {
                    switcher.Button(pick)->click();
                } else {
                    dialog.close();
                }
            });
        CConnectionsDlg dialog;
        // The end code is IDCANCEL whether or not a button was picked, so only Selection() tells
        // the two apart.
        EXPECT_EQ(Dialog_Runner().Run_Modal(dialog), IDCANCEL);  // it ends as a close
        selection = dialog.Selection();
        return selection;
    }
};

TEST_F(ToolDialogsTest, TheSwitcherListsEachConnectionAndReportsThePick) {
    std::vector<std::string> shown;
    EXPECT_EQ(Run_Switcher(3, 2, &shown), CConnectionsDlg::Selection_Base + 2);
    // Names are UTF-8; a stray byte shows as the replacement character.
    EXPECT_EQ(shown, (std::vector<std::string>{"Lager S\u00FCd", "Dock \uFFFD 2", "Dock 3"}));

    shown.clear();
    // Ten connections cover the two-digit index: button 10 must give Selection_Base + 10 and carry
    // the name of [connection10].
    EXPECT_EQ(Run_Switcher(10, 10, &shown), CConnectionsDlg::Selection_Base + 10);
    ASSERT_EQ(shown.size(), 10u);
    EXPECT_EQ(shown[9], "Dock 10");

    shown.clear();
    // Closing without a pick leaves the selection at -1, although all three connections were
    // listed.
    EXPECT_EQ(Run_Switcher(3, 0, &shown), -1);
    EXPECT_EQ(shown.size(), 3u);
}

TEST_F(ToolDialogsTest, WithoutConnectionsTheSwitcherShowsNoneAndSaysSo) {
    Load("");
    CConnectionsDlg dialog;
    EXPECT_EQ(dialog.Listed_Count(), 0);
    // The dialog is never shown here, so isVisible() would be false for any button. isHidden()
    // tells whether the button itself was hidden.
    for (int b = 1; b <= CConnectionsDlg::Button_Count; ++b)
        EXPECT_TRUE(dialog.Button(b)->isHidden());
    EXPECT_TRUE(Logged("CConnectionsDlg() - cannot resize with 0 connections"));
}

TEST_F(ToolDialogsTest, TheConnectionInUseIsDisabledAndPickingItSelectsNothing) {
    home_.Write_File("connections.ini", Connections_File(3));
    Load("max_connections=3\r\nconnection_index=2\r\n");
    // Connection 2 counts as in use only while the client is connected, so this must be set before
    // the dialog is built.
    Client_Set_Connected(true);
    std::vector<std::string> shown;
    std::vector<bool> enabled;
    int selection = 0;
    runner_.scripts[QString::fromLatin1(CConnectionsDlg::Caption)].push_back([&](QDialog& d) {
        auto& switcher = static_cast<CConnectionsDlg&>(d);
        for (int b = 1; b <= 3; ++b)
            enabled.push_back(switcher.Button(b)->isEnabled());
        EXPECT_EQ(switcher.Current_Connection(), 2);
        // A disabled button takes no click; its slot does what a click would.
        QMetaObject::invokeMethod(switcher.Button(2), "clicked", Qt::DirectConnection,
                                  Q_ARG(bool, false));
    });
    CConnectionsDlg dialog;
    Dialog_Runner().Run_Modal(dialog);
    selection = dialog.Selection();
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(selection, -1);
}

TEST_F(ToolDialogsTest, TheSwitchersButtonsShareAShortScreen) {
    home_.Write_File("connections.ini", Connections_File(10));
    Load("max_connections=10\r\n");
    CConnectionsDlg dialog;
    // Ten buttons share the height in whole pixels: a screen 600 high allows each at most 60. The
    // lower bound of 1 keeps the limit usable on a screen under ten pixels.
    const int screen = QGuiApplication::primaryScreen()->virtualGeometry().height();
    for (int b = 1; b <= 10; ++b)
        EXPECT_LE(dialog.Button(b)->height(), std::max(1, screen / 10));
    EXPECT_EQ(dialog.Listed_Count(), 10);
}

// ---- The options dialog ----

class OptionsDialogTest : public ToolDialogsTest {
  protected:
    // The captions of the shown buttons, in order; the button `pick` is clicked (0: OK).
    std::vector<std::string> Run_Options(int pick, int* end_code = nullptr) {
        // Filled by the script while the dialog is open, because isVisible() is false for every
        // button once the dialog has closed.
        std::vector<std::string> captions;
        // The runner finds this dialog's script under its class name, where the switcher's is
        // found under its caption.
        runner_.scripts[QStringLiteral("CHelpDlg")].push_back([&](QDialog& d) {
            auto& options = static_cast<CHelpDlg&>(d);
            for (int id : {CHelpDlg::Id_Connect, CHelpDlg::Id_Configure, CHelpDlg::Id_Key_Test,
                           CHelpDlg::Id_Ping_Test, CHelpDlg::Id_Radio_Stats, CHelpDlg::Id_Scan_Test,
                           CHelpDlg::Id_Exit}) {
                QPushButton* button = options.Button(id);
                if (button->isVisible()) captions.push_back(button->text().toStdString());
            }
            EXPECT_EQ(d.findChild<QGroupBox*>(QStringLiteral("1124"))->title(),
                      QStringLiteral("Quorvantel Options"));
            if (pick != 0) {
                // Either branch clicks a button that ends the dialog, so the modal run returns.
                // Here `pick` is a button id, not a position in the list.
                options.Button(pick)->click();
            } else {
                d.findChild<QPushButton*>(QStringLiteral("1"))->click();
            }
        });
        CHelpDlg dialog;
        const int code = Dialog_Runner().Run_Modal(dialog);
        if (end_code != nullptr) *end_code = code;
        return captions;
    }
    RecordingWindowPort port_;
};

TEST_F(OptionsDialogTest, WithTheMenuBarTheTemplateCaptionsStay) {
    Load("");
    int end = 0;
    EXPECT_EQ(Run_Options(0, &end),
              (std::vector<std::string>{"ALT-C Connect-to-Host", "ALT-G Configuration",
                                        "ALT-K Key Test", "ALT-P Ping Test", "ALT-R Radio Stats",
                                        "ALT-S Scan Test", "ALT-X Exit"}));
    EXPECT_EQ(end, IDOK);
    // OK closes the dialog without handing the frame any command.
    EXPECT_TRUE(port_.Commands().empty());
    // Without the scanner wedge there is no scan test.
    Load("scanner_as_wedge=0\r\n");
    const std::vector<std::string> without = Run_Options(0);
    // The absence and the size of 6 are checked together: the scan test button is gone and the
    // other six stay.
    EXPECT_EQ(std::count(without.begin(), without.end(), "ALT-S Scan Test"), 0);
    EXPECT_EQ(without.size(), 6u);
}

TEST_F(OptionsDialogTest, HelpKeysFromTheFileNameTheButtonsAndHideTheOnesSwitchedOff) {
    // The third value switches a key on or off, so the 0 hides Key Test. Ping Test, Radio Stats
    // and Scan Test have no entry and are hidden too, which leaves three buttons.
    home_.Write_File("helpkeys.ini",
                     "[defaults]\r\n"
                     "options_helpkey=F1,70,1,\"Help\"\r\n"
                     "connect_helpkey=F2,71,1,Log On\r\n"
                     "config_helpkey=F3,72,1,Setup\r\n"
                     "keytest_helpkey=F4,73,0,Keys\r\n"
                     "exit_helpkey=F9,78,1,Leave\r\n");
    Load("show_menubar=0\r\n");
    // Read only after the file is written and the settings are loaded, and before the dialog is
    // built, since the buttons take their captions from these keys.
    Help_Keys_Load();
    EXPECT_EQ(Run_Options(CHelpDlg::Id_Configure),
              (std::vector<std::string>{"F2     Log On", "F3     Setup", "F9     Leave"}));
    // The comparison with a whole vector also proves that the click posted one command and no
    // second one.
    EXPECT_EQ(port_.Commands(), std::vector<uint32_t>{ID_HOST_CONFIGURE});
}

TEST_F(OptionsDialogTest, OnlyTheOptionsKeyLeftHidesEveryToolButton) {
    home_.Write_File("helpkeys.ini", "[defaults]\r\noptions_helpkey=F1,70,1,Help\r\n");
    Load("show_menubar=0\r\n");
    Help_Keys_Load();
    // The options key has no button among those listed, so a file naming it alone leaves none. A
    // missing entry does not fall back to a default here.
    EXPECT_TRUE(Run_Options(0).empty());
}

TEST_F(OptionsDialogTest, EachButtonHandsTheFrameItsCommand) {
    struct Case {
        int button;
        int connections;
        uint32_t msg;
        WPARAM wparam;
    };
    const Case cases[] = {
        {CHelpDlg::Id_Connect, 0, WM_COMMAND, ID_HOST_CONNECT},
        // With connections the frame switches half a second later.
        {CHelpDlg::Id_Connect, 2, UWM_SWITCH_CONNECTION_LATER, 500},
        {CHelpDlg::Id_Key_Test, 0, WM_COMMAND, ID_KEYBOARD_TEST},
        {CHelpDlg::Id_Ping_Test, 0, WM_COMMAND, ID_PING_TEST},
        {CHelpDlg::Id_Radio_Stats, 0, WM_COMMAND, ID_RADIO_STATISTICS},
        {CHelpDlg::Id_Exit, 0, WM_COMMAND, ID_HOST_EXIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Written in each round, even for 0 connections, so that the two connections of the second
        // case do not remain for the later ones.
        home_.Write_File("connections.ini", Connections_File(c.connections));
        Load("max_connections=" + std::to_string(c.connections) + "\r\n");
        // Empties the record, so that the count below covers only what this round's click posted.
        port_.Take();
        int end = 0;
        Run_Options(c.button, &end);
        EXPECT_EQ(end, IDOK);
        const std::vector<RecordedMessage> posted = port_.Take();
        // An assertion rather than an expectation, because posted[0] is read next and must exist.
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].msg, c.msg);
        EXPECT_EQ(posted[0].wparam, c.wparam);
    }
}

// The frame's own shortcuts rest while the dialog is open: a help key typed here picks the
// button it stands for, and the dialog closes.
TEST_F(OptionsDialogTest, AHelpKeyPicksItsButton) {
    Load("show_menubar=0\r\n");
    // No helpkeys.ini is written in this test, so the keys typed below are the built-in ones: a
    // plain 2 stands for Configuration and Alt+K for Key Test.
    Help_Keys_Load();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        uint32_t command;
    };
    for (const Case& c : {Case{Qt::Key_2, Qt::NoModifier, ID_HOST_CONFIGURE},
                          Case{Qt::Key_K, Qt::AltModifier, ID_KEYBOARD_TEST}}) {
        port_.Take();
        runner_.scripts[QStringLiteral("CHelpDlg")].push_back(
            [&c](QDialog& d) { QTest::keyClick(&d, c.key, c.modifiers); });
        CHelpDlg dialog;
        // The script only types the key and clicks nothing, so IDOK shows that the key itself
        // closed the dialog.
        EXPECT_EQ(Dialog_Runner().Run_Modal(dialog), IDOK);
        EXPECT_EQ(port_.Commands(), std::vector<uint32_t>{c.command}) << c.key;
    }
}

// ---- The key bar ----

class KeyBarTest : public ToolDialogsTest {
  protected:
    void SetUp() override {
        ToolDialogsTest::SetUp();
        frame_ = std::make_unique<QMainWindow>();
        // The frame is the bar's Qt parent and deletes it, so the fixture never does.
        bar_ = new CExtKeys(frame_.get());
        ASSERT_TRUE(bar_->Create());
        ASSERT_EQ(Mbx_Create(&mnemonics_), 0);
        InputMailboxes boxes;
        // Only the mnemonic mailbox is bound, which is where the bar's forwarded actions arrive
        // and where Mnemonics() reads them.
        boxes.mnemonic = mnemonics_;
        Win_Set_Input_Mailboxes(boxes);
    }
    void TearDown() override {
        // The order matters: the frame takes the bar with it, then the mailboxes are unbound, and
        // only then is the mailbox deleted, so nothing can still post to it.
        frame_.reset();
        Win_Set_Input_Mailboxes(InputMailboxes{});
        Mbx_Delete(mnemonics_);
        ToolDialogsTest::TearDown();
    }
    // The names of the mnemonics the bar handed the engine.
    std::vector<std::string> Mnemonics() {
        std::vector<std::string> names;
        MnemonicRecord m{};
        // Reads until the mailbox is empty, so each call returns only the names that arrived since
        // the last one.
        while (Win_Take_Record(mnemonics_, &m))
            names.emplace_back(m.name, strnlen(m.name, sizeof(m.name)));
        return names;
    }
    FreshMailboxes pool_;
    Mailbox* mnemonics_ = nullptr;
    std::unique_ptr<QMainWindow> frame_;
    // Dangles once frame_ is reset, so it must not be used after that point in TearDown.
    CExtKeys* bar_ = nullptr;
    RecordingWindowPort port_;
};

TEST_F(KeyBarTest, TheFileLabelsTheButtonsAndHidesOrDisablesThem) {
    home_.Write_File("extkeys.ini",
                     "[display]\r\nfont_size=20\r\n[defaults]\r\nbutton1=,[hide]\r\n"
                     "button2=Go,[key=1b1b00]\r\nbutton3=Nope,[disabled]\r\n"
                     "button4=Seventh,[pf4]\r\n");
    Load("ext_func_keys=1\r\nallow_window_resize=0\r\n");
    bar_->Load_Keys();
    // A child widget is visible only when its window is, so without this the visibility checks
    // below would fail for every button.
    frame_->show();
    bar_->Show_Keys(1);
    // The file asks for 20 and the bar settles on 12, both in what it reports and in the font the
    // buttons get.
    EXPECT_EQ(bar_->Font_Size(), 12);
    EXPECT_EQ(bar_->Button(2)->font().pixelSize(), 12);
    EXPECT_FALSE(bar_->Button(1)->isVisible());
    EXPECT_FALSE(bar_->Button(1)->isEnabled());
    EXPECT_EQ(bar_->Button(2)->text(), QStringLiteral("Go"));
    // The hex digits of [key=1b1b00] are kept in upper case, whatever case the file uses.
    EXPECT_STREQ(bar_->Key(2).key_name, "1B1B00");
    EXPECT_TRUE(bar_->Button(3)->isVisible());
    EXPECT_FALSE(bar_->Button(3)->isEnabled());
    // The label is cut to five characters: "Seventh" becomes "Seven".
    EXPECT_EQ(bar_->Button(4)->text(), QStringLiteral("Seven"));
    // Unset: its default key, labelled as the others.
    EXPECT_EQ(bar_->Button(5)->text(), QStringLiteral("F14"));
    EXPECT_EQ(bar_->Button(5)->font().pixelSize(), 12);
    EXPECT_TRUE(bar_->Button(5)->isVisible());
    bar_->Show_Keys(0);
    for (int n = 1; n <= KEY_BUTTON_COUNT; ++n)
        EXPECT_FALSE(bar_->Button(n)->isVisible()) << n;
}

TEST_F(KeyBarTest, TheClientsOwnActionsPostToTheFrame) {
    home_.Write_File("connections.ini", Connections_File(3));
    Load(
        "ext_func_keys=1\r\nallow_window_resize=0\r\nmax_connections=3\r\n"
        "connection_index=3\r\n");
    struct Case {
        int action;
        uint32_t msg;
        WPARAM wparam;
    };
    // Connection 3 of 3 is in use, so the next one wraps to 1 and the previous one is 2.
    const Case cases[] = {
        {MNEMONIC_INCREASE_FONT, UWM_FONT_LARGER, 0},
        {MNEMONIC_DECREASE_FONT, UWM_FONT_SMALLER, 0},
        {MNEMONIC_SOFT_TRIGGER, UWM_SCAN_READ_RESET, 1},
        {MNEMONIC_SWITCH_SESSION, WM_COMMAND, ID_SWITCH_SESSION},
        {MNEMONIC_CONNECTION1, WM_COMMAND, ID_CONNECTION_BASE + 1},
        {MNEMONIC_NEXT_CONNECTION, WM_COMMAND, ID_CONNECTION_BASE + 1},  // wraps
        {MNEMONIC_PREVIOUS_CONNECTION, WM_COMMAND, ID_CONNECTION_BASE + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        port_.Take();
        // A result of 1 means the bar has dealt with the action. With 0 it posts nothing and
        // leaves the action to the caller.
        EXPECT_EQ(bar_->Execute_Key_Action(c.action, 0), 1);
        const std::vector<RecordedMessage> posted = port_.Take();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].msg, c.msg);
        EXPECT_EQ(posted[0].wparam, c.wparam);
    }
    // The connection in use is not switched to; hidden and disabled keys do nothing.
    for (int action : {MNEMONIC_CONNECTION1 + 2, int{MNEMONIC_HIDE}, int{MNEMONIC_DISABLED}}) {
        // MNEMONIC_CONNECTION1 + 2 is connection 3, the one in use. These actions still return 1,
        // so the caller does not send them on to the host.
        EXPECT_EQ(bar_->Execute_Key_Action(action, 0), 1);
        EXPECT_TRUE(port_.Take().empty()) << action;
    }
    // Host keys and the actions the bar leaves alone go to the host by name.
    for (int action :
         {int{MNEMONIC_PF1}, int{MNEMONIC_ENTER}, int{MNEMONIC_RECONNECT}, KEY_ACTION_NAMED})
        EXPECT_EQ(bar_->Execute_Key_Action(action, 0), 0) << action;
}

// Without connections every connection key steps to the next one, as [next_connection] does;
// with the bar off, an action runs as a mnemonic only while forwarding is on.
TEST_F(KeyBarTest, ConnectionKeysWithoutConnectionsAndActionsWhileTheBarIsOff) {
    const std::string bar_on = "ext_func_keys=1\r\nallow_window_resize=0\r\n";
    struct Case {
        std::string lines;
        int action;
        std::vector<uint32_t> commands;
        std::vector<std::string> mnemonics;
    };
    // Each case lists the commands expected at the frame and the names expected in the mailbox.
    // The two cases without bar_on have the bar off: forwarding is on unless ext_keys_mnemonics=0
    // stops it.
    const Case cases[] = {
        {bar_on, MNEMONIC_CONNECTION1 + 1, {ID_CONNECTION_BASE + 1}, {}},
        {bar_on, MNEMONIC_PREVIOUS_CONNECTION, {ID_CONNECTION_BASE + 1}, {}},
        {bar_on, MNEMONIC_NEXT_CONNECTION, {ID_CONNECTION_BASE + 1}, {}},
        {bar_on, MNEMONIC_RESTART, {}, {}},  // not the bar's: the caller names it to the host
        {"", MNEMONIC_INCREASE_FONT, {}, {"[increase_font]"}},
        {"ext_keys_mnemonics=0\r\n", MNEMONIC_INCREASE_FONT, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Mnemonic_Name(c.action) + (" with " + c.lines));
        // The bar was created in SetUp, before these settings, so an action has to go by the
        // settings in force when it runs.
        Load(c.lines);
        port_.Take();
        // Only the restart action is left to the caller. With the bar off the result is still 1,
        // even in the last case, where the action is dropped and reaches nobody.
        EXPECT_EQ(bar_->Execute_Key_Action(c.action, 0), c.action == MNEMONIC_RESTART ? 0 : 1);
        EXPECT_EQ(port_.Commands(), c.commands);
        // Reading the names also empties the mailbox for the next case.
        EXPECT_EQ(Mnemonics(), c.mnemonics);
    }
}

TEST_F(KeyBarTest, AnActionByNameIsReadWithinItsLength) {
    Load("ext_func_keys=1\r\nallow_window_resize=0\r\n");
    // The length counts the brackets when they are given: increase_font has 13 characters, and
    // [decrease_font] has 13 + 2 = 15.
    EXPECT_EQ(bar_->Execute_Action("increase_font", 13), 1);
    EXPECT_EQ(bar_->Execute_Action("[decrease_font]", 15), 1);
    const char longer[] = "increase_fontXYZ";  // only the first 13 characters name it
    EXPECT_EQ(bar_->Execute_Action(longer, 13), 1);
    // One message for each of the three calls so far, in call order, so the bracketed, bare and
    // cut names all reached the frame.
    EXPECT_EQ(port_.Messages(),
              (std::vector<uint32_t>{UWM_FONT_LARGER, UWM_FONT_SMALLER, UWM_FONT_LARGER}));
    // At its full 16 characters the text names no action, so the bar declines it, as it does an
    // unknown name and an empty one.
    EXPECT_EQ(bar_->Execute_Action(longer, sizeof(longer) - 1), 0);
    EXPECT_EQ(bar_->Execute_Action("run.sh", 6), 0);
    EXPECT_EQ(bar_->Execute_Action("", 0), 0);
}

}  // namespace
