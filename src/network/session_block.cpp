/*
 * Owns the single session block through a file-level pointer and watches the guard bytes between
 * its areas. Init allocates the block and its two side buffers, marks the guards and only then
 * publishes the pointer; Term closes open sockets before freeing. One table of guards drives the
 * marking, the damage search and the names, so a guard's index means the same in all three.
 */
#include "network/session_block.h"

#include <cstring>
#include <new>

#include "basecode/err_report.h"
#include "basecode/logger.h"
#include "network/udp_sockets.h"

namespace {

// The pointer to member lets one constant table address the guards of whichever block is passed
// in, even before that block is published.
struct Guard {
    SessionGuard SessionBlock::*field;
    const char* name;
};

// In block order; the names are the area each guard follows in the check's message.
constexpr Guard Guards[SESSION_GUARD_COUNT] = {
    {&SessionBlock::guard_udp_2, "udp-2"},         {&SessionBlock::guard_upd_3, "upd-3"},
    {&SessionBlock::guard_serv_in, "serv-in"},     {&SessionBlock::guard_serv_out, "serv-out"},
    {&SessionBlock::guard_serv_args, "serv-args"}, {&SessionBlock::guard_serv_ret, "serv-ret"},
    {&SessionBlock::guard_tx_buf, "tx-buf"},       {&SessionBlock::guard_rx_buf, "rx-buf"},
    {&SessionBlock::guard_tftp_mem, "tftp-mem"},   {&SessionBlock::guard_ini_buff, "ini-buff"},
    {&SessionBlock::guard_sys_menu, "sys menu"},   {&SessionBlock::guard_low_sock, "low-sock"},
};

SessionBlock* g_block = nullptr;  // owned; null outside Init .. Term

// Also clears up a half-built block: a buffer that was not allocated is null, and delete[] on null
// does nothing.
void Free_All(SessionBlock* block) {
    if (block == nullptr) return;
    delete[] block->tftp_block;
    delete[] block->report_buffer;
    delete block;
}

}  // namespace

int Session_Block_Init() {
    if (g_block != nullptr) return 0;
    // Value-initialised: every buffer and slot starts zero-filled.
    auto* block = new (std::nothrow) SessionBlock();
    if (block != nullptr) {
        block->tftp_block = new (std::nothrow) uint8_t[SESSION_TFTP_BYTES]();
        block->report_buffer = new (std::nothrow) char[SESSION_REPORT_BYTES]();
    }
    // The block is tested first, so its two pointers are read only when it exists.
    if (block == nullptr || block->tftp_block == nullptr || block->report_buffer == nullptr) {
        Free_All(block);
        return Err_Report_At(__LINE__, __FILE__)(SESSION_ERR_NO_MEMORY, "insufficient memory\n");
    }
    block->report_size = SESSION_REPORT_BYTES;
    for (const Guard& g : Guards)
        (block->*g.field).mark[0] = SESSION_GUARD_MARK;
    // Published last, so a failed Init leaves the pointer null and a later call can try again.
    g_block = block;
    return 0;
}

void Session_Block_Term() {
    if (g_block == nullptr) return;
    // A receive thread or a socket reference must never outlive the records it points at.
    if (g_block->session_socket.socket >= 0) Net_Close_Session();
    if (g_block->connect_socket.socket >= 0) Net_Close_Connect();
    Free_All(g_block);
    // Back to null, so a repeated Term does nothing and Init can allocate anew.
    g_block = nullptr;
}

SessionBlock* Session_Block() {
    return g_block;
}

const char* Session_Guard_Name(int index) {
    if (index < 0 || index >= SESSION_GUARD_COUNT) return nullptr;
    return Guards[index].name;
}

int Session_Block_First_Damaged_Guard() {
    if (g_block == nullptr) return -1;
    // Lowest index wins: with guards 2 and 5 both changed, 2 is returned, which Session_Guard_Name
    // gives as "serv-in".
    for (int i = 0; i < SESSION_GUARD_COUNT; ++i)
        if ((g_block->*Guards[i].field).mark[0] != SESSION_GUARD_MARK) return i;
    return -1;
}

int Session_Block_Check_Guards() {
    const int damaged = Session_Block_First_Damaged_Guard();
    if (damaged < 0) return 0;
    LOG_ERROR("err: CM safety-mark(%u) - [%s]\n", static_cast<unsigned>(damaged),
              Guards[damaged].name);
    return 1;
}
