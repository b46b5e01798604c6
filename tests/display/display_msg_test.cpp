/*
 * Exercises display messages end to end: a builder such as Display_Msg_Text makes a record,
 * Win_Send_Display_Msg queues and announces it, and the checks read what arrived. The fixture's
 * screen_ shows the applied state and the ordered list of applied records, port_ holds the window
 * messages that were sent, and Log() gives the error text. State carries over from one send to the
 * next within a test, so many expectations depend on the sends before them.
 */
#include "display/display_msg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "basecode/mailbox.h"
#include "basecode/screen_state.h"
#include "display/screen_output.h"
#include "network/net_pump.h"
#include "platform/ui_messages.h"
#include "support/fake_screen.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class DisplayMsgTest : public FakeScreenTest {};

// Builds the string from the count, not from a terminator, so a wrong count shows up as a
// mismatch.
std::string Text_Of(const DisplayTextFields& t) {
    return std::string(t.text, t.count);
}

}  // namespace

// The sends build on each other: the scroll moves text written earlier, and the final type list
// records the exact order, so inserting or moving a send means updating that list and the index
// used after it.
TEST_F(DisplayMsgTest, EveryTypeReachesTheScreen) {
    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Connected(true)), 0);
    EXPECT_TRUE(screen_.Connected());

    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Text(2, 5, 5, "hello", 0x70, 2, 4)), 0);
    EXPECT_EQ(screen_.Row_Text(2), "     hello");
    EXPECT_EQ(screen_.At(0, 5, 2).attribute, 0x70u);
    EXPECT_EQ(screen_.At(0, 5, 2).mark, 4);
    // Text type 2 moves the cursor past the text: start column 5 plus 5 characters gives 10.
    EXPECT_EQ(screen_.Cursor_Column(), 10);

    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Set_Cursor(7, 3, 0, 0)), 0);
    DisplayAnswer cursor;
    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Get_Cursor(), &cursor), 0);
    EXPECT_TRUE(cursor.valid);
    EXPECT_EQ(cursor.column, 7);
    EXPECT_EQ(cursor.row, 3);

    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Scroll_Region(0, 0, 23, 79, 1, 7)), 0);
    // Scrolling rows 0 to 23 by one line lifts the text from row 2 to row 1.
    EXPECT_EQ(screen_.Row_Text(1), "     hello");
    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Clear_Page(0)), 0);
    EXPECT_EQ(screen_.Text(), "");

    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Caret(true)), 0);
    EXPECT_TRUE(screen_.Caret());
    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Select_Page(3)), 0);
    DisplayAnswer page;
    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Get_Page(), &page), 0);
    EXPECT_TRUE(page.valid);
    EXPECT_EQ(page.page, 3);

    // The title is copied, cut to 132 bytes: the caller's text may go away at once.
    std::string title(200, 'T');
    const DisplayMsg box = Display_Msg_Draw_Box(title.c_str(), DisplayRect{1, 1, 79, 22});
    // Overwriting the source between building and sending proves that the copy is made when the
    // record is built, not when it is sent.
    title.assign(200, 'x');
    EXPECT_EQ(Win_Send_Display_Msg(box), 0);
    EXPECT_TRUE(screen_.Box_State().shown);
    EXPECT_EQ(screen_.Box_State().title, std::string(132, 'T'));
    EXPECT_EQ(screen_.Box_State().area.bottom, 22u);
    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Erase_Box(DisplayRect{1, 1, 79, 22})), 0);
    EXPECT_FALSE(screen_.Box_State().shown);

    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Scroll_Bar(SCROLL_BAR_BOTH, SCROLL_BAR_SHOW)), 0);
    EXPECT_EQ(screen_.Scroll_Bar(0), SCROLL_BAR_SHOW);
    EXPECT_EQ(screen_.Scroll_Bar(1), SCROLL_BAR_SHOW);
    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Make(DISPLAY_MSG_SCREEN_CHANGED)), 0);
    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Char_Changed('Z', 4, 5)), 0);
    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Make(DISPLAY_MSG_GUI_REDRAW_ON)), 0);
    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Make(DISPLAY_MSG_GUI_REDRAW_OFF)), 0);

    // 6 stands before 5 because the scroll is sent before the page clear. 13 is absent because it
    // is not an accepted type.
    EXPECT_THAT(screen_.Applied_Types(),
                ElementsAre(1, 2, 3, 4, 6, 5, 7, 8, 9, 10, 11, 12, 14, 15, 16, 17));
    // Index 13 is the fourteenth record applied, type 15 in the list above, which carries the
    // changed character.
    const DisplayMsg changed = screen_.Applied()[13];
    EXPECT_EQ(changed.changed.character, static_cast<uint32_t>('Z'));
    EXPECT_EQ(changed.changed.column, 4u);
    EXPECT_EQ(changed.changed.row, 5u);
    // One announcement per message, the type in wParam.
    EXPECT_EQ(port_.Count(UWM_DISPLAY_MSG), 16u);
    DisplayMsg left;
    // An empty mailbox at the end shows that every announced record was also taken out.
    EXPECT_FALSE(Display_Msg_Take(&left));
}

