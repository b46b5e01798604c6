#include "network/service_gui_handlers.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "basecode/colors.h"
#include "basecode/crc32.h"
#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "display/image_cache.h"
#include "display/image_download.h"
#include "display/screen_pages.h"
#include "encryption/session_cipher.h"
#include "network/host_record.h"
#include "network/service_dispatch.h"
#include "network/service_transfer_names.h"
#include "platform/file_layer.h"
#include "platform/url_fetch.h"
#include "platform/window_port.h"

namespace {

constexpr int Result_None = -1;     // no reply
constexpr int Result_Download = 0;  // the server sends the picture
constexpr int Result_Cached = 1;    // the cached picture is the right one
constexpr size_t Colour_Hex_Digits = 6;

// The cached file at path holds exactly the picture with this CRC-32. A cached file with
// another sum is stale and goes, so the server's transfer writes a fresh one.
bool Cached_File_Matches(const char* path, uint32_t check_value) {
    if (!Platform_File_Exists(path)) return false;
    uint32_t crc = 0;
    if (Crc32_Quorvantel_CRC(path, &crc) == 0 && crc == check_value) return true;
    Platform_File_Delete(path);
    return false;
}

int Fetch_With_Progress(const ImageSource& source, const char* cache_path) {
    DownloadProgressLine line;
    bool told = false;
    ImageDownloadOptions options;
    // The view hears of each step the line shows; of a transfer of unknown length, once.
    options.progress = [&](const char* name, uint64_t total, uint64_t done) {
        if (line.Text(name, total, done).empty() || (total == 0 && told)) return;
        told = true;
        PayloadOf<std::string> file{std::string(name)};
        Send_To_View(UWM_GUI_SET_VALUE, static_cast<WPARAM>(total), static_cast<LPARAM>(done),
                     &file);
    };
    return Download_Image(source, cache_path, options);
}

ServiceImageFetch& Image_Fetch() {
    static ServiceImageFetch fetch = Fetch_With_Progress;
    return fetch;
}

// Reads a server's source name once, and its cache file from that reading into out. False,
// logged without the name's credentials, when the source is refused or names no cache file.
bool Read_Source(const char* name, ImageSource* source, char* out, size_t capacity) {
    out[0] = 0;
    if (!image_source_read(name, source)) return false;
    if (image_cache_path_of(out, capacity, *source) <= 0) {
        out[0] = 0;
        LOG_ERROR("gui: no image-cache file for [%s]\n",
                  Text_Without_Url_Credentials(name).c_str());
        return false;
    }
    return true;
}

// The element shows: it goes to the view, the GUI layer becomes active and paints its
// background from the cache file.
void Show_Source(const ServiceGuiSource& record) {
    PayloadOf<ServiceGuiSource> element(record);
    Send_To_View(UWM_GUI_SHOW_ELEMENT, 0, 0, &element);
    Screen_Set_Gui_Active(true);
    PayloadOf<std::string> name(std::string(record.cache_path));
    Send_To_View(UWM_GUI_PAINT_BACKGROUND, 0, 0, &name);
}

}  // namespace

void Service_Gui_Set_Image_Fetch(ServiceImageFetch fetch) {
    Image_Fetch() = fetch ? std::move(fetch) : ServiceImageFetch(Fetch_With_Progress);
}

void Service_Gui_Handlers_Init() {
    Service_Register_Handler(HOST_SERVICE_GUI_TEXT, Service_Gui_Text);
    Service_Register_Handler(HOST_SERVICE_GUI_SOURCE, Service_Gui_Source);
    Service_Register_Handler(HOST_SERVICE_GUI_IMAGE, Service_Gui_Image);
    Service_Register_Handler(HOST_SERVICE_VIEW_RECORD, Service_View_Record);
}

bool Service_Gui_Cache_Path(const char* name, char* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return false;
    out[0] = 0;
    if (name == nullptr) return false;
    ImageSource source;
    return Read_Source(name, &source, out, capacity);
}

int Service_Gui_Text(int, ServiceEntry& entry, ServiceResult&) {
    if (const auto* f = std::get_if<ServiceGuiText>(&entry.fields))
        Post_To_View(UWM_GUI_TEXT_RECORD, 0, 0, Make_Payload(*f));
    return 0;
}

