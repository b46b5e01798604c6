/*
 * Runs what the print jobs share: the prompt and notice on a local screen, the ending of the
 * serial threads, the cancel and the status answer to the host. Two static states carry it, one
 * for the serial job and one for the prompt, and other threads reach them through flags. A prompt
 * loops until a key or click handler stores a character in the shared answer. A cancel sets flags
 * and wakes the waiters, and the job ends itself when it finds them. Printer_Create comes before
 * the record can be had; Printer_Destroy releases the port before it drops the buffer.
 */
#include "printer/printer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/printer_link.h"
#include "basecode/screen_state.h"
#include "basecode/ui_texts.h"
#include "basecode/wkzlib.h"
#include "display/screen_output.h"
#include "engine/key_waits.h"
#include "engine/keyboard_task.h"
#include "engine/mouse_task.h"
#include "network/host_record.h"
#include "network/packet_transport.h"
#include "platform/clock.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"
#include "printer/printer_internal.h"

using namespace printer_detail;

namespace {

// The notice's local screen.
constexpr int Notice_Page = 6;
constexpr int Notice_Title_Row = 1;
constexpr int Notice_Text_Column = 2;
// The hint and the prompts take this row and the next.
constexpr int Notice_Hint_Row = 9;
// A prompt's round: the network and the keys are looked at this often.
constexpr int Prompt_Round_Ms = 100;
constexpr int Beeps_Of_Notice = 3;
constexpr int Short_Beep = 1;
// The prompt's touch areas: yes on row 14, no on rows 18 and 19, cancel on rows 7 to 11, all
// in column 9.
constexpr int Touch_Column = 9;
constexpr int Touch_Yes_Row = 14;
constexpr int Touch_No_Rows[] = {18, 19};
constexpr int Touch_Cancel_First_Row = 7;
constexpr int Touch_Cancel_Last_Row = 11;

// Indexed by PrinterStatus, so the order must follow that enum: PRN_PAPER is 18 and finds "Out of
// Paper". A new status needs its name at the same place here.
constexpr const char* Status_Names[] = {
    "Print Request",     "Configuration Error", "No Print Data",       "Memory Alloc",
    "Open Port",         "Init Comm Port",      "Network not Started", "Can't locate Printer",
    "Printer IP",        "Open Socket",         "Printer Connect",     "User Canceled",
    "Check Cable/Power", "No CTS Signal",       "Write Timeout",       "Read Timeout",
    "Printer Battery",   "Printer Latch",       "Out of Paper",        "Printer Busy",
    "Write Error",       "Check Printer",       "No Scale Data",
};

class PrinterLinkOfPrinter final : public PrinterLink {
  public:
    bool Is_Open() override { return Printer_Is_Open(); }
    bool Job_Active() override { return Printer_Job_Active(); }
    bool Error_Shown() override { return Printer_Error_Shown(); }
    bool File_Open() override { return Printer_File_Open(); }
    void Cancel_Job() override { Printer_Cancel_Job(); }
    void Check_Key(int column, int row) override { Printer_Check_Key(column, row); }
    void Close_Handles() override { Printer_Close_Handles(); }
};

// Printer_Create hands out this object's address, so it has static storage and stays valid for as
// long as the link is set.
PrinterLinkOfPrinter g_printer_link_of_printer;

bool Answers(PromptKind kind, char c) {
    switch (kind) {
        case PromptKind::YesNo:
            return c == 'Y' || c == 'y' || c == 'N' || c == 'n';
        case PromptKind::ZeroOne:
            return c == '0' || c == '1';
        case PromptKind::Digits:
            return c >= '0' && c <= '9';
        case PromptKind::None:
            break;
    }
    return false;
}

// Ends the serial port's threads; they are joined before anything they use goes.
void Stop_Serial_Threads() {
    SerialState& s = Serial();
    // The flag goes up before the wakes, so a thread that comes out of a port wait already finds
    // it set.
    s.stop = true;
    s.port.Wake_Reader();
    s.port.Wake_Writer();
    {
        // Taking the lock after the flag is set closes a gap: a thread that tests the flag under
        // this lock is either waiting already and gets the notify, or has yet to test and sees the
        // flag.
        std::lock_guard<std::mutex> hold(s.lock);
        s.changed.notify_all();
    }
    // A thread that was never started, or was joined earlier, is not joinable and is skipped, so a
    // repeated release does no harm.
    if (s.write_thread.joinable()) s.write_thread.join();
    if (s.status_thread.joinable()) s.status_thread.join();
    // Lowered after both joins; any earlier, a thread could miss the stop and the join would hang.
    // The next job's threads then start with it clear.
    s.stop = false;
}

}  // namespace

