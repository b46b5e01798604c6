// The settings tables: one row per key of a settings file, giving its name, external number,
// type, storage slot and built-in default, and the accessors that turn a row number into an ini
// engine call. The main table (quorvant.ini) also keeps each row's current value in memory,
// which the settings load fills; the other five tables are constant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Row types.
enum : int32_t {
    SETTING_INT = 0,   // written "%d"
    SETTING_HEX = 1,   // shown "0x%06X"
    SETTING_TEXT = 2,  // text
    SETTING_NONE = 3,  // marker row, carries no value
};

struct SettingRow {
    const char* name;
    int32_t number;  // external number 1..293 (pushed configuration, configuration scans); 0 none
    int32_t type;
    int32_t slot;              // storage slot of the ini engine
    int32_t value;             // built-in default of number rows
    const char* default_text;  // built-in default of text rows; null for other rows
};

// Errors of the table checks.
enum : int {
    SETTING_ERR_RANGE = 800,    // row number out of range
    SETTING_ERR_SECTION = 801,  // the row's slot is not usable
    SETTING_ERR_ENTRY = 802,    // the row has no name
};

// Host of the demo server: default of demo_server and the host a new quorvant.ini is seeded
// with. The simulator's demo runs beside the client.
constexpr const char* Demo_Server_Host = "localhost";

// ---- Main table (quorvant.ini) ----

constexpr int Config_Row_Count = 254;
// Config_Find_Row's answer when nothing matches.
constexpr int Config_Not_Found = 254;
constexpr int Config_Max_Number = 293;

