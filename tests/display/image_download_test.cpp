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
#include "platform/file_layer.h"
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
        ImageSource read;
        if (!image_source_read(source.c_str(), &read)) return 0;
        EXPECT_EQ(read.kind, kind) << source;
        return Download_Image(read, local.c_str(), options_);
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

// A GET whose reply starts with a folded header line, after a HEAD on the same server: each
// request has its own transfer state, so nothing of the HEAD's reply is read once it is gone
// (under the address sanitizer a stale read ends the test).
TEST_F(ImageDownloadTest, AFoldedHeaderAfterTheHeadReadsNothingOfTheHeadsReply) {
    Always_Fetch();
    LoopbackHttpServer http;
    HttpReply folded;
    folded.raw_head = "HTTP/1.1 200 OK\r\nX: y\r\n\r\n";
    folded.raw = "HTTP/1.1 200 OK\r\n G\rA: 1\r\n\r\n";
    http.Serve("/x.png", folded);
    const std::string source = http.Url("/x.png");
    Fetch(IMAGE_SOURCE_HTTP, source, Local_Of(source));
    std::vector<std::string> seen;
    for (const auto& r : http.Requests())
        seen.push_back(r.method + " " + r.target);
    EXPECT_EQ(seen, (std::vector<std::string>{"HEAD /x.png", "GET /x.png"}));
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

TEST_F(ImageDownloadTest, OnlyNetworkSourcesAreFetched) {
    for (const char* source : {"imagecache/a.png", "[rgb 00FF00]", "plain.png"}) {
        ImageSource read;
        ASSERT_TRUE(image_source_read(source, &read)) << source;
        EXPECT_EQ(Download_Image(read, (dir_ + "/a.png").c_str(), options_), 0) << source;
    }
    EXPECT_FALSE(Platform_File_Exists(dir_ + "/a.png"));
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

// A password holding '#', '?' or '/' ends the authority early for the URL API, which then
// refuses the address: nothing is fetched, no file or index line is made, and no byte of the
// user name or password reaches the log.
TEST_F(ImageDownloadTest, APasswordThatEndsTheAuthorityEarlyReachesNoNameIndexOrLog) {
    LoopbackHttpServer http;
    http.Serve("/x.png", {200, Png_Bytes});
    const std::string host = "127.0.0.1:" + std::to_string(http.Port());
    for (const char* cut : {"#", "?", "/"}) {
        const std::string source =
            "http://qvuser:Sec" + std::string(cut) + "ret@" + host + "/x.png";
        std::vector<char> name(source.begin(), source.end());
        name.push_back(0);
        char path[1024];
        EXPECT_EQ(image_cache_path(path, sizeof(path), name.data()), 0) << source;
        EXPECT_EQ(Fetch(IMAGE_SOURCE_HTTP, source, dir_ + "/x.png"), 0) << source;
        EXPECT_TRUE(
            Logged("image source refused (Port number was not a decimal number "
                   "between 0 and 65535): [http://" +
                   host + "/x.png]"))
            << source;
    }
    EXPECT_TRUE(http.Requests().empty());
    EXPECT_TRUE(Names_In(dir_).empty());
    for (const char* secret : {"qvuser", "Sec", "ret@"})
        EXPECT_EQ(Log().find(secret), std::string::npos) << secret;
}

TEST(UrlParseTest, OneReadingOfEachAddress) {
    struct Case {
        const char* text;
        bool ok;
        const char* user;
        const char* password;
        const char* host;
        const char* port;
        const char* path;
        const char* query;
    };
    const Case cases[] = {
        {"HTTPS://joe:s3cret@Host:8080/a/b.png?v=1", true, "joe", "s3cret", "Host", "8080",
         "/a/b.png", "v=1"},
        {"ftp://a%40b:p%23w@h/x.gif", true, "a@b", "p#w", "h", "", "/x.gif", ""},
        {"ftp://joe@h", true, "joe", "", "h", "", "/", ""},
        {"http://[::1]:81/a b.png", true, "", "", "[::1]", "81", "/a b.png", ""},
        {"http://host/a@b.png", true, "", "", "host", "", "/a@b.png", ""},
        {"http://u:p#w@h/x.png", false},
        {"https://a:b@c@host/x", false},
        {"http://h/a\x01.png", false},
        {"ftp://u%0D%0ADELE%20x:p@h/x.png", false},  // no command rides in on a user name
        {"file:///etc/hostname", false},
        {"plain text", false},
    };
    for (const Case& c : cases) {
        UrlParts url;
        std::string why;
        ASSERT_EQ(Url_Parse(c.text, &url, &why), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(why.empty()) << c.text;
            EXPECT_TRUE(url.user.empty() && url.password.empty() && url.host.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(url.has_credentials, c.user[0] != 0) << c.text;
        EXPECT_EQ(url.user, c.user) << c.text;
        EXPECT_EQ(url.password, c.password) << c.text;
        EXPECT_EQ(url.host, c.host) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
        EXPECT_EQ(url.path, c.path) << c.text;
        EXPECT_EQ(url.query, c.query) << c.text;
    }
}

TEST(UrlCredentialsTest, LogTextsLoseEverythingUpToTheLastAtOfTheText) {
    const std::pair<const char*, const char*> cases[] = {
        // A source runs to the end of its record: "~", "@", ":", "/" and "://" may all be
        // part of a password, so only the last "@" ends it.
        {"0A000057~1~002~3~0~http://joe:se~cret@h/x.png~", "0A000057~1~002~3~0~http://h/x.png~"},
        {"http://joe:s@e~c:r/e://t@h:8080/x.png", "http://h:8080/x.png"},
        {"http://u:p#w@h/x.png", "http://h/x.png"},
        {"http://u:p?w@h/x.png~", "http://h/x.png~"},
        {"ftp://u:p/w@h/x.png", "ftp://h/x.png"},
        {"http://u:p w@h/x.png", "http://h/x.png"},
        // The URL API takes one slash or three as well.
        {"http:/joe:secret@h/x.png", "http:/h/x.png"},
        {"HTTP:///joe:secret@h/x.png", "HTTP:///h/x.png"},
        // Of several addresses only the last host is sure to be no password.
        {"0A000057~1~002~3~0~ftp://joe:pw@h/x.png~http://u:p@h2~x@y~",
         "0A000057~1~002~3~0~ftp://y~"},
        {"0A000058~http://u:p@h1/a.png~http://v:q@h2/b.png~", "0A000058~http://h2/b.png~"},
        {"http://host/x.png~plain", "http://host/x.png~plain"},
        {"a@b~http://host/x.png", "a@b~http://host/x.png"},
    };
    for (const auto& [text, bare] : cases) {
        const std::string shown = Text_Without_Url_Credentials(text);
        EXPECT_EQ(shown, bare) << text;
        for (const char* secret : {"secret", "se~cret", "cret", "joe", "pw", "u:p", "v:q"})
            EXPECT_EQ(shown.find(secret), std::string::npos) << text;
    }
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
