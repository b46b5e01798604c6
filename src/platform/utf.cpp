/*
 * Converts between UTF-8 and UTF-16 one code point at a time and shortens UTF-8 text at a
 * character boundary. Both converters decode and check a char32_t first, then hand it to an append
 * helper that encodes it for the other side. The helpers check nothing themselves, so surrogates
 * and values above 0x10FFFF must be replaced before the call.
 */
#include "platform/utf.h"

namespace {

constexpr char32_t Replacement = 0xFFFD;

void Append_Utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void Append_Utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // The 20 bits left after the subtraction are split into two halves of ten. For U+1F600
        // that is 0xF600, which gives 0xD83D and then 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

}  // namespace

std::string Utf16_To_Utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                // The low half has been used up here; without this step the loop would meet it
                // again as a lone surrogate and add a U+FFFD.
                ++i;
            } else {
                u = Replacement;
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            u = Replacement;
        }
        Append_Utf8(out, u);
    }
    return out;
}

std::u16string Utf8_To_Utf16(std::string_view text) {
    std::u16string out;
    // Enough for the whole result: a sequence of one to three bytes gives one unit, and one of
    // four bytes gives two.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto b0 = static_cast<unsigned char>(text[i]);
        char32_t cp = Replacement;
        size_t len = 1;
        if (b0 < 0x80) {
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            len = 2;
            cp = b0 & 0x1F;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3;
            cp = b0 & 0x0F;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4;
            cp = b0 & 0x07;
        } else {
            out.push_back(static_cast<char16_t>(Replacement));
            ++i;
            continue;
        }
        bool ok = i + len <= text.size();
        for (size_t k = 1; ok && k < len; ++k) {
            auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) {
                ok = false;
            } else {
                cp = (cp << 6) | (b & 0x3F);
            }
        }
        // Smallest value that needs each length, indexed by len. It rejects overlong forms: C0 80
        // decodes to 0, which is below 0x80.
        static constexpr char32_t min_for_len[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp < min_for_len[len]) {
            out.push_back(static_cast<char16_t>(Replacement));
            // Only the lead byte is dropped, so a good character after a broken sequence survives:
            // E2 41 gives U+FFFD and then "A".
            ++i;
            continue;
        }
        Append_Utf16(out, cp);
        i += len;
    }
    return out;
}

std::string Utf8_Cut(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    size_t end = max_bytes;
    // text[end] exists, because the text is longer than max_bytes here. It is the first byte left
    // out; while that is a continuation byte the cut would split a character, so it moves back. C3
    // A9 cut at 1 becomes empty.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}
