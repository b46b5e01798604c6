// What the key filter needs of the engine above it when the session key is pressed: whether
// the link lets it switch sessions now, and the switch itself. The engine installs its own
// when the client thread starts; until then the key switches nothing.
#pragma once

class SessionSwitch {
  public:
    virtual ~SessionSwitch() = default;
    // False while the out-of-sync manager holds the session.
    virtual bool Allowed() = 0;
    // Switches to session target (1: the other one). Called on the window thread.
    virtual void Switch(int target) = 0;
};

SessionSwitch& Session_Switch();
// The caller keeps ownership; nullptr puts the default back.
void Set_Session_Switch(SessionSwitch* session_switch);
