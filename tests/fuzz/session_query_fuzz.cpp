// The answers the client waits for before a session runs: the session query's "A9" as the
// query reads each datagram of its socket, and the packets of the login and registration
// waits ("AZ" asks for patience) as they take them from the transport into the request
// buffer. The "A1" fields themselves are the login_answer target's.
//
// Framing: the first byte chooses (bit 0):
//   0  the rest is one datagram of the query socket (header and payload);
//   1  the rest is the datagrams of a login wait, each a u16 little-endian length and its
//      bytes, handed to the session's transport as the pump does; after each the wait takes
//      what came, until a packet ends the wait.
#include <algorithm>
#include <cstring>
#include <memory>

#include "encryption/session_cipher.h"
#include "fuzz/fuzz_support.h"
#include "network/connect_waits.h"
#include "network/host_record.h"
#include "network/packet_transport.h"
#include "network/session_block.h"
#include "network/session_query.h"

namespace {

const uint32_t Server_Address = 0x0100007F;  // 127.0.0.1 in network byte order
const uint16_t Server_Port = 0x9B0E;

[[noreturn]] void Broken() {
    __builtin_trap();
}

void Judge_Query_Answer(const uint8_t* data, size_t size) {
    // Exactly the datagram's bytes, so a read past its end is seen.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(exact.get(), data, size);
    const int length = static_cast<int>(size);
    const int32_t status = Session_Query_Judge_Answer(exact.get(), length);
    switch (status) {
        case SESSION_STATUS_PENDING:
            return;
        case SESSION_STATUS_FOUND:
        case SESSION_STATUS_NOTFOUND:
        case SESSION_STATUS_UNKNOWN:
            // Read by position: a decision needs the flag byte inside the payload.
            if (length < NET_HEADER_BYTES + static_cast<int>(QUERY_ANSWER_FLAG_OFFSET) + 1)
                Broken();
            return;
        default:
            Broken();
    }
}

void Run_Login_Wait(const uint8_t* data, size_t size) {
    // As the connect starts: plain, unnumbered, nothing held.
    Crypt_Set_Mode(CRYPT_MODE_OFF);
    Crypt_Clear_Blowfish_Keyed();
    Net_Transport_Init();
    Net_Reset_Statistics();
    SessionBlock* block = Session_Block();
    std::memset(block->request, 0, sizeof(block->request));
    size_t at = 0;
    while (at < size) {
        size_t n = data[at++];
        if (at < size) n |= static_cast<size_t>(data[at++]) << 8;
        n = std::min(n, size - at);
        // Exactly the datagram's bytes, so a read past its end is seen.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[n > 0 ? n : 1]);
        if (n > 0) std::memcpy(exact.get(), data + at, n);
        at += n;
        Net_Transport().Receive(n > 0 ? exact.get() : nullptr, static_cast<int>(n), Server_Address,
                                Server_Port);
        int length = -1;
        const bool ends = Connect_Take_Answer(&length);
        if (length < 0 || length > NET_PAYLOAD_MAX) Broken();
        if (block->request[length] != 0) Broken();
        if (ends) {
            // The answer the wait hands on is never empty nor patience.
            if (length == 0 ||
                Record_Has_Code(block->request, static_cast<size_t>(length), RECORD_LOGIN_SKIP))
                Broken();
            break;
        }
        Fuzz_Check_Guards();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    if (Session_Block_Init() != 0) Broken();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if ((data[0] & 1) == 0)
        Judge_Query_Answer(data + 1, size - 1);
    else
        Run_Login_Wait(data + 1, size - 1);
    Fuzz_Check_Guards();
    return 0;
}
