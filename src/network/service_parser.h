// Service requests from the session server: the parse of one request into a typed entry, by a
// table with one row for every known service.
//
// A request is "?A" + a five-byte head (scramble value from offset 3) + a two-digit service
// number at offset 7 + "~" + fields at fixed offsets. The parser reads every field by position
// within the request's length: a field the request ends before is empty (a text) or 0 (a
// number), a length field larger than what came copies only what came, and every copied text
// ends in a zero; a known service is handled however short its fields. Services 10 to 61 but
// 13, 26 and 43 are known; any other number, and a head too short to hold one, is unknown.
// Everything here runs on the client thread.
#pragma once

#include <cstddef>

// The modules that serve a service include this header to register their handlers.
#include "network/service_dispatch.h"
#include "network/service_records.h"

// ---- Parse ----

// Parses request (length bytes, a zero behind them) into entry; *service gets the number
// (0 when none can be read). 0; SERVICE_ERR_UNKNOWN (logged "svcno=%u") for a number outside
// the table; SERVICE_ERR_MALFORMED (logged) for a request that its GUI decoder refused.
// Fields of mode-1 services are descrambled in place. Also does what the table asks of the
// parse itself: the companion requests of 44 and 46, the keyboard flush of 38, the report
// refresh and transfer-name map of 30, and the GUI decoders.
int Service_Parse_Request(char* request, int length, int* service, ServiceEntry* entry);
// True for a number with a row in the parse table.
bool Service_Is_Known(int number);
