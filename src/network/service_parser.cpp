#include "network/service_parser.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/neighbours.h"
#include "basecode/session_identity.h"
#include "basecode/wkzlib.h"
#include "basecode/wkzwinapi.h"
#include "display/display_msg.h"
#include "encryption/session_cipher.h"
#include "network/service_loop.h"
#include "network/session_block.h"
#include "network/udp_sockets.h"
#include "platform/file_layer.h"
#include "platform/window_port.h"

namespace {

// Server versions from which a field is sent.
constexpr int Version_Hex_Positions = 140;
constexpr int Version_Session_Switches = 126;
constexpr int Version_Client_Mode_Second = 143;

// The scramble value is the number in the head's bytes 3..6; the service number follows it
// at once, so the read stops at the head's end.
constexpr size_t Scramble_Digits = 4;
constexpr size_t Number_Digits = 9;
constexpr size_t Year_Digits = 4;
constexpr size_t Sub_Kind_Digits = 1;
constexpr size_t Position_Bytes = 2;
constexpr size_t Check_Value_Digits = 8;
constexpr size_t Address_Text_Max = 15;
// Hexadecimal position codes from this value on are positions 100 and up.
constexpr int Hex_Position_Base = 154;
constexpr int Hex_Position_Offset = 100;

constexpr int Cipher_Mode_Max = 2;
constexpr size_t Voice_Flag_After_Length = 25;
constexpr int Companion_Run_Sub_Kind = 2;  // a sub-kind that asks the companion nothing

constexpr const char* Minimise_Switch = "/MINIMIZE";
constexpr const char* Radio_Stats_File = "pkt.ini";
constexpr const char* Adapter_Report_File = "net.cfg";

// Service numbers the parser and dispatcher treat on their own.
enum : int {
    Svc_Print_Text = 10,
    Svc_Address = 11,
    Svc_Clear_Screen = 12,
    Svc_Config_Push = 41,
    Svc_New_Session = 42,
    Svc_Nothing = 45,
    Svc_Gui_Layout = 50,
    Svc_Gui_Text = 56,
    Svc_Gui_Labels = 59,
    Svc_Gui_Tiles = 61,
};

// ---- The request under parse ----

// Reads fields by position within the request's length. A field the request ends before
// reads as what it holds: a number its digits there (0 without), a text its bytes there.
struct Request {
    char* data;
    size_t length;

