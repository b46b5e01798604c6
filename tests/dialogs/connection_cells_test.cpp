// A cell typed into the connections grid, through the page's check, the writer and the load:
// what the page accepts loads back as the connection it shows, and what it refuses cannot
// turn into another connection when the file is read back.
#include <gtest/gtest.h>

#include <string>

#include "basecode/connections.h"
#include "basecode/connections_writer.h"
#include "dialogs/config_rules.h"
#include "dialogs_fixture.h"

namespace {

class ConnectionCellsTest : public DialogsTest {};

std::string* Cell(ConnectionRow& row, int column) {
    std::string* cells[] = {&row.name, &row.server,    &row.host_name,
                            &row.port, &row.device_id, &row.columns,
                            &row.rows, &row.hotkey,    &row.voice_grammar};
    return cells[column - CONN_COL_NAME];
}

const char* Field(const ConnectionRecord& r, int column) {
    const char* fields[] = {r.name, r.server,    r.preferred_host_name,
                            r.port, r.device_id, r.columns,
                            r.rows, r.hot_key,   r.voice_grammar};
    return fields[column - CONN_COL_NAME];
}

TEST_F(ConnectionCellsTest, ACellLoadsBackAsThePageTookIt) {
    Load("max_connections=1\r\n");
    struct Case {
        int column;
        const char* cell;
        bool accepted;  // by the page's check
        const char* loaded;
        bool valid;  // the loaded connection is in use
    };
    const Case cases[] = {
        // A "~" would end the value when the file is read back, and what follows it would
        // set another key.
        {CONN_COL_HOTKEY, "[k]~server=10.6.6.6", false, "[k]server=10.6.6.6", true},
        {CONN_COL_NAME, "Dock~server=10.6.6.6", false, "Dockserver=10.6.6.6", true},
        {CONN_COL_HOST_NAME, "db01~server=10.6.6.6", false, "db01server=10.6.6.6", true},
        {CONN_COL_DEVICE_ID, "D1~port=1", false, "D1port=1", true},
        // Numbers are written as the value the page accepted.
        {CONN_COL_PORT, "0003006", true, "3006", true},
        {CONN_COL_PORT, " 3007 ", true, "3007", true},
        {CONN_COL_ROWS, "025", true, "25", true},
        {CONN_COL_COLS, "0080", true, "80", true},
        // The page takes a server by the load's rule.
        {CONN_COL_SERVER, "+10.0.0.5", false, "+10.0.0.5", false},
        {CONN_COL_SERVER, "10.0.0.255 ", false, "10.0.0.255", false},
        {CONN_COL_SERVER, " yard.example ", true, "yard.example", true},
        // White space around a value is not kept; a name of blanks is none.
        {CONN_COL_NAME, "   ", false, "", false},
        {CONN_COL_NAME, " Dock ", true, "Dock", true},
        // The two paths are written between double quotes, which the load takes off.
        {CONN_COL_HOST_NAME, "db01", true, "db01", true},
        {CONN_COL_GRAMMAR, "C:\\grammars\\dock.xml", true, "C:/grammars/dock.xml", true},
        {CONN_COL_HOTKEY, "[KEY=1B1B00]", true, "[key=1B1B00]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("column ") + std::to_string(c.column) + ": " + c.cell);
        EXPECT_EQ(Connection_Cell_Check(c.column, c.cell).valid, c.accepted);
        ConnectionRow row{"Dock", "10.0.0.5", "", "3006", "", "80", "25", "", ""};
        *Cell(row, c.column) = c.cell;
        ASSERT_EQ(Write_Connections({row}), 1);
        Connections_Take_Rows({row});
        const ConnectionRecord written = *Connections_Get_Record(0);
        ASSERT_EQ(Connections_Load(0), 0);
        const auto loaded = Connections_Get_Record(0);
        EXPECT_STREQ(Field(*loaded, c.column), c.loaded);
        EXPECT_EQ(loaded->valid == 1, c.valid);
        if (c.column != CONN_COL_SERVER) {
            EXPECT_STREQ(loaded->server, "10.0.0.5");
        }
        // The table the writer filled is the one the file gives back.
        for (int column = CONN_COL_SERVER; column < CONN_COL_COUNT; ++column)
            EXPECT_STREQ(Field(written, column), Field(*loaded, column)) << "column " << column;
    }
}

}  // namespace
