/*
 * Carries numbered packets both ways over a datagram link that may lose, double or reorder them.
 * Queue numbers a payload and appends it to outbox_, where it stays until the client's locs covers
 * it; Send_Fresh sends what the window allows, and each acknowledgement opens the window further.
 * Incoming data is accepted strictly in order and waits in delivered_ for Take. Start sets the
 * numbers of both directions for a session. Step runs the retransmit and acknowledgement timers
 * and has to be called again by the time it returns. Sequence numbers wrap at 16 bits, so they are
 * compared through the Seq_ helpers.
 */
#include "transport.h"

#include <algorithm>

namespace qvsim {

namespace {

// A client that restarts its numbering sends its sync with both numbers at 0xFFFF.
constexpr uint16_t Restart_Mark = 0xFFFF;

}  // namespace

ServerTransport::ServerTransport(const TransportTimings& timings, Output output, SimLog* log)
    : timings_(timings),
      output_(std::move(output)),
      log_(log),
      rto_ms_(timings.retransmit_timeout_ms) {}

void ServerTransport::Start(uint16_t peer_last_cs, uint16_t our_last_cs) {
    // All three are equal when nothing is queued or unacknowledged. Later peer_ack_ trails
    // sent_high_, which trails send_seq_. With our_last_cs 0010 the first packet queued becomes
    // 0011.
    send_seq_ = sent_high_ = peer_ack_ = our_last_cs;
    recv_seq_ = peer_last_cs;
    outbox_.clear();
    delivered_.clear();
    rto_ms_ = timings_.retransmit_timeout_ms;
    retransmit_due_ms_ = No_Deadline;
    ack_due_ms_ = No_Deadline;
    unanswered_timeouts_ = 0;
    ack_waiting_since_ms_ = No_Deadline;
}

// A refusal comes before the number is taken, so the sequence has no gaps. A packet beyond the
// window is accepted as well and waits with sends at 0.
bool ServerTransport::Queue(std::vector<uint8_t> payload, int64_t now_ms) {
    if (payload.size() > Max_Payload_Bytes || outbox_.size() >= Outbox_Max_Packets) return false;
    ++send_seq_;
    outbox_.push_back(OutPacket{send_seq_, std::move(payload), 0, 0});
    Send_Fresh(now_ms);
    return true;
}

void ServerTransport::Transmit(OutPacket& packet, int64_t now_ms) {
    // Built anew for each sending, so a repeated packet carries the current recv_seq_ and not the
    // one from its first time.
    output_(Build_Datagram(PacketKind::Data, packet.seq, recv_seq_, packet.payload));
    if (packet.sends++ == 0) {
        ++stats_.data_out;
        packet.first_sent_ms = now_ms;
        if (ack_waiting_since_ms_ == No_Deadline) ack_waiting_since_ms_ = now_ms;
    } else {
        ++stats_.retransmitted;
    }
    log_->Debug(">> data cs=%04X locs=%04X len=%zu%s", packet.seq, recv_seq_, packet.payload.size(),
                packet.sends > 1 ? " (again)" : "");
    ack_due_ms_ = No_Deadline;  // the data packet carries our locs
    // A running timer is left alone; otherwise a steady flow of new packets would keep postponing
    // the time-out of the oldest one.
    if (retransmit_due_ms_ == No_Deadline) retransmit_due_ms_ = now_ms + rto_ms_;
}

void ServerTransport::Send_Fresh(int64_t now_ms) {
    for (OutPacket& p : outbox_) {
        // The distance holds across the wrap: from FFFE to 0001 it is 3. Later packets are further
        // away still, so the loop can stop.
        if (Seq_Distance(peer_ack_, p.seq) > Send_Window_Packets) break;
        if (p.sends > 0) continue;
        Transmit(p, now_ms);
        sent_high_ = p.seq;
    }
}

void ServerTransport::Retransmit_All(int64_t now_ms) {
    for (OutPacket& p : outbox_) {
        // Packets are first sent in order, so those already sent form the front of the outbox.
        if (p.sends == 0) break;
        Transmit(p, now_ms);
    }
}

void ServerTransport::Retransmit_Through(uint16_t last, int64_t now_ms) {
    for (OutPacket& p : outbox_) {
        if (p.sends == 0 || Seq_After(p.seq, last)) break;
        Transmit(p, now_ms);
    }
}

void ServerTransport::Send_Control(PacketKind kind, uint16_t cs, int64_t now_ms) {
    output_(Build_Datagram(kind, cs, recv_seq_));
    if (kind == PacketKind::Syn) {
        ++stats_.syn_out;
    } else {
        ++stats_.ims_out;
        last_ims_ms_ = now_ms;
    }
    log_->Debug(">> %s cs=%04X locs=%04X", kind == PacketKind::Syn ? "syn" : "ims", cs, recv_seq_);
    ack_due_ms_ = No_Deadline;
}

void ServerTransport::Arm_Ack(int64_t now_ms) {
    // Later packets do not move the deadline, so the first one waiting limits the delay for all.
    if (ack_due_ms_ == No_Deadline) ack_due_ms_ = now_ms + timings_.ack_delay_ms;
}

// Must run before Note_Ack removes the packets, as it reads their first sending times. Each bucket
// counts delays below its own limit and not below the previous one; the last takes all that reach
// the highest limit.
void ServerTransport::Note_Ack_Delays(uint16_t locs, PacketKind carrier, int64_t now_ms) {
    for (const OutPacket& p : outbox_) {
        if (Seq_After(p.seq, locs)) break;
        const int64_t delay = now_ms - p.first_sent_ms;
        size_t bucket = 0;
        while (bucket < Ack_Delay_Limits_Ms.size() && delay >= Ack_Delay_Limits_Ms[bucket])
            ++bucket;
        ++stats_.ack_delays[bucket];
        stats_.ack_delay_max_ms = std::max(stats_.ack_delay_max_ms, delay);
        ++(carrier == PacketKind::Data  ? stats_.acked_by_data
           : carrier == PacketKind::Ack ? stats_.acked_by_ack
                                        : stats_.acked_by_syn);
    }
    if (ack_waiting_since_ms_ != No_Deadline) {
        const int64_t gap = now_ms - ack_waiting_since_ms_;
        stats_.longest_ack_gap_ms = std::max(stats_.longest_ack_gap_ms, gap);
        if (gap > timings_.retransmit_timeout_ms) ++stats_.ack_gaps_over_timeout;
    }
}

void ServerTransport::Note_Ack(uint16_t locs, PacketKind carrier, int64_t now_ms) {
    if (locs == peer_ack_) return;
    // With peer_ack_ 0010 and sent_high_ 0014, a locs of 0012 removes 0011 and 0012 and restarts
    // the timer for 0013. A locs of 000F or 0015 is only counted as stale.
    if (!Seq_In_Range(locs, peer_ack_, sent_high_)) {
        // An older datagram overtaken on the way, or a client out of step.
        ++stats_.stale_acks;
        return;
    }
    Note_Ack_Delays(locs, carrier, now_ms);
    while (!outbox_.empty() && !Seq_After(outbox_.front().seq, locs))
        outbox_.pop_front();
    peer_ack_ = locs;
    rto_ms_ = timings_.retransmit_timeout_ms;
    unanswered_timeouts_ = 0;
    const bool waiting = !outbox_.empty() && outbox_.front().sends > 0;
    retransmit_due_ms_ = waiting ? now_ms + rto_ms_ : No_Deadline;
    ack_waiting_since_ms_ = waiting ? now_ms : No_Deadline;
    // Comes after the timer is settled: if nothing was waiting, the first fresh packet arms it,
    // and setting No_Deadline afterwards would leave that packet without a time-out.
    Send_Fresh(now_ms);
}

void ServerTransport::Restart_Numbering(int64_t now_ms) {
    // The client takes our sync's cs as the last packet it holds and our locs as its own
    // last sequence; our sync names what it is known to hold, so the rest is sent again.
    ++stats_.restarts;
    log_->Info("session restart: client renumbers from our cs=%04X, its next cs=%04X", peer_ack_,
               static_cast<uint16_t>(recv_seq_ + 1));
    Send_Control(PacketKind::Syn, peer_ack_, now_ms);
    Retransmit_All(now_ms);
    // Transmit does not move a timer already running, so the full time is given again here.
    if (!outbox_.empty() && outbox_.front().sends > 0) retransmit_due_ms_ = now_ms + rto_ms_;
}

bool ServerTransport::On_Datagram(const PacketHeader& header, std::span<const uint8_t> payload,
                                  int64_t now_ms) {
    switch (static_cast<PacketKind>(header.kind)) {
        case PacketKind::Syn: {
            ++stats_.syn_in;
            log_->Debug("<< syn cs=%04X locs=%04X", header.cs, header.locs);
            // FFFF can also be an ordinary acknowledgement near the wrap: with peer_ack_ FFFD and
            // sent_high_ 0002 it lies in range and is handled as a normal sync.
            if (header.cs == Restart_Mark && header.locs == Restart_Mark &&
                header.locs != peer_ack_ && !Seq_In_Range(header.locs, peer_ack_, sent_high_)) {
                Restart_Numbering(now_ms);
                return true;
            }
            // What was sent before this sync and is still unacknowledged after it is what the
            // client lacks; what the acknowledgement lets go out now is not.
            const uint16_t sent_before = sent_high_;
            // Read before Note_Ack, which may reset the count.
            const bool answers_timeout = unanswered_timeouts_ > 0;
            Note_Ack(header.locs, PacketKind::Syn, now_ms);
            unanswered_timeouts_ = 0;
            Send_Control(PacketKind::Syn, peer_ack_, now_ms);
            // With 0011 to 0014 sent, a sync with locs 0012 leaves 0013 and 0014 to go again. If
            // the acknowledgement has just let 0015 out, Retransmit_Through stops before it.
            const bool lagging = !outbox_.empty() && outbox_.front().sends > 0 &&
                                 !Seq_After(outbox_.front().seq, sent_before);
            if (lagging) {
                ++stats_.lagging_syns;
                if (timings_.resend_on_lagging_syn) {
                    const uint64_t resent = stats_.retransmitted;
                    Retransmit_Through(sent_before, now_ms);
                    if (answers_timeout)
                        stats_.resent_after_timeout += stats_.retransmitted - resent;
                    retransmit_due_ms_ = now_ms + rto_ms_;
                }
            }
            return true;
        }
        case PacketKind::Ack:
            ++stats_.ack_in;
            log_->Debug("<< ack cs=%04X locs=%04X", header.cs, header.locs);
            Note_Ack(header.locs, PacketKind::Ack, now_ms);
            return true;
        case PacketKind::Data: {
            ++stats_.data_in;
            Note_Ack(header.locs, PacketKind::Data, now_ms);
            const uint16_t cs = header.cs;
            // With recv_seq_ 0020, only 0021 is delivered; 0020 is a duplicate and 0023 is out of
            // order. The latter is not kept, so the client has to send it again.
            if (Seq_Distance(recv_seq_, cs) == 1) {
                recv_seq_ = cs;
                ++stats_.delivered;
                delivered_.push_back(DeliveredPayload{
                    std::vector<uint8_t>(payload.begin(), payload.end()), cs, header.locs});
                log_->Debug("<< data cs=%04X locs=%04X len=%zu", cs, header.locs, payload.size());
                Arm_Ack(now_ms);
            } else if (!Seq_After(cs, recv_seq_)) {
                ++stats_.duplicates;
                log_->Debug("<< duplicate cs=%04X (have %04X)", cs, recv_seq_);
                // A repeated packet may mean that our acknowledgement was lost, so another one is
                // due.
                Arm_Ack(now_ms);
            } else {
                ++stats_.out_of_order;
                log_->Debug("<< out of order cs=%04X (expect %04X)", cs,
                            static_cast<uint16_t>(recv_seq_ + 1));
                // The client sends again from our locs when asked for an immediate sync.
                if (now_ms - last_ims_ms_ >= timings_.ims_interval_ms) {
                    Send_Control(PacketKind::Ims, sent_high_, now_ms);
                }
            }
            return true;
        }
        default:
            return false;
    }
}

int64_t ServerTransport::Step(int64_t now_ms) {
    Send_Fresh(now_ms);
    if (retransmit_due_ms_ != No_Deadline && now_ms >= retransmit_due_ms_) {
        if (!outbox_.empty() && outbox_.front().sends > 0) {
            ++stats_.timeouts;
            log_->Debug("time-out after %lld ms: %04X..%04X unacknowledged",
                        static_cast<long long>(rto_ms_), outbox_.front().seq, sent_high_);
            // The client acknowledges only in what it sends, so silence is no proof of loss:
            // first ask for a sync (its answer names what it lacks, which then goes again at
            // once); only when that goes unanswered too are the packets sent blindly.
            if (unanswered_timeouts_++ > 0) {
                const uint64_t resent = stats_.retransmitted;
                Retransmit_All(now_ms);
                stats_.resent_after_timeout += stats_.retransmitted - resent;
            }
            Send_Control(PacketKind::Ims, sent_high_, now_ms);
            // The wait doubles up to the maximum, for example 1000, 2000, 4000 ms, until Note_Ack
            // sees progress and sets it back.
            rto_ms_ = std::min(rto_ms_ * 2, timings_.retransmit_timeout_max_ms);
            retransmit_due_ms_ = now_ms + rto_ms_;
        } else {
            retransmit_due_ms_ = No_Deadline;
        }
    }
    if (ack_due_ms_ != No_Deadline && now_ms >= ack_due_ms_) {
        ++stats_.delayed_acks;
        // Send_Control clears ack_due_ms_, so this fires once for each arming.
        Send_Control(PacketKind::Syn, peer_ack_, now_ms);
    }
    return std::min(retransmit_due_ms_, ack_due_ms_);
}

void ServerTransport::Send_Ims(int64_t now_ms) {
    Send_Control(PacketKind::Ims, sent_high_, now_ms);
}

bool ServerTransport::Take(DeliveredPayload* out) {
    if (delivered_.empty()) return false;
    *out = std::move(delivered_.front());
    delivered_.pop_front();
    return true;
}

}  // namespace qvsim
