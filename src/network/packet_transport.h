// The reliable packet layer of the session: every host record and every service request
// travels in one datagram of a 6-byte header (0xEE, kind, cs, locs) and up to 1024 payload
// bytes. Outgoing data packets are numbered and kept in a 16-slot transmit ring until the
// peer acknowledges them; incoming ones are accepted only in sequence into a 32-slot
// receive queue. The peer asks for retransmission with a SYN or an IMS packet; the client
// keeps no retransmission timer of its own.
//
// Sequence numbers are 16-bit and compare with serial arithmetic, so a session runs past
// 65535 packets. Everything here runs on the client thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

constexpr int NET_HEADER_BYTES = 6;
constexpr int NET_PAYLOAD_MAX = 1024;
constexpr int NET_DATAGRAM_MAX = NET_HEADER_BYTES + NET_PAYLOAD_MAX;  // 1030
// Received datagrams longer than this are accepted but logged as unusual.
constexpr int NET_DATAGRAM_USUAL_MAX = 500;
constexpr uint8_t NET_MAGIC = 0xEE;

enum : uint8_t {
    NET_KIND_SYN = 1,   // session start and sync poll (both ways)
    NET_KIND_DATA = 2,  // one host record
    NET_KIND_ACK = 3,   // client to server only
    NET_KIND_IMS = 4,   // immediate-sync request, server to client
};

constexpr int NET_TX_RING_SLOTS = 16;
constexpr int NET_RX_QUEUE_SLOTS = 32;
// The window a printer job raises tx_limit to.
constexpr int NET_PRINTER_WINDOW = 32;

// Error codes.
enum : int {
    NET_ERR_TX_FULL = 140,          // window full ("txbuf full")
    NET_ERR_RTX_RANGE = 141,        // retransmission range refused
    NET_ERR_LENGTH = 145,           // bad datagram length
    NET_ERR_WRITE = 148,            // socket write failed
    NET_ERR_RX_FULL = 151,          // receive queue full
    NET_ERR_SYNC_UNRELIABLE = 152,  // sync packet while reliable is off
    NET_ERR_SLOT = 153,             // bad queued slot
    NET_ERR_UNREACHABLE = 156,      // host unreachable in a transmit pass
};

// Results of Net_Session_Start.
enum : int {
    NET_START_NO_ANSWER = 1,
    NET_START_SYNCHRONISED = 3,
    NET_START_NO_SOCKET = 5,
};

// The header at the start of every datagram; little-endian on the wire.
struct NetPacketHeader {
    uint8_t magic = NET_MAGIC;  // not checked on receipt
    uint8_t kind = 0;
    uint16_t cs = 0;    // sender's sequence number
    uint16_t locs = 0;  // sender's last in-order received sequence number
};
// Writes the header's 6 wire bytes to out.
void Net_Header_Write(uint8_t* out, const NetPacketHeader& header);
// Reads a header from at least NET_HEADER_BYTES bytes.
NetPacketHeader Net_Header_Read(const uint8_t* in);

// One slot of the transmit ring or the receive queue: a whole datagram.
struct NetPacketSlot {
    uint8_t datagram[NET_DATAGRAM_MAX];
    int32_t length;  // bytes of datagram in use; 0 for an empty slot
};

// Counters of the statistics screen, and the drops the safety checks make.
struct NetStatistics {
    uint32_t snt = 0;             // datagrams sent
    uint32_t syn = 0;             // SYN packets sent
    uint32_t rcv = 0;             // datagrams received from the peer
    uint32_t rtx = 0;             // packets retransmitted
    uint32_t dup = 0;             // duplicates dropped
    uint32_t osq = 0;             // out-of-sequence packets dropped
    uint32_t txf = 0;             // sends refused as "txbuf full"
    uint32_t mxr = 0;             // most receive steps made in one take
    uint32_t foreign = 0;         // datagrams from outside the peer's endpoint, dropped
    uint32_t oversize = 0;        // datagrams longer than the read buffer, dropped
    uint32_t short_datagram = 0;  // datagrams shorter than a header, dropped
    uint32_t ack_clamped = 0;     // acknowledgements beyond what was sent, clamped
    uint32_t undecipherable = 0;  // payloads the session cipher refused, dropped
};
NetStatistics Net_Get_Statistics();
void Net_Reset_Statistics();

