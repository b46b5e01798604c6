// The frame's larger message handlers: font and size switching, key actions, menu edits, the
// show-screen flags, the echo test's end, the tray animation and the session hand-over.
#include <QMenu>
#include <QMenuBar>

#include "basecode/connections.h"
#include "basecode/engine_link.h"
#include "basecode/mailbox.h"
#include "basecode/screen_state.h"
#include "basecode/wkzwinapi.h"
#include "dialogs/config_rules.h"
#include "engine/client_start.h"
#include "frame_fixture.h"
#include "network/session_end.h"
#include "recording_tray_port.h"
#include "support/fake_clock.h"
#include "support/recording_neighbours.h"

namespace {

// No fixed session size: the font switching changes the font.
constexpr const char* Free_Size = "fixed_rows_session1=0\r\nfixed_cols_session1=0\r\n";

// The engine's answer to whether a host menu shows.
class MenuLink final : public EngineLink {
  public:
    // Answers from the public flag, so a test can open and close the host menu between two
    // messages without installing another link.
    bool Host_Menu_Active() override { return showing; }
    bool showing = false;
};

// Calls the frame's handlers directly through Handle() and checks what they leave in the handler
// state, the working configuration, the client record and the recorders. A test writes any extra
// files first, then calls Start(), and calls Open_Background() only if it expects queued commands.
// Posts are recorded and not run after Start(), so a handler's follow-up messages can be compared
// as a list.
class FrameHandlersTest : public FrameTest {
  protected:
    void TearDown() override {
        // A test's MenuLink lives on its stack and is gone by now, so the link has to be cleared
        // before the frame closes and might ask it.
        Set_Engine_Link(nullptr);
        // The published set is emptied before the mailbox is deleted, so no sender can still find
        // the deleted one. A test that never opened a mailbox has a null background_ and skips the
        // delete.
        Win_Set_Input_Mailboxes(InputMailboxes{});
        if (background_ != nullptr) Mbx_Delete(background_);
        // A state the engine would act on keeps the client thread from its stop.
        Client_Set_State(CLIENT_OFFLINE);
        // The close waits for the client thread by the real clock.
        clock_.reset();
        FrameTest::TearDown();
    }

    // Created and shown over the settings, the frame's posts recorded.
    void Start(const std::string& lines = "") {
        // A failed ASSERT inside a helper only returns from that helper; this wrapper makes
        // Start() return too, and the tests wrap Start() for the same reason.
        ASSERT_NO_FATAL_FAILURE(Create(lines));
        ASSERT_NO_FATAL_FAILURE(Show());
        Client_Set_State(CLIENT_OFFLINE);
        // Recording starts only after Show(), which needs its own posts to run through Process().
        Record_Posts();
        // Font messages count ticks from here on; the start ran by the real clock.
        if (clock_ == nullptr) clock_ = std::make_unique<FakeClock>();
    }

    // The engine's background mailbox, as device start publishes it.
    void Open_Background() {
        // Must run before Queued() or any handler that queues a command; a failure here is fatal
        // to the test.
        ASSERT_EQ(Mbx_Create(&background_), 0);
        InputMailboxes boxes;
        boxes.background = background_;
        Win_Set_Input_Mailboxes(boxes);
    }

    // Takes the records out as it reads them, so each call returns only what was queued since the
    // call before. That lets a loop expect exactly one record per round.
    std::vector<BackgroundRecord> Queued() {
        std::vector<BackgroundRecord> records;
        BackgroundRecord record{};
        while (Win_Take_Record(background_, &record))
            records.push_back(record);
        return records;
    }

    // A font message in the session state, half a second after the last one.
    LRESULT Font(uint32_t msg, WPARAM wparam = 0) {
        // The wait test below shows that 500 ms is enough, so a full second means that consecutive
        // Font() calls are never dropped for coming too soon.
        clock_->Advance_Ms(1000);
        return Font_Now(msg, wparam);
    }
    // Leaves the clock alone, for tests that set the gap between two messages themselves.
    LRESULT Font_Now(uint32_t msg, WPARAM wparam = 0) {
        // A refresh request moves the client on; every message here starts in the session.
        Client_Set_State(CLIENT_SESSION);
        return Handle(msg, wparam, 0);
    }

    // The handler of a message, as the frame's message switch calls it.
    LRESULT Handle(uint32_t msg, WPARAM wparam = 0, LPARAM lparam = 0) {
        // Only the menu edits share one handler, which is why the default passes the message
        // number on. Any other message given to Handle() needs its own case, or it ends up in
        // On_Menu_Edit().
        switch (msg) {
            case UWM_FONT_SWITCH:
                return frame_->On_Font_Switch(wparam);
            case UWM_FONT_LARGER:
                return frame_->On_Font_Larger();
            case UWM_FONT_SMALLER:
                return frame_->On_Font_Smaller();
            case UWM_SHOW_SCREEN:
                return frame_->On_Show_Screen(wparam, lparam);
            case UWM_EXECUTE_ACTION:
                return frame_->On_Execute_Action();
            case UWM_EXECUTE_HELP_KEY:
                return frame_->On_Execute_Help_Key(wparam);
            case UWM_ECHO_TEST_DONE:
                return frame_->On_Echo_Test_Done();
            case UWM_TRAY_ANIMATE:
                return frame_->On_Tray_Animate();
            case UWM_TRAY_RESET_ICON:
                return frame_->On_Tray_Reset_Icon();
            case UWM_SESSION_MUTEX_SYNC:
                return frame_->On_Session_Mutex_Sync();
            case UWM_FRAME_F226:
                return frame_->On_Active_Connection_Size();
            default:
                return frame_->On_Menu_Edit(msg, wparam);
        }
    }

