// The serial printer: a COM port opened by service 38, the job collected in the buffer by
// service 39, and at service 40 the status check, the write on the write thread and the
// prompts. A status thread reads what the printer sends back.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/ui_texts.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"
#include "printer/printer.h"
#include "printer/printer_internal.h"
#include "printer/printer_replies.h"

using namespace printer_detail;

namespace {

constexpr uint8_t Status_Query[] = {0x1B, 'h'};
// The status answer is awaited this long.
constexpr int Status_Answer_Wait_Ms = 5000;
// With prn_adjust_stack the main window opens the port: it is awaited 30 times 100 ms.
constexpr int Frame_Open_Rounds = 30;
constexpr int Frame_Open_Round_Ms = 100;
// Printer type whose status is asked; every other type counts as ready.
constexpr int Type_Asks_Status = 0;
// Rows of the notice.
constexpr int Status_First_Row = 4;
constexpr int Status_Last_Row = 8;
constexpr int Hint_Row = 9;
constexpr int Hint_Row_2 = 10;
constexpr int Not_Detected_Row = 4;

SerialSettings Settings_Of(const PrinterRecord& r) {
    SerialSettings s;
    s.baud = r.baud_rate;
    s.data_bits = r.setup.data_bits;
    Apply_Host_Format(s, r.setup.parity, r.setup.stop_bits);
    // Only XON/XOFF changes the flow: the port never holds its output for CTS, so a printer
    // whose cable leaves CTS unwired still prints.
    if (r.flow == PRINTER_FLOW_SOFTWARE) s.flow = SerialFlow::XonXoff;
    return s;
}

// Marks the device gone: the job fails at once and whatever waits on the port ends. Whoever
// finds the hang-up first (the status thread's read, or the job's own check after a failed
// write) marks it, and the line is logged once.
void Mark_Gone() {
    SerialState& s = Serial();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.gone.load()) return;
    // Logged before it is marked: whoever finds the port gone finds the line logged, and the
    // line comes before what they then log.
    Log_Info("PRN: device[%s] hung up\n", s.port_name.c_str());
    s.failed = true;
    s.gone = true;
    s.port.Wake_Writer();
    s.changed.notify_all();
}

// Reads the printer's status bytes until the port closes or the printer stops. A hang-up is
// the device gone.
void Status_Thread() {
    SerialState& s = Serial();
    while (!s.stop.load()) {
        uint8_t byte = 0;
        const long n = s.port.Read(&byte, 1, -1);
        if (n < 0) {
            Mark_Gone();
            break;
        }
        if (n == 0) continue;
        s.status = byte & PRINTER_STATUS_MASK;
        std::lock_guard<std::mutex> hold(s.lock);
        s.status_answer = true;
        s.changed.notify_all();
    }
}

// Writes the job's buffer once; a cancel or a stop ends the write.
void Write_Thread() {
    SerialState& s = Serial();
    std::unique_lock<std::mutex> hold(s.lock);
    if (!s.write_request || s.stop.load()) {
        s.write_done = true;
        s.changed.notify_all();
        return;
    }
    s.write_request = false;
    s.write_began = std::chrono::steady_clock::now();
    const size_t length = s.fill;
    const std::vector<char>& buffer = s.buffer;
    hold.unlock();
    bool complete = false;
    if (s.running.load() && s.status.load() == PRINTER_STATUS_READY && !s.cancelled.load()) {
        std::lock_guard<std::mutex> writing(s.write_lock);
        const long written = s.port.Write(buffer.data(), length, -1);
        const int error = written < 0 ? errno : 0;
        // write() returns once the kernel has the bytes; the job is done once the printer has
        // them. The client thread ends both waits at the job's time-out or a cancel.
        complete = written == static_cast<long>(length) && s.port.Drain(-1);
        if (!complete && !s.cancelled.load() && !s.stop.load()) {
            const int code = error != 0 ? error : s.port.Hung_Up() ? EIO : ETIMEDOUT;
            Log_Info("PRN write thread: failed write=0x%08X\n", static_cast<unsigned>(code));
        }
    }
    hold.lock();
    if (!complete) s.failed = true;
    s.write_done = true;
    s.changed.notify_all();
}

