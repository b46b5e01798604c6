#include "network/net_pump.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "basecode/config_load.h"
#include "basecode/engine_link.h"
#include "basecode/logger.h"
#include "basecode/wakeup_event.h"
#include "display/screen_output.h"
#include "network/net_start.h"
#include "network/out_of_range.h"
#include "network/packet_transport.h"
#include "network/service_loop.h"
#include "network/session_block.h"
#include "network/session_end.h"
#include "network/udp_sockets.h"
#include "platform/clock.h"
#include "platform/device_hooks.h"

namespace {

// ---- Timing ----
constexpr uint32_t Power_Down_Notice_Ms = 500;  // lets the power-down notice leave
constexpr uint32_t Power_Up_Settle_Ms = 2000;   // before the radio is asked
constexpr uint32_t Radio_Wait_Slice_Ms = 500;
constexpr int Radio_Wait_Slices = 30;
constexpr uint32_t Power_Up_Ping_Ticks = 10;
// A socket read directly (login and query) signals nothing when a datagram comes: the pump
// looks at it again after this long.
constexpr uint32_t Direct_Socket_Poll_Ms = 5;
constexpr uint32_t Drain_Pause_Ms = 10;
constexpr int Drain_Takes = 10;

// Datagrams one pass hands to the transport at most, so a flood cannot hold the pass.
constexpr int Datagrams_Per_Pass = 64;

constexpr int Min_Notice_Window = 4;  // power notices and probes need this tx_limit

std::atomic<int> g_net_state{0};
bool g_tick_hold_allowed = false;  // client thread only

// The power notices' stepped pauses: the step that set a deadline goes on when it passes.
enum class PowerPhase { Idle, Notice_Waiting, Notice_Leaving, Settling, Radio_Wait };
struct PowerSteps {
    PowerPhase phase = PowerPhase::Idle;
    uint64_t due_ms = 0;
    int radio_waits = 0;
    // The power-up notice found the window full (a stall held it): it goes once there is room.
    bool up_notice_owed = false;
};
PowerSteps g_power;

uint64_t Pump_Now_Ms() {
    return Platform_Now_Ms();
}

void Apply(const NetReceiveEvents& e) {
    if (e.peer_alive) Sync_Reset(1);
    if (e.answer_ims) Sync_Answer_Ims();
    if (e.arm_timers) Sync_Arm_Timers();
    if (e.arm_if_stopped && !Sync_Timer_Running()) Sync_Arm_Timers();
}

void Power_Down() {
    static const char notice[] = "AE~0~";
    switch (g_power.phase) {
        case PowerPhase::Idle:
        // A power-down in a power-up's pauses ends the power-up and starts afresh.
        case PowerPhase::Settling:
        case PowerPhase::Radio_Wait:
            Oor_Cancel();
            g_power.up_notice_owed = false;
            if (Client_Is_Connected() == 0 || Radio_In_Range() == 0 ||
                Net_Get_Tx_Limit() < Min_Notice_Window)
                break;
            // A window held full by a stall would refuse the notice: it waits for room
            // (the acknowledgement it asks for) for as long as its own pause.
            g_power.phase = PowerPhase::Notice_Waiting;
            g_power.due_ms = Pump_Now_Ms() + Power_Down_Notice_Ms;
            [[fallthrough]];
        case PowerPhase::Notice_Waiting:
            // A session that ended meanwhile is owed nothing, and the next login is not it.
            if (Client_Is_Connected() == 0) break;
            Net_Receive_All();
            if (Net_Tx_Has_Room()) {
                Net_Send_Msg(notice, sizeof(notice) - 1);
                g_power.phase = PowerPhase::Notice_Leaving;
                g_power.due_ms = Pump_Now_Ms() + Power_Down_Notice_Ms;
                return;
            }
            if (Pump_Now_Ms() < g_power.due_ms) {
                Net_Tx_Wait_Room();
                return;
            }
            Log_Info("<- pwr_dn notice not sent: no room\n");
            break;
        default:
            if (Pump_Now_Ms() < g_power.due_ms) return;
            break;
    }
    g_power.phase = PowerPhase::Idle;
    Log_Info("<- pwr_dn, cc=%d\n", Client_Is_Connected());
    Net_Set_State(NET_STATE_POWER_DOWN_DONE);
    Platform_Power_Down();
}

// Sends the power-up notice when the window has room; otherwise it stays owed. A connection
// that ended, or a link closed or opened (a switch to another session), takes it with it.
void Send_Power_Up_Notice() {
    static const char notice[] = "AF~0~";
    g_power.up_notice_owed = false;
    if (Client_Is_Connected() == 0) return;
    if (Net_Tx_Has_Room()) {
        Net_Send_Data(notice, sizeof(notice) - 1);
        return;
    }
    g_power.up_notice_owed = true;
    Net_Tx_Wait_Room();
}

void Power_Up_Finish() {
    Log_Info("<- radio_up rr=%d\n", g_power.radio_waits);
    Engine_Link().Device_Activity();
    Sync_Reset(1);
    if (Net_Get_Tx_Limit() >= Min_Notice_Window) Sync_Send_Probe();
    if (Net_Get_Pinger_Address() != 0) Net_Ping_Host(Net_Get_Pinger_Address(), Power_Up_Ping_Ticks);
    if (Config_Working()->radius_login != 0) Platform_Radius_Active();
    if (Net_Get_Tx_Limit() >= Min_Notice_Window) Send_Power_Up_Notice();
    Sync_Reset(1);
    Net_Set_State(Sync_Next_State());
}

void Power_Up() {
    switch (g_power.phase) {
        case PowerPhase::Settling:
            if (Pump_Now_Ms() < g_power.due_ms) return;
            g_power.phase = PowerPhase::Radio_Wait;
            g_power.radio_waits = 0;
            [[fallthrough]];
        case PowerPhase::Radio_Wait:
            if (Pump_Now_Ms() < g_power.due_ms) return;
            if (g_power.radio_waits < Radio_Wait_Slices && Radio_In_Range() == 0) {
                ++g_power.radio_waits;
                g_power.due_ms = Pump_Now_Ms() + Radio_Wait_Slice_Ms;
                return;
            }
            g_power.phase = PowerPhase::Idle;
            Power_Up_Finish();
            break;
        default: {
            // A power-down still in its pauses is over: the device is up.
            g_power.phase = PowerPhase::Idle;
            Engine_Link().Device_Get_Mode_Flag(Config_Working()->keyboard_timeout);
            const int connected = Client_Is_Connected();
            Log_Info("<- pwr_up, cc=%d\n", connected);
            if (connected != 0) {
                if (Platform_Gprs_Line_Down()) Platform_Gprs_Connect();
                g_power.phase = PowerPhase::Settling;
                g_power.due_ms = Pump_Now_Ms() + Power_Up_Settle_Ms;
                return;
            }
            Net_Set_State(NET_STATE_ONLINE);
            break;
        }
    }
    if (Connect_Get_Disconnect_Code() == DISCONNECT_SESSION_ENDED &&
        Net_Get_State() != NET_STATE_SESSION_ENDED) {
        Net_Set_State(NET_STATE_SESSION_ENDED);
        Sync_Session_Ended_By_Host();
    }
}

void Online_Step() {
    Net_Receive_All();
    if (g_power.up_notice_owed) Send_Power_Up_Notice();
    if (Net_Get_Reliable() != 0) {
        const NetSequenceState s = Net_Get_Sequence_State();
        if (s.send_seq != s.peer_ack && !Sync_Probe_Outstanding()) {
            // Only what is queued and not yet written: the peer asks for resends itself.
            if (!s.pass_running && s.sent_mark != s.send_seq) Net_Transmit_Unsent();
            Sync_Arm_Timers();
        }
    }
    Net_Set_State(Sync_Next_State());
}

// A write found the network or the peer gone: the sync manager gives the session up.
void Take_Link_Gone() {
    if (Net_Take_Link_Gone()) Sync_Link_Gone();
}

bool Earlier(uint64_t a, const std::optional<uint64_t>& b) {
    return !b || a < *b;
}

// Requests held back in the queue (a host menu, a printer job) may wait for a change that
// signals nothing: the ticks keep looking at them.
bool Ticks_May_Pass(bool allowed) {
    return allowed && g_power.phase == PowerPhase::Idle && Net_Get_State() == NET_STATE_ONLINE &&
           Sync_Get_State() == SYNC_STATE_WATCH && Net_Get_Sequence_State().queued == 0;
}

// A socket read directly says nothing when a datagram comes, so the wait watches it itself
// (for at most one poll interval, as the due time already says): an answer is taken as soon
// as it lands. A wake-up that comes meanwhile is seen when the watch ends.
EngineWaitEnd Wait_On_Direct_Socket(int socket, std::optional<uint64_t> due) {
    const EngineWaitEnd at_once = Engine_Wait(Platform_Now_Us());
    if (at_once != EngineWaitEnd::Deadline) return at_once;
    uint64_t left_us = uint64_t{Direct_Socket_Poll_Ms} * 1000;
    if (due) {
        const uint64_t now = Platform_Now_Us();
        left_us = *due > now ? std::min(left_us, *due - now) : 0;
    }
    pollfd ready{socket, POLLIN, 0};
    // What is already waiting is what the last pass left (it takes what it can): the usual
    // wait keeps the pace then.
    if (poll(&ready, 1, 0) > 0) return Engine_Wait(due);
    if (poll(&ready, 1, static_cast<int>((left_us + 999) / 1000)) > 0) return EngineWaitEnd::Woken;
    return Engine_Wait(Platform_Now_Us());
}

}  // namespace

