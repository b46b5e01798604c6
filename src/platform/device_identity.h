// How the device names itself: the device name of the settings (or of the desktop profile,
// asked of the main frame) and the device MAC written into a companion's answer list.
#pragma once

#include <cstdint>
#include <string>

// Loads device_name (at most 10 characters, blanks trimmed); when it is empty, asks the main
// frame with UWM_GET_DEVICE_NAME (wParam: a 12-byte buffer, lParam: 11). "RESET" or "[RESET]"
// in any case empties the setting and keeps no name. Otherwise a name of 1 to 10 characters
// is upper-cased (written back to the setting when it had lower-case letters), kept, logged
// and announced with UWM_SET_DEVICE_NAME. True when a name was kept: the window side then
// repaints its main window if it asked for that.
bool Platform_Load_Device_Name();
// The name kept by the last load; empty when it kept none.
std::string Platform_Device_Name();

// In a "~"-separated list whose tokens start with a 3-digit number, finds the token numbered
// n + 1 (tokens shorter than 4 characters are skipped). For n 74 and a token longer than 14
// characters, its last 12 characters become the MAC as upper-case hex digits (nothing is
// written without a MAC). 1 when the token was found; 0 otherwise and for a list longer than
// 1024 characters.
int Platform_Patch_Mac_Token(int n, char* list, const uint8_t* mac);
