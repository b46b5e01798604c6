#include "base_mfc/app_session_pick.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basecode/settings_table.h"
#include "support/logged_test.h"

namespace {

struct PickCase {
    const char* multiple_instances;
    int allow_window_resize;
    bool multi_session;
    int limit;
    std::vector<int> admitted;  // slots 1..8 that let the process run
};

TEST(SessionPick, ModeLimitAndAdmittedSlots) {
    const std::vector<PickCase> cases = {
        // 0 or nothing: a single instance, even with resizing on.
        {"0", 1, false, 0, {}},
        {"", 1, false, 0, {}},
        {"0,3", 1, false, 0, {}},
        // Without resizing the count has no effect.
        {"3", 0, false, 0, {}},
        {"3,2", 0, false, 0, {}},
        {"3", 1, true, 3, {1, 2, 3}},
        // The count's second field changes nothing while the count fits the slots.
        {"3,2", 1, true, 3, {1, 2, 3}},
        {"3,", 1, true, 3, {1, 2, 3}},
        // Above 8: all eight slots.
        {"12", 1, true, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"12,1", 1, true, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        // A negative count still turns several instances on, with one slot.
        {"-2", 1, true, 1, {1}},
        {"1", 1, true, 1, {1}},
    };
    for (const PickCase& c : cases) {
        SCOPED_TRACE(std::string("multiple_instances=") + c.multiple_instances +
                     " allow_window_resize=" + std::to_string(c.allow_window_resize));
        const SessionPick pick = Session_Pick_Mode({c.multiple_instances, c.allow_window_resize});
        EXPECT_EQ(pick.multi_session, c.multi_session);
        EXPECT_EQ(pick.limit, c.limit);
        if (!pick.multi_session) continue;
        std::vector<int> admitted;
        for (int slot = 0; slot <= 9; ++slot)
            if (Session_Pick_Accepts(pick, slot)) admitted.push_back(slot);
        EXPECT_EQ(admitted, c.admitted);
    }
}

TEST(SessionPick, CommaFormAdmitsBeyondTheLimitUpToTheCountButNeverWithoutASlot) {
    // A limit below the count as written: only a count above 8 gives one.
    SessionPick pick{true, 10, true, 8};
    EXPECT_TRUE(Session_Pick_Accepts(pick, 8));
    // Every slot held: the ninth process has no slot of its own and would run as session 1.
    EXPECT_FALSE(Session_Pick_Accepts(pick, 0));
    EXPECT_FALSE(Session_Pick_Accepts(pick, 9));
    pick.has_index = false;
    EXPECT_FALSE(Session_Pick_Accepts(pick, 9));
}

class SessionPickSettingsTest : public LoggedIniTest {};

TEST_F(SessionPickSettingsTest, ReadFromTheFileBeforeTheSettingsAreLoaded) {
    // allow_window_resize defaults to on; the text is cut to 16 characters.
    home_.Write_File("quorvant.ini", "[defaults]\r\nmultiple_instances=4,2\r\n");
    SessionPickSettings settings = Session_Pick_Read_Settings();
    EXPECT_EQ(settings.multiple_instances, "4,2");
    EXPECT_EQ(settings.allow_window_resize, 1);
    home_.Write_File("quorvant.ini",
                     "[defaults]\r\nmultiple_instances=2,00000000000000000001\r\n"
                     "allow_window_resize=0\r\n");
    settings = Session_Pick_Read_Settings();
    EXPECT_EQ(settings.multiple_instances, "2,00000000000000");
    EXPECT_EQ(settings.allow_window_resize, 0);
}

}  // namespace
