/*
 * Translates barcode identifiers between three numberings: the engine's codes, the
 * one-to-three-character codes of a wedge scanner, and the host's symbology ids with their names.
 * Engine lookups search a constant table and need no setup. Wedge lookups by Scan_Wedge_Key and
 * the active-entry getters use a list that Scan_Wedge_Load builds from the built-in codes and the
 * ini file; until it has run, the list is empty and they find nothing. Loading prepares a private
 * list and replaces the shared one under the mutex in one step.
 */
#include "scanner/scan_symbology.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "platform/clock.h"
#include "platform/data_files.h"
#include "platform/file_layer.h"

namespace {

constexpr int Wedge_Ini_Slot = 23;  // scanner.ini [Symbologies]

// Codes per family: STI, PSC, ITC, Custom, HHP.
constexpr WedgeSymbology Wedge_Table[Wedge_Symbology_Rows] = {
    {"undefined", {"", "", "", "", ""}, 0, "UNKNOWN      "},
    {"code3_of_9", {"B", "*", "*", "~", "b"}, 40, "CODE 3 OF 9  "},
    {"upcA", {"A", "A", "A", "~", "c"}, 16, "UPC          "},
    {"upcE", {"A", "E", "B", "~", "~"}, 16, "UPC          "},
    {"ean8", {"A", "FF", "F", "~", "d"}, 17, "EAN          "},
    {"ean13", {"A", "F", "F", "~", "~"}, 17, "EAN          "},
    {"code_11", {"~", "~", "~", "~", "h"}, 56, "CODE 11      "},
    {"code_128", {"D", "#", "#", "~", "j"}, 64, "CODE 128     "},
    {"code_93", {"~", "&", "&", "~", "i"}, 80, "CODE 93      "},
    {"codabar", {"C", "%", "%", "~", "a"}, 32, "CODABAR      "},
    {"interleaved_2_of_5", {"F", "i", "i", "~", "e"}, 50, "INTERL 2 OF 5"},
    {"regular_plessey", {"~", "@", "@", "~", "n"}, 8, "REG PLESSEY  "},
    {"isbn_plessey", {"~", "~", "~", "~", "~"}, 10, "ISBN PLESSEY "},
    {"RSS_14", {"~", "~", "~", "~", "y"}, 18, "UPC AND EAN  "},
    {"RSS_limited", {"~", "~", "~", "~", "~"}, 18, "UPC AND EAN  "},
    {"RSS_expanded", {"~", "~", "~", "~", "~"}, 18, "UPC AND EAN  "},
    {"UCC/EAN_128", {"K", "~", "]", "~", "~"}, 15, "UCC/EAN 128  "},
    {"bookland_EAN", {"L", "~", "~", "~", "~"}, 17, "EAN          "},
    {"standard_2_of_5", {"~", "i", "i", "~", "f"}, 48, "STD 2 OF 5   "},
    {"discrete_2_of_5", {"~", "~", "~", "~", "~"}, 49, "DISCR 2 OF 5 "},
    {"industrial_2_of_5", {"~", "~", "~", "~", "~"}, 51, "INDUST 2 OF 5"},
    {"matrix_2_of_5", {"~", "~", "~", "~", "m"}, 52, "MATRIX 2 OF 5"},
    {"pure_plessey", {"~", "~", "~", "~", "~"}, 11, "PURE PLESSEY "},
    {"sain_plessey", {"~", "~", "~", "~", "~"}, 12, "SAIN PLESSEY "},
    {"ames", {"~", "~", "~", "~", "~"}, 88, "AMES         "},
    {"alpha_plessey", {"~", "~", "~", "~", "~"}, 9, "ALPHA PLESSEY"},
    {"undefined", {"", "", "", "", "~"}, 0, "UNKNOWN      "},
};

// Row order matters because lookups stop at the first match. Engine code 9 stands in two rows, so
// its name comes out as "CODE 128" and not "UC/E 128"; the host id is 64 in both.
constexpr EngineSymbology Engine_Table[Engine_Symbology_Rows] = {
    {"UPCA", 1, 16},          {"I 2 OF 5", 12, 50},     {"C 3 OF 9", 8, 40},
    {"TRIOPTIC", 290, 41},    {"C39FLASCII", 305, 39},  {"UPC/EAN", 6, 18},
    {"M 2 OF 5", 306, 52},    {"UPCE", 2, 16},          {"D 2 OF 5", 13, 49},
    {"EAN-8", 4, 17},         {"MSI", 10, 8},           {"CODABAR", 11, 32},
    {"CODE 11", 160, 56},     {"IATA 2OF5", 291, 53},   {"CODE 128", 9, 64},
    {"RSS", 165, 76},         {"RSS LIMITED", 288, 77}, {"RSS EXPAND", 289, 78},
    {"CODE 93", 16, 80},      {"EAN-13", 5, 17},        {"EAN-128", 7, 15},
    {"LABEL-45", 292, 171},   {"AMES", 161, 88},        {"UC/E 128", 9, 64},
    {"PDF417", 163, 128},     {"MICROPDF", 259, 129},   {"MACROPDF", 260, 130},
    {"MCRMICROPD", 261, 131}, {"MAXICODE", 262, 132},   {"DATAMATRIX", 162, 133},
    {"QRCODE", 263, 134},     {"MICROQR", 264, 135},    {"AZTEC", 265, 136},
    {"MULTI DIM", 266, 137},  {"CODE 32", 267, 138},    {"IMAGE", 268, 139},
    {"SIGNATURE", 269, 140},  {"WEB CODE", 270, 141},   {"CUE CODE", 271, 142},
    {"COMPOS AB", 272, 143},  {"COMPOS C", 273, 144},   {"TLC 39", 274, 145},
    {"USPOSTNET", 275, 146},  {"USPLANET", 276, 147},   {"UKPOSTAL", 277, 148},
    {"JAPPOSTAL", 278, 149},  {"AUSPOSTAL", 279, 150},  {"DUTCHPOST", 280, 151},
    {"CANPOSTAL", 281, 152},  {"CHIN_2OF5", 282, 153},  {"BOOKLAND", 283, 154},
    {"COUPON", 284, 155},     {"KOR_3OF5", 285, 156},   {"US4-STATE", 286, 157},
    {"US4ST-FICS", 287, 158}, {"USPS4CB", 294, 159},    {"MESA", 293, 160},
    {"OCR", 295, 161},        {"ISBT", 296, 162},       {"CODABLOCK", 297, 163},
    {"STRT25", 298, 164},     {"CHINA POST", 299, 165}, {"KOREA POST", 300, 166},
    {"TELEPEN", 301, 167},    {"CODE16K", 302, 168},    {"POSICODE", 303, 169},
    {"IDTAG", 304, 170},      {"Unknown", 159, 0},
};

// One usable wedge row. The code is kept as its own string because the ini file may have replaced
// the one in Wedge_Table, while row still leads back to the display name there.
struct ActiveEntry {
    uint32_t host_id = 0;
    int row = 0;
    std::string code;  // 1..3 characters
};

// entries[0..count) are the rows whose code for the loaded scanner type names one; widest is
// the longest of their codes (1 when none).
struct ActiveList {
    // Rows 1 to 25 can each add one entry, so the list holds at most 25 and fits.
    std::array<ActiveEntry, Wedge_Active_Max> entries;
    int count = 0;
    size_t widest = 1;
};

std::mutex g_lock;  // guards g_active_symbologies
ActiveList g_active_symbologies;

// The result indexes the code columns and both text arrays below, so a configured type outside 0
// to 4 falls back to 0, the STI column.
int Scanner_Type_Of(const WorkingConfig& cfg) {
    return cfg.scanner_type >= 0 && cfg.scanner_type < Scanner_Type_Count ? cfg.scanner_type : 0;
}

// Strips blanks and tabs at both ends and keeps those inside. Text of nothing else gives an empty
// string, which the loader takes as no change.
std::string Trimmed(const char* text) {
    std::string s(text);
    const size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    const size_t end = s.find_last_not_of(" \t");
    return s.substr(begin, end - begin + 1);
}

// Local time as two-digit fields, then milliseconds: 5 March 2024, 14:07:09.042 becomes
// "240305-140709.042".
std::string Time_Stamp() {
    const DateTime t = Platform_Clock().Local_Time();
    char text[32];
    std::snprintf(text, sizeof(text), "%02d%02d%02d-%02d%02d%02d.%03d", t.year % 100, t.month,
                  t.day, t.hour, t.minute, t.second, t.millisecond);
    return text;
}

// Indexed by scanner type, like Family_Names below, so the order of both must follow ScannerType.
constexpr const char* Family_Headings[Scanner_Type_Count] = {
    "--- STI Active Entries ---\n",
    "--- PSC Active Entries ---\n",
    "--- ITC Active Entries ---\n",
    "--- Custom Active Entries ---\n",
    "--- HHP/WELCH-ALLYN Active Entries ---\n",
};

constexpr const char* Family_Names[Scanner_Type_Count] = {
    "scanner_type=SYMBOL\n",
    "scanner_type=PSC\n",
    "scanner_type=ITC\n",
    "scanner_type=GENERIC\n",
    "scanner_type=HHP/WELCH-ALLYN\n",
};

}  // namespace

