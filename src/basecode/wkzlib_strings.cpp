/*
 * Edits and parses short texts: trimming, unquoting, replacing, and reading numbers, hex fields
 * and IPv4 addresses. The editing functions work in the caller's buffer and mostly return it, so
 * they need writable, terminated text; those that can lengthen it take a capacity that includes
 * the terminator. The parsers leave their input alone and report failure in their own ways: a
 * bool, -1, a code or plain 0. Null text is accepted by the functions that take a pointer to it.
 */
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "basecode/wkzlib.h"
#include "platform/utf.h"

namespace {

// A bound on the rounds of Str_Replace_All when the replacement is as long as the text it
// replaces, where the length alone does not prove that the rewriting ends.
constexpr size_t Replace_Rounds_Per_Byte = 8;

bool Is_Space(char c) {
    // isspace is undefined for negative values, which a plain char can hold for bytes above 0x7F.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

char Ascii_Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char16_t Wide_Lower(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c - u'A' + u'a');
    // Latin-1 capitals (but the multiplication sign).
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
    // Capitals beyond Latin-1, such as Greek ones, stay as they are.
    return c;
}

template <typename C>
size_t Length_Of(const C* text) {
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// Takes at most one quote from each end, and each end on its own, so an unpaired quote goes as
// well. The end is handled first: a text that is a single quote is then already empty and the
// front test is skipped.
template <typename C, typename Lower>
C* Unquote(C* text, bool lower, Lower to_lower) {
    if (text == nullptr) return nullptr;
    size_t n = Length_Of(text);
    if (n > 0 && text[n - 1] == C('"')) text[--n] = 0;
    if (n > 0 && text[0] == C('"')) {
        // With the closing quote gone from "AB", n is 3, and the three units moved are A, B and
        // the terminator.
        std::memmove(text, text + 1, n * sizeof(C));  // moves the terminator too
        --n;
    }
    if (lower) {
        for (size_t i = 0; i < n; ++i)
            text[i] = to_lower(text[i]);
    }
    return text;
}

}  // namespace

char* Str_Trim_Right_Blanks(char* text) {
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        --n;
    text[n] = '\0';
    return text;
}

char* Str_Trim_Left_Blanks(char* text) {
    if (text == nullptr) return nullptr;
    size_t skip = 0;
    while (text[skip] == ' ')
        ++skip;
    if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
    return text;
}

char* Str_Trim_Right(char* text) {
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text);
    while (n > 0) {
        const auto c = static_cast<unsigned char>(text[n - 1]);
        // A byte with the high bit set ends the trimming whatever the locale says of it, so the
        // last bytes of a UTF-8 character are not cut off.
        if ((c & 0x80) != 0 || !Is_Space(static_cast<char>(c))) break;
        --n;
    }
    text[n] = '\0';
    return text;
}

const char* Str_Skip_Blanks(const char* text) {
    if (text == nullptr) return nullptr;
    while (*text != '\0' && Is_Space(*text))
        ++text;
    return text;
}

char* Str_Skip_Blanks(char* text) {
    if (text == nullptr) return nullptr;
    while (*text != '\0' && Is_Space(*text))
        ++text;
    return text;
}

// The search runs from the end, so only the last mark cuts: "a;b#c" becomes "a;b".
char* Str_Cut_Comment(char* text) {
    if (text == nullptr) return nullptr;
    for (size_t i = std::strlen(text); i > 0; --i) {
        if (text[i - 1] == '#' || text[i - 1] == ';') {
            text[i - 1] = '\0';
            break;
        }
    }
    return text;
}

char* Str_Unquote(char* text, bool lower) {
    return Unquote(text, lower, Ascii_Lower);
}

char16_t* WStr_Unquote(char16_t* text, bool lower) {
    return Unquote(text, lower, Wide_Lower);
}

char* Str_Strip_Quotes(char* text) {
    if (text == nullptr) return nullptr;
    size_t w = 0;
    for (size_t r = 0; text[r] != '\0'; ++r) {
        // Quotes from position QV_MAX_PATH on are kept. The write position does not pass the read
        // position, so the text can be rewritten in place.
        if (r < QV_MAX_PATH && text[r] == '"') continue;
        text[w++] = text[r];
    }
    text[w] = '\0';
    return text;
}

