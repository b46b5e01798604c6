// The whole engine on its own client thread against qvsim: client start, the state machine,
// the network pump and the out-of-sync manager, client stop. Ticks come from the test's own
// tick source instead of the tick thread, so the test decides when time moves.

#include "engine_fixture.h"
#include "support/noted_login.h"
#include "support/recording_neighbours.h"
#include "support/test_device_platform.h"

namespace {

// ---- The main path ----

TEST_F(EngineE2eTest, StartsGoesOfflineConnectsOnRequestEndsSessionAndStops) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session());
    EXPECT_TRUE(
        Went_Through({CLIENT_INIT, CLIENT_READY, CLIENT_OFFLINE, CLIENT_SELECT_HOST,
                      CLIENT_NET_START, CLIENT_PRE_CONNECT, CLIENT_CONNECT, CLIENT_SESSION}));
    EXPECT_TRUE(Logged(std::string("*** Quorvantel v15.0.0(136) [") + QV_Build_Date() + "] ***"));
    EXPECT_TRUE(Logged("session-active="));

    // A live session answers what the host sends.
    const std::string request = Send(99, "hello~");
    EXPECT_TRUE(Eventually([&] { return Answered(request); }));

    // The user ends the session: back to the offline screen.
    Forget_States();
    Client_Disconnect(0);
    EXPECT_TRUE(Eventually([] { return Client_Is_Connected() == 0; }));
    EXPECT_TRUE(Reaches(CLIENT_OFFLINE));
    EXPECT_TRUE(Went_Through({CLIENT_SESSION_END, CLIENT_READY, CLIENT_OFFLINE}));
    EXPECT_EQ(Client_Get_State(), CLIENT_OFFLINE);

    const std::optional<int64_t> taken = Stop_And_Time();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(port_.Commands(), std::vector<uint32_t>{ID_HOST_EXIT});
    EXPECT_TRUE(Logged("client terminated!"));
}

TEST_F(EngineE2eTest, FastSessionRestartResumesTheSameSession) {
    // The session-start handshake polls between sleeps; on the real clock they last.
    Platform_Set_Clock(nullptr);
    ASSERT_NO_FATAL_FAILURE(Connect_Session());
    const std::string id = sim_->Session_Id();
    Forget_States();
    Client_Request_Session_Restart();
    ASSERT_TRUE(Eventually([&] { return Logged("fsr: attempting switch to session [" + id); }));
    EXPECT_TRUE(Logged("fsr: session [" + id + "] found at 127.0.0.1:"));
    EXPECT_TRUE(Eventually([this] {
        return Went_Through({CLIENT_SESSION_RESTART, CLIENT_SESSION});
    }));
    EXPECT_FALSE(Seen(CLIENT_SESSION_END));
    EXPECT_EQ(sim_->Session_Id(), id);
    const std::string request = Send(99, "resumed~");
    EXPECT_TRUE(Eventually([&] { return Answered(request); }));
}

TEST_F(EngineE2eTest, AnotherPortOfTheServersAddressIsAStrangerOnceTheSessionRuns) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session());
    const std::string before = Send(99, "before~");
    ASSERT_TRUE(Eventually([&] { return Answered(before); }));
    const qvsim::SimStats st = sim_->Stats();
    ASSERT_NE(st.client_port, 0);

    // The next sequence number with a request of its own, from another port of 127.0.0.1.
    LoopbackUdp stranger("127.0.0.1");
    const auto next = static_cast<uint16_t>(st.last_cs + 1);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(stranger.Send_Data(st.client_port, "zA0000199~stranger~", 0, next));
    ASSERT_TRUE(Eventually([this] { return Logged("net: datagram from 127.0.0.1:"); }));

    // The server's own request with that number is the one answered.
    const std::string own = Send(99, "own~");
    const std::optional<std::string> answer = Answer(own);
    ASSERT_TRUE(answer.has_value());
    for (const qvsim::ReceivedRecord& r : sim_->Records())
        EXPECT_EQ(r.raw.find("zU0000199"), std::string::npos) << "the stranger was answered";
    const std::string log = Log();
    const std::string line = "dropped, the session's server is port ";
    EXPECT_EQ(log.find(line), log.rfind(line)) << "logged once";
}

// ---- Client start: its order, and a stop at the first failing step ----

struct StartCase {
    const char* name;
    const char* failing;  // the step made to fail; nullptr: none
    int code;
    const char* line;  // the logged error
};

