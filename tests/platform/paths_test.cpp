#include "platform/paths.h"

#include <gtest/gtest.h>

#include "support/test_home.h"

using PathsTest = QvTest;

TEST_F(PathsTest, ProgramFolderFollowsHomeVariable) {
    EXPECT_EQ(Platform_Program_Folder(), home_.Program());
    EXPECT_EQ(Platform_Config_Home(), home_.Root() + "/config");
    EXPECT_EQ(Platform_Data_Home(), home_.Root() + "/data");
    EXPECT_EQ(Platform_Runtime_Dir(), home_.Root() + "/runtime");
}

TEST_F(PathsTest, ResolvesWindowsAndNativeNames) {
    const std::string p = home_.Program();
    struct Case {
        const char* in;
        std::string out;
    };
    const Case cases[] = {
        {"quorvant.ini", p + "/quorvant.ini"},
        {"\\Temp\\PRINT.DAT", p + "/Temp/PRINT.DAT"},
        {"C:\\Data\\x.txt", p + "/Data/x.txt"},
        {"sub\\file.txt", p + "/sub/file.txt"},
        {"\\Windows\\System32\\a.dll", p + "/system/a.dll"},
        {"\\windows\\system32", p + "/system"},
        {"\\Windows\\System32x\\a", p + "/Windows/System32x/a"},
        {"/var/tmp/abs", "/var/tmp/abs"},
        {"Wav/shortbeep.wav", p + "/Wav/shortbeep.wav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform_Resolve_Path(c.in), c.out) << c.in;
}

TEST_F(PathsTest, SlashesAndWindowsDetection) {
    EXPECT_EQ(Platform_Slashes("a\\b/c\\"), "a/b/c/");
    EXPECT_TRUE(Platform_Is_Windows_Path("c:x"));
    EXPECT_TRUE(Platform_Is_Windows_Path("a\\b"));
    EXPECT_FALSE(Platform_Is_Windows_Path("a/b"));
    EXPECT_FALSE(Platform_Is_Windows_Path("1:x"));
}

TEST_F(PathsTest, MakeFoldersCreatesParents) {
    EXPECT_TRUE(Platform_Make_Folders(home_.Program() + "/a/b/c"));
    EXPECT_TRUE(Platform_Make_Folders(home_.Program() + "/a/b/c"));
    home_.Write_File("file", "x");
    EXPECT_FALSE(Platform_Make_Folders(home_.Program() + "/file"));
}

TEST_F(PathsTest, NamesConfinedToTheProgramFolder) {
    const std::string p = home_.Program();
    struct Case {
        std::string in;
        const char* out;  // null: refused
    };
    const Case cases[] = {
        {"grammar.xml", "/grammar.xml"},
        {"\\Voice\\g.xml", "/Voice/g.xml"},
        {"C:\\Windows\\System32\\g.xml", "/system/g.xml"},
        {p + "/sub/g.xml", "/sub/g.xml"},
        {"../g.xml", nullptr},
        {"sub/../../g.xml", nullptr},
        {"\\..\\g.xml", nullptr},
        {"/etc/passwd", nullptr},
        {p + "x/g.xml", nullptr},
        {p, nullptr},
        {"", nullptr},
        {std::string("a\0b", 3), nullptr},
    };
    for (const Case& c : cases) {
        std::string out = "untouched";
        EXPECT_EQ(Platform_Path_In_Program_Folder(c.in, &out), c.out != nullptr) << c.in;
        EXPECT_EQ(out, c.out != nullptr ? p + c.out : "untouched") << c.in;
    }
}
