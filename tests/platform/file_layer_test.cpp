/*
 * Checks the file functions on real files in a temporary home. Opening, reading, writing and
 * seeking go through handles, while moving, replacing, deleting, backing up and searching work on
 * names. Names are taken relative to the program folder and may be written in the Windows manner.
 * Many checks reopen or reread a file after closing it, so what is compared is the content on
 * disk.
 */
#include "platform/file_layer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/test_home.h"

using FileLayerTest = QvTest;

namespace {

std::string Read_All(FileHandle h) {
    std::string out;
    char buf[64];
    uint32_t n = 0;
    // At the end of the file the read may succeed with a count of 0, so the loop has to test the
    // count as well as the result.
    while (File_Read(h, buf, sizeof(buf), &n) && n > 0)
        out.append(buf, n);
    return out;
}

void Write(FileHandle h, const std::string& s) {
    uint32_t n = 0;
    // Both the result and the count are checked, so a short write fails the test. The assertion
    // leaves only this helper, not the test that called it.
    ASSERT_EQ(File_Write(h, s.data(), static_cast<int>(s.size()), &n), 1);
    ASSERT_EQ(n, s.size());
}

}  // namespace

TEST_F(FileLayerTest, NullPathAndUnknownModeGiveNoHandle) {
    // There are two kinds of failure: null for arguments that make no sense, such as no path or an
    // unknown mode, and INVALID_FILE_HANDLE for a file that could not be opened.
    EXPECT_EQ(File_Open(nullptr, "r", 0), nullptr);
    EXPECT_EQ(File_Open("x", "rw", 0), nullptr);
    EXPECT_EQ(File_Open_W(nullptr, "r", 0), nullptr);
    EXPECT_EQ(File_Open("missing.txt", "r", 0), INVALID_FILE_HANDLE);
    // Mode u updates an existing file and does not create a missing one.
    EXPECT_EQ(File_Open("missing.txt", "u", 0), INVALID_FILE_HANDLE);
    EXPECT_FALSE(home_.Exists("missing.txt"));
}

TEST_F(FileLayerTest, ModesCreateTruncateAndKeep) {
    home_.Write_File("f.txt", "old content");
    FileHandle h = File_Open("f.txt", "ab", 0);
    ASSERT_TRUE(File_Handle_Valid(h));
    EXPECT_EQ(File_Get_Size(h), 11u);
    // Mode ab keeps the content; the test moves to the end itself before it writes.
    ASSERT_EQ(File_Seek_End(h), 1);
    Write(h, "+new");
    EXPECT_EQ(File_Close(h), 1);
    EXPECT_EQ(home_.Read_File("f.txt"), "old content+new");

    h = File_Open("f.txt", "wb", 0);
    ASSERT_TRUE(File_Handle_Valid(h));
    EXPECT_EQ(File_Get_Size(h), 0u);
    Write(h, "abc");
    // The 1 is a kind of move, not an offset: it goes back to the start, so all of abc is read. It
    // also shows that a file opened with wb can be read.
    ASSERT_EQ(File_Seek(h, 1), 1);
    EXPECT_EQ(Read_All(h), "abc");
    File_Close(h);

    h = File_Open("f.txt", "u", 0);
    ASSERT_TRUE(File_Handle_Valid(h));
    // Mode u starts at the beginning without truncating, so one written character turns abc into
    // Xbc.
    Write(h, "X");
    File_Close(h);
    EXPECT_EQ(home_.Read_File("f.txt"), "Xbc");
}