bool Asks_Status() {
    return Config_Working()->printer_type == Type_Asks_Status;
}

// Asks the printer for its status; true when it answered or the answer is not awaited.
bool Query_Status(bool notice) {
    SerialState& s = Serial();
    if (!Asks_Status()) {
        s.status = PRINTER_STATUS_READY;
        return true;
    }
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.status_answer = false;
    }
    long written = 0;
    {
        std::lock_guard<std::mutex> writing(s.write_lock);
        written = s.port.Write(Status_Query, sizeof(Status_Query), Status_Answer_Wait_Ms);
    }
    bool answered = false;
    if (written != static_cast<long>(sizeof(Status_Query))) {
        s.failed = true;
    } else if (Config_Working()->chk_prn_status == 0) {
        s.status = PRINTER_STATUS_READY;
        answered = true;
    } else {
        std::unique_lock<std::mutex> hold(s.lock);
        answered = s.changed.wait_for(hold, std::chrono::milliseconds(Status_Answer_Wait_Ms), [&] {
            return s.status_answer || s.cancelled.load() || s.stop.load() || s.gone.load();
        }) && s.status_answer;
    }
    if (notice && !answered && !s.cancelled.load()) {
        Notice_Line(Not_Detected_Row, Get_Text(UI_TEXT_PRINTER_NOT_DETECTED));
        Notice_Line(Not_Detected_Row + 1, Get_Text(UI_TEXT_PRINTER_CHECK_CABLE));
    }
    return answered;
}

// The status lines of a status byte that is not ready, from row 4 down.
void Show_Status_Lines(int status) {
    struct Line {
        int bit;
        int text;
    };
    constexpr Line lines[] = {
        {PRINTER_STATUS_BUSY, UI_TEXT_PRINTER_BUSY},
        {PRINTER_STATUS_PAPER, UI_TEXT_PRINTER_PAPER},
        {PRINTER_STATUS_LATCH, UI_TEXT_PRINTER_LATCH},
        {PRINTER_STATUS_BATTERY, UI_TEXT_PRINTER_BATTERY},
    };
    int row = Status_First_Row;
    for (const Line& line : lines)
        if (status >= 0 && (status & line.bit) != 0) Notice_Line(row++, Get_Text(line.text));
}

void Show_Cancelling() {
    Notice_Line(Hint_Row, Get_Text(UI_TEXT_PRINTER_CANCELLING));
    Notice_Line(Hint_Row_2, "");
}

// Waits whole seconds with the session kept alive; a cancel, the device's hang-up or the
// client's stop ends the wait early.
void Wait_Seconds(int seconds) {
    SerialState& s = Serial();
    Pause_Seconds(seconds, [&s] { return s.cancelled.load() || s.gone.load(); });
}

// Ends the job: its status record goes to the host (from this thread, which owns the link)
// and the port closes.
void Finish_Job(int transaction, bool ok) {
    SerialState& s = Serial();
    s.transaction = No_Transaction;
    Send_Status_Record(transaction, ok ? 0 : 1);
    Post_To_Frame(UWM_PRINTER_JOB_ABORT);
}

// True once the device has hung up; a failed write may see it before the status thread does.
bool Device_Gone() {
    SerialState& s = Serial();
    if (!s.gone.load() && s.port.Hung_Up()) Mark_Gone();
    return s.gone.load();
}

