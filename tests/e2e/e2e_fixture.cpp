/*
 * Plays the client's side of a session against an in-process qvsim: it logs in, registers, then
 * pumps the network while answering the host's service requests. Login goes through the connect
 * socket, then the session socket, and ends by turning reliable mode on. Afterwards Run_Until and
 * Run_For repeat Pass, which receives, serves, probes and transmits on the test's own thread.
 * Records that find the send window full wait in waiting_ and leave in order. Start_Sim must come
 * before Login and Run_Scenario, which both use sim_.
 */
#include "e2e_fixture.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>

#include "basecode/wakeup_event.h"
#include "encryption/session_cipher.h"
#include "network/host_record.h"
#include "network/net_pump.h"
#include "network/packet_transport.h"
#include "network/session_block.h"
#include "network/session_link.h"
#include "network/udp_sockets.h"

namespace {

using RealClock = std::chrono::steady_clock;

// Wait on the wake-up event when a pass took nothing.
constexpr uint32_t Pass_Wait_Ms = 2;
// Login and registration go again after this long without an answer (lossy links).
constexpr auto Resend_Interval = std::chrono::milliseconds(50);
// The sync probe's period while sent data stays unacknowledged.
constexpr auto Probe_Interval = std::chrono::milliseconds(20);
// Bounds one Serve call, so a steady stream of requests cannot keep Pass from probing and
// transmitting.
constexpr int Requests_Per_Pass = 100;
// The key length that the clock service hands to the key expansion.
constexpr int Clock_Key_Length = 16;
// Counted in lines: the sink drops the oldest beyond this many, and a failing test prints only the
// last Sim_Log_Shown of them.
constexpr size_t Sim_Log_Keep = 200;
constexpr size_t Sim_Log_Shown = 40;

// qvsim's time-outs, short so that losses heal within a test.
constexpr int64_t Sim_Retransmit_Ms = 25;
constexpr int64_t Sim_Retransmit_Max_Ms = 100;
constexpr int64_t Sim_Ack_Delay_Ms = 5;
constexpr int64_t Sim_Ims_Interval_Ms = 10;

// Service numbers the stand-in service loop follows.
constexpr int Service_Clock = 18;
constexpr int Service_Options = 20;
constexpr int Service_Rekey = 47;
// These offsets count from the first byte of the whole request, head included, because Number_At
// reads from the start of the text.
constexpr size_t Options_Mode_Offset = 19;
constexpr size_t Clock_Hour_Offset = 21;
constexpr size_t Clock_Minute_Offset = 24;
constexpr size_t Clock_Second_Offset = 27;

// Gives -1 when the digits cannot be read, which Handle then takes as a request without a usable
// service number.
int Number_At(const std::string& text, size_t offset, size_t digits) {
    int value = -1;
    if (Record_Decimal_At(text.data(), text.size(), offset, digits, &value) != 0) return -1;
    return value;
}

// A record no longer than the head, or with another letter in the letter's place, keeps its text
// for the test to inspect but leaves the numbers at TakenRequest's defaults.
TakenRequest Parse_Request(const uint8_t* bytes, int length) {
    TakenRequest r;
    r.text.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    if (r.text.size() <= REQUEST_HEAD_BYTES || r.text[REQUEST_LETTER_OFFSET] != REQUEST_LETTER)
        return r;
    r.service = Number_At(r.text, REQUEST_SERVICE_OFFSET, REQUEST_SERVICE_DIGITS);
    r.scramble = Number_At(r.text, REQUEST_SCRAMBLE_OFFSET, 4);
    return r;
}

// Lets a bool function store its reason and return false in one statement; why may be null when
// the caller wants no reason.
bool Fail(std::string* why, const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
}

}  // namespace

E2eTest::E2eTest() {
    settings_ = "tx_queue_throttle=0\r\n";
}

void E2eTest::SetUp() {
    // Created before the engine's set-up and dropped after its tear-down, so the clock spans both.
    clock_ = std::make_unique<UnpacedClock>();
    EngineSetupTest::SetUp();
}

