// The scripting half of the simulator: service requests, cipher changes, the link switches,
// the session's end and the scenario runner.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "simulator.h"

namespace qvsim {

namespace {

// Unmatched records quoted in the message of a failed expect.
constexpr size_t Failure_Records_Quoted = 3;
// The request that hands the client a Blowfish key of the server's own.
constexpr std::string_view Key_Request_Number = "47";

}  // namespace

// Parses into a local before taking the lock, so a text with errors leaves the current scenario
// and its result untouched. Records already received are kept and still count: an unconsumed one
// from before the load can satisfy an expect of the new scenario.
bool Simulator::Load_Scenario(std::string_view text, std::vector<std::string>* errors) {
    Scenario scenario;
    if (!Parse_Scenario(text, &scenario, errors)) return false;
    {
        std::lock_guard lock(mutex_);
        scenario_ = std::move(scenario);
        result_ = ScenarioResult{ScenarioState::Running, 0, ""};
        pc_ = 0;
        // Cleared so that the first command starts its own clock instead of inheriting the
        // deadline of whatever the old scenario was waiting for.
        command_started_ = false;
        timeout_ms_ = Scenario_Timeout_Default_Ms;
    }
    Wake();
    return true;
}

bool Simulator::Load_Scenario_File(const std::string& path, std::vector<std::string>* errors) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errors->assign(1, "cannot read " + path + ": " + std::strerror(errno));
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return Load_Scenario(text.str(), errors);
}

ScenarioResult Simulator::Scenario_Result() const {
    std::lock_guard lock(mutex_);
    return result_;
}

// The wait releases the mutex while it sleeps, so steps can go on, and Finish_Scenario wakes it.
// Loading sets the state to Running, so a wait begun after a load cannot return on the result of
// an earlier scenario. Returns false if the time runs out first.
bool Simulator::Wait_Scenario_Done(int64_t timeout_ms) {
    std::unique_lock lock(mutex_);
    return scenario_done_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] {
        return result_.state == ScenarioState::Passed || result_.state == ScenarioState::Failed;
    });
}

bool Simulator::Send_Service(const ServiceRequest& request, std::string* error) {
    bool ok;
    {
        std::lock_guard lock(mutex_);
        ok = Send_Service_Locked(request, Script_Now_Locked(), error);
    }
    // Queueing may have armed a retransmit deadline earlier than the one the loop is sleeping
    // towards. The lock is released first, so that a woken loop can take it at once.
    Wake();
    return ok;
}

// Needs no Wake: a cipher change sends nothing and sets no deadline, it only affects later
// requests and the reading of later records.
bool Simulator::Set_Cipher(int mode, bool with_key, int32_t seed, int key_length,
                           std::string* error) {
    std::lock_guard lock(mutex_);
    return Set_Cipher_Locked(mode, with_key, seed, key_length, error);
}

bool Simulator::Rekey(std::string_view key_text, std::string* error) {
    std::lock_guard lock(mutex_);
    return Rekey_Locked(key_text, error);
}

void Simulator::Set_Link_Down(bool down) {
    std::lock_guard lock(mutex_);
    Set_Link_Down_Locked(down);
}

void Simulator::Set_Link(const LinkOptions& link) {
    std::lock_guard lock(mutex_);
    options_.link = link;
    link_in_ = std::make_unique<LossyLink>(options_.link, 1);
    link_out_ = std::make_unique<LossyLink>(options_.link, 2);
    link_in_->Set_Down(link_down_);
    link_out_->Set_Down(link_down_);
}

void Simulator::Set_Link_Mute(bool mute) {
    std::lock_guard lock(mutex_);
    Set_Link_Mute_Locked(mute);
}

bool Simulator::Send_Ims(std::string* error) {
    bool ok;
    {
        std::lock_guard lock(mutex_);
        ok = Send_Ims_Locked(Script_Now_Locked(), error);
    }
    Wake();
    return ok;
}

void Simulator::End_Session() {
    std::lock_guard lock(mutex_);
    End_Session_Locked();
}

void Simulator::Set_Query_Answer(QueryAnswer answer) {
    std::lock_guard lock(mutex_);
    options_.query = answer;
}

std::string Simulator::Last_Request() const {
    std::lock_guard lock(mutex_);
    return last_request_;
}

