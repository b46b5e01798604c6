#include "display/cdisplay.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstring>
#include <vector>

#include "basecode/color_table.h"
#include "basecode/colors.h"
#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/err_report.h"
#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "basecode/unicode.h"
#include "display/cautofont_qt.h"
#include "display/display_msg_apply.h"
#include "display/host_data.h"
#include "display/screen_output.h"

namespace {

constexpr COLORREF Black = 0x000000;
constexpr COLORREF White = 0xFFFFFF;
constexpr COLORREF Offline_Grey = 0x5A5A5A;
constexpr COLORREF Caret_Grey = 0x808080;
constexpr COLORREF Gradient_Grey = 0x808080;
constexpr int Fallback_Screen_Width = 640;
constexpr int Fallback_Screen_Height = 480;
constexpr int Fallback_Depth = 32;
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
constexpr uint32_t Title_Attribute = 7;
constexpr char16_t First_Printable = 0x20;
constexpr char16_t Last_Ascii = 0x7E;

QColor Q(COLORREF c) {
    return QColor(Rgb_Red(c), Rgb_Green(c), Rgb_Blue(c));
}

int Style_Index(uint8_t mark) {
    return ((mark & MARK_ITALIC) != 0 ? 1 : 0) | ((mark & MARK_BOLD) != 0 ? 2 : 0) |
           ((mark & MARK_UNDERLINE) != 0 ? 4 : 0);
}

bool Continuation(const ScreenCell& c) {
    return c.double_byte != 0 && c.character == u'\0';
}

QChar Glyph(char16_t c) {
    return c < First_Printable ? QChar(u' ') : QChar(c);
}

bool Same_Style(const ScreenCell& a, const ScreenCell& b) {
    return a.foreground == b.foreground && a.background == b.background && a.mark == b.mark;
}

std::string Trim_Blanks(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

CDisplay::CDisplay(QWidget* view) : view_(view) {
    Font_Read_Screen_Dpi();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize pixels =
        screen != nullptr ? screen->size() : QSize(Fallback_Screen_Width, Fallback_Screen_Height);
    const SizeRecord initial = Display_Initial_Size(pixels.width(), pixels.height());
    pages_.Set_Size(initial.rows, initial.cols);
    const auto config = Config_Working();
    const int depth = screen != nullptr ? screen->depth() : Fallback_Depth;
    const bool colour = Display_Check_Colour_Capable(config->color_support, depth) != 0;
    pages_.Set_Colour_Capable(colour);
    if (colour)
        pages_.Set_Default_Colors(White, Black);
    else
        pages_.Set_Default_Colors(Black, White);
    crosshair_colour_ = static_cast<COLORREF>(config->crosshairs_ruler) & 0xFFFFFF;
    double_wide_detect_ = config->double_wide_detect;
    Set_Screen_Font(CAutoFont());
    if (view_ != nullptr) Set_Client_Size(view_->width(), view_->height());
    // The engine reads cells through the screen services.
    Set_Screen_Services(&pages_);
}

CDisplay::~CDisplay() {
    if (&Screen_Services() == &pages_) Set_Screen_Services(nullptr);
}

// ---- Geometry ----

void CDisplay::Set_Screen_Font(const CAutoFont& font) {
    screen_logfont_ = font.Get_Logfont();
    screen_font_ = Font_Of(font);
    const QFontMetrics metrics(screen_font_);
    cell_width_ = std::max(1, metrics.horizontalAdvance(QStringLiteral("M")));
    cell_height_ = std::max(1, metrics.height());
    for (int i = 0; i < static_cast<int>(style_fonts_.size()); ++i) {
        QFont f = screen_font_;
        f.setItalic((i & 1) != 0);
        f.setWeight((i & 2) != 0 ? QFont::Bold : QFont::Normal);
        f.setUnderline((i & 4) != 0);
        // Every glyph of a run advances exactly one cell.
        const qreal advance = QFontMetricsF(f).horizontalAdvance(QChar(u'M'));
        f.setLetterSpacing(QFont::AbsoluteSpacing, cell_width_ - advance);
        style_fonts_[static_cast<size_t>(i)].font = f;
        style_fonts_[static_cast<size_t>(i)].ascent = QFontMetrics(f).ascent();
        style_fonts_[static_cast<size_t>(i)].fixed = QFontInfo(f).fixedPitch();
        style_fonts_[static_cast<size_t>(i)].metrics = QFontMetrics(f);
    }
    Display_Set_Cell_Size(cell_width_, cell_height_);
    ScreenGeometry g = pages_.Geometry();
    g.cell_width = cell_width_;
    g.cell_height = cell_height_;
    pages_.Set_Geometry(g);
    Set_Caret_Size(cell_width_, cell_height_, 0);
    Invalidate();
}

void CDisplay::Set_Screen_Size(int rows, int cols) {
    const SizeRecord size = Display_Clamp_Size(rows, cols);
    pages_.Set_Size(size.rows, size.cols);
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

void CDisplay::Set_Client_Size(int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    if (!image_.isNull() && image_.width() == width && image_.height() == height) return;
    image_ = width > 0 && height > 0 ? QImage(width, height, QImage::Format_RGB32) : QImage();
    if (!image_.isNull()) image_.fill(Q(pages_.Default_Background()));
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

// ---- Messages ----

LRESULT CDisplay::Apply_Display_Msg(const DisplayMsg& msg) {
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
    pages_.Set_Connected(connected);
    if (connected) Clear_Page(0, true);
    Invalidate();
}

int CDisplay::Write_Text(uint32_t row, uint32_t column, int count, const char16_t* text,
                         uint32_t attribute, uint32_t text_type, uint8_t mark) {
    const WriteOutcome out =
        pages_.Write_Text(row, column, count, text, attribute, text_type, mark);
    if (!out.stored) return 0;
    if (out.cells > 0 && !image_.isNull() && !Over_Picture()) {
        // Take in the other half of a double-width character cut by the write.
        const int page = pages_.Active_Page();
        int first = out.column;
        int end = out.column + out.cells;
        if (first > 0 && pages_.Cell(page, out.row, first - 1).double_byte != 0) --first;
        if (end < Cols() && pages_.Cell(page, out.row, end).double_byte != 0) ++end;
        ScreenCell cells[SCREEN_MAX_COLS];
        pages_.Copy_Row(page, out.row, cells);
        QPainter painter;
        Begin(painter);
        Draw_Cells(painter, out.row, first, cells + first, end - first, false);
    }
    if (out.row == Rows() - 1) Draw_Corner_Indicator(true);
    if (out.move_cursor) Set_Cursor(out.column + out.cells, out.row, false, false, 0);
    if (view_ != nullptr) view_->update();
    return 1;
}

void CDisplay::Set_Cursor(int32_t column, int32_t row, bool notify, bool draw, int width) {
    const Point now = pages_.Set_Cursor(column, row, notify);
    if (draw && crosshair_colour_ != 0) {
        if (crosshair_row_ >= 0) Draw_Crosshair(crosshair_row_, crosshair_column_, true);
        Draw_Crosshair(now.y, now.x, false);
    }
    Place_Caret(now.x, now.y, width);
}

void CDisplay::Get_Cursor(int* column, int* row, bool saved) const {
    const Point c = pages_.Get_Cursor(saved);
    if (column != nullptr) *column = c.x;
    if (row != nullptr) *row = c.y;
}

int CDisplay::Clear_Page(uint32_t page, bool draw) {
    const ClearOutcome out = pages_.Clear_Page(page, draw);
    if (!out.cleared) return 0;
    if (draw && out.active && !image_.isNull()) {
        const bool transparent = page == 0 && Over_Picture();
        if (!transparent) {
            QPainter painter;
            Begin(painter);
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
    if (pages_.Scroll_Region(top, left, bottom, right, count)) Paint_Screen();
}

int CDisplay::Select_Page(uint32_t page) {
    if (!pages_.Select_Page(page)) return 1;
    if (page != 0) Paint_Screen();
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
        Draw_Box_Outline(painter, pages_.Box().area, pages_.Default_Foreground());
    }
    Invalidate();
    return 0;
}

int CDisplay::Erase_Box(const DisplayRect& area) {
    const DisplayRect a = pages_.Erase_Box(area);
    if (!image_.isNull()) {
        const COLORREF bg = pages_.Default_Background();
        QPainter painter;
        Begin(painter);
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
    pages_.Notify_Char_Changed(character, column, row);
    return 0;
}

int CDisplay::Store_Pspace_Text(const PspacePiece& piece) {
    return pages_.Store_Pspace_Text(piece);
}

// ---- Caret ----

void CDisplay::Create_Caret(bool grey) {
    caret_.created = true;
    caret_.shown = false;
    caret_.grey = grey;
    const Point c = pages_.Cursor();
    Place_Caret(c.x, c.y, 0);
}

void CDisplay::Destroy_Caret() {
    caret_.created = false;
    caret_.shown = false;
    crosshair_row_ = -1;
    crosshair_column_ = -1;
    if (view_ != nullptr) view_->update();
}

int CDisplay::Show_Caret(bool show) {
    if (caret_.created) caret_.shown = show;
    if (view_ != nullptr) view_->update();
    return 1;
}

void CDisplay::Set_Caret_Size(int width, int height, int inset) {
    caret_.width = std::max(0, width);
    caret_.height = std::max(0, height);
    caret_.inset = std::max(0, inset);
}

QRect CDisplay::Caret_Rect() const {
    return QRect(caret_.position.x(), caret_.position.y(),
                 std::max(0, caret_.width - 2 * caret_.inset),
                 std::max(0, caret_.height - 2 * caret_.inset));
}

void CDisplay::Place_Caret(int column, int row, int width) {
    int x = Column_X(row, column);
    if (width > 0) x = Column_X(row, column - width + 1) + (width - 1) * cell_width_;
    const Point offset = pages_.Drawing_Offset();
    caret_.position =
        QPoint(x + offset.x + caret_.inset, pages_.Row_Y(row) + offset.y + caret_.inset);
    if (view_ != nullptr) view_->update();
}

// ---- Drawing helpers ----

void CDisplay::Invalidate() {
    dirty_ = true;
    if (view_ != nullptr) view_->update();
}

bool CDisplay::Over_Picture() const {
    return pages_.Over_Picture();
}

void CDisplay::Begin(QPainter& painter) {
    painter.begin(&image_);
    const Point offset = pages_.Drawing_Offset();
    painter.translate(offset.x, offset.y);
}

const CDisplay::StyleFont& CDisplay::Style_Font(uint8_t mark) const {
    return style_fonts_[static_cast<size_t>(Style_Index(mark))];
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
    const bool fixed = double_wide_detect_ != 1 && double_wide_detect_ != 2;
    const int x0 = fixed ? pages_.Column_X(column) : 0;
    const int y = pages_.Row_Y(row);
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
    const StyleFont& sf = Style_Font(style.mark);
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
    painter.setFont(sf.font);
    painter.setPen(Q(style.foreground));
    const int baseline = y + sf.ascent;

    // A plain run of a fixed-pitch font goes out in one call.
    bool one_call = sf.fixed && double_wide_detect_ == 0;
    for (int i = first; i <= last && one_call; ++i) {
        const char16_t c = cells[i].character;
        if (cells[i].double_byte != 0 || (c > Last_Ascii && !sf.metrics.inFont(QChar(c))))
            one_call = false;
    }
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

void CDisplay::Draw_Row(QPainter& painter, int row, bool transparent) {
    ScreenCell cells[SCREEN_MAX_COLS];
    if (!pages_.Copy_Row(pages_.Active_Page(), row, cells)) return;
    Draw_Cells(painter, row, 0, cells, Cols(), transparent);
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
    const ServerScreenColors server = pages_.Server_Colours();
    {
        QPainter painter(&image_);
        if (!picture) {
            const COLORREF fill =
                host_shown && server.enabled ? server.background : pages_.Default_Background();
            painter.fillRect(image_.rect(), Q(fill));
        }
        const Point offset = pages_.Drawing_Offset();
        painter.translate(offset.x, offset.y);
        // Runs in the fill colour are already painted.
        filled_ = !picture;
        filled_colour_ =
            host_shown && server.enabled ? server.background : pages_.Default_Background();
        for (int r = 0; r < Rows(); ++r)
            Draw_Row(painter, r, picture);
        filled_ = false;
        const BoxState box = pages_.Box();
        if (box.shown) Draw_Box_Outline(painter, box.area, pages_.Default_Foreground());
    }
    if (pages_.Any_Blinking()) pages_.Restart_Blink_Timer(1);
    Write_Box_Title();
    if (view_ != nullptr) view_->update();
}

void CDisplay::Erase_Background() {
    if (image_.isNull()) return;
    COLORREF fill = pages_.Default_Background();
    if (!Connected())
        fill = Offline_Grey;
    else if (Colors_Loaded())
        fill = Color_Table_Snapshot()[0].background;
    image_.fill(Q(fill));
    if (view_ != nullptr) view_->update();
}

void CDisplay::Paint_Offline_Screen() {
    // The logo and the labels belong to the layout; the offline screen starts erased.
    if (Client_In_Session_States() != 0 || pages_.Inputs().offline_hold()) return;
    Erase_Background();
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
    for (const BlinkCell& b : cells) {
        ScreenCell pair[2] = {b.cell, b.cell};
        int count = 1;
        if (b.cell.double_byte != 0 && b.column + 1 < Cols()) {
            pair[1].character = u'\0';
            count = 2;
        }
        Draw_Cells(painter, b.row, b.column, pair, count, b.transparent);
    }
    if (view_ != nullptr) view_->update();
}

void CDisplay::Draw_Corner_Indicator(bool draw) {
    int column = 0;
    int length = 0;
    if (!pages_.Corner_Indicator(&column, &length) || !draw || image_.isNull()) return;
    ScreenCell cells[SCREEN_MAX_COLS];
    const int row = Rows() - 1;
    pages_.Copy_Row(pages_.Active_Page(), row, cells);
    QPainter painter;
    Begin(painter);
    Draw_Cells(painter, row, column, cells + column, length, false);
}

void CDisplay::Draw_Crosshair(int row, int column, bool erase) {
    if (crosshair_colour_ == 0 || image_.isNull()) return;
    if (!erase && row >= Rows() - 1) return;
    {
        QPainter painter;
        Begin(painter);
        const COLORREF colour = erase ? pages_.Default_Background() : crosshair_colour_;
        painter.setPen(QPen(Q(colour), 1));
        const int y = pages_.Row_Y(row) + cell_height_ - 1;
        const int x = Column_X(row, column);
        const Point offset = pages_.Drawing_Offset();
        painter.drawLine(-offset.x, y, image_.width(), y);
        painter.drawLine(x, -offset.y, x, image_.height());
        if (erase) {
            const int page = pages_.Active_Page();
            Draw_Row(painter, row, false);
            if (column >= 0 && column < Cols()) {
                for (int r = 0; r < Rows(); ++r) {
                    int first = column;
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
    if (view_ != nullptr) view_->update();
}

void CDisplay::Invalidate_Page(int page) {
    if (page < 0 || page >= SCREEN_PAGE_COUNT || !layout_done_) return;
    Invalidate();
}

Point CDisplay::Point_To_Cell(Point pixel) const {
    return pages_.Point_To_Cell(pixel);
}

Point CDisplay::Cell_To_Point(Point cell) const {
    const Point offset = pages_.Drawing_Offset();
    return Point{offset.x + Column_X(cell.y, cell.x), offset.y + pages_.Row_Y(cell.y)};
}

int CDisplay::Column_From_Point(int pixel_x, int row, int column) const {
    if (double_wide_detect_ != 1 && double_wide_detect_ != 2) return column;
    if (row < 1 || row > Rows()) return column;
    const int cols = std::min(Cols(), SCREEN_MAX_COLS);
    for (int c = 0; c < cols; ++c) {
        const int right = pages_.Drawing_Offset().x + Column_X(row - 1, c + 1);
        if (right >= pixel_x) return c + 1;
    }
    return column;
}

// ---- GUI items ----

int CDisplay::Draw_Gui_Item(GuiDrawItem item) {
    if (item.cell_width_out != nullptr) *item.cell_width_out = cell_width_;
    if (item.cell_height_out != nullptr) *item.cell_height_out = cell_height_;
    const int cols = Cols();
    const int rows = Rows();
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
    const int shrink = 2 * (border - 1);
    const bool one_line = (item.kind == Gui_Kind_Button || item.kind == Gui_Kind_Tile) && !fit_flag;
    const int target_w = item.width * cell_width_ - shrink;
    const int target_h = (one_line ? 1 : item.height) * cell_height_ - shrink;

    // 4. Font.
    const bool text_kind = item.kind == Gui_Kind_Label || item.kind == Gui_Kind_Button ||
                           item.kind == Gui_Kind_Field || item.kind == Gui_Kind_Status_Bar ||
                           item.kind == Gui_Kind_Tile;
    QFont font = screen_font_;
    if (text_kind && n > 0) {
        LogFont lf = screen_logfont_;
        lf.weight = FONT_WEIGHT_NORMAL;
        lf.italic = 0;
        lf.underline = 0;
        bool fit = false;
        if (item.kind == Gui_Kind_Field) {
            lf.weight = Config_Working()->font_weight_value;
            fit = item.height > 1;
        } else {
            fit = border > 0 || item.width < n || fit_flag;
            if (item.kind == Gui_Kind_Label) {
                fit = true;
                if (item.style == Gui_Style_Gradient) lf.weight = FONT_WEIGHT_BOLD;
                if (item.style == Gui_Style_Italic) lf.italic = 1;
            }
            const std::string requested = icons != 0 ? Gui_Icon_Face : font_name;
            if (!requested.empty() && Font_Is_Installed(QString::fromStdString(requested))) {
                lf.Set_Face(QString::fromStdString(requested).toStdU16String());
            } else if (Font_Is_Installed(QString::fromLatin1(Gui_Default_Face))) {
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
        font = Font_From_Logfont(lf);
        // 5. Fitting: narrower and lower until the text fits the box.
        if (fit && target_w > 0 && target_h > 0) {
            const int text_w = QFontMetrics(font).horizontalAdvance(text);
            int old_w =
                lf.width > 0 ? lf.width : std::max(1, QFontMetrics(font).averageCharWidth());
            if (text_w > 0) {
                const int w = old_w * target_w / text_w - 1;
                lf.width = w < 1 ? old_w : w;
            }
            if (lf.height == 0) lf.height = -cell_height_;
            for (int step = 0; step < Gui_Fit_Steps_Max; ++step) {
                font = Font_From_Logfont(lf);
                const QFontMetrics m(font);
                if (m.horizontalAdvance(text) <= target_w && m.height() <= target_h) break;
                const bool smallest = lf.width <= 1 && (lf.height == 1 || lf.height == -1);
                if (smallest) break;
                lf.width = std::max(1, lf.width - 2);
                lf.height =
                    lf.height < 0 ? std::min(-1, lf.height + 2) : std::max(1, lf.height - 2);
            }
            if (item.kind == Gui_Kind_Field && item.height > 1) {
                const QFontMetrics m(font);
                if (item.cell_width_out != nullptr)
                    *item.cell_width_out = std::max(1, m.averageCharWidth());
                if (item.cell_height_out != nullptr) *item.cell_height_out = m.height();
            }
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
    const QRect box(QPoint(left, top), QPoint(right - 1, bottom - 1));

    QPainter painter(&image_);
    // 8. Background, then the text.
    if (item.style == Gui_Style_Gradient) {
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
    if (text_kind && n > 0) {
        painter.setFont(font);
        painter.setPen(Q(fg));
        painter.drawText(box, align, text);
    }
    // 9. Border: nested rectangles from the cell box inwards.
    if (border > 0) {
        const QRect cells_box(col0 * cell_width_ + x_offset, row0 * cell_height_ + y_offset,
                              item.width * cell_width_, item.height * cell_height_);
        painter.setPen(QPen(Q(item.border_color), 1));
        painter.setBrush(Qt::NoBrush);
        for (int i = 0; i < border; ++i)
            painter.drawRect(cells_box.adjusted(i, i, -i - 1, -i - 1));
    }
    if (view_ != nullptr) view_->update();
    return 1;
}

// ---- Showing ----

const QImage& CDisplay::Image() {
    if (dirty_ && layout_done_) Paint_Screen();
    return image_;
}

QImage CDisplay::Frame() {
    QImage frame = Image().copy();
    if (Caret_Shown() && !frame.isNull()) {
        QPainter painter(&frame);
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect(Caret_Rect(), Q(caret_.grey ? Caret_Grey : White));
    }
    return frame;
}

void CDisplay::Paint_View(QPainter& painter, const QRect& area) {
    const QImage& image = Image();
    if (image.isNull()) return;
    painter.drawImage(area, image, area);
    if (Caret_Shown()) {
        painter.save();
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect(Caret_Rect(), Q(caret_.grey ? Caret_Grey : White));
        painter.restore();
    }
}
