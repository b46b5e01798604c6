// qvsim against a small client written here from the header rules, over loopback UDP.
// Both sides are stepped on a fake clock (loopback delivery is immediate), except in the
// one test that runs qvsim on its own thread.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "cipher.h"
#include "simulator.h"
#include "support/fault_bound.h"
#include "support/test_home.h"
#include "wire.h"

namespace qvsim {
namespace {

// Fake time that passes per round of the two sides.
constexpr int64_t Tick_Ms = 5;
// The test client sends its login and registration again after this long without answer.
constexpr int64_t Client_Resend_Ms = 50;
// It sends a sync when its records stay unacknowledged this long.
constexpr int64_t Client_Probe_Ms = 100;

// Takes the port in host byte order and converts it here. Port 0 makes a bind address for which
// the kernel picks a free port.
sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Bound to loopback with port 0, so each socket is a separate endpoint and tests running side by
// side cannot collide on a port. A failure is recorded but does not stop the caller, which gets
// the descriptor as it is and must close it.
int Open_Socket() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_in any = Loopback(0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        ADD_FAILURE() << "socket: " << std::strerror(errno);
    }
    return fd;
}

// Requires the whole datagram to go out in one call. The assertion is fatal only to this function:
// the test is marked failed, but the caller carries on with its next statement.
void Write(int fd, const sockaddr_in& to, const std::vector<uint8_t>& d) {
    ASSERT_EQ(sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(d.size()));
}

std::vector<uint8_t> Loop_Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Builds the fixed-width login record. Each field is padded to the width in the format, so an
// empty id still takes five blanks and the record keeps its length of 99 characters, well inside
// the buffer. The four numbers come out as "15~00~0136~6007".
std::string Login_Record(const std::string& requested_id) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "A0~%-5s~%-15s~%s~%08lX~%-10s~%02d~%02d~%04d~%04d~%-15s~%08lX~",
                  requested_id.c_str(), "127.0.0.1", "0011AABBCCDD", 0x1234ABCDul, "LINUXTEST", 15,
                  0, 136, 6007, "127.0.0.1", 0ul);
    return buf;
}

// A small client from the header rules: logs in, takes requests in order and answers them,
// sends records, answers syncs, and follows the cipher the requests switch on.
class TestClient {
  public:
    // Two sockets are used because the login and the session run between different endpoints: the
    // login goes to the port given here, while the session port is known only once the A1 answer
    // has been read.
    explicit TestClient(uint16_t server_port)
        : connect_fd_(Open_Socket()), session_fd_(Open_Socket()), server_(Loopback(server_port)) {}
    ~TestClient() {
        close(connect_fd_);
        close(session_fd_);
    }

    // One round of the client. Input is read before any timer is looked at, so an answer that has
    // already arrived changes the state and stops a needless resend. At most one of the three
    // timed actions runs per call, and `now` must not go backwards between calls.
    void Step(int64_t now) {
        Read(connect_fd_, now);
        Read(session_fd_, now);
        // `next_resend_` starts at 0, so the first step sends the login at once. Each further try
        // gets a new sequence number from `login_cs_`, which is separate from the numbers of the
        // session.
        if (state_ == State::Login && now >= next_resend_) {
            Write(connect_fd_, server_,
                  Build_Datagram(PacketKind::Data, ++login_cs_, 0, Login_Record(requested_id)));
            next_resend_ = now + Client_Resend_Ms;
        } else if (state_ == State::Register && now >= next_resend_) {
            // A repeated registration takes a new number each time.
            Write(session_fd_, session_server_,
                  Build_Datagram(PacketKind::Data, ++send_seq_, 0, "A3~" + session_id + "~"));
            // The registration is not kept in the outbox, so the acknowledged position is moved up
            // to it. After two tries `send_seq_` and `peer_ack_` are both 2, and the first record
            // goes out as 3.
            peer_ack_ = send_seq_;
            next_resend_ = now + Client_Resend_Ms;
        } else if (state_ == State::Session && !outbox_.empty() &&
                   now - last_progress_ >= Client_Probe_Ms) {
            // The probe carries no record itself. Setting `last_progress_` afterwards spaces the
            // probes 100 ms apart instead of sending one on every step while the silence lasts.
            Send_Sync();
            last_progress_ = now;
        }
    }

    // Sends a record in the session and keeps it until it is acknowledged. The bytes are
    // enciphered once, here, and stored in that form, so a later resend is identical even if the
    // key has changed in the meantime. The record also acknowledges what has been received so far
    // through `recv_seq_`.
    void Send(const std::string& record, int64_t now) {
        std::vector<uint8_t> bytes = Loop_Bytes(record);
        if (mode == 2 && keyed) {
            bytes =
                Encrypt_Payload(bytes, static_cast<uint8_t>(generator.Next(1, 255)), key, blowfish);
        }
        ++send_seq_;
        // The probe timer starts with the oldest outstanding record. Restarting it for each new
        // record would let a busy client put off its probe again and again.
        if (outbox_.empty()) last_progress_ = now;
        outbox_.emplace_back(send_seq_, bytes);
        Write(session_fd_, session_server_,
              Build_Datagram(PacketKind::Data, send_seq_, recv_seq_, bytes));
    }

    bool In_Session() const { return state_ == State::Session; }
    size_t Unacknowledged() const { return outbox_.size(); }

    // Must be set before the first step, which already sends the login. Empty asks for no
    // particular id.
    std::string requested_id;
    std::vector<std::string> answers;  // login answers in order
    // Where the accepted A1 came from, which need not be the port the login was sent to.
    sockaddr_in answer_source{};
    std::string session_id;
    uint16_t session_port = 0;
    std::vector<std::string> requests;                // service requests taken, deciphered
    std::vector<std::vector<uint8_t>> wire_requests;  // the same as they came
    // Called after the client's own reply has been sent, so a record sent from here follows that
    // reply in sequence. It gets the deciphered request.
    std::function<void(const std::string& request, int64_t now)> on_request;

    // Follows the digit in request 20. Only mode 2 changes what Send() and Take_Request() do; in
    // mode 1 the key is derived but records pass through as they are, and the test applies the
    // scrambling itself.
    int mode = 0;
    SessionKey key;
    Blowfish blowfish;
    // Set once a request 18 has been taken in mode 2. Until then mode 2 alone enciphers nothing,
    // which lets the key request itself arrive in plain form.
    bool keyed = false;
    Generator generator;

  private:
    enum class State { Login, Register, Session };

    // Drains one socket until the non-blocking read reports an error, normally that nothing is
    // left. The socket, not the contents, decides how a datagram is handled: the connect socket
    // carries login answers, the other one session packets.
    void Read(int fd, int64_t now) {
        for (;;) {
            uint8_t buf[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) return;
            const auto h = Decode_Header(std::span<const uint8_t>(buf, static_cast<size_t>(n)));
            ASSERT_TRUE(h.has_value()) << "qvsim sent a datagram of " << n << " bytes";
            std::vector<uint8_t> payload(buf + Header_Size, buf + n);
            if (fd == connect_fd_) {
                On_Login_Answer(std::string(payload.begin(), payload.end()), from);
            } else {
                On_Session_Packet(*h, std::move(payload), now);
            }
        }
    }

