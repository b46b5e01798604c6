// The companion's side of the service-request buffers: the text of a pending companion
// request (service 44) that the companion asks for, the clearing of that request, and the
// companion's answer stored as the request's result record.
//
// Client thread only: whoever hands the companion's calls over brings them to that thread.
#pragma once

#include <cstddef>

// Bytes of a companion answer's text that are stored at most.
constexpr size_t SERVICE_COMPANION_PUT_BYTES = 512;

// When the current request is service 44 and out is given: copies min(max, its text's length)
// bytes of the request's text into out (without a terminator) and returns the request's text;
// else nullptr.
const char* Service_Get_Hooks_Text(unsigned max, char* out);
// Clears the head of the current request's text.
void Service_Clear_Request();
// Stores the companion's answer as the service-44 result: status 1, an answer, the text
// between '~' marks (a trailing newline dropped, at most SERVICE_COMPANION_PUT_BYTES of it).
// Nothing for a null text.
void Service_Put_Companion_Text(const char* text, int length);
