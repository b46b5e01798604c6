/*
 * Measures round-trip times by sending numbered, time-stamped records and reading the stamp back
 * from each answer. Echo_Init takes the settings from the working configuration and must run
 * before the first send. Echo_Send_Record then stamps each record with the current tick, and
 * Echo_Service_Reply subtracts that stamp from the tick at arrival and adds the result to the
 * running totals. One mutex guards the settings, the counters and the interval, while the test's
 * state is a separate atomic that nothing here acts on.
 */
#include "basecode/echo_test.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "basecode/config_load.h"
#include "basecode/logger.h"
#include "basecode/wakeup_event.h"
#include "encryption/session_cipher.h"
#include "network/host_record.h"
#include "network/packet_transport.h"

namespace {

// Kept outside the mutex, so reading the state never waits for the counters.
std::atomic<int> g_echo_state{ECHO_TEST_IDLE};

// The record's text before the pad: "AT~" sequence "~" 8 hex digits "~".
constexpr uint32_t Record_Fixed_Chars = 13;
constexpr uint32_t Sequence_Min_Digits = 4;
// Counted from the sequence number, so the record given to Echo_Service_Reply starts there,
// without the "AT~".
constexpr size_t Tick_Field_Offset = 5;  // after "SSSS~"
constexpr size_t Reply_Take_Max = 31;

// Written by the client thread; answers arrive there too, through the service loop.
std::mutex g_mutex;
EchoSettings g_settings{};
EchoCounters g_counters{};
// Derived from g_settings.txrate and replaced under the same lock as the settings.
uint32_t g_interval = 0;

// Zero counts as one digit; 10000 gives 5.
uint32_t Digits(uint32_t n) {
    uint32_t digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

// A negative setting becomes 0 instead of wrapping to a huge unsigned number.
uint32_t Setting(int32_t value) {
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

}  // namespace

int Echo_Test_Get_State() {
    return g_echo_state.load(std::memory_order_acquire);
}

void Echo_Test_Set_State(int state) {
    g_echo_state.store(state, std::memory_order_release);
}

// Each band takes the interval of its lowest rate, 10 / rate rounded down: 4 falls in with 3 and
// gives 3 ticks, 7 with 5 and gives 2. The tests must run from the highest rate down, since each
// relies on those above having failed.
uint32_t Echo_Interval_Ticks(uint32_t txrate) {
    if (txrate >= 20) return 0;
    if (txrate >= 8) return 1;
    if (txrate >= 5) return 2;
    if (txrate >= 3) return 3;
    if (txrate == 2) return 5;
    return 10;  // 1, and the slowest rate for an unset code
}

uint32_t Echo_Max_Pad_Bytes(uint32_t count) {
    // The worst cipher's room, whatever mode the session later runs in.
    const uint32_t room = NET_PAYLOAD_MAX - CRYPT_PAYLOAD_GROWTH_MAX;
    // The highest sequence number sets the width: a count of 500 still takes four digits, so 17
    // characters are fixed, while 100000 takes six and makes it 19.
    const uint32_t fixed = Record_Fixed_Chars + std::max(Digits(count), Sequence_Min_Digits);
    // Compared before subtracting, as the unsigned difference would wrap.
    return room > fixed ? room - fixed : 0;
}

void Echo_Init() {
    const auto cfg = Config_Working();
    EchoSettings s{};
    s.count = Setting(cfg->echo_count);
    // Needs s.count already set, since a larger count leaves less room for the pad.
    s.size = std::min(Setting(cfg->echo_size), Echo_Max_Pad_Bytes(s.count));
    s.txrate = Setting(cfg->echo_txrate);
    s.quiet = Setting(cfg->echo_quiet);
    s.txlimit = Setting(cfg->echo_txlimit);
    s.delay = Setting(cfg->echo_delay);
    s.alarm = Setting(cfg->echo_alarm);
    {
        std::lock_guard lock(g_mutex);
        g_counters.sequence = 0;
        g_counters.counted = 0;
        g_counters.answers = 0;
        g_settings = s;
        g_interval = Echo_Interval_Ticks(s.txrate);
    }
    // Logged from the local copy, after the lock is released.
    Log_Info("[echotest]\n");
    Log_Info("echo_size=%u\n", s.size);
    Log_Info("echo_count=%u\n", s.count);
    Log_Info("echo_txrate=%u\n", s.txrate);
    Log_Info("echo_quiet=%u\n", s.quiet);
    Log_Info("echo_txlimit=%u\n", s.txlimit);
    Log_Info("echo_delay=%u\n", s.delay);
    Log_Info("echo_alarm=%u\n", s.alarm);
}

EchoSettings Echo_Get_Settings() {
    std::lock_guard lock(g_mutex);
    return g_settings;
}

uint32_t Echo_Get_Interval_Ticks() {
    std::lock_guard lock(g_mutex);
    return g_interval;
}

EchoCounters Echo_Get_Counters() {
    std::lock_guard lock(g_mutex);
    return g_counters;
}

void Echo_Clear_Counters() {
    std::lock_guard lock(g_mutex);
    g_counters = EchoCounters{};
}

// Starts a new one-second window and leaves the totals alone. Echo_Second_Average has to be read
// before this call, or it gives 0.
void Echo_Next_Second() {
    std::lock_guard lock(g_mutex);
    g_counters.second_sum = 0;
    g_counters.second_answers = 0;
    ++g_counters.seconds;
}

uint32_t Echo_Second_Average() {
    std::lock_guard lock(g_mutex);
    // Whole ticks, rounded down: a sum of 10 over 4 answers gives 2. Without answers the result is
    // 0, which avoids dividing by zero.
    return g_counters.second_answers != 0 ? g_counters.second_sum / g_counters.second_answers : 0;
}

uint32_t Echo_Total_Average() {
    std::lock_guard lock(g_mutex);
    return g_counters.answers != 0 ? g_counters.total_rtt / g_counters.answers : 0;
}

int Echo_Send_Record() {
    uint32_t sequence = 0;
    uint32_t pad = 0;
    {
        std::lock_guard lock(g_mutex);
        // Raised before use, so the first record after Echo_Init is number 1. The number is used
        // up even if formatting or sending then fails.
        sequence = ++g_counters.sequence;
        pad = g_settings.size;
    }
    char record[HOST_RECORD_BUFFER_BYTES];
    size_t length = 0;
    const int rc = Record_Format_Echo_Test(record, sizeof(record), &length,
                                           static_cast<int>(sequence), Timer_Get_Ticks() + 1, pad);
    if (rc != 0) return rc;
    // Runs without the lock, so a slow send does not hold up readers of the counters.
    return Net_Send_Data(record, static_cast<int>(length));
}

void Echo_Service_Reply(const char* record, size_t length) {
    if (record == nullptr || length <= Tick_Field_Offset) {
        LOG_ERROR("echo reply too short (%u)\n", static_cast<unsigned>(length));
        return;
    }
    // A bounded, terminated copy: the record need not end in a zero.
    char text[Reply_Take_Max + 1] = {};
    std::memcpy(text, record, std::min(length, Reply_Take_Max));
    const uint32_t stamp =
        static_cast<uint32_t>(std::strtoul(text + Tick_Field_Offset, nullptr, 16));
    // The sender added the same 1, so it cancels out. Sent at tick 1000, a record carries 000003E9
    // (1001); answered at tick 1004, it gives 1005 - 1001 = 4. Unsigned arithmetic keeps this
    // right when the tick counter wraps between the two.
    const uint32_t rtt = Timer_Get_Ticks() + 1 - stamp;
    std::lock_guard lock(g_mutex);
    g_counters.total_rtt += rtt;
    g_counters.second_sum += rtt;
    ++g_counters.answers;
    ++g_counters.second_answers;
    // Both limits are inclusive: a time equal to Echo_Rt2_Max_Ticks still counts in rt2.
    if (rtt <= Echo_Rt1_Max_Ticks)
        ++g_counters.rt1;
    else if (rtt > Echo_Rt2_Max_Ticks)
        ++g_counters.rt3;
    else
        ++g_counters.rt2;
}
