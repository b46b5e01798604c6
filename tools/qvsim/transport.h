// The server side of the reliable packet layer for one session: numbers and holds our data
// packets until the client acknowledges them, asks for a sync and then sends them again
// after time-outs, answers the client's sync packets, asks for an immediate sync when the
// client's packets come out of order, and delivers the client's data in order. It owns no
// socket: datagrams leave through the output function, and the owner steps it with the
// current time.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "sim_log.h"
#include "wire.h"

namespace qvsim {

// First time-out for unacknowledged data; it doubles on each one that brings no progress.
constexpr int64_t Retransmit_Timeout_Ms = 400;
constexpr int64_t Retransmit_Timeout_Max_Ms = 3200;
// How long an acknowledgement may wait for a data packet to ride on.
constexpr int64_t Ack_Delay_Ms = 20;
// Least time between two immediate-sync requests for out-of-order packets.
constexpr int64_t Ims_Interval_Ms = 100;
// Data packets in flight at most; the client acknowledges cumulatively.
constexpr uint16_t Send_Window_Packets = 16;
// Packets queued (in flight or waiting) at most; far below half the sequence space.
constexpr size_t Outbox_Max_Packets = 4096;

constexpr int64_t No_Deadline = std::numeric_limits<int64_t>::max();

// Upper bounds (exclusive) of the buckets that count how long the client took to acknowledge
// our data packets; the last bucket takes everything longer.
constexpr std::array<int64_t, 20> Ack_Delay_Limits_Ms = {
    1, 2, 3, 5, 10, 15, 20, 25, 30, 40, 50, 75, 100, 150, 200, 300, 400, 600, 800, 1000};
constexpr size_t Ack_Delay_Buckets = Ack_Delay_Limits_Ms.size() + 1;

struct TransportTimings {
    int64_t retransmit_timeout_ms = Retransmit_Timeout_Ms;
    int64_t retransmit_timeout_max_ms = Retransmit_Timeout_Max_Ms;
    // How long the client's data waits for our acknowledgement when none of our data carries
    // it: a SYN is sent this long after the first unacknowledged packet came.
    int64_t ack_delay_ms = Ack_Delay_Ms;
    int64_t ims_interval_ms = Ims_Interval_Ms;
    // A SYN of the client's that lags behind what we sent makes us send everything from its
    // locs on again at once (go-back-N); off, only our time-outs send again.
    bool resend_on_lagging_syn = true;
};

struct TransportStats {
    uint64_t data_in = 0;       // data packets from the client
    uint64_t delivered = 0;     // of those, taken in order
    uint64_t duplicates = 0;    // already taken
    uint64_t out_of_order = 0;  // ahead of the next expected; dropped
    uint64_t syn_in = 0;
    uint64_t ack_in = 0;
    uint64_t stale_acks = 0;  // acknowledgements outside what we have in flight
    uint64_t restarts = 0;    // the client restarted its numbering
    uint64_t data_out = 0;    // first sends
    uint64_t retransmitted = 0;
    uint64_t timeouts = 0;
    uint64_t syn_out = 0;
    uint64_t ims_out = 0;
    uint64_t delayed_acks = 0;  // SYNs sent because the ack delay ran out
    uint64_t lagging_syns = 0;  // client SYNs that showed less than we had sent
    // Of the packets retransmitted, those a time-out of ours sent again: blindly, or through
    // the lagging SYN that answered its IMS. A slow client causes these, not its own SYNs.
    uint64_t resent_after_timeout = 0;
    // Per data packet, from its first send to the first datagram of the client's that
    // acknowledged it: a count in each bucket (Ack_Delay_Limits_Ms), the longest, and the
    // kind of datagram that carried the acknowledgement.
    std::array<uint64_t, Ack_Delay_Buckets> ack_delays{};
    int64_t ack_delay_max_ms = 0;
    uint64_t acked_by_data = 0;
    uint64_t acked_by_ack = 0;
    uint64_t acked_by_syn = 0;
    // While sent packets wait for the client's acknowledgement: the longest time without it
    // moving, and how often that time passed the first retransmission time-out.
    int64_t longest_ack_gap_ms = 0;
    uint64_t ack_gaps_over_timeout = 0;
};

struct DeliveredPayload {
    std::vector<uint8_t> payload;
    uint16_t cs = 0;
    uint16_t locs = 0;  // what the client had taken from us when it sent this
};

class ServerTransport {
  public:
    using Output = std::function<void(std::vector<uint8_t> datagram)>;

