// One service request as the service loop takes it: the payload goes into the session's packet
// transport as one data packet under the session's cipher, and one pass of the loop parses it,
// dispatches it and sends its reply, which a recording sink takes in place of the socket.
//
// The handlers are either the engine's own, registered as device start registers them, or a
// stand-in that serves every service and checks what the parse gave it. The engine's handlers
// act in a private home (put back as it was before every input), with the recording system
// actions and a window side that takes every message and drops it. A handler that waits for
// the user finds the input's keys queued, then an Escape, which ends every such wait; a wait
// the keys leave open ends on the stop request once the input has slept a minute of the fake
// clock, as closing the program ends it.
//
// Input: a 14-byte set-up, the result bytes, then the payload.
//   byte 0       bits 0-1: cipher mode (3 reads as 0); bit 2: in mode 2 the payload is
//                enciphered here first (else it goes in as the wire bytes); bit 3: the engine's
//                handlers (else the stand-in serves every service); bit 4: the client is not
//                connected; bit 5: the reliable layer is on; bit 6: an image download is
//                pending; bit 7: the tile view shows
//   byte 1       server version, mod 161
//   bytes 2-5    key seed (int32, little-endian); byte 6: key length (int8)
//   bytes 7-10   the stand-in's status (int32, little-endian)
//   bytes 11-12  where the stand-in's result bytes go in the result record (uint16,
//                little-endian, mod the record's size)
//   byte 13      how many result bytes follow, then those bytes
//   the rest     the payload, cut to what one datagram carries
// With the engine's handlers, bytes 7-12 are three offsets into the payload (uint16,
// little-endian; 0 or past the end: none) where it is cut into requests of their own, each
// one datagram, and the result bytes are the keys, two to a key (character, virtual key).
// Bytes 2 and 3 (the key seed's low bytes) then also set up the printer through the settings
// file, whose load checks them as the engine's: byte 2 mod 9 is printer_type; byte 3 bit 0
// chk_prn_status, bit 1 prn_adjust_stack, bits 2-3 prn_reprint, bit 4 a scanner that is no
// keyboard wedge (scanner_as_wedge 0), bit 5 the printers on COM1 and COM2 answer "out of
// paper", bits 6-7 prn_io_size (0, 16, 1024 or 2000).
//
// The printer is created once, as the main frame creates it. COM1 and COM2 are printers on
// ptys the target made; every other COM name is a device that does not exist, so no input
// reaches a real port. The printer's TCP jobs find the network not started.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "basecode/session_identity.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzwinapi.h"
#include "display/display_msg.h"
#include "display/gui_items.h"
#include "encryption/session_cipher.h"
#include "engine/client_thread.h"
#include "engine/device.h"
#include "engine/engine_links.h"
#include "engine/host_menus.h"
#include "fuzz/fuzz_support.h"
#include "network/host_record.h"
#include "network/net_pump.h"
#include "network/packet_transport.h"
#include "network/service_dispatch.h"
#include "network/service_gui_handlers.h"
#include "network/service_loop.h"
#include "network/service_parser.h"
#include "network/service_transfer.h"
#include "network/service_transfer_names.h"
#include "network/session_block.h"
#include "network/tile_commands.h"
#include "platform/profile_store.h"
#include "platform/serial_port.h"
#include "platform/system_actions.h"
#include "platform/window_port.h"
#include "printer/printer.h"
#include "support/fake_clock.h"
#include "support/fake_companion_link.h"
#include "support/pty_printer.h"

