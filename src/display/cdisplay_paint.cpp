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
#include "network/tftp_daemon.h"

namespace {

using cdisplay_internal::Black;
using cdisplay_internal::Continuation;
using cdisplay_internal::Last_Ascii;
using cdisplay_internal::Network_Holds_Screen;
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

void CDisplay::Mark_Cells(int row, int first, int end, bool reach, bool rows) {
    if (image_.isNull() || row < 0 || row >= Rows()) return;
    first = std::clamp(first, 0, Cols());
    end = std::clamp(end, first, Cols());
    if (first == end) return;
    // A struck-out font draws its line through the blanks between a run's glyphs: a change
    // anywhere in the row may draw or take that line over cells that did not change.
    if (screen_font_.strikeOut() && !image_extras_) {
        first = 0;
        end = Cols();
    }
    Span& span = pending_[static_cast<size_t>(row)];
    if (span.end == 0) {
        span = Span{first, end, reach, rows};
    } else {
        span.first = std::min(span.first, first);
        span.end = std::max(span.end, end);
        span.reach = span.reach || reach;
        span.rows = span.rows || rows;
    }
    any_pending_ = true;
    // After an invalidation the view shows everything anyway.
    if (!dirty_ || !layout_done_) {
        const QRect area = Cells_Area(row, first, end, reach);
        Update_View(rows ? area.adjusted(0, -cell_height_, 0, cell_height_) : area);
    }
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
    const CellGrid grid = pages_.Grid();
    const COLORREF fill = Fill_Colour();
    // With measured widths a change moves the cells behind it: the row's band again, as a
    // whole repaint draws it. Over what was drawn into the image (an item, an outline, a
    // crosshair) only the cells written are painted again, both halves of a double-width
    // character cut by them: the cells beside keep what lies over them.
    const bool band = Measured() && !Over_Picture();
    if (band && !image_extras_) {
        // The bands, and those above and below where a glyph passed its row, filled first;
        // then every row whose ink may reach them, in order, clipped to them.
        QPainter painter;
        Open_Painter(painter);
        QRegion bands;
        int first_row = Rows();
        int last_row = -1;
        for (int r = 0; r < Rows(); ++r) {
            const Span span = spans[static_cast<size_t>(r)];
            if (span.end == 0) continue;
            // The rows beside may be the margin.
            const int beside = span.rows ? 1 : 0;
            bands += QRect(-grid.offset.x, grid.Row_Y(r) - beside * cell_height_, image_.width(),
                           (1 + 2 * beside) * cell_height_);
            first_row = std::min(first_row, r - beside);
            last_row = std::max(last_row, r + beside);
        }
        if (last_row < 0) return;
        painter.setClipRegion(bands);
        for (const QRect& area : bands)
            painter.fillRect(area, Q(fill));
        const int page = pages_.Active_Page();
        ScreenCell cells[SCREEN_MAX_COLS];
        filled_ = true;
        filled_colour_ = fill;
        for (int r = std::max(first_row - 1, 0); r <= std::min(last_row + 1, Rows() - 1); ++r) {
            if (pages_.Copy_Row_Shown(page, r, cells))
                Draw_Cells(painter, grid, r, 0, cells, Cols(), false);
        }
        filled_ = false;
        return;
    }
    if (band || image_extras_) {
        QPainter painter;
        Open_Painter(painter);
        const int page = pages_.Active_Page();
        ScreenCell cells[SCREEN_MAX_COLS];
        for (int r = 0; r < Rows(); ++r) {
            const Span span = spans[static_cast<size_t>(r)];
            if (span.end == 0 || !pages_.Copy_Row_Shown(page, r, cells)) continue;
            if (band) {
                // Over what was drawn into the image, the row's band alone.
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
            if (first > 0 && cells[first - 1].double_byte != 0) --first;
            if (end < Cols() && cells[end].double_byte != 0) ++end;
            if (first < end) Draw_Cells(painter, grid, r, first, cells + first, end - first, false);
        }
        return;
    }
    // The pixels that may have changed, as the view is told: each span's cells and, where a
    // glyph drawn in them reached out, a cell's width on each side (the margin too) and the
    // rows above and below.
    QRegion region;
    for (int r = 0; r < Rows(); ++r) {
        const Span span = spans[static_cast<size_t>(r)];
        if (span.end == 0) continue;
        const QRect area = Cells_Area(r, span.first, std::min(span.end, Cols()), span.reach);
        region += span.rows ? area.adjusted(0, -cell_height_, 0, cell_height_) : area;
    }
    region &= image_.rect();
    if (region.isEmpty()) return;
    QPainter painter(&image_);
    painter.setClipRegion(region);
    Paint_Cells(painter, region, fill);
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

    // A plain run of a fixed-pitch font goes out in one call. A character that does not
    // advance one cell (none, as a zero-width space or a combining mark; two, as a full-width
    // letter) would move the rest of the run off its cells: such a run is drawn cell by cell.
    bool one_call = sf.fixed && double_wide_detect_ == 0;
    for (int i = first; i <= last && one_call; ++i) {
        const char16_t c = cells[i].character;
        if (cells[i].double_byte != 0 ||
            (c > Last_Ascii && (!sf.metrics.inFont(QChar(c)) ||
                                sf.metrics.horizontalAdvance(QChar(c)) != cell_width_)))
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
    // An underlined control character shows its line, as it does in a run laid out whole.
    const bool underlined = (style.mark & MARK_UNDERLINE) != 0;
    int cx = x;
    for (int i = 0; i <= last; ++i) {
        const ScreenCell& cell = cells[i];
        if (Continuation(cell)) {
            if (double_wide_detect_ == 0) cx += cell_width_;
            continue;
        }
        if (i >= first && (cell.character >= First_Printable || underlined))
            painter.drawText(QPoint(cx, baseline), QString(Glyph(cell.character)));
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
    if (!pages_.Copy_Row_Shown(pages_.Active_Page(), row, cells)) return;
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
    if (!Connected() && Client_In_Session_States() == 0 && Tftpd_Busy() == 0) {
        Paint_Offline_Screen();
        return;
    }
    pages_.Restart_Blink_Timer(0);
    const bool picture = pages_.Over_Picture();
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
    Paint_Cells(painter, region, whole_fill_);
}

void CDisplay::Paint_Cells(QPainter& painter, const QRegion& region, COLORREF fill_colour) {
    const CellGrid grid = pages_.Grid();
    const Point offset = grid.offset;
    const int page = pages_.Active_Page();
    const QColor fill = Q(fill_colour);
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
    if (spans.empty()) return;
    const auto by_place = [](const RowCells& a, const RowCells& b) {
        return a.row != b.row ? a.row < b.row : a.first < b.first;
    };
    std::sort(spans.begin(), spans.end(), by_place);
    // The rows read: those under the region and one on each side.
    const int first_row = std::max(spans.front().row - 1, 0);
    const int last_row = std::min(spans.back().row + 1, Rows() - 1);
    for (int r = first_row; r <= last_row; ++r) {
        if (!pages_.Copy_Row_Shown(page, r, Row_Cells(r)))
            std::fill_n(Row_Cells(r), Cols(), ScreenCell{});
    }
    // Spans that meet are drawn as one, so no glyph is drawn twice over the region.
    const auto merge = [](std::vector<RowCells>& list) {
        std::vector<RowCells> merged;
        for (const RowCells& s : list) {
            if (!merged.empty() && merged.back().row == s.row && s.first <= merged.back().end)
                merged.back().end = std::max(merged.back().end, s.end);
            else
                merged.push_back(s);
        }
        list.swap(merged);
    };
    merge(spans);
    // What is drawn: each span's cells with a neighbour whose glyph reaches into them, and the
    // cells beside them in the rows above and below where a glyph there passes its row.
    std::vector<RowCells> drawn;
    for (const RowCells& s : spans) {
        RowCells own = s;
        Take_Reaching_Neighbours(Row_Cells(s.row), &own.first, &own.end);
        drawn.push_back(own);
        for (const int r : {s.row - 1, s.row + 1}) {
            if (r < 0 || r >= Rows()) continue;
            RowCells beside{r, std::max(s.first - 1, 0), std::min(s.end + 1, Cols())};
            const ScreenCell* cells = Row_Cells(r);
            bool leaves = false;
            for (int c = beside.first; c < beside.end && !leaves; ++c)
                leaves = Glyph_Leaves_Row(cells[c]);
            if (!leaves) continue;
            Take_Reaching_Neighbours(cells, &beside.first, &beside.end);
            drawn.push_back(beside);
        }
    }
    std::sort(drawn.begin(), drawn.end(), by_place);
    merge(drawn);
    painter.save();
    painter.translate(offset.x, offset.y);
    // The cells in the fill colour are filled before any run is drawn, as a whole repaint
    // fills the screen; runs in another colour fill their own cells. So each pixel is filled
    // once, and a glyph of the row above or beside lies over the fill as it does there.
    for (const RowCells& s : spans)
        Fill_Cells_Of(painter, grid, s.row, Row_Cells(s.row), s.first, s.end, fill_colour);
    filled_ = true;
    filled_colour_ = fill_colour;
    for (const RowCells& s : drawn) {
        Draw_Cells(painter, grid, s.row, s.first, Row_Cells(s.row) + s.first, s.end - s.first,
                   false);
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
    if (Network_Holds_Screen() || Client_Get_State() == CLIENT_SELECT_HOST) return;
    Show_Caret(false);
    pages_.Set_Default_Colors(Black, White);
    Clear_Page(0, !Connected());
    if (!Connected() && draw) Paint_Offline_Screen();
}

void CDisplay::Mark_Blink_Cell(int row, int column, const ScreenCell& cell) {
    const int end = cell.double_byte != 0 ? column + 2 : column + 1;
    Mark_Cells(row, column, end, Glyph_Reaches_Out(cell), Glyph_Leaves_Row(cell));
}

void CDisplay::Redraw_Cells() {
    const std::vector<BlinkCell> cells = pages_.Blink_Step();
    if (cells.empty() || image_.isNull()) return;
    if (!cells.front().transparent) {
        // The rows are read as the new phase shows them: the cells change as a write changes
        // them, the glyphs reaching into or out of them painted as a whole repaint lays them.
        for (const BlinkCell& b : cells)
            Mark_Blink_Cell(b.row, b.column, b.held);
        return;
    }
    // Over a picture each cell is drawn over it alone.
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
