// The out-of-range monitor on the whole engine against qvsim, with a radio whose link the
// test switches: the episode, its screen, the session resuming and the abort key.

#include "engine_fixture.h"
#include "network/out_of_range.h"
#include "platform/wlan.h"

#include <algorithm>
#include <iterator>

namespace {

// Retries every second, the screen at the second; a keep-alive every second notices the
// radio is gone.
constexpr const char* Radio_Settings =
    "always_in_range=0\r\noor_timeout=1\r\noor_max_timeouts=2\r\nqvo_dm_keepalive=1\r\n";

class OutOfRangeE2eTest : public EngineE2eTest {
  protected:
    // The real WLAN layer reads a fake kernel: one wireless interface whose link the test
    // switches.
    void SetUp() override {
        Set_Link(true);
        Platform_Set_Wlan(&radio_);
        EngineE2eTest::SetUp();
    }
    void TearDown() override {
        EngineE2eTest::TearDown();
        Platform_Set_Wlan(nullptr);
    }

    void Set_Link(bool up) {
        WlanLinkInfo link;
        link.up = up;
        link.has_signal = up;
        link.signal_dbm = -55;
        link.has_bssid = true;
        const uint8_t bssid[WLAN_MAC_BYTES] = {0x02, 0, 0, 0, 0, 0x01};
        std::copy(std::begin(bssid), std::end(bssid), link.bssid);
        radio_.Set_Link("wlan0", link);
    }

    // The radio leaves coverage: the link reports down and nothing passes.
    void Leave_Coverage() {
        Set_Link(false);
        sim_->Set_Link_Down(true);
    }
    void Return_To_Coverage() {
        sim_->Set_Link_Down(false);
        Set_Link(true);
    }

    FakeWlan radio_;
};

TEST_F(OutOfRangeE2eTest, LinkLossShowsTheScreenAndTheSessionResumesUntouched) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session(Radio_Settings));
    EXPECT_TRUE(Logged("status: enabled"));
    const std::string before = Send(99, "before~");
    ASSERT_TRUE(Eventually([&] { return Answered(before); }));
    Forget_States();

    Leave_Coverage();
    const std::string during = Send(99, "during~");
    ASSERT_TRUE(Eventually([this] { return Logged("<- oor_beg"); }));
    ASSERT_TRUE(Eventually([this] { return Text_On_Screen("[ Out of Range ]"); }));
    EXPECT_TRUE(Logged("<- oor_max - AP=[02:00:00:00:00:01]"));
    // The screen's lines are separate writes that reach the view one after another.
    EXPECT_TRUE(Eventually([this] { return Text_On_Screen("radio coverage"); }));
    EXPECT_TRUE(Eventually([this] { return Text_On_Screen("Retry: 3"); }));
    EXPECT_EQ(Oor_Get_State(), OOR_SCREEN);
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION);
    EXPECT_FALSE(Answered(during));

    Return_To_Coverage();
    ASSERT_TRUE(Eventually([this] { return Logged("<- oor_end"); }));
    EXPECT_TRUE(Eventually([&] { return Answered(during); }));
    const std::string after = Send(99, "after~");
    EXPECT_TRUE(Eventually([&] { return Answered(after); }));
    EXPECT_TRUE(Eventually([this] { return !Text_On_Screen("[ Out of Range ]"); }));
    EXPECT_FALSE(Logged("<- oor_abt"));
    EXPECT_FALSE(Seen(CLIENT_SESSION_END));
    EXPECT_EQ(Client_Is_Connected(), 1);
}

TEST_F(OutOfRangeE2eTest, AbortKeyOnTheScreenEndsTheSession) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session(Radio_Settings));
    Forget_States();
    Leave_Coverage();
    ASSERT_TRUE(Eventually([this] { return Text_On_Screen("[ Out of Range ]"); }));
    ASSERT_TRUE(Eventually([] { return Oor_Get_State() == OOR_SCREEN; }));

    Press(Make_Key_Code(0, 0x1B, VK_ESCAPE));
    ASSERT_TRUE(Eventually([this] { return Logged("OOR abort key detected"); }));
    EXPECT_TRUE(Eventually([this] { return Logged("<- oor_abt"); }));
    EXPECT_TRUE(Reaches(CLIENT_SESSION_END));
    EXPECT_TRUE(Eventually([] { return Client_Is_Connected() == 0; }));
    EXPECT_TRUE(Reaches(CLIENT_OFFLINE));
    EXPECT_EQ(Oor_Get_State(), OOR_IDLE);
}

}  // namespace
