/*
 * Writes text, boxes and cursor changes to the host screen by building display messages and
 * handing them to the window port through Send_To_Display. Formatted and teletype output both end
 * in Display_Write_Text, which splits a run into chunks of at most one row. A local screen is an
 * open and close pair that shares the caller's LocalScreen record: open saves the state, close
 * puts it back. The presentation space, the mark byte, the cursor visibility and the host options
 * are kept in atomics, so they can be read and set from different threads.
 */
#include "display/screen_output.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "basecode/engine_state.h"
#include "basecode/neighbours.h"
#include "basecode/screen_geometry.h"
#include "basecode/screen_state.h"
#include "platform/clock.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"

namespace {

constexpr size_t Format_Buffer_Bytes = 4096;
constexpr int Password_Mask_Max = 255;
constexpr int Local_Min_Rows = 10;
constexpr int Local_Min_Cols = 40;
constexpr uint32_t Key_Bar_Settle_Ms = 50;
constexpr uint32_t Local_Close_Settle_Ms = 100;
constexpr uint32_t Maximize_Settle_Ms = 1;
constexpr uint8_t Output_Run_Length_Byte = 0xFE;

// Holds the last visibility set or noted through this code; Display_Get_Cursor_Visible answers
// from it without asking the window.
std::atomic<int> g_cursor_visible{0};
std::atomic<uint8_t> g_mark{0};
std::atomic<void (*)()> g_tile_cmd{nullptr};
// Written by the connect on the client thread, read by the screen on the window thread.
std::atomic<int> g_host_presentation_flag{0};
std::atomic<int> g_host_screen_option{0};
std::atomic<int> g_host_menu_display_option{0};

// The presentation space; built on first use from the geometry defaults.
struct PresentationSpace {
    std::atomic<int> cols;
    std::atomic<int> rows;
    PresentationSpace() { Start(); }
    void Start() {
        const SizeRecord start = Screen_Geometry_Defaults().pspace_start;
        cols = start.cols;
        rows = start.rows;
    }
};

PresentationSpace& Pspace() {
    static PresentationSpace space;
    return space;
}

int Send_To_Display(const DisplayMsg& msg, DisplayAnswer* answer = nullptr) {
    return Win_Send_Display_Msg(msg, answer);
}

// The scan stops at max, so a result equal to max means at least that many bytes, and a null text
// counts as empty.
int Text_Length(const char* text, size_t max) {
    return text != nullptr ? static_cast<int>(strnlen(text, max)) : 0;
}

int Put_Char(uint16_t character, uint32_t attribute, int double_byte, uint8_t mark, bool advance) {
    int column = 0;
    int row = 0;
    Display_Get_Cursor(&column, &row);
    char bytes[2];
    int length = 1;
    int type = advance ? TEXT_TYPE_MOVE : TEXT_TYPE_STAY;
    // Just the low byte of the flag decides. In the double-byte case the high byte goes first:
    // 0x8140 is sent as 0x81, 0x40.
    if ((double_byte & 0xFF) != 0) {
        bytes[0] = static_cast<char>(character >> 8);
        bytes[1] = static_cast<char>(character & 0xFF);
        length = 2;
        type = advance ? TEXT_TYPE_DBCS_MOVE : TEXT_TYPE_DBCS_STAY;
        // The pair starts one column left of the cursor, so the cursor is moved there before the
        // write.
        --column;
        Display_Set_Cursor(column, row);
    } else {
        bytes[0] = static_cast<char>(character & 0xFF);
    }
    // Display_Write_Text takes the mark from the shared byte, not from an argument. It is set just
    // for this write and cleared after it, or later text would carry the same mark.
    Display_Set_Mark_Byte(mark);
    const int rc = Display_Write_Text(row, column, length, bytes, attribute, type);
    Display_Set_Mark_Byte(0);
    return rc;
}

// Teletype state: the next run starts at (row, col); col may pass the row end, which a
// following write or the final cursor turns into the rows below.
class Teletype {
  public:
    // The row width is read once and kept for the whole text. Row and column are already 0 when
    // the cursor is asked, so they have a value even if no answer comes.
    Teletype() : cols_(Screen_Last_Col() + 1) { Display_Get_Cursor(&col_, &row_); }

