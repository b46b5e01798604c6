// The program end to end: the main frame made as the application makes it (offscreen), the
// whole engine on its own threads, against qvsim on 127.0.0.1. The session comes up at start
// or on the Connect command, the title follows the connection, typed keys reach the host, and
// closing the window leaves nothing running.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTest>

#include <dirent.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "base_mfc/child_view.h"
#include "base_mfc/main_frame.h"
#include "base_mfc/password_answerer.h"
#include "base_mfc/sheet_driver.h"
#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "cipher_stand_ins.h"
#include "demo_app.h"
#include "dialogs/ext_keys.h"
#include "display/cdisplay.h"
#include "encryption/session_cipher.h"
#include "engine/client_thread.h"
#include "engine/clipboard_keys.h"
#include "engine/device.h"
#include "engine/service_device.h"
#include "main_frame_start.h"
#include "network/service_dispatch.h"
#include "network/service_records.h"
#include "platform/profile_store.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"
#include "printer/printer.h"
#include "sim_helpers.h"
#include "simulator.h"
#include "support/fault_bound.h"
#include "support/loopback_printer.h"
#include "support/pty_device.h"
#include "support/pty_printer.h"
#include "support/test_home.h"

namespace {

int g_argc = 1;
char g_arg0[] = "program_e2e_tests";
char* g_argv[] = {g_arg0, nullptr};

// The threads of this process now.
int Thread_Count() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task"); dir != nullptr) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++n;
        closedir(dir);
    }
    return n;
}

class ProgramE2eTest : public QvTest {
  protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr)
            app_ = std::make_unique<QApplication>(g_argc, g_argv);
        sim_ = std::make_unique<qvsim::Simulator>(Sim_Options());
        std::string error;
        ASSERT_TRUE(sim_->Open(&error)) << error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        // The application's idle loop sets it; no application object runs here.
        App_Idle_Flag = true;
        // A program's start takes the device's type and name afresh.
        Device_Set_Type("");
    }

    void TearDown() override {
        if (HasFailure()) {
            Log_Flush();
            Print_Failure_Logs(home_.Read_File("quorvant.log"), lock_, sim_log_);
        }
        frame_.reset();
        if (sim_) sim_->Stop();
        sim_.reset();
    }

    // qvsim's options before it starts.
    virtual qvsim::SimOptions Sim_Options() { return Fast_Sim_Options(&lock_, &sim_log_); }

    // quorvant.ini aimed at qvsim with the client's ports free, `lines` first. The data files
    // stay in the program folder: only the application's start sets up the per-user folder.
    void Write_Settings(const std::string& lines) {
        home_.Write_File("quorvant.ini", Sim_Settings(sim_->Port(), lines));
    }

    // One connection, "Sim", to qvsim.
    void Write_Connection_List() {
        home_.Write_File("connections.ini",
                         "[connection1]\r\nname=Sim\r\nserver=127.0.0.1\r\nport=" +
                             std::to_string(sim_->Port()) + "\r\n");
    }

    // The application's start: create, show maximised, centre, the first screen set-up.
    void Start_Program() {
        threads_before_ = Thread_Count();
        ASSERT_NO_FATAL_FAILURE(Start_Main_Frame(&frame_));
    }

    static bool Wait(const std::function<bool()>& done) {
        return QTest::qWaitFor(done, Fault_Bound_Ms);
    }

    bool Session_Runs() {
        return Wait([this] {
            return Client_Is_Connected() != 0 && Client_Get_State() == CLIENT_SESSION &&
                   sim_->Session_Running();
        });
    }

    // Closing the window ends the engine: its client thread joined, and every thread it
    // started gone with it.
    void Close_And_Check_Nothing_Runs() {
        frame_->close();
        EXPECT_FALSE(frame_->isVisible());
        EXPECT_EQ(Client_Thread_Get_Id(), 0);
        EXPECT_EQ(Master_Get_State(), MASTER_EXIT);
        EXPECT_FALSE(Post_To_Frame(UWM_BEEP));  // the window port is gone
        EXPECT_TRUE(Wait([this] { return Thread_Count() <= threads_before_; }))
            << Thread_Count() << " threads, " << threads_before_ << " before the program";
    }

    // Opens a print job on the port and sends it the label, as the host does; true when both
    // requests were answered.
    bool Print_Label_Begins(const std::string& port, const std::string& label) {
        const std::string open = Sim_Send(*sim_, 38, port + "~009600~8~N~1~N~002~0~");
        if (!Wait([&] { return Sim_Answer_To(*sim_, open).has_value(); })) return false;
        char length[8];
        std::snprintf(length, sizeof(length), "%04zu", label.size());
        const std::string data = Sim_Send(*sim_, 39, std::string(length) + "~" + label + "~");
        return Wait([&] { return Sim_Answer_To(*sim_, data).has_value(); });
    }
    // The job's status record answering the close request reaches the host: "00" printed.
    bool Job_Status_Arrives(const std::string& close, const std::string& status) {
        const std::string record = "AB~" + close.substr(4, 3) + "~40~" + status + "~";
        return Wait([&] {
            for (const qvsim::ReceivedRecord& r : sim_->Records())
                if (r.raw == record) return true;
            return false;
        });
    }

    std::unique_ptr<QApplication> app_;
    std::unique_ptr<qvsim::Simulator> sim_;
    std::unique_ptr<CMainFrame> frame_;
    std::mutex lock_;  // qvsim's log
    std::string sim_log_;
    int threads_before_ = 0;
};

