// Mnemonics carried out against a peer on 127.0.0.1 that takes what is sent, with the window
// side recorded: host keys and keys as records, client actions as the frame's messages, the
// device UID and default settings, and the task that sends the queued ones.
#include "engine/mnemonics.h"
#include "display/gui_items.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/engine_state.h"
#include "basecode/input_order.h"
#include "basecode/mailbox.h"
#include "basecode/session_identity.h"
#include "basecode/settings_table.h"
#include "basecode/wkzwinapi.h"
#include "display/display_msg.h"
#include "engine/service_device.h"
#include "network/packet_transport.h"
#include "network/session_end.h"
#include "network/tile_commands.h"
#include "platform/device_registry.h"
#include "platform/profile_store.h"
#include "platform/serial_port.h"
#include "platform/ui_messages.h"
#include "printer/printer.h"
#include "support/extra_input_mailbox.h"
#include "support/recording_neighbours.h"
#include "support/test_peer.h"

namespace {

class MnemonicsTest : public NetTest {
  protected:
    MnemonicsTest() { display_ = true; }
    void SetUp() override {
        NetTest::SetUp();
        ASSERT_EQ(Mbx_Create(&box_), 0);
        InputMailboxes boxes;
        boxes.mnemonic = box_;
        Win_Set_Input_Mailboxes(boxes);
        // What an earlier test's task said of its mailbox lapses with its pass.
        Input_Order_Next_Pass();
        Connect(peer_);
        Net_Set_Reliable(1);
        Connect_Set_Status_Observer(
            [this](int phase, int code) { hooks_.emplace_back(phase, code); });
    }
    void TearDown() override {
        Connect_Set_Status_Observer({});
        Connect_Set_Disconnect_Reason(DISCONNECT_REASON_NONE);
        Client_Set_Connected(false);
        Client_Set_State(CLIENT_IDLE);
        Set_Demo_Mode(0);
        Mnemonic_Seams() = MnemonicSeams{};
        Win_Set_Input_Mailboxes(InputMailboxes{});
        Mbx_Delete(box_);
        NetTest::TearDown();
    }
    // The records the peer took since the last call.
    std::vector<std::string> Sent() {
        Net_Transmit_Unsent();  // as the pump does
        Flush_Transport();
        return peer_.Accept_Data();
    }
    // The frame's messages posted since the last call (display announcements left out).
    std::vector<RecordedMessage> Posted() {
        std::vector<RecordedMessage> posted;
        for (RecordedMessage& m : port_->Take())
            if (m.msg != UWM_DISPLAY_MSG) posted.push_back(std::move(m));
        return posted;
    }
    std::string Setting(int row) {
        char text[256] = {};
        Config_Get_String(row, text, sizeof(text));
        return text;
    }
    // Fills the transmit window with keys: until no more user input fits, or with reply, until
    // no reply would.
    void Fill_Window(bool reply = false) {
        for (int sent = 0; (reply ? Net_Tx_Has_Reply_Room() : Net_Tx_Has_Room()) && sent < 1000;
             ++sent)
            ASSERT_EQ(Net_Send_Data("AC~x~", 5), 0);
        Sent();
    }
    // The peer acknowledges everything sent.
    void Acknowledge_All() {
        ASSERT_TRUE(peer_.Send_Data("S1"));
        ASSERT_TRUE(Net_Receive_Step().taken);
    }
    // What the task's next passes sent.
    std::vector<std::string> Sent_By_Task(int passes) {
        std::vector<std::string> sent;
        for (int pass = 0; pass < passes; ++pass) {
            Mnemonic_Task();
            for (std::string& r : Sent())
                sent.push_back(std::move(r));
        }
        return sent;
    }
    void Queue(int32_t code, const char* name = "", uint32_t argument = 0) {
        MnemonicRecord m{};
        m.code = code;
        m.argument = argument;
        std::snprintf(m.name, sizeof(m.name), "%s", name);
        ASSERT_EQ(Win_Send_Mnemonic(m), 0);
    }

