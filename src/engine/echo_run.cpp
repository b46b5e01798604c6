/*
 * Runs the echo test on the client thread: it sends tick-stamped records to the host, times the
 * answers and shows the counts on a local screen. Each call of Echo_Test_Step performs the work of
 * one state, from BEGIN through SENDING, with PAUSE and ALARM between groups of records, to END
 * and RESULTS. Answers come in separately through the service handler and meet the sending side
 * only in the counters, which both reach under g_mutex. Echo_Init has to load the settings before
 * a test begins, and Echo_Service_Init has to register the handler or no answer is counted. What a
 * test borrows (screen, beep mute, send window) is kept in g_run until Results or
 * Echo_Test_Abandon gives it back.
 */
#include "engine/echo_run.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <variant>

#include "basecode/config_load.h"
#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "basecode/servers.h"
#include "basecode/ui_texts.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzlib.h"
#include "display/screen_output.h"
#include "encryption/session_cipher.h"
#include "engine/client_thread.h"
#include "engine/device.h"
#include "engine/keyboard_task.h"
#include "engine/mouse_task.h"
#include "network/host_record.h"
#include "network/net_pump.h"
#include "network/out_of_range.h"
#include "network/packet_transport.h"
#include "network/service_loop.h"
#include "network/service_parser.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"

