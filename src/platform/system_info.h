// What the program asks about the system it runs on: the version questions that were put to
// Windows, the battery level, and the platform's own string resources.
#pragma once

#include <string>

// The kernel's major version (uname); 3 when it cannot be read.
int Platform_Get_Os_Major_Version();
// Windows family questions, as the program's callers mean them: this system behaves as the
// current (NT) family, never as the 9x family, and is not the 2000/XP generation whatever
// number its kernel carries.
bool Platform_Is_Win_Nt();
bool Platform_Is_Win_9x();
bool Platform_Is_Win_2000_Xp();

// 100 unless battery_alarm or battery_display is on; then the charge of the first battery
// under power_root (0..100), or 100 when there is none.
int Platform_Get_Battery_Level(const std::string& power_root = "/sys/class/power_supply");

// String resource 39000 + n, in a 100-byte buffer of the calling thread (cut to fit); empty
// for a number without a string.
const char* Platform_Load_String(int n);
