// Settings load: turns quorvant.ini into the main table's in-memory rows and, through a fixed
// series of checks, into the working configuration that the rest of the program runs from.
// Also the settings dump, demo mode, the release of loaded texts and the configuration that the
// server pushes.
//
// The working configuration is published as an immutable snapshot: every load (and every
// change of demo mode or of the font) builds a new one and swaps it in. A reader takes
// Config_Working() once and keeps using that snapshot; a reload never changes or frees what it
// holds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "basecode/settings_table.h"
#include "basecode/text_screen.h"

// host_address while a host name has not been resolved.
constexpr uint32_t Host_Address_Unresolved = 0xFFFFFFFF;

// Clamped copies of the main settings (one field per row of settings_list.h, named after its
// setting, in row order; numbers as loaded, hexadecimal rows included), then the values derived
// from them. Number fields of hexadecimal rows hold the value's bits (debug_proto may be
// negative). The comment above a row in settings_list.h says what the checks make of it.
struct WorkingConfig {
#define QV_SETTING(row, id, name, number, type, ...) SettingFieldType<SETTING_##type> name{};
#include "basecode/settings_list.h"

    // ---- Derived ----

    // host_ip as an IPv4 address in host byte order: 0 none, Host_Address_Unresolved for a name.
    uint32_t host_address = 0;
    std::string host_port_text;  // host_port as decimal text
    // From session.ini (kept as they were when create_new_session is set).
    std::string session_id = "00000";
    int32_t session_number = 1;
    // Times in 100 ms ticks.
    int32_t connect_timeout_ticks = 0;
    int32_t session_timeout_ticks = 0;
    int32_t oor_timeout_ticks = 0;
    int32_t stats_timeout_ticks = 0;
    int32_t dns_timeout_ticks = 0;
    int32_t radius_timeout_ticks = 0;  // 0 without radius_login
    int32_t radius_latency_ticks = 0;
    int32_t max_log_size_bytes = 0;
    // A fixed session size is in force (valid fixed sizes, several connections, or demo mode).
    bool fixed_size = false;
    bool size_adjust = false;  // fixed_rows_adjust or fixed_cols_adjust is not 0
    // From multiple_instances ("count,number"): 0 when off, else 1..8, and the second number.
    int32_t instance_count = 0;
    int32_t instance_number = 0;
    // Monochrome screens (color_support 0): text and background colours (COLORREF).
    uint32_t mono_text_color = 0x000000;
    uint32_t mono_back_color = 0xFFFFFF;
    bool wedge_active = false;  // scanner_as_wedge as the scanner rows were read
    // The execute-program binding: its key code (0 none) and the action text, the command
    // followed by "," and the close flag.
    uint32_t execute_program_key = 0;
    std::string execute_program_command;
    bool voice_configured = false;  // vangard_grammar_xml names a grammar
    // The font: face (at most 32 characters), weight (400 or 700), quality (0..6).
    std::string font_face;
    int32_t font_weight_value = 400;
    int32_t font_quality_value = 0;
    int32_t demo_mode = 0;  // 0 off, 1..3 on
};

// The current snapshot; never null. Before the first load it holds the built-in defaults.
std::shared_ptr<const WorkingConfig> Config_Working();
// The per-user folder the program's own files go to (pictures, the print spool) while the
// working settings have use_virtualstore on; empty otherwise, when they stay in the program
// folder.
std::string Config_User_Folder();

// ---- Loading ----

// Mode 1 only prints the dump. Mode 0 loads quietly; mode 2 loads and logs every value that
// changes. Loading reads quorvant.ini, runs the checks, publishes the new snapshot and hands the
// logger, the screen-data interpreter and the connect retries their settings. 0.
int Config_Load_All(int mode);
// Sets the main table's rows from quorvant.ini (every section). 0, or 1 when the file cannot be
// opened (the rows stay as they were).
int Config_Read_File(int mode);
// Sets the row named name (ignoring case) from text; an unknown name does nothing. A text value
// is kept as a string, so running out of memory for it (error 805) cannot happen here.
void Config_Apply_Setting(const char* name, const char* value, int mode);
// Logs the rows that loading has set, in ini form; secrets show as "****".
void Config_Dump();
// Puts every loaded text back to its built-in default. Snapshots that readers hold keep their
// own copies.
void Config_Free_Strings();

// ---- Font ----

// Looks font_weight (from_setting) or the working weight name up in the weight table ignoring
// case: a match sets the weight and the name as the table spells it; no match gives 400.
void Config_Set_Font_Weight(int from_setting);
// Sets the working font (face, size, weight, quality) and the full-screen, menu-bar and
// task-bar modes from the rows; the view calls it when the font changes.
void Config_Apply_Font();