    TestPeer peer_;
    Mailbox* box_ = nullptr;
    std::vector<std::pair<int, int>> hooks_;
};

TEST_F(MnemonicsTest, HostKeysNameThemselvesToTheHost) {
    struct Case {
        int code;
        const char* record;
    };
    const Case cases[] = {
        {1, "AH~11~[backspace]~"},
        {MNEMONIC_PF1, "AH~05~[pf1]~"},
        {MNEMONIC_QUORVANTEL_MENU, "AH~17~[quorvantel menu]~"},
        {MNEMONIC_RENEGOTIATE, "AH~13~[renegotiate]~"},
        {MNEMONIC_SWITCH_FONT, "AH~13~[switch_font]~"},
        {MNEMONIC_OSK, "AH~05~[OSK]~"},
        {MNEMONIC_MOUSE, "AH~13~[mouse XX,XX]~"},
        {MNEMONIC_CONNECTION1, "AH~13~[connection1]~"},
        {MNEMONIC_NEXT_CONNECTION, "AH~17~[next_connection]~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(Mnemonic_Execute(c.code, nullptr), 0);
        EXPECT_EQ(Sent(), std::vector<std::string>{c.record});
    }
    EXPECT_TRUE(Posted().empty());
}

TEST_F(MnemonicsTest, CodesNotCarriedOutHereChangeNothing) {
    for (int code : std::initializer_list<int>{
             0, -1, MNEMONIC_UNKNOWN, 1000, MNEMONIC_HIDE, MNEMONIC_DISABLED, MNEMONIC_CLIP_COPY,
             MNEMONIC_CLIP_PASTE, MNEMONIC_REPRINT, MNEMONIC_RECONNECT}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Mnemonic_Execute(code, "[key=41410C]"), 1);
    }
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(Posted().empty());
}

TEST_F(MnemonicsTest, KeyMnemonicSendsAKeyRecordOnlyForAWellFormedKey) {
    EXPECT_EQ(Mnemonic_Execute(MNEMONIC_KEY, "[key=41410C]"), 0);
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The cipher is off: the scramble fills only the slot.
    EXPECT_EQ(sent[0].size(), 12u);
    EXPECT_EQ(sent[0].substr(0, 10), "AC~41410C~");
    EXPECT_EQ(sent[0][11], '~');

    for (const char* bad :
         {"[key=41]", "[key=4141ZZ]", "[key=41410C)", "[kez=41410C]", "[key=41410C]]"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Mnemonic_Execute(MNEMONIC_KEY, bad), 1);
        EXPECT_TRUE(Logged(std::string("err: malformed key mnemonic=[") + bad + "]\r\n"));
    }
    EXPECT_EQ(Mnemonic_Execute(MNEMONIC_KEY, nullptr), 1);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(MnemonicsTest, ClientActionsPostTheFramesMessages) {
    struct Case {
        int code;
        uint32_t msg;
        WPARAM wparam;
        LPARAM lparam;
    };
    const Case cases[] = {
        {MNEMONIC_TOGGLE_SIP, WM_COMMAND, ID_TOUCH_KEYBOARD, 0},
        {MNEMONIC_DISCONNECT_DEVICE, WM_COMMAND, ID_DISCONNECT, 0},
        {MNEMONIC_MINIMIZE_CLIENT, UWM_SHOW_SCREEN, 0, 0x10000},
        {MNEMONIC_EXECUTE_PROGRAM, UWM_EXECUTE_ACTION, 0, 0},
        {MNEMONIC_DECREASE_FONT, UWM_FONT_SMALLER, 0, 0},
        {MNEMONIC_INCREASE_FONT, UWM_FONT_LARGER, 0, 0},
        {MNEMONIC_SOFT_TRIGGER, UWM_SCAN_READ_RESET, 1, 0},
        {MNEMONIC_EXIT_CLIENT, UWM_EXIT_REQUEST, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Mnemonic_Execute(c.code, nullptr), 0);
        const std::vector<RecordedMessage> posted = Posted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_FALSE(posted[0].sent) << "the frame is never waited for";
        EXPECT_EQ(posted[0].target, WindowTarget::MainFrame);
        EXPECT_EQ(posted[0].msg, c.msg);
        EXPECT_EQ(posted[0].wparam, c.wparam);
        EXPECT_EQ(posted[0].lparam, c.lparam);
    }
    EXPECT_EQ(Connect_Get_Disconnect_Reason(), DISCONNECT_REASON_DEVICE);
    EXPECT_TRUE(Logged("Exit Client Mnemonic has been received\r\n"));

    EXPECT_EQ(Mnemonic_Execute(MNEMONIC_PICTURE, nullptr), 0);
    EXPECT_EQ(hooks_, (std::vector<std::pair<int, int>>{{17, 34}}));
    EXPECT_TRUE(Posted().empty());
    EXPECT_TRUE(Sent().empty());
}

TEST_F(MnemonicsTest, RestartRebootAndColdBootEndOnlyASessionThatRuns) {
    struct Case {
        const char* name;
        int code;
        bool connected;
        int state;
        bool ends_session;  // status hook (4, reason) and auto_connect set
        int reason;
        uint32_t msg;
    };
    const Case cases[] = {
        {"restart offline", MNEMONIC_RESTART, false, CLIENT_OFFLINE, false, 0, UWM_EXIT_CLIENT},
        {"restart", MNEMONIC_RESTART, true, CLIENT_SESSION, true, 11, UWM_EXIT_CLIENT},
        {"reboot", MNEMONIC_REBOOT, true, CLIENT_SESSION, true, 26, UWM_EXIT_CLIENT_2},
        {"cold boot outside a session", MNEMONIC_COLDBOOT, true, CLIENT_OFFLINE, false, 0,
         UWM_POWER_OFF},
        {"cold boot", MNEMONIC_COLDBOOT, false, CLIENT_SESSION, true, 26, UWM_POWER_OFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load_Settings(settings_);
        hooks_.clear();
        Client_Set_Connected(c.connected);
        Client_Set_State(c.state);
        EXPECT_EQ(Mnemonic_Execute(c.code, nullptr), 0);
        const std::vector<RecordedMessage> posted = Posted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].msg, c.msg);
        if (c.ends_session) {
            EXPECT_EQ(hooks_, (std::vector<std::pair<int, int>>{{4, c.reason}}));
            EXPECT_EQ(Config_Get_Int(CFG_AUTO_CONNECT, 1), 1);
        } else {
            EXPECT_TRUE(hooks_.empty());
            EXPECT_EQ(Config_Get_Int(CFG_AUTO_CONNECT, 1), 0);
        }
    }
}

TEST_F(MnemonicsTest, SessionSwitchNeedsTheServersFlagOrAConnectionList) {
    EXPECT_EQ(Mnemonic_Execute(MNEMONIC_SWITCH_SESSION, nullptr), 1);
    EXPECT_TRUE(Posted().empty());

    // The server's session options turn the session indicator on.
    ServiceEntry options;
    options.fields.emplace<ServiceSessionOptions>().session_indicator = 1;
    ServiceResult result{};
    Service_Session_Options(20, options, result);
    ASSERT_NE(Service_Session_Indicator(), 0);
    EXPECT_EQ(Mnemonic_Execute(MNEMONIC_SWITCH_SESSION, nullptr), 0);
    EXPECT_EQ(port_->Commands(), std::vector<uint32_t>{ID_SWITCH_SESSION});
    Posted();

    options.fields.emplace<ServiceSessionOptions>().session_indicator = 0;
    Service_Session_Options(20, options, result);
    home_.Write_File("connections.ini",
                     "[connection1]\r\nname=Host\r\nserver=10.1.2.3\r\nport=3006\r\n");
    Load_Settings(settings_ + "max_connections=1\r\n");
    ASSERT_EQ(Connections_Load(0), 0);
    EXPECT_EQ(Mnemonic_Execute(MNEMONIC_SWITCH_SESSION, nullptr), 0);
    EXPECT_EQ(port_->Commands(), std::vector<uint32_t>{ID_SWITCH_SESSION});
}

TEST_F(MnemonicsTest, TilesChangeOnlyWhenAvailableAndRedrawWhenTheyDo) {
    struct Case {
        const char* name;
        bool available;
        bool shown_before;
        int code;
        bool shown_after;
        bool redrawn;
    };
    const Case cases[] = {
        {"none available", false, false, MNEMONIC_TILE_SHOW, false, false},
        {"show when shown", true, true, MNEMONIC_TILE_SHOW, true, false},
        {"show", true, false, MNEMONIC_TILE_SHOW, true, true},
        {"hide when hidden", true, false, MNEMONIC_TILE_HIDE, false, false},
        {"hide", true, true, MNEMONIC_TILE_HIDE, false, true},
        {"toggle on", true, false, MNEMONIC_TILE_TOGGLE, true, true},
        {"toggle off", true, true, MNEMONIC_TILE_TOGGLE, false, true},
        {"toggle, none available", false, true, MNEMONIC_TILE_TOGGLE, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gui_Set_Tiles_Available(c.available);
        Gui_Set_Tiles_Shown(c.shown_before);
        EXPECT_EQ(Mnemonic_Execute(c.code, nullptr), 0);
        EXPECT_EQ(Gui_Tiles_Shown(), c.shown_after);
        size_t redraws = 0;
        for (const RecordedMessage& m : port_->Take())
            if (m.msg == UWM_DISPLAY_MSG && m.wparam == DISPLAY_MSG_GUI_REDRAW_OFF) ++redraws;
        EXPECT_EQ(redraws, c.redrawn ? 1u : 0u);
    }
}

TEST_F(MnemonicsTest, ResetUidStoresTheUnsetUidAndDisablesATwelveCharacterOverride) {
    // The device registry writes the UID only over a value it already has.
    constexpr const char* Kept_Uid = "001B2C3D4E5F";
    struct Case {
        const char* name;
        bool store_works;
        const char* override_before;
        int result;
        const char* override_after;
    };
    const Case cases[] = {
        {"the registry refuses", false, "0123456789AB", 1, "0123456789AB"},
        {"twelve characters", true, "0123456789AB", 0, "DISABLED"},
        {"thirteen characters", true, "0123456789ABC", 0, "0123456789ABC"},
        {"already disabled", true, "DISABLED", 0, "DISABLED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load_Settings(settings_ + "uid_override=" + c.override_before + "\r\n");
        if (c.store_works) {
            Profile_Write_String("Settings", Devreg_Uid_Value, Kept_Uid);
        } else {
            Profile_Delete_Entry("Settings", Devreg_Uid_Value);
        }
        EXPECT_EQ(Mnemonic_Execute(MNEMONIC_RESET_UID, nullptr), c.result);
        EXPECT_EQ(Setting(CFG_UID_OVERRIDE), c.override_after);
        EXPECT_EQ(Profile_Get_String("Settings", Devreg_Uid_Value, ""),
                  c.store_works ? "A0DEADBEEF0D" : "");
    }
}

TEST_F(MnemonicsTest, RandomUidIsThreeGroupsFromTheirRange) {
    EXPECT_EQ(Mnemonic_Execute(MNEMONIC_RANDOM_UID, nullptr), 0);
    const std::string uid = Setting(CFG_UID_OVERRIDE);
    ASSERT_TRUE(std::regex_match(uid, std::regex("([1-7][0-9A-F]{3}){3}"))) << uid;
    for (int group = 0; group < 3; ++group)
        EXPECT_LE(std::stoul(uid.substr(group * 4, 4), nullptr, 16), 0x7FFEu) << uid;
    EXPECT_TRUE(Logged("UID generation succeeded=" + uid + "\r\n"));

    // Draws outside 0x1000..0x7FFE are drawn again; the top bit is not part of a draw.
    std::vector<uint16_t> draws = {0x0FFF, 0x1000, 0x7FFF, 0xFFFF, 0x7FFE, 0x8123, 0xABCD};
    size_t next = 0;
    Mnemonic_Seams().random = [&](void* out, size_t count) {
        if (count != sizeof(uint16_t) || next >= draws.size()) return false;
        std::memcpy(out, &draws[next++], count);
        return true;
    };
    EXPECT_EQ(Mnemonic_Random_Uid(), "10007FFE2BCD");

    // Ten bad draws leave a group empty; a failing source too: nothing is written.
    draws.assign(30, 0x0123);
    for (bool source_fails : {false, true}) {
        SCOPED_TRACE(source_fails);
        next = source_fails ? draws.size() : 0;
        EXPECT_EQ(Mnemonic_Execute(MNEMONIC_RANDOM_UID, nullptr), 1);
        EXPECT_EQ(Setting(CFG_UID_OVERRIDE), uid);
    }
    EXPECT_TRUE(Logged("UID generation failed\r\n"));
}

TEST_F(MnemonicsTest, DefaultSettingsLeaveOnlyTheHostAddress) {
    Load_Settings("host_port=4000\r\ndevice_name=DOCK\r\n[echotest]\r\necho_count=9\r\n");
    Set_Demo_Mode(1);
    EXPECT_EQ(Mnemonic_Execute(MNEMONIC_DEFAULT_SETTINGS, nullptr), 0);
    EXPECT_NE(home_.Read_File("quorvant.ini").find("device_name=DOCK"), std::string::npos)
        << "demo mode keeps the user's settings";
    Set_Demo_Mode(0);

    EXPECT_EQ(Mnemonic_Execute(MNEMONIC_DEFAULT_SETTINGS, nullptr), 0);
    const std::string ini = home_.Read_File("quorvant.ini");
    EXPECT_NE(ini.find("host_ip=0.0.0.0\r\n"), std::string::npos) << ini;
    for (const char* gone : {"4000", "DOCK", "echo_count"})
        EXPECT_EQ(ini.find(gone), std::string::npos) << ini;
    Config_Reset_Memory();  // as a start does
    ASSERT_EQ(Config_Load_All(0), 0);
    EXPECT_EQ(Config_Working()->host_port, 3006);
    EXPECT_EQ(Config_Working()->device_name, Config_Row(CFG_DEVICE_NAME)->default_text);
}

TEST_F(MnemonicsTest, TaskSendsOneQueuedMnemonicPerCall) {
    Queue(MNEMONIC_UNKNOWN, "[custom]");
    Queue(MNEMONIC_PF1);
    Mnemonic_Task();
    EXPECT_EQ(Sent(), std::vector<std::string>{"AH~08~[custom]~"});
    Mnemonic_Task();
    EXPECT_EQ(Sent(), std::vector<std::string>{"AH~05~[pf1]~"});
    Mnemonic_Task();
    EXPECT_TRUE(Sent().empty());

    // The reprint hands its print job to the printer's close: with no port open there is no
    // job, and nothing goes to the host.
    Queue(MNEMONIC_REPRINT, "", 7);
    Mnemonic_Task();
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(Logged("PRN close: port not opened"));

    // A name filling the whole record is sent whole.
    MnemonicRecord full{};
    full.code = MNEMONIC_UNKNOWN;
    std::memset(full.name, 'x', sizeof(full.name));
    full.name[0] = '[';
    full.name[sizeof(full.name) - 1] = ']';
    ASSERT_EQ(Win_Send_Mnemonic(full), 0);
    Mnemonic_Task();
    const std::string whole = "[" + std::string(30, 'x') + "]";
    EXPECT_EQ(Sent(), std::vector<std::string>{"AH~32~" + whole + "~"});
}

TEST_F(MnemonicsTest, TaskCarriesOutAGuiItemsActionOnItsOwnThread) {
    Gui_Set_Tiles_Available(true);
    Gui_Set_Tiles_Shown(false);
    Queue(MNEMONIC_UNKNOWN, "[pf1]", Mnemonic_Run_Action);
    Mnemonic_Task();
    EXPECT_EQ(Sent(), std::vector<std::string>{"AH~05~[pf1]~"});
    Queue(MNEMONIC_UNKNOWN, "[tile_toggle]", Mnemonic_Run_Action);
    Mnemonic_Task();
    EXPECT_TRUE(Sent().empty()) << "a client action, carried out";
    EXPECT_TRUE(Gui_Tiles_Shown());
    Queue(MNEMONIC_UNKNOWN, "[save]", Mnemonic_Run_Action);
    Mnemonic_Task();
    EXPECT_EQ(Sent(), std::vector<std::string>{"AH~06~[save]~"});
    Gui_State_Clear();
}

// A mnemonic for the host waits in its mailbox while the window is full, as a key does, and the
// ones behind it wait with it; a client action at the head is carried out at once.
TEST_F(MnemonicsTest, TaskHoldsHostRecordsWhileTheWindowIsFull) {
    Gui_Set_Tiles_Available(true);
    Gui_Set_Tiles_Shown(false);
    Client_Set_Connected(true);
    Client_Set_State(CLIENT_SESSION);
    ASSERT_NO_FATAL_FAILURE(Fill_Window());
    ASSERT_FALSE(Net_Tx_Has_Room());

    Queue(MNEMONIC_UNKNOWN, "[tile_toggle]", Mnemonic_Run_Action);
    Mnemonic_Task();
    EXPECT_TRUE(Gui_Tiles_Shown()) << "a client action needs no room";

    Queue(MNEMONIC_UNKNOWN, "[pf1]", Mnemonic_Run_Action);  // a key-bar key
    Queue(MNEMONIC_UNKNOWN, "[key=41410C]", Mnemonic_Run_Action);
    Queue(MNEMONIC_UNKNOWN, "[tile_toggle]", Mnemonic_Run_Action);
    Queue(MNEMONIC_PF1 + 1);
    for (int pass = 0; pass < 3; ++pass)
        Mnemonic_Task();
    EXPECT_EQ(Mbx_Get_Count(box_), 4);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(Gui_Tiles_Shown()) << "the action behind them waits its turn";

    ASSERT_NO_FATAL_FAILURE(Acknowledge_All());
    ASSERT_TRUE(Net_Tx_Has_Room());
    const std::vector<std::string> sent = Sent_By_Task(5);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], "AH~05~[pf1]~");
    EXPECT_EQ(sent[1].substr(0, 3), "AC~");
    EXPECT_EQ(sent[2], "AH~05~[pf2]~");
    EXPECT_FALSE(Gui_Tiles_Shown());
    EXPECT_EQ(Mbx_Get_Count(box_), 0);
    Gui_State_Clear();
}

// A script's or a configuration scan's mnemonic for the host goes at once when nothing waits
// ahead of it; behind a waiting mnemonic, or while the window is full, it waits in the mailbox
// as a key-bar press does. A client action is carried out at once.
TEST_F(MnemonicsTest, MnemonicsFromOutsideTheTaskWaitTheirTurn) {
    Gui_Set_Tiles_Available(true);
    Gui_Set_Tiles_Shown(false);
    Client_Set_Connected(true);
    Client_Set_State(CLIENT_SESSION);
    EXPECT_EQ(Mnemonic_Carry_Out(MNEMONIC_PF1 + 2, "[pf3]"), 0);
    EXPECT_EQ(Sent(), std::vector<std::string>{"AH~05~[pf3]~"});
    EXPECT_EQ(Mbx_Get_Count(box_), 0);
    Queue(MNEMONIC_UNKNOWN, "[pf2]", Mnemonic_Run_Action);
    EXPECT_EQ(Mnemonic_Carry_Out(MNEMONIC_PF1 + 2, "[pf3]"), 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Sent_By_Task(2), (std::vector<std::string>{"AH~05~[pf2]~", "AH~05~[pf3]~"}));

    ASSERT_NO_FATAL_FAILURE(Fill_Window());

    EXPECT_EQ(Mnemonic_Carry_Out(MNEMONIC_PF1, "[pf1]"), 0);
    EXPECT_EQ(Mnemonic_Carry_Out(MNEMONIC_KEY, "[key=41410C]"), 0);
    EXPECT_EQ(Mnemonic_Carry_Out(MNEMONIC_KEY, "[key=41]"), 1);
    EXPECT_TRUE(Logged("err: malformed key mnemonic=[[key=41]]"));
    EXPECT_EQ(Mnemonic_Carry_Out(MNEMONIC_TILE_TOGGLE, nullptr), 0);
    EXPECT_TRUE(Gui_Tiles_Shown()) << "a client action, at once";
    EXPECT_TRUE(Sent_By_Task(3).empty());
    EXPECT_EQ(Mbx_Get_Count(box_), 2);

    ASSERT_NO_FATAL_FAILURE(Acknowledge_All());
    const std::vector<std::string> sent = Sent_By_Task(3);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "AH~05~[pf1]~");
    EXPECT_EQ(sent[1].substr(0, 10), "AC~41410C~");
    Gui_State_Clear();
}

