#include "basecode/logger.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "basecode/engine_state.h"
#include "basecode/err_report.h"
#include "basecode/log_queue.h"
#include "basecode/mailbox.h"
#include "basecode/neighbours.h"
#include "basecode/wide_format.h"
#include "basecode/wkzlib.h"
#include "build_date.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/system_actions.h"
#include "platform/utf.h"

namespace {

// A formatted line, "\r\n" included, never exceeds this; longer messages are cut.
constexpr size_t Line_Buffer_Bytes = 4096;
// The generic log restarts at this size, whatever the settings say.
constexpr uint32_t Glog_Size_Limit_Bytes = 0x80000;
constexpr int Max_Session_Logs = 256;
constexpr int Logger_Task_Batch = 10;
// Bounds of the writer's queue: past either, new lines are dropped and counted.
constexpr size_t Queue_Max_Lines = 4096;
constexpr size_t Queue_Max_Bytes = 1024 * 1024;
// Queued lines go to the file in writes of about this size.
constexpr size_t Write_Chunk_Bytes = 64 * 1024;
// A flush gives up after this long, so a stuck disk never hangs its caller for good.
constexpr uint32_t Flush_Wait_Ms = 5000;

constexpr const char* Default_Log_Name = "quorvant.log";
constexpr const char* Backup_Log_Name = "quorvlog.bak";
constexpr size_t Max_Name_Chars = QV_MAX_PATH - 1;

void Write_Entries(const LogEntry* entries, size_t count);

// Lock order: ini, then io or glog_lock, then lock or the queue's own; none of the last two
// is ever held across file work, so a caller never waits on the disk.
struct LoggerState {
    // Guards settings, the log name and the mailbox. The name changes only under io too.
    std::mutex lock;
    LoggerSettings settings;
    std::string log_name;
    bool name_chosen = false;
    DateTime start_time;
    Mailbox* mailbox = nullptr;
    // What every call reads, copied from the settings so callers take no lock for them.
    std::atomic<uint32_t> debug_proto{0};
    std::atomic<bool> disable_logging{false};
    std::atomic<bool> multi_instance_logs{false};
    std::atomic<bool> server_syncs_time{false};
    std::atomic<uint32_t> max_log_size_kb{512};
    std::atomic<int64_t> clock_offset_s{0};  // server time minus local time

    // Guards the program log's file and all work on it: open, write, reset, close.
    std::mutex io;
    FileHandle log = nullptr;
    std::atomic<int> close_rc{0};  // the last close done by the writer

    // Guards the generic log and its file work.
    std::mutex glog_lock;
    FileHandle glog = nullptr;
    std::string glog_path;

