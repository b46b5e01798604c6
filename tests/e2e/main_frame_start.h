// The main frame made and shown as the application's start does it, for the end-to-end tests
// that run the program's window side in the test process.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "base_mfc/main_frame.h"

inline void Start_Main_Frame(std::unique_ptr<CMainFrame>* frame) {
    *frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE((*frame)->PreCreateWindow());
    ASSERT_EQ((*frame)->OnCreate(), 0);
    (*frame)->Show_At_Start(false);
    (*frame)->Display_Setup_Screen();
}