namespace {

constexpr size_t Setup_Bytes = 14;
// With the engine's handlers the stand-in's status and result offset are three cut points.
constexpr size_t Cuts_Offset = 7;
constexpr size_t Cuts_Bytes = 6;
constexpr int Version_Count = 161;
// Server versions from which the parse reads a field.
constexpr int Version_Session_Switches = 126;
constexpr int Version_Client_Mode_Second = 143;

enum : uint8_t {
    Flag_Encipher_Here = 0x04,
    Flag_Engine_Handlers = 0x08,
    Flag_Not_Connected = 0x10,
    Flag_Reliable = 0x20,
    Flag_Image_Pending = 0x40,
    Flag_Tile_View = 0x80,
};

// The settings that open the most paths of the loop and the reply step.
constexpr const char* Settings =
    "[defaults]\r\nclient_session_port=0\r\nclient_query_port=0\r\ntx_queue_throttle=0\r\n"
    "return_service=1\r\ndebug_service=1\r\ngui_telnet_mode=1\r\n";

enum : uint8_t {
    Printer_Check_Status = 0x01,
    Printer_Frame_Opens = 0x02,
    Printer_Reprint_Shift = 2,
    Printer_Reprint_Mask = 0x03,
    Printer_Not_Wedge = 0x10,
    Printer_Out_Of_Paper = 0x20,
    Printer_Io_Shift = 6,
};
constexpr size_t Printer_Type_Offset = 2;
constexpr size_t Printer_Settings_Offset = 3;
constexpr int Printer_Types = 9;
constexpr int Printer_Io_Sizes[] = {0, 16, 1024, 2000};
constexpr uint8_t Status_Ready = 0x10;
constexpr uint8_t Status_Out_Of_Paper = 0x12;
constexpr int Com_Names = 9;

// The fake time one input may sleep or wait before its waits are ended by the stop request.
constexpr uint64_t Sleep_Budget_Ms = 60000;
constexpr int Screen_Rows = 24;
constexpr int Screen_Columns = 80;
constexpr size_t Key_Bytes = 2;
constexpr KeyCode Escape_Key = Make_Key_Code(0, 0x1B, 0x1B);

// The fake clock, counting the time each input sleeps or waits: past the budget it requests
// the client's stop. A wait never waits for real: the run has one thread, so nothing could
// end it meanwhile.
class BudgetClock final : public Clock {
  public:
    BudgetClock() { Platform_Set_Clock(this); }
    uint64_t Now_Ms() override { return inner_.Now_Ms(); }
    DateTime Local_Time() override { return inner_.Local_Time(); }
    void Sleep_Ms(uint32_t ms) override {
        inner_.Sleep_Ms(ms);
        if (Pass(ms)) Client_Request_Stop();
    }
    bool Wait_For(std::condition_variable&, std::unique_lock<std::mutex>& lock, uint32_t timeout_ms,
                  const std::function<bool()>& done) override {
        if (done()) return true;
        inner_.Advance_Ms(timeout_ms);
        if (Pass(timeout_ms)) {
            // The stop wakes the event, whose lock the waiter holds; a wait lets go of it too.
            lock.unlock();
            Client_Request_Stop();
            lock.lock();
        }
        return done();
    }
    void Advance_Ms(uint64_t ms) { inner_.Advance_Ms(ms); }
    void Start_Input() { spent_ms_ = 0; }

  private:
    // Counts the time; true when it has just run past the budget.
    bool Pass(uint64_t ms) {
        const bool within = spent_ms_ <= Sleep_Budget_Ms;
        spent_ms_ += ms;
        return within && spent_ms_ > Sleep_Budget_Ms;
    }

