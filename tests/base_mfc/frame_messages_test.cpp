// The frame's private-message switch: a row of each group with its effect and result, the
// edge cases of the rows, the retries, the external command and the exit family, and the
// payloads that messages carry.
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "base_mfc/quorvantel_app.h"
#include "basecode/connections.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/screen_state.h"
#include "basecode/wkzwinapi.h"
#include "display/cdisplay.h"
#include "display/display_msg.h"
#include "engine/client_start.h"
#include "engine/echo_run.h"
#include "engine/host_menus.h"
#include "frame_fixture.h"
#include "network/net_pump.h"
#include "network/packet_transport.h"
#include "network/session_block.h"
#include "network/session_end.h"
#include "platform/qt/dialog_runner.h"
#include "platform/qt/frame_timers.h"
#include "platform/system_actions.h"
#include "recording_tray_port.h"
#include "scanner/scanner.h"
#include "support/recording_neighbours.h"

namespace {

// A payload that counts its own live instances: the constructor adds one to the shared counter and
// the destructor takes one away, so a count of zero means that each one made has been freed. The
// counter is borrowed and has to outlive the payloads.
struct Counted final : WindowPayload {
    explicit Counted(std::atomic<int>* alive) : alive_(alive) { ++*alive_; }
    ~Counted() override { --*alive_; }
    std::atomic<int>* alive_;
};

// A scanner engine that notes its open and its close among the calls.
class CallNotingEngine final : public ScannerEngine {
  public:
    // The engine keeps a reference to the caller's list, not a copy, so the list must outlive it.
    // TearDown takes the engine out of the scanner while calls_ still exists.
    explicit CallNotingEngine(std::vector<std::string>& calls) : calls_(calls) {}
    int Open(int mode) override {
        calls_.push_back("scan open");
        // Open goes on to the base class and returns its result, while Close below answers 0
        // without calling the base.
        return ScannerEngine::Open(mode);
    }
    int Close() override {
        calls_.push_back("scan close");
        return 0;
    }

  private:
    std::vector<std::string>& calls_;
};

// What a message sets off is caught in separate places: calls_ takes scanner and tray calls,
// shell_ the beeps, actions_ the system actions and dialogs_ the message boxes. The tests send a
// message straight to the frame and then compare these records.
class FrameMessagesTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        // The system actions and the dialog runner are lent as plain pointers to members of this
        // fixture, so TearDown has to set both back to null before the members are destroyed.
        Platform_Set_System_Actions(&actions_);
        Set_Dialog_Runner(&dialogs_);
    }

    void TearDown() override {
        Scanner_Set_Engine(nullptr);
        FrameTest::TearDown();
        // The restart flag, the reboot flag and the network state belong to the process, not to
        // the frame. Left set, they would leak into the next test; a raised restart flag, for one,
        // makes the frame drop display messages.
        Set_Restart_After_Exit(0);
        App_Reboot_On_Exit = 0;
        Net_Set_State(NET_STATE_STOPPED);
        // The runner and the system actions are withdrawn after the base TearDown, so they are
        // still in place for whatever that does.
        Set_Dialog_Runner(nullptr);
        Platform_Set_System_Actions(nullptr);
    }

    void Open_Frame(const std::string& lines = "") {
        // A failed ASSERT returns only from the function it stands in. The wrapper makes this
        // helper stop as well, and the tests wrap Open_Frame in the same way for the same reason.
        ASSERT_NO_FATAL_FAILURE(Create(lines));
        // The icon's adds and changes show among the calls as "icon <n>".
        Install_Recording_Tray(frame_->Tray_Icon())->on_call = [this](const std::string& call) {
            // "modify 228" has its space at index 6, so the text from index 7 on gives "icon 228".
            // Calls that begin with neither "add " nor "modify " are left out.
            const size_t space = call.find(' ');
            if (call.rfind("add ", 0) == 0 || call.rfind("modify ", 0) == 0)
                calls_.push_back("icon " + call.substr(space + 1));
        };
        ASSERT_NO_FATAL_FAILURE(Show());
        // The noting engine goes in after Create and Show, so scanner calls made during the
        // frame's start do not appear in calls_.
        Scanner_Set_Engine(std::make_unique<CallNotingEngine>(calls_));
    }

    // Calls the message switch directly instead of posting, so the effect and the result are there
    // on return. The payload stays the caller's: the tests pass the address of a local and read
    // it, or send it again, afterwards.
    LRESULT Send(uint32_t msg, WPARAM w = 0, LPARAM l = 0, WindowPayload* p = nullptr) {
        return frame_->On_Message(msg, w, l, p);
    }

    // Returns the shell's whole record since the test began. A test that wants the beeps of one
    // step has to note the size before that step.
    std::vector<std::string> Beeps() const { return shell_.Calls(); }

    RecordingSystemActions actions_;
    ScriptedDialogRunner dialogs_;
    RecordingShell shell_;
    std::vector<std::string> calls_;
};

