/*
 * Plays the server side of the protocol over UDP: it answers logins and session queries on one
 * socket, then runs a single registered session on a second. Everything advances in Step_Locked,
 * which takes datagrams from the sockets through the inbound link to the handlers, passes session
 * payloads on to deciphering, reply matching and the application, and sends what the step produced
 * through the outbound link. The caller may drive the steps with its own clock through Step, or
 * let Run or Start loop on the real clock. Open has to succeed before Start. State shared between
 * threads is guarded by mutex_, and methods ending in _Locked expect it to be held already.
 */
#include "simulator.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace qvsim {

namespace {

// Datagrams read from one socket in one step at most, so a flood cannot hold the step.
constexpr int Read_Burst_Max = 256;

std::string Endpoint_Text(const sockaddr_in& a) {
    char ip[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

// Both sides keep address and port in network byte order, so they compare without conversion.
bool Same_Endpoint(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

bool Parse_Address(const std::string& text, in_addr* out) {
    return inet_pton(AF_INET, text.c_str(), out) == 1;
}

// Returns a bound non-blocking socket, or -1 with *error set and nothing left open. The error text
// is built before close, which could overwrite errno.
int Open_Udp(const std::string& address, uint16_t port, uint16_t* bound_port, std::string* error) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (!Parse_Address(address, &a.sin_addr)) {
        *error = "\"" + address + "\" is not an IPv4 address";
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        *error =
            "cannot bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    // Port 0 asks the kernel to choose a port, so the real number has to be read back from the
    // socket.
    socklen_t len = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        *error = std::string("getsockname: ") + std::strerror(errno);
        close(fd);
        return -1;
    }
    *bound_port = ntohs(a.sin_port);
    return fd;
}

int64_t Real_Now_Ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The datagram must hold at least Header_Size bytes, otherwise the subtraction wraps round;
// Handle_Datagram calls this only after the header has decoded. The view points into the datagram
// and is valid only as long as it.
std::string_view Payload_Text(const std::vector<uint8_t>& datagram) {
    return std::string_view(reinterpret_cast<const char*>(datagram.data()) + Header_Size,
                            datagram.size() - Header_Size);
}

// A text shorter than the prefix is no special case: substr stops at its end, so "A" against "A0"
// compares unequal.
bool Starts_With(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

// The application's way back into the simulator, built on the stack around one callback. The step
// that makes the callback already holds mutex_, hence the _Locked calls, and anything sent carries
// that step's time. An application must not keep the port after its callback returns.
class Simulator::AppPort final : public SessionPort {
  public:
    AppPort(Simulator& sim, int64_t now_ms) : sim_(sim), now_ms_(now_ms) {}

    bool Send(const ServiceRequest& request) override {
        std::string error;
        if (sim_.Send_Service_Locked(request, now_ms_, &error)) return true;
        sim_.log_.Info("application: request %d not sent: %s", request.number, error.c_str());
        return false;
    }

    bool Set_Cipher(int mode, int32_t seed, int key_length) override {
        std::string error;
        if (sim_.Set_Cipher_Locked(mode, true, seed, key_length, &error)) return true;
        sim_.log_.Info("application: cipher mode %d refused: %s", mode, error.c_str());
        return false;
    }

  private:
    Simulator& sim_;
    int64_t now_ms_;
};

Simulator::Simulator(SimOptions options)
    : options_(std::move(options)),
      log_(options_.log_sink, options_.verbose),
      link_in_(std::make_unique<LossyLink>(options_.link, 1)),
      link_out_(std::make_unique<LossyLink>(options_.link, 2)) {
    // Client_Cipher falls back to index 0 without checking the size, so there must be at least one
    // epoch from the start.
    epochs_.push_back(CipherEpoch{0, CipherState{}, {}});
}

// The loop thread has to be joined before the descriptors are closed, or it could still poll or
// read a number that is no longer ours.
Simulator::~Simulator() {
    Stop();
    for (int& fd : fds_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    if (wake_fd_ >= 0) close(wake_fd_);
}

// Opens all sockets or none. On failure every descriptor is closed and set back to -1, so the
// "already open" test passes again and Open can be retried.
bool Simulator::Open(std::string* error) {
    std::lock_guard lock(mutex_);
    if (fds_[Connect_Channel] >= 0) {
        *error = "already open";
        return false;
    }
    in_addr bind_addr{};
    if (!Parse_Address(options_.bind_address, &bind_addr)) {
        *error = "\"" + options_.bind_address + "\" is not an IPv4 address";
        return false;
    }
    if (bind_addr.s_addr == htonl(INADDR_ANY)) {
        *error = "bind to a specific address: the login answer names it to the client";
        return false;
    }
    auto fail = [&]() {
        for (int& fd : fds_) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
        return false;
    };
    fds_[Connect_Channel] =
        Open_Udp(options_.bind_address, options_.port, &ports_[Connect_Channel], error);
    if (fds_[Connect_Channel] < 0) return fail();
    fds_[Session_Channel] = Open_Udp(options_.bind_address, 0, &ports_[Session_Channel], error);
    if (fds_[Session_Channel] < 0) return fail();
    // This third socket exists only to send login answers from another address; Handle_Datagram
    // drops what arrives on it.
    if (options_.login.foreign_source) {
        fds_[Foreign_Channel] =
            Open_Udp(options_.foreign_address, 0, &ports_[Foreign_Channel], error);
        if (fds_[Foreign_Channel] < 0) {
            *error = "login answers from another address: " + *error;
            return fail();
        }
    }
    // Lets Wake interrupt a poll from another thread. It is non-blocking so that neither the write
    // nor the read that clears it can stall.
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) {
        *error = std::string("eventfd: ") + std::strerror(errno);
        return fail();
    }
    log_.Info("listening on %s port %u, sessions on port %u", options_.bind_address.c_str(),
              ports_[Connect_Channel], ports_[Session_Channel]);
    return true;
}

// Gives the port actually bound, which matters when options_.port is 0.
uint16_t Simulator::Port() const {
    std::lock_guard lock(mutex_);
    return ports_[Connect_Channel];
}

uint16_t Simulator::Session_Port() const {
    std::lock_guard lock(mutex_);
    return ports_[Session_Channel];
}

int64_t Simulator::Step(int64_t now_ms) {
    std::lock_guard lock(mutex_);
    return Step_Locked(now_ms);
}

// Does one round of work and returns the absolute time at which the next is due. Input comes first
// and Flush_Out comes after the handlers, the scenario and the transport, so what they queue can
// leave in the same round if the link adds no delay. The link release times are read after that,
// or datagrams queued in this round would not count towards the result.
int64_t Simulator::Step_Locked(int64_t now_ms) {
    // Time never runs back for the state machines, whatever the caller passes.
    if (now_ms < last_now_ms_) now_ms = last_now_ms_;
    last_now_ms_ = now_ms;
    for (int ch = 0; ch < Channels; ++ch) {
        if (fds_[ch] >= 0) Read_Socket(static_cast<Channel>(ch), now_ms);
    }
    for (const LinkDatagram& d : link_in_->Release(now_ms))
        Handle_Datagram(d, now_ms);
    Drain_Session(now_ms);
    int64_t next = Run_Scenario(now_ms);
    if (transport_) next = std::min(next, transport_->Step(now_ms));
    Flush_Out(now_ms);
    if (auto t = link_in_->Next_Release()) next = std::min(next, *t);
    if (auto t = link_out_->Next_Release()) next = std::min(next, *t);
    return next;
}

void Simulator::Read_Socket(Channel channel, int64_t now_ms) {
    uint8_t buf[Max_Datagram_Bytes + 1];
    for (int i = 0; i < Read_Burst_Max; ++i) {
        sockaddr_in peer{};
        socklen_t peer_len = sizeof peer;
        // MSG_TRUNC reports the real length of a datagram longer than the buffer.
        const ssize_t n = recvfrom(fds_[channel], buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&peer), &peer_len);
        // A result of 0 is an empty datagram, not an end of stream as with TCP, so only negative
        // values end the reading.
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                log_.Info("receive on port %u: %s", ports_[channel], std::strerror(errno));
            }
            return;
        }
        ++stats_.datagrams_in;
        if (peer_len != sizeof peer || peer.sin_family != AF_INET) {
            Drop("not an IPv4 sender", peer, static_cast<size_t>(n));
            continue;
        }
        // This test must stay ahead of the copy below: with MSG_TRUNC n may exceed the size of
        // buf, and buf + n would then lie outside it.
        if (static_cast<size_t>(n) > Max_Datagram_Bytes) {
            Drop("datagram longer than a packet", peer, static_cast<size_t>(n));
            continue;
        }
        link_in_->Submit(LinkDatagram{channel, peer, std::vector<uint8_t>(buf, buf + n)}, now_ms);
    }
}

void Simulator::Drop(const char* why, const sockaddr_in& peer, size_t length) {
    ++stats_.malformed;
    log_.Info("drop %zu bytes from %s: %s", length, Endpoint_Text(peer).c_str(), why);
}

void Simulator::Handle_Datagram(const LinkDatagram& d, int64_t now_ms) {
    const std::optional<PacketHeader> h = Decode_Header(d.bytes);
    if (!h) {
        Drop("shorter than a packet header", d.peer, d.bytes.size());
        return;
    }
    if (h->magic != Packet_Magic) {
        Drop("packet header without its 0xEE mark", d.peer, d.bytes.size());
        return;
    }
    const std::string_view payload = Payload_Text(d.bytes);
    switch (d.channel) {
        case Connect_Channel:
            Handle_Connect(d, *h, payload, now_ms);
            break;
        case Session_Channel:
            Handle_Session(d, *h, payload, now_ms);
            break;
        default:
            Drop("datagram on the socket that only sends login answers", d.peer, d.bytes.size());
            break;
    }
}

// Serves the exchanges that come before a session. They bypass the transport: each answer is built
// and queued directly, with no resending from here.
void Simulator::Handle_Connect(const LinkDatagram& d, const PacketHeader& h,
                               std::string_view payload, int64_t now_ms) {
    if (h.kind != static_cast<uint8_t>(PacketKind::Data)) {
        Drop("connect port takes only data packets", d.peer, d.bytes.size());
        return;
    }
    if (Starts_With(payload, "A0")) {
        Handle_Login(d, h, payload, now_ms);
    } else if (Starts_With(payload, "A8")) {
        Handle_Query(d, payload, now_ms);
    } else {
        ++stats_.malformed;
        log_.Info("drop record |%s| from %s: not a login or session query",
                  Printable(payload, 40).c_str(), Endpoint_Text(d.peer).c_str());
    }
}

// Ids have three digits, so number 7 gives QV007 and number 1007 gives QV007 again. Ids already
// known, including those a client asked for by name, are passed over.
std::string Simulator::New_Session_Id() {
    for (;;) {
        char id[16];
        std::snprintf(id, sizeof id, "QV%03d", next_session_number_ % 1000);
        ++next_session_number_;
        if (!known_sessions_.count(id)) return id;
    }
}

void Simulator::Handle_Login(const LinkDatagram& d, const PacketHeader& h, std::string_view payload,
                             int64_t now_ms) {
    LoginRecord login;
    std::string why;
    if (!Parse_Login(payload, &login, &why)) {
        ++stats_.malformed;
        log_.Info("drop login from %s: %s: |%s|", Endpoint_Text(d.peer).c_str(), why.c_str(),
                  Printable(payload).c_str());
        return;
    }
    ++stats_.logins;
    // A configured id wins over what the client asks for; next comes the client's own id, and a
    // new one is made only when it names none.
    std::string id = options_.session_id;
    // "00000" is the client's word for no session yet.
    if (id.empty())
        id = login.requested_id.empty() || login.requested_id == "00000" ? New_Session_Id()
                                                                         : login.requested_id;
    // Handle_Registration accepts only ids entered here, and Handle_Query in Auto mode answers Y
    // for them.
    known_sessions_[id] = true;
    log_.Info("login from %s: device \"%s\" mac %s requested \"%s\": session %s",
              Endpoint_Text(d.peer).c_str(), login.device_type.c_str(), login.mac.c_str(),
              login.requested_id.c_str(), id.c_str());
    // The move leaves login empty-handed, so it has to follow the last use of its fields above.
    last_login_ = std::move(login);

    const Channel from = options_.login.foreign_source ? Foreign_Channel : Connect_Channel;
    // Numbers our packets in this exchange: with wait_first the wait answer is 0 and the login
    // answer 1, without it the login answer is 0. Both carry the login's own number h.cs.
    uint16_t cs = 0;
    if (options_.login.wait_first) {
        Send_Datagram(from, d.peer,
                      Build_Datagram(PacketKind::Data, cs++, h.cs, Build_Wait_Answer()), now_ms);
    }
    const std::string answer =
        Build_Login_Answer(id, options_.bind_address, ports_[Session_Channel], options_.version,
                           options_.login.short_answer);
    Send_Datagram(from, d.peer, Build_Datagram(PacketKind::Data, cs, h.cs, answer), now_ms);
    log_.Debug("answer |%s|", answer.c_str());
}

void Simulator::Handle_Query(const LinkDatagram& d, std::string_view payload, int64_t now_ms) {
    std::string id;
    std::string why;
    if (!Parse_Query(payload, &id, &why)) {
        ++stats_.malformed;
        log_.Info("drop query from %s: %s", Endpoint_Text(d.peer).c_str(), why.c_str());
        return;
    }
    ++stats_.queries;
    char flag = '?';
    switch (options_.query) {
        case QueryAnswer::Auto:
            flag = known_sessions_.count(id) ? 'Y' : 'N';
            break;
        case QueryAnswer::Found:
            flag = 'Y';
            break;
        case QueryAnswer::NotFound:
            flag = 'N';
            break;
        case QueryAnswer::Unknown:
            flag = '?';
            break;
        // The query has already been counted in stats_.queries, so a test can see that it arrived
        // although the client gets no answer.
        case QueryAnswer::None:
            log_.Info("session query for \"%s\" from %s: not answered", id.c_str(),
                      Endpoint_Text(d.peer).c_str());
            return;
    }
    log_.Info("session query for \"%s\" from %s: %c", id.c_str(), Endpoint_Text(d.peer).c_str(),
              flag);
    // Query answers leave from the connect port even when foreign_source moves login answers to
    // another address.
    Send_Datagram(Connect_Channel, d.peer,
                  Build_Datagram(PacketKind::Data, 0, 0, Build_Query_Answer(id, flag)), now_ms);
}

// Takes registrations, which set up a session, and passes all other packets of the running session
// to its transport.
void Simulator::Handle_Session(const LinkDatagram& d, const PacketHeader& h,
                               std::string_view payload, int64_t now_ms) {
    // Has to come before the endpoint test, since a registration is what makes its sender the
    // session's endpoint.
    if (h.kind == static_cast<uint8_t>(PacketKind::Data) && Starts_With(payload, "A3~")) {
        Handle_Registration(d, h, payload, now_ms);
        return;
    }
    if (!session_running_ || !Same_Endpoint(d.peer, endpoint_)) {
        // A client that restarts its session opens a new socket and starts with a sync
        // carrying both numbers at 0xFFFF; that moves the session to its new endpoint.
        const bool restart = session_running_ && h.kind == static_cast<uint8_t>(PacketKind::Syn) &&
                             h.cs == 0xFFFF && h.locs == 0xFFFF;
        if (!restart) {
            ++stats_.foreign;
            log_.Info("drop %zu bytes from %s: not the session's endpoint", d.bytes.size(),
                      Endpoint_Text(d.peer).c_str());
            return;
        }
        log_.Info("session %s moves from %s to %s", session_id_.c_str(),
                  Endpoint_Text(endpoint_).c_str(), Endpoint_Text(d.peer).c_str());
        endpoint_ = d.peer;
    }
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(payload.data()),
                                         payload.size());
    // A session is running at this point, and Handle_Registration sets session_running_ together
    // with transport_, so the pointer is set.
    if (!transport_->On_Datagram(h, bytes, now_ms)) {
        ++stats_.malformed;
        log_.Info("drop packet of kind %u from %s", h.kind, Endpoint_Text(d.peer).c_str());
    }
}

