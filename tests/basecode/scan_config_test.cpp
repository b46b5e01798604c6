// Configuration by scanning: which scans are taken, the setting records with their checks and
// log lines, the immediate changes, secrets, demo mode, and the mnemonic commands by state.
#include "basecode/scan_config.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/engine_link.h"
#include "basecode/engine_state.h"
#include "basecode/mnemonic_codes.h"
#include "basecode/mnemonic_link.h"
#include "basecode/password_hash.h"
#include "basecode/session_identity.h"
#include "basecode/settings_table.h"
#include "support/fresh_mailboxes.h"
#include "support/logged_test.h"

namespace {

// Stands in for the code that carries out mnemonics and keeps each call in order, so a test can
// see which commands got through and with what text. A null key text is kept as an empty string,
// since std::string must not be built from null.
class RecordingMnemonics final : public MnemonicLink {
  public:
    int Execute(int code, const char* key_text) override {
        executed.emplace_back(code, key_text != nullptr ? key_text : "");
        return 0;
    }
    std::vector<std::pair<int, std::string>> executed;
};

// The engine's answer to whether a host menu shows.
class MenuLink final : public EngineLink {
  public:
    bool Host_Menu_Active() override { return showing; }
    // Starts false, so commands scanned in a session are not held back by a menu unless a test
    // asks for it.
    bool showing = false;
};

class ScanConfigTest : public LoggedIniTest {
  protected:
    // The file has to be written before Config_Load_All, which puts port 3006 in memory for the
    // tests to compare with. The session state is the usual starting point: mnemonics run in it,
    // while host changes wait.
    void SetUp() override {
        LoggedIniTest::SetUp();
        home_.Write_File("quorvant.ini", "[defaults]\r\nhost_port=3006\r\ndevice_name=DOCK\r\n");
        ASSERT_EQ(Config_Load_All(0), 0);
        Set_Mnemonic_Link(&mnemonics_);
        Set_Engine_Link(&menu_);
        Client_Set_State(CLIENT_SESSION);
    }
    // State, demo mode and links are global and outlast a test. The links point at members of this
    // fixture, so they are taken back before those members are destroyed.
    void TearDown() override {
        Set_Demo_Mode(0);
        Client_Set_State(CLIENT_IDLE);
        Client_Set_Connected(false);
        Set_Mnemonic_Link(nullptr);
        Set_Engine_Link(nullptr);
        LoggedIniTest::TearDown();
    }
    // Exactly the scan's bytes, nothing after them, so a read past the end is caught.
    static int Scan(const std::string& scan) {
        // A std::string would have a NUL after its last character; the vector has none. For an
        // empty scan, data() may be null with a size of 0.
        const std::vector<char> bytes(scan.begin(), scan.end());
        return Scan_To_Config(bytes.data(), bytes.size());
    }
    // Reads the file afresh on each call, so a check sees what has been saved up to that moment.
    std::string Ini() const { return home_.Read_File("quorvant.ini"); }
    bool In_Ini(const std::string& text) const { return Ini().find(text) != std::string::npos; }