std::vector<ReceivedRecord> Simulator::Records() const {
    std::lock_guard lock(mutex_);
    return std::vector<ReceivedRecord>(records_.begin(), records_.end());
}

std::optional<LoginRecord> Simulator::Last_Login() const {
    std::lock_guard lock(mutex_);
    return last_login_;
}

bool Simulator::Session_Running() const {
    std::lock_guard lock(mutex_);
    return session_running_;
}

std::string Simulator::Session_Id() const {
    std::lock_guard lock(mutex_);
    return session_id_;
}

// The transport figures are read from the live transport. Once End_Session has dropped it, these
// fields keep what stats_ holds, and client_port is filled in only while a session runs.
SimStats Simulator::Stats() const {
    std::lock_guard lock(mutex_);
    SimStats s = stats_;
    if (transport_) {
        s.transport = transport_->Stats();
        s.outstanding = transport_->Outstanding();
        s.last_cs = transport_->Last_Queued();
    }
    if (session_running_) s.client_port = ntohs(endpoint_.sin_port);
    s.replies_awaited = awaited_heads_.size();
    s.link_in = link_in_->Stats();
    s.link_out = link_out_->Stats();
    return s;
}

// Builds the record, applies the payload cipher if one is on, and hands the result to the
// transport. The bookkeeping (last_request_, awaited_heads_, requests_sent_) changes only after
// the transport has accepted the packet, so a refused request is never waited for. Its draws from
// generator_ are used up all the same.
bool Simulator::Send_Service_Locked(const ServiceRequest& request, int64_t now_ms,
                                    std::string* error) {
    if (!session_running_ || !transport_) {
        *error = "no session to send on";
        return false;
    }
    if (request.number < 0 || request.number > Service_Number_Max) {
        *error = "service number " + std::to_string(request.number) + " is not 0..99";
        return false;
    }
    // Cycles through the alphabet: request 0 gets 'a', request 25 'z', request 26 'a' again. The
    // count runs over accepted requests only.
    const char opaque = static_cast<char>('a' + requests_sent_ % 26);
    const int scramble_value = generator_.Next(1, 255);
    const CipherState& cipher = Current_Cipher();
    std::string record = Build_Request(request, opaque, scramble_value, cipher);
    std::vector<uint8_t> payload(record.begin(), record.end());
    // Only the payload copy is encrypted. The record itself stays readable, because Reply_Head and
    // Unknown_Echo work from last_request_. Mode 2 without a key sends the record without this
    // step.
    if (cipher.mode == 2 && cipher.blowfish_keyed) {
        payload = Encrypt_Payload(payload, static_cast<uint8_t>(generator_.Next(1, 255)),
                                  cipher.key, cipher.blowfish);
    }
    // Measured after encryption, since these are the bytes that go into the packet. Queue refuses
    // an oversized payload too, but with the same false as for a full outbox; checking here first
    // means a refusal below can only mean a full one.
    if (payload.size() > Max_Payload_Bytes) {
        *error =
            "request of " + std::to_string(payload.size()) + " bytes does not fit in one packet";
        return false;
    }
    if (!transport_->Queue(std::move(payload), now_ms)) {
        *error = "too many requests waiting for the client";
        return false;
    }
    log_.Debug("request |%s|", Printable(record, 120).c_str());
    // The head has to be copied before the record is moved into last_request_.
    if (options_.expect_replies) awaited_heads_.push_back(record.substr(0, Request_Head_Bytes));
    last_request_ = std::move(record);
    ++requests_sent_;
    return true;
}

