// The configuration dialogs over settings loaded from the test's quorvant.ini, with a
// scripted runner that shows them offscreen.
#pragma once

#include <QApplication>

#include <memory>
#include <string>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/servers.h"
#include "platform/qt/dialog_runner.h"
#include "support/logged_test.h"

class DialogsTest : public LoggedIniTest {
  protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "dialogs_tests";
            static char* argv[] = {name, nullptr};
            app_ = std::make_unique<QApplication>(argc, argv);
        }
        LoggedIniTest::SetUp();
        Set_Dialog_Runner(&runner_);
    }

    void TearDown() override {
        Set_Dialog_Runner(nullptr);
        Connections_Reset();
        Servers_Reset();
        LoggedIniTest::TearDown();
    }

    // quorvant.ini with lines, loaded over the built-in defaults; with a connection list,
    // connections.ini loaded too.
    void Load(const std::string& lines) {
        Config_Reset();
        home_.Write_File("quorvant.ini", "[defaults]\r\nuse_virtualstore=0\r\n" + lines);
        Config_Load_All(0);
        if (Config_Working()->max_connections > 0) Connections_Load(0);
    }

    std::unique_ptr<QApplication> app_;
    ScriptedDialogRunner runner_;
};
