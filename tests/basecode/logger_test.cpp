/*
 * Runs the logger against files in a test home under a clock that stands still, so that whole logs
 * can be compared byte for byte. A logging call formats its line and queues it for a writer
 * thread, which appends it to the open log and restarts the file when it has grown past its limit.
 * A test may therefore read a file only after a flush, a close or the end of the logger has let
 * the queued lines through. Settings have to be handed over before the open they are meant for.
 * The generic log is a second, separate file with its own open, write and close calls.
 */
#include "basecode/logger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "basecode/err_report.h"
#include "basecode/mailbox.h"
#include "basecode/neighbours.h"
#include "network/net_pump.h"
#include "platform/system_actions.h"
#include "support/fake_clock.h"
#include "support/fresh_mailboxes.h"
#include "support/test_home.h"

namespace {

// The fake clock starts at 2026-01-02 03:04:05 with a tick count that is a whole second.
constexpr const char* Stamp = "260102-030405.000:";

// The members are built before SetUp and destroyed after TearDown, so the mailboxes and the clock
// are in place for the whole time the logger runs.
class LoggerTest : public QvTest {
  protected:
    void SetUp() override {
        // Hands over fresh settings before the logger starts, so nothing an earlier test applied
        // is still in force.
        Logger_Set_Settings(settings_);
        Logger_Init();
    }
    // Closes both logs before ending the logger, whatever the test left open. Closing a generic
    // log that is not open just returns -1, so tests that never opened one can end here too.
    void TearDown() override {
        Log_Close();
        Glog_Close(false);
        Logger_Term();
        Set_Instance_Info(instance_);
    }
    // A change to settings_ has no effect on the logger until it is passed on here, before the
    // next open.
    void Apply(const LoggerSettings& s) { Logger_Set_Settings(s); }
    // A log file as written so far: every line logged before the call.
    std::string Read_Log(const std::string& name = "quorvant.log") const {
        // Without the flush the newest lines could still be in the writer's queue and the file
        // would look short.
        Log_Flush();
        return home_.Read_File(name);
    }
    std::string Log() const { return Read_Log(); }

    FreshMailboxes mailboxes_;
    FakeClock clock_;
    LoggerSettings settings_;
    // Taken when the fixture is built, before a test can pose as another instance, and put back in
    // TearDown.
    const InstanceInfo instance_ = Instance_Info();
};

// Splits at CRLF alone, so a bare line feed stays inside its line and shows up as a difference. A
// closing CRLF adds no empty entry, while text without one at the end is kept: "a\r\nb" gives a
// and b.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

}  // namespace

// Opening with backup writes the banner; the tests that open without it find no such line. A
// message may end in nothing, LF or CRLF and still gets exactly one CRLF in the file.
TEST_F(LoggerTest, OpenWithBackupWritesBannerAndTimedLines) {
    ASSERT_EQ(Log_Open(true, nullptr), 0);
    EXPECT_EQ(Log_Get_Name(), "quorvant.log");
    Log_Info("plain %d", 1);
    Log_Info("with newline %s\n", "x");
    Log_Info("with crlf\r\n");
    // LOG_ERROR records the line it stands on, so it has to stay directly below this one.
    const int line = __LINE__ + 1;
    LOG_ERROR("failed %d\n", 7);
    const std::string s = Stamp;
    const std::string expected = s + "[i] *** Quorvantel v15.0.0(136) [" + QV_Build_Date() +
                                 "] ***\r\n" + s + "[i] plain 1\r\n" + s +
                                 "[i] with newline x\r\n" + s + "[i] with crlf\r\n" + s +
                                 "[e] logger_test.cpp(" + std::to_string(line) + "), failed 7\r\n";
    EXPECT_EQ(Log(), expected);
}