namespace {

// The record's text before the pad: "AT~" sequence "~" 8 hex digits "~".
constexpr uint32_t Record_Fixed_Chars = 13;
// A minimum, not a fixed width: Echo_Max_Pad_Bytes reserves more when the record count itself has
// more digits.
constexpr uint32_t Sequence_Min_Digits = 4;
constexpr size_t Tick_Field_Offset = 5;  // after "SSSS~"
// The sequence and the tick stamp stand at the front of an answer, so the rest of a long pad need
// not be copied.
constexpr size_t Reply_Take_Max = 31;

// Written by the client thread; answers arrive there too, through the service loop.
std::mutex g_mutex;
// These three are read and written under g_mutex, and the getters hand out copies. g_interval is
// derived from g_settings.txrate, so Echo_Init replaces both under one lock.
EchoSettings g_settings{};
EchoCounters g_counters{};
uint32_t g_interval = 0;

// Decimal digits of n; 0 counts as one digit, and 12345 gives 5.
uint32_t Digits(uint32_t n) {
    uint32_t digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

// A negative setting becomes 0 here; a plain cast would turn -1 into a count of over four billion.
uint32_t Setting(int32_t value) {
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

// ---- The running test (client thread only) ----

constexpr int Echo_Screen_Page = 5;
constexpr KeyCode Any_Key = 0xC3C31F;  // terminate_key: the first key pressed becomes it
constexpr int Small_Screen_Rows = 10;
constexpr int Narrow_Screen_Cols = 50;
constexpr int Stats_Column = 2;
// The screen-update notice: no setting or service of the host turns it on.
constexpr bool Screen_Update_Notice_On = false;
constexpr int Stats_Column_2 = 30;
constexpr int Stats_Column_2_Narrow = 20;
constexpr size_t Line_Bytes = 64;

struct EchoRun {
    LocalScreen screen{};
    // Set once the screen is open and the beep mute and send window are kept, so an end
    // requested before that gives back nothing it never took.
    bool began = false;
    bool old_muted = false;
    int old_window = 0;
    std::optional<uint32_t> next_send;
    std::optional<uint32_t> second_deadline;
    std::optional<uint32_t> pause_deadline;
    std::optional<KeyCode> adopted_key;  // while terminate_key asks for the first key
};
EchoRun g_run;
// Set by the window side, taken by the next step.
std::atomic<bool> g_screen_asked{false};

// Serial comparisons, so a deadline near the tick counter's wrap still comes.
bool Echo_Deadline_Reached(const std::optional<uint32_t>& deadline) {
    // An unset deadline is not reached. The signed difference holds while both times lie within
    // half the counter's range: with a deadline of 5 and ticks at 0xFFFFFFFE it is -7, so the
    // deadline is still ahead.
    return deadline && static_cast<int32_t>(Timer_Get_Ticks() - *deadline) >= 0;
}
// Strictly later than the deadline: on the deadline's own tick this is still false, while
// Echo_Deadline_Reached is already true.
bool Passed(const std::optional<uint32_t>& deadline) {
    return deadline && static_cast<int32_t>(Timer_Get_Ticks() - *deadline) > 0;
}

// The window thread may ask for the end (ECHO_TEST_END) at any time: a step's move only
// happens from the state the step started in, so that request is never overwritten.
bool Move(int from, int to) {
    return Echo_Test_Move_State(from, to);
}

bool Oor_Screen_Up() {
    const int state = Oor_Get_State();
    return state == OOR_WAIT || state == OOR_SCREEN;
}

struct Layout {
    int title_row;
    int stats_row;
    int column_2;
};
// The last row and column are indexes, hence the + 1. A screen of 24 by 80 puts the title on row
// 1, the four counter rows on 3 to 6 and the second column at 30; one of 8 by 40 gives row 0, rows
// 2 to 5 and column 20.
Layout Screen_Layout() {
    const bool small = Screen_Last_Row() + 1 < Small_Screen_Rows;
    const bool narrow = Screen_Last_Col() + 1 < Narrow_Screen_Cols;
    return {small ? 0 : 1, small ? 2 : 3, narrow ? Stats_Column_2_Narrow : Stats_Column_2};
}

void Show_Status(UiText text) {
    Display_Status_Line(Get_Text(text), ATTR_REVERSE, 1, 0);
}

bool Is_Terminate_Key(KeyCode key) {
    const auto configured = static_cast<KeyCode>(Config_Working()->terminate_key);
    if (configured != Any_Key) {
        // Forgetting the adopted key here lets a later return to Any_Key adopt a new one.
        g_run.adopted_key.reset();
        return key == configured;
    }
    // The key just adopted equals itself below, so with Any_Key the first key pressed already ends
    // the test. The adopted key is kept after the test.
    if (!g_run.adopted_key) g_run.adopted_key = key;
    return key == *g_run.adopted_key;
}

// The terminate key or a click.
bool Abort_Asked() {
    KeyCode key = 0;
    // A key that is read is used up even when it is not the terminate key, and clicks are looked
    // at only when no key was waiting.
    if (Keyb_Get_Key(&key) != 0) return Is_Terminate_Key(key);
    MouseRecord click;
    return Mouse_Get_Msg(&click) != 0;
}

void Abort() {
    Log_Info("<- test abort!\n");
    // Set without regard to the present state, unlike Move: the same step may just have gone from
    // SENDING to PAUSE, and the abort must still win. The next step then runs End.
    Echo_Test_Set_State(ECHO_TEST_END);
    if (Oor_Screen_Up()) Sync_Echo_Test_Aborted();
}

void Begin() {
    // The state stays ECHO_TEST_BEGIN, so each later step tries again until the out-of-range
    // screen is gone.
    if (Oor_Screen_Up()) return;
    const EchoSettings s = Echo_Get_Settings();
    g_run.screen.page = Echo_Screen_Page;
    g_run.screen.box = 0;
    g_run.screen.session_rows = Screen_Session_Rows();
    g_run.screen.session_columns = Screen_Session_Cols();
    Display_Open_Local_Screen(&g_run.screen, Get_Text(UI_TEXT_ECHO_TITLE));
    Device_Set_Flag(0);
    Stats_Reset();
    Stats_Schedule_Next();
    // Cleared before Echo_Show_Stats draws below, so the results of an earlier test do not appear
    // on the new screen.
    Echo_Clear_Counters();
    Echo_Show_Screen(0);
    g_run.old_muted = Beep_Set_Muted(s.quiet != 0);
    g_run.old_window = Net_Get_Tx_Limit();
    Net_Set_Tx_Limit(static_cast<int>(s.txlimit));
    g_run.began = true;
    // If the end was requested meanwhile, this changes nothing and the next step runs End; began
    // is already set, so the screen, mute and window are given back after the results.
    Move(ECHO_TEST_BEGIN, ECHO_TEST_SENDING);
    g_run.second_deadline = Timer_Deadline_Secs(1);
    Echo_Show_Stats();
    g_run.pause_deadline.reset();
    if (s.delay != 0) g_run.pause_deadline = Timer_Deadline_Secs(s.delay);
    Log_Info("--- echo test begin ---\n");
    Log_Info("size=%d, cnt=%u, rate=%d, lmt=%d\n", static_cast<int>(s.size), s.count,
             static_cast<int>(s.txrate), static_cast<int>(s.txlimit));
    // The first record goes out one interval after the begin, not at once.
    g_run.next_send = Timer_Deadline_Ticks(Echo_Get_Interval_Ticks());
}

// One record when its time has come; true when the test pauses after it.
bool Send_Due(const EchoSettings& s, uint32_t interval) {
    // An interval of 0 skips the wait, so each step may send one record.
    if (interval != 0 && !Echo_Deadline_Reached(g_run.next_send)) return false;
    if (Echo_Get_Counters().counted >= s.count) return false;
    bool counted_one = false;
    // Nothing is counted while offline or when the send window is full, and the record is tried
    // again when next due. Other send errors do count. Echo_Send_Record takes a new sequence
    // number even on failure, so the sequence can run ahead of counted.
    if (Net_Get_State() == NET_STATE_ONLINE && Echo_Send_Record() != NET_ERR_TX_FULL) {
        std::lock_guard lock(g_mutex);
        ++g_counters.counted;
        counted_one = true;
    }
    // Measured from now rather than from the missed time, so a delay is not followed by a burst of
    // records.
    g_run.next_send = Timer_Deadline_Ticks(interval);
    // A rate code of 0 gives no group to pause after.
    return counted_one && s.delay != 0 && s.txrate != 0 &&
           Echo_Get_Counters().counted % s.txrate == 0;
}

// Sending and redrawing stop while an out-of-range or out-of-sync screen shows, but the user can
// still abort.
void Sending() {
    if (!Oor_Screen_Up() && Sync_Not_Showing_Oos()) {
        const EchoSettings s = Echo_Get_Settings();
        // With a rate code of 3 and a delay set, the test pauses after records 3, 6, 9 and so on.
        if (Send_Due(s, Echo_Get_Interval_Ticks())) {
            Show_Status(UI_TEXT_ECHO_WAIT);
            g_run.pause_deadline = Timer_Deadline_Secs(s.delay);
            if (Move(ECHO_TEST_SENDING, ECHO_TEST_PAUSE)) Device_Set_Flag(1);
        }
        const EchoCounters c = Echo_Get_Counters();
        // Missing answers keep the test in SENDING until they come or the user aborts. If the last
        // record also closed a group, the state is already PAUSE, this move fails, and the end
        // follows after the pause. A count of 0 ends the test at once.
        if (c.counted >= s.count && c.answers >= c.counted) Move(ECHO_TEST_SENDING, ECHO_TEST_END);
        if (Echo_Deadline_Reached(g_run.second_deadline)) {
            // Drawn before Echo_Next_Second clears the sums, or the average for the second would
            // show as 0.
            Echo_Show_Stats();
            g_run.second_deadline = Timer_Deadline_Secs(1);
            Echo_Next_Second();
        }
    }
    if (Abort_Asked()) Abort();
}

void Pausing() {
    if (Passed(g_run.pause_deadline)) {
        const EchoCounters c = Echo_Get_Counters();
        if (Echo_Get_Settings().alarm != 0 && c.answers < c.counted) {
            // Leaving PAUSE makes the text and the beep happen once per alarm, not on each step.
            if (Move(ECHO_TEST_PAUSE, ECHO_TEST_ALARM)) {
                Show_Status(UI_TEXT_ECHO_ALARM);
                Log_Info("<-alarm begin\n");
                // The test's own beeps are muted (echo_quiet); the alarm is what the user
                // asked the pause to raise.
                Play_Beep_Through_Mute(BEEP_ALARM);
            }
        } else {
            Show_Status(UI_TEXT_ECHO_TESTING);
            // The old send time ran out during the pause; a new one keeps a full interval before
            // the next record.
            g_run.next_send = Timer_Deadline_Ticks(Echo_Get_Interval_Ticks());
            if (Move(ECHO_TEST_PAUSE, ECHO_TEST_SENDING)) Device_Set_Flag(0);
        }
    }
    if (Abort_Asked()) {
        Abort();
        Mouse_Flush_Mail_Box();
    }
}

// Holds back further records until the answers have caught up with the records counted, or the
// user aborts. next_send is left as it was before the pause, so a record may be due as soon as
// sending resumes.
void Alarm() {
    const EchoCounters c = Echo_Get_Counters();
    if (c.answers >= c.counted) {
        Log_Info("<-alarm end\n");
        if (Move(ECHO_TEST_ALARM, ECHO_TEST_SENDING)) Device_Set_Flag(0);
    }
    if (Abort_Asked()) Abort();
}

// The common way out, with or without results: the client returns to its session and the main
// frame is told.
void Finish() {
    Mouse_Flush_Mail_Box();
    Echo_Test_Set_State(ECHO_TEST_IDLE);
    Client_Set_State(CLIENT_SESSION);
    Post_To_Frame(UWM_ECHO_TEST_DONE);
}

// The local screen stays open with the final counters; Results closes it once the user has seen
// them.
void End() {
    if (!g_run.began) {
        // Ended before it began: no screen, mute or window to give back, no results.
        Finish();
        return;
    }
    Device_Set_Flag(1);
    Stats_Print();
    const EchoCounters c = Echo_Get_Counters();
    Log_Info("rta=%u, rt1=%u, rt2=%u, rt3=%u\n", Echo_Total_Average(), c.rt1, c.rt2, c.rt3);
    Log_Info("--- echo test end ---\n");
    Echo_Show_Stats();
    Show_Status(UI_TEXT_PRESS_ANY_KEY_PADDED);
    // A click left over from the test would otherwise dismiss the results at the next step.
    Mouse_Flush_Mail_Box();
    Move(ECHO_TEST_END, ECHO_TEST_RESULTS);
}

void Results() {
    KeyCode key = 0;
    MouseRecord click;
    if (Keyb_Get_Key(&key) == 0 && Mouse_Get_Msg(&click) == 0) return;
    Beep_Set_Muted(g_run.old_muted);
    Net_Set_Tx_Limit(g_run.old_window);
    Display_Close_Local_Screen(&g_run.screen);
    // Marks everything as given back, so a later Echo_Test_Abandon does not restore the mute and
    // window a second time.
    g_run.began = false;
    Finish();
}

}  // namespace

// Drops a test in any state without results or waiting for a key. Unlike Finish, it leaves the
// client state alone and posts nothing to the frame. It uses g_run, so it belongs on the client
// thread.
void Echo_Test_Abandon() {
    if (g_run.began) {
        Beep_Set_Muted(g_run.old_muted);
        Net_Set_Tx_Limit(g_run.old_window);
        Display_Close_Local_Screen(&g_run.screen);
        g_run.began = false;
    }
    Echo_Test_Set_State(ECHO_TEST_IDLE);
}

// Turns the rate code into ticks between records: 5 to 7 give 2 ticks, 8 to 19 give 1, and 20 or
// more give 0, which means no wait.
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
    // A count of 500 has three digits but is reserved four, so 13 + 4 = 17 characters are fixed; a
    // count of 12345 makes it 18. When nothing is left for the pad the result is 0, as the
    // unsigned subtraction would wrap.
    const uint32_t fixed = Record_Fixed_Chars + std::max(Digits(count), Sequence_Min_Digits);
    return room > fixed ? room - fixed : 0;
}

void Echo_Init() {
    const auto cfg = Config_Working();
    EchoSettings s{};
    s.count = Setting(cfg->echo_count);
    // The count must be read first, since its digits take room from the pad.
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
    Log_Info("[echotest]\n");
    Log_Info("echo_size=%u\n", s.size);
    Log_Info("echo_count=%u\n", s.count);
    Log_Info("echo_txrate=%u\n", s.txrate);
    Log_Info("echo_quiet=%u\n", s.quiet);
    Log_Info("echo_txlimit=%u\n", s.txlimit);
    Log_Info("echo_delay=%u\n", s.delay);
    Log_Info("echo_alarm=%u\n", s.alarm);
}

void Echo_Service_Init() {
    // The host's answers to the records come back as service 34.
    Service_Register_Handler(
        HOST_SERVICE_ECHO_ANSWER, [](int, ServiceEntry& entry, ServiceResult&) {
            // Entries with other fields are ignored. A negative count becomes 0, which
            // Echo_Service_Reply rejects as too short.
            if (const auto* text = std::get_if<ServiceText>(&entry.fields))
                Echo_Service_Reply(text->text, static_cast<size_t>(std::max(text->count, 0)));
            return 0;
        });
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
    // The sequence restarts too, so the next record carries number 1.
    g_counters = EchoCounters{};
}

void Echo_Next_Second() {
    std::lock_guard lock(g_mutex);
    // Only the sums of the current second start again; the totals behind Echo_Total_Average go on.
    g_counters.second_sum = 0;
    g_counters.second_answers = 0;
    ++g_counters.seconds;
}

uint32_t Echo_Second_Average() {
    std::lock_guard lock(g_mutex);
    // Whole ticks, rounded down: three answers totalling 10 ticks give 3. A second without answers
    // gives 0.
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
        // The number is taken under the lock, but formatting and sending run after it is released.
        sequence = ++g_counters.sequence;
        pad = g_settings.size;
    }
    char record[HOST_RECORD_BUFFER_BYTES];
    size_t length = 0;
    // The stamp is one tick ahead, and Echo_Service_Reply adds the same 1, so it cancels: sent at
    // tick 1000 with stamp 1001 and answered at 1004, the time is 1005 - 1001 = 4.
    const int rc = Record_Format_Echo_Test(record, sizeof(record), &length,
                                           static_cast<int>(sequence), Timer_Get_Ticks() + 1, pad);
    if (rc != 0) return rc;
    return Net_Send_Data(record, static_cast<int>(length));
}

