// The records of service requests: the parsed entry, with one field layout per service, and
// the result that handlers fill for their replies; the service statuses and the limits of the
// fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>

#include "network/host_record.h"

constexpr int SERVICE_FIRST = 10;
constexpr int SERVICE_LAST = 61;

// The services the code names; the others are served by number through the parse table.
enum HostService : int {
    HOST_SERVICE_PRINT_TEXT = 10,
    HOST_SERVICE_ADDRESS = 11,
    HOST_SERVICE_CLEAR_SCREEN = 12,
    HOST_SERVICE_SCREEN_DATA = 14,
    HOST_SERVICE_BEEP = 15,
    HOST_SERVICE_CLIENT_MODE = 16,
    HOST_SERVICE_CURSOR = 17,
    HOST_SERVICE_MENU_DEFINE = 21,
    HOST_SERVICE_MENU_ITEMS = 22,
    HOST_SERVICE_MENU = 23,  // its handling holds a host menu on the screen
    HOST_SERVICE_MENU_CLOSE = 24,
    HOST_SERVICE_DEVICE_COMMAND = 25,
    HOST_SERVICE_MESSAGE = 27,
    HOST_SERVICE_SCREEN_DATA_AT = 28,
    HOST_SERVICE_ECHO_ANSWER = 34,
    HOST_SERVICE_PRINTER_OPEN = 38,
    HOST_SERVICE_PRINTER_CLOSE = 40,
    HOST_SERVICE_CONFIG_PUSH = 41,
    HOST_SERVICE_NEW_SESSION = 42,
    HOST_SERVICE_NOTHING = 45,
    HOST_SERVICE_SET_KEY = 47,
    HOST_SERVICE_GUI_LAYOUT = 50,
    HOST_SERVICE_GUI_BUTTONS = 51,
    HOST_SERVICE_GUI_FIELDS = 52,
    HOST_SERVICE_GUI_FIELD_UPDATE = 53,
    HOST_SERVICE_GUI_STATUS_BAR = 54,
    HOST_SERVICE_GUI_LIST = 55,
    HOST_SERVICE_GUI_TEXT = 56,
    HOST_SERVICE_GUI_SOURCE = 57,
    HOST_SERVICE_GUI_IMAGE = 58,
    HOST_SERVICE_GUI_LABELS = 59,
    HOST_SERVICE_VIEW_RECORD = 60,
    HOST_SERVICE_GUI_TILES = 61,
};

// Service statuses.
constexpr int SERVICE_ERR_UNKNOWN = 130;          // a number the parser does not know
constexpr int SERVICE_ERR_MESSAGE_LENGTH = 131;   // message text not as long as announced
constexpr int SERVICE_ERR_UNKNOWN_COMMAND = 132;  // device command not known
constexpr int SERVICE_ERR_NO_HANDLER = 133;       // a known number that nothing serves
// A request that a GUI decoder cannot read (the host records' reader code).
constexpr int SERVICE_ERR_MALFORMED = HOST_RECORD_ERR_MALFORMED;

// Status of the address service, whose address is not used.
constexpr int SERVICE_STATUS_IGNORED = -1;

// ---- The parsed entry, one layout per service ----
// Fields named field_NN have no meaning here: the handler of their service gives it; NN is
// their offset in the request. Texts are zero-terminated. For copied bytes, length is what
// the server announced (after the cut the service applies) and count is what the request
// held and was copied: handlers read count bytes.