TEST_F(FileLayerTest, WriteModeDispositions) {
    // With mode w the third argument decides what happens to an existing or missing file. Both of
    // these values need the file to exist and must not create it.
    EXPECT_EQ(File_Open("n.txt", "w", FILE_OPEN_EXISTING), INVALID_FILE_HANDLE);
    EXPECT_EQ(File_Open("n.txt", "w", FILE_TRUNCATE_EXISTING), INVALID_FILE_HANDLE);
    FileHandle h = File_Open("n.txt", "w", FILE_CREATE_NEW);
    ASSERT_TRUE(File_Handle_Valid(h));
    Write(h, "12345");
    File_Close(h);
    EXPECT_EQ(File_Open("n.txt", "w", FILE_CREATE_NEW), INVALID_FILE_HANDLE);
    // Opening this way keeps the old content: ab written over 12345 leaves ab345.
    h = File_Open("n.txt", "w", FILE_OPEN_ALWAYS);
    ASSERT_TRUE(File_Handle_Valid(h));
    Write(h, "ab");
    File_Close(h);
    EXPECT_EQ(home_.Read_File("n.txt"), "ab345");
    h = File_Open("n.txt", "w", 0);  // any other value: create always
    ASSERT_TRUE(File_Handle_Valid(h));
    File_Close(h);
    EXPECT_EQ(home_.Read_File("n.txt"), "");
}

TEST_F(FileLayerTest, SeekAndNoHandleResults) {
    home_.Write_File("s.txt", "hello");
    FileHandle h = File_Open("s.txt", "r", 0);
    ASSERT_TRUE(File_Handle_Valid(h));
    char c[2] = {};
    uint32_t n = 0;
    ASSERT_EQ(File_Read(h, c, 2, &n), 1);
    EXPECT_EQ(File_Seek(h, 2), 1);  // stays where it is
    // Two bytes were read, so the position is 2.
    EXPECT_EQ(File_Tell(h), 2);
    // An unknown kind of move is refused.
    EXPECT_EQ(File_Seek(h, 7), 0);
    // Reading zero bytes counts as a failure, even on a valid handle.
    EXPECT_EQ(File_Read(h, c, 0, &n), 0);
    EXPECT_EQ(File_Write(h, "x", 1, &n), 0);  // opened for reading only
    File_Close(h);

    // Both values that stand for no handle are accepted and give 0, so callers may close the
    // result of a failed open.
    EXPECT_EQ(File_Close(nullptr), 0);
    EXPECT_EQ(File_Close(INVALID_FILE_HANDLE), 0);
    EXPECT_EQ(File_Get_Size(nullptr), 0u);
    EXPECT_EQ(File_Seek(nullptr, 1), 0);
    EXPECT_EQ(File_Read(nullptr, c, 1, &n), 0);
}

TEST_F(FileLayerTest, WindowsNamesLandUnderProgramFolder) {
    // Writing a file inside it makes sure that the Temp folder exists before the open below.
    home_.Write_File("Temp/keep", "");
    // The leading backslash does not lead to the root of the file system; the path is taken below
    // the program folder.
    FileHandle h = File_Open_W(u"\\Temp\\PRINT.DAT", "wb", 0);
    ASSERT_TRUE(File_Handle_Valid(h));
    File_Close(h);
    EXPECT_TRUE(home_.Exists("Temp/PRINT.DAT"));
}

TEST_F(FileLayerTest, MoveNeverReplacesButReplaceDoes) {
    home_.Write_File("a.log", "A");
    home_.Write_File("b.bak", "B");
    EXPECT_FALSE(Platform_File_Move("a.log", "b.bak"));
    EXPECT_EQ(home_.Read_File("a.log"), "A");
    EXPECT_EQ(home_.Read_File("b.bak"), "B");
    EXPECT_TRUE(Platform_File_Replace("a.log", "b.bak"));
    EXPECT_FALSE(home_.Exists("a.log"));
    EXPECT_EQ(home_.Read_File("b.bak"), "A");
    EXPECT_TRUE(Platform_File_Move("b.bak", "c.txt"));
    EXPECT_EQ(Platform_File_Size("c.txt"), 1);
    // A missing file has size -1, which keeps it apart from an empty one.
    EXPECT_EQ(Platform_File_Size("b.bak"), -1);
    EXPECT_EQ(Platform_File_Delete("c.txt"), 1);
    EXPECT_EQ(Platform_File_Delete("c.txt"), 0);
}

