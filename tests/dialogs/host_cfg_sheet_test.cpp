// The host configuration sheet shown offscreen and driven through its controls: its page
// sets and swap, what OK commits and what Cancel leaves alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "base_mfc/sheet_driver.h"
#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/servers.h"
#include "basecode/settings_table.h"
#include "platform/data_files.h"
#include "dialogs/config_rules.h"
#include "dialogs/host_cfg_sheet.h"
#include "dialogs/host_pages.h"
#include "dialogs_fixture.h"
#include "platform/profile_store.h"
#include "platform/system_actions.h"
#include "platform/wave_out.h"

namespace {

using namespace sheet_driver;

// Rows in the grid count from 0 and sections from 1, so [connection2] is row 1. Name, server and
// port differ in each section, so a row loaded into the wrong place shows up in a comparison. One
// test also compares the whole file with this text, so its line ends and key order count.
const char* const Three_Connections =
    "[connection1]\r\nname=Dock\r\nserver=10.0.0.5\r\nport=3006\r\n"
    "[connection2]\r\nname=Yard\r\nserver=yard.example\r\nport=3007\r\n"
    "[connection3]\r\nname=Office\r\nserver=10.0.0.7\r\nport=3008\r\n";

// Edits a cell in place as a user does: the editor opens on it, takes the text and Enter.
void Edit_Cell(CListCellNav* grid, int row, int column, const char* text) {
    // The cell has to be current before the next lines run, since both the call to edit and the
    // search for the editor go by currentIndex.
    grid->setCurrentCell(row, column);
    grid->edit(grid->currentIndex());
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->currentIndex()));
    // A failed assert leaves this helper only. The calling test goes on with its next line, so a
    // missing editor is usually followed by further failures about the cell's text.
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName(), "1141");
    editor->setText(QString::fromLatin1(text));
    QTest::keyClick(editor, Qt::Key_Return);
    // The view takes the editor's text once its queued commit runs.
    QCoreApplication::processEvents();
    EXPECT_TRUE(grid->window()->isVisible()) << "Enter in the grid never closes the sheet";
}

// Each test loads its settings first, then hands Run a script that works the controls while the
// sheet is modal. What the sheet wrote or refused is checked afterwards from the files, from the
// settings in memory, from the runner's list of boxes and from the sheet itself, which outlives
// its run.
class HostCfgSheetTest : public DialogsTest {
  protected:
    // Runs a sheet whose script is `script`; the sheet's end code.
    int Run(const std::function<void(CHostCfgPS&)>& script, CHostCfgPS::FitFunction fit = nullptr) {
        // Scripts are filed under a dialog's caption, so one for a dialog opened from the sheet is
        // queued under its own title. Holding the script by reference is enough because Run_Modal
        // returns before this function does.
        runner_.scripts[QString::fromLatin1(CHostCfgPS::Caption)].push_back(
            [&script](QDialog& dialog) { script(Sheet(dialog)); });
        // The new sheet is built before the one from an earlier Run is destroyed. Pointers to
        // controls of the earlier sheet must not be used after this line.
        sheet_ = std::make_unique<CHostCfgPS>(0, nullptr, std::move(fit));
        const int result = Dialog_Runner().Run_Modal(*sheet_);
        // Catches a script that left its dialog open: a script has to end the sheet itself, by OK,
        // Cancel or Escape.
        EXPECT_TRUE(runner_.dialogs_timed_out.empty());
        return result;
    }

    // Every file of the test's home but the log and the runtime folder's locks, by path, the
    // profile's queued writes in.
    std::map<std::string, std::string> Files() const {
        // Without the flush a write still in the queue would be missing from the map, and a
        // comparison of before and after could pass or fail by timing.
        Profile_Flush();
        std::map<std::string, std::string> files;
        // The slash at the end keeps the prefix test below to what lies inside that folder. A
        // sibling such as "runtime2" would still be listed.
        const std::string runtime = home_.Root() + "/runtime/";
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.Root())) {
            // Folders are left out, so the blocking folders that some tests create and remove do
            // not change the result.
            if (!entry.is_regular_file()) continue;
            const std::string path = entry.path().string();
            // The log can grow while a sheet runs, which would make two snapshots differ although
            // no setting changed.
            if (path.find("quorvant.log") != std::string::npos) continue;
            if (path.compare(0, runtime.size(), runtime) == 0) continue;
            // The key is the full path, the same form the tests look up with home_.Path. The text
            // is read by the path relative to the program folder, since Read_File takes names such
            // as "quorvant.ini".
            files[path] = home_.Read_File(std::filesystem::relative(entry.path(), home_.Program()));
        }
        return files;
    }

    // Kept after Run returns so that a test can still ask the sheet for its results, such as
    // Server() or Screen_Cols(). The next Run replaces it.
    std::unique_ptr<CHostCfgPS> sheet_;
};

