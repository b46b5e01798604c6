// Record round trips per second on loopback: qvsim, on a thread of its own that waits in
// poll, sends a service request and waits for the client's answer before it sends the next;
// the client's engine (network pump and service loop, on this thread) takes the request and
// answers it. The baseline is a raw UDP ping-pong between two sockets of this process with
// the same payload sizes, one echoed by a thread of its own that waits in poll.
//
// One benchmark runs the three kinds in interleaved repetitions and reports medians:
//   paced     the pacing of the wire (1 ms between datagrams, tx_queue_throttle 100);
//             "paced_vs_goal" against the 1,000 round trips a second that the spacing allows
//   unpaced   tx_queue_throttle 0 and the spacing off (for this benchmark only), which leaves
//             the cost of the protocol itself; "unpaced_vs_raw" is the median of the
//             repetitions' ratios to the baseline run next to them
//   raw       the baseline
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/wakeup_event.h"
#include "encryption/session_cipher.h"
#include "network/host_record.h"
#include "network/net_pump.h"
#include "network/packet_transport.h"
#include "network/receive_threads.h"
#include "network/service_loop.h"
#include "network/session_block.h"
#include "network/session_link.h"
#include "network/sync_manager.h"
#include "network/udp_sockets.h"
#include "simulator.h"

