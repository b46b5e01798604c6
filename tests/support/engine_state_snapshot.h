// The engine's shared words (client state, connected, the session-switch and disconnect flags,
// the client GUI mode, restart after exit, the echo test's state) as a test found them, put
// back when the object goes, without a stop request: the next test in the same process starts
// as it would in a process of its own. The shutdown flag is never cleared; a test that sets it
// runs alone.
#pragma once

class EngineStateSnapshot {
  public:
    EngineStateSnapshot();
    ~EngineStateSnapshot();
    EngineStateSnapshot(const EngineStateSnapshot&) = delete;
    EngineStateSnapshot& operator=(const EngineStateSnapshot&) = delete;

  private:
    int client_state_;
    bool connected_;
    bool switch_pending_;
    bool user_disconnect_;
    bool gui_mode_;
    int restart_after_exit_;
    int echo_state_;
};
