#include "network/tftp_daemon.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/err_report.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "basecode/ui_texts.h"
#include "display/screen_output.h"
#include "network/net_start.h"
#include "network/receive_threads.h"
#include "network/service_transfer.h"
#include "network/session_block.h"
#include "network/udp_sockets.h"
#include "platform/clock.h"
#include "platform/device_hooks.h"
#include "platform/file_layer.h"
#include "platform/paths.h"
#include "platform/window_port.h"

#define TFTPD_ERROR Err_Report_At(__LINE__, "tftpd")

namespace {

// The TFTP block holds the receive area and the send buffer, each followed by its guard.
constexpr size_t Receive_Offset = 0;
constexpr size_t Receive_Guard_Offset = Receive_Offset + TFTP_RECEIVE_BYTES;
constexpr size_t Send_Offset = Receive_Guard_Offset + sizeof(SessionGuard);
constexpr size_t Send_Guard_Offset = Send_Offset + TFTP_PACKET_MAX_BYTES;
constexpr size_t Guard_Offsets[] = {Receive_Guard_Offset, Send_Guard_Offset};
static_assert(Send_Guard_Offset + sizeof(SessionGuard) <= SESSION_TFTP_BYTES);

constexpr int Screen_Page = 8;
constexpr int Text_Attribute = 7;
constexpr uint32_t Status_Line_Attribute = 112;
constexpr int Status_Row = 1;
constexpr int Status_Column = 5;
constexpr int Status_Blank_Cells = 18;
constexpr uint32_t Poll_Sleep_Ms = 1;
constexpr uint32_t After_Ack_Sleep_Ms = 1;
constexpr uint32_t End_Pause_Ms = 500;
constexpr uint32_t Server_Ping_Ticks = 5;
// The main window restores itself when the program had minimised it.
constexpr uint32_t Tftp_Msg_Restore = UWM_SYSTEM_MAXIMIZE;
constexpr const char* Temp_Name = "tftp.tmp";
constexpr const char* Program_File_Name = "Quorvantel.exe";
constexpr const char* Settings_File_Name = "quorvant.ini";
constexpr const char* Companion_Folder = "QVOrvexa";
// Endings of the files the program loads as code: shared objects, p-code scripts.
constexpr std::string_view Code_Suffixes[] = {".so", ".ccx"};
constexpr int Settings_Changed_Kind = 1;

struct Daemon {
    std::atomic<int> state{TFTPD_STATE_IDLE};
    std::atomic<int> busy{0};
    UdpSocket listen;
    UdpSocket transmit;
    int last_result = 0;  // also the transmit socket's record of the last poll
    uint16_t block = 0;   // the current block number, cleared between transfers
    int handled = 0;      // requests served
    uint16_t transfer_port = TFTP_TRANSFER_PORT_DEFAULT;
    TftpPacket request;  // the request being served
    LocalScreen screen{};
    bool screen_open = false;
    bool log_closed = false;  // the transfer closed the program log
    std::function<void(const std::string&)> observer;
};

Daemon& D() {
    static Daemon d;
    return d;
}

void Tell(const char* call) {
    if (D().observer) D().observer(call);
}

uint8_t* Block_Area(size_t offset) {
    SessionBlock* block = Session_Block();
    return block == nullptr || block->tftp_block == nullptr ? nullptr : block->tftp_block + offset;
}

// The requester's name as it may be logged or shown: control bytes become '?'.
std::string Printable(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

uint16_t Read_U16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

void Put_U16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value & 0xFF);
}

// ---- Packets out ----

// The last packet sent on the transmit socket, kept for a re-send after a time-out.
struct Outgoing {
    uint8_t* bytes = nullptr;
    int length = 0;
};

Outgoing g_last;

int Send_Packet(int length) {
    g_last.bytes = Block_Area(Send_Offset);
    g_last.length = length;
    if (g_last.bytes == nullptr) return -1;
    return Net_Sock_Write(&D().transmit, g_last.bytes, length);
}

int Send_Ack(uint16_t block) {
    uint8_t* p = Block_Area(Send_Offset);
    if (p == nullptr) return -1;
    Put_U16(p, TFTP_OP_ACK);
    Put_U16(p + 2, block);
    return Send_Packet(TFTP_HEADER_BYTES);
}

