// Connect and login end to end on 127.0.0.1: the client's Connect_Host against an in-process
// qvsim (login, the answer variants, an answer from another address, the session running
// afterwards, an orderly quit and disconnect), and against a scripted raw server that checks
// the login record byte for byte and gives wrong answers or none.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "basecode/servers.h"
#include "basecode/session_identity.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzwinapi.h"
#include "connect_fixture.h"
#include "display/display_msg.h"
#include "display/screen_output.h"
#include "encryption/session_cipher.h"
#include "engine/client_thread.h"
#include "network/connect.h"
#include "network/file_crcs.h"
#include "network/host_record.h"
#include "network/net_pump.h"
#include "network/packet_transport.h"
#include "network/receive_threads.h"
#include "network/session_block.h"
#include "network/session_end.h"
#include "network/udp_sockets.h"
#include "platform/host_resolver.h"
#include "simulator.h"
#include "support/fake_clock.h"
#include "support/fake_screen.h"
#include "support/loopback_udp.h"
#include "support/recording_window_port.h"
#include "support/test_home.h"

namespace {

constexpr const char* Test_Mac = "0011AABBCCDD";
constexpr const char* Device_Type = "E2EDEVICE";
constexpr const char* Session_Id = "AB123";

struct Status {
    int phase;
    int code;
    bool operator==(const Status& o) const { return phase == o.phase && code == o.code; }
};

void PrintTo(const Status& s, std::ostream* out) {
    *out << "(" << s.phase << ", " << s.code << ")";
}

class ConnectE2eTest : public ConnectFixture {
  protected:
    ConnectE2eTest() { settings_ += std::string("device_name=") + Device_Type + "\r\n"; }

    void Set_Up_Hooks() override {
        ASSERT_EQ(Mbx_Create(&mnemonics_), 0);
        InputMailboxes boxes;
        boxes.mnemonic = mnemonics_;
        Win_Set_Input_Mailboxes(boxes);
        Connect_Set_Script_Identity(Test_Mac, "", "");
        Connect_Set_Status_Observer([this](int phase, int code) {
            std::lock_guard<std::mutex> hold(lock_);
            statuses_.push_back({phase, code});
        });
    }

    void Tear_Down_Hooks() override {
        // A test that named the server by a name of its own leaves the resolver as it found it.
        Platform_Set_Name_Lookup(nullptr);
        Platform_Reset_Resolver();
        Win_Set_Input_Mailboxes(InputMailboxes{});
        Connect_Set_Status_Observer({});
        Connect_Set_Login_Observer({});
    }

    // A tick while the gate lets time pass.
    void On_Pump() override {
        if (on_pass_) on_pass_();
        if (tick_gate_ && tick_gate_()) {
            Timer_Advance_Tick();
            Event_Reset();
        }
    }

    // Time runs only once the client has dropped a datagram for its sender.
    void Tick_Once_A_Stranger_Is_Dropped() {
        uint32_t foreign_before = 0;
        Net_Sock_Get_Drops(&foreign_before, nullptr);
        tick_gate_ = [foreign_before] {
            uint32_t foreign = 0;
            Net_Sock_Get_Drops(&foreign, nullptr);
            return foreign > foreign_before;
        };
    }

    std::vector<Status> Statuses() {
        std::lock_guard<std::mutex> hold(lock_);
        return statuses_;
    }

    bool Has_Status(const Status& s) {
        for (const Status& seen : Statuses())
            if (seen == s) return true;
        return false;
    }

    // Steps the transport until done() holds or the fault bound passes.
    bool Run_Until(const std::function<bool()>& done) {
        const auto until = RealClock::now() + std::chrono::milliseconds(Fault_Bound_Ms);
        while (!done()) {
            if (RealClock::now() > until) return false;
            System_Run_Net_State();
        }
        return true;
    }

    static std::string Own_Address() {
        char text[16] = {};
        Net_Ip_To_Text(text, sizeof(text), Net_Get_Client_Ip());
        return text;
    }