// A script's host key goes at once only when no input waits: keys the script queued before it
// go first, and its task sends it once they have gone.
TEST_F(MnemonicsTest, AMnemonicFromOutsideTheTaskWaitsBehindKeysQueuedBeforeIt) {
    Client_Set_Connected(true);
    Client_Set_State(CLIENT_SESSION);
    const ExtraInputMailbox keys(&InputMailboxes::key);
    ASSERT_EQ(Mbx_Send_Msg(keys.Box(), "k", 1, 0), 0);

    EXPECT_EQ(Mnemonic_Carry_Out(MNEMONIC_PF1 + 2, "[pf3]"), 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Mbx_Get_Count(box_), 1);
    EXPECT_TRUE(Sent_By_Task(2).empty()) << "its turn comes after the key";

    ASSERT_EQ(Mbx_Flush_Mail_Box(keys.Box()), 0);
    EXPECT_EQ(Sent_By_Task(1), std::vector<std::string>{"AH~05~[pf3]~"});

    // A print job keeps the mailbox to its own records: the host key goes out of turn rather
    // than not at all, and with the window full it is reported not sent.
    RecordingDevices devices;
    devices.printer_job_active = true;
    ASSERT_EQ(Mbx_Send_Msg(keys.Box(), "k", 1, 0), 0);
    EXPECT_EQ(Mnemonic_Carry_Out(MNEMONIC_PF1 + 2, "[pf3]"), 0);
    EXPECT_EQ(Sent(), std::vector<std::string>{"AH~05~[pf3]~"});
    ASSERT_NO_FATAL_FAILURE(Fill_Window());
    EXPECT_EQ(Mnemonic_Carry_Out(MNEMONIC_PF1 + 2, "[pf3]"), 1);
    EXPECT_TRUE(Logged("mnemonic [pf3] not sent: a print job runs and the window is full"));
    EXPECT_EQ(Mbx_Get_Count(box_), 0);
}