// Row numbers.
enum : int {
    CFG_HOST_IP = 1,
    CFG_HOST_PORT = 2,
    CFG_HOST_NAME = 3,
    CFG_DEMO_SERVER = 4,
    CFG_CLIENT_SESSION_PORT = 5,
    CFG_CLIENT_QUERY_PORT = 6,
    CFG_TFTP_PORT = 7,
    CFG_ARP_PORT = 8,
    CFG_CREATE_NEW_SESSION = 9,
    CFG_SESSION_INDICATOR = 10,
    CFG_USE_ORIG_IP = 11,
    CFG_FAST_SESSION_RESTART = 12,
    CFG_GPRS_CONNECT = 13,
    CFG_GPRS_EXCLUSIVE = 14,
    CFG_GPRS_PHONE_ENABLE = 15,
    CFG_RADIUS_LOGIN = 16,
    CFG_RADIUS_TIMEOUT = 17,
    CFG_RADIUS_LATENCY = 18,
    CFG_UID_OVERRIDE = 19,
    CFG_PREFERRED_HOST_ENTRY = 20,
    CFG_DEVICE_NAME = 21,
    CFG_DEVICE_ID = 22,
    CFG_SYS_PASS = 23,
    CFG_APP_LOCKDOWN = 24,
    CFG_MOBILE_LOCK_TASKBAR = 25,
    CFG_SERVER_SYNCS_TIME = 26,
    CFG_ALWAYS_CONNECT = 27,
    CFG_AUTO_RUN = 28,
    CFG_CURSOR_TYPE = 29,
    CFG_OK_TAP_EXITS = 30,
    CFG_FULL_SCREEN = 31,
    CFG_FULL_SCREEN_HEIGHT = 32,
    CFG_SCREEN_ROWS = 33,
    CFG_SCREEN_COLS = 34,
    CFG_SCROLL_BARS = 35,
    CFG_SHOW_MENUBAR = 36,
    CFG_SHOW_TASKBAR = 37,
    CFG_SCREEN_ORIENTATION = 38,
    CFG_ACTIVE_ORIENTATION = 39,
    CFG_SCREEN_CAPABILITIES = 40,
    CFG_ALLOW_WINDOW_RESIZE = 41,
    CFG_MULTIPLE_INSTANCES = 42,
    CFG_MULTI_INSTANCE_INDEX = 43,
    CFG_MULTI_INSTANCE_LOGS = 44,
    CFG_SCREEN_MIN_WIDTH = 45,
    CFG_SCREEN_MIN_HEIGHT = 46,
    CFG_FIXED_ROWS_SESSION1 = 47,
    CFG_FIXED_COLS_SESSION1 = 48,
    CFG_FIXED_ROWS_SESSION2 = 49,
    CFG_FIXED_COLS_SESSION2 = 50,
    CFG_FIXED_ROWS_ADJUST = 51,
    CFG_FIXED_COLS_ADJUST = 52,
    CFG_TERMINATE_KEY_NAME = 53,
    CFG_TERMINATE_KEY = 54,
    CFG_ABORT_KEY = 55,
    CFG_SESSION_KEY = 56,
    CFG_STATS_KEY = 57,
    CFG_ECHO_KEY = 58,
    CFG_KEY_LIST = 59,
    CFG_CONNECT_EXIT_KEY = 60,
    CFG_SCAN_UNLOCK_KEY = 61,
    CFG_SHORTCUT_KEYS = 62,
    CFG_EXIT_KEY = 63,
    CFG_VOICE_RESET_KEY = 64,
    CFG_SCREEN_ROTATE_KEY = 65,
    CFG_ALT_STICKY_MODE = 66,
    CFG_CTRL_STICKY_MODE = 67,
    CFG_SHIFT_STICKY_MODE = 68,
    CFG_CLIENT_TRAP_KEY = 69,
    CFG_KEYBOARD_INDICATOR = 70,
    CFG_ALPHA_STATE_ON = 71,
    CFG_CUSTOM_SOFTKB = 72,
    CFG_ENTER_KEY_REMAP = 73,
    CFG_FUNC_KEY_REMAP = 74,
    CFG_SCAN_KEY_REMAP = 75,
    CFG_TX_LIMIT = 76,
    CFG_TX_QUEUE_THROTTLE = 77,
    CFG_OOR_BEEP = 78,
    CFG_BACKLIGHT_INPUT = 79,
    CFG_QUERY_STATUS = 80,
    CFG_SESSION_RESTART = 81,
    CFG_ALWAYS_IN_RANGE = 82,
    CFG_COLOR_SUPPORT = 83,
    CFG_TEXT_COLOR = 84,
    CFG_BACK_COLOR = 85,
    CFG_IP_ROUTER = 86,
    CFG_TERMINAL_ROWS = 87,
    CFG_TERMINAL_COLS = 88,
    CFG_BLINK_RATE = 89,
    CFG_BLINK_METHOD = 90,
    CFG_BATTERY_ALARM = 91,
    CFG_BATTERY_DISPLAY = 92,
    CFG_SIP_CONTROL = 93,
    CFG_SIP_TOGGLE_KEY = 94,
    CFG_SIP_DEFAULT_TOP = 95,
    CFG_CLIPBOARD = 96,
    CFG_OOR_RSSI_LEVEL = 97,
    CFG_OOR_RSSI_THRESHOLD = 98,
    CFG_VIBRATION_DURATION = 99,
    CFG_BEEP_PITCH = 100,
    CFG_BEEP_DURATION = 101,
    CFG_BEEP_VOLUME = 102,
    CFG_PLAY_WAVE_SOUND = 103,
    CFG_VOLUME_CONTROL = 104,
    CFG_VOICE_ENABLED = 105,
    CFG_VOICE_FINDFIELD_DELAY = 106,
    CFG_VOICE_FINDSCREEN_DELAY = 107,
    CFG_VANGARD_GRAMMAR_XML = 108,
    CFG_SCREEN_BUFFER_UPDATE = 109,
    CFG_POWER_NOTIFICATIONS = 110,
    CFG_USE_VIRTUALSTORE = 111,
    CFG_CROSSHAIRS_RULER = 112,
    CFG_OSK_TOGGLE_KEY = 113,
    CFG_PRINTER_TYPE = 114,
    CFG_CHK_PRN_STATUS = 115,
    CFG_PRN_BUFFER_SIZE = 116,
    CFG_PRN_ADJUST_STACK = 117,
    CFG_PRN_SLEEP_WAIT = 118,
    CFG_PRN_SEND_WAIT = 119,
    CFG_PRN_REPRINT = 120,
    CFG_PRN_IO_SIZE = 121,
    CFG_PRN_RF_IP = 122,
    CFG_PRN_RF_MAC = 123,
    CFG_PRN_RF_PORT = 124,
    CFG_CONNECT_TIMEOUT = 125,
    CFG_CONNECT_PING_TIMEOUT = 126,
    CFG_SESSION_TIMEOUT = 127,
    CFG_SYNC_TIMEOUT = 128,
    CFG_SYNC_MAX_TIMEOUTS = 129,
    CFG_OUTSYNC_MAX_RETRIES = 130,
    CFG_OOR_TIMEOUT = 131,
    CFG_OOR_MAX_TIMEOUTS = 132,
    CFG_SYNC_PING_INTERVAL = 133,
    CFG_BACKLIGHT_TIMEOUT = 134,
    CFG_KEYBOARD_TIMEOUT = 135,
    CFG_KEYBOARD_USE_TIMER = 136,
    CFG_IDLE_TIMEOUT = 137,
    CFG_STATS_TIMEOUT = 138,
    CFG_DHCP_TIMEOUT = 139,
    CFG_DNS_TIMEOUT = 140,
    CFG_CONNECT_RETRIES = 141,
    CFG_STARTUP_DELAY = 142,
    CFG_SCANNER_AS_WEDGE = 143,
    CFG_SCANNER_TYPE = 144,
    CFG_BARCODE_ID = 145,
    CFG_WEDGE_PREAMBLE = 146,
    CFG_WEDGE_POSTAMBLE = 147,
    CFG_WEDGE_DELIMITER = 148,
    CFG_WEDGE_TIMEOUT = 149,
    CFG_INTERCEPT_DELIMITER = 150,
    CFG_RFID_AS_WEDGE = 151,
    CFG_RFID_DELIMITER = 152,
    CFG_MSR_AS_WEDGE = 153,
    CFG_MSR_DELIMITER = 154,
    CFG_KEYBOARD_CLICK = 155,
    CFG_KEYBOARD_HAPTIC_FEEDBACK = 156,
    CFG_KEY_INITIAL_DELAY = 157,
    CFG_KEY_REPEAT_RATE = 158,
    CFG_KEYBOARD_REMAP_TABLE = 159,
    CFG_SYSTRAY_NOTIFICATION = 160,
    CFG_CODE39_ASTERISKS = 161,
    CFG_MAX_CONNECTIONS = 162,
    CFG_CONNECTION_INDEX = 163,
    CFG_AUTO_EXIT = 164,
    CFG_AUTO_CONNECT = 165,
    CFG_AUTO_RESTART = 166,
    CFG_BACKUP_LOG = 167,
    CFG_DEBUG_PROTO = 168,
    CFG_DEBUG_SERVICE = 169,
    CFG_DEBUG_TCP = 170,
    CFG_EXP_EMU = 171,
    CFG_SCREEN_FONT = 172,
    CFG_FONT_FAMILY = 173,
    CFG_FONT_SIZE = 174,
    CFG_FONT_WEIGHT = 175,
    CFG_FONT_QUALITY = 176,
    CFG_FONT_RESOURCE = 177,
    CFG_MAX_LOG_SIZE = 178,
    CFG_RETURN_SERVICE = 179,
    CFG_RUN_ECHO = 180,
    CFG_SCRIPT_RUN = 181,
    CFG_RUN_KEY = 182,
    CFG_KILL_KEY = 183,
    CFG_SCRIPT_NAME = 184,
    CFG_SCRIPT_MAC_ADDR = 185,
    CFG_SESSION_LOGS = 186,
    CFG_UDP_BUFFERS = 187,
    CFG_WLAN_PERSIST = 188,
    CFG_DISP_TEST = 189,
    CFG_SCANNER_DEBUG = 190,
    CFG_SCANNER_ERR_LOGGED = 191,
    CFG_RFID_ERR_LOGGED = 192,
    CFG_ECHO_SIZE = 193,
    CFG_ECHO_COUNT = 194,
    CFG_ECHO_TXRATE = 195,
    CFG_ECHO_QUIET = 196,
    CFG_ECHO_TXLIMIT = 197,
    CFG_ECHO_DELAY = 198,
    CFG_ECHO_ALARM = 199,
    CFG_CONFIG_UPDATED = 200,
    CFG_EXT_FUNC_KEYS = 201,
    CFG_EXT_TOGGLE_KEYS = 202,
    CFG_SHOW_VRC_KEYBOARD = 203,
    CFG_VRC_KEY_TIMER = 204,
    CFG_SCAN_AIMER_TIMEOUT = 205,
    CFG_MINIMIZE_CLIENT = 206,
    CFG_EXECUTE_PROGRAM = 207,
    CFG_SERVER_INDEX = 208,
    CFG_OS_STORAGE_DIR = 209,
    CFG_LAN_ADAPTER = 210,
    CFG_WLAN_INTERFACE = 211,
    CFG_DISABLE_LOGGING = 212,
    CFG_USE_SCREEN_DIALOG = 213,
    CFG_MOBILE_VOLUME_KEY = 214,
    CFG_ENABLE_VOLUME_KEYS = 215,
    CFG_SESSION_SWITCH_FONT = 216,
    CFG_ALTERNATE_FONT_SIZE = 217,
    CFG_INCREASE_FONT_SIZE = 218,
    CFG_DECREASE_FONT_SIZE = 219,
    CFG_FONT_ADJUST_OPTION = 220,
    CFG_SCANNER_INIT_RETRY = 221,
    CFG_SCANNER_ENABLED = 222,
    CFG_BARCODE_CODEID = 223,
    CFG_SCANNER_READ_DELAY = 224,
    CFG_SCANNER_BLOCK = 225,
    CFG_QVO_DM_STARTUP = 226,
    CFG_QVO_DM_PROVISION = 227,
    CFG_QVO_DM_NO_GUI = 228,
    CFG_QVO_DM_KEEPALIVE = 229,
    CFG_QVO_DM_APPUP_DEBUG = 230,
    CFG_DOUBLE_WIDE_DETECT = 231,
    CFG_GUI_TELNET_MODE = 232,
    CFG_GUI_CACHE_DAYS = 233,
    CFG_GUI_SSL_VALIDATION = 234,
    CFG_BUTTON_BACKGROUND_COLOR = 235,
    CFG_BUTTON_CAPTION_COLOR = 236,
    CFG_BUTTON_BORDER_COLOR = 237,
    CFG_BUTTON_BORDER_WIDTH = 238,
    CFG_BUTTON_STYLE = 239,
    CFG_FIELD_BACKGROUND_COLOR = 240,
    CFG_FIELD_TEXT_COLOR = 241,
    CFG_FIELD_BORDER_COLOR = 242,
    CFG_FIELD_BORDER_WIDTH = 243,
    CFG_IMAGE_CACHE_POLICY = 244,
    CFG_IMAGE_DISP_FACTOR = 245,
    CFG_ZELKOTILE_STARTUP_ID = 246,
    CFG_ZELKOTILE_MENU_BUTTON = 247,
    CFG_ZU_AGENT_ENABLED = 248,
    CFG_ZU_AGENT_BIND = 249,
    CFG_ZU_AGENT_ADDRESS = 250,
    CFG_ZU_AGENT_PORT = 251,
    CFG_ZU_AGENT_TIMEOUT = 252,
    CFG_ZU_AGENT_HTTPS = 253,
};