void E2eTest::TearDown() {
    if (HasFailure() && sim_) std::cerr << "qvsim log:\n" << Sim_Log_Tail();
    if (HasFailure()) {
        const std::string log = Log();
        // Keeps the last 6000 characters: a log of 10000 prints from offset 4000, a shorter one in
        // full.
        std::cerr << "client log tail:\n" << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    }
    // qvsim first: nothing arrives while the client closes.
    if (sim_) sim_->Stop();
    EngineSetupTest::TearDown();
    // Stopped above but destroyed only here, after the engine has closed its side.
    sim_.reset();
    clock_.reset();
}

qvsim::SimOptions E2eTest::Sim_Options() {
    qvsim::SimOptions options;
    options.timings.retransmit_timeout_ms = Sim_Retransmit_Ms;
    options.timings.retransmit_timeout_max_ms = Sim_Retransmit_Max_Ms;
    options.timings.ack_delay_ms = Sim_Ack_Delay_Ms;
    options.timings.ims_interval_ms = Sim_Ims_Interval_Ms;
    // The sink holds its own shared_ptr, so the lines and their lock live as long as qvsim can
    // still log, whatever happens to the fixture.
    std::shared_ptr<SimLogLines> log = sim_log_;
    options.log_sink = [log](const std::string& line) {
        // The sink and Sim_Log_Tail can run on different threads, so both take this lock before
        // touching the lines.
        std::lock_guard<std::mutex> hold(log->lock);
        if (log->lines.size() >= Sim_Log_Keep) log->lines.erase(log->lines.begin());
        log->lines.push_back(line);
    };
    return options;
}

void E2eTest::Start_Sim(const qvsim::SimOptions& options) {
    sim_ = std::make_unique<qvsim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(sim_->Open(&error)) << error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
}

std::string E2eTest::Sim_Log_Tail() const {
    std::lock_guard<std::mutex> hold(sim_log_->lock);
    const std::vector<std::string>& lines = sim_log_->lines;
    // With 200 lines kept this starts at 160; with 10 it starts at 0, and the check keeps the
    // unsigned subtraction from wrapping.
    const size_t first = lines.size() > Sim_Log_Shown ? lines.size() - Sim_Log_Shown : 0;
    std::string tail;
    for (size_t i = first; i < lines.size(); ++i) {
        tail += "  " + lines[i];
        // The two-space indent means tail is not empty here, even for an empty log line.
        if (tail.back() != '\n') tail += '\n';
    }
    return tail;
}

::testing::AssertionResult E2eTest::Run_Scenario(const std::string& text) {
    std::vector<std::string> errors;
    if (!sim_->Load_Scenario(text, &errors)) {
        std::string all;
        for (const std::string& e : errors)
            all += e + "\n";
        return ::testing::AssertionFailure() << "scenario refused:\n" << all;
    }
    // The client moves only inside Run_Until's passes, so the scenario's state is polled between
    // them.
    const auto ended = [this] {
        return sim_->Scenario_Result().state != qvsim::ScenarioState::Running;
    };
    if (!Run_Until(ended))
        return ::testing::AssertionFailure() << "scenario still running; " << Client_State();
    const qvsim::ScenarioResult result = sim_->Scenario_Result();
    if (result.state == qvsim::ScenarioState::Passed) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "scenario failed at line " << result.line << ": " << result.message;
}

std::string E2eTest::Client_State() const {
    const NetSequenceState q = Net_Get_Sequence_State();
    const NetStatistics n = Net_Get_Statistics();
    char text[320];
    // snprintf cuts the text to fit the buffer, so large counters can shorten the line but not
    // overrun it.
    std::snprintf(text, sizeof(text),
                  "client: cs=%04X ts=%04X oo=%04X locs=%04X ti=%d queued=%d waiting=%zu "
                  "taken=%zu snt=%u syn=%u rcv=%u rtx=%u dup=%u osq=%u txf=%u undecipherable=%u",
                  q.send_seq, q.sent_mark, q.peer_ack, q.recv_seq, q.unacked, q.queued,
                  waiting_.size(), requests_.size(), n.snt, n.syn, n.rcv, n.rtx, n.dup, n.osq,
                  n.txf, n.undecipherable);
    return text;
}

