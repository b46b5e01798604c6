#include "network/packet_transport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "basecode/config_load.h"
#include "basecode/err_report.h"
#include "basecode/logger.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzlib.h"
#include "encryption/session_cipher.h"
#include "network/host_record.h"
#include "network/service_records.h"
#include "platform/window_port.h"

namespace {

// ---- Counts ----
constexpr int Preview_Bytes = 40;  // record bytes shown in a log line

// Settings count milliseconds, the transport's clock microseconds.
constexpr uint64_t Us(int64_t ms) {
    return static_cast<uint64_t>(ms) * 1000;
}

// ---- Window notice ----
constexpr int Notice_Margin = 2;      // the notice arms when unacked + 2 reaches the window
constexpr int Notice_Min_Window = 4;  // smaller windows never show it

constexpr uint16_t Seq_Unset = 0xFFFF;

// Receive slots kept free for the packets a peer may send once held ones are acknowledged: a
// window as large as the client's own.
constexpr int Peer_Window_Room = NET_TX_RING_SLOTS;
// How long the peer must have sent nothing before a full window asks for its acknowledgement.
constexpr uint64_t Ack_Ask_Quiet_Us = 2000;
// How long after a datagram told the peer of packets it had not been told of the question
// waits as well: that news opens the peer's window, and its answer, the data it held back, may
// be on the way. A SYN crossing it would lag behind what the peer sent, and the peer would send
// it all again. A loaded machine or a radio link takes some milliseconds to answer.
constexpr uint64_t Ack_Ask_Answer_Us = 20000;
// The peer's data that asks for no reply is acknowledged by an ACK of its own Net_Ack_Delay_Ms
// after it came, unless something written carried the acknowledgement meanwhile; and at once
// when half the peer's window waits for it, so the peer never stalls on a full window.
constexpr int Peer_Window_Packets = NET_TX_RING_SLOTS;
constexpr int Ack_At_Once_Packets = Peer_Window_Packets / 2;
// Datagrams are paced against their intended times: the next is due one spacing after the
// last one was due, so a late wake-up is made up rather than added to every later datagram.
// A due time more than this many spacings behind the write is stale (the line was quiet, or
// the wake-up came very late): the pace starts afresh from the write. So at most this many
// datagrams ever follow a late one at once.
constexpr uint64_t Pace_Catch_Up_Spacings = 4;

static_assert(sizeof(PacketTransport{}.Statistics()) > 0);

// At most Preview_Bytes of a record, cut at its first zero, for the log.
struct Preview {
    char text[Preview_Bytes + 1] = {};
};

// Requests that carry a cipher key (47) or configuration text with secrets (41).
bool Carries_Secret(const uint8_t* in, int length) {
    if (length < static_cast<int>(REQUEST_HEAD_BYTES)) return false;
    const char tens = static_cast<char>(in[REQUEST_SERVICE_OFFSET]);
    const char ones = static_cast<char>(in[REQUEST_SERVICE_OFFSET + 1]);
    return tens == '4' && (ones == '1' || ones == '7');
}

Preview Make_Preview(const void* bytes, int length) {
    Preview p;
    if (bytes == nullptr || length <= 0) return p;
    int n = length < Preview_Bytes ? length : Preview_Bytes;
    const auto* in = static_cast<const uint8_t*>(bytes);
    const bool secret = Carries_Secret(in, length);
    if (secret) n = static_cast<int>(REQUEST_HEAD_BYTES);
    int i = 0;
    for (; i < n && in[i] != 0; ++i)
        p.text[i] = static_cast<char>(in[i]);
    if (secret) std::memcpy(p.text + i, LOG_MASKED_SECRET, std::strlen(LOG_MASKED_SECRET) + 1);
    return p;
}

bool Is_Write_Dropped(int error) {
    return error == 0 || error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS;
}

bool Is_Unreachable(int error) {
    return error == ENETUNREACH || error == EHOSTUNREACH || error == ENETDOWN ||
           error == ECONNRESET || error == ECONNREFUSED;
}

bool Is_Not_A_Socket(int error) {
    return error == EBADF || error == ENOTSOCK;
}

int Effective_Window(int limit) {
    // Never wider than the ring, which holds every packet the peer may ask for again.
    return limit > 0 ? std::min(limit, NET_TX_RING_CAPACITY) : NET_TX_RING_SLOTS;
}

}  // namespace

void Net_Header_Write(uint8_t* out, const NetPacketHeader& header) {
    out[0] = header.magic;
    out[1] = header.kind;
    out[2] = static_cast<uint8_t>(header.cs & 0xFF);
    out[3] = static_cast<uint8_t>(header.cs >> 8);
    out[4] = static_cast<uint8_t>(header.locs & 0xFF);
    out[5] = static_cast<uint8_t>(header.locs >> 8);
}

std::string Net_Record_Preview(const void* record, int length) {
    return Make_Preview(record, length).text;
}

NetPacketHeader Net_Header_Read(const uint8_t* in) {
    NetPacketHeader h;
    h.magic = in[0];
    h.kind = in[1];
    h.cs = static_cast<uint16_t>(in[2] | (in[3] << 8));
    h.locs = static_cast<uint16_t>(in[4] | (in[5] << 8));
    return h;
}