// ---- One row of each group ----

struct Row {
    const char* name;
    uint32_t msg;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT result;
    std::vector<std::string> calls;  // seam calls and beeps, in order
};

// Each row is sent to the same open frame, and its result and recorded calls are compared. The
// beep rows try both ends of the range: kinds 1 and 40 sound, 0 and 41 do nothing and still answer
// 0.
TEST_F(FrameMessagesTest, EachGroupOfTheTableAnswersWithItsEffect) {
    ASSERT_NO_FATAL_FAILURE(Open_Frame());
    const std::vector<Row> rows = {
        {"companion request without the library", UWM_QVOH_WSDL_REQUEST, 4, 2, 0, {}},
        {"companion result while none", UWM_QVOH_GET_RESULT, 0, 0, 0xDEADBEEF, {}},
        {"scanner command by case", UWM_SCAN_OPEN, 0, 0, 0, {"scan open"}},
        {"scan beep beeps", UWM_SCAN_BEEP, 3, 0, 0, {"beep 3"}},
        {"tray balloon in range", UWM_TRAY_BALLOON, 228, 0, 0, {"icon 228"}},
        {"tray balloon below range", UWM_TRAY_BALLOON, 226, 0, 0, {}},
        {"tray balloon above range", UWM_TRAY_BALLOON, 231, 0, 0, {}},
        {"beep kind 1", UWM_BEEP, 1, 0, 0, {"beep 1"}},
        {"beep kind 40", UWM_BEEP, 40, 0, 0, {"beep 40"}},
        {"beep kind 0", UWM_BEEP, 0, 0, 0, {}},
        {"beep kind 41", UWM_BEEP, 41, 0, 0, {}},
        {"beep kind by map 7", UWM_PLAY_BEEP_KIND, 7, 0, 0, {"beep 7"}},
        {"beep kind by map 0", UWM_PLAY_BEEP_KIND, 0, 0, 0, {}},
        {"beep kind by map 41", UWM_PLAY_BEEP_KIND, 41, 0, 0, {}},
        {"not connected", UWM_IS_CONNECTED, 0, 0, 0, {}},
        {"screen bounds error reported", UWM_SCREEN_BOUNDS_ERROR, 0, 0, 1, {}},
        {"no tool dialog to close", UWM_FIND_DIALOG_HWND, 0, 0, 0, {}},
        {"the tray's empty row", UWM_TRAY_NOP_139, 0, 0, 0, {}},
        {"a number nobody sends", 0x819A, 0, 0, 0, {}},
        {"above the switch", 0x81D5, 0, 0, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        calls_.clear();
        // calls_ can be emptied for each row, but the shell's record keeps growing, so only the
        // beeps past this size belong to the row.
        const size_t beeps_before = Beeps().size();
        EXPECT_EQ(Send(row.msg, row.wparam, row.lparam), row.result);
        std::vector<std::string> seen = calls_;
        const auto beeps = Beeps();
        // Beeps are appended after the seam calls, so a row with both would have to list its beeps
        // last, whatever order they happened in.
        seen.insert(seen.end(), beeps.begin() + static_cast<long>(beeps_before), beeps.end());
        EXPECT_EQ(seen, row.calls);
    }
}

TEST_F(FrameMessagesTest, TheCompanionUpdaterWritesTheResultWordUntilItIsReset) {
    ASSERT_NO_FATAL_FAILURE(Open_Frame());
    // An updater folder without its manifest answers at once.
    EXPECT_EQ(Send(UWM_QVOH_RUN_NOVAPATCH, 1, 0), 0);
    // The run request itself answers 0; how it went shows only in the result word. That word stays
    // 0xFFFFFFFF until the reset puts back 0xDEADBEEF, the same value the frame gives when no
    // request has been made.
    EXPECT_EQ(Send(UWM_QVOH_GET_RESULT), 0xFFFFFFFF);
    EXPECT_EQ(Send(UWM_QVOH_RESET_RESULT), 0xDEADBEEF);
    EXPECT_EQ(Send(UWM_QVOH_GET_RESULT), 0xDEADBEEF);
}

TEST_F(FrameMessagesTest, TheCompanionGuiModeKeepsTheScannerToItsShutDown) {
    ASSERT_NO_FATAL_FAILURE(Open_Frame());
    // After the start, which begins outside the companion GUI mode.
    Client_Set_Gui_Mode(true);
    // Each of these has to answer 0 and leave no trace. The list is not cleared before the
    // shut-down is sent, so the single "scan close" expected below also proves that none of these
    // messages opened the engine.
    for (uint32_t msg :
         {UWM_SCAN_DATA, UWM_SCAN_OPEN, UWM_SCAN_READ_RESET, UWM_SCAN_TRIGGER_ON,
          UWM_SCAN_TRIGGER_OFF, UWM_SCAN_RESTART_READ, UWM_SCAN_ENGINE_HOOK, UWM_SCAN_BEEP})
        EXPECT_EQ(Send(msg, 1), 0);
    Send(UWM_SCAN_SHUTDOWN, 1);
    EXPECT_EQ(calls_, (std::vector<std::string>{"scan close"}));
    EXPECT_TRUE(Beeps().empty());
}

TEST_F(FrameMessagesTest, TimerRowsStartWithTheirPeriodAndStop) {
    ASSERT_NO_FATAL_FAILURE(Open_Frame());
    FrameTimers& timers = frame_->Timers();
    // Each row holds the start message, the stop message and the timer id that both act on.
    const std::vector<std::array<uint32_t, 3>> rows = {
        {UWM_TIMER_6013_START, UWM_TIMER_6013_STOP, TIMER_SCAN_READ_RESET},
        {UWM_TIMER_6015_START, UWM_TIMER_6015_STOP, TIMER_6015},
        {UWM_SET_TIMER_6016, UWM_KILL_TIMER_6016, TIMER_BLINK},
    };
    for (const auto& [start, stop, id] : rows) {
        SCOPED_TRACE(id);
        // The period is long enough that the timer does not run out during the test; only its
        // running state matters here.
        Send(start, 60000);
        EXPECT_TRUE(timers.Is_Running(id));
        Send(start, 0);  // a zero period only stops it
        EXPECT_FALSE(timers.Is_Running(id));
        // The zero period has already stopped the timer, so it is started again to give the stop
        // message something to stop.
        Send(start, 60000);
        Send(stop);
        EXPECT_FALSE(timers.Is_Running(id));
    }
    // The same success message is sent twice. Before the renegotiation timer runs it logs nothing;
    // once the timer is running it logs the service number from wparam and stops the timer.
    Send(UWM_FSR_SUCCESS, 5);
    EXPECT_FALSE(Logged("renegotiate success"));
    Send(UWM_FSR_TIMER_START, 60000);
    EXPECT_TRUE(timers.Is_Running(TIMER_FSR_RENEGOTIATE));
    EXPECT_TRUE(Logged("fsr: renegotiate timer started."));
    Send(UWM_FSR_SUCCESS, 5);
    EXPECT_TRUE(Logged("renegotiate success (service=5)."));
    EXPECT_FALSE(timers.Is_Running(TIMER_FSR_RENEGOTIATE));
}

// A renegotiation time-out reconnects only the session that still awaits it: not one the
// user ended while the timer ran, nor the next session once the ended one gave it up.
TEST_F(FrameMessagesTest, ARenegotiationTimeOutLeavesAnEndedSessionEnded) {
    ASSERT_NO_FATAL_FAILURE(Open_Frame());
    struct Case {
        const char* name;
        int state;     // the client's state when the timer fires
        bool pending;  // the renegotiation still awaited
    };
    const Case cases[] = {
        {"disconnected by the user, offline", CLIENT_READY, true},
        {"a later session", CLIENT_SESSION, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases start the same way: a session that awaits a renegotiation, its timer running,
        // then a disconnect that moves the client to CLIENT_SESSION_END. Only after that are the
        // case's own state and pending flag set.
        Client_Set_State(CLIENT_SESSION);
        Client_Record().renegotiate_pending = true;
        Send(UWM_FSR_TIMER_START, 60000);
        Send(UWM_CLIENT_DISCONNECT_EVENT, 0);
        EXPECT_EQ(Client_Get_State(), CLIENT_SESSION_END);
        Client_Set_State(c.state);
        Client_Record().renegotiate_pending = c.pending;
        // The time-out is called by hand instead of waited for. Neither case may reconnect: the
        // first has the flag up but is no longer in a session, the second is in a session but has
        // the flag down. In both the timer stops, the state stays and the flag ends up false.
        frame_->On_Timer(TIMER_FSR_RENEGOTIATE);
        EXPECT_FALSE(frame_->Timers().Is_Running(TIMER_FSR_RENEGOTIATE));
        EXPECT_EQ(Client_Get_State(), c.state);
        EXPECT_NE(Connect_Get_Disconnect_Code(), DISCONNECT_SESSION_SWITCH);
        EXPECT_FALSE(Logged("doing a re-connect"));
        EXPECT_FALSE(Client_Record().renegotiate_pending.load());
    }
    // The user-disconnect flag and the client state are global, so they are put back for the next
    // test.
    User_Disconnect_Flag = false;
    Client_Set_State(CLIENT_IDLE);
}

// ---- Edge cases of the rows ----

TEST_F(FrameMessagesTest, ADisplayMessageAfterARestartRequestIsDroppedAndLeavesNothingQueued) {
    ASSERT_NO_FATAL_FAILURE(Open_Frame());
    Set_Restart_After_Exit(1);
    const std::string text = "LATE";
    // Sending still answers 0 although the frame drops the message, so the sender cannot tell from
    // the result. The checks below look at the queue and at the first cell instead.
    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Text(0, 0, static_cast<uint32_t>(text.size()),
                                                    text.c_str(), 7, TEXT_TYPE_STAY, 0)),
              0);
    DisplayMsg left{};
    EXPECT_FALSE(Display_Msg_Take(&left));
    EXPECT_NE(
        frame_->View()->Display()->Pages().Display_Read_Cell(0, 0, 0, nullptr, nullptr, nullptr),
        uint32_t{'L'});
    // Once the flag is down the next message is the one applied, not the dropped one.
    Set_Restart_After_Exit(0);
    // Had "LATE" stayed queued, this send could have drawn it in place of "OK". Reading 'O' in the
    // first cell shows that the new message was applied.
    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Text(0, 0, 2, "OK", 7, TEXT_TYPE_STAY, 0)), 0);
    EXPECT_EQ(
        frame_->View()->Display()->Pages().Display_Read_Cell(0, 0, 0, nullptr, nullptr, nullptr),
        uint32_t{'O'});
}

