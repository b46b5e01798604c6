// The companion requests, served by one instance only: 44 asks the companion, through the main
// window, for the answer its reply carries; 46 has the main window run the companion's patch
// program. Both go out at parse time.
#pragma once

#include "network/service_field_reader.h"

int Service_Parse_Companion(int number, ServiceFieldReader& r, ServiceEntry& e);      // 44
int Service_Parse_Companion_Run(int number, ServiceFieldReader& r, ServiceEntry& e);  // 46
