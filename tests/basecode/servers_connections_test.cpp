// The server list (servers.ini, failover, the server menu, per-server session identities) and
// the connection list (connections.ini, validation, hot keys, per-connection sessions).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "basecode/servers.h"
#include "basecode/settings_table.h"
#include "basecode/wakeup_event.h"
#include "display/display_msg.h"
#include "engine/client_start.h"
#include "engine/client_thread.h"
#include "engine/host_menus.h"
#include "engine/keyboard_task.h"
#include "engine/server_choice.h"
#include "network/connect.h"
#include "network/session_end.h"
#include "platform/ui_messages.h"
#include "support/fake_clock.h"
#include "support/fake_screen.h"
#include "support/fresh_mailboxes.h"
#include "support/recording_window_port.h"
#include "support/test_home.h"

namespace {

// The faked keyboard delivers this key. Tests compare the key handed back with it to tell a wait
// that took a key from one that never happened.
constexpr KeyCode Enter_Key = Make_Key_Code(0, 13, 13);

const char* const Two_Servers =
    "[servers]\r\n"
    "server1=Main, 10.0.0.5, 3006, 10.0.0.6, 3006\r\n"
    "server2=Cell,10.0.1.5,3007,gprs,10.0.1.6,3008,wifi\r\n";

// Fixture for both lists. The code under test is free functions over process-wide state, so SetUp
// starts the logger, the ini buffer, the display mailbox and the settings for each test, and
// TearDown puts back what a test may have changed.
class ListsTest : public QvTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(CreateEVent(), 0);
        Logger_Init();
        Log_Open(false, nullptr);
        Ini_Bind_Buffer();
        Win_Create_Display_Mbx();
        Screen_Set_Last_Row(23);
        Screen_Set_Last_Col(79);
        Load_Settings("");
    }

    void TearDown() override {
        // The seams may hold a test's locals.
        Host_Menu_Seams() = HostMenuSeams{};
        // The fake keyboard, the client record and the idle flag are process-wide, so a value left
        // here would reach the next test. The mailbox and the log go after them, and the log is
        // closed before the logger itself ends.
        Keyboard_Task_Seams() = KeyboardTaskSeams{};
        Client_Record_Reset();
        // The reset keeps it, as a recovery runs the client start.
        Client_Record().recovering = false;
        App_Idle_Flag = false;
        Win_Delete_Display_Mbx();
        Log_Close();
        Logger_Term();
    }

    // Replaces the whole settings file and reloads it, so a second call drops the lines of the
    // first. The lines are put straight after the section header and must bring their own line
    // ends. A failed ASSERT here leaves this helper but not the calling test.
    void Load_Settings(const std::string& lines) {
        home_.Write_File("quorvant.ini", "[defaults]\r\n" + lines);
        ASSERT_EQ(Config_Load_All(0), 0);
    }

    // Keys for the waits that ask for one.
    void Press_Keys() {
        // Both settings are process-wide and stay in force until TearDown. The fake reports a key
        // on each poll, so a wait ends at once however often the test runs into one.
        App_Idle_Flag = true;
        Keyboard_Task_Seams().get_key = [](KeyCode* k) {
            *k = Enter_Key;
            return true;
        };
    }

    std::string Log() const {
        // The flush comes first so that lines the logger still holds are in the file when it is
        // read.
        Log_Flush();
        return home_.Read_File("quorvant.log");
    }
    bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
    // A plain substring search that knows nothing of sections or line ends: server_index=1 would
    // also be found in server_index=10. Tests that care about one section cut the text from its
    // header first.
    bool In_File(const std::string& file, const std::string& text) const {
        return home_.Read_File(file).find(text) != std::string::npos;
    }

    FreshMailboxes mailboxes_;
    FakeClock clock_;
    RecordingWindowPort port_;
    // Built on port_, so it has to stay declared below it: members are constructed in declaration
    // order and destroyed in reverse.
    FakeScreen screen_{port_};
};

// ---- The server list ----

TEST_F(ListsTest, EntriesAreParsedAndBadOnesRemovedOrCut) {
    home_.Write_File("servers.ini",
                     "[servers]\r\n"
                     "server1=Main, 10.0.0.5, 3006, 10.0.0.6, 3006\r\n"
                     "server2=Cell,10.0.1.5,3007,gprs,10.0.1.6,3008,wifi\r\n"
                     "server3=ZeroPort,10.0.2.5,0\r\n"
                     "server4=BigPort,10.0.2.5,70000\r\n"
                     "server5=BadBackup,10.0.3.5,3006,wifi,10.0.3.6,0\r\n"
                     "server6=BadHost,10.0.4.999,3006\r\n"
                     "server7=NoHost,,3006\r\n"
                     "server8=Named,host.example,3010\r\n");
    ASSERT_EQ(Servers_Load(), 0);
    // Servers 1, 2, 5 and 8 count. A bad primary empties its entry but the slot remains, so later
    // entries keep their positions: server8 is still found at index 7, and the emptied indices 2,
    // 3, 5 and 6 are servers 3, 4, 6 and 7.
    EXPECT_EQ(Servers_Valid_Count(), 4);

    const ServerEntry* main = Servers_Get_Entry(0);
    EXPECT_STREQ(main->host, "10.0.0.5");
    EXPECT_STREQ(main->port, "3006");
    // The line for this server names no network type, so this is the default.
    EXPECT_EQ(main->type, SERVER_NET_WIFI);
    EXPECT_STREQ(main->backup_host, "10.0.0.6");
    EXPECT_STREQ(main->backup_port, "3006");

    const ServerEntry* cell = Servers_Get_Entry(1);
    EXPECT_EQ(cell->type, SERVER_NET_GPRS);
    EXPECT_STREQ(cell->backup_port, "3008");
    EXPECT_EQ(cell->backup_type, SERVER_NET_WIFI);

    for (int removed : {2, 3, 5, 6})
        EXPECT_STREQ(Servers_Get_Entry(removed)->name, "") << removed;
    EXPECT_TRUE(Logged("Primary ERR ZeroPort 10.0.2.5 0"));
    EXPECT_TRUE(Logged("Primary ERR BigPort 10.0.2.5 70000"));

    // server5 has a good primary and a backup with port 0. Only the backup is dropped, and the
    // entry stays usable and counted.
    const ServerEntry* cut = Servers_Get_Entry(4);
    EXPECT_STREQ(cut->host, "10.0.3.5");
    EXPECT_STREQ(cut->backup_host, "");
    EXPECT_TRUE(Logged("Backup ERR for BadBackup 10.0.3.6 0"));
    EXPECT_STREQ(Servers_Get_Entry(7)->host, "host.example");

    EXPECT_TRUE(Logged("[--- servers.ini ---]"));
    EXPECT_TRUE(Logged("1) Main 10.0.0.5 3006 10.0.0.6 3006"));
}