    // Reads the whole state, changes one field and writes it back, so the other fields keep what
    // the earlier handlers stored.
    void Set_Displayed_Font(int size) {
        CMainFrame::HandlerState state = frame_->Handler_State();
        state.displayed_font_size = size;
        frame_->Set_Handler_State(state);
    }

    // Reading does not empty the recorder; a test calls recorder_->Take() before it expects an
    // empty list.
    std::vector<uint32_t> Posted() { return recorder_->Messages(); }

    // Null until Start() has finished, and released in TearDown() before the base class closes the
    // frame.
    std::unique_ptr<FakeClock> clock_;
    // Collects calls over the whole test, start included, so a test either compares counts before
    // and after a step or expects the complete list.
    RecordingShell shell_;
    Mailbox* background_ = nullptr;
};

TEST_F(FrameHandlersTest, FontSizeStepsStayWithinSixToFortyEightAndBeepAtTheBounds) {
    struct Case {
        int displayed;
        uint32_t msg;
        int expected;
        bool beep;
    };
    // Each bound is tried from both sides: 47 larger reaches 48 silently, while 48 larger stays at
    // 48 and beeps; 7 and 6 do the same at the lower end.
    const Case cases[] = {
        {48, UWM_FONT_LARGER, 48, true},  {6, UWM_FONT_SMALLER, 6, true},
        {11, UWM_FONT_LARGER, 12, false}, {11, UWM_FONT_SMALLER, 10, false},
        {47, UWM_FONT_LARGER, 48, false}, {7, UWM_FONT_SMALLER, 6, false},
    };
    ASSERT_NO_FATAL_FAILURE(Start(Free_Size));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.displayed) +
                     (c.msg == UWM_FONT_LARGER ? " larger" : " smaller"));
        Set_Displayed_Font(c.displayed);
        // The configured size need not equal the displayed one set above. At a bound it must stay
        // as it was; otherwise it becomes the displayed size plus or minus one, so 11 displayed
        // gives 12 whatever was configured before.
        const int before = Config_Working()->font_size;
        const size_t beeps = shell_.Calls().size();
        EXPECT_EQ(Font(c.msg), 0);
        EXPECT_EQ(frame_->Handler_State().displayed_font_size, c.expected);
        EXPECT_EQ(shell_.Calls().size() - beeps, c.beep ? 1u : 0u);
        if (c.beep) {
            EXPECT_EQ(shell_.Calls().back(), "beep 3");
            EXPECT_EQ(Config_Working()->font_size, before);  // nothing else happens
        } else {
            EXPECT_EQ(Config_Working()->font_size, c.expected);
            EXPECT_TRUE(Logged("current font size=" + std::to_string(c.expected) + "\r\n"));
        }
    }
}

TEST_F(FrameHandlersTest, AFontMessageWaitsForHalfASecondTheSessionAndNoHostMenu) {
    ASSERT_NO_FATAL_FAILURE(Start(Free_Size));
    Set_Displayed_Font(11);
    Font(UWM_FONT_LARGER);
    ASSERT_EQ(Config_Working()->font_size, 12);

    // 400 ms after the message that made the size 12, so this one is dropped.
    clock_->Advance_Ms(400);
    Font_Now(UWM_FONT_LARGER);
    EXPECT_EQ(Config_Working()->font_size, 12);  // too soon
    // 400 + 100 makes 500 ms since the last message that took effect. The size reaching 13 shows
    // that exactly 500 is enough and that the dropped message did not restart the wait.
    clock_->Advance_Ms(100);
    Font_Now(UWM_FONT_LARGER);
    EXPECT_EQ(Config_Working()->font_size, 13);

    // The time condition is met here, so only the offline state can hold the message back.
    // Handle() is used because Font() would put the client back into the session.
    clock_->Advance_Ms(1000);
    Client_Set_State(CLIENT_OFFLINE);
    Handle(UWM_FONT_LARGER);
    EXPECT_EQ(Config_Working()->font_size, 13);
    MenuLink menu;
    Set_Engine_Link(&menu);
    // The link keeps a pointer to the local object, so changing the flag after installing it
    // works. The same message is dropped while the menu shows and takes the size from 13 to 14
    // once it is gone.
    menu.showing = true;
    Font(UWM_FONT_LARGER);
    EXPECT_EQ(Config_Working()->font_size, 13);
    menu.showing = false;
    Font(UWM_FONT_LARGER);
    EXPECT_EQ(Config_Working()->font_size, 14);
}