TEST_F(DisplayMsgTest, RefusedTypesQueueNothing) {
    // Covers both ends and the gap: 0 lies below the first type, 13 is the hole between 12 and 14,
    // and 18 is just past the last. Refusal gives status 1 and happens before anything is queued
    // or announced.
    for (uint32_t type : {0u, 13u, 18u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Make(type)), 1) << type;
    }
    EXPECT_EQ(port_.Count(UWM_DISPLAY_MSG), 0u);
    EXPECT_TRUE(screen_.Applied().empty());
}

// A text that fails the bounds check is dropped, yet the send still returns 0. The frame is asked
// through UWM_SCREEN_BOUNDS_ERROR, and its answer decides only whether an error line is logged,
// not whether the text is queued.
TEST_F(DisplayMsgTest, TextRowsAndColumnsAreCheckedAgainstTheScreen) {
    struct Case {
        uint32_t row;
        uint32_t column;
        bool pending;    // a screen-size change is pending
        bool check_off;  // the bounds check is switched off
        LRESULT frame;   // the frame's answer to the bounds question
        bool queued;
        const char* log;  // expected error line, or null
    };
    const Case cases[] = {
        {24, 0, false, false, 1, true, nullptr},  // last row index + 1
        {25, 0, false, false, 1, false, "e=400, err: row=25, max=23"},
        {0, 80, false, false, 1, true, nullptr},
        {0, 81, false, false, 1, false, "e=400, err: col=81, max=79"},
        {0xFFFFFFFF, 0, false, false, 1, false, "e=400, err: row=-1, max=23"},
        {26, 0, false, false, 0, false, nullptr},  // the frame says nothing is wrong
        {99, 200, true, false, 1, true, nullptr},
        {99, 200, false, true, 1, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "/" << c.column);
        Screen_Set_Size_Change_Pending(c.pending);
        Screen_Set_Bounds_Check_Off(c.check_off);
        screen_.Set_Bounds_Answer(c.frame);
        screen_.Clear_Applied();
        // Drops the messages recorded so far, so the count below belongs to this case alone. The
        // log is not cleared, which is why only its new tail is examined.
        port_.Take();
        const std::string before = Log();
        EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Text(c.row, c.column, 1, "x", 7, 1, 0)), 0);
        EXPECT_EQ(screen_.Applied().size(), c.queued ? 1u : 0u);
        EXPECT_EQ(port_.Count(UWM_SCREEN_BOUNDS_ERROR), c.queued ? 0u : 1u);
        const std::string added = Log().substr(before.size());
        if (c.log != nullptr) {
            EXPECT_THAT(added, HasSubstr(c.log));
        } else {
            EXPECT_THAT(added, Not(HasSubstr("e=400")));
        }
    }
}