    void Put(const char* text) {
        for (const char* p = text; *p != '\0'; ++p) {
            switch (*p) {
                case '\b':
                    // The pending run must go out before the column changes, since Flush writes at
                    // the current column. The step back erases nothing and stops at column 0
                    // instead of climbing to the row above.
                    Flush();
                    if (col_ > 0) --col_;
                    break;
                case '\n':
                    Line_Feed();
                    break;
                case '\x1b':
                    // Text gathered so far belongs to the old attribute, so it is written before
                    // the escape can change it.
                    Flush();
                    // strncmp stops at the terminator, so an escape at the very end of the text is
                    // not read past. After a match p rests on the "m" and the loop steps over it.
                    // For an unknown sequence just the escape byte is dropped and the rest prints
                    // as text.
                    if (std::strncmp(p + 1, "[7m", 3) == 0) {
                        attribute_ = ATTR_ESCAPE_REVERSE;
                        p += 3;
                    } else if (std::strncmp(p + 1, "[0m", 3) == 0) {
                        attribute_ = ATTR_ESCAPE_NORMAL;
                        p += 3;
                    }
                    break;
                default:
                    if (run_length_ == DISPLAY_WRITE_MAX) Flush();  // a full run goes out early
                    run_[run_length_++] = *p;
                    break;
            }
        }
    }

    int Finish() {
        Flush();
        // The cursor needs a real cell: on 80 columns a run that ended at column 80 of row 3
        // leaves it at row 4, column 0.
        Wrap();
        return Send_To_Display(Display_Msg_Set_Cursor(static_cast<uint32_t>(col_) & 0xFF,
                                                      static_cast<uint32_t>(row_) & 0xFF, 0, 0));
    }

  private:
    void Wrap() {
        if (col_ < cols_) return;
        // With 80 columns, column 170 becomes two rows down and column 10.
        row_ += col_ / cols_;
        col_ %= cols_;
    }

    void Flush() {
        if (run_length_ == 0) return;
        Wrap();
        // Display_Write_Text breaks the run over rows by itself, so the column simply grows by the
        // run's length and may pass the row end until the next Wrap.
        Display_Write_Text(row_, col_, run_length_, run_, attribute_, TEXT_TYPE_MOVE);
        col_ += run_length_;
        run_length_ = 0;
    }

    void Line_Feed() {
        Flush();
        // Taking one off the column keeps a full row from counting as two. On 80 columns, column
        // 80 adds no row and the feed goes to the very next one; column 81 adds one.
        if (col_ > 0) row_ += (col_ - 1) / cols_;  // the row that holds the last character
        col_ = 0;
        const int last_row = Screen_Last_Row();
        // On the bottom row the whole screen scrolls up one line and output stays on the last row.
        // Higher up, no message is needed: the next run carries its own position and Finish sets
        // the cursor.
        if (row_ >= last_row) {
            Send_To_Display(Display_Msg_Scroll_Region(0, 0, static_cast<uint32_t>(last_row),
                                                      static_cast<uint32_t>(Screen_Last_Col()), 1,
                                                      ATTR_NORMAL));
            row_ = last_row;
            Send_To_Display(Display_Msg_Set_Cursor(0, static_cast<uint32_t>(row_), 0, 0));
        } else {
            ++row_;
        }
    }

    int cols_;
    int row_ = 0;
    int col_ = 0;
    uint32_t attribute_ = ATTR_NORMAL;
    char run_[DISPLAY_WRITE_MAX];
    int run_length_ = 0;
};

DisplayRect Local_Box_Area() {
    // Opening draws and closing erases the box with this same formula, worked out from the
    // screen's last row and column at the time of the call.
    return DisplayRect{1, 1, static_cast<uint32_t>(Screen_Last_Col()),
                       static_cast<uint32_t>(Screen_Last_Row() - 1)};
}

void Key_Bar_Refresh(WPARAM enable) {
    if (!Screen_Key_Bar_Shown() || Screen_Key_Bar_Suppressed()) return;
    Post_To_Frame(UWM_EXTKEYS_STATE, enable, 0);
    // Gives the frame time to take the key state before the size event follows. The calling thread
    // is blocked for those 50 ms.
    Engine_Sleep_Ms(Key_Bar_Settle_Ms);
    Post_To_Frame(UWM_CLIENT_SCREEN_SIZE_EVENT, 1, 0);
}

}  // namespace

