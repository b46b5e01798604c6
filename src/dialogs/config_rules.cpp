/*
 * Decides whether values typed into configuration pages are acceptable, and converts between small
 * numeric settings and their display texts. Connection_Cell_Check is the centre: it refuses
 * forbidden characters first, then trims the text and applies the column's own rule, calling
 * Host_Address_Valid and Host_Port_Valid for the server and port. It shows nothing itself; the box
 * texts, beep, replacement and log line travel back in a CellCheck for the caller to act on.
 * Security_Check_Entry stands apart: it turns the entry into two byte forms and compares both with
 * the two stored passwords of the working configuration. Apart from the constant choice tables, no
 * state is kept between calls.
 */
#include "dialogs/config_rules.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "basecode/ascii_space.h"
#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/connections_writer.h"
#include "basecode/password_hash.h"
#include "basecode/unicode.h"
#include "platform/host_resolver.h"

namespace {

// A cell may not hold these: "~" would split the value when the file is read back, a line
// break or NUL would end its line.
constexpr std::string_view Refused_Cell_Characters{"~\r\n\0", 4};

// UTF-16 to UTF-8, whole characters (an unpaired surrogate becomes U+FFFD).
std::string Utf8_Of(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // A surrogate pair is joined into one code point and the second unit skipped: D83D
            // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, which leaves below as four bytes.
            // Encoding each half alone would give invalid UTF-8.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // The code point's size picks the length, one to four bytes; each byte after the first
        // carries six bits. For example 0xE9 takes the second branch: 0xC0 | 3 and 0x80 | 0x29, so
        // C3 A9.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Range_Text(const char* what, int low, int high) {
    char text[64];
    std::snprintf(text, sizeof(text), "Change # of %s\r\nValid Range (%d-%d)", what, low, high);
    return text;
}

std::string Log_Line(const char* key, const std::string& value) {
    return std::string("config error: ") + key + "=" + value + "\n";
}

// The text as host bytes, each character as the host code page shows it; false when one has
// no such byte.
bool Host_Bytes_Of(const std::u16string& text, std::string* out) {
    out->clear();
    for (const char16_t unit : text) {
        char byte = 0;
        // On failure out keeps the characters converted so far, so a caller must not use it after
        // false.
        if (!Uni_Host_Byte_Of(unit, &byte)) return false;
        out->push_back(byte);
    }
    return true;
}

}  // namespace

bool Host_Address_Valid(const std::string& text) {
    if (text.empty()) return false;
    if (!Platform_Is_Numeric_Host(text)) return true;  // a name
    uint32_t address = 0;
    if (!Platform_Parse_Dotted(text, &address)) return false;
    const uint32_t last = address & 0xFF;
    return last != 0 && last != 255;
}

bool Host_Port_Valid(const std::string& text) {
    const long port = Decimal_Value(text);
    return port >= 1 && port <= 65535;
}

CellCheck Connection_Cell_Check(int column, const std::string& text) {
    CellCheck check;
    // The text is tested as typed, before trimming, so a line break at either end is refused too.
    // The number column is exempt.
    if (column > CONN_COL_NUMBER && column < CONN_COL_COUNT &&
        text.find_first_of(Refused_Cell_Characters) != std::string::npos) {
        check.valid = false;
        check.box_text = Text_Invalid_Character;
        check.box_caption = Caption_Invalid_Character;
        check.beep = true;
        return check;
    }
    // The file keeps a value without the white space around it: that is what is checked.
    const std::string kept(Ascii_Trim_Space(text));
    const long number = Decimal_Value(kept);
    switch (column) {
        case CONN_COL_NAME:
            // An empty name is refused without box, beep or replacement, so the cell simply goes
            // back to what it held.
            check.valid = !kept.empty();
            break;
        case CONN_COL_SERVER:
            // The load takes the server by its own rule, from the text the file will hold.
            if (!Host_Address_Valid(kept) ||
                !Connections_Server_Valid(
                    Connection_File_Value(CONNECTION_FIELD_SERVER, text).c_str())) {
                check.valid = false;
                check.box_text = Text_Invalid_Server_Ip;
                check.box_caption = "Invalid Server IP/Name";
            }
            break;
        case CONN_COL_PORT:
            if (!Host_Port_Valid(kept)) {
                check.valid = false;
                // Unlike a bad server, a bad port is overwritten, with the default port text.
                check.has_replacement = true;
                check.replacement = Default_Port_Text;
                check.box_text = Text_Invalid_Server_Port;
                check.box_caption = Caption_Invalid_Server_Port;
            }
            break;
        case CONN_COL_COLS:
            if (number < Screen_Cols_Min || number > Screen_Cols_Max) {
                // The values follow the member order of CellCheck: valid, has_replacement,
                // replacement, box_text, box_caption, beep, log_line. Reordering that struct would
                // silently break these lists. A negative number is logged as 0.
                check = {false,
                         true,
                         std::to_string(Default_Screen_Cols),
                         Range_Text("Cols", Screen_Cols_Min, Screen_Cols_Max),
                         "Invalid Screen Cols Value",
                         true,
                         "config error: cols=" + std::to_string(number < 0 ? 0 : number) + "\n"};
            }
            break;
        case CONN_COL_ROWS:
            if (number < Screen_Rows_Min || number > Screen_Rows_Max) {
                check = {false,
                         true,
                         std::to_string(Default_Screen_Rows),
                         Range_Text("Rows", Screen_Rows_Min, Screen_Rows_Max),
                         "Invalid Screen Rows Value",
                         true,
                         "config error: rows=" + std::to_string(number < 0 ? 0 : number) + "\n"};
            }
            break;
        case CONN_COL_HOTKEY:
            // An empty hotkey is allowed. Otherwise just the outer brackets are tested, not what
            // stands between them; the log line shows the text untrimmed.
            if (!kept.empty() && (kept.front() != '[' || kept.back() != ']')) {
                check = {false,
                         false,
                         "",
                         "Hotkey value: [key=XXXXXX]",
                         "Invalid Hotkey format",
                         true,
                         Log_Line("hotkey", text)};
            }
            break;
        case CONN_COL_GRAMMAR:
            // The size test must come first: with fewer than 4 characters, size() - 4 would wrap
            // round and compare would throw. The ending is matched with case, so "a.XML" is
            // refused.
            if (!kept.empty() &&
                (kept.size() < 4 || kept.compare(kept.size() - 4, 4, ".xml") != 0)) {
                check = {false,
                         false,
                         "",
                         "Voice Grammar value: abcdef.xml",
                         "Invalid Grammar File format",
                         true,
                         Log_Line("voice_grammar", text)};
            }
            break;
        default:
            break;
    }
    return check;
}

