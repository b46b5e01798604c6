// Serial ports over a pty: COM names reach only the devices the port table maps them to, the
// settings land in the terminal as asked, a port is held exclusively, the waits end on a wake,
// a hang-up is an error every read sees, a drain waits for the line within its bound, and
// discarded output never reaches the far end.
#include "platform/serial_port.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "platform/profile_store.h"
#include "support/held_output_gauge.h"
#include "support/pty_device.h"
#include "support/pty_printer.h"
#include "support/test_home.h"

namespace {

class SerialPortTest : public QvTest {};

TEST_F(SerialPortTest, OnlyComNamesMapAndOnlyThroughTheTable) {
    struct Case {
        const char* name;
        int number;
    };
    const Case cases[] = {
        {"COM1", 1}, {"com9", 9}, {"COM3:", 3},     {"COM0", 0},        {"COM10", 0},
        {"LPT1", 0}, {"", 0},     {"/dev/tty0", 0}, {"COM1/../sda", 0}, {"CO M1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Serial_Com_Number(c.name), c.number);
        EXPECT_EQ(Serial_Device_Of(c.name).empty(), c.number == 0);
    }
    EXPECT_EQ(Serial_Device_Of("COM1"), "/dev/ttyS0");
    EXPECT_EQ(Serial_Device_Of("COM4:"), "/dev/ttyS3");
    ASSERT_TRUE(Profile_Write_String(Serial_Ports_Section, "COM4", "/dev/ttyUSB0"));
    EXPECT_EQ(Serial_Device_Of("com4"), "/dev/ttyUSB0");
}

TEST_F(SerialPortTest, ADeviceTheTableDoesNotNameAsATerminalIsNotOpened) {
    home_.Write_File("not_a_tty", "x");
    struct Case {
        const char* device;
        int error;
    };
    const Case cases[] = {
        {"relative/ttyS0", ENOENT}, {"", ENOENT}, {nullptr, ENOTTY},  // a plain file
    };
    for (const Case& c : cases) {
        const std::string device = c.device != nullptr ? c.device : home_.Path("not_a_tty");
        SCOPED_TRACE(device);
        ASSERT_TRUE(Profile_Write_String(Serial_Ports_Section, "COM2", device));
        SerialPort port;
        int error = 0;
        EXPECT_FALSE(port.Open("COM2", &error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(port.Is_Open());
    }
    SerialPort port;
    int error = 0;
    EXPECT_FALSE(port.Open("LPT1", &error));
    EXPECT_EQ(error, ENOENT);
}

TEST(SerialSettings, EachSettingHasItsTerminalBits) {
    struct Case {
        const char* name;
        SerialSettings settings;
        speed_t speed;
        tcflag_t size;
        tcflag_t parity;  // PARENB | PARODD | CMSPAR bits
        bool two_stops;
        tcflag_t input_flow;  // IXON | IXOFF bits
        bool rts_cts;
    };
    const Case cases[] = {
        {"9600 8N1",
         {9600, 8, SerialParity::None, SerialStopBits::One, SerialFlow::None},
         B9600,
         CS8,
         0,
         false,
         0,
         false},
        {"19200 7E2 XON/XOFF",
         {19200, 7, SerialParity::Even, SerialStopBits::Two, SerialFlow::XonXoff},
         B19200,
         CS7,
         PARENB,
         true,
         IXON | IXOFF,
         false},
        {"115200 8O1 RTS/CTS",
         {115200, 8, SerialParity::Odd, SerialStopBits::One, SerialFlow::RtsCts},
         B115200,
         CS8,
         PARENB | PARODD,
         false,
         0,
         true},
        {"2400 7M1",
         {2400, 7, SerialParity::Mark, SerialStopBits::One, SerialFlow::None},
         B2400,
         CS7,
         PARENB | PARODD | CMSPAR,
         false,
         0,
         false},
        {"300 5S1.5",
         {300, 5, SerialParity::Space, SerialStopBits::OneHalf, SerialFlow::None},
         B300,
         CS5,
         PARENB | CMSPAR,
         true,
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        termios t{};
        t.c_lflag = ICANON | ECHO | ISIG;
        t.c_iflag = ICRNL | ISTRIP | IXANY;
        t.c_oflag = OPOST;
        ASSERT_TRUE(Serial_Make_Termios(c.settings, &t));
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.parity != 0);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stops);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), c.input_flow);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rts_cts);
        // Raw: no echo, no line editing, no translation of what the printer sends.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | ISTRIP), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_cc[VMIN], 0);
    }
    termios t{};
    EXPECT_FALSE(Serial_Make_Termios(
        {14400, 8, SerialParity::None, SerialStopBits::One, SerialFlow::None}, &t));
    EXPECT_FALSE(Serial_Make_Termios(
        {9600, 9, SerialParity::None, SerialStopBits::One, SerialFlow::None}, &t));
    EXPECT_FALSE(Serial_Baud_Supported(128000));
    EXPECT_TRUE(Serial_Baud_Supported(57600));
}

