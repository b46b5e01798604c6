/*
 * Keeps one font record and converts it between point sizes, pixel heights, a comma-separated text
 * and a size fitted to the window. Changes to font_ end in Recreate, which only raises
 * generation_, so a holder can compare that number to learn that the font it made is stale; a new
 * colour alone does not raise it. The pixels-per-inch value is shared by all fonts and read when a
 * size is converted, so a height already stored does not follow a later change.
 */
#include "display/cautofont.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "basecode/config_load.h"

namespace {

constexpr int Default_Dpi = 96;
constexpr int Points_Per_Inch = 72;
constexpr int Default_Point_Size = 11;
constexpr uint8_t Default_Char_Set = 1;
constexpr uint8_t Default_Pitch = 1;
constexpr int Bold_From_Weight = 500;
constexpr int Key_Bar_Height_Px = 26;
constexpr int Scroll_Bar_Width_Px = 11;
constexpr int Lockdown_No_Taskbar_Offset = 1;

std::atomic<int> g_dpi{Default_Dpi};

// Decimal text as atoi reads it: blanks, a sign, digits; anything else ends it.
long long Parse_Font_Number(const std::u16string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > 0xFFFFFFFFLL) value = 0xFFFFFFFFLL;  // saturate, never overflow
    }
    return negative ? -value : value;
}

// Point sizes and heights of any int stay in the 32-bit range instead of overflowing.
int32_t Saturate(long long value) {
    return static_cast<int32_t>(std::clamp<long long>(value, std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max()));
}

std::u16string Widen(const char* text) {
    std::u16string out;
    for (; *text != '\0'; ++text)
        out.push_back(static_cast<unsigned char>(*text));
    return out;
}

}  // namespace

std::u16string LogFont::Face() const {
    size_t n = 0;
    while (n < LOGFONT_FACE_UNITS && face_name[n] != u'\0')
        ++n;
    return std::u16string(face_name, n);
}

void LogFont::Set_Face(const std::u16string& face) {
    const size_t n = std::min(face.size(), static_cast<size_t>(LOGFONT_FACE_UNITS - 1));
    // Clearing all units first matters to operator==, which compares the whole array: leftovers of
    // a longer old name would make two equal faces differ.
    std::fill(std::begin(face_name), std::end(face_name), u'\0');
    std::copy_n(face.begin(), n, face_name);
}

int Font_Screen_Dpi() {
    return g_dpi.load();
}

void Font_Set_Screen_Dpi(int dpi) {
    g_dpi = dpi > 0 ? dpi : Default_Dpi;
}

int32_t Font_Default_Height() {
    // At 96 this is 96 x 11 / 72 = 14, the fraction dropped, so the result is -14. Below 7 the
    // division gives 0, which names no size, and -11 is used.
    const int height = Font_Screen_Dpi() * Default_Point_Size / Points_Per_Inch;
    return height != 0 ? -height : -Default_Point_Size;
}

LogFont Font_Usable_Logfont(const LogFont& font) {
    LogFont usable = font;
    // Taken in 64 bits, as the absolute value of the smallest int32_t does not fit in 32. A height
    // of -1024 is kept; -1025 becomes the default.
    const long long height = std::llabs(font.height);
    if (height == 0 || height > FONT_MAX_PIXELS) usable.height = Font_Default_Height();
    if (font.width < 0 || font.width > FONT_MAX_PIXELS) usable.width = 0;
    return usable;
}

CAutoFont::CAutoFont() {
    dpi_ = Font_Screen_Dpi();
    font_.height = Font_Default_Height();
    const auto config = Config_Working();
    font_.weight = config->font_weight_value;
    font_.char_set = Default_Char_Set;
    font_.pitch_and_family = Default_Pitch;
    font_.quality = static_cast<uint8_t>(config->font_quality_value);
    font_.Set_Face(FONT_DEFAULT_FACE);
    Recreate();
}

