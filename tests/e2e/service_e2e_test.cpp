// The service-request loop and the session query end to end on 127.0.0.1: the client logs in
// to an in-process qvsim with Connect_Host, then its own service loop answers the requests
// qvsim sends ("U" echoes, "B" replies in each form, position codes and forms that follow the
// server version), and its session query asks qvsim's connect port whether a session exists.
// Replies are checked byte for byte as qvsim received them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/screen_state.h"
#include "basecode/session_identity.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzwinapi.h"
#include "connect_fixture.h"
#include "encryption/session_cipher.h"
#include "engine/client_thread.h"
#include "network/connect.h"
#include "network/net_pump.h"
#include "network/packet_transport.h"
#include "network/receive_threads.h"
#include "network/service_loop.h"
#include "network/service_parser.h"
#include "network/session_block.h"
#include "network/session_query.h"
#include "network/udp_sockets.h"
#include "platform/ui_messages.h"
#include "sim_helpers.h"
#include "simulator.h"
#include "support/fake_clock.h"
#include "support/fake_companion_link.h"
#include "support/fake_screen.h"
#include "support/loopback_udp.h"
#include "support/recording_window_port.h"
#include "support/test_home.h"

namespace {

constexpr int Query_Poll_Ms = 20;

// The wire forms, written out here rather than taken from the client's constants.
constexpr size_t Head_Bytes = 9;   // what a "B" reply repeats
constexpr size_t Echo_Bytes = 10;  // what a "U" echo repeats

constexpr const char* Loopback = "127.0.0.1";
constexpr const char* Other_Loopback = "127.0.0.2";

std::string Reply_Head(const std::string& request) {
    std::string head = request.substr(0, Head_Bytes);
    head[1] = 'B';
    return head;
}

std::string Echo_Of(const std::string& request) {
    std::string echo = request.substr(0, Echo_Bytes);
    echo[1] = 'U';
    return echo;
}

std::string Printable(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02X", u);
            out += hex;
        }
    }
    return out;
}

void Copy_Text(char* out, size_t capacity, const char* text) {
    std::snprintf(out, capacity, "%s", text);
}

class ServiceE2eTest : public ConnectFixture {
  protected:
    void Set_Up_Hooks() override { Service_Reset_Handlers(); }

    void Set_Up_Session() override { ASSERT_EQ(Service_Loop_Init(), 0); }

    void Close_Extra_Sockets() override { Net_Close_Query(); }

    void Tear_Down_Hooks() override { Service_Reset_Handlers(); }

    // qvsim on its own thread, answering logins with server version `version`.
    void Start_Sim(int version) {
        qvsim::SimOptions options = Sim_Options();
        options.version.build = version;
        options.timings.ack_delay_ms = sim_ack_delay_ms_;
        ConnectFixture::Start_Sim(options);
    }

    // Settings, qvsim, and the client's real login; the session then runs.
    void Connect(int version, const std::string& settings = "") {
        Load_Settings(settings_ + settings);
        Net_Transport_Init();  // takes the window from the settings
        Start_Sim(version);
        Connect_Set_Session_Id("");
        KeyCode key = 0;
        ASSERT_EQ(Connect_Host(1, &key), 0);
        ASSERT_EQ(Connect_Get_Server_Version(), version);
        ASSERT_EQ(Client_Is_Connected(), 1);
    }

    // One pass of the client in a connected state: the network pump (whose wait is the
    // fixture's short pass), then the service loop.
    static void Pass() {
        System_Run_Net_State();
        Service_Process_Requests();
    }

    std::string Send(int number, const std::string& fields) {
        return Sim_Send(*sim_, number, fields);
    }
    std::optional<std::string> Answer_To(const std::string& request) const {
        return Sim_Answer_To(*sim_, request);
    }

    // Runs the client until qvsim has the answer to request.
    std::optional<std::string> Await_Answer(const std::string& request) {
        const auto until = RealClock::now() + std::chrono::milliseconds(Fault_Bound_Ms);
        for (;;) {
            if (std::optional<std::string> answer = Answer_To(request)) return answer;
            if (RealClock::now() > until) return std::nullopt;
            Pass();
        }
    }

