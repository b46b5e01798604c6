// End-to-end fixture: the client's engine (settings, session block, packet transport) against
// an in-process qvsim, both on 127.0.0.1 with ephemeral ports; qvsim runs on its own thread.
//
// The modules above the transport are not written yet, so the fixture stands in for them
// with the least a session needs:
// - a login: "A0" to the connect port until "A1" names the session server, then "A3" there
//   until "A4"; through a lossy link the same packet is sent again;
// - a service loop: takes every request, follows the cipher services (20 mode, 18 key seed,
//   47 new Blowfish key) and answers the rest; a record that the transmit window cannot
//   take yet waits, in order, instead of being refused as "txbuf full";
// - a sync probe: a SYN when sent data stays unacknowledged (the immediate-sync answers are
//   the real sync manager's).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "simulator.h"
#include "support/engine_setup.h"
#include "support/fault_bound.h"

// The system clock without the transport's pacing: its sleeps return at once. Those 1 ms
// pauses per datagram only cost time here, and under a loaded machine each one can cost a
// whole time slice.
class UnpacedClock final : public Clock {
  public:
    UnpacedClock() { Platform_Set_Clock(this); }
    ~UnpacedClock() override { Platform_Set_Clock(nullptr); }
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

// One record as the client's service loop took it.
struct TakenRequest {
    int service = -1;   // -1: not a service request
    int scramble = -1;  // the head's scramble value (mode 1 field scramble)
    std::string text;   // the record, the payload cipher already removed
};

class E2eTest : public EngineSetupTest {
  protected:
    E2eTest();
    void SetUp() override;
    // qvsim stops before the engine's tear-down closes the sockets.
    void TearDown() override;

    // qvsim with short time-outs, its log kept for failure messages.
    qvsim::SimOptions Sim_Options();
    // Opens qvsim and runs it on its own thread.
    void Start_Sim(const qvsim::SimOptions& options);
    // Loads a scenario and serves until it ends; its failure and qvsim's log otherwise.
    ::testing::AssertionResult Run_Scenario(const std::string& text);
    // The end of qvsim's log, for failure messages.
    std::string Sim_Log_Tail() const;
    // The client's sequence state and counters in one line, for failure messages.
    std::string Client_State() const;

    // ---- The client ----

    // The login sequence; false with the reason in *why.
    bool Login(std::string* why);
    // One pass of the client: a transport step, the service loop, the sync probe, and a
    // short wait on the wake-up event when nothing was taken.
    void Pass();
    // Passes until done() holds (true) or bound_ms of real time pass (false).
    bool Run_Until(const std::function<bool()>& done, int bound_ms = Fault_Bound_Ms);
    // Passes for ms of real time.
    void Run_For(int ms);

    // Queues a record and transmits it at once, as a service reply is sent, or keeps it
    // for the next pass while the window is full or earlier records wait. The transport's
    // code, or 0 when kept.
    int Send_Record(const std::string& record);
    // The request's nine-byte head with the reply letter, then tail.
    int Reply(const TakenRequest& request, const std::string& tail);

    // Answers each service request other than 18, 20 and 47; unset: the reply "~00~".
    std::function<void(const TakenRequest&)> on_request_;
    std::vector<TakenRequest> requests_;  // every record taken, in order
    std::string session_id_;              // from "A1"
    uint32_t answer_address_ = 0;         // source of "A1", network byte order
    uint16_t answer_port_ = 0;

    std::unique_ptr<qvsim::Simulator> sim_;

  private:
    struct SimLogLines {
        std::mutex lock;
        std::vector<std::string> lines;  // the newest Sim_Log_Keep lines
    };

    // The answer with code, resending the last packet while none comes. With login_answer
    // given, a login's answer taken first ends the wait (false) and sets *login_answer.
    bool Await_Answer(const char* code, std::string* answer, std::string* why,
                      bool* login_answer = nullptr);
    // Takes and handles requests; true when one was taken.
    bool Serve();
    void Handle(const TakenRequest& request);
    void Probe();
    // Sends the records that waited for the window, oldest first, while it has room.
    void Send_Waiting();

    std::unique_ptr<UnpacedClock> clock_;
    std::deque<std::string> waiting_;  // records for the window, oldest first
    std::shared_ptr<SimLogLines> sim_log_ = std::make_shared<SimLogLines>();
    uint16_t probe_ack_ = 0;  // the acknowledgement the probe timer last saw move
    std::chrono::steady_clock::time_point probe_since_{};
};