void Echo_Service_Reply(const char* record, size_t length) {
    // At least one character of the tick field must be present.
    if (record == nullptr || length <= Tick_Field_Offset) {
        LOG_ERROR("echo reply too short (%u)\n", static_cast<unsigned>(length));
        return;
    }
    // A bounded, terminated copy: the record need not end in a zero.
    char text[Reply_Take_Max + 1] = {};
    std::memcpy(text, record, std::min(length, Reply_Take_Max));
    const uint32_t stamp =
        static_cast<uint32_t>(std::strtoul(text + Tick_Field_Offset, nullptr, 16));
    // Unsigned subtraction stays right across the counter's wrap: stamp 0xFFFFFFFF, answered at
    // tick 3, gives 5.
    const uint32_t rtt = Timer_Get_Ticks() + 1 - stamp;
    std::lock_guard lock(g_mutex);
    g_counters.total_rtt += rtt;
    g_counters.second_sum += rtt;
    // The sequence number is not compared, so a repeated answer counts again.
    ++g_counters.answers;
    ++g_counters.second_answers;
    if (rtt <= Echo_Rt1_Max_Ticks)
        ++g_counters.rt1;
    else if (rtt > Echo_Rt2_Max_Ticks)
        ++g_counters.rt3;
    else
        ++g_counters.rt2;
}

