// The message service 27: a text from the server shown on a local screen over the session
// until the user acknowledges it with a key or a click.
#pragma once

#include "network/service_records.h"

// Registers the handler with the dispatcher; device start calls it once.
void Service_Message_Init();

// 0, or SERVICE_ERR_MESSAGE_LENGTH when the text is empty or not as long as announced
// (nothing is shown then).
int Service_Message(int service, ServiceEntry& entry, ServiceResult& result);
