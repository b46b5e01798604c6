// Fixture for end-to-end tests that log in to an in-process qvsim with the client's own
// Connect_Host: the engine set-up with a display, a fake screen and no transmit throttle, and
// an engine link that lets each network pump step move the fake clock instead of sleeping and
// ends the connect at the fault bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "simulator.h"
#include "support/engine_setup.h"
#include "support/fake_clock.h"
#include "support/fake_screen.h"
#include "support/fault_bound.h"
#include "support/pump_step_link.h"
#include "support/recording_window_port.h"

using RealClock = std::chrono::steady_clock;

// The wait of one pump step or client pass when nothing wakes it.
constexpr uint32_t Pass_Wait_Ms = 1;

class ConnectFixture : public EngineSetupTest {
  protected:
    ConnectFixture();
    void SetUp() override;
    // qvsim stops before the engine's tear-down closes the sockets.
    void TearDown() override;

    // Within each pump step, after its real wait.
    virtual void On_Pump() {}

    // The end of each pump step in place of its sleep: a short real wait, and the fault
    // bound, which ends the connect as a user abort would.
    void Pump();

    // Short qvsim time-outs, its log kept for a failing test.
    qvsim::SimOptions Sim_Options();
    // qvsim on its own thread, and the client pointed at it.
    void Start_Sim(const qvsim::SimOptions& options);
    std::string Sim_Log();

    FakeClock clock_;
    PumpStepLink pump_;
    RecordingWindowPort port_;
    FakeScreen screen_{port_};
    std::unique_ptr<qvsim::Simulator> sim_;
    RealClock::time_point give_up_;
    // Guards what qvsim's thread and the client's observers write.
    std::mutex lock_;
    std::string sim_log_;
};
