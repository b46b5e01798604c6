/*
 * Checks how values move between the settings, the stored profile entries and the members of a
 * ProfileSettings object. Construction fills the members, a stored entry winning over the default;
 * Save writes them back entry by entry and Load reads them again. The tests read the store
 * directly through Stored, so a value held only in memory is told apart from one that was written.
 * Demo mode stops the writes while the members can still change.
 */
#include "basecode/profile_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/settings_table.h"
#include "platform/profile_store.h"
#include "support/logged_test.h"

namespace {

class ProfileSettingsTest : public LoggedTest {
  protected:
    // The fallback text is one no test stores, so an absent entry can be told from an empty one.
    static std::string Stored(const char* entry) {
        return Profile_Get_String("Settings", entry, "<missing>");
    }
};

TEST_F(ProfileSettingsTest, FreshProfileGivesDefaultsAndStoresPartialScrollBars) {
    ProfileSettings p;
    // host_ip and host_port follow the settings, whose defaults are not empty.
    EXPECT_EQ(p.host_ip, u"0.0.0.0");
    EXPECT_EQ(p.host_port, u"3006");
    EXPECT_EQ(p.device_id, u"");
    EXPECT_EQ(p.device_name, u"");
    EXPECT_EQ(p.client_session_port, 0);
    EXPECT_EQ(p.client_query_port, 0);
    EXPECT_EQ(p.connect_timeout, 5);
    EXPECT_EQ(p.session_timeout, 5);
    EXPECT_EQ(p.sync_timeout, 2);
    EXPECT_EQ(p.sync_max_timeouts, 5);
    EXPECT_EQ(p.oor_timeout, 1);
    EXPECT_EQ(p.oor_max_timeouts, 5);
    EXPECT_EQ(p.screen_rows, 25);
    EXPECT_EQ(p.screen_cols, 80);
    EXPECT_EQ(p.font_size, 11);
    EXPECT_EQ(p.screen_font, u"-15,0,0,0,400,0,0,0,1,3,2,1,49,Andale Mono,0");
    EXPECT_EQ(p.font_family, u"Andale Mono");
    EXPECT_EQ(p.font_weight, u"BOLD");
    EXPECT_EQ(p.cursor_type, u"block");
    EXPECT_EQ(p.scroll_bars, u"partial");

    EXPECT_EQ(Stored("scroll_bars"), "partial");
    // Taking a default does not store it: host_ip has its value in the object but no entry in the
    // profile.
    EXPECT_EQ(Stored("host_ip"), "<missing>");
}

TEST_F(ProfileSettingsTest, ConstructionFollowsTheCurrentSettings) {
    home_.Write_File("quorvant.ini", "[defaults]\r\nhost_ip=10.9.8.7\r\nhost_port=4000\r\n");
    Config_Set_Memory_Int(CFG_FONT_SIZE, 14);
    Config_Set_Memory_Text(CFG_FONT_FAMILY, "Courier New");
    Config_Set_Memory_Text(CFG_FONT_WEIGHT, "normal");
    ProfileSettings p;
    EXPECT_EQ(p.host_ip, u"10.9.8.7");
    EXPECT_EQ(p.host_port, u"4000");
    EXPECT_EQ(p.font_size, 14);
    // The weight taken from the settings is put in upper case, while one stored in the profile is
    // loaded as written.
    EXPECT_EQ(p.font_weight, u"NORMAL");
    // A profile without the entry reads the family as the fixed default.
    EXPECT_EQ(p.font_family, u"Andale Mono");
}

TEST_F(ProfileSettingsTest, SavedValuesLoadBackAndStoredValuesWin) {
    {
        // The inner scope ends this object before the next one is built, so what q holds can only
        // have come through the store.
        ProfileSettings p;
        p.host_ip = u"172.16.0.5";
        p.device_id = u"D-17";
        p.device_name = u"Lager S\u00fcd";
        p.connect_timeout = 30;
        p.screen_rows = 16;
        p.font_family = u"DejaVu Sans Mono";
        p.font_weight = u"normal";
        p.scroll_bars = u"enabled";
        ASSERT_TRUE(p.Save());
    }
    // The store holds UTF-8: U+00FC becomes the bytes C3 BC. The literal is split because a 'd'
    // right after \xbc would be read as a third hexadecimal digit.
    EXPECT_EQ(Stored("device_name"),
              "Lager S\xc3\xbc"
              "d");
    ProfileSettings q;
    EXPECT_EQ(q.host_ip, u"172.16.0.5");
    EXPECT_EQ(q.device_id, u"D-17");
    EXPECT_EQ(q.device_name, u"Lager S\u00fcd");
    EXPECT_EQ(q.connect_timeout, 30);
    EXPECT_EQ(q.screen_rows, 16);
    EXPECT_EQ(q.font_family, u"DejaVu Sans Mono");
    EXPECT_EQ(q.font_weight, u"normal");
    EXPECT_EQ(q.scroll_bars, u"enabled");

    // A stored empty scroll_bars is mended at load.
    ASSERT_TRUE(Profile_Write_String("Settings", "scroll_bars", ""));
    q.Load();
    EXPECT_EQ(q.scroll_bars, u"partial");
    EXPECT_EQ(Stored("scroll_bars"), "partial");
}

TEST_F(ProfileSettingsTest, EmptyDeviceNameKeepsTheOldOneUntilCleared) {
    ASSERT_TRUE(Profile_Write_String("Settings", "device_name", "old"));
    ProfileSettings p;
    EXPECT_EQ(p.device_name, u"old");
    p.device_name.clear();
    ASSERT_TRUE(p.Save());
    // Save passes over an empty device_name or device_id, so clearing the member alone leaves the
    // stored name in place.
    EXPECT_EQ(Stored("device_name"), "old");
    EXPECT_EQ(Stored("device_id"), "<missing>");

    // Removes the entry at once, with no Save needed; a new object then finds no name either.
    p.Clear_Device_Name();
    EXPECT_EQ(p.device_name, u"");
    EXPECT_EQ(Stored("device_name"), "<missing>");
    EXPECT_EQ(ProfileSettings().device_name, u"");
}

TEST_F(ProfileSettingsTest, FontWeightIsNormalOnlyForNormal) {
    // The whole text is compared without regard to case. A trailing space makes "normal " bold,
    // and "400" is not read as a number, so it gives 700 too.
    struct Case {
        const char16_t* text;
        int weight;
    } cases[] = {{u"NORMAL", 400}, {u"normal", 400}, {u"Normal", 400},  {u"bold", 700},
                 {u"BOLD", 700},   {u"", 700},       {u"normal ", 700}, {u"400", 700}};
    ProfileSettings p;
    for (const Case& c : cases) {
        p.font_weight = c.text;
        EXPECT_EQ(p.Get_Font_Weight(), c.weight);
    }
}

TEST_F(ProfileSettingsTest, DemoModeWritesNothing) {
    Ini_Set_Demo_Mode(1);
    ProfileSettings p;
    EXPECT_EQ(p.scroll_bars, u"partial");
    // The empty scroll_bars is still mended in the object, but the write that goes with it is held
    // back.
    EXPECT_EQ(Stored("scroll_bars"), "<missing>");
    p.host_ip = u"1.2.3.4";
    EXPECT_FALSE(p.Save());
    EXPECT_EQ(Stored("host_ip"), "<missing>");

    // Demo mode is lifted just to seed an entry, then set to 2 to show that this mode also keeps
    // the store unchanged.
    Ini_Set_Demo_Mode(0);
    ASSERT_TRUE(Profile_Write_String("Settings", "device_name", "kept"));
    Ini_Set_Demo_Mode(2);
    p.Clear_Device_Name();
    EXPECT_EQ(p.device_name, u"");
    EXPECT_EQ(Stored("device_name"), "kept");
}

TEST_F(ProfileSettingsTest, ALineBreakInOneMemberCostsOnlyThatEntry) {
    ProfileSettings p;
    p.device_name = u"two\nlines";
    p.host_ip = u"10.1.1.1";
    // Save reports failure if one entry fails but still writes the others, so false does not mean
    // that nothing was stored.
    EXPECT_FALSE(p.Save());
    EXPECT_EQ(Stored("device_name"), "<missing>");
    EXPECT_EQ(Stored("host_ip"), "10.1.1.1");
    EXPECT_EQ(Stored("font_weight"), "BOLD");
    EXPECT_NE(Log().find("ProfileSettings::Save(device_name)"), std::string::npos);
}

}  // namespace
