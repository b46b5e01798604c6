#include "support/fresh_engine_state.h"

#include "basecode/engine_state.h"

FreshEngineState::~FreshEngineState() {
    Engine_State_Reset();
}
