// The image sources that GUI items name: which kind of source a name is.
#pragma once

enum ImageSourceKind : int {
    IMAGE_SOURCE_FILE = 0,        // a plain file: no source the client fetches
    IMAGE_SOURCE_CACHE = 1,       // "imagecache...": a file of the image cache
    IMAGE_SOURCE_RGB = 2,         // "[rgb RRGGBB]": a solid colour
    IMAGE_SOURCE_HTTP = 3,        // "http://"
    IMAGE_SOURCE_HTTPS = 4,       // "https://"
    IMAGE_SOURCE_FTP = 5,         // "ftp://"
    IMAGE_SOURCE_BACKGROUND = 6,  // "[update_background]"
};

// The prefix that names an RGB colour source; six hexadecimal digits follow it.
constexpr const char* IMAGE_SOURCE_RGB_PREFIX = "[rgb ";

// The kind of a source name by its prefix, ignoring case; nullptr is a plain file.
int image_source_kind(const char* name);
