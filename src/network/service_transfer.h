// Files the session server pushes to the client and pulls from it (services 30 to 35): one
// file open at a time, written or read in pieces, then finished. A file the client itself uses
// travels under its transfer name and is installed under its own name at the finish, the
// previous one kept as ".bak"; the program's own files then ask the main window to restart.
//
// Every name the server gives stays inside its folder: an absolute name, a drive, a ".." or a
// zero byte is refused. A transfer that announced its total is installed only when exactly
// that many bytes came. Everything here runs on the client thread.
#pragma once

#include <cstdint>
#include <string>

#include "network/service_records.h"

// Registers the handlers of 30, 31, 32, 33 and 35; device start calls it once.
void Service_Transfer_Init();

// 30: 0; -1 the name is refused or the file cannot be opened; -2 a mode other than 0, 1, 2.
// The result's transfer value gets the file's size (0 on failure).
int Service_File_Open(int service, ServiceEntry& entry, ServiceResult& result);
// 31: 0 for a cancel or a finish with nothing to install; -1 when the install failed or the
// file is not as long as announced (nothing is restarted then); else the window message the
// reply step posts once the server has its answer.
int Service_File_Finish(int service, ServiceEntry& entry, ServiceResult& result);
// 32: the bytes written, or -1 when no file is open.
int Service_File_Write(int service, ServiceEntry& entry, ServiceResult& result);
// 33: 0.
int Service_File_Noop(int service, ServiceEntry& entry, ServiceResult& result);
// 35: the bytes read into the result (0 at the end, or when the read failed), -1 when no file
// is open; the result's flag is 1 at the end of the file.
int Service_File_Read(int service, ServiceEntry& entry, ServiceResult& result);

// True for a name that would leave its folder: empty, absolute, with a drive, a ".." part or a
// zero byte among its count bytes.
bool Service_Transfer_Name_Refused(const char* name, size_t count);
// The folder a name is opened in: the per-user folder while the data files live there, except
// for the program's own files, which stay in the program folder. No trailing '/'.
std::string Service_Transfer_Folder(const char* name);
// Where a name that is not refused is written: a name with a folder part (an image-cache path)
// under the program folder, any other in its transfer folder.
std::string Service_Transfer_Path(const char* name);
// The path with its extension replaced by extension (added when it has none): the temporary
// ("tmp") and backup ("bak") names of a file.
std::string Service_Path_With_Extension(const std::string& path, const char* extension);
// Ends a transfer the session left unfinished: the file is closed, a file being written is
// thrown away as a cancel throws it away, the log, when the transfer had closed it, is opened
// again, and a picture download the server asked for is forgotten.
void Service_Transfer_Reset();

// ---- The install step (service_transfer_install.cpp) ----

// What a finish with commit did with a transfer name.
struct TransferInstall {
    bool failed = false;   // the old file stays, nothing follows
    uint32_t message = 0;  // the window message for the reply step; 0 none
};
// Installs the file written under a transfer name (source, a full path) under its own name,
// and runs the row's follow-up when that succeeded. A name without a row installs nothing.
TransferInstall Service_Install_Transfer(const std::string& transfer_name,
                                         const std::string& source);
// The transfer name belongs to the program's own code (its executables, libraries and the
// companion's files): written and installed only in the program folder.
bool Service_Transfer_Is_Program_File(const char* transfer_name);