TEST_F(ListsTest, WithoutAFileEverythingIsANoOp) {
    // Index 4 points at nothing once the list is empty. The load must put it back to 0 in the
    // settings file as well as in memory.
    Load_Settings("server_index=4\r\n");
    ASSERT_EQ(Servers_Load(), 0);
    EXPECT_EQ(Servers_Valid_Count(), 0);
    EXPECT_EQ(Servers_Get_Selected(), 0);
    EXPECT_TRUE(In_File("quorvant.ini", "server_index=0"));
    // No menu fake is installed here: with an empty list the call answers "connect" by itself, and
    // the store below succeeds without creating a session file.
    EXPECT_EQ(Servers_Select_Menu(1), SERVERS_MENU_CONNECT);
    EXPECT_EQ(Servers_Session_Action(SERVERS_SESSION_STORE), 0);
    EXPECT_FALSE(home_.Exists("session.ini"));
}

// A port longer than its five-character field is refused whole, never cut into another port.
struct PortCase {
    const char* text;
    // True when the port is to be stored as written, false when it is to be refused by both
    // loaders.
    bool kept;
};

class ListPortTest : public ListsTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(ListPortTest, BothLoadersTakeOrRefuseThePortWhole) {
    const std::string port = GetParam().text;
    const bool kept = GetParam().kept;
    // The same port is the primary of server1 and the backup of server2, so one load shows both
    // outcomes. With 300060 entry 0 is emptied, while entry 1 loses its backup alone.
    home_.Write_File("servers.ini", "[servers]\r\nserver1=S1,10.0.0.1," + port +
                                        "\r\nserver2=S2,10.0.0.2,3006,wifi,10.0.0.3," + port +
                                        "\r\n");
    ASSERT_EQ(Servers_Load(), 0);
    EXPECT_STREQ(Servers_Get_Entry(0)->name, kept ? "S1" : "");
    EXPECT_STREQ(Servers_Get_Entry(0)->port, kept ? port.c_str() : "");
    // The line end belongs to the searched text, so the port must be logged in full and stand last
    // on its line.
    EXPECT_EQ(Logged("Primary ERR S1 10.0.0.1 " + port + "\r\n"), !kept);
    EXPECT_STREQ(Servers_Get_Entry(1)->backup_host, kept ? "10.0.0.3" : "");
    EXPECT_STREQ(Servers_Get_Entry(1)->backup_port, kept ? port.c_str() : "");
    EXPECT_EQ(Logged("Backup ERR for S2 10.0.0.3 " + port + "\r\n"), !kept);

    Load_Settings("max_connections=1\r\n");
    // The blanks around the port are deliberate: 65535 and 1 must still be accepted with them, so
    // the loader has to strip them before it judges the length.
    home_.Write_File("connections.ini",
                     "[connection1]\r\nname=C1\r\nserver=10.0.0.1\r\nport= " + port + " \r\n");
    ASSERT_EQ(Connections_Load(0), 0);
    EXPECT_EQ(Connections_In_Use(), kept ? 1 : 0);
    EXPECT_EQ(Connections_Get_Record(0)->valid, kept ? 1 : 0);
    EXPECT_EQ(Logged("1) !!! invalid entry - 'C1~10.0.0.1~" + port + "' !!!"), !kept);
    if (kept) {
        EXPECT_EQ(Connect_Get_Server_Port(), std::stoi(port));
    }
}

// The refused values would pass if they were cut to five characters: 300060 would become 30006,
// 100000 would become 10000 and 0065535 would become 655. The last one is refused for its length
// although its number is in range. 65535 and 1 are the two ends of what is accepted.
INSTANTIATE_TEST_SUITE_P(Ports, ListPortTest,
                         ::testing::Values(PortCase{"300060", false}, PortCase{"100000", false},
                                           PortCase{"0065535", false}, PortCase{"65535", true},
                                           PortCase{"1", true}));

// The value written to the file and the one the list must work with after the load.
struct RetriesCase {
    int given;
    int used;
};

class ServersRetriesTest : public ListsTest, public ::testing::WithParamInterface<RetriesCase> {};