// Covers both ways to the Connections page: swapped in by the count box while the sheet is open,
// and chosen at the start by a stored count of 3.
TEST_F(HostCfgSheetTest, TheConnectionCountChoosesThePagesAndTheBoxSwapsThem) {
    Load("host_ip=10.0.0.2\r\n");
    Run([](CHostCfgPS& sheet) {
        EXPECT_EQ(Pages(sheet), (std::vector<std::string>{"Host", "Display", "Miscellaneous",
                                                          "Scanner-As-Wedge"}));
        // The box lists counts from 1, so the index is the count less one: index 2 is three
        // connections. The box on the Connections page has the same control number, 1143, which is
        // why Choose is told the page as well.
        Choose(sheet.Host_Page(), 1143, 2);  // "3"
        EXPECT_EQ(Pages(sheet), (std::vector<std::string>{"Connections", "Display", "Miscellaneous",
                                                          "Scanner-As-Wedge"}));
        EXPECT_EQ(sheet.Conn_Page()->Grid()->rowCount(), 3);
        EXPECT_EQ(sheet.Tabs()->currentWidget(), sheet.Conn_Page());
        // The pages have already been swapped at this point, so the swap works from the box and
        // not from the stored setting.
        EXPECT_EQ(Config_Memory(CFG_MAX_CONNECTIONS).value, 0) << "kept until OK";
        Choose(sheet.Conn_Page(), 1143, 0);  // "1"
        EXPECT_EQ(Pages(sheet), (std::vector<std::string>{"Host", "Display", "Miscellaneous",
                                                          "Scanner-As-Wedge"}));
        Cancel(sheet);
    });

    // The list has to be on disk before Load, which reads connections.ini only when quorvant.ini
    // gives a max_connections above 0.
    home_.Write_File("connections.ini", Three_Connections);
    Load("max_connections=3\r\n");
    Run([](CHostCfgPS& sheet) {
        EXPECT_EQ(Pages(sheet).front(), "Connections");
        CListCellNav* grid = sheet.Conn_Page()->Grid();
        ASSERT_EQ(grid->rowCount(), 3);
        EXPECT_EQ(grid->item(1, CONN_COL_SERVER)->text(), "yard.example");
        EXPECT_EQ(grid->item(2, CONN_COL_PORT)->text(), "3008");
        // Enter edits the current cell and never closes the sheet.
        grid->setFocus();
        // The grid gets the key itself here, not an open editor, so Return has to start editing.
        // The editor then appears as a child of the grid named 1141.
        grid->setCurrentCell(0, CONN_COL_NAME);
        QTest::keyClick(grid, Qt::Key_Return);
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_NE(grid->findChild<QLineEdit*>(QStringLiteral("1141")), nullptr);
        Cancel(sheet);
    });
}

// The server list is loaded ahead of the sheet, because the Host page decides by it whether the
// address and port can be typed.
TEST_F(HostCfgSheetTest, WithServersIniInUseTheHostPageLocksTheAddressAndBeepsTwice) {
    home_.Write_File("servers.ini", "[servers]\r\nserver1=Main,10.0.0.5,3006\r\n");
    ASSERT_EQ(Servers_Load(), 0);
    Load("host_ip=10.0.0.2\r\n");
    RecordingWaveOut out;
    // The platform is given a pointer to a local object, so it is taken back after the run, before
    // that object goes out of scope.
    Platform_Set_Wave_Out(&out);
    Run([&out](CHostCfgPS& sheet) {
        // The second beep follows on a timer while the sheet stays responsive.
        EXPECT_TRUE(QTest::qWaitFor([&out] { return out.Lines().size() >= 2; }, 5000));
        // 1009 is the address and 1010 the port. The label 1103 is shown along with the lock.
        EXPECT_FALSE(Control<QLineEdit>(sheet.Host_Page(), 1009)->isEnabled());
        EXPECT_FALSE(Control<QLineEdit>(sheet.Host_Page(), 1010)->isEnabled());
        EXPECT_TRUE(Control<QLabel>(sheet.Host_Page(), 1103)->isVisibleTo(sheet.Host_Page()));
        Cancel(sheet);
    });
    Platform_Set_Wave_Out(nullptr);
    Servers_Reset();
    const auto events = out.Events();
    // An assert and not an expect: it stops the test unless there are exactly two beeps, so the
    // index 1 used below is in range.
    ASSERT_EQ(out.Lines(), (std::vector<std::string>{"beep 0x20", "beep 0x20"}));
    // The gap shows that the second beep waited for its timer and did not follow straight on the
    // first.
    EXPECT_GE(events[1].at_ms - events[0].at_ms, 100u);
}

// Changes something on several pages and swaps the page set, then leaves the sheet without OK.
// Files, settings in memory, the connections in use and the system actions must all be as they
// were.
TEST_F(HostCfgSheetTest, EscapeAndCancelLeaveEveryFileAsItWas) {
    home_.Write_File("connections.ini", Three_Connections);
    Load("max_connections=3\r\ndevice_id=DEV9\r\nauto_run=0\r\n");
    // The system actions are one object for the whole process. The cast gives access to its record
    // and fails the test if another kind is installed.
    auto* recording = dynamic_cast<RecordingSystemActions*>(&Platform_System_Actions());
    ASSERT_NE(recording, nullptr);
    recording->Clear();  // what earlier tests of the process asked for
    // Taken after Load, which itself writes quorvant.ini. Both passes of the loop are compared
    // with this one snapshot, so a change left behind by Escape would also fail the Cancel pass.
    const std::map<std::string, std::string> before = Files();
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        Run([escape](CHostCfgPS& sheet) {
            CListCellNav* grid = sheet.Conn_Page()->Grid();
            grid->item(0, CONN_COL_NAME)->setText(QStringLiteral("Renamed"));
            Choose(sheet.Misc_Page(), 1038, 1);  // auto run
            Choose(sheet.Misc_Page(), 1036, 2);  // always connect
            Control<QPushButton>(sheet.Disp_Page(), 181)->click();
            // Back to one host: the device id is cleared there.
            Choose(sheet.Conn_Page(), 1143, 0);
            Control<QCheckBox>(sheet.Host_Page(), 1120)->click();
            if (escape) {
                QTest::keyClick(&sheet, Qt::Key_Escape);
            } else {
                Cancel(sheet);
            }
        });
        EXPECT_EQ(Files(), before);
        EXPECT_EQ(Config_Memory(CFG_MAX_CONNECTIONS).value, 3);
        EXPECT_EQ(Config_Memory(CFG_AUTO_RUN).value, 0);
        // The table in memory is checked apart from the files, since a sheet could leave the files
        // alone and still have put its edited rows in use.
        EXPECT_EQ(Connections_In_Use(), 3);
        EXPECT_STREQ(Connections_Get_Record(0)->name, "Dock");
    }
    // Auto run was switched on in both passes, so an empty record shows that the autostart is not
    // registered at the moment of the choice.
    EXPECT_TRUE(recording->Actions().empty());
}