// Three outcomes: an unknown id is dropped, a repeat from the running session's endpoint is
// answered again or dropped, and anything else starts a new session in place of the current one.
// The id stays known afterwards, so a client may register it again from a new socket.
void Simulator::Handle_Registration(const LinkDatagram& d, const PacketHeader& h,
                                    std::string_view payload, int64_t now_ms) {
    std::string id;
    std::string why;
    if (!Parse_Registration(payload, &id, &why)) {
        ++stats_.malformed;
        log_.Info("drop registration from %s: %s", Endpoint_Text(d.peer).c_str(), why.c_str());
        return;
    }
    if (!known_sessions_.count(id)) {
        ++stats_.malformed;
        log_.Info("drop registration from %s: no login gave session %s",
                  Endpoint_Text(d.peer).c_str(), id.c_str());
        return;
    }
    if (session_running_ && id == session_id_ && Same_Endpoint(d.peer, endpoint_)) {
        // A registration sent again means our answer was lost: answered again while the
        // client has sent nothing else, keeping the requests already queued for it.
        if (transport_->Last_Received() != registration_cs_) {
            ++stats_.malformed;
            log_.Info("drop registration from %s: session %s already running",
                      Endpoint_Text(d.peer).c_str(), id.c_str());
            return;
        }
        // The repeat may carry a new number. If the first came as 5 and this one as 6, the answer
        // names 6, and a further repeat is judged against 6.
        registration_cs_ = h.cs;
        transport_->Rebase_Peer(h.cs);
        Send_Datagram(Session_Channel, d.peer,
                      Build_Datagram(PacketKind::Data, 0, h.cs, Build_Registration_Answer(id)),
                      now_ms);
        log_.Info("session %s: registration repeated, answered again", id.c_str());
        return;
    }
    ++stats_.registrations;
    session_running_ = true;
    session_id_ = id;
    endpoint_ = d.peer;
    registration_cs_ = h.cs;
    // The callback reads endpoint_ and last_now_ms_ when it runs instead of capturing values now,
    // so after the session moves its datagrams go to the new endpoint, stamped with the current
    // step's time.
    transport_ = std::make_unique<ServerTransport>(
        options_.timings,
        [this](std::vector<uint8_t> datagram) {
            Send_Datagram(Session_Channel, endpoint_, std::move(datagram), last_now_ms_);
        },
        &log_);
    // Our answer is packet 0; the session's data starts at 1.
    transport_->Start(h.cs, 0);
    // Nothing of the previous session may carry over: an old cipher epoch would garble the first
    // records, and an old awaited head would turn the first proper reply into a fault.
    epochs_.assign(1, CipherEpoch{0, CipherState{}, {}});
    generator_ = Generator{};
    last_request_.clear();
    awaited_heads_.clear();
    Send_Datagram(Session_Channel, d.peer,
                  Build_Datagram(PacketKind::Data, 0, h.cs, Build_Registration_Answer(id)), now_ms);
    log_.Info("session %s registered from %s", id.c_str(), Endpoint_Text(d.peer).c_str());
    // Called last, when the transport exists and the registration answer is queued, so the
    // application can send requests from within Session_Started.
    if (options_.application) {
        AppPort port(*this, now_ms);
        options_.application->Session_Started(port);
    }
}