TEST_F(FrameHandlersTest, TheFontSwitchGoesToTheAlternateSizeAndBack) {
    ASSERT_NO_FATAL_FAILURE(Start(std::string(Free_Size) + "alternate_font_size=16\r\n"));
    // The size the second switch is expected to bring back; the first goes to the 16 from the
    // settings.
    Client_Record().saved_font_size = 11;
    Font(UWM_FONT_SWITCH);
    EXPECT_EQ(Config_Working()->font_size, 16);
    EXPECT_EQ(frame_->Handler_State().displayed_font_size, 16);
    Font(UWM_FONT_SWITCH);
    EXPECT_EQ(Config_Working()->font_size, 11);
    EXPECT_TRUE(Logged("current font size=16\r\n"));
    EXPECT_TRUE(Logged("current font size=11\r\n"));
}

TEST_F(FrameHandlersTest, TheFixedSizeSwitchSwapsTheSessionAndAlternatePairs) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // With a fixed size the switch exchanges rows and columns; without this setting it would
    // change the font size as in the test above.
    ASSERT_TRUE(Config_Working()->fixed_size);
    ClientRecord& record = Client_Record();
    // Seeds the three places a size is kept: the session pair, the alternate pair in current_size,
    // and the pair the frame displays. Each is set separately so a case can start with them in
    // disagreement.
    auto set = [&](SizeRecord session, SizeRecord alternate, SizeRecord displayed) {
        Screen_Set_Session_Rows(session.rows);
        Screen_Set_Session_Cols(session.cols);
        record.current_size = alternate;
        CMainFrame::HandlerState state = frame_->Handler_State();
        state.displayed_rows = displayed.rows;
        state.displayed_cols = displayed.cols;
        frame_->Set_Handler_State(state);
    };
    auto session = [] { return SizeRecord{Screen_Session_Rows(), Screen_Session_Cols()}; };
    auto displayed = [&] {
        return SizeRecord{frame_->Handler_State().displayed_rows,
                          frame_->Handler_State().displayed_cols};
    };

    set({24, 80}, {16, 40}, {24, 80});
    // The session 24 by 80 and the alternate 16 by 40 change places, and the display follows the
    // new session pair. The second switch undoes it, so two switches leave all three pairs as they
    // began.
    Font(UWM_FONT_SWITCH);
    EXPECT_EQ(displayed(), (SizeRecord{16, 40}));
    EXPECT_EQ(session(), (SizeRecord{16, 40}));
    EXPECT_EQ(record.current_size.load(), (SizeRecord{24, 80}));
    EXPECT_TRUE(Logged("font switch: active cols=40, rows=16\r\n"));
    Font(UWM_FONT_SWITCH);
    EXPECT_EQ(displayed(), (SizeRecord{24, 80}));
    EXPECT_EQ(session(), (SizeRecord{24, 80}));
    EXPECT_EQ(record.current_size.load(), (SizeRecord{16, 40}));

    // Equal pairs switch only when forced.
    set({24, 80}, {24, 80}, {20, 60});
    // Swapping equal pairs would not show, so the display starts at 20 by 60, which matches
    // neither. With wparam 0 it stays there; with wparam 1 the switch runs and the display takes
    // 24 by 80.
    Font(UWM_FONT_SWITCH, 0);
    EXPECT_EQ(displayed(), (SizeRecord{20, 60}));
    Font(UWM_FONT_SWITCH, 1);
    EXPECT_EQ(displayed(), (SizeRecord{24, 80}));
}

// With max_connections=2 the two pairs belong to two sessions, so the switch must not exchange
// them. It moves session_number from 1 to 2 and displays the pair in current_size, which is why
// the displayed rows become 16 while the session rows stay 24.
TEST_F(FrameHandlersTest, WithAConnectionListTheSwitchSelectsTheSecondPairInstead) {
    ASSERT_NO_FATAL_FAILURE(Start("max_connections=2\r\n"));
    ClientRecord& record = Client_Record();
    record.session_number = 1;
    Screen_Set_Session_Rows(24);
    Screen_Set_Session_Cols(80);
    record.current_size = SizeRecord{16, 40};
    CMainFrame::HandlerState state = frame_->Handler_State();
    state.displayed_rows = 24;
    state.displayed_cols = 80;
    frame_->Set_Handler_State(state);
    Font(UWM_FONT_SWITCH);
    EXPECT_EQ(record.session_number.load(), 2);
    EXPECT_EQ(frame_->Handler_State().displayed_rows, 16);
    EXPECT_EQ(Screen_Session_Rows(), 24);  // no swap
    EXPECT_EQ(record.current_size.load(), (SizeRecord{16, 40}));
}

