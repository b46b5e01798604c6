#include "network/net_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "basecode/engine_link.h"
#include "basecode/session_identity.h"
#include "basecode/wakeup_event.h"
#include "engine/client_thread.h"
#include "network/net_start.h"
#include "network/packet_transport.h"
#include "network/session_block.h"
#include "network/session_link.h"
#include "network/session_query.h"
#include "network/udp_sockets.h"
#include "platform/ui_messages.h"
#include "support/loopback_udp.h"
#include "support/test_peer.h"

namespace {

// sync_timeout's default of 2 s; a deadline passes once the tick count is beyond it.
constexpr uint32_t Sync_Period_Passed_Ticks = 20 + 1;

// The engine as the pump sees it: whether it may sleep, and the user's keys.
struct TestEngineLink final : EngineLink {
    bool can_sleep = true;
    bool key = false;
    bool Can_Sleep() override { return can_sleep; }
    bool Take_Key(KeyCode*) override { return key; }
};

// The server's connect port as the session query meets it: answers each query with the flag
// set ('N' not found), or, with none set, stays silent while the query's wait passes on the
// tick count.
class QueryServer {
  public:
    QueryServer() : thread_([this] { Serve(); }) {}
    ~QueryServer() {
        stop_ = true;
        thread_.join();
    }
    uint16_t Port() const { return socket_.Port(); }

    std::atomic<char> flag{0};

  private:
    void Serve() {
        while (!stop_.load()) {
            RawDatagram query;
            if (!socket_.Receive(&query, 5)) continue;
            const char answer = flag.load();
            if (answer == 0) {
                for (uint32_t i = 0; i < Query_Answer_Ticks; ++i)
                    Timer_Advance_Tick();
                continue;
            }
            const std::string text =
                "A9~05~" + Connect_Get_Session_Id() + "~" + std::string(1, answer) + '\0';
            socket_.Send_Data(query.from_port, text);
        }
    }

