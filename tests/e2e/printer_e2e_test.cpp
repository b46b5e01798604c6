// Print jobs from qvsim on the whole engine: services 38, 39 and 40 drive a serial printer on a
// pty mapped to COM1, a TCP printer listening on loopback, and a scale on a pty; qvsim hears
// each job's status record, and the screen shows the printer's prompts.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "basecode/wkzwinapi.h"
#include "engine_fixture.h"
#include "platform/profile_store.h"
#include "printer/printer.h"
#include "support/held_output_gauge.h"
#include "support/loopback_printer.h"
#include "support/pty_printer.h"

namespace {

constexpr KeyCode Esc_Key = Make_Key_Code(0, 0x1B, 0x1B);
// What the scale of the scale tests answers.
constexpr const char* Scale_Reading = "0012.50 kg";

KeyCode Char_Key(char c) {
    const char vkey = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return Make_Key_Code(0, static_cast<uint8_t>(c), static_cast<uint8_t>(vkey));
}

// CPU time the whole process has used, in milliseconds.
int64_t Process_Cpu_Ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A loopback TCP port nobody listens on.
int Closed_Tcp_Port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(a);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

class PrinterE2eTest : public EngineE2eTest {
  protected:
    void TearDown() override {
        EngineE2eTest::TearDown();
        Printer_Destroy();
    }

    // A session whose settings name the printer; the printer is created as the main frame
    // creates it.
    void Start(const std::string& lines) {
        ASSERT_NO_FATAL_FAILURE(Connect_Session("return_service=1\r\n" + lines));
        ASSERT_EQ(Printer_Create(), 0);
    }

    // The transaction of a request: its scramble value.
    static int Transaction(const std::string& request) { return std::stoi(request.substr(3, 4)); }

    // qvsim's next printer status record of a transaction, once it is there: each call takes
    // a record no earlier call took, so jobs of one transaction number are told apart.
    std::optional<std::string> Status_Record(int transaction) {
        std::optional<std::string> found;
        Eventually([&] {
            found = Take_Status_Record(transaction);
            return found.has_value();
        });
        return found;
    }
    // The state of that record ("00~" done, "01~" failed); "none" when none came.
    std::string Record_State(const std::string& request) {
        const std::optional<std::string> record = Status_Record(Transaction(request));
        return record.has_value() ? record->substr(10) : "none";
    }
    // What the printer had received when the job's status record came; *state is the record's
    // state ("none" when it never came).
    template <typename Printer>
    std::string Received_At_Record(const std::string& request, Printer& printer,
                                   std::string* state) {
        std::optional<std::string> record;
        std::string had;
        Eventually([&] {
            had = printer.Received();
            record = Take_Status_Record(Transaction(request));
            return record.has_value();
        });
        *state = record.has_value() ? record->substr(10) : "none";
        return had;
    }
    // The same, as qvsim has it now.
    std::optional<std::string> Take_Status_Record(int transaction) {
        char head[16];
        std::snprintf(head, sizeof(head), "AB~%03d~40~", transaction);
        size_t seen = 0;
        for (const qvsim::ReceivedRecord& r : sim_->Records()) {
            if (r.raw.size() < 10 || r.raw.compare(0, 3, "AB~") != 0 ||
                r.raw.compare(6, 4, "~40~") != 0)
                continue;
            if (seen++ < status_taken_) continue;
            if (r.raw.rfind(head, 0) != 0) continue;
            status_taken_ = seen;
            return r.raw;
        }
        return std::nullopt;
    }
    // A session with a scale on the pty behind COM2 that answers its weight, and a scale job
    // opened there whose command is written: the job's close is next.
    void Scale_Job_Asks(PtyPrinter& scale) {
        ASSERT_TRUE(scale.Ready());
        scale.Reply_To_Data("  " + std::string(Scale_Reading) + "\r\n");
        scale.Start(0x10);
        ASSERT_NO_FATAL_FAILURE(Start(""));
        // The settings file holds printer types up to 8; the scale's type is set in memory.
        Config_Adopt_Working([](WorkingConfig& w) { w.printer_type = 10; });
        Open_Request("COM2  ~009600~8~N~1~N~001~0~");
        ASSERT_NO_FATAL_FAILURE(Data("W\r\n"));
    }
    // Whether any record qvsim took holds the text.
    bool Host_Got(const std::string& text) {
        for (const qvsim::ReceivedRecord& r : sim_->Records())
            if (r.plain.find(text) != std::string::npos) return true;
        return false;
    }
    std::string Open_Request(const std::string& fields) {
        const std::string request = Send(38, fields);
        EXPECT_TRUE(Answer(request).has_value());
        return request;
    }
    void Data(const std::string& text) {
        char length[8];
        std::snprintf(length, sizeof(length), "%04zu", text.size());
        const std::string request = Send(39, std::string(length) + "~" + text + "~");
        const std::optional<std::string> answer = Answer(request);
        ASSERT_TRUE(answer.has_value());
    }
    // The answer to a request now sent: requests draw their head from few values, so an earlier
    // answer may share it; only one that came after the send counts.
    std::optional<std::string> Fresh_Answer(int number, const std::string& fields) {
        const size_t from = sim_->Records().size();
        const std::string request = Send(number, fields);
        constexpr size_t head = qvsim::Request_Head_Bytes;
        std::optional<std::string> found;
        Eventually([&] {
            const std::vector<qvsim::ReceivedRecord> records = sim_->Records();
            for (size_t i = from; i < records.size() && !found; ++i)
                if (records[i].raw.size() >= head && records[i].raw[0] == request[0] &&
                    records[i].raw.compare(2, head - 2, request, 2, head - 2) == 0)
                    found = records[i].raw;
            return found.has_value();
        });
        return found;
    }
    // A job longer than one request carries: pieces of 500 bytes.
    void Data_In_Pieces(const std::string& job) {
        for (size_t at = 0; at < job.size(); at += 500)
            ASSERT_NO_FATAL_FAILURE(Data(job.substr(at, 500)));
    }