// Writes the buffer on the write thread while this thread keeps the session alive.
void Write_Job() {
    SerialState& s = Serial();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.write_request = true;
        s.write_done = false;
        s.write_began.reset();
    }
    s.write_thread = std::thread(Write_Thread);
    const int wait_ms = s.reply_wait_ms.load();
    for (;;) {
        bool late = false;
        {
            std::unique_lock<std::mutex> hold(s.lock);
            if (s.changed.wait_for(hold, std::chrono::milliseconds(10),
                                   [&] { return s.write_done; }))
                break;
            late = wait_ms >= 0 && s.write_began.has_value() &&
                   std::chrono::steady_clock::now() - *s.write_began >
                       std::chrono::milliseconds(wait_ms);
        }
        if (s.cancelled.load() || !Wait_Round()) {
            s.port.Wake_Writer();
        } else if (late) {
            // The printer did not take the job within the status answers' wait: it fails.
            s.failed = true;
            s.port.Wake_Writer();
        }
    }
    s.write_thread.join();
    s.port.Clear_Wakes();
}

}  // namespace

int Printer_Open_Comm(PrinterRecord* record) {
    SerialState& s = Serial();
    // Only the printer's own record opens a port (the frame hands it back by address).
    if (record == nullptr || record != Printer_Record()) return 1;
    // A port whose device hung up is let go, so the device is opened again.
    if (s.open.load() && s.gone.load()) Serial_Release(true);
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.created || s.buffer.empty()) {
            LOG_ERROR("PRN: failed to create buffer size=%lu\n",
                      static_cast<unsigned long>(Config_Working()->prn_buffer_size + 8));
            return 1;
        }
        s.fill = 0;
        s.overflow_logged = false;
        s.status_answer = false;
    }
    s.status = No_Status;
    s.failed = false;
    s.cancelled = false;
    s.transaction = No_Transaction;
    if (s.open.load()) {
        s.running = true;
        return 0;
    }
    char name[PRINTER_NAME_CHARS + 2] = {};
    std::memcpy(name, record->name, strnlen(record->name, 4));
    std::strcat(name, ":");
    s.port.Clear_Wakes();
    int error = 0;
    if (!s.port.Open(name, &error) || !s.port.Configure(Settings_Of(*record))) {
        if (error == 0) error = EINVAL;
        s.port.Close();
        s.failed = true;
        record->opened = 0;
        Log_Info("PRN: open failed device[%s] = %lu\n", name, static_cast<unsigned long>(error));
        return 1;
    }
    if (record->flow == PRINTER_FLOW_SOFTWARE) Log_Info("PRN: flow control=XON/XOFF\n");
    s.port.Set_Dtr(true);
    s.port.Set_Rts(true);
    s.reply_wait_ms = record->job_a > 0 ? record->job_a * 1000 : -1;
    record->opened = 1;
    s.port_name = name;
    s.open = true;
    s.running = true;
    if (!s.status_thread.joinable()) s.status_thread = std::thread(Status_Thread);
    const bool notice = record->job_b != 0 && !Printer_Opens_Through_Frame();
    if (notice) Show_Terminate_Hint();
    Query_Status(notice);
    return 0;
}

int Printer_Write(const char* data, int length, int* taken) {
    SerialState& s = Serial();
    if (taken != nullptr) *taken = 0;
    if ((!s.open.load() && !Printer_Opens_Through_Frame()) || !s.running.load() || length <= 0 ||
        length > PRINTER_WRITE_MAX || data == nullptr)
        return 1;
    std::unique_lock<std::mutex> hold(s.lock);
    // Asked under the lock: a hang-up is logged and marked under it, so once its line is out
    // no write is taken.
    if (s.failed.load()) return 1;
    const size_t room = static_cast<size_t>(Config_Working()->prn_buffer_size);
    if (s.fill + static_cast<size_t>(length) > std::min(room, s.buffer.size())) {
        if (!s.overflow_logged) {
            s.overflow_logged = true;
            LOG_ERROR("PRN: write %d byte(s) > max buffer = %d\n", length, static_cast<int>(room));
        }
        hold.unlock();
        s.failed = true;
        Post_To_Frame(UWM_PRINTER_JOB_ABORT);
        return 1;
    }
    std::memcpy(s.buffer.data() + s.fill, data, static_cast<size_t>(length));
    s.fill += static_cast<size_t>(length);
    if (taken != nullptr) *taken = length;
    return 0;
}

