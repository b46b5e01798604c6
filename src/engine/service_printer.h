// The printer services: the server opens a printer (38), sends it data (39) and closes the
// job (40). Each hands the request to the printer module by its family: RF and network
// printers spool a job, the serial printer writes to its port.
#pragma once

#include "network/service_records.h"

// Registers the three handlers; device start calls it once.
void Service_Printer_Init();

// 38: 1 when the job started or the port opened, else 0.
int Service_Printer_Open(int service, ServiceEntry& entry, ServiceResult& result);
// 39: the bytes the printer took, or -1 when the write failed.
int Service_Printer_Data(int service, ServiceEntry& entry, ServiceResult& result);
// 40: 1 when a spooled job could not be opened or sent, else 0.
int Service_Printer_Close(int service, ServiceEntry& entry, ServiceResult& result);
