// The frame's commands: each command's enable rule across the client's states, the tool
// dialogs that hold the client while open, the connection and configuration commands and the
// frame's command rows.
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "basecode/connections.h"
#include "basecode/engine_state.h"
#include "basecode/ini_engine.h"
#include "basecode/screen_state.h"
#include "basecode/session_identity.h"
#include "basecode/settings_table.h"
#include "dialogs/host_cfg_sheet.h"
#include "dialogs/key_scan_test.h"
#include "engine/client_start.h"
#include "frame_fixture.h"
#include "password_answerer.h"
#include "platform/qt/dialog_runner.h"
#include "sheet_driver.h"

namespace {

// Fixture for driving the frame by command id. A test opens the frame with Open, puts the client
// in a state with Enter, sends ids with Command and compares what Posts hands back. Posts reads
// the recorder, so tests that look at posts call Record_Posts first.
class FrameCommandsTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        // The engine's device start takes the settings' write buffer; its stand-in here does
        // not, so the test does.
        Ini_Bind_Buffer();
    }
    // The connected flag and User_Disconnect_Flag live outside the frame and would outlast it, so
    // both are cleared here before the next test builds its own frame.
    void TearDown() override {
        Client_Set_Connected(false);
        User_Disconnect_Flag = false;
        FrameTest::TearDown();
    }

    void Open(const std::string& lines = "", const std::vector<std::string>& connections = {}) {
        std::string file;
        for (size_t i = 0; i < connections.size(); ++i)
            file += "[connection" + std::to_string(i + 1) + "]\r\nname=" + connections[i] +
                    "\r\nserver=10.0.0." + std::to_string(i + 1) + "\r\nport=4001\r\ndeviceid=dev" +
                    std::to_string(i + 1) + "\r\n";
        home_.Write_File("connections.ini", file);
        // A fatal failure inside a helper returns from that helper alone. The wrapper makes Open
        // stop too, and tests wrap Open itself for the same reason.
        ASSERT_NO_FATAL_FAILURE(
            Create(lines + "max_connections=" + std::to_string(connections.size()) + "\r\n"));
        if (!connections.empty()) {
            ASSERT_EQ(Connections_Load(0), 0);
        }
        ASSERT_NO_FATAL_FAILURE(Show());
    }

    // Goes straight into the frame's message handler and not through the queue, so the command's
    // own work is done when this returns. What the command posts still waits for the event loop.
    LRESULT Command(uint32_t id) { return frame_->On_Message(WM_COMMAND, id, 0, nullptr); }

    // The posts recorded since the last call, as (message, wparam, lparam).
    std::vector<std::tuple<uint32_t, WPARAM, LPARAM>> Posts() {
        // Take empties the recorder, so sent messages are dropped along with the posts already
        // returned, and a second call starts from nothing. Some tests call Posts just for that
        // effect.
        std::vector<std::tuple<uint32_t, WPARAM, LPARAM>> posts;
        for (const RecordedMessage& m : recorder_->Take())
            if (!m.sent) posts.emplace_back(m.msg, m.wparam, m.lparam);
        return posts;
    }
    // The configuration command's sheet: its font dialog takes the size font_size holds when
    // it opens, and the sheet is left with OK from the Display page.
    static void Answer_Font_Size(PasswordAnswerer& password, const int& font_size) {
        using namespace sheet_driver;
        // The lambda keeps a reference to font_size: a test may change its variable between two
        // commands to choose another size, and must keep it alive while the dialog can still open.
        password.runner.standing_scripts[QStringLiteral("Font")] = [&font_size](QDialog& dialog) {
            dialog.findChild<QSpinBox*>(QStringLiteral("size"))->setValue(font_size);
            Ok(dialog);
        };
        password.runner.standing_scripts[QString::fromLatin1(CHostCfgPS::Caption)] =
            [](QDialog& dialog) {
                // The font dialog is reached through this button, so its script has to have set
                // the size before the sheet itself is accepted on the next line.
                Control<QPushButton>(Sheet(dialog).Disp_Page(), 181)->click();
                EXPECT_TRUE(Ok_Or_Cancel(dialog));
            };
    }
};

// What the status bar shows: its message and its panes.
std::string Status_Line(QMainWindow& frame) {
    // Joins the message and the text of each label, so comparing the result with "" checks in one
    // go that the message and all panes are blank.
    std::string text = frame.statusBar()->currentMessage().toStdString();
    for (const QLabel* pane : frame.statusBar()->findChildren<QLabel*>())
        text += pane->text().toStdString();
    return text;
}

// host_ip as quorvant.ini holds it.
std::string Host_Setting() {
    // Asks the settings by key and not the working record, so a test can tell a stored host from
    // one merely held in memory. The zeroed buffer reads as an empty string if nothing is written
    // to it.
    char text[256] = {};
    Config_Get_String(CFG_HOST_IP, text, sizeof(text));
    return text;
}

