// What a printer or a scale sends back, read by the printer's own device code from a device the
// target plays: a TCP printer on loopback answering the status query ESC "h" (type 4) or "~HS"
// (type 5) and then ending the connection, a scale on a pty answering its job (type 10), or a
// serial printer on a pty whose status thread reads every byte it sends (type 0). The pure
// readers of the replies see the same bytes.
//
// Input: byte 0 bits 0-1 the device (0 ESC "h", 1 "~HS", 2 the scale, 3 the serial printer's
// status thread); bit 2: the TCP printer resets the connection after its answer (else it closes
// it); bit 3: the serial printer's status is awaited (chk_prn_status). The rest is the device's
// answer; for the serial printer its first byte answers the status query and the rest follows
// unasked.
//
// Each input ends its own waits: the TCP printer ends the connection, the scale's reply is read
// within the shortest wait its job's time-out gives (200 ms), and the serial printer's thread
// is stopped once it has read what came.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/ini_engine.h"
#include "basecode/mailbox.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzwinapi.h"
#include "fuzz/fuzz_support.h"
#include "network/net_start.h"
#include "network/packet_transport.h"
#include "network/session_block.h"
#include "platform/icmp.h"
#include "platform/net_adapters.h"
#include "platform/profile_store.h"
#include "printer/printer.h"
#include "printer/printer_internal.h"
#include "printer/printer_replies.h"
#include "support/fake_clock.h"
#include "support/loopback_printer.h"
#include "support/pty_printer.h"