// ---- Cursor, pages, mark ----

int Display_Set_Cursor_Visible(int flag) {
    const int rc = Send_To_Display(Display_Msg_Caret(flag != 0));
    g_cursor_visible = flag != 0 ? 1 : 0;
    return rc;
}

void Display_Note_Cursor_Visible(int flag) {
    // Changes the record alone; no caret message is sent, unlike Display_Set_Cursor_Visible.
    g_cursor_visible = flag != 0 ? 1 : 0;
}

int Display_Get_Cursor_Visible() {
    return g_cursor_visible.load();
}

int Display_Get_Cursor(int* column, int* row) {
    // The common question (the interpreter asks before every text run) is answered from the
    // engine's own record without building a message.
    if (Display_Msg_Engine_Cursor(column, row)) return 0;
    DisplayAnswer answer;
    const int rc = Send_To_Display(Display_Msg_Get_Cursor(), &answer);
    // Without a valid answer the caller's variables are left as they were, which is why callers
    // here start them at 0.
    if (answer.valid) {
        if (column != nullptr) *column = answer.column;
        if (row != nullptr) *row = answer.row;
    }
    return rc;
}

int Display_Set_Cursor(int column, int row) {
    return Send_To_Display(
        Display_Msg_Set_Cursor(static_cast<uint32_t>(column), static_cast<uint32_t>(row), 0, 0));
}

int Display_Clear_Screen() {
    Send_To_Display(Display_Msg_Clear_Page(0));
    return Send_To_Display(Display_Msg_Set_Cursor(0, 0, 0, 0));
}

int Display_Select_Page(int page) {
    // The page is remembered before the message goes out and whatever its result.
    // Display_Query_Page falls back on this value when the display gives no valid answer.
    Screen_Set_Active_Page(page);
    return Send_To_Display(Display_Msg_Select_Page(static_cast<uint32_t>(page)));
}

int Display_Query_Page() {
    DisplayAnswer answer;
    Send_To_Display(Display_Msg_Get_Page(), &answer);
    return answer.valid ? answer.page : Screen_Active_Page();
}

int Display_Get_Active_Page() {
    return Screen_Active_Page();
}

void Display_Set_Mark_Byte(uint8_t mark) {
    g_mark.store(mark, std::memory_order_relaxed);
}

uint8_t Display_Get_Mark_Byte() {
    return g_mark.load(std::memory_order_relaxed);
}

// ---- Writers ----

int Display_Write_Text(int row, int column, int length, const char* text, uint32_t attribute,
                       int text_type) {
    if (length <= 0 || length > DISPLAY_WRITE_MAX || text == nullptr) return 0;
    // Lengths and chunk sizes count bytes, not cells: a row of 80 columns holds 160 bytes of wide
    // text.
    const int64_t cell_bytes = text_type == static_cast<int>(TEXT_TYPE_WIDE_STAY) ||
                                       text_type == static_cast<int>(TEXT_TYPE_WIDE_MOVE)
                                   ? 2
                                   : 1;
    const int64_t last_col = Screen_Last_Col();
    const int64_t row_bytes = (last_col + 1) * cell_bytes;
    // The first chunk gets what is left of the starting row. On 80 columns, 25 bytes at column 70
    // go out as 10 there and 15 at column 0 of the next row.
    int64_t chunk_max = (last_col - column + 1) * cell_bytes;
    int64_t r = row;
    int64_t c = column;
    if (chunk_max == 0) {
        // The cursor sits just behind the last cell (a run ended there): the text goes on
        // at the start of the next row.
        ++r;
        c = 0;
        chunk_max = row_bytes;
    } else if (chunk_max < 0 || chunk_max > row_bytes) {
        // A start outside the row still goes out as one row's chunk at that column, so the
        // sender's bounds check sees it; chunks never pass a row's width.
        chunk_max = row_bytes;
    }
    // Read once, so all chunks of one text carry the same mark even if the shared byte changes
    // meanwhile.
    const uint8_t mark = Display_Get_Mark_Byte();
    int status = 0;
    int done = 0;
    while (done < length) {
        const int n = static_cast<int>(std::min<int64_t>(length - done, chunk_max));
        status = Send_To_Display(Display_Msg_Text(
            static_cast<uint32_t>(r), static_cast<uint32_t>(c), static_cast<uint32_t>(n),
            text + done, attribute, static_cast<uint32_t>(text_type), mark));
        done += n;
        ++r;
        c = 0;
        chunk_max = row_bytes;
    }
    // This is the last chunk's status; a failed chunk does not stop those after it.
    return status;
}

