#include "platform/url_fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_share_init) share_init = nullptr;
    decltype(&curl_share_setopt) share_setopt = nullptr;
    decltype(&curl_share_cleanup) share_cleanup = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_set) url_set = nullptr;
    decltype(&curl_url_get) url_get = nullptr;
    decltype(&curl_url_strerror) url_strerror = nullptr;
    decltype(&curl_url_cleanup) url_cleanup = nullptr;
    decltype(&curl_free) free = nullptr;
};

// Null when the library or one of its functions is missing; initialised once.
const Curl* Curl_Functions() {
    static const Curl* const curl = []() -> const Curl* {
        static SharedLibrary library(Curl_Library);
        static Curl c;
        c.global_init = library.Function<decltype(curl_global_init)>("curl_global_init");
        c.easy_init = library.Function<decltype(curl_easy_init)>("curl_easy_init");
        c.easy_setopt = library.Function<decltype(curl_easy_setopt)>("curl_easy_setopt");
        c.easy_perform = library.Function<decltype(curl_easy_perform)>("curl_easy_perform");
        c.easy_getinfo = library.Function<decltype(curl_easy_getinfo)>("curl_easy_getinfo");
        c.easy_strerror = library.Function<decltype(curl_easy_strerror)>("curl_easy_strerror");
        c.easy_cleanup = library.Function<decltype(curl_easy_cleanup)>("curl_easy_cleanup");
        c.share_init = library.Function<decltype(curl_share_init)>("curl_share_init");
        c.share_setopt = library.Function<decltype(curl_share_setopt)>("curl_share_setopt");
        c.share_cleanup = library.Function<decltype(curl_share_cleanup)>("curl_share_cleanup");
        c.slist_append = library.Function<decltype(curl_slist_append)>("curl_slist_append");
        c.slist_free_all = library.Function<decltype(curl_slist_free_all)>("curl_slist_free_all");
        c.url = library.Function<decltype(curl_url)>("curl_url");
        c.url_set = library.Function<decltype(curl_url_set)>("curl_url_set");
        c.url_get = library.Function<decltype(curl_url_get)>("curl_url_get");
        c.url_strerror = library.Function<decltype(curl_url_strerror)>("curl_url_strerror");
        c.url_cleanup = library.Function<decltype(curl_url_cleanup)>("curl_url_cleanup");
        c.free = library.Function<decltype(curl_free)>("curl_free");
        if (!c.global_init || !c.easy_init || !c.easy_setopt || !c.easy_perform ||
            !c.easy_getinfo || !c.easy_strerror || !c.easy_cleanup || !c.share_init ||
            !c.share_setopt || !c.share_cleanup || !c.slist_append || !c.slist_free_all || !c.url ||
            !c.url_set || !c.url_get || !c.url_strerror || !c.url_cleanup || !c.free)
            return nullptr;
        c.global_init(CURL_GLOBAL_DEFAULT);
        return &c;
    }();
    return curl;
}

// A URL handle, freed on every path.
class UrlHandle {
  public:
    explicit UrlHandle(const Curl& api) : api_(api), handle_(api.url()) {}
    ~UrlHandle() {
        if (handle_ != nullptr) api_.url_cleanup(handle_);
    }
    UrlHandle(const UrlHandle&) = delete;
    UrlHandle& operator=(const UrlHandle&) = delete;
    CURLU* get() const { return handle_; }

    // One part into out; the URL API's code (a missing optional part is not OK).
    CURLUcode Part(CURLUPart part, unsigned flags, std::string* out) const {
        char* text = nullptr;
        const CURLUcode rc = api_.url_get(handle_, part, &text, flags);
        if (rc == CURLUE_OK && text != nullptr) *out = text;
        api_.free(text);
        return rc;
    }

  private:
    const Curl& api_;
    CURLU* handle_;
};