void PrintTo(const StartCase& c, std::ostream* out) {
    *out << c.name;
}

class EngineStartTest : public EngineE2eTest, public ::testing::WithParamInterface<StartCase> {
  protected:
    void TearDown() override {
        EngineE2eTest::TearDown();
        Platform_Set_Network_Login(nullptr);
    }

    std::vector<std::string> calls_;  // under lock_; slots may run until the engine stops
    NotedLogin login_;
    TestDevicePlatform device_;
};

TEST_P(EngineStartTest, RunsInOrderAndStopsAtTheFirstFailure) {
    const StartCase c = GetParam();
    auto note = [this](const char* step) {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.push_back(step);
    };
    auto step = [note, c](const char* name) {
        note(name);
        return c.failing != nullptr && std::string(c.failing) == name ? c.code : 0;
    };
    device_.battery_level = [note] { return note("battery"), 0; };
    device_.device_init = [note] { note("device_init"); };
    Client_Start_Seams().tick_start = [step] { return step("ticks"); };
    device_.udp_buffers = [step] { return step("udp_buffers"); };
    Tftpd_Set_Observer([note](const std::string& call) {
        if (call == "start") note("start_tftpd");
    });
    login_.note = [note] { note("radius"); };
    Platform_Set_Network_Login(&login_);
    device_.client_started = [note] { note("client_started"); };
    Client_Start_Seams().tick_stop = [note] { return note("tick_stop"), 0; };

    // The daemon fails for real: its listen port is held.
    HeldUdpPort held;
    const bool tftp_fails = c.failing != nullptr && std::string(c.failing) == "start_tftpd";
    ASSERT_NO_FATAL_FAILURE(
        Start_Engine(tftp_fails ? "tftp_port=" + std::to_string(held.Port()) + "\r\n" : ""));
    const std::vector<std::string> order = {"battery",       "device_init", "ticks",
                                            "udp_buffers",   "start_tftpd", "radius",
                                            "client_started"};
    if (c.failing == nullptr) {
        ASSERT_TRUE(Reaches(CLIENT_OFFLINE));
        std::lock_guard<std::mutex> hold(lock_);
        EXPECT_EQ(calls_, order);
        return;
    }
    ASSERT_TRUE(Eventually([this] { return !port_.Commands().empty(); }));
    Eventually([] { return Client_Thread_Get_Id() == 0; });
    quorvantel_thread();
    EXPECT_TRUE(Logged(c.line)) << c.line;
    EXPECT_TRUE(States().empty());  // the state machine never ran
    // The steps up to the failing one ran in order, none after it; then the client stop.
    const auto last = std::find(order.begin(), order.end(), std::string(c.failing));
    std::vector<std::string> expected(order.begin(), last + 1);
    expected.push_back("tick_stop");
    {
        std::lock_guard<std::mutex> hold(lock_);
        EXPECT_EQ(calls_, expected);
    }
    // The frame learns why the engine ended.
    bool reported = false;
    for (const RecordedMessage& m : port_.Take())
        if (m.msg == WM_COMMAND && m.wparam == ID_HOST_EXIT) reported = m.lparam == c.code;
    EXPECT_TRUE(reported);
    EXPECT_TRUE(Logged("client terminated!"));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EngineStartTest,
    ::testing::Values(StartCase{"AllSucceed", nullptr, 0, ""},
                      StartCase{"UdpBuffers", "udp_buffers", 5, "err: UDP Buffers failed=5"},
                      StartCase{"Tftpd", "start_tftpd", 308, "err: start_tftpd()=308"}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// ---- Out of sync ----

// Settings of the episode tests: a keep-alive probe every second, the query on.
constexpr const char* Sync_Settings =
    "qvo_dm_keepalive=1\r\nsync_timeout=2\r\nsync_max_timeouts=3\r\nquery_status=1\r\n";

TEST_F(EngineE2eTest, OutOfSyncEpisodeIsShownProbedAndResolvedWithNothingLost) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session(Sync_Settings));
    Forget_States();

    // The server stops answering but still hears the client; a request it sends now is lost
    // on the way and must arrive once the link is back.
    sim_->Set_Link_Mute(true);
    const std::string during = Send(99, "during~");
    ASSERT_TRUE(Eventually([this] { return Logged("<- oos_beg"); }));  // first probe missed
    ASSERT_TRUE(Eventually([this] { return Text_On_Screen("*"); }));   // the indicator
    ASSERT_TRUE(Eventually([this] { return Logged("<- oos_max"); }));  // then linking
    ASSERT_TRUE(Eventually([this] { return Text_On_Screen("[ Linking ]"); }));
    ASSERT_TRUE(Eventually([this] { return sim_->Stats().queries > 0; }));  // asked for it
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION);
    EXPECT_FALSE(Answered(during));

    sim_->Set_Link_Mute(false);
    ASSERT_TRUE(Eventually([this] { return Logged("<- oos_end"); }));
    EXPECT_TRUE(Eventually([&] { return Answered(during); }));
    const std::string after = Send(99, "after~");
    EXPECT_TRUE(Eventually([&] { return Answered(after); }));
    EXPECT_TRUE(Eventually([this] { return !Text_On_Screen("[ Linking ]"); }));
    EXPECT_FALSE(Seen(CLIENT_SESSION_END));
    EXPECT_EQ(Client_Is_Connected(), 1);
}

