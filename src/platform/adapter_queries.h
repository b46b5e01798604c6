// The network driver's adapter queries, answered from the kernel's view of each interface
// (<sys_root>/<name>: "carrier", "address", "wireless"). The root is a parameter so tests can
// point it at a folder of their own.
#pragma once

#include <cstdint>
#include <string>

constexpr const char* Platform_Net_Sys_Root = "/sys/class/net";

// Logs "network: WLAN mode=enabled" for a wireless interface, "...=disabled" for another; an
// interface that is not there logs "OID_GEN_SUPPORTED_LIST - error=0x%8.8X" with the error.
// 0, or that error.
int Platform_Query_Oid_List(const std::string& device,
                            const std::string& sys_root = Platform_Net_Sys_Root);
// "Connected" or "Disconnected" by the interface's carrier, "Unknown" when it cannot be read
// (an interface that is down, missing or wrongly named); the permanent MAC into mac (6 bytes)
// when it can be read.
const char* Platform_Get_Media_State(const std::string& adapter, uint8_t* mac,
                                     const std::string& sys_root = Platform_Net_Sys_Root);
// Logs every interface but loopback, numbered from 1, as "%2d. %s\n     - %s\n" with its
// friendly name ("NIC Adapter": interfaces have none here) and its name; a root that cannot
// be read logs "EnumerateDevices: terminated abnormally:\n\n Error=%d\n". The count listed,
// or -1.
int EnumerateDevices(const std::string& sys_root = Platform_Net_Sys_Root);
