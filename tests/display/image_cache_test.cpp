// The image cache: source kinds, the picture-type check, cache names, the index and daily
// policies and the purge, with file times on the fake clock.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "basecode/config_load.h"
#include "basecode/session_identity.h"
#include "display/image_cache.h"
#include "support/fake_clock.h"
#include "support/test_home.h"

namespace {

std::string Cache_Folder() {
    char dir[1024];
    EXPECT_GT(image_cache_dir(dir, sizeof(dir)), 0);
    return dir;
}

void Write_Bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read_Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Files_In(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

void Set_Policy(int policy, int days = 7) {
    Config_Adopt_Working([&](WorkingConfig& w) {
        w.image_cache_policy = policy;
        w.gui_cache_days = days;
    });
}

std::string Cache_Path_Of(const char* source) {
    char name[512];
    std::snprintf(name, sizeof(name), "%s", source);
    char path[1024];
    return image_cache_path(path, sizeof(path), name) > 0 ? std::string(path) : std::string();
}

// True when some open of the file holds a lock on it, as a live instance holds its index.
bool Held_Elsewhere(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

class ImageCacheTest : public QvTest {
  protected:
    FakeClock clock_;
};

TEST(ImageSourceKind, PrefixesIgnoreCaseInTheirOrder) {
    const std::pair<const char*, int> cases[] = {
        {"[update_background]", IMAGE_SOURCE_BACKGROUND},
        {"FTP://h/a.png", IMAGE_SOURCE_FTP},
        {"HTTPS://h/a.png", IMAGE_SOURCE_HTTPS},
        {"http://h/a.png", IMAGE_SOURCE_HTTP},
        {"[RGB FF0000]", IMAGE_SOURCE_RGB},
        {"ImageCache/a.png", IMAGE_SOURCE_CACHE},
        {"a.png", IMAGE_SOURCE_FILE},
        {"httpx://h", IMAGE_SOURCE_FILE},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(image_source_kind(name), kind) << name;
    EXPECT_EQ(image_source_kind(nullptr), IMAGE_SOURCE_FILE);
}

TEST(ImageFileType, SignaturesOverTenBytes) {
    const std::pair<std::string, int> cases[] = {
        {std::string("\xFF\xD8\xFF\xE0", 4), IMAGE_TYPE_JPEG},
        {std::string("\x89PNG\r\n\x1A\n", 8), IMAGE_TYPE_PNG},
        {"BM", IMAGE_TYPE_BMP},
        {"GIF89a", IMAGE_TYPE_GIF},
        {std::string("II*\0", 4), IMAGE_TYPE_TIFF_LE},
        {std::string("MM\0*", 4), IMAGE_TYPE_NONE},  // big-endian TIFF is "MM*"
        {"MM*", IMAGE_TYPE_TIFF_BE},
        {std::string("\x89PNG\r\n\x1A\x0B", 8), IMAGE_TYPE_NONE},
        {"plain text", IMAGE_TYPE_NONE},
    };
    for (const auto& [head, type] : cases) {
        std::string bytes = head + std::string(16, 'x');
        EXPECT_EQ(image_file_type_of(reinterpret_cast<const uint8_t*>(bytes.data()), 10), type)
            << head;
    }
    // Fewer than ten bytes is no picture, even with a whole signature.
    const std::string nine = std::string("\xFF\xD8\xFF", 3) + "123456";
    EXPECT_EQ(image_file_type_of(reinterpret_cast<const uint8_t*>(nine.data()), nine.size()),
              IMAGE_TYPE_NONE);
}

TEST_F(ImageCacheTest, FileTypeOfFiles) {
    const std::string dir = Cache_Folder();
    Write_Bytes(dir + "/nine.jpg", std::string("\xFF\xD8\xFF", 3) + "123456");
    Write_Bytes(dir + "/ten.jpg", std::string("\xFF\xD8\xFF", 3) + "1234567");
    EXPECT_EQ(image_file_type((dir + "/nine.jpg").c_str()), IMAGE_TYPE_NONE);
    EXPECT_EQ(image_file_type((dir + "/ten.jpg").c_str()), IMAGE_TYPE_JPEG);
    EXPECT_EQ(image_file_type((dir + "/missing.jpg").c_str()), IMAGE_TYPE_NONE);
}

TEST_F(ImageCacheTest, CacheNamesLoseSeparatorsAndCredentials) {
    const std::string dir = Cache_Folder();
    struct stat st {};
    EXPECT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(std::string(dir).substr(dir.size() - 11), "/imagecache");
    EXPECT_EQ(Cache_Path_Of("imagecache/logo.png"), dir + "/logo.png");
    EXPECT_EQ(Cache_Path_Of("imagecache\\sub\\logo.png"), dir + "/sublogo.png");
    EXPECT_EQ(Cache_Path_Of("http://host:8080/a/b.png"), dir + "/httphost8080ab.png");
    EXPECT_EQ(Cache_Path_Of("ftp://joe:s3cret@host/p/c.gif"), dir + "/ftphostpc.gif");
    EXPECT_EQ(Cache_Path_Of("HTTPS://joe:s3cret@host/d.png"), dir + "/HTTPShostd.png");
    EXPECT_EQ(Cache_Path_Of("http://h/a b.png?v=2#top"), dir + "/httpha b.png?v=2#top");
    // Nothing that leaves the folder, names no file, names an index or cannot be an index line.
    for (const char* refused : {"imagecache/..", "imagecache/", "imagecache/00000.TXT",
                                "imagecache/12345.txt", "http://h/00000.TXT", "imagecache/a\n.png",
                                "imagecache/a\x7F.png", "http://u:p#w@h/x.png"})
        EXPECT_EQ(Cache_Path_Of(refused), "") << refused;
    char name[] = "imagecache/logo.png";
    char small[8];
    EXPECT_EQ(image_cache_path(small, sizeof(small), name), 0);
    EXPECT_EQ(small[0], 0);
}

TEST_F(ImageCacheTest, IndexPolicyStartsANewIndexAndListsTouchedFiles) {
    Set_Policy(IMAGE_CACHE_INDEX);
    const std::string dir = Cache_Folder();
    Write_Bytes(dir + "/11111.TXT", "old\r\n");
    Write_Bytes(dir + "/22222.txt", "old\r\n");
    Write_Bytes(dir + "/keep.png", "picture");
    const std::string path = dir + "/keep.png";
    int64_t size = -1;
    // No index for this session: earlier indexes go, and the file is fetched again.
    EXPECT_EQ(image_cache_is_stale(path.c_str(), &size), 1);
    EXPECT_EQ(size, 7);
    EXPECT_EQ(Files_In(dir), (std::set<std::string>{"keep.png"}));

    image_cache_touch(path.c_str());
    char index[1024];
    ASSERT_GT(image_cache_index_path(index, sizeof(index)), 0);
    EXPECT_EQ(std::string(index), dir + "/00000.TXT");
    EXPECT_EQ(Read_Bytes(index), path + "\r\n");
    // Shown again and again, it stays one line.
    for (int i = 0; i < 3; ++i)
        image_cache_touch(path.c_str());
    EXPECT_EQ(Read_Bytes(index), path + "\r\n");
    EXPECT_EQ(image_cache_is_stale(path.c_str(), &size), 0);
    // Listed but gone: fetched again; not listed: fetched.
    Write_Bytes(dir + "/other.png", "x");
    EXPECT_EQ(image_cache_is_stale((dir + "/other.png").c_str(), &size), 1);
    std::remove(path.c_str());
    EXPECT_EQ(image_cache_is_stale(path.c_str(), &size), 1);
    EXPECT_EQ(size, 0);
}

// Whatever the index held before and whatever blanks end a path, a touched file is served.
TEST_F(ImageCacheTest, ATouchedFileIsFoundWhateverItsBlanksOrTheIndexBefore) {
    Set_Policy(IMAGE_CACHE_INDEX);
    const std::string dir = Cache_Folder();
    char index[1024];
    ASSERT_GT(image_cache_index_path(index, sizeof(index)), 0);
    // The last line of an earlier run, left without its line end.
    Write_Bytes(index, "/old/a.png\r\n/old/unfinished.png");
    for (const std::string name : {"blank.png ", "cr.png\r", "tab.png\t ", "plain.png"}) {
        const std::string path = dir + "/" + name;
        Write_Bytes(path, "picture");
        image_cache_touch(path.c_str());
        int64_t size = 0;
        EXPECT_EQ(image_cache_is_stale(path.c_str(), &size), 0) << name;
    }
    std::FILE* f = std::fopen(index, "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(image_cache_index_holds(f, "/old/unfinished.png"));
    std::fclose(f);
    EXPECT_EQ(Read_Bytes(index), "/old/a.png\r\n/old/unfinished.png\r\n" + dir + "/blank.png\r\n" +
                                     dir + "/cr.png\r\n" + dir + "/tab.png\r\n" + dir +
                                     "/plain.png\r\n");
    // A path no line can hold whole is not listed, so it is never taken as found.
    const std::string long_path = dir + "/" + std::string(1100 - dir.size(), 'x');
    image_cache_touch(long_path.c_str());
    EXPECT_EQ(Read_Bytes(index).find("xxxx"), std::string::npos);
}

// The cache folder is shared by the instances of a device: a new session deletes the indexes of
// ended sessions, never the index of a session that another instance still runs.
TEST_F(ImageCacheTest, ANewSessionKeepsTheIndexOfALiveInstance) {
    Set_Policy(IMAGE_CACHE_INDEX);
    const std::string dir = Cache_Folder();
    const std::string picture = dir + "/keep.png";
    Write_Bytes(picture, "picture");
    Connect_Set_Session_Id("AAAAA");
    image_cache_touch(picture.c_str());
    EXPECT_TRUE(Held_Elsewhere(dir + "/AAAAA.TXT"));

    // Another instance's index, held as this process holds its own, and an ended session's.
    Write_Bytes(dir + "/BBBBB.TXT", picture + "\r\n");
    const int other = ::open((dir + "/BBBBB.TXT").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    Write_Bytes(dir + "/CCCCC.TXT", "ended\r\n");

    // This process's earlier session has ended as well.
    Connect_Set_Session_Id("DDDDD");
    int64_t size = 0;
    EXPECT_EQ(image_cache_is_stale(picture.c_str(), &size), 1);
    EXPECT_EQ(Files_In(dir), (std::set<std::string>{"BBBBB.TXT", "keep.png"}));
    EXPECT_EQ(Read_Bytes(dir + "/BBBBB.TXT"), picture + "\r\n");

    // Once that instance has ended, the next new session deletes its index.
    ::close(other);
    Connect_Set_Session_Id("EEEEE");
    EXPECT_EQ(image_cache_is_stale(picture.c_str(), &size), 1);
    EXPECT_EQ(Files_In(dir), (std::set<std::string>{"keep.png"}));
}

// A picture named after the session's index never writes over it.
TEST_F(ImageCacheTest, APictureNamedAsTheIndexIsRefused) {
    Set_Policy(IMAGE_CACHE_INDEX);
    const std::string dir = Cache_Folder();
    const std::string picture = dir + "/keep.png";
    Write_Bytes(picture, "picture");
    image_cache_touch(picture.c_str());
    char index[1024];
    ASSERT_GT(image_cache_index_path(index, sizeof(index)), 0);
    const std::string name = std::string(index).substr(dir.size() + 1);
    EXPECT_EQ(Cache_Path_Of(("imagecache/" + name).c_str()), "");
    EXPECT_EQ(Cache_Path_Of(("ftp://host/" + name).c_str()), "");
    int64_t size = 0;
    EXPECT_EQ(image_cache_is_stale(picture.c_str(), &size), 0);
}

TEST(ImageCacheIndex, LinesAreTrimmedAndLongLinesSplit) {
    const std::string text = "  /c/a.png \r\n/c/b.png\r\n" + std::string(1500, 'x') + "\n/c/z.png";
    auto holds = [&](const char* path) {
        std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
        const bool found = image_cache_index_holds(f, path);
        std::fclose(f);
        return found;
    };
    EXPECT_TRUE(holds("/c/a.png"));
    EXPECT_TRUE(holds("/c/b.png"));
    EXPECT_TRUE(holds("/c/z.png"));
    EXPECT_FALSE(holds("/c/c.png"));
    EXPECT_FALSE(holds(std::string(1500, 'x').c_str()));
}

TEST_F(ImageCacheTest, DailyPolicyServesOnTheDayOfLastUse) {
    Set_Policy(IMAGE_CACHE_DAILY);
    const std::string path = Cache_Folder() + "/day.png";
    int64_t size = 0;
    EXPECT_EQ(image_cache_is_stale(path.c_str(), &size), 1);
    Write_Bytes(path, "picture");
    clock_.Set_Local_Time({2026, 3, 4, 0, 0, 1, 0});
    image_cache_touch(path.c_str());
    EXPECT_EQ(image_cache_is_stale(path.c_str(), &size), 0);
    clock_.Advance_Ms((24 * 3600 - 2) * 1000ull);  // 23:59:59 the same day
    EXPECT_EQ(image_cache_is_stale(path.c_str(), &size), 0);
    clock_.Advance_Ms(1000);
    EXPECT_EQ(image_cache_is_stale(path.c_str(), &size), 1);
    // The daily policy keeps no index.
    EXPECT_EQ(Files_In(Cache_Folder()), (std::set<std::string>{"day.png"}));
}

TEST_F(ImageCacheTest, AlwaysPolicyFetchesEveryTime) {
    Set_Policy(IMAGE_CACHE_ALWAYS);
    const std::string path = Cache_Folder() + "/a.png";
    Write_Bytes(path, "picture");
    image_cache_touch(path.c_str());
    int64_t size = 0;
    EXPECT_EQ(image_cache_is_stale(path.c_str(), &size), 1);
    EXPECT_EQ(size, 7);
}

TEST_F(ImageCacheTest, PurgeDeletesFilesUnusedForTheRetentionOnTheClock) {
    Set_Policy(IMAGE_CACHE_DAILY, 7);
    const std::string dir = Cache_Folder();
    ::mkdir((dir + "/folder").c_str(), 0700);
    Write_Bytes(dir + "/old.png", "1");
    Write_Bytes(dir + "/new.png", "2");
    image_cache_touch((dir + "/old.png").c_str());
    clock_.Advance_Ms(3 * 86400 * 1000ull);
    image_cache_touch((dir + "/new.png").c_str());
    clock_.Advance_Ms(4 * 86400 * 1000ull);
    // Exactly seven days is not yet past.
    EXPECT_EQ(image_cache_purge(), 0);
    clock_.Advance_Ms(1000);
    EXPECT_EQ(image_cache_purge(), 1);
    EXPECT_EQ(Files_In(dir), (std::set<std::string>{"folder", "new.png"}));
    clock_.Advance_Ms(3 * 86400 * 1000ull);
    EXPECT_EQ(image_cache_purge(), 1);
    EXPECT_EQ(Files_In(dir), (std::set<std::string>{"folder"}));
}

TEST_F(ImageCacheTest, NoRetentionKeepsEveryFile) {
    Set_Policy(IMAGE_CACHE_DAILY, 0);
    const std::string dir = Cache_Folder();
    Write_Bytes(dir + "/a.png", "1");
    image_cache_touch((dir + "/a.png").c_str());
    clock_.Advance_Ms(4000ull * 86400 * 1000);
    EXPECT_EQ(image_cache_purge(), 0);
    EXPECT_EQ(Files_In(dir), (std::set<std::string>{"a.png"}));
}

}  // namespace
