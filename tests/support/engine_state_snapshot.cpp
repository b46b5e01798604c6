/*
 * Reads seven engine values through their getters on construction and writes them back through the
 * matching setters on destruction. Members are const in practice between the two, so nested
 * snapshots unwind correctly, the inner one first. A value added here needs both halves.
 */
#include "support/engine_state_snapshot.h"

#include "basecode/engine_state.h"

EngineStateSnapshot::EngineStateSnapshot()
    : client_state_(Client_Get_State()),
      connected_(Client_Is_Connected() != 0),
      switch_pending_(Session_Switch_Pending.load()),
      user_disconnect_(User_Disconnect_Flag.load()),
      gui_mode_(Client_Gui_Mode()),
      restart_after_exit_(Get_Restart_After_Exit()),
      echo_state_(Echo_Test_Get_State()) {}

EngineStateSnapshot::~EngineStateSnapshot() {
    // A stop request left behind would refuse the state put back.
    Client_Clear_Stop_Request();
    Client_Set_State(client_state_);
    Client_Set_Connected(connected_);
    Session_Switch_Pending = switch_pending_;
    User_Disconnect_Flag = user_disconnect_;
    Client_Set_Gui_Mode(gui_mode_);
    Set_Restart_After_Exit(restart_after_exit_);
    Echo_Test_Set_State(echo_state_);
}
