// The fixed texts the engine writes on the terminal screen, fetched by number.
#pragma once

#include <array>
#include <cstddef>

constexpr int UI_TEXT_COUNT = 191;

// The texts the code shows, by their number in the table.
enum UiText : int {
    UI_TEXT_PRODUCT = 1,  // "Quorvantel"
    UI_TEXT_WARNING_TITLE = 7,
    UI_TEXT_HOST_ADDRESS_NOT = 8,  // followed by one of the next two
    UI_TEXT_CONFIGURED = 9,
    UI_TEXT_RESOLVED = 10,
    UI_TEXT_DASHES = 11,
    UI_TEXT_INITIALIZING = 12,
    UI_TEXT_DNS = 13,
    UI_TEXT_RESOLVING_HOST = 14,
    UI_TEXT_SERVER = 15,
    UI_TEXT_PORT = 16,
    UI_TEXT_GPRS_INIT = 17,
    UI_TEXT_GPRS_WAIT_ADDRESS = 18,
    UI_TEXT_GPRS_INIT_FAILED = 19,
    UI_TEXT_GPRS_CONNECTED = 20,
    UI_TEXT_GPRS_ADDRESS = 21,  // %s
    UI_TEXT_RADIUS_LOGIN = 22,
    UI_TEXT_RADIUS_WAIT = 23,
    UI_TEXT_CALCULATING_CRC = 24,
    UI_TEXT_CALCULATING_DM_CRC = 25,
    UI_TEXT_CONNECTING = 26,
    UI_TEXT_REGISTER_PORT = 27,  // %05d
    UI_TEXT_CLIENT_CONNECTED = 28,
    UI_TEXT_SAVING_SESSION = 29,
    UI_TEXT_DONE = 30,
    UI_TEXT_ERR_CANT_RESOLVE = 31,
    UI_TEXT_ECHO_TITLE = 36,
    UI_TEXT_ECHO_SNT_CLL = 37,  // the echo test's counters: two %u, or one
    UI_TEXT_ECHO_RCV_RSP = 38,
    UI_TEXT_ECHO_SYN_RTT = 39,
    UI_TEXT_ECHO_IMS = 40,
    UI_TEXT_ECHO_DUP_RT1 = 41,
    UI_TEXT_ECHO_OSQ_RT2 = 42,
    UI_TEXT_ECHO_RTX_RT3 = 43,
    UI_TEXT_ECHO_TXF = 44,
    UI_TEXT_OUT_OF_RANGE_TITLE = 46,
    UI_TEXT_PLEASE_RETURN_TO = 47,
    UI_TEXT_RADIO_COVERAGE = 48,
    UI_TEXT_AREA = 49,
    UI_TEXT_PRESS_KEYS = 50,  // %s: the keys' name
    UI_TEXT_PRESS_ANY_KEY = 51,
    UI_TEXT_TO_TERMINATE = 52,
    UI_TEXT_LINKING_TITLE = 59,
    UI_TEXT_ATTEMPTING_TO = 60,
    UI_TEXT_ATTEMPTING_RECONNECT = 61,
    UI_TEXT_INFORMATION_TITLE = 56,
    UI_TEXT_SESSION_ENDED_TITLE = 62,
    UI_TEXT_UNABLE_TO = 63,
    UI_TEXT_UNABLE_RECONNECT = 64,
    UI_TEXT_SESSION_ENDED_CAPTION = 65,  // the message box's caption and its text
    UI_TEXT_SESSION_ENDED_BOX = 66,
    UI_TEXT_RETRY_COUNT = 69,  // %d
    UI_TEXT_ECHO_WAIT = 92,
    UI_TEXT_ECHO_ALARM = 93,
    UI_TEXT_ECHO_TESTING = 94,
    UI_TEXT_PRESS_ANY_KEY_PADDED = 95,  // blanks around it fill a status line
    UI_TEXT_ESC_TO_EXIT = 105,
    UI_TEXT_PRINTING_TITLE = 124,
    UI_TEXT_PRINTER_BUSY = 125,  // the printer's status lines, 20 characters each
    UI_TEXT_PRINTER_PAPER = 126,
    UI_TEXT_PRINTER_LATCH = 127,
    UI_TEXT_PRINTER_BATTERY = 128,
    UI_TEXT_PRINTER_NOT_DETECTED = 135,
    UI_TEXT_PRINTER_CHECK_CABLE = 136,
    UI_TEXT_PRINTER_RETRY = 137,
    UI_TEXT_PRINTER_REPRINT = 138,
    UI_TEXT_PRINTER_CANCELLING = 139,
    UI_TEXT_PRINTER_BLANK = 140,
    UI_TEXT_SERVER_COMMAND_TITLE = 150,
    UI_TEXT_EXEC = 151,  // %s: the command
    UI_TEXT_SWITCHING_SESSION = 149,
    UI_TEXT_UPDATE_DEVICE_SETTINGS = 152,
    UI_TEXT_OPTION_NOT_APPLICABLE = 153,       // %03d
    UI_TEXT_INI_PARAMETER_IGNORED = 154,       // %03d
    UI_TEXT_INI_PARAMETER_OUT_OF_RANGE = 155,  // %03d
    UI_TEXT_CLIENT_RESTARTING = 157,
    UI_TEXT_TRANSFERRING_SESSION = 159,
    UI_TEXT_SELECT_SERVER = 160,
    UI_TEXT_SERVER_MENU_ERROR = 161,  // %d
    UI_TEXT_ERR_CANT_REACH = 162,
    UI_TEXT_ERR_HOST_TIMEOUT = 163,
    UI_TEXT_ERR_CANT_CONNECT = 164,
    UI_TEXT_ERR_CANT_REGISTER = 165,
    UI_TEXT_ERR_GPRS_TIMEOUT = 166,
    UI_TEXT_REVERSE_LINE = 167,  // %s in reverse video
    UI_TEXT_USING_BACKUP = 168,
    UI_TEXT_DHCP_RENEWING = 169,
    UI_TEXT_POWER_CYCLING = 170,
    UI_TEXT_REBINDING = 171,
    UI_TEXT_COMPLETED = 172,
};

// Byte strings in the host code page. Texts that open with ESC "[7m" are shown in
// reverse video; "\n" is a line feed; blanks at the ends are part of the text.
using UiTextTable = std::array<const char*, UI_TEXT_COUNT>;
extern const UiTextTable UiTexts;

// Text n (0..190, a UiText for the code's own texts); "" for a number outside the table.
const char* Get_Text(int n);
// Text n widened byte by byte into buffer (capacity in units, terminator included), cut to
// fit and always terminated when the capacity is not 0. Returns the units written before
// the terminator.
int Get_Text_W(int n, char16_t* buffer, size_t capacity);
// Formats text n, which holds printf conversions for exactly the arguments given.
int Ui_Text_Format(char* out, size_t size, int n, ...);
