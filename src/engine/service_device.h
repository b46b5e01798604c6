// The device services: client mode (16), device status (19), session options (20) and device
// commands (25). They change the client's session, its settings and the device's time-outs,
// and report the device to the server.
#pragma once

#include "network/service_records.h"

// Registers the four handlers with the dispatcher and forgets the time-outs and the choice
// of an earlier run; device start calls it once.
void Service_Device_Init();

// 0.
int Service_Client_Mode(int service, ServiceEntry& entry, ServiceResult& result);
// Fills result.device_status. 0.
int Service_Device_Status(int service, ServiceEntry& entry, ServiceResult& result);
// 0.
int Service_Session_Options(int service, ServiceEntry& entry, ServiceResult& result);
// 0, the settings reload's result (command 1), or SERVICE_ERR_UNKNOWN_COMMAND.
int Service_Device_Command(int service, ServiceEntry& entry, ServiceResult& result);

// The session indicator the server's session options set (0: off); the session switch
// offers itself while it is on.
int Service_Session_Indicator();

// The session-menu choice service 16 leaves: -1, or the 0 or 1 a newer server gave.
int Service_Session_Menu_Choice();
// The device time-outs service 20 applied (seconds; 0 until one was).
int Service_Keyboard_Timeout();
int Service_Backlight_Timeout();
// The voice flag of the last session options (any thread); 0 before any: the server allows
// voice only once it said so.
int Service_Server_Voice();
