/*
 * Checks how the device gets its name and how its MAC is written into a list of tokens. For the
 * name, each case sets device_name, lets a handler play the main frame that is asked when the
 * setting is empty, and compares the result, the setting, the messages and the log. The token
 * cases patch a text in place and compare both the return value and the text.
 */
#include "platform/device_identity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "basecode/settings_table.h"
#include "support/logged_test.h"
#include "support/recording_window_port.h"

namespace {

class DeviceNameTest : public LoggedIniTest {
  protected:
    // quorvant.ini with device_name set to the text, or without it.
    void Setting(const std::optional<std::string>& name) {
        Config_Reset_Memory();
        home_.Write_File("quorvant.ini",
                         "[defaults]\r\n" + (name ? "device_name=" + *name + "\r\n" : ""));
    }
    std::string Setting_Now() {
        // The zeroed buffer reads as an empty string if nothing is written to it.
        char text[64] = {};
        Config_Get_String(CFG_DEVICE_NAME, text, sizeof(text));
        return text;
    }

    RecordingWindowPort port_;
};

TEST_F(DeviceNameTest, NamesAreUpperCasedKeptAndAnnounced) {
    struct Case {
        const char* name;
        std::optional<std::string> setting;
        const char* frame_answer;  // what the frame fills in when asked
        bool kept;
        const char* device_name;
        const char* setting_after;
        std::vector<uint32_t> messages;
    };
    // RESET is an order to have no name, so it clears the setting without asking the frame. A name
    // from the frame is written to the setting only if upper-casing changed it: front1 is stored
    // as FRONT1, while FRONT1 leaves the setting empty.
    const Case cases[] = {
        {"lower case is stored upper-cased",
         "dock7",
         "",
         true,
         "DOCK7",
         "DOCK7",
         {UWM_SET_DEVICE_NAME}},
        {"blanks are trimmed", "  DOCK7  ", "", true, "DOCK7", "DOCK7", {UWM_SET_DEVICE_NAME}},
        {"at most ten characters are read",
         "abcdefghijkl",
         "",
         true,
         "ABCDEFGHIJ",
         "ABCDEFGHIJ",
         {UWM_SET_DEVICE_NAME}},
        {"RESET empties the setting", "RESET", "", false, "", "", {}},
        {"reset in any case", "reset", "", false, "", "", {}},
        {"[RESET] too", "[Reset]", "", false, "", "", {}},
        {"an empty setting asks the frame",
         std::nullopt,
         "front1",
         true,
         "FRONT1",
         "FRONT1",
         {UWM_GET_DEVICE_NAME, UWM_SET_DEVICE_NAME}},
        {"the frame's upper-case name is not stored",
         std::nullopt,
         "FRONT1",
         true,
         "FRONT1",
         "",
         {UWM_GET_DEVICE_NAME, UWM_SET_DEVICE_NAME}},
        {"the frame knows none", std::nullopt, "", false, "", "", {UWM_GET_DEVICE_NAME}},
        {"the frame's name is too long", "", "ABCDEFGHIJK", false, "", "", {UWM_GET_DEVICE_NAME}},
        {"the frame's RESET", std::nullopt, "Reset", false, "", "", {UWM_GET_DEVICE_NAME}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Setting(c.setting);
        // Messages left from the previous case are dropped, so the comparison below covers this
        // case alone.
        port_.Take();
        port_.Set_Send_Handler([&c](WindowTarget target, uint32_t msg, WPARAM wparam, LPARAM lparam,
                                    WindowPayload*) -> LRESULT {
            EXPECT_EQ(target, WindowTarget::MainFrame);
            // A sent UWM_SET_DEVICE_NAME would fail here, so the announcement must reach the port
            // without passing through this handler.
            EXPECT_EQ(msg, UWM_GET_DEVICE_NAME);
            // The frame is offered 11 characters, one more than a name may have. ABCDEFGHIJK
            // therefore arrives whole and can be refused as too long instead of being cut to a
            // valid name.
            EXPECT_EQ(lparam, 11);
            // The buffer holds the given length and a terminator.
            std::strncpy(reinterpret_cast<char*>(wparam), c.frame_answer, 12);
            return 0;
        });
        // The log grows over all cases, so its length is noted and only the part added by this
        // case is searched.
        const size_t log_before = Log().size();

        EXPECT_EQ(Platform_Load_Device_Name(), c.kept);
        EXPECT_EQ(Platform_Device_Name(), c.device_name);
        EXPECT_EQ(Setting_Now(), c.setting_after);
        EXPECT_EQ(port_.Messages(), c.messages);
        const std::string logged = Log().substr(log_before);
        // For a refused name the expected name is empty, so this checks that no bare device_name=
        // line was logged either.
        EXPECT_EQ(
            logged.find("device_name=" + std::string(c.device_name) + "\r\n") != std::string::npos,
            c.kept)
            << logged;
    }
}

TEST(MacTokenTest, TheMacTokenGetsTheMac) {
    const uint8_t mac[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    struct Case {
        const char* name;
        int n;
        std::string list;
        int found;
        std::string after;
        const uint8_t* mac = nullptr;
    };
    // The three digits and 1021 filler characters make exactly 1024, the longest list that is
    // read. One more character makes the whole list count as having no match.
    const std::string long_list = "001" + std::string(1021, 'x');  // 1024 characters
    // The digits are n + 1, so 74 looks for 075. The MAC replaces the last twelve characters of
    // the token, which keeps mac= in place and the list at its length. A result of 1 means that
    // the token was found, not that it was changed: a token of fourteen characters, a missing MAC
    // or another number than 74 leaves the text as it was.
    const Case cases[] = {
        {"the token numbered n + 1, between others", 74, "001abc~075mac=000000000000~076def", 1,
         "001abc~075mac=0A1B2C3D4E5F~076def", mac},
        {"first and last token", 74, "075mac=000000000000", 1, "075mac=0A1B2C3D4E5F", mac},
        {"fifteen characters are enough", 74, "075ABCDEFGHIJKL~", 1,
         "075"
         "0A1B2C3D4E5F~",
         mac},
        {"fourteen are not", 74, "075ABCDEFGHIJK~", 1, "075ABCDEFGHIJK~", mac},
        {"only token 74's", 73, "074mac=000000000000~", 1, "074mac=000000000000~", mac},
        {"without a MAC nothing is written", 74, "075mac=000000000000", 1, "075mac=000000000000",
         nullptr},
        {"short tokens are skipped", 74, "07~~075~075mac=000000000000", 1,
         "07~~075~075mac=0A1B2C3D4E5F", mac},
        {"no such token", 74, "074mac=000000000000~X75mac=000000000000", 0,
         "074mac=000000000000~X75mac=000000000000", mac},
        {"empty list", 74, "", 0, "", mac},
        {"1024 characters are read", 0, long_list, 1, long_list, mac},
        {"1025 are not", 0, long_list + "y", 0, long_list + "y", mac},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The function writes into the text, so each case gets its own writable copy with a
        // terminator.
        std::vector<char> text(c.list.begin(), c.list.end());
        text.push_back('\0');
        EXPECT_EQ(Platform_Patch_Mac_Token(c.n, text.data(), c.mac), c.found);
        EXPECT_EQ(std::string(text.data()), c.after);
    }
    EXPECT_EQ(Platform_Patch_Mac_Token(74, nullptr, mac), 0);
}

}  // namespace
