// The dispatch of parsed service requests: the handler of each known service and the decoders
// of the GUI services, registered by the modules that act on them, and the result record that
// handlers fill for their replies.
//
// Handlers live in the modules that act on a service; they register here. Until one is
// registered a known service answers status 133, as a service without a handler does.
// Everything here runs on the client thread.
#pragma once

#include "network/service_records.h"

ServiceResult& Service_Result();

// A handler acts on its entry and returns the status that the reply carries. The handler of
// 31 may return a window-message number: the reply step posts it to the main frame 100 ms
// after the reply has gone.
using ServiceHandler = int (*)(int service, ServiceEntry& entry, ServiceResult& result);
// Registers the handler of a known service (nullptr puts back the built-in one, or none).
// 0; SERVICE_ERR_UNKNOWN for a number without a row in the parse table; SERVICE_ERR_NO_HANDLER
// for the GUI element services 50 to 55, 59 and 61, which the dispatcher always answers 133.
int Service_Register_Handler(int number, ServiceHandler handler);

// The GUI services 50 to 56, 59 and 61 are decoded at parse time by the GUI element module: a
// decoder reads the request (it may rewrite its bytes in place, within length), hands the
// elements to the view and fills the entry (50 and 56). Like the parse table, it reads a field
// the request ends before as empty or 0. It returns 0, or SERVICE_ERR_MALFORMED for a request
// it cannot read.
using ServiceDecoder = int (*)(int service, char* request, int length, ServiceEntry& entry);
// 0, or SERVICE_ERR_UNKNOWN for any other number.
int Service_Register_Decoder(int number, ServiceDecoder decoder);
// The decoder registered for a number, or nullptr.
ServiceDecoder Service_Decoder_Of(int number);
// Every handler and decoder back to the built-in state (tests).
void Service_Reset_Handlers();

// The handler's status; 133 for 13, 26, 43, the GUI element services and any number that
// has no handler; 0 without calling the handler for 41 and 42 in demo mode.
int Service_Dispatch(int service, ServiceEntry& entry, ServiceResult& result);