TEST_F(ProgramE2eTest, AlwaysConnectRunsTheSessionAndClosingEndsEverything) {
    Write_Settings("always_connect=1\r\ndevice_name=dock5\r\n");
    ASSERT_NO_FATAL_FAILURE(Start_Program());
    ASSERT_TRUE(Session_Runs());
    // The session answers what the host sends, through the frame's window port.
    const std::string request = Sim_Send(*sim_, 99, "hello~");
    EXPECT_TRUE(Wait([&] { return Sim_Answer_To(*sim_, request).has_value(); }));
    // The device status names the configured device, whichever thread asked for the device
    // type first at start: the offline screen's label or the engine's start.
    const std::string status = Sim_Send(*sim_, 19, "");
    std::optional<std::string> answer;
    EXPECT_TRUE(Wait([&] { return (answer = Sim_Answer_To(*sim_, status)).has_value(); }));
    EXPECT_NE(answer.value_or("").find("~DOCK5          ~"), std::string::npos)
        << answer.value_or("(no answer)");
    // The frame hears of the connection, and reads its programs, from its own event loop.
    EXPECT_TRUE(Wait([this] { return frame_->Connected(); }));
    EXPECT_TRUE(Wait([this] { return frame_->Key_Bound_Programs_Read(); }));
    Close_And_Check_Nothing_Runs();
}

// A resume reaching the main frame, as the hidden window posts it when the system wakes up,
// has the engine tell the server the device is back.
TEST_F(ProgramE2eTest, AResumeTellsTheServerTheDeviceIsBack) {
    Write_Settings("always_connect=1\r\n");
    ASSERT_NO_FATAL_FAILURE(Start_Program());
    ASSERT_TRUE(Session_Runs());
    const auto received = [this](const std::string& record) {
        for (const qvsim::ReceivedRecord& r : sim_->Records())
            if (r.plain == record) return true;
        return false;
    };
    ASSERT_FALSE(received("AF~0~"));
    ASSERT_TRUE(Post_To_Frame(UWM_POWER_RESUME));
    ASSERT_TRUE(Wait([&] { return received("AF~0~"); }));
    Log_Flush();
    const std::string log = home_.Read_File("quorvant.log");
    EXPECT_NE(log.find("pm: PBT_APMRESUMESUSPEND request to REFRESH screen."), std::string::npos);
    EXPECT_NE(log.find("<- pwr_up, cc=1"), std::string::npos);
    EXPECT_NE(log.find("<- radio_up rr=0"), std::string::npos);
    // The session goes on.
    EXPECT_TRUE(Session_Runs());
    EXPECT_TRUE(frame_->Connected());
    Close_And_Check_Nothing_Runs();
}

// The frame is fitted before it is first shown: the view is laid out at the fitted size only,
// never first at the frame's first size.
TEST_F(ProgramE2eTest, TheStartLaysTheViewOutOnceAtTheFittedSize) {
    class ViewResizes final : public QObject {
      public:
        std::vector<QSize> sizes;

      protected:
        // The view's events alone are read: events posted from other threads pass here before
        // the window side tells the thread checker they were handed over.
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (dynamic_cast<CChildView*>(watched) != nullptr && event->type() == QEvent::Resize)
                sizes.push_back(static_cast<QResizeEvent*>(event)->size());
            return false;
        }
    };
    Write_Settings("");
    ViewResizes resizes;
    QCoreApplication::instance()->installEventFilter(&resizes);
    ASSERT_NO_FATAL_FAILURE(Start_Program());
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(&resizes);
    ASSERT_EQ(resizes.sizes.size(), 1U);
    EXPECT_EQ(resizes.sizes[0], frame_->View()->size());
    Close_And_Check_Nothing_Runs();
}

// The first set-up lays the view out at the frame's fitted size; the placement's show
// command and the session's start keep it there, so the view is not laid out (and painted)
// again at the frame's first size and then once more at the fitted one.
TEST_F(ProgramE2eTest, TheViewKeepsTheSizeOfTheFirstSetUpIntoTheSession) {
    class Resizes final : public QObject {
      public:
        int count = 0;

      protected:
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Resize) ++count;
            return false;
        }
    };
    Write_Settings("always_connect=1\r\n");
    ASSERT_NO_FATAL_FAILURE(Start_Program());
    QWidget* view = frame_->View();
    ASSERT_NE(view, nullptr);
    const QSize set_up = view->size();
    Resizes resizes;
    view->installEventFilter(&resizes);
    ASSERT_TRUE(Session_Runs());
    ASSERT_TRUE(Wait([this] { return frame_->Connected(); }));
    QCoreApplication::processEvents();
    view->removeEventFilter(&resizes);
    EXPECT_EQ(view->size(), set_up);
    EXPECT_EQ(resizes.count, 0);
    Close_And_Check_Nothing_Runs();
}