int Display_Write_At(int column, int row, const char* text, uint32_t attribute) {
    // Measuring one past the limit tells an over-long text from a full one. It comes out as
    // DISPLAY_WRITE_MAX + 1, and Display_Write_Text refuses it with 0 instead of cutting it.
    return Display_Write_Text(row, column, Text_Length(text, DISPLAY_WRITE_MAX + 1), text,
                              attribute & 0xFF, TEXT_TYPE_STAY);
}

int Display_Write_Centered(int row, const char* text, uint32_t attribute) {
    return Display_Write_Text(row, Display_Centre_Column(text, 0),
                              Text_Length(text, DISPLAY_WRITE_MAX + 1), text, attribute & 0xFF,
                              TEXT_TYPE_MOVE);
}

int Display_Printf_At(int column, int row, uint32_t attribute, const char* fmt, ...) {
    char buffer[Format_Buffer_Bytes];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
    if (n <= 0) return 0;
    // vsnprintf returns the length the whole text would have had, so n is capped here. Output
    // longer than one write is cut, not refused as in Display_Write_At.
    return Display_Write_Text(row, column, std::min(n, DISPLAY_WRITE_MAX), buffer, attribute,
                              TEXT_TYPE_MOVE);
}

int Display_Write_Tty(const char* text) {
    if (text == nullptr) return 0;
    Teletype tty;
    tty.Put(text);
    return tty.Finish();
}

int Display_Printf(const char* fmt, ...) {
    char buffer[Format_Buffer_Bytes];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
    // An empty result still goes on; the teletype then writes no text and just sets the cursor.
    if (n < 0) return 0;
    return Display_Write_Tty(buffer);
}

int Display_Write_Password_Mask(const char* text) {
    char stars[Password_Mask_Max + 1];
    // At most 255 stars are shown, which leaves the last byte of the array for the terminator. The
    // characters of the text are never sent, just their number shows, and a null text gives no
    // stars.
    const int n = Text_Length(text, Password_Mask_Max);
    std::memset(stars, '*', static_cast<size_t>(n));
    stars[n] = '\0';
    return Display_Write_Tty(stars);
}

int Display_Put_Char(uint16_t character, uint32_t attribute, int double_byte, uint8_t mark) {
    return Put_Char(character, attribute, double_byte, mark, false);
}

int Display_Put_Char_Advance(uint16_t character, uint32_t attribute, int double_byte,
                             uint8_t mark) {
    return Put_Char(character, attribute, double_byte, mark, true);
}

uint32_t Display_Read_Cell_At_Cursor(uint32_t* attribute, uint8_t* double_byte, uint8_t* mark) {
    int column = 0;
    int row = 0;
    Display_Get_Cursor(&column, &row);
    const int page = Display_Query_Page();
    uint32_t a = 0;
    uint8_t d = 0;
    uint8_t m = 0;
    // The cell comes from the screen services, not from a display message. Results land in locals
    // first, so a caller may pass null for the parts it does not want.
    const uint32_t character = Screen_Services().Read_Cell(page, column, row, &a, &d, &m);
    if (attribute != nullptr) *attribute = a;
    if (double_byte != nullptr) *double_byte = d;
    if (mark != nullptr) *mark = m;
    return character;
}

int Display_Clear_Last_Row(uint32_t attribute) {
    char spaces[PSPACE_MAX_COLS + 1];
    // The clamp keeps the fill and its terminator inside the array whatever width the screen
    // reports.
    const int n = std::clamp(Screen_Last_Col() + 1, 0, PSPACE_MAX_COLS);
    std::memset(spaces, ' ', static_cast<size_t>(n));
    spaces[n] = '\0';
    return Display_Write_At(0, Screen_Last_Row(), spaces, attribute);
}

int Display_Status_Line(const char* text, uint32_t attribute, int centred, int row) {
    Display_Clear_Last_Row(attribute);
    // Row 0 stands for the last row, so the top row cannot be asked for. The last row is blanked
    // even when the text goes elsewhere.
    if (row == 0) row = Screen_Last_Row();
    const int column = centred != 0 ? Display_Centre_Column(text, 0) : 1;
    return Display_Write_At(column, row, text, attribute);
}