// The order is that of the values in each row of the enable table. Columns stands last so that it
// equals the number of states, 5, and sizes the arrays; a new state goes before it and needs a
// value in each row.
enum Column { Offline, Connecting, Connected, KeyTest, Companion, Columns };

// Sets all three pieces of client state on each call, so nothing of the previous column is left
// over. Connected and Companion share CLIENT_SESSION and the connected flag and differ in the GUI
// mode alone; Companion falls through the three comparisons to CLIENT_SESSION and then turns the
// GUI mode on.
void Enter(Column column) {
    Client_Set_Connected(column == Connected || column == Companion);
    Client_Set_State(column == Connecting ? CLIENT_CONNECT
                     : column == KeyTest  ? CLIENT_HOLD_KEY_TEST
                     : column == Offline  ? CLIENT_OFFLINE
                                          : CLIENT_SESSION);
    Client_Set_Gui_Mode(column == Companion);
}

// Asks the frame's rule for each command in each state and compares it with a table. The checks
// are EXPECT, so one run reports all the cells that differ and not just the first.
TEST_F(FrameCommandsTest, EachCommandIsEnabledInItsStatesOnly) {
    ASSERT_NO_FATAL_FAILURE(Open());
    struct Row {
        uint32_t id;
        std::array<bool, Columns> enabled;  // offline, connecting, connected, key test, GUI
    };
    // One row per command, read across in Column order: ID_PING_TEST is on offline, connecting and
    // connected, and off in the key test and the companion mode. The remarks at the row ends name
    // the surroundings a value depends on besides the client's state.
    const Row rows[] = {
        {ID_HOST_CONFIGURE, {true, false, false, false, false}},
        {ID_HOST_CONNECT, {true, false, false, false, false}},
        {ID_DISCONNECT, {false, false, true, false, true}},
        {ID_TOUCH_KEYBOARD, {false, false, true, false, false}},
        {ID_TOUCH_KEYBOARD_MENU, {false, false, false, false, false}},
        {ID_SHOW_SCREEN_COMMAND, {true, true, true, true, true}},
        {ID_ALT_Q_COMMAND, {false, false, true, false, false}},
        {ID_ALT_L_COMMAND, {false, false, true, false, false}},
        {ID_ECHO_TEST, {false, false, true, false, false}},
        {ID_PING_TEST, {true, true, true, false, false}},
        {ID_KEYBOARD_TEST, {true, true, true, false, false}},
        {ID_RADIO_STATISTICS, {true, true, true, false, false}},
        {ID_TRAY_DISCONNECT, {false, false, true, false, true}},
        {ID_TRAY_CONNECT, {true, false, false, false, false}},
        {ID_TRAY_EXIT, {true, true, true, true, true}},
        {ID_SWITCH_SESSION, {false, false, true, false, false}},  // the session key is set
        {ID_DEMO, {true, false, false, true, false}},
        {ID_TABLET_DEMO, {true, false, false, true, false}},      // a large landscape screen
        {ID_WEARABLE_DEMO, {false, false, false, false, false}},  // the screen is square
        {ID_HELP_OPTIONS, {true, false, false, false, false}},
        {ID_APP_ABOUT, {true, true, true, true, true}},
        {1074, {false, false, false, false, false}},
    };
    for (int column = 0; column < Columns; ++column) {
        Enter(static_cast<Column>(column));
        for (const Row& row : rows)
            EXPECT_EQ(frame_->Command_Enabled(row.id), row.enabled[static_cast<size_t>(column)])
                << "command " << row.id << " in column " << column;
    }
    // The echo test under way holds the tools back.
    Enter(Connected);
    // Both commands are enabled in the connected column above, and the state was entered afresh,
    // so the refusals below come from the echo test just started.
    Command(ID_ECHO_TEST);
    EXPECT_FALSE(frame_->Command_Enabled(ID_ECHO_TEST));
    EXPECT_FALSE(frame_->Command_Enabled(ID_PING_TEST));
}

TEST_F(FrameCommandsTest, OutsideTheRunningMasterStateTheCommandsStayOff) {
    // A start that returns -1 leaves the master state short of MASTER_RUN. The seam has to be set
    // before Create, and the assertion after it makes sure the test really runs under that
    // condition.
    Client_Thread_Seams().client_start = [](const ClientStartRequest&) { return -1; };
    ASSERT_NO_FATAL_FAILURE(Create());
    ASSERT_NE(Master_Get_State(), MASTER_RUN);
    ScriptedDialogRunner runner;
    Set_Dialog_Runner(&runner);
    // Each of these is enabled in the offline column of the table above, so an unmet master state
    // is what turns them off here. ID_APP_ABOUT is the plainest case, being on in all the columns
    // there.
    for (uint32_t id : {ID_HOST_CONFIGURE, ID_HOST_CONNECT, ID_PING_TEST, ID_KEYBOARD_TEST, ID_DEMO,
                        ID_HELP_OPTIONS, ID_APP_ABOUT})
        EXPECT_FALSE(frame_->Command_Enabled(id)) << id;
    EXPECT_TRUE(frame_->Command_Enabled(ID_SHOW_SCREEN_COMMAND));
    // The commands are sent although they are disabled: the handler has to refuse them itself,
    // since a message can arrive without passing through a greyed menu item. An empty dialogs_run
    // shows that no dialog came up.
    Command(ID_PING_TEST);
    Command(ID_APP_ABOUT);
    EXPECT_TRUE(runner.dialogs_run.empty());
    // The runner is a local object, so it is taken out before it goes out of scope and leaves a
    // dangling pointer behind.
    Set_Dialog_Runner(nullptr);
}

