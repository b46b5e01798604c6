// The checks of the settings load: clamps, derived values, sizes, host, font and bindings.
#include <gtest/gtest.h>

#include <string>

#include "basecode/config_checks.h"
#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/password_hash.h"
#include "basecode/screen_geometry.h"
#include "basecode/settings_table.h"
#include "support/logged_test.h"

namespace {

// Rows keep their values from one load to the next within a test. A later Load that leaves an
// entry out therefore works on the earlier value, and several tests below depend on it.
class ConfigChecksTest : public LoggedIniTest {
  protected:
    // Loads the entries (one "key=value" per line) and returns the new snapshot.
    std::shared_ptr<const WorkingConfig> Load(const std::string& entries) {
        // The section line is added here, so the callers pass bare entries and must end each one
        // with a line break, or two entries would run together.
        home_.Write_File("quorvant.ini", "[defaults]\r\n" + entries);
        // Mode 0 does not log the changed rows one by one, so the "changed from" and error lines
        // the tests look for come from the checks.
        EXPECT_EQ(Config_Load_All(0), 0);
        return Config_Working();
    }
};

// Row n's value as the copy test sets it.
int32_t Row_Number(int n) {
    return 1000 + n;
}
std::string Row_Text(int n) {
    return "row " + std::to_string(n);
}
// The two overloads let the compiler pick the comparison by the field's type: a number field is
// held against Row_Number, a text field against Row_Text. The macro in the test below can then
// treat the rows alike.
void Expect_Row_Value(int32_t field, int n, const char* name) {
    EXPECT_EQ(field, Row_Number(n)) << name;
}
void Expect_Row_Value(const std::string& field, int n, const char* name) {
    EXPECT_EQ(field, Row_Text(n)) << name;
}

// Before any check, each row's value sits in the field named after it, as the row's type wants.
TEST_F(ConfigChecksTest, EveryRowFillsTheFieldNamedAfterIt) {
    ConfigRows rows;
    for (int n = 0; n < Config_Row_Count; ++n) {
        // Number and text are both set whatever the row's type, and both carry the row number. Row
        // 5 holds 1005 and "row 5", so a field filled from a neighbouring row shows up at once.
        rows.row[n].value = Row_Number(n);
        rows.row[n].text = Row_Text(n);
    }
    WorkingConfig w;
    Config_Copy_Rows(rows, w, true);
// The settings list is expanded into one check per setting, with the row number and the member of
// the same name. A setting without such a member in WorkingConfig stops the build instead of
// failing at run time.
#define QV_SETTING(row, id, name, ...) Expect_Row_Value(w.name, row, #name);
#include "basecode/settings_list.h"
}

TEST_F(ConfigChecksTest, OutOfRangeNumbersAreClampedOrReplaced) {
    // The pointer to member lets one table cover many fields: the loop applies it to the snapshot
    // of the load it has just made.
    struct Case {
        const char* entry;
        int32_t WorkingConfig::*field;
        int32_t expected;
    };
    // Two rules are mixed here. Some rows are clamped to the nearer bound, as connect_retries=25
    // gives 10 and -1 gives 0; others fall back to a fixed value on either side, as tx_limit=3 and
    // tx_limit=40 both give 16. Zero can be exempt from a lower bound: blink_rate=0 stays 0 while
    // 50 rises to 100. Fields ending in _ticks or _bytes show the converted number.
    const Case cases[] = {
        {"tx_limit=3", &WorkingConfig::tx_limit, 16},
        {"tx_limit=4", &WorkingConfig::tx_limit, 4},
        {"tx_limit=15", &WorkingConfig::tx_limit, 15},
        {"tx_limit=40", &WorkingConfig::tx_limit, 16},
        {"connect_retries=25", &WorkingConfig::connect_retries, 10},
        {"connect_retries=-1", &WorkingConfig::connect_retries, 0},
        {"tx_queue_throttle=5000", &WorkingConfig::tx_queue_throttle, 1000},
        {"oor_beep=2", &WorkingConfig::oor_beep, 0},
        {"oor_beep=1", &WorkingConfig::oor_beep, 1},
        {"printer_type=9", &WorkingConfig::printer_type, 1},
        {"printer_type=8", &WorkingConfig::printer_type, 8},
        {"prn_sleep_wait=0", &WorkingConfig::prn_sleep_wait, 1},
        {"prn_sleep_wait=11", &WorkingConfig::prn_sleep_wait, 10},
        {"prn_buffer_size=100", &WorkingConfig::prn_buffer_size, 8192},
        {"prn_buffer_size=99999", &WorkingConfig::prn_buffer_size, 40960},
        {"blink_rate=0", &WorkingConfig::blink_rate, 0},
        {"blink_rate=50", &WorkingConfig::blink_rate, 100},
        {"blink_rate=9000", &WorkingConfig::blink_rate, 5000},
        {"sip_default_top=500", &WorkingConfig::sip_default_top, 400},
        {"vibration_duration=-5", &WorkingConfig::vibration_duration, 0},
        {"volume_control=15", &WorkingConfig::volume_control, 15},
        {"volume_control=-1", &WorkingConfig::volume_control, 16},
        {"voice_findfield_delay=4000", &WorkingConfig::voice_findfield_delay, 3000},
        {"voice_findscreen_delay=-4", &WorkingConfig::voice_findscreen_delay, 0},
        {"connect_ping_timeout=0", &WorkingConfig::connect_ping_timeout, 1},
        {"connect_ping_timeout=51", &WorkingConfig::connect_ping_timeout, 50},
        {"sync_max_timeouts=2000", &WorkingConfig::sync_max_timeouts, 1000},
        {"outsync_max_retries=-3", &WorkingConfig::outsync_max_retries, 0},
        {"oor_max_timeouts=1001", &WorkingConfig::oor_max_timeouts, 1000},
        {"sync_ping_interval=21", &WorkingConfig::sync_ping_interval, 20},
        {"dhcp_timeout=1", &WorkingConfig::dhcp_timeout, 5},
        {"dhcp_timeout=31", &WorkingConfig::dhcp_timeout, 30},
        {"fixed_rows_adjust=9", &WorkingConfig::fixed_rows_adjust, 5},
        {"vrc_key_timer=1", &WorkingConfig::vrc_key_timer, 5},
        {"vrc_key_timer=600", &WorkingConfig::vrc_key_timer, 500},
        {"scanner_read_delay=2000", &WorkingConfig::scanner_read_delay, 1000},
        {"qvo_dm_keepalive=70000", &WorkingConfig::qvo_dm_keepalive, 64800},
        {"gui_cache_days=400", &WorkingConfig::gui_cache_days, 365},
        {"button_border_width=0x9", &WorkingConfig::button_border_width, 4},
        {"field_border_width=0", &WorkingConfig::field_border_width, 1},
        {"button_caption_color=0x1FFFFFF", &WorkingConfig::button_caption_color, 0xFFFFFF},
        {"field_text_color=0x123456", &WorkingConfig::field_text_color, 0x123456},
        {"image_cache_policy=3", &WorkingConfig::image_cache_policy, 0},
        {"image_cache_policy=2", &WorkingConfig::image_cache_policy, 2},
        // Waits, periods, ports and the log's size out of range go back to their defaults.
        {"sync_timeout=0", &WorkingConfig::sync_timeout, 2},
        {"sync_timeout=-1000", &WorkingConfig::sync_timeout, 2},
        {"sync_timeout=70000", &WorkingConfig::sync_timeout, 2},
        {"sync_timeout=32767", &WorkingConfig::sync_timeout, 32767},
        {"stats_timeout=-1", &WorkingConfig::stats_timeout_ticks, 36000},
        {"stats_timeout=0", &WorkingConfig::stats_timeout_ticks, 0},
        {"connect_timeout=-5", &WorkingConfig::connect_timeout_ticks, 100},
        {"session_timeout=0", &WorkingConfig::session_timeout_ticks, 100},
        {"oor_timeout=0", &WorkingConfig::oor_timeout_ticks, 10},
        {"oor_timeout=3", &WorkingConfig::oor_timeout_ticks, 30},
        {"tftp_port=70000", &WorkingConfig::tftp_port, 3773},
        {"client_session_port=-1", &WorkingConfig::client_session_port, 3771},
        {"client_session_port=0", &WorkingConfig::client_session_port, 0},
        {"client_query_port=65535", &WorkingConfig::client_query_port, 65535},
        {"arp_port=65536", &WorkingConfig::arp_port, 3775},
        {"prn_rf_port=0", &WorkingConfig::prn_rf_port, 6101},
        {"prn_rf_port=65536", &WorkingConfig::prn_rf_port, 6101},
        {"host_port=-1", &WorkingConfig::host_port, 3006},
        {"max_log_size=0", &WorkingConfig::max_log_size_bytes, 512 * 1024},
        {"max_log_size=64", &WorkingConfig::max_log_size_bytes, 64 * 1024},
        {"alternate_font_size=60", &WorkingConfig::alternate_font_size, 48},
        {"alternate_font_size=0", &WorkingConfig::alternate_font_size, 0},
        {"scanner_type=7", &WorkingConfig::scanner_type, 0},
        {"scanner_type=4", &WorkingConfig::scanner_type, 4},
        {"wedge_timeout=5", &WorkingConfig::wedge_timeout, 10},
        {"wedge_timeout=2000", &WorkingConfig::wedge_timeout, 1000},
    };
    for (const Case& c : cases) {
        const auto w = Load(std::string(c.entry) + "\r\n");
        EXPECT_EQ((*w).*c.field, c.expected) << c.entry;
    }
    // The log gathers the lines of the whole loop, so cases far apart in the table can be checked
    // here together.
    EXPECT_TRUE(Logged("printer_type changed from 9 to 1\r\n"));
    EXPECT_TRUE(Logged("tftp_port changed from 70000 to 3773\r\n"));
    EXPECT_TRUE(Logged("Invalid Scanner Type 7 changing to default 0\r\n"));
    // The wedge time-out is also put back into its row.
    EXPECT_EQ(Config_Memory(CFG_WEDGE_TIMEOUT).value, 1000);
}

TEST_F(ConfigChecksTest, TimesAreKeptInTicks) {
    // A tick count is ten times the number in the file, so 12 becomes 120. The log size is
    // multiplied by 1024 instead: 64 becomes 65536.
    auto w = Load(
        "connect_timeout=12\r\nsession_timeout=3\r\noor_timeout=2\r\nstats_timeout=60\r\n"
        "dns_timeout=7\r\nradius_timeout=90\r\nmax_log_size=64\r\n");
    EXPECT_EQ(w->connect_timeout, 12);
    EXPECT_EQ(w->connect_timeout_ticks, 120);
    EXPECT_EQ(w->session_timeout_ticks, 30);
    EXPECT_EQ(w->oor_timeout_ticks, 20);
    EXPECT_EQ(w->stats_timeout_ticks, 600);
    EXPECT_EQ(w->dns_timeout_ticks, 70);
    EXPECT_EQ(w->radius_timeout_ticks, 0);  // without radius_login
    EXPECT_EQ(w->max_log_size_bytes, 65536);

    w = Load(
        "radius_login=1\r\nradius_timeout=90\r\nradius_latency=5\r\ndns_timeout=99\r\n"
        "connect_timeout=2000000000\r\n");
    // The range check comes before the conversion: 90 is cut to 60 and then gives 600 ticks, not
    // 900. In the same way dns_timeout=99 becomes 30 and 300.
    EXPECT_EQ(w->radius_timeout, 60);
    EXPECT_EQ(w->radius_timeout_ticks, 600);
    EXPECT_EQ(w->radius_latency_ticks, 50);
    EXPECT_EQ(w->dns_timeout, 30);
    EXPECT_EQ(w->dns_timeout_ticks, 300);
    // 2000000000 fits in 32 bits but ten times that does not. The product stops at INT32_MAX,
    // where a wrapped one could turn into a negative time.
    EXPECT_EQ(w->connect_timeout_ticks, INT32_MAX);
}

TEST_F(ConfigChecksTest, TextsAreCutOrReplacedByTheirRules) {
    auto w = Load(
        "cursor_type=underline-blinking-x\r\nterminate_key_name=Escape or Clear key\r\n"
        "intercept_delimiter=!!x\r\nwedge_delimiter=^^\r\nprn_rf_ip=192.168.100.100.1234\r\n"
        "prn_rf_mac=00A0F8123456\r\nzelkotile_startup_id=\"  ABCDEFGHIJKL\"\r\n"
        "script_run=1\r\nvangard_grammar_xml=grammar.xml\r\n");
    // Both names are cut to 16 characters. The second keeps the blank that falls on the last
    // place, so no trimming follows the cut.
    EXPECT_EQ(w->cursor_type, "underline-blinki");
    EXPECT_EQ(w->terminate_key_name, "Escape or Clear ");
    EXPECT_EQ(w->intercept_delimiter, "!");
    EXPECT_EQ(w->wedge_delimiter, "^");
    // This text has 20 characters and is replaced as a whole, because a cut one would name another
    // printer. The one in the second load has 19 and is kept.
    EXPECT_EQ(w->prn_rf_ip, "0.0.0.0");
    // Twelve digits are kept as they are; the second load gives eleven and ends with an empty
    // text.
    EXPECT_EQ(w->prn_rf_mac, "00A0F8123456");
    // The quotes keep the two leading blanks through the reading of the file. The check then drops
    // them and cuts the rest to 8 characters.
    EXPECT_EQ(w->zelkotile_startup_id, "ABCDEFGH");
    EXPECT_EQ(w->script_run, 0);  // no script name
    EXPECT_TRUE(w->voice_configured);
    // A bare file name is turned into a path in the home directory.
    EXPECT_EQ(w->vangard_grammar_xml, home_.Path("grammar.xml"));

    w = Load(
        "prn_rf_ip=192.168.100.100.123\r\nprn_rf_mac=00A0F812345\r\nscript_run=1\r\n"
        "script_name=start_script_with_a_rather_long_name\r\nvangard_grammar_xml=\r\n");
    EXPECT_EQ(w->prn_rf_ip, "192.168.100.100.123");
    EXPECT_EQ(w->prn_rf_mac, "");
    // The script name is cut to 32 characters. It is still not empty, so this time script_run
    // stays 1.
    EXPECT_EQ(w->script_name, "start_script_with_a_rather_long_");
    EXPECT_EQ(w->script_run, 1);
}

TEST_F(ConfigChecksTest, PasswordLengthAppliesToPlainPasswordsOnly) {
    auto w = Load("sys_pass=" + std::string(32, 'p') + "\r\n");
    EXPECT_EQ(w->sys_pass, std::string(32, 'p'));

    w = Load("sys_pass=" + std::string(33, 'p') + "\r\n");
    // One character over the limit empties the password. Cutting it to 32 would quietly put a
    // different password in force.
    EXPECT_EQ(w->sys_pass, "");
    EXPECT_TRUE(Logged("e=900, sys_pass too long. len=33\r\n"));

    const std::string hash = Password_Hash("open sesame");
    // If the text were not recognised as a hash, the length rule would apply to it and the checks
    // below would say nothing about hashes.
    ASSERT_TRUE(Password_Is_Hash(hash));
    w = Load("sys_pass=" + hash + "\r\n");
    EXPECT_EQ(w->sys_pass, hash);
    EXPECT_TRUE(Password_Check(w->sys_pass, "open sesame"));
    // The log still holds the len=33 line of the load before, so the search is for the hash's own
    // length.
    EXPECT_EQ(Log().find("len=" + std::to_string(hash.size())), std::string::npos);
}

TEST_F(ConfigChecksTest, FixedSessionSizes) {
    struct Case {
        const char* entries;
        bool fixed;
        int32_t rows, cols;    // window size when fixed
        int32_t rows2, cols2;  // second session
    };
    // A second size of 0 takes over the first session's 20 by 60. With the first size 0 as well,
    // max_connections decides: 2 gives 24 by 80 and a second session of 16 by 40, while 1 leaves
    // the sizes unfixed.
    const Case cases[] = {
        {"fixed_rows_session1=20\r\nfixed_cols_session1=60\r\nfixed_rows_session2=0\r\n", true, 20,
         60, 20, 60},
        {"fixed_rows_session1=20\r\nfixed_cols_session1=60\r\nfixed_rows_session2=10\r\n"
         "fixed_cols_session2=132\r\n",
         true, 20, 60, 10, 132},
        {"fixed_rows_session1=0\r\nmax_connections=2\r\nfixed_rows_session2=0\r\n", true, 24, 80,
         16, 40},
        {"fixed_rows_session1=0\r\nmax_connections=1\r\nfixed_rows_session2=0\r\n", false, 0, 0, 0,
         0},
    };
    for (const Case& c : cases) {
        const auto w = Load(c.entries);
        EXPECT_EQ(w->fixed_size, c.fixed) << c.entries;
        if (c.fixed) {
            EXPECT_EQ(w->screen_rows, c.rows) << c.entries;
            EXPECT_EQ(w->screen_cols, c.cols) << c.entries;
        } else {
            EXPECT_EQ(w->allow_window_resize, 0) << c.entries;
        }
        EXPECT_EQ(w->fixed_rows_session2, c.rows2) << c.entries;
        EXPECT_EQ(w->fixed_cols_session2, c.cols2) << c.entries;
    }
    // This must stand before the loads below, which log such errors on purpose into the same log.
    EXPECT_FALSE(Logged("ERROR Fixed Rows/Cols"));

    auto w = Load(
        "fixed_rows_session1=30\r\nfixed_cols_session1=80\r\nmax_connections=0\r\n"
        "screen_rows=17\r\nscreen_cols=33\r\n");
    // 30 rows are above the limit of 28, so the fixed size is dropped and not clamped to 28. The
    // window then takes screen_rows and screen_cols from the file.
    EXPECT_FALSE(w->fixed_size);
    EXPECT_EQ(w->screen_rows, 17);
    EXPECT_EQ(w->screen_cols, 33);
    EXPECT_TRUE(Logged("ERROR Fixed Rows/Cols SESSION#1 Range is Rows 5 to 28 Cols 10 to 132\r\n"));

    // The first size is valid here; the error comes from the 3 rows of the second session, which
    // lie below the minimum of 5.
    Load("fixed_rows_session1=24\r\nfixed_rows_session2=3\r\nfixed_cols_session2=40\r\n");
    EXPECT_TRUE(
        Logged("ERROR Fixed Rows/Cols  SESSION#2 Range is Rows 5 to 28 Cols 10 to 132\r\n"));

    // The second session of a device runs at the second size.
    home_.Write_File("session.ini", "[defaults]\r\nsession_id=12345\r\nsession_number=2\r\n");
    w = Load("fixed_rows_session2=12\r\nfixed_cols_session2=40\r\n");
    EXPECT_EQ(w->session_id, "12345");
    EXPECT_EQ(w->session_number, 2);
    EXPECT_EQ(w->screen_rows, 12);
    EXPECT_EQ(w->screen_cols, 40);
    EXPECT_TRUE(Logged("session_id=12345\r\n"));
    EXPECT_TRUE(Logged("session_number=2\r\n"));
}

TEST_F(ConfigChecksTest, WindowResizingFullScreenAndBars) {
    auto w =
        Load("allow_window_resize=1\r\nfull_screen=1\r\napp_lockdown=1\r\next_func_keys=1\r\n");
    EXPECT_EQ(w->allow_window_resize, 1);
    // Resizing and full screen exclude each other, and resizing wins when both are asked for.
    EXPECT_EQ(w->full_screen, 0);
    EXPECT_EQ(w->app_lockdown, 2);
    EXPECT_EQ(w->ext_func_keys, 0);
    EXPECT_EQ(w->show_menubar, 2);
    EXPECT_TRUE(Logged("config: window-resizing enabled. full-screen mode disabled.\r\n"));
    // The correction is also written to the settings file, so the next load does not meet the same
    // conflict again.
    EXPECT_NE(home_.Read_File("quorvant.ini").find("full_screen=0"), std::string::npos);

    struct Case {
        const char* entries;
        int32_t full_screen, height, menubar, taskbar;
    };
    // In full screen a height other than 0 is clamped to 320 up to 1024, and 0 stays 0. Without
    // full screen the height becomes 0 whatever the file says, as the case with 600 shows.
    const Case cases[] = {
        {"full_screen=1\r\nfull_screen_height=100\r\n", 1, 320, 2, 2},
        {"full_screen=1\r\nfull_screen_height=2000\r\n", 1, 1024, 2, 2},
        {"full_screen=1\r\nfull_screen_height=0\r\n", 1, 0, 2, 2},
        {"full_screen=0\r\nfull_screen_height=600\r\n", 0, 0, 2, 2},
        // Neither bar shown: full screen.
        {"full_screen=0\r\nfull_screen_height=0\r\nshow_menubar=0\r\nshow_taskbar=0\r\n", 1, 0, 0,
         0},
        // Both bars shown with full screen: full screen ends, the bars follow the mode.
        {"full_screen=1\r\nshow_menubar=1\r\nshow_taskbar=1\r\n", 0, 0, 2, 2},
        {"full_screen=0\r\nshow_menubar=1\r\nshow_taskbar=0\r\n", 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        // The first load left allow_window_resize and app_lockdown at 1 in their rows. They are
        // set back in front of each case, as resizing would turn full screen off again.
        w = Load(std::string("allow_window_resize=0\r\napp_lockdown=0\r\n") + c.entries);
        EXPECT_EQ(w->full_screen, c.full_screen) << c.entries;
        EXPECT_EQ(w->full_screen_height, c.height) << c.entries;
        EXPECT_EQ(w->show_menubar, c.menubar) << c.entries;
        EXPECT_EQ(w->show_taskbar, c.taskbar) << c.entries;
    }
    // Without a fixed size the window is never resizable.
    w = Load("allow_window_resize=1\r\nfixed_rows_session1=0\r\nmax_connections=0\r\n");
    EXPECT_EQ(w->allow_window_resize, 0);
}

TEST_F(ConfigChecksTest, InstancesAndMinimumWindowSize) {
    auto w = Load(
        "multiple_instances=3,2\r\nclient_session_port=5000\r\nclient_query_port=5001\r\n"
        "screen_min_width=100\r\nscreen_min_height=9999\r\n");
    // The first number of the pair is the count of instances and the second is the number of this
    // one.
    EXPECT_EQ(w->instance_count, 3);
    EXPECT_EQ(w->instance_number, 2);
    // Shared ports would hand one instance's replies to another: the system chooses each.
    EXPECT_EQ(w->client_session_port, 0);
    EXPECT_EQ(w->client_query_port, 0);
    // The minimum is kept between 350 and the size of the screen, so 100 is raised here and the
    // height of 9999 falls to the screen's.
    EXPECT_EQ(w->screen_min_width, 350);
    EXPECT_EQ(w->screen_min_height, Fallback_Screen_Metrics.height_px);

    w = Load("multiple_instances=12\r\nscreen_min_width=9999\r\n");
    // 12 is cut to 8. The entry has no second number, so the instance number is 0.
    EXPECT_EQ(w->instance_count, 8);
    EXPECT_EQ(w->instance_number, 0);
    EXPECT_EQ(w->screen_min_width, Fallback_Screen_Metrics.width_px);

    w = Load("multiple_instances=0,5\r\n");
    EXPECT_EQ(w->instance_count, 0);
    // This file names no port, so 5000 comes from the row filled by the first load. Setting the
    // ports to 0 for several instances changed the snapshot and left the rows alone.
    EXPECT_EQ(w->client_session_port, 5000);
}

TEST_F(ConfigChecksTest, HostAddressPortAndSession) {
    struct Case {
        const char* host_ip;
        const char* kept;
        uint32_t address;
    };
    const Case cases[] = {
        {"10.1.2.3", "10.1.2.3", 0x0A010203},
        {"10.1.2.255", "0.0.0.0", 0},
        {"10.1.2.0", "0.0.0.0", 0},
        {"server.example", "server.example", Host_Address_Unresolved},
        {"300.1.2.3", "300.1.2.3", Host_Address_Unresolved},
    };
    for (const Case& c : cases) {
        const auto w = Load(std::string("host_ip=") + c.host_ip + "\r\nhost_port=4000\r\n");
        EXPECT_EQ(w->host_ip, c.kept) << c.host_ip;
        EXPECT_EQ(w->host_address, c.address) << c.host_ip;
        EXPECT_EQ(w->host_port_text, "4000");
    }
    EXPECT_TRUE(Logged("host_ip=10.1.2.255 changed to 0.0.0.0"));
    Load("host_ip=10.1.2.255\r\n");
    // The replacement goes into the row as well as the snapshot, so code that reads the row does
    // not find the refused address.
    EXPECT_EQ(Config_Memory(CFG_HOST_IP).text, "0.0.0.0");

    home_.Write_File("session.ini", "[defaults]\r\nsession_id=77777\r\n");
    auto w = Load("create_new_session=1\r\n");
    // A new session starts with 00000 although session.ini names 77777. That entry is only passed
    // over, since the next load finds it again.
    EXPECT_EQ(w->session_id, "00000");
    w = Load("create_new_session=0\r\n");
    EXPECT_EQ(w->session_id, "77777");
    EXPECT_EQ(w->session_number, 1);
}

TEST_F(ConfigChecksTest, MonochromeColoursAreLookedUpByName) {
    struct Case {
        const char* entries;
        uint32_t text, back;
    };
    // Names match whatever their case, and the words have red in the low byte, so yellow is
    // 0x00FFFF. A background name that gives no colour falls back to white. White text on white
    // comes out as black.
    const Case cases[] = {
        {"text_color=red\r\nback_color=Yellow\r\n", 0x0000FF, 0x00FFFF},
        {"text_color=purple\r\nback_color=unknown\r\n", 0x000000, 0xFFFFFF},
        {"text_color=WHITE\r\nback_color=white\r\n", 0x000000, 0xFFFFFF},
        {"text_color=GREENISHXX\r\nback_color=GRAY\r\n", 0x000000, 0x808080},
    };
    for (const Case& c : cases) {
        const auto w = Load(std::string("color_support=0\r\n") + c.entries);
        EXPECT_EQ(w->mono_text_color, c.text) << c.entries;
        EXPECT_EQ(w->mono_back_color, c.back) << c.entries;
    }
}

TEST_F(ConfigChecksTest, ExecuteProgramBinding) {
    auto w = Load("execute_program=001B00,[notepad.exe]\r\nminimize_client=0x000001\r\n");
    EXPECT_EQ(w->execute_program_key, 0x001B00u);
    // The entry has no third part, so ",1" is added to the command. The next load gives 0 itself,
    // and that is kept.
    EXPECT_EQ(w->execute_program_command, "notepad.exe,1");

    w = Load("execute_program=2a0003,[run.sh --fast],0\r\n");
    EXPECT_EQ(w->execute_program_key, 0x2A0003u);
    EXPECT_EQ(w->execute_program_command, "run.sh --fast,0");

    // The longest command is taken whole.
    const std::string longest = "/opt/run " + std::string(119, 'c');
    w = Load("execute_program=2A0003,[" + longest + "]\r\n");
    EXPECT_EQ(w->execute_program_key, 0x2A0003u);
    EXPECT_EQ(w->execute_program_command, longest + ",1");

    // A longer one is never cut into another command.
    const std::string over = "2A0003,[" + longest + "x]";
    // Each text breaks one rule: too short, a key that is not hex, a last part other than 0 or 1,
    // the wrong brackets, no closing bracket, a key in use, a command of 129 characters. 000001
    // clashes because minimize_client from the first load is still in its row.
    const std::string bad[] = {"short",
                               "XYZ000,[a.exe]",
                               "001B00,[a.exe],2",
                               "001B00,(a.exe)",
                               "001B00,[a.exe",
                               "000001,[a.exe]",  // the minimise key
                               over};
    for (const std::string& text : bad) {
        w = Load("execute_program=" + text + "\r\n");
        // The load before the loop left a valid binding. A refused entry must clear both key and
        // command, or the old program would stay bound.
        EXPECT_EQ(w->execute_program_key, 0u) << text;
        EXPECT_EQ(w->execute_program_command, "") << text;
        EXPECT_TRUE(Logged("e=800, execute_program=\"" + text + "\"\r\n")) << text;
    }
}

TEST_F(ConfigChecksTest, ScannerRowsFollowTheFileOnlyAsAWedge) {
    auto w = Load("scanner_as_wedge=0\r\nscanner_type=3\r\nwedge_delimiter=%%\r\n");
    // With scanner_as_wedge=0 the scanner settings in the file are passed over and the snapshot
    // takes 0 and "^". The second load gives the same entries and they count.
    EXPECT_FALSE(w->wedge_active);
    EXPECT_EQ(w->scanner_type, 0);
    EXPECT_EQ(w->wedge_delimiter, "^");
    w = Load("scanner_as_wedge=1\r\nscanner_type=3\r\nwedge_delimiter=%%\r\n");
    EXPECT_TRUE(w->wedge_active);
    EXPECT_EQ(w->scanner_type, 3);
    EXPECT_EQ(w->wedge_delimiter, "%");
}

TEST_F(ConfigChecksTest, CellularLinkForcesAlwaysInRange) {
    EXPECT_EQ(Load("always_in_range=0\r\n")->always_in_range, 0);
    // The link state is not part of the settings files. It takes effect at the next load, and it
    // is cleared at the end so that it does not carry over into later tests.
    Config_Set_Cellular_Link(true);
    EXPECT_EQ(Load("always_in_range=0\r\n")->always_in_range, 1);
    Config_Set_Cellular_Link(false);
}

TEST_F(ConfigChecksTest, FontFaceSizeWeightAndQuality) {
    auto w = Load("font_family=" + std::string(40, 'F') +
                  "\r\nfont_size=3\r\nfont_weight=BOLD\r\n"
                  "font_quality=cleartype\r\n");
    // The face is cut to 32 characters, the size raised to the minimum of 6, and the weight's name
    // put into small letters, so later comparisons need not care about case.
    EXPECT_EQ(w->font_face, std::string(32, 'F'));
    EXPECT_EQ(w->font_size, 6);
    EXPECT_EQ(w->font_weight, "bold");
    EXPECT_EQ(w->font_weight_value, 700);
    EXPECT_EQ(w->font_quality_value, 5);

    struct Case {
        const char* entries;
        int32_t size, weight, quality;
    };
    // A weight that is not known counts as normal, 400. The last two cases name no size or weight
    // and get 11 and 400 from the rows the second case left behind.
    const Case cases[] = {
        {"font_size=60\r\nfont_weight=heavy\r\nfont_quality=ANTI\r\n", 48, 400, 4},
        {"font_size=11\r\nfont_weight=Normal\r\nfont_quality=raster\r\n", 11, 400, 1},
        // No quality named: ClearType with a fixed size, the default without.
        {"font_quality=\r\n", 11, 400, 5},
        {"font_quality=bogus\r\nfixed_rows_session1=0\r\nmax_connections=0\r\n", 11, 400, 0},
    };
    for (const Case& c : cases) {
        w = Load(c.entries);
        EXPECT_EQ(w->font_size, c.size) << c.entries;
        EXPECT_EQ(w->font_weight_value, c.weight) << c.entries;
        EXPECT_EQ(w->font_quality_value, c.quality) << c.entries;
    }
    EXPECT_EQ(w->font_weight, "normal");

    // A size set for the session wins.
    home_.Write_File("session.ini", "[defaults]\r\nfont_size=70\r\n");
    // 70 from session.ini takes the place of 11 and is then cut to 48, so the range check comes
    // after the choice between the two files.
    EXPECT_EQ(Load("font_size=11\r\n")->font_size, 48);

    // The view re-applies the font after changing the rows.
    Config_Set_Memory_Text(CFG_FONT_FAMILY, "DejaVu Sans Mono");
    Config_Set_Memory_Text(CFG_FONT_WEIGHT, "bold");
    Config_Apply_Font();
    EXPECT_EQ(Config_Working()->font_face, "DejaVu Sans Mono");
    EXPECT_EQ(Config_Working()->font_weight_value, 700);
    Config_Set_Memory_Text(CFG_FONT_WEIGHT, "normal");
    Config_Set_Font_Weight(0);  // the working name, still "bold"
    EXPECT_EQ(Config_Working()->font_weight_value, 700);
    // With 1 the name is taken from the row, which already says "normal", so the value drops to
    // 400. The two calls differ just in where they read the name.
    Config_Set_Font_Weight(1);
    EXPECT_EQ(Config_Working()->font_weight_value, 400);
}

}  // namespace