CAutoFont::CAutoFont(const std::u16string& face) : CAutoFont() {
    // The delegated constructor has already set the default height and the configured quality;
    // only weight and face are replaced. It has also called Recreate once, so generation_ is 2
    // after this.
    font_.weight = FONT_WEIGHT_NORMAL;
    font_.Set_Face(face);
    Recreate();
}

CAutoFont::~CAutoFont() = default;

void CAutoFont::Recreate() {
    ++generation_;
}

void CAutoFont::Construct_From_Logfont(const LogFont& font) {
    font_ = font;
    // The caller's record may use all 32 units, so the last is forced to zero to keep the name
    // terminated.
    font_.face_name[LOGFONT_FACE_UNITS - 1] = u'\0';
    Recreate();
}

int CAutoFont::Get_Point_Size() const {
    const int dpi = Font_Screen_Dpi();
    // Widened before the product so that large heights do not overflow. Both conversions drop
    // fractions: at 96, 11 points become -14, and -14 reads back as 14 x 72 / 96 = 10.
    return Saturate(-static_cast<long long>(font_.height) * Points_Per_Inch / dpi);
}

int32_t CAutoFont::Set_Point_Size(int points) {
    dpi_ = Font_Screen_Dpi();
    const int32_t old = font_.height;
    font_.height = Saturate(-(static_cast<long long>(points) * dpi_ / Points_Per_Inch));
    Recreate();
    return old;
}

int32_t CAutoFont::Set_Height(int size) {
    const int32_t old = font_.height;
    // The factor equals 96 / 72 whatever the current screen value is: 12 gives -16, and 10 gives
    // -13, as -40 / 3 is cut toward zero. The sign of size does not matter.
    font_.height = Saturate(-std::llabs(size) * 4 / 3);
    Recreate();
    return old;
}

#define QV_AUTOFONT_SETTER(name, type, member) \
    type CAutoFont::name(type value) {         \
        const type old = font_.member;         \
        font_.member = value;                  \
        Recreate();                            \
        return old;                            \
    }

QV_AUTOFONT_SETTER(Set_Width, int32_t, width)
QV_AUTOFONT_SETTER(Set_Escapement, int32_t, escapement)
QV_AUTOFONT_SETTER(Set_Orientation, int32_t, orientation)
QV_AUTOFONT_SETTER(Set_Weight, int32_t, weight)
QV_AUTOFONT_SETTER(Set_Char_Set, uint8_t, char_set)
QV_AUTOFONT_SETTER(Set_Out_Precision, uint8_t, out_precision)
QV_AUTOFONT_SETTER(Set_Clip_Precision, uint8_t, clip_precision)
QV_AUTOFONT_SETTER(Set_Quality, uint8_t, quality)
QV_AUTOFONT_SETTER(Set_Pitch_And_Family, uint8_t, pitch_and_family)
QV_AUTOFONT_SETTER(Set_Italic, uint8_t, italic)
QV_AUTOFONT_SETTER(Set_Underline, uint8_t, underline)
QV_AUTOFONT_SETTER(Set_Strike_Out, uint8_t, strike_out)

#undef QV_AUTOFONT_SETTER

int CAutoFont::Set_Bold(int flag) {
    const int old = font_.weight;
    font_.weight = flag != 0 ? FONT_WEIGHT_BOLD : FONT_WEIGHT_NORMAL;
    Recreate();
    return old >= Bold_From_Weight ? 1 : 0;
}

std::u16string CAutoFont::Set_Face_Name(const std::u16string& face) {
    std::u16string old = font_.Face();
    font_.Set_Face(face);
    Recreate();
    return old;
}

std::u16string CAutoFont::Put_Face_Name(const std::u16string& face) {
    font_.Set_Face(face);
    Recreate();
    // Read back from the record, so a name longer than 31 units is returned cut.
    return font_.Face();
}

void CAutoFont::Set_Logfont(const LogFont& font) {
    Construct_From_Logfont(font);
}

void CAutoFont::Set_Color(COLORREF colour) {
    colour_ = colour;
}

