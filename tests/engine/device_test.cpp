// Device start and stop, the guards, the statistics lines and the echo test's counters.
#include "engine/device.h"
#include "network/net_start.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/mailbox.h"
#include "basecode/settings_table.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzwinapi.h"
#include "engine/echo_run.h"
#include "engine/host_menus.h"
#include "engine/keyboard_task.h"
#include "engine/mnemonics.h"
#include "engine/mouse_task.h"
#include "network/session_block.h"
#include "network/tftp_daemon.h"
#include "platform/device_identity.h"
#include "platform/device_registry.h"
#include "platform/ui_messages.h"
#include "support/fake_clock.h"
#include "support/fresh_mailboxes.h"
#include "support/logged_test.h"
#include "support/recording_window_port.h"
#include "support/test_device_platform.h"

namespace {

class DeviceTest : public LoggedIniTest {
  protected:
    void SetUp() override {
        LoggedIniTest::SetUp();
        // After the logger, so that it holds none of the mailboxes these tests count.
        mailboxes_.emplace();
    }
    void TearDown() override {
        Tftpd_Set_Observer({});
        Device_Stop();
        Device_Set_Type("");
        // The start test's seams hold its locals.
        Host_Menu_Seams() = HostMenuSeams{};
        Keyboard_Task_Seams() = KeyboardTaskSeams{};
        Mouse_Task_Seams() = MouseTaskSeams{};
        Mnemonic_Seams() = MnemonicSeams{};
        mailboxes_.reset();
        LoggedIniTest::TearDown();
    }
    void Load(const std::string& lines) {
        home_.Write_File("quorvant.ini", "[settings]\n" + lines);
        ASSERT_EQ(Config_Load_All(0), 0);
    }
    std::optional<FreshMailboxes> mailboxes_;
    FakeClock clock_;
    RecordingWindowPort port_;
};

TEST_F(DeviceTest, StartRunsModulesInOrderAndStopUndoesIt) {
    std::vector<std::string> calls;
    TestDevicePlatform device;
    auto note = [&calls](const char* name) {
        return [&calls, name] {
            calls.push_back(name);
            return 0;
        };
    };
    device.radio_init = [&calls] { calls.push_back("radio"); };
    Tftpd_Set_Observer([&calls](const std::string& call) {
        if (call == "init") calls.push_back("tftp");
    });
    Host_Menu_Seams().init = note("menu");
    Keyboard_Task_Seams().init = note("keyb");
    Mouse_Task_Seams().init = note("mouse");
    Mnemonic_Seams().init = note("mnemonic");
    device.os_major_version = [] { return 0; };  // the system will not say

    ASSERT_EQ(Device_Start(), 0);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"radio", "tftp", "menu", "keyb", "mouse", "mnemonic"}));
    // The scanner's wedge settings are logged at device start (the wedge is on by default).
    EXPECT_TRUE(Logged("--- Scanner-As-Wedge Settings ---"));
    EXPECT_TRUE(Logged("------- radio init -------"));
    EXPECT_TRUE(Logged("status: always-in-range\r\n"));
    EXPECT_TRUE(Device_Is_Started());
    ASSERT_NE(Session_Block(), nullptr);
    const InputMailboxes boxes = Win_Get_Input_Mailboxes();
    for (Mailbox* mbx :
         {boxes.key, boxes.scanner, boxes.mouse, boxes.mnemonic, Device_Background_Mailbox()})
        EXPECT_NE(mbx, nullptr);
    // They carry the user's input: each still gets a buffer when a flood has left only the
    // reserve.
    Mailbox* flood = nullptr;
    ASSERT_EQ(Mbx_Create(&flood), 0);
    while (Mbx_Send_Msg(flood, "d", 1, 0) == 0) {
    }
    for (Mailbox* mbx :
         {boxes.key, boxes.scanner, boxes.mouse, boxes.mnemonic, Device_Background_Mailbox()}) {
        EXPECT_EQ(Mbx_Send_Msg(mbx, "i", 1, 0), 0);
        Mbx_Flush_Mail_Box(mbx);
    }
    Mbx_Delete(flood);
    EXPECT_EQ(Device_Get_Flag(), 1);
    EXPECT_EQ(Net_Get_Next_Stats_Time(), 0u);  // cleared: the first tick starts the period
    EXPECT_EQ(port_.Count(UWM_SAVE_SESSION_NUMBER), 1u);
    EXPECT_TRUE(Logged("------- device info -------"));
    EXPECT_TRUE(Logged("device_type=QVWIN_DSK\r\n"));
    EXPECT_TRUE(Logged("OS platform version=3\r\n"));
    EXPECT_TRUE(Logged("[echotest]"));

    Device_Timer_Start();
    Device_Stop();
    EXPECT_FALSE(Device_Is_Started());
    EXPECT_EQ(Session_Block(), nullptr);
    EXPECT_EQ(Win_Get_Input_Mailboxes().key, nullptr);
    EXPECT_EQ(Device_Background_Mailbox(), nullptr);
    // Every mailbox was given back: all fifteen can be made again.
    std::vector<Mailbox*> made(MBX_COUNT);
    for (Mailbox*& mbx : made)
        EXPECT_EQ(Mbx_Create(&mbx), 0);
    for (Mailbox* mbx : made)
        Mbx_Delete(mbx);
    // The tick thread was joined: no tick comes any more.
    Timer_Take_Tick_Flag();
    clock_.Advance_Ms(500);
    EXPECT_FALSE(Timer_Take_Tick_Flag());
    EXPECT_FALSE(Logged("safety-mark"));
}