// Row -1 gives row 0 and row 99 gives row 26, so the returned reference always points into the
// table.
const WedgeSymbology& Wedge_Symbology_Row(int row) {
    return Wedge_Table[std::clamp(row, 0, Wedge_Symbology_Rows - 1)];
}

const EngineSymbology& Engine_Symbology_Row(int row) {
    return Engine_Table[std::clamp(row, 0, Engine_Symbology_Rows - 1)];
}

// A result of 0 can also come from a match, since the row for engine code 159 has host id 0.
uint32_t Scan_Host_Id_Of_Engine_Code(uint32_t engine_code) {
    for (const EngineSymbology& row : Engine_Table)
        if (row.engine_code == engine_code) return row.host_id;
    return 0;
}

// Either pointer may be null and is then skipped. Apply it once per scan, because the two
// numberings overlap: engine code 1 becomes 16, and a second pass would read 16 as an engine code
// and make it 80.
void Scan_Map_Symbology(uint32_t* symbology, uint32_t* type) {
    if (type != nullptr) *type = *type == 1 ? 1 : 0;
    if (symbology != nullptr) *symbology = Scan_Host_Id_Of_Engine_Code(*symbology);
}

std::string Scan_Engine_Name(uint32_t engine_code) {
    for (const EngineSymbology& row : Engine_Table)
        if (row.engine_code == engine_code) return row.name;
    return {};
}