namespace printer_detail {

SerialState& Serial() {
    static SerialState state;
    return state;
}

PromptState& Prompt() {
    static PromptState state;
    return state;
}

void Close_Port(SerialPort& port, bool discard) {
    if (!port.Is_Open()) return;
    if (discard) port.Discard_Output();
    // The lines are dropped while the port is still open, since they can't be set once it is
    // closed.
    port.Set_Rts(false);
    port.Set_Dtr(false);
    port.Close();
}

// The threads are joined before the port they use is closed. The failed and cancelled flags and
// the transaction are left as they are, so Printer_Send_Status can still report the job after its
// port has gone.
void Serial_Release(bool discard) {
    SerialState& s = Serial();
    Stop_Serial_Threads();
    Close_Port(s.port, discard);
    s.open = false;
    s.running = false;
    s.active = false;
    s.gone = false;
    std::lock_guard<std::mutex> hold(s.lock);
    s.record.opened = 0;
}

void Notice_Open() {
    PromptState& p = Prompt();
    if (p.screen_open) return;
    p.screen = LocalScreen{};
    p.screen.page = Notice_Page;
    p.screen.box = 1;
    p.screen.session_rows = Screen_Session_Rows();
    p.screen.session_columns = Screen_Session_Cols();
    Display_Open_Local_Screen(&p.screen, Get_Text(UI_TEXT_PRINTING_TITLE));
    Display_Write_Centered(Notice_Title_Row, Get_Text(UI_TEXT_PRINTING_TITLE), ATTR_NORMAL);
    p.screen_open = true;
}

void Notice_Close() {
    PromptState& p = Prompt();
    if (!p.screen_open) return;
    Display_Close_Local_Screen(&p.screen);
    p.screen_open = false;
}

void Notice_Line(int row, const char* text) {
    // Callers need not open the notice themselves: the first line written brings it up, and later
    // calls find it open.
    Notice_Open();
    Display_Write_At(Notice_Text_Column, row, Get_Text(UI_TEXT_PRINTER_BLANK), ATTR_NORMAL);
    Display_Write_At(Notice_Text_Column, row, text, ATTR_NORMAL);
}

void Notice_Clear_Rows(int first, int last) {
    for (int row = first; row <= last; ++row)
        Notice_Line(row, "");
}

void Show_Terminate_Hint() {
    char keys[64];
    Ui_Text_Format(keys, sizeof(keys), UI_TEXT_PRESS_KEYS,
                   Config_Working()->terminate_key_name.c_str());
    Notice_Line(Notice_Hint_Row, keys);
    Notice_Line(Notice_Hint_Row + 1, Get_Text(UI_TEXT_TO_TERMINATE));
}

void Beep_Three() {
    for (int i = 0; i < Beeps_Of_Notice; ++i)
        Play_Beep(Short_Beep);
}

// False means that the wait was told to stop. Every other end counts as a finished round, even an
// early one, so callers must test their own condition again.
bool Wait_Round() {
    return Wait_User(
               Prompt_Round_Ms, [](KeyCode) { return false; }, nullptr) != UserWaitEnd::Stop;
}

// True when the whole time has passed, false when stop() or the wait ended it. A negative time
// counts as 0, and 3 seconds give a deadline 3000 ms ahead; the widening comes before the
// multiplication, so large values don't overflow an int.
bool Pause_Seconds(int seconds, const std::function<bool()>& stop) {
    // Against the clock: a round may end early (a click) or late (a loaded machine).
    const uint64_t until = Platform_Now_Ms() + static_cast<uint64_t>(std::max(seconds, 0)) * 1000;
    for (;;) {
        // Asked before the clock, so a stop wins even with a time of 0 or when both fall in the
        // same round.
        if (stop()) return false;
        if (Platform_Now_Ms() >= until) return true;
        if (!Wait_Round()) return false;
    }
}

// Returns the character that answered, or 0 when the prompt ended without one. It blocks its
// caller; the answer comes from Printer_Prompt_Key or Printer_Check_Key through the shared state.
char Prompt_Ask(PromptKind kind, const char* line_1, const char* line_2) {
    PromptState& p = Prompt();
    // Answers count from before the lines show: a key typed as they appear is not lost.
    p.answer = 0;
    p.kind = static_cast<int>(kind);
    p.shown = true;
    Notice_Line(Notice_Hint_Row, line_1);
    Notice_Line(Notice_Hint_Row + 1, line_2);
    Beep_Three();
    char answer = 0;
    for (;;) {
        answer = static_cast<char>(p.answer.load());
        // The digit '0' is character 48, so it counts as an answer and is not mistaken for none.
        if (answer != 0) break;
        // The serial printer's prompt ends when its job is cancelled or its device has gone.
        if (kind == PromptKind::YesNo && (Serial().cancelled.load() || Serial().gone.load())) break;
        if (Client_Get_State() == CLIENT_SESSION_END) break;
        if (!Wait_Round()) break;
    }
    // The kind is withdrawn before the mail boxes are flushed, so later keys no longer count as
    // answers and leftover input doesn't reach the next reader.
    p.kind = static_cast<int>(PromptKind::None);
    p.shown = false;
    Keyb_Flush_Mail_Box();
    Mouse_Flush_Mail_Box();
    return answer;
}

void Send_Status_Record(int transaction, int state) {
    char record[64];
    size_t length = 0;
    if (Record_Format_Printer_Status(record, sizeof(record), &length, transaction, state) != 0)
        return;
    Net_Send_Msg(record, static_cast<int>(length));
}

}  // namespace printer_detail

