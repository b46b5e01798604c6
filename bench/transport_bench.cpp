// Record round trips per second on loopback. qvsim logs the client in; then a lean server
// takes the session over: one thread with one socket that waits in poll and speaks just
// enough of the transport to send a service request (45, which answers with its status),
// take the reply and acknowledge it with the next request. The client's side is the engine's
// own: the network pump, which waits on the wake-up event while nothing is due, and the
// service loop, which answers. The baseline is a raw UDP ping-pong between two sockets of
// this process with the same payload sizes, one echoed by a thread of its own that waits in
// poll: the same work for the server's side, the client's transport against none.
//
// One benchmark runs the kinds in interleaved repetitions, the order reversed every other
// one, and reports medians:
//   paced     the pacing of the wire (1 ms between datagrams, tx_queue_throttle 100);
//             "paced_vs_goal" against the 1,000 round trips a second that the spacing allows
//   unpaced   tx_queue_throttle 0 and the spacing off (for this benchmark only), which leaves
//             the cost of the protocol itself; "unpaced_vs_raw" is the median of the
//             repetitions' ratios to the baseline run next to them
//   raw       the baseline
//   relay     the baseline with the client's thread shape (a receive thread hands each
//             datagram to a second thread that answers): "unpaced_vs_relay" leaves the
//             protocol's own cost apart from the cost of the extra thread hop
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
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
#include "platform/clock.h"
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
// The request the lean server sends: the service that does nothing but answer with its
// status; its reply repeats the first nine bytes with "B".
constexpr std::string_view Request_Record = "aA0000145~";
constexpr std::string_view Reply_Head = "aB0000145~";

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

int Loopback_Socket(uint16_t port, sockaddr_in* bound) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(port);
    socklen_t size = sizeof(at);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    *bound = at;
    return fd;
}

// Waits for one datagram on fd; its length, or -1 when none came in time.
ssize_t Receive_Within(int fd, std::vector<uint8_t>* into) {
    pollfd ready{fd, POLLIN, 0};
    // A datagram lost on loopback would hang the run; give up instead.
    if (poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(Answer_Bound).count())) <= 0)
        return -1;
    return recv(fd, into->data(), into->size(), 0);
}

// The server's side of a session at its leanest, on a thread of its own.
class LeanServer {
  public:
    ~LeanServer() {
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    // Binds the session port the client sends to; false with the reason.
    bool Open(uint16_t port, uint16_t client_port, std::string* error) {
        fd_ = Loopback_Socket(port, &own_);
        client_.sin_family = AF_INET;
        client_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        client_.sin_port = htons(client_port);
        if (fd_ < 0) *error = "the session port cannot be taken over";
        return fd_ >= 0;
    }
    // count round trips: a request, then the client's reply, which the next request
    // acknowledges. next_cs numbers the first request; client_cs is the client's last.
    void Start(int count, uint16_t next_cs, uint16_t client_cs) {
        done_ = false;
        thread_ = std::thread([this, count, next_cs, client_cs] {
            failed_ = !Run(count, next_cs, client_cs);
            done_ = true;
            // The client waits on its wake-up event while nothing is due.
            Event_Signal(EVENT_ID_BACKGROUND);
        });
    }
    bool Done() const { return done_.load(); }
    // Joins the thread; false when a round trip failed.
    bool Finish() {
        if (thread_.joinable()) thread_.join();
        return !failed_;
    }
    // Datagrams the client sent per round trip of the last run.
    double Client_Datagrams() const { return client_datagrams_; }

  private:
    bool Run(int count, uint16_t cs, uint16_t client_cs) {
        std::vector<uint8_t> out(NET_HEADER_BYTES + Request_Record.size());
        std::memcpy(out.data() + NET_HEADER_BYTES, Request_Record.data(), Request_Record.size());
        std::vector<uint8_t> in(NET_DATAGRAM_MAX + 1);
        uint64_t received = 0;
        for (int i = 0; i < count; ++i, ++cs) {
            Net_Header_Write(out.data(), NetPacketHeader{NET_MAGIC, NET_KIND_DATA, cs, client_cs});
            sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&client_),
                   sizeof(client_));
            // Acknowledgements and probes may come between; the reply is the data packet.
            for (;;) {
                const ssize_t got = Receive_Within(fd_, &in);
                if (got < NET_HEADER_BYTES) return false;
                ++received;
                const NetPacketHeader h = Net_Header_Read(in.data());
                if (h.kind != NET_KIND_DATA) continue;
                const std::string_view payload(
                    reinterpret_cast<const char*>(in.data()) + NET_HEADER_BYTES,
                    static_cast<size_t>(got - NET_HEADER_BYTES));
                if (payload.substr(0, Reply_Head.size()) != Reply_Head) return false;
                client_cs = h.cs;
                break;
            }
        }
        client_datagrams_ = count > 0 ? static_cast<double>(received) / count : 0;
        return true;
    }

    int fd_ = -1;
    sockaddr_in own_{};
    sockaddr_in client_{};
    std::thread thread_;
    std::atomic<bool> done_{false};
    bool failed_ = false;
    double client_datagrams_ = 0;
};

