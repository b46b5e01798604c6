// The engine's flat support library: beeps, string and path helpers, file and line
// reading, token reading, dotted IPv4 checking, the waits of the client thread and the
// program launcher. The file layer and the error reporters come with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "basecode/err_report.h"
#include "basecode/logger.h"
#include "platform/file_layer.h"

// Longest path text, terminator included.
constexpr size_t QV_MAX_PATH = 260;

// ---- Beeps ----

// Beep kinds (1..40) of Play_Beep and of the window side's beep messages.
enum BeepKind : int {
    BEEP_DOUBLE = 3,
    BEEP_ALARM = 6,  // the alarm beep, twice
    BEEP_OUT_OF_RANGE = 7,
};

// Plays beep kind 1..40 with the voice recogniser paused; 0, or -1 for an unsupported
// kind. Does nothing (0) while muted.
int Play_Beep(int kind);
// As Play_Beep, also while muted: an alarm the user asked for sounds over a mute.
int Play_Beep_Through_Mute(int kind);
// Mutes (true) or unmutes beeps; returns the previous value.
bool Beep_Set_Muted(bool muted);

// ---- Strings (in place on zero-terminated text; each returns the text) ----

// Cuts trailing spaces.
char* Str_Trim_Right_Blanks(char* text);
// Cuts leading spaces.
char* Str_Trim_Left_Blanks(char* text);
// Cuts trailing white space, stopping at a byte with its top bit set, so the second byte
// of a double-byte character is never cut.
char* Str_Trim_Right(char* text);
// The first byte that is not white space (the text itself when null or empty).
const char* Str_Skip_Blanks(const char* text);
char* Str_Skip_Blanks(char* text);
// Ends the text at its last '#' or ';'.
char* Str_Cut_Comment(char* text);
// Cuts a '"' at the end and one at the start (each on its own); lower-cases with lower.
char* Str_Unquote(char* text, bool lower);
char16_t* WStr_Unquote(char16_t* text, bool lower);
// Removes every '"' from the first 260 characters.
char* Str_Strip_Quotes(char* text);
// Replaces every occurrence of find by replacement, searching again from the start after
// each one. capacity is the size of the text's buffer. Returns the new length, or -1
// (text unchanged) when the result would not fit, find is empty, or the replacement holds
// find (the search would never end).
int Str_Replace_All(char* text, size_t capacity, const char* find, const char* replacement);
// Puts prefix in front of text; the result is cut to the capacity and to 260 bytes, both
// counting the terminator.
char* Str_Prepend(char* text, size_t capacity, const char* prefix);
// The value of the first n characters as hexadecimal digits; 0 when any is not one.
uint32_t Hex_To_Int(const char* text, int n);
// Converts the first n bytes (at most 260) of UTF-8 text to UTF-16 in dst (capacity in
// units, terminator included). Returns the count of units written.
int Str_To_Wide_Path(char16_t* dst, size_t dst_units, const char* text, int n);

// ---- Paths ('\' and '/' both separate; the parts are produced with '/') ----

struct PathRecord {
    std::string input;      // the path to split (at most 259 bytes are used)
    std::string extension;  // with its dot
    std::string drive;      // "X:" or empty
    std::string directory;  // with its trailing '/'
    std::string path;       // drive and directory
    std::string file_name;  // name with extension
    std::string base_name;  // name without extension
};

enum : int {
    PATH_HAS_EXTENSION = 1,
    PATH_HAS_FILE_NAME = 2,
    PATH_HAS_DIRECTORY = 4,
    PATH_HAS_DRIVE = 8,
    PATH_NAME_WILDCARD = 16,
    PATH_DIR_WILDCARD = 32,
};

// Fills the parts from record->input; returns the PATH_* flags.
int Path_Split(PathRecord* record);
// 1 when the text holds '*' or '?'.
int Path_Has_Wildcards(const char* text);
// The file name with extension of a path, cut to the capacity; returns dst.
char* Path_File_Name(char* dst, size_t capacity, const char* path);
// 1 when the path has a directory part.
int Path_Has_Directory(const char* path);