// What a record taken earlier carries out (a configuration scan's key) and has to queue for
// room keeps that record's place: it goes before a key typed after the record.
TEST_F(MnemonicsTest, AMnemonicQueuedForARecordTakenEarlierKeepsThatRecordsPlace) {
    Client_Set_Connected(true);
    Client_Set_State(CLIENT_SESSION);
    const ExtraInputMailbox keys(&InputMailboxes::key);
    ASSERT_NO_FATAL_FAILURE(Fill_Window());
    // The record's place, then a key typed after it.
    const ExtraInputMailbox scans(&InputMailboxes::scanner);
    ASSERT_EQ(Mbx_Send_Msg(scans.Box(), "s", 1, 0), 0);
    const uint64_t scan = Mbx_First_Order(scans.Box());
    ASSERT_EQ(Mbx_Flush_Mail_Box(scans.Box()), 0);
    ASSERT_EQ(Mbx_Send_Msg(keys.Box(), "k", 1, 0), 0);

    Input_Order_Set_Cause(scan);
    EXPECT_EQ(Mnemonic_Carry_Out(MNEMONIC_PF1 + 2, "[pf3]"), 0);
    Input_Order_Set_Cause(0);
    EXPECT_EQ(Mbx_First_Order(box_), scan);
    ASSERT_NO_FATAL_FAILURE(Acknowledge_All());
    EXPECT_EQ(Sent_By_Task(1), std::vector<std::string>{"AH~05~[pf3]~"});
    EXPECT_EQ(Mbx_Get_Count(keys.Box()), 1);
}