TEST_F(DeviceTest, ADeviceWithoutAUidTakesTheConfiguredOneOrGeneratesIt) {
    struct Case {
        const char* configured;
        const char* stored_before;  // "" for none
        const char* stored_after;   // "" for none; "*" for a generated one
    };
    const Case cases[] = {
        {"0A0B0C0D0E0F", "", "0A0B0C0D0E0F"},
        {"DISABLED", "", ""},
        {"[random_uid]", "", "*"},
        {"0A0B0C0D0E0F", "112233445566", "112233445566"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured);
        Load(std::string("uid_override=") + c.configured + "\n");
        Devreg_Get_Uid(nullptr);  // makes the value, unset, when it is missing
        ASSERT_TRUE(
            Devreg_Write_Uid(*c.stored_before != '\0' ? c.stored_before : Devreg_Uid_Unset));
        ASSERT_EQ(Device_Start(), 0);
        std::string stored;
        Devreg_Get_Uid(&stored);
        char configured[64] = {};
        Config_Get_String(CFG_UID_OVERRIDE, configured, sizeof(configured));
        if (std::strcmp(c.stored_after, "*") == 0) {
            // The generated UID is stored and kept as the configured one.
            EXPECT_EQ(stored.size(), 12u);
            EXPECT_EQ(stored, configured);
            EXPECT_TRUE(Logged("UID generation succeeded="));
        } else {
            EXPECT_EQ(stored, c.stored_after);
        }
        Device_Stop();
    }
}

TEST_F(DeviceTest, MailboxThatCannotBeMadeIsLoggedAndLeftOut) {
    std::vector<Mailbox*> taken(MBX_COUNT - 2);
    for (Mailbox*& mbx : taken)
        ASSERT_EQ(Mbx_Create(&mbx), 0);
    ASSERT_EQ(Device_Start(), 0);
    EXPECT_NE(Win_Get_Input_Mailboxes().scanner, nullptr);
    EXPECT_EQ(Win_Get_Input_Mailboxes().mouse, nullptr);
    EXPECT_TRUE(Logged("mouse Mbx_Create()"));
    EXPECT_TRUE(Logged("background Mbx_Create()"));
    Device_Stop();
    for (Mailbox* mbx : taken)
        Mbx_Delete(mbx);
}

