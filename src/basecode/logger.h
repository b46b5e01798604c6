// The program log and the generic log. Every thread writes. Callers format whole lines and
// hand them to the program log's writer thread, which alone does the file work, so logging
// never waits on the disk.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win_types.h"

#define QV_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

struct Mailbox;

constexpr const char* QV_VERSION = "15.0.0";
constexpr unsigned QV_BUILD = 136;
// The day this program was built ("Mmm dd yyyy", as the compiler writes it), for the log's banner.
const char* QV_Build_Date();

// Level numbers of Log_Write_Level_Locked.
constexpr int LOG_LEVEL_DEBUG = 100;  // 'd'
constexpr int LOG_LEVEL_ERROR = 101;  // 'e'

// The settings the logger reads. Kept in memory: the settings load hands them over, so
// writing a line never reads a settings file.
struct LoggerSettings {
    bool disable_logging = false;       // no log file is opened or written
    uint32_t max_log_size_kb = 512;     // the log restarts past this size
    bool backup_log = false;            // delete an old backup before backing up
    bool session_logs = false;          // numbered logs quorvant_NNN.log
    bool multi_instance_logs = false;   // one log per instance
    bool use_virtualstore = false;      // the log lives at the per-user path below
    std::string virtualstore_log_path;  // per-user log file path (with use_virtualstore)
    bool server_syncs_time = false;     // the server sets the clock itself: no log clock offset
    uint32_t debug_proto = 0;           // category mask of the masked debug printers
};
// What the log (and any other text a user may see) shows in place of a secret.
constexpr const char* LOG_MASKED_SECRET = "****";

void Logger_Set_Settings(const LoggerSettings& settings);
LoggerSettings Logger_Get_Settings();

// Categories of the masked debug lines: a line is written when its category shares a bit
// with debug_proto.
enum DebugCategory : uint32_t {
    DEBUG_SYNC = 0x1,        // SYN, ACK and IMS packets, sockets closed, query states
    DEBUG_RETRANSMIT = 0x2,  // retransmissions
    DEBUG_ORDER = 0x4,       // packets out of sequence
    DEBUG_WATCH = 0x8,       // the sync watch: out of range, probes
    DEBUG_DUPLICATE = 0x10,  // duplicate packets
    DEBUG_TRANSMIT = 0x20,   // datagrams and records sent, sockets opened
    DEBUG_RECEIVE = 0x40,    // datagrams received, sockets bound
    DEBUG_SPEECH = 0x80,     // speech
    DEBUG_START = 0x80000,   // in force from device start until the settings are loaded
};

// Logger_Init starts the program log's writer; Logger_Term writes what is queued and stops it
// (so does the process's exit). Without a running writer every line is written at the call.
int Logger_Init();
int Logger_Term();
// Back to a logger that has chosen no log name and has no clock offset, as in a new process.
// Only while the log is closed.
void Logger_Reset();

// Opens the program log (backup: back up the old log and start a new one with the banner;
// name: replaces the chosen name when one has been chosen). 0.
int Log_Open(bool backup, const char* name);
// Flushes, then closes: every line logged before the call is in the file. 0 when it was not
// open.
int Log_Close();
// Returns once every line logged before the call is in the file (waits a bounded time).
void Log_Flush();
bool Log_Is_Open();
// The chosen log file name ("" before one is chosen).
std::string Log_Get_Name();

// Log clock: local time plus an offset that follows the server's time.
void Log_Set_Time_Offset(const DateTime& time);
DateTime Log_Get_Time();

// Writers of the program log.
int Log_Info(const char* fmt, ...) QV_PRINTF(1, 2);
int Log_Info_V(const char* fmt, va_list args) QV_PRINTF(1, 0);
int Log_Info_W(const char16_t* fmt, ...);
int Log_Write_Level_Locked(int level, const char* fmt, va_list args) QV_PRINTF(2, 0);
int Log_Write_Line_W_Locked(char level, const char16_t* fmt, va_list args);
int Log_Write_Raw(const void* bytes, int count);
// The line writer. Unlike the writers above it keeps writing once shutdown has begun.
int Log_Write_Line(char level, const char* fmt, va_list args) QV_PRINTF(2, 0);
// The line writer for a message that is already formatted (no '%' is interpreted).
int Log_Write_Text(char level, const char* text);
int Log_Write_Line_W(char level, const char16_t* fmt, va_list args);

// Located printers. Bind and call in one expression:
//   Log_Error_At(__LINE__, __FILE__)("Mbx_Get_Msg()\n");
// The location travels with the printer, so threads never swap locations.
struct LogErrorPrinter {
    int line;
    const char* path;
    int operator()(const char* fmt, ...) const QV_PRINTF(2, 3);
};
struct LogErrorPrinterW {
    int line;
    const char* path;
    int operator()(const char16_t* fmt, ...) const;
};
struct LogDebugMaskPrinter {
    int line;
    const char* path;
    int operator()(uint32_t mask, const char* fmt, ...) const QV_PRINTF(3, 4);
};
struct LogDebugMaskPrinterW {
    int line;
    const char* path;
    // narrow: the arguments are byte strings.
    int operator()(uint32_t mask, bool narrow, const char16_t* fmt, ...) const;
};
LogErrorPrinter Log_Error_At(int line, const char* path);
LogErrorPrinterW Log_Error_At_W(int line, const char* path);
LogDebugMaskPrinter Log_Debug_Mask_At(int line, const char* path);
LogDebugMaskPrinterW Log_Debug_Mask_At_W(int line, const char* path);
// The source file a located line shows: the file-name part of the path, lower case.
std::string Log_Source_Name(const char* path);

#define LOG_ERROR Log_Error_At(__LINE__, __FILE__)
#define LOG_ERROR_W Log_Error_At_W(__LINE__, __FILE__)
#define LOG_DEBUG_MASK Log_Debug_Mask_At(__LINE__, __FILE__)
#define LOG_DEBUG_MASK_W Log_Debug_Mask_At_W(__LINE__, __FILE__)

// The UTF-16 writers format into this many units, and their text is cut to as many bytes.
constexpr size_t LOG_WIDE_LINE_UNITS = 1024;
// The UTF-16 text cut to the wide line buffer (a surrogate pair stays whole), as UTF-8 cut
// to as many bytes at a character boundary.
std::string Log_Narrow_Wide_Line(std::u16string_view text);

// Writes queued raw log text from the logger mailbox (at most 10 a call).
int Logger_Task();
// The logger mailbox (null before Logger_Init or when none could be had).
Mailbox* Logger_Mailbox();

// For tests: a held writer takes no lines from its queue, as if the disk had stalled.
void Logger_Hold_Writer(bool hold);

// The generic log. Glog_Open: 0, -1 when already open, -2 when the file cannot be opened.
int Glog_Open(const char* path);
// Line types of Glog_Write; any other number writes an information line.
enum GlogType : int {
    GLOG_INFO = 0,
    GLOG_DEBUG = 1,
    GLOG_ERROR = 2,
};
int Glog_Write(int type, const char* fmt, ...) QV_PRINTF(2, 3);
int Glog_Close(bool closing_line);