    size_t status_taken_ = 0;  // status records that Status_Record has handed out
};

TEST_F(PrinterE2eTest, ALabelReachesTheSerialPrinterWithThePortSetAsAsked) {
    PtyPrinter printer("COM1");
    ASSERT_TRUE(printer.Ready());
    printer.Start(0x10);
    ASSERT_NO_FATAL_FAILURE(Start("printer_type=0\r\n"));

    const std::string open = Open_Request("COM1  ~019200~7~E~2~X~005~0~");
    const PrinterRecord* record = Printer_Record();
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->name, "COM1  ");
    EXPECT_EQ(record->baud_rate, 19200);
    EXPECT_EQ(record->setup.data_bits, 7);
    EXPECT_EQ(record->setup.parity, PRINTER_PARITY_EVEN);
    EXPECT_EQ(record->setup.stop_bits, PRINTER_STOP_BITS_TWO);
    EXPECT_EQ(record->flow, PRINTER_FLOW_SOFTWARE);
    EXPECT_EQ(record->job_a, 5);
    termios t{};
    ASSERT_TRUE(printer.Settings(&t));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    // A pty keeps eight bits and no parity whatever it is told (the platform's tests check
    // the bits for each setting).
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);

    const std::string label = "^XA^FO50,50^FDPallet 0042^FS^XZ\r\n";
    ASSERT_NO_FATAL_FAILURE(Data(label.substr(0, 20)));
    ASSERT_NO_FATAL_FAILURE(Data(label.substr(20)));
    const std::string close = Send(40, "");
    const std::optional<std::string> status = Status_Record(Transaction(close));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, "AB~" + close.substr(4, 3) + "~40~00~");
    EXPECT_TRUE(Eventually([&] { return printer.Received() == label; })) << printer.Received();
    EXPECT_TRUE(Eventually([] { return !Printer_Is_Open(); }));
}

TEST_F(PrinterE2eTest, ARateThePortCannotTakeFailsTheOpenAndTheJob) {
    PtyPrinter printer("COM1");
    ASSERT_TRUE(printer.Ready());
    printer.Start(0x10);
    ASSERT_NO_FATAL_FAILURE(Start("printer_type=0\r\n"));
    const std::string open = Send(38, "COM1  ~999999~8~N~1~N~000~0~");
    const std::optional<std::string> answer = Answer(open);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->substr(9), "~0000~");
    EXPECT_EQ(Printer_Record()->baud_rate, PRINTER_BAUD_MAX);
    EXPECT_TRUE(Logged("serial: baud rate 128000 not supported on " + printer.Device()));
    EXPECT_TRUE(Logged("PRN: open failed device[COM1:]"));
    const std::string close = Send(40, "");
    EXPECT_EQ(Record_State(close), "01~");
}

// Printer type 7 keeps its COM port from one job to the next, but not one whose printer was
// unplugged: the next job opens the device plugged in again.
TEST_F(PrinterE2eTest, TypeSevenKeepsItsPortBetweenJobs) {
    PtyPrinter printer("COM2");
    ASSERT_TRUE(printer.Ready());
    printer.Start(0x10);
    ASSERT_NO_FATAL_FAILURE(Start("printer_type=7\r\n"));
    for (const char* label : {"one;", "two;"}) {
        Open_Request("COM2  ~009600~8~N~1~N~001~0~");
        ASSERT_NO_FATAL_FAILURE(Data(label));
        const std::string close = Send(40, "");
        EXPECT_EQ(Record_State(close), "00~");
        SerialPort other;
        int error = 0;
        EXPECT_FALSE(other.Open("COM2", &error));
        EXPECT_EQ(error, EBUSY);
    }
    EXPECT_TRUE(Eventually([&] { return printer.Received() == "one;two;"; })) << printer.Received();

    printer.Hang_Up();
    PtyPrinter replugged("COM2");
    ASSERT_TRUE(replugged.Ready());
    replugged.Start(0x10);
    Open_Request("COM2  ~009600~8~N~1~N~001~0~");
    ASSERT_NO_FATAL_FAILURE(Data("three;"));
    const std::string close = Send(40, "");
    EXPECT_EQ(Record_State(close), "00~");
    EXPECT_TRUE(Eventually([&] { return replugged.Received() == "three;"; }));
    EXPECT_TRUE(Logged("RF-PRN port  : COM2: hung up"));
}

