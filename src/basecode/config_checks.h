// The checks of the settings load: they turn the main table's in-memory rows into a working
// configuration. Used by the load and the font and demo switches only.
#pragma once

#include "basecode/config_load.h"
#include "basecode/settings_table.h"

// A copy of every row of the main table, taken once per load.
struct ConfigRows {
    SettingValue row[Config_Row_Count];
    int32_t Int(int n) const { return row[n].value; }
    const std::string& Text(int n) const { return row[n].text; }
};
ConfigRows Config_Take_Rows();

// Copies rows into the fields named after them, as loaded. The scanner rows (scanner_type up to
// msr_delimiter, intercept_delimiter aside) follow the file only while the scanner is a wedge.
enum class ConfigRowSet { All, All_But_Scanner, Scanner };
void Config_Copy_Row_Values(const ConfigRows& rows, ConfigRowSet set, WorkingConfig& w);

// Copies every row into w (the scanner rows only with scanner_rows; the scanner check copies
// them otherwise) and derives the tick, byte and text forms. Enough for the snapshot before the
// first load.
void Config_Copy_Rows(const ConfigRows& rows, WorkingConfig& w, bool scanner_rows);

// Runs the checks in load order on w (which starts as the previous snapshot): general, host,
// scanner, miscellaneous with the font, extended. Logs what the checks log and may write
// full_screen back to the file.
void Config_Run_Checks(const ConfigRows& rows, WorkingConfig& w);

// The font step of the miscellaneous check.
void Config_Apply_Font_To(const ConfigRows& rows, WorkingConfig& w);
void Config_Set_Font_Weight_In(const ConfigRows& rows, int from_setting, WorkingConfig& w);

// A dotted IPv4 text of exactly four numbers 0..255 (one to three digits each): true with the
// address in host byte order and the last number.
bool Config_Parse_Dotted(const std::string& text, uint32_t* address, int* last);

// "%03d"-style UI text n with one number; the text alone when it holds no such field.
std::string Config_Ui_Text_Int(int n, int value);