bool Net_Datagram_Length_Ok(int length, uint16_t cs, uint16_t locs) {
    if (length < NET_HEADER_BYTES || length > NET_DATAGRAM_MAX) {
        ERR_REPORT(NET_ERR_LENGTH, "len=%d, cs=%04X, locs=%04X\n", length, cs, locs);
        if (length > NET_DATAGRAM_MAX)
            Log_Info("err: packet size. %u!=%u\n", static_cast<unsigned>(length),
                     static_cast<unsigned>(NET_DATAGRAM_MAX));
        return false;
    }
    // A long screen is a normal event.
    if (length > NET_DATAGRAM_USUAL_MAX)
        LOG_DEBUG_MASK(DEBUG_RECEIVE, "len=%d, cs=%04X, locs=%04X\n", length, cs, locs);
    return true;
}

// ---- Set-up ----

void PacketTransport::Configure(const TransportSettings& settings) {
    settings_ = settings;
    window_ = saved_window_ = Effective_Window(settings.tx_limit);
}

void PacketTransport::Update_Settings(const TransportSettings& settings) {
    const int window = window_;
    settings_ = settings;
    window_ = window;
}

void PacketTransport::Init() {
    Reset_Sequences();
    Set_Reliable(false);
    notice_armed_ = false;
    rx_blocked_ = false;
    link_gone_ = false;
    // Times from before a restart (or from another clock) hold nothing back.
    next_write_us_ = 0;
    pass_next_us_ = 0;
    window_ = saved_window_;
}

void PacketTransport::Reset_Sequences() {
    queue_read_ = 0;
    queued_count_ = 0;
    Forget_Held();
    unacked_ = 0;
    peer_ack_ = 0;
    send_seq_ = 0;
    sent_mark_ = 0;
    sent_high_ = 0;
    recv_seq_ = 0;
    expected_ = 0;
    rx_started_ = false;
    pass_running_ = false;
    next_send_ = 1;
    pass_first_ = true;
    syn_pending_ = false;
    ack_pending_ = false;
    ack_asked_ = false;
    ack_ask_pending_ = false;
    ack_ask_ends_hold_ = false;
    told_locs_ = 0;
    told_news_us_ = 0;
    ack_due_us_.reset();
    last_address_ = 0;
    last_port_ = 0;
}

bool PacketTransport::Set_Reliable(bool on) {
    const bool previous = reliable_;
    reliable_ = on;
    Log_Info("net_reliable_transport=%s\n", reliable_ ? "enabled" : "disabled");
    return previous;
}

void PacketTransport::Set_Window(int limit) {
    window_ = Effective_Window(limit);
}

// ---- Sending ----

bool PacketTransport::Has_Room() const {
    return Fit(0) == NetTxFit::Now;
}

NetTxFit PacketTransport::Fit(int count, int kept) const {
    if (count + kept + unacked_ < window_) return NetTxFit::Now;
    return count < window_ ? NetTxFit::Later : NetTxFit::Never;
}

bool PacketTransport::Has_Reply_Room(int kept) const {
    return Fit(0, kept) == NetTxFit::Now &&
           (window_ < Notice_Min_Window || unacked_ + Notice_Margin < window_);
}

bool PacketTransport::Wait_Room(uint64_t now_us, bool reply, int kept) {
    if (reply ? Has_Reply_Room(kept) : Fit(0, kept) == NetTxFit::Now) return true;
    if (!reliable_ || ack_asked_ || unacked_ == 0) return false;
    ack_asked_ = true;
    ack_ask_pending_ = true;
    Step(now_us);
    return false;
}

// The SYN that asks for the acknowledgement of a full window. A peer whose own window is full
// of packets the client holds sends nothing that could carry its acknowledgement, and a SYN
// behind them would show it a gap: they are acknowledged first, while a window more of the
// peer's still fits behind them; otherwise the peer's own time decides.
int PacketTransport::Write_Ack_Ask() {
    if (held_count_ > 0 && queued_count_ + held_count_ > NET_RX_SLOTS - Peer_Window_Room) return 0;
    Accept_Held();
    LOG_DEBUG_MASK(DEBUG_SYNC, "net: sync asked, ti=%d, locs=%04X\n", unacked_, recv_seq_);
    return Write_Bare(NET_KIND_SYN, sent_mark_);
}

void PacketTransport::Accept_Held() {
    if (held_count_ == 0) return;
    recv_seq_ = held_high_;
    expected_ = static_cast<uint16_t>(recv_seq_ + 1);
    queued_count_ += held_count_;
    held_count_ = 0;
}

int PacketTransport::Tx_Full(const void* record, int record_length, int count) {
    if (Fit(count) == NetTxFit::Now) return 0;
    ++stats_.txf;
    if (!quiet_) {
        ERR_REPORT(NET_ERR_TX_FULL, "txbuf full. ti=%d, d=|%s|\n", unacked_,
                   Make_Preview(record, record_length).text);
    }
    if (!notice_armed_) Post_To_Frame(UWM_BEEP, BEEP_DOUBLE);
    return NET_ERR_TX_FULL;
}

