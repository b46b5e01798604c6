#include "connect_fixture.h"

#include <gtest/gtest.h>

#include <iostream>

#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzwinapi.h"
#include "encryption/session_cipher.h"
#include "engine/client_thread.h"
#include "engine/engine_hooks.h"
#include "network/connect.h"
#include "network/net_pump.h"
#include "network/packet_transport.h"
#include "network/receive_threads.h"
#include "network/session_block.h"
#include "network/udp_sockets.h"
#include "sim_helpers.h"

void ConnectFixture::SetUp() {
    ASSERT_EQ(CreateEVent(), 0);
    Logger_Init();
    Log_Open(false, nullptr);
    Ini_Bind_Buffer();
    Load_Settings("");
    Win_Create_Display_Mbx();
    Screen_Set_Last_Row(23);
    Screen_Set_Last_Col(79);
    Reset_Engine_Hooks();
    Reset_Net_Link_Hooks();
    Reset_Connect_Hooks();
    Set_Up_Hooks();
    if (HasFatalFailure()) return;
    Connect_Hooks().pump_step = [this] { Pump(); };
    Crypt_Set_Mode(CRYPT_MODE_OFF);
    Crypt_Clear_Blowfish_Keyed();
    ASSERT_EQ(Session_Block_Init(), 0);
    Net_Transport_Init();
    Net_Set_State(NET_STATE_ONLINE);
    Sync_Init();
    Set_Up_Session();
    if (HasFatalFailure()) return;
    Net_Sock_Reset_Drops();
    give_up_ = RealClock::now() + std::chrono::milliseconds(Fault_Bound_Ms);
}

void ConnectFixture::TearDown() {
    if (HasFailure()) std::cerr << "client log:\n" << home_.Read_File("quorvant.log");
    if (HasFailure() && sim_) std::cerr << "qvsim log:\n" << Sim_Log();
    if (sim_) sim_->Stop();
    Close_Extra_Sockets();
    Net_Close_Session();
    Net_Close_Connect();
    Receive_Set_Session_Socket(nullptr);
    Session_Block_Term();
    Tear_Down_Hooks();
    Win_Delete_Display_Mbx();
    Reset_Engine_Hooks();
    Reset_Net_Link_Hooks();
    Log_Close();
    Logger_Term();
    sim_.reset();
}

void ConnectFixture::Load_Settings(const std::string& lines) {
    home_.Write_File("quorvant.ini",
                     "[defaults]\r\nclient_session_port=0\r\nclient_query_port=0\r\n"
                     "tx_queue_throttle=0\r\n" +
                         lines);
    ASSERT_EQ(Config_Load_All(0), 0);
}

void ConnectFixture::Pump() {
    // Time moves on the client's clock as the wait passes, and the transport writes what
    // became due, as the network pump would.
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