TEST_F(FrameMessagesTest, RowsThatChangeNothing) {
    home_.Write_File("connections.ini",
                     "[connection1]\r\nname=Dock\r\nserver=10.0.0.1\r\nport=3006\r\n");
    // Create and Show are called separately here, not through Open_Frame, because the connections
    // are loaded between the two.
    ASSERT_NO_FATAL_FAILURE(Create("max_connections=1\r\n"));
    ASSERT_EQ(Connections_Load(0), 0);
    ASSERT_NO_FATAL_FAILURE(Show());
    // Lists the items one level below the menu bar, with ">" after an item that opens a submenu.
    // An item that gains or loses its submenu therefore shows as a change even if its text stays
    // the same.
    const auto host_items = [this] {
        QStringList items;
        for (QAction* a : frame_->menuBar()->actions())
            if (a->menu() != nullptr)
                for (QAction* item : a->menu()->actions())
                    items << item->text() +
                                 (item->menu() != nullptr ? QStringLiteral(">") : QString());
        return items;
    };
    const QStringList before = host_items();
    Record_Posts();
    EXPECT_EQ(Send(UWM_CONNECTIONS_MENU, 2), 0);
    EXPECT_EQ(host_items(), before);
    // The loop counts through the message numbers, so it covers the commands 14 to 21 only as long
    // as their constants stay consecutive.
    for (uint32_t msg = UWM_DEVICE_COMMAND_14; msg <= UWM_DEVICE_COMMAND_21; ++msg)
        EXPECT_EQ(Send(msg), 0);
    EXPECT_TRUE(recorder_->Messages().empty());
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(Beeps().empty());
    // The same request with 1 does rebuild it: 2 was ignored, not broken.
    Send(UWM_CONNECTIONS_MENU, 1);
    EXPECT_NE(host_items(), before);
}