// Each round searches again from the start, so matches formed by a replacement are replaced too:
// "aab" with "ab" to "b" goes to "ab" and then "b", and 1 is returned. The work is done on a copy,
// which leaves text unchanged when the result is -1.
int Str_Replace_All(char* text, size_t capacity, const char* find, const char* replacement) {
    if (text == nullptr || find == nullptr || replacement == nullptr) return -1;
    const std::string_view what(find);
    const std::string_view with(replacement);
    const size_t length = std::strlen(text);
    // An empty search text matches everywhere, and a replacement that contains the search text
    // would bring it back each round; neither would come to an end.
    if (what.empty() || with.find(what) != std::string_view::npos) return -1;
    if (length < what.size()) return static_cast<int>(length);
    std::string work(text, length);
    const size_t max_rounds = (capacity + 1) * Replace_Rounds_Per_Byte;
    size_t rounds = 0;
    for (size_t at = work.find(what); at != std::string::npos; at = work.find(what)) {
        work.replace(at, what.size(), with);
        if (work.size() + 1 > capacity || ++rounds > max_rounds) return -1;
    }
    if (rounds > 0) std::memcpy(text, work.c_str(), work.size() + 1);
    return static_cast<int>(work.size());
}

// When the joined text is too long its end is lost, not the prefix: with capacity 8, "abc" before
// "defghij" gives "abcdefg".
char* Str_Prepend(char* text, size_t capacity, const char* prefix) {
    if (text == nullptr || prefix == nullptr) return text;
    const size_t limit = capacity < QV_MAX_PATH ? capacity : QV_MAX_PATH;
    if (limit == 0) return text;
    std::string joined = std::string(prefix) + text;
    if (joined.size() > limit - 1) joined.resize(limit - 1);
    std::memcpy(text, joined.c_str(), joined.size() + 1);
    return text;
}

// "1A2" with n 3 gives 418. One bad digit makes the whole result 0, which a caller cannot tell
// from a real zero. Beyond eight digits only the last eight count.
uint32_t Hex_To_Int(const char* text, int n) {
    if (text == nullptr) return 0;
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        const char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else {
            return 0;  // also stops at the terminator of a short text
        }
        value = (value << 4) | digit;
    }
    return value;
}

int Str_To_Wide_Path(char16_t* dst, size_t dst_units, const char* text, int n) {
    if (dst == nullptr || dst_units == 0) return 0;
    dst[0] = u'\0';
    if (text == nullptr || n <= 0) return 0;
    size_t bytes = std::min(static_cast<size_t>(n), QV_MAX_PATH);
    // Bounds the view by the terminator as well as by n, since n may be larger than the text.
    bytes = strnlen(text, bytes);
    std::u16string wide = Utf8_To_Utf16(std::string_view(text, bytes));
    if (wide.size() > dst_units - 1) wide.resize(dst_units - 1);
    std::memcpy(dst, wide.data(), wide.size() * sizeof(char16_t));
    dst[wide.size()] = u'\0';
    return static_cast<int>(wide.size());
}

int Parse_IPv4(const char* text) {
    if (text == nullptr) return 1;
    unsigned a = 0, b = 0, c = 0, d = 0;
    char extra = 0;
    // The trailing %c catches anything after the fourth number: the count becomes 5 and the text
    // is refused.
    if (std::sscanf(text, "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &extra) != 4) return 1;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '.' && (*p < '0' || *p > '9')) return 2;
    }
    if (a > 255 || b > 255 || c > 255 || d > 254) return 3;
    return 0;
}

long Decimal_Value(std::string_view text) {
    // Nine digits reach at most 999999999, which fits a 32-bit long.
    if (text.empty() || text.size() > 9) return -1;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool Parse_Int32(std::string_view text, int32_t* out) {
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    if (text.empty()) return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        // Stops before a long run of digits could overflow the sum itself.
        if (value > int64_t{INT32_MAX} + 1) return false;
    }
    if (negative) value = -value;
    // The loop lets 2147483648 through because its negative is INT32_MIN; without the minus sign
    // it is refused here.
    if (value > INT32_MAX) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

// "0x1F" gives 31 and width 2, while "1F" gives 31 and width Hex_Field_Digits. The digits are
// checked first because Hex_To_Int answers 0 for a bad one.
bool Parse_Hex_Field(std::string_view text, uint32_t* out, int* width) {
    const bool prefixed = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (prefixed) text.remove_prefix(2);
    if (text.empty() || text.size() > static_cast<size_t>(Hex_Field_Digits)) return false;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    *out = Hex_To_Int(text.data(), static_cast<int>(text.size()));
    if (width != nullptr) *width = prefixed ? static_cast<int>(text.size()) : Hex_Field_Digits;
    return true;
}

int32_t Leading_Decimal(const char* text, bool* overflow) {
    // strtoll sets errno only on a range error, so an old ERANGE would otherwise be taken for this
    // call's.
    errno = 0;
    const long long value = text != nullptr ? std::strtoll(text, nullptr, 10) : 0;
    const bool beyond = errno == ERANGE || value < INT32_MIN || value > INT32_MAX;
    if (overflow != nullptr) *overflow = beyond;
    // "3000000000" becomes 2147483647 with overflow set. Text that does not start with a number
    // gives 0 without it.
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}
