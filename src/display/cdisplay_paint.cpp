// Painting the screen pages into the backing image: runs of cells, rows, the box, whole
// screens, blink steps and the corner indicator.
#include "display/cdisplay.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

#include "basecode/color_table.h"
#include "basecode/colors.h"
#include "basecode/engine_state.h"
#include "display/cdisplay_internal.h"
#include "display/host_data.h"

namespace {

using cdisplay_internal::Black;
using cdisplay_internal::Continuation;
using cdisplay_internal::Last_Ascii;
using cdisplay_internal::Q;
using cdisplay_internal::White;

constexpr COLORREF Offline_Grey = 0x5A5A5A;
constexpr uint32_t Title_Attribute = 7;
constexpr char16_t First_Printable = 0x20;

QChar Glyph(char16_t c) {
    return c < First_Printable ? QChar(u' ') : QChar(c);
}

bool Same_Style(const ScreenCell& a, const ScreenCell& b) {
    return a.foreground == b.foreground && a.background == b.background && a.mark == b.mark;
}

// Pens of this many colours are held at most (a screen uses a handful).
constexpr size_t Run_Pens_Held = 64;

constexpr int Cache_Line_Bytes = 64;
// Bytes of a region asked for ahead at most: what the core's own cache keeps until painted.
constexpr qsizetype Prefetch_Bytes_Max = 1 << 20;

// Asks for the lines of the painter's image under a region, for writing. Between screens the
// view's backing store leaves the caches; fetched one fill at a time, each line stalls the
// paint, where fetched together their loads overlap. Nothing when the painter draws into
// anything but a 32-bit image without scaling.
void Prefetch_Region(QPainter& painter, const QRegion& region) {
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine != nullptr ? engine->paintDevice() : nullptr;
    if (device == nullptr || device->devType() != QInternal::Image) return;
    const auto& image = *static_cast<const QImage*>(device);
    const QTransform to_device = painter.deviceTransform();
    if (image.depth() != 32 || to_device.type() > QTransform::TxTranslate) return;
    qsizetype budget = Prefetch_Bytes_Max;
    for (const QRect& rect : region) {
        const QRect area = to_device.mapRect(rect) & image.rect();
        for (int y = area.top(); y <= area.bottom() && budget > 0; ++y) {
            const uchar* line = image.constScanLine(y);
            const uchar* first = line + area.left() * 4;
            const uchar* last = line + area.right() * 4;
            for (const uchar* p = first; p <= last; p += Cache_Line_Bytes)
                __builtin_prefetch(p, 1);
            __builtin_prefetch(last, 1);
            budget -= last - first + 4;
        }
    }
}

}  // namespace

// ---- Drawing helpers ----

void CDisplay::Invalidate() {
    dirty_ = true;
    Update_Whole_View();
}

bool CDisplay::Over_Picture() const {
    return pages_.Over_Picture();
}

void CDisplay::Begin(QPainter& painter) {
    Paint_Pending();
    Open_Painter(painter);
}

void CDisplay::Open_Painter(QPainter& painter) {
    painter.begin(&image_);
    const Point offset = pages_.Drawing_Offset();
    painter.translate(offset.x, offset.y);
}

COLORREF CDisplay::Fill_Colour() const {
    const ServerScreenColors server = pages_.Server_Colours();
    return pages_.Host_Screen_Shown() && server.enabled ? server.background
                                                        : pages_.Default_Background();
}

// ---- Changed cells ----

QRect CDisplay::Cells_Area(int row, int first, int end, bool reach) const {
    const CellGrid grid = pages_.Grid();
    const int y = grid.offset.y + grid.Row_Y(row);
    if (Measured()) return QRect(0, y, image_.width(), cell_height_);
    const int beside = reach ? cell_width_ : 0;
    const int left = grid.offset.x + grid.Column_X(first) - beside;
    const int right = grid.offset.x + grid.Column_X(end) + beside;
    return QRect(left, y, right - left, cell_height_);
}

// What changes while the view paints is in the paint already: a paint never asks for another.
void CDisplay::Update_View(const QRect& area) {
    if (view_ != nullptr && !in_view_paint_ && !area.isEmpty()) view_->update(area);
}

void CDisplay::Update_Whole_View() {
    if (view_ != nullptr && !in_view_paint_) view_->update();
}

