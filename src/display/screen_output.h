// The screen-output functions: the one way engine modules put text on the terminal screen,
// move the cursor, switch pages and open local screens. Each call runs on its caller's thread
// and turns into display messages. Rows and columns are 0-based; texts are NUL-terminated
// byte strings in the host code page. The presentation space (the host's screen, which may
// be larger than the window's) is kept here too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "basecode/text_screen.h"
#include "display/display_msg.h"

constexpr uint32_t ATTR_NORMAL = 7;
constexpr uint32_t ATTR_REVERSE = 0x70;
// Set by the escapes "\x1b[7m" and "\x1b[0m" of teletype output and host data.
constexpr uint32_t ATTR_ESCAPE_REVERSE = 0x1B70;
constexpr uint32_t ATTR_ESCAPE_NORMAL = 0x1B07;
constexpr int DISPLAY_WRITE_MAX = 4095;  // longest text one write takes

// A local screen over the host screen. The caller owns it from open to close and sets page
// (1..8), box, and session_rows/session_columns (the current session size) before each open;
// the other fields belong to the open and close.
struct LocalScreen {
    int32_t page;
    int32_t saved_page;
    int32_t saved_row;
    int32_t saved_column;
    int32_t box;  // frame the local screen
    int32_t saved_cursor_visible;
    int32_t saved_last_row;
    int32_t saved_last_column;
    int32_t session_rows;  // the session size to give back at close
    int32_t session_columns;
    int32_t unused;
    int32_t saved_status;
    int32_t touch_keyboard_shown;
};

// ---- Cursor, pages, mark ----

int Display_Set_Cursor_Visible(int flag);    // message 7, then records the flag
void Display_Note_Cursor_Visible(int flag);  // records the flag only
int Display_Get_Cursor_Visible();
// Message 4; the screen's column and row go into the variables, which stay untouched when
// the screen gives no answer.
int Display_Get_Cursor(int* column, int* row);
int Display_Set_Cursor(int column, int row);  // message 3 (column, row, 0, 0)
int Display_Clear_Screen();                   // clears page 0 and homes the cursor
int Display_Select_Page(int page);            // remembers the page, then message 8
// Asks the screen for its active page; the remembered page when it gives no answer.
int Display_Query_Page();
int Display_Get_Active_Page();  // the remembered page, no message
// The mark byte put into every text message (style bits of host field marks).
void Display_Set_Mark_Byte(uint8_t mark);
uint8_t Display_Get_Mark_Byte();

// ---- Writers ----

// The core write. Nothing for a length above DISPLAY_WRITE_MAX or of 0. The text goes out
// in row chunks: the rest of the first row, then whole rows from column 0 of the rows below
// (two bytes a cell for text types 5 and 6). Result: the status of the last chunk.
int Display_Write_Text(int row, int column, int length, const char* text, uint32_t attribute,
                       int text_type);
int Display_Write_At(int column, int row, const char* text, uint32_t attribute);  // type 1
int Display_Write_Centered(int row, const char* text, uint32_t attribute);        // type 2
int Display_Printf_At(int column, int row, uint32_t attribute, const char* fmt, ...)
    QV_PRINTF(4, 5);
// Teletype output at the cursor: backspace, line feed (scrolling on the last row), the
// escapes "\x1b[7m" (reverse) and "\x1b[0m" (normal), long lines wrap.
int Display_Write_Tty(const char* text);
int Display_Printf(const char* fmt, ...) QV_PRINTF(1, 2);
// The host screen as a teletype, for the foundation modules that write lines on it.
TextScreen& Display_Text_Screen();
// One "*" per byte of the text (at most 255), as a teletype.
int Display_Write_Password_Mask(const char* text);
// One character at the cursor (double_byte's low byte set: two bytes, high first, one
// column left of the cursor), written with the mark. Put_Char leaves the cursor, the
// Advance form moves it on.
int Display_Put_Char(uint16_t character, uint32_t attribute, int double_byte, uint8_t mark);
int Display_Put_Char_Advance(uint16_t character, uint32_t attribute, int double_byte, uint8_t mark);
// The cell under the cursor on the active page: returns its character and fills its
// attribute, double-byte flag and mark (each may be null).
uint32_t Display_Read_Cell_At_Cursor(uint32_t* attribute, uint8_t* double_byte, uint8_t* mark);
// Clears the last row with the attribute, then writes the text on row (0: the last row),
// centred or from column 1.
int Display_Status_Line(const char* text, uint32_t attribute, int centred, int row);
int Display_Clear_Last_Row(uint32_t attribute);
// Blanks the inside of a local screen's box.
int Display_Clear_Local_Area();
int Display_Show_Scroll_Bar(int bar, int show);  // only bars 0, 1, 3 and shows 5, 0

// ---- Boxes and local screens ----

int Display_Draw_Box(int page, const char* title, const DisplayRect& area);
int Display_Erase_Box(int page, const DisplayRect& area);
int Display_Open_Local_Screen(LocalScreen* screen, const char* title);
int Display_Close_Local_Screen(LocalScreen* screen);

// ---- Helpers ----

// Run-length expansion: 0xFE and a count byte become that many spaces; other bytes are
// copied. The result is cut to capacity - 1 bytes and NUL-terminated; returns its length.
int Screen_Expand_Spaces(const uint8_t* source, int length, char* destination, size_t capacity);
// column + row x columns + length.
int Display_Cell_Index(int column, int row, int length);
// The column that centres the text on the screen width (screen_flag: the display's width
// in 16-pixel cells plus 6).
int Display_Centre_Column(const char* text, int screen_flag);

// ---- Presentation space ----

// Keeps min(columns, 132) but at least the last column index, and min(rows, 28) but at
// least the last row index; tells the frame, logs the request, runs the tile command step.
int Pspace_Set_Size(int columns, int rows);
void Pspace_Get_Size(int* columns, int* rows);
bool Pspace_Rows_Exceed();     // more rows than the screen
bool Pspace_Cols_Exceed();     // more columns than the screen
void Pspace_Reset();           // the screen's size
void Pspace_Reset_To_Start();  // the geometry's start size, as in a new process
// The connect module's tile command step, run at the end of every Pspace_Set_Size.
void Pspace_Set_Tile_Cmd_Handler(void (*handler)());
// Set from the server version each login answer names (login_records.h).
int Host_Presentation_Flag();
void Set_Host_Presentation_Flag(int flag);
int Host_Screen_Option();
void Set_Host_Screen_Option(int option);
// A display option of the screen output path; a host menu holds it at 0 while it shows.
int Host_Menu_Display_Option();
void Set_Host_Menu_Display_Option(int option);