TEST_F(LoggerTest, NothingIsWrittenWhileClosedOrDisabled) {
    Log_Info("before open\n");
    EXPECT_FALSE(home_.Exists("quorvant.log"));
    settings_.disable_logging = true;
    Apply(settings_);
    // With logging disabled an open still returns 0, so callers need no special case; Log_Is_Open
    // tells the difference.
    EXPECT_EQ(Log_Open(true, nullptr), 0);
    EXPECT_FALSE(Log_Is_Open());
    EXPECT_FALSE(home_.Exists("quorvant.log"));
    EXPECT_EQ(Glog_Open("generic.log"), 0);
    Glog_Write(GLOG_INFO, "x\n");
    EXPECT_FALSE(home_.Exists("generic.log"));
}

// The numbers 001 to 003 are taken although the files are empty: existence counts, not content.
// The search ends at 004, and the instance opens it without a banner.
TEST_F(LoggerTest, SessionLogsTakeFirstFreeNumber) {
    home_.Write_File("quorvant_001.log", "");
    home_.Write_File("quorvant_002.log", "");
    home_.Write_File("quorvant_003.log", "");
    settings_.session_logs = true;
    Apply(settings_);
    Log_Open(false, nullptr);
    EXPECT_EQ(Log_Get_Name(), "quorvant_004.log");
    Log_Info("n\n");
    EXPECT_EQ(Read_Log("quorvant_004.log"), std::string(Stamp) + "[i] n\r\n");
    // Once chosen, a given name replaces it.
    Log_Close();
    Log_Open(false, "other.log");
    EXPECT_EQ(Log_Get_Name(), "other.log");
}

// Three opens show the rule. At the first the instance's file does not exist yet, so the name is
// not fixed; the second chooses again, passes over the given name and finds the file; the third
// takes the given name.
TEST_F(LoggerTest, PerInstanceLogIsChosenAgainUntilItExists) {
    Set_Instance_Info({true, 3});
    settings_.multi_instance_logs = true;
    Apply(settings_);
    Log_Open(false, nullptr);
    EXPECT_EQ(Log_Get_Name(), "quorvant_mutex.03.log");
    Log_Info("third\n");
    // The first choice did not fix the name, so a given name is ignored until it does.
    Log_Close();
    Log_Open(false, "ignored.log");
    EXPECT_EQ(Log_Get_Name(), "quorvant_mutex.03.log");
    Log_Close();
    Log_Open(false, "taken.log");
    EXPECT_EQ(Log_Get_Name(), "taken.log");
    EXPECT_EQ(Read_Log("quorvant_mutex.03.log"), std::string(Stamp) + "[i] third\r\n");
}

TEST_F(LoggerTest, LaterInstanceWithoutOwnLogWritesNothing) {
    Set_Instance_Info({true, 2});
    Log_Open(false, nullptr);
    Log_Info("dropped\n");
    EXPECT_EQ(Log(), "");
}

// The shared log is the first instance's, open under its handle: a later instance's open with
// backup (a server's log restart) neither moves nor truncates it.
TEST_F(LoggerTest, LaterInstanceWithoutOwnLogLeavesTheSharedLogAlone) {
    Set_Instance_Info({true, 2});
    home_.Write_File("quorvant.log", "first instance\r\n");
    // Both ways of opening are tried because the one with backup would otherwise move the first
    // instance's file away.
    for (bool backup : {true, false}) {
        SCOPED_TRACE(backup);
        EXPECT_EQ(Log_Open(backup, nullptr), 0);
        EXPECT_FALSE(Log_Is_Open());
        Log_Info("dropped\n");
        Log_Close();
        EXPECT_EQ(Log(), "first instance\r\n");
        EXPECT_FALSE(home_.Exists("quorvlog.bak"));
    }
}