    FreshMailboxes mailboxes_;
    RecordingMnemonics mnemonics_;
    MenuLink menu_;
};

// A result of 1 means the scan was used up here, even if its records are refused; 0 means it goes
// on as an ordinary scan. Both the first and the last character must be the intercept character.
TEST_F(ScanConfigTest, OnlyAScanFramedByTheInterceptCharacterIsTaken) {
    struct Case {
        std::string scan;
        int taken;
    };
    // The limit counts the two framing characters. With Scan_Config_Max_Chars - 2 inside, the scan
    // is exactly at the limit and taken; one more 'x' puts it over.
    const std::string long_inner(Scan_Config_Max_Chars - 2, 'x');
    const Case cases[] = {
        {"!Chost_port=3007", 0},      {"Chost_port=3007!", 0}, {"#Chost_port=3007#", 0}, {"", 0},
        {"!" + long_inner + "x!", 0},  // one character over the limit
        {"!" + long_inner + "!", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scan.substr(0, 20));
        EXPECT_EQ(Scan(c.scan), c.taken);
    }
    EXPECT_TRUE(In_Ini("host_port=3006\r\n")) << "no scan that went on saved anything";
}

// A 'C' record names its setting and a 'D' record gives the row number, so D002 and host_port
// reach the same row. The value is checked first, and a refused one is logged as a data error
// while the file keeps what it had.
TEST_F(ScanConfigTest, SettingRecordsAreCheckedBeforeTheyAreSavedAndLogged) {
    struct Case {
        std::string scan;
        std::string line;     // logged
        std::string in_file;  // quorvant.ini holds it afterwards
    };
    // The cases share one file and build on each other: after D002 saves 3008, the refused ports
    // that follow must still find 3008 there. In the NUL case the length 20 is given because a
    // plain literal would end at the NUL; the log shows such control characters as '?'.
    const Case cases[] = {
        {"!Chost_port=3007!", "Setting Saved host_port=3007\r\n", "host_port=3007\r\n"},
        {"!D002=3008!", "Setting Saved host_port=3008\r\n", "host_port=3008\r\n"},
        {"!Chost_port=65536!", "Setting Data Error host_port=65536\r\n", "host_port=3008\r\n"},
        {"!Chost_port=+1!", "Setting Data Error host_port=+1\r\n", "host_port=3008\r\n"},
        {"!Chost_port!", "Setting Data Error host_port=\r\n", "host_port=3008\r\n"},
        {"!Cprn_rf_mac=0123456789A!", "Setting Data Error prn_rf_mac=0123456789A\r\n",
         "device_name=DOCK\r\n"},
        {"!Cprn_rf_mac=0123456789AG!", "Setting Data Error prn_rf_mac=0123456789AG\r\n",
         "device_name=DOCK\r\n"},
        {"!Cprn_rf_mac=0123456789ab!", "Setting Saved prn_rf_mac=0123456789ab\r\n",
         "prn_rf_mac=0123456789ab\r\n"},
        {"!Cprinter_type=9!", "Setting Data Error printer_type=9\r\n", "device_name=DOCK\r\n"},
        {"!Cprinter_type=8!", "Setting Saved printer_type=8\r\n", "printer_type=8\r\n"},
        {"!Cconfig_updated=2024010112000!", "Setting Data Error config_updated=2024010112000\r\n",
         "device_name=DOCK\r\n"},
        {"!Cconfig_updated=20240101120000!", "Setting Saved config_updated=20240101120000\r\n",
         "config_updated=20240101120000\r\n"},
        {"!Chost_ip=10.1.2.255!", "Setting Data Error host_ip=10.1.2.255\r\n",
         "device_name=DOCK\r\n"},
        {"!Chost_ip=server.example!", "Setting Saved host_ip=server.example\r\n",
         "host_ip=server.example\r\n"},
        {"!Cintercept_delimiter=##!", "Setting Data Error intercept_delimiter=##\r\n",
         "device_name=DOCK\r\n"},
        // A line break or a NUL would add an entry of its own or cut the value.
        {"!Cdevice_name=AB\nhost_port=1!", "Setting Data Error device_name=AB?host_port=1\r\n",
         "device_name=DOCK\r\n"},
        {std::string("!Cdevice_name=AB\0CD!", 20), "Setting Data Error device_name=AB?CD\r\n",
         "device_name=DOCK\r\n"},
        {"!Cno_such=1!", "no_such Config Not Supported\r\n", "device_name=DOCK\r\n"},
        {"!CHOST_PORT=1!", "HOST_PORT Config Not Supported\r\n", "host_port=3008\r\n"},
        {"!D294=1!", "294 Config Not Supported\r\n", "device_name=DOCK\r\n"},
        {"!D2x=1!", "2x Config Not Supported\r\n", "host_port=3008\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scan);
        EXPECT_EQ(Scan(c.scan), 1);
        EXPECT_TRUE(Logged(c.line));
        EXPECT_TRUE(In_Ini(c.in_file)) << Ini();
    }
    // Two cases try to bring this text in: the line break inside device_name and the upper-case
    // HOST_PORT, which is not a known name.
    EXPECT_FALSE(In_Ini("host_port=1")) << "a refused value never reaches the file";
    EXPECT_FALSE(In_Ini("printer_type=9"));
    // The rows in memory wait for the next load.
    EXPECT_EQ(Config_Memory(CFG_HOST_PORT).value, 3006);
}

// Records are parted by '~' and run from left to right. An unknown code or name costs only its own
// record, and since host_port is given twice, the later 3009 is what stays in the file.
TEST_F(ScanConfigTest, RecordsRunInScanOrderAndABadOneLeavesTheOthers) {
    EXPECT_EQ(Scan("!Xfoo~Chost_port=3007~~C~M[pf1]~Cno_such=1~D002=3009!"), 1);
    EXPECT_TRUE(Logged("Unknown Intercept Code=X\r\n"));
    EXPECT_TRUE(Logged("Setting Saved host_port=3007\r\n"));
    EXPECT_TRUE(Logged("no_such Config Not Supported\r\n"));
    EXPECT_TRUE(In_Ini("host_port=3009\r\n"));
    ASSERT_EQ(mnemonics_.executed.size(), 1u);
    EXPECT_EQ(mnemonics_.executed[0].first, MNEMONIC_PF1);
    // Empty records and payloads of 100 characters are passed over without a line.
    EXPECT_EQ(Scan("!Cdevice_name=" + std::string(88, 'Q') + "!"), 1);
    EXPECT_FALSE(Logged(std::string(88, 'Q')));
    EXPECT_TRUE(In_Ini("device_name=DOCK\r\n"));
}

TEST_F(ScanConfigTest, PrinterAndInterceptSettingsTakeEffectAtOnce) {
    home_.Write_File("quorvant.ini", "[defaults]\r\nprn_rf_mac=0011223344AA\r\n");
    ASSERT_EQ(Config_Load_All(0), 0);
    // Three records in one scan change the working configuration without a reload. The stored MAC
    // belongs to the printer at the old address, so it goes from the working copy and from the
    // file as well.
    EXPECT_EQ(Scan("!Cprn_rf_ip=10.1.2.3~Cprn_rf_port=6200~Cprinter_type=3!"), 1);
    const auto w = Config_Working();
    EXPECT_EQ(w->prn_rf_ip, "10.1.2.3");
    EXPECT_EQ(w->prn_rf_port, 6200);
    EXPECT_EQ(w->printer_type, 3);
    EXPECT_EQ(w->prn_rf_mac, "") << "a new printer address forgets the old printer's MAC";
    EXPECT_FALSE(In_Ini("prn_rf_mac=")) << Ini();

    // The new character counts from the next scan on; this one is still framed by '!' at both
    // ends.
    EXPECT_EQ(Scan("!Cintercept_delimiter=#!"), 1);
    EXPECT_EQ(Scan("!Chost_port=3007!"), 0) << "the old character frames nothing now";
    EXPECT_EQ(Scan("#Chost_port=3007#"), 1);
    EXPECT_TRUE(In_Ini("host_port=3007\r\n"));
}

// A host change is saved to the file in each case here. It also reaches the live connection
// settings if the client is held for the scan test and is not connected.
TEST_F(ScanConfigTest, HostChangesAtOnceOnlyWhileTheScanTestHoldsTheClient) {
    EXPECT_EQ(Scan("!Chost_port=3007~Chost_ip=10.1.2.3!"), 1);
    EXPECT_EQ(Connect_Get_Server_Port(), 3006) << "a session keeps the host it runs on";
    EXPECT_EQ(Connect_Get_Server_Text(), "0.0.0.0");

    Client_Set_State(CLIENT_HOLD_SCAN_TEST);
    EXPECT_EQ(Scan("!Chost_port=3008~Chost_ip=10.1.2.4!"), 1);
    EXPECT_EQ(Connect_Get_Server_Port(), 3008);
    EXPECT_EQ(Connect_Get_Server_Text(), "10.1.2.4");
    EXPECT_EQ(Config_Working()->host_port_text, "3008");
    EXPECT_EQ(Config_Working()->host_address, 0x0A010204u);
    EXPECT_EQ(Scan("!Chost_ip=server.example!"), 1);
    EXPECT_EQ(Config_Working()->host_address, 0u) << "a name has no address until resolved";

    // Being connected is enough to hold the change back even in the scan test state: the port in
    // use stays 3008 while 3009 goes to the file.
    Client_Set_Connected(true);
    EXPECT_EQ(Scan("!Chost_port=3009!"), 1);
    EXPECT_EQ(Connect_Get_Server_Port(), 3008);
    EXPECT_TRUE(In_Ini("host_port=3009\r\n"));
}

// The log shows asterisks whether the password is saved or refused, and the stored text is a hash
// that still accepts the scanned password.
TEST_F(ScanConfigTest, ScannedPasswordIsStoredHashedAndNeverLoggedInClear) {
    EXPECT_EQ(Scan("!Csys_pass=Scanned42!"), 1);
    EXPECT_TRUE(Logged("Setting Saved sys_pass=****\r\n"));
    char stored[256] = {};
    Config_Get_String(CFG_SYS_PASS, stored, sizeof(stored));
    EXPECT_TRUE(Password_Is_Hash(stored)) << stored;
    EXPECT_TRUE(Password_Check(stored, "Scanned42"));

    // The line break has to be found in the scanned text itself, because a hash made from it would
    // no longer show it. The refusal must not give the password away either.
    EXPECT_EQ(Scan("!Csys_pass=Sneaky\r99!"), 1);
    EXPECT_TRUE(Logged("Setting Data Error sys_pass=****\r\n"));
    EXPECT_FALSE(Logged("Scanned42"));
    EXPECT_FALSE(Logged("Sneaky"));
}

// A number or hexadecimal row takes a whole number only: the load would read the leading
// digits of anything else and keep another value than the one scanned.
TEST_F(ScanConfigTest, MalformedNumbersAreRefusedAndTheFileKept) {
    // The whole file is compared with this copy after each refusal, so a change to some other
    // entry would be noticed too.
    const std::string seed = Ini();
    // The values are near misses: a letter l or O in place of a digit, a space in front, a sign
    // with no digits. -2147483649 is one below the 32-bit range, and 123456789 has nine
    // hexadecimal digits where 32 bits hold eight.
    const std::pair<const char*, const char*> refused[] = {
        {"Cfont_size", "l2"},
        {"Cfont_size", "0x0C"},
        {"Csession_timeout", "3O"},
        {"Cconnect_timeout", "12abc"},
        {"Cconnect_timeout", "99999999999"},
        {"Cconnect_timeout", "-2147483649"},
        {"Cbeep_pitch", " 5"},
        {"Cbeep_pitch", "+"},
        {"D012", "1e3"},  // connect_timeout by number
        {"Cterminate_key", "1B1B0G"},
        {"Cterminate_key", "0x"},
        {"Cterminate_key", "123456789"},
        {"Cdebug_proto", "-1"},
    };
    for (const auto& [key, value] : refused) {
        SCOPED_TRACE(std::string(key) + "=" + value);
        EXPECT_EQ(Scan(std::string("!") + key + "=" + value + "!"), 1);
        // The first character is the record code and the rest a name or a number. The log line
        // uses the name of the row, so D012 is reported as connect_timeout.
        const char* name = Config_Row(Config_Find_Row(key[0], key + 1))->name;
        EXPECT_TRUE(Logged(std::string("Setting Data Error ") + name + "=" + value + "\r\n"));
        EXPECT_FALSE(Logged(std::string("Setting Saved ") + name));
        EXPECT_EQ(Ini(), seed);
    }

    struct Saved {
        const char* key;
        const char* value;
        int row;
        int32_t loaded;
    };
    // Negative numbers and the largest 32-bit value are accepted. Hexadecimal rows take digits
    // with or without 0x and in either case: 1b2b00 loads as 0x1B2B00.
    const Saved saved[] = {
        {"Csession_timeout", "-5", CFG_SESSION_TIMEOUT, -5},
        {"Cconnect_timeout", "2147483647", CFG_CONNECT_TIMEOUT, INT32_MAX},
        {"Cterminate_key", "0x1B1B01", CFG_TERMINATE_KEY, 0x1B1B01},
        {"Cstats_key", "1b2b00", CFG_STATS_KEY, 0x1B2B00},
    };
    for (const Saved& c : saved) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        EXPECT_EQ(Scan(std::string("!") + c.key + "=" + c.value + "!"), 1);
        EXPECT_TRUE(Logged(std::string("Setting Saved ") + (c.key + 1) + "=" + c.value + "\r\n"));
        // A saved scan changes the file, not the row in memory, so the load must come before the
        // comparison.
        ASSERT_EQ(Config_Load_All(0), 0);
        EXPECT_EQ(Config_Memory(c.row).value, c.loaded);
    }
}

// Whatever a scan saves in a text row, the next load reads back whole; what no ini text can
// carry is refused and leaves the file as it was.
TEST_F(ScanConfigTest, SavedTextReadsBackWholeAfterTheNextLoad) {
    struct Case {
        const char* value;
        bool saved;  // in device_name; intercept_delimiter takes only one character
    };
    const Case cases[] = {
        {"RF#12", false}, {"a;b", false},  {"\"", true},    {" ", true},          {" x", true},
        {"x ", true},     {"\"q\"", true}, {"plain", true}, {"with space", true},
    };
    const std::string seed = "[defaults]\r\ndevice_name=DOCK\r\n";
    // For device_name the table says which values must be saved. For intercept_delimiter the test
    // goes by whether the file changed, and then asks for the matching log line and the same text
    // after the load.
    for (const int row : {CFG_DEVICE_NAME, CFG_INTERCEPT_DELIMITER}) {
        const std::string name = Config_Row(row)->name;
        for (const Case& c : cases) {
            const std::string value = c.value;
            SCOPED_TRACE(name + "=[" + value + "]");
            home_.Write_File("quorvant.ini", seed);
            // An earlier pass may have made another character the delimiter. The seed has no entry
            // for it, so without this reset the next scan, framed by '!', might not be taken.
            Config_Reset_Memory();
            ASSERT_EQ(Config_Load_All(0), 0);
            EXPECT_EQ(Scan("!C" + name + "=" + value + "!"), 1);
            const bool saved = Ini() != seed;
            if (row == CFG_DEVICE_NAME) {
                EXPECT_EQ(saved, c.saved);
            }
            EXPECT_TRUE(Logged((saved ? "Setting Saved " : "Setting Data Error ") + name + "=" +
                               value + "\r\n"));
            // Clearing memory first makes sure that the text compared below was read from the
            // file.
            Config_Reset_Memory();
            ASSERT_EQ(Config_Load_All(0), 0);
            if (saved) {
                EXPECT_EQ(Config_Memory(row).text, value) << Ini();
            }
        }
    }
    // The scan-to-configure character survives the load, so later scans are still taken.
    home_.Write_File("quorvant.ini", seed);
    ASSERT_EQ(Config_Load_All(0), 0);
    // A single space is a valid delimiter and has to come through the file unharmed, although it
    // is the whole value.
    EXPECT_EQ(Scan("!Cintercept_delimiter= !"), 1);
    ASSERT_EQ(Config_Load_All(0), 0);
    EXPECT_EQ(Scan(" Chost_port=3007 "), 1);
    EXPECT_TRUE(In_Ini("host_port=3007\r\n"));
}

// quorvant.ini reads font_size as decimal and session.ini like C's %i: both get the decimal
// number the load takes from the scan; an empty value leaves both at the default.
TEST_F(ScanConfigTest, ScannedFontSizeIsTheSameNumberInBothFiles) {
    // "012" shows why the text cannot simply be copied: %i takes a leading zero as octal and would
    // read 10, while the decimal reading gives 12. The empty value falls back to 11.
    const std::pair<const char*, int> cases[] = {{"14", 14}, {"012", 12}, {"", 11}};
    for (const auto& [text, number] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Scan(std::string("!Cfont_size=") + text + "!"), 1);
        Config_Reset_Memory();
        ASSERT_EQ(Config_Load_All(0), 0);
        EXPECT_EQ(Config_Memory(CFG_FONT_SIZE).value, number);
        EXPECT_EQ(Session_Ini_Get_Int(SESSION_ROW_FONT_SIZE), number);
    }
}