// The server prints a label on the serial printer (a pty as COM1), then, with the TCP printer
// configured, on a printer listening on loopback; each job's status reaches the server.
TEST_F(ProgramE2eTest, ALabelFromTheServerReachesTheSerialAndTheTcpPrinter) {
    PtyPrinter serial("COM1");
    ASSERT_TRUE(serial.Ready());
    serial.Start(0x10);
    LoopbackPrinter tcp;
    ASSERT_NE(tcp.Port(), 0);
    Write_Settings("always_connect=1\r\nprinter_type=0\r\nprn_rf_ip=127.0.0.1\r\nprn_rf_port=" +
                   std::to_string(tcp.Port()) + "\r\n");
    ASSERT_NO_FATAL_FAILURE(Start_Program());
    ASSERT_TRUE(Session_Runs());
    const std::string label = "^XA^FDBin A-17^FS^XZ";
    const auto print = [&](const std::string& port) {
        EXPECT_TRUE(Print_Label_Begins(port, label));
        return Job_Status_Arrives(Sim_Send(*sim_, 40, ""), "00");
    };
    EXPECT_TRUE(print("COM1  "));
    EXPECT_TRUE(Wait([&] { return serial.Received() == label; })) << serial.Received();
    Config_Adopt_Working([](WorkingConfig& w) { w.printer_type = 3; });
    EXPECT_TRUE(print("RF    "));
    EXPECT_TRUE(Wait([&] { return tcp.Received() == label; })) << tcp.Received();
    Close_And_Check_Nothing_Runs();
}

// The window laid out again while a label prints (a late first layout on a slow machine, a
// resize): the host is asked to lay its screen out once the job has ended, and neither the
// session nor the job is given up for it.
TEST_F(ProgramE2eTest, ALayoutDuringAPrintJobKeepsTheSessionAndTheJob) {
    PtyPrinter serial("COM1");
    ASSERT_TRUE(serial.Ready());
    serial.Start(0x10);
    Write_Settings("always_connect=1\r\nprinter_type=0\r\n");
    ASSERT_NO_FATAL_FAILURE(Start_Program());
    ASSERT_TRUE(Session_Runs());
    static const std::string Renegotiation = "AH~13~[renegotiate]~";
    const auto asked = [this] {
        size_t n = 0;
        for (const qvsim::ReceivedRecord& r : sim_->Records())
            if (r.plain == Renegotiation) ++n;
        return n;
    };
    const std::string label = "^XA^FDBin A-17^FS^XZ";
    ASSERT_TRUE(Print_Label_Begins("COM1  ", label));
    // Out of paper: the job waits on the retry prompt while the window is laid out.
    serial.Set_Status(0x12);
    const std::string close = Sim_Send(*sim_, 40, "");
    ASSERT_TRUE(Wait([] { return Printer_Error_Shown(); }));
    const size_t asked_before = asked();
    ASSERT_TRUE(Post_To_Frame(UWM_CLIENT_SCREEN_SIZE_EVENT));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION) << "the session is not refreshed";

    serial.Set_Status(0x10);
    QTest::keyClicks(frame_->View(), QStringLiteral("y"));
    EXPECT_TRUE(Job_Status_Arrives(close, "00"));
    EXPECT_TRUE(Wait([&] { return serial.Received() == label; })) << serial.Received();
    EXPECT_TRUE(Wait([&] { return asked() > asked_before; })) << "asked once the job ended";
    Log_Flush();
    EXPECT_EQ(home_.Read_File("quorvant.log").find("host disconnect"), std::string::npos);
    Close_And_Check_Nothing_Runs();
}

TEST_F(ProgramE2eTest, TheConnectCommandConnectsAndTheTitleNamesTheConnection) {
    Write_Connection_List();
    Write_Settings("max_connections=1\r\n");
    ASSERT_NO_FATAL_FAILURE(Start_Program());
    ASSERT_TRUE(Wait([] { return Client_Get_State() == CLIENT_OFFLINE; }));
    EXPECT_EQ(frame_->windowTitle(), QStringLiteral("Quorvantel WIN Desktop"));
    // The connection list turned "&Host" > "&Connect" into the connections' submenu.
    QMenu* host = frame_->menuBar()->actions().value(0)->menu();
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(Wait([host] { return host->actions().value(0)->menu() != nullptr; }));
    EXPECT_EQ(host->actions().value(0)->menu()->actions().value(0)->text(), QStringLiteral("Sim"));

    ASSERT_TRUE(Post_Command_To_Frame(ID_HOST_CONNECT));
    ASSERT_TRUE(Session_Runs());
    EXPECT_TRUE(
        Wait([this] { return frame_->windowTitle() == QStringLiteral("Quorvantel (Sim)"); }));

    // The user ends the session: the title loses the connection's name.
    Client_Disconnect(0);
    EXPECT_TRUE(Wait([this] { return frame_->windowTitle() == QStringLiteral("Quorvantel"); }));
    EXPECT_TRUE(Wait([] { return Client_Get_State() == CLIENT_OFFLINE; }));
    Close_And_Check_Nothing_Runs();
}

