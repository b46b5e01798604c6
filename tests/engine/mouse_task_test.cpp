// The mouse task against a peer on 127.0.0.1 that takes the click records it sends: the view's
// hit test queues clicks, the task sends them 1-based, the GUI layer may take them, and other
// waiters never see a button-down.
#include "engine/mouse_task.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/mailbox.h"
#include "basecode/neighbours.h"
#include "basecode/wkzwinapi.h"
#include "display/gui_mouse.h"
#include "engine/engine_links.h"
#include "network/packet_transport.h"
#include "network/service_gui_decoders.h"
#include "network/service_parser.h"
#include "network/sync_manager.h"
#include "platform/ui_messages.h"
#include "support/recording_window_port.h"
#include "support/test_peer.h"

namespace {

LPARAM Pixel(int x, int y) {
    return static_cast<LPARAM>(x | (y << 16));
}

class MouseTaskTest : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        ASSERT_EQ(Mbx_Create(&mouse_), 0);
        InputMailboxes boxes;
        boxes.mouse = mouse_;
        Win_Set_Input_Mailboxes(boxes);
        Mouse_Init();
        // The view: no GUI element takes a click unless the test says so.
        port_->Set_Send_Handler([this](WindowTarget target, uint32_t msg, WPARAM, LPARAM,
                                       WindowPayload* payload) -> LRESULT {
            if (target != WindowTarget::View) return 0;
            auto* hit = dynamic_cast<PayloadOf<GuiHitTest>*>(payload);
            if (msg != UWM_GUI_HIT_TEST || hit == nullptr) return 0;
            seen_.push_back(hit->value.click);
            std::memcpy(hit->value.row_field, mouse_fields_[0], 3);
            std::memcpy(hit->value.column_field, mouse_fields_[1], 3);
            return gui_answer_;
        });
        Connect(peer_);
        Net_Set_Reliable(1);
        Client_Set_Connected(true);
    }
    void TearDown() override {
        Engine_Remove_Links();
        Sync_Init();
        Client_Set_Connected(false);
        Win_Set_Input_Mailboxes(InputMailboxes{});
        Mbx_Delete(mouse_);
        NetTest::TearDown();
    }
    // A click as the view hands it over: button down, then up.
    static void Click(int column, int row) {
        Mouse_Hit_Test(Mouse_Button_Down, Pixel(5, 7), column, row);
        Mouse_Hit_Test(Mouse_Button_Up, Pixel(5, 7), column, row);
    }
    std::vector<std::string> Sent() {
        Flush_Transport();
        return peer_.Accept_Data();
    }

    TestPeer peer_;
    Mailbox* mouse_ = nullptr;
    LRESULT gui_answer_ = 1;
    char mouse_fields_[2][3] = {"", ""};  // the view's answer to a "[mouse]" action
    std::vector<MouseRecord> seen_;       // what the view was asked about
};

TEST_F(MouseTaskTest, EachQueuedRecordGoesToTheHostWithOneBasedRowAndColumn) {
    Click(0, 0);
    Mouse_Hit_Test(Mouse_Double_Click, Pixel(5, 7), 3, 3);  // queues nothing
    Click(0x1F, 9);
    for (int pass = 0; pass < 5; ++pass)
        Mouse_Send_Click();
    // Row first, in hexadecimal; one record per pass and per button.
    EXPECT_EQ(Sent(),
              (std::vector<std::string>{"AG~01~01~", "AG~01~01~", "AG~0A~20~", "AG~0A~20~"}));
    ASSERT_EQ(seen_.size(), 4u);
    EXPECT_EQ(seen_[0].message, Mouse_Button_Down);
    EXPECT_EQ(seen_[0].x, 5);
    EXPECT_EQ(seen_[0].y, 7);
    EXPECT_EQ(seen_[0].column, 1);
    EXPECT_EQ(seen_[1].message, Mouse_Button_Up);
}

// A click the mouse mailbox has no room for is lost, and the user hears it.
TEST_F(MouseTaskTest, ARefusedClickBeeps) {
    while (Mbx_Send_Msg(mouse_, "m", 1, 0) == 0) {
    }
    const size_t before = port_->Count(UWM_BEEP);
    Click(4, 4);
    EXPECT_EQ(port_->Count(UWM_BEEP) - before, 2u);
    Mbx_Flush_Mail_Box(mouse_);
    Click(4, 4);
    EXPECT_EQ(port_->Count(UWM_BEEP) - before, 2u);
}

