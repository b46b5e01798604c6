/*
 * Turns the raw bytes of one server request into a typed ServiceEntry. Service_Parse_Request reads
 * the service number from the head, looks up its row in Parse_Table and runs that row's step,
 * which puts its own record into entry.fields and fills it through a ServiceFieldReader, mostly
 * from fixed offsets. Some steps also depend on the server version or the working configuration,
 * and opening a printer flushes the typed keys while parsing. The service loop dispatches the
 * filled entry only when the parse returns 0.
 */
#include "network/service_parser.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "basecode/config_load.h"
#include "basecode/logger.h"
#include "basecode/session_identity.h"
#include "basecode/wkzwinapi.h"
#include "network/service_companion.h"
#include "network/service_field_reader.h"
#include "network/service_gui_elements.h"
#include "network/service_transfer_names.h"
#include "network/udp_sockets.h"

namespace {

// Server versions from which a field is sent.
constexpr int Version_Session_Switches = 126;
constexpr int Version_Client_Mode_Second = 143;

// The clock's fields are as wide as the server writes them: the year four digits, the rest two.
constexpr size_t Year_Digits = 4;
constexpr size_t Clock_Field_Digits = 2;
constexpr size_t Address_Text_Max = 15;
constexpr int Cipher_Mode_Max = 2;
// Offsets count from 0, so the byte at 25 exists only in a request longer than 25 bytes.
constexpr size_t Voice_Flag_After_Length = 25;

// ---- One parse step per row of the table ----

int Parse_None(int, ServiceFieldReader&, ServiceEntry&) {
    // Nothing is read: entry.fields stays the std::monostate that Service_Parse_Request put there.
    return 0;
}

int Parse_Text(int, ServiceFieldReader& r, ServiceEntry& e) {
    // emplace builds a fresh record, here and in the steps below, so a field that is not read
    // keeps its initial value and nothing from the request before.
    ServiceText& f = e.fields.emplace<ServiceText>();
    f.count = r.Copy_Tail(REQUEST_FIELDS_OFFSET, f.text, sizeof(f.text));
    return 0;
}

int Parse_Address(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceAddress& f = e.fields.emplace<ServiceAddress>();
    std::string_view field;
    // When the address cannot be read as a field, whatever follows the head is taken instead.
    if (Record_Field_At(r.data, r.length, REQUEST_FIELDS_OFFSET, &field) != 0)
        Record_Tail_At(r.data, r.length, REQUEST_FIELDS_OFFSET, &field);
    // The array starts zeroed and is one byte longer than the most that is copied, so the text is
    // terminated even when the field is empty or cut.
    char text[Address_Text_Max + 1] = {};
    const size_t n = std::min(field.size(), Address_Text_Max);
    if (n > 0) std::memcpy(text, field.data(), n);  // a head alone has no field at all
    f.address = Net_Ip_From_Text(text);
    return 0;
}

int Parse_Screen_Data(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceScreenData& f = e.fields.emplace<ServiceScreenData>();
    f.scramble = r.Scramble();
    f.row = r.Position(10);
    f.column = r.Number(13);
    f.length = r.Number(16);
    // length is what the server announced and count is what Copy reports, so the two can differ
    // when the request is short or the text too long for data.
    f.count = r.Copy(21, f.length, f.data, sizeof(f.data));
    return 0;
}

int Parse_Number(int, ServiceFieldReader& r, ServiceEntry& e) {
    e.fields.emplace<ServiceNumber>().value = r.Number(10);
    return 0;
}

int Parse_Client_Mode(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceClientMode& f = e.fields.emplace<ServiceClientMode>();
    f.mode = r.Number(10);
    // An older server does not send this field; second then keeps its initial value.
    if (Connect_Get_Server_Version() >= Version_Client_Mode_Second) f.second = r.Number(12);
    return 0;
}

int Parse_Cursor(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceCursor& f = e.fields.emplace<ServiceCursor>();
    f.row = r.Position(10);
    f.column = r.Number(13);
    f.cursor_flag = r.Number(16);
    return 0;
}

int Parse_Clock(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceClock& f = e.fields.emplace<ServiceClock>();
    // The widths are given so that each number ends after its own digits: the year takes 10 to 13,
    // the month 15 and 16, the day 18 and 19. The separator bytes between them are not looked at.
    f.year = r.Number(10, Year_Digits);
    f.month = r.Number(15, Clock_Field_Digits);
    f.day = r.Number(18, Clock_Field_Digits);
    f.hour = r.Number(21, Clock_Field_Digits);
    f.minute = r.Number(24, Clock_Field_Digits);
    f.second = r.Number(27, Clock_Field_Digits);
    return 0;
}

int Parse_Session_Options(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceSessionOptions& f = e.fields.emplace<ServiceSessionOptions>();
    f.keyboard_timeout = r.Number(10);
    f.backlight_timeout = r.Number(15);
    f.cipher_mode = r.Number(19);
    // A mode above the maximum falls back to 0 and not to the nearest valid one: 2 stays 2, but 3
    // becomes 0.
    if (f.cipher_mode > Cipher_Mode_Max) f.cipher_mode = 0;
    if (Connect_Get_Server_Version() >= Version_Session_Switches) {
        f.session_indicator = r.Number(21);
        f.client_gui_mode = r.Number(23);
    }
    // This flag goes by the request's length and not by the server version, unlike the two
    // switches above.
    if (r.length > Voice_Flag_After_Length) f.voice = r.Number(25);
    return 0;
}

int Parse_Menu_Define(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceMenuDefine& f = e.fields.emplace<ServiceMenuDefine>();
    f.top = r.Number(10);
    f.left = r.Number(13);
    f.bottom = r.Number(16);
    f.right = r.Number(19);
    f.field_22 = r.Number(22);
    f.field_25 = r.Number(25);
    // The announced length is cut before the copy, so length holds the limited value and not the
    // server's own.
    f.length = std::min(r.Number(27), SERVICE_MENU_TITLE_MAX);
    f.count = r.Copy(30, f.length, f.title, sizeof(f.title));
    return 0;
}

int Parse_Menu_Items(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceMenuItems& f = e.fields.emplace<ServiceMenuItems>();
    f.field_10 = r.Number(10);
    f.field_13 = r.Number(13);
    f.length = std::min(r.Number(16), SERVICE_MENU_ITEMS_MAX);
    f.count = r.Copy(20, f.length, f.text, sizeof(f.text));
    return 0;
}

int Parse_Menu_Show(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceMenuShow& f = e.fields.emplace<ServiceMenuShow>();
    f.field_10 = r.Number(10);
    f.field_13 = r.Number(13);
    return 0;
}

// 27 has its text at 14, 33 at 13.
int Parse_Length_Text(int number, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceLengthText& f = e.fields.emplace<ServiceLengthText>();
    f.length = r.Number(10);
    f.count = r.Copy(number == 27 ? 14 : 13, f.length, f.text, sizeof(f.text));
    return 0;
}

int Parse_Screen_Data_At(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceScreenDataAt& f = e.fields.emplace<ServiceScreenDataAt>();
    f.scramble = r.Scramble();
    f.row = r.Position(10);
    f.column = r.Number(13);
    f.length = r.Number(16);
    f.count = r.Copy(21, f.length, f.data, sizeof(f.data));
    // The fields behind the data move with its length. With length 5 the data takes 21 to 25 and
    // its mark 26, so after is 27: the second row is read at 27, the second column at 30 and the
    // flag at 33.
    const size_t after = static_cast<size_t>(f.length) + 22;
    f.second_row = r.Position(after);
    f.second_column = r.Number(after + 3);
    f.flag = r.Number(after + 6);
    return 0;
}

int Parse_Run_Program(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceRunProgram& f = e.fields.emplace<ServiceRunProgram>();
    f.wait_flag = r.Number(10);
    f.field_12 = r.Number(12);
    f.length = r.Number(14);
    if (f.length >= SERVICE_COMMAND_LENGTH_LIMIT) f.length = SERVICE_COMMAND_LENGTH_LIMIT - 1;
    constexpr size_t command_offset = 17;
    // A length of 0 means that the command runs to the end of the request, and the window settings
    // decide about minimising. With a length given, the command text itself decides.
    if (f.length == 0) {
        const auto config = Config_Working();
        // This is 0 only when resizing is allowed and the client is not full screen; any other
        // combination gives 1.
        f.minimise = config->allow_window_resize != 0 && config->full_screen == 0 ? 0 : 1;
        size_t end = r.length;
        if (command_offset < r.length) {
            const char* first = r.data + command_offset;
            // The search runs backwards so that a '~' inside the command stays part of it and only
            // the last one ends it. In a request of 25 bytes whose last byte is the mark, end is
            // 24 and the command takes the 7 bytes from 17 to 23. Without a mark it runs to the
            // request's end.
            for (const char* p = r.data + r.length; p > first; --p)
                if (p[-1] == '~') {
                    end = static_cast<size_t>(p - 1 - r.data);
                    break;
                }
        }
        // The subtraction is signed because a request may end before the command starts: 15 bytes
        // give -2, where size_t would wrap to a huge count.
        r.Copy(command_offset, static_cast<int64_t>(end) - static_cast<int64_t>(command_offset),
               f.command, sizeof(f.command));
    } else {
        r.Copy(command_offset, f.length, f.command, sizeof(f.command));
        // The switch is searched for in the copied command, so one that was cut off does not
        // count.
        f.minimise = std::strstr(f.command, SERVICE_MINIMISE_SWITCH) != nullptr ? 1 : 0;
    }
    return 0;
}

int Parse_File_Open(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceFileOpen& f = e.fields.emplace<ServiceFileOpen>();
    f.mode = r.Number(10);
    f.length = r.Number(12);
    f.count = r.Copy(15, f.length, f.name, sizeof(f.name));
    // The check value is optional and is read only when its closing mark stands where expected.
    // For a name of 8 bytes the name takes 15 to 22, its mark 23, the value 24 to 31 and the
    // closing mark 32. Otherwise check_value keeps its initial value.
    const size_t check_end = static_cast<size_t>(f.length) + 24;
    if (r.Has(check_end) && r.data[check_end] == '~')
        f.check_value = r.Hex(static_cast<size_t>(f.length) + 16);
    // A name with a zero in it is refused by the open: it must not touch a file first.
    if (std::memchr(f.name, 0, static_cast<size_t>(f.count)) == nullptr)
        Service_Map_Transfer_Name(f);
    return 0;
}

int Parse_File_Write(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceFileWrite& f = e.fields.emplace<ServiceFileWrite>();
    f.length = std::min(r.Number(10), SERVICE_FILE_DATA_MAX);
    f.count = r.Copy(15, f.length, f.data, sizeof(f.data));
    return 0;
}

int Parse_File_Read(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceFileRead& f = e.fields.emplace<ServiceFileRead>();
    f.field_10 = r.Number(10);
    // The offset takes four digits; a longer one pushes the length on to after its '~'.
    size_t length_at = 15;
    // With five offset digits at 10 to 14 the mark is at 15 and the length is read at 16. If no
    // mark follows, the search stops at the request's end, so it never reads past the data.
    while (length_at < r.length && r.data[length_at - 1] != '~')
        ++length_at;
    f.length = std::min(r.Number(length_at), SERVICE_FILE_READ_MAX);
    return 0;
}

int Parse_Pspace(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServicePspace& f = e.fields.emplace<ServicePspace>();
    f.field_10 = r.Number(10);
    f.field_14 = r.Number(14);
    return 0;
}

// The parameters are forced into range instead of being refused, so the step returns 0 whatever
// was sent. The key flush happens during parsing, before the service loop checks for an echo test,
// so it takes place even if the request is then dropped.
int Parse_Printer_Open(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServicePrinterOpen& f = e.fields.emplace<ServicePrinterOpen>();
    r.Copy(10, SERVICE_PORT_NAME_BYTES, f.port, sizeof(f.port));
    // A baud rate of 0 becomes 300, and 9 data bits become 8.
    f.baud = std::clamp(r.Number(17), 300, 128000);
    f.data_bits = std::clamp(r.Number(24), 4, 8);
    // Parity and flow are kept as character codes and only bounded by their lowest and highest
    // letter: an 'A' for parity becomes 'E'.
    f.parity = std::clamp(r.Byte(26), static_cast<int>('E'), static_cast<int>('S'));
    f.stop_bits = std::clamp(r.Number(28), 1, 2);
    f.flow = std::clamp(r.Byte(30), static_cast<int>('H'), static_cast<int>('X'));
    f.field_32 = std::clamp(r.Number(32), 0, 255);
    f.field_36 = std::clamp(r.Number(36), 0, 1);
    // Keys typed before the printer opened belong to no screen.
    Win_Flush_Keys();
    return 0;
}

int Parse_Printer_Data(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServicePrinterData& f = e.fields.emplace<ServicePrinterData>();
    f.length = std::clamp(r.Number(10), 0, SERVICE_PRINT_DATA_MAX);
    f.scramble = r.Scramble();
    f.count = r.Copy(15, f.length, f.data, sizeof(f.data));
    return 0;
}

int Parse_Scramble(int, ServiceFieldReader& r, ServiceEntry& e) {
    e.fields.emplace<ServiceScramble>().scramble = r.Scramble();
    return 0;
}

int Parse_Config_Push(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceConfigPush& f = e.fields.emplace<ServiceConfigPush>();
    f.scramble = r.Scramble();
    f.save_flag = r.Number(10);
    // The stamp has no length field; its fixed width puts the text length at 28.
    r.Copy(13, SERVICE_STAMP_BYTES, f.stamp, sizeof(f.stamp));
    f.length = std::min(r.Number(28), SERVICE_CONFIG_TEXT_MAX);
    f.count = r.Copy(32, f.length, f.text, sizeof(f.text));
    return 0;
}

int Parse_New_Session(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceNewSession& f = e.fields.emplace<ServiceNewSession>();
    f.character = r.Byte(10);
    // Both texts have a fixed width and no length field of their own, so their offsets do not
    // move.
    r.Copy(12, SERVICE_SESSION_TEXT_BYTES, f.text_12, sizeof(f.text_12));
    r.Copy(18, SERVICE_SESSION_TEXT_BYTES, f.text_18, sizeof(f.text_18));
    return 0;
}

int Parse_Set_Key(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceSetKey& f = e.fields.emplace<ServiceSetKey>();
    // Without this check the subtraction below would wrap for a request that ends with its head.
    // The key then stays empty.
    if (r.length <= REQUEST_FIELDS_OFFSET) return 0;
    size_t n = r.length - REQUEST_FIELDS_OFFSET;
    // The key has no length field, so its size comes from the request's. Only one closing mark is
    // dropped; a '~' before it belongs to the key.
    if (r.data[r.length - 1] == '~') --n;
    f.length = r.Copy(REQUEST_FIELDS_OFFSET, static_cast<int64_t>(n), f.key, sizeof(f.key));
    return 0;
}

int Parse_Voice(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceVoice& f = e.fields.emplace<ServiceVoice>();
    f.scramble = r.Scramble();
    f.function = r.Number(10);
    f.length = r.Number(12);
    f.count = r.Copy(16, f.length, f.text, sizeof(f.text));
    return 0;
}

int Parse_Screen_Size(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceScreenSize& f = e.fields.emplace<ServiceScreenSize>();
    f.rows = r.Number(10);
    f.columns = r.Number(13);
    return 0;
}

// The number is also handed to the step, so that one function can serve several rows, as
// Parse_Length_Text does for 27 and 33.
struct ParseRow {
    int number;
    ServiceParseStep parse;
};

// One row per known service in ascending order: 10 to 61 but 13, 26 and 43.
constexpr ParseRow Parse_Table[] = {
    {10, Parse_Text},
    {11, Parse_Address},
    {12, Parse_None},
    {14, Parse_Screen_Data},
    {15, Parse_Number},
    {16, Parse_Client_Mode},
    {17, Parse_Cursor},
    {18, Parse_Clock},
    {19, Parse_None},
    {20, Parse_Session_Options},
    {21, Parse_Menu_Define},
    {22, Parse_Menu_Items},
    {23, Parse_Menu_Show},
    {24, Parse_Number},
    {25, Parse_Number},
    {27, Parse_Length_Text},
    {28, Parse_Screen_Data_At},
    {29, Parse_Run_Program},
    {30, Parse_File_Open},
    {31, Parse_Number},
    {32, Parse_File_Write},
    {33, Parse_Length_Text},
    {34, Parse_Text},
    {35, Parse_File_Read},
    {36, Parse_Clock},
    {37, Parse_Pspace},
    {38, Parse_Printer_Open},
    {39, Parse_Printer_Data},
    {40, Parse_Scramble},
    {41, Parse_Config_Push},
    {42, Parse_New_Session},
    {44, Service_Parse_Companion},
    {45, Parse_None},
    {46, Service_Parse_Companion_Run},
    {47, Parse_Set_Key},
    {48, Parse_Voice},
    {49, Parse_Screen_Size},
    {50, Service_Parse_Gui},
    {51, Service_Parse_Gui},
    {52, Service_Parse_Gui},
    {53, Service_Parse_Gui},
    {54, Service_Parse_Gui},
    {55, Service_Parse_Gui},
    {56, Service_Parse_Gui},
    {57, Service_Parse_Gui_Source},
    {58, Service_Parse_Gui_Image},
    {59, Service_Parse_Gui},
    {60, Service_Parse_View_Record},
    {61, Service_Parse_Gui},
};

// Walks the table beside a counter that jumps over the numbers without a service. A missing,
// repeated or misplaced row makes the two differ: without row 27, the counter stands at 27 when
// row 28 comes. The final comparison catches rows missing at the end.
constexpr bool Parse_Table_Is_Complete() {
    int expected = SERVICE_FIRST;
    for (const ParseRow& row : Parse_Table) {
        // A new row for one of these numbers needs its exception removed here as well, or the
        // build stops.
        while (expected == 13 || expected == 26 || expected == 43)
            ++expected;
        if (row.number != expected) return false;
        ++expected;
    }
    return expected == SERVICE_LAST + 1;
}
// Checked at compile time, so a faulty table never reaches a running client.
static_assert(Parse_Table_Is_Complete());

// Compares row by row, so the lookup itself does not rely on the table's order. The pointer leads
// into the constant table and stays valid.
const ParseRow* Find_Row(int number) {
    for (const ParseRow& row : Parse_Table)
        if (row.number == number) return &row;
    return nullptr;
}

}  // namespace

