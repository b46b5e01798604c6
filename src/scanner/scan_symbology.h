// The symbology tables of the barcode scanner: the engine's codes and names with the host's
// symbology ids, and the scanner-as-wedge table, whose identifier characters "scanner.ini" may
// change. The wedge table is loaded at device start and when the wedge page saves; lookups
// from other threads see a whole table (a mutex guards it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Scanner families of scanner_type.
enum ScannerType : int {
    SCANNER_TYPE_STI = 0,
    SCANNER_TYPE_PSC = 1,
    SCANNER_TYPE_ITC = 2,
    SCANNER_TYPE_CUSTOM = 3,
    SCANNER_TYPE_HHP = 4,
};
constexpr int Scanner_Type_Count = 5;

// Rows of the wedge table; row 26 is a closing row that is never read or matched.
constexpr int Wedge_Symbology_Rows = 27;
constexpr int Wedge_Active_Max = 26;
constexpr size_t Wedge_Code_Max_Chars = 3;
constexpr size_t Wedge_Display_Name_Chars = 13;

struct WedgeSymbology {
    const char* key_name;
    const char* codes[Scanner_Type_Count];  // "~" none, "" blank
    uint32_t host_id;
    const char* display_name;  // padded with blanks to 13 characters
};

// Rows of the engine table.
constexpr int Engine_Symbology_Rows = 68;
// The text number of a row is this plus the row.
constexpr int Engine_Symbology_Text_Base = 66;

struct EngineSymbology {
    const char* name;
    uint32_t engine_code;
    uint32_t host_id;
};

// The fixed tables.
const WedgeSymbology& Wedge_Symbology_Row(int row);    // row 0..26, clamped
const EngineSymbology& Engine_Symbology_Row(int row);  // row 0..67, clamped

// The host id of an engine code: the first matching row's, 0 when none matches.
uint32_t Scan_Host_Id_Of_Engine_Code(uint32_t engine_code);
// Maps a scan's symbology and type as the host takes them: type 1 stays 1, anything else
// becomes 0; the symbology becomes its host id.
void Scan_Map_Symbology(uint32_t* symbology, uint32_t* type);
// The engine's name of an engine code; empty when no row has it.
std::string Scan_Engine_Name(uint32_t engine_code);

// Reads the wedge entries of "scanner.ini" again into the active list (logged). 1 when the
// list was loaded, 0 when there is no file name for "scanner.ini".
int Scan_Wedge_Load();
// The host symbology id of a wedge identifier character; 0 when no active entry has it.
uint8_t Scan_Wedge_Key(uint8_t character);
// The host id of a family code character: the first row whose code for scanner type 0, 1, 2
// or 4 begins with it; 0 for no match or another type.
uint32_t Scan_Wedge_Family_Id(char character, int scanner_type);
// The active entries: how many, and the widest code.
int Scan_Wedge_Active_Count();
size_t Scan_Wedge_Widest_Code();
// The code of active entry i; empty outside the list.
std::string Scan_Wedge_Active_Code(int i);

// Logs the wedge settings (scanner as a wedge only) and loads the table when a delimiter and
// barcode_id are both set.
void Scan_Print_Wedge_Settings();

// The symbology name the scan test shows for a scan's symbology, as UTF-16: with the wedge on
// and barcode_id set, the display name of the active entry with that host id ("UNKNOWN      "
// when none); otherwise "Unknown      " for 0 and the wide-name table's entry for the rest.
std::u16string Scan_Symbology_Name(uint32_t symbology);
