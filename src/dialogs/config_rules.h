// What the configuration pages check and the small tables they show, apart from their
// windows: the host address and port, the connection grid's cells, the screen size, the choice
// tables and the password entry. No window is needed to use or test them.
#pragma once

#include <string>
#include <vector>

#include "basecode/connections.h"
#include "basecode/wkzlib.h"

// ---- Texts of the pages' boxes ----
constexpr const char* Text_Invalid_Server_Ip = "Invalid Server IP Address";
constexpr const char* Text_Invalid_Server_Port = "Invalid Server Port";
constexpr const char* Caption_Invalid_Server_Ip = "Invalid Server IP";
constexpr const char* Caption_Invalid_Server_Port = "Invalid Server Port";
constexpr const char* Text_Invalid_Character = "A value cannot hold the character ~";
constexpr const char* Caption_Invalid_Character = "Invalid Character";

// ---- Limits ----
// The sizes a connection's row may give: the grid checks what the load takes.
constexpr int Screen_Cols_Min = Connection_Cols_Min;
constexpr int Screen_Cols_Max = Connection_Cols_Max;
constexpr int Screen_Rows_Min = Connection_Rows_Min;
constexpr int Screen_Rows_Max = Connection_Rows_Max;
constexpr int Default_Screen_Cols = 80;
constexpr int Default_Screen_Rows = 25;
constexpr const char* Default_Port_Text = "3006";

// A server as typed: a dotted address must be four numbers of at most 3 digits, each at most
// 255, the last neither 0 nor 255 (so an address with all bits set is refused too); any other
// text is a host name and valid.
bool Host_Address_Valid(const std::string& text);
// A whole decimal number 1..65535.
bool Host_Port_Valid(const std::string& text);

// The grid's columns.
enum ConnectionColumn : int {
    CONN_COL_NUMBER = 0,
    CONN_COL_NAME = 1,
    CONN_COL_SERVER = 2,
    CONN_COL_HOST_NAME = 3,
    CONN_COL_PORT = 4,
    CONN_COL_DEVICE_ID = 5,
    CONN_COL_COLS = 6,
    CONN_COL_ROWS = 7,
    CONN_COL_HOTKEY = 8,
    CONN_COL_GRAMMAR = 9,
    CONN_COL_COUNT = 10,
};

// The answer of one cell's check, made on the text without the white space around it (the
// file does not keep it); a "~", a line break or NUL in any cell refuses it. A refused cell takes
// replacement when the check has one, else it keeps what it held before.
struct CellCheck {
    bool valid = true;
    bool has_replacement = false;
    std::string replacement;
    std::string box_text;  // empty: no box
    std::string box_caption;
    bool beep = false;
    std::string log_line;  // empty: nothing logged
};
CellCheck Connection_Cell_Check(int column, const std::string& text);

// The columns the sheet hands on when the size follows the font: one more than fitted, except
// 132.
int Unfixed_Result_Columns(int fitted_columns);

// ---- Choice tables ----
struct ChoiceRow {
    int value;
    const char* text;
};
using ChoiceTable = std::vector<ChoiceRow>;
const ChoiceTable& Connect_Choices();
const ChoiceTable& Yes_No_Choices();
const ChoiceTable& Lock_Down_Choices();
const ChoiceTable& Wedge_Mode_Choices();
const ChoiceTable& Scanner_Type_Choices();
const ChoiceTable& Code_Id_Choices();
// The value of text, ignoring case; the number of rows when no row matches.
int Choice_Value(const ChoiceTable& table, const std::string& text);
// The text of value; the first row's for an unknown value.
const char* Choice_Text(const ChoiceTable& table, int value);

// ---- Display names ----
// "disabled" 3, "enabled" 2; an unknown name gives 3.
int Get_Scroll_Bars_Mode(const std::string& name);
// "bold" for 700, else "normal".
const char* Weight_Text(int weight);

// ---- Wedge ----
// A delimiter the wedge page takes: its first character is 32..127.
bool Wedge_Delimiter_Valid(const std::u16string& text);

// ---- Password ----
// The longest entry checked; a longer one is checked as its first this many characters.
constexpr int Password_Entry_Max = 63;
// True when entry (its first Password_Entry_Max characters) is sys_pass or, when that
// setting is not empty, config_access_code. Both are compared whole, in constant time, as
// stored (plain or hashed), with the entry as UTF-8 (as the sheet stores a password) and as
// host bytes (as the server pushes one) when each character has one. An empty entry is refused.
bool Security_Check_Entry(const std::u16string& entry);
