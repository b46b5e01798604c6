// The connections.ini writer: the file's exact bytes, a round trip through the load, and a
// failed write that leaves the old file alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/connections_writer.h"
#include "support/engine_setup.h"

namespace {

// The last line has no line break of its own. The exact-text test therefore adds two: one ends the
// banner and one makes the blank line before [defaults].
const char* const Banner =
    ";----------------------------------------------------------------------;\r\n"
    "; FILENAME: CONNECTIONS.INI                                            ;\r\n"
    ";                                                                      ;\r\n"
    "; NOTICE: rewritten whole when the Host Configuration sheet is saved.  ;\r\n"
    ";                                                                      ;\r\n"
    "; DESCRIPTION: Quorvantel CONNECTIONS configuration file.              ;\r\n"
    ";                                                                      ;\r\n"
    ";----------------------------------------------------------------------;";

// Fills the fields the tests mostly share. Host name, device id, hotkey and voice grammar stay
// unset, so a test sets them only where it needs them, and unset ones are written as empty values.
ConnectionRow Row(const std::string& name, const std::string& server) {
    ConnectionRow row;
    row.name = name;
    row.server = server;
    row.port = "3006";
    row.columns = "80";
    row.rows = "25";
    return row;
}

// Adds nothing of its own: home_, Load_Settings and Logged come from the base fixture.
class ConnectionsWriterTest : public EngineSetupTest {};

// The two rows cover both forms of each optional value. A filled host name or grammar is put in
// quotes, while an empty one gets none. An empty server becomes localhost, and the hotkey's KEY is
// written in lower case. The key 0x00004B comes out as six hex digits, and the 0 passed after it
// leaves next_connection empty.
TEST_F(ConnectionsWriterTest, TheFileHasTheBannerDefaultsAndOneSectionPerRow) {
    ConnectionRow dock = Row("Dock", "10.0.0.5");
    dock.host_name = "db01";
    dock.device_id = "DEV1";
    dock.hotkey = "[KEY=1B1B00]";
    dock.voice_grammar = "abc.xml";
    ConnectionRow yard = Row("Yard", "");
    const std::string text = Connections_File_Text({dock, yard}, 0x00004B, 0);
    EXPECT_EQ(text, std::string(Banner) +
                        "\r\n\r\n[defaults]\r\nprevious_connection=[key=00004B]\r\n"
                        "next_connection=\r\n"
                        "\r\n[connection1]\r\nname=Dock\r\nserver=10.0.0.5\r\n"
                        "preferred_host_name=\"db01\"\r\nport=3006\r\ndeviceid=DEV1\r\n"
                        "columns=80\r\nrows=25\r\nhotkey=[key=1B1B00]\r\n"
                        "voice_grammar=\"abc.xml\"\r\n"
                        "\r\n[connection2]\r\nname=Yard\r\nserver=localhost\r\n"
                        "preferred_host_name=\r\nport=3006\r\ndeviceid=\r\ncolumns=80\r\n"
                        "rows=25\r\nhotkey=\r\nvoice_grammar=\r\n");
    // Each pass starts just after the previous line break and measures up to the next carriage
    // return, so the eighth line also needs a break after it.
    for (size_t at = 0, n = 0; n < 8; ++n, at = text.find("\r\n", at) + 2)
        EXPECT_EQ(text.find_first_of("\r", at) - at, 72u) << "banner line " << n + 1;
}

// A line break kept inside a value would start a new line that reads as a second name key. Breaks
// and inner quotes are dropped, then long values are cut: the 19-letter device id keeps 15.
TEST_F(ConnectionsWriterTest, ValuesStayOnTheirLineAndWithinTheirField) {
    ConnectionRow row = Row("Line\r\nname=evil", "10.0.0.5");
    row.host_name = "a\"b\"";
    row.voice_grammar = "\"x.xml";
    row.device_id = "ABCDEFGHIJKLMNOPQRS";
    row.name += std::string(300, 'n');
    const std::string text = Connections_File_Text({row}, 0, 0);
    EXPECT_NE(text.find("\r\nname=Linename=evil"), std::string::npos);
    EXPECT_NE(text.find("\r\npreferred_host_name=\"ab\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nvoice_grammar=\"x.xml\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\ndeviceid=ABCDEFGHIJKLMNO\r\n"), std::string::npos);
    // The 7 skips the line break and "name=". Without its break the name has 13 + 300 = 313
    // characters, of which 255 are kept.
    const size_t name = text.find("\r\nname=") + 7;
    EXPECT_EQ(text.find("\r\n", name) - name, 255u);
}

TEST_F(ConnectionsWriterTest, AWrittenListLoadsBackAsItWasEdited) {
    Load_Settings("max_connections=2\r\n");
    ConnectionRow dock = Row("Dock", "10.0.0.5");
    dock.device_id = "DEV1";
    ConnectionRow yard = Row("Yard", "yard.example");
    // Yard's values differ from the ones Row fills in, so a field lost on the way cannot pass by
    // matching a default.
    yard.hotkey = "[KEY=000070]";
    yard.port = "3007";
    yard.rows = "16";
    yard.columns = "40";
    // The writer returns 1 on success, whereas the load returns 0.
    ASSERT_EQ(Write_Connections({dock, yard}), 1);
    ASSERT_EQ(Connections_Load(0), 0);
    ASSERT_EQ(Connections_In_Use(), 2);
    const auto first = Connections_Get_Record(0);
    EXPECT_STREQ(first->name, "Dock");
    EXPECT_STREQ(first->server, "10.0.0.5");
    EXPECT_STREQ(first->device_id, "DEV1");
    const auto second = Connections_Get_Record(1);
    EXPECT_STREQ(second->server, "yard.example");
    EXPECT_STREQ(second->port, "3007");
    EXPECT_STREQ(second->rows, "16");
    EXPECT_STREQ(second->columns, "40");
    EXPECT_STREQ(second->hot_key, "[key=000070]");
    // The result is the record index counted from 0, so 1 is Yard, stored under [connection2].
    EXPECT_EQ(Connections_Find_Hotkey(0x70), 1);
}

TEST_F(ConnectionsWriterTest, AFailedWriteKeepsTheOldFile) {
    home_.Write_File("connections.ini", "[connection1]\r\nname=Old\r\n");
    // The temporary file cannot be made where a folder of its name stands.
    ASSERT_EQ(
        ::mkdir(home_.Path("connections.ini." + std::to_string(getpid()) + ".tmp").c_str(), 0700),
        0);
    EXPECT_EQ(Write_Connections({Row("New", "10.0.0.5")}), 0);
    EXPECT_EQ(home_.Read_File("connections.ini"), "[connection1]\r\nname=Old\r\n");
    EXPECT_TRUE(Logged("connections: error writing to INI file"));
    EXPECT_EQ(Write_Connections({}), 0);
}

}  // namespace