    LogQueue queue{Write_Entries, Queue_Max_Lines, Queue_Max_Bytes};
};

// Never destroyed, so threads that log during exit still find it.
LoggerState& Log_State() {
    static LoggerState* state = new LoggerState;
    return *state;
}

bool Open(FileHandle h) {
    return File_Handle_Valid(h);
}

std::string Cut_Name(const char* name) {
    std::string out(name);
    if (out.size() > Max_Name_Chars) out.resize(Max_Name_Chars);
    return out;
}

DateTime Get_Time(const LoggerState& s) {
    // The milliseconds come from the same reading as the seconds, so that times never run
    // backwards within a second; the offset is whole seconds and leaves them alone.
    DateTime now = Platform_Clock().Local_Time();
    const int64_t offset = s.clock_offset_s.load(std::memory_order_relaxed);
    if (!s.server_syncs_time.load(std::memory_order_relaxed) && offset != 0) {
        const int millisecond = now.millisecond;
        now = Date_Time_From_Seconds(Date_Time_Seconds(now) + offset);
        now.millisecond = millisecond;
    }
    return now;
}

void Set_Offset(LoggerState& s, const DateTime& time) {
    std::lock_guard<std::mutex> hold(s.lock);
    int64_t offset = 0;
    if (!s.settings.server_syncs_time) {
        offset = Date_Time_Seconds(time) - Date_Time_Seconds(Platform_Clock().Local_Time());
    }
    s.clock_offset_s.store(offset, std::memory_order_relaxed);
}

struct Stamp {
    char date[16];
    char time[24];
};

Stamp Make_Stamp(const DateTime& t) {
    Stamp st{};
    std::snprintf(st.date, sizeof(st.date), "%02d%02d%02d", t.year % 100, t.month, t.day);
    std::snprintf(st.time, sizeof(st.time), "%02d%02d%02d.%03d", t.hour, t.minute, t.second,
                  t.millisecond);
    return st;
}

// An instance other than the first writes no log of its own unless each has its own file.
bool Instance_May_Log(const LoggerState& s) {
    if (s.multi_instance_logs.load(std::memory_order_relaxed)) return true;
    const InstanceInfo info = Instance_Info();
    return !(info.several_running && info.index > 1);
}

// Decided at the call, so nothing is queued that the log would not take.
bool May_Write_Log(const LoggerState& s) {
    return s.queue.Is_Open() && !s.disable_logging.load(std::memory_order_relaxed) &&
           Instance_May_Log(s);
}

void Write_Bytes(FileHandle h, const char* bytes, size_t n) {
    uint32_t written = 0;
    File_Write(h, bytes, static_cast<int>(n), &written);
}

void Write_Reset_Line(FileHandle h, uint32_t size) {
    char line[64];
    const int n = std::snprintf(line, sizeof(line), "--- reset log at size=%ld ---\r\n",
                                static_cast<long>(size));
    Write_Bytes(h, line, static_cast<size_t>(n));
}

void Choose_Name(const LoggerSettings& settings, std::string* log_name, bool* chosen) {
    *log_name = settings.use_virtualstore && !settings.virtualstore_log_path.empty()
                    ? Cut_Name(settings.virtualstore_log_path.c_str())
                    : Default_Log_Name;
    char name[64];
    if (settings.multi_instance_logs) {
        std::snprintf(name, sizeof(name), "quorvant_mutex.%02d.log", Instance_Info().index);
        *log_name = name;
        // A first open creates the file; the next open chooses again and keeps it.
        if (!Platform_File_Exists(*log_name)) return;
    }
    if (settings.session_logs) {
        for (int n = 1; n <= Max_Session_Logs; ++n) {
            std::snprintf(name, sizeof(name), "quorvant_%03d.log", n);
            *log_name = name;
            if (!Platform_File_Exists(*log_name)) break;
        }
    }
    *chosen = true;
}

std::string Backup_Name(const LoggerSettings& settings) {
    if (!settings.use_virtualstore || settings.virtualstore_log_path.empty()) {
        return Backup_Log_Name;
    }
    PathRecord record;
    record.input = Platform_Resolve_Path(settings.virtualstore_log_path);
    Path_Split(&record);
    return record.path + Backup_Log_Name;
}

// The old backup goes first, so the log is never left behind to be truncated.
void Backup(const LoggerSettings& settings, const std::string& log_name) {
    const std::string backup = Backup_Name(settings);
    if (settings.backup_log) Platform_File_Delete(backup);
    if (!log_name.empty() && Platform_File_Exists(log_name)) {
        Platform_File_Replace(log_name, backup);
    }
}

// Builds "YYMMDD-HHMMSS.mmm:[c] message\r\n" into line; returns its length.
size_t Build_Line(char (&line)[Line_Buffer_Bytes], const DateTime& t, char level,
                  const char* message) {
    const int n =
        std::snprintf(line, sizeof(line), "%02d%02d%02d-%02d%02d%02d.%03d:[%c] ", t.year % 100,
                      t.month, t.day, t.hour, t.minute, t.second, t.millisecond, level);
    size_t length = static_cast<size_t>(std::max(n, 0));
    const size_t room = sizeof(line) - 2 - length;  // keeps room for "\r\n"
    size_t msg_len = strnlen(message, room);
    std::memcpy(line + length, message, msg_len);
    if (msg_len > 0 && message[msg_len - 1] == '\n' && message[msg_len] == '\0') {
        --msg_len;
        if (msg_len > 0 && message[msg_len - 1] == '\r') --msg_len;
    }
    length += msg_len;
    line[length++] = '\r';
    line[length++] = '\n';
    return length;
}

// Ends the full log with the reset line, backs it up and starts a new one. When the new one
// cannot be had, the log stays closed.
void Reset_Log_Held(LoggerState& s, uint32_t size) {
    Write_Reset_Line(s.log, size);
    File_Close(s.log);
    s.log = nullptr;
    LoggerSettings settings;
    std::string log_name;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        settings = s.settings;
        log_name = s.log_name;
    }
    Backup(settings, log_name);
    FileHandle h = File_Open(log_name.c_str(), "wb", 0);
    if (!Open(h)) {
        s.queue.Set_Open(false);
        return;
    }
    s.log = h;
}