int PacketTransport::Queue(const void* record, int length, uint64_t now_us) {
    const int full = Tx_Full(record, length, 0);
    if (full != 0) return full;

    if (!quiet_ && !notice_armed_ && window_ >= Notice_Min_Window &&
        unacked_ + Notice_Margin >= window_) {
        notice_armed_ = true;
        Post_To_Frame(UWM_SCAN_BEEP, BEEP_DOUBLE);
    }
    // The enciphered payload must still fit 1024 bytes.
    const int limit = static_cast<int>(Crypt_Payload_Plain_Limit(NET_PAYLOAD_MAX));
    if (length > limit) {
        Log_Info("err: len>WKZ_PACKET_DATA_SIZE, len=%d\n", length);
        length = limit;
    }

    const auto cs = static_cast<uint16_t>(send_seq_ + 1);
    Net_Header_Write(staging_, NetPacketHeader{NET_MAGIC, NET_KIND_DATA, cs, recv_seq_});
    uint8_t* payload = staging_ + NET_HEADER_BYTES;
    std::memcpy(payload, record, static_cast<size_t>(length));
    size_t wire = static_cast<size_t>(length);
    static_assert(sizeof(staging_) >=
                  NET_HEADER_BYTES + NET_PAYLOAD_MAX + CRYPT_PAYLOAD_GROWTH_MAX + 1);
    const int sealed = Crypt_Encrypt_Payload(payload, sizeof(staging_) - NET_HEADER_BYTES, &wire);
    if (sealed != 0 || wire > static_cast<size_t>(NET_PAYLOAD_MAX))
        return ERR_REPORT(NET_ERR_LENGTH, "Crypt_Encrypt_Payload()=%d, len=%zu\n", sealed, wire);

    send_seq_ = cs;
    NetPacketSlot& slot = ring_[cs % NET_TX_RING_CAPACITY];
    const size_t total = NET_HEADER_BYTES + wire;
    std::memcpy(slot.datagram, staging_, total);
    slot.length = static_cast<int32_t>(total);
    ++unacked_;
    LOG_DEBUG_MASK(DEBUG_TRANSMIT, "+> cs=%04X, locs=%04X, ts=%04X, ti=%d, d=|%s|\n", send_seq_,
                   recv_seq_, sent_mark_, unacked_, Make_Preview(record, length).text);
    if (reliable_) return 0;
    // Without the reliable layer a packet leaves at once, when the spacing lets it.
    Start_Pass(cs);
    Step(now_us);
    return 0;
}

void PacketTransport::Start_Pass(uint16_t start) {
    // A running pass goes on from where it is, unless the peer lacks something before it.
    if (pass_running_ && !Net_Seq_After(next_send_, start)) return;
    if (!pass_running_) pass_first_ = true;
    pass_running_ = true;
    next_send_ = start;
}

int PacketTransport::Check_Range(uint16_t start) const {
    if (!reliable_) return 0;
    const int held = unacked_ < NET_TX_RING_CAPACITY ? unacked_ : NET_TX_RING_CAPACITY;
    const auto first_held = static_cast<uint16_t>(send_seq_ - held + 1);
    if (Net_Seq_After(first_held, start) || Net_Seq_After(start, send_seq_)) {
        return ERR_REPORT(NET_ERR_RTX_RANGE, "os=%04X, bs=%04X, ss=%04X, ti=%d\n", send_seq_,
                          first_held, start, unacked_);
    }
    return 0;
}

int PacketTransport::Transmit(uint16_t from, uint64_t now_us) {
    const auto start = static_cast<uint16_t>(from + 1);
    if (const int rc = Check_Range(start); rc != 0) return rc;
    if (!Net_Seq_After(start, send_seq_)) Start_Pass(start);
    int error = 0;
    Step(now_us, &error);
    return error;
}

int PacketTransport::Transmit_Unsent(uint64_t now_us) {
    const uint16_t base = Acked_Base();
    const uint16_t from = reliable_ && Net_Seq_After(base, sent_mark_) ? base : sent_mark_;
    const auto start = static_cast<uint16_t>(from + 1);
    if (!Net_Seq_After(start, send_seq_)) Start_Pass(start);
    int error = 0;
    Step(now_us, &error);
    return error;
}

void PacketTransport::Send_Syn(uint64_t now_us) {
    syn_pending_ = true;
    Step(now_us);
}

void PacketTransport::Send_Ack(uint64_t now_us) {
    ack_pending_ = true;
    Step(now_us);
}

bool PacketTransport::Take_Link_Gone() {
    const bool gone = link_gone_;
    link_gone_ = false;
    return gone;
}

bool PacketTransport::Link_Gone_Error(int error) const {
    return Is_Unreachable(error) || Is_Not_A_Socket(error);
}

int PacketTransport::Write_Bare(uint8_t kind, uint16_t cs) {
    if (sink_ == nullptr) return 0;
    uint8_t datagram[NET_HEADER_BYTES];
    Net_Header_Write(datagram, NetPacketHeader{NET_MAGIC, kind, cs, recv_seq_});
    int error = 0;
    const int written = sink_->Send(datagram, NET_HEADER_BYTES, &error);
    if (written < 0) {
        if (Link_Gone_Error(error)) link_gone_ = true;
        return ERR_REPORT(NET_ERR_WRITE, "Net_Sock_Write()=%d\n", written);
    }
    ++stats_.snt;
    Note_Told();
    if (kind == NET_KIND_SYN) {
        ++stats_.syn;
        LOG_DEBUG_MASK(DEBUG_SYNC, "s> cs=%04X, locs=%04X\n", cs, recv_seq_);
    } else {
        LOG_DEBUG_MASK(DEBUG_SYNC, "=> cs=%04X, locs=%04X\n", cs, recv_seq_);
    }
    return 0;
}

