// The session block: the one record that holds the network side's socket records, service
// buffers, transmit ring and receive queue, with a guard word between its areas. Device
// start allocates it (with the TFTP block and the report-file buffer it points to) and
// device stop frees it; the modules use their areas in between.
//
// The guards catch an area written past its end by code that works with raw offsets into
// these buffers; the sanitizer cannot see an overrun that stays inside one record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "network/packet_transport.h"
#include "network/udp_socket.h"

constexpr uint8_t SESSION_GUARD_MARK = 'w';
constexpr int SESSION_GUARD_COUNT = 12;

constexpr size_t SESSION_REQUEST_BYTES = 1504;  // a host record of up to 1500 bytes and a zero
constexpr size_t SESSION_REQUEST_TAKE = 1500;   // bytes of a request that are taken
constexpr size_t SESSION_REPLY_BYTES = 1028;
constexpr size_t SESSION_ENTRY_BYTES = 1028;
constexpr size_t SESSION_RESULT_BYTES = 1028;
constexpr size_t SESSION_TFTP_BYTES = 15244;
constexpr size_t SESSION_REPORT_BYTES = 8193;

// Error of Session_Block_Init.
constexpr int SESSION_ERR_NO_MEMORY = 200;

// One guard: the first byte holds SESSION_GUARD_MARK while the area before it is intact.
struct SessionGuard {
    uint8_t mark[4];
};

struct SessionBlock {
    UdpSocket connect_socket;  // also the query socket
    SessionGuard guard_udp_2;
    UdpSocket second_socket;  // referenced, never opened
    SessionGuard guard_upd_3;
    UdpSocket session_socket;
    SessionGuard guard_serv_in;
    char request[SESSION_REQUEST_BYTES];  // the received host record being handled
    SessionGuard guard_serv_out;
    char reply[SESSION_REPLY_BYTES];
    SessionGuard guard_serv_args;
    uint8_t entry[SESSION_ENTRY_BYTES];  // the parsed service request
    SessionGuard guard_serv_ret;
    uint8_t result[SESSION_RESULT_BYTES];  // what a service handler returns for its reply
    // The transmit ring and the receive queue are the packet transport's own; their guards
    // stay in place.
    SessionGuard guard_tx_buf;
    SessionGuard guard_rx_buf;
    SessionGuard guard_tftp_mem;
    uint8_t* tftp_block;  // SESSION_TFTP_BYTES, the TFTP daemon's
    SessionGuard guard_ini_buff;
    uint32_t report_size;         // SESSION_REPORT_BYTES
    char* report_buffer;          // zero-filled; the report files are built here
    SessionGuard guard_sys_menu;  // the host menu keeps its own record
    SessionGuard guard_low_sock;  // last word of the block
};

// Allocates the block zero-filled, the TFTP block and the report buffer, and marks the
// guards. 0, or SESSION_ERR_NO_MEMORY (reported "insufficient memory"). A second call
// keeps the block it has.
int Session_Block_Init();
// Frees the three blocks; a session or connect socket still open is closed first.
void Session_Block_Term();
// The block; null outside Init .. Term.
SessionBlock* Session_Block();

// The guard's name, in block order: "udp-2", "upd-3", "serv-in", "serv-out", "serv-args",
// "serv-ret", "tx-buf", "rx-buf", "tftp-mem", "ini-buff", "sys menu", "low-sock"; null
// outside 0..11.
const char* Session_Guard_Name(int index);
// The index of the first guard that lost its mark, -1 when all are intact (or no block).
int Session_Block_First_Damaged_Guard();
// Logs "err: CM safety-mark(%u) - [%s]\n" for the first damaged guard and returns 1;
// 0 when all are intact.
int Session_Block_Check_Guards();
