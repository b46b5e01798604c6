/*
 * Checks the text, return values and thread behaviour of the error reporters, and the UTF-16
 * formatter. Reporter tests make their calls, then compare whole log lines with the expected text;
 * the time stamp is part of it, so they depend on the fixture's clock. Formatter tests need no log
 * and compare the formatted text directly.
 */
#include "basecode/err_report.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "basecode/wide_format.h"
#include "support/fake_clock.h"
#include "support/logged_test.h"

namespace {

constexpr const char* Report_Stamp = "260102-030405.000:";

class ErrReportTest : public LoggedTest {
  protected:
    // Splits the log at each CRLF and leaves the line ends out; text after the last CRLF is
    // dropped, so an unfinished line is not counted.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        const std::string text = Log();
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            out.push_back(text.substr(start, end - start));
        }
        return out;
    }

    FakeClock clock_;
};

// Narrows each UTF-16 unit to one char, so expected texts must be ASCII, and at most 63 units fit
// beside the terminator.
std::string Wide(const char16_t* fmt, ...) {
    char16_t buf[64];
    va_list args;
    va_start(args, fmt);
    Wide_Vsnprintf(buf, 64, fmt, args);
    va_end(args);
    std::string out;
    for (const char16_t* p = buf; *p != 0; ++p)
        out.push_back(static_cast<char>(*p));
    return out;
}

}  // namespace

TEST_F(ErrReportTest, ReporterWritesLocationAndCodeAndReturnsTheCode) {
    // The location keeps only the file name in lower case, whichever slash the path uses.
    EXPECT_EQ(Err_Report_At(12, "/src/Basecode/File.CPP")(604, "Mbx_Send_Msg(%s)\n", "key"), 604);
    EXPECT_EQ(Err_Report_At(7, "C:\\Work\\Net.cpp")(0, "zero\n"), 0);
    EXPECT_EQ(Err_Report_At_W(30, "src/wide.cpp")(-3, u"wide %s %d\n", u"msg", 4), -3);
    EXPECT_EQ(Lib_Log_Error("alone %d\n", 5), 0);
    EXPECT_EQ(Lib_Log_Error_W(u"alone %S\n", "w"), 0);
    const std::vector<std::string> expected = {
        std::string(Report_Stamp) + "[e] file.cpp(12), e=604, Mbx_Send_Msg(key)",
        std::string(Report_Stamp) + "[e] net.cpp(7), e=0, zero",
        std::string(Report_Stamp) + "[e] wide.cpp(30), e=-3, wide msg 4",
        std::string(Report_Stamp) + "[e] alone 5",
        std::string(Report_Stamp) + "[e] alone w",
    };
    EXPECT_EQ(Lines(), expected);
}

TEST_F(ErrReportTest, PercentInTheSourcePathIsNotAFormat) {
    // Were the path pasted into the format, %s and %n would take arguments that were never passed.
    EXPECT_EQ(Err_Report_At(1, "dir/odd%s%n.cpp")(2, "ok\n"), 2);
    EXPECT_EQ(Lines().at(0), std::string(Report_Stamp) + "[e] odd%s%n.cpp(1), e=2, ok");
}

TEST_F(ErrReportTest, ConcurrentReportersKeepTheirOwnLocations) {
    constexpr int Per_Thread = 200;
    auto run = [](int line, const char* path) {
        // The line number doubles as the code and the path as the text, so a location mixed up
        // between threads gives a line outside the allowed set.
        for (int i = 0; i < Per_Thread; ++i)
            Err_Report_At(line, path)(line, "%s\n", path);
    };
    std::thread a(run, 111, "a.cpp");
    std::thread b(run, 222, "b.cpp");
    a.join();
    b.join();
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u * Per_Thread);
    const std::set<std::string> allowed = {
        std::string(Report_Stamp) + "[e] a.cpp(111), e=111, a.cpp",
        std::string(Report_Stamp) + "[e] b.cpp(222), e=222, b.cpp",
    };
    for (const std::string& line : lines)
        EXPECT_TRUE(allowed.count(line)) << line;
}

TEST(WideFormatTest, ConversionsFlagsWidthAndPrecision) {
    EXPECT_EQ(Wide(u"%s|%S|%c", u"wide", "narrow", u'z'), "wide|narrow|z");
    EXPECT_EQ(Wide(u"%5d|%-5d|%05d|%+d|% d", 42, 42, 42, 42, 42), "   42|42   |00042|+42| 42");
    // In %08.3u the precision turns 7 into 007 and cancels the zero flag, so blanks fill the
    // width.
    EXPECT_EQ(Wide(u"%x|%X|%#x|%08.3u", 255u, 255u, 255u, 7u), "ff|FF|0xff|     007");
    EXPECT_EQ(Wide(u"%ld|%lu|%lx|%lld", -5L, 6UL, 0xabUL, -7LL), "-5|6|ab|-7");
    EXPECT_EQ(Wide(u"%.2s|%6.3S|%-4s|", u"abcdef", "uvwxyz", u"q"), "ab|   uvw|q   |");
    EXPECT_EQ(Wide(u"%*d|%-*d|%.*s", 4, 1, 3, 2, 1, u"xy"), "   1|2  |x");
    EXPECT_EQ(Wide(u"100%% %i %s %q", -1, static_cast<const char16_t*>(nullptr)),
              "100% -1 (null) %q");
    EXPECT_EQ(Wide(u"%p", static_cast<void*>(nullptr)).empty(), false);
}

TEST(WideFormatTest, OutputIsCutAndTerminated) {
    char16_t buf[6];
    // The result is the length of the full text abcdef-12, 9, though only five units and the
    // terminator fit.
    EXPECT_EQ(Wide_Snprintf(buf, 6, u"%s-%d", u"abcdef", 12), 9);
    EXPECT_EQ(std::u16string(buf), u"abcde");
    EXPECT_EQ(Wide_Snprintf(buf, 1, u"x"), 1);
    EXPECT_EQ(buf[0], u'\0');
    EXPECT_EQ(Wide_Snprintf(nullptr, 0, u"%d", 123), 3);
}
