/*
 * Checks the settings tables and the typed access to the ini files behind them. A row index picks
 * a name, type, default and slot; a getter looks in the file and falls back on the row's value in
 * memory; a setter writes the file and reports whether that worked. The fixture supplies home_,
 * which holds the ini files, and Logged, which searches the log. Rows in memory are shared state
 * apart from the files, so the tests treat a file write and a memory write as two different
 * things. Refused row numbers must leave a log line and leave the files alone.
 */
#include "basecode/settings_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/password_hash.h"
#include "basecode/screen_geometry.h"
#include "support/logged_test.h"

namespace {

// Adds nothing to its base; it only gives these tests their own suite name, while home_ and Logged
// are inherited.
class SettingsTest : public LoggedIniTest {};

// ---- The main table ----

TEST_F(SettingsTest, RowsKeepTheirNamesNumbersAndDefaults) {
    struct Case {
        int row;
        const char* name;
        int number;
        int type;
        int slot;
    };
    // A sample from the whole index range, with all three typed kinds and slots 1, 2 and 3.
    // Several rows carry number 0, so a number alone does not identify every row.
    const Case cases[] = {
        {0, "NONE", 0, SETTING_NONE, 1},
        {1, "host_ip", 1, SETTING_TEXT, 1},
        {2, "host_port", 2, SETTING_INT, 1},
        {4, "demo_server", 0, SETTING_TEXT, 1},
        {8, "arp_port", 161, SETTING_INT, 1},
        {20, "preferred_host_entry", 293, SETTING_TEXT, 1},
        {23, "sys_pass", 29, SETTING_TEXT, 1},
        {54, "terminate_key", 37, SETTING_HEX, 1},
        {62, "shortcut_keys", 118, SETTING_INT, 1},
        {86, "ip_router", 0, SETTING_TEXT, 2},
        {111, "use_virtualstore", 231, SETTING_INT, 1},
        {150, "intercept_delimiter", 157, SETTING_TEXT, 1},
        {163, "connection_index", 214, SETTING_INT, 1},
        {193, "echo_size", 0, SETTING_INT, 3},
        {199, "echo_alarm", 0, SETTING_INT, 3},
        {200, "config_updated", 0, SETTING_TEXT, 1},
        {208, "server_index", 120, SETTING_INT, 1},
        {243, "field_border_width", 0, SETTING_HEX, 1},
        {253, "zu_agent_https", 275, SETTING_INT, 1},
        {254, "config_access_code", 0, SETTING_TEXT, 1},
        {255, "ext_keys_mnemonics", 0, SETTING_INT, 1},
    };
    for (const Case& c : cases) {
        const SettingRow* row = Config_Row(c.row);
        // Stops the test here, because the checks below dereference the row.
        ASSERT_NE(row, nullptr) << c.row;
        EXPECT_STREQ(row->name, c.name) << c.row;
        EXPECT_EQ(row->number, c.number) << c.name;
        EXPECT_EQ(row->type, c.type) << c.name;
        EXPECT_EQ(row->slot, c.slot) << c.name;
    }
    // The row count is the first index past the end. Row 0 still exists, as the NONE entry in the
    // sample shows, so the null results begin at -1 and at the count.
    EXPECT_EQ(Config_Row(Config_Row_Count), nullptr);
    EXPECT_EQ(Config_Row(-1), nullptr);

    EXPECT_EQ(Config_Default_Int(CFG_HOST_PORT), 3006);
    EXPECT_EQ(Config_Default_Int(CFG_TERMINATE_KEY), 0x1B1B00);
    EXPECT_EQ(Config_Default_Int(CFG_OOR_RSSI_THRESHOLD), -90);
    EXPECT_EQ(Config_Default_Int(CFG_ZU_AGENT_TIMEOUT), 5000);
    EXPECT_STREQ(Config_Row(CFG_SYS_PASS)->default_text, "qzx");
    EXPECT_STREQ(Config_Row(CFG_DEMO_SERVER)->default_text, Demo_Server_Host);
    EXPECT_STREQ(Config_Row(CFG_SCREEN_FONT)->default_text,
                 "-15,0,0,0,400,0,0,0,1,3,2,1,49,Andale Mono,0");
    EXPECT_STREQ(Config_Row(CFG_DEVICE_NAME)->default_text, "");
}

TEST_F(SettingsTest, EveryRowIsNamedAndNumberedOnce) {
    // Sets catch duplicates: insert reports false in its second member when the name or number was
    // already there.
    std::set<std::string> names;
    std::set<int> numbers;
    int text_rows = 0;
    int hex_rows = 0;
    // Starts at 1 because row 0 has the type SETTING_NONE and would fail the checks on type and
    // lookup.
    for (int n = 1; n < Config_Row_Count; ++n) {
        const SettingRow* row = Config_Row(n);
        SCOPED_TRACE(n);
        ASSERT_NE(row->name, nullptr);
        EXPECT_TRUE(names.insert(row->name).second) << row->name;
        // Number 0 is shared by the rows that have no number, so it is left out of the uniqueness
        // check and of the lookup by number.
        if (row->number != 0) {
            EXPECT_TRUE(numbers.insert(row->number).second) << row->number;
            EXPECT_LE(row->number, Config_Max_Number);
            // Row to number to row has to come back to the same index, which needs the numbers to
            // be unique. The name lookup below makes the same round trip for all rows, numbered or
            // not.
            EXPECT_EQ(Config_Find_Row('D', std::to_string(row->number).c_str()), n);
        }
        EXPECT_EQ(Config_Find_Row('C', row->name), n);
        EXPECT_EQ(Config_Check_Row(n), 0);
        EXPECT_NE(row->type, SETTING_NONE);
        // The two sides must agree both ways: a text row needs a default text, even an empty one,
        // and a numeric row must have none.
        EXPECT_EQ(row->type == SETTING_TEXT, row->default_text != nullptr);
        text_rows += row->type == SETTING_TEXT;
        hex_rows += row->type == SETTING_HEX;
    }
    // Rows 1 to 255 give 255 different names, so this also fixes the row count at 256. A row added
    // or retyped has to change these totals.
    EXPECT_EQ(names.size(), 255u);
    EXPECT_EQ(text_rows, 37);
    EXPECT_EQ(hex_rows, 35);
}

TEST_F(SettingsTest, FindRowByNameOrNumber) {
    // 'D' looks up by decimal number and 'C' by name. Leading zeros are accepted, so "002" finds
    // number 2, but "000" finds nothing although many rows store 0.
    EXPECT_EQ(Config_Find_Row('D', "214"), CFG_CONNECTION_INDEX);
    EXPECT_EQ(Config_Find_Row('D', "002"), CFG_HOST_PORT);
    EXPECT_EQ(Config_Find_Row('D', "000"), Config_Not_Found);
    EXPECT_EQ(Config_Find_Row('D', "294"), Config_Not_Found);
    EXPECT_EQ(Config_Find_Row('D', "6"), Config_Not_Found);  // a number no row carries
    // Names match by exact case, and row 0 cannot be found by its name even though Config_Row
    // returns it.
    EXPECT_EQ(Config_Find_Row('C', "Host_IP"), Config_Not_Found);
    EXPECT_EQ(Config_Find_Row('C', "NONE"), Config_Not_Found);
    EXPECT_EQ(Config_Find_Row('X', "host_ip"), Config_Not_Found);
    EXPECT_EQ(Config_Find_Row('C', nullptr), Config_Not_Found);
}

// Stands in for the real display with a fixed 800 by 600 screen, so the expected rows and columns
// can be worked out by hand.
class FixedScreen final : public ScreenMetricsProvider {
  public:
    ScreenMetrics Primary_Screen() override { return {800, 600}; }
};

TEST_F(SettingsTest, ScreenSizeRowsFollowTheScreen) {
    FixedScreen screen;
    // The provider goes in before the memory rows are reset, so that the reset rows and the
    // geometry defaults come from the same screen.
    Screen_Geometry_Init(&screen);
    Config_Reset_Memory();
    const ScreenGeometryDefaults g = Screen_Geometry_Defaults();
    EXPECT_EQ(Config_Default_Int(CFG_SCREEN_ROWS), g.default_screen.rows);
    EXPECT_EQ(Config_Default_Int(CFG_SCREEN_COLS), g.default_screen.cols);
    // Integer division: 600 / 16 is 37, less 1 gives 36 rows; 800 / 16 is 50, plus 5 gives 55
    // columns.
    EXPECT_EQ(Config_Get_Int(CFG_SCREEN_ROWS, 1), 600 / 16 - 1);
    EXPECT_EQ(Config_Get_Int(CFG_SCREEN_COLS, 1), 800 / 16 + 5);
}

TEST_F(SettingsTest, GettersReadTheFileWithTheRowsDefault) {
    // No file exists yet. The second argument changes the answer for the same row: 0 gives -1 and
    // 1 gives 0.
    EXPECT_EQ(Config_Get_Int(CFG_CONNECTION_INDEX, 0), -1);
    EXPECT_EQ(Config_Get_Int(CFG_CONNECTION_INDEX, 1), 0);
    EXPECT_EQ(Config_Get_Int(CFG_HOST_PORT, 1), 3006);
    EXPECT_EQ(Config_Get_Hex(CFG_RUN_KEY), 0x131203);
    char out[64];
    // The string getter returns the length without the terminator, 5 for "block".
    EXPECT_EQ(Config_Get_String(CFG_CURSOR_TYPE, out, sizeof(out)), 5);
    EXPECT_STREQ(out, "block");

    home_.Write_File("quorvant.ini",
                     "[defaults]\r\nhost_port=3007\r\ncursor_type=underline\r\nrun_key=0x2C1A03\r\n"
                     "[echotest]\r\necho_count=9\r\n");
    // The caller names only the row. The row itself leads to the section, [defaults] for host_port
    // and [echotest] for echo_count.
    EXPECT_EQ(Config_Get_Int(CFG_HOST_PORT, 1), 3007);
    EXPECT_EQ(Config_Get_Hex(CFG_RUN_KEY), 0x2C1A03);
    EXPECT_EQ(Config_Get_Int(CFG_ECHO_COUNT, 1), 9);
    Config_Get_String(CFG_CURSOR_TYPE, out, sizeof(out));
    EXPECT_STREQ(out, "underline");

    // A missing key falls back on the row's value in memory, which loading sets.
    Config_Set_Memory_Int(CFG_TX_LIMIT, 12);
    Config_Set_Memory_Text(CFG_FONT_FAMILY, "DejaVu Sans Mono");
    EXPECT_EQ(Config_Get_Int(CFG_TX_LIMIT, 1), 12);
    Config_Get_String(CFG_FONT_FAMILY, out, sizeof(out));
    EXPECT_STREQ(out, "DejaVu Sans Mono");
    // Puts only the value in memory back to the table's default. The file has no font_family key,
    // so the next read shows that default.
    Config_Restore_Default_Text(CFG_FONT_FAMILY);
    Config_Get_String(CFG_FONT_FAMILY, out, sizeof(out));
    EXPECT_STREQ(out, "Andale Mono");
}

TEST_F(SettingsTest, BadRowsReportAndTouchNoFile) {
    // Both ends are refused. Row 0 has an entry in the table but is no setting that can be read or
    // written.
    EXPECT_EQ(Config_Get_Int(Config_Row_Count, 1), 0);
    EXPECT_EQ(Config_Get_Int(0, 1), 0);
    // Filled beforehand, so the empty result proves that a refused read still clears the caller's
    // buffer.
    char out[16] = "x";
    EXPECT_EQ(Config_Get_String(-1, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "");
    // A refused write is a failure, never 0.
    EXPECT_EQ(Config_Set_Int(Config_Row_Count, 1), SETTING_ERR_RANGE);
    EXPECT_EQ(Config_Set_String(0, "x"), SETTING_ERR_RANGE);
    // A first accepted write would have created the file, so its absence shows that the row is
    // checked before the file is opened for writing.
    EXPECT_FALSE(home_.Exists("quorvant.ini"));
    EXPECT_TRUE(Logged("e=800, quorvant.ini: invalid setting=" + std::to_string(Config_Row_Count)));
    EXPECT_TRUE(Logged("e=800, quorvant.ini: invalid setting=-1"));
}

TEST_F(SettingsTest, SettersWriteAndEmptyTextClearsTheRow) {
    EXPECT_EQ(Config_Set_Int(CFG_HOST_PORT, 3008), 1);  // a new, seeded file
    // Returns 0 this time because the file already exists; 1 is the answer of the write that
    // creates it.
    EXPECT_EQ(Config_Set_String(CFG_DEVICE_NAME, "DEV01"), 0);
    EXPECT_EQ(Config_Get_Int(CFG_HOST_PORT, 1), 3008);
    char out[32];
    Config_Get_String(CFG_DEVICE_NAME, out, sizeof(out));
    EXPECT_STREQ(out, "DEV01");
    // The file holds the values; the rows in memory wait for the next load.
    EXPECT_EQ(Config_Memory(CFG_HOST_PORT).value, 3006);

    // Gives the row in memory a value that differs from both "" and the default "block", so that
    // the clearing below can be seen.
    Config_Set_Memory_Text(CFG_CURSOR_TYPE, "underline");
    EXPECT_EQ(Config_Set_String(CFG_CURSOR_TYPE, ""), 0);
    EXPECT_EQ(Config_Memory(CFG_CURSOR_TYPE).text, "");
    // The read gives length 0 and not "block": it falls back on the row in memory, which the empty
    // write has cleared. The default in the table stays as it was.
    EXPECT_EQ(Config_Get_String(CFG_CURSOR_TYPE, out, sizeof(out)), 0);
    EXPECT_STREQ(Config_Row(CFG_CURSOR_TYPE)->default_text, "block");
    // A null text acts like an empty one and takes the key out of the file, instead of leaving
    // "device_name=" behind.
    EXPECT_EQ(Config_Set_String(CFG_DEVICE_NAME, nullptr), 0);
    EXPECT_EQ(home_.Read_File("quorvant.ini").find("device_name"), std::string::npos);
}

TEST_F(SettingsTest, SysPassIsStoredHashedAndNeverLogged) {
    EXPECT_EQ(Config_Set_String(CFG_SYS_PASS, "hunter2"), 1);
    char stored[256];
    Config_Get_String(CFG_SYS_PASS, stored, sizeof(stored));
    EXPECT_TRUE(Password_Is_Hash(stored));
    EXPECT_TRUE(Password_Check(stored, "hunter2"));
    EXPECT_FALSE(Password_Check(stored, "hunter3"));
    // Searches the raw file, since the getter alone could not show that the plain text was left
    // somewhere else in it.
    EXPECT_EQ(home_.Read_File("quorvant.ini").find("hunter2"), std::string::npos);
    // Writing the stored hash again keeps it as it is.
    const std::string hash = stored;
    EXPECT_EQ(Config_Set_String(CFG_SYS_PASS, hash.c_str()), 0);
    Config_Get_String(CFG_SYS_PASS, stored, sizeof(stored));
    EXPECT_EQ(hash, stored);

    // A plain value pushed into the file still unlocks, and the next write hashes it.
    home_.Write_File("quorvant.ini", "[defaults]\r\nsys_pass=letmein\r\n");
    Config_Get_String(CFG_SYS_PASS, stored, sizeof(stored));
    EXPECT_TRUE(Password_Check(stored, "letmein"));
    EXPECT_EQ(Config_Set_String(CFG_SYS_PASS, stored), 0);
    Config_Get_String(CFG_SYS_PASS, stored, sizeof(stored));
    EXPECT_TRUE(Password_Is_Hash(stored));
    EXPECT_TRUE(Password_Check(stored, "letmein"));

    // The same call logs a secret row as asterisks and an ordinary row in full. The row decides
    // this, not the text passed in.
    Config_Log_String(CFG_SYS_PASS, "letmein");
    Config_Log_String(CFG_DEVICE_NAME, "DEV01");
    EXPECT_TRUE(Logged("sys_pass=****"));
    EXPECT_TRUE(Logged("device_name=DEV01"));
    // These search the log of the whole test, so they also cover what the writes and reads above
    // may have logged.
    EXPECT_FALSE(Logged("letmein"));
    EXPECT_FALSE(Logged("hunter2"));
    EXPECT_TRUE(Config_Is_Secret(CFG_SYS_PASS));
    EXPECT_FALSE(Config_Is_Secret(CFG_HOST_IP));
}

TEST_F(SettingsTest, LogLinesNameTheRowOrItsNumber) {
    Config_Log_Int(CFG_HOST_PORT, 3006);
    // Row 300 lies past the table and row 0 is not a setting. Both are still logged, with the file
    // name and the bare row number in place of a name.
    Config_Log_Int(300, 5);
    Config_Log_String(0, "x");
    Servers_Ini_Log_Hex(SERVERS_ROW_MENU_KEY, 0xFFFFFF);
    Servers_Ini_Log_Int(16, 1);
    Servers_Ini_Log_String(SERVERS_ROW_FIRST_SERVER, "Main,10.0.0.5");
    Voice_Ini_Log_Int(1, -1);
    Voice_Ini_Log_Int(5, 2);
    Voice_Ini_Log_String(9, "t");
    // Each line is searched for on its own, so the order of the log does not matter here. The hex
    // logger writes its value with 0x, the others in decimal or as text.
    for (const char* line :
         {"host_port=3006", "UNKNOWN QUORVANT.INI=300 5", "UNKNOWN QUORVANT.INI=0 x",
          "server_menu_key=0xFFFFFF", "UNKNOWN SERVERS.INI=16 1", "server1=Main,10.0.0.5",
          "asr_echo=-1", "UNKNOWN VOICE.INI=5 2", "UNKNOWN VOICE.INI=9 t"}) {
        EXPECT_TRUE(Logged(line)) << line;
    }
}

// One thread rewrites the font text in memory while this one reads it. Each read must return one
// whole value, never a mix of two.
TEST_F(SettingsTest, MemoryReadsAreSafeDuringAReload) {
    std::atomic<bool> stop{false};
    std::atomic<bool> reading{false};
    std::thread loader([&] {
        // Start writing only once the reader runs, so the two really overlap.
        while (!reading.load())
            std::this_thread::yield();
        for (int i = 0; i < 2000; ++i) {
            // Lengths run from 64 to 127, so the text keeps changing size and is long enough that
            // strings normally allocate for it. That gives a read without locking a good chance to
            // show damage.
            Config_Set_Memory_Text(CFG_FONT_FAMILY, std::string(64 + i % 64, 'f'));
            // Runs 20 times in the 2000 rounds, first at i = 0, and puts "Andale Mono" back
            // between the runs of 'f'.
            if (i % 100 == 0) Config_Reset_Memory();
        }
        stop = true;
    });
    size_t seen = 0;
    // The test of stop comes last, so at least one read happens and reading gets set. Otherwise
    // the loader would wait for ever and join would never return.
    do {
        // Held as a value of its own, so the size and the content checked below belong to the same
        // read.
        const SettingValue v = Config_Memory(CFG_FONT_FAMILY);
        reading = true;
        seen += v.text.size();
        EXPECT_TRUE(v.text == "Andale Mono" || v.text.find_first_not_of('f') == std::string::npos);
    } while (!stop);
    // Has to come before the end of the test, because the loader uses the two flags by reference
    // and a thread still joinable at destruction ends the program.
    loader.join();
    // An empty text would pass the check in the loop, so the total shows that real text was read.
    EXPECT_GT(seen, 0u);
}

// ---- The other tables ----

TEST_F(SettingsTest, SmallTablesKeepTheirRows) {
    EXPECT_STREQ(Session_Ini_Row(SESSION_ROW_SERVER_CURRENT)->name, "current_server");
    EXPECT_EQ(Session_Ini_Row(SESSION_ROW_CONNECTIONS_PORT)->value, 3771);
    EXPECT_EQ(Session_Ini_Row(SESSION_ROW_CONNECTIONS_ID)->slot, 16);
    EXPECT_EQ(Server_Section_Row(10)->slot, 15);
    EXPECT_EQ(Servers_Ini_Row(SERVERS_ROW_MENU_KEY)->value, 0xFFFFFF);
    EXPECT_EQ(Servers_Ini_Row(SERVERS_ROW_ALLOW_QUIT)->slot, 29);
    EXPECT_EQ(Colors_Ini_Row(17)->type, SETTING_NONE);
    EXPECT_EQ(Connections_Ini_Row(CONNECTIONS_ROW_DEFAULTS)->slot, 45);
    EXPECT_STREQ(Voice_Ini_Row(4)->name, "tts_enable_logging");
    EXPECT_EQ(Session_Ini_Row(Session_Ini_Rows), nullptr);

    // With no files on disk these reads give the rows' own values, as in the main table.
    EXPECT_EQ(Session_Ini_Get_Int(SESSION_ROW_NUMBER), 1);
    char out[32];
    Session_Ini_Get_String(SESSION_ROW_SERVER_CURRENT, out, sizeof(out));
    EXPECT_STREQ(out, "P");
    EXPECT_EQ(Servers_Ini_Get_Int(SERVERS_ROW_FAILOVER_RETRIES), 2);
    EXPECT_EQ(Servers_Ini_Get_Hex(SERVERS_ROW_MENU_KEY), 0xFFFFFF);
    EXPECT_EQ(Voice_Ini_Get_Int(1), 1);
    EXPECT_EQ(Voice_Ini_Set_Int(3, 1), 1);
    EXPECT_EQ(Voice_Ini_Get_Int(3), 1);
    // The new voice.ini holds just the section and the key that was written. Row 4 is
    // tts_enable_logging, while row 3 is stored as logging.
    EXPECT_EQ(home_.Read_File("voice.ini"), "[defaults]\r\nlogging=1\r\n");

    // Rows 0 and 18 are refused on reading and writing alike. The read gives 0, which can also be
    // a real value, while the write gives an error code.
    for (int bad : {0, 18}) {
        EXPECT_EQ(Session_Ini_Get_Int(bad), 0);
        EXPECT_EQ(Session_Ini_Set_Int(bad, 1), SETTING_ERR_RANGE);
    }
    EXPECT_EQ(Voice_Ini_Check(5), SETTING_ERR_RANGE);
    EXPECT_EQ(Servers_Ini_Check(16), SETTING_ERR_RANGE);
    EXPECT_EQ(Connections_Ini_Check(12), SETTING_ERR_RANGE);
    EXPECT_TRUE(Logged("e=800, session.ini: invalid setting=18"));
    EXPECT_TRUE(Logged("e=800, voice.ini: invalid setting=5"));
    EXPECT_FALSE(home_.Exists("session.ini"));
}

TEST_F(SettingsTest, SessionHexIsWrittenWithEightDigits) {
    // 0xC0A8 is padded to 0x0000C0A8 in the file, and the padding makes no difference when it is
    // read back.
    EXPECT_EQ(Session_Ini_Set_Hex(4, 0xC0A8), 1);
    EXPECT_EQ(home_.Read_File("session.ini"), "[defaults]\r\nreg_ip=0x0000C0A8\r\n");
    EXPECT_EQ(Session_Ini_Get_Hex(4), 0xC0A8);
}

TEST_F(SettingsTest, ServerSectionsStopAtTen) {
    // The arguments are server, row and value. Row 11 is current_server and row 13 is
    // session_number, each kept in a section named after the server.
    EXPECT_EQ(Server_Session_Set_String(10, 11, "B"), 1);
    EXPECT_EQ(Server_Session_Set_Int(1, 13, 3), 0);
    // Sections stay in the order they were first written, with a blank line between them, so
    // server10 comes before server1.
    EXPECT_EQ(home_.Read_File("session.ini"),
              "[server10]\r\ncurrent_server=B\r\n\r\n[server1]\r\nsession_number=3\r\n");
    char out[16];
    Server_Session_Get_String(10, 11, out, sizeof(out));
    EXPECT_STREQ(out, "B");
    // Server 2 has no section, so the row's default "P" is returned.
    Server_Session_Get_String(2, 11, out, sizeof(out));
    EXPECT_STREQ(out, "P");
    EXPECT_EQ(Server_Session_Get_Int(1, 13), 3);
    // Tells a stored value from a default, which the getter cannot do: row 13 was written for
    // server 1 and row 12 was not.
    EXPECT_EQ(Server_Session_Has_Value(1, 13), 1);
    EXPECT_EQ(Server_Session_Has_Value(1, 12), 0);

    const std::string before = home_.Read_File("session.ini");
    for (int server : {0, 11, 15, 16}) {
        SCOPED_TRACE(server);
        EXPECT_EQ(Server_Session_Get_Int(server, 13), 0);
        EXPECT_EQ(Server_Session_Has_Value(server, 13), 0);
        EXPECT_EQ(Server_Session_Set_Int(server, 13, 1), SETTING_ERR_RANGE);
        // For 0 both sides are false: that server has a section row, yet the session calls above
        // refuse it. For 11, 15 and 16 there is no row at all.
        EXPECT_EQ(Server_Section_Row(server) == nullptr, server > 10);
    }
    EXPECT_EQ(Server_Session_Set_Int(1, 18, 1), SETTING_ERR_RANGE);
    EXPECT_EQ(home_.Read_File("session.ini"), before);
    // The line names servers.ini although the data lives in session.ini, because the server number
    // is what was refused.
    EXPECT_TRUE(Logged("e=800, servers.ini: invalid setting=11"));
}

TEST_F(SettingsTest, ConnectionSessionKeysCarryTheConnectionNumber) {
    // The connection number is appended to the row's name, so connection 3 and row 1 become
    // session_id3. All connections share one section.
    EXPECT_EQ(Connection_Session_Set_String(3, 1, "12345"), 1);
    EXPECT_EQ(Connection_Session_Set_Int(3, 5, 4000), 0);
    EXPECT_EQ(home_.Read_File("session.ini"),
              "[connections]\r\nsession_id3=12345\r\nreg_port3=4000\r\n");
    char out[16];
    Connection_Session_Get_String(3, 1, out, sizeof(out));
    EXPECT_STREQ(out, "12345");
    Connection_Session_Get_String(4, 1, out, sizeof(out));
    EXPECT_STREQ(out, "00000");
    EXPECT_EQ(Connection_Session_Get_Int(3, 5), 4000);
    EXPECT_EQ(Connection_Session_Get_Int(12, 5), 0);
    EXPECT_EQ(Connection_Session_Set_Int(0, 5, 1), SETTING_ERR_RANGE);
    EXPECT_TRUE(Logged("e=800, connections.ini: invalid setting=12"));
}

TEST_F(SettingsTest, ConnectionSectionsReadWhole) {
    home_.Write_File("connections.ini",
                     "[connection2]\r\nname=Dock\r\nserver=10.0.0.7\r\nport=3006\r\n"
                     "[defaults]\r\nnext_connection=[key=00004B]\r\n");
    char out[128];
    // Joins the entries of one section with '~' and puts none after the last. A section missing
    // from the file gives an empty text.
    Connections_Ini_Get_Entries(2, out, sizeof(out));
    EXPECT_STREQ(out, "name=Dock~server=10.0.0.7~port=3006");
    Connections_Ini_Get_Entries(CONNECTIONS_ROW_FIRST, out, sizeof(out));
    EXPECT_STREQ(out, "");
    // The value has brackets and a second '=' of its own. It must come back whole, not be taken
    // for a section header or be split again.
    Connections_Ini_Get_Entries(CONNECTIONS_ROW_DEFAULTS, out, sizeof(out));
    EXPECT_STREQ(out, "next_connection=[key=00004B]");
}

TEST_F(SettingsTest, ColoursReadFromTheirSections) {
    uint32_t colour = 0;
    // The result says whether the colour differs from its default, not whether the read worked;
    // the colour is filled in either way. Red sits in the low byte.
    EXPECT_EQ(Colors_Get_Value(5, &colour), 0);  // red, no file
    EXPECT_EQ(colour, 0x0000FFu);
    home_.Write_File("colors.ini",
                     "[foreground]\r\nred=0x000080\r\nblue=0xFF0000\r\ngreen=0x7F00FF00\r\n"
                     "[background]\r\nred=0x0000C0\r\n");
    EXPECT_EQ(Colors_Get_Value(5, &colour), 1);
    EXPECT_EQ(colour, 0x000080u);
    EXPECT_EQ(Colors_Get_Value(2, &colour), 0);  // the default value counts as unchanged
    EXPECT_EQ(Colors_Get_Value(3, &colour), 0);  // only the low 24 bits count
    EXPECT_EQ(colour, 0x00FF00u);
    // Rows 5 and 22 are both called red. The index decides the section: 5 reads [foreground] and
    // 22 reads [background].
    EXPECT_EQ(Colors_Get_Value(22, &colour), 1);  // background red
    EXPECT_EQ(colour, 0x0000C0u);
    EXPECT_STREQ(Colors_Get_Name(22), "red");
    EXPECT_STREQ(Colors_Get_Name(34), "LAST_BAC_C");
    EXPECT_EQ(Colors_Get_Name(35), nullptr);
    EXPECT_EQ(Colors_Get_Name(0), nullptr);
    // A marker value, to show that a row past the end leaves the caller's colour untouched.
    colour = 7;
    EXPECT_EQ(Colors_Get_Value(35, &colour), 0);
    EXPECT_EQ(colour, 7u);
}

}  // namespace