    Mailbox* mnemonics_ = nullptr;
    std::function<void()> on_pass_;
    std::function<bool()> tick_gate_;
    std::vector<Status> statuses_;
};

// ---- Against qvsim ----

// Once the answer is taken and the session socket is open, the registration leaves before
// any pump step could wait for the next tick.
TEST_F(ConnectE2eTest, RegistrationLeavesAsSoonAsTheAnswerIsTaken) {
    Start_Sim(Sim_Options());
    int waits_before_registration = 0;
    on_pass_ = [this, &waits_before_registration] {
        const SessionBlock* block = Session_Block();
        if (block->connect_socket.socket == -1 && block->session_socket.socket != -1 &&
            !Has_Status({CONNECT_PHASE_REGISTERING, 0}))
            ++waits_before_registration;
    };
    KeyCode key = 0;
    ASSERT_EQ(Connect_Host(1, &key), 0);
    EXPECT_EQ(waits_before_registration, 0);
    EXPECT_TRUE(sim_->Session_Running());
}

TEST_F(ConnectE2eTest, LoginRegistersTheSessionTheAnswerNames) {
    Start_Sim(Sim_Options());
    Connect_Set_Session_Id("");  // a new session
    // What a running session clears, and what the answer's version sets.
    Session_Switch_Pending = true;
    Platform_Set_Connect_Flag(1);
    Set_Host_Presentation_Flag(-1);
    KeyCode key = 0;
    ASSERT_EQ(Connect_Host(1, &key), 0);

    EXPECT_TRUE(sim_->Session_Running());
    EXPECT_EQ(sim_->Session_Id(), "QV001");
    EXPECT_EQ(Connect_Get_Session_Id(), "QV001");
    const std::optional<qvsim::LoginRecord> login = sim_->Last_Login();
    ASSERT_TRUE(login.has_value());
    EXPECT_EQ(login->requested_id, "");
    EXPECT_EQ(login->server_text, "127.0.0.1");
    EXPECT_EQ(login->mac, Test_Mac);
    EXPECT_EQ(login->program_crc, Connect_Program_Crc());
    EXPECT_NE(Connect_Program_Crc(), 0u);
    EXPECT_EQ(login->device_type, Device_Type);
    EXPECT_EQ(login->client_address, Own_Address());
    EXPECT_EQ(login->constants[0], 15);
    EXPECT_EQ(login->constants[1], 0);
    EXPECT_EQ(login->constants[2], 136);
    EXPECT_EQ(login->constants[3], 6007);
    EXPECT_FALSE(login->extended);

    EXPECT_EQ(Client_Is_Connected(), 1);
    EXPECT_FALSE(Session_Switch_Pending.load());
    EXPECT_EQ(Platform_Get_Connect_Flag(), 0);
    EXPECT_TRUE(screen_.Connected());
    EXPECT_EQ(Net_Get_Reliable(), 1);
    EXPECT_EQ(Crypt_Get_Mode(), CRYPT_MODE_OFF);
    EXPECT_EQ(Net_Transport_Tx_Socket(), &Session_Block()->session_socket);
    EXPECT_EQ(Session_Block()->connect_socket.socket, -1);
    EXPECT_EQ(Connect_Get_Server_Version(), 160);
    EXPECT_EQ(Connect_Get_Server_Version(), 160);
    EXPECT_TRUE(Logged("server version: 15.00(0160)"));
    EXPECT_EQ(Host_Presentation_Flag(), 0);
    EXPECT_TRUE(Logged("session-active=QV001"));
    EXPECT_NE(home_.Read_File("session.ini").find("session_id=QV001"), std::string::npos);
    EXPECT_TRUE(Has_Status({CONNECT_PHASE_REGISTERING, 0}));
    EXPECT_TRUE(Has_Status({CONNECT_PHASE_CONNECTED, 0}));
    EXPECT_EQ(Statuses().back(), (Status{CONNECT_PHASE_RUNNING, 0}));

    // The session runs: a request crosses the reliable transport.
    qvsim::ServiceRequest request;
    request.number = 10;
    request.fields = "hello~";
    std::string error;
    ASSERT_TRUE(sim_->Send_Service(request, &error)) << error;
    std::string taken;
    ASSERT_TRUE(Run_Until([&taken] {
        uint8_t buffer[SESSION_REQUEST_BYTES];
        int length = 0;
        if (Net_Take_Packet(buffer, static_cast<int>(SESSION_REQUEST_TAKE), &length) <= 0)
            return false;
        taken.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
        return true;
    }));
    EXPECT_NE(taken.find("hello~"), std::string::npos) << taken;
}

TEST_F(ConnectE2eTest, InteractiveLoginShowsItsProgress) {
    Start_Sim(Sim_Options());
    KeyCode key = 0;
    ASSERT_EQ(Connect_Host(0, &key), 0);
    const std::string shown = screen_.Text();
    for (const char* line : {"Server=127.0.0.1", "Connecting to HOST. .", "Register port=",
                             "Client connected!", "Saving session info...", "done!"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
    char port_line[32];
    std::snprintf(port_line, sizeof(port_line), "Port=%u", static_cast<unsigned>(sim_->Port()));
    EXPECT_NE(shown.find(port_line), std::string::npos) << shown;
}

struct VariantCase {
    const char* name;
    bool wait_first;
    bool short_answer;
    int version_after;  // the version was 99 before
};

void PrintTo(const VariantCase& c, std::ostream* out) {
    *out << c.name;
}

class ConnectVariantTest : public ConnectE2eTest,
                           public ::testing::WithParamInterface<VariantCase> {};

TEST_P(ConnectVariantTest, AnswerVariantsConnect) {
    qvsim::SimOptions options = Sim_Options();
    options.login.wait_first = GetParam().wait_first;
    options.login.short_answer = GetParam().short_answer;
    Start_Sim(options);
    Connect_Set_Server_Version(99);
    KeyCode key = 0;
    ASSERT_EQ(Connect_Host(1, &key), 0);
    EXPECT_TRUE(sim_->Session_Running());
    EXPECT_EQ(Client_Is_Connected(), 1);
    EXPECT_EQ(Connect_Get_Server_Version(), GetParam().version_after);
}

INSTANTIATE_TEST_SUITE_P(Answers, ConnectVariantTest,
                         ::testing::Values(VariantCase{"WaitThenAnswer", true, false, 160},
                                           VariantCase{"ShortAnswer", false, true, 99}),
                         [](const ::testing::TestParamInfo<VariantCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ConnectE2eTest, AnswerFromAnotherAddressIsRefused) {
    Load_Settings(settings_ + "connect_timeout=1\r\n");
    qvsim::SimOptions options = Sim_Options();
    options.login.foreign_source = true;
    Start_Sim(options);
    // The answer is there before the deadline however late the system hands it over.
    Tick_Once_A_Stranger_Is_Dropped();
    KeyCode key = 0;
    EXPECT_EQ(Connect_Host(1, &key), CONNECT_ERR_NO_ANSWER);
    EXPECT_TRUE(Logged("warning: x-ip connect! 1 answer(s) from another address dropped"));
    EXPECT_FALSE(sim_->Session_Running());
    EXPECT_EQ(Client_Is_Connected(), 0);
    EXPECT_EQ(Statuses().back(), (Status{CONNECT_PHASE_FAILED, CONNECT_FAILED_ANSWER}));
}

TEST_F(ConnectE2eTest, OrderlyQuitAndDisconnect) {
    Start_Sim(Sim_Options());
    KeyCode key = 0;
    ASSERT_EQ(Connect_Host(1, &key), 0);

    // Quit: the server learns it through the exit mnemonic, which the mnemonic task sends.
    Net_Client_Quit();
    MnemonicRecord queued{};
    ASSERT_TRUE(Win_Take_Record(mnemonics_, &queued));
    EXPECT_EQ(queued.code, MNEMONIC_DEVICE_EXIT);
    HostRecord record;
    ASSERT_EQ(
        Record_Format_Mnemonic(record.text, sizeof(record.text), &record.length, "[device-exit]"),
        0);
    ASSERT_EQ(Net_Send_Msg(record.text, static_cast<int>(record.length)), 0);
    ASSERT_TRUE(Run_Until([this] {
        for (const qvsim::ReceivedRecord& r : sim_->Records())
            if (r.plain.find("[device-exit]") != std::string::npos) return true;
        return false;
    }));

    // Disconnect: the client ends the session, then the state machine closes it.
    Client_Set_State(CLIENT_SESSION);
    Connect_Set_Disconnect_Reason(5);
    Net_Client_Disconnect(200);
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION_END);
    EXPECT_EQ(Net_Host_Disconnect(), 0);
    EXPECT_TRUE(Logged("client disconnect, code=200"));
    EXPECT_TRUE(Logged("host disconnect, code=200"));
    EXPECT_EQ(Statuses().back(), (Status{CONNECT_PHASE_HOST_DISCONNECT, 5}));
    EXPECT_EQ(Client_Is_Connected(), 0);
    EXPECT_FALSE(screen_.Connected());
    EXPECT_EQ(Net_Get_Reliable(), 0);
    EXPECT_EQ(Session_Block()->session_socket.socket, -1);
    EXPECT_EQ(Net_Transport_Tx_Socket(), nullptr);
}

// One server named by its address and then by a name that resolves to it is one server: input
// held for its session stays through a login that names it the other way.
TEST_F(ConnectE2eTest, InputHeldForASessionStaysThroughALoginThatNamesItsServerAnotherWay) {
    Start_Sim(Sim_Options());
    KeyCode key = 0;
    ASSERT_EQ(Connect_Host(1, &key), 0);
    const std::string id = Connect_Get_Session_Id();
    MnemonicRecord held{};
    held.code = MNEMONIC_PF1;
    ASSERT_EQ(Mbx_Send_Msg(mnemonics_, &held, sizeof(held), 0), 0);
    EXPECT_EQ(Net_Host_Disconnect(), 0);

    Platform_Set_Name_Lookup([](const std::string& name, uint32_t* address) {
        *address = INADDR_LOOPBACK;  // host order, as the dotted text gives it
        return name == "sim.test";
    });
    Connect_Set_Server("sim.test", sim_->Port());
    Platform_Resolve_Host("sim.test", true);
    ASSERT_TRUE(Platform_Wait_Resolver(Fault_Bound_Ms));
    ASSERT_EQ(Connect_Host(1, &key), 0);
    EXPECT_EQ(sim_->Last_Login()->server_text, "sim.test");
    EXPECT_EQ(Connect_Get_Session_Id(), id);
    EXPECT_EQ(Mbx_Get_Count(mnemonics_), 1);
    EXPECT_FALSE(Logged("input dropped"));
}

// ---- Against a scripted server ----

TEST_F(ConnectE2eTest, LoginRecordIsByteExactOnTheWire) {
    LoopbackUdp login;
    LoopbackUdp session;
    Connect_Set_Server("127.0.0.1", login.Port());
    Connect_Set_Session_Id(Session_Id);
    RawDatagram a0;
    RawDatagram a3;
    std::thread server([&] {
        if (!login.Receive(&a0, Fault_Bound_Ms)) return;
        char answer[64];
        std::snprintf(answer, sizeof(answer), "A1~%s~127.0.0.1      ~%05u~15~00~0157~", Session_Id,
                      static_cast<unsigned>(session.Port()));
        login.Send_Data(a0.from_port, answer, a0.header.cs);
        if (!session.Receive(&a3, Fault_Bound_Ms)) return;
        session.Send_Data(a3.from_port, std::string("A4~") + Session_Id + "~", a3.header.cs);
    });
    KeyCode key = 0;
    const int rc = Connect_Host(1, &key);
    server.join();
    ASSERT_EQ(rc, 0);

    char expected[128];
    std::snprintf(expected, sizeof(expected),
                  "A0~%s~127.0.0.1      ~%s~%08X~%-10s~15~00~0136~6007~%-15s~00000000~", Session_Id,
                  Test_Mac, static_cast<unsigned>(Connect_Program_Crc()), Device_Type,
                  Own_Address().c_str());
    EXPECT_EQ(a0.payload, expected);
    EXPECT_EQ(a0.header.kind, NET_KIND_DATA);
    EXPECT_EQ(a3.payload, std::string("A3~") + Session_Id + "~");
    EXPECT_EQ(a3.from_port, a0.from_port);  // the session socket takes the connect socket's port
    EXPECT_EQ(Connect_Get_Server_Version(), 157);
    EXPECT_TRUE(Logged("reg_ip=127.0.0.1"));
}

TEST_F(ConnectE2eTest, OrigIpTakesTheSessionServerFromTheAnswersSource) {
    Load_Settings(settings_ + "use_orig_ip=1\r\n");
    LoopbackUdp login;
    LoopbackUdp session;
    Connect_Set_Server("127.0.0.1", login.Port());
    std::thread server([&] {
        RawDatagram d;
        if (!login.Receive(&d, Fault_Bound_Ms)) return;
        char answer[64];
        // An address nobody answers on: only the answer's source reaches the session server.
        std::snprintf(answer, sizeof(answer), "A1~AB123~10.255.0.1     ~%05u~",
                      static_cast<unsigned>(session.Port()));
        login.Send_Data(d.from_port, answer, d.header.cs);
        if (session.Receive(&d, Fault_Bound_Ms))
            session.Send_Data(d.from_port, "A4~AB123~", d.header.cs);
    });
    KeyCode key = 0;
    const int rc = Connect_Host(1, &key);
    server.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Session_Block()->session_socket.remote_address, htonl(NET_ADDRESS_LOOPBACK));
}

struct WrongCase {
    const char* name;
    const char* login_answer;         // null: none; <port> is the session server's port
    bool registers;                   // the client gets as far as "A3"
    const char* registration_answer;  // null: none
    int result;
    int failed;  // the code of the failed phase
};

void PrintTo(const WrongCase& c, std::ostream* out) {
    *out << c.name;
}

class ConnectWrongTest : public ConnectE2eTest, public ::testing::WithParamInterface<WrongCase> {};

TEST_P(ConnectWrongTest, FailsWithItsCodeAndClosesWhatItOpened) {
    const WrongCase& c = GetParam();
    Load_Settings(settings_ + "connect_timeout=1\r\nsession_timeout=1\r\n");
    LoopbackUdp login;
    LoopbackUdp session;
    Connect_Set_Server("127.0.0.1", login.Port());
    Connect_Set_Session_Id(Session_Id);
    std::atomic<bool> script_done{false};
    // Every case but a missing answer ends on the script's last answer, with no time passing.
    const bool ends_on_answer =
        c.result != CONNECT_ERR_NO_ANSWER && c.result != CONNECT_ERR_NO_REGISTRATION;
    std::thread server([&] {
        RawDatagram d;
        if (login.Receive(&d, Fault_Bound_Ms) && c.login_answer != nullptr) {
            std::string answer = c.login_answer;
            if (const size_t at = answer.find("<port>"); at != std::string::npos) {
                char port[8];
                std::snprintf(port, sizeof(port), "%05u", static_cast<unsigned>(session.Port()));
                answer.replace(at, 6, port);
            }
            login.Send_Data(d.from_port, answer, d.header.cs);
            if (c.registers && session.Receive(&d, Fault_Bound_Ms) &&
                c.registration_answer != nullptr)
                session.Send_Data(d.from_port, c.registration_answer, d.header.cs);
        }
        script_done = true;
    });
    // Deadlines pass only once the script has said everything it will say. After an answer
    // that ends the connect, the client gets a grace to take it off its socket: on a loaded
    // machine its receive thread can lag behind a pump that ticks every pass.
    std::optional<RealClock::time_point> grace_end;
    tick_gate_ = [&] {
        if (!script_done.load()) return false;
        if (!ends_on_answer) return true;
        if (!grace_end) grace_end = RealClock::now() + std::chrono::milliseconds(Fault_Bound_Ms);
        return RealClock::now() >= *grace_end;
    };
    KeyCode key = 0;
    const int rc = Connect_Host(1, &key);
    server.join();
    EXPECT_EQ(rc, c.result);
    EXPECT_EQ(Statuses().back(), (Status{CONNECT_PHASE_FAILED, c.failed}));
    EXPECT_EQ(Session_Block()->connect_socket.socket, -1);
    EXPECT_EQ(Session_Block()->session_socket.socket, -1);
    EXPECT_EQ(Client_Is_Connected(), 0);
    EXPECT_FALSE(Logged("session-active="));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConnectWrongTest,
    ::testing::Values(WrongCase{"NoAnswer", nullptr, false, nullptr, CONNECT_ERR_NO_ANSWER,
                                CONNECT_FAILED_ANSWER},
                      WrongCase{"WaitForever", "AZ~", false, nullptr, CONNECT_ERR_NO_ANSWER,
                                CONNECT_FAILED_ANSWER},
                      WrongCase{"NotA1", "A2~AB123~127.0.0.1      ~<port>~", false, nullptr,
                                CONNECT_ERR_ANSWER, CONNECT_FAILED_ANSWER},
                      WrongCase{"SessionIdNotAName", "A1~../ab~127.0.0.1      ~<port>~", false,
                                nullptr, CONNECT_ERR_ANSWER, CONNECT_FAILED_ANSWER},
                      WrongCase{"AddressNotDotted", "A1~AB123~127.0.0        ~<port>~", false,
                                nullptr, CONNECT_ERR_ANSWER, CONNECT_FAILED_ANSWER},
                      WrongCase{"PortZero", "A1~AB123~127.0.0.1      ~00000~", false, nullptr,
                                CONNECT_ERR_ANSWER, CONNECT_FAILED_ANSWER},
                      WrongCase{"NoRegistration", "A1~AB123~127.0.0.1      ~<port>~", true, nullptr,
                                CONNECT_ERR_NO_REGISTRATION, CONNECT_FAILED_REGISTRATION},
                      WrongCase{"RegistrationNotA4", "A1~AB123~127.0.0.1      ~<port>~", true,
                                "A5~AB123~", CONNECT_ERR_REGISTRATION,
                                CONNECT_FAILED_REGISTRATION}),
    [](const ::testing::TestParamInfo<WrongCase>& info) { return std::string(info.param.name); });

// The pass right after the login leaves drops what is already waiting, before the answer
// wait begins; a stranger's datagram dropped there still counts.
TEST_F(ConnectE2eTest, StrangerWaitingAsTheLoginLeavesIsCounted) {
    Load_Settings(settings_ + "connect_timeout=1\r\n");
    LoopbackUdp silent;
    LoopbackUdp stranger("127.0.0.2");
    Connect_Set_Server("127.0.0.1", silent.Port());
    // The stranger's answer waits on the connect socket before the login leaves.
    Connect_Set_Login_Observer([&stranger] {
        const UdpSocket& s = Session_Block()->connect_socket;
        stranger.Send_Data(s.local_port, "A1~AB123~127.0.0.1      ~00001~");
        pollfd ready{s.socket, POLLIN, 0};
        EXPECT_EQ(poll(&ready, 1, Fault_Bound_Ms), 1);
    });
    Tick_Once_A_Stranger_Is_Dropped();
    KeyCode key = 0;
    EXPECT_EQ(Connect_Host(1, &key), CONNECT_ERR_NO_ANSWER);
    EXPECT_TRUE(Logged("warning: x-ip connect! 1 answer(s) from another address dropped"));
    EXPECT_EQ(Statuses().back(), (Status{CONNECT_PHASE_FAILED, CONNECT_FAILED_ANSWER}));
}

// A server that never answers: the log names the address and port that were tried.
TEST_F(ConnectE2eTest, AnUnansweredLoginNamesWhereItWent) {
    Load_Settings(settings_ + "connect_timeout=1\r\n");
    LoopbackUdp silent;
    Connect_Set_Server("127.0.0.1", silent.Port());
    tick_gate_ = [] { return true; };
    KeyCode key = 0;
    EXPECT_EQ(Connect_Host(0, &key), CONNECT_ERR_NO_ANSWER);
    EXPECT_TRUE(Logged("Err: Timeout waiting for connect (no answer from 127.0.0.1 port " +
                       std::to_string(silent.Port()) + ")"));
}

TEST_F(ConnectE2eTest, UserAbortEndsTheAnswerWait) {
    LoopbackUdp silent;
    Connect_Set_Server("127.0.0.1", silent.Port());
    int passes = 0;
    on_pass_ = [&passes] {
        if (++passes == 3) User_Disconnect_Flag = true;
    };
    KeyCode key = 0;
    EXPECT_EQ(Connect_Host(1, &key), CONNECT_ERR_ABORTED);
    EXPECT_TRUE(Logged("user abort request detected."));
    EXPECT_EQ(Statuses().back(), (Status{CONNECT_PHASE_FAILED, CONNECT_FAILED_ABORT}));
    EXPECT_EQ(Session_Block()->connect_socket.socket, -1);
    User_Disconnect_Flag = false;
}

}  // namespace