    FakeClock inner_;  // installs itself first; this clock then takes its place
    uint64_t spent_ms_ = 0;
};

// The window side: every display message is taken from its mailbox as the view would, and
// every other message is dropped (a send answers 0, as a window that does not handle it).
class DroppingWindowPort final : public WindowPort {
  public:
    bool Post(WindowTarget, uint32_t, WPARAM, LPARAM, std::unique_ptr<WindowPayload>) override {
        return true;
    }
    LRESULT Send(WindowTarget, uint32_t msg, WPARAM, LPARAM, WindowPayload*) override {
        if (msg == UWM_DISPLAY_MSG) {
            DisplayMsg taken;
            Display_Msg_Take(&taken);
        }
        return 0;
    }
};

// Takes the datagrams the transport writes; a reply is a data packet's payload.
class RecordingSink final : public DatagramSink {
  public:
    int Send(const uint8_t* bytes, int length, int*) override {
        if (bytes == nullptr || length < NET_HEADER_BYTES || length > NET_DATAGRAM_MAX)
            __builtin_trap();
        if (Net_Header_Read(bytes).kind == NET_KIND_DATA)
            replies.emplace_back(bytes + NET_HEADER_BYTES, bytes + length);
        return length;
    }
    std::vector<std::vector<uint8_t>> replies;
};

struct Run {
    int version = 0;
    int32_t status = 0;
    size_t result_offset = 0;
    std::vector<uint8_t> result_bytes;
    int handled = 0;  // calls of the stand-in
};

BudgetClock* g_clock = nullptr;
PtyPrinter* g_printers[2] = {};
RecordingSink* g_sink = nullptr;
RecordingSystemActions* g_actions = nullptr;
Run g_run;
bool g_tile_view = false;

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

// A copied text: count bytes within the array and the zero behind them.
template <size_t N>
void Check_Copied(const char (&text)[N], int32_t count, int32_t length) {
    Check(count >= 0 && static_cast<size_t>(count) < N && count <= std::max(length, 0) &&
          text[count] == 0);
}

template <size_t N>
void Check_Terminated(const char (&text)[N]) {
    Check(std::memchr(text, 0, N) != nullptr);
}

// What service_records.h promises of each parsed layout.
void Check_Entry(const ServiceEntry& entry) {
    std::visit(
        [](const auto& f) {
            using T = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<T, ServiceText>) {
                Check_Copied(f.text, f.count, f.count);
            } else if constexpr (std::is_same_v<T, ServiceScreenData> ||
                                 std::is_same_v<T, ServiceScreenDataAt>) {
                Check_Copied(f.data, f.count, f.length);
            } else if constexpr (std::is_same_v<T, ServiceClientMode>) {
                if (g_run.version < Version_Client_Mode_Second) Check(f.second == 0);
            } else if constexpr (std::is_same_v<T, ServiceSessionOptions>) {
                Check(f.cipher_mode >= CRYPT_MODE_OFF && f.cipher_mode <= CRYPT_MODE_BLOWFISH);
                if (g_run.version < Version_Session_Switches)
                    Check(f.session_indicator == 0 && f.client_gui_mode == 0);
            } else if constexpr (std::is_same_v<T, ServiceMenuDefine>) {
                Check(f.length <= SERVICE_MENU_TITLE_MAX);
                Check_Copied(f.title, f.count, f.length);
            } else if constexpr (std::is_same_v<T, ServiceMenuItems>) {
                Check(f.length <= SERVICE_MENU_ITEMS_MAX);
                Check_Copied(f.text, f.count, f.length);
            } else if constexpr (std::is_same_v<T, ServiceLengthText> ||
                                 std::is_same_v<T, ServiceVoice> ||
                                 std::is_same_v<T, ServiceViewRecord>) {
                Check_Copied(f.text, f.count, f.length);
            } else if constexpr (std::is_same_v<T, ServiceRunProgram>) {
                Check(f.length >= 0 && f.length < SERVICE_COMMAND_LENGTH_LIMIT);
                Check(f.minimise == 0 || f.minimise == 1);
                Check_Terminated(f.command);
            } else if constexpr (std::is_same_v<T, ServiceFileOpen>) {
                Check(f.temporary == 0 || f.temporary == 1);
                Check_Terminated(f.name);
            } else if constexpr (std::is_same_v<T, ServiceFileWrite>) {
                Check(f.length <= SERVICE_FILE_DATA_MAX);
                Check_Copied(f.data, f.count, f.length);
            } else if constexpr (std::is_same_v<T, ServiceFileRead>) {
                Check(f.length <= SERVICE_FILE_READ_MAX);
            } else if constexpr (std::is_same_v<T, ServicePrinterOpen>) {
                Check_Terminated(f.port);
                Check(f.baud >= 300 && f.baud <= 128000 && f.data_bits >= 4 && f.data_bits <= 8);
                Check(f.parity >= 'E' && f.parity <= 'S' && f.stop_bits >= 1 && f.stop_bits <= 2);
                Check(f.flow >= 'H' && f.flow <= 'X' && f.field_32 >= 0 && f.field_32 <= 255);
                Check(f.field_36 == 0 || f.field_36 == 1);
            } else if constexpr (std::is_same_v<T, ServicePrinterData>) {
                Check(f.length >= 0 && f.length <= SERVICE_PRINT_DATA_MAX);
                Check_Copied(f.data, f.count, f.length);
            } else if constexpr (std::is_same_v<T, ServiceConfigPush>) {
                Check_Terminated(f.stamp);
                Check(f.length <= SERVICE_CONFIG_TEXT_MAX);
                Check_Copied(f.text, f.count, f.length);
            } else if constexpr (std::is_same_v<T, ServiceNewSession>) {
                Check_Terminated(f.text_12);
                Check_Terminated(f.text_18);
            } else if constexpr (std::is_same_v<T, ServiceCompanion>) {
                if (f.sub_kind == 2) Check(f.field_14 == 0 && f.field_17 == 0);
            } else if constexpr (std::is_same_v<T, ServiceSetKey>) {
                Check_Copied(f.key, f.length, f.length);
            } else if constexpr (std::is_same_v<T, ServiceGuiText>) {
                Check_Terminated(f.piece_1);
                Check_Terminated(f.piece_2);
                Check_Terminated(f.piece_3);
                Check_Terminated(f.piece_4);
                Check_Terminated(f.piece_5);
                Check_Terminated(f.piece_6);
            } else if constexpr (std::is_same_v<T, ServiceGuiSource>) {
                Check_Terminated(f.text);
            } else if constexpr (std::is_same_v<T, ServiceGuiImage>) {
                Check_Terminated(f.first_text);
                Check_Terminated(f.second_text);
                Check_Terminated(f.cache_path);
            }
        },
        entry.fields);
}

