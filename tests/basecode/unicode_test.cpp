/*
 * Checks the conversions between host bytes, screen cells, UTF-16 text and the hexadecimal forms,
 * along with the fixed table of UI texts. Many of them go through one shared locale map, which
 * starts as a built-in table and can be changed by locale.ini; the connection state and the
 * selected page decide whether it applies to cells and host text. The fixture therefore resets the
 * map before each test and the connection after it. Buffers are filled with a marker such as '#'
 * beforehand, so the tests can see exactly how far a function wrote and whether it added a
 * terminator.
 */
#include "basecode/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basecode/crc32.h"
#include "basecode/logger.h"
#include "basecode/ui_texts.h"
#include "display/screen_output.h"
#include "engine/client_thread.h"
#include "platform/file_layer.h"
#include "support/logged_test.h"

namespace {

// Brings the shared map and the connection flag back to a known state around each test, so the
// tests do not depend on their order.
class UnicodeTest : public LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        // An empty file puts the built-in map back, should an earlier test in this process
        // have loaded another.
        home_.Write_File("locale.ini", "");
        Locale_Load();
        // Removes the file again, so a test that wants no locale.ini finds none. The map loaded
        // from it stays in place.
        Platform_File_Delete(home_.Path("locale.ini"));
    }
    void TearDown() override {
        // The connection flag outlives the test object, and a test that leaves it set would change
        // how the next one maps its text.
        Client_Set_Connected(false);
        LoggedTest::TearDown();
    }
};

// Takes exactly n units, including zeros and whatever lies after them. Comparing as a plain C
// string would stop at the terminator and miss a write beyond it.
std::u16string Units(const char16_t* p, int n) {
    return std::u16string(p, static_cast<size_t>(n));
}

// ---- UI texts ----

TEST_F(UnicodeTest, UiTextTableIsExactlyTheShippedTexts) {
    ASSERT_EQ(UiTexts.size(), 191u);
    // A fingerprint of all 191 texts, each with its terminator, so no byte can drift.
    std::string all;
    // The + 1 takes in the terminator, so the borders between texts count too: "ab", "c" and "a",
    // "bc" give different bytes.
    for (const char* t : UiTexts)
        all.append(t, std::char_traits<char>::length(t) + 1);
    EXPECT_EQ(all.size(), 3515u);
    EXPECT_EQ(Crc32_Update(0, all.data(), all.size()), 0xab1f5e4fu);

    EXPECT_STREQ(Get_Text(0), "");
    EXPECT_STREQ(Get_Text(UI_TEXT_PRODUCT), "Quorvantel");
    EXPECT_STREQ(Get_Text(5), "");
    EXPECT_STREQ(Get_Text(UI_TEXT_GPRS_INIT), "\x1b[7mGPRS: INITializing...\n");
    EXPECT_STREQ(Get_Text(31), "\x1b[7m\nErr: can't resolve host name!");
    EXPECT_STREQ(Get_Text(UI_TEXT_PRESS_ANY_KEY_PADDED), " Press any key  ");
    EXPECT_STREQ(Get_Text(139), "Cancelling job...   ");
    EXPECT_STREQ(Get_Text(140), "                    ");
    EXPECT_STREQ(Get_Text(150), "[ Server Commmand ]");
    EXPECT_STREQ(Get_Text(189), "GPRS: status(%02d)=0x%08X\n");
    // 190 is the last of the 191 texts and happens to be empty. 191 and -1 are outside the table
    // and also give an empty text, not null.
    EXPECT_STREQ(Get_Text(190), "");
    EXPECT_STREQ(Get_Text(191), "");
    EXPECT_STREQ(Get_Text(-1), "");
    EXPECT_STREQ(Get_Text(UI_TEXT_PRESS_ANY_KEY_PADDED), " Press any key  ");
}

