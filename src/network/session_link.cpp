#include "network/session_link.h"

#include "network/packet_transport.h"
#include "network/sync_manager.h"
#include "network/udp_sockets.h"

int Session_Link_Open_Connect(uint32_t server_address, uint16_t server_port) {
    Net_Reset_Sequences();
    Sync_Reset(1);
    return Net_Open_Connect(server_address, server_port);
}

int Session_Link_Open_Session(uint32_t server_address, uint16_t session_port) {
    Net_Reset_Sequences();
    Sync_Reset(1);
    return Net_Open_Session(server_address, session_port);
}

int Session_Link_Close_Session() {
    Sync_Reset(1);
    return Net_Close_Session();
}
