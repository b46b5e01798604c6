#include "orvexa/intf/companion_hooks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/neighbours.h"
#include "network/companion_link.h"
#include "network/service_dispatch.h"
#include "network/service_records.h"
#include "network/session_block.h"
#include "network/udp_sockets.h"
#include "orvexa/intf/novapatch.h"
#include "platform/companion_driver.h"
#include "platform/system_actions.h"
#include "support/logged_test.h"

namespace {

// The stand-in library of a variant: "whole" or the export it lacks, in lower case.
std::string Standin(const std::string& variant) {
    return std::string(QV_STANDIN_DIR) + "/libqvoh_standin_" + variant + ".so";
}

class CompanionHooksTest : public LoggedIniTest {
  protected:
    void SetUp() override {
        LoggedIniTest::SetUp();
        // The tests compare launches and closes as recorded text, so the recording implementation
        // must be in place. Clearing it lets a test see just its own actions.
        actions_ = dynamic_cast<RecordingSystemActions*>(&Platform_System_Actions());
        ASSERT_NE(actions_, nullptr);
        actions_->Clear();
        ASSERT_EQ(Session_Block_Init(), 0);
        Companion_Install_Link();
    }
    void TearDown() override {
        // The companion is reset first, while the session block that holds the request text still
        // exists.
        Companion_Reset_For_Test();
        Novapatch_Reset();
        Set_Companion_Link(nullptr);
        Session_Block_Term();
        Set_Instance_Info(InstanceInfo{});
        Platform_Set_Qvo_Driver_State(QVO_DRIVER_NONE);
        LoggedIniTest::TearDown();
    }
    // Writes the whole ini file anew and drops the settings in memory, so nothing carries over
    // from an earlier call; Load("") is how a test turns device management off.
    void Load(const std::string& lines) {
        Config_Reset_Memory();
        home_.Write_File("quorvant.ini", "[defaults]\r\n" + lines);
        ASSERT_EQ(Config_Load_All(0), 0);
    }
    // The driver program, its configuration and the library of a variant in the companion
    // folder, with device management on.
    void Install(const std::string& variant, const std::string& config = "PORT 9100\r\n") {
        // A failed ASSERT inside Load leaves only Load, so the wrapper is needed to leave Install
        // too. This replaces the ini file: a test that wants other settings must call Load after
        // Install.
        ASSERT_NO_FATAL_FAILURE(Load("qvo_dm_startup=1\r\n"));
        home_.Write_File("QVOrvexa/Orvexa.exe", "driver");
        // An empty config or variant writes nothing and removes nothing, so files from an earlier
        // Install in the same test stay.
        if (!config.empty()) home_.Write_File("QVOrvexa/Orvexa.cfg", config);
        if (variant.empty()) return;
        // Put in place whole, as an install does, never written over while mapped.
        const std::string target = home_.Path("QVOrvexa/libQVOrvexa.so");
        std::filesystem::copy_file(Standin(variant), target + ".new",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(target + ".new", target);
    }
    // Puts a service-44 request with its text into the request buffer.
    static void Pending_Request(const std::string& text) {
        std::string record = "AD00000440";
        record += "1~A~01~02~" + text;
        SessionBlock* block = Session_Block();
        // The record is copied without a terminator. Zeroing ends the text and removes the tail of
        // a longer earlier request, provided the record is shorter than the buffer.
        std::memset(block->request, 0, sizeof(block->request));
        std::memcpy(block->request, record.data(), record.size());
    }
    // One service-44 read through the service layer's link.
    static ServiceCompanionAnswer Read(int kind, int sub_kind, int* status) {
        ServiceCompanionAnswer answer;
        *status = Companion_Link().Wsdl_Response(kind, sub_kind, &answer);
        return answer;
    }
    // Packs the group from bit 16 up, the item into bits 8 to 15 and the sub-kind into the low
    // byte: Word(0, 2, 1) is 2 * 256 + 1 = 513. Item and sub-kind must stay below 256 or they run
    // into the next field.
    static uint32_t Word(int group, int item, int sub_kind) {
        return static_cast<uint32_t>(group << 16 | item << 8 | sub_kind);
    }

    RecordingSystemActions* actions_ = nullptr;
};

TEST_F(CompanionHooksTest, BindsTheLibraryAndCarriesARequestToItsAnswer) {
    ASSERT_NO_FATAL_FAILURE(Install("whole"));
    EXPECT_EQ(QVOH_Init_RPC_DLL(), 0);
    // The driver was started first, by argv.
    EXPECT_EQ(actions_->Actions(), std::vector<std::string>{"launch: " + home_.Program() +
                                                            "/QVOrvexa/Orvexa.exe -hidden"});
    EXPECT_TRUE(QVOH_Is_Loaded());
    EXPECT_EQ(QVOH_Get_Port(), 9100);
    EXPECT_EQ(QVOH_Get_Version(), 0x00020001u);
    EXPECT_TRUE(Logged("companion stand-in: hooks set"));
    EXPECT_EQ(QVOH_Init_RPC_DLL(), 0);  // bound already

    Pending_Request("order=42~");
    EXPECT_EQ(QVOH_WSDL_Request('A', Word(0, 2, 1)), 0);
    int status = 0;
    const ServiceCompanionAnswer a = Read('A', 1, &status);
    // The text shows what reached the library: item 2 from the packed word, 9100 from Orvexa.cfg
    // and order=42~ from the request buffer, without the fields ahead of it.
    const std::string expected =
        "<wsdl kind=A group=0 item=2 ip=" + Net_Ip_Text(Net_Get_Client_Ip()) +
        " port=9100>order=42~</wsdl>";
    EXPECT_EQ(std::string(a.text, static_cast<size_t>(a.length)), expected);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(a.has_answer, 1);  // the last piece

    QVOH_Unload_RPC_DLL();
    EXPECT_FALSE(QVOH_Is_Loaded());
    EXPECT_TRUE(Logged("companion stand-in: hooks cleared"));
    // Unbound, the companion answers nothing and the request text is not handed out.
    char text[16];
    // -1 means that no companion is bound; a bound one whose request was dropped gets 0, as the
    // next test shows.
    EXPECT_EQ(QVOH_Get_Request_Text(sizeof(text), text), -1);
    EXPECT_EQ(Read('A', 1, &status).length, 0);
}

TEST_F(CompanionHooksTest, TheCompanionMayHandItsAnswerOverThroughTheCallbacks) {
    ASSERT_NO_FATAL_FAILURE(Install("whole"));
    ASSERT_EQ(QVOH_Init_RPC_DLL(), 0);
    Pending_Request("drop-me~");
    // Emptied first, so the answer found below must have been put there during the request. No
    // Read takes place in this test.
    Service_Result().companion = ServiceCompanionAnswer{};
    EXPECT_EQ(QVOH_WSDL_Request('P', Word(0, 1, 1)), 0);
    const ServiceCompanionAnswer& a = Service_Result().companion;
    EXPECT_STREQ(a.text, "~put-answer~");
    EXPECT_EQ(a.has_answer, 1);
    char text[16] = {};
    EXPECT_EQ(QVOH_Get_Request_Text(sizeof(text), text), 0);  // the request was dropped
}

TEST_F(CompanionHooksTest, ALongAnswerIsReadInPiecesUntilTheLast) {
    ASSERT_NO_FATAL_FAILURE(Install("whole"));
    ASSERT_EQ(QVOH_Init_RPC_DLL(), 0);
    Pending_Request("long~");
    ASSERT_EQ(QVOH_WSDL_Request('L', Word(0, 1, 1)), 0);
    std::string whole;
    int status = 0;
    int pieces = 0;
    // The first read starts the answer; the follow-ups (sub-kind 3) go on from there.
    for (int sub_kind = 1; status != 1 && pieces < 10; sub_kind = 3, ++pieces) {
        // A request goes ahead of each read with the same sub-kind, 1 in the first round and 3
        // after it. The loop's limit of 10 keeps an answer that never reports its end from hanging
        // the test.
        ASSERT_EQ(QVOH_WSDL_Request('L', Word(0, 1, sub_kind)), 0);
        const ServiceCompanionAnswer a = Read('L', sub_kind, &status);
        ASSERT_LE(a.length, QVOH_ANSWER_READ_BYTES);
        EXPECT_EQ(a.has_answer, status == 1 ? 1 : 0);
        whole.append(a.text, static_cast<size_t>(a.length));
    }
    EXPECT_EQ(pieces, 3);
    EXPECT_EQ(whole.rfind("<wsdl kind=L", 0), 0u);
    EXPECT_EQ(whole.substr(whole.size() - 7), "</wsdl>");
    // Text longer than two full reads cannot arrive in two pieces, which fits the count of 3.
    EXPECT_GT(whole.size(), 2u * QVOH_ANSWER_READ_BYTES);
}

TEST_F(CompanionHooksTest, AMissingExportLeavesOnlyItsOwnCallUnanswered) {
    const struct {
        const char* variant;
        const char* logged;
        bool port_read;
    } cases[] = {
        {"has_vxrpc_instance", "QVO method: QVOH_Has_VXRPC_Instance - cannot be found", true},
        {"set_hooks", "QVO method: QVOH_Set_Hooks - cannot be found", false},
        {"wsdl_request", "QVO method: QVOH_WSDL_Request - cannot be found", true},
        {"xml_mem_io_position", "QVO Method: QVOH_XML_Mem_IO_Position - cannot be found", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        // Lets go of the previous case's library; otherwise Init would find one bound already and
        // not look up the new variant's exports.
        Companion_Reset_For_Test();
        ASSERT_NO_FATAL_FAILURE(Install(c.variant));
        EXPECT_EQ(QVOH_Init_RPC_DLL(), 0);
        EXPECT_TRUE(QVOH_Is_Loaded());
        EXPECT_EQ(QVOH_Get_Port(), c.port_read ? 9100 : -1);
        Pending_Request("x~");
        EXPECT_EQ(QVOH_WSDL_Request('A', Word(0, 1, 1)), 0);
        int status = 0;
        const ServiceCompanionAnswer a = Read('A', 1, &status);
        EXPECT_TRUE(Logged(c.logged));
        // Every variant but the one without hooks still answers, with what it could ask.
        const std::string text(a.text, static_cast<size_t>(a.length));
        // Without hooks the library cannot call back for the request text, so its answer says so
        // in place of x~.
        if (std::string(c.variant) == "set_hooks") {
            EXPECT_NE(text.find("(no request)"), text.npos);
        }
        EXPECT_TRUE(QVOH_Is_Loaded());
    }
}

TEST_F(CompanionHooksTest, NoLibraryOrNoInstanceLeavesTheCompanionUnavailable) {
    ASSERT_NO_FATAL_FAILURE(Install(""));
    EXPECT_EQ(QVOH_Init_RPC_DLL(), 1);
    EXPECT_FALSE(QVOH_Is_Loaded());
    EXPECT_EQ(Platform_Get_Qvo_Driver_State(), QVO_DRIVER_ENDED);
    EXPECT_TRUE(Logged("QVOH_Init_RPC_DLL - failed to load library: " + home_.Program() +
                       "/QVOrvexa/libQVOrvexa.so, error=2"));
    // Asking an unavailable companion is no error to the caller: it gets 0, as for the refused
    // request below.
    EXPECT_EQ(QVOH_WSDL_Request('A', Word(0, 1, 1)), 0);

    ASSERT_NO_FATAL_FAILURE(Install("whole"));
    // The failed load left the state at ended. Setting it to started shows that the later ended
    // comes from the companion being let go.
    Platform_Set_Qvo_Driver_State(QVO_DRIVER_STARTED);
    ASSERT_EQ(QVOH_Init_RPC_DLL(), 0);
    // A companion without an instance is let go.
    EXPECT_EQ(QVOH_WSDL_Request('Z', Word(0, 1, 1)), 0);
    EXPECT_FALSE(QVOH_Is_Loaded());
    EXPECT_EQ(Platform_Get_Qvo_Driver_State(), QVO_DRIVER_ENDED);
    EXPECT_TRUE(Logged("companion stand-in: hooks cleared"));
}

TEST_F(CompanionHooksTest, TurningTheSettingOffIsLoggedOnceAndDisables) {
    ASSERT_NO_FATAL_FAILURE(Install("whole"));
    ASSERT_EQ(QVOH_Init_RPC_DLL(), 0);
    ASSERT_NO_FATAL_FAILURE(Load(""));
    // The library is still bound, yet the setting decides and the result is 1. The repeat call
    // gives the same result but must not log again, which the search from first + 1 proves.
    EXPECT_EQ(QVOH_Init_RPC_DLL(), 1);
    EXPECT_EQ(QVOH_Init_RPC_DLL(), 1);
    EXPECT_EQ(Platform_Get_Qvo_Driver_State(), QVO_DRIVER_DISABLED);
    const std::string log = Log();
    const size_t first = log.find("QVO device management disabled.");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("QVO device management disabled.", first + 1), std::string::npos);
}

TEST_F(CompanionHooksTest, ALaterInstanceNeverBindsStartsStopsOrAsks) {
    ASSERT_NO_FATAL_FAILURE(Install("whole"));
    // Comes after Install, which writes its own ini file and would drop the instance setting.
    ASSERT_NO_FATAL_FAILURE(Load("qvo_dm_startup=1\r\nmultiple_instances=2,2\r\n"));
    Set_Instance_Info(InstanceInfo{true, 2});
    EXPECT_EQ(QVOH_Init_RPC_DLL(), 1);
    EXPECT_FALSE(QVOH_Is_Loaded());
    EXPECT_EQ(QVOH_Driver_Start(), 0);
    EXPECT_EQ(QVOH_Driver_Stop(), 0);
    EXPECT_EQ(QVOH_WSDL_Request('A', Word(0, 1, 1)), 0);
    EXPECT_TRUE(actions_->Actions().empty());
    EXPECT_FALSE(Logged("cannot be found"));
}

TEST_F(CompanionHooksTest, ThePortIsTakenOnlyInItsRange) {
    // Valid ports run from 1 to 65535. 0, 65536 and -5 fall back to the default, as do a missing
    // file and one without PORT. The line starting with # is passed over, so the third row gives
    // 77, not 1.
    const struct {
        const char* config;
        int port;
    } cases[] = {
        {"", Qvo_Default_Port},
        {"PORT 9100\r\n", 9100},
        {"# PORT 1\r\nPORT 77\r\n", 77},
        {"PORT 65535\r\n", 65535},
        {"PORT 0\r\n", Qvo_Default_Port},
        {"PORT 65536\r\n", Qvo_Default_Port},
        {"PORT -5\r\n", Qvo_Default_Port},
        {"HOST x\r\n", Qvo_Default_Port},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        // An empty config writes no file, so one left by another row would be read in its place.
        // Removing it keeps the rows independent of their order.
        std::remove(home_.Path("QVOrvexa/Orvexa.cfg").c_str());
        ASSERT_NO_FATAL_FAILURE(Install("", c.config));
        EXPECT_EQ(QVOH_Read_Port(), c.port);
    }
    EXPECT_TRUE(Logged("QVO driver cfg not found: " + home_.Program() + "/QVOrvexa/Orvexa.cfg"));
}

TEST_F(CompanionHooksTest, TheDriverStartsAndStopsThroughThePlatform) {
    // A start depends on the setting, the program file and whether the driver runs already, tried
    // here in that order. It gives 1 when the driver runs afterwards, even if it ran before; a
    // stop gives 1 only when there was a running driver to close.
    EXPECT_EQ(QVOH_Driver_Start(), 0);
    EXPECT_TRUE(Logged("QVO driver start: not enabled!"));
    EXPECT_EQ(QVOH_Driver_Stop(), 0);
    EXPECT_TRUE(Logged("QVO driver stop: not enabled!"));

    ASSERT_NO_FATAL_FAILURE(Load("qvo_dm_startup=1\r\n"));
    EXPECT_EQ(QVOH_Driver_Start(), 0);
    EXPECT_TRUE(Logged("QVO driver not found: " + home_.Program() + "/QVOrvexa/Orvexa.exe"));

    ASSERT_NO_FATAL_FAILURE(Install(""));
    EXPECT_EQ(QVOH_Driver_Start(), 1);
    EXPECT_EQ(Platform_Get_Qvo_Driver_State(), QVO_DRIVER_STARTED);
    EXPECT_EQ(QVOH_Driver_Start(), 1);
    EXPECT_TRUE(Logged("QVO method: driver already running."));
    EXPECT_EQ(QVOH_Driver_Stop(), 1);
    EXPECT_EQ(Platform_Get_Qvo_Driver_State(), QVO_DRIVER_ENDED);
    EXPECT_EQ(QVOH_Driver_Stop(), 0);
    EXPECT_TRUE(Logged("QVO method: driver not running."));
    EXPECT_EQ(actions_->Actions(),
              (std::vector<std::string>{
                  "launch: " + home_.Program() + "/QVOrvexa/Orvexa.exe -hidden", "close child 0"}));
}

TEST_F(CompanionHooksTest, ATransferReplacesTheLibraryBetweenUnloadAndLoad) {
    ASSERT_NO_FATAL_FAILURE(Install("has_vxrpc_instance"));
    ASSERT_EQ(QVOH_Init_RPC_DLL(), 0);
    // The old library has to go first, or its bindings would stay in use. Load_Library then binds
    // the file that Install has put under the same name.
    Companion_Link().Unload_Library();
    EXPECT_FALSE(QVOH_Is_Loaded());
    ASSERT_NO_FATAL_FAILURE(Install("whole"));
    Companion_Link().Load_Library();
    ASSERT_TRUE(QVOH_Is_Loaded());
    // The new file answers: it has the export the old one lacked.
    Pending_Request("v2~");
    EXPECT_EQ(QVOH_WSDL_Request('A', Word(0, 1, 1)), 0);
    int status = 0;
    const ServiceCompanionAnswer a = Read('A', 1, &status);
    EXPECT_NE(std::string(a.text).find("v2~"), std::string::npos);
}

}  // namespace