// For each tool, looks at the client from inside the open dialog, closes the dialog by the frame's
// message and then checks that the hold is gone.
TEST_F(FrameCommandsTest, AToolDialogHoldsTheClientAndIsClosedByTheFrame) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Enter(Offline);
    // The ping dialog and the radio sheet (the key test and the scan test are in
    // frame_key_scan_test.cpp).
    struct Tool {
        uint32_t id;
        ToolDialog dialog;
        const char* title;
        int hold;
    };
    // The title picks the script the runner plays, and hold is the client state expected while
    // that dialog is up.
    const Tool tools[] = {
        {ID_PING_TEST, ToolDialog::Ping, "Ping Test", CLIENT_HOLD_PING_TEST},
        {ID_RADIO_STATISTICS, ToolDialog::RadioSheet, "Radio Stats", CLIENT_HOLD_RADIO_STATS}};
    ScriptedDialogRunner runner;
    Set_Dialog_Runner(&runner);
    Record_Posts();
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.id);
        int state_inside = -1;
        bool open_inside = false;
        // Runs while the dialog is open. The state is kept in locals and compared after the
        // command returns, because by then the frame has already given the held state back.
        const auto inside = [&, d = tool.dialog] {
            state_inside = Client_Get_State();
            open_inside = frame_->Tool_Dialog_Is_Open(d);
            // 0x8179 closes the open one.
            EXPECT_EQ(frame_->On_Message(UWM_FIND_DIALOG_HWND, 0, 0, nullptr), 1);
        };
        runner.scripts[QString::fromLatin1(tool.title)].push_back([&](QDialog&) { inside(); });
        // Returns once the script has closed the dialog, so the locals the script captured by
        // reference are still alive when it runs.
        Command(tool.id);
        EXPECT_EQ(state_inside, tool.hold);
        EXPECT_TRUE(open_inside);
        EXPECT_EQ(runner.dialogs_run.back(), QString::fromLatin1(tool.title));
        EXPECT_TRUE(runner.dialogs_timed_out.empty());
        EXPECT_FALSE(frame_->Tool_Dialog_Is_Open(tool.dialog));
        EXPECT_EQ(Client_Get_State(), CLIENT_OFFLINE);
        // The exact list also fixes the order, caret first and placement second. Reading it
        // empties the recorder, so the next tool is compared with its own posts.
        EXPECT_EQ(Posts(), (std::vector<std::tuple<uint32_t, WPARAM, LPARAM>>{
                               {UWM_RESTORE_CARET, 0, 0}, {UWM_REPOST_WND_POS, 1, 0}}));
        // The same message returned 1 while the dialog was open; with none left to close it
        // returns 0.
        EXPECT_EQ(frame_->On_Message(UWM_FIND_DIALOG_HWND, 0, 0, nullptr), 0);
    }
    Set_Dialog_Runner(nullptr);
}

// The engine runs on while a dialog holds it and may end the session meanwhile (CLIENT_READY
// here): the close gives back the held state only, never one the engine has left.
TEST_F(FrameCommandsTest, ADialogsCloseLeavesTheStateTheEngineMovedToMeanwhile) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // ID_HOST_CONFIGURE asks for the password before its sheet opens, so this test uses the
    // answerer with its own runner in place of a bare scripted one, and the reply is set to Right
    // beforehand.
    PasswordAnswerer password;
    password.reply = PasswordReply::Right;
    struct Site {
        uint32_t id;
        const char* title;
        Column from;
    };
    // The sheet is started from Offline because configuration is disabled in the other columns;
    // the three tools start from a session, so their usual way back would be to CLIENT_SESSION.
    const Site sites[] = {
        {ID_PING_TEST, "Ping Test", Connected},
        {ID_RADIO_STATISTICS, "Radio Stats", Connected},
        {ID_KEYBOARD_TEST, CKeyTest::Caption, Connected},
        {ID_HOST_CONFIGURE, CHostCfgPS::Caption, Offline},  // cancelled
    };
    for (const Site& site : sites) {
        SCOPED_TRACE(site.title);
        // Also clears the CLIENT_READY the previous site left. Without it the final check could
        // pass on the old state although nothing happened in this round.
        Enter(site.from);
        bool ran = false;
        password.runner.scripts[QString::fromLatin1(site.title)].push_back([&](QDialog& dialog) {
            ran = true;
            // The change comes before the dialog is dismissed, so the frame finds a state other
            // than the one it set. Restoring without looking would give CLIENT_SESSION for the
            // tools and CLIENT_OFFLINE for the sheet.
            Client_Set_State(CLIENT_READY);
            dialog.reject();
        });
        Command(site.id);
        EXPECT_TRUE(ran);
        EXPECT_EQ(Client_Get_State(), CLIENT_READY);
    }
    EXPECT_TRUE(password.runner.dialogs_timed_out.empty());

    // The echo test starts from the session only: one ended since the menu opened stays ended.
    Enter(Connected);
    // Enter has set the connected flag, and this line changes the state alone. The refusal that
    // follows therefore rests on the state and not on the connection being gone.
    Client_Set_State(CLIENT_SESSION_END);
    Command(ID_ECHO_TEST);
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION_END);
    EXPECT_EQ(Echo_Test_Is_Idle(), 1);
    EXPECT_TRUE(frame_->Command_Enabled(ID_ECHO_TEST)) << "the frame is left in its echo mode";
    Client_Set_State(CLIENT_OFFLINE);
}