int Printer_Close_Comm(int transaction) {
    SerialState& s = Serial();
    s.transaction = transaction;
    // A device that hung up since the open is let go: the job ends as one whose open failed.
    if (s.open.load() && s.gone.load()) Serial_Release(true);
    if (!s.open.load() && s.failed.load()) {
        // The status goes from here, which owns the link; the frame's 0x8130 then finds it
        // sent.
        Log_Info("PRN close: failed trans_num=%d\n", transaction);
        Beep_Three();
        Notice_Close();
        s.transaction = No_Transaction;
        Send_Status_Record(transaction, 1);
        return 0;
    }
    if (Printer_Opens_Through_Frame())
        for (int round = 0; round < Frame_Open_Rounds && !s.open.load(); ++round)
            Engine_Sleep_Ms(Frame_Open_Round_Ms);
    if (!s.open.load()) {
        Log_Info("PRN close: port not opened\n");
        Beep_Three();
        // A job the frame was to open has failed; without one there is nothing to answer.
        if (Printer_Opens_Through_Frame()) {
            s.failed = true;
            Finish_Job(transaction, false);
        } else {
            s.transaction = No_Transaction;
            Post_To_Frame(UWM_PRINTER_JOB_ABORT);
        }
        return 0;
    }
    const bool notice = s.record.job_b != 0;
    s.active = true;
    if (notice) Show_Terminate_Hint();

    s.port.Set_Dtr(false);
    s.port.Set_Rts(false);
    s.port.Set_Dtr(true);
    s.port.Set_Rts(true);
    Wait_Seconds(Config_Working()->prn_sleep_wait);
    s.port.Purge();
    bool declined = false;  // the user said no to the retry already
    while (!s.failed.load() && !s.cancelled.load()) {
        const bool answered = Query_Status(notice);
        if (answered && s.status.load() == PRINTER_STATUS_READY) break;
        if (s.cancelled.load() || s.gone.load() || Engine_Stop_Requested()) break;
        if (answered) Show_Status_Lines(s.status.load());
        if (Prompt_Ask(PromptKind::YesNo, Get_Text(UI_TEXT_PRINTER_RETRY), "") != 'Y') {
            s.failed = true;
            declined = true;
            Show_Cancelling();
            break;
        }
        Notice_Clear_Rows(Status_First_Row, Status_Last_Row);
        Show_Terminate_Hint();
    }
    if (!s.failed.load() && !s.cancelled.load()) {
        Write_Job();
        // A write that failed or was cancelled loses what the port still holds before any
        // prompt: a printer that takes bytes again (XON) meanwhile would print a job about to
        // be reported failed, or print it twice on a retry.
        if (s.failed.load() && !s.gone.load()) s.port.Discard_Output();
    }
    if (s.cancelled.load()) Show_Cancelling();

    // What next: a retry after a failure, a re-print after a success when asked for; nothing
    // when the device has gone, which no retry on this port can reach.
    const bool failed = s.failed.load();
    bool again = false;
    if (!s.cancelled.load() && !declined && !Device_Gone() && !Engine_Stop_Requested()) {
        if (failed)
            again = Prompt_Ask(PromptKind::YesNo, Get_Text(UI_TEXT_PRINTER_RETRY), "") == 'Y';
        else if (Config_Working()->prn_reprint != 0)
            again = Prompt_Ask(PromptKind::YesNo, Get_Text(UI_TEXT_PRINTER_REPRINT), "") == 'Y';
    }
    s.active = false;
    Notice_Close();
    if (again) {
        // The same buffer goes again when the frame hands the transaction back (0x8138); until
        // then none is pending, so a late status request answers nothing early.
        s.failed = false;
        s.running = true;
        s.transaction = No_Transaction;
        Post_To_Frame(UWM_PRINTER_MNEMONIC, static_cast<WPARAM>(transaction));
        return 0;
    }
    if (failed) Log_Info("PRN close: failed trans_num=%d\n", transaction);
    Finish_Job(transaction, !failed);
    Serial_Release(failed);
    return 0;
}