TEST_F(DisplayMsgTest, OversizeTextIsCutTo960WithError401) {
    std::string text(1000, 'a');
    // Marks the cut: index 959 is the last byte kept, and index 960 the first one lost.
    text[959] = 'L';
    text[960] = 'X';
    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Text(0, 0, 961, text.c_str(), 7, 1, 0)), 0);
    ASSERT_EQ(screen_.Texts().size(), 1u);
    const DisplayTextFields t = screen_.Texts()[0];
    EXPECT_EQ(t.count, 960u);
    EXPECT_EQ(t.text[959], 'L');
    EXPECT_THAT(Log(), HasSubstr("e=401, err: col=961, max=960"));

    // A count of 960 passes untouched.
    const std::string before = Log();
    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Text(1, 0, 960, text.c_str(), 7, 1, 0)), 0);
    EXPECT_EQ(screen_.Texts()[1].count, 960u);
    EXPECT_THAT(Log().substr(before.size()), Not(HasSubstr("e=401")));
}

TEST_F(DisplayMsgTest, AfterShutdownNothingIsSentAndAnswersStayUntouched) {
    // Gives the cursor a real position, so that the -5 and -6 below can survive only if no answer
    // is written.
    Display_Set_Cursor(9, 4);
    port_.Take();
    System_Request_Shutdown();
    int column = -5;
    int row = -6;
    EXPECT_EQ(Display_Get_Cursor(&column, &row), 0);
    EXPECT_EQ(column, -5);
    EXPECT_EQ(row, -6);
    DisplayAnswer answer;
    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Get_Page(), &answer), 0);
    EXPECT_FALSE(answer.valid);
    // Type 13 gives 1 while the system runs. The 0 here shows that the shutdown test comes before
    // the type test.
    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Make(13)), 0);
    EXPECT_TRUE(port_.Messages().empty());
}

TEST_F(DisplayMsgTest, MailboxFailuresAreLoggedAndReturned) {
    Win_Delete_Display_Mbx();
    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Caret(true)), MBX_ERR_SEND_NONE);
    EXPECT_THAT(Log(), HasSubstr("e=606, Mbx_Send_Msg()"));
    // The record goes into the mailbox before the announcement, so a failed put leaves nothing
    // announced.
    EXPECT_EQ(port_.Count(UWM_DISPLAY_MSG), 0u);
    // Deleting an absent mailbox is logged as 605 but still returns 0; a failed create below
    // behaves the same way with 600.
    EXPECT_EQ(Win_Delete_Display_Mbx(), 0);
    EXPECT_THAT(Log(), HasSubstr("e=605, Mbx_Delete()"));

    // No mailbox free: the display mailbox stays absent.
    std::vector<Mailbox*> taken;
    // Takes mailboxes until creation fails, so the next create must find none free.
    for (Mailbox* m = nullptr; Mbx_Create(&m) == 0;)
        taken.push_back(m);
    EXPECT_EQ(Win_Create_Display_Mbx(), 0);
    EXPECT_THAT(Log(), HasSubstr("e=600, Mbx_Create()"));
    // Frees the mailboxes again, so the display mailbox can be created and sending can be seen to
    // recover.
    for (Mailbox* m : taken)
        Mbx_Delete(m);
    EXPECT_EQ(Win_Create_Display_Mbx(), 0);
    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Caret(true)), 0);
    EXPECT_TRUE(screen_.Caret());
}

// Replaces the frame's handler, so the test itself decides what the send call gets back. A plain
// code such as 604 is passed on as the status.
TEST_F(DisplayMsgTest, AConsumerErrorBecomesTheStatus) {
    port_.Set_Send_Handler([](WindowTarget, uint32_t msg, WPARAM, LPARAM, WindowPayload*) {
        DisplayMsg m;
        return msg == UWM_DISPLAY_MSG && Display_Msg_Take(&m) ? LRESULT{604} : LRESULT{0};
    });
    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Caret(true)), 604);
    // An answer for another type is not taken for this one.
    port_.Set_Send_Handler([](WindowTarget, uint32_t, WPARAM, LPARAM, WindowPayload*) {
        DisplayMsg m;
        Display_Msg_Take(&m);
        // A page result comes back for a cursor question. It is neither stored as the answer nor
        // reported as an error: the status is 0 and valid stays false.
        return Display_Result_Page(5);
    });
    DisplayAnswer answer;
    EXPECT_EQ(Win_Send_Display_Msg(Display_Msg_Get_Cursor(), &answer), 0);
    EXPECT_FALSE(answer.valid);
}