int Service_Gui_Source(int, ServiceEntry& entry, ServiceResult&) {
    Service_Set_Image_Download(SERVICE_IMAGE_NONE);
    auto* f = std::get_if<ServiceGuiSource>(&entry.fields);
    if (f == nullptr) return Result_None;
    const int kind = image_source_kind(f->text);
    switch (kind) {
        case IMAGE_SOURCE_FILE:
            LOG_ERROR("Invalid Protocol Type = %d %s\n", kind,
                      Text_Without_Url_Credentials(f->text).c_str());
            return Result_None;
        case IMAGE_SOURCE_BACKGROUND:
            Send_To_View(UWM_GUI_RESET);
            return Result_None;
        case IMAGE_SOURCE_RGB: {
            // The colour's digits follow the prefix, red first.
            uint32_t color = 0;
            Record_Hex_At(f->text, std::strlen(f->text), std::strlen(IMAGE_SOURCE_RGB_PREFIX),
                          Colour_Hex_Digits, &color);
            f->color = Color_Swap_RB(color);
            Show_Source(*f);
            return Result_None;
        }
        default:
            break;
    }
    ImageSource source;
    if (!Read_Source(f->text, &source, f->cache_path, sizeof(f->cache_path))) return Result_None;
    if (kind == IMAGE_SOURCE_CACHE) {
        Service_Set_Image_Download(SERVICE_IMAGE_SOURCE);
        if (!Cached_File_Matches(f->cache_path, f->check_value)) return Result_Download;
        Service_Set_Image_Download(SERVICE_IMAGE_NONE);
        Show_Source(*f);
        return Result_Cached;
    }
    // A network source shows once its picture is in the cache.
    if (Image_Fetch()(source, f->cache_path) == 1) Show_Source(*f);
    return Result_None;
}

int Service_Gui_Image(int, ServiceEntry& entry, ServiceResult&) {
    Service_Set_Image_Download(SERVICE_IMAGE_NONE);
    auto* f = std::get_if<ServiceGuiImage>(&entry.fields);
    if (f == nullptr) return Result_None;
    const int kind = image_source_kind(f->second_text);
    if (kind != IMAGE_SOURCE_CACHE && kind != IMAGE_SOURCE_HTTP && kind != IMAGE_SOURCE_HTTPS &&
        kind != IMAGE_SOURCE_FTP) {
        LOG_ERROR("Invalid Protocol Type= %d %s\n", kind,
                  Text_Without_Url_Credentials(f->second_text).c_str());
        return Result_None;
    }
    ImageSource source;
    if (!Read_Source(f->second_text, &source, f->cache_path, sizeof(f->cache_path)))
        return Result_None;
    int result = Result_None;
    bool ready = false;
    if (kind == IMAGE_SOURCE_CACHE) {
        result = Result_Download;
        Service_Set_Image_Download(SERVICE_IMAGE_PICTURE);
        if (Cached_File_Matches(f->cache_path, f->check_value)) {
            Service_Set_Image_Download(SERVICE_IMAGE_NONE);
            result = Result_Cached;
            ready = true;
        }
    } else {
        ready = Image_Fetch()(source, f->cache_path) == 1;
    }
    if (!ready) return result;
    // With a place the picture is an item over the screen; without one it shows on its own.
    if (f->field_10 != 0 && f->field_14 != 0) {
        PayloadOf<ServiceGuiImage> record(*f);
        Send_To_View(UWM_GUI_NEW_IMAGE, 0, 0, &record);
    } else {
        Post_To_View(UWM_GUI_IMAGE_FILE, 0, 0, Make_Payload(*f));
    }
    return result;
}

int Service_View_Record(int, ServiceEntry& entry, ServiceResult&) {
    auto* f = std::get_if<ServiceViewRecord>(&entry.fields);
    if (f == nullptr || f->length == 0) return 0;
    PspacePiece piece;
    piece.row = f->field_10;
    piece.column = f->field_14;
    piece.cursor_column = f->field_23;
    piece.cursor_row = f->field_27;
    // The one-digit field closes the screen and is handed on with it.
    piece.last = f->field_31;
    piece.flag = f->field_31;
    const size_t n =
        std::min<size_t>(static_cast<size_t>(std::max(f->count, 0)), sizeof(piece.text) - 1);
    Crypt_Xor_Decode(f->text, n, f->scramble);
    std::memcpy(piece.text, f->text, n);
    piece.length = static_cast<int32_t>(n);
    Post_To_Frame(UWM_VIEW_F352, 0, 0, Make_Payload(piece));
    return 0;
}