// Row n (0..253); null outside.
const SettingRow* Config_Row(int n);
// The built-in default of a number row; screen_rows and screen_cols follow the screen.
int32_t Config_Default_Int(int n);

// The current value of a row in memory: the built-in default until loading sets it.
struct SettingValue {
    int32_t value = 0;
    std::string text;
    bool allocated = false;  // text is a value set by loading, not the built-in default
    bool changed = false;    // loading has set the row from the file
};
// A copy, safe to keep while another thread loads.
SettingValue Config_Memory(int n);
// Setters of the in-memory row (n below 254; others are ignored); none touches a file.
void Config_Set_Memory_Int(int n, int32_t value);
void Config_Set_Memory_Text(int n, const std::string& text);
void Config_Set_Memory_Changed(int n, bool changed);
// Puts the built-in default text back and clears the allocated flag.
void Config_Restore_Default_Text(int n);
// Every row back to its built-in default (screen sizes from the current screen geometry).
void Config_Reset_Memory();

// 0 for a row 1..253 with a usable slot; else the error, reported.
int Config_Check_Row(int n);
// The file's value, or the row's in-memory value when the key is missing (-1 without
// use_default). 0 for a bad row.
int Config_Get_Int(int n, int use_default);
int Config_Get_Hex(int n);
// Into out; the row's current text when the key is missing. Returns the length, 0 for a bad row.
int Config_Get_String(int n, char* out, size_t size);
// Write to quorvant.ini; the ini engine's result, or the check's error for a bad row. An empty
// text also empties the row's text in memory. sys_pass is written as a hash.
int Config_Set_Int(int n, int value);
int Config_Set_String(int n, const char* text);
// "%s=%u" / "%s=%s" with the row's name; secrets show as "****".
void Config_Log_Int(int n, uint32_t value);
void Config_Log_String(int n, const char* text);
// kind 'C': the row named text (exact case); 'D': the row with external number text (1..293).
// Config_Not_Found when none.
int Config_Find_Row(char kind, const char* text);
// True for rows whose value is a secret (never logged or shown).
bool Config_Is_Secret(int n);