// ---- The pump ----

void Net_Set_State(int state) {
    g_net_state.store(state, std::memory_order_release);
}

int Net_Get_State() {
    if (System_Shutdown_Requested() != 0) return NET_STATE_SHUTDOWN;
    return g_net_state.load(std::memory_order_acquire);
}

void Net_Pump_Forget_Power_Notice() {
    g_power.up_notice_owed = false;
    // A power-down notice still waiting for room was for the old link: the power-down goes on
    // without it.
    if (g_power.phase == PowerPhase::Notice_Waiting) {
        g_power.phase = PowerPhase::Notice_Leaving;
        g_power.due_ms = 0;
    }
}

int Net_Receive_All() {
    Apply(Net_Take_Deferred_Events());
    int taken = 0;
    while (taken < Datagrams_Per_Pass) {
        const NetReceiveEvents events = Net_Receive_Step();
        if (!events.taken) break;
        ++taken;
        Apply(events);
    }
    Net_Transport().Note_Receive_Pass(static_cast<uint32_t>(taken));
    return taken;
}

std::optional<uint64_t> Net_Pump_Next_Due() {
    std::optional<uint64_t> due = Net_Transport_Step();
    const auto earlier = [&due](uint64_t at_ms) {
        const uint64_t at_us = at_ms * 1000;
        if (Earlier(at_us, due)) due = at_us;
    };
    if (g_power.phase != PowerPhase::Idle) earlier(g_power.due_ms);
    // A socket read directly says nothing when a datagram comes: look at it again soon.
    const UdpSocket* rx = Net_Transport_Rx_Socket();
    if (rx != nullptr && rx->mailbox == nullptr && rx->socket >= 0)
        earlier(Pump_Now_Ms() + Direct_Socket_Poll_Ms);
    return due;
}