void PacketTransport::End_Pass() {
    pass_running_ = false;
    pass_first_ = true;
    next_send_ = static_cast<uint16_t>(send_seq_ + 1);
    Timer_Reset_Idle_Ticks();
    Window_Clear_Check();
}

// Writes the pass's next packet. 0, or the error that ended the pass.
int PacketTransport::Write_Next_Of_Pass(uint64_t now_us) {
    if (reliable_) {
        // What the peer acknowledged meanwhile is not written again.
        const uint16_t base = Acked_Base();
        const auto first_unacked = static_cast<uint16_t>(base + 1);
        if (Net_Seq_After(first_unacked, next_send_)) next_send_ = first_unacked;
        if (Net_Seq_After(base, sent_mark_)) sent_mark_ = base;
        if (Net_Seq_After(next_send_, send_seq_)) {
            End_Pass();
            return 0;
        }
    }
    const uint16_t i = next_send_;
    NetPacketSlot& slot = ring_[i % NET_TX_RING_CAPACITY];
    if (slot.length < NET_HEADER_BYTES || Net_Header_Read(slot.datagram).cs != i) {
        // The slot was reused by a newer packet: sequence i is gone.
        const int rc =
            ERR_REPORT(NET_ERR_RTX_RANGE, "os=%04X, bs=%04X, ss=%04X, ti=%d\n", send_seq_,
                       static_cast<uint16_t>(send_seq_ - NET_TX_RING_CAPACITY + 1), i, unacked_);
        End_Pass();
        return rc;
    }
    slot.datagram[4] = static_cast<uint8_t>(recv_seq_ & 0xFF);
    slot.datagram[5] = static_cast<uint8_t>(recv_seq_ >> 8);
    int error = 0;
    const int written = sink_ != nullptr ? sink_->Send(slot.datagram, slot.length, &error) : 0;
    if (written < 0) {
        if (Is_Unreachable(error)) {
            if (!link_gone_) {
                link_gone_ = true;
                ERR_REPORT(NET_ERR_UNREACHABLE,
                           "net2: host unreachable - disconnecting from session\n");
            }
            End_Pass();
            return NET_ERR_WRITE;
        }
        if (!Is_Write_Dropped(error)) {
            if (Is_Not_A_Socket(error)) link_gone_ = true;
            const int rc = ERR_REPORT(NET_ERR_WRITE, "Net_Sock_Write()=0x%08x\n",
                                      static_cast<unsigned>(error));
            End_Pass();
            return rc;
        }
        // A datagram the system dropped is as lost as one the network drops.
    }
    ++stats_.snt;
    Note_Told();
    if (Net_Seq_After(i, sent_high_)) sent_high_ = i;
    sent_mark_ = i;
    LOG_DEBUG_MASK(DEBUG_TRANSMIT, ">> cs=%04X, locs=%04X\n", i, recv_seq_);
    next_send_ = static_cast<uint16_t>(i + 1);
    pass_first_ = false;
    pass_next_us_ = now_us + Us(settings_.throttle_ms > 0 ? settings_.throttle_ms : 0);
    if (!reliable_) {
        // Without the reliable layer nothing is held for a second try.
        unacked_ = static_cast<uint16_t>(send_seq_ - i);
    }
    if (Net_Seq_After(next_send_, send_seq_)) End_Pass();
    return 0;
}

