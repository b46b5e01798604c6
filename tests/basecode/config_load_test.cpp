// Reading quorvant.ini into the rows, the working snapshot, the dump, demo mode and the
// hand-over of settings to the logger and the screen-data interpreter.
#include "basecode/config_load.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/settings_table.h"
#include "display/host_data.h"
#include "platform/host_resolver.h"
#include "support/fake_clock.h"
#include "support/logged_test.h"

namespace {

class ConfigLoadTest : public LoggedIniTest {
  protected:
    // Takes the whole text of the file, section lines included. Mode 0 loads quietly, 1 writes the
    // loaded rows to the log, and 2 logs each row that changes.
    void Load(const std::string& ini, int mode = 0) {
        home_.Write_File("quorvant.ini", ini);
        EXPECT_EQ(Config_Load_All(mode), 0);
    }

    FakeClock clock_;
};

TEST_F(ConfigLoadTest, ReadsEntriesOfEverySectionAndSkipsTheRest) {
    // Sections make no difference to the load: host_port under [echotest] fills its row just as an
    // entry under [defaults] does. Blanks around names and values are dropped, and so are remarks
    // after a value. Lines without an equals sign and names outside the table are passed over.
    Load(
        "# a comment = 1\r\n"
        "; another=2\r\n"
        "[defaults]\r\n"
        "  font_family = \"Courier New\"   ; the face\r\n"
        "device_name=Dock 7 # remark\r\n"
        "a line without an equals sign\r\n"
        "\r\n"
        "script_mac_addr=\"00AA\r\n"
        "[echotest]\r\n"
        "host_port=4001\r\n"
        "\ttx_limit = 7\r\n"
        "not_a_setting=5\r\n"
        "[Protocol TCPIP]\r\n"
        "ip_router=10.0.0.254");  // no line end on the last line
    EXPECT_EQ(Config_Memory(CFG_FONT_FAMILY).text, "Courier New");
    EXPECT_EQ(Config_Memory(CFG_DEVICE_NAME).text, "Dock 7");
    // The opening quote has no partner, and it is still taken off.
    EXPECT_EQ(Config_Memory(CFG_SCRIPT_MAC_ADDR).text, "00AA");
    EXPECT_EQ(Config_Memory(CFG_HOST_PORT).value, 4001);
    EXPECT_EQ(Config_Memory(CFG_TX_LIMIT).value, 7);
    EXPECT_EQ(Config_Memory(CFG_IP_ROUTER).text, "10.0.0.254");
    // The mark is set for a row whose value the file has changed. Rows the file does not name,
    // like beep_volume, keep it clear.
    EXPECT_TRUE(Config_Memory(CFG_HOST_PORT).changed);
    EXPECT_FALSE(Config_Memory(CFG_BEEP_VOLUME).changed);

    const auto w = Config_Working();
    EXPECT_EQ(w->font_family, "Courier New");
    EXPECT_EQ(w->host_port, 4001);
    EXPECT_EQ(w->host_port_text, "4001");
    EXPECT_EQ(w->tx_limit, 7);
}

TEST_F(ConfigLoadTest, ConvertsIntegerHexAndTextRows) {
    struct Case {
        const char* name;
        const char* value;
        int row;
        int32_t expected;
    };
    // Number rows read the leading digits and stop at the first other character, so 12abc gives 12
    // and abc gives 0; a number too large stops at INT32_MAX. Key rows read hex with or without
    // 0x, so 1B2B00 is 0x1B2B00. FFFFFFFF fills the 32 bits and reads as -1 in the signed row.
    const Case cases[] = {
        {"connect_timeout", "12abc", CFG_CONNECT_TIMEOUT, 12},
        {"session_timeout", "abc", CFG_SESSION_TIMEOUT, 0},
        {"oor_rssi_threshold", "-75", CFG_OOR_RSSI_THRESHOLD, -75},
        {"beep_pitch", "99999999999", CFG_BEEP_PITCH, INT32_MAX},
        {"terminate_key", "0x00001b", CFG_TERMINATE_KEY, 0x1B},
        {"stats_key", "1B2B00", CFG_STATS_KEY, 0x1B2B00},
        {"echo_key", "0X2C", CFG_ECHO_KEY, 0x2C},
        {"debug_proto", "FFFFFFFF", CFG_DEBUG_PROTO, -1},
        {"HOST_PORT", "3100", CFG_HOST_PORT, 3100},  // names match ignoring case
    };
    for (const Case& c : cases) {
        // This puts one entry straight into its row without a file, so the conversion is tested
        // apart from the reading of lines.
        Config_Apply_Setting(c.name, c.value, 0);
        EXPECT_EQ(Config_Memory(c.row).value, c.expected) << c.name;
        EXPECT_TRUE(Config_Memory(c.row).changed) << c.name;
    }

    // A value equal to the current one is no change.
    Config_Apply_Setting("beep_volume", "4", 0);
    EXPECT_FALSE(Config_Memory(CFG_BEEP_VOLUME).changed);

    // A change of case alone is not taken for ordinary texts.
    Config_Apply_Setting("device_name", "ABC", 0);
    Config_Apply_Setting("device_name", "abc", 0);
    EXPECT_EQ(Config_Memory(CFG_DEVICE_NAME).text, "ABC");
    // A password's case matters.
    Config_Apply_Setting("sys_pass", "Secret", 0);
    Config_Apply_Setting("sys_pass", "secret", 0);
    EXPECT_EQ(Config_Memory(CFG_SYS_PASS).text, "secret");

    // An unknown name, a null name and a null value have to be ignored. There is no result to
    // compare: the test passes if the calls return.
    Config_Apply_Setting("no_such_setting", "1", 2);
    Config_Apply_Setting(nullptr, "1", 2);
    Config_Apply_Setting("tx_limit", nullptr, 2);
}

TEST_F(ConfigLoadTest, ReloadLogsEachChangeAndMasksThePassword) {
    // The first load sets the state that the second one is compared with. tx_limit=9 stands in
    // both files, so the second load has nothing to log for it.
    Load("[defaults]\r\ndevice_name=First\r\ntx_limit=9\r\n");
    EXPECT_FALSE(Logged("device_name=First"));  // mode 0 is quiet

    Load(
        "[defaults]\r\ndevice_name=Second\r\ntx_limit=9\r\nsys_pass=hunter2\r\n"
        "terminate_key=0x1B1B01\r\n",
        2);
    EXPECT_TRUE(Logged("device_name=Second\r\n"));
    EXPECT_TRUE(Logged("terminate_key=0x1B1B01\r\n"));
    // That the password changed is logged, but its text is masked; the next check looks for the
    // plain text anywhere in the log.
    EXPECT_TRUE(Logged("sys_pass=****\r\n"));
    EXPECT_FALSE(Logged("hunter2"));
    EXPECT_FALSE(Logged("tx_limit=9"));  // unchanged
    EXPECT_EQ(Config_Working()->device_name, "Second");
}

TEST_F(ConfigLoadTest, MarkerRowIsReportedOnlyWhenLoadingLoudly) {
    // NONE is the name of row 0, which marks a place in the table and takes no setting. An entry
    // with that name changes nothing and is reported in mode 2.
    Load("[defaults]\r\nNONE=1\r\n", 0);
    EXPECT_FALSE(Logged("e=804"));
    Load("[defaults]\r\nNONE=1\r\n", 2);
    EXPECT_TRUE(Logged("e=804, INI parameter 000 ignored.\r\n"));
}

TEST_F(ConfigLoadTest, MissingFileKeepsDefaultsAndStillRunsTheChecks) {
    // Reading the file alone reports that it is missing with 1. The full load still returns 0,
    // because it goes on with the default rows and runs the checks on them.
    EXPECT_EQ(Config_Read_File(0), 1);
    EXPECT_EQ(Config_Load_All(0), 0);
    EXPECT_TRUE(Logged("settings file missing: quorvant.ini"));
    const auto w = Config_Working();
    EXPECT_EQ(w->tx_limit, 16);
    // The derived fields are filled from the defaults too, so a reader of the snapshot finds
    // usable times without a settings file.
    EXPECT_EQ(w->connect_timeout_ticks, 100);
    EXPECT_EQ(w->stats_timeout_ticks, 36000);
    EXPECT_EQ(w->host_address, 0u);
    // The default fixed size of the first session is in force.
    EXPECT_TRUE(w->fixed_size);
    EXPECT_EQ(w->screen_rows, 24);
    EXPECT_EQ(w->screen_cols, 80);
    EXPECT_EQ(w->sys_pass, "qzx");
}

TEST_F(ConfigLoadTest, OverlongLineIsCutAndItsTailIgnored) {
    // The 1100 letters have to be longer than the line limit, so that this text lies wholly behind
    // the cut.
    const std::string tail = "device_name=Tail";
    Load("[defaults]\r\nkeyboard_remap_table=" + std::string(1100, 'x') + tail +
         "\r\ntx_limit=8\r\n");
    // The limit covers the entry's name too: the value keeps Ini_Line_Bytes less the 21 characters
    // of "keyboard_remap_table=".
    EXPECT_EQ(Config_Memory(CFG_KEYBOARD_REMAP_TABLE).text.size(),
              static_cast<size_t>(Ini_Line_Bytes) - std::string("keyboard_remap_table=").size());
    // If the rest of the long line were read as a line of its own, it would set device_name. The
    // line after it must be read as usual again.
    EXPECT_NE(Config_Memory(CFG_DEVICE_NAME).text, "Tail");
    EXPECT_EQ(Config_Memory(CFG_TX_LIMIT).value, 8);
}

TEST_F(ConfigLoadTest, DumpListsLoadedRowsInIniFormWithSecretsMasked) {
    Load(
        "[defaults]\r\nsys_pass=plainpw\r\nterminate_key=0x1B1B01\r\ndevice_name=Dock\r\n"
        "tx_limit=8\r\nhost_name=\r\n");
    // The quiet load fills the rows, and this one lists them. Key rows are listed in hex as they
    // stand in the file, so the list reads like a settings file.
    EXPECT_EQ(Config_Load_All(1), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("--------- quorvant.ini --------\r\n"), std::string::npos);
    EXPECT_NE(log.find("[defaults]\r\n"), std::string::npos);
    EXPECT_NE(log.find("sys_pass=****\r\n"), std::string::npos);
    EXPECT_NE(log.find("terminate_key=0x1B1B01\r\n"), std::string::npos);
    EXPECT_NE(log.find("device_name=Dock\r\n"), std::string::npos);
    EXPECT_NE(log.find("tx_limit=8\r\n"), std::string::npos);
    EXPECT_EQ(log.find("plainpw"), std::string::npos);
    EXPECT_EQ(log.find("beep_volume="), std::string::npos);  // never set
    EXPECT_EQ(log.find("host_name="), std::string::npos);    // empty text
}

TEST_F(ConfigLoadTest, DemoModeForcesTheDemoSetupAndRestoresWhatWasThere) {
    // Each entry differs from what demo mode puts in its place. Both the change and the way back
    // can therefore be seen in the snapshot.
    const std::string ini =
        "[defaults]\r\nhost_ip=10.1.2.3\r\nhost_port=4000\r\nallow_window_resize=1\r\n"
        "color_support=0\r\nscroll_bars=vertical\r\nbutton_border_width=3\r\n"
        "image_cache_policy=2\r\nfixed_rows_session1=20\r\nfixed_cols_session1=60\r\n";
    Load(ini);
    const auto before = Config_Working();
    ASSERT_EQ(before->host_address, 0x0A010203u);

    EXPECT_EQ(Set_Demo_Mode(2), 0);
    // Entering the same mode twice must not save the demo's own values as the settings to go back
    // to, or the restore at the end would bring back the demo host.
    EXPECT_EQ(Set_Demo_Mode(2), 0);
    auto w = Config_Working();
    EXPECT_EQ(w->demo_mode, 2);
    EXPECT_EQ(w->host_ip, Demo_Server_Host);
    EXPECT_EQ(w->host_address, 0x7F000001u);
    EXPECT_EQ(w->host_port, 3006);
    EXPECT_EQ(w->host_port_text, "3006");
    EXPECT_EQ(w->session_id, "00000");
    EXPECT_EQ(w->screen_cols, 80);
    EXPECT_EQ(w->screen_rows, 24);
    EXPECT_TRUE(w->fixed_size);
    EXPECT_EQ(w->allow_window_resize, 0);
    EXPECT_EQ(w->scroll_bars, "disabled");
    EXPECT_EQ(w->color_support, 1);
    EXPECT_EQ(w->button_border_width, 1);
    EXPECT_EQ(w->image_cache_policy, 0);

    // Nothing reaches a settings file while demo mode is on.
    EXPECT_EQ(Config_Set_Int(CFG_TX_LIMIT, 5), 0);
    EXPECT_EQ(home_.Read_File("quorvant.ini"), ini);

    // One demo mode can follow another without a return to 0. The settings kept for the restore
    // are still those from before the first: modes 1 and 3 give 24 by 16 and 50 by 12, and mode 0
    // brings back 60 by 20.
    EXPECT_EQ(Set_Demo_Mode(1), 0);
    EXPECT_EQ(Config_Working()->screen_cols, 24);
    EXPECT_EQ(Config_Working()->screen_rows, 16);
    EXPECT_EQ(Set_Demo_Mode(3), 0);
    EXPECT_EQ(Config_Working()->screen_cols, 50);
    EXPECT_EQ(Config_Working()->screen_rows, 12);

    EXPECT_EQ(Set_Demo_Mode(0), 0);
    w = Config_Working();
    EXPECT_EQ(w->demo_mode, 0);
    EXPECT_EQ(w->host_ip, "10.1.2.3");
    EXPECT_EQ(w->host_address, 0x0A010203u);
    EXPECT_EQ(w->host_port, 4000);
    EXPECT_EQ(w->screen_rows, 20);
    EXPECT_EQ(w->screen_cols, 60);
    EXPECT_EQ(w->allow_window_resize, before->allow_window_resize);
    EXPECT_EQ(w->scroll_bars, "vertical");
    EXPECT_EQ(w->color_support, 0);
    EXPECT_EQ(w->button_border_width, 3);
    EXPECT_EQ(w->image_cache_policy, 2);

    // Modes outside 0 to 3 are refused with 1 and do not switch the demo on: the write after them
    // reaches the file.
    EXPECT_EQ(Set_Demo_Mode(4), 1);
    EXPECT_EQ(Set_Demo_Mode(-1), 1);
    EXPECT_EQ(Config_Set_Int(CFG_TX_LIMIT, 5), 0);
    EXPECT_NE(home_.Read_File("quorvant.ini").find("tx_limit=5"), std::string::npos);
}

TEST_F(ConfigLoadTest, ReloadDuringDemoModeKeepsTheDemoAndRestoresTheNewerSettings) {
    Load("[defaults]\r\nhost_ip=10.1.2.3\r\n");
    Set_Demo_Mode(2);
    Load("[defaults]\r\nhost_ip=10.9.9.9\r\n", 2);
    EXPECT_EQ(Config_Working()->host_ip, Demo_Server_Host);
    EXPECT_EQ(Config_Working()->demo_mode, 2);
    Set_Demo_Mode(0);
    EXPECT_EQ(Config_Working()->host_ip, "10.9.9.9");
    EXPECT_EQ(Config_Working()->host_address, 0x0A090909u);
}

TEST_F(ConfigLoadTest, DemoServerIsLookedUpByTheConnectsResolver) {
    // State shared by the test and the lookup, which runs on another thread for the slow name. The
    // mutex guards the list of names asked for and the flag that lets the slow lookup go.
    struct Lookups {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> names;
        bool release = false;
    };
    auto lookups = std::make_shared<Lookups>();
    Platform_Reset_Resolver();
    // The lookup holds its own share of the state, so the state outlives the test function if a
    // lookup is still running when it ends.
    Platform_Set_Name_Lookup([lookups](const std::string& name, uint32_t* address) {
        std::unique_lock<std::mutex> lock(lookups->mutex);
        lookups->names.push_back(name);
        if (name == "slow.example") {
            // Held past the demo mode's short wait.
            lookups->changed.wait_for(lock, std::chrono::seconds(60),
                                      [&] { return lookups->release; });
        }
        if (name == "missing.example") return false;
        *address = name == "slow.example" ? 0xC0A80002 : 0xC0A80001;
        return true;
    });

    // Found: the address is the demo host's, and the connect's resolver holds it.
    Load("[defaults]\r\ndemo_server=demo.example\r\n");
    Set_Demo_Mode(1);
    EXPECT_EQ(Config_Working()->host_ip, "demo.example");
    EXPECT_EQ(Config_Working()->host_address, 0xC0A80001u);
    // The connect gets 1 and the address at once from the lookup the demo mode made. The list of
    // names at the end shows that it asked for no second one.
    EXPECT_EQ(Platform_Resolve_Host("demo.example", true), 1);
    EXPECT_EQ(Platform_Resolved_Address(), 0xC0A80001u);
    Set_Demo_Mode(0);

    // Not found, and not answered within the wait: unresolved, and the slow lookup goes on
    // for the connect.
    for (const char* name : {"missing.example", "slow.example"}) {
        // slow.example comes last so that its lookup is still running after the loop, where the
        // test goes on with it.
        SCOPED_TRACE(name);
        Load(std::string("[defaults]\r\ndemo_server=") + name + "\r\n");
        Set_Demo_Mode(2);
        // Both names end the same way here, although one lookup has failed and the other has yet
        // to answer. Entering demo mode does not wait for the slow one to finish.
        EXPECT_EQ(Config_Working()->host_address, Host_Address_Unresolved);
        Set_Demo_Mode(0);
    }
    EXPECT_TRUE(Platform_Is_Resolving());
    {
        // The flag is set under the mutex, so the lookup cannot miss it between testing the flag
        // and going to sleep.
        std::lock_guard<std::mutex> lock(lookups->mutex);
        lookups->release = true;
    }
    lookups->changed.notify_all();
    EXPECT_TRUE(Platform_Wait_Resolver(60000));
    EXPECT_EQ(Platform_Resolved_Address(), 0xC0A80002u);
    {
        std::lock_guard<std::mutex> lock(lookups->mutex);
        // Each name was looked up once. Leaving the demo and asking for the address again started
        // no new lookups.
        EXPECT_EQ(lookups->names,
                  (std::vector<std::string>{"demo.example", "missing.example", "slow.example"}));
    }
    // The lookup function and the resolver's state belong to the whole process, so both are put
    // back for the tests that follow.
    Platform_Set_Name_Lookup(nullptr);
    Platform_Reset_Resolver();
}

TEST_F(ConfigLoadTest, SnapshotsHeldByReadersSurviveReloadsAndFreeStrings) {
    Load("[defaults]\r\ndevice_name=Old\r\n");
    // A load puts a new snapshot in place of the old one and does not write into it. The one held
    // here must still say "Old" after twenty loads.
    const auto held = Config_Working();
    std::atomic<bool> stop{false};
    std::string seen_last;
    std::thread reader([&] {
        while (!stop.load()) {
            const auto w = Config_Working();
            // A failed ASSERT leaves just the reader's function, so seen_last stays empty and the
            // check after the join fails as well.
            ASSERT_FALSE(w->device_name.empty());
        }
        // A reader that has been reading all along sees the last reload once it is done.
        seen_last = Config_Working()->device_name;
    });
    for (int i = 0; i < 20; ++i)
        Load("[defaults]\r\ndevice_name=New" + std::to_string(i) + "\r\n");
    stop = true;
    // seen_last is a plain string written by the reader, so it may be read only after the join.
    // The thread also refers to locals of this test and must end before them.
    reader.join();
    EXPECT_EQ(seen_last, "New19");
    EXPECT_EQ(held->device_name, "Old");
    EXPECT_EQ(Config_Working()->device_name, "New19");

    // Texts that came from a file are released and their rows become empty, while cursor_type
    // still holds its default. The snapshot has its own copies and is not affected.
    Config_Free_Strings();
    EXPECT_EQ(Config_Memory(CFG_DEVICE_NAME).text, "");
    EXPECT_FALSE(Config_Memory(CFG_DEVICE_NAME).allocated);
    EXPECT_EQ(Config_Memory(CFG_CURSOR_TYPE).text, "block");
    EXPECT_EQ(Config_Working()->device_name, "New19");
}

TEST_F(ConfigLoadTest, HandsItsSettingsToTheLoggerAndTheScreenDataInterpreter) {
    Load(
        "[defaults]\r\nmax_log_size=64\r\nbackup_log=1\r\nsession_logs=1\r\n"
        "server_syncs_time=1\r\ndebug_proto=0x80\r\nuse_virtualstore=0\r\n"
        "blink_rate=50\r\nexp_emu=7\r\nfont_weight=Bold\r\n");
    const LoggerSettings log = Logger_Get_Settings();
    EXPECT_FALSE(log.disable_logging);
    // The logger gets the size in kilobytes as the file gives it; the snapshot's
    // max_log_size_bytes is the converted form.
    EXPECT_EQ(log.max_log_size_kb, 64u);
    EXPECT_TRUE(log.backup_log);
    EXPECT_TRUE(log.session_logs);
    EXPECT_TRUE(log.server_syncs_time);
    EXPECT_EQ(log.debug_proto, 0x80u);
    EXPECT_FALSE(log.use_virtualstore);
    HostDataOptions host = Display_Get_Host_Data_Options();
    // The file says 50. The interpreter gets 100, so the hand-over takes place after the range
    // checks.
    EXPECT_EQ(host.blink_rate_ms, 100);
    EXPECT_EQ(host.exp_emu, 7);
    // The weight decides this value: bold gives 4, however it is written, and normal gives 0 in
    // the second load.
    EXPECT_EQ(host.bold_adjust, 4);

    Load("[defaults]\r\nfont_weight=normal\r\nblink_rate=0\r\nuse_virtualstore=1\r\n");
    host = Display_Get_Host_Data_Options();
    EXPECT_EQ(host.bold_adjust, 0);
    EXPECT_EQ(host.blink_rate_ms, 0);
    EXPECT_TRUE(Logger_Get_Settings().use_virtualstore);
    EXPECT_EQ(Logger_Get_Settings().virtualstore_log_path, Ini_Get_Data_File_Path(INI_FILE_LOG));
}

TEST_F(ConfigLoadTest, ChangedStatisticsTimeRestartsThePeriodOnce) {
    Load("[defaults]\r\n");
    EXPECT_FALSE(Config_Take_Stats_Restart());
    Load("[defaults]\r\nstats_timeout=60\r\n", 2);
    EXPECT_EQ(Config_Working()->stats_timeout_ticks, 600);
    // Taking the request also clears it, so the period restarts once per change. The last load
    // gives 60 again, which is no change and raises no new request.
    EXPECT_TRUE(Config_Take_Stats_Restart());
    EXPECT_FALSE(Config_Take_Stats_Restart());
    Load("[defaults]\r\nstats_timeout=60\r\n", 2);
    EXPECT_FALSE(Config_Take_Stats_Restart());
}

TEST_F(ConfigLoadTest, AValueIsWrittenOnlyWhenTheFileWouldNotGiveItBackAndThenReadsBack) {
    // What the load keeps of an entry decides the form: plain, in quotes, or none.
    struct Case {
        const char* value;
        const char* line;  // the entry written; null: refused
    };
    // Blanks at the ends would be trimmed, so such a value is written in quotes. The load takes
    // off one pair, so a value with quotes of its own gets a second pair around it. A "#" or ";"
    // is accepted where the load would keep it, as in "a#". "#a" and "a;b" would lose text as
    // remarks, and a line break would end the entry.
    const Case cases[] = {
        {"#", "device_id=#"},
        {";", "device_id=;"},
        {"a#", "device_id=a#"},
        {" ", "device_id=\" \""},
        {"\"", "device_id=\"\"\""},
        {" DEV 7 ", "device_id=\" DEV 7 \""},
        {"\"DEV\"", "device_id=\"\"DEV\"\""},
        {"#a", nullptr},
        {"a;b", nullptr},
        {"a\nb", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Load("[defaults]\r\nhost_ip=10.0.0.2\r\n");
        const int rc = Config_Update_String(CFG_DEVICE_ID, c.value);
        const std::string file = home_.Read_File("quorvant.ini");
        if (c.line == nullptr) {
            EXPECT_EQ(rc, INI_ERR_BAD_VALUE);
            // A refused value must leave the file exactly as it was, with no half-written entry.
            EXPECT_EQ(file, "[defaults]\r\nhost_ip=10.0.0.2\r\n");
            continue;
        }
        EXPECT_EQ(rc, 0);
        EXPECT_NE(file.find(std::string(c.line) + "\r\n"), std::string::npos) << file;
        EXPECT_EQ(Config_File_Text(CFG_DEVICE_ID), c.value);
        // The update may have changed the row as well. After the reset the text can come from the
        // file alone, so this proves that the entry reads back.
        Config_Reset();
        Config_Load_All(0);
        EXPECT_EQ(Config_Memory(CFG_DEVICE_ID).text, c.value);
    }

    // A value the file gives already, by its entry or by the built-in default, is not written.
    const std::string ini = "[defaults]\r\nhost_port = 3007 ; the port\r\n";
    Load(ini);
    EXPECT_EQ(Config_Update_Int(CFG_HOST_PORT, 3007), 0);
    EXPECT_EQ(Config_Update_String(CFG_CURSOR_TYPE, "block"), 0);
    EXPECT_EQ(Config_Update_Int(CFG_MAX_CONNECTIONS, 0), 0);
    EXPECT_EQ(home_.Read_File("quorvant.ini"), ini);
    EXPECT_EQ(Config_Update_Int(CFG_HOST_PORT, 3008), 0);
    EXPECT_EQ(Config_File_Int(CFG_HOST_PORT), 3008);
    // An empty text where the default is not empty stays empty.
    EXPECT_EQ(Config_Update_String(CFG_CURSOR_TYPE, ""), 0);
    // The empty entry has to be written here, because without it the next load would give "block"
    // again.
    EXPECT_EQ(Config_File_Text(CFG_CURSOR_TYPE), "");
}

// A number beyond 32 bits is out of every range: it goes back to its default, logged, where
// the clamped value would have passed or run on unchecked.
TEST_F(ConfigLoadTest, NumberBeyondThirtyTwoBitsTakesTheDefault) {
    struct Case {
        const char* entry;
        int32_t WorkingConfig::*field;
        int32_t expected;
        const char* line;  // logged; null: nothing logged for the row
    };
    // Once clamped, a number that is too large looks the same as the largest one that fits. The
    // reading therefore has to note the overflow: oor_timeout=2147483647 is kept, while
    // connect_timeout=99999999999 shows the same number in the log and goes back to 10.
    const Case cases[] = {
        {"connect_timeout=99999999999", &WorkingConfig::connect_timeout, 10,
         "connect_timeout changed from 2147483647 to 10\r\n"},
        {"stats_timeout=99999999999999999999999", &WorkingConfig::stats_timeout, 3600,
         "stats_timeout changed from 2147483647 to 3600\r\n"},
        {"max_log_size=2147483648", &WorkingConfig::max_log_size, 512,
         "max_log_size changed from 2147483647 to 512\r\n"},
        {"session_timeout=-99999999999", &WorkingConfig::session_timeout, 10,
         "session_timeout changed from -2147483648 to 10\r\n"},
        {"startup_delay=99999999999", &WorkingConfig::startup_delay, 3000,
         "startup_delay changed from 2147483647 to 3000\r\n"},
        {"oor_rssi_threshold=-2147483649", &WorkingConfig::oor_rssi_threshold, -90,
         "oor_rssi_threshold changed from -2147483648 to -90\r\n"},
        // The largest numbers that fit are values like any other.
        {"oor_timeout=2147483647", &WorkingConfig::oor_timeout, INT32_MAX, nullptr},
        {"beep_pitch=-2147483648", &WorkingConfig::beep_pitch, INT32_MIN, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Rows keep their values between loads, so each case starts again from the defaults and
        // cannot pass on what an earlier case left.
        Config_Reset();
        Load(std::string("[defaults]\r\n") + c.entry + "\r\n");
        EXPECT_EQ((*Config_Working()).*c.field, c.expected);
        if (c.line != nullptr) {
            EXPECT_TRUE(Logged(c.line)) << Log();
        }
    }
    EXPECT_FALSE(Logged("oor_timeout changed"));
    EXPECT_FALSE(Logged("beep_pitch changed"));

    // A later value that fits is taken again.
    Load("[defaults]\r\nconnect_timeout=99999999999\r\n");
    EXPECT_EQ(Config_Working()->connect_timeout, 10);
    Load("[defaults]\r\nconnect_timeout=20\r\n");
    EXPECT_EQ(Config_Working()->connect_timeout, 20);
    EXPECT_EQ(Config_Working()->connect_timeout_ticks, 200);
}

// The ini engine's reading of a number row gives what the load gives, where its C-style
// reading would take a leading 0 for octal.
TEST_F(ConfigLoadTest, DecimalReadingOfTheIniEngineAgreesWithTheLoad) {
    // Read as octal, 010 would be 8 and 0800 would stop at the 8 and give 0. As decimals they are
    // 10 and 800. 0x10 gives 0, because the reading stops at the x.
    const std::pair<const char*, int32_t> cases[] = {
        {"0800", 800}, {"010", 10},       {"-012", -12}, {"0x10", 0},
        {"12abc", 12}, {"\"0800\"", 800}, {"abc", 0},    {"99999999999", INT32_MAX},
    };
    for (const int n : {CFG_STARTUP_DELAY, CFG_CONNECTION_INDEX}) {
        const SettingRow* row = Config_Row(n);
        for (const auto& [text, number] : cases) {
            SCOPED_TRACE(std::string(row->name) + "=" + text);
            Load(std::string("[defaults]\r\n") + row->name + "=" + text + "\r\n");
            EXPECT_EQ(Config_Memory(n).value, number);
            // The fallback of -1 is none of the expected numbers, so an entry that was not found
            // cannot pass for a correct reading.
            EXPECT_EQ(Ini_Get_Decimal(row->slot, row->name, -1), number);
            // A third way to the same number: the row, the ini engine and this call have to agree
            // on each text.
            EXPECT_EQ(Config_Get_Int(n, -1), number);
        }
        Load("[defaults]\r\n");
        EXPECT_EQ(Ini_Get_Decimal(row->slot, row->name, -1), -1) << "a missing entry";
    }
}

}  // namespace
