// GUI elements end to end: the main frame made as the application makes it (offscreen), the
// whole engine on its own threads against qvsim on 127.0.0.1. Buttons, fields, labels and
// tiles that the host sends reach the program's view as their records, in the plain session
// and with the fields scrambled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "base_mfc/child_view.h"
#include "base_mfc/main_frame.h"
#include "basecode/colors.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "cipher_stand_ins.h"
#include "engine/client_thread.h"
#include "network/service_dispatch.h"
#include "platform/ui_messages.h"
#include "sim_helpers.h"
#include "simulator.h"
#include "standins/loopback_ftp.h"
#include "standins/loopback_http.h"
#include "support/test_home.h"

namespace {

int g_argc = 1;
char g_arg0[] = "program_gui_e2e_tests";
char* g_argv[] = {g_arg0, nullptr};

// Real-time bound of every wait; reached only on a fault.
constexpr int Fault_Bound_Ms = 15000;

struct CipherCase {
    const char* name;
    int mode;  // 0 plain, 1 scrambled fields
};

void PrintTo(const CipherCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgramGuiE2eTest : public QvTest, public ::testing::WithParamInterface<CipherCase> {
  protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr)
            app_ = std::make_unique<QApplication>(g_argc, g_argv);
        sim_ = std::make_unique<qvsim::Simulator>(Fast_Sim_Options(&lock_, &sim_log_));
        std::string error;
        ASSERT_TRUE(sim_->Open(&error)) << error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        App_Idle_Flag = true;
        ASSERT_EQ(cipher_stand_ins::Install(), 0);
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
    }

    void Start_Session() {
        home_.Write_File("quorvant.ini",
                         "[defaults]\r\nalways_connect=1\r\nuse_virtualstore=0\r\n"
                         "host_ip=127.0.0.1\r\nhost_port=" +
                             std::to_string(sim_->Port()) +
                             "\r\nclient_session_port=0\r\nclient_query_port=0\r\n"
                             "tftp_port=0\r\narp_port=0\r\nstartup_delay=0\r\n"
                             "tx_queue_throttle=0\r\nsync_ping_interval=0\r\n"
                             "button_background_color=0x102030\r\n");
        frame_ = std::make_unique<CMainFrame>();
        ASSERT_TRUE(frame_->PreCreateWindow());
        ASSERT_EQ(frame_->OnCreate(), 0);
        frame_->showMaximized();
        frame_->Center_Step();
        frame_->Display_Setup_Screen();
        ASSERT_TRUE(Wait([this] {
            return Client_Is_Connected() != 0 && Client_Get_State() == CLIENT_SESSION &&
                   sim_->Session_Running();
        }));
    }

    // Switches the session to the case's cipher mode (the key seeded by the clock service).
    void Use_Cipher(int mode) {
        if (mode == 0) return;
        Sim_Send(*sim_, cipher_stand_ins::Service_Session_Options,
                 "0000~000~" + std::to_string(mode) + "~0~0~");
        Sim_Send(*sim_, cipher_stand_ins::Service_Clock, "2024~01~02~03~04~05~");
        std::string error;
        ASSERT_TRUE(sim_->Set_Cipher(mode, true, 11045, cipher_stand_ins::Clock_Key_Length, &error))
            << error;
        const std::string after = Sim_Send(*sim_, 99, "switched~");
        ASSERT_TRUE(Wait([&] { return Sim_Answer_To(*sim_, after).has_value(); }));
    }

    // A token service: clear flag, tokens, a closing '~'; the tokens travel scrambled.
    void Send_Tokens(int number, const std::string& tokens) {
        qvsim::ServiceRequest request;
        request.number = number;
        request.fields = "1~" + tokens + "~";
        request.scrambled.push_back({2, request.fields.size() - 1});
        std::string error;
        ASSERT_TRUE(sim_->Send_Service(request, &error)) << error;
    }

    static bool Wait(const std::function<bool()>& done) {
        return QTest::qWaitFor(done, Fault_Bound_Ms);
    }

    const std::deque<GuiSeamMessage>& Kept() const { return frame_->View()->Gui_Seam().Messages(); }

    template <typename T>
    std::vector<T> Records(uint32_t msg) const {
        std::vector<T> out;
        for (const GuiSeamMessage& m : Kept())
            if (m.msg == msg)
                if (const T* r = std::get_if<T>(&m.record)) out.push_back(*r);
        return out;
    }

    std::unique_ptr<QApplication> app_;
    std::unique_ptr<qvsim::Simulator> sim_;
    std::unique_ptr<CMainFrame> frame_;
    std::mutex lock_;  // qvsim's log
    std::string sim_log_;
};