constexpr size_t SERVICE_TEXT_BYTES = 1024;         // a text to the end of the request, + zero
constexpr size_t SERVICE_SCREEN_DATA_BYTES = 1012;  // 14: what the entry holds after 4 numbers
constexpr size_t SERVICE_SCREEN_AT_BYTES = 1000;    // 28: what it holds around 7 numbers
constexpr int SERVICE_MENU_TITLE_MAX = 30;          // 21
constexpr int SERVICE_MENU_ITEMS_MAX = 1000;        // 22
constexpr int SERVICE_COMMAND_MAX = 255;            // 29
constexpr int SERVICE_COMMAND_LENGTH_LIMIT = 255;   // 29: a length this big or bigger reads 254
constexpr int SERVICE_FILE_NAME_MAX = 260;          // 30: a name or an image-cache path
constexpr int SERVICE_FILE_DATA_MAX = 512;          // 32
constexpr int SERVICE_FILE_READ_MAX = 384;          // 35
constexpr int SERVICE_PRINT_DATA_MAX = 512;         // 39
constexpr int SERVICE_CONFIG_TEXT_MAX = 513;        // 41
constexpr size_t SERVICE_PORT_NAME_BYTES = 6;       // 38
constexpr size_t SERVICE_STAMP_BYTES = 14;          // 41
constexpr size_t SERVICE_SESSION_TEXT_BYTES = 5;    // 42
constexpr size_t SERVICE_GUI_SOURCE_BYTES = 532;    // 57: a 548-byte record after 4 numbers
constexpr size_t SERVICE_GUI_TEXT_PIECE_MAX = 445;  // 58: longest piece taken
constexpr size_t SERVICE_GUI_NAME_BYTES = 33;       // 58: kept when shorter
constexpr size_t SERVICE_GUI_IMAGE_BYTES = 261;     // 58: kept when shorter
constexpr size_t SERVICE_VIEW_TEXT_BYTES = 516;     // 60: a 544-byte record after 7 numbers

