// The program's standard output and the pipes it may write to.
#pragma once

#include <cstddef>

// A reader that went away (a closed pipe, a finished `tee`) makes a write fail with EPIPE
// instead of ending the program. Called once at start, before any thread.
void Platform_Ignore_Broken_Pipes();

// Writes text to standard output within a short bound: a reader that stopped reading (a full
// pipe, a terminal held by XOFF) or went away never holds the caller. True when all of it was
// written; what could not be written is dropped.
bool Platform_Write_Standard_Output(const char* text, size_t length);