TEST_F(LoggerTest, VirtualStoreLogAndBackupLiveInThePerUserFolder) {
    // The same folder is reached in two ways: by its full path for the setting, and through
    // ../data for the home's own file calls.
    const std::string folder = home_.Root() + "/data/VirtualStore";
    home_.Write_File("../data/VirtualStore/quorvant.log", "old\r\n");
    settings_.use_virtualstore = true;
    settings_.virtualstore_log_path = folder + "/quorvant.log";
    Apply(settings_);
    Log_Open(true, nullptr);
    Log_Info("new\n");
    EXPECT_EQ(home_.Read_File("../data/VirtualStore/quorvlog.bak"), "old\r\n");
    // Searched for and not compared whole, since the open with backup puts the banner ahead of the
    // line.
    EXPECT_NE(Read_Log("../data/VirtualStore/quorvant.log").find("[i] new\r\n"), std::string::npos);
    EXPECT_FALSE(home_.Exists("quorvant.log"));
}

TEST_F(LoggerTest, BackupReplacesAnExistingBackupInsteadOfLosingTheLog) {
    home_.Write_File("quorvant.log", "previous run\r\n");
    home_.Write_File("quorvlog.bak", "older run\r\n");
    // The previous log is kept with backup_log off as well as on.
    for (bool backup_log : {false, true}) {
        SCOPED_TRACE(backup_log);
        settings_.backup_log = backup_log;
        Apply(settings_);
        Log_Open(true, nullptr);
        Log_Close();
        EXPECT_EQ(home_.Read_File("quorvlog.bak"), "previous run\r\n");
        // The open above left a new log with a banner in it. The old text is written back so that
        // the second pass has something to move.
        home_.Write_File("quorvant.log", "previous run\r\n");
    }
}

// The size is looked at before a line is written, so the line that crosses the limit stays in the
// old file and the next one starts the new file. A line here is 18 bytes of stamp, 4 of level, 100
// of text and 2 of CRLF, 124 in all; eight make 992 and nine make 1116, which is past 1024.
TEST_F(LoggerTest, LogRestartsPastItsSizeLimit) {
    settings_.max_log_size_kb = 1;
    Apply(settings_);
    Log_Open(false, nullptr);
    const std::string filler(100, 'x');
    int lines = 0;
    // Reading the log flushes it, so the size is exact after each line. The count of 100 ends the
    // loop if the size never grows.
    while (Read_Log("quorvant.log").size() <= 1024 && lines < 100) {
        Log_Info("%s\n", filler.c_str());
        ++lines;
    }
    const size_t full = Log().size();
    Log_Info("after reset\n");
    Log_Flush();
    const std::string backup = home_.Read_File("quorvlog.bak");
    // The closing line is added to the old file before it becomes the backup, and the size it
    // names does not include itself.
    const std::string reset = "--- reset log at size=" + std::to_string(full) + " ---\r\n";
    ASSERT_EQ(backup.size(), full + reset.size());
    EXPECT_EQ(backup.substr(full), reset);
    EXPECT_EQ(Lines(backup).size(), static_cast<size_t>(lines) + 1);
    EXPECT_EQ(Log(), std::string(Stamp) + "[i] after reset\r\n");
}

// The narrow limit covers the whole line: 18 + 4 + 4072 characters of text + 2 make 4096. The wide
// limit covers the text alone, 1023 characters. In both cases the CRLF survives the cut, so the
// next line starts on its own.
TEST_F(LoggerTest, LongMessageIsCutToTheLineBuffer) {
    Log_Open(false, nullptr);
    const std::string big(10000, 'y');
    Log_Info("%s\n", big.c_str());
    const std::string text = Log();
    EXPECT_EQ(text.size(), 4096u);
    EXPECT_EQ(text.substr(text.size() - 3), "y\r\n");
    std::u16string wide(3000, u'w');
    Log_Close();
    home_.Write_File("quorvant.log", "");
    Log_Open(false, nullptr);
    Log_Info_W(u"%s", wide.c_str());
    EXPECT_EQ(Log().size(), std::strlen(Stamp) + 4 + 1023 + 2);
}

