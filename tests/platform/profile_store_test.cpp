/*
 * Exercises a settings store kept in one INI file: reads with defaults, writes, deletes and a
 * flush. Changes are queued and reach the file later, so reads through the store see them at once,
 * while a test that inspects the file must flush first. The fixture's helpers work on the file
 * directly, which lets a test play the part of another program. Further cases cover damaged and
 * oversized files, a lock held elsewhere, two writing threads and the number of file replacements.
 */
#include "platform/profile_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/spawn_self.h"
#include "support/test_home.h"

namespace {

// Reaches the file behind the store's back. The folder and file names built here must match the
// store's own, which the first test asserts through Profile_Store_Path.
class ProfileStoreTest : public QvTest {
  protected:
    std::string Folder() const { return home_.Root() + "/config/quorvantel"; }
    std::string File() const { return Folder() + "/Quorvantel Corporation.ini"; }

    // The result of mkdir is ignored because the folder may exist already. Truncating keeps the
    // same inode when the file exists, so this acts as an edit in place, unlike a rename.
    void Put(const std::string& content) const {
        mkdir(Folder().c_str(), 0700);
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out << content;
    }
    // The file as the writer left it once every queued change is in.
    std::string Text() const {
        // With no file the stream fails to open and the result is an empty string, so a test that
        // must tell missing from empty uses Exists.
        EXPECT_TRUE(Profile_Flush());
        std::ifstream in(File(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists() const {
        EXPECT_TRUE(Profile_Flush());
        struct stat st {};
        // lstat counts whatever bears the name, even a folder or a dangling link.
        return ::lstat(File().c_str(), &st) == 0;
    }
    // readdir promises no order, so comparing the result with a list is sound only for a single
    // name or after sorting.
    std::vector<std::string> Folder_Entries() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(Folder().c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            closedir(d);
        }
        return names;
    }
};

TEST_F(ProfileStoreTest, MissingEntriesReadAsDefaultsAndWritesReadBack) {
    EXPECT_EQ(Profile_Store_Path(), File());
    EXPECT_EQ(Profile_Get_String("Settings", "host_ip", "dflt"), "dflt");
    EXPECT_EQ(Profile_Get_Int("Settings", "screen_rows", 25), 25);
    EXPECT_FALSE(Exists());

    ASSERT_TRUE(Profile_Write_String("Settings", "host_ip", "10.0.0.7"));
    ASSERT_TRUE(Profile_Write_Int("Settings", "screen_rows", -12));
    ASSERT_TRUE(Profile_Write_String("Window", "host_ip", "other section"));
    // Leading blanks, '=' and ';' inside a value are data.
    ASSERT_TRUE(Profile_Write_String("Settings", "font", " -15,0=x;y "));
    ASSERT_TRUE(Profile_Write_String("Settings", "empty", ""));

    EXPECT_EQ(Profile_Get_String("Settings", "host_ip", "dflt"), "10.0.0.7");
    EXPECT_EQ(Profile_Get_String("Window", "host_ip", "dflt"), "other section");
    EXPECT_EQ(Profile_Get_Int("Settings", "screen_rows", 25), -12);
    EXPECT_EQ(Profile_Get_String("Settings", "font", ""), " -15,0=x;y ");
    // Present but empty is not missing.
    EXPECT_EQ(Profile_Get_String("Settings", "empty", "dflt"), "");
    // Names ignore case, as registry names do.
    EXPECT_EQ(Profile_Get_String("SETTINGS", "Host_IP", ""), "10.0.0.7");

    // Writing under another spelling changes the existing entry. The file text below still says
    // [Settings] and host_ip, so the first spelling is the one kept.
    ASSERT_TRUE(Profile_Write_String("settings", "HOST_IP", "10.0.0.8"));
    EXPECT_EQ(Profile_Get_String("Settings", "host_ip", ""), "10.0.0.8");
    // Entries stand under their section in the order they were first written: font and empty came
    // after the Window write but still join the Settings block. One blank line parts the sections.
    EXPECT_EQ(Text(),
              "[Settings]\nhost_ip=10.0.0.8\nscreen_rows=-12\nfont= -15,0=x;y \nempty=\n\n"
              "[Window]\nhost_ip=other section\n");
}

TEST_F(ProfileStoreTest, DeleteRemovesEveryCopyAndKeepsTheRest) {
    Put("; hand edited\r\n[Settings]\r\ndevice_name=old\r\nkeep=1\r\n[Window]\r\n"
        "device_name=win\r\n[Settings]\r\ndevice_name=dup\r\n");
    // With two copies in the file, the first one wins: old is read, not dup.
    EXPECT_EQ(Profile_Get_String("Settings", "device_name", ""), "old");
    // Both copies must go. If only the first were removed, the next read would find dup instead of
    // the default.
    ASSERT_TRUE(Profile_Delete_Entry("Settings", "device_name"));
    EXPECT_EQ(Profile_Get_String("Settings", "device_name", "gone"), "gone");
    EXPECT_EQ(Profile_Get_String("Settings", "keep", ""), "1");
    EXPECT_EQ(Profile_Get_String("Window", "device_name", ""), "win");
    // Success means that the entry is absent afterwards, not that something was removed, so
    // repeating a delete is harmless.
    EXPECT_TRUE(Profile_Delete_Entry("Settings", "device_name"));
    EXPECT_TRUE(Profile_Delete_Entry("Nowhere", "x"));
}

TEST_F(ProfileStoreTest, ReadsSeeTheFileAsAnotherProgramLeftIt) {
    Put("[Settings]\na=1\n");
    EXPECT_EQ(Profile_Get_String("Settings", "a", ""), "1");
    // Edited in place.
    Put("[Settings]\na=22\n");
    EXPECT_EQ(Profile_Get_String("Settings", "a", ""), "22");
    // Replaced by another file of the same size.
    const std::string other = File() + ".new";
    // This text is 16 bytes long, as the a=22 version was, so a reader that compared sizes alone
    // would keep the stale value. The temporary stream closes at the end of the statement, which
    // puts the content in place before the rename.
    std::ofstream(other, std::ios::binary) << "[Settings]\na=33\n";
    ASSERT_EQ(rename(other.c_str(), File().c_str()), 0);
    EXPECT_EQ(Profile_Get_String("Settings", "a", ""), "33");
    // Removed.
    ASSERT_EQ(unlink(File().c_str()), 0);
    EXPECT_EQ(Profile_Get_String("Settings", "a", "gone"), "gone");
}

TEST_F(ProfileStoreTest, DeletingFromNoFileCreatesNothing) {
    EXPECT_TRUE(Profile_Delete_Entry("Settings", "device_name"));
    EXPECT_FALSE(Exists());
}

TEST_F(ProfileStoreTest, IntegersThatDoNotParseReadAsDefault) {
    // The whole text must be a decimal number, with blanks allowed around it. So 12abc is not read
    // as 12, and 99999999999, beyond the 32-bit limit of 2147483647, gives the default 99 and is
    // not clamped.
    struct Case {
        const char* text;
        int expected;
    } cases[] = {{"42", 42}, {" 42 ", 42}, {"-7", -7},         {"12abc", 99},
                 {"", 99},   {"0x10", 99}, {"99999999999", 99}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Profile_Write_String("S", "n", c.text));
        EXPECT_EQ(Profile_Get_Int("S", "n", 99), c.expected) << c.text;
    }
}

TEST_F(ProfileStoreTest, WriteReplacesTheFileAtomicallyWithPrivateModes) {
    // With no mask, the modes seen below are the ones the store asks for; a mask of 077 would turn
    // a loose 0666 into 0600 and hide it. The mask belongs to the whole process and the file is
    // written later, so it is restored only after the second flush.
    const mode_t old_mask = umask(0);
    ASSERT_TRUE(Profile_Write_String("Settings", "a", "1"));
    ASSERT_TRUE(Profile_Flush());
    struct stat before {};
    ASSERT_EQ(stat(File().c_str(), &before), 0);
    // 07777 drops the file type bits but keeps set-id and sticky bits, so a stray one of those
    // would fail too.
    EXPECT_EQ(before.st_mode & 07777, 0600u);
    struct stat folder {};
    ASSERT_EQ(stat(Folder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);

    // A hand-loosened file gets its private mode back on the next write.
    chmod(File().c_str(), 0644);
    ASSERT_TRUE(Profile_Write_String("Settings", "b", "2"));
    ASSERT_TRUE(Profile_Flush());
    umask(old_mask);
    struct stat after {};
    ASSERT_EQ(stat(File().c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    // A new file took the old one's place: the old one was never written in place.
    EXPECT_NE(before.st_ino, after.st_ino);
    // A temporary file left behind by either write would show up as a second name.
    EXPECT_EQ(Folder_Entries(), std::vector<std::string>{"Quorvantel Corporation.ini"});
}

TEST_F(ProfileStoreTest, LineBreaksNulAndUnstorableNamesAreRefused) {
    ASSERT_TRUE(Profile_Write_String("Settings", "a", "1"));
    const std::string before = Text();
    // These texts would upset the line format: a line break starts a new line, '=' ends the name
    // early, ']' closes the header, and a leading ';' or '[' makes the line a comment or a header.
    // Strings with a NUL are built with an explicit length, since the plain constructor would stop
    // at it.
    struct Case {
        std::string section;
        std::string entry;
        std::string value;
    } cases[] = {
        {"Settings", "a", "x\ry"},
        {"Settings", "a", "x\ny"},
        {"Settings", "a", std::string("x\0y", 3)},
        {"Settings", "a\nb", "v"},
        {"Set\rtings", "a", "v"},
        {std::string("S\0", 2), "a", "v"},
        {"Set]tings", "a", "v"},
        {"Settings", "a=b", "v"},
        {"Settings", "[x]", "v"},
        {"Settings", ";a", "v"},
        {"", "a", "v"},
        {"Settings", " ", "v"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Profile_Write_String(c.section, c.entry, c.value)) << c.entry;
        // Rows with a bad value aim at Settings/a, which must still read 1 from before. Rows with
        // a bad name have nothing stored, so they read the default.
        EXPECT_EQ(Profile_Get_String(c.section, c.entry, "dflt"),
                  c.section == "Settings" && c.entry == "a" ? "1" : "dflt");
    }
    EXPECT_EQ(Text(), before);
}

TEST_F(ProfileStoreTest, DamagedFileReadsAsEmptyAndKeepsWhatItCan) {
    std::string junk = "\x01\x02garbage without equals\n[unterminated\n=no key\n";
    const char binary[] = "bin\0ary=\xff\xfe\n";
    // Subtracting 1 drops the terminating zero and keeps the NUL inside the text.
    junk += std::string(binary, sizeof(binary) - 1);
    junk += "[Settings]\nnul=a";
    junk += '\0';
    junk += "b\nok=yes\n";
    Put(junk);
    // A value with a NUL in it counts as missing, but the damage ends with its line: ok, on the
    // next one, still reads.
    EXPECT_EQ(Profile_Get_String("Settings", "nul", "dflt"), "dflt");
    EXPECT_EQ(Profile_Get_String("Settings", "ok", ""), "yes");
    EXPECT_EQ(Profile_Get_String("Settings", "missing", "dflt"), "dflt");
    ASSERT_TRUE(Profile_Write_String("Settings", "new", "v"));
    EXPECT_EQ(Profile_Get_String("Settings", "new", ""), "v");
    EXPECT_EQ(Profile_Get_String("Settings", "ok", ""), "yes");
}

TEST_F(ProfileStoreTest, UnreadableStoreReadsDefaultsAndIsNeverOverwritten) {
    // An oversized file: not read, and not replaced by a near-empty one.
    Put(std::string(2 << 20, 'x'));
    EXPECT_EQ(Profile_Get_String("Settings", "a", "dflt"), "dflt");
    // The change is refused by the call itself and not at a later flush, so the caller learns of
    // it.
    EXPECT_FALSE(Profile_Write_String("Settings", "a", "1"));
    EXPECT_FALSE(Profile_Delete_Entry("Settings", "a"));
    // Text flushes first, so an unchanged size shows that neither refused call left a change in
    // the queue.
    EXPECT_EQ(Text().size(), size_t{2} << 20);

    // A folder in the file's place.
    ASSERT_EQ(unlink(File().c_str()), 0);
    ASSERT_EQ(mkdir(File().c_str(), 0700), 0);
    EXPECT_EQ(Profile_Get_Int("Settings", "a", 5), 5);
    EXPECT_FALSE(Profile_Write_String("Settings", "a", "1"));
}

// Set in the process the exit test starts: the test below then writes one value and ends.
constexpr const char* Exit_Child_Variable = "QV_PROFILE_STORE_EXIT_CHILD";

// A process of its own (a fork would copy the sanitizers' threads): its exit waits for the
// store's writer.
TEST(ProfileStoreExitChild, WritesAValueAndEnds) {
    // In an ordinary run the variable is unset and the test skips itself, so nothing is written.
    if (std::getenv(Exit_Child_Variable) == nullptr) GTEST_SKIP() << "run by the exit test";
    // No flush follows, so the value may still be queued when the process ends, which is the state
    // the exit test needs.
    EXPECT_TRUE(Profile_Write_String("Settings", "a", "1"));
}

// Another instance stopped while it holds the folder's lock: a process that wrote a value
// still exits (its exit waits for the writer), and the value goes in once the lock is free.
TEST_F(ProfileStoreTest, AFolderLockHeldElsewhereNeverHangsTheExit) {
    Put("[Settings]\r\nkept=1\r\n");
    // A flock belongs to the open file description. O_CLOEXEC keeps the descriptor out of the
    // started process, where an inherited copy would share this very lock.
    const int held = ::open(Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const pid_t child = Spawn_Self("ProfileStoreExitChild.*", Exit_Child_Variable, "1");
    ASSERT_GT(child, 0);
    // The lock is let go only by the close below, so an exit status of 0 shows that the child
    // could end without it.
    EXPECT_EQ(Wait_Child(child, 60000), 0) << "the exit hung";
    ::close(held);
    EXPECT_TRUE(Profile_Write_String("Settings", "a", "2"));
    // The rewrite ends its lines with \n although the file was put there with \r\n. The value 2
    // replaces whatever the child stored, so there is one line for a.
    EXPECT_EQ(Text(), "[Settings]\nkept=1\na=2\n");
}

TEST_F(ProfileStoreTest, ConcurrentWritersLoseNothing) {
    constexpr int Per_Thread = 40;
    auto writer = [](const char* prefix) {
        for (int i = 0; i < Per_Thread; ++i)
            EXPECT_TRUE(Profile_Write_Int("Settings", prefix + std::to_string(i), i));
    };
    // The prefixes keep the names apart, a0 to a39 and b0 to b39. With 80 different entries, an
    // update lost between the threads reads back as -1 below.
    std::thread a(writer, "a");
    std::thread b(writer, "b");
    a.join();
    b.join();
    for (int i = 0; i < Per_Thread; ++i) {
        EXPECT_EQ(Profile_Get_Int("Settings", std::string("a").append(std::to_string(i)), -1), i);
        EXPECT_EQ(Profile_Get_Int("Settings", std::string("b").append(std::to_string(i)), -1), i);
    }
}

}  // namespace

namespace {

TEST_F(ProfileStoreTest, BinaryValuesAreHexTextAndDamagedOnesReadAsNone) {
    const std::vector<uint8_t> bytes = {0x00, 0x2C, 0xFF, 0x9a};
    ASSERT_TRUE(Profile_Write_Binary("Window", "blob", bytes));
    // Each byte takes two upper-case digits, so 4 bytes give 8 characters and 0x00 keeps both its
    // zeros.
    EXPECT_EQ(Profile_Get_String("Window", "blob", ""), "002CFF9A");
    EXPECT_EQ(Profile_Get_Binary("Window", "blob"), bytes);
    // The third argument is the size the caller needs: 4 fits the stored bytes, while 5 gives no
    // value at all instead of a short one.
    EXPECT_EQ(Profile_Get_Binary("Window", "blob", 4), bytes);
    EXPECT_EQ(Profile_Get_Binary("Window", "blob", 5), std::nullopt);
    EXPECT_EQ(Profile_Get_Binary("Window", "missing"), std::nullopt);

    struct Case {
        const char* text;
        bool decodes;
    };
    // Digits of either case decode, but there must be an even number of them and nothing else: no
    // 0x, blank or sign.
    const Case cases[] = {
        {"002cff9A", true}, {"", true},      {"0", false},     {"002", false},
        {"0G", false},      {"0x2C", false}, {"00 2C", false}, {"-1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Profile_Decode_Binary(c.text).has_value(), c.decodes);
        ASSERT_TRUE(Profile_Write_String("Window", "blob", c.text));
        // An empty value is as good as none.
        EXPECT_EQ(Profile_Get_Binary("Window", "blob").has_value(), c.decodes && *c.text != '\0');
    }
}

}  // namespace

namespace {

// How many times a file took the store's place in the folder.
class ReplaceCounter {
  public:
    // Only moves after this point are counted, so earlier changes must be flushed before a counter
    // is made. IN_MOVED_TO fires for a rename into the folder, not for a write in place.
    // IN_NONBLOCK lets Count stop on an empty queue instead of waiting.
    explicit ReplaceCounter(const std::string& folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
    }
    ~ReplaceCounter() {
        if (fd_ >= 0) close(fd_);
    }
    // Reading takes the events off the queue, so a second call counts only what came since. If
    // inotify could not be set up, read fails and the count is 0.
    int Count() const {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(fd_, buffer, sizeof(buffer))) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // Temporary files and other names are passed over. The name is padded with zeros,
                // and building a string from it stops at the first one.
                if (e->len > 0 && std::string(e->name) == "Quorvantel Corporation.ini") ++count;
                // Events vary in size, as len includes the padding. A 26-letter name plus its zero
                // is padded to 32 bytes, so with the 16-byte header the next event starts 48 bytes
                // on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return count;
    }

  private:
    int fd_;
};

// Entries written together reach the file in one replacement; a refused one costs the
// others nothing. Reads see every change before the file does.
TEST_F(ProfileStoreTest, EntriesWrittenTogetherTakeOneRewrite) {
    ASSERT_TRUE(Profile_Write_String("Settings", "old", "1"));
    // Names built by append: g++ 12 at -O3 warns wrongly about "e" + std::to_string(i).
    const auto name = [](int i) { return std::string("e").append(std::to_string(i)); };
    std::vector<ProfileEntry> entries;
    for (int i = 0; i < 20; ++i)
        entries.push_back({name(i), std::to_string(i)});
    entries.push_back({"bad", "x\ny"});
    // False says that at least one entry was refused, not that none was stored: e0 to e19 are read
    // back below.
    EXPECT_FALSE(Profile_Write_Entries("Settings", entries));
    EXPECT_TRUE(Profile_Delete_Entry("Settings", "old"));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Profile_Get_Int("Settings", name(i), -1), i);
    EXPECT_EQ(Profile_Get_String("Settings", "old", "gone"), "gone");
    const std::string text = Text();
    EXPECT_EQ(text.find("old="), std::string::npos);
    EXPECT_EQ(text.find("bad="), std::string::npos);
    // Finding the two lines side by side shows that entries keep the order of the vector.
    EXPECT_NE(text.find("e0=0\ne1=1\n"), std::string::npos);
    EXPECT_NE(text.find("e19=19\n"), std::string::npos);

    // One call, one replacement, whenever the writer takes it up.
    ReplaceCounter once(Folder());
    ASSERT_TRUE(Profile_Write_Entries("Window", {{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    ASSERT_TRUE(Profile_Flush());
    // A rewrite for each entry would give 3 here.
    EXPECT_EQ(once.Count(), 1);
}

}  // namespace
