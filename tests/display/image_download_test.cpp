// The image download against our own loopback HTTP and FTP servers: fetches, the HEAD check,
// failures that keep the old file, refused redirects, the bounds, credentials that leave no
// trace, and the progress line.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "display/image_cache.h"
#include "display/image_download.h"
#include "standins/loopback_ftp.h"
#include "standins/loopback_http.h"
#include "standins/loopback_https.h"
#include "support/logged_test.h"

namespace {

const std::string Png_Bytes = std::string("\x89PNG\r\n\x1A\n", 8) + "picture-one-png";
const std::string Gif_Bytes = "GIF89a-picture-two";

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put_File(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> Names_In(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// The cache file of a source, as the services name it.
std::string Local_Of(const std::string& source) {
    std::vector<char> name(source.begin(), source.end());
    name.push_back(0);
    char path[1024];
    EXPECT_GT(image_cache_path(path, sizeof(path), name.data()), 0);
    return path;
}

class ImageDownloadTest : public LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        Config_Adopt_Working([](WorkingConfig& w) { w.image_cache_policy = IMAGE_CACHE_INDEX; });
        char dir[1024];
        ASSERT_GT(image_cache_dir(dir, sizeof(dir)), 0);
        dir_ = dir;
        options_.limits.total_timeout_ms = 10000;
        options_.progress = [this](const char* name, uint64_t total, uint64_t done) {
            progress_.push_back({name, total, done});
        };
    }
    void Always_Fetch() {
        Config_Adopt_Working([](WorkingConfig& w) { w.image_cache_policy = IMAGE_CACHE_ALWAYS; });
    }
    int Fetch(int kind, const std::string& source, const std::string& local) {
        return Download_Image(kind, source.c_str(), local.c_str(), options_);
    }

    struct Step {
        std::string name;
        uint64_t total;
        uint64_t done;
    };
    std::string dir_;
    ImageDownloadOptions options_;
    std::vector<Step> progress_;
};

TEST_F(ImageDownloadTest, HttpFetchHeadsThenGetsAndIndexesTheFile) {
    LoopbackHttpServer http;
    http.Serve("/pics/a.png", {200, Png_Bytes});
    const std::string source = http.Url("/pics/a.png");
    const std::string local = Local_Of(source);
    ASSERT_EQ(Fetch(IMAGE_SOURCE_HTTP, source, local), 1);
    EXPECT_EQ(Slurp(local), Png_Bytes);
    EXPECT_EQ(image_file_type(local.c_str()), IMAGE_TYPE_PNG);
    const auto requests = http.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[0].Header("User-Agent"), "GUI HTTP Image Download");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].Header("User-Agent"), "GetWebFile/1.0");
    EXPECT_EQ(requests[1].Header("Accept"),
              "image/jpeg, image/gif, image/jpg, image/png, image/mng, image/bmp");
    ASSERT_FALSE(progress_.empty());
    EXPECT_EQ(progress_.back().name, local);
    EXPECT_EQ(progress_.back().total, Png_Bytes.size());
    EXPECT_EQ(progress_.back().done, Png_Bytes.size());
    // Indexed: the next use serves the cached file without asking the server.
    EXPECT_EQ(Slurp(dir_ + "/00000.TXT"), local + "\r\n");
    ASSERT_EQ(Fetch(IMAGE_SOURCE_HTTP, source, local), 1);
    EXPECT_EQ(http.Requests().size(), 2u);
    EXPECT_EQ(Names_In(dir_),
              (std::set<std::string>{"00000.TXT", Local_Of(source).substr(dir_.size() + 1)}));
}

TEST_F(ImageDownloadTest, HeadWithTheCachedSizeKeepsTheCachedFile) {
    Always_Fetch();
    LoopbackHttpServer http;
    http.Serve("/same.png", {200, Png_Bytes});
    http.Serve("/other.png", {200, Png_Bytes});
    const std::string same = Local_Of(http.Url("/same.png"));
    const std::string other = Local_Of(http.Url("/other.png"));
    const std::string old(Png_Bytes.size(), 'o');
    Put_File(same, old);
    Put_File(other, old + "longer");
    ASSERT_EQ(Fetch(IMAGE_SOURCE_HTTP, http.Url("/same.png"), same), 1);
    EXPECT_EQ(Slurp(same), old);
    ASSERT_EQ(Fetch(IMAGE_SOURCE_HTTP, http.Url("/other.png"), other), 1);
    EXPECT_EQ(Slurp(other), Png_Bytes);
    std::vector<std::string> seen;
    for (const auto& r : http.Requests())
        seen.push_back(r.method + " " + r.target);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"HEAD /same.png", "HEAD /other.png", "GET /other.png"}));
}

