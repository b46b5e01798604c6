// Packet transport round trips per second on loopback: qvsim (in process, stepped on this
// thread) sends a service request, the client's transport takes it through its receive
// thread and answers, and qvsim takes the reply. The baseline is a raw UDP ping-pong between
// two sockets of this process, one echoed by a thread of its own. "vs_raw_udp" is the
// transport's rate divided by the baseline's from the same run.
//
// The transport pauses 1 ms after each datagram it sends or receives; "Paced" runs with
// those pauses (the system clock), "Unpaced" with a clock whose sleeps return at once, which
// leaves the cost of the protocol itself.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/wakeup_event.h"
#include "encryption/session_cipher.h"
#include "network/host_record.h"
#include "network/net_pump.h"
#include "network/packet_transport.h"
#include "network/receive_threads.h"
#include "network/session_block.h"
#include "network/udp_sockets.h"
#include "platform/clock.h"
#include "simulator.h"

namespace {

using RealClock = std::chrono::steady_clock;

// Longest wait for one answer; reached only on a fault.
constexpr auto Answer_Bound = std::chrono::seconds(5);
constexpr uint32_t Event_Wait_Ms = 1;
// Round trips of the baseline when no baseline run came first.
constexpr int Baseline_Round_Trips = 20000;
constexpr int Echo_Poll_Ms = 50;
// A datagram the size of a short request with its header.
constexpr size_t Ping_Bytes = 26;

// Round trips per second of the last baseline run; 0 until one has run.
double g_raw_round_trips_per_sec = 0;

// The system clock whose sleeps return at once.
class UnpacedClock final : public Clock {
  public:
    uint64_t Now_Ms() override { return system_.Now_Ms(); }
    DateTime Local_Time() override { return system_.Local_Time(); }
    void Sleep_Ms(uint32_t) override {}
    bool Wait_For(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                  uint32_t timeout_ms, const std::function<bool()>& done) override {
        return system_.Wait_For(cv, lock, timeout_ms, done);
    }

  private:
    SystemClock system_;
};

qvsim::SimOptions Quiet_Options() {
    qvsim::SimOptions options;
    options.log_sink = [](const std::string&) {};
    return options;
}

int64_t Now_Ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               RealClock::now().time_since_epoch())
        .count();
}

// A private program folder, so the settings and the log stay out of the user's home.
class BenchHome {
  public:
    BenchHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        root_ = pattern;
        const std::filesystem::path root(root_);
        for (const char* sub : {"program", "data", "config", "runtime"})
            std::filesystem::create_directories(root / sub);
        setenv("QUORVANTEL_HOME", (root / "program").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
        setenv("QUORVANTEL_SANDBOX", "1", 1);
        std::ofstream ini(root / "program" / "quorvant.ini", std::ios::binary);
        ini << "[defaults]\r\nclient_session_port=0\r\nclient_query_port=0\r\n"
               "tx_queue_throttle=0\r\n";
    }
    ~BenchHome() {
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    bool Ok() const { return !root_.empty(); }

  private:
    std::string root_;
};

// The client's engine logged in to an in-process qvsim.
class Session {
  public:
    explicit Session(bool paced) {
        if (!paced) Platform_Set_Clock(&unpaced_);
        if (!home_.Ok()) {
            error_ = "no temporary folder";
            return;
        }
        Mbx_Term();
        Mbx_Init();
        CreateEVent();
        Logger_Init();
        Log_Open(false, nullptr);
        Ini_Bind_Buffer();
        if (Config_Load_All(0) != 0) error_ = "settings not loaded";
        Reset_Net_Link_Hooks();
        Crypt_Set_Mode(CRYPT_MODE_OFF);
        Crypt_Clear_Blowfish_Keyed();
        Session_Block_Init();
        Net_Transport_Init();
        if (error_.empty() && !sim_.Open(&error_)) return;
        if (error_.empty()) Login();
    }
    ~Session() {
        Net_Close_Session();
        Net_Close_Connect();
        Receive_Set_Session_Socket(nullptr);
        Session_Block_Term();
        Log_Close();
        Logger_Term();
        Mbx_Term();
        Platform_Set_Clock(nullptr);
    }
    const std::string& Error() const { return error_; }

