// The spooled printers: the job goes to this instance's spool file and at job end is sent
// whole, as many times as copies, to a TCP printer (family 1) or a COM port printer or scale
// (family 2). Client thread only, but for the cancel flag and the state queries.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/ui_texts.h"
#include "basecode/wkzwinapi.h"
#include "network/net_start.h"
#include "platform/host_resolver.h"
#include "platform/paths.h"
#include "platform/serial_port.h"
#include "printer/printer.h"
#include "printer/printer_internal.h"
#include "printer/printer_replies.h"

using namespace printer_detail;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* Spool_Folder = "\\Temp";
constexpr const char* User_Spool_Folder = "Temp";
constexpr const char* Spool_Name = "PRINT.DAT";
// Pieces are at most this many bytes.
constexpr int Piece_Max = 1024;
constexpr int Connect_Wait_Ms = 2000;
// A wait on the TCP printer is cut into slices this long, so a cancel ends it soon.
constexpr int Tcp_Slice_Ms = 100;
// At the job's end, how often the client looks whether the printer has acknowledged it all.
constexpr int Ack_Look_Ms = 10;
// What the printer sent unasked is dropped before a query, up to this much at a time.
constexpr size_t Stale_Max_Bytes = 64 * 1024;
// The status queries; the "~HS" answer says what it has to say within its first bytes.
constexpr char Esc_H_Bytes[] = {0x1B, 'h'};
constexpr std::string_view Esc_H_Query(Esc_H_Bytes, sizeof(Esc_H_Bytes));
constexpr std::string_view Host_Status_Query("~HS");
constexpr size_t Host_Status_Enough = 8;
// A status the printer gives while it is busy is asked again this often, this long apart.
constexpr int Busy_Retries = 5;
constexpr int Busy_Retry_Ms = 500;
// The scale's reply is read this long per time-out second.
constexpr int Scale_Read_Ms_Per_Second = 200;
// Printer types.
constexpr int Type_Esc_H_Status = 4;
constexpr int Type_Host_Status = 5;
constexpr int Type_Keeps_Port = 7;
constexpr int Type_Scale = 10;
constexpr int Type_Rf_Short_Name = 8;
// Prompt modes of prn_reprint.
constexpr int Mode_None = 0;
constexpr int Mode_Reprint_Yes_No = 1;
constexpr int Mode_Ask_Copies = 2;
constexpr int Mode_Last = 3;  // 3: re-print, asking for copies
constexpr int Status_Row = 5;

enum class Kind { Com, Tcp };

struct SpoolState {
    int file = -1;  // the spool file, open while a job runs
    std::string path;
    Kind kind = Kind::Com;
    SerialPort com;  // kept open between jobs for type 7
    std::string com_name;
    int sock = -1;
    long sent = 0;  // bytes written to the TCP printer on this connection
    long spooled = 0;
    int copies = 1;
    int wait_seconds = 1;
    int flow = PRINTER_FLOW_NONE;
    int timeout_seconds = 0;
    int status = PRN_OK;
    int prompt_mode = Mode_None;
    bool scale_reply = false;
    int type = 0;
    std::string reason;  // what the last failed open or status query ran into, for the log
    char header[PRINTER_JOB_HEADER_BYTES] = {};
    std::atomic<bool> file_open{false};
    std::atomic<bool> active{false};
    std::atomic<bool> cancelled{false};
};

SpoolState& Spool() {
    static SpoolState state;
    return state;
}

const char* Job_Name() {
    const SpoolState& j = Spool();
    if (j.type == Type_Scale) return "SCALE";
    if (j.type == Type_Rf_Short_Name) return "RF";
    return "RF-PRN";
}

int32_t Header_Int(const char* header, size_t at) {
    int32_t value = 0;
    std::memcpy(&value, header + at, sizeof(value));
    return value;
}

