// The numbers that the engine and the window side share: private window messages
// (0x8100..0x81F0), the main frame's timer ids and the command ids.
// A number has one name; every sender and receiver uses it.
#pragma once

#include <cstdint>

constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_APP = 0x8000;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
// WM_SYSCOMMAND's commands (wParam with its low four bits cleared).
constexpr uintptr_t SC_MOVE = 0xF010;
constexpr uintptr_t SC_MINIMIZE = 0xF020;
constexpr uintptr_t SC_MAXIMIZE = 0xF030;
constexpr uintptr_t SC_CLOSE = 0xF060;
constexpr uintptr_t SC_RESTORE = 0xF120;
// SC_RESTORE's lParam when a second start of the program asks the running one to come back.
constexpr intptr_t SC_RESTORE_SECOND_START = 0x121;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;  // F10, or a key with Alt held
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_SYSCHAR = 0x0106;

constexpr uint32_t UWM_FIRST = 0x8100;
constexpr uint32_t UWM_LAST = 0x81F0;

constexpr bool Is_Private_Message(uint32_t msg) {
    return msg >= UWM_FIRST && msg <= UWM_LAST;
}

// Private window messages.
constexpr uint32_t UWM_DISPLAY_MSG = 0x8100;
constexpr uint32_t UWM_QVOH_WSDL_REQUEST = 0x8101;
constexpr uint32_t UWM_QVOH_GET_REQUEST = 0x8102;
constexpr uint32_t UWM_QVOH_CLEAR_REQUEST = 0x8103;
constexpr uint32_t UWM_QVOH_PUT_TEXT = 0x8104;
constexpr uint32_t UWM_QVOH_RUN_NOVAPATCH = 0x8105;
constexpr uint32_t UWM_QVOH_GET_RESULT = 0x8106;
constexpr uint32_t UWM_QVOH_RESET_RESULT = 0x8107;
constexpr uint32_t UWM_LOG_WRITE = 0x8108;
constexpr uint32_t UWM_QVOH_DRIVER_START = 0x8109;
constexpr uint32_t UWM_QVOH_DRIVER_STOP = 0x810A;
constexpr uint32_t UWM_QVOH_IDLE = 0x810B;
constexpr uint32_t UWM_EXTERNAL_COMMAND = 0x810D;
constexpr uint32_t UWM_HOST_PAGE_SELECT = 0x810E;
constexpr uint32_t UWM_SCAN_DATA = 0x810F;
constexpr uint32_t UWM_SCAN_OPEN = 0x8110;
constexpr uint32_t UWM_SCAN_SHUTDOWN = 0x8111;
constexpr uint32_t UWM_SCAN_TO_DIALOG = 0x8112;
constexpr uint32_t UWM_SCAN_READ_RESET = 0x8113;
constexpr uint32_t UWM_SCAN_TRIGGER_ON = 0x8114;
constexpr uint32_t UWM_SCAN_BEEP = 0x8115;
constexpr uint32_t UWM_SCAN_TRIGGER_OFF = 0x8116;
constexpr uint32_t UWM_SCAN_RESTART_READ = 0x8117;
constexpr uint32_t UWM_SCAN_ENGINE_HOOK = 0x8118;
constexpr uint32_t UWM_SCAN_WEDGE_MODE = 0x8119;
constexpr uint32_t UWM_TIMER_6015_START = 0x811B;
constexpr uint32_t UWM_TIMER_6015_STOP = 0x811C;
constexpr uint32_t UWM_TIMER_6013_START = 0x811D;
constexpr uint32_t UWM_TIMER_6013_STOP = 0x811E;
constexpr uint32_t UWM_SCAN_INIT_RESULT = 0x811F;
constexpr uint32_t UWM_SCAN_CLOSED = 0x8120;
constexpr uint32_t UWM_SCAN_ENGINE_DATA = 0x8121;
constexpr uint32_t UWM_SCAN_RETRY = 0x8122;
constexpr uint32_t UWM_SCAN_ENGINE_RESET = 0x8123;
constexpr uint32_t UWM_SCAN_TO_DIALOG_124 = 0x8124;
constexpr uint32_t UWM_SCAN_TO_DIALOG_125 = 0x8125;
constexpr uint32_t UWM_KEY_TO_DIALOG = 0x8126;
constexpr uint32_t UWM_TOUCH_KEYBOARD_TOGGLE = 0x8127;
constexpr uint32_t UWM_SEND_KEY_CODE = 0x8128;
constexpr uint32_t UWM_KEYBOARD_TIMEOUT_CHANGED = 0x812C;
constexpr uint32_t UWM_PRINTER_OPEN = 0x812D;
constexpr uint32_t UWM_PRINTER_SEND_STATUS = 0x8130;
constexpr uint32_t UWM_RESTORE_CARET = 0x8131;
constexpr uint32_t UWM_ECHO_SCREEN = 0x8132;
constexpr uint32_t UWM_ECHO_TEST_DONE = 0x8133;
constexpr uint32_t UWM_PRINTER_JOB_ABORT = 0x8137;
constexpr uint32_t UWM_PRINTER_MNEMONIC = 0x8138;
constexpr uint32_t UWM_TRAY_NOP_139 = 0x8139;
constexpr uint32_t UWM_TRAY_NOTIFY = 0x813A;
constexpr uint32_t UWM_TRAY_ANIMATE = 0x813B;
constexpr uint32_t UWM_TRAY_RESET_ICON = 0x813C;
constexpr uint32_t UWM_SHOW_SCREEN = 0x813D;
constexpr uint32_t UWM_TRAY_MAXIMIZE_EVENT = 0x813E;
constexpr uint32_t UWM_TRAY_BALLOON = 0x8140;
constexpr uint32_t UWM_TASKBAR_REPAINT = 0x8141;
constexpr uint32_t UWM_TRAY_SYNC_ICON = 0x8142;
constexpr uint32_t UWM_SAVE_SESSION_NUMBER = 0x8143;
constexpr uint32_t UWM_CLIENT_SCREEN_SIZE_EVENT = 0x8144;
constexpr uint32_t UWM_SET_MODE_1 = 0x8145;
constexpr uint32_t UWM_VIEW_OFFLINE = 0x8146;
constexpr uint32_t UWM_SHOW_LOGO = 0x8147;
constexpr uint32_t UWM_VIEW_LAYOUT_1 = 0x8148;
constexpr uint32_t UWM_BEEP = 0x8149;
constexpr uint32_t UWM_GET_FRAME_VALUE = 0x814A;
// UWM_GET_FRAME_VALUE's answer while the frame has none ready (after a connection change).
constexpr uint32_t FRAME_VALUE_NOT_READY = 0xDEADBEEF;
constexpr uint32_t UWM_SET_CONNECTED = 0x814C;
constexpr uint32_t UWM_IS_CONNECTED = 0x814D;
constexpr uint32_t UWM_CLIENT_DISCONNECT_EVENT = 0x814E;
constexpr uint32_t UWM_FSR_TIMER_START = 0x814F;
constexpr uint32_t UWM_FSR_SUCCESS = 0x8150;
constexpr uint32_t UWM_EXIT_CLIENT = 0x8151;
constexpr uint32_t UWM_EXIT_CLIENT_2 = 0x8152;
constexpr uint32_t UWM_REBOOT_DEVICE = 0x8153;
constexpr uint32_t UWM_POWER_OFF = 0x8154;
constexpr uint32_t UWM_EXIT_PLAIN = 0x8155;
constexpr uint32_t UWM_EXIT_REQUEST = 0x8156;
constexpr uint32_t UWM_RESTART_SELF = 0x8157;
constexpr uint32_t UWM_RESOLVE_HOST = 0x8158;
constexpr uint32_t UWM_MENU_CMD_159 = 0x8159;
constexpr uint32_t UWM_MENU_SHOW = 0x815A;
constexpr uint32_t UWM_MENU_KEY = 0x815B;
constexpr uint32_t UWM_DIALOG_CLOSED = 0x8166;
constexpr uint32_t UWM_SYSTEM_RESTORE = 0x8167;
constexpr uint32_t UWM_FIT_WINDOW_SIZE = 0x8168;
constexpr uint32_t UWM_SYSTEM_MAXIMIZE = 0x8169;
constexpr uint32_t UWM_SYSTEM_RESTORE_2 = 0x816A;
constexpr uint32_t UWM_REPOST_WND_POS = 0x816B;
constexpr uint32_t UWM_SET_FRAME_STATE = 0x816E;
constexpr uint32_t UWM_TASKBAR_SHOW = 0x816F;
constexpr uint32_t UWM_FRAME_HOOK_170 = 0x8170;
constexpr uint32_t UWM_IS_BAR_VISIBLE = 0x8171;
constexpr uint32_t UWM_MENU_REDRAW = 0x8172;
constexpr uint32_t UWM_EXTKEYS_SHOW = 0x8173;
constexpr uint32_t UWM_EXTKEYS_STATE = 0x8174;
constexpr uint32_t UWM_GET_BAR_HEIGHT = 0x8175;
constexpr uint32_t UWM_EXTKEYS_TOGGLE = 0x8176;
constexpr uint32_t UWM_FIT_BAR_TO_WINDOW = 0x8177;
constexpr uint32_t UWM_VIEW_LAYOUT_0 = 0x8178;
constexpr uint32_t UWM_FIND_DIALOG_HWND = 0x8179;
constexpr uint32_t UWM_SWITCH_CONNECTION_LATER = 0x817A;
constexpr uint32_t UWM_FRAME_HOOK_17C = 0x817C;
constexpr uint32_t UWM_RESERVED_17D = 0x817D;
constexpr uint32_t UWM_FRAME_HOOK_17E = 0x817E;
constexpr uint32_t UWM_TOUCH_KEYBOARD_SET = 0x817F;
constexpr uint32_t UWM_FRAME_MSG_180 = 0x8180;
constexpr uint32_t UWM_TOUCH_KEYBOARD_SYNC = 0x8181;
constexpr uint32_t UWM_SIP_FIT = 0x8182;
constexpr uint32_t UWM_BAR_HOOK_183 = 0x8183;
constexpr uint32_t UWM_BAR_HOOK_184 = 0x8184;
constexpr uint32_t UWM_LOAD_QVRUN = 0x8185;
constexpr uint32_t UWM_WAIT_RUN_186 = 0x8186;
constexpr uint32_t UWM_PERSIST_FILES = 0x8187;
constexpr uint32_t UWM_WAIT_RUN_188 = 0x8188;
constexpr uint32_t UWM_UPDATE_PROGRAM = 0x8189;
constexpr uint32_t UWM_PLATFORM_HOOK_18A = 0x818A;
constexpr uint32_t UWM_SWITCH_SESSION_MENU = 0x818B;
constexpr uint32_t UWM_SWITCH_SESSION_MENU_2 = 0x818C;
constexpr uint32_t UWM_SWITCH_SESSION_MENU_3 = 0x818D;
constexpr uint32_t UWM_RESERVED_18E = 0x818E;
constexpr uint32_t UWM_TOUCH_KEYBOARD_DONE = 0x818F;
constexpr uint32_t UWM_TOOLS_MENU_ENABLE = 0x8190;
constexpr uint32_t UWM_QUIT_SESSION_MENU = 0x8191;
constexpr uint32_t UWM_CONNECTIONS_MENU = 0x8192;
constexpr uint32_t UWM_EXECUTE_ACTION = 0x8193;
constexpr uint32_t UWM_EXECUTE_HELP_KEY = 0x8194;
constexpr uint32_t UWM_FONT_SWITCH = 0x8195;
constexpr uint32_t UWM_FONT_LARGER = 0x8196;
constexpr uint32_t UWM_FONT_SMALLER = 0x8197;
constexpr uint32_t UWM_SESSION_MUTEX_SYNC = 0x8198;
constexpr uint32_t UWM_RECALCULATE_SCREEN_SIZE = 0x8199;
constexpr uint32_t UWM_GET_WINDOW_RECT = 0x819C;
constexpr uint32_t UWM_GET_CLIENT_RECT = 0x819D;
constexpr uint32_t UWM_GET_SCREEN_HEIGHT = 0x819E;
constexpr uint32_t UWM_GET_SCREEN_AREA_HEIGHT = 0x819F;
constexpr uint32_t UWM_SET_TIMER_6016 = 0x81A0;
constexpr uint32_t UWM_KILL_TIMER_6016 = 0x81A1;
constexpr uint32_t UWM_STATUS_LABEL_UPDATE = 0x81A3;
constexpr uint32_t UWM_HELP_KEYS_LOADED = 0x81A4;
constexpr uint32_t UWM_SHEET_GET_HIGH = 0x81A5;
constexpr uint32_t UWM_SHEET_GET_LOW = 0x81A6;
constexpr uint32_t UWM_FRAME_F226 = 0x81A7;
constexpr uint32_t UWM_POWER_RESUME = 0x81A8;
// The clipboard keys of the client thread: the clipboard itself is the window thread's.
// wParam CLIPBOARD_COPY puts the PayloadOf<std::string> text on it; CLIPBOARD_PASTE fills the
// payload with its text. Sent, so the payload stays the sender's.
constexpr uint32_t UWM_CLIPBOARD_TEXT = 0x81A9;
constexpr uint32_t CLIPBOARD_COPY = 1;
constexpr uint32_t CLIPBOARD_PASTE = 2;
constexpr uint32_t UWM_VIEW_SCROLL_INFO = 0x81AA;
constexpr uint32_t UWM_HAND_FOREGROUND = 0x81AB;
constexpr uint32_t UWM_MINIMIZE_ALL = 0x81AC;
constexpr uint32_t UWM_SCREEN_BOUNDS_ERROR = 0x81AD;
constexpr uint32_t UWM_GET_DEVICE_NAME = 0x81AE;
constexpr uint32_t UWM_SET_DEVICE_NAME = 0x81AF;
constexpr uint32_t UWM_DEVICE_COMMAND_14 = 0x81B1;
constexpr uint32_t UWM_DEVICE_COMMAND_15 = 0x81B2;
constexpr uint32_t UWM_DEVICE_COMMAND_16 = 0x81B3;
constexpr uint32_t UWM_DEVICE_COMMAND_17 = 0x81B4;
constexpr uint32_t UWM_DEVICE_COMMAND_18 = 0x81B5;
constexpr uint32_t UWM_DEVICE_COMMAND_19 = 0x81B6;
constexpr uint32_t UWM_DEVICE_COMMAND_20 = 0x81B7;
constexpr uint32_t UWM_DEVICE_COMMAND_21 = 0x81B8;
constexpr uint32_t UWM_VOICE_START = 0x81B9;
constexpr uint32_t UWM_VOICE_SHUTDOWN = 0x81BA;
constexpr uint32_t UWM_VOICE_OPEN = 0x81BB;
constexpr uint32_t UWM_VOICE_CLOSE = 0x81BC;
constexpr uint32_t UWM_VOICE_EVENT_PROMPT = 0x81BE;
constexpr uint32_t UWM_VOICE_SAY_TEXT = 0x81BF;
constexpr uint32_t UWM_VVOICE_GET_CURSOR = 0x81C0;
constexpr uint32_t UWM_VOICE_SCREEN_UPDATE = 0x81C2;
constexpr uint32_t UWM_VOICE_SCREEN_TEXT = 0x81C3;
constexpr uint32_t UWM_VIEW_F352 = 0x81C4;
constexpr uint32_t UWM_VOICE_SCREEN_COMPLETE = 0x81C5;
constexpr uint32_t UWM_VVOICE_FIND_FIELD = 0x81C7;
constexpr uint32_t UWM_VOICE_GRAMMAR_PENDING = 0x81C8;
constexpr uint32_t UWM_VOICE_PACKAGE_DONE = 0x81C9;
constexpr uint32_t UWM_LOG_WRITE_2 = 0x81CA;
constexpr uint32_t UWM_FILE_TRANSFER_DONE = 0x81D0;
constexpr uint32_t UWM_AGENT_LOG = 0x81D2;
constexpr uint32_t UWM_AGENT_LOG_W = 0x81D3;
constexpr uint32_t UWM_LOG_TEXT_W = 0x81D4;
constexpr uint32_t UWM_GUI_SET_TEXT = 0x81DB;
constexpr uint32_t UWM_GUI_SET_TEXT_2 = 0x81DC;
constexpr uint32_t UWM_GUI_PAINT_BACKGROUND = 0x81DD;
constexpr uint32_t UWM_GUI_RESET = 0x81DE;
constexpr uint32_t UWM_GUI_ENABLE = 0x81DF;
constexpr uint32_t UWM_GUI_SHOW_ELEMENT = 0x81E0;
constexpr uint32_t UWM_GUI_NEW_BUTTON = 0x81E1;
constexpr uint32_t UWM_GUI_NEW_FIELD = 0x81E2;
constexpr uint32_t UWM_GUI_NEW_LABEL = 0x81E3;
constexpr uint32_t UWM_GUI_NEW_IMAGE = 0x81E4;
constexpr uint32_t UWM_GUI_NEW_TILE = 0x81E5;
constexpr uint32_t UWM_GUI_UPDATE_FIELD = 0x81E6;
constexpr uint32_t UWM_GUI_SET_ELEMENT_6 = 0x81E7;
constexpr uint32_t UWM_GUI_TEXT_RECORD = 0x81E8;
constexpr uint32_t UWM_GUI_IMAGE_FILE = 0x81E9;
constexpr uint32_t UWM_GUI_ELEMENT_LIST = 0x81EA;
constexpr uint32_t UWM_GUI_CLEAR = 0x81EB;
constexpr uint32_t UWM_GUI_HIT_TEST = 0x81EC;
constexpr uint32_t UWM_GUI_SET_VALUE = 0x81ED;
constexpr uint32_t UWM_GUI_SET_STATE = 0x81EE;
constexpr uint32_t UWM_GUI_FIND_ELEMENT = 0x81EF;
constexpr uint32_t UWM_PLAY_BEEP_KIND = 0x81F0;