// A pty keeps eight bits and no parity whatever it is told; the rest arrives as set.
TEST_F(SerialPortTest, TheSettingsReachTheTerminal) {
    PtyPrinter pty("COM1");
    ASSERT_TRUE(pty.Ready());
    SerialPort port;
    int error = 0;
    ASSERT_TRUE(port.Open("COM1:", &error)) << error;
    ASSERT_TRUE(
        port.Configure({19200, 7, SerialParity::Even, SerialStopBits::Two, SerialFlow::XonXoff}));
    termios t{};
    ASSERT_TRUE(pty.Settings(&t));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // A rate the kernel cannot set changes nothing.
    EXPECT_FALSE(
        port.Configure({14400, 8, SerialParity::None, SerialStopBits::One, SerialFlow::None}));
    ASSERT_TRUE(pty.Settings(&t));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
}

TEST_F(SerialPortTest, APortIsHeldByOneOwnerAtATime) {
    PtyPrinter pty("COM1");
    ASSERT_TRUE(pty.Ready());
    SerialPort first;
    SerialPort second;
    int error = 0;
    ASSERT_TRUE(first.Open("COM1", &error));
    EXPECT_FALSE(second.Open("COM1", &error));
    EXPECT_EQ(error, EBUSY);
    first.Close();
    EXPECT_TRUE(second.Open("COM1", &error)) << error;
}

TEST_F(SerialPortTest, BytesGoBothWaysAndAWakeEndsAWait) {
    PtyPrinter pty("COM1");
    ASSERT_TRUE(pty.Ready());
    pty.Reply_To_Data("ok");
    pty.Start(0x10);
    SerialPort port;
    int error = 0;
    ASSERT_TRUE(port.Open("COM1", &error));
    EXPECT_EQ(port.Write("label", 5, 1000), 5);
    char reply[8] = {};
    long got = 0;
    ASSERT_TRUE(PtyPrinter::Eventually([&] {
        const long n = port.Read(reply + got, sizeof(reply) - 1 - static_cast<size_t>(got), 100);
        if (n > 0) got += n;
        return got == 2;
    }));
    EXPECT_STREQ(reply, "ok");
    EXPECT_TRUE(PtyPrinter::Eventually([&] { return pty.Received() == "label"; }));

    // A reader waiting without a limit is woken.
    long woken = -2;
    std::thread reader([&] { woken = port.Read(reply, 1, -1); });
    port.Wake_Reader();
    reader.join();
    EXPECT_EQ(woken, 0);
    port.Clear_Wakes();

    // A pty has no modem lines: the port goes on without them.
    EXPECT_EQ(port.Modem_Lines(), -1);
    port.Set_Dtr(false);
    port.Set_Rts(true);
    EXPECT_EQ(port.Write("x", 1, 1000), 1);
}