    ServerTransport(const TransportTimings& timings, Output output, SimLog* log);

    // Numbering after the registration: the client's last sequence and our last one.
    void Start(uint16_t peer_last_cs, uint16_t our_last_cs);

    // The client registered again (our answer was lost): its numbering goes on from the
    // new registration; ours, and what we queued, stay.
    void Rebase_Peer(uint16_t peer_last_cs) { recv_seq_ = peer_last_cs; }

    // One datagram from the session endpoint (header already decoded). Kinds other than
    // SYN, data and ACK are refused (false) for the owner to log.
    bool On_Datagram(const PacketHeader& header, std::span<const uint8_t> payload, int64_t now_ms);

    // Queues one data payload (already enciphered); false when it is too long or the
    // outbox is full.
    bool Queue(std::vector<uint8_t> payload, int64_t now_ms);

    // Sends what is due; returns when the next step is needed (No_Deadline when idle).
    int64_t Step(int64_t now_ms);

    // Sends an immediate-sync request now, whatever the interval between them.
    void Send_Ims(int64_t now_ms);

    // Next payload taken in order, if any.
    bool Take(DeliveredPayload* out);

    uint16_t Last_Queued() const { return send_seq_; }
    uint16_t Last_Sent() const { return sent_high_; }
    uint16_t Peer_Ack() const { return peer_ack_; }
    uint16_t Last_Received() const { return recv_seq_; }
    // Packets queued and not yet acknowledged (sent or waiting for the window).
    size_t Outstanding() const { return outbox_.size(); }
    const TransportStats& Stats() const { return stats_; }

  private:
    struct OutPacket {
        uint16_t seq;
        std::vector<uint8_t> payload;
        int sends;  // 0 until it first leaves
        int64_t first_sent_ms;
    };

    void Transmit(OutPacket& packet, int64_t now_ms);
    void Send_Fresh(int64_t now_ms);
    void Retransmit_All(int64_t now_ms);
    // Sends again what was sent up to `last` and is not acknowledged.
    void Retransmit_Through(uint16_t last, int64_t now_ms);
    void Send_Control(PacketKind kind, uint16_t cs, int64_t now_ms);
    void Note_Ack(uint16_t locs, PacketKind carrier, int64_t now_ms);
    void Note_Ack_Delays(uint16_t locs, PacketKind carrier, int64_t now_ms);
    void Restart_Numbering(int64_t now_ms);
    void Arm_Ack(int64_t now_ms);

    TransportTimings timings_;
    Output output_;
    SimLog* log_;

    uint16_t send_seq_ = 0;   // last sequence number given to a queued packet
    uint16_t sent_high_ = 0;  // highest sequence number sent at least once
    uint16_t peer_ack_ = 0;   // the client holds everything up to here
    uint16_t recv_seq_ = 0;   // last client packet taken in order
    // Sequences peer_ack_+1 .. send_seq_, in order; those up to sent_high_ have been sent.
    std::deque<OutPacket> outbox_;
    std::deque<DeliveredPayload> delivered_;  // taken in order, not yet read by the owner

    int64_t rto_ms_;
    int unanswered_timeouts_ = 0;  // time-outs since the client last showed what it holds
    int64_t retransmit_due_ms_ = No_Deadline;  // armed while sent packets are unacknowledged
    int64_t ack_due_ms_ = No_Deadline;         // armed while the client is owed our locs
    int64_t last_ims_ms_ = std::numeric_limits<int64_t>::min() / 2;
    // Since when sent packets have waited without the acknowledgement moving; No_Deadline
    // while none waits.
    int64_t ack_waiting_since_ms_ = No_Deadline;
    TransportStats stats_;
};

}  // namespace qvsim