const char* Printer_Status_Name(int status) {
    constexpr int count = static_cast<int>(sizeof(Status_Names) / sizeof(Status_Names[0]));
    // Valid codes run from 0 to 22; a negative code or 23 gives "Unknown" instead of reading
    // outside the table.
    return status >= 0 && status < count ? Status_Names[status] : "Unknown";
}

int Printer_Create() {
    SerialState& s = Serial();
    const size_t size = static_cast<size_t>(Config_Working()->prn_buffer_size) + 8;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        try {
            s.buffer.assign(size, 0);
        } catch (const std::bad_alloc&) {
            LOG_ERROR("PRN: failed to create buffer size=%lu\n", static_cast<unsigned long>(size));
            return 1;
        }
        s.fill = 0;
        s.record = PrinterRecord{};
        s.created = true;
    }
    // Set after the buffer exists; when the allocation fails, the function returns 1 before this
    // and no link is set.
    Set_Printer_Link(&g_printer_link_of_printer);
    return 0;
}

void Printer_Destroy() {
    Set_Printer_Link(nullptr);
    // Must run before the lock below is taken: the release locks the same mutex, which is not
    // recursive, and joins threads that use the buffer.
    Printer_Release_Port();
    SerialState& s = Serial();
    std::lock_guard<std::mutex> hold(s.lock);
    s.buffer.clear();
    s.buffer.shrink_to_fit();
    s.fill = 0;
    s.created = false;
    // No job outlives its printer: the next one starts with nothing failed or owed.
    s.failed = false;
    s.cancelled = false;
    s.transaction = No_Transaction;
}

int Printer_Get_Family() {
    switch (Config_Working()->printer_type) {
        case 3:
        case 4:
        case 5:
        case 8:
            return PRINTER_FAMILY_RF;
        case 6:
        case 7:
        case 10:
            return PRINTER_FAMILY_NETWORK;
        // Any type not listed above, 9 for instance, is treated as a serial printer.
        default:
            return PRINTER_FAMILY_SERIAL;
    }
}