    bool Has(size_t offset, size_t bytes = 1) const {
        return offset <= length && bytes <= length - offset;
    }
    int Number(size_t offset, size_t digits = Number_Digits) const {
        int value = 0;
        Record_Decimal_At(data, length, offset, digits, &value);  // no digit there reads 0
        return value;
    }
    // A code cut after its first byte reads as that byte alone.
    int Position(size_t offset) const {
        char two[Position_Bytes] = {};
        if (offset < length)
            std::memcpy(two, data + offset, std::min(Position_Bytes, length - offset));
        return Service_Decode_Pos2(two);
    }
    // A check value is read whole or not at all: a cut one reads 0, as none sent.
    uint32_t Hex(size_t offset) const {
        uint32_t value = 0;
        Record_Hex_At(data, length, offset, Check_Value_Digits, &value);
        return value;
    }
    int Byte(size_t offset) const {
        return Has(offset) ? static_cast<unsigned char>(data[offset]) : 0;
    }
    int Scramble() const { return Number(REQUEST_SCRAMBLE_OFFSET, Scramble_Digits); }
    // Up to count bytes from offset: what the request holds and out can take with its zero.
    int32_t Copy(size_t offset, int64_t count, char* out, size_t capacity) const {
        size_t n = 0;
        if (count > 0 && offset < length) {
            n = std::min({static_cast<size_t>(count), length - offset, capacity - 1});
            std::memcpy(out, data + offset, n);
        }
        out[n] = 0;
        return static_cast<int32_t>(n);
    }
    int32_t Copy_Tail(size_t offset, char* out, size_t capacity) const {
        return Copy(offset, static_cast<int64_t>(length) - static_cast<int64_t>(offset), out,
                    capacity);
    }
};

// ---- Handler and decoder tables ----

int Print_Text(int, ServiceEntry& entry, ServiceResult&) {
    if (const auto* f = std::get_if<ServiceText>(&entry.fields)) {
        std::fwrite(f->text, 1, static_cast<size_t>(f->count), stdout);
        std::fflush(stdout);
    }
    return 0;
}

int Ignore_Address(int, ServiceEntry&, ServiceResult&) {
    return SERVICE_STATUS_IGNORED;
}

int Clear_Screen(int, ServiceEntry&, ServiceResult&) {
    Win_Send_Display_Msg(Display_Msg_Clear_Page(0));
    return 0;
}

int Do_Nothing(int, ServiceEntry&, ServiceResult&) {
    return 0;
}

struct Tables {
    // Indexed by service number; a null handler answers 133, a null decoder leaves the entry
    // as the parse table set it.
    ServiceHandler handlers[SERVICE_LAST + 1] = {};
    ServiceDecoder decoders[SERVICE_LAST + 1] = {};
};

ServiceHandler Built_In_Handler(int number) {
    switch (number) {
        case Svc_Print_Text:
            return Print_Text;
        case Svc_Address:
            return Ignore_Address;
        case Svc_Clear_Screen:
            return Clear_Screen;
        case Svc_Nothing:
            return Do_Nothing;
        default:
            return nullptr;
    }
}

Tables Built_In_Tables() {
    Tables t;
    for (int n = 0; n <= SERVICE_LAST; ++n)
        t.handlers[n] = Built_In_Handler(n);
    return t;
}

Tables& Service_Tables() {
    static Tables tables = Built_In_Tables();
    return tables;
}

bool Is_Gui_Element(int number) {
    return (number >= 51 && number <= 55) || number == Svc_Gui_Labels || number == Svc_Gui_Tiles;
}

bool Is_Gui_Decoded(int number) {
    return (number >= Svc_Gui_Layout && number <= Svc_Gui_Text) || number == Svc_Gui_Labels ||
           number == Svc_Gui_Tiles;
}

ServiceHooks Default_Hooks() {
    ServiceHooks h;
    h.menu_is_active = [] { return false; };
    h.tile_view_active = [] { return false; };
    h.write_radio_stats = [] {};
    h.image_cache_path = [](const char*, char*, size_t) { return false; };
    h.companion_answer_text = [](char* out, size_t capacity) {
        if (capacity > 0) out[0] = 0;
    };
    h.patch_mac_token = [](char*, size_t, int) {};
    return h;
}

ServiceHooks& Hooks_Storage() {
    static ServiceHooks hooks = Default_Hooks();
    return hooks;
}

std::atomic<int> g_image_download{SERVICE_IMAGE_NONE};

int Server_Version() {
    return Connect_Get_Server_Version();
}

// The companion requests are served by one instance only.
bool Companion_Instance() {
    return Config_Working()->instance_count == 0 || Instance_Info().index <= 1;
}

void Flush_Key_Mailbox() {
    if (Mailbox* key = Win_Get_Input_Mailboxes().key) Mbx_Flush_Mail_Box(key);
}

// ---- Transfer names ----

struct TransferName {
    const char* file;
    const char* transfer;
};

// Tried in order; the first whole name equal to the server's, ignoring case, wins.
constexpr TransferName Transfer_Names[] = {
    {"Quorvantel.exe", "qv.rft.exe"},
    {"quorvant.ini", "qv.rft.ini"},
    {"wKZcontrol.exe", "qv.rft.ctl"},
    {"quorvantel.xml", "qv.rft.xml"},
    {"qvxmlengine.dll", "qv.rft.xll"},
    {"extkeys.ini", "qv.rft.key"},
    {"locale.ini", "qv.rft.loc"},
    {"servers.ini", "qv.rft.svr"},
    {"scanner.ini", "qv.rft.scn"},
    {"colors.ini", "qv.rft.clr"},
    {"qvrun.ini", "qv.rft.qvr"},
    {"voice.ini", "qv.rft.voc"},
    {"voice_config_vars.xml", "qv.rft.vcf"},
    {"Novapatch.exe", "qv.rft.npe"},
    {"Novapatch.xml", "qv.rft.xml"},
    {"manifest.xml", "qv.rft.mft"},
    {"QVOrvexa.dll", "qv.rft.dll"},
    {"qvosncap.jpeg", "qv.rft.jpeg"},
    {"qvosncap.bmp", "qv.rft.bmp"},
    {"connections.ini", "qv.rft.conn"},
    {"qvnocancel.txt", "qv.rft.nocan"},
    {"qvinstallnoui.txt", "qv.rft.noui"},
};

// Tried after the image cache, in order, the same way; the platform package's name is empty
// on this platform, and an empty name matches nothing.
constexpr TransferName Transfer_Names_After_Cache[] = {
    {"qvvocastrand.dll", "qv.rft.qvp"},
    {"", "qv.rft.cab"},
    {"QVOrvexa_WINCE_ARMV4I.CAB", "qv.rft.qvo"},
    {"QVTalvonique_WINCE_ARMV4i.CAB", "qv.rft.tvq"},
};

template <size_t N>
const char* Find_Transfer_Name(const TransferName (&rows)[N], const char* name) {
    for (const TransferName& row : rows)
        if (row.file[0] != 0 && strcasecmp(name, row.file) == 0) return row.transfer;
    return nullptr;
}

// The reports the server may fetch are brought up to date first; then a file the client
// itself uses is written under its transfer name, and an old file of that name goes.
void Map_Transfer_Name(ServiceFileOpen& f) {
    if (strcasecmp(f.name, Radio_Stats_File) == 0) Service_Hooks().write_radio_stats();
    if (strcasecmp(f.name, Adapter_Report_File) == 0) Net_Read_Adapter();
    if (f.mode == 2) return;

    bool replaced = false;
    if (const char* transfer = Find_Transfer_Name(Transfer_Names, f.name)) {
        std::snprintf(f.name, sizeof(f.name), "%s", transfer);
        replaced = true;
    } else {
        char path[SERVICE_FILE_NAME_MAX + 1] = {};
        const int image = Service_Get_Image_Download();
        if ((image == SERVICE_IMAGE_SOURCE || image == SERVICE_IMAGE_PICTURE) &&
            Service_Hooks().image_cache_path(f.name, path, sizeof(path)) && path[0] != 0 &&
            std::memchr(path, 0, sizeof(path)) != nullptr) {
            std::snprintf(f.name, sizeof(f.name), "%s", path);
            replaced = true;
        } else if (const char* late = Find_Transfer_Name(Transfer_Names_After_Cache, f.name)) {
            std::snprintf(f.name, sizeof(f.name), "%s", late);
            replaced = true;
        } else {
            f.temporary = 1;
        }
    }
    if (replaced && Platform_File_Exists(f.name)) Platform_File_Delete(f.name);
}

// ---- One parse step per row of the table ----

using ParseStep = int (*)(int number, Request& r, ServiceEntry& e);

int Parse_None(int, Request&, ServiceEntry&) {
    return 0;
}

int Parse_Text(int, Request& r, ServiceEntry& e) {
    ServiceText& f = e.fields.emplace<ServiceText>();
    f.count = r.Copy_Tail(REQUEST_FIELDS_OFFSET, f.text, sizeof(f.text));
    return 0;
}

int Parse_Address(int, Request& r, ServiceEntry& e) {
    ServiceAddress& f = e.fields.emplace<ServiceAddress>();
    std::string_view field;
    if (Record_Field_At(r.data, r.length, REQUEST_FIELDS_OFFSET, &field) != 0)
        Record_Tail_At(r.data, r.length, REQUEST_FIELDS_OFFSET, &field);
    char text[Address_Text_Max + 1] = {};
    const size_t n = std::min(field.size(), Address_Text_Max);
    if (n > 0) std::memcpy(text, field.data(), n);  // a head alone has no field at all
    f.address = Net_Ip_From_Text(text);
    return 0;
}

int Parse_Screen_Data(int, Request& r, ServiceEntry& e) {
    ServiceScreenData& f = e.fields.emplace<ServiceScreenData>();
    f.scramble = r.Scramble();
    f.row = r.Position(10);
    f.column = r.Number(13);
    f.length = r.Number(16);
    f.count = r.Copy(21, f.length, f.data, sizeof(f.data));
    return 0;
}

int Parse_Number(int, Request& r, ServiceEntry& e) {
    e.fields.emplace<ServiceNumber>().value = r.Number(10);
    return 0;
}

int Parse_Client_Mode(int, Request& r, ServiceEntry& e) {
    ServiceClientMode& f = e.fields.emplace<ServiceClientMode>();
    f.mode = r.Number(10);
    if (Server_Version() >= Version_Client_Mode_Second) f.second = r.Number(12);
    return 0;
}

int Parse_Cursor(int, Request& r, ServiceEntry& e) {
    ServiceCursor& f = e.fields.emplace<ServiceCursor>();
    f.row = r.Position(10);
    f.column = r.Number(13);
    f.cursor_flag = r.Number(16);
    return 0;
}

int Parse_Clock(int, Request& r, ServiceEntry& e) {
    ServiceClock& f = e.fields.emplace<ServiceClock>();
    f.year = r.Number(10, Year_Digits);
    f.month = r.Number(15);
    f.day = r.Number(18);
    f.hour = r.Number(21);
    f.minute = r.Number(24);
    f.second = r.Number(27);
    return 0;
}

int Parse_Session_Options(int, Request& r, ServiceEntry& e) {
    ServiceSessionOptions& f = e.fields.emplace<ServiceSessionOptions>();
    f.keyboard_timeout = r.Number(10);
    f.backlight_timeout = r.Number(15);
    f.cipher_mode = r.Number(19);
    if (f.cipher_mode > Cipher_Mode_Max) f.cipher_mode = 0;
    if (Server_Version() >= Version_Session_Switches) {
        f.session_indicator = r.Number(21);
        f.client_gui_mode = r.Number(23);
    }
    if (r.length > Voice_Flag_After_Length) f.voice = r.Number(25);
    return 0;
}

int Parse_Menu_Define(int, Request& r, ServiceEntry& e) {
    ServiceMenuDefine& f = e.fields.emplace<ServiceMenuDefine>();
    f.top = r.Number(10);
    f.left = r.Number(13);
    f.bottom = r.Number(16);
    f.right = r.Number(19);
    f.field_22 = r.Number(22);
    f.field_25 = r.Number(25);
    f.length = std::min(r.Number(27), SERVICE_MENU_TITLE_MAX);
    f.count = r.Copy(30, f.length, f.title, sizeof(f.title));
    return 0;
}

int Parse_Menu_Items(int, Request& r, ServiceEntry& e) {
    ServiceMenuItems& f = e.fields.emplace<ServiceMenuItems>();
    f.field_10 = r.Number(10);
    f.field_13 = r.Number(13);
    f.length = std::min(r.Number(16), SERVICE_MENU_ITEMS_MAX);
    f.count = r.Copy(20, f.length, f.text, sizeof(f.text));
    return 0;
}

int Parse_Menu_Show(int, Request& r, ServiceEntry& e) {
    ServiceMenuShow& f = e.fields.emplace<ServiceMenuShow>();
    f.field_10 = r.Number(10);
    f.field_13 = r.Number(13);
    return 0;
}

// 27 has its text at 14, 33 at 13.
int Parse_Length_Text(int number, Request& r, ServiceEntry& e) {
    ServiceLengthText& f = e.fields.emplace<ServiceLengthText>();
    f.length = r.Number(10);
    f.count = r.Copy(number == 27 ? 14 : 13, f.length, f.text, sizeof(f.text));
    return 0;
}

int Parse_Screen_Data_At(int, Request& r, ServiceEntry& e) {
    ServiceScreenDataAt& f = e.fields.emplace<ServiceScreenDataAt>();
    f.scramble = r.Scramble();
    f.row = r.Position(10);
    f.column = r.Number(13);
    f.length = r.Number(16);
    f.count = r.Copy(21, f.length, f.data, sizeof(f.data));
    const size_t after = static_cast<size_t>(f.length) + 22;
    f.second_row = r.Position(after);
    f.second_column = r.Number(after + 3);
    f.flag = r.Number(after + 6);
    return 0;
}

int Parse_Run_Program(int, Request& r, ServiceEntry& e) {
    ServiceRunProgram& f = e.fields.emplace<ServiceRunProgram>();
    f.wait_flag = r.Number(10);
    f.field_12 = r.Number(12);
    f.length = r.Number(14);
    if (f.length >= SERVICE_COMMAND_LENGTH_LIMIT) f.length = SERVICE_COMMAND_LENGTH_LIMIT - 1;
    constexpr size_t command_offset = 17;
    if (f.length == 0) {
        const auto config = Config_Working();
        f.minimise = config->allow_window_resize != 0 && config->full_screen == 0 ? 0 : 1;
        size_t end = r.length;
        if (command_offset < r.length) {
            const char* first = r.data + command_offset;
            for (const char* p = r.data + r.length; p > first; --p)
                if (p[-1] == '~') {
                    end = static_cast<size_t>(p - 1 - r.data);
                    break;
                }
        }
        r.Copy(command_offset, static_cast<int64_t>(end) - static_cast<int64_t>(command_offset),
               f.command, sizeof(f.command));
    } else {
        r.Copy(command_offset, f.length, f.command, sizeof(f.command));
        f.minimise = std::strstr(f.command, Minimise_Switch) != nullptr ? 1 : 0;
    }
    return 0;
}

int Parse_File_Open(int, Request& r, ServiceEntry& e) {
    ServiceFileOpen& f = e.fields.emplace<ServiceFileOpen>();
    f.mode = r.Number(10);
    f.length = r.Number(12);
    r.Copy(15, f.length, f.name, sizeof(f.name));
    const size_t check_end = static_cast<size_t>(f.length) + 24;
    if (r.Has(check_end) && r.data[check_end] == '~')
        f.check_value = r.Hex(static_cast<size_t>(f.length) + 16);
    Map_Transfer_Name(f);
    return 0;
}

int Parse_File_Write(int, Request& r, ServiceEntry& e) {
    ServiceFileWrite& f = e.fields.emplace<ServiceFileWrite>();
    f.length = std::min(r.Number(10), SERVICE_FILE_DATA_MAX);
    f.count = r.Copy(15, f.length, f.data, sizeof(f.data));
    return 0;
}

int Parse_File_Read(int, Request& r, ServiceEntry& e) {
    ServiceFileRead& f = e.fields.emplace<ServiceFileRead>();
    f.field_10 = r.Number(10);
    f.length = std::min(r.Number(15), SERVICE_FILE_READ_MAX);
    return 0;
}

int Parse_Pspace(int, Request& r, ServiceEntry& e) {
    ServicePspace& f = e.fields.emplace<ServicePspace>();
    f.field_10 = r.Number(10);
    f.field_14 = r.Number(14);
    return 0;
}

int Parse_Printer_Open(int, Request& r, ServiceEntry& e) {
    ServicePrinterOpen& f = e.fields.emplace<ServicePrinterOpen>();
    r.Copy(10, SERVICE_PORT_NAME_BYTES, f.port, sizeof(f.port));
    f.baud = std::clamp(r.Number(17), 300, 128000);
    f.data_bits = std::clamp(r.Number(24), 4, 8);
    f.parity = std::clamp(r.Byte(26), static_cast<int>('E'), static_cast<int>('S'));
    f.stop_bits = std::clamp(r.Number(28), 1, 2);
    f.flow = std::clamp(r.Byte(30), static_cast<int>('H'), static_cast<int>('X'));
    f.field_32 = std::clamp(r.Number(32), 0, 255);
    f.field_36 = std::clamp(r.Number(36), 0, 1);
    // Keys typed before the printer opened belong to no screen.
    Flush_Key_Mailbox();
    return 0;
}

int Parse_Printer_Data(int, Request& r, ServiceEntry& e) {
    ServicePrinterData& f = e.fields.emplace<ServicePrinterData>();
    f.length = std::clamp(r.Number(10), 0, SERVICE_PRINT_DATA_MAX);
    f.scramble = r.Scramble();
    f.count = r.Copy(15, f.length, f.data, sizeof(f.data));
    return 0;
}

int Parse_Scramble(int, Request& r, ServiceEntry& e) {
    e.fields.emplace<ServiceScramble>().scramble = r.Scramble();
    return 0;
}

int Parse_Config_Push(int, Request& r, ServiceEntry& e) {
    ServiceConfigPush& f = e.fields.emplace<ServiceConfigPush>();
    f.scramble = r.Scramble();
    f.save_flag = r.Number(10);
    r.Copy(13, SERVICE_STAMP_BYTES, f.stamp, sizeof(f.stamp));
    f.length = std::min(r.Number(28), SERVICE_CONFIG_TEXT_MAX);
    f.count = r.Copy(32, f.length, f.text, sizeof(f.text));
    return 0;
}

int Parse_New_Session(int, Request& r, ServiceEntry& e) {
    ServiceNewSession& f = e.fields.emplace<ServiceNewSession>();
    f.character = r.Byte(10);
    r.Copy(12, SERVICE_SESSION_TEXT_BYTES, f.text_12, sizeof(f.text_12));
    r.Copy(18, SERVICE_SESSION_TEXT_BYTES, f.text_18, sizeof(f.text_18));
    return 0;
}

// The companion answers through the main window; its result starts empty.
int Parse_Companion(int, Request& r, ServiceEntry& e) {
    ServiceCompanion& f = e.fields.emplace<ServiceCompanion>();
    f.sub_kind = r.Number(10, Sub_Kind_Digits);
    f.kind = r.Byte(12);
    if (f.sub_kind == Companion_Run_Sub_Kind) return 0;
    f.field_14 = r.Number(14);
    f.field_17 = r.Number(17);
    if (!Companion_Instance()) return 0;
    ServiceCompanionAnswer& answer = Service_Result().companion;
    answer.status = 0;
    answer.has_answer = 0;
    const uint32_t packed = (static_cast<uint32_t>(f.field_17) << 8) |
                            (static_cast<uint32_t>(f.field_14 - 1) << 16) |
                            static_cast<uint32_t>(f.sub_kind);
    Send_To_Frame(UWM_QVOH_WSDL_REQUEST, static_cast<WPARAM>(f.kind),
                  static_cast<LPARAM>(static_cast<int32_t>(packed)));
    return 0;
}

int Parse_Companion_Run(int, Request& r, ServiceEntry& e) {
    ServiceNumber& f = e.fields.emplace<ServiceNumber>();
    f.value = r.Number(10);
    if (!Companion_Instance()) return 0;
    Send_To_Frame(UWM_QVOH_RESET_RESULT);
    Post_To_Frame(UWM_QVOH_RUN_NOVAPATCH, static_cast<WPARAM>(f.value), 0);
    return 0;
}

int Parse_Set_Key(int, Request& r, ServiceEntry& e) {
    ServiceSetKey& f = e.fields.emplace<ServiceSetKey>();
    if (r.length <= REQUEST_FIELDS_OFFSET) return 0;
    size_t n = r.length - REQUEST_FIELDS_OFFSET;
    if (r.data[r.length - 1] == '~') --n;
    f.length = r.Copy(REQUEST_FIELDS_OFFSET, static_cast<int64_t>(n), f.key, sizeof(f.key));
    return 0;
}

int Parse_Voice(int, Request& r, ServiceEntry& e) {
    ServiceVoice& f = e.fields.emplace<ServiceVoice>();
    f.scramble = r.Scramble();
    f.function = r.Number(10);
    f.length = r.Number(12);
    f.count = r.Copy(16, f.length, f.text, sizeof(f.text));
    return 0;
}

int Parse_Screen_Size(int, Request& r, ServiceEntry& e) {
    ServiceScreenSize& f = e.fields.emplace<ServiceScreenSize>();
    f.rows = r.Number(10);
    f.columns = r.Number(13);
    return 0;
}

int Parse_Gui(int number, Request& r, ServiceEntry& e) {
    if (number == Svc_Gui_Layout) e.fields.emplace<ServiceGuiLayout>();
    if (number == Svc_Gui_Text) e.fields.emplace<ServiceGuiText>();
    ServiceDecoder decoder = Service_Tables().decoders[number];
    if (decoder == nullptr) return 0;
    return decoder(number, r.data, static_cast<int>(r.length), e);
}

// In cipher mode 1 the fields from offset 10 travel scrambled, all but a closing '~'.
void Descramble_Fields(Request& r) {
    const int position = r.Scramble();
    if (r.length <= REQUEST_FIELDS_OFFSET) return;
    size_t n = r.length - REQUEST_FIELDS_OFFSET;
    if (r.data[r.length - 1] == '~') --n;
    if (n > 0) Crypt_Xor_Decode(r.data + REQUEST_FIELDS_OFFSET, n, position);
}

int Parse_Gui_Source(int, Request& r, ServiceEntry& e) {
    ServiceGuiSource& f = e.fields.emplace<ServiceGuiSource>();
    Descramble_Fields(r);
    f.field_10 = r.Number(10);
    f.field_12 = r.Number(12);
    f.field_16 = r.Number(16);
    f.check_value = r.Hex(18);
    size_t end = r.length;
    if (end > 27 && r.data[end - 1] == '~') --end;
    if (end > 27) r.Copy(27, static_cast<int64_t>(end - 27), f.text, sizeof(f.text));
    return 0;
}

// The text from *position up to the next '~' (or the end), unescaped into out when it is
// 1 to SERVICE_GUI_TEXT_PIECE_MAX bytes and shorter than out afterwards; moves past the '~'.
void Take_Gui_Piece(const Request& r, size_t* position, char* out, size_t capacity) {
    if (*position >= r.length) return;
    const char* start = r.data + *position;
    const void* tilde = std::memchr(start, '~', r.length - *position);
    const size_t n = tilde != nullptr ? static_cast<size_t>(static_cast<const char*>(tilde) - start)
                                      : r.length - *position;
    *position += n + 1;
    if (n == 0 || n > SERVICE_GUI_TEXT_PIECE_MAX) return;
    char piece[SERVICE_GUI_TEXT_PIECE_MAX + 1];
    std::memcpy(piece, start, n);
    piece[n] = 0;
    const int kept = Service_Unescape_Text(piece);
    if (kept >= 0 && static_cast<size_t>(kept) < capacity) std::memcpy(out, piece, kept + 1);
}

int Parse_Gui_Image(int, Request& r, ServiceEntry& e) {
    ServiceGuiImage& f = e.fields.emplace<ServiceGuiImage>();
    Descramble_Fields(r);
    f.field_10 = r.Number(10);
    f.field_14 = r.Number(14);
    f.field_17 = r.Number(17);
    f.field_21 = r.Number(21);
    f.field_24 = r.Number(24);
    f.check_value = r.Hex(26);
    size_t position = 35;
    Take_Gui_Piece(r, &position, f.first_text, sizeof(f.first_text));
    Take_Gui_Piece(r, &position, f.second_text, sizeof(f.second_text));
    return 0;
}

int Parse_View_Record(int, Request& r, ServiceEntry& e) {
    ServiceViewRecord& f = e.fields.emplace<ServiceViewRecord>();
    f.scramble = r.Scramble();
    f.field_10 = r.Number(10);
    f.field_14 = r.Number(14);
    f.length = r.Number(18);
    f.field_23 = r.Number(23);
    f.field_27 = r.Number(27);
    f.field_31 = r.Number(31);
    f.count = r.Copy(33, f.length, f.text, sizeof(f.text));
    return 0;
}

struct ParseRow {
    int number;
    ParseStep parse;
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
    {44, Parse_Companion},
    {45, Parse_None},
    {46, Parse_Companion_Run},
    {47, Parse_Set_Key},
    {48, Parse_Voice},
    {49, Parse_Screen_Size},
    {50, Parse_Gui},
    {51, Parse_Gui},
    {52, Parse_Gui},
    {53, Parse_Gui},
    {54, Parse_Gui},
    {55, Parse_Gui},
    {56, Parse_Gui},
    {57, Parse_Gui_Source},
    {58, Parse_Gui_Image},
    {59, Parse_Gui},
    {60, Parse_View_Record},
    {61, Parse_Gui},
};

constexpr bool Parse_Table_Is_Complete() {
    int expected = SERVICE_FIRST;
    for (const ParseRow& row : Parse_Table) {
        while (expected == 13 || expected == 26 || expected == 43)
            ++expected;
        if (row.number != expected) return false;
        ++expected;
    }
    return expected == SERVICE_LAST + 1;
}
static_assert(Parse_Table_Is_Complete());

const ParseRow* Find_Row(int number) {
    for (const ParseRow& row : Parse_Table)
        if (row.number == number) return &row;
    return nullptr;
}

}  // namespace