std::optional<uint64_t> PacketTransport::Step(uint64_t now_us, int* error) {
    if (error != nullptr) *error = 0;
    const auto note = [error](int rc) {
        if (error != nullptr && *error == 0) *error = rc;
    };
    const auto earliest = [](std::optional<uint64_t> a, uint64_t b) {
        return a && *a < b ? *a : b;
    };
    // Packets a take moved from the hold into the queue are owed an acknowledgement too.
    Arm_Delayed_Ack(now_us);
    for (;;) {
        // The SYN that asks for an acknowledgement follows every packet it is to acknowledge,
        // and waits until the peer has been quiet a moment: what it has on the way would look
        // missing to it.
        const bool ask_ready = ack_ask_pending_ && !pass_running_ && sent_mark_ == send_seq_;
        // Datagrams still waiting to be read are the peer not being quiet.
        const bool waiting = ask_ready && sink_ != nullptr && sink_->Datagrams_Waiting();
        const uint64_t quiet_at =
            std::max(std::max(last_rx_us_, waiting ? now_us : uint64_t{0}) + Ack_Ask_Quiet_Us,
                     told_news_us_ + Ack_Ask_Answer_Us);
        const bool ask_due = ask_ready && now_us >= quiet_at;
        const bool pass_ready =
            pass_running_ && (pass_first_ || settings_.throttle_ms <= 0 || now_us >= pass_next_us_);
        const bool delayed_ack_due = ack_due_us_ && now_us >= *ack_due_us_;
        if (!ack_pending_ && !syn_pending_ && !pass_ready && !ask_due && !delayed_ack_due) {
            std::optional<uint64_t> next;
            if (pass_running_) next = std::max(pass_next_us_, next_write_us_);
            if (ask_ready) next = earliest(next, std::max(quiet_at, next_write_us_));
            if (ack_due_us_) next = earliest(next, std::max(*ack_due_us_, next_write_us_));
            return next;
        }
        if (now_us < next_write_us_) return next_write_us_;
        const uint16_t told_before = told_locs_;
        if (ack_pending_) {
            ack_pending_ = false;
            note(Write_Bare(NET_KIND_ACK, Acked_Base()));
        } else if (syn_pending_) {
            syn_pending_ = false;
            // The sync manager's SYN must leave, and may have been asked for before packets were
            // held: it acknowledges them first, whatever room is left, rather than show the peer
            // a gap that it would fill again.
            Accept_Held();
            note(Write_Bare(NET_KIND_SYN, sent_mark_));
        } else if (ask_due) {
            ack_ask_pending_ = false;
            ack_ask_ends_hold_ = false;
            note(Write_Ack_Ask());
        } else if (pass_ready) {
            note(Write_Next_Of_Pass(now_us));
        } else {
            // Nothing else left to carry the acknowledgement. A failed write is tried again
            // one delay later.
            ack_due_us_.reset();
            note(Write_Bare(NET_KIND_ACK, Acked_Base()));
        }
        if (told_locs_ != told_before) told_news_us_ = now_us;
        next_write_us_ = Next_Write_Due(now_us);
    }
}

uint64_t PacketTransport::Next_Write_Due(uint64_t written_us) const {
    const uint64_t spacing = Us(settings_.spacing_ms);
    const bool stale = written_us - next_write_us_ > spacing * Pace_Catch_Up_Spacings;
    return (stale ? written_us : next_write_us_) + spacing;
}

void PacketTransport::Arm_Delayed_Ack(uint64_t now_us) {
    if (!Ack_Owed()) {
        ack_due_us_.reset();
        return;
    }
    const int owed = static_cast<uint16_t>(recv_seq_ - told_locs_);
    const uint64_t due = owed >= Ack_At_Once_Packets ? now_us : now_us + Us(Net_Ack_Delay_Ms);
    if (!ack_due_us_ || due < *ack_due_us_) ack_due_us_ = due;
}

void PacketTransport::Window_Clear_Check() {
    if (notice_armed_ && window_ >= Notice_Min_Window && unacked_ + Notice_Margin < window_) {
        notice_armed_ = false;
        Post_To_Frame(UWM_SCAN_TRIGGER_OFF);
    }
}

// ---- Receiving ----

// Takes the peer's locs: an acknowledgement beyond what was written is clamped; one before
// the acknowledged base is stale and moves nothing back.
void PacketTransport::Apply_Ack(uint16_t locs) {
    if (Net_Seq_After(locs, sent_high_)) {
        ++stats_.ack_clamped;
        LOG_DEBUG_MASK(DEBUG_SYNC, "net: ack beyond sent, locs=%04X, ts=%04X\n", locs, sent_high_);
        locs = sent_high_;
    }
    const uint16_t base = Acked_Base();
    if (Net_Seq_After(base, locs)) return;
    // Half the sequence space from the base is neither before nor after it: such a locs
    // acknowledges nothing that was written.
    if (static_cast<uint16_t>(locs - base) > static_cast<uint16_t>(sent_high_ - base)) return;
    if (locs != base) ack_asked_ = false;
    peer_ack_ = locs;
    unacked_ = static_cast<uint16_t>(send_seq_ - locs);
}

// True when the data packet (not the expected one) is dropped.
bool PacketTransport::Order_Check_Drops(const NetPacketHeader& h, const uint8_t* payload,
                                        int length, NetReceiveEvents* events) {
    if (rx_started_ && !Net_Seq_After(h.cs, recv_seq_)) {
        ++stats_.dup;
        LOG_DEBUG_MASK(DEBUG_DUPLICATE, "2) ex=%04X, cs=%04X, locs=%04X, ts=%04X\n", expected_,
                       h.cs, h.locs, sent_mark_);
        events->arm_timers = true;
        return true;
    }
    if (rx_started_ && reliable_) {
        ++stats_.osq;
        LOG_DEBUG_MASK(DEBUG_ORDER, "!) ex=%04X, cs=%04X, locs=%04X, ts=%04X, d=|%s|\n",
                       static_cast<uint16_t>(recv_seq_ + 1), h.cs, h.locs, sent_mark_,
                       Make_Preview(payload, length).text);
        events->answer_ims = true;
        events->arm_timers = true;
        return true;
    }
    return false;
}

// Sends again what the peer lacks: everything held after the acknowledged base.
void PacketTransport::Retransmit_Held(NetReceiveEvents* events) {
    const uint16_t base = Acked_Base();
    stats_.rtx += static_cast<uint16_t>(sent_mark_ - base);
    LOG_DEBUG_MASK(DEBUG_RETRANSMIT, "r) ts=%04X, oo=%04X, ti=%d\n", sent_mark_, peer_ack_,
                   unacked_);
    // The pass starts with the caller's next step.
    const auto start = static_cast<uint16_t>(base + 1);
    if (Check_Range(start) == NET_ERR_RTX_RANGE)
        ack_pending_ = true;
    else
        Start_Pass(start);
    events->arm_timers = true;
}

