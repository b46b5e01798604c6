// Drawing the GUI layer's items (labels, buttons, fields, status bars, tiles) into the
// backing image.
#include "display/cdisplay.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStaticText>
#include <QTransform>

#include <algorithm>
#include <cstdio>
#include <string>

#include "basecode/config_load.h"
#include "basecode/err_report.h"
#include "basecode/logger.h"
#include "basecode/unicode.h"
#include "display/cautofont_qt.h"
#include "display/cbkgimage.h"
#include "display/cdisplay_internal.h"

namespace {

using cdisplay_internal::Q;
using cdisplay_internal::White;

constexpr COLORREF Gradient_Grey = 0x808080;
constexpr int Gui_Kind_Label = 1;
constexpr int Gui_Kind_Button = 2;
constexpr int Gui_Kind_Field = 3;
constexpr int Gui_Kind_Status_Bar = 6;
constexpr int Gui_Kind_Tile = 7;
constexpr int Gui_Border_Max = 4;
constexpr int Gui_Text_Units = 403;  // 402 units and the terminator
constexpr int Gui_Style_Gradient = 1;
constexpr int Gui_Style_Italic = 2;
constexpr int Gui_Fit_Steps_Max = 256;
constexpr const char* Gui_Icon_Face = "FontAwesome";
constexpr const char* Gui_Default_Face = "Roboto";
constexpr size_t Gui_Fonts_Kept_Max = 256;
constexpr size_t Gui_Pictures_Kept_Max = 64;

// Strips spaces only, not tabs; a text of nothing but spaces comes back empty, which Draw_Gui_Item
// takes as no font requested.
std::string Trim_Blanks(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// ---- GUI items ----

bool CDisplay::Gui_Face_Installed(const std::string& face) {
    // A "not installed" answer is kept as well, so a missing face costs one lookup for as long as
    // its entry stays.
    auto known = gui_faces_.find(face);
    if (known == gui_faces_.end())
        known = gui_faces_.emplace(face, Font_Is_Installed(QString::fromStdString(face))).first;
    return known->second;
}

// The key must hold every input the fitted font depends on, or two different items would share one
// entry. cell_height_ belongs in it because the fitting starts from that height when the font has
// none. Underline is left out because Draw_Gui_Item clears it first.
std::string CDisplay::Gui_Font_Key(const LogFont& lf, const std::string& text, int width,
                                   int height, bool fit, int kind) {
    char numbers[96];
    std::snprintf(numbers, sizeof(numbers), "%d,%d,%d,%d,%d,%d,%d,%d,%d|", lf.height, lf.width,
                  lf.weight, lf.italic, width, height, fit ? 1 : 0, kind, cell_height_);
    std::string key = numbers;
    // Both bytes of each UTF-16 unit go in, so faces that differ only in the high byte keep
    // separate keys.
    for (char16_t unit : lf.Face()) {
        key.push_back(static_cast<char>(unit >> 8));
        key.push_back(static_cast<char>(unit & 0xFF));
    }
    key += '|';
    key += text;
    return key;
}

int CDisplay::Draw_Gui_Item(GuiDrawItem item) {
    // Filled in before any check, so the caller gets the cell size even when the item is refused
    // with 0.
    if (item.cell_width_out != nullptr) *item.cell_width_out = cell_width_;
    if (item.cell_height_out != nullptr) *item.cell_height_out = cell_height_;
    const int cols = Cols();
    const int rows = Rows();
    // Item positions count from 1, cells from 0. On 80 columns, column 71 with width 10 gives 70 +
    // 10 = 80 and passes; width 11 is refused.
    const int col0 = item.column - 1;
    const int row0 = item.row - 1;
    if (item.kind != Gui_Kind_Status_Bar) {
        if (col0 < 0 || col0 > cols || col0 + item.width > cols) {
            ERR_REPORT(ERR_SCREEN_BOUNDS, "err [0-%d]: col=%d\n", cols, item.column);
            return 0;
        }
        if (row0 < 0 || row0 > rows || row0 + item.height > rows) {
            ERR_REPORT(ERR_SCREEN_BOUNDS, "err [0-%d]: row=%d\n", rows, item.row);
            return 0;
        }
    }
    if (item.width < 1 || item.height < 1 || image_.isNull()) return 0;

    // 1. Font name and text.
    const std::string font_name = Trim_Blanks(item.font_name);
    char16_t units[Gui_Text_Units];
    int icons = 0;
    // The size is passed in bytes, not units. A nonzero icons count later makes the icon face
    // replace the requested one.
    const int n = Uni_Decode_Host_Text(units, sizeof(units), item.text.c_str(),
                                       static_cast<int>(item.text.size()), &icons);
    const QString text = QString::fromUtf16(units, n);

    // 2. Colours.
    const bool colour = pages_.Colour_Capable();
    const COLORREF fg = colour ? item.text_color : pages_.Default_Foreground();
    const COLORREF bg = colour ? item.background_color : pages_.Default_Background();

    // 3. Border and target box.
    const int border = std::clamp(item.border, 0, Gui_Border_Max);
    const bool fit_flag = item.alignment == 'F';
    // The outermost border pixel costs the text nothing, each further one costs a pixel on both
    // sides: border 3 takes 4 pixels, so 10 cells of 8 pixels leave a target width of 76.
    const int shrink = 2 * (border - 1);
    // Buttons and tiles are fitted to the height of a single row even when they span several,
    // unless alignment 'F' asks for the whole box.
    const bool one_line = (item.kind == Gui_Kind_Button || item.kind == Gui_Kind_Tile) && !fit_flag;
    const int target_w = item.width * cell_width_ - shrink;
    const int target_h = (one_line ? 1 : item.height) * cell_height_ - shrink;

    // 4. Font.
    const bool text_kind = item.kind == Gui_Kind_Label || item.kind == Gui_Kind_Button ||
                           item.kind == Gui_Kind_Field || item.kind == Gui_Kind_Status_Bar ||
                           item.kind == Gui_Kind_Tile;
    QFont font = screen_font_;
    const GuiFont* text_font = nullptr;
    if (text_kind && n > 0) {
        // Select_Style_Font leaves the weight, italic and underline of the last mark it saw in
        // screen_logfont_, so all three are set afresh on this copy.
        LogFont lf = screen_logfont_;
        lf.weight = item.bold ? FONT_WEIGHT_BOLD : FONT_WEIGHT_NORMAL;
        lf.italic = 0;
        lf.underline = 0;
        bool fit = false;
        if (item.screen_face) {
            const std::u16string face = screen_logfont_.Face();
            // Only the part before the first comma is taken as the face; without a comma find
            // gives npos and the whole name stays.
            lf.Set_Face(face.substr(0, face.find(u',')));
            fit = border > 0 || item.width < n || fit_flag;
        } else if (item.kind == Gui_Kind_Field) {
            // Fields take the profile's weight and ignore item.bold. A field one row high keeps
            // the screen font's size; only taller ones are fitted.
            lf.weight = Config_Working()->font_weight_value;
            fit = item.height > 1;
        } else {
            fit = border > 0 || item.width < n || fit_flag;
            if (item.kind == Gui_Kind_Label) {
                fit = true;
                if (item.style == Gui_Style_Gradient) lf.weight = FONT_WEIGHT_BOLD;
                if (item.style == Gui_Style_Italic) lf.italic = 1;
            }
            // The face is tried in order: the icon or requested face, then the default, and last
            // the screen font's face already in lf. The error is logged again only when a
            // different requested face fails.
            const std::string requested = icons != 0 ? Gui_Icon_Face : font_name;
            if (!requested.empty() && Gui_Face_Installed(requested)) {
                lf.Set_Face(QString::fromStdString(requested).toStdU16String());
            } else if (Gui_Face_Installed(Gui_Default_Face)) {
                lf.Set_Face(QString::fromLatin1(Gui_Default_Face).toStdU16String());
            } else if (!font_warned_ || failed_face_ != requested) {
                font_warned_ = true;
                failed_face_ = requested;
                const std::string screen_face =
                    QString::fromStdU16String(screen_logfont_.Face()).toStdString();
                LOG_ERROR("%s font not installed, using %s\n", Gui_Default_Face,
                          screen_face.c_str());
            }
        }
        // Items are painted again with the same texts on every pass: their fitted fonts are
        // kept, so only a new text or size pays for the fitting.
        const std::string key = Gui_Font_Key(lf, item.text, target_w, target_h, fit, item.kind);
        auto kept = gui_fonts_.find(key);
        if (kept == gui_fonts_.end()) {
            // The whole cache is dropped when full. text_font is taken only after the new entry is
            // in, so it does not point at a dropped one.
            if (gui_fonts_.size() >= Gui_Fonts_Kept_Max) gui_fonts_.clear();
            GuiFont made;
            made.font = Font_From_Logfont(lf);
            QFont& font_made = made.font;
            // 5. Fitting: narrower and lower until the text fits the box.
            if (fit && target_w > 0 && target_h > 0) {
                const int text_w = QFontMetrics(font_made).horizontalAdvance(text);
                int old_w = lf.width > 0 ? lf.width
                                         : std::max(1, QFontMetrics(font_made).averageCharWidth());
                if (text_w > 0) {
                    // The first guess scales the width by the room there is: 8 * 76 / 100 - 1 = 5.
                    // A short text is widened the same way, 8 * 76 / 40 - 1 = 14. A result below 1
                    // keeps the old width.
                    const int w = old_w * target_w / text_w - 1;
                    lf.width = w < 1 ? old_w : w;
                }
                // A height of 0 would give the loop nothing to shrink from, so it starts at the
                // cell height.
                if (lf.height == 0) lf.height = -cell_height_;
                // Each step takes 2 off both width and height, even if only one is too large.
                // Negative heights move up towards -1, as in -16, -14, down to -2 and then -1. The
                // height never grows here.
                for (int step = 0; step < Gui_Fit_Steps_Max; ++step) {
                    font_made = Font_From_Logfont(lf);
                    const QFontMetrics m(font_made);
                    if (m.horizontalAdvance(text) <= target_w && m.height() <= target_h) break;
                    const bool smallest = lf.width <= 1 && (lf.height == 1 || lf.height == -1);
                    if (smallest) break;
                    lf.width = std::max(1, lf.width - 2);
                    lf.height =
                        lf.height < 0 ? std::min(-1, lf.height + 2) : std::max(1, lf.height - 2);
                }
                // Records that the fitting ran, not that the text fits: the loop may also end at
                // the smallest size or at its step limit.
                made.fitted = true;
            }
            const QFontMetrics m(font_made);
            made.cell_width = std::max(1, m.averageCharWidth());
            made.cell_height = m.height();
            made.text_width = m.horizontalAdvance(text);
            made.ascent = m.ascent();
            made.laid_out.setText(text);
            // Without this QStaticText guesses the format, and host text that looks like markup
            // would be drawn as rich text.
            made.laid_out.setTextFormat(Qt::PlainText);
            made.laid_out.prepare(QTransform(), font_made);
            kept = gui_fonts_.emplace(key, std::move(made)).first;
        }
        font = kept->second.font;
        text_font = &kept->second;
        // The host lays text out in a taller field by the fitted font's cell, so that size
        // replaces the screen cell reported at the start.
        if (item.kind == Gui_Kind_Field && item.height > 1 && kept->second.fitted) {
            if (item.cell_width_out != nullptr) *item.cell_width_out = kept->second.cell_width;
            if (item.cell_height_out != nullptr) *item.cell_height_out = kept->second.cell_height;
        }
    }

    // 6. Alignment.
    int align = Qt::AlignVCenter | Qt::TextSingleLine;
    if (item.alignment == 'C' || item.alignment == 'F')
        align |= Qt::AlignHCenter;
    else if (item.alignment == 'R')
        align |= Qt::AlignRight;
    else
        align |= Qt::AlignLeft;

    // 7. Rectangle, GUI items ignore the left margin.
    const ScreenGeometry g = pages_.Geometry();
    const int x_offset = g.fit_to_window || g.window_resize ? g.x_offset : 0;
    const int y_offset = g.fit_to_window || g.window_resize ? g.y_offset : 0;
    const int inset = border > 0 ? border - 1 : 0;
    const int left = col0 * cell_width_ + x_offset + inset;
    const int top = row0 * cell_height_ + y_offset + inset;
    const int right = left + item.width * cell_width_ - inset;
    const int bottom = top + item.height * cell_height_ - inset;
    // QRect's corner points are inclusive, hence the - 1 on both.
    const QRect box(QPoint(left, top), QPoint(right - 1, bottom - 1));

    // Over the cells written before it; in a batch they were painted when it began.
    QPainter local;
    // An image takes only one active QPainter at a time, so items in a batch must draw through
    // gui_batch_. Otherwise local does the work and ends when the function returns.
    const bool batched = gui_batch_ != nullptr;
    if (!batched) {
        Paint_Pending();
        local.begin(&image_);
    }
    image_extras_ = true;
    QPainter& painter = batched ? *gui_batch_ : local;
    // Keeps this item's font, pen, brush and clip from reaching the next item of the batch.
    if (batched) painter.save();
    // 8. Background, then the text.
    if (item.style == Gui_Style_Gradient) {
        // Fades towards white, or towards grey when the background is already white. Halfway down
        // a white box 20 lines high, a channel is 255 + (128 - 255) * 10 / 20 = 192. The gradient
        // is drawn even for a transparent item.
        const COLORREF end = bg == White ? Gradient_Grey : White;
        const int h = std::max(1, box.height());
        for (int line = 0; line < box.height(); ++line) {
            const auto mix = [&](uint8_t a, uint8_t b) { return a + (b - a) * line / h; };
            painter.setPen(QColor(mix(Rgb_Red(bg), Rgb_Red(end)),
                                  mix(Rgb_Green(bg), Rgb_Green(end)),
                                  mix(Rgb_Blue(bg), Rgb_Blue(end))));
            painter.drawLine(box.left(), box.top() + line, box.right(), box.top() + line);
        }
    } else if (!item.transparent) {
        painter.fillRect(box, Q(bg));
    }
    if (!item.picture.empty()) {
        if (const QImage* picture = Gui_Picture(item.picture, box.size()))
            painter.drawImage(box.topLeft(), *picture);
    }
    if (text_kind && n > 0) {
        painter.setFont(font);
        painter.setPen(Q(fg));
        if (text_font != nullptr) {
            // One line, placed from the kept measures; a text wider than its box is cut at it.
            int x = box.left();
            // A text wider than the box gets a negative shift, so both ends are cut evenly: 100
            // pixels in a box of 80 start 10 to the left of it.
            if ((align & Qt::AlignHCenter) != 0) x += (box.width() - text_font->text_width) / 2;
            // right() is the last pixel inside the box, so + 1 gives the edge the text must end
            // at.
            if ((align & Qt::AlignRight) != 0) x = box.right() + 1 - text_font->text_width;
            const int y =
                box.top() + (box.height() - text_font->cell_height) / 2 + text_font->ascent;
            const bool cut =
                text_font->text_width > box.width() || text_font->cell_height > box.height();
            if (cut) painter.setClipRect(box);
            // drawStaticText wants the top left corner, not the baseline, so the ascent is taken
            // off again.
            painter.drawStaticText(QPoint(x, y - text_font->ascent), text_font->laid_out);
            // The clip must go before the border is drawn, since a border of 2 or more lies partly
            // outside box.
            if (cut) painter.setClipping(false);
        } else {
            painter.drawText(box, align, text);
        }
    }
    // 9. Border: nested rectangles from the cell box inwards.
    if (border > 0) {
        const QRect cells_box(col0 * cell_width_ + x_offset, row0 * cell_height_ + y_offset,
                              item.width * cell_width_, item.height * cell_height_);
        painter.setPen(QPen(Q(item.border_color), 1));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen makes drawRect cover one pixel more than the rectangle's width and
        // height. The extra - 1 keeps the outermost line inside the cells.
        for (int i = 0; i < border; ++i)
            painter.drawRect(cells_box.adjusted(i, i, -i - 1, -i - 1));
    }
    Update_View(QRect(col0 * cell_width_ + x_offset, row0 * cell_height_ + y_offset,
                      item.width * cell_width_, item.height * cell_height_)
                    .united(box));
    if (batched) painter.restore();
    return 1;
}

// The result points into gui_pictures_ and should be used at once: a later call may stretch the
// same picture anew or empty the cache. Null means an empty size or a picture that could not be
// read.
const QImage* CDisplay::Gui_Picture(const std::string& path, const QSize& size) {
    if (size.isEmpty()) return nullptr;
    auto kept = gui_pictures_.find(path);
    if (kept == gui_pictures_.end()) {
        if (gui_pictures_.size() >= Gui_Pictures_Kept_Max) gui_pictures_.clear();
        // A null image is kept too, so an unreadable file is not tried again on each paint.
        kept = gui_pictures_.emplace(path, Read_Picture_File(path)).first;
    }
    GuiPicture& p = kept->second;
    if (p.original.isNull()) return nullptr;
    // One stretched copy is kept per path. Drawing a picture at two sizes in turn rescales it each
    // time, but from the original, so the loss does not build up.
    if (p.stretched.size() != size)
        p.stretched = p.original.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return &p.stretched;
}

// The next draw of each picture reads its file again; pointers handed out by Gui_Picture are no
// longer valid after this.
void CDisplay::Forget_Gui_Pictures() {
    gui_pictures_.clear();
}

// Batches nest by count, and only the outermost Begin paints the pending cells and opens the
// painter. The painter refers to image_, so the image must stay in place until the matching
// End_Gui_Batch. With a null image the depth still rises, which keeps the pairs balanced.
void CDisplay::Begin_Gui_Batch() {
    if (gui_batch_depth_++ > 0 || image_.isNull()) return;
    Paint_Pending();
    gui_batch_ = std::make_unique<QPainter>(&image_);
}

void CDisplay::End_Gui_Batch() {
    // An End without a Begin returns before the count is lowered, so it cannot go below zero. With
    // two nested batches the first End leaves depth 1 and the painter open.
    if (gui_batch_depth_ == 0 || --gui_batch_depth_ > 0) return;
    gui_batch_.reset();
}
