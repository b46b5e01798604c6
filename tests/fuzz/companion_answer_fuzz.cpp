// The companion's answers to service-44 requests, of outside content: the companion library is
// bound as the main frame binds it (a library of the target's own, fuzz_companion_library,
// copied into the companion folder), and each request goes through the service loop, whose
// parse sends the frame the request for the companion, as the main frame hands it on, and whose
// handler reads the companion's answer through the binding and sends the reply to a recording
// sink. What the companion hands back (answer pieces and their counts, the answer record it
// writes, texts through the callbacks, log lines) comes from the input.
//
// Input: a 5-byte set-up, the request's text, then the companion's script.
//   byte 0      the kind character (a letter when it is no printable character but '~')
//   bytes 1-2   the numbers at 14 and 17 (mod 100)
//   byte 3      bits 0-2: requests less one; bits 4-7: the sub-kind of the later requests (mod
//               10; the first request's is 1)
//   byte 4      length of the request's text, then that text
//   the rest    the companion's script (tests/standins/companion_script_standin.cpp)
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/ini_engine.h"
#include "display/display_msg.h"
#include "encryption/session_cipher.h"
#include "standins/companion_script_standin.h"
#include "fuzz/fuzz_support.h"
#include "network/companion_link.h"
#include "network/host_record.h"
#include "network/net_pump.h"
#include "network/packet_transport.h"
#include "network/service_companion.h"
#include "network/service_dispatch.h"
#include "network/service_hooks_text.h"
#include "network/service_loop.h"
#include "network/session_block.h"
#include "orvexa/intf/companion_hooks.h"
#include "platform/companion_driver.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"
#include "support/fake_clock.h"

