// An application object in the test's own home, with a scripted dialog runner and the
// settings file written by the test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base_mfc/quorvantel_app.h"
#include "platform/qt/dialog_runner.h"
#include "support/logged_test.h"

class AppTest : public LoggedIniTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // quorvant.ini in the program folder, kept there (no per-user copy), with lines added.
    void Settings(const std::string& lines = "");
    // Builds the application over args (the program name comes first).
    CQuorvantelApp& Make_App(const std::vector<std::string>& args = {});
    // The frame's client thread starts nothing and waits for the stop, for tests that load
    // the connection records themselves and must not race the engine's own load.
    void Idle_Engine();

    ScriptedDialogRunner runner_;
    std::unique_ptr<CQuorvantelApp> app_;

  private:
    std::vector<std::string> arg_text_;
    std::vector<char*> argv_;
    int argc_ = 0;
};
