// The TFTP daemon: a management station fetches files from the device and puts files onto it
// over plain TFTP (read and write requests, 512-byte blocks, a shorter block ends the
// transfer). One transfer at a time, on the client thread: a poll that finds a request runs
// the whole transfer before it returns, with a transfer screen over the terminal screen.
//
// Requests arrive on the listen socket (port tftp_port), whose datagrams the low-socket receive
// thread queues; a transfer runs on its own transmit socket aimed at the requester, read
// directly. Names are confined to the program folder, except that a bare data file name
// (quorvant.ini, servers.ini, ...) is the file the program reads, in the per-user folder once
// the data files live there. TFTP carries no size or check value to trust code by, so a write
// of a file the program loads or runs is refused: a shared object (".so", ".so.N"), a p-code
// script (".ccx"), anything in the companion's folder "QVOrvexa", the running executable's name.
// The sender re-sends a block only when its wait for the acknowledgement timed out, never for a
// duplicated acknowledgement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Opcodes of the packets (bytes 0-1, big-endian).
enum TftpOpcode : int {
    TFTP_OP_RRQ = 1,
    TFTP_OP_WRQ = 2,
    TFTP_OP_DATA = 3,
    TFTP_OP_ACK = 4,
    TFTP_OP_ERROR = 5,
};

// Error codes carried by ERROR packets.
enum TftpPacketError : uint16_t {
    TFTP_PACKET_ERR_UNDEFINED = 0,
    TFTP_PACKET_ERR_NOT_FOUND = 1,
    TFTP_PACKET_ERR_ACCESS = 2,
    TFTP_PACKET_ERR_DISK_FULL = 3,
    TFTP_PACKET_ERR_ILLEGAL = 4,
    TFTP_PACKET_ERR_UNKNOWN_TID = 5,
};

// The daemon's error codes, reported through the error printer with source "tftpd".
enum TftpdError : int {
    TFTPD_ERR_PACKET_LENGTH = 301,
    TFTPD_ERR_PARSE = 302,
    TFTPD_ERR_PACKET_TYPE = 303,
    TFTPD_ERR_READ = 304,
    TFTPD_ERR_OPEN_FILE = 305,
    TFTPD_ERR_WRITE = 306,
    TFTPD_ERR_TRANSMIT_SOCKET = 307,
    TFTPD_ERR_LISTEN_SOCKET = 308,
    TFTPD_ERR_TIMEOUT = 309,
    TFTPD_ERR_NAME_REFUSED = 310,  // the name would leave the program folder
    TFTPD_ERR_PEER = 311,          // the peer ended the transfer with an ERROR packet
    TFTPD_ERR_RENAME = 312,        // the received file could not replace the target
    TFTPD_ERR_CODE_REFUSED = 313,  // a write of a file the program loads or runs as code
};

// Daemon states.
enum TftpdState : int {
    TFTPD_STATE_IDLE = 0,
    TFTPD_STATE_LISTENING = 2,
};

constexpr int TFTP_HEADER_BYTES = 4;
constexpr int TFTP_BLOCK_BYTES = 512;
constexpr int TFTP_PACKET_MAX_BYTES = TFTP_HEADER_BYTES + TFTP_BLOCK_BYTES;
// The receive area; a datagram longer than this is dropped by the socket read.
constexpr size_t TFTP_RECEIVE_BYTES = 1500;
// Longest file name a request may carry (bytes, without the terminator).
constexpr size_t TFTP_NAME_MAX_BYTES = 255;
// The transmit socket's local port unless a test sets another (0: the system picks).
constexpr uint16_t TFTP_TRANSFER_PORT_DEFAULT = 10000;
// Every wait for a packet; a wait that times out sends the last packet again, at most
// Tftp_Resends times, and then the transfer ends.
constexpr uint32_t Tftp_Timeout_Ms = 5000;
constexpr int Tftp_Resends = 5;

// One parsed packet. For DATA, data points into the parsed bytes.
struct TftpPacket {
    int opcode = 0;
    std::string file_name;  // RRQ, WRQ
    std::string mode;       // RRQ, WRQ
    uint16_t block = 0;     // DATA, ACK
    const uint8_t* data = nullptr;
    int data_length = 0;        // DATA
    uint16_t error_code = 0;    // ERROR
    std::string error_message;  // ERROR
};

// Device start: lays out the receive and send areas with their guards in the session block's
// TFTP block, state idle. 0.
int Tftpd_Init();
// The index of the first damaged guard of the TFTP block; -1 when all are intact (or no block).
int Tftpd_First_Damaged_Guard();
// Client start: with the network started, opens the listen socket on tftp_port and starts the
// low-socket receive thread (state listening). 0, or TFTPD_ERR_LISTEN_SOCKET; 0 without doing
// anything when the network is not started.
int start_tftpd();
// Client stop: ends the receive thread and closes the listen socket. 0.
int Tftpd_Stop();
// One poll of the client thread's wait loops: idle clears busy; listening serves at most one
// request and logs its result. The result (0 when nothing was served).
int Tftpd_Poll();
// 1 while a transfer runs (read by the screen layer on the window thread).
int Tftpd_Busy();
// The result of the last poll that served a request.
int Tftpd_Last_Result();
// The listen socket's bound port (host order); 0 while it is closed.
uint16_t Tftpd_Listen_Port();
// The transmit socket's local port for the next transfers.
void Tftpd_Set_Transfer_Port(uint16_t port);

// Takes one datagram from the listen socket and serves it; *handled counts the requests
// served. 0 when nothing was waiting, else the request's result.
int Tftp_Serve_Request(int* handled);
// 0 parsed into out, -1 rejected: a short or malformed packet, an opcode outside 1..5, a
// request whose name or mode is not terminated inside the packet, an empty or overlong name,
// a DATA packet longer than one block.
int Tftp_Parse(const uint8_t* packet, int length, TftpPacket* out);
// The local path of a requested name: a bare data file name (any case) the data file's path,
// any other under the program folder; false (path untouched) for a name that would leave it
// (absolute, a drive, a ".." part, a NUL, empty). A read of a data file that is missing there
// takes the program folder's copy (Tftp_Begin_Transfer).
bool Tftp_Request_Path(const std::string& name, std::string* path);
// The common start of both requests (the request parsed last): the transfer screen, the
// transmit socket aimed at the requester (address and port in network byte order), the
// name's check, and for a write the refusal of code. *octet is 1 for the "octet" mode; *path
// the file's path.
int Tftp_Begin_Transfer(int* handled, uint16_t port, uint32_t address, int* octet,
                        std::string* path);
// Serve a read and a write request.
int Tftp_Send_File(int* handled, uint32_t address, uint16_t port);
int Tftp_Receive_File(int* handled, uint32_t address, uint16_t port);
// The common end: busy cleared, screen closed, the program log opened again when the transfer
// closed it, UWM restore posted. 0.
int Tftp_End_Transfer();
// Shows UI text n (one of 142..148; 147 takes value) on the transfer screen's status row.
int Tftp_Show_Status(int text, int value = 0);

// Tells a test each call of Tftpd_Init ("init"), start_tftpd ("start"), Tftpd_Stop ("stop")
// and Tftpd_Poll ("poll") before it acts; an empty function stops the telling.
void Tftpd_Set_Observer(std::function<void(const std::string& call)> observer);
