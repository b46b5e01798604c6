// The terminal screen's pages of cells: nine pages (page 0 the host screen, 1..8 local
// screens), the cursor, the box, blinking, the screen notices and the presentation-space
// text. No drawing here: CDisplay applies each display message through this model and paints
// what it reports as changed. Everything the server or a caller hands in (rows, columns,
// counts, rectangles, pieces) is clamped or refused before a page is touched.
//
// The model runs on the window thread; the engine reads cells through ScreenServices from
// its own thread, so every operation takes the model's lock.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "basecode/neighbours.h"
#include "basecode/screen_geometry.h"
#include "basecode/screen_state.h"
#include "display/display_msg.h"
#include "platform/win_types.h"

constexpr int SCREEN_PAGE_COUNT = 9;
constexpr int SCREEN_MAX_ROWS = 28;
constexpr int SCREEN_MAX_COLS = 132;

// Style bits of a cell's mark.
constexpr uint8_t MARK_BLINK = 1;
constexpr uint8_t MARK_ITALIC = 2;
constexpr uint8_t MARK_BOLD = 4;
constexpr uint8_t MARK_UNDERLINE = 8;

constexpr int ERR_SCREEN_BOUNDS = 400;
constexpr uint32_t ATTR_COLOUR_PAIR = 0xFB00;  // bits 8..15: the low byte holds two indices