// ---- session.ini ----

constexpr int Session_Ini_Rows = 18;
const SettingRow* Session_Ini_Row(int n);
int Session_Ini_Check(int n);
int Session_Ini_Get_Int(int n);
int Session_Ini_Get_Hex(int n);
int Session_Ini_Get_String(int n, char* out, size_t size);
int Session_Ini_Set_String(int n, const char* text);
int Session_Ini_Set_Int(int n, int value);
// Written as "0x" and eight digits.
int Session_Ini_Set_Hex(int n, uint32_t value);

// ---- session.ini [server1]..[server10]: the key from the session.ini table ----

constexpr int Server_Section_Rows = 11;
const SettingRow* Server_Section_Row(int server);
// 0 for server 1..10; else the error, reported as for servers.ini.
int Server_Section_Check(int server);
int Server_Session_Get_Int(int server, int n);
int Server_Session_Get_String(int server, int n, char* out, size_t size);
int Server_Session_Set_Int(int server, int n, int value);
int Server_Session_Set_String(int server, int n, const char* text);
int Server_Session_Has_Value(int server, int n);

// ---- servers.ini ----

constexpr int Servers_Ini_Rows = 16;
const SettingRow* Servers_Ini_Row(int n);
int Servers_Ini_Check(int n);
int Servers_Ini_Get_Int(int n);
int Servers_Ini_Get_Hex(int n);
int Servers_Ini_Get_String(int n, char* out, size_t size);
void Servers_Ini_Log_Int(int n, uint32_t value);
void Servers_Ini_Log_Hex(int n, uint32_t value);
void Servers_Ini_Log_String(int n, const char* text);