// With discard (a failed or abandoned job) the connection is reset: a plain close has the
// kernel go on sending what the printer has not taken yet, long after the job was reported.
void Drop_Socket(bool discard) {
    SpoolState& j = Spool();
    if (j.sock < 0) return;
    if (discard) {
        const linger abort{1, 0};
        setsockopt(j.sock, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    }
    close(j.sock);
    j.sock = -1;
}

void Set_Reason(const char* fmt, ...) QV_PRINTF(1, 2);
void Set_Reason(const char* fmt, ...) {
    char text[160];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    Spool().reason = text;
}

// True when the job's COM port has hung up: the device is gone, and the port is let go so that
// the next open takes the device afresh.
bool Com_Gone() {
    SpoolState& j = Spool();
    if (!j.com.Is_Open() || !j.com.Hung_Up()) return false;
    Log_Info("%s port  : %s hung up\n", Job_Name(), j.com_name.c_str());
    Set_Reason("port %s hung up", j.com_name.c_str());
    Close_Port(j.com, true);
    return true;
}

// Type 7 keeps its port between jobs, but never one whose device has gone. With discard (a
// failed or abandoned job) what the socket or the port has not sent goes, also on a port that
// stays.
void Close_Connection(bool keep_port, bool discard) {
    SpoolState& j = Spool();
    Drop_Socket(discard);
    if (discard) j.com.Discard_Output();
    if (keep_port && !Com_Gone()) return;
    Close_Port(j.com, false);
}

int Ms_Left(Clock::time_point deadline) {
    return static_cast<int>(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

void Close_File(bool remove) {
    SpoolState& j = Spool();
    if (j.file >= 0) {
        close(j.file);
        j.file = -1;
    }
    if (remove && !j.path.empty()) unlink(j.path.c_str());
    j.file_open = false;
}

// The spool folder is a folder of this user's, never a link to elsewhere.
bool Spool_Folder_Ready(const std::string& folder) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT || mkdir(folder.c_str(), 0700) != 0) return false;
        if (lstat(folder.c_str(), &st) != 0) return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// A private file: created 0600, a link in its place is refused.
int Open_Spool_File(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || !Spool_Folder_Ready(path.substr(0, slash))) return -1;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid() ||
        fchmod(fd, 0600) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool Write_All(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

SerialSettings Header_Settings(const char* header) {
    SerialSettings s;
    const int bits = static_cast<uint8_t>(header[10]);
    if (bits >= 5 && bits <= 8) s.data_bits = bits;
    Apply_Host_Format(s, static_cast<uint8_t>(header[11]), header[12]);
    // The kernel holds each byte while CTS is down (flow 1), or after XOFF (flow 2).
    const int32_t flow = Header_Int(header, 16);
    if (flow == PRINTER_FLOW_HARDWARE) s.flow = SerialFlow::RtsCts;
    if (flow == PRINTER_FLOW_SOFTWARE) s.flow = SerialFlow::XonXoff;
    const int32_t baud = Header_Int(header, 20);
    if (baud > 0) s.baud = baud;
    return s;
}

int Open_Com() {
    SpoolState& j = Spool();
    char name[11] = {};
    std::memcpy(name, j.header, strnlen(j.header, 10));
    if (j.com.Is_Open() && j.com_name == name && !Com_Gone()) return PRN_OK;
    Close_Port(j.com, false);
    j.com.Clear_Wakes();
    int error = 0;
    if (!j.com.Open(name, &error)) {
        Set_Reason("port %s could not be opened: %s", name, std::strerror(error));
        return PRN_OPEN_PORT;
    }
    if (!j.com.Configure(Header_Settings(j.header))) {
        Set_Reason("port %s refused its settings", name);
        Close_Port(j.com, false);
        return PRN_INIT_PORT;
    }
    j.com_name = name;
    j.com.Set_Dtr(true);
    j.com.Set_Rts(true);
    return PRN_OK;
}

// A numeric text is read as the connect reads its host, never by the system's resolver, which
// takes "010" as 8.
bool Printer_Address(const std::string& text, in_addr* address) {
    if (Platform_Is_Numeric_Host(text)) {
        uint32_t dotted = 0;
        if (!Platform_Parse_Dotted(text, &dotted) || dotted == 0) return false;
        address->s_addr = htonl(dotted);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

int Open_Tcp() {
    SpoolState& j = Spool();
    if (Net_Is_Started() == 0) {
        Set_Reason("the network is not started");
        return PRN_NETWORK;
    }
    const auto cfg = Config_Working();
    in_addr address{};
    if (cfg->prn_rf_ip.empty() || cfg->prn_rf_ip == "0.0.0.0") {
        Set_Reason("no printer address (prn_rf_ip)");
        return PRN_IP;
    }
    if (!Printer_Address(cfg->prn_rf_ip, &address)) {
        Set_Reason("cannot resolve %s", cfg->prn_rf_ip.c_str());
        return PRN_LOCATE;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Set_Reason("no socket: %s", std::strerror(errno));
        return PRN_SOCKET;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr = address;
    peer.sin_port = htons(static_cast<uint16_t>(cfg->prn_rf_port));
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof(text));
    Log_Info("%s open  : IP=%s Port=%d\n", Job_Name(), text, cfg->prn_rf_port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) != 0) {
        int error = errno;
        if (error == EINPROGRESS) {
            // The wait counts from the connect by the clock: a signal does not cut it short.
            const auto deadline = Clock::now() + std::chrono::milliseconds(Connect_Wait_Ms);
            pollfd p{fd, POLLOUT, 0};
            int ready = 0;
            do {
                ready = poll(&p, 1, Ms_Left(deadline));
            } while (ready < 0 && errno == EINTR && Ms_Left(deadline) > 0);
            socklen_t size = sizeof(error);
            if (ready != 1) {
                error = ETIMEDOUT;
            } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
                error = errno;
            }
        }
        if (error != 0) {
            close(fd);
            if (error == ETIMEDOUT)
                Set_Reason("no answer from %s:%d within %d ms", text, cfg->prn_rf_port,
                           Connect_Wait_Ms);
            else
                Set_Reason("connect to %s:%d: %s", text, cfg->prn_rf_port, std::strerror(error));
            return PRN_CONNECT;
        }
    }
    j.sock = fd;
    j.sent = 0;
    return PRN_OK;
}

// The line of a failed open names what failed beside the status.
void Log_Open(int status) {
    if (status == PRN_OK)
        Log_Info("%s open  : Succeeded\n", Job_Name());
    else
        Log_Info("%s open  : Failed %d! %s\n", Job_Name(), status, Spool().reason.c_str());
}

// Writes to the job's connection within the deadline; the bytes written.
long Send_Bytes(const char* data, size_t length, Clock::time_point deadline) {
    SpoolState& j = Spool();
    if (j.kind == Kind::Com) return j.com.Write(data, length, Ms_Left(deadline));
    size_t done = 0;
    while (done < length && !j.cancelled.load() && j.sock >= 0) {
        const ssize_t n = send(j.sock, data + done, length - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            j.sent += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        pollfd p{j.sock, POLLOUT, 0};
        if (poll(&p, 1, std::min(Ms_Left(deadline), Tcp_Slice_Ms)) <= 0 && Ms_Left(deadline) == 0)
            break;
    }
    return static_cast<long>(done);
}

// How a read of the printer's answer ended.
enum class AnswerEnd { Enough, Timeout, Closed, Reset, Cancelled };

// One wait of at most wait_ms for bytes on the TCP connection: the bytes read, 0 when none came,
// or -1 when the connection has ended (*end says how).
long Tcp_Receive(char* buffer, size_t capacity, int wait_ms, AnswerEnd* end) {
    SpoolState& j = Spool();
    if (j.sock < 0) {
        *end = AnswerEnd::Closed;
        return -1;
    }
    pollfd p{j.sock, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return 0;
    const ssize_t n = recv(j.sock, buffer, capacity, MSG_DONTWAIT);
    if (n > 0) return n;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    *end = n == 0 ? AnswerEnd::Closed : AnswerEnd::Reset;
    return -1;
}

// Reads what the printer answers within wait_ms, up to capacity bytes, until `enough` came;
// *got the bytes read, however the read ended.
AnswerEnd Read_Answer(char* buffer, size_t capacity, size_t enough, int wait_ms, size_t* got) {
    SpoolState& j = Spool();
    *got = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    while (*got < enough && *got < capacity) {
        if (j.cancelled.load()) return AnswerEnd::Cancelled;
        const int left = Ms_Left(deadline);
        AnswerEnd end = AnswerEnd::Timeout;
        const long n = j.kind == Kind::Com ? j.com.Read(buffer + *got, capacity - *got, left)
                                           : Tcp_Receive(buffer + *got, capacity - *got,
                                                         std::min(left, Tcp_Slice_Ms), &end);
        // A serial port that fails a read has gone.
        if (n < 0) return j.kind == Kind::Com ? AnswerEnd::Closed : end;
        *got += static_cast<size_t>(n);
        if (n == 0 && left == 0) return AnswerEnd::Timeout;
    }
    return AnswerEnd::Enough;
}

// Drops what the printer sent unasked (the rest of an earlier answer), so the next answer is
// read as the answer to the next query. False when the printer has ended the connection.
bool Drop_Stale_Input() {
    SpoolState& j = Spool();
    char sink[512];
    for (size_t dropped = 0; dropped < Stale_Max_Bytes;) {
        const ssize_t n = recv(j.sock, sink, sizeof(sink), MSG_DONTWAIT);
        if (n > 0) {
            dropped += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// A printer that ended the connection in the middle of the status exchange: the connection is
// let go with what it still holds, so a retry connects again and sends the copies whole.
int Connection_Lost() {
    Drop_Socket(true);
    return PRN_CONNECT;
}

// Asks types 4 (ESC "h", one byte) and 5 ("~HS") for their status; every other type counts as
// ready, and so does one whose answer chk_prn_status says not to await. An answer counts only
// when it came whole: one cut short by the printer's close or a reset is a lost connection, one
// cut short by the wait a read time-out.
int Check_Printer_Status() {
    SpoolState& j = Spool();
    const bool esc_h = j.type == Type_Esc_H_Status;
    if (!esc_h && j.type != Type_Host_Status) return PRN_OK;
    const char* query_name = esc_h ? "ESC h" : "~HS";
    if (j.kind == Kind::Tcp && (j.sock < 0 || !Drop_Stale_Input())) {
        Set_Reason("the printer closed the connection before the status query");
        return Connection_Lost();
    }
    const int wait_ms = std::max(j.timeout_seconds, 1) * 1000;
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    const std::string_view query = esc_h ? Esc_H_Query : Host_Status_Query;
    if (Send_Bytes(query.data(), query.size(), deadline) != static_cast<long>(query.size())) {
        Set_Reason("the status query (%s) could not be sent", query_name);
        return PRN_WRITE_ERROR;
    }
    if (Config_Working()->chk_prn_status == 0) return PRN_OK;
    char answer[PRINTER_HS_REPLY_MAX] = {};
    size_t got = 0;
    const AnswerEnd end = Read_Answer(answer, esc_h ? 1 : sizeof(answer),
                                      esc_h ? 1 : Host_Status_Enough, wait_ms, &got);
    switch (end) {
        case AnswerEnd::Enough: {
            const int status = esc_h ? Printer_Status_Of_Esc_H(static_cast<uint8_t>(answer[0]))
                                     : Printer_Status_Of_Host_Status(answer, got);
            Set_Reason("the printer answers %s", Printer_Status_Name(status));
            return status;
        }
        case AnswerEnd::Cancelled:
            Set_Reason("cancelled");
            return PRN_USER_CANCELED;
        case AnswerEnd::Closed:
        case AnswerEnd::Reset:
            Set_Reason("the printer %s the connection during the status query (%s)",
                       end == AnswerEnd::Closed ? "closed" : "reset", query_name);
            return Connection_Lost();
        case AnswerEnd::Timeout:
            break;
    }
    Set_Reason(
        "no answer to the status query (%s) within %d ms; printer type %d asks for it, "
        "chk_prn_status=0 does not await it",
        query_name, wait_ms, j.type);
    return PRN_READ_TIMEOUT;
}

// write() returns once the kernel has the bytes: a COM job is sent once the printer has them,
// within the job's time-out.
int Drain_Com() {
    SpoolState& j = Spool();
    const auto deadline = Clock::now() + std::chrono::seconds(std::max(j.timeout_seconds, 1));
    if (j.com.Drain(Ms_Left(deadline))) return PRN_OK;
    if (j.cancelled.load()) return PRN_USER_CANCELED;
    return Com_Gone() ? PRN_WRITE_ERROR : PRN_WRITE_TIMEOUT;
}

// The end of a TCP job: the client's half closes, and what the printer still sends is read and
// dropped until it closes its half and has acknowledged every byte, or the wait around the
// close ends. Closing with its bytes unread would reset the connection and could cost the
// printer the job's tail. A reset, or bytes it never acknowledged, fail the job.
int End_Tcp_Job() {
    SpoolState& j = Spool();
    if (shutdown(j.sock, SHUT_WR) != 0) return PRN_WRITE_ERROR;
    const auto deadline = Clock::now() + std::chrono::seconds(std::max(j.wait_seconds, 1));
    bool closed = false;
    for (;;) {
        int error = 0;
        socklen_t size = sizeof(error);
        if (getsockopt(j.sock, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return PRN_WRITE_ERROR;
        int unacknowledged = 0;
        const bool taken = ioctl(j.sock, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
        if (closed && taken) return PRN_OK;
        const int left = Ms_Left(deadline);
        if (left == 0) return taken ? PRN_OK : PRN_WRITE_TIMEOUT;
        if (closed) {
            // Both halves are shut, so the socket polls ready at once: wait by the clock.
            poll(nullptr, 0, std::min(left, Ack_Look_Ms));
            continue;
        }
        char sink[512];
        AnswerEnd end = AnswerEnd::Timeout;
        if (Tcp_Receive(sink, sizeof(sink), std::min(left, Tcp_Slice_Ms), &end) < 0) {
            if (end == AnswerEnd::Reset) return PRN_WRITE_ERROR;
            closed = true;
        }
    }
}

// The retry prompt of a failure: true to try again; otherwise the job ends "User Canceled".
bool Ask_Retry(int status) {
    SpoolState& j = Spool();
    // A printer that never answered its status query is shown as the serial printer shows one.
    Notice_Line(Status_Row - 1,
                status == PRN_READ_TIMEOUT ? Get_Text(UI_TEXT_PRINTER_NOT_DETECTED) : "");
    Notice_Line(Status_Row, Printer_Status_Name(status));
    const char answer =
        j.cancelled.load() ? 0 : Prompt_Ask(PromptKind::ZeroOne, "Retry Print ??", "0=No, 1=Yes");
    if (answer == '1') {
        Notice_Line(Status_Row, "  Please Wait...  ");
        return true;
    }
    j.status = PRN_USER_CANCELED;
    Beep_Three();
    return false;
}

// Each piece may take the job's time-out to go out.
int Send_Copy(int piece_size) {
    SpoolState& j = Spool();
    if (lseek(j.file, 0, SEEK_SET) != 0) return PRN_WRITE_ERROR;
    char piece[Piece_Max];
    for (bool first = true;; first = false) {
        const ssize_t n = read(j.file, piece, static_cast<size_t>(piece_size));
        if (n < 0) return PRN_WRITE_ERROR;
        if (n == 0) return PRN_OK;
        if (!first && j.type != Type_Keeps_Port && j.type != Type_Scale &&
            !Pause_Seconds(j.wait_seconds, [] { return false; }))
            return PRN_USER_CANCELED;
        if (j.cancelled.load()) return PRN_USER_CANCELED;
        const auto deadline = Clock::now() + std::chrono::seconds(std::max(j.timeout_seconds, 1));
        const long sent = Send_Bytes(piece, static_cast<size_t>(n), deadline);
        if (sent == n) continue;
        if (j.kind == Kind::Com && Com_Gone()) return PRN_WRITE_ERROR;
        if (Clock::now() < deadline) return PRN_WRITE_ERROR;
        // The kernel holds the bytes while CTS is down; a port without modem lines cannot say.
        const int lines = j.kind == Kind::Com ? j.com.Modem_Lines() : -1;
        if (j.flow == PRINTER_FLOW_HARDWARE && lines >= 0 && (lines & SERIAL_LINE_CTS) == 0)
            return PRN_NO_CTS;
        return PRN_WRITE_TIMEOUT;
    }
}

}  // namespace

namespace printer_detail {

int Spool_Check_Status() {
    SpoolState& j = Spool();
    j.status = Check_Printer_Status();
    return j.status;
}

void Spool_Cancel() {
    SpoolState& j = Spool();
    if (!j.active.load() && !j.file_open.load()) return;
    j.cancelled = true;
    j.com.Wake_Writer();
    j.com.Wake_Reader();
}

bool Spool_Job_Active() {
    return Spool().active.load();
}

bool Spool_File_Open() {
    return Spool().file_open.load();
}

void Spool_Release() {
    SpoolState& j = Spool();
    Close_Connection(false, true);
    Close_File(true);
    j.active = false;
}

}  // namespace printer_detail

namespace {

// With the per-user copy the program folder may be read-only or shared, so the spool goes
// to the per-user folder, as the data files do; without it (or while that folder is missing,
// when the data files stay in the program folder too) to <program>/Temp.
std::string Spool_Folder_Path() {
    const std::string user = Config_User_Folder();
    struct stat st {};
    if (!user.empty() && stat(user.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return user + "/" + User_Spool_Folder;
    return Platform_Resolve_Path(Spool_Folder);
}

}  // namespace

std::string Printer_Spool_Path() {
    const std::string folder = Spool_Folder_Path();
    const int index = Instance_Info().index;
    if (index <= 1) return folder + "/" + Spool_Name;
    char name[32];
    std::snprintf(name, sizeof(name), "PRINT.%02d.DAT", index);
    return folder + "/" + name;
}

void Printer_Close_Handles() {
    Close_Connection(false, true);
    Close_File(true);
    Spool().active = false;
    // A serial job cut off by the session's end (opened, never closed) leaves its port open
    // with the lines up; the next job would reuse it with its old settings. Only a port whose
    // check, write or prompt is under way stays.
    SerialState& s = Serial();
    if (s.open.load() && !s.active.load()) {
        Serial_Release(true);
        s.transaction = No_Transaction;
    }
    Notice_Close();
}

int Printer_Job_Start(const char* header, int timeout_seconds, int) {
    SpoolState& j = Spool();
    const auto cfg = Config_Working();
    j.type = cfg->printer_type;
    // A connection still open here is that of a job that never ended: it is abandoned.
    Drop_Socket(true);
    Close_Connection(j.type == Type_Keeps_Port, false);
    Close_File(true);
    j.cancelled = false;
    j.com.Clear_Wakes();
    j.active = false;
    j.status = PRN_OK;
    j.spooled = 0;
    j.scale_reply = false;
    j.path = Printer_Spool_Path();
    j.file = Open_Spool_File(j.path);
    if (j.file < 0) {
        Log_Info("%s start : File allocation error!\n", Job_Name());
        j.status = PRN_MEMORY;
        return j.status;
    }
    std::memset(j.header, 0, sizeof(j.header));
    if (header != nullptr) std::memcpy(j.header, header, sizeof(j.header));
    j.header[9] = 0;  // the port name's field always ends inside it
    j.prompt_mode =
        j.type == Type_Scale ? Mode_None : std::clamp(cfg->prn_reprint, Mode_None, Mode_Last);
    j.copies = j.prompt_mode == Mode_Ask_Copies ? 0 : 1;
    j.wait_seconds = cfg->prn_sleep_wait;
    j.timeout_seconds = timeout_seconds;
    j.flow = Header_Int(j.header, 16);
    if (Printer_Get_Family() == PRINTER_FAMILY_RF) {
        j.kind = Kind::Tcp;
        j.timeout_seconds = std::max(timeout_seconds, 1);
        j.flow = PRINTER_FLOW_NONE;
    } else {
        j.kind = Kind::Com;
    }
    j.file_open = true;
    if (j.type != Type_Keeps_Port && j.type != Type_Scale) {
        Notice_Open();
        Show_Terminate_Hint();
    }
    return PRN_OK;
}

int Printer_Job_Write(const char* data, int length, int* taken) {
    SpoolState& j = Spool();
    if (taken != nullptr) *taken = 0;
    if (!j.file_open.load() || data == nullptr || length <= 0 || length > PRINTER_WRITE_MAX)
        return 1;
    std::string text(data, static_cast<size_t>(length));
    if (j.type == Type_Scale) {
        text = Printer_Scale_Command(data, static_cast<size_t>(length));
        j.scale_reply = text.empty() || text[0] != 'Z';
    }
    if (!Write_All(j.file, text.data(), text.size())) {
        j.status = PRN_WRITE_ERROR;
        Log_Info("%s write : File write error!\n", Job_Name());
        return j.status;
    }
    j.spooled += static_cast<long>(text.size());
    if (taken != nullptr) *taken = length;
    return 0;
}

int Printer_Job_Open(int) {
    SpoolState& j = Spool();
    j.active = true;
    for (;;) {
        int status = PRN_OK;
        if (!j.file_open.load() || j.spooled == 0) {
            Set_Reason("no print data");
            status = PRN_NO_DATA;
        } else {
            status = j.kind == Kind::Com ? Open_Com() : Open_Tcp();
        }
        Log_Open(status);
        if (status == PRN_OK) {
            j.status = PRN_OK;
            return 0;
        }
        j.status = status;
        Close_Connection(false, true);
        if (!Ask_Retry(status)) return j.status;
    }
}

int Printer_Job_Send() {
    SpoolState& j = Spool();
    if (j.copies == 0) return 0;
    const bool waits = j.type != Type_Keeps_Port && j.type != Type_Scale;
    if (j.kind == Kind::Com) {
        j.com.Set_Dtr(true);
        j.com.Set_Rts(true);
    }
    if (waits) Pause_Seconds(j.wait_seconds, [] { return false; });
    for (int tries = 0;;) {
        // A retry after the printer ended the connection connects again; one after the COM
        // port hung up opens the device again.
        int status = PRN_OK;
        if ((j.kind == Kind::Tcp && j.sock < 0) || (j.kind == Kind::Com && !j.com.Is_Open())) {
            status = j.kind == Kind::Tcp ? Open_Tcp() : Open_Com();
            Log_Open(status);
        }
        const bool asked = status == PRN_OK;
        if (asked) status = Check_Printer_Status();
        if (status == PRN_OK) break;
        j.status = status;
        const bool busy = status == PRN_BUSY || status == PRN_NO_CTS || status == PRN_READ_TIMEOUT;
        if (busy && ++tries <= Busy_Retries) {
            Engine_Sleep_Ms(Busy_Retry_Ms);
            continue;
        }
        if (asked) Log_Info("%s status: Failed %d! %s\n", Job_Name(), status, j.reason.c_str());
        if (!Ask_Retry(status)) return j.status;
        tries = 0;
    }
    const int io = Config_Working()->prn_io_size;
    const int piece = io <= 0 || io > Piece_Max ? Piece_Max : io;
    if (io > Piece_Max) Log_Info("prn_io_size adjusted from %d to MAX size %d\n", io, Piece_Max);
    int status = PRN_OK;
    for (int copy = 0; copy < j.copies && status == PRN_OK; ++copy)
        status = Send_Copy(piece);
    // The lines drop only once the printer has the job's last byte.
    if (status == PRN_OK && j.kind == Kind::Com) status = Drain_Com();
    if (j.kind == Kind::Com && waits) {
        j.com.Set_Rts(false);
        j.com.Set_Dtr(false);
    }
    j.status = status;
    return status;
}

bool Printer_Ask_Print() {
    SpoolState& j = Spool();
    if (j.prompt_mode == Mode_None || j.status != PRN_OK) return false;
    // Mode 1 asks yes or no; modes 2 and 3 ask for a number of copies.
    const bool copies = j.prompt_mode != Mode_Reprint_Yes_No;
    const char* title =
        j.prompt_mode == Mode_Ask_Copies && j.copies == 0 ? "  Print ??    " : " Re-Print ??  ";
    const char answer = Prompt_Ask(copies ? PromptKind::Digits : PromptKind::ZeroOne, title,
                                   copies ? "0=No, 1-9=Copies" : "0=No, 1=Yes");
    if (answer < '1' || answer > '9') return false;
    j.copies = answer - '0';
    Notice_Line(Status_Row, "  Please Wait...  ");
    return true;
}

int Printer_Job_Close(int transaction) {
    SpoolState& j = Spool();
    std::string scan;
    if (j.type == Type_Scale && j.status == PRN_OK && j.scale_reply) {
        char reply[PRINTER_SCALE_REPLY_MAX] = {};
        const int wait_ms = std::max(j.timeout_seconds, 1) * Scale_Read_Ms_Per_Second;
        size_t got = 0;
        if (j.kind == Kind::Com && j.com.Is_Open())
            Read_Answer(reply, sizeof(reply), sizeof(reply), wait_ms, &got);
        if (got == 0) {
            // No reply, or none from a scale that has gone.
            j.status = Com_Gone() ? PRN_CABLE : PRN_READ_TIMEOUT;
        } else {
            scan = Printer_Scale_Text(reply, got);
            if (scan.empty()) j.status = PRN_NO_SCALE_DATA;
        }
    }
    if (j.kind == Kind::Tcp && j.sock >= 0 && j.sent > 0 && j.status == PRN_OK)
        j.status = End_Tcp_Job();
    Send_Status_Record(transaction, j.status != PRN_OK ? 1 : 0);
    if (!scan.empty()) {
        ScanRecord record{};
        record.symbology = SCAN_CODE_WEDGE_CHAR;
        record.length = static_cast<uint32_t>(std::min(scan.size(), sizeof(record.data) - 1));
        std::memcpy(record.data, scan.data(), record.length);
        Win_Send_Scan(record, MbxSender::Program);
    }
    Close_Connection(j.type == Type_Keeps_Port, j.status != PRN_OK);
    Close_File(true);
    Log_Info("%s close : status %d for Transaction %d\n", Job_Name(), j.status, transaction);
    j.active = false;
    Notice_Close();
    return 0;
}
