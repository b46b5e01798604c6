// The companion library of the companion_answer target: the eight QVOH_ exports, answering from
// the target's script. Each script step is a kind byte, a flags byte, a length (uint16,
// little-endian) and that many bytes (fewer when the script ends first); kind mod 6 says what
// the step does:
//   0  the request call hands the bytes back as the answer text (put_text); with flags bit 0
//      it passes the length -(flags >> 1) instead of the byte count
//   1  a read of the answer: the bytes, at most what the program asked for; flags bit 0: no
//      more data follows; bit 1: the count given is (flags >> 2) * 37, not the bytes written
//   2  the request call asks for the request's text with room for flags * 8 bytes
//   3  the request call drops the request
//   4  the request call writes the bytes as a log line at level flags mod 4
//   5  a position call writes the answer record: flags bit 0 as its last flag, the length
//      (flags >> 1) * 9 - 100, and the bytes as its text (at most its buffer, unterminated)
// A request call takes the steps of kinds 0, 2, 3 and 4 at the front; a read takes a read step
// at the front, else gives nothing and no more data; a position call takes a position step at
// the front, else changes nothing. Every buffer handed to the program is exactly as long as
// said, so a read past it is caught.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "standins/companion_script_standin.h"

#define QVOH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr size_t Step_Head_Bytes = 4;
constexpr size_t Put_Max_Bytes = sizeof(CompanionFuzzLog::put);
enum Step_Kind { Put_Text, Read, Get_Request, Clear_Request, Log_Line, Position, Kinds };

struct Step {
    int kind = 0;
    uint8_t flags = 0;
    std::vector<char> bytes;
};

const QvohHooks* g_hooks = nullptr;
std::vector<Step> g_steps;
size_t g_next = 0;
CompanionFuzzLog g_log;

const Step* Front() {
    return g_next < g_steps.size() ? &g_steps[g_next] : nullptr;
}

void Run_Request_Step(const Step& step) {
    const size_t n = step.bytes.size();
    switch (step.kind) {
        case Put_Text: {
            const size_t kept = std::min(n, Put_Max_Bytes);
            std::unique_ptr<char[]> text(new char[kept]);
            if (kept > 0) std::memcpy(text.get(), step.bytes.data(), kept);
            const int32_t length = (step.flags & 1) != 0 ? -static_cast<int32_t>(step.flags >> 1)
                                                         : static_cast<int32_t>(kept);
            ++g_log.puts;
            std::memcpy(g_log.put, text.get(), kept);
            g_log.put_bytes = static_cast<uint32_t>(kept);
            g_log.put_length = length;
            g_hooks->put_text(g_hooks->context, text.get(), length);
            break;
        }
        case Get_Request: {
            const uint32_t room = step.flags * 8u;
            std::unique_ptr<char[]> out(new char[room]);
            const int32_t got = g_hooks->get_request(g_hooks->context, out.get(), room);
            if (got > static_cast<int32_t>(room)) __builtin_trap();
            break;
        }
        case Clear_Request:
            g_hooks->clear_request(g_hooks->context);
            break;
        case Log_Line: {
            std::vector<char> line(step.bytes);
            line.push_back(0);
            g_hooks->log_line(g_hooks->context, step.flags & 3, line.data());
            break;
        }
        default:
            break;
    }
}

}  // namespace

QVOH_EXPORT void QVOH_Fuzz_Script(const uint8_t* data, size_t size) {
    g_steps.clear();
    g_next = 0;
    for (size_t at = 0; at + Step_Head_Bytes <= size;) {
        Step step;
        step.kind = data[at] % Kinds;
        step.flags = data[at + 1];
        const size_t n =
            std::min<size_t>(data[at + 2] | data[at + 3] << 8, size - at - Step_Head_Bytes);
        at += Step_Head_Bytes;
        step.bytes.assign(data + at, data + at + n);
        at += n;
        g_steps.push_back(std::move(step));
    }
}

QVOH_EXPORT CompanionFuzzLog* QVOH_Fuzz_Log(void) {
    return &g_log;
}

QVOH_EXPORT uint32_t QVOH_Get_DLL_Version(void) {
    return 0x00020001;
}

QVOH_EXPORT int32_t QVOH_Has_VXRPC_Instance(QvohRequest* request) {
    return request != nullptr ? 1 : 0;
}

QVOH_EXPORT int32_t QVOH_Set_Hooks(const QvohHooks* hooks) {
    g_hooks = hooks != nullptr && hooks->size >= sizeof(QvohHooks) ? hooks : nullptr;
    return 0;
}

QVOH_EXPORT int32_t QVOH_Clear_Hooks(const QvohHooks* hooks) {
    if (hooks == g_hooks) g_hooks = nullptr;
    return 0;
}

QVOH_EXPORT int32_t QVOH_WSDL_Request(QvohRequest* request, QvohRequest*) {
    if (request == nullptr || g_hooks == nullptr) return 0;
    for (const Step* step;
         (step = Front()) != nullptr && step->kind != Read && step->kind != Position;) {
        ++g_next;
        Run_Request_Step(*step);
    }
    return 0;
}

QVOH_EXPORT int32_t QVOH_XML_Mem_IO_Position(QvohAnswer* answer, QvohRequest*, int32_t) {
    const Step* step = Front();
    if (answer == nullptr || step == nullptr || step->kind != Position) return 0;
    ++g_next;
    const size_t n = std::min(step->bytes.size(), sizeof(answer->text));
    answer->last = step->flags & 1;
    answer->length = (step->flags >> 1) * 9 - 100;
    std::memcpy(answer->text, step->bytes.data(), n);
    g_log.positioned = 1;
    g_log.last = answer->last;
    g_log.length = answer->length;
    std::memcpy(g_log.text, step->bytes.data(), n);
    g_log.text_bytes = static_cast<uint32_t>(n);
    return 0;
}

QVOH_EXPORT int32_t QVOH_XML_Mem_IO_Read(char* buffer, uint32_t max, uint32_t* read) {
    ++g_log.reads;
    const Step* step = Front();
    if (step == nullptr || step->kind != Read) {
        *read = 0;
        g_log.copied = g_log.claimed = 0;
        g_log.result = 1;
        return 1;
    }
    ++g_next;
    const uint32_t n =
        static_cast<uint32_t>(std::min<size_t>({step->bytes.size(), max, sizeof(g_log.piece)}));
    std::memcpy(buffer, step->bytes.data(), n);
    *read = (step->flags & 2) != 0 ? (step->flags >> 2) * 37u : n;
    g_log.copied = n;
    g_log.claimed = *read;
    g_log.result = step->flags & 1;
    std::memcpy(g_log.piece, step->bytes.data(), n);
    return g_log.result;
}

QVOH_EXPORT int32_t QVOH_XML_Mem_IO_Close(int32_t, QvohAnswer*) {
    return 0;
}
