// Service requests as the server writes them, the replies it checks, and the text forms
// that scenarios use for fields and expected records.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cipher.h"

namespace qvsim {

// Bytes 0..8 of every request: opaque byte, "A", '0', four-digit scramble value and
// two-digit service number. Byte 9 is the "~" before the fields.
constexpr size_t Request_Head_Bytes = 9;
// Byte 1 of the client's reply to a request, and of its echo of a request it does not know.
constexpr char Reply_Letter = 'B';
constexpr char Unknown_Reply_Letter = 'U';
constexpr int Service_Number_Max = 99;

struct ServiceRequest {
    int number = 0;      // 0..99; numbers the client does not know get the "U" echo
    std::string fields;  // everything after the "~" that closes the head, sent as written
    // [begin, end) ranges of `fields` that are scrambled with the request's scramble value
    // in mode 1 (and sent as they are in the other modes).
    std::vector<std::pair<size_t, size_t>> scrambled;
};

// The request record (before any payload cipher).
std::string Build_Request(const ServiceRequest& request, char opaque, int scramble_value,
                          const CipherState& cipher);

// What a "B" reply to a request starts with: its first nine bytes with "B" in byte 1.
std::string Reply_Head(std::string_view request);
// The whole "U" echo of a request: its first ten bytes with "U" in byte 1.
std::string Unknown_Echo(std::string_view request);

// Scenario text with its escapes resolved: \\ \xHH \s (blank) \t \{ \} \* \?.
// With `regions`, an unescaped { ... } marks a scrambled range (not nested, closed).
struct EscapedText {
    std::string bytes;
    std::vector<std::pair<size_t, size_t>> regions;
};
bool Unescape(std::string_view text, bool regions, EscapedText* out, std::string* error);

// A pattern for a whole record: * any run of bytes, ? any one byte, escapes as above.
class Pattern {
  public:
    static bool Parse(std::string_view text, Pattern* out, std::string* error);
    bool Matches(std::string_view record) const;
    const std::string& Source() const { return source_; }

  private:
    enum class Kind { Byte, Any_One, Any_Run };
    struct Token {
        Kind kind;
        char byte;
    };
    std::vector<Token> tokens_;
    std::string source_;
};

}  // namespace qvsim
