// The image sources that GUI items name, and the image cache: which kind of source a name is,
// which picture format a file holds, where a source's file lies in the cache, whether the
// cached file serves, and the purge of files kept longer than their retention.
//
// File times are read and set on the installed clock (Platform_Clock), so the dates the
// cache keeps and the present it compares them with are one clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/url_fetch.h"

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

// A source name read once: its kind, and for a network source (HTTP, HTTPS, FTP) the URL API's
// reading, which both its cache file's name and its download take.
struct ImageSource {
    int kind = IMAGE_SOURCE_FILE;
    UrlParts url;       // network sources only
    std::string named;  // what the cache file is named from: without a user name or password
};
// Reads a source name. False, logged without its credentials, when the URL API refuses a network
// source or reads another scheme than its prefix names.
bool image_source_read(const char* name, ImageSource* source);

// Picture formats by their first bytes.
enum ImageFileType : int {
    IMAGE_TYPE_NONE = 0,
    IMAGE_TYPE_JPEG = 1,
    IMAGE_TYPE_PNG = 2,
    IMAGE_TYPE_BMP = 3,
    IMAGE_TYPE_GIF = 4,
    IMAGE_TYPE_TIFF_LE = 5,
    IMAGE_TYPE_TIFF_BE = 6,
};

// One entry of the signature table: the type, then the signature bytes, zero-terminated.
struct ImageTypeSignature {
    uint32_t type;
    uint8_t signature[12];
};
constexpr size_t Image_Type_Signature_Count = 7;
// Entry 0 (type 0) is empty and never matches.
extern const ImageTypeSignature Image_Type_Signatures[Image_Type_Signature_Count];
// The bytes of a file's head that are compared.
constexpr size_t Image_Type_Head_Bytes = 10;

// The type of a file's first bytes: fewer than 10 bytes, or no signature, gives 0.
int image_file_type_of(const uint8_t* head, size_t length);
// The type of the file at path; a file that cannot be read is type 0.
int image_file_type(const char* path);

// Cache policies (image_cache_policy).
enum ImageCachePolicy : int {
    IMAGE_CACHE_INDEX = 0,   // a file serves while the session's index names it
    IMAGE_CACHE_DAILY = 1,   // a file serves on the day it was last used
    IMAGE_CACHE_ALWAYS = 2,  // every use fetches
};

// The cache folder into buffer (zeroed first): the per-user folder with use_virtualstore on,
// else the program folder, then "/imagecache"; the folder is created. The length, 0 when it does
// not fit.
int image_cache_dir(char* buffer, size_t size);
// The cache file of a read source: the cache folder, "/", then its name with every
// "imagecache", "/", "\" and ":" removed. A network source is named by its scheme as written,
// host, port, path, query and fragment: its user name and password never become part of a file
// name. The length; 0 when it does not fit, or when what is left is no one picture of the
// folder: nothing, "." or "..", an index's name ("*.TXT"), or a name with control bytes.
int image_cache_path_of(char* buffer, size_t size, const ImageSource& source);
// image_cache_path_of a source name read by image_source_read; the name is changed in place to
// what the file is named; 0 also when the source is refused.
int image_cache_path(char* buffer, size_t size, char* name);
// Marks the cached file used now; with the index policy also appends it to the session's index
// (ending an unfinished last line first), in the form the lookup compares.
void image_cache_touch(const char* path);
// 1 when the image must be fetched, 0 when the cached file serves; the cached file's size goes
// to size (0 when it is missing).
int image_cache_is_stale(const char* path, int64_t* size);
// Deletes the files not used for gui_cache_days days (none with 0); how many went.
int image_cache_purge();

// The session's index file (its name is the session identifier and ".TXT") into buffer; the
// length, 0 when it does not fit.
int image_cache_index_path(char* buffer, size_t size);
// True when a line of the index names path: lines of up to 1023 bytes, and path, both trimmed
// of blanks and line ends.
bool image_cache_index_holds(std::FILE* index, const char* path);
