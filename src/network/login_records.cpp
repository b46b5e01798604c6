/*
 * Checks the server's "A1" login answer and turns it into a LoginAnswer, applies the server
 * version it may carry, and builds the "A0" record that asks for a session. The parser resets the
 * caller's struct first and fills it only once session id, address and port have all passed, so a
 * refused answer leaves it at its defaults. Connect_Note_Server_Version works from that parsed
 * result and does nothing unless has_version is set. The login builder runs the other way,
 * gathering session, device and configuration values for Record_Format_Login.
 */
#include "network/login_records.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "basecode/config_load.h"
#include "basecode/err_report.h"
#include "basecode/logger.h"
#include "basecode/session_identity.h"
#include "basecode/speech_link.h"
#include "display/screen_output.h"
#include "network/connect_record.h"
#include "network/file_crcs.h"
#include "network/host_record.h"
#include "network/udp_sockets.h"
#include "platform/host_resolver.h"

namespace {

// The fixed device type when neither a script nor the settings name one.
constexpr const char* Default_Device_Type = "QVWIN_DSK";
constexpr size_t Device_Name_Chars = 10;

// The device type the login names: device_name, upper-cased and cut to its ten characters,
// else the fixed one.
std::string Device_Type_Name() {
    std::string name = Config_Working()->device_name;
    if (name.empty()) return Default_Device_Type;
    if (name.size() > Device_Name_Chars) name.resize(Device_Name_Chars);
    // std::toupper is defined only for unsigned char values and EOF; without the cast a byte above
    // 0x7F could arrive as a negative number.
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// A dotted address, neither 0.0.0.0 nor all ones.
bool Parse_Unicast(std::string_view text, uint32_t* out) {
    // Parsed into a local first, so *out keeps its value when the text is refused.
    uint32_t address = 0;
    if (!Platform_Parse_Dotted(text, &address) || address == 0 || address == NET_ADDRESS_NONE)
        return false;
    *out = address;
    return true;
}

// Also true for an empty text, so a caller that needs at least one digit must test for that
// itself, as the port check does.
bool All_Digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// ---- The answer ----

bool Valid_Session_Id(std::string_view id) {
    // The exact size also bounds the later copy of SESSION_ID_CHARS bytes into the answer.
    if (id.size() != SESSION_ID_CHARS) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

int Connect_Parse_Answer(const char* data, size_t length, LoginAnswer* out) {
    *out = LoginAnswer{};
    if (!Record_Has_Code(data, length, RECORD_LOGIN_ANSWER))
        return ERR_REPORT(CONNECT_ERR_ANSWER, "in_buf=|%.*s|\n", Connect_Shown_Bytes(length), data);
    std::string_view id;
    std::string_view address;
    std::string_view port_text;
    // The port field ends the furthest out, at 25 + 5, so an answer under 30 bytes is refused
    // here.
    if (Record_Bytes_At(data, length, LOGIN_ANSWER_SESSION_OFFSET, LOGIN_ANSWER_SESSION_BYTES,
                        &id) != 0 ||
        Record_Bytes_At(data, length, LOGIN_ANSWER_ADDRESS_OFFSET, LOGIN_ANSWER_ADDRESS_BYTES,
                        &address) != 0 ||
        Record_Bytes_At(data, length, LOGIN_ANSWER_PORT_OFFSET, LOGIN_ANSWER_PORT_BYTES,
                        &port_text) != 0) {
        return ERR_REPORT(CONNECT_ERR_ANSWER, "err: short login answer, len=%zu\n", length);
    }
    // The id names the log file: letters and digits only.
    if (!Valid_Session_Id(id))
        return ERR_REPORT(CONNECT_ERR_ANSWER, "err: login answer session id |%.*s|\n",
                          static_cast<int>(id.size()), id.data());
    const size_t end = address.find_last_not_of(' ');
    address = end == std::string_view::npos ? std::string_view() : address.substr(0, end + 1);
    uint32_t session_address = 0;
    if (!Parse_Unicast(address, &session_address))
        return ERR_REPORT(CONNECT_ERR_ANSWER, "err: login answer address |%.*s|\n",
                          static_cast<int>(address.size()), address.data());
    // The port is decimal in its five bytes; blanks around it are padding.
    std::string_view port_digits = port_text;
    while (!port_digits.empty() && port_digits.front() == ' ')
        port_digits.remove_prefix(1);
    while (!port_digits.empty() && port_digits.back() == ' ')
        port_digits.remove_suffix(1);
    // Five digits give at most 99999, so the sum cannot overflow: "05001" gives 5001, while
    // "70000" is refused by the range check before the cast to 16 bits could cut it.
    long port = 0;
    const bool digits = !port_digits.empty() && All_Digits(port_digits);
    for (char c : port_digits)
        if (digits) port = port * 10 + (c - '0');
    if (!digits || port < 1 || port > 65535)
        return ERR_REPORT(CONNECT_ERR_ANSWER, "err: login answer port |%.*s|\n",
                          static_cast<int>(port_text.size()), port_text.data());

    // The copies bring no terminator; the reset above left zeros, and each array is one byte
    // longer than its field.
    std::memcpy(out->session_id, id.data(), SESSION_ID_CHARS);
    std::memcpy(out->address_text, address.data(), address.size());
    out->address = session_address;
    out->port = static_cast<uint16_t>(port);
    // A version that cannot be read does not fail the login: has_version stays false and the
    // result is still 0.
    if (length == LOGIN_ANSWER_VERSION_LENGTH) {
        std::string_view major;
        std::string_view minor;
        int build = 0;
        if (Record_Bytes_At(data, length, LOGIN_ANSWER_MAJOR_OFFSET, LOGIN_ANSWER_MAJOR_BYTES,
                            &major) == 0 &&
            Record_Bytes_At(data, length, LOGIN_ANSWER_MINOR_OFFSET, LOGIN_ANSWER_MINOR_BYTES,
                            &minor) == 0 &&
            All_Digits(major) && All_Digits(minor) &&
            Record_Decimal_At(data, length, LOGIN_ANSWER_BUILD_OFFSET, LOGIN_ANSWER_BUILD_BYTES,
                              &build) == 0) {
            out->has_version = true;
            std::memcpy(out->major, major.data(), major.size());
            std::memcpy(out->minor, minor.data(), minor.size());
            out->build = build;
        } else {
            // The record need not end in a zero; 31 + 11 is 42, so the precision stops the print
            // at its last byte.
            Log_Info("err: login answer version |%.11s|\n", data + LOGIN_ANSWER_MAJOR_OFFSET);
        }
    }
    return 0;
}

// Build 143 sets the flag to 0, build 130 sets it to -1, and build 125 also clears the screen
// option. From 126 on that option is left as it was, not switched on.
void Connect_Note_Server_Version(const LoginAnswer& answer) {
    if (!answer.has_version) return;
    Connect_Set_Server_Version(answer.build);
    Log_Info("server version: %s.%s(%04d)\n", answer.major, answer.minor, answer.build);
    Set_Host_Presentation_Flag(answer.build >= Server_Version_Presentation ? 0 : -1);
    if (answer.build < Server_Version_Screen_Option) Set_Host_Screen_Option(0);
}

// ---- The login ----

int Connect_Build_Login(char* buffer, size_t size, size_t* length, const char* own_address) {
    const auto cfg = Config_Working();
    const std::string session_id = Connect_Get_Session_Id();
    const std::string server = Connect_Get_Server_Text();
    std::string mac = Connect_Get_Script_Mac();
    // The adapter's address is read only when no script MAC is set.
    if (mac.empty()) {
        uint8_t bytes[6] = {};
        Net_Get_Mac(bytes);
        char text[20] = {};
        Net_Mac_To_Hex(bytes, text, 0);
        mac = text;
    }
    const std::string device_type = Device_Type_Name();
    // LoginFields holds bare pointers, so the strings above must stay alive and unchanged until
    // the formatter returns.
    LoginFields f;
    f.session_id = session_id.c_str();
    f.server_address = server.c_str();
    f.device_mac = mac.c_str();
    f.program_crc = Connect_Program_Crc();
    f.device_type = device_type.c_str();
    f.own_address = own_address != nullptr ? own_address : "";
    // One field of the record carries either CRC, chosen by qvo_dm_startup.
    f.companion_crc = cfg->qvo_dm_startup != 0 ? Connect_Companion_Crc() : Speech_Link_Crc();
    f.test_suffix = cfg->exp_emu == 7;
    const int rc = Record_Format_Login(buffer, size, length, f);
    if (rc != 0) return ERR_REPORT(rc, "Record_Format_Login()\n");
    // Printing with %s relies on the terminating zero that the formatter writes but does not count
    // in *length.
    LOG_DEBUG_MASK(DEBUG_TRANSMIT, ">> connect msg=|%s|\n", buffer);
    Log_Info("session-requested=%s\n", session_id.c_str());
    return 0;
}
