// The host lookup of the client thread: the address of the host text the next connect goes
// to, and the wait for a running lookup with its progress dots. The lookup itself runs on a
// thread of its own (platform/host_resolver.h).
#pragma once

#include <cstdint>
#include <string>

// The address of the host text: 0 for none, RESOLVER_UNRESOLVED while a name is unresolved;
// with start, begins looking a name up.
uint32_t Client_Resolve_Host(const std::string& host, bool start);
// Waits for a running lookup: up to 20 s, a dot per second (with progress, wrapping at the
// screen width) and "\nTerminating" when the user or a stop cancels the wait. A lookup that
// is cancelled or outlasts the wait is abandoned; a name's first failed lookup shows
// "Err: can't resolve host name!".
void Client_Stop_Resolver(int progress);
