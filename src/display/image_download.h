// Fetching a GUI item's picture from the network into the image cache, and the progress line
// shown while it comes. The fetch blocks for the transfer (bounded in time and size, and ended by
// the engine's stop request), so it runs on the client thread, never on the window thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "display/image_cache.h"
#include "platform/url_fetch.h"

struct ImageDownloadOptions {
    UrlFetchLimits limits;
    // True ends the transfer; by default the engine's stop request.
    std::function<bool()> stop;
    // The progress line's inputs: the local file, the expected total (0 unknown), bytes so far.
    std::function<void(const char* name, uint64_t total, uint64_t done)> progress;
};

// Fetches a read source of kind 5 (FTP) or 3 and 4 (HTTP, HTTPS) into the cache file local_path,
// unless the cached file serves; the request and its credentials are the source's reading.
// 1 when the picture is in the cache file, 0 otherwise (other kinds, failures; each failure is
// logged). A failed fetch leaves the old cached file.
int Download_Image(const ImageSource& source, const char* local_path,
                   const ImageDownloadOptions& options = {});

// The text of the download progress line. With a total, "Receiving %s [%s]" with a bar of ten
// characters, n "*" for n tenths done (1 to 10), given only when n changed since the last call;
// without a total, "Receiving %s". The name is the part after the last "\" or "/". Empty when
// the line stays as it is.
class DownloadProgressLine {
  public:
    std::string Text(const char* name, uint64_t total, uint64_t done);
    void Reset() { last_tenths_ = -1; }

  private:
    int last_tenths_ = -1;
};