// Writes entries in order, several lines a write, checking the size limit before each line
// as if each were written alone. Expects s.io held.
void Write_Entries_Held(LoggerState& s, const LogEntry* entries, size_t count) {
    const uint64_t limit =
        static_cast<uint64_t>(s.max_log_size_kb.load(std::memory_order_relaxed)) * 1024u;
    std::string out;  // bytes not yet written, all after the file's current end
    uint32_t size = Open(s.log) ? File_Get_Size(s.log) : 0;
    const auto write_out = [&] {
        if (!out.empty() && Open(s.log)) {
            Write_Bytes(s.log, out.data(), out.size());
            size = File_Get_Size(s.log);
        }
        out.clear();
    };
    for (size_t i = 0; i < count; ++i) {
        const LogEntry& e = entries[i];
        if (e.kind == LogEntryKind::Close) {
            write_out();
            s.close_rc.store(Open(s.log) ? File_Close(s.log) : 0);
            s.log = nullptr;
            continue;
        }
        if (!Open(s.log)) continue;
        if (e.kind != LogEntryKind::Raw && size + out.size() > limit) {
            write_out();
            if (size > limit) {
                Reset_Log_Held(s, size);
                if (!Open(s.log)) continue;
                size = 0;
            }
        }
        if (e.kind == LogEntryKind::Dropped) {
            char text[48];
            std::snprintf(text, sizeof(text), "%llu lines dropped",
                          static_cast<unsigned long long>(e.count));
            char line[Line_Buffer_Bytes];
            out.append(line, Build_Line(line, Get_Time(s), 'e', text));
        } else {
            out += e.bytes;
        }
        if (out.size() >= Write_Chunk_Bytes) write_out();
    }
    write_out();
}

void Write_Entries(const LogEntry* entries, size_t count) {
    LoggerState& s = Log_State();
    std::lock_guard<std::mutex> hold(s.io);
    Write_Entries_Held(s, entries, count);
}

// Hands the bytes to the writer, or writes them here when no writer runs.
void Submit(LoggerState& s, LogEntryKind kind, const char* bytes, size_t n) {
    LogEntry entry;
    entry.kind = kind;
    entry.bytes.assign(bytes, n);
    if (s.queue.Push(entry) != LogPush::Direct) return;
    std::lock_guard<std::mutex> hold(s.io);
    Write_Entries_Held(s, &entry, 1);
}