    void On_Login_Answer(const std::string& answer, const sockaddr_in& from) {
        // Answers to a login that was sent more than once may still arrive after the first A1.
        // They are dropped before being recorded, so `answers` ends with the A1 that was used.
        if (state_ != State::Login) return;
        answers.push_back(answer);
        // An AZ answer is recorded but leaves the state alone, so the client goes on waiting for
        // A1. 31 characters is the short form: "A1~", the id and "~" (9), the address and "~"
        // (16), the port and "~" (6).
        if (answer.rfind("A1~", 0) != 0 || answer.size() < 31) return;
        answer_source = from;
        session_id = answer.substr(3, 5);
        session_port = static_cast<uint16_t>(std::stoi(answer.substr(25, 5)));
        std::string address = answer.substr(9, 15);
        // The padding has to go because inet_pton accepts no trailing blanks. An address of
        // nothing but blanks becomes empty and fails the assertion below.
        address.erase(address.find_last_not_of(' ') + 1);
        // Loopback() fills in the family and port, then inet_pton replaces the address with the
        // one named in the answer. The session thus follows the text of A1, not the address it was
        // sent from.
        session_server_ = Loopback(session_port);
        ASSERT_EQ(inet_pton(AF_INET, address.c_str(), &session_server_.sin_addr), 1) << address;
        state_ = State::Register;
        // Lets the registration go out in the same step, since the timer check in Step() runs
        // after the sockets are read.
        next_resend_ = 0;
    }

    void On_Session_Packet(const PacketHeader& h, std::vector<uint8_t> payload, int64_t now) {
        if (state_ == State::Register) {
            // Requests that overtake the registration answer are left for qvsim to resend.
            if (h.kind == 2 && payload.size() >= 2 && payload[0] == 'A' && payload[1] == '4') {
                state_ = State::Session;
                // The number of the registration answer is the base for the requests: with an
                // answer numbered 0, the first request taken must be 1.
                recv_seq_ = h.cs;
                last_progress_ = now;
            }
            return;
        }
        if (state_ != State::Session) return;
        // Every session packet, whatever its kind, can acknowledge records. Sequence numbers are
        // 16 bits wide and wrap, so they are compared through the sequence helpers and not with a
        // plain less-than.
        if (Seq_In_Range(h.locs, peer_ack_, send_seq_)) {
            // The outbox is in sequence order, so popping can stop at the first record the peer
            // does not have yet. With 5, 6 and 7 outstanding, an acknowledgement of 6 removes 5
            // and 6.
            while (!outbox_.empty() && !Seq_After(outbox_.front().first, h.locs)) {
                outbox_.pop_front();
            }
            peer_ack_ = h.locs;
            last_progress_ = now;
        }
        switch (h.kind) {
            case 2:
                // Only the direct successor is taken, which gives each request once and in order.
                // A request already taken meets neither condition and is dropped without an
                // answer.
                if (Seq_Distance(recv_seq_, h.cs) == 1) {
                    // Has to come before Take_Request(), because the reply sent from there carries
                    // `recv_seq_` as the acknowledgement of this very request.
                    recv_seq_ = h.cs;
                    Take_Request(std::move(payload), now);
                } else if (Seq_After(h.cs, recv_seq_)) {
                    Send_Sync();  // out of order: ask for it again
                }
                break;
            case 1:
                // With an empty outbox this sends nothing, so a packet of this kind does not set
                // off an endless exchange between two idle sides.
                Transmit_Outbox();
                break;
            case 4:
                // Unlike kind 1, this kind is answered even when nothing is outstanding: a sync
                // then reports the current numbers. Otherwise the resent records carry the same
                // acknowledgement.
                if (outbox_.empty()) {
                    Send_Sync();
                } else {
                    Transmit_Outbox();
                }
                break;
            default:
                ADD_FAILURE() << "qvsim sent a packet of kind " << int{h.kind};
        }
    }

    // Deciphers a request, applies any mode or key change it carries, and then replies. The order
    // matters: the request is read under the old key, while its reply already goes out under the
    // new one.
    void Take_Request(std::vector<uint8_t> payload, int64_t now) {
        // Stored before deciphering, so tests can compare the bytes on the wire with the same
        // index in `requests`.
        wire_requests.push_back(payload);
        if (mode == 2 && keyed) {
            std::string why;
            auto plain = Decrypt_Payload(payload, key, blowfish, &why);
            ASSERT_TRUE(plain.has_value()) << why;
            payload = std::move(*plain);
        }
        const std::string r(payload.begin(), payload.end());
        requests.push_back(r);
        // The head is ten characters: one opaque byte, "A0", a four-digit value, the two-digit
        // number and "~". The offsets used below count from its first byte.
        ASSERT_GE(r.size(), 10u);
        ASSERT_EQ(r[1], 'A');
        const int number = std::stoi(r.substr(7, 2));
        // The fields start at 10, so in "0000~000~2~0~0~" the mode digit is at 10 + 9 = 19.
        if (number == 20) mode = r[19] - '0';
        if (number == 18 && (mode == 1 || mode == 2)) {
            // The clock in request 18 gives the seed in seconds since midnight. For
            // "2024~01~02~03~04~05~" the hour is at 21, the minute at 24 and the second at 27: 3 *
            // 3600 + 4 * 60 + 5 = 11045. In mode 0 the request changes no key.
            const int seed = std::stoi(r.substr(21, 2)) * 3600 + std::stoi(r.substr(24, 2)) * 60 +
                             std::stoi(r.substr(27, 2));
            Expand_Key(generator, seed, 16, &key);
            if (mode == 2) {
                blowfish.Set_Key(std::span<const uint8_t>(key.bytes.data(), 16));
                keyed = true;
            }
        }
        if (number == 47 && mode == 2 && keyed) {
            // The new key is the field text without its closing "~", so "newkey~" keys the cipher
            // with "newkey". Only `blowfish` changes; the bytes in `key` stay as request 18 left
            // them.
            std::string text = r.substr(10);
            if (!text.empty() && text.back() == '~') text.pop_back();
            blowfish.Set_Key(Loop_Bytes(text));
        }
        const bool known =
            number >= 10 && number <= 61 && number != 13 && number != 26 && number != 43;
        // A known request is answered with its own head, "B" in place of "A", and "~00~". An
        // unknown one gets just its ten-character head back with "U", so request 62 yields a reply
        // ending in "62~". Keeping the rest of the head is what ties a reply to its request.
        std::string reply = known ? r.substr(0, 9) + "~00~" : r.substr(0, 10);
        reply[1] = known ? 'B' : 'U';
        Send(reply, now);
        if (on_request) on_request(r, now);
    }