TEST_F(MouseTaskTest, AGuiElementKeepsTheClickFromTheHost) {
    gui_answer_ = 0;
    Click(2, 2);
    Mouse_Send_Click();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(seen_.size(), 1u);

    // In a GUI layout mode with scrolling the view hears of the click's scroll state too.
    gui_answer_ = 1;
    Service_Reset_Handlers();
    Service_Gui_Init();
    Frame_Layout_Flags.frame_created = true;
    Frame_Layout_Flags.view_laid_out = true;
    std::string layout = "0A0000050~1~2~000000~000000~";
    ServiceEntry entry;
    int service = 0;
    ASSERT_EQ(
        Service_Parse_Request(layout.data(), static_cast<int>(layout.size()), &service, &entry), 0);
    ASSERT_EQ(Service_Gui_Layout_Mode(), 2);
    Mouse_Send_Click();
    Service_Gui_Reset();
    Service_Reset_Handlers();
    Frame_Layout_Flags.frame_created = false;
    Frame_Layout_Flags.view_laid_out = false;
    EXPECT_EQ(port_->Count(UWM_VIEW_SCROLL_INFO), 1u);
    EXPECT_EQ(Sent(), std::vector<std::string>{"AG~03~03~"});
}

TEST_F(MouseTaskTest, AMouseActionsCellGoesOutAsTheViewGivesIt) {
    gui_answer_ = GUI_HIT_SEND_MOUSE;
    std::memcpy(mouse_fields_[0], "1f", 3);
    std::memcpy(mouse_fields_[1], "0A", 3);
    Click(2, 2);
    Mouse_Send_Click();
    Mouse_Send_Click();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"AG~1f~0A~", "AG~1f~0A~"}));
}

TEST_F(MouseTaskTest, OtherWaitersTakeOnlyTheButtonUp) {
    Click(4, 6);
    MouseRecord taken{};
    // The button-down is dropped for any taker but the task; the button-up is theirs.
    EXPECT_EQ(Mouse_Get_Msg(&taken), 0);
    EXPECT_EQ(Mouse_Get_Msg(&taken), 1);
    EXPECT_EQ(taken.message, Mouse_Button_Up);
    EXPECT_EQ(taken.column, 4);
    EXPECT_EQ(taken.row, 6);
    EXPECT_EQ(Mouse_Get_Msg(&taken), 0);

    // The task's own right to a button-down lasts for one take only.
    Click(4, 6);
    Mouse_Send_Click();
    EXPECT_EQ(Mouse_Get_Msg(&taken), 1);
    EXPECT_EQ(taken.message, Mouse_Button_Up);
    EXPECT_EQ(Sent(), std::vector<std::string>{"AG~07~05~"});
}

// Clicks a stalled link held back are the host's, not taps on the out-of-sync screen the stall
// brings: they wait for the link, and only a click made on the screen ends the session.
TEST_F(MouseTaskTest, ClicksHeldByAStallAreNoTapOnTheOutOfSyncScreen) {
    Load_Settings(settings_ + "query_status=0\r\n");  // no session query at the screen
    Engine_Install_Links();
    Client_Set_State(CLIENT_SESSION);
    Sync_Init();
    Click(1, 1);
    Click(2, 2);
    Sync_Oos_Begin();
    Sync_Oos_Retry(Config_Working()->sync_max_timeouts);
    ASSERT_EQ(Sync_Get_State(), SYNC_STATE_AT_MAXIMUM);
    for (int step = 0; step < 4; ++step)
        Sync_Next_State();
    EXPECT_EQ(Sync_Get_State(), SYNC_STATE_AT_MAXIMUM);
    EXPECT_EQ(Mbx_Get_Count(mouse_), 4);

    // The link takes one of the held records; a tap made now is still found behind the rest.
    Mouse_Send_Click();
    EXPECT_EQ(Sent(), std::vector<std::string>{"AG~02~02~"});
    Click(5, 5);
    Sync_Next_State();
    EXPECT_EQ(Sync_Get_State(), SYNC_STATE_AT_MAXIMUM) << "the tap's button-down";
    EXPECT_EQ(Mbx_Get_Count(mouse_), 4);
    Sync_Next_State();
    EXPECT_TRUE(Logged("<- oos_abt"));
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION_END);
    EXPECT_EQ(Mbx_Get_Count(mouse_), 0) << "the session's clicks end with it";
}

TEST_F(MouseTaskTest, CursorModeFollowsTheScrollBarsSetting) {
    for (const auto& [text, mode] :
         {std::pair{"enabled", 2}, {"ENABLED", 2}, {"disabled", 3}, {"partial", 3}}) {
        SCOPED_TRACE(text);
        Load_Settings(std::string("scroll_bars=") + text + "\r\n");
        EXPECT_EQ(Scroll_Bar_Get_Mode(), mode);
    }
    EXPECT_EQ(port_->Count(UWM_GET_FRAME_VALUE), 4u);
}

}  // namespace