    LoopbackUdp socket_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class NetPumpTest : public NetTest {
  protected:
    void SetUp() override {
        settings_ += "sync_ping_interval=0\r\n";
        NetTest::SetUp();
        Set_Engine_Link(&link_);
        Sync_Init();
        Connect_Set_Server("127.0.0.1", query_server_.Port());
        Net_Set_State(NET_STATE_ONLINE);
        Client_Set_Connected(true);
    }
    void TearDown() override {
        Set_Engine_Link(nullptr);
        Client_Set_Connected(false);
        Sync_Init();
        NetTest::TearDown();
    }
    // One pump pass a tick after the last, with the wake-up the tick thread leaves.
    void Step() {
        clock_->Advance_Ms(Tick_Ms);
        Event_Signal(EVENT_ID_TICK);
        System_Run_Net_State();
    }
    static void Advance(uint32_t ticks) {
        for (uint32_t i = 0; i < ticks; ++i)
            Timer_Advance_Tick();
    }
    // A session with one data packet the peer never acknowledges, on the session socket as a
    // login leaves it (the session query takes the connect socket).
    void Start_Unanswered(TestPeer& peer) {
        Connect(peer);
        Net_Close_Connect();
        ASSERT_EQ(Net_Open_Session(NET_ADDRESS_LOOPBACK, peer.Port()), 0);
        Net_Set_Reliable(1);
        ASSERT_EQ(Net_Send_Msg("AB", 2), 0);
        PeerDatagram d;
        ASSERT_TRUE(peer.Receive(&d));
        Step();  // the pump arms the sync period for the unacknowledged packet
    }
    // Pump steps one sync period apart until the sync state is the one wanted.
    bool Pump_Until_Sync_State(int state, int max_periods = 10) {
        for (int i = 0; i < max_periods; ++i) {
            Advance(Sync_Period_Passed_Ticks);
            Step();
            if (Sync_Get_State() == state) return true;
        }
        return false;
    }
    // Pump steps until the peer's packet has been received (bounded real time).
    bool Pump_Until_Received() {
        for (int i = 0; i < 500; ++i) {
            Step();
            if (Sync_Get_State() == SYNC_STATE_WATCH) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Pump steps until the pump's state word moves on from state (bounded): the pauses of the
    // power notices are due times the pump's wait lets pass on the fake clock.
    bool Step_Until_Not(int state) {
        for (int i = 0; i < 100; ++i) {
            Step();
            if (Net_Get_State() != state) return true;
        }
        return false;
    }

    // Records the peer leaves unacknowledged, sent until no more fit, all written.
    void Fill_Window() {
        while (Net_Tx_Has_Room())
            ASSERT_EQ(Net_Send_Msg("AB", 2), 0);
        Flush_Transport();
    }
    // What is written, as the peer takes it in order: each payload and a '|'.
    std::string Taken(TestPeer& peer) {
        Flush_Transport();
        std::string payloads;
        for (const std::string& p : peer.Accept_Data())
            payloads += p + "|";
        return payloads;
    }
    // The peer acknowledges what it took; the client has it waiting when this returns.
    void Acknowledge(TestPeer& peer) {
        ASSERT_TRUE(peer.Send_Sync());
        ASSERT_TRUE(Wait_Pending(&Session_Block()->session_socket, 1));
    }
    // The session's link closed and another opened to the peer, which numbers afresh.
    static void Replace_Link(TestPeer& peer) {
        ASSERT_EQ(Session_Link_Close_Session(), 0);
        ASSERT_EQ(Session_Link_Open_Session(NET_ADDRESS_LOOPBACK, peer.Port()), 0);
        Net_Set_Reliable(1);
        peer.started = false;
        peer.recv_seq = 0;
        peer.send_seq = 0;
    }

    QueryServer query_server_;
    TestEngineLink link_;
};

TEST_F(NetPumpTest, PumpSleepsOnTheEventOnlyWhenTheTransportIsIdle) {
    Net_Set_State(NET_STATE_STOPPED);
    Event_Signal(EVENT_ID_TICK);
    Event_Signal(EVENT_ID_TICK);
    System_Run_Net_State();
    EXPECT_EQ(Event_Pending(), 1) << "idle: one wake-up consumed";

    link_.can_sleep = false;
    System_Run_Net_State();
    EXPECT_EQ(Event_Pending(), 1) << "the client state machine may not be interrupted";
    link_.can_sleep = true;

    TestPeer peer;
    Connect(peer);
    Net_Set_State(NET_STATE_ONLINE);
    Net_Set_Reliable(1);
    ASSERT_EQ(Net_Send_Msg("AB", 2), 0);
    // A request the service loop can take keeps the pump awake; unacknowledged data alone
    // does not: the acknowledgement wakes it when it comes.
    ASSERT_TRUE(peer.Send_Data("0A1234545~"));
    for (int i = 0; i < 1000 && Net_Get_Sequence_State().queued == 0; ++i)
        Net_Receive_All();
    ASSERT_EQ(Net_Get_Sequence_State().queued, 1);
    System_Run_Net_State();
    EXPECT_EQ(Event_Pending(), 1) << "a request waits for the service loop";
}

// Other threads read the counters only as a pump pass last published them.
TEST_F(NetPumpTest, EachPassPublishesTheCountersAndAResetPublishesZeros) {
    TestPeer peer;
    Start_Unanswered(peer);
    const NetStatistics live = Net_Get_Statistics();
    ASSERT_GT(live.snt, 0u);
    EXPECT_EQ(Net_Published_Statistics().snt, live.snt);
    ASSERT_EQ(Net_Send_Msg("CD", 2), 0);
    Flush_Transport();
    ASSERT_GT(Net_Get_Statistics().snt, live.snt);
    EXPECT_EQ(Net_Published_Statistics().snt, live.snt) << "published only by a pass";
    Step();
    EXPECT_EQ(Net_Published_Statistics().snt, Net_Get_Statistics().snt);
    Net_Reset_Statistics();
    EXPECT_EQ(Net_Published_Statistics().snt, 0u);
    EXPECT_EQ(Net_Published_Statistics().rcv, 0u);
}

TEST_F(NetPumpTest, UnansweredProbeRunsAnEpisodeUntilTrafficResumes) {
    TestPeer peer;
    Start_Unanswered(peer);

    Advance(Sync_Period_Passed_Ticks);
    Step();
    PeerDatagram probe;
    ASSERT_TRUE(peer.Receive(&probe));
    EXPECT_EQ(probe.header.kind, NET_KIND_SYN);
    EXPECT_TRUE(Sync_Probe_Outstanding());
    EXPECT_EQ(Sync_Get_State(), SYNC_STATE_WATCH);
    EXPECT_EQ(Sync_Indicator_Shown(), 0);

    ASSERT_TRUE(Pump_Until_Sync_State(SYNC_STATE_OUT_OF_SYNC, 1));
    EXPECT_EQ(Net_Get_State(), NET_STATE_OUT_OF_SYNC);
    EXPECT_EQ(Sync_Indicator_Shown(), 1);
    EXPECT_TRUE(Logged("<- oos_beg"));

    ASSERT_TRUE(Pump_Until_Sync_State(SYNC_STATE_AT_MAXIMUM));
    EXPECT_FALSE(Sync_Not_Showing_Oos());
    // The access point as the WLAN layer knows it (none seen yet).
    EXPECT_TRUE(Logged("<- oos_max - AP=[00:00:00:00:00:00]"));
    EXPECT_TRUE(Logged("session status=query timeout."));
    EXPECT_EQ(port_->Count(UWM_TRAY_MAXIMIZE_EVENT), 1u);

    // The peer's first packet sets the client's numbering; the one after it is in order.
    ASSERT_TRUE(peer.Send_Data("A1"));
    ASSERT_TRUE(peer.Send_Data("A2"));
    ASSERT_TRUE(Pump_Until_Received());
    EXPECT_EQ(Sync_Indicator_Shown(), 0);
    EXPECT_FALSE(Sync_Probe_Outstanding());
    EXPECT_TRUE(Logged("<- oos_end"));
    EXPECT_GE(port_->Count(UWM_SYSTEM_MAXIMIZE), 1u) << "the window is restored";
}

TEST_F(NetPumpTest, SessionNotFoundEndsTheSessionAfterAKey) {
    Load_Settings(settings_ + "use_screen_dialog=1\r\n");
    TestPeer peer;
    Start_Unanswered(peer);
    ASSERT_TRUE(Pump_Until_Sync_State(SYNC_STATE_AT_MAXIMUM));

    query_server_.flag = 'N';
    link_.key = false;
    Advance(Sync_Period_Passed_Ticks);
    Step();
    EXPECT_EQ(Sync_Get_State(), SYNC_STATE_SESSION_ENDED);
    EXPECT_EQ(Net_Get_State(), NET_STATE_SESSION_ENDED);
    EXPECT_TRUE(Logged("<- oos_abt"));
    EXPECT_TRUE(Logged("<- session[00000] not found"));
    EXPECT_EQ(Sync_Indicator_Shown(), 0);

    Step();
    EXPECT_EQ(Net_Get_State(), NET_STATE_SESSION_ENDED) << "waits for a key";
    link_.key = true;
    Step();
    EXPECT_EQ(Sync_Get_State(), SYNC_STATE_WATCH);
    EXPECT_EQ(Net_Get_State(), NET_STATE_ONLINE);
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION_END);
}

TEST_F(NetPumpTest, IndicatorIsShownOnceAndCleared) {
    struct Case {
        const char* settings;
        size_t view_messages;  // GUI mode: every show, and a hide while shown
    };
    const Case cases[] = {{"", 0}, {"gui_telnet_mode=1\r\n", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        Load_Settings(settings_ + c.settings);
        port_->Take();
        Sync_Show_Indicator('*');
        Sync_Show_Indicator('*');
        EXPECT_EQ(Sync_Indicator_Shown(), 1);
        Sync_Hide_Indicator(1);
        EXPECT_EQ(Sync_Indicator_Shown(), 0);
        Sync_Hide_Indicator(1);
        EXPECT_EQ(port_->Count(UWM_GUI_SET_STATE), c.view_messages);
    }
}

TEST_F(NetPumpTest, PowerNoticesNeedAConnectionAndAWideEnoughWindow) {
    struct Case {
        bool connected;
        int window;  // the transport's tx_limit
        bool notices;
    };
    const Case cases[] = {
        {false, 16, false},
        {true, 2, false},
        {true, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.connected ? "connected, window " : "not connected, window ") +
                     std::to_string(c.window));
        Net_Set_Tx_Limit(c.window);
        TestPeer peer;
        Connect(peer);
        Client_Set_Connected(c.connected);
        Net_Set_State(NET_STATE_POWER_DOWN);
        ASSERT_TRUE(Step_Until_Not(NET_STATE_POWER_DOWN));
        EXPECT_EQ(Net_Get_State(), NET_STATE_POWER_DOWN_DONE);
        ASSERT_TRUE(Step_Until_Not(NET_STATE_POWER_DOWN_DONE));
        EXPECT_EQ(Net_Get_State(), NET_STATE_POWER_UP);
        ASSERT_TRUE(Step_Until_Not(NET_STATE_POWER_UP));
        EXPECT_EQ(Net_Get_State(), NET_STATE_ONLINE);

        std::string payloads;
        PeerDatagram d;
        while (peer.Receive(&d, c.notices ? 100 : 5))
            payloads += d.payload + "|";
        EXPECT_EQ(payloads.find("AE~0~") != std::string::npos, c.notices) << payloads;
        EXPECT_TRUE(Logged(c.connected ? "<- pwr_dn, cc=1" : "<- pwr_dn, cc=0"));
        EXPECT_TRUE(Logged(c.connected ? "<- pwr_up, cc=1" : "<- pwr_up, cc=0"));
        if (c.connected) {
            EXPECT_TRUE(Logged("<- radio_up rr=0"));
        }
        Net_Close_Connect();
    }
}

// A stall holds the window full: each notice waits for the acknowledgement that makes room
// instead of being refused; the power-down notice only as long as its pause.
TEST_F(NetPumpTest, PowerNoticesWaitForRoomInAFullWindow) {
    Net_Set_Tx_Limit(4);
    TestPeer peer;
    Start_Unanswered(peer);
    peer.Aim(Session_Block()->session_socket.local_port);

    Fill_Window();
    Net_Set_State(NET_STATE_POWER_DOWN);
    Step();
    EXPECT_EQ(Net_Get_State(), NET_STATE_POWER_DOWN) << "waits for room";
    EXPECT_EQ(Taken(peer).find("AE~0~"), std::string::npos);
    Acknowledge(peer);
    ASSERT_TRUE(Step_Until_Not(NET_STATE_POWER_DOWN));
    EXPECT_EQ(Net_Get_State(), NET_STATE_POWER_DOWN_DONE);
    EXPECT_EQ(Taken(peer), "AE~0~|");
    EXPECT_FALSE(Logged("notice not sent"));

    // Full again at power-up: its notice is owed until the acknowledgement comes.
    Fill_Window();
    ASSERT_TRUE(Step_Until_Not(NET_STATE_POWER_DOWN_DONE));
    ASSERT_TRUE(Step_Until_Not(NET_STATE_POWER_UP));
    EXPECT_EQ(Net_Get_State(), NET_STATE_ONLINE);
    EXPECT_EQ(Taken(peer).find("AF~0~"), std::string::npos);
    Acknowledge(peer);
    Step();
    EXPECT_EQ(Taken(peer), "AF~0~|");

    // Never acknowledged, the power-down notice gives up when its pause has passed.
    Acknowledge(peer);
    Step();
    Fill_Window();
    Net_Set_State(NET_STATE_POWER_DOWN);
    ASSERT_TRUE(Step_Until_Not(NET_STATE_POWER_DOWN));
    EXPECT_EQ(Net_Get_State(), NET_STATE_POWER_DOWN_DONE);
    EXPECT_TRUE(Logged("<- pwr_dn notice not sent: no room"));
    EXPECT_EQ(Taken(peer).find("AE~0~"), std::string::npos);
}

// A power notice belongs to the link it was meant for: an owed or waiting one is forgotten
// when the link is replaced, a waiting one when the session ends, and a resume or another
// power-down ends a power step cut short.
TEST_F(NetPumpTest, APowerNoticeEndsWithItsLink) {
    Net_Set_Tx_Limit(4);
    TestPeer peer;
    Start_Unanswered(peer);

    // Owed at power-up, then the link is replaced (a switch to another session).
    Fill_Window();
    Net_Set_State(NET_STATE_POWER_UP);
    ASSERT_TRUE(Step_Until_Not(NET_STATE_POWER_UP));
    EXPECT_EQ(Taken(peer).find("AF~0~"), std::string::npos);
    Replace_Link(peer);
    Step();
    Step();
    EXPECT_EQ(Taken(peer).find("AF~0~"), std::string::npos);

    // Waiting at power-down when the link is replaced: the power-down goes on without it.
    Fill_Window();
    Net_Set_State(NET_STATE_POWER_DOWN);
    Step();
    ASSERT_EQ(Net_Get_State(), NET_STATE_POWER_DOWN);
    EXPECT_EQ(Taken(peer).find("AE~0~"), std::string::npos);
    Replace_Link(peer);
    Step();
    EXPECT_EQ(Net_Get_State(), NET_STATE_POWER_DOWN_DONE);
    EXPECT_EQ(Taken(peer).find("AE~0~"), std::string::npos);
    ASSERT_TRUE(Step_Until_Not(NET_STATE_POWER_DOWN_DONE));
    ASSERT_TRUE(Step_Until_Not(NET_STATE_POWER_UP));
    Taken(peer);

    // Waiting at power-down when the session ends: no notice, and the power-down goes on.
    Fill_Window();
    Net_Set_State(NET_STATE_POWER_DOWN);
    Step();
    ASSERT_EQ(Net_Get_State(), NET_STATE_POWER_DOWN);
    Client_Set_Connected(false);
    Step();
    EXPECT_EQ(Net_Get_State(), NET_STATE_POWER_DOWN_DONE);
    EXPECT_TRUE(Logged("<- pwr_dn, cc=0"));
    EXPECT_EQ(Taken(peer).find("AE~0~"), std::string::npos);

    // A resume in a power-down's pause ends it: the next power-down sends its notice again.
    ASSERT_TRUE(Step_Until_Not(NET_STATE_POWER_DOWN_DONE));
    ASSERT_TRUE(Step_Until_Not(NET_STATE_POWER_UP));
    Client_Set_Connected(true);
    Acknowledge(peer);
    Step();
    ASSERT_TRUE(Net_Tx_Has_Room());
    Net_Set_State(NET_STATE_POWER_DOWN);
    Step();
    EXPECT_EQ(Taken(peer), "AE~0~|");
    Client_Set_Connected(false);
    Net_Set_State(NET_STATE_POWER_UP);
    Step();
    ASSERT_EQ(Net_Get_State(), NET_STATE_ONLINE);
    Client_Set_Connected(true);
    Net_Set_State(NET_STATE_POWER_DOWN);
    Step();
    EXPECT_EQ(Taken(peer), "AE~0~|");

    // A power-down in a power-up's pause starts afresh: its notice goes.
    Net_Set_State(NET_STATE_POWER_UP);
    Step();
    ASSERT_EQ(Net_Get_State(), NET_STATE_POWER_UP);
    Net_Set_State(NET_STATE_POWER_DOWN);
    Step();
    EXPECT_EQ(Taken(peer), "AE~0~|");
}

TEST_F(NetPumpTest, ShutdownMakesThePumpANoOpThatNeverSleeps) {
    TestPeer peer;
    Start_Unanswered(peer);
    System_Request_Shutdown();
    EXPECT_EQ(System_Shutdown_Requested(), 1);
    EXPECT_EQ(Net_Get_State(), NET_STATE_SHUTDOWN);
    Net_Set_Reliable(0);  // idle transport: only the shutdown keeps it from sleeping
    Advance(Sync_Period_Passed_Ticks * 3);
    while (Event_Pending() > 0)
        Event_Reset();
    System_Run_Net_State();
    EXPECT_EQ(Net_Get_State(), NET_STATE_SHUTDOWN);
    EXPECT_EQ(Sync_Get_State(), SYNC_STATE_WATCH);
    PeerDatagram d;
    EXPECT_FALSE(peer.Receive(&d, 5)) << "no probe";
}

}  // namespace

namespace {

// An idle session need not wake every tick: only the sync manager's and the statistics'
// deadlines count ticks while the session is in step.
TEST_F(NetPumpTest, TicksPassUnwokenOnlyInASessionInStepWhoseCallerAllowsIt) {
    EXPECT_FALSE(Net_Pump_Ticks_May_Pass()) << "off unless the caller allows it";
    Net_Pump_Set_Tick_Hold(true);
    EXPECT_TRUE(Net_Pump_Ticks_May_Pass());
    for (int state : {NET_STATE_OUT_OF_SYNC, NET_STATE_OUT_OF_RANGE, NET_STATE_SESSION_ENDED,
                      NET_STATE_POWER_UP, NET_STATE_STOPPED}) {
        Net_Set_State(state);
        EXPECT_FALSE(Net_Pump_Ticks_May_Pass()) << state;
    }
    Net_Set_State(NET_STATE_ONLINE);
    EXPECT_TRUE(Net_Pump_Ticks_May_Pass());

    // The allowance is the next step's alone: waits nested in it count their own ticks.
    link_.can_sleep = false;
    System_Run_Net_State();
    link_.can_sleep = true;
    EXPECT_FALSE(Net_Pump_Ticks_May_Pass());
}

TEST_F(NetPumpTest, TheHoldEndsWithTheFirstTickBeyondACountedDeadline) {
    const uint32_t now = Timer_Get_Ticks();
    Net_Set_Next_Stats_Time(now + 200);
    EXPECT_EQ(Net_Pump_Next_Counted_Tick(), now + 201);
    Sync_Arm_Timers();
    EXPECT_EQ(Net_Pump_Next_Counted_Tick(), now + Sync_Period_Passed_Ticks);
}

// A load that changes the statistics period starts it again from now, not from the old one.
TEST_F(NetPumpTest, AChangedStatisticsPeriodStartsAgainFromTheLoad) {
    Net_Set_Next_Stats_Time(Timer_Get_Ticks() + 36000);
    Load_Settings(settings_ + "stats_timeout=5\r\n");
    Net_Pump_Pass();
    EXPECT_EQ(Net_Get_Next_Stats_Time(), Timer_Get_Ticks() + 50);
    // A load that leaves it alone moves nothing.
    Net_Set_Next_Stats_Time(Timer_Get_Ticks() + 7);
    Load_Settings(settings_ + "stats_timeout=5\r\n");
    Net_Pump_Pass();
    EXPECT_EQ(Net_Get_Next_Stats_Time(), Timer_Get_Ticks() + 7);
}

}  // namespace
