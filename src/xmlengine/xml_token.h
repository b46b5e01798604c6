// The scanner under the keyboard-definition XML engine: one token at a time over the document
// text, and the five entities. Positions are indexes into the text's 16-bit units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One scanned token. An empty token has end < start.
struct Xml_Token {
    int32_t start = 0;    // first character (after the opening quote of a quoted token)
    int32_t end = -1;     // last character, inclusive (before the closing quote)
    int32_t next = 0;     // where the next scan begins
    bool quoted = false;  // the token was a quoted string
    std::u16string_view text;

    std::u16string_view Value() const {
        return end < start
                   ? std::u16string_view{}
                   : text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start + 1));
    }
    bool Is(std::u16string_view s) const { return !quoted && Value() == s; }
    bool Is(char16_t c) const { return !quoted && end == start && text[start] == c; }
};

// Scans the token that begins at or after token.next (white space " \t\n\r" skipped). A quote
// starts a quoted token running to the matching quote or the end of the text; otherwise the
// token runs up to one of " \t\n\r<>=\\/?!", or is that one character when it begins with
// one. False, with an empty token at the end, when only white space is left.
bool Xml_Next_Token(Xml_Token& token);

inline bool Xml_Is_Space(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// True when every file form holds text as it is: no zero unit (a load drops them) and no
// surrogate without its pair (an 8-bit file cannot hold one).
bool Xml_Is_Text(std::u16string_view text);

// True when name can stand as one tag or attribute name token: not empty, text as
// Xml_Is_Text takes it, and none of the token stops, quotes or '&' in it, so that what is
// written reads back as that one name.
bool Xml_Is_Name(std::u16string_view name);

// Which characters Xml_Escape replaces: the first three ("<&>") for element texts and
// attribute lists, all five for attribute values.
enum XmlEscapeSet : int {
    XML_ESCAPE_TEXT = 3,
    XML_ESCAPE_ATTRIBUTE = 5,
};

std::u16string Xml_Escape(std::u16string_view text, XmlEscapeSet set);
// Replaces the five entities (each only when it ends within the text); any other '&' stays.
std::u16string Xml_Unescape(std::u16string_view text);