// ---- Set-up ----

// Device start and each client restart: sequences reset, reliable off, window notice
// disarmed, receiving unblocked, the window taken from tx_limit and kept as the copy that
// Net_Restore_Tx_Limit goes back to.
void Net_Transport_Init();
// Queue indices, counts, sequences and the last source to 0, then Sync_Reset(1).
void Net_Reset_Sequences();
// Previous value; logs "net_reliable_transport=%s".
int Net_Set_Reliable(int on);
int Net_Get_Reliable();

// The transmit window (tx_limit): the echo test and the printer rule change it.
void Net_Set_Tx_Limit(int limit);
int Net_Get_Tx_Limit();
// Back to the window kept by Net_Transport_Init.
void Net_Restore_Tx_Limit();
// Receiving is blocked while a printer job holds the line.
void Net_Unblock_Rx();
int Net_Rx_Blocked();

// ---- Sending ----

// 0, or NET_ERR_TX_FULL when count more packets would not fit the window (counted, logged
// with the record text outside the echo test, and a beep unless the notice is armed).
int Net_Tx_Full(const void* record, int count);
// Queues one data packet (sends it at once while reliable is off). The payload is cut to
// what the cipher lets fit in 1024 bytes. 0 queued or sent, NET_ERR_TX_FULL.
int Net_Send_Data(const void* record, int length);
// Net_Send_Data and a transmit pass at once. An empty record is logged and ignored.
int Net_Send_Msg(const void* record, int length);
// One transmit pass: the held packets after sequence from, up to the send sequence.
// 0, NET_ERR_RTX_RANGE, NET_ERR_WRITE. A call made while a pass runs (through the service
// loop that the pass runs between packets) returns 0: the running pass sends what is queued.
int Net_Transmit(uint16_t from);
int Net_Send_Syn();
int Net_Send_Ack();

// ---- Receiving ----

// Session-start handshake: SYN, then waits for the peer's SYN (3 attempts of 5 polls of
// 20 ms). NET_START_SYNCHRONISED, NET_START_NO_ANSWER or NET_START_NO_SOCKET.
int Net_Session_Start();
// Takes one datagram: 1 one was taken (kept or dropped), 0 nothing, queue full or blocked.
int Net_Receive_Step();
// The service loop's read: receives, then hands out the next queued payload deciphered
// with a terminating zero. Its length, 0 when nothing (or the payload was refused).
int Net_Take_Packet(uint8_t* buffer, int size, int* length);
// The source of the last datagram received (network byte order).
void Net_Get_Last_Source(uint32_t* address, uint16_t* port);
// 1 when nothing is waiting to be received or sent.
int Net_Rx_Idle();
// Ten takes into the service request buffer, each followed by 10 ms (the printer's drain).
void Net_Drain_Rx();

// ---- Stepping ----

// One step of the transport for a pump: one receive step, then a pass for what is queued
// and not yet sent. Returns the tick at which the next step is due: now_ticks while work is
// left, nothing while the transport waits for a datagram or a send (no deadline).
std::optional<uint32_t> Net_Transport_Step(uint32_t now_ticks);

// ---- State, for the sync manager, statistics and tests ----

struct NetSequenceState {
    uint16_t send_seq;   // cs of the last data packet queued
    uint16_t sent_mark;  // send_seq as of the last transmit pass (ts)
    uint16_t peer_ack;   // the peer's acknowledgement (oo)
    uint16_t recv_seq;   // cs of the last data packet accepted in order (locs)
    uint16_t expected;   // recv_seq + 1 (ex)
    int unacked;         // data packets queued and not acknowledged (ti)
    int queued;          // packets waiting in the receive queue
    bool notice_armed;   // the window notice is showing
};
NetSequenceState Net_Get_Sequence_State();

// 16-bit serial comparison: true when a comes after b (less than half the space ahead).
inline bool Net_Seq_After(uint16_t a, uint16_t b) {
    return static_cast<int16_t>(static_cast<uint16_t>(a - b)) > 0;
}
