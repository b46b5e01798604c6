/*
 * Checks where per-user folders lie, how Windows-style names become native paths, and which names
 * and folders are refused. The tests share a fixture, home_, whose root and program folder supply
 * many of the expected paths, so results are compared with strings built at run time. Where a
 * check needs folders or files, the test makes them first and then asks the path functions about
 * them. Name conversions run from tables, and a failure prints the input so its row can be found.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "support/test_home.h"

using PathsTest = QvTest;

TEST_F(PathsTest, ProgramFolderFollowsHomeVariable) {
    EXPECT_EQ(Platform_Program_Folder(), home_.Program());
    EXPECT_EQ(Platform_Config_Home(), home_.Root() + "/config");
    EXPECT_EQ(Platform_Data_Home(), home_.Root() + "/data");
    EXPECT_EQ(Platform_Runtime_Dir(), home_.Root() + "/runtime");
}

// Without $HOME the per-user files go to the account's home, never to /tmp where another
// user could have made the folders first. The fixture puts the variables back.
TEST_F(PathsTest, WithoutHomeTheAccountsHomeIsUsed) {
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->pw_dir, nullptr);
    // Copied at once, because getpwuid returns static storage that a later lookup may overwrite.
    const std::string account_home = entry->pw_dir;
    // Under the XDG rules a set XDG_DATA_HOME or XDG_CONFIG_HOME wins over the home folder, so
    // those two must go as well before the .local/share and .config defaults can show.
    ASSERT_EQ(unsetenv("HOME"), 0);
    ASSERT_EQ(unsetenv("XDG_DATA_HOME"), 0);
    ASSERT_EQ(unsetenv("XDG_CONFIG_HOME"), 0);
    EXPECT_EQ(Platform_Data_Home(), account_home + "/.local/share");
    EXPECT_EQ(Platform_Config_Home(), account_home + "/.config");
}

// The runtime fallback in /tmp is used only when it is this user's and closed to others.
TEST_F(PathsTest, OnlyAPrivateFolderOfThisUserIsTakenAsPrivate) {
    const std::string root = home_.Root() + "/private";
    ASSERT_TRUE(Platform_Make_Folders(root));
    struct Case {
        const char* name;
        mode_t mode;  // 0: not made as a folder here
        bool taken;
    };
    const Case cases[] = {
        {"fresh", 0700, true},   {"open", 0777, false}, {"group", 0750, false},
        {"others", 0701, false}, {"missing", 0, false},
    };
    for (const Case& c : cases) {
        const std::string folder = root + "/" + c.name;
        if (c.mode != 0) {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << c.name;
            // chmod sets the exact mode because it ignores the umask; asking mkdir for 0777 under
            // umask 022 would give 0755.
            ASSERT_EQ(chmod(folder.c_str(), c.mode), 0) << c.name;
        }
        EXPECT_EQ(Platform_Private_Folder(folder), c.taken) << c.name;
    }
    // A link to a private folder is not the folder.
    ASSERT_EQ(symlink((root + "/fresh").c_str(), (root + "/link").c_str()), 0);
    // The target, fresh, was accepted in the loop, so only the link itself can cause this refusal.
    EXPECT_FALSE(Platform_Private_Folder(root + "/link"));
    home_.Write_File("plain", "x");
    EXPECT_FALSE(Platform_Private_Folder(home_.Path("plain")));
    // Another user's folder, however closed (root alone can make one).
    if (geteuid() == 0) {
        const std::string foreign = root + "/foreign";
        ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(Platform_Private_Folder(foreign));
    }
}

TEST_F(PathsTest, ResolvesWindowsAndNativeNames) {
    const std::string p = home_.Program();
    struct Case {
        const char* in;
        std::string out;
    };
    // The system folder matches in either case but only as a whole component:
    // \Windows\System32\a.dll becomes /system/a.dll under p, while System32x keeps its name. A
    // leading slash marks a native path, which comes back unchanged.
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
    // The row with p + "x/g.xml" begins with the program folder's text yet names a sibling, so a
    // bare prefix comparison would wrongly let it in.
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
        // A refusal must leave the caller's string as it was, which this marker value shows.
        std::string out = "untouched";
        EXPECT_EQ(Platform_Path_In_Program_Folder(c.in, &out), c.out != nullptr) << c.in;
        EXPECT_EQ(out, c.out != nullptr ? p + c.out : "untouched") << c.in;
    }
}
