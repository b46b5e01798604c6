// The socket layer of the session protocol: non-blocking IPv4 UDP sockets on the records
// of the session block, in three roles (connect socket, also used for the session query,
// and session socket), and the device's own address, netmask, gateway and MAC address.
//
// Reads never wait. A socket with a mailbox is read only from the mailbox, which its
// receive thread fills. A read drops (and counts) datagrams from senders outside the
// socket's filter and datagrams longer than the caller's buffer.
//
// Addresses are in host byte order except inside UdpSocket and on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "network/udp_socket.h"

struct Mailbox;

// Error codes.
enum : int {
    NET_ERR_CONNECT_SOCKET = 110,  // the connect or query socket cannot be opened
    NET_ERR_SESSION_SOCKET = 112,  // the session socket cannot be opened
};

constexpr uint32_t NET_ADDRESS_LOOPBACK = 0x7F000001;  // 127.0.0.1
constexpr uint32_t NET_ADDRESS_NONE = 0xFFFFFFFF;      // also the "no address" result
constexpr int NET_MAC_TEXT_CELLS = 13;                 // 12 hex digits and a terminator
// A device UID that stands for "no MAC known" and is never parsed as one.
constexpr const char* NET_UID_NO_MAC = "204C4F43414C";

// ---- Socket records ----

// Opens record as a UDP socket bound to local_port on every address (0: the system picks)
// and aimed at the remote address (host order) and port. 1 opened, 0 failed (logged).
// A descriptor still open on the record is closed first; a mailbox stays bound, emptied.
int Net_Sock_Open(UdpSocket* record, uint16_t local_port, uint32_t remote_address,
                  uint16_t remote_port);
// One datagram into buffer: its length, with the source in network byte order; 0 when none
// is waiting (or it was empty). Never waits. Only the bytes read are written; a caller that
// wants text terminates it at the count.
int Net_Sock_Read(UdpSocket* record, uint32_t* source_address, uint16_t* source_port,
                  uint8_t* buffer, int size);
// Sends to the record's remote address and port: the bytes sent, or -1 (the errno in
// Net_Sock_Last_Error); a write failing because the network, the host or the socket is gone
// is logged.
int Net_Sock_Write(UdpSocket* record, const void* bytes, int length);
// The same to another address and port (network byte order), for an answer to a stranger.
int Net_Sock_Write_To(UdpSocket* record, uint32_t address, uint16_t port, const void* bytes,
                      int length);
// The errno of the last failed write.
int Net_Sock_Last_Error();
// Logs the port, clears the run flag and closes the descriptor (-1 afterwards).
void Net_Sock_Close(UdpSocket* record);
// Binds the mailbox a receive thread fills; reads then take datagrams from it. 0.
int Net_Set_Socket_Mailbox(UdpSocket* record, Mailbox* mailbox);
// Datagrams waiting in the record's mailbox; 0 for a null record.
int Net_Sock_Pending(const UdpSocket* record);
// From now on the socket takes datagrams only from this endpoint (network byte order); others
// are dropped and counted as foreign, and the first is logged.
void Net_Sock_Hold_To_Peer(UdpSocket* record, uint32_t address, uint16_t port);

// Datagrams the reads dropped: from a sender outside the filter, and longer than the buffer.
void Net_Sock_Get_Drops(uint32_t* foreign, uint32_t* oversize);
void Net_Sock_Reset_Drops();

// ---- Socket roles ----

// Opens the connect socket on client_session_port aimed at the server, keeps its bound port as the
// session port and points the transport and query references at it. 0, or NET_ERR_CONNECT_SOCKET.
int Net_Open_Connect(uint32_t server_address, uint16_t server_port);
int Net_Close_Connect();
// The connect socket on client_query_port, for the session query. 0 or NET_ERR_CONNECT_SOCKET.
int Net_Open_Query(uint32_t server_address, uint16_t server_port);
int Net_Close_Query();
// Opens the session socket on the session port aimed at the session server (answers from
// any port of its address; the first from another port is logged), points the transport at
// it and starts its receive thread. 0 or NET_ERR_SESSION_SOCKET.
int Net_Open_Session(uint32_t server_address, uint16_t session_port);
// Stops the receive thread, closes the session socket, clears the references. 0.
int Net_Close_Session();
// The port the connect socket was bound to (host order), which the session socket binds.
uint16_t Net_Get_Session_Port();

