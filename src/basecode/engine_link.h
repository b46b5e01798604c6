// What the session protocol needs of the terminal engine above it: the user's keys during
// the connect and session-end waits, whether the client thread may sleep, the session
// statistics, the echo test, and the engine's share of a session's start, renegotiation and
// end. The engine
// installs its own when the client thread starts; until then, and in protocol tests, the
// defaults answer as a client without an engine would.
#pragma once

#include "basecode/key_record.h"

class EngineLink {
  public:
    virtual ~EngineLink() = default;
    // The next key the key task has packed; false when none waits.
    virtual bool Take_Key(KeyCode* /*key*/) { return false; }
    // A waiting screen begins: the clicks waiting now were made before it (held back by a
    // stalled link), and are no taps on it.
    virtual void Mark_Clicks() {}
    // Takes one click made since the last Mark_Clicks (true when there was one); drops every
    // waiting click.
    virtual bool Take_Mouse() { return false; }
    virtual void Flush_Mouse() {}
    // The pump may sleep on the wake-up event (false while the client starts or stops).
    virtual bool Can_Sleep() { return true; }
    // Session statistics: an out-of-sync episode, an out-of-range episode, an immediate sync,
    // the periodic print (which starts the counts again).
    virtual void Count_Oos() {}
    virtual void Count_Oor() {}
    virtual void Count_Ims() {}
    virtual void Print_And_Reset_Stats() {}
    // True while an echo test runs; ending it at once gives back what it took.
    virtual bool Echo_Test_Running() { return false; }
    virtual void Abandon_Echo_Test() {}
    // The sync period in seconds while the engine holds it (the restart countdown); 0 none.
    virtual int Sync_Timeout_Override() { return 0; }
    // A login succeeded: the session's screen size applies.
    virtual void Apply_Session_Size() {}
    // A host menu shows: service requests stay queued until it ends.
    virtual bool Host_Menu_Active() { return false; }
    // The server ended the session: host menu, script and test scanner let go.
    virtual void Session_Ended_Cleanup() {}
    // The user answered "[ Session Ended ]": the session is loaded again when the server asked
    // for that (service 20).
    virtual void Session_Ended_Reload() {}
    // A new session key restarts the session hot keys' timing.
    virtual void Reset_Hotkey_Time() {}
    // Queues an Escape key for the host, as the user would press it (a host menu ends).
    virtual void Send_Escape() {}
    // The device saw activity (a login, a power-up).
    virtual void Device_Activity() {}
    // The device's mode query with the keyboard time-out, asked first at a power-up.
    virtual int Device_Get_Mode_Flag(int /*keyboard_timeout*/) { return 0; }
    // A new session key came: true when it completes a fast restart's pending renegotiation,
    // which the engine then reports as a running session.
    virtual bool Complete_Renegotiation() { return false; }
};

EngineLink& Engine_Link();
// The caller keeps ownership; nullptr puts the default back.
void Set_Engine_Link(EngineLink* link);
