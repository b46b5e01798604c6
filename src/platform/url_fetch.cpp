#include "platform/url_fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/paths.h"
#include "platform/shared_library.h"

namespace {

constexpr long Max_Redirects = 5;
constexpr long Http_Ok = 200;
// Loopback never goes through a proxy named in the environment.
constexpr const char* Never_Proxied = "localhost,127.0.0.1,::1";

// The transfer library is opened at the first fetch: most sites never fetch a picture, and
// the library with what it pulls in would cost every start its loading and its memory.
constexpr const char* Curl_Library = "libcurl.so.4";

struct Curl {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_reset) easy_reset = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// Null when the library or one of its functions is missing; initialised once.
const Curl* Curl_Functions() {
    static const Curl* const curl = []() -> const Curl* {
        static SharedLibrary library(Curl_Library);
        static Curl c;
        c.global_init = library.Function<decltype(curl_global_init)>("curl_global_init");
        c.easy_init = library.Function<decltype(curl_easy_init)>("curl_easy_init");
        c.easy_reset = library.Function<decltype(curl_easy_reset)>("curl_easy_reset");
        c.easy_setopt = library.Function<decltype(curl_easy_setopt)>("curl_easy_setopt");
        c.easy_perform = library.Function<decltype(curl_easy_perform)>("curl_easy_perform");
        c.easy_getinfo = library.Function<decltype(curl_easy_getinfo)>("curl_easy_getinfo");
        c.easy_strerror = library.Function<decltype(curl_easy_strerror)>("curl_easy_strerror");
        c.easy_cleanup = library.Function<decltype(curl_easy_cleanup)>("curl_easy_cleanup");
        c.slist_append = library.Function<decltype(curl_slist_append)>("curl_slist_append");
        c.slist_free_all = library.Function<decltype(curl_slist_free_all)>("curl_slist_free_all");
        if (!c.global_init || !c.easy_init || !c.easy_reset || !c.easy_setopt || !c.easy_perform ||
            !c.easy_getinfo || !c.easy_strerror || !c.easy_cleanup || !c.slist_append ||
            !c.slist_free_all)
            return nullptr;
        c.global_init(CURL_GLOBAL_DEFAULT);
        return &c;
    }();
    return curl;
}

enum class Scheme { None, Http, Https, Ftp };

Scheme Scheme_Of(const std::string& url) {
    if (strncasecmp(url.c_str(), "http://", 7) == 0) return Scheme::Http;
    if (strncasecmp(url.c_str(), "https://", 8) == 0) return Scheme::Https;
    if (strncasecmp(url.c_str(), "ftp://", 6) == 0) return Scheme::Ftp;
    return Scheme::None;
}

// Where the authority of a URL begins and ends (after "://", up to the path).
bool Authority_Of(const std::string& url, size_t* begin, size_t* end) {
    const size_t sep = url.find("://");
    if (sep == std::string::npos) return false;
    *begin = sep + 3;
    *end = url.find_first_of("/?#", *begin);
    if (*end == std::string::npos) *end = url.size();
    return true;
}

// The server's names may hold spaces and bytes a URL may not; those go percent-encoded, the
// rest as it stands (an escape the server already wrote stays one).
std::string Encode_Url(const std::string& url) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string Url_Without_Credentials(const std::string& url) {
    size_t begin = 0;
    size_t end = 0;
    if (!Authority_Of(url, &begin, &end)) return url;
    const size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < begin) return url;
    return url.substr(0, begin) + url.substr(at + 1);
}

std::string Text_Without_Url_Credentials(const std::string& text) {
    std::string out = text;
    for (size_t sep = out.find("://"); sep != std::string::npos; sep = out.find("://", sep + 3)) {
        const size_t begin = sep + 3;
        size_t end = out.find_first_of("/?#~ \t\r\n", begin);
        if (end == std::string::npos) end = out.size();
        const size_t at = end > begin ? out.rfind('@', end - 1) : std::string::npos;
        if (at != std::string::npos && at >= begin) out.erase(begin, at + 1 - begin);
    }
    return out;
}

