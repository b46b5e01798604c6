/*
 * Keeps an off-screen image of the host screen in step with the page store, which owns the cells,
 * the cursor, the colours and the geometry. Messages arrive in Apply_Display_Msg, each change goes
 * to the store first, and the store's answer decides what is painted. A small change marks its
 * cells for the next paint, a larger one invalidates the whole screen, and boxes and page clears
 * also draw on the image at once. Whatever draws on the image outside the cells must set
 * image_extras_, or later writes would skip cells that did not change and leave that drawing
 * standing. The image is null while the window has no area, so drawing is guarded by that test.
 */
#include "display/cdisplay.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <memory>

#include "basecode/config_load.h"
#include "basecode/screen_state.h"
#include "display/cautofont_qt.h"
#include "display/cdisplay_internal.h"
#include "display/display_msg_apply.h"
#include "platform/heap_memory.h"

namespace {

using cdisplay_internal::Black;
using cdisplay_internal::Q;
using cdisplay_internal::White;

// The screen size assumed when there is no primary screen.
constexpr int Fallback_Screen_Width = 640;
constexpr int Fallback_Screen_Height = 480;

}  // namespace

CDisplay::CDisplay(QWidget* view) : view_(view) {
    Font_Read_Screen_Dpi();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize pixels =
        screen != nullptr ? screen->size() : QSize(Fallback_Screen_Width, Fallback_Screen_Height);
    const SizeRecord initial = Display_Initial_Size(pixels.width(), pixels.height());
    pages_.Set_Size(initial.rows, initial.cols);
    // The fitted size starts out equal to the initial one.
    initial_rows_ = fitted_rows_ = initial.rows;
    initial_cols_ = fitted_cols_ = initial.cols;
    const auto config = Config_Working();
    const bool colour = Check_Colour_Capable() != 0;
    pages_.Set_Colour_Capable(colour);
    if (colour)
        pages_.Set_Default_Colors(White, Black);
    else
        pages_.Set_Default_Colors(Black, White);
    // The low 24 bits are the colour and the top byte is dropped. A result of 0 turns the
    // crosshair off, as Set_Cursor tests for it.
    crosshair_colour_ = static_cast<COLORREF>(config->crosshairs_ruler) & 0xFFFFFF;
    double_wide_detect_ = config->double_wide_detect;
    Set_Screen_Font(CAutoFont());
    if (view_ != nullptr) Set_Client_Size(view_->width(), view_->height());
    // The engine reads cells through the screen services.
    Set_Screen_Services(&pages_);
}

CDisplay::~CDisplay() {
    // Withdrawn only while these pages are still the registered ones, so a display that goes late
    // does not unregister its successor.
    if (&Screen_Services() == &pages_) Set_Screen_Services(nullptr);
}

// ---- Geometry ----

void CDisplay::Set_Screen_Font(const CAutoFont& font) {
    // A record out of range (a damaged profile) is kept as it is drawn.
    screen_logfont_ = Font_Usable_Logfont(font.Get_Logfont());
    screen_font_ = Font_From_Logfont(screen_logfont_);
    const QFontMetrics metrics(screen_font_);
    // The width of M sets the cell width for every style. At least 1, so that no font yields an
    // empty cell.
    cell_width_ = std::max(1, metrics.horizontalAdvance(QStringLiteral("M")));
    cell_height_ = std::max(1, metrics.height());
    // Each style's font is made when text first takes it: a screen seldom uses them all.
    style_ready_.fill(false);
    // No style has the number -1, so a selection made with the former font does not pass for a
    // current one.
    selected_style_ = -1;
    Display_Set_Cell_Size(cell_width_, cell_height_);
    // Read, changed and written back whole, so that the fit flags and offsets from Set_Fit survive
    // a change of font.
    ScreenGeometry g = pages_.Geometry();
    g.cell_width = cell_width_;
    g.cell_height = cell_height_;
    pages_.Set_Geometry(g);
    Set_Caret_Size(cell_width_, cell_height_, 0);
    Invalidate();
}