// Empties the transport's queue of received payloads. A record that cannot be decrypted or is
// empty is counted and skipped, and the ones behind it are still handled.
void Simulator::Drain_Session(int64_t now_ms) {
    if (!transport_) return;
    DeliveredPayload p;
    while (transport_->Take(&p)) {
        std::vector<uint8_t> bytes = std::move(p.payload);
        // The cipher depends on which of our packets the client had seen when it sent this record,
        // not on the newest one we set. The pointer leads into epochs_, so use it only before the
        // application is called, which can change the cipher through its port.
        const CipherState* cipher = &Client_Cipher(
            p.locs, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (cipher->mode == 2 && cipher->blowfish_keyed) {
            std::string why;
            std::optional<std::vector<uint8_t>> plain =
                Decrypt_Payload(bytes, cipher->key, cipher->blowfish, &why);
            if (!plain) {
                ++stats_.malformed;
                log_.Info("drop record cs=%04X: %s", p.cs, why.c_str());
                continue;
            }
            bytes = std::move(*plain);
        }
        if (bytes.empty()) {
            ++stats_.malformed;
            log_.Info("drop empty record cs=%04X", p.cs);
            continue;
        }
        ReceivedRecord r;
        r.at_ms = now_ms;
        // raw holds the record after Blowfish but before Plain_Client_Record; Match_Reply works on
        // this form, the application on plain.
        r.raw.assign(bytes.begin(), bytes.end());
        r.plain = Plain_Client_Record(r.raw, *cipher);
        log_.Debug("record |%s|", Printable(r.plain, 120).c_str());
        if (options_.expect_replies) Match_Reply(r.raw);
        if (options_.application) {
            AppPort port(*this, now_ms);
            options_.application->Record(r.plain, port);
        }
        // The move empties r, so this has to come last. One record is added per pass, so removing
        // one from the front is enough to keep the newest Records_Max.
        records_.push_back(std::move(r));
        if (records_.size() > Records_Max) records_.pop_front();
    }
}

// Checks that replies come in the order of the requests. Records whose second byte is neither
// reply letter are ignored here. On a mismatch the awaited head stays: if the reply to B arrives
// while A is awaited, that is one fault, and A's reply still matches afterwards.
void Simulator::Match_Reply(const std::string& raw) {
    if (raw.size() < 2 || (raw[1] != Reply_Letter && raw[1] != Unknown_Reply_Letter)) return;
    if (awaited_heads_.empty()) {
        ++stats_.reply_faults;
        log_.Info("reply |%s| to no request", Printable(raw, 40).c_str());
        return;
    }
    // A reply repeats the request's first byte and bytes 2 to 8.
    const std::string& head = awaited_heads_.front();
    // The size test guards the compare, which throws when its start lies past the end of the
    // string. Byte 1 is left out because it holds the reply letter.
    if (raw.size() < Request_Head_Bytes || raw[0] != head[0] ||
        raw.compare(2, Request_Head_Bytes - 2, head, 2, Request_Head_Bytes - 2) != 0) {
        ++stats_.reply_faults;
        log_.Info("reply |%s| out of order: awaiting the reply to |%s|", Printable(raw, 40).c_str(),
                  Printable(head, 40).c_str());
        return;
    }
    awaited_heads_.pop_front();
    ++stats_.replies_matched;
}

// Finds the cipher the client used for a record, where locs is the last of our packets it had
// seen. The newest epoch that starts no later than locs is chosen: with epochs from 0 and 10, locs
// 9 gives the first and locs 10 the second. If none qualifies, the oldest is used.
const CipherState& Simulator::Client_Cipher(uint16_t locs, std::string_view payload) {
    size_t at = 0;
    for (size_t i = epochs_.size(); i-- > 0;) {
        if (!Seq_Before(locs, epochs_[i].from_seq)) {
            at = i;
            break;
        }
    }
    CipherEpoch& epoch = epochs_[at];
    // An epoch with no awaited reply needs no proof of the switch, and the first has no
    // predecessor to fall back on.
    if (epoch.awaited_reply.empty() || at == 0) return epoch.state;
    // The client may have taken the key request in and still answer earlier requests: only
    // the reply to it, deciphered with the new key, shows that the client has switched.
    std::string why;
    const std::optional<std::vector<uint8_t>> plain = Decrypt_Payload(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()),
        epoch.state.key, epoch.state.blowfish, &why);
    if (plain && plain->size() >= epoch.awaited_reply.size() &&
        std::equal(epoch.awaited_reply.begin(), epoch.awaited_reply.end(), plain->begin())) {
        log_.Info("client took the new Blowfish key");
        // From now on records of this epoch skip the trial decryption and use the new key
        // directly.
        epoch.awaited_reply.clear();
        return epoch.state;
    }
    return epochs_[at - 1].state;
}

