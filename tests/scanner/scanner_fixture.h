// A scanner test: settings from quorvant.ini, the scanner and key mailboxes, a recording
// window port and shell, and the scanner module put back to its start afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/mailbox.h"
#include "basecode/wkzwinapi.h"
#include "platform/device_hooks.h"
#include "scanner/scanner.h"
#include "support/fresh_mailboxes.h"
#include "support/logged_test.h"
#include "support/recording_neighbours.h"
#include "support/recording_window_port.h"

class ScannerTest : public LoggedIniTest {
  protected:
    void SetUp() override {
        LoggedIniTest::SetUp();
        ASSERT_EQ(Mbx_Create(&scans_), 0);
        ASSERT_EQ(Mbx_Create(&keys_), 0);
        InputMailboxes boxes;
        boxes.scanner = scans_;
        boxes.key = keys_;
        Win_Set_Input_Mailboxes(boxes);
        Scanner_Reset();
    }
    void TearDown() override {
        Scanner_Reset();
        Platform_Set_Scan_Test_Holds_Scanner(false);
        Client_Set_State(CLIENT_IDLE);
        Win_Set_Input_Mailboxes(InputMailboxes{});
        Mbx_Delete(keys_);
        Mbx_Delete(scans_);
        LoggedIniTest::TearDown();
    }
    void Load(const std::string& lines) {
        home_.Write_File("quorvant.ini", "[defaults]\r\nuse_virtualstore=0\r\n" + lines);
        ASSERT_EQ(Config_Load_All(0), 0);
    }
    // The next scan waiting in the scanner mailbox.
    bool Take_Scan(ScanRecord* r) { return Win_Take_Record(scans_, r); }

    FreshMailboxes mailboxes_;
    RecordingWindowPort port_;
    RecordingShell shell_;
    Mailbox* scans_ = nullptr;
    Mailbox* keys_ = nullptr;
};

// An engine that hands out the scans a test gives it.
class ScriptedScanner final : public ScannerEngine {
  public:
    explicit ScriptedScanner(std::vector<EngineScan> scans, int open_code = 0)
        : scans_(std::move(scans)), open_code_(open_code) {}
    int Open(int mode) override { return mode == 2 ? 2 : open_code_; }
    bool Take_Scan(EngineScan* scan) override {
        if (scans_.empty()) return false;
        *scan = scans_.front();
        scans_.erase(scans_.begin());
        return true;
    }

  private:
    std::vector<EngineScan> scans_;
    int open_code_;
};
