// The key test and the scan test run from the frame's commands through the dialog runner: the
// frame holds the client in the dialog's own state, a key typed into the key test comes back
// through the engine's key-test pass, the wedge's scan reaches the scan test (the engine's scans
// are in dialogs/scan_test_dialog_test), and the command is offered whenever the scanner has an
// engine to open.
#include <memory>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/ini_engine.h"
#include "basecode/mailbox.h"
#include "basecode/wkzwinapi.h"
#include "dialogs/key_scan_test.h"
#include "engine/keyboard_task.h"
#include "frame_fixture.h"
#include "platform/device_hooks.h"
#include "platform/profile_store.h"
#include "platform/qt/dialog_runner.h"
#include "scanner/scanner.h"

namespace {

class FrameKeyScanTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        Ini_Bind_Buffer();
        ASSERT_EQ(Mbx_Create(&keys_), 0);
        ASSERT_EQ(Mbx_Create(&scans_), 0);
        InputMailboxes boxes;
        boxes.key = keys_;
        boxes.scanner = scans_;
        Win_Set_Input_Mailboxes(boxes);
        Set_Dialog_Runner(&runner_);
    }
    void TearDown() override {
        Set_Dialog_Runner(nullptr);
        frame_.reset();
        Scanner_Reset();
        Platform_Set_Scan_Test_Holds_Scanner(false);
        Win_Set_Input_Mailboxes(InputMailboxes{});
        Mbx_Delete(scans_);
        Mbx_Delete(keys_);
        FrameTest::TearDown();
    }
    void Open(const std::string& lines = "") {
        ASSERT_NO_FATAL_FAILURE(Create(lines));
        ASSERT_NO_FATAL_FAILURE(Show());
        Client_Set_State(CLIENT_OFFLINE);
    }
    void Command(uint32_t id) { frame_->On_Message(WM_COMMAND, id, 0, nullptr); }

    // A key typed into the dialog, taken by the engine's pass and handed back by the frame.
    static void Key(QDialog& dialog, Qt::Key key) {
        QTest::keyClick(&dialog, key);
        Keyb_Dispatch_Key_Test();
        Process();
    }

    ScriptedDialogRunner runner_;
    Mailbox* keys_ = nullptr;
    Mailbox* scans_ = nullptr;
};

TEST_F(FrameKeyScanTest, TheKeyTestShowsTypedKeysAndTheSecondEscapeInARowClosesIt) {
    ASSERT_NO_FATAL_FAILURE(Open());
    int state_inside = -1;
    std::vector<std::string> codes;
    std::vector<std::string> chars;
    bool open_before_last = false;
    runner_.scripts[QString::fromLatin1(CKeyTest::Caption)].push_back([&](QDialog& dialog) {
        auto& test = static_cast<CKeyTest&>(dialog);
        state_inside = Client_Get_State();
        // Escape then Enter shows both: only the same closing key twice in a row closes.
        for (Qt::Key key :
             {Qt::Key_A, Qt::Key_Escape, Qt::Key_Return, Qt::Key_Ampersand, Qt::Key_Escape}) {
            Key(dialog, key);
            codes.push_back(test.Field_Text(CKeyTest::Id_Key_Code).toStdString());
            chars.push_back(test.Field_Text(CKeyTest::Id_Ascii_Char).toStdString());
        }
        open_before_last = dialog.isVisible();
        Key(dialog, Qt::Key_Escape);
        Process();
    });
    Command(ID_KEYBOARD_TEST);
    EXPECT_EQ(state_inside, CLIENT_HOLD_KEY_TEST);
    ASSERT_EQ(codes.size(), 5u);
    EXPECT_EQ(codes[0], "416100");
    EXPECT_EQ(codes[1], "1B1B00");
    EXPECT_EQ(codes[2], "0D0D00");
    EXPECT_EQ(codes[4], "1B1B00");
    EXPECT_EQ(chars[0], "a");
    EXPECT_EQ(chars[1], "0x1B");
    EXPECT_EQ(chars[3], "&");  // a single ampersand
    EXPECT_TRUE(open_before_last);
    EXPECT_TRUE(runner_.dialogs_timed_out.empty());
    EXPECT_EQ(Client_Get_State(), CLIENT_OFFLINE);
    EXPECT_FALSE(frame_->Tool_Dialog_Is_Open(ToolDialog::KeyTest));
}