const CDisplay::StyleFont& CDisplay::Style_Font(int style) {
    // The style is a set of bits and also the slot number: 1 is italic, 2 bold and 4 underline, so
    // 5 is italic with underline. It must lie within the style arrays, as it is not checked here.
    const auto i = static_cast<size_t>(style);
    if (!style_ready_[i]) {
        QFont f = screen_font_;
        f.setItalic((style & 1) != 0);
        // Set either way, so the screen font's own weight does not carry over into the plain
        // styles.
        f.setWeight((style & 2) != 0 ? QFont::Bold : QFont::Normal);
        f.setUnderline((style & 4) != 0);
        // Every glyph of a run advances exactly one cell.
        const qreal advance = QFontMetricsF(f).horizontalAdvance(QChar(u'M'));
        // With a cell of 10 and a bold M of 10.6 the spacing is -0.6, which brings the advance
        // back to 10. The advance has to be measured before the spacing is set, or it would
        // include it.
        f.setLetterSpacing(QFont::AbsoluteSpacing, cell_width_ - advance);
        style_fonts_[i].font = f;
        style_fonts_[i].ascent = QFontMetrics(f).ascent();
        style_fonts_[i].fixed = QFontInfo(f).fixedPitch();
        style_fonts_[i].metrics = QFontMetrics(f);
        // All that was measured from the slot's former font goes with it and is worked out afresh
        // for the new one.
        style_fonts_[i].measured.reset();
        style_fonts_[i].reaching.reset();
        style_fonts_[i].leaving.reset();
        style_fonts_[i].others_leaving.clear();
        style_fonts_[i].line_leaves = -1;
        style_fonts_[i].raw = QRawFont();
        style_fonts_[i].glyphs.fill(0);
        style_fonts_[i].line_widths.fill(-1);
        style_fonts_[i].line_thickness = 0;
        style_ready_[i] = true;
    }
    return style_fonts_[i];
}

void CDisplay::Set_Screen_Size(int rows, int cols) {
    const SizeRecord size = Display_Clamp_Size(rows, cols);
    pages_.Set_Size(size.rows, size.cols);
    // The engine counts rows and columns from 0, so 24 rows make 23 the last. The clamped size is
    // used, so engine and pages agree.
    Screen_Set_Last_Row(size.rows - 1);
    Screen_Set_Last_Col(size.cols - 1);
    Invalidate();
}

void CDisplay::Set_Fit(bool fit_to_window, bool window_resize, int x_offset, int y_offset) {
    ScreenGeometry g = pages_.Geometry();
    g.fit_to_window = fit_to_window;
    g.window_resize = window_resize;
    g.x_offset = x_offset;
    g.y_offset = y_offset;
    pages_.Set_Geometry(g);
    Invalidate();
}

namespace {

void Release_Pixels(void* pixels) {
    // Each image made over the shared buffer owns one heap-held reference to it, and this drops
    // that reference. The memory itself goes with its last holder.
    delete static_cast<std::shared_ptr<uchar[]>*>(pixels);
}

}  // namespace

void CDisplay::Set_Client_Size(int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    // The same size keeps the image and all that is drawn on it.
    if (!image_.isNull() && image_.width() == width && image_.height() == height) return;
    if (width == 0 || height == 0) {
        // The buffer stays in pixels_, so a window that gets its area back can use it again.
        image_ = QImage();
        Invalidate();
        return;
    }
    // The window is laid out several times as it comes up: the image keeps its memory while
    // the size fits it, so each size costs no fresh pages. A copy of the image someone still
    // holds keeps its own pixels.
    const size_t stride = static_cast<size_t>(width) * 4;
    const size_t bytes = stride * static_cast<size_t>(height);
    // Not detached means that another QImage shares these pixels; drawing a new size into the same
    // buffer would change that copy under its holder.
    const bool shared = !image_.isNull() && !image_.isDetached();
    // A buffer of 2,000,000 bytes serves 900 by 500 (1,800,000 bytes) but not 400 by 300: 480,000
    // is under a quarter of it, so the large block is given up for a smaller one.
    if (!pixels_ || shared || bytes > pixel_bytes_ || bytes < pixel_bytes_ / 4) {
        image_ = QImage();
        pixels_ = Platform_Whole_Buffer(bytes);
        pixel_bytes_ = bytes;
    }
    image_ = QImage(pixels_.get(), width, height, static_cast<qsizetype>(stride),
                    QImage::Format_RGB32, Release_Pixels, new std::shared_ptr<uchar[]>(pixels_));
    // A buffer used again still holds the old pixels, laid out for another width.
    image_.fill(Q(pages_.Default_Background()));
    // The image no longer shows the stored cells, so even writes that change nothing must be
    // painted.
    image_extras_ = true;
    Invalidate();
}