// Notice mode while connected: the configured value with these bits.
constexpr int NOTICE_MODE_CONNECTED = 0xA;
// One cell. A double-width character covers two columns: the first holds the character, the
// second 0; both carry the double-byte flag.
struct ScreenCell {
    char16_t character = u' ';
    uint8_t double_byte = 0;
    uint8_t mark = 0;
    COLORREF foreground = 0;
    COLORREF background = 0;
    friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

// cells[row * SCREEN_MAX_COLS + column]; only rows < Rows() and columns < Cols() are shown.
struct ScreenPage {
    std::array<ScreenCell, SCREEN_MAX_ROWS * SCREEN_MAX_COLS> cells{};
    ScreenCell& At(int row, int column) { return cells[Index(row, column)]; }
    const ScreenCell& At(int row, int column) const { return cells[Index(row, column)]; }
    static size_t Index(int row, int column) {
        return static_cast<size_t>(row) * SCREEN_MAX_COLS + static_cast<size_t>(column);
    }
};

// ---- Geometry that the engine reads (any thread) ----

// The character cell of the screen font in pixels: width of "M", height of "gM".
int Display_Get_Cell_Width();
int Display_Get_Cell_Height();
// Set by the display whenever it measures its screen font.
void Display_Set_Cell_Size(int width, int height);

// The size a screen of these pixels starts with, one cell counting 16 x 16 pixels: rows =
// height / 16 - 1, columns = width / 16 + 5; above 25 rows gives 25 unless exactly 28, above
// 80 columns gives 80 unless exactly 132.
SizeRecord Display_Initial_Size(int width_px, int height_px);
// Rows and columns the display takes: at least 1, above 27 rows gives 28, above 131
// columns gives 132.
SizeRecord Display_Clamp_Size(int rows, int cols);
// 1 when the colour setting is on: a display of any depth counts as colour.
int Display_Check_Colour_Capable(int color_support, int bits_per_pixel);

// The first colour-table entry whose foreground (which 0) or background (which 1) equals the
// colour; 0 when none.
int Display_Colour_Index(int which, COLORREF colour);

// The units a text message hands to Write_Text, as the view builds them: types 3..6 take the
// bytes in pairs (first byte high) and pass on twice the number of pairs; the others widen
// each byte. Returns the count to pass on; units must hold DISPLAY_TEXT_MAX units.
int Display_Msg_Text_Units(const DisplayTextFields& text, char16_t* units, size_t capacity);

// ---- What the model reads of its neighbours ----

// What the corner of the last row shows, and whether it may show at all.
struct CornerIndicatorInfo {
    bool allowed = false;  // no host menu, no companion mode, no grey-caret configuration
    bool battery_display = false;
    int battery_percent = 0;
    bool connection_display = false;
    int connection_number = 0;  // 0: none known
};
// The indicator's text; empty when it shows nothing.
std::string Corner_Indicator_Text(const CornerIndicatorInfo& info);

// ---- Presentation-space pieces ----

constexpr int PSPACE_PIECE_TEXT_MAX = 516;

// One piece of the host's presentation space (run-length text: 0xFE and a count byte are
// that many spaces).
struct PspacePiece {
    int32_t row = 0;  // where the text starts in the presentation space
    int32_t column = 0;
    int32_t last = 0;           // non-zero on the piece that completes the screen
    int32_t cursor_column = 0;  // the host cursor, taken from the last piece
    int32_t cursor_row = 0;
    int32_t flag = 0;    // handed on in bits 16..23 of the finished screen's lParam
    int32_t length = 0;  // bytes of text used
    char text[PSPACE_PIECE_TEXT_MAX] = {};
};

// ---- Results the drawing side uses ----

// Columns first..end-1 of a row. Left unset by default: a write's outcome holds room for
// several and sets only those it reports, and clearing them all cost a part of every write.
struct CellSpan {
    int first;
    int end;
};

// A write keeps at most this many spans of changed cells; more are joined into the last.
constexpr int WRITE_CHANGED_SPANS_MAX = 8;

struct WriteOutcome {
    bool stored = false;
    int row = 0;
    int column = 0;  // first column written
    int cells = 0;   // columns covered
    bool double_byte = false;
    bool move_cursor = false;  // text types 2, 4, 6: the cursor goes to column + cells
    // The written cells that differ from what the page held, left to right; spans that lie
    // closer than WRITE_CHANGED_GAP_MIN unchanged cells are one span.
    std::array<CellSpan, WRITE_CHANGED_SPANS_MAX> changed;  // the first changed_count are set
    int changed_count = 0;
};
constexpr int WRITE_CHANGED_GAP_MIN = 3;

struct ClearOutcome {
    bool cleared = false;
    bool active = false;      // the active page was cleared
    COLORREF foreground = 0;  // the colours the rows are drawn in
    COLORREF background = 0;
};

struct BlinkCell {
    int row = 0;
    int column = 0;
    ScreenCell cell;  // as it is to be drawn in this phase
    bool transparent = false;
    ScreenCell held;  // as the page holds it
};

struct BoxState {
    bool shown = false;
    std::string title;  // host bytes
    DisplayRect area{};
};

// Placement of cells in the view, fixed pitch.
struct ScreenGeometry {
    int cell_width = 8;
    int cell_height = 16;
    int x_offset = 0;  // fitted offsets, used while connected in fit or resize mode
    int y_offset = 0;
    bool fit_to_window = false;
    bool window_resize = false;
};

// Where the cells lie, read at once: a paint asks the pages once, not for every run.
struct CellGrid {
    int margin = 0;
    int cell_width = 8;
    int cell_height = 16;
    Point offset;  // the fitted offsets in force
    // Pixel x of a column and y of a row in page coordinates.
    int Column_X(int column) const { return margin + column * cell_width; }
    int Row_Y(int row) const { return row * cell_height; }
};

class ScreenPages final : public ScreenServices {
  public:
    ScreenPages();
    ~ScreenPages() override;
    ScreenPages(const ScreenPages&) = delete;
    ScreenPages& operator=(const ScreenPages&) = delete;

