#include "display/host_data.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "basecode/screen_state.h"
#include "display/screen_output.h"
#include "support/fake_screen.h"

namespace {

std::string Host_Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes)
        out += static_cast<char>(b);
    return out;
}

struct Write {
    std::string text;
    uint32_t attribute;
    uint32_t type;
    int mark;
    friend bool operator==(const Write&, const Write&) = default;
};

void PrintTo(const Write& w, std::ostream* os) {
    *os << "{\"";
    for (unsigned char c : w.text)
        *os << (c >= 32 && c < 127 ? std::string(1, static_cast<char>(c))
                                   : "\\x" + std::to_string(c));
    *os << "\", 0x" << std::hex << w.attribute << std::dec << ", type " << w.type << ", mark "
        << w.mark << "}";
}

constexpr HostDataOptions Plain{500, 0, 0};

class HostDataTest : public FakeScreenTest {
  protected:
    std::vector<Write> Writes() const {
        std::vector<Write> out;
        for (const DisplayTextFields& t : screen_.Texts())
            out.push_back({std::string(t.text, t.count), t.attribute, t.text_type, t.mark});
        return out;
    }
    // Interprets data from the cursor at (column, row).
    int Interpret(const std::string& data, int column, int row, char* out) {
        Display_Set_Cursor(column, row);
        screen_.Clear_Applied();
        return Display_Interpret_Host_Data(reinterpret_cast<const uint8_t*>(data.data()),
                                           static_cast<int>(data.size()), out);
    }
};

}  // namespace

