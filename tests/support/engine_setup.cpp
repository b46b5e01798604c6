/*
 * Builds the process-wide state for one session test and takes it down again, with virtual hooks
 * at fixed points for derived fixtures. A fatal failure ends SetUp where it stands, and GoogleTest
 * still runs TearDown, so the closing calls must cope with a half-built state.
 */
#include "support/engine_setup.h"

#include <gtest/gtest.h>

#include "basecode/config_load.h"
#include "basecode/screen_state.h"
#include "basecode/wakeup_event.h"
#include "display/display_msg.h"
#include "encryption/session_cipher.h"
#include "network/packet_transport.h"
#include "network/receive_threads.h"
#include "network/session_block.h"
#include "network/sync_manager.h"
#include "network/udp_sockets.h"

namespace {

constexpr int Screen_Rows = 24;
constexpr int Screen_Cols = 80;

void Reset_Cipher() {
    Crypt_Set_Mode(CRYPT_MODE_OFF);
    Crypt_Clear_Blowfish_Keyed();
}

}  // namespace

void EngineSetupTest::SetUp() {
    ASSERT_EQ(CreateEVent(), 0);
    LoggedIniTest::SetUp();
    // The ASSERT inside Load_Settings returns from that function alone; this wrapper is what makes
    // SetUp stop as well.
    ASSERT_NO_FATAL_FAILURE(Load_Settings(settings_));
    if (display_) {
        Win_Create_Display_Mbx();
        Screen_Set_Last_Row(Screen_Rows - 1);
        Screen_Set_Last_Col(Screen_Cols - 1);
    }
    ASSERT_NO_FATAL_FAILURE(Set_Up_Hooks());
    Reset_Cipher();
    ASSERT_EQ(Session_Block_Init(), 0);
    Net_Transport_Init();
    Sync_Init();
    Net_Reset_Statistics();
    ASSERT_NO_FATAL_FAILURE(Set_Up_Session());
}

void EngineSetupTest::TearDown() {
    Close_Extra_Sockets();
    Net_Close_Session();
    Net_Close_Connect();
    Receive_Set_Session_Socket(nullptr);
    Session_Block_Term();
    Reset_Cipher();
    Tear_Down_Hooks();
    if (display_) Win_Delete_Display_Mbx();
    LoggedIniTest::TearDown();
}

void EngineSetupTest::Load_Settings(const std::string& lines) {
    // The extra lines follow the [defaults] keys, so keys without a header of their own join that
    // section. They must end with a line break, or tftp_port=0 would run into the last one.
    home_.Write_File("quorvant.ini",
                     "[defaults]\r\nclient_session_port=0\r\nclient_query_port=0\r\n" + lines +
                         (lines.find("tftp_port=") == std::string::npos ? "tftp_port=0\r\n" : ""));
    ASSERT_EQ(Config_Load_All(0), 0);
}