// With a fixed size, a larger font means fewer rows and columns. session_number decides which pair
// stores the result: 1 the session pair, 2 current_size.
TEST_F(FrameHandlersTest, ResizeStepsGoToTheSelectedPairWithinTheFixedSizes) {
    ASSERT_NO_FATAL_FAILURE(Start("fixed_rows_adjust=2\r\nfixed_cols_adjust=4\r\n"));
    ClientRecord& record = Client_Record();
    record.session_number = 1;
    CMainFrame::HandlerState state = frame_->Handler_State();
    state.displayed_rows = 24;
    state.displayed_cols = 80;
    frame_->Set_Handler_State(state);
    // One step up takes the two adjustments off the displayed size: 24 - 2 = 22 rows and 80 - 4 =
    // 76 columns.
    Font(UWM_FONT_LARGER);
    EXPECT_EQ(frame_->Handler_State().displayed_rows, 22);
    EXPECT_EQ(frame_->Handler_State().displayed_cols, 76);
    EXPECT_EQ(Screen_Session_Rows(), 22);
    record.session_number = 2;
    // The step starts from the displayed 22 by 76, not from what current_size held: 22 + 2 = 24
    // and 76 + 4 = 80, stored in the second pair.
    Font(UWM_FONT_SMALLER);
    EXPECT_EQ(record.current_size.load(), (SizeRecord{24, 80}));
    EXPECT_EQ(frame_->Handler_State().displayed_rows, 24);

    // Past the largest screen: a beep, and the sizes stay.
    state = frame_->Handler_State();
    // 27 + 2 would be 29 rows, one more than the 28 allowed, so the step is refused as a whole and
    // not shortened to 28.
    state.displayed_rows = 27;
    frame_->Set_Handler_State(state);
    Font(UWM_FONT_SMALLER);
    EXPECT_EQ(frame_->Handler_State().displayed_rows, 27);
    // The complete list for the test, so it also shows that the two earlier steps made no beep.
    EXPECT_EQ(shell_.Calls(), std::vector<std::string>{"beep 3"});
}

TEST_F(FrameHandlersTest, AKeyBoundProgramIsQueuedWithTheCountAfterItsComma) {
    struct Case {
        WPARAM index;
        const char* text;
        uint32_t count;
    };
    // Has to be written before Start(), because Show() waits until the frame has read the
    // key-bound programs.
    home_.Write_File("qvrun.ini",
                     "700000=run.sh,3\r\n710000=run.sh\r\n720000=prog a,b\r\n"
                     "730000=\"/opt/my tool/run\" -v,12\r\n");
    // The index counts entries in file order. Only a number after the comma is taken off as the
    // count: "run.sh,3" gives "run.sh" and 3, while "prog a,b" stays whole and gets the default of
    // 1. Quotes and spaces in the command are kept.
    const Case cases[] = {
        {0, "run.sh", 3},
        {1, "run.sh", 1},
        {2, "prog a,b", 1},
        {3, "\"/opt/my tool/run\" -v", 12},
    };
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Open_Background());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Handle(UWM_EXECUTE_HELP_KEY, c.index, 0), 0);
        const std::vector<BackgroundRecord> queued = Queued();
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].type, BACKGROUND_EXECUTE);
        EXPECT_EQ(queued[0].count, c.count);
        // The length leaves out the terminator.
        EXPECT_EQ(queued[0].length, std::strlen(c.text));
        EXPECT_STREQ(queued[0].text, c.text);
        EXPECT_TRUE(Logged(std::string("Execute=[") + c.text + "]\r\n"));
    }
    // No such entry: nothing queued.
    EXPECT_EQ(Handle(UWM_EXECUTE_HELP_KEY, 4, 0), 0);
    // WPARAM is unsigned, so -1 arrives as the largest possible index and must be turned away like
    // 4, the first index past the end.
    EXPECT_EQ(Handle(UWM_EXECUTE_HELP_KEY, static_cast<WPARAM>(-1), 0), 0);
    EXPECT_TRUE(Queued().empty());
}

// The command comes from execute_program in the settings: the text between the brackets is queued
// without them. The count is 0 here, unlike the 1 that a key-bound entry without a number gets.
TEST_F(FrameHandlersTest, TheKeyActionQueuesTheSettingsCommandUnlessTheBarRunsIt) {
    ASSERT_NO_FATAL_FAILURE(Start("execute_program=2A0003,[run.sh --fast],0\r\n"));
    ASSERT_NO_FATAL_FAILURE(Open_Background());
    EXPECT_EQ(Handle(UWM_EXECUTE_ACTION, 0, 0), 0);
    const std::vector<BackgroundRecord> queued = Queued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_STREQ(queued[0].text, "run.sh --fast");
    EXPECT_EQ(queued[0].count, 0u);
    // A key action's name is the key bar's to run, with or without its brackets.
    for (const char* action : {"[tile_toggle],2", "tile_toggle"}) {
        // Changes the command in the working configuration, so both spellings can be tried without
        // another start.
        Config_Adopt_Working([action](WorkingConfig& w) { w.execute_program_command = action; });
        EXPECT_EQ(Handle(UWM_EXECUTE_ACTION, 0, 0), 0);
        EXPECT_TRUE(Queued().empty()) << action;
    }
}

