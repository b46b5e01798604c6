// What the configuration pages check, without a window: addresses, ports, the grid's cells and
// the choice tables.
#include <gtest/gtest.h>

#include "dialogs/config_rules.h"

#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/password_hash.h"
#include "basecode/unicode.h"
#include "display/screen_output.h"
#include "platform/file_layer.h"
#include "support/fake_screen.h"

namespace {

// Text made only of digits and dots is judged as an IPv4 address and gets no second chance as a
// host name, so "10.0.0" is refused while "db-01.example" passes.
TEST(ConfigRulesTest, ServerAddressesAndNames) {
    struct Case {
        const char* text;
        bool valid;
    };
    // A numeric address needs four parts of at most 255, and a last part of 0 or 255 is refused.
    // Length counts as well as value: "0001" is refused although it equals 1, while the
    // three-digit "010" passes.
    for (const Case& c :
         {Case{"myhost", true}, Case{"db-01.example", true}, Case{"10.0.0.1", true},
          Case{"10.0.0.0", false}, Case{"10.0.0.255", false}, Case{"255.255.255.255", false},
          Case{"10.0.0", false}, Case{"10.0.0.1.2", false}, Case{"10.0.256.1", false},
          Case{"10.0.0.0001", false}, Case{"10..0.1", false}, Case{"0.0.0.0", false},
          Case{"10.0.0.010", true}, Case{"", false}}) {
        EXPECT_EQ(Host_Address_Valid(c.text), c.valid) << c.text;
    }
}

TEST(ConfigRulesTest, PortsAreWholeNumbersOneTo65535) {
    EXPECT_TRUE(Host_Port_Valid("1"));
    EXPECT_TRUE(Host_Port_Valid("65535"));
    // The whole text has to be digits. Nothing is trimmed or read up to the first bad character,
    // so "3006 " fails because of its trailing space.
    for (const char* bad : {"0", "65536", "70000", "", "30a6", "-1", "3006 "})
        EXPECT_FALSE(Host_Port_Valid(bad)) << bad;
}

TEST(ConfigRulesTest, ARefusedCellSaysWhatItBecomesAndWhatTheUserIsTold) {
    struct Case {
        int column;
        const char* text;
        bool valid;
        const char* replacement;  // null: the cell keeps its text
        const char* caption;      // null: no box
    };
    // A refused number is replaced by a default, such as 80 for a column count of 9, while refused
    // text stays in the cell for the user to correct. An empty name is the quiet case: invalid,
    // but with neither a replacement nor a box.
    const Case cases[] = {
        {CONN_COL_NAME, "Dock", true, nullptr, nullptr},
        {CONN_COL_NAME, "", false, nullptr, nullptr},
        {CONN_COL_SERVER, "10.0.0.0", false, nullptr, "Invalid Server IP/Name"},
        {CONN_COL_SERVER, "yard", true, nullptr, nullptr},
        {CONN_COL_PORT, "70000", false, "3006", "Invalid Server Port"},
        {CONN_COL_COLS, "9", false, "80", "Invalid Screen Cols Value"},
        {CONN_COL_COLS, "132", true, nullptr, nullptr},
        {CONN_COL_ROWS, "29", false, "25", "Invalid Screen Rows Value"},
        {CONN_COL_ROWS, "5", true, nullptr, nullptr},
        {CONN_COL_HOTKEY, "[key=1B1B00]", true, nullptr, nullptr},
        {CONN_COL_HOTKEY, "key=1B", false, nullptr, "Invalid Hotkey format"},
        {CONN_COL_GRAMMAR, "abc.xml", true, nullptr, nullptr},
        {CONN_COL_GRAMMAR, "abc.XML", false, nullptr, "Invalid Grammar File format"},
        {CONN_COL_DEVICE_ID, "", true, nullptr, nullptr},
        {CONN_COL_DEVICE_ID, "D1~server=10.6.6.6", false, nullptr, "Invalid Character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in column " + std::to_string(c.column));
        const CellCheck check = Connection_Cell_Check(c.column, c.text);
        EXPECT_EQ(check.valid, c.valid);
        EXPECT_EQ(check.has_replacement, c.replacement != nullptr);
        if (c.replacement != nullptr) {
            EXPECT_EQ(check.replacement, c.replacement);
        }
        // A check that shows no box leaves the caption empty, so a null in the table is compared
        // as "".
        EXPECT_EQ(check.box_caption, c.caption != nullptr ? c.caption : "");
    }
    EXPECT_EQ(Connection_Cell_Check(CONN_COL_COLS, "9").box_text,
              "Change # of Cols\r\nValid Range (10-132)");
    EXPECT_EQ(Connection_Cell_Check(CONN_COL_ROWS, "29").log_line, "config error: rows=29\n");
    EXPECT_EQ(Connection_Cell_Check(CONN_COL_HOTKEY, "x").log_line, "config error: hotkey=x\n");
}

TEST(ConfigRulesTest, ChoiceTablesAndSizes) {
    EXPECT_EQ(Choice_Value(Connect_Choices(), "always"), 2);
    // Yes and No fill rows 0 and 1, so 2 lies past the end here, whereas the 2 for "always" above
    // is a real match. A caller has to compare the result with the row count before using it as an
    // index.
    EXPECT_EQ(Choice_Value(Yes_No_Choices(), "maybe"), 2) << "no match gives the row count";
    EXPECT_STREQ(Choice_Text(Scanner_Type_Choices(), 4), "HHP/WELCH");
    EXPECT_STREQ(Choice_Text(Lock_Down_Choices(), 7), "None");
    EXPECT_EQ(Get_Scroll_Bars_Mode("Enabled"), 2);
    EXPECT_EQ(Get_Scroll_Bars_Mode("partial"), 3);
    EXPECT_EQ(Unfixed_Result_Columns(79), 80);
    EXPECT_EQ(Unfixed_Result_Columns(132), 132);
    EXPECT_TRUE(Wedge_Delimiter_Valid(u"^"));
    EXPECT_FALSE(Wedge_Delimiter_Valid(u"\t"));
    EXPECT_FALSE(Wedge_Delimiter_Valid(u"\u00e9"));
}

// The password check over settings the server pushed or the sheet wrote.
class PasswordEntryTest : public FakeScreenTest {
  protected:
    void SetUp() override {
        FakeScreenTest::SetUp();
        Ini_Bind_Buffer();
        home_.Write_File("quorvant.ini", "[defaults]\r\n");
    }
    // The character map outlives a single test, so it has to be reloaded while the empty file
    // still exists. The base fixture goes last because home_ is used until then.
    void TearDown() override {
        // An empty file puts the built-in map back for the tests after this one.
        home_.Write_File("locale.ini", "");
        Locale_Load();
        Platform_File_Delete(home_.Path("locale.ini"));
        FakeScreenTest::TearDown();
    }
    // The server's record 029 (sys_pass) with exactly these bytes, then the settings loaded.
    void Push_Password(const std::string& bytes) {
        // A record is a three-digit number, the value and a closing tilde; the seven bytes of
        // "Stra\xDFe1" make an eleven-byte record.
        const std::string record = "029" + bytes + "~";
        std::vector<char> data(record.begin(), record.end());
        // A failed ASSERT here leaves only this helper, so the calling test carries on to its own
        // checks.
        ASSERT_EQ(Config_Apply_Host_Settings(1, data.data(), static_cast<int>(data.size()), true,
                                             Display_Text_Screen()),
                  0);
        Config_Reset();
        ASSERT_EQ(Config_Load_All(0), 0);
        // Only a hash is kept, so the stored password cannot be converted to Unicode for
        // comparison; the typed entry has to be turned into bytes that give the same hash.
        ASSERT_TRUE(Password_Is_Hash(Config_Working()->sys_pass));
    }
};

TEST_F(PasswordEntryTest, APushedPasswordIsTypedAsTheHostShowsIt) {
    // The literal is split because a hex escape takes every hex digit after it, and "e1" would be
    // read as part of \xDF.
    Push_Password(
        "Stra\xDF"
        "e1");
    EXPECT_TRUE(Security_Check_Entry(u"Stra\u00DFe1"));
    // Matching is exact: neither the "ss" spelling of sharp s nor a change of case gets in.
    for (const char16_t* wrong : {u"Strasse1", u"stra\u00DFe1"})
        EXPECT_FALSE(Security_Check_Entry(wrong));

    // A Polish site: byte B3 is l-stroke, so the character that byte shows is what gets in,
    // and the one it numbers (U+00B3) does not.
    home_.Write_File("locale.ini", "B3=0142\n");
    // The new map has to be loaded before the entry is checked, since it decides which byte a
    // typed l-stroke becomes.
    ASSERT_EQ(Locale_Load(), 0);
    Push_Password("Bia\xB3ka");
    EXPECT_TRUE(Security_Check_Entry(u"Bia\u0142ka"));
    EXPECT_FALSE(Security_Check_Entry(u"Bia\u00B3ka"));
}

TEST_F(PasswordEntryTest, APasswordSetFromTheSheetStillChecksAsUtf8) {
    // Sharp s is the single byte DF in a pushed password but C3 9F here, so one typed entry has to
    // be accepted against a hash of either form.
    const struct {
        const char* stored;  // UTF-8, as the sheet keeps what is typed
        std::u16string entry;
    } cases[] = {
        {"Stra\xC3\x9F"
         "e1",
         u"Stra\u00DFe1"},
        // No host byte holds L-stroke: only the UTF-8 form is there to match.
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         u"\u0141\u00F3d\u017A"},
    };
    for (const auto& c : cases) {
        // Each pass rewrites the whole settings file, so no password from the case before remains
        // to match.
        home_.Write_File("quorvant.ini",
                         std::string("[defaults]\r\nsys_pass=") + Password_Hash(c.stored) + "\r\n");
        Config_Reset();
        ASSERT_EQ(Config_Load_All(0), 0);
        EXPECT_TRUE(Security_Check_Entry(c.entry)) << c.stored;
    }
}

}  // namespace
