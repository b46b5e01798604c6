// CDisplay: draws the terminal screen. It applies display messages to its screen pages
// (ScreenPages, no toolkit) and paints what changed into a backing QImage, which the view
// shows through Paint_View. The caret, the crosshair, the box outline and the corner
// indicator are drawn here too. Window thread only.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPen>
#include <QPointer>
#include <QRawFont>
#include <QStaticText>
#include <QWidget>

#include <array>
#include <bitset>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "display/cautofont.h"
#include "display/display_msg.h"
#include "display/screen_fit.h"
#include "display/screen_pages.h"

class QLabel;
class QPainter;
class QScrollBar;

// One GUI item as the GUI layer hands it to be drawn. Column and row are 1-based, width
// and height in cells.
struct GuiDrawItem {
    int kind = 0;  // 1 label, 2 button, 3 field, 5 image, 6 status bar, 7 tile
    int column = 0;
    int row = 0;
    int width = 0;
    int height = 0;
    std::string text;          // host text; "[uni XXXX...]" escapes allowed
    std::string font_name;     // empty: the default face
    bool screen_face = false;  // the screen font's face (up to a comma) instead of font_name
    bool bold = false;         // weight 700 (labels take it from their style)
    std::string picture;       // a picture file drawn stretched over the background
    char alignment = 'L';      // 'C' centred, 'F' centred and fitted, 'L' left, 'R' right
    int style = 0;             // 1 gradient (and bold for labels), 2 italic
    int border = 0;            // 0..4 pixels
    COLORREF text_color = 0;
    COLORREF background_color = 0xFFFFFF;
    COLORREF border_color = 0;
    bool transparent = false;
    // Receive the cell width and height; a field taller than one cell gets its fitted font
    // width and height instead.
    int* cell_width_out = nullptr;
    int* cell_height_out = nullptr;
};

class CDisplay {
  public:
    // view: the window that shows the image (may be null, as in tests). Installs its pages
    // as the engine's screen services while it lives.
    explicit CDisplay(QWidget* view = nullptr);
    virtual ~CDisplay();
    CDisplay(const CDisplay&) = delete;
    CDisplay& operator=(const CDisplay&) = delete;

    ScreenPages& Pages() { return pages_; }
    const ScreenPages& Pages() const { return pages_; }

    // The GUI layer: what a whole repaint paints under the cells of the host screen (while
    // a picture lies under them) and over them afterwards.
    class GuiLayer {
      public:
        virtual ~GuiLayer() = default;
        virtual void Paint_Background(QPainter& painter, const QRect& area) = 0;
        virtual void Paint_Over() = 0;
    };
    // Null for none; the caller keeps it.
    void Set_Gui_Layer(GuiLayer* layer) { gui_layer_ = layer; }

    // ---- Geometry (kept for all screen drawing) ----
    // The screen font: measures the cell (width of "M", height of "gM"), publishes it to
    // the engine and sizes the caret to it.
    void Set_Screen_Font(const CAutoFont& font);
    LogFont Screen_Logfont() const { return screen_logfont_; }
    int Cell_Width() const { return cell_width_; }
    int Cell_Height() const { return cell_height_; }
    // Rows and columns in use (Display_Clamp_Size); sets the last row and column index.
    void Set_Screen_Size(int rows, int cols);
    int Rows() const { return pages_.Rows(); }
    int Cols() const { return pages_.Cols(); }
    // Fit-to-window and window-resize modes and the fitted offsets.
    void Set_Fit(bool fit_to_window, bool window_resize, int x_offset, int y_offset);
    // The view's client area: the backing image's size.
    void Set_Client_Size(int width, int height);
    void Set_Layout_Done(bool done);
    bool Layout_Done() const { return layout_done_; }
    void Set_Default_Colors(COLORREF foreground, COLORREF background);
    // 0 fixed pitch, 1 measure each character, 2 measure the text up to the cell.
    void Set_Double_Wide_Detect(int mode) { double_wide_detect_ = mode; }
    void Set_Crosshair_Color(COLORREF colour) { crosshair_colour_ = colour & 0xFFFFFF; }