void Echo_Start_On_Connect() {
    // Goes straight to BEGIN, without the START states that wait for the current service to
    // finish.
    Client_Set_State(CLIENT_ECHO_TEST);
    Echo_Test_Set_State(ECHO_TEST_BEGIN);
}

void Echo_Request_Screen() {
    // Requests made before the next step merge into one redraw, done by the client thread.
    g_screen_asked.store(true);
}

void Echo_Test_Step() {
    // Before the begin there is no screen to draw again: the begin draws it whole.
    if (g_screen_asked.exchange(false) && g_run.began) Echo_Show_Screen(1);
    switch (Echo_Test_Get_State()) {
        case ECHO_TEST_START_AFTER_MENU:
            // The move to BEGIN waits for a later step, which checks again that no service is
            // current.
            if (Service_Get_Current() == 0) Move(ECHO_TEST_START_AFTER_MENU, ECHO_TEST_START);
            break;
        case ECHO_TEST_START:
            if (Service_Get_Current() == 0) Move(ECHO_TEST_START, ECHO_TEST_BEGIN);
            break;
        case ECHO_TEST_BEGIN:
            Begin();
            break;
        case ECHO_TEST_SENDING:
            Sending();
            break;
        case ECHO_TEST_PAUSE:
            Pausing();
            break;
        case ECHO_TEST_ALARM:
            Alarm();
            break;
        case ECHO_TEST_END:
            End();
            break;
        case ECHO_TEST_RESULTS:
            Results();
            break;
        default:
            break;
    }
}

