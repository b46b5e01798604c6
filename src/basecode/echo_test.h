// The echo test's state word, read and written by several threads.
#pragma once

constexpr int ECHO_TEST_IDLE = 1;
constexpr int ECHO_TEST_START_AFTER_MENU = 2;  // start once the host menu has closed
constexpr int ECHO_TEST_START = 3;
constexpr int ECHO_TEST_END = 8;

int Echo_Test_Get_State();
void Echo_Test_Set_State(int state);