    // ---- Display messages ----
    // Applies one message as the view's pump does, without the GUI layer; types 4 and 9
    // answer through the result encoding of display_msg.h.
    LRESULT Apply_Display_Msg(const DisplayMsg& msg);

    void Set_Connected(bool connected);
    bool Connected() const { return pages_.Connected(); }
    // 1 when written (and drawn), 0 when refused.
    int Write_Text(uint32_t row, uint32_t column, int count, const char16_t* text,
                   uint32_t attribute, uint32_t text_type, uint8_t mark);
    // width > 0: the caret covers the width cells ending at the column.
    void Set_Cursor(int32_t column, int32_t row, bool notify, bool draw, int width);
    void Get_Cursor(int* column, int* row, bool saved) const;
    int Clear_Page(uint32_t page, bool draw);
    void Scroll_Region(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right, uint32_t count,
                       uint32_t attribute);
    int Select_Page(uint32_t page);
    int Get_Active_Page(int* page) const;
    int Draw_Box(const std::string& title, const DisplayRect& area);
    int Erase_Box(const DisplayRect& area);
    int Notify_Screen_Changed();
    int Notify_Char_Changed(uint8_t character, uint32_t column, uint32_t row);
    int Store_Pspace_Text(const PspacePiece& piece);

    // ---- Caret (drawn over the image by Paint_View) ----
    void Create_Caret(bool grey);
    void Destroy_Caret();
    int Show_Caret(bool show);
    void Set_Caret_Size(int width, int height, int inset);
    bool Caret_Shown() const { return caret_.created && caret_.shown; }
    // The caret's rectangle in view pixels.
    QRect Caret_Rect() const;

    // ---- Drawing ----
    // Repaints the whole screen from the active page.
    void Paint_Screen();
    virtual void Erase_Background();
    void Reset_To_Offline(bool draw);
    int Draw_Gui_Item(GuiDrawItem item);
    // The picture items' files are read again at their next drawing (a new item may name a
    // file downloaded anew).
    void Forget_Gui_Pictures();
    // The items drawn between these share one painter (one pass of the GUI layer); nothing
    // else paints into the image meanwhile. They nest.
    void Begin_Gui_Batch();
    void End_Gui_Batch();
    // One blink step.
    void Redraw_Cells();
    void Restart_Blink_Timer(int flag) { pages_.Restart_Blink_Timer(flag); }
    void Draw_Corner_Indicator(bool draw);
    // erase: draw in the background colour and restore the cells of the old crosshair.
    void Draw_Crosshair(int row, int column, bool erase);
    void Invalidate_Page(int page);
    // View pixel <-> cell (x column, y row), each the other's inverse.
    Point Point_To_Cell(Point pixel) const;
    Point Cell_To_Point(Point cell) const;
    // With double-wide detection: the 1-based column whose right edge reaches pixel x on
    // a 1-based row; column when no cell does or detection is off.
    int Column_From_Point(int pixel_x, int row, int column) const;
    // Pixel x of a column on a row of the active page, in page coordinates.
    int Column_X(int row, int column) const;

