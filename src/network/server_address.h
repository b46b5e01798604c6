// The address a connect aims at, from the server text the server and connection lists set
// (session_identity.h). Addresses are IPv4 in host byte order.
#pragma once

#include <cstdint>
#include <string>

// 0 when the text is no usable address, NET_ADDRESS_NONE for a name that does not resolve. A
// name is resolved on the caller's thread.
uint32_t Connect_Target_Address(const std::string& text);
// The address of the server the next connect goes to.
uint32_t Connect_Get_Server_Address();
