// The services that change the session itself: a configuration pushed by the server (41), a
// new session id (42), the companion's result from the frame (46), a new cipher key (47) and
// the session's screen size (49).
#pragma once

#include <cstdint>

#include "network/service_records.h"

// Registers the five handlers; device start calls it once.
void Service_Session_Init();

// Tries of 46 and the pause between two.
constexpr int Query_Frame_Tries = 10;
constexpr uint32_t Query_Frame_Pause_Ms = 10;
// The frame's answer while the companion's result is not there yet.
constexpr uint32_t Query_Frame_Not_Ready = 0xDEADBEEF;
// The pause after an Escape ends a host menu before the client restarts.
constexpr uint32_t Config_Push_Escape_Pause_Ms = 500;
// 47 outside cipher mode 2: the key stays and this is answered.
constexpr int Set_Key_Refused = -1;
// 49 with 0 rows or columns: nothing changes and this is answered.
constexpr int Screen_Size_Ignored = 1;

// 41: 0, or 1 when the settings could not be applied.
int Service_Config_Push(int service, ServiceEntry& entry, ServiceResult& result);
// 42: 0.
int Service_New_Session(int service, ServiceEntry& entry, ServiceResult& result);
// 46: the frame's answer, Query_Frame_Not_Ready when it never had one.
int Service_Query_Frame(int service, ServiceEntry& entry, ServiceResult& result);
// 47: the rekey's result, or Set_Key_Refused outside cipher mode 2.
int Service_Set_Key(int service, ServiceEntry& entry, ServiceResult& result);
// 49: 0, or Screen_Size_Ignored.
int Service_Screen_Size(int service, ServiceEntry& entry, ServiceResult& result);