namespace {

constexpr size_t Setup_Bytes = 5;
constexpr const char* Settings =
    "[defaults]\r\nclient_session_port=0\r\nclient_query_port=0\r\ntx_queue_throttle=0\r\n"
    "qvo_dm_startup=1\r\n";
constexpr size_t Reply_Text_Offset = REQUEST_HEAD_BYTES + 2;  // behind "~" and the flag
constexpr size_t Reply_Tail_Bytes = 2;                        // the scramble value and '~'
constexpr size_t Mac_Hex_Chars = 12;
constexpr char Field_Mark = '~';

QVOH_Fuzz_Script_Fn* g_script = nullptr;
CompanionFuzzLog* g_log = nullptr;
FakeClock* g_clock = nullptr;

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

// What the companion's put_text makes of the result record: its text between '~' marks, cut at
// a zero, a trailing newline dropped, at most SERVICE_COMPANION_PUT_BYTES of it.
void Check_Put_Answer() {
    if (g_log->puts == 0) return;
    const ServiceCompanionAnswer& a = Service_Result().companion;
    if (g_log->put_length <= 0) return;  // nothing stored
    std::string body(g_log->put,
                     strnlen(g_log->put, std::min<size_t>(g_log->put_bytes, g_log->put_length)));
    if (body.empty()) return;  // nothing stored
    if (body.back() == '\n') body.pop_back();
    body.resize(std::min(body.size(), SERVICE_COMPANION_PUT_BYTES));
    std::string expected = body;
    if (expected.empty() || expected.front() != Field_Mark) expected.insert(0, 1, Field_Mark);
    if (expected.back() != Field_Mark || expected.size() == 1) expected += Field_Mark;
    Check(a.status == 1 && a.has_answer == 1 && a.length >= 0 &&
          static_cast<size_t>(a.length) < sizeof(a.text) && a.text[a.length] == 0);
    Check(std::string(a.text, static_cast<size_t>(a.length)) == expected);
}

// The main frame's side: the companion's request goes to the binding, every display message is
// taken as the view takes it, and every other message is dropped.
class FramePort final : public WindowPort {
  public:
    bool Post(WindowTarget, uint32_t, WPARAM, LPARAM, std::unique_ptr<WindowPayload>) override {
        return true;
    }
    LRESULT Send(WindowTarget, uint32_t msg, WPARAM wparam, LPARAM lparam,
                 WindowPayload*) override {
        if (msg == UWM_DISPLAY_MSG) {
            DisplayMsg taken;
            Display_Msg_Take(&taken);
        }
        if (msg != UWM_QVOH_WSDL_REQUEST) return 0;
        g_log->puts = 0;
        const LRESULT result =
            QVOH_WSDL_Request(static_cast<int>(wparam), static_cast<uint32_t>(lparam));
        Check_Put_Answer();
        return result;
    }
};

class RecordingSink final : public DatagramSink {
  public:
    int Send(const uint8_t* bytes, int length, int*) override {
        Check(bytes != nullptr && length >= NET_HEADER_BYTES && length <= NET_DATAGRAM_MAX);
        if (Net_Header_Read(bytes).kind == NET_KIND_DATA)
            replies.emplace_back(bytes + NET_HEADER_BYTES, bytes + length);
        return length;
    }
    std::vector<std::vector<uint8_t>> replies;
};
RecordingSink* g_sink = nullptr;

void Deliver(const std::string& request) {
    std::vector<uint8_t> wire(NET_HEADER_BYTES + request.size());
    std::memcpy(wire.data() + NET_HEADER_BYTES, request.data(), request.size());
    Net_Header_Write(wire.data(), NetPacketHeader{NET_MAGIC, NET_KIND_DATA,
                                                  Net_Get_Sequence_State().expected, 0});
    Net_Transport().Receive(wire.data(), static_cast<int>(wire.size()), 0, 0);
}

void Flush_Transport() {
    Fuzz_Flush_Transport([](uint64_t ms) { g_clock->Advance_Ms(ms); });
}

// The answer record the binding made of what the companion handed over in this request.
ServiceCompanionAnswer Expected_Answer() {
    ServiceCompanionAnswer a;
    const char* text = nullptr;
    size_t n = 0;
    if (g_log->positioned != 0 && g_log->last != 0) {
        // The companion marked the answer read already: its record is taken as it wrote it.
        text = g_log->text;
        n = std::min({static_cast<size_t>(std::max(g_log->length, 0)),
                      static_cast<size_t>(g_log->text_bytes), sizeof(g_log->text)});
        a.has_answer = 1;
    } else if (g_log->reads == 1) {
        text = g_log->piece;
        n = std::min<size_t>({g_log->claimed, QVOH_ANSWER_READ_BYTES, g_log->copied});
        a.has_answer = g_log->claimed == 0 || g_log->result == 1 ? 1 : 0;
        a.status = g_log->result;
    } else {
        Check(false);  // one read, unless the answer was marked read
    }
    n = strnlen(text, n);
    std::memcpy(a.text, text, n);
    a.length = static_cast<int32_t>(n);
    return a;
}

// The reply carries the answer's text, but for a device request's MAC token, and "~Success~"
// for an empty answer that succeeded.
void Check_Reply(const std::string& request, const ServiceCompanionAnswer& a) {
    Check(g_sink->replies.size() <= 1);
    if (a.length == 0 && a.has_answer == 0) {
        Check(g_sink->replies.empty());
        return;
    }
    Check(g_sink->replies.size() == 1);
    const std::vector<uint8_t>& reply = g_sink->replies.front();
    std::string expected(a.text, static_cast<size_t>(a.length));
    if (a.has_answer != 0 && a.length <= 1 && a.status == 0) expected = "~Success~";
    Check(reply.size() == Reply_Text_Offset + expected.size() + Reply_Tail_Bytes);
    Check(reply[0] == static_cast<uint8_t>(request[0]) && reply[1] == REPLY_LETTER);
    Check(std::equal(reply.begin() + 2, reply.begin() + REQUEST_HEAD_BYTES, request.begin() + 2));
    Check(reply[REQUEST_HEAD_BYTES] == Field_Mark &&
          reply[REQUEST_HEAD_BYTES + 1] == (a.has_answer != 0 ? '0' : '1'));
    Check(reply.back() == Field_Mark);
    size_t first = expected.size();
    size_t last = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto sent = static_cast<char>(reply[Reply_Text_Offset + i]);
        if (sent == expected[i]) continue;
        Check((sent >= '0' && sent <= '9') || (sent >= 'A' && sent <= 'F'));
        first = std::min(first, i);
        last = i;
    }
    Check(first == expected.size() || last - first < Mac_Hex_Chars);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    g_clock = new FakeClock();
    Set_Window_Port(new FramePort());
    Fuzz_Write_File(Fuzz_Path("quorvant.ini"), Settings);
    Ini_Bind_Buffer();
    if (Config_Load_All(0) != 0) std::abort();
    if (Session_Block_Init() != 0) std::abort();
    std::atexit([] { Session_Block_Term(); });
    g_sink = new RecordingSink();
    Net_Transport().Set_Sink(g_sink);
    Service_Reset_Handlers();
    Service_Companion_Init();