TEST_F(PrinterE2eTest, OutOfPaperAsksToRetryAndNoEndsTheJobAsFailed) {
    PtyPrinter printer("COM1");
    ASSERT_TRUE(printer.Ready());
    printer.Start(0x10);
    ASSERT_NO_FATAL_FAILURE(Start("printer_type=0\r\n"));
    Open_Request("COM1  ~009600~8~N~1~N~000~1~");
    ASSERT_NO_FATAL_FAILURE(Data("label"));
    printer.Set_Status(0x12);
    const std::string close = Send(40, "");
    ASSERT_TRUE(Eventually([&] { return Text_On_Screen("Retry print [y]/[n]?"); }));
    EXPECT_TRUE(Text_On_Screen("Printer out-of-paper"));
    EXPECT_TRUE(Text_On_Screen("[ Printing... ]"));
    EXPECT_TRUE(Printer_Error_Shown());
    // The prompt keeps the session alive, but the printer's services wait for it.
    const std::string other = Send(39, "0001~x~");
    EXPECT_FALSE(Answered(other));
    Press(Char_Key('n'));
    const std::optional<std::string> status = Status_Record(Transaction(close));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, "AB~" + close.substr(4, 3) + "~40~01~");
    const std::optional<std::string> late = Answer(other);
    ASSERT_TRUE(late.has_value());
    EXPECT_NE(late->find("~-001~"), std::string::npos) << "the job has ended";
    EXPECT_EQ(printer.Received(), "");
}

// The printer stops taking bytes mid-job (XOFF) and the user cancels: the job fails once (a
// status request the window side hands over meanwhile, a late 0x8130, answers nothing early),
// and what the port still held never reaches the printer: once it takes bytes again, only
// what its own 4 KiB input buffer had taken in comes before the next job.
TEST_F(PrinterE2eTest, TheTerminateKeyCancelsAJobWhosePrinterStopsTakingBytes) {
    PtyPrinter printer("COM1");
    ASSERT_TRUE(printer.Ready());
    printer.Start(0x10);
    printer.Stall_After_Bytes(1000, true);
    ASSERT_NO_FATAL_FAILURE(Start("printer_type=0\r\nprn_buffer_size=40960\r\n"));
    const std::string open = "COM1  ~009600~8~N~1~X~000~0~";
    Open_Request(open);
    ASSERT_NO_FATAL_FAILURE(Data_In_Pieces(std::string(32000, 'a')));
    const std::string close = Send(40, "");
    ASSERT_TRUE(Eventually([&] { return printer.Stalled() && Printer_Job_Active(); }));
    ASSERT_EQ(Win_Send_Printer_Status(), 0);
    Press(Esc_Key);
    const std::optional<std::string> status = Status_Record(Transaction(close));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, "AB~" + close.substr(4, 3) + "~40~01~");
    EXPECT_TRUE(Eventually([] { return !Printer_Is_Open(); }));

    const size_t taken = printer.Received().size();
    printer.Resume();
    Open_Request(open);
    ASSERT_NO_FATAL_FAILURE(Data("NEXT;"));
    const std::string next = Send(40, "");
    EXPECT_EQ(Record_State(next), "00~");
    std::string had;
    ASSERT_TRUE(Eventually([&] {
        had = printer.Received();
        return had.size() >= 5 && had.compare(had.size() - 5, 5, "NEXT;") == 0;
    }));
    EXPECT_LE(had.size() - taken - 5, 4096u) << "held bytes reached the printer";
    EXPECT_FALSE(Take_Status_Record(Transaction(close)).has_value()) << "a second record";
}