// The backup is a second name of the file, which stays where it was; a rename over the file
// then leaves the backup with the old content.
TEST_F(FileLayerTest, KeepBackupLeavesTheFileInPlace) {
    home_.Write_File("a.ini", "old");
    ASSERT_TRUE(Platform_File_Keep_Backup("a.ini", "a.bak"));
    struct stat file {};
    struct stat backup {};
    ASSERT_EQ(stat(home_.Path("a.ini").c_str(), &file), 0);
    ASSERT_EQ(stat(home_.Path("a.bak").c_str(), &backup), 0);
    // The same inode number means that both names lead to one file, so no content was copied.
    EXPECT_EQ(file.st_ino, backup.st_ino);
    home_.Write_File("a.tmp", "new");
    // The rename gives the name a.ini to another file and leaves the old one under a.bak. Writing
    // into a.ini in place would have changed the backup too, as both names shared the content.
    ASSERT_TRUE(Platform_File_Replace("a.tmp", "a.ini"));
    EXPECT_EQ(home_.Read_File("a.ini"), "new");
    EXPECT_EQ(home_.Read_File("a.bak"), "old");

    // A backup name already taken, by a file or a folder, is left as it was.
    home_.Write_File("b.ini", "new");
    home_.Write_File("held.bak/inside", "x");
    // Clearing errno first shows that EEXIST comes from the call below.
    errno = 0;
    EXPECT_FALSE(Platform_File_Keep_Backup("b.ini", "a.bak"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(Platform_File_Keep_Backup("b.ini", "held.bak"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(home_.Read_File("a.bak"), "old");
    EXPECT_EQ(home_.Read_File("held.bak/inside"), "x");
    EXPECT_EQ(home_.Read_File("b.ini"), "new");

    // No file: no backup.
    EXPECT_FALSE(Platform_File_Keep_Backup("missing.ini", "missing.bak"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(home_.Exists("missing.bak"));
}

// Where no link can be made (here: the backup on another file system) the backup is a copy.
TEST_F(FileLayerTest, KeepBackupCopiesWhereNoLinkCanBeMade) {
    // The template is a plain string, not a constant, because mkdtemp replaces the X characters in
    // place. On Linux /dev/shm is usually a file system in memory, separate from the one that
    // holds the test home.
    std::string other = "/dev/shm/qvtest-XXXXXX";
    if (mkdtemp(other.data()) == nullptr) GTEST_SKIP() << "no second file system";
    struct stat here {};
    struct stat there {};
    stat(home_.Program().c_str(), &here);
    stat(other.c_str(), &there);
    const std::string backup = other + "/a.bak";
    home_.Write_File("a.ini", "old settings");
    // The device numbers are compared first, so on a single file system no backup is tried and the
    // test is skipped further down.
    const bool kept = here.st_dev != there.st_dev && Platform_File_Keep_Backup("a.ini", backup);
    std::string copied;
    if (FILE* f = std::fopen(backup.c_str(), "rb")) {
        char buffer[64];
        copied.assign(buffer, std::fread(buffer, 1, sizeof(buffer), f));
        std::fclose(f);
    }
    // The copy has been read into memory, so the folder can be cleaned up before any check or skip
    // ends the test. The file goes first because rmdir needs an empty folder.
    unlink(backup.c_str());
    rmdir(other.c_str());
    if (here.st_dev == there.st_dev) GTEST_SKIP() << "one file system";
    EXPECT_TRUE(kept);
    EXPECT_EQ(copied, "old settings");
    EXPECT_EQ(home_.Read_File("a.ini"), "old settings");
}

TEST_F(FileLayerTest, FindFirstFileWithWildcards) {
    home_.Write_File("logs/quorvant_001.log", "12");
    std::string match;
    int64_t size = 0;
    EXPECT_TRUE(Platform_Find_First_File("logs/quorvant_*.log", &match, &size));
    // The match comes back as a full path, although the pattern was relative.
    EXPECT_EQ(match, home_.Path("logs/quorvant_001.log"));
    EXPECT_EQ(size, 2);
    // Backslashes and letter case make no difference to the search, and both results may be null
    // if the caller just wants to know whether a file exists.
    EXPECT_TRUE(Platform_Find_First_File("logs\\QUORVANT_00?.LOG", nullptr, nullptr));
    EXPECT_FALSE(Platform_Find_First_File("logs/*.ini", nullptr, nullptr));
    EXPECT_FALSE(Platform_Find_First_File("nowhere/*", nullptr, nullptr));
}
