// The clock services 18 and 36: the log line, and the system clock set only when the server
// keeps the time.
#include "engine/service_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service_test_fixture.h"

namespace {

using ClockServiceTest = ServiceHandlerTest;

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
    int purges = 0;
    Pending_Modules().gui_elements.image_cache_purge = [&] { return ++purges; };
    EXPECT_EQ(Run(18, "2024~01~02~03~04~05~"), 0);
    EXPECT_TRUE(Logged("server syncs time enabled\r\n"));
    EXPECT_EQ(Run(36, "2031~12~31~23~59~58~"), 0);
    ASSERT_EQ(actions_.Actions().size(), 2u);
    EXPECT_NE(actions_.Actions()[0].find("set clock"), std::string::npos);
    EXPECT_EQ(purges, 2);

    // Not a date: the log clock takes it, the system clock does not.
    actions_.Clear();
    EXPECT_EQ(Run(18, "2024~13~40~25~61~61~"), 0);
    EXPECT_TRUE(actions_.Actions().empty());
    EXPECT_TRUE(Logged("settime: invalid date or time\r\n"));
    // Nor in client GUI mode, where the companion product keeps the time.
    Client_Set_Gui_Mode(true);
    EXPECT_EQ(Run(18, "2024~01~02~03~04~05~"), 0);
    EXPECT_TRUE(actions_.Actions().empty());
}

}  // namespace
