// The run-program service 29: the server has the client start a program by argv (never
// through a shell), optionally waiting on a local screen while it starts.
#pragma once

#include <string>
#include <vector>

#include "network/service_records.h"

// Registers the handler with the dispatcher; device start calls it once.
void Service_Run_Init();

// 0, or -1 to -4 when the program could not start (Service_Run_Error_Status). The server's
// command is host bytes, each one character. A program or argument text of more than 255
// characters is refused (-3), never cut.
int Service_Run_Program(int service, ServiceEntry& entry, ServiceResult& result);
// The same for a command of the client's own (a key-bound or configured program), UTF-8 text:
// not waited for, the main window minimised when asked. Bytes that are not UTF-8 are refused
// (-3) as a text too long is.
int Service_Run_Own_Command(const std::string& command, bool minimise);

// The command split into the program and the argument text. A command in square brackets is
// taken without them; a program in double quotes ends at its closing quote (the quotes are
// dropped), an unquoted one at the first blank; blanks before the arguments are skipped.
struct RunCommand {
    std::string program;
    std::string arguments;
};
RunCommand Service_Split_Command(const std::string& command);
// The argv a command of the client's own (UTF-8) starts, split as its launch splits it (a
// launch refuses what Service_Run_Own_Command refuses).
std::vector<std::string> Service_Run_Argv(const std::string& command);

// The status of a launch error (errno): ENOENT -1, ENOMEM -2, ENOEXEC, E2BIG and EINVAL -3
// (the program or its arguments are not runnable), any other -4.
int Service_Run_Error_Status(int error);