int Net_Pump_Pass() {
    const auto config = Config_Working();
    // A load that changed the period starts it again from now.
    if (Config_Take_Stats_Restart())
        Net_Set_Next_Stats_Time(Timer_Get_Ticks() +
                                static_cast<uint32_t>(config->stats_timeout_ticks));
    if (Timer_Take_Tick_Flag() && config->stats_timeout != 0 &&
        Timer_Expired(Net_Get_Next_Stats_Time()) != 0) {
        Engine_Link().Print_And_Reset_Stats();
        Net_Set_Next_Stats_Time(Timer_Get_Ticks() +
                                static_cast<uint32_t>(config->stats_timeout_ticks));
    }
    // A start or stop of the network that cut a power step short ended it: its due time must
    // not keep the pump awake, nor its phase be taken up by the next power step.
    const int before = Net_Get_State();
    if (before != NET_STATE_POWER_DOWN && before != NET_STATE_POWER_UP)
        g_power.phase = PowerPhase::Idle;
    if (Net_Take_Power_Up_Request() && Net_Is_Started() != 0) Net_Set_State(NET_STATE_POWER_UP);
    const int state = Net_Get_State();
    switch (state) {
        case NET_STATE_POWER_DOWN:
            Power_Down();
            break;
        case NET_STATE_POWER_DOWN_DONE:
            Net_Set_State(NET_STATE_POWER_UP);
            break;
        case NET_STATE_POWER_UP:
            Power_Up();
            break;
        case NET_STATE_ONLINE:
            Online_Step();
            break;
        case NET_STATE_OUT_OF_RANGE:
            Net_Set_State(Oor_Next_State());
            break;
        case NET_STATE_OUT_OF_SYNC:
            Net_Receive_All();
            Net_Set_State(Sync_Next_State());
            break;
        case NET_STATE_STOPPED:
        case NET_STATE_SHUTDOWN:
            break;
        case NET_STATE_SESSION_ENDED:
            Net_Set_State(Sync_Next_State());
            break;
        default:
            LOG_ERROR("unknown state. net_state=%d\n", state);
            break;
    }
    if (state != NET_STATE_SHUTDOWN) Take_Link_Gone();
    Net_Publish_Statistics();
    Logger_Task();
    return 0;
}

