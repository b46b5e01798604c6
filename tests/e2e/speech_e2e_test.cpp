// Speech end to end: the main frame as the application makes it, the whole engine against
// qvsim, the speech agent library and the stand-in vendor on its own threads. A spoken field
// reaches the host as a navigate and a field text, service 48 is spoken through the agent,
// and vendor threads calling back while speech closes find the agent closed, not gone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base_mfc/main_frame.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "cipher_stand_ins.h"
#include "engine/client_thread.h"
#include "engine/service_device.h"
#include "main_frame_start.h"
#include "network/service_dispatch.h"
#include "qvspeech/speech_client.h"
#include "sim_helpers.h"
#include "simulator.h"
#include "support/fault_bound.h"
#include "support/speech_install.h"
#include "support/test_home.h"

namespace {

int g_speech_argc = 1;
char g_speech_arg0[] = "speech_e2e_tests";
char* g_speech_argv[] = {g_speech_arg0, nullptr};

constexpr int Service_Voice = 48;

bool Speech_Wait(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, Fault_Bound_Ms);
}

struct SpeechCipherCase {
    const char* name;
    int mode;
};

void PrintTo(const SpeechCipherCase& c, std::ostream* out) {
    *out << c.name;
}

class SpeechE2eTest : public QvTest, public ::testing::WithParamInterface<SpeechCipherCase> {
  protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr)
            app_ = std::make_unique<QApplication>(g_speech_argc, g_speech_argv);
        ASSERT_EQ(cipher_stand_ins::Install(), 0);
        sim_ = std::make_unique<qvsim::Simulator>(Fast_Sim_Options(&lock_, &sim_log_));
        std::string error;
        ASSERT_TRUE(sim_->Open(&error)) << error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        App_Idle_Flag = true;
        speech_ = std::make_unique<SpeechInstall>(home_.Program(), "", true);
        home_.Write_File("yard.vbin", "compiled");
        home_.Write_File("yard.xml", "<grammar/>");
        // Field 3 stands at column 10, row 4; each screen find speaks "42" into it.
        home_.Write_File("speech_standin.txt", "field 3 10 4 8\non_find_screen 4 3 42\n");
        home_.Write_File("quorvant.ini", Sim_Settings(sim_->Port(),
                                                      "always_connect=1\r\nvoice_enabled=1\r\n"
                                                      "vangard_grammar_xml=yard.xml\r\n"
                                                      "debug_proto=80\r\n"));
    }

    void TearDown() override {
        if (HasFailure()) {
            Log_Flush();
            Print_Failure_Logs(home_.Read_File("quorvant.log"), lock_, sim_log_);
        }
        frame_.reset();
        if (sim_) sim_->Stop();
        sim_.reset();
        Service_Reset_Handlers();
        speech_.reset();
    }

    void Start_Program() { ASSERT_NO_FATAL_FAILURE(Start_Main_Frame(&frame_)); }

    // The session options with the server's voice flag on, in the cipher mode.
    void Switch_Cipher(int mode) {
        Sim_Send(*sim_, cipher_stand_ins::Service_Session_Options,
                 "0000~000~" + std::to_string(mode) + "~0~0~1~");
        ASSERT_TRUE(Speech_Wait([] { return Service_Server_Voice() != 0; }));
        if (mode == 0) return;
        Sim_Send(*sim_, cipher_stand_ins::Service_Clock, "2024~01~02~03~04~05~");
        std::string error;
        ASSERT_TRUE(sim_->Set_Cipher(mode, true, 11045, 16, &error)) << error;
        const std::string after = Sim_Send(*sim_, 99, "switched~");
        ASSERT_TRUE(Speech_Wait([&] { return Sim_Answer_To(*sim_, after).has_value(); }));
    }

    // The speech records qvsim has ("AJ" and "AI"), as sent and with the scramble undone.
    std::vector<qvsim::ReceivedRecord> Speech_Records() {
        std::vector<qvsim::ReceivedRecord> out;
        for (const qvsim::ReceivedRecord& r : sim_->Records())
            if (r.plain.rfind("AJ~", 0) == 0 || r.plain.rfind("AI~", 0) == 0) out.push_back(r);
        return out;
    }

    bool Vendor_Heard(const std::string& call) {
        calls_ += speech_->Vendor_Calls();
        return calls_.find(call) != std::string::npos;
    }

    std::unique_ptr<QApplication> app_;
    std::unique_ptr<qvsim::Simulator> sim_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<SpeechInstall> speech_;
    std::mutex lock_;
    std::string sim_log_;
    std::string calls_;
};