TEST_F(ImageDownloadTest, FailuresKeepTheOldFileAndLeaveNoPartialFile) {
    Always_Fetch();
    LoopbackHttpServer http;
    HttpReply stalled{200, std::string(4000, 'z')};
    stalled.stall = true;
    http.Serve("/stall.png", stalled);
    http.Serve("/empty.png", {200, ""});
    http.Serve("/big.png", {200, std::string(5000, 'b')});
    HttpReply to_file{302, ""};
    to_file.headers = {"Location: file:///etc/hostname"};
    http.Serve("/to-file.png", to_file);
    HttpReply to_ftp{302, ""};
    to_ftp.headers = {"Location: ftp://127.0.0.1:1/x.png"};
    http.Serve("/to-ftp.png", to_ftp);
    options_.limits.total_timeout_ms = 300;
    options_.limits.max_bytes = 4096;
    // An error page is no picture and no progress.
    EXPECT_EQ(
        Fetch(IMAGE_SOURCE_HTTP, http.Url("/nothing.png"), Local_Of(http.Url("/nothing.png"))), 0);
    EXPECT_TRUE(progress_.empty());
    EXPECT_TRUE(Names_In(dir_).empty());
    struct Case {
        const char* target;
        const char* logged;
    };
    const Case cases[] = {
        {"/stall.png", "CInternetException() ["},
        {"/missing.png", "CInternetException() [status 404]"},
        {"/empty.png", "ERR: file /empty.png not found on server 127.0.0.1"},
        {"/big.png", "CInternetException() ["},
        {"/to-file.png", "CInternetException() ["},
        {"/to-ftp.png", "CInternetException() ["},
    };
    for (const Case& c : cases) {
        const std::string source = http.Url(c.target);
        const std::string local = Local_Of(source);
        Put_File(local, "old picture");
        EXPECT_EQ(Fetch(IMAGE_SOURCE_HTTP, source, local), 0) << c.target;
        EXPECT_EQ(Slurp(local), "old picture") << c.target;
        EXPECT_TRUE(Logged(c.logged)) << c.target;
    }
    // Only the old files: no temporary file stays behind.
    EXPECT_EQ(Names_In(dir_).size(), std::size(cases));
}

TEST_F(ImageDownloadTest, RedirectsWithinHttpAreFollowed) {
    LoopbackHttpServer http;
    HttpReply moved{301, ""};
    moved.headers = {"Location: /new/a.png"};
    http.Serve("/old/a.png", moved);
    http.Serve("/new/a.png", {200, Png_Bytes});
    const std::string source = http.Url("/old/a.png");
    ASSERT_EQ(Fetch(IMAGE_SOURCE_HTTP, source, Local_Of(source)), 1);
    EXPECT_EQ(Slurp(Local_Of(source)), Png_Bytes);
}

TEST_F(ImageDownloadTest, StopRequestEndsTheTransfer) {
    Always_Fetch();
    LoopbackHttpServer http;
    HttpReply stalled{200, std::string(4000, 'z')};
    stalled.stall = true;
    http.Serve("/stall.png", stalled);
    std::atomic<bool> stop{false};
    options_.stop = [&] { return stop.load(); };
    // The first bytes arrive, then the engine is asked to stop.
    options_.progress = [&](const char*, uint64_t, uint64_t) { stop = true; };
    const std::string source = http.Url("/stall.png");
    const std::string local = Local_Of(source);
    Put_File(local, "old picture");
    EXPECT_EQ(Fetch(IMAGE_SOURCE_HTTP, source, local), 0);
    EXPECT_EQ(Slurp(local), "old picture");
    EXPECT_TRUE(stop.load());
}

TEST_F(ImageDownloadTest, HttpsCertificatesAreChecked) {
    // A server whose certificate no one vouches for: the handshake never completes, nothing is
    // taken from it.
    LoopbackHttpsServer https(Png_Bytes);
    const std::string source = https.Url("/a.png");
    const std::string local = Local_Of(source);
    EXPECT_EQ(Fetch(IMAGE_SOURCE_HTTPS, source, local), 0);
    EXPECT_GE(https.Connections(), 1);
    EXPECT_EQ(https.Handshakes(), 0);
    EXPECT_TRUE(Names_In(dir_).empty());
    EXPECT_TRUE(Logged("CInternetException() ["));
}

TEST_F(ImageDownloadTest, KindMustMatchTheSource) {
    EXPECT_EQ(Fetch(IMAGE_SOURCE_FTP, "http://127.0.0.1:1/a.png", dir_ + "/a.png"), 0);
    EXPECT_EQ(Fetch(IMAGE_SOURCE_CACHE, "imagecache/a.png", dir_ + "/a.png"), 0);
    EXPECT_EQ(Fetch(IMAGE_SOURCE_RGB, "[rgb 00FF00]", dir_ + "/a.png"), 0);
}