// A reprint's job ends with the status record the host waits for: while the window has no
// room for a reply the reprint waits in its mailbox, and its record goes out once there is.
TEST_F(MnemonicsTest, AReprintWaitsForRoomForItsStatusRecord) {
    Client_Set_Connected(true);
    Client_Set_State(CLIENT_SESSION);
    ASSERT_EQ(Printer_Create(), 0);
    struct Destroyed {
        ~Destroyed() { Printer_Destroy(); }
    } destroyed;
    // A port that cannot open: the reprint's close then answers the job as failed at once.
    Profile_Write_String(Serial_Ports_Section, "COM9", home_.Path("no-such-port"));
    PrinterRecord* record = Printer_Record();
    ASSERT_NE(record, nullptr);
    std::snprintf(record->name, sizeof(record->name), "COM9  ");
    ASSERT_NE(Printer_Open_Comm(record), 0);

    ASSERT_NO_FATAL_FAILURE(Fill_Window(true));
    Queue(MNEMONIC_REPRINT, "", 7);
    EXPECT_TRUE(Sent_By_Task(3).empty());
    EXPECT_EQ(Mbx_Get_Count(box_), 1);

    ASSERT_NO_FATAL_FAILURE(Acknowledge_All());
    const std::vector<std::string> sent = Sent_By_Task(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].substr(0, 3), "AB~");
    EXPECT_EQ(Mbx_Get_Count(box_), 0);

    // Dropped with its session, and only it.
    Queue(MNEMONIC_PF1);
    Queue(MNEMONIC_REPRINT, "", 8);
    Queue(MNEMONIC_PF1 + 1);
    Win_Drop_Queued_Reprints();
    EXPECT_EQ(Mbx_Get_Count(box_), 2);
    EXPECT_TRUE(Logged("reprint dropped: its session has ended"));
    EXPECT_EQ(Sent_By_Task(2), (std::vector<std::string>{"AH~05~[pf1]~", "AH~05~[pf2]~"}));
}

