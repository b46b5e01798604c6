// The printer's process-wide state, shared by its serial and spooled halves.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display/screen_output.h"
#include "platform/serial_port.h"
#include "printer/printer.h"

namespace printer_detail {

// What a prompt takes as an answer.
enum class PromptKind : int { None, YesNo, ZeroOne, Digits };

// The host's parity and stop-bit letters, as a port's settings. Others leave the settings' own
// (no parity, one stop bit).
inline void Apply_Host_Format(SerialSettings& s, int parity, int stop_bits) {
    switch (parity) {
        case PRINTER_PARITY_ODD:
            s.parity = SerialParity::Odd;
            break;
        case PRINTER_PARITY_EVEN:
            s.parity = SerialParity::Even;
            break;
        case PRINTER_PARITY_MARK:
            s.parity = SerialParity::Mark;
            break;
        case PRINTER_PARITY_SPACE:
            s.parity = SerialParity::Space;
            break;
        default:
            break;
    }
    if (stop_bits == PRINTER_STOP_BITS_ONE_HALF) s.stop_bits = SerialStopBits::OneHalf;
    if (stop_bits == PRINTER_STOP_BITS_TWO) s.stop_bits = SerialStopBits::Two;
}

// No status byte read yet.
constexpr int No_Status = -1;
// No transaction waits for its status record.
constexpr int No_Transaction = -1;

struct SerialState {
    SerialPort port;
    std::mutex write_lock;  // every write to the port (the status query and the write thread)

    std::mutex lock;  // guards what follows up to the threads
    std::condition_variable changed;
    std::vector<char> buffer;  // prn_buffer_size + 8 bytes; fill bytes of it are the job
    size_t fill = 0;
    bool status_answer = false;  // a status byte came since the last query
    bool write_request = false;  // the write thread is to write the buffer
    bool write_done = false;     // it wrote, or gave up
    // When the write thread took the request: the job's time-out counts from there, not from
    // the thread's start, which a loaded machine may hold back.
    std::optional<std::chrono::steady_clock::time_point> write_began;
    bool overflow_logged = false;
    PrinterRecord record;
    bool created = false;
    std::string port_name;  // "COM1:"; set before the threads start, read by them

    // The threads end on stop; both are joined before the port closes.
    std::thread status_thread;
    std::thread write_thread;
    std::atomic<bool> stop{false};

    std::atomic<bool> open{false};     // the port is open
    std::atomic<bool> running{false};  // a job runs on the open port
    std::atomic<bool> active{false};   // its status check, write or prompt is under way
    std::atomic<bool> failed{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> gone{false};       // the device hung up: the port is dead until opened again
    std::atomic<int> status{No_Status};  // the low five bits of the last status byte
    std::atomic<int> reply_wait_ms{-1};  // the status answers' wait; -1 no limit
    std::atomic<int> transaction{No_Transaction};
};

struct PromptState {
    std::atomic<int> kind{0};        // PromptKind while a prompt waits
    std::atomic<int> answer{0};      // the answer's character; 0 while none
    std::atomic<bool> shown{false};  // the prompt or the error is on the screen
    LocalScreen screen{};
    bool screen_open = false;  // client thread only
};

SerialState& Serial();
PromptState& Prompt();

// The printing notice, its lines and the prompts (client thread).
void Notice_Open();
void Notice_Close();
void Notice_Line(int row, const char* text);
void Notice_Clear_Rows(int first, int last);
// Shows the lines, beeps three times and waits for an answer of the kind: the answer's
// character, or 0 when the wait ended without one (a cancel, a stop, the session's end).
char Prompt_Ask(PromptKind kind, const char* line_1, const char* line_2);
// Three beeps.
void Beep_Three();
// Rows 9 and 10 of the notice: "Press %s key(s)" with the terminate key's name, "to terminate.".
void Show_Terminate_Hint();
// One round of the client's waits: the network and the keys, for about 100 ms; false once
// the client stops.
bool Wait_Round();
// Waits whole seconds by the client's clock with the session kept alive, however long each
// round takes: true when they passed, false when stop() held first or the client stopped.
bool Pause_Seconds(int seconds, const std::function<bool()>& stop);
// Sends "AB" for the transaction with state 0 or 1 (client thread).
void Send_Status_Record(int transaction, int state);

// Ends the serial port's threads (joined) and closes the port; with discard (a job that failed,
// was cancelled or is let go) what the port has not sent yet goes first.
void Serial_Release(bool discard);
// Drops RTS and DTR and closes a printer port. A job that succeeded has drained its output;
// any other discards it, so that the close never waits on a line that holds its output (the
// kernel's closing wait is 30 s on a UART) and the bytes never reach the printer.
void Close_Port(SerialPort& port, bool discard);

// The spooled half's parts of the common operations.
// The status query of the job's printer (types 4 and 5; any other type is ready), whose
// PrinterStatus becomes the job's, as in a send.
int Spool_Check_Status();
void Spool_Cancel();
bool Spool_Job_Active();
bool Spool_File_Open();
void Spool_Release();

}  // namespace printer_detail
