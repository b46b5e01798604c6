// Fixture for end-to-end tests that log in to an in-process qvsim with the client's own
// Connect_Host: mailboxes, log, settings, display, session block and transport set up around
// each test, and torn down in the reverse order.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "simulator.h"
#include "support/fake_clock.h"
#include "support/fake_screen.h"
#include "support/fresh_mailboxes.h"
#include "support/recording_window_port.h"
#include "support/test_home.h"

using RealClock = std::chrono::steady_clock;

// Real-time bound of every wait; reached only on a fault.
constexpr int Fault_Bound_Ms = 8000;
// The wait of one pump step or client pass when nothing wakes it.
constexpr uint32_t Pass_Wait_Ms = 1;

class ConnectFixture : public QvTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // What a derived fixture adds; each runs where its place in the order needs it.
    // After the shared hooks are reset, before the pump step is hooked in.
    virtual void Set_Up_Hooks() {}
    // After the session block and the transport.
    virtual void Set_Up_Session() {}
    // After qvsim stops, before the session and connect sockets close.
    virtual void Close_Extra_Sockets() {}
    // After the session block ends, before the display mailbox goes.
    virtual void Tear_Down_Hooks() {}
    // Within each pump step, after its real wait.
    virtual void On_Pump() {}

    // quorvant.ini with ephemeral ports and no throttle, then `lines`; loaded at once.
    void Load_Settings(const std::string& lines);

    // One pump step: a short real wait, and the fault bound, which ends the connect as a
    // user abort would.
    void Pump();

    // Short qvsim time-outs, its log kept for a failing test.
    qvsim::SimOptions Sim_Options();
    // qvsim on its own thread, and the client pointed at it.
    void Start_Sim(const qvsim::SimOptions& options);
    std::string Sim_Log();

    std::string Log() const { return home_.Read_File("quorvant.log"); }
    bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }

    FreshMailboxes mailboxes_;
    FakeClock clock_;
    RecordingWindowPort port_;
    FakeScreen screen_{port_};
    std::unique_ptr<qvsim::Simulator> sim_;
    RealClock::time_point give_up_;
    // Guards what qvsim's thread and the client's hooks write.
    std::mutex lock_;
    std::string sim_log_;
};