TEST_F(FrameCommandsTest, DisconnectGoesThroughTheTrayCommandInCompanionMode) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // In this mode the disconnect is handed on as a post and the user's disconnect flag stays
    // clear.
    Enter(Companion);
    Record_Posts();
    Command(ID_DISCONNECT);
    EXPECT_FALSE(User_Disconnect_Flag.load());
    EXPECT_EQ(
        Posts(),
        (std::vector<std::tuple<uint32_t, WPARAM, LPARAM>>{{UWM_SHOW_SCREEN, 0, 0x10010000}}));
    // A plain session is the reverse: the flag is set and nothing is posted. It comes second
    // because the flag stays set until TearDown, which would spoil the first check.
    Enter(Connected);
    Command(ID_DISCONNECT);
    EXPECT_TRUE(User_Disconnect_Flag.load());
    EXPECT_TRUE(Posts().empty());
}

// The switch command runs the switcher; the connection picked there is the one connected to.
TEST_F(FrameCommandsTest, TheConnectionPickedInTheSwitcherIsConnectedTo) {
    ASSERT_NO_FATAL_FAILURE(Open("", {"Dock", "Yard", "Gate"}));
    Enter(Offline);
    ScriptedDialogRunner runner;
    Set_Dialog_Runner(&runner);
    bool held = false;
    // The script checks the hold from inside the open switcher and then presses the button that
    // picks a connection. The held flag is copied out because the switcher counts as closed once
    // the command returns.
    runner.scripts[QStringLiteral("Select Connection")].push_back([&](QDialog& dialog) {
        held = frame_->Tool_Dialog_Is_Open(ToolDialog::ConnectionSwitcher);
        // While it shows, neither the switch command nor a session hand-over opens another.
        EXPECT_EQ(Client_Get_State(), CLIENT_HOLD_CONNECTIONS);
        EXPECT_FALSE(frame_->Command_Enabled(ID_SWITCH_SESSION));
        EXPECT_EQ(frame_->On_Session_Mutex_Sync(), 0);
        dialog.findChild<QPushButton*>(QStringLiteral("1146"))->click();
    });
    Command(ID_SWITCH_SESSION);
    Set_Dialog_Runner(nullptr);
    EXPECT_TRUE(held);
    EXPECT_EQ(runner.dialogs_run.size(), 1u);
    EXPECT_FALSE(frame_->Tool_Dialog_Is_Open(ToolDialog::ConnectionSwitcher));
    // Lets what the command left in the queue run before the results are read.
    Process();
    EXPECT_EQ(Connections_Get_Index(), 2);
    EXPECT_EQ(Host_Setting(), "10.0.0.2");
    // The file holds dev2, so the device id comes back in capitals.
    EXPECT_EQ(frame_->Connection_Device_Id(), "DEV2");
}

TEST_F(FrameCommandsTest, ConnectingToAConnectionTakesItsRecord) {
    ASSERT_NO_FATAL_FAILURE(Open("", {"Dock", "Yard"}));
    Enter(Offline);
    Record_Posts();
    // A record that does not exist changes nothing.
    Command(ID_CONNECTION_FIRST + 5);
    // The first record is the current one after loading, and an id for a sixth record out of two
    // leaves it so.
    EXPECT_EQ(Connections_Get_Index(), 1);
    EXPECT_TRUE(Posts().empty());

    Command(ID_CONNECTION_FIRST + 1);
    EXPECT_EQ(Connections_Get_Index(), 2);
    EXPECT_TRUE(frame_->Command_Checked(ID_CONNECTION_FIRST + 1));
    EXPECT_FALSE(frame_->Command_Checked(ID_CONNECTION_FIRST));
    EXPECT_EQ(Host_Setting(), "10.0.0.2");
    EXPECT_EQ(Config_Working()->host_port, 4001);
    EXPECT_EQ(frame_->Connection_Device_Id(), "DEV2");
    EXPECT_EQ(Posts(),
              (std::vector<std::tuple<uint32_t, WPARAM, LPARAM>>{{UWM_VOICE_EVENT_PROMPT, 3, 0}}));
    // Connected, the other connections wait.
    Enter(Connected);
    EXPECT_FALSE(frame_->Command_Enabled(ID_CONNECTION_FIRST));
}

