// Where the program keeps its files, and how the Windows-style names that the
// engine, the server and the ini files use become native paths.
#pragma once

#include <string>
#include <string_view>

// The running executable's full path; empty when the system does not tell.
std::string Platform_Executable_Path();
// The program folder: $QUORVANTEL_HOME when set, else the folder of the executable.
// No trailing '/'.
std::string Platform_Program_Folder();

// $XDG_DATA_HOME (default ~/.local/share), $XDG_CONFIG_HOME (default ~/.config),
// $XDG_RUNTIME_DIR (default /tmp/quorvantel-<uid>). No trailing '/'. Without $HOME, ~ is the
// account's home from the user database (/tmp only when that names none).
std::string Platform_Data_Home();
std::string Platform_Config_Home();
std::string Platform_Runtime_Dir();

// Turns every '\' into '/'.
std::string Platform_Slashes(std::string_view path);

// True when the text is a Windows-style path: it holds a '\' or starts with a drive ("C:").
bool Platform_Is_Windows_Path(std::string_view path);

// The native path for a name the engine uses:
// - a Windows-style path loses its drive and its leading separators and is placed under the
//   program folder ("\Temp\PRINT.DAT" -> <program>/Temp/PRINT.DAT; the system folder
//   "\Windows\System32" maps to <program>/system);
// - a relative native path is taken relative to the program folder;
// - an absolute native path stays as it is.
std::string Platform_Resolve_Path(std::string_view path);

// A name the server or a setting gave, confined to the program folder: resolved as
// Platform_Resolve_Path does, and kept only when it holds no NUL and no ".." part and lands
// inside the program folder. False (and *out untouched) otherwise.
bool Platform_Path_In_Program_Folder(std::string_view name, std::string* out);

// Creates the folder and its parents (mode 0700 for new ones). True when it exists afterwards;
// for the default runtime folder (/tmp/quorvantel-<uid>) only when it is private as well
// (Platform_Private_Folder).
bool Platform_Make_Folders(const std::string& folder);
// True when the folder itself (not a link) is a directory owned by this user that no one
// else may enter or change (mode & 077 == 0).
bool Platform_Private_Folder(const std::string& folder);
