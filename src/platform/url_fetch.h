// Fetching one file over HTTP, HTTPS or FTP (libcurl). Every fetch is bounded: connect time,
// total time, a lowest speed and a largest size, and it ends when its stop test says so. A body
// is written to a temporary file beside the target and renamed over it only once it is whole,
// so a failed fetch leaves the old file in place. Only http, https and ftp are spoken,
// redirects included; an https fetch is redirected only to https, and its certificate and host
// name are always checked.
//
// Blocking: call it from an engine thread, never from the window thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The caller waits for the whole transfer, so no limit is generous: a picture that cannot come in
// half a minute does not come.
struct UrlFetchLimits {
    uint32_t connect_timeout_ms = 3000;
    uint32_t total_timeout_ms = 30000;
    // A transfer slower than low_speed_bytes a second for low_speed_seconds ends.
    uint32_t low_speed_bytes = 100;
    uint32_t low_speed_seconds = 10;
    uint64_t max_bytes = 16u * 1024u * 1024u;
};

struct UrlFetchHooks {
    // Polled while the transfer runs (at least once a second); true ends it.
    std::function<bool()> stop;
    // The expected total (0 when unknown) and the bytes so far, as body data arrives.
    std::function<void(uint64_t total, uint64_t done)> progress;
};

enum class UrlFetchEnd {
    Done,          // the transfer ran; see the response code
    NoSession,     // no transfer could be set up at all
    NoConnection,  // the server could not be reached or refused the login
    Failed,        // the transfer failed (error text says why)
    Stopped,       // the stop test ended it
    TooLarge,      // the body would pass max_bytes
    Refused,       // a scheme other than http, https or ftp, or a refused redirect
    FileError,     // the local file could not be written or put in place
};

struct UrlFetchResult {
    UrlFetchEnd end = UrlFetchEnd::Failed;
    long response = 0;            // the last HTTP status or FTP reply code
    int64_t content_length = -1;  // -1 when the server named none
    std::string error;            // why it failed, without the URL's user name and password
    bool ok() const { return end == UrlFetchEnd::Done; }
};

// The URL without a user name and password ("ftp://user:pw@host/x" -> "ftp://host/x"), for
// names and logs.
std::string Url_Without_Credentials(const std::string& url);
// The same for every URL inside a text (a record holding URLs among its fields).
std::string Text_Without_Url_Credentials(const std::string& text);

// One connection's worth of fetches: a HEAD and the GET after it share the connection.
class UrlFetcher {
  public:
    explicit UrlFetcher(std::string agent, UrlFetchLimits limits = {}, UrlFetchHooks hooks = {});
    ~UrlFetcher();
    UrlFetcher(const UrlFetcher&) = delete;
    UrlFetcher& operator=(const UrlFetcher&) = delete;

    // The user name and password of the following fetches (given apart from the URL, so the
    // URL itself never carries them).
    void Set_Credentials(const std::string& user, const std::string& password);
    // Request headers of the following GETs, each "Name: value".
    void Set_Headers(std::vector<std::string> headers);

    // A HEAD request: the response code and content length.
    UrlFetchResult Head(const std::string& url);
    // Fetches the body into path: written beside it first, renamed over it when whole and the
    // response is a success (HTTP 200, FTP transfer complete). Otherwise path is untouched.
    UrlFetchResult Get_To_File(const std::string& url, const std::string& path);

  private:
    struct State;
    std::unique_ptr<State> state_;
};
