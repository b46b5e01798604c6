/*
 * Expands a UTF-16 printf-style format into a UTF-16 string. Wide_Vformat walks the format once,
 * copies plain text, parses each '%' sequence into a Conversion and hands it to Format_One, which
 * takes the value from the argument list. Integers go through a rebuilt narrow format and
 * vsnprintf; text, characters and pointers are padded here. The helpers share one argument list by
 * reference, so arguments are taken strictly in format order: '*' width, '*' precision, then the
 * value. The bounded writers format the whole text first and then cut it.
 */
#include "basecode/wide_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/utf.h"

namespace {

// Widths and precisions beyond this are taken as this, so a stray format cannot ask
// for gigabytes of padding.
constexpr int Max_Field_Width = 4096;

enum class Length { None, Short, Long, LongLong, Size };

// One parsed '%' sequence. A width or precision of -1 means none was given, which differs from a
// given 0: a precision of 0 cuts a string to nothing.
struct Conversion {
    std::string flags;  // any of "-+ #0"
    int width = -1;
    int precision = -1;
    Length length = Length::None;
    char16_t conversion = 0;
};

// vsnprintf over a format built from the conversion; the value is passed through '...'.
// The format is not a literal by design: it is the caller's checked conversion, rebuilt.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
int Format_Number(char* buf, size_t n, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r = std::vsnprintf(buf, n, format, args);
    va_end(args);
    return r;
}
#pragma GCC diagnostic pop

// Flags "0", width 8, Length::Long and 'x' give "%08lx". The length letters must match the type
// that Format_Integer reads from the arguments.
std::string Narrow_Conversion(const Conversion& s) {
    std::string out = "%" + s.flags;
    if (s.width >= 0) out += std::to_string(s.width);
    if (s.precision >= 0) {
        out += '.';
        out += std::to_string(s.precision);
    }
    switch (s.length) {
        case Length::Short:
            out += "h";
            break;
        case Length::Long:
            out += "l";
            break;
        case Length::LongLong:
            out += "ll";
            break;
        case Length::Size:
            out += "z";
            break;
        case Length::None:
            break;
    }
    out += static_cast<char>(s.conversion);
    return out;
}

void Append_Ascii(std::u16string& out, const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    }
}

// The width is a minimum in UTF-16 units: "abc" with width 5 gets 2 spaces, in front or, with '-',
// behind, and longer text is not cut. Only '-' matters here; a '0' flag still pads with spaces.
void Append_Padded(std::u16string& out, std::u16string_view text, const Conversion& s) {
    const bool left = s.flags.find('-') != std::string::npos;
    const size_t width = s.width > 0 ? static_cast<size_t>(s.width) : 0;
    const size_t pad = width > text.size() ? width - text.size() : 0;
    if (!left) out.append(pad, u' ');
    out.append(text);
    if (left) out.append(pad, u' ');
}

// The -1 of an absent field passes through unchanged.
int Clamp_Field(int v) {
    return v > Max_Field_Width ? Max_Field_Width : v;
}

// Reads a decimal number or '*' at fmt[i]; -1 when there is none.
int Read_Field(const char16_t* fmt, size_t& i, va_list& args) {
    if (fmt[i] == u'*') {
        ++i;
        return va_arg(args, int);
    }
    if (fmt[i] < u'0' || fmt[i] > u'9') return -1;
    int v = 0;
    while (fmt[i] >= u'0' && fmt[i] <= u'9') {
        // Digits past the limit are consumed but not added, so v cannot overflow: it reaches at
        // most 4095 * 10 + 9 = 40959 before Clamp_Field brings it to 4096.
        if (v < Max_Field_Width) v = v * 10 + (fmt[i] - u'0');
        ++i;
    }
    return v;
}

void Format_Integer(std::u16string& out, const Conversion& s, va_list& args) {
    // Width and precision are clamped to 4096 by now, so the other 64 bytes leave room for a sign
    // or "0x" and the terminator.
    char buf[Max_Field_Width + 64];
    const std::string f = Narrow_Conversion(s);
    const bool is_signed = s.conversion == u'd' || s.conversion == u'i';
    int r = 0;
    switch (s.length) {
        case Length::Long:
            r = is_signed ? Format_Number(buf, sizeof(buf), f.c_str(), va_arg(args, long))
                          : Format_Number(buf, sizeof(buf), f.c_str(), va_arg(args, unsigned long));
            break;
        case Length::LongLong:
            r = is_signed
                    ? Format_Number(buf, sizeof(buf), f.c_str(), va_arg(args, long long))
                    : Format_Number(buf, sizeof(buf), f.c_str(), va_arg(args, unsigned long long));
            break;
        case Length::Size:
            r = Format_Number(buf, sizeof(buf), f.c_str(), va_arg(args, size_t));
            break;
        case Length::Short:
        case Length::None:
            // A short arrives promoted to int, so both cases read int or unsigned; the "h" in the
            // rebuilt format narrows it again.
            r = is_signed ? Format_Number(buf, sizeof(buf), f.c_str(), va_arg(args, int))
                          : Format_Number(buf, sizeof(buf), f.c_str(), va_arg(args, unsigned));
            break;
    }
    // A failed vsnprintf gives a negative count, and then nothing is added.
    if (r > 0) Append_Ascii(out, buf);
}