TEST_P(ServersRetriesTest, FailoverRetriesAreClampedAndOptionsWrittenBack) {
    home_.Write_File("servers.ini", std::string(Two_Servers) + "[options]\r\nfailover_retries=" +
                                        std::to_string(GetParam().given) +
                                        "\r\nserver_menu_key=0x00004B\r\n");
    ASSERT_EQ(Servers_Load(), 0);
    // The limit is held between 1 and 5: 9 becomes 5, 0 becomes 1, and 3 passes unchanged.
    EXPECT_EQ(Servers_Get_Failover_Retries(), GetParam().used);
    EXPECT_EQ(Servers_Get_Menu_Key(), 0x4Bu);
    // The file above sets neither of these two options. Finding them afterwards shows that the
    // load writes the defaults of absent options back to the file.
    EXPECT_TRUE(In_File("servers.ini", "allow_quit=1"));
    EXPECT_TRUE(In_File("servers.ini", "failover_optional=1"));
}

INSTANTIATE_TEST_SUITE_P(Limits, ServersRetriesTest,
                         ::testing::Values(RetriesCase{9, 5}, RetriesCase{0, 1},
                                           RetriesCase{3, 3}));

struct SideCase {
    const char* name;
    const char* alternate_id;
    int side;
    const char* current_after;
};

// Found by GoogleTest through argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const SideCase& c, std::ostream* out) {
    *out << c.name;
}

class ServersSideTest : public ListsTest, public ::testing::WithParamInterface<SideCase> {};

TEST_P(ServersSideTest, BackupSideNeedsAnAlternateSession) {
    Load_Settings("server_index=7\r\n");
    home_.Write_File("servers.ini", Two_Servers);
    // The section asks for the backup side in both cases and differs in the alternate id alone.
    // With 00000 there is no alternate session to resume, so the load goes to the primary side and
    // rewrites current_server to P; with AB123 the B is honoured.
    home_.Write_File("session.ini", std::string("[server1]\r\ncurrent_server=B\r\nalternate_id=") +
                                        GetParam().alternate_id + "\r\n");
    ASSERT_EQ(Servers_Load(), 0);
    // Entry 8 is not in use: the first one in use is selected and stored.
    EXPECT_EQ(Servers_Get_Selected(), 0);
    EXPECT_TRUE(In_File("quorvant.ini", "server_index=0"));
    EXPECT_EQ(Servers_Get_Side(), GetParam().side);
    EXPECT_TRUE(In_File("session.ini", GetParam().current_after));
}

INSTANTIATE_TEST_SUITE_P(
    Sides, ServersSideTest,
    ::testing::Values(SideCase{"NoAlternate", "00000", SERVER_SIDE_PRIMARY, "current_server=P"},
                      SideCase{"Alternate", "AB123", SERVER_SIDE_BACKUP, "current_server=B"}),
    [](const ::testing::TestParamInfo<SideCase>& info) { return std::string(info.param.name); });

TEST_F(ListsTest, SectionsOfUnlistedServersStartANewSession) {
    home_.Write_File("servers.ini", Two_Servers);
    // server3 has a section here but no entry in the server list, while server1 has both. The load
    // must reset the first and leave the second alone, which the KEEP1 id at the end proves.
    home_.Write_File("session.ini",
                     "[server1]\r\ncurrent_server=P\r\nsession_id=KEEP1\r\n[server3]\r\n"
                     "current_server=B\r\nsession_id=XY999\r\nsession_number=2\r\n"
                     "alternate_id=XY998\r\n");
    ASSERT_EQ(Servers_Load(), 0);
    const std::string session = home_.Read_File("session.ini");
    // Searching from the header on keeps server1's own current_server=P from satisfying the check
    // below. If the section were gone, substr would throw and the test would fail.
    const std::string server3 = session.substr(session.find("[server3]"));
    EXPECT_NE(server3.find("current_server=P"), std::string::npos) << session;
    EXPECT_NE(server3.find("session_id=00000"), std::string::npos) << session;
    EXPECT_NE(server3.find("alternate_id=00000"), std::string::npos) << session;
    EXPECT_NE(server3.find("alternate_number=2"), std::string::npos) << session;
    EXPECT_TRUE(In_File("session.ini", "session_id=KEEP1"));
}

// Automatic failover: 2 switches without asking, 0 waits for a key after each failure.
class ServersFailoverTest : public ListsTest, public ::testing::WithParamInterface<int> {};

TEST_P(ServersFailoverTest, ThirdFailureSwitchesSidesAndTheBackupsGivesUp) {
    home_.Write_File("servers.ini", std::string(Two_Servers) + "[options]\r\nfailover_optional=" +
                                        std::to_string(GetParam()) + "\r\n");
    ASSERT_EQ(Servers_Load(), 0);
    Servers_Use(SERVER_SIDE_PRIMARY, 1);
    Press_Keys();
    KeyCode key = 0;
    // The file sets no retry limit, so the default of 2 applies. Failures one and two stay on the
    // same host and the third moves to the other side.
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(Servers_Handle_Connect_Error(CONNECT_ERR_NO_ANSWER, &key), SERVERS_RETRY);
        EXPECT_EQ(Connect_Get_Server_Text(), "10.0.0.5");
    }
    Servers_Show_Retry();
    EXPECT_NE(screen_.Text().find("Primary Retry 2 of 2"), std::string::npos) << screen_.Text();
    EXPECT_EQ(Servers_Handle_Connect_Error(CONNECT_ERR_NO_ANSWER, &key), SERVERS_RETRY);
    EXPECT_EQ(Connect_Get_Server_Text(), "10.0.0.6");
    EXPECT_EQ(Servers_Get_Side(), SERVER_SIDE_BACKUP);
    // The count starts again with the new side, so the backup gets its own two retries before the
    // third failure ends the attempt.
    EXPECT_EQ(Servers_Get_Retry_Count(), 0);
    EXPECT_NE(screen_.Text().find("* Now Using Backup *"), std::string::npos);
    EXPECT_NE(screen_.Text().find("Err: Host timeout!"), std::string::npos);
    // In mode 0 the wait hands back the pressed key. In mode 2 no key is asked for, and the zero
    // shows that the one on offer was left alone.
    EXPECT_EQ(key, GetParam() == 0 ? Enter_Key : 0u);

    for (int i = 1; i <= 2; ++i)
        EXPECT_EQ(Servers_Handle_Connect_Error(CONNECT_ERR_ANSWER, &key), SERVERS_RETRY);
    EXPECT_EQ(Servers_Handle_Connect_Error(CONNECT_ERR_ANSWER, &key), SERVERS_GIVE_UP);
    // Giving up also aims the connect back at the primary and stores that side, so a later attempt
    // starts there and not on the backup that has just failed.
    EXPECT_EQ(Connect_Get_Server_Text(), "10.0.0.5");
    EXPECT_TRUE(In_File("session.ini", "current_server=P"));
}