void CDisplay::Mark_Cells(int row, int first, int end, bool reach) {
    if (image_.isNull() || row < 0 || row >= Rows()) return;
    first = std::clamp(first, 0, Cols());
    end = std::clamp(end, first, Cols());
    if (first == end) return;
    Span& span = pending_[static_cast<size_t>(row)];
    if (span.end == 0) {
        span = Span{first, end, reach};
    } else {
        span.first = std::min(span.first, first);
        span.end = std::max(span.end, end);
        span.reach = span.reach || reach;
    }
    any_pending_ = true;
    // After an invalidation the view shows everything anyway.
    if (!dirty_ || !layout_done_) Update_View(Cells_Area(row, first, end, reach));
}

void CDisplay::Forget_Pending() {
    if (!any_pending_) return;
    pending_.fill(Span{});
    any_pending_ = false;
}

void CDisplay::Paint_Pending() {
    if (!any_pending_) return;
    const std::array<Span, SCREEN_MAX_ROWS> spans = pending_;
    Forget_Pending();
    if (image_.isNull()) return;
    QPainter painter;
    Open_Painter(painter);
    const int page = pages_.Active_Page();
    // With measured widths a change moves the cells behind it: the row's band again, as a
    // whole repaint draws it.
    const bool band = Measured() && !Over_Picture();
    const COLORREF fill = Fill_Colour();
    const CellGrid grid = pages_.Grid();
    ScreenCell cells[SCREEN_MAX_COLS];
    for (int r = 0; r < Rows(); ++r) {
        const Span span = spans[static_cast<size_t>(r)];
        if (span.end == 0 || !pages_.Copy_Row(page, r, cells)) continue;
        if (band) {
            painter.fillRect(QRect(-grid.offset.x, grid.Row_Y(r), image_.width(), cell_height_),
                             Q(fill));
            filled_ = true;
            filled_colour_ = fill;
            Draw_Cells(painter, grid, r, 0, cells, Cols(), false);
            filled_ = false;
            continue;
        }
        int first = std::min(span.first, Cols());
        int end = std::min(span.end, Cols());
        // Over what was drawn into the image (an item, an outline, a crosshair) only the cells
        // written are painted again, both halves of a double-width character cut by them: the
        // cells beside keep what lies over them.
        if (image_extras_) {
            if (first > 0 && cells[first - 1].double_byte != 0) --first;
            if (end < Cols() && cells[end].double_byte != 0) ++end;
            if (first < end) Draw_Cells(painter, grid, r, first, cells + first, end - first, false);
            continue;
        }
        // The pixels that may have changed: the span's cells and, where a glyph drawn in them
        // reached out, a cell's width on each side (the margin too), as the view is told.
        const int beside = span.reach ? cell_width_ : 0;
        int left = grid.Column_X(first) - beside;
        int right = grid.Column_X(end) + beside;
        if (span.reach) {
            first = std::max(first - 1, 0);
            end = std::min(end + 1, Cols());
        }
        // Both halves of a double-width character cut by them.
        if (first > 0 && cells[first - 1].double_byte != 0) --first;
        if (end < Cols() && cells[end].double_byte != 0) ++end;
        if (first >= end) continue;
        left = std::min(left, grid.Column_X(first));
        right = std::max(right, grid.Column_X(end));
        // A neighbour whose glyph reaches into them is drawn with them; all is clipped to
        // their columns, so no glyph's ink is laid twice over the pixels beside. (Ink above or
        // below the row is drawn as a whole repaint draws it.)
        int draw_first = first;
        int draw_end = end;
        Take_Reaching_Neighbours(cells, &draw_first, &draw_end);
        const int y = grid.Row_Y(r);
        painter.setClipRect(QRect(left, -grid.offset.y, right - left, image_.height()));
        // What is in the fill colour is filled before any run is drawn, as a whole repaint
        // fills the image, so a neighbour's glyph lies over it as it does there.
        const int cells_left = grid.Column_X(0);
        const int cells_right = grid.Column_X(Cols());
        if (left < cells_left)
            painter.fillRect(QRect(left, y, cells_left - left, cell_height_), Q(fill));
        if (right > cells_right)
            painter.fillRect(QRect(cells_right, y, right - cells_right, cell_height_), Q(fill));
        Fill_Cells_Of(painter, grid, r, cells, first, end, fill);
        filled_ = true;
        filled_colour_ = fill;
        Draw_Cells(painter, grid, r, draw_first, cells + draw_first, draw_end - draw_first, false);
        filled_ = false;
    }
}

