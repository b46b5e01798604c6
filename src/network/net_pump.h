// The network pump's process-wide shutdown flag: set once by the window thread when the
// program closes, read everywhere to stop new work.
#pragma once

// Non-zero once closing has begun.
int System_Shutdown_Requested();
// Sets the shutdown flag (never cleared).
void System_Request_Shutdown();