TEST_F(ProgramE2eTest, ConnectionsChosenInTheConfigurationKeepTheServersPort) {
    Write_Settings("");
    ASSERT_NO_FATAL_FAILURE(Start_Program());
    ASSERT_TRUE(Wait([] { return Client_Get_State() == CLIENT_OFFLINE; }));
    // The user turns the single host into a list of two in the configuration sheet.
    PasswordAnswerer password;
    password.reply = PasswordReply::Right;
    int sheets = 0;
    password.runner.standing_scripts[QString::fromLatin1(CHostCfgPS::Caption)] =
        [&sheets](QDialog& dialog) {
            ++sheets;
            sheet_driver::Choose(sheet_driver::Sheet(dialog).Host_Page(), 1143, 1);  // "2"
            EXPECT_TRUE(sheet_driver::Ok_Or_Cancel(dialog));
        };
    ASSERT_TRUE(Post_Command_To_Frame(ID_HOST_CONFIGURE));
    ASSERT_TRUE(Wait([&sheets] { return sheets == 1 && Connections_In_Use() == 2; }));
    EXPECT_EQ(Config_File_Int(CFG_HOST_PORT), sim_->Port());

    ASSERT_TRUE(Wait([] { return Client_Get_State() == CLIENT_OFFLINE; }));
    ASSERT_TRUE(Post_Command_To_Frame(ID_HOST_CONNECT));
    ASSERT_TRUE(Session_Runs());
    Close_And_Check_Nothing_Runs();
}

// ---- The host's screen in the view ----

class ProgramDemoE2eTest : public ProgramE2eTest {
  protected:
    qvsim::SimOptions Sim_Options() override {
        qvsim::SimOptions options = ProgramE2eTest::Sim_Options();
        options.application = std::make_shared<qvsim::DemoApp>();
        return options;
    }