// Serves every service a handler may serve: checks what the parse gave it, then leaves the
// input's result bytes and status for the reply, as a handler would.
int Stand_In(int service, ServiceEntry& entry, ServiceResult& result) {
    ++g_run.handled;
    Check(entry.number == service && Service_Get_Current() == service);
    Check_Entry(entry);
    if (!g_run.result_bytes.empty()) {
        auto* raw = reinterpret_cast<uint8_t*>(&result);
        const size_t n = std::min(g_run.result_bytes.size(), sizeof(result) - g_run.result_offset);
        std::memcpy(raw + g_run.result_offset, g_run.result_bytes.data(), n);
    }
    return g_run.status;
}

void Set_Handlers(bool engine) {
    Service_Reset_Handlers();
    if (engine) Device_Register_Services();
    // The built-in print of 10 writes to stdout: the stand-in keeps the fuzzer's output clean.
    Service_Register_Handler(HOST_SERVICE_PRINT_TEXT, Stand_In);
    if (engine) return;
    for (int n = SERVICE_FIRST; n <= SERVICE_LAST; ++n)
        Service_Register_Handler(n, Stand_In);
}

// What an earlier input's handlers may have changed, back as the run starts: the client in
// its session, the files of the home (the parse itself refreshes report files) and the
// settings (with the input's printer lines), the screen, the menu, no transfer open and no
// input waiting.
void Reset_Engine(const std::string& printer_lines) {
    Client_Clear_Stop_Request();
    Client_Set_State(CLIENT_SESSION);
    Client_Set_Gui_Mode(false);
    Echo_Test_Set_State(ECHO_TEST_IDLE);
    Net_Set_State(NET_STATE_STOPPED);
    Session_Switch_Pending = false;
    User_Disconnect_Flag = false;
    Service_Transfer_Reset();
    if (Log_Is_Open()) Log_Close();
    Fuzz_Restore_Home();
    if (!printer_lines.empty())
        Fuzz_Write_File(Fuzz_Path("quorvant.ini"), std::string(Settings) + printer_lines);
    if (Config_Load_All(0) != 0) __builtin_trap();
    Screen_Set_Last_Row(Screen_Rows - 1);
    Screen_Set_Last_Col(Screen_Columns - 1);
    Screen_Set_Session_Rows(Screen_Rows);
    Screen_Set_Session_Cols(Screen_Columns);
    Menu_Init();
    const InputMailboxes boxes = Win_Get_Input_Mailboxes();
    for (Mailbox* box : {boxes.key, boxes.scanner, boxes.mouse, boxes.mnemonic, boxes.background})
        Mbx_Flush_Mail_Box(box);
    DisplayMsg left;
    for (int length = 1; Display_Msg_Get(&left, &length) == 0 && length != 0;) {
    }
    g_actions->Clear();
}

