// The order held input leaves in across its mailboxes.
#include "basecode/input_order.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "basecode/mailbox.h"
#include "basecode/wkzwinapi.h"
#include "support/fresh_mailboxes.h"

namespace {

class InputOrderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (Mailbox** box : {&boxes_.key, &boxes_.scanner, &boxes_.mouse, &boxes_.mnemonic})
            ASSERT_EQ(Mbx_Create(box), 0);
        Win_Set_Input_Mailboxes(boxes_);
        // Marks of an earlier test lapse.
        Input_Order_Next_Pass();
        Input_Order_Next_Pass();
        Input_Order_Take_Retry();
    }
    void TearDown() override { Win_Set_Input_Mailboxes(InputMailboxes{}); }

    static void Queue(Mailbox* box) { ASSERT_EQ(Mbx_Send_Msg(box, "r", 1, 0), 0); }
    static void Take(Mailbox* box) {
        MbxMessage* buffer = nullptr;
        int length = 0;
        Mbx_Get_Msg(MBX_GET_TAKE, box, &buffer, &length);
        ASSERT_NE(buffer, nullptr);
        Mbx_Free_Msg(buffer);
    }

    FreshMailboxes pool_;
    InputMailboxes boxes_;
};

// A scan, a key and a click wait in their mailboxes: each goes only once what was queued
// before it in another mailbox has gone.
TEST_F(InputOrderTest, ARecordWaitsForWhatWasQueuedBeforeItInAnotherMailbox) {
    ASSERT_NO_FATAL_FAILURE(Queue(boxes_.scanner));
    ASSERT_NO_FATAL_FAILURE(Queue(boxes_.key));
    ASSERT_NO_FATAL_FAILURE(Queue(boxes_.mouse));
    EXPECT_FALSE(Input_Order_Turn(InputBox::Key));
    EXPECT_TRUE(Input_Order_Take_Retry());
    EXPECT_FALSE(Input_Order_Take_Retry()) << "told once";
    EXPECT_FALSE(Input_Order_Turn(InputBox::Mouse));
    EXPECT_TRUE(Input_Order_Turn(InputBox::Scanner));

    ASSERT_NO_FATAL_FAILURE(Take(boxes_.scanner));
    EXPECT_TRUE(Input_Order_Turn(InputBox::Key));
    EXPECT_FALSE(Input_Order_Turn(InputBox::Mouse));
    ASSERT_NO_FATAL_FAILURE(Take(boxes_.key));
    EXPECT_TRUE(Input_Order_Turn(InputBox::Mouse));
    EXPECT_TRUE(Input_Order_Turn(InputBox::Key)) << "an empty mailbox waits for nothing";
}

// A task that holds its records for a reason of its own lets the others pass them in the
// pass it says so; its word lapses with the pass, or when the task takes part again.
TEST_F(InputOrderTest, ATaskThatHoldsItsRecordsLetsTheOthersPassForItsPass) {
    ASSERT_NO_FATAL_FAILURE(Queue(boxes_.mnemonic));
    ASSERT_NO_FATAL_FAILURE(Queue(boxes_.key));
    EXPECT_FALSE(Input_Order_Turn(InputBox::Key));
    Input_Order_Passes(InputBox::Mnemonic);
    EXPECT_TRUE(Input_Order_Turn(InputBox::Key));
    Input_Order_Next_Pass();
    EXPECT_FALSE(Input_Order_Turn(InputBox::Key)) << "not said in this pass";

    Input_Order_Passes(InputBox::Mnemonic);
    EXPECT_TRUE(Input_Order_Turn(InputBox::Mnemonic));
    EXPECT_FALSE(Input_Order_Turn(InputBox::Key)) << "the task takes part again";
}

// What a record carries out goes at once only when nothing queued before that record waits;
// what the program does of itself goes at once only when nothing waits at all.
TEST_F(InputOrderTest, WhatGoesAtOnceKeepsThePlaceOfItsCause) {
    EXPECT_TRUE(Input_Order_May_Go_At_Once());
    ASSERT_NO_FATAL_FAILURE(Queue(boxes_.scanner));
    const uint64_t config_scan = Mbx_First_Order(boxes_.scanner);
    ASSERT_NO_FATAL_FAILURE(Queue(boxes_.key));
    EXPECT_FALSE(Input_Order_May_Go_At_Once()) << "behind the scan and the key";
    ASSERT_NO_FATAL_FAILURE(Take(boxes_.scanner));
    Input_Order_Set_Cause(config_scan);
    EXPECT_TRUE(Input_Order_May_Go_At_Once()) << "the key came after the scan";
    Input_Order_Set_Cause(0);
    EXPECT_FALSE(Input_Order_May_Go_At_Once());
    Input_Order_Passes(InputBox::Key);
    EXPECT_TRUE(Input_Order_May_Go_At_Once()) << "its task holds it";
}

}  // namespace