class SessionGoneE2eTest : public EngineE2eTest {
  protected:
    // The server forgets the session while the link is down; its query answer says so.
    void End_Session_At_Server() {
        sim_->Set_Link_Mute(true);
        ASSERT_TRUE(Eventually([this] { return Logged("<- oos_max"); }));
        sim_->End_Session();
        sim_->Set_Link_Mute(false);
        ASSERT_TRUE(Eventually([this] { return Logged("not found"); }));
    }
};

TEST_F(SessionGoneE2eTest, SessionTheServerNoLongerKnowsEndsTheSession) {
    // The text screen, which waits for a key.
    ASSERT_NO_FATAL_FAILURE(
        Connect_Session(std::string(Sync_Settings) + "use_screen_dialog=1\r\n"));
    ASSERT_NO_FATAL_FAILURE(End_Session_At_Server());
    // The screen's lines are written one after the other.
    ASSERT_TRUE(Eventually([this] { return Text_On_Screen("[ Session Ended ]"); }));
    EXPECT_TRUE(Eventually([this] { return Text_On_Screen("Unable to"); }));
    EXPECT_FALSE(Seen(CLIENT_SESSION_END));  // the screen waits for the user
    Press(Make_Key_Code(0, 0x0D, VK_RETURN));
    EXPECT_TRUE(Eventually([] { return Client_Is_Connected() == 0; }));
    EXPECT_TRUE(Reaches(CLIENT_SESSION_END));
    EXPECT_TRUE(Reaches(CLIENT_OFFLINE));

    // Offline, no probe left over from the lost session starts another episode.
    const uint32_t later = Timer_Get_Ticks() + 50;
    EXPECT_TRUE(Eventually([later] { return Timer_Get_Ticks() >= later; }));
    const std::string log = Log();
    EXPECT_EQ(log.find("<- oos_beg"), log.rfind("<- oos_beg"));
}

TEST_F(SessionGoneE2eTest, WithoutTheTextScreenTheEndedSessionWaitsForTheMessageBox) {
    RecordingShell shell;
    shell.hold_boxes = true;
    ASSERT_NO_FATAL_FAILURE(Connect_Session(Sync_Settings));
    ASSERT_NO_FATAL_FAILURE(End_Session_At_Server());
    const std::string box = "box " + std::to_string(MB_ICONHAND | MB_TOPMOST | MB_SETFOREGROUND) +
                            " Session Ended: Unable to Reconnect...";
    const auto shown = [&shell, &box] {
        const std::vector<std::string> calls = shell.Calls();
        return std::count(calls.begin(), calls.end(), box);
    };
    ASSERT_TRUE(Eventually([&] { return shown() == 1; }));
    // The session stays ended and unanswered while the box shows, and the box shows once.
    const uint32_t later = Timer_Get_Ticks() + 20;
    ASSERT_TRUE(Eventually([later] { return Timer_Get_Ticks() >= later; }));
    EXPECT_FALSE(Seen(CLIENT_SESSION_END));
    EXPECT_EQ(Net_Get_State(), NET_STATE_SESSION_ENDED);
    EXPECT_EQ(shown(), 1);

    shell.Answer_Boxes();
    EXPECT_TRUE(Reaches(CLIENT_SESSION_END));
    EXPECT_TRUE(Reaches(CLIENT_OFFLINE));
    EXPECT_EQ(shown(), 1);
}