TEST_F(ImageDownloadTest, FtpFetchWithCredentialsLeavesNoTraceOfThem) {
    LoopbackFtpServer ftp("picuser", "Pw-s3cret");
    ftp.Put("/pics/b.gif", Gif_Bytes);
    const std::string source = "ftp://picuser:Pw-s3cret@" + ftp.Host() + "/pics/b.gif";
    const std::string local = Local_Of(source);
    ASSERT_EQ(Fetch(IMAGE_SOURCE_FTP, source, local), 1);
    EXPECT_EQ(Slurp(local), Gif_Bytes);
    EXPECT_EQ(image_file_type(local.c_str()), IMAGE_TYPE_GIF);
    const auto commands = ftp.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "PASS Pw-s3cret"), commands.end());
    ASSERT_FALSE(progress_.empty());
    EXPECT_EQ(progress_.front().total, 0u);
    // Neither the names of the cache, the index nor the log hold the user name or password.
    for (const std::string& name : Names_In(dir_)) {
        EXPECT_EQ(name.find("picuser"), std::string::npos) << name;
        EXPECT_EQ(name.find("s3cret"), std::string::npos) << name;
    }
    EXPECT_EQ(Slurp(dir_ + "/00000.TXT").find("s3cret"), std::string::npos);
    // A failed one logs its host and path only.
    ftp.Put("/pics/stall.png", std::string(4000, 's'), true);
    options_.limits.total_timeout_ms = 300;
    const std::string stall = "ftp://picuser:Pw-s3cret@" + ftp.Host() + "/pics/stall.png";
    Put_File(Local_Of(stall), "old picture");
    EXPECT_EQ(Fetch(IMAGE_SOURCE_FTP, stall, Local_Of(stall)), 0);
    EXPECT_EQ(Slurp(Local_Of(stall)), "old picture");
    EXPECT_TRUE(Logged("Failed to retrieve /pics/stall.png from FTP server 127.0.0.1"));
    // Another password names the same cache file, which the index now serves.
    const std::string wrong = "ftp://picuser:wrong-pw@" + ftp.Host() + "/pics/b.gif";
    EXPECT_EQ(Local_Of(wrong), local);
    EXPECT_EQ(Fetch(IMAGE_SOURCE_FTP, wrong, Local_Of(wrong)), 1);
    Always_Fetch();
    EXPECT_EQ(Fetch(IMAGE_SOURCE_FTP, wrong, Local_Of(wrong)), 0);
    EXPECT_TRUE(Logged("Failed to connect to FTP server 127.0.0.1"));
    EXPECT_EQ(Log().find("s3cret"), std::string::npos);
    EXPECT_EQ(Log().find("wrong-pw"), std::string::npos);
    EXPECT_EQ(Log().find("picuser"), std::string::npos);
}

TEST(UrlCredentialsTest, UserNamesAndPasswordsAreDroppedFromAddresses) {
    const std::pair<const char*, const char*> cases[] = {
        {"ftp://joe:pw@host:21/a/b.png", "ftp://host:21/a/b.png"},
        {"ftp://joe@host/b.png", "ftp://host/b.png"},
        {"http://host/a@b.png", "http://host/a@b.png"},
        {"https://a:b@c@host", "https://host"},
        {"plain text", "plain text"},
    };
    for (const auto& [url, bare] : cases)
        EXPECT_EQ(Url_Without_Credentials(url), bare) << url;
    EXPECT_EQ(
        Text_Without_Url_Credentials("0A000057~1~002~3~0~ftp://joe:pw@h/x.png~http://u:p@h2~x@y~"),
        "0A000057~1~002~3~0~ftp://h/x.png~http://h2~x@y~");
}

TEST(DownloadProgressLineTest, TenthsShownOnlyWhenTheyChange) {
    DownloadProgressLine line;
    EXPECT_EQ(line.Text("C:\\img\\a.png", 0, 0), "Receiving a.png");
    EXPECT_EQ(line.Text("/c/imagecache/a.png", 1000, 1), "Receiving a.png [*         ]");
    EXPECT_EQ(line.Text("/c/imagecache/a.png", 1000, 150), "");
    EXPECT_EQ(line.Text("/c/imagecache/a.png", 1000, 500), "Receiving a.png [*****     ]");
    EXPECT_EQ(line.Text("/c/imagecache/a.png", 1000, 1000), "Receiving a.png [**********]");
    EXPECT_EQ(line.Text("/c/imagecache/a.png", 1000, 5000), "");
    EXPECT_EQ(line.Text("a.png", 0, 10), "Receiving a.png");
}

}  // namespace