void Write_Glog_Line_Held(LoggerState& s, char level, const char* message) {
    if (!Open(s.glog) || s.disable_logging.load(std::memory_order_relaxed)) return;
    uint32_t size = File_Get_Size(s.glog);
    if (size >= Glog_Size_Limit_Bytes) {
        Write_Reset_Line(s.glog, size);
        File_Close(s.glog);
        s.glog = nullptr;
        const std::string native = Platform_Resolve_Path(s.glog_path);
        PathExtRecord backup{native, "", "bak"};
        Path_Normalise(&backup);
        Platform_File_Delete(backup.path);
        Platform_File_Replace(native, backup.path);
        FileHandle h = File_Open(s.glog_path.c_str(), "ab", 0);
        if (!Open(h)) {
            s.glog_path.clear();
            return;
        }
        File_Seek_End(h);
        s.glog = h;
        size = 0;
    }
    const DateTime now = Get_Time(s);
    if (size == 0) {
        const Stamp st = Make_Stamp(now);
        char opening[QV_MAX_PATH + 80];
        const int n = std::snprintf(opening, sizeof(opening), "%s-%s:++++++++++ %s ++++++++++\r\n",
                                    st.date, st.time, s.glog_path.c_str());
        Write_Bytes(s.glog, opening, std::min(static_cast<size_t>(n), sizeof(opening) - 1));
    }
    char line[Line_Buffer_Bytes];
    const size_t length = Build_Line(line, now, level, message);
    Write_Bytes(s.glog, line, length);
}

// ---- formatting ----

__attribute__((format(printf, 1, 0))) std::string Format_V(const char* fmt, va_list args) {
    char buf[Line_Buffer_Bytes];
    if (fmt == nullptr) return std::string();
    const int n = std::vsnprintf(buf, sizeof(buf), fmt, args);
    if (n < 0) return std::string();
    return std::string(buf, std::min(static_cast<size_t>(n), sizeof(buf) - 1));
}

char Level_Letter(int level) {
    if (level == LOG_LEVEL_DEBUG) return 'd';
    if (level == LOG_LEVEL_ERROR) return 'e';
    return 'i';
}

uint32_t Debug_Mask() {
    return Log_State().debug_proto.load(std::memory_order_relaxed);
}

// Stops the writer at exit, so no queued line is lost and no thread outlives the process.
void Stop_Writer_At_Exit() {
    Log_State().queue.Stop();
}

}  // namespace

std::string Log_Narrow_Wide_Line(std::u16string_view text) {
    constexpr size_t Max = LOG_WIDE_LINE_UNITS - 1;
    if (text.size() > Max) {
        text = text.substr(0, Max);
        if (text.back() >= 0xD800 && text.back() <= 0xDBFF) text.remove_suffix(1);
    }
    std::string narrow = Utf16_To_Utf8(text);
    return Utf8_Cut(narrow, Max);
}

std::string Log_Source_Name(const char* path) {
    char name[QV_MAX_PATH];
    Path_File_Name(name, sizeof(name), path != nullptr ? path : "");
    for (char* p = name; *p != '\0'; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
    return name;
}

// ---- settings and life cycle ----

void Logger_Set_Settings(const LoggerSettings& settings) {
    LoggerState& s = Log_State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.settings = settings;
    s.debug_proto.store(settings.debug_proto, std::memory_order_relaxed);
    s.disable_logging.store(settings.disable_logging, std::memory_order_relaxed);
    s.multi_instance_logs.store(settings.multi_instance_logs, std::memory_order_relaxed);
    s.server_syncs_time.store(settings.server_syncs_time, std::memory_order_relaxed);
    s.max_log_size_kb.store(settings.max_log_size_kb, std::memory_order_relaxed);
}

LoggerSettings Logger_Get_Settings() {
    LoggerState& s = Log_State();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.settings;
}

// The mailbox calls stay outside the logger lock, so the two locks are never nested.
int Logger_Init() {
    LoggerState& s = Log_State();
    bool need_mailbox = false;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.start_time = Platform_Clock().Local_Time();
        need_mailbox = s.mailbox == nullptr;
    }
    if (need_mailbox) {
        Mailbox* mailbox = nullptr;
        if (Mbx_Create(&mailbox) != 0) mailbox = nullptr;
        std::lock_guard<std::mutex> hold(s.lock);
        s.mailbox = mailbox;
    }
    Platform_Set_Action_Sink([](const std::string& line) { Log_Info("%s\n", line.c_str()); });
    static std::once_flag at_exit;
    std::call_once(at_exit, [] { std::atexit(Stop_Writer_At_Exit); });
    s.queue.Start();
    return 0;
}

