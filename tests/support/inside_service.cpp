/*
 * Feeds one request datagram to the packet transport and lets the service loop dispatch it to a
 * handler that runs the caller's body through a file-level pointer. The pointer is set only around
 * the processing call, and the counter shows afterwards that the handler ran exactly once.
 */
#include "support/inside_service.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "network/packet_transport.h"
#include "network/service_dispatch.h"
#include "network/service_loop.h"

namespace {

// The body of the running call; handlers are plain functions.
const std::function<void()>* g_body = nullptr;
int g_calls = 0;

int Run_Body(int, ServiceEntry&, ServiceResult&) {
    ++g_calls;
    if (g_body != nullptr) (*g_body)();
    return 0;
}

}  // namespace

void Run_Inside_Service(int service, const std::function<void()>& body) {
    ASSERT_EQ(Service_Register_Handler(service, Run_Body), 0);
    // A request as the server sends it: its head, the service number, nothing more.
    char request[16];
    // Service 7 gives "0A0000007~": ten characters, with the service padded to two digits.
    std::snprintf(request, sizeof(request), "0A0%04d%02d~", 0, service);
    std::vector<uint8_t> datagram(NET_HEADER_BYTES + std::strlen(request));
    // It carries the sequence number the session expects, so the transport can take it as the next
    // packet in order.
    Net_Header_Write(datagram.data(), NetPacketHeader{NET_MAGIC, NET_KIND_DATA,
                                                      Net_Get_Sequence_State().expected, 0});
    std::memcpy(datagram.data() + NET_HEADER_BYTES, request, std::strlen(request));
    Net_Transport().Receive(datagram.data(), static_cast<int>(datagram.size()), 0, 0);

    g_body = &body;
    g_calls = 0;
    Service_Process_Requests();
    g_body = nullptr;
    Service_Register_Handler(service, nullptr);
    EXPECT_EQ(g_calls, 1) << "service " << service << " was not handled";
}