// ---- The echo test ----

// Moves the tick count to `tick` one tick at a time, each tick a pump pass; false when the
// target is implausible or the fault bound passes.
bool Advance_To(uint32_t tick) {
    if (tick > Timer_Get_Ticks() + 1000) return false;
    const auto until = RealClock::now() + std::chrono::milliseconds(Fault_Bound_Ms);
    while (Timer_Get_Ticks() < tick) {
        if (RealClock::now() > until) return false;
        Timer_Advance_Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(Poll_Ms));
    }
    return true;
}

TEST_F(EngineE2eTest, EchoTestSortsRoundTripsIntoItsBuckets) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session("echo_count=3\r\necho_txrate=20\r\necho_size=0\r\n"));
    Hold();  // the test moves time from here on
    Echo_Test_Start();

    // The three records, each with the tick it was stamped with.
    struct Sent {
        std::string sequence;
        std::string stamp;
    };
    std::vector<Sent> sent;
    ASSERT_TRUE(Eventually([&] {
        sent.clear();
        for (const qvsim::ReceivedRecord& r : sim_->Records()) {
            // "AT~SSSS~TTTTTTTT~"
            if (r.plain.rfind("AT~", 0) != 0 || r.plain.size() < 17) continue;
            sent.push_back({r.plain.substr(3, 4), r.plain.substr(8, 8)});
        }
        // Time moves only until the first record has gone; the others follow in its tick.
        if (Echo_Get_Counters().counted == 0) Timer_Advance_Tick();
        return sent.size() == 3;
    }));

    // Answer each after its own delay: within 2 ticks, 3 to 5 ticks, more than 5 ticks.
    const uint32_t delays[3] = {1, 4, 8};
    for (int i = 0; i < 3; ++i) {
        const uint32_t stamped = static_cast<uint32_t>(std::stoul(sent[i].stamp, nullptr, 16));
        ASSERT_TRUE(Advance_To(stamped - 1 + delays[i])) << sent[i].stamp;
        Send(34, sent[i].sequence + "~" + sent[i].stamp + "~");
        ASSERT_TRUE(Eventually([&] { return Echo_Get_Counters().answers == uint32_t(i + 1); }));
    }
    const EchoCounters c = Echo_Get_Counters();
    EXPECT_EQ(c.rt1, 1u);
    EXPECT_EQ(c.rt2, 1u);
    EXPECT_EQ(c.rt3, 1u);

    // All answered: the results wait for a key, then the session goes on.
    ASSERT_TRUE(Eventually([] {
        Timer_Advance_Tick();
        return Echo_Test_Get_State() == ECHO_TEST_RESULTS;
    }));
    EXPECT_TRUE(Logged("rt1=1, rt2=1, rt3=1"));
    Press(Make_Key_Code(0, 0x0D, VK_RETURN));
    EXPECT_TRUE(Eventually([] {
        Timer_Advance_Tick();
        return Echo_Test_Get_State() == ECHO_TEST_IDLE && Client_Get_State() == CLIENT_SESSION;
    }));
    // The engine posts the end after it has set the states this thread reads.
    EXPECT_TRUE(Eventually([this] { return port_.Count(UWM_ECHO_TEST_DONE) == 1u; }));
}

TEST_F(EngineE2eTest, AnEchoPauseWithAnswersMissingSoundsTheAlarmOverTheTestsMute) {
    RecordingShell shell;
    const auto alarms = [&shell] {
        const std::vector<std::string> calls = shell.Calls();
        return std::count(calls.begin(), calls.end(), "beep 6");
    };
    // One record and a pause of a second after it; echo_quiet mutes the test's other beeps.
    // A second record would raise the alarm again once its own pause ended unanswered, which
    // the engine's free-running time may reach before the count below is read.
    ASSERT_NO_FATAL_FAILURE(
        Connect_Session("echo_count=1\r\necho_txrate=1\r\necho_delay=1\r\necho_alarm=1\r\n"));
    Echo_Test_Start();
    // qvsim answers no echo record by itself: the first pause ends with its answer missing.
    ASSERT_TRUE(Eventually([this] { return Logged("<-alarm begin"); }));
    EXPECT_TRUE(Eventually([&] { return alarms() == 1; }));
    EXPECT_EQ(Echo_Test_Get_State(), ECHO_TEST_ALARM);

    std::string answer;
    for (const qvsim::ReceivedRecord& r : sim_->Records())
        if (r.plain.rfind("AT~", 0) == 0 && r.plain.size() >= 17)
            answer = r.plain.substr(3, 4) + "~" + r.plain.substr(8, 8) + "~";
    ASSERT_FALSE(answer.empty());
    Send(34, answer);
    EXPECT_TRUE(Eventually([this] { return Logged("<-alarm end"); }));
    EXPECT_EQ(alarms(), 1);
}

