#include "platform/system_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "support/logged_test.h"

namespace {

class BatteryLevelTest : public LoggedIniTest {
  protected:
    // A power supply folder as the kernel shows one: each file holds one line.
    void Supply(const std::string& name,
                const std::vector<std::pair<std::string, std::string>>& files) {
        ASSERT_EQ(::mkdir(home_.Path("power/" + name).c_str(), 0700), 0);
        for (const auto& [file, line] : files)
            home_.Write_File("power/" + name + "/" + file, line + "\n");
    }
};

TEST_F(BatteryLevelTest, OnlyTheTerminalsOwnBatteryCounts) {
    home_.Write_File("quorvant.ini", "[defaults]\r\nbattery_alarm=1\r\n");
    ASSERT_EQ(Config_Load_All(0), 0);
    ASSERT_EQ(::mkdir(home_.Path("power").c_str(), 0700), 0);
    Supply("AC", {{"type", "Mains"}, {"online", "1"}});
    // A wireless keyboard's battery, which the kernel lists beside the system's.
    Supply("hid-00:11:22:33:44:55-battery",
           {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "5"}});
    // No battery of the terminal's own: it runs on mains.
    EXPECT_EQ(Platform_Get_Battery_Level(home_.Path("power")), 100);
    Supply("axp20x-battery", {{"type", "Battery"}, {"capacity", "42"}});
    EXPECT_EQ(Platform_Get_Battery_Level(home_.Path("power")), 42);
}

}  // namespace
