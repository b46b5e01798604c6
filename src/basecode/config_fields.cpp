// Which field of the working configuration each row of the main table fills.
#include <iterator>
#include <string>

#include "basecode/config_checks.h"

namespace {

struct IntField {
    int row;
    int32_t WorkingConfig::*field;
};
struct TextField {
    int row;
    std::string WorkingConfig::*field;
};

// Row -> field of every number row, in row order.
constexpr IntField Int_Fields[] = {
    {CFG_HOST_PORT, &WorkingConfig::host_port},
    {CFG_CLIENT_SESSION_PORT, &WorkingConfig::client_session_port},
    {CFG_CLIENT_QUERY_PORT, &WorkingConfig::client_query_port},
    {CFG_TFTP_PORT, &WorkingConfig::tftp_port},
    {CFG_ARP_PORT, &WorkingConfig::arp_port},
    {CFG_CREATE_NEW_SESSION, &WorkingConfig::create_new_session},
    {CFG_SESSION_INDICATOR, &WorkingConfig::session_indicator},
    {CFG_USE_ORIG_IP, &WorkingConfig::use_orig_ip},
    {CFG_FAST_SESSION_RESTART, &WorkingConfig::fast_session_restart},
    {CFG_GPRS_CONNECT, &WorkingConfig::gprs_connect},
    {CFG_GPRS_EXCLUSIVE, &WorkingConfig::gprs_exclusive},
    {CFG_GPRS_PHONE_ENABLE, &WorkingConfig::gprs_phone_enable},
    {CFG_RADIUS_LOGIN, &WorkingConfig::radius_login},
    {CFG_RADIUS_TIMEOUT, &WorkingConfig::radius_timeout},
    {CFG_RADIUS_LATENCY, &WorkingConfig::radius_latency},
    {CFG_APP_LOCKDOWN, &WorkingConfig::app_lockdown},
    {CFG_MOBILE_LOCK_TASKBAR, &WorkingConfig::mobile_lock_taskbar},
    {CFG_SERVER_SYNCS_TIME, &WorkingConfig::server_syncs_time},
    {CFG_ALWAYS_CONNECT, &WorkingConfig::always_connect},
    {CFG_AUTO_RUN, &WorkingConfig::auto_run},
    {CFG_OK_TAP_EXITS, &WorkingConfig::ok_tap_exits},
    {CFG_FULL_SCREEN, &WorkingConfig::full_screen},
    {CFG_FULL_SCREEN_HEIGHT, &WorkingConfig::full_screen_height},
    {CFG_SCREEN_ROWS, &WorkingConfig::screen_rows},
    {CFG_SCREEN_COLS, &WorkingConfig::screen_cols},
    {CFG_SHOW_MENUBAR, &WorkingConfig::show_menubar},
    {CFG_SHOW_TASKBAR, &WorkingConfig::show_taskbar},
    {CFG_SCREEN_ORIENTATION, &WorkingConfig::screen_orientation},
    {CFG_ACTIVE_ORIENTATION, &WorkingConfig::active_orientation},
    {CFG_SCREEN_CAPABILITIES, &WorkingConfig::screen_capabilities},
    {CFG_ALLOW_WINDOW_RESIZE, &WorkingConfig::allow_window_resize},
    {CFG_MULTI_INSTANCE_INDEX, &WorkingConfig::multi_instance_index},
    {CFG_MULTI_INSTANCE_LOGS, &WorkingConfig::multi_instance_logs},
    {CFG_SCREEN_MIN_WIDTH, &WorkingConfig::screen_min_width},
    {CFG_SCREEN_MIN_HEIGHT, &WorkingConfig::screen_min_height},
    {CFG_FIXED_ROWS_SESSION1, &WorkingConfig::fixed_rows_session1},
    {CFG_FIXED_COLS_SESSION1, &WorkingConfig::fixed_cols_session1},
    {CFG_FIXED_ROWS_SESSION2, &WorkingConfig::fixed_rows_session2},
    {CFG_FIXED_COLS_SESSION2, &WorkingConfig::fixed_cols_session2},
    {CFG_FIXED_ROWS_ADJUST, &WorkingConfig::fixed_rows_adjust},
    {CFG_FIXED_COLS_ADJUST, &WorkingConfig::fixed_cols_adjust},
    {CFG_TERMINATE_KEY, &WorkingConfig::terminate_key},
    {CFG_ABORT_KEY, &WorkingConfig::abort_key},
    {CFG_SESSION_KEY, &WorkingConfig::session_key},
    {CFG_STATS_KEY, &WorkingConfig::stats_key},
    {CFG_ECHO_KEY, &WorkingConfig::echo_key},
    {CFG_KEY_LIST, &WorkingConfig::key_list},
    {CFG_CONNECT_EXIT_KEY, &WorkingConfig::connect_exit_key},
    {CFG_SCAN_UNLOCK_KEY, &WorkingConfig::scan_unlock_key},
    {CFG_SHORTCUT_KEYS, &WorkingConfig::shortcut_keys},
    {CFG_EXIT_KEY, &WorkingConfig::exit_key},
    {CFG_VOICE_RESET_KEY, &WorkingConfig::voice_reset_key},
    {CFG_SCREEN_ROTATE_KEY, &WorkingConfig::screen_rotate_key},
    {CFG_ALT_STICKY_MODE, &WorkingConfig::alt_sticky_mode},
    {CFG_CTRL_STICKY_MODE, &WorkingConfig::ctrl_sticky_mode},
    {CFG_SHIFT_STICKY_MODE, &WorkingConfig::shift_sticky_mode},
    {CFG_CLIENT_TRAP_KEY, &WorkingConfig::client_trap_key},
    {CFG_KEYBOARD_INDICATOR, &WorkingConfig::keyboard_indicator},
    {CFG_ALPHA_STATE_ON, &WorkingConfig::alpha_state_on},
    {CFG_CUSTOM_SOFTKB, &WorkingConfig::custom_softkb},
    {CFG_ENTER_KEY_REMAP, &WorkingConfig::enter_key_remap},
    {CFG_FUNC_KEY_REMAP, &WorkingConfig::func_key_remap},
    {CFG_SCAN_KEY_REMAP, &WorkingConfig::scan_key_remap},
    {CFG_TX_LIMIT, &WorkingConfig::tx_limit},
    {CFG_TX_QUEUE_THROTTLE, &WorkingConfig::tx_queue_throttle},
    {CFG_OOR_BEEP, &WorkingConfig::oor_beep},
    {CFG_BACKLIGHT_INPUT, &WorkingConfig::backlight_input},
    {CFG_QUERY_STATUS, &WorkingConfig::query_status},
    {CFG_SESSION_RESTART, &WorkingConfig::session_restart},
    {CFG_ALWAYS_IN_RANGE, &WorkingConfig::always_in_range},
    {CFG_COLOR_SUPPORT, &WorkingConfig::color_support},
    {CFG_TERMINAL_ROWS, &WorkingConfig::terminal_rows},
    {CFG_TERMINAL_COLS, &WorkingConfig::terminal_cols},
    {CFG_BLINK_RATE, &WorkingConfig::blink_rate},
    {CFG_BLINK_METHOD, &WorkingConfig::blink_method},
    {CFG_BATTERY_ALARM, &WorkingConfig::battery_alarm},
    {CFG_BATTERY_DISPLAY, &WorkingConfig::battery_display},
    {CFG_SIP_CONTROL, &WorkingConfig::sip_control},
    {CFG_SIP_TOGGLE_KEY, &WorkingConfig::sip_toggle_key},
    {CFG_SIP_DEFAULT_TOP, &WorkingConfig::sip_default_top},
    {CFG_CLIPBOARD, &WorkingConfig::clipboard},
    {CFG_OOR_RSSI_LEVEL, &WorkingConfig::oor_rssi_level},
    {CFG_OOR_RSSI_THRESHOLD, &WorkingConfig::oor_rssi_threshold},
    {CFG_VIBRATION_DURATION, &WorkingConfig::vibration_duration},
    {CFG_BEEP_PITCH, &WorkingConfig::beep_pitch},
    {CFG_BEEP_DURATION, &WorkingConfig::beep_duration},
    {CFG_BEEP_VOLUME, &WorkingConfig::beep_volume},
    {CFG_PLAY_WAVE_SOUND, &WorkingConfig::play_wave_sound},
    {CFG_VOLUME_CONTROL, &WorkingConfig::volume_control},
    {CFG_VOICE_ENABLED, &WorkingConfig::voice_enabled},
    {CFG_VOICE_FINDFIELD_DELAY, &WorkingConfig::voice_findfield_delay},
    {CFG_VOICE_FINDSCREEN_DELAY, &WorkingConfig::voice_findscreen_delay},
    {CFG_SCREEN_BUFFER_UPDATE, &WorkingConfig::screen_buffer_update},
    {CFG_POWER_NOTIFICATIONS, &WorkingConfig::power_notifications},
    {CFG_USE_VIRTUALSTORE, &WorkingConfig::use_virtualstore},
    {CFG_CROSSHAIRS_RULER, &WorkingConfig::crosshairs_ruler},
    {CFG_OSK_TOGGLE_KEY, &WorkingConfig::osk_toggle_key},
    {CFG_PRINTER_TYPE, &WorkingConfig::printer_type},
    {CFG_CHK_PRN_STATUS, &WorkingConfig::chk_prn_status},
    {CFG_PRN_BUFFER_SIZE, &WorkingConfig::prn_buffer_size},
    {CFG_PRN_ADJUST_STACK, &WorkingConfig::prn_adjust_stack},
    {CFG_PRN_SLEEP_WAIT, &WorkingConfig::prn_sleep_wait},
    {CFG_PRN_SEND_WAIT, &WorkingConfig::prn_send_wait},
    {CFG_PRN_REPRINT, &WorkingConfig::prn_reprint},
    {CFG_PRN_IO_SIZE, &WorkingConfig::prn_io_size},
    {CFG_PRN_RF_PORT, &WorkingConfig::prn_rf_port},
    {CFG_CONNECT_TIMEOUT, &WorkingConfig::connect_timeout},
    {CFG_CONNECT_PING_TIMEOUT, &WorkingConfig::connect_ping_timeout},
    {CFG_SESSION_TIMEOUT, &WorkingConfig::session_timeout},
    {CFG_SYNC_TIMEOUT, &WorkingConfig::sync_timeout},
    {CFG_SYNC_MAX_TIMEOUTS, &WorkingConfig::sync_max_timeouts},
    {CFG_OUTSYNC_MAX_RETRIES, &WorkingConfig::outsync_max_retries},
    {CFG_OOR_TIMEOUT, &WorkingConfig::oor_timeout},
    {CFG_OOR_MAX_TIMEOUTS, &WorkingConfig::oor_max_timeouts},
    {CFG_SYNC_PING_INTERVAL, &WorkingConfig::sync_ping_interval},
    {CFG_BACKLIGHT_TIMEOUT, &WorkingConfig::backlight_timeout},
    {CFG_KEYBOARD_TIMEOUT, &WorkingConfig::keyboard_timeout},
    {CFG_KEYBOARD_USE_TIMER, &WorkingConfig::keyboard_use_timer},
    {CFG_IDLE_TIMEOUT, &WorkingConfig::idle_timeout},
    {CFG_STATS_TIMEOUT, &WorkingConfig::stats_timeout},
    {CFG_DHCP_TIMEOUT, &WorkingConfig::dhcp_timeout},
    {CFG_DNS_TIMEOUT, &WorkingConfig::dns_timeout},
    {CFG_CONNECT_RETRIES, &WorkingConfig::connect_retries},
    {CFG_STARTUP_DELAY, &WorkingConfig::startup_delay},
    {CFG_SCANNER_AS_WEDGE, &WorkingConfig::scanner_as_wedge},
    {CFG_SCANNER_TYPE, &WorkingConfig::scanner_type},
    {CFG_BARCODE_ID, &WorkingConfig::barcode_id},
    {CFG_WEDGE_PREAMBLE, &WorkingConfig::wedge_preamble},
    {CFG_WEDGE_POSTAMBLE, &WorkingConfig::wedge_postamble},
    {CFG_WEDGE_TIMEOUT, &WorkingConfig::wedge_timeout},
    {CFG_RFID_AS_WEDGE, &WorkingConfig::rfid_as_wedge},
    {CFG_MSR_AS_WEDGE, &WorkingConfig::msr_as_wedge},
    {CFG_KEYBOARD_CLICK, &WorkingConfig::keyboard_click},
    {CFG_KEYBOARD_HAPTIC_FEEDBACK, &WorkingConfig::keyboard_haptic_feedback},
    {CFG_KEY_INITIAL_DELAY, &WorkingConfig::key_initial_delay},
    {CFG_KEY_REPEAT_RATE, &WorkingConfig::key_repeat_rate},
    {CFG_SYSTRAY_NOTIFICATION, &WorkingConfig::systray_notification},
    {CFG_CODE39_ASTERISKS, &WorkingConfig::code39_asterisks},
    {CFG_MAX_CONNECTIONS, &WorkingConfig::max_connections},
    {CFG_CONNECTION_INDEX, &WorkingConfig::connection_index},
    {CFG_AUTO_EXIT, &WorkingConfig::auto_exit},
    {CFG_AUTO_CONNECT, &WorkingConfig::auto_connect},
    {CFG_AUTO_RESTART, &WorkingConfig::auto_restart},
    {CFG_BACKUP_LOG, &WorkingConfig::backup_log},
    {CFG_DEBUG_PROTO, &WorkingConfig::debug_proto},
    {CFG_DEBUG_SERVICE, &WorkingConfig::debug_service},
    {CFG_DEBUG_TCP, &WorkingConfig::debug_tcp},
    {CFG_EXP_EMU, &WorkingConfig::exp_emu},
    {CFG_FONT_SIZE, &WorkingConfig::font_size},
    {CFG_MAX_LOG_SIZE, &WorkingConfig::max_log_size},
    {CFG_RETURN_SERVICE, &WorkingConfig::return_service},
    {CFG_RUN_ECHO, &WorkingConfig::run_echo},
    {CFG_SCRIPT_RUN, &WorkingConfig::script_run},
    {CFG_RUN_KEY, &WorkingConfig::run_key},
    {CFG_KILL_KEY, &WorkingConfig::kill_key},
    {CFG_SESSION_LOGS, &WorkingConfig::session_logs},
    {CFG_UDP_BUFFERS, &WorkingConfig::udp_buffers},
    {CFG_WLAN_PERSIST, &WorkingConfig::wlan_persist},
    {CFG_DISP_TEST, &WorkingConfig::disp_test},
    {CFG_SCANNER_DEBUG, &WorkingConfig::scanner_debug},
    {CFG_SCANNER_ERR_LOGGED, &WorkingConfig::scanner_err_logged},
    {CFG_RFID_ERR_LOGGED, &WorkingConfig::rfid_err_logged},
    {CFG_ECHO_SIZE, &WorkingConfig::echo_size},
    {CFG_ECHO_COUNT, &WorkingConfig::echo_count},
    {CFG_ECHO_TXRATE, &WorkingConfig::echo_txrate},
    {CFG_ECHO_QUIET, &WorkingConfig::echo_quiet},
    {CFG_ECHO_TXLIMIT, &WorkingConfig::echo_txlimit},
    {CFG_ECHO_DELAY, &WorkingConfig::echo_delay},
    {CFG_ECHO_ALARM, &WorkingConfig::echo_alarm},
    {CFG_EXT_FUNC_KEYS, &WorkingConfig::ext_func_keys},
    {CFG_EXT_TOGGLE_KEYS, &WorkingConfig::ext_toggle_keys},
    {CFG_SHOW_VRC_KEYBOARD, &WorkingConfig::show_vrc_keyboard},
    {CFG_VRC_KEY_TIMER, &WorkingConfig::vrc_key_timer},
    {CFG_SCAN_AIMER_TIMEOUT, &WorkingConfig::scan_aimer_timeout},
    {CFG_MINIMIZE_CLIENT, &WorkingConfig::minimize_client},
    {CFG_SERVER_INDEX, &WorkingConfig::server_index},
    {CFG_WLAN_INTERFACE, &WorkingConfig::wlan_interface},
    {CFG_DISABLE_LOGGING, &WorkingConfig::disable_logging},
    {CFG_USE_SCREEN_DIALOG, &WorkingConfig::use_screen_dialog},
    {CFG_MOBILE_VOLUME_KEY, &WorkingConfig::mobile_volume_key},
    {CFG_ENABLE_VOLUME_KEYS, &WorkingConfig::enable_volume_keys},
    {CFG_SESSION_SWITCH_FONT, &WorkingConfig::session_switch_font},
    {CFG_ALTERNATE_FONT_SIZE, &WorkingConfig::alternate_font_size},
    {CFG_INCREASE_FONT_SIZE, &WorkingConfig::increase_font_size},
    {CFG_DECREASE_FONT_SIZE, &WorkingConfig::decrease_font_size},
    {CFG_FONT_ADJUST_OPTION, &WorkingConfig::font_adjust_option},
    {CFG_SCANNER_INIT_RETRY, &WorkingConfig::scanner_init_retry},
    {CFG_SCANNER_ENABLED, &WorkingConfig::scanner_enabled},
    {CFG_BARCODE_CODEID, &WorkingConfig::barcode_codeid},
    {CFG_SCANNER_READ_DELAY, &WorkingConfig::scanner_read_delay},
    {CFG_SCANNER_BLOCK, &WorkingConfig::scanner_block},
    {CFG_QVO_DM_STARTUP, &WorkingConfig::qvo_dm_startup},
    {CFG_QVO_DM_PROVISION, &WorkingConfig::qvo_dm_provision},
    {CFG_QVO_DM_NO_GUI, &WorkingConfig::qvo_dm_no_gui},
    {CFG_QVO_DM_KEEPALIVE, &WorkingConfig::qvo_dm_keepalive},
    {CFG_QVO_DM_APPUP_DEBUG, &WorkingConfig::qvo_dm_appup_debug},
    {CFG_DOUBLE_WIDE_DETECT, &WorkingConfig::double_wide_detect},
    {CFG_GUI_TELNET_MODE, &WorkingConfig::gui_telnet_mode},
    {CFG_GUI_CACHE_DAYS, &WorkingConfig::gui_cache_days},
    {CFG_GUI_SSL_VALIDATION, &WorkingConfig::gui_ssl_validation},
    {CFG_BUTTON_BACKGROUND_COLOR, &WorkingConfig::button_background_color},
    {CFG_BUTTON_CAPTION_COLOR, &WorkingConfig::button_caption_color},
    {CFG_BUTTON_BORDER_COLOR, &WorkingConfig::button_border_color},
    {CFG_BUTTON_BORDER_WIDTH, &WorkingConfig::button_border_width},
    {CFG_BUTTON_STYLE, &WorkingConfig::button_style},
    {CFG_FIELD_BACKGROUND_COLOR, &WorkingConfig::field_background_color},
    {CFG_FIELD_TEXT_COLOR, &WorkingConfig::field_text_color},
    {CFG_FIELD_BORDER_COLOR, &WorkingConfig::field_border_color},
    {CFG_FIELD_BORDER_WIDTH, &WorkingConfig::field_border_width},
    {CFG_IMAGE_CACHE_POLICY, &WorkingConfig::image_cache_policy},
    {CFG_IMAGE_DISP_FACTOR, &WorkingConfig::image_disp_factor},
    {CFG_ZELKOTILE_MENU_BUTTON, &WorkingConfig::zelkotile_menu_button},
    {CFG_ZU_AGENT_ENABLED, &WorkingConfig::zu_agent_enabled},
    {CFG_ZU_AGENT_BIND, &WorkingConfig::zu_agent_bind},
    {CFG_ZU_AGENT_PORT, &WorkingConfig::zu_agent_port},
    {CFG_ZU_AGENT_TIMEOUT, &WorkingConfig::zu_agent_timeout},
    {CFG_ZU_AGENT_HTTPS, &WorkingConfig::zu_agent_https}};

// Row -> field of every text row, in row order.
constexpr TextField Text_Fields[] = {
    {CFG_HOST_IP, &WorkingConfig::host_ip},
    {CFG_HOST_NAME, &WorkingConfig::host_name},
    {CFG_DEMO_SERVER, &WorkingConfig::demo_server},
    {CFG_UID_OVERRIDE, &WorkingConfig::uid_override},
    {CFG_PREFERRED_HOST_ENTRY, &WorkingConfig::preferred_host_entry},
    {CFG_DEVICE_NAME, &WorkingConfig::device_name},
    {CFG_DEVICE_ID, &WorkingConfig::device_id},
    {CFG_SYS_PASS, &WorkingConfig::sys_pass},
    {CFG_CURSOR_TYPE, &WorkingConfig::cursor_type},
    {CFG_SCROLL_BARS, &WorkingConfig::scroll_bars},
    {CFG_MULTIPLE_INSTANCES, &WorkingConfig::multiple_instances},
    {CFG_TERMINATE_KEY_NAME, &WorkingConfig::terminate_key_name},
    {CFG_TEXT_COLOR, &WorkingConfig::text_color},
    {CFG_BACK_COLOR, &WorkingConfig::back_color},
    {CFG_IP_ROUTER, &WorkingConfig::ip_router},
    {CFG_VANGARD_GRAMMAR_XML, &WorkingConfig::vangard_grammar_xml},
    {CFG_PRN_RF_IP, &WorkingConfig::prn_rf_ip},
    {CFG_PRN_RF_MAC, &WorkingConfig::prn_rf_mac},
    {CFG_WEDGE_DELIMITER, &WorkingConfig::wedge_delimiter},
    {CFG_INTERCEPT_DELIMITER, &WorkingConfig::intercept_delimiter},
    {CFG_RFID_DELIMITER, &WorkingConfig::rfid_delimiter},
    {CFG_MSR_DELIMITER, &WorkingConfig::msr_delimiter},
    {CFG_KEYBOARD_REMAP_TABLE, &WorkingConfig::keyboard_remap_table},
    {CFG_SCREEN_FONT, &WorkingConfig::screen_font},
    {CFG_FONT_FAMILY, &WorkingConfig::font_family},
    {CFG_FONT_WEIGHT, &WorkingConfig::font_weight},
    {CFG_FONT_QUALITY, &WorkingConfig::font_quality},
    {CFG_FONT_RESOURCE, &WorkingConfig::font_resource},
    {CFG_SCRIPT_NAME, &WorkingConfig::script_name},
    {CFG_SCRIPT_MAC_ADDR, &WorkingConfig::script_mac_addr},
    {CFG_CONFIG_UPDATED, &WorkingConfig::config_updated},
    {CFG_EXECUTE_PROGRAM, &WorkingConfig::execute_program},
    {CFG_OS_STORAGE_DIR, &WorkingConfig::os_storage_dir},
    {CFG_LAN_ADAPTER, &WorkingConfig::lan_adapter},
    {CFG_ZELKOTILE_STARTUP_ID, &WorkingConfig::zelkotile_startup_id},
    {CFG_ZU_AGENT_ADDRESS, &WorkingConfig::zu_agent_address}};

// Every row but the marker row 0 has its field.
static_assert(std::size(Int_Fields) + std::size(Text_Fields) == Config_Row_Count - 1);

// The rows that follow the file only while the scanner works as a wedge.
bool Is_Scanner_Row(int n) {
    return n >= CFG_SCANNER_TYPE && n <= CFG_MSR_DELIMITER && n != CFG_INTERCEPT_DELIMITER;
}

bool In_Set(int n, ConfigRowSet set) {
    switch (set) {
        case ConfigRowSet::All:
            return true;
        case ConfigRowSet::All_But_Scanner:
            return !Is_Scanner_Row(n);
        case ConfigRowSet::Scanner:
            return Is_Scanner_Row(n);
    }
    return false;
}

}  // namespace

ConfigRows Config_Take_Rows() {
    ConfigRows rows;
    for (int n = 0; n < Config_Row_Count; ++n)
        rows.row[n] = Config_Memory(n);
    return rows;
}

void Config_Copy_Row_Values(const ConfigRows& rows, ConfigRowSet set, WorkingConfig& w) {
    for (const IntField& f : Int_Fields) {
        if (In_Set(f.row, set)) w.*f.field = rows.Int(f.row);
    }
    for (const TextField& f : Text_Fields) {
        if (In_Set(f.row, set)) w.*f.field = rows.Text(f.row);
    }
}