TEST_F(FrameMessagesTest, LogTextsAreWrittenAsTheyCameNeverAsAFormat) {
    ASSERT_NO_FATAL_FAILURE(Open_Frame("debug_proto=80\r\n"));
    // Used as a format, "%s" would read an argument that was never passed and "%n" would write
    // through one. The text must therefore reach the log unchanged.
    PayloadOf<std::string> text("50%s done %n");
    EXPECT_EQ(Send(UWM_LOG_WRITE, LOG_LEVEL_ERROR, 0, &text), 0);
    EXPECT_TRUE(Logged("50%s done %n"));
    PayloadOf<std::string> second("second");
    Send(UWM_LOG_WRITE_2, 0, 0, &second);  // level 0: nothing
    // A log message without a payload has no text to write and must simply be ignored.
    Send(UWM_LOG_WRITE, LOG_LEVEL_DEBUG, 0, nullptr);
    EXPECT_FALSE(Logged("second"));
    PayloadOf<std::u16string> wide(u"wide %d line");
    // The wide-text row has its own threshold in wparam: the same payload is ignored at 127 and
    // written at 128. The absence is checked first, since the line is in the log from the second
    // send on.
    Send(UWM_LOG_TEXT_W, 127, 0, &wide);
    EXPECT_FALSE(Logged("wide %d line"));
    Send(UWM_LOG_TEXT_W, 128, 0, &wide);
    EXPECT_TRUE(Logged("wide %d line"));
}