// Tray icons of UWM_TRAY_BALLOON's wParam.
enum TrayIcon : int {
    TRAY_ICON_CONNECT_FAILED = 229,
    TRAY_ICON_OUT_OF_SYNC = 230,
};

// The ping worker's own messages to the ping dialog.
constexpr uint32_t UWM_PING_ENABLE = 0x815D;       // lParam: Ping and the size list enabled
constexpr uint32_t UWM_PING_MESSAGE_BOX = 0x815E;  // a text and a caption to show
// 0x815F..0x8161 go unused: the worker is handed the target and the size when it starts.
constexpr uint32_t UWM_PING_RESOLVED = 0x8162;  // the dotted address, not shown
constexpr uint32_t UWM_PING_LINE = 0x8163;      // wParam: PING_LINE_* flags
constexpr uint32_t UWM_PING_CLEAR = 0x8164;
constexpr uint32_t UWM_PING_DONE = 0x8165;
// UWM_PING_LINE's flags: both bits of a value must be set.
constexpr uintptr_t PING_LINE_EMPTY_FIRST = 0x184;
constexpr uintptr_t PING_LINE_ADD = 0x180;

// Timer ids of the main frame and its windows.
constexpr uint32_t TIMER_DIALOG_STEP = 6001;           // key test dialog, image dialog: 100 ms
constexpr uint32_t TIMER_RADIO_WAKEUP = 6002;          // 1500 ms
constexpr uint32_t TIMER_VIEW_SCROLL = 6003;           // view: one scroll step per 100 ms
constexpr uint32_t TIMER_SCAN_TEST = 6004;             // scan test: 5500 ms
constexpr uint32_t TIMER_NOP_6006 = 6006;              // nothing
constexpr uint32_t TIMER_SELF_KILL_6008 = 6008;        // kills itself
constexpr uint32_t TIMER_BATTERY = 6009;               // battery check: 60000 ms
constexpr uint32_t TIMER_PENDING_KEY = 6011;           // sends the pending key record
constexpr uint32_t TIMER_WEDGE_TIMEOUT = 6012;         // scanner wedge inter-character time-out
constexpr uint32_t TIMER_SCAN_READ_RESET = 6013;       // one-shot: posts UWM_SCAN_READ_RESET
constexpr uint32_t TIMER_6015 = 6015;                  // default handling
constexpr uint32_t TIMER_BLINK = 6016;                 // view blink step
constexpr uint32_t TIMER_NOP_6017 = 6017;              // nothing
constexpr uint32_t TIMER_FSR_RENEGOTIATE = 6018;       // fast session restart time-out
constexpr uint32_t TIMER_REDISPLAY = 6019;             // one-shot redisplay: 500 ms
constexpr uint32_t TIMER_SPEECH_SCREEN_UPDATE = 6020;  // one-shot speech screen update
constexpr uint32_t TIMER_SPEECH_SCREEN_BUFFER = 6021;  // one-shot speech screen buffer
constexpr uint32_t TIMER_VIEW_STEP = 6023;             // kills itself, runs the view step

