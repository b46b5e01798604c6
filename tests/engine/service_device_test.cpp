// The device services: client mode (16), device status (19), session options (20) and the
// device commands (25).
#include "engine/service_device.h"
#include "display/gui_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "basecode/settings_table.h"
#include "encryption/session_cipher.h"
#include "engine/host_menus.h"
#include "platform/ui_messages.h"
#include "scanner/scanner.h"
#include "service_test_fixture.h"

namespace {

using DeviceServiceTest = ServiceHandlerTest;

// The fields of service 16 are the mode and the menu choice. Mode 2 stops the client, mode 3 ends
// the session to reconnect, and mode 0 leaves the state unchecked. The choice is judged apart from
// the mode: at server version 143 a 0 or 1 is kept and a 7 becomes -1, and at version 142 the 1
// becomes -1 as well.
TEST_F(DeviceServiceTest, ClientModeExitsReconnectsAndResetsTheMenuChoiceWhateverTheMode) {
    Connect_Set_Server_Version(143);
    EXPECT_EQ(Run(16, "2~1~"), 0);
    EXPECT_EQ(Client_Get_State(), CLIENT_STOP);
    EXPECT_TRUE(Logged("client exit. code=100\r\n"));
    EXPECT_EQ(Service_Session_Menu_Choice(), 1);

    // Mode 2 has stopped the client, so the stop request is cleared and the session state restored
    // before mode 3 is tried.
    Client_Clear_Stop_Request();
    Client_Set_State(CLIENT_SESSION);
    EXPECT_EQ(Run(16, "3~7~"), 0);
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION_END);
    EXPECT_EQ(Connect_Get_Disconnect_Code(), DISCONNECT_HOST_220);
    EXPECT_EQ(Connect_Get_Disconnect_Reason(), 19);
    EXPECT_TRUE(Logged("client disconnect-reconnect\r\n"));
    EXPECT_EQ(Service_Session_Menu_Choice(), -1);

    EXPECT_EQ(Run(16, "0~0~"), 0);
    EXPECT_EQ(Service_Session_Menu_Choice(), 0);
    // An unknown mode is logged and still resets the choice.
    Connect_Set_Server_Version(142);
    EXPECT_EQ(Run(16, "4~1~"), 0);
    EXPECT_TRUE(Logged("err: unknown mode. sp->mode=4\r\n"));
    EXPECT_EQ(Service_Session_Menu_Choice(), -1);
}

TEST_F(DeviceServiceTest, SessionMenuModeRestartsOnceThenEndsTheSessionForTheMenu) {
    Client_Set_State(CLIENT_SESSION);
    Connect_Set_Server_Version(143);
    EXPECT_EQ(Run(16, "1~0~"), 0);
    EXPECT_EQ(Client_Get_State(), CLIENT_RESTART_WAIT);
    // This flag makes the restart happen once: the first mode 1 clears it and waits for a restart,
    // and the next one finds it cleared and ends the session for the menu.
    EXPECT_FALSE(Client_Record().restart_enabled.load());

    Client_Set_State(CLIENT_SESSION);
    // Starting from 2 makes the return to session 1 visible, both in the record and in the session
    // file.
    Client_Record().session_number = 2;
    port_.Take();
    EXPECT_EQ(Run(16, "1~0~"), 0);
    EXPECT_EQ(Client_Record().session_number, 1);
    EXPECT_EQ(Session_Ini_Get_Int(SESSION_ROW_NUMBER), 1);
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION_END);
    EXPECT_EQ(Connect_Get_Disconnect_Reason(), 18);  // a newer server with a second value 0
    EXPECT_TRUE(Posted(UWM_SWITCH_SESSION_MENU_3, 0));

    // Not while the session is already ending.
    Connect_Set_Disconnect_Reason(0);
    EXPECT_EQ(Run(16, "1~1~"), 0);
    // The reason was set to 0 beforehand, so a second ending would show here as a new reason.
    EXPECT_EQ(Connect_Get_Disconnect_Reason(), 0);
}