TEST_F(FrameMessagesTest, PointerRowsWriteIntoTheSendersBlock) {
    ASSERT_NO_FATAL_FAILURE(Open_Frame());
    // The block starts empty and the frame fills it in place. The window rectangle is compared
    // with frameGeometry(), which includes the window's border and title bar, the client rectangle
    // below with height(), which does not.
    PayloadOf<Rect> window(Rect{});
    Send(UWM_GET_WINDOW_RECT, 0, 0, &window);
    EXPECT_EQ(window.value.Width(), frame_->frameGeometry().width());
    PayloadOf<Rect> client(Rect{});
    Send(UWM_GET_CLIENT_RECT, 0, 0, &client);
    EXPECT_EQ(client.value.Height(), frame_->height());
    // A bare number is never taken as a pointer.
    EXPECT_EQ(Send(UWM_GET_WINDOW_RECT, 0, 0x1234), 0);

    QWidget other;
    // The window travels as a QPointer, which turns null if the widget is deleted before the
    // message is handled.
    PayloadOf<QPointer<QWidget>> handed{QPointer<QWidget>(&other)};
    Send(UWM_HAND_FOREGROUND, 0, 0, &handed);
    EXPECT_TRUE(frame_->Foreground_Handed_Away());
    // The answer depends on who holds the foreground: this message answers 1 in the table test
    // above, but 0 once the foreground has been handed away.
    EXPECT_EQ(Send(UWM_SCREEN_BOUNDS_ERROR), 0);
}

TEST_F(FrameMessagesTest, AHostMenuCellIsAnsweredWithItsPixelOnlyInASessionOrAMenu) {
    ASSERT_NO_FATAL_FAILURE(Open_Frame());
    // The cell is given as x and y, so {10, 3} means column 10, row 3, while Cell_To_Pixel below
    // takes the row first. The second point receives the answer and keeps its -1 when the frame
    // gives none.
    PayloadOf<MenuKeyCell> keys(MenuKeyCell{Point{10, 3}, Point{-1, -1}});
    EXPECT_EQ(Send(UWM_MENU_KEY, 0, 0, &keys), 0);
    EXPECT_EQ(keys.value.point.x, -1);

    Send(UWM_SET_CONNECTED, 1);
    EXPECT_EQ(Send(UWM_MENU_KEY, 0, 0, &keys), 1);
    const Point expected = frame_->View()->Display()->Cell_To_Pixel(3, 10);
    EXPECT_EQ(keys.value.point.x, expected.x);
    EXPECT_EQ(keys.value.point.y, expected.y);
    // Without the cell nothing is answered.
    EXPECT_EQ(Send(UWM_MENU_KEY), 0);
    Send(UWM_SET_CONNECTED, 0);
}

TEST_F(FrameMessagesTest, PrinterOpenFailureIsLoggedOnlyForAPrinter) {
    ASSERT_NO_FATAL_FAILURE(Open_Frame());
    // The lparam tells whether there is a printer: with 0 nothing is logged, with 1 the failure
    // is.
    Send(UWM_PRINTER_OPEN, 0, 0);
    EXPECT_FALSE(Logged("PRN: open port failed."));
    Send(UWM_PRINTER_OPEN, 0, 1);
    EXPECT_TRUE(Logged("PRN: open port failed."));
}

// The frame sends no status record itself: it hands the request to the client thread, which
// owns the session's link, through the mnemonic mailbox.
TEST_F(FrameMessagesTest, ThePrinterStatusRequestIsHandedToTheClientThread) {
    ASSERT_NO_FATAL_FAILURE(Open_Frame());
    Mailbox* mnemonics = nullptr;
    ASSERT_EQ(Mbx_Create(&mnemonics), 0);
    InputMailboxes boxes;
    boxes.mnemonic = mnemonics;
    Win_Set_Input_Mailboxes(boxes);
    EXPECT_EQ(Send(UWM_PRINTER_SEND_STATUS), 0);
    MnemonicRecord record{};
    EXPECT_TRUE(Win_Take_Record(mnemonics, &record));
    EXPECT_EQ(record.code, MNEMONIC_UNKNOWN);
    // The code is MNEMONIC_UNKNOWN, so it is the argument that tells which request this is.
    EXPECT_EQ(record.argument, Mnemonic_Printer_Status);
    // The mailboxes are unbound before the delete, otherwise the input side would still point at a
    // freed mailbox.
    Win_Set_Input_Mailboxes(InputMailboxes{});
    Mbx_Delete(mnemonics);
}

// ---- Retries ----