// The refusal covers the scan as a whole: neither the setting nor the command in it runs, yet the
// result is 1, so the text does not go on as ordinary data.
TEST_F(ScanConfigTest, DemoModeRefusesEveryConfigurationScan) {
    ASSERT_EQ(Set_Demo_Mode(1), 0);
    EXPECT_EQ(Scan("!Chost_port=3007~M[pf1]!"), 1);
    EXPECT_TRUE(Logged("Scan-To-Config/Command not allowed while in Demo Mode\r\n"));
    EXPECT_FALSE(Logged("Setting Saved"));
    EXPECT_TRUE(mnemonics_.executed.empty());
    EXPECT_EQ(Scan("plain scan"), 0) << "other scans still go on";
}

TEST_F(ScanConfigTest, MnemonicCommandsRunOnlyWhereTheClientStateAllows) {
    struct Case {
        int state;
        bool menu_showing;
        const char* text;
        int executed;  // 0: nothing carried out
    };
    // In a session a showing host menu blocks the command, and offline [restart] is refused too.
    // While the client is held for the scan test, [pf1] and [coldboot] are refused but the
    // restart, identity and default settings commands listed here run.
    const Case cases[] = {
        {CLIENT_SESSION, false, "[pf1]", MNEMONIC_PF1},
        {CLIENT_SESSION, false, "[key=41410C]", MNEMONIC_KEY},
        {CLIENT_SESSION, true, "[pf1]", 0},
        {CLIENT_OFFLINE, false, "[restart]", 0},
        {CLIENT_HOLD_SCAN_TEST, false, "[pf1]", 0},
        {CLIENT_HOLD_SCAN_TEST, false, "[restart]", MNEMONIC_RESTART},
        {CLIENT_HOLD_SCAN_TEST, false, "[reboot]", MNEMONIC_REBOOT},
        {CLIENT_HOLD_SCAN_TEST, false, "[reset_uid]", MNEMONIC_RESET_UID},
        {CLIENT_HOLD_SCAN_TEST, false, "[random_uid]", MNEMONIC_RANDOM_UID},
        {CLIENT_HOLD_SCAN_TEST, false, "[default_settings]", MNEMONIC_DEFAULT_SETTINGS},
        {CLIENT_HOLD_SCAN_TEST, false, "[coldboot]", 0},
        {CLIENT_SESSION, false, "pf1", 0},
        {CLIENT_SESSION, false, "[pf1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The recorder keeps its calls from one case to the next, so it is emptied before each
        // scan to make the count below belong to this case.
        mnemonics_.executed.clear();
        Client_Set_State(c.state);
        menu_.showing = c.menu_showing;
        // A command that is refused or misspelt still uses up the scan, so the result is 1 in each
        // case.
        EXPECT_EQ(Scan(std::string("!M") + c.text + "!"), 1);
        if (c.executed == 0) {
            EXPECT_TRUE(mnemonics_.executed.empty());
        } else {
            ASSERT_EQ(mnemonics_.executed.size(), 1u);
            EXPECT_EQ(mnemonics_.executed[0].first, c.executed);
            // The text is handed on whole, brackets included, because the code for the key form
            // does not say which key was meant.
            EXPECT_EQ(mnemonics_.executed[0].second, c.text);
        }
    }
    Client_Set_State(CLIENT_SESSION);
    // The length is passed separately and counts the brackets: "[nosuch]" is 8 characters.
    EXPECT_EQ(Scan_Mnemonic("[nosuch]", 8), 1);
    EXPECT_TRUE(Logged("[nosuch] Mnemonic Not Supported\r\n"));
    // The 7 bytes are the five of [pf1], the NUL and one more bracket, so the name passed in is
    // longer than a C string function would see.
    EXPECT_EQ(Scan_Mnemonic("[pf1]\0]", 7), 1) << "a NUL never shortens the name";
}

}  // namespace
