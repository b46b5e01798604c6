// Replies to service requests. Every reply repeats the request's first 9 bytes with 'B' in
// byte 1 and adds the fields of its service's form; a request with an unknown number is
// echoed with 'U'. Replies are built in the session block's reply buffer and go out through
// the transport: queued (Net_Send_Data) or flushed (Net_Send_Msg), as the form says.
#pragma once

#include <cstdint>

#include "network/service_records.h"

// The pause between the flushed reply of 31 and the message its handler asked for.
constexpr uint32_t Service_Post_Reply_Pause_Ms = 100;

// Builds and sends the reply of one service; request holds length bytes (at least the
// 9-byte head). Sends nothing where the form has no reply. 0, or the transport's error.
int Service_Send_Reply(int service, int status, const char* request, int length,
                       const ServiceResult& result);

// The request's first 10 bytes (fewer when it is shorter) with 'U' in byte 1, queued. 0, or
// the transport's error.
int Service_Reply_Unknown(const char* request, int length);

// The MAC the device shows the host: the one a script has set, else the device's own.
void Service_Device_Mac(uint8_t mac[6]);