namespace {

using RealClock = std::chrono::steady_clock;

// Longest wait for one answer; reached only on a fault.
constexpr auto Answer_Bound = std::chrono::seconds(5);
constexpr int Echo_Poll_Ms = 50;
constexpr int Repetitions = 9;
// Round trips per repetition: the paced kind runs near its goal rate, the others faster.
constexpr int Paced_Round_Trips = 500;
constexpr int Fast_Round_Trips = 2000;
// What the spacing of 1 ms between the client's datagrams allows.
constexpr double Paced_Goal_Per_Sec = 1000;
// The request qvsim sends: the service that does nothing but answer with its status.
constexpr int Request_Service = 45;

qvsim::SimOptions Quiet_Options() {
    qvsim::SimOptions options;
    options.log_sink = [](const std::string&) {};
    return options;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A private program folder, so the settings and the log stay out of the user's home.
class BenchHome {
  public:
    explicit BenchHome(bool paced) {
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
        ini << "[defaults]\r\nclient_session_port=0\r\nclient_query_port=0\r\n";
        // Paced keeps the default throttle.
        if (!paced) ini << "tx_queue_throttle=0\r\n";
    }
    ~BenchHome() {
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    bool Ok() const { return !root_.empty(); }

  private:
    std::string root_;
};

// The client's engine logged in to qvsim.
class Session {
  public:
    explicit Session(bool paced) : home_(paced) {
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
        Crypt_Set_Mode(CRYPT_MODE_OFF);
        Crypt_Clear_Blowfish_Keyed();
        Session_Block_Init();
        Service_Loop_Init();
        Net_Transport_Init();
        Net_Set_Datagram_Spacing(paced ? Net_Datagram_Spacing_Ms : 0);
        Sync_Reset(1);
        Net_Set_State(NET_STATE_ONLINE);
        if (error_.empty() && sim_.Open(&error_) && sim_.Start(&error_)) Login();
    }
    ~Session() {
        sim_.Stop();
        Client_Set_Connected(false);
        Net_Set_Datagram_Spacing(Net_Datagram_Spacing_Ms);
        Net_Close_Session();
        Net_Close_Connect();
        Receive_Set_Session_Socket(nullptr);
        Session_Block_Term();
        Log_Close();
        Logger_Term();
        Mbx_Term();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& Error() const { return error_; }

    // count round trips; per wall second, 0 on a fault (see Error).
    double Round_Trips(int count) {
        std::string scenario = "timeout 5000\n";
        const std::string line = "send " + std::to_string(Request_Service) + "\nreply\n";
        for (int i = 0; i < count; ++i)
            scenario += line;
        std::vector<std::string> errors;
        const uint64_t datagrams_in = sim_.Stats().datagrams_in;
        const uint64_t datagrams_out = sim_.Stats().datagrams_out;
        const auto began = RealClock::now();
        if (!sim_.Load_Scenario(scenario, &errors)) {
            error_ = "scenario refused";
            return 0;
        }
        // The client waits on its wake-up event while nothing is due; this wakes it when
        // the scenario has ended, so the last pass does not wait for a sync deadline.
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            sim_.Wait_Scenario_Done(std::chrono::milliseconds(Answer_Bound).count() * count);
            done.store(true);
            Event_Signal(EVENT_ID_BACKGROUND);
        });
        while (!done.load()) {
            System_Run_Net_State();
            Service_Process_Requests();
        }
        const std::chrono::duration<double> took = RealClock::now() - began;
        watcher.join();
        const qvsim::SimStats stats = sim_.Stats();
        client_datagrams_ = static_cast<double>(stats.datagrams_in - datagrams_in) / count;
        server_datagrams_ = static_cast<double>(stats.datagrams_out - datagrams_out) / count;
        const qvsim::ScenarioResult result = sim_.Scenario_Result();
        if (result.state != qvsim::ScenarioState::Passed) {
            error_ = "round trips failed: " + result.message;
            return 0;
        }
        return took.count() > 0 ? count / took.count() : 0;
    }

    // Datagram sizes of one round trip, for the baseline; valid after a round trip.
    size_t Request_Bytes() const { return NET_HEADER_BYTES + sim_.Last_Request().size(); }
    size_t Answer_Bytes() const {
        const auto records = sim_.Records();
        return NET_HEADER_BYTES + (records.empty() ? 0 : records.back().raw.size());
    }

    // Datagrams per round trip of the last Round_Trips, each way.
    double Client_Datagrams() const { return client_datagrams_; }
    double Server_Datagrams() const { return server_datagrams_; }

  private:
    // Passes of the client until it takes a record (the login answers, read as the
    // connect reads them).
    bool Client_Take(std::string* record) {
        const auto give_up = RealClock::now() + Answer_Bound;
        while (RealClock::now() < give_up) {
            Net_Receive_All();
            uint8_t buffer[SESSION_REQUEST_BYTES];
            int length = 0;
            if (Net_Take_Packet(buffer, static_cast<int>(SESSION_REQUEST_TAKE), &length) > 0) {
                record->assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
                return true;
            }
            Net_Transport_Step();
            Event_Wait_For(1);
            Event_Reset();
        }
        error_ = "the client took nothing";
        return false;
    }

    void Login() {
        HostRecord record;
        LoginFields fields;
        fields.server_address = "127.0.0.1";
        fields.device_mac = "0011AABBCCDD";
        fields.device_type = "BENCH";
        fields.own_address = "127.0.0.1";
        std::string answer;
        if (Session_Link_Open_Connect(NET_ADDRESS_LOOPBACK, sim_.Port()) != 0 ||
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
            Session_Link_Open_Session(NET_ADDRESS_LOOPBACK, static_cast<uint16_t>(port)) != 0 ||
            Record_Format_Activate(record.text, sizeof(record.text), &record.length,
                                   std::string(id).c_str()) != 0 ||
            Net_Send_Data(record.text, static_cast<int>(record.length)) != 0 ||
            !Client_Take(&answer) || answer.rfind("A4", 0) != 0) {
            error_ = "no registration answer";
            return;
        }
        Net_Set_Reliable(1);
        Client_Set_Connected(true);
    }

    BenchHome home_;
    qvsim::Simulator sim_{Quiet_Options()};
    std::string error_;
    double client_datagrams_ = 0;
    double server_datagrams_ = 0;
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

// Raw ping-pong of count round trips: a datagram of request_bytes out, one of answer_bytes
// back. Per wall second; 0 on a fault.
double Raw_Round_Trips(int count, size_t request_bytes, size_t answer_bytes) {
    sockaddr_in ping_at{};
    sockaddr_in echo_at{};
    const int ping = Loopback_Socket(&ping_at);
    const int echo = Loopback_Socket(&echo_at);
    if (ping < 0 || echo < 0) {
        if (ping >= 0) close(ping);
        if (echo >= 0) close(echo);
        return 0;
    }
    std::atomic<bool> stop{false};
    std::thread echoer([&] {
        std::vector<uint8_t> in(NET_DATAGRAM_MAX);
        std::vector<uint8_t> out(answer_bytes, 'U');
        while (!stop.load(std::memory_order_relaxed)) {
            pollfd ready{echo, POLLIN, 0};
            if (poll(&ready, 1, Echo_Poll_Ms) <= 0) continue;
            sockaddr_in from{};
            socklen_t size = sizeof(from);
            if (recvfrom(echo, in.data(), in.size(), 0, reinterpret_cast<sockaddr*>(&from), &size) >
                0)
                sendto(echo, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                       size);
        }
    });
    std::vector<uint8_t> out(request_bytes, 'R');
    std::vector<uint8_t> in(NET_DATAGRAM_MAX);
    bool failed = false;
    const auto began = RealClock::now();
    for (int i = 0; i < count && !failed; ++i) {
        sendto(ping, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&echo_at),
               sizeof(echo_at));
        pollfd ready{ping, POLLIN, 0};
        // A datagram lost on loopback would hang the run; give up instead.
        failed = poll(&ready, 1,
                      static_cast<int>(std::chrono::milliseconds(Answer_Bound).count())) <= 0 ||
                 recv(ping, in.data(), in.size(), 0) <= 0;
    }
    const std::chrono::duration<double> took = RealClock::now() - began;
    stop.store(true);
    echoer.join();
    close(ping);
    close(echo);
    if (failed || took.count() <= 0) return 0;
    return count / took.count();
}

// One transport run of a repetition.
struct TransportRun {
    double per_sec = 0;  // 0 on a fault
    std::string error;
    size_t request_bytes = 0;
    size_t answer_bytes = 0;
    double client_datagrams = 0;  // per round trip
    double server_datagrams = 0;
};

TransportRun Transport_Round_Trips(bool paced, int count) {
    TransportRun run;
    Session session(paced);
    if (!session.Error().empty()) {
        run.error = session.Error();
        return run;
    }
    run.per_sec = session.Round_Trips(count);
    run.error = session.Error();
    run.request_bytes = session.Request_Bytes();
    run.answer_bytes = session.Answer_Bytes();
    run.client_datagrams = session.Client_Datagrams();
    run.server_datagrams = session.Server_Datagrams();
    return run;
}

void BM_Round_Trips(benchmark::State& state) {
    std::vector<double> paced;
    std::vector<double> unpaced;
    std::vector<double> raw;
    std::vector<double> unpaced_vs_raw;
    TransportRun last;
    for (auto _ : state) {
        for (int rep = 0; rep < Repetitions; ++rep) {
            const TransportRun p = Transport_Round_Trips(true, Paced_Round_Trips);
            if (p.per_sec <= 0) {
                state.SkipWithError(("paced: " + p.error).c_str());
                return;
            }
            last = Transport_Round_Trips(false, Fast_Round_Trips);
            if (last.per_sec <= 0) {
                state.SkipWithError(("unpaced: " + last.error).c_str());
                return;
            }
            const double r =
                Raw_Round_Trips(Fast_Round_Trips, last.request_bytes, last.answer_bytes);
            if (r <= 0) {
                state.SkipWithError("raw round trip lost");
                return;
            }
            paced.push_back(p.per_sec);
            unpaced.push_back(last.per_sec);
            raw.push_back(r);
            unpaced_vs_raw.push_back(last.per_sec / r);
        }
    }
    state.counters["paced_per_s"] = Median(paced);
    state.counters["paced_vs_goal"] = Median(paced) / Paced_Goal_Per_Sec;
    state.counters["unpaced_per_s"] = Median(unpaced);
    state.counters["raw_per_s"] = Median(raw);
    state.counters["unpaced_vs_raw"] = Median(unpaced_vs_raw);
    state.counters["request_bytes"] = static_cast<double>(last.request_bytes);
    state.counters["answer_bytes"] = static_cast<double>(last.answer_bytes);
    state.counters["client_datagrams_per_rt"] = last.client_datagrams;
    state.counters["server_datagrams_per_rt"] = last.server_datagrams;
}

}  // namespace

BENCHMARK(BM_Round_Trips)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
