/*
 * Brings a picture into its cache file over FTP or HTTP. Download_Image filters the source kind
 * and asks the cache whether the local file is stale; a file that is not stale ends the call
 * before any network work. The helpers build a fetcher from the same hooks, write to the local
 * path and touch the cache entry when they succeed. DownloadProgressLine stands apart and turns
 * the byte counts of the progress callback into text.
 */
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

UrlFetchHooks Hooks_Of(const ImageDownloadOptions& options, const char* local_path,
                       bool with_progress) {
    UrlFetchHooks hooks;
    hooks.stop = options.stop ? options.stop : std::function<bool()>(&Engine_Stop_Requested);
    if (with_progress && options.progress) {
        // The lambda owns a copy of the name, so the hook does not depend on the caller's pointer
        // staying valid.
        const std::string name = local_path;
        hooks.progress = [progress = options.progress, name](uint64_t total, uint64_t done) {
            progress(name.c_str(), total, done);
        };
    }
    return hooks;
}

int Ftp_Download(const UrlParts& url, const char* local_path, const ImageDownloadOptions& options) {
    UrlFetcher fetcher(url, Ftp_Agent, options.limits, Hooks_Of(options, local_path, false));
    // FTP gets no progress hook. It reports once with a total of 0, which DownloadProgressLine
    // shows as a line without a bar.
    if (options.progress) options.progress(local_path, 0, 0);
    const UrlFetchResult r = fetcher.Get_To_File(local_path);
    if (r.ok()) {
        image_cache_touch(local_path);
        return 1;
    }
    if (r.end == UrlFetchEnd::NoSession)
        Log_Info("Failed to connect to the Internet\n");
    else if (r.end == UrlFetchEnd::NoConnection)
        Log_Info("Failed to connect to FTP server %s\n", url.host.c_str());
    else
        Log_Info("Failed to retrieve %s from FTP server %s\n", url.path.c_str(), url.host.c_str());
    return 0;
}

int Http_Download(const UrlParts& url, const char* local_path, int64_t cached_size,
                  const ImageDownloadOptions& options) {
    UrlFetcher fetcher(url, Http_Agent, options.limits, Hooks_Of(options, local_path, true));
    const UrlFetchResult head = fetcher.Head();
    if (!head.ok()) {
        Log_Info("CInternetException() [%s]\n", head.error.c_str());
        return 0;
    }
    // Other answers that still count as ok are not judged by length and go on to the full fetch.
    if (head.response == Http_Ok) {
        if (head.content_length == 0) {
            Log_Info("ERR: file %s not found on server %s\n", url.path.c_str(), url.host.c_str());
            return 0;
        }
        // A cached 5120 bytes against an announced 5120 skips the fetch. A length below zero fails
        // the first test, so the picture is fetched.
        if (head.content_length > 0 && head.content_length == cached_size) {
            image_cache_touch(local_path);
            return 1;
        }
    }
    fetcher.Set_Headers(
        {"Accept: image/jpeg, image/gif, image/jpg, image/png, image/mng, image/bmp",
         "User-Agent: GetWebFile/1.0"});
    const UrlFetchResult get = fetcher.Get_To_File(local_path);
    if (!get.ok()) {
        Log_Info("CInternetException() [%s]\n", get.error.c_str());
        return 0;
    }
    image_cache_touch(local_path);
    return 1;
}

}  // namespace

int Download_Image(const ImageSource& source, const char* local_path,
                   const ImageDownloadOptions& options) {
    if (local_path == nullptr || local_path[0] == 0) return 0;
    const int kind = source.kind;
    if (kind != IMAGE_SOURCE_FTP && kind != IMAGE_SOURCE_HTTP && kind != IMAGE_SOURCE_HTTPS)
        return 0;
    int64_t cached_size = 0;
    // The size starts at 0, which can never pass for a match in Http_Download because the
    // announced length must be positive there.
    if (image_cache_is_stale(local_path, &cached_size) == 0) return 1;
    if (kind == IMAGE_SOURCE_FTP) return Ftp_Download(source.url, local_path, options);
    return Http_Download(source.url, local_path, cached_size, options);
}

std::string DownloadProgressLine::Text(const char* name, uint64_t total, uint64_t done) {
    std::string shown = name != nullptr ? name : "";
    const size_t cut = shown.find_last_of("\\/");
    if (cut != std::string::npos) shown.erase(0, cut + 1);
    if (total == 0) return "Receiving " + shown;
    // Capping at the total keeps the bar within ten cells. 450 of 1000 gives 4; 20 of 1000 gives
    // 0, which the clamp raises to 1.
    const uint64_t tenths = std::min<uint64_t>(done, total) * Bar_Cells / total;
    const int n = static_cast<int>(std::clamp<uint64_t>(tenths, 1, Bar_Cells));
    if (n == last_tenths_) return {};
    last_tenths_ = n;
    return "Receiving " + shown + " [" + std::string(static_cast<size_t>(n), '*') +
           std::string(static_cast<size_t>(Bar_Cells - n), ' ') + "]";
}