// An unplugged printer (its side of the line closed) fails the job it was on with the failure
// record and no retry prompt, even where the job's wait has no limit (time-out 0); nothing
// spins while the client waits; and the next job on the same COM name finds it plugged in
// again.
TEST_F(PrinterE2eTest, AnUnpluggedPrinterFailsItsJobAndTheNextJobFindsItAgain) {
    struct Case {
        const char* name;
        bool while_writing;
    };
    const Case cases[] = {{"while its job is written", true}, {"between data requests", false}};
    ASSERT_NO_FATAL_FAILURE(Start("printer_type=0\r\nprn_buffer_size=40960\r\n"));
    const std::string open = "COM1  ~009600~8~N~1~X~000~1~";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto printer = std::make_unique<PtyPrinter>("COM1");
        ASSERT_TRUE(printer->Ready());
        printer->Start(0x10);
        if (c.while_writing) printer->Stall_After_Bytes(1000, true);
        Open_Request(open);
        int64_t cpu_from = 0;
        RealClock::time_point wall_from;
        const auto unplug = [&] {
            cpu_from = Process_Cpu_Ms();
            wall_from = RealClock::now();
            printer->Hang_Up();
        };
        std::string close;
        if (c.while_writing) {
            ASSERT_NO_FATAL_FAILURE(Data_In_Pieces(std::string(32000, 'a')));
            close = Send(40, "");
            ASSERT_TRUE(Eventually([&] { return printer->Stalled() && Printer_Job_Active(); }));
            unplug();
        } else {
            ASSERT_NO_FATAL_FAILURE(Data("before;"));
            const size_t logged = Log().size();
            unplug();
            ASSERT_TRUE(Eventually([&] {
                return Log().find("PRN: device[COM1:] hung up", logged) != std::string::npos;
            }));
            const std::optional<std::string> refused = Fresh_Answer(39, "0006~after;~");
            ASSERT_TRUE(refused.has_value());
            EXPECT_NE(refused->find("~-001~"), std::string::npos) << *refused;
            close = Send(40, "");
        }
        EXPECT_EQ(Record_State(close), "01~");
        EXPECT_TRUE(Logged("PRN: device[COM1:] hung up"));
        EXPECT_TRUE(Logged("PRN close: failed trans_num=" + std::to_string(Transaction(close))));

        PtyPrinter replugged("COM1");
        ASSERT_TRUE(replugged.Ready());
        replugged.Start(0x10);
        Open_Request(open);
        ASSERT_NO_FATAL_FAILURE(Data("again;"));
        const std::string next = Send(40, "");
        EXPECT_EQ(Record_State(next), "00~");
        EXPECT_TRUE(Eventually([&] { return replugged.Received() == "again;"; }));
        // A thread left spinning on the dead line would take a whole core over the stretch. The
        // stretch lasts a second at least (the next job's wait of prn_sleep_wait holds it where
        // the line comes back late, and a quick replug leaves it shorter), so its own work, on
        // a slowed build too, is a small part of it.
        std::this_thread::sleep_until(wall_from + std::chrono::seconds(1));
        const int64_t wall_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(RealClock::now() - wall_from)
                .count();
        EXPECT_LT(Process_Cpu_Ms() - cpu_from, wall_ms * 6 / 10) << "over " << wall_ms << " ms";
    }
}

// write() returns once the kernel has the bytes; a job is reported only once the printer has
// the last of them. The line here holds what the printer has not taken (a pty hands everything
// on at once, so a stand-in counts for the kernel): the record waits for it, and a line that
// does not empty within the job's time-out fails the job.
TEST_F(PrinterE2eTest, AJobIsReportedOnlyOnceThePrinterHasItsLastByte) {
    struct Case {
        const char* name;
        int type;
        const char* com;
        const char* timeout_line;
        bool asks_retry;
    };
    const Case cases[] = {
        {"serial printer", 0, "COM1", "PRN write thread: failed write=0x0000006E", true},
        {"spooled COM printer", 6, "COM2", "RF-PRN close : status 14 for Transaction ", false},
    };
    ASSERT_NO_FATAL_FAILURE(Start("prn_buffer_size=40960\r\n"));
    const std::string job(3000, 'p');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config_Adopt_Working([&](WorkingConfig& w) { w.printer_type = c.type; });
        PtyPrinter printer(c.com);
        ASSERT_TRUE(printer.Ready());
        printer.Start(0x10);
        HeldOutputGauge gauge([&]() -> long {
            return static_cast<long>(job.size()) - static_cast<long>(printer.Received().size());
        });
        printer.Stall_After_Bytes(job.size() - 100, false);
        Open_Request(std::string(c.com) + "  ~009600~8~N~1~N~005~0~");
        ASSERT_NO_FATAL_FAILURE(Data_In_Pieces(job));
        const std::string close = Send(40, "");
        ASSERT_TRUE(Eventually([&] { return printer.Stalled() && gauge.Asked() > 3; }));
        EXPECT_FALSE(Take_Status_Record(Transaction(close)).has_value()) << "before the last byte";
        printer.Resume();
        std::string state;
        EXPECT_EQ(Received_At_Record(close, printer, &state), job);
        EXPECT_EQ(state, "00~");

        // The printer takes no more within the job's time-out (1 s): the job fails.
        printer.Forget_Received();
        printer.Stall_After_Bytes(job.size() - 100, false);
        Open_Request(std::string(c.com) + "  ~009600~8~N~1~N~001~0~");
        ASSERT_NO_FATAL_FAILURE(Data_In_Pieces(job));
        const std::string late = Send(40, "");
        if (c.asks_retry) {
            ASSERT_TRUE(Eventually([] { return Printer_Is_Prompting(); }));
            Press(Char_Key('n'));
        }
        EXPECT_EQ(Record_State(late), "01~");
        EXPECT_TRUE(Eventually([&] { return Logged(c.timeout_line); }));
        printer.Resume();
    }
}

