#include "display/image_cache.h"

#include <strings.h>

#include <cstring>

namespace {

struct SourcePrefix {
    const char* prefix;
    int kind;
};

// Tried in this order; the first prefix the name starts with wins.
constexpr SourcePrefix Source_Prefixes[] = {
    {"[update_background]", IMAGE_SOURCE_BACKGROUND},
    {"ftp://", IMAGE_SOURCE_FTP},
    {"https://", IMAGE_SOURCE_HTTPS},
    {"http://", IMAGE_SOURCE_HTTP},
    {IMAGE_SOURCE_RGB_PREFIX, IMAGE_SOURCE_RGB},
    {"imagecache", IMAGE_SOURCE_CACHE},
};

}  // namespace

int image_source_kind(const char* name) {
    if (name == nullptr) return IMAGE_SOURCE_FILE;
    for (const SourcePrefix& p : Source_Prefixes)
        if (strncasecmp(name, p.prefix, std::strlen(p.prefix)) == 0) return p.kind;
    return IMAGE_SOURCE_FILE;
}