    // Sends a request that always gets a reply and waits for it: once it is there, every
    // earlier request has been dealt with and its answer, if any, has arrived before it.
    void Await_Quiet() {
        const std::string request = Send(45, "");
        EXPECT_EQ(Await_Answer(request).value_or("(none)"), Reply_Head(request) + "~0~");
    }

    // ---- The session query ----

    // Waits until the query socket has a datagram to read, or wait_ms pass.
    static bool Query_Readable(int wait_ms) {
        UdpSocket* socket = Net_Query_Rx_Socket();
        if (socket == nullptr || socket->socket < 0) return false;
        pollfd p{socket->socket, POLLIN, 0};
        return poll(&p, 1, wait_ms) == 1;
    }

    // Steps the query at tick until it ends: its status, or PENDING when the bound passed.
    static int32_t Run_Query(SessionQuery* query, uint32_t tick) {
        const auto until = RealClock::now() + std::chrono::milliseconds(Fault_Bound_Ms);
        while (Session_Query_Step(query, tick).has_value()) {
            if (RealClock::now() > until) {
                Session_Query_Cancel(query);
                return SESSION_STATUS_PENDING;
            }
            Query_Readable(Query_Poll_Ms);
        }
        return query->status;
    }

    // Real-time wait until done() holds (true) or the bound passes (false).
    static bool Await(const std::function<bool()>& done) {
        const auto until = RealClock::now() + std::chrono::milliseconds(Fault_Bound_Ms);
        while (!done()) {
            if (RealClock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    bool Await_Sim_Queries(uint64_t count) const {
        return Await([this, count] { return sim_->Stats().queries >= count; });
    }

    int64_t sim_ack_delay_ms_ = 5;
};

// ---- Handlers that make the parsed request visible in the reply ----

// The position and column of a cursor request.
int Cursor_As_Status(int, ServiceEntry& entry, ServiceResult&) {
    const auto* cursor = std::get_if<ServiceCursor>(&entry.fields);
    return cursor != nullptr ? cursor->row * 1000 + cursor->column : -99;
}

// The request's number at offset 10.
int Number_As_Status(int, ServiceEntry& entry, ServiceResult&) {
    const auto* number = std::get_if<ServiceNumber>(&entry.fields);
    return number != nullptr ? number->value : -99;
}

// A device status whose texts are longer than their fields and whose column count needs the
// hexadecimal form.
int Fill_Device_Status(int, ServiceEntry&, ServiceResult& result) {
    ServiceDeviceStatus& s = result.device_status;
    s = ServiceDeviceStatus{};
    s.a = 7;
    Copy_Text(s.b, sizeof(s.b), "TERMINAL-XYZ");
    s.c = 3;
    s.d = 100;
    s.e = 5;
    s.f = 6;
    s.g = 1234;
    s.h = 42;
    s.i = 9;
    Copy_Text(s.j, sizeof(s.j), "ABCDEFGHIJKLMNOPQRS");
    s.k = 1;
    s.l = 2048;
    s.m = 1;
    Copy_Text(s.n, sizeof(s.n), "DEVICE-NAME-123");
    s.o = 'W';
    Copy_Text(s.p, sizeof(s.p), "10.1.2.3");
    s.q = 4;
    return 0;
}

std::string Device_Status_Tail(int version) {
    std::string tail = "~007~TERMINAL-X~03~64~05~06~1234~0042~009~ABCDEFGHIJKL~001~2048~1~";
    if (version >= 129) tail += "DEVICE-NAME-12~W~10.1.2.3       ~";
    if (version >= 137) {
        tail += "2~01~3~4~";
    } else if (version >= 133) {
        tail += "1~";
    }
    return tail;
}

// What the companion answered to the current request of 44.
ServiceCompanionAnswer g_companion_answer;

int Companion_Answers(int, ServiceEntry&, ServiceResult& result) {
    result.companion = g_companion_answer;
    return 0;
}

void Set_Companion_Answer(int status, int has_answer, const std::string& text) {
    g_companion_answer = ServiceCompanionAnswer{};
    g_companion_answer.status = status;
    g_companion_answer.has_answer = has_answer;
    g_companion_answer.length = static_cast<int32_t>(text.size());
    std::memcpy(g_companion_answer.text, text.data(), text.size());
}

// The companion form ends with the scramble value (any byte but zero) and a '~'.
::testing::AssertionResult Is_Companion_Reply(const std::string& reply, const std::string& start) {
    if (reply.size() == start.size() + 2 && reply.compare(0, start.size(), start) == 0 &&
        reply[start.size()] != 0 && reply.back() == '~')
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "reply |" << Printable(reply) << "| is not |" << Printable(start) << "| + value + ~";
}

// ---- Unknown numbers ----

TEST_F(ServiceE2eTest, UnknownNumbersAreEchoedWithTheirFirstTenBytes) {
    ASSERT_NO_FATAL_FAILURE(Connect(160));
    struct Case {
        int number;
        const char* fields;
    };
    const Case cases[] = {
        {0, "abcdefghijklmnop~"},  {9, "x~"}, {13, "abcdefghijklmnop~"}, {26, ""}, {43, "1~2~3~4~"},
        {62, "abcdefghijklmnop~"}, {99, "~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const std::string request = Send(c.number, c.fields);
        const std::optional<std::string> echo = Await_Answer(request);
        ASSERT_TRUE(echo.has_value());
        EXPECT_EQ(Printable(*echo), Printable(Echo_Of(request)));
        char logged[16];
        std::snprintf(logged, sizeof(logged), "svcno=%d", c.number);
        EXPECT_TRUE(Logged(logged)) << logged;
    }
    // The session goes on with known numbers.
    Await_Quiet();
}

// More requests than the transmit window holds: the loop leaves the rest queued until qvsim
// acknowledges, so every request is answered, in order, and no send is refused.
TEST_F(ServiceE2eTest, BurstBeyondTheWindowIsAnsweredInOrder) {
    ASSERT_NO_FATAL_FAILURE(Connect(160));
    constexpr int Requests = 40;
    std::vector<std::string> expected;
    for (int i = 0; i < Requests; ++i) {
        const bool unknown = i % 3 == 0;
        const std::string request = Send(unknown ? 62 : 45, "");
        expected.push_back(unknown ? Echo_Of(request) : Reply_Head(request) + "~0~");
    }
    std::vector<std::string> answers;
    const auto until = RealClock::now() + std::chrono::milliseconds(Fault_Bound_Ms);
    while (answers.size() < expected.size() && RealClock::now() < until) {
        Pass();
        answers.clear();
        for (const qvsim::ReceivedRecord& r : sim_->Records())
            if (r.raw.size() >= Echo_Bytes && r.raw[2] == '0') answers.push_back(r.raw);
    }
    EXPECT_EQ(answers, expected);
    EXPECT_EQ(Net_Get_Statistics().txf, 0u);
    EXPECT_FALSE(Logged("txbuf full"));
    EXPECT_EQ(port_.Count(UWM_BEEP), 0u);
}

// A request that comes in while the transmit window is full stays in the transport until
// qvsim acknowledges: a reply sent into the full window would be refused and lost.
TEST_F(ServiceE2eTest, RequestMeetingAFullWindowWaitsForRoom) {
    sim_ack_delay_ms_ = 300;  // qvsim holds its acknowledgements that long
    ASSERT_NO_FATAL_FAILURE(Connect(160));
    UdpSocket* session = &Session_Block()->session_socket;
    const uint64_t sent_before = sim_->Stats().datagrams_out;
    const int pending_before = Net_Sock_Pending(session);
    const std::string request = Send(45, "");
    // The request waits in the session socket before the window fills, so it acknowledges
    // none of what fills it, and no pass of the transport has taken it yet.
    ASSERT_TRUE(Await([&] {
        return sim_->Stats().datagrams_out > sent_before &&
               Net_Sock_Pending(session) > pending_before;
    }));
    while (Net_Get_Sequence_State().unacked < Net_Get_Tx_Limit())
        ASSERT_EQ(Net_Send_Data("AZ~filler~", 10), 0);

    EXPECT_EQ(Service_Process_Requests(), 0);
    EXPECT_EQ(Service_Get_Request_Length(), 0);  // nothing taken
    EXPECT_EQ(Net_Get_Statistics().txf, 0u);
    // The fillers go out with the next passes; once qvsim acknowledges them the request is
    // answered.
    EXPECT_EQ(Await_Answer(request).value_or("(none)"), Reply_Head(request) + "~0~");
    EXPECT_EQ(Net_Get_Statistics().txf, 0u);
}

// ---- Reply forms and position codes by server version ----

class ServiceVersionE2eTest : public ServiceE2eTest, public ::testing::WithParamInterface<int> {};

TEST_P(ServiceVersionE2eTest, PositionCodesFollowTheServerVersion) {
    const int version = GetParam();
    ASSERT_NO_FATAL_FAILURE(Connect(version, "return_service=1\r\n"));
    ASSERT_EQ(Service_Register_Handler(17, Cursor_As_Status), 0);
    const bool hex = version >= 140;
    struct Case {
        const char* code;
        int row;  // from a server of version 140 on, else the decimal reading
        int old_row;
    };
    const Case cases[] = {
        {"00", 0, 0}, {"05", 5, 5}, {"99", 99, 99}, {"C8", 100, 0}, {"FF", 155, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string request = Send(17, std::string(c.code) + "~07~1~");
        const int row = hex ? c.row : c.old_row;
        EXPECT_EQ(Await_Answer(request).value_or("(none)"),
                  Reply_Head(request) + "~" + std::to_string(row * 1000 + 7) + "~");
    }
}

TEST_P(ServiceVersionE2eTest, ReplyFormsFollowTheServerVersion) {
    const int version = GetParam();
    ASSERT_NO_FATAL_FAILURE(Connect(version));
    ASSERT_EQ(Service_Register_Handler(19, Fill_Device_Status), 0);
    ASSERT_EQ(Service_Register_Handler(44, Companion_Answers), 0);
    ASSERT_EQ(Service_Register_Handler(46, Number_As_Status), 0);
    FakeCompanionLink link;
    link.products = "ALPHA,BETA";

    std::string request = Send(45, "");
    EXPECT_EQ(Await_Answer(request).value_or("(none)"), Reply_Head(request) + "~0~");

    request = Send(19, "");
    EXPECT_EQ(Await_Answer(request).value_or("(none)"),
              Reply_Head(request) + Device_Status_Tail(version));

    // The companion's answer text follows a positive status from version 140 on.
    request = Send(46, "2~");
    EXPECT_EQ(Await_Answer(request).value_or("(none)"),
              Reply_Head(request) + "~02~" + (version >= 140 ? "ALPHA,BETA" : ""));
    request = Send(46, "0~");
    EXPECT_EQ(Await_Answer(request).value_or("(none)"), Reply_Head(request) + "~00~");

    Set_Companion_Answer(0, 1, "abc");
    request = Send(44, "1~A~01~02~");
    EXPECT_TRUE(
        Is_Companion_Reply(Await_Answer(request).value_or(""), Reply_Head(request) + "~0abc"));
}

INSTANTIATE_TEST_SUITE_P(Versions, ServiceVersionE2eTest,
                         ::testing::Values(128, 129, 132, 133, 136, 137, 139, 140, 160),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string("V").append(std::to_string(info.param));
                         });

// ---- Reply forms by service ----

int File_Open_Value(int, ServiceEntry& entry, ServiceResult& result) {
    const auto* open = std::get_if<ServiceFileOpen>(&entry.fields);
    result.transfer_value = open != nullptr ? open->length * 1000000 + 4567 : -1;
    return 0;
}

// File data with a zero, a '~' and a byte above 0x7F: the reply carries its exact length.
int File_Read_Data(int, ServiceEntry& entry, ServiceResult& result) {
    const auto* read = std::get_if<ServiceFileRead>(&entry.fields);
    static const uint8_t data[] = {'a', 0x00, '~', 'b', 0xFF};
    result.file_read.count = sizeof(data);
    result.file_read.flag = 1;
    std::memcpy(result.file_read.data, data, sizeof(data));
    return read != nullptr ? read->field_10 : -99;
}

int Client_Mode_As_Status(int, ServiceEntry& entry, ServiceResult&) {
    const auto* mode = std::get_if<ServiceClientMode>(&entry.fields);
    return mode != nullptr ? mode->mode : -99;
}

TEST_F(ServiceE2eTest, EachServiceRepliesInItsForm) {
    ASSERT_NO_FATAL_FAILURE(Connect(160, "return_service=1\r\n"));
    struct Case {
        const char* name;
        int number;
        const char* fields;
        ServiceHandler handler;  // null: the built-in state
        std::string tail;        // after the repeated head
    };
    const Case cases[] = {
        {"nothing", 45, "", nullptr, "~0~"},
        {"address ignored", 11, "10.1.2.3~", nullptr, "~-1~"},
        {"clear screen", 12, "", nullptr, "~0~"},
        {"menu close without a handler", 24, "0~", nullptr, "~133~"},
        {"client mode", 16, "1~0~", Client_Mode_As_Status, "~1~"},
        {"file open", 30, "2~08~test.txt~", File_Open_Value, "~00~0008004567~"},
        {"file write without a handler", 32, "0005~hello~", nullptr, "~0133~"},
        {"file read", 35, "0001~0100~", File_Read_Data, std::string("~0005~1~a\0~b\xFF~", 14)},
        {"file read refused", 35, "0000~0100~", File_Read_Data, "~0000~1~~"},
        {"message", 31, "0~", Number_As_Status, "~00~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Service_Register_Handler(c.number, c.handler), 0);
        const std::string request = Send(c.number, c.fields);
        EXPECT_EQ(Printable(Await_Answer(request).value_or("(none)")),
                  Printable(Reply_Head(request) + c.tail));
    }
    EXPECT_EQ(port_.Count(UWM_TRAY_MAXIMIZE_EVENT), 1u);  // brought to the front by 16
}

TEST_F(ServiceE2eTest, ServiceThirtyOnePostsTheHandlersMessage) {
    ASSERT_NO_FATAL_FAILURE(Connect(160));
    ASSERT_EQ(Service_Register_Handler(31, Number_As_Status), 0);
    const uint32_t message = UWM_QVOH_GET_RESULT;
    const std::string request = Send(31, std::to_string(message) + "~");
    EXPECT_EQ(Await_Answer(request).value_or("(none)"), Reply_Head(request) + "~00~");
    EXPECT_EQ(port_.Count(message), 1u);
    // A status that is no window message is not posted.
    port_.Take();
    const std::string plain = Send(31, "5~");
    EXPECT_EQ(Await_Answer(plain).value_or("(none)"), Reply_Head(plain) + "~00~");
    EXPECT_EQ(port_.Count(5), 0u);
}

TEST_F(ServiceE2eTest, ServicesWithoutAReplyFormStaySilent) {
    ASSERT_NO_FATAL_FAILURE(Connect(160));  // return_service off
    ASSERT_EQ(Service_Register_Handler(44, Companion_Answers), 0);
    Set_Companion_Answer(0, 0, "");  // the companion had nothing to say
    const std::vector<std::string> silent = {
        Send(12, ""),                       // the default form needs return_service
        Send(17, "05~07~1~"),               // no handler: 133, and no form either
        Send(57, "0~000~0~0000ABCD~src~"),  // status 133 is neither 0 nor 1
        Send(44, "1~A~01~02~"),             // no answer and no text
    };
    Await_Quiet();
    for (const std::string& request : silent) {
        const std::optional<std::string> answer = Answer_To(request);
        EXPECT_FALSE(answer.has_value()) << Printable(request) << " -> " << Printable(*answer);
    }
    EXPECT_TRUE(Logged("orvexa-wsdl: no data to send"));
}

TEST_F(ServiceE2eTest, CompanionAnswersInTheCompanionForm) {
    ASSERT_NO_FATAL_FAILURE(Connect(160));
    ASSERT_EQ(Service_Register_Handler(44, Companion_Answers), 0);
    // The device MAC the reply carries: the one a script has set.
    Connect_Set_Script_Identity("0A1B2C3D4E5F", "", "");
    struct Case {
        const char* name;
        const char* fields;
        int status;
        int has_answer;
        const char* text;
        const char* tail;  // after the head, before the scramble value
    };
    const Case cases[] = {
        {"answer text", "1~A~01~02~", 0, 1, "abc~def", "~0abc~def"},
        {"empty answer is a success", "1~A~01~02~", 0, 1, "", "~0~Success~"},
        {"one byte is a success", "1~A~01~02~", 0, 1, "x", "~0~Success~"},
        {"failed answer gets no success text", "1~A~01~02~", 7, 1, "", "~0"},
        {"no answer flag", "1~A~01~02~", 0, 0, "fail", "~1fail"},
        {"device query one gets the MAC", "1~D~01~02~", 0, 1, "075mac=000000000000",
         "~0075mac=0A1B2C3D4E5F"},
        {"device query two does not", "1~D~02~02~", 0, 1, "075mac=000000000000",
         "~0075mac=000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port_.Take();
        Set_Companion_Answer(c.status, c.has_answer, c.text);
        const std::string request = Send(44, c.fields);
        EXPECT_TRUE(
            Is_Companion_Reply(Await_Answer(request).value_or(""), Reply_Head(request) + c.tail));
        // The companion was asked synchronously with the kind and the packed numbers.
        const std::vector<RecordedMessage> messages = port_.Take();
        const auto asked = std::find_if(messages.begin(), messages.end(), [](const auto& m) {
            return m.msg == UWM_QVOH_WSDL_REQUEST;
        });
        ASSERT_NE(asked, messages.end());
        EXPECT_TRUE(asked->sent);
        EXPECT_EQ(asked->wparam, static_cast<WPARAM>(c.fields[2]));
        const int first = c.fields[5] - '0';
        EXPECT_EQ(asked->lparam, static_cast<LPARAM>((2 << 8) | ((first - 1) << 16) | 1));
    }
}

// ---- Ports ----

// Each test process runs its own client and qvsim on loopback: a socket on a port the system
// chooses must get one that no other socket holds, or that socket takes its datagrams (a
// login answer going to another test, say). Sockets that share ports are held here, as other
// programs may hold them, and the client's query socket is opened on port 0 again and again.
// The holders sit on an address no test sends to, so they take nobody's datagrams.
TEST_F(ServiceE2eTest, SystemChosenPortsAreNeverShared) {
    constexpr const char* Holder_Address = "127.0.0.3";
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlim_t budget = files.rlim_cur > 200 ? files.rlim_cur - 200 : 0;
    const size_t holders = static_cast<size_t>(std::min<rlim_t>(budget, 4000));
    std::vector<int> held;
    std::set<uint16_t> held_ports;
    for (size_t i = 0; i < holders; ++i) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        held.push_back(fd);
        const int on = 1;
        sockaddr_in at{};
        at.sin_family = AF_INET;
        inet_pton(AF_INET, Holder_Address, &at.sin_addr);
        socklen_t size = sizeof(at);
        if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
            bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            break;
        held_ports.insert(ntohs(at.sin_port));
    }
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(Net_Open_Query(NET_ADDRESS_LOOPBACK, 9), 0);
        const uint16_t port = Net_Query_Rx_Socket()->local_port;
        Net_Close_Query();
        EXPECT_EQ(held_ports.count(port), 0u) << "port " << port << " is held elsewhere";
    }
    for (const int fd : held)
        close(fd);
}

// ---- The session query ----

struct QueryCase {
    const char* name;
    qvsim::QueryAnswer answer;
    bool by_scenario;  // set by a scenario line instead of directly
    const char* id;    // null: the session the login made
    int32_t status;
};

void PrintTo(const QueryCase& c, std::ostream* out) {
    *out << c.name;
}

class ServiceQueryE2eTest : public ServiceE2eTest,
                            public ::testing::WithParamInterface<QueryCase> {};

TEST_P(ServiceQueryE2eTest, QueryTakesTheServersAnswer) {
    const QueryCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Connect(160));
    if (c.by_scenario) {
        std::vector<std::string> errors;
        ASSERT_TRUE(sim_->Load_Scenario(
            std::string("query-answer ") + qvsim::Query_Answer_Name(c.answer) + "\n", &errors));
        ASSERT_TRUE(sim_->Wait_Scenario_Done(Fault_Bound_Ms));
        ASSERT_EQ(sim_->Scenario_Result().state, qvsim::ScenarioState::Passed);
    } else {
        sim_->Set_Query_Answer(c.answer);
    }
    const std::string id = c.id != nullptr ? c.id : Connect_Get_Session_Id();
    SessionQuery query;
    ASSERT_EQ(Session_Query_Begin(&query, id.c_str(), NET_ADDRESS_LOOPBACK, sim_->Port()), 0);
    // The tick never moves: an answer decides before any copy goes again.
    EXPECT_EQ(Run_Query(&query, 0), c.status);
    EXPECT_EQ(query.sends, 1);
    EXPECT_EQ(query.error, 0);
    EXPECT_EQ(Net_Query_Rx_Socket(), nullptr);
    EXPECT_EQ(sim_->Stats().queries, 1u);
    // The session ran beside the query and still serves.
    Await_Quiet();
}

INSTANTIATE_TEST_SUITE_P(Answers, ServiceQueryE2eTest,
                         ::testing::Values(QueryCase{"Found", qvsim::QueryAnswer::Found, false,
                                                     "ZZ999", SESSION_STATUS_FOUND},
                                           QueryCase{"NotFound", qvsim::QueryAnswer::NotFound,
                                                     false, nullptr, SESSION_STATUS_NOTFOUND},
                                           QueryCase{"OwnSessionIsKnown", qvsim::QueryAnswer::Auto,
                                                     false, nullptr, SESSION_STATUS_FOUND},
                                           QueryCase{"OtherSessionIsNot", qvsim::QueryAnswer::Auto,
                                                     false, "ZZ999", SESSION_STATUS_NOTFOUND},
                                           QueryCase{"OtherFlag", qvsim::QueryAnswer::Unknown,
                                                     false, nullptr, SESSION_STATUS_UNKNOWN},
                                           QueryCase{"ScenarioLine", qvsim::QueryAnswer::NotFound,
                                                     true, nullptr, SESSION_STATUS_NOTFOUND}),
                         [](const ::testing::TestParamInfo<QueryCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ServiceE2eTest, QueryWithoutAnswerTimesOutAfterFourCopies) {
    ASSERT_NO_FATAL_FAILURE(Start_Sim(160));
    sim_->Set_Query_Answer(qvsim::QueryAnswer::None);
    SessionQuery query;
    ASSERT_EQ(Session_Query_Begin(&query, "QV001", NET_ADDRESS_LOOPBACK, sim_->Port()), 0);
    uint32_t tick = 0;
    std::optional<uint32_t> next = Session_Query_Step(&query, tick);
    int steps = 0;
    while (next.has_value() && ++steps < 10) {
        tick = *next;
        // Each copy has reached qvsim before time moves on.
        ASSERT_TRUE(Await_Sim_Queries(static_cast<uint64_t>(query.sends)));
        next = Session_Query_Step(&query, tick);
    }
    EXPECT_FALSE(next.has_value());
    EXPECT_EQ(query.status, SESSION_STATUS_TIMEOUT);
    EXPECT_EQ(tick, Query_Answer_Ticks);
    EXPECT_EQ(query.sends, 4);
    EXPECT_EQ(sim_->Stats().queries, 4u);
    EXPECT_EQ(Net_Query_Rx_Socket(), nullptr);
}

TEST_F(ServiceE2eTest, WholeQueryOnTheRealClock) {
    ASSERT_NO_FATAL_FAILURE(Start_Sim(160));
    // Real time and a running tick source, so that a missing answer ends in 2 s, not never.
    Platform_Set_Clock(nullptr);
    ASSERT_EQ(Timer_Start(), 0);
    struct Restore {
        FakeClock* clock;
        ~Restore() {
            Timer_Stop();
            Platform_Set_Clock(clock);
        }
    } restore{&clock_};

    SessionQueryRecord record;
    sim_->Set_Query_Answer(qvsim::QueryAnswer::Found);
    EXPECT_EQ(Net_Session_Query(&record, "AB123", NET_ADDRESS_LOOPBACK, sim_->Port()), 0);
    EXPECT_EQ(record.status, SESSION_STATUS_FOUND);
    sim_->Set_Query_Answer(qvsim::QueryAnswer::NotFound);
    EXPECT_EQ(Net_Session_Query(&record, "AB123", NET_ADDRESS_LOOPBACK, sim_->Port()), 0);
    EXPECT_EQ(record.status, SESSION_STATUS_NOTFOUND);
    EXPECT_TRUE(Logged("session status==SESSION_STATUS_NOTFOUND"));
    EXPECT_EQ(Net_Query_Rx_Socket(), nullptr);
}

// A datagram that reaches the query socket but is not the server's answer to this query.
struct StrayCase {
    const char* name;
    const char* from;     // the stray sender's address
    const char* payload;  // "<id>" is the queried session
    bool before_request;  // waiting on the socket before the request went out
    const char* logged;   // what the client logs of it; null: nothing asked
};

void PrintTo(const StrayCase& c, std::ostream* out) {
    *out << c.name;
}

class ServiceStrayE2eTest : public ServiceE2eTest,
                            public ::testing::WithParamInterface<StrayCase> {};

TEST_P(ServiceStrayE2eTest, StrayDatagramDoesNotDecideTheQuery) {
    const StrayCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Connect(160));
    const std::string id = Connect_Get_Session_Id();
    std::string payload = c.payload;
    payload.replace(payload.find("<id>"), 4, id);
    LoopbackUdp stray(c.from);
    // qvsim stays silent until the stray datagram has been dealt with.
    sim_->Set_Query_Answer(qvsim::QueryAnswer::None);
    SessionQuery query;
    ASSERT_EQ(Session_Query_Begin(&query, id.c_str(), NET_ADDRESS_LOOPBACK, sim_->Port()), 0);
    const uint16_t query_port = Net_Query_Rx_Socket()->local_port;
    uint32_t foreign_before = 0;
    Net_Sock_Get_Drops(&foreign_before, nullptr);

    if (c.before_request) {
        ASSERT_TRUE(stray.Send_Data(query_port, payload));
        ASSERT_TRUE(Query_Readable(Fault_Bound_Ms));
        ASSERT_TRUE(Session_Query_Step(&query, 0).has_value());
    } else {
        ASSERT_TRUE(Session_Query_Step(&query, 0).has_value());
        ASSERT_TRUE(stray.Send_Data(query_port, payload));
        ASSERT_TRUE(Query_Readable(Fault_Bound_Ms));
        ASSERT_TRUE(Session_Query_Step(&query, 0).has_value());
    }
    EXPECT_FALSE(query.finished);
    ASSERT_TRUE(Await_Sim_Queries(1));

    // The server's own answer decides, at the next copy of the request.
    sim_->Set_Query_Answer(qvsim::QueryAnswer::NotFound);
    EXPECT_EQ(Run_Query(&query, Query_Resend_Ticks), SESSION_STATUS_NOTFOUND);
    EXPECT_EQ(query.sends, 2);
    uint32_t foreign_after = 0;
    Net_Sock_Get_Drops(&foreign_after, nullptr);
    if (std::string(c.from) == Other_Loopback) {
        EXPECT_GT(foreign_after, foreign_before);
    }
    if (c.logged != nullptr) {
        EXPECT_TRUE(Logged(c.logged)) << c.logged;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Strays, ServiceStrayE2eTest,
    ::testing::Values(
        StrayCase{"AnswerFromAnotherAddress", Other_Loopback, "A9~05~<id>~Y~", false, nullptr},
        StrayCase{"NotAnAnswer", Loopback, "A1~<id>~Y~", false, "in_buf=|A1~"},
        StrayCase{"AnswerBeforeTheRequest", Loopback, "A9~05~<id>~Y~", true, nullptr}),
    [](const ::testing::TestParamInfo<StrayCase>& info) { return std::string(info.param.name); });

}  // namespace
