// The engine's own service handlers end to end: the whole engine on its client thread answers
// qvsim's device status, settings reload, message and run-program requests.
#include <string>

#include "basecode/settings_table.h"
#include "engine_fixture.h"

namespace {

// Escape has the value 0x1B both as a virtual key and as a character, so both code fields carry
// it.
constexpr KeyCode Esc_Key = Make_Key_Code(0, 0x1B, 0x1B);

class HostServicesE2eTest : public EngineE2eTest {
  protected:
    // Every service answers, so each request's end shows on the wire.
    static constexpr const char* Settings = "return_service=1\r\n";
};

TEST_F(HostServicesE2eTest, DeviceStatusReportsA132ColumnScreenAsE8) {
    // A fatal failure inside the helper would only return from the helper. This wrapper ends the
    // test too, so nothing runs without a session.
    ASSERT_NO_FATAL_FAILURE(Connect_Session(Settings));
    // The main window keeps the screen's size.
    Screen_Set_Last_Row(27);
    // Row and column are counted from 0: last row 27 gives the 28 in the reply, and last column
    // 131 makes 132 columns, which the reply gives as E8.
    Screen_Set_Last_Col(131);
    const std::string request = Send(19, "");
    const std::optional<std::string> answer = Answer(request);
    ASSERT_TRUE(answer.has_value());
    EXPECT_NE(answer->find("~000~QVWIN_DSK ~28~E8~15~00~0136~"), std::string::npos) << *answer;
}

struct DeviceNameCase {
    const char* name;
    const char* setting;     // device_name as configured
    const char* reply_name;  // the reply's 15-character name field
    const char* setting_after;
    size_t announced;  // UWM_SET_DEVICE_NAME posts: a name was kept
};

class DeviceNameE2eTest : public HostServicesE2eTest,
                          public ::testing::WithParamInterface<DeviceNameCase> {};

TEST_P(DeviceNameE2eTest, DeviceStatusCarriesTheConfiguredDeviceName) {
    const DeviceNameCase& c = GetParam();
    // Both cases set device_id, which shows which value wins: a configured name hides DOCK7, while
    // [reset] leaves the name empty and the reply falls back to the id.
    ASSERT_NO_FATAL_FAILURE(Connect_Session(std::string(Settings) + "device_name=" + c.setting +
                                            "\r\ndevice_id=DOCK7\r\n"));
    const std::string request = Send(19, "");
    const std::optional<std::string> answer = Answer(request);
    ASSERT_TRUE(answer.has_value());
    // The tildes on both sides pin the whole field with its padding: SCANNER01 is 9 characters and
    // needs 6 blanks, DOCK7 needs 10.
    EXPECT_NE(answer->find(std::string("~") + c.reply_name + "~"), std::string::npos) << *answer;
    // Room for a 15-character name and its terminating null.
    char setting[16] = {};
    Config_Get_String(CFG_DEVICE_NAME, setting, sizeof(setting));
    EXPECT_STREQ(setting, c.setting_after);
    EXPECT_EQ(port_.Count(UWM_SET_DEVICE_NAME), c.announced);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DeviceNameE2eTest,
    ::testing::Values(DeviceNameCase{"Named", "scanner01", "SCANNER01      ", "SCANNER01", 1},
                      DeviceNameCase{"Reset", "[reset]", "DOCK7          ", "", 0}),
    [](const ::testing::TestParamInfo<DeviceNameCase>& info) {
        // GoogleTest builds the test's name from this, so each case name must be unique and hold
        // no blanks or punctuation.
        return std::string(info.param.name);
    });

TEST_F(HostServicesE2eTest, DeviceCommandOneReloadsTheSettings) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session(Settings));
    // Starting from 0 proves that the 77 seen later came from the reload.
    ASSERT_EQ(Config_Working()->keyboard_timeout, 0);
    // Only the device command brings the file's new value in.
    std::string file = home_.Read_File("quorvant.ini");
    // The new line goes in right behind the first CRLF, so the file must already hold one complete
    // line.
    file.insert(file.find("\r\n") + 2, "keyboard_timeout=77\r\n");
    home_.Write_File("quorvant.ini", file);

    const std::string request = Send(25, "1~");
    const std::optional<std::string> answer = Answer(request);
    ASSERT_TRUE(answer.has_value());
    // The first nine characters are the request's head, echoed back. Comparing all the rest also
    // shows that nothing follows the result.
    EXPECT_EQ(answer->substr(9), "~0~");
    EXPECT_EQ(Config_Working()->keyboard_timeout, 77);
}

TEST_F(HostServicesE2eTest, TheMessageShowsUntilAKeyAcknowledgesIt) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session(Settings));
    // The first field is the text's length in three digits: "Truck at dock" has 13 characters.
    const std::string request = Send(27, "013~Truck at dock~");
    ASSERT_TRUE(Eventually([&] { return Text_On_Screen("Truck at dock"); }));
    // The session stays alive meanwhile, and the request is not answered before the key.
    const std::string other = Send(99, "x~");
    EXPECT_FALSE(Answered(request));
    Press(Esc_Key);
    const std::optional<std::string> answer = Answer(request);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->substr(9), "~0~");
    // Checked without waiting: the message must be off the screen by the time the answer is out.
    EXPECT_FALSE(Text_On_Screen("Truck at dock"));
    // The request sent while the message was up must not be lost; its reply may come a little
    // later, hence the wait.
    EXPECT_TRUE(Eventually([&] { return Answered(other); }));
}

TEST_F(HostServicesE2eTest, TheMessageKeepsTheServersBlanks) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session(Settings));
    // The length 19 counts the runs of four and two blanks, and collapsing either run would make
    // the screen search fail.
    const std::string request = Send(27, "019~Qty:    5  Bin A-17~");
    ASSERT_TRUE(Eventually([&] { return Text_On_Screen("Qty:    5  Bin A-17"); }));
    Press(Esc_Key);
    const std::optional<std::string> answer = Answer(request);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->substr(9), "~0~");
}

TEST_F(HostServicesE2eTest, RunProgramRecordsTheLaunchInTheSandbox) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session(Settings));
    // The quotes keep a path with a blank in one piece, and $(reboot) is text that a shell would
    // expand.
    const std::string command = "\"/opt/acme tools/label\" --copies 2 $(reboot)";
    const std::string request =
        Send(29, "0~0~" + std::to_string(command.size()) + "~" + command + "~");
    const std::optional<std::string> answer = Answer(request);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->substr(9), "~00~");
    // The logged launch has lost the quotes but still holds $(reboot) literally, so the command
    // line was split into arguments without shell expansion.
    EXPECT_TRUE(Logged("launch: /opt/acme tools/label --copies 2 $(reboot)"));
}

}  // namespace
