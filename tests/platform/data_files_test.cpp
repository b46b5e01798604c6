/*
 * Checks where the program's ini files are found. The file-table tests write a use_virtualstore
 * line to quorvant.ini and then load the table, since that line decides whether the names stay
 * bare or point into a per-user folder; the paths held by the ini slots must agree with the names
 * given by id. A separate test moves the working directory to the program folder.
 */
#include "platform/data_files.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "basecode/ini_engine.h"
#include "basecode/settings_table.h"
#include "support/logged_test.h"

namespace {

// The order is the id order: a file's position here is the id passed to
// Platform_Get_Ini_File_Name, so scanner.ini is 0 and connections.ini is 7.
constexpr const char* File_Names[] = {"scanner.ini", "extkeys.ini",    "helpkeys.ini",
                                      "servers.ini", "colors.ini",     "locale.ini",
                                      "qvrun.ini",   "connections.ini"};

class DataFilesTest : public LoggedIniTest {
  protected:
    void Settings(const std::string& lines) {
        Config_Reset_Memory();
        home_.Write_File("quorvant.ini", "[defaults]\r\n" + lines);
    }
    // The per-user folder: under the data home, after the program folder's first folder.
    std::string User_Folder() const {
        const std::string& p = home_.Program();
        // The search starts at 1 to pass the leading slash, so a program folder /tmp/a/b gives the
        // head /tmp.
        const std::string head = p.substr(0, p.find('/', 1));
        return home_.Root() + "/data/VirtualStore" + head + "/Quorvantel Desktop Client";
    }
};

TEST_F(DataFilesTest, FilesStayInTheProgramFolderWithoutPerUserStorage) {
    Settings("use_virtualstore=0\r\n");
    Platform_Load_File_Table();
    for (int id = 0; id < Platform_Ini_File_Count; ++id)
        EXPECT_STREQ(Platform_Get_Ini_File_Name(id), File_Names[id]);
    EXPECT_EQ(Platform_Get_Ini_File_Name(-1), nullptr);
    EXPECT_EQ(Platform_Get_Ini_File_Name(Platform_Ini_File_Count), nullptr);
    EXPECT_EQ(Ini_Slot_Path(28), "servers.ini");
}

TEST_F(DataFilesTest, PerUserStorageMovesEveryFileAndItsSections) {
    Settings("use_virtualstore=1\r\n");
    Platform_Load_File_Table();
    const std::string folder = User_Folder();
    for (int id = 0; id < Platform_Ini_File_Count; ++id) {
        SCOPED_TRACE(File_Names[id]);
        // A null name stops the test here, because building a std::string from it below would be
        // undefined.
        ASSERT_NE(Platform_Get_Ini_File_Name(id), nullptr);
        EXPECT_EQ(std::string(Platform_Get_Ini_File_Name(id)), folder + "/" + File_Names[id]);
    }
    // Every section of a file goes with it, and none takes another file's path.
    for (int slot = 22; slot < Ini_Slot_Count; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(Ini_Slot_Path(slot), folder + "/" + Ini_Slot_File(slot));
    }
    // Files the table does not hold stay where they were.
    EXPECT_EQ(Ini_Slot_Path(1), "quorvant.ini");
}

TEST_F(DataFilesTest, RunDirectoryBecomesTheProgramFolder) {
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
    ASSERT_EQ(chdir(home_.Root().c_str()), 0);
    const int moved = Platform_Set_Run_Directory();
    char here[PATH_MAX];
    const bool got = getcwd(here, sizeof(here)) != nullptr;
    const int again = Platform_Set_Run_Directory();
    // The old directory is restored before the results are checked, so a failed check cannot leave
    // later tests running elsewhere.
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(again, 0);
    char program[PATH_MAX];
    ASSERT_NE(realpath(home_.Program().c_str(), program), nullptr);
    ASSERT_TRUE(got);
    EXPECT_STREQ(here, program);
}

}  // namespace