    // ---- Cells and fonts ----
    // The screen font in one style, with what drawing a run needs of it.
    struct StyleFont {
        QFont font;
        QFontMetrics metrics{QFont()};
        int ascent = 0;
        bool fixed = true;
        // Printable ASCII characters measured so far, and those whose glyph leaves its cell.
        std::bitset<128> measured;
        std::bitset<128> reaching;
        // Of those, the glyphs whose ink passes the top or bottom of the cell; other
        // characters as they are met (bounded), and whether the underline passes the bottom.
        std::bitset<128> leaving;
        std::unordered_map<char16_t, bool> others_leaving;
        int8_t line_leaves = -1;  // -1: not yet measured
        // The font's own glyphs of printable ASCII characters, looked up on first use (0: not
        // yet; a character the font lacks stays 0 and is drawn as text).
        QRawFont raw;
        std::array<quint32, 128> glyphs{};
        // An underlined run's line length by its number of characters, as the text layout
        // gives it (-1: not yet measured).
        std::array<qreal, SCREEN_MAX_COLS + 1> line_widths{};
        // The underline below the baseline and its thickness (thickness 0: not yet read).
        qreal line_offset = 0;
        qreal line_thickness = 0;
    };
    // The screen font for the style bits of a mark (the blink bit is ignored). When the style
    // differs from the one selected, the screen record takes weight 700 for bold (else 400),
    // italic and underline.
    const StyleFont& Select_Style_Font(uint8_t mark);
    // The style's font (an index into style_fonts_), made on first use after a font change.
    const StyleFont& Style_Font(int style);
    // Blanks a page from a row and column to its end; a double-width character cut by the
    // column goes whole, the cursor stays. 1 done; 0 for a page outside 0..8, a row outside
    // the screen or a column past it (error 400).
    int Clear_From(uint32_t page, uint32_t row, uint32_t column);
    // A 60-digit pattern on every row of the active page, the rows alternating between
    // reverse (0x70, first) and normal (0x07) video.
    void Show_Colour_Test();
    // View pixel of a cell's top-left corner; the cell is held on the screen (the column may
    // stand just behind the last one, as the cursor may).
    Point Cell_To_Pixel(int row, int column) const;
    // The same for the cell a row and a column delta away from the cursor.
    Point Cursor_Pixel(int row_delta, int column_delta) const;

    // ---- Layout, font fitting, scroll bars ----
    // Reads the frame's metrics and places the offline screen's labels, once the window has
    // a client area. 1 done (or nothing to do), 0 when the client area cannot be read.
    int Layout_Client_Area();
    // Sets the screen up for the font and the window: rows, columns, cell, caret, bars.
    // restore keeps the font in use (else the profile's); clear blanks the host screen.
    void Init_Client_Area(bool restore, bool clear);
    // The rows and the columns the profile's screen font fits on the screen.
    int Fit_Rows_To_Font();
    int Fit_Columns_To_Font();
    // The frame's largest rectangle; the frame is moved to it.
    void Get_Max_Window_Size(Rect* size);
    virtual void Recalc_Layout();
    // The offline screen: logo, device name, version, help key and notice labels.
    void Paint_Offline_Screen();
    void Show_Splash_Bitmap();
    bool Is_Font_Installed(const QString& face) const;
    void Print_Capabilities();
    void Update_Status_Label();
    void Adjust_Label_Position();
    // Height reserved below the screen (none).
    int Get_Reserved_Height() const { return 0; }
    // The display's key hook: takes no key.
    int Handle_Key(int) { return 0; }
    // Bars: SCROLL_BAR_HORZ, SCROLL_BAR_VERT; SCROLL_BAR_BOTH for Show_Scroll_Bar.
    void Setup_Scroll_Bar(int bar);
    void Resize_Scroll_Bar(int bar);
    void Hide_Scroll_Bar(int bar);
    void Update_Scroll_Bars();
    void Show_Scroll_Bar(int bar, bool show);
    // A scroll action (SB_* code) on a bar; send: the host hears of it by mnemonic.
    void On_Vertical_Scroll(int code, int position, bool send);
    void On_Horizontal_Scroll(int code, int position, bool send);