void Format_One(std::u16string& out, Conversion& s, va_list& args) {
    switch (s.conversion) {
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'o':
            Format_Integer(out, s, args);
            return;
        case u'p': {
            char buf[64];
            Format_Number(buf, sizeof(buf), "%p", va_arg(args, void*));
            Append_Padded(out, Utf8_To_Utf16(buf), s);
            return;
        }
        case u'c': {
            const char16_t c = static_cast<char16_t>(va_arg(args, int));
            Append_Padded(out, std::u16string_view(&c, 1), s);
            return;
        }
        case u's': {
            const char16_t* text = va_arg(args, const char16_t*);
            // The length is taken before the precision is applied, so the text must be
            // zero-terminated even when a precision is given.
            std::u16string_view v = text != nullptr ? std::u16string_view(text) : u"(null)";
            if (s.precision >= 0 && v.size() > static_cast<size_t>(s.precision)) {
                v = v.substr(0, static_cast<size_t>(s.precision));
            }
            Append_Padded(out, v, s);
            return;
        }
        case u'S': {
            const char* text = va_arg(args, const char*);
            // Converted before it is cut, so the precision counts UTF-16 units and not the bytes
            // of the UTF-8 text.
            std::u16string w = Utf8_To_Utf16(text != nullptr ? text : "(null)");
            if (s.precision >= 0 && w.size() > static_cast<size_t>(s.precision)) {
                w.resize(static_cast<size_t>(s.precision));
            }
            Append_Padded(out, w, s);
            return;
        }
        default:
            return;
    }
}

}  // namespace

std::u16string Wide_Vformat(const char16_t* fmt, va_list args_in) {
    std::u16string out;
    if (fmt == nullptr) return out;
    va_list args;
    // The copy leaves the caller's list where it was. It also gives the helpers a real va_list to
    // bind their reference to: where va_list is an array type, the parameter itself has decayed to
    // a pointer.
    va_copy(args, args_in);
    size_t i = 0;
    while (fmt[i] != u'\0') {
        if (fmt[i] != u'%') {
            out.push_back(fmt[i++]);
            continue;
        }
        const size_t start = i++;
        if (fmt[i] == u'%') {
            out.push_back(u'%');
            ++i;
            continue;
        }
        Conversion s;
        while (fmt[i] == u'-' || fmt[i] == u'+' || fmt[i] == u' ' || fmt[i] == u'#' ||
               fmt[i] == u'0') {
            s.flags.push_back(static_cast<char>(fmt[i++]));
        }
        s.width = Read_Field(fmt, i, args);
        if (s.width < -1) {  // a negative '*' width means left-justified
            s.flags.push_back('-');
            s.width = -s.width;
        }
        s.width = Clamp_Field(s.width);
        if (fmt[i] == u'.') {
            ++i;
            s.precision = Read_Field(fmt, i, args);
            // A '.' without digits means 0, so "%.s" writes no text.
            if (s.precision < 0) s.precision = 0;
            s.precision = Clamp_Field(s.precision);
        }
        if (fmt[i] == u'h') {
            s.length = Length::Short;
            ++i;
        } else if (fmt[i] == u'l') {
            ++i;
            s.length = Length::Long;
            if (fmt[i] == u'l') {
                s.length = Length::LongLong;
                ++i;
            }
        } else if (fmt[i] == u'z') {
            s.length = Length::Size;
            ++i;
        }
        s.conversion = fmt[i];
        // The view leaves out the terminator, so a format that ends inside a conversion also lands
        // here: "50%" keeps its '%'.
        if (std::u16string_view(u"diuxXopcsS").find(s.conversion) == std::u16string_view::npos) {
            // Not a conversion we know: keep the text as it stands.
            if (fmt[i] == u'\0') {
                out.append(fmt + start, i - start);
                break;
            }
            ++i;
            out.append(fmt + start, i - start);
            continue;
        }
        ++i;
        Format_One(out, s, args);
    }
    va_end(args);
    return out;
}

int Wide_Vsnprintf(char16_t* dst, size_t units, const char16_t* fmt, va_list args) {
    const std::u16string text = Wide_Vformat(fmt, args);
    if (dst != nullptr && units > 0) {
        // One unit is kept for the terminator: "abcdef" into 4 units stores "abc" and returns 6,
        // so a result of units or more tells the caller that the text was cut.
        const size_t n = text.size() < units - 1 ? text.size() : units - 1;
        std::memcpy(dst, text.data(), n * sizeof(char16_t));
        dst[n] = u'\0';
    }
    return static_cast<int>(text.size());
}

int Wide_Snprintf(char16_t* dst, size_t units, const char16_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int r = Wide_Vsnprintf(dst, units, fmt, args);
    va_end(args);
    return r;
}