// Follows three edits from the grid to the file: one replaced by a default, one dropped and one
// taken. Only the first two may show a box.
TEST_F(HostCfgSheetTest, OkWritesTheConnectionsWithTheirCheckedCells) {
    home_.Write_File("connections.ini", Three_Connections);
    Load("max_connections=3\r\n");
    runner_.box_answers.clear();
    const int result = Run([](CHostCfgPS& sheet) {
        CListCellNav* grid = sheet.Conn_Page()->Grid();
        grid->setFocus();
        // A refused port is not taken: the cell becomes 3006.
        Edit_Cell(grid, 1, CONN_COL_PORT, "70000");
        // The file gave this row port 3007, so 3006 is a default put in its place and not the old
        // value brought back. The hotkey below behaves differently and returns to what it was.
        EXPECT_EQ(grid->item(1, CONN_COL_PORT)->text(), "3006");
        // A refused hotkey leaves the cell as it was.
        Edit_Cell(grid, 2, CONN_COL_HOTKEY, "f1");
        EXPECT_EQ(grid->item(2, CONN_COL_HOTKEY)->text(), "");
        Edit_Cell(grid, 0, CONN_COL_HOST_NAME, "db01");
        EXPECT_TRUE(Ok_Or_Cancel(sheet));
    });
    EXPECT_EQ(result, IDOK);
    // Two refused cells give two boxes, so neither the accepted host name nor OK itself raised
    // one. The assert also guards the indexes below.
    ASSERT_EQ(runner_.boxes.size(), 2u);
    EXPECT_EQ(runner_.boxes[0].title, "Invalid Server Port");
    // Only the icon bits are compared; other flags in the type are left open here.
    EXPECT_EQ(runner_.boxes[0].type & MB_ICONHAND, MB_ICONHAND);
    EXPECT_EQ(runner_.boxes[1].title, "Invalid Hotkey format");
    const std::string file = home_.Read_File("connections.ini");
    // The replaced port reaches the file in its own section. An empty preferred_host_name is
    // written without quotes, while the one set to db01 is written between double quotes.
    EXPECT_NE(file.find("[connection2]\r\nname=Yard\r\nserver=yard.example\r\n"
                        "preferred_host_name=\r\nport=3006\r\n"),
              std::string::npos);
    EXPECT_NE(file.find("preferred_host_name=\"db01\"\r\n"), std::string::npos);
    EXPECT_EQ(sheet_->Fixed_Size(), 1);
    EXPECT_EQ(Connections_In_Use(), 3);
    // After OK the table in use holds the same port as the file, with no new load by the test.
    EXPECT_STREQ(Connections_Get_Record(1)->port, "3006");
}

TEST_F(HostCfgSheetTest, ARefusedValueShowsItsBoxAndOkWorksOnceItIsMended) {
    Load("host_ip=10.0.0.2\r\n");
    const int result = Run([](CHostCfgPS& sheet) {
        Enter_Text(sheet.Host_Page(), 1009, "10.0.0.0");
        Ok(sheet);
        EXPECT_TRUE(sheet.isVisible());
        // The bad port goes in together with the mended address, so the second box can only come
        // from the port.
        Enter_Text(sheet.Host_Page(), 1010, "65536");
        Enter_Text(sheet.Host_Page(), 1009, "10.0.0.1");
        Ok(sheet);
        EXPECT_TRUE(sheet.isVisible());
        Enter_Text(sheet.Host_Page(), 1010, "65535");
        EXPECT_TRUE(Ok_Or_Cancel(sheet));
    });
    EXPECT_EQ(result, IDOK);
    // One box for each refused OK and none for the third.
    ASSERT_EQ(runner_.boxes.size(), 2u);
    EXPECT_EQ(runner_.boxes[0].text, "Invalid Server IP Address");
    EXPECT_EQ(runner_.boxes[0].title, "Invalid Server IP");
    EXPECT_EQ(runner_.boxes[0].type, MB_OK | MB_ICONHAND | MB_SETFOREGROUND | MB_TOPMOST);
    EXPECT_EQ(runner_.boxes[1].text, "Invalid Server Port");
    EXPECT_EQ(sheet_->Server(), "10.0.0.1");
    EXPECT_EQ(sheet_->Port(), "65535");
}

// With the fixed rows and columns set to 0 the size comes from the fit function, which returns
// rows first and columns second. A fit of 79 columns becomes 80, while 132 stays 132, the widest
// size the Display page accepts.
TEST_F(HostCfgSheetTest, ColumnsThatFollowTheFontGainOneUnless132) {
    for (const int fitted : {79, 132}) {
        SCOPED_TRACE(fitted);
        Load("host_ip=10.0.0.2\r\nfixed_rows_session1=0\r\nfixed_cols_session1=0\r\n");
        const int result = Run([](CHostCfgPS& sheet) { EXPECT_TRUE(Ok_Or_Cancel(sheet)); },
                               [fitted](const std::u16string&) {
                                   // The font passed in is ignored, so the result does not depend
                                   // on the fonts of the machine that runs the test.
                                   return std::pair<int, int>{24, fitted};
                               });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(sheet_->Fixed_Size(), 0);
        EXPECT_EQ(sheet_->Screen_Cols(), fitted == 79 ? "80" : "132");
        EXPECT_EQ(sheet_->Screen_Rows(), "24");
    }
}

