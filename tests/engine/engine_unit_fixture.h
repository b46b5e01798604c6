// A client-thread engine without a thread: mailboxes, wake-up event, log, settings, the
// display mailbox and a fake screen, a fake network adapter, ICMP and system actions, and
// the pending modules back at their defaults before and after each test. The network pump
// runs stopped and never sleeps, and its steps are counted; derived fixtures install the
// slots they watch.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/screen_state.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzlib.h"
#include "display/display_msg.h"
#include "engine/background_task.h"
#include "engine/client_run.h"
#include "engine/client_start.h"
#include "engine/client_thread.h"
#include "engine/device.h"
#include "engine/echo_run.h"
#include "engine/mnemonics.h"
#include "engine/scan_send.h"
#include "network/connect.h"
#include "network/net_pump.h"
#include "network/net_start.h"
#include "network/session_end.h"
#include "network/tftp_daemon.h"
#include "platform/icmp.h"
#include "platform/net_adapters.h"
#include "platform/system_actions.h"
#include "support/fake_clock.h"
#include "support/fake_screen.h"
#include "support/fresh_mailboxes.h"
#include "support/logged_test.h"
#include "support/pump_step_link.h"
#include "support/recording_window_port.h"

class EngineUnitTest : public LoggedIniTest {
  protected:
    void SetUp() override {
        CreateEVent();
        LoggedIniTest::SetUp();
        Win_Create_Display_Mbx();
        Screen_Set_Last_Row(23);
        Screen_Set_Last_Col(79);
        Screen_Set_Session_Rows(24);
        Screen_Set_Session_Cols(80);

        NetAdapterInfo adapter;
        adapter.name = "wlan0";
        adapter.address = 0x0A01024D;  // 10.1.2.77
        adapter.netmask = 0xFFFFFF00;
        adapter.has_mac = true;
        adapters_.Set_Adapters({adapter});
        Platform_Set_Net_Adapters(&adapters_);
        Platform_Set_Icmp(&icmp_);
        Platform_Set_System_Actions(&actions_);

        pump_.on_step = [this] { ++pumps_; };
        Set_Engine_Link(&pump_);
        Net_Set_State(NET_STATE_STOPPED);
        Load("");
        Client_Record_Reset();
        Connect_Set_Disconnect_Code(DISCONNECT_NONE);
        Echo_Test_Set_State(ECHO_TEST_IDLE);
        Client_Set_State(CLIENT_IDLE);
    }

    void TearDown() override {
        Client_Run_Set_Observer({});
        Client_Set_State(CLIENT_IDLE);
        Echo_Test_Set_State(ECHO_TEST_IDLE);
        Connect_Set_Disconnect_Code(DISCONNECT_NONE);
        User_Disconnect_Flag = false;
        Session_Switch_Pending = false;
        App_Idle_Flag = false;
        Beep_Set_Muted(false);
        Client_Record_Reset();
        Device_Timer_Stop();
        Tftpd_Stop();
        Tftpd_Set_Observer({});
        Net_Stop();
        if (Device_Is_Started()) Device_Stop();
        Win_Delete_Display_Mbx();
        Platform_Set_System_Actions(nullptr);
        Platform_Set_Icmp(nullptr);
        Platform_Set_Net_Adapters(nullptr);
        Set_Engine_Link(nullptr);
        Mnemonic_Seams() = MnemonicSeams{};
        Scan_Send_Seams() = ScanSendSeams{};
        Background_Task_Seams() = BackgroundTaskSeams{};
        LoggedIniTest::TearDown();
    }

    // Settings the file leaves out fall back to their defaults.
    void Load(const std::string& lines) {
        Config_Reset_Memory();
        home_.Write_File("quorvant.ini",
                         "[defaults]\r\nclient_session_port=0\r\nclient_query_port=0\r\n"
                         "tftp_port=0\r\narp_port=0\r\n" +
                             lines);
        ASSERT_EQ(Config_Load_All(0), 0);
    }

    // A connection list of one connection (to 10.1.2.3) in use, lines loaded with it.
    void Load_With_Connection_List(const std::string& lines) {
        home_.Write_File("connections.ini",
                         "[connection1]\r\nname=Host\r\nserver=10.1.2.3\r\nport=3006\r\n");
        Load(lines + "max_connections=1\r\n");
        ASSERT_EQ(Connections_Load(0), 0);
        ASSERT_EQ(Connections_In_Use(), 1);
    }

    void Note(const std::string& event) { events_.push_back(event); }

    FreshMailboxes mailboxes_;
    FakeClock clock_;
    RecordingWindowPort port_;
    FakeScreen screen_{port_};
    FakeNetAdapters adapters_;
    FakeIcmpEcho icmp_;
    RecordingSystemActions actions_;
    PumpStepLink pump_;
    int pumps_ = 0;
    std::vector<std::string> events_;
};