    void Transmit_Outbox() {
        // Each record keeps its first sequence number and bytes, but the acknowledgement is the
        // current one, so a resend also tells the peer about requests taken since.
        for (const auto& [seq, bytes] : outbox_) {
            Write(session_fd_, session_server_,
                  Build_Datagram(PacketKind::Data, seq, recv_seq_, bytes));
        }
    }

    void Send_Sync() {
        // Carries the last number used, not a new one, so a sync leaves no gap in the record
        // sequence.
        Write(session_fd_, session_server_, Build_Datagram(PacketKind::Syn, send_seq_, recv_seq_));
    }

    int connect_fd_;
    int session_fd_;
    sockaddr_in server_;
    sockaddr_in session_server_{};
    // Moves only forward, from Login to Register to Session. A client whose session has ended does
    // not notice, so tests that need a new session create a new client.
    State state_ = State::Login;
    int64_t next_resend_ = 0;
    uint16_t login_cs_ = 0;
    uint16_t send_seq_ = 0;
    // The last acknowledgement accepted from the peer, the lower end of the range in which a new
    // one is believed.
    uint16_t peer_ack_ = 0;
    uint16_t recv_seq_ = 0;
    // Records not yet acknowledged, in order (sequence, payload as sent).
    std::deque<std::pair<uint16_t, std::vector<uint8_t>>> outbox_;
    // When an acknowledgement was last accepted, a probe was sent, or the outbox stopped being
    // empty. The probe in Step() is measured from here.
    int64_t last_progress_ = 0;
};

// Holds one simulator, one client and the fake clock they share. Tests call Open() first, then
// move time on with Drive() or the helpers built on it. A test may call Open() again for a fresh
// pair; the clock keeps running from where it was.
class QvsimLoopbackTest : public QvTest {
  protected:
    SimOptions Options() {
        SimOptions o;
        // Takes the lock because in the threaded test qvsim runs on its own thread while the test
        // body owns the fixture.
        o.log_sink = [this](const std::string& line) {
            std::lock_guard lock(log_mutex_);
            log_.push_back(line);
        };
        // A short first time-out, so losses are repaired within a few dozen rounds.
        // StepSaysWhenItNeedsTheNextStep counts on this exact value.
        o.timings.retransmit_timeout_ms = 100;
        return o;
    }

    // The simulator has to be open before the client is built, because only then can its port be
    // asked for. Options must therefore be complete when they are passed in.
    void Open(const SimOptions& options) {
        sim_ = std::make_unique<Simulator>(options);
        std::string error;
        ASSERT_TRUE(sim_->Open(&error)) << error;
        client_ = std::make_unique<TestClient>(sim_->Port());
    }

    // Rounds of both sides on the fake clock until done() or the limit.
    bool Drive(int64_t limit_ms, const std::function<bool()>& done) {
        // The simulator is stepped on both sides of the client so that whatever the client sends
        // is handled in the same round, at the same fake time. On success the clock stays at the
        // round that met the condition; at the limit it stands one tick past the last round.
        for (const int64_t end = now_ + limit_ms; now_ < end; now_ += Tick_Ms) {
            sim_->Step(now_);
            if (client_) client_->Step(now_);
            sim_->Step(now_);
            if (done()) return true;
        }
        return false;
    }

    bool Login() {
        // Both sides have to agree, since qvsim can count the session as running before the client
        // has read the registration answer.
        return Drive(5000, [&] { return client_->In_Session() && sim_->Session_Running(); });
    }

    // Loads a scenario and drives it until it passes or fails. If the limit runs out first, the
    // result is still Running, which EXPECT_PASSED reports as a failure. The limit is fake time:
    // 60000 ms are at most 12000 rounds.
    ScenarioResult Run(const std::string& text, int64_t limit_ms = 60000) {
        std::vector<std::string> errors;
        EXPECT_TRUE(sim_->Load_Scenario(text, &errors)) << (errors.empty() ? "" : errors[0]);
        Drive(limit_ms, [&] { return sim_->Scenario_Result().state != ScenarioState::Running; });
        return sim_->Scenario_Result();
    }

    std::vector<std::string> Plain_Records() const {
        std::vector<std::string> out;
        for (const ReceivedRecord& r : sim_->Records())
            out.push_back(r.plain);
        return out;
    }

    // Sends a session query for `id` from `fd` and returns the answer's payload, or "" when
    // none came.
    std::string Query(int fd, const std::string& id) {
        // The numbers are 0 because a query belongs to no session, and the answer is expected to
        // carry zeros too.
        std::vector<uint8_t> d = Build_Datagram(PacketKind::Data, 0, 0, "A8~05~" + id + "~");
        d.push_back(0);  // the zero its sender counts in
        Write(fd, Loopback(sim_->Port()), d);
        // A single step at the current time is enough for the question to be read and answered, so
        // the clock does not move and no session timer runs on.
        sim_->Step(now_);
        uint8_t buf[2048];
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0) return std::string();
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + 6), Build_Datagram(PacketKind::Data, 0, 0));
        return std::string(buf + Header_Size, buf + n);
    }

    // True when a line of qvsim's log holds text.
    bool Logged_Line(const std::string& text) {
        std::lock_guard lock(log_mutex_);
        return std::any_of(log_.begin(), log_.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    std::unique_ptr<Simulator> sim_;
    std::unique_ptr<TestClient> client_;
    int64_t now_ = 10000;
    std::mutex log_mutex_;
    std::vector<std::string> log_;
};

// A macro, not a function, so a failure is reported at the line of the test that used it. The
// expression is evaluated once, which matters because it is usually a Run() that drives a whole
// scenario.
#define EXPECT_PASSED(expression)                                  \
    do {                                                           \
        const ScenarioResult result_ = (expression);               \
        EXPECT_EQ(result_.state, ScenarioState::Passed)            \
            << "line " << result_.line << ": " << result_.message; \
    } while (0)

TEST_F(QvsimLoopbackTest, LogsInAndExchangesRequestsRepliesAndRecords) {
    Open(Options());
    EXPECT_EQ(sim_->Step(now_), No_Deadline);  // nothing to do until a client comes
    // Only the request with "hello" brings an extra record, sent after the reply. The scenario's
    // "expect" line waits for it.
    client_->on_request = [&](const std::string& r, int64_t now) {
        if (r.find("hello") != std::string::npos) client_->Send("AC~0D0000~ ~", now);
    };
    const ScenarioResult result =
        Run("login\n"
            "send 10 hello~\n"
            "reply ~00~\n"
            "expect AC~0D0000~ ~\n"
            "send 62 x~\n"
            "reply-unknown\n"
            "send 14 00~00~0004~abc~\n"
            "reply ~00~\n");
    EXPECT_PASSED(result);

    // The login answer names the session port with the full version form.
    ASSERT_EQ(client_->answers.size(), 1u);
    char a1[64];
    std::snprintf(a1, sizeof a1, "A1~QV001~127.0.0.1      ~%05u~15~00~0160~", sim_->Session_Port());
    EXPECT_EQ(client_->answers[0], a1);
    EXPECT_EQ(ntohs(client_->answer_source.sin_port), sim_->Port());

    const std::optional<LoginRecord> login = sim_->Last_Login();
    ASSERT_TRUE(login.has_value());
    // The record carried five blanks in this field; qvsim hands them out as an empty id.
    EXPECT_EQ(login->requested_id, "");
    EXPECT_EQ(login->server_text, "127.0.0.1");
    EXPECT_EQ(login->mac, "0011AABBCCDD");
    EXPECT_EQ(login->program_crc, 0x1234ABCDu);
    EXPECT_EQ(login->device_type, "LINUXTEST");
    EXPECT_EQ(std::vector<int>(login->constants, login->constants + 4),
              (std::vector<int>{15, 0, 136, 6007}));
    EXPECT_EQ(login->client_address, "127.0.0.1");
    EXPECT_FALSE(login->extended);

    // Requests: opaque byte, "A", scramble value, number, then the fields as written.
    ASSERT_EQ(client_->requests.size(), 3u);
    EXPECT_EQ(client_->requests[0].substr(1, 2), "A0");
    EXPECT_EQ(client_->requests[0].substr(7), "10~hello~");
    EXPECT_EQ(client_->requests[1].substr(7), "62~x~");
    // The leading byte differs between these two requests, so the checks on a request skip it or
    // take it from the request itself.
    EXPECT_NE(client_->requests[0][0], client_->requests[1][0]);
    EXPECT_EQ(sim_->Last_Request(), client_->requests[2]);

    const std::vector<std::string> records = Plain_Records();
    // Three replies and the one extra record. The extra one is second because the callback runs
    // right after the first reply is sent.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0],
              client_->requests[0].substr(0, 1) + "B" + client_->requests[0].substr(2, 7) + "~00~");
    EXPECT_EQ(records[1], "AC~0D0000~ ~");
    EXPECT_EQ(records[2],
              client_->requests[1].substr(0, 1) + "U" + client_->requests[1].substr(2, 8));
    for (const ReceivedRecord& r : sim_->Records())
        EXPECT_TRUE(r.consumed) << r.plain;
    EXPECT_EQ(sim_->Stats().registrations, 1u);
}