void CDisplay::Take_Reaching_Neighbours(const ScreenCell* cells, int* first, int* end) {
    if (*first > 0 && Glyph_Reaches_Out(cells[*first - 1])) --*first;
    if (*end < Cols() && Glyph_Reaches_Out(cells[*end])) ++*end;
    if (*first > 0 && Continuation(cells[*first])) --*first;
    if (*end < Cols() && Continuation(cells[*end])) ++*end;
}

void CDisplay::Fill_Cells_Of(QPainter& painter, const CellGrid& grid, int row,
                             const ScreenCell* cells, int first, int end, COLORREF colour) {
    for (int c = first; c < end;) {
        int e = c;
        while (e < end && cells[e].background == colour)
            ++e;
        if (e > c) {
            const int x = grid.Column_X(c);
            painter.fillRect(QRect(x, grid.Row_Y(row), grid.Column_X(e) - x, cell_height_),
                             Q(colour));
        }
        c = e + 1;
    }
}

int CDisplay::Column_X(int row, int column) const {
    if (double_wide_detect_ != 1 && double_wide_detect_ != 2) return pages_.Column_X(column);
    const int page = pages_.Active_Page();
    const QFontMetrics metrics(screen_font_);
    QString text;
    int x = pages_.Margin();
    for (int c = 0; c < std::min(column, SCREEN_MAX_COLS); ++c) {
        const ScreenCell cell = pages_.Cell(page, row, c);
        if (Continuation(cell)) continue;
        if (double_wide_detect_ == 1)
            x += metrics.horizontalAdvance(Glyph(cell.character));
        else
            text.append(Glyph(cell.character));
    }
    return double_wide_detect_ == 1 ? x : x + metrics.horizontalAdvance(text);
}

void CDisplay::Draw_Cells(QPainter& painter, int row, int column, const ScreenCell* cells,
                          int count, bool transparent) {
    Draw_Cells(painter, pages_.Grid(), row, column, cells, count, transparent);
}

void CDisplay::Draw_Cells(QPainter& painter, const CellGrid& grid, int row, int column,
                          const ScreenCell* cells, int count, bool transparent) {
    const bool fixed = double_wide_detect_ != 1 && double_wide_detect_ != 2;
    const int x0 = fixed ? grid.Column_X(column) : 0;
    const int y = grid.Row_Y(row);
    int start = 0;
    while (start < count) {
        int end = start + 1;
        while (end < count && Same_Style(cells[end], cells[start]))
            ++end;
        const int x = fixed ? x0 + start * cell_width_ : Column_X(row, column + start);
        Draw_Run(painter, x, y, cells + start, end - start, transparent);
        start = end;
    }
}

void CDisplay::Draw_Run(QPainter& painter, int x, int y, const ScreenCell* cells, int count,
                        bool transparent) {
    const ScreenCell& style = cells[0];
    if (!transparent && !(filled_ && style.background == filled_colour_))
        painter.fillRect(QRect(x, y, count * cell_width_, cell_height_), Q(style.background));
    const StyleFont& sf = Select_Style_Font(style.mark);
    const auto blank = [&cells](int i) {
        return cells[i].character <= First_Printable && !Continuation(cells[i]);
    };
    // Blanks need no glyphs, unless they carry an underline.
    int first = 0;
    int last = count - 1;
    if ((style.mark & MARK_UNDERLINE) == 0 && double_wide_detect_ != 2) {
        while (first < count && (blank(first) || Continuation(cells[first])))
            ++first;
        while (last >= first && blank(last))
            --last;
        if (first > last) return;
    }
    painter.setPen(Run_Pen(style.foreground));
    const int baseline = y + sf.ascent;

    // A plain run of a fixed-pitch font goes out in one call.
    bool one_call = sf.fixed && double_wide_detect_ == 0;
    for (int i = first; i <= last && one_call; ++i) {
        const char16_t c = cells[i].character;
        if (cells[i].double_byte != 0 || (c > Last_Ascii && !sf.metrics.inFont(QChar(c))))
            one_call = false;
    }
    if (one_call && Draw_Glyphs(painter, selected_style_, x, baseline, cells, first, last)) return;
    // Glyph runs carry their own font; text is laid out in the painter's.
    painter.setFont(sf.font);
    if (one_call || double_wide_detect_ == 2) {
        QString text;
        text.reserve(last - first + 1);
        for (int i = first; i <= last; ++i) {
            if (!Continuation(cells[i])) text.append(Glyph(cells[i].character));
        }
        if (double_wide_detect_ == 2) {
            QFont font = sf.font;
            font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
            painter.setFont(font);
        }
        painter.drawText(QPoint(x + first * cell_width_, baseline), text);
        return;
    }
    int cx = x;
    for (int i = 0; i <= last; ++i) {
        const ScreenCell& cell = cells[i];
        if (Continuation(cell)) {
            if (double_wide_detect_ == 0) cx += cell_width_;
            continue;
        }
        if (i >= first && cell.character >= First_Printable) {
            painter.drawText(QPoint(cx, baseline), QString(QChar(cell.character)));
        }
        cx += double_wide_detect_ == 1 ? sf.metrics.horizontalAdvance(Glyph(cell.character))
                                       : cell_width_;
    }
}

