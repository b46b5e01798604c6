// The device's data files by number, and where they are: in the program folder, or in the
// user's own folder when per-user storage (use_virtualstore) is on. Also the program's run
// folder.
#pragma once

// Data files of the device, by number.
enum PlatformIniFile : int {
    PLATFORM_INI_SCANNER = 0,
    PLATFORM_INI_EXTKEYS = 1,
    PLATFORM_INI_HELPKEYS = 2,
    PLATFORM_INI_SERVERS = 3,
    PLATFORM_INI_COLORS = 4,
    PLATFORM_INI_LOCALE = 5,
    PLATFORM_INI_QVRUN = 6,
    PLATFORM_INI_CONNECTIONS = 7,
};
constexpr int Platform_Ini_File_Count = 8;

// The file's path: its bare name (placed in the program folder by the file layer) until
// Platform_Load_File_Table moves it; nullptr for a number that is not a PlatformIniFile.
const char* Platform_Get_Ini_File_Name(int id);
// At the main frame's creation, before the client thread starts: with per-user storage on,
// every file moves into the per-user folder (Ini_Get_User_Path), and so do the ini engine's
// storage slots of that file.
void Platform_Load_File_Table();
// Every file back at its bare name, as before the table was loaded (the ini engine's slots
// are its own). Not while a reader may run.
void Platform_Reset_File_Table();

// Makes the program folder the current folder: 1 moved there, 0 it already was, -1 failed.
int Platform_Set_Run_Directory();
