// Service requests from the session server: the parse of one request into a typed entry, the
// dispatch table of handlers, and the result record that handlers fill for their replies.
//
// A request is "?A" + a five-byte head (scramble value from offset 3) + a two-digit service
// number at offset 7 + "~" + fields at fixed offsets. The parser reads every field by position
// within the request's length: a field the request ends before is empty (a text) or 0 (a
// number), a length field larger than what came copies only what came, and every copied text
// ends in a zero; a known service is handled however short its fields. Services 10 to 61 but
// 13, 26 and 43 are known; any other number, and a head too short to hold one, is unknown.
//
// Handlers live in the modules that act on a service; they register here. Until one is
// registered a known service answers status 133, as a service without a handler does.
// Everything here runs on the client thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <variant>

#include "network/host_record.h"

constexpr int SERVICE_FIRST = 10;
constexpr int SERVICE_LAST = 61;
// The host service whose handling holds a host menu on the screen.
constexpr int HOST_SERVICE_MENU = 23;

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
    char name[SERVICE_FILE_NAME_MAX + 1] = {};  // as sent, or its transfer name
    uint32_t check_value = 0;                   // 0 when the request has none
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
ServiceResult& Service_Result();

// ---- Handlers and decoders ----

// A handler acts on its entry and returns the status that the reply carries. The handler of
// 31 may return a window-message number: the reply step posts it to the main frame 100 ms
// after the reply has gone.
using ServiceHandler = int (*)(int service, ServiceEntry& entry, ServiceResult& result);
// Registers the handler of a known service (nullptr puts back the built-in one, or none).
// 0; SERVICE_ERR_UNKNOWN for a number without a row in the parse table; SERVICE_ERR_NO_HANDLER
// for the GUI element services 50 to 55, 59 and 61, which the dispatcher always answers 133.
int Service_Register_Handler(int number, ServiceHandler handler);

// The GUI services 50 to 56, 59 and 61 are decoded at parse time by the GUI element module: a
// decoder reads the request (it may rewrite its bytes in place, within length), hands the
// elements to the view and fills the entry (50 and 56). Like the parse table, it reads a field
// the request ends before as empty or 0. It returns 0, or SERVICE_ERR_MALFORMED for a request
// it cannot read.
using ServiceDecoder = int (*)(int service, char* request, int length, ServiceEntry& entry);
// 0, or SERVICE_ERR_UNKNOWN for any other number.
int Service_Register_Decoder(int number, ServiceDecoder decoder);
// Every handler and decoder back to the built-in state (tests).
void Service_Reset_Handlers();

// ---- Neighbours that are not built yet, reached through this table ----
// Each slot starts with what a client without that module does.
struct ServiceHooks {
    // A host menu is showing (its wait loop holds service requests back).
    std::function<bool()> menu_is_active;
    // A tile command was sent to the server and the tile view shows: service 61 is a change
    // of tiles for the GUI redraw.
    std::function<bool()> tile_view_active;
    // Rewrites the radio statistics report "pkt.ini".
    std::function<void()> write_radio_stats;
    // The image-cache path of a server file name into out (zero-terminated); false when the
    // cache has none.
    std::function<bool(const char* name, char* out, size_t capacity)> image_cache_path;
    // The companion's last answer text for the reply of 46, into out (zero-terminated).
    std::function<void(char* out, size_t capacity)> companion_answer_text;
    // Writes the device MAC into token `token` of a zero-terminated text.
    std::function<void(char* text, size_t capacity, int token)> patch_mac_token;
};
ServiceHooks& Service_Hooks();
void Reset_Service_Hooks();

// ---- Parse and dispatch ----

// Parses request (length bytes, a zero behind them) into entry; *service gets the number
// (0 when none can be read). 0; SERVICE_ERR_UNKNOWN (logged "svcno=%u") for a number outside
// the table; SERVICE_ERR_MALFORMED (logged) for a request that its GUI decoder refused.
// Fields of mode-1 services are descrambled in place. Also does what the table asks of the
// parse itself: the companion requests of 44 and 46, the keyboard flush of 38, the report
// refresh and transfer-name map of 30, and the GUI decoders.
int Service_Parse_Request(char* request, int length, int* service, ServiceEntry* entry);
// The handler's status; 133 for 13, 26, 43, the GUI element services and any number that
// has no handler; 0 without calling the handler for 41 and 42 in demo mode.
int Service_Dispatch(int service, ServiceEntry& entry, ServiceResult& result);
// True for a number with a row in the parse table.
bool Service_Is_Known(int number);

// A two-character position: from a server of version 140 on, "00".."99" are decimal and
// "C8".."FF" are 100..155; before that both characters are decimal ("C8" reads 0).
int Service_Decode_Pos2(const char* two);
// In place: "[hex 7E]" becomes '~', then "[hex 7C]" becomes '|'. The new length.
int Service_Unescape_Text(char* text);

// Image download in progress: 0 none, 1 for service 57, 2 for service 58. While it is set the
// file-transfer open stores the file under its image-cache path.
constexpr int SERVICE_IMAGE_NONE = 0;
constexpr int SERVICE_IMAGE_SOURCE = 1;
constexpr int SERVICE_IMAGE_PICTURE = 2;
int Service_Get_Image_Download();
void Service_Set_Image_Download(int state);