struct PathExtRecord {
    std::string path;           // changed in place, at most 259 bytes
    std::string required_ext;   // empty: any extension
    std::string new_extension;  // leading dots are skipped; at most 3 characters used
};
// Turns '\' into '/' and puts the new extension in place of the old one (adding one
// when there is none). Returns the record, or null when a required extension is given
// and the path's differs (the path then keeps its extension).
PathExtRecord* Path_Normalise(PathExtRecord* record);

// The program folder with a trailing '/', as UTF-16 in a buffer of size_bytes bytes
// (cleared first). 0, or -1 for a null buffer or one too small (left empty).
int Get_QV_Exec_Path(char16_t* buffer, size_t size_bytes);

// ---- Files and lines ----

// 1 when a file matching the first n bytes of name (wildcards allowed) exists; its size
// (low 32 bits) in *size_out when given.
int Find_File(const char* name, int n, uint32_t* size_out);
int Find_File_W(const char16_t* name, uint32_t* size_out);
// 1 when deleted.
int File_Delete(const char* name, int n);
// Reads one line: bytes up to and including '\n', or n bytes of a longer line (the next
// call continues behind them). buffer holds n + 1 bytes. *eof is 1 when nothing was left
// to read. Returns the count of bytes before the '\n' (or copied).
int Read_Line(char* buffer, int n, FileHandle handle, int* eof);
// The decimal number behind token on the first line (not a '#' comment) that holds it;
// -1 when it is missing or 0.
int Read_Token_From_File(const char* path, const char* token);

// 0 for a dotted IPv4 text; 1 not four numbers, 2 a character other than digits and '.',
// 3 a part out of range (the last must be 254 or less).
int Parse_IPv4(const char* text);
// The value of a whole decimal number of at most 9 digits; -1 for anything else.
long Decimal_Value(std::string_view text);

// ---- Numbers of settings ----

// Digits of a hexadecimal setting value at most, and those a write gives back by default.
constexpr int Hex_Field_Digits = 8;
// A whole decimal number with an optional sign, within 32 bits; false for anything else.
bool Parse_Int32(std::string_view text, int32_t* out);
// One to Hex_Field_Digits hexadecimal digits after an optional "0x" or "0X"; false for
// anything else. width (when given) is the count of digits to write back: as many as given
// after "0x", else Hex_Field_Digits.
bool Parse_Hex_Field(std::string_view text, uint32_t* out, int* width);
// The settings load's reading of a decimal number: white space, an optional sign and the
// leading digits (none gives 0), kept within 32 bits. overflow (when given) says whether the
// number was beyond them.
int32_t Leading_Decimal(const char* text, bool* overflow);

// ---- Program launch ----

struct LaunchOptions {
    std::u16string arguments;  // what follows the options
    bool close = false;        // close the program's window after wait_ms
    bool place = false;        // put the program's window on top
    uint32_t wait_ms = 0;
};
// Reads "/MIN", "/MINIMIZE", "/CLOSE:<ms>" and a following "/MIN" from the front of the
// argument text.
LaunchOptions Launch_Parse_Options(const char16_t* arguments);
// Splits an argument text into words: blanks separate, double quotes group (and are
// dropped); nothing else is special.
std::vector<std::string> Launch_Split_Arguments(const std::u16string& arguments);
// The argv a launch of program with its arguments starts: the program (its double quotes
// dropped, a Windows-style path resolved), then the words of the arguments after the options.
std::vector<std::string> Launch_Argv(const char16_t* program, const char16_t* arguments);
// Starts program with its arguments by argv, without a shell ("OSK" toggles the on-screen
// keyboard). "/CLOSE:<ms>" closes the program started, when it still runs after twice that
// time: asked to end first, then ended. With wait, waits for it to end and reopens the
// program log. Every wait ends on a stop request. 0, or 1 when it could not start (the
// errno-style code in *error when given).
int Launch_Program(const char16_t* program, const char16_t* arguments, bool wait,
                   int* error = nullptr);