TEST_F(DeviceServiceTest, DeviceStatusReportsTheScreenTheStampAndTheDeviceName) {
    Load("config_updated=20240102030405\r\ndevice_id=TERM7\r\ngui_telnet_mode=1\r\n");
    Screen_Set_Last_Row(27);
    Screen_Set_Last_Col(131);
    EXPECT_EQ(Run(19, ""), 0);
    // The reference is to the service's own result, so the checks after the second run read the
    // new values through it.
    const ServiceDeviceStatus& s = Service_Result().device_status;
    // The screen holds last indexes while the status holds counts: row 27 gives 28 rows. Column
    // 131 gives 132 columns, reported as 232, whose two hex digits fit the field; 99 columns go
    // out as 99.
    EXPECT_EQ(s.c, 28);
    EXPECT_EQ(s.d, 232);  // printed as "E8"
    EXPECT_EQ((std::vector<int>{s.a, s.e, s.f, s.g, s.k, s.l}),
              (std::vector<int>{0, 15, 0, 136, 640, 6007}));
    EXPECT_EQ(std::string(s.b), "QVWIN_DSK ");
    EXPECT_EQ(std::string(s.j).size(), 12u);
    EXPECT_EQ(std::string(s.n), "20240102030405");
    // Text fields have a fixed width filled with blanks: the name takes 15 characters, and without
    // a name 15 blanks are sent. The stamp needs 14 digits, so "2024" is replaced by 14 zeros.
    EXPECT_EQ(std::string(s.p), "TERM7          ");
    EXPECT_EQ(s.q, 1);
    EXPECT_EQ(s.m, 0);

    // 99 columns stay decimal; a stamp of another length is not sent.
    Load("config_updated=2024\r\n");
    Screen_Set_Last_Col(98);
    Connect_Set_Server_Version(140);
    EXPECT_EQ(Run(19, ""), 0);
    EXPECT_EQ(s.d, 99);
    EXPECT_EQ(std::string(s.n), "00000000000000");
    EXPECT_EQ(std::string(s.p), std::string(15, ' '));
    EXPECT_EQ(s.m, 2);
}

TEST_F(DeviceServiceTest, DeviceStatusAsksTheMainWindowForTheFrameValue) {
    LRESULT frame_value = 1;
    screen_.Answer_Other_Sends([&](uint32_t msg, WindowPayload*) -> LRESULT {
        return msg == UWM_GET_FRAME_VALUE ? frame_value : 0;
    });
    const ServiceDeviceStatus& s = Service_Result().device_status;
    struct Case {
        LRESULT frame_value;
        int server_version;
        int m;
    };
    // The field m adds two parts: 1 when the window answers 1, and 2 from server version 140 on.
    // So 1 at version 139 gives 1, and 1 at version 140 gives 3. A value that is not ready adds
    // nothing.
    const Case cases[] = {
        {1, 139, 1},
        {1, 140, 3},
        {0, 140, 2},
        {FRAME_VALUE_NOT_READY, 139, 0},  // none ready yet: the field stays a digit
        {FRAME_VALUE_NOT_READY, 140, 2},
    };
    for (const Case& c : cases) {
        frame_value = c.frame_value;
        Connect_Set_Server_Version(c.server_version);
        EXPECT_EQ(Run(19, ""), 0);
        EXPECT_EQ(s.m, c.m) << c.frame_value << " " << c.server_version;
    }
    // The answering function holds a reference to a local variable, so it has to be removed before
    // the test returns.
    screen_.Answer_Other_Sends({});
}

TEST_F(DeviceServiceTest, SessionOptionsApplyTimeoutsInRangeAndTheCipher) {
    Load("qvo_dm_provision=1\r\n");
    Connect_Set_Server_Version(126);
    // Keyboard 120 s, backlight 30 s, cipher 1; voice flag 1.
    EXPECT_EQ(Run(20, "0120~030~1~0~0~1~"), 0);
    EXPECT_EQ(Service_Keyboard_Timeout(), 120);
    EXPECT_EQ(Service_Backlight_Timeout(), 30);
    EXPECT_EQ(Crypt_Get_Mode(), 1);
    EXPECT_EQ(Config_Get_Int(CFG_KEYBOARD_TIMEOUT, 1), 120);
    EXPECT_TRUE(Posted(UWM_KEYBOARD_TIMEOUT_CHANGED, 120));
    EXPECT_TRUE(Logged("vv: server voice_enabled=1\r\n"));

    // Out of range: logged and kept as they were.
    EXPECT_EQ(Run(20, "3601~1000~0~0~0~"), 0);
    EXPECT_TRUE(Logged("out of range: set_dev_config, kybd-to=3601\r\n"));
    EXPECT_TRUE(Logged("out of range: set_dev_config, bklt-to=1000\r\n"));
    EXPECT_EQ(Service_Keyboard_Timeout(), 120);
    EXPECT_EQ(Service_Backlight_Timeout(), 30);
    EXPECT_EQ(Crypt_Get_Mode(), 0);

    // Without device configuration control nothing is applied.
    Load("");
    // The service still answers 0 when it ignores the options, so the proof is the timeout, which
    // stays 120 instead of becoming 200.
    EXPECT_EQ(Run(20, "0200~040~0~0~0~"), 0);
    EXPECT_EQ(Service_Keyboard_Timeout(), 120);
}

