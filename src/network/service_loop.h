// The service-request loop: on each pass of the client state machine in a connected state it
// takes the server's queued requests from the transport, parses and dispatches each, and sends
// the reply its service calls for. It runs on the client thread, between the steps of the
// network pump, so host requests are served while a paced transmit pass waits for its next
// packet.
#pragma once

// Requests handled in one call, so the state machine keeps polling its other tasks.
constexpr int Service_Requests_Per_Pass = 100;

// The loop. Returns at once while a host menu shows or a print job runs (the requests stay
// queued), and while the transmit window has no room for a reply. 0.
int Service_Process_Requests();

// The number of the host service being handled, 0 when none. Read from any thread.
int Service_Get_Current();
// The byte count of the request taken last.
int Service_Get_Request_Length();

// Clears the current request; device start calls it once the session block exists. 0.
int Service_Loop_Init();
// True when a request waits that the loop can take now (the window has room for its reply,
// no host menu or print job holds the loop back).
bool Service_Loop_Has_Work();