TEST_P(SpeechE2eTest, ASpokenFieldReachesTheHostAndTheServerIsSpoken) {
    const SpeechCipherCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start_Program());
    ASSERT_TRUE(Speech_Wait([this] {
        return Client_Get_State() == CLIENT_SESSION && sim_->Session_Running() &&
               QVVV_API_Is_Speech_Closed() == 0;
    }));
    // Connected: the agent announces it.
    EXPECT_TRUE(Speech_Wait([this] { return Vendor_Heard("VVSayStringA client connected"); }))
        << calls_;
    // Service 48 is spoken through the agent.
    Sim_Send(*sim_, Service_Voice, "1~004~ship~");
    EXPECT_TRUE(Speech_Wait([this] { return Vendor_Heard("VVSayStringA ship"); })) << calls_;
    ASSERT_NO_FATAL_FAILURE(Switch_Cipher(c.mode));

    // The screen is found; the vendor speaks "42" into field 3 on a thread of its own.
    frame_->Speech_Screen_Update_Timer();
    ASSERT_TRUE(Speech_Wait([this] { return Speech_Records().size() >= 2; }));
    const std::vector<qvsim::ReceivedRecord> records = Speech_Records();
    EXPECT_EQ(records[0].plain, "AJ~0B~05~ ~");
    EXPECT_EQ(records[1].plain, "AI~002~42~ ~");
    // Only the scrambling cipher changes the text as sent.
    EXPECT_EQ(records[1].raw.substr(0, 10) == "AI~002~42~", c.mode != 1) << records[1].raw;

    // The session ends: speech closes, and the end says nothing.
    Vendor_Heard("");
    const size_t before = calls_.size();
    Client_Disconnect(0);
    EXPECT_TRUE(Speech_Wait([&] {
        Vendor_Heard("");
        return calls_.find("VVTESession 1 1\nVVTEClose", before) != std::string::npos;
    })) << calls_;
    EXPECT_EQ(calls_.find("VVSayStringA", before), std::string::npos) << calls_;

    // Closing the program closes speech, the vendor with it, and unloads the agent.
    frame_->close();
    EXPECT_TRUE(Vendor_Heard("VVTESession 1 1\nVVTEClose")) << calls_;
    EXPECT_EQ(QVVV_API_Is_Available(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, SpeechE2eTest,
                         ::testing::Values(SpeechCipherCase{"Plain", 0},
                                           SpeechCipherCase{"Scramble", 1}),
                         [](const ::testing::TestParamInfo<SpeechCipherCase>& info) {
                             return std::string(info.param.name);
                         });

// Vendor threads keep calling the op dispatcher and the screen callback while the program
// closes speech and unloads the agent: the gate turns them away and close waits for those
// inside (ThreadSanitizer watches).
class SpeechCloseE2eTest : public QvTest {};

TEST_F(SpeechCloseE2eTest, VendorThreadsCallingBackDuringCloseAndUnload) {
    SpeechInstall speech(home_.Program(), "", true);
    home_.Write_File("yard.vbin", "compiled");
    home_.Write_File("yard.xml", "<grammar/>");
    static int instance = 0;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(QVVV_API_Start(&instance, 0, "yard.xml", 8), 0);
        ASSERT_EQ(QVVV_API_Open_Speech("yard.xml", 8, 0), 0);
        auto start = speech.Te<void(int, int, const char*, const char*)>("Standin_Start_Firing");
        start(2, 10, "65", "");
        start(1, 7, "3", "");
        const std::u16string screen = u"MAIN MENU";
        for (int i = 0; i < 50; ++i)
            QVVV_API_Screen_Update_Wide(screen.c_str(), static_cast<int>(screen.size()), i, 1, 0);
        if (round == 0) {
            EXPECT_EQ(QVVV_API_Close_Speech(), 0);
        }
        EXPECT_EQ(QVVV_API_Shutdown(), 0);
        EXPECT_EQ(QVVV_API_Is_Speech_Closed(), 1);
    }
    EXPECT_NE(speech.Vendor_Calls().find("VVTEClose"), std::string::npos);
}

}  // namespace