// The serial job's wait for its printer counts by the clock from the moment the write began:
// each round of the client's waits here passes 100 ms of its own clock at once, so a wait
// counted in rounds would end long before this printer, which holds the job's last bytes for
// more rounds than the time-out has, takes them.
TEST_F(PrinterE2eTest, ASerialJobsTimeOutCountsByTheClockNotByRoundsOfWaiting) {
    PtyPrinter printer("COM1");
    ASSERT_TRUE(printer.Ready());
    printer.Start(0x10);
    ASSERT_NO_FATAL_FAILURE(Start("printer_type=0\r\n"));
    const std::string job(3000, 'p');
    HeldOutputGauge gauge([&]() -> long {
        return static_cast<long>(job.size()) - static_cast<long>(printer.Received().size());
    });
    printer.Stall_After_Bytes(job.size() - 100, false);
    Open_Request("COM1  ~009600~8~N~1~N~009~0~");
    ASSERT_NO_FATAL_FAILURE(Data_In_Pieces(job));
    const std::string close = Send(40, "");
    ASSERT_TRUE(Eventually([&] { return printer.Stalled() && gauge.Asked() > 3; }));
    const uint64_t rounds_from = clock_.Slept_Ms();
    ASSERT_TRUE(Eventually([&] { return clock_.Slept_Ms() - rounds_from > 10000; }));
    printer.Resume();
    std::string state;
    EXPECT_EQ(Received_At_Record(close, printer, &state), job);
    EXPECT_EQ(state, "00~");
}

// Flow letter 'H': the serial printer's port holds no output for CTS, so a printer whose cable
// leaves CTS unwired prints; a spooled COM job's header flow 1 has the kernel honour CTS.
TEST_F(PrinterE2eTest, FlowLetterHHoldsOnlySpooledOutputForCts) {
    struct Case {
        const char* name;
        int type;
        const char* com;
        bool cts_flow;
    };
    const Case cases[] = {
        {"serial printer", 0, "COM1", false},
        {"spooled COM printer", 6, "COM2", true},
    };
    ASSERT_NO_FATAL_FAILURE(Start(""));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config_Adopt_Working([&](WorkingConfig& w) { w.printer_type = c.type; });
        PtyPrinter printer(c.com);
        ASSERT_TRUE(printer.Ready());
        printer.Start(0x10);
        Open_Request(std::string(c.com) + "  ~009600~8~N~1~H~005~0~");
        ASSERT_NO_FATAL_FAILURE(Data("label;"));
        const std::string close = Send(40, "");
        EXPECT_EQ(Record_State(close), "00~");
        EXPECT_TRUE(Eventually([&] { return printer.Received() == "label;"; }))
            << printer.Received();
        termios t{};
        ASSERT_TRUE(printer.Settings(&t));
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.cts_flow);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    }
}