ServiceResult& Service_Result() {
    static ServiceResult result;
    return result;
}

ServiceHooks& Service_Hooks() {
    return Hooks_Storage();
}

void Reset_Service_Hooks() {
    Hooks_Storage() = Default_Hooks();
}

int Service_Register_Handler(int number, ServiceHandler handler) {
    if (!Service_Is_Known(number)) return SERVICE_ERR_UNKNOWN;
    if (Is_Gui_Element(number)) return SERVICE_ERR_NO_HANDLER;
    Service_Tables().handlers[number] = handler != nullptr ? handler : Built_In_Handler(number);
    return 0;
}

int Service_Register_Decoder(int number, ServiceDecoder decoder) {
    if (!Is_Gui_Decoded(number)) return SERVICE_ERR_UNKNOWN;
    Service_Tables().decoders[number] = decoder;
    return 0;
}

void Service_Reset_Handlers() {
    Service_Tables() = Built_In_Tables();
}

bool Service_Is_Known(int number) {
    return Find_Row(number) != nullptr;
}

int Service_Decode_Pos2(const char* two) {
    if (two == nullptr) return 0;
    int decimal = 0;
    Record_Decimal_At(two, Position_Bytes, 0, Position_Bytes, &decimal);
    if (Server_Version() < Version_Hex_Positions) return decimal;
    int hex = 0;
    for (size_t i = 0; i < Position_Bytes; ++i) {
        const char c = two[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) break;
        hex = hex * 16 + digit;
    }
    return hex < Hex_Position_Base ? decimal : hex - Hex_Position_Offset;
}