// ---- A stop from any wait ----

enum class Wait { Offline, LoginAnswer, Session, Linking, EchoResults, Held, NameLookup };

void PrintTo(Wait w, std::ostream* out) {
    *out << static_cast<int>(w);
}

class EngineStopTest : public EngineE2eTest, public ::testing::WithParamInterface<Wait> {};

// Once in the wait, time stands still: a stop that needed a time-out to pass would never end.
TEST_P(EngineStopTest, StopEndsTheEngineFromTheWaitWithoutTimePassing) {
    switch (GetParam()) {
        case Wait::Offline:
            ASSERT_NO_FATAL_FAILURE(Start_Engine());
            ASSERT_TRUE(Reaches(CLIENT_OFFLINE));
            break;
        case Wait::LoginAnswer:
            ASSERT_NO_FATAL_FAILURE(Start_Engine());
            ASSERT_TRUE(Reaches(CLIENT_OFFLINE));
            sim_->Set_Link_Down(true);
            Client_Request_Connect();
            ASSERT_TRUE(Reaches(CLIENT_CONNECT));
            break;
        case Wait::Session:
            ASSERT_NO_FATAL_FAILURE(Connect_Session());
            break;
        case Wait::Linking:
            ASSERT_NO_FATAL_FAILURE(Connect_Session(Sync_Settings));
            sim_->Set_Link_Mute(true);
            ASSERT_TRUE(Eventually([this] { return Logged("<- oos_max"); }));
            break;
        case Wait::EchoResults:
            ASSERT_NO_FATAL_FAILURE(Connect_Session("echo_count=0\r\n"));
            Echo_Test_Start();
            ASSERT_TRUE(Eventually([] { return Echo_Test_Get_State() == ECHO_TEST_RESULTS; }));
            break;
        case Wait::Held:
            ASSERT_NO_FATAL_FAILURE(Connect_Session());
            Client_Set_State(CLIENT_HOLD_ABOUT);
            ASSERT_TRUE(Reaches(CLIENT_HOLD_ABOUT));
            break;
        case Wait::NameLookup: {
            // A name whose lookup never answers until released.
            auto release = std::make_shared<std::atomic<bool>>(false);
            Platform_Set_Name_Lookup([release](const std::string&, uint32_t*) {
                while (!release->load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return false;
            });
            release_lookup_ = release;
            ASSERT_NO_FATAL_FAILURE(Start_Sim());
            ASSERT_NO_FATAL_FAILURE(Write_Settings(""));
            home_.Write_File("quorvant.ini",
                             home_.Read_File("quorvant.ini") + "host_ip=host.invalid\r\n");
            ASSERT_EQ(Config_Load_All(0), 0);
            ASSERT_EQ(Client_Thread_Start(), 0);
            ASSERT_TRUE(Reaches(CLIENT_OFFLINE));
            Client_Request_Connect();
            ASSERT_TRUE(Eventually([] { return Platform_Is_Resolving(); }));
            break;
        }
    }
    Hold();
    const uint32_t ticks = Timer_Get_Ticks();
    ASSERT_TRUE(Stop_And_Time().has_value());
    EXPECT_EQ(Timer_Get_Ticks(), ticks);
    EXPECT_EQ(port_.Commands(), std::vector<uint32_t>{ID_HOST_EXIT});
    EXPECT_TRUE(Logged("client terminated!"));
    if (release_lookup_) *release_lookup_ = true;
}

std::string Wait_Name(const ::testing::TestParamInfo<Wait>& info) {
    static const char* const names[] = {"Offline",     "LoginAnswer", "Session",   "Linking",
                                        "EchoResults", "Held",        "NameLookup"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Waits, EngineStopTest,
                         ::testing::Values(Wait::Offline, Wait::LoginAnswer, Wait::Session,
                                           Wait::Linking, Wait::EchoResults, Wait::Held,
                                           Wait::NameLookup),
                         Wait_Name);

}  // namespace
