// The waits of the client thread for the user: a key or a click, and the connect-retry pause.
#include "engine/key_waits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/mailbox.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "basecode/wkzwinapi.h"
#include "display/display_msg.h"
#include "display/screen_output.h"
#include "engine/client_start.h"
#include "engine/keyboard_task.h"
#include "network/net_pump.h"
#include "support/fake_clock.h"
#include "support/fake_screen.h"
#include "support/fresh_mailboxes.h"
#include "support/logged_test.h"
#include "support/pump_step_link.h"

namespace {

// The button-up of a click, as the view queues it.
constexpr MouseRecord Click{0x202, 10, 10, 1, 1};

// Records the beeps and the recogniser's states.
struct Neighbours final : ShellServices, DeviceServices {
    std::vector<std::string> calls;

    void Play_Beep(int kind) override { calls.push_back("beep " + std::to_string(kind)); }
    void Warning_Beep() override { calls.push_back("warning beep"); }
    int Toggle_Onscreen_Keyboard() override { return 0; }
    void Bring_Main_Window_To_Front() override {}
    int Voice_Control(int state) override { return state; }
};

class KeyWaitsTest : public LoggedTest {
  protected:
    void SetUp() override {
        Set_Shell_Services(&neighbours_);
        Set_Device_Services(&neighbours_);
        LoggedTest::SetUp();
        // The waits run the real network pump; it counts its steps instead of sleeping.
        Net_Set_State(NET_STATE_STOPPED);
        Set_Engine_Link(&pump_);
    }
    void TearDown() override {
        Set_Engine_Link(nullptr);
        Win_Set_Input_Mailboxes(InputMailboxes{});
        LoggedTest::TearDown();
        Set_Shell_Services(nullptr);
        Set_Device_Services(nullptr);
    }
    // The connect_retries setting, through a settings load as the program has it.
    void Set_Connect_Retries(int retries) {
        home_.Write_File("quorvant.ini",
                         "[defaults]\r\nconnect_retries=" + std::to_string(retries) + "\r\n");
        ASSERT_EQ(Config_Load_All(0), 0);
    }

    FakeClock clock_;
    Neighbours neighbours_;
    PumpStepLink pump_;
};

TEST_F(KeyWaitsTest, WaitTakesKeysOnlyWhileIdleAndStopsOnAClick) {
    FreshMailboxes mailboxes;
    Mailbox* mouse = nullptr;
    ASSERT_EQ(Mbx_Create(&mouse), 0);
    InputMailboxes boxes;
    boxes.mouse = mouse;
    Win_Set_Input_Mailboxes(boxes);
    int pumps = 0, key_polls = 0;
    // A click from before the wait is flushed when it begins; of the two that come at the
    // third pump step, one ends the wait and the other is flushed when it ends.
    Win_Send_Mouse(Click);
    pump_.on_step = [&] {
        if (++pumps != 3) return;
        Win_Send_Mouse(Click);
        Win_Send_Mouse(Click);
    };
    Keyboard_Task_Seams().get_key = [&](KeyCode* key) {
        ++key_polls;
        *key = 0x7F1B1B00u;
        return true;
    };
    App_Idle_Flag = false;
    EXPECT_EQ(Wait_Key_Or_Click(), 0u);
    EXPECT_EQ(key_polls, 0);
    EXPECT_EQ(pumps, 3);
    EXPECT_EQ(Mbx_Get_Count(mouse), 0);
    EXPECT_EQ(clock_.Slept_Ms(), 75u);
    App_Idle_Flag = true;
    EXPECT_EQ(Wait_Key_Or_Click(), 0x1B1B00u);
    App_Idle_Flag = false;
    pump_.on_step = [] { System_Request_Shutdown(); };
    EXPECT_EQ(Wait_Key_Or_Click(), 0u);
}

TEST_F(KeyWaitsTest, ConnectRetryCountsDownThenWaitsForAKey) {
    // The texts go to the screen as a teletype.
    FreshMailboxes mailboxes;
    Win_Create_Display_Mbx();
    RecordingWindowPort port;
    FakeScreen screen(port);
    Screen_Set_Last_Row(23);
    Screen_Set_Last_Col(79);
    Mailbox* mouse = nullptr;
    ASSERT_EQ(Mbx_Create(&mouse), 0);
    InputMailboxes boxes;
    boxes.mouse = mouse;
    Win_Set_Input_Mailboxes(boxes);
    pump_.on_step = [] { Win_Send_Mouse(Click); };
    Set_Connect_Retries(2);
    Connect_Retry_Reset();
    EXPECT_EQ(Connect_Retry_Wait("no host\n", 3000), 0u);
    EXPECT_EQ(Connect_Retry_Wait("no host\n", 3000), 0u);
    EXPECT_EQ(clock_.Slept_Ms(), 6000u);
    EXPECT_EQ(Connect_Retry_Wait("no host\n", 3000), 0u);
    EXPECT_EQ(Connect_Retry_Wait("again\n", 3000), 0u);
    EXPECT_EQ(screen.Text(),
              "no host\nconnect retry 1 of 2\nno host\nconnect retry 2 of 2\n"
              "no host\n Press any key  again\nconnect retry 1 of 2");
    int beeps = 0;
    for (const std::string& call : neighbours_.calls)
        beeps += call == "beep 3";
    EXPECT_EQ(beeps, 4);

    Display_Clear_Screen();
    Client_Record().script_retry_flag = true;  // a start-up script's connect
    const uint64_t slept = clock_.Slept_Ms();
    EXPECT_EQ(Connect_Retry_Wait("starting\n", 3000), 0u);
    EXPECT_EQ(clock_.Slept_Ms() - slept, 1000u);
    EXPECT_EQ(screen.Text(), "starting");
    Client_Record().script_retry_flag = false;
    Set_Connect_Retries(99);
    Connect_Retry_Reset();
    Connect_Retry_Wait("", 0);
    EXPECT_EQ(screen.Text(), "starting\nconnect retry 1 of 10");
    Win_Set_Input_Mailboxes(InputMailboxes{});
    Win_Delete_Display_Mbx();
}

}  // namespace