// A chord as the keyboard types it into the key test: the modifier goes down, the key is
// pressed and released with the text the desktop gives it, the modifier comes up.
TEST_F(FrameKeyScanTest, TheKeyTestShowsTheModifiersOfAChord) {
    ASSERT_NO_FATAL_FAILURE(Open());
    struct Case {
        const char* name;
        Qt::Key modifier_key;
        Qt::KeyboardModifier modifier;
        Qt::Key key;
        const char* text;
        const char* code;  // virtual key, character, flags
        const char* shift;
        const char* ctrl;
        const char* alt;
    };
    const Case cases[] = {
        {"Shift+A", Qt::Key_Shift, Qt::ShiftModifier, Qt::Key_A, "A", "414101", "1", "0", "0"},
        {"Ctrl+C", Qt::Key_Control, Qt::ControlModifier, Qt::Key_C, "\x03", "430302", "0", "1",
         "0"},
        {"Alt+X", Qt::Key_Alt, Qt::AltModifier, Qt::Key_X, "x", "587804", "0", "0", "1"},
    };
    struct Shown {
        std::string code, shift, ctrl, alt;
    };
    std::vector<Shown> shown;
    runner_.scripts[QString::fromLatin1(CKeyTest::Caption)].push_back([&](QDialog& dialog) {
        auto& test = static_cast<CKeyTest&>(dialog);
        for (const Case& c : cases) {
            QTest::keyPress(&dialog, c.modifier_key);
            QTest::sendKeyEvent(QTest::Press, &dialog, c.key, QString::fromLatin1(c.text),
                                c.modifier);
            QTest::sendKeyEvent(QTest::Release, &dialog, c.key, QString::fromLatin1(c.text),
                                c.modifier);
            QTest::keyRelease(&dialog, c.modifier_key, c.modifier);
            Keyb_Dispatch_Key_Test();
            Process();
            shown.push_back({test.Field_Text(CKeyTest::Id_Key_Code).toStdString(),
                             test.Field_Text(CKeyTest::Id_Shift).toStdString(),
                             test.Field_Text(CKeyTest::Id_Ctrl).toStdString(),
                             test.Field_Text(CKeyTest::Id_Alt).toStdString()});
        }
        dialog.reject();
    });
    Command(ID_KEYBOARD_TEST);
    ASSERT_EQ(shown.size(), std::size(cases));
    for (size_t i = 0; i < shown.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown[i].code, c.code);
        EXPECT_EQ(shown[i].shift, c.shift);
        EXPECT_EQ(shown[i].ctrl, c.ctrl);
        EXPECT_EQ(shown[i].alt, c.alt);
    }
}

TEST_F(FrameKeyScanTest, InWedgeModeTheScanTestTakesTheWedgesScanAndEnterStaysOpen) {
    ASSERT_NO_FATAL_FAILURE(Open("scanner_as_wedge=1\r\nscanner_type=1\r\n"));
    std::string data;
    bool codes_visible = true;
    bool open_after_enter = false;
    runner_.scripts[QString::fromLatin1(CScanTest::Caption)].push_back([&](QDialog& dialog) {
        auto& test = static_cast<CScanTest&>(dialog);
        codes_visible = test.Field_Visible(CScanTest::Id_Engine_Code) ||
                        test.Field_Visible(CScanTest::Id_Host_Code);
        // What the key path's wedge collector hands over when it finished a scan.
        ScanRecord r{};
        r.length = 5;
        std::string("W-123").copy(r.data, sizeof(r.data));
        ASSERT_EQ(Win_Send_Scan(r), 0);
        Process();
        data = test.Field_Text(CScanTest::Id_Data).toStdString();
        QTest::keyClick(&dialog, Qt::Key_Return);
        open_after_enter = dialog.isVisible();
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    Command(ID_SCAN_TEST);
    EXPECT_FALSE(codes_visible);
    EXPECT_EQ(data, "W-123");
    EXPECT_TRUE(open_after_enter);
    // Taken by the dialog: it never reaches the host afterwards.
    EXPECT_EQ(Mbx_Get_Count(scans_), 0);
}

// A serial or HID scanner is there to open in plain mode as in wedge mode; without one, a
// scanner type in the wedge settings names the engine.
TEST_F(FrameKeyScanTest, TheScanTestIsOfferedWhenTheScannerHasAnEngineToOpen) {
    ASSERT_NO_FATAL_FAILURE(Open());
    struct Case {
        const char* name;
        std::string lines;
        const char* engine;
        bool offered;
    };
    const Case cases[] = {
        {"serial, plain", "scanner_as_wedge=0\r\n", "serial", true},
        {"serial, wedge", "scanner_as_wedge=1\r\n", "serial", true},
        {"HID, plain", "scanner_as_wedge=0\r\n", "hid", true},
        // Plain mode keeps the type the last wedge load read: this one comes before any.
        {"a type, plain", "scanner_as_wedge=0\r\nscanner_type=1\r\n", "", false},
        {"a type, wedge", "scanner_as_wedge=1\r\nscanner_type=1\r\n", "", true},
        {"switched off", "scanner_as_wedge=0\r\nscanner_enabled=0\r\n", "serial", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write_Settings(c.lines);
        ASSERT_EQ(Config_Load_All(0), 0);
        Profile_Write_String("Scanner", "engine", c.engine);
        Profile_Write_String("Scanner", "device", home_.Path("event0"));
        Scanner_Open_Device();  // as the frame's creation does
        EXPECT_EQ(frame_->Command_Enabled(ID_SCAN_TEST), c.offered);
    }
}

}  // namespace