// The action belongs to the change from off to on. A second OK with auto run already on must not
// register it again.
TEST_F(HostCfgSheetTest, TurningAutoRunOnRegistersTheAutostartOnce) {
    Load("host_ip=10.0.0.2\r\nauto_run=0\r\n");
    auto* recording = dynamic_cast<RecordingSystemActions*>(&Platform_System_Actions());
    ASSERT_NE(recording, nullptr);
    const auto autostarts = [recording] {
        const auto actions = recording->Actions();
        return std::count(actions.begin(), actions.end(), "autostart on");
    };
    // Earlier tests in the same process may have left entries in the record, which is not cleared
    // here, so the test counts from this baseline.
    const int before = static_cast<int>(autostarts());
    Run([](CHostCfgPS& sheet) {
        Choose(sheet.Misc_Page(), 1038, 1);
        // This one choice sets two settings, auto_connect and always_connect, both checked as 1
        // below.
        Choose(sheet.Misc_Page(), 1036, 1);  // "Once"
        EXPECT_TRUE(Ok_Or_Cancel(sheet));
    });
    EXPECT_EQ(autostarts(), before + 1);
    EXPECT_EQ(Config_Get_Int(CFG_AUTO_RUN, 0), 1);
    EXPECT_EQ(Config_Get_Int(CFG_AUTO_CONNECT, 0), 1);
    EXPECT_EQ(Config_Get_Int(CFG_ALWAYS_CONNECT, 0), 1);
    // Unchanged: nothing more.
    Load("host_ip=10.0.0.2\r\nauto_run=1\r\n");
    Run([](CHostCfgPS& sheet) { EXPECT_TRUE(Ok_Or_Cancel(sheet)); });
    EXPECT_EQ(autostarts(), before + 1);
}

TEST_F(HostCfgSheetTest, WindowResizeTurnsFullScreenOffAndAWedgeDelimiterIsCheckedAsTyped) {
    Load("host_ip=10.0.0.2\r\nallow_window_resize=0\r\nfull_screen=1\r\n");
    // Counts loads of the wedge settings by the heading each one puts in the log, since the sheet
    // has no result that shows a reload.
    const auto wedge_loads = [this] {
        // Each load heads its list with the scanner family (no scanner.ini here).
        const std::string log = Log();
        int n = 0;
        // The search goes on one character past the last match, so the same heading is not counted
        // twice.
        for (size_t at = log.find("--- STI Active Entries ---"); at != std::string::npos;
             at = log.find("--- STI Active Entries ---", at + 1))
            ++n;
        return n;
    };
    // Taken after Load and before the sheet, so that only loads caused by OK are in the
    // difference.
    const int loads_before = wedge_loads();
    Run([](CHostCfgPS& sheet) {
        QWidget* misc = sheet.Misc_Page();
        // Allowing resize rules out full screen: the box 1040 is set to "No" and locked together
        // with 1041, although the file was loaded with full_screen=1. The setting itself changes
        // with OK.
        Choose(misc, 1042, 1);
        EXPECT_EQ(Control<QComboBox>(misc, 1040)->currentText(), "No");
        EXPECT_FALSE(Control<QComboBox>(misc, 1040)->isEnabled());
        EXPECT_FALSE(Control<QComboBox>(misc, 1041)->isEnabled());
        QWidget* wedge = sheet.Wedge_Page();
        // A tab typed as the delimiter is shown as "^", so the field holds a visible character.
        Enter_Text(wedge, 1068, "\t");
        EXPECT_EQ(Control<QLineEdit>(wedge, 1068)->text(), "^");
        Choose(wedge, 1066, 1);
        Choose(wedge, 1069, 1);
        EXPECT_TRUE(Ok_Or_Cancel(sheet));
    });
    EXPECT_EQ(Config_Get_Int(CFG_FULL_SCREEN, 0), 0);
    EXPECT_EQ(Config_Get_Int(CFG_ALLOW_WINDOW_RESIZE, 0), 1);
    EXPECT_EQ(Config_Get_Int(CFG_BARCODE_ID, 0), 1);
    // Several wedge controls changed, yet the settings are loaded once for the whole OK and not
    // once for each control.
    EXPECT_EQ(wedge_loads() - loads_before, 1);
}

