// The two key files of a device without a full keyboard: the help keys of "helpkeys.ini" and
// the key bar's buttons of "extkeys.ini", read over their defaults with every value bounded.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "basecode/config_load.h"
#include "basecode/help_keys.h"
#include "basecode/key_buttons.h"
#include "basecode/mnemonic_codes.h"
#include "support/logged_test.h"

namespace {

// Help_Keys_Load and Help_Keys_Translate take no table, so the help keys are state shared by the
// whole process. The fixture resets them on both sides of a test: one test's file must not show
// through as another's defaults.
class HelpKeysFileTest : public LoggedIniTest {
  protected:
    void SetUp() override {
        LoggedIniTest::SetUp();
        Help_Keys_Reset();
    }
    void TearDown() override {
        Help_Keys_Reset();
        // Undoes the show_menubar value that Without_Menu_Bar adopts; left in place, it would make
        // a later test translate keys where it expects the menu bar to be shown.
        Config_Reset();
        LoggedIniTest::TearDown();
    }
    // The help keys are in force only without a menu bar.
    void Without_Menu_Bar() {
        Config_Adopt_Working([](WorkingConfig& w) { w.show_menubar = 0; });
    }
};

// A value is key text, hexadecimal code, shown digit and description, parted by commas. Key text
// holds one to six characters, the code one to four digits. "F1,70,1,\"Help\"" gives code 0x70,
// which is 112 in decimal.
TEST(HelpKeysValueTest, ValuesAreReadWithinTheirFields) {
    struct Case {
        const char* value;
        bool good;
        const char* key_text;
        uint32_t code;
        int shown;
        const char* description;
    };
    // Shown and description may be left out: "1,31" is accepted with shown 0 and no description.
    // Commas after the third belong to the description and quotes are dropped, so a, b, "c" is
    // stored as a, b, c. A description of 24 characters is cut to 21, while a key text of seven is
    // refused rather than cut. Refused rows leave their other columns unset because the loop
    // doesn't read them.
    const Case cases[] = {
        {"F1,70,1,\"Help\"", true, "F1", 0x70, 1, "Help"},
        {"ABCDEF,FFFF,0,x", true, "ABCDEF", 0xFFFF, 0, "x"},
        {"1,31,1,a, b, \"c\"", true, "1", 0x31, 1, "a, b, c"},  // the rest is the description
        {"1,31,1,123456789012345678901234", true, "1", 0x31, 1, "123456789012345678901"},
        {"1,31", true, "1", 0x31, 0, ""},
        {"ABCDEFG,70,1,x", false},  // key text of seven
        {"F1,12345,1,x", false},    // code of five digits
        {"F1,7G,1,x", false},
        {"F1,,1,x", false},
        {",70,1,x", false},
        {"F1,70,12,x", false},  // shown is one digit
        {"F1,70,y,x", false},
        {"F1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        HelpKeyValue v;
        // A marker for refused values: parsing must not have touched the key text when it returns
        // false, so a caller can keep what it had.
        v.key_text = "before";
        ASSERT_EQ(Help_Keys_Parse_Value(c.value, &v), c.good);
        if (!c.good) {
            EXPECT_EQ(v.key_text, "before");
            continue;
        }
        EXPECT_EQ(v.key_text, c.key_text);
        EXPECT_EQ(v.key_code, c.code);
        EXPECT_EQ(v.shown, c.shown);
        EXPECT_EQ(v.description, c.description);
    }
}

// Translate works on the key in place and has three outcomes: 1 with the key replaced, 0 with the
// key set to 0 for an entry that is switched off, and 0 with the key unchanged when no entry
// applies. A caller therefore has to look at the key as well as the result.
TEST_F(HelpKeysFileTest, WithoutAFileTheDefaultsTranslateOnlyWithoutAMenuBar) {
    Help_Keys_Load();
    uint32_t key = '1';
    EXPECT_EQ(Help_Keys_Translate(&key), 0);  // the menu bar is shown by default
    EXPECT_EQ(key, uint32_t{'1'});
    Without_Menu_Bar();
    // The same '1' that passed through untouched above is now replaced, so the menu bar is looked
    // at on the call and not at load time.
    EXPECT_EQ(Help_Keys_Translate(&key), 1);
    EXPECT_EQ(key, uint32_t{'C'});
    key = '7';  // an entry that is off by default
    EXPECT_EQ(Help_Keys_Translate(&key), 0);
    EXPECT_EQ(key, 0u);
    key = 'Q';
    EXPECT_EQ(Help_Keys_Translate(&key), 0);
    EXPECT_EQ(key, uint32_t{'Q'});
    key = 9;  // below 13 nothing is looked at
    EXPECT_EQ(Help_Keys_Translate(&key), 0);
    std::u16string text;
    std::u16string description;
    EXPECT_EQ(Help_Keys_Get_Text(0, &text, &description), 0);
    EXPECT_EQ(text, u"0");
    EXPECT_EQ(description, u"For Options");
    // Indexes just outside the table, 10 and -1, are answered with 1; a valid index gives 0.
    EXPECT_EQ(Help_Keys_Get_Text(10, &text, &description), 1);
    EXPECT_EQ(Help_Keys_Get_Text(-1, &text, &description), 1);
    EXPECT_FALSE(Help_Keys_Accelerators_Disabled());
}

TEST_F(HelpKeysFileTest, AFileRenamesRecodesAndSwitchesKeysOffAndABadLineIsSkipped) {
    // One line for each path through the loader: two plain renames, one line without a
    // description, one refused value and one more rename. Entries 4 to 8 are left out on purpose.
    home_.Write_File("helpkeys.ini",
                     "[defaults]\r\n"
                     "options_helpkey=F1,70,1,\"Help\"\r\n"
                     "connect_helpkey=F2,71,1,Log On\r\n"
                     "config_helpkey=F3,72,0,\r\n"            // no description: off
                     "keytest_helpkey=TOOLONG,73,1,Keys\r\n"  // skipped: the default stays
                     "exit_helpkey=F9,78,1,Leave\r\n"
                     "[settings]\r\ndisable_accelerator_keys=1\r\n");
    Help_Keys_Load();
    Without_Menu_Bar();
    const HelpKeyEntry options = Help_Keys_Entry(0);
    EXPECT_STREQ(options.key_text, "F1");
    EXPECT_EQ(options.key_code, 0x70u);
    EXPECT_STREQ(options.description, "Help");
    EXPECT_EQ(options.shown, 1);
    const HelpKeyEntry connect = Help_Keys_Entry(1);
    EXPECT_STREQ(connect.key_text, "F2");
    EXPECT_STREQ(connect.description, "Log On");
    EXPECT_EQ(Help_Keys_Entry(2).enabled, 0);
    // TOOLONG has seven characters, one more than a key text may have, so the whole line is
    // dropped and the default text 3 stays in force.
    EXPECT_STREQ(Help_Keys_Entry(3).key_text, "3");
    EXPECT_TRUE(Logged("helpkeys: keytest_helpkey=[TOOLONG,73,1,Keys] skipped"));
    // Entries the file leaves out are switched off; entry 0 never is.
    for (int i : {4, 5, 6, 7, 8})
        EXPECT_EQ(Help_Keys_Entry(i).enabled, 0) << i;
    EXPECT_EQ(Help_Keys_Entry(9).enabled, 1);
    // The file moved the connect entry from '1' to 0x71, yet the result is still 'C': the
    // replacement belongs to the entry, and the file changes just the key that leads to it.
    uint32_t key = 0x71;
    EXPECT_EQ(Help_Keys_Translate(&key), 1);
    EXPECT_EQ(key, uint32_t{'C'});
    key = '2';  // switched off, it keeps its code
    EXPECT_EQ(Help_Keys_Translate(&key), 0);
    EXPECT_EQ(key, 0u);
    EXPECT_TRUE(Help_Keys_Accelerators_Disabled());
}

// The commented example of docs/ loads as it says: every line is a known entry with a value
// the loader takes, and the keys it names are the ones in force.
TEST_F(HelpKeysFileTest, TheExampleFileOfTheDocsLoadsAsItSays) {
    // Opened as binary so that line ends reach both the loader and the check below exactly as they
    // are stored.
    std::ifstream example(QV_DOCS_DIR "/helpkeys.ini", std::ios::binary);
    ASSERT_TRUE(example) << QV_DOCS_DIR "/helpkeys.ini";
    std::ostringstream text;
    text << example.rdbuf();
    home_.Write_File("helpkeys.ini", text.str());
    std::istringstream lines(text.str());
    std::string section;
    // Goes through the text independently of the loader, which would merely log and skip a bad
    // line. The check names the offending line in the failure message.
    for (std::string line; std::getline(lines, line);) {
        // getline stops at the line feed, so a file with CRLF ends leaves a carriage return that
        // would otherwise become part of the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            section = line;
            continue;
        }
        const size_t equals = line.find('=');
        ASSERT_NE(equals, std::string::npos) << line;
        // Lines of other sections need an equals sign but are not help key entries, so their names
        // are not looked up.
        if (section != "[defaults]") continue;
        const std::string name = line.substr(0, equals);
        bool known = false;
        for (int i = 0; i < HELP_KEY_COUNT; ++i)
            known = known || name == Help_Keys_Entry(i).ini_key;
        EXPECT_TRUE(known) << name;
        HelpKeyValue value;
        EXPECT_TRUE(Help_Keys_Parse_Value(line.substr(equals + 1).c_str(), &value)) << line;
    }
    Help_Keys_Load();
    // The loader logs "skipped" for a refused line, as the bad keytest line shows, so its absence
    // confirms that the loader agrees with the check above.
    EXPECT_FALSE(Logged("skipped"));
    Without_Menu_Bar();
    const HelpKeyEntry options = Help_Keys_Entry(HELP_KEY_OPTIONS);
    EXPECT_STREQ(options.key_text, "F1");
    EXPECT_EQ(options.key_code, 0x70u);
    EXPECT_STREQ(Help_Keys_Entry(9).description, "Exit");
    EXPECT_EQ(Help_Keys_Entry(5).enabled, 1);
    EXPECT_EQ(Help_Keys_Entry(5).shown, 0);  // Radio Stats: a key without a button
    EXPECT_EQ(Help_Keys_Entry(7).enabled, 0);
    uint32_t key = 0x72;  // F3
    EXPECT_EQ(Help_Keys_Translate(&key), 1);
    EXPECT_EQ(key, uint32_t{'G'});
    EXPECT_FALSE(Help_Keys_Accelerators_Disabled());
}

// A file that was read would switch off the entries it leaves out, so a lone section header would
// disable entry 1 and others. Finding the defaults instead, with just 7 and 8 off, shows that the
// file was not applied.
TEST_F(HelpKeysFileTest, AShortFileCountsAsMissing) {
    home_.Write_File("helpkeys.ini", "[defaults]\r\n");
    Help_Keys_Load();
    for (int i = 0; i < HELP_KEY_COUNT; ++i)
        EXPECT_EQ(Help_Keys_Entry(i).enabled, i == 7 || i == 8 ? 0 : 1) << i;
}

// ---- extkeys.ini ----

class KeyButtonsFileTest : public LoggedIniTest {
  protected:
    // No table needs resetting here: the buttons are loaded into a table the caller owns, unlike
    // the help keys.
    void TearDown() override {
        Config_Reset();
        LoggedIniTest::TearDown();
    }
    // Replaces extkeys.ini on each call, so one test can load several variants. It expects result
    // 0, which makes it unfit for the missing file case.
    KeyButtonTable Load(const std::string& lines, int* font_size) {
        home_.Write_File("extkeys.ini", lines);
        KeyButtonTable table;
        EXPECT_EQ(Key_Buttons_Load(&table, font_size), 0);
        return table;
    }
};

// An entry is split at its first comma into label and action. Action text that names no known
// action is still accepted, as KEY_ACTION_NAMED with the text kept for its name.
TEST(KeyButtonsEntryTest, EntriesTakeTheirLabelAndAction) {
    struct Case {
        const char* value;
        bool connections;
        bool taken;
        const char* label;
        const char* key_name;
        int action;
    };
    // A good key= value is stored as bare upper-case digits, 1b1b00 becoming 1B1B00; one bad digit
    // turns the whole bracketed text into a name. [connection1] is a known action just when
    // connections are allowed. The long name has 42 characters with its brackets and is cut to 33,
    // which loses the closing one.
    const Case cases[] = {
        {"Go,[key=1b1b00]", false, true, "Go", "1B1B00", MNEMONIC_KEY},
        {"Go,[key=1b1b0g]", false, true, "Go", "[key=1b1b0g]", KEY_ACTION_NAMED},
        {"Enter,[enter]", false, true, "Enter", "[enter]", MNEMONIC_ENTER},
        {"Seventh,[pf1]", false, true, "Seven", "[pf1]", MNEMONIC_PF1},  // cut to five
        {",[hide]", false, true, " ", "[hide]", MNEMONIC_HIDE},
        {",[disabled]", false, true, " ", "[disabled]", MNEMONIC_DISABLED},
        {",[pf1]", false, false},  // a button without a label is only hidden or disabled
        {"C1,[connection1]", true, true, "C1", "[connection1]", MNEMONIC_CONNECTION1},
        {"C1,[connection1]", false, true, "C1", "[connection1]", KEY_ACTION_NAMED},
        {"Hi,[hello]", false, true, "Hi", "[hello]", KEY_ACTION_NAMED},
        {"Hi,[pf1],x", false, true, "Hi", "[pf1],x", KEY_ACTION_NAMED},
        {"Long,[0123456789012345678901234567890123456789]", false, true, "Long",
         "[01234567890123456789012345678901", KEY_ACTION_NAMED},  // 33 characters
        {"NoComma", false, false},
        {"Go,", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Starts from a default row, whose set is 0, so that a refused value can be seen to leave
        // the mark alone.
        KeyButton row = Key_Buttons_Defaults()[2];
        // 64 is an upper limit here: the longest value has 47 characters and ends at its
        // terminator first.
        ASSERT_EQ(Key_Buttons_Parse_Entry(c.value, 64, c.connections, &row), c.taken);
        if (!c.taken) {
            EXPECT_EQ(row.set, 0);
            continue;
        }
        EXPECT_STREQ(row.label, c.label);
        EXPECT_STREQ(row.key_name, c.key_name);
        EXPECT_EQ(row.action, c.action);
        EXPECT_EQ(row.set, 1);
    }
    // The value is read within its length.
    KeyButton row;
    // Eleven characters with no terminator, and a length of 10 that stops before the X. Reading
    // one character too far would give [enter]X, which is no known action.
    const char unterminated[] = {'G', 'o', ',', '[', 'e', 'n', 't', 'e', 'r', ']', 'X'};
    ASSERT_TRUE(Key_Buttons_Parse_Entry(unterminated, 10, false, &row));
    EXPECT_STREQ(row.key_name, "[enter]");
}

// A font size is pulled to the nearest bound, 20 to 12 and 3 to 6, while an empty one gives 9. The
// set mark tells whether a button differs from its default, not whether the file names it.
TEST_F(KeyButtonsFileTest, TheFileSetsButtonsAndTheFontSizeWithinItsBounds) {
    struct Case {
        const char* font;
        int size;
    };
    for (const Case& c : {Case{"20", 12}, Case{"3", 6}, Case{"10", 10}, Case{"", 9}}) {
        int font_size = 0;
        const KeyButtonTable table =
            Load(std::string("[display]\r\nfont_size=") + c.font +
                     "\r\n[defaults]\r\nbutton1=,[hide]\r\nbutton2=Go,[key=1b1b00]\r\n"
                     "button3=F12,[pf12]\r\nbuttonF=Bye,[exit_client]\r\nbuttonG=X,[pf1]\r\n",
                 &font_size);
        EXPECT_EQ(font_size, c.size) << c.font;
        EXPECT_EQ(table[1].set, 1);
        EXPECT_EQ(table[1].action, MNEMONIC_HIDE);
        EXPECT_STREQ(table[2].key_name, "1B1B00");
        EXPECT_EQ(table[3].set, 0);  // the same as its default
        EXPECT_EQ(table[4].set, 0);
        // Button 4 is not in the file and keeps its default; the buttonG line has not spilled into
        // it.
        EXPECT_STREQ(table[4].key_name, "[pf13]");
        EXPECT_EQ(table[4].control, 1077);
        // The last character of the ini name is a hexadecimal digit, so buttonF is row 15.
        EXPECT_EQ(table[15].action, MNEMONIC_EXIT_CLIENT);
    }
}

// The example that ships in docs/: every button it names is taken as written, none is
// skipped or left at its default, and its font size is in bounds.
TEST_F(KeyButtonsFileTest, TheShippedExampleLoads) {
    std::ifstream in(QV_DOCS_DIR "/extkeys.ini", std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::string example((std::istreambuf_iterator<char>(in)), {});
    int font_size = 0;
    const KeyButtonTable table = Load(example, &font_size);
    EXPECT_EQ(font_size, 10);
    // The log is printed on failure, as it holds the line that was skipped.
    EXPECT_FALSE(Logged("skipped")) << Log();
    int named = 0;
    std::istringstream lines(example);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("button", 0) != 0) continue;
        ++named;
        const std::string key = line.substr(0, line.find('='));
        for (int n = 1; n <= KEY_BUTTON_COUNT; ++n) {
            // Rows are counted from 1 to match the button numbers. The name is compared with
            // ini_key, since the suffix is hexadecimal and not the decimal n.
            const KeyButton& row = table[static_cast<size_t>(n)];
            if (key == row.ini_key) {
                // A set of 1 also means that the example's value differs from the default, so an
                // example line repeating a default would fail here.
                EXPECT_EQ(row.set, 1) << line;
            }
        }
    }
    EXPECT_EQ(named, KEY_BUTTON_COUNT);
    EXPECT_STREQ(table[4].key_name, "1B1B00");
    EXPECT_EQ(table[4].action, MNEMONIC_KEY);
    EXPECT_EQ(table[10].action, MNEMONIC_SWITCH_FONT);
    EXPECT_EQ(table[14].action, MNEMONIC_HIDE);
}

// The file is optional: its absence is noted, not reported as an error.
TEST_F(KeyButtonsFileTest, AMissingFileLeavesTheDefaultsAndIsNoError) {
    KeyButtonTable table;
    int font_size = 0;
    // A result of 1 reports the missing file, yet the table and the font size are filled in all
    // the same, so a caller can go on with them.
    EXPECT_EQ(Key_Buttons_Load(&table, &font_size), 1);
    EXPECT_EQ(font_size, KEY_BUTTON_FONT_DEFAULT);
    EXPECT_TRUE(Logged(":[i] file not found=[extkeys.ini]")) << Log();
    EXPECT_FALSE(Logged(":[e]")) << Log();
    for (int n = 1; n <= KEY_BUTTON_COUNT; ++n) {
        EXPECT_EQ(table[static_cast<size_t>(n)].set, 0);
        // The defaults run on from one function key to the next: button 3 gives MNEMONIC_PF1 + 11,
        // the [pf12] that the bounds test relies on, and button 4 gives the [pf13] that follows.
        EXPECT_EQ(table[static_cast<size_t>(n)].action, MNEMONIC_PF1 + 8 + n);
    }
}

}  // namespace