TEST_F(UnicodeTest, WideUiTextKeepsEscapeAndFitsTheBuffer) {
    char16_t buf[64];
    // 18 units: 4 for the escape sequence, 1 for the line feed and 13 for "...completed!".
    EXPECT_EQ(Get_Text_W(UI_TEXT_COMPLETED, buf, 64), 18);
    EXPECT_EQ(std::u16string(buf), u"\x1b[7m\n...completed!");

    // One unit longer than the size passed in. Size 4 leaves room for three characters and the
    // terminator, and the fifth unit must keep its 'x'.
    char16_t tiny[5] = {u'x', u'x', u'x', u'x', u'x'};
    EXPECT_EQ(Get_Text_W(UI_TEXT_PRODUCT, tiny, 4), 3);
    EXPECT_EQ(Units(tiny, 5), std::u16string(u"Quo\0x", 5));
    // With size 0 not even a terminator is written, so the 'Q' from the call before is still
    // there.
    EXPECT_EQ(Get_Text_W(UI_TEXT_PRODUCT, tiny, 0), 0);
    EXPECT_EQ(tiny[0], u'Q');
}

// ---- The locale map ----

TEST_F(UnicodeTest, BuiltInMapIsIdentityWithBoxDrawing) {
    const LocaleMap map = Locale_Get_Map();
    EXPECT_EQ(map.entries[0], 0u);
    EXPECT_EQ(map.entries[0x41], 0x41u);
    // The box-drawing range runs from 179 to 218. The bytes on either side, 178 and 219, still map
    // to themselves.
    EXPECT_EQ(map.entries[178], 178u);
    EXPECT_EQ(map.entries[179], 0x2502u);
    EXPECT_EQ(map.entries[196], 0x2500u);
    EXPECT_EQ(map.entries[218], 0x250Cu);
    EXPECT_EQ(map.entries[219], 219u);
    EXPECT_EQ(map.entries[255], 255u);

    EXPECT_EQ(Uni_Wide_To_Host(0x2502), 179);
    EXPECT_EQ(Uni_Wide_To_Host(0x250C), 218);
    // A character that no entry holds is returned unchanged instead of being replaced.
    EXPECT_EQ(Uni_Wide_To_Host(0x4E00), 0x4E00);
    EXPECT_EQ(Uni_Wide_To_Host(u'A'), u'A');
}

TEST_F(UnicodeTest, LocaleFileReplacesEntriesAndSkipsBadLines) {
    // Both sides are hexadecimal, so "100" is 256 and past the last byte, and byte 0 cannot be
    // remapped. Spaces around either side and a 0x prefix are accepted. Comments, a missing '=' or
    // value, bad digits and a value of more than 32 bits are skipped, and loading goes on with the
    // next line.
    home_.Write_File("locale.ini",
                     "# 42=1234\n"
                     "; 43=1234\n"
                     "B3=2502\n"
                     "41=0391\r\n"
                     "  c4 =  2501  \n"
                     "0=41\n"
                     "100=41\n"
                     "zz=12\n"
                     "44=\n"
                     "45\n"
                     "46=xyz\n"
                     "47=0x00E9\n"
                     "48=100000000\n"
                     "DA=2554");  // no line end on the last line
    EXPECT_EQ(Locale_Load(), 0);

    // Five lines of the file count. Comparing whole maps also shows that the skipped lines changed
    // nothing.
    LocaleMap want = Locale_Builtin_Map();
    want.entries[0xB3] = 0x2502;
    want.entries[0x41] = 0x0391;
    want.entries[0xC4] = 0x2501;
    want.entries[0x47] = 0x00E9;
    want.entries[0xDA] = 0x2554;
    EXPECT_EQ(Locale_Get_Map().entries, want.entries);
    EXPECT_NE(Log().find("[--- locale.ini ---]\r\n"), std::string::npos);

    // The reverse lookup takes the first byte with the value.
    EXPECT_EQ(Uni_Wide_To_Host(0x0391), 0x41);
    // Both 0xC9, from the built-in map, and 0xDA, from the file, now hold 0x2554. The lower byte
    // wins.
    EXPECT_EQ(Uni_Wide_To_Host(0x2554), 0xC9);

    // A reload starts again from the built-in map.
    home_.Write_File("locale.ini", "41=0392\n");
    EXPECT_EQ(Locale_Load(), 0);
    want = Locale_Builtin_Map();
    want.entries[0x41] = 0x0392;
    EXPECT_EQ(Locale_Get_Map().entries, want.entries);
}

