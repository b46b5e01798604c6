// The records of the login: the "A0" the client sends from the connect socket, and the "A1"
// answer that names the session server and, in its long form, the server's version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "basecode/session_identity.h"

// The fields of an "A1" answer after the checks.
struct LoginAnswer {
    char session_id[SESSION_ID_CHARS + 1] = {};
    char address_text[16] = {};  // trailing blanks cut
    uint32_t address = 0;
    uint16_t port = 0;
    bool has_version = false;  // the answer was exactly 42 bytes
    char major[3] = {};
    char minor[3] = {};
    int build = 0;
};

// A session id the server may hand out: five letters or digits. It names the log file and goes
// back to session.ini, whose reader trims blanks and cuts at ';' or '#'.
bool Valid_Session_Id(std::string_view id);

// Reads an "A1" answer by position. 0, or CONNECT_ERR_ANSWER (logged) for anything else: not
// "A1", too short, a session id that is not five letters or digits, an address that is not
// dotted IPv4, a port outside 1..65535.
int Connect_Parse_Answer(const char* data, size_t length, LoginAnswer* out);

// From this server version on the host's presentation flag is 0 (else -1).
constexpr int Server_Version_Presentation = 143;
// Below this server version the host's screen option is cleared.
constexpr int Server_Version_Screen_Option = 126;

// Takes the server version of an answer that names one, logs it, and sets the host's
// presentation flag and screen option from it.
void Connect_Note_Server_Version(const LoginAnswer& answer);

// The "A0" record for the own address text into buffer. 0, or the formatter's error.
int Connect_Build_Login(char* buffer, size_t size, size_t* length, const char* own_address);