TEST_F(DeviceTest, DamagedGuardIsReported) {
    ASSERT_EQ(Device_Start(), 0);
    EXPECT_EQ(Device_Check_Safety_Marks(__FILE__, __LINE__), 0);
    Session_Block()->guard_tx_buf.mark[0] = 0;
    EXPECT_EQ(Device_Check_Safety_Marks(__FILE__, __LINE__), 1);
    EXPECT_TRUE(Logged("err: CM safety-mark(6) - [tx-buf]"));
    Session_Block()->guard_tx_buf.mark[0] = SESSION_GUARD_MARK;

    // Past the end of the daemon's send buffer, into its guard.
    Session_Block()->tftp_block[TFTP_RECEIVE_BYTES + sizeof(SessionGuard) + TFTP_PACKET_MAX_BYTES] =
        0;
    Device_Stop();  // reports, and frees all the same
    EXPECT_TRUE(Logged("err: TFTPD safety-mark(1)"));
    EXPECT_EQ(Session_Block(), nullptr);
}

TEST_F(DeviceTest, TypeNameIsUpperCasedAndKept) {
    char name[20];
    EXPECT_STREQ(Device_Get_Type_Name(name, sizeof(name), 1, 0), "QVWIN_DSK");
    Device_Set_Type("hand-held");
    EXPECT_STREQ(Device_Get_Type_Name(name, sizeof(name), 1, 1), "HAND-HELD");
    EXPECT_STREQ(Device_Get_Type_Name(name, sizeof(name), 1, 1), "HAND-HELD");  // kept
}

// The offline screen's label (the window thread, without reload) and the start (the client
// thread, with it) may ask for the type in either order: the device name is loaded once
// either way, and the label never waits for the start's question to the frame.
TEST_F(DeviceTest, TheDeviceNameIsLoadedOnceWhicheverCallerComesFirst) {
    for (const bool label_first : {true, false}) {
        SCOPED_TRACE(label_first ? "the label first" : "the start first");
        Device_Set_Type("");
        port_.Take();
        const size_t log_before = Log().size();
        Load("device_name=dock5\n");
        const auto draw_label = [] {
            char label[64] = {};
            EXPECT_STREQ(Device_Get_Type_Name(label, sizeof(label), 0, 0), "QVWIN_DSK");
        };
        if (label_first) draw_label();
        ASSERT_EQ(Device_Start(), 0);
        if (!label_first) draw_label();
        char again[20] = {};
        EXPECT_STREQ(Device_Get_Type_Name(again, sizeof(again), 1, 1), "QVWIN_DSK");
        EXPECT_EQ(Platform_Device_Name(), "DOCK5");
        EXPECT_EQ(port_.Count(UWM_SET_DEVICE_NAME), 1u);
        const std::string logged = Log().substr(log_before);
        const size_t first = logged.find("device_name=DOCK5\r\n");
        EXPECT_NE(first, std::string::npos) << logged;
        EXPECT_EQ(logged.find("device_name=DOCK5\r\n", first + 1), std::string::npos) << logged;
        Device_Stop();
    }

    // The start's question waits on the frame while the window thread draws its label.
    Device_Set_Type("");
    port_.Take();
    Config_Reset_Memory();
    Load("");
    std::future<std::string> label;
    port_.Set_Send_Handler(
        [&label](WindowTarget, uint32_t msg, WPARAM wparam, LPARAM, WindowPayload*) -> LRESULT {
            if (msg != UWM_GET_DEVICE_NAME) return 0;
            label = std::async(std::launch::async, [] {
                char text[64] = {};
                return std::string(Device_Get_Type_Name(text, sizeof(text), 0, 0));
            });
            EXPECT_EQ(label.wait_for(std::chrono::seconds(30)), std::future_status::ready);
            std::strncpy(reinterpret_cast<char*>(wparam), "front2", 12);
            return 0;
        });
    ASSERT_EQ(Device_Start(), 0);
    port_.Set_Send_Handler({});
    ASSERT_TRUE(label.valid());
    EXPECT_EQ(label.get(), "QVWIN_DSK");
    EXPECT_EQ(Platform_Device_Name(), "FRONT2");
    EXPECT_EQ(port_.Count(UWM_GET_DEVICE_NAME), 1u);
}