void CDisplay::Set_Layout_Done(bool done) {
    layout_done_ = done;
    Invalidate();
}

void CDisplay::Set_Default_Colors(COLORREF foreground, COLORREF background) {
    pages_.Set_Default_Colors(foreground, background);
    Invalidate();
}

Point CDisplay::Point_To_Cell(Point pixel) const {
    return pages_.Point_To_Cell(pixel);
}

Point CDisplay::Cell_To_Point(Point cell) const {
    const Point offset = pages_.Drawing_Offset();
    // The cell's x is its column and y its row. The column edge is asked for with the row, so the
    // point follows that row's own edges.
    return Point{offset.x + Column_X(cell.y, cell.x), offset.y + pages_.Row_Y(cell.y)};
}

int CDisplay::Column_From_Point(int pixel_x, int row, int column) const {
    // Only modes 1 and 2 search the row's edges; in the others the column passed in is the answer.
    if (double_wide_detect_ != 1 && double_wide_detect_ != 2) return column;
    if (row < 1 || row > Rows()) return column;
    const int cols = std::min(Cols(), SCREEN_MAX_COLS);
    for (int c = 0; c < cols; ++c) {
        const int right = pages_.Drawing_Offset().x + Column_X(row - 1, c + 1);
        // Row and result count from 1. With right edges at 10, 20 and 30, pixel 15 passes the
        // first and stops at the second, giving 2; pixel 20 gives 2 as well. A pixel beyond the
        // last edge gets the column passed in.
        if (right >= pixel_x) return c + 1;
    }
    return column;
}

// ---- Messages ----

LRESULT CDisplay::Apply_Display_Msg(const DisplayMsg& msg) {
    // The shared handler has the first say, and what it takes is answered with 0. Below, only the
    // cursor and page queries return a packed result of their own.
    if (Display_Msg_Apply_Shared(*this, msg)) return 0;
    switch (msg.type) {
        case DISPLAY_MSG_CONNECTED:
            Set_Connected(msg.value != 0);
            break;
        case DISPLAY_MSG_TEXT: {
            char16_t units[DISPLAY_TEXT_MAX];
            const int count = Display_Msg_Text_Units(msg.text, units, DISPLAY_TEXT_MAX);
            Write_Text(msg.text.row, msg.text.column, count, units, msg.text.attribute,
                       msg.text.text_type, msg.text.mark);
            break;
        }
        case DISPLAY_MSG_SET_CURSOR:
            Set_Cursor(static_cast<int32_t>(msg.cursor.column),
                       static_cast<int32_t>(msg.cursor.row), msg.cursor.notify != 0,
                       msg.cursor.draw != 0, 0);
            break;
        case DISPLAY_MSG_GET_CURSOR: {
            int column = 0;
            int row = 0;
            Get_Cursor(&column, &row, false);
            return Display_Result_Cursor(column, row);
        }
        case DISPLAY_MSG_SCROLL_REGION:
            Scroll_Region(msg.scroll.top, msg.scroll.left, msg.scroll.bottom, msg.scroll.right,
                          msg.scroll.lines, msg.scroll.attribute);
            break;
        case DISPLAY_MSG_CARET:
            Show_Caret(msg.value != 0);
            break;
        case DISPLAY_MSG_GET_PAGE: {
            int page = 0;
            Get_Active_Page(&page);
            return Display_Result_Page(page);
        }
        default:  // scroll bars and the GUI layer are handled around the display
            break;
    }
    return 0;
}

void CDisplay::Set_Connected(bool connected) {
    // Set before the page is cleared, because Clear_Page sends its cursor message only while
    // connected.
    pages_.Set_Connected(connected);
    Forget_Scroll_Bars();
    Show_Splash_Bitmap();
    if (connected) {
        Clear_Page(0, true);
        Take_Scroll_Bar_Mode();
    }
    Invalidate();
}