int System_Run_Net_State() {
    // For this step only: a wait nested in it (a screen that waits for a key) counts its own
    // ticks.
    const bool hold_allowed = std::exchange(g_tick_hold_allowed, false);
    Net_Pump_Pass();
    if (System_Shutdown_Requested() != 0 || !Engine_Link().Can_Sleep()) return 0;
    // Work the service loop can take now goes first; otherwise the client thread waits for a
    // wake-up (a datagram, a key, a tick) or the next due time.
    if (Service_Loop_Has_Work()) return 0;
    const std::optional<uint64_t> due = Net_Pump_Next_Due();
    if (due && *due <= Platform_Now_Us()) return 0;
    // The sync manager's deadlines count ticks; ticks before the first of them need not wake
    // the event when the caller counts none either.
    const bool hold = Ticks_May_Pass(hold_allowed);
    if (hold) Timer_Hold_Wakeups(Net_Pump_Next_Counted_Tick());
    const UdpSocket* rx = Net_Transport_Rx_Socket();
    const bool direct =
        rx != nullptr && rx->mailbox == nullptr && rx->socket >= 0 && Platform_Clock_Is_System();
    const EngineWaitEnd end = direct ? Wait_On_Direct_Socket(rx->socket, due) : Engine_Wait(due);
    if (hold) Timer_Release_Wakeups();
    if (end == EngineWaitEnd::Deadline) Net_Transport_Step();
    return 0;
}

std::optional<uint32_t> Net_Pump_Next_Counted_Tick() {
    std::optional<uint32_t> next;
    const auto earlier = [&next](uint32_t deadline) {
        const auto tick = static_cast<uint32_t>(deadline + 1);
        if (!next || static_cast<int32_t>(tick - *next) < 0) next = tick;
    };
    if (const std::optional<uint32_t> sync = Sync_Next_Deadline()) earlier(*sync);
    if (Config_Working()->stats_timeout != 0) earlier(Net_Get_Next_Stats_Time());
    return next;
}

bool Net_Pump_Ticks_May_Pass() {
    return Ticks_May_Pass(g_tick_hold_allowed);
}

void Net_Pump_Set_Tick_Hold(bool allowed) {
    g_tick_hold_allowed = allowed;
}

void Net_Drain_Rx() {
    SessionBlock* block = Session_Block();
    if (block == nullptr) return;
    for (int i = 0; i < Drain_Takes; ++i) {
        Net_Receive_All();
        int length = 0;
        Net_Take_Packet(reinterpret_cast<uint8_t*>(block->request),
                        static_cast<int>(SESSION_REQUEST_TAKE), &length);
        block->request[0] = 0;
        if (!Engine_Sleep_Ms(Drain_Pause_Ms)) return;
    }
}