TEST_F(DeviceTest, StatsPrintLines) {
    Stats_Reset();
    Stats_Count_Ims();
    Stats_Count_Oos();
    Stats_Count_Oos();
    Stats_Count_Oor();
    Stats_Count_Skf();
    Stats_Count_Idl();
    Stats_Count_Evt();
    Stats_Print();
    EXPECT_TRUE(Logged("------- stats -------\r\n"));
    EXPECT_TRUE(Logged("snt=0, rcv=0, syn=0, ims=1\r\n"));
    EXPECT_TRUE(Logged("dup=0, osq=0, oos=2, oor=1\r\n"));
    EXPECT_TRUE(Logged("rtx=0, txf=0, skf=1, mxr=0\r\n"));
    EXPECT_TRUE(Logged("idl=1, evt=1\r\n"));
    Stats_Reset();
    const SessionStats s = Stats_Get();
    EXPECT_EQ(s.ims + s.oos + s.oor + s.skf + s.idl + s.evt, 0u);
    EXPECT_EQ(Device_Get_Cell_Count(), 0);
    Device_Set_Cell_Count(0x118, 0x150);  // low bytes 24 and 80
    EXPECT_EQ(Device_Get_Cell_Count(), 24 * 80);
}

TEST_F(DeviceTest, EchoRatesTable) {
    const struct {
        uint32_t rate, ticks;
    } rows[] = {{1, 10}, {2, 5},  {3, 3},  {4, 3},  {5, 2},  {7, 2},
                {8, 1},  {12, 1}, {13, 1}, {19, 1}, {20, 0}, {99, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(Echo_Interval_Ticks(row.rate), row.ticks) << row.rate;
}

TEST_F(DeviceTest, EchoInitLogsSettingsAndClampsSize) {
    Load("echo_size=5000\necho_count=20000\necho_txrate=20\n");
    Echo_Init();
    // 1015 bytes of room less "AT~" 5 digits "~" 8 hex "~".
    EXPECT_EQ(Echo_Get_Settings().size, 1015u - 18u);
    EXPECT_EQ(Echo_Get_Interval_Ticks(), 0u);
    EXPECT_TRUE(Logged("echo_size=997\r\n"));
    EXPECT_TRUE(Logged("echo_count=20000\r\n") && Logged("echo_txrate=20\r\n"));
    EXPECT_EQ(Echo_Max_Pad_Bytes(200), 1015u - 17u);
}

TEST_F(DeviceTest, EchoRoundTripBucketsAndAverages) {
    Echo_Clear_Counters();
    // Each answer carries the stamp a record sent now would carry; the clock then moves.
    const uint32_t trips[] = {2, 3, 5, 6, 1};
    for (uint32_t trip : trips) {
        char reply[32];
        std::snprintf(reply, sizeof(reply), "0001~%08X~", Timer_Get_Ticks() + 1);
        for (uint32_t i = 0; i < trip; ++i)
            Timer_Advance_Tick();
        Echo_Service_Reply(reply, std::strlen(reply));
    }
    const EchoCounters c = Echo_Get_Counters();
    EXPECT_EQ(c.rt1, 2u);
    EXPECT_EQ(c.rt2, 2u);
    EXPECT_EQ(c.rt3, 1u);
    EXPECT_EQ(c.answers, 5u);
    EXPECT_EQ(Echo_Total_Average(), 17u / 5u);
    EXPECT_EQ(Echo_Second_Average(), 17u / 5u);
    Echo_Next_Second();
    EXPECT_EQ(Echo_Second_Average(), 0u);
    EXPECT_EQ(Echo_Get_Counters().seconds, 1u);
    Echo_Service_Reply("0001", 4);  // no tick field
    EXPECT_EQ(Echo_Get_Counters().answers, 5u);
}

}  // namespace