int Logger_Term() {
    Platform_Set_Action_Sink(nullptr);
    LoggerState& s = Log_State();
    s.queue.Stop();
    Mailbox* mailbox = nullptr;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        mailbox = s.mailbox;
        s.mailbox = nullptr;
    }
    if (mailbox != nullptr) Mbx_Delete(mailbox);
    return 0;
}

void Logger_Reset() {
    LoggerState& s = Log_State();
    std::lock_guard<std::mutex> io(s.io);
    std::lock_guard<std::mutex> hold(s.lock);
    s.log_name.clear();
    s.name_chosen = false;
    s.clock_offset_s.store(0, std::memory_order_relaxed);
}

Mailbox* Logger_Mailbox() {
    LoggerState& s = Log_State();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.mailbox;
}

// ---- the program log ----

const char* QV_Build_Date() {
    return QV_BUILD_DATE;
}

int Log_Open(bool backup, const char* name) {
    LoggerState& s = Log_State();
    if (s.disable_logging.load(std::memory_order_relaxed)) return 0;
    const bool connected = Client_Is_Connected() != 0;
    // A close still queued must reach the file before it is opened again.
    s.queue.Flush(Flush_Wait_Ms);
    {
        std::lock_guard<std::mutex> io(s.io);
        LoggerSettings settings;
        std::string log_name;
        bool chosen = false;
        {
            std::lock_guard<std::mutex> hold(s.lock);
            settings = s.settings;
            log_name = s.log_name;
            chosen = s.name_chosen;
        }
        if (settings.disable_logging) return 0;
        if (!chosen) {
            Choose_Name(settings, &log_name, &chosen);
        } else if (name != nullptr && *name != '\0') {
            log_name = Cut_Name(name);
        }
        {
            std::lock_guard<std::mutex> hold(s.lock);
            s.log_name = log_name;
            s.name_chosen = chosen;
        }
        // An open log is never moved away from under its handle.
        if (Open(s.log)) return 0;
        // The log of an instance that may not log is the logging instance's: neither moved
        // nor truncated here.
        if (!Instance_May_Log(s)) return 0;
        if (backup) Backup(settings, log_name);
        FileHandle h = File_Open(log_name.c_str(), backup ? "wb" : "ab", 0);
        if (!Open(h)) return 0;
        File_Seek_End(h);
        s.log = h;
        s.queue.Set_Open(true);
        if (!connected) Set_Offset(s, Platform_Clock().Local_Time());
    }
    if (backup)
        Log_Info("*** Quorvantel v%s(%u) [%s] ***\n", QV_VERSION, QV_BUILD, QV_Build_Date());
    return 0;
}

// Every line queued before the close goes to the file that was open; later ones are refused.
int Log_Close() {
    LoggerState& s = Log_State();
    switch (s.queue.Mark_Close()) {
        case LogCloseMark::Queued:
            s.queue.Flush(Flush_Wait_Ms);
            return s.close_rc.load();
        case LogCloseMark::NotOpen:
            s.queue.Flush(Flush_Wait_Ms);
            return 0;
        case LogCloseMark::Direct:
            break;
    }
    std::lock_guard<std::mutex> io(s.io);
    if (!Open(s.log)) return 0;
    const int rc = File_Close(s.log);
    s.log = nullptr;
    return rc;
}

void Log_Flush() {
    Log_State().queue.Flush(Flush_Wait_Ms);
}

void Logger_Hold_Writer(bool hold) {
    Log_State().queue.Hold(hold);
}

bool Log_Is_Open() {
    return Log_State().queue.Is_Open();
}

std::string Log_Get_Name() {
    LoggerState& s = Log_State();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.log_name;
}