void PacketTransport::Handle_Sync(const NetPacketHeader& h, bool stale, NetReceiveEvents* events) {
    LOG_DEBUG_MASK(DEBUG_SYNC, "<s cs=%04X, locs=%04X, ts=%04X, oo=%04X\n", h.cs, h.locs,
                   sent_mark_, peer_ack_);
    if (rx_blocked_) {
        Log_Info("PRN: in blocked state...unblocked\n");
        rx_blocked_ = false;
        Restore_Window();
    }
    if (!reliable_) {
        ERR_REPORT(NET_ERR_SYNC_UNRELIABLE, "cs=%04X, locs=%04X, ts=%04X\n", h.cs, h.locs,
                   sent_mark_);
        return;
    }
    if (stale) {
        // The peer asks from before what it already acknowledged: it is told the base.
        if (Check_Range(static_cast<uint16_t>(h.locs + 1)) == NET_ERR_RTX_RANGE)
            ack_pending_ = true;
        events->arm_timers = true;
        return;
    }
    if (Net_Seq_After(sent_mark_, Acked_Base())) {
        Retransmit_Held(events);
        return;
    }
    events->peer_alive = true;
    LOG_DEBUG_MASK(DEBUG_SYNC, "c) ts=%04X, oo=%04X, ti=%d\n", sent_mark_, peer_ack_, unacked_);
}

void PacketTransport::Handle_Ims(const NetPacketHeader& h, NetReceiveEvents* events) {
    LOG_DEBUG_MASK(DEBUG_SYNC, "<ims requested => cs=%04X, locs=%04X, ts=%04X\n", h.cs, h.locs,
                   sent_mark_);
    if (Net_Seq_After(sent_mark_, Acked_Base())) {
        Retransmit_Held(events);
        return;
    }
    // While packets are held the answer acknowledges them first, as the window's question does,
    // so it shows the peer no gap the client keeps filled.
    if (holding_) {
        ack_ask_pending_ = true;
        ack_ask_ends_hold_ = true;
        return;
    }
    events->answer_ims = true;
    events->arm_if_stopped = true;
}

void PacketTransport::Handle_Data(const NetPacketHeader& h, const uint8_t* datagram, int length,
                                  NetReceiveEvents* events) {
    const uint8_t* payload = datagram + NET_HEADER_BYTES;
    const int payload_length = length - NET_HEADER_BYTES;
    LOG_DEBUG_MASK(DEBUG_RECEIVE, "<+ cs=%04X, locs=%04X, ts=%04X, d=|%s|\n", h.cs, h.locs,
                   sent_mark_, Make_Preview(payload, payload_length).text);
    if (rx_blocked_) {
        // Not acknowledged: the peer sends it again once the printer lets go of the line.
        LOG_DEBUG_MASK(DEBUG_RECEIVE, "*** net_block_rx enabled *** ignore packet\n");
        return;
    }
    if (holding_) {
        Hold_Or_Drop(h, datagram, length, events);
        return;
    }
    const bool in_order = h.cs == expected_;
    if (!in_order && Order_Check_Drops(h, payload, payload_length, events)) return;
    // The queue holds more than its 32 once a SYN took in held packets, and a new numbering
    // forgets the hold but keeps the queue: from 32 on, what comes is held or dropped, never
    // queued over packets still to be taken.
    if (queued_count_ >= NET_RX_QUEUE_SLOTS && reliable_) {
        holding_ = true;
        Hold_Or_Drop(h, datagram, length, events);
        return;
    }
    if (queued_count_ >= NET_RX_QUEUE_SLOTS) {
        // Dropped unacknowledged: the peer sends it again once the service loop took some.
        ++stats_.rx_full;
        const NetPacketSlot& oldest = queue_[static_cast<size_t>(queue_read_)];
        ERR_REPORT(
            NET_ERR_RX_FULL, "svc full, cs=%04X, d=|%s|\n", Net_Header_Read(oldest.datagram).cs,
            Make_Preview(oldest.datagram + NET_HEADER_BYTES, oldest.length - NET_HEADER_BYTES)
                .text);
        events->peer_alive = true;
        LOG_DEBUG_MASK(DEBUG_SYNC, "c) ts=%04X, oo=%04X, ti=%d\n", sent_mark_, peer_ack_, unacked_);
        return;
    }
    if (in_order) {
        events->peer_alive = true;
        events->arm_timers = true;
    } else if (reliable_) {
        // The first packet since the reset: the layer takes its numbering from it.
        sent_mark_ = send_seq_;
        sent_high_ = send_seq_;
        unacked_ = 0;
        pass_running_ = false;
        next_send_ = static_cast<uint16_t>(send_seq_ + 1);
    }
    if (in_order || reliable_) {
        // Without the reliable layer a packet out of order is delivered but moves nothing.
        recv_seq_ = h.cs;
        expected_ = static_cast<uint16_t>(h.cs + 1);
        rx_started_ = true;
    }
    NetPacketSlot& slot = Rx_Slot(queued_count_);
    std::memcpy(slot.datagram, datagram, static_cast<size_t>(length));
    slot.length = length;
    slot.source_address = last_address_;
    slot.source_port = last_port_;
    ++queued_count_;
}