bool Simulator::Set_Cipher_Locked(int mode, bool with_key, int32_t seed, int key_length,
                                  std::string* error) {
    if (!session_running_ || !transport_) {
        *error = "no session: each session starts in mode 0";
        return false;
    }
    if (mode < 0 || mode > 2) {
        *error = "cipher mode " + std::to_string(mode) + " is not 0, 1 or 2";
        return false;
    }
    // Starts from a copy of the current state, so a change without a key keeps the earlier key,
    // and a refused change leaves epochs_ as it was.
    CipherState next = Current_Cipher();
    next.mode = mode;
    if (with_key) {
        if (key_length < 1) {
            *error = "a key needs a length of at least 1";
            return false;
        }
        if (mode == 0) {
            // The client seeds and sets the length but draws no key bytes in mode 0.
            generator_.Seed(seed);
            // A length up to Session_Key_Max_Bytes - 1 is taken as it is; anything from
            // Session_Key_Max_Bytes up becomes exactly that maximum. The key bytes already in the
            // state stay.
            next.key.length =
                key_length > Session_Key_Max_Bytes - 1 ? Session_Key_Max_Bytes : key_length;
        } else {
            Expand_Key(generator_, seed, key_length, &next.key);
        }
        // The Blowfish key comes from the bytes just expanded, so this must follow Expand_Key. It
        // stays in the copied state through later changes: going to mode 0 and back to mode 2
        // without a key uses it again.
        if (mode == 2) {
            next.blowfish.Set_Key(std::span<const uint8_t>(next.key.bytes.data(),
                                                           static_cast<size_t>(next.key.length)));
            next.blowfish_keyed = true;
        }
    }
    // An earlier key is enough here, because its length was copied along with the state. Mode 2
    // has no such check and is accepted without a key.
    if (mode == 1 && next.key.length == 0) {
        *error = "mode 1 needs a key (mode 1 key SEED LENGTH)";
        return false;
    }
    // The boundary is the last packet queued before the change. If that was 0012, a client record
    // with locs 0011 is still read with the earlier cipher and one with locs 0012 with the new
    // one. The empty head means that the sequence number alone decides.
    epochs_.push_back(CipherEpoch{transport_->Last_Queued(), next, {}});
    // Drops the oldest epoch. The one just added stays at the back, so the list cannot become
    // empty and Current_Cipher stays valid.
    if (epochs_.size() > Cipher_Epochs_Max) epochs_.erase(epochs_.begin());
    log_.Info("cipher mode %d%s from request %04X on", mode, with_key ? " with a new key" : "",
              transport_->Last_Queued());
    return true;
}

// Changes the Blowfish key alone: the mode and the session key are carried over from the current
// state. Here the key is the text's own bytes, where Set_Cipher_Locked uses bytes expanded from a
// seed.
bool Simulator::Rekey_Locked(std::string_view key_text, std::string* error) {
    if (!session_running_ || !transport_) {
        *error = "no session";
        return false;
    }
    const CipherState& current = Current_Cipher();
    if (current.mode != 2 || !current.blowfish_keyed) {
        *error = "rekey needs mode 2 with a key";
        return false;
    }
    CipherState next = current;
    if (!next.blowfish.Set_Key(std::span<const uint8_t>(
            reinterpret_cast<const uint8_t*>(key_text.data()), key_text.size()))) {
        *error = "rekey needs a key text";
        return false;
    }
    // Right after the key request itself, the client switches when it handles that request.
    std::string awaited;
    // The two characters at offset 7 are the service number. If the last request was number 47,
    // the epoch carries the head of its reply, and client records keep the earlier key until that
    // reply comes. After any other request the head stays empty and the change counts from the
    // last queued packet. So a rekey has to follow its key request directly, with no other request
    // between them.
    if (last_request_.size() > Request_Head_Bytes &&
        last_request_.compare(7, 2, Key_Request_Number) == 0)
        awaited = Reply_Head(last_request_);
    epochs_.push_back(CipherEpoch{transport_->Last_Queued(), next, awaited});
    if (epochs_.size() > Cipher_Epochs_Max) epochs_.erase(epochs_.begin());
    log_.Info("new Blowfish key from request %04X on", transport_->Last_Queued());
    return true;
}

void Simulator::Set_Link_Down_Locked(bool down) {
    link_down_ = down;
    link_in_->Set_Down(down);
    // Our sending side has two reasons to be down, and both switches combine them: restoring the
    // link while it is muted leaves it down, and so does unmuting it while the link is dropped.
    link_out_->Set_Down(down || link_muted_);
    log_.Info("link %s", down ? "down" : "up");
}

void Simulator::Set_Link_Mute_Locked(bool mute) {
    link_muted_ = mute;
    // A link that is down drops what is handed in and what waits, so nothing is held back.
    link_out_->Set_Down(mute || link_down_);
    log_.Info("link %s", mute ? "muted" : "unmuted");
}

bool Simulator::Send_Ims_Locked(int64_t now_ms, std::string* error) {
    if (!session_running_ || !transport_) {
        *error = "no session";
        return false;
    }
    transport_->Send_Ims(now_ms);
    return true;
}

