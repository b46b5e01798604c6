#include "basecode/ini_engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "basecode/logger.h"
#include "basecode/settings_table.h"
#include "platform/file_layer.h"
#include "platform/instance_slots.h"
#include "platform/paths.h"
#include "support/file_size_limit.h"
#include "support/logged_test.h"
#include "support/recording_neighbours.h"
#include "support/spawn_self.h"

namespace {

constexpr int Slot_Defaults = 1;  // quorvant.ini [defaults]
constexpr int Slot_Echo = 3;      // quorvant.ini [echotest]
constexpr int Slot_Session = 4;   // session.ini [defaults]
constexpr int Slot_Scanner = 22;  // scanner.ini [defaults]
constexpr int Slot_Connection1 = 35;

class IniTest : public LoggedTest {
  protected:
    void SetUp() override {
        LoggedTest::SetUp();
        Ini_Lock(1);
        Ini_Bind_Buffer();
    }
    void TearDown() override {
        Ini_Lock(0);
        LoggedTest::TearDown();
    }
    std::string Get(int slot, const char* key, const char* def = "dflt") const {
        char out[256];
        Ini_Get_String(slot, key, def, out, sizeof(out));
        return out;
    }
};

// ---- Reading ----

// A last line without its line end reads as it will once a write elsewhere ends it.
TEST_F(IniTest, ALastLineWithoutItsEndReadsTheSameBeforeAndAfterAWrite) {
    for (const char* last : {"trailing=x#", "trailing=x;", "trailing=x #", "trailing=#"}) {
        SCOPED_TRACE(last);
        home_.Write_File("quorvant.ini", std::string("[echotest]\r\n") + last);
        const std::string before = Get(Slot_Echo, "trailing");
        ASSERT_EQ(Ini_Set_Int(Slot_Echo, "echo_size", 6), 0);
        EXPECT_EQ(Get(Slot_Echo, "trailing"), before);
        EXPECT_EQ(before, last[9] == '#' ? "" : "x");
    }
}

TEST_F(IniTest, ReadsKeysOfTheSlotsSectionAsTheFileHasThem) {
    home_.Write_File("quorvant.ini",
                     "; top comment\r\n"
                     "[other]\r\n"
                     "host_port=1\r\n"
                     "  [ defaults ]\r\n"
                     "[Defaults]\r\n"
                     "# host_port=2\r\n"
                     "HOST_IP=10.0.0.1\r\n"
                     "  host_port =  3007  \r\n"
                     "empty=\r\n"
                     "blank=   \r\n"
                     "list=a;b;c ; note\r\n"
                     "remark=abc # remark\r\n"
                     "host_portx=9\r\n"
                     "quoted=\"Andale Mono\"\r\n"
                     "last=tail;\r\n"
                     "[echotest]\r\n"
                     "echo_size=5\r\n"
                     "trailing=no line end");
    struct Case {
        int slot;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {Slot_Defaults, "host_port", "3007"},  // blanks around '=' and value
        {Slot_Defaults, "host_ip", "dflt"},    // written in capitals: not found
        {Slot_Defaults, "empty", "dflt"},      // empty value gives the default
        {Slot_Defaults, "blank", "dflt"},
        {Slot_Defaults, "list", "a;b"},  // cut at the last ';' twice
        {Slot_Defaults, "remark", "abc"},
        {Slot_Defaults, "quoted", "\"Andale Mono\""},  // quotes are the loader's business
        {Slot_Defaults, "last", "tail"},
        {Slot_Defaults, "echo_size", "dflt"},  // stops at the next header
        {Slot_Defaults, "missing", "dflt"},
        {Slot_Echo, "echo_size", "5"},
        {Slot_Echo, "trailing", "no line end"},
        {Slot_Echo, "host_port", "dflt"},
        {2, "host_port", "dflt"},             // [Protocol TCPIP] is missing
        {Slot_Session, "host_port", "dflt"},  // session.ini is missing
        {0, "host_port", "dflt"},             // no slot 0 access
        {Ini_Slot_Count, "host_port", "dflt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " in slot " + std::to_string(c.slot));
        EXPECT_EQ(Get(c.slot, c.key), c.expected);
    }
    EXPECT_EQ(Ini_Has_Value(Slot_Defaults, "host_port"), 1);
    EXPECT_EQ(Ini_Has_Value(Slot_Defaults, "empty"), 0);
    EXPECT_EQ(Ini_Has_Value(Slot_Defaults, "missing"), 0);

    // The returned length is that of the text in out; a short buffer cuts the value.
    char small[4];
    EXPECT_EQ(Ini_Get_String(Slot_Defaults, "host_port", "x", small, sizeof(small)), 3);
    EXPECT_STREQ(small, "300");
    EXPECT_EQ(Ini_Get_String(Slot_Session, "k", "default", small, sizeof(small)), 3);
    EXPECT_STREQ(small, "def");
}

TEST_F(IniTest, NumbersParseAsDecimalHexOrOctal) {
    home_.Write_File("quorvant.ini",
                     "[defaults]\r\ndec=-42\r\nhex=0x1F\r\noct=010\r\nword=abc\r\nkey=1B1B00\r\n"
                     "key0x=0x1b\r\nbig=0xFFFFFFFF\r\n");
    EXPECT_EQ(Ini_Get_Int(Slot_Defaults, "dec", 7), -42);
    EXPECT_EQ(Ini_Get_Int(Slot_Defaults, "hex", 7), 31);
    EXPECT_EQ(Ini_Get_Int(Slot_Defaults, "oct", 7), 8);
    EXPECT_EQ(Ini_Get_Int(Slot_Defaults, "word", 7), 0);
    EXPECT_EQ(Ini_Get_Int(Slot_Defaults, "big", 7), -1);
    EXPECT_EQ(Ini_Get_Int(Slot_Defaults, "missing", 7), 7);
    EXPECT_EQ(Ini_Get_Hex(Slot_Defaults, "key", 0), 0x1B1B00);
    EXPECT_EQ(Ini_Get_Hex(Slot_Defaults, "key0x", 0), 0x1B);
    EXPECT_EQ(Ini_Get_Hex(Slot_Defaults, "missing", 0x55), 0x55);
}

TEST_F(IniTest, EntriesJoinedUpToTheStopKey) {
    home_.Write_File("connections.ini",
                     "[connection1]\r\n"
                     "name = Main \r\n"
                     "# skipped=1\r\n"
                     "no equals sign\r\n"
                     "  server=10.0.0.5\r\n"
                     "connection1=stop\r\n"
                     "port=3006\r\n"
                     "[connection2]\r\n");
    char out[128];
    const int n = Ini_Get_Entries_Joined(Slot_Connection1, "connection1", "d", out, sizeof(out));
    EXPECT_STREQ(out, "name = Main~server=10.0.0.5~connection1=stop");
    EXPECT_EQ(n, static_cast<int>(std::string(out).size()));
    Ini_Get_Entries_Joined(Slot_Connection1, nullptr, "d", out, sizeof(out));
    EXPECT_STREQ(out, "name = Main~server=10.0.0.5~connection1=stop~port=3006");
    // Cut to the buffer.
    EXPECT_EQ(Ini_Get_Entries_Joined(Slot_Connection1, nullptr, "d", out, 10), 9);
    EXPECT_STREQ(out, "name = Ma");
    // A missing section gives the default.
    Ini_Get_Entries_Joined(Slot_Connection1 + 1, nullptr, "d", out, sizeof(out));
    EXPECT_STREQ(out, "");
    Ini_Get_Entries_Joined(Slot_Connection1 + 2, nullptr, "d", out, sizeof(out));
    EXPECT_STREQ(out, "d");
}

TEST_F(IniTest, NulEndsTheTextOfItsLine) {
    using namespace std::string_literals;
    home_.Write_File("quorvant.ini", "[defaults]\r\nname=ab\0cd\r\nhidden=\0xyz\r\nafter=1\r\n"s);
    char out[64];
    EXPECT_EQ(Ini_Get_String(Slot_Defaults, "name", "d", out, sizeof(out)), 2);
    EXPECT_STREQ(out, "ab");
    // Nothing before the NUL: an empty value.
    EXPECT_EQ(Ini_Get_String(Slot_Defaults, "hidden", "d", out, sizeof(out)), 1);
    EXPECT_STREQ(out, "d");
    EXPECT_EQ(Ini_Has_Value(Slot_Defaults, "hidden"), 0);
    EXPECT_EQ(Get(Slot_Defaults, "after"), "1");

    // Entries after a damaged one are still joined, and the length is that of the text.
    home_.Write_File("connections.ini", "[connection1]\r\nname=a\0b\r\nserver=10.0.0.5\r\n"s);
    const int n = Ini_Get_Entries_Joined(Slot_Connection1, nullptr, "d", out, sizeof(out));
    EXPECT_STREQ(out, "name=a~server=10.0.0.5");
    EXPECT_EQ(n, static_cast<int>(std::string(out).size()));
}

// ---- Writing ----

TEST_F(IniTest, RewritesAnExistingKeyInPlace) {
    const std::string before =
        "# lost comment\r\n"
        "[defaults]\r\n"
        "; kept comment\r\n"
        "HOST_IP=10.0.0.1\r\n"
        "host_port=3006\r\n"
        "\r\n"
        "[echotest]\r\n"
        "# kept too\r\n"
        "echo_size=1\r\n";
    home_.Write_File("quorvant.ini", before);
    EXPECT_EQ(Ini_Set_String(Slot_Defaults, "host_ip", "10.0.0.9"), 0);
    EXPECT_EQ(home_.Read_File("quorvant.ini"),
              "[defaults]\r\n"
              "; kept comment\r\n"
              "host_ip=10.0.0.9\r\n"
              "host_port=3006\r\n"
              "\r\n"
              "[echotest]\r\n"
              "# kept too\r\n"
              "echo_size=1\r\n");
    EXPECT_EQ(Get(Slot_Defaults, "host_ip"), "10.0.0.9");
}

TEST_F(IniTest, PlacesNewKeysAndSectionsAndRemovesEmptiedOnes) {
    home_.Write_File("quorvant.ini",
                     "[defaults]\r\n"
                     "host_port=3006\r\n"
                     "\r\n"
                     "[echotest]\r\n"
                     "echo_size=1\r\n");
    // A new key goes before the empty line and the next header.
    EXPECT_EQ(Ini_Set_Int(Slot_Defaults, "tx_limit", 8), 0);
    EXPECT_EQ(home_.Read_File("quorvant.ini"),
              "[defaults]\r\nhost_port=3006\r\ntx_limit=8\r\n\r\n[echotest]\r\necho_size=1\r\n");
    // A new key in the last section goes to the end, after a line end of its own.
    home_.Write_File("quorvant.ini", "[echotest]\r\necho_size=1");
    EXPECT_EQ(Ini_Set_Int(Slot_Echo, "echo_count", 5), 0);
    EXPECT_EQ(home_.Read_File("quorvant.ini"), "[echotest]\r\necho_size=1\r\necho_count=5\r\n");
    EXPECT_NE(Log().find("Adding a CRLF to 1"), std::string::npos);
    // A missing section is appended after an empty line.
    EXPECT_EQ(Ini_Set_String(2, "ip_router", "10.0.0.254"), 0);
    EXPECT_EQ(home_.Read_File("quorvant.ini"),
              "[echotest]\r\necho_size=1\r\necho_count=5\r\n\r\n[Protocol TCPIP]\r\n"
              "ip_router=10.0.0.254\r\n");
    // An empty value removes the key; an absent key stays absent.
    EXPECT_EQ(Ini_Set_String(Slot_Echo, "echo_size", ""), 0);
    EXPECT_EQ(Ini_Set_String(Slot_Echo, "absent", ""), 0);
    EXPECT_EQ(home_.Read_File("quorvant.ini"),
              "[echotest]\r\necho_count=5\r\n\r\n[Protocol TCPIP]\r\nip_router=10.0.0.254\r\n");
    // Hexadecimal with a fixed width.
    EXPECT_EQ(Ini_Set_Hex(Slot_Echo, "reg_ip", 0xABCD, 8), 0);
    EXPECT_EQ(Get(Slot_Echo, "reg_ip"), "0x0000ABCD");
}

TEST_F(IniTest, EmptiedKeyGoesWithEveryCopyInItsSection) {
    home_.Write_File("quorvant.ini",
                     "[echotest]\r\necho_size=1\r\n; note\r\necho_size=2\r\nECHO_SIZE=3\r\n"
                     "echo_count=5\r\n[defaults]\r\necho_size=9\r\n");
    EXPECT_EQ(Ini_Set_String(Slot_Echo, "echo_size", ""), 0);
    EXPECT_EQ(Ini_Has_Value(Slot_Echo, "echo_size"), 0);
    EXPECT_EQ(home_.Read_File("quorvant.ini"),
              "[echotest]\r\n; note\r\necho_count=5\r\n[defaults]\r\necho_size=9\r\n");
    // A value keeps the copies after the one it replaces, which no reader reaches.
    home_.Write_File("quorvant.ini", "[echotest]\r\necho_size=1\r\necho_size=2\r\n");
    EXPECT_EQ(Ini_Set_Int(Slot_Echo, "echo_size", 7), 0);
    EXPECT_EQ(home_.Read_File("quorvant.ini"), "[echotest]\r\necho_size=7\r\necho_size=2\r\n");
}

TEST_F(IniTest, LastLineEndingInALoneCarriageReturnIsCompleted) {
    home_.Write_File("quorvant.ini", "[echotest]\r\necho_size=1\r");
    EXPECT_EQ(Ini_Set_Int(Slot_Echo, "echo_count", 5), 0);
    EXPECT_EQ(home_.Read_File("quorvant.ini"), "[echotest]\r\necho_size=1\r\necho_count=5\r\n");
    EXPECT_EQ(Get(Slot_Echo, "echo_count"), "5");
    EXPECT_EQ(Get(Slot_Echo, "echo_size"), "1");
}

TEST_F(IniTest, NewMainFileIsSeededWithTheDemoServer) {
    EXPECT_EQ(Ini_Set_Int(Slot_Defaults, "tx_limit", 8), 1);
    EXPECT_EQ(home_.Read_File("quorvant.ini"), std::string("[defaults]\r\nhost_ip=") +
                                                   Demo_Server_Host +
                                                   "\r\nhost_port=3006\r\ntx_limit=8\r\n");
    // Another file gets its header and the entry.
    EXPECT_EQ(Ini_Set_String(Slot_Session, "session_id", "12345"), 1);
    EXPECT_EQ(home_.Read_File("session.ini"), "[defaults]\r\nsession_id=12345\r\n");
}

TEST_F(IniTest, SeededFileHoldsAWrittenHostOnlyOnce) {
    EXPECT_EQ(Ini_Set_String(Slot_Defaults, "host_ip", "10.1.1.1"), 1);
    EXPECT_EQ(home_.Read_File("quorvant.ini"),
              "[defaults]\r\nhost_port=3006\r\nhost_ip=10.1.1.1\r\n");
    EXPECT_EQ(Get(Slot_Defaults, "host_ip"), "10.1.1.1");
}

TEST_F(IniTest, FilesPastTheWorkBufferAreLeftAlone) {
    // 8193 bytes on disk: refused before any change.
    const std::string big = "[defaults]\r\n" + std::string(8193 - 12 - 2, 'x') + "\r\n";
    ASSERT_EQ(big.size(), 8193u);
    home_.Write_File("quorvant.ini", big);
    EXPECT_EQ(Ini_Set_Int(Slot_Defaults, "tx_limit", 8), INI_ERR_TOO_LARGE);
    EXPECT_EQ(home_.Read_File("quorvant.ini"), big);
    EXPECT_NE(Log().find("e=209, file size=8193"), std::string::npos);

    // Exactly 8192 bytes is taken, but a rewrite that grows past it is refused.
    std::string full = "[defaults]\r\nk1=1\r\n#";
    full += std::string(8192 - full.size() - 2, 'y') + "\r\n";
    ASSERT_EQ(full.size(), 8192u);
    home_.Write_File("quorvant.ini", full);
    EXPECT_EQ(Ini_Set_Int(Slot_Defaults, "tx_limit", 8), INI_ERR_TOO_LARGE);
    EXPECT_EQ(home_.Read_File("quorvant.ini"), full);
    EXPECT_EQ(Ini_Set_String(Slot_Defaults, "k1", ""), 0);  // shrinking is fine
    EXPECT_EQ(home_.Read_File("quorvant.ini").size(), 8192u - 6);
}

TEST_F(IniTest, LineBreaksAndOverlongEntriesAreRefused) {
    const std::string before = "[defaults]\r\nhost_ip=10.0.0.1\r\n";
    home_.Write_File("quorvant.ini", before);
    EXPECT_EQ(Ini_Set_String(Slot_Defaults, "device_name", "x\r\nhost_ip=6.6.6.6"),
              INI_ERR_BAD_VALUE);
    EXPECT_EQ(Ini_Set_String(Slot_Defaults, "device_name", "x\n[defaults]"), INI_ERR_BAD_VALUE);
    EXPECT_EQ(Ini_Set_String(Slot_Defaults, "device\rname", "x"), INI_ERR_BAD_VALUE);
    // An entry longer than a line would read back as two.
    const std::string longer = std::string(1020, 'a') + "host_ip=6.6.6.6";
    EXPECT_EQ(Ini_Set_String(Slot_Defaults, "device_name", longer.c_str()), INI_ERR_BAD_VALUE);
    EXPECT_EQ(home_.Read_File("quorvant.ini"), before);
    EXPECT_NE(Log().find("e=802, Invalid value for device_name"), std::string::npos);
    // The longest entry that fits one line is written and read back whole.
    const std::string fits(1024 - 2 - 12, 'b');
    EXPECT_EQ(Ini_Set_String(Slot_Defaults, "device_name", fits.c_str()), 0);
    char out[1100];
    EXPECT_EQ(Ini_Get_String(Slot_Defaults, "device_name", "", out, sizeof(out)),
              static_cast<int>(fits.size()));
}

TEST_F(IniTest, DemoModeWritesNothing) {
    home_.Write_File("quorvant.ini", "[defaults]\r\nhost_port=3006\r\n");
    Ini_Set_Demo_Mode(2);
    EXPECT_EQ(Ini_Set_Int(Slot_Defaults, "host_port", 3007), 0);
    EXPECT_EQ(Ini_Set_String(Slot_Defaults, "sys_pass", "hunter2"), 0);
    EXPECT_EQ(Ini_Set_String(Slot_Session, "session_id", "12345"), 0);
    EXPECT_FALSE(Ini_Copy_Data_File(INI_FILE_QUORVANT, "quorvant.ini.bak"));
    EXPECT_EQ(home_.Read_File("quorvant.ini"), "[defaults]\r\nhost_port=3006\r\n");
    EXPECT_FALSE(home_.Exists("session.ini"));
    EXPECT_FALSE(home_.Exists("quorvant.ini.bak"));
    const std::string log = Log();
    EXPECT_NE(log.find("Demo Mode 1 host_port 3007"), std::string::npos);
    EXPECT_NE(log.find("Demo Mode 1 sys_pass ****"), std::string::npos);
    EXPECT_EQ(log.find("hunter2"), std::string::npos);

    Ini_Set_Demo_Mode(0);
    EXPECT_EQ(Ini_Set_Int(Slot_Defaults, "host_port", 3007), 0);
    EXPECT_EQ(Get(Slot_Defaults, "host_port"), "3007");
}

TEST_F(IniTest, BadCallsAndFailedWritesReportTheirErrors) {
    EXPECT_EQ(Ini_Set_String(0, "k", "v"), 1);
    EXPECT_EQ(Ini_Set_String(21, "k", "v"), 1);  // the empty slot
    EXPECT_EQ(Ini_Set_String(Ini_Slot_Count, "k", "v"), 1);
    EXPECT_NE(Log().find("e=801, Invalid section=46"), std::string::npos);

    // A folder that does not exist: the failure is reported, never taken for success.
    Ini_Set_Slot_Path(Slot_Scanner, (home_.Root() + "/missing/scanner.ini").c_str());
    EXPECT_EQ(Ini_Set_String(Slot_Scanner, "k", "v"), INI_ERR_CREATE);
    EXPECT_EQ(Ini_Write_File((home_.Root() + "/missing/x.ini").c_str(), "text"), INI_ERR_CREATE);
    EXPECT_NE(Log().find("e=201, unable to create: "), std::string::npos);

    // A folder in the file's place cannot be replaced.
    Platform_Make_Folders(home_.Path("scanner.ini"));
    Ini_Set_Slot_Path(Slot_Scanner, "scanner.ini");
    EXPECT_NE(Ini_Set_String(Slot_Scanner, "k", "v"), 0);
}

class IniNoBufferTest : public QvTest {};

TEST_F(IniNoBufferTest, WritesNeedTheWorkBuffer) {
    EXPECT_EQ(Ini_Buffer_Is_Bound(), 0);
    EXPECT_EQ(Ini_Set_String(Slot_Defaults, "k", "v"), 1);
    EXPECT_FALSE(home_.Exists("quorvant.ini"));
    Ini_Bind_Buffer();
    Ini_Bind_Buffer();
    EXPECT_EQ(Ini_Buffer_Is_Bound(), 1);
    EXPECT_EQ(Ini_Set_String(Slot_Defaults, "k", "v"), 1);
    EXPECT_TRUE(home_.Exists("quorvant.ini"));
}

TEST_F(IniTest, ConcurrentWritersLoseNoKey) {
    constexpr int Threads = 4;
    constexpr int Keys = 12;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([t] {
            for (int k = 0; k < Keys; ++k) {
                char key[32];
                std::snprintf(key, sizeof key, "t%d_%d", t, k);
                Ini_Set_Int(Slot_Echo, key, k);
                Ini_Get_Int(Slot_Echo, key, -1);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < Threads; ++t) {
        for (int k = 0; k < Keys; ++k) {
            char key[32];
            std::snprintf(key, sizeof key, "t%d_%d", t, k);
            EXPECT_EQ(Ini_Get_Int(Slot_Echo, key, -1), k) << key;
        }
    }
}

// ---- Slots, data files and per-user storage ----

TEST_F(IniTest, SlotPathsMoveInPairsOfOneFile) {
    EXPECT_EQ(Ini_Slot_Path(Slot_Defaults), "quorvant.ini");
    EXPECT_EQ(Ini_Slot_Section(2), "Protocol TCPIP");
    EXPECT_EQ(Ini_Slot_Section(Slot_Connection1 + 9), "connection10");
    EXPECT_EQ(Ini_Slot_Path(Ini_Slot_Count), "");
    EXPECT_EQ(Ini_Get_Data_File_Path(INI_FILE_DEVCONFIG_LOG), "devconfig.log");
    EXPECT_EQ(Ini_Get_Data_File_Path(Ini_Data_File_Count), "");

    Ini_Set_Slot_Path(30, "/x/colors.ini");
    EXPECT_EQ(Ini_Slot_Path(30), "/x/colors.ini");
    EXPECT_EQ(Ini_Slot_Path(31), "/x/colors.ini");
    // qvrun.ini has one section: the connections.ini slot after it keeps its file.
    Ini_Set_Slot_Path(34, "/x/qvrun.ini");
    EXPECT_EQ(Ini_Slot_Path(34), "/x/qvrun.ini");
    EXPECT_EQ(Ini_Slot_Path(35), "connections.ini");
    Ini_Set_Slot_Path(21, "/x/y.ini");
    Ini_Set_Slot_Path(45, "/x/y.ini");
    EXPECT_EQ(Ini_Slot_Path(45), "connections.ini");
    EXPECT_NE(Log().find("invalid storage file section: 45"), std::string::npos);
    // Paths are cut to 259 bytes.
    Ini_Set_Slot_Path(22, std::string(300, 'p').c_str());
    EXPECT_EQ(Ini_Slot_Path(23).size(), 259u);
}

TEST_F(IniTest, DataFileCopyLiesBesideTheFile) {
    home_.Write_File("quorvant.ini", "[defaults]\r\nhost_port=1\r\n");
    home_.Write_File("quorvant.ini.bak", "old");
    EXPECT_TRUE(Ini_Copy_Data_File(INI_FILE_QUORVANT, "quorvant.ini.bak"));
    EXPECT_EQ(home_.Read_File("quorvant.ini.bak"), "[defaults]\r\nhost_port=1\r\n");
    EXPECT_FALSE(Ini_Copy_Data_File(INI_FILE_NET_CFG, "net.bak"));  // no source
    EXPECT_FALSE(Ini_Copy_Data_File(-1, "x"));
}

class UserStorageTest : public IniTest {
  protected:
    void SetUp() override { IniTest::SetUp(); }
    // The first folder of the program folder, as the per-user layout repeats it.
    std::string Head() const {
        const std::string& p = home_.Program();
        const size_t second = p.find('/', 1);
        return second == std::string::npos ? std::string() : p.substr(0, second);
    }
    std::string Store() const { return home_.Root() + "/data/VirtualStore" + Head(); }
    std::string Folder() const { return Store() + "/Quorvantel Desktop Client"; }
    // The settings are read from the per-user copy, and it holds the program folder's
    // quorvant.ini and servers.ini as the tests write them.
    void Expect_The_Copy_In_Use() const {
        EXPECT_EQ(Ini_Slot_Path(Slot_Defaults), Folder() + "/quorvant.ini");
        EXPECT_EQ(Ini_Get_Int(Slot_Defaults, "host_port", 0), 3010);
        char out[64];
        Ini_Get_String(28, "server1", "", out, sizeof(out));
        EXPECT_STREQ(out, "Main,10.0.0.5,3006");
    }
};

TEST_F(UserStorageTest, DirectoryHeadIsTheProgramFoldersFirstFolder) {
    struct Case {
        const char* program;
        const char* head;
    };
    for (const Case& c :
         {Case{"/", ""}, Case{"/opt", ""}, Case{"/opt/qv", "/opt"}, Case{"/opt/qv/bin", "/opt"}}) {
        setenv("QUORVANTEL_HOME", c.program, 1);
        EXPECT_EQ(Ini_Get_Directory_Head(), c.head) << c.program;
    }
}

TEST_F(UserStorageTest, UserPathFollowsTheDataHome) {
    char store[260];
    char out[260];
    const int n = Ini_Get_User_Path(store, out, sizeof(out), true);
    EXPECT_EQ(std::string(out), Folder() + "/");
    EXPECT_EQ(n, static_cast<int>(Folder().size() + 1));
    EXPECT_EQ(std::string(store), Store());
    // Too small a buffer gives no path at all rather than a cut one.
    char tiny[16] = "keep";
    EXPECT_EQ(Ini_Get_User_Path(nullptr, tiny, sizeof(tiny), false), 0);
    EXPECT_STREQ(tiny, "keep");
    // Off in the file: nothing.
    home_.Write_File("quorvant.ini", "[defaults]\r\nuse_virtualstore=0\r\n");
    EXPECT_EQ(Ini_Get_User_Path(store, out, sizeof(out), false), 0);
}

TEST_F(UserStorageTest, SetupMovesEveryFileToTheUserFolderOnce) {
    const std::string main_file = "[defaults]\r\nuse_virtualstore=1\r\nhost_port=3010\r\n";
    home_.Write_File("quorvant.ini", main_file);
    home_.Write_File("servers.ini", "[servers]\r\nserver1=Main,10.0.0.5,3006\r\n");
    Config_Set_Memory_Int(CFG_USE_VIRTUALSTORE, 0);
    EXPECT_EQ(Ini_Setup_User_Storage(), 0);
    const std::string folder = Folder();
    // A new folder turns the setting on in memory and takes the existing files.
    EXPECT_EQ(Config_Memory(CFG_USE_VIRTUALSTORE).value, 1);
    EXPECT_EQ(Ini_Get_Data_File_Path(INI_FILE_QUORVANT), folder + "/quorvant.ini");
    EXPECT_EQ(Ini_Get_Data_File_Path(INI_FILE_LOG), folder + "/quorvant.log");
    EXPECT_EQ(Ini_Slot_Path(Slot_Defaults), folder + "/quorvant.ini");
    EXPECT_EQ(Ini_Slot_Path(29), folder + "/servers.ini");
    EXPECT_EQ(Ini_Slot_Path(21), "");
    EXPECT_EQ(Ini_Get_Int(Slot_Defaults, "host_port", 0), 3010);
    char out[64];
    Ini_Get_String(28, "server1", "", out, sizeof(out));
    EXPECT_STREQ(out, "Main,10.0.0.5,3006");
    EXPECT_FALSE(Platform_File_Exists(folder + "/session.ini"));

    // Writes now go to the per-user copy; the program folder's file stays as it was.
    EXPECT_EQ(Ini_Set_Int(Slot_Defaults, "host_port", 3011), 0);
    EXPECT_EQ(home_.Read_File("quorvant.ini"), main_file);
}

// The device's disk fills during the first run's copy: writes past a few bytes fail, as they
// do on a full disk. Nothing is left half-moved, and the next start copies again.
TEST_F(UserStorageTest, AFailedFirstCopyKeepsTheProgramFolderFilesAndIsTriedAgain) {
    const std::string main_file = "[defaults]\r\nhost_port=3010\r\n";
    const std::string servers = "[servers]\r\nserver1=Main,10.0.0.5,3006\r\n";
    home_.Write_File("quorvant.ini", main_file);
    home_.Write_File("servers.ini", servers);
    {
        // Small enough for neither file; restored before anything else writes.
        const FileSizeLimit full_disk(8);
        EXPECT_EQ(Ini_Setup_User_Storage(), 0);
    }
    EXPECT_EQ(Ini_Slot_Path(Slot_Defaults), "quorvant.ini");
    EXPECT_EQ(Ini_Get_Data_File_Path(INI_FILE_QUORVANT), "quorvant.ini");
    EXPECT_EQ(Ini_Get_Int(Slot_Defaults, "host_port", 0), 3010);
    EXPECT_FALSE(Platform_File_Exists(Folder() + "/quorvant.ini"));
    EXPECT_FALSE(Platform_File_Exists(Folder() + "/servers.ini"));
    struct stat st {};
    EXPECT_NE(::stat(Folder().c_str(), &st), 0);
    EXPECT_NE(::stat((Folder() + ".part").c_str(), &st), 0);

    EXPECT_EQ(Ini_Setup_User_Storage(), 0);
    Expect_The_Copy_In_Use();
}

constexpr const char* Stopped_Copy_Variable = "QV_INI_STOPPED_COPY_CHILD";

// The child of the test below: the first run's copy, ended as a pulled battery ends it once
// the first file is in.
TEST(IniStoppedCopyChild, StopsAfterTheFirstFile) {
    if (std::getenv(Stopped_Copy_Variable) == nullptr) GTEST_SKIP() << "run by the stop test";
    Ini_Set_Copy_Hook([](const char*) { _exit(0); });
    Ini_Setup_User_Storage();
    _exit(3);  // no file was copied
}

// A first run stopped during its copy leaves no per-user folder that a later start would take
// as complete: the next start copies every file again.
TEST_F(UserStorageTest, AFirstCopyStoppedHalfwayIsMadeWholeByTheNextStart) {
    home_.Write_File("quorvant.ini", "[defaults]\r\nhost_port=3010\r\n");
    home_.Write_File("servers.ini", "[servers]\r\nserver1=Main,10.0.0.5,3006\r\n");
    const pid_t child = Spawn_Self("IniStoppedCopyChild.*", Stopped_Copy_Variable, "1");
    ASSERT_GT(child, 0);
    ASSERT_EQ(Wait_Child(child, 60000), 0) << "the child did not stop";

    EXPECT_EQ(Ini_Setup_User_Storage(), 0);
    Expect_The_Copy_In_Use();
    struct stat st {};
    EXPECT_NE(::stat((Folder() + ".part").c_str(), &st), 0);
}

TEST_F(UserStorageTest, ExistingUserFolderKeepsItsFiles) {
    Platform_Make_Folders(Folder());
    {
        const std::string path = Folder() + "/quorvant.ini";
        FileHandle h = File_Open(path.c_str(), "w", FILE_CREATE_ALWAYS);
        const std::string text = "[defaults]\r\nhost_port=4000\r\n";
        File_Write(h, text.data(), static_cast<int>(text.size()), nullptr);
        File_Close(h);
    }
    home_.Write_File("quorvant.ini", "[defaults]\r\nhost_port=3010\r\n");
    Ini_Setup_User_Storage();
    EXPECT_EQ(Ini_Get_Int(Slot_Defaults, "host_port", 0), 4000);
}

TEST_F(UserStorageTest, SetupDoesNothingWhenTurnedOffOrTheFolderCannotBeMade) {
    home_.Write_File("quorvant.ini", "[defaults]\r\nuse_virtualstore=0\r\n");
    Ini_Setup_User_Storage();
    EXPECT_EQ(Ini_Slot_Path(Slot_Defaults), "quorvant.ini");

    home_.Write_File("quorvant.ini", "[defaults]\r\n");
    home_.Write_File("../data/VirtualStore", "a file in the way");
    RecordingShell shell;
    Ini_Setup_User_Storage();
    EXPECT_EQ(Ini_Slot_Path(Slot_Defaults), "quorvant.ini");
    EXPECT_EQ(Ini_Get_Data_File_Path(INI_FILE_QUORVANT), "quorvant.ini");
    EXPECT_NE(Log().find("Failed to create directory !!!"), std::string::npos);
    // The user sees it too: the folder as the text, the message as the title.
    EXPECT_EQ(shell.Calls(),
              std::vector<std::string>{"box 0 Failed to create directory !!!: " + Store()});
}

}  // namespace

TEST_F(IniTest, AHeaderWithoutItsBracketNamesTheSameSectionForReadsAndWrites) {
    // The writer took "[echotest" for the section; the reader, seeing the line break as part
    // of the name, did not, so what was written never read back.
    home_.Write_File("quorvant.ini", "[echotest");
    EXPECT_EQ(Ini_Set_Hex(3, "reg_ip", 0x0101ABCD, 8), 0);
    EXPECT_EQ(home_.Read_File("quorvant.ini"), "[echotest\r\nreg_ip=0x0101ABCD\r\n");
    EXPECT_EQ(static_cast<uint32_t>(Ini_Get_Hex(3, "reg_ip", 0)), 0x0101ABCDu);
    EXPECT_EQ(Get(3, "reg_ip"), "0x0101ABCD");
}

namespace {

// Changes of one batch read back at once, reach each file in one write at the batch's end,
// and a nested batch waits for the outermost.
TEST_F(IniTest, BatchWritesEachChangedFileOnceAtItsEnd) {
    const std::string main_before =
        "[defaults]\r\nhost_port=3006\r\n\r\n[echotest]\r\necho_size=1\r\n";
    home_.Write_File("quorvant.ini", main_before);
    struct stat main_st {};
    ASSERT_EQ(stat(home_.Path("quorvant.ini").c_str(), &main_st), 0);
    {
        IniBatch batch;
        EXPECT_EQ(Ini_Set_String(Slot_Defaults, "host_ip", "10.0.0.9"), 0);
        EXPECT_EQ(Ini_Set_Int(Slot_Echo, "echo_size", 7), 0);
        EXPECT_EQ(Ini_Set_String(Slot_Defaults, "host_port", ""), 0);
        // A file the batch creates: the seeding rules hold as for a lone write.
        EXPECT_EQ(Ini_Set_Int(Slot_Session, "session_number", 2), 1);
        {
            IniBatch inner;
            EXPECT_EQ(Ini_Set_String(Slot_Session, "session_id", "AB123"), 0);
            EXPECT_EQ(inner.Commit(), 0);
        }
        // Reads see the batch; the files do not yet.
        EXPECT_EQ(Get(Slot_Defaults, "host_ip"), "10.0.0.9");
        EXPECT_EQ(Ini_Get_Int(Slot_Echo, "echo_size", -1), 7);
        EXPECT_EQ(Get(Slot_Defaults, "host_port"), "dflt");
        EXPECT_EQ(Ini_Has_Value(Slot_Session, "session_id"), 1);
        char joined[128];
        Ini_Get_Entries_Joined(Slot_Session, "", "", joined, sizeof(joined));
        EXPECT_STREQ(joined, "session_number=2~session_id=AB123");
        EXPECT_EQ(home_.Read_File("quorvant.ini"), main_before);
        EXPECT_FALSE(home_.Exists("session.ini"));
    }
    EXPECT_EQ(home_.Read_File("quorvant.ini"),
              "[defaults]\r\nhost_ip=10.0.0.9\r\n\r\n[echotest]\r\necho_size=7\r\n");
    EXPECT_EQ(home_.Read_File("session.ini"),
              "[defaults]\r\nsession_number=2\r\nsession_id=AB123\r\n");
    struct stat after {};
    ASSERT_EQ(stat(home_.Path("quorvant.ini").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, main_st.st_ino);
}

// A batch replaces its files all or none: when the second file cannot be written, the first
// stays as it was too, and no temporary file is left.
TEST_F(IniTest, ABatchWithAFileThatCannotBeWrittenReplacesNone) {
    const std::string main_before = "[defaults]\r\nhost_port=3006\r\n";
    const std::string session_before = "[defaults]\r\nsession_number=1\r\n";
    home_.Write_File("quorvant.ini", main_before);
    home_.Write_File("session.ini", session_before);
    // The temporary file cannot be made where a folder of its name stands.
    const std::string blocked = "session.ini." + std::to_string(getpid()) + ".tmp";
    ASSERT_EQ(::mkdir(home_.Path(blocked).c_str(), 0700), 0);
    {
        IniBatch batch;
        EXPECT_EQ(Ini_Set_Int(Slot_Defaults, "host_port", 3007), 0);
        EXPECT_EQ(Ini_Set_Int(Slot_Session, "session_number", 2), 0);
        EXPECT_EQ(batch.Commit(), INI_ERR_CREATE);
    }
    EXPECT_EQ(home_.Read_File("quorvant.ini"), main_before);
    EXPECT_EQ(home_.Read_File("session.ini"), session_before);
    EXPECT_FALSE(home_.Exists("quorvant.ini." + std::to_string(getpid()) + ".tmp"));
    EXPECT_TRUE(Logged("e=201, unable to create: "));
    EXPECT_EQ(Ini_Get_Int(Slot_Defaults, "host_port", 0), 3006);

    // Once the way is clear, a batch writes both.
    ASSERT_EQ(::rmdir(home_.Path(blocked).c_str()), 0);
    {
        IniBatch batch;
        EXPECT_EQ(Ini_Set_Int(Slot_Defaults, "host_port", 3007), 0);
        EXPECT_EQ(Ini_Set_Int(Slot_Session, "session_number", 2), 0);
        EXPECT_EQ(batch.Commit(), 0);
    }
    EXPECT_EQ(Ini_Get_Int(Slot_Defaults, "host_port", 0), 3007);
    EXPECT_EQ(Ini_Get_Int(Slot_Session, "session_number", 0), 2);
}

// A batch that grows a file past the work buffer refuses that write alone; the file keeps
// what the batch wrote before it.
TEST_F(IniTest, BatchKeepsTheWorkBufferLimit) {
    home_.Write_File("scanner.ini", "[defaults]\r\nkept=1\r\n");
    {
        IniBatch batch;
        EXPECT_EQ(Ini_Set_String(Slot_Scanner, "a", "1"), 0);
        const std::string big(900, 'x');
        int last = 0;
        for (int i = 0; i < 12 && last == 0; ++i)
            last = Ini_Set_String(Slot_Scanner, ("big" + std::to_string(i)).c_str(), big.c_str());
        EXPECT_EQ(last, INI_ERR_TOO_LARGE);
    }
    const std::string text = home_.Read_File("scanner.ini");
    EXPECT_NE(text.find("kept=1\r\na=1\r\n"), std::string::npos);
    EXPECT_LE(text.size(), Ini_Work_Buffer_Bytes);
}

}  // namespace

// ---- Instances of the program on one device ----

namespace {

constexpr const char* Writer_Variable = "QV_INI_WRITER_CHILD";
constexpr int Writer_Keys = 100;

// The child of the test below: once the parent says go, sets its own keys one write each.
TEST(IniWriterChild, SetsItsKeys) {
    const char* prefix = std::getenv(Writer_Variable);
    if (prefix == nullptr) GTEST_SKIP() << "run by the two-process test";
    Ini_Bind_Buffer();
    const std::string go = Platform_Program_Folder() + "/go";
    for (int waited = 0; !Platform_File_Exists(go); waited += 1) {
        if (waited > 60000) _exit(5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int failed = 0;
    for (int k = 0; k < Writer_Keys; ++k) {
        const std::string key = std::string(prefix) + std::to_string(k);
        if (Ini_Set_Int(Slot_Echo, key.c_str(), k) != 0) ++failed;
    }
    _exit(failed == 0 ? 0 : 4);
}

// Two instances writing one file at once: each rewrite reads the file the other's last
// rewrite left, so no key is lost.
TEST_F(IniTest, TwoProcessesWritingOneFileLoseNoKey) {
    home_.Write_File("quorvant.ini", "[echotest]\r\n");
    const pid_t a = Spawn_Self("IniWriterChild.*", Writer_Variable, "a");
    const pid_t b = Spawn_Self("IniWriterChild.*", Writer_Variable, "b");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    home_.Write_File("go", "");
    EXPECT_EQ(Wait_Child(a), 0);
    EXPECT_EQ(Wait_Child(b), 0);
    int lost = 0;
    for (const char* prefix : {"a", "b"}) {
        for (int k = 0; k < Writer_Keys; ++k) {
            const std::string key = prefix + std::to_string(k);
            if (Ini_Get_Int(Slot_Echo, key.c_str(), -1) != k) ++lost;
        }
    }
    EXPECT_EQ(lost, 0);
}

// Shortens the files lock's wait for one test.
struct ShortLockWait {
    ShortLockWait() { Ini_Set_Files_Lock_Wait(100); }
    ~ShortLockWait() { Ini_Set_Files_Lock_Wait(-1); }
};

// Another instance keeps the files lock (stuck): a write gives up after its wait and reports
// the write error, a batch fails at its end, and neither touches the file. Reads go on.
TEST_F(IniTest, WritesFailWhileAnotherProcessKeepsTheFilesLock) {
    const std::string before = "[defaults]\r\nhost_port=3006\r\n";
    home_.Write_File("quorvant.ini", before);
    const ShortLockWait short_wait;
    InstanceLock other;
    ASSERT_TRUE(other.Try_Take(Ini_Files_Lock_Name));

    EXPECT_EQ(Ini_Set_Int(Slot_Defaults, "host_port", 3007), INI_ERR_WRITE);
    EXPECT_TRUE(Logged("e=204, unable to write: quorvant.ini"));
    {
        IniBatch batch;
        EXPECT_EQ(Ini_Set_Int(Slot_Defaults, "host_port", 3008), 0);
        EXPECT_EQ(batch.Commit(), INI_ERR_WRITE);
        EXPECT_EQ(batch.Failed_File(), "quorvant.ini");
    }
    EXPECT_EQ(home_.Read_File("quorvant.ini"), before);
    EXPECT_EQ(Ini_Get_Int(Slot_Defaults, "host_port", 0), 3006);

    other.Release();
    EXPECT_EQ(Ini_Set_Int(Slot_Defaults, "host_port", 3009), 0);
    EXPECT_EQ(Ini_Get_Int(Slot_Defaults, "host_port", 0), 3009);
}

// Two first starts at once: the one that finds the other copying leaves the other's staging
// folder alone, and once that copy is done takes the folder it made.
TEST_F(UserStorageTest, AFirstRunLeavesAnotherStartsCopyAlone) {
    home_.Write_File("quorvant.ini", "[defaults]\r\nhost_port=3010\r\n");
    const std::string staging = Folder() + ".part";
    ASSERT_TRUE(Platform_Make_Folders(staging));
    const std::string theirs = "[defaults]\r\nhost_port=4000\r\n";
    {
        FileHandle h = File_Open((staging + "/quorvant.ini").c_str(), "w", FILE_CREATE_ALWAYS);
        File_Write(h, theirs.data(), static_cast<int>(theirs.size()), nullptr);
        File_Close(h);
    }
    const ShortLockWait short_wait;
    InstanceLock other;
    ASSERT_TRUE(other.Try_Take(Ini_Files_Lock_Name));
    {
        RecordingShell shell;
        EXPECT_EQ(Ini_Setup_User_Storage(), 0);
    }
    EXPECT_EQ(Ini_Slot_Path(Slot_Defaults), "quorvant.ini");
    EXPECT_TRUE(Platform_File_Exists(staging + "/quorvant.ini"));
    struct stat st {};
    EXPECT_NE(::stat(Folder().c_str(), &st), 0);

    // The other start finishes its copy.
    ASSERT_EQ(::rename(staging.c_str(), Folder().c_str()), 0);
    other.Release();
    EXPECT_EQ(Ini_Setup_User_Storage(), 0);
    EXPECT_EQ(Ini_Slot_Path(Slot_Defaults), Folder() + "/quorvant.ini");
    EXPECT_EQ(Ini_Get_Int(Slot_Defaults, "host_port", 0), 4000);
}

}  // namespace
