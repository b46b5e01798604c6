// The records of the connect and session-query exchanges: the client's login (A0),
// registration (A3) and session query (A8), and our answers A1 (or AZ), A4 and A9.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvsim {

constexpr size_t Session_Id_Bytes = 5;

// What answers a session query.
enum class QueryAnswer {
    Auto,      // found when the id is one of this run's sessions
    Found,     // always 'Y'
    NotFound,  // always 'N'
    Unknown,   // a flag that is neither
    None,      // no answer at all
};

struct ServerVersion {
    int major = 15;   // 0..99
    int minor = 0;    // 0..99
    int build = 160;  // 0..9999; the client's "server version number"
};

// Answers that test the client's login path; any combination.
struct LoginVariants {
    bool wait_first = false;      // an "AZ" answer before the "A1"
    bool short_answer = false;    // an "A1" without the version fields
    bool foreign_source = false;  // the "A1" leaves from another address
};

// The fields of one login record, trimmed of their padding.
struct LoginRecord {
    std::string requested_id;  // empty for a new session
    std::string server_text;
    std::string mac;  // 12 hexadecimal digits
    uint32_t program_crc = 0;
    std::string device_type;
    int constants[4] = {};  // the four fixed numbers of the record
    std::string client_address;
    uint32_t library_crc = 0;
    bool extended = false;  // the record ended with "t~"
};

bool Valid_Session_Id(std::string_view id);

// false with the reason for anything but a well-formed login record.
bool Parse_Login(std::string_view payload, LoginRecord* out, std::string* why);
std::string Build_Login_Answer(std::string_view session_id, std::string_view address, uint16_t port,
                               const ServerVersion& version, bool short_form);
std::string Build_Wait_Answer();

bool Parse_Registration(std::string_view payload, std::string* session_id, std::string* why);
std::string Build_Registration_Answer(std::string_view session_id);

// The query may end with the zero its sender counts into the datagram.
bool Parse_Query(std::string_view payload, std::string* session_id, std::string* why);
std::string Build_Query_Answer(std::string_view session_id, char flag);

bool Parse_Query_Answer_Name(std::string_view name, QueryAnswer* out);
const char* Query_Answer_Name(QueryAnswer answer);

}  // namespace qvsim
