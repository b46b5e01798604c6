// Service 44 end to end: qvsim asks, the whole engine hands the request to the companion
// stand-in library (through the main window's message, answered here as the frame does) and
// sends the companion's answer back.
#include <filesystem>
#include <string>

#include "engine_fixture.h"
#include "network/udp_sockets.h"
#include "orvexa/intf/companion_hooks.h"
#include "orvexa/intf/novapatch.h"

namespace {

class CompanionE2eTest : public EngineE2eTest {
  protected:
    void TearDown() override {
        EngineE2eTest::TearDown();
        Companion_Reset_For_Test();
        Novapatch_Reset();
    }
    void Install_Standin() {
        home_.Write_File("QVOrvexa/Orvexa.exe", "driver");
        home_.Write_File("QVOrvexa/Orvexa.cfg", "PORT 9100\r\n");
        std::filesystem::copy_file(std::string(QV_STANDIN_DIR) + "/libqvoh_standin_whole.so",
                                   home_.Path("QVOrvexa/libQVOrvexa.so"));
    }
};

TEST_F(CompanionE2eTest, AWsdlRequestComesBackWithTheCompanionsAnswer) {
    Install_Standin();
    ASSERT_NO_FATAL_FAILURE(Connect_Session("qvo_dm_startup=1\r\n"));
    // The frame's creation binds the library, and its window thread serves 0x8101.
    ASSERT_EQ(QVOH_Init_RPC_DLL(), 0);
    screen_.Answer_Other_Sends_With_Values(
        [](uint32_t msg, WPARAM wparam, LPARAM lparam, WindowPayload*) -> LRESULT {
            if (msg != UWM_QVOH_WSDL_REQUEST) return 0;
            return QVOH_WSDL_Request(static_cast<int>(wparam), static_cast<uint32_t>(lparam));
        });

    const std::string request = Send(44, "1~A~01~02~item=7~");
    const std::optional<std::string> answer = Answer(request);
    ASSERT_TRUE(answer.has_value());
    const std::string expected =
        "~0<wsdl kind=A group=0 item=2 ip=" + Net_Ip_Text(Net_Get_Client_Ip()) +
        " port=9100>item=7~</wsdl>";
    EXPECT_NE(answer->find(expected), std::string::npos) << *answer;
    EXPECT_TRUE(Logged("companion stand-in: request served"));
}

}  // namespace
