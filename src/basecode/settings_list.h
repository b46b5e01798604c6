// The main settings table (quorvant.ini), one line per row in row order:
//     QV_SETTING(row, ID, name, number, type, slot, default)
// row      the row number (the build checks it against the line's place), named CFG_<ID>; row 0
//          is the marker row "NONE" and is not listed
// name     the key in quorvant.ini and the WorkingConfig field the row fills
// number   external number 1..293 (pushed configuration, configuration scans); 0 none
// type     INT, HEX or TEXT: TEXT rows fill a std::string, the others an int32_t
// slot     storage slot of the ini engine: 1 [defaults], 2 [Protocol TCPIP], 3 [echotest]
// default  the built-in default: text for TEXT rows, a number for the others
// The row ids, the rows, the working configuration's fields and the copies between them are all
// made from this list, so a row is added or changed here only. A comment above a line says what
// the load's checks make of the field.
//
// Define QV_SETTING, then include this file; it undefines QV_SETTING at its end.

#ifndef QV_SETTING
#error "define QV_SETTING(row, ID, name, number, type, slot, default) before including"
#endif

// clang-format off
// dotted text or a name; "0.0.0.0" when its last number is 0 or 255
QV_SETTING(  1, HOST_IP,                  host_ip,                  1,   TEXT, 1, "0.0.0.0")
QV_SETTING(  2, HOST_PORT,                host_port,                2,   INT,  1, 3006)
QV_SETTING(  3, HOST_NAME,                host_name,                0,   TEXT, 1, "")
QV_SETTING(  4, DEMO_SERVER,              demo_server,              0,   TEXT, 1, Demo_Server_Host)
// the four client ports keep their defaults with several instances
QV_SETTING(  5, CLIENT_SESSION_PORT,      client_session_port,      3,   INT,  1, 3771)
QV_SETTING(  6, CLIENT_QUERY_PORT,        client_query_port,        4,   INT,  1, 3772)
QV_SETTING(  7, TFTP_PORT,                tftp_port,                5,   INT,  1, 3773)
QV_SETTING(  8, ARP_PORT,                 arp_port,                 161, INT,  1, 3775)
QV_SETTING(  9, CREATE_NEW_SESSION,       create_new_session,       0,   INT,  1, 0)
QV_SETTING( 10, SESSION_INDICATOR,        session_indicator,        27,  INT,  1, 1)
QV_SETTING( 11, USE_ORIG_IP,              use_orig_ip,              8,   INT,  1, 0)
QV_SETTING( 12, FAST_SESSION_RESTART,     fast_session_restart,     144, INT,  1, 1)
QV_SETTING( 13, GPRS_CONNECT,             gprs_connect,             145, INT,  1, 0)
QV_SETTING( 14, GPRS_EXCLUSIVE,           gprs_exclusive,           146, INT,  1, 0)
QV_SETTING( 15, GPRS_PHONE_ENABLE,        gprs_phone_enable,        188, INT,  1, 0)
QV_SETTING( 16, RADIUS_LOGIN,             radius_login,             147, INT,  1, 0)
// 0..60 with radius_login; see the _ticks fields
QV_SETTING( 17, RADIUS_TIMEOUT,           radius_timeout,           148, INT,  1, 20)
QV_SETTING( 18, RADIUS_LATENCY,           radius_latency,           149, INT,  1, 5)
QV_SETTING( 19, UID_OVERRIDE,             uid_override,             209, TEXT, 1, "")
QV_SETTING( 20, PREFERRED_HOST_ENTRY,     preferred_host_entry,     293, TEXT, 1, "")
QV_SETTING( 21, DEVICE_NAME,              device_name,              137, TEXT, 1, "")
QV_SETTING( 22, DEVICE_ID,                device_id,                123, TEXT, 1, "")
// the password the settings lock compares against: plain (at most 32 characters) or a stored
// hash; empty when too long
QV_SETTING( 23, SYS_PASS,                 sys_pass,                 29,  TEXT, 1, "qzx")
// 2 (when on) while window resizing is on
QV_SETTING( 24, APP_LOCKDOWN,             app_lockdown,             73,  INT,  1, 0)
QV_SETTING( 25, MOBILE_LOCK_TASKBAR,      mobile_lock_taskbar,      199, INT,  1, 0)
QV_SETTING( 26, SERVER_SYNCS_TIME,        server_syncs_time,        186, INT,  1, 0)
QV_SETTING( 27, ALWAYS_CONNECT,           always_connect,           21,  INT,  1, 0)
QV_SETTING( 28, AUTO_RUN,                 auto_run,                 74,  INT,  1, 0)
// first 16 characters
QV_SETTING( 29, CURSOR_TYPE,              cursor_type,              78,  TEXT, 1, "block")
QV_SETTING( 30, OK_TAP_EXITS,             ok_tap_exits,             178, INT,  1, 0)
// off while window resizing is on
QV_SETTING( 31, FULL_SCREEN,              full_screen,              108, INT,  1, 0)
// 320..1024 while full_screen is on, else 0
QV_SETTING( 32, FULL_SCREEN_HEIGHT,       full_screen_height,       228, INT,  1, 0)
// window rows and columns (the fixed size in fixed-size mode); their built-in defaults follow
// the screen (Config_Default_Int), not the 0 given here
QV_SETTING( 33, SCREEN_ROWS,              screen_rows,              0,   INT,  1, 0)
QV_SETTING( 34, SCREEN_COLS,              screen_cols,              0,   INT,  1, 0)
QV_SETTING( 35, SCROLL_BARS,              scroll_bars,              75,  TEXT, 1, "disabled")
// 2 while app_lockdown is on
QV_SETTING( 36, SHOW_MENUBAR,             show_menubar,             206, INT,  1, 2)
QV_SETTING( 37, SHOW_TASKBAR,             show_taskbar,             207, INT,  1, 2)
QV_SETTING( 38, SCREEN_ORIENTATION,       screen_orientation,       205, INT,  1, 0)
QV_SETTING( 39, ACTIVE_ORIENTATION,       active_orientation,       247, INT,  1, 0)
QV_SETTING( 40, SCREEN_CAPABILITIES,      screen_capabilities,      0,   INT,  1, 0)
// only in fixed-size mode, never with full screen
QV_SETTING( 41, ALLOW_WINDOW_RESIZE,      allow_window_resize,      180, INT,  1, 1)
// the text; see instance_count
QV_SETTING( 42, MULTIPLE_INSTANCES,       multiple_instances,       181, TEXT, 1, "")
QV_SETTING( 43, MULTI_INSTANCE_INDEX,     multi_instance_index,     0,   INT,  1, 0)
QV_SETTING( 44, MULTI_INSTANCE_LOGS,      multi_instance_logs,      221, INT,  1, 0)
// 350..screen width
QV_SETTING( 45, SCREEN_MIN_WIDTH,         screen_min_width,         182, INT,  1, 0)
// 400..screen height
QV_SETTING( 46, SCREEN_MIN_HEIGHT,        screen_min_height,        183, INT,  1, 0)
// the effective first and second session sizes
QV_SETTING( 47, FIXED_ROWS_SESSION1,      fixed_rows_session1,      172, INT,  1, 24)
QV_SETTING( 48, FIXED_COLS_SESSION1,      fixed_cols_session1,      173, INT,  1, 80)
QV_SETTING( 49, FIXED_ROWS_SESSION2,      fixed_rows_session2,      174, INT,  1, 16)
QV_SETTING( 50, FIXED_COLS_SESSION2,      fixed_cols_session2,      175, INT,  1, 40)
// 0..5
QV_SETTING( 51, FIXED_ROWS_ADJUST,        fixed_rows_adjust,        223, INT,  1, 1)
// 0..5
QV_SETTING( 52, FIXED_COLS_ADJUST,        fixed_cols_adjust,        222, INT,  1, 1)
// first 16 characters
QV_SETTING( 53, TERMINATE_KEY_NAME,       terminate_key_name,       154, TEXT, 1, "Esc")
QV_SETTING( 54, TERMINATE_KEY,            terminate_key,            37,  HEX,  1, 0x1B1B00)
QV_SETTING( 55, ABORT_KEY,                abort_key,                38,  HEX,  1, 0x111111)
QV_SETTING( 56, SESSION_KEY,              session_key,              34,  HEX,  1, 0x530004)
QV_SETTING( 57, STATS_KEY,                stats_key,                39,  HEX,  1, 0)
QV_SETTING( 58, ECHO_KEY,                 echo_key,                 40,  HEX,  1, 0)
QV_SETTING( 59, KEY_LIST,                 key_list,                 0,   HEX,  1, 0x4B0004)
QV_SETTING( 60, CONNECT_EXIT_KEY,         connect_exit_key,         22,  HEX,  1, 0x1B1B00)
QV_SETTING( 61, SCAN_UNLOCK_KEY,          scan_unlock_key,          114, HEX,  1, 0x1B1B00)
QV_SETTING( 62, SHORTCUT_KEYS,            shortcut_keys,            118, INT,  1, 0)
QV_SETTING( 63, EXIT_KEY,                 exit_key,                 36,  HEX,  1, 0)
QV_SETTING( 64, VOICE_RESET_KEY,          voice_reset_key,          201, HEX,  1, 0)
QV_SETTING( 65, SCREEN_ROTATE_KEY,        screen_rotate_key,        248, HEX,  1, 0)
QV_SETTING( 66, ALT_STICKY_MODE,          alt_sticky_mode,          169, INT,  1, 1)
QV_SETTING( 67, CTRL_STICKY_MODE,         ctrl_sticky_mode,         170, INT,  1, 1)
QV_SETTING( 68, SHIFT_STICKY_MODE,        shift_sticky_mode,        171, INT,  1, 1)
QV_SETTING( 69, CLIENT_TRAP_KEY,          client_trap_key,          179, INT,  1, 1)
QV_SETTING( 70, KEYBOARD_INDICATOR,       keyboard_indicator,       195, INT,  1, 1)
QV_SETTING( 71, ALPHA_STATE_ON,           alpha_state_on,           211, INT,  1, 0)
QV_SETTING( 72, CUSTOM_SOFTKB,            custom_softkb,            249, INT,  1, 0)
QV_SETTING( 73, ENTER_KEY_REMAP,          enter_key_remap,          165, INT,  1, 0)
QV_SETTING( 74, FUNC_KEY_REMAP,           func_key_remap,           166, INT,  1, 1)
QV_SETTING( 75, SCAN_KEY_REMAP,           scan_key_remap,           217, HEX,  1, 0)
// 4..15, anything else 16
QV_SETTING( 76, TX_LIMIT,                 tx_limit,                 10,  INT,  1, 16)
// 0..1000
QV_SETTING( 77, TX_QUEUE_THROTTLE,        tx_queue_throttle,        177, INT,  1, 100)
// 1 only when set to exactly 1, else 0
QV_SETTING( 78, OOR_BEEP,                 oor_beep,                 79,  INT,  1, 0)
QV_SETTING( 79, BACKLIGHT_INPUT,          backlight_input,          18,  INT,  1, 0)
QV_SETTING( 80, QUERY_STATUS,             query_status,             24,  INT,  1, 1)
QV_SETTING( 81, SESSION_RESTART,          session_restart,          30,  INT,  1, 0)
// forced to 1 while Config_Cellular_Link() is set
QV_SETTING( 82, ALWAYS_IN_RANGE,          always_in_range,          26,  INT,  1, 1)
QV_SETTING( 83, COLOR_SUPPORT,            color_support,            82,  INT,  1, 1)
// names; see mono_text_color
QV_SETTING( 84, TEXT_COLOR,               text_color,               109, TEXT, 1, "BLACK")
QV_SETTING( 85, BACK_COLOR,               back_color,               110, TEXT, 1, "WHITE")
QV_SETTING( 86, IP_ROUTER,                ip_router,                0,   TEXT, 2, "")
QV_SETTING( 87, TERMINAL_ROWS,            terminal_rows,            92,  INT,  1, 0)
QV_SETTING( 88, TERMINAL_COLS,            terminal_cols,            93,  INT,  1, 0)
// 0 off, else 100..5000 ms
QV_SETTING( 89, BLINK_RATE,               blink_rate,               196, INT,  1, 500)
QV_SETTING( 90, BLINK_METHOD,             blink_method,             197, INT,  1, 0)
QV_SETTING( 91, BATTERY_ALARM,            battery_alarm,            71,  INT,  1, 0)
QV_SETTING( 92, BATTERY_DISPLAY,          battery_display,          72,  INT,  1, 0)
QV_SETTING( 93, SIP_CONTROL,              sip_control,              128, INT,  1, 1)
QV_SETTING( 94, SIP_TOGGLE_KEY,           sip_toggle_key,           150, HEX,  1, 0)
// 0..400
QV_SETTING( 95, SIP_DEFAULT_TOP,          sip_default_top,          189, INT,  1, 189)
QV_SETTING( 96, CLIPBOARD,                clipboard,                130, INT,  1, 0)
QV_SETTING( 97, OOR_RSSI_LEVEL,           oor_rssi_level,           129, INT,  1, 10)
QV_SETTING( 98, OOR_RSSI_THRESHOLD,       oor_rssi_threshold,       220, INT,  1, -90)
// 0..10000
QV_SETTING( 99, VIBRATION_DURATION,       vibration_duration,       131, INT,  1, 2000)
QV_SETTING(100, BEEP_PITCH,               beep_pitch,               138, INT,  1, 0)
QV_SETTING(101, BEEP_DURATION,            beep_duration,            139, INT,  1, 100)
QV_SETTING(102, BEEP_VOLUME,              beep_volume,              140, INT,  1, 4)
QV_SETTING(103, PLAY_WAVE_SOUND,          play_wave_sound,          267, INT,  1, 1)
// 0..15, anything else 16
QV_SETTING(104, VOLUME_CONTROL,           volume_control,           227, INT,  1, 16)
QV_SETTING(105, VOICE_ENABLED,            voice_enabled,            176, INT,  1, 0)
// 0..3000
QV_SETTING(106, VOICE_FINDFIELD_DELAY,    voice_findfield_delay,    242, INT,  1, 50)
// 0..3000
QV_SETTING(107, VOICE_FINDSCREEN_DELAY,   voice_findscreen_delay,   244, INT,  1, 50)
// a full path when set
QV_SETTING(108, VANGARD_GRAMMAR_XML,      vangard_grammar_xml,      230, TEXT, 1, "")
QV_SETTING(109, SCREEN_BUFFER_UPDATE,     screen_buffer_update,     252, INT,  1, 1)
QV_SETTING(110, POWER_NOTIFICATIONS,      power_notifications,      219, INT,  1, 0)
QV_SETTING(111, USE_VIRTUALSTORE,         use_virtualstore,         231, INT,  1, 1)
QV_SETTING(112, CROSSHAIRS_RULER,         crosshairs_ruler,         233, HEX,  1, 0)
QV_SETTING(113, OSK_TOGGLE_KEY,           osk_toggle_key,           234, HEX,  1, 0)
// 0..8, anything else 1
QV_SETTING(114, PRINTER_TYPE,             printer_type,             89,  INT,  1, 0)
QV_SETTING(115, CHK_PRN_STATUS,           chk_prn_status,           98,  INT,  1, 1)
// 8192..40960
QV_SETTING(116, PRN_BUFFER_SIZE,          prn_buffer_size,          155, INT,  1, 8192)
QV_SETTING(117, PRN_ADJUST_STACK,         prn_adjust_stack,         156, INT,  1, 0)
// 1..10
QV_SETTING(118, PRN_SLEEP_WAIT,           prn_sleep_wait,           112, INT,  1, 1)
QV_SETTING(119, PRN_SEND_WAIT,            prn_send_wait,            168, INT,  1, 3)
QV_SETTING(120, PRN_REPRINT,              prn_reprint,              135, INT,  1, 0)
QV_SETTING(121, PRN_IO_SIZE,              prn_io_size,              202, INT,  1, 0)
// "0.0.0.0" when 20 characters or longer
QV_SETTING(122, PRN_RF_IP,                prn_rf_ip,                158, TEXT, 1, "0.0.0.0")
// exactly 12 characters, else empty
QV_SETTING(123, PRN_RF_MAC,               prn_rf_mac,               159, TEXT, 1, "")
QV_SETTING(124, PRN_RF_PORT,              prn_rf_port,              160, INT,  1, 6101)
// seconds as set; see the _ticks fields
QV_SETTING(125, CONNECT_TIMEOUT,          connect_timeout,          12,  INT,  1, 10)
// 1..50
QV_SETTING(126, CONNECT_PING_TIMEOUT,     connect_ping_timeout,     241, INT,  1, 1)
QV_SETTING(127, SESSION_TIMEOUT,          session_timeout,          13,  INT,  1, 10)
QV_SETTING(128, SYNC_TIMEOUT,             sync_timeout,             14,  INT,  1, 2)
// 0..1000
QV_SETTING(129, SYNC_MAX_TIMEOUTS,        sync_max_timeouts,        15,  INT,  1, 5)
// 0..1000
QV_SETTING(130, OUTSYNC_MAX_RETRIES,      outsync_max_retries,      218, INT,  1, 0)
QV_SETTING(131, OOR_TIMEOUT,              oor_timeout,              16,  INT,  1, 1)
// 0..1000
QV_SETTING(132, OOR_MAX_TIMEOUTS,         oor_max_timeouts,         17,  INT,  1, 5)
// 0..20
QV_SETTING(133, SYNC_PING_INTERVAL,       sync_ping_interval,       226, INT,  1, 5)
QV_SETTING(134, BACKLIGHT_TIMEOUT,        backlight_timeout,        0,   INT,  1, 0)
QV_SETTING(135, KEYBOARD_TIMEOUT,         keyboard_timeout,         97,  INT,  1, 0)
QV_SETTING(136, KEYBOARD_USE_TIMER,       keyboard_use_timer,       203, INT,  1, 0)
QV_SETTING(137, IDLE_TIMEOUT,             idle_timeout,             19,  INT,  1, 0)
QV_SETTING(138, STATS_TIMEOUT,            stats_timeout,            20,  INT,  1, 3600)
// 5..30 seconds
QV_SETTING(139, DHCP_TIMEOUT,             dhcp_timeout,             116, INT,  1, 5)
// 5..30 seconds
QV_SETTING(140, DNS_TIMEOUT,              dns_timeout,              117, INT,  1, 10)
// 0..10
QV_SETTING(141, CONNECT_RETRIES,          connect_retries,          143, INT,  1, 0)
QV_SETTING(142, STARTUP_DELAY,            startup_delay,            208, INT,  1, 3000)
// the scanner rows below it up to msr_delimiter follow the file only while it is on
QV_SETTING(143, SCANNER_AS_WEDGE,         scanner_as_wedge,         99,  INT,  1, 1)
// 0..4, anything else 0
QV_SETTING(144, SCANNER_TYPE,             scanner_type,             100, INT,  1, 0)
QV_SETTING(145, BARCODE_ID,               barcode_id,               101, INT,  1, 0)
QV_SETTING(146, WEDGE_PREAMBLE,           wedge_preamble,           0,   INT,  1, 94)
QV_SETTING(147, WEDGE_POSTAMBLE,          wedge_postamble,          0,   INT,  1, 94)
// first character only
QV_SETTING(148, WEDGE_DELIMITER,          wedge_delimiter,          68,  TEXT, 1, "^")
// 10..1000
QV_SETTING(149, WEDGE_TIMEOUT,            wedge_timeout,            200, INT,  1, 100)
// first character only
QV_SETTING(150, INTERCEPT_DELIMITER,      intercept_delimiter,      157, TEXT, 1, "!")
QV_SETTING(151, RFID_AS_WEDGE,            rfid_as_wedge,            121, INT,  1, 0)
QV_SETTING(152, RFID_DELIMITER,           rfid_delimiter,           122, TEXT, 1, "#")
QV_SETTING(153, MSR_AS_WEDGE,             msr_as_wedge,             191, INT,  1, 0)
QV_SETTING(154, MSR_DELIMITER,            msr_delimiter,            192, TEXT, 1, "|")
QV_SETTING(155, KEYBOARD_CLICK,           keyboard_click,           213, HEX,  1, 0x010002)
QV_SETTING(156, KEYBOARD_HAPTIC_FEEDBACK, keyboard_haptic_feedback, 278, INT,  1, 0)
QV_SETTING(157, KEY_INITIAL_DELAY,        key_initial_delay,        215, HEX,  1, 0)
QV_SETTING(158, KEY_REPEAT_RATE,          key_repeat_rate,          216, HEX,  1, 0)
QV_SETTING(159, KEYBOARD_REMAP_TABLE,     keyboard_remap_table,     240, TEXT, 1, "")
QV_SETTING(160, SYSTRAY_NOTIFICATION,     systray_notification,     253, INT,  1, 1)
QV_SETTING(161, CODE39_ASTERISKS,         code39_asterisks,         50,  INT,  1, 0)
QV_SETTING(162, MAX_CONNECTIONS,          max_connections,          204, INT,  1, 0)
QV_SETTING(163, CONNECTION_INDEX,         connection_index,         214, INT,  1, 0)
QV_SETTING(164, AUTO_EXIT,                auto_exit,                0,   INT,  1, 0)
QV_SETTING(165, AUTO_CONNECT,             auto_connect,             0,   INT,  1, 0)
QV_SETTING(166, AUTO_RESTART,             auto_restart,             0,   INT,  1, 0)
QV_SETTING(167, BACKUP_LOG,               backup_log,               25,  INT,  1, 0)
QV_SETTING(168, DEBUG_PROTO,              debug_proto,              7,   HEX,  1, 0)
QV_SETTING(169, DEBUG_SERVICE,            debug_service,            9,   INT,  1, 0)
QV_SETTING(170, DEBUG_TCP,                debug_tcp,                0,   INT,  1, 0)
QV_SETTING(171, EXP_EMU,                  exp_emu,                  0,   INT,  1, 0)
QV_SETTING(172, SCREEN_FONT,              screen_font,              0,   TEXT, 1,
           "-15,0,0,0,400,0,0,0,1,3,2,1,49,Andale Mono,0")
