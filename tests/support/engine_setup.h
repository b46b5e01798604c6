// Base fixture for tests that run the client's session layer on the test's own thread: fresh
// mailboxes and wake-up event, the program log, quorvant.ini with the client ports left to the
// system, the pending modules at their defaults, the cipher off, the session block, the packet
// transport, the sync state and the statistics reset; torn down in the reverse order.
#pragma once

#include <string>

#include "support/fresh_mailboxes.h"
#include "support/logged_test.h"

class EngineSetupTest : public LoggedIniTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // What a derived fixture adds; each runs where its place in the order needs it.
    // After the pending modules are reset, before the session block.
    virtual void Set_Up_Hooks() {}
    // After the session block, the transport and the sync state.
    virtual void Set_Up_Session() {}
    // First in TearDown, before the session and connect sockets close.
    virtual void Close_Extra_Sockets() {}
    // After the session block ends, before the display mailbox goes and the pending modules
    // reset.
    virtual void Tear_Down_Hooks() {}

    // quorvant.ini with the client ports set to 0, then `lines`; loaded at once.
    void Load_Settings(const std::string& lines);

    // Set by a derived fixture before SetUp runs:
    // the lines SetUp loads (a test that loads again passes them on if it needs them);
    std::string settings_;
    // a display mailbox and a screen of 24 x 80 (the fixture installs the window port).
    bool display_ = false;

  private:
    FreshMailboxes mailboxes_;
};