// Only queues the datagram on the outbound link; Flush_Out does the sending once the link releases
// it.
void Simulator::Send_Datagram(Channel channel, const sockaddr_in& peer, std::vector<uint8_t> bytes,
                              int64_t now_ms) {
    link_out_->Submit(LinkDatagram{channel, peer, std::move(bytes)}, now_ms);
}

// Sends what the link releases by now_ms. A failed send is logged and not tried again here, and
// only successful ones count in datagrams_out. MSG_DONTWAIT keeps a full socket buffer from
// blocking the step while mutex_ is held.
void Simulator::Flush_Out(int64_t now_ms) {
    for (const LinkDatagram& d : link_out_->Release(now_ms)) {
        const int fd = fds_[d.channel];
        if (fd < 0) continue;
        const ssize_t n = sendto(fd, d.bytes.data(), d.bytes.size(), MSG_DONTWAIT,
                                 reinterpret_cast<const sockaddr*>(&d.peer), sizeof d.peer);
        if (n < 0) {
            log_.Info("send to %s: %s", Endpoint_Text(d.peer).c_str(), std::strerror(errno));
            continue;
        }
        ++stats_.datagrams_out;
    }
}

void Simulator::Wake() {
    if (wake_fd_ < 0) return;
    // An eventfd takes exactly an 8-byte integer, which is added to its counter. The count stays
    // until read, so a wake sent before the loop reaches poll is not lost.
    const uint64_t one = 1;
    const ssize_t r = write(wake_fd_, &one, sizeof one);
    (void)r;  // a full counter already wakes the loop
}