// the face in use is font_face
QV_SETTING(173, FONT_FAMILY,              font_family,              76,  TEXT, 1, "Andale Mono")
// 6..48; session.ini font_size wins when set
QV_SETTING(174, FONT_SIZE,                font_size,                77,  INT,  1, 11)
// "bold" or "normal" when it names one; see font_weight_value
QV_SETTING(175, FONT_WEIGHT,              font_weight,              119, TEXT, 1, "bold")
// the name; see font_quality_value
QV_SETTING(176, FONT_QUALITY,             font_quality,             187, TEXT, 1, "")
QV_SETTING(177, FONT_RESOURCE,            font_resource,            210, TEXT, 1, "")
// kilobytes; see max_log_size_bytes
QV_SETTING(178, MAX_LOG_SIZE,             max_log_size,             11,  INT,  1, 512)
QV_SETTING(179, RETURN_SERVICE,           return_service,           0,   INT,  1, 0)
QV_SETTING(180, RUN_ECHO,                 run_echo,                 0,   INT,  1, 0)
// 1 only with a script_name
QV_SETTING(181, SCRIPT_RUN,               script_run,               0,   INT,  1, 0)
QV_SETTING(182, RUN_KEY,                  run_key,                  0,   HEX,  1, 0x131203)
QV_SETTING(183, KILL_KEY,                 kill_key,                 0,   HEX,  1, 0x2C1A03)
// at most 32 characters
QV_SETTING(184, SCRIPT_NAME,              script_name,              0,   TEXT, 1, "")
QV_SETTING(185, SCRIPT_MAC_ADDR,          script_mac_addr,          0,   TEXT, 1, "DEADBEEF0000")
QV_SETTING(186, SESSION_LOGS,             session_logs,             0,   INT,  1, 0)
QV_SETTING(187, UDP_BUFFERS,              udp_buffers,              0,   INT,  1, 32)
QV_SETTING(188, WLAN_PERSIST,             wlan_persist,             0,   INT,  1, 0)
QV_SETTING(189, DISP_TEST,                disp_test,                0,   INT,  1, 0)
QV_SETTING(190, SCANNER_DEBUG,            scanner_debug,            0,   INT,  1, 0)
QV_SETTING(191, SCANNER_ERR_LOGGED,       scanner_err_logged,       0,   INT,  1, 0)
QV_SETTING(192, RFID_ERR_LOGGED,          rfid_err_logged,          0,   INT,  1, 0)
QV_SETTING(193, ECHO_SIZE,                echo_size,                0,   INT,  3, 1)
QV_SETTING(194, ECHO_COUNT,               echo_count,               0,   INT,  3, 200)
QV_SETTING(195, ECHO_TXRATE,              echo_txrate,              0,   INT,  3, 2)
QV_SETTING(196, ECHO_QUIET,               echo_quiet,               0,   INT,  3, 1)
QV_SETTING(197, ECHO_TXLIMIT,             echo_txlimit,             0,   INT,  3, 8)
QV_SETTING(198, ECHO_DELAY,               echo_delay,               0,   INT,  3, 0)
QV_SETTING(199, ECHO_ALARM,               echo_alarm,               0,   INT,  3, 0)
QV_SETTING(200, CONFIG_UPDATED,           config_updated,           0,   TEXT, 1, "00000000000000")
// 0 while window resizing is on
QV_SETTING(201, EXT_FUNC_KEYS,            ext_func_keys,            80,  INT,  1, 0)
QV_SETTING(202, EXT_TOGGLE_KEYS,          ext_toggle_keys,          190, HEX,  1, 0)
QV_SETTING(203, SHOW_VRC_KEYBOARD,        show_vrc_keyboard,        115, INT,  1, 0)
// 5..500
QV_SETTING(204, VRC_KEY_TIMER,            vrc_key_timer,            152, INT,  1, 350)
QV_SETTING(205, SCAN_AIMER_TIMEOUT,       scan_aimer_timeout,       104, INT,  1, 0)
QV_SETTING(206, MINIMIZE_CLIENT,          minimize_client,          102, HEX,  1, 0)
// the text; see execute_program_key
QV_SETTING(207, EXECUTE_PROGRAM,          execute_program,          103, TEXT, 1, "")
QV_SETTING(208, SERVER_INDEX,             server_index,             120, INT,  1, 0)
QV_SETTING(209, OS_STORAGE_DIR,           os_storage_dir,           133, TEXT, 1, "")
QV_SETTING(210, LAN_ADAPTER,              lan_adapter,              142, TEXT, 1, "")
QV_SETTING(211, WLAN_INTERFACE,           wlan_interface,           225, INT,  1, 0)
QV_SETTING(212, DISABLE_LOGGING,          disable_logging,          151, INT,  1, 0)
QV_SETTING(213, USE_SCREEN_DIALOG,        use_screen_dialog,        184, INT,  1, 0)
QV_SETTING(214, MOBILE_VOLUME_KEY,        mobile_volume_key,        198, HEX,  1, 0)
QV_SETTING(215, ENABLE_VOLUME_KEYS,       enable_volume_keys,       232, INT,  1, 0)
QV_SETTING(216, SESSION_SWITCH_FONT,      session_switch_font,      124, HEX,  1, 0)
// 6..48 when taken, else 0
QV_SETTING(217, ALTERNATE_FONT_SIZE,      alternate_font_size,      125, INT,  1, 0)
QV_SETTING(218, INCREASE_FONT_SIZE,       increase_font_size,       126, HEX,  1, 0)
QV_SETTING(219, DECREASE_FONT_SIZE,       decrease_font_size,       127, HEX,  1, 0)
QV_SETTING(220, FONT_ADJUST_OPTION,       font_adjust_option,       132, INT,  1, 1)
QV_SETTING(221, SCANNER_INIT_RETRY,       scanner_init_retry,       134, INT,  1, 0)
QV_SETTING(222, SCANNER_ENABLED,          scanner_enabled,          136, INT,  1, 1)
QV_SETTING(223, BARCODE_CODEID,           barcode_codeid,           141, INT,  1, 0)
// 0..1000
QV_SETTING(224, SCANNER_READ_DELAY,       scanner_read_delay,       212, INT,  1, 250)
QV_SETTING(225, SCANNER_BLOCK,            scanner_block,            224, INT,  1, 0)
QV_SETTING(226, QVO_DM_STARTUP,           qvo_dm_startup,           162, INT,  1, 0)
QV_SETTING(227, QVO_DM_PROVISION,         qvo_dm_provision,         163, INT,  1, 0)
QV_SETTING(228, QVO_DM_NO_GUI,            qvo_dm_no_gui,            164, INT,  1, 0)
// 0..64800
QV_SETTING(229, QVO_DM_KEEPALIVE,         qvo_dm_keepalive,         167, INT,  1, 0)
QV_SETTING(230, QVO_DM_APPUP_DEBUG,       qvo_dm_appup_debug,       185, INT,  1, 0)
QV_SETTING(231, DOUBLE_WIDE_DETECT,       double_wide_detect,       287, INT,  1, 0)
QV_SETTING(232, GUI_TELNET_MODE,          gui_telnet_mode,          237, INT,  1, 0)
// 0..365
QV_SETTING(233, GUI_CACHE_DAYS,           gui_cache_days,           238, INT,  1, 7)
QV_SETTING(234, GUI_SSL_VALIDATION,       gui_ssl_validation,       239, INT,  1, 1)
// colours at most 0xFFFFFF, border widths 1..4
QV_SETTING(235, BUTTON_BACKGROUND_COLOR,  button_background_color,  262, HEX,  1, 0x888888)
QV_SETTING(236, BUTTON_CAPTION_COLOR,     button_caption_color,     263, HEX,  1, 0xFFFFFF)
QV_SETTING(237, BUTTON_BORDER_COLOR,      button_border_color,      264, HEX,  1, 0xFFFFFF)
QV_SETTING(238, BUTTON_BORDER_WIDTH,      button_border_width,      266, HEX,  1, 0x000001)
QV_SETTING(239, BUTTON_STYLE,             button_style,             292, INT,  1, 0)
QV_SETTING(240, FIELD_BACKGROUND_COLOR,   field_background_color,   0,   HEX,  1, 0xFFFFFF)
QV_SETTING(241, FIELD_TEXT_COLOR,         field_text_color,         0,   HEX,  1, 0)
QV_SETTING(242, FIELD_BORDER_COLOR,       field_border_color,       0,   HEX,  1, 0)
QV_SETTING(243, FIELD_BORDER_WIDTH,       field_border_width,       0,   HEX,  1, 0x000001)
// 1 or 2, anything else 0
QV_SETTING(244, IMAGE_CACHE_POLICY,       image_cache_policy,       268, INT,  1, 0)
QV_SETTING(245, IMAGE_DISP_FACTOR,        image_disp_factor,        0,   INT,  1, 1)
// first 10 characters, blanks cut
QV_SETTING(246, ZELKOTILE_STARTUP_ID,     zelkotile_startup_id,     279, TEXT, 1, "")
QV_SETTING(247, ZELKOTILE_MENU_BUTTON,    zelkotile_menu_button,    280, INT,  1, 0)
QV_SETTING(248, ZU_AGENT_ENABLED,         zu_agent_enabled,         0,   INT,  1, 0)
QV_SETTING(249, ZU_AGENT_BIND,            zu_agent_bind,            269, INT,  1, 0)
QV_SETTING(250, ZU_AGENT_ADDRESS,         zu_agent_address,         272, TEXT, 1, "127.0.0.1")
QV_SETTING(251, ZU_AGENT_PORT,            zu_agent_port,            273, INT,  1, 3010)
QV_SETTING(252, ZU_AGENT_TIMEOUT,         zu_agent_timeout,         274, INT,  1, 5000)
QV_SETTING(253, ZU_AGENT_HTTPS,           zu_agent_https,           275, INT,  1, 0)
// a second password the settings lock takes besides sys_pass, stored hashed like it; empty for
// none
QV_SETTING(254, CONFIG_ACCESS_CODE,       config_access_code,       0,   TEXT, 1, "")
// while the key bar is off or a host menu shows, its actions still run as mnemonics when set
QV_SETTING(255, EXT_KEYS_MNEMONICS,       ext_keys_mnemonics,       0,   INT,  1, 1)
// clang-format on

#undef QV_SETTING