INSTANTIATE_TEST_SUITE_P(Modes, ServersFailoverTest, ::testing::Values(2, 0));

// The faked menu answer, the result expected from it, and the host the connect must be aimed at
// afterwards.
struct AskCase {
    const char* name;
    int answer;
    int result;
    const char* target;
};

void PrintTo(const AskCase& c, std::ostream* out) {
    *out << c.name;
}

class ServersAskTest : public ListsTest, public ::testing::WithParamInterface<AskCase> {};

TEST_P(ServersAskTest, TheUsersAnswerChoosesTheSide) {
    home_.Write_File("servers.ini", Two_Servers);
    ASSERT_EQ(Servers_Load(), 0);
    Servers_Use(SERVER_SIDE_PRIMARY, 1);
    std::string title;
    std::string items;
    // The fake records what the user would see and answers at once. No option is set in the file,
    // so failover_optional has its default of 1, and with that the first failure already opens
    // this menu without any silent retries.
    Host_Menu_Seams().show_list = [&](const std::string& t, const std::string& i, int) {
        title = t;
        items = i;
        return GetParam().answer;
    };
    KeyCode key = 0;
    EXPECT_EQ(Servers_Handle_Connect_Error(CONNECT_ERR_REGISTRATION, &key), GetParam().result);
    EXPECT_EQ(title, "Err: Can't register!");
    EXPECT_EQ(items, "1=Retry Primary,2=Use Backup,3=Quit");
    EXPECT_EQ(Connect_Get_Server_Text(), GetParam().target);
    // Both 0 and -1 give up, but they are different events: 0 is the user leaving the menu, a
    // negative value is a menu that failed, and the log must tell of the latter.
    if (GetParam().answer < 0) {
        EXPECT_TRUE(Logged("Error on Server Menu Selection -1"));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ServersAskTest,
                         ::testing::Values(AskCase{"Retry", 1, SERVERS_RETRY, "10.0.0.5"},
                                           AskCase{"UseBackup", 2, SERVERS_RETRY, "10.0.0.6"},
                                           AskCase{"Quit", 3, SERVERS_GIVE_UP, "10.0.0.5"},
                                           AskCase{"Aborted", 0, SERVERS_GIVE_UP, "10.0.0.5"},
                                           AskCase{"MenuError", -1, SERVERS_GIVE_UP, "10.0.0.5"}),
                         [](const ::testing::TestParamInfo<AskCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ListsTest, WithoutABackupTheRetryWaitShowsTheError) {
    Press_Keys();
    KeyCode key = 0;
    // This test loads no server list, so there is no other side to offer. The caller gets its own
    // error code back once the text has been shown and a key taken.
    EXPECT_EQ(Servers_Handle_Connect_Error(CONNECT_ERR_CONNECT_SOCKET, &key),
              CONNECT_ERR_CONNECT_SOCKET);
    EXPECT_EQ(key, Enter_Key);
    EXPECT_NE(screen_.Text().find("Err: Can't reach host!"), std::string::npos) << screen_.Text();

    // Codes without an error text come back untouched.
    EXPECT_EQ(Servers_Handle_Connect_Error(117, &key), 117);

    // A recovering client gives up without a word.
    Client_Record().recovering = true;
    EXPECT_EQ(Servers_Handle_Connect_Error(CONNECT_ERR_NO_ANSWER, &key), SERVERS_GAVE_UP_QUIETLY);
    // key held Enter after the first wait, so zero means it has been cleared since then and not
    // merely left as it was.
    EXPECT_EQ(key, 0u);
}

TEST_F(ListsTest, MenuChoiceLoadsTheServersSessionAndAimsTheConnect) {
    home_.Write_File("servers.ini", Two_Servers);
    home_.Write_File("session.ini",
                     "[server2]\r\ncurrent_server=P\r\nsession_id=QV222\r\nsession_number=2\r\n");
    ASSERT_EQ(Servers_Load(), 0);
    std::string title;
    std::string items;
    int default_item = 0;
    Host_Menu_Seams().show_list = [&](const std::string& t, const std::string& i, int d) {
        title = t;
        items = i;
        default_item = d;
        // Menu items count from 1 and list indices from 0, so answer 2 selects index 1, which is
        // also what gets stored as server_index. The quit item takes the number after the last
        // server, here 3.
        return 2;
    };
    EXPECT_EQ(Servers_Select_Menu(1), SERVERS_MENU_CONNECT);
    EXPECT_EQ(title, "Select a Server:");
    EXPECT_EQ(items, "1=Main,2=Cell,3=Quit");
    // The preselected item is the current server, index 0, shown as item 1.
    EXPECT_EQ(default_item, 1);
    EXPECT_EQ(Servers_Get_Selected(), 1);
    EXPECT_TRUE(In_File("quorvant.ini", "server_index=1"));
    EXPECT_EQ(Connect_Get_Server_Text(), "10.0.1.5");
    EXPECT_EQ(Connect_Get_Server_Port(), 3007);
    // The id comes from the [server2] section: choosing a server also brings back the session last
    // held with it.
    EXPECT_EQ(Connect_Get_Session_Id(), "QV222");
    EXPECT_TRUE(In_File("quorvant.ini", "host_ip=10.0.1.5"));
    EXPECT_TRUE(Logged("Primary Cell at 10.0.1.5:3007"));
}

// The options text is added to servers.ini and the settings text goes to quorvant.ini, since
// either file can forbid quitting. posted tells whether the quit request and its window messages
// are expected.
struct QuitCase {
    const char* name;
    const char* options;
    const char* settings;
    int answer;
    int result;
    bool posted;
};

void PrintTo(const QuitCase& c, std::ostream* out) {
    *out << c.name;
}

class ServersQuitTest : public ListsTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(ServersQuitTest, QuitAndAbortGiveTheirStates) {
    const QuitCase& c = GetParam();
    Load_Settings(c.settings);
    home_.Write_File("servers.ini", std::string(Two_Servers) + c.options);
    ASSERT_EQ(Servers_Load(), 0);
    Host_Menu_Seams().show_list = [&c](const std::string&, const std::string&, int) {
        return c.answer;
    };
    // Drops the messages recorded so far, so the counts below cover the menu call alone.
    port_.Take();
    EXPECT_EQ(Servers_Select_Menu(1), c.result);
    EXPECT_EQ(Servers_Quit_Requested(), c.posted);
    EXPECT_EQ(port_.Count(UWM_VIEW_LAYOUT_0), c.posted ? 1u : 0u);
    EXPECT_EQ(port_.Count(UWM_CLIENT_SCREEN_SIZE_EVENT), c.posted ? 1u : 0u);
    EXPECT_EQ(port_.Count(UWM_REPOST_WND_POS), c.posted ? 1u : 0u);
}

// Where quitting is allowed, the quit item, an abort and a menu error all end in a quit. With
// allow_quit=0 or app_lockdown=1 the caller is told to show the menu again and no message may be
// posted.
INSTANTIATE_TEST_SUITE_P(
    Answers, ServersQuitTest,
    ::testing::Values(QuitCase{"QuitItem", "", "", 3, SERVERS_MENU_QUIT, true},
                      QuitCase{"Aborted", "", "", 0, SERVERS_MENU_QUIT, true},
                      QuitCase{"MenuError", "", "", -2, SERVERS_MENU_QUIT, true},
                      QuitCase{"AbortedWithoutQuit", "[options]\r\nallow_quit=0\r\n", "", 0,
                               SERVERS_MENU_AGAIN, false},
                      QuitCase{"LockedDown", "", "app_lockdown=1\r\n", 3, SERVERS_MENU_AGAIN,
                               false}),
    [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

TEST_F(ListsTest, SessionActionsKeepEachServersIdentity) {
    home_.Write_File("servers.ini", Two_Servers);
    ASSERT_EQ(Servers_Load(), 0);
    // Gives the running session its id, number and alternate id, which the store below must copy
    // into the section of the selected server, [server1].
    Connect_Set_Session_Id("AB123");
    Session_Ini_Set_Int(SESSION_ROW_NUMBER, 2);
    Session_Ini_Set_String(SESSION_ROW_ALT_ID, "AB124");
    EXPECT_EQ(Servers_Session_Action(SERVERS_SESSION_STORE_BOTH), 0);
    Servers_Session_Action(SERVERS_SESSION_USE_BACKUP);
    EXPECT_EQ(Servers_Get_Side(), SERVER_SIDE_BACKUP);
    const std::string session = home_.Read_File("session.ini");
    const std::string server1 = session.substr(session.find("[server1]"));
    EXPECT_NE(server1.find("session_id=AB123"), std::string::npos) << session;
    EXPECT_NE(server1.find("session_number=2"), std::string::npos) << session;
    EXPECT_NE(server1.find("alternate_id=AB124"), std::string::npos) << session;
    // Changing the side rewrites current_server alone: session_id and alternate_id are still the
    // values that were stored, not swapped.
    EXPECT_NE(server1.find("current_server=B"), std::string::npos) << session;

    // Overwrites the live id with a value found in no file, so AB123 can only have come back
    // through the load, which also returns the stored side.
    Connect_Set_Session_Id("ZZZZZ");
    EXPECT_EQ(Servers_Session_Action(SERVERS_SESSION_LOAD), SERVER_SIDE_BACKUP);
    EXPECT_EQ(Connect_Get_Session_Id(), "AB123");
}

TEST_F(ListsTest, ServerMenuKeyEndsARunningSession) {
    home_.Write_File("servers.ini", Two_Servers);
    ASSERT_EQ(Servers_Load(), 0);
    Client_Set_State(CLIENT_SESSION);
    // The session state alone is not enough: without a connection the key is ignored and the state
    // stays. The same key after the connected flag is set ends the session.
    Servers_Switch_Key();
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION);

    Client_Set_Connected(true);
    Servers_Switch_Key();
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION_END);
    EXPECT_EQ(Connect_Get_Disconnect_Code(), 210);
    EXPECT_EQ(Connect_Get_Disconnect_Reason(), 12);
    // Put back by hand so that no later test starts as connected.
    Client_Set_Connected(false);
}

// ---- The connection list ----

const char* const Four_Connections =
    "[connection1]\r\n"
    "name=Dock\r\nserver=10.0.0.5\r\nport=3006\r\nhotkey=[key=000070]\r\n"
    "rows=16\r\ncolumns=40\r\nPREFERRED_HOST_NAME=hosts\\dock\r\n"
    "[connection2]\r\nname=NoServer\r\nport=3006\r\n"
    "[connection3]\r\nname=Yard\r\nserver=yard.example\r\nport=3007\r\ndeviceid=DEV3\r\n"
    "unknown=skipped\r\n"
    "[connection4]\r\nname=Office\r\nserver=10.0.0.7\r\nport=3008\r\nhotkey=[key=000071]\r\n"
    "[defaults]\r\nprevious_connection=[key=00004B]\r\nnext_connection=[key=4B]\r\n";

TEST_F(ListsTest, ConnectionsAreValidatedAndTheCurrentOneDrivesTheSession) {
    Load_Settings("max_connections=4\r\n");
    home_.Write_File("connections.ini", Four_Connections);
    port_.Take();
    ASSERT_EQ(Connections_Load(1), 0);

    // The second section has no server and fails validation, which leaves three of four.
    EXPECT_EQ(Connections_In_Use(), 3);
    EXPECT_TRUE(Logged("connections: validated 3 connections of 4"));
    EXPECT_TRUE(Logged("2) !!! invalid entry - 'NoServer~~3006' !!!"));
    // A refused record loses its own name and gets a numbered one, while the log line above still
    // quotes the name from the file.
    EXPECT_STREQ(Connections_Get_Record(1)->name, "CONNECTION 2");
    EXPECT_EQ(Connections_Get_Record(1)->valid, 0);
    EXPECT_EQ(Connections_Get_Record(2)->valid, 1);
    EXPECT_STREQ(Connections_Get_Record(2)->device_id, "DEV3");
    // The local port is the base plus the zero-based record index, so connections never share one:
    // the third record gets base + 2.
    EXPECT_EQ(Connections_Get_Record(2)->local_port, Connection_Base_Local_Port + 2);
    EXPECT_EQ(Connections_Get_Host(0), "hosts/dock");
    EXPECT_EQ(Connections_Previous_Key(), 0x4Bu);
    EXPECT_EQ(Connections_Next_Key(), 0u);  // "[key=4B]" is not the 12-character form
    EXPECT_TRUE(Logged("previous_connection=[key=0X00004B]"));
    // Columns are logged before rows, 40 and then 16, although the file gives them the other way
    // round.
    EXPECT_TRUE(Logged("1) Dock~hosts/dock~10.0.0.5~3006~~40~16~[key=000070]~"));
    EXPECT_GT(Connections_In_Use(), 0);

    // No index was stored: the first connection is the current one and drives the session.
    EXPECT_EQ(Connections_Get_Index(), 1);
    // connection_index counts from 1 and record indices from 0, so index 1 is record 0, "Dock". A
    // 0 here stands for no connection at all.
    EXPECT_TRUE(In_File("quorvant.ini", "connection_index=1"));
    EXPECT_EQ(port_.Count(UWM_CONNECTIONS_MENU), 1u);
    EXPECT_EQ(Connect_Get_Server_Text(), "10.0.0.5");
    EXPECT_EQ(Connect_Get_Server_Port(), 3006);
    EXPECT_TRUE(In_File("quorvant.ini", "host_ip=10.0.0.5"));
    EXPECT_EQ(Screen_Session_Rows(), 16);
    EXPECT_EQ(Screen_Session_Cols(), 40);
}

// An invalid current connection (here the second, "NoServer") never becomes the session's
// server: the saved host and port stay as they were.
TEST_F(ListsTest, AnInvalidCurrentConnectionLeavesTheSessionsServerAlone) {
    Load_Settings("max_connections=4\r\nconnection_index=2\r\nhost_ip=10.9.9.9\r\n"
                  "host_port=4000\r\n");
    home_.Write_File("connections.ini", Four_Connections);
    Connect_Set_Server("10.9.9.9", 4000);
    ASSERT_EQ(Connections_Load(0), 0);
    // The index is in range, so it stays although its record is invalid. An index past the end is
    // treated differently and goes back to 1.
    EXPECT_EQ(Connections_Get_Index(), 2);
    EXPECT_TRUE(Logged("connection 2 is not valid: the session keeps its server"));
    EXPECT_EQ(Connect_Get_Server_Text(), "10.9.9.9");
    EXPECT_EQ(Connect_Get_Server_Port(), 4000);
    EXPECT_TRUE(In_File("quorvant.ini", "host_ip=10.9.9.9"));
    EXPECT_TRUE(In_File("quorvant.ini", "host_port=4000"));
    // 3006 is the port of the invalid record. Finding it would mean that half of the record had
    // been taken over.
    EXPECT_FALSE(In_File("quorvant.ini", "host_port=3006"));
}

TEST_F(ListsTest, ReadersTakeTheConnectionsWholeWhileAnotherThreadReloadsThem) {
    Load_Settings("max_connections=4\r\n");
    home_.Write_File("connections.ini", Four_Connections);
    ASSERT_EQ(Connections_Load(0), 0);
    std::atomic<bool> done{false};
    std::atomic<int> bad_reads{0};
    // The client thread's reads while the window thread reloads after the dialog.
    std::thread reader([&] {
        while (!done.load()) {
            // The shared pointer keeps this table alive and unchanged however often the other
            // thread publishes a new one, so the name and the count are judged as one state. The
            // calls after it each read whatever is current at that moment.
            const std::shared_ptr<const ConnectionsTable> table = Connections_Snapshot();
            const std::string name = table->records[0].name;
            if (table->in_use != 3 || (name != "Dock" && name != "Renamed")) ++bad_reads;
            if (Connections_Get_Record(2)->valid != 1) ++bad_reads;
            if (Connections_Get_Host(0) != "hosts/dock") ++bad_reads;
            if (Connections_Get_Index() != 1) ++bad_reads;
        }
    });
    for (int i = 0; i < 20; ++i) {
        // EXPECT and not ASSERT: an early return would destroy a thread that has not been joined,
        // which ends the process. Each round brings "Dock" back from the file and then renames it
        // in memory, so the reader may see either name but never a mixture.
        EXPECT_EQ(Connections_Load(0), 0);
        EXPECT_EQ(Connections_Set_Field(0, CONNECTION_FIELD_NAME, u"Renamed"), 0);
        Connections_Set_Local_State(0, i % 2);
    }
    done = true;
    // The join has to come before the counter is read and before the two atomics, which the reader
    // holds by reference, go out of scope.
    reader.join();
    EXPECT_EQ(bad_reads.load(), 0);

    // A record taken before a reload stays as it was taken.
    const std::shared_ptr<const ConnectionRecord> before = Connections_Get_Record(0);
    ASSERT_EQ(Connections_Load(0), 0);
    EXPECT_STREQ(before->name, "Renamed");
    // The rename was made in memory and not in the file, so a reload undoes it.
    EXPECT_STREQ(Connections_Get_Record(0)->name, "Dock");
}

TEST_F(ListsTest, MissingConnectionsFileLeavesNoList) {
    Load_Settings("max_connections=2\r\nconnection_index=2\r\n");
    ASSERT_EQ(Connections_Load(1), 0);
    EXPECT_EQ(Connections_In_Use(), 0);
    EXPECT_EQ(Connections_In_Use(), 0);
    EXPECT_TRUE(Logged("max_connections=2, file missing=[connections.ini]"));
    // The stored index 2 has nothing to point at without a list and becomes 0. The load action
    // below then succeeds with nothing to do.
    EXPECT_TRUE(In_File("quorvant.ini", "connection_index=0"));
    EXPECT_EQ(Connections_Session_Action(CONNECTIONS_SESSION_LOAD), 0);
}

TEST_F(ListsTest, HotKeysSkipTheCurrentConnection) {
    Load_Settings("max_connections=4\r\nconnection_index=1\r\n");
    home_.Write_File("connections.ini", Four_Connections);
    ASSERT_EQ(Connections_Load(0), 0);
    // The first connection owns key 0x70 but is the current one, so there is nothing to switch to.
    // Key 0x99 belongs to no connection and gives the same -1.
    EXPECT_EQ(Connections_Find_Hotkey(0x70), -1);
    EXPECT_EQ(Connections_Find_Hotkey(0x99), -1);
    // Only connections in use count: the fourth record lies past the three in use.
    EXPECT_EQ(Connections_Find_Hotkey(0x71), -1);

    Connections_Set_Index(3);
    // With the third connection current the same key now finds the first. The result is a record
    // index from 0, not the one-based number that Connections_Set_Index takes.
    EXPECT_EQ(Connections_Find_Hotkey(0x70), 0);
    EXPECT_TRUE(In_File("quorvant.ini", "connection_index=3"));
    // Values outside the range are dropped without touching the current index.
    for (int ignored : {-1, 11})
        Connections_Set_Index(ignored);
    EXPECT_EQ(Connections_Get_Index(), 3);
}

TEST_F(ListsTest, StaleConnectionIndexStartsAtTheFirst) {
    Load_Settings("max_connections=4\r\nconnection_index=7\r\n");
    home_.Write_File("connections.ini", Four_Connections);
    ASSERT_EQ(Connections_Load(0), 0);
    EXPECT_EQ(Connections_Get_Index(), 1);
    EXPECT_TRUE(In_File("quorvant.ini", "connection_index=1"));
}

// Rows and columns are taken whole, as the grid checks them: a value cut to its field would
// be another size. A field keeps only a value in range; a size refused is logged and the
// connection sets none, but stays valid.
struct SizeCase {
    // The size lines as they stand in the file, put after an otherwise valid connection.
    const char* lines;
    const char* columns;  // what the record keeps
    const char* rows;
    // True when rows and columns are both usable. One good value alone is still kept in its field
    // but sets no size.
    bool taken;
    const char* refusal;  // the log line's values, or null
};

class ConnectionSizeTest : public ListsTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ConnectionSizeTest, TheLoadAndSetFieldTakeTheSizeWholeOrNone) {
    const SizeCase& c = GetParam();
    Load_Settings("max_connections=1\r\n");
    home_.Write_File("connections.ini", std::string("[connection1]\r\nname=C1\r\n"
                                                    "server=10.0.0.1\r\nport=3006\r\n") +
                                            c.lines);
    // Clears what an earlier load may have set, so a size found afterwards comes from this
    // connection.
    Screen_Set_Session_Rows(0);
    Screen_Set_Session_Cols(0);
    ASSERT_EQ(Connections_Load(0), 0);
    ASSERT_EQ(Connections_In_Use(), 1);
    const auto record = Connections_Get_Record(0);
    EXPECT_EQ(record->valid, 1);
    EXPECT_STREQ(record->columns, c.columns);
    EXPECT_STREQ(record->rows, c.rows);
    // Starts at a value no size can have: if a refused size left the outputs unwritten, the
    // comparison with the session's size would fail.
    int rows = -1;
    int cols = -1;
    EXPECT_EQ(Connections_Record_Size(*record, &rows, &cols), c.taken);
    EXPECT_EQ(Screen_Session_Rows(), rows);
    EXPECT_EQ(Screen_Session_Cols(), cols);
    EXPECT_EQ(rows > 0 && cols > 0, c.taken);
    if (c.refusal != nullptr)
        EXPECT_TRUE(Logged(std::string("1) !!! invalid entry - 'C1~") + c.refusal + "' !!!"));
    else
        EXPECT_FALSE(Logged("!!! invalid entry"));

    // The writer sets the fields one by one: each keeps what the load keeps of it.
    const auto value_of = [&c](const char* key) {
        const std::string lines = c.lines;
        // Cuts the raw value out of the case's lines, blanks included: "rows= 005 " gives " 005 ".
        // A key that is absent gives an empty string, which must leave the field as empty as the
        // load does.
        const size_t at = lines.find(std::string(key) + "=");
        if (at == std::string::npos) return std::u16string();
        const size_t from = at + std::strlen(key) + 1;
        const std::string text = lines.substr(from, lines.find('\r', from) - from);
        return std::u16string(text.begin(), text.end());
    };
    // Writes to the second record, so the result stands on its own and is not helped by what the
    // load put in the first.
    ASSERT_EQ(Connections_Set_Field(1, CONNECTION_FIELD_COLUMNS, value_of("columns").c_str()), 0);
    ASSERT_EQ(Connections_Set_Field(1, CONNECTION_FIELD_ROWS, value_of("rows").c_str()), 0);
    const auto set = Connections_Get_Record(1);
    EXPECT_EQ(Connections_Record_Size(*set, &rows, &cols), c.taken);
    EXPECT_STREQ(set->columns, c.columns);
    EXPECT_STREQ(set->rows, c.rows);
}

// Accepted rows run from 5 to 28 and columns from 10 to 132, with both ends and their neighbours
// tried. 1320 would turn into a valid 132 if it were cut. Leading zeros and blanks are dropped, so
// 0080 is kept as 80. One missing value is refused and logged, but with both missing there is
// simply no size and no log line.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ConnectionSizeTest,
    ::testing::Values(SizeCase{"rows=100\r\ncolumns=80\r\n", "80", "", false, "80~100"},
                      SizeCase{"rows=20x\r\ncolumns=80\r\n", "80", "", false, "80~20x"},
                      SizeCase{"rows=25\r\ncolumns=80x\r\n", "", "25", false, "80x~25"},
                      SizeCase{"rows=25\r\ncolumns=1320\r\n", "", "25", false, "1320~25"},
                      SizeCase{"rows=4\r\ncolumns=132\r\n", "132", "", false, "132~4"},
                      SizeCase{"rows=29\r\ncolumns=80\r\n", "80", "", false, "80~29"},
                      SizeCase{"rows=25\r\ncolumns=9\r\n", "", "25", false, "9~25"},
                      SizeCase{"rows=25\r\ncolumns=133\r\n", "", "25", false, "133~25"},
                      SizeCase{"rows=25\r\n", "", "25", false, "~25"},
                      SizeCase{"rows=25\r\ncolumns=0080\r\n", "80", "25", true, nullptr},
                      SizeCase{"rows= 005 \r\ncolumns=10\r\n", "10", "5", true, nullptr},
                      SizeCase{"rows=28\r\ncolumns=132\r\n", "132", "28", true, nullptr},
                      SizeCase{"", "", "", false, nullptr}));

