/*
 * Converts between host bytes and UTF-16 units through one shared 256-entry map, and packs units
 * into "%XXXX" text and back. Locale_Load builds a complete map aside and swaps it in under
 * Map_Lock, which the mapped conversions hold while they read it. Uni_Map_Cells and
 * Uni_Host_To_Wide ask Host_Page_Mapped first and only copy or widen when it says no;
 * Uni_Decode_Host_Text and the reverse lookups use the map whatever the connection state. The
 * font_family functions at the end build on the same groups: Font_Family_Store writes what
 * Font_Family_Text and Font_Family_Face read.
 */
#include "basecode/unicode.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "basecode/wkzlib.h"
#include "platform/file_layer.h"
#include "platform/utf.h"

namespace {

// Longest locale.ini line read at once.
constexpr int Locale_Line_Bytes = 1024;
// Uni_Dump_Bytes builds its text in a buffer of this size, three characters a byte.
constexpr size_t Dump_Text_Bytes = 260;

// Code page 437 box drawing for the bytes 179..218 (B3..DA).
constexpr int Box_First_Byte = 179;
// The entry at index i belongs to byte 179 + i: index 17, 0x2500, is byte 196 (C4). Order and
// count must stay, since Locale_Builtin_Map takes its loop bound from the size of this array.
constexpr char16_t Box_Drawing[] = {
    0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D,
    0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E,
    0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568,
    0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
};

// The map in use. The client thread loads it while the window thread draws with it, so
// every access holds the lock; a load swaps in a complete map.
std::mutex Map_Lock;
// Starts as the built-in map on the first call, so a conversion made before Locale_Load finds a
// full map. The reference may be used only while Map_Lock is held; Locale_Get_Map returns a copy
// for use outside it.
LocaleMap& Current_Map() {
    static LocaleMap map = Locale_Builtin_Map();
    return map;
}

// Text is in the host code page only on the host's pages (0 and 4) while a session is up.
bool Host_Page_Mapped() {
    if (Client_Is_Connected() == 0) return false;
    const int page = Screen_Active_Page();
    return page == 0 || page == 4;
}

// strnlen stops at n, so text without a terminator is not read past its n bytes. A null src or an
// n of 0 or less counts as empty text.
size_t Text_Length(const char* src, int n) {
    if (src == nullptr || n <= 0) return 0;
    return strnlen(src, static_cast<size_t>(n));
}

size_t Wide_Length(const char16_t* src, int n) {
    if (src == nullptr || n <= 0) return 0;
    size_t len = 0;
    while (len < static_cast<size_t>(n) && src[len] != u'\0')
        ++len;
    return len;
}

bool Is_Hex_Digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A hexadecimal number as "%lX" reads it: blanks, an optional 0x, then at least one digit;
// whatever follows the digits is ignored. False when there are no digits or the value does
// not fit 32 bits.
bool Parse_Hex_Code(const char* text, unsigned long* value) {
    text = Str_Skip_Blanks(text);
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && Is_Hex_Digit(text[2])) text += 2;
    // This also turns away a sign, which strtoul would accept: "-1" fails here instead of wrapping
    // to a huge value.
    if (!Is_Hex_Digit(*text)) return false;
    // strtoul does not clear errno, so an older ERANGE would reject a good number. Where unsigned
    // long has 32 bits only ERANGE shows an overflow; where it has 64, the comparison with
    // 0xFFFFFFFF does.
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 16);
    if (errno == ERANGE || v > 0xFFFFFFFFul) return false;
    *value = v;
    return true;
}