// Asks the same table as the parser, so the two cannot disagree about which services exist.
bool Service_Is_Known(int number) {
    return Find_Row(number) != nullptr;
}

// Returns 0 with the entry filled, SERVICE_ERR_UNKNOWN when the number has no row, or
// SERVICE_ERR_MALFORMED for unusable arguments or a step that refuses. The service loop answers
// both errors with Service_Reply_Unknown. It copies the request beforehand, because the reply is
// built from that copy.
int Service_Parse_Request(char* request, int length, int* service, ServiceEntry* entry) {
    if (service != nullptr) *service = 0;
    if (request == nullptr || length < 0 || entry == nullptr || service == nullptr)
        return SERVICE_ERR_MALFORMED;
    // The service loop uses one entry for a whole run of requests, so the last one's number and
    // record are cleared before anything can fail.
    entry->number = 0;
    entry->fields.emplace<std::monostate>();

    const auto size = static_cast<size_t>(length);
    int number = 0;
    // The result starts at 0, which has no row, so a number left at 0 ends as unknown.
    Record_Decimal_At(request, size, REQUEST_SERVICE_OFFSET, REQUEST_SERVICE_DIGITS, &number);
    *service = number;
    const ParseRow* row = Find_Row(number);
    if (row == nullptr) {
        LOG_ERROR("svcno=%u\n", static_cast<unsigned>(number));
        // The caller still gets the number that was read through service, while entry->number
        // stays 0.
        return SERVICE_ERR_UNKNOWN;
    }
    // Set before the step runs, so the number stays in the entry even when the step refuses the
    // request.
    entry->number = number;
    ServiceFieldReader r{request, size};
    // A known number has its two digits, so the head a reply repeats is all there.
    // Only a GUI decoder refuses a request; the table reads what came.
    if (row->parse(number, r, *entry) != 0) {
        LOG_ERROR("svcno=%u: malformed request, len=%d\n", static_cast<unsigned>(number), length);
        return SERVICE_ERR_MALFORMED;
    }
    return 0;
}