const QPen& CDisplay::Run_Pen(COLORREF colour) {
    const auto held = run_pens_.find(colour);
    if (held != run_pens_.end()) return held->second;
    if (run_pens_.size() >= Run_Pens_Held) run_pens_.clear();
    return run_pens_.emplace(colour, QPen(Q(colour))).first->second;
}

bool CDisplay::Draw_Glyphs(QPainter& painter, int style, int x, int baseline,
                           const ScreenCell* cells, int first, int last) {
    StyleFont& sf = style_fonts_[static_cast<size_t>(style)];
    if (sf.font.strikeOut()) return false;
    if (!sf.raw.isValid()) {
        sf.raw = QRawFont::fromFont(sf.font);
        if (!sf.raw.isValid()) return false;
    }
    quint32 glyphs[SCREEN_MAX_COLS];
    QPointF positions[SCREEN_MAX_COLS];
    int n = 0;
    for (int i = first; i <= last; ++i) {
        const char16_t c = cells[i].character;
        if (c <= First_Printable) continue;  // a blank draws nothing
        if (c > Last_Ascii) return false;
        quint32& glyph = sf.glyphs[c];
        if (glyph == 0) {
            const QList<quint32> found = sf.raw.glyphIndexesForString(QString(QChar(c)));
            if (found.size() != 1 || found[0] == 0) return false;
            glyph = found[0];
        }
        glyphs[n] = glyph;
        positions[n] = QPointF(x + i * cell_width_, baseline);
        ++n;
    }
    if (n > 0) {
        QGlyphRun run;
        run.setRawFont(sf.raw);
        run.setRawData(glyphs, positions, n);
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    if (sf.font.underline())
        Draw_Underline(painter, sf, x + first * cell_width_, baseline, last - first + 1);
    return true;
}

// The line the text layout draws under a run of count characters, after the glyphs: as long
// as the laid-out text, at the font's underline position kept within its descent, as thick as
// the font says.
void CDisplay::Draw_Underline(QPainter& painter, StyleFont& sf, int x, int baseline, int count) {
    qreal& width = sf.line_widths[static_cast<size_t>(count)];
    if (width < 0 || sf.line_thickness == 0) {
        const QFontMetricsF metrics(sf.font);
        if (width < 0) width = metrics.horizontalAdvance(QString(count, QChar(u'M')));
        const qreal position = metrics.underlinePos();
        sf.line_offset = std::ceil(position) + 0.5;
        if (position <= metrics.descent())
            sf.line_offset = std::min(sf.line_offset, metrics.descent() - 0.5);
        sf.line_thickness = metrics.lineWidth();
    }
    const QPen before = painter.pen();
    QPen pen = before;
    pen.setStyle(Qt::SolidLine);
    pen.setWidthF(sf.line_thickness);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    const qreal y = baseline + sf.line_offset;
    painter.drawLine(QLineF(x, y, std::floor(x + width), y));
    painter.setPen(before);
}

void CDisplay::Draw_Row(QPainter& painter, const CellGrid& grid, int row, bool transparent) {
    ScreenCell cells[SCREEN_MAX_COLS];
    if (!pages_.Copy_Row(pages_.Active_Page(), row, cells)) return;
    Draw_Cells(painter, grid, row, 0, cells, Cols(), transparent);
}

void CDisplay::Draw_Box_Outline(QPainter& painter, const DisplayRect& area, COLORREF colour) {
    const int row = static_cast<int>(area.top);
    const int left = Column_X(row, static_cast<int>(area.left));
    const int right = Column_X(row, static_cast<int>(area.right));
    const int top = pages_.Row_Y(row);
    const int bottom = pages_.Row_Y(static_cast<int>(area.bottom));
    painter.setPen(QPen(Q(colour), 1));
    painter.setBrush(Qt::NoBrush);
    // A 1-pixel outline of a w x h rectangle covers columns left..left + w.
    painter.drawRect(QRect(left, top, right - left, bottom - top));
}

void CDisplay::Write_Box_Title() {
    const BoxState box = pages_.Box();
    if (box.title.empty() || Rows() < 2) return;
    const int length = static_cast<int>(box.title.size());
    const int column = length < Cols() ? (Cols() - length) / 2 : 0;
    std::u16string units;
    for (char c : box.title)
        units.push_back(static_cast<unsigned char>(c));
    // Left where it is: a repaint must not move the host's cursor.
    Write_Text(1, static_cast<uint32_t>(column), length, units.data(), Title_Attribute,
               TEXT_TYPE_STAY, static_cast<uint8_t>(Display_Get_Bold_Adjust()));
}

// ---- Drawing ----

void CDisplay::Paint_Screen() {
    if (!layout_done_) return;
    dirty_ = false;
    if (image_.isNull()) return;
    const ScreenInputs inputs = pages_.Inputs();
    if (!Connected() && Client_In_Session_States() == 0 && !inputs.tftp_busy()) {
        Paint_Offline_Screen();
        return;
    }
    pages_.Restart_Blink_Timer(0);
    const bool host_shown = pages_.Host_Screen_Shown();
    const bool picture = host_shown && inputs.background_image();
    const COLORREF fill = Fill_Colour();
    // What is drawn over the cells below says so again.
    image_extras_ = picture;
    whole_fill_ = fill;
    // The fill covers the changed cells; over a picture they are drawn first, as written.
    if (picture)
        Paint_Pending();
    else
        Forget_Pending();
    {
        QPainter painter(&image_);
        if (!picture) painter.fillRect(image_.rect(), Q(fill));
        if (picture && gui_layer_ != nullptr) gui_layer_->Paint_Background(painter, image_.rect());
        const CellGrid grid = pages_.Grid();
        painter.translate(grid.offset.x, grid.offset.y);
        // Runs in the fill colour are already painted.
        filled_ = !picture;
        filled_colour_ = fill;
        for (int r = 0; r < Rows(); ++r)
            Draw_Row(painter, grid, r, picture);
        filled_ = false;
        const BoxState box = pages_.Box();
        if (box.shown) {
            image_extras_ = true;
            Draw_Box_Outline(painter, box.area, pages_.Default_Foreground());
        }
    }
    if (pages_.Any_Blinking()) pages_.Restart_Blink_Timer(1);
    Hide_Labels();
    Write_Box_Title();
    Paint_Pending();
    if (gui_layer_ != nullptr) gui_layer_->Paint_Over();
    Update_Whole_View();
}

// ---- Painting the view from the pages ----

bool CDisplay::Paints_From_Pages() const {
    // With nothing pending the image is current, and a copy of it costs less than drawing.
    return any_pending_ && layout_done_ && !dirty_ && !image_extras_ && !image_.isNull() &&
           double_wide_detect_ == 0 && Connected() && !pages_.Any_Blinking() &&
           Fill_Colour() == whole_fill_;
}

void CDisplay::Paint_From_Pages(QPainter& painter, const QRegion& region) {
    Prefetch_Region(painter, region);
    const CellGrid grid = pages_.Grid();
    const Point offset = grid.offset;
    const int page = pages_.Active_Page();
    const QColor fill = Q(whole_fill_);
    const int left = offset.x + grid.Column_X(0);
    const QRect cells_area(left, offset.y, grid.Column_X(Cols()) - grid.Column_X(0),
                           grid.Row_Y(Rows()));
    // What lies beyond the cells (the margin too) shows the fill, as after a whole repaint.
    if (!cells_area.contains(region.boundingRect())) {
        for (const QRect& beyond : region.subtracted(cells_area))
            painter.fillRect(beyond, fill);
    }
    // Each row's cells under the region.
    struct RowCells {
        int row;
        int first;
        int end;
    };
    std::vector<RowCells> spans;
    for (const QRect& rect : region.intersected(cells_area)) {
        const int first = (rect.left() - left) / cell_width_;
        const int end = std::min(Cols(), (rect.right() - left) / cell_width_ + 1);
        const int top = (rect.top() - offset.y) / cell_height_;
        const int bottom = std::min(Rows() - 1, (rect.bottom() - offset.y) / cell_height_);
        for (int r = top; r <= bottom; ++r)
            spans.push_back(RowCells{r, first, end});
    }
    const auto by_place = [](const RowCells& a, const RowCells& b) {
        return a.row != b.row ? a.row < b.row : a.first < b.first;
    };
    std::sort(spans.begin(), spans.end(), by_place);
    painter.save();
    painter.translate(offset.x, offset.y);
    filled_ = true;
    filled_colour_ = whole_fill_;
    ScreenCell cells[SCREEN_MAX_COLS];
    for (auto row_begin = spans.begin(); row_begin != spans.end();) {
        const int row = row_begin->row;
        const auto row_end =
            std::find_if(row_begin, spans.end(), [row](const RowCells& s) { return s.row != row; });
        if (!pages_.Copy_Row(page, row, cells)) {
            row_begin = row_end;
            continue;
        }
        // A neighbour whose glyph reaches into a span is drawn with it, and both halves of a
        // double-width character cut by a span.
        for (auto s = row_begin; s != row_end; ++s)
            Take_Reaching_Neighbours(cells, &s->first, &s->end);
        std::sort(row_begin, row_end, by_place);
        // Spans that meet are drawn as one, so no glyph is drawn twice over the region.
        for (auto s = row_begin; s != row_end;) {
            RowCells span = *s++;
            while (s != row_end && s->first <= span.end)
                span.end = std::max(span.end, (s++)->end);
            // The cells in the fill colour are filled before any run is drawn, as a whole
            // repaint fills the screen; runs in another colour fill their own cells. So each
            // pixel is filled once.
            Fill_Cells_Of(painter, grid, row, cells, span.first, span.end, whole_fill_);
            Draw_Cells(painter, grid, row, span.first, cells + span.first, span.end - span.first,
                       false);
        }
        row_begin = row_end;
    }
    filled_ = false;
    painter.restore();
}

void CDisplay::Erase_Background() {
    if (image_.isNull()) return;
    COLORREF fill = pages_.Default_Background();
    if (!Connected())
        fill = Offline_Grey;
    else if (Colors_Loaded())
        fill = Color_Table_Snapshot()[0].background;
    Forget_Pending();
    image_.fill(Q(fill));
    image_extras_ = true;
    Update_Whole_View();
}

void CDisplay::Reset_To_Offline(bool draw) {
    if (pages_.Inputs().offline_hold() || Client_Get_State() == CLIENT_SELECT_HOST) return;
    Show_Caret(false);
    pages_.Set_Default_Colors(Black, White);
    Clear_Page(0, !Connected());
    if (!Connected() && draw) Paint_Offline_Screen();
}

void CDisplay::Redraw_Cells() {
    const std::vector<BlinkCell> cells = pages_.Blink_Step();
    if (cells.empty() || image_.isNull()) return;
    QPainter painter;
    Begin(painter);
    image_extras_ = true;
    for (const BlinkCell& b : cells) {
        ScreenCell pair[2] = {b.cell, b.cell};
        int count = 1;
        if (b.cell.double_byte != 0 && b.column + 1 < Cols()) {
            pair[1].character = u'\0';
            count = 2;
        }
        Draw_Cells(painter, b.row, b.column, pair, count, b.transparent);
        Update_View(Cells_Area(b.row, b.column, b.column + count));
    }
}

void CDisplay::Draw_Corner_Indicator(bool draw) {
    int column = 0;
    int length = 0;
    if (!pages_.Corner_Indicator(&column, &length) || !draw) return;
    Mark_Cells(Rows() - 1, column, column + length);
}

void CDisplay::Invalidate_Page(int page) {
    if (page < 0 || page >= SCREEN_PAGE_COUNT || !layout_done_) return;
    Invalidate();
}
