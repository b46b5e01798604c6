// The host code page: the map from single-byte host characters to UTF-16 ("locale.ini"),
// and the conversions between host bytes and UTF-16 that the screen, the dialogs and the
// protocol use. Every conversion takes its destination's capacity and never writes past it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int LOCALE_MAP_ENTRIES = 256;

// One entry per host byte; the low 16 bits are the UTF-16 unit shown for that byte.
struct LocaleMap {
    std::array<uint32_t, LOCALE_MAP_ENTRIES> entries{};
};

// Every byte as itself, but 179..218 as the box-drawing characters of code page 437.
LocaleMap Locale_Builtin_Map();
// A copy of the map in use (any thread).
LocaleMap Locale_Get_Map();

// Loads "locale.ini" over the built-in map: lines "HH=VVVV" (hexadecimal byte 1..FF and
// value); '#' and ';' start comments; other bad lines are skipped. The new map replaces the
// old one in one step. 0 when the file was read; 1 when there is no file name for it or the
// file cannot be opened (the map is then left as it was).
int Locale_Load();

// Screen cells (host byte in the low byte): while connected and the active screen page is
// 0 or 4, each cell's low byte goes through the map; otherwise the cells are copied. Writes
// min(count, dst_units) cells, no terminator; returns the cells written.
int Uni_Map_Cells(char16_t* dst, size_t dst_units, const char16_t* src, int count);

// True when Uni_Map_Cells maps now; otherwise it only copies.
bool Uni_Cells_Mapped();

// Each of n bytes as one UTF-16 unit, nothing mapped.
void Uni_Widen_Bytes(char16_t* dst, const uint8_t* src, size_t n);

// Host text (n bytes, cut at its terminator) to UTF-16: through the map under the same
// condition as Uni_Map_Cells, otherwise each byte widened. Cut to dst_units - 1 units and
// terminated (nothing written when dst_units is 0). Returns the units before the terminator.
int Uni_Host_To_Wide(char16_t* dst, size_t dst_units, const char* src, int n);

// Host text (n bytes, cut at its terminator) to UTF-16 through the map, with escapes:
// "[uni " then groups of four hexadecimal digits, one unit each, up to ']' or the end of
// the text; a group that is not four hexadecimal digits ends the escape, and what follows
// is plain text again. A unit whose high byte is 0xF0..0xF8 sets *private_out to 1 (it is
// not cleared otherwise). At most dst_bytes / 2 - 1 units, always terminated; a destination
// of less than 4 bytes gets nothing. Returns the units before the terminator.
int Uni_Decode_Host_Text(char16_t* dst, size_t dst_bytes, const char* src, int n, int* private_out);

// Bytes (n, cut at the terminator) widened one by one, no code page. Cut to dst_units - 1
// and terminated (nothing written when dst_units is 0); returns the units before the
// terminator.
int Str_To_Wide_N(char16_t* dst, size_t dst_units, const char* src, int n);
// UTF-16 units (n, cut at the terminator) narrowed to their low bytes. Cut to
// dst_bytes - 1 and terminated (nothing written when dst_bytes is 0); returns the bytes
// before the terminator.
int Str_From_Wide_N(char* dst, size_t dst_bytes, const char16_t* src, int n);

// The first host byte whose map entry equals unit; unit itself when there is none.
char16_t Uni_Wide_To_Host(char16_t unit);
// The host byte the current map shows as unit; false when none does (Uni_Wide_To_Host gives such
// a unit back as it is, a byte that may show another character).
bool Uni_Host_Byte_Of(char16_t unit, char* byte);

// 1 for a byte of 0x80 and above.
int Uni_Is_Lead_Byte(unsigned char c);
// 1 for '%'.
int Uni_Is_Percent(int c);

// n bytes taken as (high, low) pairs, one unit each; a high byte of 0 in the first pair
// becomes 0xA1 (an odd last byte is left over). Cut to dst_units - 1 and terminated
// (nothing written when dst_units is 0). With dump the bytes are logged. Returns the units.
int Uni_DoubleByte_To_Wide(const char* src, char16_t* dst, size_t dst_units, int n, bool dump);

// Text of n bytes (cut at its terminator) made of groups "%XXXX", one unit each; "00" as the
// very first digit pair reads as "A1". A group that does not start with '%' is logged and
// ends the decoding; an incomplete last group is dropped. Cut to dst_units - 1 and
// terminated (nothing written when dst_units is 0). With dump the text is logged. Returns the
// units.
int URL_Decode_To_DoubleByte(const char* src, char16_t* dst, size_t dst_units, int n, bool dump);

// Each of n units as '%' and four lower-case hexadecimal digits; only whole groups that fit
// in dst_bytes are written, not terminated. With dump the result is logged. Returns the bytes
// written (5 a unit).
int Uni_Wide_To_Hex(const char16_t* src, char* dst, size_t dst_bytes, int n, bool dump);

// Logs "single byte arr=[..], len=n" with the bytes as two lower-case hexadecimal digits
// each, separated by '|'; only the first 86 bytes fit on the line.
void Uni_Dump_Bytes(const void* bytes, int n);

// ---- A face in the settings (font_family) ----

// Units the encoded form keeps.
constexpr size_t Font_Family_Encoded_Units = 32;
// font_family for text (the face, a comma and the size): text in 7-bit ASCII that
// quorvant.ini keeps as it is (Config_Text_Plain) as it is, any other text as Uni_Wide_To_Hex
// groups of its first Font_Family_Encoded_Units units.
std::string Font_Family_Store(std::u16string_view text);
// A stored font_family as UTF-16: groups of the encoded form decoded; otherwise UTF-8 when its
// first or second byte is 0x80 or above, else each byte widened.
std::u16string Font_Family_Text(std::string_view stored);
// The face of a stored font_family: its text up to the first comma, or, in the encoded form
// (where a comma is encoded too), the decoded text up to its last comma.
std::u16string Font_Family_Face(std::string_view stored);