    // 1 when colour is supported (the setting is on; any display depth counts as colour).
    int Check_Colour_Capable() const;
    // The caret the configuration asks for is grey (else solid).
    static bool Caret_Grey_Configured();
    // The scroll-bar mode (SCROLL_BAR_MODE_SHOWN or _HIDDEN) as last taken from the settings.
    int Scroll_Bar_Mode() const { return scroll_bar_mode_; }
    void Take_Scroll_Bar_Mode();
    // The bar's control, a child of the view (made on first use); null without a view.
    QScrollBar* Scroll_Bar(int bar);
    bool Scroll_Bar_Shown(int bar) const;
    // Where the bar's thumb stands (the first host line or column shown).
    int Scroll_Position(int bar) const;
    // The position a bar starts at when it is next set up: the one it had when last hidden,
    // or one restored from the window's placement. A shown bar answers where it stands.
    int Kept_Scroll_Position(int bar) const;
    void Keep_Scroll_Position(int bar, int position);
    // Puts the bars along the view's right and bottom edges.
    void Place_Scroll_Bars();
    // A label of the offline screen (1100, 1101, 1102, 1159); null before it is made.
    QLabel* Label(int id) const;
    // The size the screen started with, and the last fitted one.
    int Initial_Rows() const { return initial_rows_; }
    int Initial_Cols() const { return initial_cols_; }
    // -1 until the client area has been read.
    int Pixels_Per_Inch() const { return pixels_per_inch_; }
    // True once when the window was invalidated with erase since the last call.
    bool Take_Erase_Request();

    // ---- Showing ----
    // The backing image, brought up to date first: the whole screen after an invalidation,
    // then the cells changed since the last paint.
    const QImage& Image();
    // The image with the caret over it.
    QImage Frame();
    // For the view's paint event over region: a pending erase (when allowed), then the screen
    // and the caret. When cells changed while the image would hold nothing but the cells (a
    // session's plain screen: no picture, item, box, crosshair, blinking or offline screen),
    // the cells are drawn from the pages straight into the view and the image catches up
    // only when it is next needed; otherwise the image is shown. It draws from the state and
    // asks for no other paint.
    void Paint_View(QPainter& painter, const QRegion& region, bool erase_allowed);

  private:
    struct Caret {
        bool created = false;
        bool shown = false;
        bool grey = false;
        int width = 0;
        int height = 0;
        int inset = 0;
        QPoint position;  // view pixels
    };