// While the queue is full a packet that continues the order is kept unacknowledged behind it,
// so the peer, which acknowledges nothing for us, has no reason to send it again. What does not
// continue the order is dropped without asking for a sync: the client's own hold made the gap,
// and the SYN that ends the hold tells the peer where the client stands.
void PacketTransport::Hold_Or_Drop(const NetPacketHeader& h, const uint8_t* datagram, int length,
                                   NetReceiveEvents* events) {
    const uint16_t last = held_count_ > 0 ? held_high_ : recv_seq_;
    const auto next = static_cast<uint16_t>(last + 1);
    if (h.cs == next) {
        events->peer_alive = true;
        if (queued_count_ + held_count_ < NET_RX_SLOTS) {
            NetPacketSlot& slot = Rx_Slot(queued_count_ + held_count_);
            std::memcpy(slot.datagram, datagram, static_cast<size_t>(length));
            slot.length = length;
            slot.source_address = last_address_;
            slot.source_port = last_port_;
            ++held_count_;
            held_high_ = h.cs;
            ++stats_.held;
            return;
        }
        ++stats_.rx_full;
        if (!hold_drop_logged_) {
            // One line an episode: a peer that keeps sending would otherwise fill the log.
            hold_drop_logged_ = true;
            const NetPacketSlot& oldest = Rx_Slot(0);
            ERR_REPORT(
                NET_ERR_RX_FULL, "svc full, cs=%04X, d=|%s|\n", Net_Header_Read(oldest.datagram).cs,
                Make_Preview(oldest.datagram + NET_HEADER_BYTES, oldest.length - NET_HEADER_BYTES)
                    .text);
        }
        return;
    }
    if (!Net_Seq_After(h.cs, last)) {
        ++stats_.dup;
        LOG_DEBUG_MASK(DEBUG_DUPLICATE, "2) ex=%04X, cs=%04X, locs=%04X, ts=%04X\n", next, h.cs,
                       h.locs, sent_mark_);
        return;
    }
    ++stats_.osq;
    LOG_DEBUG_MASK(DEBUG_ORDER, "!) ex=%04X, cs=%04X, locs=%04X, ts=%04X, d=|%s|\n", next, h.cs,
                   h.locs, sent_mark_,
                   Make_Preview(datagram + NET_HEADER_BYTES, length - NET_HEADER_BYTES).text);
}

NetReceiveEvents PacketTransport::Receive(const uint8_t* datagram, int length, uint32_t address,
                                          uint16_t port, uint64_t now_us) {
    NetReceiveEvents events;
    last_rx_us_ = now_us;
    events.taken = true;
    Timer_Reset_Idle_Ticks();
    ++stats_.rcv;
    last_address_ = address;
    last_port_ = port;
    Window_Clear_Check();
    if (datagram == nullptr) length = 0;
    if (!Net_Datagram_Length_Ok(length, send_seq_, recv_seq_)) {
        if (length < NET_HEADER_BYTES) ++stats_.short_datagram;
        return events;
    }

    const NetPacketHeader h = Net_Header_Read(datagram);
    LOG_DEBUG_MASK(DEBUG_RECEIVE, "<< in-locs=%04X, out-locs=%04X\n", h.locs, peer_ack_);
    const bool stale = Net_Seq_After(Acked_Base(), h.locs);
    Apply_Ack(h.locs);
    switch (h.kind) {
        case NET_KIND_IMS:
            Handle_Ims(h, &events);
            break;
        case NET_KIND_SYN:
            Handle_Sync(h, stale, &events);
            break;
        case NET_KIND_DATA:
            Handle_Data(h, datagram, length, &events);
            break;
        default:
            Log_Info("err: unknown flags. flags=0x%02X\n", h.kind);
            break;
    }
    // The acknowledgement may have made room: the notice clears now, not with the next datagram.
    Window_Clear_Check();
    Arm_Delayed_Ack(now_us);
    return events;
}

