// The companion requests, served by one instance only: 44 asks the companion, through the main
// window, for the answer its reply carries; 46 has the main window run the companion's patch
// program. Both go out at parse time; the handler of 44 then reads the companion's answer.
#pragma once

#include "network/service_field_reader.h"

int Service_Parse_Companion(int number, ServiceFieldReader& r, ServiceEntry& e);      // 44
int Service_Parse_Companion_Run(int number, ServiceFieldReader& r, ServiceEntry& e);  // 46

// Registers the handler of 44; device start calls it once.
void Service_Companion_Init();
// 44: fills the result's companion answer; its status.
int Service_Wsdl_Answer(int service, ServiceEntry& entry, ServiceResult& result);