TEST_F(UnicodeTest, MissingLocaleFileKeepsTheMapAndEmptyOneIsBuiltIn) {
    home_.Write_File("locale.ini", "41=0391\n");
    ASSERT_EQ(Locale_Load(), 0);
    ASSERT_TRUE(Platform_File_Delete(home_.Path("locale.ini")));
    // 1 means there was no file. The map is left as it was, unlike with an empty file below, which
    // returns 0 and brings back the built-in map.
    EXPECT_EQ(Locale_Load(), 1);
    EXPECT_EQ(Locale_Get_Map().entries[0x41], 0x0391u);

    home_.Write_File("locale.ini", "");
    EXPECT_EQ(Locale_Load(), 0);
    EXPECT_EQ(Locale_Get_Map().entries, Locale_Builtin_Map().entries);
    const std::string log = Log();
    EXPECT_NE(log.find("[---"), std::string::npos);
    // The first and the last match are the same place, so the marker occurs once.
    EXPECT_EQ(log.find("[---"), log.rfind("[---"));  // only the non-empty file was announced
}

// ---- Screen cells and host text: the map applies to the host pages of a session ----

TEST_F(UnicodeTest, MapAppliesOnlyWhileConnectedOnPageZeroOrFour) {
    home_.Write_File("locale.ini", "41=0391\n");
    ASSERT_EQ(Locale_Load(), 0);
    const char16_t cells[] = {0x0041, 0x01B3, 0x0062};  // the high byte is not the character's
    struct Case {
        bool connected;
        int page;
        bool mapped;
    };
    const Case cases[] = {
        {true, 0, true},  {true, 4, true},   {true, 1, false},
        {true, 8, false}, {false, 0, false}, {false, 4, false},
    };
    for (const Case& c : cases) {
        // The conversions take neither of these as an argument. They read the shared state, so
        // both have to be set before each call.
        Client_Set_Connected(c.connected);
        Display_Select_Page(c.page);
        // Mapped, the two inputs give the same text. Unmapped, the cell keeps its full value
        // 0x01B3, while the host byte 0xB3 simply widens to U+00B3.
        const std::u16string want_cells = c.mapped ? u"Α│b" : u"AƳb";
        const std::u16string want_text = c.mapped ? u"Α│b" : u"A³b";
        char16_t out[4] = {u'#', u'#', u'#', u'#'};
        EXPECT_EQ(Uni_Map_Cells(out, 4, cells, 3), 3);
        // The fourth unit is still '#': mapping cells writes no terminator, while the host text
        // conversion below does.
        EXPECT_EQ(Units(out, 4), want_cells + u'#') << c.connected << "/" << c.page;
        // The literal is split because 'b' is a hex digit and would otherwise be read as part of
        // the \xb3 escape.
        EXPECT_EQ(Uni_Host_To_Wide(out, 4,
                                   "A\xb3"
                                   "b",
                                   3),
                  3);
        EXPECT_EQ(Units(out, 4), want_text + u'\0') << c.connected << "/" << c.page;
    }

    // Room for two cells takes two; a count of 0 takes none.
    Client_Set_Connected(true);
    Display_Select_Page(0);
    char16_t out[3] = {u'#', u'#', u'#'};
    EXPECT_EQ(Uni_Map_Cells(out, 2, cells, 3), 2);
    EXPECT_EQ(Units(out, 3), u"\u0391\u2502#");
    EXPECT_EQ(Uni_Map_Cells(out, 3, cells, 0), 0);
    // The terminator takes one of the two units, so only one character fits, where the cells above
    // filled both.
    EXPECT_EQ(Uni_Host_To_Wide(out, 2, "Abc", 3), 1);
    EXPECT_EQ(Units(out, 2), std::u16string(u"\u0391\0", 2));
}

// ---- Host text with escapes ----

