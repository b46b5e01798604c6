// The scan test with an engine's scans: shown through the runner offscreen, outside a session,
// the scanner's messages sent to it as the frame passes them on.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "basecode/engine_state.h"
#include "basecode/ini_engine.h"
#include "dialogs/key_scan_test.h"
#include "dialogs_fixture.h"
#include "platform/device_hooks.h"
#include "platform/ui_messages.h"
#include "scanner/scanner.h"
#include "support/recording_window_port.h"

namespace {

// An engine with one scan waiting.
class OneScanEngine final : public ScannerEngine {
  public:
    explicit OneScanEngine(EngineScan scan) : scan_(std::move(scan)) {}
    bool Take_Scan(EngineScan* scan) override {
        // The scan is handed out once. Later calls return false and leave *scan as it was, so a
        // caller that asks until nothing is left stops after one.
        if (taken_) return false;
        taken_ = true;
        *scan = scan_;
        return true;
    }

  private:
    EngineScan scan_;
    bool taken_ = false;
};

// Puts the client in the scan test state with wedge mode off and lets the recording port deliver
// to whichever dialog dialog_ points at. While dialog_ is null a message is recorded but goes no
// further.
class ScanTestDialogTest : public DialogsTest {
  protected:
    void SetUp() override {
        DialogsTest::SetUp();
        Ini_Bind_Buffer();
        Load("scanner_as_wedge=0\r\n");
        Client_Set_State(CLIENT_HOLD_SCAN_TEST);
        // The frame hands the scanner's sends to the open dialog.
        port_.Set_Send_Handler(
            [this](WindowTarget, uint32_t msg, WPARAM, LPARAM, WindowPayload* payload) {
                if (dialog_ != nullptr && msg == UWM_SCAN_TO_DIALOG) dialog_->Receive(msg, payload);
                return LRESULT{0};
            });
    }
    void TearDown() override {
        // The scanner, its hold mark and the client state outlive a test, so they are put back
        // here before the base fixture is torn down.
        Scanner_Reset();
        Platform_Set_Scan_Test_Holds_Scanner(false);
        Client_Set_State(CLIENT_IDLE);
        DialogsTest::TearDown();
    }
    size_t Count(uint32_t msg) { return port_.Count(msg); }

    RecordingWindowPort port_;
    // Not owned: it points at a dialog on the test's stack. A test must null it before that dialog
    // goes, because the send handler dereferences it.
    CScanTest* dialog_ = nullptr;
};

TEST_F(ScanTestDialogTest, AnEnginesScanIsShownCutToItsFieldsAndTheScannerItOpenedIsClosed) {
    // The engine is set before the dialog exists, since the dialog's constructor already opens the
    // scanner. The 3000 characters exceed what the dialog keeps, and the 5 comes back as
    // "MFG:0x05".
    Scanner_Set_Engine(std::make_unique<OneScanEngine>(EngineScan{std::string(3000, '7'), 5, 0}));
    std::vector<std::string> fields;
    bool codes_visible = false;
    runner_.scripts[QString::fromLatin1(CScanTest::Caption)].push_back([&](QDialog& dialog) {
        auto& test = static_cast<CScanTest&>(dialog);
        codes_visible = test.Field_Visible(CScanTest::Id_Engine_Code);
        // The scan reaches the dialog within this call, through the port's handler and Receive, so
        // the fields can be read on the next line without running events.
        Scan_Command(0, UWM_SCAN_DATA, 0, 0);  // the scanner announced a scan
        for (int id : {CScanTest::Id_Length, CScanTest::Id_Name, CScanTest::Id_Engine_Code,
                       CScanTest::Id_Host_Code})
            fields.push_back(test.Field_Text(id).toStdString());
        fields.push_back(std::to_string(test.Field_Text(CScanTest::Id_Data).size()));
        QTest::keyClick(&dialog, Qt::Key_Return);  // closes outside wedge mode
    });
    {
        // The inner scope destroys the dialog before the checks below, which expect the hold
        // released and one shutdown sent by then.
        CScanTest test({});
        dialog_ = &test;
        EXPECT_TRUE(test.Opened_Scanner());
        EXPECT_TRUE(Platform_Scan_Test_Holds_Scanner());
        EXPECT_EQ(Count(UWM_SCAN_OPEN), 1u);
        Dialog_Runner().Run_Modal(test);
        dialog_ = nullptr;
    }
    EXPECT_TRUE(codes_visible);
    EXPECT_EQ(fields, (std::vector<std::string>{"2048", "EAN-13", "MFG:0x05", "WKZ:0x11", "2048"}));
    EXPECT_TRUE(runner_.dialogs_timed_out.empty());
    EXPECT_FALSE(Platform_Scan_Test_Holds_Scanner());
    EXPECT_EQ(Count(UWM_SCAN_SHUTDOWN), 1u);
}

TEST_F(ScanTestDialogTest, InASessionTheScannerIsTheSessionsAndAnEmptyScanChangesNothing) {
    Client_Set_Connected(true);
    runner_.scripts[QString::fromLatin1(CScanTest::Caption)].push_back([&](QDialog& dialog) {
        auto& test = static_cast<CScanTest&>(dialog);
        test.Receive(UWM_SCAN_TO_DIALOG, nullptr);  // nothing was scanned
        EXPECT_EQ(test.Field_Text(CScanTest::Id_Length), "");
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    {
        CScanTest test({});
        EXPECT_FALSE(test.Opened_Scanner());
        Dialog_Runner().Run_Modal(test);
    }
    Client_Set_Connected(false);
    // Counted after the dialog is gone, so neither its opening nor its end may have touched the
    // session's scanner.
    EXPECT_EQ(Count(UWM_SCAN_OPEN), 0u);
    EXPECT_EQ(Count(UWM_SCAN_SHUTDOWN), 0u);
}

}  // namespace
