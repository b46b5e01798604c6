/*
 * Runs the client's connect against a qvsim in the test process, with each network pump step
 * turned into a short real wait and an equal advance of the fake clock. SetUp installs that step
 * before a test connects, and Start_Sim points the client at the port qvsim opened. Pump repeats
 * until the connect ends or raises the disconnect flag once the fault bound has passed.
 */
#include "connect_fixture.h"

#include <gtest/gtest.h>

#include <iostream>

#include "basecode/wakeup_event.h"
#include "engine/client_thread.h"
#include "network/connect.h"
#include "network/net_pump.h"
#include "network/packet_transport.h"
#include "sim_helpers.h"

ConnectFixture::ConnectFixture() {
    settings_ = "tx_queue_throttle=0\r\n";
    display_ = true;
}

void ConnectFixture::SetUp() {
    EngineSetupTest::SetUp();
    if (HasFatalFailure()) return;
    pump_.on_step = [this] { Pump(); };
    Set_Engine_Link(&pump_);
    Net_Set_State(NET_STATE_ONLINE);
    give_up_ = RealClock::now() + std::chrono::milliseconds(Fault_Bound_Ms);
}

void ConnectFixture::TearDown() {
    if (HasFailure()) std::cerr << "client log:\n" << Log();
    if (HasFailure() && sim_) std::cerr << "qvsim log:\n" << Sim_Log();
    if (sim_) sim_->Stop();
    EngineSetupTest::TearDown();
    // pump_ belongs to the fixture, so the engine must not keep its address. It stays linked until
    // the base tear-down is done.
    Set_Engine_Link(nullptr);
    sim_.reset();
}

void ConnectFixture::Pump() {
    // Time moves on the client's clock as the pump's wait would let it pass, and the
    // transport writes what became due.
    if (Event_Wait_For(Pass_Wait_Ms) == 1) Event_Reset();
    clock_.Advance_Ms(Pass_Wait_Ms);
    Net_Transport_Step();
    On_Pump();
    if (RealClock::now() > give_up_) User_Disconnect_Flag = true;
}

qvsim::SimOptions ConnectFixture::Sim_Options() {
    return Fast_Sim_Options(&lock_, &sim_log_);
}

void ConnectFixture::Start_Sim(const qvsim::SimOptions& options) {
    sim_ = std::make_unique<qvsim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(sim_->Open(&error)) << error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    Connect_Set_Server("127.0.0.1", sim_->Port());
}

std::string ConnectFixture::Sim_Log() {
    std::lock_guard<std::mutex> hold(lock_);
    return sim_log_;
}