TEST_F(UnicodeTest, DecodeHostTextEscapes) {
    struct Case {
        const char* text;
        std::u16string want;
        int flag;
    };
    // The flag depends on the decoded value: F041 and F8FF set it, EFFF and F9FF on either side do
    // not. One escape can hold several groups of four digits. When a group is bad, decoding goes
    // back to plain text from that group on, and the digits stay visible.
    const Case cases[] = {
        {"[uni 00e9]", u"\u00e9", 0},       {"[uni F041]", u"\uf041", 1},
        {"[uni f8ff]", u"\uf8ff", 1},       {"[uni F9FF]", u"\uf9ff", 0},
        {"[uni EFFF]", u"\uefff", 0},       {"a[uni 00e900EA]b", u"a\u00e9\u00eab", 0},
        {"[uni 4e00", u"\u4e00", 0},         // the text ends the escape
        {"[uni 00e]x", u"00e]x", 0},         // a short group ends it
        {"[uni 12G4]x", u"12G4]x", 0},       // so does a bad digit
        {"[UNI 00e9]", u"[UNI 00e9]", 0},    // the escape is case sensitive
        {"\xb3-\xc4", u"\u2502-\u2500", 0},  // plain bytes go through the map
    };
    for (const Case& c : cases) {
        char16_t buf[32];
        int flag = 0;
        // The destination size is in bytes, so sizeof is right here: 64 bytes for 32 units.
        const int n =
            Uni_Decode_Host_Text(buf, sizeof(buf), c.text, static_cast<int>(strlen(c.text)), &flag);
        EXPECT_EQ(Units(buf, n), c.want) << c.text;
        EXPECT_EQ(buf[n], u'\0') << c.text;
        EXPECT_EQ(flag, c.flag) << c.text;
    }
}