TEST_F(FrameMessagesTest, TheScanRetryWaitsOnATimerUntilTheNetworkIsOnlineAndEndsAtTheClose) {
    ASSERT_NO_FATAL_FAILURE(Open_Frame());
    Send(UWM_SCAN_RETRY);  // neither connected nor the scan test: nothing
    EXPECT_FALSE(frame_->Retry_Pending(UWM_SCAN_RETRY));
    // Connected but with the network stopped is the state that makes the message wait: the retry
    // becomes pending and the scanner is not touched.
    frame_->Connection_State_Changed(true);
    Net_Set_State(NET_STATE_STOPPED);
    Send(UWM_SCAN_RETRY);
    EXPECT_TRUE(calls_.empty());
    ASSERT_TRUE(frame_->Retry_Pending(UWM_SCAN_RETRY));
    // The timer is looked up by its object name, so the frame's naming of its retry timers is part
    // of what this test relies on.
    auto* retry = frame_->findChild<QTimer*>(QStringLiteral("retry-8122"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->interval(), 500);

    // Its time comes: the message is posted again.
    Record_Posts();
    // Restarting with a zero interval makes the timer fire on the next pass of the event loop, so
    // the test need not wait out the 500 milliseconds.
    retry->start(0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return recorder_->Count(UWM_SCAN_RETRY) == 1; }));
    recorder_.reset();

    Net_Set_State(NET_STATE_ONLINE);
    // With the network online the message is carried out instead of put off, and the pending retry
    // is cleared.
    Send(UWM_SCAN_RETRY);
    EXPECT_FALSE(frame_->Retry_Pending(UWM_SCAN_RETRY));

    // Pending when the close begins: nothing more is posted.
    Net_Set_State(NET_STATE_STOPPED);
    Send(UWM_SCAN_RETRY);
    ASSERT_TRUE(frame_->Retry_Pending(UWM_SCAN_RETRY));
    frame_->close();
    Record_Posts();
    // The timer is started by hand after the close, and the wait below gives it time to fire. Even
    // then no message may be posted, and a further send must not begin a new wait.
    retry->start(0);
    QTest::qWait(5);
    EXPECT_EQ(recorder_->Count(UWM_SCAN_RETRY), 0u);
    Send(UWM_SCAN_RETRY);
    EXPECT_FALSE(frame_->Retry_Pending(UWM_SCAN_RETRY));
}

TEST_F(FrameMessagesTest, TheRunWaitsEndOnceTheEngineRuns) {
    ASSERT_NO_FATAL_FAILURE(Open_Frame());
    // The waits end at once only because the engine already runs, so that is made sure of first.
    ASSERT_EQ(Master_Get_State(), MASTER_RUN);
    for (uint32_t msg : {UWM_WAIT_RUN_186, UWM_WAIT_RUN_188}) {
        EXPECT_EQ(Send(msg, 1), 0);
        EXPECT_FALSE(frame_->Retry_Pending(msg));
    }
}

// ---- The echo test's screen ----

// The text of a page, row after row.
std::u16string Page_Text(CDisplay& display, int page) {
    std::u16string text;
    // The last row and column are inclusive, hence <=. With a last row of 23 and a last column of
    // 79 the text has 24 x 80 = 1920 characters, without breaks between the rows.
    for (int row = 0; row <= Screen_Last_Row(); ++row)
        for (int column = 0; column <= Screen_Last_Col(); ++column)
            text.push_back(display.Pages().Cell(page, row, column).character);
    return text;
}

// The screen's counters run the service loop, which takes the session's packets: the window
// only asks for the screen, and the client thread's next echo step draws it.
TEST_F(FrameMessagesTest, TheEchoScreenIsDrawnByTheEchoStepNotByTheWindow) {
    ASSERT_NO_FATAL_FAILURE(Open_Frame());
    ASSERT_EQ(Session_Block_Init(), 0);
    Net_Transport_Init();
    Net_Set_Reliable(1);
    Client_Set_Connected(true);
    Client_Set_State(CLIENT_SESSION);
    Echo_Init();
    Send(WM_COMMAND, ID_ECHO_TEST);
    ASSERT_EQ(Client_Get_State(), CLIENT_ECHO_TEST);
    // The test needs two steps before it is sending: the first starts it, the second opens its
    // screen. Only then is there a title to find.
    Echo_Test_Step();  // the start
    Echo_Test_Step();  // the begin opens the screen
    ASSERT_EQ(Echo_Test_Get_State(), ECHO_TEST_SENDING);
    int page = 0;
    CDisplay& display = *frame_->View()->Display();
    display.Get_Active_Page(&page);
    const std::u16string title = u"Echo Test";
    ASSERT_NE(Page_Text(display, page).find(title), std::u16string::npos);

    // An out-of-sync screen covered it; one request of the host waits in the transport.
    Win_Send_Display_Msg(Display_Msg_Clear_Page(static_cast<uint32_t>(page)));
    ASSERT_EQ(Page_Text(display, page).find(title), std::u16string::npos);
    const char request[] = "0A0000045~";  // the service that does nothing
    // sizeof counts the terminating zero, so one is taken off: the request is 10 characters long,
    // and the datagram is the header plus those 10 bytes.
    std::vector<uint8_t> datagram(NET_HEADER_BYTES + sizeof(request) - 1);
    // The packet carries the sequence number the transport expects next, so it is accepted in
    // order and counted as queued.
    Net_Header_Write(datagram.data(), NetPacketHeader{NET_MAGIC, NET_KIND_DATA,
                                                      Net_Get_Sequence_State().expected, 0});
    std::memcpy(datagram.data() + NET_HEADER_BYTES, request, sizeof(request) - 1);
    Net_Transport().Receive(datagram.data(), static_cast<int>(datagram.size()), 0, 0);
    ASSERT_EQ(Net_Get_Sequence_State().queued, 1);

    // After the window's message the packet is still queued and the title still missing: the
    // window has only noted the request. The next echo step draws the screen and empties the
    // queue.
    EXPECT_EQ(Send(UWM_ECHO_SCREEN), 0);
    EXPECT_EQ(Net_Get_Sequence_State().queued, 1) << "the window took the session's packet";
    EXPECT_EQ(Page_Text(display, page).find(title), std::u16string::npos);

    Echo_Test_Step();
    EXPECT_NE(Page_Text(display, page).find(title), std::u16string::npos);
    EXPECT_EQ(Net_Get_Sequence_State().queued, 0) << "the counters' service loop runs here";
    // Asked for once, drawn once.
    Win_Send_Display_Msg(Display_Msg_Clear_Page(static_cast<uint32_t>(page)));
    // The page was cleared again without a new request, so this step must leave it blank. A
    // request is used up by the step that serves it.
    Echo_Test_Step();
    EXPECT_EQ(Page_Text(display, page).find(title), std::u16string::npos);

    // The echo test, the session block, the transport's reliable mode and the client state are not
    // the frame's, so the test puts them back itself.
    Echo_Test_Abandon();
    Net_Set_Reliable(0);
    Session_Block_Term();
    Client_Set_Connected(false);
    Client_Set_State(CLIENT_IDLE);
}

