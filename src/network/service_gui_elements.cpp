/*
 * Fills the service entry's record from a GUI request, either by calling the decoder registered
 * for the number or by reading fixed offsets here. Sources and images are descrambled in the
 * request buffer before their fields are read. The view record's text stays scrambled, and its
 * scramble value goes into the entry for the handler.
 */
#include "network/service_gui_elements.h"

#include <cstring>

#include "encryption/session_cipher.h"
#include "network/service_dispatch.h"

namespace {

// The text from *position up to the next '~' (or the end), unescaped into out when it is
// 1 to SERVICE_GUI_TEXT_PIECE_MAX bytes and shorter than out afterwards; moves past the '~'.
void Take_Gui_Piece(const ServiceFieldReader& r, size_t* position, char* out, size_t capacity) {
    // Without a '~' the previous call left the position at length + 1, so a missing piece ends
    // here and out stays untouched.
    if (*position >= r.length) return;
    const char* start = r.data + *position;
    const void* tilde = std::memchr(start, '~', r.length - *position);
    const size_t n = tilde != nullptr ? static_cast<size_t>(static_cast<const char*>(tilde) - start)
                                      : r.length - *position;
    *position += n + 1;
    // The position has already moved on, so a refused piece does not shift the next one.
    if (n == 0 || n > SERVICE_GUI_TEXT_PIECE_MAX) return;
    char piece[SERVICE_GUI_TEXT_PIECE_MAX + 1];
    std::memcpy(piece, start, n);
    piece[n] = 0;
    const int kept = Service_Unescape_Text(piece);
    if (kept >= 0 && static_cast<size_t>(kept) < capacity) std::memcpy(out, piece, kept + 1);
}

}  // namespace

void Service_Descramble_Fields(ServiceFieldReader& r) {
    const int position = r.Scramble();
    if (r.length <= REQUEST_FIELDS_OFFSET) return;
    size_t n = r.length - REQUEST_FIELDS_OFFSET;
    // The closing '~' travels unscrambled; decoding it would turn it into another byte.
    if (r.data[r.length - 1] == '~') --n;
    if (n > 0) Crypt_Xor_Decode(r.data + REQUEST_FIELDS_OFFSET, n, position);
}

bool Service_Is_Gui_Element(int number) {
    return (number >= 51 && number <= 55) || number == HOST_SERVICE_GUI_LABELS ||
           number == HOST_SERVICE_GUI_TILES;
}

bool Service_Is_Gui_Decoded(int number) {
    return (number >= HOST_SERVICE_GUI_LAYOUT && number <= HOST_SERVICE_GUI_TEXT) ||
           number == HOST_SERVICE_GUI_LABELS || number == HOST_SERVICE_GUI_TILES;
}

int Service_Parse_Gui(int number, ServiceFieldReader& r, ServiceEntry& e) {
    // The record is set before the decoder lookup, so the entry has its type even when no decoder
    // is registered.
    if (number == HOST_SERVICE_GUI_LAYOUT) e.fields.emplace<ServiceGuiLayout>();
    if (number == HOST_SERVICE_GUI_TEXT) e.fields.emplace<ServiceGuiText>();
    const ServiceDecoder decoder = Service_Decoder_Of(number);
    if (decoder == nullptr) return 0;
    return decoder(number, r.data, static_cast<int>(r.length), e);
}

int Service_Parse_Gui_Source(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceGuiSource& f = e.fields.emplace<ServiceGuiSource>();
    Service_Descramble_Fields(r);
    f.field_10 = r.Number(10);
    f.field_12 = r.Number(12);
    f.field_16 = r.Number(16);
    f.check_value = r.Hex(18);
    size_t end = r.length;
    // With a length of 40 and a closing '~', end becomes 39 and the 12 bytes at 27 to 38 are
    // copied.
    if (end > 27 && r.data[end - 1] == '~') --end;
    if (end > 27) r.Copy(27, static_cast<int64_t>(end - 27), f.text, sizeof(f.text));
    return 0;
}

int Service_Parse_Gui_Image(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceGuiImage& f = e.fields.emplace<ServiceGuiImage>();
    Service_Descramble_Fields(r);
    f.field_10 = r.Number(10);
    f.field_14 = r.Number(14);
    f.field_17 = r.Number(17);
    f.field_21 = r.Number(21);
    f.field_24 = r.Number(24);
    f.check_value = r.Hex(26);
    size_t position = 35;
    // Both calls share the position: "a~b~" at 35 gives "a", moves to 37, then gives "b".
    Take_Gui_Piece(r, &position, f.first_text, sizeof(f.first_text));
    Take_Gui_Piece(r, &position, f.second_text, sizeof(f.second_text));
    return 0;
}

int Service_Parse_View_Record(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceViewRecord& f = e.fields.emplace<ServiceViewRecord>();
    f.scramble = r.Scramble();
    f.field_10 = r.Number(10);
    f.field_14 = r.Number(14);
    f.length = r.Number(18);
    f.field_23 = r.Number(23);
    f.field_27 = r.Number(27);
    f.field_31 = r.Number(31);
    // The count can be below the length the request states, so the handler decodes by count.
    f.count = r.Copy(33, f.length, f.text, sizeof(f.text));
    return 0;
}