// The font sizes the checks and the font switching allow, in points.
constexpr int32_t CONFIG_FONT_SIZE_MIN = 6;
constexpr int32_t CONFIG_FONT_SIZE_MAX = 48;

// Makes size (points, kept within them) the working font size without touching the row: the
// main window's font switching changes the size in use, and font_size as loaded stays what
// the next load or Config_Apply_Font starts from.
void Config_Adopt_Font_Size(int32_t size);

// ---- Abort key ----

// terminate_key with this value is taken from the first key pressed on an abort screen.
constexpr uint32_t Terminate_Key_Unset = 0xC3C31F;
// Makes key the terminate key, in the row and in the working settings.
void Config_Adopt_Terminate_Key(uint32_t key);

// ---- Immediate changes ----

// Changes the working configuration at once, without a load (a configuration scan's settings
// that take effect before the next load); the rows in memory keep their values until then.
void Config_Adopt_Working(const std::function<void(WorkingConfig&)>& change);

// ---- Device name ----

// Makes name the device name, in the row and in the working settings, without writing the
// file (the main window takes the profile's name when the settings give none).
void Config_Adopt_Device_Name(const std::string& name);

// ---- Demo mode ----

// 0 ends demo mode and restores what it replaced; 1, 2 and 3 force the demo server and the
// window sizes 24 x 16, 80 x 24 and 50 x 12 (columns x rows), and refuse every settings write
// until it ends. 0, or 1 for another mode.
int Set_Demo_Mode(int mode);

// Back to a process that has loaded nothing: every row at its built-in default, the snapshot
// built from them, demo mode off, no push made, and the other modules' settings as they were
// before the first load.
void Config_Reset();

// ---- Values the load reads or leaves for others ----

// Set by the network code while the link runs over a cellular line, where radio range is not
// measured: the load then forces always_in_range on.
void Config_Set_Cellular_Link(bool on);
bool Config_Cellular_Link();
// True once after a load changed stats_timeout: the statistics period starts again.
bool Config_Take_Stats_Restart();
// True when the last value quorvant.ini gave integer row n was a number beyond 32 bits: the
// row holds it clamped, and the checks take it as out of range.
bool Config_Value_Overflowed(int n);

// ---- What quorvant.ini holds ----

// The value of row n's last entry in quorvant.ini, taken as the load takes it (any section, the
// name in any case, the inline comment, the blanks and one double quote at each end off).
// False when the file or the entry is missing.
bool Config_File_Value(int n, std::string* out);
// That value, or the row's built-in default when the file has none: what a load of the file
// as it is now gives the row.
std::string Config_File_Text(int n);
int32_t Config_File_Int(int n);
// The text to write for value so that the load reads value back: value itself, or value
// between double quotes (a value with blanks or a double quote at an end). False when no text
// does: a '#' or ';' before its last character, a line break or NUL.
bool Config_Text_Form(const std::string& value, std::string* form);
// A text that every reader of quorvant.ini reads back as it is written (the load, and the ini
// engine's readers): no comment mark ('#', ';'), no white space or double quote at either end,
// no line break or NUL.
bool Config_Text_Plain(std::string_view text);
// Writes row n only when the file would not give value back already, in the form of
// Config_Text_Form (an empty text stands for itself even where the default is not empty). 0
// written or already held; the writer's error; INI_ERR_BAD_VALUE when value has no form.
int Config_Update_String(int n, const std::string& value);
// The same for a number row (a decimal setting).
int Config_Update_Int(int n, int32_t value);

// ---- Pushed configuration ----

// Applies count records of "NNNvalue~" (NNN the setting's external number) from the first
// length bytes of data (at most 512) to quorvant.ini, logging each into devconfig.log; the first
// call of the run first copies quorvant.ini to quorvant.ini.bak. A malformed record is refused
// with a line in devconfig.log and the rest go on. The in-memory rows change at the next load.
// The progress (a banner at the first push, a mark per record) goes to screen.
// 0; 1 when devconfig.log is already open or cannot be opened (nothing is applied);
// CONFIG_PUSH_NOT_WRITTEN when the writer refused a record (the others were applied) or the
// files could not be written (then none of the push was).
int Config_Apply_Host_Settings(int count, const char* data, int length, bool close,
                               TextScreen& screen);

// Config_Apply_Host_Settings: a record could not be written to quorvant.ini.
constexpr int CONFIG_PUSH_NOT_WRITTEN = 2;

// The next push is the first of the run again.
void Config_Push_Reset();

// Error codes of this module.
enum : int {
    CONFIG_ERR_BAD_VALUE = 800,      // a malformed execute_program
    CONFIG_ERR_MARKER = 804,         // a value for a marker row
    CONFIG_ERR_PASSWORD_LONG = 900,  // sys_pass longer than 32 characters
};
