// The printer's readers of what printers and scales send back, its status names, and the
// serial job's refusals, without a port.
#include "printer/printer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/key_record.h"
#include "basecode/wkzlib.h"
#include "network/net_start.h"
#include "platform/icmp.h"
#include "platform/net_adapters.h"
#include "printer/printer_replies.h"
#include "support/engine_setup.h"
#include "support/fault_bound.h"
#include "support/pty_printer.h"
#include "support/pump_step_link.h"
#include "support/scaled_clock.h"
#include "support/test_home.h"

namespace {

TEST(PrinterReplies, EscHAnswersNameTheirFaultFirstByLatchThenPaperThenBatteryThenBusy) {
    struct Case {
        uint8_t answer;
        int status;
    };
    const Case cases[] = {
        {0x10, PRN_OK},      {0x00, PRN_OK},   {0x14, PRN_LATCH}, {0x12, PRN_PAPER},
        {0x18, PRN_BATTERY}, {0x11, PRN_BUSY}, {0x1F, PRN_LATCH}, {0x0B, PRN_PAPER},
        {0xE0, PRN_OK},  // bits above the five status bits say nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(Printer_Status_Of_Esc_H(c.answer), c.status);
    }
}

TEST(PrinterReplies, HostStatusAnswersAreReadOnlyWhereTheyHaveBytes) {
    struct Case {
        std::string answer;
        int status;
    };
    const Case cases[] = {
        {"\x02"
         "030,0,0,0245\x03",
         PRN_OK},
        {"\x02"
         "030,1,0,0245\x03",
         PRN_PAPER},
        {"\x02"
         "030,0,1,0245\x03",
         PRN_CHECK},
        {"\x02"
         "030,1,1",
         PRN_PAPER},
        {"\x02"
         "030,",
         PRN_OK},  // too short to say anything
        {"", PRN_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(Printer_Status_Of_Host_Status(c.answer.data(), c.answer.size()), c.status);
    }
    EXPECT_EQ(Printer_Status_Of_Host_Status(nullptr, 10), PRN_OK);
}

TEST(PrinterReplies, AScaleReplyLosesItsLineEndsAndBlanksAndIsBounded) {
    struct Case {
        std::string reply;
        std::string text;
    };
    const Case cases[] = {
        {"  0012.50 kg\r\n", "0012.50 kg"},
        {"\r\n\r\n", ""},
        {"1\r2\n3", "123"},
        {std::string("7 kg\0junk", 9), "7 kg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(Printer_Scale_Text(c.reply.data(), c.reply.size()), c.text);
    }
    const std::string flood(PRINTER_SCALE_REPLY_MAX + 100, '9');
    EXPECT_EQ(Printer_Scale_Text(flood.data(), flood.size()).size(), PRINTER_SCALE_REPLY_MAX);
    EXPECT_EQ(Printer_Scale_Command(" W\r\n", 4), "W");
}

TEST(PrinterStatus, EveryCodeHasItsNameAndOthersAreUnknown) {
    EXPECT_STREQ(Printer_Status_Name(PRN_OK), "Print Request");
    EXPECT_STREQ(Printer_Status_Name(PRN_USER_CANCELED), "User Canceled");
    EXPECT_STREQ(Printer_Status_Name(PRN_NO_SCALE_DATA), "No Scale Data");
    EXPECT_STREQ(Printer_Status_Name(23), "Unknown");
    EXPECT_STREQ(Printer_Status_Name(-1), "Unknown");
}

class PrinterJobTest : public QvTest {
  protected:
    void SetUp() override {
        home_.Write_File("quorvant.ini", "[defaults]\r\nprinter_type=0\r\n");
        ASSERT_EQ(Config_Load_All(0), 0);
        ASSERT_EQ(Printer_Create(), 0);
    }
    void TearDown() override { Printer_Destroy(); }
};

TEST_F(PrinterJobTest, WithoutAnOpenPortOrWithBadDataNothingIsTaken) {
    const std::string data(PRINTER_WRITE_MAX + 1, 'x');
    int taken = -1;
    EXPECT_NE(Printer_Write(data.data(), 10, &taken), 0);  // no port is open
    EXPECT_EQ(taken, 0);
    EXPECT_NE(Printer_Job_Write(data.data(), 10, &taken), 0);  // no job started
    EXPECT_EQ(taken, 0);
    EXPECT_FALSE(Printer_Is_Open());
    EXPECT_FALSE(Printer_Job_Active());
    EXPECT_FALSE(Printer_File_Open());
}

TEST_F(PrinterJobTest, ARequestOverTheLimitIsRefusedBySpooledJobs) {
    Config_Adopt_Working([](WorkingConfig& w) { w.printer_type = 3; });
    const char header[PRINTER_JOB_HEADER_BYTES] = {};
    ASSERT_EQ(Printer_Job_Start(header, 1, 0), 0);
    EXPECT_TRUE(Printer_File_Open());
    const std::string data(PRINTER_WRITE_MAX + 1, 'x');
    int taken = -1;
    EXPECT_NE(Printer_Job_Write(data.data(), PRINTER_WRITE_MAX + 1, &taken), 0);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(Printer_Job_Write(data.data(), PRINTER_WRITE_MAX, &taken), 0);
    EXPECT_EQ(taken, PRINTER_WRITE_MAX);
    // The spool file is this user's alone.
    struct stat st {};
    ASSERT_EQ(stat(Printer_Spool_Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, PRINTER_WRITE_MAX);
    Printer_Close_Handles();
    EXPECT_FALSE(Printer_File_Open());
    EXPECT_NE(stat(Printer_Spool_Path().c_str(), &st), 0);
}

// A program folder the user cannot spool in (a read-only install, or one another user made
// its Temp in): with the per-user copy the job spools in the per-user folder and starts.
class PrinterUserSpoolTest : public PrinterJobTest {
  protected:
    void TearDown() override {
        Printer_Close_Handles();
        chmod(home_.Program().c_str(), 0755);
        PrinterJobTest::TearDown();
    }
};

TEST_F(PrinterUserSpoolTest, AJobSpoolsInThePerUserFolderWhenTheProgramFolderIsClosed) {
    ASSERT_EQ(Ini_Setup_User_Storage(), 0);
    char user[QV_MAX_PATH * 2] = {};
    ASSERT_GT(Ini_Get_User_Path(nullptr, user, sizeof(user), true), 0);
    if (geteuid() == 0) {
        // Root passes every permission check: a Temp of another user's closes it instead.
        const std::string temp = home_.Path("Temp");
        ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
        ASSERT_EQ(chown(temp.c_str(), 65534, 65534), 0);
    } else {
        ASSERT_EQ(chmod(home_.Program().c_str(), 0555), 0);
    }
    Config_Adopt_Working([](WorkingConfig& w) { w.printer_type = 3; });
    const char header[PRINTER_JOB_HEADER_BYTES] = {};
    ASSERT_EQ(Printer_Job_Start(header, 1, 0), PRN_OK);
    EXPECT_TRUE(Printer_File_Open());
    const std::string path = Printer_Spool_Path();
    EXPECT_EQ(path.rfind(std::string(user) + "Temp/", 0), 0u) << path;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The connect's clean-up finds the file where the job put it.
    Printer_Close_Handles();
    EXPECT_NE(stat(path.c_str(), &st), 0);
}

TEST_F(PrinterJobTest, TheSerialPrinterTakesARequestOfUpToItsLimit) {
    PtyPrinter pty("COM1");
    ASSERT_TRUE(pty.Ready());
    pty.Start(0x10);
    PrinterRecord* record = Printer_Record();
    ASSERT_NE(record, nullptr);
    std::snprintf(record->name, sizeof(record->name), "COM1  ");
    record->baud_rate = 9600;
    ASSERT_EQ(Printer_Open_Comm(record), 0);
    EXPECT_TRUE(Printer_Is_Open());
    EXPECT_EQ(record->opened, 1);
    // Only the printer's own record opens its port.
    PrinterRecord stranger = *record;
    EXPECT_NE(Printer_Open_Comm(&stranger), 0);

    const std::string data(PRINTER_WRITE_MAX + 1, 'x');
    int taken = -1;
    EXPECT_NE(Printer_Write(data.data(), PRINTER_WRITE_MAX + 1, &taken), 0);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(Printer_Write(data.data(), PRINTER_WRITE_MAX, &taken), 0);
    EXPECT_EQ(taken, PRINTER_WRITE_MAX);
    // The buffer (prn_buffer_size 8192) is full: the next byte fails the job.
    EXPECT_NE(Printer_Write(data.data(), 1, &taken), 0);
    EXPECT_NE(Printer_Write(data.data(), 1, &taken), 0);
    Printer_Release_Port();
    EXPECT_FALSE(Printer_Is_Open());
}

// A serial job cut off by the session's end (opened, never closed) leaves its port open with
// its lines up; the connect lets it go, so the next job, perhaps for another server, opens the
// port afresh with its own settings.
TEST_F(PrinterJobTest, TheConnectReleasesAnAbandonedSerialPortSoTheNextJobSetsItsOwnRate) {
    PtyPrinter pty("COM1");
    ASSERT_TRUE(pty.Ready());
    pty.Start(0x10);
    PrinterRecord* record = Printer_Record();
    ASSERT_NE(record, nullptr);
    std::snprintf(record->name, sizeof(record->name), "COM1  ");
    record->baud_rate = 9600;
    ASSERT_EQ(Printer_Open_Comm(record), 0);
    int taken = 0;
    ASSERT_EQ(Printer_Write("cut;", 4, &taken), 0);
    termios t{};
    ASSERT_TRUE(pty.Settings(&t));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));

    Printer_Close_Handles();  // as at the next connect
    EXPECT_FALSE(Printer_Is_Open());
    EXPECT_EQ(record->opened, 0);
    SerialPort other;
    int error = 0;
    EXPECT_TRUE(other.Open("COM1", &error)) << "the port is still held: " << error;
    other.Close();

    record->baud_rate = 19200;
    ASSERT_EQ(Printer_Open_Comm(record), 0);
    ASSERT_TRUE(pty.Settings(&t));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_EQ(record->opened, 1);
}

// The printer's jobs as the service loop runs them, the prompts answered from the test's thread:
// the network is started on a fake adapter, so a TCP printer on loopback is reached.
class PrinterSessionTest : public EngineSetupTest {
  protected:
    PrinterSessionTest() {
        display_ = true;
        settings_ = "prn_buffer_size=40960\r\n";
    }
    void SetUp() override {
        EngineSetupTest::SetUp();
        NetAdapterInfo a;
        a.name = "wlan0";
        a.address = 0x0A01024D;  // 10.1.2.77
        a.netmask = 0xFFFFFF00;
        a.gateway = 0x0A010201;
        adapters_.Set_Adapters({a});
        Platform_Set_Net_Adapters(&adapters_);
        icmp_.Answer(a.gateway, 1);
        Platform_Set_Icmp(&icmp_);
        Set_Engine_Link(&pump_);
        Net_Init();
        ASSERT_EQ(Net_Start(), 0);
        ASSERT_EQ(Printer_Create(), 0);
    }
    void TearDown() override {
        Printer_Destroy();
        Net_Stop();
        Set_Engine_Link(nullptr);
        Platform_Set_Icmp(nullptr);
        Platform_Set_Net_Adapters(nullptr);
        EngineSetupTest::TearDown();
    }

    FakeNetAdapters adapters_;
    FakeIcmpEcho icmp_;
    PumpStepLink pump_;  // the client's waits never sleep on the network pump: no tick wakes it
};

// The serial job's close on a thread of its own, as the client thread runs it; one still
// waiting on a prompt when the test ends is cancelled.
class SerialJobClose {
  public:
    explicit SerialJobClose(int transaction)
        : thread_([transaction] { Printer_Close_Comm(transaction); }) {}
    ~SerialJobClose() {
        if (!thread_.joinable()) return;
        Printer_Cancel_Job();
        thread_.join();
    }
    SerialJobClose(const SerialJobClose&) = delete;
    SerialJobClose& operator=(const SerialJobClose&) = delete;

    void Answer_And_Join(char c) {
        Printer_Prompt_Key(Make_Key_Code(0, static_cast<uint8_t>(c), static_cast<uint8_t>(c)));
        thread_.join();
    }

  private:
    std::thread thread_;
};

// The printer stops reading (its window full, out of paper) and the job fails with the write
// time-out: its connection is reset, so once the printer reads again it finds the reset, not
// the rest of a job the host was told failed.
TEST_F(PrinterSessionTest, AFailedTcpJobIsResetSoItsUnsentBytesNeverReachThePrinter) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    const int small = 4096;  // taken on by the accepted connection: a window soon full
    ASSERT_EQ(setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small)), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(a);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size), 0);
    Config_Adopt_Working([&](WorkingConfig& w) {
        w.printer_type = 3;
        w.prn_rf_ip = "127.0.0.1";
        w.prn_rf_port = ntohs(a.sin_port);
    });

    // The second's pause between pieces passes in a millisecond; the job's time-out is real.
    ScaledClock clock(1000);
    const char header[PRINTER_JOB_HEADER_BYTES] = {};
    ASSERT_EQ(Printer_Job_Start(header, 1, 0), 0);
    const std::string job(256 * 1024, 'j');
    for (size_t at = 0; at < job.size(); at += PRINTER_WRITE_MAX) {
        const int length = static_cast<int>(std::min<size_t>(PRINTER_WRITE_MAX, job.size() - at));
        int taken = 0;
        ASSERT_EQ(Printer_Job_Write(job.data() + at, length, &taken), 0);
    }
    ASSERT_EQ(Printer_Job_Open(PRINTER_FAMILY_RF), 0);
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, Fault_Bound_Ms), 1);
    const int printer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    ASSERT_GE(printer, 0);
    // The printer reads nothing meanwhile: the job's pieces, or its end, wait out the time-out.
    Printer_Job_Send();
    Printer_Job_Close(7);
    EXPECT_TRUE(Logged("RF-PRN close : status 14 for Transaction 7"));

    size_t received = 0;
    int error = 0;
    for (;;) {
        pollfd r{printer, POLLIN, 0};
        if (poll(&r, 1, Fault_Bound_Ms) != 1) {
            error = ETIMEDOUT;
            break;
        }
        char buffer[16384];
        const ssize_t n = recv(printer, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            break;
        }
        received += static_cast<size_t>(n);
    }
    close(printer);
    EXPECT_EQ(error, ECONNRESET) << "the connection was not reset";
    EXPECT_LT(received, job.size()) << "the failed job reached the printer whole";
}