// The mask 0x12 has the bits 0x10 and 0x02. A line is written when its own mask shares a bit with
// it, so 0x01 and 0x04 are left out.
TEST_F(LoggerTest, MaskedDebugWritesOnlySharedBits) {
    settings_.debug_proto = 0x12;
    Apply(settings_);
    Log_Open(false, nullptr);
    LOG_DEBUG_MASK(0x01, "hidden %d\n", 1);
    LOG_DEBUG_MASK(0x02, "shown %d\n", 2);
    // The expected numbers are counted from this one: the shown line is two above the wide one and
    // the narrow one directly below it. These calls have to keep their places.
    const int line = __LINE__ + 1;
    // The second argument goes with the type of the text: with false %s takes UTF-16 text, with
    // true it takes narrow text.
    LOG_DEBUG_MASK_W(0x10, false, u"wide %s %d\n", u"t", 3);
    LOG_DEBUG_MASK_W(0x10, true, u"narrow %s\n", "bytes");
    LOG_DEBUG_MASK_W(0x04, true, u"hidden\n");
    const std::vector<std::string> lines = Lines(Log());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(Stamp) + "[d] logger_test.cpp(" + std::to_string(line - 2) +
                            "), shown 2");
    EXPECT_EQ(lines[1],
              std::string(Stamp) + "[d] logger_test.cpp(" + std::to_string(line) + "), wide t 3");
    EXPECT_EQ(lines[2], std::string(Stamp) + "[d] logger_test.cpp(" + std::to_string(line + 1) +
                            "), narrow bytes");
}

// In a wide format %s takes UTF-16 text and %S narrow text. The file holds UTF-8, so the accented
// e becomes the two bytes c3 a9. LOG_ERROR_W adds no file name or line number, unlike LOG_ERROR.
TEST_F(LoggerTest, WideWritersConvertToUtf8) {
    Log_Open(false, nullptr);
    Log_Info_W(u"caf\u00e9 %s %S %d\n", u"w\u00fc", "n", 5);
    LOG_ERROR_W(u"wide error %d\n", 9);
    const std::vector<std::string> lines = Lines(Log());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(Stamp) + "[i] caf\xc3\xa9 w\xc3\xbc n 5");
    EXPECT_EQ(lines[1], std::string(Stamp) + "[e] wide error 9");
}

// The given time is one hour ahead of the clock, and that difference is added from then on: after
// 1234 ms the clock reads 03:04:06.234 and the log 04:04:06.234.
TEST_F(LoggerTest, ClockOffsetFollowsTheServerUnlessTheServerSetsTheClock) {
    Log_Open(false, nullptr);
    Log_Set_Time_Offset(DateTime{2026, 1, 2, 4, 4, 5, 0});
    EXPECT_EQ(Log_Get_Time(), (DateTime{2026, 1, 2, 4, 4, 5, 0}));
    clock_.Advance_Ms(1234);
    EXPECT_EQ(Log_Get_Time(), (DateTime{2026, 1, 2, 4, 4, 6, 234}));
    Log_Info("later\n");
    EXPECT_EQ(Log(), "260102-040406.234:[i] later\r\n");
    settings_.server_syncs_time = true;
    Apply(settings_);
    // Once the server sets the machine's clock itself, an offset would count the difference twice.
    // The given time is ignored and the earlier hour is gone as well.
    Log_Set_Time_Offset(DateTime{2030, 1, 1, 0, 0, 0, 0});
    EXPECT_EQ(Log_Get_Time(), (DateTime{2026, 1, 2, 3, 4, 6, 234}));
}

// The tick count and the wall clock start at different points within a second: a line's
// milliseconds follow the wall clock, so times never run backwards within a second.
TEST_F(LoggerTest, LineMillisecondsComeFromTheWallClock) {
    clock_.Advance_Ms(400);  // the tick count now ends in .400
    clock_.Set_Local_Time(DateTime{2026, 1, 2, 3, 4, 5, 900});
    Log_Open(false, nullptr);
    Log_Info("a\n");
    // 900 + 150 ms carries into the next second, giving 06.050.
    clock_.Advance_Ms(150);
    Log_Info("b\n");
    // The given time moves the log to 04:00:00, but the milliseconds go on from the wall clock:
    // .050 and 10 more give .060.
    Log_Set_Time_Offset(DateTime{2026, 1, 2, 4, 0, 0, 0});
    clock_.Advance_Ms(10);
    Log_Info("c\n");
    EXPECT_EQ(Log(),
              "260102-030405.900:[i] a\r\n"
              "260102-030406.050:[i] b\r\n"
              "260102-040000.060:[i] c\r\n");
}