// An ERROR packet with the message and its terminator; to the transfer's peer, or to
// another sender when to_port is not 0.
void Send_Error(uint16_t code, const std::string& message, uint32_t to_address = 0,
                uint16_t to_port = 0) {
    uint8_t packet[TFTP_HEADER_BYTES + TFTP_BLOCK_BYTES] = {};
    Put_U16(packet, TFTP_OP_ERROR);
    Put_U16(packet + 2, code);
    const size_t text = std::min(message.size(), sizeof(packet) - TFTP_HEADER_BYTES - 1);
    std::memcpy(packet + TFTP_HEADER_BYTES, message.data(), text);
    const int length = static_cast<int>(TFTP_HEADER_BYTES + text + 1);
    if (to_port != 0) {
        Net_Sock_Write_To(&D().transmit, to_address, to_port, packet, length);
    } else {
        Net_Sock_Write(&D().transmit, packet, length);
    }
}

void Close_Transmit() {
    if (D().transmit.socket >= 0) Net_Sock_Close(&D().transmit);
}

// ---- Waiting for the peer ----

enum class Wait { Packet, Timeout, PeerError };

// Waits for a packet of the peer that `wanted` accepts, re-sending the last packet after each
// time-out (at most Tftp_Resends times). Packets of other senders are answered with ERROR 5
// and change nothing; an ERROR packet of the peer ends the wait; other packets of the peer
// are ignored. A stop request ends the wait as a time-out.
Wait Await(const std::function<bool(const TftpPacket&)>& wanted, TftpPacket* got) {
    Daemon& d = D();
    uint8_t* area = Block_Area(Receive_Offset);
    if (area == nullptr) return Wait::Timeout;
    int resends = 0;
    uint64_t since = Platform_Now_Ms();
    while (true) {
        uint32_t from_address = 0;
        uint16_t from_port = 0;
        const int length = Net_Sock_Read(&d.transmit, &from_address, &from_port, area,
                                         static_cast<int>(TFTP_RECEIVE_BYTES));
        if (length > 0) {
            if (from_address != d.transmit.remote_address || from_port != d.transmit.remote_port) {
                char text[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &from_address, text, sizeof(text));
                Log_Info("tftp: packet from unknown port %s:%u refused\n", text,
                         static_cast<unsigned>(ntohs(from_port)));
                Send_Error(TFTP_PACKET_ERR_UNKNOWN_TID, "Unknown transfer ID", from_address,
                           from_port);
            } else if (Tftp_Parse(area, length, got) == 0) {
                if (got->opcode == TFTP_OP_ERROR) {
                    Log_Info("tftp: peer error=%u, %s\n", static_cast<unsigned>(got->error_code),
                             Printable(got->error_message).c_str());
                    return Wait::PeerError;
                }
                if (wanted(*got)) return Wait::Packet;
            }
        } else {
            if (Engine_Stop_Requested()) return Wait::Timeout;
            Platform_Sleep(Poll_Sleep_Ms);
        }
        // Checked after every packet too, so a stream of unwanted packets cannot hold the
        // transfer open.
        if (Platform_Now_Ms() - since >= Tftp_Timeout_Ms) {
            if (resends >= Tftp_Resends || g_last.bytes == nullptr) return Wait::Timeout;
            ++resends;
            Log_Info("tftp: time-out, resend %d\n", resends);
            Net_Sock_Write(&d.transmit, g_last.bytes, g_last.length);
            since = Platform_Now_Ms();
        }
    }
}

// ---- Screen ----

int Write_Row(int column, int row, const char* text, uint32_t attribute) {
    return Display_Write_At(column, row, text, attribute);
}

void Show_Name(int text, const std::string& name) {
    char line[1024];
    Ui_Text_Format(line, sizeof(line), text, Printable(name).c_str());
    Write_Row(2, 3, line, Text_Attribute);
}

