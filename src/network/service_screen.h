// The screen services the host draws with: screen data at the cursor (14), beeps (15), the
// cursor (17), screen data at a position with a final cursor (28) and the presentation space
// (37). Each turns its parsed entry into display messages on the client thread.
#pragma once

#include "network/service_records.h"

// Registers the five handlers with the dispatcher; device start calls it once.
void Service_Screen_Init();

// Each returns the status its reply carries: 0, or for 15 the beep's result.
int Service_Screen_Data(int service, ServiceEntry& entry, ServiceResult& result);
int Service_Beep(int service, ServiceEntry& entry, ServiceResult& result);
int Service_Set_Cursor(int service, ServiceEntry& entry, ServiceResult& result);
int Service_Screen_Data_At(int service, ServiceEntry& entry, ServiceResult& result);
// 37: the presentation space's columns and rows; 0.
int Service_Pspace(int service, ServiceEntry& entry, ServiceResult& result);
