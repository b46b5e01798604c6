/*
 * Runs the command-line parser on argument lists built in the test and checks the settings it
 * fills, the defaults it leaves and the exact text of its errors. Parse stands in for the shell by
 * supplying the program name, and each call reports through a result code, a CommandLine and an
 * error string. Reading the print file is a separate step: the parser stores only its path, and
 * Read_Print_File is tested on files in a test home directory. The messages are compared whole, so
 * a change of wording in the parser fails here too.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_home.h"

namespace qvsim {
namespace {

// The parser expects argv, whose first entry is the program name, so that is put in front. The
// vector is taken by value, which keeps the insert from changing the caller's list. No null
// pointer follows the last argument, so the parser has to stop by the count.
CommandLineResult Parse(std::vector<const char*> args, CommandLine* line, std::string* error) {
    args.insert(args.begin(), "qvsim");
    return Parse_Command_Line(static_cast<int>(args.size()), args.data(), line, error);
}

TEST(QvsimOptionsTest, EveryOptionReachesItsSetting) {
    CommandLine line;
    std::string error;
    // Values are given both as a following argument and after an equals sign, since the parser
    // takes either form.
    ASSERT_EQ(Parse({"--port",
                     "4000",
                     "--bind=127.0.0.3",
                     "--scenario",
                     "s.txt",
                     "--loss",
                     "0.3",
                     "--dup",
                     "0.05",
                     "--reorder=0.1",
                     "--delay",
                     "0.2",
                     "--delay-ms",
                     "50",
                     "--seed",
                     "18446744073709551615",
                     "--session-id",
                     "AB12Z",
                     "--server-version",
                     "15.2.0143",
                     "--az",
                     "--short-a1",
                     "--a1-from",
                     "127.0.0.9",
                     "--query",
                     "notfound",
                     "--rto-ms",
                     "5000",
                     "--ack-delay-ms=150",
                     "--no-syn-resend",
                     "--expect-replies",
                     "--verbose"},
                    &line, &error),
              CommandLineResult::Run)
        << error;
    const SimOptions& o = line.sim;
    EXPECT_EQ(o.port, 4000);
    EXPECT_EQ(o.bind_address, "127.0.0.3");
    EXPECT_EQ(line.scenario_path, "s.txt");
    EXPECT_DOUBLE_EQ(o.link.loss, 0.3);
    EXPECT_DOUBLE_EQ(o.link.dup, 0.05);
    EXPECT_DOUBLE_EQ(o.link.reorder, 0.1);
    EXPECT_DOUBLE_EQ(o.link.delay, 0.2);
    EXPECT_EQ(o.link.delay_ms, 50);
    // The text is 2^64 - 1, the largest seed. Reading it through a signed 64-bit type would not
    // hold it.
    EXPECT_EQ(o.link.seed, UINT64_MAX);
    EXPECT_EQ(o.session_id, "AB12Z");
    EXPECT_EQ(o.version.major, 15);
    EXPECT_EQ(o.version.minor, 2);
    // The build "0143" is read as decimal despite its leading zero. Read as octal it would be 99.
    EXPECT_EQ(o.version.build, 143);
    EXPECT_TRUE(o.login.wait_first);
    EXPECT_TRUE(o.login.short_answer);
    // No switch of its own turns this on: giving an address with --a1-from sets both the flag and
    // the address.
    EXPECT_TRUE(o.login.foreign_source);
    EXPECT_EQ(o.foreign_address, "127.0.0.9");
    EXPECT_EQ(o.query, QueryAnswer::NotFound);
    EXPECT_EQ(o.timings.retransmit_timeout_ms, 5000);
    // The ceiling for growing time-outs may not lie below the first time-out, so a large --rto-ms
    // must leave it at 5000 or more.
    EXPECT_GE(o.timings.retransmit_timeout_max_ms, 5000);
    EXPECT_EQ(o.timings.ack_delay_ms, 150);
    EXPECT_FALSE(o.timings.resend_on_lagging_syn);
    EXPECT_TRUE(o.expect_replies);
    EXPECT_TRUE(o.verbose);

    CommandLine defaults;
    // An empty argument list is a valid run, so each setting read below must have a usable
    // default.
    ASSERT_EQ(Parse({}, &defaults, &error), CommandLineResult::Run);
    EXPECT_EQ(defaults.sim.port, 0);
    EXPECT_EQ(defaults.sim.bind_address, "127.0.0.1");
    EXPECT_TRUE(defaults.scenario_path.empty());
    EXPECT_FALSE(defaults.demo);
    EXPECT_TRUE(defaults.sim.link.Lossless());
    EXPECT_TRUE(defaults.sim.timings.resend_on_lagging_syn);
    EXPECT_FALSE(defaults.sim.expect_replies);
    EXPECT_EQ(Parse({"--help"}, &defaults, &error), CommandLineResult::Help);

    CommandLine demo;
    ASSERT_EQ(Parse({"--demo", "--port", "0"}, &demo, &error), CommandLineResult::Run) << error;
    EXPECT_TRUE(demo.demo);
    EXPECT_EQ(demo.sim.port, 0);
    EXPECT_FALSE(demo.demo_options.voice);
    // The print job is optional and stays empty without --print, which lets the demo tell "no job"
    // from a job with default settings.
    EXPECT_FALSE(demo.demo_options.print.has_value());

    // The demo's devices: the voice flag and a print job, with the port as given or COM1.
    CommandLine devices;
    // The six parts after --print-port are name, baud, data bits, parity, stop bits and flow, in
    // that order.
    ASSERT_EQ(
        Parse({"--demo", "--voice", "--print", "label.zpl", "--print-port=COM3,19200,7,E,2,X"},
              &devices, &error),
        CommandLineResult::Run)
        << error;
    EXPECT_TRUE(devices.demo_options.voice);
    EXPECT_EQ(devices.print_path, "label.zpl");
    // This has to stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(devices.demo_options.print.has_value());
    const DemoPrintJob& job = *devices.demo_options.print;
    EXPECT_EQ(job.port, "COM3");
    EXPECT_EQ(job.baud, 19200);
    EXPECT_EQ(job.data_bits, 7);
    EXPECT_EQ(job.parity, 'E');
    EXPECT_EQ(job.stop_bits, 2);
    EXPECT_EQ(job.flow, 'X');
    CommandLine named;
    // Here --print-port comes before --print, so the rule that one needs the other can be judged
    // only once the whole line is read. A bare name leaves the line settings at their defaults,
    // such as 9600 baud.
    ASSERT_EQ(Parse({"--demo", "--print-port", "RF", "--print", "l"}, &named, &error),
              CommandLineResult::Run)
        << error;
    EXPECT_EQ(named.demo_options.print->port, "RF");
    EXPECT_EQ(named.demo_options.print->baud, 9600);
}

using QvsimPrintFileTest = QvTest;

// The bound is inclusive: a file of exactly Demo_Print_Max_Bytes is read, and one byte more is
// refused. The expected message spells the number as 65536, so changing the constant means looking
// at this text as well.
TEST_F(QvsimPrintFileTest, APrintFileIsReadWholeWithinItsBound) {
    const std::string path = home_.Path("label.zpl");
    // The zero byte is added as a single character, because a string literal would end there.
    // Together with the CR LF it shows that the file is read as raw bytes, without line-end
    // changes and without stopping at a zero.
    const std::string label = std::string("^XA~^FDBin 7^FS^XZ\r\n") + '\0' + "end";
    std::string data;
    std::string error;
    home_.Write_File("label.zpl", label);
    ASSERT_TRUE(Read_Print_File(path, &data, &error)) << error;
    EXPECT_EQ(data, label);
    home_.Write_File("label.zpl", std::string(Demo_Print_Max_Bytes, 'x'));
    EXPECT_TRUE(Read_Print_File(path, &data, &error)) << error;
    home_.Write_File("label.zpl", std::string(Demo_Print_Max_Bytes + 1, 'x'));
    EXPECT_FALSE(Read_Print_File(path, &data, &error));
    EXPECT_EQ(error, "the print file " + path + " holds more than 65536 bytes");
    // An empty file can be opened but has nothing to print, so it gets its own message, apart from
    // that of a file that cannot be read.
    home_.Write_File("label.zpl", "");
    EXPECT_FALSE(Read_Print_File(path, &data, &error));
    EXPECT_EQ(error, "the print file " + path + " holds nothing");
    EXPECT_FALSE(Read_Print_File(home_.Path("none"), &data, &error));
    EXPECT_EQ(error, "cannot read the print file " + home_.Path("none"));
}

TEST(QvsimOptionsTest, BadOptionsGiveClearErrors) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
    // Several values sit just outside a limit, such as 65536 for a port and 60001 for a delay.
    // "12a" shows that the whole text must be a number, and "nan" that a range check has to reject
    // a value for which every ordering comparison is false. "--delay=" gives an empty value, which
    // is a different error from "--port" with no value at all.
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--demo=1"}, "--demo takes no value"},
        {{"--demo", "--scenario", "s.txt"}, "--demo and --scenario exclude each other"},
        {{"--port"}, "--port needs a value"},
        {{"--port", "65536"}, "--port: \"65536\" is not a port from 0 to 65535"},
        {{"--port", "12a"}, "--port: \"12a\" is not a port from 0 to 65535"},
        {{"--port", "-1"}, "--port: \"-1\" is not a port from 0 to 65535"},
        {{"--loss", "1.5"}, "--loss: \"1.5\" is not a probability from 0 to 1"},
        {{"--dup", "x"}, "--dup: \"x\" is not a probability from 0 to 1"},
        {{"--reorder", "nan"}, "--reorder: \"nan\" is not a probability from 0 to 1"},
        {{"--delay="}, "--delay: \"\" is not a probability from 0 to 1"},
        {{"--delay-ms", "60001"}, "--delay-ms: \"60001\" is not milliseconds from 0 to 60000"},
        {{"--seed", "one"}, "--seed: \"one\" is not a whole number"},
        {{"--session-id", "ABCD"}, "--session-id: \"ABCD\" is not five letters or digits"},
        {{"--session-id", "AB-CD"}, "--session-id: \"AB-CD\" is not five letters or digits"},
        {{"--server-version", "15.0"},
         "--server-version: \"15.0\" is not MAJOR.MINOR.BUILD (99.99.9999 at most)"},
        {{"--server-version", "15.0.10000"},
         "--server-version: \"15.0.10000\" is not MAJOR.MINOR.BUILD (99.99.9999 at most)"},
        {{"--query", "maybe"}, "--query: \"maybe\" is not auto, found, notfound, unknown or none"},
        {{"--rto-ms", "5"}, "--rto-ms: \"5\" is not milliseconds from 10 to 60000"},
        {{"--az=1"}, "--az takes no value"},
        {{"--ack-delay-ms", "-5"}, "--ack-delay-ms: \"-5\" is not milliseconds from 0 to 60000"},
        {{"--no-syn-resend=yes"}, "--no-syn-resend takes no value"},
        {{"--scenario", ""}, "--scenario: \"\" is not a file name"},
        {{"--voice"}, "--voice and --print belong to --demo"},
        {{"--print", "l"}, "--voice and --print belong to --demo"},
        {{"--demo", "--print-port", "COM1"}, "--print-port needs --print"},
        {{"--demo", "--print", ""}, "--print: \"\" is not a file name"},
        {{"--demo", "--voice=1"}, "--voice takes no value"},
    };
    // Each case gets a fresh CommandLine and error string, so a setting or message from one case
    // cannot affect the next.
    for (const Case& c : cases) {
        CommandLine line;
        std::string error;
        EXPECT_EQ(Parse(c.args, &line, &error), CommandLineResult::Error) << c.error;
        EXPECT_EQ(error, c.error);
    }
    // Each port that cannot be is refused with the form it must have.
    for (const char* port : {"", "COM1234", "COM 1", "COM1,9600", "COM1,200,8,N,1,N",
                             "COM1,9600,9,N,1,N", "COM1,9600,8,Q,1,N", "COM1,9600,8,N,3,N",
                             "COM1,9600,8,N,1,Z", "COM1,9600,8,N,1,N,1", "COM1~,9600,8,N,1,N"}) {
        CommandLine line;
        std::string error;
        // --demo and --print are present so that the port is the one thing wrong. Without --print
        // the error would be that --print-port needs it. "COM1234" fails by having seven
        // characters, and "COM1,9600" by having two parts where one or six are allowed.
        EXPECT_EQ(Parse({"--demo", "--print", "l", "--print-port", port}, &line, &error),
                  CommandLineResult::Error)
            << port;
        // The message quotes the whole value even when a single part is at fault, as with the 9
        // data bits in "COM1,9600,9,N,1,N".
        EXPECT_EQ(error,
                  std::string("--print-port: \"") + port +
                      "\" is not NAME (up to 6 characters) or NAME,BAUD,DATA,PARITY,STOP,FLOW");
    }
}

}  // namespace
}  // namespace qvsim