TEST_F(HostDataTest, StreamsBecomeWritesAtTheCursor) {
    struct Case {
        const char* name;
        std::string data;
        HostDataOptions options;
        int column;  // start cursor
        int row;
        int total;
        std::vector<Write> writes;
        int character;  // the character out afterwards; -1 untouched
    };
    const std::string x = "x";
    const Case cases[] = {
        {"escapes",
         "AB\x1b[7mCD\x1b[0mE",
         Plain,
         0,
         0,
         5,
         {{"AB", 7, 2, 0}, {"CD", 0x1B70, 2, 0}, {"E", 0x1B07, 2, 0}},
         'E'},
        {"spaces", Host_Bytes({0xFE, 5}) + x, Plain, 0, 0, 6, {{"     x", 7, 2, 0}}, -1},
        {"run to the last cell", "AB", Plain, 78, 23, 2, {{"AB", 7, 1, 0}}, -1},
        {"run short of the last cell", "A", Plain, 78, 23, 1, {{"A", 7, 2, 0}}, 'A'},
        {"16-bit run",
         Host_Bytes({0xFA, 0, 0x41, 0, 0x42, 0xFC}),
         Plain,
         0,
         0,
         0,
         {{Host_Bytes({0, 0x41, 0, 0x42}), 7, 6, 0}},
         -1},
        {"16-bit run at the screen end",
         Host_Bytes({0xFA, 0, 0x41, 0, 0x42, 0xFC}),
         Plain,
         78,
         23,
         0,
         {{Host_Bytes({0, 0x41, 0, 0x42}), 7, 5, 0}},
         -1},
        {"double-byte run then text",
         Host_Bytes({0xFD, 0x81, 0x40, 0xFC}) + x,
         Plain,
         0,
         0,
         1,
         {{Host_Bytes({0x81, 0x40}), 7, 4, 0}, {"x", 7, 2, 0}},
         'x'},
        {"double-byte run at the screen end",
         Host_Bytes({0xFD, 0x81, 0x40, 0xFC}),
         Plain,
         78,
         23,
         0,
         {{Host_Bytes({0x81, 0x40}), 7, 3, 0}},
         -1},
        {"unknown escape", "\x1b[5m", Plain, 0, 0, 3, {{"[5m", 7, 2, 0}}, -1},
        {"one byte", "Q", Plain, 0, 0, 1, {{"Q", 7, 2, 0}}, 'Q'},
        {"colour pair",
         Host_Bytes({0xFB, 0x12}) + "XY",
         Plain,
         0,
         0,
         2,
         {{"XY", 0xFB12, 2, 0}},
         -1},
        {"run end outside a run is text", "a\xFC", Plain, 0, 0, 2, {{"a\xFC", 7, 2, 0}}, -1},
        {"bold font keeps marks bold",
         Host_Bytes({'a', 0xF9, 0, 'b'}),
         HostDataOptions{500, 0, 4},
         0,
         0,
         2,
         {{"a", 7, 2, 4}, {"b", 7, 2, 4}},
         'b'},
        {"no blinking, plain font",
         Host_Bytes({0xF9, 0xFF}) + x,
         HostDataOptions{0, 0, 0},
         0,
         0,
         1,
         {{"x", 7, 2, 0x0A}},
         'x'},
        {"plain font keeps bold with exp_emu 7",
         Host_Bytes({0xF9, 0x0F}) + x,
         HostDataOptions{500, 7, 0},
         0,
         0,
         1,
         {{"x", 7, 2, 0x0F}},
         'x'},
        {"plain font drops bold",
         Host_Bytes({0xF9, 0x0F}) + x,
         Plain,
         0,
         0,
         1,
         {{"x", 7, 2, 0x0B}},
         'x'},
        // Data that ends inside a control sequence: the text before it is still written.
        {"escape at the end", "AB\x1b", Plain, 0, 0, 2, {{"AB", 7, 2, 0}}, -1},
        {"truncated escape", "AB\x1b[7", Plain, 0, 0, 2, {{"AB", 7, 2, 0}}, -1},
        {"escape before other text",
         "AB\x1bx",
         Plain,
         0,
         0,
         3,
         {{"AB", 7, 2, 0}, {"x", 7, 2, 0}},
         'x'},
        {"attribute byte missing", "AB\xFB", Plain, 0, 0, 2, {{"AB", 7, 2, 0}}, -1},
        {"space count missing", "AB\xFE", Plain, 0, 0, 2, {{"AB", 7, 2, 0}}, -1},
        {"mark missing", Host_Bytes({0xF9, 1}) + "AB\xF9", Plain, 0, 0, 2, {{"AB", 7, 2, 1}}, -1},
        // A 16-bit run of odd length drops the half character.
        {"odd 16-bit run",
         Host_Bytes({0xFA, 0, 0x41, 0}),
         Plain,
         0,
         0,
         0,
         {{Host_Bytes({0, 0x41}), 7, 6, 0}},
         -1},
        {"lone byte in a run", Host_Bytes({0xFD, 0x81}), Plain, 0, 0, 0, {}, -1},
        {"empty run", Host_Bytes({0xFA, 0xFC}) + "z", Plain, 0, 0, 1, {{"z", 7, 2, 0}}, 'z'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Display_Set_Host_Data_Options(c.options);
        char out = '?';
        EXPECT_EQ(Interpret(c.data, c.column, c.row, &out), c.total);
        EXPECT_EQ(Writes(), c.writes);
        EXPECT_EQ(out, c.character < 0 ? '?' : static_cast<char>(c.character));
        EXPECT_EQ(Display_Get_Mark_Byte(), 0);
    }
}

TEST_F(HostDataTest, TextFollowsTheCursorAcrossRuns) {
    Display_Set_Host_Data_Options(Plain);
    char out = 0;
    Interpret("Name:" + Host_Bytes({0xFB, 0x70, 0xFE, 3}) + "x", 2, 4, &out);
    EXPECT_EQ(screen_.Row_Text(4), "  Name:   x");
    EXPECT_EQ(screen_.At(0, 7, 4).attribute, 0xFB70u);
    EXPECT_EQ(screen_.Cursor_Column(), 11);
}

TEST_F(HostDataTest, OversizeRunsAreWrittenInPartsWithNothingLost) {
    Display_Set_Host_Data_Options(Plain);
    Screen_Set_Size_Change_Pending(true);  // let every chunk reach the screen
    std::string data = "A";
    for (int i = 0; i < 17; ++i)
        data += Host_Bytes({0xFE, 0xFF});
    data += "B";
    const std::string expected = "A" + std::string(17 * 255, ' ') + "B";
    char out = 0;
    EXPECT_EQ(Interpret(data, 0, 0, &out), static_cast<int>(expected.size()));
    std::string written;
    for (const Write& w : Writes())
        written += w.text;
    EXPECT_EQ(written, expected);

    // Plain text longer than the buffer, then spaces that cross its end again.
    std::string letters;
    for (int i = 0; i < 5000; ++i)
        letters.push_back(static_cast<char>('a' + i % 26));
    std::string plain = letters;
    plain += Host_Bytes({0xFE, 0xFF});
    plain.push_back('Z');
    std::string plain_expected = letters;
    plain_expected.append(255, ' ');
    plain_expected.push_back('Z');
    EXPECT_EQ(Interpret(plain, 0, 0, &out), static_cast<int>(plain_expected.size()));
    written.clear();
    for (const Write& w : Writes())
        written += w.text;
    EXPECT_EQ(written, plain_expected);

    // A 16-bit run longer than the buffer: 2100 pairs.
    std::string pairs;
    for (int i = 0; i < 2100; ++i)
        pairs += Host_Bytes({0x30, i % 10 + 0x30});
    EXPECT_EQ(Interpret(Host_Bytes({0xFA}) + pairs + Host_Bytes({0xFC}), 0, 0, &out), 0);
    written.clear();
    for (const Write& w : Writes()) {
        EXPECT_EQ(w.text.size() % 2, 0u);
        written += w.text;
    }
    EXPECT_EQ(written, pairs);
}

TEST_F(HostDataTest, NoDataWritesNothing) {
    char out = 'k';
    EXPECT_EQ(Display_Interpret_Host_Data(nullptr, 10, &out), 0);
    EXPECT_EQ(Display_Interpret_Host_Data(reinterpret_cast<const uint8_t*>("abc"), 0, &out), 0);
    EXPECT_EQ(Display_Interpret_Host_Data(reinterpret_cast<const uint8_t*>("abc"), -4, &out), 0);
    EXPECT_EQ(out, 'k');
    EXPECT_TRUE(screen_.Texts().empty());
    // The character out may be left out.
    EXPECT_EQ(Display_Interpret_Host_Data(reinterpret_cast<const uint8_t*>("a"), 1, nullptr), 1);
}

TEST(HostDataOptionsStart, SettingsDefaults) {
    const HostDataOptions o = Display_Get_Host_Data_Options();
    EXPECT_EQ(o.blink_rate_ms, 500);
    EXPECT_EQ(o.exp_emu, 0);
    EXPECT_EQ(Display_Get_Bold_Adjust(), 4);
    Display_Set_Host_Data_Options(HostDataOptions{0, 7, 0});
    EXPECT_EQ(Display_Get_Bold_Adjust(), 0);
    EXPECT_EQ(Display_Get_Host_Data_Options().exp_emu, 7);
}
