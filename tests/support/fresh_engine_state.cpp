#include "support/fresh_engine_state.h"

#include "basecode/engine_state.h"
#include "basecode/session_identity.h"

FreshEngineState::~FreshEngineState() {
    Engine_State_Reset();
    Session_Identity_Reset();
}