TEST_F(HostCfgSheetTest, TheFontChooserOffersFixedPitchFacesAndKeepsANewFaceWhole) {
    Load("host_ip=10.0.0.2\r\nfixed_rows_session1=0\r\nfixed_cols_session1=0\r\n");
    // Queued before Run, because the Font dialog opens from inside the sheet's script, when its
    // button is clicked.
    runner_.scripts[QStringLiteral("Font")].push_back([](QDialog& dialog) {
        auto* size = dialog.findChild<QSpinBox*>(QStringLiteral("size"));
        EXPECT_EQ(size->minimum(), CONFIG_FONT_SIZE_MIN);
        EXPECT_EQ(size->maximum(), CONFIG_FONT_SIZE_MAX);
        size->setValue(14);
        dialog.findChild<QComboBox*>(QStringLiteral("face"))
            ->setCurrentText(QString::fromUtf8("Mono \xC3\xA9t\xC3\xA9"));
        dialog.findChild<QCheckBox*>(QStringLiteral("bold"))->setChecked(false);
        Ok(dialog);
    });
    std::u16string fitted_font;
    Run(
        [](CHostCfgPS& sheet) {
            Control<QPushButton>(sheet.Disp_Page(), 181)->click();
            EXPECT_TRUE(Ok_Or_Cancel(sheet));
        },
        [&fitted_font](const std::u16string& font) {
            // Keeps the font the sheet asked to have fitted, so the test can look at it once the
            // run is over.
            fitted_font = font;
            return std::pair<int, int>{24, 79};
        });
    // Only the leading number is compared, the height that size 14 leads to. The rest of the
    // string is not checked.
    EXPECT_EQ(fitted_font.substr(0, 4), u"-18,") << "the candidate font is fitted before OK";
    // A face outside 7-bit ASCII is stored encoded, four hexadecimal digits a character.
    const std::string encoded = "%004d%006f%006e%006f%0020%00e9%0074%00e9%002c%0031%0034";
    EXPECT_EQ(sheet_->Font_Family(), encoded);
    EXPECT_EQ(sheet_->Font_Weight(), "normal");
    // Read from the file's side as well as from the sheet, so a value that was encoded on the
    // sheet but stored differently would fail.
    EXPECT_EQ(Config_File_Text(CFG_FONT_FAMILY), encoded);
    EXPECT_EQ(Config_Get_Int(CFG_FONT_SIZE, 0), 14);

    // It loads back: the page shows the face, and an OK that changes nothing keeps it.
    Config_Load_All(0);
    // Taken after the reload, so the second run starts from the encoded face as the file holds it.
    // An OK that encoded it once more would change the file and fail the comparison at the end.
    const std::map<std::string, std::string> before = Files();
    Run([](CHostCfgPS& sheet) {
        EXPECT_EQ(Control<QLineEdit>(sheet.Disp_Page(), 1041)->text(),
                  QString::fromUtf8("Mono \xC3\xA9t\xC3\xA9"));
        EXPECT_TRUE(Ok_Or_Cancel(sheet));
    });
    // The sheet keeps two forms of the name: Font_Face is the readable one and Font_Family the one
    // that is stored.
    EXPECT_EQ(sheet_->Font_Face(), "Mono \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(sheet_->Font_Family(), encoded);
    EXPECT_EQ(Files(), before);
}

// The lines of a file's text, in any order.
std::multiset<std::string> Lines(const std::string& text) {
    // A multiset keeps repeated lines, which a set would merge. The text "a\r\nb" gives "a" and
    // "b"; a blank line counts as an empty string, and empty text gives nothing.
    std::multiset<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos;
         start = end + 2, end = text.find("\r\n", start))
        lines.insert(text.substr(start, end - start));
    // Takes a last line that has no line end. Text that ends in "\r\n" leaves start at its size,
    // so no empty line is added for it.
    if (start < text.size()) lines.insert(text.substr(start));
    return lines;
}

// What after holds that before did not, when after keeps every line of before.
std::multiset<std::string> Added_Lines(const std::string& before, const std::string& after) {
    // Begins with every line of after and strikes out one for each line of before. With "a" twice
    // before and three times after, one "a" remains. A line that only moved is not reported.
    std::multiset<std::string> added = Lines(after);
    for (const std::string& line : Lines(before)) {
        const auto it = added.find(line);
        // The first missing line is returned alone with a mark, so the caller's comparison fails
        // and its message names the line.
        if (it == added.end()) return {"<lost> " + line};
        // Erasing by position removes a single copy. Erasing by value would remove all equal lines
        // and hide an added duplicate.
        added.erase(it);
    }
    return added;
}

TEST_F(HostCfgSheetTest, SwappingInTheConnectionsPageKeepsTheStoredListAndTheHostsPort) {
    // A stored list shows, and OK keeps it; a connection the file lacks starts with the
    // address and port the Host page shows.
    home_.Write_File("connections.ini", Three_Connections);
    // No max_connections here, so Load leaves connections.ini unread. The rows seen below come
    // from the sheet reading the stored list when its page is swapped in.
    Load("host_ip=10.0.0.2\r\nhost_port=4010\r\n");
    int result = Run([](CHostCfgPS& sheet) {
        Enter_Text(sheet.Host_Page(), 1010, "4011");
        // Four connections against three in the file, so row 3 has to be made up from the Host
        // page.
        Choose(sheet.Host_Page(), 1143, 3);  // "4"
        CListCellNav* grid = sheet.Conn_Page()->Grid();
        ASSERT_EQ(grid->rowCount(), 4);
        EXPECT_EQ(grid->item(0, CONN_COL_NAME)->text(), "Dock");
        EXPECT_EQ(grid->item(1, CONN_COL_SERVER)->text(), "yard.example");
        EXPECT_EQ(grid->item(2, CONN_COL_PORT)->text(), "3008");
        EXPECT_EQ(grid->item(3, CONN_COL_NAME)->text(), "CONNECTION 4");
        EXPECT_EQ(grid->item(3, CONN_COL_SERVER)->text(), "10.0.0.2");
        // 4011 was typed but never saved, and the file still says 4010. The new row therefore
        // follows the field on the page and not the stored setting.
        EXPECT_EQ(grid->item(3, CONN_COL_PORT)->text(), "4011");
        EXPECT_TRUE(Ok_Or_Cancel(sheet));
    });
    EXPECT_EQ(result, IDOK);
    const std::string file = home_.Read_File("connections.ini");
    EXPECT_NE(file.find("[connection1]\r\nname=Dock\r\nserver=10.0.0.5\r\n"), std::string::npos);
    EXPECT_NE(file.find("[connection3]\r\nname=Office\r\nserver=10.0.0.7\r\n"), std::string::npos);
    EXPECT_NE(file.find("[connection4]\r\nname=CONNECTION 4\r\nserver=10.0.0.2\r\n"
                        "preferred_host_name=\r\nport=4011\r\n"),
              std::string::npos);
    EXPECT_EQ(Connections_In_Use(), 4);
    EXPECT_EQ(Config_File_Int(CFG_MAX_CONNECTIONS), 4);

    // Without a stored list every row is the single host, and the host's port stays.
    std::remove(home_.Path("connections.ini").c_str());
    // Loaded again from the start, so the count of 4 that the first half saved is gone and the
    // Host page comes up first.
    Load("host_ip=10.0.0.2\r\nhost_port=4010\r\n");
    result = Run([](CHostCfgPS& sheet) {
        Choose(sheet.Host_Page(), 1143, 1);  // "2"
        CListCellNav* grid = sheet.Conn_Page()->Grid();
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(grid->item(row, CONN_COL_SERVER)->text(), "10.0.0.2");
            EXPECT_EQ(grid->item(row, CONN_COL_PORT)->text(), "4010");
        }
        EXPECT_TRUE(Ok_Or_Cancel(sheet));
    });
    EXPECT_EQ(result, IDOK);
    // Going over to a list does not take the single host's address and port out of quorvant.ini.
    EXPECT_EQ(Config_File_Int(CFG_HOST_PORT), 4010);
    EXPECT_EQ(Config_File_Text(CFG_HOST_IP), "10.0.0.2");
}

