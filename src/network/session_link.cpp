#include "network/session_link.h"

#include "network/net_pump.h"
#include "network/packet_transport.h"
#include "network/service_transfer.h"
#include "network/sync_manager.h"
#include "network/udp_sockets.h"

int Session_Link_Open_Connect(uint32_t server_address, uint16_t server_port) {
    Net_Pump_Forget_Power_Notice();
    Net_Reset_Sequences();
    Sync_Reset(1);
    return Net_Open_Connect(server_address, server_port);
}

int Session_Link_Open_Session(uint32_t server_address, uint16_t session_port) {
    Net_Pump_Forget_Power_Notice();
    Net_Reset_Sequences();
    Sync_Reset(1);
    return Net_Open_Session(server_address, session_port);
}

int Session_Link_Close_Session() {
    Net_Pump_Forget_Power_Notice();
    Sync_Reset(1);
    // Nothing the session started outlives it, whichever way it ends (a fast restart too): a
    // file transfer, and a printer job's hold on the line with its wider window.
    Service_Transfer_Reset();
    Net_Unblock_Rx();
    Net_Restore_Tx_Limit();
    return Net_Close_Session();
}
