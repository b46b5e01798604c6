/*
 * Turns server text into an address by trying three sources in turn: the text read as an address,
 * the address in the working configuration when the text equals its host_ip, and last the
 * resolver.
 */
#include "network/server_address.h"

#include "basecode/config_load.h"
#include "basecode/session_identity.h"
#include "network/net_start.h"
#include "network/udp_sockets.h"
#include "platform/host_resolver.h"

uint32_t Connect_Target_Address(const std::string& text) {
    if (text.empty()) return 0;
    const uint32_t address = Net_Server_Address_From_Text(text.c_str());
    if (address != 0) return address;
    const auto cfg = Config_Working();
    // A name in host_ip is kept as unresolved: its address is the resolver's.
    if (text == cfg->host_ip && cfg->host_address != 0 &&
        cfg->host_address != Host_Address_Unresolved)
        return cfg->host_address;
    // Numeric-looking text that gave no address above ends as 0 without a lookup.
    if (Platform_Is_Numeric_Host(text)) return 0;
    Platform_Resolve_Host(text.c_str(), false);
    const uint32_t resolved = Platform_Resolved_Address();
    return resolved != RESOLVER_UNRESOLVED && resolved != 0 ? resolved : NET_ADDRESS_NONE;
}

uint32_t Connect_Get_Server_Address() {
    return Connect_Target_Address(Connect_Get_Server_Text());
}