// A server's names may hold spaces and bytes a URL may not; those go percent-encoded, the
// rest as it stands (an escape the server already wrote stays one).
std::string Encode_Unsafe_Bytes(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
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

bool Url_Parse(const std::string& text, UrlParts* parts, std::string* why) {
    *parts = UrlParts{};
    why->clear();
    const Curl* api = Curl_Functions();
    if (api == nullptr) {
        *why = "the transfer library cannot be loaded";
        return false;
    }
    UrlHandle url(*api);
    if (url.get() == nullptr) {
        *why = "out of memory";
        return false;
    }
    // Spaces stay as written, as the server's file names may hold them; the request encodes
    // them.
    CURLUcode rc = api->url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_ALLOW_SPACE);
    if (rc == CURLUE_OK) rc = url.Part(CURLUPART_SCHEME, 0, &parts->scheme);
    if (rc == CURLUE_OK) rc = url.Part(CURLUPART_HOST, 0, &parts->host);
    if (rc == CURLUE_OK) rc = url.Part(CURLUPART_PATH, 0, &parts->path);
    // The optional parts: absent is no fault. A user name and password are sent decoded, as
    // a URL carrying them means them.
    struct Optional {
        CURLUPart part;
        CURLUcode absent;
        std::string UrlParts::*field;
        unsigned flags;
    };
    static constexpr Optional optional[] = {
        {CURLUPART_USER, CURLUE_NO_USER, &UrlParts::user, CURLU_URLDECODE},
        {CURLUPART_PASSWORD, CURLUE_NO_PASSWORD, &UrlParts::password, CURLU_URLDECODE},
        {CURLUPART_PORT, CURLUE_NO_PORT, &UrlParts::port, 0},
        {CURLUPART_QUERY, CURLUE_NO_QUERY, &UrlParts::query, 0},
        {CURLUPART_FRAGMENT, CURLUE_NO_FRAGMENT, &UrlParts::fragment, 0},
    };
    for (const Optional& o : optional) {
        if (rc != CURLUE_OK) break;
        rc = url.Part(o.part, o.flags, &(parts->*o.field));
        if (o.part == CURLUPART_USER && rc == CURLUE_OK) parts->has_credentials = true;
        if (rc == o.absent) rc = CURLUE_OK;
    }
    if (rc != CURLUE_OK) {
        *parts = UrlParts{};
        *why = api->url_strerror(rc);
        return false;
    }
    if (parts->scheme != "http" && parts->scheme != "https" && parts->scheme != "ftp") {
        *parts = UrlParts{};
        *why = "unsupported protocol";
        return false;
    }
    return true;
}

std::string Text_Without_Url_Credentials(const std::string& text) {
    // A password may hold any character ("~", "@", ":", "/", "://" too) and a source may run to
    // the end of its record, so only the text's last "@" surely ends every address's
    // credentials. The URL API also takes a single slash after the scheme.
    const size_t scheme = text.find(":/");
    if (scheme == std::string::npos) return text;
    const size_t begin = text.find_first_not_of('/', scheme + 1);
    const size_t at = text.rfind('@');
    if (begin == std::string::npos || at == std::string::npos || at < begin) return text;
    return text.substr(0, begin) + text.substr(at + 1);
}

struct UrlFetcher::State {
    const Curl* api = nullptr;  // null when the library cannot be opened
    // The connections the requests of this fetcher share; null when sharing is unavailable.
    CURLSH* share = nullptr;
    UrlParts url;
    std::string agent;
    UrlFetchLimits limits;
    UrlFetchHooks hooks;
    curl_slist* headers = nullptr;
    // The request running: its own transfer handle and address, made anew for each.
    CURL* curl = nullptr;
    CURLU* request = nullptr;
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

    // The request's address from the parsed parts: no user name, password or fragment.
    CURLU* Make_Request() const {
        CURLU* u = api->url();
        if (u == nullptr) return nullptr;
        const auto set = [&](CURLUPart part, const std::string& text) {
            return api->url_set(u, part, text.c_str(), 0) == CURLUE_OK;
        };
        const bool ok = set(CURLUPART_SCHEME, url.scheme) && set(CURLUPART_HOST, url.host) &&
                        (url.port.empty() || set(CURLUPART_PORT, url.port)) &&
                        set(CURLUPART_PATH, Encode_Unsafe_Bytes(url.path)) &&
                        (url.query.empty() || set(CURLUPART_QUERY, Encode_Unsafe_Bytes(url.query)));
        if (ok) return u;
        api->url_cleanup(u);
        return nullptr;
    }