// After a shutdown request Log_Info and LOG_ERROR drop their lines, Log_Info returning 1, while
// Lib_Log_Error still gets through to record what goes wrong during the shutdown.
TEST_F(LoggerTest, LockedWritersStopAtShutdownButReportersDoNot) {
    Log_Open(false, nullptr);
    System_Request_Shutdown();
    EXPECT_EQ(Log_Info("dropped\n"), 1);
    LOG_ERROR("dropped\n");
    Lib_Log_Error("kept %d\n", 1);
    const std::vector<std::string> lines = Lines(Log());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(Stamp) + "[e] kept 1");
}

// Raw text goes out as it was sent, with no stamp and its bare line feed kept. Logger_Task takes
// at most ten messages a call: of the twelve sent, two are left after the first call and none
// after the next.
TEST_F(LoggerTest, RawWritesAndTheLoggerMailbox) {
    Mailbox* mbx = Logger_Mailbox();
    ASSERT_NE(mbx, nullptr);
    for (int i = 0; i < 12; ++i) {
        const std::string text = "raw" + std::to_string(i) + "\n";
        ASSERT_EQ(Mbx_Send_Msg(mbx, text.data(), static_cast<int>(text.size()), 5), 0);
    }
    // Queued text waits for an open log.
    EXPECT_EQ(Logger_Task(), 0);
    EXPECT_EQ(Mbx_Get_Count(mbx), 12);
    Log_Open(false, nullptr);
    EXPECT_EQ(Logger_Task(), 0);
    EXPECT_EQ(Mbx_Get_Count(mbx), 2);
    EXPECT_EQ(Logger_Task(), 0);
    std::string expected;
    for (int i = 0; i < 12; ++i)
        expected += "raw" + std::to_string(i) + "\n";
    EXPECT_EQ(Log(), expected);
}

// Logger_Term leaves the log open, as a later test shows by writing after it, so the single line
// proves that the reboot action no longer reports to the logger.
TEST_F(LoggerTest, SandboxActionsGoToTheLogUntilTerm) {
    Log_Open(false, nullptr);
    Platform_System_Actions().Reboot();
    Logger_Term();
    Platform_System_Actions().Reboot();
    EXPECT_EQ(Log(), std::string(Stamp) + "[i] sandbox: reboot\r\n");
}

// The return values are part of the contract: -1 for closing what is not open and for opening
// twice, 0 for a good open or close, 1 for a write. A level that is not known, here 7, is written
// as [i].
TEST_F(LoggerTest, GenericLogOpensWritesAndCloses) {
    EXPECT_EQ(Glog_Close(true), -1);
    ASSERT_EQ(Glog_Open("config.log"), 0);
    EXPECT_EQ(Glog_Open("config.log"), -1);
    EXPECT_EQ(Glog_Write(GLOG_DEBUG, "debug %d\n", 1), 1);
    EXPECT_EQ(Glog_Write(GLOG_ERROR, "error\n"), 1);
    EXPECT_EQ(Glog_Write(7, "info"), 1);
    // True asks for the closing line of hash signs; the close with false further down adds none,
    // which is why the file then grows by a single line.
    EXPECT_EQ(Glog_Close(true), 0);
    const std::vector<std::string> lines = Lines(home_.Read_File("config.log"));
    const std::vector<std::string> expected = {
        "260102-030405.000:++++++++++ config.log ++++++++++",
        std::string(Stamp) + "[d] debug 1",
        std::string(Stamp) + "[e] error",
        std::string(Stamp) + "[i] info",
        "260102-030405.000:########## config.log ##########",
    };
    EXPECT_EQ(lines, expected);
    // Reopened for appending: no second opening line while the file is not empty.
    ASSERT_EQ(Glog_Open("config.log"), 0);
    Glog_Write(GLOG_INFO, "again\n");
    EXPECT_EQ(Glog_Close(false), 0);
    EXPECT_EQ(Lines(home_.Read_File("config.log")).size(), expected.size() + 1);
}