// For every row but the closing one, takes the built-in code of the configured family, lets the
// ini file override it, and keeps the row if a code remains. Without a file name it returns before
// touching the shared list, so the earlier entries stay in force.
int Scan_Wedge_Load() {
    const char* name = Platform_Get_Ini_File_Name(PLATFORM_INI_SCANNER);
    if (name == nullptr) {
        Log_Info("failed to read file: %s\n", "scanner.ini");
        return 0;
    }
    // A missing file is not a failure: the list is then built from the built-in codes and the
    // result is still 1.
    const bool from_file = Platform_File_Exists(name);
    const int type = Scanner_Type_Of(*Config_Working());
    if (from_file) {
        Log_Info("[--- %s ---]\n", name);
    } else {
        Log_Info("%s", Family_Headings[type]);
    }
    ActiveList list;
    list.count = 0;
    list.widest = 1;
    for (int row = 0; row < Wedge_Symbology_Rows - 1; ++row) {
        const WedgeSymbology& entry = Wedge_Table[row];
        std::string code = entry.codes[type];
        std::string line = Time_Stamp();
        char head[64];
        // "[i]" is the line's own text, not the row number.
        std::snprintf(head, sizeof(head), ":[i] %-20s ID = ", entry.key_name);
        line += head;
        line += code;
        if (from_file) {
            char value[Wedge_Code_Max_Chars + 1] = {};
            // The built-in code is passed as the default, and the buffer has room for three
            // characters and the terminator.
            Ini_Get_String(Wedge_Ini_Slot, entry.key_name, code.c_str(), value, sizeof(value));
            const std::string read = Trimmed(value);
            // A value replaces the code only if it differs and has one to three characters after
            // trimming. With " Q " in the file, code_11 gets "Q". A value of "~" is accepted too
            // and takes the row out of use at the check below.
            if (read != code && !read.empty() && read.size() <= Wedge_Code_Max_Chars) {
                code = read;
                line += " Changed to ";
                line += code;
            }
        }
        // Row 0 is the fallback for unknown codes and never becomes active. Skipping here also
        // drops the line built so far, so the log shows just the active rows.
        if (row == 0 || code.empty() || code[0] == '~') continue;
        if (list.count < Wedge_Active_Max) {
            list.entries[static_cast<size_t>(list.count++)] = {entry.host_id, row, code};
            list.widest = std::max(list.widest, code.size());
        }
        line += "\r\n";
        // Written as data and length, not as a format string: a code can be a percent sign, as the
        // built-in PSC and ITC codes for codabar are.
        Log_Write_Raw(line.data(), static_cast<int>(line.size()));
    }
    // The file reads and logging above run without the lock. Readers wait only for this copy and
    // see either the old list or the new one, never a mixture.
    std::lock_guard<std::mutex> hold(g_lock);
    g_active_symbologies = list;
    return 1;
}

