/*
 * Turns a handled service's status and result into the reply for the server. The reply is built in
 * the session block's one reply buffer: the request's head is copied with its letter changed, the
 * service's fields are appended, and the whole goes to the transport before another reply can
 * overwrite it. A switch on the service number picks the form, the send call and whether an answer
 * goes out; 0 is returned when none is due. Unknown services get a short echo of their request
 * instead.
 */
#include "network/service_reply.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/err_report.h"
#include "basecode/logger.h"
#include "basecode/session_identity.h"
#include "basecode/wkzwinapi.h"
#include "encryption/session_cipher.h"
#include "network/companion_link.h"
#include "network/host_record.h"
#include "network/packet_transport.h"
#include "network/service_parser.h"
#include "network/session_block.h"
#include "network/udp_sockets.h"
#include "platform/device_identity.h"
#include "platform/window_port.h"

namespace {

// Server versions from which the device status and companion forms grow.
constexpr int Version_Device_Name = 129;
constexpr int Version_Status_Group = 133;
constexpr int Version_Status_Group_Full = 137;
constexpr int Version_Companion_Text = 140;

constexpr int Columns_Printed_Decimal_Max = 99;  // wider screens send d in hexadecimal
constexpr int Mac_Token = 74;
constexpr const char* Companion_Success = "~Success~";
constexpr size_t Companion_Kind_Offset = 12;
constexpr size_t Companion_Number_Offset = 14;
constexpr char Companion_Device_Kind = 'D';
// Crypt_Scramble_Reply appends its value, a '~' and a zero.
constexpr size_t Scramble_Reply_Growth = 3;

// Picks the transport call in Send_It: Net_Send_Data for Queued, Net_Send_Msg for Flushed.
enum class Send { Queued, Flushed };

// A reply being built in the session block's reply buffer. A part that does not fit spoils
// the reply: it is refused, never sent cut.
struct Reply {
    char* buffer;
    size_t capacity;
    // Bytes to send, without the terminator. It stays below capacity, so capacity - length never
    // wraps and a zero always fits behind the text.
    size_t length = 0;
    bool spoiled = false;

