// Host-menu definitions as the server sends them: each record is parsed as a service request
// and handed to its handler (21 define, 22 add items, 24 clear) on a screen of the input's
// size. The menu stays within the screen and its item list within its limits.
//
// Framing: byte 0 rows - 1 (mod 28), byte 1 columns - 1 (mod 132); then records, each a
// 1-byte kind (mod 3: 21, 22, 24), a 2-byte little-endian length and that many bytes of the
// request's fields (what follows the "~" that closes the 9-byte head), cut to what the input
// holds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basecode/screen_state.h"
#include "engine/host_menus.h"
#include "fuzz/fuzz_support.h"
#include "network/service_dispatch.h"
#include "network/service_parser.h"
#include "network/session_block.h"

namespace {

constexpr size_t Header_Bytes = 2;
constexpr size_t Record_Header_Bytes = 3;
constexpr int Services[] = {21, 22, 24};
constexpr size_t Request_Max = SESSION_REQUEST_TAKE;

bool Status_Allowed(int service, int status) {
    switch (service) {
        case 21:
            return status == 1 || status == MENU_ERR_REQUEST;
        case 22:
            return status == 0 || status == MENU_ERR_REQUEST || status == MENU_ERR_ITEMS ||
                   status == MENU_ERR_COUNT_MISMATCH;
        default:
            return status == 0 || status == MENU_ERR_REQUEST;
    }
}

// The record as the module promises it: inside the screen, every item within the width.
void Check_Record() {
    const HostMenu& m = Menu_Record();
    if (m.count < 0 || m.count > Menu_Max_Items) __builtin_trap();
    if (strnlen(m.title, sizeof(m.title)) >= sizeof(m.title)) __builtin_trap();
    for (int i = 0; i < m.count; ++i)
        if (strnlen(m.items[i], Menu_Item_Bytes) > static_cast<size_t>(Menu_Item_Width_Max))
            __builtin_trap();
    if (m.defined == 0) return;
    if (m.top < 0 || m.left < 0 || m.top + 2 > m.bottom || m.left > m.right) __builtin_trap();
    if (m.bottom > Screen_Last_Row() - 1 || m.right > Screen_Last_Col()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    if (Session_Block_Init() != 0) std::abort();
    std::atexit([] { Session_Block_Term(); });
    Service_Menus_Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < Header_Bytes) return 0;
    Screen_Set_Last_Row(data[0] % 28);
    Screen_Set_Last_Col(data[1] % 132);
    Menu_Init();
    size_t at = Header_Bytes;
    while (size - at >= Record_Header_Bytes) {
        const int service = Services[data[at] % 3];
        size_t length = static_cast<size_t>(data[at + 1]) | static_cast<size_t>(data[at + 2]) << 8;
        at += Record_Header_Bytes;
        length = std::min(length, size - at);
        char request[SESSION_REQUEST_BYTES];
        int n = std::snprintf(request, sizeof(request), "aA00000%02d~", service);
        const size_t fields = std::min(length, Request_Max - static_cast<size_t>(n));
        std::memcpy(request + n, data + at, fields);
        n += static_cast<int>(fields);
        request[n] = '\0';
        at += length;

        int parsed = 0;
        ServiceEntry entry;
        if (Service_Parse_Request(request, n, &parsed, &entry) != 0) continue;
        if (parsed != service) __builtin_trap();
        const int status = Service_Dispatch(service, entry, Service_Result());
        if (!Status_Allowed(service, status)) __builtin_trap();
        Check_Record();
    }
    Fuzz_Check_Guards();
    return 0;
}
