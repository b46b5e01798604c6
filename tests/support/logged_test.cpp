/*
 * Opens the log before the ini buffer is bound, and flushes it before reading its file back for a
 * test.
 */
#include "support/logged_test.h"

#include "basecode/ini_engine.h"
#include "basecode/logger.h"

void LoggedTest::SetUp() {
    Logger_Init();
    Log_Open(false, nullptr);
}

void LoggedTest::TearDown() {
    Log_Close();
    Logger_Term();
}

std::string LoggedTest::Log() const {
    Log_Flush();
    return home_.Read_File("quorvant.log");
}

void LoggedIniTest::SetUp() {
    LoggedTest::SetUp();
    Ini_Bind_Buffer();
}