    // ---- Set-up ----
    // Rows 1..28 and columns 1..132; the cursor is kept inside.
    void Set_Size(int rows, int cols);
    int Rows() const;
    int Cols() const;
    void Set_Geometry(const ScreenGeometry& geometry);
    ScreenGeometry Geometry() const;
    void Set_Default_Colors(COLORREF foreground, COLORREF background);
    COLORREF Default_Foreground() const;
    COLORREF Default_Background() const;
    void Set_Colour_Capable(bool capable);
    bool Colour_Capable() const;
    // The GUI layer's flag that a picture lies under the host screen; nullptr while there is
    // no GUI layer. The flag outlives its installation.
    void Set_Picture_Flag(const std::atomic<bool>* flag);
    // Page 0 is active and no local screen or host menu covers it.
    bool Host_Screen_Shown() const;
    // A background picture lies under the shown host screen.
    bool Over_Picture() const;
    // The server's colours (Screen_Server_Colours), disabled while colour is not supported.
    ServerScreenColors Server_Colours() const;

    // ---- Geometry ----
    // The left margin: 20 pixels for cells of 20 or more outside fit mode.
    int Margin() const;
    // Pixel x of a column and y of a row in page coordinates (no fitted offsets).
    int Column_X(int column) const;
    int Row_Y(int row) const;
    // The fitted offsets in force (0 unless connected in fit or resize mode).
    Point Drawing_Offset() const;
    // The margin, cell size and offsets together.
    CellGrid Grid() const;
    // View pixel of a cell's top-left corner (x column, y row) and the cell under a view
    // pixel; each is the other's inverse. A y of 4 or less counts as 0.
    Point Cell_To_Point(Point cell) const;
    Point Point_To_Cell(Point pixel) const;

    // ---- State ----
    void Set_Connected(bool connected);
    bool Connected() const;
    int Notice_Mode() const;
    int Active_Page() const;
    Point Cursor() const;  // x column, y row
    BoxState Box() const;
    bool Blink_Off_Phase() const;

    // ---- Display-message operations ----
    // The text as Display_Msg_Text_Units gives it. Refuses (error 400) a row outside the
    // screen and a column past it; cuts the cells to the row's end.
    WriteOutcome Write_Text(uint32_t row, uint32_t column, int count, const char16_t* text,
                            uint32_t attribute, uint32_t text_type, uint8_t mark);
    // Clamps to the screen (the column may stand just behind the last one); returns the
    // position kept. With notify, announces a new field to the speech module.
    Point Set_Cursor(int32_t column, int32_t row, bool notify);
    // saved: the cursor that came with the last presentation-space piece.
    Point Get_Cursor(bool saved) const;
    // Blanks the page and homes the cursor; with draw the rows are drawn in the returned
    // colours (black on black unless entry 0 or the server's colours apply).
    ClearOutcome Clear_Page(uint32_t page, bool draw);
    // On the active page; the area is clamped to the screen. False when nothing changed.
    bool Scroll_Region(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right,
                       uint32_t count);
    // Blanks a page from a row and column to its end (a double-width character cut by the
    // column goes whole). Refuses a page outside 0..8, and (error 400) a row outside the
    // screen or a column past it.
    bool Clear_From(uint32_t page, uint32_t row, uint32_t column);
    // False for a page outside 0..8 (ignored).
    bool Select_Page(uint32_t page);
    // Keeps the title and the area clamped to the screen; false when nothing is kept.
    bool Draw_Box(const std::string& title, const DisplayRect& area);
    // Forgets the box; returns the area to erase, clamped.
    DisplayRect Erase_Box(const DisplayRect& area);
    void Notify_Screen_Changed();
    void Notify_Char_Changed(uint8_t character, uint32_t column, uint32_t row);

    // ---- Blink ----
    // Posts the stop of the blink timer, resets the phase and, with bit 0 of flag and a
    // blink rate, posts its start.
    void Restart_Blink_Timer(int flag);
    // One step of the blink timer: the cells to draw in the new phase (empty: nothing
    // blinks, the phase stays).
    std::vector<BlinkCell> Blink_Step();
    // True when a cell of the active page's screen blinks.
    bool Any_Blinking() const;