TEST_F(UnicodeTest, DecodeHostTextRespectsTheDestinationSize) {
    char16_t buf[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
    int flag = 0;
    // Three bytes cannot hold one character and a terminator, which together need four. With 4
    // bytes, one character of "abc" fits.
    EXPECT_EQ(Uni_Decode_Host_Text(buf, 3, "abc", 3, &flag), 0);
    EXPECT_EQ(buf[0], u'#');  // too small: nothing written
    EXPECT_EQ(Uni_Decode_Host_Text(buf, 4, "abc", 3, &flag), 1);
    EXPECT_EQ(Units(buf, 3), std::u16string(u"a\0#", 3));
    // Eight bytes are four units: the three decoded characters and the terminator fill them
    // exactly, and the fifth unit stays '#'.
    EXPECT_EQ(Uni_Decode_Host_Text(buf, 8, "[uni 00410042F041]", 18, &flag), 3);
    EXPECT_EQ(Units(buf, 5), std::u16string(u"AB\uf041\0#", 5));
    // The length given is the limit even without a terminator in reach.
    const char unterminated[3] = {'x', 'y', 'z'};
    // The flag pointer may be null when the caller does not need the answer.
    EXPECT_EQ(Uni_Decode_Host_Text(buf, 8, unterminated, 2, nullptr), 2);
    EXPECT_EQ(Units(buf, 3), std::u16string(u"xy\0", 3));
}

// ---- Plain widening and narrowing ----

TEST_F(UnicodeTest, WidenAndNarrowStopAtTheTextAndTheBuffer) {
    char16_t w[6] = {u'#', u'#', u'#', u'#', u'#', u'#'};
    // The first limit is the room in units with the terminator, the second the most characters to
    // take. Here the text itself ends first, after 3.
    EXPECT_EQ(Str_To_Wide_N(w, 6, "\xb3\xe9z", 10), 3);  // no code page: bytes as they are
    EXPECT_EQ(Units(w, 4), std::u16string(u"\u00b3\u00e9z\0", 4));
    EXPECT_EQ(Str_To_Wide_N(w, 6, "abcdef", 2), 2);
    EXPECT_EQ(Units(w, 3), std::u16string(u"ab\0", 3));
    EXPECT_EQ(Str_To_Wide_N(w, 3, "abcdef", 6), 2);
    EXPECT_EQ(Units(w, 3), std::u16string(u"ab\0", 3));
    // Room for one unit holds only the terminator, so nothing is copied but the buffer is still a
    // valid empty text.
    EXPECT_EQ(Str_To_Wide_N(w, 1, "abcdef", 6), 0);
    EXPECT_EQ(w[0], u'\0');

    char b[6] = "#####";
    // Narrowing keeps the low byte: U+2502 becomes 0x02 and U+00E9 becomes 0xE9.
    EXPECT_EQ(Str_From_Wide_N(b, 6, u"\u2502A\u00e9", 10), 3);
    EXPECT_EQ(std::string(b, 4), std::string("\x02"
                                             "A\xe9\0",
                                             4));
    EXPECT_EQ(Str_From_Wide_N(b, 3, u"abcdef", 6), 2);
    EXPECT_EQ(std::string(b, 3), std::string("ab\0", 3));
    EXPECT_EQ(Str_From_Wide_N(b, 6, u"abcdef", 1), 1);
    EXPECT_EQ(std::string(b, 2), std::string("a\0", 2));
    b[0] = '#';
    EXPECT_EQ(Str_From_Wide_N(b, 0, u"abc", 3), 0);
    EXPECT_EQ(b[0], '#');
}

// ---- Double-byte and hexadecimal forms ----

TEST_F(UnicodeTest, DoubleBytePairsAndUrlGroups) {
    char16_t w[8];
    const char pairs[] = {0x00, 0x41, 0x00, 0x42, 0x4e, 0x00, 0x7f};
    // Each pair is high byte first. The leading 00 is read as A1, so 00 41 becomes U+A141, but the
    // later pair 00 42 stays U+0042.
    EXPECT_EQ(Uni_DoubleByte_To_Wide(pairs, w, 8, 7, true), 3);  // the odd byte is left
    EXPECT_EQ(Units(w, 4), std::u16string(u"\ua141\u0042\u4e00\0", 4));
    EXPECT_NE(Log().find("single byte arr=[00|41|00|42|4e|00|7f], len=7\r\n"), std::string::npos);
    // Room for two units gives one character and the terminator.
    EXPECT_EQ(Uni_DoubleByte_To_Wide(pairs, w, 2, 7, false), 1);
    EXPECT_EQ(Units(w, 2), std::u16string(u"\ua141\0", 2));

    // Each group is '%' and four digits, so 15 bytes are three groups. The first group follows the
    // same rule for a leading 00 as the byte pairs.
    EXPECT_EQ(URL_Decode_To_DoubleByte("%0041%00e9%4E00", w, 8, 15, false), 3);
    EXPECT_EQ(Units(w, 4), std::u16string(u"\ua141\u00e9\u4e00\0", 4));
    EXPECT_EQ(URL_Decode_To_DoubleByte("%4e00%0041", w, 8, 10, false), 2);
    EXPECT_EQ(Units(w, 2), u"\u4e00\u0041");  // "00" reads as A1 only at the very start
    EXPECT_EQ(URL_Decode_To_DoubleByte("%4e00%12", w, 8, 8, false), 1);  // cut group dropped
    EXPECT_EQ(URL_Decode_To_DoubleByte("%4e00%00e9", w, 2, 10, false), 1);
    EXPECT_EQ(Units(w, 2), std::u16string(u"\u4e00\0", 2));

    // The second group starts with 'x' where '%' is needed. Decoding stops there, keeps the
    // character it has, ends the text and logs the byte it met.
    EXPECT_EQ(URL_Decode_To_DoubleByte("%4e00x0041", w, 8, 10, false), 1);
    EXPECT_EQ(Units(w, 2), std::u16string(u"\u4e00\0", 2));
    EXPECT_NE(Log().find("URL_Decode_To_DoubleByte() invalid byte=0x78 - expected=0x25\r\n"),
              std::string::npos);
}

TEST_F(UnicodeTest, WideToHexWritesWholeGroupsOnly) {
    char out[16];
    std::fill(std::begin(out), std::end(out), '#');
    // One character becomes five bytes, '%' and four lowercase digits.
    EXPECT_EQ(Uni_Wide_To_Hex(u"\u00e9", out, sizeof(out), 1, false), 5);
    EXPECT_EQ(std::string(out, 6), "%00e9#");  // not terminated
    EXPECT_EQ(Uni_Wide_To_Hex(u"\uABCD\u0001\uffff", out, sizeof(out), 3, true), 15);
    EXPECT_EQ(std::string(out, 16), "%abcd%0001%ffff#");
    EXPECT_NE(Log().find("single byte arr=[25|61|62|63|64|25|30|30|30|31|25|66|66|66|66], "
                         "len=15\r\n"),
              std::string::npos);
    std::fill(std::begin(out), std::end(out), '#');
    // Two groups need 10 bytes and only 9 are allowed, so the second is left out whole instead of
    // being cut.
    EXPECT_EQ(Uni_Wide_To_Hex(u"\u0041\u0042", out, 9, 2, false), 5);
    EXPECT_EQ(std::string(out, 10), "%0041#####");
}

TEST_F(UnicodeTest, DumpIsCutToItsLine) {
    std::vector<unsigned char> bytes(100, 0xAB);
    Uni_Dump_Bytes(bytes.data(), 100);
    std::string shown;
    // The first byte takes 2 characters and each later one 3, so 86 bytes fill 2 + 85 * 3 = 257.
    // The length in the line is still the full 100.
    for (int i = 0; i < 86; ++i)
        shown += i == 0 ? "ab" : "|ab";
    EXPECT_NE(Log().find("single byte arr=[" + shown + "], len=100\r\n"), std::string::npos);
    // A null pointer is accepted with length 0 and gives an empty list.
    Uni_Dump_Bytes(nullptr, 0);
    EXPECT_NE(Log().find("single byte arr=[], len=0\r\n"), std::string::npos);
}

TEST_F(UnicodeTest, AFontFamilyOutsideAsciiIsStoredEncodedAndReadsBack) {
    struct Case {
        std::u16string text;
        std::string stored;
    };
    // Plain ASCII is stored as it is. Once a text needs encoding, all its characters are encoded,
    // even ASCII ones and the comma: 't' becomes %0074.
    const Case cases[] = {
        {u"Andale Mono,11", "Andale Mono,11"},
        {u"\u00e9t\u00e9,9", "%00e9%0074%00e9%002c%0039"},
        // Outside 7-bit ASCII after the second character too, and beyond the low byte.
        {u"Mono \u4e00,14", "%004d%006f%006e%006f%0020%4e00%002c%0031%0034"},
        // An ASCII face the settings file would not keep as it is.
        {u"A;B,10", "%0041%003b%0042%002c%0031%0030"},
        // An ASCII text that would read back as groups of the encoded form.
        {u"%4e00", "%0025%0034%0065%0030%0030"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(Font_Family_Store(c.text), c.stored);
        EXPECT_EQ(Font_Family_Text(c.stored), c.text);
        // The face is what comes before the last comma. "%4e00" has no comma, so rfind gives npos
        // and the whole text is expected.
        EXPECT_EQ(Font_Family_Face(c.stored), c.text.substr(0, c.text.rfind(u',')));
    }
    // Only 32 characters are encoded.
    const std::u16string long_face = std::u16string(40, u'\u00e9');
    // The 40 characters are cut to 32 when stored, so the text read back is shorter than the one
    // given.
    EXPECT_EQ(Font_Family_Text(Font_Family_Store(long_face)), long_face.substr(0, 32));
    // Texts written before the encoded form: UTF-8, or bytes.
    EXPECT_EQ(Font_Family_Face("\xC3\xA9t\xC3\xA9,9"), u"\u00e9t\u00e9");
    EXPECT_EQ(Font_Family_Face("Courier,9"), u"Courier");
    // A group with only three digits is not the encoded form, so the text is taken literally.
    EXPECT_EQ(Font_Family_Text("%00e"), u"%00e");
}

}  // namespace