int CDisplay::Write_Text(uint32_t row, uint32_t column, int count, const char16_t* text,
                         uint32_t attribute, uint32_t text_type, uint8_t mark) {
    // The row as drawn before: a glyph that reached out of its cell leaves ink beside it,
    // which goes only when that cell is painted again.
    ScreenCell before[SCREEN_MAX_COLS];
    // Copied before the write, which overwrites the cells. The unsigned comparison also turns away
    // a row that would be negative as an int.
    const bool had_before = !image_.isNull() && row < static_cast<uint32_t>(Rows()) &&
                            pages_.Copy_Row(pages_.Active_Page(), static_cast<int>(row), before);
    // Taken before the write too, since the write itself may restart the blink; the two phases are
    // compared below.
    const bool blink_hidden = (mark & MARK_BLINK) != 0 && pages_.Blink_Off_Phase();
    const WriteOutcome out =
        pages_.Write_Text(row, column, count, text, attribute, text_type, mark);
    if (!out.stored) return 0;
    // A blinking write starts the blink again in its shown phase: the cells hidden until now
    // show again.
    if (blink_hidden && !pages_.Blink_Off_Phase() && !image_.isNull() && !Over_Picture()) {
        ScreenCell cells[SCREEN_MAX_COLS];
        for (int r = 0; r < Rows(); ++r) {
            if (!pages_.Copy_Row(pages_.Active_Page(), r, cells)) continue;
            for (int c = 0; c < Cols(); ++c) {
                if ((cells[c].mark & MARK_BLINK) != 0) Mark_Blink_Cell(r, c, cells[c]);
            }
        }
    }
    // Drawn at the next paint, however many writes come before it; over a picture the cells
    // come with the whole screen, which paints the picture under them.
    if (out.cells > 0 && !image_.isNull()) {
        if (Over_Picture()) {
            Invalidate();
        } else {
            Select_Style_Font(mark);
            ScreenCell cells[SCREEN_MAX_COLS];
            // True only when the old and the new cells are both known and belong to the same row.
            // Otherwise the two cannot be compared.
            const bool copied = pages_.Copy_Row(pages_.Active_Page(), out.row, cells) &&
                                had_before && out.row == static_cast<int>(row);
            // Old and new glyphs are both asked, since either may have ink outside its cell: a
            // slanted letter replaced by a blank still leaves its overhang next door. Without both
            // copies the worst is assumed and the neighbours are marked as well.
            const auto mark_cells = [&](int first, int end) {
                bool reach = !copied;
                for (int c = first; c < end && !reach; ++c)
                    reach = Glyph_Reaches_Out(cells[c]) || Glyph_Reaches_Out(before[c]);
                bool rows = !copied;
                for (int c = first; c < end && !rows; ++c)
                    rows = Glyph_Leaves_Row(cells[c]) || Glyph_Leaves_Row(before[c]);
                Mark_Cells(out.row, first, end, reach, rows);
            };
            // Cells that did not change need no paint, unless something drawn over them since
            // (an item, an outline, a crosshair, a blink step) is to be painted over again.
            if (image_extras_) {
                mark_cells(out.column, out.column + out.cells);
            } else {
                for (int i = 0; i < out.changed_count; ++i) {
                    // Spans run from first up to but not including end: if only columns 7 and 8 of
                    // a write differ, the span is 7 to 9.
                    const CellSpan& span = out.changed[static_cast<size_t>(i)];
                    mark_cells(span.first, span.end);
                }
            }
        }
    }
    if (out.row == Rows() - 1) Draw_Corner_Indicator(true);
    // The cursor goes to the cell after the text: 3 cells from column 5 put it at 8. No crosshair
    // is drawn for this move.
    if (out.move_cursor) Set_Cursor(out.column + out.cells, out.row, false, false, 0);
    return 1;
}

void CDisplay::Set_Cursor(int32_t column, int32_t row, bool notify, bool draw, int width) {
    // The store answers with the position it settled on; crosshair and caret follow that and not
    // the arguments.
    const Point now = pages_.Set_Cursor(column, row, notify);
    if (draw && crosshair_colour_ != 0) {
        // A negative row means that no crosshair has been drawn, so there is none to deal with
        // before the new one.
        if (crosshair_row_ >= 0) Draw_Crosshair(crosshair_row_, crosshair_column_, true);
        Draw_Crosshair(now.y, now.x, false);
    }
    Place_Caret(now.x, now.y, width);
}

