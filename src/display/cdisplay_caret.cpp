// The caret and the crosshair that follow the cursor, and the frame shown with the caret
// over the backing image.
#include "display/cdisplay.h"

#include <QPainter>

#include <algorithm>

#include "display/cdisplay_internal.h"

namespace {

using cdisplay_internal::Continuation;
using cdisplay_internal::Q;
using cdisplay_internal::White;

// Used as an XOR mask, so it flips the top bit of each channel: black 0x00 becomes 0x80 and white
// 0xFF becomes 0x7F.
constexpr COLORREF Caret_Grey = 0x808080;

}  // namespace

// ---- Caret ----

void CDisplay::Create_Caret(bool grey) {
    caret_.created = true;
    // A new caret starts hidden, also when it replaces a shown one; Show_Caret has to follow
    // before it is drawn.
    caret_.shown = false;
    caret_.grey = grey;
    const Point c = pages_.Cursor();
    Place_Caret(c.x, c.y, 0);
}

void CDisplay::Destroy_Caret() {
    // The old area must be asked for while the flags still stand, since Caret_Shown is false once
    // they are cleared.
    if (Caret_Shown()) Update_View(Caret_Rect());
    caret_.created = false;
    caret_.shown = false;
    crosshair_row_ = -1;
    crosshair_column_ = -1;
}

int CDisplay::Show_Caret(bool show) {
    if (caret_.created) caret_.shown = show;
    Update_View(Caret_Rect());
    return 1;
}

void CDisplay::Set_Caret_Size(int width, int height, int inset) {
    caret_.width = std::max(0, width);
    caret_.height = std::max(0, height);
    caret_.inset = std::max(0, inset);
}

// Only the size is reduced here, on both sides: width 8 with inset 1 gives 6. The position already
// holds the inset from Place_Caret, so a new inset moves the corner only at the next placing.
QRect CDisplay::Caret_Rect() const {
    return QRect(caret_.position.x(), caret_.position.y(),
                 std::max(0, caret_.width - 2 * caret_.inset),
                 std::max(0, caret_.height - 2 * caret_.inset));
}

void CDisplay::Place_Caret(int column, int row, int width) {
    int x = Column_X(row, column);
    // With width 3 at column 5, x is the left edge of column 3 plus two cell widths.
    if (width > 0) x = Column_X(row, column - width + 1) + (width - 1) * cell_width_;
    const Point offset = pages_.Drawing_Offset();
    // The caret lies over the image: the view shows its old and new place, nothing else.
    if (Caret_Shown()) Update_View(Caret_Rect());
    caret_.position =
        QPoint(x + offset.x + caret_.inset, pages_.Row_Y(row) + offset.y + caret_.inset);
    if (Caret_Shown()) Update_View(Caret_Rect());
}

void CDisplay::Draw_Crosshair(int row, int column, bool erase) {
    if (crosshair_colour_ == 0 || image_.isNull()) return;
    // The last row takes no crosshair: with 24 rows, rows 0 to 22 are accepted. Erasing is let
    // through for any row.
    if (!erase && row >= Rows() - 1) return;
    {
        QPainter painter;
        Begin(painter);
        image_extras_ = true;
        const COLORREF colour = erase ? pages_.Default_Background() : crosshair_colour_;
        painter.setPen(QPen(Q(colour), 1));
        const int y = pages_.Row_Y(row) + cell_height_ - 1;
        const int x = Column_X(row, column);
        const Point offset = pages_.Drawing_Offset();
        // The painter works in page coordinates, so starting at the negated offset makes the lines
        // begin at the image's own edge.
        painter.drawLine(-offset.x, y, image_.width(), y);
        painter.drawLine(x, -offset.y, x, image_.height());
        // The background-coloured lines also cut through glyphs, so the whole row and the
        // crosshair's column in every row are drawn again.
        if (erase) {
            const int page = pages_.Active_Page();
            Draw_Row(painter, pages_.Grid(), row, false);
            if (column >= 0 && column < Cols()) {
                for (int r = 0; r < Rows(); ++r) {
                    int first = column;
                    // A column on the second half of a double-width character steps back to its
                    // first half, so both halves are redrawn together.
                    if (first > 0 && Continuation(pages_.Cell(page, r, first))) --first;
                    ScreenCell cells[2] = {pages_.Cell(page, r, first),
                                           pages_.Cell(page, r, first + 1)};
                    const int count = cells[0].double_byte != 0 && first + 1 < Cols() ? 2 : 1;
                    Draw_Cells(painter, r, first, cells, count, false);
                }
            }
        }
    }
    if (erase) {
        crosshair_row_ = -1;
        crosshair_column_ = -1;
    } else {
        crosshair_row_ = row;
        crosshair_column_ = column;
    }
    Update_Whole_View();
}

// ---- Showing ----

const QImage& CDisplay::Image() {
    if (dirty_ && layout_done_) Paint_Screen();
    Paint_Pending();
    return image_;
}

QImage CDisplay::Frame() {
    // The caret goes into a copy, which keeps the backing image free of it.
    QImage frame = Image().copy();
    if (Caret_Shown() && !frame.isNull()) {
        QPainter painter(&frame);
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect(Caret_Rect(), Q(caret_.grey ? Caret_Grey : White));
    }
    return frame;
}

void CDisplay::Paint_View(QPainter& painter, const QRegion& region, bool erase_allowed) {
    in_view_paint_ = true;
    // The request is taken first, so it is used up even when erasing is not allowed.
    if (Take_Erase_Request() && erase_allowed) Erase_Background();
    if (Paints_From_Pages()) {
        in_view_paint_ = false;
        Paint_From_Pages(painter, region);
    } else {
        const QImage& image = Image();
        // Both branches clear the flag before drawing, here also ahead of the early return; a new
        // exit must do the same.
        in_view_paint_ = false;
        if (image.isNull()) return;
        // The region's own rectangles: the changed cells, not the box around them.
        for (const QRect& area : region)
            painter.drawImage(area, image, area);
    }
    if (Caret_Shown()) {
        // The caller's painter gets its composition mode back, otherwise its later drawing would
        // be XORed too.
        painter.save();
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect(Caret_Rect(), Q(caret_.grey ? Caret_Grey : White));
        painter.restore();
    }
}