// ---- The client ----

bool E2eTest::Login(std::string* why) {
    // Two exchanges on two sockets: the login record brings the A1 answer with session id, address
    // and port, and the registration sent there brings A4. Reliable mode stays off throughout,
    // since Await_Answer's resend depends on it.
    if (Session_Link_Open_Connect(NET_ADDRESS_LOOPBACK, sim_->Port()) != 0)
        return Fail(why, "connect socket not opened");
    HostRecord record;
    LoginFields fields;
    fields.server_address = "127.0.0.1";
    fields.device_mac = "0011AABBCCDD";
    fields.device_type = "E2ETEST";
    fields.own_address = "127.0.0.1";
    if (Record_Format_Login(record.text, sizeof(record.text), &record.length, fields) != 0)
        return Fail(why, "login record not built");
    Net_Send_Data(record.text, static_cast<int>(record.length));
    std::string answer;
    const bool answered = Await_Answer("A1", &answer, why);
    // Read before the socket closes. The close comes before the check of answered, so a failed
    // login does not leave the connect socket open.
    Net_Get_Last_Source(&answer_address_, &answer_port_);
    Net_Close_Connect();
    if (!answered) return false;

    // Both are views into answer, which the registration's Await_Answer overwrites. They are
    // copied into strings before the loop for that reason.
    std::string_view id;
    std::string_view address;
    int port = 0;
    if (Record_Bytes_At(answer.data(), answer.size(), LOGIN_ANSWER_SESSION_OFFSET,
                        LOGIN_ANSWER_SESSION_BYTES, &id) != 0 ||
        Record_Bytes_At(answer.data(), answer.size(), LOGIN_ANSWER_ADDRESS_OFFSET,
                        LOGIN_ANSWER_ADDRESS_BYTES, &address) != 0 ||
        Record_Decimal_At(answer.data(), answer.size(), LOGIN_ANSWER_PORT_OFFSET,
                          LOGIN_ANSWER_PORT_BYTES, &port) != 0) {
        return Fail(why, "malformed answer |" + answer + "|");
    }
    session_id_ = std::string(id);
    std::string address_text(address);
    // Strips the field's trailing blanks. For a field of blanks alone, find_last_not_of gives
    // npos, npos + 1 is 0, and the whole text is erased.
    address_text.erase(address_text.find_last_not_of(' ') + 1);
    const uint32_t session_address = Net_Ip_From_Text(address_text.c_str());
    // The session socket takes the connect socket's port, so a late answer to a login sent
    // again (or doubled by the link) can reach it. Taken, that answer moves the numbering past
    // packet 0, where the registration's answer comes: the session starts over.
    const auto give_up = RealClock::now() + std::chrono::milliseconds(Fault_Bound_Ms);
    for (;;) {
        if (Session_Link_Open_Session(session_address, static_cast<uint16_t>(port)) != 0)
            return Fail(why, "session socket not opened");
        if (Record_Format_Activate(record.text, sizeof(record.text), &record.length,
                                   session_id_.c_str()) != 0)
            return Fail(why, "registration record not built");
        Net_Send_Data(record.text, static_cast<int>(record.length));
        bool login_answer = false;
        if (Await_Answer("A4", &answer, why, &login_answer)) break;
        // Only a login answer earns another round with a fresh socket; after other failures why
        // already holds the reason.
        if (!login_answer) return false;
        if (RealClock::now() > give_up)
            return Fail(why, "login answers kept coming before the A4 answer");
    }
    Net_Set_Reliable(1);
    // The probe's timer starts now, so time spent on the login does not count as a stall.
    probe_ack_ = Net_Get_Sequence_State().peer_ack;
    probe_since_ = RealClock::now();
    return true;
}

