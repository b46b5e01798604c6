// Host name resolution for the connect: a dotted address is taken at once; a name is looked
// up on a thread of its own so the client thread keeps pumping while it waits. One lookup at
// a time; the last result stays until the next start.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The address while none is known.
constexpr uint32_t RESOLVER_UNRESOLVED = 0xFFFFFFFF;

// The one reading of a dotted IPv4 address: exactly four decimal parts of one to three digits,
// each at most 255, and nothing else. A leading zero marks no octal part ("010" is 10). True
// with the host order address (address may be nullptr).
bool Platform_Parse_Dotted(std::string_view text, uint32_t* address);
// True for a text made only of digits and dots: it is a dotted address or no address at all,
// never a name to look up (the system's resolver would read other numbers from it).
bool Platform_Is_Numeric_Host(std::string_view text);

// Parses a dotted address into the result; for a name, starts the lookup when start is set
// and none runs for it. Non-zero when the text is a name. A numeric text that is no dotted
// address leaves the address unknown and is never looked up; with start set it fails as a
// lookup does.
int Platform_Resolve_Host(const char* text, bool start);
// The host order IPv4 address of the last text, RESOLVER_UNRESOLVED while unknown.
uint32_t Platform_Resolved_Address();
// The first lookup of a text logs "Host Name=[%s]", and its outcome "resolved host_ip=%s"
// or error 155 "failed to resolve [%s]"; later lookups of the same text are quiet.
//
// True once after a text's first lookup failed: the caller shows the failure.
bool Platform_Take_Resolve_Failure();
// True while a lookup runs.
bool Platform_Is_Resolving();
// Waits up to ms for the running lookup (none: at once); true once it has ended.
bool Platform_Wait_Resolver(uint32_t ms);
// Gives up the running lookup: it is no longer waited for and its answer is dropped, so the
// address of its text stays unknown and a later start looks it up again. A lookup cannot be
// cancelled inside the system's resolver; its thread ends there on its own.
void Platform_Stop_Resolver();
// At shut-down: gives up a running lookup as Platform_Stop_Resolver does.
void Platform_Close_Resolver();
// Forgets the result (a new host was chosen).
void Platform_Reset_Resolver();

// The lookup itself; the default asks the system's resolver for an IPv4 address. Tests
// install their own; nullptr puts the default back.
using NameLookup = std::function<bool(const std::string& name, uint32_t* address)>;
void Platform_Set_Name_Lookup(NameLookup lookup);

// One lookup of its own for a caller apart from the connect (the ping tool), through the
// installed lookup; it leaves the connect's result alone. Waits for the answer until stop is
// set; the lookup then ends on its own thread and its answer is dropped. True with the host
// order address when the name was found.
bool Platform_Lookup_Name(const std::string& name, uint32_t* address,
                          const std::atomic<bool>& stop);
