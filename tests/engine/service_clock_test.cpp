// The clock services 18 and 36: the log line, and the system clock set only when the server
// keeps the time.
#include "engine/service_clock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "basecode/logger.h"
#include "display/image_cache.h"
#include "encryption/session_cipher.h"
#include "service_test_fixture.h"

namespace {

using ClockServiceTest = ServiceHandlerTest;

// A picture of the image cache last used in 2000; its path.
std::string Put_Old_Picture(const char* name) {
    char dir[1024];
    EXPECT_GT(image_cache_dir(dir, sizeof(dir)), 0);
    const std::string path = std::string(dir) + "/" + name;
    std::ofstream(path) << "picture";
    const timespec year_2000[2] = {{946684800, 0}, {946684800, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), year_2000, 0), 0);
    return path;
}

bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

TEST_F(ClockServiceTest, SystemClockIsLeftAloneUnlessTheServerSyncsTime) {
    EXPECT_EQ(Run(18, "2024~01~02~03~04~05~"), 0);
    EXPECT_EQ(Run(36, "2031~12~31~23~59~58~"), 0);
    EXPECT_TRUE(Logged("service: settime=240102-030405\r\n"));
    EXPECT_TRUE(Logged("service: settime(64)=311231-235958\r\n"));
    EXPECT_TRUE(actions_.Actions().empty());
    EXPECT_FALSE(Logged("server syncs time enabled"));
}

TEST_F(ClockServiceTest, WithServerSyncsTimeTheClockIsSetThroughTheSystemActions) {
    Load("server_syncs_time=1\r\n");
    // Each setting of the clock purges the image cache: a picture unused for years goes.
    const std::string first = Put_Old_Picture("a.png");
    EXPECT_EQ(Run(18, "2024~01~02~03~04~05~"), 0);
    EXPECT_FALSE(Exists(first));
    EXPECT_TRUE(Logged("server syncs time enabled\r\n"));
    const std::string second = Put_Old_Picture("b.png");
    EXPECT_EQ(Run(36, "2031~12~31~23~59~58~"), 0);
    EXPECT_FALSE(Exists(second));
    ASSERT_EQ(actions_.Actions().size(), 2u);
    EXPECT_NE(actions_.Actions()[0].find("set clock"), std::string::npos);

    // Not in client GUI mode, where the companion product keeps the time.
    actions_.Clear();
    Client_Set_Gui_Mode(true);
    EXPECT_EQ(Run(18, "2024~01~02~03~04~05~"), 0);
    EXPECT_TRUE(actions_.Actions().empty());
}

// The seed the generator holds: the next draw is the one a fresh seed of that value gives.
void Expect_Seeded_With(int seed) {
    const int drawn = Crypt_Random(1, 255);
    Crypt_Set_Seed(seed);
    EXPECT_EQ(drawn, Crypt_Random(1, 255)) << seed;
}

bool Same_Second(const DateTime& a, const DateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

TEST_F(ClockServiceTest, FieldsAreReadAsWideAsTheyAreAndANonTimeSetsNoClock) {
    // Nine digits where two belong: the hour reads 99, and the minute and second read the
    // digits at their own offsets.
    const DateTime before = Log_Get_Time();
    EXPECT_EQ(Run(18, "2026~01~02~999999999~00~00~"), 0);
    EXPECT_TRUE(Logged("settime: invalid date or time=20260102-999999\r\n"));
    EXPECT_FALSE(Logged("service: settime="));
    EXPECT_TRUE(Same_Second(Log_Get_Time(), before));
    // The key still follows the fields, as the server's does.
    Expect_Seeded_With(99 * 3600 + 99 * 60 + 99);

    // A real time moves the log clock; a later non-time leaves it where that one put it.
    EXPECT_EQ(Run(36, "2030~06~07~08~09~10~"), 0);
    const DateTime set = Log_Get_Time();
    EXPECT_EQ(set.year, 2030);
    EXPECT_EQ(Run(36, "2030~02~29~08~09~10~"), 0);
    EXPECT_TRUE(Same_Second(Log_Get_Time(), set));
    Expect_Seeded_With(8 * 3600 + 9 * 60 + 10);
}

TEST_F(ClockServiceTest, OutOfRangeFieldsNeverReachTheSystemClock) {
    Load("server_syncs_time=1\r\n");
    const char* const refused[] = {
        "1969~12~31~23~59~59~",  // before the system clock's count
        "2026~00~10~12~00~00~",
        "2026~13~10~12~00~00~",
        "2026~04~31~12~00~00~",
        "2025~02~29~12~00~00~",  // not a leap year
        "2026~01~00~12~00~00~",
        "2026~01~10~24~00~00~",
        "2026~01~10~12~60~00~",
        "2026~01~10~12~00~60~",
        "~~~~~~",
    };
    for (const char* fields : refused) {
        actions_.Clear();
        EXPECT_EQ(Run(18, fields), 0) << fields;
        EXPECT_TRUE(actions_.Actions().empty()) << fields;
    }
    EXPECT_FALSE(Logged("service: settime="));

    EXPECT_EQ(Run(18, "2024~02~29~23~59~59~"), 0);
    ASSERT_EQ(actions_.Actions().size(), 1u);
    EXPECT_TRUE(Logged("service: settime=240229-235959\r\n"));
}

}  // namespace