PrinterRecord* Printer_Record() {
    SerialState& s = Serial();
    std::lock_guard<std::mutex> hold(s.lock);
    // The lock covers the test of created, not the caller's later use of the record. The address
    // itself stays the same, as the state is static.
    return s.created ? &s.record : nullptr;
}

bool Printer_Opens_Through_Frame() {
    return Config_Working()->prn_adjust_stack != 0;
}

bool Printer_Is_Open() {
    return Serial().open.load();
}

bool Printer_Job_Active() {
    return Serial().active.load() || Spool_Job_Active();
}

bool Printer_Error_Shown() {
    return Prompt().shown.load();
}

bool Printer_Is_Prompting() {
    return Prompt().kind.load() != static_cast<int>(PromptKind::None);
}

bool Printer_File_Open() {
    return Spool_File_Open();
}

bool Printer_Prompt_Key(KeyCode key) {
    const auto kind = static_cast<PromptKind>(Prompt().kind.load());
    const char c = static_cast<char>(Key_Code_Char(key));
    if (!Answers(kind, c)) return false;
    // Clearing bit 0x20 turns a lower-case letter into upper case: 'y' (0x79) becomes 'Y' (0x59),
    // and 'Y' stays. Digits have that bit set and must be kept as they are.
    const char answer = kind == PromptKind::YesNo ? static_cast<char>(c & ~0x20) : c;
    int none = 0;
    // Stores the answer if none is there yet, so the first one wins. A later matching key is still
    // reported as used.
    Prompt().answer.compare_exchange_strong(none, answer);
    return true;
}

void Printer_Check_Key(int column, int row) {
    if (column != Touch_Column) return;
    const auto kind = static_cast<PromptKind>(Prompt().kind.load());
    if (kind == PromptKind::YesNo) {
        int none = 0;
        if (row == Touch_Yes_Row) Prompt().answer.compare_exchange_strong(none, 'Y');
        for (int no_row : Touch_No_Rows)
            if (row == no_row) Prompt().answer.compare_exchange_strong(none, 'N');
        // While a yes/no prompt waits, the cancel rows do nothing; a click on row 8 cancels the
        // job at other times.
        return;
    }
    if (row >= Touch_Cancel_First_Row && row <= Touch_Cancel_Last_Row) Printer_Cancel_Job();
}

namespace {

// Once per job: true when this call cancelled the serial job; the client thread shows the
// cancel where it waits.
bool Cancel_Serial_Job() {
    SerialState& s = Serial();
    if (!s.open.load() && !s.active.load()) return false;
    // The exchange lets one caller win when several threads cancel at once; the others get false
    // and neither beep nor post.
    if (s.cancelled.exchange(true)) return false;
    // Makes Printer_Send_Status report 1 for a cancelled job. It is set before the wakes so that
    // the woken threads find it.
    s.failed = true;
    s.port.Wake_Writer();
    std::lock_guard<std::mutex> hold(s.lock);
    s.changed.notify_all();
    return true;
}

}  // namespace

void Printer_Cancel_Job() {
    if (Cancel_Serial_Job()) {
        Beep_Three();
        Post_To_Frame(UWM_PRINTER_JOB_ABORT);
    }
    // Called whether or not a serial job was cancelled, as the spooled job keeps its own state.
    Spool_Cancel();
}

void Printer_Stop_Jobs() {
    // The result is dropped on purpose: this way of cancelling makes no beep and posts nothing to
    // the frame.
    Cancel_Serial_Job();
    Spool_Cancel();
}

void Printer_Abort_From_Frame() {}

void Printer_Send_Status() {
    SerialState& s = Serial();
    // Taking the transaction and clearing it is one step, so a job is answered once: with
    // transaction 12 pending on a failed job, the first call sends 12 with state 1 and a second
    // sends nothing.
    const int transaction = s.transaction.exchange(No_Transaction);
    if (transaction == No_Transaction) return;
    Send_Status_Record(transaction, s.failed.load() ? 1 : 0);
}

void Printer_Show_Request() {
    Notice_Line(Notice_Hint_Row, Printer_Status_Name(PRN_OK));
    Play_Beep(Short_Beep);
}

void Printer_Release_Port() {
    Serial_Release(true);
    Spool_Release();
    Notice_Close();
}