    // The caller must have checked that request holds a whole head. The copy keeps the request's
    // scramble value and service number in the reply.
    Reply(char* reply_buffer, size_t reply_capacity, const char* request)
        : buffer(reply_buffer), capacity(reply_capacity) {
        std::memcpy(buffer, request, REQUEST_HEAD_BYTES);
        buffer[REQUEST_LETTER_OFFSET] = REPLY_LETTER;
        length = REQUEST_HEAD_BYTES;
        buffer[length] = 0;
    }
    void Add(const char* fmt, ...) QV_PRINTF(2, 3) {
        if (spoiled) return;
        va_list args;
        va_start(args, fmt);
        const int n = std::vsnprintf(buffer + length, capacity - length, fmt, args);
        va_end(args);
        // vsnprintf returns the length it wanted, without the zero. With 10 bytes left, 9
        // characters fit and 10 spoil the reply; length then stays put, so the cut text is never
        // counted.
        if (n < 0 || static_cast<size_t>(n) >= capacity - length) {
            spoiled = true;
            return;
        }
        length += static_cast<size_t>(n);
    }
    // For bytes that may hold zeros or '%', which Add could not carry. The same room rule applies:
    // one byte stays free for the zero.
    void Add_Bytes(const void* bytes, size_t n) {
        if (spoiled) return;
        if (n >= capacity - length) {
            spoiled = true;
            return;
        }
        std::memcpy(buffer + length, bytes, n);
        length += n;
        buffer[length] = 0;
    }
    // Bytes that still fit before the terminator.
    size_t Room() const { return spoiled ? 0 : capacity - length - 1; }
    int Send_It(Send how) const {
        if (spoiled)
            return ERR_REPORT(HOST_RECORD_ERR_TOO_LONG, "svc reply too long, svc=%.9s\n",
                              buffer + REQUEST_LETTER_OFFSET);
        const int n = static_cast<int>(length);
        return how == Send::Flushed ? Net_Send_Msg(buffer, n) : Net_Send_Data(buffer, n);
    }
};

// Texts are both padded and cut, so their fields keep a fixed width: "AB" in b goes out as "AB"
// and eight blanks.
void Add_Device_Status(Reply& reply, const ServiceDeviceStatus& s) {
    // Texts are printed with a precision no wider than their arrays.
    reply.Add("~%03d~%-10.10s~%02d~", s.a, s.b, s.c);
    // Hexadecimal keeps the field at two characters up to 255: 80 columns go out as "80", 132 as
    // "84".
    if (s.d > Columns_Printed_Decimal_Max)
        reply.Add("%02X~", static_cast<unsigned>(s.d));
    else
        reply.Add("%02d~", s.d);
    reply.Add("%02d~%02d~%04d~%04d~%03d~%-12.12s~%03d~%04d~%01d~", s.e, s.f, s.g, s.h, s.i, s.j,
              s.k, s.l, s.m);
    const int version = Connect_Get_Server_Version();
    if (version >= Version_Device_Name) reply.Add("%-14.14s~%c~%-15.15s~", s.n, s.o, s.p);
    // The newest group is tested first, since its versions also pass the older test. Version 135
    // gets "1~"; version 137 gets "2~01~3~" and then q.
    if (version >= Version_Status_Group_Full)
        reply.Add("%01d~%02d~%d~%01d~", 2, 1, 3, s.q);
    else if (version >= Version_Status_Group)
        reply.Add("1~");
}

// Three bytes at the end of a file give "~0003~1~", the bytes and "~". The data may itself hold
// '~', so the count tells where it ends. Status 0 sends a count of 0 and no data.
int Send_File_Read(Reply& reply, int status, const ServiceFileReadResult& r) {
    // The count printed is the count of bytes that follow.
    const int count = status == 0 ? 0 : std::clamp(r.count, 0, SERVICE_FILE_READ_MAX);
    reply.Add("~%04d~%01d~", count, r.flag);
    reply.Add_Bytes(r.data, static_cast<size_t>(count));
    reply.Add_Bytes("~", 1);
    return reply.Send_It(Send::Queued);
}

int Send_Companion(Reply& reply, const char* request, int length, const ServiceCompanionAnswer& a) {
    size_t text_length =
        static_cast<size_t>(std::clamp(a.length, 0, static_cast<int>(sizeof(a.text)) - 1));
    if (text_length == 0 && a.has_answer == 0) {
        Log_Info("orvexa-wsdl: no data to send\n");
        return 0;
    }
    // A local copy, because the result is kept between requests and the steps below rewrite the
    // text.
    char text[sizeof(a.text)];
    std::memcpy(text, a.text, text_length);
    text[text_length] = 0;
    // An answer of at most one character with status 0 is replaced by the success text.
    if (a.has_answer != 0 && text_length <= 1 && a.status == 0) {
        std::snprintf(text, sizeof(text), "%s", Companion_Success);
        text_length = std::strlen(text);
    }
    int number = 0;
    const auto size = static_cast<size_t>(length);
    if (size > Companion_Kind_Offset && request[Companion_Kind_Offset] == Companion_Device_Kind &&
        Record_Decimal_At(request, size, Companion_Number_Offset, 9, &number) == 0 && number == 1) {
        uint8_t mac[6];
        Service_Device_Mac(mac);
        Platform_Patch_Mac_Token(Mac_Token, text, mac);
        // Measured again because putting the address in place of the token can change the text's
        // length.
        text_length = strnlen(text, sizeof(text) - 1);
    }
    // The digit is inverted: 0 when there is an answer, 1 when not. No '~' follows it, so an empty
    // good answer reads "~0~Success~" before scrambling.
    reply.Add("~%01d", a.has_answer == 0 ? 1 : 0);
    reply.Add_Bytes(text, text_length);
    if (reply.capacity - reply.length < Scramble_Reply_Growth) reply.spoiled = true;
    if (reply.spoiled) return reply.Send_It(Send::Flushed);
    // Every mode draws the scramble value, so both sides' generators stay in step.
    Crypt_Scramble_Reply(reply.buffer, reply.capacity, static_cast<int>(reply.length));
    // Counts the appended value and '~' but not the zero, which is not sent.
    reply.length += Scramble_Reply_Growth - 1;
    return reply.Send_It(Send::Flushed);
}

}  // namespace