int Display_Clear_Local_Area() {
    const int last_row = Screen_Last_Row();
    const int last_col = Screen_Last_Col();
    // Scrolling by the region's full height blanks it. With 25 rows and 80 columns the region is
    // rows 3 to 22 and columns 1 to 78, and 22 - 3 + 1 equals the 20 lines scrolled.
    return Send_To_Display(Display_Msg_Scroll_Region(
        3, 1, static_cast<uint32_t>(last_row - 2), static_cast<uint32_t>(last_col - 1),
        static_cast<uint32_t>(last_row - 4), ATTR_NORMAL));
}

int Display_Show_Scroll_Bar(int bar, int show) {
    const bool bar_ok = bar == 0 || bar == 1 || bar == 3;
    const bool show_ok =
        show == static_cast<int>(SCROLL_BAR_SHOW) || show == static_cast<int>(SCROLL_BAR_HIDE);
    if (!bar_ok || !show_ok) return 0;
    return Send_To_Display(
        Display_Msg_Scroll_Bar(static_cast<uint32_t>(bar), static_cast<uint32_t>(show)));
}

// ---- Boxes and local screens ----

int Display_Draw_Box(int page, const char* title, const DisplayRect& area) {
    // The page is shown for the box only; the remembered page stays.
    if (page != Display_Query_Page())
        Send_To_Display(Display_Msg_Select_Page(static_cast<uint32_t>(page)));
    if (!Screen_Box_Enabled()) return 0;
    return Send_To_Display(Display_Msg_Draw_Box(title, area));
}

int Display_Erase_Box(int page, const DisplayRect& area) {
    // As in Display_Draw_Box, the raw message shows the page without changing the remembered one.
    if (page != Display_Query_Page())
        Send_To_Display(Display_Msg_Select_Page(static_cast<uint32_t>(page)));
    return Send_To_Display(Display_Msg_Erase_Box(area));
}

// Saves page, cursor, caret, size and status in the caller's record before it changes them, then
// shows and clears the local page. The caller sets page and box beforehand and must hand the same
// record to Display_Close_Local_Screen, which restores from it.
int Display_Open_Local_Screen(LocalScreen* screen, const char* title) {
    if (screen == nullptr) return 0;
    LocalScreen& ls = *screen;
    ls.saved_page = Display_Query_Page();
    Screen_Set_Gui_Active(false);
    int column = 0;
    int row = 0;
    Display_Get_Cursor(&column, &row);
    ls.saved_row = row;
    ls.saved_column = column;
    ls.saved_cursor_visible = Display_Get_Cursor_Visible();
    ls.saved_last_row = Screen_Last_Row();
    ls.saved_last_column = Screen_Last_Col();
    ls.saved_status = Screen_Status_Flag();
    ls.touch_keyboard_shown = Screen_Touch_Keyboard_Shown() ? 1 : 0;
    if (ls.touch_keyboard_shown != 0) Send_To_Frame(UWM_TOUCH_KEYBOARD_SYNC, 0, 0);

    if (Screen_Size_Change_Pending()) {
        ls.session_rows = Screen_Session_Rows();
        ls.session_columns = Screen_Session_Cols();
        // A session of 8 rows by 80 columns is raised to 10 by 80, while the record keeps the 8
        // for closing. This comes before the drawing because the box and the inner area are
        // measured from the current screen size.
        const int rows = std::max(ls.session_rows, Local_Min_Rows);
        const int cols = std::max(ls.session_columns, Local_Min_Cols);
        if (rows != ls.session_rows || cols != ls.session_columns) {
            Screen_Set_Session_Rows(rows);
            Screen_Set_Session_Cols(cols);
            Send_To_Frame(UWM_RECALCULATE_SCREEN_SIZE, 0, 0);
        }
    }
    Screen_Set_Status_Flag(0);
    Key_Bar_Refresh(0);

    // The page must be selected before the inner area is cleared, since that scroll message names
    // no page and the box is drawn on the page shown.
    Display_Select_Page(ls.page);
    Display_Set_Cursor_Visible(0);
    Send_To_Display(Display_Msg_Clear_Page(static_cast<uint32_t>(ls.page)));
    if (ls.box != 0) Display_Draw_Box(ls.page, title, Local_Box_Area());
    return Display_Clear_Local_Area();
}