void Log_Set_Time_Offset(const DateTime& time) {
    Set_Offset(Log_State(), time);
}

DateTime Log_Get_Time() {
    return Get_Time(Log_State());
}

// The caller builds the whole line, time stamp included, and only hands it over: the file
// work is the writer's.
int Log_Write_Text(char level, const char* text) {
    LoggerState& s = Log_State();
    if (!May_Write_Log(s)) return 0;
    char line[Line_Buffer_Bytes];
    const size_t length = Build_Line(line, Get_Time(s), level, text != nullptr ? text : "");
    Submit(s, LogEntryKind::Line, line, length);
    return 0;
}

int Log_Write_Line(char level, const char* fmt, va_list args) {
    return Log_Write_Text(level, Format_V(fmt, args).c_str());
}

int Log_Write_Line_W(char level, const char16_t* fmt, va_list args) {
    return Log_Write_Text(level, Log_Narrow_Wide_Line(Wide_Vformat(fmt, args)).c_str());
}

int Log_Info(const char* fmt, ...) {
    if (const int shutdown = System_Shutdown_Requested(); shutdown != 0) return shutdown;
    va_list args;
    va_start(args, fmt);
    Log_Write_Line('i', fmt, args);
    va_end(args);
    return 0;
}

int Log_Info_V(const char* fmt, va_list args) {
    if (System_Shutdown_Requested() != 0) return 0;
    return Log_Write_Line('i', fmt, args);
}

int Log_Info_W(const char16_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    Log_Write_Line_W_Locked('i', fmt, args);
    va_end(args);
    return 0;
}

int Log_Write_Level_Locked(int level, const char* fmt, va_list args) {
    if (System_Shutdown_Requested() != 0) return 0;
    return Log_Write_Line(Level_Letter(level), fmt, args);
}

int Log_Write_Line_W_Locked(char level, const char16_t* fmt, va_list args) {
    if (System_Shutdown_Requested() != 0) return 0;
    return Log_Write_Line_W(level, fmt, args);
}

int Log_Write_Raw(const void* bytes, int count) {
    if (bytes == nullptr || count <= 0) return 0;
    LoggerState& s = Log_State();
    if (!May_Write_Log(s)) return 0;
    Submit(s, LogEntryKind::Raw, static_cast<const char*>(bytes), static_cast<size_t>(count));
    return 0;
}

// ---- located printers ----

LogErrorPrinter Log_Error_At(int line, const char* path) {
    return LogErrorPrinter{line, path};
}
LogErrorPrinterW Log_Error_At_W(int line, const char* path) {
    return LogErrorPrinterW{line, path};
}
LogDebugMaskPrinter Log_Debug_Mask_At(int line, const char* path) {
    return LogDebugMaskPrinter{line, path};
}
LogDebugMaskPrinterW Log_Debug_Mask_At_W(int line, const char* path) {
    return LogDebugMaskPrinterW{line, path};
}

namespace {

std::string Located(const char* path, int line, const std::string& message) {
    char prefix[QV_MAX_PATH + 32];
    std::snprintf(prefix, sizeof(prefix), "%s(%d), ", Log_Source_Name(path).c_str(), line);
    return prefix + message;
}

}  // namespace

int LogErrorPrinter::operator()(const char* fmt, ...) const {
    if (System_Shutdown_Requested() != 0) return 0;
    va_list args;
    va_start(args, fmt);
    const std::string message = Format_V(fmt, args);
    va_end(args);
    return Log_Write_Text('e', Located(path, line, message).c_str());
}

int LogErrorPrinterW::operator()(const char16_t* fmt, ...) const {
    va_list args;
    va_start(args, fmt);
    Log_Write_Line_W_Locked('e', fmt, args);
    va_end(args);
    return 0;
}