    // One request from qvsim, answered by the client, taken by qvsim. False on a fault.
    bool Round_Trip() {
        const uint64_t delivered = sim_.Stats().transport.delivered;
        if (!sim_.Send_Service(request_, &error_)) return false;
        sim_.Step(Now_Ms());
        std::string record;
        if (!Client_Take(&record)) return false;
        std::string reply = record.substr(0, REQUEST_HEAD_BYTES) + "~00~";
        reply[REQUEST_LETTER_OFFSET] = REPLY_LETTER;
        if (Net_Send_Msg(reply.data(), static_cast<int>(reply.size())) != 0) {
            error_ = "reply refused";
            return false;
        }
        const auto give_up = RealClock::now() + Answer_Bound;
        while (sim_.Stats().transport.delivered == delivered) {
            if (RealClock::now() > give_up) {
                error_ = "qvsim took no reply";
                return false;
            }
            sim_.Step(Now_Ms());
        }
        return true;
    }

  private:
    // Steps qvsim and the client until the client takes a record.
    bool Client_Take(std::string* record) {
        const auto give_up = RealClock::now() + Answer_Bound;
        for (;;) {
            Net_Receive_All();
            Net_Transport_Step();
            uint8_t buffer[SESSION_REQUEST_BYTES];
            int length = 0;
            if (Net_Take_Packet(buffer, static_cast<int>(SESSION_REQUEST_TAKE), &length) > 0) {
                record->assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
                return true;
            }
            if (RealClock::now() > give_up) {
                error_ = "the client took nothing";
                return false;
            }
            sim_.Step(Now_Ms());
            if (Event_Wait_For(Event_Wait_Ms) == 1) Event_Reset();
        }
    }

    void Login() {
        HostRecord record;
        LoginFields fields;
        fields.server_address = "127.0.0.1";
        fields.device_mac = "0011AABBCCDD";
        fields.device_type = "BENCH";
        fields.own_address = "127.0.0.1";
        std::string answer;
        if (Net_Open_Connect(NET_ADDRESS_LOOPBACK, sim_.Port()) != 0 ||
            Record_Format_Login(record.text, sizeof(record.text), &record.length, fields) != 0 ||
            Net_Send_Data(record.text, static_cast<int>(record.length)) != 0 ||
            !Client_Take(&answer) || answer.rfind("A1", 0) != 0) {
            error_ = "no login answer";
            return;
        }
        Net_Close_Connect();
        std::string_view id;
        int port = 0;
        if (Record_Bytes_At(answer.data(), answer.size(), LOGIN_ANSWER_SESSION_OFFSET,
                            LOGIN_ANSWER_SESSION_BYTES, &id) != 0 ||
            Record_Decimal_At(answer.data(), answer.size(), LOGIN_ANSWER_PORT_OFFSET,
                              LOGIN_ANSWER_PORT_BYTES, &port) != 0 ||
            Net_Open_Session(NET_ADDRESS_LOOPBACK, static_cast<uint16_t>(port)) != 0 ||
            Record_Format_Activate(record.text, sizeof(record.text), &record.length,
                                   std::string(id).c_str()) != 0 ||
            Net_Send_Data(record.text, static_cast<int>(record.length)) != 0 ||
            !Client_Take(&answer) || answer.rfind("A4", 0) != 0) {
            error_ = "no registration answer";
            return;
        }
        Net_Set_Reliable(1);
        request_.number = 10;
        request_.fields = "ping~";
    }

    UnpacedClock unpaced_;
    BenchHome home_;
    qvsim::Simulator sim_{Quiet_Options()};
    qvsim::ServiceRequest request_;
    std::string error_;
};

int Loopback_Socket(sockaddr_in* bound) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(at);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    *bound = at;
    return fd;
}