TEST_F(QvsimLoopbackTest, ExpectedRepliesAreMatchedInOrderAndAStrayOneIsAFault) {
    SimOptions options = Options();
    options.expect_replies = true;
    Open(options);
    client_->on_request = [&](const std::string& r, int64_t now) {
        // The client answers the second request twice.
        if (r.find("twice") == std::string::npos) return;
        // Rebuilds the reply the client has already sent for this request. By then that request is
        // no longer awaiting one, so the copy counts as the one fault.
        std::string again = r.substr(0, 9) + "~00~";
        again[1] = 'B';
        client_->Send(again, now);
    };
    EXPECT_PASSED(
        Run("login\nsend 10 once~\nreply ~00~\nsend 62 x~\nreply-unknown\n"
            "send 10 twice~\nreply ~00~\nsend 10 left~\n"));
    // The last request has no "reply" line, so the scenario may pass before its reply is in.
    // Driving on until the fourth match makes the counters below settled.
    ASSERT_TRUE(Drive(1000, [&] { return sim_->Stats().replies_matched == 4; }));
    const SimStats st = sim_->Stats();
    EXPECT_EQ(st.replies_matched, 4u);
    EXPECT_EQ(st.reply_faults, 1u);
    EXPECT_EQ(st.replies_awaited, 0u);
    EXPECT_TRUE(Logged_Line("reply |"));
}

TEST_F(QvsimLoopbackTest, StepSaysWhenItNeedsTheNextStep) {
    Open(Options());
    ASSERT_TRUE(Login());
    ServiceRequest r;
    r.number = 10;
    r.fields = "x~";
    std::string error;
    ASSERT_TRUE(sim_->Send_Service(r, &error)) << error;
    // The client does not step: the request waits for its time-outs.
    EXPECT_EQ(sim_->Step(now_), now_ + 100);
    EXPECT_EQ(sim_->Step(now_ + 100), now_ + 100 + 200);
    EXPECT_EQ(sim_->Step(now_ + 300), now_ + 300 + 400);
    EXPECT_EQ(sim_->Stats().transport.timeouts, 2u);
    EXPECT_EQ(sim_->Stats().transport.retransmitted, 1u);
}