void CDisplay::Get_Cursor(int* column, int* row, bool saved) const {
    const Point c = pages_.Get_Cursor(saved);
    // Either pointer may be null when only the other value is wanted.
    if (column != nullptr) *column = c.x;
    if (row != nullptr) *row = c.y;
}

int CDisplay::Clear_Page(uint32_t page, bool draw) {
    const ClearOutcome out = pages_.Clear_Page(page, draw);
    if (!out.cleared) return 0;
    if (draw && out.active && !image_.isNull()) {
        // A fill on page 0 would hide the picture, so there the clearing is left to the repaint of
        // the whole screen asked for below.
        const bool transparent = page == 0 && Over_Picture();
        if (!transparent) {
            // The fill covers every changed cell of fixed width.
            if (!Measured()) Forget_Pending();
            QPainter painter;
            Begin(painter);
            image_extras_ = true;
            // The left edge of the column after the last is the right edge of the grid, and the
            // same holds for the rows, so the fill ends with the cells.
            const int right = pages_.Column_X(Cols());
            painter.fillRect(QRect(0, 0, right, pages_.Row_Y(Rows())), Q(out.background));
        }
    }
    Place_Caret(0, 0, 0);
    if (out.active) Invalidate();
    // The view moves the GUI focus along with the cursor.
    if (Connected()) Win_Send_Display_Msg(Display_Msg_Set_Cursor(0, 0, 0, 0));
    return 1;
}

void CDisplay::Scroll_Region(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right,
                             uint32_t count, uint32_t /*attribute*/) {
    // Nothing was scrolled, so nothing needs painting.
    if (!pages_.Scroll_Region(top, left, bottom, right, count)) return;
    // The box outline, a background picture and the offline screen come with the whole
    // screen; otherwise the region's cells alone are painted again.
    if (pages_.Box().shown || Over_Picture() || !Connected() || !layout_done_) {
        Invalidate();
        return;
    }
    const auto last_row = static_cast<uint32_t>(Rows() - 1);
    const auto last_col = static_cast<uint32_t>(Cols() - 1);
    // Each bound is held within the screen and end lies one past the last column: a right of 200
    // on 80 columns becomes 79, and end is 80.
    const int first = static_cast<int>(std::min(left, last_col));
    const int end = static_cast<int>(std::min(right, last_col)) + 1;
    for (auto r = static_cast<int>(std::min(top, last_row));
         r <= static_cast<int>(std::min(bottom, last_row)); ++r)
        Mark_Cells(r, first, end);
}

int CDisplay::Select_Page(uint32_t page) {
    // The result is 1 for a refused page too; only the repaint is skipped.
    if (!pages_.Select_Page(page)) return 1;
    Invalidate();
    return 1;
}

int CDisplay::Get_Active_Page(int* page) const {
    if (page != nullptr) *page = pages_.Active_Page();
    return 1;
}

int CDisplay::Draw_Box(const std::string& title, const DisplayRect& area) {
    if (!pages_.Draw_Box(title, area)) return 0;
    if (!image_.isNull()) {
        QPainter painter;
        Begin(painter);
        image_extras_ = true;
        // The outline follows the area the store kept, not the one passed in. It is drawn at once,
        // ahead of the repaint.
        Draw_Box_Outline(painter, pages_.Box().area, pages_.Default_Foreground());
    }
    Invalidate();
    return 0;
}

int CDisplay::Erase_Box(const DisplayRect& area) {
    // The store names the area to erase, and the outline is drawn over there.
    const DisplayRect a = pages_.Erase_Box(area);
    if (!image_.isNull()) {
        const COLORREF bg = pages_.Default_Background();
        QPainter painter;
        Begin(painter);
        image_extras_ = true;
        Draw_Box_Outline(painter, a, bg == White ? Black : bg);
    }
    Invalidate();
    return 0;
}

int CDisplay::Notify_Screen_Changed() {
    pages_.Notify_Screen_Changed();
    return 0;
}

int CDisplay::Notify_Char_Changed(uint8_t character, uint32_t column, uint32_t row) {
    // Only the store is told; no cell is marked and no repaint is asked for here.
    pages_.Notify_Char_Changed(character, column, row);
    return 0;
}

int CDisplay::Store_Pspace_Text(const PspacePiece& piece) {
    return pages_.Store_Pspace_Text(piece);
}
