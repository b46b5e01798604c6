// The background task: a queued key action runs its program as the host's run-program service
// does; other records are dropped.
#include "engine/background_task.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "basecode/mailbox.h"
#include "basecode/wkzwinapi.h"
#include "service_test_fixture.h"

namespace {

// The fixture hands the window layer a real mailbox, so Win_Send_Background posts into a box that
// Background_Task reads and whose count the tests can check.
class BackgroundTaskTest : public ServiceHandlerTest {
  protected:
    void SetUp() override {
        ServiceHandlerTest::SetUp();
        ASSERT_EQ(Mbx_Create(&background_), 0);
        // The set is read, changed and written back so that the boxes already registered stay in
        // place.
        InputMailboxes boxes = Win_Get_Input_Mailboxes();
        boxes.background = background_;
        Win_Set_Input_Mailboxes(boxes);
    }
    void TearDown() override {
        // The registration is taken back before Mbx_Delete, so the window layer is not left with a
        // pointer to a deleted box.
        InputMailboxes boxes = Win_Get_Input_Mailboxes();
        boxes.background = nullptr;
        Win_Set_Input_Mailboxes(boxes);
        Mbx_Delete(background_);
        ServiceHandlerTest::TearDown();
    }
    static int Queue(uint32_t type, const std::string& text) {
        // Zero-filling leaves zeros after the copied text. The copy has no bound, so the text must
        // fit record.text.
        BackgroundRecord record{};
        record.type = type;
        record.count = 1;
        record.length = static_cast<uint32_t>(text.size());
        std::memcpy(record.text, text.data(), text.size());
        return Win_Send_Background(record);
    }

    Mailbox* background_ = nullptr;
};

TEST_F(BackgroundTaskTest, ARunRecordStartsItsProgramOnceAndOtherKindsAreDropped) {
    // A pass takes one record: the first drops the other kind and leaves a count of 1, the second
    // launches. The quotes hold the path together across its space and are gone from the launch.
    ASSERT_EQ(Queue(BACKGROUND_EXECUTE + 1, "/bin/other"), 0);
    ASSERT_EQ(Queue(BACKGROUND_EXECUTE, "\"/opt/my tool/run\" -v"), 0);
    Background_Task();
    EXPECT_TRUE(actions_.Actions().empty());
    EXPECT_EQ(Mbx_Get_Count(background_), 1);
    Background_Task();
    EXPECT_EQ(actions_.Actions(), std::vector<std::string>{"launch: /opt/my tool/run -v"});
    EXPECT_EQ(Mbx_Get_Count(background_), 0);
    // Nothing waits: nothing more runs.
    Background_Task();
    EXPECT_EQ(actions_.Actions().size(), 1u);
}

TEST_F(BackgroundTaskTest, ALengthPastTheTextRunsOnlyTheText) {
    BackgroundRecord record{};
    record.type = BACKGROUND_EXECUTE;
    // The length claims 100 bytes more than the array holds, yet the launch must end at the zeros
    // after "prog".
    record.length = sizeof(record.text) + 100;
    std::memcpy(record.text, "prog", 4);
    ASSERT_EQ(Win_Send_Background(record), 0);
    Background_Task();
    EXPECT_EQ(actions_.Actions(), std::vector<std::string>{"launch: prog"});
}

}  // namespace
