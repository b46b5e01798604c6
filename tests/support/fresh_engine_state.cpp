#include "support/fresh_engine_state.h"

#include "basecode/engine_state.h"
#include "basecode/session_identity.h"
#include "network/session_end.h"

FreshEngineState::~FreshEngineState() {
    Engine_State_Reset();
    Session_Identity_Reset();
    // Why the last session ended: a new process has no last session.
    Connect_Set_Disconnect_Code(0);
    Connect_Set_Disconnect_Reason(0);
}