UdpSocket* Net_Transport_Tx_Socket();
UdpSocket* Net_Transport_Rx_Socket();
UdpSocket* Net_Query_Tx_Socket();
UdpSocket* Net_Query_Rx_Socket();
UdpSocket* Net_Session_Thread_Socket();
// Forgets the transport's two references (network start and stop).
void Net_Clear_Transport_Sockets();

// ---- Own address ----

// The adapter's values as last read (host order).
struct NetAdapterRecord {
    uint32_t address = 0;
    uint32_t netmask = 0;
    uint32_t gateway = 0;
    uint16_t refresh = 1;  // non-zero: read the adapter again before use
};

// Re-reads the adapter record and its MAC (the named lan_adapter, else the first).
// 1 found, 0 not.
int Net_Read_Adapter();
void Net_Copy_Adapter_Record(NetAdapterRecord* out);
// The own IPv4 address (host order): the adapter's, else the host name's, else 127.0.0.1.
uint32_t Net_Get_Client_Ip();
// The first usable address of the host name in network byte order, or NET_ADDRESS_NONE.
uint32_t Net_Get_Ip_By_Hostname();
// The adapter netmask, else the class mask of the host name's address; 0 with neither.
uint32_t Net_Get_Netmask();
uint32_t Net_Get_Gateway();
// Dotted text to a host-order address (NET_ADDRESS_NONE for bad text).
uint32_t Net_Ip_From_Text(const char* text);
// A host-order address as dotted text into buffer (cut to size); returns buffer.
char* Net_Ip_To_Text(char* buffer, size_t size, uint32_t address);
// The same as a string, for log lines and screen texts.
std::string Net_Ip_Text(uint32_t address);

// ---- MAC address ----
// The module keeps the device MAC (from the adapter), the configured MAC and the
// configuration record's MAC.

// 1 when any of bytes 2..5 of the device MAC is non-zero.
int Net_Mac_Is_Set();
// Twelve hex characters into six bytes (a pair that is not hex gives 0).
void Net_Mac_From_Hex(const char* text, uint8_t out[6]);
void Net_Mac_Copy(const uint8_t in[6], uint8_t out[6]);
// The device MAC as 12 upper-case hex digits in cells[0..11]; no terminator is written.
void Net_Mac_To_Wide_Hex(char16_t cells[NET_MAC_TEXT_CELLS]);
// Upper-case hex pairs into buffer (at least 19 bytes), each followed by ':' when
// separators is set; zero-terminated.
void Net_Mac_To_Hex(const uint8_t mac[6], char* buffer, int separators);
void Net_Get_Mac(uint8_t out[6]);
void Net_Get_Configured_Mac(uint8_t out[6]);
void Net_Get_Record_Mac(uint8_t out[6]);
// Parses up to 30 characters of text as 6 hex pairs: store 1 into the configured MAC, 0 into
// the device MAC; with both flags also into the configuration record's MAC.
void Net_Set_Mac_From_Text(const char16_t* text, int store, int configured);
// The MAC as hex text into text (at least 13 cells), registering it as the device UID.
// 0 for a null text, else 1.
int Net_Get_Device_Mac(char16_t* text, int found, int from_adapter);
// Reads the device UID and the MAC at start-up; the result of Net_Get_Device_Mac.
int Net_Socket_Startup();
// Zero-fills size bytes (taken as 16-bit). 0.
int Net_Zero_Buffer(int unused, void* buffer, int size);
