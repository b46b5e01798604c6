// The engine's shared words (shutdown, client state and stop request, connected, echo test, ...)
// and the session identity (server, session id, server version) put back as a new process has
// them when the object goes: the base fixture holds one, so a test that shuts the engine down,
// leaves the client stopped or chooses a server does not change the next one.
#pragma once

class FreshEngineState {
  public:
    FreshEngineState() = default;
    ~FreshEngineState();
    FreshEngineState(const FreshEngineState&) = delete;
    FreshEngineState& operator=(const FreshEngineState&) = delete;
};
