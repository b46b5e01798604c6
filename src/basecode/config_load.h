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
#include <memory>
#include <string>

#include "basecode/text_screen.h"

// host_address while a host name has not been resolved.
constexpr uint32_t Host_Address_Unresolved = 0xFFFFFFFF;

// Clamped copies of the main settings (one field per row of the main table, named after its
// setting, in row order; numbers as loaded, hexadecimal rows included), then the values derived
// from them. Number fields of hexadecimal rows hold the value's bits (debug_proto may be
// negative).
struct WorkingConfig {
    // dotted text or a name; "0.0.0.0" when its last number is 0 or 255
    std::string host_ip;
    int32_t host_port = 0;
    std::string host_name;
    std::string demo_server;
    // the four client ports keep their defaults with several instances
    int32_t client_session_port = 0;
    int32_t client_query_port = 0;
    int32_t tftp_port = 0;
    int32_t arp_port = 0;
    int32_t create_new_session = 0;
    int32_t session_indicator = 0;
    int32_t use_orig_ip = 0;
    int32_t fast_session_restart = 0;
    int32_t gprs_connect = 0;
    int32_t gprs_exclusive = 0;
    int32_t gprs_phone_enable = 0;
    int32_t radius_login = 0;
    // 0..60 with radius_login; see the _ticks fields
    int32_t radius_timeout = 0;
    int32_t radius_latency = 0;
    std::string uid_override;
    std::string preferred_host_entry;
    std::string device_name;
    std::string device_id;
    // the password the settings lock compares against: plain (at most 32 characters) or a stored
    // hash; empty when too long
    std::string sys_pass;
    // 2 (when on) while window resizing is on
    int32_t app_lockdown = 0;
    int32_t mobile_lock_taskbar = 0;
    int32_t server_syncs_time = 0;
    int32_t always_connect = 0;
    int32_t auto_run = 0;
    // first 16 characters
    std::string cursor_type;
    int32_t ok_tap_exits = 0;
    // off while window resizing is on
    int32_t full_screen = 0;
    // 320..1024 while full_screen is on, else 0
    int32_t full_screen_height = 0;
    // window rows and columns (the fixed size in fixed-size mode)
    int32_t screen_rows = 0;
    int32_t screen_cols = 0;
    std::string scroll_bars;
    // 2 while app_lockdown is on
    int32_t show_menubar = 0;
    int32_t show_taskbar = 0;
    int32_t screen_orientation = 0;
    int32_t active_orientation = 0;
    int32_t screen_capabilities = 0;
    // only in fixed-size mode, never with full screen
    int32_t allow_window_resize = 0;
    // the text; see instance_count
    std::string multiple_instances;
    int32_t multi_instance_index = 0;
    int32_t multi_instance_logs = 0;
    // 350..screen width
    int32_t screen_min_width = 0;
    // 400..screen height
    int32_t screen_min_height = 0;
    // the effective first and second session sizes
    int32_t fixed_rows_session1 = 0;
    int32_t fixed_cols_session1 = 0;
    int32_t fixed_rows_session2 = 0;
    int32_t fixed_cols_session2 = 0;
    // 0..5
    int32_t fixed_rows_adjust = 0;
    // 0..5
    int32_t fixed_cols_adjust = 0;
    // first 16 characters
    std::string terminate_key_name;
    int32_t terminate_key = 0;
    int32_t abort_key = 0;
    int32_t session_key = 0;
    int32_t stats_key = 0;
    int32_t echo_key = 0;
    int32_t key_list = 0;
    int32_t connect_exit_key = 0;
    int32_t scan_unlock_key = 0;
    int32_t shortcut_keys = 0;
    int32_t exit_key = 0;
    int32_t voice_reset_key = 0;
    int32_t screen_rotate_key = 0;
    int32_t alt_sticky_mode = 0;
    int32_t ctrl_sticky_mode = 0;
    int32_t shift_sticky_mode = 0;
    int32_t client_trap_key = 0;
    int32_t keyboard_indicator = 0;
    int32_t alpha_state_on = 0;
    int32_t custom_softkb = 0;
    int32_t enter_key_remap = 0;
    int32_t func_key_remap = 0;
    int32_t scan_key_remap = 0;
    // 4..15, anything else 16
    int32_t tx_limit = 0;
    // 0..1000
    int32_t tx_queue_throttle = 0;
    // 1 only when set to exactly 1, else 0
    int32_t oor_beep = 0;
    int32_t backlight_input = 0;
    int32_t query_status = 0;
    int32_t session_restart = 0;
    // forced to 1 while Config_Cellular_Link() is set
    int32_t always_in_range = 0;
    int32_t color_support = 0;
    // names; see mono_text_color
    std::string text_color;
    std::string back_color;
    std::string ip_router;
    int32_t terminal_rows = 0;
    int32_t terminal_cols = 0;
    // 0 off, else 100..5000 ms
    int32_t blink_rate = 0;
    int32_t blink_method = 0;
    int32_t battery_alarm = 0;
    int32_t battery_display = 0;
    int32_t sip_control = 0;
    int32_t sip_toggle_key = 0;
    // 0..400
    int32_t sip_default_top = 0;
    int32_t clipboard = 0;
    int32_t oor_rssi_level = 0;
    int32_t oor_rssi_threshold = 0;
    // 0..10000
    int32_t vibration_duration = 0;
    int32_t beep_pitch = 0;
    int32_t beep_duration = 0;
    int32_t beep_volume = 0;
    int32_t play_wave_sound = 0;
    // 0..15, anything else 16
    int32_t volume_control = 0;
    int32_t voice_enabled = 0;
    // 0..3000
    int32_t voice_findfield_delay = 0;
    // 0..3000
    int32_t voice_findscreen_delay = 0;
    // a full path when set
    std::string vangard_grammar_xml;
    int32_t screen_buffer_update = 0;
    int32_t power_notifications = 0;
    int32_t use_virtualstore = 0;
    int32_t crosshairs_ruler = 0;
    int32_t osk_toggle_key = 0;
    // 0..8, anything else 1
    int32_t printer_type = 0;
    int32_t chk_prn_status = 0;
    // 8192..40960
    int32_t prn_buffer_size = 0;
    int32_t prn_adjust_stack = 0;
    // 1..10
    int32_t prn_sleep_wait = 0;
    int32_t prn_send_wait = 0;
    int32_t prn_reprint = 0;
    int32_t prn_io_size = 0;
    // "0.0.0.0" when 20 characters or longer
    std::string prn_rf_ip;
    // exactly 12 characters, else empty
    std::string prn_rf_mac;
    int32_t prn_rf_port = 0;
    // seconds as set; see the _ticks fields
    int32_t connect_timeout = 0;
    // 1..50
    int32_t connect_ping_timeout = 0;
    int32_t session_timeout = 0;
    int32_t sync_timeout = 0;
    // 0..1000
    int32_t sync_max_timeouts = 0;
    // 0..1000
    int32_t outsync_max_retries = 0;
    int32_t oor_timeout = 0;
    // 0..1000
    int32_t oor_max_timeouts = 0;
    // 0..20
    int32_t sync_ping_interval = 0;
    int32_t backlight_timeout = 0;
    int32_t keyboard_timeout = 0;
    int32_t keyboard_use_timer = 0;
    int32_t idle_timeout = 0;
    int32_t stats_timeout = 0;
    // 5..30 seconds
    int32_t dhcp_timeout = 0;
    // 5..30 seconds
    int32_t dns_timeout = 0;
    // 0..10
    int32_t connect_retries = 0;
    int32_t startup_delay = 0;
    // the scanner rows below it up to msr_delimiter follow the file only while it is on
    int32_t scanner_as_wedge = 0;
    // 0..4, anything else 0
    int32_t scanner_type = 0;
    int32_t barcode_id = 0;
    int32_t wedge_preamble = 0;
    int32_t wedge_postamble = 0;
    // first character only
    std::string wedge_delimiter;
    // 10..1000
    int32_t wedge_timeout = 0;
    // first character only
    std::string intercept_delimiter;
    int32_t rfid_as_wedge = 0;
    std::string rfid_delimiter;
    int32_t msr_as_wedge = 0;
    std::string msr_delimiter;
    int32_t keyboard_click = 0;
    int32_t keyboard_haptic_feedback = 0;
    int32_t key_initial_delay = 0;
    int32_t key_repeat_rate = 0;
    std::string keyboard_remap_table;
    int32_t systray_notification = 0;
    int32_t code39_asterisks = 0;
    int32_t max_connections = 0;
    int32_t connection_index = 0;
    int32_t auto_exit = 0;
    int32_t auto_connect = 0;
    int32_t auto_restart = 0;
    int32_t backup_log = 0;
    int32_t debug_proto = 0;
    int32_t debug_service = 0;
    int32_t debug_tcp = 0;
    int32_t exp_emu = 0;
    std::string screen_font;
    // the face in use is font_face
    std::string font_family;
    // 6..48; session.ini font_size wins when set
    int32_t font_size = 0;
    // "bold" or "normal" when it names one; see font_weight_value
    std::string font_weight;
    // the name; see font_quality_value
    std::string font_quality;
    std::string font_resource;
    // kilobytes; see max_log_size_bytes
    int32_t max_log_size = 0;
    int32_t return_service = 0;
    int32_t run_echo = 0;
    // 1 only with a script_name
    int32_t script_run = 0;
    int32_t run_key = 0;
    int32_t kill_key = 0;
    // at most 32 characters
    std::string script_name;
    std::string script_mac_addr;
    int32_t session_logs = 0;
    int32_t udp_buffers = 0;
    int32_t wlan_persist = 0;
    int32_t disp_test = 0;
    int32_t scanner_debug = 0;
    int32_t scanner_err_logged = 0;
    int32_t rfid_err_logged = 0;
    int32_t echo_size = 0;
    int32_t echo_count = 0;
    int32_t echo_txrate = 0;
    int32_t echo_quiet = 0;
    int32_t echo_txlimit = 0;
    int32_t echo_delay = 0;
    int32_t echo_alarm = 0;
    std::string config_updated;
    // 0 while window resizing is on
    int32_t ext_func_keys = 0;
    int32_t ext_toggle_keys = 0;
    int32_t show_vrc_keyboard = 0;
    // 5..500
    int32_t vrc_key_timer = 0;
    int32_t scan_aimer_timeout = 0;
    int32_t minimize_client = 0;
    // the text; see execute_program_key
    std::string execute_program;
    int32_t server_index = 0;
    std::string os_storage_dir;
    std::string lan_adapter;
    int32_t wlan_interface = 0;
    int32_t disable_logging = 0;
    int32_t use_screen_dialog = 0;
    int32_t mobile_volume_key = 0;
    int32_t enable_volume_keys = 0;
    int32_t session_switch_font = 0;
    // 6..48 when taken, else 0
    int32_t alternate_font_size = 0;
    int32_t increase_font_size = 0;
    int32_t decrease_font_size = 0;
    int32_t font_adjust_option = 0;
    int32_t scanner_init_retry = 0;
    int32_t scanner_enabled = 0;
    int32_t barcode_codeid = 0;
    // 0..1000
    int32_t scanner_read_delay = 0;
    int32_t scanner_block = 0;
    int32_t qvo_dm_startup = 0;
    int32_t qvo_dm_provision = 0;
    int32_t qvo_dm_no_gui = 0;
    // 0..64800
    int32_t qvo_dm_keepalive = 0;
    int32_t qvo_dm_appup_debug = 0;
    int32_t double_wide_detect = 0;
    int32_t gui_telnet_mode = 0;
    // 0..365
    int32_t gui_cache_days = 0;
    int32_t gui_ssl_validation = 0;
    // colours at most 0xFFFFFF, border widths 1..4
    int32_t button_background_color = 0;
    int32_t button_caption_color = 0;
    int32_t button_border_color = 0;
    int32_t button_border_width = 0;
    int32_t button_style = 0;
    int32_t field_background_color = 0;
    int32_t field_text_color = 0;
    int32_t field_border_color = 0;
    int32_t field_border_width = 0;
    // 1 or 2, anything else 0
    int32_t image_cache_policy = 0;
    int32_t image_disp_factor = 0;
    // first 10 characters, blanks cut
    std::string zelkotile_startup_id;
    int32_t zelkotile_menu_button = 0;
    int32_t zu_agent_enabled = 0;
    int32_t zu_agent_bind = 0;
    std::string zu_agent_address;
    int32_t zu_agent_port = 0;
    int32_t zu_agent_timeout = 0;
    int32_t zu_agent_https = 0;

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

// ---- Demo mode ----

// 0 ends demo mode and restores what it replaced; 1, 2 and 3 force the demo server and the
// window sizes 24 x 16, 80 x 24 and 50 x 12 (columns x rows), and refuse every settings write
// until it ends. 0, or 1 for another mode.
int Set_Demo_Mode(int mode);
// Resolves a host name for demo mode: true with the address (host byte order) when it is known
// at once; otherwise may start resolving (start set) and answers false. The platform layer
// installs its resolver; without one only dotted addresses and "localhost" resolve.
using ConfigHostResolver = bool (*)(const char* name, bool start, uint32_t* address);
void Config_Set_Host_Resolver(ConfigHostResolver resolver);

// ---- Values the load reads or leaves for others ----

// Set by the network code while the link runs over a cellular line, where radio range is not
// measured: the load then forces always_in_range on.
void Config_Set_Cellular_Link(bool on);
bool Config_Cellular_Link();
// True once after a load changed stats_timeout: the statistics period starts again.
bool Config_Take_Stats_Restart();

// ---- Pushed configuration ----

// Applies count records of "NNNvalue~" (NNN the setting's external number) from the first
// length bytes of data (at most 512) to quorvant.ini, logging each into devconfig.log; the first
// call of the run first copies quorvant.ini to quorvant.ini.bak. A malformed record is refused
// with a line in devconfig.log and the rest go on. The in-memory rows change at the next load.
// The progress (a banner at the first push, a mark per record) goes to screen.
// 0, or 1 when devconfig.log is already open or cannot be opened.
int Config_Apply_Host_Settings(int count, const char* data, int length, bool close,
                               TextScreen& screen);

// Error codes of this module.
enum : int {
    CONFIG_ERR_BAD_VALUE = 800,      // a malformed execute_program
    CONFIG_ERR_MARKER = 804,         // a value for a marker row
    CONFIG_ERR_PASSWORD_LONG = 900,  // sys_pass longer than 32 characters
};