// Raw ping-pong: `count` round trips (0: as many as the state asks for); per wall second.
double Raw_Round_Trips(benchmark::State* state, int count) {
    sockaddr_in ping_at{};
    sockaddr_in echo_at{};
    const int ping = Loopback_Socket(&ping_at);
    const int echo = Loopback_Socket(&echo_at);
    if (ping < 0 || echo < 0) {
        if (state != nullptr) state->SkipWithError("no loopback socket");
        if (ping >= 0) close(ping);
        if (echo >= 0) close(echo);
        return 0;
    }
    std::atomic<bool> stop{false};
    std::thread echoer([&] {
        uint8_t bytes[64];
        while (!stop.load(std::memory_order_relaxed)) {
            pollfd ready{echo, POLLIN, 0};
            if (poll(&ready, 1, Echo_Poll_Ms) <= 0) continue;
            sockaddr_in from{};
            socklen_t size = sizeof(from);
            const ssize_t got =
                recvfrom(echo, bytes, sizeof(bytes), 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (got > 0)
                sendto(echo, bytes, static_cast<size_t>(got), 0,
                       reinterpret_cast<const sockaddr*>(&from), size);
        }
    });
    uint8_t out[Ping_Bytes] = {0xEE, NET_KIND_DATA};
    uint8_t in[64];
    bool failed = false;
    const auto one = [&] {
        sendto(ping, out, sizeof(out), 0, reinterpret_cast<const sockaddr*>(&echo_at),
               sizeof(echo_at));
        pollfd ready{ping, POLLIN, 0};
        // A datagram lost on loopback would hang the run; give up instead.
        if (poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(Answer_Bound).count())) <=
                0 ||
            recv(ping, in, sizeof(in), 0) <= 0) {
            failed = true;
        }
    };
    const auto began = RealClock::now();
    int64_t done = 0;
    if (state != nullptr) {
        for (auto _ : *state) {
            one();
            if (failed) break;
            ++done;
        }
    } else {
        for (; done < count && !failed; ++done)
            one();
    }
    const std::chrono::duration<double> took = RealClock::now() - began;
    stop.store(true);
    echoer.join();
    close(ping);
    close(echo);
    if (failed) {
        if (state != nullptr) state->SkipWithError("raw round trip lost");
        return 0;
    }
    return took.count() > 0 ? static_cast<double>(done) / took.count() : 0;
}

void BM_Raw_Udp_Round_Trip(benchmark::State& state) {
    const double rate = Raw_Round_Trips(&state, 0);
    if (rate > 0) g_raw_round_trips_per_sec = rate;
    state.counters["round_trips_per_s"] = rate;
}

void BM_Transport_Round_Trip(benchmark::State& state, bool paced) {
    if (g_raw_round_trips_per_sec <= 0)
        g_raw_round_trips_per_sec = Raw_Round_Trips(nullptr, Baseline_Round_Trips);
    Session session(paced);
    if (!session.Error().empty()) {
        state.SkipWithError(session.Error().c_str());
        return;
    }
    const auto began = RealClock::now();
    for (auto _ : state) {
        if (!session.Round_Trip()) {
            state.SkipWithError(session.Error().c_str());
            return;
        }
    }
    const std::chrono::duration<double> took = RealClock::now() - began;
    const double rate =
        took.count() > 0 ? static_cast<double>(state.iterations()) / took.count() : 0;
    state.counters["round_trips_per_s"] = rate;
    if (g_raw_round_trips_per_sec > 0)
        state.counters["vs_raw_udp"] = rate / g_raw_round_trips_per_sec;
}

}  // namespace

// The baseline runs first so the transport runs report their ratio against it.
BENCHMARK(BM_Raw_Udp_Round_Trip)->UseRealTime();
BENCHMARK_CAPTURE(BM_Transport_Round_Trip, Paced, true)->UseRealTime();
BENCHMARK_CAPTURE(BM_Transport_Round_Trip, Unpaced, false)->UseRealTime();

BENCHMARK_MAIN();