    // ---- Corner indicator ----
    // Stores the indicator text right-aligned on the last row of the active page; false
    // when it is not shown now. column and length say where.
    bool Corner_Indicator(int* column, int* length);

    // ---- Presentation space ----
    // 0 stored; 1 refused (outside the presentation space, or no space set).
    int Store_Pspace_Text(const PspacePiece& piece);

    // ---- Reading ----
    ScreenCell Cell(int page, int row, int column) const;
    // The first Cols() cells of a row; false for a page or row outside the screen.
    bool Copy_Row(int page, int row, ScreenCell* out) const;
    // The same as they are drawn now: on the active page in the blink's hidden phase, the
    // blinking cells as that phase shows them.
    bool Copy_Row_Shown(int page, int row, ScreenCell* out) const;
    // The cell at a screen column: its character (a single host byte again when it is not
    // double-byte and at least 256), attribute 0xFB00 | foreground index | background index
    // << 4, double-byte flag and mark; 0 and zeros outside the screen.
    uint32_t Display_Read_Cell(int page, int row, int column, uint32_t* attribute,
                               uint8_t* double_byte, uint8_t* mark) const;
    uint32_t Read_Cell(int page, int column, int row, uint32_t* attribute, uint8_t* double_byte,
                       uint8_t* mark) override;

    // Applies one display message to the model alone (no drawing, caret or GUI layer), as
    // the view's pump would; types 4 and 9 answer through the result encoding.
    LRESULT Apply(const DisplayMsg& msg);

  private:
    ScreenCell Blank_Locked() const;
    bool Host_Screen_Shown_Locked() const;
    ServerScreenColors Server_Colours_Locked() const;
    void Colours_For_Locked(uint32_t attribute, COLORREF* fg, COLORREF* bg) const;
    // Leaves the lock only to report a refusal.
    WriteOutcome Write_Text_Locked(std::unique_lock<std::mutex>& lock, uint32_t row,
                                   uint32_t column, int count, const char16_t* text,
                                   uint32_t attribute, uint32_t text_type, uint8_t mark);
    Point Set_Cursor_Locked(int32_t column, int32_t row, bool notify);
    ClearOutcome Clear_Page_Locked(uint32_t page, bool draw);
    bool Scroll_Region_Locked(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right,
                              uint32_t count);
    void Restart_Blink_Timer_Locked(int flag);
    bool Copy_Row_Locked(int page, int row, ScreenCell* out) const;
    // How the blink's hidden phase shows a blinking cell now.
    int Blink_Method_Locked() const;
    static void Hide_Blinking(ScreenCell& cell, int method);
    Point Drawing_Offset_Locked() const;
    bool Over_Picture_Locked() const;
    int Margin_Locked() const;

    mutable std::mutex mutex_;
    std::vector<ScreenPage> pages_;                    // SCREEN_PAGE_COUNT pages
    const std::atomic<bool>* picture_flag_ = nullptr;  // the GUI layer's, while it is there
    ScreenGeometry geometry_;
    int rows_ = 25;  // 1..SCREEN_MAX_ROWS
    int cols_ = 80;  // 1..SCREEN_MAX_COLS
    bool connected_ = false;
    int notice_mode_ = 0;
    int active_page_ = 0;
    int cursor_row_ = 0;     // 0..rows_-1
    int cursor_column_ = 0;  // 0..cols_ (just behind the last column is allowed)
    int speech_row_ = -1;    // the last field announced to the speech module
    int speech_column_ = -1;
    COLORREF default_fg_ = 0xFFFFFF;
    COLORREF default_bg_ = 0x000000;
    bool colour_capable_ = true;
    BoxState box_;
    bool blink_off_ = false;
    // The presentation-space text being collected: pspace_cols_ x pspace_rows_ bytes, empty
    // while no screen is being collected.
    std::string pspace_;
    int pspace_cols_ = 0;
    int pspace_rows_ = 0;
    int saved_cursor_column_ = 0;
    int saved_cursor_row_ = 0;
};
