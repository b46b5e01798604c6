/*
 * Connects the companion with the request buffer of the session block and with the shared service
 * result. The text of a service-44 request is read straight out of the block and its head can be
 * blanked there, while the answer goes into the companion part of Service_Result, framed by '~'
 * marks and flagged as present.
 */
#include "network/service_hooks_text.h"

#include <cstring>

#include "network/service_dispatch.h"
#include "network/service_records.h"
#include "network/session_block.h"

namespace {

constexpr size_t Service_Number_Offset = 7;
constexpr size_t Service_Number_Digits = 2;
constexpr size_t Request_Text_Offset = 20;
constexpr size_t Request_Clear_Bytes = 10;
constexpr int Companion_Service = 44;
constexpr char Field_Mark = '~';

int Current_Service(const char* request) {
    int number = 0;
    for (size_t i = 0; i < Service_Number_Digits; ++i) {
        const char c = request[Service_Number_Offset + i];
        if (c < '0' || c > '9') break;
        number = number * 10 + (c - '0');
    }
    return number;
}

}  // namespace

const char* Service_Get_Hooks_Text(unsigned max, char* out) {
    SessionBlock* block = Session_Block();
    if (block == nullptr || out == nullptr) return nullptr;
    if (Current_Service(block->request) != Companion_Service) return nullptr;
    const char* text = block->request + Request_Text_Offset;
    const size_t room = SESSION_REQUEST_BYTES - Request_Text_Offset;
    const size_t length = strnlen(text, room);
    std::memcpy(out, text, length < max ? length : max);
    // This points into the session block, so the next request the service loop takes overwrites
    // it.
    return text;
}

void Service_Clear_Request() {
    SessionBlock* block = Session_Block();
    if (block == nullptr) return;
    std::memset(block->request + Request_Text_Offset, 0, Request_Clear_Bytes);
}

void Service_Put_Companion_Text(const char* text, int length) {
    if (text == nullptr || length <= 0) return;
    size_t n = static_cast<size_t>(length);
    // length is above 0 here, so n - 1 is a valid index; a lone newline leaves n at 0.
    if (text[n - 1] == '\n') --n;
    if (n > SERVICE_COMPANION_PUT_BYTES) n = SERVICE_COMPANION_PUT_BYTES;
    ServiceCompanionAnswer& answer = Service_Result().companion;
    size_t at = 0;
    if (n == 0 || text[0] != Field_Mark) answer.text[at++] = Field_Mark;
    std::memcpy(answer.text + at, text, n);
    at += n;
    // The closing mark is added, never written over the answer's last byte.
    if (answer.text[at - 1] != Field_Mark || at == 1) answer.text[at++] = Field_Mark;
    // "OK" and a newline become "~OK~" with length 4; a lone '~' or a lone newline becomes "~~"
    // with length 2. The zero is not counted.
    answer.text[at] = 0;
    answer.status = 1;
    answer.has_answer = 1;
    answer.length = static_cast<int32_t>(at);
}
