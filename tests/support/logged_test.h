// Fixtures with the program log open for the whole test, so a test can check what was logged.
#pragma once

#include <string>

#include "support/test_home.h"

class LoggedTest : public QvTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The program log so far: every line logged before the call.
    std::string Log() const;
    bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
};

// The same with the ini work buffer bound, for tests that read or load settings.
class LoggedIniTest : public LoggedTest {
  protected:
    void SetUp() override;
};
