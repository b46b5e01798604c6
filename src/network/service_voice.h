// The voice service (48): the server has a text spoken or sets the speech recogniser's rules.
#pragma once

#include "network/service_records.h"

// Registers the handler; device start calls it once.
void Service_Voice_Init();

// Functions of 48.
constexpr int Voice_Function_Say = 1;
constexpr int Voice_Function_Rules = 2;
// What 48 answers for an unknown function and for a text not spoken because the program closes.
constexpr int Voice_Not_Done = 1;

// 0; the rules' result for function 2; Voice_Not_Done otherwise.
int Service_Voice(int service, ServiceEntry& entry, ServiceResult& result);