    // A row of the host's page as the view's display holds it.
    std::string Row_Text(int row) {
        ScreenPages& pages = frame_->View()->Display()->Pages();
        std::string text;
        for (int column = 0; column < pages.Cols(); ++column) {
            const uint32_t c = pages.Display_Read_Cell(0, row, column, nullptr, nullptr, nullptr);
            text += c >= 32 && c < 127 ? static_cast<char>(c) : ' ';
        }
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    bool Row_Shows(int row, const std::string& text) {
        return Wait([&] { return Row_Text(row) == text; });
    }
    // The colour of the grabbed view at the centre of a cell.
    QRgb Cell_Colour(const QImage& image, int row, int column) {
        const CDisplay& display = *frame_->View()->Display();
        const Point at = display.Cell_To_Pixel(row, column);
        return image.pixel(at.x + display.Cell_Width() / 2, at.y + display.Cell_Height() / 2) &
               0xFFFFFF;
    }
};

TEST_F(ProgramDemoE2eTest, TheSignOnScreenShowsAndTypedKeysMoveTheDemoOn) {
    Write_Settings("always_connect=1\r\n");
    ASSERT_NO_FATAL_FAILURE(Start_Program());
    ASSERT_TRUE(Session_Runs());
    ASSERT_TRUE(Row_Shows(3, "User: __________")) << Row_Text(3);
    EXPECT_EQ(Row_Text(0), " QV Demo Warehouse");
    EXPECT_EQ(Row_Text(1), "Sign on");

    // What the view paints: the title row in reverse video, the rest white on black. A loaded
    // machine may still be laying the view out: the picture counts once it has settled.
    ASSERT_TRUE(Wait([this] { return frame_->View()->Display()->Connected(); }));
    QImage image;
    EXPECT_TRUE(Wait([&] {
        image = frame_->View()->grab().toImage();
        return Cell_Colour(image, 0, 19) == 0xFFFFFFu && Cell_Colour(image, 12, 40) == 0x000000u;
    })) << "the title's reverse-video background "
        << std::hex << Cell_Colour(image, 0, 19) << ", the screen's background "
        << Cell_Colour(image, 12, 40);
    int lit = 0;
    const CDisplay& display = *frame_->View()->Display();
    const Point row_start = display.Cell_To_Pixel(1, 0);
    for (int y = row_start.y; y < row_start.y + display.Cell_Height(); ++y)
        for (int x = row_start.x; x < row_start.x + 7 * display.Cell_Width(); ++x)
            lit += (image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF ? 1 : 0;
    EXPECT_GT(lit, 20) << "\"Sign on\" is drawn";

    QTest::keyClicks(frame_->View(), QStringLiteral("BOB"));
    QTest::keyClick(frame_->View(), Qt::Key_Return);
    EXPECT_TRUE(Row_Shows(1, "Main menu")) << Row_Text(1);
    EXPECT_TRUE(Row_Shows(2, "User: BOB")) << Row_Text(2);
    Close_And_Check_Nothing_Runs();
}

// View > Switch Font lays the screen out in the other size, clearing it, and asks the host for
// it again: the host's screen shows again, with no key from the user.
TEST_F(ProgramDemoE2eTest, SwitchFontKeepsTheHostsScreen) {
    Write_Settings(
        "always_connect=1\r\nfixed_rows_session1=25\r\nfixed_cols_session1=80\r\n"
        "fixed_rows_session2=20\r\nfixed_cols_session2=40\r\n");
    ASSERT_NO_FATAL_FAILURE(Start_Program());
    ASSERT_TRUE(Session_Runs());
    ASSERT_TRUE(Row_Shows(3, "User: __________")) << Row_Text(3);
    ASSERT_TRUE(Wait([this] { return frame_->Command_Enabled(ID_FONT_SWITCH_COMMAND); }));
    const int cols = frame_->Handler_State().displayed_cols;
    ASSERT_TRUE(Post_Command_To_Frame(ID_FONT_SWITCH_COMMAND));
    ASSERT_TRUE(Wait([&] { return frame_->Handler_State().displayed_cols != cols; }));

    EXPECT_TRUE(Row_Shows(3, "User: __________")) << Row_Text(3);
    EXPECT_EQ(Row_Text(1), "Sign on");
    // Painted, not only held: the title's reverse video is on the view, not the splash.
    EXPECT_TRUE(
        Wait([this] { return Cell_Colour(frame_->View()->grab().toImage(), 0, 19) == 0xFFFFFFu; }));
    Close_And_Check_Nothing_Runs();
}

// ---- The demo's devices ----

// The demo as `qvsim --demo --voice --print FILE` serves it: the voice flag at the session's
// start, a print job on the menu, scans shown on the menu, Quit Session answered.
class ProgramDemoDevicesE2eTest : public ProgramDemoE2eTest {
  protected:
    static constexpr const char* Label = "^XA^FO20,20^FDBin A-17~^FS^XZ\r\n";

    qvsim::SimOptions Sim_Options() override {
        qvsim::SimOptions options = ProgramDemoE2eTest::Sim_Options();
        qvsim::DemoOptions demo;
        demo.voice = true;
        qvsim::DemoPrintJob job;
        job.data = Label;
        demo.print = job;
        options.application = std::make_shared<qvsim::DemoApp>(demo);
        return options;
    }
};

TEST_F(ProgramDemoDevicesE2eTest, PrintsReadsScansHearsTheVoiceFlagAndQuitsTheSession) {
    PtyPrinter printer("COM1");  // the job's port
    ASSERT_TRUE(printer.Ready());
    printer.Start(0x10);  // ready, as the status query asks
    PtyDevice scanner("COM2");
    ASSERT_TRUE(scanner.Ready());
    Profile_Write_String("Scanner", "engine", "serial");
    Profile_Write_String("Scanner", "port", "COM2");
    Write_Settings("always_connect=1\r\nscanner_as_wedge=0\r\n");
    ASSERT_NO_FATAL_FAILURE(Start_Program());
    ASSERT_TRUE(Session_Runs());
    EXPECT_TRUE(Wait([] { return Service_Server_Voice() == 1; }));
    ASSERT_TRUE(Row_Shows(3, "User: __________")) << Row_Text(3);
    QTest::keyClicks(frame_->View(), QStringLiteral("BOB"));
    QTest::keyClick(frame_->View(), Qt::Key_Return);
    ASSERT_TRUE(Row_Shows(7, "4 Print label")) << Row_Text(7);

    // A Code 128 scan (its AIM identifier in front) reaches the menu, which shows it.
    ASSERT_TRUE(scanner.Send("]C0PALLET-0042\r"));
    EXPECT_TRUE(Row_Shows(9, "Scan 40: 11 bytes")) << Row_Text(9);
    EXPECT_TRUE(Row_Shows(10, "PALLET-0042")) << Row_Text(10);

    QTest::keyClick(frame_->View(), Qt::Key_4);
    EXPECT_TRUE(Wait([&] { return printer.Received() == Label; })) << printer.Received();
    EXPECT_TRUE(Row_Shows(9, "Printed")) << Row_Text(9);

    // Host > Quit Session: the demo ends the session, and the client goes offline.
    ASSERT_TRUE(Post_Command_To_Frame(ID_ALT_Q_COMMAND));
    EXPECT_TRUE(Wait([] {
        return Client_Is_Connected() == 0 && Client_Get_State() == CLIENT_OFFLINE;
    })) << Client_Get_State();
    Close_And_Check_Nothing_Runs();
    Log_Flush();
    EXPECT_EQ(home_.Read_File("quorvant.log").find(":[e] "), std::string::npos)
        << "a demo session logs no error line";
}

// ---- Typed keys reach the host in every cipher mode ----

struct CipherCase {
    const char* name;
    int mode;  // 0 plain, 1 scrambled key records, 2 Blowfish payloads
};

void PrintTo(const CipherCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgramKeysE2eTest : public ProgramE2eTest, public ::testing::WithParamInterface<CipherCase> {
  protected:
    void SetUp() override {
        ProgramE2eTest::SetUp();
        ASSERT_EQ(cipher_stand_ins::Install(), 0);
    }

    void TearDown() override {
        ProgramE2eTest::TearDown();
        Service_Reset_Handlers();
    }

    // The key records qvsim has, its cipher and the client's scramble undone.
    std::vector<std::string> Key_Records() {
        std::vector<std::string> keys;
        for (const qvsim::ReceivedRecord& r : sim_->Records())
            if (r.plain.rfind("AC~", 0) == 0) keys.push_back(r.plain);
        return keys;
    }
};

// The keys travel from the pre-filter through the view's key filter into the key mailbox and
// the keyboard task.
TEST_P(ProgramKeysE2eTest, TypedKeysReachTheHostAsKeyRecords) {
    const CipherCase& c = GetParam();
    Write_Settings("always_connect=1\r\n");
    ASSERT_NO_FATAL_FAILURE(Start_Program());
    ASSERT_TRUE(Session_Runs());
    if (c.mode != 0) {
        Sim_Send(*sim_, cipher_stand_ins::Service_Session_Options,
                 "0000~000~" + std::to_string(c.mode) + "~0~0~");
        Sim_Send(*sim_, cipher_stand_ins::Service_Clock,
                 "2024~01~02~03~04~05~");  // the key seed 11045
        std::string error;
        ASSERT_TRUE(sim_->Set_Cipher(c.mode, true, 11045, 16, &error)) << error;
        // Answered in the new cipher once the client has taken both requests.
        const std::string after = Sim_Send(*sim_, 99, "switched~");
        ASSERT_TRUE(Wait([&] { return Sim_Answer_To(*sim_, after).has_value(); }));
    }
    QTest::keyClicks(frame_->View(), QStringLiteral("1"));
    QTest::keyClick(frame_->View(), Qt::Key_Return);
    const std::vector<std::string> expected = {"AC~313100~ ~", "AC~0D0D00~ ~"};
    EXPECT_TRUE(Wait([&] { return Key_Records().size() >= expected.size(); }));
    EXPECT_EQ(Key_Records(), expected);
    Close_And_Check_Nothing_Runs();
}

INSTANTIATE_TEST_SUITE_P(Modes, ProgramKeysE2eTest,
                         ::testing::Values(CipherCase{"Plain", 0}, CipherCase{"Scramble", 1},
                                           CipherCase{"Blowfish", 2}),
                         [](const ::testing::TestParamInfo<CipherCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- The clipboard keys ----

class ProgramClipboardE2eTest : public ProgramDemoE2eTest {
  protected:
    qvsim::SimOptions Sim_Options() override {
        qvsim::SimOptions options = ProgramDemoE2eTest::Sim_Options();
        return options;
    }

    void Start_Session() {
        Write_Settings("always_connect=1\r\nclipboard=1\r\n");
        ASSERT_NO_FATAL_FAILURE(Start_Program());
        ASSERT_TRUE(Session_Runs());
        ASSERT_TRUE(Row_Shows(3, "User: __________")) << Row_Text(3);
        // The window's first layout asks the host to draw its screen again; a mark made while
        // that redraw arrives would start wherever its writes left the cursor. qvsim sends the
        // redraw as it takes the ask, so a request sent after it is answered once it is drawn.
        ASSERT_TRUE(Wait([&] { return !Records("AH~13~[renegotiate]~").empty(); }));
        const std::string after_redraw = Sim_Send(*sim_, 99, "x~");
        ASSERT_TRUE(Wait([&] { return Sim_Answer_To(*sim_, after_redraw).has_value(); }));
        // The marking starts at the cursor, which the host places in the field after its text.
        int column = -1;
        int row = -1;
        ASSERT_TRUE(Wait([&] {
            frame_->View()->Display()->Get_Cursor(&column, &row, false);
            return column == 6 && row == 3;
        })) << "cursor at column "
            << column << ", row " << row;
    }

    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(frame_->View(), key, modifiers);
    }
    // Ctrl with a letter: the desktop's text is the control character.
    void Press_Control(Qt::Key letter) {
        const QString text(QChar(static_cast<char16_t>(letter - Qt::Key_A + 1)));
        QTest::sendKeyEvent(QTest::Click, frame_->View(), letter, text, Qt::ControlModifier);
    }
    void Paste(const std::string& text) {
        QGuiApplication::clipboard()->setText(QString::fromLatin1(text.c_str()));
        Press_Control(Qt::Key_V);
    }

    // The records qvsim has that begin with the code, the client's scramble undone.
    std::vector<std::string> Records(const char* code) {
        std::vector<std::string> found;
        for (const qvsim::ReceivedRecord& r : sim_->Records())
            if (r.plain.rfind(code, 0) == 0) found.push_back(r.plain);
        return found;
    }
    // A key record sent after the pastes shows that everything before it was taken.
    void Flush_Keys() {
        const size_t keys = Records("AC~").size();
        Press(Qt::Key_Return, Qt::NoModifier);
        ASSERT_TRUE(Wait([&] { return Records("AC~").size() > keys; }));
    }
};

TEST_F(ProgramClipboardE2eTest, MarkedTextIsCopiedAndPastedToTheHostAsOneRecord) {
    ASSERT_NO_FATAL_FAILURE(Start_Session());
    // Three cells marked to the right, the last one given back.
    Press(Qt::Key_Right, Qt::ShiftModifier);
    Press(Qt::Key_Right, Qt::ShiftModifier);
    Press(Qt::Key_Right, Qt::ShiftModifier);
    Press(Qt::Key_Left, Qt::ShiftModifier);
    Press_Control(Qt::Key_C);
    ASSERT_TRUE(Wait([] { return QGuiApplication::clipboard()->text().size() == 2; }))
        << QGuiApplication::clipboard()->text().toStdString();
    const std::string copied = QGuiApplication::clipboard()->text().toStdString();
    EXPECT_NE(Row_Text(3).find(copied), std::string::npos) << copied;

    Press_Control(Qt::Key_V);
    ASSERT_TRUE(Wait([&] { return !Records("AD~").empty(); }));
    EXPECT_EQ(Records("AD~"), std::vector<std::string>{"AD~00~0~02~" + copied + "~ ~"});
    // None of the clipboard keys reached the host as a key.
    EXPECT_TRUE(Records("AC~").empty());
    Close_And_Check_Nothing_Runs();
}

TEST_F(ProgramClipboardE2eTest, APasteThatCannotBeOneRecordIsRefusedWithABeep) {
    ASSERT_NO_FATAL_FAILURE(Start_Session());
    // Each paste is taken before the clipboard changes again.
    auto logged = [this](const std::string& line) {
        return Wait([&] {
            Log_Flush();
            return home_.Read_File("quorvant.log").find(line) != std::string::npos;
        });
    };
    Paste("A~B");
    EXPECT_TRUE(logged("clipboard: paste refused, '~' at byte 1"));
    Paste(std::string(Clipboard_Paste_Max + 1, 'x'));
    EXPECT_TRUE(logged("clipboard: paste refused, 1000 bytes do not fit one record"));
    Paste("");
    ASSERT_NO_FATAL_FAILURE(Flush_Keys());
    Paste(std::string(Clipboard_Paste_Max, 'y'));
    ASSERT_TRUE(Wait([&] { return !Records("AD~").empty(); }));
    EXPECT_EQ(Records("AD~"), std::vector<std::string>{
                                  "AD~00~0~999~" + std::string(Clipboard_Paste_Max, 'y') + "~ ~"});
    Close_And_Check_Nothing_Runs();
}

// ---- The key bar ----

// A press of the bar's buttons reaches the host: a key as its key record, a host key by name.
TEST_F(ProgramE2eTest, AKeyBarPressReachesTheHostAsItsRecord) {
    home_.Write_File("extkeys.ini",
                     "[defaults]\r\nbutton1=Go,[key=1b1b00]\r\nbutton2=PF1,[pf1]\r\n");
    Write_Settings("always_connect=1\r\next_func_keys=1\r\nallow_window_resize=0\r\n");
    ASSERT_NO_FATAL_FAILURE(Start_Program());
    ASSERT_TRUE(Session_Runs());
    ASSERT_EQ(Config_Working()->ext_func_keys, 1);
    CExtKeys& bar = frame_->Key_Bar();
    ASSERT_TRUE(Wait([&] { return bar.Is_Visible() && bar.Button(1)->isVisible(); }));
    EXPECT_EQ(bar.Button(1)->text(), QStringLiteral("Go"));
    // Showing the bar asks the host to lay its screen out again.
    static const std::string Renegotiation = "AH~13~[renegotiate]~";
    const auto sent = [this] {
        std::vector<std::string> records;
        for (const qvsim::ReceivedRecord& r : sim_->Records())
            if ((r.plain.rfind("AC~", 0) == 0 || r.plain.rfind("AH~", 0) == 0) &&
                r.plain != Renegotiation)
                records.push_back(r.plain);
        return records;
    };
    QTest::mouseClick(bar.Button(1), Qt::LeftButton);
    QTest::mouseClick(bar.Button(2), Qt::LeftButton);
    const std::vector<std::string> expected = {"AC~1B1B00~ ~", "AH~05~[pf1]~"};
    EXPECT_TRUE(Wait([&] { return sent().size() >= expected.size(); }));
    EXPECT_EQ(sent(), expected);
    // Laying the screen out for the bar scales pictures on Qt's own pooled threads, which
    // outlive the program's close by their idle time: the engine's end is what counts here.
    frame_->close();
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
    EXPECT_EQ(Master_Get_State(), MASTER_EXIT);
}

// A host menu takes the keys: the shown bar is disabled while it waits for its pick, and enabled
// again after it.
TEST_F(ProgramE2eTest, AHostMenuDisablesTheShownKeyBarUntilItsPick) {
    Write_Settings("always_connect=1\r\next_func_keys=1\r\nallow_window_resize=0\r\n");
    ASSERT_NO_FATAL_FAILURE(Start_Program());
    ASSERT_TRUE(Session_Runs());
    CExtKeys& bar = frame_->Key_Bar();
    ASSERT_TRUE(Wait([&] { return bar.Is_Visible() && bar.isEnabled(); }));
    const std::string define = Sim_Send(*sim_, 21, "02~05~20~40~00~0~05~Fruit~");
    const std::string items = Sim_Send(*sim_, 22, "01~03~018~apple,Banana,berry~");
    ASSERT_TRUE(Wait([&] { return Sim_Answer_To(*sim_, items).has_value(); }));
    const std::string show = Sim_Send(*sim_, 23, "01~01~");
    EXPECT_TRUE(Wait([&] { return !bar.isEnabled(); })) << "the bar during the menu";
    QTest::keyClick(frame_->View(), Qt::Key_Return);
    std::optional<std::string> reply;
    ASSERT_TRUE(Wait([&] { return (reply = Sim_Answer_To(*sim_, show)).has_value(); }));
    EXPECT_EQ(reply->substr(qvsim::Request_Head_Bytes), "~01~");
    EXPECT_TRUE(Wait([&] { return bar.isEnabled() && bar.Is_Visible(); })) << "after the pick";
    frame_->close();
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
    EXPECT_FALSE(Screen_Key_Bar_Shown()) << "the closed frame takes its key bar's value along";
}

// Without "extkeys.ini" the bar shows its default keys, each with its label, and the missing
// file is no error.
TEST_F(ProgramE2eTest, WithoutAKeyFileTheBarShowsItsDefaultKeys) {
    Write_Settings("always_connect=1\r\next_func_keys=1\r\nallow_window_resize=0\r\n");
    ASSERT_NO_FATAL_FAILURE(Start_Program());
    ASSERT_TRUE(Session_Runs());
    CExtKeys& bar = frame_->Key_Bar();
    ASSERT_TRUE(Wait([&] { return bar.Is_Visible() && bar.Button(1)->isVisible(); }));
    for (int n = 1; n <= KEY_BUTTON_COUNT; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(bar.Button(n)->isVisible());
        EXPECT_EQ(bar.Button(n)->text(), QStringLiteral("F%1").arg(9 + n));
    }
    Log_Flush();
    const std::string log = home_.Read_File("quorvant.log");
    EXPECT_NE(log.find(":[i] file not found=[extkeys.ini]"), std::string::npos);
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_FALSE(line.find(":[e]") != std::string::npos &&
                     line.find("extkeys.ini") != std::string::npos)
            << line;
    frame_->close();
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
}

// Extended Keys switched in the configuration sheet: the bar comes with the next session and
// goes with the setting, without a restart.
TEST_F(ProgramE2eTest, TheKeyBarFollowsTheSettingTheSheetApplies) {
    home_.Write_File("extkeys.ini", "[defaults]\r\nbutton1=Go,[key=1b1b00]\r\n");
    Write_Settings("ext_func_keys=0\r\n");
    ASSERT_NO_FATAL_FAILURE(Start_Program());
    ASSERT_TRUE(Wait([] { return Client_Get_State() == CLIENT_OFFLINE; }));
    PasswordAnswerer password;
    password.reply = PasswordReply::Right;
    int extended_keys = 0;
    password.runner.standing_scripts[QString::fromLatin1(CHostCfgPS::Caption)] =
        [&](QDialog& dialog) {
            QWidget* misc = sheet_driver::Sheet(dialog).Misc_Page();
            sheet_driver::Choose(misc, 1042, 0);  // Window Resize: No, which the keys need
            sheet_driver::Choose(misc, 1041, extended_keys);
            EXPECT_TRUE(sheet_driver::Ok_Or_Cancel(dialog));
        };
    CExtKeys& bar = frame_->Key_Bar();
    // Connects, and lets the frame take the connection in before the bar is looked at.
    const auto session = [this] {
        if (!Post_Command_To_Frame(ID_HOST_CONNECT) || !Session_Runs()) return false;
        return Wait([this] { return frame_->Connected(); });
    };
    const auto end_session = [this] {
        Client_Disconnect(0);
        return Wait(
            [this] { return Client_Get_State() == CLIENT_OFFLINE && !frame_->Connected(); });
    };

    for (const int on : {1, 0}) {
        SCOPED_TRACE(on != 0 ? "on" : "off");
        extended_keys = on;
        ASSERT_TRUE(Post_Command_To_Frame(ID_HOST_CONFIGURE));
        ASSERT_TRUE(Wait([&] { return Config_Working()->ext_func_keys == on; }));
        ASSERT_TRUE(Wait([] { return Client_Get_State() == CLIENT_OFFLINE; }));
        ASSERT_TRUE(session());
        if (on != 0) {
            EXPECT_TRUE(Wait([&] { return bar.Is_Visible() && bar.Button(1)->isVisible(); }));
            EXPECT_EQ(bar.Button(1)->text(), QStringLiteral("Go"));
        } else {
            // The frame has taken the connection in: what it posted for the bar is handled.
            QCoreApplication::sendPostedEvents();
            EXPECT_FALSE(bar.Is_Visible());
        }
        ASSERT_TRUE(end_session());
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(bar.Is_Visible()) << "the bar goes with the session";
    }
    frame_->close();
    EXPECT_EQ(Client_Thread_Get_Id(), 0);
}

}  // namespace