struct UrlFetcher::State {
    const Curl* api = nullptr;  // null when the library cannot be opened
    CURL* curl = nullptr;
    std::string agent;
    UrlFetchLimits limits;
    UrlFetchHooks hooks;
    std::string user;
    std::string password;
    bool has_credentials = false;
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    // The body being written.
    std::FILE* out = nullptr;
    uint64_t written = 0;
    bool too_large = false;
    bool write_failed = false;
    bool stopped = false;
    bool http = false;  // the request is HTTP or HTTPS

    static size_t On_Body(char* data, size_t size, size_t count, void* user_data) {
        auto* s = static_cast<State*>(user_data);
        const size_t n = size * count;
        if (s->out == nullptr) return n;
        // Only a success's body is the file; an error page is read and dropped.
        if (s->http) {
            long response = 0;
            s->api->easy_getinfo(s->curl, CURLINFO_RESPONSE_CODE, &response);
            if (response != Http_Ok) return n;
        }
        if (s->written + n > s->limits.max_bytes) {
            s->too_large = true;
            return 0;
        }
        if (std::fwrite(data, 1, n, s->out) != n) {
            s->write_failed = true;
            return 0;
        }
        s->written += n;
        if (s->hooks.progress) {
            curl_off_t total = -1;
            s->api->easy_getinfo(s->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
            s->hooks.progress(total > 0 ? static_cast<uint64_t>(total) : 0, s->written);
        }
        return n;
    }

    static int On_Tick(void* user_data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* s = static_cast<State*>(user_data);
        if (s->hooks.stop && s->hooks.stop()) {
            s->stopped = true;
            return 1;
        }
        return 0;
    }

    // Sets every option of one request; false for a URL this fetcher does not speak.
    bool Prepare(const std::string& given_url, UrlFetchResult* result) {
        const Scheme scheme = Scheme_Of(given_url);
        if (curl == nullptr) {
            result->end = UrlFetchEnd::NoSession;
            result->error = "no transfer handle";
            return false;
        }
        if (scheme == Scheme::None) {
            result->end = UrlFetchEnd::Refused;
            result->error = "unsupported protocol";
            return false;
        }
        // A user name and password in the URL go apart from it, so no error text or redirect
        // ever repeats them.
        std::string url = Url_Without_Credentials(given_url);
        std::string url_user;
        std::string url_password;
        bool url_credentials = false;
        size_t begin = 0;
        size_t end = 0;
        if (url != given_url && Authority_Of(given_url, &begin, &end)) {
            const size_t at = given_url.rfind('@', end - 1);
            const std::string info = given_url.substr(begin, at - begin);
            const size_t colon = info.find(':');
            url_user = info.substr(0, colon);
            url_password = colon == std::string::npos ? "" : info.substr(colon + 1);
            url_credentials = true;
        }
        api->easy_reset(curl);
        error[0] = 0;
        api->easy_setopt(curl, CURLOPT_URL, Encode_Url(url).c_str());
        api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        api->easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
        api->easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
        api->easy_setopt(curl, CURLOPT_NOPROXY, Never_Proxied);
        api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
        // An https fetch never drops to plain http on a redirect.
        api->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR,
                         scheme == Scheme::Https ? "https" : "http,https");
        api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        api->easy_setopt(curl, CURLOPT_MAXREDIRS, Max_Redirects);
        api->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        api->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(limits.connect_timeout_ms));
        api->easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout_ms));
        api->easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.low_speed_bytes));
        api->easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_seconds));
        api->easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(limits.max_bytes));
        api->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        api->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &State::On_Tick);
        api->easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, &State::On_Body);
        api->easy_setopt(curl, CURLOPT_WRITEDATA, this);
        if (scheme == Scheme::Ftp) api->easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
        if (has_credentials || url_credentials) {
            api->easy_setopt(curl, CURLOPT_USERNAME, (has_credentials ? user : url_user).c_str());
            api->easy_setopt(curl, CURLOPT_PASSWORD,
                             (has_credentials ? password : url_password).c_str());
        }
        http = scheme != Scheme::Ftp;
        written = 0;
        too_large = false;
        write_failed = false;
        stopped = false;
        return true;
    }

    void Perform(UrlFetchResult* result) {
        if (hooks.stop && hooks.stop()) {
            result->end = UrlFetchEnd::Stopped;
            result->error = "stopped";
            return;
        }
        const CURLcode code = api->easy_perform(curl);
        long response = 0;
        api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
        result->response = response;
        curl_off_t length = -1;
        api->easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        result->content_length = length;
        if (code == CURLE_OK) {
            result->end = UrlFetchEnd::Done;
            return;
        }
        result->error = error[0] != 0 ? error : api->easy_strerror(code);
        if (stopped || code == CURLE_ABORTED_BY_CALLBACK)
            result->end = UrlFetchEnd::Stopped;
        else if (too_large || code == CURLE_FILESIZE_EXCEEDED)
            result->end = UrlFetchEnd::TooLarge;
        else if (write_failed || code == CURLE_WRITE_ERROR)
            result->end = UrlFetchEnd::FileError;
        else if (code == CURLE_UNSUPPORTED_PROTOCOL)
            result->end = UrlFetchEnd::Refused;
        else if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT ||
                 code == CURLE_LOGIN_DENIED || code == CURLE_FTP_WEIRD_SERVER_REPLY)
            result->end = UrlFetchEnd::NoConnection;
        else
            result->end = UrlFetchEnd::Failed;
    }
};

