// The font of the terminal screen and its labels: a LOGFONT-like record with its setters,
// point-size conversion, the one-line text form kept in the profile ("screen_font"), and the
// fit of the font to the main window for a number of rows and columns. This part knows no
// toolkit; cautofont_qt.h turns the record into a QFont at the edge, and the operations that
// take or show a QFont are defined there (cautofont_qt.cpp, in the window side).
#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"

class QFont;
class QPainter;
class QWidget;

constexpr int LOGFONT_FACE_UNITS = 32;  // face name units, the terminator included

// One font description. Height < 0 is the character height in pixels, > 0 the cell height,
// 0 the default; width 0 is the natural width; weight 100..900 (400 normal, 700 bold).
struct LogFont {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strike_out = 0;
    uint8_t char_set = 0;
    uint8_t out_precision = 0;
    uint8_t clip_precision = 0;
    uint8_t quality = 0;
    uint8_t pitch_and_family = 0;
    char16_t face_name[LOGFONT_FACE_UNITS] = {};  // always terminated

    std::u16string Face() const;
    // Copies at most LOGFONT_FACE_UNITS - 1 units.
    void Set_Face(const std::u16string& face);
    friend bool operator==(const LogFont&, const LogFont&) = default;
};

// Values of LogFont that the rest of the program names.
constexpr int32_t FONT_WEIGHT_NORMAL = 400;
constexpr int32_t FONT_WEIGHT_BOLD = 700;
constexpr uint8_t FONT_PITCH_FIXED = 0x01;
constexpr uint8_t FONT_FAMILY_MODERN = 0x30;
constexpr const char16_t* FONT_DEFAULT_FACE = u"Andale Mono";

// Vertical pixels per inch of the screen; 96 until the window side reads the screen's.
int Font_Screen_Dpi();
void Font_Set_Screen_Dpi(int dpi);

// The largest character height or width drawn; no cell of a screen is anywhere near it.
constexpr int FONT_MAX_PIXELS = 1024;
// The screen default's height: 11 points at the screen's pixels per inch (-11 when that is 0).
int32_t Font_Default_Height();
// The record as it is drawn: a height of 0 or beyond FONT_MAX_PIXELS takes the default
// height, a width below 0 or beyond FONT_MAX_PIXELS the natural width (0). A profile's font
// text of garbage thus draws in the default size.
LogFont Font_Usable_Logfont(const LogFont& font);

// What the fit to the main window needs to know (the window side fills it in).
struct FontFitRequest {
    bool connected = false;
    int fixed_rows = 0;  // the configured fixed rows and columns; both must be set
    int fixed_cols = 0;
    bool extra_rows = false;  // the server asked for extra screen rows
    Rect window;              // the main window's window rectangle
    Rect client;              // and its client rectangle
    bool key_bars = false;
    bool scroll_bars_hidden = true;  // scroll-bar mode 3
    int app_lockdown = 0;
    bool taskbar_shown = false;
};

class CAutoFont {
  public:
    // The screen default: 11 points, the configured weight and quality, "Andale Mono",
    // character set 1, fixed pitch.
    CAutoFont();
    // The same with weight 400 and the given face.
    explicit CAutoFont(const std::u16string& face);
    virtual ~CAutoFont();
    CAutoFont(const CAutoFont&) = default;
    CAutoFont& operator=(const CAutoFont&) = default;

    void Construct_From_Logfont(const LogFont& font);
    // Takes the record of an existing font (window side).
    void Construct_From_Font(const QFont& font);

    // points = -height x 72 / dpi; height = -(points x dpi / 72).
    int Get_Point_Size() const;
    int32_t Set_Point_Size(int points);  // old height
    int32_t Set_Height(int size);        // height = -|size| x 4 / 3; old height

    // Each returns the old value.
    int32_t Set_Width(int32_t value);
    int32_t Set_Escapement(int32_t value);
    int32_t Set_Orientation(int32_t value);
    int32_t Set_Weight(int32_t value);
    uint8_t Set_Char_Set(uint8_t value);
    uint8_t Set_Out_Precision(uint8_t value);
    uint8_t Set_Clip_Precision(uint8_t value);
    uint8_t Set_Quality(uint8_t value);
    uint8_t Set_Pitch_And_Family(uint8_t value);
    uint8_t Set_Italic(uint8_t value);
    uint8_t Set_Underline(uint8_t value);
    uint8_t Set_Strike_Out(uint8_t value);
    // Weight 700 for a non-zero flag, else 400; 1 when the old weight was 500 or more.
    int Set_Bold(int flag);
    std::u16string Set_Face_Name(const std::u16string& face);  // the old face
    std::u16string Put_Face_Name(const std::u16string& face);  // the new face
    void Set_Logfont(const LogFont& font);
    void Set_Color(COLORREF colour);
    // Stock fonts by their number: 10, 11 and 16 fixed pitch; 12, 13, 14 and 17 the general
    // font. False for any other number (the record is left as it was). Window side.
    bool Set_Stock_Font(int stock_id);
    // The font dialog through Dialog_Runner(), on the record's font, or on the font of dc when
    // the record names no face. On OK the record takes the chosen font; the text colour stays,
    // as the dialog offers none. True when the user chose. Window side.
    bool Choose_Font(const QPainter* dc, QWidget* parent);

    // "height,width,escapement,orientation,weight,italic,underline,strike-out,char set,
    // out precision,clip precision,quality,pitch and family,face,colour".
    std::u16string Get_Font_String() const;
    // Field by field; missing numbers stay 0 and a missing face stays empty; unparsable
    // numbers read as 0.
    void Set_Font_String(const std::u16string& text);
    // The part of text before its first ',' (text keeps the rest); with no ',' the token is
    // empty and text stays whole.
    static std::u16string Take_Token(std::u16string* text);

    // Only while connected with fixed rows and columns: sizes the font so that the rows and
    // columns fill the window, and keeps the fitted size and the centring offsets.
    void Fit_To_Window(const FontFitRequest& request);

    LogFont Get_Logfont() const { return font_; }
    COLORREF Get_Color() const { return colour_; }
    int Get_Fitted_Height() const { return fitted_height_; }
    int Get_Fitted_Width() const { return fitted_width_; }
    int Get_X_Offset() const { return x_offset_; }
    int Get_Y_Offset() const { return y_offset_; }
    // Counts the re-creations of the font: every setter, parse and fit makes a new one.
    uint32_t Generation() const { return generation_; }

  private:
    void Recreate();

    LogFont font_;
    COLORREF colour_ = 0;
    int fitted_height_ = 0;
    int fitted_width_ = 0;
    int dpi_ = 96;
    int x_offset_ = 0;
    int y_offset_ = 0;
    uint32_t generation_ = 0;
};