int Unfixed_Result_Columns(int fitted_columns) {
    // A fitted width of 80 gives 81, while the maximum stays as it is, so the result does not pass
    // the limit the grid accepts.
    return fitted_columns == Screen_Cols_Max ? fitted_columns : fitted_columns + 1;
}

const ChoiceTable& Connect_Choices() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The same goes for the tables below.
    static const ChoiceTable t{{0, "Never"}, {1, "Once"}, {2, "Always"}};
    return t;
}
const ChoiceTable& Yes_No_Choices() {
    static const ChoiceTable t{{0, "No"}, {1, "Yes"}};
    return t;
}
const ChoiceTable& Lock_Down_Choices() {
    static const ChoiceTable t{{0, "None"}, {1, "Hide"}, {2, "Show"}};
    return t;
}
const ChoiceTable& Wedge_Mode_Choices() {
    static const ChoiceTable t{{0, "Disabled"}, {1, "Enabled"}};
    return t;
}
const ChoiceTable& Scanner_Type_Choices() {
    static const ChoiceTable t{
        {0, "SYMBOL"}, {1, "PSC"}, {2, "ITC"}, {3, "CUSTOM"}, {4, "HHP/WELCH"}};
    return t;
}
const ChoiceTable& Code_Id_Choices() {
    static const ChoiceTable t{{0, "Disabled"}, {1, "Enabled"}};
    return t;
}

int Choice_Value(const ChoiceTable& table, const std::string& text) {
    for (const ChoiceRow& row : table)
        if (strcasecmp(row.text, text.c_str()) == 0) return row.value;
    // The tables here number their rows from 0 without gaps, so the row count is never a real
    // value: an unknown text in Connect_Choices gives 3, which Choice_Text then shows as "Never".
    return static_cast<int>(table.size());
}

const char* Choice_Text(const ChoiceTable& table, int value) {
    for (const ChoiceRow& row : table)
        if (row.value == value) return row.text;
    // Needs a table with at least one row.
    return table.front().text;
}

int Get_Scroll_Bars_Mode(const std::string& name) {
    return strcasecmp(name.c_str(), "enabled") == 0 ? 2 : 3;
}

const char* Weight_Text(int weight) {
    return weight == 700 ? "bold" : "normal";
}

bool Wedge_Delimiter_Valid(const std::u16string& text) {
    return !text.empty() && text[0] >= 32 && text[0] <= 127;
}

bool Security_Check_Entry(const std::u16string& entry) {
    // The limit counts UTF-16 units before conversion, so the UTF-8 form may be longer than 63
    // bytes.
    const std::u16string checked = entry.substr(0, Password_Entry_Max);
    if (checked.empty()) return false;
    // The sheet stores what it is given as UTF-8; the server pushes host bytes. Without a host
    // form the UTF-8 one stands in, so the work is the same either way.
    const std::string utf8 = Utf8_Of(checked);
    std::string host;
    const std::string& host_candidate = Host_Bytes_Of(checked, &host) ? host : utf8;
    const auto matches = [&](const std::string& stored) {
        // An unset password matches nothing; this holds for both settings.
        if (stored.empty()) return false;
        // Both results are taken before they are combined, because || on the calls themselves
        // would skip the second check once the first matched.
        const bool as_utf8 = Password_Check(stored, utf8);
        const bool as_host = Password_Check(stored, host_candidate);
        return as_utf8 || as_host;
    };
    const auto cfg = Config_Working();
    // Both are always compared, so the time taken does not say which one matched.
    const bool code = matches(cfg->config_access_code);
    const bool pass = matches(cfg->sys_pass);
    return code || pass;
}
