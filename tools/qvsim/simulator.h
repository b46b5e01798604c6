// qvsim: the session server side of the wire protocol on UDP. It answers logins and
// session queries on its connect port, runs one session on its session port (named in the
// login answer), sends service requests, records what the client sends, and runs a
// scenario. Everything it does happens in Step(now_ms), which the owner calls with the
// current time (tests with a fake one); Run and Start drive it from the real clock.
//
// Thread safety: every public function may be called from any thread (one lock).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <netinet/in.h>

#include "application.h"
#include "cipher.h"
#include "login.h"
#include "lossy_link.h"
#include "records.h"
#include "scenario.h"
#include "sim_log.h"
#include "transport.h"

namespace qvsim {

// Longest the blocking loop sleeps without a reason to wake.
constexpr int64_t Idle_Poll_Ms = 1000;
// Records kept for Records(); the oldest go first.
constexpr size_t Records_Max = 65536;
// Cipher changes remembered for the client's records still on the way.
constexpr size_t Cipher_Epochs_Max = 16;

struct SimOptions {
    std::string bind_address = "127.0.0.1";  // a specific IPv4 address: the login answer names it
    uint16_t port = 0;                       // connect port; 0 takes a free one
    std::string foreign_address = "127.0.0.2";  // source of the login answer with foreign_source
    LoginVariants login;
    QueryAnswer query = QueryAnswer::Auto;
    std::string session_id;  // fixed id for every session; empty: the requested or a new one
    ServerVersion version;
    LinkOptions link;
    TransportTimings timings;
    bool verbose = false;
    // Every request must be answered once and in order ("B" or the "U" echo): each reply is
    // matched to the oldest request still unanswered, and anything else counts as a fault.
    bool expect_replies = false;
    SimLog::Sink log_sink;  // empty: stderr
    // Served to every session that registers (it hears the client's records); none: the
    // scenario and the direct scripting alone speak to the client.
    std::shared_ptr<Application> application;
};

struct ReceivedRecord {
    int64_t at_ms = 0;
    std::string raw;        // as the transport delivered it, the payload cipher removed
    std::string plain;      // the client's scramble undone and its scramble slot blank
    bool consumed = false;  // matched by a scenario line
};

struct SimStats {
    uint64_t datagrams_in = 0;
    uint64_t datagrams_out = 0;
    uint64_t malformed = 0;  // dropped as malformed
    uint64_t foreign = 0;    // dropped: not from the session endpoint
    uint64_t logins = 0;
    uint64_t registrations = 0;
    uint64_t queries = 0;
    TransportStats transport;
    uint64_t outstanding = 0;  // our data packets not yet acknowledged (sent or waiting)
    uint16_t last_cs = 0;      // the sequence number of our last data packet
    uint16_t client_port = 0;  // the running session's client port, host order
    // With expect_replies: replies matched to their request, replies out of order, doubled or
    // to no request, and requests still waiting for theirs.
    uint64_t replies_matched = 0;
    uint64_t reply_faults = 0;
    uint64_t replies_awaited = 0;
    LinkStats link_in;
    LinkStats link_out;
};

class Simulator {
  public:
    explicit Simulator(SimOptions options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Binds the sockets; false with the reason.
    bool Open(std::string* error);
    uint16_t Port() const;
    uint16_t Session_Port() const;
    const std::string& Address() const { return options_.bind_address; }

    // Scenario; loading replaces any earlier one and starts it at the next step.
    bool Load_Scenario(std::string_view text, std::vector<std::string>* errors);
    bool Load_Scenario_File(const std::string& path, std::vector<std::string>* errors);
    ScenarioResult Scenario_Result() const;
    // Real-time wait for the scenario to pass or fail while Start's thread runs it.
    bool Wait_Scenario_Done(int64_t timeout_ms);

    // Direct scripting (what the scenario lines do). False with the reason when there is
    // no session or the request cannot be sent.
    bool Send_Service(const ServiceRequest& request, std::string* error);
    bool Set_Cipher(int mode, bool with_key, int32_t seed, int key_length, std::string* error);
    bool Rekey(std::string_view key_text, std::string* error);
    void Set_Link_Down(bool down);
    // The lossy link behaves as link says from now on (what waits on it is dropped).
    void Set_Link(const LinkOptions& link);
    // One-way cut: everything is still received and handled, but what we would send is
    // dropped (not held back); the transport sends again later as usual.
    void Set_Link_Mute(bool mute);
    void Set_Query_Answer(QueryAnswer answer);
    // An immediate-sync request to the client now; false with the reason without a session.
    bool Send_Ims(std::string* error);
    // Forgets the running session: queries no longer find its id, and datagrams from its
    // endpoint are dropped as foreign. Nothing happens when no session runs.
    void End_Session();
    // The last request sent (before any payload cipher): its head starts every reply.
    std::string Last_Request() const;

    std::vector<ReceivedRecord> Records() const;
    std::optional<LoginRecord> Last_Login() const;
    bool Session_Running() const;
    std::string Session_Id() const;
    SimStats Stats() const;

    // Reads, handles and sends whatever is due at now_ms; returns when the next step is
    // needed at the latest (datagrams arriving earlier need a step too).
    int64_t Step(int64_t now_ms);
    // Blocking loop on the real clock until `stop` is set or, with until_done, the
    // scenario has ended; returns 1 when the scenario failed, else 0.
    int Run(const std::atomic<bool>& stop, bool until_done);
    // Run on a thread of its own until Stop.
    bool Start(std::string* error);
    void Stop();

  private:
    enum Channel { Connect_Channel = 0, Session_Channel = 1, Foreign_Channel = 2, Channels };

    // The running session as the application sees it, for one call at now_ms.
    class AppPort;

    struct CipherEpoch {
        uint16_t from_seq;  // applies to client packets whose locs is at or after this
        CipherState state;
        // A Blowfish key the client takes on when it handles a key request: its records use
        // the earlier key until its reply to that request, which starts with this head.
        // Empty once that reply came, or when from_seq alone decides.
        std::string awaited_reply;
    };

    // All below run with mutex_ held.
    int64_t Step_Locked(int64_t now_ms);
    void Read_Socket(Channel channel, int64_t now_ms);
    void Handle_Datagram(const LinkDatagram& d, int64_t now_ms);
    void Handle_Connect(const LinkDatagram& d, const PacketHeader& h, std::string_view payload,
                        int64_t now_ms);
    void Handle_Session(const LinkDatagram& d, const PacketHeader& h, std::string_view payload,
                        int64_t now_ms);
    void Handle_Login(const LinkDatagram& d, const PacketHeader& h, std::string_view payload,
                      int64_t now_ms);
    void Handle_Query(const LinkDatagram& d, std::string_view payload, int64_t now_ms);
    void Handle_Registration(const LinkDatagram& d, const PacketHeader& h, std::string_view payload,
                             int64_t now_ms);
    void Drain_Session(int64_t now_ms);
    void Match_Reply(const std::string& raw);
    void Send_Datagram(Channel channel, const sockaddr_in& peer, std::vector<uint8_t> bytes,
                       int64_t now_ms);
    void Flush_Out(int64_t now_ms);
    void Drop(const char* why, const sockaddr_in& peer, size_t length);
    std::string New_Session_Id();
    const CipherState& Current_Cipher() const { return epochs_.back().state; }
    // The cipher of one of the client's records: the newest change it had seen when it sent
    // the record, or the one before while a key request is still unanswered.
    const CipherState& Client_Cipher(uint16_t locs, std::string_view payload);

    bool Send_Service_Locked(const ServiceRequest& request, int64_t now_ms, std::string* error);
    bool Set_Cipher_Locked(int mode, bool with_key, int32_t seed, int key_length,
                           std::string* error);
    bool Rekey_Locked(std::string_view key_text, std::string* error);
    void Set_Link_Down_Locked(bool down);
    void Set_Link_Mute_Locked(bool mute);
    bool Send_Ims_Locked(int64_t now_ms, std::string* error);
    void End_Session_Locked();
    int64_t Run_Scenario(int64_t now_ms);
    bool Run_Command(const ScenarioCommand& c, int64_t now_ms, int64_t* wake_ms);
    // Consumes the oldest record not yet consumed that `match` accepts.
    bool Take_Record(const std::function<bool(const ReceivedRecord&)>& match);
    void Finish_Scenario(ScenarioState state, int line, const std::string& message);
    void Wake();
    int Loop(const std::atomic<bool>& stop, bool until_done);
    // The time for direct scripting from the owner's thread: the real clock's while the
    // blocking loop runs on it (the last step may lie up to Idle_Poll_Ms back, and a time-out
    // armed from it would fire early), else the last step's.
    int64_t Script_Now_Locked();

    SimOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable scenario_done_;
    SimLog log_;

    int fds_[Channels] = {-1, -1, -1};
    int wake_fd_ = -1;
    uint16_t ports_[Channels] = {};
    std::unique_ptr<LossyLink> link_in_;
    std::unique_ptr<LossyLink> link_out_;
    int64_t last_now_ms_ = 0;
    bool link_down_ = false;   // both ways
    bool link_muted_ = false;  // our sending only

    // Sessions handed out by login answers in this run (queries find them).
    std::map<std::string, bool> known_sessions_;
    std::optional<LoginRecord> last_login_;
    int next_session_number_ = 1;

    // The running session: registered from `endpoint_`.
    bool session_running_ = false;
    std::string session_id_;
    sockaddr_in endpoint_{};
    uint16_t registration_cs_ = 0;
    std::unique_ptr<ServerTransport> transport_;
    std::vector<CipherEpoch> epochs_;  // never empty; the back one applies to what we send
    Generator generator_;              // our draws: payload values and scramble values
    std::string last_request_;
    uint32_t requests_sent_ = 0;
    std::deque<std::string> awaited_heads_;  // with expect_replies: unanswered, oldest first
    std::deque<ReceivedRecord> records_;

    Scenario scenario_;
    ScenarioResult result_;
    size_t pc_ = 0;                    // next scenario command
    bool command_started_ = false;     // the current command has begun waiting
    int64_t command_deadline_ms_ = 0;  // when the current waiting command gives up
    int64_t timeout_ms_ = Scenario_Timeout_Default_Ms;

    SimStats stats_;
    std::thread thread_;
    std::atomic<bool> stop_thread_{false};
    std::atomic<bool> on_real_clock_{false};  // the blocking loop runs
};

}  // namespace qvsim