// The client's engine with a session that qvsim opened and the lean server took over.
class Session {
  public:
    explicit Session(bool paced) : home_(paced) {
        if (!home_.Ok()) {
            error_ = "no temporary folder";
            return;
        }
        // This thread runs the client's passes, so it waits as the client thread does.
        Platform_Tighten_Timer_Slack();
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
        if (error_.empty() && sim_->Open(&error_) && sim_->Start(&error_)) Login();
        if (error_.empty()) Take_Over();
    }
    ~Session() {
        sim_.reset();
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
        const NetSequenceState state = Net_Get_Sequence_State();
        const auto began = RealClock::now();
        server_.Start(count, static_cast<uint16_t>(state.recv_seq + 1), state.send_seq);
        while (!server_.Done()) {
            System_Run_Net_State();
            Service_Process_Requests();
        }
        const std::chrono::duration<double> took = RealClock::now() - began;
        if (!server_.Finish()) {
            error_ = "a round trip failed";
            return 0;
        }
        return took.count() > 0 ? count / took.count() : 0;
    }

    // Datagram sizes of one round trip, for the baseline.
    static size_t Request_Bytes() { return NET_HEADER_BYTES + Request_Record.size(); }
    static size_t Answer_Bytes() { return NET_HEADER_BYTES + Reply_Head.size() + 2; }  // "0~"

    // Datagrams the client sent per round trip of the last Round_Trips.
    double Client_Datagrams() const { return server_.Client_Datagrams(); }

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
        if (Session_Link_Open_Connect(NET_ADDRESS_LOOPBACK, sim_->Port()) != 0 ||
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

    // qvsim goes; the lean server binds its session port, where the client sends.
    void Take_Over() {
        const uint16_t port = sim_->Session_Port();
        sim_.reset();
        server_.Open(port, Session_Block()->session_socket.local_port, &error_);
    }

    BenchHome home_;
    std::unique_ptr<qvsim::Simulator> sim_ = std::make_unique<qvsim::Simulator>(Quiet_Options());
    LeanServer server_;
    std::string error_;
};

// Raw ping-pong of count round trips: a datagram of request_bytes out, one of answer_bytes
// back. With relay, the echoing side has the client's shape: a receive thread queues each
// datagram and wakes a second thread through a condition variable, and that one answers.
// Per wall second; 0 on a fault.
double Raw_Round_Trips(int count, size_t request_bytes, size_t answer_bytes, bool relay) {
    sockaddr_in ping_at{};
    sockaddr_in echo_at{};
    const int ping = Loopback_Socket(0, &ping_at);
    const int echo = Loopback_Socket(0, &echo_at);
    if (ping < 0 || echo < 0) {
        if (ping >= 0) close(ping);
        if (echo >= 0) close(echo);
        return 0;
    }
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable queued;
    std::deque<sockaddr_in> senders;
    const std::vector<uint8_t> answer(answer_bytes, 'U');
    const auto reply = [&](const sockaddr_in& to) {
        sendto(echo, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof(to));
    };
    std::thread receiver([&] {
        std::vector<uint8_t> in(NET_DATAGRAM_MAX);
        while (!stop.load(std::memory_order_relaxed)) {
            pollfd ready{echo, POLLIN, 0};
            if (poll(&ready, 1, Echo_Poll_Ms) <= 0) continue;
            sockaddr_in from{};
            socklen_t size = sizeof(from);
            if (recvfrom(echo, in.data(), in.size(), 0, reinterpret_cast<sockaddr*>(&from),
                         &size) <= 0)
                continue;
            if (!relay) {
                reply(from);
                continue;
            }
            {
                std::lock_guard<std::mutex> hold(lock);
                senders.push_back(from);
            }
            queued.notify_all();
        }
    });
    std::thread answerer([&] {
        std::unique_lock<std::mutex> hold(lock);
        while (relay && !stop.load()) {
            queued.wait_for(hold, std::chrono::milliseconds(Echo_Poll_Ms),
                            [&] { return !senders.empty() || stop.load(); });
            while (!senders.empty()) {
                const sockaddr_in to = senders.front();
                senders.pop_front();
                hold.unlock();
                reply(to);
                hold.lock();
            }
        }
    });
    std::vector<uint8_t> out(request_bytes, 'R');
    std::vector<uint8_t> in(NET_DATAGRAM_MAX);
    bool failed = false;
    const auto began = RealClock::now();
    for (int i = 0; i < count && !failed; ++i) {
        sendto(ping, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&echo_at),
               sizeof(echo_at));
        failed = Receive_Within(ping, &in) <= 0;
    }
    const std::chrono::duration<double> took = RealClock::now() - began;
    stop.store(true);
    queued.notify_all();
    receiver.join();
    answerer.join();
    close(ping);
    close(echo);
    if (failed || took.count() <= 0) return 0;
    return count / took.count();
}

