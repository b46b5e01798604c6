// Network addresses and fetching one file over HTTP, HTTPS or FTP (libcurl).
//
// An address is parsed once, by libcurl's URL API, into its parts; every use of it (a file
// name made from it, the request, the user name and password sent) is taken from those parts,
// so no two readings of one text can differ.
//
// Every fetch is bounded: connect time, total time, a lowest speed and a largest size, and it
// ends when its stop test says so. Each request runs on a fresh transfer handle (a HEAD and the
// GET after it share only the connection), so nothing of one reply outlives it into the next.
// A body is written to a temporary file beside the target and renamed over it only once it is
// whole, so a failed fetch leaves the old file in place. Only http, https and ftp are spoken,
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

// The parts of an http, https or ftp address, as the URL API reads it.
struct UrlParts {
    std::string scheme;  // "http", "https" or "ftp"
    bool has_credentials = false;
    std::string user;      // percent-decoded
    std::string password;  // percent-decoded; empty when the address names a user only
    std::string host;      // as written ("[::1]" for an IPv6 address)
    std::string port;      // as written; empty when none
    std::string path;      // as written, from its "/"
    std::string query;     // as written, without its "?"; empty when none
    std::string fragment;  // as written, without its "#"; empty when none
};

// Parses an http, https or ftp address. False, with the URL API's reason in why (never the
// text, which may hold a password), when it refuses the text, names another scheme, or libcurl
// cannot be loaded.
bool Url_Parse(const std::string& text, UrlParts* parts, std::string* why);

// A text for a log with the user name and password of every address in it removed: from the
// slashes after the first ":/" to the last "@" of the whole text. It may take more than the
// credentials (the hosts of all but the last address among them), never less.
std::string Text_Without_Url_Credentials(const std::string& text);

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

// One address's worth of fetches: a HEAD and the GET after it share the connection. The
// address's user name and password go with every request, apart from the URL, so no error text
// or redirect ever repeats them.
class UrlFetcher {
  public:
    UrlFetcher(UrlParts url, std::string agent, UrlFetchLimits limits = {},
               UrlFetchHooks hooks = {});
    ~UrlFetcher();
    UrlFetcher(const UrlFetcher&) = delete;
    UrlFetcher& operator=(const UrlFetcher&) = delete;

    // Request headers of the following GETs, each "Name: value".
    void Set_Headers(std::vector<std::string> headers);

    // A HEAD request: the response code and content length.
    UrlFetchResult Head();
    // Fetches the body into path: written beside it first, renamed over it when whole and the
    // response is a success (HTTP 200, FTP transfer complete). Otherwise path is untouched.
    UrlFetchResult Get_To_File(const std::string& path);

  private:
    struct State;
    std::unique_ptr<State> state_;
};