// The printer's settings of an input with the engine's handlers.
std::string Printer_Lines(const uint8_t* data) {
    const uint8_t bits = data[Printer_Settings_Offset];
    char lines[256];
    std::snprintf(lines, sizeof(lines),
                  "printer_type=%d\r\nchk_prn_status=%d\r\nprn_adjust_stack=%d\r\n"
                  "prn_reprint=%d\r\nscanner_as_wedge=%d\r\nprn_io_size=%d\r\n",
                  data[Printer_Type_Offset] % Printer_Types, (bits & Printer_Check_Status) != 0,
                  (bits & Printer_Frame_Opens) != 0,
                  (bits >> Printer_Reprint_Shift) & Printer_Reprint_Mask,
                  (bits & Printer_Not_Wedge) == 0, Printer_Io_Sizes[bits >> Printer_Io_Shift]);
    const uint8_t status = (bits & Printer_Out_Of_Paper) != 0 ? Status_Out_Of_Paper : Status_Ready;
    for (PtyPrinter* printer : g_printers)
        printer->Set_Status(status);
    return lines;
}

// The keys a waiting handler finds, then the Escape that ends its wait.
void Queue_Keys(const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i + Key_Bytes <= bytes.size(); i += Key_Bytes)
        Keyb_Send_Key_Code(Make_Key_Code(0, bytes[i], bytes[i + 1]));
    Keyb_Send_Key_Code(Escape_Key);
}

// The transport writes what is due, the fake clock passing over its pauses.
void Flush_Transport() {
    Fuzz_Flush_Transport([](uint64_t ms) { g_clock->Advance_Ms(ms); });
}

// The plain bytes of a payload under the session's cipher; nothing when it is refused.
std::optional<std::vector<uint8_t>> Deciphered(const std::vector<uint8_t>& wire) {
    std::vector<uint8_t> buffer(wire.size() + 1, 0);
    std::copy(wire.begin(), wire.end(), buffer.begin());
    size_t length = wire.size();
    if (Crypt_Decrypt_Payload(buffer.data(), buffer.size(), &length) != 0) return std::nullopt;
    Check(length <= wire.size());
    buffer.resize(length);
    return buffer;
}

// A reply repeats its request's head: 'B' replies its first 9 bytes, 'U' echoes its first 10.
// In mode 1 the companion's reply is scrambled from byte 1, so only byte 0 shows.
void Check_Reply(const std::vector<uint8_t>& request, const std::vector<uint8_t>& reply) {
    Check(request.size() > REQUEST_LETTER_OFFSET && request[1] == REQUEST_LETTER);
    Check(!reply.empty() && reply[0] == request[0]);
    int service = 0;
    Record_Decimal_At(reinterpret_cast<const char*>(request.data()), request.size(),
                      REQUEST_SERVICE_OFFSET, REQUEST_SERVICE_DIGITS, &service);
    const bool scrambled = Crypt_Get_Mode() == CRYPT_MODE_SCRAMBLE && service == 44;
    if (scrambled) return;
    Check(reply.size() > REQUEST_LETTER_OFFSET);
    if (reply[1] == UNKNOWN_REPLY_LETTER) {
        const size_t n = std::min(request.size(), REQUEST_UNKNOWN_ECHO_BYTES);
        Check(reply.size() == n && std::equal(reply.begin() + 2, reply.end(), request.begin() + 2));
        return;
    }
    Check(reply[1] == REPLY_LETTER && reply.size() >= REQUEST_HEAD_BYTES);
    Check(std::equal(reply.begin() + 2, reply.begin() + REQUEST_HEAD_BYTES, request.begin() + 2));
}

