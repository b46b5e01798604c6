// Configuration pushed by the server: records written to quorvant.ini, the backup, the lines
// of devconfig.log, secrets and bad records.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/password_hash.h"
#include "basecode/settings_table.h"
#include "display/screen_output.h"
#include "support/fake_screen.h"
#include "support/file_size_limit.h"

namespace {

constexpr const char* Original_Ini = "[defaults]\r\nhost_port=3006\r\ndevice_name=Dock 1\r\n";

class ConfigPushTest : public FakeScreenTest {
  protected:
    void SetUp() override {
        FakeScreenTest::SetUp();
        Ini_Bind_Buffer();
        home_.Write_File("quorvant.ini", Original_Ini);
    }
    // Pushes exactly the bytes of data (no terminator after them, so a read past the end is
    // caught).
    int Push(int count, const std::string& data, bool close = true) {
        std::vector<char> bytes(data.begin(), data.end());
        return Config_Apply_Host_Settings(count, bytes.data(), static_cast<int>(bytes.size()),
                                          close, Display_Text_Screen());
    }
    std::string Ini() const { return home_.Read_File("quorvant.ini"); }
    std::string Devconfig() const { return home_.Read_File("devconfig.log"); }
    bool In_Devconfig(const std::string& text) const {
        return Devconfig().find(text) != std::string::npos;
    }
    bool In_Ini(const std::string& text) const { return Ini().find(text) != std::string::npos; }
    // quorvant.ini cannot be replaced while a folder stands where its temporary file goes.
    std::string Blocking_Folder() const {
        return home_.Path("quorvant.ini." + std::to_string(getpid()) + ".tmp");
    }
};

TEST_F(ConfigPushTest, RecordIsWrittenLoggedAndTheOriginalKept) {
    EXPECT_EQ(Push(1, "0023007~"), 0);
    EXPECT_TRUE(In_Ini("host_port=3007\r\n"));
    EXPECT_TRUE(In_Devconfig("host_port=3007,[3006]\r\n"));
    EXPECT_EQ(home_.Read_File("quorvant.ini.bak"), Original_Ini);
    // The in-memory row waits for the next load.
    EXPECT_EQ(Config_Memory(CFG_HOST_PORT).value, 3006);

    EXPECT_EQ(screen_.Row_Text(0), "Quorvantel v15.0.0");
    EXPECT_EQ(screen_.Row_Text(1), "---------------------");
    EXPECT_EQ(screen_.Row_Text(2), "Update Device Settings");
    EXPECT_EQ(screen_.Row_Text(3), "#");

    // Later pushes keep the backup of the settings from before the first.
    EXPECT_EQ(Push(1, "0023008~"), 0);
    EXPECT_TRUE(In_Ini("host_port=3008\r\n"));
    EXPECT_TRUE(In_Devconfig("host_port=3008,[3007]\r\n"));
    EXPECT_EQ(home_.Read_File("quorvant.ini.bak"), Original_Ini);
    EXPECT_EQ(Config_Load_All(0), 0);
    EXPECT_EQ(Config_Working()->host_port, 3008);

    // The old value is logged as the load reads it: a leading zero is no octal.
    home_.Write_File("quorvant.ini", "[defaults]\r\nhost_port=03006\r\n");
    EXPECT_EQ(Push(1, "0023009~"), 0);
    EXPECT_TRUE(In_Devconfig("host_port=3009,[3006]\r\n"));
}

TEST_F(ConfigPushTest, HexAndTextRecords) {
    EXPECT_EQ(Push(4, "0370x00001B~038111111~137Dock 9~1230x~"), 0);
    EXPECT_TRUE(In_Ini("terminate_key=0x00001B\r\n"));
    EXPECT_TRUE(In_Devconfig("terminate_key=1B,[0]\r\n"));
    EXPECT_TRUE(In_Ini("abort_key=0x00111111\r\n"));
    EXPECT_TRUE(In_Devconfig("abort_key=111111,[0]\r\n"));
    EXPECT_TRUE(In_Ini("device_name=Dock 9\r\n"));
    EXPECT_TRUE(In_Devconfig("device_name=Dock 9,[Dock 1]\r\n"));
    EXPECT_TRUE(In_Ini("device_id=0x\r\n"));
    EXPECT_TRUE(In_Devconfig("device_id=0x,[default]\r\n"));

    // An empty text removes the key.
    EXPECT_EQ(Push(1, "137~"), 0);
    EXPECT_FALSE(In_Ini("device_name="));
    EXPECT_TRUE(In_Devconfig("device_name=,[Dock 9]\r\n"));
}

// Whatever a push writes into a text row, the next load reads back whole; what no ini text
// can carry is refused, logged and leaves the file as it was, and the push still succeeds.
TEST_F(ConfigPushTest, PushedTextReadsBackWholeAfterTheNextLoad) {
    struct Case {
        const char* number;
        const char* value;
        bool saved;
    };
    const Case cases[] = {
        {"137", "RF#12", false}, {"137", "a;b", false},  {"137", "\"", true},
        {"137", " ", true},      {"137", " x", true},    {"137", "x ", true},
        {"137", "\"q\"", true},  {"137", "plain", true}, {"137", "with space", true},
        {"068", " ", true},      {"068", "\"", true},    {"068", ";", true},
        {"157", "\"", true},     {"157", "#;", false},
    };
    for (const Case& c : cases) {
        const std::string value = c.value;
        const int row = Config_Find_Row('D', c.number);
        const std::string name = Config_Row(row)->name;
        SCOPED_TRACE(name + "=[" + value + "]");
        home_.Write_File("quorvant.ini", Original_Ini);
        home_.Write_File("devconfig.log", "");
        EXPECT_EQ(Push(1, c.number + value + "~"), 0);
        EXPECT_EQ(Ini() != Original_Ini, c.saved) << Ini();
        EXPECT_EQ(In_Devconfig(name + ": text the settings cannot read back whole, refused\r\n"),
                  !c.saved);
        Config_Reset_Memory();
        ASSERT_EQ(Config_Load_All(0), 0);
        if (c.saved) {
            EXPECT_EQ(Config_Memory(row).text, value) << Ini();
        }
    }
}

TEST_F(ConfigPushTest, PasswordIsStoredHashedAndNeverLogged) {
    EXPECT_EQ(Push(1, "029newpass~"), 0);
    EXPECT_TRUE(In_Devconfig("sys_pass=****,[****]\r\n"));
    EXPECT_EQ(Devconfig().find("newpass"), std::string::npos);
    EXPECT_EQ(Log().find("newpass"), std::string::npos);
    EXPECT_EQ(Ini().find("newpass"), std::string::npos);

    EXPECT_EQ(Config_Load_All(0), 0);
    const auto w = Config_Working();
    EXPECT_TRUE(Password_Is_Hash(w->sys_pass));
    EXPECT_TRUE(Password_Check(w->sys_pass, "newpass"));
}

TEST_F(ConfigPushTest, BadRecordsAreRefusedAndTheRestApplied) {
    const std::string data = std::string("12~") +          // too short
                             "ab1x~" +                     // no number
                             "000x~" +                     // out of range
                             "294x~" +                     // out of range
                             "006x~" +                     // no such setting
                             "002abc~" +                   // not a number for a number row
                             "0370xZZ~" +                  // not hexadecimal
                             "037123456789~" +             // more than eight digits
                             "137a\r\nb~" +                // line break
                             "137a\rb~" +                  // carriage return
                             std::string("137a\0b~", 7) +  // NUL
                             "0024242~";
    EXPECT_EQ(Push(12, data), 0);
    EXPECT_TRUE(In_Devconfig("record 1 refused: too short\r\n"));
    EXPECT_TRUE(In_Devconfig("record 2 refused: no setting number\r\n"));
    EXPECT_TRUE(In_Devconfig("INI parameter out-of-range: 000.\r\n"));
    EXPECT_TRUE(In_Devconfig("INI parameter out-of-range: 294.\r\n"));
    EXPECT_TRUE(In_Devconfig("Option not applicable: 006\r\n"));
    EXPECT_TRUE(In_Devconfig("host_port: not a number, ignored\r\n"));
    EXPECT_TRUE(In_Devconfig("terminate_key: not a hexadecimal number, ignored\r\n"));
    EXPECT_TRUE(In_Devconfig("record 9 refused: setting 137 holds a line break or NUL\r\n"));
    EXPECT_TRUE(In_Devconfig("record 10 refused: setting 137 holds a line break or NUL\r\n"));
    EXPECT_TRUE(In_Devconfig("record 11 refused: setting 137 holds a line break or NUL\r\n"));
    EXPECT_TRUE(In_Ini("host_port=4242\r\n"));
    EXPECT_TRUE(In_Ini("device_name=Dock 1\r\n"));
    EXPECT_FALSE(In_Ini("terminate_key"));
    EXPECT_EQ(Ini().find("abc"), std::string::npos);
}

TEST_F(ConfigPushTest, TruncatedDataIsReadOnlyUpToItsLength) {
    // The second record has lost its end.
    EXPECT_EQ(Push(3, "0023007~0024000"), 0);
    EXPECT_TRUE(In_Ini("host_port=3007\r\n"));
    EXPECT_TRUE(In_Devconfig("record 2 refused: no '~' in the last 7 bytes\r\n"));

    // Fewer records than announced.
    EXPECT_EQ(Push(3, "0023009~"), 0);
    EXPECT_TRUE(In_Ini("host_port=3009\r\n"));
    EXPECT_TRUE(In_Devconfig("record 2 of 3 missing: data ends at 8 bytes\r\n"));

    // A length shorter than the text: the rest is not looked at.
    const std::string text = "0023010~0023011~";
    EXPECT_EQ(Config_Apply_Host_Settings(2, text.c_str(), 12, true, Display_Text_Screen()), 0);
    EXPECT_TRUE(In_Ini("host_port=3010\r\n"));
    EXPECT_EQ(Config_Apply_Host_Settings(1, nullptr, 10, true, Display_Text_Screen()), 0);
    EXPECT_EQ(Config_Apply_Host_Settings(1, text.c_str(), -5, true, Display_Text_Screen()), 0);
    EXPECT_TRUE(In_Ini("host_port=3010\r\n"));
}

TEST_F(ConfigPushTest, DataBeyondTheLimitIsCut) {
    std::string data;
    for (int i = 0; i < 70; ++i)
        data += "0023100~";  // 8 bytes each: 560 in all
    data.replace(data.size() - 8, 8, "0023999~");
    EXPECT_EQ(Push(70, data), 0);
    EXPECT_TRUE(In_Devconfig("pushed settings cut to 512 of 560 bytes\r\n"));
    EXPECT_TRUE(In_Ini("host_port=3100\r\n"));
    EXPECT_TRUE(In_Devconfig("record 65 of 70 missing"));
}

TEST_F(ConfigPushTest, ProgressMarksWrapAfterScreenRowsPlusOne) {
    home_.Write_File("quorvant.ini",
                     "[defaults]\r\nfixed_rows_session1=5\r\nfixed_cols_session1=40\r\n");
    ASSERT_EQ(Config_Load_All(0), 0);
    ASSERT_EQ(Config_Working()->screen_rows, 5);
    std::string data;
    for (int i = 0; i < 8; ++i)
        data += "0023006~";
    EXPECT_EQ(Push(8, data), 0);
    EXPECT_EQ(screen_.Row_Text(3), "######");
    EXPECT_EQ(screen_.Row_Text(4), "##");
}

TEST_F(ConfigPushTest, DemoModeLeavesTheSettingsFilesAlone) {
    ASSERT_EQ(Set_Demo_Mode(1), 0);
    EXPECT_EQ(Push(1, "0023007~"), 0);
    EXPECT_EQ(Ini(), Original_Ini);
    EXPECT_FALSE(home_.Exists("quorvant.ini.bak"));
}

TEST_F(ConfigPushTest, RefusedWhileTheGenericLogIsOpen) {
    ASSERT_EQ(Glog_Open(Ini_Get_Data_File_Path(INI_FILE_DEVCONFIG_LOG).c_str()), 0);
    EXPECT_EQ(Push(1, "0023007~"), 1);
    EXPECT_NE(Log().find("Generic Log already open...\r\n"), std::string::npos);
    EXPECT_FALSE(In_Ini("host_port=3007"));
    Glog_Close(false);
}

TEST_F(ConfigPushTest, AFailedWriteIsReportedAndTheFileKept) {
    ASSERT_EQ(::mkdir(Blocking_Folder().c_str(), 0700), 0);
    EXPECT_EQ(Push(2, "0023007~137Dock 9~"), CONFIG_PUSH_NOT_WRITTEN);
    EXPECT_EQ(Ini(), Original_Ini);
    EXPECT_TRUE(In_Devconfig("err: settings not written"));

    // Once the file can be written the same push is applied.
    ASSERT_EQ(::rmdir(Blocking_Folder().c_str()), 0);
    EXPECT_EQ(Push(2, "0023007~137Dock 9~"), 0);
    EXPECT_TRUE(In_Ini("host_port=3007\r\n"));
    EXPECT_TRUE(In_Ini("device_name=Dock 9\r\n"));
}

// The disk fills half-way through a push: the first record alone would fit, the second does
// not. None of it reaches the file, so the device never runs a new port with an old name.
TEST_F(ConfigPushTest, APushIsWrittenWholeOrNotAtAll) {
    EXPECT_EQ(Push(1, "0023006~"), 0);  // the first push's backup, made before the disk fills
    const std::string before = Ini();
    const std::string long_name(60, 'n');
    {
        const FileSizeLimit full_disk(before.size() + 8);
        EXPECT_EQ(Push(2, "0023007~137" + long_name + "~"), CONFIG_PUSH_NOT_WRITTEN);
    }
    EXPECT_EQ(Ini(), before);

    EXPECT_EQ(Push(2, "0023007~137" + long_name + "~"), 0);
    EXPECT_TRUE(In_Ini("host_port=3007\r\n"));
    EXPECT_TRUE(In_Ini("device_name=" + long_name + "\r\n"));
}

TEST_F(ConfigPushTest, TheRecordsAroundAFailedOneStayWritten) {
    // A file two bytes short of the writer's limit: a port three digits longer does not fit.
    std::string ini = std::string(Original_Ini) + "device_id=AB\r\n; ";
    ini += std::string(Ini_Work_Buffer_Bytes - 2 - ini.size() - 2, 'p') + "\r\n";
    ASSERT_EQ(ini.size(), Ini_Work_Buffer_Bytes - 2);
    home_.Write_File("quorvant.ini", ini);
    EXPECT_EQ(Push(3, "137Dock 2~0023006000~123CD~"), CONFIG_PUSH_NOT_WRITTEN);
    EXPECT_TRUE(In_Ini("device_name=Dock 2\r\n"));
    EXPECT_TRUE(In_Ini("host_port=3006\r\n"));
    EXPECT_TRUE(In_Ini("device_id=CD\r\n"));
    EXPECT_TRUE(In_Devconfig("err: host_port not written, e=209"));
}

TEST_F(ConfigPushTest, ArbitraryBytesNeverCrash) {
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> size(0, 40);
    const char alphabet[] = "0123~x\r\n";
    for (int round = 0; round < 200; ++round) {
        std::string data;
        const int n = size(random);
        for (int i = 0; i < n; ++i) {
            const int b = byte(random);
            data += b < 128 ? alphabet[b % 8] : static_cast<char>(b);
        }
        EXPECT_EQ(Push(byte(random) % 8, data), 0);
    }
}

}  // namespace