// ---- The external command and the exit family ----

struct ExternalRow {
    WPARAM wparam;
    LPARAM lparam;
    uint32_t posted;  // 0: none
    bool box;
};

// Only wparam 1 is accepted, with lparam 1 to 6 choosing the exit message. Command 6 posts the
// same message as command 1 but also shows a box. Anything else posts nothing, answers 0 and logs
// both numbers, such as "unsupported message recv=2 1".
TEST_F(FrameMessagesTest, TheExternalCommandPostsItsExitMessage) {
    ASSERT_NO_FATAL_FAILURE(Open_Frame());
    const std::vector<ExternalRow> rows = {
        {1, 1, UWM_EXIT_CLIENT, false},
        {1, 2, UWM_REBOOT_DEVICE, false},
        {1, 3, UWM_POWER_OFF, false},
        {1, 4, UWM_EXIT_PLAIN, false},
        {1, 5, UWM_EXIT_REQUEST, false},
        {1, 6, UWM_EXIT_CLIENT, true},
        {1, 7, 0, false},
        {2, 1, 0, false},
    };
    Record_Posts();
    for (const ExternalRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.wparam << " " << row.lparam);
        // The recorder and the box list are emptied for each row, so the checks see only what this
        // row caused.
        recorder_->Take();
        dialogs_.boxes.clear();
        const LRESULT result = Send(UWM_EXTERNAL_COMMAND, row.wparam, row.lparam);
        if (row.posted == 0) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(recorder_->Messages().empty());
            EXPECT_TRUE(Logged("unsupported message recv=" + std::to_string(row.wparam) + " " +
                               std::to_string(row.lparam)));
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(recorder_->Messages(), std::vector<uint32_t>{row.posted});
            EXPECT_TRUE(Logged("external message recv=1 " + std::to_string(row.lparam) +
                               " post=" + std::to_string(row.posted) + " 0 0"));
        }
        // The count is asserted, not just expected, because the next lines read the first box.
        ASSERT_EQ(dialogs_.boxes.size(), row.box ? 1u : 0u);
        if (row.box) {
            EXPECT_EQ(dialogs_.boxes[0].text, QStringLiteral("Doing a Restart"));
            EXPECT_EQ(dialogs_.boxes[0].title, QStringLiteral("Message Rec'd"));
        }
    }
    // The exit messages were posted, not carried out inside Send, so the frame is still open after
    // all the rows.
    EXPECT_TRUE(frame_->isVisible());
}

// One exit message with the state it must leave behind: whether the frame closes, both exit flags,
// and the system actions and beeps it set off.
struct ExitRow {
    const char* name;
    uint32_t msg;
    WPARAM wparam;
    LPARAM lparam;
    bool closes;
    int restart;  // the restart flag afterwards
    int reboot;
    std::vector<std::string> actions;
    std::vector<std::string> beeps;
};

// GoogleTest finds this by the parameter's type and shows the row's name in its output instead of
// the raw bytes. It has to stay in the same namespace as ExitRow.
void PrintTo(const ExitRow& row, std::ostream* os) {
    *os << row.name;
}