// Hands the payload to the transport as the next data packet, enciphered here or taken as the
// wire bytes. The plain request the loop should see, when the input says what it is.
std::optional<std::vector<uint8_t>> Deliver(const uint8_t* payload, size_t n, bool encipher_here) {
    std::optional<std::vector<uint8_t>> request;
    std::vector<uint8_t> wire(NET_HEADER_BYTES + NET_PAYLOAD_MAX + CRYPT_PAYLOAD_GROWTH_MAX + 1);
    size_t wire_n = 0;
    if (encipher_here) {
        n = std::min(n, Crypt_Payload_Plain_Limit(NET_PAYLOAD_MAX));
        std::memcpy(wire.data() + NET_HEADER_BYTES, payload, n);
        wire_n = n;
        if (Crypt_Encrypt_Payload(wire.data() + NET_HEADER_BYTES, wire.size() - NET_HEADER_BYTES,
                                  &wire_n) != 0)
            __builtin_trap();
        Check(wire_n <= static_cast<size_t>(NET_PAYLOAD_MAX));
        request.emplace(payload, payload + n);
    } else {
        wire_n = std::min(n, static_cast<size_t>(NET_PAYLOAD_MAX));
        std::memcpy(wire.data() + NET_HEADER_BYTES, payload, wire_n);
        request = Deciphered(std::vector<uint8_t>(payload, payload + wire_n));
    }
    Net_Header_Write(wire.data(), NetPacketHeader{NET_MAGIC, NET_KIND_DATA,
                                                  Net_Get_Sequence_State().expected, 0});
    Net_Transport().Receive(wire.data(), static_cast<int>(NET_HEADER_BYTES + wire_n), 0, 0);
    return request;
}