UrlFetcher::UrlFetcher(std::string agent, UrlFetchLimits limits, UrlFetchHooks hooks)
    : state_(std::make_unique<State>()) {
    state_->api = Curl_Functions();
    if (state_->api != nullptr) state_->curl = state_->api->easy_init();
    state_->agent = std::move(agent);
    state_->limits = limits;
    state_->hooks = std::move(hooks);
}

UrlFetcher::~UrlFetcher() {
    if (state_->headers != nullptr) state_->api->slist_free_all(state_->headers);
    if (state_->curl != nullptr) state_->api->easy_cleanup(state_->curl);
}

void UrlFetcher::Set_Credentials(const std::string& user, const std::string& password) {
    state_->user = user;
    state_->password = password;
    state_->has_credentials = true;
}

void UrlFetcher::Set_Headers(std::vector<std::string> headers) {
    if (state_->api == nullptr) return;
    if (state_->headers != nullptr) state_->api->slist_free_all(state_->headers);
    state_->headers = nullptr;
    for (const std::string& h : headers) {
        curl_slist* next = state_->api->slist_append(state_->headers, h.c_str());
        if (next == nullptr) break;
        state_->headers = next;
    }
}

UrlFetchResult UrlFetcher::Head(const std::string& url) {
    UrlFetchResult result;
    State& s = *state_;
    if (!s.Prepare(url, &result)) return result;
    s.api->easy_setopt(s.curl, CURLOPT_NOBODY, 1L);
    s.out = nullptr;
    s.Perform(&result);
    return result;
}

UrlFetchResult UrlFetcher::Get_To_File(const std::string& url, const std::string& path) {
    UrlFetchResult result;
    State& s = *state_;
    if (!s.Prepare(url, &result)) return result;
    if (s.headers != nullptr) s.api->easy_setopt(s.curl, CURLOPT_HTTPHEADER, s.headers);
    // The body goes to a new file beside the target, so the rename stays on one file system.
    const std::string target = Platform_Resolve_Path(path);
    std::string temp = target + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        result.end = UrlFetchEnd::FileError;
        result.error = std::string("cannot create ") + temp + ": " + std::strerror(errno);
        return result;
    }
    s.out = fdopen(fd, "wb");
    if (s.out == nullptr) {
        ::close(fd);
        ::unlink(temp.c_str());
        result.end = UrlFetchEnd::FileError;
        result.error = "cannot write " + temp;
        return result;
    }
    s.Perform(&result);
    const bool closed = std::fclose(s.out) == 0;
    s.out = nullptr;
    if (result.ok() && Scheme_Of(url) != Scheme::Ftp && result.response != Http_Ok) {
        // A page the server sends for an error is no picture.
        result.end = UrlFetchEnd::Failed;
        result.error = "status " + std::to_string(result.response);
    }
    if (result.ok() && !closed) {
        result.end = UrlFetchEnd::FileError;
        result.error = "cannot write " + temp;
    }
    if (result.ok() && std::rename(temp.c_str(), target.c_str()) != 0) {
        result.end = UrlFetchEnd::FileError;
        result.error = std::string("cannot rename to ") + target + ": " + std::strerror(errno);
    }
    if (!result.ok()) ::unlink(temp.c_str());
    return result;
}
