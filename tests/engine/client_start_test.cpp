// Client start and stop, recovery after a failed connect, the screen reset for old hosts,
// the fast session restart's give-up checks, the restart countdown and the two sessions of
// session.ini.
#include "engine/client_start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/screen_state.h"
#include "basecode/servers.h"
#include "basecode/settings_table.h"
#include "basecode/wakeup_event.h"
#include "display/display_msg.h"
#include "engine/client_thread.h"
#include "engine/device.h"
#include "engine/script_control.h"
#include "engine_unit_fixture.h"
#include "network/net_start.h"
#include "network/session_end.h"
#include "platform/host_resolver.h"
#include "platform/icmp.h"
#include "platform/net_adapters.h"
#include "platform/system_actions.h"
#include "platform/ui_messages.h"
#include "runc/ccx_assembler.h"
#include "support/fake_clock.h"
#include "support/fake_screen.h"
#include "support/logged_test.h"
#include "support/loopback_udp.h"
#include "support/noted_login.h"
#include "support/recording_voice_link.h"
#include "support/recording_window_port.h"
#include "support/test_device_platform.h"

namespace {

// A script that ends at once, as its file's bytes.
std::string Halting_Program() {
    // Building the string from the iterator range keeps zero bytes in the program image, where a
    // construction from a plain char pointer would end at the first one.
    const CcxImage image = Ccx_Assemble("func main\n halt\n");
    return std::string(image.bytes.begin(), image.bytes.end());
}

// The search moves on by one character after a hit, so overlapping occurrences count separately:
// "aa" is found twice in "aaa". The log lines looked for here do not overlap themselves, so for
// them the result is the number of lines.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Makes the order of start-up steps observable. The device platform, the login and the tftp daemon
// report through callbacks that append to events_, while a name lookup has no such callback and is
// detected by polling in Note. For that to work the lookup must still be running when the next
// step notes itself, which is why SetUp replaces it with one that blocks.
class ClientStartTest : public EngineUnitTest {
  protected:
    // A lookup of a name holds until the test ends, so the notes can tell when it started.
    void SetUp() override {
        EngineUnitTest::SetUp();
        // The lambda holds its own copy of the shared pointer, so the flag stays valid even if a
        // lookup outlives the bounded wait in TearDown and the fixture is already gone. It returns
        // false once released, so no name gets an address in these tests.
        Platform_Set_Name_Lookup([release = release_lookup_](const std::string&, uint32_t*) {
            while (!release->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return false;
        });
    }
    void TearDown() override {
        // The script observer may capture this and locals of a test body, so it is removed before
        // the reset, which could otherwise still report through it.
        Script_Set_Observer({});
        Script_Reset();
        *release_lookup_ = true;
        // The release flag has to be set before this wait, or a held lookup would run into the
        // full bound. Only after the wait are the replaced lookup and the resolver's state put
        // back, so that the lookup does not end in the middle of the reset.
        Platform_Wait_Resolver(Lookup_End_Ms);
        Platform_Set_Name_Lookup(nullptr);
        Platform_Reset_Resolver();
        Platform_Set_Network_Login(nullptr);
        EngineUnitTest::TearDown();
    }

    // Notes an event; a lookup started since the last note is noted first, in its place.
    void Note(const std::string& event) {
        // The lookup is noted once per test, because lookup_noted_ is not cleared again. Its place
        // in events_ is accurate only to the gap between two notes: it started after the previous
        // event and before the one being noted now.
        if (!lookup_noted_ && Platform_Is_Resolving()) {
            lookup_noted_ = true;
            EngineUnitTest::Note("resolve " + Connect_Get_Server_Text() + " start");
        }
        EngineUnitTest::Note(event);
    }

    // Every module client start reaches notes its call; the failing ones answer 0.
    void Note_Start_Steps() {
        // Callbacks that a case of a table test replaced with failing ones are overwritten here,
        // so calling this again restores a start that succeeds. Emptying wlan_service undoes the
        // network failure in the same way.
        device_.wlan_service = {};
        device_.battery_level = [this] {
            Note("battery");
            return 80;
        };
        device_.device_init = [this] { Note("device init"); };
        device_.udp_buffers = [this] {
            Note("udp buffers");
            return 0;
        };
        Tftpd_Set_Observer([this](const std::string& call) {
            if (call == "start") Note("start tftpd");
            if (call == "stop") Note("stop tftpd");
        });
        login_.note = [this] { Note("radius"); };
        Platform_Set_Network_Login(&login_);
        device_.client_started = [this] { Note("started"); };
    }

    // Each line appears after the one before it.
    void Expect_Logged_In_Order(const std::vector<std::string>& lines) {
        // The search resumes behind the end of each match, so a line listed twice must also be
        // logged twice. A failed ASSERT leaves this helper but not the calling test, which goes on
        // with its remaining checks.
        const std::string log = Log();
        size_t at = 0;
        for (const std::string& line : lines) {
            const size_t found = log.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line;
            at = found + line.size();
        }
    }

    // Taking empties the recorder, and messages with another id are dropped with it. A test that
    // needs two kinds of message from the same step must therefore take once and filter itself.
    // Matches are moved out, so their payloads belong to the returned records.
    std::vector<RecordedMessage> Taken(uint32_t msg) {
        std::vector<RecordedMessage> out;
        for (RecordedMessage& m : port_.Take())
            if (m.msg == msg) out.push_back(std::move(m));
        return out;
    }

    // Real-time bound of a held lookup's end, reached only on a fault.
    static constexpr uint32_t Lookup_End_Ms = 2000;
    std::shared_ptr<std::atomic<bool>> release_lookup_ = std::make_shared<std::atomic<bool>>();
    NotedLogin login_;
    TestDevicePlatform device_;
    HeldUdpPort held_;
    bool lookup_noted_ = false;
};

// ---- Client start ----

TEST_F(ClientStartTest, StartRunsItsStepsInOrder) {
    // The host is given as a name rather than an address so that start has to begin a lookup. The
    // debug mask of 4 is there to be told apart from the mask in force before the settings are
    // loaded.
    Load(
        "auto_connect=1\r\nauto_run=1\r\nscript_name=pick.ccx\r\ndebug_proto=0x000004\r\n"
        "host_ip=host.example\r\n");
    Note_Start_Steps();
    home_.Write_File("pick.ccx", Halting_Program());
    ClientStartRequest request;
    request.startup_script = true;
    request.echo_at_start = true;

    ASSERT_EQ(Client_Start(request), 0);

    // The lookup's entry comes from Note's polling: it proves that the lookup began after the tftp
    // daemon's start was noted and by the time the login was noted. As the lookup is still blocked
    // here, it also shows that start does not wait for the name to resolve.
    EXPECT_EQ(events_,
              (std::vector<std::string>{"battery", "device init", "udp buffers", "start tftpd",
                                        "resolve host.example start", "radius", "started"}));
    EXPECT_TRUE(Logged("script: loaded=pick.ccx"));
    Expect_Logged_In_Order(
        {std::string("*** Quorvantel v15.0.0(136) [") + QV_Build_Date() + "] ***",
         "quorvant.log filename=\"", "[defaults]", "------- device info -------",
         "------- tcp/ip -------"});
    EXPECT_EQ(actions_.Actions(), std::vector<std::string>{"autostart on"});
    EXPECT_TRUE(Device_Is_Started());
    EXPECT_EQ(Net_Is_Started(), 1);
    EXPECT_EQ(Device_Get_Cell_Count(), 24 * 80);
    // The start-up mask gives way to the loaded one.
    EXPECT_EQ(Logger_Get_Settings().debug_proto, 4u);

    const ClientRecord& r = Client_Record();
    EXPECT_EQ(r.auto_connect, 1);
    EXPECT_TRUE(r.script_request);
    EXPECT_TRUE(r.script_retry_flag);
    EXPECT_TRUE(r.echo_at_start);

    // The message has to be posted, not sent: a sent one would make the client thread wait for the
    // window's thread. Taking it here also empties the recorder.
    const std::vector<RecordedMessage> keyboard = Taken(UWM_REPOST_WND_POS);
    ASSERT_EQ(keyboard.size(), 1u);
    EXPECT_EQ(keyboard[0].wparam, 1u);
    EXPECT_FALSE(keyboard[0].sent);
}

TEST_F(ClientStartTest, StartStopsAtTheFirstFailingStep) {
    struct Case {
        const char* name;
        // Runs after Note_Start_Steps and overrides one step. The failing buffer callback notes
        // nothing, so "udp buffers" is absent from its case's events, whereas the tftp daemon's
        // observer still reports the start that then fails.
        std::function<void()> fail;
        const char* line;
        int result;
        std::vector<std::string> events;  // the steps that ran
    };
    const std::vector<Case> cases = {
        {"udp buffers",
         [this] { device_.udp_buffers = [] { return 7; }; },
         "err: UDP Buffers failed=7\r\n",
         7,
         {"battery", "device init"}},
        {"network",
         [this] { device_.wlan_service = [] { return std::string(); }; },
         "err: Net_Start()=1\r\n",
         1,
         {"battery", "device init", "udp buffers"}},
        {"tftp daemon",
         [this] {
             // The listen port is held by another socket.
             home_.Write_File("quorvant.ini",
                              "[defaults]\r\nclient_session_port=0\r\n"
                              "client_query_port=0\r\narp_port=0\r\ntftp_port=" +
                                  std::to_string(held_.Port()) + "\r\n");
             // The three other ports are 0 in this file, so the clash with the held socket is
             // confined to the tftp port. The ASSERT returns from the lambda only; if loading
             // failed, the case would continue and show up as a wrong result below.
             ASSERT_EQ(Config_Load_All(0), 0);
         },
         "err: start_tftpd()=308\r\n",
         308,
         {"battery", "device init", "udp buffers", "start tftpd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events_.clear();
        // Reinstalling the callbacks clears the previous case's failure before the next one is
        // set. Nothing in the loop reverts the configuration file that the tftp case writes, so a
        // case added behind it would begin with the listen port still taken.
        Note_Start_Steps();
        c.fail();

        EXPECT_EQ(Client_Start(ClientStartRequest{}), c.result);
        EXPECT_EQ(events_, c.events);
        // The error lines differ from case to case, so a count of one is right whether or not the
        // log still holds the earlier cases' output.
        EXPECT_EQ(Count(Log(), c.line), 1u);

        // A failed start is never stopped by the master loop; undo it for the next case.
        Device_Timer_Stop();
        Net_Stop();
        Device_Stop();
        Log_Open(false, nullptr);
    }
}

TEST_F(ClientStartTest, StartClearsAutoExitUnlessAScriptWasRequestedAndLoaded) {
    Load("auto_exit=1\r\nscript_name=pick.ccx\r\n");
    struct Case {
        bool requested;
        int load_result;
        bool request_after;
        bool retry_flag;
        int auto_exit;
    };
    // The setting stays at 1 and each start copies it into the record afresh, which is why the
    // second case can see 1 after the first left 0. Without a request auto_exit drops to 0 even
    // though the script file is present. With a request and no file, the request and the retry
    // flag are dropped but auto_exit remains 1.
    const Case cases[] = {
        {false, 0, false, false, 0},
        {true, 0, true, true, 1},
        {true, 1, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested << " " << c.load_result);
        // The script loads from the program folder, or fails when it is not there.
        if (c.load_result == 0) {
            home_.Write_File("pick.ccx", Halting_Program());
        } else {
            std::remove(home_.Path("pick.ccx").c_str());
        }
        ClientStartRequest request;
        request.startup_script = c.requested;
        ASSERT_EQ(Client_Start(request), 0);
        const ClientRecord& r = Client_Record();
        EXPECT_EQ(r.script_request, c.request_after);
        EXPECT_EQ(r.script_retry_flag, c.retry_flag);
        EXPECT_EQ(r.auto_exit, c.auto_exit);
        // Each case needs a start from the stopped state, and the record is read before this call
        // because stopping may change it.
        Client_Stop();
    }
}

TEST_F(ClientStartTest, VoiceHandsTheFrameACopyOfTheGrammarOrReportsItsAbsence) {
    Load("voice_enabled=1\r\nvangard_grammar_xml=grammar/pick.xml\r\n");
    Client_Start_Voice();
    std::vector<RecordedMessage> voice = Taken(UWM_VOICE_START);
    ASSERT_EQ(voice.size(), 1u);
    // The cast checks that the payload really carries a string, since the message id alone does
    // not say so. The value is compared with the working configuration rather than with the text
    // in the ini, as loading may turn the relative path into another form; the search for pick.xml
    // then ties it to the setting.
    auto* grammar = dynamic_cast<PayloadOf<std::string>*>(voice[0].payload.get());
    ASSERT_NE(grammar, nullptr);
    EXPECT_EQ(grammar->value, Config_Working()->vangard_grammar_xml);
    EXPECT_NE(grammar->value.find("pick.xml"), std::string::npos);

    Load("voice_enabled=1\r\n");
    Client_Start_Voice();
    EXPECT_TRUE(Taken(UWM_VOICE_START).empty());
    EXPECT_EQ(Count(Log(), "vvoice: no voice grammar defined!\r\n"), 1u);

    // The connection list brings grammars of its own.
    ASSERT_NO_FATAL_FAILURE(Load_With_Connection_List("voice_enabled=1\r\n"));
    Client_Start_Voice();
    // The count covers the whole log, so a total that is still 1 means that this call added no
    // complaint to the one from the call before.
    EXPECT_EQ(Count(Log(), "vvoice: no voice grammar defined!\r\n"), 1u);

    // With a grammar but without voice_enabled no message goes out, so the grammar by itself does
    // not start voice.
    Load("vangard_grammar_xml=grammar/pick.xml\r\n");
    Client_Start_Voice();
    EXPECT_TRUE(Taken(UWM_VOICE_START).empty());
}

// ---- Client stop ----

TEST_F(ClientStartTest, StopReportsTheTftpStopOnlyWhenTheNetworkRan) {
    struct Case {
        const char* name;
        bool network_up;
        int expected;
        bool tftp_stopped;
    };
    const Case cases[] = {
        {"network up", true, 0, true},
        {"network down", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events_.clear();
        ASSERT_EQ(Client_Start(ClientStartRequest{}), 0);
        if (!c.network_up) Net_Stop();
        RecordingVoiceLink voice;
        voice.observer = [this](const std::string& call) {
            if (call == "terminate 2") Note("voice");
        };
        Script_Set_Observer([this](const std::string& call) {
            // The test for a prefix lets the call through with its argument, so the expected
            // "abort 1" also checks the value passed to the abort.
            if (call.rfind("abort", 0) == 0) Note(call);
        });
        Tftpd_Set_Observer([this](const std::string& call) {
            if (call == "stop") Note("stop tftpd");
        });

        EXPECT_EQ(Client_Stop(), c.expected);

        // The script is aborted first, then the tftp daemon stops, then voice is terminated. With
        // the network already down the middle entry is missing while the other two keep their
        // order, and the result is 0 in both cases.
        std::vector<std::string> expected = {"abort 1"};
        if (c.tftp_stopped) expected.push_back("stop tftpd");
        expected.push_back("voice");
        EXPECT_EQ(events_, expected);
        EXPECT_EQ(Net_Is_Started(), 0);
        EXPECT_FALSE(Device_Is_Started());
        EXPECT_FALSE(Log_Is_Open());
        Expect_Logged_In_Order({"------- stats -------", "client terminated!\r\n"});
    }
}

// ---- Recovery ----

TEST_F(ClientStartTest, RecoveryCodesOtherThanTheThreeDoNothing) {
    for (uint32_t code : {0u, 0x501003u, 0x521201u, 0x131203u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        Client_Recover(code);
    }
    EXPECT_TRUE(screen_.Texts().empty());
    // An unknown code must not cost the settling time either, which for a known one is ten pumps
    // and 1000 ms, as the next test shows.
    EXPECT_EQ(pumps_, 0);
    EXPECT_EQ(clock_.Slept_Ms(), 0u);
    EXPECT_TRUE(actions_.Actions().empty());
}

TEST_F(ClientStartTest, RecoveryRunsItsStepsThenLetsTheNetworkSettle) {
    struct Case {
        const char* name;
        uint32_t code;
        bool stack_reset_ok;
        std::vector<std::string> actions;
        std::vector<std::string> lines;
        std::vector<std::string> screen;  // texts in order
        // The first number is one pump for each step announced on the screen, and the 10 belongs
        // to the settling afterwards. Rebinding announces two steps, the rebind and the renewal,
        // which gives 2 + 10 = 12.
        int pumps;
        // Settling takes ten waits of 100 ms. The power cycle adds 1000 ms of its own, 2000 ms in
        // total, while rebind and renew add nothing to the 1000 ms of settling.
        uint64_t slept_ms;
    };
    const std::vector<Case> cases = {
        {"power cycle",
         CLIENT_RECOVER_POWER_CYCLE,
         false,
         {"radio off", "radio on"},
         {"WLAN Adapter power down...success.\r\n", "WLAN Adapter power up...success.\r\n"},
         {"Wait while POWER cycling Adapter...", "...completed!"},
         1 + 10,
         1000 + 10 * 100},
        {"rebind, the stack reset fails",
         CLIENT_RECOVER_REBIND,
         false,
         {"renew address"},
         {"Resetting IP/Stack...failed.\r\n", "DHCP renew...success.\r\n"},
         {"Wait while REBINDING Adapter...", "...completed!", "Wait while DHCP renewing IP...",
          "...completed!"},
         2 + 10,
         10 * 100},
        {"rebind",
         CLIENT_RECOVER_REBIND,
         true,
         {"renew address"},
         {"Resetting IP/Stack...success.\r\n", "DHCP renew...success.\r\n"},
         {"Wait while REBINDING Adapter...", "...completed!", "Wait while DHCP renewing IP...",
          "...completed!"},
         2 + 10,
         10 * 100},
        {"renew",
         CLIENT_RECOVER_RENEW,
         false,
         {"renew address"},
         {"DHCP renew...success.\r\n"},
         {"Wait while DHCP renewing IP...", "...completed!"},
         1 + 10,
         10 * 100},
    };
    // The two rebind cases differ in the outcome of the stack reset and in its log line. Actions,
    // screen texts, pumps and waiting time are the same, so a failed reset does not keep the
    // address from being renewed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        actions_.Clear();
        screen_.Clear_Applied();
        pumps_ = 0;
        // The fake clock and the log keep growing over the cases, so both are measured as
        // differences from here, whereas the actions, the screen and the pump counter can be
        // cleared.
        const uint64_t slept_before = clock_.Slept_Ms();
        const size_t log_before = Log().size();
        device_.ip_stack_reset = [&c] { return c.stack_reset_ok; };

        Client_Recover(c.code);

        EXPECT_EQ(actions_.Actions(), c.actions);
        const std::string log = Log().substr(log_before);
        size_t at = 0;
        for (const std::string& line : c.lines) {
            const size_t found = log.find(line, at);
            ASSERT_NE(found, std::string::npos) << line;
            at = found;
        }
        // The texts are joined before searching, so it does not matter how a message is divided
        // over display calls. Continuing behind each match makes the second "...completed!" of a
        // rebind a separate occurrence.
        std::string shown;
        for (const DisplayTextFields& t : screen_.Texts())
            shown.append(t.text, t.count);
        at = 0;
        for (const std::string& text : c.screen) {
            const size_t found = shown.find(text, at);
            ASSERT_NE(found, std::string::npos) << text;
            at = found + text.size();
        }
        EXPECT_EQ(pumps_, c.pumps);
        EXPECT_EQ(clock_.Slept_Ms() - slept_before, c.slept_ms);
    }
}

// ---- Screen reset for old hosts ----

TEST_F(ClientStartTest, ScreenResetKeepsOldHostsTo80ColumnsAndLogsOncePerRun) {
    struct Case {
        int version;
        int rows;
        int cols;
        int session_rows;  // after the reset
        int session_cols;
    };
    // Hosts of version 139 are limited to 24 rows and 80 columns, each taken as the smaller value:
    // 28x132 becomes 24x80, and 20x100 becomes 20x80. Version 140 is the first in this table to
    // keep its 132 columns.
    const Case cases[] = {
        {139, 28, 132, 24, 80},  // capped
        {139, 20, 100, 20, 80},  // fewer rows stay
        {139, 24, 80, 24, 80},   // already narrow enough: untouched
        {140, 28, 132, 28, 132},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " " << c.rows << "x" << c.cols);
        Connect_Set_Server_Version(c.version);
        Screen_Set_Last_Row(c.rows - 1);
        Screen_Set_Last_Col(c.cols - 1);
        Screen_Set_Session_Rows(c.rows);
        Screen_Set_Session_Cols(c.cols);
        // Drops messages left by the previous case, so the count below covers just the two resets.
        port_.Take();

        Client_Reset_Screen();
        // The second call posts its message again, although the first has already brought the
        // session size down to the limit. Hence two messages per case that resets, but a single
        // log line.
        Client_Reset_Screen();

        EXPECT_EQ(Screen_Session_Rows(), c.session_rows);
        EXPECT_EQ(Screen_Session_Cols(), c.session_cols);
        const bool reset = c.session_cols != c.cols;
        EXPECT_EQ(port_.Count(UWM_RECALCULATE_SCREEN_SIZE), reset ? 2u : 0u);
    }
    // Once for the whole run, with the first reset's size.
    EXPECT_EQ(Count(Log(), "client screen reset to"), 1u);
    EXPECT_TRUE(Logged("client screen reset to 80x24\r\n"));
}

// ---- Fast session restart ----

TEST_F(ClientStartTest, FastSessionRestartGivesUpBeforeAnyQuery) {
    struct Case {
        const char* name;
        const char* settings;
        int version;
        const char* host;
        const char* session_id;
        const char* line;  // the only fsr line logged, or none
    };
    const Case cases[] = {
        {"fsr off", "fast_session_restart=0\r\n", 140, "10.1.2.3", "A1B2C", nullptr},
        {"old host", "", 131, "10.1.2.3", "A1B2C", nullptr},
        {"no address", "", 140, "0.0.0.0", "A1B2C", nullptr},
        {"unresolved name", "", 140, "host.example", "A1B2C", nullptr},
        {"no session", "", 140, "10.1.2.3", "00000", "fsr: session '00000' does not exist\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.settings);
        Connect_Set_Server_Version(c.version);
        // The fixture's blocked lookup gives no answer, so host.example stays without an address,
        // and the restart must give up instead of waiting for one.
        Connect_Set_Server(c.host, 3006);
        Connect_Set_Session_Id(c.session_id);
        const size_t log_before = Log().size();

        EXPECT_EQ(Client_Fast_Session_Restart(), 0);

        const std::string log = Log().substr(log_before);
        // Counting the bare prefix also catches fsr lines that were not expected, so a case
        // without a line must leave no trace of a search in the log.
        EXPECT_EQ(Count(log, "fsr:"), c.line != nullptr ? 1u : 0u);
        if (c.line != nullptr) {
            EXPECT_NE(log.find(c.line), std::string::npos);
        }
        EXPECT_EQ(Count(log, "Net_Open_Query"), 0u);
        EXPECT_EQ(pumps_, 0);
    }
    EXPECT_EQ(Client_Get_State(), CLIENT_IDLE);
}

TEST_F(ClientStartTest, FastSessionRestartQueriesFiveTimesThenGivesUp) {
    // Without a session block no query socket opens, so every query fails at once.
    Connect_Set_Server_Version(140);
    Connect_Set_Server("10.1.2.3", 3006);
    Connect_Set_Session_Id("A1B2C");

    EXPECT_EQ(Client_Fast_Session_Restart(), 0);

    Expect_Logged_In_Order({"fsr: session [A1B2C] search...\r\n", "err: Net_Open_Query()",
                            "fsr: session [A1B2C] not found!\r\n"});
    EXPECT_EQ(Count(Log(), "err: Net_Open_Query()"), 5u);
    // Five queries have four gaps between them. Each gap pumps once, so the screen stays served,
    // and the sleeps add up to at least 4 * 25 = 100 ms; there is no pump after the last query.
    EXPECT_EQ(pumps_, 4);
    EXPECT_GE(clock_.Slept_Ms(), 4 * 25u);
    EXPECT_FALSE(Logged("found at"));
    EXPECT_EQ(Client_Get_State(), CLIENT_IDLE);
}

// ---- Restart countdown ----

TEST_F(ClientStartTest, RestartPendingArmsTheCountdownOnlyWhenRestartsAreEnabled) {
    // These values differ from what an armed countdown writes, so the disabled call further down
    // can be seen to leave them alone: always_connect stays 2 and sync_timeout stays 2 instead of
    // becoming 0 and 3000.
    ClientRecord& r = Client_Record();
    r.always_connect = 2;
    r.always_in_range = 0;
    r.sync_timeout = 2;

    r.restart_enabled = false;
    Client_Set_Restart_Pending();
    EXPECT_FALSE(r.restart_deadline.has_value());
    EXPECT_EQ(r.always_connect, 2);
    EXPECT_EQ(r.sync_timeout, 2);
    EXPECT_FALSE(r.screen_size_flag);
    EXPECT_EQ(Client_Get_State(), CLIENT_IDLE);

    r.restart_enabled = true;
    Client_Set_Restart_Pending();
    ASSERT_TRUE(r.restart_deadline.has_value());
    // The deadline is an absolute tick count, 200 ticks after the call. The exact comparison
    // relies on the tick count standing still between the call and this line.
    EXPECT_EQ(*r.restart_deadline, Timer_Get_Ticks() + 200);
    EXPECT_EQ(r.always_in_range, 1);
    EXPECT_EQ(r.sync_timeout, 3000);
    EXPECT_EQ(r.always_connect, 0);
    EXPECT_TRUE(r.screen_size_flag);
    EXPECT_EQ(Client_Get_State(), CLIENT_RESTART_WAIT);

    // Only the on-demand reconnect mode is turned off.
    r.always_connect = 1;
    Client_Set_Restart_Pending();
    EXPECT_EQ(r.always_connect, 1);
}

// ---- session.ini's two sessions ----

std::string Session_Row(SessionIniRow n) {
    // The ids used here have five characters, so sixteen bytes leave room for the terminator. The
    // zero fill makes the result an empty string if nothing is written.
    char text[16] = {};
    Session_Ini_Get_String(n, text, sizeof(text));
    return text;
}

// Runs work while another thread reads session.ini under the ini lock (the rows as one write
// left them), and returns how many of its reads found torn() true.
int Torn_Reads(const std::function<bool()>& torn, const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::atomic<int> found{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            bool seen = false;
            {
                // The batch holds the ini lock until the inner block ends, so the several rows
                // that torn() reads belong to one moment. The block must close before the yield,
                // or the writer could not get in between two reads.
                IniBatch snapshot;
                seen = torn();
            }
            if (seen) found.fetch_add(1);
            reads.fetch_add(1);
            std::this_thread::yield();  // the writer is not starved of the lock
        }
    });
    work();
    // The reader is given reads of its own before the end, however slow the machine.
    const int before_end = reads.load();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Ten more reads are awaited after work has finished, because a late reader thread might
    // otherwise have seen nothing at all. The thirty seconds bound this wait, so that a stuck
    // reader does not keep the loop spinning forever.
    while (reads.load() < before_end + 10 && std::chrono::steady_clock::now() < bound)
        std::this_thread::yield();
    // The reader loops until this flag is set, so it must come before the join.
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    return found.load();
}

TEST_F(ClientStartTest, LoadActiveMakesTheAlternateSessionTheFirst) {
    Load("font_size=11\r\n");
    Session_Ini_Set_String(SESSION_ROW_ALT_ID, "C0003");
    Session_Ini_Set_Int(SESSION_ROW_ALT_FONT_SIZE, 14);
    Session_Ini_Set_Int(SESSION_ROW_ALT_REG_PORT,
                        3999);  // belongs to the old pair; goes with the file
    ClientRecord& r = Client_Record();
    r.font_size = 11;
    r.session_number = 2;
    Connect_Set_Session_Id("A0001");

    // The alternate C0003 moves to the first rows and its number 2 turns into 1. The size in use,
    // 11, is kept as the saved one, and the alternate's 14 takes its place, which is what asks the
    // window to recalculate.
    Session_Load_Active(0);

    EXPECT_EQ(Connect_Get_Session_Id(), "C0003");
    EXPECT_EQ(r.session_number, 1);
    EXPECT_EQ(r.saved_font_size, 11);
    EXPECT_EQ(r.font_size, 14);
    char id[8] = {};
    Session_Ini_Get_String(SESSION_ROW_ID, id, sizeof(id));
    EXPECT_STREQ(id, "C0003");
    Session_Ini_Get_String(SESSION_ROW_ALT_ID, id, sizeof(id));
    EXPECT_STREQ(id, "00000");
    EXPECT_EQ(Session_Ini_Get_Int(SESSION_ROW_NUMBER), 1);
    EXPECT_EQ(Session_Ini_Get_Int(SESSION_ROW_FONT_SIZE), 14);
    EXPECT_EQ(Session_Ini_Get_Int(SESSION_ROW_ALT_REG_PORT), 0);
    EXPECT_EQ(port_.Count(UWM_RECALCULATE_SCREEN_SIZE), 1u);
}

// With a server list the file stays: the alternate moves to the first rows in one write, so
// a reader meanwhile always finds it in one of them.
TEST_F(ClientStartTest, LoadActiveMovesTheAlternateInOneWrite) {
    home_.Write_File("servers.ini", "[servers]\r\nserver1=Main, 10.0.0.5, 3006\r\n");
    ASSERT_EQ(Servers_Load(), 0);
    ASSERT_GT(Servers_Valid_Count(), 0);
    // Both rows are written in one batch so that the test's own set-up cannot look torn. After a
    // load the rows hold C0003 and 00000; writing A0001 into the first before the second is
    // restored would leave C0003 in neither, and the reader would count that as a loss.
    auto set_pair = [](const char* id, const char* alternate) {
        IniBatch pair;
        Session_Ini_Set_String(SESSION_ROW_ID, id);
        Session_Ini_Set_String(SESSION_ROW_ALT_ID, alternate);
    };
    set_pair("A0001", "C0003");
    const int lost = Torn_Reads(
        [] {
            return Session_Row(SESSION_ROW_ID) != "C0003" &&
                   Session_Row(SESSION_ROW_ALT_ID) != "C0003";
        },
        [&] {
            // Each load leaves a single short gap: enough of them that one is met.
            for (int i = 0; i < 300; ++i) {
                Connect_Set_Session_Id("A0001");
                Session_Load_Active(0);
                set_pair("A0001", "C0003");
            }
        });
    EXPECT_EQ(lost, 0);
    // The loop ends with the pair restored, so one more load is needed to look at the rows as a
    // load leaves them.
    Session_Load_Active(0);
    EXPECT_EQ(Session_Row(SESSION_ROW_ID), "C0003");
    EXPECT_EQ(Session_Row(SESSION_ROW_ALT_ID), "00000");
    EXPECT_EQ(Session_Ini_Get_Int(SESSION_ROW_ALT_NUMBER), 2);
    EXPECT_EQ(Session_Ini_Get_Int(SESSION_ROW_NUMBER), 1);
}

TEST_F(ClientStartTest, LoadActiveWithoutAlternateForgetsTheActiveIdUnlessKept) {
    Load("font_size=12\r\n");
    ClientRecord& r = Client_Record();
    r.font_size = 16;

    Connect_Set_Session_Id("A0001");
    Session_Load_Active(0);
    EXPECT_EQ(Connect_Get_Session_Id(), "00000");
    EXPECT_EQ(r.font_size, 12);
    EXPECT_EQ(port_.Count(UWM_RECALCULATE_SCREEN_SIZE), 1u);

    // A switch that keeps the session: the id stays and the code is consumed.
    Connect_Set_Session_Id("A0001");
    Connect_Set_Disconnect_Code(DISCONNECT_SESSION_GONE);
    r.saved_font_size = 9;
    // With the argument 1 the id survives, whereas the call with 0 above replaced it by 00000. The
    // font comes from the saved size 9 here, not from the 12 in the settings.
    Session_Load_Active(1);
    EXPECT_EQ(Connect_Get_Session_Id(), "A0001");
    EXPECT_EQ(Connect_Get_Disconnect_Code(), 0);
    EXPECT_EQ(r.font_size, 9);
}

TEST_F(ClientStartTest, ApplySizeSwapsBetweenTheTwoSessionSizes) {
    struct Case {
        const char* name;
        bool flag;
        int session_number;
        SizeRecord session;
        int result;
        SizeRecord after;
    };
    const SizeRecord first{24, 80};
    const SizeRecord second{16, 40};
    // Session 1 uses configured_size and session 2 current_size, and a change happens just when
    // the screen still has the other session's size. So 24x80 becomes 16x40 for session 2, while
    // 20x60 matches neither and is kept. The result is 1 whenever the flag is set, whether or not
    // the size changed.
    const Case cases[] = {
        {"flag clear", false, 1, second, 0, second},
        {"to the first", true, 1, second, 1, first},
        {"to the second", true, 2, first, 1, second},
        {"first already", true, 1, first, 1, first},
        {"a size of its own", true, 2, SizeRecord{20, 60}, 1, SizeRecord{20, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRecord& r = Client_Record();
        r.screen_size_flag = c.flag;
        r.session_number = c.session_number;
        r.configured_size = first;
        r.current_size = second;
        Screen_Set_Session_Rows(c.session.rows);
        Screen_Set_Session_Cols(c.session.cols);
        EXPECT_EQ(Session_Apply_Size(1), c.result);
        EXPECT_EQ(Screen_Session_Rows(), c.after.rows);
        EXPECT_EQ(Screen_Session_Cols(), c.after.cols);
    }
    EXPECT_TRUE(Logged("active session(#2) cols=40, rows=16\r\n"));

    // Equal sizes need no change.
    ClientRecord& r = Client_Record();
    r.configured_size = second;
    Screen_Set_Session_Rows(20);
    // Both sessions now have 16x40, so there is nothing to swap and the 20 rows must not be pulled
    // to 16.
    EXPECT_EQ(Session_Apply_Size(1), 1);
    EXPECT_EQ(Screen_Session_Rows(), 20);
}

// Starts with session 1, A0001, active and session 2, B0002, as the alternate, on a host recent
// enough for two sessions. The active id is set both in the connection and in session.ini, and the
// two must agree, because a switch updates both.
class SessionSwitchTest : public ClientStartTest {
  protected:
    void SetUp() override {
        ClientStartTest::SetUp();
        Connect_Set_Server_Version(140);
        Connect_Set_Session_Id("A0001");
        Session_Ini_Set_String(SESSION_ROW_ID, "A0001");
        Session_Ini_Set_String(SESSION_ROW_ALT_ID, "B0002");
        Session_Ini_Set_Int(SESSION_ROW_ALT_NUMBER, 2);
        Client_Record().session_number = 1;
    }
    static std::string Row(SessionIniRow n) { return Session_Row(n); }
};

TEST_F(SessionSwitchTest, SwitchMakesTheAlternateActiveAndKeepsTheOldOne) {
    // Taken before the switch, since set-up may already have left wake-ups pending; the check at
    // the end needs an increase, not a certain number.
    const int pending = Event_Pending();

    EXPECT_EQ(Session_Set_Active(1), 0);

    EXPECT_TRUE(Logged("active session=B0002\r\n"));
    EXPECT_EQ(Connect_Get_Session_Id(), "B0002");
    EXPECT_EQ(Row(SESSION_ROW_ID), "B0002");
    EXPECT_EQ(Session_Ini_Get_Int(SESSION_ROW_NUMBER), 2);
    EXPECT_EQ(Row(SESSION_ROW_ALT_ID), "A0001");
    EXPECT_EQ(Session_Ini_Get_Int(SESSION_ROW_ALT_NUMBER), 1);
    EXPECT_EQ(Client_Record().session_number, 2);
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION_SWITCH);
    // The client thread wakes to switch.
    EXPECT_GT(Event_Pending(), pending);
}

TEST_F(SessionSwitchTest, SwitchToTheSameIdStartsANewSession) {
    Session_Ini_Set_String(SESSION_ROW_ALT_ID, "A0001");
    Session_Ini_Set_Int(SESSION_ROW_ALT_NUMBER, 2);
    Client_Record().session_number = 2;
    // Both rows name A0001 with number 2, so a plain exchange would lead back to the session
    // already in use. The switch goes to the id 00000 with the free number 1 instead, and the
    // alternate rows keep A0001 as the way back.
    EXPECT_EQ(Session_Set_Active(1), 0);
    EXPECT_TRUE(Logged("active session=00000\r\n"));
    EXPECT_EQ(Connect_Get_Session_Id(), "00000");
    EXPECT_EQ(Client_Record().session_number, 1);
    EXPECT_EQ(Row(SESSION_ROW_ALT_ID), "A0001");
    EXPECT_EQ(Session_Ini_Get_Int(SESSION_ROW_ALT_NUMBER), 2);
}

// Another thread reading session.ini while sessions switch back and forth never finds the two
// sessions' rows half swapped (both ids the same).
TEST_F(SessionSwitchTest, AReaderNeverSeesTheSessionsHalfSwapped) {
    // From A0001 and B0002, a swap that wrote its rows separately would pass through B0002 in
    // both, or A0001 in both. Equal ids are therefore the sign of a half-done swap, as the two
    // sessions start out with different ones.
    const int half = Torn_Reads(
        [] { return Session_Row(SESSION_ROW_ID) == Session_Row(SESSION_ROW_ALT_ID); },
        [] {
            for (int i = 0; i < 100; ++i)
                Session_Set_Active(1);
        });
    EXPECT_EQ(half, 0);
    // An even number of swaps leaves the sessions where they started.
    EXPECT_EQ(Row(SESSION_ROW_ID), "A0001");
    EXPECT_EQ(Row(SESSION_ROW_ALT_ID), "B0002");
}

TEST_F(SessionSwitchTest, SwitchIsRefusedByOldHostsAndTargetTwoDoesNothing) {
    EXPECT_EQ(Session_Set_Active(2), 0);
    EXPECT_FALSE(Logged("active session="));

    Connect_Set_Server_Version(125);
    // The result is 0 for a refusal as well as for a completed switch, so a caller cannot tell
    // them apart by it; the log line, the unchanged ids and the idle state show the refusal.
    EXPECT_EQ(Session_Set_Active(1), 0);
    EXPECT_TRUE(Logged("svr: multi-session not supported\r\n"));
    EXPECT_EQ(Connect_Get_Session_Id(), "A0001");
    EXPECT_EQ(Row(SESSION_ROW_ALT_ID), "B0002");
    EXPECT_EQ(Client_Get_State(), CLIENT_IDLE);
    EXPECT_EQ(port_.Count(UWM_RECALCULATE_SCREEN_SIZE), 0u);
}

TEST_F(SessionSwitchTest, SwitchKeepsTheRegistrationsWithoutTheHostsGrant) {
    Session_Ini_Set_Hex(SESSION_ROW_REG_IP, 0x0A000001);
    Session_Ini_Set_Int(SESSION_ROW_REG_PORT, 4001);
    Session_Ini_Set_Hex(SESSION_ROW_ALT_REG_IP, 0x0A000002);
    Session_Ini_Set_Int(SESSION_ROW_ALT_REG_PORT, 4002);

    // The ids change places but the registration rows stay where they are. One value from each
    // pair is checked, and since the two pairs differ, an exchange would be noticed in either.
    Session_Set_Active(1);
    EXPECT_EQ(Session_Ini_Get_Hex(SESSION_ROW_REG_IP), 0x0A000001);
    EXPECT_EQ(Session_Ini_Get_Int(SESSION_ROW_ALT_REG_PORT), 4002);
}

TEST_F(SessionSwitchTest, SwitchChoosesTheOtherSessionsFont) {
    struct Case {
        const char* name;
        int session_alternate;  // session.ini alternate_font_size
        int setting_alternate;  // setting alternate_font_size
        int saved;
        int current;
        int chosen;
        int font_row;  // session.ini font_size afterwards
    };
    // Differs from every size in the table, so a font row that still reads 30 was not written by
    // the switch.
    constexpr int Untouched = 30;
    // setting font_size is 11 throughout.
    const Case cases[] = {
        {"the other session's", 14, 0, 11, 11, 14, 14},
        {"the other session's, same as now", 11, 0, 11, 11, 11, Untouched},
        {"the configured alternate", 0, 16, 11, 11, 16, Untouched},
        {"back from the alternate", 0, 16, 16, 16, 11, Untouched},
        {"back to the saved one", 0, 16, 12, 16, 12, Untouched},
        {"no alternate anywhere", 0, 0, 12, 13, 11, Untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load("font_size=11\r\nalternate_font_size=" + std::to_string(c.setting_alternate) + "\r\n");
        Session_Ini_Set_Int(SESSION_ROW_FONT_SIZE, Untouched);
        Session_Ini_Set_Int(SESSION_ROW_ALT_FONT_SIZE, c.session_alternate);
        ClientRecord& r = Client_Record();
        r.saved_font_size = c.saved;
        r.font_size = c.current;
        port_.Take();

        Session_Set_Active(1);

        EXPECT_EQ(r.font_size, c.chosen);
        // The size in use before the switch goes into the alternate row, so the session being left
        // gets it back on the next switch.
        EXPECT_EQ(Session_Ini_Get_Int(SESSION_ROW_ALT_FONT_SIZE), c.current);
        EXPECT_EQ(Session_Ini_Get_Int(SESSION_ROW_FONT_SIZE), c.font_row);
        // The window is asked to recalculate once even when the size does not change, as in the
        // case that goes from 11 to 11.
        EXPECT_EQ(port_.Count(UWM_RECALCULATE_SCREEN_SIZE), 1u);
    }
}

}  // namespace