bool E2eTest::Await_Answer(const char* code, std::string* answer, std::string* why,
                           bool* login_answer) {
    // Each turn receives, transmits and takes at most one packet. The wanted code succeeds, a skip
    // record is passed over, and another record fails at once instead of being dropped, so a wrong
    // answer shows up in why rather than as a time-out.
    const auto give_up = RealClock::now() + std::chrono::milliseconds(Fault_Bound_Ms);
    auto resend = RealClock::now() + Resend_Interval;
    for (;;) {
        Net_Receive_All();
        Net_Transport_Step();
        uint8_t buffer[SESSION_REQUEST_BYTES];
        int length = 0;
        if (Net_Take_Packet(buffer, static_cast<int>(SESSION_REQUEST_TAKE), &length) > 0) {
            const std::string record(reinterpret_cast<const char*>(buffer),
                                     static_cast<size_t>(length));
            if (Record_Has_Code(record.data(), record.size(), RECORD_LOGIN_SKIP)) continue;
            // A lossy link can duplicate the login or take a resend, and each one gets its own
            // answer: one that comes late is not the registration's, and taking it has moved
            // the numbering past the registration's answer.
            if (login_answer != nullptr &&
                Record_Has_Code(record.data(), record.size(), RECORD_LOGIN_ANSWER)) {
                *login_answer = true;
                return Fail(why, std::string("a login answer came before ") + code);
            }
            if (Record_Has_Code(record.data(), record.size(), code)) {
                *answer = record;
                return true;
            }
            return Fail(why, std::string("waiting for ") + code + ", got |" + record + "|");
        }
        const auto now = RealClock::now();
        if (now > give_up) return Fail(why, std::string("no ") + code + " answer");
        // send_seq is one past the packet sent last, so send_seq - 1 names it; the cast wraps 0 to
        // 0xFFFF.
        if (now >= resend) {
            // The same packet again (reliable is off: it leaves at once), so a duplicate
            // never shifts the peer's numbering.
            Net_Transmit(static_cast<uint16_t>(Net_Get_Sequence_State().send_seq - 1));
            resend = now + Resend_Interval;
        }
        if (Event_Wait_For(Pass_Wait_Ms) == 1) Event_Reset();
    }
}

// The order matters: receiving first gives Serve its packets, and transmitting last lets replies
// and probes leave in the same pass. A pass that took a request skips the wait, as more may be
// queued.
void E2eTest::Pass() {
    Net_Receive_All();
    const bool took = Serve();
    Probe();
    Net_Transport_Step();
    if (!took && Event_Wait_For(Pass_Wait_Ms) == 1) Event_Reset();
}

bool E2eTest::Run_Until(const std::function<bool()>& done, int bound_ms) {
    const auto give_up = RealClock::now() + std::chrono::milliseconds(bound_ms);
    // The condition is tested before the bound, so one that already holds needs no pass, and one
    // met by the last pass still counts even if the time ran out during it.
    while (!done()) {
        if (RealClock::now() > give_up) return false;
        Pass();
    }
    return true;
}

void E2eTest::Run_For(int ms) {
    const auto until = RealClock::now() + std::chrono::milliseconds(ms);
    // The time is checked between passes, so the last one may run slightly past ms.
    while (RealClock::now() < until)
        Pass();
}

namespace {

bool Window_Has_Room() {
    // Strictly below the limit: with a limit of 4, three unacknowledged packets leave room for one
    // more and four leave none.
    return Net_Get_Sequence_State().unacked < Net_Get_Tx_Limit();
}

}  // namespace

int E2eTest::Send_Record(const std::string& record) {
    // A record also queues when others already wait, even if the window has room again; otherwise
    // it would overtake them. The return is 0 for a queued record and Net_Send_Msg's own result
    // for one sent now.
    if (!waiting_.empty() || !Window_Has_Room()) {
        waiting_.push_back(record);
        return 0;
    }
    return Net_Send_Msg(record.data(), static_cast<int>(record.size()));
}

