// What the loopback stand-in servers share: a listening socket on 127.0.0.1 and a whole send.
#pragma once

#include <cstdint>
#include <string>

namespace standins {

// A TCP socket listening on 127.0.0.1 at a port the system picks; its port into port. Throws
// std::runtime_error when it cannot be had.
int Listen_Loopback_Tcp(uint16_t* port);

// Sends all of bytes, stopping quietly when the peer is gone.
void Send_All(int fd, const std::string& bytes);

}  // namespace standins
