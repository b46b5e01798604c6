#include "display/image_download.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "display/image_cache.h"

namespace {

constexpr const char* Ftp_Agent = "GUI FTP Image Download";
constexpr const char* Http_Agent = "GUI HTTP Image Download";
constexpr long Http_Ok = 200;
constexpr int Bar_Cells = 10;

// A network source in its parts. The user name and password never reach a log or a name.
struct SourceParts {
    std::string scheme;  // "ftp://", "http://" or "https://" as written
    std::string user;
    std::string password;
    bool has_credentials = false;
    std::string host;  // with ":port" when one is given
    std::string path;  // from the first "/" after the host; "/" when none
};

SourceParts Split_Source(const std::string& source) {
    SourceParts p;
    const size_t sep = source.find("://");
    const size_t begin = sep == std::string::npos ? 0 : sep + 3;
    p.scheme = source.substr(0, begin);
    size_t end = source.find('/', begin);
    if (end == std::string::npos) end = source.size();
    std::string authority = source.substr(begin, end - begin);
    p.path = end < source.size() ? source.substr(end) : "/";
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        const std::string info = authority.substr(0, at);
        const size_t colon = info.find(':');
        p.user = info.substr(0, colon);
        if (colon != std::string::npos) p.password = info.substr(colon + 1);
        p.has_credentials = true;
        authority.erase(0, at + 1);
    }
    p.host = authority;
    return p;
}

// The host without its port, as the log names it.
std::string Host_Name(const std::string& host) {
    const size_t colon = host.rfind(':');
    return colon == std::string::npos || host.find(']') != std::string::npos
               ? host
               : host.substr(0, colon);
}

UrlFetchHooks Hooks_Of(const ImageDownloadOptions& options, const char* local_path,
                       bool with_progress) {
    UrlFetchHooks hooks;
    hooks.stop = options.stop ? options.stop : std::function<bool()>(&Engine_Stop_Requested);
    if (with_progress && options.progress) {
        const std::string name = local_path;
        hooks.progress = [progress = options.progress, name](uint64_t total, uint64_t done) {
            progress(name.c_str(), total, done);
        };
    }
    return hooks;
}

int Ftp_Download(const std::string& source, const char* local_path,
                 const ImageDownloadOptions& options) {
    const SourceParts p = Split_Source(source);
    UrlFetcher fetcher(Ftp_Agent, options.limits, Hooks_Of(options, local_path, false));
    if (p.has_credentials) fetcher.Set_Credentials(p.user, p.password);
    if (options.progress) options.progress(local_path, 0, 0);
    const UrlFetchResult r = fetcher.Get_To_File(p.scheme + p.host + p.path, local_path);
    if (r.ok()) {
        image_cache_touch(local_path);
        return 1;
    }
    const std::string host = Host_Name(p.host);
    if (r.end == UrlFetchEnd::NoSession)
        Log_Info("Failed to connect to the Internet\n");
    else if (r.end == UrlFetchEnd::NoConnection)
        Log_Info("Failed to connect to FTP server %s\n", host.c_str());
    else
        Log_Info("Failed to retrieve %s from FTP server %s\n", p.path.c_str(), host.c_str());
    return 0;
}

int Http_Download(const std::string& source, const char* local_path, int64_t cached_size,
                  const ImageDownloadOptions& options) {
    const SourceParts p = Split_Source(source);
    UrlFetcher fetcher(Http_Agent, options.limits, Hooks_Of(options, local_path, true));
    if (p.has_credentials) fetcher.Set_Credentials(p.user, p.password);
    const std::string url = p.scheme + p.host + p.path;
    const std::string host = Host_Name(p.host);
    const UrlFetchResult head = fetcher.Head(url);
    if (!head.ok()) {
        Log_Info("CInternetException() [%s]\n", head.error.c_str());
        return 0;
    }
    if (head.response == Http_Ok) {
        if (head.content_length == 0) {
            Log_Info("ERR: file %s not found on server %s\n", p.path.c_str(), host.c_str());
            return 0;
        }
        if (head.content_length > 0 && head.content_length == cached_size) {
            image_cache_touch(local_path);
            return 1;
        }
    }
    fetcher.Set_Headers(
        {"Accept: image/jpeg, image/gif, image/jpg, image/png, image/mng, image/bmp",
         "User-Agent: GetWebFile/1.0"});
    const UrlFetchResult get = fetcher.Get_To_File(url, local_path);
    if (!get.ok()) {
        Log_Info("CInternetException() [%s]\n", get.error.c_str());
        return 0;
    }
    image_cache_touch(local_path);
    return 1;
}

}  // namespace

int Download_Image(int kind, const char* source, const char* local_path,
                   const ImageDownloadOptions& options) {
    if (source == nullptr || local_path == nullptr || local_path[0] == 0) return 0;
    if (kind != IMAGE_SOURCE_FTP && kind != IMAGE_SOURCE_HTTP && kind != IMAGE_SOURCE_HTTPS)
        return 0;
    // The kind is the source's own: an FTP kind never sends an HTTP address, or the reverse.
    if (image_source_kind(source) != kind) return 0;
    int64_t cached_size = 0;
    if (image_cache_is_stale(local_path, &cached_size) == 0) return 1;
    if (kind == IMAGE_SOURCE_FTP) return Ftp_Download(source, local_path, options);
    return Http_Download(source, local_path, cached_size, options);
}

std::string DownloadProgressLine::Text(const char* name, uint64_t total, uint64_t done) {
    std::string shown = name != nullptr ? name : "";
    const size_t cut = shown.find_last_of("\\/");
    if (cut != std::string::npos) shown.erase(0, cut + 1);
    if (total == 0) return "Receiving " + shown;
    const uint64_t tenths = std::min<uint64_t>(done, total) * Bar_Cells / total;
    const int n = static_cast<int>(std::clamp<uint64_t>(tenths, 1, Bar_Cells));
    if (n == last_tenths_) return {};
    last_tenths_ = n;
    return "Receiving " + shown + " [" + std::string(static_cast<size_t>(n), '*') +
           std::string(static_cast<size_t>(Bar_Cells - n), ' ') + "]";
}