// Command ids (WM_COMMAND).
constexpr uint32_t ID_HOST_EXIT = 100;         // posted by the client thread at its end
constexpr uint32_t ID_SWITCH_SESSION = 32783;  // "Switch to another host session."
constexpr uint32_t ID_TOUCH_KEYBOARD = 32791;
constexpr uint32_t ID_RADIO_STATISTICS = 40011;  // "Show radio statistics"
constexpr uint32_t ID_ECHO_TEST = 40012;         // "Execute echo test"
constexpr uint32_t ID_DISCONNECT = 40017;        // "Disconnect from the session"
constexpr uint32_t ID_PING_TEST = 40036;         // "Execute PING test"
constexpr uint32_t ID_SCAN_TEST = 40041;
constexpr uint32_t ID_KEYBOARD_TEST = 40042;  // "Execute Keyboard test"
constexpr uint32_t ID_APP_ABOUT = 57664;
constexpr uint32_t ID_APP_EXIT = 57665;
constexpr uint32_t ID_ALT_L_COMMAND = 40033;  // the Alt+L shortcut's command
constexpr uint32_t ID_ALT_Q_COMMAND = 40037;  // the Alt+Q shortcut's command
constexpr uint32_t ID_MOBILE_VOLUME = 32845;  // the mobile volume control
// ID_CONNECTION_BASE + n switches to connection n (1-based).
constexpr uint32_t ID_CONNECTION_BASE = 40200;