// One frame a row: an ended frame cannot start again in the same process.
class FrameExitTest : public FrameMessagesTest, public testing::WithParamInterface<ExitRow> {};

TEST_P(FrameExitTest, TheExitFamilySetsItsFlagsAndEndsInTheExit) {
    const ExitRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open_Frame());
    // Drops the actions noted while the frame started, so that only those of the exit message are
    // compared. The beeps are compared from the start of the test.
    actions_.Clear();
    EXPECT_EQ(Send(row.msg, row.wparam, row.lparam), 0);
    EXPECT_EQ(frame_->isVisible(), !row.closes);
    EXPECT_EQ(Get_Restart_After_Exit(), row.restart);
    EXPECT_EQ(App_Reboot_On_Exit.load(), row.reboot);
    EXPECT_EQ(actions_.Actions(), row.actions);
    EXPECT_EQ(Beeps(), row.beeps);
}

// For UWM_EXIT_CLIENT wparam switches the beep on and lparam gives its kind: 1 and 3 yield "beep
// 3", 0 and 3 yield none. Power off is the one row that leaves the frame open. The row names
// become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Rows, FrameExitTest,
    testing::Values(ExitRow{"RestartWithABeep", UWM_EXIT_CLIENT, 1, 3, true, 1, 0, {}, {"beep 3"}},
                    ExitRow{"RestartWithoutOne", UWM_EXIT_CLIENT, 0, 3, true, 1, 0, {}, {}},
                    ExitRow{"Reboot", UWM_EXIT_CLIENT_2, 0, 0, true, 0, 1, {"reboot"}, {}},
                    ExitRow{"RebootByCommand", UWM_REBOOT_DEVICE, 0, 0, true, 0, 1, {"reboot"}, {}},
                    ExitRow{"PowerOff", UWM_POWER_OFF, 0, 0, false, 0, 0, {"power off"}, {}},
                    ExitRow{"PlainExit", UWM_EXIT_PLAIN, 0, 0, true, 0, 0, {}, {}},
                    ExitRow{
                        "ExitRequestLeavesNoRestart", UWM_EXIT_REQUEST, 0, 0, true, 0, 0, {}, {}}),
    [](const testing::TestParamInfo<ExitRow>& info) { return std::string(info.param.name); });

// ---- Payloads ----

TEST_F(FrameMessagesTest, EveryPayloadIsFreedHandledWhileClosingOrAfterTheFrameIsGone) {
    ASSERT_NO_FATAL_FAILURE(Open_Frame());
    // The messages whose rows can carry a payload. Counted is not the type that rows such as the
    // log ones read, so they also have to cope with a payload of a foreign type and still free it.
    const std::vector<uint32_t> carrying = {
        UWM_QVOH_PUT_TEXT,     UWM_LOG_WRITE,
        UWM_LOG_WRITE_2,       UWM_LOG_TEXT_W,
        UWM_VOICE_START,       UWM_VOICE_OPEN,
        UWM_VOICE_SAY_TEXT,    UWM_VOICE_SCREEN_UPDATE,
        UWM_VOICE_SCREEN_TEXT, UWM_VOICE_SCREEN_COMPLETE,
        UWM_HAND_FOREGROUND,   UWM_FIT_BAR_TO_WINDOW,
        UWM_VIEW_F352,         UWM_SCAN_TO_DIALOG,
        UWM_KEY_TO_DIALOG,
    };
    std::atomic<int> alive{0};
    const auto post_all = [&] {
        int accepted = 0;
        // Ownership moves into the post, so a refused payload has to be freed there as well. The
        // count tells how many were accepted: all 15 while the frame is open, none once it is
        // closed.
        for (uint32_t msg : carrying)
            accepted += Post_To_Frame(msg, 128, 1, std::make_unique<Counted>(&alive)) ? 1 : 0;
        return accepted;
    };
    // Handled.
    EXPECT_EQ(post_all(), static_cast<int>(carrying.size()));
    Process();
    EXPECT_EQ(alive.load(), 0);
    // Queued, then the close begins before they run.
    EXPECT_EQ(post_all(), static_cast<int>(carrying.size()));
    // The beep is a marker: if the closed frame still ran its queue, "beep 3" would show in the
    // shell's record.
    EXPECT_TRUE(Post_To_Frame(UWM_BEEP, 3));
    frame_->close();
    Process();
    EXPECT_EQ(alive.load(), 0);
    EXPECT_TRUE(Beeps().empty());  // dropped unhandled, not run on a closed frame
    // Posted while closed, and once the frame is gone.
    EXPECT_EQ(post_all(), 0);
    // Without a frame the post must be refused rather than reach a destroyed window, and the
    // payloads must still be freed.
    frame_.reset();
    EXPECT_EQ(post_all(), 0);
    EXPECT_EQ(alive.load(), 0);
}

}  // namespace
