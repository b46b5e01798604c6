// What the session layer knows of the speech client, which sits above it: whether the speech
// agent is bound (service 48 then speaks through it) and the CRC-32 of the agent library
// that the login carries. The speech client writes both; any thread reads them.
#pragma once

#include <cstdint>

void Speech_Link_Set_Agent_Bound(bool bound);
bool Speech_Link_Agent_Bound();
// 0 until the speech client loaded the agent library.
void Speech_Link_Set_Crc(uint32_t crc);
uint32_t Speech_Link_Crc();