// The far end gone (a pulled adapter): what it sent before is still read, then every read,
// with a bound or without, fails at once instead of answering "nothing yet" forever.
TEST_F(SerialPortTest, AHangUpFailsEveryReadAfterWhatWasSent) {
    PtyDevice device("COM1");
    ASSERT_TRUE(device.Ready());
    SerialPort port;
    int error = 0;
    ASSERT_TRUE(port.Open("COM1", &error)) << error;
    ASSERT_TRUE(device.Send("ab"));
    char buffer[8] = {};
    long got = 0;
    ASSERT_TRUE(PtyPrinter::Eventually([&] {
        const long n = port.Read(buffer + got, 2 - static_cast<size_t>(got), 100);
        if (n > 0) got += n;
        return got == 2;
    }));
    EXPECT_EQ(std::string(buffer, 2), "ab");
    EXPECT_FALSE(port.Hung_Up());
    device.Hang_Up();
    EXPECT_TRUE(port.Hung_Up());
    for (int timeout_ms : {10000, -1, 0})
        EXPECT_EQ(port.Read(buffer, sizeof(buffer), timeout_ms), -1) << timeout_ms;
    // Nothing written can drain on a line that is gone.
    EXPECT_FALSE(port.Drain(10000));
    // A fresh open of the same name takes the new device behind it.
    PtyDevice replugged("COM1");
    ASSERT_TRUE(replugged.Ready());
    ASSERT_TRUE(port.Open("COM1", &error)) << error;
    ASSERT_TRUE(replugged.Send("c"));
    EXPECT_TRUE(PtyPrinter::Eventually([&] { return port.Read(buffer, 1, 100) == 1; }));
    EXPECT_FALSE(port.Hung_Up());
}

// The line still holds bytes (a stand-in says how many, as a UART's queue would): the drain
// ends when they are gone, at its bound, or on a wake, whichever comes first.
TEST_F(SerialPortTest, ADrainEndsWhenTheLineHasSentItAllAtItsBoundOrOnAWake) {
    PtyPrinter pty("COM1");
    ASSERT_TRUE(pty.Ready());
    SerialPort port;
    int error = 0;
    ASSERT_TRUE(port.Open("COM1", &error)) << error;
    // The kernel's own count: a pty has sent everything at once.
    EXPECT_EQ(port.Write("abc", 3, 1000), 3);
    EXPECT_TRUE(port.Drain(1000));

    std::atomic<long> held{40};
    HeldOutputGauge gauge([&] { return held.load(); });
    EXPECT_FALSE(port.Drain(0));
    EXPECT_FALSE(port.Drain(30));

    bool woken_drained = true;
    std::thread woken([&] { woken_drained = port.Drain(-1); });
    ASSERT_TRUE(PtyPrinter::Eventually([&] { return gauge.Asked() > 4; }));
    port.Wake_Writer();
    woken.join();
    EXPECT_FALSE(woken_drained);
    port.Clear_Wakes();

    bool drained = false;
    const int asked = gauge.Asked();
    std::thread drainer([&] { drained = port.Drain(10000); });
    ASSERT_TRUE(PtyPrinter::Eventually([&] { return gauge.Asked() > asked + 2; }));
    held = 0;
    drainer.join();
    EXPECT_TRUE(drained);
}

// Bytes written while the far end takes none wait in the line; discarded, they never arrive:
// only what the far side's own 4 KiB input buffer had taken in still comes.
TEST_F(SerialPortTest, DiscardedOutputNeverReachesTheFarEnd) {
    PtyPrinter pty("COM1");
    ASSERT_TRUE(pty.Ready());
    SerialPort port;
    int error = 0;
    ASSERT_TRUE(port.Open("COM1", &error)) << error;
    const std::string job(10000, 'j');
    const long written = port.Write(job.data(), job.size(), 0);
    ASSERT_GT(written, 6000) << "the line holds less than the test needs";
    port.Discard_Output();
    EXPECT_EQ(port.Write("END", 3, 1000), 3);
    pty.Start(0x10);
    ASSERT_TRUE(
        PtyPrinter::Eventually([&] { return pty.Received().find("END") != std::string::npos; }));
    EXPECT_LE(pty.Received().size(), 4096u + 3u);
}

}  // namespace