int PacketTransport::Take(uint8_t* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = 0;
    if (queued_count_ == 0) return 0;
    const int index = queue_read_;
    queue_read_ = (index + 1) % NET_RX_SLOTS;
    --queued_count_;
    NetPacketSlot& slot = queue_[static_cast<size_t>(index)];
    taken_address_ = slot.source_address;
    taken_port_ = slot.source_port;
    while (held_count_ > 0 && queued_count_ < NET_RX_QUEUE_SLOTS) {
        // The first held packet takes the place: from now on it is acknowledged.
        recv_seq_ = Net_Header_Read(Rx_Slot(queued_count_).datagram).cs;
        expected_ = static_cast<uint16_t>(recv_seq_ + 1);
        --held_count_;
        ++queued_count_;
    }
    if (holding_ && held_count_ == 0 && queued_count_ < NET_RX_QUEUE_SLOTS) {
        holding_ = false;
        hold_drop_logged_ = false;
        LOG_DEBUG_MASK(DEBUG_SYNC, "net: receive queue open again, locs=%04X\n", recv_seq_);
        // Once the peer is quiet and what is queued has left, as the window's question does.
        ack_ask_pending_ = true;
        ack_ask_ends_hold_ = true;
    }
    const NetPacketHeader h = Net_Header_Read(slot.datagram);
    if (slot.length <= NET_HEADER_BYTES) {
        ERR_REPORT(NET_ERR_SLOT, "size=%d, cs=%04X, locs=%04X\n", slot.length, h.cs, h.locs);
        return 0;
    }
    int n = slot.length - NET_HEADER_BYTES;
    if (n > NET_PAYLOAD_MAX) {
        ERR_REPORT(NET_ERR_SLOT, " %u>%u\n", static_cast<unsigned>(n),
                   static_cast<unsigned>(NET_PAYLOAD_MAX));
        n = NET_PAYLOAD_MAX - 1;
    }
    if (n > size - 1) n = size - 1;
    std::memcpy(buffer, slot.datagram + NET_HEADER_BYTES, static_cast<size_t>(n));
    buffer[n] = 0;
    size_t plain = static_cast<size_t>(n);
    if (Crypt_Decrypt_Payload(buffer, static_cast<size_t>(size), &plain) != 0) {
        // Ciphertext is no host record: hand nothing on (the cipher logged why).
        ++stats_.undecipherable;
        std::memset(buffer, 0, static_cast<size_t>(n) + 1);
        return 0;
    }
    // The printer-open request holds the line until the service loop has dealt with it, and
    // widens the window for the print data. It is read as the parser reads it.
    int service = 0;
    if (settings_.prn_adjust_stack && plain > REQUEST_LETTER_OFFSET &&
        buffer[REQUEST_LETTER_OFFSET] == static_cast<uint8_t>(REQUEST_LETTER) &&
        Record_Decimal_At(reinterpret_cast<const char*>(buffer), plain, REQUEST_SERVICE_OFFSET,
                          REQUEST_SERVICE_DIGITS, &service) == 0 &&
        service == HOST_SERVICE_PRINTER_OPEN) {
        LOG_DEBUG_MASK(DEBUG_RECEIVE, "PRN: open packet detected...adjusting buffers\n");
        rx_blocked_ = true;
        Set_Window(NET_PRINTER_WINDOW);
    }
    return static_cast<int>(plain);
}

void PacketTransport::Forget_Held() {
    // Held packets were never acknowledged: a new numbering lets the peer send them again.
    held_count_ = 0;
    holding_ = false;
    hold_drop_logged_ = false;
}

void PacketTransport::Start_Attempt() {
    Forget_Held();
    recv_seq_ = send_seq_ = sent_mark_ = sent_high_ = Seq_Unset;
    Note_Told();
    unacked_ = 0;
    pass_running_ = false;
    next_send_ = static_cast<uint16_t>(send_seq_ + 1);
}

void PacketTransport::Start_From_Peer_Syn(const NetPacketHeader& syn, uint32_t address,
                                          uint16_t port) {
    Forget_Held();
    recv_seq_ = syn.cs;
    expected_ = static_cast<uint16_t>(syn.cs + 1);
    send_seq_ = sent_mark_ = sent_high_ = peer_ack_ = syn.locs;
    // The peer's SYN is answered by what the session sends next; nothing is owed yet.
    Note_Told();
    unacked_ = 0;
    rx_started_ = true;
    pass_running_ = false;
    next_send_ = static_cast<uint16_t>(send_seq_ + 1);
    last_address_ = address;
    last_port_ = port;
}

NetSequenceState PacketTransport::Sequence_State() const {
    NetSequenceState s{};
    s.send_seq = send_seq_;
    s.sent_mark = sent_mark_;
    s.peer_ack = peer_ack_;
    s.recv_seq = recv_seq_;
    s.expected = expected_;
    s.unacked = unacked_;
    s.queued = queued_count_;
    s.held = held_count_;
    s.notice_armed = notice_armed_;
    s.pass_running = pass_running_;
    return s;
}

const NetPacketSlot* PacketTransport::Held(uint16_t cs) const {
    const NetPacketSlot& slot = ring_[cs % NET_TX_RING_CAPACITY];
    if (slot.length < NET_HEADER_BYTES || Net_Header_Read(slot.datagram).cs != cs) return nullptr;
    const int held = unacked_ < NET_TX_RING_CAPACITY ? unacked_ : NET_TX_RING_CAPACITY;
    const auto first_held = static_cast<uint16_t>(send_seq_ - held + 1);
    if (Net_Seq_After(first_held, cs) || Net_Seq_After(cs, send_seq_)) return nullptr;
    return &slot;
}

void PacketTransport::Taken_Source(uint32_t* address, uint16_t* port) const {
    if (address != nullptr) *address = taken_address_;
    if (port != nullptr) *port = taken_port_;
}

void PacketTransport::Last_Source(uint32_t* address, uint16_t* port) const {
    if (address != nullptr) *address = last_address_;
    if (port != nullptr) *port = last_port_;
}

void PacketTransport::Note_Receive_Pass(uint32_t datagrams) {
    if (datagrams > stats_.mxr) stats_.mxr = datagrams;
}