// A renegotiation that could not be queued when the window asked for it goes with the task's
// next pass, once.
TEST_F(MnemonicsTest, TaskSendsAnOwedRenegotiationAndTileCommand) {
    Connect_Set_Server_Version(Server_Version_Tiles + 1);
    Connect_Set_Tiles_Enabled(true);
    Connect_Set_Tile_Name("T1");
    Connect_Reset_Screen_State();
    Connect_Set_In_Progress(true);
    Win_Set_Input_Mailboxes(InputMailboxes{});
    EXPECT_EQ(Win_Send_Renegotiate(), 2);
    Connect_Send_Tile_Cmd();  // the connect's first screen
    EXPECT_FALSE(Connect_Tile_Cmd_Sent());
    InputMailboxes boxes;
    boxes.mnemonic = box_;
    Win_Set_Input_Mailboxes(boxes);
    for (int pass = 0; pass < 3; ++pass)
        Mnemonic_Task();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"AH~13~[renegotiate]~", "AH~14~[tile_show T1]~"}));
    EXPECT_TRUE(Connect_Tile_Cmd_Sent());
    Connect_Reset_Screen_State();
    Connect_Set_Tiles_Enabled(false);
    Connect_Set_Server_Version(0);
}

TEST_F(MnemonicsTest, TaskFreesEveryMessageItTakes) {
    // More than the pool holds: a message kept on any path would run the pool dry.
    for (int i = 0; i < MBX_POOL_SIZE + 20; ++i) {
        const int32_t codes[] = {0, -5, 1000, MNEMONIC_UNKNOWN, MNEMONIC_REPRINT};
        ASSERT_NO_FATAL_FAILURE(Queue(codes[i % 5]));
        Mnemonic_Task();
    }
    EXPECT_EQ(Mbx_Get_Count(box_), 0);
    EXPECT_TRUE(Sent().empty()) << "no name, nothing sent";
}

}  // namespace
