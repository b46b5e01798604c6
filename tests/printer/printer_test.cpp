// The printer's readers of what printers and scales send back, its status names, and the
// serial job's refusals, without a port.
#include "printer/printer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "basecode/config_load.h"
#include "printer/printer_replies.h"
#include "support/pty_printer.h"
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

}  // namespace