int Display_Close_Local_Screen(LocalScreen* screen) {
    if (screen == nullptr) return 0;
    LocalScreen& ls = *screen;
    const int page = Display_Get_Active_Page();
    // This runs before the page test, so the GUI can come back even when the rest of the close is
    // skipped.
    if (Screen_Gui_Allowed() && Screen_Gui_Active_Copy()) Screen_Set_Gui_Active(true);
    // If another page is active, this local screen is not the one on show, and its saved state is
    // not put back.
    if (ls.page != page) return 0;
    const LPARAM recalc = page == 4 || page == 1 ? 3 : 2;

    Send_To_Display(Display_Msg_Clear_Page(static_cast<uint32_t>(page)));
    // Page 0 needs the one clear above. Other pages also lose their box and status row, are
    // cleared again, and get 100 ms before the saved page returns.
    if (page != 0) {
        if (ls.box != 0) Display_Erase_Box(page, Local_Box_Area());
        Display_Clear_Last_Row(ATTR_NORMAL);
        Send_To_Display(Display_Msg_Clear_Page(static_cast<uint32_t>(page)));
        Engine_Sleep_Ms(Local_Close_Settle_Ms);
    }
    Display_Select_Page(ls.saved_page);
    Send_To_Display(Display_Msg_Set_Cursor(static_cast<uint32_t>(ls.saved_column) & 0xFF,
                                           static_cast<uint32_t>(ls.saved_row) & 0xFF, 0, 0));
    Display_Set_Cursor_Visible(ls.saved_cursor_visible);

    bool keyboard = ls.touch_keyboard_shown != 0;
    // The keyboard may have appeared after the screen was opened. Opening sent no sync message in
    // that case, so it is sent here; either way the frame is then maximized and told to
    // recalculate.
    if (!keyboard && Screen_Touch_Keyboard_Shown()) {
        keyboard = true;
        Send_To_Frame(UWM_TOUCH_KEYBOARD_SYNC, 0, 0);
    }
    if (keyboard) {
        Send_To_Frame(UWM_SYSTEM_MAXIMIZE, 1, 1);
        Engine_Sleep_Ms(Maximize_Settle_Ms);
        Post_To_Frame(UWM_RECALCULATE_SCREEN_SIZE, 1, recalc);
    }
    if (page != 0) Key_Bar_Refresh(1);

    Screen_Set_Status_Flag(ls.saved_status);
    // Undoes the enlargement made on opening. When the session still has its saved size, no
    // recalculation is posted.
    if (Screen_Size_Change_Pending() &&
        (ls.session_rows != Screen_Session_Rows() || ls.session_columns != Screen_Session_Cols())) {
        Screen_Set_Session_Rows(ls.session_rows);
        Screen_Set_Session_Cols(ls.session_columns);
        Post_To_Frame(UWM_RECALCULATE_SCREEN_SIZE, 1, recalc);
    }
    return 0;
}

// ---- Helpers ----

int Screen_Expand_Spaces(const uint8_t* source, int length, char* destination, size_t capacity) {
    if (source == nullptr || destination == nullptr || capacity == 0) return 0;
    const size_t room = capacity - 1;
    size_t out = 0;
    for (int i = 0; i < length && out < room; ++i) {
        // This byte is followed by a count of blanks: A, 0xFE, 3, B becomes "A", three spaces and
        // "B". The count is cut to the room left, and one byte of the capacity stays free for the
        // terminator.
        if (source[i] == Output_Run_Length_Byte) {
            if (i + 1 >= length) break;  // a count byte is missing
            const size_t n = std::min<size_t>(source[++i], room - out);
            std::memset(destination + out, ' ', n);
            out += n;
        } else {
            destination[out++] = static_cast<char>(source[i]);
        }
    }
    destination[out] = '\0';
    // The result is counted up to the first zero byte, so a zero inside the source ends the length
    // there: A, 0, B returns 1.
    return static_cast<int>(strnlen(destination, capacity));
}

int Display_Cell_Index(int column, int row, int length) {
    // On 80 columns, column 5 of row 2 with length 3 gives 5 + 160 + 3 = 168.
    return column + row * (Screen_Last_Col() + 1) + length;
}