void Echo_Show_Screen(int with_stats) {
    Display_Write_Centered(Screen_Layout().title_row, Get_Text(UI_TEXT_ECHO_TITLE), ATTR_NORMAL);
    char line[Line_Bytes];
    Ui_Text_Format(line, sizeof(line), UI_TEXT_PRESS_KEYS,
                   Config_Working()->terminate_key_name.c_str());
    Display_Status_Line(line, ATTR_REVERSE, 1, 0);
    if (with_stats != 0) Echo_Show_Stats();
}

void Echo_Show_Stats() {
    // In any other transport mode no counters are drawn and the request processing at the end is
    // skipped too.
    if (Net_Get_Reliable() != 1) return;
    const SessionStats st = Stats_Get();
    const EchoCounters c = Echo_Get_Counters();
    const Layout layout = Screen_Layout();
    // Each counter as 16 bits.
    const auto field = [](int column, int row, UiText text, uint32_t a, const uint32_t* b) {
        char line[Line_Bytes];
        // Only the low 16 bits show: 65540 appears as 4, while the stored counter keeps its full
        // value.
        const auto a16 = static_cast<unsigned>(static_cast<uint16_t>(a));
        if (b != nullptr)
            Ui_Text_Format(line, sizeof(line), text, a16,
                           static_cast<unsigned>(static_cast<uint16_t>(*b)));
        else
            Ui_Text_Format(line, sizeof(line), text, a16);
        Display_Write_At(column, row, line, ATTR_NORMAL);
    };
    const uint32_t second_average = Echo_Second_Average();
    const int row = layout.stats_row;
    field(Stats_Column, row, UI_TEXT_ECHO_SNT_CLL, st.snt, &c.counted);
    field(layout.column_2, row, UI_TEXT_ECHO_DUP_RT1, st.dup, &c.rt1);
    field(Stats_Column, row + 1, UI_TEXT_ECHO_RCV_RSP, st.rcv, &c.answers);
    field(layout.column_2, row + 1, UI_TEXT_ECHO_OSQ_RT2, st.osq, &c.rt2);
    field(Stats_Column, row + 2, UI_TEXT_ECHO_SYN_RTT, st.syn, &second_average);
    field(layout.column_2, row + 2, UI_TEXT_ECHO_RTX_RT3, st.rtx, &c.rt3);
    field(Stats_Column, row + 3, UI_TEXT_ECHO_IMS, st.ims, nullptr);
    field(layout.column_2, row + 3, UI_TEXT_ECHO_TXF, st.txf, nullptr);
    if (Screen_Update_Notice_On) Post_To_Frame(UWM_PLAY_BEEP_KIND, BEEP_OUT_OF_RANGE);
    // g_mutex must be free here, because the handler for echo answers takes it and it cannot be
    // locked twice by one thread.
    Service_Process_Requests();
}
