// The engine's service handlers on the client-thread fixture: a request is parsed and
// dispatched as the service loop does, with the handlers registered as device start does.
#pragma once

#include <cstdio>
#include <string>

#include "basecode/neighbours.h"
#include "engine/device.h"
#include "engine/service_clock.h"
#include "engine/service_device.h"
#include "engine/service_message.h"
#include "engine/service_run.h"
#include "engine_unit_fixture.h"
#include "network/service_dispatch.h"
#include "network/service_parser.h"

class ServiceHandlerTest : public EngineUnitTest {
  protected:
    void SetUp() override {
        EngineUnitTest::SetUp();
        Service_Reset_Handlers();
        Device_Register_Services();
    }
    void TearDown() override {
        Service_Reset_Handlers();
        Connect_Set_Server_Version(0);
        Client_Set_Gui_Mode(false);
        // A program started without a wait holds the window's activation for a while.
        Activation_Hold_Count = 0;
        EngineUnitTest::TearDown();
    }

    // The request of service number with its fields, as the server sends it.
    static std::string Request(int number, const std::string& fields) {
        char head[16];
        std::snprintf(head, sizeof(head), "aA00000%02d~", number);
        return head + fields;
    }
    // Parses and dispatches the request; the handler's status.
    int Run(int number, const std::string& fields) {
        std::string request = Request(number, fields);
        ServiceEntry entry;
        int service = 0;
        EXPECT_EQ(Service_Parse_Request(request.data(), static_cast<int>(request.size()), &service,
                                        &entry),
                  0);
        return Service_Dispatch(service, entry, Service_Result());
    }
    bool Posted(uint32_t msg, WPARAM wparam) {
        for (const RecordedMessage& m : port_.Take())
            if (m.msg == msg && m.wparam == wparam) return true;
        return false;
    }
};