TEST_P(ProgramGuiE2eTest, ElementsFromTheHostReachTheViewAsTheirRecords) {
    ASSERT_NO_FATAL_FAILURE(Start_Session());
    ASSERT_NO_FATAL_FAILURE(Use_Cipher(GetParam().mode));

    Send_Tokens(51, "0010201001[rgb FF0000,,0000FFL]Save~[save]|0011201001Quit~[quit]");
    Send_Tokens(52, "00304020005Order\xFE\x03No");
    Send_Tokens(59,
                "0010500801"
                "2000Totals~Sum:~|0010600801"
                "4000~~[sum]");
    Send_Tokens(61,
                "0020300402"
                "R000--"
                "FF0000"
                "00FF00"
                "0000FF"
                "~Pick~[pick]");
    ASSERT_TRUE(Wait([this] { return !Records<GuiTile>(UWM_GUI_NEW_TILE).empty(); }));

    // Each request first clears its kind, then hands over its elements.
    std::vector<std::pair<uint32_t, WPARAM>> order;
    for (const GuiSeamMessage& m : Kept())
        order.emplace_back(m.msg, m.wparam);
    const std::vector<std::pair<uint32_t, WPARAM>> expected = {
        {UWM_GUI_ENABLE, 2},    {UWM_GUI_NEW_BUTTON, 0}, {UWM_GUI_NEW_BUTTON, 0},
        {UWM_GUI_ENABLE, 3},    {UWM_GUI_NEW_FIELD, 0},  {UWM_GUI_ENABLE, 1},
        {UWM_GUI_NEW_LABEL, 0}, {UWM_GUI_NEW_LABEL, 0},  {UWM_GUI_ENABLE, 7},
        {UWM_GUI_NEW_TILE, 0}};
    EXPECT_EQ(order, expected);

    const auto buttons = Records<GuiButton>(UWM_GUI_NEW_BUTTON);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_STREQ(buttons[0].label, "Save");
    EXPECT_STREQ(buttons[0].action, "[save]");
    EXPECT_EQ(buttons[0].alignment, 'L');
    EXPECT_EQ(buttons[0].colors[0], Color_Swap_RB(0xFF0000));
    EXPECT_EQ(buttons[0].colors[2], Color_Swap_RB(0x0000FF));
    EXPECT_EQ(buttons[1].place.column, 1);
    EXPECT_EQ(buttons[1].place.row, 12);
    // The button colour the settings give, where the host leaves its slot empty.
    EXPECT_EQ(buttons[1].colors[0], Color_Swap_RB(0x102030));

    const auto fields = Records<GuiField>(UWM_GUI_NEW_FIELD);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_STREQ(fields[0].text, "Order   No");
    EXPECT_EQ(fields[0].width, 20);

    const auto labels = Records<GuiLabel>(UWM_GUI_NEW_LABEL);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_STREQ(labels[0].label, "Sum:");
    EXPECT_STREQ(labels[1].group, "Totals") << "the group it remembered";
    EXPECT_STREQ(labels[1].label, "        ") << "blanks as wide as the label";
    EXPECT_STREQ(labels[1].action, "[sum]");

    const GuiTile tile = Records<GuiTile>(UWM_GUI_NEW_TILE)[0];
    EXPECT_STREQ(tile.text, "Pick");
    EXPECT_EQ(tile.colors[1], Color_Swap_RB(0x00FF00));
    EXPECT_EQ(tile.alignment, 'R');
    frame_->close();
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
}

// Pictures from the network: the engine fetches them from our loopback HTTP and FTP servers
// into the image cache, the view is told the progress and then gets the element, and the
// server is not answered.
// The picture services carry no scrambled fields: one plain session.
class ProgramPictureE2eTest : public ProgramGuiE2eTest {};

TEST_F(ProgramPictureE2eTest, NetworkPicturesAreFetchedIntoTheCacheAndReachTheView) {
    ASSERT_NO_FATAL_FAILURE(Start_Session());
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "picture-bytes";
    LoopbackHttpServer http;
    http.Serve("/logo.png", {200, png});
    LoopbackFtpServer ftp("picuser", "Pw-s3cret");
    ftp.Put("/bg/back.gif", "GIF89a-background");

    const std::string image =
        Sim_Send(*sim_, 58, "002~03~003~04~5~00000000~[act]~" + http.Url("/logo.png") + "~");
    const std::string source = Sim_Send(
        *sim_, 57, "1~002~3~00000000~ftp://picuser:Pw-s3cret@" + ftp.Host() + "/bg/back.gif~");
    const std::string after = Sim_Send(*sim_, 99, "pictures~");
    ASSERT_TRUE(Wait([&] { return Sim_Answer_To(*sim_, after).has_value(); }));
    EXPECT_FALSE(Sim_Answer_To(*sim_, image).has_value());
    EXPECT_FALSE(Sim_Answer_To(*sim_, source).has_value());

    const std::string http_file =
        home_.Path("imagecache/http127.0.0.1" + std::to_string(http.Port()) + "logo.png");
    const std::string ftp_file =
        home_.Path("imagecache/ftp127.0.0.1" + std::to_string(ftp.Port()) + "bgback.gif");
    EXPECT_EQ(
        home_.Read_File("imagecache/http127.0.0.1" + std::to_string(http.Port()) + "logo.png"),
        png);
    EXPECT_EQ(
        home_.Read_File("imagecache/ftp127.0.0.1" + std::to_string(ftp.Port()) + "bgback.gif"),
        "GIF89a-background");
    const auto images = Records<ServiceGuiImage>(UWM_GUI_NEW_IMAGE);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(std::string(images[0].cache_path), http_file);
    const auto sources = Records<ServiceGuiSource>(UWM_GUI_SHOW_ELEMENT);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(std::string(sources[0].cache_path), ftp_file);
    const auto progress = Records<std::string>(UWM_GUI_SET_VALUE);
    EXPECT_EQ(progress, (std::vector<std::string>{http_file, ftp_file}));
    EXPECT_EQ(home_.Read_File("quorvant.log").find("Pw-s3cret"), std::string::npos);
    frame_->close();
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ProgramGuiE2eTest,
                         ::testing::Values(CipherCase{"Plain", 0}, CipherCase{"Scramble", 1}),
                         [](const ::testing::TestParamInfo<CipherCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