// A result carries the type it answers, which keeps it distinct from plain statuses such as 0 and
// 604. A column of -1 must keep its sign through packing.
TEST(DisplayResult, CursorAndPageRoundTrip) {
    const LRESULT cursor = Display_Result_Cursor(131, 27);
    EXPECT_TRUE(Display_Result_Answers(cursor, DISPLAY_MSG_GET_CURSOR));
    EXPECT_FALSE(Display_Result_Answers(cursor, DISPLAY_MSG_GET_PAGE));
    EXPECT_EQ(Display_Result_Column(cursor), 131);
    EXPECT_EQ(Display_Result_Row(cursor), 27);
    EXPECT_EQ(Display_Result_Column(Display_Result_Cursor(-1, 0)), -1);
    const LRESULT page = Display_Result_Page(8);
    EXPECT_TRUE(Display_Result_Answers(page, DISPLAY_MSG_GET_PAGE));
    EXPECT_EQ(Display_Result_Page_Of(page), 8);
    EXPECT_FALSE(Display_Result_Answers(0, DISPLAY_MSG_GET_PAGE));
    EXPECT_FALSE(Display_Result_Answers(604, DISPLAY_MSG_GET_CURSOR));
}

TEST_F(DisplayMsgTest, TwoThreadsSendingAtOnceKeepTheirRecordsApart) {
    constexpr int Rounds = 300;
    Display_Select_Page(0);
    Display_Set_Cursor(5, 3);
    // Removes the records of the two setup calls, so the totals below count only what the threads
    // send.
    screen_.Clear_Applied();
    // Text type 1 leaves the cursor, so every cursor answer must be (5, 3) and every page
    // answer 0; a record built from two senders would break its row's pattern.
    const auto writer = [](uint32_t row, char fill, bool ask_page, int* wrong) {
        const std::string text(60, fill);
        for (int i = 0; i < Rounds; ++i) {
            Win_Send_Display_Msg(Display_Msg_Text(row, 0, 60, text.c_str(), 7, 1, 0));
            DisplayAnswer a;
            Win_Send_Display_Msg(ask_page ? Display_Msg_Get_Page() : Display_Msg_Get_Cursor(), &a);
            // Each thread has its own counter, so the increment needs no lock; the counters are
            // read only after both joins.
            if (a.valid && (ask_page ? a.page != 0 : a.column != 5 || a.row != 3)) ++*wrong;
        }
    };
    int wrong_a = 0;
    int wrong_b = 0;
    std::thread a(writer, 1, 'A', true, &wrong_a);
    std::thread b(writer, 2, 'B', false, &wrong_b);
    a.join();
    b.join();
    EXPECT_EQ(wrong_a, 0);
    EXPECT_EQ(wrong_b, 0);
    const std::vector<DisplayTextFields> texts = screen_.Texts();
    // Two threads with 300 rounds each give 600 texts. Each round also sends one question, so 1200
    // records are applied in all.
    ASSERT_EQ(texts.size(), 2u * Rounds);
    for (const DisplayTextFields& t : texts) {
        // Row 1 belongs to the 'A' thread and row 2 to the 'B' thread, so a row paired with the
        // other letter, or mixed letters, reveals a blended record.
        ASSERT_EQ(Text_Of(t), std::string(60, t.row == 1 ? 'A' : 'B'));
    }
    EXPECT_EQ(screen_.Applied().size(), 4u * Rounds);
    EXPECT_EQ(screen_.Row_Text(1), std::string(60, 'A'));
    EXPECT_EQ(screen_.Row_Text(2), std::string(60, 'B'));
}