int LogDebugMaskPrinter::operator()(uint32_t mask, const char* fmt, ...) const {
    if ((mask & Debug_Mask()) == 0) return 0;
    va_list args;
    va_start(args, fmt);
    const std::string message = Format_V(fmt, args);
    va_end(args);
    return Log_Write_Text('d', Located(path, line, message).c_str());
}

int LogDebugMaskPrinterW::operator()(uint32_t mask, bool narrow, const char16_t* fmt, ...) const {
    if ((mask & Debug_Mask()) == 0 || System_Shutdown_Requested() != 0) return 0;
    va_list args;
    va_start(args, fmt);
    std::string message;
    if (narrow) {
        const std::string narrow_fmt = Utf16_To_Utf8(fmt != nullptr ? fmt : u"");
        // The caller's wide format, narrowed: not a literal by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        message = Format_V(narrow_fmt.c_str(), args);
#pragma GCC diagnostic pop
    } else {
        message = Log_Narrow_Wide_Line(Wide_Vformat(fmt, args));
    }
    va_end(args);
    return Log_Write_Text('d', Located(path, line, message).c_str());
}

// ---- the logger mailbox ----

int Logger_Task() {
    Mailbox* mailbox = nullptr;
    {
        LoggerState& s = Log_State();
        // Queued text waits until there is a log to take it.
        if (!May_Write_Log(s)) return 0;
        std::lock_guard<std::mutex> hold(s.lock);
        mailbox = s.mailbox;
    }
    if (mailbox == nullptr) return 0;
    for (int i = 0; i < Logger_Task_Batch; ++i) {
        MbxMessage* buffer = nullptr;
        int length = 0;
        const int rc = Mbx_Get_Msg(MBX_GET_TAKE, mailbox, &buffer, &length);
        if (rc != 0) return ERR_REPORT(rc, "Mbx_Get_Msg()\n");
        if (buffer == nullptr) break;
        Log_Write_Raw(Mbx_Payload(buffer), length);
        Mbx_Free_Msg(buffer);
    }
    return 0;
}

// ---- the generic log ----

int Glog_Open(const char* path) {
    if (path == nullptr || *path == '\0') return -2;
    const bool connected = Client_Is_Connected() != 0;
    LoggerState& s = Log_State();
    std::lock_guard<std::mutex> hold(s.glog_lock);
    if (Open(s.glog)) return -1;
    if (s.disable_logging.load(std::memory_order_relaxed)) return 0;
    FileHandle h = File_Open(path, "ab", 0);
    if (!Open(h)) return -2;
    File_Seek_End(h);
    s.glog = h;
    if (!connected) Set_Offset(s, Platform_Clock().Local_Time());
    s.glog_path = Cut_Name(path);
    return 0;
}

int Glog_Write(int type, const char* fmt, ...) {
    if (System_Shutdown_Requested() != 0) return 0;
    const char level = type == GLOG_DEBUG ? 'd' : type == GLOG_ERROR ? 'e' : 'i';
    va_list args;
    va_start(args, fmt);
    const std::string message = Format_V(fmt, args);
    va_end(args);
    LoggerState& s = Log_State();
    std::lock_guard<std::mutex> hold(s.glog_lock);
    Write_Glog_Line_Held(s, level, message.c_str());
    return 1;
}

int Glog_Close(bool closing_line) {
    LoggerState& s = Log_State();
    std::lock_guard<std::mutex> hold(s.glog_lock);
    if (!Open(s.glog)) return -1;
    if (closing_line && !s.disable_logging.load(std::memory_order_relaxed)) {
        const Stamp st = Make_Stamp(Get_Time(s));
        char line[QV_MAX_PATH + 80];
        const int n = std::snprintf(line, sizeof(line), "%s-%s:########## %s ##########\r\n",
                                    st.date, st.time, s.glog_path.c_str());
        Write_Bytes(s.glog, line, std::min(static_cast<size_t>(n), sizeof(line) - 1));
    }
    File_Close(s.glog);
    s.glog = nullptr;
    s.glog_path.clear();
    return 0;
}