// While the loop sleeps in poll, last_now_ms_ can lag behind, so on the real clock it is brought
// up to date first. When the caller steps with its own clock, mixing in real time would be wrong,
// and the last time passed in is used.
int64_t Simulator::Script_Now_Locked() {
    if (on_real_clock_.load()) last_now_ms_ = std::max(last_now_ms_, Real_Now_Ms());
    return last_now_ms_;
}

// Steps until stop is set or, with until_done, until no scenario is running. Returns 1 if the
// scenario has failed and 0 otherwise, including when stopped early.
int Simulator::Loop(const std::atomic<bool>& stop, bool until_done) {
    on_real_clock_ = true;
    while (!stop.load()) {
        const int64_t now = Real_Now_Ms();
        int64_t next;
        pollfd pfds[Channels + 1];
        nfds_t n = 0;
        {
            // The lock covers the step and the copying of descriptors but not the poll, so other
            // threads can get in while the loop waits. The break below also leaves this scope,
            // which frees the lock before it is taken again at the end.
            std::lock_guard lock(mutex_);
            next = Step_Locked(now);
            if (until_done && result_.state != ScenarioState::Running) break;
            for (int fd : fds_) {
                if (fd >= 0) pfds[n++] = pollfd{fd, POLLIN, 0};
            }
            // Must be added last, because the test after poll looks for it at pfds[n - 1].
            if (wake_fd_ >= 0) pfds[n++] = pollfd{wake_fd_, POLLIN, 0};
        }
        // next is an absolute time: with now at 1480 and next at 1500 the wait is 20 ms, and a
        // time already past gives 0. The upper bound also keeps the value within poll's int.
        const int64_t wait = std::clamp<int64_t>(next - now, 0, Idle_Poll_Ms);
        if (poll(pfds, n, static_cast<int>(wait)) > 0 && wake_fd_ >= 0 &&
            (pfds[n - 1].revents & POLLIN)) {
            uint64_t count;
            // Without this read the descriptor would stay readable and every later poll would
            // return at once.
            const ssize_t r = read(wake_fd_, &count, sizeof count);
            (void)r;  // only clears the counter
        }
    }
    on_real_clock_ = false;
    std::lock_guard lock(mutex_);
    return result_.state == ScenarioState::Failed ? 1 : 0;
}

// Runs the loop on the calling thread and blocks it; Start does the same work on a thread of its
// own.
int Simulator::Run(const std::atomic<bool>& stop, bool until_done) {
    return Loop(stop, until_done);
}

// mutex_ does not guard thread_, so Start and Stop should be called from one owning thread.
bool Simulator::Start(std::string* error) {
    if (thread_.joinable()) {
        *error = "already running";
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        if (fds_[Connect_Channel] < 0) {
            *error = "not open";
            return false;
        }
    }
    // Clears the flag left by an earlier Stop. It has to happen before the thread is created, or
    // the loop could end at once.
    stop_thread_ = false;
    thread_ = std::thread([this] { Loop(stop_thread_, false); });
    return true;
}

// Does nothing when no thread runs, so the destructor can always call it. The flag is set before
// Wake so that the woken loop sees it. The caller must not hold mutex_, which the loop needs to
// finish its step, and must not be the loop thread itself, which cannot join itself.
void Simulator::Stop() {
    if (!thread_.joinable()) return;
    stop_thread_ = true;
    Wake();
    thread_.join();
}

}  // namespace qvsim