struct ServiceText {  // 10 and 34: the text from offset 10 to the end
    int32_t count = 0;
    char text[SERVICE_TEXT_BYTES] = {};
};
struct ServiceAddress {    // 11
    uint32_t address = 0;  // host order; 0xFFFFFFFF when the text is no address
};
struct ServiceScreenData {  // 14
    int32_t scramble = 0;
    int32_t row = 0;  // position code
    int32_t column = 0;
    int32_t length = 0;
    int32_t count = 0;
    char data[SERVICE_SCREEN_DATA_BYTES] = {};
};
struct ServiceNumber {  // 15 (beep count), 24, 25, 31 and 46: the number at offset 10
    int32_t value = 0;
};
struct ServiceClientMode {  // 16
    int32_t mode = 0;
    int32_t second = 0;  // only from a server of version 143 on, else 0
};
struct ServiceCursor {  // 17
    int32_t row = 0;    // position code
    int32_t column = 0;
    int32_t cursor_flag = 0;
};
struct ServiceClock {  // 18 and 36
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
};
struct ServiceSessionOptions {  // 20
    int32_t keyboard_timeout = 0;
    int32_t backlight_timeout = 0;
    int32_t cipher_mode = 0;        // 0..2
    int32_t session_indicator = 0;  // from a server of version 126 on, else 0
    int32_t client_gui_mode = 0;    // from a server of version 126 on, else 0
    int32_t voice = 0;              // only in a request longer than 25 bytes
};
struct ServiceMenuDefine {  // 21
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;
    int32_t field_22 = 0;
    int32_t field_25 = 0;
    int32_t length = 0;  // title length, cut to SERVICE_MENU_TITLE_MAX
    int32_t count = 0;
    char title[SERVICE_MENU_TITLE_MAX + 1] = {};
};
struct ServiceMenuItems {  // 22
    int32_t field_10 = 0;
    int32_t field_13 = 0;
    int32_t length = 0;  // cut to SERVICE_MENU_ITEMS_MAX
    int32_t count = 0;
    char text[SERVICE_MENU_ITEMS_MAX + 1] = {};
};
struct ServiceMenuShow {  // 23
    int32_t field_10 = 0;
    int32_t field_13 = 0;
    int32_t one = 1;
    int32_t zero = 0;
};
struct ServiceLengthText {  // 27 (text from 14) and 33 (text from 13)
    int32_t length = 0;
    int32_t count = 0;
    char text[SERVICE_TEXT_BYTES] = {};
};
struct ServiceScreenDataAt {  // 28
    int32_t scramble = 0;
    int32_t row = 0;  // position code
    int32_t column = 0;
    int32_t length = 0;
    int32_t count = 0;
    char data[SERVICE_SCREEN_AT_BYTES] = {};
    // Behind the data; 0 when the request ends before them.
    int32_t second_row = 0;  // position code
    int32_t second_column = 0;
    int32_t flag = 0;
};
// A run-program command holding this asks for the main window to be minimised.
constexpr const char* SERVICE_MINIMISE_SWITCH = "/MINIMIZE";
struct ServiceRunProgram {  // 29
    int32_t wait_flag = 0;
    int32_t field_12 = 0;
    int32_t length = 0;  // 0: the command runs to the request's last '~'
    int32_t minimise = 0;
    char command[SERVICE_COMMAND_MAX + 1] = {};
};
struct ServiceFileOpen {                        // 30
    int32_t mode = 0;                           // 0 write, 1 append, 2 read
    int32_t temporary = 0;                      // 1: written under a temporary name
    int32_t length = 0;                         // name length as sent
    int32_t count = 0;                          // bytes of name; a zero among them spoils it
    char name[SERVICE_FILE_NAME_MAX + 1] = {};  // as sent, or its transfer name
    uint32_t check_value = 0;                   // the expected total; 0 when none was sent
    int32_t image_cache = 0;  // 1: name is a pending picture's image-cache file (a full path)
    int32_t report_not_written = 0;  // 1: name is a report that could not be brought up to date
};
struct ServiceFileWrite {  // 32
    int32_t length = 0;    // cut to SERVICE_FILE_DATA_MAX
    int32_t count = 0;
    char data[SERVICE_FILE_DATA_MAX + 1] = {};
};
struct ServiceFileRead {  // 35
    int32_t field_10 = 0;
    int32_t length = 0;  // cut to SERVICE_FILE_READ_MAX
};
struct ServicePspace {  // 37
    int32_t field_10 = 0;
    int32_t field_14 = 0;
};
struct ServicePrinterOpen {  // 38; every number held to its range
    char port[SERVICE_PORT_NAME_BYTES + 1] = {};
    int32_t baud = 0;       // 300..128000
    int32_t data_bits = 0;  // 4..8
    int32_t parity = 0;     // 'E'..'S'
    int32_t stop_bits = 0;  // 1..2
    int32_t flow = 0;       // 'H'..'X'
    int32_t field_32 = 0;   // 0..255
    int32_t field_36 = 0;   // 0..1
};
struct ServicePrinterData {  // 39
    int32_t length = 0;      // held to 0..SERVICE_PRINT_DATA_MAX
    int32_t scramble = 0;
    int32_t count = 0;
    char data[SERVICE_PRINT_DATA_MAX + 1] = {};
};
struct ServiceScramble {  // 40
    int32_t scramble = 0;
};
struct ServiceConfigPush {  // 41; the text is a secret: never logged
    int32_t scramble = 0;
    int32_t save_flag = 0;
    char stamp[SERVICE_STAMP_BYTES + 1] = {};
    int32_t length = 0;  // cut to SERVICE_CONFIG_TEXT_MAX
    int32_t count = 0;
    char text[SERVICE_CONFIG_TEXT_MAX + 1] = {};
};
struct ServiceNewSession {  // 42
    int32_t character = 0;
    char text_12[SERVICE_SESSION_TEXT_BYTES + 1] = {};
    char text_18[SERVICE_SESSION_TEXT_BYTES + 1] = {};
};
struct ServiceCompanion {  // 44
    int32_t kind = 0;      // the character at offset 12
    int32_t sub_kind = 0;  // the one digit at offset 10
    int32_t field_14 = 0;  // 0 for sub-kind 2
    int32_t field_17 = 0;  // 0 for sub-kind 2
};
struct ServiceSetKey {  // 47; the key is a secret: never logged
    int32_t length = 0;
    char key[SERVICE_TEXT_BYTES] = {};
};
struct ServiceVoice {  // 48
    int32_t scramble = 0;
    int32_t function = 0;
    int32_t length = 0;
    int32_t count = 0;
    char text[SERVICE_TEXT_BYTES] = {};
};
struct ServiceScreenSize {  // 49
    int32_t rows = 0;
    int32_t columns = 0;
};
struct ServiceGuiLayout {  // 50, filled by its decoder
    int32_t gui_flag = 0;
    int32_t layout_mode = 0;
    int32_t first_color = 0;
    int32_t second_color = 0;
};
struct ServiceGuiText {  // 56, filled by its decoder: six pieces of a 457-byte record
    char piece_1[64] = {};
    char piece_2[201] = {};
    char piece_3[64] = {};
    char piece_4[32] = {};
    char piece_5[64] = {};
    char piece_6[32] = {};
};
struct ServiceGuiSource {  // 57
    int32_t field_10 = 0;
    int32_t field_12 = 0;
    int32_t field_16 = 0;
    uint32_t check_value = 0;
    char text[SERVICE_GUI_SOURCE_BYTES] = {};  // from 27 to the end, a final '~' cut
    // For the handler: the colour of an RGB source (COLORREF), the image-cache file of others.
    uint32_t color = 0;
    char cache_path[SERVICE_FILE_NAME_MAX + 1] = {};
};
struct ServiceGuiImage {  // 58
    int32_t field_10 = 0;
    int32_t field_14 = 0;
    int32_t field_17 = 0;
    int32_t field_21 = 0;
    int32_t field_24 = 0;
    uint32_t check_value = 0;
    char first_text[SERVICE_GUI_NAME_BYTES] = {};     // empty when missing or too long
    char second_text[SERVICE_GUI_IMAGE_BYTES] = {};   // empty when missing or too long
    char cache_path[SERVICE_FILE_NAME_MAX + 1] = {};  // for the handler: the image-cache file
};
struct ServiceViewRecord {  // 60
    int32_t scramble = 0;
    int32_t field_10 = 0;
    int32_t field_14 = 0;
    int32_t length = 0;
    int32_t field_23 = 0;
    int32_t field_27 = 0;
    int32_t field_31 = 0;
    int32_t count = 0;
    char text[SERVICE_VIEW_TEXT_BYTES] = {};
};