// Follows the same steps as Open, written out because the record here needs rows and columns,
// which Open does not write.
TEST_F(FrameCommandsTest, AConnectionsSizeGoesToThePairTheSelectorChose) {
    home_.Write_File("connections.ini",
                     "[connection1]\r\nname=Dock\r\nserver=10.0.0.1\r\nport=4001\r\n"
                     "rows=16\r\ncolumns=40\r\n");
    ASSERT_NO_FATAL_FAILURE(Create("max_connections=1\r\n"));
    ASSERT_EQ(Connections_Load(0), 0);
    ASSERT_NO_FATAL_FAILURE(Show());
    Enter(Offline);
    ClientRecord& record = Client_Record();
    struct Case {
        int selector;
        SizeRecord displayed;
        SizeRecord session;
    };
    // Selector 1: the connection's size is the session's; 2: the alternate size stays shown.
    const Case cases[] = {{1, {16, 40}, {16, 40}}, {2, {20, 60}, {24, 80}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        // All sizes are set again for each case, since the run with selector 1 overwrites the
        // session's. The three sizes differ, so a wrong result tells which source it was taken
        // from.
        record.session_number = c.selector;
        Screen_Set_Session_Rows(24);
        Screen_Set_Session_Cols(80);
        record.current_size = SizeRecord{20, 60};
        Command(ID_CONNECTION_FIRST);
        const CMainFrame::HandlerState state = frame_->Handler_State();
        EXPECT_EQ((SizeRecord{state.displayed_rows, state.displayed_cols}), c.displayed);
        EXPECT_EQ((SizeRecord{Screen_Session_Rows(), Screen_Session_Cols()}), c.session);
    }
}

TEST_F(FrameCommandsTest, TheFixedSizeFontSwitchAsksOnlyBetweenTwoDifferentPairs) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // A precondition: the cases below hold for a fixed size, which is what the settings give when
    // no line says otherwise.
    ASSERT_TRUE(Config_Working()->fixed_size);
    // This value is kept outside the frame, so the last line of the test puts it back to 0.
    Connect_Set_Server_Version(132);
    Enter(Connected);
    Record_Posts();
    struct Case {
        SizeRecord alternate;
        int displayed_font;  // the font size shown plays no part with a fixed size
        bool posts;
    };
    // The session is 24 by 80 in each case. An equal alternate posts nothing whether the font
    // shown is 0 or 12; 16 by 40 differs and posts one switch.
    const Case cases[] = {
        {{24, 80}, 0, false},
        {{24, 80}, 12, false},
        {{16, 40}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alternate.rows);
        Screen_Set_Session_Rows(24);
        Screen_Set_Session_Cols(80);
        Client_Record().current_size = c.alternate;
        // Takes a copy, changes the font size and hands the whole back, so the other handler
        // values stay as the frame had them.
        CMainFrame::HandlerState state = frame_->Handler_State();
        state.displayed_font_size = c.displayed_font;
        frame_->Set_Handler_State(state);
        Command(ID_FONT_SWITCH_COMMAND);
        EXPECT_EQ(recorder_->Count(UWM_FONT_SWITCH), c.posts ? 1u : 0u);
        // Empties the recorder so that the count in the next case starts from zero.
        recorder_->Take();
    }
    Connect_Set_Server_Version(0);
}