// One locale.ini line into map; false when the line is a comment or not a valid entry.
bool Parse_Locale_Line(char* line, LocaleMap* map) {
    // Only the first column is tested here. An indented comment is dropped further down, because
    // neither sign is a hexadecimal digit.
    if (line[0] == '#' || line[0] == ';') return false;
    char* text = Str_Skip_Blanks(line);
    char* equals = std::strchr(text, '=');
    if (equals == nullptr) return false;
    *equals = '\0';
    Str_Trim_Right(text);
    unsigned long byte = 0;
    // Byte 0 is refused, so its entry stays 0 whatever the file holds. For "80 = 20AC" byte is 128
    // here and entry 128 becomes 0x20AC.
    if (!Parse_Hex_Code(text, &byte) || byte < 1 || byte > 255) return false;
    const char* value_text = Str_Skip_Blanks(equals + 1);
    unsigned long value = 0;
    if (*value_text == '\0' || !Parse_Hex_Code(value_text, &value)) return false;
    map->entries[byte] = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

LocaleMap Locale_Builtin_Map() {
    LocaleMap map;
    for (int b = 0; b < LOCALE_MAP_ENTRIES; ++b)
        map.entries[static_cast<size_t>(b)] = b;
    for (size_t i = 0; i < std::size(Box_Drawing); ++i) {
        map.entries[Box_First_Byte + i] = Box_Drawing[i];
    }
    return map;
}

LocaleMap Locale_Get_Map() {
    std::lock_guard<std::mutex> lock(Map_Lock);
    return Current_Map();
}

int Locale_Load() {
    const char* path = Platform_Get_Ini_File_Name(PLATFORM_INI_LOCALE);
    if (path == nullptr) {
        LOG_ERROR("failed to read file: %s\n", "locale.ini");
        return 1;
    }
    FileHandle h = File_Open(path, "r", 0);
    if (!File_Handle_Valid(h)) return 1;
    // Lines are laid over a private copy, so a byte the file does not name keeps its built-in
    // value, and no other thread sees a half-loaded map.
    LocaleMap map = Locale_Builtin_Map();
    // An empty file still counts as read: the built-in map then replaces whatever was loaded
    // before.
    if (File_Get_Size(h) != 0) {
        Log_Info("[--- %s ---]\n", path);
        char line[Locale_Line_Bytes + 1];
        for (;;) {
            int eof = 0;
            Read_Line(line, Locale_Line_Bytes, h, &eof);
            if (eof != 0) break;
            Parse_Locale_Line(line, &map);
        }
    }
    File_Close(h);
    // Taken only for the assignment, so a thread that draws does not wait while the file is read.
    std::lock_guard<std::mutex> lock(Map_Lock);
    Current_Map() = map;
    return 0;
}

int Uni_Map_Cells(char16_t* dst, size_t dst_units, const char16_t* src, int count) {
    if (dst == nullptr || src == nullptr || count <= 0) return 0;
    const size_t cells = std::min(static_cast<size_t>(count), dst_units);
    if (!Host_Page_Mapped()) {
        // The copy keeps all 16 bits of a cell and allows the buffers to overlap. The mapped loop
        // below runs forward, so there dst may equal src but must not start inside the cells still
        // to be read.
        std::memmove(dst, src, cells * sizeof(char16_t));
        return static_cast<int>(cells);
    }
    std::lock_guard<std::mutex> lock(Map_Lock);
    const LocaleMap& map = Current_Map();
    // The low byte picks the entry and the high byte is dropped: with the built-in map a cell of
    // 0x07B3 becomes 0x2502.
    for (size_t i = 0; i < cells; ++i) {
        dst[i] = static_cast<char16_t>(map.entries[src[i] & 0xFFu] & 0xFFFFu);
    }
    return static_cast<int>(cells);
}

bool Uni_Cells_Mapped() {
    return Host_Page_Mapped();
}

void Uni_Widen_Bytes(char16_t* dst, const uint8_t* src, size_t n) {
    // Sixteen, then eight at a time as one vector conversion, which the compiler turns into a
    // few instructions even where it does not vectorise loops itself (-O2).
    using Bytes16 = uint8_t __attribute__((vector_size(16)));
    using Units16 = uint16_t __attribute__((vector_size(32)));
    using Bytes8 = uint8_t __attribute__((vector_size(8)));
    using Units8 = uint16_t __attribute__((vector_size(16)));
    // No capacity is taken and no terminator written, so dst must have room for n units. For n =
    // 27 one block of sixteen, one of eight and three single bytes are converted.
    size_t i = 0;
    for (; i + sizeof(Bytes16) <= n; i += sizeof(Bytes16)) {
        Bytes16 block;
        // Going through memcpy means neither src nor dst has to be aligned for the vector types.
        std::memcpy(&block, src + i, sizeof(block));
        const Units16 units = __builtin_convertvector(block, Units16);
        std::memcpy(dst + i, &units, sizeof(units));
    }
    // Fewer than sixteen bytes are left here, so one block of eight is enough and at most seven go
    // singly.
    if (i + sizeof(Bytes8) <= n) {
        Bytes8 block;
        std::memcpy(&block, src + i, sizeof(block));
        const Units8 units = __builtin_convertvector(block, Units8);
        std::memcpy(dst + i, &units, sizeof(units));
        i += sizeof(Bytes8);
    }
    for (; i < n; ++i)
        dst[i] = src[i];
}

int Uni_Host_To_Wide(char16_t* dst, size_t dst_units, const char* src, int n) {
    if (dst == nullptr || dst_units == 0) return 0;
    const size_t len = std::min(Text_Length(src, n), dst_units - 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(src);
    // Asked once for the whole text, so a page change or a disconnect on another thread cannot
    // leave it half mapped.
    if (Host_Page_Mapped()) {
        std::lock_guard<std::mutex> lock(Map_Lock);
        const LocaleMap& map = Current_Map();
        for (size_t i = 0; i < len; ++i)
            dst[i] = static_cast<char16_t>(map.entries[bytes[i]]);
    } else {
        for (size_t i = 0; i < len; ++i)
            dst[i] = bytes[i];
    }
    dst[len] = u'\0';
    return static_cast<int>(len);
}

int Uni_Decode_Host_Text(char16_t* dst, size_t dst_bytes, const char* src, int n,
                         int* private_out) {
    if (dst == nullptr || dst_bytes < 4) return 0;
    static constexpr char Escape[] = "[uni ";
    constexpr size_t Escape_Len = sizeof(Escape) - 1;
    // One unit is kept back for the terminator: 4 bytes give room for a single unit, which is why
    // smaller buffers are refused above.
    const size_t room = dst_bytes / 2 - 1;
    const size_t len = Text_Length(src, n);
    size_t out = 0;
    size_t i = 0;
    std::lock_guard<std::mutex> lock(Map_Lock);
    const LocaleMap& map = Current_Map();
    // With the built-in map "A[uni 0041F123]B" gives 0x41, 0x0041, 0xF123 and 0x42, so 4 is
    // returned, and the high byte F1 sets *private_out. Both loops test room, so a full buffer
    // ends the decoding even inside an escape.
    while (i < len && out < room) {
        if (len - i >= Escape_Len && std::memcmp(src + i, Escape, Escape_Len) == 0) {
            i += Escape_Len;
            while (i < len && out < room) {
                if (src[i] == ']') {
                    ++i;
                    break;
                }
                // The length is tested first, so the four digits are read only when they lie
                // within the text. On a bad group i stays where it is and the outer loop takes the
                // characters as plain text: "[uni 12]" leaves "12]".
                if (len - i < 4 || !Is_Hex_Digit(src[i]) || !Is_Hex_Digit(src[i + 1]) ||
                    !Is_Hex_Digit(src[i + 2]) || !Is_Hex_Digit(src[i + 3])) {
                    break;
                }
                const auto unit = static_cast<char16_t>(Hex_To_Int(src + i, 4));
                const unsigned high = unit >> 8;
                if (high >= 0xF0 && high <= 0xF8 && private_out != nullptr) *private_out = 1;
                dst[out++] = unit;
                i += 4;
            }
            continue;
        }
        dst[out++] = static_cast<char16_t>(map.entries[static_cast<unsigned char>(src[i++])]);
    }
    dst[out] = u'\0';
    return static_cast<int>(out);
}

int Str_To_Wide_N(char16_t* dst, size_t dst_units, const char* src, int n) {
    if (dst == nullptr || dst_units == 0) return 0;
    const size_t len = std::min(Text_Length(src, n), dst_units - 1);
    // The cast to unsigned char matters where char is signed: without it byte 0xE9 would become
    // 0xFFE9 instead of 0x00E9.
    for (size_t i = 0; i < len; ++i)
        dst[i] = static_cast<unsigned char>(src[i]);
    dst[len] = u'\0';
    return static_cast<int>(len);
}

int Str_From_Wide_N(char* dst, size_t dst_bytes, const char16_t* src, int n) {
    if (dst == nullptr || dst_bytes == 0) return 0;
    const size_t len = std::min(Wide_Length(src, n), dst_bytes - 1);
    // Only units up to 0xFF survive; 0x2502 becomes 0x02. Uni_Host_Byte_Of is the lookup that goes
    // through the map.
    for (size_t i = 0; i < len; ++i)
        dst[i] = static_cast<char>(src[i] & 0xFFu);
    dst[len] = '\0';
    return static_cast<int>(len);
}

char16_t Uni_Wide_To_Host(char16_t unit) {
    std::lock_guard<std::mutex> lock(Map_Lock);
    const LocaleMap& map = Current_Map();
    // The search runs upwards, so the lowest byte wins when several show the same unit. With the
    // built-in map 0x2502 gives 0xB3, while 0x00B3 has no entry and also comes back as 0xB3;
    // Uni_Host_Byte_Of tells these two cases apart.
    for (size_t b = 0; b < map.entries.size(); ++b) {
        if (map.entries[b] == unit) return static_cast<char16_t>(b);
    }
    return unit;
}

bool Uni_Host_Byte_Of(char16_t unit, char* byte) {
    std::lock_guard<std::mutex> lock(Map_Lock);
    const LocaleMap& map = Current_Map();
    for (size_t b = 0; b < map.entries.size(); ++b) {
        if (map.entries[b] == unit) {
            *byte = static_cast<char>(b);
            return true;
        }
    }
    // *byte is left untouched here, so callers must look at the result before they use it.
    return false;
}

int Uni_Is_Lead_Byte(unsigned char c) {
    return c >= 0x80 ? 1 : 0;
}

int Uni_Is_Percent(int c) {
    return c == '%' ? 1 : 0;
}

int Uni_DoubleByte_To_Wide(const char* src, char16_t* dst, size_t dst_units, int n, bool dump) {
    if (dst == nullptr || dst_units == 0) return 0;
    // A negative n would turn into a huge size_t further down. Unlike the text conversions, this
    // one does not stop at a zero byte, since zero can be half of a pair.
    if (src == nullptr || n < 0) n = 0;
    if (dump) Uni_Dump_Bytes(src, n);
    const auto* bytes = reinterpret_cast<const unsigned char*>(src);
    const size_t units = std::min(static_cast<size_t>(n) / 2, dst_units - 1);
    for (size_t i = 0; i < units; ++i) {
        unsigned high = bytes[2 * i];
        // The bytes 00 41 30 42 give 0xA141 and 0x3042; a zero high byte in a later pair stays
        // zero.
        if (i == 0 && high == 0) high = 0xA1;
        dst[i] = static_cast<char16_t>(high << 8 | bytes[2 * i + 1]);
    }
    dst[units] = u'\0';
    return static_cast<int>(units);
}

int URL_Decode_To_DoubleByte(const char* src, char16_t* dst, size_t dst_units, int n, bool dump) {
    if (dst == nullptr || dst_units == 0) return 0;
    const size_t len = Text_Length(src, n);
    if (dump) Uni_Dump_Bytes(src, static_cast<int>(len));
    constexpr size_t Group_Len = 5;  // '%' and four digits
    size_t out = 0;
    for (size_t i = 0; i < len && out < dst_units - 1; i += Group_Len) {
        if (src[i] != '%') {
            LOG_ERROR("URL_Decode_To_DoubleByte() invalid byte=0x%02X - expected=0x%02X",
                      static_cast<unsigned char>(src[i]), 0x25u);
            break;
        }
        // Tested after the '%', so a cut-off group that starts properly ends the decoding without
        // a log line. Past this point all five characters can be read.
        if (len - i < Group_Len) break;
        uint32_t high = Hex_To_Int(src + i + 1, 2);
        // "%0041%0042" therefore gives 0xA141 and 0x0042. Decode_Groups makes no such replacement,
        // so the two decoders are not interchangeable.
        if (i == 0 && src[1] == '0' && src[2] == '0') high = 0xA1;
        const uint32_t low = Hex_To_Int(src + i + 3, 2);
        dst[out++] = static_cast<char16_t>(high << 8 | low);
    }
    dst[out] = u'\0';
    return static_cast<int>(out);
}

int Uni_Wide_To_Hex(const char16_t* src, char* dst, size_t dst_bytes, int n, bool dump) {
    if (src == nullptr || dst == nullptr || n <= 0) return 0;
    constexpr size_t Group_Len = 5;
    static constexpr char Digits[] = "0123456789abcdef";
    // The division rounds down, so a buffer of 12 bytes takes two groups and the call returns 10.
    // Zero units are encoded like others, so n must be the exact length.
    const size_t units = std::min(static_cast<size_t>(n), dst_bytes / Group_Len);
    for (size_t i = 0; i < units; ++i) {
        char* group = dst + i * Group_Len;
        const unsigned unit = src[i];
        group[0] = '%';
        group[1] = Digits[(unit >> 12) & 0xFu];
        group[2] = Digits[(unit >> 8) & 0xFu];
        group[3] = Digits[(unit >> 4) & 0xFu];
        group[4] = Digits[unit & 0xFu];
    }
    const int written = static_cast<int>(units * Group_Len);
    if (dump) Uni_Dump_Bytes(dst, written);
    return written;
}

void Uni_Dump_Bytes(const void* bytes, int n) {
    // 86 bytes (260 / 3) fill 257 characters and the terminator, which fits. The logged len is n
    // as passed, so it can be larger than the number of bytes shown.
    char text[Dump_Text_Bytes] = "";
    const auto* p = static_cast<const unsigned char*>(bytes);
    // k bytes take 3k - 1 characters and the terminator.
    const size_t shown =
        p == nullptr || n <= 0 ? 0 : std::min(static_cast<size_t>(n), Dump_Text_Bytes / 3);
    static constexpr char Digits[] = "0123456789abcdef";
    size_t pos = 0;
    for (size_t i = 0; i < shown; ++i) {
        if (i > 0) text[pos++] = '|';
        text[pos++] = Digits[p[i] >> 4];
        text[pos++] = Digits[p[i] & 0xFu];
    }
    text[pos] = '\0';
    LOG_ERROR("single byte arr=[%s], len=%d\n", text, n);
}

// ---- A face in the settings ----

namespace {

constexpr size_t Hex_Group_Len = 5;  // '%' and four digits

// The units of text when it is made of "%XXXX" groups only; false otherwise.
bool Decode_Groups(std::string_view text, std::u16string* out) {
    // Empty text is not taken as encoded, so callers handle it as plain. *out is written only once
    // every group has passed, and keeps its old value on failure.
    if (text.empty() || text.size() % Hex_Group_Len != 0) return false;
    std::u16string units;
    for (size_t i = 0; i < text.size(); i += Hex_Group_Len) {
        if (text[i] != '%') return false;
        for (size_t d = 1; d < Hex_Group_Len; ++d)
            if (!Is_Hex_Digit(text[i + d])) return false;
        units.push_back(static_cast<char16_t>(Hex_To_Int(text.data() + i + 1, 4)));
    }
    *out = std::move(units);
    return true;
}

}  // namespace

std::string Font_Family_Store(std::u16string_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
    // A face quorvant.ini would not give back as it is goes in the encoded form too, and so
    // does one that would read back as groups of that form.
    const std::string plain(text.begin(), text.end());
    std::u16string groups;
    // The ASCII test comes first because plain has lost the high bytes of any wider unit. The text
    // "%0041" is ASCII but would read back as "A", so it is stored as "%0025%0030%0030%0034%0031".
    if (ascii && Config_Text_Plain(plain) && !Decode_Groups(plain, &groups)) return plain;
    const size_t units = std::min(text.size(), Font_Family_Encoded_Units);
    // Sized to whole groups, at most 32 * 5 = 160 characters, so Uni_Wide_To_Hex fills it exactly
    // and its missing terminator does not matter.
    std::string out(units * Hex_Group_Len, '\0');
    Uni_Wide_To_Hex(text.data(), out.data(), out.size(), static_cast<int>(units), false);
    return out;
}

std::u16string Font_Family_Text(std::string_view stored) {
    std::u16string text;
    if (Decode_Groups(stored, &text)) return text;
    // The size test lets the check run on empty and one-byte text, which then counts as not high.
    const auto high = [&stored](size_t i) {
        return stored.size() > i && static_cast<unsigned char>(stored[i]) >= 0x80;
    };
    if (high(0) || high(1)) return Utf8_To_Utf16(stored);
    return std::u16string(stored.begin(), stored.end());
}

std::u16string Font_Family_Face(std::string_view stored) {
    std::u16string text;
    // The last comma separates the size, so an encoded "A,B,12" gives the face "A,B". Without a
    // comma rfind returns npos and substr keeps the whole text.
    if (Decode_Groups(stored, &text)) return text.substr(0, text.rfind(u','));
    // Cutting before decoding cannot split a character, because in UTF-8 the comma's byte does not
    // occur inside a longer sequence. "Courier New,12" gives "Courier New".
    return Font_Family_Text(stored.substr(0, stored.find(',')));
}
