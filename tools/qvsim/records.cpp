/*
 * Builds request records, derives the expected start of their answers, and interprets the escaped
 * text of scenarios. Unescape yields field bytes plus the ranges to scramble, in the form that
 * Build_Request consumes; Reply_Head and Unknown_Echo work on the finished record. Pattern
 * compiles its text into tokens once and can then be matched against many records. Both text forms
 * share Read_Escape, so an escaped character is always a literal byte.
 */
#include "records.h"

#include <cstdio>

namespace qvsim {

namespace {

int Hex_Value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One escape at text[i] == '\\'; appends the byte, marks it as escaped, advances i.
bool Read_Escape(std::string_view text, size_t* i, std::string* out, std::string* error) {
    if (*i + 1 >= text.size()) {
        *error = "a line cannot end with \\";
        return false;
    }
    const char c = text[*i + 1];
    switch (c) {
        case '\\':
        case '{':
        case '}':
        case '*':
        case '?':
            *out += c;
            *i += 2;
            return true;
        case 's':
            *out += ' ';
            *i += 2;
            return true;
        case 't':
            *out += '\t';
            *i += 2;
            return true;
        case 'x': {
            // A missing digit counts as -1, just like a wrong one, so a text cut off after "\x" is
            // refused without reading past its end. "\x4a" gives 4 * 16 + 10 = 74, the letter J.
            const int hi = *i + 2 < text.size() ? Hex_Value(text[*i + 2]) : -1;
            const int lo = *i + 3 < text.size() ? Hex_Value(text[*i + 3]) : -1;
            if (hi < 0 || lo < 0) {
                *error = "\\x needs two hexadecimal digits";
                return false;
            }
            *out += static_cast<char>(hi * 16 + lo);
            *i += 4;
            return true;
        }
        default:
            *error = std::string("unknown escape \\") + c;
            return false;
    }
}

}  // namespace

// With opaque '!', scramble value 42 and number 7 the head is "!A0004207~". The remainders keep
// both numbers within their fixed widths.
std::string Build_Request(const ServiceRequest& request, char opaque, int scramble_value,
                          const CipherState& cipher) {
    char head[16];
    std::snprintf(head, sizeof head, "%cA0%04d%02d~", opaque, scramble_value % 10000,
                  request.number % 100);
    std::string out(head);
    // A copy, because Xor_Field works in place and the caller's request must keep its plain
    // fields.
    std::string fields = request.fields;
    if (cipher.mode == 1) {
        for (const auto& [begin, end] : request.scrambled) {
            // Empty ranges, as "{}" produces, and ranges reaching past the fields are skipped.
            if (begin >= end || end > fields.size()) continue;
            Xor_Field(
                std::span<uint8_t>(reinterpret_cast<uint8_t*>(fields.data()) + begin, end - begin),
                scramble_value, cipher.key);
        }
    }
    out += fields;
    return out;
}

// For "!A0004207~" this gives "!B0004207". A shorter record is simply cut short, hence the size
// test.
std::string Reply_Head(std::string_view request) {
    std::string head(request.substr(0, Request_Head_Bytes));
    if (head.size() > 1) head[1] = Reply_Letter;
    return head;
}

std::string Unknown_Echo(std::string_view request) {
    std::string echo(request.substr(0, Request_Head_Bytes + 1));
    if (echo.size() > 1) echo[1] = Unknown_Reply_Letter;
    return echo;
}

// Ranges count resolved bytes, not source characters: "a\s{bc}" gives "a bc" with the range [2,
// 4).
bool Unescape(std::string_view text, bool regions, EscapedText* out, std::string* error) {
    out->bytes.clear();
    out->regions.clear();
    bool open = false;
    size_t open_at = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Escapes are handled first, so "\{" never opens a range.
        if (c == '\\') {
            if (!Read_Escape(text, &i, &out->bytes, error)) return false;
            continue;
        }
        if (regions && c == '{') {
            if (open) {
                *error = "{ inside {";
                return false;
            }
            open = true;
            open_at = out->bytes.size();
        } else if (regions && c == '}') {
            if (!open) {
                *error = "} without {";
                return false;
            }
            open = false;
            out->regions.emplace_back(open_at, out->bytes.size());
        } else {
            out->bytes += c;
        }
        ++i;
    }
    if (open) {
        *error = "{ not closed";
        return false;
    }
    return true;
}

// An empty text yields no tokens and matches only an empty record.
bool Pattern::Parse(std::string_view text, Pattern* out, std::string* error) {
    out->tokens_.clear();
    out->source_ = std::string(text);
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            std::string byte;
            if (!Read_Escape(text, &i, &byte, error)) return false;
            out->tokens_.push_back(Token{Kind::Byte, byte[0]});
            continue;
        }
        if (c == '*') {
            // Runs of * are one run.
            if (out->tokens_.empty() || out->tokens_.back().kind != Kind::Any_Run) {
                out->tokens_.push_back(Token{Kind::Any_Run, 0});
            }
        } else if (c == '?') {
            out->tokens_.push_back(Token{Kind::Any_One, 0});
        } else {
            out->tokens_.push_back(Token{Kind::Byte, c});
        }
        ++i;
    }
    return true;
}

bool Pattern::Matches(std::string_view record) const {
    // Greedy match with one backtrack point per run: linear in practice.
    size_t t = 0;
    size_t r = 0;
    size_t star_t = std::string_view::npos;
    size_t star_r = 0;
    while (r < record.size()) {
        // The run is tested first: its byte is 0 and would otherwise compare equal to a NUL in the
        // record.
        if (t < tokens_.size() && tokens_[t].kind == Kind::Any_Run) {
            star_t = t++;
            star_r = r;
        } else if (t < tokens_.size() &&
                   (tokens_[t].kind == Kind::Any_One || tokens_[t].byte == record[r])) {
            ++t;
            ++r;
        } else if (star_t != std::string_view::npos) {
            // Lets the latest run swallow one more byte and retries. For "*ab" on "aab", b fails
            // at index 1, so the run takes the first a and "ab" then matches.
            t = star_t + 1;
            r = ++star_r;
        } else {
            return false;
        }
    }
    // The record is used up; remaining runs can match nothing, other tokens cannot.
    while (t < tokens_.size() && tokens_[t].kind == Kind::Any_Run)
        ++t;
    return t == tokens_.size();
}

}  // namespace qvsim
