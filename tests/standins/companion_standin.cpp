// A companion library of our own with the eight QVOH_ exports, as the program expects of one.
// A request's answer echoes what the program handed it, so tests see every field arrive; kind
// 'Z' finds no instance, kind 'L' answers with a text long enough to need several reads, and
// kind 'P' hands its answer over through the callbacks instead, dropping the request.
// Built once whole and once per export left out (QVOH_STANDIN_WITHOUT_<export>).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "orvexa/intf/qvoh_exports.h"

#define QVOH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const QvohHooks* g_hooks = nullptr;
std::string g_answer;
size_t g_read_at = 0;
constexpr size_t Long_Answer_Bytes = 1000;

std::string Narrow(const char16_t* text) {
    std::string out;
    for (size_t i = 0; text != nullptr && text[i] != 0 && i < QVOH_IP_TEXT_BYTES / 2; ++i)
        out.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    return out;
}

void Log(const char* text) {
    if (g_hooks != nullptr) g_hooks->log_line(g_hooks->context, 0, text);
}

}  // namespace

#ifndef QVOH_STANDIN_WITHOUT_GET_DLL_VERSION
QVOH_EXPORT uint32_t QVOH_Get_DLL_Version(void) {
    return 0x00020001;
}
#endif

#ifndef QVOH_STANDIN_WITHOUT_HAS_VXRPC_INSTANCE
QVOH_EXPORT int32_t QVOH_Has_VXRPC_Instance(QvohRequest* request) {
    return request != nullptr && request->request_value != 'Z' ? 1 : 0;
}
#endif

#ifndef QVOH_STANDIN_WITHOUT_SET_HOOKS
QVOH_EXPORT int32_t QVOH_Set_Hooks(const QvohHooks* hooks) {
    g_hooks = hooks != nullptr && hooks->size >= sizeof(QvohHooks) ? hooks : nullptr;
    Log("companion stand-in: hooks set");
    return 0;
}
#endif

#ifndef QVOH_STANDIN_WITHOUT_CLEAR_HOOKS
QVOH_EXPORT int32_t QVOH_Clear_Hooks(const QvohHooks* hooks) {
    if (hooks == g_hooks) {
        Log("companion stand-in: hooks cleared");
        g_hooks = nullptr;
    }
    return 0;
}
#endif

#ifndef QVOH_STANDIN_WITHOUT_WSDL_REQUEST
QVOH_EXPORT int32_t QVOH_WSDL_Request(QvohRequest* request, QvohRequest*) {
    if (request == nullptr) return 0;
    // A follow-up goes on reading the answer there is.
    if (request->sub_kind != 1) return 0;
    if (request->request_value == 'P' && g_hooks != nullptr) {
        g_hooks->clear_request(g_hooks->context);
        const char answer[] = "put-answer\n";
        g_hooks->put_text(g_hooks->context, answer, static_cast<int32_t>(sizeof(answer) - 1));
        return 0;
    }
    char text[512] = {};
    int32_t n = -1;
    if (g_hooks != nullptr)
        n = g_hooks->get_request(g_hooks->context, text, static_cast<uint32_t>(sizeof(text) - 1));
    char head[256];
    std::snprintf(head, sizeof(head), "<wsdl kind=%c group=%u item=%u ip=%s port=%d>",
                  static_cast<char>(request->request_value), request->group, request->item,
                  Narrow(request->device_ip).c_str(), request->port);
    g_answer = head;
    g_answer += n >= 0 ? std::string(text, static_cast<size_t>(n)) : "(no request)";
    if (request->request_value == 'L')
        while (g_answer.size() < Long_Answer_Bytes)
            g_answer += "0123456789";
    g_answer += "</wsdl>";
    g_read_at = 0;
    Log("companion stand-in: request served");
    return 0;
}
#endif

#ifndef QVOH_STANDIN_WITHOUT_XML_MEM_IO_POSITION
QVOH_EXPORT int32_t QVOH_XML_Mem_IO_Position(QvohAnswer*, QvohRequest*, int32_t whence) {
    if (whence == 1) g_read_at = 0;
    return 0;
}
#endif

#ifndef QVOH_STANDIN_WITHOUT_XML_MEM_IO_READ
QVOH_EXPORT int32_t QVOH_XML_Mem_IO_Read(char* buffer, uint32_t max, uint32_t* read) {
    const size_t n = std::min<size_t>(max, g_answer.size() - std::min(g_read_at, g_answer.size()));
    std::memcpy(buffer, g_answer.data() + g_read_at, n);
    g_read_at += n;
    *read = static_cast<uint32_t>(n);
    return g_read_at >= g_answer.size() ? 1 : 0;
}
#endif

#ifndef QVOH_STANDIN_WITHOUT_XML_MEM_IO_CLOSE
QVOH_EXPORT int32_t QVOH_XML_Mem_IO_Close(int32_t, QvohAnswer*) {
    g_answer.clear();
    g_read_at = 0;
    return 0;
}
#endif