// A spooled open that fails says what failed beside its status, and the job still ends with
// its failure record.
TEST_F(PrinterE2eTest, AFailedSpooledOpenSaysWhatFailed) {
    const int port = Closed_Tcp_Port();
    ASSERT_NE(port, 0);
    ASSERT_NO_FATAL_FAILURE(
        Start("prn_rf_ip=127.0.0.1\r\nprn_rf_port=" + std::to_string(port) + "\r\n"));
    ASSERT_TRUE(Profile_Write_String(Serial_Ports_Section, "COM3", home_.Path("no_such_tty")));
    struct Case {
        int type;
        const char* open;
        const char* shown;
        std::string line;
    };
    const Case cases[] = {
        {3, "RF    ~009600~8~N~1~N~001~0~", "Printer Connect",
         "RF-PRN open  : Failed 10! connect to 127.0.0.1:" + std::to_string(port) +
             ": Connection refused\r\n"},
        {6, "COM3  ~009600~8~N~1~N~001~0~", "Open Port",
         "RF-PRN open  : Failed 4! port COM3: could not be opened: No such file or "
         "directory\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Config_Adopt_Working([&](WorkingConfig& w) { w.printer_type = c.type; });
        Open_Request(c.open);
        ASSERT_NO_FATAL_FAILURE(Data("x"));
        const std::string close = Send(40, "");
        ASSERT_TRUE(Eventually([&] { return Printer_Is_Prompting() && Text_On_Screen(c.shown); }));
        Press(Char_Key('0'));
        EXPECT_EQ(Record_State(close), "01~");
        EXPECT_TRUE(Logged(c.line)) << Log();
    }
}

// A TCP printer that never answers its status query prints when chk_prn_status is off: the
// query goes, and its answer is not awaited.
TEST_F(PrinterE2eTest, WithoutChkPrnStatusAPrinterThatNeverAnswersStillPrints) {
    LoopbackPrinter printer;
    printer.Answers("", "");
    ASSERT_NO_FATAL_FAILURE(
        Start("printer_type=4\r\nchk_prn_status=0\r\nprn_rf_ip=127.0.0.1\r\nprn_rf_port=" +
              std::to_string(printer.Port()) + "\r\n"));
    Open_Request("RF    ~009600~8~N~1~N~001~0~");
    ASSERT_NO_FATAL_FAILURE(Data("LABEL;"));
    const std::string close = Send(40, "");
    EXPECT_EQ(Record_State(close), "00~");
    EXPECT_EQ(printer.Received(), "LABEL;");
}

// A spooled job shows the printing notice from its start, but for types 7 and 10.
TEST_F(PrinterE2eTest, SpooledJobsShowTheStartNoticeButTypesSevenAndTen) {
    struct Case {
        int type;
        bool shown;
    };
    const Case cases[] = {{3, true}, {6, true}, {7, false}, {10, false}};
    ASSERT_NO_FATAL_FAILURE(Start(""));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Config_Adopt_Working([&](WorkingConfig& w) { w.printer_type = c.type; });
        Open_Request("COM2  ~009600~8~N~1~N~001~0~");
        EXPECT_EQ(Text_On_Screen("[ Printing... ]"), c.shown);
        EXPECT_EQ(Text_On_Screen("to terminate."), c.shown);
        // No data: the job ends at its retry prompt.
        const std::string close = Send(40, "");
        ASSERT_TRUE(Eventually([] { return Printer_Is_Prompting(); }));
        Press(Char_Key('0'));
        ASSERT_TRUE(Status_Record(Transaction(close)).has_value());
        ASSERT_TRUE(Eventually([this] { return !Text_On_Screen("[ Printing... ]"); }));
    }
}

TEST_F(PrinterE2eTest, TheTcpPrinterPrintsTheCopiesAskedFor) {
    LoopbackPrinter printer;
    ASSERT_NE(printer.Port(), 0);
    ASSERT_NO_FATAL_FAILURE(
        Start("printer_type=4\r\nprn_reprint=3\r\nprn_rf_ip=127.0.0.1\r\n"
              "prn_rf_port=" +
              std::to_string(printer.Port()) + "\r\n"));
    Open_Request("RF    ~009600~8~N~1~N~002~0~");
    EXPECT_TRUE(Printer_File_Open());
    ASSERT_NO_FATAL_FAILURE(Data("LABEL;"));
    const std::string close = Send(40, "");
    ASSERT_TRUE(Eventually([&] { return Text_On_Screen("0=No, 1-9=Copies"); }));
    EXPECT_TRUE(Text_On_Screen(" Re-Print ??"));
    Press(Char_Key('2'));
    ASSERT_TRUE(Eventually([&] { return printer.Received() == "LABEL;LABEL;LABEL;"; }));
    ASSERT_TRUE(Eventually([&] { return Printer_Is_Prompting(); }));
    Press(Char_Key('0'));
    const std::optional<std::string> status = Status_Record(Transaction(close));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, "AB~" + close.substr(4, 3) + "~40~00~");
    // The record goes first; the spool file goes right after it.
    EXPECT_TRUE(Eventually([] { return !Printer_File_Open(); }));
    EXPECT_FALSE(home_.Exists("Temp/PRINT.DAT"));
}

TEST_F(PrinterE2eTest, NoCopiesAtTheFirstPromptSendsNothingAndStillAnswers) {
    LoopbackPrinter printer;
    ASSERT_NO_FATAL_FAILURE(
        Start("printer_type=3\r\nprn_reprint=2\r\nprn_rf_ip=127.0.0.1\r\n"
              "prn_rf_port=" +
              std::to_string(printer.Port()) + "\r\n"));
    Open_Request("RF    ~009600~8~N~1~N~002~0~");
    ASSERT_NO_FATAL_FAILURE(Data("LABEL;"));
    const std::string close = Send(40, "");
    ASSERT_TRUE(Eventually([&] { return Text_On_Screen("  Print ??"); }));
    Press(Char_Key('0'));
    EXPECT_EQ(Record_State(close), "00~");
    EXPECT_EQ(printer.Received(), "");
}

