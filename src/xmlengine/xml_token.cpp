/*
 * Splits a document text into tokens and converts between plain characters and the five entities.
 * The scanner keeps no state of its own: the caller passes the same token again, and its next
 * field carries the position from call to call. The name check shares the scanner's stop
 * characters, and both directions of escaping share one entity table, so a change to either moves
 * both sides together.
 */
#include "xmlengine/xml_token.h"

#include <array>

namespace {

constexpr std::u16string_view Token_Stops = u" \t\n\r<>=\\/?!";

struct Entity {
    char16_t character;
    std::u16string_view name;
};
// The order sets which come first in an escape set: text escapes take the first three.
constexpr std::array<Entity, 5> Entities{{
    {u'<', u"&lt;"},
    {u'&', u"&amp;"},
    {u'>', u"&gt;"},
    {u'\'', u"&apos;"},
    {u'"', u"&quot;"},
}};

// Room kept free in the escape buffer before it doubles; the longest entity is 6.
constexpr size_t Escape_Headroom_Chars = 6;

}  // namespace

bool Xml_Next_Token(Xml_Token& token) {
    const auto length = static_cast<int32_t>(token.text.size());
    int32_t at = token.next < 0 ? 0 : token.next;
    while (at < length && Xml_Is_Space(token.text[at]))
        ++at;
    token.quoted = false;
    // The position is left at the end of the text, so another call with the same token comes back
    // here and returns false again.
    if (at >= length) {
        token.start = length;
        token.end = length - 1;
        token.next = length;
        return false;
    }
    const char16_t first = token.text[at];
    if (first == u'"' || first == u'\'') {
        token.quoted = true;
        token.start = at + 1;
        int32_t close = token.start;
        while (close < length && token.text[close] != first)
            ++close;
        // With "ab" in quotes at 0, start is 1, close is 3, end is 2 and next is 4. An empty pair
        // of quotes puts end one below start but still returns true.
        token.end = close - 1;
        token.next = close < length ? close + 1 : length;
        return true;
    }
    token.start = at;
    if (Token_Stops.find(first) != std::u16string_view::npos) {
        token.end = at;
        token.next = at + 1;
        return true;
    }
    int32_t stop = at + 1;
    while (stop < length && Token_Stops.find(token.text[stop]) == std::u16string_view::npos)
        ++stop;
    token.end = stop - 1;
    token.next = stop;
    return true;
}

bool Xml_Is_Text(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == 0) return false;
        if (c >= 0xDC00 && c <= 0xDFFF) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // The index also steps over the low half, which the test for a lone one would
            // otherwise reject.
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        }
    }
    return true;
}

bool Xml_Is_Name(std::u16string_view name) {
    if (name.empty() || !Xml_Is_Text(name)) return false;
    for (char16_t c : name) {
        // Quotes are tested apart from the stops because the scanner does not end an unquoted
        // token at a quote.
        if (Token_Stops.find(c) != std::u16string_view::npos || c == u'"' || c == u'\'' ||
            c == u'&')
            return false;
    }
    return true;
}

std::u16string Xml_Escape(std::u16string_view text, XmlEscapeSet set) {
    std::u16string out;
    out.reserve(text.size() + text.size() / 10 + 7);
    for (char16_t c : text) {
        if (out.capacity() - out.size() < Escape_Headroom_Chars) out.reserve(out.capacity() * 2);
        bool replaced = false;
        for (int i = 0; i < set; ++i) {
            if (Entities[i].character == c) {
                out.append(Entities[i].name);
                replaced = true;
                break;
            }
        }
        if (!replaced) out.push_back(c);
    }
    return out;
}

std::u16string Xml_Unescape(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const char16_t c = text[at];
        bool replaced = false;
        if (c == u'&') {
            for (const Entity& entity : Entities) {
                // Output is never scanned again, so &amp;lt; becomes &lt; and stops there.
                if (text.substr(at, entity.name.size()) == entity.name) {
                    out.push_back(entity.character);
                    at += entity.name.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            out.push_back(c);
            ++at;
        }
    }
    return out;
}