int Service_Send_Reply(int service, int status, const char* request, int length,
                       const ServiceResult& result) {
    SessionBlock* block = Session_Block();
    if (block == nullptr || request == nullptr || length < static_cast<int>(REQUEST_HEAD_BYTES))
        return 0;
    // This already overwrites the reply buffer, even for the cases below that return without
    // sending.
    Reply reply(block->reply, sizeof(block->reply), request);
    const bool connected = Client_Is_Connected() != 0;

    switch (service) {
        case 16:
            if (!connected) return 0;
            reply.Add("~%01d~", status);
            return reply.Send_It(Send::Flushed);
        case 19:
            Add_Device_Status(reply, result.device_status);
            return reply.Send_It(Send::Queued);
        case 21:
        case 22:
        case 23:
        case 24:
        case 29:
        case 33:
        case 41:
            if (!connected) return 0;
            reply.Add("~%02d~", status);
            return reply.Send_It(Send::Queued);
        case 30:
            reply.Add("~%02d~%010d~", status, result.transfer_value);
            return reply.Send_It(Send::Queued);
        // A positive status is a window message to post once the reply is out; the server sees 00
        // for it. A status of -1 goes out as "-1".
        case 31: {
            // A finish that failed says so; any other answers 00.
            reply.Add("~%02d~", status < 0 ? status : 0);
            if (status <= 0) return reply.Send_It(Send::Queued);
            // The handler's message acts after the server has its answer.
            const int rc = reply.Send_It(Send::Flushed);
            Engine_Sleep_Ms(Service_Post_Reply_Pause_Ms);
            const auto msg = static_cast<uint32_t>(status);
            // Only a private message number is posted, so a stray status cannot reach the frame as
            // some other window message.
            if (Is_Private_Message(msg))
                Post_To_Frame(msg, 0, 0);
            else
                LOG_ERROR("svc 31: not a window message, status=%d\n", status);
            return rc;
        }
        case 32:
            reply.Add("~%04d~", status);
            return reply.Send_It(Send::Queued);
        case 35:
            return Send_File_Read(reply, status, result.file_read);
        case 38:
        case 39:
            Win_Flush_Keys();
            // For 39 this is the count of bytes taken; its failure value -1 prints as "-001".
            reply.Add("~%04d~", status);
            return reply.Send_It(Send::Flushed);
        case 44:
            return Send_Companion(reply, request, length, result.companion);
        case 45:
            reply.Add("~%d~", status);
            return reply.Send_It(Send::Queued);
        case 46:
            reply.Add("~%02d~", status);
            // Older servers, and a status of 0 or less, get the status alone. The array starts
            // zeroed, so its length reads as 0 if nothing is put in.
            if (status > 0 && Connect_Get_Server_Version() >= Version_Companion_Text) {
                char text[SERVICE_COMPANION_TEXT_BYTES] = {};
                Companion_Link().Str_Append(text, sizeof(text));
                // A long list is cut rather than lose the answer.
                reply.Add_Bytes(text, std::min(strnlen(text, sizeof(text) - 1), reply.Room()));
            }
            return reply.Send_It(Send::Queued);
        case 47:
            reply.Add("~%02d~", status);
            return reply.Send_It(Send::Queued);
        case 57:
        case 58:
            // Any status other than 0 and 1 means no reply goes out.
            if ((status != 0 && status != 1) || !connected) return 0;
            reply.Add("~%02d~", status);
            return reply.Send_It(Send::Queued);
        default:
            // Services without a form of their own answer only when the configuration asks for it.
            if (Config_Working()->return_service == 0) return 0;
            reply.Add("~%d~", status);
            return reply.Send_It(Send::Queued);
    }
}

// Does not use Reply, because the request may be too short for a whole head; it need only reach
// the letter. A three-byte request comes back as three bytes with the letter changed, and a long
// one is cut to the echo limit.
int Service_Reply_Unknown(const char* request, int length) {
    SessionBlock* block = Session_Block();
    if (block == nullptr || request == nullptr || length <= static_cast<int>(REQUEST_LETTER_OFFSET))
        return 0;
    const size_t n = std::min(static_cast<size_t>(length), REQUEST_UNKNOWN_ECHO_BYTES);
    std::memcpy(block->reply, request, n);
    block->reply[REQUEST_LETTER_OFFSET] = UNKNOWN_REPLY_LETTER;
    block->reply[n] = 0;
    return Net_Send_Data(block->reply, static_cast<int>(n));
}

// An address set by the script takes precedence over the one the network layer reports.
void Service_Device_Mac(uint8_t mac[6]) {
    const std::string script_mac = Connect_Get_Script_Mac();
    if (!script_mac.empty()) {
        Net_Mac_From_Hex(script_mac.c_str(), mac);
    } else {
        Net_Get_Mac(mac);
    }
}