int Service_Unescape_Text(char* text) {
    if (text == nullptr) return 0;
    const size_t capacity = std::strlen(text) + 1;
    Str_Replace_All(text, capacity, "[hex 7E]", "~");
    Str_Replace_All(text, capacity, "[hex 7C]", "|");
    return static_cast<int>(std::strlen(text));
}

int Service_Get_Image_Download() {
    return g_image_download.load();
}

void Service_Set_Image_Download(int state) {
    g_image_download.store(state);
}

int Service_Parse_Request(char* request, int length, int* service, ServiceEntry* entry) {
    if (service != nullptr) *service = 0;
    if (request == nullptr || length < 0 || entry == nullptr || service == nullptr)
        return SERVICE_ERR_MALFORMED;
    entry->number = 0;
    entry->fields.emplace<std::monostate>();

    const auto size = static_cast<size_t>(length);
    int number = 0;
    Record_Decimal_At(request, size, REQUEST_SERVICE_OFFSET, REQUEST_SERVICE_DIGITS, &number);
    *service = number;
    const ParseRow* row = Find_Row(number);
    if (row == nullptr) {
        LOG_ERROR("svcno=%u\n", static_cast<unsigned>(number));
        return SERVICE_ERR_UNKNOWN;
    }
    entry->number = number;
    Request r{request, size};
    // A known number has its two digits, so the head a reply repeats is all there.
    // Only a GUI decoder refuses a request; the table reads what came.
    if (row->parse(number, r, *entry) != 0) {
        LOG_ERROR("svcno=%u: malformed request, len=%d\n", static_cast<unsigned>(number), length);
        return SERVICE_ERR_MALFORMED;
    }
    return 0;
}

int Service_Dispatch(int service, ServiceEntry& entry, ServiceResult& result) {
    if (!Service_Is_Known(service) || Is_Gui_Element(service)) return SERVICE_ERR_NO_HANDLER;
    if ((service == Svc_Config_Push || service == Svc_New_Session) &&
        Config_Working()->demo_mode != 0)
        return 0;
    const ServiceHandler handler = Service_Tables().handlers[service];
    if (handler == nullptr) return SERVICE_ERR_NO_HANDLER;
    return handler(service, entry, result);
}
