// Opening and closing the sockets the transport runs on, with the transport's numbering and
// the sync manager started afresh each time: the socket roles themselves know neither. Every
// end of a session closes it here, so what a session leaves behind is undone here too.
#pragma once

#include <cstdint>

// Net_Open_Connect with the sequences reset and the sync manager watching afresh.
int Session_Link_Open_Connect(uint32_t server_address, uint16_t server_port);
// Net_Open_Session likewise.
int Session_Link_Open_Session(uint32_t server_address, uint16_t session_port);
// The sync manager watching afresh, the session's file transfer ended, the line a printer
// job held let go with the transmit window back at its setting, then Net_Close_Session.
int Session_Link_Close_Session();