// The limit is 0x80000 bytes, 524288, and a file of exactly that size is already restarted. The
// earlier push.bak is replaced, and the new file begins with an opening line again.
TEST_F(LoggerTest, GenericLogRestartsAtItsFixedLimit) {
    home_.Write_File("push.bak", "old backup");
    home_.Write_File("push.log", std::string(0x80000, 'z'));
    ASSERT_EQ(Glog_Open("push.log"), 0);
    Glog_Write(0, "fresh\n");
    Glog_Close(false);
    const std::string backup = home_.Read_File("push.bak");
    // 34 is the length of the closing line, CRLF included.
    ASSERT_EQ(backup.size(), 0x80000u + 34);
    EXPECT_EQ(backup.substr(0x80000), "--- reset log at size=524288 ---\r\n");
    const std::vector<std::string> lines = Lines(home_.Read_File("push.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "260102-030405.000:++++++++++ push.log ++++++++++");
    EXPECT_EQ(lines[1], std::string(Stamp) + "[i] fresh");
}

// ---- the writer thread ----

// "<Stamp>[i] <message>" for each message, as the log holds them.
std::vector<std::string> Info_Lines(const std::vector<std::string>& messages) {
    // Holds for tests that leave the clock alone, as the stamp is the same for all messages. There
    // is no CRLF at the end, to match what Lines returns.
    std::vector<std::string> out;
    for (const std::string& m : messages)
        out.push_back(std::string(Stamp) + "[i] " + m);
    return out;
}

// With the writer held, the queue fills up to one of two bounds and later lines are counted but
// not kept. The first case drops 57 lines, its 32-byte lines staying far below 1 MiB; the second
// drops 1100 - 1024 = 76.
TEST_F(LoggerTest, StalledWriterDropsPastTheBoundsWithoutHoldingUpCallers) {
    struct Case {
        const char* name;
        size_t message_bytes;
        int logged;
        int kept;  // 4096 lines, or as many as fit in 1 MiB
    };
    // A 1000-byte message makes a 1024-byte line.
    const Case cases[] = {{"line bound", 8, 4096 + 57, 4096}, {"byte bound", 1000, 1100, 1024}};
    // 64 MiB, so that no restart splits the file while about 1 MiB goes into it.
    settings_.max_log_size_kb = 64 * 1024;
    Apply(settings_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        home_.Write_File("quorvant.log", "");
        Log_Open(false, nullptr);
        Logger_Hold_Writer(true);
        std::vector<std::string> kept;
        for (int i = 0; i < c.logged; ++i) {
            std::string message = std::to_string(i);
            // Pads with dots after the number, so messages have an exact size and can still be
            // told apart.
            message.resize(c.message_bytes, '.');
            Log_Info("%s\n", message.c_str());
            // The oldest lines are the ones that stay; a full queue turns new ones away.
            if (i < c.kept) kept.push_back(message);
        }
        // Nothing reached the file: every call came back while the writer stood still.
        EXPECT_EQ(home_.Read_File("quorvant.log"), "");
        // The queue stays full until the writer has caught up.
        Logger_Hold_Writer(false);
        // The line below must find room in the queue, so the writer has to be done with the
        // backlog first. The count of dropped lines then goes in front of it, where the gap is.
        Log_Flush();
        Log_Info("after\n");
        std::vector<std::string> expected = Info_Lines(kept);
        expected.push_back(std::string(Stamp) + "[e] " + std::to_string(c.logged - c.kept) +
                           " lines dropped");
        expected.push_back(std::string(Stamp) + "[i] after");
        EXPECT_EQ(Lines(Log()), expected);
        // The count starts again.
        Log_Info("again\n");
        EXPECT_EQ(Lines(Log()).back(), std::string(Stamp) + "[i] again");
        EXPECT_EQ(Lines(Log()).size(), expected.size() + 1);
        Log_Close();
    }
}

// Two promises are checked: a line is never mixed with another's text, and one thread's lines keep
// their order even when it changes between Log_Info and LOG_ERROR.
TEST_F(LoggerTest, LinesFromManyThreadsArriveWholeAndInEachThreadsOrder) {
    constexpr int Threads = 8;
    constexpr int Per_Thread = 400;  // all of them fit in the queue at once
    Log_Open(false, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([t] {
            // Seven more characters for each thread number, from 0 to 49, so a line cut short or
            // mixed with another thread's shows at its end.
            const std::string pad(static_cast<size_t>(t) * 7, 'p');
            for (int n = 0; n < Per_Thread; ++n) {
                if (n % 2 == 0) {
                    Log_Info("t%d n%d %s\n", t, n, pad.c_str());
                } else {
                    LOG_ERROR("t%d n%d %s\n", t, n, pad.c_str());
                }
            }
        });
    }
    // The threads must have finished before the log is read, as the flush covers only lines logged
    // before it.
    for (std::thread& th : threads)
        th.join();
    const std::vector<std::string> lines = Lines(Log());
    ASSERT_EQ(lines.size(), static_cast<size_t>(Threads * Per_Thread));
    // The number expected next from each thread. With the total count checked above, an unbroken
    // run from 0 rules out lost and repeated lines.
    std::vector<int> next(Threads, 0);
    for (const std::string& line : lines) {
        int t = -1;
        int n = -1;
        // Finds the message behind both kinds of heading: an error line has the file name and line
        // number first, but no " t" in them.
        const size_t at = line.find(" t");
        ASSERT_NE(at, std::string::npos) << line;
        ASSERT_EQ(std::sscanf(line.c_str() + at, " t%d n%d", &t, &n), 2) << line;
        ASSERT_TRUE(t >= 0 && t < Threads) << line;
        EXPECT_EQ(n, next[static_cast<size_t>(t)]++) << line;
        const std::string pad(static_cast<size_t>(t) * 7, 'p');
        const std::string head = std::string(Stamp) + (n % 2 == 0 ? "[i] " : "[e] ");
        EXPECT_EQ(line.substr(0, head.size()), head) << line;
        // For thread 0 the padding is empty and the line has to end in the space alone.
        EXPECT_EQ(line.substr(line.size() - pad.size() - 1), " " + pad) << line;
    }
}

TEST_F(LoggerTest, LinesWrittenTogetherStillRestartTheLogAtTheRightLine) {
    settings_.max_log_size_kb = 1;
    Apply(settings_);
    Log_Open(false, nullptr);
    // Twelve 124-byte lines: the ninth takes the file past 1024 bytes, so the tenth starts
    // the new log, even when all twelve reach the writer at once.
    Logger_Hold_Writer(true);
    std::vector<std::string> messages;
    for (int i = 0; i < 12; ++i) {
        std::string message = "line " + std::to_string(i) + " ";
        message.resize(100, 'x');
        messages.push_back(message);
        Log_Info("%s\n", message.c_str());
    }
    Logger_Hold_Writer(false);
    // Read first on purpose: the flush inside Log also makes the backup complete before it is read
    // directly below.
    const std::vector<std::string> fresh = Lines(Log());
    std::vector<std::string> backup = Lines(home_.Read_File("quorvlog.bak"));
    // Nine messages and the closing line, which is taken off again before the messages are
    // compared.
    ASSERT_EQ(backup.size(), 10u);
    EXPECT_EQ(backup.back(), "--- reset log at size=1116 ---");
    backup.pop_back();
    EXPECT_EQ(backup, Info_Lines({messages.begin(), messages.begin() + 9}));
    EXPECT_EQ(fresh, Info_Lines({messages.begin() + 9, messages.end()}));
}

TEST_F(LoggerTest, CloseAfterABurstHasEverythingInTheFileItClosed) {
    Log_Open(false, nullptr);
    std::vector<std::string> burst;
    // 2000 lines stay below the bound of 4096, so none may be dropped even if the writer falls
    // behind.
    for (int i = 0; i < 2000; ++i) {
        burst.push_back("burst " + std::to_string(i));
        Log_Info("%s\n", burst.back().c_str());
    }
    // Raw text from the mailbox has to come after the lines logged before it, so it can't bypass
    // their queue.
    Mbx_Send_Msg(Logger_Mailbox(), "raw\n", 4, 5);
    Logger_Task();
    EXPECT_EQ(Log_Close(), 1);
    EXPECT_FALSE(Log_Is_Open());
    Log_Info("while closed\n");
    // Read without a flush: the close itself waited for every line.
    std::string expected;
    for (const std::string& line : Info_Lines(burst))
        expected += line + "\r\n";
    expected += "raw\n";
    // This also shows that the line logged while closed was dropped and not saved up for the next
    // open.
    EXPECT_EQ(home_.Read_File("quorvant.log"), expected);
    // A reopen under another name takes the lines from then on.
    Log_Open(false, "second.log");
    Log_Info("reopened\n");
    EXPECT_EQ(Read_Log("second.log"), std::string(Stamp) + "[i] reopened\r\n");
    EXPECT_EQ(home_.Read_File("quorvant.log"), expected);
}

// The writer is still held when Logger_Term is called, and the file is read without a flush. The
// queued line must therefore have been written by the end of the logger itself.
TEST_F(LoggerTest, TermWritesWhatIsQueuedAndLaterLinesAreWrittenAtTheCall) {
    Log_Open(false, nullptr);
    Logger_Hold_Writer(true);
    Log_Info("queued\n");
    Logger_Term();
    Logger_Hold_Writer(false);
    EXPECT_EQ(home_.Read_File("quorvant.log"), std::string(Stamp) + "[i] queued\r\n");
    // With no writer thread left, the call writes the line before it returns, so again no flush is
    // needed.
    Log_Info("direct\n");
    Log_Write_Raw("raw\r\n", 5);
    EXPECT_EQ(home_.Read_File("quorvant.log"),
              std::string(Stamp) + "[i] queued\r\n" + Stamp + "[i] direct\r\nraw\r\n");
    // A new writer takes over again.
    Logger_Init();
    Logger_Hold_Writer(true);
    Log_Info("held\n");
    // Three lines as before: the held one is queued and not written directly, so the new writer is
    // in charge.
    EXPECT_EQ(Lines(home_.Read_File("quorvant.log")).size(), 3u);
    Logger_Hold_Writer(false);
    EXPECT_EQ(Lines(Log()).back(), std::string(Stamp) + "[i] held");
}

TEST_F(LoggerTest, ExitWritesWhatIsQueued) {
    // The child must start its own writer: a fork copies none of the parent's threads.
    Logger_Term();
    // The fast style forks and runs the statement at once in the child, which therefore works in
    // this test's home and leaves its log where the parent can read it.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The child exits with the writer held and without a flush or close, so the hundred lines can
    // reach the file only through what runs inside std::exit.
    EXPECT_EXIT(
        {
            Logger_Init();
            Log_Open(false, nullptr);
            Logger_Hold_Writer(true);
            for (int i = 0; i < 100; ++i)
                Log_Info("at exit %d\n", i);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // EXPECT_EXIT has waited for the child to end, so the file is final and the parent's own
    // logger has no part in it.
    const std::vector<std::string> lines = Lines(home_.Read_File("quorvant.log"));
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_EQ(lines.back(), std::string(Stamp) + "[i] at exit 99");
}
