/*
 * Turns loaded configuration rows into the working values: bad numbers are clamped or replaced,
 * texts cut to length, and seconds or sizes converted to the units used at run time. A full pass
 * first replaces overflowed numbers, then copies the rows into the caller's WorkingConfig and runs
 * the groups of checks over it. The groups share that one structure, and later ones read flags and
 * sizes settled by earlier ones, so their order is part of the result. A bad value does not stop
 * the pass. The font and row-copy steps can also be called on their own.
 */
#include "basecode/config_checks.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "basecode/err_report.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/password_hash.h"
#include "basecode/screen_geometry.h"
#include "basecode/ui_texts.h"
#include "basecode/wkzlib.h"
#include "platform/host_resolver.h"
#include "platform/paths.h"

namespace {

constexpr int32_t Ticks_Per_Second = 10;
constexpr size_t Password_Max_Chars = 32;
constexpr size_t Short_Name_Chars = 16;  // cursor_type, terminate_key_name
constexpr size_t Font_Face_Chars = 32;
constexpr size_t Font_Quality_Chars = 31;
constexpr size_t Script_Name_Chars = 32;
constexpr size_t Startup_Id_Chars = 10;
constexpr size_t Colour_Name_Chars = 10;
constexpr size_t Command_Chars = 128;
constexpr size_t Prn_Ip_Max_Chars = 19;
constexpr size_t Prn_Mac_Chars = 12;
constexpr int32_t Font_Size_Min = CONFIG_FONT_SIZE_MIN;
constexpr int32_t Font_Size_Max = CONFIG_FONT_SIZE_MAX;

// Fixed session sizes.
constexpr int32_t Fixed_Rows_Min = 5;
constexpr int32_t Fixed_Rows_Max = 28;
constexpr int32_t Fixed_Cols_Min = 10;
constexpr int32_t Fixed_Cols_Max = 132;

struct FontWeight {
    const char* name;
    int32_t value;
};
constexpr FontWeight Font_Weights[] = {{"bold", 700}, {"normal", 400}};

struct FontQuality {
    int32_t value;
    const char* name;
};
// Searched from the top, and the first match wins. The configured name may be just a beginning:
// "CLEARTYPE" matches CLEARTYPE_QUALITY (5) before CLEARTYPE_COMPAT_QUALITY (6), so the order of
// the entries matters.
constexpr FontQuality Font_Qualities[] = {
    {0, "DEFAULT_QUALITY"},          {1, "DRAFT_QUALITY"},       {1, "RASTER_FONTTYPE"},
    {3, "NONANTIALIASED_QUALITY"},   {4, "ANTIALIASED_QUALITY"}, {5, "CLEARTYPE_QUALITY"},
    {6, "CLEARTYPE_COMPAT_QUALITY"},
};

// Blue sits in the high byte and red in the low one, hence BLUE is 0xFF0000 and RED 0x0000FF.
struct ColourName {
    const char* name;
    uint32_t value;  // COLORREF
};
// Text and background colours of monochrome screens share the same eight names.
constexpr ColourName Mono_Colours[] = {
    {"BLACK", 0x000000}, {"BLUE", 0xFF0000}, {"CYAN", 0xFFFF00},   {"GRAY", 0x808080},
    {"GREEN", 0x00FF00}, {"RED", 0x0000FF},  {"YELLOW", 0x00FFFF}, {"WHITE", 0xFFFFFF},
};
constexpr uint32_t Mono_Black = 0x000000;
constexpr uint32_t Mono_White = 0xFFFFFF;

int32_t Clamp(int32_t v, int32_t low, int32_t high) {
    return std::min(std::max(v, low), high);
}

bool In_Range(int32_t v, int32_t low, int32_t high) {
    return v >= low && v <= high;
}

// Seconds to ticks without overflowing.
int32_t Ticks(int32_t seconds) {
    // Widened to 64 bits before multiplying: 300000000 seconds would make 3000000000 ticks, which
    // ends as 2147483647 instead of wrapping to a negative count.
    const int64_t t = static_cast<int64_t>(seconds) * Ticks_Per_Second;
    return static_cast<int32_t>(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}

// The limit counts bytes; a text within it comes back whole.
std::string Cut_Bytes(const std::string& text, size_t chars) {
    return text.substr(0, std::min(text.size(), chars));
}

// Strips the space character alone, so a tab at either end stays. A text of nothing but spaces
// gives an empty string.
std::string Trim_Blanks(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string Upper_Case(std::string text) {
    // toupper is defined for unsigned char values and EOF, so a char that may be negative is
    // converted first.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Clamps a colour to 24 bits; a value with higher bits becomes white.
int32_t Colour(int32_t v) {
    // The unsigned comparison catches negative numbers too: -1 reads as 0xFFFFFFFF and becomes
    // white.
    return static_cast<uint32_t>(v) > 0xFFFFFF ? 0xFFFFFF : v;
}

// Ignores case but needs the whole name: "blue" gives 0xFF0000, while "blu" gives the fallback.
uint32_t Mono_Colour(const std::string& name, uint32_t fallback) {
    const std::string key = Upper_Case(Cut_Bytes(name, Colour_Name_Chars));
    for (const ColourName& c : Mono_Colours) {
        if (key == c.name) return c.value;
    }
    return fallback;
}

// Fills the fields that follow from others. It runs after the plain copy and again after the range
// checks; a later check that changes one of the source timeouts has to convert it again itself, as
// Check_Timers and Check_Host do.
void Derive_Units(const ConfigRows& rows, WorkingConfig& w) {
    char port[16];
    std::snprintf(port, sizeof(port), "%u", static_cast<unsigned>(w.host_port));
    w.host_port_text = port;
    w.connect_timeout_ticks = Ticks(w.connect_timeout);
    w.session_timeout_ticks = Ticks(w.session_timeout);
    w.oor_timeout_ticks = Ticks(w.oor_timeout);
    w.stats_timeout_ticks = Ticks(w.stats_timeout);
    w.dns_timeout_ticks = Ticks(w.dns_timeout);
    // With the login setting at 0 both waits are 0 ticks, whatever their own rows hold.
    const bool radius = rows.Int(CFG_RADIUS_LOGIN) != 0;
    w.radius_timeout_ticks = radius ? Ticks(w.radius_timeout) : 0;
    w.radius_latency_ticks = radius ? Ticks(w.radius_latency) : 0;
    const int64_t bytes = static_cast<int64_t>(w.max_log_size) * 1024;
    // A max_log_size of 2097152 would make 2147483648 bytes, one more than fits, and is held at
    // 2147483647. A negative size gives 0.
    w.max_log_size_bytes = static_cast<int32_t>(std::clamp<int64_t>(bytes, 0, INT32_MAX));
    w.font_face = Cut_Bytes(w.font_family, Font_Face_Chars);
}

// ---- General: passwords, limits, colours, timers, fixed sizes, window ----

void Check_Password(const ConfigRows& rows, WorkingConfig& w) {
    const std::string& pass = rows.Text(CFG_SYS_PASS);
    // A stored hash is longer than any password; only a plain password has the limit.
    if (!Password_Is_Hash(pass) && pass.size() > Password_Max_Chars) {
        ERR_REPORT(CONFIG_ERR_PASSWORD_LONG, "sys_pass too long. len=%d\n",
                   static_cast<int>(pass.size()));
        // Emptied rather than cut, since a shortened password would be a different one. The report
        // gives its length, not its text.
        w.sys_pass.clear();
        return;
    }
    w.sys_pass = pass;
}

void Check_Limits(const ConfigRows& rows, WorkingConfig& w) {
    w.intercept_delimiter = Cut_Bytes(rows.Text(CFG_INTERCEPT_DELIMITER), 1);
    w.connect_retries = Clamp(w.connect_retries, 0, 10);
    w.cursor_type = Cut_Bytes(w.cursor_type, Short_Name_Chars);
    w.terminate_key_name = Cut_Bytes(w.terminate_key_name, Short_Name_Chars);
    // Outside 4 to 15 the result is 16, not the nearest bound: both 3 and 20 become 16.
    if (!In_Range(w.tx_limit, 4, 15)) w.tx_limit = 16;
    w.tx_queue_throttle = Clamp(w.tx_queue_throttle, 0, 1000);
    // Only exactly 1 turns it on; 2 gives 0.
    w.oor_beep = w.oor_beep == 1 ? 1 : 0;
    if (Config_Cellular_Link()) w.always_in_range = 1;
    if (!In_Range(w.printer_type, 0, 8)) {
        Log_Info("printer_type changed from %d to %d\n", w.printer_type, 1);
        w.printer_type = 1;
    }
    w.prn_sleep_wait = Clamp(w.prn_sleep_wait, 1, 10);
    w.prn_buffer_size = Clamp(w.prn_buffer_size, 8192, 40960);
    // A text of the wrong length is replaced or emptied as a whole, because cutting it would leave
    // another address.
    if (w.prn_rf_ip.size() > Prn_Ip_Max_Chars) w.prn_rf_ip = "0.0.0.0";
    if (w.prn_rf_mac.size() != Prn_Mac_Chars) w.prn_rf_mac.clear();
    // The monochrome pair is worked out only without colour support. Equal colours would make the
    // text invisible, so yellow on yellow becomes black on white. An unknown name takes its own
    // fallback first, so an unknown text colour on a BLACK background also ends as black on white.
    if (w.color_support == 0) {
        w.mono_text_color = Mono_Colour(w.text_color, Mono_Black);
        w.mono_back_color = Mono_Colour(w.back_color, Mono_White);
        if (w.mono_text_color == w.mono_back_color) {
            w.mono_text_color = Mono_Black;
            w.mono_back_color = Mono_White;
        }
    }
    // 0 passes unchanged, while any other value is held within 100 to 5000, so 50 becomes 100.
    if (w.blink_rate != 0) w.blink_rate = Clamp(w.blink_rate, 100, 5000);
    w.sip_default_top = Clamp(w.sip_default_top, 0, 400);
    w.vibration_duration = Clamp(w.vibration_duration, 0, 10000);
    // Values on both sides of the range become 16, so -1 does not turn into 0.
    if (!In_Range(w.volume_control, 0, 15)) w.volume_control = 16;
    w.voice_findfield_delay = Clamp(w.voice_findfield_delay, 0, 3000);
    w.voice_findscreen_delay = Clamp(w.voice_findscreen_delay, 0, 3000);
}

void Check_Timers(WorkingConfig& w) {
    w.connect_timeout_ticks = Ticks(w.connect_timeout);
    w.session_timeout_ticks = Ticks(w.session_timeout);
    w.oor_timeout_ticks = Ticks(w.oor_timeout);
    w.connect_ping_timeout = Clamp(w.connect_ping_timeout, 1, 50);
    w.sync_max_timeouts = Clamp(w.sync_max_timeouts, 0, 1000);
    w.outsync_max_retries = Clamp(w.outsync_max_retries, 0, 1000);
    w.oor_max_timeouts = Clamp(w.oor_max_timeouts, 0, 1000);
    w.sync_ping_interval = Clamp(w.sync_ping_interval, 0, 20);
    w.stats_timeout_ticks = Ticks(w.stats_timeout);
    w.dhcp_timeout = Clamp(w.dhcp_timeout, 5, 30);
    w.dns_timeout = Clamp(w.dns_timeout, 5, 30);
    // Converted after the clamp, replacing the ticks Derive_Units made from the raw value: 60
    // seconds ends as 30 seconds and 300 ticks.
    w.dns_timeout_ticks = Ticks(w.dns_timeout);
}

bool Valid_Fixed_Size(int32_t rows, int32_t cols) {
    return In_Range(rows, Fixed_Rows_Min, Fixed_Rows_Max) &&
           In_Range(cols, Fixed_Cols_Min, Fixed_Cols_Max);
}

// Settles the fixed size of both sessions. A size counts as given when its rows and columns are
// both non-zero; one that is not given gets a built-in size if at least two connections are
// allowed, and one out of range is logged.
void Check_Fixed_Sizes(const ConfigRows& rows, WorkingConfig& w) {
    const bool several_connections = rows.Int(CFG_MAX_CONNECTIONS) >= 2;
    int32_t rows1 = rows.Int(CFG_FIXED_ROWS_SESSION1);
    int32_t cols1 = rows.Int(CFG_FIXED_COLS_SESSION1);
    bool first_valid = false;
    if (rows1 != 0 && cols1 != 0) {
        first_valid = Valid_Fixed_Size(rows1, cols1);
        // An invalid size does not get the built-in 24 by 80, even with several connections: 30 by
        // 80 fails on its rows and leaves the size not fixed.
        if (!first_valid) {
            Log_Info("ERROR Fixed Rows/Cols SESSION#1 Range is Rows %d to %d Cols %d to %d\n",
                     Fixed_Rows_Min, Fixed_Rows_Max, Fixed_Cols_Min, Fixed_Cols_Max);
        }
    } else if (several_connections) {
        rows1 = 24;
        cols1 = 80;
        first_valid = true;
    }
    // Session 1 alone decides this flag, which the window, host, font and extended checks read
    // afterwards.
    w.fixed_size = first_valid;
    int32_t rows2 = 0;
    int32_t cols2 = 0;
    if (first_valid) {
        w.fixed_rows_session1 = rows1;
        w.fixed_cols_session1 = cols1;
        w.screen_rows = rows1;
        w.screen_cols = cols1;
        // Session 2 starts from session 1's size, or from 0 by 0 when that one is not valid. It
        // keeps this start if its own size is out of range, or if none is given and there is a
        // single connection.
        rows2 = rows1;
        cols2 = cols1;
    }
    const int32_t want_rows2 = rows.Int(CFG_FIXED_ROWS_SESSION2);
    const int32_t want_cols2 = rows.Int(CFG_FIXED_COLS_SESSION2);
    if (want_rows2 != 0 && want_cols2 != 0) {
        if (Valid_Fixed_Size(want_rows2, want_cols2)) {
            rows2 = want_rows2;
            cols2 = want_cols2;
        } else {
            Log_Info("ERROR Fixed Rows/Cols  SESSION#2 Range is Rows %d to %d Cols %d to %d\n",
                     Fixed_Rows_Min, Fixed_Rows_Max, Fixed_Cols_Min, Fixed_Cols_Max);
        }
    } else if (several_connections) {
        rows2 = 16;
        cols2 = 40;
    }
    w.fixed_rows_session2 = rows2;
    w.fixed_cols_session2 = cols2;
    w.fixed_rows_adjust = Clamp(w.fixed_rows_adjust, 0, 5);
    w.fixed_cols_adjust = Clamp(w.fixed_cols_adjust, 0, 5);
    w.size_adjust = w.fixed_rows_adjust != 0 || w.fixed_cols_adjust != 0;
}

// Has to follow Check_Fixed_Sizes, because resizing is allowed only with a fixed size.
void Check_Window(WorkingConfig& w) {
    if (!w.fixed_size) w.allow_window_resize = 0;
    if (w.allow_window_resize != 0) {
        // Config_Apply_Font_To reads the full-screen row again later and repeats this rule, so the
        // two places must agree.
        w.full_screen = 0;
        if (w.app_lockdown != 0) w.app_lockdown = 2;
        w.ext_func_keys = 0;
    }
    // "count,number": a count other than 0 turns several instances on.
    const char* text = w.multiple_instances.c_str();
    char* end = nullptr;
    const long count = std::strtol(text, &end, 10);
    w.instance_count = 0;
    w.instance_number = 0;
    // end equal to text means no number was found. "12,3" gives count 8 and number 3, "-1" gives
    // count 1, and "x" or "0,3" leaves both fields at 0.
    if (end != text && count != 0) {
        w.instance_count = static_cast<int32_t>(std::clamp<long>(count, 1, 8));
        if (*end == ',') {
            const long number = std::strtol(end + 1, nullptr, 10);
            w.instance_number =
                static_cast<int32_t>(std::clamp<long>(number, INT32_MIN, INT32_MAX));
        }
        // The file's ports are for a single instance. Instances sharing a client port would
        // take each other's replies, so the system chooses a free one for each.
        w.client_session_port = 0;
        w.client_query_port = 0;
        w.tftp_port = Config_Default_Int(CFG_TFTP_PORT);
        w.arp_port = Config_Default_Int(CFG_ARP_PORT);
    }
    const ScreenGeometryDefaults screen = Screen_Geometry_Defaults();
    // The upper bound is applied last, so it wins over the minimum: where the screen gives 320,
    // the result is 320 and not 350.
    w.screen_min_width = std::min(std::max(w.screen_min_width, 350), screen.cell_width_px);
    w.screen_min_height = std::min(std::max(w.screen_min_height, 400), screen.cell_height_px);
}

// A value out of its range goes back to its default, logged as the other checks log theirs.
void Default_Unless_In(int setting, const char* name, int32_t& value, int32_t low, int32_t high) {
    if (In_Range(value, low, high)) return;
    const int32_t fallback = Config_Default_Int(setting);
    Log_Info("%s changed from %d to %d\n", name, value, fallback);
    value = fallback;
}

// Values that feed a wait, a period, a port or the log's size: out of range, from a file, a
// push or a scan, they would spin, never time out, bind another port or reset the log at every
// line.
void Check_Ranges(const ConfigRows& rows, WorkingConfig& w) {
    constexpr int32_t Port_Max = 65535;
    Default_Unless_In(CFG_HOST_PORT, "host_port", w.host_port, 0, Port_Max);
    Default_Unless_In(CFG_CLIENT_SESSION_PORT, "client_session_port", w.client_session_port, 0,
                      Port_Max);
    Default_Unless_In(CFG_CLIENT_QUERY_PORT, "client_query_port", w.client_query_port, 0, Port_Max);
    Default_Unless_In(CFG_TFTP_PORT, "tftp_port", w.tftp_port, 0, Port_Max);
    Default_Unless_In(CFG_ARP_PORT, "arp_port", w.arp_port, 0, Port_Max);
    // Unlike the ports above, 0 is refused here.
    Default_Unless_In(CFG_PRN_RF_PORT, "prn_rf_port", w.prn_rf_port, 1, Port_Max);
    // The lower bound of 1 keeps the converted timeout at 10 ticks or more.
    Default_Unless_In(CFG_CONNECT_TIMEOUT, "connect_timeout", w.connect_timeout, 1, INT32_MAX);
    Default_Unless_In(CFG_SESSION_TIMEOUT, "session_timeout", w.session_timeout, 1, INT32_MAX);
    Default_Unless_In(CFG_OOR_TIMEOUT, "oor_timeout", w.oor_timeout, 1, INT32_MAX);
    // A 16-bit number of seconds.
    Default_Unless_In(CFG_SYNC_TIMEOUT, "sync_timeout", w.sync_timeout, 1, INT16_MAX);
    // 0 turns the statistics off.
    Default_Unless_In(CFG_STATS_TIMEOUT, "stats_timeout", w.stats_timeout, 0, INT32_MAX);
    Default_Unless_In(CFG_MAX_LOG_SIZE, "max_log_size", w.max_log_size, 1, INT32_MAX);
    // Ports, timeouts and the log size may just have gone back to their defaults, so the port
    // text, ticks and bytes made from them are worked out anew.
    Derive_Units(rows, w);
}

// Ranges come first so that the later steps work on corrected numbers. Check_Window comes last: it
// needs the fixed-size flag, and it may replace ports that have already passed their range check.
void Check_General(const ConfigRows& rows, WorkingConfig& w) {
    Check_Ranges(rows, w);
    Check_Password(rows, w);
    Check_Limits(rows, w);
    Check_Timers(w);
    Check_Fixed_Sizes(rows, w);
    Check_Window(w);
}

// ---- Host ----

void Check_Host(const ConfigRows& rows, WorkingConfig& w) {
    uint32_t address = 0;
    int last = 0;
    if (w.host_ip.empty()) {
        w.host_address = 0;
    } else if (!Config_Parse_Dotted(w.host_ip, &address, &last)) {
        w.host_address = Host_Address_Unresolved;  // a name; the connect path resolves it
    } else if (last == 0 || last == 255) {
        if (w.host_ip != "0.0.0.0") Log_Info("host_ip=%s changed to 0.0.0.0\n", w.host_ip.c_str());
        w.host_address = 0;
        w.host_ip = "0.0.0.0";
        Config_Restore_Default_Text(CFG_HOST_IP);
    } else {
        w.host_address = address;
    }
    char port[16];
    std::snprintf(port, sizeof(port), "%u", static_cast<unsigned>(w.host_port));
    w.host_port_text = port;

    // With this setting at 0, the stored session id and number replace those in w; otherwise both
    // stay as they are.
    if (rows.Int(CFG_CREATE_NEW_SESSION) == 0) {
        char id[64];
        Session_Ini_Get_String(SESSION_ROW_ID, id, sizeof(id));
        w.session_id = id;
        Log_Info("%s=%s\n", Session_Ini_Row(SESSION_ROW_ID)->name, id);
        w.session_number = Session_Ini_Get_Int(SESSION_ROW_NUMBER);
        Log_Info("%s=%u\n", Session_Ini_Row(SESSION_ROW_NUMBER)->name,
                 static_cast<unsigned>(w.session_number));
    }
    // Must follow the block above, which may change session_number. Any number but 1 selects the
    // second size; if one of its dimensions is 0, the screen size set by Check_Fixed_Sizes stays.
    if (w.fixed_size && w.session_number != 1 && w.fixed_rows_session2 != 0 &&
        w.fixed_cols_session2 != 0) {
        w.screen_rows = w.fixed_rows_session2;
        w.screen_cols = w.fixed_cols_session2;
    }

    if (rows.Int(CFG_RADIUS_LOGIN) != 0) {
        // The ticks from Derive_Units came from unclamped seconds, so they are made again: 90
        // seconds ends as 60 seconds and 600 ticks.
        w.radius_timeout = Clamp(w.radius_timeout, 0, 60);
        w.radius_latency = Clamp(w.radius_latency, 0, 60);
        w.radius_timeout_ticks = Ticks(w.radius_timeout);
        w.radius_latency_ticks = Ticks(w.radius_latency);
    } else {
        w.radius_timeout_ticks = 0;
        w.radius_latency_ticks = 0;
    }
}

// ---- Scanner ----

void Check_Scanner(const ConfigRows& rows, WorkingConfig& w) {
    w.wedge_active = w.scanner_as_wedge != 0;
    if (!w.wedge_active) return;
    // The full pass leaves these rows out of its general copy, so they reach w only here, with the
    // wedge on. With it off, the scanner fields keep what they held before.
    Config_Copy_Row_Values(rows, ConfigRowSet::Scanner, w);
    if (!In_Range(w.scanner_type, 0, 4)) {
        Log_Info("Invalid Scanner Type %d changing to default %d\n", w.scanner_type, 0);
        w.scanner_type = 0;
    }
    const int32_t timeout = Clamp(w.wedge_timeout, 10, 1000);
    // A corrected value is also passed on to the setting, so that it agrees with w: 5 becomes 10
    // in both. A value already in range causes no write.
    if (timeout != w.wedge_timeout) Config_Set_Memory_Int(CFG_WEDGE_TIMEOUT, timeout);
    w.wedge_timeout = timeout;
    w.wedge_delimiter = Cut_Bytes(w.wedge_delimiter, 1);
}

// ---- Miscellaneous ----

// "XXXXXX,[command]" with an optional ",0" or ",1" (default 1).
bool Parse_Execute_Program(const std::string& text, uint32_t* key, std::string* command,
                           int* flag) {
    // Ten characters is the shortest valid form, such as 00007B,[a]. The length test comes first
    // because it makes the fixed positions below valid to read.
    if (text.size() < 10 || text[6] != ',' || text[7] != '[') return false;
    for (int i = 0; i < 6; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    // Searching from the end lets the command itself contain brackets. The command starts at
    // position 8, so a bracket found there would mean an empty command.
    const size_t close = text.rfind(']');
    if (close == std::string::npos || close <= 8) return false;
    const std::string rest = text.substr(close + 1);
    if (rest.empty()) {
        *flag = 1;
    } else if (rest == ",0" || rest == ",1") {
        *flag = rest[1] - '0';
    } else {
        return false;
    }
    // A cut command would run another program or with other arguments: too long is refused.
    if (close - 8 > Command_Chars) return false;
    *key = Hex_To_Int(text.c_str(), 6);
    *command = text.substr(8, close - 8);
    return true;
}

void Check_Execute_Program(WorkingConfig& w) {
    // Cleared first, so that an empty or refused setting leaves no key and no command from an
    // earlier pass.
    w.execute_program_key = 0;
    w.execute_program_command.clear();
    if (w.execute_program.empty()) return;
    uint32_t key = 0;
    std::string command;
    int flag = 1;
    // A well-formed entry is refused as well when its key equals minimize_client, as one key
    // cannot serve both.
    if (!Parse_Execute_Program(w.execute_program, &key, &command, &flag) ||
        key == static_cast<uint32_t>(w.minimize_client)) {
        ERR_REPORT(CONFIG_ERR_BAD_VALUE, "%s=\"%s\"\n", Config_Row(CFG_EXECUTE_PROGRAM)->name,
                   w.execute_program.c_str());
        return;
    }
    w.execute_program_key = key;
    // The flag is always appended, also when the setting left it out: 00007B,[run] gives "run,1".
    w.execute_program_command = command + "," + std::to_string(flag);
}

void Check_Misc(const ConfigRows& rows, WorkingConfig& w) {
    Check_Execute_Program(w);
    Config_Apply_Font_To(rows, w);
}

// ---- Extended ----

void Check_Extended(WorkingConfig& w) {
    w.vrc_key_timer = Clamp(w.vrc_key_timer, 5, 500);
    w.scanner_read_delay = Clamp(w.scanner_read_delay, 0, 1000);
    w.qvo_dm_keepalive = Clamp(w.qvo_dm_keepalive, 0, 64800);
    w.gui_cache_days = Clamp(w.gui_cache_days, 0, 365);
    // The six colours go through the same limit by pointer, so a new colour field only has to join
    // this list.
    for (int32_t* colour :
         {&w.button_background_color, &w.button_caption_color, &w.button_border_color,
          &w.field_background_color, &w.field_text_color, &w.field_border_color}) {
        *colour = Colour(*colour);
    }
    w.button_border_width = Clamp(w.button_border_width, 1, 4);
    w.field_border_width = Clamp(w.field_border_width, 1, 4);
    // Any value other than 1 and 2 becomes 0, so 3 does not turn into 2.
    if (w.image_cache_policy != 1 && w.image_cache_policy != 2) w.image_cache_policy = 0;
    // Cut first and trimmed afterwards, so leading spaces use up part of the ten bytes.
    w.zelkotile_startup_id = Trim_Blanks(Cut_Bytes(w.zelkotile_startup_id, Startup_Id_Chars));
    w.script_name = Cut_Bytes(w.script_name, Script_Name_Chars);
    // Without a script name there is nothing to run, so the run setting is dropped.
    if (w.script_name.empty()) w.script_run = 0;
    w.voice_configured = !w.vangard_grammar_xml.empty();
    // The path is resolved before it is cut, so the length limit applies to the resolved form.
    if (w.voice_configured) {
        w.vangard_grammar_xml =
            Cut_Bytes(Platform_Resolve_Path(w.vangard_grammar_xml), QV_MAX_PATH - 1);
    }
    // 0 means no alternate size.
    if (w.alternate_font_size != 0) {
        const int32_t size = Clamp(w.alternate_font_size, Font_Size_Min, Font_Size_Max);
        // Without a fixed size, an alternate equal to the normal font size is dropped as no real
        // alternative. The comparison uses the clamped value and needs font_size as Check_Misc
        // left it.
        w.alternate_font_size = (w.fixed_size || size != w.font_size) ? size : 0;
    }
}

int32_t Font_Size(int32_t size) {
    return Clamp(size, Font_Size_Min, Font_Size_Max);
}

// A number beyond 32 bits in the file is out of every range, also where the clamped value
// would pass: the row goes back to its default, logged as the range checks log theirs.
ConfigRows Without_Overflows(const ConfigRows& loaded) {
    // Works on a copy, so the caller's rows stay as loaded. Clamping alone would not do: an
    // overflowed font size, held as 2147483647, would turn into the largest font instead of the
    // default one.
    ConfigRows rows = loaded;
    for (int n = 1; n < Config_Row_Count; ++n) {
        const int32_t value = rows.Int(n);
        // The row still holds what the read gave it, not a value set since.
        if (Config_Row(n)->type != SETTING_INT || !Config_Value_Overflowed(n) ||
            (value != INT32_MAX && value != INT32_MIN))
            continue;
        const int32_t fallback = Config_Default_Int(n);
        Log_Info("%s changed from %d to %d\n", Config_Row(n)->name, value, fallback);
        rows.row[n].value = fallback;
    }
    return rows;
}

}  // namespace

// A plain copy with the derived units filled in and no range checks, so the values in w are still
// raw afterwards.
void Config_Copy_Rows(const ConfigRows& rows, WorkingConfig& w, bool scanner_rows) {
    Config_Copy_Row_Values(rows, scanner_rows ? ConfigRowSet::All : ConfigRowSet::All_But_Scanner,
                           w);
    Derive_Units(rows, w);
}

void Config_Run_Checks(const ConfigRows& loaded, WorkingConfig& w) {
    // From here on the checks read the corrected copy; using loaded further down would bring the
    // overflowed numbers back.
    const ConfigRows rows = Without_Overflows(loaded);
    Config_Copy_Rows(rows, w, false);
    Check_General(rows, w);
    Check_Host(rows, w);
    Check_Scanner(rows, w);
    // Needs the fixed-size and resize flags from Check_General, and must come before
    // Check_Extended, which compares against the font size settled here.
    Check_Misc(rows, w);
    Check_Extended(w);
}

// A non-zero from_setting takes the name from the row, 0 evaluates the name already in w again. A
// known name is stored in the table's spelling, so "BOLD" becomes "bold" with 700; an unknown one
// is kept as written with weight 400.
void Config_Set_Font_Weight_In(const ConfigRows& rows, int from_setting, WorkingConfig& w) {
    const std::string name = from_setting != 0 ? rows.Text(CFG_FONT_WEIGHT) : w.font_weight;
    for (const FontWeight& weight : Font_Weights) {
        if (strcasecmp(name.c_str(), weight.name) == 0) {
            w.font_weight = weight.name;
            w.font_weight_value = weight.value;
            return;
        }
    }
    w.font_weight = name;
    w.font_weight_value = 400;
}

// Works out the font and then the full-screen and bar settings. It reads fixed_size,
// allow_window_resize and app_lockdown from w, so these must be settled before the call.
void Config_Apply_Font_To(const ConfigRows& rows, WorkingConfig& w) {
    w.font_family = rows.Text(CFG_FONT_FAMILY);
    w.font_face = Cut_Bytes(w.font_family, Font_Face_Chars);
    int32_t size = Font_Size(rows.Int(CFG_FONT_SIZE));
    const SettingRow* session_size = Session_Ini_Row(SESSION_ROW_FONT_SIZE);
    // A font size stored with the session takes precedence over the configured one, unless it is
    // 0. Both pass through the same limits.
    if (Ini_Has_Value(session_size->slot, session_size->name) != 0) {
        const int32_t wanted = Session_Ini_Get_Int(SESSION_ROW_FONT_SIZE);
        if (wanted != 0) size = Font_Size(wanted);
    }
    w.font_size = size;
    Config_Set_Font_Weight_In(rows, 1, w);

    w.font_quality = rows.Text(CFG_FONT_QUALITY);
    const std::string quality = Cut_Bytes(w.font_quality, Font_Quality_Chars);
    // The fallback for an empty or unknown name: 5, the CLEARTYPE_QUALITY value, with a fixed
    // size, otherwise 0.
    w.font_quality_value = w.fixed_size ? 5 : 0;
    // An empty name matches no quality, so the fallback stays reachable.
    if (!quality.empty()) {
        for (const FontQuality& q : Font_Qualities) {
            if (strncasecmp(q.name, quality.c_str(), quality.size()) == 0) {
                w.font_quality_value = q.value;
                break;
            }
        }
    }

    w.full_screen = rows.Int(CFG_FULL_SCREEN);
    // The row was just read afresh, which undid what Check_Window had set, so the rule is applied
    // again and this time the setting is changed too.
    if (w.allow_window_resize != 0 && w.full_screen != 0) {
        w.full_screen = 0;
        Log_Info("config: window-resizing enabled. full-screen mode disabled.\n");
        Config_Set_Int(CFG_FULL_SCREEN, 0);
    }
    w.show_menubar = rows.Int(CFG_SHOW_MENUBAR);
    w.show_taskbar = rows.Int(CFG_SHOW_TASKBAR);
    if (w.app_lockdown != 0) {
        w.show_menubar = 2;
        w.show_taskbar = 2;
    }
    // Three equal values of 0 or 1 flip full_screen: 1, 1, 1 gives 0, and 0, 0, 0 gives 1. Under
    // lockdown both bars are already 2, so this does not apply.
    if (w.show_menubar == w.show_taskbar && w.show_menubar == w.full_screen &&
        (w.full_screen == 0 || w.full_screen == 1)) {
        // The flip can turn full screen on after resizing had turned it off, which is why resizing
        // is settled further down and not before.
        w.full_screen = 1 - w.full_screen;
    }
    // Has to follow the comparison above: with the bars already at 2, the case 1, 1, 1 would go
    // unnoticed and full_screen would stay 1.
    if (w.show_menubar == 1 && w.show_taskbar == 1) {
        w.show_menubar = 2;
        w.show_taskbar = 2;
    }
    // The window side never has a resizable full-screen window.
    if (w.full_screen != 0) w.allow_window_resize = 0;
    const int32_t height = rows.Int(CFG_FULL_SCREEN_HEIGHT);
    // 0 means no height is set. In full screen a non-zero height is held within 320 to 1024, so
    // 200 becomes 320.
    w.full_screen_height = (w.full_screen != 0 && height != 0) ? Clamp(height, 320, 1024) : 0;
}

// Both outputs are optional and stay untouched on failure. The last part of the address is the low
// byte of the value, so 0x0A010203 gives 3.
bool Config_Parse_Dotted(const std::string& text, uint32_t* address, int* last) {
    uint32_t value = 0;
    if (!Platform_Parse_Dotted(text, &value)) return false;
    if (address != nullptr) *address = value;
    if (last != nullptr) *last = static_cast<int>(value & 0xFF);
    return true;
}

// Fills the first number placeholder by hand, so the text itself is not used as a format string. A
// zero flag and a width are understood: "Wait %03d s" with 7 gives "Wait 007 s". A text without a
// percent sign comes back unchanged.
std::string Config_Ui_Text_Int(int n, int value) {
    const std::string text = Get_Text(n);
    const size_t percent = text.find('%');
    if (percent == std::string::npos) return text;
    size_t pos = percent + 1;
    const bool zero = pos < text.size() && text[pos] == '0';
    if (zero) ++pos;
    int width = 0;
    // Digits are taken while the width is below 100, so it ends at 999 at most and cannot
    // overflow.
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && width < 100)
        width = width * 10 + (text[pos++] - '0');
    // Anything but d at this point, as in "%s" or "%%", leaves the whole text as it is; later
    // placeholders are not looked for.
    if (pos >= text.size() || text[pos] != 'd') return text;
    char number[128];
    // The star takes the width as an argument, and snprintf stops at 127 characters, which bounds
    // a width such as 500.
    std::snprintf(number, sizeof(number), zero ? "%0*d" : "%*d", width, value);
    return text.substr(0, percent) + number + text.substr(pos + 1);
}
