// A server application that qvsim runs for every client that logs in: it hears when a session
// starts and every record the client sends, and answers with service requests through the
// session's port. The simulator calls it under its own lock, on the thread that steps it.
#pragma once

#include <cstdint>
#include <string_view>

#include "records.h"

namespace qvsim {

// What an application may do on the running session.
class SessionPort {
  public:
    virtual ~SessionPort() = default;
    // Queues a service request for the client; false (logged) when it cannot go.
    virtual bool Send(const ServiceRequest& request) = 0;
    // Our cipher from the next request on, its key drawn from seed (as a scenario's
    // "mode N key SEED LENGTH" line); false (logged) when refused.
    virtual bool Set_Cipher(int mode, int32_t seed, int key_length) = 0;
};

class Application {
  public:
    virtual ~Application() = default;
    // A client has registered a new session; whatever an earlier one left is forgotten.
    virtual void Session_Started(SessionPort& port) = 0;
    // One record from the client, its scramble undone and its scramble slot blank.
    virtual void Record(std::string_view plain, SessionPort& port) = 0;
};

}  // namespace qvsim
