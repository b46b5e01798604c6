// The printer: host print jobs to a serial printer on a COM port, or spooled to a file and
// sent whole at job end to a TCP printer or a COM port printer (or a scale, whose reply goes to
// the host as a scan). The server drives a job with services 38 (open), 39 (data) and 40
// (close); the client answers the job with the status record "AB".
//
// The service operations, the prompts and the status record run on the client thread; the
// serial port's status and write threads are the printer's own and are always joined before
// the port or the buffer goes. The state queries, the cancel and the prompt's click may come
// from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "basecode/key_record.h"

// The serial port set-up of a printer record: 28 bytes, as the serial printer takes it.
struct PrinterPortSetup {
    uint32_t length = 28;
    uint32_t reserved_1 = 0;
    uint32_t flags = 0;
    uint16_t reserved_2 = 0;
    uint16_t xon_limit = 0;
    uint16_t xoff_limit = 0;
    uint8_t data_bits = 8;
    uint8_t parity = 0;     // PrinterParityCode
    uint8_t stop_bits = 0;  // PrinterStopBitsCode
    uint8_t reserved_3[7] = {};
};
static_assert(sizeof(PrinterPortSetup) == 28);

enum PrinterParityCode : uint8_t {
    PRINTER_PARITY_NONE = 0,
    PRINTER_PARITY_ODD = 1,
    PRINTER_PARITY_EVEN = 2,
    PRINTER_PARITY_MARK = 3,
    PRINTER_PARITY_SPACE = 4,
};
enum PrinterStopBitsCode : uint8_t {
    PRINTER_STOP_BITS_ONE = 0,
    PRINTER_STOP_BITS_ONE_HALF = 1,
    PRINTER_STOP_BITS_TWO = 2,
};
enum PrinterFlow : int32_t {
    PRINTER_FLOW_NONE = 0,
    PRINTER_FLOW_HARDWARE = 1,
    PRINTER_FLOW_SOFTWARE = 2,
};

constexpr int32_t PRINTER_BAUD_MIN = 300;
constexpr int32_t PRINTER_BAUD_MAX = 128000;
constexpr size_t PRINTER_NAME_CHARS = 6;
constexpr size_t PRINTER_JOB_HEADER_BYTES = 24;
// Bytes one print-data request may carry.
constexpr int PRINTER_WRITE_MAX = 8192;

// What the server's printer open sets up for the serial printer; the printer owns it.
struct PrinterRecord {
    char name[PRINTER_NAME_CHARS + 1] = {};  // the port or printer name
    PrinterPortSetup setup;
    int32_t baud_rate = PRINTER_BAUD_MIN;  // PRINTER_BAUD_MIN..PRINTER_BAUD_MAX
    int32_t flow = PRINTER_FLOW_NONE;
    int32_t job_a = 0;   // time-out seconds of the status answers (0: no limit)
    int32_t job_b = 0;   // 1: show the printing notice and await status answers
    int32_t opened = 0;  // set by the printer once its port is open
};

// Printer families: 1 RF printer jobs over TCP, 2 network printer jobs on a COM port, 0 the
// serial port.
enum PrinterFamily : int {
    PRINTER_FAMILY_SERIAL = 0,
    PRINTER_FAMILY_RF = 1,
    PRINTER_FAMILY_NETWORK = 2,
};

// Status codes of a spooled job (their names: Printer_Status_Name).
enum PrinterStatus : int {
    PRN_OK = 0,
    PRN_CONFIGURATION = 1,
    PRN_NO_DATA = 2,
    PRN_MEMORY = 3,
    PRN_OPEN_PORT = 4,
    PRN_INIT_PORT = 5,
    PRN_NETWORK = 6,
    PRN_LOCATE = 7,
    PRN_IP = 8,
    PRN_SOCKET = 9,
    PRN_CONNECT = 10,
    PRN_USER_CANCELED = 11,
    PRN_CABLE = 12,
    PRN_NO_CTS = 13,
    PRN_WRITE_TIMEOUT = 14,
    PRN_READ_TIMEOUT = 15,
    PRN_BATTERY = 16,
    PRN_LATCH = 17,
    PRN_PAPER = 18,
    PRN_BUSY = 19,
    PRN_WRITE_ERROR = 20,
    PRN_CHECK = 21,
    PRN_NO_SCALE_DATA = 22,
};
const char* Printer_Status_Name(int status);

// ---- Set-up and settings ----

// At main frame start-up: the serial buffer (prn_buffer_size) and the printer record; the
// state queries of the lower layers go to the printer from here on. 0, or 1 when the buffer
// cannot be had ("PRN: failed to create buffer size=%lu").
int Printer_Create();
// At main frame close, while the client thread may still run a job: the job is told to stop,
// quietly, so that the thread's printer waits end. Touches only what the job polls.
void Printer_Stop_Jobs();
// Once no job can run any more (the client thread has ended): ends the threads (joined),
// closes the port and the spool file.
void Printer_Destroy();
// The family of printer_type.
int Printer_Get_Family();
// The printer record service 38 fills; nullptr before Printer_Create.
PrinterRecord* Printer_Record();
// The main window opens the serial port (prn_adjust_stack).
bool Printer_Opens_Through_Frame();

// ---- The serial printer ----

// Opens the record's COM port for a job. 0 opened (the job runs), non-zero failed.
int Printer_Open_Comm(PrinterRecord* record);
// Appends data to the job's buffer; *taken the bytes taken. Non-zero when refused.
int Printer_Write(const char* data, int length, int* taken);
// Checks the printer, writes the job and asks what next; sends the status record. 0 when
// done.
int Printer_Close_Comm(int transaction);

// ---- The spooled printers ----

// Starts a job: the spool file and the 24-byte header (port name with ':', then the port
// set-up). 0 started.
int Printer_Job_Start(const char* header, int timeout_seconds, int flag);
int Printer_Job_Write(const char* data, int length, int* taken);
// Opens the job's connection (COM port or TCP), with the retry prompt. 0 opened.
int Printer_Job_Open(int family);
// Sends the spool file as many times as copies. 0 sent.
int Printer_Job_Send();
// The print prompt: true when the job is to be sent again.
bool Printer_Ask_Print();
// Answers the host with the job's status, hands a scale reply on as a scan, closes the
// connection and deletes the spool file. 0.
int Printer_Job_Close(int transaction);

// ---- State, keys and the window side ----

bool Printer_Is_Open();
bool Printer_Job_Active();
bool Printer_Error_Shown();
bool Printer_Is_Prompting();
bool Printer_File_Open();
// A click at (column, row) while the prompt or the error shows.
void Printer_Check_Key(int column, int row);
// A key while the prompt waits: true when it answered the prompt.
bool Printer_Prompt_Key(KeyCode key);
void Printer_Cancel_Job();
// The frame's end of a finished or cancelled job (0x8137): the status record has gone from
// the client thread; nothing is left to do but let the job go.
void Printer_Abort_From_Frame();
// Sends the pending status record and forgets the transaction; nothing when none pends. Client
// thread only: the frame hands its 0x8130 over (Win_Send_Printer_Status).
void Printer_Send_Status();
// The "Print Request" notice (the terminate key while the spool file is open).
void Printer_Show_Request();
// At client stop: drops RTS and DTR, closes the port and the spool file.
void Printer_Release_Port();
// At every connect: closes the spooled job's handles and deletes its spool file.
void Printer_Close_Handles();
// The spool file of this instance.
std::string Printer_Spool_Path();