// Compares the character with whole codes, so an entry with a two- or three-character code cannot
// match here. Where codes repeat, the earlier row wins: with the built-in STI codes 'A' gives 16
// from upcA. The narrowing to a byte loses nothing, as the largest host id in the wedge table is
// 88.
uint8_t Scan_Wedge_Key(uint8_t character) {
    const int type = Scanner_Type_Of(*Config_Working());
    char c = static_cast<char>(character);
    // The built-in HHP codes are lower-case letters, so 'B' is looked up as 'b' and gives 40. The
    // cast to unsigned char is needed because tolower is undefined for negative values other than
    // EOF.
    if (type == SCANNER_TYPE_HHP)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string text(1, c);
    std::lock_guard<std::mutex> hold(g_lock);
    for (int i = 0; i < g_active_symbologies.count; ++i) {
        const ActiveEntry& e = g_active_symbologies.entries[static_cast<size_t>(i)];
        if (e.code == text) return static_cast<uint8_t>(Wedge_Table[e.row].host_id);
    }
    return static_cast<uint8_t>(Wedge_Table[0].host_id);
}

// Searches the built-in table and not the active list, so codes changed in the ini file have no
// effect here and no lock is needed. For type 1, 'i' gives 50 from interleaved_2_of_5, which
// stands before standard_2_of_5.
uint32_t Scan_Wedge_Family_Id(char character, int scanner_type) {
    // Must come before the loop, where scanner_type is used as an index.
    if (scanner_type == SCANNER_TYPE_CUSTOM || scanner_type < 0 ||
        scanner_type >= Scanner_Type_Count)
        return 0;
    // A blank code begins with its terminator, so without the test for '\0' a null character would
    // match the first row.
    for (const WedgeSymbology& row : Wedge_Table)
        if (row.codes[scanner_type][0] == character && character != '\0') return row.host_id;
    return 0;
}

int Scan_Wedge_Active_Count() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_active_symbologies.count;
}

size_t Scan_Wedge_Widest_Code() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_active_symbologies.widest;
}

// Returns a copy, which stays valid when a reload replaces the list. The index is checked under
// the same lock, because the list may have shrunk since the caller asked for the count.
std::string Scan_Wedge_Active_Code(int i) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (i < 0 || i >= g_active_symbologies.count) return {};
    return g_active_symbologies.entries[static_cast<size_t>(i)].code;
}

void Scan_Print_Wedge_Settings() {
    const auto cfg = Config_Working();
    if (cfg->scanner_as_wedge == 0) return;
    Log_Info("--- Scanner-As-Wedge Settings ---\n");
    Log_Info("%s", Family_Names[Scanner_Type_Of(*cfg)]);
    Log_Info("barcode_id=%u\n", static_cast<unsigned>(cfg->barcode_id));
    // Only the first character of the configured delimiter counts; an empty setting means no
    // delimiter, and then the table is not loaded from here.
    const char delimiter = cfg->wedge_delimiter.empty() ? '\0' : cfg->wedge_delimiter[0];
    if (delimiter != '\0') Log_Info("wedge_delimiter=%c\n", delimiter);
    if (delimiter != '\0' && cfg->barcode_id != 0) Scan_Wedge_Load();
}

// The wedge settings choose the source: the active list when both are set, otherwise the whole
// built-in table. Host ids found only in the engine table, such as 128, therefore show as
// "UNKNOWN" with the wedge off.
std::u16string Scan_Symbology_Name(uint32_t symbology) {
    const auto cfg = Config_Working();
    std::string name;
    if (cfg->scanner_as_wedge != 0 && cfg->barcode_id != 0) {
        name = Wedge_Table[0].display_name;
        // The mutex is not recursive, so the loop reads the list directly; calling
        // Scan_Wedge_Active_Code or its siblings here would deadlock.
        std::lock_guard<std::mutex> hold(g_lock);
        for (int i = 0; i < g_active_symbologies.count; ++i) {
            const ActiveEntry& e = g_active_symbologies.entries[static_cast<size_t>(i)];
            if (e.host_id == symbology) {
                name = Wedge_Table[e.row].display_name;
                break;
            }
        }
    } else if (symbology == 0) {
        name = "Unknown      ";
    } else {
        // The wide names by host id: the wedge rows' display names, "UNKNOWN" the fallback.
        name = Wedge_Table[Wedge_Symbology_Rows - 1].display_name;
        // Several rows can share an id, and the first one serves: 17 stops at ean8, whose display
        // name is the same as that of ean13 and bookland_EAN.
        for (int row = 1; row < Wedge_Symbology_Rows - 1; ++row) {
            if (Wedge_Table[row].host_id == symbology) {
                name = Wedge_Table[row].display_name;
                break;
            }
        }
    }
    // Widens byte by byte, which is correct because the names are plain ASCII; a name with other
    // characters would need a real conversion.
    return std::u16string(name.begin(), name.end());
}