// The printer stops taking bytes (XOFF) and the job's wait runs out: what the port held goes
// before the retry prompt, so a printer that takes bytes again (XON) while the user is asked
// gets at most what its own 4 KiB input buffer had taken in, never the rest of the job.
TEST_F(PrinterSessionTest, ASerialJobThatRanOutOfTimeLosesWhatThePortHeldBeforeTheRetryPrompt) {
    PtyPrinter pty("COM1");
    ASSERT_TRUE(pty.Ready());
    pty.Start(0x10);
    pty.Stall_After_Bytes(1000, true);
    PrinterRecord* record = Printer_Record();
    ASSERT_NE(record, nullptr);
    std::snprintf(record->name, sizeof(record->name), "COM1  ");
    record->baud_rate = 9600;
    record->flow = PRINTER_FLOW_SOFTWARE;
    record->job_a = 1;  // the printer has a second to take the job
    ASSERT_EQ(Printer_Open_Comm(record), 0);
    const std::string job(32000, 'a');
    for (size_t at = 0; at < job.size(); at += PRINTER_WRITE_MAX) {
        const int length = static_cast<int>(std::min<size_t>(PRINTER_WRITE_MAX, job.size() - at));
        int taken = 0;
        ASSERT_EQ(Printer_Write(job.data() + at, length, &taken), 0);
    }
    SerialJobClose closer(7);
    ASSERT_TRUE(Wait_Until([] { return Printer_Is_Prompting(); }));
    const size_t taken = pty.Received().size();

    pty.Resume();
    pty.Say("\x11");
    // A mark written on the port after the XON comes after whatever the port still held.
    const int port = open(pty.Device().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(port, 0);
    const std::string mark = "MARK;";
    ASSERT_TRUE(Wait_Until([&] { return write(port, mark.data(), mark.size()) == 5; }));
    close(port);
    std::string had;
    ASSERT_TRUE(Wait_Until([&] {
        had = pty.Received();
        return had.size() >= mark.size() &&
               had.compare(had.size() - mark.size(), mark.size(), mark) == 0;
    }));
    EXPECT_LE(had.size() - taken - mark.size(), 4096u) << "held bytes reached the printer";
    closer.Answer_And_Join('N');
    EXPECT_FALSE(Printer_Is_Open());
}

// A numeric printer address is read as the connect reads its host: "010" is 10, never the
// system resolver's octal 8, and "127.1" is no address, never the resolver's 127.0.0.1.
TEST_F(PrinterSessionTest, ANumericPrinterAddressIsReadAsDecimalAndNeverLookedUp) {
    // One port on three loopback addresses: the job shows which it reached.
    const auto listen_on = [](uint32_t address, uint16_t port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(address);
        a.sin_port = htons(port);
        socklen_t size = sizeof(a);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            listen(fd, 1) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
            if (fd >= 0) close(fd);
            return std::pair<int, uint16_t>(-1, 0);
        }
        return std::pair<int, uint16_t>(fd, ntohs(a.sin_port));
    };
    const std::pair<int, uint16_t> first = listen_on(0x7F00000A, 0);
    const int ten = first.first;
    const uint16_t port = first.second;
    ASSERT_GE(ten, 0);
    const int eight = listen_on(0x7F000008, port).first;
    const int one = listen_on(0x7F000001, port).first;
    ASSERT_GE(eight, 0);
    ASSERT_GE(one, 0);
    ScaledClock clock(1000);
    const char header[PRINTER_JOB_HEADER_BYTES] = {};
    int taken = 0;

    Config_Adopt_Working([&](WorkingConfig& w) {
        w.printer_type = 3;
        w.prn_rf_ip = "127.0.0.010";
        w.prn_rf_port = port;
    });
    ASSERT_EQ(Printer_Job_Start(header, 1, 0), 0);
    ASSERT_EQ(Printer_Job_Write("LABEL;", 6, &taken), 0);
    ASSERT_EQ(Printer_Job_Open(PRINTER_FAMILY_RF), 0);
    pollfd reached[3] = {{ten, POLLIN, 0}, {eight, POLLIN, 0}, {one, POLLIN, 0}};
    ASSERT_GE(poll(reached, 3, Fault_Bound_Ms), 1);
    EXPECT_EQ(reached[1].revents, 0) << "the job went to 127.0.0.8";
    ASSERT_NE(reached[0].revents, 0);
    const int printer = accept4(ten, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(printer, 0);
    EXPECT_EQ(Printer_Job_Send(), PRN_OK);
    std::string received;
    while (received.size() < 6) {
        pollfd r{printer, POLLIN, 0};
        char buffer[64];
        if (poll(&r, 1, Fault_Bound_Ms) != 1) break;
        const ssize_t n = recv(printer, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<size_t>(n));
    }
    close(printer);
    EXPECT_EQ(received, "LABEL;");
    Printer_Job_Close(5);
    EXPECT_TRUE(Logged("RF-PRN open  : IP=127.0.0.10 Port=" + std::to_string(port)));
    EXPECT_TRUE(Logged("RF-PRN close : status 0 for Transaction 5"));

    Config_Adopt_Working([](WorkingConfig& w) { w.prn_rf_ip = "127.1"; });
    ASSERT_EQ(Printer_Job_Start(header, 1, 0), 0);
    ASSERT_EQ(Printer_Job_Write("LABEL;", 6, &taken), 0);
    std::future<int> opened =
        std::async(std::launch::async, [] { return Printer_Job_Open(PRINTER_FAMILY_RF); });
    ASSERT_TRUE(Wait_Until([&] {
        return Printer_Is_Prompting() ||
               opened.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    Printer_Prompt_Key(Make_Key_Code(0, '0', '0'));
    EXPECT_NE(opened.get(), 0);
    EXPECT_TRUE(Logged("RF-PRN open  : Failed 7! cannot resolve 127.1"));
    pollfd none{one, POLLIN, 0};
    EXPECT_EQ(poll(&none, 1, 0), 0) << "the job went to 127.0.0.1";
    Printer_Close_Handles();
    close(ten);
    close(eight);
    close(one);
}

}  // namespace