    // The whole screen is painted again at the next paint.
    void Invalidate();
    // The view may be painted from the pages: the image holds the cells alone (and the fill
    // of the last whole repaint around them).
    bool Paints_From_Pages() const;
    // Fills the region in the fill colour and draws the cells under it from the pages.
    void Paint_From_Pages(QPainter& painter, const QRegion& region);
    // Cells of the active page changed since the last paint: painted at the next paint, and
    // the view asked to show their area. Columns first..end-1; reach: their glyphs may draw
    // beyond them.
    // rows: a glyph drawn there, before or now, may pass the row's top or bottom.
    void Mark_Cells(int row, int first, int end, bool reach = true, bool rows = true);
    // A blinking cell (as the page holds it) changed phase: marked as a write of it would be.
    void Mark_Blink_Cell(int row, int column, const ScreenCell& cell);
    // The glyph of a cell may draw beyond the cell: a slanted style, a character outside
    // printable ASCII, or an ASCII glyph measured wider than its cell.
    bool Glyph_Reaches_Out(const ScreenCell& cell);
    // The glyph of a cell, or its underline, may draw above or below the cell.
    bool Glyph_Leaves_Row(const ScreenCell& cell);
    void Measure_Glyph(StyleFont& sf, char16_t c);
    // Paints the cells under a region of the image as a whole repaint paints them there (the
    // painter untransformed, clipped to the region): the fill, then row after row the runs,
    // with the rows beside whose glyphs reach into it.
    void Paint_Cells(QPainter& painter, const QRegion& region, COLORREF fill);
    // Widens the cells [first, end) of a row by a neighbour whose glyph reaches into them and
    // to both halves of a double-width character at their edges.
    void Take_Reaching_Neighbours(const ScreenCell* cells, int* first, int* end);
    // Fills those of the cells [first, end) whose background is the colour.
    void Fill_Cells_Of(QPainter& painter, const CellGrid& grid, int row, const ScreenCell* cells,
                       int first, int end, COLORREF colour);
    // Draws the changed cells into the image, all in one painter.
    void Paint_Pending();
    // Drops the changed cells: what is about to be drawn covers them.
    void Forget_Pending();
    // Columns first..end-1 of a row in view pixels; with reach a cell wider on each side for
    // glyphs that reach out of their cells.
    QRect Cells_Area(int row, int first, int end, bool reach = true) const;
    void Update_View(const QRect& area);
    void Update_Whole_View();
    // The cell widths follow the characters (double-wide detection).
    bool Measured() const { return double_wide_detect_ == 1 || double_wide_detect_ == 2; }
    // The colour a whole repaint fills the screen with.
    COLORREF Fill_Colour() const;
    // Draws count cells of a row starting at a column; grid: the pages' grid, read once by a
    // caller that draws many runs.
    void Draw_Cells(QPainter& painter, int row, int column, const ScreenCell* cells, int count,
                    bool transparent);
    void Draw_Cells(QPainter& painter, const CellGrid& grid, int row, int column,
                    const ScreenCell* cells, int count, bool transparent);
    void Draw_Row(QPainter& painter, const CellGrid& grid, int row, bool transparent);
    // Draws cells first..last of a plain run of one style as the font's glyphs at their cells,
    // with the underline where the style has one, without laying the text out again; false
    // (nothing drawn) when a cell needs the text layout: a character outside printable ASCII
    // or one the font lacks, or a strike-out.
    bool Draw_Glyphs(QPainter& painter, int style, int x, int baseline, const ScreenCell* cells,
                     int first, int last);
    void Draw_Underline(QPainter& painter, StyleFont& sf, int x, int baseline, int count);
    void Draw_Run(QPainter& painter, int x, int y, const ScreenCell* cells, int count,
                  bool transparent);
    // The pen runs in a colour are drawn with, made once: setting a held pen makes no new one.
    const QPen& Run_Pen(COLORREF colour);
    void Draw_Box_Outline(QPainter& painter, const DisplayRect& area, COLORREF colour);
    // A painter on the image in page coordinates, the changed cells drawn first so that
    // what it draws lies over them.
    void Begin(QPainter& painter);
    void Open_Painter(QPainter& painter);
    bool Over_Picture() const;
    void Write_Box_Title();
    void Place_Caret(int column, int row, int width);