void Open_Transfer_Screen() {
    Daemon& d = D();
    Platform_Set_Tftp_State(0);
    d.busy = 1;
    Platform_Show_Logo_Screen();
    d.screen = LocalScreen{};
    d.screen.page = Screen_Page;
    d.screen.box = 0;
    d.screen.session_columns = Screen_Session_Cols();
    d.screen.session_rows = Screen_Session_Rows();
    Display_Open_Local_Screen(&d.screen, Get_Text(141));
    d.screen_open = true;
    Display_Write_Centered(1, Get_Text(141), Text_Attribute);
}

// The block counts shown while the transfer runs.
void Show_Progress(uint16_t next_block) {
    if (next_block == 1 || next_block % 3 == 0) Tftp_Show_Status(147, next_block);
}

bool Is_Log_Name(const std::string& name) {
    const std::string log = Log_Get_Name();
    if (log.empty()) return false;
    const size_t slash = Platform_Slashes(log).rfind('/');
    const std::string base = slash == std::string::npos ? log : log.substr(slash + 1);
    return strcasecmp(base.c_str(), name.c_str()) == 0;
}

// The path the program reads a bare data file name from (the per-user folder once the data
// files moved there); empty for any other name.
std::string Data_File_Path(const std::string& name) {
    if (name.find('/') != std::string::npos) return std::string();
    for (int n = 0; n < Ini_Data_File_Count; ++n) {
        const std::string path = Platform_Resolve_Path(Ini_Get_Data_File_Path(n));
        const size_t slash = path.rfind('/');
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        if (strcasecmp(base.c_str(), name.c_str()) == 0) return path;
    }
    return std::string();
}

// The running executable's file name; "" when it cannot be read.
std::string Own_Executable_Name() {
    const std::string path = Platform_Executable_Path();
    return path.substr(path.rfind('/') + 1);
}