    // Makes the request's handles and sets every option; false when it cannot run.
    bool Begin(UrlFetchResult* result) {
        if (api == nullptr || (curl = api->easy_init()) == nullptr) {
            result->end = UrlFetchEnd::NoSession;
            result->error = "no transfer handle";
            return false;
        }
        request = Make_Request();
        if (request == nullptr) {
            result->end = UrlFetchEnd::Refused;
            result->error = "address refused";
            return false;
        }
        const bool https = url.scheme == "https";
        error[0] = 0;
        api->easy_setopt(curl, CURLOPT_CURLU, request);
        if (share != nullptr) api->easy_setopt(curl, CURLOPT_SHARE, share);
        api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        api->easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
        api->easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
        api->easy_setopt(curl, CURLOPT_NOPROXY, Never_Proxied);
        api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
        // An https fetch never drops to plain http on a redirect.
        api->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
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
        if (url.scheme == "ftp") api->easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
        if (url.has_credentials) {
            api->easy_setopt(curl, CURLOPT_USERNAME, url.user.c_str());
            api->easy_setopt(curl, CURLOPT_PASSWORD, url.password.c_str());
        }
        http = url.scheme != "ftp";
        written = 0;
        too_large = false;
        write_failed = false;
        stopped = false;
        return true;
    }

    // Frees the request's handles; the shared connection stays for the next one.
    void End() {
        if (curl != nullptr) api->easy_cleanup(curl);
        if (request != nullptr) api->url_cleanup(request);
        curl = nullptr;
        request = nullptr;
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

UrlFetcher::UrlFetcher(UrlParts url, std::string agent, UrlFetchLimits limits, UrlFetchHooks hooks)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.api = Curl_Functions();
    if (s.api != nullptr && (s.share = s.api->share_init()) != nullptr &&
        s.api->share_setopt(s.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK) {
        s.api->share_cleanup(s.share);
        s.share = nullptr;
    }
    s.url = std::move(url);
    s.agent = std::move(agent);
    s.limits = limits;
    s.hooks = std::move(hooks);
}

UrlFetcher::~UrlFetcher() {
    State& s = *state_;
    if (s.api == nullptr) return;
    s.End();
    if (s.headers != nullptr) s.api->slist_free_all(s.headers);
    // Closes the connections kept for reuse; no transfer handle uses them any more.
    if (s.share != nullptr) s.api->share_cleanup(s.share);
}

void UrlFetcher::Set_Headers(std::vector<std::string> headers) {
    State& s = *state_;
    if (s.api == nullptr) return;
    if (s.headers != nullptr) s.api->slist_free_all(s.headers);
    s.headers = nullptr;
    for (const std::string& h : headers) {
        curl_slist* next = s.api->slist_append(s.headers, h.c_str());
        if (next == nullptr) break;
        s.headers = next;
    }
}

UrlFetchResult UrlFetcher::Head() {
    UrlFetchResult result;
    State& s = *state_;
    if (s.Begin(&result)) {
        s.api->easy_setopt(s.curl, CURLOPT_NOBODY, 1L);
        s.out = nullptr;
        s.Perform(&result);
    }
    s.End();
    return result;
}

UrlFetchResult UrlFetcher::Get_To_File(const std::string& path) {
    UrlFetchResult result;
    State& s = *state_;
    if (!s.Begin(&result)) {
        s.End();
        return result;
    }
    if (s.headers != nullptr) s.api->easy_setopt(s.curl, CURLOPT_HTTPHEADER, s.headers);
    // The body goes to a new file beside the target, so the rename stays on one file system.
    const std::string target = Platform_Resolve_Path(path);
    std::string temp = target + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        s.End();
        result.end = UrlFetchEnd::FileError;
        result.error = std::string("cannot create ") + temp + ": " + std::strerror(errno);
        return result;
    }
    s.out = fdopen(fd, "wb");
    if (s.out == nullptr) {
        s.End();
        ::close(fd);
        ::unlink(temp.c_str());
        result.end = UrlFetchEnd::FileError;
        result.error = "cannot write " + temp;
        return result;
    }
    s.Perform(&result);
    s.End();
    const bool closed = std::fclose(s.out) == 0;
    s.out = nullptr;
    if (result.ok() && s.http && result.response != Http_Ok) {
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