// Leaves records_, last_request_ and epochs_ alone, so a scenario can still match records that
// came before the end. Requests, cipher changes and immediate syncs are refused from here on, as
// they test session_running_.
void Simulator::End_Session_Locked() {
    if (!session_running_) return;
    log_.Info("session %s ended", session_id_.c_str());
    // The id is the key to erase, so this has to come before session_id_ is cleared.
    known_sessions_.erase(session_id_);
    session_running_ = false;
    session_id_.clear();
    // Its transport goes too: nothing more is sent to the old endpoint.
    transport_.reset();
}

// Records passed over stay available, so expects need not follow the order of arrival: with A and
// then B received, an expect for B followed by one for A succeeds twice. A consumed record is not
// matched again.
bool Simulator::Take_Record(const std::function<bool(const ReceivedRecord&)>& match) {
    for (ReceivedRecord& r : records_) {
        if (!r.consumed && match(r)) {
            r.consumed = true;
            return true;
        }
    }
    return false;
}

// Runs under mutex_, so a waiter woken here sees the complete result. Leaving the Running state is
// also what stops Run_Scenario.
void Simulator::Finish_Scenario(ScenarioState state, int line, const std::string& message) {
    result_ = ScenarioResult{state, line, message};
    if (state == ScenarioState::Passed) {
        log_.Info("scenario passed");
    } else {
        log_.Info("scenario failed at line %d: %s", line, message.c_str());
    }
    scenario_done_.notify_all();
}

// Runs commands one after another until one has to wait, and returns the time at which that one
// gives up. A waiting command is run again from its beginning on the next call; pc_ moves on only
// when it reports that it is done.
int64_t Simulator::Run_Scenario(int64_t now_ms) {
    while (result_.state == ScenarioState::Running) {
        if (pc_ >= scenario_.commands.size()) {
            // The end: everything we sent must have reached the client.
            const int last_line = scenario_.commands.empty() ? 0 : scenario_.commands.back().line;
            // The end check borrows the clock of the commands: command_started_ was cleared after
            // the last one, so the deadline is set once, on the first visit.
            if (!command_started_) {
                command_started_ = true;
                command_deadline_ms_ = now_ms + timeout_ms_;
            }
            // Without a transport nothing can be outstanding, so a scenario that ends its session
            // passes here.
            if (!transport_ || transport_->Outstanding() == 0) {
                Finish_Scenario(ScenarioState::Passed, last_line, "");
            } else if (now_ms >= command_deadline_ms_) {
                Finish_Scenario(ScenarioState::Failed, last_line,
                                std::to_string(transport_->Outstanding()) +
                                    " requests not acknowledged by the end");
            } else {
                return command_deadline_ms_;
            }
            break;
        }
        int64_t wake = No_Deadline;
        // False also covers failure. After a time-out, wake is then a deadline already reached;
        // the next call finds the state no longer Running and returns No_Deadline.
        if (!Run_Command(scenario_.commands[pc_], now_ms, &wake)) return wake;
        ++pc_;
        // The next command must set a deadline of its own.
        command_started_ = false;
    }
    return No_Deadline;
}