// A name (slashes forward) whose file the program loads or runs as code: a shared object,
// a p-code script (".ccx"), anything in the companion's folder, the running executable. Case
// is ignored, so that no spelling slips past.
bool Is_Code_Name(const std::string& slashed) {
    std::vector<std::string> parts;
    for (size_t start = 0; start <= slashed.size();) {
        size_t end = slashed.find('/', start);
        if (end == std::string::npos) end = slashed.size();
        std::string part = slashed.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    if (parts.empty()) return false;
    if (strcasecmp(parts.front().c_str(), Companion_Folder) == 0) return true;
    std::string last = parts.back();
    std::transform(last.begin(), last.end(), last.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const std::string_view suffix : Code_Suffixes)
        if (last.size() >= suffix.size() &&
            last.compare(last.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    if (last.find(".so.") != std::string::npos) return true;
    const std::string self = Own_Executable_Name();
    return !self.empty() && strcasecmp(last.c_str(), self.c_str()) == 0;
}

std::string Folder_Of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? Platform_Program_Folder() : path.substr(0, slash);
}

std::string Backup_Path(const std::string& target) {
    return Service_Path_With_Extension(target, "bak");
}

// Puts the received temporary file in place of the target. The old one also has its ".bak"
// name while the rename runs, and the rename swaps the new file in at once, so the target is
// never missing. false when the target could not be replaced (the old file stays).
bool Replace_Target(const std::string& temp, const std::string& target) {
    const std::string backup = Backup_Path(target);
    // A target named like its own backup has none: deleting that would delete the target.
    const bool has_backup = backup != target;
    if (has_backup) {
        if (Platform_File_Exists(backup)) Platform_File_Delete(backup);
        if (Platform_File_Exists(target)) {
            Platform_File_Make_Writable(target);
            // Nothing needs the backup for the swap to be whole: one that cannot be made is
            // no failure.
            Platform_File_Keep_Backup(target, backup);
        }
    }
    const bool replaced = Platform_File_Replace(temp, target);
    if (!replaced) {
        const int error = errno;
        TFTPD_ERROR(206, "oldfile=%s\n", temp.c_str());
        TFTPD_ERROR(206, "newfile=%s\n", target.c_str());
        TFTPD_ERROR(206, "err=%d\n", error);
        Platform_File_Delete(temp);
    }
    if (has_backup) Platform_File_Delete(backup);
    return replaced;
}

void Close_Listen() {
    Daemon& d = D();
    Event_Lowsock_Stop();
    // The thread reads the descriptor until it is joined.
    Event_Lowsock_Shutdown();
    if (d.listen.socket >= 0) Net_Sock_Close(&d.listen);
    Receive_Set_Low_Socket(nullptr);
    d.state = TFTPD_STATE_IDLE;
}

}  // namespace

// ---- Set-up, start and stop ----

int Tftpd_Init() {
    Tell("init");
    Daemon& d = D();
    if (uint8_t* block = Block_Area(0)) {
        for (size_t offset : Guard_Offsets)
            block[offset] = SESSION_GUARD_MARK;
    }
    d.state = TFTPD_STATE_IDLE;
    d.busy = 0;
    return 0;
}

int Tftpd_First_Damaged_Guard() {
    const uint8_t* block = Block_Area(0);
    if (block == nullptr) return -1;
    for (size_t i = 0; i < std::size(Guard_Offsets); ++i)
        if (block[Guard_Offsets[i]] != SESSION_GUARD_MARK) return static_cast<int>(i);
    return -1;
}

int start_tftpd() {
    Tell("start");
    if (Net_Is_Started() == 0) return 0;
    Daemon& d = D();
    // A start without a stop between (the network stopped on its own) reopens cleanly.
    if (d.listen.socket >= 0) Close_Listen();
    const auto port = static_cast<uint16_t>(Config_Working()->tftp_port);
    if (Net_Sock_Open(&d.listen, port, 0, 0) == 0)
        return TFTPD_ERROR(TFTPD_ERR_LISTEN_SOCKET, "open listen socket\n");
    Receive_Set_Low_Socket(&d.listen);
    d.state = TFTPD_STATE_LISTENING;
    if (Event_Lowsock_Start() != 0) {
        Receive_Set_Low_Socket(nullptr);
        Net_Sock_Close(&d.listen);
        d.state = TFTPD_STATE_IDLE;
        return TFTPD_ERROR(TFTPD_ERR_LISTEN_SOCKET, "init buffer\n");
    }
    return 0;
}

int Tftpd_Stop() {
    Tell("stop");
    Close_Listen();
    return 0;
}

int Tftpd_Poll() {
    Tell("poll");
    Daemon& d = D();
    if (d.state == TFTPD_STATE_IDLE) {
        d.busy = 0;
        return 0;
    }
    d.block = 0;
    int handled = 0;
    const int result = Tftp_Serve_Request(&handled);
    if (handled != 0) {
        d.last_result = result;
        Log_Info("tftpd_last_err=%u\n", static_cast<unsigned>(result));
    }
    return result;
}

int Tftpd_Busy() {
    return D().busy.load();
}

int Tftpd_Last_Result() {
    return D().last_result;
}

uint16_t Tftpd_Listen_Port() {
    return D().listen.socket >= 0 ? D().listen.local_port : 0;
}

void Tftpd_Set_Transfer_Port(uint16_t port) {
    D().transfer_port = port;
}

void Tftpd_Set_Observer(std::function<void(const std::string& call)> observer) {
    D().observer = std::move(observer);
}

// ---- Requests ----

int Tftp_Parse(const uint8_t* packet, int length, TftpPacket* out) {
    if (packet == nullptr || out == nullptr || length < 2) return -1;
    *out = TftpPacket{};
    if (packet[0] != 0 || packet[1] < TFTP_OP_RRQ || packet[1] > TFTP_OP_ERROR) return -1;
    out->opcode = packet[1];
    const auto* end = packet + length;
    // A terminated text from `from`; false when no terminator lies inside the packet.
    const auto text = [end](const uint8_t* from, std::string* into, const uint8_t** next) {
        const auto* zero = static_cast<const uint8_t*>(
            from < end ? std::memchr(from, 0, static_cast<size_t>(end - from)) : nullptr);
        if (zero == nullptr) return false;
        into->assign(reinterpret_cast<const char*>(from), static_cast<size_t>(zero - from));
        *next = zero + 1;
        return true;
    };
    switch (out->opcode) {
        case TFTP_OP_RRQ:
        case TFTP_OP_WRQ: {
            const uint8_t* next = nullptr;
            if (!text(packet + 2, &out->file_name, &next)) return -1;
            if (out->file_name.empty() || out->file_name.size() > TFTP_NAME_MAX_BYTES) return -1;
            if (!text(next, &out->mode, &next)) return -1;
            return 0;
        }
        case TFTP_OP_DATA:
            if (length < TFTP_HEADER_BYTES || length > TFTP_PACKET_MAX_BYTES) return -1;
            out->block = Read_U16(packet + 2);
            out->data = packet + TFTP_HEADER_BYTES;
            out->data_length = length - TFTP_HEADER_BYTES;
            return 0;
        case TFTP_OP_ACK:
            if (length < TFTP_HEADER_BYTES) return -1;
            out->block = Read_U16(packet + 2);
            return 0;
        default: {  // TFTP_OP_ERROR; the message may lack its terminator
            if (length < TFTP_HEADER_BYTES) return -1;
            out->error_code = Read_U16(packet + 2);
            const auto* from = reinterpret_cast<const char*>(packet + TFTP_HEADER_BYTES);
            const size_t room = static_cast<size_t>(length - TFTP_HEADER_BYTES);
            out->error_message.assign(from, strnlen(from, room));
            return 0;
        }
    }
}

bool Tftp_Request_Path(const std::string& name, std::string* path) {
    if (Service_Transfer_Name_Refused(name.data(), name.size())) return false;
    const std::string slashed = Platform_Slashes(name);
    const std::string data_file = Data_File_Path(slashed);
    *path = data_file.empty() ? Platform_Program_Folder() + "/" + slashed : data_file;
    return true;
}

int Tftp_Serve_Request(int* handled) {
    Daemon& d = D();
    uint8_t* area = Block_Area(Receive_Offset);
    if (area == nullptr) return 0;
    uint32_t address = 0;
    uint16_t port = 0;
    const int length =
        Net_Sock_Read(&d.listen, &address, &port, area, static_cast<int>(TFTP_RECEIVE_BYTES));
    if (length == 0) return 0;
    if (length < 0) return TFTPD_ERROR(TFTPD_ERR_PACKET_LENGTH, "invalid packet length\n");
    if (Tftp_Parse(area, length, &d.request) != 0)
        return TFTPD_ERROR(TFTPD_ERR_PARSE, "unable to parse packet\n");
    int result = 0;
    switch (d.request.opcode) {
        case TFTP_OP_RRQ:
            result = Tftp_Send_File(handled, address, port);
            Tftp_End_Transfer();
            return result;
        case TFTP_OP_WRQ:
            result = Tftp_Receive_File(handled, address, port);
            Tftp_End_Transfer();
            return result;
        default:
            return TFTPD_ERROR(TFTPD_ERR_PACKET_TYPE, "received packet type: %d\n",
                               d.request.opcode);
    }
}

int Tftp_Begin_Transfer(int* handled, uint16_t port, uint32_t address, int* octet,
                        std::string* path) {
    Daemon& d = D();
    Open_Transfer_Screen();
    Log_Info("--- tftp transfer ---\n");
    Net_Ping_Host(Net_Get_Server_Address(), Server_Ping_Ticks);
    if (handled != nullptr) ++*handled;

    if (Net_Sock_Open(&d.transmit, d.transfer_port, ntohl(address), ntohs(port)) == 0) {
        Tftp_Show_Status(142);
        return TFTPD_ERROR(TFTPD_ERR_TRANSMIT_SOCKET, "open transmit socket\n");
    }
    const std::string& name = d.request.file_name;
    *octet = d.request.mode.empty() ? 0 : (d.request.mode[0] == 'o' || d.request.mode[0] == 'O');

    if (!Tftp_Request_Path(name, path)) {
        Send_Error(TFTP_PACKET_ERR_ACCESS, "Access violation");
        Close_Transmit();
        Tftp_Show_Status(143);
        return TFTPD_ERROR(TFTPD_ERR_NAME_REFUSED, "name refused, file=%s\n",
                           Printable(name).c_str());
    }
    if (d.request.opcode == TFTP_OP_WRQ && Is_Code_Name(Platform_Slashes(name))) {
        Send_Error(TFTP_PACKET_ERR_ACCESS, "Access violation");
        Close_Transmit();
        Tftp_Show_Status(143);
        return TFTPD_ERROR(TFTPD_ERR_CODE_REFUSED, "code file refused, file=%s\n",
                           Printable(name).c_str());
    }
    // A data file not yet copied to the per-user folder is read from the program folder.
    const std::string plain = Platform_Program_Folder() + "/" + Platform_Slashes(name);
    if (d.request.opcode == TFTP_OP_RRQ && !Platform_File_Exists(*path) &&
        Platform_File_Exists(plain))
        *path = plain;
    if (Is_Log_Name(name)) {
        *path = Platform_Resolve_Path(Log_Get_Name());
        if (Log_Is_Open()) {
            Log_Close();
            d.log_closed = true;
        }
    }
    return 0;
}

int Tftp_Send_File(int* handled, uint32_t address, uint16_t port) {
    Daemon& d = D();
    int octet = 0;
    std::string path;
    if (const int rc = Tftp_Begin_Transfer(handled, port, address, &octet, &path); rc != 0)
        return rc;
    const std::string& name = d.request.file_name;
    Show_Name(70, name);
    Log_Info("tftp send: %s\n", Printable(name).c_str());
    Display_Status_Line(Get_Text(106), Status_Line_Attribute, 1, 0);

    FileHandle file = File_Open(path.c_str(), "r", 0);
    if (!File_Handle_Valid(file)) {
        const int error = errno;
        Send_Error(TFTP_PACKET_ERR_NOT_FOUND, "File " + name + " not found");
        Close_Transmit();
        Tftp_Show_Status(143);
        return TFTPD_ERROR(TFTPD_ERR_OPEN_FILE, "File %s not found, err=%d\n",
                           Printable(name).c_str(), error);
    }
    const int64_t size = File_Get_Size(file);
    bool final_empty = size % TFTP_BLOCK_BYTES == 0;
    int64_t position = 0;
    uint16_t block = 1;
    int result = 0;
    while (position < size || final_empty) {
        const int chunk = static_cast<int>(std::min<int64_t>(size - position, TFTP_BLOCK_BYTES));
        uint8_t* p = Block_Area(Send_Offset);
        if (p == nullptr) break;
        Put_U16(p, TFTP_OP_DATA);
        Put_U16(p + 2, block);
        if (chunk > 0) {
            uint32_t got = 0;
            if (File_Read(file, p + TFTP_HEADER_BYTES, chunk, &got) == 0 ||
                got != static_cast<uint32_t>(chunk)) {
                Send_Error(TFTP_PACKET_ERR_UNDEFINED, "Read error (size mismatch)");
                Tftp_Show_Status(144);
                result = TFTPD_ERROR(TFTPD_ERR_READ, "read error (size mismatch)\n");
                break;
            }
        } else {
            final_empty = false;
        }
        d.block = block;
        Send_Packet(TFTP_HEADER_BYTES + chunk);
        TftpPacket reply;
        const Wait w = Await(
            [block](const TftpPacket& p) { return p.opcode == TFTP_OP_ACK && p.block == block; },
            &reply);
        if (w == Wait::Timeout) {
            Tftp_Show_Status(146);
            result = TFTPD_ERR_TIMEOUT;
            break;
        }
        if (w == Wait::PeerError) {
            Tftp_Show_Status(144);
            result = TFTPD_ERR_PEER;
            break;
        }
        position += chunk;
        ++block;
        Show_Progress(block);
    }
    File_Close(file);
    Close_Transmit();
    if (result == 0) Tftp_Show_Status(148);
    return result;
}

int Tftp_Receive_File(int* handled, uint32_t address, uint16_t port) {
    Daemon& d = D();
    int octet = 0;
    std::string target;
    if (const int rc = Tftp_Begin_Transfer(handled, port, address, &octet, &target); rc != 0)
        return rc;
    const std::string name = d.request.file_name;
    Show_Name(71, name);
    Log_Info("tftp receive: %s\n", Printable(name).c_str());
    Display_Status_Line(Get_Text(107), Status_Line_Attribute, 1, 0);

    // Beside the target, so that putting it in place never crosses file systems.
    const std::string temp = Folder_Of(target) + "/" + Temp_Name;
    FileHandle file = File_Open(temp.c_str(), "wb", 0);
    if (!File_Handle_Valid(file)) {
        Send_Error(TFTP_PACKET_ERR_ILLEGAL,
                   std::string("Can't open file ") + Temp_Name + " for writing");
        Close_Transmit();
        Tftp_Show_Status(143);
        return TFTPD_ERROR(TFTPD_ERR_OPEN_FILE, "Can't open %s for writing", Temp_Name);
    }
    Send_Ack(0);
    uint16_t expected = 0;
    int result = 0;
    bool complete = false;
    while (!complete) {
        ++expected;
        TftpPacket data;
        // A repeat of the block acknowledged last means our acknowledgement was lost: it is
        // acknowledged again and not written.
        const uint16_t previous = static_cast<uint16_t>(expected - 1);
        const Wait w = Await(
            [&](const TftpPacket& p) {
                if (p.opcode != TFTP_OP_DATA) return false;
                if (p.block == expected) return true;
                if (p.block == previous) Send_Ack(previous);
                return false;
            },
            &data);
        if (w != Wait::Packet) {
            Tftp_Show_Status(w == Wait::Timeout ? 146 : 145);
            result = w == Wait::Timeout ? TFTPD_ERR_TIMEOUT : TFTPD_ERR_PEER;
            break;
        }
        d.block = expected;
        Show_Progress(expected);
        uint32_t written = 0;
        if (data.data_length > 0 && (File_Write(file, data.data, data.data_length, &written) == 0 ||
                                     written != static_cast<uint32_t>(data.data_length))) {
            const int error = errno;
            Send_Error(TFTP_PACKET_ERR_DISK_FULL, "Disk full or allocation exceeded");
            Tftp_Show_Status(145);
            result = TFTPD_ERROR(TFTPD_ERR_WRITE, "write error, errno=%d\n", error);
            break;
        }
        complete = data.data_length < TFTP_BLOCK_BYTES;
        // The last block is acknowledged only once the file is in place, so that a failed
        // rename reaches the peer as an error.
        if (!complete) {
            Send_Ack(expected);
            Platform_Sleep(After_Ack_Sleep_Ms);
        }
    }
    File_Close(file);
    if (!complete) {
        Platform_File_Delete(temp);
        Close_Transmit();
        return result;
    }
    if (!Replace_Target(temp, target)) {
        Send_Error(TFTP_PACKET_ERR_ACCESS, "Can't replace " + name);
        Tftp_Show_Status(145);
        Close_Transmit();
        return TFTPD_ERROR(TFTPD_ERR_RENAME, "rename failed, file=%s\n", Printable(name).c_str());
    }
    Send_Ack(expected);
    Tftp_Show_Status(148);
    Close_Transmit();
    if (strcasecmp(name.c_str(), Program_File_Name) == 0 && Client_Is_Connected() == 0) {
        Post_To_Frame(UWM_EXIT_CLIENT);
    }
    if (strcasecmp(name.c_str(), Settings_File_Name) == 0)
        Platform_Persist_Files(Settings_Changed_Kind);
    return 0;
}

int Tftp_End_Transfer() {
    Daemon& d = D();
    d.busy = 0;
    Platform_Sleep(End_Pause_Ms);
    if (d.screen_open) {
        Display_Close_Local_Screen(&d.screen);
        d.screen_open = false;
    }
    if (d.log_closed) {
        Log_Open(false, nullptr);
        d.log_closed = false;
    }
    Platform_Set_Tftp_State(1);
    d.block = 0;
    Post_To_Frame(Tftp_Msg_Restore, 0, 0);
    return 0;
}

int Tftp_Show_Status(int text, int value) {
    char line[1024];
    if (text == 147) {
        Ui_Text_Format(line, sizeof(line), text, value);
    } else {
        Ui_Text_Format(line, sizeof(line), text);
    }
    const std::string blank(Status_Blank_Cells, ' ');
    Write_Row(Status_Column, Status_Row, blank.c_str(), Text_Attribute);
    return Write_Row(Status_Column, Status_Row, line, Text_Attribute);
}

#undef TFTPD_ERROR