// One transport run of a repetition.
struct TransportRun {
    double per_sec = 0;  // 0 on a fault
    std::string error;
    double client_datagrams = 0;  // per round trip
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
    run.client_datagrams = session.Client_Datagrams();
    return run;
}

void BM_Round_Trips(benchmark::State& state) {
    std::vector<double> paced;
    std::vector<double> unpaced;
    std::vector<double> raw;
    std::vector<double> relay;
    std::vector<double> unpaced_vs_raw;
    std::vector<double> unpaced_vs_relay;
    double client_datagrams = 0;
    for (auto _ : state) {
        for (int rep = 0; rep < Repetitions; ++rep) {
            // The four kinds run in turn, the order reversed every other repetition.
            TransportRun p, u;
            double r = 0, q = 0;
            const std::function<void()> kinds[] = {
                [&] { p = Transport_Round_Trips(true, Paced_Round_Trips); },
                [&] { u = Transport_Round_Trips(false, Fast_Round_Trips); },
                [&] {
                    r = Raw_Round_Trips(Fast_Round_Trips, Session::Request_Bytes(),
                                        Session::Answer_Bytes(), false);
                },
                [&] {
                    q = Raw_Round_Trips(Fast_Round_Trips, Session::Request_Bytes(),
                                        Session::Answer_Bytes(), true);
                },
            };
            if (rep % 2 == 0) {
                for (const auto& kind : kinds)
                    kind();
            } else {
                for (auto kind = std::rbegin(kinds); kind != std::rend(kinds); ++kind)
                    (*kind)();
            }
            if (p.per_sec <= 0) {
                state.SkipWithError(("paced: " + p.error).c_str());
                return;
            }
            if (u.per_sec <= 0) {
                state.SkipWithError(("unpaced: " + u.error).c_str());
                return;
            }
            if (r <= 0 || q <= 0) {
                state.SkipWithError("raw round trip lost");
                return;
            }
            paced.push_back(p.per_sec);
            unpaced.push_back(u.per_sec);
            raw.push_back(r);
            relay.push_back(q);
            unpaced_vs_raw.push_back(u.per_sec / r);
            unpaced_vs_relay.push_back(u.per_sec / q);
            client_datagrams = u.client_datagrams;
        }
    }
    state.counters["paced_per_s"] = Median(paced);
    state.counters["paced_vs_goal"] = Median(paced) / Paced_Goal_Per_Sec;
    state.counters["unpaced_per_s"] = Median(unpaced);
    state.counters["raw_per_s"] = Median(raw);
    state.counters["unpaced_vs_raw"] = Median(unpaced_vs_raw);
    state.counters["relay_per_s"] = Median(relay);
    state.counters["unpaced_vs_relay"] = Median(unpaced_vs_relay);
    state.counters["request_bytes"] = static_cast<double>(Session::Request_Bytes());
    state.counters["answer_bytes"] = static_cast<double>(Session::Answer_Bytes());
    state.counters["client_datagrams_per_rt"] = client_datagrams;
}

}  // namespace

BENCHMARK(BM_Round_Trips)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