TEST_F(DeviceServiceTest, GuiModeNeedsTheCompanionDriver) {
    Connect_Set_Server_Version(126);
    // The fifth field asks for GUI mode. The missing driver is not an error to the server: the
    // answer is 0 and the mode stays off.
    EXPECT_EQ(Run(20, "0000~000~0~0~1~"), 0);
    EXPECT_FALSE(Client_Gui_Mode());
    EXPECT_TRUE(Logged("QVO driver not running - client GUI mode=off\r\n"));
}

TEST_F(DeviceServiceTest, DeviceCommands) {
    struct Case {
        int command;
        int status;
        const char* logged;  // nullptr: nothing to look for
        uint32_t posted;     // 0: nothing to look for
    };
    // There are two kinds of refusal: an unknown command answers 132, while a known but
    // unsupported one, such as 26 or 29, is logged and answers 0.
    const Case cases[] = {
        {8, 132, "unknown command, cmd=8\r\n", 0},
        {39, 132, "unknown command, cmd=39\r\n", 0},
        {0, 132, "unknown command, cmd=0\r\n", 0},
        {26, 0, "Unsupported ZelkoKeyboard, cmd=26\r\n", 0},
        {29, 0, "Unsupported ZelkoMenu, cmd=29\r\n", 0},
        {11, 0, nullptr, UWM_SCAN_READ_RESET},
        {13, 0, nullptr, UWM_QVOH_DRIVER_STOP},
        {14, 0, nullptr, 0x81B1},
        {21, 0, nullptr, 0x81B8},
        {22, 0, nullptr, UWM_TOUCH_KEYBOARD_SET},
        {7, 0, nullptr, UWM_CLIENT_DISCONNECT_EVENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Earlier messages are dropped first, so that a post from the previous command cannot
        // satisfy this one.
        port_.Take();
        EXPECT_EQ(Run(25, std::to_string(c.command) + "~"), c.status);
        if (c.logged != nullptr) {
            EXPECT_TRUE(Logged(c.logged));
        }
        if (c.posted != 0) {
            const std::vector<uint32_t> messages = port_.Messages();
            EXPECT_NE(std::find(messages.begin(), messages.end(), c.posted), messages.end());
        }
    }
}

TEST_F(DeviceServiceTest, RestartEndsAShowingMenuAndIsIgnoredInDemoMode) {
    Load("auto_connect=1\r\n");
    // A menu shows; the restart comes while its pick waits for the user, and ends it once.
    int32_t border = 0;
    ASSERT_EQ(Menu_Define(2, 5, 20, 40, 0, &border, "Pick"), 1);
    ASSERT_EQ(Menu_Add_Items(1, 2, "A,B", 3), 0);
    App_Idle_Flag = true;
    int status = -1;
    // The restart has to arrive while Menu_Show is waiting, so it is run from the pump. The pump
    // can step more than once, and the -1 in status keeps the command to a single run.
    pump_.on_step = [&] {
        if (status == -1) status = Run(25, "2~");
    };
    EXPECT_EQ(Menu_Show(1, 1, true, true), 0);
    EXPECT_EQ(status, 0);
    const std::string log = Log();
    EXPECT_NE(log.find("menu choice: aborted"), std::string::npos);
    // The first and last places of the text are the same, so the abort was logged exactly once.
    EXPECT_EQ(log.find("menu choice: aborted"), log.rfind("menu choice: aborted"));
    // The setting was loaded as 1; the restart turns it off.
    EXPECT_EQ(Config_Get_Int(CFG_AUTO_CONNECT, 1), 0);
    EXPECT_TRUE(Logged("device-cmd: RESTART client\r\n"));
    EXPECT_EQ(port_.Count(UWM_EXIT_CLIENT), 1u);

    ASSERT_EQ(Set_Demo_Mode(1), 0);
    // In demo mode both commands still answer 0, so the proof is that neither message is posted.
    EXPECT_EQ(Run(25, "3~"), 0);
    EXPECT_EQ(Run(25, "7~"), 0);
    EXPECT_EQ(port_.Count(UWM_EXIT_CLIENT_2), 0u);
    EXPECT_EQ(port_.Count(UWM_CLIENT_DISCONNECT_EVENT), 0u);
    // Demo mode is not part of this test's own objects, so it is switched off again for the tests
    // that follow.
    Set_Demo_Mode(0);
}

TEST_F(DeviceServiceTest, ReloadTakesTheFileAndAsksTheCursorMode) {
    const size_t asked_before = port_.Count(UWM_GET_FRAME_VALUE);
    home_.Write_File("quorvant.ini",
                     "[defaults]\r\nclient_session_port=0\r\nkeyboard_timeout=77\r\n");
    EXPECT_EQ(Run(25, "1~"), 0);
    EXPECT_EQ(Config_Working()->keyboard_timeout, 77);
    // The difference is compared because the frame value may have been asked for before the
    // reload.
    EXPECT_EQ(port_.Count(UWM_GET_FRAME_VALUE) - asked_before, 1u);
}

// An engine that switches when told to, noted on once switched.
class SwitchingScanner final : public ScannerEngine {
  public:
    // The flag belongs to the test, since the scanner module takes ownership of the engine. It
    // must outlive the engine.
    explicit SwitchingScanner(bool* on) : on_(on) {}
    int Enable() override {
        *on_ = true;
        return 0;
    }
    bool Is_On() override { return *on_; }

  private:
    bool* on_;
};

TEST_F(DeviceServiceTest, ScannerCommandsAnswerUnknownWhenTheScannerCannotSwitch) {
    Load("scanner_as_wedge=0\r\n");
    // Without a scanner engine nothing switches.
    EXPECT_EQ(Run(25, "10~"), 132);
    EXPECT_TRUE(Logged("device-cmd: SCANNER ON\r\n"));
    bool on = false;
    Scanner_Set_Engine(std::make_unique<SwitchingScanner>(&on));
    // Command 24 switches the scanner on and also leaves a request to switch it off, unlike a
    // plain on.
    EXPECT_EQ(Run(25, "24~"), 0);
    EXPECT_TRUE(on);
    EXPECT_TRUE(Scan_Off_Requested());
    // Off: already on, so it switches; 2 from the engine is unknown.
    EXPECT_EQ(Run(25, "9~"), 132);
    EXPECT_TRUE(Logged("device-cmd: SCANNER OFF\r\n"));
    // As a keyboard wedge the scanner is left alone.
    Load("scanner_as_wedge=1\r\n");
    // The same command answered 132 a moment ago; in wedge mode it answers 0 because the engine is
    // not asked.
    EXPECT_EQ(Run(25, "9~"), 0);
    // Lets go of the engine while the flag it points to still exists.
    Scanner_Reset();
}

TEST_F(DeviceServiceTest, TileCommandsRunTheirMnemonics) {
    // Show (after the view goes off, so it is drawn again), hide and toggle, through the
    // tiles' own state.
    Gui_Set_Tiles_Available(true);
    Gui_Set_Tiles_Shown(true);
    std::vector<bool> shown_as;
    for (const char* c : {"30~", "31~", "32~"}) {
        EXPECT_EQ(Run(25, c), 0);
        shown_as.push_back(Gui_Tiles_Shown());
    }
    // The order matters: 30 shows the tiles, 31 hides them, and 32 toggles from hidden back to
    // shown. Run after 30 instead, the toggle would hide them.
    EXPECT_EQ(shown_as, (std::vector<bool>{true, false, true}));
    Gui_State_Clear();
}

}  // namespace