std::u16string CAutoFont::Get_Font_String() const {
    char numbers[160];
    // The thirteen numbers need at most 5 x 11 + 8 x 3 characters plus 13 commas, 92 in all, so
    // the buffer cannot cut them. The trailing comma is the separator before the face.
    snprintf(numbers, sizeof(numbers), "%i,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i,%i,", font_.height,
             font_.width, font_.escapement, font_.orientation, font_.weight, font_.italic,
             font_.underline, font_.strike_out, font_.char_set, font_.out_precision,
             font_.clip_precision, font_.quality, font_.pitch_and_family);
    char colour[16];
    snprintf(colour, sizeof(colour), ",%u", static_cast<unsigned>(colour_));
    return Widen(numbers) + font_.Face() + Widen(colour);
}

std::u16string CAutoFont::Take_Token(std::u16string* text) {
    const size_t comma = text->find(u',');
    if (comma == std::u16string::npos) return std::u16string();
    std::u16string token = text->substr(0, comma);
    text->erase(0, comma + 1);
    return token;
}

void CAutoFont::Set_Font_String(const std::u16string& text) {
    std::u16string rest = text;
    const auto next = [&rest] { return Parse_Font_Number(Take_Token(&rest)); };
    LogFont f;
    // Each next() uses up one field, so these statements must stay in the order in which
    // Get_Font_String writes them.
    f.height = static_cast<int32_t>(next());
    f.width = static_cast<int32_t>(next());
    f.escapement = static_cast<int32_t>(next());
    f.orientation = static_cast<int32_t>(next());
    f.weight = static_cast<int32_t>(next());
    f.italic = static_cast<uint8_t>(next());
    f.underline = static_cast<uint8_t>(next());
    f.strike_out = static_cast<uint8_t>(next());
    f.char_set = static_cast<uint8_t>(next());
    f.out_precision = static_cast<uint8_t>(next());
    f.clip_precision = static_cast<uint8_t>(next());
    f.quality = static_cast<uint8_t>(next());
    f.pitch_and_family = static_cast<uint8_t>(next());
    f.Set_Face(Take_Token(&rest));
    font_ = f;
    Recreate();
    // The colour is last and has no comma after it, so the remainder is parsed whole; Take_Token
    // would return nothing.
    colour_ = static_cast<COLORREF>(Parse_Font_Number(rest));
}

void CAutoFont::Fit_To_Window(const FontFitRequest& request) {
    if (!request.connected || request.fixed_rows <= 0 || request.fixed_cols <= 0) return;
    const int rows = request.fixed_rows + (request.extra_rows ? 1 : 0);
    const int cols = request.fixed_cols;
    Rect client = request.client;
    if (request.key_bars) client.bottom -= Key_Bar_Height_Px;
    if (!request.scroll_bars_hidden) client.right -= Scroll_Bar_Width_Px;
    const int avail_height = client.Height() - (request.window.Height() - client.bottom);
    const int avail_width = client.Width() - (request.window.Width() - client.right);
    // A window too small for one pixel a cell keeps the last fit.
    if (avail_height < rows || avail_width < cols) return;
    // With 610 pixels for 25 rows a cell is 24 high and 10 are left over, so y_offset_ becomes 5
    // when the centring applies and 0 otherwise.
    fitted_height_ = avail_height / rows;
    fitted_width_ = avail_width / cols;
    y_offset_ = request.app_lockdown != Lockdown_No_Taskbar_Offset && request.taskbar_shown
                    ? (avail_height % rows) / 2
                    : 0;
    x_offset_ = (avail_width % cols) / 2;
    // Positive, so it means the cell height, unlike the negative character height that Set_Height
    // stores.
    font_.height = fitted_height_;
    // A weight of exactly 700 gives up one pixel of width, while fitted_width_ keeps the whole
    // cell.
    font_.width = fitted_width_ - (font_.weight == FONT_WEIGHT_BOLD ? 1 : 0);
    Recreate();
}