TEST_F(QvsimLoopbackTest, LoginAnswerVariants) {
    // `set` runs before the simulator is opened, `check` after the login has gone through.
    struct Case {
        const char* name;
        std::function<void(SimOptions&, TestClient&)> set;
        std::function<void(const TestClient&, const Simulator&)> check;
    };
    const Case cases[] = {
        {"AZ before A1", [](SimOptions& o, TestClient&) { o.login.wait_first = true; },
         [](const TestClient& c, const Simulator&) {
             // The client records the AZ, stays in its login state and accepts the A1 that
             // follows. 42 is the full form: 31 characters as in the short one, then
             // "15~00~0160~".
             ASSERT_EQ(c.answers.size(), 2u);
             EXPECT_EQ(c.answers[0], "AZ~");
             EXPECT_EQ(c.answers[1].size(), 42u);
         }},
        {"short A1", [](SimOptions& o, TestClient&) { o.login.short_answer = true; },
         [](const TestClient& c, const Simulator& s) {
             char a1[64];
             std::snprintf(a1, sizeof a1, "A1~QV001~127.0.0.1      ~%05u~", s.Session_Port());
             ASSERT_EQ(c.answers.size(), 1u);
             EXPECT_EQ(c.answers[0], a1);
         }},
        {"A1 from another address",
         [](SimOptions& o, TestClient&) { o.login.foreign_source = true; },
         [](const TestClient& c, const Simulator& s) {
             // The client's socket is not connected to a peer, so it receives an answer from any
             // address, this one included.
             EXPECT_EQ(c.answer_source.sin_addr.s_addr, inet_addr("127.0.0.2"));
             EXPECT_NE(ntohs(c.answer_source.sin_port), s.Port());
         }},
        {"fixed id and version",
         [](SimOptions& o, TestClient&) {
             o.session_id = "ZZ9AB";
             o.version = ServerVersion{14, 2, 143};
         },
         [](const TestClient& c, const Simulator&) {
             EXPECT_EQ(c.session_id, "ZZ9AB");
             // Offset 30 is the "~" that closes the port. The version numbers are padded to two,
             // two and four digits.
             EXPECT_EQ(c.answers[0].substr(30), "~14~02~0143~");
         }},
        {"requested id", [](SimOptions&, TestClient& c) { c.requested_id = "AB123"; },
         [](const TestClient& c, const Simulator& s) {
             EXPECT_EQ(c.session_id, "AB123");
             EXPECT_EQ(s.Last_Login()->requested_id, "AB123");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions o = Options();
        TestClient scratch(0);
        c.set(o, scratch);
        Open(o);
        client_->requested_id = scratch.requested_id;
        ASSERT_TRUE(Login());
        c.check(*client_, *sim_);
        EXPECT_EQ(sim_->Session_Id(), client_->session_id);
    }
}

TEST_F(QvsimLoopbackTest, SessionQueryAnswersFoundNotFoundOrNothing) {
    Open(Options());
    ASSERT_TRUE(Login());
    const int q = Open_Socket();
    auto query = [&](const std::string& id) { return Query(q, id); };
    // Without an override the answer depends on the id: the running session's own is found,
    // another is not.
    EXPECT_EQ(query("QV001"), "A9~05~QV001~Y~");
    EXPECT_EQ(query("NOPE1"), "A9~05~NOPE1~N~");
    sim_->Set_Query_Answer(QueryAnswer::NotFound);
    EXPECT_EQ(query("QV001"), "A9~05~QV001~N~");
    sim_->Set_Query_Answer(QueryAnswer::Found);
    EXPECT_EQ(query("NOPE1"), "A9~05~NOPE1~Y~");
    sim_->Set_Query_Answer(QueryAnswer::Unknown);
    // In "A9~05~QV001~" the id ends at 10 and the "~" is at 11, so the answer letter is at 12.
    EXPECT_EQ(query("QV001").at(12), '?');
    sim_->Set_Query_Answer(QueryAnswer::None);
    EXPECT_EQ(query("QV001"), "");
    // A scenario line switches it too.
    EXPECT_PASSED(Run("query-answer auto\n"));
    EXPECT_EQ(query("QV001"), "A9~05~QV001~Y~");
    // The query that got no answer is counted as well: six before the scenario line and one after
    // it.
    EXPECT_EQ(sim_->Stats().queries, 7u);
    close(q);
}

TEST_F(QvsimLoopbackTest, ImsOnDemandNeedsASessionAndReachesTheClient) {
    Open(Options());
    // Without a client, Drive() steps the simulator alone, so nothing but the raw sockets below
    // talks to it.
    client_.reset();
    std::string error;
    EXPECT_FALSE(sim_->Send_Ims(&error));
    EXPECT_EQ(error, "no session");

    // A raw session, to see the packets as they come: registration cs 1, our answer 0.
    const int c = Open_Socket();
    const int s = Open_Socket();
    Write(c, Loopback(sim_->Port()), Build_Datagram(PacketKind::Data, 1, 0, Login_Record("")));
    sim_->Step(now_);
    uint8_t buf[2048];
    ssize_t n = recv(c, buf, sizeof buf, MSG_DONTWAIT);
    ASSERT_GT(n, 6 + 30);
    const std::string a1(buf + 6, buf + n);
    Write(s, Loopback(sim_->Session_Port()),
          Build_Datagram(PacketKind::Data, 1, 0, "A3~" + a1.substr(3, 5) + "~"));
    sim_->Step(now_);
    ASSERT_TRUE(sim_->Session_Running());
    // Taken off the socket so that the loop below sees only what is sent on demand.
    ASSERT_GT(recv(s, buf, sizeof buf, MSG_DONTWAIT), 0);  // the registration answer

    // Two at once: no interval holds back a request on demand. A scenario line sends one too.
    ASSERT_TRUE(sim_->Send_Ims(&error)) << error;
    ASSERT_TRUE(sim_->Send_Ims(&error)) << error;
    sim_->Step(now_);
    EXPECT_PASSED(Run("ims\n"));
    // All three are the same datagram: the number stays 0, that of the registration answer, so
    // these requests use up no sequence number. The 1 acknowledges the registration.
    const std::vector<uint8_t> ims = Build_Datagram(PacketKind::Ims, 0, 1);
    for (int i = 0; i < 3; ++i) {
        n = recv(s, buf, sizeof buf, MSG_DONTWAIT);
        // A failed read returns -1; the max turns that into an empty vector, which fails the
        // comparison instead of forming a bad range.
        ASSERT_EQ(std::vector<uint8_t>(buf, buf + std::max<ssize_t>(n, 0)), ims) << i;
    }
    EXPECT_LT(recv(s, buf, sizeof buf, MSG_DONTWAIT), 0);
    EXPECT_EQ(sim_->Stats().transport.ims_out, 3u);
    close(c);
    close(s);
}

TEST_F(QvsimLoopbackTest, EndedSessionIsForgottenAndItsEndpointIsForeign) {
    Open(Options());
    ASSERT_TRUE(Login());
    const std::string old_id = client_->session_id;
    const int other = Open_Socket();
    // Shows that the id is found while the session runs, so the "N" after the end comes from
    // ending it.
    ASSERT_EQ(Query(other, old_id), "A9~05~" + old_id + "~Y~");

    sim_->End_Session();
    EXPECT_FALSE(sim_->Session_Running());
    EXPECT_EQ(sim_->Session_Id(), "");
    EXPECT_EQ(Query(other, old_id), "A9~05~" + old_id + "~N~");
    std::string error;
    EXPECT_FALSE(sim_->Send_Ims(&error));

    // The old client's records, and a restart from a new endpoint, are foreign now; its
    // registration names an id no login gave.
    const SimStats before = sim_->Stats();
    client_->Send("AC~0D0000~ ~", now_);
    // A sync and a registration from a socket the session never used. The sync counts as foreign,
    // like the old client's record; the registration is judged by its id and counts as malformed.
    Write(other, Loopback(sim_->Session_Port()), Build_Datagram(PacketKind::Syn, 0xFFFF, 0xFFFF));
    Write(other, Loopback(sim_->Session_Port()),
          Build_Datagram(PacketKind::Data, 1, 0, "A3~" + old_id + "~"));
    sim_->Step(now_);
    const SimStats after = sim_->Stats();
    // Differences are compared because the counters run on from the login and the queries above.
    EXPECT_EQ(after.foreign - before.foreign, 2u);
    EXPECT_EQ(after.malformed - before.malformed, 1u);
    EXPECT_EQ(after.registrations, before.registrations);
    EXPECT_FALSE(sim_->Session_Running());
    EXPECT_TRUE(sim_->Records().empty());

    // A new login gets a new session, which the scenario line ends in turn.
    client_ = std::make_unique<TestClient>(sim_->Port());
    ASSERT_TRUE(Login());
    const std::string new_id = client_->session_id;
    EXPECT_NE(new_id, old_id);
    EXPECT_PASSED(Run("send 10 x~\nreply ~00~\nend-session\n"));
    EXPECT_FALSE(sim_->Session_Running());
    EXPECT_EQ(Query(other, new_id), "A9~05~" + new_id + "~N~");
    close(other);
}

TEST_F(QvsimLoopbackTest, MutedLinkHearsTheClientButSendsNothing) {
    Open(Options());
    ASSERT_TRUE(Login());
    EXPECT_PASSED(Run("mute-link\n"));
    // Restoring a cut link leaves it muted.
    sim_->Set_Link_Down(true);
    sim_->Set_Link_Down(false);
    // Taken after the link is muted, so the login traffic is not in the differences below.
    const SimStats before = sim_->Stats();

    ServiceRequest r;
    r.number = 10;
    r.fields = "muted~";
    std::string error;
    ASSERT_TRUE(sim_->Send_Service(r, &error)) << error;
    client_->Send("AC~0D0000~ ~", now_);
    // The condition is never met, so this runs the full 1000 ms, 200 rounds, and leaves the clock
    // one tick past the last one.
    Drive(1000, [] { return false; });
    const SimStats during = sim_->Stats();
    EXPECT_EQ(during.datagrams_out, before.datagrams_out);
    const uint64_t tried = during.link_out.submitted - before.link_out.submitted;
    EXPECT_GT(tried, 1u);  // the request, then what the transport sends again as usual
    // Everything handed to the outgoing link was dropped there, so the silence comes from the link
    // and not from a transport that stopped trying.
    EXPECT_EQ(during.link_out.dropped - before.link_out.dropped, tried);
    // What came in was handled: the record is taken, only its acknowledgement is lost.
    EXPECT_GT(during.datagrams_in, before.datagrams_in);
    EXPECT_EQ(Plain_Records(), std::vector<std::string>{"AC~0D0000~ ~"});
    EXPECT_TRUE(client_->requests.empty());
    // The client cannot know its record was taken, since the acknowledgement did not get out. It
    // keeps the record and goes on probing.
    EXPECT_EQ(client_->Unacknowledged(), 1u);

    // Unmuted, nothing held back leaves: a step at the last step's time sends nothing.
    std::vector<std::string> errors;
    ASSERT_TRUE(sim_->Load_Scenario("unmute-link\n", &errors));
    // The clock is one tick past the last round, so this is the same fake time as that round and
    // no further timer can fall due. Anything sent now would have to be a datagram saved up while
    // the link was muted.
    sim_->Step(now_ - Tick_Ms);
    EXPECT_EQ(sim_->Stats().datagrams_out, before.datagrams_out);
    // The transport's next sends get through; the scenario passes once the request is
    // acknowledged.
    ASSERT_TRUE(Drive(10000, [&] {
        return sim_->Scenario_Result().state != ScenarioState::Running &&
               client_->Unacknowledged() == 0;
    }));
    EXPECT_PASSED(sim_->Scenario_Result());
    ASSERT_EQ(client_->requests.size(), 1u);
    EXPECT_EQ(client_->requests[0].substr(7), "10~muted~");
    EXPECT_EQ(sim_->Records().back().raw, Reply_Head(client_->requests[0]) + "~00~");
}

TEST_F(QvsimLoopbackTest, ExchangeSurvivesThirtyPercentLossDuplicatesAndReordering) {
    // Each seed is a separate run with a new simulator and client. Fixed seeds make the pattern of
    // losses repeatable.
    for (uint64_t seed : {1, 2, 3}) {
        SCOPED_TRACE(seed);
        SimOptions o = Options();
        o.link.loss = 0.3;
        o.link.dup = 0.05;
        o.link.reorder = 0.05;
        o.link.delay = 0.05;
        o.link.delay_ms = 30;
        o.link.seed = seed;
        Open(o);
        int keys = 0;
        client_->on_request = [&](const std::string&, int64_t now) {
            // Numbers the records 0D0000 to 0D0005 in the order the requests are taken. A request
            // taken twice would shift the keys, and the "expect" lines would then no longer line
            // up with their requests.
            client_->Send("AC~0D000" + std::to_string(keys++) + "~ ~", now);
        };
        std::string scenario = "login\n";
        for (int i = 0; i < 6; ++i) {
            scenario += "send 10 line" + std::to_string(i) + "~\nreply ~00~\n";
            scenario += "expect AC~0D000" + std::to_string(i) + "~ ~\n";
        }
        EXPECT_PASSED(Run(scenario, 120000));
        EXPECT_EQ(client_->requests.size(), 6u);  // each once, in order
        for (size_t i = 0; i < client_->requests.size(); ++i) {
            EXPECT_EQ(client_->requests[i].substr(7), "10~line" + std::to_string(i) + "~");
        }
        const SimStats s = sim_->Stats();
        // Without drops in both directions the run would prove nothing about recovery.
        EXPECT_GT(s.link_in.dropped, 0u);
        EXPECT_GT(s.link_out.dropped, 0u);
        EXPECT_GT(s.transport.retransmitted + s.transport.syn_out, 0u);
        // Wait until the client's last records are acknowledged too.
        EXPECT_TRUE(Drive(60000, [&] { return client_->Unacknowledged() == 0; }));
    }
}

TEST_F(QvsimLoopbackTest, LinkDownAndUpAgainLosesNothing) {
    Open(Options());
    // The wait of 1000 ms is ten times the first time-out, so the two requests sent while the link
    // is down run into time-outs before it comes back. The "reply" line then needs an answer that
    // can only come after the link is restored.
    const ScenarioResult result =
        Run("login\n"
            "send 10 a~\n"
            "reply ~00~\n"
            "drop-link\n"
            "send 10 b~\n"
            "send 10 c~\n"
            "wait 1000\n"
            "restore-link\n"
            "reply ~00~\n");
    EXPECT_PASSED(result);
    ASSERT_EQ(client_->requests.size(), 3u);
    EXPECT_EQ(client_->requests[2].substr(7), "10~c~");
    // Confirms that the cut was long enough to be noticed by the transport.
    EXPECT_GT(sim_->Stats().transport.timeouts, 0u);
}

TEST_F(QvsimLoopbackTest, BlowfishModeAfterTheClientIsKeyed) {
    Open(Options());
    client_->on_request = [&](const std::string& r, int64_t now) {
        if (r.find("secret") != std::string::npos) client_->Send("AC~0D0000~ ~", now);
    };
    // 18 carries the clock 03:04:05, the seed 11045.
    const ScenarioResult result =
        Run("login\n"
            "send 20 0000~000~2~0~0~\n"
            "send 18 2024~01~02~03~04~05~\n"
            "mode 2 key 11045 16\n"
            "send 10 secret~\n"
            "reply ~00~\n"
            "expect AC~0D0000~ ~\n"
            "send 47 newkey~\n"
            "rekey newkey\n"
            "reply ~00~\n");
    EXPECT_PASSED(result);
    ASSERT_TRUE(client_->keyed);
    ASSERT_EQ(client_->wire_requests.size(), 4u);
    // The first two went plain; the one after the key line went as v and whole blocks.
    EXPECT_EQ(client_->requests[1].substr(7), "18~2024~01~02~03~04~05~");
    // Index 2 is "10~secret~", after requests 20 and 18. One byte of v is followed by 8-byte
    // blocks; the ten-character head and "secret~" make 17 characters, which do not fill whole
    // blocks, so the enciphered form has to be longer.
    const std::vector<uint8_t>& sealed = client_->wire_requests[2];
    EXPECT_EQ((sealed.size() - 1) % 8, 0u);
    EXPECT_EQ(std::string(sealed.begin(), sealed.end()).find("secret"), std::string::npos);
    EXPECT_EQ(client_->requests[2].substr(7), "10~secret~");
    const std::vector<std::string> records = Plain_Records();
    EXPECT_EQ(records.back().substr(9), "~00~");
}

TEST_F(QvsimLoopbackTest, ScrambleModeBothWays) {
    Open(Options());
    std::string descrambled;
    client_->on_request = [&](const std::string& r, int64_t now) {
        if (r.substr(7, 2) != "14") return;
        // The data field, less its closing byte, scrambled from the head's value on.
        std::string data = r.substr(21, 5);
        Xor_Field(std::span<uint8_t>(reinterpret_cast<uint8_t*>(data.data()), data.size()),
                  std::stoi(r.substr(3, 4)), client_->key);
        descrambled = data;
        // A key record scrambled with one key byte chosen by v, v in the slot.
        const uint8_t v = static_cast<uint8_t>(client_->generator.Next(1, 255));
        std::string key_record = "AC~0D0000~ ~";
        // Positions 3 to 8 hold "0D0000"; position 10 is the blank between the last two "~". One
        // key byte covers the whole field, so v = 20 would pick bytes[20 % 16] = bytes[4], and
        // writing v at 10 tells qvsim which byte to use.
        for (int i = 3; i <= 8; ++i) {
            key_record[i] = static_cast<char>(key_record[i] ^ client_->key.bytes[v % 16]);
        }
        key_record[10] = static_cast<char>(v);
        // Goes out as built, since Send() enciphers only in mode 2.
        client_->Send(key_record, now);
    };
    const ScenarioResult result =
        Run("login\n"
            "send 20 0000~000~1~0~0~\n"
            "send 18 2024~01~02~03~04~05~\n"
            "mode 1 key 11045 16\n"
            "send 14 00~00~0006~{HELLO}~\n"
            "reply ~00~\n"
            "expect AC~0D0000~ ~\n");
    EXPECT_PASSED(result);
    EXPECT_EQ(descrambled, "HELLO");
    ASSERT_EQ(client_->requests.size(), 3u);
    EXPECT_NE(client_->requests[2].substr(21, 5), "HELLO");
    // The record's "AC~" stays readable; only the key field and the slot are changed. `raw` keeps
    // the form received, while the "expect" line above matched the plain one.
    EXPECT_EQ(sim_->Records().back().raw.substr(0, 3), "AC~");
    EXPECT_NE(sim_->Records().back().raw, "AC~0D0000~ ~");
}

TEST_F(QvsimLoopbackTest, MalformedDatagramsAreDroppedAndCounted) {
    Open(Options());
    ASSERT_TRUE(Login());
    const int stranger = Open_Socket();
    const sockaddr_in connect_port = Loopback(sim_->Port());
    const sockaddr_in session_port = Loopback(sim_->Session_Port());
    std::vector<uint8_t> bad_magic = Build_Datagram(PacketKind::Data, 1, 0, "A0~");
    bad_magic[0] = 0x00;
    const std::vector<std::vector<uint8_t>> to_connect = {
        {0xEE, 2, 1},                                         // shorter than a header
        bad_magic,                                            // no 0xEE mark
        std::vector<uint8_t>(2000, 'x'),                      // longer than a packet
        Build_Datagram(PacketKind::Syn, 1, 0),                // not data
        Build_Datagram(PacketKind::Data, 1, 0, "A0~short~"),  // broken login
        Build_Datagram(PacketKind::Data, 1, 0, Login_Record("AB\x01") + "x"),
        Build_Datagram(PacketKind::Data, 1, 0, "A8~05~TOOLONGID~"),
        Build_Datagram(PacketKind::Data, 1, 0, "ZZ~"),
    };
    for (const auto& d : to_connect)
        Write(stranger, connect_port, d);
    const std::vector<std::vector<uint8_t>> to_session = {
        Build_Datagram(PacketKind::Data, 2, 0, "AC~0D0000~ ~"),  // not the session's endpoint
        Build_Datagram(PacketKind::Data, 1, 0, "A3~XXXXX~"),     // no login gave it
        Build_Datagram(PacketKind::Data, 1, 0, "A3~QV0~"),       // malformed
    };
    for (const auto& d : to_session)
        Write(stranger, session_port, d);
    sim_->Step(now_);
    const SimStats s = sim_->Stats();
    // All eight datagrams to the connect port count, plus the two bad registrations. The record
    // sent from a strange endpoint is well formed and counts as foreign instead.
    EXPECT_EQ(s.malformed, 10u);
    EXPECT_EQ(s.foreign, 1u);
    // The one login is the client's own from the start of the test, so none of the broken ones got
    // through.
    EXPECT_EQ(s.logins, 1u);
    EXPECT_TRUE(sim_->Records().empty());
    EXPECT_TRUE(Logged_Line("datagram longer than a packet"));
    close(stranger);

    // The session goes on as if nothing happened.
    EXPECT_PASSED(Run("send 10 still~\nreply ~00~\n"));
}

TEST_F(QvsimLoopbackTest, RandomDatagramsInEveryCipherModeNeverStopIt) {
    Open(Options());
    // A raw session: login and registration by hand, then garbage from the session endpoint,
    // much of it in sequence so that it reaches the record and cipher code.
    const int c = Open_Socket();
    const int s = Open_Socket();
    Write(c, Loopback(sim_->Port()), Build_Datagram(PacketKind::Data, 1, 0, Login_Record("")));
    sim_->Step(now_);
    uint8_t buf[2048];
    ssize_t n = recv(c, buf, sizeof buf, MSG_DONTWAIT);
    // Six bytes of header and the full 42-character A1, which the offsets below rely on.
    ASSERT_EQ(n, 6 + 42);
    const std::string a1(buf + 6, buf + n);
    Write(s, Loopback(static_cast<uint16_t>(std::stoi(a1.substr(25, 5)))),
          Build_Datagram(PacketKind::Data, 1, 0, "A3~" + a1.substr(3, 5) + "~"));
    sim_->Step(now_);
    ASSERT_TRUE(sim_->Session_Running());
    const sockaddr_in session = Loopback(sim_->Session_Port());

    // A fixed seed, so a failing run can be repeated.
    std::mt19937 random(42);
    auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    // Record beginnings, whole or cut short, including an empty one. They steer the garbage past
    // the first check of the record type and into the code behind it.
    const char* shapes[] = {"AC~", "AD~00~0~", "AD~00~0~0", "AI~", "AL~", "AJ~", "A3~", "A", ""};
    // The registration used 1, so the first data packet of the loop goes out as 2. The number has
    // to run on across the rounds, because the session stays the same.
    uint16_t cs = 1;
    int sent = 0;
    for (int round = 0; round < 3; ++round) {
        std::string error;
        // Round 0 keeps mode 0, in which each session starts; rounds 1 and 2 switch the same
        // running session to modes 1 and 2.
        if (round > 0) {
            ASSERT_TRUE(sim_->Set_Cipher(round, true, 5 + round, 7 * round, &error)) << error;
        }
        for (int i = 0; i < 1000; ++i, ++sent) {
            std::string payload = shapes[below(std::size(shapes))];
            // One payload in four gets a tail of up to 1029 bytes, the others at most 23.
            const uint32_t tail = below(4) == 0 ? below(1030) : below(24);
            for (uint32_t k = 0; k < tail; ++k) {
                payload += below(3) == 0 ? '~' : static_cast<char>(below(256));
            }
            if (below(2) == 0) payload.append({'~', static_cast<char>(below(256)), '~'});
            std::vector<uint8_t> d;
            sockaddr_in to = session;
            // Half of the draws fall to the default case and continue the sequence. Over 3000
            // datagrams that is about 1500, which leaves plenty of room for the 500 deliveries
            // required below.
            switch (below(4)) {
                case 0:  // anything at all, to either port
                    d.assign(payload.begin(), payload.end());
                    if (below(4) == 0) to = Loopback(sim_->Port());
                    break;
                case 1:  // any header, to either port
                    d = Build_Datagram(static_cast<PacketKind>(below(6)),
                                       static_cast<uint16_t>(random()),
                                       static_cast<uint16_t>(random()), payload);
                    if (below(4) == 0) to = Loopback(sim_->Port());
                    break;
                default:  // the next data packet of the session (a registration is not)
                    // "A3~" becomes "A9~", because a registration would not be handled as the next
                    // packet of the session.
                    if (payload.rfind("A3~", 0) == 0) payload[1] = '9';
                    d = Build_Datagram(PacketKind::Data, ++cs, 0, payload);
                    break;
            }
            Write(s, to, d);
            // Steps after every 50 datagrams, so the receive buffer is emptied before it can
            // overflow. The exact count of received datagrams below depends on none being lost
            // there.
            if (i % 50 == 0) sim_->Step(now_ += Tick_Ms);
        }
        sim_->Step(now_ += Tick_Ms);
    }
    const SimStats stats = sim_->Stats();
    // The two extra are the login and the registration sent by hand.
    EXPECT_EQ(stats.datagrams_in, static_cast<uint64_t>(sent + 2));
    EXPECT_GT(stats.malformed, 0u);
    EXPECT_GT(stats.transport.delivered, 500u);
    close(c);
    close(s);

    // A new client still gets a session and is served.
    client_ = std::make_unique<TestClient>(sim_->Port());
    ASSERT_TRUE(Login());
    EXPECT_PASSED(Run("send 10 after~\nreply ~00~\n"));
}

TEST_F(QvsimLoopbackTest, FailuresNameTheLineAndTheReason) {
    // `line` counts the scenario's lines from 1. `client` says whether a client logs in before the
    // scenario is loaded; without one, nothing can register.
    struct Case {
        const char* scenario;
        bool client;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"timeout 200\nlogin\n", false, 2, "no client registered a session within 200 ms"},
        {"send 10 x~\n", false, 1, "send: no session to send on"},
        {"mode 1\n", false, 1, "mode: no session: each session starts in mode 0"},
        {"login\nmode 1\n", true, 2, "mode: mode 1 needs a key (mode 1 key SEED LENGTH)"},
        {"login\nrekey abc\n", true, 2, "rekey: rekey needs mode 2 with a key"},
        {"login\ntimeout 300\nsend 10 x~\nreply ~00~\nexpect NEVER\n", true, 5,
         "no record matched |NEVER| within 300 ms (nothing unmatched received)"},
        {"login\ntimeout 300\nsend 10 x~\nexpect NEVER\n", true, 4,
         "no record matched |NEVER| within 300 ms (unmatched: |?B00001*~00~|)"},
        {"login\ntimeout 300\nsend 10 x~\nreply ~01~\n", true, 4,
         "no reply |?B00001*~01~| within 300 ms (unmatched: |?B00001*~00~|)"},
        {"login\ntimeout 300\ndrop-link\nsend 10 x~\n", true, 4,
         "1 requests not acknowledged by the end"},
        {"ims\n", false, 1, "ims: no session"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        Open(Options());
        if (c.client) {
            ASSERT_TRUE(Login());
        } else {
            client_.reset();
        }
        // The limit is far above the 200 and 300 ms set in the scenarios, so it is the scenario's
        // own time-out that ends the run.
        const ScenarioResult r = Run(c.scenario, 10000);
        EXPECT_EQ(r.state, ScenarioState::Failed);
        EXPECT_EQ(r.line, c.line);
        // The expected text is matched as a pattern, because some messages quote a reply whose
        // opaque first byte cannot be written into the table.
        Pattern expected;
        std::string error;
        ASSERT_TRUE(Pattern::Parse(c.message, &expected, &error));
        EXPECT_TRUE(expected.Matches(r.message)) << r.message;
    }
}

TEST_F(QvsimLoopbackTest, RunsOnItsOwnThreadFromAScenarioFile) {
    Open(Options());
    std::vector<std::string> errors;
    EXPECT_FALSE(sim_->Load_Scenario_File(home_.Path("missing.txt"), &errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("cannot read"), std::string::npos);

    home_.Write_File("scenario.txt", "login\nsend 10 threaded~\nreply ~00~\n");
    ASSERT_TRUE(sim_->Load_Scenario_File(home_.Path("scenario.txt"), &errors));
    std::string error;
    // From here on qvsim steps itself on its own thread, so this test must not call Drive(), which
    // would step it a second time.
    ASSERT_TRUE(sim_->Start(&error)) << error;
    // Starting again while it is running is refused.
    EXPECT_FALSE(sim_->Start(&error));

    const auto start = std::chrono::steady_clock::now();
    auto elapsed_ms = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    // The client runs on real time here, starting near 0, so its 50 and 100 ms timers are real as
    // well. The time bound keeps a scenario that never ends from hanging the test.
    while (sim_->Scenario_Result().state == ScenarioState::Running &&
           elapsed_ms() < Fault_Bound_Ms) {
        client_->Step(elapsed_ms());
        // Sleeps about a millisecond without watching any descriptor, which keeps the loop from
        // spinning.
        poll(nullptr, 0, 1);
    }
    // The loop has already seen the scenario end, so a wait of 0 has to succeed at once.
    EXPECT_TRUE(sim_->Wait_Scenario_Done(0));
    EXPECT_PASSED(sim_->Scenario_Result());
    sim_->Stop();
    ASSERT_EQ(client_->requests.size(), 1u);
    EXPECT_EQ(client_->requests[0].substr(7), "10~threaded~");
}

}  // namespace
}  // namespace qvsim
