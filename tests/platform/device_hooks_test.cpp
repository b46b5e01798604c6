/*
 * Drives the device hooks and checks what they leave behind: messages at the recording window
 * port, lines in the log, stored names and recorded system actions. Tests that depend on a setting
 * write quorvant.ini and load it before calling the hook. Scanner ownership and the wedge flags
 * are state kept between calls, so the steps of the scanner test build on each other and must stay
 * in order.
 */
#include "platform/device_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "platform/desktop_facilities.h"
#include "platform/system_actions.h"
#include "support/fake_clock.h"
#include "support/logged_test.h"
#include "support/recording_window_port.h"

namespace {

class DeviceHooksTest : public LoggedIniTest {
  protected:
    void Load(const std::string& lines) {
        Config_Reset_Memory();
        home_.Write_File("quorvant.ini", "[defaults]\r\n" + lines);
        // A failed assertion here ends Load but not the calling test, which then runs on with
        // whatever was loaded.
        ASSERT_EQ(Config_Load_All(0), 0);
    }
    // The messages taken since the last call, with their wParam.
    std::vector<std::pair<uint32_t, WPARAM>> Taken() {
        std::vector<std::pair<uint32_t, WPARAM>> out;
        // Taking the messages empties the port, so each comparison in a test sees just what the
        // hook calls since the previous one produced.
        for (const RecordedMessage& m : port_.Take()) {
            EXPECT_EQ(m.target, WindowTarget::MainFrame);
            out.emplace_back(m.msg, m.wparam);
        }
        return out;
    }

    RecordingWindowPort port_;
};

using Posts = std::vector<std::pair<uint32_t, WPARAM>>;

TEST_F(DeviceHooksTest, TheScannerPassesBetweenTheScanTestAndTheSession) {
    // The engine's device start reaches the platform.
    Platform_Start_Devices();
    EXPECT_EQ(Taken(), (Posts{{UWM_SCAN_OPEN, 0}}));
    EXPECT_TRUE(Platform_Scanner_Started());

    // Held by the scan test: the session leaves it alone until the test lets it go.
    Platform_Set_Scan_Test_Holds_Scanner(true);
    // While the scan test holds the scanner, a device start sends no open message at all. Closing
    // then passes its argument on as the wParam of the shutdown message and gives up the hold,
    // which is why the second close is silent.
    Platform_Start_Devices();
    EXPECT_EQ(Taken(), Posts{});
    Platform_Close_Test_Scanner(1);
    EXPECT_EQ(Taken(), (Posts{{UWM_SCAN_SHUTDOWN, 1}}));
    EXPECT_FALSE(Platform_Scan_Test_Holds_Scanner());
    Platform_Close_Test_Scanner(1);  // nothing held: nothing to close
    EXPECT_EQ(Taken(), Posts{});

    // The wedge mode goes through the frame only when both flags ask for it.
    const struct {
        bool wedge, through_frame;
        Posts posts;
    } cases[] = {
        {true, true, {{UWM_SCAN_WEDGE_MODE, 0}, {UWM_SCAN_OPEN, 0}}},
        {true, false, {{UWM_SCAN_OPEN, 0}}},
        {false, true, {{UWM_SCAN_OPEN, 0}}},
    };
    // The scanner is free again at this point, so the open message is expected in each case. With
    // both flags set, the wedge mode message has to come before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.wedge) + std::to_string(c.through_frame));
        Platform_Set_Wedge_Deferral(c.wedge, c.through_frame);
        EXPECT_EQ(Platform_Defer_Wedge_Mode(), c.wedge && c.through_frame);
        Platform_Start_Devices();
        EXPECT_EQ(Taken(), c.posts);
    }
}

TEST_F(DeviceHooksTest, ResetToLogoShowsTheLogoThenClearsAfterItsPause) {
    FakeClock clock;
    std::vector<std::string> order;
    // The handler sees sent messages but not posted ones, so the order list gets the logo message
    // and the callback's entry, while the layout message shows up later among the port's records.
    port_.Set_Send_Handler([&](WindowTarget, uint32_t msg, WPARAM, LPARAM, WindowPayload*) {
        order.push_back("send " + std::to_string(msg) + " at " + std::to_string(clock.Now_Ms()));
        return LRESULT{0};
    });
    const uint64_t start = clock.Now_Ms();
    Platform_Reset_Screen_To_Logo(
        [&] { order.push_back("clear after " + std::to_string(clock.Now_Ms() - start)); });
    // Time comes from the fake clock, so the figures are exact: the logo is sent at the start time
    // itself and the callback runs when 100 ms have passed.
    EXPECT_EQ(order, (std::vector<std::string>{
                         "send " + std::to_string(UWM_SHOW_LOGO) + " at " + std::to_string(start),
                         "clear after 100"}));
    const std::vector<RecordedMessage> messages = port_.Take();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].sent);
    EXPECT_EQ(messages[1].msg, UWM_VIEW_LAYOUT_0);
    EXPECT_FALSE(messages[1].sent);
    EXPECT_EQ(messages[1].wparam, 1u);
}

TEST_F(DeviceHooksTest, GprsWithoutItsInterfaceIsLoggedOnceWhenConfigured) {
    Load("");
    Platform_Gprs_Connect();
    EXPECT_FALSE(Logged("GPRS_API_SUPPORT"));
    Load("gprs_connect=1\r\n");
    EXPECT_EQ(Platform_Gprs_Connect(), 0);
    Platform_Gprs_Connect();
    const std::string log = Log();
    const size_t first = log.find("GPRS_API_SUPPORT not enabled!\r\n");
    ASSERT_NE(first, std::string::npos);
    // Searching from one past the first match finds a repeat, so the second call with the setting
    // on must have added no line.
    EXPECT_EQ(log.find("GPRS_API_SUPPORT", first + 1), std::string::npos);
}

TEST_F(DeviceHooksTest, WlanServiceNameChangesAreLogged) {
    EXPECT_EQ(Platform_Get_Wlan_Service(), "DC211401");
    Platform_Set_Wlan_Service_Name("DC211401");
    // Setting the name already in force logs nothing.
    EXPECT_FALSE(Logged("WLAN service"));
    // A name of 200 characters is cut to 128, and the log shows the cut name, not the one passed
    // in.
    Platform_Set_Wlan_Service_Name(std::string(200, 'w'));
    EXPECT_EQ(Platform_Get_Wlan_Service(), std::string(128, 'w'));
    EXPECT_TRUE(Logged("old WLAN service: DC211401\r\n"));
    EXPECT_TRUE(Logged("new WLAN service: " + std::string(128, 'w') + "\r\n"));
}

TEST_F(DeviceHooksTest, KeyboardTimeoutAnswersTheDeviceConfigurationFlag) {
    Load("");
    EXPECT_EQ(Platform_Set_Keyboard_Timeout(30), 0);
    Load("qvo_dm_provision=1\r\n");
    EXPECT_EQ(Platform_Set_Keyboard_Timeout(30), 1);
}

TEST_F(DeviceHooksTest, TheOnScreenKeyboardIsToggledThroughTheSystemActions) {
    auto* actions = dynamic_cast<RecordingSystemActions*>(&Platform_System_Actions());
    // The cast gives null if some other implementation is installed, and the test stops before
    // using it.
    ASSERT_NE(actions, nullptr);
    actions->Clear();
    EXPECT_EQ(Platform_Toggle_Onscreen_Keyboard(), 0);
    EXPECT_EQ(actions->Actions(), std::vector<std::string>{"toggle on-screen keyboard"});
}

}  // namespace