    // The companion as an install leaves it, its driver running.
    std::filesystem::create_directories(QVOH_Folder());
    Fuzz_Write_File(QVOH_Folder() + "/Orvexa.cfg", "PORT 9100\r\n");
    std::filesystem::copy_file(QV_FUZZ_COMPANION_LIBRARY, QVOH_Library_Path(),
                               std::filesystem::copy_options::overwrite_existing);
    Platform_Set_Qvo_Driver_State(QVO_DRIVER_STARTED);
    Companion_Install_Link();
    if (QVOH_Init_RPC_DLL() != 0) std::abort();
    // The same file is mapped once: this finds the binding's library.
    void* library = dlopen(QVOH_Library_Path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) std::abort();
    g_script = reinterpret_cast<QVOH_Fuzz_Script_Fn*>(dlsym(library, "QVOH_Fuzz_Script"));
    const auto log = reinterpret_cast<QVOH_Fuzz_Log_Fn*>(dlsym(library, "QVOH_Fuzz_Log"));
    if (g_script == nullptr || log == nullptr) std::abort();
    g_log = log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < Setup_Bytes) return 0;
    char kind = static_cast<char>(data[0]);
    if (kind < '!' || kind > '}') kind = static_cast<char>('A' + data[0] % 26);
    const int number_14 = data[1] % 100;
    const int number_17 = data[2] % 100;
    const int requests = (data[3] & 0x07) + 1;
    const int later_sub_kind = (data[3] >> 4) % 10;
    const size_t text_n = std::min<size_t>(data[4], size - Setup_Bytes);
    const std::string text(reinterpret_cast<const char*>(data + Setup_Bytes), text_n);
    const size_t script_at = Setup_Bytes + text_n;
    g_script(data + script_at, size - script_at);

    Client_Set_State(CLIENT_SESSION);
    Echo_Test_Set_State(ECHO_TEST_IDLE);
    Net_Set_State(NET_STATE_STOPPED);
    Crypt_Set_Mode(CRYPT_MODE_OFF);
    Net_Transport_Init();
    Client_Set_Connected(true);
    Service_Loop_Init();
    Service_Result() = ServiceResult{};
    for (int i = 0; i < requests; ++i) {
        const int sub_kind = i == 0 ? 1 : later_sub_kind;
        char head[32];
        std::snprintf(head, sizeof(head), "0A0000044~%d~%c~%02d~%02d~", sub_kind, kind, number_14,
                      number_17);
        const std::string request = head + text;
        std::memset(g_log, 0, sizeof(*g_log));
        g_sink->replies.clear();
        Deliver(request);
        Service_Process_Requests();
        Flush_Transport();
        Check(Service_Get_Current() == 0 && Net_Rx_Blocked() == 0);

        // A read fills at most QVOH_ANSWER_READ_BYTES; a record the companion marked read
        // itself is taken up to its whole buffer, terminated or not.
        const ServiceCompanionAnswer& a = Service_Result().companion;
        Check(a.length >= 0 && a.length <= QVOH_ANSWER_BYTES &&
              (a.length <= QVOH_ANSWER_READ_BYTES || g_log->positioned != 0) &&
              strnlen(a.text, sizeof(a.text)) == static_cast<size_t>(a.length));
        Check(a.has_answer == 0 || a.has_answer == 1);
        const ServiceCompanionAnswer expected = Expected_Answer();
        Check(a.length == expected.length && a.has_answer == expected.has_answer &&
              a.status == expected.status &&
              std::memcmp(a.text, expected.text, static_cast<size_t>(a.length)) == 0);
        Check_Reply(request, a);
    }
    Net_Transport_Init();
    g_sink->replies.clear();
    Fuzz_Check_Guards();
    return 0;
}
