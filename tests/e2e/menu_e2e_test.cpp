// A host menu end to end: qvsim defines it with 21 and 22 and shows it with 23, the whole
// engine draws it and waits in its pick, the user chooses by letter, by arrows and Enter or by
// tapping (clicks handed over as the view does), and the choice reaches qvsim in 23's reply.
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "basecode/wkzwinapi.h"
#include "display/screen_output.h"
#include "display/screen_pages.h"
#include "engine/host_menus.h"
#include "engine/menu_pick.h"
#include "engine/mouse_task.h"
#include "engine_fixture.h"
#include "network/session_end.h"

namespace {

constexpr int Cell_Px_Wide = 10;
constexpr int Cell_Px_High = 20;
// Long enough for a request to have reached the held service loop.
constexpr int Settle_Ms = 30;

// Title "Fruit" on row 2 from column 5, the "X" at column 40; the items on rows 4 to 6.
constexpr const char* Define_Fields = "02~05~20~40~00~0~05~Fruit~";
constexpr const char* Items_Fields = "01~03~018~apple,Banana,berry~";
constexpr const char* Show_Fields = "01~01~";
constexpr int First_Item_Row = 4;
constexpr int Item_Column = 5;

class MenuE2eTest : public EngineE2eTest {
  protected:
    void SetUp() override {
        EngineE2eTest::SetUp();
        // The frame's answer to the cell-to-pixel question, from the display's cell size.
        Display_Set_Cell_Size(Cell_Px_Wide, Cell_Px_High);
        screen_.Answer_Other_Sends([](uint32_t msg, WindowPayload* payload) -> LRESULT {
            auto* query = dynamic_cast<PayloadOf<MenuKeyCell>*>(payload);
            if (msg != UWM_MENU_KEY || query == nullptr) return 0;
            const Point cell = query->value.cell;
            query->value.point = Point{cell.x * Cell_Px_Wide, cell.y * Cell_Px_High};
            return 1;
        });
    }

    void TearDown() override {
        EngineE2eTest::TearDown();
        // Set by a test; the client thread that calls it has stopped.
        Connect_Set_Status_Observer({});
    }

    // What follows the 9-byte head of the client's answer to request, once it came.
    std::optional<std::string> Reply_To(const std::string& request) {
        const std::optional<std::string> reply = Answer(request);
        if (!reply) return std::nullopt;
        return reply->substr(qvsim::Request_Head_Bytes);
    }

    // Shows the menu and waits until its pick highlights item n.
    std::string Show() {
        waits_before_ = Menu_Input_Waits();
        const std::string request = Send(23, Show_Fields);
        EXPECT_TRUE(Highlighted(1));
        return request;
    }
    // Waits until item n shows highlighted and the pick waits for its next input: a wait
    // drops the clicks handed over before it began.
    bool Highlighted(int item) {
        const bool shown = Eventually([&] {
            return Menu_Is_Active() && Menu_Input_Waits() > waits_before_ &&
                   screen_.Row_Text(First_Item_Row).find("apple") != std::string::npos &&
                   screen_.At(0, Item_Column, First_Item_Row + item - 1).attribute == ATTR_REVERSE;
        });
        return shown;
    }
    // A click on a cell as the view hands it over: button down, then up.
    void Tap(int column, int row) {
        waits_before_ = Menu_Input_Waits();
        Mouse_Hit_Test(Mouse_Button_Down, 0, column, row);
        Mouse_Hit_Test(Mouse_Button_Up, 0, column, row);
    }

    uint64_t waits_before_ = 0;
};

TEST_F(MenuE2eTest, AHostMenuIsPickedByLetterByArrowsAndByTapsAndTheChoiceReachesTheServer) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session());
    EXPECT_EQ(Reply_To(Send(21, Define_Fields)), "~01~");
    EXPECT_EQ(Reply_To(Send(22, Items_Fields)), "~00~");

    // A server's menu takes no digits: "3" chooses nothing, "b" moves to the next item that
    // begins with it. A request that comes while the menu shows waits.
    std::string show = Show();
    const std::string held = Send(45, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(Settle_Ms));
    EXPECT_FALSE(Answered(held));
    Press(Make_Key_Code(0, '3', '3'));
    Press(Make_Key_Code(0, 'b', 'B'));
    ASSERT_TRUE(Highlighted(2));
    EXPECT_FALSE(Answered(show));
    Press(Make_Key_Code(0, 13, VK_RETURN));
    EXPECT_EQ(Reply_To(show), "~02~");
    EXPECT_TRUE(Eventually([&] { return Answered(held); }));
    EXPECT_FALSE(Menu_Is_Active());

    // Arrow down, then Enter.
    show = Show();
    Press(Make_Key_Code(0, 0, VK_DOWN));
    ASSERT_TRUE(Highlighted(2));
    Press(Make_Key_Code(0, 13, VK_RETURN));
    EXPECT_EQ(Reply_To(show), "~02~");

    // A tap on another line moves the highlight there; a tap on the highlighted line chooses.
    show = Show();
    Tap(Item_Column + 3, First_Item_Row + 2);
    ASSERT_TRUE(Highlighted(3));
    Tap(Item_Column + 3, First_Item_Row + 2);
    EXPECT_EQ(Reply_To(show), "~03~");

    // A tap in the close box beside the "X" aborts: no item.
    show = Show();
    Tap(38, 2);
    EXPECT_EQ(Reply_To(show), "~00~");

    // Cleared, the menu has nothing to show.
    EXPECT_EQ(Reply_To(Send(24, "1~")), "~00~");
    EXPECT_EQ(Reply_To(Send(23, Show_Fields)), "~-2~");
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION);
}