TEST_F(PrinterE2eTest, TheTcpPrintersStatusAnswersNameTheFault) {
    struct Case {
        const char* name;
        int type;
        std::string esc_h;
        std::string host_status;
        const char* shown;
    };
    const Case cases[] = {
        {"latch open", 4, "\x04", "", "Printer Latch"},
        {"paper out by host status", 5, "",
         "\x02"
         "030,1,0,0245\x03",
         "Out of Paper"},
        {"paused by host status", 5, "",
         "\x02"
         "030,0,1,0245\x03",
         "Check Printer"},
    };
    LoopbackPrinter printer;
    ASSERT_NO_FATAL_FAILURE(
        Start("prn_rf_ip=127.0.0.1\r\nprn_rf_port=" + std::to_string(printer.Port()) + "\r\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config_Adopt_Working([&](WorkingConfig& w) { w.printer_type = c.type; });
        printer.Answers(c.esc_h, c.host_status);
        Open_Request("RF    ~009600~8~N~1~N~001~0~");
        ASSERT_NO_FATAL_FAILURE(Data("X"));
        const std::string close = Send(40, "");
        ASSERT_TRUE(Eventually(
            [&] { return Text_On_Screen(c.shown) && Text_On_Screen("Retry Print ??"); }));
        Press(Char_Key('0'));
        EXPECT_EQ(Record_State(close), "01~");
        EXPECT_TRUE(Eventually([&] {
            return Logged("RF-PRN close : status 11 for Transaction " +
                          std::to_string(Transaction(close)) + "\r\n");
        }));
    }
}

// A printer that ends the connection before its status answer is whole has not said it is
// ready: nothing is sent, the retry prompt names the lost connection, and a retry connects
// again.
TEST_F(PrinterE2eTest, ATcpPrinterThatClosesOnAShortStatusAnswerGetsNoJob) {
    struct Case {
        const char* name;
        int type;
        std::string esc_h;
        std::string host_status;
    };
    const Case cases[] = {
        {"no ESC h answer", 4, "", ""},
        {"a host status cut short", 5, "",
         "\x02"
         "030,0"},
    };
    LoopbackPrinter printer;
    printer.End_After_Answer(LoopbackEnd::Close);
    ASSERT_NO_FATAL_FAILURE(
        Start("prn_rf_ip=127.0.0.1\r\nprn_rf_port=" + std::to_string(printer.Port()) + "\r\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config_Adopt_Working([&](WorkingConfig& w) { w.printer_type = c.type; });
        printer.Answers(c.esc_h, c.host_status);
        Open_Request("RF    ~009600~8~N~1~N~001~0~");
        ASSERT_NO_FATAL_FAILURE(Data("LABEL;"));
        const std::string close = Send(40, "");
        ASSERT_TRUE(Eventually(
            [&] { return Text_On_Screen("Printer Connect") && Text_On_Screen("Retry Print ??"); }));
        Press(Char_Key('0'));
        EXPECT_EQ(Record_State(close), "01~");
        EXPECT_TRUE(
            Logged("RF-PRN status: Failed 10! the printer closed the connection during "
                   "the status query"));
    }
    EXPECT_EQ(printer.Received(), "");

    // The retry's connection finds the printer answering whole.
    Open_Request("RF    ~009600~8~N~1~N~001~0~");
    ASSERT_NO_FATAL_FAILURE(Data("LABEL;"));
    const std::string close = Send(40, "");
    ASSERT_TRUE(
        Eventually([&] { return Printer_Is_Prompting() && Text_On_Screen("Printer Connect"); }));
    printer.Answers("",
                    "\x02"
                    "030,0,0,0245\x03");
    printer.End_After_Answer(LoopbackEnd::Stay);
    Press(Char_Key('1'));
    EXPECT_EQ(Record_State(close), "00~");
    EXPECT_EQ(printer.Received(), "LABEL;");
}

// The printer says more than the one status byte asked for and takes the job slowly: the job
// ends by waiting for the printer to read it all and close, and only then is it reported.
TEST_F(PrinterE2eTest, ASlowTcpPrinterHasTheWholeJobBeforeTheJobIsReported) {
    LoopbackPrinter printer;
    printer.Answers("\x10\x10\x10\x10\x10\x10", "");
    printer.Read_Slowly(8, 5);
    ASSERT_NO_FATAL_FAILURE(
        Start("printer_type=4\r\nprn_sleep_wait=10\r\nprn_rf_ip=127.0.0.1\r\n"
              "prn_rf_port=" +
              std::to_string(printer.Port()) + "\r\n"));
    Open_Request("RF    ~009600~8~N~1~N~010~0~");
    std::string job;
    for (char c : {'a', 'b'}) {
        const std::string piece(500, c);
        ASSERT_NO_FATAL_FAILURE(Data(piece));
        job += piece;
    }
    const std::string close = Send(40, "");
    std::string state;
    const std::string had = Received_At_Record(close, printer, &state);
    EXPECT_EQ(state, "00~");
    EXPECT_EQ(had.size(), job.size()) << "the record went before the printer had the job";
    EXPECT_TRUE(Eventually([&] { return printer.Received() == job; }));
}

TEST_F(PrinterE2eTest, ATcpPrinterThatResetsTheConnectionMidJobFailsIt) {
    LoopbackPrinter printer;
    printer.Reset_After_Bytes(100);
    ASSERT_NO_FATAL_FAILURE(Start("printer_type=3\r\nprn_rf_ip=127.0.0.1\r\nprn_rf_port=" +
                                  std::to_string(printer.Port()) + "\r\n"));
    Open_Request("RF    ~009600~8~N~1~N~005~0~");
    ASSERT_NO_FATAL_FAILURE(Data(std::string(500, 'r')));
    const std::string close = Send(40, "");
    EXPECT_EQ(Record_State(close), "01~");
    EXPECT_TRUE(Eventually([&] {
        return Logged("RF-PRN close : status 20 for Transaction " +
                      std::to_string(Transaction(close)) + "\r\n");
    }));
}

TEST_F(PrinterE2eTest, AScaleReplyReachesTheHostAsAScan) {
    PtyPrinter scale("COM2");
    ASSERT_NO_FATAL_FAILURE(Scale_Job_Asks(scale));
    const std::string close = Send(40, "");
    EXPECT_EQ(Record_State(close), "00~");
    EXPECT_EQ(scale.Received(), "W");
    EXPECT_TRUE(Eventually([&] { return Host_Got(Scale_Reading); }));
}

// A host that shows a message right after the scale job, without waiting for the reading: the
// message's end drops the scans the user made meanwhile, but the reading is the program's and
// still reaches the host.
TEST_F(PrinterE2eTest, AScaleReadingOutlastsAMessageThatFollowsTheJob) {
    PtyPrinter scale("COM2");
    ASSERT_NO_FATAL_FAILURE(Scale_Job_Asks(scale));
    const std::string close = Send(40, "");
    const std::string message = Send(27, "011~Weight read~");
    EXPECT_EQ(Record_State(close), "00~");
    ASSERT_TRUE(Eventually([&] { return Text_On_Screen("Weight read"); }));
    Press(Esc_Key);
    EXPECT_TRUE(Answer(message).has_value());
    EXPECT_TRUE(Eventually([&] { return Host_Got(Scale_Reading); }));
}

TEST_F(PrinterE2eTest, ASpoolFileReplacedByALinkIsRefused) {
    ASSERT_NO_FATAL_FAILURE(Start("printer_type=3\r\nprn_rf_ip=127.0.0.1\r\n"));
    ASSERT_EQ(mkdir(home_.Path("Temp").c_str(), 0700), 0);
    home_.Write_File("elsewhere.txt", "kept");
    ASSERT_EQ(symlink(home_.Path("elsewhere.txt").c_str(), home_.Path("Temp/PRINT.DAT").c_str()),
              0);
    const std::string open = Send(38, "RF    ~009600~8~N~1~N~001~0~");
    const std::optional<std::string> answer = Answer(open);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->substr(9), "~0000~");
    EXPECT_FALSE(Printer_File_Open());
    EXPECT_EQ(home_.Read_File("elsewhere.txt"), "kept");
    EXPECT_TRUE(Logged("RF-PRN start : File allocation error!"));
}

TEST_F(PrinterE2eTest, ADataOverTheBufferFailsTheJobWithOneLogLine) {
    PtyPrinter printer("COM1");
    ASSERT_TRUE(printer.Ready());
    printer.Start(0x10);
    ASSERT_NO_FATAL_FAILURE(Start("printer_type=0\r\n"));
    Open_Request("COM1  ~009600~8~N~1~N~000~0~");
    int refused = 0;
    for (int i = 0; i < 18; ++i) {
        char length[8];
        std::snprintf(length, sizeof(length), "%04d", 500);
        const std::string request =
            Send(39, std::string(length) + "~" + std::string(500, 'z') + "~");
        const std::optional<std::string> answer = Answer(request);
        ASSERT_TRUE(answer.has_value());
        if (answer->find("~-001~") != std::string::npos) ++refused;
    }
    EXPECT_EQ(refused, 2);  // 8192 bytes hold 16 pieces of 500
    const std::string close = Send(40, "");
    ASSERT_TRUE(Eventually([&] { return Printer_Is_Prompting(); }));
    Press(Char_Key('n'));
    EXPECT_EQ(Record_State(close), "01~");
    const std::string log = Log();
    const std::string line = "PRN: write 500 byte(s) > max buffer = 8192";
    EXPECT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line), log.rfind(line));
    EXPECT_EQ(printer.Received(), "");
}

}  // namespace