void Reset_Session(uint8_t flags) {
    Crypt_Set_Mode(CRYPT_MODE_OFF);
    Crypt_Clear_Blowfish_Keyed();
    Crypt_Set_Seed(0);
    Net_Transport_Init();
    Net_Set_Reliable((flags & Flag_Reliable) != 0 ? 1 : 0);
    Client_Set_Connected((flags & Flag_Not_Connected) == 0);
    Set_Handlers((flags & Flag_Engine_Handlers) != 0);
    Service_Set_Image_Download((flags & Flag_Image_Pending) != 0 ? SERVICE_IMAGE_PICTURE
                                                                 : SERVICE_IMAGE_NONE);
    g_tile_view = (flags & Flag_Tile_View) != 0;
    Gui_State_Clear();
    Connect_Set_Tile_Cmd_Sent(g_tile_view);
    Service_Loop_Init();
    Service_Result() = ServiceResult{};
    SessionBlock* block = Session_Block();
    std::memset(block->request, 0, sizeof(block->request));
    std::memset(block->reply, 0, sizeof(block->reply));
    g_sink->replies.clear();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    if (CreateEVent() != 0 || Mbx_Init() != 0) std::abort();
    // Installed for the life of the process, as are the sink, the actions and the port.
    g_clock = new BudgetClock();
    g_actions = new RecordingSystemActions();
    Platform_Set_System_Actions(g_actions);
    Set_Window_Port(new DroppingWindowPort());
    std::FILE* ini = std::fopen((Fuzz_Program_Folder() + "/quorvant.ini").c_str(), "wb");
    if (ini == nullptr) std::abort();
    std::fputs(Settings, ini);
    std::fclose(ini);
    Ini_Bind_Buffer();
    if (Config_Load_All(0) != 0) std::abort();
    // The view's and the companion's side, as the input sets them.
    static FakeCompanionLink companion;
    companion.products = "PRODUCT-A~PRODUCT-B~";
    if (Session_Block_Init() != 0) std::abort();
    std::atexit([] { Session_Block_Term(); });
    g_sink = new RecordingSink();
    Net_Transport().Set_Sink(g_sink);

    // The printer, as the main frame creates it, and the ports it may open.
    g_printers[0] = new PtyPrinter("COM1");
    g_printers[1] = new PtyPrinter("COM2");
    for (PtyPrinter* printer : g_printers) {
        if (!printer->Ready()) std::abort();
        printer->Start(Status_Ready);
    }
    for (int n = 3; n <= Com_Names; ++n)
        Profile_Write_String(Serial_Ports_Section, "COM" + std::to_string(n),
                             Fuzz_Path("no-such-port"));
    // The home is noted below with the port names in the file.
    Profile_Flush();
    if (Printer_Create() != 0) std::abort();
    // The client thread's side, as device start and the thread's start leave it.
    if (Win_Create_Display_Mbx() != 0) std::abort();
    InputMailboxes boxes;
    for (Mailbox** box :
         {&boxes.key, &boxes.scanner, &boxes.mouse, &boxes.mnemonic, &boxes.background}) {
        if (Mbx_Create(box) != 0) std::abort();
    }
    Win_Set_Input_Mailboxes(boxes);
    Engine_Install_Links();
    // Network sources of images are never fetched from a fuzz run.
    Service_Gui_Set_Image_Fetch([](const ImageSource&, const char*) { return 0; });
    App_Idle_Flag = true;
    Fuzz_Save_Home();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < Setup_Bytes) return 0;
    const uint8_t flags = data[0];
    const int mode = (flags & 0x03) % 3;
    g_run = Run{};
    g_run.version = data[1] % Version_Count;
    const auto seed = static_cast<int32_t>(Le32(data + 2));
    const int key_length = static_cast<int8_t>(data[6]);
    g_run.status = static_cast<int32_t>(Le32(data + 7));
    const size_t result_offset = (data[11] | data[12] << 8) % sizeof(ServiceResult);
    const size_t result_n = std::min<size_t>(data[13], size - Setup_Bytes);
    g_run.result_offset = result_offset;
    g_run.result_bytes.assign(data + Setup_Bytes, data + Setup_Bytes + result_n);
    const uint8_t* payload = data + Setup_Bytes + result_n;
    size_t payload_n = size - Setup_Bytes - result_n;

    const bool engine = (flags & Flag_Engine_Handlers) != 0;
    g_clock->Start_Input();
    Reset_Engine(engine ? Printer_Lines(data) : std::string());
    Reset_Session(flags);
    if (engine) Queue_Keys(g_run.result_bytes);
    Connect_Set_Server_Version(g_run.version);
    Crypt_Set_Mode(mode);
    if (mode != CRYPT_MODE_OFF) Crypt_Set_Key(seed, key_length);

    // With the engine's handlers the payload may be cut into several requests, so that one
    // input can open a file and write it, or define a menu and show it.
    std::vector<size_t> cuts;
    if (engine) {
        for (size_t at = Cuts_Offset; at + 1 < Cuts_Offset + Cuts_Bytes; at += 2) {
            const size_t cut = static_cast<size_t>(data[at] | data[at + 1] << 8);
            if (cut != 0 && cut < payload_n) cuts.push_back(cut);
        }
        std::sort(cuts.begin(), cuts.end());
    }
    cuts.push_back(payload_n);
    std::optional<std::vector<uint8_t>> request;
    size_t from = 0;
    for (const size_t to : cuts) {
        request = Deliver(payload + from, to - from, (flags & Flag_Encipher_Here) != 0);
        from = to;
    }

    Service_Process_Requests();
    Flush_Transport();

    // The loop lets go of the request and of the line. With the stand-in one request gets one
    // reply at most, in its form; the engine's handlers send records of their own and may
    // change the cipher under the reply.
    Check(Service_Get_Current() == 0 && Net_Rx_Blocked() == 0);
    if (!engine) Check(g_sink->replies.size() <= 1);
    if (!engine && !g_sink->replies.empty()) {
        const std::optional<std::vector<uint8_t>> reply = Deciphered(g_sink->replies.front());
        Check(reply.has_value() && request.has_value());
        Check_Reply(*request, *reply);
    }
    Net_Transport_Init();
    g_sink->replies.clear();
    // A job left open ends here: its port, its threads and its spool file.
    Printer_Release_Port();
    for (PtyPrinter* printer : g_printers)
        printer->Forget_Received();
    Fuzz_Check_Guards();
    return 0;
}