// ---- colors.ini: rows 1..16 [foreground], 18..33 [background], COLORREF values ----

constexpr int Colors_Ini_Rows = 35;
const SettingRow* Colors_Ini_Row(int n);
int Colors_Ini_Check(int n);
// Reads the colour into *out (low 24 bits); 1 when it differs from the built-in default.
// 0 for a bad row (out untouched).
int Colors_Get_Value(int n, uint32_t* out);
// The colour's name; null for a bad row.
const char* Colors_Get_Name(int n);

// ---- connections.ini ----

constexpr int Connections_Ini_Rows = 12;
const SettingRow* Connections_Ini_Row(int n);
int Connections_Ini_Check(int n);
int Connections_Ini_Get_String(int n, char* out, size_t size);
// The row's whole section as "key=value~key=value".
int Connections_Ini_Get_Entries(int n, char* out, size_t size);

// ---- session.ini [connections]: key = the session.ini row's name and the connection number ----

int Connection_Session_Get_String(int connection, int n, char* out, size_t size);
int Connection_Session_Get_Int(int connection, int n);
int Connection_Session_Set_String(int connection, int n, const char* text);
int Connection_Session_Set_Int(int connection, int n, int value);

// ---- voice.ini ----

constexpr int Voice_Ini_Rows = 5;
const SettingRow* Voice_Ini_Row(int n);
int Voice_Ini_Check(int n);
int Voice_Ini_Get_Int(int n);
int Voice_Ini_Set_Int(int n, int value);
void Voice_Ini_Log_Int(int n, int value);
void Voice_Ini_Log_String(int n, const char* text);