    QPointer<QWidget> view_;
    GuiLayer* gui_layer_ = nullptr;
    ScreenPages pages_;
    QImage image_;
    // The image's memory, kept across sizes that fit it; pixel_bytes_ is its size.
    std::shared_ptr<uchar[]> pixels_;
    size_t pixel_bytes_ = 0;
    bool dirty_ = true;  // the whole screen is to be painted again
    struct Span {
        int first = 0;
        int end = 0;         // 0: no cell of the row changed
        bool reach = false;  // a glyph drawn there, before or now, may pass its cells
        bool rows = false;   // ... or the row's top or bottom
    };
    // Cells the image lacks: drawn at its next use. While the view paints from the pages the
    // image is left behind, so these may cover cells the view shows already.
    std::array<Span, SCREEN_MAX_ROWS> pending_{};
    // The active page's rows as a paint reads them.
    std::array<ScreenCell, SCREEN_MAX_ROWS * SCREEN_MAX_COLS> paint_cells_{};
    ScreenCell* Row_Cells(int row) {
        return paint_cells_.data() + static_cast<size_t>(row) * SCREEN_MAX_COLS;
    }
    bool any_pending_ = false;
    // Something besides the cells and the fill was drawn into the image since the last whole
    // repaint (a picture, an item, a bitmap, an outline, a crosshair, a blink step, an erase).
    bool image_extras_ = true;
    COLORREF whole_fill_ = 0;     // the fill of the last whole repaint
    bool in_view_paint_ = false;  // inside Paint_View
    bool filled_ = false;         // while painting: the screen is filled with filled_colour_
    COLORREF filled_colour_ = 0;
    bool layout_done_ = false;
    LogFont screen_logfont_;
    QFont screen_font_;
    std::array<StyleFont, 8> style_fonts_;  // by italic | bold << 1 | underline << 2
    std::array<bool, 8> style_ready_{};     // made for the current screen font
    int selected_style_ = -1;  // last selected index into style_fonts_; -1 after a new font
    std::unordered_map<COLORREF, QPen> run_pens_;  // by colour; emptied when it grows past a bound
    int cell_width_ = 8;
    int cell_height_ = 16;
    int double_wide_detect_ = 0;
    COLORREF crosshair_colour_ = 0;
    int crosshair_row_ = -1;  // -1: no crosshair drawn
    int crosshair_column_ = -1;
    Caret caret_;
    bool font_warned_ = false;  // a missing GUI face was reported
    // GUI item fonts: whether a face is installed, and the fonts fitted to an item's text and
    // box (cleared when it grows past a bound).
    struct GuiFont {
        QFont font;
        bool fitted = false;
        int cell_width = 0;
        int cell_height = 0;  // the font's line height
        int text_width = 0;   // of the text it was fitted to
        int ascent = 0;
        QStaticText laid_out;  // the text laid out once in the font
    };
    bool Gui_Face_Installed(const std::string& face);
    std::string Gui_Font_Key(const LogFont& lf, const std::string& text, int width, int height,
                             bool fit, int kind);
    // The picture items' pictures, read once and stretched to their box. Null when the file
    // is missing or no picture.
    struct GuiPicture {
        explicit GuiPicture(QImage picture) : original(std::move(picture)) {}
        QImage original;
        QImage stretched;
    };
    const QImage* Gui_Picture(const std::string& path, const QSize& size);
    std::unordered_map<std::string, GuiPicture> gui_pictures_;
    std::unordered_map<std::string, bool> gui_faces_;
    std::unordered_map<std::string, GuiFont> gui_fonts_;
    std::unique_ptr<QPainter> gui_batch_;  // open between Begin_Gui_Batch and End_Gui_Batch
    int gui_batch_depth_ = 0;
    std::string failed_face_;  // the face asked for when it was

    // ---- Layout ----
    struct ScrollBar {
        explicit ScrollBar(bool vertical) : model(vertical) {}
        ScrollBarModel model;
        QPointer<QScrollBar> control;
        bool shown = false;
        int saved_position = 0;
    };
    void Read_Frame_Metrics();
    void Set_Cell_Height(int height);
    void Set_Mouse_Area(int width, int height);
    void Forget_Scroll_Bars();
    void Make_Labels(const QRect& client);
    void Hide_Labels();
    void Invalidate_Erase();
    void Draw_Bitmap(int id, int x, int y);
    QSize Bitmap_Size(int id) const;
    void Scroll(ScrollBar& bar, int code, int position, bool send);
    void Sync_Scroll_Control(ScrollBar& bar);
    ScrollBar& Bar(int bar) { return bar == SCROLL_BAR_VERT ? vbar_ : hbar_; }
    const ScrollBar& Bar(int bar) const { return bar == SCROLL_BAR_VERT ? vbar_ : hbar_; }

    std::array<QPointer<QLabel>, 4> labels_;  // 1100, 1101, 1102, 1159
    int pixels_per_inch_ = -1;
    int initial_rows_ = 0;
    int initial_cols_ = 0;
    int fitted_rows_ = 0;
    int fitted_cols_ = 0;
    int toolbar_height_ = 0;
    int menubar_height_ = 0;
    Rect taskbar_rect_{};  // empty: no task bar window
    int scroll_bar_mode_ = SCROLL_BAR_MODE_HIDDEN;
    bool setup_running_ = false;
    bool fixed_face_ = false;  // the screen face is the default face
    std::u16string face_name_;
    int point_size_ = 11;
    bool erase_pending_ = false;
    ScrollBar hbar_{false};
    ScrollBar vbar_{true};
};