// The second server is no valid address, as 300 is above 255. The list asks for three connections
// and its load keeps two, so after OK the sheet, the file and the memory must all say 2.
TEST_F(HostCfgSheetTest, TheListsCountIsWrittenAgainWhenItsLoadTakesFewer) {
    // The file's second connection names a server the load refuses.
    home_.Write_File("connections.ini",
                     "[connection1]\r\nname=Dock\r\nserver=10.0.0.5\r\nport=3006\r\n"
                     "[connection2]\r\nname=Yard\r\nserver=10.0.0.300\r\nport=3007\r\n"
                     "[connection3]\r\nname=Office\r\nserver=10.0.0.7\r\nport=3008\r\n");
    Load("max_connections=3\r\n");
    Run([](CHostCfgPS& sheet) { EXPECT_TRUE(Ok_Or_Cancel(sheet)); });
    EXPECT_EQ(sheet_->Connection_Count(), 2);
    EXPECT_EQ(Config_File_Int(CFG_MAX_CONNECTIONS), 2);
    EXPECT_EQ(Config_Memory(CFG_MAX_CONNECTIONS).value, 2);
    EXPECT_EQ(Connections_In_Use(), 2);
}

// Makes the write fail, checks that nothing was half done, then clears the way and presses OK
// again on the same sheet.
TEST_F(HostCfgSheetTest, ASaveThatFailsSaysSoAndKeepsTheSheetOpenWithItsEdits) {
    Load("host_ip=10.0.0.2\r\nauto_run=0\r\n");
    auto* recording = dynamic_cast<RecordingSystemActions*>(&Platform_System_Actions());
    ASSERT_NE(recording, nullptr);
    recording->Clear();
    // quorvant.ini cannot be replaced while a folder stands where its temporary file goes.
    const std::string blocker = home_.Path("quorvant.ini." + std::to_string(getpid()) + ".tmp");
    // The name carries this process's id, as the temporary file's name does. The assert matters:
    // without the folder the save would succeed and the test would prove nothing.
    ASSERT_EQ(::mkdir(blocker.c_str(), 0700), 0);
    const std::map<std::string, std::string> before = Files();
    const int result = Run([&](CHostCfgPS& sheet) {
        QWidget* misc = sheet.Misc_Page();
        Choose(misc, 1038, 1);  // auto run
        Choose(misc, 1036, 1);  // always connect "Once"
        // Ok leaves the sheet up when it is refused, so the script can go on. Ok_Or_Cancel serves
        // for the last try, as its result tells whether OK was taken.
        Ok(sheet);
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(sheet.Accepted(), 0);
        EXPECT_EQ(Control<QComboBox>(misc, 1038)->currentIndex(), 1);
        EXPECT_EQ(Control<QComboBox>(misc, 1036)->currentIndex(), 1);
        EXPECT_EQ(Files(), before);
        EXPECT_EQ(Config_Memory(CFG_AUTO_RUN).value, 0);
        EXPECT_EQ(Config_Memory(CFG_ALWAYS_CONNECT).value, 0);
        // The autostart is registered only once the settings are saved, so a failed save must
        // leave the record empty.
        EXPECT_TRUE(recording->Actions().empty());
        // Once the file can be written, OK saves what the pages still hold.
        EXPECT_EQ(::rmdir(blocker.c_str()), 0);
        EXPECT_TRUE(Ok_Or_Cancel(sheet));
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(runner_.boxes.size(), 1u);
    EXPECT_EQ(runner_.boxes[0].title, "Settings Not Saved");
    EXPECT_EQ(
        runner_.boxes[0].text.toStdString(),
        "The settings could not be saved to " + Ini_Get_Data_File_Path(INI_FILE_QUORVANT) + ".");
    EXPECT_EQ(runner_.boxes[0].type, MB_OK | MB_ICONHAND | MB_SETFOREGROUND | MB_TOPMOST);
    EXPECT_EQ(Config_Get_Int(CFG_AUTO_RUN, 0), 1);
    EXPECT_EQ(Config_Get_Int(CFG_ALWAYS_CONNECT, 0), 1);
    EXPECT_EQ(Config_Memory(CFG_AUTO_RUN).value, 1);
    // An exact list is possible because the record was cleared above. OK was pressed twice, but
    // only the one that saved asked for the autostart.
    EXPECT_EQ(recording->Actions(), std::vector<std::string>{"autostart on"});
}

// The same failure on the other file. The box has to name connections.ini, and the edited cell has
// to stay in the grid for the next OK.
TEST_F(HostCfgSheetTest, AConnectionsListThatCannotBeSavedSaysSoAndKeepsTheSheetOpen) {
    home_.Write_File("connections.ini", Three_Connections);
    Load("max_connections=3\r\n");
    const std::string blocker =
        home_.Path("connections.ini." + std::to_string(getpid()) + ".tmp");
    ASSERT_EQ(::mkdir(blocker.c_str(), 0700), 0);
    const int result = Run([&](CHostCfgPS& sheet) {
        CListCellNav* grid = sheet.Conn_Page()->Grid();
        grid->setFocus();
        Edit_Cell(grid, 0, CONN_COL_HOST_NAME, "db01");
        Ok(sheet);
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(sheet.Accepted(), 0);
        EXPECT_EQ(grid->item(0, CONN_COL_HOST_NAME)->text(), "db01");
        // Compared byte for byte with the text the test wrote, so even a rewrite with the same
        // values in another form would fail.
        EXPECT_EQ(home_.Read_File("connections.ini"), Three_Connections);
        EXPECT_EQ(::rmdir(blocker.c_str()), 0);
        EXPECT_TRUE(Ok_Or_Cancel(sheet));
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(runner_.boxes.size(), 1u);
    EXPECT_EQ(runner_.boxes[0].title, "Settings Not Saved");
    EXPECT_EQ(runner_.boxes[0].text.toStdString(),
              "The settings could not be saved to " +
                  std::string(Platform_Get_Ini_File_Name(PLATFORM_INI_CONNECTIONS)) + ".");
    EXPECT_NE(home_.Read_File("connections.ini").find("preferred_host_name=\"db01\""),
              std::string::npos);
}

// The list and the settings beside it are replaced together: when quorvant.ini cannot be
// written, connections.ini and the connections in use stay as they were.
TEST_F(HostCfgSheetTest, TheConnectionsAndTheSettingsAreSavedTogetherOrNotAtAll) {
    home_.Write_File("connections.ini", Three_Connections);
    Load("max_connections=3\r\nauto_run=0\r\n");
    // Only quorvant.ini is blocked; connections.ini could be written. The edit of the list must
    // still be held back until both can be saved.
    const std::string blocker = home_.Path("quorvant.ini." + std::to_string(getpid()) + ".tmp");
    ASSERT_EQ(::mkdir(blocker.c_str(), 0700), 0);
    const std::map<std::string, std::string> before = Files();
    const int result = Run([&](CHostCfgPS& sheet) {
        Choose(sheet.Misc_Page(), 1038, 1);  // auto run
        CListCellNav* grid = sheet.Conn_Page()->Grid();
        grid->setFocus();
        Edit_Cell(grid, 0, CONN_COL_HOST_NAME, "db01");
        Ok(sheet);
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(Files(), before);
        // The connections in use wait for the save too: the cell says db01 while the record stays
        // empty until the second OK.
        EXPECT_STREQ(Connections_Get_Record(0)->preferred_host_name, "");
        EXPECT_EQ(::rmdir(blocker.c_str()), 0);
        EXPECT_TRUE(Ok_Or_Cancel(sheet));
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(runner_.boxes.size(), 1u);
    EXPECT_EQ(
        runner_.boxes[0].text.toStdString(),
        "The settings could not be saved to " + Ini_Get_Data_File_Path(INI_FILE_QUORVANT) + ".");
    EXPECT_STREQ(Connections_Get_Record(0)->preferred_host_name, "db01");
    EXPECT_EQ(Config_Get_Int(CFG_AUTO_RUN, 0), 1);
}

TEST_F(HostCfgSheetTest, OkWritesOnlyWhatThePagesChanged) {
    // The face is plain text here, so an OK that wrote fonts back in encoded form, or filled in
    // defaults, would show as a changed file.
    Load("host_ip=10.0.0.2\r\nfont_family=Andale Mono\r\nfont_weight=bold\r\n");
    // OK once with nothing changed, and once after one choice on the Miscellaneous page.
    const std::map<std::string, std::string> before = Files();
    Run([](CHostCfgPS& sheet) { EXPECT_TRUE(Ok_Or_Cancel(sheet)); });
    EXPECT_EQ(Files(), before);
    Run([](CHostCfgPS& sheet) {
        Choose(sheet.Misc_Page(), 1036, 1);  // "Once"
        EXPECT_TRUE(Ok_Or_Cancel(sheet));
    });
    std::map<std::string, std::string> after = Files();
    const std::string ini = home_.Path("quorvant.ini");
    // The two lines come from the one choice "Once". Any line lost or rewritten would show up here
    // as well.
    EXPECT_EQ(Added_Lines(before.at(ini), after.at(ini)),
              (std::multiset<std::string>{"always_connect=1", "auto_connect=1"}));
    // With the old text put back for quorvant.ini, the comparison covers the remaining files: none
    // may be changed, added or removed.
    after[ini] = before.at(ini);
    EXPECT_EQ(after, before);
}

TEST_F(HostCfgSheetTest, EveryDelimiterThePageTakesReadsBackFromTheFile) {
    // The settings file takes '#' and ';' as comment marks and blanks and quotes off the ends.
    for (const char* delimiter : {"#", ";", " ", "\"", "'", "="}) {
        SCOPED_TRACE(delimiter);
        Load("host_ip=10.0.0.2\r\n");
        Run([delimiter](CHostCfgPS& sheet) {
            Enter_Text(sheet.Wedge_Page(), 1068, delimiter);
            EXPECT_TRUE(Ok_Or_Cancel(sheet));
        });
        // Reads the settings again from disk, so the delimiter compared next has been through the
        // file and is not what OK left in memory.
        Config_Load_All(0);
        EXPECT_EQ(Config_Working()->wedge_delimiter, delimiter);
        // The page shows it again, and OK takes it.
        Run([delimiter](CHostCfgPS& sheet) {
            EXPECT_EQ(Control<QLineEdit>(sheet.Wedge_Page(), 1068)->text(),
                      QString::fromLatin1(delimiter));
            EXPECT_TRUE(Ok_Or_Cancel(sheet));
        });
        // The runner's list is not cleared between passes, so a box from any delimiter so far
        // fails here.
        EXPECT_TRUE(runner_.boxes.empty());
    }
    // A server the file cannot keep as typed is refused.
    Load("host_ip=10.0.0.2\r\n");
    Run([](CHostCfgPS& sheet) {
        // The '#' would start a comment when the file is read, and the server would come back as
        // "host". The page refuses it, unlike the delimiters above.
        Enter_Text(sheet.Host_Page(), 1009, "host#2");
        EXPECT_FALSE(Ok_Or_Cancel(sheet));
    });
    ASSERT_EQ(runner_.boxes.size(), 1u);
    EXPECT_EQ(runner_.boxes[0].text, "Invalid Server IP Address");
}

TEST_F(HostCfgSheetTest, EnterOnTheConnectionsPageNeverClosesTheSheetAndAClickEditsACell) {
    home_.Write_File("connections.ini", Three_Connections);
    Load("max_connections=3\r\n");
    Run([](CHostCfgPS& sheet) {
        CListCellNav* grid = sheet.Conn_Page()->Grid();
        // Away from the grid: the count box, the OK button.
        for (QWidget* focus : {static_cast<QWidget*>(Control<QComboBox>(sheet.Conn_Page(), 1143)),
                               static_cast<QWidget*>(sheet.findChild<QPushButton*>("1"))}) {
            // With the focus off the grid, Return must do neither of its usual things: close the
            // sheet, even from the OK button, or open a cell's editor.
            focus->setFocus();
            QTest::keyClick(focus, Qt::Key_Return);
            EXPECT_TRUE(sheet.isVisible());
            EXPECT_EQ(grid->findChild<QLineEdit*>(QStringLiteral("1141")), nullptr);
        }
        // One click on a cell opens its editor.
        const QRect cell = grid->visualRect(grid->model()->index(1, CONN_COL_SERVER));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->currentIndex()));
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->text(), "yard.example");
        editor->setText(QStringLiteral("yard2.example"));
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(grid->item(1, CONN_COL_SERVER)->text(), "yard2.example");
        Cancel(sheet);
    });
}

// Nine columns is one below the range of 10 to 132. The refusal unticks the fixed size, hides the
// field and resets both numbers.
TEST_F(HostCfgSheetTest, ARefusedSizeFallsBackToTheDefaultSizeUnfixed) {
    Load("host_ip=10.0.0.2\r\nfixed_rows_session1=24\r\nfixed_cols_session1=80\r\n");
    Run([](CHostCfgPS& sheet) {
        QWidget* page = sheet.Disp_Page();
        ASSERT_TRUE(Control<QCheckBox>(page, 1122)->isChecked());
        Enter_Text(page, 1044, "9");
        EXPECT_FALSE(Ok_Or_Cancel(sheet));
        // The sheet object is still there after its refusal, so its controls can be read.
        // isVisibleTo asks about the field within its page, whatever the state of the sheet's
        // window.
        EXPECT_FALSE(Control<QCheckBox>(page, 1122)->isChecked());
        EXPECT_FALSE(Control<QLineEdit>(page, 1044)->isVisibleTo(page));
        EXPECT_EQ(Control<QLineEdit>(page, 1044)->text(), "80");
        // The rows were a valid 24 but go to 25 all the same: the size falls back as a pair, not
        // just the refused number.
        EXPECT_EQ(Control<QLineEdit>(page, 1042)->text(), "25");
    });
    ASSERT_EQ(runner_.boxes.size(), 1u);
    EXPECT_EQ(runner_.boxes[0].title, "Invalid Screen Cols Value");
    EXPECT_EQ(runner_.boxes[0].text, "Change # of Cols\r\nValid Range (10-132)");
}

// Key_Modifier and Key_Character are read from the class and not from one sheet, so the test
// releases each key to bring them back to 0.
TEST_F(HostCfgSheetTest, KeysTypedIntoTheSheetNoteTheirModifierAndCharacter) {
    Load("host_ip=10.0.0.2\r\n");
    Run([](CHostCfgPS& sheet) {
        QLineEdit* server = Control<QLineEdit>(sheet.Host_Page(), 1009);
        QTest::keyPress(server, 'A', Qt::ShiftModifier);
        // Shift is noted as 1 and Ctrl, below, as 2. A release clears the modifier, and the
        // character with it.
        EXPECT_EQ(CHostCfgPS::Key_Modifier(), 1);
        EXPECT_EQ(CHostCfgPS::Key_Character(), 'A');
        QTest::keyRelease(server, 'A', Qt::ShiftModifier);
        EXPECT_EQ(CHostCfgPS::Key_Modifier(), 0);
        EXPECT_EQ(CHostCfgPS::Key_Character(), 0);
        QTest::keyPress(server, Qt::Key_B, Qt::ControlModifier);
        EXPECT_EQ(CHostCfgPS::Key_Modifier(), 2);
        QTest::keyRelease(server, Qt::Key_B, Qt::ControlModifier);
        Cancel(sheet);
    });
}

}  // namespace