TEST_F(ListsTest, SetFieldNarrowsAndCutsToTheField) {
    EXPECT_EQ(Connections_Set_Field(0, CONNECTION_FIELD_NAME, u"Dock \u00C4"), 0);
    // The wide character U+00C4 becomes the single byte C4, not the two bytes UTF-8 would use.
    EXPECT_STREQ(Connections_Get_Record(0)->name, "Dock \xC4");
    EXPECT_EQ(Connections_Set_Field(0, CONNECTION_FIELD_DEVICE_ID, u"0123456789ABCDEFGHIJ"), 0);
    // Twenty characters go in and the first fifteen stay. The call still reports success, so a
    // caller is not told of the cut.
    EXPECT_STREQ(Connections_Get_Record(0)->device_id, "0123456789ABCDE");
    // Field number 4 and record 11 are both out of range. They are refused with -1.
    EXPECT_EQ(Connections_Set_Field(0, 4, u"1"), -1);
    EXPECT_EQ(Connections_Set_Field(11, CONNECTION_FIELD_NAME, u"x"), -1);
}

TEST_F(ListsTest, ConnectionSessionActionsRoundTrip) {
    Load_Settings("max_connections=1\r\nconnection_index=1\r\n");
    home_.Write_File("connections.ini", Four_Connections);
    // The number at the end of session_id1 and reg_port1 is the one-based connection, here the
    // current one.
    home_.Write_File("session.ini", "[connections]\r\nsession_id1=QV111\r\nreg_port1=4001\r\n");
    ASSERT_EQ(Connections_Load(0), 0);
    EXPECT_EQ(Connections_Session_Action(CONNECTIONS_SESSION_LOAD), 0);
    EXPECT_EQ(Connect_Get_Session_Id(), "QV111");
    const std::string session = home_.Read_File("session.ini");
    const std::string defaults = session.substr(session.find("[defaults]"));
    // Loading copies the connection's values into the [defaults] section under their plain names,
    // where the running session keeps them.
    EXPECT_NE(defaults.find("session_id=QV111"), std::string::npos) << session;
    EXPECT_NE(defaults.find("reg_port=4001"), std::string::npos) << session;
    EXPECT_NE(session.find("session_port=3776"), std::string::npos) << session;

    // Changes the live values so that the store has something new to carry the other way, from the
    // session back to the numbered keys.
    Connect_Set_Session_Id("QV999");
    Session_Ini_Set_Int(SESSION_ROW_REG_PORT, 4002);
    EXPECT_EQ(Connections_Session_Action(CONNECTIONS_SESSION_STORE), 0);
    EXPECT_TRUE(In_File("session.ini", "session_id1=QV999"));
    EXPECT_TRUE(In_File("session.ini", "reg_port1=4002"));
    EXPECT_EQ(Connections_Session_Action(7), -1);
}

}  // namespace
