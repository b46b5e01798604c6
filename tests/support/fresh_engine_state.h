// The engine's shared words (shutdown, client state and stop request, connected, echo test, ...)
// put back as a new process has them when the object goes: the base fixture holds one, so a
// test that shuts the engine down or leaves the client stopped does not stop the next one.
#pragma once

class FreshEngineState {
  public:
    FreshEngineState() = default;
    ~FreshEngineState();
    FreshEngineState(const FreshEngineState&) = delete;
    FreshEngineState& operator=(const FreshEngineState&) = delete;
};
