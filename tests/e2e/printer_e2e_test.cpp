// Print jobs from qvsim on the whole engine: services 38, 39 and 40 drive a serial printer on a
// pty mapped to COM1, a TCP printer listening on loopback, and a scale on a pty; qvsim hears
// each job's status record, and the screen shows the printer's prompts.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "engine_fixture.h"
#include "printer/printer.h"
#include "support/loopback_printer.h"
#include "support/pty_printer.h"

namespace {

constexpr KeyCode Esc_Key = Make_Key_Code(0, 0x1B, 0x1B);

KeyCode Char_Key(char c) {
    const char vkey = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return Make_Key_Code(0, static_cast<uint8_t>(c), static_cast<uint8_t>(vkey));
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
    const std::optional<std::string> status = Status_Record(Transaction(close));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->substr(10), "01~");
}

// Printer type 7 keeps its COM port from one job to the next.
TEST_F(PrinterE2eTest, TypeSevenKeepsItsPortBetweenJobs) {
    PtyPrinter printer("COM2");
    ASSERT_TRUE(printer.Ready());
    printer.Start(0x10);
    ASSERT_NO_FATAL_FAILURE(Start("printer_type=7\r\n"));
    for (const char* label : {"one;", "two;"}) {
        Open_Request("COM2  ~009600~8~N~1~N~001~0~");
        ASSERT_NO_FATAL_FAILURE(Data(label));
        const std::string close = Send(40, "");
        const std::optional<std::string> status = Status_Record(Transaction(close));
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->substr(10), "00~");
        SerialPort other;
        int error = 0;
        EXPECT_FALSE(other.Open("COM2", &error));
        EXPECT_EQ(error, EBUSY);
    }
    EXPECT_TRUE(Eventually([&] { return printer.Received() == "one;two;"; })) << printer.Received();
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

TEST_F(PrinterE2eTest, TheTerminateKeyCancelsAJobWhosePrinterStopsTakingBytes) {
    PtyPrinter printer("COM1");
    ASSERT_TRUE(printer.Ready());
    printer.Start(0x10);
    // Open and close ask once each; then XOFF holds the write.
    printer.Stall_After_Queries(2);
    ASSERT_NO_FATAL_FAILURE(Start("printer_type=0\r\nprn_buffer_size=40960\r\n"));
    Open_Request("COM1  ~009600~8~N~1~X~000~0~");
    for (int i = 0; i < 8; ++i)
        ASSERT_NO_FATAL_FAILURE(Data(std::string(500, static_cast<char>('a' + i))));
    const std::string close = Send(40, "");
    ASSERT_TRUE(Eventually([&] { return printer.Queries() == 2 && Printer_Job_Active(); }));
    Press(Esc_Key);
    const std::optional<std::string> status = Status_Record(Transaction(close));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, "AB~" + close.substr(4, 3) + "~40~01~");
    EXPECT_LT(printer.Received().size(), 4000u);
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
    const std::optional<std::string> status = Status_Record(Transaction(close));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->substr(10), "00~");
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
        const std::optional<std::string> status = Status_Record(Transaction(close));
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->substr(10), "01~");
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
        const std::optional<std::string> status = Status_Record(Transaction(close));
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->substr(10), "01~");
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
    const std::optional<std::string> status = Status_Record(Transaction(close));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->substr(10), "00~");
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
    std::optional<std::string> status;
    std::string had;
    ASSERT_TRUE(Eventually([&] {
        had = printer.Received();
        status = Take_Status_Record(Transaction(close));
        return status.has_value();
    }));
    EXPECT_EQ(status->substr(10), "00~");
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
    const std::optional<std::string> status = Status_Record(Transaction(close));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->substr(10), "01~");
    EXPECT_TRUE(Eventually([&] {
        return Logged("RF-PRN close : status 20 for Transaction " +
                      std::to_string(Transaction(close)) + "\r\n");
    }));
}

TEST_F(PrinterE2eTest, AScaleReplyReachesTheHostAsAScan) {
    PtyPrinter scale("COM2");
    ASSERT_TRUE(scale.Ready());
    scale.Reply_To_Data("  0012.50 kg\r\n");
    scale.Start(0x10);
    ASSERT_NO_FATAL_FAILURE(Start(""));
    // The settings file holds printer types up to 8; the scale's type is set in memory.
    Config_Adopt_Working([](WorkingConfig& w) { w.printer_type = 10; });
    Open_Request("COM2  ~009600~8~N~1~N~001~0~");
    ASSERT_NO_FATAL_FAILURE(Data("W\r\n"));
    const std::string close = Send(40, "");
    const std::optional<std::string> status = Status_Record(Transaction(close));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->substr(10), "00~");
    EXPECT_EQ(scale.Received(), "W");
    EXPECT_TRUE(Eventually([&] {
        for (const qvsim::ReceivedRecord& r : sim_->Records())
            if (r.plain.find("0012.50 kg") != std::string::npos) return true;
        return false;
    }));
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
    const std::optional<std::string> status = Status_Record(Transaction(close));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->substr(10), "01~");
    const std::string log = Log();
    const std::string line = "PRN: write 500 byte(s) > max buffer = 8192";
    EXPECT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line), log.rfind(line));
    EXPECT_EQ(printer.Received(), "");
}

}  // namespace