namespace {

enum : uint8_t {
    Device_Mask = 0x03,
    Device_Esc_H = 0,
    Device_Host_Status = 1,
    Device_Scale = 2,
    Device_Serial = 3,
    Flag_Reset = 0x04,
    Flag_Await_Status = 0x08,
};

constexpr int Type_Serial = 0;
constexpr int Type_Esc_H = 4;
constexpr int Type_Host_Status = 5;
constexpr int Type_Scale = 10;
constexpr int Transaction = 7;
constexpr size_t Host_Status_Enough = 8;
// The most the pty takes at once without a reader (its line buffer).
constexpr size_t Pty_Answer_Max = 4000;
constexpr int Thread_Bound_Ms = 2000;

// Takes the datagrams the transport writes: the job's status record among them.
class RecordingSink final : public DatagramSink {
  public:
    int Send(const uint8_t* bytes, int length, int*) override {
        if (length > NET_HEADER_BYTES)
            sent.append(reinterpret_cast<const char*>(bytes) + NET_HEADER_BYTES,
                        static_cast<size_t>(length - NET_HEADER_BYTES));
        return length;
    }
    std::string sent;
};

LoopbackPrinter* g_printer = nullptr;
RecordingSink* g_sink = nullptr;

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

bool In_Table(int status) {
    return status >= PRN_OK && status <= PRN_NO_SCALE_DATA;
}

// The state of the job's status record: 0 done, 1 failed, -1 none sent.
int Record_State() {
    char head[16];
    std::snprintf(head, sizeof(head), "AB~%03d~40~", Transaction);
    const size_t at = g_sink->sent.find(head);
    if (at == std::string::npos) return -1;
    const std::string state = g_sink->sent.substr(at + std::strlen(head), 3);
    if (state == "00~") return 0;
    if (state == "01~") return 1;
    __builtin_trap();
}

// Opens the job's connection. Should it fail, its retry prompt answers at once, as when the
// client stops.
bool Open_Job(int family) {
    Client_Request_Stop();
    const bool opened = Printer_Job_Open(family) == 0;
    Client_Clear_Stop_Request();
    Client_Set_State(CLIENT_SESSION);
    if (!opened) Printer_Close_Handles();
    return opened;
}

void Set_Type(int type, bool await_status) {
    Config_Adopt_Working([&](WorkingConfig& w) {
        w.printer_type = type;
        w.chk_prn_status = await_status ? 1 : 0;
    });
}

// Waits a bounded real time for what another thread does.
template <typename Cond>
void Until(Cond done) {
    const auto bound =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(Thread_Bound_Ms);
    while (!done() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// The pure readers, over exactly the input's bytes.
void Check_Readers(const std::vector<char>& bytes) {
    const char* text = bytes.empty() ? nullptr : bytes.data();
    if (!bytes.empty()) {
        const int status = Printer_Status_Of_Esc_H(static_cast<uint8_t>(bytes[0]));
        Check(status == PRN_OK || (status >= PRN_BATTERY && status <= PRN_BUSY));
    }
    const int host = Printer_Status_Of_Host_Status(text, bytes.size());
    Check(host == PRN_OK || host == PRN_PAPER || host == PRN_CHECK);
    for (const std::string& out :
         {Printer_Scale_Text(text, bytes.size()), Printer_Scale_Command(text, bytes.size())}) {
        Check(out.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
        Check(out.empty() || (out.front() != ' ' && out.back() != ' '));
    }
    Check(Printer_Scale_Text(text, bytes.size()).size() <= PRINTER_SCALE_REPLY_MAX);
}

// A TCP job whose printer answers the status query with the answer and ends the connection:
// the status reads the answer only when it came whole, and the record fails every job whose
// status failed or whose printer reset the connection.
void Tcp_Status(int type, const std::string& answer, bool reset) {
    Set_Type(type, true);
    g_printer->Answers(answer, answer);
    g_printer->End_After_Answer(reset ? LoopbackEnd::Reset : LoopbackEnd::Close);
    const char header[PRINTER_JOB_HEADER_BYTES] = {};
    int taken = 0;
    Check(Printer_Job_Start(header, 1, 0) == 0);
    Check(Printer_Job_Write("LABEL", 5, &taken) == 0);
    if (!Open_Job(PRINTER_FAMILY_RF)) return;
    const int status = printer_detail::Spool_Check_Status();
    Check(In_Table(status));
    if (type == Type_Esc_H)
        Check(answer.empty() ? status == PRN_CONNECT
                             : status == Printer_Status_Of_Esc_H(static_cast<uint8_t>(answer[0])));
    else
        Check(answer.size() < Host_Status_Enough
                  ? status == PRN_CONNECT
                  : status == Printer_Status_Of_Host_Status(answer.data(), answer.size()));
    Printer_Job_Close(Transaction);
    Check(Record_State() == (status != PRN_OK || reset ? 1 : 0));
}

// A scale's job on a pty: a reply that leaves text reaches the scanner mailbox as the job
// succeeds; any other fails it and hands nothing on.
void Scale_Reply(const std::string& answer) {
    PtyPrinter scale("COM1");
    if (!scale.Ready()) return;
    scale.Reply_To_Data(answer);
    scale.Start(PRINTER_STATUS_READY);
    Set_Type(Type_Scale, false);
    char header[PRINTER_JOB_HEADER_BYTES] = "COM1:";
    int taken = 0;
    Check(Printer_Job_Start(header, 0, 0) == 0);
    Check(Printer_Job_Write("W\r\n", 3, &taken) == 0);
    if (!Open_Job(PRINTER_FAMILY_NETWORK)) return;
    if (Printer_Job_Send() != 0) {
        Printer_Close_Handles();
        return;
    }
    Printer_Job_Close(Transaction);
    const int state = Record_State();
    Check(state == 0 || state == 1);
    ScanRecord scan{};
    const bool handed_on = Win_Take_Record(Win_Get_Input_Mailboxes().scanner, &scan);
    Check(handed_on == (state == 0));
    if (handed_on) {
        Check(scan.length > 0 && scan.length <= PRINTER_SCALE_REPLY_MAX);
        const std::string text(scan.data, scan.length);
        Check(text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
    }
}

// A serial printer on a pty: the first byte answers the status query, the rest follows unasked;
// the status thread keeps the low five bits of the last byte it read. Once the thread has read
// it all (or a bound passed), the port is released and the thread joined.
void Serial_Status(const std::string& answer, bool await_status) {
    PtyPrinter printer("COM1");
    if (!printer.Ready()) return;
    const uint8_t first = answer.empty() ? PRINTER_STATUS_READY : static_cast<uint8_t>(answer[0]);
    printer.Start(first);
    Set_Type(Type_Serial, await_status);
    PrinterRecord* record = Printer_Record();
    Check(record != nullptr);
    std::snprintf(record->name, sizeof(record->name), "COM1");
    record->baud_rate = 9600;
    record->job_a = 1;
    record->job_b = 0;
    if (Printer_Open_Comm(record) != 0) {
        Printer_Release_Port();
        return;
    }
    printer_detail::SerialState& s = printer_detail::Serial();
    const std::string unasked = answer.size() > 1 ? answer.substr(1) : std::string();
    // The unasked bytes follow the answer to the status query.
    const int last = static_cast<uint8_t>(unasked.empty() ? first : unasked.back());
    Until([&] { return printer.Queries() > 0; });
    printer.Say(unasked);
    Until([&] { return printer.Unread() == 0 && s.status.load() == (last & PRINTER_STATUS_MASK); });
    // The status is the low five bits of a byte the printer sent, or ready unasked.
    const int status = s.status.load();
    bool sent = status == printer_detail::No_Status || status == PRINTER_STATUS_READY;
    for (const char c : answer)
        sent = sent || (static_cast<uint8_t>(c) & PRINTER_STATUS_MASK) == status;
    Check(sent);
    Printer_Release_Port();
    Check(!Printer_Is_Open());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    if (CreateEVent() != 0 || Mbx_Init() != 0) std::abort();
    static FakeClock clock;
    g_printer = new LoopbackPrinter();
    if (g_printer->Port() == 0) std::abort();
    Fuzz_Write_File(
        Fuzz_Path("quorvant.ini"),
        "[defaults]\r\nprn_rf_ip=127.0.0.1\r\nprn_rf_port=" + std::to_string(g_printer->Port()) +
            "\r\nprn_sleep_wait=5\r\ntx_queue_throttle=0\r\n");
    Ini_Bind_Buffer();
    if (Config_Load_All(0) != 0) std::abort();
    InputMailboxes boxes;
    for (Mailbox** box :
         {&boxes.key, &boxes.scanner, &boxes.mouse, &boxes.mnemonic, &boxes.background}) {
        if (Mbx_Create(box) != 0) std::abort();
    }
    Win_Set_Input_Mailboxes(boxes);
    // The TCP printer needs the network started; its start asks only the fakes.
    static FakeNetAdapters adapters;
    static FakeIcmpEcho icmp;
    Platform_Set_Net_Adapters(&adapters);
    Platform_Set_Icmp(&icmp);
    if (Session_Block_Init() != 0) std::abort();
    std::atexit([] { Session_Block_Term(); });
    Net_Init();
    Net_Start();
    if (Net_Is_Started() == 0) std::abort();
    g_sink = new RecordingSink();
    Net_Transport().Set_Sink(g_sink);
    if (Printer_Create() != 0) std::abort();
    // A scale's reply reaches the scanner mailbox in a session.
    Client_Set_State(CLIENT_SESSION);
    Fuzz_Save_Home();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<char> bytes(data, data + size);
    Check_Readers(bytes);
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    std::string answer(reinterpret_cast<const char*>(data) + 1, size - 1);
    Net_Transport_Init();
    g_sink->sent.clear();
    switch (flags & Device_Mask) {
        case Device_Esc_H:
            Tcp_Status(Type_Esc_H, answer, (flags & Flag_Reset) != 0);
            break;
        case Device_Host_Status:
            Tcp_Status(Type_Host_Status, answer, (flags & Flag_Reset) != 0);
            break;
        case Device_Scale:
            answer.resize(std::min(answer.size(), Pty_Answer_Max));
            Scale_Reply(answer);
            break;
        default:
            answer.resize(std::min(answer.size(), Pty_Answer_Max));
            Serial_Status(answer, (flags & Flag_Await_Status) != 0);
            break;
    }
    Mbx_Flush_Mail_Box(Win_Get_Input_Mailboxes().scanner);
    // The pty's port name is in the file before the home is put back.
    Profile_Flush();
    Fuzz_Restore_Home();
    return 0;
}
