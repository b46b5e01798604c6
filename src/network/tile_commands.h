// The tile command: after the presentation space changes (the first change of a connect, the
// second when the server gave another session than the one asked for), a server that knows
// tiles is asked to show the connect's tile, or to refresh the tile the user switched to.
// The connect's screen state (the count of changes, connect-in-progress) is kept here too.
#pragma once

#include <cstdint>

// Above this server version the server takes tile commands.
constexpr int Server_Version_Tiles = 156;

// Back to no change counted, target 1, no connect in progress, no command owed; clears the GUI
// state and keeps a pending tile switch (one whose refresh was owed is pending again).
void Connect_Reset_Screen_State();
// The step after every presentation-space change: at the counted change, the tile command of
// the connect or of a pending switch; one held back by a print job or refused by a full
// mailbox is owed.
void Connect_Send_Tile_Cmd();
// Queues an owed tile command once the mnemonic mailbox has room and no print job holds it
// back; true when it was queued. Client thread; Connect_Reset_Screen_State forgets it.
bool Connect_Send_Owed_Tile_Cmd();
// The change that sends the tile command (1, or 2 when the server switched the session).
void Connect_Set_Tile_Target(int change);
void Connect_Set_Tiles_Enabled(bool on);
// The tile the connect shows (zelkotile_startup_id until one is set).
void Connect_Set_Tile_Name(const char* name);
void Connect_Set_Tile_Switch(bool pending, int value);
// Both tile settings are on: a start-up tile and the tile menu button.
bool Connect_Tile_Settings_On();
bool Connect_Get_Tile_Switch(int* value);
// A tile command has gone to the server since the last screen-state reset.
bool Connect_Tile_Cmd_Sent();
// Sets that mark (a test's stand-in for the command's round trip).
void Connect_Set_Tile_Cmd_Sent(bool sent);

// Set from the start of a connect until the screen state is reset.
void Connect_Set_In_Progress(bool on);
bool Connect_In_Progress();
