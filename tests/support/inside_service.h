// Runs a body while the service loop handles a request of one service, as a handler that waits
// there (a host menu) would: the request goes into the packet transport and through the real
// loop, and the body runs inside the handler registered for that number meanwhile. The caller
// has the session block and the transport set up; a body's failures are the test's.
#pragma once

#include <functional>

void Run_Inside_Service(int service, const std::function<void()>& body);