TEST_F(FrameHandlersTest, AFullMailboxOrAnOverLongCommandIsAnErrorAndNothingIsCut) {
    // A table entry may hold 260 characters; the record holds 259 and the terminator.
    const std::string fits(259, 'x');
    // One character too many for the record, since 260 characters and the terminator need 261.
    const std::string too_long(260, 'y');
    home_.Write_File("qvrun.ini",
                     "700000=run.sh\r\n710000=" + fits + "\r\n720000=" + too_long + "\r\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    // The table has taken all three entries, so the refusal further down comes from queueing the
    // command and not from reading the file.
    ASSERT_EQ(frame_->Key_Bound_Programs().entries.size(), 3u);
    ASSERT_NO_FATAL_FAILURE(Open_Background());

    EXPECT_EQ(Handle(UWM_EXECUTE_HELP_KEY, 1, 0), 0);
    std::vector<BackgroundRecord> queued = Queued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(std::string(queued[0].text), fits);
    // The error code is returned and the mailbox stays empty, so an over-long command is never run
    // in a shortened form.
    EXPECT_EQ(Handle(UWM_EXECUTE_HELP_KEY, 2, 0), MBX_ERR_LENGTH);
    EXPECT_TRUE(Queued().empty());
    EXPECT_TRUE(Logged("execute: command of 260 bytes refused"));

    BackgroundRecord filler{};
    int full = 0;
    // Fills the mailbox until a send fails and keeps that send's error code. The handler must
    // return the same code and leave the count unchanged.
    while ((full = Win_Send_Background(filler)) == 0) {
    }
    const int before = Mbx_Get_Count(background_);
    EXPECT_EQ(Handle(UWM_EXECUTE_HELP_KEY, 0, 0), full);
    EXPECT_EQ(Mbx_Get_Count(background_), before);
    EXPECT_TRUE(Logged("e=" + std::to_string(full) + ", send message"));
}

TEST_F(FrameHandlersTest, MenuEditsInsertEnableAndRemoveSwitchSession) {
    ASSERT_NO_FATAL_FAILURE(Start());
    QMenu* host = nullptr;
    for (QAction* a : frame_->menuBar()->actions())
        if (a->text() == QStringLiteral("&Host")) host = a->menu();
    ASSERT_NE(host, nullptr);
    // Looks the item up by its text on every call, because the edits remove it and insert it again
    // and a kept pointer could be stale.
    auto item = [host]() -> QAction* {
        for (QAction* a : host->actions())
            if (a->text() == QStringLiteral("&Switch Session")) return a;
        return nullptr;
    };

    // The three messages differ in what they leave: the first inserts the item greyed, the second
    // enables it, the third removes it.
    Handle(UWM_SWITCH_SESSION_MENU, 0, 0);
    ASSERT_NE(item(), nullptr);
    EXPECT_EQ(host->actions().indexOf(item()), 1);  // below "&Connect"
    EXPECT_FALSE(item()->isEnabled());
    Handle(UWM_SWITCH_SESSION_MENU, 0, 0);  // present: stays one
    Handle(UWM_SWITCH_SESSION_MENU_2, 0, 0);
    EXPECT_TRUE(item()->isEnabled());
    EXPECT_EQ(item()->data().toUInt(), ID_SWITCH_SESSION);
    Handle(UWM_SWITCH_SESSION_MENU_3, 0, 0);
    // Had the repeated insert above added a second copy, removing one would still leave an item to
    // find here.
    EXPECT_EQ(item(), nullptr);
    Handle(UWM_SWITCH_SESSION_MENU_3, 0, 0);  // missing: nothing
    // With the item missing, the enabling message inserts it as well, already enabled.
    Handle(UWM_SWITCH_SESSION_MENU_2, 0, 0);
    ASSERT_NE(item(), nullptr);
    EXPECT_TRUE(item()->isEnabled());

    // "&Tools" is greyed and enabled again; no menu is added.
    const qsizetype menus = frame_->menuBar()->actions().size();
    // Here wparam 1 greys the menu and 0 enables it, the reverse of what the message's name
    // suggests.
    EXPECT_EQ(Handle(UWM_TOOLS_MENU_ENABLE, 1, 0), 0);
    EXPECT_EQ(frame_->menuBar()->actions().size(), menus);
    QAction* tools = nullptr;
    for (QAction* a : frame_->menuBar()->actions())
        if (a->text() == QStringLiteral("&Tools")) tools = a;
    ASSERT_NE(tools, nullptr);
    EXPECT_FALSE(tools->isEnabled());
    Handle(UWM_TOOLS_MENU_ENABLE, 0, 0);
    EXPECT_TRUE(tools->isEnabled());
}

TEST_F(FrameHandlersTest, ShowScreenFlagsAreUnpackedAndHoldWaitsForForce) {
    struct Case {
        const char* name;
        bool hold;
        WPARAM wparam;
        LPARAM lparam;
        bool runs;
        bool skip_password;
        bool keep_hidden;
    };
    // The rows separate the packed fields. In lparam, 0x00010000 is the force that runs a held
    // frame, and 0x01000000 turns keep_hidden off, so rows without it expect true. In wparam,
    // 0x0300 sets the password skip, while 0x00FF fills only the low byte and must not.
    const Case cases[] = {
        {"hold without force stops", true, 0x100, 0x01000000, false, false, false},
        {"force runs on hold", true, 0, 0x00010000, true, false, true},
        {"status bits set the password skip", false, 0x0300, 0x01000000, true, true, false},
        {"the bar byte is not the status", false, 0x00FF, 0, true, false, true},
    };
    ASSERT_NO_FATAL_FAILURE(Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMainFrame::HandlerState state = frame_->Handler_State();
        state.hold = c.hold;
        frame_->Set_Handler_State(state);
        EXPECT_EQ(Handle(UWM_SHOW_SCREEN, c.wparam, c.lparam), 0);
        const CMainFrame::HandlerState after = frame_->Handler_State();
        EXPECT_EQ(after.keep_hidden, c.keep_hidden);  // stored even when held
        // A call that runs leaves hold off, so the forced one clears it; a call that is stopped
        // leaves it on for a later one.
        EXPECT_EQ(after.hold, !c.runs);
        if (c.runs) {
            EXPECT_TRUE(after.shown_by_show_screen);
            EXPECT_EQ(after.skip_next_password, c.skip_password);
            EXPECT_TRUE(frame_->isVisible());
        }
    }
}

TEST_F(FrameHandlersTest, TheEchoTestsEndRestoresTheSessionScreenOnlyWhileTheTestRuns) {
    ASSERT_NO_FATAL_FAILURE(Start("wlan_persist=1\r\n"));
    frame_->Connection_State_Changed(true);
    // The change to connected may post messages of its own; they are dropped so that the lists
    // below hold only the echo test's.
    recorder_->Take();

    Handle(UWM_ECHO_TEST_DONE, 0, 0);
    EXPECT_TRUE(Posted().empty());

    CMainFrame::HandlerState state = frame_->Handler_State();
    state.echo_test_active = true;
    frame_->Set_Handler_State(state);
    Handle(UWM_ECHO_TEST_DONE, 0, 0);
    EXPECT_FALSE(frame_->Handler_State().echo_test_active);
    // The order is part of the check, since the vectors are compared element by element. The
    // active flag is cleared in the same call, which is why a second end posts nothing.
    EXPECT_EQ(Posted(), (std::vector<uint32_t>{UWM_RESTORE_CARET, UWM_SYSTEM_MAXIMIZE,
                                               UWM_MENU_REDRAW, UWM_FRAME_HOOK_17E}));
    recorder_->Take();
    Handle(UWM_ECHO_TEST_DONE, 0, 0);  // once only
    EXPECT_TRUE(Posted().empty());
    frame_->Connection_State_Changed(false);
}

// A new screen size asks the server for the screen by a reconnect, but only of a running
// session: one the engine has ended meanwhile stays ended, with its own reason.
TEST_F(FrameHandlersTest, AScreenSizeRefreshReconnectsOnlyARunningSession) {
    ASSERT_NO_FATAL_FAILURE(Start());
    frame_->Connection_State_Changed(true);
    struct Case {
        int state;
        int reason;  // the engine's, before the refresh
        int state_after;
        int reason_after;
    };
    // Only the first row changes. In the second, the session has already ended with
    // DISCONNECT_REASON_SYNC, and a refresh that overwrote it would lose the real reason and start
    // a reconnect; in the third, the client has no session to refresh.
    const Case cases[] = {
        {CLIENT_SESSION, DISCONNECT_REASON_NONE, CLIENT_RECONNECT, DISCONNECT_REASON_REFRESH},
        {CLIENT_SESSION_END, DISCONNECT_REASON_SYNC, CLIENT_SESSION_END, DISCONNECT_REASON_SYNC},
        {CLIENT_READY, DISCONNECT_REASON_NONE, CLIENT_READY, DISCONNECT_REASON_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Client_Set_State(c.state);
        Connect_Set_Disconnect_Reason(c.reason);
        // Goes through the frame's own message switch, because Handle() has no case for this
        // message.
        frame_->On_Message(UWM_CLIENT_SCREEN_SIZE_EVENT, 0, 0, nullptr);
        EXPECT_EQ(Client_Get_State(), c.state_after);
        EXPECT_EQ(Connect_Get_Disconnect_Reason(), c.reason_after);
    }
    Connect_Set_Disconnect_Reason(DISCONNECT_REASON_NONE);
    frame_->Connection_State_Changed(false);
}

TEST_F(FrameHandlersTest, TheTrayAnimationCyclesItsIconsAndTheResetTakesTheIconAway) {
    std::vector<int> icons;
    std::vector<bool> present;
    ASSERT_NO_FATAL_FAILURE(Start());
    // Turns the recorded call texts into two lists: "delete" adds false to present, "add 129" adds
    // true and also the icon 129, and other calls with a number add only the icon.
    Install_Recording_Tray(frame_->Tray_Icon())->on_call = [&](const std::string& call) {
        if (call == "delete") {
            present.push_back(false);
            return;
        }
        if (call.rfind("add ", 0) == 0) present.push_back(true);
        icons.push_back(std::stoi(call.substr(call.find(' ') + 1)));
    };

    Handle(UWM_TRAY_ANIMATE, 0, 0);  // not connected: nothing
    EXPECT_TRUE(icons.empty());
    frame_->Connection_State_Changed(true);
    // Only the icons are cleared. present keeps what connecting did, so the single true below
    // covers connecting and all six steps: the icon is added once and then only changed.
    icons.clear();
    // Six steps are enough to see the cycle close: 129 comes first, then 122, 123, 124 and 118,
    // and the sixth step is back at 122 without passing 129 again.
    for (int i = 0; i < 6; ++i)
        Handle(UWM_TRAY_ANIMATE, 0, 0);
    EXPECT_EQ(icons, (std::vector<int>{129, 122, 123, 124, 118, 122}));
    EXPECT_EQ(present, std::vector<bool>{true});
    EXPECT_EQ(shell_.Calls(), std::vector<std::string>{"beep 7"});

    icons.clear();
    Handle(UWM_TRAY_RESET_ICON, 0, 0);
    // Back to the first icon, then taken away, with the step counter at 0 so that the next
    // animation starts from the beginning.
    EXPECT_EQ(icons, std::vector<int>{129});
    EXPECT_EQ(present, (std::vector<bool>{true, false}));
    EXPECT_EQ(frame_->Handler_State().tray_step, 0);
    frame_->Tray_Icon().Set_State(1);  // hidden to the tray: the icon stays, as the hidden one
    icons.clear();
    Handle(UWM_TRAY_RESET_ICON, 0, 0);
    EXPECT_EQ(icons, std::vector<int>{135});
    // Still the two entries from before, so this reset neither deleted the icon nor added it
    // again.
    EXPECT_EQ(present.size(), 2u);
    frame_->Connection_State_Changed(false);
}

TEST_F(FrameHandlersTest, TheSessionHandOverPostsTheSwitchOnlyOutsideASession) {
    struct Case {
        const char* name;
        const char* lines;
        int client_state;
        bool connected;
        bool posts;
    };
    // The shared table's read itself is the instances' test's.
    const Case cases[] = {
        {"resizable: session 1 takes over", "", CLIENT_OFFLINE, false, true},
        {"not resizable: straight to the switch", Free_Size, CLIENT_OFFLINE, false, true},
        {"connecting", "", CLIENT_CONNECT, false, false},
        {"choosing a connection", "", CLIENT_HOLD_CONNECTIONS, false, false},
        {"the frame is connected", "", CLIENT_OFFLINE, true, false},
    };
    // The frame is created once; each case then reloads its own settings into it. The switch is
    // posted only when the client is offline and the frame is not connected, whether or not the
    // size is fixed.
    ASSERT_NO_FATAL_FAILURE(Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write_Settings(c.lines);
        Config_Load_All(0);
        if (c.connected) frame_->Connection_State_Changed(true);
        Client_Set_State(c.client_state);
        // Drops whatever the reload and the connection change posted, so the commands compared
        // below come from the hand-over alone.
        recorder_->Take();
        EXPECT_EQ(Handle(UWM_SESSION_MUTEX_SYNC, 0, 0), 0);
        EXPECT_EQ(recorder_->Commands(),
                  c.posts ? std::vector<uint32_t>{ID_SWITCH_SESSION} : std::vector<uint32_t>{});
        // Takes the connection back, so a later case would not be refused because of this one.
        if (c.connected) frame_->Connection_State_Changed(false);
    }
}

TEST_F(FrameHandlersTest, TheActiveConnectionsSizeBecomesTheDisplayedAndSessionSize) {
    home_.Write_File("connections.ini",
                     "[connection1]\r\nname=one\r\nserver=10.0.0.1\r\nport=3006\r\n"
                     "rows=20\r\ncolumns=100\r\n");
    ASSERT_NO_FATAL_FAILURE(Start("max_connections=1\r\nconnection_index=1\r\n"));
    ASSERT_EQ(Connections_Load(0), 0);
    ClientRecord& record = Client_Record();
    // Starts with no alternate size, no session size and the second session selected, so every
    // value checked below must have come from the connection's 20 by 100.
    record.current_size = SizeRecord{};
    record.session_number = 2;
    Screen_Set_Session_Rows(0);
    Screen_Set_Session_Cols(0);
    EXPECT_EQ(Handle(UWM_FRAME_F226, 0, 0), 0);
    EXPECT_EQ(frame_->Handler_State().displayed_rows, 20);
    EXPECT_EQ(frame_->Handler_State().displayed_cols, 100);
    EXPECT_EQ(Screen_Session_Rows(), 20);
    EXPECT_EQ(Screen_Session_Cols(), 100);
    EXPECT_EQ(record.current_size.load(), (SizeRecord{20, 100}));  // was 0 by 0
    EXPECT_EQ(record.session_number.load(), 1);
}

// A switch to a connection and the active connection's size take the size the load takes:
// the whole file value, never one cut to its field.
TEST_F(FrameHandlersTest, SwitchAndActiveSizeTakeTheSizeTheLoadTakes) {
    struct Case {
        const char* lines;
        SizeRecord taken;  // 0 by 0: none
    };
    const Case cases[] = {
        {"rows=100\r\ncolumns=80\r\n", {}},         // "10" in the field
        {"rows=20x\r\ncolumns=80\r\n", {}},         // "20" in the field
        {"rows=25\r\ncolumns=80x\r\n", {}},         // read as 80 by a bare number parse
        {"rows=25\r\ncolumns=1320\r\n", {}},        // "132" in the field
        {"rows=4\r\ncolumns=80\r\n", {}},           // below the range
        {"rows=25\r\ncolumns=0080\r\n", {25, 80}},  // "008" in the field
        {"rows=28\r\ncolumns=10\r\n", {28, 10}},    // the range's ends
    };
    ASSERT_NO_FATAL_FAILURE(Start("max_connections=2\r\nconnection_index=1\r\n"));
    // A size that no case uses, so finding it afterwards proves that a refused size left
    // everything alone.
    const SizeRecord before{12, 34};
    ClientRecord& client = Client_Record();
    // Both handlers write to the same places, so this runs before each of them; otherwise the
    // second could pass on what the first left.
    const auto reset = [&] {
        CMainFrame::HandlerState state = frame_->Handler_State();
        state.displayed_rows = before.rows;
        state.displayed_cols = before.cols;
        frame_->Set_Handler_State(state);
        Screen_Set_Session_Rows(before.rows);
        Screen_Set_Session_Cols(before.cols);
        client.current_size = before;
        client.session_number = 1;
    };
    // Returns one size for both places after checking that the session and the display agree, so a
    // handler that updated only one of them fails here.
    const auto size_now = [&](const char* what) {
        const SizeRecord session{Screen_Session_Rows(), Screen_Session_Cols()};
        const SizeRecord displayed{frame_->Handler_State().displayed_rows,
                                   frame_->Handler_State().displayed_cols};
        EXPECT_EQ(session, displayed) << what;
        return session;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // The case's lines are appended last and so belong to [connection2], the one being
        // switched to.
        home_.Write_File("connections.ini",
                         std::string("[connection1]\r\nname=one\r\nserver=10.0.0.1\r\n"
                                     "port=3006\r\n[connection2]\r\nname=two\r\n"
                                     "server=10.0.0.2\r\nport=3006\r\n") +
                             c.lines);
        // The switch below moves the index to 2, so every round loads it as 1 again.
        Write_Settings("max_connections=2\r\nconnection_index=1\r\n");
        Config_Load_All(0);
        ASSERT_EQ(Connections_Load(0), 0);
        // Records count from 0, so this is the second connection. It stays valid even when its
        // size is refused: a bad size costs only the size, not the connection.
        ASSERT_EQ(Connections_Get_Record(1)->valid, 1);
        const SizeRecord expected = c.taken == SizeRecord{} ? before : c.taken;

        reset();
        // The argument counts from 0 and the index read back from 1, hence 1 here and 2 below. The
        // second connection is now the active one, so the active-size message further down reads
        // the same lines.
        frame_->Connect_To_Connection(1);
        ASSERT_EQ(Connections_Get_Index(), 2);
        EXPECT_EQ(size_now("switch"), expected);

        reset();
        EXPECT_EQ(Handle(UWM_FRAME_F226, 0, 0), 0);
        EXPECT_EQ(size_now("active size"), expected);
    }
}

// The grid's check and the load keep one rule for a connection's size: what the grid accepts
// the load takes, and the other way round.
TEST(ConnectionSizeRule, TheGridAndTheLoadAcceptTheSameSizes) {
    // The numbers sit on both sides of the limits, such as 28 and 29 for rows or 9 and 10 for
    // columns; the rest vary the spelling with leading zeros, letters, signs and spaces. Every
    // text is tried as both rows and columns.
    const char* const texts[] = {"",    "4",   "5",   "9",    "10",  "28",  "29",   "0080",
                                 "80x", "x80", "+25", "1320", "132", "133", " 25 ", "-5"};
    for (const char* text : texts) {
        SCOPED_TRACE(std::string("'") + text + "'");
        // No expected result is written down: the test asks only that both sides agree, a value
        // above 0 meaning that the load accepts the text. A limit changed on one side alone fails
        // here when one of the texts falls between the old and the new limit.
        EXPECT_EQ(Connection_Cell_Check(CONN_COL_ROWS, text).valid,
                  Connections_Size_Value(CONNECTION_FIELD_ROWS, text) > 0);
        EXPECT_EQ(Connection_Cell_Check(CONN_COL_COLS, text).valid,
                  Connections_Size_Value(CONNECTION_FIELD_COLUMNS, text) > 0);
    }
}

}  // namespace
