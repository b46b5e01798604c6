// Cells and the fonts they are drawn in: the style font of a mark, clearing the end of a
// page, the colour test pattern and the pixel positions of cells.
#include "display/cdisplay.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "basecode/host_data_options.h"
#include "display/cdisplay_internal.h"

namespace {

using cdisplay_internal::Last_Ascii;

constexpr int Colour_Test_Length = 60;
constexpr uint32_t Attribute_Reverse = 0x70;
constexpr uint32_t Attribute_Normal = 0x07;
// Characters beyond ASCII whose ink is measured, per style, before the measures start again.
constexpr size_t Others_Measured_Max = 4096;

// Whether ink drawn on a baseline ascent below the cell's top passes its top or bottom.
bool Passes_Row(int ascent, const QRect& ink, int cell_height) {
    return ascent + ink.top() < 0 || ascent + ink.bottom() >= cell_height;
}

int Style_Index(uint8_t mark) {
    return ((mark & MARK_ITALIC) != 0 ? 1 : 0) | ((mark & MARK_BOLD) != 0 ? 2 : 0) |
           ((mark & MARK_UNDERLINE) != 0 ? 4 : 0);
}

// A position plus a delta, held to first..last without overflowing.
int Held(int position, int delta, int first, int last) {
    return static_cast<int>(std::clamp(static_cast<long long>(position) + delta,
                                       static_cast<long long>(first),
                                       static_cast<long long>(last)));
}

}  // namespace

const CDisplay::StyleFont& CDisplay::Select_Style_Font(uint8_t mark) {
    const int style = Style_Index(mark);
    if (style != selected_style_) {
        selected_style_ = style;
        screen_logfont_.weight = (mark & MARK_BOLD) != 0 ? FONT_WEIGHT_BOLD : FONT_WEIGHT_NORMAL;
        screen_logfont_.italic = (mark & MARK_ITALIC) != 0 ? 1 : 0;
        screen_logfont_.underline = (mark & MARK_UNDERLINE) != 0 ? 1 : 0;
    }
    return Style_Font(style);
}

bool CDisplay::Glyph_Reaches_Out(const ScreenCell& cell) {
    const char16_t c = cell.character;
    if (cell.double_byte != 0 || c > Last_Ascii) return true;
    if (c <= u' ') return false;
    const int style = Style_Index(cell.mark);
    if ((style & 1) != 0) return true;  // italic
    Style_Font(style);
    StyleFont& sf = style_fonts_[static_cast<size_t>(style)];
    if (!sf.measured[c]) Measure_Glyph(sf, c);
    return sf.reaching[c];
}

bool CDisplay::Glyph_Leaves_Row(const ScreenCell& cell) {
    const char16_t c = cell.character;
    const int style = Style_Index(cell.mark);
    Style_Font(style);
    StyleFont& sf = style_fonts_[static_cast<size_t>(style)];
    if ((style & 4) != 0) {
        // A run with a character of another font is underlined by the text layout.
        if (c > Last_Ascii || cell.double_byte != 0) return true;
        if (sf.line_leaves < 0) {
            const QFontMetricsF metrics(sf.font);
            const qreal bottom =
                sf.ascent + std::ceil(metrics.underlinePos()) + 0.5 + metrics.lineWidth();
            sf.line_leaves = bottom >= cell_height_ ? 1 : 0;
        }
        if (sf.line_leaves != 0) return true;
    }
    if (c <= u' ') return false;
    if (c <= Last_Ascii && cell.double_byte == 0) {
        if (!sf.measured[c]) Measure_Glyph(sf, c);
        return sf.leaving[c];
    }
    const auto known = sf.others_leaving.find(c);
    if (known != sf.others_leaving.end()) return known->second;
    if (sf.others_leaving.size() >= Others_Measured_Max) sf.others_leaving.clear();
    // Through the text layout, as such a character is drawn: another font's glyph included.
    const QRect ink = sf.metrics.boundingRect(QString(QChar(c)));
    const bool leaves = Passes_Row(sf.ascent, ink, cell_height_);
    sf.others_leaving.emplace(c, leaves);
    return leaves;
}

void CDisplay::Measure_Glyph(StyleFont& sf, char16_t c) {
    // Letter spacing makes every advance one cell wide; the ink may still pass it.
    const QRect ink = sf.metrics.boundingRect(QChar(c));
    sf.measured[c] = true;
    sf.reaching[c] = ink.left() < 0 || ink.right() >= cell_width_;
    sf.leaving[c] = Passes_Row(sf.ascent, ink, cell_height_);
}

int CDisplay::Clear_From(uint32_t page, uint32_t row, uint32_t column) {
    if (!pages_.Clear_From(page, row, column)) return 0;
    if (static_cast<int>(page) == pages_.Active_Page()) Invalidate();
    return 1;
}

void CDisplay::Show_Colour_Test() {
    char16_t digits[Colour_Test_Length];
    for (int i = 0; i < Colour_Test_Length; ++i)
        digits[i] = static_cast<char16_t>(u'0' + i % 10);
    const auto mark = static_cast<uint8_t>(Display_Get_Bold_Adjust());
    for (int row = 0; row < Rows(); ++row) {
        Write_Text(static_cast<uint32_t>(row), 0, Colour_Test_Length, digits,
                   row % 2 == 0 ? Attribute_Reverse : Attribute_Normal, TEXT_TYPE_STAY, mark);
    }
}

Point CDisplay::Cell_To_Pixel(int row, int column) const {
    return Cell_To_Point(Point{std::clamp(column, 0, Cols()), std::clamp(row, 0, Rows() - 1)});
}

Point CDisplay::Cursor_Pixel(int row_delta, int column_delta) const {
    const Point cursor = pages_.Cursor();
    return Cell_To_Point(
        Point{Held(cursor.x, column_delta, 0, Cols()), Held(cursor.y, row_delta, 0, Rows() - 1)});
}
