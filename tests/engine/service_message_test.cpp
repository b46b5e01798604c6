// The message service 27: the length check, the local screen with the wrapped text, and the
// wait that a key, a click or a stop ends.
#include "engine/service_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "basecode/mailbox.h"
#include "basecode/wkzwinapi.h"
#include "engine/keyboard_task.h"
#include "platform/ui_messages.h"
#include "service_test_fixture.h"

namespace {

constexpr KeyCode Esc_Key = Make_Key_Code(0, 0x1B, 0x1B);
constexpr KeyCode A_Key = Make_Key_Code(0, 'A', 'A');
constexpr KeyCode B_Key = Make_Key_Code(0, 'B', 'B');
constexpr int Message_Page = 6;

class MessageServiceTest : public ServiceHandlerTest {
  protected:
    void SetUp() override {
        ServiceHandlerTest::SetUp();
        App_Idle_Flag = true;
        // Each key read first looks at the screen, then hands out the next key.
        Keyboard_Task_Seams().get_key = [this](KeyCode* key) {
            if (on_key_) on_key_();
            if (keys_.empty()) return false;
            *key = keys_.front();
            keys_.erase(keys_.begin());
            return true;
        };
    }
    void TearDown() override {
        Keyboard_Task_Seams() = KeyboardTaskSeams{};
        ServiceHandlerTest::TearDown();
    }

    std::vector<KeyCode> keys_;
    std::function<void()> on_key_;
};

TEST_F(MessageServiceTest, ATextNotAsLongAsAnnouncedShowsNothing) {
    // The bytes that arrived ("abc~") are fewer than announced.
    EXPECT_EQ(Run(27, "005~abc~"), SERVICE_ERR_MESSAGE_LENGTH);
    EXPECT_TRUE(Logged("length(4) != 5\r\n"));
    EXPECT_EQ(Run(27, "000~~"), SERVICE_ERR_MESSAGE_LENGTH);
    EXPECT_TRUE(Logged("len==0\r\n"));
    // A request cut before its text.
    EXPECT_EQ(Run(27, "004"), SERVICE_ERR_MESSAGE_LENGTH);
    EXPECT_EQ(screen_.Text(Message_Page), "");
}

TEST_F(MessageServiceTest, TheMessageShowsUntilTheAcknowledgeKey) {
    std::string shown;
    on_key_ = [&] {
        if (shown.empty()) shown = screen_.Text(Message_Page);
    };
    // Any key other than Escape or the terminate key is ignored.
    keys_ = {A_Key, Esc_Key};
    const std::string text = "Pallet 7 is ready at dock 3";
    EXPECT_EQ(Run(27, "027~" + text + "~"), 0);
    EXPECT_NE(shown.find("[ Information ]"), std::string::npos);
    EXPECT_NE(shown.find(text), std::string::npos);
    EXPECT_NE(shown.find("<Esc> to exit"), std::string::npos);
    EXPECT_TRUE(keys_.empty());
    EXPECT_EQ(screen_.Active_Page(), 0);  // the local screen is closed
    EXPECT_EQ(port_.Count(UWM_SET_FRAME_STATE), 2u);
    EXPECT_EQ(port_.Count(UWM_RECALCULATE_SCREEN_SIZE), 1u);
}

TEST_F(MessageServiceTest, AnUnsetTerminateKeyAdoptsTheFirstKeyAndAClickOrStopEndsTheWait) {
    Config_Adopt_Terminate_Key(Terminate_Key_Unset);
    keys_ = {B_Key, A_Key};
    EXPECT_EQ(Run(27, "002~hi~"), 0);
    EXPECT_EQ(keys_.size(), 1u);
    EXPECT_EQ(static_cast<uint32_t>(Config_Working()->terminate_key), B_Key);

    keys_.clear();
    Mailbox* mouse = nullptr;
    ASSERT_EQ(Mbx_Create(&mouse), 0);
    InputMailboxes boxes;
    boxes.mouse = mouse;
    Win_Set_Input_Mailboxes(boxes);
    Win_Send_Mouse(MouseRecord{0x202, 4, 4, 1, 1});
    EXPECT_EQ(Run(27, "002~hi~"), 0);

    EXPECT_EQ(Mbx_Get_Count(mouse), 0);
    on_key_ = [] { Client_Request_Stop(); };
    EXPECT_EQ(Run(27, "002~hi~"), 0);
    Client_Clear_Stop_Request();
    Win_Set_Input_Mailboxes(InputMailboxes{});
}

TEST_F(MessageServiceTest, TheTextWrapsAtTheScreenWidthKeepingTheServersBlanks) {
    std::vector<std::string> rows;
    on_key_ = [&] {
        if (!rows.empty()) return;
        for (int row = 3; row <= 6; ++row)
            rows.push_back(screen_.Row_Text(row, Message_Page));
    };
    keys_ = {Esc_Key};
    // 80 columns: lines shorter than 78; a word that would reach 78 starts a line, a line
    // feed starts one too.
    const std::string word(70, 'x');
    const std::string text = "Qty:    5  Bin A-17 " + word + "\n  Aisle\t3";
    EXPECT_EQ(Run(27, std::to_string(text.size()) + "~" + text + "~"), 0);
    EXPECT_EQ(rows,
              (std::vector<std::string>{"  Qty:    5  Bin A-17", "  " + word, "    Aisle 3", ""}));
}

}  // namespace