void E2eTest::Send_Waiting() {
    // The window is checked again for each record, because every send can use up the last place.
    while (!waiting_.empty() && Window_Has_Room()) {
        const std::string record = std::move(waiting_.front());
        waiting_.pop_front();
        Net_Send_Msg(record.data(), static_cast<int>(record.size()));
    }
}

int E2eTest::Reply(const TakenRequest& request, const std::string& tail) {
    // The reply reuses the request's head with only the letter changed, so service number and
    // scramble digits go back as they came; tail replaces the request's fields.
    std::string reply = request.text.substr(0, REQUEST_HEAD_BYTES);
    reply[REQUEST_LETTER_OFFSET] = REPLY_LETTER;
    return Send_Record(reply + tail);
}

bool E2eTest::Serve() {
    bool took = false;
    for (int i = 0; i < Requests_Per_Pass; ++i) {
        // Runs before each take, so held records go out ahead of the next request's reply, and
        // also when no request has come.
        Send_Waiting();
        uint8_t buffer[SESSION_REQUEST_BYTES];
        int length = 0;
        if (Net_Take_Packet(buffer, static_cast<int>(SESSION_REQUEST_TAKE), &length) <= 0) break;
        took = true;
        requests_.push_back(Parse_Request(buffer, length));
        // Handle gets a reference into requests_, so an on_request_ handler must not clear that
        // list while it still reads the request.
        Handle(requests_.back());
    }
    return took;
}

void E2eTest::Handle(const TakenRequest& request) {
    const std::string& text = request.text;
    switch (request.service) {
        case -1:
            return;
        case Service_Options:
            // Like the client's defaults, the cipher services send no reply.
            Crypt_Set_Mode(Number_At(text, Options_Mode_Offset, 1));
            return;
        case Service_Clock: {
            // The key is the time of day in seconds: 01:02:03 gives 3600 + 120 + 3 = 3723.
            const int seconds = Number_At(text, Clock_Hour_Offset, 2) * 3600 +
                                Number_At(text, Clock_Minute_Offset, 2) * 60 +
                                Number_At(text, Clock_Second_Offset, 2);
            Crypt_Set_Key(seconds, Clock_Key_Length);
            return;
        }
        case Service_Rekey: {
            std::string key = text.substr(REQUEST_FIELDS_OFFSET);
            // One closing '~' ends the field and is not part of the key: "abc~" gives the key
            // "abc".
            if (!key.empty() && key.back() == '~') key.pop_back();
            // The status goes back in at least two digits, so 0 is answered as "~00~".
            const int status =
                Crypt_Blowfish_Rekey(reinterpret_cast<const uint8_t*>(key.data()), key.size());
            char tail[16];
            std::snprintf(tail, sizeof(tail), "~%02d~", status);
            Reply(request, tail);
            return;
        }
        default:
            // A handler takes over the answer completely: once it is set, nothing is sent here on
            // its behalf. Without one, the request gets the plain "~00~" reply.
            if (on_request_) {
                on_request_(request);
            } else {
                Reply(request, "~00~");
            }
    }
}

void E2eTest::Probe() {
    if (Net_Get_Reliable() == 0) return;
    const NetSequenceState s = Net_Get_Sequence_State();
    const auto now = RealClock::now();
    // Nothing outstanding, or an acknowledgement that moved, counts as progress and restarts the
    // timer. With two packets out and peer_ack unchanged, the first probe goes after 20 ms.
    if (s.unacked == 0 || s.peer_ack != probe_ack_) {
        probe_ack_ = s.peer_ack;
        probe_since_ = now;
        return;
    }
    if (now - probe_since_ < Probe_Interval) return;
    Net_Send_Syn();
    // Restarted after a probe too, so a lasting stall sends one per interval rather than one per
    // pass.
    probe_since_ = now;
}
