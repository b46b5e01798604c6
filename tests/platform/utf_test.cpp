/*
 * Checks the conversions between UTF-8 and UTF-16, and the cut of UTF-8 text to a byte limit.
 */
#include "platform/utf.h"

#include <gtest/gtest.h>

TEST(Utf, RoundTripsAndReplacesBadInput) {
    const std::u16string wide = u"Gr\u00fc\u00dfe \u20ac \U0001F600";
    EXPECT_EQ(Utf8_To_Utf16(Utf16_To_Utf8(wide)), wide);
    EXPECT_EQ(Utf16_To_Utf8(u"abc"), "abc");
    // A lone surrogate and broken UTF-8 become U+FFFD instead of failing.
    EXPECT_EQ(Utf16_To_Utf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf8_To_Utf16("a\xC3"), u"a\uFFFD");
    // Replacement goes byte by byte here, so two bad bytes give two marks.
    EXPECT_EQ(Utf8_To_Utf16("\xC0\x80"), u"\uFFFD\uFFFD");  // overlong
}

TEST(Utf, ACutNeverSplitsACharacter) {
    struct Case {
        const char* text;
        size_t max;
        const char* cut;
    };
    // The limit counts bytes, not characters: "Ü" takes 2 bytes, so "KÜ" cut at 2 would end inside
    // it and only "K" stays.
    for (const Case& c :
         {Case{"abc", 5, "abc"}, Case{"abc", 2, "ab"}, Case{"K\xC3\x9C", 2, "K"},
          Case{"K\xC3\x9C", 3, "K\xC3\x9C"}, Case{"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"},
          Case{"\xF0\x9F\x98\x80", 3, ""}, Case{"", 0, ""}}) {
        EXPECT_EQ(Utf8_Cut(c.text, c.max), c.cut) << c.text << " " << c.max;
    }
}