// Three runs of one command: password refused, sheet cancelled, sheet accepted. Just the last may
// change a setting.
TEST_F(FrameCommandsTest, ConfigurationWritesTheSheetBackOnlyWhenAcceptedBehindThePassword) {
    using namespace sheet_driver;
    ASSERT_NO_FATAL_FAILURE(Open());
    Enter(Offline);
    PasswordAnswerer password;
    int sheets = 0;
    bool accept = false;
    // A standing script serves each opening of the sheet. It reads accept by reference and types
    // the same values either way, so the cancelled and the accepted run differ in nothing but how
    // the sheet closes.
    password.runner.standing_scripts[QString::fromLatin1(CHostCfgPS::Caption)] =
        [&](QDialog& dialog) {
            ++sheets;
            EXPECT_TRUE(frame_->Tool_Dialog_Is_Open(ToolDialog::ConfigSheet));
            QWidget* host = Sheet(dialog).Host_Page();
            Enter_Text(host, 1009, "192.168.7.9");
            Enter_Text(host, 1010, "5123");
            Control<QCheckBox>(host, 1120)->click();
            Enter_Text(host, 1117, "ABCDEFGHIJKLMNOPQRS");
            if (accept) {
                Ok_Or_Cancel(dialog);
            } else {
                // Closed by the frame's message as Cancel.
                EXPECT_EQ(frame_->On_Message(UWM_FIND_DIALOG_HWND, 0, 0, nullptr), 1);
                EXPECT_FALSE(dialog.isVisible());
            }
        };
    Record_Posts();
    // The password is refused: no sheet.
    password.reply = PasswordReply::Wrong;
    Command(ID_HOST_CONFIGURE);
    EXPECT_EQ(sheets, 0);
    // Even the refused command renews the placement, and nothing else is posted.
    EXPECT_EQ(Posts(),
              (std::vector<std::tuple<uint32_t, WPARAM, LPARAM>>{{UWM_REPOST_WND_POS, 1, 0}}));

    password.reply = PasswordReply::Right;
    Command(ID_HOST_CONFIGURE);
    EXPECT_EQ(sheets, 1);
    // Open was given no host_ip, so this is the value from before the sheet; the address typed
    // into the cancelled sheet went nowhere.
    EXPECT_EQ(Host_Setting(), "0.0.0.0");
    EXPECT_EQ(Client_Get_State(), CLIENT_OFFLINE);
    EXPECT_EQ(Status_Line(*frame_), "") << "the command's steps leave nothing on the status line";
    // Throws away the posts of the cancelled run, so that the order checked below belongs to the
    // accepted one.
    Posts();

    accept = true;
    Command(ID_HOST_CONFIGURE);
    EXPECT_EQ(Host_Setting(), "192.168.7.9");
    EXPECT_EQ(Config_Working()->host_port, 5123);
    // The 19 letters typed are kept up to the fifteenth, O.
    EXPECT_EQ(Config_Working()->device_id, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(Client_Get_State(), CLIENT_INIT);
    // Keeps three kinds of post and ignores the rest, so the test fixes their order without
    // depending on others. A WM_COMMAND is listed by the id in its wparam, the other two by their
    // message number.
    std::vector<uint32_t> order;
    for (const auto& [msg, w, l] : Posts())
        if (msg == WM_COMMAND || msg == UWM_TRAY_MAXIMIZE_EVENT || msg == UWM_RESOLVE_HOST)
            order.push_back(msg == WM_COMMAND ? static_cast<uint32_t>(w) : msg);
    EXPECT_EQ(order, (std::vector<uint32_t>{7, UWM_TRAY_MAXIMIZE_EVENT, UWM_RESOLVE_HOST}));
    // Runs the posted steps as well, since they could also leave text on the status line.
    Process();
    EXPECT_EQ(Status_Line(*frame_), "");
}

TEST_F(FrameCommandsTest, ConfigurationWritesTheCursorTheScrollBarsAndTheSessionsFontSize) {
    using namespace sheet_driver;
    ASSERT_NO_FATAL_FAILURE(
        Open("host_ip=10.0.0.2\r\ncursor_type=line\r\nscroll_bars=enabled and then some\r\n"));
    Enter(Offline);
    PasswordAnswerer password;
    password.reply = PasswordReply::Right;
    int font_size = 16;
    // The font is chosen in the Display page's font dialog.
    Answer_Font_Size(password, font_size);
    // The session file keeps a size of its own, which the load prefers to font_size.
    home_.Write_File("session.ini", "[defaults]\r\nfont_size=12\r\n");
    // The session file says 12 and the dialog chooses 16. The size has to reach session.ini too,
    // or the load after the sheet would bring the old 12 back.
    Command(ID_HOST_CONFIGURE);
    EXPECT_EQ(Config_Working()->cursor_type, "line");
    // The value is longer than its field and is kept up to 15 characters: "enabled and then some"
    // ends after "the". The sheet's write leaves it at that.
    EXPECT_EQ(Config_Working()->scroll_bars, "enabled and the");
    EXPECT_EQ(Session_Ini_Get_Int(SESSION_ROW_FONT_SIZE), 16);
    EXPECT_EQ(Config_Working()->font_size, 16);

    // A session file without a size of its own gets none.
    home_.Write_File("session.ini", "[defaults]\r\nsession_id=12345\r\n");
    // Seen by the font script through its reference, so the second run chooses 18 without a new
    // script.
    font_size = 18;
    Command(ID_HOST_CONFIGURE);
    // Checks for the entry's presence, not its value: the chosen 18 belongs in font_size alone
    // when the session file had no size.
    const SettingRow* row = Session_Ini_Row(SESSION_ROW_FONT_SIZE);
    EXPECT_EQ(Ini_Has_Value(row->slot, row->name), 0);
    EXPECT_EQ(Config_Working()->font_size, 18);
}

TEST_F(FrameCommandsTest, ConfigurationWhoseFilesCannotBeWrittenSaysSoAndLoadsNothing) {
    using namespace sheet_driver;
    ASSERT_NO_FATAL_FAILURE(Open("host_ip=10.0.0.2\r\n"));
    Enter(Offline);
    PasswordAnswerer password;
    password.reply = PasswordReply::Right;
    const int chosen_size = 16;
    Answer_Font_Size(password, chosen_size);
    // The sheet saves quorvant.ini; the frame's write of the session's own size cannot replace
    // session.ini while a folder stands where its temporary file goes.
    home_.Write_File("session.ini", "[defaults]\r\nfont_size=12\r\n");
    // The name must match the one the writer gives its temporary file, process id included. If
    // that pattern changes, the folder no longer stands in the way and the write succeeds.
    const std::string blocker = home_.Path("session.ini." + std::to_string(getpid()) + ".tmp");
    ASSERT_EQ(::mkdir(blocker.c_str(), 0700), 0);
    const int font_size = Config_Working()->font_size;
    Record_Posts();
    Command(ID_HOST_CONFIGURE);
    // rmdir succeeds only on an existing, empty folder, so this also shows that the command left
    // the blocker as it was.
    ASSERT_EQ(::rmdir(blocker.c_str()), 0);
    EXPECT_EQ(home_.Read_File("session.ini"), "[defaults]\r\nfont_size=12\r\n");
    // Nothing loaded or applied: the client is back where it was.
    EXPECT_EQ(Config_Working()->font_size, font_size);
    EXPECT_EQ(Client_Get_State(), CLIENT_OFFLINE);
    // Looks for the two posts that follow an accepted configuration and allows others, since
    // giving up may still post something of its own.
    for (const auto& [msg, w, l] : Posts()) {
        EXPECT_NE(msg, static_cast<uint32_t>(UWM_RESOLVE_HOST));
        EXPECT_NE(msg, static_cast<uint32_t>(UWM_TRAY_MAXIMIZE_EVENT));
    }
    // Fatal on purpose: the lines below index the first box, which must not be done on an empty
    // list.
    ASSERT_EQ(password.runner.boxes.size(), 1u);
    EXPECT_EQ(password.runner.boxes[0].title, "Settings Not Saved");
    EXPECT_EQ(password.runner.boxes[0].text, "The settings could not be saved.");
}

TEST_F(FrameCommandsTest, ConfigurationThatChangesTheRowsWritesTheRowsAlone) {
    using namespace sheet_driver;
    ASSERT_NO_FATAL_FAILURE(Open("host_ip=10.0.0.2\r\n"));
    Enter(Offline);
    // A precondition: with a fixed size, the rows typed into the Display page end up in
    // fixed_rows_session1, the entry checked below.
    ASSERT_TRUE(Config_Working()->fixed_size);
    PasswordAnswerer password;
    password.reply = PasswordReply::Right;
    password.runner.standing_scripts[QString::fromLatin1(CHostCfgPS::Caption)] =
        [](QDialog& dialog) {
            Enter_Text(Sheet(dialog).Disp_Page(), 1042, "20");
            EXPECT_TRUE(Ok_Or_Cancel(dialog));
        };
    // Read after the frame is open, so anything the start wrote is already in it and the
    // comparison shows the sheet's change alone. A reordered or reformatted entry would fail it as
    // surely as an extra one.
    const std::string before = home_.Read_File("quorvant.ini");
    Command(ID_HOST_CONFIGURE);
    EXPECT_EQ(Config_Working()->fixed_rows_session1, 20);
    // The one line the change needs; every other entry as the file had it.
    EXPECT_EQ(home_.Read_File("quorvant.ini"), before + "fixed_rows_session1=20\r\n");
}

// A name the frame stored in the profile is what the sheet reads there and writes back when
// quorvant.ini has none.
TEST_F(FrameCommandsTest, ConfigurationWritesBackTheProfilesDeviceNameUnchanged) {
    using namespace sheet_driver;
    ASSERT_NO_FATAL_FAILURE(Open("host_ip=10.0.0.2\r\n"));
    Enter(Offline);
    // C3 9C is one U-umlaut in UTF-8, so the name has five characters in six bytes. A hex escape
    // runs on through hex digits; the H after it ends it, where a letter from A to F would be
    // swallowed.
    Config_Adopt_Device_Name("K\xC3\x9CHL1");
    // Has the frame store the adopted name in the profile. The ini text given to Open has no
    // device_name, so the sheet has just the profile to read it from.
    frame_->On_Message(UWM_SET_DEVICE_NAME, 0, 0, nullptr);
    PasswordAnswerer password;
    password.reply = PasswordReply::Right;
    password.runner.standing_scripts[QString::fromLatin1(CHostCfgPS::Caption)] =
        [](QDialog& dialog) { EXPECT_TRUE(Ok_Or_Cancel(dialog)); };
    Command(ID_HOST_CONFIGURE);
    char name[32] = {};
    Config_Get_String(CFG_DEVICE_NAME, name, sizeof(name));
    EXPECT_EQ(std::string(name), "K\xC3\x9CHL1");
    // The file is compared byte for byte, so a name converted to another encoding on the way would
    // not be found.
    EXPECT_NE(home_.Read_File("quorvant.ini").find("device_name=K\xC3\x9CHL1\r\n"),
              std::string::npos);
}

// A name longer than its field is cut before a character it would split, never inside one.
TEST_F(FrameCommandsTest, ConfigurationCutsALongDeviceNameOnAWholeCharacter) {
    using namespace sheet_driver;
    // Nine letters and a two-byte character make eleven bytes. A cut after the tenth would keep C3
    // without its 9C, so the name has to end at nine.
    ASSERT_NO_FATAL_FAILURE(Open("host_ip=10.0.0.2\r\ndevice_name=ABCDEFGHI\xC3\x9C\r\n"));
    Enter(Offline);
    PasswordAnswerer password;
    password.reply = PasswordReply::Right;
    password.runner.standing_scripts[QString::fromLatin1(CHostCfgPS::Caption)] =
        [](QDialog& dialog) { EXPECT_TRUE(Ok_Or_Cancel(dialog)); };
    Command(ID_HOST_CONFIGURE);
    // The line break in the searched text matters: it shows that nothing, not even half a
    // character, follows the I.
    EXPECT_NE(home_.Read_File("quorvant.ini").find("device_name=ABCDEFGHI\r\n"), std::string::npos)
        << home_.Read_File("quorvant.ini");
}

TEST_F(FrameCommandsTest, TheCommandRowsOfTheMessageTable) {
    // The key bar is kept only in a window that is not resized freely.
    ASSERT_NO_FATAL_FAILURE(Open("ext_func_keys=1\r\nallow_window_resize=0\r\n", {"Dock"}));
    Enter(Offline);
    Record_Posts();
    // 0x8176 toggles the bar and renews the placement.
    const bool shown = frame_->Key_Bar().Is_Visible();
    frame_->On_Message(UWM_EXTKEYS_TOGGLE, 0, 0, nullptr);
    // Compared with the earlier visibility and not with a fixed value, as the message toggles
    // whatever it finds.
    EXPECT_NE(frame_->Key_Bar().Is_Visible(), shown);
    EXPECT_EQ(Posts(),
              (std::vector<std::tuple<uint32_t, WPARAM, LPARAM>>{{UWM_REPOST_WND_POS, 1, 0}}));
    // 0x817A asks for the connection switch after its wait.
    frame_->On_Message(UWM_SWITCH_CONNECTION_LATER, 5, 0, nullptr);
    // The command is posted after a delay, so the loop has to run until it shows up; qWaitFor
    // returns false if it does not come in time.
    EXPECT_TRUE(QTest::qWaitFor([this] { return recorder_->Count(WM_COMMAND) == 1; }));
    EXPECT_EQ(recorder_->Commands(), std::vector<uint32_t>{ID_SWITCH_SESSION});
    // Drops the switch command, so that the list read next holds just what the character C posts.
    // C is answered with 1 and a disconnect, Z with 0 because no command belongs to it.
    Posts();
    // The key path's character commands.
    EXPECT_EQ(frame_->Character_Command('C'), 1);
    EXPECT_EQ(recorder_->Commands(), std::vector<uint32_t>{ID_DISCONNECT});
    EXPECT_EQ(frame_->Character_Command('Z'), 0);
}

TEST_F(FrameCommandsTest, MenusShowTheRulesWhenTheyOpen) {
    ASSERT_NO_FATAL_FAILURE(Open("app_lockdown=0\r\n"));
    Connect_Set_Server_Version(132);
    // Collects what was enabled in at least one of the two states. The comparison in the loop
    // would also hold if rule and menu were both off throughout, so the checks at the end ask for
    // certain ids by name.
    std::set<uint32_t> enabled_somewhere;
    for (Column column : {Offline, Connected}) {
        Enter(column);
        for (QAction* menu : frame_->menuBar()->actions()) {
            // The menus take their enabled marks when they are about to open, so the signal is
            // given by hand and no menu has to appear on screen.
            emit menu->menu()->aboutToShow();
            for (QAction* item : menu->menu()->actions()) {
                // A separator is an action as well but stands for no command.
                if (item->isSeparator()) continue;
                const uint32_t id = item->data().toUInt();
                EXPECT_EQ(item->isEnabled(), frame_->Command_Enabled(id))
                    << item->text().toStdString() << " in column " << column;
                if (item->isEnabled()) enabled_somewhere.insert(id);
            }
        }
    }
    Connect_Set_Server_Version(0);
    // Offline the demos and the options, in the session the font switch.
    for (uint32_t id :
         {ID_DEMO, ID_HELP_OPTIONS, ID_APP_ABOUT, ID_FONT_SWITCH_COMMAND, ID_ALT_L_COMMAND})
        EXPECT_EQ(enabled_somewhere.count(id), 1u) << id;
    // This command is off in each column of the enable table, so neither of the states visited
    // here may have switched it on.
    EXPECT_EQ(enabled_somewhere.count(ID_TOUCH_KEYBOARD_MENU), 0u);
}

}  // namespace