// A key-bar press while the menu shows reaches the host then, past a scan made before it,
// which waits for the menu's end.
TEST_F(MenuE2eTest, AKeyBarPressDuringAMenuPassesAScanWaitingForItsEnd) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session());
    EXPECT_EQ(Reply_To(Send(21, Define_Fields)), "~01~");
    EXPECT_EQ(Reply_To(Send(22, Items_Fields)), "~00~");
    const std::string show = Show();
    ScanRecord scan{};
    scan.symbology = 0x40;
    scan.length = 3;
    std::memcpy(scan.data, "123", 3);
    ASSERT_EQ(Win_Send_Scan(scan), 0);
    MnemonicRecord pf1{};
    pf1.code = MNEMONIC_PF1;
    ASSERT_EQ(Win_Send_Mnemonic(pf1), 0);
    EXPECT_TRUE(Eventually([this] {
        for (const qvsim::ReceivedRecord& r : sim_->Records())
            if (r.plain == "AH~05~[pf1]~") return true;
        return false;
    }));
    EXPECT_TRUE(Menu_Is_Active());
    Press(Make_Key_Code(0, 13, VK_RETURN));
    EXPECT_EQ(Reply_To(show), "~01~");
}

TEST_F(MenuE2eTest, MenusPastTheScreenAndBadRecordsAreRefusedAndTheSessionGoesOn) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session());
    // Below the screen, right of it, inverted, and items for another menu.
    EXPECT_EQ(Reply_To(Send(21, "30~05~40~40~00~0~05~Fruit~")), "~-1~");
    EXPECT_EQ(Reply_To(Send(21, "02~85~20~90~00~0~05~Fruit~")), "~-1~");
    EXPECT_EQ(Reply_To(Send(21, "09~05~02~40~00~0~05~Fruit~")), "~-1~");
    EXPECT_EQ(Reply_To(Send(22, Items_Fields)), "~-1~");
    EXPECT_EQ(Reply_To(Send(21, Define_Fields)), "~01~");
    EXPECT_EQ(Reply_To(Send(22, "02~03~018~apple,Banana,berry~")), "~-1~");
    // An announced length past the request copies only what came.
    EXPECT_EQ(Reply_To(Send(22, "01~03~999~apple,Banana~")), "~-3~");
    EXPECT_TRUE(Logged("menu: area 30,5,22,40 outside the screen"));
    const std::string after = Send(45, "");
    EXPECT_TRUE(Eventually([&] { return Answered(after); }));
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION);
}

// The link is lost while the menu waits and the out-of-sync manager gives the session up: the
// pick ends as an abort with no key pressed, and the client reconnects on its own.
TEST_F(MenuE2eTest, ASessionGivenUpEndsThePickAndTheClientReconnectsUnattended) {
    ASSERT_NO_FATAL_FAILURE(
        Connect_Session("qvo_dm_keepalive=1\r\nsync_timeout=2\r\nsync_max_timeouts=3\r\n"
                        "outsync_max_retries=1\r\n"));
    EXPECT_EQ(Reply_To(Send(21, Define_Fields)), "~01~");
    EXPECT_EQ(Reply_To(Send(22, Items_Fields)), "~00~");
    Show();
    Forget_States();
    // The link comes back as the session is given up, before the reconnect logs in.
    Connect_Set_Status_Observer([this](int phase, int) {
        if (phase == CONNECT_PHASE_OOS_RESTART) sim_->Set_Link_Mute(false);
    });
    sim_->Set_Link_Mute(true);
    ASSERT_TRUE(Eventually([this] { return Logged("<- oos_abt_restart"); }));
    EXPECT_TRUE(Eventually([] { return !Menu_Is_Active(); }));
    EXPECT_TRUE(Logged("menu choice: aborted"));
    EXPECT_TRUE(Eventually([this] { return Went_Through({CLIENT_RECONNECT, CLIENT_SESSION}); }));
    const std::string after = Send(45, "");
    EXPECT_TRUE(Eventually([&] { return Answered(after); }));
}

}  // namespace