// True when the command is done; false while it waits (wake set) or when it failed the
// scenario.
bool Simulator::Run_Command(const ScenarioCommand& c, int64_t now_ms, int64_t* wake_ms) {
    auto fail = [&](const std::string& message) {
        Finish_Scenario(ScenarioState::Failed, c.line, message);
        return false;
    };
    // Starts the command's clock on its first run; true once its time is up.
    auto timed_out = [&](int64_t limit_ms) {
        // The deadline is fixed on the first run and does not move. A wait of 500 ms first run at
        // 1000 gives 1500: a run at 1200 returns false with wake 1500, and a run at 1500 returns
        // true.
        if (!command_started_) {
            command_started_ = true;
            command_deadline_ms_ = now_ms + limit_ms;
        }
        *wake_ms = command_deadline_ms_;
        return now_ms >= command_deadline_ms_;
    };
    // Quotes the newest unconsumed records first, at most three. With A and then B left over it
    // gives " (unmatched: |B|, |A|)".
    auto unmatched = [&]() {
        std::string quoted;
        size_t n = 0;
        for (auto it = records_.rbegin(); it != records_.rend() && n < Failure_Records_Quoted;
             ++it) {
            if (it->consumed) continue;
            quoted += (n++ ? ", |" : " (unmatched: |") + Printable(it->plain, 60) + "|";
        }
        return n ? quoted + ")" : std::string(" (nothing unmatched received)");
    };
    std::string error;
    switch (c.op) {
        case ScenarioOp::Login:
            if (session_running_) return true;
            // The clock is looked at only after the condition itself, here and in the expect and
            // reply cases, so something that arrives by the very step of the deadline still
            // counts.
            if (timed_out(timeout_ms_)) {
                return fail("no client registered a session within " + std::to_string(timeout_ms_) +
                            " ms");
            }
            return false;
        case ScenarioOp::Send:
            if (!Send_Service_Locked(c.request, now_ms, &error)) return fail("send: " + error);
            return true;
        case ScenarioOp::Expect:
            // Matches the record with the client's scramble undone, whereas the two reply cases
            // compare the raw record.
            if (Take_Record([&](const ReceivedRecord& r) { return c.pattern.Matches(r.plain); })) {
                return true;
            }
            if (timed_out(timeout_ms_)) {
                return fail("no record matched |" + c.pattern.Source() + "| within " +
                            std::to_string(timeout_ms_) + " ms" + unmatched());
            }
            return false;
        case ScenarioOp::Reply: {
            // Worked out anew on each run from the last request, so a request sent by direct
            // scripting during the wait changes which reply is accepted. The head must agree
            // exactly; the pattern applies only to what follows it.
            const std::string head = Reply_Head(last_request_);
            if (Take_Record([&](const ReceivedRecord& r) {
                    return r.raw.size() >= head.size() &&
                           r.raw.compare(0, head.size(), head) == 0 &&
                           c.pattern.Matches(std::string_view(r.raw).substr(head.size()));
                })) {
                return true;
            }
            if (timed_out(timeout_ms_)) {
                return fail("no reply |" + Printable(head) + c.pattern.Source() + "| within " +
                            std::to_string(timeout_ms_) + " ms" + unmatched());
            }
            return false;
        }
        case ScenarioOp::Reply_Unknown: {
            const std::string echo = Unknown_Echo(last_request_);
            // The whole record has to equal the echo, so a longer record that merely starts with
            // it does not count.
            if (Take_Record([&](const ReceivedRecord& r) { return r.raw == echo; })) return true;
            if (timed_out(timeout_ms_)) {
                return fail("no echo |" + Printable(echo) + "| within " +
                            std::to_string(timeout_ms_) + " ms" + unmatched());
            }
            return false;
        }
        case ScenarioOp::Wait:
            // Here running out of time is success, so the result is returned as it is and not
            // turned into a failure.
            return timed_out(c.ms);
        case ScenarioOp::Timeout:
            // Holds for the commands after this one and for the final check, until another timeout
            // line or a new load sets it again.
            timeout_ms_ = c.ms;
            return true;
        case ScenarioOp::Drop_Link:
        case ScenarioOp::Restore_Link:
            Set_Link_Down_Locked(c.op == ScenarioOp::Drop_Link);
            return true;
        case ScenarioOp::Mode:
            if (!Set_Cipher_Locked(c.mode, c.has_key, c.seed, c.key_length, &error)) {
                return fail("mode: " + error);
            }
            return true;
        case ScenarioOp::Rekey:
            if (!Rekey_Locked(c.text, &error)) return fail("rekey: " + error);
            return true;
        case ScenarioOp::Query_Answer:
            // Written to the options, so the answer outlives the scenario; loading another one
            // does not set it back.
            options_.query = c.answer;
            return true;
        case ScenarioOp::Mute_Link:
        case ScenarioOp::Unmute_Link:
            Set_Link_Mute_Locked(c.op == ScenarioOp::Mute_Link);
            return true;
        case ScenarioOp::Ims:
            if (!Send_Ims_Locked(now_ms, &error)) return fail("ims: " + error);
            return true;
        case ScenarioOp::End_Session:
            // Does nothing without a session and still counts as done, unlike send, mode, rekey
            // and ims, which fail the scenario in that case.
            End_Session_Locked();
            return true;
    }
    // Each case above returns, so only an op without a case gets here.
    return fail("unknown command");
}

}  // namespace qvsim
