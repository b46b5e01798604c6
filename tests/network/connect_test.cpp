// The connect module without a server: the login record byte for byte, the checks of the
// login answer and what its server version sets, the CRC-32 of the program and the companion
// library, the connect's early refusals, the disconnect and quit routines and the tile command.
#include "network/connect.h"
#include "engine/server_choice.h"
#include "platform/device_hooks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "basecode/crc32.h"
#include "basecode/mailbox.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "basecode/servers.h"
#include "basecode/session_identity.h"
#include "basecode/speech_link.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzwinapi.h"
#include "display/display_msg.h"
#include "display/screen_output.h"
#include "engine/client_thread.h"
#include "engine/keyboard_task.h"
#include "network/file_crcs.h"
#include "network/host_record.h"
#include "network/login_records.h"
#include "network/net_pump.h"
#include "network/packet_transport.h"
#include "network/server_address.h"
#include "network/session_block.h"
#include "network/session_end.h"
#include "network/tile_commands.h"
#include "platform/host_resolver.h"
#include "platform/ui_messages.h"
#include "support/engine_setup.h"
#include "support/fake_clock.h"
#include "support/fake_screen.h"
#include "support/pump_step_link.h"
#include "support/recording_window_port.h"
#include "support/test_device_platform.h"

namespace {

// The login cases spell this address out in their expected records, so a change here has to be
// made there too.
constexpr const char* Test_Mac = "0011AABBCCDD";
// The device type the login names.
constexpr const char* Device_Name_Line = "device_name=handheld\r\n";

// One call of the connect's status observer. A case that expects no call at all writes it as {0,
// 0}.
struct Status {
    int phase;
    int code;
    bool operator==(const Status& o) const { return phase == o.phase && code == o.code; }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Status. Without it a failed comparison would print raw bytes.
void PrintTo(const Status& s, std::ostream* out) {
    *out << "(" << s.phase << ", " << s.code << ")";
}

// Runs the connect with no server behind it. The pump stands in for the engine's link and moves
// the fake clock, the observer collects statuses, and a mailbox owned by the test catches the
// mnemonics that would go to the server.
class ConnectTest : public EngineSetupTest {
  protected:
    // Set in the constructor because GoogleTest runs SetUp after it, so the first settings already
    // name the device type.
    ConnectTest() {
        display_ = true;
        settings_ = Device_Name_Line;
    }

    void Set_Up_Hooks() override {
        // An ASSERT in a void function returns from that function alone, so a failure here skips
        // the rest of the hooks.
        ASSERT_EQ(Mbx_Create(&mnemonics_), 0);
        InputMailboxes boxes;
        boxes.mnemonic = mnemonics_;
        Win_Set_Input_Mailboxes(boxes);
        Connect_Set_Script_Identity(Test_Mac, "", "");
        // The observer captures the fixture and writes into its statuses_. Tear_Down_Hooks
        // therefore has to clear it before the fixture is destroyed.
        Connect_Set_Status_Observer([this](int phase, int code) {
            statuses_.push_back({phase, code});
        });
        // Each pass of the pump is one tick, so deadlines pass without real waiting.
        pump_.on_step = [] {
            Timer_Advance_Tick();
            Event_Reset();
        };
        Set_Engine_Link(&pump_);
        Net_Set_State(NET_STATE_STOPPED);
    }

    void Tear_Down_Hooks() override {
        // The mailbox set, the engine link and the observer are global and refer to objects of
        // this test, so each is taken back here.
        Win_Set_Input_Mailboxes(InputMailboxes{});
        Set_Engine_Link(nullptr);
        Connect_Set_Status_Observer({});
        // The sums are kept once read; the next test's home has other files.
        Crc32_Forget_Files();
    }

    // Every load names the device type too.
    void Load_Settings(const std::string& lines) {
        // This hides the base class's function of the same name. The qualified call is needed, as
        // a plain one would call itself without end. The caller's lines come after the device
        // line.
        EngineSetupTest::Load_Settings(Device_Name_Line + lines);
    }

