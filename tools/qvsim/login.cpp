/*
 * Takes apart the "~"-separated records a client sends and builds the answers to them. The parsers
 * check the whole record, set the caller's output only on success and otherwise return false with
 * a reason in why. The builders check nothing and rely on values that passed the parsers or are
 * otherwise well formed. Nothing is kept between calls, so the order of the exchange is up to the
 * caller.
 */
#include "login.h"

#include <cstdio>
#include <vector>

namespace qvsim {

namespace {

// Longest text field we accept in a login record; the record itself is at most 1024 bytes.
constexpr size_t Login_Text_Max_Bytes = 64;
// The closing "t" of an extended record is not counted.
constexpr size_t Login_Fields = 11;
// Widths of the four fixed numbers.
constexpr size_t Constant_Widths[4] = {2, 2, 4, 4};

// Plain ASCII ranges keep the result independent of the locale.
bool Is_Alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The exact width and the lack of a sign or "0x" matter: std::stoul would take both, and throws
// when it finds no digits.
bool Is_Hex(std::string_view s, size_t width) {
    if (s.size() != width) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool Is_Digits(std::string_view s, size_t width) {
    if (s.size() != width) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Bytes from 0x80 up fail whether char is signed (below 0x20) or unsigned (above 0x7E). Empty text
// passes.
bool Is_Text(std::string_view s) {
    if (s.size() > Login_Text_Max_Bytes) return false;
    for (char c : s) {
        if (c < 0x20 || c > 0x7E || c == '~') return false;
    }
    return true;
}

std::string Trim(std::string_view s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

// Fields between "~" of a record that starts with its two-letter code and "~" and ends
// with "~"; false when it does not.
bool Split_Fields(std::string_view record, std::string_view code,
                  std::vector<std::string_view>* out) {
    // The size test comes first because it covers the index and back(). The closing "~" also means
    // the find below cannot miss.
    if (record.size() < 4 || record.substr(0, 2) != code || record[2] != '~' ||
        record.back() != '~') {
        return false;
    }
    out->clear();
    size_t from = 3;
    // Empty fields are kept: "A0~ab~~" gives "ab" and "".
    while (from < record.size()) {
        const size_t to = record.find('~', from);
        out->push_back(record.substr(from, to - from));
        from = to + 1;
    }
    return true;
}

}  // namespace

bool Valid_Session_Id(std::string_view id) {
    if (id.size() != Session_Id_Bytes) return false;
    for (char c : id) {
        if (!Is_Alnum(c)) return false;
    }
    return true;
}

bool Parse_Login(std::string_view payload, LoginRecord* out, std::string* why) {
    std::vector<std::string_view> f;
    if (!Split_Fields(payload, "A0", &f)) {
        *why = "not an A0 record closed by ~";
        return false;
    }
    // Filled here and moved to the caller at the end, so a refused record leaves *out as it was.
    LoginRecord r;
    // Only a twelfth field that is exactly "t" is taken off; with anything else there the count
    // check below refuses the record.
    if (f.size() == Login_Fields + 1 && f.back() == "t") {
        r.extended = true;
        f.pop_back();
    }
    if (f.size() != Login_Fields) {
        *why = "login record with " + std::to_string(f.size()) + " fields";
        return false;
    }
    for (std::string_view field : f) {
        if (!Is_Text(field)) {
            *why = "login field with a control byte or too long";
            return false;
        }
    }
    // Measured before trimming, so a new session must send five blanks. After trimming, only an
    // empty id or five letters and digits pass; "AB   " is refused.
    if (f[0].size() != Session_Id_Bytes) {
        *why = "requested session id is not five characters";
        return false;
    }
    r.requested_id = Trim(f[0]);
    if (!r.requested_id.empty() && !Valid_Session_Id(r.requested_id)) {
        *why = "requested session id is not letters and digits";
        return false;
    }
    r.server_text = Trim(f[1]);
    if (!Is_Hex(f[2], 12)) {
        *why = "MAC is not 12 hexadecimal digits";
        return false;
    }
    r.mac = std::string(f[2]);
    // Checked before conversion: eight hexadecimal digits cannot make std::stoul throw and fit 32
    // bits, at most FFFFFFFF.
    if (!Is_Hex(f[3], 8) || !Is_Hex(f[10], 8)) {
        *why = "check value is not 8 hexadecimal digits";
        return false;
    }
    r.program_crc = static_cast<uint32_t>(std::stoul(std::string(f[3]), nullptr, 16));
    r.library_crc = static_cast<uint32_t>(std::stoul(std::string(f[10]), nullptr, 16));
    r.device_type = Trim(f[4]);
    // Fields 5 to 8 have widths 2, 2, 4 and 4, so std::stoi sees at most 9999 and reads "0015" as
    // decimal 15. The reason counts fields from one, hence 6 + i.
    for (size_t i = 0; i < 4; ++i) {
        if (!Is_Digits(f[5 + i], Constant_Widths[i])) {
            *why = "fixed number field " + std::to_string(6 + i) + " is malformed";
            return false;
        }
        r.constants[i] = std::stoi(std::string(f[5 + i]));
    }
    r.client_address = Trim(f[9]);
    *out = std::move(r);
    return true;
}

// The id and address are padded with blanks or cut to 5 and 15 characters, and the numbers are
// filled with zeros, so the layout is fixed: 31 characters in the short form, 42 with the version.
// Version 15, 0, 160 goes out as "15~00~0160~".
std::string Build_Login_Answer(std::string_view session_id, std::string_view address, uint16_t port,
                               const ServerVersion& version, bool short_form) {
    char buf[96];
    // Copies, because %s needs a terminating zero that a string_view need not have.
    const std::string id(session_id);
    const std::string addr(address);
    if (short_form) {
        std::snprintf(buf, sizeof buf, "A1~%-5.5s~%-15.15s~%05u~", id.c_str(), addr.c_str(),
                      static_cast<unsigned>(port));
    } else {
        std::snprintf(buf, sizeof buf, "A1~%-5.5s~%-15.15s~%05u~%02d~%02d~%04d~", id.c_str(),
                      addr.c_str(), static_cast<unsigned>(port), version.major % 100,
                      version.minor % 100, version.build % 10000);
    }
    return buf;
}

std::string Build_Wait_Answer() {
    return "AZ~";
}

// Unlike the login, the id must be complete here: "A3~AB12C~" passes, blanks do not.
bool Parse_Registration(std::string_view payload, std::string* session_id, std::string* why) {
    if (payload.size() != 3 + Session_Id_Bytes + 1 || payload.substr(0, 3) != "A3~" ||
        payload.back() != '~') {
        *why = "not an A3 record of nine bytes";
        return false;
    }
    const std::string id(payload.substr(3, Session_Id_Bytes));
    if (!Valid_Session_Id(id)) {
        *why = "registration for a malformed session id";
        return false;
    }
    *session_id = id;
    return true;
}

std::string Build_Registration_Answer(std::string_view session_id) {
    return "A4~" + std::string(session_id) + "~";
}

bool Parse_Query(std::string_view payload, std::string* session_id, std::string* why) {
    // Takes off one zero at most; a second one fails the closing "~" test.
    if (!payload.empty() && payload.back() == '\0') payload.remove_suffix(1);
    if (payload.size() < 7 || payload.substr(0, 6) != "A8~05~" || payload.back() != '~') {
        *why = "not an A8 query";
        return false;
    }
    // The six bytes in front and the closing "~" make up the 7: "A8~05~AB12C~" has 12 bytes and
    // leaves 5. An id may be short, blank or empty here, and Is_Text refuses a "~" inside it.
    const std::string_view id = payload.substr(6, payload.size() - 7);
    if (id.size() > Session_Id_Bytes || !Is_Text(id)) {
        *why = "query for a malformed session id";
        return false;
    }
    *session_id = Trim(id);
    return true;
}

// The id is padded to five characters, so the answer has 14, as in "A9~05~AB12C~Y~".
std::string Build_Query_Answer(std::string_view session_id, char flag) {
    char buf[32];
    const std::string id(session_id);
    std::snprintf(buf, sizeof buf, "A9~05~%-5.5s~%c~", id.c_str(), flag);
    return buf;
}

// The match is exact, including case; an unknown name leaves *out unchanged.
bool Parse_Query_Answer_Name(std::string_view name, QueryAnswer* out) {
    static const struct {
        const char* name;
        QueryAnswer answer;
    } names[] = {{"auto", QueryAnswer::Auto},
                 {"found", QueryAnswer::Found},
                 {"notfound", QueryAnswer::NotFound},
                 {"unknown", QueryAnswer::Unknown},
                 {"none", QueryAnswer::None}};
    for (const auto& n : names) {
        if (name == n.name) {
            *out = n.answer;
            return true;
        }
    }
    return false;
}

const char* Query_Answer_Name(QueryAnswer answer) {
    switch (answer) {
        case QueryAnswer::Auto:
            return "auto";
        case QueryAnswer::Found:
            return "found";
        case QueryAnswer::NotFound:
            return "notfound";
        case QueryAnswer::Unknown:
            return "unknown";
        case QueryAnswer::None:
            return "none";
    }
    // Reached only by a value outside the enumeration. Without a default case, compilers can warn
    // when a new enumerator is not handled.
    return "?";
}

}  // namespace qvsim
