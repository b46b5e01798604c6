// The clock services 18 and 36: the server's time seeds the session's scramble key, sets the
// log clock and, when the settings let the server keep time, the system clock.
#pragma once

#include "network/service_records.h"

// Registers both handlers with the dispatcher; device start calls it once.
void Service_Clock_Init();

// 18 seeds a 16-byte key, 36 an 8-byte one. A date or time that does not exist still seeds the
// key, but sets neither clock and is logged as an error. 0.
int Service_Set_Clock(int service, ServiceEntry& entry, ServiceResult& result);
int Service_Set_Clock_64(int service, ServiceEntry& entry, ServiceResult& result);