    // Empties the mailbox, oldest record first, until there is nothing to take. A second call thus
    // returns just what was queued since the first, and an empty result means nothing was sent.
    std::vector<MnemonicRecord> Take_Mnemonics() {
        std::vector<MnemonicRecord> all;
        MnemonicRecord m{};
        while (Win_Take_Record(mnemonics_, &m))
            all.push_back(m);
        return all;
    }

    FakeClock clock_;
    RecordingWindowPort port_;
    TestDevicePlatform device_;
    // Built from port_, so port_ must be declared before it: members are constructed in the order
    // of their declaration.
    FakeScreen screen_{port_};
    PumpStepLink pump_;
    Mailbox* mnemonics_ = nullptr;
    // In the order reported. Tests look at the last entry, since a connect may report other phases
    // on its way.
    std::vector<Status> statuses_;
};

// Gives an empty string when the build is refused, which no expected record equals. The string
// takes the reported length and not a terminator, so a wrong length shows in the comparison as
// well.
std::string Login_Record() {
    char buffer[HOST_RECORD_BUFFER_BYTES];
    size_t length = 0;
    if (Connect_Build_Login(buffer, sizeof(buffer), &length, "10.1.2.77") != 0) return "";
    return std::string(buffer, length);
}

// ---- The login record ----

struct LoginCase {
    // Becomes part of the test's name, so it has to be unique within the suite and hold letters
    // and digits without blanks.
    const char* name;
    const char* settings;
    // May hold the marker <crc>, which the test replaces by the sum of the companion file it
    // writes.
    const char* expected;
};

void PrintTo(const LoginCase& c, std::ostream* out) {
    *out << c.name;
}

class ConnectLoginTest : public ConnectTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(ConnectLoginTest, RecordIsByteExact) {
    Load_Settings(GetParam().settings);
    home_.Write_File("system/QVOrvexa.dll", "companion");
    // The file must be written before this call, because a missing companion counts as sum zero
    // and the CompanionCrc case would then fail.
    Crc32_Companion_File();
    Connect_Set_Session_Id("AB123");
    Connect_Set_Server("10.9.8.7", 3006);
    // With the plain settings this value closes the record as 1234ABCD. With qvo_dm_startup=1 the
    // companion's sum stands in that place instead.
    Speech_Link_Set_Crc(0x1234ABCD);
    char crc[16];
    // Eight upper-case hex digits with leading zeros, as in the record's other sums. The 9 is the
    // length of "companion", without its terminator.
    std::snprintf(crc, sizeof(crc), "%08X", static_cast<unsigned>(Crc32_Update(0, "companion", 9)));
    std::string expected = GetParam().expected;
    if (const size_t at = expected.find("<crc>"); at != std::string::npos)
        expected.replace(at, 5, crc);
    EXPECT_EQ(Login_Record(), expected);
    EXPECT_TRUE(Logged("session-requested=AB123"));
    // The speech sum is global, so it is put back to zero for the tests that follow.
    Speech_Link_Set_Crc(0);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, ConnectLoginTest,
    ::testing::Values(
        LoginCase{"Plain", "",
                  "A0~AB123~10.9.8.7       ~0011AABBCCDD~00000000~HANDHELD  ~15~00~0136~6007~"
                  "10.1.2.77      ~1234ABCD~"},
        LoginCase{"TestSuffix", "exp_emu=7\r\n",
                  "A0~AB123~10.9.8.7       ~0011AABBCCDD~00000000~HANDHELD  ~15~00~0136~6007~"
                  "10.1.2.77      ~1234ABCD~t~"},
        LoginCase{"CompanionCrc", "qvo_dm_startup=1\r\n",
                  "A0~AB123~10.9.8.7       ~0011AABBCCDD~00000000~HANDHELD  ~15~00~0136~6007~"
                  "10.1.2.77      ~<crc>~"}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

// ---- The answer ----

struct AnswerCase {
    const char* name;
    const char* answer;
    int result;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class ConnectAnswerTest : public ConnectTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ConnectAnswerTest, OnlyAWellFormedAnswerIsTaken) {
    const std::string answer = GetParam().answer;
    LoginAnswer parsed;
    EXPECT_EQ(Connect_Parse_Answer(answer.c_str(), answer.size(), &parsed), GetParam().result);
    if (GetParam().result != 0) {
        // A refused answer leaves no port behind. For "70000" this also shows that the number was
        // not cut to 16 bits, which would give 4464.
        EXPECT_EQ(parsed.port, 0);
    }
}

// The id has 5 places, the address 15 and the port 5, each followed by a tilde, so the short form
// is 31 bytes and the long one 42. A blank before the port's digits is accepted. The broadcast
// address fills its 15 places exactly and is refused although each of its parts is in range.
INSTANTIATE_TEST_SUITE_P(
    Answers, ConnectAnswerTest,
    ::testing::Values(
        AnswerCase{"Long", "A1~QV001~10.9.8.1       ~03773~15~00~0160~", 0},
        AnswerCase{"Short", "A1~QV001~10.9.8.1       ~03773~", 0},
        AnswerCase{"PortPadded", "A1~QV001~10.9.8.1       ~ 3773~", 0},
        AnswerCase{"NotA1", "A2~QV001~10.9.8.1       ~03773~", CONNECT_ERR_ANSWER},
        AnswerCase{"Truncated", "A1~QV001~10.9.8.1", CONNECT_ERR_ANSWER},
        AnswerCase{"IdWithSlash", "A1~../x1~10.9.8.1       ~03773~", CONNECT_ERR_ANSWER},
        AnswerCase{"IdWithBlank", "A1~QV 01~10.9.8.1       ~03773~", CONNECT_ERR_ANSWER},
        AnswerCase{"AddressName", "A1~QV001~server.example ~03773~", CONNECT_ERR_ANSWER},
        AnswerCase{"AddressThreeParts", "A1~QV001~10.9.8          ~03773~", CONNECT_ERR_ANSWER},
        AnswerCase{"AddressPartTooBig", "A1~QV001~10.9.8.256      ~03773~", CONNECT_ERR_ANSWER},
        AnswerCase{"AddressBroadcast", "A1~QV001~255.255.255.255~03773~", CONNECT_ERR_ANSWER},
        AnswerCase{"PortZero", "A1~QV001~10.9.8.1       ~00000~", CONNECT_ERR_ANSWER},
        AnswerCase{"PortTooBig", "A1~QV001~10.9.8.1       ~70000~", CONNECT_ERR_ANSWER},
        AnswerCase{"PortNotDigits", "A1~QV001~10.9.8.1       ~3a773~", CONNECT_ERR_ANSWER}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(ConnectTest, AnswerFieldsAreReadByPositionAndTrimmed) {
    const std::string full = "A1~QV001~10.9.8.1       ~03773~15~02~0160~";
    LoginAnswer a;
    ASSERT_EQ(Connect_Parse_Answer(full.c_str(), full.size(), &a), 0);
    EXPECT_STREQ(a.session_id, "QV001");
    EXPECT_STREQ(a.address_text, "10.9.8.1");
    // The first part of the address sits in the highest byte: 10, 9, 8, 1 become 0A, 09, 08, 01.
    EXPECT_EQ(a.address, 0x0A090801u);
    EXPECT_EQ(a.port, 3773);
    EXPECT_TRUE(a.has_version);
    EXPECT_STREQ(a.major, "15");
    EXPECT_STREQ(a.minor, "02");
    // The build is read as decimal despite its leading zero; as octal, "0160" would give 112.
    // Major and minor stay text, so "02" keeps its zero.
    EXPECT_EQ(a.build, 160);

    // Without exactly 42 bytes the version fields are not there.
    const std::string longer = full + "~";
    // Parses into the same object, where has_version is still true from the first answer. The
    // check below thus also shows that the parser resets it. The 43-byte answer itself is
    // accepted.
    ASSERT_EQ(Connect_Parse_Answer(longer.c_str(), longer.size(), &a), 0);
    EXPECT_FALSE(a.has_version);
}

TEST_F(ConnectTest, AnswerVersionSetsTheHostPresentationFlagAndScreenOption) {
    struct Case {
        int version;
        int presentation;
        int screen_option;  // the option was 1 before
    };
    // The cases sit on both sides of two limits. From 143 on the presentation flag becomes 0,
    // below that -1. At 126 the screen option keeps its 1, at 125 it is cleared.
    for (const Case& c : {Case{142, -1, 1}, Case{143, 0, 1}, Case{126, -1, 1}, Case{125, -1, 0}}) {
        SCOPED_TRACE(c.version);
        // 7 is a value the version check does not set in these cases, so a flag left untouched can
        // be told from one that was written.
        Set_Host_Presentation_Flag(7);
        Set_Host_Screen_Option(1);
        char answer[64];
        // The version takes four digits, 142 becoming "0142", which makes the answer exactly 42
        // bytes long. With another length the version fields would not be read.
        std::snprintf(answer, sizeof(answer), "A1~QV001~10.9.8.1       ~03773~15~00~%04d~",
                      c.version);
        LoginAnswer parsed;
        ASSERT_EQ(Connect_Parse_Answer(answer, std::strlen(answer), &parsed), 0);
        Connect_Note_Server_Version(parsed);
        EXPECT_EQ(Connect_Get_Server_Version(), c.version);
        EXPECT_EQ(Host_Presentation_Flag(), c.presentation);
        EXPECT_EQ(Host_Screen_Option(), c.screen_option);
    }

    // A short answer names no version: both stay.
    Set_Host_Presentation_Flag(7);
    Set_Host_Screen_Option(1);
    const std::string short_answer = "A1~QV001~10.9.8.1       ~03773~";
    LoginAnswer parsed;
    ASSERT_EQ(Connect_Parse_Answer(short_answer.c_str(), short_answer.size(), &parsed), 0);
    Connect_Note_Server_Version(parsed);
    // The loop's last case set this same number, so a different order of cases could call for a
    // different value here.
    EXPECT_EQ(Connect_Get_Server_Version(), 125);
    EXPECT_EQ(Host_Presentation_Flag(), 7);
    EXPECT_EQ(Host_Screen_Option(), 1);
}

// ---- CRC-32 of the files ----

TEST_F(ConnectTest, ProgramCrcIsTheRunningExecutablesReadAheadOrAtTheConnect) {
    // On Linux this link leads to the running program, so the expected sum comes from the test
    // binary's own bytes.
    std::ifstream file("/proc/self/exe", std::ios::binary);
    std::ostringstream read;
    read << file.rdbuf();
    const std::string bytes = read.str();
    ASSERT_FALSE(bytes.empty());
    // Counts over the whole log, which is not emptied between the rounds. That is why the counts
    // are compared with rounds: 1 after the first pass, 2 after the second.
    const auto count = [this](const std::string& text) {
        const std::string log = Log();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    size_t rounds = 0;
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "read ahead" : "read at the connect");
        // Drops the kept sum, so the second round has to read the file again and cannot pass on
        // the first round's result.
        Crc32_Forget_Files();
        ++rounds;
        if (ahead) {
            Crc32_Program_File_Ahead();
            // A second start while the first still reads is the same read.
            Crc32_Program_File_Ahead();
        }
        Crc32_Program_File();
        EXPECT_EQ(Connect_Program_Crc(), Crc32_Update(0, bytes.data(), bytes.size()));
        // Each round logs the file and its sum once, at the connect's step.
        EXPECT_EQ(count("crc_file="), rounds);
        // In the read-ahead round this shows too that the two early starts log no sum of their
        // own: the count is 2 and not 3 or 4.
        EXPECT_EQ(count("crc32=0x"), rounds);
    }
}

TEST_F(ConnectTest, CompanionCrcFallsBackToTheSecondFolderAndCountsAMissingFileAsZero) {
    // Neither folder has the file yet. The log names the second folder's path, which shows that
    // the fallback was tried before the sum was set to zero.
    Crc32_Companion_File();
    EXPECT_EQ(Connect_Companion_Crc(), 0u);
    EXPECT_TRUE(Logged("dm_crc_file=" + home_.Path("Windows/SysWOW64/QVOrvexa.dll")));

    home_.Write_File("Windows/SysWOW64/QVOrvexa.dll", "32-bit companion");
    // No Crc32_Forget_Files is needed in between: the zero of a missing file does not keep a later
    // call from reading the file.
    Crc32_Companion_File();
    EXPECT_EQ(Connect_Companion_Crc(), Crc32_Update(0, "32-bit companion", 16));
    EXPECT_TRUE(Logged("DM crc32=0x"));
}

// ---- Refusals before any socket ----

struct EarlyCase {
    const char* name;
    const char* settings;
    bool out_of_range;
    bool network_login;  // a network login runs and is found done
    int result;
    // Phase 0 means that the refusal must report no status at all.
    Status status;
};

void PrintTo(const EarlyCase& c, std::ostream* out) {
    *out << c.name;
}

class ConnectEarlyTest : public ConnectTest, public ::testing::WithParamInterface<EarlyCase> {};

TEST_P(ConnectEarlyTest, RefusesWithItsCode) {
    const EarlyCase& c = GetParam();
    Load_Settings(c.settings);
    if (c.out_of_range) {
        // Out of range, and the user gives the wait up at once.
        device_.wlan_link_up = [] {
            // Runs inside the connect, while it asks for the radio link. The flag is global and
            // stays set after the connect returns, so it is cleared at the end of the test.
            User_Disconnect_Flag = true;
            return false;
        };
    }
    // A login that runs and is found done at once.
    struct RunningLogin final : NetworkLogin {
        // Active and done together make the connect give way to the network login and return
        // CONNECT_ERR_RADIUS.
        bool Active() override { return true; }
        bool Done() override { return true; }
    } login;
    if (c.network_login) Platform_Set_Network_Login(&login);
    KeyCode key = 0;
    EXPECT_EQ(Connect_Host(1, &key), c.result);
    if (c.status.phase == 0) {
        EXPECT_TRUE(statuses_.empty());
    } else {
        ASSERT_FALSE(statuses_.empty());
        EXPECT_EQ(statuses_.back(), c.status);
    }
    // -1 is the mark of no socket, so the refusal left none open.
    EXPECT_EQ(Session_Block()->connect_socket.socket, -1);
    EXPECT_EQ(Client_Is_Connected(), 0);
    User_Disconnect_Flag = false;
    // The login object is a local of this test, so the global pointer to it has to be cleared
    // before the test returns.
    Platform_Set_Network_Login(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectEarlyTest,
    ::testing::Values(
        EarlyCase{"NoServer", "", false, false, CONNECT_ERR_UNRESOLVED, {CONNECT_PHASE_FAILED, 1}},
        EarlyCase{"UnresolvedName",
                  "host_ip=server.example\r\n",
                  false,
                  false,
                  CONNECT_ERR_UNRESOLVED,
                  {CONNECT_PHASE_FAILED, 1}},
        EarlyCase{"OutOfRange",
                  "host_ip=127.0.0.1\r\nalways_in_range=0\r\n",
                  true,
                  false,
                  CONNECT_ERR_OUT_OF_RANGE,
                  {CONNECT_PHASE_FAILED, 2}},
        EarlyCase{"GprsWithoutLink",
                  "host_ip=127.0.0.1\r\ngprs_connect=1\r\nconnect_timeout=1\r\n",
                  false,
                  false,
                  CONNECT_ERR_GPRS_KEY,
                  {0, 0}},
        EarlyCase{"NetworkLoginTookOver",
                  "host_ip=127.0.0.1\r\nradius_login=1\r\n",
                  false,
                  true,
                  CONNECT_ERR_RADIUS,
                  {0, 0}}),
    [](const ::testing::TestParamInfo<EarlyCase>& info) { return std::string(info.param.name); });

// host_ip may name the server: once the name is resolved, the connect goes to its address.
TEST_F(ConnectTest, AServerNamedInTheSettingsIsReachedAtItsResolvedAddress) {
    // The address is written for whatever name is asked, but the lookup succeeds for sim.test
    // alone, so the return value decides.
    Platform_Set_Name_Lookup([](const std::string& name, uint32_t* address) {
        *address = 0x7F000001;
        return name == "sim.test";
    });
    Load_Settings("host_ip=sim.test\r\n");
    Platform_Resolve_Host("sim.test", true);
    // The lookup's result has to be in before the target address is asked for. The time limit
    // turns a lookup that does not finish into a failure instead of a hang.
    ASSERT_TRUE(Platform_Wait_Resolver(10000));
    EXPECT_EQ(Connect_Target_Address("sim.test"), 0x7F000001u);
    Platform_Set_Name_Lookup(nullptr);
    // Forgets the resolved name, so that a later test does not find sim.test still known.
    Platform_Reset_Resolver();
}

TEST_F(ConnectTest, InteractiveFailureGoesToTheErrorScreen) {
    Load_Settings("host_ip=server.example\r\n");
    App_Idle_Flag = true;
    // Answers the error screen's wait for a key at once. The same key must come back through the
    // connect's key argument.
    Keyboard_Task_Seams().get_key = [](KeyCode* k) {
        *k = Make_Key_Code(0, 13, 13);
        return true;
    };
    KeyCode key = 0;
    // The connect gives the code back; the server choice's error screen shows it.
    EXPECT_EQ(Client_Connect_Host(0, &key), CONNECT_ERR_UNRESOLVED);
    EXPECT_EQ(key, Make_Key_Code(0, 13, 13));
    const std::string shown = screen_.Text();
    EXPECT_NE(shown.find("Server=server.example"), std::string::npos) << shown;
    // The message is looked for in two pieces, so the check holds when the screen breaks the line
    // between them.
    EXPECT_NE(shown.find("Host address not"), std::string::npos) << shown;
    EXPECT_NE(shown.find("resolved."), std::string::npos) << shown;
    App_Idle_Flag = false;
}

// ---- The session's end ----

TEST_F(ConnectTest, ClientDisconnectEndsTheSessionOnce) {
    Client_Set_State(CLIENT_SESSION);
    EXPECT_EQ(Net_Client_Disconnect(210), 0);
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION_END);
    // The second call succeeds but changes nothing: the code of the first, 210, stays and 190 is
    // not logged.
    EXPECT_EQ(Net_Client_Disconnect(190), 0);
    EXPECT_EQ(Connect_Get_Disconnect_Code(), 210);
    EXPECT_TRUE(Logged("client disconnect, code=210"));
    EXPECT_FALSE(Logged("client disconnect, code=190"));
}

TEST_F(ConnectTest, HostDisconnectClosesAConnectedSessionAndReportsTheReason) {
    // First part: with no session connected, the disconnect returns 0, logs nothing and leaves the
    // pending switch alone. It must come before the second part, whose log line would spoil the
    // check.
    Session_Switch_Pending = true;
    EXPECT_EQ(Net_Host_Disconnect(), 0);
    EXPECT_FALSE(Logged("host disconnect"));
    EXPECT_TRUE(Session_Switch_Pending.load());

    Client_Set_Connected(true);
    Win_Send_Display_Msg(Display_Msg_Connected(true));
    Net_Set_Reliable(1);
    Screen_Set_Server_Colours(ServerScreenColors{true, 0x111111, 0x222222});
    // Reason and code travel apart: the observer gets the reason, 12, while the log line carries
    // the code, 210. The reason is back at 0 afterwards, so it is reported for one disconnect.
    Connect_Set_Disconnect_Reason(12);
    Net_Client_Disconnect(210);
    EXPECT_EQ(Net_Host_Disconnect(), 0);
    EXPECT_TRUE(Logged("host disconnect, code=210"));
    EXPECT_EQ(statuses_.back(), (Status{CONNECT_PHASE_HOST_DISCONNECT, 12}));
    EXPECT_EQ(Connect_Get_Disconnect_Reason(), 0);
    EXPECT_EQ(Client_Is_Connected(), 0);
    EXPECT_FALSE(Session_Switch_Pending.load());
    EXPECT_EQ(Net_Get_Reliable(), 0);
    EXPECT_FALSE(screen_.Connected());
    EXPECT_FALSE(Screen_Server_Colours().enabled) << "the server's screen colours end with it";
}

TEST_F(ConnectTest, QuitAsksTheServerOnlyWhenItUnderstands) {
    // One below the limit: the quit is logged as unsupported and nothing is queued. The limit
    // itself already counts as supported.
    Connect_Set_Server_Version(Server_Version_Quit_Mnemonic - 1);
    Net_Client_Quit();
    EXPECT_TRUE(Take_Mnemonics().empty());
    EXPECT_TRUE(Logged("svr: mnemonic not supported"));

    Connect_Set_Server_Version(Server_Version_Quit_Mnemonic);
    EXPECT_EQ(Connect_Get_Server_Version(), Server_Version_Quit_Mnemonic);
    Net_Client_Quit();
    const std::vector<MnemonicRecord> queued = Take_Mnemonics();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].code, MNEMONIC_DEVICE_EXIT);
    EXPECT_TRUE(Logged("client quit session"));
}

TEST_F(ConnectTest, ScreenRefreshReconnectsWithItsReason) {
    EXPECT_EQ(Client_Request_Screen_Refresh(), 0);
    EXPECT_EQ(Client_Get_State(), CLIENT_RECONNECT);
    EXPECT_EQ(Connect_Get_Disconnect_Reason(), DISCONNECT_REASON_REFRESH);
}

// ---- Tiles ----

struct TileCase {
    const char* name;
    // Must be greater than Server_Version_Tiles: the OldServer case has exactly that version and
    // gets no tile command.
    int version;
    bool tiles;
    bool sent;
};

void PrintTo(const TileCase& c, std::ostream* out) {
    *out << c.name;
}

class ConnectTileTest : public ConnectTest, public ::testing::WithParamInterface<TileCase> {};

TEST_P(ConnectTileTest, FirstSpaceChangeOfAConnectShowsTheTile) {
    Connect_Set_Server_Version(GetParam().version);
    Connect_Set_Tiles_Enabled(GetParam().tiles);
    Connect_Set_Tile_Name("T1");
    KeyCode key = 0;
    Connect_Host(1, &key);  // fails at once, but the connect has begun
    ASSERT_TRUE(Connect_In_Progress());
    Pspace_Set_Size(80, 24);
    // The same change again. One record in the mailbox after both calls shows that the tile is
    // sent once per connect.
    Pspace_Set_Size(80, 24);
    const std::vector<MnemonicRecord> queued = Take_Mnemonics();
    if (!GetParam().sent) {
        EXPECT_TRUE(queued.empty());
        return;
    }
    ASSERT_EQ(queued.size(), 1u);
    // The command travels as text in the record's name, so its code is the one for an unknown
    // mnemonic.
    EXPECT_EQ(queued[0].code, MNEMONIC_UNKNOWN);
    EXPECT_STREQ(queued[0].name, "[tile_show T1]");
    EXPECT_TRUE(Connect_Tile_Cmd_Sent());
}

INSTANTIATE_TEST_SUITE_P(
    Gates, ConnectTileTest,
    ::testing::Values(TileCase{"Sent", Server_Version_Tiles + 1, true, true},
                      TileCase{"OldServer", Server_Version_Tiles, true, false},
                      TileCase{"TilesOff", Server_Version_Tiles + 1, false, false}),
    [](const ::testing::TestParamInfo<TileCase>& info) { return std::string(info.param.name); });

TEST_F(ConnectTest, ResetKeepsAPendingSwitchWhichTheNextChangeRefreshes) {
    Connect_Set_Server_Version(Server_Version_Tiles + 1);
    Connect_Set_Tiles_Enabled(true);
    Pspace_Set_Tile_Cmd_Handler(&Connect_Send_Tile_Cmd);
    Connect_Set_Tile_Switch(true, 3);
    // Throws away the messages recorded so far, so the count below covers the reset alone.
    port_.Take();
    Connect_Reset_Screen_State();
    EXPECT_EQ(port_.Count(UWM_GUI_CLEAR), 1u);
    int value = 0;
    EXPECT_TRUE(Connect_Get_Tile_Switch(&value));
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(Connect_In_Progress());

    Pspace_Set_Size(80, 24);
    // The pending switch turns the next change into a refresh instead of a tile_show, and sending
    // it uses the switch up. The null pointer below asks for the state without its value.
    const std::vector<MnemonicRecord> queued = Take_Mnemonics();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_STREQ(queued[0].name, "[tile_refresh]");
    EXPECT_FALSE(Connect_Get_Tile_Switch(nullptr));
}

// A tile command refused by a full mailbox is not marked sent: it is owed, and goes once the
// mailbox has room; a reset forgets it.
TEST_F(ConnectTest, ARefusedTileCommandIsOwedUntilTheMailboxHasRoom) {
    struct Case {
        const char* name;
        bool switch_pending;  // else a connect's first screen
        const char* command;
    };
    const Case cases[] = {{"a connect's tile", false, "[tile_show T1]"},
                          {"a pending switch", true, "[tile_refresh]"}};
    Connect_Set_Server_Version(Server_Version_Tiles + 1);
    Connect_Set_Tiles_Enabled(true);
    Connect_Set_Tile_Name("T1");
    Pspace_Set_Tile_Cmd_Handler(&Connect_Send_Tile_Cmd);
    // With room for one record, a single filler is enough to make the mailbox refuse the next.
    ASSERT_EQ(Mbx_Set_Limit(mnemonics_, 1), 0);
    // The counted change finds the mailbox full; then the filler is taken.
    const auto refused = [this](const Case& c) {
        Connect_Reset_Screen_State();
        // Sets up exactly one of the two reasons for a tile command: a connect in progress or a
        // pending switch.
        Connect_Set_In_Progress(!c.switch_pending);
        Connect_Set_Tile_Switch(c.switch_pending, 2);
        const MnemonicRecord filler{};
        ASSERT_EQ(Win_Send_Mnemonic(filler), 0);
        Pspace_Set_Size(80, 24);
        EXPECT_FALSE(Connect_Tile_Cmd_Sent());
        EXPECT_FALSE(Connect_Send_Owed_Tile_Cmd()) << "no room yet";
        // Takes the filler out and so makes room. One record, not two, shows that the refused
        // command did not slip in.
        ASSERT_EQ(Take_Mnemonics().size(), 1u);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed ASSERT inside the lambda leaves just the lambda. This wrapper ends the test as
        // well, so the checks below do not run on a half-made setup.
        ASSERT_NO_FATAL_FAILURE(refused(c));

        EXPECT_TRUE(Connect_Send_Owed_Tile_Cmd());
        const std::vector<MnemonicRecord> queued = Take_Mnemonics();
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_STREQ(queued[0].name, c.command);
        EXPECT_TRUE(Connect_Tile_Cmd_Sent());
        EXPECT_FALSE(Connect_Send_Owed_Tile_Cmd()) << "once";
        // Once the owed command has gone out, a further change finds it marked as sent and queues
        // nothing more.
        Pspace_Set_Size(80, 24);
        EXPECT_TRUE(Take_Mnemonics().empty());
    }
    // A reset forgets what is owed: it was for the screen before it; a switch the user asked
    // for stays pending.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(refused(c));
        Connect_Reset_Screen_State();
        EXPECT_FALSE(Connect_Send_Owed_Tile_Cmd());
        EXPECT_TRUE(Take_Mnemonics().empty());
        // True for the switch case and false for the connect case: the reset drops the owed
        // command but not the user's request behind it.
        EXPECT_EQ(Connect_Get_Tile_Switch(nullptr), c.switch_pending);
    }
    // Both states are global, and the last case leaves its switch pending.
    Connect_Set_Tile_Switch(false, 0);
    Connect_Set_In_Progress(false);
}

}  // namespace