int Display_Centre_Column(const char* text, int screen_flag) {
    // The display's width in 16-pixel cells plus 6 is the presentation space's start width.
    const int width =
        screen_flag != 0 ? Screen_Geometry_Defaults().pspace_start.cols : Screen_Last_Col() + 1;
    const int length = Text_Length(text, DISPLAY_WRITE_MAX + 1);
    // A text of 20 on a width of 80 starts at column 30.
    return length < width ? (width - length) / 2 : width / 2;
}

// ---- Presentation space ----

int Pspace_Set_Size(int columns, int rows) {
    const int last_row = Screen_Last_Row();
    const int last_col = Screen_Last_Col();
    // The upper limit is applied first and the screen's own bound second, so the screen's bound
    // wins if the two conflict.
    Pspace().cols = std::max(std::min(columns, PSPACE_MAX_COLS), last_col);
    Pspace().rows = std::max(std::min(rows, PSPACE_MAX_ROWS), last_row);
    // Both tests compare the stored size with the screen, so they have to follow the two stores
    // above.
    if (Pspace_Rows_Exceed()) Send_To_Frame(UWM_MENU_CMD_159, 0, 0);
    if (Pspace_Cols_Exceed()) Send_To_Frame(UWM_MENU_SHOW, 0, 0);
    Post_To_Frame(UWM_SYSTEM_MAXIMIZE, 0, 0);
    Screen_Set_Pspace_Set(true);
    Log_Info("presentation space (cols x rows): %dx%d\n", columns, rows);
    // The size as requested is tested here, not the limited one. On a screen of 80 by 25, a
    // request of 80 by 25 ends the pending state and 132 by 28 does not.
    if (Screen_Pspace_Pending() && columns <= last_col + 1 && rows <= last_row + 1) {
        Screen_Set_Pspace_Pending(false);
    }
    // The handler is loaded once into a local, so replacing it with null from another thread
    // cannot slip in between the test and the call.
    if (void (*tile_cmd)() = g_tile_cmd.load(); tile_cmd != nullptr) tile_cmd();
    return 0;
}

void Pspace_Get_Size(int* columns, int* rows) {
    if (columns != nullptr) *columns = Pspace().cols.load();
    if (rows != nullptr) *rows = Pspace().rows.load();
}

bool Pspace_Rows_Exceed() {
    // The last row is an index, so one is added to get a count: on a screen of 25 rows, 28 exceeds
    // and 25 does not.
    return Pspace().rows.load() > Screen_Last_Row() + 1;
}

bool Pspace_Cols_Exceed() {
    return Pspace().cols.load() > Screen_Last_Col() + 1;
}

void Pspace_Reset() {
    // Matches the space to the visible screen, after which neither exceed test holds until one of
    // the sizes changes. No message goes to the frame.
    Pspace().cols = Screen_Last_Col() + 1;
    Pspace().rows = Screen_Last_Row() + 1;
}

void Pspace_Reset_To_Start() {
    // Goes back to the geometry defaults, which need not match the current screen as Pspace_Reset
    // does.
    Pspace().Start();
}

void Pspace_Set_Tile_Cmd_Handler(void (*handler)()) {
    // Passing null takes the handler away; Pspace_Set_Size then skips the call.
    g_tile_cmd = handler;
}

int Host_Presentation_Flag() {
    return g_host_presentation_flag.load();
}

void Set_Host_Presentation_Flag(int flag) {
    g_host_presentation_flag = flag;
}

int Host_Screen_Option() {
    return g_host_screen_option.load();
}

void Set_Host_Screen_Option(int option) {
    g_host_screen_option = option;
}

int Host_Menu_Display_Option() {
    return g_host_menu_display_option.load();
}

void Set_Host_Menu_Display_Option(int option) {
    g_host_menu_display_option = option;
}

namespace {

// Lets code that knows just the TextScreen interface write to the host screen. It holds no state,
// so one shared object serves all callers.
class HostTextScreen final : public TextScreen {
  public:
    void Clear() override { Display_Clear_Screen(); }
    void Write(const char* text) override { Display_Write_Tty(text); }
};

}  // namespace

TextScreen& Display_Text_Screen() {
    // Built on the first call and owned here; callers keep the reference and must not delete it.
    static HostTextScreen screen;
    return screen;
}