// monostate: a service without fields (12, 19, 45), or one whose decoder sent its elements to
// the view itself (51 to 55, 59, 61), or a GUI service without a decoder.
using ServiceFields =
    std::variant<std::monostate, ServiceText, ServiceAddress, ServiceScreenData, ServiceNumber,
                 ServiceClientMode, ServiceCursor, ServiceClock, ServiceSessionOptions,
                 ServiceMenuDefine, ServiceMenuItems, ServiceMenuShow, ServiceLengthText,
                 ServiceScreenDataAt, ServiceRunProgram, ServiceFileOpen, ServiceFileWrite,
                 ServiceFileRead, ServicePspace, ServicePrinterOpen, ServicePrinterData,
                 ServiceScramble, ServiceConfigPush, ServiceNewSession, ServiceCompanion,
                 ServiceSetKey, ServiceVoice, ServiceScreenSize, ServiceGuiLayout, ServiceGuiText,
                 ServiceGuiSource, ServiceGuiImage, ServiceViewRecord>;

// One parsed request. A handler takes its layout with std::get_if<ServiceClock>(&e.fields).
struct ServiceEntry {
    int number = 0;
    ServiceFields fields;
};

// ---- The result that handlers fill for their replies ----

struct ServiceDeviceStatus {  // 19; see the device status reply form
    int32_t a = 0;
    char b[16] = {};
    int32_t c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, i = 0;
    char j[20] = {};
    int32_t k = 0, l = 0, m = 0;
    char n[16] = {};
    int32_t o = 0;  // a character
    char p[28] = {};
    int32_t q = 0;
};
constexpr size_t SERVICE_READ_DATA_BYTES = 1020;
struct ServiceFileReadResult {  // 35
    int32_t count = 0;          // bytes of data
    int32_t flag = 0;           // 1 at the end of the file
    uint8_t data[SERVICE_READ_DATA_BYTES] = {};
};
constexpr size_t SERVICE_COMPANION_TEXT_BYTES = 1016;
struct ServiceCompanionAnswer {  // 44; also filled by the companion's text message
    int32_t status = 0;
    int32_t has_answer = 0;
    int32_t length = 0;  // bytes of text
    char text[SERVICE_COMPANION_TEXT_BYTES] = {};
};
// One process-wide record kept between requests; the handlers of 46 and 47 also get it.
struct ServiceResult {
    ServiceDeviceStatus device_status;  // 19
    int32_t transfer_value = 0;         // 30: printed in ten digits
    ServiceFileReadResult file_read;    // 35
    ServiceCompanionAnswer companion;   // 44
};
